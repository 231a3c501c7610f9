// The file navigator and its path bar over hand-made node trees: the filter
// actions and the bits they set, the stored settings, the selection, the
// path bar's steps, what opening a node starts and the model's rebuild.

#include "ExplorerTreeTestSupport.h"

#include "FileNavigatorCtrl.h"
#include "FileNavigatorPathCtrl.h"
#include "progress/ProgressSimpleDlg.h"
#include "progress/ScanService.h"
#include "INodeTree.h"
#include "NodeRoot.h"
#include "TestUtil.h"

#include <QAction>
#include <QPointer>
#include <QSignalSpy>
#include <QSplitter>

#include <gtest/gtest.h>

using namespace ExplorerTreeTest;

namespace {

// Unary plus turns the flag into the plain number that Item's constructor takes. Nodes carry it
// here so that opening them starts no read: a folder without it is populated first.
constexpr quint32 Populated = +NodeAttr::Populated;

// A computer with one disk holding a volume with two folders, the first
// with a folder of its own.
struct SmallTree {
    // Declaration order matters here: members are initialised from top to bottom, every node
    // copies these columns, and a parent must exist before its children.
    NodeColumnSet columns = columnSet();
    // Held by value, while the nodes below are made with new and enter their parent's child list
    // through Item's constructor.
    Item top{QStringLiteral("top"), Populated, nullptr, columns};
    Item* computer = new Item(QStringLiteral("Computer"), +NodeAttr::Computer | Populated, &top, columns);
    Item* disk = new Item(QStringLiteral("Disk 1"), +NodeAttr::Disk | Populated, computer, columns);
    Item* drive = new Item(QStringLiteral("D:"), +NodeAttr::Drive | Populated, disk, columns);
    Item* docs = new Item(QStringLiteral("docs"), +NodeAttr::Folder | Populated, drive, columns);
    // This makes the longest path five levels, Computer, Disk 1, D:, docs and deep, and the path
    // bar tests count on that number.
    Item* deep = new Item(QStringLiteral("deep"), +NodeAttr::Folder | Populated, docs, columns);
    Item* pics = new Item(QStringLiteral("pics"), +NodeAttr::Folder | Populated, drive, columns);
};

// The arguments follow the field order of BrowserFilter. The letters n, pe and f are also the
// attribute names under which the settings test finds a saved filter.
BrowserFilter filterOf(quint32 n, quint32 d, quint16 pi, quint16 pe, quint32 f)
{
    return BrowserFilter{n, d, pi, pe, f};
}

// Compares field by field, so a field added to BrowserFilter must be added here and in describe()
// too, or a difference in it goes unnoticed.
bool sameFilter(const BrowserFilter& a, const BrowserFilter& b)
{
    return a.nodeKinds == b.nodeKinds && a.deviceFlags == b.deviceFlags && a.partitionInclude == b.partitionInclude &&
           a.partitionExclude == b.partitionExclude && a.entryAttributes == b.entryAttributes;
}

// Numbers are written in hexadecimal without a prefix, to be read against the tables below:
// Everything gives "n=ee d=ffffffff pi=39 pe=0 f=ffffffff".
std::string describe(const BrowserFilter& f)
{
    return QStringLiteral("n=%1 d=%2 pi=%3 pe=%4 f=%5")
        .arg(f.nodeKinds, 0, 16).arg(f.deviceFlags, 0, 16).arg(f.partitionInclude, 0, 16)
        .arg(f.partitionExclude, 0, 16).arg(f.entryAttributes, 0, 16).toStdString();
}

// Explorer-like: everything shown, all partitions, system files.
const BrowserFilter Everything = filterOf(0xEE, 0xFFFFFFFF, 0x39, 0, 0xFFFFFFFF);

// The tree is declared before the navigator and is therefore destroyed after it, so the model
// never outlives the nodes it points to.
struct NavigatorFixture : ::testing::Test {
    SmallTree tree;
    std::unique_ptr<FileNavigatorCtrl> navigator;

    // Header states live in the one settings instance that the tests share, so what an earlier
    // test stored is dropped first.
    void SetUp() override { clearHeaders(); }
    // Every call replaces the navigator of the call before, and a reference returned earlier is
    // dangling from then on. Without a root the computer is used, so the computer is the model's
    // first row and the hidden top node plays no part.
    FileNavigatorCtrl& make(quint8 attributes, const BrowserFilter& filter = Everything, NodeStatic* root = nullptr)
    {
        navigator = std::make_unique<FileNavigatorCtrl>(attributes, nullptr);
        const quint16 modelAttributes = 0;
        navigator->setRootNode(root ? root : tree.computer, &modelAttributes, &filter);
        return *navigator;
    }
    // The rows of the volume's folders, which the model loads when asked.
    void loadFolders() const
    {
        // The order counts: docs gets a row when the rows of D: are fetched, so asking for docs
        // first would find nothing to fetch from.
        for (NodeCore* node : {static_cast<NodeCore*>(tree.drive), static_cast<NodeCore*>(tree.docs)}) {
            const QModelIndex row = navigator->model()->findIndex(node, QModelIndex());
            if (navigator->model()->canFetchMore(row))
                navigator->model()->fetchMore(row);
        }
    }
    // The tree view works with indexes of its own sort proxy, so the row found in the browser
    // model is mapped before it can be selected. A folder's row must have been loaded first.
    QModelIndex treeRow(NodeCore* node) const
    {
        NodeSortFilterModel* proxy = navigator->navigationTree()->sortModel();
        return proxy->mapFromSource(navigator->model()->findIndex(node, QModelIndex()));
    }
    // The list shows the children of its root index, which belongs to the list's own proxy and not
    // to the tree's, so the node is looked up there.
    NodeCore* listRoot() const
    {
        ExplorerNodeTreeCtrl* list = navigator->fileList();
        return list->sortModel()->nodeAt(list->rootIndex());
    }
};

} // namespace

TEST_F(NavigatorFixture, TheTenFilterActionsComeInOrderCheckableAndNamedByTheirKeys)
{
    FileNavigatorCtrl& nav = make(0x3C);
    const QList<QPair<QString, QString>> expected = {
        {"bmfMyComp", "Show My Computer"},         {"bmfNetwork", "Show Local Network"},
        {"bmfSysDvc", "Show System Disks"},         {"bmfVirtDvc", "Show Virtual Disks"},
        {"bmfSysEntries", "Show System Files"},     {"bmfNotReady", "Show Not Ready Devices"},
        {"bmfPartitions", "Show Partitions"},       {"bmfUnalloc", "Show Unallocated Space"},
        {"bmfRemovable", "Show Removable Disks"},   {"bmfDevices", "Show Devices"},
    };
    QStringList order;
    // Direct children come back in the order in which they were added to the navigator, so this
    // checks the order of creation. Another QAction parented straight to the navigator would
    // appear in the list and fail the comparison.
    for (QAction* action : nav.findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
        order << action->objectName();
    QStringList keys;
    for (const auto& [key, text] : expected) {
        keys << key;
        QAction* action = nav.filterAction(key);
        // Stops the test here, as the next lines use the pointer.
        ASSERT_NE(action, nullptr) << key.toStdString();
        EXPECT_EQ(action->text(), text);
        EXPECT_TRUE(action->isCheckable());
        EXPECT_EQ(action->parent(), &nav);
    }
    EXPECT_EQ(order, keys);
    EXPECT_EQ(nav.filterAction(QStringLiteral("bmfNothing")), nullptr);
    EXPECT_EQ(nav.navigationTree()->objectName(), QStringLiteral("treeExplorerNavigator"));
    EXPECT_EQ(nav.fileList()->objectName(), QStringLiteral("treeExplorerFileList"));
    EXPECT_EQ(nav.splitter()->widget(0), nav.navigationTree());
    EXPECT_EQ(nav.splitter()->widget(1), nav.fileList());
}

// Each action toggled once from the same filter: the bits it changes, and
// which actions are enabled afterwards.
TEST_F(NavigatorFixture, EachFilterActionSetsItsBitsAndDevicesRuleTheirThreeActions)
{
    // The last two fields are the enabled states expected after the toggle: one for the three
    // actions that depend on devices, one for system files.
    struct Case {
        const char* key;
        BrowserFilter expected;
        bool deviceActionsEnabled;
        bool systemFilesEnabled;
    };
    // Read each row as the difference from Everything. My Computer takes 0x02 from 0xEE, the
    // network 0x04 and devices 0x08. System files clear two bits at once, 0x10000000 and 0x04. The
    // include value 0x39 splits into 0x19 for partitions and 0x20 for free space.
    const Case cases[] = {
        {"bmfMyComp", filterOf(0xEC, 0xFFFFFFFF, 0x39, 0, 0xFFFFFFFF), true, true},
        {"bmfNetwork", filterOf(0xEA, 0xFFFFFFFF, 0x39, 0, 0xFFFFFFFF), true, true},
        {"bmfSysDvc", filterOf(0xEE, 0xFFFEFFFF, 0x39, 0, 0xFFFFFFFF), true, true},
        {"bmfVirtDvc", filterOf(0xEE, 0xFFFFFFF7, 0x39, 0, 0xFFFFFFFF), true, true},
        {"bmfRemovable", filterOf(0xEE, 0xFFFFFFEF, 0x39, 0, 0xFFFFFFFF), true, true},
        {"bmfNotReady", filterOf(0xEE, 0xFFFDFFFF, 0x39, 0, 0xFFFFFFFF), true, true},
        {"bmfSysEntries", filterOf(0xEE, 0xFFFFFFFF, 0x39, 0, 0xEFFFFFFB), true, true},
        {"bmfPartitions", filterOf(0xEE, 0xFFFFFFFF, 0x20, 0, 0xFFFFFFFF), true, true},
        // Free space off while devices show: explicitly excluded.
        {"bmfUnalloc", filterOf(0xEE, 0xFFFFFFFF, 0x19, 0x20, 0xFFFFFFFF), true, true},
        // Devices off: no partition bits at all, whatever the other two say.
        {"bmfDevices", filterOf(0xE6, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF), false, true},
    };
    for (const Case& c : cases) {
        // A fresh navigator for each row, so that one toggle does not carry over into the next.
        FileNavigatorCtrl& nav = make(0x3C);
        // trigger() flips a checkable action. With Everything as the filter the ten actions start
        // checked, so this unchecks one.
        nav.filterAction(QLatin1String(c.key))->trigger();
        EXPECT_TRUE(sameFilter(nav.model()->filter(), c.expected))
            << c.key << ": " << describe(nav.model()->filter()) << " wanted " << describe(c.expected);
        for (const char* key : {"bmfNotReady", "bmfUnalloc", "bmfPartitions"})
            EXPECT_EQ(nav.filterAction(QLatin1String(key))->isEnabled(), c.deviceActionsEnabled) << c.key << " " << key;
        EXPECT_EQ(nav.filterAction(QStringLiteral("bmfSysEntries"))->isEnabled(), c.systemFilesEnabled) << c.key;
    }

    // The checks follow the filter; no folder or file kinds: no system files action.
    FileNavigatorCtrl& nav = make(0x3C, filterOf(0x0A, 0xFFFDFFFF, 0x20, 0, 0x10000000));
    // Traced from the filter above: 0x0A is 0x08 and 0x02, so devices and My Computer are on and
    // the network (0x04) is off. 0xFFFDFFFF lacks 0x20000, the bit for not ready devices. Include
    // 0x20 is free space without partitions. One of the two system file bits, 0x10000000, is
    // enough for that check.
    const QList<QPair<const char*, bool>> checks = {
        {"bmfMyComp", true},    {"bmfNetwork", false},   {"bmfDevices", true},     {"bmfSysDvc", true},
        {"bmfVirtDvc", true},   {"bmfRemovable", true},  {"bmfNotReady", false},   {"bmfSysEntries", true},
        {"bmfUnalloc", true},   {"bmfPartitions", false},
    };
    for (const auto& [key, on] : checks)
        EXPECT_EQ(nav.filterAction(QLatin1String(key))->isChecked(), on) << key;
    EXPECT_FALSE(nav.filterAction(QStringLiteral("bmfSysEntries"))->isEnabled());
    // Unchecking devices afterwards still clears free space (include and exclude).
    nav.filterAction(QStringLiteral("bmfUnalloc"))->trigger();
    // Devices are still shown at this point, so turning free space off sets the exclude bit as
    // well as dropping the include bit.
    EXPECT_EQ(nav.model()->filter().partitionExclude, 0x20);
    nav.filterAction(QStringLiteral("bmfDevices"))->trigger();
    EXPECT_EQ(nav.model()->filter().partitionInclude, 0);
    EXPECT_EQ(nav.model()->filter().partitionExclude, 0);
}

// The stored byte is saved whole; only the navigation pane's bit comes back.
// A stored filter fills only the fields it names.
TEST_F(NavigatorFixture, SettingsKeepTheWholeByteButReadBackOnlyThePaneBitAndTheNamedFields)
{
    FileNavigatorCtrl& nav = make(0x3C, filterOf(0xEE, 0xFFFFFFFF, 0x39, 0x20, 0xFFFFFFFF));
    nav.splitter()->setSizes({120, 480});
    const SettingsXmlElement top = SettingsXml::instance()->rootChild(QStringLiteral("navigator-test"));
    // The element sits in the shared settings instance, so it is emptied before use and again at
    // the end.
    top.clear(true);
    nav.saveXml(top, false);
    const SettingsXmlElement own = top.child(QStringLiteral("navigator"));
    EXPECT_EQ(own.readUInt({QStringLiteral("attr"), 0}), 0x3Cu);
    const SettingsXmlElement stored = own.child(QStringLiteral("model")).child(QStringLiteral("filter"));
    EXPECT_EQ(stored.readUInt({QStringLiteral("n"), 0}), 0xEEu);
    EXPECT_EQ(stored.readUInt({QStringLiteral("pe"), 0}), 0x20u);
    // The state is kept as hex text, so it is decoded before it is compared with the splitter's
    // own bytes.
    EXPECT_EQ(own.child(QStringLiteral("splitter")).child(QStringLiteral("state")).hexTextToBytes(),
              nav.splitter()->saveState());

    // attr 0: the pane goes, the other bits stay as built.
    own.writeAttribute(QStringLiteral("attr"), 0);
    // With the attribute gone the filter must keep its present 0x20; a missing field does not mean
    // zero.
    stored.removeAttribute(QStringLiteral("pe"));
    // 0xE2 is 0xEE without 0x04 and 0x08, so the network and devices go off. The value for f below
    // clears both system file bits.
    stored.writeAttribute(QStringLiteral("n"), 0xE2u);
    stored.writeAttribute(QStringLiteral("f"), 0xEFFFFFFBu);
    // Qt counts a child widget as hidden until it is shown, normally together with its window, so
    // without this the isHidden() checks would say nothing about the settings.
    nav.show();
    nav.loadXml(top);
    // 0x3C without the pane bit 0x10 is 0x2C. Had the stored 0 been taken whole, the path bar
    // would have gone too.
    EXPECT_EQ(nav.value(), 0x2C);
    EXPECT_TRUE(nav.navigationTree()->isHidden());
    EXPECT_FALSE(nav.pathBar()->isHidden());
    EXPECT_TRUE(nav.fileList()->testAny(+ExplorerTreeCtrlAttr::FlatList)) << "the path bar keeps the list flat";
    // Loading takes the fields as they are stored. Devices are off in 0xE2, yet 0x39 and 0x20
    // stay, whereas toggling the devices action would set both partition fields to zero.
    EXPECT_TRUE(sameFilter(nav.model()->filter(), filterOf(0xE2, 0xFFFFFFFF, 0x39, 0x20, 0xEFFFFFFB)))
        << describe(nav.model()->filter());
    EXPECT_FALSE(nav.filterAction(QStringLiteral("bmfDevices"))->isChecked());
    EXPECT_FALSE(nav.filterAction(QStringLiteral("bmfSysEntries"))->isChecked());

    // A stored byte with the pane bit brings the pane back, nothing else.
    own.writeAttribute(QStringLiteral("attr"), 0x50);
    nav.loadXml(top);
    // Of the stored 0x50 the bit 0x10 is taken and 0x40 is ignored: 0x2C becomes 0x3C and not
    // 0x7C.
    EXPECT_EQ(nav.value(), 0x3C);
    EXPECT_FALSE(nav.navigationTree()->isHidden());
    nav.resetDefaults();
    EXPECT_EQ(nav.value(), 0x3C);
    top.clear(true);
}

// The attribute byte shapes the panes: the list's word, the path bar, the
// pane that takes the model's focus requests, the context menus.
TEST_F(NavigatorFixture, TheAttributeByteShapesThePanes)
{
    struct Case {
        quint8 attributes;
        quint32 listWord;
        bool treeShown;
        bool pathShown;
        Qt::ContextMenuPolicy menus;
    };
    // The list's word is 0xF150 plus what the panes add. 0x200 comes with the path bar, so 0x14
    // lacks it. 0x2 comes when either the tree or the path bar is shown, so 0x00 alone lacks it.
    const Case cases[] = {
        {0x3C, 0xF150 | 0x200 | 0x2, true, true, Qt::DefaultContextMenu},
        {0x28, 0xF150 | 0x200 | 0x2, false, true, Qt::NoContextMenu},
        {0x00, 0xF150, false, false, Qt::NoContextMenu},
        {0x14, 0xF150 | 0x2, true, false, Qt::DefaultContextMenu},
    };
    for (const Case& c : cases) {
        FileNavigatorCtrl& nav = make(c.attributes);
        // isVisible() is true for a child only when its window is shown, so the window has to be
        // up before the checks.
        nav.show();
        EXPECT_EQ(nav.navigationTree()->value(), 0x10u) << int(c.attributes);
        EXPECT_EQ(nav.fileList()->value(), c.listWord) << int(c.attributes);
        EXPECT_EQ(nav.navigationTree()->isVisible(), c.treeShown) << int(c.attributes);
        EXPECT_EQ(nav.pathBar()->isVisible(), c.pathShown) << int(c.attributes);
        EXPECT_EQ(nav.fileList()->contextMenuPolicy(), c.menus) << int(c.attributes);
        EXPECT_EQ(nav.navigationTree()->contextMenuPolicy(), c.menus) << int(c.attributes);
        // The model's focus request goes to the pane the byte names.
        ExplorerNodeTreeCtrl* focused = c.treeShown ? nav.navigationTree() : nav.fileList();
        emit nav.model()->nodeSetFocus(tree.disk);
        // The current row is compared where the pane has a proxy and is not a flat list; for a
        // flat list the signal is sent but its outcome is not checked.
        if (NodeSortFilterModel* proxy = focused->sortModel(); proxy && !(focused->testAny(+ExplorerTreeCtrlAttr::FlatList))) {
            EXPECT_EQ(proxy->nodeAt(focused->currentIndex()), tree.disk) << int(c.attributes);
        }
    }
}

TEST_F(NavigatorFixture, TheSelectionIsThatOfThePaneTouchedLastAndEmptyBefore)
{
    FileNavigatorCtrl& nav = make(0x3C);
    nav.show();
    EXPECT_TRUE(nav.selectedNodes().isEmpty()) << "no pane touched yet";
    // The window's activation settles first: focus going to a pane reports its selection.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&nav));
    QTest::qWait(300);
    int changes = 0;
    // Connected after the wait, so reports caused by the window's activation are not counted. The
    // test then asks for at least one change, not for an exact number.
    QObject::connect(&nav, &FileNavigatorCtrl::selectionChanged, [&changes] { ++changes; });
    choose(*nav.navigationTree(), treeRow(tree.drive));
    ASSERT_TRUE(TestUtil::WaitFor([&] { return nav.selectedNodes() == NodeCoreList{tree.drive}; }));
    EXPECT_GE(changes, 1);
    // The list follows the tree; choosing in it makes it speak for the navigator.
    ASSERT_TRUE(TestUtil::WaitFor([&] { return listRoot() == tree.drive; }));
    ExplorerNodeTreeCtrl* list = nav.fileList();
    // Looked up only now because folder rows load when asked for and this test does not call
    // loadFolders(): before the list has opened D:, pics may have no row.
    const QModelIndex pics = list->sortModel()->mapFromSource(nav.model()->findIndex(tree.pics, QModelIndex()));
    choose(*list, pics);
    // The outcome is kept instead of asserted at once, so that a failure can name the nodes that
    // were selected instead.
    const bool chosen = TestUtil::WaitFor([&] { return nav.selectedNodes() == NodeCoreList{tree.pics}; });
    QStringList titles;
    for (NodeCore* node : nav.selectedNodes())
        titles << node->title();
    ASSERT_TRUE(chosen) << titles.join(QLatin1Char(',')).toStdString() << " valid=" << pics.isValid();
}

// A second root replaces the model and deletes the first; none leaves none.
TEST_F(NavigatorFixture, ANewRootReplacesAndDeletesThePreviousModel)
{
    FileNavigatorCtrl& nav = make(0x3C);
    nav.show();
    // A QPointer turns null when its object is destroyed. Checking it straight after setRootNode()
    // therefore shows that the old model is gone when the call returns, not at some later turn of
    // the event loop.
    QPointer<DiskBrowserModel> first = nav.model();
    ASSERT_FALSE(first.isNull());
    const quint16 attributes = 0;
    nav.setRootNode(tree.drive, &attributes, &Everything);
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(nav.model(), nullptr);
    EXPECT_EQ(nav.model()->rootNode(), tree.drive);
    EXPECT_EQ(nav.fileList()->sourceModel(), nav.model());
    EXPECT_EQ(nav.navigationTree()->sourceModel(), nav.model());
    QPointer<DiskBrowserModel> second = nav.model();
    // Without a root there is nothing to configure, so the attributes and the filter may be null
    // as well.
    nav.setRootNode(nullptr, nullptr, nullptr);
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(nav.model(), nullptr);
    EXPECT_EQ(nav.fileList()->sourceModel(), nullptr);
    // Without a model the actions and settings do nothing.
    nav.filterAction(QStringLiteral("bmfDevices"))->trigger();
    nav.setModelFilter(Everything);
    // Nothing is left to compare: getting here without a crash is the result.
    SUCCEED();
}

// A new filter does not hold the user-interface thread: the panes keep the
// model (no detach, no new proxies) and the rows come with the rebuild.
TEST_F(NavigatorFixture, ChangingTheFilterRebuildsInTheBackgroundWithThePanesAttached)
{
    FileNavigatorCtrl& nav = make(0x3C, filterOf(0xEE, 0xFFFFFFFF, 0x39, 0, 0xFFFFFFFF));
    nav.show();
    // The chosen row is the one the new filter removes, so the last check can show where the
    // current row goes.
    choose(*nav.navigationTree(), treeRow(tree.computer));
    ASSERT_TRUE(TestUtil::WaitFor([&] { return !nav.selectedNodes().isEmpty(); }));
    // These pointers tell two failures apart: a view that was given a new proxy, and an old proxy
    // that was deleted.
    QPointer<NodeSortFilterModel> treeProxy = nav.navigationTree()->sortModel();
    QPointer<NodeSortFilterModel> listProxy = nav.fileList()->sortModel();
    // The spy has to exist before the trigger, or the signal could be missed.
    QSignalSpy rebuilt(nav.model(), &DiskBrowserModel::rebuilt);
    nav.filterAction(QStringLiteral("bmfMyComp"))->trigger();
    EXPECT_EQ(rebuilt.count(), 0) << "the call returns before the rebuild";
    EXPECT_EQ(nav.navigationTree()->sortModel(), treeProxy.data());
    EXPECT_EQ(nav.fileList()->sortModel(), listProxy.data());
    // wait() reports a signal that arrives while it runs. The zero count above shows that none
    // came earlier.
    ASSERT_TRUE(rebuilt.wait(5000));
    EXPECT_FALSE(treeProxy.isNull());
    EXPECT_EQ(nav.navigationTree()->sortModel(), treeProxy.data());
    // No computer row now: the disk is at the top, and the current row again.
    EXPECT_EQ(nav.model()->nodeAt(nav.model()->index(0, 0)), tree.disk);
    EXPECT_EQ(treeProxy->nodeAt(nav.navigationTree()->currentIndex()), tree.disk);
}

// Step up from the path bar: up a level, to the top, and past it.
TEST_F(NavigatorFixture, SteppingUpMovesTheTreeAndPastTheTopLeavesTheListAtTheModelsTop)
{
    FileNavigatorCtrl& nav = make(0x3C);
    nav.show();
    loadFolders();
    choose(*nav.navigationTree(), treeRow(tree.deep));
    ASSERT_TRUE(TestUtil::WaitFor([&] { return listRoot() == tree.deep; }));
    const QList<QAction*>& path = nav.pathBar()->pathActions();
    // Computer, Disk 1, D:, docs and deep. The button at index 3 is docs, one step above the last.
    ASSERT_EQ(path.size(), 5);
    EXPECT_EQ(path.first()->text(), QStringLiteral("Computer  /"));
    EXPECT_EQ(path.last()->text(), QStringLiteral("deep  /"));

    path[3]->trigger();  // docs: one level up
    ASSERT_TRUE(TestUtil::WaitFor([&] { return listRoot() == tree.docs; }));
    EXPECT_EQ(nav.navigationTree()->sortModel()->nodeAt(nav.navigationTree()->currentIndex()), tree.docs);

    // The list is at docs, four levels down, so ten steps lead well past the top.
    emit nav.pathBar()->stepUp(10);
    EXPECT_FALSE(nav.fileList()->rootIndex().isValid()) << "the list shows the model's top";
    EXPECT_TRUE(nav.navigationTree()->selectionModel()->selectedRows().isEmpty());
    EXPECT_TRUE(nav.pathBar()->pathActions().isEmpty());

    // Without the navigation pane the list's own root is where steps start.
    FileNavigatorCtrl& flat = make(0x28);
    flat.show();
    loadFolders();
    // The hidden tree still drives the list, so it can be used to bring the list to a deep folder.
    choose(*flat.navigationTree(), treeRow(tree.deep));
    ASSERT_TRUE(TestUtil::WaitFor([&] { return listRoot() == tree.deep; }));
    // Two steps from deep: docs, then D:.
    emit flat.pathBar()->stepUp(2);
    ASSERT_TRUE(TestUtil::WaitFor([&] { return listRoot() == tree.drive; }));
}

// ---- The path bar alone

namespace {

// Each member uses those above it: the model walks the nodes as it is built, the proxy reads the
// model, and the bar is given indexes of the proxy. Destruction runs the other way round, so keep
// this order.
struct PathFixture : ::testing::Test {
    SmallTree tree;
    TreeModel model{&tree.top};
    NodeSortFilterModel proxy;
    FileNavigatorPathCtrl bar;
    QList<int> steps;

    void SetUp() override
    {
        proxy.setSourceModel(&model);
        QObject::connect(&bar, qOverload<int>(&FileNavigatorPathCtrl::stepUp), [this](int level) { steps << level; });
    }
    // Nothing has to be fetched first, unlike in the navigator tests: TreeModel makes the rows of
    // the whole tree when it is built.
    QModelIndex rowOf(NodeCore* node) { return proxy.mapFromSource(model.findIndex(node, QModelIndex())); }
    QStringList texts() const
    {
        QStringList list;
        for (QAction* action : bar.pathActions())
            list << action->text();
        return list;
    }
};

}

TEST_F(PathFixture, FourLevelsGiveFourButtonsThatStepUpByTheirDistance)
{
    bar.onRootItemSelected(rowOf(tree.docs));
    EXPECT_EQ(texts(), (QStringList{"Computer  /", "Disk 1  /", "D:  /", "docs  /"}));
    EXPECT_TRUE(bar.upAction()->isEnabled());
    struct Case {
        QAction* action;
        QList<int> steps;
    };
    // A button sends its distance from the last one: of four, index 0 sends 3 and index 2 sends 1.
    // The top action sends 4, one more than the Computer button, which leads above the first
    // level. The table is filled after the path is set because it holds the buttons' actions.
    const Case cases[] = {
        {bar.pathActions().at(0), {3}},
        {bar.pathActions().at(2), {1}},
        {bar.pathActions().at(3), {}},  // where the list already is
        {bar.topAction(), {4}},
        {bar.upAction(), {1}},
    };
    for (const Case& c : cases) {
        steps.clear();
        c.action->trigger();
        EXPECT_EQ(steps, c.steps) << c.action->text().toStdString();
    }
    steps.clear();
    // Emitted without a level, the signal arrives as one step.
    emit bar.stepUp();
    EXPECT_EQ(steps, QList<int>{1});
    for (QAction* action : bar.pathActions())
        EXPECT_TRUE(bar.widgetForAction(action)->styleSheet().contains(QStringLiteral("padding-right: -7px")));
}

TEST_F(PathFixture, TheTopLevelGivesOneButtonAndOtherModelsClearThePath)
{
    bar.onRootItemSelected(rowOf(tree.computer));
    EXPECT_EQ(texts(), QStringList{"Computer  /"});
    EXPECT_FALSE(bar.upAction()->isEnabled());
    // One path button plus the three fixed entries, so clearing the path must leave one fewer.
    const int actionsWithPath = bar.actions().size();

    bar.onRootItemSelected(rowOf(tree.deep));
    EXPECT_EQ(bar.pathActions().size(), 5);
    // An index of a plain node model (not a sort-filter model): no buttons.
    bar.onRootItemSelected(model.findIndex(tree.deep, QModelIndex()));
    EXPECT_TRUE(bar.pathActions().isEmpty());
    EXPECT_EQ(bar.actions().size(), actionsWithPath - 1) << "up, separator and \"//\" stay";
    bar.onRootItemSelected(QModelIndex());
    EXPECT_TRUE(bar.pathActions().isEmpty());
    steps.clear();
    // The top action sends the number of levels in the path, which is zero for an empty one.
    bar.topAction()->trigger();
    EXPECT_EQ(steps, QList<int>{0});
}

// ---- Opening a node that must be read first

namespace {

// Records the scans asked for; starts none.
struct FakeScans : Core::IScanService {
    QList<NodeCore*> volumes;
    QList<NodeCore*> partitions;
    NodeCore* scanner = nullptr;
    CProcess* startScanVolume(NodeCore* drive) override
    {
        volumes << drive;
        return nullptr;
    }
    // This is how the partition route is noticed: the navigator asks for a scanner node here. It
    // gets null, and startScanDevice() below records nothing.
    NodeCore* scannerNode(NodeCore* partition) override
    {
        partitions << partition;
        return nullptr;
    }
    CProcess* startScanDevice(NodeCore*) override { return nullptr; }
    quint64 foundFileCount(const cScanner*) const override { return 0; }
};

// A disk whose reset says whether the model still showed any of its children then.
class WatchedDisk : public Item {
public:
    using Item::Item;
    // Counts first and resets afterwards, because the base class's reset is what removes the
    // children being looked up.
    void reset(bool deep) override
    {
        for (NodeCore* child : children())
            rowsAtReset += model && model->findIndex(child, QModelIndex()).isValid() ? 1 : 0;
        ++resets;
        NodeStatic::reset(deep);
    }
    // Set by the test once the navigator has its model; while it is null no rows are counted.
    DiskBrowserModel* model = nullptr;
    int rowsAtReset = 0;
    int resets = 0;
};

class RaidNavigator : public FileNavigatorCtrl {
public:
    using FileNavigatorCtrl::FileNavigatorCtrl;
    NodeCoreList members;

protected:
    // Replaces the lookup of member disks with a fixed list, whichever node is asked about. The
    // list must be filled before the node is opened.
    NodeCoreList raidMemberDisks(NodeCore*) const override { return members; }
};

struct FetchFixture : NavigatorFixture {
    FakeScans scans;
    Core::IScanService* previousScans = nullptr;
    std::unique_ptr<NodeRoot> root;

    void SetUp() override
    {
        // The override hides the base fixture's SetUp(), so it is called by hand to clear the
        // stored headers.
        NavigatorFixture::SetUp();
        previousScans = Core::scanService();
        Core::setScanService(&scans);
        root = std::make_unique<NodeRoot>(nullptr);
        Framework::setNodeTree(root.get());
    }
    void TearDown() override
    {
        // The navigator belongs to the base class, and C++ destroys derived members first, so left
        // alone it would outlive the scans and the root it may still use. It goes first, then the
        // global pointers are put back before their objects die.
        navigator.reset();
        Framework::setNodeTree(nullptr);
        Core::setScanService(previousScans);
    }
};

}

TEST_F(FetchFixture, OpeningANodeStartsAPopulationOrAScanOrNothing)
{
    struct Case {
        const char* name;
        quint8 navigator;
        quint32 node;
        const char* starts;  // "populate", "volume", "device" or ""
    };
    constexpr quint32 Ready = +NodeAttr::Ready;
    constexpr quint32 Scanned = +NodeAttr::Scanned;
    // The navigator byte 0x7C is 0x3C plus 0x40, the bit that allows scans. A queued or busy node
    // starts nothing even then. A ready, unscanned drive is scanned with the bit and populated
    // without it, and a drive that is not ready is populated either way.
    const Case cases[] = {
        {"folder not populated", 0x3C, +NodeAttr::Folder, "populate"},
        {"folder populated", 0x3C, +NodeAttr::Folder | Populated, ""},
        {"queued", 0x7C, +NodeAttr::Drive | Ready | NodeAttr::Queued, ""},
        {"busy", 0x7C, +NodeAttr::Partition | Ready | NodeAttr::Busy, ""},
        {"drive, scans on", 0x7C, +NodeAttr::Drive | Ready, "volume"},
        {"drive scanned", 0x7C, +NodeAttr::Drive | Ready | Scanned | Populated, ""},
        {"drive not ready", 0x7C, +NodeAttr::Drive, "populate"},
        {"drive, scans off", 0x3C, +NodeAttr::Drive | Ready, "populate"},
        {"partition, scans on", 0x7C, +NodeAttr::Partition | Ready, "device"},
        {"partition, scans off", 0x3C, +NodeAttr::Partition | Ready | Populated, ""},
    };
    for (const Case& c : cases) {
        NodeColumnSet columns = columnSet();
        // The node is not part of the navigator's model, so the request is made directly and not
        // by expanding a row.
        Item node(QStringLiteral("node"), c.node, nullptr, columns);
        scans.volumes.clear();
        scans.partitions.clear();
        FileNavigatorCtrl& nav = make(c.navigator);
        QList<NodeCore*> processed;
        QObject::connect(&nav, &FileNavigatorCtrl::nodeChanged, [&processed](NodeCore* done) { processed << done; });
        nav.onFetchMeMore(&node);
        // Made a std::string so that the comparisons below look at the text; comparing two const
        // char pointers would compare addresses.
        const std::string starts = c.starts;
        EXPECT_EQ(scans.volumes, starts == "volume" ? QList<NodeCore*>{&node} : QList<NodeCore*>{}) << c.name;
        EXPECT_EQ(scans.partitions, starts == "device" ? QList<NodeCore*>{&node} : QList<NodeCore*>{}) << c.name;
        if (starts == "populate") {
            EXPECT_TRUE(nav.progressDialog()->isVisible()) << c.name << ": the progress window shows the work";
            // The wait also protects the node: it lives on the stack for one pass of the loop,
            // which must not end while the node is still being worked on.
            ASSERT_TRUE(TestUtil::WaitFor([&] { return !processed.isEmpty(); })) << c.name;
            EXPECT_EQ(processed, QList<NodeCore*>{&node}) << c.name;
        } else {
            // No signal marks that nothing happened, so a short run of the event loop gives an
            // unwanted population time to show itself.
            QTest::qWait(50);
            EXPECT_TRUE(processed.isEmpty()) << c.name;
        }
        // Fails when a node is left marked as queued, except in the case that starts out that way.
        EXPECT_FALSE(node.testAny(+NodeAttr::Queued) && std::string(c.name) != "queued") << c.name;
    }
}

// The scan of a volume reads its RAID member disks afresh: their rows leave
// the model before their nodes are deleted, never after.
TEST_F(FetchFixture, AVolumeScanTakesTheMemberDisksRowsAwayBeforeResettingThem)
{
    NodeColumnSet columns = columnSet();
    Item computer(QStringLiteral("Computer"), +NodeAttr::Computer | Populated, nullptr, columns);
    auto* member = new WatchedDisk(QStringLiteral("Member"), +NodeAttr::Disk | Populated, &computer, columns);
    auto* part = new Item(QStringLiteral("Member part"), +NodeAttr::Partition | Populated, member, columns);
    auto* memberVolume = new Item(QStringLiteral("Member volume"), +NodeAttr::Drive | Populated, part, columns);
    // Ready but neither scanned nor populated, which together with the 0x40 in the navigator's
    // byte makes opening it start a volume scan.
    auto* drive = new Item(QStringLiteral("R:"), NodeAttr::Drive | NodeAttr::Ready, &computer, columns);

    // Built by hand because make() creates a plain FileNavigatorCtrl, which would not use the
    // fixed member list.
    navigator = std::make_unique<RaidNavigator>(0x7C, nullptr);
    auto& nav = static_cast<RaidNavigator&>(*navigator);
    nav.members = NodeCoreList{member};
    const quint16 attributes = 0;
    const BrowserFilter filter = filterOf(0xFFFFFFFF, 0xFFFFFFFF, 0x39, 0, 0xFFFFFFFF);
    nav.setRootNode(&computer, &attributes, &filter);
    nav.show();
    // The model does not exist until setRootNode() has run, so the disk can be given it only here.
    member->model = nav.model();
    // The partition is flattened; its volume is a row.
    ASSERT_TRUE(nav.model()->findIndex(memberVolume, QModelIndex()).isValid());
    nav.onFetchMeMore(drive);
    EXPECT_EQ(member->resets, 1);
    EXPECT_EQ(member->rowsAtReset, 0) << "no row showed a node the reset deletes";
    // The scan is still asked for after the reset, and for the drive itself, not for its member
    // disk.
    EXPECT_EQ(scans.volumes, QList<NodeCore*>{drive});
    EXPECT_FALSE(nav.model()->findIndex(memberVolume, QModelIndex()).isValid());
    // The nodes hang from the local computer, which dies when this function returns. TearDown()
    // would come too late, so the navigator and its model go now.
    navigator.reset();
}
