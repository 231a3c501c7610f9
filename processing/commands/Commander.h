#pragma once

// The command table of the main window apart from the hex editor's:
// application, node, task, help, web, log, network and preview commands. It
// makes their actions, connects them to its handlers and enables them as the
// selection and the task queue change. It owns the application's progress
// window, through which its populations and scans run.

#include "IFeatureCommander.h"

#include <QObject>

class NodeDevice;
class NodeRoot;
class NodeStatic;
class ProcessingOptions;
class ProgressSimpleDlg;
class PropertyItem;
class QThread;

namespace DiskImages {
class OptionsOpen;
}

namespace Core {

class Commander : public QObject, public IFeatureCommander {
    Q_OBJECT
public:
    Commander();
    ~Commander() override;

    void updateNodeActions(const NodeCoreList& nodes) override;
    void updateActions() override;
    // Remove and Open in File Explorer, asked for the node a menu is for
    // rather than for the selection.
    bool allows(const QString& id, NodeCore* node) const override;
    QString tipFor(const QString& id, NodeCore* node) const override;

    // The handlers of definitions are connected to every action made of them.
    QAction* createAction(const QString& id, QWidget* parent = nullptr) override;

    // Made on first use.
    ProgressSimpleDlg* progressDialog() const;
    // Writes the hardware-information file. Quiet: no dialog and no box, into
    // the path (relative ones under the stored folder), else the default file
    // there; otherwise the user picks the file. True when it was written.
    // False when nothing was saved; the reason, reported already, also in failure.
    static bool saveHardwareInfo(bool quiet, const QString& path = QString(), QString* failure = nullptr);
    // Where the system's file manager may open a node's folder: inside the
    // mount point only. Empty when the joined path leaves it or does not exist.
    static QString pathInsideMount(const QString& mountPoint, const QString& entryPath);
    // The address the file manager opens for a node; empty, with the reason,
    // when there is none (a volume the system has not mounted, a disk).
    static QString addressOf(NodeCore* node, QString* reason = nullptr);
    // A mounted image or a built disk: what Remove takes off the list.
    static bool isRemovableDisk(NodeCore* node);
    // Why the command cannot act on the node; empty when it can or is not one of the above.
    static QString refusal(const QString& id, NodeCore* node);

    // Opens the image of the options at once, without the queue: the dialog
    // when the options ask for it, then the node root, the recent images and,
    // when asked, the images mounted at start. The disk's node, or null with
    // the reason recorded on the options.
    virtual NodeDevice* mountDiskImage(DiskImages::OptionsOpen* options);

    // Counts the mount requests that reached the handler.
    int diskImageMounts = 0;

signals:
    void selectAll();
    void previewFile(NodeCore* node, bool forced = false);
    void propertyNode(NodeCore* node, bool forced = false);
    void propertySmart(NodeCore* node, bool forced = false);
    void propertyItem(PropertyItem* item, bool forced = false);
    // Null: the local computer.
    void openInFileBrowser(NodeStatic* node);
    void nodeAboutToChange(NodeCore* node);
    void nodeChanged(NodeCore* node);

public slots:
    void onNodeChanged(NodeCore* node);
    void triggerAssertAction() {}
    void triggerRefresh();
    // The preferences, opened on the page the sending action names; a changed
    // disk initialisation restarts the program.
    void triggerSettings();
    void triggerHelp();
    void triggerHelpContents();
    // The web page of the sending command.
    void triggerURL();
    void triggerOpenDefaultBrowser();
    void triggerViewProperty();
    void triggerNodeRemove();
    void triggerSaveHDDInfo();
    void triggerPauseSelected() {}
    void triggerStopSelected();
    void triggerStopAll();

    // Moves the application log to a file the user picks.
    virtual void triggerSaveLog();
    virtual void triggerOpenFileBrowser();
    virtual void triggerOpenInBrowser();
    virtual void triggerRefreshItem();
    // The update wizard; a finished update starts the program again.
    virtual void triggerCheckForUpdates();
    // Maps the share the sending action names (or one the user picks) after
    // the mapping dialog.
    virtual void triggerMapNetworkShare();
    // Cancels the mapping the sending action names, announcing the network
    // node's change around it.
    virtual void triggerMapNetworkDisconnect();
    virtual void triggerFilePreview();
    // Mounts the image whose path the sending action holds; without one the
    // user chooses the file.
    virtual void triggerDiskImageMount();
    virtual void triggerDiskImageOpen();
    // Queue a task for the selected node after its dialog.
    virtual void triggerDiskImageCreate();
    virtual void triggerDiskImageVerify();
    virtual QThread* triggerScanVolume(NodeCore* node, bool forced = false, bool isUnstoppable = false);
    virtual QThread* triggerPopulate(NodeCore* node, bool forced = false, bool isUnstoppable = false);

protected:
    // The tree images are mounted in: the program's.
    virtual NodeRoot* imageTree() const;

private:
    void registerTable();
    // The sending action's text value, cleared so that the next trigger
    // without a value does not see it.
    QString takeActionData();
    // Runs the dialog of queued options and hands them to the task queue.
    void runImageTask(ProcessingOptions* options);
    NodeDevice* mountNow(DiskImages::OptionsOpen* options);
    // The handler of an action that is made now; the slot is reached by a virtual call.
    template <typename Slot>
    void add(const CommandInfo& info, Slot slot);
    void openAddress(NodeCore* node) const;
    // Unavailable commands keep their own tip.
    void enable(const char* id, bool enabled, const QString& reason);

    mutable ProgressSimpleDlg* m_progress = nullptr;
};

}
