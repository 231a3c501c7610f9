// Wiping an exFAT volume (see CVolumeFatFamily): the bitmap alone says which
// clusters are free, so a volume is wiped only when its tree agrees with it:
// every cluster of a live entry is marked in use and belongs to that entry
// alone.

#include "CEntryEXFAT.h"
#include "CVolumeEXFAT.h"

#include "CProcess.h"
#include "KernelEnums.h"
#include "KernelEvents.h"
#include "Structures/ByteReader.h"
#include "Structures/ExfatBootSector.h"
#include "Structures/ExfatDirectory.h"
#include "Volumes/CEntryHandle.h"
#include "Volumes/ClusterIntervals.h"
#include "Volumes/WipeQuestions.h"

#include <cstring>
#include <iterator>
#include <map>

namespace {

using Runs = QVector<QPair<quint32, quint32>>;

constexpr quint16 kVolumeDirty = 0x02;
constexpr quint16 kMediaFailure = 0x04;
// Bitmap bytes read at once.
constexpr quint32 kBitmapBlock = 1u << 16;
// The largest folder the format allows; a longer one is damage, not read whole.
constexpr quint64 kMaxFolderBytes = quint64(256) << 20;

// The allocation bitmap, read a block at a time. A block that cannot be read
// counts as all in use, so that nothing in it is wiped.
class BitmapReader {
public:
    explicit BitmapReader(CEntry* bitmap) : m_bitmap(bitmap) {}
    ~BitmapReader()
    {
        if (CEntryHandle* handle = m_bitmap ? m_bitmap->GetCachedHandle() : nullptr)
            handle->DropCache();
    }

    bool InUse(quint64 bit)
    {
        const quint64 block = bit / 8 / kBitmapBlock;
        if (block != m_block) {
            m_block = block;
            const quint64 at = block * kBitmapBlock;
            const quint64 size = m_bitmap ? m_bitmap->GetTotalSize() : 0;
            const quint32 length = at < size ? quint32(qMin<quint64>(kBitmapBlock, size - at)) : 0;
            m_bytes.resize(int(length));
            int error = 0;
            if (length && !m_bitmap->ReadData(at, length, m_bytes.data(), &error))
                m_bytes.clear();
        }
        const quint64 byte = bit / 8 % kBitmapBlock;
        if (byte >= quint64(m_bytes.size()))
            return true;
        return quint8(m_bytes.at(int(byte))) & (1u << (bit % 8));
    }

private:
    CEntry* m_bitmap;
    QByteArray m_bytes;
    quint64 m_block = ~quint64(0);
};

// One entry set of a folder, with the first reason not to trust it.
struct SetView {
    ExfatFileSet fields;
    int records = 0;
    QString name;
    QString problem;
};

// The set whose file record is at `record`, with `left` bytes of the folder
// from there. With `sameLengths` a valid data length short of the data length
// is a problem too: the wipe then leaves the folder as it is.
SetView ReadSet(const quint8* record, quint64 left, CVolumeEXFAT* volume, bool sameLengths)
{
    SetView view;
    const int n = record[1];
    if (n < kExfatMinSecondaries || n > kExfatMaxSecondaries) {
        view.problem = QStringLiteral("a set of %1 secondary records").arg(n);
        return view;
    }
    view.records = n + 1;
    if (quint64(view.records) * kExfatRecordSize > left) {
        view.problem = QStringLiteral("a set running past the folder's end");
        return view;
    }
    for (int i = 1; i <= n; ++i)
        if (record[i * kExfatRecordSize] != (i == 1 ? (ExfatTypeInUse | ExfatTypeStream)
                                                    : (ExfatTypeInUse | ExfatTypeName))) {
            view.problem = QStringLiteral("a bad secondary record");
            return view;
        }
    const ExfatFileSet& s = view.fields = EXFAT_DecodeFileSet(record);
    quint64 first = 0, last = 0;
    volume->GetClusterGeometry(&first, &last, nullptr);
    const quint64 heapBytes = (last - first + 1) * volume->GetClusterSize();
    const int units = s.nameLength;
    if (EXFAT_SetChecksum(record, view.records) != s.checksum)
        view.problem = QStringLiteral("a set checksum mismatch");
    else if (s.attributes & ~kExfatValidAttributes)
        view.problem = QStringLiteral("invalid attributes");
    else if (units > (n - 1) * kExfatNameUnitsPerRecord)
        view.problem = QStringLiteral("a name longer than its records");
    else if (sameLengths ? s.validDataLength != s.dataLength : s.validDataLength > s.dataLength)
        view.problem = QStringLiteral("a valid data length other than the data length");
    else if (s.dataLength > heapBytes)
        view.problem = QStringLiteral("data longer than the cluster heap");
    else if (s.dataLength && (s.firstCluster < first || s.firstCluster > last))
        view.problem = QStringLiteral("a first cluster outside the cluster heap");
    if (!view.problem.isEmpty())
        return view;
    QVector<ushort> text(units);
    for (int i = 0; i < units; ++i) {
        const quint8* unit = record + (2 + i / kExfatNameUnitsPerRecord) * kExfatRecordSize + 2
                             + (i % kExfatNameUnitsPerRecord) * 2;
        text[i] = ushort(unit[0] | unit[1] << 8);
    }
    const QVector<quint16>& upcase = volume->GetUpcaseTable();
    if (EXFAT_NameHash(text.constData(), units, upcase.constData(), upcase.size()) != s.nameHash)
        view.problem = QStringLiteral("a name hash mismatch");
    view.name = QString::fromUtf16(text.constData(), units);
    return view;
}

quint64 ClusterCount(const Runs& runs)
{
    quint64 count = 0;
    for (const auto& run : runs)
        count += run.second;
    return count;
}

} // namespace

// ---- Chains ----

bool CVolumeEXFAT::DataRuns(quint32 first, bool usesFatChain, quint64 count, bool toEnd, Runs* runs)
{
    runs->clear();
    const quint64 last = LastHeldCluster();
    if (!usesFatChain) {
        if (first < m_firstCluster || first > last || count > last - first + 1)
            return false;
        if (count)
            runs->append({first, quint32(count)});
        return true;
    }
    ClusterIntervals seen;
    quint64 cur = first;
    for (quint64 wanted = count; toEnd || wanted; --wanted) {
        if (toEnd && cur == EndOfChain)
            return true;
        if (cur < m_firstCluster || cur > last || !seen.Take(cur, 1))
            return false;
        if (!runs->isEmpty() && quint64(runs->last().first) + runs->last().second == cur)
            ++runs->last().second;
        else
            runs->append({quint32(cur), 1});
        if (!toEnd && wanted == 1)
            return true;
        quint32 next = 0;
        if (!GetFatEntry(quint32(cur), &next))
            return false;
        cur = next;
    }
    return true;
}

// ---- Preparing ----

// Empty when the volume may be wiped, else why not.
QString CVolumeEXFAT::WipeRefusal(bool withTree)
{
    if (m_fileSystem != FsExFat || !m_rootEntry || m_fatCopies.isEmpty())
        return QStringLiteral("it is not mounted as exFAT");
    if (!IsWritable())
        return QStringLiteral("it is read-only");
    const QString held = HoldForWipe();
    if (!held.isEmpty())
        return held;
    const ExfatBootSector boot = EXFAT_DecodeBootSector(m_bootSector.constData(), kExfatBootSectorSize);
    if (boot.volumeFlags & kVolumeDirty)
        return QStringLiteral("it is dirty (it was not cleanly unmounted); have it checked first");
    if (boot.volumeFlags & kMediaFailure)
        return QStringLiteral("it is marked as having media failures");
    if (!IsGoodQuality())
        return QStringLiteral("it is damaged (its boot regions, FATs or root folder failed their checks)");
    CEntryEXFAT* bitmap = ActiveBitmap();
    if (!bitmap || (bitmap->GetStateFlags() & (CEntryEXFAT::StateInvalidSize | CEntry::StateRunsInvalid)))
        return QStringLiteral("it is damaged (its allocation bitmap is missing or too short)");
    if (!m_upcaseEntry || m_upcaseTable.isEmpty())
        return QStringLiteral("it is damaged (its up-case table is missing)");
    const QString problem = withTree ? CheckTreeForWipe() : QString();
    return problem.isEmpty() ? problem : QStringLiteral("it is damaged (%1)").arg(problem);
}

// Walks every live folder as the wipe will, without writing: each chain must
// be whole, each set sound, each folder met once, and each cluster of a live
// entry marked in use and owned by no other entry. The first problem found.
QString CVolumeEXFAT::CheckTreeForWipe()
{
    const quint64 clusterBytes = GetClusterSize();
    BitmapReader bitmap(ActiveBitmap());
    ClusterIntervals owned;
    auto take = [&](const Runs& runs, const QString& path) -> QString {
        for (const auto& run : runs) {
            if (!owned.Take(run.first, run.second))
                return QStringLiteral("%1 shares clusters with another entry").arg(path);
            for (quint64 c = run.first; c < quint64(run.first) + run.second; ++c)
                if (!bitmap.InUse(c - m_firstCluster))
                    return QStringLiteral("cluster %1 of %2 is in use but marked free").arg(c).arg(path);
        }
        return QString();
    };
    struct Folder {
        quint32 first;
        bool usesFatChain;
        quint64 bytes;
        QString path;
        int depth;
    };
    const auto* root = static_cast<CEntryEXFAT*>(m_rootEntry);
    QVector<Folder> pending{{root->GetFirstCluster(), true, 0, m_rootEntry->GetPath(), 0}};
    QSet<quint32> folders;
    while (!pending.isEmpty()) {
        const Folder folder = pending.takeLast();
        if (folders.contains(folder.first))
            return QStringLiteral("folder %1 loops back to a folder above it").arg(folder.path);
        if (folder.depth > kMaxWipeDepth)
            return QStringLiteral("folders nest deeper than %1 levels").arg(kMaxWipeDepth);
        folders.insert(folder.first);
        Runs runs;
        const bool isRoot = folder.depth == 0;
        if (!DataRuns(folder.first, folder.usesFatChain, folder.bytes / clusterBytes, isRoot, &runs)
            || runs.isEmpty())
            return QStringLiteral("the clusters of folder %1 are not a whole chain").arg(folder.path);
        QString problem = take(runs, folder.path);
        if (!problem.isEmpty())
            return problem;
        const quint64 bytes = ClusterCount(runs) * clusterBytes;
        problem = FolderLengthProblem(bytes, kMaxFolderBytes, clusterBytes);
        if (!problem.isEmpty())
            return QStringLiteral("%1 in %2").arg(problem, folder.path);
        CEntryHandle handle(this, m_sectorShift);
        AddClusterRuns(&handle, runs);
        QByteArray data(int(bytes), '\0');
        int error = 0;
        if (!handle.Read(0, quint32(bytes), data.data(), &error))
            return QStringLiteral("folder %1 cannot be read (error %2)").arg(folder.path).arg(error);
        const auto* d = reinterpret_cast<const quint8*>(data.constData());
        for (quint64 p = 0; p + kExfatRecordSize <= bytes;) {
            const quint8 type = d[p];
            const QString where = QStringLiteral("%1 offset %2").arg(folder.path).arg(p);
            if (type == 0)
                break;
            if (!(type & ExfatTypeInUse) || type == (ExfatTypeInUse | ExfatTypeLabel)
                || (type >= 0xA0 && type <= 0xA2)) {
                p += kExfatRecordSize;
                continue;
            }
            if (type == (ExfatTypeInUse | ExfatTypeBitmap) || type == (ExfatTypeInUse | ExfatTypeUpcase)) {
                const ByteReader r(d + p, kExfatRecordSize);
                const quint64 length = r.LE64(24);
                if (length) {
                    if (!DataRuns(r.LE32(20), true, (length - 1) / clusterBytes + 1, false, &runs))
                        return QStringLiteral("the clusters of the record at %1 are not a whole chain").arg(where);
                    problem = take(runs, where);
                    if (!problem.isEmpty())
                        return problem;
                }
                p += kExfatRecordSize;
                continue;
            }
            if (type != (ExfatTypeInUse | ExfatTypeFile))
                return QStringLiteral("an unknown record type 0x%1 at %2")
                    .arg(uint(type), 2, 16, QLatin1Char('0'))
                    .arg(where);
            const SetView set = ReadSet(d + p, bytes - p, this, false);
            if (!set.problem.isEmpty())
                return QStringLiteral("%1 at %2").arg(set.problem, where);
            const QString path = folder.path + (isRoot ? QString() : QString(CEntry::PathSeparator)) + set.name;
            const ExfatFileSet& s = set.fields;
            const bool chained = !(s.streamFlags & kExfatNoFatChain);
            const bool isFolder = s.attributes & AttrDirectory;
            if (isFolder) {
                problem = FolderLengthProblem(s.dataLength, kMaxFolderBytes, clusterBytes);
                if (!problem.isEmpty())
                    return QStringLiteral("%1 in %2").arg(problem, path);
                pending.append({s.firstCluster, chained, s.dataLength, path, folder.depth + 1});
            } else if (s.dataLength) {
                if (!DataRuns(s.firstCluster, chained, (s.dataLength - 1) / clusterBytes + 1, false, &runs))
                    return QStringLiteral("the clusters of %1 are not a whole chain").arg(path);
                problem = take(runs, path);
                if (!problem.isEmpty())
                    return problem;
            }
            p += quint64(set.records) * kExfatRecordSize;
        }
    }
    return QString();
}

// ---- Wiping ----

bool CVolumeEXFAT::WipeFreeClusters(const char* pattern, bool* writeIgnoreAll)
{
    BitmapReader bitmap(ActiveBitmap());
    return WriteFreeClusters(m_firstCluster, LastHeldCluster(),
                             [&](quint64 c) { return !bitmap.InUse(c - m_firstCluster); }, pattern, writeIgnoreAll);
}

bool CVolumeEXFAT::WipeRootFolder(const char* pattern, bool* readIgnoreAll, bool* writeIgnoreAll)
{
    return EXFAT_WipeEntry(this, pattern, readIgnoreAll, writeIgnoreAll, true, 0, true, 0,
                           m_rootEntry->GetPath() + QStringLiteral("$Root"));
}

bool EXFAT_WipeEntry(CVolumeEXFAT* volume, const char* pattern, bool* readIgnoreAll, bool* writeIgnoreAll,
                     bool isFolder, quint32 firstCluster, bool usesFatChain, quint64 dataLength, const QString& path)
{
    if (!volume || !pattern)
        return false;
    CVolumeEXFAT& v = *volume;
    const quint64 clusterBytes = v.GetClusterSize();
    const bool isRoot = firstCluster == 0;
    Runs runs;
    if (isRoot) {
        v.StartWipeWalk();
        const auto* root = static_cast<CEntryEXFAT*>(v.GetRootEntry());
        if (!root || !v.DataRuns(root->GetFirstCluster(), true, 0, true, &runs) || runs.isEmpty()) {
            v.WipeNotice(path, QStringLiteral("its clusters are not a whole chain"));
            return true;
        }
    } else if (!v.DataRuns(firstCluster, usesFatChain, dataLength ? (dataLength - 1) / clusterBytes + 1 : 0,
                           false, &runs)
               || runs.isEmpty()) {
        v.WipeNotice(path, QStringLiteral("its clusters are not a whole chain"));
        return true;
    }
    const quint64 clusters = ClusterCount(runs);
    v.m_wipeDone = qMin(v.m_wipeDone + clusters, v.m_wipeTotal);
    if (!isFolder)
        return v.WipeSlack(pattern, readIgnoreAll, writeIgnoreAll, runs.last().first + runs.last().second - 1,
                           dataLength);

    const quint64 bytes = isRoot ? clusters * clusterBytes : dataLength;
    const QString lengthProblem = v.FolderLengthProblem(bytes, kMaxFolderBytes, clusterBytes);
    if (!lengthProblem.isEmpty()) {
        v.WipeNotice(path, lengthProblem);
        return true;
    }
    if (v.EnterWipedFolder(runs.first().first) != CVolumeEXFAT::FolderVisit::Entered) {
        v.WipeNotice(path, QStringLiteral("it loops back to a folder above it"));
        return true;
    }
    CVolumeEXFAT::WipeDepth depth(&v);

    CEntryHandle handle(&v, v.GetSectorShift());
    v.AddClusterRuns(&handle, runs);
    QByteArray data(int(bytes), '\0');
    const CVolumeEXFAT::WipeStep read = v.ReadWipedFolder(&handle, &data, path, readIgnoreAll);
    if (read != CVolumeEXFAT::WipeStep::Done)
        return read == CVolumeEXFAT::WipeStep::Skip;

    auto* d = reinterpret_cast<quint8*>(data.data());
    const QString rootPath = v.GetRootEntry()->GetPath();
    quint64 kept = 0;
    int dropped = 0;
    for (quint64 p = 0; p + kExfatRecordSize <= bytes;) {
        const quint8 type = d[p];
        if (type == 0)
            break;
        int records = 1;
        if (!(type & ExfatTypeInUse)) {
            ++dropped;
            p += kExfatRecordSize;
            continue;
        }
        if (type == (ExfatTypeInUse | ExfatTypeFile)) {
            const SetView set = ReadSet(d + p, bytes - p, &v, true);
            if (!set.problem.isEmpty()) {
                v.WipeNotice(path, QStringLiteral("%1 at offset %2").arg(set.problem).arg(p));
                return true;
            }
            const ExfatFileSet& s = set.fields;
            const QString child = (isRoot ? rootPath : path + CEntry::PathSeparator) + set.name;
            if (s.dataLength
                && !EXFAT_WipeEntry(&v, pattern, readIgnoreAll, writeIgnoreAll, s.attributes & AttrDirectory,
                                    s.firstCluster, !(s.streamFlags & kExfatNoFatChain), s.dataLength, child))
                return false;
            records = set.records;
        } else if (type != (ExfatTypeInUse | ExfatTypeBitmap) && type != (ExfatTypeInUse | ExfatTypeUpcase)
                   && type != (ExfatTypeInUse | ExfatTypeLabel) && !(type >= 0xA0 && type <= 0xA2)) {
            v.WipeNotice(path, QStringLiteral("an unknown record type 0x%1 at offset %2")
                                   .arg(uint(type), 2, 16, QLatin1Char('0'))
                                   .arg(p));
            return true;
        }
        const quint64 length = quint64(records) * kExfatRecordSize;
        memmove(d + kept, d + p, size_t(length));
        kept += length;
        p += length;
    }

    return v.FinishWipedFolder(&handle, &data, kept, dropped, path, writeIgnoreAll);
}
