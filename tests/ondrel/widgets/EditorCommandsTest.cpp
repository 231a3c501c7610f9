/*
 * Drives the editor's commands by id through the application and checks the records, handlers,
 * enabled state and shortcut that come out. The fixture puts two fresh commanders into the
 * commander list of the one shared application, so the tests see what the list as a whole answers.
 * Effects are read back from the openInExplorer signal, from counters on the two commanders and
 * from the QAction the application returns for an id. The application outlives each test, so
 * whatever a test adds to it has to be taken out again.
 */
#include "EditorCommands.h"

#include "WelcomeView.h"

#include "FrameworkTestApplication.h"
#include "TestPrinters.h"
#include "hexeditor/window/Commander.h"

#include <QAction>
#include <QCommandLinkButton>
#include <QScopeGuard>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Answers the open-file question with nothing and counts it.
class CountingCommander : public HexEditor::Commander {
public:
    int openFileRequests = 0;

protected:
    QString askFilePath() override
    {
        ++openFileRequests;
        return QString();
    }
};

// The editor's commanders in the application's list for one test, in the
// program's order: the editor's commands before the hex editor's.
class EditorCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        solution = new Solution::Commander;
        editor = new CountingCommander;
        app()->commanders().append(solution);
        app()->commanders().append(editor);
    }
    // Both commanders leave the shared list before they are deleted, so the next test does not
    // start with pointers to freed objects in it.
    void TearDown() override
    {
        app()->commanders().remove(solution);
        app()->commanders().remove(editor);
        delete solution;
        delete editor;
    }
    static FrameworkTestApplication* app() { return FrameworkTestApplication::instance(); }

    Solution::Commander* solution = nullptr;
    CountingCommander* editor = nullptr;
};

}

TEST_F(EditorCommands, RecordsReplaceTheGeneralOnes)
{
    EXPECT_EQ(app()->commandInfo(QStringLiteral("cmdOpen_Browser")).text, QStringLiteral("File Browser"));
    EXPECT_EQ(app()->commandInfo(QStringLiteral("cmdDI_Mount")).text, QStringLiteral("Open Disk Image..."));
    EXPECT_EQ(app()->action(QStringLiteral("cmdDI_Mount"))->text(), QStringLiteral("Open Disk Image..."));
    const CommandInfo explorer = app()->commandInfo(QStringLiteral("cmdOpen_Explorer"));
    EXPECT_EQ(explorer.icon16, QStringLiteral(":/disk/device"));
    EXPECT_EQ(explorer.icon32, QStringLiteral(":/disk/32/device"));
    EXPECT_EQ(explorer.icon48, QStringLiteral(":/disk/48/device"));
    EXPECT_EQ(explorer.tip, QStringLiteral("Open physical disk, Partition or Volume in Ondrel."));
    // The size goes after the icon's group, however deep the name.
    EXPECT_EQ(app()->commandInfo(QStringLiteral("cmdHex_File")).icon48,
              QStringLiteral(":/explorer/48/folder/document"));
    // The comparisons above check only the strings; this loop looks up all three sizes of each
    // icon, so a path with no resource behind it fails here.
    for (const char* id : {"cmdOpen_Explorer", "cmdOpen_Browser", "cmdHex_File", "cmdDI_Mount"}) {
        const CommandInfo info = app()->commandInfo(QLatin1String(id));
        for (const QString& icon : {info.icon16, info.icon32, info.icon48})
            EXPECT_TRUE(QFile::exists(icon)) << id << " " << icon.toStdString();
    }
}

TEST_F(EditorCommands, HandlersRun)
{
    QList<DiskExplorerView::ViewMode> modes;
    // The connection lasts until TearDown deletes solution, which is longer than modes lives.
    // Nothing may trigger these commands after the test body ends.
    QObject::connect(solution, &Solution::Commander::openInExplorer,
                     [&modes](DiskExplorerView::ViewMode mode) { modes << mode; });
    app()->trigger(QStringLiteral("cmdOpen_Explorer"));
    app()->trigger(QStringLiteral("cmdOpen_Browser"));
    // Comparing the whole list also checks count and order: two triggers give exactly two entries,
    // the device list first.
    EXPECT_EQ(modes, QList<DiskExplorerView::ViewMode>({DiskExplorerView::DeviceList, DiskExplorerView::FileNavigator}));

    app()->trigger(QStringLiteral("cmdHex_File"));
    EXPECT_EQ(editor->openFileRequests, 1);

    // The path travels in the action's data. Later triggers use the same action, so a path left
    // there would still be found by a trigger that brings none.
    app()->trigger(QStringLiteral("cmdDI_Mount"), QStringLiteral("/img/a.vhd"));
    EXPECT_EQ(solution->diskImageMounts, 1);
    EXPECT_FALSE(app()->action(QStringLiteral("cmdDI_Mount"))->data().isValid()) << "the path is taken once";
}

// The getting-started tiles follow their commands: the ones built work, one
// that is not built yet shows disabled with the reason.
TEST_F(EditorCommands, CommandsNotBuiltYetAreShownDisabledWithTheReason)
{
    auto* group = new Framework::WelcomeGroup;
    group->title = QStringLiteral("Getting Started");
    group->commandIds = QStringList{QStringLiteral("cmdOpen_Explorer"), QStringLiteral("cmdHex_File"),
                                    QStringLiteral("cmdOpen_Browser"), QStringLiteral("cmdDI_Mount"),
                                    QStringLiteral("cmdCheckUpdates"), QStringLiteral("cmdSuspend")};
    Framework::setWelcomeGroups({group});
    // The guard also runs when an ASSERT leaves the test early. It is declared before the view, so
    // the view is destroyed first and the groups are cleared after it.
    const auto clear = qScopeGuard([] { Framework::setWelcomeGroups({}); });
    Framework::WelcomeView view(0, nullptr);

    const struct {
        const char* id;
        bool available;
    } cases[] = {{"cmdOpen_Explorer", true}, {"cmdHex_File", true},      {"cmdOpen_Browser", true},
                 {"cmdDI_Mount", true},      {"cmdCheckUpdates", true}, {"cmdSuspend", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const QString id = QLatin1String(c.id);
        QAction* action = app()->action(id);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(app()->isCommandUnavailable(id), !c.available);
        EXPECT_EQ(action->isEnabled(), c.available);
        // A tile is found by its object name, which is the command's id.
        auto* tile = view.findChild<QCommandLinkButton*>(id);
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->isEnabled(), c.available);
        if (c.available)
            continue;
        // The expected reason is built from the command's own text, so renaming the command does
        // not break this check.
        const QString reason = app()->commandInfo(id).text + QStringLiteral(": not available in this version");
        EXPECT_EQ(action->toolTip(), reason);
        EXPECT_EQ(tile->toolTip(), reason);
        EXPECT_EQ(tile->description(), app()->commandInfo(id).tip) << "the tile still says what it will do";
    }
}

// Actions > Open in File Browser and Ctrl+B work: a selection that is not
// busy leaves the command on, with its own tip.
TEST_F(EditorCommands, OpenInFileBrowserIsOffered)
{
    QAction* browse = app()->action(QStringLiteral("cmdNode_Browse"));
    ASSERT_NE(browse, nullptr);
    EXPECT_FALSE(app()->isCommandUnavailable(QStringLiteral("cmdNode_Browse")));
    // A null source with an empty node list is the selection that is not busy. The state is read
    // after both notifications, so it is the one the commanders leave behind.
    app()->commanders().onSelectionSourceChanges(nullptr);
    app()->commanders().onSelectionChanged(nullptr, NodeCoreList());
    EXPECT_TRUE(browse->isEnabled());
    EXPECT_EQ(browse->toolTip(), app()->commandInfo(QStringLiteral("cmdNode_Browse")).tip);
}

TEST_F(EditorCommands, CtrlEOpensTheExplorerAnywhere)
{
    QAction* open = app()->action(QStringLiteral("cmdOpen_Explorer"));
    EXPECT_EQ(open->shortcut(), QKeySequence(QStringLiteral("Ctrl+E")));
    EXPECT_EQ(open->shortcutContext(), Qt::ApplicationShortcut);
    // The main window holds the action; another window has the focus.
    QWidget window;
    // Qt matches an action's shortcut only through a widget the action was added to, even with the
    // application-wide context.
    window.addAction(open);
    window.show();
    QWidget other;
    other.show();
    other.activateWindow();
    // Without this wait the key could arrive while the first window is still active, and the test
    // would pass with an ordinary window shortcut too.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QList<DiskExplorerView::ViewMode> modes;
    QObject::connect(solution, &Solution::Commander::openInExplorer,
                     [&modes](DiskExplorerView::ViewMode mode) { modes << mode; });
    QTest::keyClick(&other, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(modes, QList<DiskExplorerView::ViewMode>{DiskExplorerView::DeviceList});
}
