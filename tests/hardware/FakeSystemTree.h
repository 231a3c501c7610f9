#pragma once

// A fake system tree in a folder: the sysfs, procfs, udev and PCI-name files
// the inventory reads, laid out as the kernel lays them out (devices under
// sys/devices, links from sys/block, sys/dev/block and sys/bus/pci), so that
// lsblk --sysroot reads the same tree.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <unistd.h>

namespace HardwareTest {

class FakeSystemTree {
public:
    explicit FakeSystemTree(const QString& root) : root(root) {}

    // A file with its content and the newline sysfs ends each value with.
    void file(const QString& path, const QByteArray& content, bool newline = true) const
    {
        const QString full = root + QLatin1Char('/') + path;
        QDir().mkpath(QFileInfo(full).path());
        QFile out(full);
        if (out.open(QIODevice::WriteOnly))
            out.write(newline ? content + '\n' : content);
    }

    // A link at path to target, written relative to the link's folder and,
    // as the kernel writes them, ending in the target's name (tools take the
    // SCSI address from the link's text).
    void link(const QString& path, const QString& target) const
    {
        const QString full = root + QLatin1Char('/') + path;
        QDir().mkpath(QFileInfo(full).path());
        const QFileInfo to(root + QLatin1Char('/') + target);
        const QString relative = QDir(QFileInfo(full).path()).relativeFilePath(to.path()) + QLatin1Char('/') + to.fileName();
        QFile::remove(full);
        (void)::symlink(QFile::encodeName(relative).constData(), QFile::encodeName(full).constData());
    }

    void dir(const QString& path) const { QDir().mkpath(root + QLatin1Char('/') + path); }

    struct Disk {
        QString parent;      // the device the disk hangs under, "sys/devices/.../0:0:0:0"
        QString name;        // "sda"
        int major = 8;
        int minor = 0;
        quint64 sectors = 0; // 512-byte units, as sysfs counts
        int logicalBlockSize = 512;
        bool removable = false;
        int partitions = 0;
        QString deviceLink;  // where block/<name>/device leads; the parent when empty
    };

    // The disk's folder under its parent, its partitions and the links to it.
    QString disk(const Disk& d) const
    {
        const QString base = d.parent + QStringLiteral("/block/") + d.name;
        file(base + QStringLiteral("/dev"), QStringLiteral("%1:%2").arg(d.major).arg(d.minor).toLatin1());
        file(base + QStringLiteral("/size"), QByteArray::number(d.sectors));
        file(base + QStringLiteral("/removable"), d.removable ? "1" : "0");
        file(base + QStringLiteral("/ro"), "0");
        file(base + QStringLiteral("/alignment_offset"), "0");
        file(base + QStringLiteral("/queue/logical_block_size"), QByteArray::number(d.logicalBlockSize));
        file(base + QStringLiteral("/queue/physical_block_size"), QByteArray::number(d.logicalBlockSize));
        file(base + QStringLiteral("/queue/rotational"), "0");
        link(base + QStringLiteral("/device"), d.deviceLink.isEmpty() ? d.parent : d.deviceLink);
        link(QStringLiteral("sys/block/") + d.name, base);
        link(QStringLiteral("sys/dev/block/%1:%2").arg(d.major).arg(d.minor), base);
        const quint64 step = d.partitions ? d.sectors / quint64(d.partitions + 1) : 0;
        for (int i = 1; i <= d.partitions; ++i) {
            const QString name = d.name + (d.name.back().isDigit() ? QStringLiteral("p%1") : QStringLiteral("%1")).arg(i);
            const QString part = base + QLatin1Char('/') + name;
            file(part + QStringLiteral("/dev"), QStringLiteral("%1:%2").arg(d.major).arg(d.minor + i).toLatin1());
            file(part + QStringLiteral("/partition"), QByteArray::number(i));
            file(part + QStringLiteral("/start"), QByteArray::number(step * quint64(i)));
            file(part + QStringLiteral("/size"), QByteArray::number(step));
            link(QStringLiteral("sys/dev/block/%1:%2").arg(d.major).arg(d.minor + i), part);
        }
        return base;
    }

    // A PCI function with its identity and, when driver is not empty, a bound driver.
    QString pciFunction(const QString& path, quint32 classCode, quint16 vendor, quint16 device, quint16 subVendor,
                        quint16 subDevice, quint8 revision, const QString& driver) const
    {
        const auto hex = [](quint32 value, int digits) {
            return "0x" + QByteArray::number(value, 16).rightJustified(digits, '0');
        };
        file(path + QStringLiteral("/class"), hex(classCode, 6));
        file(path + QStringLiteral("/vendor"), hex(vendor, 4));
        file(path + QStringLiteral("/device"), hex(device, 4));
        file(path + QStringLiteral("/subsystem_vendor"), hex(subVendor, 4));
        file(path + QStringLiteral("/subsystem_device"), hex(subDevice, 4));
        file(path + QStringLiteral("/revision"), hex(revision, 2));
        if (!driver.isEmpty()) {
            dir(QStringLiteral("sys/bus/pci/drivers/") + driver);
            link(path + QStringLiteral("/driver"), QStringLiteral("sys/bus/pci/drivers/") + driver);
        }
        link(QStringLiteral("sys/bus/pci/devices/") + path.section(QLatin1Char('/'), -1), path);
        return path;
    }

    // A SCSI device with the attributes lsblk and the enumerator read.
    void scsiDevice(const QString& path, const QByteArray& vendor, const QByteArray& model, const QByteArray& rev,
                    const QByteArray& state = "running") const
    {
        file(path + QStringLiteral("/vendor"), vendor);
        file(path + QStringLiteral("/model"), model);
        file(path + QStringLiteral("/rev"), rev);
        file(path + QStringLiteral("/type"), "0");
        file(path + QStringLiteral("/state"), state);
        link(QStringLiteral("sys/bus/scsi/devices/") + path.section(QLatin1Char('/'), -1), path);
    }

    QString root;
};

}
