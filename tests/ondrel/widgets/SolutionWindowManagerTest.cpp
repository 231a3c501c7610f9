/*
 * Drives a real window manager with small in-memory nodes and checks which views it opens, reuses,
 * brings to the front and drops. Requests arrive by direct calls on the manager, by signals of the
 * hex commander or of an open view, and by commands triggered on the application. The tests then
 * look at the page count, the current view, the map from node to hex view and, for logged
 * requests, the newest log entry. A closed view lingers until deferred deletions are delivered or
 * the manager ends, so the tests about closing deliver them by hand.
 */
#include "SolutionWindowManager.h"

#include "ApplicationLog.h"
#include "OndrelWidgetTestSupport.h"
#include "DiskBrowserView.h"
#include "DiskExplorerView.h"
#include "NodeRoot.h"
#include "hexeditor/EditorCtrl.h"
#include "hexeditor/window/Panels.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

using namespace OndrelWidgetTest;

namespace {

// A node with a name, as the windows see one.
struct NamedNode : NodeStatic {
    // The parent goes straight to the base class, so a node can hang below another one; the
    // storage replacement test relies on that. Without an argument the node stands alone.
    explicit NamedNode(NodeCore* parent = nullptr) : NodeStatic(0, parent) {}
    const NodeColumnSet& columns() const override
    {
        // The set is returned by reference, so it has to outlive the call. One static empty set
        // serves all nodes of this type.
        static const NodeColumnSet none;
        return none;
    }
    QString text(int id) const override
    {
        // The conditional binds more loosely than the two comparisons: both Title and Key give the
        // name, and any other id goes to the base class. View titles, view names and log texts are
        // built from this name.
        return id == NodePropertyId::Title || id == NodePropertyId::Key ? name : NodeStatic::text(id);
    }
    QString name;
};

class SolutionWindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetSettings();
        disk.name = QStringLiteral("Disk 1");
        other.name = QStringLiteral("Disk 2");
        // Built after the commanders are registered: it connects to them once, at construction.
        manager = std::make_unique<Solution::WindowManager>(nullptr);
    }

    // The newest top-level entry of the application log.
    static LogEntry* lastLogEntry()
    {
        // Index 0 is the newest entry. The result is null when there is no log or it is empty, so
        // callers assert on it before they read it.
        ApplicationLog* log = ApplicationLog::instance();
        return log && log->topLevelCount() > 0 ? log->topLevelAt(0) : nullptr;
    }
    // Counts top-level entries, so the detail lines below a request do not change it. The log is
    // shared by the whole process and may hold older entries, which is why tests compare with a
    // count taken beforehand.
    static int logCount() { return ApplicationLog::instance()->topLevelCount(); }

    // Members are destroyed in reverse order: the manager goes first, while the nodes its views
    // show and the commanders it is connected to still exist. Keep the manager last when adding
    // members.
    EditorCommandersScope commanders;
    NamedNode disk;
    NamedNode other;
    std::unique_ptr<Solution::WindowManager> manager;
};

TEST_F(SolutionWindowManagerTest, ExplorerIsMadeOnceAndOtherUnknownNamesGiveNothing)
{
    Framework::GenericView* explorer = manager->openView(QStringLiteral("explorer"), true);
    ASSERT_NE(qobject_cast<DiskExplorerView*>(explorer), nullptr);
    EXPECT_EQ(manager->currentView(), explorer);
    EXPECT_EQ(manager->registeredView(QStringLiteral("explorer")), explorer);

    // The second request has to give back the same object. The search through the manager's
    // children would also find an explorer that was built but never added as a page, which the
    // page count alone would miss.
    EXPECT_EQ(manager->openView(QStringLiteral("explorer"), true), explorer);
    EXPECT_EQ(manager->count(), 1);
    EXPECT_EQ(manager->findChildren<DiskExplorerView*>().size(), 1);

    EXPECT_EQ(manager->openView(QStringLiteral("no-such-view"), true), nullptr);
    EXPECT_EQ(manager->count(), 1);
}

TEST_F(SolutionWindowManagerTest, OneHexViewPerNodeMadeCurrentWhenAskedAgain)
{
    HexEditor::View* first = manager->hexEditorView(&disk);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->node(), &disk);
    HexEditor::View* second = manager->hexEditorView(&other);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(manager->currentView(), second);

    // The second node's view is in front at this point, so asking for the first node again must
    // both find its view and switch back to it, with the count still at two.
    EXPECT_EQ(manager->hexEditorView(&disk), first);
    EXPECT_EQ(manager->currentView(), first);
    EXPECT_EQ(manager->count(), 2);
    EXPECT_EQ(manager->hexEditorViews().size(), 2);

    // A null node gives no view, and it must not leave an entry under a null key in the map
    // either.
    EXPECT_EQ(manager->hexEditorView(nullptr), nullptr);
    EXPECT_EQ(manager->count(), 2);
    EXPECT_EQ(manager->hexEditorViews().size(), 2);
}

TEST_F(SolutionWindowManagerTest, SelectionOfAHexViewIsRelayedOnce)
{
    HexEditor::View* view = manager->hexEditorView(&disk);
    ASSERT_NE(view, nullptr);
    // Asking again must not add a second relay either.
    manager->hexEditorView(&disk);
    // The recorder is connected after both requests, so whatever opening the view emits is not
    // counted. One emission by the view must then arrive exactly once; a second relay would make
    // the list two long.
    QList<INodeSource*> sources;
    QObject::connect(manager.get(), &Framework::WindowManager::selectionChanged, manager.get(),
                     [&](INodeSource* source, NodeCoreList) { sources << source; });
    emit view->selectionChanged(view, NodeCoreList{&disk});
    ASSERT_EQ(sources.size(), 1);
    EXPECT_EQ(sources.at(0), static_cast<INodeSource*>(view));
}

// How a hex view ends; each way must leave no stale entry behind.
struct ViewEnding {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*end)(HexEditor::View* view);
};

// GoogleTest finds this overload through the namespace of its argument and prints the name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const ViewEnding& ending, std::ostream* os)
{
    *os << ending.name;
}

class HexViewEndingTest : public SolutionWindowManagerTest, public ::testing::WithParamInterface<ViewEnding> {};

TEST_P(HexViewEndingTest, NodeGetsANewViewAfterItsViewEnded)
{
    manager->openView(QStringLiteral("explorer"), true);
    // A QPointer turns null when its object is destroyed, so it can still be tested after the view
    // has ended, where a raw pointer would dangle.
    QPointer<HexEditor::View> ended = manager->hexEditorView(&disk);
    ASSERT_FALSE(ended.isNull());
    GetParam().end(ended);
    // Closing only schedules the deletion, and no event loop runs here to carry it out. A null
    // receiver delivers the pending deletions of all objects. In the "deleted" case the view is
    // gone before this line.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(ended.isNull());
    EXPECT_FALSE(manager->hexEditorViews().contains(&disk));
    // The explorer is the one page left, so it has to be current again and still be found under
    // its name.
    EXPECT_EQ(manager->registeredView(QStringLiteral("explorer")), manager->currentView());

    // The new view is not compared with the old one's address, since the allocator may hand out
    // the same memory again. The node, the index and the map entry are checked instead.
    HexEditor::View* again = manager->hexEditorView(&disk);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->node(), &disk);
    EXPECT_EQ(manager->currentView(), again);
    // The explorer sits at index 0, so the new view lands at 1 when the ended one has left no page
    // behind.
    EXPECT_EQ(manager->indexOf(again), 1);
    EXPECT_EQ(manager->hexEditorViews().value(&disk), again);
}

// The last argument turns each parameter into the suffix of its test name, such as "closed". Those
// suffixes must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Endings, HexViewEndingTest,
                         ::testing::Values(ViewEnding{"closed", [](HexEditor::View* view) { view->close(); }},
                                           ViewEnding{"deleted", [](HexEditor::View* view) { delete view; }}),
                         [](const ::testing::TestParamInfo<ViewEnding>& info) { return std::string(info.param.name); });

TEST_F(SolutionWindowManagerTest, ViewsOnAReplacedStorageAndBelowItClose)
{
    // A child of the first disk, local to the test and so destroyed before its parent, which
    // belongs to the fixture.
    NamedNode below(&disk);
    QPointer<HexEditor::View> onDisk = manager->hexEditorView(&disk);
    QPointer<HexEditor::View> onBelow = manager->hexEditorView(&below);
    QPointer<HexEditor::View> onOther = manager->hexEditorView(&other);
    // The signal names one node, but the view on its child must close as well. The second disk is
    // not below it and keeps its view, which makes it the single key left in the map.
    emit NodeRoot::instance()->storageReplaced(&disk);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(onDisk.isNull());
    EXPECT_TRUE(onBelow.isNull());
    EXPECT_FALSE(onOther.isNull());
    EXPECT_EQ(manager->hexEditorViews().keys(), QList<NodeCore*>{&other});
}

TEST_F(SolutionWindowManagerTest, ManagerEndsWhileAClosedViewAwaitsDeletion)
{
    manager->openView(QStringLiteral("explorer"), true);
    QPointer<HexEditor::View> closed = manager->hexEditorView(&disk);
    closed->close();
    // Deferred deletions are deliberately not delivered yet: the view is closed but still alive,
    // the state in which the manager is about to end.
    ASSERT_FALSE(closed.isNull()) << "deleted later";
    manager.reset();
    EXPECT_TRUE(closed.isNull());
    // The manager has already destroyed the view, and a destroyed QObject takes its posted events
    // with it. Delivering the rest now must not reach the view a second time.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(SolutionWindowManagerTest, CommanderRequestsOpenOneViewAndAreLoggedEachTime)
{
    const int before = logCount();
    // Two equal requests share one view, yet each writes its own log entry, hence the count of
    // before + 2 below.
    emit commanders.hex->openInHexEditor(&disk);
    emit commanders.hex->openInHexEditor(&disk);
    EXPECT_EQ(manager->count(), 1);
    ASSERT_NE(manager->hexEditorViews().value(&disk), nullptr);
    EXPECT_EQ(manager->currentView(), manager->hexEditorViews().value(&disk));
    EXPECT_EQ(logCount(), before + 2);
    ASSERT_NE(lastLogEntry(), nullptr);
    EXPECT_EQ(lastLogEntry()->text(), QStringLiteral("Opening in Ondrel: Disk 1"));

    // Both forms of the request are tried with a null node: neither opens a view nor writes a log
    // entry.
    emit commanders.hex->openInHexEditor(nullptr);
    emit commanders.hex->openInHexEditor(nullptr, 0, true, HexEditor::Templates::Automatic, 0);
    EXPECT_EQ(manager->count(), 1);
    EXPECT_EQ(logCount(), before + 2);
}

TEST_F(SolutionWindowManagerTest, AViewOpensFurtherNodesInTheirOwnViews)
{
    emit commanders.hex->openInHexEditor(&disk);
    HexEditor::View* first = manager->hexEditorViews().value(&disk);
    ASSERT_NE(first, nullptr);
    // The request now comes from an open view instead of the commander and has to end in the same
    // place: a view of its own for the other node, brought to the front.
    emit first->openInHexEditor(&other);
    HexEditor::View* second = manager->hexEditorViews().value(&other);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(manager->currentView(), second);

    // A view asked for again still routes once: one more request, one more entry.
    manager->hexEditorView(&disk);
    const int before = logCount();
    emit first->openInHexEditor(&other);
    EXPECT_EQ(logCount(), before + 1);
    EXPECT_EQ(manager->count(), 2);
}

// The file browser command shows the explorer's navigator, the disk
// command its device list, in one explorer.
TEST_F(SolutionWindowManagerTest, ExplorerCommandsShowTheExplorerInTheirMode)
{
    app()->trigger(QStringLiteral("cmdOpen_Browser"));
    auto* explorer = qobject_cast<DiskExplorerView*>(manager->currentView());
    ASSERT_NE(explorer, nullptr);
    EXPECT_EQ(explorer->viewMode(), DiskExplorerView::FileNavigator);

    // Puts another page in front, so the next command has to bring the explorer back as well as
    // change its mode.
    manager->hexEditorView(&disk);
    app()->trigger(QStringLiteral("cmdOpen_Explorer"));
    EXPECT_EQ(manager->currentView(), explorer);
    EXPECT_EQ(explorer->viewMode(), DiskExplorerView::DeviceList);
    EXPECT_EQ(manager->findChildren<DiskExplorerView*>().size(), 1);
}

// A node opens in one browser view of its own, named after the node; the
// command without a selection browses the whole tree.
TEST_F(SolutionWindowManagerTest, BrowserViewsOpenOncePerNode)
{
    auto* first = qobject_cast<DiskBrowserView*>(manager->openInFileBrowser(&disk));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->rootNode(), &disk);
    EXPECT_EQ(first->viewTitle(), QStringLiteral("Browsing Disk 1"));
    // The view is registered under "browser" followed by the node's name, so two nodes with
    // different names get different view names.
    EXPECT_EQ(manager->registeredView(QStringLiteral("browserDisk 1")), first);
    auto* second = qobject_cast<DiskBrowserView*>(manager->openInFileBrowser(&other));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->viewName(), first->viewName());
    EXPECT_EQ(manager->openInFileBrowser(&disk), first);
    EXPECT_EQ(manager->currentView(), first);
    EXPECT_EQ(manager->count(), 2);

    // Clears the selection. The command then has no node to work on and falls back to the root of
    // the tree, which opens a third view beside the two for the disks.
    app()->commanders().onSelectionSourceChanges(nullptr);
    app()->trigger(QStringLiteral("cmdNode_Browse"));
    auto* tree = qobject_cast<DiskBrowserView*>(manager->currentView());
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->rootNode(), static_cast<NodeCore*>(NodeRoot::instance()));
    EXPECT_EQ(manager->count(), 3);
}

TEST_F(SolutionWindowManagerTest, FullRequestAppliesTemplateReadOnlyAndLogsItsDetails)
{
    // The arguments are node, offset, read-only, template and template offset. The log prints the
    // offset in decimal: 0x200 becomes 512.
    emit commanders.hex->openInHexEditor(&disk, 0x200, true, HexEditor::Templates::Automatic, 0);
    HexEditor::View* view = manager->hexEditorViews().value(&disk);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(manager->currentView(), view);
    EXPECT_FALSE(view->editor()->isEditable());
    ASSERT_NE(view->templatesView()->currentModel(), nullptr);
    // The log names what was asked for, "Auto", while the view shows what came of it: for this
    // node the automatic choice settles on no template.
    EXPECT_EQ(view->templatesView()->currentModel()->type(), HexEditor::Templates::None);

    LogEntry* entry = lastLogEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), QStringLiteral("Opening in Ondrel: Disk 1"));
    ASSERT_EQ(entry->childCount(), 3);
    EXPECT_EQ(entry->childAt(0)->text(), QStringLiteral("With offset: 512"));
    EXPECT_EQ(entry->childAt(1)->text(), QStringLiteral("Using template: Auto"));
    EXPECT_EQ(entry->childAt(2)->text(), QStringLiteral("Template offset: 0"));

    // A later request never makes the open view writable.
    emit commanders.hex->openInHexEditor(&disk, 0, false, HexEditor::Templates::Mbr, 0x1BE);
    EXPECT_FALSE(view->editor()->isEditable());
    // The template offset of the second request reaches the view that is already open and is the
    // same for either flag value.
    EXPECT_EQ(view->templatesView()->templateOffset(true), 0x1BEu);
    EXPECT_EQ(view->templatesView()->templateOffset(false), 0x1BEu);
    EXPECT_EQ(manager->count(), 1);
}

struct TemplateCase {
    // Kept as a plain int so that a row can also hold 77, a number that is logged as "Unknown".
    int id;
    QString logged;
};

void PrintTo(const TemplateCase& row, std::ostream* os)
{
    *os << "template " << row.id;
}

class TemplateNameTest : public SolutionWindowManagerTest, public ::testing::WithParamInterface<TemplateCase> {};

TEST_P(TemplateNameTest, TemplateIsNamedInTheLogAndPassedOn)
{
    const TemplateCase& row = GetParam();
    // The template offset is 7 rather than 0, so that a value passed on can be told from one that
    // was never set.
    emit commanders.hex->openInHexEditor(&disk, 0, false, HexEditor::Templates::Type(row.id), 7);
    LogEntry* entry = lastLogEntry();
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->childCount(), 3);
    EXPECT_EQ(entry->childAt(1)->text(), QStringLiteral("Using template: ") + row.logged);
    HexEditor::View* view = manager->hexEditorViews().value(&disk);
    ASSERT_NE(view, nullptr);
    // The node has no storage: the automatic choice is no template at 0.
    EXPECT_EQ(view->templatesView()->templateOffset(true), row.id == int(HexEditor::Templates::Automatic) ? 0u : 7u);
}

// The spaces are taken out because GoogleTest accepts just letters, digits and underscores in a
// parameter name; "XFS AG Inode" becomes "XFSAGInode".
INSTANTIATE_TEST_SUITE_P(Names, TemplateNameTest,
                         ::testing::Values(TemplateCase{int(HexEditor::Templates::Automatic), QStringLiteral("Auto")},
                                           TemplateCase{int(HexEditor::Templates::Mbr),
                                                        QStringLiteral("Master Boot Record")},
                                           TemplateCase{int(HexEditor::Templates::XfsDin), QStringLiteral("XFS AG Inode")},
                                           TemplateCase{77, QStringLiteral("Unknown")}),
                         [](const ::testing::TestParamInfo<TemplateCase>& info) {
                             // The logged name without its spaces: "MasterBootRecord".
                             return QString(info.param.logged).remove(QLatin1Char(' ')).toStdString();
                         });

}
