// The property view: what each request shows, which requests bring the dock
// to the front, a forced request with the tree already shown (which must
// survive it), and the computer's properties after a refresh of the node tree.

#include "PropertyView.h"

#include "INodeTree.h"
#include "Property.h"
#include "PropertyTreeCtrl.h"

#include <QDockWidget>
#include <QMainWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

// The node tree's nodes are opaque to the view; these stand for them.
class NodeCore {
public:
    explicit NodeCore(const QString& name) : name(name) {}
    QString name;
};
class NodeStatic : public NodeCore {};

namespace {

// Answers each node's tree by its name; everything else does nothing.
class PropertyNodeTree : public Framework::INodeTree {
public:
    QString text(const NodeCore* node, int) const override { return node->name; }
    quint32 attributes(const NodeCore*) const override { return 0; }
    QString toolTip(const NodeCore*, quint32) const override { return QString(); }
    QMenu* contextMenu(NodeCore*, quint32) const override { return nullptr; }
    NodeCore* deviceNode(NodeCore*) const override { return nullptr; }
    NodeStatic* staticNode(NodeCore*) const override { return nullptr; }
    NodeCore* node(NodeStatic* node) const override { return node; }
    NodeCore* node(NodeDevice*) const override { return nullptr; }
    void updateDevice(NodeCore*) override {}
    quint64 selectedCount(const FileCounter*) const override { return 0; }
    NodeStatic* rootNode() override { return nullptr; }
    bool hasKernelRoot() const override { return false; }
    void updateSerialNumbers() override {}
    bool rescanDevices() override { return false; }
    NodeCore* findDeviceOfVolume(const QString&, const QString&) const override { return nullptr; }
    QString computerId(quint16) const override { return QString(); }
    bool executePowerAction(int) override { return false; }
    NodeCore* computerNode() const override { return computer; }
    PropertyItem* properties(NodeCore* node) const override
    {
        auto* root = new PropertyItem(node->name);
        root->addItem(QStringLiteral("Name"), node->name);
        return root;
    }
    NodeCore* computer = nullptr;
};

struct NodeTreeScope {
    explicit NodeTreeScope(Framework::INodeTree* tree) : saved(Framework::nodeTree()) { Framework::setNodeTree(tree); }
    ~NodeTreeScope() { Framework::setNodeTree(saved); }
    Framework::INodeTree* saved;
};

// A selection whose tree is a new one titled by the source.
class Selection : public INodeSource {
public:
    NodeCoreList selectedNodes() const override { return {}; }
    PropertyItem* selectionProperties() const override { return new PropertyItem(QStringLiteral("Selection")); }
};

// The view docked in a window, its dock hidden behind nothing: a test hides
// the dock and sees whether a request shows it again.
struct DockedView {
    QMainWindow window;
    QDockWidget* dock = new QDockWidget(QStringLiteral("Properties"), &window);
    PropertyView* view = new PropertyView(QStringLiteral("properties"), dock);
    DockedView()
    {
        dock->setWidget(view);
        window.addDockWidget(Qt::RightDockWidgetArea, dock);
        window.show();
        dock->hide();
    }
};

PropertyItem* tree(const QString& title)
{
    auto* root = new PropertyItem(title);
    root->addGroup(QStringLiteral("Geometry"))->addItem(QStringLiteral("Sectors"), QStringLiteral("63"));
    return root;
}

}

TEST(PropertyView, ShowsEachRequestAndOnlyCommandsBringItToTheFront)
{
    DockedView docked;
    PropertyView& view = *docked.view;
    QSignalSpy updated(&view, &Framework::GenericView::viewUpdated);
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Properties"));
    EXPECT_EQ(view.helpTopic(), QStringLiteral("view-properties"));

    PropertyItem* first = tree(QStringLiteral("Disk 1"));
    view.onItemProperty(first, false);
    EXPECT_EQ(view.shownItem(), first);
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Disk 1 Properties"));
    EXPECT_EQ(view.tree()->model()->rowCount(), 1);
    EXPECT_EQ(updated.count(), 1);
    EXPECT_TRUE(docked.dock->isHidden()) << "an unforced request leaves the dock where it is";

    // The same tree again, unforced: nothing at all.
    const QAbstractItemModel* model = view.tree()->model();
    view.onItemProperty(first, false);
    EXPECT_EQ(updated.count(), 1);

    // Forced with the tree shown: the tree stays alive and shown, the dock comes up.
    view.onItemProperty(first, true);
    EXPECT_EQ(view.tree()->model(), model) << "the control was not rebuilt from the tree it shows";
    EXPECT_EQ(view.shownItem()->title, QStringLiteral("Disk 1"));
    EXPECT_EQ(view.tree()->model()->index(0, 0).data().toString(), QStringLiteral("Geometry"));
    EXPECT_FALSE(docked.dock->isHidden());

    // A forced new tree replaces it and brings the dock up again.
    docked.dock->hide();
    view.onItemProperty(tree(QStringLiteral("Disk 2")), true);
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Disk 2 Properties"));
    EXPECT_FALSE(docked.dock->isHidden());

    // A selection shows its tree but never raises the dock.
    docked.dock->hide();
    Selection selection;
    view.onSelectionChanged(&selection, {});
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Selection Properties"));
    EXPECT_TRUE(docked.dock->isHidden());

    // No source, or a null tree, empties the view.
    view.onSelectionChanged(nullptr, {});
    EXPECT_EQ(view.shownItem(), nullptr);
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Properties"));
    view.onItemProperty(tree(QStringLiteral("Disk 3")), false);
    view.onItemProperty(nullptr, false);
    EXPECT_EQ(view.shownItem(), nullptr);
}

// A node's tree is a copy: the view holds no node, and a refresh (which may
// delete every node) leaves it on the computer's properties.
TEST(PropertyView, ShowsANodesTreeAndTheComputerAfterARefresh)
{
    PropertyNodeTree nodes;
    NodeTreeScope scope(&nodes);
    NodeCore computer(QStringLiteral("My Computer"));
    nodes.computer = &computer;
    DockedView docked;
    PropertyView& view = *docked.view;

    {
        NodeCore disk(QStringLiteral("Disk 1"));
        view.onNodeProperty(&disk, true);
        EXPECT_EQ(view.windowTitle(), QStringLiteral("Disk 1 Properties"));
        EXPECT_FALSE(docked.dock->isHidden()) << "Properties (F4) brings the view up";
    }
    // The node is gone; its tree is still shown intact.
    EXPECT_EQ(view.tree()->model()->index(0, 1).data().toString(), QStringLiteral("Disk 1"));

    view.onRefreshStarted(true);
    EXPECT_EQ(view.windowTitle(), QStringLiteral("My Computer Properties"));
    view.onRefreshCompleted();
    EXPECT_EQ(view.windowTitle(), QStringLiteral("My Computer Properties"));

    nodes.computer = nullptr;
    view.onRefreshStarted(false);
    EXPECT_EQ(view.shownItem(), nullptr) << "without a computer node the view stays empty";
    view.onNodeProperty(nullptr, false);
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Properties"));
}
