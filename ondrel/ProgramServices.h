#pragma once

// What the frame's interfaces are wired to in Ondrel. Each implementation is
// named where it is made, so that a library that replaces a stand-in changes
// this one place.

#include "IViewFactory.h"

namespace Framework {
class Application;
}
namespace Core {
class Kernel;
}

namespace Ondrel {

// The views and dialogs the frame opens: the explorer's file browser, the
// tool views, the log view and the about dialog.
class ProgramViews : public Framework::IViewFactory {
public:
    Framework::GenericView* createLogView(const QString& name, int mode, quint32 mask, quint32 filter,
                                          QWidget* parent) override;
    Framework::GenericView* createPreviewView(QWidget* parent) override;
    Framework::GenericView* createPropertyView(const QString& name, QWidget* parent) override;
    Framework::GenericView* createSmartView(const QString& name, QWidget* parent) override;
    Framework::GenericView* createHelpView(const QString& name, QWidget* parent) override;
    Framework::GenericView* createFileBrowser(NodeStatic* folder, quint32 attributes, QWidget* parent) override;
    void runAboutDialog(QWidget* parent) override;
};

// The views, the update check, the help controller and the system
// information; the application takes the last two.
void wireServices(Framework::Application& application);
// wireServices in two steps, so that the inventory runs beside the start of
// the window: the views, the update check and the help controller, then the
// system information once it is needed.
void wireFrameServices(Framework::Application& application);
void wireSystemInfo(Framework::Application& application);
// Chooses the disks the program sees (none under ONDREL_NO_DEVICES), then
// starts taking the system information that wireSystemInfo hands out on a
// worker. Only once the application object exists: the worker uses Qt, and
// the first thread that does claims to be Qt's main thread; a worker that
// came first left the window deaf to its display's events.
void startSystemInfo();
// Waits for the inventory when the program ends before it was taken.
void endSystemInfo();
// No disks at all under ONDREL_NO_DEVICES; once chosen, it stays.
void chooseStorageEnumerator();
// The node tree's root as the frame's node tree, the file navigator that
// document windows browse it with, and the kernel scans that opening a node
// starts.
void wireNodeTree();
// The task queue as the frame's processing kernel, and as what hex windows ask
// about a task that starts on their disk. Null unplugs it.
void wireProcessingKernel(Framework::Application& application, Core::Kernel* kernel);

}
