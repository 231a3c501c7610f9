// Wiping a FAT volume (see CVolumeFatFamily): the FAT alone says which
// clusters are free, so a volume is wiped only when its tree agrees with it:
// every cluster of a live entry is in use in the FAT and belongs to that
// entry alone.

#include "CEntryFAT.h"
#include "CVolumeFAT.h"

#include "CProcess.h"
#include "KernelEnums.h"
#include "KernelEvents.h"
#include "Structures/ByteReader.h"
#include "Structures/FatBootSector.h"
#include "Structures/FatDirectory.h"
#include "Volumes/CEntryHandle.h"
#include "Volumes/ClusterIntervals.h"
#include "Volumes/WipeQuestions.h"

#include <cstring>
#include <iterator>
#include <map>

namespace {

using Runs = QVector<QPair<quint32, quint32>>;

// A folder holds at most 65536 records; a longer chain is damage.
constexpr quint64 kMaxFolderBytes = quint64(65536) * kFatRecordSize;
// Attribute bits a live short record may carry.
constexpr quint8 kRecordAttributes = 0x37;
// The bits of FAT entry 1 that say the volume was closed cleanly and met no
// disk error, and the boot sector's own dirty mark.
constexpr quint32 kFat16Clean = 0x8000;
constexpr quint32 kFat16NoError = 0x4000;
constexpr quint32 kFat32Clean = 0x08000000;
constexpr quint32 kFat32NoError = 0x04000000;
constexpr int kFat16StateByte = 37;
constexpr int kFat32StateByte = 65;
constexpr quint8 kStateDirty = 0x01;

bool IsEndOfChain(quint32 value)
{
    return value >= CVolumeFAT::FirstEndOfChain && value <= CVolumeFAT::LastEndOfChain;
}

// A chain as runs of clusters, with the first reason not to trust it.
struct Chain {
    Runs runs;
    quint64 count = 0;
    quint32 last = 0;
    QString problem;
};

// Follows the chain from first to its end mark. A file must have exactly
// `expected` clusters, a folder at least one.
Chain FollowChain(CVolumeFAT* volume, quint32 first, bool isFolder, quint64 expected)
{
    Chain chain;
    quint64 low = 0, high = 0;
    volume->GetClusterGeometry(&low, &high, nullptr);
    ClusterIntervals seen;
    quint32 cur = first;
    for (;;) {
        if (IsEndOfChain(cur))
            break;
        if (cur < low || cur > high) {
            chain.problem = QStringLiteral("its chain leads to cluster %1, outside the volume").arg(cur);
            return chain;
        }
        if (!seen.Take(cur, 1)) {
            chain.problem = QStringLiteral("its chain comes back to cluster %1").arg(cur);
            return chain;
        }
        if (!chain.runs.isEmpty() && quint64(chain.runs.last().first) + chain.runs.last().second == cur)
            ++chain.runs.last().second;
        else
            chain.runs.append({cur, 1});
        ++chain.count;
        chain.last = cur;
        if (!isFolder && chain.count > expected)
            break;
        const quint32 next = volume->GetFatEntry(cur);
        if (next == CVolumeFAT::ReadFailure) {
            chain.problem = QStringLiteral("the FAT entry of cluster %1 cannot be read").arg(cur);
            return chain;
        }
        cur = next;
    }
    if (isFolder ? chain.count == 0 : chain.count != expected)
        chain.problem = QStringLiteral("its chain has %1 clusters where %2 are needed")
                            .arg(chain.count)
                            .arg(isFolder ? quint64(1) : expected);
    return chain;
}

enum class SetKind { End, Deleted, Kept, Entry, Damaged };

// One record set of a folder: a short record with the long-name pieces
// before it, a record kept as it is, or the first reason not to trust it.
struct RecordSet {
    SetKind kind = SetKind::End;
    int records = 1;
    bool isFolder = false;
    quint32 cluster = 0;
    quint32 size = 0;
    QString name;
    QString problem;
};

RecordSet Damaged(const QString& problem, quint64 offset)
{
    RecordSet set;
    set.kind = SetKind::Damaged;
    set.problem = QStringLiteral("%1 at offset %2").arg(problem).arg(offset);
    return set;
}

RecordSet ReadSet(const quint8* d, quint64 p, quint64 bytes, bool isRoot, quint64 first, quint64 last)
{
    RecordSet set;
    const quint8* record = d + p;
    if (record[0] == 0)
        return set;
    if (record[0] == kFatDeletedMark) {
        set.kind = SetKind::Deleted;
        return set;
    }
    const quint8 attributes = record[11];
    if (isRoot && (attributes & AttrVolume) && attributes != kFatLongNameAttributes) {
        set.kind = SetKind::Kept;
        return set;
    }
    ushort name[kFatNameUnits] = {};
    const quint8* shortRecord = record;
    if (attributes == kFatLongNameAttributes) {
        const int pieces = record[0] - kFatLongNameLastMark;
        if (pieces < 1 || pieces > 20)
            return Damaged(QStringLiteral("a long-name piece out of its set"), p);
        if (p + quint64(pieces + 1) * kFatRecordSize > bytes)
            return Damaged(QStringLiteral("a long name running past the folder's end"), p);
        shortRecord = record + pieces * kFatRecordSize;
        if (shortRecord[0] == 0 || shortRecord[0] == kFatDeletedMark
            || shortRecord[11] == kFatLongNameAttributes)
            return Damaged(QStringLiteral("a long name without its short record"), p);
        const quint8 checksum = FAT_ShortNameChecksum(shortRecord);
        for (int k = 0; k < pieces; ++k) {
            const quint8* piece = record + k * kFatRecordSize;
            const int ordinal = k == 0 ? kFatLongNameLastMark + pieces : pieces - k;
            if (piece[0] != ordinal || piece[11] != kFatLongNameAttributes || piece[13] != checksum)
                return Damaged(QStringLiteral("a long name whose pieces do not match"), p);
            FAT_GetEntryName(piece, name);
        }
        set.records = pieces + 1;
    }
    const quint64 at = p + quint64(set.records - 1) * kFatRecordSize;
    bool blank = true;
    for (int i = 0; i < 11; ++i) {
        const quint8 c = shortRecord[i];
        blank = blank && c == ' ';
        if (c == '"' || c == '*' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' || c == '\\'
            || c == '|')
            return Damaged(QStringLiteral("a short name holding a character no name may hold"), at);
    }
    if (blank)
        return Damaged(QStringLiteral("a blank short name"), at);
    if (name[0] == 0)
        FAT_GetEntryName(shortRecord, name);
    set.name = QString::fromUtf16(name).trimmed();
    if (set.name.isEmpty())
        return Damaged(QStringLiteral("an empty name"), at);
    const FatDirRecord r = FAT_DecodeDirRecord(shortRecord, kFatRecordSize);
    if (r.attributes & ~kRecordAttributes)
        return Damaged(QStringLiteral("invalid attributes 0x%1").arg(uint(r.attributes), 2, 16, QLatin1Char('0')), at);
    set.isFolder = r.attributes & AttrDirectory;
    if (set.isFolder && r.size != 0)
        return Damaged(QStringLiteral("a folder with a size"), at);
    if ((set.isFolder || r.size) && (r.firstCluster < first || r.firstCluster > last))
        return Damaged(QStringLiteral("a first cluster outside the volume"), at);
    set.cluster = r.firstCluster;
    set.size = r.size;
    set.kind = SetKind::Entry;
    return set;
}

// The two dot records a folder below the root starts with, blank-padded.
bool HasDotRecords(const quint8* d)
{
    static const char dot[] = ".          ";
    static const char dotDot[] = "..         ";
    return (memcmp(d, dot, 11) == 0 || memcmp(d, dotDot, 11) == 0)
           && memcmp(d + kFatRecordSize, dotDot, 11) == 0;
}

} // namespace

// The sectors of the fixed root folder of FAT12 and FAT16; its length.
quint64 CVolumeFAT::AddFixedRootRuns(CEntryHandle* handle)
{
    QVector<quint64> starts, lengths;
    m_rootEntry->GetSectorRuns(&starts, &lengths);
    const quint32 sectorSize = GetSectorSize();
    quint64 bytes = 0;
    for (int i = 0; i < starts.size(); ++i) {
        handle->AddRun(starts[i] / sectorSize, lengths[i] / sectorSize);
        bytes += lengths[i];
    }
    return bytes;
}

// ---- Preparing ----

quint64 CVolumeFAT::WipeUnits()
{
    CountFreeClustersOnce();
    // FAT12 and FAT16 count their fixed root folder as one unit more.
    return m_lastCluster - m_firstCluster + 1 + (IsFat32() ? 0 : 1);
}

// Empty when the volume may be wiped, else why not. With the tree, every live
// folder and chain is walked first.
QString CVolumeFAT::WipeRefusal(bool withTree)
{
    if ((m_fileSystem != FsFat && m_fileSystem != FsFat32) || m_fatBits == 0 || !m_rootEntry
        || m_activeFatCopy >= m_fatCopies.size())
        return QStringLiteral("it is not mounted as FAT");
    const QString dirty = DirtyMark();
    if (!dirty.isEmpty())
        return dirty;
    if (!IsGoodQuality())
        return QStringLiteral("it is damaged (its boot sector, FATs or root folder failed their checks)");
    if (withTree) {
        const QString problem = CheckTreeForWipe();
        if (!problem.isEmpty())
            return QStringLiteral("it is damaged (%1)").arg(problem);
    }
    if (!IsWritable())
        return QStringLiteral("it is read-only");
    return HoldForWipe();
}

// FAT entry 1 keeps a clean bit and a no-error bit on FAT16 and FAT32; the
// boot sector keeps a dirty bit of its own, set while a system has it mounted.
QString CVolumeFAT::DirtyMark()
{
    const int stateByte = IsFat32() ? kFat32StateByte : kFat16StateByte;
    if (quint8(m_bootSector.at(stateByte)) & kStateDirty)
        return QStringLiteral("it is dirty (its boot sector says it was not cleanly unmounted); check it first");
    if (m_fatBits == 12)
        return QString();
    char bytes[4] = {0, 0, 0, 0};
    const quint32 width = m_fatBits / 8;
    int error = 0;
    if (!m_fatCopies.at(m_activeFatCopy)->ReadData(width, width, bytes, &error))
        return QStringLiteral("it is damaged (its FAT cannot be read)");
    const quint32 entry = ByteReader(bytes, sizeof(bytes)).LE32(0);
    const quint32 clean = m_fatBits == 32 ? kFat32Clean : kFat16Clean;
    const quint32 noError = m_fatBits == 32 ? kFat32NoError : kFat16NoError;
    if (!(entry & clean))
        return QStringLiteral("it is dirty (its FAT says it was not cleanly unmounted); check it first");
    if (!(entry & noError))
        return QStringLiteral("it is damaged (its FAT says it met disk errors); check it first");
    return QString();
}

// Walks every live folder as the wipe will, without writing: each chain must
// be whole and end where its size says, each folder met once and not too
// deep, and no cluster may belong to two entries. The first problem found.
QString CVolumeFAT::CheckTreeForWipe()
{
    const quint64 clusterBytes = GetClusterSize();
    const quint32 sectorSize = GetSectorSize();
    ClusterIntervals owned;
    auto take = [&](const Chain& chain, const QString& path) -> QString {
        if (!chain.problem.isEmpty())
            return QStringLiteral("%1: %2").arg(path, chain.problem);
        for (const auto& run : chain.runs)
            if (!owned.Take(run.first, run.second))
                return QStringLiteral("%1 shares clusters with another entry").arg(path);
        return QString();
    };
    struct Folder {
        quint32 first;
        QString path;
        int depth;
    };
    auto* root = static_cast<CEntryFAT*>(m_rootEntry);
    QVector<Folder> pending{{0, m_rootEntry->GetPath() + QStringLiteral("$Root"), 0}};
    QSet<quint32> folders;
    while (!pending.isEmpty()) {
        const Folder folder = pending.takeLast();
        const bool isRoot = folder.depth == 0;
        if (folder.depth > kMaxWipeDepth)
            return QStringLiteral("folders nest deeper than %1 levels").arg(kMaxWipeDepth);
        CEntryHandle handle(this, m_sectorShift);
        quint64 bytes = 0;
        if (isRoot && !IsFat32()) {
            bytes = AddFixedRootRuns(&handle);
        } else {
            const quint32 first = isRoot ? root->GetFirstCluster() : folder.first;
            if (folders.contains(first))
                return QStringLiteral("folder %1 names a folder above it or met before").arg(folder.path);
            folders.insert(first);
            const Chain chain = FollowChain(this, first, true, 0);
            const QString problem = take(chain, folder.path);
            if (!problem.isEmpty())
                return problem;
            AddClusterRuns(&handle, chain.runs);
            bytes = chain.count * clusterBytes;
        }
        const QString sizeProblem = FolderLengthProblem(bytes, kMaxFolderBytes, sectorSize);
        if (!sizeProblem.isEmpty())
            return QStringLiteral("%1 in %2").arg(sizeProblem, folder.path);
        QByteArray data(int(bytes), '\0');
        int error = 0;
        if (!handle.Read(0, quint32(bytes), data.data(), &error))
            return QStringLiteral("folder %1 cannot be read (error %2)").arg(folder.path).arg(error);
        const auto* d = reinterpret_cast<const quint8*>(data.constData());
        // A folder without its dot records is left alone by the wipe.
        if (!isRoot && !HasDotRecords(d))
            continue;
        for (quint64 p = isRoot ? 0 : 2 * kFatRecordSize; p + kFatRecordSize <= bytes;) {
            const RecordSet set = ReadSet(d, p, bytes, isRoot, m_firstCluster, m_lastCluster);
            if (set.kind == SetKind::End)
                break;
            if (set.kind != SetKind::Entry) {
                // What follows a damaged set is still looked at: the free
                // clusters are written before the folders are walked.
                p += kFatRecordSize;
                continue;
            }
            const QString path = folder.path + QString(CEntry::PathSeparator) + set.name;
            if (set.isFolder) {
                pending.append({set.cluster, path, folder.depth + 1});
            } else if (set.size) {
                const QString problem =
                    take(FollowChain(this, set.cluster, false, (quint64(set.size) - 1) / clusterBytes + 1), path);
                if (!problem.isEmpty())
                    return problem;
            }
            p += quint64(set.records) * kFatRecordSize;
        }
    }
    return QString();
}

// ---- Wiping ----

bool CVolumeFAT::WipeRootFolder(const char* pattern, bool* readIgnoreAll, bool* writeIgnoreAll)
{
    return WipeFolderTree(pattern, readIgnoreAll, writeIgnoreAll, true, 0, 0,
                          m_rootEntry->GetPath() + QStringLiteral("$Root"));
}

// Runs of free clusters, as the FAT says now, each written whole; a run that
// fails is written again cluster by cluster, asking about each that fails.
bool CVolumeFAT::WipeFreeClusters(const char* pattern, bool* writeIgnoreAll)
{
    QByteArray map;
    quint64 free = 0;
    if (!ReadFreeMap(&map, &free) || free == 0)
        return true;
    const uchar* bits = reinterpret_cast<const uchar*>(map.constData());
    return WriteFreeClusters(m_firstCluster, m_lastCluster, [bits](quint64 c) { return (bits[c / 8] >> (c % 8)) & 1; },
                             pattern, writeIgnoreAll);
}

bool CVolumeFAT::WipeFolderTree(const char* pattern, bool* readIgnoreAll, bool* writeIgnoreAll, bool isFolder,
                                quint32 firstCluster, quint32 size, const QString& path)
{
    if (!pattern || !m_rootEntry)
        return false;
    const quint64 clusterBytes = GetClusterSize();
    const quint32 sectorSize = GetSectorSize();
    const bool isRoot = isFolder && firstCluster == 0;
    auto* root = static_cast<CEntryFAT*>(m_rootEntry);
    CEntryHandle handle(this, m_sectorShift);
    quint64 bytes = 0;
    quint32 lastCluster = 0;
    quint32 folderCluster = firstCluster;
    if (isRoot)
        StartWipeWalk();
    if (isRoot && !IsFat32()) {
        bytes = AddFixedRootRuns(&handle);
        m_wipeDone += 1;
    } else {
        if (isRoot)
            folderCluster = root->GetFirstCluster();
        const quint64 expected = isFolder ? 0 : (quint64(size) - 1) / clusterBytes + 1;
        const Chain chain = FollowChain(this, folderCluster, isFolder, expected);
        if (!chain.problem.isEmpty()) {
            WipeNotice(path, chain.problem);
            return true;
        }
        AddClusterRuns(&handle, chain.runs);
        bytes = chain.count * clusterBytes;
        lastCluster = chain.last;
        m_wipeDone += chain.count;
    }
    m_wipeDone = qMin(m_wipeDone, m_wipeTotal);
    if (!isFolder)
        return WipeSlack(pattern, readIgnoreAll, writeIgnoreAll, lastCluster, size);

    const QString sizeProblem = FolderLengthProblem(bytes, kMaxFolderBytes, sectorSize);
    if (!sizeProblem.isEmpty()) {
        WipeNotice(path, sizeProblem);
        return true;
    }
    if (!(isRoot && !IsFat32())) {
        const FolderVisit visit = EnterWipedFolder(folderCluster);
        if (visit == FolderVisit::MetBefore) {
            WipeNotice(path, QStringLiteral("it names a folder above it or met before"));
            return true;
        }
        if (visit == FolderVisit::TooDeep) {
            WipeNotice(path, QStringLiteral("it lies deeper than %1 levels").arg(kMaxWipeDepth));
            return true;
        }
    }
    WipeDepth depth(this);

    QByteArray data(int(bytes), '\0');
    const WipeStep read = ReadWipedFolder(&handle, &data, path, readIgnoreAll);
    if (read != WipeStep::Done)
        return read == WipeStep::Skip;
    auto* d = reinterpret_cast<quint8*>(data.data());
    if (!isRoot && !HasDotRecords(d)) {
        WipeNotice(path, QStringLiteral("it does not start with its dot records"));
        return true;
    }
    const QString rootPath = m_rootEntry->GetPath();
    quint64 keep = isRoot ? 0 : 2 * kFatRecordSize;
    int dropped = 0;
    for (quint64 p = keep; p + kFatRecordSize <= bytes;) {
        const RecordSet set = ReadSet(d, p, bytes, isRoot, m_firstCluster, m_lastCluster);
        if (set.kind == SetKind::End)
            break;
        if (set.kind == SetKind::Damaged) {
            WipeNotice(path, set.problem);
            return true;
        }
        if (set.kind == SetKind::Deleted) {
            ++dropped;
            p += kFatRecordSize;
            continue;
        }
        if (set.kind == SetKind::Entry && (set.isFolder || set.size)) {
            const QString child = (isRoot ? rootPath : path + CEntry::PathSeparator) + set.name;
            if (!WipeFolderTree(pattern, readIgnoreAll, writeIgnoreAll, set.isFolder, set.cluster, set.size, child))
                return false;
        }
        const quint64 length = quint64(set.records) * kFatRecordSize;
        if (keep != p)
            memmove(d + keep, d + p, size_t(length));
        keep += length;
        p += length;
    }

    return FinishWipedFolder(&handle, &data, keep, dropped, path, writeIgnoreAll);
}
