// The node menus of the program's views over an image with FAT32, NTFS, ext4
// and exFAT volumes attached through the kernel: a right click on each kind
// of node in the explorer tree, the browser, the device list and the disk
// map, the browser's Actions and Edit menus, the network nodes over the
// shares fake, and "Inspect File Record" opening the volume at the entry's
// record where istat, ntfsinfo and debugfs place it.
// NODE_MENU_SHOTS=<folder> keeps pictures of the menus there.

#include "../../explorer/ExplorerTreeTestSupport.h"
#include "../../nodes/NodeTreeImage.h"
#include "OndrelWidgetTestSupport.h"

#include "ComponentInfo.h"
#include "DiskBrowserModel.h"
#include "DiskBrowserView.h"
#include "DiskExplorerView.h"
#include "diskmanager/EditBootRecordsDlg.h"
#include "diskmanager/PartitionTableDlg.h"
#include "ExplorerNodeTreeCtrl.h"
#include "FileNavigatorCtrl.h"
#include "NodeNetwork.h"
#include "NodeRoot.h"
#include "NodeSortFilterModel.h"
#include "ProgramServices.h"
#include "ToolBarCtrl.h"
#include "platform/FileServices.h"
#include "SolutionWindowManager.h"
#include "TestUtil.h"
#include "devicelist/DeviceListViewCtrl.h"
#include "devicemap/DeviceItem.h"
#include "devicemap/PartitionItem.h"
#include "devicemap/DeviceViewCtrl.h"
#include "hexeditor/EditorCtrl.h"
#include "images/DiskImageTasks.h"
#include "hexeditor/window/View.h"
#include "hexeditor/templates/TemplatesView.h"
#include "platform/NetworkSharesFake.h"
#include "platform/DiskLocation.h"
#include "Kernel/StorageEnumerator.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGraphicsSceneContextMenuEvent>
#include <QMenu>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace OndrelWidgetTest;
using NodeTest::TreeImage;

namespace {

// The menu as the tables read it: the command id, "!" before a disabled
// one, "|" for a separator, "[title]" for a sub-menu.
QStringList table(const QMenu* menu)
{
    QStringList rows;
    if (!menu)
        return {QStringLiteral("(no menu)")};
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator())
            rows << QStringLiteral("|");
        else if (action->menu())
            rows << QStringLiteral("[%1]").arg(action->menu()->title());
        else
            rows << (action->isEnabled() ? QString() : QStringLiteral("!")) + action->objectName();
    }
    return rows;
}

std::string joined(const QStringList& rows)
{
    return rows.join(QLatin1Char(' ')).toStdString();
}

// Keeps a picture of the open menu when NODE_MENU_SHOTS names a folder.
void keepShot(QMenu* menu, const QString& name)
{
    const QString folder = QProcessEnvironment::systemEnvironment().value(QStringLiteral("NODE_MENU_SHOTS"));
    if (!folder.isEmpty() && menu)
        menu->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The table of the next popup menu; the event that opens it is sent by run.
QStringList popupTable(const std::function<void()>& run, const QString& shot = QString())
{
    QStringList rows{QStringLiteral("(no menu)")};
    ExplorerTreeTest::closeNextPopup([&rows, shot](QMenu* menu) {
        rows = table(menu);
        if (!shot.isEmpty())
            keepShot(menu, shot);
    });
    run();
    // The poll gives up after a second when no menu came.
    TestUtil::WaitFor([] { return false; }, 20);
    return rows;
}

// The program gives the create-image page before its commanders exist;
// without one the command is out of this version.
struct CreatePageScope {
    CreatePageScope()
    {
        DiskImages::OptionsCreate::setSheetFactory([](DiskImages::OptionsCreate&, quint16) { return nullptr; });
    }
    ~CreatePageScope() { DiskImages::OptionsCreate::setSheetFactory(nullptr); }
};

// The hex editor's feature word of the program with editing on; earlier
// tests may have left another.
struct HexFeaturesScope {
    static constexpr quint64 Program = 0xF0FF;
    HexFeaturesScope() : saved(HexEditor::ComponentInfo::instance().features()) { set(Program); }
    ~HexFeaturesScope() { set(saved); }
    static void set(quint64 word)
    {
        HexEditor::ComponentInfo::instance().setFeatures(0xFFFF, false);
        HexEditor::ComponentInfo::instance().setFeatures(word, true);
    }
    quint64 saved;
};

// Shows the files of its folders too, as the navigator's list does.
void showFiles(ExplorerTreeCtrl& tree)
{
    tree.setFilterAttributes(quint16(tree.filterAttributes() | 0x1));
}

class NodeMenus : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousMachine = Platform::SetStorageEnumerator(&machine);
        NodeRoot::setInstance(new NodeRoot(CreateRoot()));
        Ondrel::wireNodeTree();
        resetSettings();
        ExplorerTreeTest::clearHeaders();
    }
    void TearDown() override
    {
        for (IFeatureCommander* commander : app()->commanders().commanders())
            commander->selectionSource = nullptr;
        manager.reset();
        NodeRoot::setInstance(new NodeRoot(nullptr));
        Ondrel::wireNodeTree();
        Platform::SetStorageEnumerator(previousMachine);
        NodesPlatform::setSystemVolumeInfo(nullptr);
    }

    // The image attached, its partitions listed and its FAT, NTFS and ext4
    // volumes read to the last file.
    bool attach()
    {
        const TreeImage& image = TreeImage::get();
        if (image.path.isEmpty())
            return false;
        disk = NodeRoot::instance()->mountImage(DiskImages::Descriptor(image.path));
        if (!disk)
            return false;
        Threads::NodeTagged::runAndWait(disk, false, false);
        fat = NodeTest::partitionAtSector(disk, TreeImage::FatStart);
        ntfs = NodeTest::partitionAtSector(disk, TreeImage::NtfsStart);
        ext = NodeTest::partitionAtSector(disk, TreeImage::ExtStart);
        for (NodePartition* partition : {fat, ntfs, ext}) {
            if (!NodeTest::populatedDrive(partition))
                return false;
        }
        fatDrive = fat->driveNode();
        NodeCore* top = fatDrive->rootFolder();
        docs = top ? NodeTest::childNamed(top, QStringLiteral("docs")) : nullptr;
        readme = top ? NodeTest::childNamed(top, QStringLiteral("readme.txt")) : nullptr;
        return docs && readme;
    }

    // The file node of a path below the volume's root folder.
    static NodeCore* fileOf(NodePartition* partition, const QString& path)
    {
        NodeCore* node = partition && partition->driveNode() ? partition->driveNode()->rootFolder() : nullptr;
        for (const QString& name : path.split(QLatin1Char('/'))) {
            if (!node)
                return nullptr;
            node = NodeTest::childNamed(node, name);
        }
        return node;
    }

    Platform::FakeStorageEnumerator machine;
    Platform::IStorageEnumerator* previousMachine = nullptr;
    CreatePageScope createPage;
    HexFeaturesScope hexFeatures;
    EditorCommandersScope commanders;
    std::unique_ptr<Solution::WindowManager> manager{new Solution::WindowManager(nullptr)};
    NodeDevice* disk = nullptr;
    NodePartition* fat = nullptr;
    NodePartition* ntfs = nullptr;
    NodePartition* ext = nullptr;
    NodeDrive* fatDrive = nullptr;
    NodeCore* docs = nullptr;
    NodeCore* readme = nullptr;
};

// The row of the node in the tree, opening the rows above it on the way.
QModelIndex rowOf(ExplorerTreeCtrl& tree, NodeCore* target)
{
    NodeSortFilterModel* proxy = tree.sortModel();
    QModelIndex parent = tree.rootIndex();
    for (int depth = 0; depth < 12; ++depth) {
        tree.expand(parent);
        TestUtil::WaitFor([&] { return proxy->rowCount(parent) > 0; }, 5000);
        QModelIndex next;
        for (int row = 0; row < proxy->rowCount(parent); ++row) {
            const QModelIndex index = proxy->index(row, 0, parent);
            NodeCore* node = proxy->nodeAt(index);
            if (node == target)
                return index;
            if (node && target->isDescendantOf(node))
                next = index;
        }
        if (!next.isValid())
            return QModelIndex();
        parent = next;
    }
    return QModelIndex();
}

// A right click on the node's row.
QStringList rightClick(ExplorerTreeCtrl& tree, NodeCore* node, const QString& shot = QString())
{
    const QModelIndex index = rowOf(tree, node);
    if (!index.isValid())
        return {QStringLiteral("(no row)")};
    ExplorerTreeTest::choose(tree, index);
    tree.scrollTo(index);
    const QPoint at = tree.visualRect(index).center();
    return popupTable(
        [&] {
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree.viewport()->mapToGlobal(at));
            QApplication::sendEvent(tree.viewport(), &event);
        },
        shot);
}

BrowserFilter everything()
{
    BrowserFilter filter;
    filter.nodeKinds = 0xEE;
    filter.deviceFlags = 0xFFFFFFFF;
    filter.partitionInclude = 0xFFFF;
    filter.entryAttributes = 0x7FFFFFFF;
    return filter;
}

}

qint64 fatRecordOffset(const QString& name);

// The explorer's tree: every node kind answers with its popup menu. Commands
// the node's rules refuse are listed disabled (an image's style conversion,
// the attributes of a volume the system has no path for); Inspect File
// Record sits on files and folders.
TEST_F(NodeMenus, TheExplorerTreeGivesEachKindItsMenu)
{
    NODE_TREE_REQUIRE_TOOLS();
    ASSERT_TRUE(attach());
    DiskBrowserModel model(NodeRoot::instance(), 0, everything());
    ExplorerTreeTest::TestTree tree(ExplorerNodeTreeCtrl::DefaultAttributes);
    tree.setMenuFlags(DiskExplorerView::NavigatorMenuFlags);
    tree.setSourceModel(&model);
    showFiles(tree);
    tree.resize(600, 900);
    tree.show();
    // A user's right click presses on the tree first, which gives it focus
    // and so makes it the commanders' source; the events sent here bring no
    // press, and a window shown on an X server without a window manager is
    // never made active on its own.
    tree.activateWindow();
    QApplication::setActiveWindow(&tree);
    tree.setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(TestUtil::WaitFor([&] { return tree.hasFocus(); }, 5000));

    NodeCore* computer = NodeRoot::instance()->computerNode();
    const struct {
        const char* kind;
        NodeCore* node;
        QStringList menu;
    } rows[] = {
        {"computer", computer,
         {"cmdHddInfo", "cmdLogSave", "|", "cmdRefresh", "cmdRollback", "|", "cmdProperties"}},
        // Remove is asked for the disk the menu is for, though this harness's
        // right click hands the commanders no selection.
        {"disk image", disk,
         {"cmdHex_NodeOpen", "cmdNode_Browse", "|", "!cmdPart_ConvGPT", "cmdPart_Create", "|", "cmdDI_Verify",
          "|", "cmdPart_Table", "cmdDisk_Rollback", "|", "cmdRemove", "|", "!cmdSmartInfo", "cmdProperties"}},
        {"FAT partition", fat,
         {"cmdHex_NodeOpen", "cmdNode_Browse", "|", "cmdPart_Boot", "[Active Table]", "|", "cmdPart_Active", "!cmdPart_Rename",
          "cmdPart_Resize", "cmdPart_Format", "|", "cmdPart_Delete", "|", "cmdDI_Create", "!cmdOpenInOSBrowser",
          "cmdScan_Disk", "|", "cmdProperties"}},
        {"FAT volume", fatDrive,
         {"cmdHex_NodeOpen", "cmdNode_Browse", "|", "cmdPart_Boot", "[Active Table]", "cmdPart_Active", "!cmdPart_Rename",
          "cmdPart_Resize", "cmdPart_Format", "|", "cmdPart_Delete", "|", "cmdDI_Create", "cmdScan_Volume", "|",
          "cmdProperties"}},
        {"folder", docs, {"cmdHex_FileRecord", "!cmdOpenInOSBrowser", "|", "cmdProperties"}},
        {"file", readme, {"cmdPreview", "cmdHex_NodeOpen", "cmdHex_FileRecord", "|", "cmdProperties"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        ASSERT_NE(row.node, nullptr);
        EXPECT_EQ(joined(rightClick(tree, row.node, QStringLiteral("tree-") + QLatin1String(row.kind))),
                  joined(row.menu));
    }

    // The image's volumes have no device of their own in the system, so
    // Change Attributes is disabled: its tips say why.
    for (NodeCore* node : {static_cast<NodeCore*>(fat), static_cast<NodeCore*>(fatDrive)}) {
        rightClick(tree, node);
        const QAction* rename = app()->action(QStringLiteral("cmdPart_Rename"));
        ASSERT_NE(rename, nullptr);
        EXPECT_FALSE(rename->isEnabled());
        EXPECT_TRUE(rename->toolTip().startsWith("Change Attributes...: the system lists no device of its own"))
            << rename->toolTip().toStdString();
        EXPECT_EQ(rename->statusTip(), rename->toolTip());
    }

    // "Edit Boot Records..." taken from a volume's menu opens the editor on it.
    static NodeDrive* edited;
    edited = nullptr;
    DiskManager::EditBootRecordsDlg::setRunner([](DiskManager::EditBootRecordsDlg& dialog) {
        edited = dialog.drive();
        return 0;
    });
    auto restore = qScopeGuard([] { DiskManager::EditBootRecordsDlg::setRunner(nullptr); });
    const QModelIndex index = rowOf(tree, fatDrive);
    ASSERT_TRUE(index.isValid());
    ExplorerTreeTest::choose(tree, index);
    tree.scrollTo(index);
    const QPoint at = tree.visualRect(index).center();
    ExplorerTreeTest::closeNextPopup([&](QMenu* menu) {
        for (QAction* action : menu->actions())
            if (action->objectName() == QLatin1String("cmdPart_Boot"))
                action->trigger();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree.viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree.viewport(), &event);
    TestUtil::WaitFor([] { return edited != nullptr; }, 2000);
    EXPECT_EQ(edited, fatDrive);
}

// The network beside the computer, over the shares fake: the network, a
// server, a share and a mapped drive answer with their menus, and the map and
// disconnect entries carry the share's path and the drive's name. Open in
// File Explorer opens the folder a share is mounted at, and is disabled,
// saying why, on a share that is not mounted here.
TEST_F(NodeMenus, TheNetworkNodesGiveTheirMenus)
{
    QTemporaryDir mountedAt;
    ASSERT_TRUE(mountedAt.isValid());
    Platform::FakeNetworkShares shares;
    NodesPlatform::FakeVolumeLocator locator;
    Platform::setNetworkShares(&shares);
    NodesPlatform::setVolumeLocator(&locator);
    const auto restore = qScopeGuard([] {
        Platform::setNetworkShares(nullptr);
        NodesPlatform::setVolumeLocator(nullptr);
        MappedDriveTable::instance().clear();
    });
    shares.addShare(QStringLiteral("files"), QStringLiteral("Docs"));
    shares.addShare(QStringLiteral("files"), QStringLiteral("public"));
    shares.mappings << Platform::NetworkMapping{QStringLiteral("z:"), QStringLiteral("\\\\FILES\\Docs"), QString()};
    locator.shares = {{QStringLiteral("//files/public"), mountedAt.path()}};

    auto* network = dynamic_cast<NodeNetwork*>(NodeRoot::instance()->networkNode());
    ASSERT_NE(network, nullptr);
    Threads::NodeTagged::runAndWait(network, false, true);
    NodeCore* server = NodeTest::childNamed(network, QStringLiteral("files"));
    ASSERT_NE(server, nullptr);
    NodeCore* share = NodeTest::childNamed(server, QStringLiteral("Docs [Z:]"));
    NodeCore* mounted = NodeTest::childNamed(server, QStringLiteral("public [%1]").arg(mountedAt.path()));
    NodeCore* mapped = NodeTest::childNamed(network, QStringLiteral("docs [Z:]"));
    ASSERT_TRUE(share && mounted && mapped);

    DiskBrowserModel model(NodeRoot::instance(), 0, everything());
    ExplorerTreeTest::TestTree tree(ExplorerNodeTreeCtrl::DefaultAttributes);
    tree.setMenuFlags(DiskExplorerView::NavigatorMenuFlags);
    tree.setSourceModel(&model);
    tree.resize(600, 600);
    tree.show();
    // As in the explorer, the tree's selection reaches the commanders.
    QObject::connect(&tree, &ExplorerNodeTreeCtrl::selectionChanged, &app()->commanders(),
                     &FeatureCommanderList::onSelectionChanged);
    const struct {
        const char* kind;
        NodeCore* node;
        QStringList menu;
    } rows[] = {
        {"network", network, {"cmdUpdate", "|", "cmdProperties"}},
        {"server", server, {"cmdProperties"}},
        {"mapped drive", mapped, {"cmdMapDisconnect", "|", "cmdProperties"}},
        {"mounted share", mounted, {"cmdMapNetShare", "cmdOpenInOSBrowser", "|", "cmdProperties"}},
        {"share", share, {"cmdMapNetShare", "!cmdOpenInOSBrowser", "|", "cmdProperties"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        EXPECT_EQ(joined(rightClick(tree, row.node)), joined(row.menu));
    }
    QAction* open = app()->action(QStringLiteral("cmdOpenInOSBrowser"));
    EXPECT_EQ(open->toolTip(), QStringLiteral("Open in File Explorer: the share is not mounted on this computer"));
    EXPECT_EQ(app()->action(QStringLiteral("cmdMapNetShare"))->data().toString(), QStringLiteral("//files/Docs"));
    EXPECT_EQ(app()->action(QStringLiteral("cmdMapDisconnect"))->data().toString(), QStringLiteral("Z:"));

    // The file manager is handed the folder, not "//files/public".
    auto& opener = FrameworkTestApplication::instance()->platform().opener;
    opener.opened.clear();
    app()->commanders().onSelectionSourceChanges(&tree);
    EXPECT_EQ(joined(rightClick(tree, mounted)), joined({"cmdMapNetShare", "cmdOpenInOSBrowser", "|", "cmdProperties"}));
    open->trigger();
    EXPECT_EQ(opener.opened, QStringList{QFileInfo(mountedAt.path()).canonicalFilePath()});
}

// The browser: a right click in its file list, and its Actions and Edit
// menus for one selected node, which leave out Open in File Browser (the
// browser is one).
TEST_F(NodeMenus, TheBrowserGivesTheMenusOfItsSelection)
{
    NODE_TREE_REQUIRE_TOOLS();
    ASSERT_TRUE(attach());
    DiskBrowserView view(disk, 0);
    view.resize(900, 700);
    view.show();
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    ExplorerNodeTreeCtrl* list = view.navigator()->fileList();
    ExplorerNodeTreeCtrl* folders = view.navigator()->navigationTree();
    ASSERT_TRUE(list && folders);

    const struct {
        const char* kind;
        NodeCore* node;
        QStringList popup;
        QStringList actions;
        QStringList edit;
    } rows[] = {
        {"FAT volume", fatDrive,
         {"cmdHex_NodeOpen", "|", "cmdPart_Boot", "[Active Table]", "cmdPart_Active", "!cmdPart_Rename",
          "cmdPart_Resize", "cmdPart_Format", "|", "cmdPart_Delete", "|", "cmdDI_Create", "cmdScan_Volume", "|",
          "cmdProperties"},
         {"[Active Table]", "|", "cmdDI_Create", "cmdScan_Volume", "|", "cmdProperties"},
         {"cmdHex_NodeOpen", "|", "cmdPart_Boot", "[Active Table]", "cmdPart_Active", "!cmdPart_Rename", "cmdPart_Resize",
          "cmdPart_Format", "|", "cmdPart_Delete", "|", "cmdProperties"}},
        {"folder", docs,
         {"cmdHex_FileRecord", "!cmdOpenInOSBrowser", "|", "cmdProperties"},
         {"cmdHex_FileRecord", "!cmdOpenInOSBrowser", "|", "cmdProperties"},
         {"cmdHex_FileRecord", "!cmdOpenInOSBrowser", "|", "cmdProperties"}},
        {"file", readme,
         {"cmdPreview", "cmdHex_NodeOpen", "cmdHex_FileRecord", "|", "cmdProperties"},
         {"cmdPreview", "cmdHex_NodeOpen", "cmdHex_FileRecord", "|", "cmdProperties"},
         {"cmdPreview", "cmdHex_NodeOpen", "cmdHex_FileRecord", "|", "cmdProperties"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        ASSERT_NE(row.node, nullptr);
        // Volumes and folders are rows of the folder tree, files of the list
        // once their folder is chosen there.
        ExplorerNodeTreeCtrl* pane = row.node == readme ? list : folders;
        if (row.node == readme) {
            const QModelIndex volume = rowOf(*folders, fatDrive);
            ASSERT_TRUE(volume.isValid());
            ExplorerTreeTest::choose(*folders, volume);
            TestUtil::WaitFor([&] { return rowOf(*list, readme).isValid(); }, 5000);
        }
        // The row is chosen first and the list's late report of its new rows
        // let pass: the menu's own report then makes the pane the view's.
        ExplorerTreeTest::choose(*pane, rowOf(*pane, row.node));
        TestUtil::WaitFor([] { return false; }, 400);
        EXPECT_EQ(joined(rightClick(*pane, row.node, QStringLiteral("browser-") + QLatin1String(row.kind))),
                  joined(row.popup));
        ASSERT_TRUE(TestUtil::WaitFor([&] { return view.selectedNodes() == NodeCoreList{row.node}; }, 5000));
        QMenu actions;
        view.fillActionsMenu(&actions);
        EXPECT_EQ(joined(table(&actions)), joined(row.actions)) << "Actions";
        QMenu edit;
        view.fillEditMenu(&edit);
        EXPECT_EQ(joined(table(&edit)), joined(row.edit)) << "Edit";
    }

    // The file stays selected: its commands are on the view's tool bar, so
    // Inspect File Record's key works in the view's window.
    QStringList tools;
    for (const QAction* action : view.contextToolBar()->actions())
        tools << action->objectName();
    EXPECT_TRUE(tools.contains(QStringLiteral("cmdHex_FileRecord"))) << joined(tools);
    commanders.hex->selectionSource = &view;
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    const QModelIndex file = rowOf(*list, readme);
    ASSERT_TRUE(file.isValid());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(file).center());
    ASSERT_TRUE(TestUtil::WaitFor([&] { return view.selectedNodes() == NodeCoreList{readme}; }, 5000));
    QTest::keyClick(list, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    HexEditor::View* hex = manager->hexEditorViews().value(fatDrive);
    ASSERT_NE(hex, nullptr) << "Ctrl+Shift+H opened nothing";
    EXPECT_EQ(qint64(hex->editor()->caret.offset()), fatRecordOffset(QStringLiteral("readme.txt")));
}

// The explorer's device list: a right click on the disk's row and on its
// partition blocks; the list's own Refresh and Select All take the place the
// menu leaves them.
TEST_F(NodeMenus, TheDeviceListGivesTheMenuOfTheSelectedRowOrBlock)
{
    NODE_TREE_REQUIRE_TOOLS();
    ASSERT_TRUE(attach());
    DiskExplorerView view;
    view.resize(1000, 400);
    view.show();
    DeviceListViewCtrl* list = view.deviceList();
    DeviceItem* row = list->row(disk);
    ASSERT_NE(row, nullptr);
    const auto blockOf = [row](NodeCore* node) -> PartitionItem* {
        QList<QGraphicsItem*> items = row->childItems();
        while (!items.isEmpty()) {
            QGraphicsItem* item = items.takeFirst();
            if (auto* block = dynamic_cast<PartitionItem*>(item)) {
                if (block->node() == node)
                    return block;
            }
            items << item->childItems();
        }
        return nullptr;
    };
    const auto menuOf = [list] {
        return popupTable([list] {
            QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(10, 10));
            QApplication::sendEvent(list, &event);
        });
    };

    // The list reports a selection a little later; the menu comes after it, as a user's would.
    QList<NodeCoreList> reported;
    QObject::connect(&view, &DiskExplorerView::selectionChanged,
                     [&reported](INodeSource*, const NodeCoreList& nodes) { reported << nodes; });
    list->scene()->clearSelection();
    row->setSelected(true);
    ASSERT_TRUE(TestUtil::WaitFor([&] { return !reported.isEmpty() && reported.last() == NodeCoreList{disk}; }, 5000));
    EXPECT_EQ(joined(menuOf()),
              joined({"cmdHex_NodeOpen", "cmdNode_Browse", "|", "!cmdPart_ConvGPT", "cmdPart_Create", "|",
                      "cmdDI_Verify", "|", "cmdPart_Table", "cmdDisk_Rollback", "|", "cmdRefresh",
                      "cmdNode_SelectAll", "|", "cmdRemove", "|", "!cmdSmartInfo", "cmdProperties"}))
        << "disk";
    // In viewer mode no entry changes the disk, and the list's own entries
    // follow the menu's last separator without one of their own.
    HexFeaturesScope::set(0x00FE);
    EXPECT_EQ(joined(menuOf()),
              joined({"cmdHex_NodeOpen", "cmdNode_Browse", "|", "cmdDI_Verify", "|", "cmdRefresh", "cmdNode_SelectAll",
                      "|", "cmdRemove", "|", "!cmdSmartInfo", "cmdProperties"}))
        << "disk in viewer mode";
    HexFeaturesScope::set(HexFeaturesScope::Program);

    PartitionItem* block = blockOf(fat);
    ASSERT_NE(block, nullptr);
    list->scene()->clearSelection();
    block->setSelected(true);
    ASSERT_TRUE(TestUtil::WaitFor([&] { return !reported.isEmpty() && reported.last() == NodeCoreList{fat}; }, 5000));
    EXPECT_EQ(joined(menuOf()),
              joined({"cmdHex_NodeOpen", "cmdNode_Browse", "|", "cmdPart_Boot", "[Active Table]", "|",
                      "cmdPart_Active", "!cmdPart_Rename", "cmdPart_Resize", "cmdPart_Format", "|", "cmdPart_Delete", "|",
                      "cmdDI_Create", "!cmdOpenInOSBrowser", "cmdScan_Disk", "|", "cmdRefresh", "cmdNode_SelectAll",
                      "|", "cmdProperties"}))
        << "partition";

    // The Actions menu of the view for the same block; no fixed list behind it.
    QMenu actions;
    view.fillActionsMenu(&actions);
    EXPECT_EQ(joined(table(&actions)),
              joined({"cmdNode_Browse", "|", "[Active Table]", "|", "cmdDI_Create", "!cmdOpenInOSBrowser", "cmdScan_Disk",
                      "|", "cmdRefresh", "|", "cmdProperties"}));
}

// The disk map of the task pages: a right click on the disk item.
TEST_F(NodeMenus, TheDiskMapGivesTheDisksMenu)
{
    NODE_TREE_REQUIRE_TOOLS();
    ASSERT_TRUE(attach());
    DeviceViewCtrl map(disk);
    map.setFlag(+DeviceViewAttr::ContextMenu, true);
    map.resize(800, 200);
    map.show();
    DeviceItem* item = map.deviceItem();
    ASSERT_NE(item, nullptr);
    const QStringList menu = popupTable(
        [&] {
            QGraphicsSceneContextMenuEvent event(QEvent::GraphicsSceneContextMenu);
            event.setScreenPos(map.mapToGlobal(QPoint(20, 20)));
            map.scene()->sendEvent(item, &event);
        },
        QStringLiteral("map-disk"));
    // Remove is asked for the map's disk, not for the commander's last
    // selection (none here).
    EXPECT_EQ(joined(menu), joined({"cmdHex_NodeOpen", "cmdNode_Browse", "|", "!cmdPart_ConvGPT", "cmdPart_Create",
                                     "|", "cmdDI_Verify", "|", "cmdPart_Table", "cmdDisk_Rollback", "|", "cmdRemove",
                                     "|", "!cmdSmartInfo", "cmdProperties"}));

    // A command taken from that menu acts on the map's disk, whatever the views
    // selected last; the views' selection comes back when the menu closes.
    struct Elsewhere : INodeSource {
        NodeCoreList selectedNodes() const override { return {}; }
    } elsewhere;
    FeatureCommanderList& commanders = app()->commanders();
    ASSERT_FALSE(commanders.commanders().isEmpty());
    app()->onSelectionSourceChanges(&elsewhere);
    NodeCoreList whileOpen{nullptr};
    QString tipWhileOpen;
    ExplorerTreeTest::closeNextPopup([&](QMenu*) {
        whileOpen = commanders.commanders().first()->selectedNodes();
        tipWhileOpen = app()->action(QStringLiteral("cmdRemove"))->toolTip();
    });
    QGraphicsSceneContextMenuEvent again(QEvent::GraphicsSceneContextMenu);
    again.setScreenPos(map.mapToGlobal(QPoint(20, 20)));
    map.scene()->sendEvent(item, &again);
    TestUtil::WaitFor([] { return false; }, 20);
    EXPECT_EQ(whileOpen, NodeCoreList{disk});
    EXPECT_EQ(tipWhileOpen, QStringLiteral("Remove virtual node from Devices List."));
    for (IFeatureCommander* commander : commanders.commanders()) {
        EXPECT_EQ(commander->selectionSource, &elsewhere);
    }
    EXPECT_FALSE(app()->action(QStringLiteral("cmdRemove"))->isEnabled());

    // "Partition Table..." taken from the menu edits the map's disk.
    static NodeDevice* edited;
    edited = nullptr;
    DiskManager::PartitionTableDlg::setRunner([](DiskManager::PartitionTableDlg& dialog) {
        edited = dialog.isComplete() ? dialog.device() : nullptr;
        return 0;
    });
    auto restore = qScopeGuard([] { DiskManager::PartitionTableDlg::setRunner(nullptr); });
    ExplorerTreeTest::closeNextPopup([&](QMenu* menu) {
        for (QAction* action : menu->actions())
            if (action->objectName() == QLatin1String("cmdPart_Table"))
                action->trigger();
    });
    QGraphicsSceneContextMenuEvent third(QEvent::GraphicsSceneContextMenu);
    third.setScreenPos(map.mapToGlobal(QPoint(20, 20)));
    map.scene()->sendEvent(item, &third);
    TestUtil::WaitFor([] { return edited != nullptr; }, 2000);
    EXPECT_EQ(edited, disk);
    app()->onSelectionSourceChanges(nullptr);
}

namespace {

QString tool(const QString& program, const QStringList& arguments)
{
    return NodeTest::run(program, arguments);
}

// A number after the label in the tool's output; -1 when there is none.
qint64 numberAfter(const QString& text, const QString& label, int base = 10)
{
    const QRegularExpression pattern(QRegularExpression::escape(label) + QStringLiteral("\\s*(?:0x)?([0-9a-fA-F]+)"));
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(1).toLongLong(nullptr, base) : -1;
}

// One volume of the image copied out, for the tools that read a file system alone.
QString extract(const QTemporaryDir& dir, const QString& name, quint64 start, quint64 sectors)
{
    const QString path = dir.filePath(name);
    tool(QStringLiteral("dd"), {QStringLiteral("if=") + TreeImage::get().path, QStringLiteral("of=") + path,
                                QStringLiteral("bs=512"), QStringLiteral("skip=%1").arg(start),
                                QStringLiteral("count=%1").arg(sectors), QStringLiteral("status=none")});
    return path;
}

}

// Where sleuthkit puts the FAT entry of a root-folder file: its inode numbers
// count the 32-byte entries of the data area from 3 on.
qint64 fatRecordOffset(const QString& name)
{
    const QString image = TreeImage::get().path;
    const QString start = QString::number(TreeImage::FatStart);
    const QString listing = tool(QStringLiteral("fls"), {QStringLiteral("-o"), start, image});
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("r/r (\\d+):\\s+%1\\n").arg(QRegularExpression::escape(name))).match(listing);
    if (!match.hasMatch())
        return -1;
    const qint64 inode = match.captured(1).toLongLong();
    const QString entry = tool(QStringLiteral("istat"), {QStringLiteral("-o"), start, image, QString::number(inode)});
    if (numberAfter(entry, QStringLiteral("Directory Entry:")) != inode)
        return -1;
    const QString layout = tool(QStringLiteral("fsstat"), {QStringLiteral("-o"), start, image});
    const qint64 dataArea = numberAfter(layout, QStringLiteral("* Data Area:"));
    const qint64 sectorSize = numberAfter(layout, QStringLiteral("Sector Size:"));
    if (dataArea < 0 || sectorSize <= 0)
        return -1;
    const qint64 slot = inode - 3;
    return dataArea * sectorSize + slot * 32;
}

namespace {

qint64 ntfsRecordOffset(const QTemporaryDir& dir, const QString& name)
{
    const QString volume = extract(dir, QStringLiteral("ntfs.img"), TreeImage::NtfsStart, TreeImage::NtfsSectors);
    const qint64 record = numberAfter(tool(QStringLiteral("ntfsinfo"), {QStringLiteral("-F"), name, volume}),
                                      QStringLiteral("Dumping Inode"));
    const QString mft = tool(QStringLiteral("ntfsinfo"), {QStringLiteral("-m"), volume});
    const qint64 lcn = numberAfter(mft, QStringLiteral("LCN of Data Attribute for FILE_MFT:"));
    const qint64 cluster = numberAfter(mft, QStringLiteral("Cluster Size:"));
    const qint64 size = numberAfter(mft, QStringLiteral("MFT Record Size:"));
    return record < 0 || lcn < 0 ? -1 : lcn * cluster + record * size;
}

qint64 extRecordOffset(const QTemporaryDir& dir, const QString& name)
{
    const QString volume = extract(dir, QStringLiteral("ext.img"), TreeImage::ExtStart, TreeImage::ExtSectors);
    const qint64 inode = numberAfter(
        tool(QStringLiteral("debugfs"), {QStringLiteral("-R"), QStringLiteral("stat /") + name, volume}),
        QStringLiteral("Inode:"));
    const QString place = tool(QStringLiteral("debugfs"),
                               {QStringLiteral("-R"), QStringLiteral("imap <%1>").arg(inode), volume});
    const qint64 block = numberAfter(place, QStringLiteral("located at block"));
    const qint64 within = numberAfter(place, QStringLiteral("offset"), 16);
    const qint64 blockSize = numberAfter(tool(QStringLiteral("debugfs"), {QStringLiteral("-R"), QStringLiteral("stats"), volume}),
                                         QStringLiteral("Block size:"));
    return inode < 0 || block < 0 ? -1 : block * blockSize + within;
}

}

// "Inspect File Record" from a file's menu in the explorer tree opens the
// volume read-only at the entry's record with the record's template, where
// the file systems' own tools place it.
TEST_F(NodeMenus, InspectFileRecordOpensTheVolumeAtTheEntrysRecord)
{
    NODE_TREE_REQUIRE_TOOLS();
    TOOLKIT_REQUIRE_TOOL("istat", "sleuthkit");
    TOOLKIT_REQUIRE_TOOL("ntfsinfo", "ntfs-3g");
    ASSERT_TRUE(attach());
    QTemporaryDir dir;
    DiskBrowserModel model(NodeRoot::instance(), 0, everything());
    ExplorerTreeTest::TestTree tree(ExplorerNodeTreeCtrl::DefaultAttributes);
    tree.setMenuFlags(DiskExplorerView::NavigatorMenuFlags);
    tree.setSourceModel(&model);
    showFiles(tree);
    tree.resize(600, 900);
    tree.show();
    commanders.hex->selectionSource = &tree;

    const struct {
        const char* name;
        NodePartition* partition;
        qint64 offset;
        HexEditor::Templates::Type type;
    } cases[] = {
        {"FAT32", fat, fatRecordOffset(QStringLiteral("readme.txt")), HexEditor::Templates::FatDirEntry},
        {"NTFS", ntfs, ntfsRecordOffset(dir, QStringLiteral("readme.txt")), HexEditor::Templates::MftRecord},
        {"ext4", ext, extRecordOffset(dir, QStringLiteral("readme.txt")), HexEditor::Templates::ExtInode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.offset, 0) << "the tools' answer";
        NodeCore* file = fileOf(c.partition, QStringLiteral("readme.txt"));
        ASSERT_NE(file, nullptr);
        QAction* inspect = nullptr;
        const QModelIndex index = rowOf(tree, file);
        ASSERT_TRUE(index.isValid());
        ExplorerTreeTest::choose(tree, index);
        const QPoint at = tree.visualRect(index).center();
        ExplorerTreeTest::closeNextPopup([&inspect](QMenu* menu) {
            for (QAction* action : menu->actions()) {
                if (action->objectName() == QLatin1String("cmdHex_FileRecord"))
                    inspect = action;
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree.viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree.viewport(), &event);
        ASSERT_NE(inspect, nullptr);
        ASSERT_TRUE(inspect->isEnabled());
        inspect->trigger();

        HexEditor::View* view = manager->hexEditorViews().value(c.partition->driveNode());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(qint64(view->editor()->caret.offset()), c.offset);
        EXPECT_FALSE(view->editor()->isEditable());
        ASSERT_NE(view->templatesView()->currentModel(), nullptr);
        EXPECT_EQ(view->templatesView()->currentModel()->type(), c.type);
        EXPECT_EQ(qint64(view->templatesView()->templateOffset(true)), c.offset);
        view->editor()->setCaretOffset(0);
    }
}
