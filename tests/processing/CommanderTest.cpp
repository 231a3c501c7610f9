/*
 * Triggers the commands of Core::Commander and checks their QActions, signals and log lines
 * against a fake tree, queue and selection. Nodes reach the commander in two ways:
 * updateNodeActions takes a list and settles which actions are enabled and what their tips say,
 * while a triggered handler takes its nodes from selectionSource. Tests of enabling therefore call
 * the first, tests of effects call select, and some call both. Effects show in the lists the fakes
 * record, in the boxes and the log, and in the platform's list of opened paths, which outlives a
 * single test and is cleared before use.
 */
#include "CommandTestSupport.h"
#include "ProcessingTestSupport.h"

#include "ApplicationIdentity.h"
#include "commands/Commander.h"
#include "images/DiskImageTasks.h"
#include "progress/ProgressSimpleDlg.h"
#include "platform/FrameworkPlatform.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace CommandTest;
using namespace ProcessingTest;

namespace {

class CommanderFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log and the recorded boxes are not members of the fixture, so without this a line
        // left by an earlier test could satisfy a contains check here.
        clearLogAndBoxes();
        commander.selectionSource = &selection;
    }
    // Changes only what the selection source returns. The actions keep their enabled state and
    // tips until updateNodeActions is called.
    void select(std::initializer_list<NodeCore*> nodes) { selection.nodes = NodeCoreList(nodes); }
    QAction* action(const char* id) { return commander.action(QLatin1String(id)); }
    // Gives the box texts in the order shown. Each stretch from a < to the next > is dropped, but
    // character entities stay encoded, so an expected text must avoid characters that get escaped.
    QStringList shownTexts() const
    {
        QStringList texts;
        // Boxes show their text as rich text.
        for (const auto& box : boxes().shown)
            texts << QString(box.text).remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        return texts;
    }

    // The order of these three members matters. The environment comes first, so the tree and queue
    // are installed before the commander is built and are taken away only after it is destroyed;
    // the selection likewise outlives the commander that points to it.
    Environment environment;
    FakeSelection selection;
    Core::Commander commander;
};

// The loop goes from the rows to the commander, so a new command is checked only once its row is
// added here.
TEST_F(CommanderFixture, TheTableHoldsEveryCommandWithItsIconsShortcutTextAndTip)
{
    struct Row {
        const char* id;
        const char* icon16;
        const char* icon32;
        const char* icon48;
        const char* shortcut;
        const char* text;
    };
    // An empty string means that the command has no such icon or shortcut, and it is compared like
    // any other value: cmdUpdate must have neither icons nor a shortcut.
    const Row rows[] = {
        {"cmdAbout", ":/tools/about", ":/tools/32/about", ":/tools/48/about", "", "About"},
        {"cmdExitApp", ":/app/exit", ":/app/32/exit", ":/app/48/exit", "Ctrl+Q", "Exit"},
        {"cmdSuspend", ":/app/suspend", ":/app/32/suspend", ":/app/48/suspend", "", "Suspend"},
        {"cmdReboot", ":/app/reboot", ":/app/32/reboot", ":/app/48/reboot", "", "Reboot"},
        {"cmdShutdown", ":/app/shutdown", ":/app/32/shutdown", ":/app/48/shutdown", "", "Shutdown"},
        {"cmdNode_SelectAll", "", "", "", "Ctrl+A", "Select All"},
        {"cmdProperties", ":/tools/about", ":/tools/32/about", ":/tools/48/about", "F4", "Properties"},
        {"cmdSmartInfo", ":/tools/about", ":/tools/32/about", ":/tools/48/about", "", "SMART Info"},
        {"cmdRefresh", ":/tools/refresh", ":/tools/32/refresh", ":/tools/48/refresh", "F5", "Refresh"},
        {"cmdSettings", ":/tools/settings", ":/tools/32/settings", ":/tools/48/settings", "F2", "Preferences..."},
        {"cmdHddInfo", ":/tools/hddinfo", ":/tools/32/hddinfo", ":/tools/48/hddinfo", "", "Save Hardware Info as..."},
        {"cmdOpenInOSBrowser", ":/explorer/folder/search", ":/explorer/folder/32/search", "", "",
         "Open in File Explorer"},
        {"cmdHelp", ":/tools/help", ":/tools/32/help", ":/tools/48/help", "F1", "Help"},
        {"cmdHelpContents", ":/tools/help", ":/tools/32/help", ":/tools/48/help", "Ctrl+F1", "Help Contents"},
        {"cmdWebRequest", ":/tools/bug_report", ":/tools/32/bug_report", ":/tools/48/bug_report", "", "Submit Request"},
        {"cmdWebHelp", ":/tools/help_online", ":/tools/32/help_online", ":/tools/48/help_online", "Alt+F1",
         "Help On-Line"},
        {"cmdRemove", ":/disk/remove", ":/disk/32/remove", ":/disk/48/remove", "Del", "Remove"},
        {"cmdOpenLogView", ":/tools/log", ":/tools/32/log", ":/tools/48/log", "F8", "Application Log"},
        {"cmdLogSave", ":/edit/save_as", ":/edit/32/save_as", ":/edit/48/save_as", "", "Save Log as..."},
        {"cmdUpdate", "", "", "", "", "Reload"},
        {"cmdNode_Browse", ":/disk/view", ":/disk/32/view", ":/disk/48/view", "Ctrl+B", "Open in File Browser"},
        {"cmdOpen_Browser", ":/disk/view", ":/disk/32/view", ":/disk/48/view", "", "File Browser"},
        {"cmdMapNetShare", ":/network/server/default", ":/network/server/32/default", "", "",
         "Map Network Share..."},
        {"cmdMapDisconnect", "", "", "", "", "Disconnect"},
        {"cmdCheckUpdates", ":/tools/check_updates", ":/tools/32/check_updates", "", "", "Check for Updates"},
        {"cmdDI_Create", ":/data/save", ":/data/32/save", ":/data/48/save", "", "Create Disk Image..."},
        {"cmdDI_Mount", ":/data/add", ":/data/32/add", ":/data/48/add", "", "Mount Disk Image..."},
        {"cmdDI_Open", ":/data/open", ":/data/32/open", ":/data/48/open", "", "Open Disk Image..."},
        {"cmdDI_Verify", ":/data/ok", ":/data/32/ok", ":/data/48/ok", "", "Verify Disk Image..."},
        {"cmdNode_Pause", ":/disk/process/pause", ":/disk/process/32/pause", ":/disk/process/48/pause", "", "Pause"},
        {"cmdNode_Stop", ":/disk/process/stop", ":/disk/process/32/stop", ":/disk/process/48/stop", "", "Stop"},
        {"cmdNode_StopAll", ":/disk/process/stopall", ":/disk/process/32/stopall", ":/disk/process/48/stopall", "",
         "Stop All"},
        {"cmdPreview", ":/tools/picture", ":/tools/32/picture", ":/tools/48/picture", "", "File Preview"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const CommandInfo info = commander.commandInfo(QLatin1String(row.id));
        // An unknown id ends the test at its row, since comparing the remaining fields would only
        // add noise; the trace names the id.
        ASSERT_TRUE(commander.hasCommand(QLatin1String(row.id)));
        EXPECT_EQ(info.icon16, QLatin1String(row.icon16));
        EXPECT_EQ(info.icon32, QLatin1String(row.icon32));
        EXPECT_EQ(info.icon48, QLatin1String(row.icon48));
        EXPECT_EQ(info.shortcut, QLatin1String(row.shortcut));
        EXPECT_EQ(info.text, QLatin1String(row.text));
        // Tips are only required to exist here. The one compared in full is that of cmdExitApp
        // below, because it is built from the application title.
        EXPECT_FALSE(info.tip.isEmpty());
        // Every named icon is compiled in.
        for (const QString& icon : {info.icon16, info.icon32, info.icon48}) {
            // Paths that begin with a colon are looked up in Qt's resource system, so this fails
            // when the resource file lacks the icon or is not linked into the test program.
            EXPECT_TRUE(icon.isEmpty() || QFile::exists(icon)) << icon.toStdString();
        }
    }
    const QString title = Framework::Application::instance()->applicationTitle();
    EXPECT_EQ(commander.commandInfo(QStringLiteral("cmdExitApp")).tip, QStringLiteral("Exit %1.").arg(title));
    // An empty support-profile address leaves its command out altogether.
    ASSERT_TRUE(ApplicationIdentity::profilePage.isEmpty());
    EXPECT_FALSE(commander.hasCommand(QStringLiteral("cmdWebProfile")));
    // Both refresh keys reach the one command.
    EXPECT_EQ(action("cmdRefresh")->shortcuts(),
              (QList<QKeySequence>{QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_F5)}));
}

TEST_F(CommanderFixture, CommandsWithoutAHandlerInThisVersionShowDisabledWithTheReason)
{
    for (const char* id : {"cmdDI_Create", "cmdNode_Pause", "cmdSuspend"}) {
        SCOPED_TRACE(id);
        QAction* shown = action(id);
        ASSERT_TRUE(shown);
        EXPECT_FALSE(shown->isEnabled());
        EXPECT_TRUE(shown->toolTip().endsWith(QLatin1String("not available in this version")));
    }
    // The queue's idle state does not wake them.
    commander.updateNodeActions({});
    // With no nodes and the fake queue's defaults (not executing, empty) the idle commands are
    // switched on, as the next two checks show. A command without a handler has to stay out of
    // that switch.
    EXPECT_FALSE(action("cmdSuspend")->isEnabled());
    EXPECT_TRUE(action("cmdSettings")->isEnabled());
    EXPECT_TRUE(action("cmdRefresh")->isEnabled());
}

// The program that gives the create page offers the command; without a disk
// to image it stays disabled and says why.
TEST(CommanderCreateImage, OfferedWithItsPageAndDisabledWithoutADisk)
{
    Environment environment;
    FakeSelection selection;
    // The factory is static, so it is set before the commander is built and cleared after the
    // inner block has destroyed it. Left in place, it would change the reason that other tests
    // expect for cmdDI_Create. Returning null is enough because the command is never triggered
    // here.
    DiskImages::OptionsCreate::setSheetFactory(
        [](DiskImages::OptionsCreate&, quint16) -> FeatureSheet* { return nullptr; });
    {
        Core::Commander commander;
        commander.selectionSource = &selection;
        FakeNode disk(QStringLiteral("sda"), Disk);
        // The & here is FakeNode's own operator and gives a NodeCore pointer, which is why the
        // address can go straight into a NodeCoreList.
        for (const NodeCoreList& nodes : {NodeCoreList(), NodeCoreList{&disk}}) {
            commander.updateNodeActions(nodes);
            QAction* create = commander.action(QStringLiteral("cmdDI_Create"));
            ASSERT_TRUE(create);
            EXPECT_FALSE(create->isEnabled());
            // A node of another tree than the program's is no disk to image either.
            EXPECT_EQ(create->toolTip(), QStringLiteral("Create Disk Image...: select a disk, partition or volume first"));
        }
    }
    DiskImages::OptionsCreate::setSheetFactory(nullptr);
}

// SMART Info needs a disk: the selected one or the one under a partition or
// volume; otherwise it is disabled and says why.
TEST_F(CommanderFixture, SmartInfoWaitsForADisk)
{
    FakeNode disk(QStringLiteral("sda"), Disk);
    FakeNode folder(QStringLiteral("docs"), Folder);
    // The fake tree's deviceNode gives a node back only if it has the Disk bit: sda (0x8) is its
    // own disk, while docs (0x40) has none. The two disabled cases need different reasons, as one
    // lacks a selection and the other has an unsuitable one.
    const struct {
        const char* name;
        NodeCoreList nodes;
        bool enabled;
        const char* reason;
    } cases[] = {
        {"nothing selected", {}, false, "select an item first"},
        {"a node on no disk", {&folder}, false, "select a disk, or a partition or volume on one"},
        {"a disk", {&disk}, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        commander.updateNodeActions(c.nodes);
        EXPECT_EQ(action("cmdSmartInfo")->isEnabled(), c.enabled);
        // A null reason marks the enabled case, whose tip is not checked.
        if (c.reason) {
            EXPECT_EQ(action("cmdSmartInfo")->toolTip(), QStringLiteral("SMART Info: ") + QLatin1String(c.reason));
        }
    }
}

// Stop and Browse depend on the nodes passed in, Stop All and the idle commands on the queue, so
// the cases vary the two independently.
TEST_F(CommanderFixture, EnablingFollowsTheSelectionAndTheQueue)
{
    FakeNode idle(QStringLiteral("idle"), Disk);
    FakeNode queued(QStringLiteral("queued"), Disk | Queued);
    FakeNode busy(QStringLiteral("busy"), Disk | Busy);
    struct Case {
        const char* name;
        bool executing;
        bool queueEmpty;
        NodeCoreList nodes;
        bool stop, stopAll, browse, idleCommands;
    };
    // In each row stopAll equals executing or not queueEmpty, and idleCommands is its opposite.
    // The fourth row has nothing executing but a queue that is not empty, and that alone enables
    // Stop All and disables Refresh and Exit. Stop needs one node that is Queued or Busy; Browse
    // is refused for the busy node but not for the queued one.
    const Case cases[] = {
        {"idle queue, nothing selected", false, true, {}, false, false, true, true},
        {"queued node, nothing running", false, true, {&queued}, true, false, true, true},
        {"idle node while others run", true, true, {&idle}, false, true, true, false},
        {"a task waits in a queue", false, false, {&idle}, false, true, true, false},
        {"busy node among idle ones", true, true, {&idle, &busy}, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both flags are set before updateNodeActions, since the checks read the state the actions
        // have after that call.
        environment.queue->executing = c.executing;
        environment.queue->queueEmpty = c.queueEmpty;
        commander.updateNodeActions(c.nodes);
        EXPECT_EQ(action("cmdNode_Stop")->isEnabled(), c.stop);
        EXPECT_EQ(action("cmdNode_StopAll")->isEnabled(), c.stopAll);
        // An enabled command shows its normal tip; a disabled one shows its text, a colon and the
        // reason.
        EXPECT_EQ(action("cmdNode_StopAll")->toolTip(), c.stopAll ? QStringLiteral("Stop all ongoing process.")
                                                                   : QStringLiteral("Stop All: no process is running"));
        EXPECT_EQ(action("cmdNode_Browse")->isEnabled(), c.browse);
        for (const char* id : {"cmdRefresh", "cmdExitApp"}) {
            EXPECT_EQ(action(id)->isEnabled(), c.idleCommands) << id;
        }
        // Reload and Properties need something to act on, and say so.
        EXPECT_EQ(action("cmdProperties")->isEnabled(), !c.nodes.isEmpty());
        EXPECT_EQ(action("cmdUpdate")->toolTip().endsWith(QLatin1String("select an item first")), c.nodes.isEmpty());
        // Their pages ask for the image file, whatever is selected.
        for (const char* id : {"cmdDI_Verify", "cmdDI_Mount", "cmdDI_Open"}) {
            EXPECT_TRUE(action(id)->isEnabled()) << id;
            // A colon followed by a space is what joins a command's text to the reason it is
            // disabled, so its absence shows that no reason was attached.
            EXPECT_FALSE(action(id)->toolTip().contains(QLatin1String(": "))) << id;
        }
    }
}

TEST_F(CommanderFixture, StopAndStopAllReachTheQueue)
{
    FakeNode disk(QStringLiteral("sda"), Disk | Busy);
    select({&disk});
    environment.queue->executing = true;
    // Select feeds the handler and this call settles the enabling; both get the same nodes, so
    // that Stop is enabled for the disk it will act on.
    commander.updateNodeActions(selection.nodes);
    action("cmdNode_Stop")->trigger();
    EXPECT_EQ(environment.queue->stoppedNodes, QStringList{QStringLiteral("sda")});
    // The fake starts with stopAborts true, so false here can only come from a stopNodes call that
    // asked for no abort.
    EXPECT_FALSE(environment.queue->stopAborts);
    action("cmdNode_StopAll")->trigger();
    EXPECT_EQ(environment.queue->stopAllCalls, 1);
    EXPECT_TRUE(logLines().join(QLatin1Char('\n')).contains(QLatin1String("Commence stop all processes")));
}

// A node that cannot be removed does not end the command: the image comes last in the selection,
// after two disks in use and a folder, and is still removed.
TEST_F(CommanderFixture, RemoveSkipsBusyDisksAndOtherNodesAndLeavesTheCursorNormal)
{
    FakeNode busyA(QStringLiteral("Disk A"), Disk | Busy);
    FakeNode queuedB(QStringLiteral("Disk B"), Disk | Queued);
    FakeNode folder(QStringLiteral("Folder"), Folder, true);
    // Of the four nodes this is the only one that carries 0x2000 besides Disk and is neither Busy
    // nor Queued. A plain disk without that bit is refused by Remove, as the loop disk case
    // further down shows.
    FakeNode image(QStringLiteral("Image"), Disk | 0x2000);
    select({&busyA, &folder, &queuedB, &image});
    QSignalSpy session(Framework::Application::instance(), &Framework::Application::sessionStateChanged);
    action("cmdRemove")->trigger();
    EXPECT_EQ(environment.tree.removed, QStringList{QStringLiteral("Image")});
    // Boxes follow the order of the selection, and there are exactly two: the folder is passed
    // over without one.
    EXPECT_EQ(shownTexts(), (QStringList{QStringLiteral("Unable to remove Disk A - disk is busy"),
                                         QStringLiteral("Unable to remove Disk B - disk is busy")}));
    // Qt keeps override cursors on a stack, so null means that every cursor the command set was
    // restored, even though boxes were shown on the way.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The session change is announced once for the whole command, not once for each of the four
    // selected nodes.
    EXPECT_EQ(session.count(), 1);

    // The next check compares the complete list of boxes, so the two from the first run have to
    // go.
    clearLogAndBoxes();
    select({});
    action("cmdRemove")->trigger();
    EXPECT_EQ(shownTexts(), QStringList{QStringLiteral("No context elements. Command has been canceled")});
}

TEST_F(CommanderFixture, RefreshAsksForAFullRefreshOnlyWithCtrl)
{
    // Application shortcuts work once a window carries the action.
    QWidget window;
    window.addAction(action("cmdRefresh"));
    window.show();
    window.activateWindow();
    // Key events trigger shortcuts only in an active window. Where the platform never activates
    // it, the test stops here instead of failing later with an empty list.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_F5);
    QTest::keyClick(&window, Qt::Key_F5, Qt::ControlModifier);
    // F5 asks the tree for mode 0 and Ctrl+F5 for mode 2. As the whole list is compared, a key
    // press that ran the command twice would fail too.
    EXPECT_EQ(environment.tree.refreshes, (QList<int>{0, 2}));
}

TEST_F(CommanderFixture, CtrlAReachesTheSelectAllOfTheFocusedView)
{
    QWidget window;
    auto* nodeView = new QWidget(&window);
    auto* editor = new QWidget(&window);
    nodeView->addAction(action("cmdNode_SelectAll"));
    // This action lives on the stack but has a parent. Being declared after the window, it is
    // destroyed first and detaches itself; the other way round, the editor would delete an object
    // it does not own.
    QAction editorSelectAll(QStringLiteral("Select All"), editor);
    editorSelectAll.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    // With this context the shortcut counts only while the editor itself has focus. If two actions
    // with Ctrl+A matched at once, Qt would treat the key as ambiguous and trigger neither.
    editorSelectAll.setShortcutContext(Qt::WidgetShortcut);
    editor->addAction(&editorSelectAll);
    for (QWidget* view : {nodeView, editor})
        view->setFocusPolicy(Qt::StrongFocus);
    int views = 0;
    int editors = 0;
    QObject::connect(&commander, &Core::Commander::selectAll, [&] { ++views; });
    QObject::connect(&editorSelectAll, &QAction::triggered, [&] { ++editors; });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    nodeView->setFocus();
    QTest::keyClick(nodeView, Qt::Key_A, Qt::ControlModifier);
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    // One count each after two key presses shows that each press reached the focused view's action
    // and not the other one.
    EXPECT_EQ(views, 1);
    EXPECT_EQ(editors, 1);
}

// The folder is a static node and the file is not, which is the difference that Browse and Reload
// go by; Preview goes the other way and takes the file.
TEST_F(CommanderFixture, NodeHandlersActOnTheirKindsAndQuietlyRefuseOthers)
{
    FakeNode folder(QStringLiteral("docs"), Folder, true);
    FakeNode file(QStringLiteral("a.txt"), File);
    QList<NodeCore*> previews;
    QObject::connect(&commander, &Core::Commander::previewFile, [&](NodeCore* node, bool) { previews << node; });
    QList<NodeStatic*> browsers;
    QObject::connect(&commander, &Core::Commander::openInFileBrowser, [&](NodeStatic* node) { browsers << node; });

    select({&folder});
    action("cmdPreview")->trigger();
    select({&file});
    action("cmdPreview")->trigger();
    // The folder was tried first and must have sent no signal. Its refusal goes to the log alone,
    // without a box.
    EXPECT_EQ(previews, QList<NodeCore*>{&file});
    EXPECT_TRUE(shownTexts().isEmpty());
    EXPECT_TRUE(logLines().join(QLatin1Char('\n')).contains(QLatin1String("Invalid item to preview.")));

    select({});
    action("cmdNode_Browse")->trigger();
    select({&folder, &file});
    action("cmdNode_Browse")->trigger();
    // With nothing selected the signal still comes, carrying null. With the folder and the file
    // selected it comes once, for the folder, in the same cast that the fake tree's staticNode
    // makes.
    EXPECT_EQ(browsers, (QList<NodeStatic*>{nullptr, reinterpret_cast<NodeStatic*>(&folder)}));

    // A file is no static node: reloading it ends the command.
    int aboutToChange = 0;
    QObject::connect(&commander, &Core::Commander::nodeAboutToChange, [&] { ++aboutToChange; });
    // The file stands first on purpose: the folder after it could be reloaded, so a count of zero
    // shows that the command ends at the file instead of skipping it.
    select({&file, &folder});
    action("cmdUpdate")->trigger();
    EXPECT_EQ(aboutToChange, 0);
    EXPECT_TRUE(logLines().join(QLatin1Char('\n')).contains(QLatin1String("Invalid Item to refresh (populate)")));
}

// An empty result means refused. The function is static and needs neither a tree nor a commander,
// hence no fixture.
TEST(OpenInFileManager, OnlyPathsInsideTheMountPointOpen)
{
    QTemporaryDir outside;
    QTemporaryDir mount;
    ASSERT_TRUE(QDir(mount.path()).mkpath(QStringLiteral("docs/inner")));
    // A link inside the mount that leads out of it: its path looks harmless as text, and only
    // resolving it shows where it ends.
    ASSERT_TRUE(QFile::link(outside.path(), mount.filePath(QStringLiteral("docs/escape"))));
    // The temporary directory may itself be reached through a link, so the expected paths are
    // built on the resolved form.
    const QString root = QFileInfo(mount.path()).canonicalFilePath();
    struct Case {
        const char* entry;
        QString expected;
    };
    // An empty entry stands for the mount point itself, and a leading slash is optional. Dots are
    // allowed as long as the result stays inside: docs/../docs ends at docs, while /docs/../../x
    // goes one level above the mount. The last path does not exist and so has no canonical form.
    const Case cases[] = {
        {"", root},
        {"/docs/inner", root + QStringLiteral("/docs/inner")},
        {"docs/../docs", root + QStringLiteral("/docs")},
        {"/../..", QString()},
        {"/docs/../../x", QString()},
        {"/docs/escape", QString()},
        {"/missing", QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Core::Commander::pathInsideMount(mount.path(), QLatin1String(c.entry)), c.expected) << c.entry;
    }
    // Without a mount point there is nothing to be inside of, so /docs must not be taken as a path
    // from the root of this computer.
    EXPECT_EQ(Core::Commander::pathInsideMount(QString(), QStringLiteral("/docs")), QString());
}

TEST_F(CommanderFixture, OpenInFileManagerOpensMountedFoldersAndStopsAtOtherKinds)
{
    QTemporaryDir mount;
    ASSERT_TRUE(QDir(mount.path()).mkpath(QStringLiteral("docs")));
    FakeNode drive(QStringLiteral("vol"), Drive);
    drive.mountPoint = mount.path();
    FakeNode folder(QStringLiteral("docs"), Folder);
    // The folder has no mount point of its own; it is found through its drive, and the entry path
    // is then taken relative to it.
    folder.drive = &drive;
    folder.entryPath = QStringLiteral("/docs");
    FakeNode escaping(QStringLiteral(".."), Folder);
    escaping.drive = &drive;
    escaping.entryPath = QStringLiteral("/../..");
    FakeNode file(QStringLiteral("a.txt"), File);
    auto& opener = FrameworkTestApplication::instance()->platform().opener;
    // The opener belongs to the application object that all tests share, so paths opened earlier
    // would still be listed.
    opener.opened.clear();

    // The file stands between two nodes that can be opened. The folder before it opens, the file
    // ends the command with a log line, and the mounted drive after it is never reached.
    select({&folder, &file, &drive});
    action("cmdOpenInOSBrowser")->trigger();
    EXPECT_EQ(opener.opened, QStringList{QFileInfo(mount.filePath(QStringLiteral("docs"))).canonicalFilePath()});
    EXPECT_TRUE(shownTexts().isEmpty());
    EXPECT_TRUE(logLines().join(QLatin1Char('\n')).contains(
        QLatin1String("Cannot open in File Explorer: only a volume, folder or network place opens")));

    opener.opened.clear();
    select({&escaping});
    action("cmdOpenInOSBrowser")->trigger();
    EXPECT_TRUE(opener.opened.isEmpty());
}

// A command that would do nothing shows disabled and says why: Remove on a
// file or a system disk, Open in File Explorer on a volume the system has not
// mounted; both work where they can.
TEST_F(CommanderFixture, RemoveAndOpenInFileManagerAreEnabledOnlyWhereTheyAct)
{
    QTemporaryDir mount;
    FakeNode mounted(QStringLiteral("vol"), Drive);
    mounted.mountPoint = mount.path();
    FakeNode unmounted(QStringLiteral("loose"), Drive);
    FakeNode file(QStringLiteral("a.txt"), File);
    FakeNode loopDisk(QStringLiteral("loop0"), Disk);
    FakeNode image(QStringLiteral("Image"), Disk | 0x2000);
    FakeNode share(QStringLiteral("//files/docs"), 0x4);
    share.mountPoint = mount.path();
    FakeNode farShare(QStringLiteral("//files/public"), 0x4);
    // For a case that opens, openReason stays empty and is not read. Otherwise it is a part of the
    // expected tip, so a shorter piece of the same sentence will do.
    struct Case {
        const char* name;
        QList<NodeCore*> nodes;
        bool remove;
        bool open;
        const char* openReason;
    };
    // Remove is on for the image alone but off for the image together with the file: one
    // unsuitable node disables it for the whole selection. A volume and a share that are not
    // mounted get different reasons.
    const Case cases[] = {
        {"mounted volume", {&mounted}, false, true, ""},
        {"unmounted volume", {&unmounted}, false, false, "the volume is not mounted by the system"},
        {"file", {&file}, false, false, "only a volume, folder or network place opens in the file manager"},
        {"loop disk", {&loopDisk}, false, false, "only a volume, folder or network place"},
        {"image", {&image}, true, false, "only a volume, folder or network place"},
        {"image and file", {&image, &file}, false, false, "only a volume"},
        {"nothing", {}, false, false, "select a volume, folder or network place first"},
        {"mounted share", {&share}, false, true, ""},
        {"share not mounted here", {&farShare}, false, false, "the share is not mounted on this computer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        commander.updateNodeActions(NodeCoreList(c.nodes));
        EXPECT_EQ(action("cmdRemove")->isEnabled(), c.remove);
        if (!c.remove) {
            // Only the form of the tip is checked for Remove, the command's text and a colon, not
            // the reason after it.
            EXPECT_TRUE(action("cmdRemove")->toolTip().startsWith(QLatin1String("Remove: ")))
                << action("cmdRemove")->toolTip().toStdString();
        }
        EXPECT_EQ(action("cmdOpenInOSBrowser")->isEnabled(), c.open);
        if (!c.open) {
            EXPECT_TRUE(action("cmdOpenInOSBrowser")->toolTip().contains(QLatin1String(c.openReason)))
                << action("cmdOpenInOSBrowser")->toolTip().toStdString();
        }
        // A menu for one of the nodes asks the same of that node alone.
        if (c.nodes.size() == 1) {
            NodeCore* node = c.nodes.first();
            EXPECT_EQ(commander.allows(QStringLiteral("cmdRemove"), node), c.remove);
            EXPECT_EQ(commander.allows(QStringLiteral("cmdOpenInOSBrowser"), node), c.open);
            EXPECT_EQ(commander.tipFor(QStringLiteral("cmdOpenInOSBrowser"), node),
                      action("cmdOpenInOSBrowser")->toolTip());
        }
    }
    auto& opener = FrameworkTestApplication::instance()->platform().opener;
    opener.opened.clear();
    select({&mounted});
    commander.updateNodeActions(selection.nodes);
    action("cmdOpenInOSBrowser")->trigger();
    // The opener receives the resolved path, so the expected one is resolved in the same way.
    EXPECT_EQ(opener.opened, QStringList{QFileInfo(mount.path()).canonicalFilePath()});

    // A share opens at the folder it is mounted at, never at its remote path.
    opener.opened.clear();
    select({&share});
    commander.updateNodeActions(selection.nodes);
    action("cmdOpenInOSBrowser")->trigger();
    EXPECT_EQ(opener.opened, QStringList{QFileInfo(mount.path()).canonicalFilePath()});
}

}

// Help > Check for Updates as a new user finds it: no update server is set,
// the wizard says that updates are off, and closing it restarts nothing.
TEST_F(CommanderFixture, CheckForUpdatesOpensTheWizardSayingUpdatesAreOff)
{
    // The configuration goes to an empty directory, so that settings of whoever runs the test
    // cannot switch updates on, and so that any file written by the command can be noticed at the
    // end.
    QTemporaryDir config;
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // The guard also runs when an assertion returns early. Being declared after config, it
    // restores the variable before the directory is deleted.
    const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", oldConfig); });
    QAction* check = action("cmdCheckUpdates");
    ASSERT_TRUE(check);
    EXPECT_TRUE(check->isEnabled());

    QString shown;
    bool closed = false;
    // The wizard is modal, so trigger does not return until it is closed. The timer is therefore
    // started beforehand and fires inside the wizard's own event loop. If no modal window is up by
    // then, closed stays false and the test fails.
    QTimer::singleShot(200, [&] {
        QWidget* wizard = QApplication::activeModalWidget();
        if (!wizard)
            return;
        // The labels are read while the wizard is still open, as it may no longer exist once
        // trigger has returned.
        for (const QLabel* label : wizard->findChildren<QLabel*>())
            shown += label->text() + QLatin1Char('\n');
        // Saves a picture of the wizard only when the variable names a folder; an ordinary run
        // writes none, and the outcome of saving does not affect the test.
        if (const QString folder = qEnvironmentVariable("UPDATE_SHOTS_DIR"); !folder.isEmpty())
            wizard->grab().save(QDir(folder).filePath(QStringLiteral("ondrel-check-for-updates.png")));
        // Closing ends the modal loop and lets trigger return; close gives false if the wizard
        // refused.
        closed = wizard->close();
    });
    check->trigger();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(shown.contains(QLatin1String("Updates are off."))) << qPrintable(shown);
    EXPECT_TRUE(QDir(config.path()).isEmpty()) << "looking wrote no settings file";
}
