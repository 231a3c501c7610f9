#pragma once

// Watches devices by polling the mount table and the kernel's block-device
// folder. Polling needs no privileges and no extra library, and a two-second
// delay is nothing next to the five seconds the main window waits anyway.
// The paths are parameters so that tests poll a folder of their own.

#include "platform/DeviceWatcher.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

namespace Platform {

class LinuxDeviceWatcher : public QObject, public IDeviceWatcher {
    Q_OBJECT
public:
    explicit LinuxDeviceWatcher(const QString& mountInfoPath = QStringLiteral("/proc/self/mountinfo"),
                                const QString& blockRoot = QStringLiteral("/sys/block"), QObject* parent = nullptr);

    void setHandler(Handler handler) override { m_handler = std::move(handler); }
    int watchDevice(const QString& platformName, quint32* error) override;
    void unwatchDevice(int handle) override;

    // Takes the first picture and polls every interval from then on.
    void start(int intervalMs = 2000);
    void stop() { m_timer.stop(); }
    // Compares the system with the last picture and reports the differences.
    void poll();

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
    };
    void readDisk(Disk& disk) const;
    void report(const DeviceChangeEvent& event);
    bool readMounts(QHash<QString, QString>& mounts) const;
    bool readBlockNames(QSet<QString>& names) const;

    QString m_mountInfoPath;
    QString m_blockRoot;
    Handler m_handler;
    QTimer m_timer;
    QMap<int, Disk> m_disks;
    int m_lastHandle = 0;
    QSet<QString> m_blockNames;
    QHash<QString, QString> m_mounts;
};

}
