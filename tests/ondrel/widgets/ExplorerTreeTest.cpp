// The explorer's node tree over a disk image mounted through the real kernel:
// partitions, volumes, folders and files as their nodes name them, and the
// device list of its "Local Devices" page. The windows are saved as
// explorer-tree.png and explorer-devices.png beside the test program.

#include "../../nodes/NodeTreeImage.h"

#include "ProgramServices.h"
#include "devicelist/DeviceListViewCtrl.h"
#include "devicemap/DeviceItem.h"
#include "standins/Views.h"

#include <QTreeWidget>

using namespace NodeTest;

namespace {

QTreeWidgetItem* expandChild(QTreeWidgetItem* item, const QString& prefix)
{
    for (int i = 0; item && i < item->childCount(); ++i) {
        QTreeWidgetItem* child = item->child(i);
        if (child->text(0).startsWith(prefix)) {
            child->setExpanded(true);
            return child;
        }
    }
    return nullptr;
}

}

TEST(ExplorerTree, ShowsTheTreeBelowAMountedImage)
{
    NODE_TREE_REQUIRE_TOOLS();
    const TreeImage& image = TreeImage::get();
    ASSERT_FALSE(image.path.isEmpty());
    Platform::FakeStorageEnumerator machine;
    Platform::IStorageEnumerator* previous = Platform::SetStorageEnumerator(&machine);
    NodeRoot::setInstance(new NodeRoot(CreateRoot()));
    // The frame follows the program's root; it must never keep a replaced one.
    Ondrel::wireNodeTree();
    {
        ASSERT_NE(NodeRoot::instance()->mountImage(DiskImages::Descriptor(image.path)), nullptr);
        DiskExplorerView view;
        view.resize(900, 520);
        QTreeWidget* tree = view.tree();
        ASSERT_EQ(tree->topLevelItemCount(), 3) << "the computer, the network and the image";
        QTreeWidgetItem* disk = tree->topLevelItem(2);
        disk->setExpanded(true);
        EXPECT_EQ(disk->childCount(), 5);
        QTreeWidgetItem* fat = expandChild(disk, QStringLiteral("TREEFAT"));
        ASSERT_NE(fat, nullptr);
        EXPECT_EQ(fat->text(2), QStringLiteral("FAT32"));
        // A selected row is what the commanders act on.
        tree->setCurrentItem(fat);
        const NodeCoreList selected = view.selectedNodes();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected.first()->text(2), fat->text(0));
        QTreeWidgetItem* drive = expandChild(fat, QStringLiteral("TREEFAT"));
        QTreeWidgetItem* top = expandChild(drive, QStringLiteral("TREEFAT"));
        ASSERT_NE(top, nullptr);
        QTreeWidgetItem* docs = expandChild(top, QStringLiteral("docs"));
        ASSERT_NE(docs, nullptr);
        QStringList names;
        for (int i = 0; i < docs->childCount(); ++i)
            names << docs->child(i)->text(0) + QLatin1Char(' ') + docs->child(i)->text(4);
        EXPECT_EQ(names.join(QLatin1Char('|')).toStdString(), "deep Healthy|thousand.txt Healthy|_one.txt Deleted");
        expandChild(disk, QStringLiteral("TREENTFS"));
        view.show();
        view.grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/explorer-tree.png"));
    }
    NodeRoot::setInstance(new NodeRoot(nullptr));
    Ondrel::wireNodeTree();
    Platform::SetStorageEnumerator(previous);
}

// "Local Devices" is the device list: the mounted image has its row, and a
// selected row is what the view reports and the commanders act on.
TEST(ExplorerTree, LocalDevicesListTheDisksAndReportTheSelectedRow)
{
    NODE_TREE_REQUIRE_TOOLS();
    const TreeImage& image = TreeImage::get();
    ASSERT_FALSE(image.path.isEmpty());
    Platform::FakeStorageEnumerator machine;
    Platform::IStorageEnumerator* previous = Platform::SetStorageEnumerator(&machine);
    NodeRoot::setInstance(new NodeRoot(CreateRoot()));
    Ondrel::wireNodeTree();
    {
        DiskExplorerView view;
        view.resize(900, 300);
        DeviceListViewCtrl* list = view.deviceList();
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(list->promptItem() && list->promptItem()->isVisible());
        NodeDevice* disk = NodeRoot::instance()->mountImage(DiskImages::Descriptor(image.path));
        ASSERT_NE(disk, nullptr);
        ASSERT_NE(list->row(disk), nullptr);
        EXPECT_FALSE(list->promptItem()->isVisible());
        QList<NodeCoreList> reported;
        QObject::connect(&view, &DiskExplorerView::selectionChanged,
                         [&reported](INodeSource*, const NodeCoreList& nodes) { reported << nodes; });
        list->scene()->clearSelection();
        list->row(disk)->setSelected(true);
        ASSERT_TRUE(TestUtil::WaitFor([&] { return !reported.isEmpty(); }, 5000));
        EXPECT_EQ(reported.last(), NodeCoreList{disk});
        EXPECT_EQ(view.selectedNodes(), NodeCoreList{disk});
        view.show();
        view.grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/explorer-devices.png"));
    }
    NodeRoot::setInstance(new NodeRoot(nullptr));
    Ondrel::wireNodeTree();
    Platform::SetStorageEnumerator(previous);
}
