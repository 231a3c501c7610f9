#include "CVolumeFAT.h"

#include "CEntryFAT.h"
#include "Core/CStateStream.h"
#include "Core/cKernelRoot.h"
#include "FileSystemRecognition.h"
#include "KernelEnums.h"
#include "KernelEvents.h"
#include "Structures/ByteReader.h"
#include "Structures/FatBootSector.h"
#include "Structures/FatDirectory.h"
#include "Volumes/CEntryHandle.h"

#include <QtEndian>

#include <cstring>

namespace {

constexpr quint64 kAllChecks = ~quint64(0);
constexpr quint32 kMetadataAttributes = AttrNotClustered | AttrNotPublic;
constexpr int kBootBufferSize = 2048;
// The backup boot sector a FAT32 volume falls back on, whatever its field says.
constexpr quint64 kFat32BackupSector = 6;
// A folder holds at most 65536 records; the root check reads no more.
constexpr quint64 kMaxFolderRecords = 65536;
// FAT entries counted per read while the free clusters are counted. The reads
// come from the copy's own cache block, which the root folder's chain has
// loaded: a small buffer beside it is enough.
constexpr quint32 kFreeCountEntries = 1u << 14;
// A FAT copy's head is checked through a cache block of one page, not the
// megabyte its handle keeps for walking chains.
constexpr quint8 kFatHeadShift = 12;
// The live chains of a sound volume share no cluster, so listing its whole tree
// walks each cluster once; deleted files may overlap in free space. Walks past
// this many times the clusters (entries cross-linked onto one long chain) are
// left until the entry's runs are first needed.
constexpr quint64 kListingWalkPerCluster = 4;
// Stream forms older than this have no active-copy byte.
constexpr int kStreamVersionWithActiveCopy = 92;

int ShiftOf(quint64 value, int maxShift)
{
    for (int i = 0; i <= maxShift; ++i)
        if (value == (quint64(1) << i))
            return i;
    return -1;
}

// The fields a FAT32 backup boot sector must share with the primary for a
// partial match: geometry, layout and the signature, not the boot code.
bool FieldsMatch(const char* a, const char* b)
{
    static const int ranges[][2] = {{11, 2}, {13, 1}, {14, 2}, {16, 1}, {28, 4}, {32, 4}, {36, 4},
                                    {40, 2}, {44, 4}, {48, 2}, {50, 2}, {510, 2}};
    for (const auto& range : ranges)
        if (memcmp(a + range[0], b + range[0], size_t(range[1])) != 0)
            return false;
    return true;
}

QString Numbered(const char* prefix, int number)
{
    return QString::fromLatin1(prefix) + QString::number(number);
}

} // namespace

CVolumeFAT::CVolumeFAT(CPartition* partition, const PlatformVolumeInfo& info) : CVolumeFatFamily(partition, info)
{
    ChooseBootSector();
}

CVolumeFAT::CVolumeFAT(CDevice* device, quint64 firstSector, quint64 sectorCount, FileSystemKind kind,
                       const QString& label, quint32 serialNumber, quint8 sectorShift, quint64 checksPassed,
                       quint64 checksDone, const QByteArray& bootSector, const QDateTime& creationTime)
    : CVolumeFatFamily(device, firstSector, sectorCount, kind, label, serialNumber, sectorShift, checksPassed,
                       checksDone)
{
    memcpy(m_bootSector.data(), bootSector.constData(), size_t(qMin(bootSector.size(), kFatBootSectorSize)));
    m_creationTime = creationTime;
    Mount();
}

CVolumeFAT::~CVolumeFAT() = default;

// ---- Boot sector choice and mount ----

void CVolumeFAT::ChooseBootSector()
{
    int error = 0;
    if (Cache()->Read(0, kFatBootSectorSize, m_bootSector.data(), &error)) {
        const int found = DetectFileSystem(m_bootSector.constData(), kFatBootSectorSize);
        // A FAT32-typed partition that holds a FAT12/16 boot sector is FAT.
        if (found == FsFat && m_fileSystem == FsFat32)
            m_fileSystem = FsFat;
        if (found == m_fileSystem) {
            m_creationTime = QDateTime();
            Mount();
            return;
        }
        Report(QStringLiteral("%1: Invalid boot sector 0").arg(GetDisplayName()));
    }
    if (m_fileSystem == FsFat32) {
        m_bootSector.fill('\0');
        if (!Cache()->Read(kFat32BackupSector * GetSectorSize(), kFatBootSectorSize, m_bootSector.data(), &error)) {
            m_fileSystem = FsUnknown;
        } else if (DetectFileSystem(m_bootSector.constData(), kFatBootSectorSize) == FsFat32) {
            m_creationTime = QDateTime();
            Mount();
            return;
        } else {
            Report(QStringLiteral("%1: Invalid boot sector 6").arg(GetDisplayName()));
            m_fileSystem = FsUnknown;
        }
    }
    m_fileSystem = FsUnknown;
    Mount();
}

bool CVolumeFAT::Mount()
{
    m_checksPassed = m_checksMade = kAllChecks;
    // Counting reads the whole FAT; it waits until free space is first asked for.
    m_freeCounted = false;
    ForgetRecordClusters();
    m_fatBits = 0;
    m_bootEntry = m_bootMirrorEntry = nullptr;
    m_fatCopies.clear();
    if (m_fileSystem != FsFat && m_fileSystem != FsFat32)
        return false;
    quint64 rootSector = 0;
    quint32 fatSectors = 0;
    if (!MountGeometry(&rootSector, &fatSectors))
        return false;
    m_checksPassed = 0;
    m_checksMade = CheckPrimaryBoot | CheckPrimaryFat | CheckRootFolder;
    if (!IsFat32() && !ChooseFatBits(fatSectors))
        return false;
    MountBootEntries();
    MountFatCopies(fatSectors);
    m_listingWalk = kListingWalkPerCluster * (m_lastCluster - 1);
    MountRoot(rootSector);
    return true;
}

bool CVolumeFAT::MountGeometry(quint64* rootSector, quint32* fatSectors)
{
    const FatBootSector boot = FAT_DecodeBootSector(m_bootSector.constData(), kFatBootSectorSize);
    m_fatBits = 32;
    const quint32 fatSize = boot.FatSize(IsFat32());
    const quint64 bytesPerSector = boot.bytesPerSector;
    const quint64 sectorsPerCluster = boot.sectorsPerCluster;
    *fatSectors = fatSize;
    *rootSector = boot.reservedSectors + quint64(boot.fatCount) * fatSize;
    // The data area starts after the root's whole sectors; a partial last one is cut.
    const quint64 dataStart = *rootSector + quint64(boot.rootEntries) * 32 / (bytesPerSector ? bytesPerSector : 512);
    if (m_serialNumber == 0)
        m_serialNumber = boot.Extended(IsFat32()).serialNumber;

    const int sectorShift = ShiftOf(bytesPerSector, 12);
    if (sectorShift < 0) {
        Report(QStringLiteral("%1: Invalid field BytesPerSector in boot sector").arg(GetDisplayName()));
        return false;
    }
    const int clusterShift = ShiftOf(sectorsPerCluster, 7);
    if (clusterShift < 0) {
        Report(QStringLiteral("%1: Invalid field SectorsPerCluster in boot sector").arg(GetDisplayName()));
        return false;
    }
    // The partition's size in the boot sector's own sectors.
    const quint64 partitionBytes = m_totalSectors << m_sectorShift;
    if (sectorShift != m_sectorShift) {
        m_sectorShift = quint8(sectorShift);
        Cache()->Invalidate(0, ~quint64(0));
    }
    const quint64 declared = quint64(boot.totalSectors32) + boot.totalSectors16;
    const quint64 wholeClustersEnd =
        declared > dataStart ? dataStart + sectorsPerCluster * ((declared - dataStart) / sectorsPerCluster) : dataStart;
    m_totalSectors = qMin(partitionBytes >> sectorShift, wholeClustersEnd);
    m_clusterShift = quint8(clusterShift);
    const quint64 clusters = m_totalSectors > dataStart ? (m_totalSectors - dataStart) >> clusterShift : 0;
    m_firstCluster = 2;
    m_lastCluster = clusters + 1;
    // May lie below sector 0 with large clusters; only sums of it are used.
    m_clusterAreaStart = dataStart - 2 * sectorsPerCluster;
    return true;
}

bool CVolumeFAT::ChooseFatBits(quint32 fatSectors)
{
    const quint64 fatBitsAvailable = quint64(fatSectors) * GetSectorSize() * 8;
    const quint64 clusters = m_lastCluster - 1;
    // The cluster count decides the width, as every FAT driver does; a FAT
    // with slack does not make a FAT12 volume FAT16.
    const quint8 width = clusters < 4085 ? 12 : 16;
    if ((clusters + 2) * width > fatBitsAvailable) {
        Report(QStringLiteral("%1: Cannot calculate FAT12 or FAT16 table").arg(GetDisplayName()));
        return false;
    }
    m_fatBits = width;
    return true;
}

CEntryFAT* CVolumeFAT::AddFixedEntry(const char* name, quint64 sector, quint64 sectors, quint64 size,
                                     quint32 attributes)
{
    const QString text = QString::fromLatin1(name);
    auto* entry = new CEntryFAT(None, this, nullptr, text.utf16(), quint32(sector), quint32(size), attributes, 0,
                                false);
    entry->GetHandle()->AddRun(sector, sectors);
    AddMetadataEntry(entry);
    Announce(entry);
    return entry;
}

quint64 CVolumeFAT::EntrySector(CEntryFAT* entry) const
{
    return entry ? entry->GetFirstCluster() : None;
}

void CVolumeFAT::MountBootEntries()
{
    const FatBootSector boot = FAT_DecodeBootSector(m_bootSector.constData(), kFatBootSectorSize);
    const quint64 bootSectors = IsFat32() ? 3 : 1;
    m_bootEntry = AddFixedEntry("$Boot", 0, bootSectors, bootSectors * GetSectorSize(), kMetadataAttributes);
    const QByteArray primary = CheckPrimaryBootSector(m_bootEntry, m_fileSystem);
    if (!IsFat32() || boot.backupBootSector == 0)
        return;

    m_bootMirrorEntry =
        AddFixedEntry("$BootMirr", boot.backupBootSector, 3, 3 * quint64(GetSectorSize()), kMetadataAttributes);
    m_checksMade |= CheckBootCopy | CheckBootMatches | CheckBootPartlyMatches;
    CheckBackupBootSector(m_bootMirrorEntry, primary, FsFat32, &FieldsMatch);
}

void CVolumeFAT::MountFatCopies(quint32 fatSectors)
{
    const FatBootSector boot = FAT_DecodeBootSector(m_bootSector.constData(), kFatBootSectorSize);
    if (m_activeFatCopy >= boot.fatCount)
        m_activeFatCopy = 0;
    if (boot.fatCount > 1)
        m_checksMade |= CheckFatCopy;
    const quint64 fatBytes = ((m_lastCluster + 1) * m_fatBits + 7) / 8;
    for (int k = 0; k < boot.fatCount; ++k) {
        const QByteArray name = Numbered("$FAT", k + 1).toLatin1();
        CEntryFAT* copy = AddFixedEntry(name.constData(), boot.reservedSectors + quint64(k) * fatSectors, fatSectors,
                                        fatBytes, kMetadataAttributes);
        m_fatCopies.append(copy);
        if (IsGoodFatHead(copy))
            m_checksPassed |= k == 0 ? CheckPrimaryFat : CheckFatCopy;
    }
}

// Entry 0 holds the media byte with every other bit set, entry 1 all ones;
// the bits some systems clear in entry 1 (clean shutdown, no error) and the
// reserved top bits of FAT32 entries are not compared.
bool CVolumeFAT::IsGoodFatHead(CEntryFAT* copy)
{
    char bytes[8];
    memset(bytes, 0xFF, sizeof(bytes));
    int error = 0;
    CEntryHandle* handle = copy->GetHandle();
    const quint8 shift = handle->GetBlockShift();
    handle->SetBlockShift(kFatHeadShift);
    const bool read = copy->ReadData(0, m_fatBits / 4, bytes, &error);
    handle->SetBlockShift(shift);
    if (!read)
        return false;
    quint64 head = ByteReader(bytes, sizeof(bytes)).LE64(0);
    if (m_fatBits == 12)
        head |= quint64(1) << 23;
    else if (m_fatBits == 16)
        head |= quint64(1) << 31;
    else
        head |= 0xF8000000F0000000ull;
    const quint8 media = quint8(m_bootSector.at(21));
    return head == 0xFFFFFFFFFFFFFF00ull + media;
}

void CVolumeFAT::MountRoot(quint64 rootSector)
{
    const FatBootSector boot = FAT_DecodeBootSector(m_bootSector.constData(), kFatBootSectorSize);
    const QString name = QStringLiteral("$Root");
    CEntryFAT* root = nullptr;
    if (IsFat32()) {
        root = new CEntryFAT(None, this, nullptr, name.utf16(), boot.rootCluster, 0, AttrNotPublic | AttrDirectory, 0,
                             true);
        AddMetadataEntry(root);
    } else {
        const quint64 sectorSize = GetSectorSize();
        const quint64 sectors = (quint64(boot.rootEntries) * 32 + sectorSize - 1) / sectorSize;
        root = new CEntryFAT(None, this, nullptr, name.utf16(), quint32(rootSector), quint32(sectors * sectorSize),
                             kMetadataAttributes | AttrDirectory, 0, false);
        root->GetHandle()->AddRun(rootSector, sectors);
        AddMetadataEntry(root);
    }

    const quint64 records = qMin<quint64>(root->GetTotalSize() / kFatRecordSize, kMaxFolderRecords);
    QByteArray bytes(int(records * kFatRecordSize), '\0');
    int error = 0;
    if (records && root->ReadData(0, quint32(bytes.size()), bytes.data(), &error)
        && FAT_CheckRootDirectory(reinterpret_cast<const quint8*>(bytes.constData()), unsigned(records), &m_label,
                                  &m_creationTime))
        m_checksPassed |= CheckRootFolder;
    // Without a label record the boot sector's field names the volume, unless
    // it holds "NO NAME", which formatters write there for no label.
    const QByteArray bootLabel = boot.Extended(IsFat32()).label;
    if (m_label.isEmpty() && bootLabel.size() >= 11 && bootLabel.left(11) != QByteArray("NO NAME    ")) {
        quint8 record[kFatRecordSize] = {};
        memcpy(record, bootLabel.constData(), 11);
        record[11] = AttrVolume;
        ushort text[kFatNameUnits] = {};
        FAT_GetEntryName(record, text);
        m_label = QString::fromUtf16(text);
    }
    root->GetHandle()->DropCache();
    SetRootEntry(root);
    Announce(root);
}

// ---- FAT entries ----

quint32 CVolumeFAT::DecodeFatValue(quint32 cluster, quint32 raw) const
{
    quint32 value = 0;
    switch (m_fatBits) {
    case 12:
        value = (cluster & 1) ? (raw & 0xFFFF) >> 4 : raw & 0xFFF;
        return value >= 0xFF0 ? value | 0x7FFFF000 : value;
    case 16:
        value = raw & 0xFFFF;
        return value >= 0xFFF0 ? value | 0x7FFF0000 : value;
    default:
        // The top four bits are reserved: they never change what an entry means.
        value = raw & 0x0FFFFFFF;
        return value >= 0x0FFFFFF0 ? value | 0x70000000 : value;
    }
}

quint32 CVolumeFAT::GetFatEntry(quint32 cluster)
{
    if (m_activeFatCopy >= m_fatCopies.size() || m_fatBits == 0)
        return ReadFailure;
    CEntryFAT* copy = m_fatCopies.at(m_activeFatCopy);
    const quint64 offset = quint64(cluster) * m_fatBits / 8;
    char bytes[4] = {0, 0, 0, 0};
    int error = 0;
    if (!copy->ReadData(offset, m_fatBits == 32 ? 4 : 2, bytes, &error))
        return ReadFailure;
    return DecodeFatValue(cluster, ByteReader(bytes, sizeof(bytes)).LE32(0));
}

// Reads the FAT in large blocks and hands each block read whole to
// whole(first, begin, end, bytes): the values of clusters begin..end-1, with
// bytes holding the FAT from cluster first's value on (first is even, so
// FAT12 pairs never straddle two blocks). A block that cannot be read whole
// goes entry by entry through single(cluster, value), so that every value
// equals GetFatEntry's.
template <typename Whole, typename Single>
void CVolumeFAT::VisitFatBlocks(Whole whole, Single single)
{
    if (m_activeFatCopy >= m_fatCopies.size() || m_lastCluster < m_firstCluster)
        return;
    CEntryFAT* copy = m_fatCopies.at(m_activeFatCopy);
    const quint32 last = quint32(qMin<quint64>(m_lastCluster, 0xFFFFFFFFu));
    QByteArray block;
    for (quint64 first = m_firstCluster & ~quint64(1); first <= last; first += kFreeCountEntries) {
        const quint64 end = qMin<quint64>(first + kFreeCountEntries, quint64(last) + 1);
        const quint64 begin = qMax<quint64>(first, m_firstCluster);
        const quint64 from = first * m_fatBits / 8;
        const quint64 to = (end * m_fatBits + 7) / 8;
        block.resize(int(to - from + 4));
        // The bytes past the read stay zero for the last FAT12 pair.
        std::memset(block.data() + (to - from), 0, 4);
        int error = 0;
        if (copy->ReadData(from, quint32(to - from), block.data(), &error)) {
            whole(first, begin, end, reinterpret_cast<const uchar*>(block.constData()));
        } else {
            for (quint64 c = begin; c < end; ++c)
                single(quint32(c), GetFatEntry(quint32(c)));
        }
    }
    copy->GetHandle()->DropCache();
}

// Hands each cluster's value to visit.
template <typename Visit>
void CVolumeFAT::VisitFatValues(Visit visit)
{
    VisitFatBlocks(
        [&](quint64 first, quint64 begin, quint64 end, const uchar* bytes) {
            const quint64 from = first * m_fatBits / 8;
            for (quint64 c = begin; c < end; ++c) {
                const uchar* p = bytes + (c * m_fatBits / 8 - from);
                quint32 raw = 0;
                if (m_fatBits == 32)
                    raw = quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
                else
                    raw = quint32(p[0]) | quint32(p[1]) << 8;
                visit(quint32(c), DecodeFatValue(quint32(c), raw));
            }
        },
        visit);
}

namespace {

// Free values among count little-endian values of width bytes: a FAT32 value
// is free when its low 28 bits are zero, a FAT16 value when it is zero. One
// pass without a branch per value, which the compiler turns into vector code:
// a large FAT32 volume holds millions of them, counted at every mount.
quint64 CountZeroValues(const uchar* p, quint64 count, int width)
{
    // A block's count fits 32 bits, which keeps the vector lanes narrow.
    quint32 free = 0;
    if (width == 4) {
        for (quint64 i = 0; i < count; ++i) {
            quint32 value;
            std::memcpy(&value, p + 4 * i, 4);
            free += (qFromLittleEndian(value) & 0x0FFFFFFFu) == 0;
        }
    } else {
        for (quint64 i = 0; i < count; ++i) {
            quint16 value;
            std::memcpy(&value, p + 2 * i, 2);
            free += value == 0;
        }
    }
    return free;
}

} // namespace

quint64 CVolumeFAT::CountFreeClusters()
{
    quint64 free = 0;
    const auto single = [&free](quint32, quint32 value) { free += value == 0 ? 1 : 0; };
    if (m_fatBits != 32 && m_fatBits != 16) {
        VisitFatValues(single);
        return free;
    }
    const int width = m_fatBits / 8;
    VisitFatBlocks(
        [&](quint64 first, quint64 begin, quint64 end, const uchar* bytes) {
            free += CountZeroValues(bytes + (begin - first) * width, end - begin, width);
        },
        single);
    return free;
}

bool CVolumeFAT::ReadFreeMap(QByteArray* map, quint64* freeCount)
{
    map->clear();
    *freeCount = 0;
    if (m_fatBits == 0 || m_activeFatCopy >= m_fatCopies.size() || m_lastCluster < m_firstCluster
        || m_lastCluster > 0x0FFFFFFF)
        return false;
    map->fill('\0', int(m_lastCluster / 8 + 1));
    uchar* bits = reinterpret_cast<uchar*>(map->data());
    quint64 free = 0;
    VisitFatValues([&](quint32 cluster, quint32 value) {
        if (value == 0) {
            bits[cluster / 8] |= uchar(1u << (cluster % 8));
            ++free;
        }
    });
    *freeCount = free;
    m_freeClusters = free;
    m_freeCounted = true;
    return true;
}

quint64 CVolumeFAT::GetFreeSpace()
{
    CountFreeClustersOnce();
    return CVolume::GetFreeSpace();
}

void CVolumeFAT::CountFreeClustersOnce()
{
    if (m_freeCounted)
        return;
    m_freeClusters = CountFreeClusters();
    m_freeCounted = true;
}

bool CVolumeFAT::IsClusterFree(quint64 cluster)
{
    if (cluster < m_firstCluster || cluster > m_lastCluster)
        return false;
    return GetFatEntry(quint32(cluster)) == 0;
}

quint64 CVolumeFAT::SectorToCluster(quint64 sector)
{
    const quint64 dataStart = m_clusterAreaStart + (quint64(2) << m_clusterShift);
    if (sector < dataStart)
        return None;
    const quint64 cluster = ((sector - dataStart) >> m_clusterShift) + 2;
    return (cluster >= m_firstCluster && cluster <= m_lastCluster) ? cluster : None;
}

// ---- Small answers ----

QByteArray CVolumeFAT::QueryLayout(const QByteArray&)
{
    const FatBootSector boot = FAT_DecodeBootSector(m_bootSector.constData(), kFatBootSectorSize);
    QByteArray reply(11, '\0');
    ByteWriter w(&reply);
    w.PutLE32(0, 0);
    w.PutU8(4, boot.fatCount);
    w.PutLE32(5, m_fileSystem == FsFat ? boot.fatSize16 : boot.fatSize32);
    w.PutLE16(9, boot.reservedSectors);
    return reply;
}

quint64 CVolumeFAT::GetMaxFileSize() { return 0xFFFFFFFF; }

bool CVolumeFAT::IsSameVolume(CVolume* other)
{
    auto* fat = dynamic_cast<CVolumeFAT*>(other);
    if (!fat || fat->m_fileSystem != m_fileSystem || fat->GetFirstSector() != GetFirstSector())
        return false;
    if (!SameBootFields(fat, {{11, 2}, {13, 1}, {14, 2}, {16, 1}, {17, 2}, {19, 2}, {22, 2}, {32, 4}}))
        return false;
    return !IsFat32() || SameBootFields(fat, {{36, 4}, {44, 4}, {48, 2}, {50, 2}});
}

CEntry* CVolumeFAT::CreateEntry(CEntry* parent)
{
    return new CEntryFAT(None, this, parent, nullptr, 0, 0, 0, 0, false);
}

// ---- Boot records ----

CEntryFatFamily* CVolumeFAT::BootCopy(unsigned copy) const
{
    return copy == 0 ? m_bootEntry : m_bootMirrorEntry;
}

int CVolumeFAT::BootSectorSize() const { return kFatBootSectorSize; }

namespace {

// Trims the total so that the data area holds whole clusters; stops without a
// change where a subtraction would not leave a positive remainder.
void TrimTotals(QByteArray* record, bool fat32)
{
    ByteReader r(*record);
    ByteWriter w(record);
    const quint64 total32 = r.LE32(32);
    const quint64 total16 = r.LE16(19);
    const quint64 reserved = r.LE16(14);
    const quint64 fats = r.U8(16);
    const quint64 sectorsPerCluster = r.U8(13);
    const quint64 bytesPerSector = r.LE16(11) ? r.LE16(11) : 512;
    if (sectorsPerCluster == 0)
        return;
    const quint64 total = fat32 ? total32 : (total32 ? total32 : total16);
    if (total <= reserved)
        return;
    quint64 area = total - reserved;
    const quint64 fatSectors = (fat32 ? r.LE32(36) : r.LE16(22)) * fats;
    if (area <= fatSectors)
        return;
    area -= fatSectors;
    if (!fat32) {
        const quint64 rootSectors = quint64(r.LE16(17)) * 32 / bytesPerSector;
        if (area <= rootSectors)
            return;
        area -= rootSectors;
    }
    const quint64 rest = area % sectorsPerCluster;
    if (fat32 || total32)
        w.PutLE32(32, quint32(total32 - rest));
    else
        w.PutLE16(19, quint16(total16 - rest));
}

} // namespace

bool CVolumeFAT::GetBootRecordInfo(QByteArray* layout, int* recordSize, quint64* primaryOffset,
                                   quint64* backupOffset)
{
    TellBootRecordPlaces(recordSize, primaryOffset, backupOffset);
    if (!layout)
        return true;
    *layout = FAT_BootSectorTemplate();
    const int last = m_fatBits == 32 ? 89 : ((m_fatBits == 12 || m_fatBits == 16) ? 61 : 0);
    if (last) {
        memcpy(layout->data() + 3, m_bootSector.constData() + 3, size_t(last - 3 + 1));
        TrimTotals(layout, m_fatBits == 32);
    }
    return true;
}

bool CVolumeFAT::WriteBootRecord(const char* record, unsigned length)
{
    SetBootRecordImage(record, length, EntrySector(m_bootEntry), EntrySector(m_bootMirrorEntry));
    const unsigned used = qMin<unsigned>(length, kFatBootSectorSize);
    if (record && used)
        memcpy(m_bootSector.data(), record, used);
    m_activeFatCopy = 255;
    Remount();
    return record && DetectFileSystem(record, used) == m_fileSystem;
}

// ---- State stream ----

bool CVolumeFAT::SaveToStream(CStateStream* stream)
{
    char head[kFatBootSectorSize + 2];
    memcpy(head, m_bootSector.constData(), kFatBootSectorSize);
    head[512] = char(m_fatBits);
    head[513] = char(m_activeFatCopy);
    const QVector<CEntry*> copies(m_fatCopies.begin(), m_fatCopies.end());
    if (!stream->Write(sizeof(head), head) || !SaveEntryIndexes(stream, m_bootEntry, m_bootMirrorEntry, copies))
        return false;
    CountFreeClustersOnce();
    return CVolume::SaveToStream(stream);
}

bool CVolumeFAT::LoadFromStream(CStateStream* stream, int version)
{
    QByteArray boot(kBootBufferSize, '\0');
    quint8 fatBits = 0;
    quint8 activeCopy = 0;
    if (!stream->Read(kFatBootSectorSize, boot.data()) || !stream->Read(1, &fatBits))
        return FailLoad(QStringLiteral("FAT volume state is truncated"));
    if (version >= kStreamVersionWithActiveCopy && !stream->Read(1, &activeCopy))
        return FailLoad(QStringLiteral("FAT volume state is truncated"));
    qint32 bootIndex = -1, mirrorIndex = -1;
    QVector<qint32> copyIndexes;
    if (!LoadEntryIndexes(stream, &bootIndex, &mirrorIndex, &copyIndexes))
        return FailLoad(QStringLiteral("FAT volume state is truncated"));
    if (fatBits != 0 && fatBits != 12 && fatBits != 16 && fatBits != 32)
        return FailLoad(QStringLiteral("FAT volume state is damaged"));
    if (!CVolume::LoadFromStream(stream, version))
        return false;

    m_bootSector = boot;
    m_fatBits = fatBits;
    m_activeFatCopy = activeCopy;
    m_bootEntry = m_bootMirrorEntry = nullptr;
    m_fatCopies.clear();
    auto entryAt = [this](qint32 index, bool* ok) { return dynamic_cast<CEntryFAT*>(MetadataAt(index, ok)); };
    bool ok = true;
    m_bootEntry = entryAt(bootIndex, &ok);
    m_bootMirrorEntry = entryAt(mirrorIndex, &ok);
    for (qint32 index : copyIndexes) {
        CEntryFAT* copy = entryAt(index, &ok);
        if (copy)
            m_fatCopies.append(copy);
    }
    if (!ok)
        return FailLoad(QStringLiteral("FAT volume state names a metadata entry it does not hold"));
    m_listingWalk = kListingWalkPerCluster * (m_lastCluster > 0 ? m_lastCluster - 1 : 0);
    // The saved count stands.
    m_freeCounted = true;
    return true;
}
