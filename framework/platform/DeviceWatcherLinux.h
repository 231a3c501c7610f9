#pragma once

// Watches devices: udev's block events and the mount table's change
// notification tell when to look, and the watcher then compares the kernel's
// block-device folder and the mount table with its last picture. Where udev
// cannot be had, it looks every two seconds instead. The paths are parameters
// so that tests compare a folder of their own; such a watcher always polls, as
// the system's events say nothing about it.

#include "platform/DeviceWatcher.h"
#include "platform/UdevBlockMonitor.h"

#include <QFile>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <memory>

class QSocketNotifier;

namespace Platform {

class LinuxDeviceWatcher : public QObject, public IDeviceWatcher {
    Q_OBJECT
public:
    explicit LinuxDeviceWatcher(const QString& mountInfoPath = QStringLiteral("/proc/self/mountinfo"),
                                const QString& blockRoot = QStringLiteral("/sys/block"), QObject* parent = nullptr);
    ~LinuxDeviceWatcher() override { stop(); }

    void setHandler(Handler handler) override { m_handler = std::move(handler); }
    int watchDevice(const QString& platformName, quint32* error) override;
    void unwatchDevice(int handle) override;

    static constexpr int SettleMs = 250;

    // Takes the first picture, then listens to the system's events, or polls
    // every interval where it cannot.
    void start(int intervalMs = 2000);
    void stop();
    // Compares the system with the last picture and reports the differences.
    void poll();
    // Whether the watcher polls (no event source, or a folder of its own).
    bool isPolling() const { return m_timer.isActive(); }
    // Whose block events it reads ("udev" or "kernel"); empty while it polls.
    QString eventSource() const { return m_udev ? m_udev->source() : QString(); }
    // Why it polls, when it does.
    QString pollReason() const { return m_pollReason; }

    // One block event: the comparison follows once a burst of them has
    // settled. A change of a watched disk that the comparison does not
    // explain (a partition resized in place) is reported as a layout change.
    void handleUevent(const BlockUevent& event);
    // Whether events wait for their comparison; settle() makes it at once.
    bool isSettling() const { return m_settle.isActive(); }
    void settle();

    // Mounted block volumes of a mountinfo text: mount point -> source.
    static QHash<QString, QString> parseMountInfo(const QByteArray& text);
    // The device node a platform name stands for; empty when none.
    static QString deviceNode(const QString& platformName);

private:
    struct Disk {
        QString name;
        QSet<QString> partitions;
        bool hasMedia = false;
        bool present = false;
        // A loop device set to let its image go at its last close.
        bool autoclear = false;
    };
    void readDisk(Disk& disk) const;
    void report(const DeviceChangeEvent& event);
    bool readMounts(QHash<QString, QString>& mounts) const;
    bool readBlockNames(QSet<QString>& names) const;
    bool listen();
    void compare(const QSet<QString>& changedDisks);
    void checkDetaches();

    QString m_mountInfoPath;
    QString m_blockRoot;
    Handler m_handler;
    QTimer m_timer;
    QTimer m_settle;
    QTimer m_detaches;
    std::unique_ptr<UdevBlockMonitor> m_udev;
    QFile m_mountTable;
    QSocketNotifier* m_mountNotifier = nullptr;
    QSet<QString> m_changedDisks;
    QString m_pollReason;
    QMap<int, Disk> m_disks;
    int m_lastHandle = 0;
    QSet<QString> m_blockNames;
    QHash<QString, QString> m_mounts;
};

}
