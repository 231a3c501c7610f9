#pragma once

// Turns the system's device changes into updates of the affected disks. A
// burst of changes causes one update, five seconds after the last of them;
// a failed update is logged, never put in front of the user in a box;
// changes that the program's own disk updates cause are ignored, and nothing
// is acted on while the node tree refreshes. The main window owns one monitor
// and hands it the node tree's device signals.

#include "platform/DeviceWatcher.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class GenericError;
class NodeCore;

namespace Framework {

// Timers the monitor schedules through, so that tests run them by hand.
class IMonitorTimers {
public:
    virtual ~IMonitorTimers() = default;
    // Calls back after intervalMs, again every interval when repeating.
    // Returns an id above 0.
    virtual int start(int intervalMs, bool repeating, std::function<void()> callback) = 0;
    virtual void stop(int id) = 0;
};

// Coarse QTimers on the calling thread.
class QtMonitorTimers : public IMonitorTimers {
public:
    ~QtMonitorTimers() override;
    int start(int intervalMs, bool repeating, std::function<void()> callback) override;
    void stop(int id) override;

private:
    QHash<int, QObject*> m_timers;
    int m_lastId = 0;
};

// Timers that run only when the clock is advanced.
class ManualMonitorTimers : public IMonitorTimers {
public:
    int start(int intervalMs, bool repeating, std::function<void()> callback) override;
    void stop(int id) override;
    // Moves the clock on, running every timer that falls due in order.
    void advance(int ms);
    bool isActive(int id) const { return m_timers.contains(id); }
    int activeCount() const { return m_timers.size(); }
    qint64 now() const { return m_now; }

private:
    struct Timer {
        qint64 due;
        int interval;
        bool repeating;
        std::function<void()> callback;
    };
    QMap<int, Timer> m_timers;
    qint64 m_now = 0;
    int m_lastId = 0;
};

// What the monitor needs of the window and the node tree.
class IDeviceChangeHost {
public:
    virtual ~IDeviceChangeHost() = default;
    // Takes the refresh lock unless a refresh holds it; never waits.
    virtual bool tryLockRefresh() = 0;
    virtual void unlockRefresh() = 0;
    // The tree re-scans its disks; true when that changed anything.
    virtual bool rescanDevices() = 0;
    // The disk that holds a mounted volume, or null.
    virtual NodeCore* findDeviceOfVolume(const QString& mountPoint, const QString& source) = 0;
    virtual QString deviceName(NodeCore* device) const = 0;
    // The device path the watcher registers.
    virtual QString platformName(NodeCore* device) const = 0;
    // Re-reads one disk; may throw GenericError.
    virtual void updateDevice(NodeCore* device) = 0;
    // A task holds the disk or waits for it (busy or queued).
    virtual bool isBusy(NodeCore* device) const = 0;
    // Defaults: the application log, and the error logged without a box:
    // nobody asked for the update that failed, and the disk shows its
    // state in the views.
    virtual void log(const QString& text, quint32 flags);
    virtual void logUpdateError(const GenericError& error);
};

class DeviceChangeMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr int PostponeMs = 5000;
    static constexpr quint32 LogSystem = 0x260;
    static constexpr quint32 LogAdvanced = 0x240;
    static constexpr quint32 LogDebug = 0x8000;

    // The host and watcher must outlive the monitor. Without timers the
    // monitor uses its own QTimers.
    DeviceChangeMonitor(IDeviceChangeHost& host, Platform::IDeviceWatcher& watcher,
                        IMonitorTimers* timers = nullptr, QObject* parent = nullptr);
    ~DeviceChangeMonitor() override;

    QList<NodeCore*> pendingDevices() const { return m_pending; }
    QList<NodeCore*> updatingDevices() const { return m_updating; }
    QList<NodeCore*> registeredDevices() const { return m_registrations.values(); }
    bool isUpdatePostponed() const { return m_postponedTimer > 0; }
    QString postponedMessage() const { return m_postponedMessage; }

    // The status text of a kernel storage event (level and kind as the
    // kernel numbers them), or empty when the event shows none.
    static QString storageStatusText(int storageLevel, int eventKind, const QString& storageName);

public slots:
    void onDeviceAdded(NodeCore* device);
    void onDeviceRemoved(NodeCore* device);
    void onDeviceUpdateStart(NodeCore* device);
    void onDeviceUpdateComplete(NodeCore* device);
    void onDeviceChange(const Platform::DeviceChangeEvent& event);

private:
    void onVolumeChange(const Platform::DeviceChangeEvent& event);
    void onDeviceEvent(const Platform::DeviceChangeEvent& event);
    void onUpdateSettled(NodeCore* device);
    void schedule(NodeCore* device, const QString& message);
    void onPostponedTimer();
    void updatePending();

    IDeviceChangeHost& m_host;
    Platform::IDeviceWatcher& m_watcher;
    std::unique_ptr<IMonitorTimers> m_ownTimers;
    IMonitorTimers& m_timers;
    QHash<int, NodeCore*> m_registrations;
    QList<NodeCore*> m_updating;
    QList<NodeCore*> m_pending;
    QList<int> m_settleTimers;
    int m_postponedTimer = -1;
    QString m_postponedMessage;
};

}
