// A selection's properties and the selection protocol of a view, answered by
// the real node tree.

#include "NodeTestSupport.h"

#include "NodeComputer.h"
#include "NodeDevice.h"
#include "Property.h"

#include <QObject>
#include <QScopeGuard>

#include <memory>

namespace {

using NodeTest::RootFixture;

// A node without children of its own, as a file node is.
class LeafNode : public NodeCore {
public:
    LeafNode() : NodeCore(0x80, nullptr) {}
    const NodeColumnSet& columns() const override
    {
        // One static set serves every instance, so the returned reference stays valid after the
        // node itself is gone.
        static const NodeColumnSet set;
        return set;
    }
};

// A view: its signals of the interface's names are what the helpers call.
class SourceView : public QObject, public INodeSource {
    Q_OBJECT
public:
    // Hands out the public list as it stands, so a test changes what the view reports by assigning
    // to selection.
    NodeCoreList selectedNodes() const override { return selection; }
    NodeCoreList selection;
    QStringList heard;

signals:
    // moc writes the bodies of these overrides, so a call to the virtual function through an
    // INodeSource pointer emits the Qt signal.
    void selectionSource(INodeSource* source) override;
    void selectionChanged(INodeSource* source, NodeCoreList nodes) override;
    void selectionActivated(INodeSource* source, NodeCoreList nodes) override;
};

struct SourceFixture : RootFixture {
    // The tree must exist before it is registered, hence the base class goes first. TearDown runs
    // the other way round, so that the framework never holds a pointer to a destroyed root.
    void SetUp() override
    {
        RootFixture::SetUp();
        Framework::setNodeTree(root.get());
    }
    void TearDown() override
    {
        Framework::setNodeTree(nullptr);
        RootFixture::TearDown();
    }
    // Takes ownership of the tree and deletes it after rendering. A null tree becomes a plain
    // text, so a missing one shows up as an ordinary mismatch.
    static QString html(PropertyItem* tree)
    {
        const std::unique_ptr<PropertyItem> owned(tree);
        return owned ? owned->toHtml(RenderRichText | RenderChildren) : QStringLiteral("(none)");
    }
};

}

TEST_F(SourceFixture, AnEmptySelectionShowsTheComputer)
{
    const QString computer = html(root->computer()->properties());
    // Pins the reference text down first; without this, two missing trees would both render as
    // "(none)" and compare equal.
    ASSERT_TRUE(computer.contains(QStringLiteral("Version Information")));
    EXPECT_EQ(html(NodeCoreList().properties()), computer);
    EXPECT_EQ(html(NodeCoreList({nullptr, root->computer()}).properties()), computer) << "a null first entry";

    // With two valid entries the first one decides: the disk's properties are expected, not the
    // computer's.
    NodeDevice* disk = mount(NodeTest::sparseFile(dir, QStringLiteral("blank.img"), 1 << 20));
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(html(NodeCoreList({disk, root->computer()}).properties()), html(disk->properties()));

    // With no tree registered there is no computer to fall back to, so the result is null.
    Framework::setNodeTree(nullptr);
    EXPECT_EQ(NodeCoreList().properties(), nullptr);
}

TEST_F(SourceFixture, TheHelpersEmitTheViewsSignals)
{
    SourceView view;
    // These connections are direct, so heard is already filled when each helper returns, in the
    // order of emission.
    QObject::connect(&view, &SourceView::selectionSource, [&](INodeSource* source) {
        view.heard << (source ? QStringLiteral("source") : QStringLiteral("no source"));
    });
    QObject::connect(&view, &SourceView::selectionChanged, [&](INodeSource* source, NodeCoreList nodes) {
        view.heard << QStringLiteral("changed %1 %2").arg(source == &view).arg(nodes.size());
    });
    QObject::connect(&view, &SourceView::selectionActivated, [&](INodeSource* source, NodeCoreList nodes) {
        view.heard << QStringLiteral("activated %1 %2").arg(source == &view).arg(nodes.size());
    });
    view.selection = {root->computer(), root.get()};
    INodeSource& source = view;
    // This one call accounts for the first two entries, "source" and "changed 1 2": the pointer
    // equals the view, and two nodes are selected.
    source.announceSelection();
    source.notifySelectionActivated();
    source.clearSource();
    source.announceSource();
    source.notifySelectionChanged();
    EXPECT_EQ(view.heard, (QStringList{"source", "changed 1 2", "activated 1 2", "no source", "source",
                                       "changed 1 2"}));
    EXPECT_FALSE(source.isDeviceSource());
    EXPECT_EQ(html(source.selectionProperties()), html(root->computer()->properties()));
}

TEST_F(SourceFixture, TheCurrentNodeIsTheFirstWhenItHasChildren)
{
    SourceView view;
    EXPECT_EQ(view.currentNode(), nullptr);
    LeafNode file;
    // The first entry alone counts. The computer in second place is not used instead of the
    // childless file.
    view.selection = {&file, root->computer()};
    EXPECT_EQ(view.currentNode(), nullptr);
    view.selection = {root->computer(), &file};
    EXPECT_EQ(view.currentNode(), root->computer());
}

#include "NodeSourceTest.moc"
