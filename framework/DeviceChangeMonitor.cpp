#include "DeviceChangeMonitor.h"

#include "ApplicationLog.h"
#include "GenericError.h"
#include "Kernel/KernelEnums.h"
#include "Kernel/KernelEvents.h"

#include <QCursor>
#include <QGuiApplication>
#include <QTimer>
#include <QtDebug>

namespace Framework {

namespace {

// Holds the refresh lock for one piece of device work.
class RefreshLock {
public:
    explicit RefreshLock(IDeviceChangeHost& host) : m_host(host), m_held(host.tryLockRefresh()) {}
    ~RefreshLock()
    {
        if (m_held)
            m_host.unlockRefresh();
    }
    bool held() const { return m_held; }

private:
    IDeviceChangeHost& m_host;
    bool m_held;
};

class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

}

QtMonitorTimers::~QtMonitorTimers()
{
    qDeleteAll(m_timers);
}

int QtMonitorTimers::start(int intervalMs, bool repeating, std::function<void()> callback)
{
    const int id = ++m_lastId;
    auto* timer = new QTimer;
    timer->setTimerType(Qt::CoarseTimer);
    timer->setSingleShot(!repeating);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, repeating, callback] {
        if (!repeating)
            stop(id);
        callback();
    });
    m_timers.insert(id, timer);
    timer->start(intervalMs);
    return id;
}

void QtMonitorTimers::stop(int id)
{
    if (QObject* timer = m_timers.take(id))
        timer->deleteLater();
}

int ManualMonitorTimers::start(int intervalMs, bool repeating, std::function<void()> callback)
{
    const int id = ++m_lastId;
    m_timers.insert(id, {m_now + intervalMs, intervalMs, repeating, std::move(callback)});
    return id;
}

void ManualMonitorTimers::stop(int id)
{
    m_timers.remove(id);
}

void ManualMonitorTimers::advance(int ms)
{
    const qint64 end = m_now + ms;
    for (;;) {
        int next = 0;
        qint64 due = end + 1;
        for (auto it = m_timers.constBegin(); it != m_timers.constEnd(); ++it) {
            if (it->due < due) {
                due = it->due;
                next = it.key();
            }
        }
        if (!next)
            break;
        m_now = due;
        Timer& timer = m_timers[next];
        const std::function<void()> callback = timer.callback;
        if (timer.repeating)
            timer.due += qMax(1, timer.interval);
        else
            m_timers.remove(next);
        callback();
    }
    m_now = end;
}

void IDeviceChangeHost::log(const QString& text, quint32 flags)
{
    ApplicationLog::log(text, 0, flags);
}

void IDeviceChangeHost::logUpdateError(const GenericError& error)
{
    error.report(true);
}

DeviceChangeMonitor::DeviceChangeMonitor(IDeviceChangeHost& host, Platform::IDeviceWatcher& watcher,
                                         IMonitorTimers* timers, QObject* parent)
    : QObject(parent),
      m_host(host),
      m_watcher(watcher),
      m_ownTimers(timers ? nullptr : new QtMonitorTimers),
      m_timers(timers ? *timers : *m_ownTimers)
{
    m_watcher.setHandler([this](const Platform::DeviceChangeEvent& event) { onDeviceChange(event); });
}

DeviceChangeMonitor::~DeviceChangeMonitor()
{
    m_watcher.setHandler(nullptr);
    if (m_postponedTimer > 0)
        m_timers.stop(m_postponedTimer);
    for (int id : qAsConst(m_settleTimers))
        m_timers.stop(id);
}

void DeviceChangeMonitor::onDeviceAdded(NodeCore* device)
{
    if (!device)
        return;
    const QString name = m_host.platformName(device);
    quint32 error = 0;
    const int handle = m_watcher.watchDevice(name, &error);
    if (!handle) {
        // No error: nothing to watch (an image file).
        if (error)
            qCritical().noquote() << QStringLiteral("Cannot watch %1 for changes. %2")
                                         .arg(name, GenericError::systemErrorText(error));
        return;
    }
    m_registrations.insert(handle, device);
}

void DeviceChangeMonitor::onDeviceRemoved(NodeCore* device)
{
    for (auto it = m_registrations.begin(); it != m_registrations.end();) {
        if (it.value() == device) {
            m_watcher.unwatchDevice(it.key());
            it = m_registrations.erase(it);
        } else {
            ++it;
        }
    }
    m_pending.removeAll(device);
    // A later disk may reuse the address; a stale entry would silence it.
    m_updating.removeAll(device);
}

void DeviceChangeMonitor::onDeviceUpdateStart(NodeCore* device)
{
    if (device && !m_updating.contains(device) && m_registrations.key(device))
        m_updating.append(device);
}

void DeviceChangeMonitor::onDeviceUpdateComplete(NodeCore* device)
{
    // The messages an update causes arrive after it; keep ignoring them a while.
    auto id = std::make_shared<int>(0);
    *id = m_timers.start(PostponeMs, false, [this, device, id] {
        m_settleTimers.removeAll(*id);
        onUpdateSettled(device);
    });
    m_settleTimers.append(*id);
}

void DeviceChangeMonitor::onUpdateSettled(NodeCore* device)
{
    if (device)
        m_updating.removeOne(device);
}

void DeviceChangeMonitor::onDeviceChange(const Platform::DeviceChangeEvent& event)
{
    using Kind = Platform::DeviceChangeEvent::Kind;
    const RefreshLock lock(m_host);
    if (!lock.held())
        return;
    switch (event.kind) {
    case Kind::DevicesChanged:
        m_host.log(tr("A device state has been changed"), LogSystem);
        m_host.log(m_host.rescanDevices() ? tr("Device change through validation") : tr("Device update request"),
                   LogDebug);
        break;
    case Kind::VolumeArrived:
    case Kind::VolumeRemoved:
        onVolumeChange(event);
        break;
    case Kind::DeviceEvent:
        onDeviceEvent(event);
        break;
    }
}

void DeviceChangeMonitor::onVolumeChange(const Platform::DeviceChangeEvent& event)
{
    const QString text = event.kind == Platform::DeviceChangeEvent::Kind::VolumeArrived
        ? tr("A device or piece of media has been inserted and is now available - %1").arg(event.volume)
        : tr("A device or piece of media has been removed: %1").arg(event.volume);
    NodeCore* device = m_host.findDeviceOfVolume(event.volume, event.source);
    if (!device || m_updating.contains(device))
        return;
    schedule(device, text);
}

void DeviceChangeMonitor::onDeviceEvent(const Platform::DeviceChangeEvent& event)
{
    using Event = Platform::DeviceChangeEvent::DeviceEventKind;
    NodeCore* device = m_registrations.value(event.handle);
    if (!device)
        return; // "Unknown device change signaled": nothing to update
    if (m_updating.contains(device) || m_host.isBusy(device))
        return;
    QString what;
    switch (event.deviceEvent) {
    case Event::LayoutChange:
        what = tr("Disk layout changed");
        break;
    case Event::VolumeMount:
        what = tr("Disk volume mount");
        break;
    case Event::MediaArrival:
    case Event::MediaRemoval:
        // No event GUIDs here: the watcher's detail names the event instead.
        what = tr("GUID: %1").arg(!event.detail.isEmpty() ? event.detail
                                  : event.deviceEvent == Event::MediaArrival ? QStringLiteral("media arrival")
                                                                             : QStringLiteral("media removal"));
        break;
    case Event::Other:
        return;
    }
    const QString message =
        tr("%1 - %2").arg(tr("Device change signaled: %1").arg(m_host.deviceName(device)), what);
    schedule(device, message);
}

void DeviceChangeMonitor::schedule(NodeCore* device, const QString& message)
{
    if (!m_pending.contains(device))
        m_pending.append(device);
    if (m_postponedTimer > 0)
        m_timers.stop(m_postponedTimer);
    m_postponedTimer = m_timers.start(PostponeMs, true, [this] { onPostponedTimer(); });
    m_postponedMessage = message;
}

void DeviceChangeMonitor::onPostponedTimer()
{
    m_host.log(tr("On postponed update timer %1")
                   .arg(m_pending.isEmpty() ? QStringLiteral("EMPTY") : QStringLiteral("SOME")),
               LogDebug);
    const RefreshLock lock(m_host);
    if (!lock.held())
        return; // the timer keeps running and tries again
    if (!m_postponedMessage.isEmpty())
        m_host.log(m_postponedMessage, LogAdvanced);
    m_timers.stop(m_postponedTimer);
    m_postponedTimer = 0;
    m_postponedMessage.clear();
    updatePending();
}

void DeviceChangeMonitor::updatePending()
{
    while (!m_pending.isEmpty()) {
        NodeCore* device = m_pending.takeLast();
        if (m_updating.contains(device))
            continue;
        m_host.log(tr("On postponed update for: %1").arg(m_host.deviceName(device)), LogDebug);
        const WaitCursor cursor;
        try {
            m_host.updateDevice(device);
        } catch (const GenericError& error) {
            m_host.logUpdateError(error);
        }
    }
}

QString DeviceChangeMonitor::storageStatusText(int storageLevel, int eventKind, const QString& storageName)
{
    switch (storageLevel) {
    case StorageLevelDevice:
        if (eventKind == Added)
            return tr("Analyzing disk '%1'... ").arg(storageName);
        if (eventKind == Removed)
            return tr("Removing disk '%1'... ").arg(storageName);
        if (eventKind == UpdateFinished)
            return tr("Validating disk '%1'... ").arg(storageName);
        return QString();
    case StorageLevelVolume:
        return tr("Analyzing volume'%1'... ").arg(storageName);
    case StorageLevelPartition:
        return eventKind == UpdateFinished ? tr("Validating partition '%1'... ").arg(storageName) : QString();
    default:
        return QString();
    }
}

}
