/*
 * Puts a device, partition, volume or file behind the editor's one byte-space interface. The
 * constructors choose the object the bytes come from, fill the region tree and, for volumes and
 * files, keep record or inode sizes that later queries return unchanged. A volume is read through
 * its parent partition. A file starts out on its device and can be switched to its partition or
 * its own contents, while its extents stay numbered from the start of the partition.
 */
#include "StorageKinds.h"

#include "LayoutQueries.h"

#include "Kernel/CDevice.h"
#include "Kernel/CEntry.h"
#include "Kernel/CPartition.h"
#include "Kernel/CVolume.h"

namespace HexEditor {

namespace {

constexpr quint32 kAttributeResident = 0x10000000;
constexpr quint32 kAttributeNotClustered = 0x20000000;

// Null when the volume is null or its parent is not a partition; a storage built on that result
// has no target.
CPartition* partitionOf(CVolume* volume)
{
    return volume ? dynamic_cast<CPartition*>(volume->GetParent()) : nullptr;
}

CVolume* volumeOf(CEntry* entry)
{
    return entry ? entry->GetVolume() : nullptr;
}

bool isExt(FileSystemKind kind)
{
    return kind == FsExt2 || kind == FsExt3 || kind == FsExt4;
}

FileSystemKind kindOf(CVolume* volume)
{
    return volume ? volume->GetFileSystemType() : FsUnknown;
}

}

// ---- Device ----

StorageDevice::StorageDevice(CDevice* device) : Storage(device), m_device(device)
{
    buildDeviceRegions(device, regionTree());
}

// ---- Partition ----

StoragePartition::StoragePartition(CPartition* partition) : Storage(partition), m_partition(partition)
{
    // The partition itself is the target, so its first sector is sector 0 of this storage and the
    // base is 0.
    buildVolumeRegions(partition, 0, regionTree());
    m_volume = partition ? partition->GetVolume(0) : nullptr;
}

FileSystemKind StoragePartition::fileSystemType()
{
    return m_partition ? m_partition->GetType() : FsUnknown;
}

// Asks the volume, not the partition's own type as fileSystemType() does, because the MFT queries
// below run on that volume.
bool StoragePartition::hasNtfsVolume()
{
    return kindOf(m_volume) == FsNtfs;
}

quint64 StoragePartition::mftRecordCount()
{
    return hasNtfsVolume() ? volumeMftRecordCount(m_volume) : 0;
}

quint64 StoragePartition::mftRecordOffset(quint64 record)
{
    return hasNtfsVolume() ? volumeMftRecordOffset(m_volume, record) : 0;
}

// ---- Volume ----

StorageVolume::StorageVolume(CVolume* volume)
    : Storage(partitionOf(volume)), m_volume(volume), m_partition(partitionOf(volume))
{
    buildVolumeRegions(m_partition, 0, regionTree());
    if (!m_partition)
        return;
    // The storage's target is the partition, so sector 0 read below is the volume's boot sector.
    const FileSystemKind kind = m_partition->GetType();
    if (kind == FsNtfs) {
        const quint32 bytesPerSector = sectorSize();
        // Reading without load leaves the cache empty and reports no failure. An unreadable sector
        // contributes no bytes, so the size comparison below keeps a missing boot sector from
        // being parsed.
        const QByteArray boot = read(DiskArea(0, bytesPerSector), false);
        if (bytesPerSector != 0 && quint32(boot.size()) == bytesPerSector)
            m_mftRecordSize = ntfsRecordSizeFromBootSector(boot, clusterSize());
    } else if (isExt(kind)) {
        m_inodeSize = extInodeSize(m_volume);
    }
}

bool StorageVolume::isHfsPlus() { return kindOf(m_volume) == FsHfsPlus; }

StorageLevel StorageVolume::storageKind() { return m_volume ? m_volume->GetKind() : Storage::storageKind(); }

QString StorageVolume::displayName() { return m_volume ? m_volume->GetDisplayName() : Storage::displayName(); }

FileSystemKind StorageVolume::fileSystemType() { return kindOf(m_volume); }

quint32 StorageVolume::clusterSize() { return m_volume ? m_volume->GetClusterSize() : 0; }

// The size of the partition, which is the target, so that it matches the range that can be read.
quint64 StorageVolume::size() { return m_partition ? m_partition->GetTotalSize() : 0; }

quint64 StorageVolume::mftRecordCount() { return volumeMftRecordCount(m_volume); }

quint64 StorageVolume::mftRecordOffset(quint64 record) { return volumeMftRecordOffset(m_volume, record); }

quint32 StorageVolume::mftRecordSize() { return m_mftRecordSize; }

quint32 StorageVolume::catalogNodeCount() { return volumeCatalogNodeCount(m_volume); }

quint64 StorageVolume::catalogNodeOffset(quint32 node) { return volumeCatalogNodeOffset(m_volume, node); }

quint32 StorageVolume::inodeSize() { return m_inodeSize; }

quint32 StorageVolume::catalogNodeSize() { return hfsCatalogNodeSize(m_volume); }

qint32 StorageVolume::catalogIndexKeyLength() { return hfsCatalogIndexKeyLength(m_volume); }

// ---- File ----

StorageFile::StorageFile(CEntry* entry)
    : Storage(entry ? entry->GetDevice() : nullptr), m_entry(entry), m_volume(volumeOf(entry)),
      m_partition(partitionOf(volumeOf(entry)))
{
    m_device = entry ? dynamic_cast<CDevice*>(entry->GetDevice()) : nullptr;
    if (m_partition)
        m_partitionFirstSector = m_partition->GetFirstSector();
    collectExtents();
    if (kindOf(m_volume) == FsNtfs)
        findMftRecord();
    else if (isExt(kindOf(m_volume)))
        m_inodeSize = extInodeSize(m_volume);
    // All ones marks a start not yet found. It must survive until both searches have run, since
    // each sets the start only while it is still unset; after that, 0 stands in for a file with no
    // known position.
    if (m_fileStart == ~quint64(0))
        m_fileStart = 0;
    buildFileRegions();
}

void StorageFile::collectExtents()
{
    if (!m_entry || !m_volume || m_volume->GetSectorSize() == 0)
        return;
    // With 4096-byte clusters and 512-byte sectors this is 8, so a run of 3 clusters whose first
    // sector is 100 covers 24 sectors and is stored as 100 to 123, both ends included.
    const quint64 sectorsPerCluster = m_volume->GetClusterSize() / m_volume->GetSectorSize();
    const quint32 attributes = m_entry->GetAttributes();
    QVector<quint64> starts;
    QVector<quint64> lengths;
    if (!(attributes & kAttributeResident))
        m_entry->GetClusterRuns(&starts, &lengths);
    const FileSystemKind kind = kindOf(m_volume);
    // These runs already count sectors and must not be scaled by the cluster size. The range test
    // depends on the order of the enum values from FsHfsPlus to FsUfs.
    m_sectorRuns = (attributes & kAttributeNotClustered) || (kind >= FsHfsPlus && kind <= FsUfs);
    const int runs = qMin(starts.size(), lengths.size());
    for (int i = 0; i < runs; ++i) {
        if (starts[i] == ~quint64(0) || lengths[i] == 0)
            continue;
        const quint64 first = m_sectorRuns ? starts[i] : m_volume->ClusterToSector(starts[i]);
        const quint64 sectors = m_sectorRuns ? lengths[i] : lengths[i] * sectorsPerCluster;
        // A run outside the volume's clusters, or one that wraps, marks nothing.
        if (first == ~quint64(0) || sectors == 0 || sectors - 1 > ~quint64(0) - first)
            continue;
        m_extents.insert(first, first + sectors - 1);
        // The first usable run fixes the file's start, as a byte offset from the start of the
        // partition.
        if (m_fileStart == ~quint64(0))
            m_fileStart = first * m_entry->GetSectorSize();
    }
}

// Adds the file's own MFT record to its extents. Running after collectExtents() lets cluster data
// keep priority as the file's start; a resident file, which has no runs, starts at its record
// instead.
void StorageFile::findMftRecord()
{
    quint64 offset = 0;
    quint32 recordKind = 0;
    const quint32 bytesPerSector = sectorSize();
    if (bytesPerSector == 0 || !Layout::entryRecord(m_entry, &offset, &recordKind) || offset == ~quint64(0))
        return;
    m_mftRecordSector = qint64(offset / bytesPerSector);
    if (m_fileStart == ~quint64(0))
        m_fileStart = offset;
    m_mftRecordSize = ntfsRecordSize(m_volume);
    if (m_mftRecordSize == 0)
        return;
    // Every sector the record touches, also when a record is smaller than a sector.
    const quint64 last = (offset + m_mftRecordSize - 1) / bytesPerSector;
    // A 1024-byte record at offset 6144 with 512-byte sectors gives 12 to 13; at offset 5120 with
    // 4096-byte sectors it gives 1 to 1.
    m_extents.insert(quint64(m_mftRecordSector), last);
}

// Holds the lock throughout, so no other thread sees the new target with the old mode. The cache
// is keyed by sector number, which means another place under another target, so it is dropped
// first, together with edits not yet committed. That also clears the regions, hence the rebuild at
// the end.
void StorageFile::setViewMode(FileViewMode mode)
{
    Access access(this);
    discard();
    if (mode == FileViewDisk)
        setTarget(m_device);
    else if (mode == FileViewPartition)
        setTarget(m_partition);
    else if (mode == FileViewFile)
        setTarget(m_entry);
    m_viewMode = mode;
    buildFileRegions();
}

quint64 StorageFile::fileOffset()
{
    Access access(this);
    switch (m_viewMode) {
    case FileViewDisk:
        // With a partition at sector 2048, 512-byte sectors and a file start of 6144, this is
        // 1048576 + 6144 = 1054720.
        return m_partitionFirstSector * sectorSize() + m_fileStart;
    case FileViewPartition:
        return m_fileStart;
    default:
        return 0;
    }
}

// In the disk view the number counts from the start of the device, so the partition's first sector
// is taken off before comparing: with the partition at 2048, sector 2150 becomes 102 and lies in
// an extent 100 to 123. Sectors before the partition are rejected first, as the unsigned
// subtraction would wrap.
bool StorageFile::containsSector(quint64 sector)
{
    Access access(this);
    const quint64 shift = m_viewMode == FileViewDisk ? m_partitionFirstSector : 0;
    if (sector < shift)
        return false;
    const quint64 inVolume = sector - shift;
    for (auto it = m_extents.constBegin(); it != m_extents.constEnd(); ++it) {
        if (it.key() <= inVolume && inVolume <= it.value())
            return true;
    }
    return false;
}

bool StorageFile::isHfsPlus() { return kindOf(m_volume) == FsHfsPlus; }

StorageLevel StorageFile::storageKind() { return StorageLevelEntry; }

// Comes from the volume, not the current target, so the answer stays the same in every view mode.
FileSystemKind StorageFile::fileSystemType() { return kindOf(m_volume); }

quint32 StorageFile::clusterSize() { return m_volume ? m_volume->GetClusterSize() : 0; }

quint64 StorageFile::mftRecordCount()
{
    return kindOf(m_volume) == FsNtfs ? volumeMftRecordCount(m_volume) : 0;
}

quint64 StorageFile::mftRecordOffset(quint64 record)
{
    return kindOf(m_volume) == FsNtfs ? volumeMftRecordOffset(m_volume, record) : 0;
}

quint32 StorageFile::mftRecordSize() { return m_mftRecordSize; }

quint32 StorageFile::catalogNodeCount() { return volumeCatalogNodeCount(m_volume); }

quint64 StorageFile::catalogNodeOffset(quint32 node) { return volumeCatalogNodeOffset(m_volume, node); }

quint32 StorageFile::inodeSize() { return m_inodeSize; }

quint32 StorageFile::catalogNodeSize() { return hfsCatalogNodeSize(m_volume); }

qint32 StorageFile::catalogIndexKeyLength() { return hfsCatalogIndexKeyLength(m_volume); }

}
