#pragma once

// The machine's disks and volumes as the operating system lists them. The
// kernel's enumeration (CRoot::EnumerateDevices and friends) builds its device
// and volume records from these. SysfsStorageEnumerator reads sysfs, procfs and
// /dev under root folders it is given; FakeStorageEnumerator hands out records
// that a test wrote.

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QVector>

namespace Platform {

// One floppy drive, disk or optical drive.
struct DiskRecord {
    QString name;                 // kernel name, "sda"
    QString node;                 // device node, "/dev/sda"
    QString logicalName;          // "\\.\PhysicalDrive0", "\\.\CDRom0", "\\.\A:"
    int deviceClass = 1;          // PlatformDeviceClass: 0 floppy, 1 disk, 2 optical
    quint16 number = 0;
    bool removable = false;
    int rotational = -1;          // 1 yes, 0 no, -1 unknown
    quint32 logicalBlockSize = 512;
    quint32 physicalBlockSize = 0; // 0 unknown
    quint32 alignmentOffset = 0;
    quint64 sizeBytes = 0;        // 0: no media
    bool readOnly = false;        // the system refuses writes to it
    QString vendor;
    QString model;                // a loop device's: the file behind it
    QString revision;
    QByteArray serial;
};

// One piece of a volume on a disk.
struct VolumeExtentRecord {
    QString disk;                 // kernel name of the disk
    quint64 start = 0;            // bytes
    quint64 length = 0;           // bytes
};

// One volume: a partition, a whole disk used as one volume, or a mounted
// device of its own (device mapper, md, loop).
struct VolumeRecord {
    QString name;                 // kernel name, "sda1"
    QString node;                 // device node
    QString mountPoint;           // empty when not mounted
    QString fsType;               // mount table's type; empty when not mounted
    QString label;
    quint32 serialNumber = 0;
    bool ready = true;
    quint64 sizeBytes = 0;
    quint32 sectorSize = 512;
    QString hostDisk;             // the listed disk it lies on; empty for a device of its own
    QVector<VolumeExtentRecord> extents;
};

class IStorageEnumerator {
public:
    virtual ~IStorageEnumerator() = default;
    // Floppies, disks and optical drives in a stable order: by class, then number.
    // A loop device with a file behind it (an attached image) is a disk.
    virtual QVector<DiskRecord> ListDisks() = 0;
    // Volumes of the listed disks first (disk order, then partition order), then
    // mounted devices of their own.
    virtual QVector<VolumeRecord> ListVolumes() = 0;
};

// The enumerator the kernel uses: sysfs under "/" unless a test installed another.
IStorageEnumerator* GetStorageEnumerator();
// Installs an enumerator (null: back to the system's) and returns the previous one.
IStorageEnumerator* SetStorageEnumerator(IStorageEnumerator* enumerator);

class SysfsStorageEnumerator : public IStorageEnumerator {
public:
    SysfsStorageEnumerator(const QString& sysRoot = QStringLiteral("/sys"),
                           const QString& procRoot = QStringLiteral("/proc"),
                           const QString& devRoot = QStringLiteral("/dev"));
    QVector<DiskRecord> ListDisks() override;
    QVector<VolumeRecord> ListVolumes() override;

private:
    struct Mount {
        QString mountPoint;
        QString fsType;
    };
    // Disk numbers stay with their disks while they are present; a new disk gets
    // the smallest free number.
    void NumberDisks(QVector<DiskRecord>* disks);

    QMutex m_numbersMutex;
    QHash<QString, quint16> m_numbers;
    QString m_sys;
    QString m_proc;
    QString m_dev;
};

class FakeStorageEnumerator : public IStorageEnumerator {
public:
    QVector<DiskRecord> disks;
    QVector<VolumeRecord> volumes;
    QVector<DiskRecord> ListDisks() override { return disks; }
    QVector<VolumeRecord> ListVolumes() override { return volumes; }
};

// Natural order of kernel names: "sdb" before "sdaa", "nvme0n2" before "nvme0n10".
bool KernelNameLess(const QString& a, const QString& b);

} // namespace Platform
