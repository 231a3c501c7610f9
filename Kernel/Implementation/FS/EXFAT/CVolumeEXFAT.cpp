/*
 * Mounts an exFAT volume from its boot sector and answers questions about its FAT, clusters and
 * boot record. The boot sector comes from the disk (main region first, then backup), from a scan
 * candidate, from an edited boot record or from a saved state. Mount decodes it, sets the cluster
 * geometry, and then builds the metadata entries in a fixed order: boot regions, FAT copies, root
 * folder. Reading the root needs the FAT, and counting free clusters needs the bitmap found
 * through the root. The check bits gathered on the way tell how much of the volume was found
 * intact.
 */
#include "CVolumeEXFAT.h"

#include "CEntryEXFAT.h"
#include "Core/CStateStream.h"
#include "Core/cKernelRoot.h"
#include "FileSystemRecognition.h"
#include "KernelEnums.h"
#include "KernelEvents.h"
#include "Structures/ByteReader.h"
#include "Structures/ExfatBootSector.h"
#include "Structures/ExfatDirectory.h"
#include "Volumes/CEntryHandle.h"

#include <cstring>

namespace {

constexpr int kBootBufferSize = 2048;
// Entries with these attributes are addressed by sector, as the boot regions and FATs lie outside
// the cluster heap.
constexpr quint32 kMetadataAttributes = AttrNotClustered | AttrNotPublic;
// FAT entries 0 and 1 read as one little-endian number: 0xFFFFFFF8 in the low half, 0xFFFFFFFF in
// the high half.
constexpr quint64 kHealthyFatHead = 0xFFFFFFFFFFFFFFF8ull;
// A root folder of more records than this is not plausible; the check reads no more.
constexpr quint64 kMaxRootRecords = 1u << 16;
// Bitmap bytes read at once while free clusters are counted.
constexpr quint32 kBitmapBlock = 1u << 16;

int PopCount(quint8 byte)
{
    // Each round clears the lowest set bit, so 0xB0 goes to 0xA0, 0x80 and 0 and counts 3.
    int n = 0;
    for (; byte; byte &= quint8(byte - 1))
        ++n;
    return n;
}

} // namespace

CVolumeEXFAT::CVolumeEXFAT(CPartition* partition, const PlatformVolumeInfo& info)
    : CVolumeFatFamily(partition, info)
{
    // Must be set before the boot sector is chosen, because Mount gives up on a volume that is not
    // marked as exFAT.
    m_fileSystem = FsExFat;
    ChooseBootSector();
}

CVolumeEXFAT::CVolumeEXFAT(CDevice* device, quint64 firstSector, quint64 sectorCount, const QString& label,
                           quint64 checksPassed, quint64 checksDone, const QByteArray& bootSector)
    : CVolumeFatFamily(device, firstSector, sectorCount, FsExFat, label, ByteReader(bootSector).LE32(100),
                       ByteReader(bootSector).U8(108), checksPassed, checksDone)
{
    // Copies no more than one boot sector, and less when fewer bytes were given. Mount decodes
    // m_bootSector, so the copy has to come first.
    memcpy(m_bootSector.data(), bootSector.constData(), size_t(qMin(bootSector.size(), kExfatBootSectorSize)));
    Mount();
}

CVolumeEXFAT::~CVolumeEXFAT() = default;

// ---- Boot sector choice and mount ----

void CVolumeEXFAT::ChooseBootSector()
{
    // The backup is read only when the main boot sector cannot be read or is not recognised. Its
    // place depends on the sector size known so far: with 512-byte sectors it is looked for at
    // byte 6144.
    const quint64 positions[] = {0, kExfatBackupBootSector};
    for (quint64 sector : positions) {
        int error = 0;
        m_bootSector.fill('\0');
        if (!Cache()->Read(sector << m_sectorShift, kExfatBootSectorSize, m_bootSector.data(), &error))
            continue;
        if (DetectFileSystem(m_bootSector.constData(), kExfatBootSectorSize) == FsExFat) {
            Mount();
            return;
        }
        Report(QStringLiteral("%1: Invalid boot sector %2").arg(GetDisplayName()).arg(sector));
    }
    m_fileSystem = FsUnknown;
}

bool CVolumeEXFAT::Mount()
{
    // Everything an earlier mount left is dropped first, so that a remount never works with old
    // entries or an old table. The check of the second FAT is not among these bits; MountFatCopies
    // adds it when the boot sector names two FATs.
    m_checksPassed = 0;
    m_checksMade = CheckPrimaryBoot | CheckBootCopy | CheckBootMatches | CheckPrimaryFat | CheckRootFolder
                   | CheckBootPartlyMatches;
    m_bootEntry = m_bootMirrorEntry = nullptr;
    m_fatCopies.clear();
    m_bitmapEntries[0] = m_bitmapEntries[1] = nullptr;
    m_upcaseEntry = nullptr;
    m_upcaseTable.clear();
    // The lost-and-found folder went with the tree it hung in.
    m_lostAndFound = nullptr;
    if (m_fileSystem != FsExFat)
        return false;
    const ExfatBootSector boot = EXFAT_DecodeBootSector(m_bootSector.constData(), kExfatBootSectorSize);
    // The partition's size in the boot sector's own sectors bounds every read.
    const quint64 partitionBytes = m_totalSectors << m_sectorShift;
    const QString fault = QString::fromLatin1(EXFAT_BootSectorFault(boot));
    if (!fault.isEmpty()) {
        Report(QStringLiteral("%1: Invalid field %2 in boot sector").arg(GetDisplayName(), fault));
        return false;
    }
    // Sector numbers mean other byte positions once the shift changes, so cached data is thrown
    // away. The partition's size in bytes was taken above, while the old shift still applied.
    if (boot.sectorShift != m_sectorShift) {
        m_sectorShift = boot.sectorShift;
        Cache()->Invalidate(0, ~quint64(0));
    }
    // The smaller of the two sizes wins. A partition of 1,000,000 sectors of 512 bytes holds
    // 125,000 sectors of 4096, so a boot sector claiming 130,000 is cut to 125,000. A partition of
    // unknown size, 0, leaves the boot sector's word as it is.
    m_totalSectors = partitionBytes ? qMin(boot.volumeLength, partitionBytes >> boot.sectorShift) : boot.volumeLength;
    if (m_serialNumber == 0)
        m_serialNumber = boot.serialNumber;
    m_clusterShift = boot.clusterShift;
    // Moved back by two clusters so that cluster n starts at this value plus n << shift. With the
    // heap at 4096 and a shift of 3 it is 4080, and cluster 2 lands on 4080 + 16 = 4096.
    m_clusterAreaStart = boot.heapOffset - (quint64(2) << boot.clusterShift);
    m_firstCluster = 2;
    // Numbering starts at 2, so 1000 clusters run from 2 to 1001.
    m_lastCluster = quint64(boot.clusterCount) + 1;

    // The order matters: the root's chain is followed through the FAT copies, and the free count
    // needs the bitmap that reading the root offers.
    MountBootEntries();
    MountFatCopies();
    MountRoot();
    m_freeClusters = CountFreeClusters();
    if (!m_upcaseEntry || m_upcaseTable.isEmpty())
        Report(QStringLiteral("%1: Not detected $Uppercase").arg(GetDisplayName()));
    return true;
}

CEntryEXFAT* CVolumeEXFAT::AddFixedEntry(const QString& name, quint64 sector, quint64 sectors, quint64 size,
                                         quint64 validLength)
{
    auto* entry = new CEntryEXFAT(None, this, nullptr, name.utf16(), quint32(sector), size, validLength, false,
                                  kMetadataAttributes, 0, false);
    // The entry's only run is given here, as there is no chain to build it from. It is in place
    // before the entry is announced, so a receiver can read the data at once.
    entry->GetHandle()->AddRun(sector, sectors);
    AddMetadataEntry(entry);
    Announce(entry);
    return entry;
}

void CVolumeEXFAT::MountBootEntries()
{
    const quint64 regionBytes = kExfatBootRegionSectors * GetSectorSize();
    m_bootEntry = AddFixedEntry(QStringLiteral("$Boot"), 0, kExfatBootRegionSectors, regionBytes, regionBytes);
    // The bytes of the main boot sector are kept for the comparison with the backup, so the main
    // region has to be checked first.
    const QByteArray primary = CheckPrimaryBootSector(m_bootEntry, FsExFat);
    m_bootMirrorEntry = AddFixedEntry(QStringLiteral("$BootMirr"), kExfatBackupBootSector, kExfatBootRegionSectors,
                                      regionBytes, regionBytes);
    CheckBackupBootSector(m_bootMirrorEntry, primary, FsExFat, &EXFAT_BootFieldsMatch);
}

void CVolumeEXFAT::MountFatCopies()
{
    const ExfatBootSector boot = EXFAT_DecodeBootSector(m_bootSector.constData(), kExfatBootSectorSize);
    // A copy number below the FAT count is a choice already made and survives a remount. Any other
    // value, such as the 255 that WriteBootRecord sets, lets bit 0 of the volume flags choose, and
    // that bit counts only when there are two FATs. The bitmap follows the FAT chosen.
    if (m_activeFatCopy < boot.fatCount) {
        m_activeBitmap = m_activeFatCopy;
    } else {
        const bool second = (boot.volumeFlags & 1) && boot.fatCount == 2;
        m_activeFatCopy = second ? 1 : 0;
        m_activeBitmap = m_activeFatCopy;
    }
    if (boot.fatCount == 2)
        m_checksMade |= CheckFatCopy;
    for (int i = 0; i < boot.fatCount; ++i) {
        const quint64 first = boot.fatOffset + quint64(i) * boot.fatLength;
        // The valid length covers four bytes for each cluster plus the two reserved entries: 1000
        // clusters give 4008 bytes. What remains of the FAT's sectors lies past the valid data.
        CEntryEXFAT* copy =
            AddFixedEntry(QStringLiteral("$FAT%1").arg(i + 1), first, boot.fatLength,
                          quint64(boot.fatLength) << boot.sectorShift, (quint64(boot.clusterCount) + 2) * 4);
        m_fatCopies.append(copy);
        char head[8];
        int error = 0;
        if (copy->ReadData(0, sizeof(head), head, &error) && ByteReader(head, sizeof(head)).LE64(0) == kHealthyFatHead)
            m_checksPassed |= i == 0 ? CheckPrimaryFat : CheckFatCopy;
    }
}

void CVolumeEXFAT::MountRoot()
{
    const ExfatBootSector boot = EXFAT_DecodeBootSector(m_bootSector.constData(), kExfatBootSectorSize);
    const QString name = QStringLiteral("$Root");
    auto* root = new CEntryEXFAT(None, this, nullptr, name.utf16(), boot.rootCluster, 0, 0, true,
                                 AttrNotPublic | AttrDirectory, 0, false);
    // The root's chain runs to its end mark: it must be the root before its runs are built.
    SetRootEntry(root);
    int error = 0;
    // Asks for no bytes; the call is there to have the runs built. The entry was created with size
    // 0 and gets its real size from the chain, which GetTotalSize below depends on.
    root->GetHandle()->Read(0, 0, nullptr, &error);
    root->GetChildCount();
    AddMetadataEntry(root);
    Announce(root);
    if (root->GetStateFlags() & CEntry::StateRunsInvalid)
        return;
    // A root of one 32 KiB cluster gives 1024 records of 32 bytes. The cap of 65536 keeps the
    // buffer at 2 MiB however long the chain is.
    const quint64 records = qMin<quint64>(root->GetTotalSize() / kExfatRecordSize, kMaxRootRecords);
    QByteArray bytes(int(records * kExfatRecordSize), '\0');

    if (records && root->ReadData(0, quint32(bytes.size()), bytes.data(), &error)
        && EXFAT_CheckRootDirectory(reinterpret_cast<const quint8*>(bytes.constData()), unsigned(records), &m_label))
        m_checksPassed |= CheckRootFolder;
    // The root's data was needed only for this check, so its cache is given back. There may be no
    // handle to ask.
    if (CEntryHandle* handle = root->GetCachedHandle())
        handle->DropCache();
}

void CVolumeEXFAT::OfferBitmap(CEntryEXFAT* entry, int slot)
{
    // The first bitmap offered for a slot stays. `slot` must be 0 or 1, the index into
    // m_bitmapEntries; the message counts from 1.
    if (m_bitmapEntries[slot]) {
        Report(QStringLiteral("%1: Detected duplicated $Bitmap%2").arg(GetDisplayName()).arg(slot + 1));
        return;
    }
    m_bitmapEntries[slot] = entry;
}

void CVolumeEXFAT::OfferUpcase(CEntryEXFAT* entry)
{
    if (m_upcaseEntry) {
        Report(QStringLiteral("%1: Detected more then one $Uppercase").arg(GetDisplayName()));
        return;
    }
    const quint64 size = entry->GetTotalSize();
    // A table larger than every code needs is damaged; it is not loaded.
    if (size == 0 || size > kExfatMaxUpcaseBytes)
        return;
    QByteArray bytes(int(size), '\0');
    int error = 0;
    const bool read = entry->ReadData(0, quint32(size), bytes.data(), &error);
    if (CEntryHandle* handle = entry->GetCachedHandle())
        handle->DropCache();
    if (!read)
        return;
    QVector<quint16> table(int(size / 2));
    const ByteReader r(bytes);
    for (int i = 0; i < table.size(); ++i)
        table[i] = r.LE16(size_t(i) * 2);
    // Set only after the table was read, so a table that is empty, too large or unreadable leaves
    // the place open for a later one.
    m_upcaseEntry = entry;
    m_upcaseTable = table;
}

// ---- FAT and bitmap ----

bool CVolumeEXFAT::GetFatEntry(quint32 cluster, quint32* value)
{
    if (m_activeFatCopy >= m_fatCopies.size())
        return false;
    char bytes[4];
    int error = 0;
    // The cluster is widened before it is multiplied, as 0x40000000 * 4 would be 0 in 32 bits.
    if (!m_fatCopies.at(m_activeFatCopy)->ReadData(quint64(cluster) * 4, 4, bytes, &error))
        return false;
    *value = ByteReader(bytes, sizeof(bytes)).LE32(0);
    return true;
}

CEntryEXFAT* CVolumeEXFAT::ActiveBitmap() const
{
    // Falls back to the other bitmap when the active one was not found; null means that neither
    // was.
    return m_bitmapEntries[m_activeBitmap & 1] ? m_bitmapEntries[m_activeBitmap & 1]
                                               : m_bitmapEntries[(m_activeBitmap + 1) & 1];
}

quint64 CVolumeEXFAT::LastHeldCluster() const
{
    // With the heap at 4096, a shift of 3 and 12,100 sectors, (12,100 - 4096) >> 3 = 1000 clusters
    // fit, so the last is 1001. If none fits the result is 1, below the first cluster, which
    // CountFreeClusters takes as nothing to count.
    const quint64 heapStart = m_clusterAreaStart + (m_firstCluster << m_clusterShift);
    const quint64 held = m_totalSectors > heapStart ? (m_totalSectors - heapStart) >> m_clusterShift : 0;
    return qMin(m_lastCluster, m_firstCluster + held - 1);
}

// Reads the bitmap in blocks; a block that cannot be read counts as in use.
quint64 CVolumeEXFAT::CountFreeClusters()
{
    CEntryEXFAT* bitmap = ActiveBitmap();
    if (!bitmap) {
        Report(QStringLiteral("%1: Not detected $Bitmap").arg(GetDisplayName()));
        return 0;
    }
    // A boot sector may claim more clusters than its partition holds: those
    // past the volume's end are neither free nor usable.
    const quint64 lastHeld = LastHeldCluster();
    if (lastHeld < m_firstCluster)
        return 0;
    const quint64 clusters = lastHeld - m_firstCluster + 1;
    const quint64 bytes = (clusters + 7) / 8;
    QByteArray block;
    quint64 used = 0;
    for (quint64 at = 0; at < bytes; at += kBitmapBlock) {
        const quint32 length = quint32(qMin<quint64>(kBitmapBlock, bytes - at));
        block.resize(int(length));
        int error = 0;
        // A block that reaches past the bitmap's end is treated like an unreadable one, so doubt
        // lowers the free count and never raises it.
        if (at + length > bitmap->GetTotalSize() || !bitmap->ReadData(at, length, block.data(), &error))
            block.fill(char(0xFF));
        // Bits past the last cluster do not count.
        if (at + length == bytes && clusters % 8)
            block[int(length - 1)] = char(quint8(block.at(int(length - 1))) | quint8(0xFF << (clusters % 8)));
        for (char byte : qAsConst(block))
            used += quint64(PopCount(quint8(byte)));
    }
    if (CEntryHandle* handle = bitmap->GetCachedHandle())
        handle->DropCache();
    // For 1001 clusters, 126 bytes hold 1008 bits and the 7 spare ones were set above. With 300
    // clusters in use that makes 307 set bits, and 1008 - 307 = 701 are free.
    return bytes * 8 - used;
}

bool CVolumeEXFAT::IsClusterFree(quint64 cluster)
{
    // Where the answer cannot be known (cluster out of range, no bitmap, failed read) the cluster
    // counts as in use. Cluster 12 is bit 10 of the bitmap: byte 1, mask 0x04.
    if (cluster < m_firstCluster || cluster > m_lastCluster)
        return false;
    CEntryEXFAT* bitmap = ActiveBitmap();
    if (!bitmap)
        return false;
    const quint64 bit = cluster - m_firstCluster;
    char byte = 0;
    int error = 0;
    if (!bitmap->ReadData(bit / 8, 1, &byte, &error))
        return false;
    return !(quint8(byte) & (1u << (bit % 8)));
}

// ---- Small answers ----

quint64 CVolumeEXFAT::GetMaxFileSize() { return 0x1FFFFFFE8000000ull; }

bool CVolumeEXFAT::IsSameVolume(CVolume* other)
{
    auto* exfat = dynamic_cast<CVolumeEXFAT*>(other);
    if (!exfat || exfat->m_fileSystem != FsExFat || exfat->GetFirstSector() != GetFirstSector())
        return false;
    // Pairs of offset and length in the boot sector: volume length, FAT, heap and root positions,
    // flags, and the two shifts with the FAT count. The serial number at 100 is not among them.
    return SameBootFields(exfat, {{72, 8}, {80, 4}, {84, 4}, {88, 4}, {92, 4}, {96, 4}, {106, 2}, {108, 3}});
}

CEntry* CVolumeEXFAT::CreateEntry(CEntry* parent)
{
    return new CEntryEXFAT(None, this, parent, nullptr, 0, 0, 0, false, 0, 0, false);
}

CEntryFatFamily* CVolumeEXFAT::BootCopy(unsigned copy) const
{
    // Any number but 0 means the backup. The result is null while no mount or load has set the
    // entries.
    return copy == 0 ? m_bootEntry : m_bootMirrorEntry;
}

int CVolumeEXFAT::BootSectorSize() const { return kExfatBootSectorSize; }

bool CVolumeEXFAT::GetBootRecordInfo(QByteArray* layout, int* recordSize, quint64* primaryOffset,
                                     quint64* backupOffset)
{
    TellBootRecordPlaces(recordSize, primaryOffset, backupOffset);
    if (layout)
        *layout = m_bootSector.left(kExfatBootSectorSize);
    return true;
}

// The record stands in for the volume's boot regions, each sealed again with
// the checksum of its eleven sectors as the system's checker and driver expect
// it; nothing reaches the disk from here (the boot-record editor writes these
// bytes through the disk's writer when asked). A record that would not mount
// is refused and leaves the volume as it was.
bool CVolumeEXFAT::WriteBootRecord(const char* record, unsigned length)
{
    const QString name = GetDisplayName();
    auto refuse = [this, &name](const QString& why) {
        Report(QStringLiteral("%1: The boot record is not written: %2").arg(name, why));
        return false;
    };
    if (!record || length < unsigned(kExfatBootSectorSize))
        return refuse(QStringLiteral("it is shorter than a boot sector"));
    if (DetectFileSystem(record, kExfatBootSectorSize) != FsExFat)
        return refuse(QStringLiteral("it is not an exFAT boot sector"));
    const ExfatBootSector boot = EXFAT_DecodeBootSector(record, kExfatBootSectorSize);
    const char* fault = EXFAT_BootSectorFault(boot);
    if (*fault)
        return refuse(QStringLiteral("invalid field %1").arg(QString::fromLatin1(fault)));
    // The region below is built and sealed in sectors of the present size, so the record may not
    // bring another one.
    if (boot.sectorShift != m_sectorShift)
        return refuse(QStringLiteral("it changes the sector size"));
    if (m_totalSectors < 2 * kExfatBootRegionSectors)
        return refuse(QStringLiteral("the volume is smaller than its two boot regions"));

    // The region around the record as the disk holds it, not an earlier edit.
    SetBootRecordImage(nullptr, 0, None, None);
    const quint32 sectorSize = GetSectorSize();
    QByteArray region(int(kExfatBootRegionSectors * sectorSize), '\0');
    int error = 0;
    if (!ReadSectors(0, quint32(kExfatBootRegionSectors), region.data(), &error))
        return refuse(QStringLiteral("the boot region cannot be read (error %1)").arg(error));
    // A record longer than a sector is cut. One of 512 bytes on 4096-byte sectors replaces only
    // the sector's start, and the rest stays as read from the disk.
    memcpy(region.data(), record, qMin<size_t>(length, sectorSize));
    // Taken after the record is copied in, since the sum has to cover the new bytes. It then fills
    // the whole twelfth sector, 128 times over when sectors have 512 bytes.
    const quint32 sum = EXFAT_BootRegionChecksum(region.constData(), sectorSize);
    ByteWriter seal(region.data() + 11 * sectorSize, sectorSize);
    for (quint32 at = 0; at + 4 <= sectorSize; at += 4)
        seal.PutLE32(at, sum);
    // The backup region is a copy of the main one.
    SetBootRecordImage(region.constData(), quint32(region.size()), 0, kExfatBackupBootSector);
    Cache()->Invalidate(0, ~quint64(0));
    // Mount decodes m_bootSector, so the new record has to be there before Remount. Setting the
    // FAT choice to 255 lets the flags of the new record decide again.
    memcpy(m_bootSector.data(), record, kExfatBootSectorSize);
    m_activeFatCopy = 255;
    Remount();
    return DetectFileSystem(m_bootSector.constData(), kExfatBootSectorSize) == m_fileSystem;
}

// ---- State stream ----

bool CVolumeEXFAT::SaveToStream(CStateStream* stream)
{
    // LoadFromStream reads the same order: boot sector, FAT choice, bitmap choice, table length in
    // bytes, table, entry indexes, then the base volume's state. A change here needs the same
    // change there.
    char head[kExfatBootSectorSize + 2];
    memcpy(head, m_bootSector.constData(), kExfatBootSectorSize);
    head[512] = char(m_activeFatCopy);
    head[513] = char(m_activeBitmap);
    if (!stream->Write(sizeof(head), head))
        return false;
    const quint64 upcaseBytes = quint64(m_upcaseTable.size()) * 2;
    // A volume loaded from a state file has the table without its entry: it is kept all the same.
    const quint32 n = upcaseBytes && upcaseBytes <= 0xFFFF ? quint32(upcaseBytes) : 0;
    char field[4];
    StateBytes::Put(field, n, 4);
    if (!stream->Write(4, field))
        return false;
    if (n) {
        QByteArray table(int(n), '\0');
        for (int i = 0; i < m_upcaseTable.size(); ++i)
            StateBytes::Put(table.data() + 2 * i, m_upcaseTable.at(i), 2);
        if (!stream->Write(n, table.constData()))
            return false;
    }
    const QVector<CEntry*> copies(m_fatCopies.begin(), m_fatCopies.end());
    // Entries are saved as indexes into the metadata list, because pointers mean nothing once the
    // state is loaded again.
    if (!SaveEntryIndexes(stream, m_bootEntry, m_bootMirrorEntry, copies))
        return false;
    return CVolume::SaveToStream(stream);
}

bool CVolumeEXFAT::LoadFromStream(CStateStream* stream, int version)
{
    const QString truncated = QStringLiteral("exFAT volume state is truncated");
    QByteArray boot(kBootBufferSize, '\0');
    char choice[2];
    char field[4];
    if (!stream->Read(kExfatBootSectorSize, boot.data()) || !stream->Read(2, choice) || !stream->Read(4, field))
        return FailLoad(truncated);
    const quint32 n = quint32(StateBytes::Get(field, 4));
    // Checked before the table is allocated, so a damaged length cannot ask for a huge buffer.
    // SaveToStream keeps to the same limit and writes length 0 for a longer table.
    if (n > 0xFFFF)
        return FailLoad(QStringLiteral("exFAT volume state is damaged"));
    QByteArray table(int(n), '\0');
    qint32 bootIndex = -1, mirrorIndex = -1;
    QVector<qint32> copyIndexes;
    if ((n && !stream->Read(n, table.data())) || !LoadEntryIndexes(stream, &bootIndex, &mirrorIndex, &copyIndexes))
        return FailLoad(truncated);
    // Up to here only local variables were filled, so a truncated stream leaves this class's own
    // fields alone. The base state has to be loaded before the indexes can be turned into entries.
    if (!CVolume::LoadFromStream(stream, version))
        return false;

    m_bootSector = boot;
    m_activeFatCopy = quint8(choice[0]);
    m_activeBitmap = quint8(choice[1]);
    m_upcaseTable.resize(int(n / 2));
    for (int i = 0; i < m_upcaseTable.size(); ++i)
        m_upcaseTable[i] = quint16(StateBytes::Get(table.constData() + 2 * i, 2));
    // The bitmap and up-case entries are not in the stream. Until a bitmap is offered again,
    // IsClusterFree answers false for every cluster.
    m_upcaseEntry = nullptr;
    m_bitmapEntries[0] = m_bitmapEntries[1] = nullptr;
    m_bootEntry = m_bootMirrorEntry = nullptr;
    m_fatCopies.clear();
    bool ok = true;
    // `ok` gathers failures over all the lookups, so one test after the loop covers the boot
    // entries and the FAT copies alike.
    auto entryAt = [this, &ok](qint32 index) { return dynamic_cast<CEntryEXFAT*>(MetadataAt(index, &ok)); };
    m_bootEntry = entryAt(bootIndex);
    m_bootMirrorEntry = entryAt(mirrorIndex);
    for (qint32 index : copyIndexes)
        if (CEntryEXFAT* copy = entryAt(index))
            m_fatCopies.append(copy);
    if (!ok)
        return FailLoad(QStringLiteral("exFAT volume state names a metadata entry it does not hold"));
    return true;
}
