/*
 * Builds the general command table and carries out its commands on the selected nodes. The
 * constructor registers the resources, then the actions, then follows the task queue, so a task's
 * start or end sets the enabled states anew from the queue and the selection. Actions made through
 * add() check their availability before the slot runs; slots read the selection, the sending
 * action's name or its data. Image creation and verification go to the task queue, while mounting
 * runs directly through the tree's root. One progress dialog, made on first need, serves tasks,
 * scans and populates.
 */
#include "commands/Commander.h"

#include "Application.h"
#include "ApplicationIdentity.h"
#include "ApplicationLog.h"
#include "GenericError.h"
#include "IHelpController.h"
#include "INodeTree.h"
#include "IProcessingKernel.h"
#include "Message.h"
#include "NetworkMappings.h"
#include "PathEditCtrl.h"
#include "Paths.h"
#include "ProcessingResources.h"
#include "SettingsXml.h"
#include "preferences/GeneralSheet.h"
#include "preferences/SettingsDlg.h"
#include "NodeDevice.h"
#include "NodeRoot.h"
#include "images/DiskImageTasks.h"
#include "kernel/Kernel.h"
#include "network/NetworkShareDlg.h"
#include "progress/ProgressSimpleDlg.h"
#include "tasks/FeatureTaskDlg.h"
#include "update/UpdateWizard.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>

namespace Core {

namespace {

// Bits of the attributes that the tree reports for a node. QueuedOrBusy is Busy plus 0x200000, so
// a node that has only 0x200000 can be stopped but does not block browsing, which tests Busy
// alone.
constexpr quint32 Network = 0x4;
constexpr quint32 Partition = 0x10;
constexpr quint32 Drive = 0x20;
constexpr quint32 Folder = 0x40;
constexpr quint32 File = 0x80;
constexpr quint32 Group = 0x20000;
constexpr quint32 VirtualNode = 0x2000;
constexpr quint32 QueuedOrBusy = 0x600000;
constexpr quint32 Busy = 0x400000;
constexpr int NameProperty = 2;
constexpr int PathProperty = 29;

// sizes 3: 32- and 48-pixel icons, 2: the 32-pixel one only; they put their
// size folder before the last part of the 16-pixel path.
CommandInfo command(const char* id, const char* icon, int sizes, const char* shortcut, const QString& text,
                    const QString& tip)
{
    // The larger paths are derived, not given: ":/tools/about" with sizes 3 yields
    // ":/tools/32/about" and ":/tools/48/about", with sizes 2 only the first. An empty icon has no
    // slash, so both stay empty whatever the size.
    CommandInfo info{QLatin1String(id), QLatin1String(icon), QString(), QString(), QLatin1String(shortcut), text, tip};
    const int cut = info.icon16.lastIndexOf(QLatin1Char('/'));
    if (cut > 0 && sizes >= 2)
        info.icon32 = info.icon16.left(cut) + QStringLiteral("/32") + info.icon16.mid(cut);
    if (cut > 0 && sizes >= 3)
        info.icon48 = info.icon16.left(cut) + QStringLiteral("/48") + info.icon16.mid(cut);
    return info;
}

QString programTitle()
{
    Framework::Application* app = Framework::Application::instance();
    return app ? app->applicationTitle() : ApplicationIdentity::productName;
}

Framework::IProcessingKernel* taskQueue()
{
    Framework::Application* app = Framework::Application::instance();
    return app ? app->processingKernel() : nullptr;
}

void report(const QString& text, int type)
{
    GenericError(text, type).reportUnder(nullptr, false, true);
}

// The system's save-file dialog, or the one tests put in its place; empty when cancelled.
QString askFileToSave(const QString& caption, const QString& start, const QString& filter,
                      const QString& note = QString())
{
    PathEditCtrl::Choice choice;
    choice.mode = 0;
    choice.title = caption;
    choice.start = start;
    choice.filter = filter;
    choice.note = note;
    return PathEditCtrl::choose(nullptr, choice);
}

// Where hardware-information files go until the user picks another folder:
// the user's documents, which an installed program can write, unlike its own folder.
QString defaultHardwareInfoFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // A documents folder that is unset or does not exist gives way to the home folder; the slash
    // at the end marks the result as a folder.
    return (!documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath()) + QLatin1Char('/');
}

// The wait cursor while one node is handled, whatever happens.
class WaitCursor {
public:
    // Qt stacks override cursors, so each one set needs its own restore; tying the restore to the
    // destructor covers an early continue, a return and an exception.
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

}

Commander::Commander()
{
    // The resources come first because the table's commands name icons in them, and the table
    // comes before updateNodeActions(), which looks up the registered actions.
    registerProcessingResources();
    registerTable();

    if (Framework::IProcessingKernel* queue = taskQueue()) {
        // The dialog is made for the first task: building it costs start-up time.
        connect(queue, &Framework::IProcessingKernel::executionStart, this,
                [this](ProcessTag* tag) { progressDialog()->onExecutionStart(tag); });
        // The end comes the same way: a dialog made for a short task's start
        // was not there when the job itself announced its end.
        connect(queue, &Framework::IProcessingKernel::executionComplete, this, [this](ProcessTag* tag) {
            if (m_progress)
                m_progress->onExecutionComplete(tag);
        });
        // Reads the selection when the signal arrives, not when it is connected, so the actions
        // match what is selected at the start or end of a task.
        const auto follow = [this] { updateNodeActions(selectedNodes()); };
        for (auto signal : {&Framework::IProcessingKernel::executionStart,
                            &Framework::IProcessingKernel::executionComplete})
            connect(queue, signal, this, follow);
        connect(queue, &Framework::IProcessingKernel::executionOptionsStart, this, follow);
        connect(queue, &Framework::IProcessingKernel::executionOptionsComplete, this, follow);
    }

    // F5 refreshes, Ctrl+F5 refreshes in full; the handler reads the Ctrl key.
    if (QAction* refresh = action(QStringLiteral("cmdRefresh")))
        refresh->setShortcuts({QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_F5)});
    updateNodeActions(NodeCoreList());
}

Commander::~Commander()
{
    // The dialog is made without a parent, so no parent deletes it; the pointer is null when no
    // task, scan or populate ever asked for it.
    delete m_progress;
}

// Makes the hidden dialog on the first call and returns the same one afterwards. Its nodeProcessed
// signal is passed on as nodeChanged, so listeners learn of processed nodes through the commander.
ProgressSimpleDlg* Commander::progressDialog() const
{
    if (!m_progress) {
        m_progress = new ProgressSimpleDlg;
        m_progress->hide();
        connect(m_progress, &ProgressSimpleDlg::nodeProcessed, const_cast<Commander*>(this), &Commander::nodeChanged);
    }
    return m_progress;
}

// Registers the command and joins its action to a slot of this class. The lambda has this as its
// context, so sender() inside the slot still returns the action; slots that read its name or data
// depend on that.
template <typename Slot>
void Commander::add(const CommandInfo& info, Slot slot)
{
    QAction* created = registerCommand(info);
    const QString id = info.id;
    // A command that is not in this version does nothing, however it is reached.
    connect(created, &QAction::triggered, this, [this, slot, id] {
        if (!isUnavailable(id))
            (this->*slot)();
    });
}

// Fills the table in three ways: definitions alone go into commands, registerCommand() makes an
// action without a slot, and add() also connects one. Availability is set last, when the commands
// it names are in the table.
void Commander::registerTable()
{
    const QString title = programTitle();
    // Definitions only: their actions are made, and connected, by whoever uses them.
    for (const CommandInfo& info :
         {command("cmdAbout", ":/tools/about", 3, "", tr("About"), tr("About %1.").arg(title)),
          command("cmdExitApp", ":/app/exit", 3, "Ctrl+Q", tr("Exit"), tr("Exit %1.").arg(title)),
          command("cmdSuspend", ":/app/suspend", 3, "", tr("Suspend"), tr("Keep programs and suspend computer.")),
          command("cmdReboot", ":/app/reboot", 3, "", tr("Reboot"),
                  tr("Closes all opened programs, shutdown and start computer again.")),
          command("cmdShutdown", ":/app/shutdown", 3, "", tr("Shutdown"),
                  tr("Closes all opened programs, shutdown and turn of the computer."))})
        commands.insert(info.id, info);

    QAction* selectAllAction = registerCommand(
        command("cmdNode_SelectAll", "", 0, "Ctrl+A", tr("Select All"), tr("Select all items.")));
    connect(selectAllAction, &QAction::triggered, this, &Commander::selectAll);
    add(command("cmdProperties", ":/tools/about", 3, "F4", tr("Properties"), tr("View item Properties.")),
        &Commander::triggerViewProperty);
    // Shares its slot with Properties; triggerViewProperty() tells the two apart by the action's
    // object name, so this id and the one compared there must stay the same.
    add(command("cmdSmartInfo", ":/tools/about", 3, "", tr("SMART Info"), tr("Physical Disk S.M.A.R.T. Properties.")),
        &Commander::triggerViewProperty);
    add(command("cmdRefresh", ":/tools/refresh", 3, "F5", tr("Refresh"),
                tr("Reload Disks and Volumes (Logical Drives).")),
        &Commander::triggerRefresh);
    add(command("cmdSettings", ":/tools/settings", 3, "F2", tr("Preferences..."), tr("Global Application Options.")),
        &Commander::triggerSettings);
    add(command("cmdHddInfo", ":/tools/hddinfo", 3, "", tr("Save Hardware Info as..."),
                tr("Create a Disk Diagnostic File.")),
        &Commander::triggerSaveHDDInfo);
    add(command("cmdOpenInOSBrowser", ":/explorer/folder/search", 2, "", tr("Open in File Explorer"),
                tr("Open selected item in OS default File Explorer.")),
        &Commander::triggerOpenDefaultBrowser);
    add(command("cmdHelp", ":/tools/help", 3, "F1", tr("Help"), tr("Open application help.")), &Commander::triggerHelp);
    add(command("cmdHelpContents", ":/tools/help", 3, "Ctrl+F1", tr("Help Contents"),
                tr("Open application help contents.")),
        &Commander::triggerHelpContents);

    // A web command whose page is not set is left out of the table altogether instead of being
    // shown disabled; the same holds for the request, profile and manual entries.
    if (!ApplicationIdentity::homePage.isEmpty())
        add(command("cmdWebHome", ":/varnu/online", 3, "", tr("%1 On-Line").arg(title),
                    tr("Browse %1 Home Page.").arg(title)),
            &Commander::triggerURL);
    if (!ApplicationIdentity::supportPage.isEmpty())
        add(command("cmdWebRequest", ":/tools/bug_report", 3, "", tr("Submit Request"),
                    tr("Submit assistance request - create a ticket to Technical Support.")),
            &Commander::triggerURL);
    if (!ApplicationIdentity::profilePage.isEmpty())
        add(command("cmdWebProfile", "", 0, "", tr("Sign-in"),
                    tr("Sign in on the support platform to follow your requests and licences.")),
            &Commander::triggerURL);
    if (!ApplicationIdentity::manualPage.isEmpty()) {
        const CommandInfo help = command("cmdWebHelp", ":/tools/help_online", 3, "Alt+F1", tr("Help On-Line"),
                                         tr("Browse On-Line help and Technical support pages."));
        commands.insert(help.id, help);
    }

    add(command("cmdRemove", ":/disk/remove", 3, "Del", tr("Remove"), tr("Remove virtual node from Devices List.")),
        &Commander::triggerNodeRemove);
    registerCommand(command("cmdOpenLogView", ":/tools/log", 3, "F8", tr("Application Log"),
                            tr("Open application log View.")));
    add(command("cmdLogSave", ":/edit/save_as", 3, "", tr("Save Log as..."), tr("Save application log at new location.")),
        &Commander::triggerSaveLog);
    add(command("cmdUpdate", "", 0, "", tr("Reload"), tr("Reload selected item(s) content.")),
        &Commander::triggerRefreshItem);
    add(command("cmdNode_Browse", ":/disk/view", 3, "Ctrl+B", tr("Open in File Browser"),
                tr("Open disk in File Browser view.")),
        &Commander::triggerOpenInBrowser);
    add(command("cmdOpen_Browser", ":/disk/view", 3, "", tr("File Browser"), tr("Browse Local Computer in separate view.")),
        &Commander::triggerOpenFileBrowser);
    add(command("cmdMapNetShare", ":/network/server/default", 2, "", tr("Map Network Share..."),
                tr("Map Network Share.")),
        &Commander::triggerMapNetworkShare);
    add(command("cmdMapDisconnect", "", 0, "", tr("Disconnect"), tr("Disconnect Map Network Share.")),
        &Commander::triggerMapNetworkDisconnect);
    add(command("cmdCheckUpdates", ":/tools/check_updates", 2, "", tr("Check for Updates"), tr("Check for Updates.")),
        &Commander::triggerCheckForUpdates);
    add(command("cmdDI_Create", ":/data/save", 3, "", tr("Create Disk Image..."),
                tr("Create Disk Image of selected item (disk, partition or volume).")),
        &Commander::triggerDiskImageCreate);
    add(command("cmdDI_Mount", ":/data/add", 3, "", tr("Mount Disk Image..."), tr("Mount Disk Image file as virtual disk.")),
        &Commander::triggerDiskImageMount);
    add(command("cmdDI_Open", ":/data/open", 3, "", tr("Open Disk Image..."),
                tr("Open Disk Image as a virtual disk using advanced configuration features.")),
        &Commander::triggerDiskImageOpen);
    add(command("cmdDI_Verify", ":/data/ok", 3, "", tr("Verify Disk Image..."), tr("Verify stored Disk Image file(s).")),
        &Commander::triggerDiskImageVerify);
    add(command("cmdNode_Pause", ":/disk/process/pause", 3, "", tr("Pause"),
                tr("Pause ongoing process on selected items.")),
        &Commander::triggerPauseSelected);
    add(command("cmdNode_Stop", ":/disk/process/stop", 3, "", tr("Stop"), tr("Stop ongoing process on selected items.")),
        &Commander::triggerStopSelected);
    add(command("cmdNode_StopAll", ":/disk/process/stopall", 3, "", tr("Stop All"), tr("Stop all ongoing process.")),
        &Commander::triggerStopAll);
    add(command("cmdPreview", ":/tools/picture", 3, "", tr("File Preview"), tr("Preview selected file.")),
        &Commander::triggerFilePreview);

    // Their handlers, views and dialogs are not in this version: they show,
    // disabled, with a tip that says so. Pausing a task is not offered at all.
    for (const char* id : {"cmdSuspend", "cmdReboot", "cmdShutdown", "cmdNode_Pause"})
        setUnavailable(QLatin1String(id));
    // Creating an image needs the page the program gives.
    if (!DiskImages::OptionsCreate::hasSheetFactory())
        setUnavailable(QStringLiteral("cmdDI_Create"));
}

// Lets the base class make the action, then connects the on-line help, the only id wired here.
// Each action created for it gets its own connection, and availability is tested when it is
// triggered, not when it is made.
QAction* Commander::createAction(const QString& id, QWidget* parent)
{
    QAction* created = IFeatureCommander::createAction(id, parent);
    // Only a definition here: whoever shows it gets an action that works.
    if (created && id == QLatin1String("cmdWebHelp"))
        connect(created, &QAction::triggered, this, [this, id] {
            if (!isUnavailable(id))
                triggerURL();
        });
    return created;
}

// Sets the state and the tips together. Commands marked unavailable are left alone, so their own
// tip is not replaced by a reason that a selection could cure. Stop disabled for lack of work
// reads "Stop: no process is running"; enabled again, it gets its normal tip back.
void Commander::enable(const char* id, bool enabled, const QString& reason)
{
    const QString key = QLatin1String(id);
    QAction* command = isUnavailable(key) ? nullptr : action(key);
    if (!command)
        return;
    const CommandInfo info = commandInfo(key);
    command->setEnabled(enabled);
    // A disabled command says why.
    command->setToolTip(enabled ? info.tip : QStringLiteral("%1: %2").arg(info.text, reason));
    command->setStatusTip(command->toolTip());
}

void Commander::updateActions()
{
    Framework::IProcessingKernel* queue = taskQueue();
    // Queued tasks count as busy too, so Refresh and Preferences stay off between two tasks of a
    // queue. Without a queue nothing is busy: they are on and the stop commands off.
    const bool busy = queue && (queue->isExecuting() || !queue->isQueueEmpty());
    for (const char* id : {"cmdRefresh", "cmdSettings", "cmdExitApp"})
        enable(id, !busy, tr("wait until the running processes end"));
    for (const char* id : {"cmdNode_Stop", "cmdNode_StopAll"})
        enable(id, busy, tr("no process is running"));
}

// Sets the commands that depend on the selection, after those that depend on the queue alone.
// updateActions() must run first: it sets Stop by any running task, and the selection's own state
// then overrides that.
void Commander::updateNodeActions(const NodeCoreList& nodes)
{
    updateActions();
    const Framework::INodeTree* tree = Framework::nodeTree();
    // The bits of all nodes are joined, so one queued or busy node is enough to enable Stop, and
    // one busy node is enough to disable browsing for the whole selection.
    quint32 attributes = 0;
    for (NodeCore* node : nodes)
        attributes |= tree && node ? tree->attributes(node) : 0;
    enable("cmdNode_Stop", attributes & QueuedOrBusy, tr("no process runs on the selected items"));
    enable("cmdNode_Browse", !(attributes & Busy), tr("the selected items are busy"));
    // These would do nothing without a selection.
    for (const char* id : {"cmdProperties", "cmdUpdate"})
        enable(id, !nodes.isEmpty(), tr("select an item first"));
    // Only the program's tree hands out real nodes.
    const NodeRoot* root = NodeRoot::existingInstance();
    // Decides whether dynamic_cast may be used on the nodes: with another tree the pointers need
    // not refer to real node objects, and casting them would be undefined.
    const bool realNodes = root && tree == static_cast<const Framework::INodeTree*>(root);
    // S.M.A.R.T. data come from a disk that gives them: the one selected, or
    // the one its partition or volume lies on.
    NodeCore* diskNode = !nodes.isEmpty() && nodes.first() && tree ? tree->deviceNode(nodes.first()) : nullptr;
    const auto* disk = realNodes ? dynamic_cast<const NodeDevice*>(diskNode) : nullptr;
    // With real nodes the disk must have the SmartReady flag; with another tree a device node is
    // enough, as its flags cannot be read.
    const bool smartData = realNodes ? disk && (disk->flags() & DeviceFlags::SmartReady) : diskNode != nullptr;
    enable("cmdSmartInfo", smartData,
           nodes.isEmpty() ? tr("select an item first")
           : !diskNode     ? tr("select a disk, or a partition or volume on one")
                           : tr("the disk gives no S.M.A.R.T. data"));
    // Imaging needs a disk: the selected one, or the one its partition or volume lies on.
    const bool onDisk = realNodes && nodes.size() == 1 && nodes.first() && Core::Kernel::diskOf(nodes.first());
    enable("cmdDI_Create", onDisk, tr("select a disk, partition or volume first"));

    // Remove takes only what the program itself put in the list: mounted
    // images and built disks. A system disk or a file stays.
    bool removable = !nodes.isEmpty();
    for (NodeCore* node : nodes)
        removable = removable && isRemovableDisk(node);
    // The null node makes refusal() return its general text for Remove, so that text is kept in
    // one place.
    enable("cmdRemove", removable,
           nodes.isEmpty() ? tr("select a mounted disk image first") : refusal(QStringLiteral("cmdRemove"), nullptr));

    bool openable = !nodes.isEmpty();
    QString why = tr("select a volume, folder or network place first");
    // Stops at the first node without an address, so the tip gives that node's reason; the text
    // above stays for an empty selection.
    for (NodeCore* node : nodes) {
        if (!openable)
            break;
        QString reason;
        openable = !addressOf(node, &reason).isEmpty();
        if (!openable && !reason.isEmpty())
            why = reason;
    }
    enable("cmdOpenInOSBrowser", openable, why);
}

// Tells why a command cannot be used on one node; an empty text means that it can. Only Remove and
// Open in File Explorer are judged by node, and the latter relies on addressOf() giving a reason
// with each empty address.
QString Commander::refusal(const QString& id, NodeCore* node)
{
    if (id == QLatin1String("cmdRemove"))
        return isRemovableDisk(node) ? QString()
                                     : tr("only a mounted disk image or a built disk can be removed from the list");
    QString reason;
    if (id == QLatin1String("cmdOpenInOSBrowser") && addressOf(node, &reason).isEmpty())
        return reason;
    return QString();
}

bool Commander::allows(const QString& id, NodeCore* node) const
{
    return refusal(id, node).isEmpty();
}

QString Commander::tipFor(const QString& id, NodeCore* node) const
{
    if (id != QLatin1String("cmdRemove") && id != QLatin1String("cmdOpenInOSBrowser"))
        return QString();
    const CommandInfo info = commandInfo(id);
    const QString reason = refusal(id, node);
    return reason.isEmpty() ? info.tip : QStringLiteral("%1: %2").arg(info.text, reason);
}

// A disk is a node that is its own device: for a partition deviceNode() gives the disk it lies on,
// so it fails the first test. A real disk then needs at least one of the image, virtual or RAID
// flags.
bool Commander::isRemovableDisk(NodeCore* node)
{
    const Framework::INodeTree* tree = Framework::nodeTree();
    if (!node || !tree || tree->deviceNode(node) != node)
        return false;
    // Only the program's tree hands out real nodes; another says it by the
    // node's attribute.
    const NodeRoot* root = NodeRoot::existingInstance();
    if (!root || tree != static_cast<const Framework::INodeTree*>(root))
        return tree->attributes(node) & VirtualNode;
    const auto* disk = dynamic_cast<const NodeDevice*>(node);
    return disk && (disk->flags() & (DeviceFlags::DiskImage | DeviceFlags::Virtual | DeviceFlags::Raid));
}

void Commander::triggerSettings()
{
    QString page;
    if (auto* sender = qobject_cast<QAction*>(this->sender())) {
        // Taken and cleared at once, so the action opens the dialog without a page the next time
        // unless one is set again.
        page = sender->data().toString();
        sender->setData(QVariant());
    }
    LogEntry* owner = ApplicationLog::log(tr("Modifying application settings"), 0x1, 0x240);
    // Reads the stored initialisation options anew on each call, so the values before and after
    // the dialog can be compared. Without settings both are 0 and no restart follows.
    const auto storageInit = [] {
        SettingsXml* settings = SettingsXml::instance();
        return settings ? settings->root().child(QStringLiteral("storages")).readUInt(Framework::GeneralSheet::initKey())
                        : 0u;
    };
    const quint32 initBefore = storageInit();
    if (SettingsDlg::showSettings(page, nullptr) != QDialog::Accepted) {
        ApplicationLog::log(tr("Changing Application settings has been canceled"), 0x2, 0x210, owner);
        return;
    }
    Framework::Application* app = Framework::Application::instance();
    if (app)
        app->reloadSettings();
    ApplicationLog::log(tr("Application Settings has been changed"), 0x10, 0x210, owner);
    // The kernel enumerates the disks only at start.
    if (app && storageInit() != initBefore)
        app->restart();
}

// Sends null before the node, so that a listener already showing this node sees a change instead
// of a repeat.
void Commander::onNodeChanged(NodeCore* node)
{
    emit propertyNode(nullptr);
    emit propertyNode(node);
    emit nodeChanged(node);
}

void Commander::triggerViewProperty()
{
    const NodeCoreList nodes = selectedNodes();
    if (nodes.isEmpty())
        return;
    if (sender() && sender()->objectName() == QLatin1String("cmdSmartInfo"))
        emit propertySmart(nodes.first(), true);
    else
        emit propertyNode(nodes.first(), true);
}

void Commander::triggerRefresh()
{
    // Ctrl is read while the handler runs, so holding it when clicking the menu entry asks for the
    // full refresh too: mode 2 with Ctrl, 0 without.
    if (Framework::INodeTree* tree = Framework::nodeTree())
        tree->refreshStorages(QGuiApplication::keyboardModifiers() & Qt::ControlModifier ? 2 : 0);
}

void Commander::triggerCheckForUpdates()
{
    if (!Update::runUpdateWizard())
        return;
    if (Framework::Application* app = Framework::Application::instance())
        app->restart();
}

void Commander::triggerRefreshItem()
{
    Framework::INodeTree* tree = Framework::nodeTree();
    // Starts a forced populate for each node. The first node that is not a static one ends the
    // loop with an error, while those before it have already been started.
    for (NodeCore* node : selectedNodes()) {
        if (!tree || !tree->staticNode(node)) {
            report(tr("Invalid Item to refresh (populate)"), 5);
            return;
        }
        emit nodeAboutToChange(node);
        progressDialog()->startPopulate(node, true, false);
    }
}

// Removes the selected disks from the tree one by one. Nodes that are not their own device are
// passed over in silence, busy disks are reported and kept, and the loop goes on with the next.
// The session change is announced once at the end, even when nothing was removed.
void Commander::triggerNodeRemove()
{
    const NodeCoreList nodes = selectedNodes();
    if (nodes.isEmpty()) {
        report(tr("No context elements. Command has been canceled"), 0);
        return;
    }
    Framework::INodeTree* tree = Framework::nodeTree();
    for (NodeCore* node : nodes) {
        QString busyName;
        {
            WaitCursor wait;
            if (!tree || tree->deviceNode(node) != node)
                continue;
            if (tree->attributes(node) & QueuedOrBusy)
                busyName = tree->text(node, NameProperty);
            else
                tree->removeDeviceNode(node);
        }
        // Reported with the wait cursor gone: the report restores every cursor.
        if (!busyName.isNull())
            report(tr("Unable to remove %1 - disk is busy").arg(busyName), 0);
    }
    if (Framework::Application* app = Framework::Application::instance())
        app->notifySessionStateChanged();
}

// Joins a mount point and a path on the volume and returns the result only when it exists and lies
// inside the mount. With the mount at /media/usb, the entry "docs" gives /media/usb/docs, but
// "../other" resolves to /media/other and gives an empty text.
QString Commander::pathInsideMount(const QString& mountPoint, const QString& entryPath)
{
    // canonicalFilePath() resolves links and returns an empty text for a missing path, so both
    // sides are compared in their final form.
    const QString root = mountPoint.isEmpty() ? QString() : QFileInfo(mountPoint).canonicalFilePath();
    if (root.isEmpty())
        return QString();
    // Names come from the disk: ".." or a link may point anywhere.
    const QString path = QFileInfo(root + QLatin1Char('/') + entryPath).canonicalFilePath();
    // The slash at the end keeps /media/usb2 from passing as a part of /media/usb; a mount at "/"
    // already ends with one.
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (path.isEmpty() || (path != root && !path.startsWith(prefix)))
        return QString();
    return path;
}

// Finds the local path under which the system shows a node: a volume's mount point, that of a
// partition's volume, a folder inside its volume's mount, or a share's mount folder. Each empty
// result fills reason when one is given, which refusal() and updateNodeActions() rely on.
QString Commander::addressOf(NodeCore* node, QString* reason)
{
    const Framework::INodeTree* tree = Framework::nodeTree();
    // A missing tree or node gives 0 and so ends in the last branch; the branches before it can
    // use the tree without a test.
    const quint32 attributes = tree && node ? tree->attributes(node) : 0;
    const QString notMounted = tr("the volume is not mounted by the system");
    QString address;
    if (attributes & Drive) {
        address = pathInsideMount(tree->mountPoint(node), QString());
    } else if (attributes & Partition) {
        NodeCore* drive = tree->driveNode(node);
        address = drive ? pathInsideMount(tree->mountPoint(drive), QString()) : QString();
    } else if (attributes & (Folder | Group)) {
        NodeCore* folder = attributes & Folder ? node : tree->groupFolder(node);
        if (folder)
            address = pathInsideMount(tree->mountPoint(tree->driveNode(folder)), tree->entryPath(folder));
    } else if (attributes & Network) {
        // The file manager is handed the folder the share is mounted at, never
        // the share's remote path.
        address = pathInsideMount(tree->mountPoint(node), QString());
        if (address.isEmpty()) {
            if (reason)
                *reason = tr("the share is not mounted on this computer");
            return QString();
        }
    } else {
        if (reason)
            *reason = tr("only a volume, folder or network place opens in the file manager");
        return QString();
    }
    // Only what the system itself has mounted opens in its file manager.
    if (address.isEmpty() && reason)
        *reason = notMounted;
    return address;
}

void Commander::openAddress(NodeCore* node) const
{
    QString reason;
    const QString address = addressOf(node, &reason);
    if (address.isEmpty())
        throw GenericError(tr("Cannot open in File Explorer: %1").arg(reason), 5);
    ::openExternal(address);
}

void Commander::triggerOpenDefaultBrowser()
{
    const NodeCoreList nodes = selectedNodes();
    try {
        if (nodes.isEmpty())
            throw GenericError(tr("No context elements. Command has been canceled"), 0);
        // The first node without an address ends the loop; those before it have been opened by
        // then, the rest are not tried.
        for (NodeCore* node : nodes)
            openAddress(node);
    } catch (const GenericError& error) {
        error.reportUnder(nullptr, false, true);
    }
}

void Commander::triggerOpenInBrowser()
{
    const NodeCoreList nodes = selectedNodes();
    if (nodes.isEmpty()) {
        // Null asks for the browser without a starting node, as the separate File Browser command
        // does.
        emit openInFileBrowser(nullptr);
        return;
    }
    const Framework::INodeTree* tree = Framework::nodeTree();
    for (NodeCore* node : nodes) {
        if (NodeStatic* folder = tree ? tree->staticNode(node) : nullptr)
            emit openInFileBrowser(folder);
    }
}

void Commander::triggerOpenFileBrowser()
{
    emit openInFileBrowser(nullptr);
}

void Commander::triggerFilePreview()
{
    const NodeCoreList nodes = selectedNodes();
    const Framework::INodeTree* tree = Framework::nodeTree();
    if (nodes.isEmpty())
        report(tr("No context elements. Command has been canceled."), 0);
    else if (tree && (tree->attributes(nodes.first()) & File))
        emit previewFile(nodes.first(), true);
    else
        report(tr("Invalid item to preview."), 5);
}

void Commander::triggerStopSelected()
{
    if (Framework::IProcessingKernel* queue = taskQueue())
        queue->stopNodes(selectedNodes(), false);
}

void Commander::triggerStopAll()
{
    ApplicationLog::log(tr("Commence stop all processes"), 0, 0x240);
    if (Framework::IProcessingKernel* queue = taskQueue())
        queue->stopAll();
}

// Reads the value stored in the sending action and clears it, so a later trigger of the same
// action does not use it again. It must be called while a slot runs, as sender() is null otherwise
// and the result empty.
QString Commander::takeActionData()
{
    auto* sender = qobject_cast<QAction*>(this->sender());
    if (!sender)
        return QString();
    const QString value = sender->data().toString();
    sender->setData(QVariant());
    return value;
}

NodeRoot* Commander::imageTree() const
{
    return NodeRoot::existingInstance();
}

void Commander::triggerMapNetworkShare()
{
    const QString share = takeActionData();
    // A cancelled dialog is thrown as well, so it leaves by the same catch: its type 5 is kept,
    // while type 1 is reported as 0.
    try {
        if (!NetworkShareDlg::execMapping(share, nullptr))
            throw GenericError(tr("Mapping Network Share has been canceled"), 5);
    } catch (const GenericError& error) {
        // The user waits at the dialog for this mapping: its failure is shown, not only logged.
        GenericError(error.text(), error.type() == 1 ? 0 : error.type()).report();
    }
}

// Wraps the disconnection in the pair nodeAboutToChange and nodeChanged for the network node. The
// second is sent after a failure too, so the pair is always complete; without a network node the
// share is still disconnected.
void Commander::triggerMapNetworkDisconnect()
{
    const QString name = takeActionData();
    const Framework::INodeTree* tree = Framework::nodeTree();
    NodeCore* network = tree ? tree->networkNode() : nullptr;
    if (network)
        emit nodeAboutToChange(network);
    try {
        Framework::cancelNetworkShare(name);
    } catch (const GenericError& error) {
        GenericError(error.text(), 0).report();
    }
    if (network)
        emit nodeChanged(network);
}

// Mounts from options on the stack: mountDiskImage() runs the mount directly and deletes nothing,
// unlike runImageTask(), whose options live on in the queue.
void Commander::triggerDiskImageMount()
{
    ++diskImageMounts;
    // Without a path the mount page asks for the file.
    DiskImages::OptionsOpen options(takeActionData(), 0x300);
    mountDiskImage(&options);
}

void Commander::triggerDiskImageOpen()
{
    DiskImages::OptionsOpen options(QString(), DiskImages::OptionsOpen::Mask);
    mountDiskImage(&options);
}

// Takes ownership of options made with new. They go to the queue on success; on a GenericError the
// error is stored in them and they are deleted here, so callers must not touch them afterwards.
void Commander::runImageTask(ProcessingOptions* options)
{
    try {
        // A constructor cannot return a failure, so it leaves one in the result, which is turned
        // into an error before a dialog is shown.
        if (options->result() != 0)
            throw GenericError(options->resultText(), 0);
        if (!options->execTaskDialog(FeatureSheetAttr(0x4004), nullptr))
            throw GenericError(tr("%1 has been canceled").arg(options->title()), 4);
        // enqueue() is called on the concrete kernel; a missing queue or one of another class
        // fails the cast and is reported.
        auto* queue = dynamic_cast<Kernel*>(taskQueue());
        if (!queue)
            throw GenericError(tr("The task queue is not running"), 0);
        queue->enqueue(options);
    } catch (const GenericError& error) {
        options->setError(error);
        delete options;
    }
}

void Commander::triggerDiskImageCreate()
{
    runImageTask(new DiskImages::OptionsCreate(selectedNode(), ProcessingMask::ShowDialog));
}

void Commander::triggerDiskImageVerify()
{
    runImageTask(new DiskImages::OptionsVerify(selectedNode(), 0x2400000000000900ull));
}

// Mounts an image and returns its disk, or null when the options were already in error, the dialog
// was cancelled or the mount failed. With an application present the session signal is sent in
// each of these cases. The options stay with the caller.
NodeDevice* Commander::mountDiskImage(DiskImages::OptionsOpen* options)
{
    NodeDevice* disk = nullptr;
    // An image that could not be read was reported when the options were made.
    if (options->result() == 0)
        disk = mountNow(options);
    if (Framework::Application* app = Framework::Application::instance())
        emit app->sessionStateChanged();
    return disk;
}

// Asks for the options, mounts the image and records it, in that order, so an image that fails to
// mount enters neither list. A failure is stored in the options and answered with null.
NodeDevice* Commander::mountNow(DiskImages::OptionsOpen* options)
{
    try {
        if (!options->execTaskDialog(FeatureSheetAttr(0x4004), nullptr))
            throw GenericError(tr("%1 has been canceled").arg(options->title()), 4);
        // Set only after the dialog, in which the user still works, and gone again before the
        // catch block handles an error.
        const WaitCursor wait;
        options->logState(nullptr);
        NodeRoot* root = imageTree();
        if (!root)
            throw GenericError(tr("Unable to get access to kernel root - operation terminated"), 0);
        NodeDevice* disk = root->mountImage(*options);
        const DiskImages::Descriptor& image = options->descriptor;
        if (SettingsXml* settings = SettingsXml::instance()) {
            Framework::Application::addRecentEntry(settings->rootChild(QStringLiteral("processing"))
                                                       .child(QStringLiteral("disk-image"))
                                                       .child(QStringLiteral("recent-files")),
                                                   image.path, image.caption, 6);
            if (options->autoload)
                Framework::Application::addRecentEntry(
                    settings->rootChild(QStringLiteral("storages")).child(QStringLiteral("mounted-images")),
                    image.path, image.caption, 0);
        }
        options->finishCurrent({QStringLiteral("mount"), true}, QStringLiteral("disk-image"));
        return disk;
    } catch (const GenericError& error) {
        options->setError(error);
        return nullptr;
    }
}

QThread* Commander::triggerScanVolume(NodeCore* node, bool forced, bool isUnstoppable)
{
    return progressDialog()->startScanVolume(node, forced, isUnstoppable);
}

QThread* Commander::triggerPopulate(NodeCore* node, bool forced, bool isUnstoppable)
{
    return progressDialog()->startPopulate(node, forced, isUnstoppable);
}

// Writes the hardware file and returns whether it was saved. Quiet mode opens no file dialog and
// uses the given path or the standard name; otherwise the user chooses. Failures, a cancelled
// choice included, are reported, copied to failure when given and answered with false.
bool Commander::saveHardwareInfo(bool quiet, const QString& path, QString* failure)
{
    SettingsXml* settings = SettingsXml::instance();
    const SettingsXmlElement environment =
        settings ? settings->rootChild(QStringLiteral("general")).child(QStringLiteral("environment"))
                 : SettingsXmlElement();
    QString folder = environment.readPath({QStringLiteral("path"), defaultHardwareInfoFolder()});
    // QDir takes an empty path as the current directory, so an empty setting is replaced by the
    // default folder first.
    if (folder.isEmpty())
        folder = defaultHardwareInfoFolder();
    const QDir base(QDir::fromNativeSeparators(folder));
    QString fileName;
    // An absolute path is kept as it is and a relative one joins the folder: "hw.xml" with
    // /home/u/docs gives /home/u/docs/hw.xml.
    if (quiet)
        fileName = base.absoluteFilePath(path.isEmpty() ? ApplicationIdentity::hardwareInfoFileName
                                                        : QDir::fromNativeSeparators(path));
    else
        fileName = askFileToSave(tr("Save Hardware Info File"),
                                 base.absoluteFilePath(ApplicationIdentity::hardwareInfoFileName),
                                 tr("Hardware Info File (*.xml)"),
                                 tr("The file holds your user name, the computer's host name and the serial "
                                    "numbers of its disks. Think twice before you share it."));
    try {
        if (fileName.isEmpty())
            throw GenericError(tr("Saving Hardware info file has been canceled"), 5);
        fileName = normalizePath(fileName);
        const Framework::INodeTree* tree = Framework::nodeTree();
        if (!tree)
            throw GenericError(tr("Unable to save Hardware Info file at %1").arg(fileName), 0);
        tree->saveHardwareInfo(fileName);
        // Only a finished save changes the remembered folder; a cancelled or failed one has left
        // by an exception before.
        if (settings) {
            environment.child(QStringLiteral("path")).setText(normalizePath(QFileInfo(fileName).absolutePath()));
            environment.save();
        }
        const QString saved = tr("Hardware Info File has been saved at '%1'").arg(fileName);
        ApplicationLog::log(saved, 0x10, 0x210);
        if (!quiet)
            Message::showRemembered(saved, 0x01, {QStringLiteral("confirm"), true}, QStringLiteral("hardware-info"));
        return true;
    } catch (const GenericError& error) {
        error.report(quiet);
        if (failure)
            *failure = error.text();
        return false;
    }
}

void Commander::triggerSaveHDDInfo()
{
    saveHardwareInfo(false);
}

void Commander::triggerSaveLog()
{
    LogEntry* owner = ApplicationLog::log(tr("Save Application Log File"), 0, 0x210);
    ApplicationLog* log = ApplicationLog::instance();
    if (!log)
        return;
    try {
        const QString answer = askFileToSave(tr("Save Log File"), log->logFileName(),
                                             tr("Application Log Files (*.log *.txt)"));
        if (answer.isEmpty())
            throw GenericError(tr("Saving Application log file has been canceled"), 5);
        // Brought to the same form as logFileName() below, so that the comparison tests the file
        // and not its spelling.
        const QString path = normalizePath(answer);
        log->setLogFile(path);
        // The log keeps no file it could not open: saying "saved" then would be false.
        if (!log->isFileOpen() || normalizePath(log->logFileName()) != path)
            throw GenericError(tr("Unable to save Application log file at %1").arg(path), 0);
        if (log->testAny(0x1))
            ApplicationLog::log(tr("All forthcoming log entries will be written to the new location"), 0x1, 0x210,
                                owner);
        const QString saved = tr("Log file has been saved to '%1'").arg(path);
        ApplicationLog::log(saved, 0x10, 0x210, owner);
        Message::showRemembered(saved, 0x01, {QStringLiteral("show"), true}, QStringLiteral("log"));
    } catch (const GenericError& error) {
        error.reportUnder(owner, false, true);
    }
}

void Commander::triggerHelp()
{
    Framework::Application* app = Framework::Application::instance();
    if (!app)
        return;
    // Without any help source the request would do nothing: say why instead.
    const Framework::IHelpController* help = app->helpController();
    // A missing controller and one that reports no attributes are treated alike; only otherwise is
    // the request passed to the application.
    if (!help || help->attributes() == 0) {
        GenericError(tr("No help can be shown: neither the help collection %1.qhc nor the manual %1.pdf is "
                        "beside the program.")
                         .arg(ApplicationIdentity::helpName),
                     0)
            .report();
        return;
    }
    app->showHelp(QString());
}

void Commander::triggerHelpContents()
{
    triggerHelp();
}

// Opens the page that belongs to the sending action's object name; a call without a sender or with
// an unknown name does nothing. The ids must match those in registerTable().
void Commander::triggerURL()
{
    const QString id = sender() ? sender()->objectName() : QString();
    if (id == QLatin1String("cmdWebHome")) {
        ::openExternal(ApplicationIdentity::homePage);
    } else if (id == QLatin1String("cmdWebHelp")) {
        ::openExternal(ApplicationIdentity::manualPage);
    } else if (id == QLatin1String("cmdWebProfile")) {
        ::openExternal(ApplicationIdentity::profilePage);
    } else if (id == QLatin1String("cmdWebRequest")) {
        // The two characters "/n" mark the line breaks of the prefilled text.
        QString text = QStringLiteral("Submit an issue with '%1' (%2)/n/nPlease attach log files, hardware info file "
                                      "and screen shots (if applicable)")
                           .arg(programTitle(), ApplicationIdentity::version);
        // The text becomes part of an address, so blanks and line breaks are percent-encoded: "a
        // b/nc" turns into "a%20b%0Ac". The two-argument arg() below fills both places in one pass
        // and so does not take the "%20" in the text for a placeholder.
        text.replace(QLatin1Char(' '), QLatin1String("%20"));
        text.replace(QLatin1String("/n"), QLatin1String("%0A"));
        ::openExternal(QStringLiteral("%1?description=%2").arg(ApplicationIdentity::supportPage, text));
    }
}

}
