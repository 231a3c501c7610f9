#pragma once

// The system's block devices as far as a writer must know them to keep off
// the storage it reads: which device a kernel device name stands for, where a
// device lies (a disk, a partition of one, a loop device's file) and which
// devices a mapped device (device mapper, md) is built on. The Linux one reads
// sysfs and the mount table; tests install FakeBlockDevices.

#include "MountTable.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace Platform {

// Where a block device lies: on which disk (or, for a loop device, in which
// file) and at which bytes of it.
struct StoragePlace {
    quint64 disk = 0;        // device number of the whole disk
    QString backingFile;     // a loop device's file, else empty
    quint64 start = 0;       // bytes into the disk or file
    quint64 size = 0;        // 0: unknown, up to the end
};

class IBlockDevices {
public:
    virtual ~IBlockDevices() = default;
    // The block device that a kernel device name ("\\.\PhysicalDrive0", a
    // mounted volume's folder) or a device node stands for.
    virtual bool DeviceOfName(const QString& name, quint64* device) = 0;
    // False when the number is no block device (tmpfs, network, btrfs).
    // A loop device whose file is a block device's node lies on that device.
    virtual bool Place(quint64 device, StoragePlace* place) = 0;
    // The devices a mapped device is built on; empty for any other.
    virtual QVector<quint64> Members(quint64 device) = 0;
    // The device number of the file system that holds a file.
    virtual bool FileSystemOf(const QString& path, quint64* fileSystem) = 0;
    // The mounted file systems, as the mount table lists them now.
    virtual QVector<MountEntry> Mounts() = 0;
};

// The system's own; its roots are parameters so that tests can point them at a fake tree.
class LinuxBlockDevices : public IBlockDevices {
public:
    explicit LinuxBlockDevices(const QString& sysRoot = QStringLiteral("/sys"),
                               const QString& mountInfoPath = QStringLiteral("/proc/self/mountinfo"));
    bool DeviceOfName(const QString& name, quint64* device) override;
    bool Place(quint64 device, StoragePlace* place) override;
    QVector<quint64> Members(quint64 device) override;
    bool FileSystemOf(const QString& path, quint64* fileSystem) override;
    QVector<MountEntry> Mounts() override;

private:
    QString m_sys;
    QString m_mountInfo;
};

// The one in use: the system's unless a test installed another.
IBlockDevices* GetBlockDevices();
// Installs one (null: back to the system's) and returns the previous one.
IBlockDevices* SetBlockDevices(IBlockDevices* devices);

// A stretch of a whole disk or of a loop device's file: the bottom of the
// stack of partitions, loop devices and mapped devices.
struct StorageStretch {
    quint64 disk = 0;        // with an empty file
    QString file;            // canonical path
    quint64 start = 0;
    quint64 size = 0;        // 0: up to the end
    bool Overlaps(const StorageStretch& other) const;
    bool operator==(const StorageStretch& other) const
    {
        return disk == other.disk && file == other.file && start == other.start && size == other.size;
    }
};

// Where bytes [start, start + size) of a block device lie (size 0: up to its
// end). A mapped device counts with the whole of its members, as the mapping
// itself is not known. Empty when the number is no block device.
QVector<StorageStretch> BottomStretches(IBlockDevices* devices, quint64 device, quint64 start = 0,
                                        quint64 size = 0);

// The stretches that writing into the file system holding a folder may
// change. The folder's mount is found by its canonical path in the mount
// table, so that a bind mount, a subvolume (whose files carry a device number
// of their own) and a file system in user space count with their source; the
// device number its files carry (fileSystem, 0: unknown) counts as well. For
// a file system inside a loop device's or a user-space file system's file,
// the storage of the file system that holds the file counts too, as the file
// grows into its free space.
QVector<StorageStretch> WrittenStretches(IBlockDevices* devices, const QString& path, quint64 fileSystem = 0);

// The block device a mount is served from: the one whose number its files
// carry or, where they carry a number of their own (btrfs, a file system in
// user space), the one its source names. False for a mount of no block
// device (a file, the network, memory).
bool MountDevice(IBlockDevices* devices, const MountEntry& mount, quint64* device);

// The storage a mount is served from: its block device or, for a file
// system in user space over a file, that file.
QVector<StorageStretch> MountStretches(IBlockDevices* devices, const MountEntry& mount);

bool AnyOverlap(const QVector<StorageStretch>& a, const QVector<StorageStretch>& b);

// The mount points of the mounted file systems that lie on any of the
// stretches, in mount-table order; a mount whose files carry no block
// device's number (btrfs, a user-space file system) counts by its source.
QStringList MountPointsOver(IBlockDevices* devices, const QVector<StorageStretch>& stretches);
// The same mounts themselves, every one of them (several on one folder too).
QVector<MountEntry> MountsOver(IBlockDevices* devices, const QVector<StorageStretch>& stretches);

// The stretch of a whole image file, by its canonical path.
StorageStretch FileStretch(const QString& path);

} // namespace Platform
