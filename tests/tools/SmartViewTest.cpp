// The S.M.A.R.T. view over a node tree that counts its disk reads: one read
// per disk until a refresh, the prompt and the empty tree page, the dock
// brought up by forced requests, and trees kept by the disk's identity, so
// that a node address reused by another disk never shows the first disk's data.

#include "SmartView.h"

#include "INodeTree.h"
#include "Property.h"
#include "PropertyTreeCtrl.h"
#include "ToolBarCtrl.h"

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A node as this tree knows it; the view sees only its address.
struct FakeNode {
    QString disk;    // the disk's identity; empty for a node outside any disk
    FakeNode* device = nullptr;
};

NodeCore* asNode(FakeNode* node)
{
    return reinterpret_cast<NodeCore*>(node);
}

const FakeNode* fromNode(const NodeCore* node)
{
    return reinterpret_cast<const FakeNode*>(node);
}

class CountingTree : public Framework::INodeTree {
public:
    QString text(const NodeCore* node, int id) const override
    {
        return id == 6 ? fromNode(node)->disk : QStringLiteral("/dev/") + fromNode(node)->disk;
    }
    quint32 attributes(const NodeCore*) const override { return 0; }
    QString toolTip(const NodeCore*, quint32) const override { return QString(); }
    QMenu* contextMenu(NodeCore*, quint32) const override { return nullptr; }
    NodeCore* deviceNode(NodeCore* node) const override { return asNode(fromNode(node)->device); }
    NodeStatic* staticNode(NodeCore*) const override { return nullptr; }
    NodeCore* node(NodeStatic*) const override { return nullptr; }
    NodeCore* node(NodeDevice* device) const override { return reinterpret_cast<NodeCore*>(device); }
    void updateDevice(NodeCore*) override {}
    quint64 selectedCount(const FileCounter*) const override { return 0; }
    NodeStatic* rootNode() override { return nullptr; }
    bool hasKernelRoot() const override { return false; }
    void updateSerialNumbers() override {}
    bool rescanDevices() override { return false; }
    NodeCore* findDeviceOfVolume(const QString&, const QString&) const override { return nullptr; }
    QString computerId(quint16) const override { return QString(); }
    bool executePowerAction(int) override { return false; }
    PropertyItem* smartProperties(NodeCore* device) const override
    {
        const QString disk = fromNode(device)->disk;
        const int read = ++reads[disk];
        auto* root = new PropertyItem(disk);
        root->addGroup(QStringLiteral("Attributes"))
            ->addItem(QStringLiteral("Read"), QStringLiteral("%1 #%2").arg(disk).arg(read));
        return root;
    }
    mutable QMap<QString, int> reads;
};

struct NodeTreeScope {
    explicit NodeTreeScope(Framework::INodeTree* tree) : saved(Framework::nodeTree()) { Framework::setNodeTree(tree); }
    ~NodeTreeScope() { Framework::setNodeTree(saved); }
    Framework::INodeTree* saved;
};

struct DockedSmartView {
    QMainWindow window;
    QDockWidget* dock = new QDockWidget(QStringLiteral("SMART Info"), &window);
    SmartView* view = new SmartView(QStringLiteral("smart"), dock);
    DockedSmartView()
    {
        dock->setWidget(view);
        window.addDockWidget(Qt::RightDockWidgetArea, dock);
        window.show();
        dock->hide();
    }
    // The value of the single attribute row; empty when no tree is shown.
    QString shown() const
    {
        const QAbstractItemModel* model = view->tree()->model();
        if (!model)
            return QString();
        return model->index(0, 1, model->index(0, 0)).data().toString();
    }
    bool canRefresh() const { return view->controlToolBar()->isEnabled() && view->refreshAction()->isEnabled(); }
};

// A disk with a partition and a volume on it.
struct Disk {
    explicit Disk(const QString& identity)
    {
        device.disk = identity;
        device.device = &device;
        partition.disk = identity;
        partition.device = &device;
        volume = partition;
    }
    FakeNode device, partition, volume;
};

}

TEST(SmartView, ReadsEachDiskOnceAndShowsItsKeptTreeAgain)
{
    CountingTree nodes;
    NodeTreeScope scope(&nodes);
    DockedSmartView docked;
    SmartView& view = *docked.view;
    FakeNode computer;

    // Right after creation: the prompt, nothing to refresh.
    EXPECT_EQ(view.windowTitle(), QStringLiteral("SMART Info"));
    EXPECT_EQ(view.currentPage(), 0);
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("prompt"))->text(),
              QStringLiteral("SELECT A PHYSICAL DEVICE (DISK) TO VIEW S.M.A.R.T. INFORMATION"));
    EXPECT_FALSE(docked.canRefresh());
    view.onSelectionChanged(nullptr, {});
    view.onSelectionChanged(nullptr, {nullptr});
    EXPECT_EQ(view.currentPage(), 0) << "an empty selection changes nothing";

    Disk a(QStringLiteral("A")), b(QStringLiteral("B"));
    view.onSelectionChanged(nullptr, {asNode(&a.partition)});
    EXPECT_EQ(view.currentPage(), 1);
    EXPECT_EQ(docked.shown(), QStringLiteral("A #1"));
    EXPECT_TRUE(docked.canRefresh());
    const QAbstractItemModel* modelOfA = view.tree()->model();
    view.onSelectionChanged(nullptr, {asNode(&a.volume)});
    view.onSelectionChanged(nullptr, {asNode(&a.device)});
    EXPECT_EQ(nodes.reads.value(QStringLiteral("A")), 1) << "the partition, volume and disk share one read";
    EXPECT_EQ(view.tree()->model(), modelOfA);

    // Another disk, then back: the kept tree, no new read.
    view.onSelectionChanged(nullptr, {asNode(&b.volume)});
    EXPECT_EQ(docked.shown(), QStringLiteral("B #1"));
    view.onSelectionChanged(nullptr, {asNode(&a.volume)});
    EXPECT_EQ(docked.shown(), QStringLiteral("A #1"));
    EXPECT_EQ(nodes.reads.value(QStringLiteral("A")), 1);
    EXPECT_TRUE(docked.dock->isHidden()) << "a selection never brings the dock up";

    // The computer lies on no disk: the empty tree page, nothing to refresh.
    view.onSelectionChanged(nullptr, {asNode(&computer)});
    EXPECT_EQ(view.currentPage(), 1);
    EXPECT_EQ(view.tree()->model(), nullptr);
    EXPECT_FALSE(docked.canRefresh());

    // Refresh with disk A shown: read again, the tree replaced, the dock up.
    view.onSelectionChanged(nullptr, {asNode(&a.device)});
    view.refreshAction()->trigger();
    EXPECT_EQ(docked.shown(), QStringLiteral("A #2"));
    EXPECT_FALSE(docked.dock->isHidden());

    // A forced request (the "SMART Info" command) for a node of a kept disk reads it again.
    docked.dock->hide();
    view.onUpdateContent(asNode(&b.partition), true);
    EXPECT_EQ(docked.shown(), QStringLiteral("B #2"));
    EXPECT_FALSE(docked.dock->isHidden());
    // Unforced for the disk shown: nothing happens.
    view.onUpdateContent(asNode(&b.device), false);
    view.onUpdateContent(nullptr, true);
    EXPECT_EQ(nodes.reads.value(QStringLiteral("B")), 2);
    EXPECT_EQ(docked.shown(), QStringLiteral("B #2"));

    view.clear();
    EXPECT_EQ(view.currentPage(), 0);
    EXPECT_EQ(view.tree()->model(), nullptr);
}

// After a refresh of the node tree the nodes are new: one may sit at the
// address of another disk's old node. The view goes by the disk's identity.
TEST(SmartView, ANodeAddressReusedByAnotherDiskShowsThatDisksData)
{
    CountingTree nodes;
    NodeTreeScope scope(&nodes);
    DockedSmartView docked;
    SmartView& view = *docked.view;

    auto disk = std::make_unique<Disk>(QStringLiteral("A"));
    view.onSelectionChanged(nullptr, {asNode(&disk->volume)});
    EXPECT_EQ(docked.shown(), QStringLiteral("A #1"));

    // The refresh lets go of the node; the same address now stands for disk C.
    view.onRefreshStarted(true);
    EXPECT_EQ(view.currentPage(), 0);
    Disk* reused = disk.get();
    reused->device.disk = reused->partition.disk = reused->volume.disk = QStringLiteral("C");
    view.onSelectionChanged(nullptr, {asNode(&reused->volume)});
    EXPECT_EQ(docked.shown(), QStringLiteral("C #1"));

    // Disk A comes back under a new node: its kept tree, no new read.
    Disk again(QStringLiteral("A"));
    view.onSelectionChanged(nullptr, {asNode(&again.partition)});
    EXPECT_EQ(docked.shown(), QStringLiteral("A #1"));
    EXPECT_EQ(nodes.reads.value(QStringLiteral("A")), 1);

    // Even without a refresh, the same address with another identity is another disk.
    again.device.disk = again.partition.disk = QStringLiteral("D");
    view.onSelectionChanged(nullptr, {asNode(&again.partition)});
    EXPECT_EQ(docked.shown(), QStringLiteral("D #1"));

    // The removal of the disk shown empties the view; that of another leaves it.
    view.onDeviceRemoved(reinterpret_cast<NodeDevice*>(&disk->device));
    EXPECT_EQ(view.currentPage(), 1);
    view.onDeviceRemoved(reinterpret_cast<NodeDevice*>(&again.device));
    EXPECT_EQ(view.currentPage(), 0);
    EXPECT_FALSE(docked.canRefresh());
}
