/*
 * Builds the lists of disks and volumes from files under the sys, proc and dev roots given to the
 * constructor; no device is opened for it. ListDisks sorts block devices into floppies, disks,
 * attached images and optical drives, and NumberDisks gives the disks numbers that last from one
 * call to the next. ListVolumes starts from ListDisks, then joins partitions, unpartitioned disks
 * and stacked devices with their mounts, labels and serials. What a file does not tell becomes an
 * empty text, a fallback number or -1, not an error.
 */
#include "StorageEnumerator.h"

#include "MountTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <sys/statvfs.h>

namespace Platform {

namespace {

SysfsStorageEnumerator g_systemEnumerator;
IStorageEnumerator* g_enumerator = &g_systemEnumerator;

QByteArray ReadRaw(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(4096);
}

QString ReadText(const QString& path)
{
    return QString::fromLatin1(ReadRaw(path)).trimmed();
}

// A file that is absent, empty or not a plain number gives the fallback, so a caller cannot tell
// these from a file that holds that very value.
quint64 ReadNumber(const QString& path, quint64 fallback = 0)
{
    bool ok = false;
    const quint64 value = ReadText(path).toULongLong(&ok);
    return ok ? value : fallback;
}

bool Exists(const QString& path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

QStringList SortedEntries(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Dirs | QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    std::sort(names.begin(), names.end(), KernelNameLess);
    return names;
}

// "\x20" escapes of udev's link names.
QString UnescapeHex(const QString& name)
{
    // Works on bytes, since one character may take several escapes: "\xc3\xa9" is a single letter
    // in UTF-8. "My\x20Disk" gives "My Disk".
    QByteArray in = QFile::encodeName(name);
    QByteArray out;
    for (int i = 0; i < in.size(); ++i) {
        if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x') {
            bool ok = false;
            const int value = in.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(in[i]);
    }
    return QString::fromUtf8(out);
}

// Kernel name -> link name of the /dev/disk/by-* folder.
QHash<QString, QString> LinksByTarget(const QString& folder)
{
    QHash<QString, QString> result;
    QDir dir(folder);
    for (const QFileInfo& link : dir.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        if (!link.isSymLink())
            continue;
        // The key is the last part of the target, "sda1" for "../../sda1". When two links lead to
        // one device, the first listed is kept.
        const QString target = QFileInfo(link.symLinkTarget()).fileName();
        if (!result.contains(target))
            result.insert(target, UnescapeHex(link.fileName()));
    }
    return result;
}

// Volume serial from a file-system UUID: "ABCD-1234" (FAT, exFAT) or the low
// half of a 64-bit NTFS serial; anything else has none.
quint32 SerialFromUuid(const QString& uuid)
{
    static const QRegularExpression fat(QStringLiteral("^([0-9A-Fa-f]{4})-([0-9A-Fa-f]{4})$"));
    static const QRegularExpression ntfs(QStringLiteral("^[0-9A-Fa-f]{16}$"));
    bool ok = false;
    const QRegularExpressionMatch m = fat.match(uuid);
    if (m.hasMatch())
        return quint32((m.captured(1) + m.captured(2)).toUInt(&ok, 16));
    // The expressions have made sure of the digits, so ok needs no test. "0123456789ABCDEF" gives
    // 0x89ABCDEF, and "ABCD-1234" gives 0xABCD1234.
    if (ntfs.match(uuid).hasMatch())
        return quint32(uuid.right(8).toUInt(&ok, 16));
    return 0;
}

bool IsPhysicalName(const QString& name)
{
    // Anchored at the start only, so "dm-" covers "dm-0" and the rest. "mmcblk0boot0" and
    // "mmcblk0rpmb" are turned away, "mmcblk0" itself is not.
    static const QRegularExpression excluded(
        QStringLiteral("^(loop|ram|zram|dm-|md|nbd|fd|sr)|^mmcblk\\d+(boot|rpmb)"));
    return !excluded.match(name).hasMatch();
}

int TrailingNumber(const QString& name, const QString& prefix)
{
    if (!name.startsWith(prefix))
        return -1;
    bool ok = false;
    const int n = name.mid(prefix.size()).toInt(&ok);
    return ok && n >= 0 && n <= 0xFFFF ? n : -1;
}

// The file a loop device serves, as the system names it; empty for a loop
// device without one.
QString BackingFile(const QString& base)
{
    QByteArray path = ReadRaw(base + QStringLiteral("/loop/backing_file"));
    // Only the newline is cut; trimming would also take spaces that belong to the file's name.
    if (path.endsWith('\n'))
        path.chop(1);
    return QFile::decodeName(path);
}

} // namespace

IStorageEnumerator* GetStorageEnumerator()
{
    return g_enumerator;
}

IStorageEnumerator* SetStorageEnumerator(IStorageEnumerator* enumerator)
{
    // g_enumerator is never null, so neither is the result. The object is not owned and must live
    // as long as it is installed.
    IStorageEnumerator* previous = g_enumerator;
    g_enumerator = enumerator ? enumerator : &g_systemEnumerator;
    return previous;
}

// The name's family: the letters before its first digit, or the fixed prefix of
// names that count in letters ("sd" of "sdaa").
static QString NameFamily(const QString& name)
{
    // "sda" and "sdaa" share the family "sd", which lets their letters be compared by length.
    // "nvme0n1" has "nvme"; "sda1" does not match the pattern and has "sda".
    static const QRegularExpression lettered(QStringLiteral("^(sd|hd|vd|xvd)[a-z]+$"));
    const QRegularExpressionMatch m = lettered.match(name);
    if (m.hasMatch())
        return m.captured(1);
    int n = 0;
    while (n < name.size() && !name[n].isDigit())
        ++n;
    return name.left(n);
}

// A strict order, as std::sort needs: equal names give false both ways. "sdb" comes before "sdaa",
// and "nvme0n2" before "nvme0n10".
bool KernelNameLess(const QString& a, const QString& b)
{
    const QString fa = NameFamily(a), fb = NameFamily(b);
    if (fa != fb)
        return fa < fb;
    // The rest in runs: numbers by value, letters by length then text.
    int i = fa.size(), j = fb.size();
    while (i < a.size() && j < b.size()) {
        const bool da = a[i].isDigit(), db = b[j].isDigit();
        int ei = i, ej = j;
        while (ei < a.size() && a[ei].isDigit() == da)
            ++ei;
        while (ej < b.size() && b[ej].isDigit() == db)
            ++ej;
        const QStringRef ra = a.midRef(i, ei - i), rb = b.midRef(j, ej - j);
        if (da && db) {
            const quint64 na = ra.toULongLong(), nb = rb.toULongLong();
            if (na != nb)
                return na < nb;
        } else if (da != db) {
            return da;
        } else if (ra.size() != rb.size()) {
            return ra.size() < rb.size();
        } else if (ra != rb) {
            return ra < rb;
        }
        i = ei;
        j = ej;
    }
    // One name has run out and all before was equal: the shorter comes first, "nvme0n1" before
    // "nvme0n1p1".
    return a.size() - i < b.size() - j;
}

SysfsStorageEnumerator::SysfsStorageEnumerator(const QString& sysRoot, const QString& procRoot,
                                               const QString& devRoot)
    : m_sys(sysRoot), m_proc(procRoot), m_dev(devRoot) {}

QVector<DiskRecord> SysfsStorageEnumerator::ListDisks()
{
    QVector<DiskRecord> floppies, disks, loops, opticals;
    const QString blockDir = m_sys + QStringLiteral("/block");
    for (const QString& name : SortedEntries(blockDir)) {
        const QString base = blockDir + QLatin1Char('/') + name;
        DiskRecord disk;
        disk.name = name;
        disk.node = m_dev + QLatin1Char('/') + name;
        const int floppy = TrailingNumber(name, QStringLiteral("fd"));
        const int optical = TrailingNumber(name, QStringLiteral("sr"));
        const bool loop = TrailingNumber(name, QStringLiteral("loop")) >= 0;
        QString backingFile;
        // Floppies become drive letters, "fd1" for instance "\\.\B:", so the alphabet sets the
        // limit. A higher number falls through to IsPhysicalName, which refuses the name.
        if (floppy >= 0 && floppy < 26) {
            disk.deviceClass = 0;
            disk.number = quint16(floppy);
            disk.logicalName = QStringLiteral("\\\\.\\%1:").arg(QChar('A' + floppy));
        } else if (optical >= 0) {
            disk.deviceClass = 2;
            disk.number = quint16(optical);
        } else if (loop) {
            // An image attached as a loop device; an unused one holds nothing.
            backingFile = BackingFile(base);
            if (backingFile.isEmpty())
                continue;
            disk.deviceClass = 1;
        } else if (IsPhysicalName(name) && Exists(base + QStringLiteral("/device"))) {
            // Besides a fitting name this asks for a "device" entry, which purely virtual block
            // devices lack.
            disk.deviceClass = 1;
        } else {
            continue;
        }
        disk.readOnly = ReadNumber(base + QStringLiteral("/ro")) != 0;
        disk.removable = ReadNumber(base + QStringLiteral("/removable")) != 0;
        const QString rotational = ReadText(base + QStringLiteral("/queue/rotational"));
        disk.rotational = rotational == QLatin1String("1") ? 1 : rotational == QLatin1String("0") ? 0 : -1;
        disk.logicalBlockSize = quint32(ReadNumber(base + QStringLiteral("/queue/logical_block_size"), 512));
        disk.physicalBlockSize = quint32(ReadNumber(base + QStringLiteral("/queue/physical_block_size")));
        disk.alignmentOffset = quint32(ReadNumber(base + QStringLiteral("/alignment_offset")));
        // sysfs counts in 512-byte units whatever the disk's block size: 1048576 is 512 MiB on a
        // disk with 4096-byte blocks too.
        disk.sizeBytes = ReadNumber(base + QStringLiteral("/size")) * 512;
        disk.vendor = ReadText(base + QStringLiteral("/device/vendor"));
        disk.model = ReadText(base + QStringLiteral("/device/model"));
        disk.revision = ReadText(base + QStringLiteral("/device/rev"));
        if (disk.revision.isEmpty())
            disk.revision = ReadText(base + QStringLiteral("/device/firmware_rev"));
        disk.serial = ReadRaw(base + QStringLiteral("/device/serial")).trimmed();
        // Some drivers, virtio's among them, put the serial on the block device itself.
        if (disk.serial.isEmpty())
            disk.serial = ReadRaw(base + QStringLiteral("/serial")).trimmed();
        if (loop)
            disk.model = backingFile;
        (disk.deviceClass == 0 ? floppies : disk.deviceClass == 2 ? opticals : loop ? loops : disks).append(disk);
    }
    // Attached images are numbered after the machine's own disks.
    disks += loops;
    NumberDisks(&disks);
    for (DiskRecord& disk : opticals)
        disk.logicalName = QStringLiteral("\\\\.\\CDRom%1").arg(disk.number);
    return floppies + disks + opticals;
}

// Disks known from the last call keep their number and new ones get the lowest free one. With sda,
// sdb and sdc at 0, 1 and 2, losing sdb leaves sdc at 2, and an sdd that appears then takes 1. The
// lock spans both the reading and the replacing of m_numbers, so two calls cannot hand out numbers
// from the same old state.
void SysfsStorageEnumerator::NumberDisks(QVector<DiskRecord>* disks)
{
    QMutexLocker lock(&m_numbersMutex);
    QHash<QString, quint16> numbers;
    QSet<quint16> used;
    // Known numbers are all collected before a new one is given; otherwise a new disk early in the
    // list could take the number of a known one further on.
    for (const DiskRecord& disk : *disks) {
        const auto it = m_numbers.constFind(disk.name);
        if (it != m_numbers.constEnd()) {
            numbers.insert(disk.name, it.value());
            used.insert(it.value());
        }
    }
    quint16 next = 0;
    for (const DiskRecord& disk : *disks) {
        if (numbers.contains(disk.name))
            continue;
        while (used.contains(next))
            ++next;
        numbers.insert(disk.name, next);
        used.insert(next);
    }
    // Replacing the map instead of adding to it forgets disks that are gone and frees their
    // numbers.
    m_numbers = numbers;
    for (DiskRecord& disk : *disks) {
        disk.number = numbers.value(disk.name);
        disk.logicalName = QStringLiteral("\\\\.\\PhysicalDrive%1").arg(disk.number);
    }
    // Kept numbers need not follow the order of the names.
    std::sort(disks->begin(), disks->end(),
              [](const DiskRecord& a, const DiskRecord& b) { return a.number < b.number; });
}

QVector<VolumeRecord> SysfsStorageEnumerator::ListVolumes()
{
    // Device number "major:minor" -> its first mount; where the mount's files
    // carry a number of their own (btrfs, a file system in user space), its
    // source node -> its first mount.
    QHash<QString, Mount> mounts;
    QHash<QString, Mount> mountsBySource;
    for (const MountEntry& entry : ParseMountInfo(ReadRaw(m_proc + QStringLiteral("/self/mountinfo")))) {
        // Major 0 belongs to no block device, so such a number would match no "dev" file. Entries
        // such as proc land here too; their source is not a device node and so matches no volume.
        if (entry.major == 0) {
            if (!mountsBySource.contains(entry.source))
                mountsBySource.insert(entry.source, Mount{entry.mountPoint, entry.fsType});
            continue;
        }
        const QString dev = QStringLiteral("%1:%2").arg(entry.major).arg(entry.minor);
        if (!mounts.contains(dev))
            mounts.insert(dev, Mount{entry.mountPoint, entry.fsType});
    }
    const QHash<QString, QString> labels = LinksByTarget(m_dev + QStringLiteral("/disk/by-label"));
    const QHash<QString, QString> uuids = LinksByTarget(m_dev + QStringLiteral("/disk/by-uuid"));
    const QString blockDir = m_sys + QStringLiteral("/block");

    // diskByName points into this vector, so it must stay unchanged until the end; const sees to
    // that.
    const QVector<DiskRecord> disks = ListDisks();
    QHash<QString, const DiskRecord*> diskByName;
    for (const DiskRecord& disk : disks)
        diskByName.insert(disk.name, &disk);

    // Partition name -> where it lies.
    QHash<QString, VolumeExtentRecord> partitions;
    QVector<VolumeRecord> volumes;
    // Shared by the three kinds of volume below. name must be set before the call; sizeBytes,
    // mountPoint and ready hold their values only after it.
    const auto finish = [&](VolumeRecord* volume, const QString& base) {
        volume->node = m_dev + QLatin1Char('/') + volume->name;
        volume->sizeBytes = ReadNumber(base + QStringLiteral("/size")) * 512;
        volume->label = labels.value(volume->name);
        volume->serialNumber = SerialFromUuid(uuids.value(volume->name));
        const auto byNumber = mounts.constFind(ReadText(base + QStringLiteral("/dev")));
        const auto bySource = mountsBySource.constFind(volume->node);
        // The device number goes first; the source node serves mounts listed under major 0.
        const Mount* mount = byNumber != mounts.constEnd()         ? &byNumber.value()
                             : bySource != mountsBySource.constEnd() ? &bySource.value()
                                                                     : nullptr;
        if (mount) {
            volume->mountPoint = mount->mountPoint;
            volume->fsType = mount->fsType;
            struct statvfs st;
            // A mounted volume is ready when its file system answers; one that is not mounted,
            // when it reports a size.
            volume->ready = ::statvfs(QFile::encodeName(mount->mountPoint).constData(), &st) == 0;
        } else {
            volume->ready = volume->sizeBytes > 0;
        }
    };

    for (const DiskRecord& disk : disks) {
        const QString diskBase = blockDir + QLatin1Char('/') + disk.name;
        bool any = false;
        for (const QString& name : SortedEntries(diskBase)) {
            const QString base = diskBase + QLatin1Char('/') + name;
            // Partition folders hold a "partition" file; "queue", "holders" and the like do not
            // and are passed over.
            if (!QFileInfo::exists(base + QStringLiteral("/partition")))
                continue;
            VolumeRecord volume;
            volume.name = name;
            volume.hostDisk = disk.name;
            volume.sectorSize = disk.logicalBlockSize;
            finish(&volume, base);
            // start counts 512-byte units as well, so 2048 gives byte 1048576. finish has to run
            // first, as the extent takes its size from the volume.
            const VolumeExtentRecord extent{disk.name, ReadNumber(base + QStringLiteral("/start")) * 512,
                                            volume.sizeBytes};
            volume.extents.append(extent);
            partitions.insert(name, extent);
            volumes.append(volume);
            any = true;
        }
        if (any)
            continue;
        // A disk without partitions is one volume: always for floppies and optical
        // drives, for other disks only while something mounts it.
        VolumeRecord volume;
        volume.name = disk.name;
        volume.hostDisk = disk.name;
        volume.sectorSize = disk.logicalBlockSize;
        finish(&volume, diskBase);
        // Needs finish before it, which looks up the mount this test asks for.
        if (disk.deviceClass == 1 && volume.mountPoint.isEmpty())
            continue;
        volume.extents.append(VolumeExtentRecord{disk.name, 0, volume.sizeBytes});
        volumes.append(volume);
    }

    // Mounted devices of their own; their members ("slaves") say where they lie.
    for (const QString& name : SortedEntries(blockDir)) {
        // What remains are names ListDisks did not take, such as "dm-0" or "md0".
        if (diskByName.contains(name))
            continue;
        const QString base = blockDir + QLatin1Char('/') + name;
        VolumeRecord volume;
        volume.name = name;
        volume.sectorSize = quint32(ReadNumber(base + QStringLiteral("/queue/logical_block_size"), 512));
        finish(&volume, base);
        if (volume.mountPoint.isEmpty())
            continue;
        QStringList pending = SortedEntries(base + QStringLiteral("/slaves"));
        // Walks down the layers until it meets partitions or disks: "dm-1" on "dm-0" on "sda2"
        // ends with the extent of sda2, all of it and not just the part in use. The limit of 64
        // members ends the walk should the entries form a circle. A volume whose members lead
        // nowhere is still listed, without extents.
        for (int guard = 0; !pending.isEmpty() && guard < 64; ++guard) {
            const QString slave = pending.takeFirst();
            if (partitions.contains(slave)) {
                volume.extents.append(partitions.value(slave));
            } else if (diskByName.contains(slave)) {
                volume.extents.append(VolumeExtentRecord{slave, 0, diskByName.value(slave)->sizeBytes});
            } else {
                pending += SortedEntries(blockDir + QLatin1Char('/') + slave + QStringLiteral("/slaves"));
            }
        }
        volumes.append(volume);
    }
    return volumes;
}

} // namespace Platform
