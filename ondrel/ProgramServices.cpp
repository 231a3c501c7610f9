/*
 * Plugs Ondrel's own views, update check, help, system information, node tree and task queue into
 * the frame and the hex windows. The frame asks for views through one factory, whose methods just
 * build the matching widget with the parent given. Services handed over by address are
 * function-local statics, made on the first call and alive until the program exits; the help
 * controller and the system summary are heap objects handed to the application. The inventory
 * begins in startSystemInfo and is collected by wireSystemInfo, or dropped by endSystemInfo.
 */
#include "ProgramServices.h"

#include "AboutDlg.h"
#include "Application.h"
#include "DiskBrowserView.h"
#include "FileNavigatorCtrl.h"
#include "KernelScans.h"
#include "LogView.h"
#include "preview/PreviewFileView.h"
#include "PropertyView.h"
#include "SmartView.h"
#include "hardware/SystemInfo.h"
#include "help/HelpController.h"
#include "help/HelpView.h"
#include "hexeditor/window/View.h"
#include "kernel/Kernel.h"
#include "Kernel/KernelEvents.h"
#include "Kernel/StorageEnumerator.h"
#include "tasks/ProcessTag.h"
#include "NodeRoot.h"
#include "UpdateCheck.h"

namespace Ondrel {

namespace {

// The disk a task record works on, for the hex windows that must not keep
// unsaved edits on it.
class KernelTaskTargets : public HexEditor::TaskTargets {
public:
    NodeCore* targetNode(ProcessTag* tag) const override { return tag ? tag->target() : nullptr; }
    bool onlyReads(ProcessTag* tag) const override
    {
        // Without a tag, and for a kind not listed below, the answer is false: the task counts as
        // one that may write. A new kind that only reads has to be added to the list to be treated
        // as such.
        if (!tag)
            return false;
        switch (tag->processKind()) {
        case ProcessCreateImage:
        case ProcessCheckImage:
        case ProcessScanVolume:
        case ProcessScanDevice:
            return true;
        default:
            return false;
        }
    }
};

}

Framework::GenericView* ProgramViews::createLogView(const QString& name, int mode, quint32 mask, quint32 filter,
                                                    QWidget* parent)
{
    return new LogView(name, mode, mask, filter, parent);
}

Framework::GenericView* ProgramViews::createPreviewView(QWidget* parent)
{
    return new PreviewFileView(parent);
}

Framework::GenericView* ProgramViews::createPropertyView(const QString& name, QWidget* parent)
{
    return new PropertyView(name, parent);
}

Framework::GenericView* ProgramViews::createSmartView(const QString& name, QWidget* parent)
{
    return new SmartView(name, parent);
}

Framework::GenericView* ProgramViews::createHelpView(const QString& name, QWidget* parent)
{
    return new HelpView(parent, name);
}

Framework::GenericView* ProgramViews::createFileBrowser(NodeStatic* folder, quint32 attributes, QWidget* parent)
{
    return new DiskBrowserView(folder, attributes, parent);
}

void ProgramViews::runAboutDialog(QWidget* parent)
{
    AboutDlg dialog(parent);
    // Blocks until the user closes the dialog, which is why it can live on the stack.
    dialog.exec();
}

void wireFrameServices(Framework::Application& application)
{
    static ProgramViews views;
    static LatestVersionCheck updates;
    Framework::setViewFactory(&views);
    Framework::setUpdateCheck(&updates);
    application.setHelpController(new HelpController);
}

void wireSystemInfo(Framework::Application& application)
{
    // The frame owns the summary; the node tree reads the same one.
    Hardware::SystemInfo* system = Hardware::SystemInfo::takeForThisMachine().release();
    // After release() no smart pointer holds the summary: the application and the node tree get
    // the same raw pointer.
    application.setSystemInfo(system);
    NodesPlatform::setSystemSummary(system);
}

void wireServices(Framework::Application& application)
{
    wireFrameServices(application);
    wireSystemInfo(application);
}

void chooseStorageEnumerator()
{
    // Only the variable's presence counts, not its value: ONDREL_NO_DEVICES=0 hides the disks as
    // well.
    if (!qEnvironmentVariableIsSet("ONDREL_NO_DEVICES"))
        return;
    static Platform::FakeStorageEnumerator empty;
    // On a second call the static is already installed, so nothing is set again.
    if (Platform::GetStorageEnumerator() != &empty)
        Platform::SetStorageEnumerator(&empty);
}

void startSystemInfo()
{
    // Chosen before the worker starts, so that the enumerator isn't swapped while the inventory
    // runs.
    chooseStorageEnumerator();
    Hardware::SystemInfo::startForThisMachine();
}

void endSystemInfo()
{
    Hardware::SystemInfo::dropStartedInventory();
}

void wireNodeTree()
{
    static KernelScans scans;
    Framework::setNodeTree(NodeRoot::instance());
    Core::setScanService(&scans);
    FileNavigatorPane::setMaker(
        [](quint8 attributes, QWidget* parent) { return static_cast<FileNavigatorPane*>(new FileNavigatorCtrl(attributes, parent)); });
}

void wireProcessingKernel(Framework::Application& application, Core::Kernel* kernel)
{
    static KernelTaskTargets targets;
    application.setProcessingKernel(kernel);
    // Follows the kernel: with null the hex windows lose their targets too, and don't ask about
    // tasks of a queue that is no longer plugged in.
    HexEditor::View::setTaskTargets(kernel ? &targets : nullptr);
}

}
