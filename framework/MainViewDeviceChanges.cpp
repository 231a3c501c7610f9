// Device-change notifications, storage status texts and task progress of the
// main window. The device-change monitor and the task-progress presenter do
// the work; the window relays the tree's and the kernel's signals to them and
// answers the monitor's questions about the tree.

#include "MainView.h"

#include "INodeTree.h"
#include "Kernel/cStorage.h"
#include "platform/DeviceWatcherLinux.h"

namespace Framework {

namespace {
constexpr int PropertyName = 2;
constexpr int PropertyPlatformName = 51;
constexpr int StatusTextMs = 5000;

// The tree's signals bring disk nodes; the monitor keeps them as nodes.
NodeCore* asNode(NodeDevice* device)
{
    const INodeTree* tree = nodeTree();
    return tree && device ? tree->node(device) : nullptr;
}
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
    m_devices->onDeviceAdded(asNode(device));
}

void MainView::onDeviceRemoved(NodeDevice* device)
{
    m_devices->onDeviceRemoved(asNode(device));
}

void MainView::onDeviceUpdateStart(NodeDevice* device)
{
    m_devices->onDeviceUpdateStart(asNode(device));
}

void MainView::onDeviceUpdateComplete(NodeDevice* device)
{
    m_devices->onDeviceUpdateComplete(asNode(device));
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
    INodeTree* tree = nodeTree();
    return tree && tree->rescanDevices();
}

NodeCore* MainView::findDeviceOfVolume(const QString& mountPoint, const QString& source)
{
    const INodeTree* tree = nodeTree();
    return tree ? tree->findDeviceOfVolume(mountPoint, source) : nullptr;
}

QString MainView::deviceName(NodeCore* device) const
{
    const INodeTree* tree = nodeTree();
    return tree && device ? tree->text(device, PropertyName) : QString();
}

QString MainView::platformName(NodeCore* device) const
{
    const INodeTree* tree = nodeTree();
    return tree && device ? tree->text(device, PropertyPlatformName) : QString();
}

void MainView::updateDevice(NodeCore* device)
{
    if (INodeTree* tree = nodeTree())
        tree->updateDevice(device);
}

bool MainView::isBusy(NodeCore* device) const
{
    const INodeTree* tree = nodeTree();
    return tree && device && (tree->attributes(device) & (NodeAttrBusy | NodeAttrQueued));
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
