#pragma once

// A fake sysfs, procfs and /dev tree in a temporary folder: block devices with
// their attributes, partitions, members, mounts and device nodes that are plain
// files holding the first sectors.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class FakeStorageTree {
public:
    QTemporaryDir dir;
    QString sys() const { return dir.path() + "/sys"; }
    QString proc() const { return dir.path() + "/proc"; }
    QString dev() const { return dir.path() + "/dev"; }
    QString node(const QString& name) const { return dev() + "/" + name; }
    QString mountPoint(const QString& name) const { return dir.path() + "/mnt/" + name; }

    void Write(const QString& path, const QByteArray& data)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

    // A disk; device: a real device behind it (sysfs "device" link).
    void AddDisk(const QString& name, quint64 sectors, int major, int minor, bool device = true)
    {
        const QString base = sys() + "/block/" + name;
        Write(base + "/size", QByteArray::number(sectors) + "\n");
        Write(base + "/dev", QStringLiteral("%1:%2\n").arg(major).arg(minor).toLatin1());
        Write(base + "/removable", "0\n");
        Write(base + "/queue/logical_block_size", "512\n");
        if (device)
            QDir().mkpath(base + "/device");
        Write(node(name), QByteArray(1024, '\0'));
    }
    void Attr(const QString& name, const QString& attr, const QByteArray& value)
    {
        Write(sys() + "/block/" + name + "/" + attr, value + "\n");
    }
    void AddPartition(const QString& disk, const QString& name, quint64 start, quint64 sectors, int major, int minor)
    {
        const QString base = sys() + "/block/" + disk + "/" + name;
        Write(base + "/partition", "1\n");
        Write(base + "/start", QByteArray::number(start) + "\n");
        Write(base + "/size", QByteArray::number(sectors) + "\n");
        Write(base + "/dev", QStringLiteral("%1:%2\n").arg(major).arg(minor).toLatin1());
        Write(node(name), QByteArray(1024, '\0'));
    }
    void AddSlave(const QString& name, const QString& slave)
    {
        QDir().mkpath(sys() + "/block/" + name + "/slaves/" + slave);
    }
    // Sector 0 (and 1) of a disk's node.
    void SetSectors(const QString& name, const QByteArray& data) { Write(node(name), data.leftJustified(1024, '\0')); }
    void Mount(int major, int minor, const QString& name, const QString& fsType)
    {
        QDir().mkpath(mountPoint(name));
        MountAt(major, minor, mountPoint(name), fsType);
    }
    // A mount line for a folder that exists already ("/" for the system's root).
    void MountAt(int major, int minor, const QString& folder, const QString& fsType,
                 const QString& source = QStringLiteral("/dev/x"))
    {
        m_mounts += QStringLiteral("%1 1 %2:%3 / %4 rw,relatime shared:1 - %5 %6 rw\n")
                        .arg(30 + m_mountCount++)
                        .arg(major)
                        .arg(minor)
                        .arg(QString(folder).replace(" ", "\\040"), fsType, source)
                        .toUtf8();
        Write(proc() + "/self/mountinfo", m_mounts);
    }
    void Link(const QString& folder, const QString& linkName, const QString& target)
    {
        const QString at = dev() + "/disk/" + folder;
        QDir().mkpath(at);
        QFile::link("../../" + target, at + "/" + linkName);
    }

private:
    QByteArray m_mounts;
    int m_mountCount = 0;
};

// A sector with the boot signature and partition entries of the given types.
inline QByteArray MbrSector(std::initializer_list<quint8> types)
{
    QByteArray s(512, '\0');
    int i = 0;
    for (quint8 type : types)
        s[446 + 16 * i++ + 4] = char(type);
    s[510] = char(0x55);
    s[511] = char(0xAA);
    return s;
}
