#pragma once

// What the inventory and the system summary ask of the operating system:
// files under the system's root (sysfs, procfs, the udev database, the PCI
// name list, os-release) and a few plain calls. Nothing here starts a process or opens a device node, so taking the
// inventory cannot hang or need root; what only root may read stays empty.
// InventorySystemLinux reads under a root folder it is given;
// InventorySystemFake reads a tree a test built and answers the plain calls
// with values the test set.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

namespace Hardware {

struct FileSystemSpace {
    bool valid = false;
    quint64 size = 0;       // bytes
    quint64 free = 0;       // bytes free to a normal user
    quint32 maxNameLength = 0;
};

class IInventorySystem {
public:
    virtual ~IInventorySystem() = default;
    // Paths are relative to the system's root: "sys/block", "proc/meminfo".
    // Empty when missing or unreadable.
    virtual QByteArray readFile(const QString& path) const = 0;
    // Entry names of a folder in name order; empty when missing.
    virtual QStringList entries(const QString& path) const = 0;
    // Where a path leads after its links, relative to the root ("sys/devices/..."); empty
    // when it leads nowhere or out of the root.
    virtual QString resolve(const QString& path) const = 0;
    virtual bool exists(const QString& path) const = 0;

    virtual QString hostName() const = 0;
    virtual QString domainName() const = 0;
    virtual QString userName() const = 0;
    // The machine's architecture as the kernel names it ("x86_64").
    virtual QString machine() const = 0;
    // Offset of local time from UTC in minutes, and the daylight-saving state now.
    virtual int utcOffsetMinutes() const = 0;
    virtual bool daylightInEffect() const = 0;
    virtual bool hasDaylightTime() const = 0;
    // Of a mounted file system, by its mount point as the system names it.
    virtual FileSystemSpace space(const QString& mountPoint) const = 0;

    // The distribution's own name ("Debian GNU/Linux 12 (bookworm)"); empty when unknown.
    virtual QString productName() const = 0;
    // The running kernel's release ("6.1.0-9-amd64") and kind ("linux").
    virtual QString kernelVersion() const = 0;
    virtual QString kernelType() const = 0;
    // The hardware threads this process may run on.
    virtual int hardwareThreads() const = 0;
    virtual QDateTime localTime() const = 0;
};

class InventorySystemLinux : public IInventorySystem {
public:
    explicit InventorySystemLinux(const QString& root = QStringLiteral("/"));

    QByteArray readFile(const QString& path) const override;
    QStringList entries(const QString& path) const override;
    QString resolve(const QString& path) const override;
    bool exists(const QString& path) const override;
    QString hostName() const override;
    QString domainName() const override;
    QString userName() const override;
    QString machine() const override;
    int utcOffsetMinutes() const override;
    bool daylightInEffect() const override;
    bool hasDaylightTime() const override;
    FileSystemSpace space(const QString& mountPoint) const override;
    QString productName() const override;
    QString kernelVersion() const override;
    QString kernelType() const override;
    int hardwareThreads() const override;
    QDateTime localTime() const override;

    // Before the application object exists Qt's domain lookup cannot tie its
    // clean-up to it and says so: an inventory taken then leaves the domain
    // empty, and its owner asks for it afterwards.
    void setDomainLater(bool later) { m_domainLater = later; }

protected:
    QString absolute(const QString& path) const;
    QString resolveClean(const QString& path, int depth) const;
    QString m_root;   // canonical, ends without '/' ("" for the system's own root)
    // Paths already resolved; the inventory is read once, on one thread.
    mutable QHash<QString, QString> m_resolved;
    bool m_domainLater = false;
};

// Files from a tree under root; the plain calls answer the fields below.
class InventorySystemFake : public InventorySystemLinux {
public:
    explicit InventorySystemFake(const QString& root) : InventorySystemLinux(root) {}

    QString host = QStringLiteral("testhost");
    QString domain;
    QString user = QStringLiteral("tester");
    QString arch = QStringLiteral("x86_64");
    int offsetMinutes = 60;
    bool daylightNow = false;
    bool daylightRules = true;
    // By mount point; others are not valid.
    QHash<QString, FileSystemSpace> spaces;
    int threads = 4;
    QDateTime clock = QDateTime(QDate(2024, 5, 17), QTime(9, 30, 15));

    QString hostName() const override { return host; }
    QString domainName() const override { return domain; }
    QString userName() const override { return user; }
    QString machine() const override { return arch; }
    int utcOffsetMinutes() const override { return offsetMinutes; }
    bool daylightInEffect() const override { return daylightNow; }
    bool hasDaylightTime() const override { return daylightRules; }
    FileSystemSpace space(const QString& mountPoint) const override { return spaces.value(mountPoint); }
    int hardwareThreads() const override { return threads; }
    QDateTime localTime() const override { return clock; }
};

}
