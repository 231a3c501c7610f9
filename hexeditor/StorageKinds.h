#pragma once

// The four things the hex editor opens, one storage kind each. A kind chooses
// the kernel object whose byte 0 is the editor's byte 0, answers the geometry
// questions from its kernel objects and builds the Navigate tree when made.
// Kernel objects are not owned and must outlive the storage.

#include "Storage.h"

#include <QHash>

class CDevice;
class CEntry;
class CPartition;
class CVolume;

namespace HexEditor {

// Which byte space a file storage shows.
enum FileViewMode : int {
    FileViewDisk = 0,
    FileViewPartition = 1,
    FileViewFile = 2
};

// A whole device: byte 0 is the device's first byte.
class StorageDevice : public Storage {
    Q_OBJECT
public:
    explicit StorageDevice(CDevice* device);

    CDevice* device() const { return m_device; }

private:
    CDevice* m_device;
};

// A partition: byte 0 is the partition's first byte.
class StoragePartition : public Storage {
    Q_OBJECT
public:
    explicit StoragePartition(CPartition* partition);

    CPartition* partition() const { return m_partition; }
    // The volume mounted on the partition, or null.
    CVolume* volume() const { return m_volume; }

    FileSystemKind fileSystemType() override;
    quint64 mftRecordCount() override;
    quint64 mftRecordOffset(quint64 record) override;

private:
    bool hasNtfsVolume();

    CPartition* m_partition;
    CVolume* m_volume = nullptr;
};

// A mounted volume, shown over its partition (so offsets are partition offsets).
// The volume's parent must be a partition.
class StorageVolume : public Storage {
    Q_OBJECT
public:
    explicit StorageVolume(CVolume* volume);

    CVolume* volume() const { return m_volume; }
    CPartition* partition() const { return m_partition; }

    bool isHfsPlus() override;
    StorageLevel storageKind() override;
    QString displayName() override;
    FileSystemKind fileSystemType() override;
    quint32 clusterSize() override;
    quint64 size() override;
    quint64 mftRecordCount() override;
    quint64 mftRecordOffset(quint64 record) override;
    quint32 mftRecordSize() override;
    quint32 catalogNodeCount() override;
    quint64 catalogNodeOffset(quint32 node) override;
    quint32 inodeSize() override;
    quint32 catalogNodeSize() override;
    qint32 catalogIndexKeyLength() override;

private:
    CVolume* m_volume;
    CPartition* m_partition;
    quint32 m_mftRecordSize = 1024;
    quint32 m_inodeSize = 128;
};

// A file of a volume, shown in the whole disk, its partition or alone. The
// entry's volume's parent must be a partition.
class StorageFile : public Storage {
    Q_OBJECT
public:
    explicit StorageFile(CEntry* entry);

    CEntry* entry() const { return m_entry; }
    CDevice* device() const { return m_device; }
    CVolume* volume() const { return m_volume; }
    CPartition* partition() const { return m_partition; }
    FileViewMode viewMode() const { return m_viewMode; }
    quint64 partitionFirstSector() const { return m_partitionFirstSector; }
    // Volume sector of the entry's MFT record, -1 when it has none.
    qint64 mftRecordSector() const { return m_mftRecordSector; }
    // The entry's runs count sectors, not clusters.
    bool runsCountSectors() const { return m_sectorRuns; }

    // Drops every cached sector and pending edit, retargets and rebuilds the
    // Navigate tree.
    void setViewMode(FileViewMode mode);
    // Byte position of the file's first byte in the current byte space.
    quint64 fileOffset();
    // The sector (of the current byte space) holds data of the file (or, on
    // NTFS, its MFT record).
    bool containsSector(quint64 sector);

    bool isHfsPlus() override;
    StorageLevel storageKind() override;
    FileSystemKind fileSystemType() override;
    quint32 clusterSize() override;
    quint64 mftRecordCount() override;
    quint64 mftRecordOffset(quint64 record) override;
    quint32 mftRecordSize() override;
    quint32 catalogNodeCount() override;
    quint64 catalogNodeOffset(quint32 node) override;
    quint32 inodeSize() override;
    quint32 catalogNodeSize() override;
    qint32 catalogIndexKeyLength() override;

private:
    void collectExtents();
    void findMftRecord();
    void buildFileRegions();
    void addFileRecordRegion();

    CEntry* m_entry;
    CDevice* m_device = nullptr;
    CVolume* m_volume = nullptr;
    CPartition* m_partition = nullptr;
    FileViewMode m_viewMode = FileViewDisk;
    quint64 m_partitionFirstSector = 0;
    // First sector to last sector (inclusive), in volume sectors.
    QHash<quint64, quint64> m_extents;
    quint64 m_fileStart = ~quint64(0);
    bool m_sectorRuns = false;
    qint64 m_mftRecordSector = -1;
    quint32 m_mftRecordSize = 0;
    quint32 m_inodeSize = 128;
};

}
