#pragma once

// Block-device events from libudev's monitor: a disk or partition added,
// removed or changed. Where the udev daemon runs, its events are taken, which
// come after its rules ran (the device nodes exist); without the daemon the
// kernel's own events are read the same way. Events arrive on the thread that
// opened the monitor.

#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;
struct udev;
struct udev_monitor;

namespace Platform {

struct BlockUevent {
    QString action;      // "add", "remove", "change", or another the kernel sends
    QString name;        // the kernel's name: "sda", "sda1", "loop0"
    QString disk;        // the disk it belongs to; a disk's own name
    bool partition = false;
};

class UdevBlockMonitor : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const BlockUevent&)>;

    explicit UdevBlockMonitor(QObject* parent = nullptr);
    ~UdevBlockMonitor() override;
    UdevBlockMonitor(const UdevBlockMonitor&) = delete;
    UdevBlockMonitor& operator=(const UdevBlockMonitor&) = delete;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // False, with the reason, when no monitor can be had (no netlink socket,
    // as in some containers).
    bool open(QString* why);
    bool isOpen() const { return m_monitor != nullptr; }
    // "udev" or "kernel": whose events are read; empty while closed.
    QString source() const { return m_source; }

    // The disk a block device's path in sysfs belongs to ("/devices/.../block/sda/sda1" -> "sda").
    static QString diskOfPath(const QString& devicePath, bool partition);

private:
    void readEvents();
    void close();

    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    QString m_source;
    Handler m_handler;
};

}
