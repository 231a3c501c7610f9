/*
 * Traces block devices down to the disks or files that hold their bytes, so that storage being
 * read can be compared with storage about to be written. LinuxBlockDevices supplies the raw facts
 * from sysfs, stat and the mount table. Walk descends from a device through mapped and loop
 * devices to StorageStretch values, and Written repeats that for each file system that holds a
 * backing file. The free functions work on the IBlockDevices passed to them, so they run on a
 * substitute as well as on the system's own.
 */
#include "BlockDevices.h"

#include "MountTable.h"
#include "PlatformBackend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace Platform {

namespace {

// Stacks deeper than this (loop in loop in mapper ...) are not followed further.
const int kMaxDepth = 8;

IBlockDevices* g_devices = nullptr;

// An unreadable attribute comes back empty, which the callers' number parsing turns into 0 or a
// refusal. Trimming drops the newline that sysfs puts after a value.
QByteArray ReadSysfs(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// Reads the "major:minor" form, such as "8:1", and writes device only when both halves are
// numbers.
bool ParseDeviceNumber(const QByteArray& text, quint64* device)
{
    const QList<QByteArray> parts = text.split(':');
    bool ok1 = false, ok2 = false;
    if (parts.size() != 2)
        return false;
    const uint major = parts[0].toUInt(&ok1), minor = parts[1].toUInt(&ok2);
    if (!ok1 || !ok2)
        return false;
    *device = quint64(makedev(major, minor));
    return true;
}

// The link is resolved because Place finds a partition's disk as the parent of its real folder.
// Empty when sysfs lists no such device.
QString SysfsFolder(const QString& sys, quint64 device)
{
    const QString link = QStringLiteral("%1/dev/block/%2:%3").arg(sys).arg(major(dev_t(device))).arg(minor(dev_t(device)));
    return QFileInfo(link).canonicalFilePath();
}

bool BlockNode(const QString& path, quint64* device)
{
    struct stat st;
    if (path.isEmpty() || stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISBLK(st.st_mode))
        return false;
    *device = quint64(st.st_rdev);
    return true;
}

// A path that cannot be resolved, such as one of a missing file, is only tidied, so two spellings
// of it may then compare as different.
QString CanonicalFile(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// Follows one device down and appends the stretches at its bottom. start and size are relative to
// that device; size 0 means up to its end.
void Walk(IBlockDevices* devices, quint64 device, quint64 start, quint64 size, int depth,
          QVector<StorageStretch>* out)
{
    StoragePlace place;
    if (depth > kMaxDepth || !devices->Place(device, &place))
        return;
    const QVector<quint64> members = devices->Members(device);
    // start and size are dropped on purpose: how the mapping spreads its bytes is unknown, so each
    // member counts as a whole.
    if (!members.isEmpty()) {
        for (quint64 member : members)
            Walk(devices, member, 0, 0, depth + 1, out);
        return;
    }
    if (place.size && start >= place.size)
        return;
    StorageStretch stretch;
    stretch.start = place.start + start;
    // With no size asked for, the rest of the device is taken: start 4096 in a device of 1048576
    // bytes leaves 1044480. It stays 0, open-ended, when the device's size is unknown.
    stretch.size = size ? size : place.size ? place.size - start : 0;
    // A loop device over another device's node lies on that device, not in a file.
    quint64 under = 0;
    // The comparison with device keeps a loop device from being followed into itself. The
    // stretch's start goes along as an offset: 4096 into a partition that begins at 1048576 ends
    // up at 1052672 on the disk.
    if (!place.backingFile.isEmpty() && devices->DeviceOfName(place.backingFile, &under) && under != device) {
        Walk(devices, under, stretch.start, stretch.size, depth + 1, out);
        return;
    }
    if (place.backingFile.isEmpty())
        stretch.disk = place.disk;
    else
        stretch.file = CanonicalFile(place.backingFile);
    out->append(stretch);
}

// Collects the storage below one file system, then climbs to the file systems that hold any
// backing files found. For an image mounted by loop, the result has the image file and the disk
// stretch under the image's own folder. The depth limit also ends a chain that leads back to
// itself.
void Written(IBlockDevices* devices, const QString& path, quint64 fileSystem, int depth,
             QVector<StorageStretch>* out)
{
    if (depth > kMaxDepth)
        return;
    QVector<StorageStretch> own;
    if (!path.isEmpty()) {
        const QVector<MountEntry> mounts = devices->Mounts();
        const int at = MountHolding(mounts, path);
        if (at >= 0)
            own += MountStretches(devices, mounts[at]);
    }
    // The mount's source and the device number can lead to different storage, so both count; the
    // same stretch may then appear twice.
    if (fileSystem)
        Walk(devices, fileSystem, 0, 0, 0, &own);
    *out += own;
    for (const StorageStretch& stretch : own) {
        if (stretch.file.isEmpty())
            continue;
        quint64 holder = 0;
        // An unknown holder becomes 0, and the next round goes by the file's path alone.
        if (!devices->FileSystemOf(stretch.file, &holder))
            holder = 0;
        Written(devices, stretch.file, holder, depth + 1, out);
    }
}

} // namespace

LinuxBlockDevices::LinuxBlockDevices(const QString& sysRoot, const QString& mountInfoPath)
    : m_sys(sysRoot), m_mountInfo(mountInfoPath)
{
}

bool LinuxBlockDevices::DeviceOfName(const QString& name, quint64* device)
{
    return BlockNode(GetFileBackend()->SystemName(name), device);
}

bool LinuxBlockDevices::Place(quint64 device, StoragePlace* place)
{
    const QString dir = SysfsFolder(m_sys, device);
    if (dir.isEmpty())
        return false;
    *place = StoragePlace();
    QString diskDir = dir;
    // sysfs counts size and start in units of 512 bytes whatever the disk's sector size: a start
    // of 2048 is byte 1048576.
    place->size = ReadSysfs(dir + QStringLiteral("/size")).toULongLong() * 512;
    if (QFileInfo::exists(dir + QStringLiteral("/partition"))) {
        // A partition's folder lies inside its disk's folder, and the disk's number and loop
        // details are read from there.
        diskDir = QFileInfo(dir).path();
        place->start = ReadSysfs(dir + QStringLiteral("/start")).toULongLong() * 512;
    }
    if (!ParseDeviceNumber(ReadSysfs(diskDir + QStringLiteral("/dev")), &place->disk))
        return false;
    const QByteArray backing = ReadSysfs(diskDir + QStringLiteral("/loop/backing_file"));
    if (!backing.isEmpty()) {
        place->backingFile = QFile::decodeName(backing);
        // Added, not assigned: a partition inside a loop device lies at its own start plus the
        // loop's offset in the file.
        place->start += ReadSysfs(diskDir + QStringLiteral("/loop/offset")).toULongLong();
    }
    return true;
}

QVector<quint64> LinuxBlockDevices::Members(quint64 device)
{
    QVector<quint64> members;
    const QString dir = SysfsFolder(m_sys, device);
    if (dir.isEmpty())
        return members;
    const QString slaves = dir + QStringLiteral("/slaves");
    // Each entry under slaves leads to a member's folder; one whose number cannot be read is left
    // out.
    for (const QString& name : QDir(slaves).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        quint64 member = 0;
        if (ParseDeviceNumber(ReadSysfs(slaves + QLatin1Char('/') + name + QStringLiteral("/dev")), &member))
            members.append(member);
    }
    return members;
}

QVector<MountEntry> LinuxBlockDevices::Mounts()
{
    return ReadMountInfo(m_mountInfo);
}

// Takes st_dev, the number of the file system holding the path, where BlockNode takes st_rdev, the
// number of the device that a node stands for.
bool LinuxBlockDevices::FileSystemOf(const QString& path, quint64* fileSystem)
{
    struct stat st;
    if (path.isEmpty() || stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    *fileSystem = quint64(st.st_dev);
    return true;
}

IBlockDevices* GetBlockDevices()
{
    static LinuxBlockDevices system;
    return g_devices ? g_devices : &system;
}

// The object is borrowed and must outlive its use here; null brings the system's own back.
IBlockDevices* SetBlockDevices(IBlockDevices* devices)
{
    IBlockDevices* previous = g_devices;
    g_devices = devices;
    return previous;
}

// Two files are compared by path and disk is then ignored. The ranges are half-open, so [0, 512)
// and [512, 1024) do not overlap, while a size of 0 reaches to the highest offset.
bool StorageStretch::Overlaps(const StorageStretch& other) const
{
    if (file != other.file || (file.isEmpty() && disk != other.disk))
        return false;
    const quint64 end = size ? start + size : ~quint64(0);
    const quint64 otherEnd = other.size ? other.start + other.size : ~quint64(0);
    return start < otherEnd && other.start < end;
}

QVector<StorageStretch> BottomStretches(IBlockDevices* devices, quint64 device, quint64 start, quint64 size)
{
    QVector<StorageStretch> out;
    Walk(devices, device, start, size, 0, &out);
    return out;
}

QVector<StorageStretch> WrittenStretches(IBlockDevices* devices, const QString& path, quint64 fileSystem)
{
    QVector<StorageStretch> out;
    Written(devices, path, fileSystem, 0, &out);
    return out;
}

bool MountDevice(IBlockDevices* devices, const MountEntry& mount, quint64* device)
{
    // A block file system's files carry its device's number; btrfs and
    // user-space file systems carry one of their own and name the source.
    if (mount.major != 0) {
        *device = quint64(makedev(mount.major, mount.minor));
        return true;
    }
    // A source without a leading slash, such as "tmpfs", names no device node.
    return mount.source.startsWith(QLatin1Char('/')) && devices->DeviceOfName(mount.source, device);
}

QVector<StorageStretch> MountStretches(IBlockDevices* devices, const MountEntry& mount)
{
    quint64 device = 0;
    if (MountDevice(devices, mount, &device))
        return BottomStretches(devices, device);
    // Reached when no device was found: a source that is a regular file counts as a whole.
    if (mount.source.startsWith(QLatin1Char('/')) && QFileInfo(mount.source).isFile())
        return {FileStretch(mount.source)};
    return {};
}

bool AnyOverlap(const QVector<StorageStretch>& a, const QVector<StorageStretch>& b)
{
    for (const StorageStretch& x : a)
        for (const StorageStretch& y : b)
            if (x.Overlaps(y))
                return true;
    return false;
}

// Resolves the mounts anew on each call, so the answer follows the mount table of that moment.
// Mounts that resolve to no storage never match.
QVector<MountEntry> MountsOver(IBlockDevices* devices, const QVector<StorageStretch>& stretches)
{
    QVector<MountEntry> over;
    for (const MountEntry& entry : devices->Mounts())
        if (AnyOverlap(MountStretches(devices, entry), stretches))
            over.append(entry);
    return over;
}

QStringList MountPointsOver(IBlockDevices* devices, const QVector<StorageStretch>& stretches)
{
    QStringList points;
    for (const MountEntry& entry : MountsOver(devices, stretches))
        if (!points.contains(entry.mountPoint))
            points.append(entry.mountPoint);
    return points;
}

// size stays 0, so the stretch covers the file to its end even if it grows later.
StorageStretch FileStretch(const QString& path)
{
    StorageStretch stretch;
    stretch.file = CanonicalFile(path);
    return stretch;
}

} // namespace Platform
