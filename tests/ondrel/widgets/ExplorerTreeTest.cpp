// The node tree over a disk image mounted through the real kernel, as the
// explorer walks it: partitions, volumes, folders and files as their nodes
// name them, and the device list of its "Local Devices" page. The view is
// saved as explorer-devices.png beside the test program.

#include "../../nodes/NodeTreeImage.h"

#include "ProgramServices.h"
#include "devicelist/DeviceListViewCtrl.h"
#include "devicemap/DeviceItem.h"
#include "DiskExplorerView.h"

using namespace NodeTest;

namespace {

// The child whose name starts with the prefix, its children read.
NodeCore* expandChild(NodeCore* node, const QString& prefix)
{
    if (!node)
        return nullptr;
    for (NodeCore* child : node->items().nodes) {
        if (!child->title().startsWith(prefix))
            continue;
        auto* holder = dynamic_cast<NodeStatic*>(child);
        if (holder && !holder->testAny(+NodeAttr::Populated))
            Threads::NodeTagged::runAndWait(holder, false, false);
        return child;
    }
    return nullptr;
}

}

TEST(ExplorerTree, NamesTheTreeBelowAMountedImage)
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
        NodeDevice* disk = NodeRoot::instance()->mountImage(DiskImages::Descriptor(image.path));
        ASSERT_NE(disk, nullptr);
        ASSERT_EQ(NodeRoot::instance()->items().nodes.size(), 3) << "the computer, the network and the image";
        EXPECT_EQ(NodeRoot::instance()->items().nodes.at(2), disk);
        Threads::NodeTagged::runAndWait(disk, false, false);
        EXPECT_EQ(disk->items().nodes.size(), 5);
        NodeCore* fat = expandChild(disk, QStringLiteral("TREEFAT"));
        ASSERT_NE(fat, nullptr);
        EXPECT_EQ(fat->text(36), QStringLiteral("FAT32"));
        NodeCore* drive = expandChild(fat, QStringLiteral("TREEFAT"));
        NodeCore* top = expandChild(drive, QStringLiteral("TREEFAT"));
        ASSERT_NE(top, nullptr);
        NodeCore* docs = expandChild(top, QStringLiteral("docs"));
        ASSERT_NE(docs, nullptr);
        QStringList names;
        for (NodeCore* child : docs->items().nodes)
            names << child->title() + QLatin1Char(' ') + child->text(32);
        EXPECT_EQ(names.join(QLatin1Char('|')).toStdString(), "deep Healthy|thousand.txt Healthy|_one.txt Deleted");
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
