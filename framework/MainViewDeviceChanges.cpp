// Device-change notifications, storage status texts and task progress of the
// main window. The device-change monitor and the task-progress presenter do
// the work; the window relays the tree's and the kernel's signals to them and
// answers the monitor's questions about the tree.

#include "MainView.h"

#include "Kernel/cStorage.h"
#include "platform/DeviceWatcherLinux.h"

namespace Framework {

namespace {
constexpr int PropertyName = 2;
constexpr int PropertyPlatformName = 51;
constexpr int StatusTextMs = 5000;
}

void MainView::setUpDeviceChanges(const MainViewServices& services)
{
    Platform::IDeviceWatcher* watcher = services.deviceWatcher;
    Platform::LinuxDeviceWatcher* linuxWatcher = nullptr;
    if (!watcher) {
        linuxWatcher = new Platform::LinuxDeviceWatcher;
        m_ownWatcher.reset(linuxWatcher);
        watcher = linuxWatcher;
    }
    IDeviceChangeHost& host = *this;
    m_devices = std::make_unique<DeviceChangeMonitor>(host, *watcher, services.timers);
    // Started once the monitor listens, so that no change falls in between.
    if (linuxWatcher)
        linuxWatcher->start();
    m_progress = std::make_unique<TaskProgressPresenter>(this, m_statusBar, services.progressSource,
                                                         services.taskbar);
}

// ---------------------------------------------------------------------------
// The tree's device signals

void MainView::onDeviceAdded(NodeDevice* device)
{
    m_devices->onDeviceAdded(device);
}

void MainView::onDeviceRemoved(NodeDevice* device)
{
    m_devices->onDeviceRemoved(device);
}

void MainView::onDeviceUpdateStart(NodeDevice* device)
{
    m_devices->onDeviceUpdateStart(device);
}

void MainView::onDeviceUpdateComplete(NodeDevice* device)
{
    m_devices->onDeviceUpdateComplete(device);
}

// ---------------------------------------------------------------------------
// The monitor's host

bool MainView::tryLockRefresh()
{
    // A refresh that began inside device work finds the lock taken; it still
    // keeps device work out until it completes.
    return !m_refreshing && m_refreshLock.tryLock();
}

void MainView::unlockRefresh()
{
    m_refreshLock.unlock();
}

bool MainView::rescanDevices()
{
    return NodeRoot::instance()->rescanDevices();
}

NodeCore* MainView::findDeviceOfVolume(const QString& mountPoint, const QString& source)
{
    return NodeRoot::instance()->findDeviceOfVolume(mountPoint, source);
}

QString MainView::deviceName(NodeCore* device) const
{
    return device ? device->text(PropertyName) : QString();
}

QString MainView::platformName(NodeCore* device) const
{
    return device ? device->text(PropertyPlatformName) : QString();
}

void MainView::updateDevice(NodeCore* device)
{
    if (auto* disk = dynamic_cast<NodeDevice*>(device))
        disk->update();
}

// ---------------------------------------------------------------------------
// Storage status texts

void MainView::onKernelStorage(StorageEvent event)
{
    cStorage* storage = event.object;
    if (!storage)
        return;
    const QString text =
        DeviceChangeMonitor::storageStatusText(storage->GetKind(), event.kind, storage->GetDisplayName());
    if (!text.isEmpty())
        showStatusText(text, StatusTextMs);
}

// ---------------------------------------------------------------------------
// Task progress

void MainView::onExecutionProgress(ProcessTag* tag)
{
    m_progress->onExecutionProgress(tag);
}

void MainView::onExecutionComplete(ProcessTag* tag)
{
    m_progress->onExecutionComplete(tag);
}

void MainView::onExecutionOptionsStart(ProcessingOptions* options)
{
    m_progress->onExecutionOptionsStart(options);
}

void MainView::onExecutionOptionsComplete(ProcessingOptions* options)
{
    m_progress->onExecutionOptionsComplete(options);
}

void MainView::updateTotalProgress()
{
    m_progress->updateTotalProgress();
}

}
