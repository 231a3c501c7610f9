// The deleted-folder scan of a FAT volume: every free cluster whose first
// records are the two dot records of a folder naming that very cluster starts
// a lost folder. At the end each such folder that neither the live tree nor
// another lost folder holds becomes "Virt_Dir_<cluster>" under
// "! Lost & Found !" at the top of the root; so does each free cluster of
// records that no folder's walk took (a folder whose first cluster is gone),
// as a headless folder.
//
// Which clusters are free comes from one bitmap built from the FAT read in
// blocks; small clusters lying side by side are read in long runs. Nothing
// else grows with the volume's size, but the clusters found holding records.

#include "CEntryFAT.h"
#include "CVolumeFAT.h"

#include "KernelEnums.h"
#include "Structures/ByteReader.h"
#include "Structures/FatDirectory.h"

#include <QSet>

#include <algorithm>
#include <iterator>

namespace {

// The head of a cluster that tells a lost folder: ".", ".." and one more record.
constexpr int kHeadBytes = 3 * kFatRecordSize;
// Clusters up to this size are read whole, many at once; larger ones only
// through their first sector, as the rest of them is never looked at.
constexpr quint32 kWholeClusterLimit = 4096;
constexpr quint32 kRunBytes = 4u << 20;
constexpr quint64 kSingleClustersPerStep = 4096;

bool IsFreeBit(const uchar* bits, quint64 cluster) { return (bits[cluster / 8] >> (cluster % 8)) & 1; }

QString NameOf(const quint8* record)
{
    ushort name[kFatNameUnits] = {};
    // The dot records are invalid as names: only their text counts.
    FAT_GetEntryName(record, name);
    return QString::fromUtf16(name);
}

// Whether the head of the cluster is that of a folder starting there which
// holds at least one record beside its dot records.
bool StartsLostFolder(const quint8* head, quint32 cluster)
{
    for (int i = 0; i < 2; ++i) {
        const FatDirRecord r = FAT_DecodeDirRecord(head + i * kFatRecordSize, kFatRecordSize);
        if (!(r.attributes & AttrDirectory) || (r.attributes & AttrVolume) || r.attributes > 0x3F || r.size != 0)
            return false;
    }
    if (head[2 * kFatRecordSize] == 0)
        return false;
    if (FAT_DecodeDirRecord(head, kFatRecordSize).firstCluster != cluster)
        return false;
    return NameOf(head) == QLatin1String(".") && NameOf(head + kFatRecordSize) == QLatin1String("..");
}

// What a record's first cluster may be: none, or one of the volume's.
struct ClusterLimits {
    quint64 last = 0;
    bool fat32 = false;
};

// Whether 32 bytes could be a folder record: a long-name piece, or a short
// record with a name of valid characters, no unknown attribute bits, real
// times and a first cluster of the volume.
bool PlausibleRecord(const quint8* r, const ClusterLimits& limits)
{
    if (r[11] == kFatLongNameAttributes) {
        const quint8 ordinal = r[0] == kFatDeletedMark ? 1 : quint8(r[0] & ~0x40);
        return ordinal >= 1 && ordinal <= 20 && r[12] == 0 && r[26] == 0 && r[27] == 0;
    }
    if (r[11] & 0xC0)
        return false;
    if (r[0] == ' ' || r[0] == '.')
        return false;
    // A short name is stored in capitals, padded with blanks at the end of
    // its two parts; its date is a real one.
    static const char kInvalid[] = "\"*+,/:;<=>?[\\]|";
    for (int i = 0; i < 11; ++i) {
        const quint8 c = r[i];
        if (i == 0 && (c == kFatDeletedMark || c == 0x05))
            continue;
        if (c < 0x20 || (c >= 'a' && c <= 'z') || (c < 0x80 && strchr(kInvalid, c)))
            return false;
        const bool partEnd = i == 7 || i == 10;
        if (c == ' ' && !partEnd && r[i + 1] != ' ')
            return false;
    }
    const quint16 date = quint16(r[24] | (r[25] << 8));
    const unsigned month = (date >> 5) & 0xF, day = date & 0x1F;
    if (month < 1 || month > 12 || day < 1)
        return false;
    const quint16 time = quint16(r[22] | (r[23] << 8));
    if ((time >> 11) > 23 || ((time >> 5) & 0x3F) > 59 || (time & 0x1F) > 29)
        return false;
    const quint32 high = quint32(r[20] | (r[21] << 8));
    if (high != 0 && !limits.fat32)
        return false;
    const quint32 cluster = (high << 16) | quint32(r[26] | (r[27] << 8));
    return cluster == 0 || (cluster >= 2 && cluster <= limits.last);
}

QString LostFolderName(quint32 cluster) { return QStringLiteral("Virt_Dir_%1").arg(cluster, 8, 16, QLatin1Char('0')); }

// What the bytes of a cluster hold for the walk of a deleted folder (see
// ExamineFolderCluster): no records, records up to an end mark, or records
// to its end. A cluster that is not the folder's first holds records only
// when each is a plausible one and, after an end mark, every byte is zero,
// as a folder's clusters are zeroed when they are taken: data seldom looks
// like that. part: the bytes are the cluster's beginning only, whose end
// tells nothing.
CVolumeFAT::FolderCluster RecordsIn(const quint8* bytes, quint64 size, bool head, const ClusterLimits& limits,
                                    bool part = false)
{
    for (quint64 at = 0; at + kFatRecordSize <= size; at += kFatRecordSize) {
        if (bytes[at] == 0) {
            if (head)
                return CVolumeFAT::RecordsEnded;
            if (at == 0)
                return CVolumeFAT::NoRecords;
            for (quint64 rest = at; rest < size; ++rest)
                if (bytes[rest] != 0)
                    return CVolumeFAT::NoRecords;
            return CVolumeFAT::RecordsEnded;
        }
        if (!head && !PlausibleRecord(bytes + at, limits))
            return CVolumeFAT::NoRecords;
    }
    return part ? CVolumeFAT::RecordsEnded : CVolumeFAT::RecordsFill;
}

} // namespace

quint64 CVolumeFAT::ScanBegin(bool, int* stage, const QByteArray&)
{
    Remount();
    m_scanCluster = m_firstCluster;
    m_foldersFound = m_filesFound = 0;
    m_scanTotal = 0;
    m_candidateClusters.clear();
    m_nestedFolderClusters.clear();
    m_scanRecordClusters.clear();
    m_scanFreeMap.clear();
    m_scanBuffer.clear();
    if (stage)
        *stage = 3;
    if (!m_rootEntry)
        return 0;
    CountEntries(true, true, &m_foldersFound, &m_filesFound, nullptr);
    quint64 free = 0;
    if (!ReadFreeMap(&m_scanFreeMap, &free) || free == 0) {
        m_scanFreeMap.clear();
        return 0;
    }
    const quint32 clusterBytes = GetClusterSize();
    m_scanBuffer.resize(int(clusterBytes <= kWholeClusterLimit ? kRunBytes : GetSectorSize()));
    m_scanTotal = free;
    return free;
}

// Looks at the free clusters from the cursor on, a few thousand of them or a
// few megabytes' worth per step; the advance is the free clusters passed.
bool CVolumeFAT::ScanStep(quint64 position, quint64* advance, quint64* folders, quint64* files,
                          quint64* errorSector, int* errorCount, unsigned* errorCode)
{
    *advance = 1;
    *errorSector = 0;
    *errorCount = 0;
    *errorCode = 0;
    bool result = true;
    quint64 looked = 0;
    if (!m_scanFreeMap.isEmpty() && !m_scanBuffer.isEmpty()) {
        const uchar* bits = reinterpret_cast<const uchar*>(m_scanFreeMap.constData());
        const quint64 last = m_lastCluster;
        const quint32 clusterBytes = GetClusterSize();
        const bool whole = clusterBytes <= kWholeClusterLimit;
        const ClusterLimits limits{m_lastCluster, IsFat32()};
        const quint64 budget = whole ? kRunBytes / clusterBytes : kSingleClustersPerStep;
        char* buffer = m_scanBuffer.data();
        while (result && looked < budget) {
            while (m_scanCluster <= last && !IsFreeBit(bits, m_scanCluster)) {
                if (m_scanCluster % 8 == 0 && m_scanCluster / 8 < quint64(m_scanFreeMap.size())
                    && bits[m_scanCluster / 8] == 0)
                    m_scanCluster += 8;
                else
                    ++m_scanCluster;
            }
            if (m_scanCluster > last)
                break;
            quint64 end = m_scanCluster + 1;
            while (whole && end <= last && end - m_scanCluster < budget - looked && IsFreeBit(bits, end))
                ++end;
            const quint64 first = m_scanCluster;
            if (whole) {
                int error = 0;
                if (ReadSectors(ClusterToSector(first), quint32((end - first) << m_clusterShift), buffer, &error)) {
                    for (quint64 c = first; c < end; ++c) {
                        ++looked;
                        m_scanCluster = c + 1;
                        const auto* head = reinterpret_cast<const quint8*>(buffer + (c - first) * clusterBytes);
                        if (StartsLostFolder(head, quint32(c))) {
                            ScanCluster(c);
                        } else if (RecordsIn(head, clusterBytes, false, limits) != NoRecords) {
                            m_recordClusters.insert(quint32(c));
                            m_scanRecordClusters.append(quint32(c));
                        }
                    }
                    NoteClustersLooked(quint32(first), quint32(end));
                    continue;
                }
            }
            // One cluster at a time: its first sector, so that a read error
            // names the cluster it lies in.
            for (quint64 c = first; c < end; ++c) {
                ++looked;
                m_scanCluster = c + 1;
                int error = 0;
                const quint64 sector = ClusterToSector(c);
                if (!ReadSectors(sector, 1, buffer, &error)) {
                    if (error == 0)
                        continue;
                    *errorSector = sector;
                    *errorCount = 1;
                    *errorCode = unsigned(error);
                    result = false;
                    break;
                }
                const auto* head = reinterpret_cast<const quint8*>(buffer);
                if (StartsLostFolder(head, quint32(c))) {
                    NoteRecordCluster(quint32(c), false);
                    ScanCluster(c);
                    continue;
                }
                // The first sector tells most clusters; the rest is read only
                // for one whose first sector holds records.
                const bool holds = RecordsIn(head, GetSectorSize(), false, limits, true) != NoRecords
                                   && ExamineFolderCluster(quint32(c), false) != NoRecords;
                NoteRecordCluster(quint32(c), holds);
                if (holds)
                    m_scanRecordClusters.append(quint32(c));
            }
        }
    }
    const quint64 left = position < m_scanTotal ? m_scanTotal - position : 1;
    *advance = qBound<quint64>(1, looked, left);
    *folders = m_foldersFound;
    *files = m_filesFound;
    return result;
}

// A lost folder starts at the cluster: its subtree is read and counted through
// a folder that lives only for that, and the first clusters of the folders
// below it are kept for the end.
void CVolumeFAT::ScanCluster(quint64 cluster)
{
    CEntryFAT* folder = MakeLostFolder(nullptr, quint32(cluster));
    quint64 folders = 0, files = 0;
    QVector<quint32> below;
    WalkLostTree(folder, &folders, &files, &below);
    delete folder;
    m_foldersFound += folders;
    m_filesFound += files;
    m_candidateClusters.append(quint32(cluster));
    m_nestedFolderClusters += below;
}

// The folder is read as one below the root (its dot records are passed over,
// unless it is headless), whether or not it is joined to a parent.
CEntryFAT* CVolumeFAT::MakeLostFolder(CEntry* parent, quint32 cluster, bool headless)
{
    const QString name = LostFolderName(cluster);
    auto* folder = new CEntryFAT(None, this, parent, name.utf16(), cluster, 0, kLostFolderAttributes,
                                 kLostFolderState, true);
    folder->SetHeadless(headless);
    if (!parent)
        folder->SetParent(m_rootEntry);
    return folder;
}

// Breadth first below the folder, reading folders on demand. A folder whose
// first cluster was met before (one naming a folder above it, or two naming
// the same cluster) and a folder nested too deep are reported and not walked.
void CVolumeFAT::WalkLostTree(CEntry* folder, quint64* folders, quint64* files, QVector<quint32>* clusters)
{
    struct Level {
        CEntry* folder;
        int depth;
    };
    QVector<Level> queue{{folder, 0}};
    QSet<quint32> visited;
    if (auto* fat = dynamic_cast<CEntryFAT*>(folder); fat && !(fat->GetAttributes() & AttrNotClustered))
        visited.insert(fat->GetFirstCluster());
    for (int i = 0; i < queue.size(); ++i) {
        const Level at = queue.at(i);
        const int count = at.folder->GetChildCount();
        for (int k = 0; k < count; ++k) {
            auto* child = dynamic_cast<CEntryFAT*>(static_cast<CEntry*>(at.folder->GetChild(k)));
            if (!child)
                continue;
            const quint32 attributes = child->GetAttributes();
            if (!(attributes & AttrDirectory)) {
                if (files)
                    ++*files;
                continue;
            }
            if (folders)
                ++*folders;
            if (attributes & (AttrNotClustered | AttrResident))
                continue;
            const quint32 cluster = child->GetFirstCluster();
            if (child->GetStateFlags() & CEntryFAT::StateClusterOutOfRange)
                continue;
            // A sub-folder naming a folder above it (or one met before) is no
            // folder of its own: it neither counts as below nor is walked.
            if ((child->GetStateFlags() & CEntryFAT::StateClusterLoop) || visited.contains(cluster)) {
                Report(QStringLiteral("%1: Folder %2 starts at cluster %3, met before: it is not walked again")
                           .arg(GetDisplayName(), child->GetPath())
                           .arg(cluster));
                continue;
            }
            if (clusters)
                clusters->append(cluster);
            if (at.depth + 1 >= kMaxWalkDepth) {
                Report(QStringLiteral("%1: Folder %2 lies deeper than %3 levels: it is not walked")
                           .arg(GetDisplayName(), child->GetPath())
                           .arg(kMaxWalkDepth));
                continue;
            }
            visited.insert(cluster);
            queue.append({child, at.depth + 1});
        }
    }
}

QVector<quint32> CVolumeFAT::CollectSubfolderClusters(CEntry* folder)
{
    QVector<quint32> clusters;
    if (folder)
        WalkLostTree(folder, nullptr, nullptr, &clusters);
    return clusters;
}

void CVolumeFAT::ScanEnd(quint64, quint64*, quint64)
{
    m_scanFreeMap = QByteArray();
    m_scanBuffer = QByteArray();
    QVector<quint32> candidates = m_candidateClusters;
    QVector<quint32> nested = m_nestedFolderClusters;
    const QVector<quint32> records = m_scanRecordClusters;
    m_candidateClusters.clear();
    m_nestedFolderClusters.clear();
    m_scanRecordClusters.clear();
    if (!m_rootEntry || (candidates.isEmpty() && records.isEmpty()))
        return;
    nested += CollectSubfolderClusters(m_rootEntry);
    // Clusters of records that no folder's walk took (the live tree's
    // deleted folders, the lost folders, everything below them): a folder
    // whose first cluster is gone, or parts of one that its walk could not
    // join. Each that is still not taken starts a headless folder, whose walk
    // takes the clusters of records after it as a deleted folder's does.
    QVector<quint32> headless;
    for (quint32 cluster : records) {
        if (m_claimedFolderClusters.contains(cluster))
            continue;
        CEntryFAT* folder = MakeLostFolder(nullptr, cluster, true);
        QVector<quint32> below;
        WalkLostTree(folder, nullptr, nullptr, &below);
        delete folder;
        m_claimedFolderClusters.insert(cluster, cluster);
        headless.append(cluster);
        nested += below;
    }
    // FAT12/16 roots start at a sector, not a cluster.
    if (auto* root = dynamic_cast<CEntryFAT*>(m_rootEntry); root && !(root->GetAttributes() & AttrNotClustered))
        nested.append(root->GetFirstCluster());
    std::sort(nested.begin(), nested.end());
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    // A lost folder below the live tree or below another lost folder is
    // reached through that folder instead.
    for (int i = candidates.size() - 1; i >= 0; --i)
        if (std::binary_search(nested.cbegin(), nested.cend(), candidates.at(i)))
            candidates.remove(i);
    if (candidates.isEmpty() && headless.isEmpty())
        return;
    QVector<QPair<quint32, bool>> lost;
    for (quint32 cluster : qAsConst(candidates))
        lost.append({cluster, false});
    for (quint32 cluster : qAsConst(headless))
        lost.append({cluster, true});
    std::sort(lost.begin(), lost.end());

    const QString name = QStringLiteral("! Lost & Found !");
    auto* lostFound = new CEntryFAT(None, this, nullptr, name.utf16(), kNoCluster, 0, kLostFoundAttributes,
                                    kLostFoundState, false);
    // Its state keeps it from reading the disk: it lists only what the scan hangs in it.
    lostFound->CreateChildList();
    lostFound->SetParent(m_rootEntry);
    m_rootEntry->InsertChildFirst(lostFound);
    Announce(lostFound);
    for (const auto& at : qAsConst(lost)) {
        CEntryFAT* folder = MakeLostFolder(lostFound, at.first, at.second);
        Announce(folder);
        quint64 folders = 0, files = 0;
        WalkLostTree(folder, &folders, &files, nullptr);
        m_foldersFound += folders;
        m_filesFound += files;
    }
}

void CVolumeFAT::CountEntry(CEntry* entry, quint64 firstSector)
{
    if (!dynamic_cast<CEntryFAT*>(entry))
        return;
    CVolumeFatFamily::CountEntry(entry, firstSector);
    if (entry->GetTotalSize() > 0xFFFFFFFFu)
        entry->SetStateFlags(entry->GetStateFlags() | CEntryFAT::StateInvalidSize);
}

quint32 CVolumeFAT::NextRecordCluster(quint32 after, quint32 owner)
{
    auto free = [&](quint32 cluster) {
        const auto taken = m_claimedFolderClusters.constFind(cluster);
        return taken == m_claimedFolderClusters.cend() || taken.value() == owner;
    };
    quint64 c = quint64(after) + 1;
    while (c <= m_lastCluster) {
        auto range = m_recordsLooked.upper_bound(quint32(c));
        if (range != m_recordsLooked.begin()) {
            --range;
            if (c < range->second) {
                auto holding = m_recordClusters.lower_bound(quint32(c));
                while (holding != m_recordClusters.end() && *holding < range->second && !free(*holding))
                    ++holding;
                if (holding != m_recordClusters.end() && *holding < range->second)
                    return *holding;
                c = range->second;
                continue;
            }
        }
        const bool holds = IsClusterFree(c) && ExamineFolderCluster(quint32(c), false) != NoRecords;
        NoteRecordCluster(quint32(c), holds);
        if (holds && free(quint32(c)))
            return quint32(c);
        ++c;
    }
    return 0;
}

void CVolumeFAT::NoteRecordCluster(quint32 cluster, bool holds)
{
    if (holds)
        m_recordClusters.insert(cluster);
    NoteClustersLooked(cluster, cluster + 1);
}

void CVolumeFAT::NoteClustersLooked(quint32 first, quint32 end)
{
    auto at = m_recordsLooked.upper_bound(first);
    if (at != m_recordsLooked.begin()) {
        const auto before = std::prev(at);
        if (before->second >= first) {
            first = before->first;
            end = qMax(end, before->second);
            at = m_recordsLooked.erase(before);
        }
    }
    while (at != m_recordsLooked.end() && at->first <= end) {
        end = qMax(end, at->second);
        at = m_recordsLooked.erase(at);
    }
    m_recordsLooked[first] = end;
}

void CVolumeFAT::ForgetRecordClusters()
{
    m_recordsLooked.clear();
    m_recordClusters.clear();
    m_claimedFolderClusters.clear();
}

CVolumeFAT::FolderCluster CVolumeFAT::ExamineFolderCluster(quint32 cluster, bool head)
{
    const quint64 size = GetClusterSize();
    const quint32 sectorSize = GetSectorSize();
    const quint64 sector = ClusterToSector(cluster);
    if (size == 0 || size > (1u << 21) || sectorSize < kFatRecordSize || sector == ~quint64(0) || size < sectorSize)
        return NoRecords;
    const ClusterLimits limits{m_lastCluster, IsFat32()};
    // Most clusters looked at hold no records: their first sector tells.
    QByteArray bytes(int(size), '\0');
    const auto* b = reinterpret_cast<const quint8*>(bytes.constData());
    int error = 0;
    if (!ReadSectors(sector, 1, bytes.data(), &error))
        return NoRecords;
    if (size > sectorSize) {
        if (RecordsIn(b, sectorSize, head, limits, true) == NoRecords)
            return NoRecords;
        if (!ReadSectors(sector + 1, quint32(size / sectorSize - 1), bytes.data() + sectorSize, &error))
            return NoRecords;
    }
    return RecordsIn(b, size, head, limits);
}

bool CVolumeFAT::HeadsFolder(quint32 cluster, quint32 parentCluster)
{
    quint8 head[kHeadBytes];
    const quint64 sector = ClusterToSector(cluster);
    int error = 0;
    if (sector == ~quint64(0)
        || !ReadBytes(sector * GetSectorSize(), kHeadBytes, reinterpret_cast<char*>(head), &error))
        return false;
    return StartsLostFolder(head, cluster)
           && FAT_DecodeDirRecord(head + kFatRecordSize, kFatRecordSize).firstCluster == parentCluster;
}
