// The explorer tree over an in-memory node tree: its look by attribute word,
// automatic expansion, coalesced selection reports, ticks, the node menu,
// paired trees, and the columns with their header state.

#include "ExplorerTreeTestSupport.h"

#include "ExplorerNodeTreeCtrl.h"
#include "NodeContextMenu.h"
#include "NodeSortFilterModel.h"
#include "SettingsXml.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

using namespace ExplorerTreeTest;

namespace {

// computer "PC" with disk "Disk 1" (drive "C" with folders "b", "a" and
// file "f"; folder "b" holds folder "sub" and file "z") and a second disk
// "Disk 2" with drive "D"; every row can be ticked.
struct SmallTree : ::testing::Test {
    // Members are initialised in the order they are declared. The column set therefore comes
    // before the items that take it, and each parent before its children; moving a line up could
    // hand an item a parent or a set that does not exist yet.
    NodeColumnSet set = columnSet();
    Item top{QStringLiteral("top"), 0, nullptr, set};
    Item* pc = new Item(QStringLiteral("PC"), +NodeAttr::Computer, &top, set);
    Item* disk1 = new Item(QStringLiteral("Disk 1"), +NodeAttr::Disk, pc, set);
    Item* c = new Item(QStringLiteral("C"), +NodeAttr::Drive, disk1, set);
    Item* b = new Item(QStringLiteral("b"), +NodeAttr::Folder, c, set);
    Item* sub = new Item(QStringLiteral("sub"), +NodeAttr::Folder, b, set);
    Item* z = new Item(QStringLiteral("z"), +NodeAttr::File, b, set);
    Item* a = new Item(QStringLiteral("a"), +NodeAttr::Folder, c, set);
    Item* f = new Item(QStringLiteral("f"), +NodeAttr::File, c, set);
    Item* disk2 = new Item(QStringLiteral("Disk 2"), +NodeAttr::Disk, pc, set);
    Item* d = new Item(QStringLiteral("D"), +NodeAttr::Drive, disk2, set);
    // Declared last on purpose: the model is built when the whole node tree stands, and as members
    // are destroyed in reverse order it is gone before the top it points to.
    TreeModel model{&top};

    // Header layouts are kept under a tree's name, and most trees here use the default one.
    // Without this call a column hidden in one test would be hidden at the start of the next.
    void SetUp() override { clearHeaders(); }

    // Gives the node's row in this tree's own sort model. The tree must already show the fixture's
    // model, since the source index belongs to that one. Each tree has a sort model of its own, so
    // an index got for one tree must not be used on another; after a reset or a change of model,
    // ask again.
    QModelIndex row(const ExplorerTreeCtrl& tree, const NodeCore* node) const
    {
        return tree.sortModel()->mapFromSource(model.findIndex(const_cast<NodeCore*>(node), QModelIndex()));
    }
};

// One row of the look table. The rows fill it by position, so a new field has to be added at the
// same place in each of them. The sorting field is compared with three things: sorting itself,
// clickable sections and the sort indicator.
struct ViewCase {
    const char* name;
    quint32 word;
    QList<int> ids;
    int indentation;
    bool decorated, expandable, autoScroll, animated, alternating, doubleClick, sorting, allFocus, headerShown,
        movable, stretch, userSized;
};

} // namespace

TEST(ExplorerTreeLook, TheAttributeWordSetsTheView)
{
    // This is a plain test without the fixture's SetUp, so the kept header layouts have to be
    // dropped here.
    clearHeaders();
    // Rows with a single bit show what that bit does alone: 0x100 stretches the last section,
    // 0x2000 makes sections movable, and 0x8000 makes them user sized and stretches the last one
    // too. The word 0x1000 depends on the column ids as well: with one id the header stays hidden,
    // with two it is shown.
    const ViewCase cases[] = {
        {"nothing", 0, {}, 12, true, true, false, false, false, false, false, false, false, false, false, false},
        {"flat list", 0x2, {}, 6, false, false, false, false, false, false, false, false, false, false, false, false},
        {"node tree", 0xF750, {}, 12, true, true, true, false, true, false, true, true, true, true, true, true},
        {"one column id", 0x1000, {2}, 12, true, true, false, false, false, false, false, false, false, true, true, true},
        {"two column ids", 0x1000, {2, 17}, 12, true, true, false, false, false, false, false, false, true, true, true, true},
        {"animated, double click", 0xA0, {}, 12, true, true, false, true, false, true, false, false, false, false, false, false},
        {"auto resize", 0x100, {}, 12, true, true, false, false, false, false, false, false, false, false, true, false},
        {"movable only", 0x2000, {}, 12, true, true, false, false, false, false, false, false, false, true, false, false},
        {"user sized only", 0x8000, {}, 12, true, true, false, false, false, false, false, false, false, false, true, true},
    };
    for (const ViewCase& c : cases) {
        TestTree tree(c.word);
        tree.setColumnIds(c.ids);
        // The resize mode of section 1 is read below, so the header needs a real second section. A
        // standard item model is enough, because the look comes from the word and the ids and not
        // from nodes.
        QStandardItemModel columns(1, 3);
        tree.setSourceModel(&columns);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tree.indentation(), c.indentation);
        EXPECT_EQ(tree.rootIsDecorated(), c.decorated);
        EXPECT_EQ(tree.itemsExpandable(), c.expandable);
        EXPECT_EQ(tree.hasAutoScroll(), c.autoScroll);
        EXPECT_EQ(tree.isAnimated(), c.animated);
        EXPECT_EQ(tree.alternatingRowColors(), c.alternating);
        EXPECT_EQ(tree.expandsOnDoubleClick(), c.doubleClick);
        EXPECT_EQ(tree.isSortingEnabled(), c.sorting);
        EXPECT_EQ(tree.header()->sectionsClickable(), c.sorting);
        EXPECT_EQ(tree.header()->isSortIndicatorShown(), c.sorting);
        EXPECT_EQ(tree.allColumnsShowFocus(), c.allFocus);
        EXPECT_EQ(!tree.isHeaderHidden(), c.headerShown);
        EXPECT_EQ(tree.header()->sectionsMovable(), c.movable);
        EXPECT_EQ(tree.header()->stretchLastSection(), c.stretch);
        // Both sides are bools: a user sized case needs the interactive mode, while the others
        // pass with whichever other mode the tree picked.
        EXPECT_EQ(tree.header()->sectionResizeMode(1) == QHeaderView::Interactive, c.userSized);
        EXPECT_EQ(tree.editTriggers(), QAbstractItemView::NoEditTriggers);
        EXPECT_EQ(tree.selectionMode(), QAbstractItemView::ExtendedSelection);
    }
    // A changed word reaches the view at once.
    TestTree tree(0);
    tree.setFlag(0x2, true);
    EXPECT_EQ(tree.indentation(), 6);
    EXPECT_FALSE(tree.itemsExpandable());
}

TEST_F(SmallTree, ANullModelEmptiesTheTreeAndKeepsTheWords)
{
    TestTree tree(0xF750);
    // The filter word is set before there is a model. The tree has to hold it itself and hand it
    // to the sort model that comes with the source model, and do so again further down, after the
    // null model has taken the sort model away.
    tree.setFilterAttributes(+NodeSortFilterAttr::ShowFiles);
    tree.setSourceModel(&model);
    ASSERT_NE(tree.sortModel(), nullptr);
    EXPECT_EQ(tree.sortModel()->value(), +NodeSortFilterAttr::ShowFiles);
    EXPECT_EQ(tree.sortModel()->objectName().toStdString(), "sort-tree");
    tree.setSourceModel(nullptr);
    EXPECT_EQ(tree.sortModel(), nullptr);
    EXPECT_EQ(tree.model(), nullptr);
    EXPECT_TRUE(tree.selectedRows().isEmpty());
    EXPECT_EQ(tree.value(), 0xF750u);
    EXPECT_EQ(tree.filterAttributes(), +NodeSortFilterAttr::ShowFiles);
    tree.setSourceModel(&model);
    EXPECT_EQ(tree.sortModel()->value(), +NodeSortFilterAttr::ShowFiles);
}

TEST_F(SmallTree, AutomaticExpansionOpensTheComputerAndDisksOnlyAndARowIsCurrent)
{
    TestTree tree(0xF750);
    tree.setSourceModel(&model);
    // With the default level, setting the model is enough to open PC and both disks. The drives
    // stay closed, so the rows shown are PC, Disk 1, C, Disk 2 and D; other tests rely on this
    // when they aim the mouse at rows.
    EXPECT_TRUE(tree.isExpanded(row(tree, pc)));
    EXPECT_TRUE(tree.isExpanded(row(tree, disk1)));
    EXPECT_TRUE(tree.isExpanded(row(tree, disk2)));
    EXPECT_FALSE(tree.isExpanded(row(tree, c)));
    EXPECT_EQ(tree.currentIndex(), row(tree, pc));

    // After a reset the rows open again and a row is current again.
    model.reset();
    EXPECT_TRUE(tree.isExpanded(row(tree, disk1)));
    EXPECT_FALSE(tree.isExpanded(row(tree, c)));
    EXPECT_TRUE(tree.currentIndex().isValid());

    // One level more each time (level 1 is the top itself); back to the
    // default level.
    tree.onExpandNext();
    // The first step does not go on from the automatic expansion but starts counting at 1, which
    // closes even PC, open until now.
    EXPECT_EQ(tree.expansionLevel(), 1);
    EXPECT_FALSE(tree.isExpanded(row(tree, pc)));
    tree.onExpandNext();
    EXPECT_TRUE(tree.isExpanded(row(tree, pc)));
    EXPECT_FALSE(tree.isExpanded(row(tree, disk1)));
    tree.onExpandNext();
    tree.onExpandNext();
    // Level 2 opened PC, level 3 opens the disks and level 4 the drives. So C is open now, and its
    // folder b is the first thing still closed.
    EXPECT_EQ(tree.expansionLevel(), 4);
    EXPECT_TRUE(tree.isExpanded(row(tree, c)));
    EXPECT_FALSE(tree.isExpanded(row(tree, b)));
    tree.setDefaultExpansionLevel(2);
    tree.onCollapseToDefault();
    EXPECT_EQ(tree.expansionLevel(), 2);
    EXPECT_TRUE(tree.isExpanded(row(tree, pc)));
    EXPECT_FALSE(tree.isExpanded(row(tree, disk1)));

    // Focus on a node: its siblings close, it opens to the depth and is current.
    tree.expand(row(tree, disk2));
    // Level 2 had closed the disks, so Disk 2 was opened by hand just before; otherwise there
    // would be no open sibling to close. A depth of 2 counted from Disk 1 reaches the drive C
    // below it.
    tree.onNodeSetFocusToggle(disk1, 2);
    EXPECT_FALSE(tree.isExpanded(row(tree, disk2)));
    EXPECT_TRUE(tree.isExpanded(row(tree, c)));
    EXPECT_EQ(tree.currentIndex(), row(tree, disk1));

    // A flat list opens nothing.
    TestTree flat(0x2);
    flat.setSourceModel(&model);
    EXPECT_FALSE(flat.isExpanded(row(flat, pc)));
    flat.onExpandNext();
    // The same call took the tree above to level 1; with 0x2 set the level does not move from 0. A
    // current row is still chosen, as in a tree that expands.
    EXPECT_EQ(flat.expansionLevel(), 0);
    EXPECT_EQ(flat.currentIndex(), row(flat, pc));
}

TEST_F(SmallTree, ABurstOfChangesGivesOneReportAndAMenuOrFocusReportsAtOnce)
{
    TestTree tree(0xF750);
    tree.setSourceModel(&model);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    // The reports of the first row and of the focus go by first.
    QTest::qWait(5 * ExplorerTreeCtrl::SelectionDelay);
    QList<NodeCoreList> changes;
    QObject::connect(&tree, &ExplorerNodeTreeCtrl::selectionChanged, &tree,
                     [&changes](INodeSource*, NodeCoreList nodes) { changes << nodes; });
    // Five choices in a row, the last on the same disk as the first. The single report must carry
    // the selection as it is when the delay ends, so it names Disk 1 and the rows in between are
    // never heard of.
    for (const Item* node : {disk1, c, disk2, d, disk1})
        choose(tree, row(tree, node));
    EXPECT_EQ(changes.size(), 0);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(QTest::qWaitFor([&changes] { return !changes.isEmpty(); }, 10000));
    // The clock starts after the last choice, when a little of the delay may already have passed,
    // hence the 20 ms of slack. A report sent at once would still fail here.
    EXPECT_GE(clock.elapsed(), ExplorerTreeCtrl::SelectionDelay - 20);
    // Waits longer than one more delay before counting: a second report still on its way would be
    // missed if the size were checked right after the first arrived.
    QTest::qWait(ExplorerTreeCtrl::SelectionDelay + 100);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.first(), NodeCoreList({disk1}));

    // A context menu reports the pending change before it opens; no timer
    // reports it again (the focus coming back from the menu may).
    changes.clear();
    choose(tree, row(tree, disk2));
    // The value -1 tells a menu that never opened from one that opened before the report, which
    // would give 0. The popup handler has to be armed before the event is sent, because the menu
    // has come and gone by the time sendEvent returns.
    int reportsAtMenu = -1;
    closeNextPopup([&](QMenu*) { reportsAtMenu = changes.size(); });
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, tree.visualRect(row(tree, disk2)).center());
    QApplication::sendEvent(tree.viewport(), &menuEvent);
    EXPECT_EQ(reportsAtMenu, 1);
    const int afterMenu = changes.size();
    QTest::qWait(ExplorerTreeCtrl::SelectionDelay + 100);
    EXPECT_EQ(changes.size(), afterMenu);
    for (const NodeCoreList& nodes : qAsConst(changes))
        EXPECT_EQ(nodes, NodeCoreList({disk2}));
    changes.clear();

    // A focus gain announces the source and reports.
    int sources = 0;
    QObject::connect(&tree, &ExplorerNodeTreeCtrl::selectionSource, &tree, [&sources] { ++sources; });
    // The event is sent straight to the tree, so both signals must come during the call and no
    // waiting is needed. The selection has not changed since the last report; gaining the focus is
    // reason enough for a new one.
    QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(&tree, &focus);
    EXPECT_EQ(sources, 1);
    EXPECT_EQ(changes.size(), 1);
}

TEST_F(SmallTree, TicksBySpaceAndByAClickOnTheBoxLeaveTheSelection)
{
    TestTree tree(0xF750);
    tree.setSourceModel(&model);
    // The clicks below are aimed by the rows' visual rectangles, so the tree needs a size and has
    // to be on screen first.
    tree.resize(400, 300);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    QSignalSpy ticks(&tree, &ExplorerTreeCtrl::itemsCheckStateChanged);

    tree.selectionModel()->select(row(tree, disk1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    tree.selectionModel()->select(row(tree, disk2), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(&tree, Qt::Key_Space);
    // One key press ticks both selected disks but sends one signal, not one for each row. C was
    // not selected; its tick comes from Disk 1 above it.
    EXPECT_EQ(ticks.count(), 1);
    EXPECT_EQ(row(tree, disk1).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(row(tree, disk2).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(row(tree, c).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    QTest::keyClick(&tree, Qt::Key_Space);
    EXPECT_EQ(row(tree, disk1).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);

    // A click on the box of the drive ticks it; the disks stay selected.
    const QModelIndex drive = row(tree, c);
    tree.clickCheckBox(drive);
    // Two key presses and this click make three signals. Had the click also been handled as an
    // ordinary one, the selection would now be C in place of the two disks.
    EXPECT_EQ(ticks.count(), 3);
    EXPECT_EQ(drive.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(tree.selectedNodes(), NodeCoreList({disk1, disk2}));
    // A click beside the box selects as ever.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(drive).center());
    EXPECT_EQ(ticks.count(), 3);
    EXPECT_EQ(tree.selectedNodes(), NodeCoreList({c}));
}

TEST_F(SmallTree, ATickWhoseReleaseGoesToABoxLeavesMovesAndExpansionFree)
{
    TestTree tree(0xF750);
    tree.setSourceModel(&model);
    tree.resize(400, 300);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    // A listener opens a box, which gets the button's release.
    QDialog box;
    box.resize(100, 100);
    // The slot runs inside the tree's own mouse press, and the release goes to the dialog. The
    // tree's viewport thus sees a press that no release follows, so a state it kept until the
    // release would stay on and block what is tried below.
    QObject::connect(&tree, &ExplorerTreeCtrl::itemsCheckStateChanged, &box, [&box] {
        box.show();
        QTest::mouseRelease(&box, Qt::LeftButton, {}, QPoint(10, 10));
        box.hide();
    });
    const QPoint boxPoint = tree.checkBoxCenter(row(tree, c));
    QTest::mousePress(tree.viewport(), Qt::LeftButton, {}, boxPoint);
    // The tick is set by the press itself: no release has reached the tree at this point.
    EXPECT_EQ(row(tree, c).data(Qt::CheckStateRole).toInt(), Qt::Checked);

    // Expansion by program works again...
    tree.onExpandNext();
    EXPECT_EQ(tree.expansionLevel(), 1);
    // Level 1 has just closed all the rows, so a Disk 1 that is open after the reset was opened by
    // the automatic expansion and is not a leftover.
    model.reset();
    EXPECT_TRUE(tree.isExpanded(row(tree, disk1)));
    // ...and so do mouse moves (a drag extends the selection).
    tree.setFocus();
    const QModelIndex first = row(tree, disk1);
    const QModelIndex last = row(tree, disk2);
    QTest::mousePress(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(first).center());
    // The move is built by hand with the left button held, which makes it a drag. From Disk 1 to
    // Disk 2 it passes over C, which is shown between them, so two selected rows are the least to
    // expect and not the exact number.
    QMouseEvent move(QEvent::MouseMove, tree.visualRect(last).center(), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &move);
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(last).center());
    EXPECT_GE(tree.selectedRows().size(), 2);
}

TEST_F(SmallTree, AModelLeftInTheMiddleOfAResetKeepsNoGuard)
{
    TestTree tree(0xF750);
    TreeModel other(&top);
    tree.setSourceModel(&other);
    // The other model begins a reset, and the tree is given a new model before any end of it.
    // Whatever the tree holds back between the start and the end of a reset must be let go by the
    // change of model, or the choice below would never be reported.
    other.startReset();
    tree.setSourceModel(&model);
    int reports = 0;
    QObject::connect(&tree, &ExplorerNodeTreeCtrl::selectionChanged, &tree, [&reports] { ++reports; });
    choose(tree, row(tree, disk2));
    EXPECT_TRUE(QTest::qWaitFor([&reports] { return reports > 0; }, 10000));
    // Columns are sized again too.
    tree.setColumnWidth(0, 3);
    tree.autoResizeColumns(QModelIndex());
    EXPECT_GT(tree.columnWidth(0), 3);
}

TEST_F(SmallTree, TheNodeMenuGetsTheTreesFlagsAndTheExtraMenuInPlaceOfThePlaceholder)
{
    TestTree tree(0xF750);
    tree.setSourceModel(&model);
    tree.setMenuFlags(0x200);
    tree.resize(400, 300);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    QMenu extra(QStringLiteral("Extra"));
    extra.addAction(QStringLiteral("inside"));
    struct Case {
        const char* name;
        QList<const NodeCore*> selected;
        bool withExtra;
        quint32 flags;
        QStringList entries;
    };
    // The expected flags are the tree's own 0x200 with bits added for the menu: 0x1 in each case,
    // 0x8 with two rows selected, 0x10000000 with an extra menu. Two rows thus give 0x200 + 0x1 +
    // 0x8 = 0x209.
    const Case cases[] = {
        {"one row", {disk1}, false, 0x201, {"Open", "inset_place_holder", "Close"}},
        {"two rows", {disk1, disk2}, false, 0x209, {"Open", "inset_place_holder", "Close"}},
        {"extra menu", {disk1}, true, 0x10000201, {"Open", "Extra", "Close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tree.setExtraMenu(c.withExtra ? &extra : nullptr);
        // The rows are added to the selection one by one, so what the case before selected has to
        // go first; otherwise the last case would still have two rows and the 0x8 bit.
        tree.selectionModel()->clearSelection();
        for (const NodeCore* node : c.selected)
            tree.selectionModel()->select(row(tree, node), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QStringList shown;
        closeNextPopup([&shown](QMenu* menu) {
            for (QAction* action : menu->actions())
                shown << (action->menu() ? action->menu()->title() : action->text());
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, tree.visualRect(row(tree, disk1)).center());
        QApplication::sendEvent(tree.viewport(), &event);
        // The flags are read from Disk 1 because the menu was asked for over its row, also in the
        // case where Disk 2 is selected with it.
        EXPECT_EQ(disk1->menuFlags, c.flags);
        EXPECT_EQ(shown, c.entries);
    }
    // No node under the cursor: no menu.
    disk1->menuFlags = 0;
    // D is the last row shown, as the disks are open and the drives closed, so a point 40 pixels
    // below it lies on no row. The flags were set to 0 just before, so a 0 at the end means that
    // the node was not asked for a menu.
    const QPoint empty(5, tree.visualRect(row(tree, d)).bottom() + 40);
    ASSERT_FALSE(tree.indexAt(empty).isValid());
    // Armed although no menu is expected: one that opened by mistake is then closed and does not
    // hold up the test.
    closeNextPopup();
    QContextMenuEvent below(QContextMenuEvent::Mouse, empty);
    QApplication::sendEvent(tree.viewport(), &below);
    EXPECT_EQ(disk1->menuFlags, 0u);
}

TEST_F(SmallTree, PairedTreesFollowEachOtherAndAPlainListStepsIntoAFolder)
{
    TestTree folders(0xF750, QStringLiteral("folders"));
    // The word of the first tree with 0x2 added, which makes it a flat list. It shows files too,
    // so for folder b it lists z beside the subfolder.
    TestTree files(0xF752, QStringLiteral("files"));
    files.setFilterAttributes(+NodeSortFilterAttr::ShowFiles);
    folders.setLinkedView(&files);
    // The link is made while neither tree has a model. Setting the model on the first must pass it
    // on to the second, which is never given one here directly.
    folders.setSourceModel(&model);
    ASSERT_EQ(files.sourceModel(), &model);

    // Selecting a folder in the first shows its children in the second.
    choose(folders, row(folders, b));
    // The spy may be made after the choice because the selection is reported only after a delay.
    // If the second tree followed at once, the signal would be missed and the wait would run out.
    QSignalSpy roots(&files, &ExplorerTreeCtrl::rootSelected);
    ASSERT_TRUE(roots.wait(10000));
    EXPECT_EQ(files.sortModel()->nodeAt(files.rootIndex()), b);
    EXPECT_EQ(shownTitles(files, files.rootIndex()), QStringList({"sub", "z"}));
    EXPECT_EQ(files.sortModel()->nodeAt(files.currentIndex()), sub) << files.currentIndex().data().toString().toStdString() << " " << roots.count();

    // Activating a folder in the second moves the first.
    int activated = 0;
    QObject::connect(&files, &ExplorerNodeTreeCtrl::selectionActivated, &files, [&activated] { ++activated; });
    emit files.activated(files.currentIndex());
    EXPECT_EQ(activated, 1);
    // The folder tree had b closed. To make sub its current row it has to open b as well, which
    // the next line checks.
    EXPECT_EQ(folders.sortModel()->nodeAt(folders.currentIndex()), sub);
    EXPECT_TRUE(folders.isExpanded(row(folders, b)));

    // A new partner drops the old links.
    TestTree other(0xF752, QStringLiteral("other"));
    folders.setLinkedView(&other);
    other.setSourceModel(&model);
    choose(folders, row(folders, a));
    EXPECT_TRUE(QTest::qWaitFor([&] { return other.sortModel()->nodeAt(other.rootIndex()) == a; }, 10000));
    // Checked after the new partner has moved, when the report of the choice has already gone out;
    // a link left over from before would have moved this tree to the folder a by now.
    EXPECT_EQ(files.sortModel()->nodeAt(files.rootIndex()), b);

    // A plain list that nobody hears steps into an activated folder...
    TestTree list(0x2, QStringLiteral("list"));
    list.setFilterAttributes(+NodeSortFilterAttr::ShowFiles);
    list.setSourceModel(&model);
    emit list.activated(row(list, pc));
    EXPECT_EQ(list.sortModel()->nodeAt(list.rootIndex()), pc);
    EXPECT_EQ(shownTitles(list, list.rootIndex()), QStringList({"Disk 1", "Disk 2"}));
    // ...but not into a file, and not once somebody hears it.
    list.setRootIndex(QModelIndex());
    // The sort model keeps a root of its own beside the view's, so going back to the top takes
    // both calls.
    list.sortModel()->setRoot(QModelIndex());
    QSignalSpy listened(&list, &ExplorerTreeCtrl::itemActivated);
    QObject::connect(&list, &ExplorerTreeCtrl::itemActivated, &list, [] {});
    emit list.activated(row(list, pc));
    EXPECT_EQ(listened.count(), 1);
    EXPECT_FALSE(list.rootIndex().isValid());
}

// ---- Columns and header state

TEST_F(SmallTree, MovesOfTheFirstColumnToTheLastPlaceOrOfTheFillerSnapBack)
{
    TestTree tree(0xF750);
    tree.setSourceModel(&model);
    QHeaderView* header = tree.header();
    const int last = header->count() - 1;
    // Three columns come from the set and the fourth section, at 3, is the filler. The first and
    // the last are pinned, so the only move that can stay is the one between places 1 and 2.
    ASSERT_EQ(last, 3);
    struct Case {
        const char* name;
        int from, to;
        bool stays;
    };
    const Case cases[] = {
        {"column 0 away", 0, 2, false},
        {"onto the first place", 2, 0, false},
        {"onto the last place", 1, last, false},
        {"the filler", last, 1, false},
        {"between the others", 1, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The logical index is taken before the move, as it is the one number that still means the
        // same section afterwards. In "onto the first place" section 2 goes to place 0 and pushes
        // column 0 to place 1; both must then be back where they were.
        const int logical = header->logicalIndex(c.from);
        header->moveSection(c.from, c.to);
        EXPECT_EQ(header->visualIndex(logical), c.stays ? c.to : c.from);
        EXPECT_EQ(header->visualIndex(0), 0);
        EXPECT_EQ(header->visualIndex(last), last);
        // Undoes the one move that stays, so that each case starts from the original order. For
        // the others the section is already at its place and nothing moves.
        header->moveSection(header->visualIndex(logical), c.from);
    }
    // Every move is kept, even one that went back.
    EXPECT_FALSE(storedState(QStringLiteral("tree"), QStringLiteral("top")).isEmpty());
}

TEST_F(SmallTree, TheHeaderStateIsKeptPerTreeAndPerKindOfRoot)
{
    // Roots the tree at a node, or at the top for null. The sort model and the view must be given
    // the same root.
    const auto rooted = [this](TestTree& tree, const NodeCore* node) {
        const QModelIndex at = node ? row(tree, node) : QModelIndex();
        tree.sortModel()->setRoot(at);
        tree.setRootIndex(at);
    };
    {
        TestTree tree(0xF750);
        tree.setSourceModel(&model);
        rooted(tree, c);
        // Drives and folders share the key "file", so one layout serves C and b. A disk goes by
        // its own title, and an invalid root by the title of the model's top node.
        EXPECT_EQ(tree.headerKey(tree.rootIndex()).toStdString(), "file");
        EXPECT_TRUE(tree.isColumnHidden(2));
        // Column 2 is hidden and column 1 shown by default. Swapping the two gives a layout that
        // differs from the default in both columns, so it cannot be mistaken for a fresh one.
        tree.setColumnHidden(2, false);
        tree.setColumnHidden(1, true);
        tree.onSectionClicked(0);
        // Another kind of root has its own layout, by the node's name.
        rooted(tree, disk1);
        EXPECT_EQ(tree.headerKey(tree.rootIndex()).toStdString(), "Disk 1");
        EXPECT_FALSE(tree.isColumnHidden(1));
        EXPECT_TRUE(tree.isColumnHidden(2));
        // From a drive to a folder the layout stays.
        rooted(tree, c);
        EXPECT_TRUE(tree.isColumnHidden(1));
        rooted(tree, b);
        EXPECT_EQ(tree.headerKey(tree.rootIndex()).toStdString(), "file");
        EXPECT_TRUE(tree.isColumnHidden(1));
        EXPECT_FALSE(tree.isColumnHidden(2));
        rooted(tree, nullptr);
        EXPECT_EQ(tree.headerKey(tree.rootIndex()).toStdString(), "top");
    }
    // The tree above is gone by now, so this reads what was really stored: one element for the
    // tree's name, with the sort column as an attribute for all its roots and a child element for
    // each kind of root.
    const QDomElement stored = SettingsXml::instance()->rootChild(QStringLiteral("treeheaders")).child(QStringLiteral("tree")).element();
    EXPECT_EQ(stored.attribute(QStringLiteral("sort")).toStdString(), "0");
    EXPECT_FALSE(stored.firstChildElement(QStringLiteral("file")).text().isEmpty());

    // A tree of the same name finds it; one of another name does not.
    for (const char* name : {"tree", "elsewhere"}) {
        TestTree tree(0xF750, QString::fromLatin1(name));
        tree.setSourceModel(&model);
        rooted(tree, b);
        EXPECT_EQ(tree.isColumnHidden(1), QByteArray(name) == "tree") << name;
    }
    // A kept sort wins over the default one when a model is set.
    {
        TestTree tree(0xF750, QStringLiteral("sorted"));
        tree.setSourceModel(&model);
        tree.sortByColumn(1, Qt::DescendingOrder);
        // The sort was set by program; the handler of a header click is called after it so that
        // the column and its order are kept. The next tree of this name then starts with column 1,
        // descending.
        tree.onSectionClicked(1);
    }
    TestTree sorted(0xF750, QStringLiteral("sorted"));
    sorted.setSourceModel(&model);
    EXPECT_EQ(sorted.header()->sortIndicatorSection(), 1);
    EXPECT_EQ(sorted.header()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(shownTitles(sorted, row(sorted, pc)), QStringList({"Disk 2", "Disk 1"}));

    // A column id list lays the columns out from the set every time.
    TestTree listed(0xF750);
    listed.setColumnIds({2, 17, 28});
    listed.setSourceModel(&model);
    rooted(listed, b);
    // This tree has the default name, under which the kept "file" layout hides column 1. The
    // column is shown all the same, so with a list of ids the kept layout is not used.
    EXPECT_FALSE(listed.isColumnHidden(1));
    EXPECT_TRUE(listed.isColumnHidden(2)) << "hidden by default although listed";
    EXPECT_TRUE(listed.isColumnHidden(3));
}

TEST_F(SmallTree, TheHeaderMenuShowsHidesAndRestoresColumns)
{
    TestTree tree(0xF750);
    tree.setSourceModel(&model);
    // Opens the header menu and picks the entry with this object name from the keyboard. With a
    // list given, it also writes down the entries as "name:text", with "+" after a checked one and
    // "-" for a separator.
    const auto choose = [&tree](const QString& name, QStringList* entries = nullptr) {
        closeNextPopup([&](QMenu* menu) {
            QAction* action = menu->findChild<QAction*>(name);
            if (entries) {
                for (QAction* entry : menu->actions())
                    *entries << (entry->isSeparator() ? QStringLiteral("-") : entry->objectName() + QLatin1Char(':') +
                                                                                   entry->text() + (entry->isChecked() ? QStringLiteral("+") : QString()));
            }
            if (action) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
            }
        });
        tree.onSectionContextMenu(QPoint(5, 5));
    };
    QStringList entries;
    choose(QString(), &entries);
    EXPECT_EQ(entries.join(QLatin1Char(' ')).toStdString(),
              "0:Name+ 1:Size+ 2:Type - autores:Auto Resize+ - all:Show All name:Only Name default:Restore defaults");

    // Hiding every column leaves the first.
    choose(QStringLiteral("0"));
    choose(QStringLiteral("1"));
    // Type is hidden from the start, so without Name and Size no named column would be left. Name
    // is shown in the end, while Size stays hidden as asked.
    EXPECT_FALSE(tree.isColumnHidden(0));
    EXPECT_TRUE(tree.isColumnHidden(1));
    choose(QStringLiteral("all"));
    EXPECT_FALSE(tree.isColumnHidden(2));
    choose(QStringLiteral("name"));
    EXPECT_FALSE(tree.isColumnHidden(0));
    EXPECT_TRUE(tree.isColumnHidden(1));
    EXPECT_TRUE(tree.isColumnHidden(3));
    // Puts Type before Size, a move that is allowed to stay. Restoring the defaults then has to
    // bring back the order as well as the hidden columns.
    tree.header()->moveSection(2, 1);
    choose(QStringLiteral("default"));
    EXPECT_FALSE(tree.isColumnHidden(1));
    EXPECT_TRUE(tree.isColumnHidden(2));
    EXPECT_EQ(tree.header()->visualIndex(1), 1);
    choose(QStringLiteral("autores"));
    EXPECT_FALSE(tree.testAny(+ExplorerTreeCtrlAttr::AutoResize));
    EXPECT_FALSE(storedState(QStringLiteral("tree"), QStringLiteral("top")).isEmpty());
}

TEST_F(SmallTree, ResizingByHandSwitchesAutoResizeOffAndLoadingDoesNot)
{
    TestTree tree(0xF750);
    tree.setSourceModel(&model);
    tree.resize(600, 300);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    // Loading the layout and fitting the columns both change widths by program. Neither may count
    // as the user's doing, or auto resize would switch itself off the first time it ran.
    tree.loadHeader();
    tree.autoResizeColumns(QModelIndex());
    EXPECT_TRUE(tree.testAny(+ExplorerTreeCtrlAttr::AutoResize));
    QHeaderView* header = tree.header();
    // The last pixel inside section 0, where the header takes a press as the start of a resize: a
    // section at 0 that is 120 wide gives 119.
    const int edge = header->sectionViewportPosition(0) + header->sectionSize(0) - 1;
    const int width = header->sectionSize(0);
    const QPoint grip(edge, header->height() / 2);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, grip);
    QMouseEvent drag(QEvent::MouseMove, grip + QPoint(40, 0), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &drag);
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, grip + QPoint(40, 0));
    EXPECT_GT(header->sectionSize(0), width);
    EXPECT_FALSE(tree.testAny(+ExplorerTreeCtrlAttr::AutoResize));
}

TEST(ExplorerTreeColumns, FromFiveThousandRowsTheWidthsComeFromTheSet)
{
    // There is no fixture here either, and a kept layout could bring its own widths into the
    // comparison below.
    clearHeaders();
    NodeColumnSet set = columnSet();
    Item top(QStringLiteral("top"), +NodeAttr::Folder, nullptr, set);
    for (int i = 0; i < ExplorerTreeCtrl::MeasuredRowLimit; ++i)
        new Item(QStringLiteral("a rather long file name number %1.txt").arg(i), +NodeAttr::Folder, &top, set);
    TreeModel model(&top);
    TestTree tree(0xF750);
    tree.setSourceModel(&model);
    tree.autoResizeColumns(QModelIndex());
    // The number of rows is exactly the limit, and that already counts as too many to measure. The
    // widths are the set's 120 and 80, although the long titles need more than 120, as the last
    // check shows.
    EXPECT_EQ(tree.header()->sectionSize(0), 120);
    EXPECT_EQ(tree.header()->sectionSize(1), 80);
    // One row fewer: measured.
    model.dropFirstRow();
    tree.autoResizeColumns(QModelIndex());
    EXPECT_GT(tree.header()->sectionSize(0), 120);
}
