// Device-change notifications, storage status texts and task progress of the
// main window. Hooks only for now: the device watcher and the taskbar
// interface fill them.

#include "MainView.h"

namespace Framework {

void MainView::onDeviceAdded(NodeDevice* device) {}

void MainView::onDeviceRemoved(NodeDevice* device) {}

void MainView::onDeviceUpdateStart(NodeDevice* device) {}

void MainView::onDeviceUpdateComplete(NodeDevice* device) {}

void MainView::onDeviceUpdateCompleteWin(NodeDevice* device) {}

void MainView::onKernelStorage(StorageEvent event) {}

void MainView::onExecutionProgress(ProcessTag* tag) {}

void MainView::onExecutionComplete(ProcessTag* tag) {}

void MainView::onExecutionOptionsStart(ProcessingOptions* options) {}

void MainView::onExecutionOptionsComplete(ProcessingOptions* options) {}

void MainView::updateTotalProgress() {}

bool MainView::devicesTimerEvent(QTimerEvent* event)
{
    return false;
}

void MainView::createTaskbarProgress() {}

void MainView::releaseTaskbarProgress() {}

}
