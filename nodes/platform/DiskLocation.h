#pragma once

// Where a disk sits: the disk that holds a mounted path or device node. It
// reads the system's tables under a root folder, so tests hand it a folder of
// their own. (The port location of a disk is the system summary's.)

#include <QHash>
#include <QList>
#include <QString>

namespace NodesPlatform {

// A network share the system has mounted: the share as the server names it
// ("//server/share", "server:/export") and the folder it is mounted at.
struct NetworkMount {
    QString remote;
    QString mountPoint;
};

class IVolumeLocator {
public:
    virtual ~IVolumeLocator() = default;
    // The disk's device node ("/dev/sda") holding a mount path or device
    // node; empty when none is known.
    virtual QString diskOfPath(const QString& path) const = 0;
    // "MAJ:MIN" of the file system that holds an existing path; empty when
    // it cannot be told.
    virtual QString fileSystemOf(const QString& path) const = 0;
    // SMB and NFS mounts, in the mount table's order.
    virtual QList<NetworkMount> networkMounts() const = 0;
};

// /proc/self/mountinfo and /sys/dev/block/MAJ:MIN.
class LinuxVolumeLocator : public IVolumeLocator {
public:
    explicit LinuxVolumeLocator(const QString& root = QStringLiteral("/")) : m_root(root) {}
    QString diskOfPath(const QString& path) const override;
    QString fileSystemOf(const QString& path) const override;
    QList<NetworkMount> networkMounts() const override;

private:
    QString majorMinorOf(const QString& path) const;
    QString m_root;
};

class FakeVolumeLocator : public IVolumeLocator {
public:
    QString diskOfPath(const QString& path) const override { return disks.value(path); }
    QString fileSystemOf(const QString& path) const override { return fileSystems.value(path); }
    QHash<QString, QString> disks;
    QHash<QString, QString> fileSystems;
    QList<NetworkMount> networkMounts() const override { return shares; }
    QList<NetworkMount> shares;
};

IVolumeLocator& volumeLocator();
void setVolumeLocator(IVolumeLocator* locator);

}
