// The file navigator's rows over the FAT32 volume of the tree image: folders
// fetched when opened, and rows dropped before a folder is filled again or
// the volume's folders are replaced, so that no row points at a deleted node.

#include "NodeTreeImage.h"

#include "views/FolderTreeModel.h"

#include <QAbstractItemModelTester>
#include <QSet>
#include <QSignalSpy>

using namespace NodeTest;

namespace {

struct FolderRows : RootFixture {
    NodeDrive* drive = nullptr;
    FolderTreeModel model;

    void SetUp() override
    {
        RootFixture::SetUp();
        NODE_TREE_REQUIRE_TOOLS();
        const TreeImage& image = TreeImage::get();
        ASSERT_FALSE(image.path.isEmpty());
        NodeDevice* device = mount(image.path);
        ASSERT_NE(device, nullptr);
        drive = partitionAtSector(device, TreeImage::FatStart)->driveNode();
        ASSERT_NE(drive, nullptr);
        model.setRootNode(drive, NodeAttr::Folder | NodeAttr::File);
    }
    void TearDown() override
    {
        model.setRootNode(nullptr, 0);
        RootFixture::TearDown();
    }
    QStringList titles(const QModelIndex& parent) const
    {
        QStringList list;
        for (int row = 0; row < model.rowCount(parent); ++row)
            list << model.index(row, 0, parent).data().toString();
        return list;
    }
    QModelIndex rowNamed(const QString& title, const QModelIndex& parent) const
    {
        const int row = titles(parent).indexOf(title);
        return row < 0 ? QModelIndex() : model.index(row, 0, parent);
    }
    // Every row stands for a live node below the volume, child of its parent row's node.
    void expectLiveRows(const QModelIndex& parent = QModelIndex()) const
    {
        QSet<const NodeCore*> live;
        liveNodes(drive, live);
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex at = model.index(row, 0, parent);
            NodeCore* node = model.nodeAt(at);
            ASSERT_TRUE(live.contains(node)) << "row " << row << " of " << titles(parent).join(',').toStdString();
            EXPECT_EQ(node->parent(), parent.isValid() ? model.nodeAt(parent) : drive);
            expectLiveRows(at);
        }
    }
    static void liveNodes(const NodeCore* node, QSet<const NodeCore*>& live)
    {
        live.insert(node);
        if (auto* parent = dynamic_cast<const NodeStatic*>(node))
            for (NodeCore* child : parent->children())
                liveNodes(child, live);
    }
    int rowsBelow(const QModelIndex& parent = QModelIndex()) const
    {
        int count = model.rowCount(parent);
        for (int row = 0; row < model.rowCount(parent); ++row)
            count += rowsBelow(model.index(row, 0, parent));
        return count;
    }
};

}

TEST_F(FolderRows, FoldersAreFetchedWhenOpenedFoldersFirst)
{
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 0) << "nothing is read before the pane asks";
    EXPECT_FALSE(model.canFetchMore(QModelIndex())) << "the top comes only when asked for";
    model.fetchTop();
    ASSERT_EQ(model.rowCount(), 1);
    const QModelIndex top = model.index(0, 0);
    EXPECT_EQ(model.nodeAt(top), drive->rootFolder());
    EXPECT_EQ(model.columnCount(), drive->columns().count());

    QSignalSpy updated(&model, &NodeModel::modelUpdated);
    ASSERT_TRUE(model.canFetchMore(top));
    model.fetchMore(top);
    EXPECT_EQ(updated.count(), 1);
    EXPECT_FALSE(model.canFetchMore(top));
    // Folders first, then files; the deleted file is listed too.
    EXPECT_EQ(titles(top).mid(0, 3), (QStringList{QStringLiteral("docs"), QStringLiteral("empty"), QStringLiteral("pics")}));
    EXPECT_TRUE(titles(top).contains(QStringLiteral("ten.bin")));

    const QModelIndex docs = rowNamed(QStringLiteral("docs"), top);
    auto* docsNode = dynamic_cast<NodeFolder*>(model.nodeAt(docs));
    ASSERT_NE(docsNode, nullptr);
    EXPECT_FALSE(docsNode->testAny(+NodeAttr::Populated));
    EXPECT_TRUE(model.hasChildren(docs)) << "an expander before the folder is read";
    EXPECT_EQ(model.rowCount(docs), 0);
    model.fetchMore(docs);
    EXPECT_TRUE(docsNode->testAny(+NodeAttr::Populated));
    EXPECT_EQ(titles(docs).first(), QStringLiteral("deep"));
    EXPECT_EQ(model.rowCount(docs), docsNode->children().size());
    EXPECT_FALSE(model.hasChildren(rowNamed(QStringLiteral("empty"), top)));
}

// The folder is filled again on a population thread, which deletes its old
// children: their rows go first and come back with the new children. Then
// the volume's file table is replaced: every row goes, and the top can be
// fetched anew.
TEST_F(FolderRows, RefillsAndReplacementsDropTheRowsFirst)
{
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.fetchTop();
    const QModelIndex top = model.index(0, 0);
    model.fetchMore(top);
    model.fetchMore(rowNamed(QStringLiteral("docs"), top));
    ASSERT_GT(rowsBelow(), 10);
    NodeFolderRoot* folder = drive->rootFolder();
    const NodeGuard<> docs(model.nodeAt(rowNamed(QStringLiteral("docs"), top)));
    ASSERT_TRUE(Threads::NodeTagged::runAndWait(folder, false, true));
    EXPECT_FALSE(docs) << "the full refresh built new nodes";
    expectLiveRows();
    ASSERT_EQ(model.rowCount(), 1);
    // The open folder shows its new children; the ones below are closed again.
    EXPECT_EQ(model.rowCount(top), folder->children().size());
    EXPECT_FALSE(model.canFetchMore(top));
    EXPECT_EQ(model.rowCount(rowNamed(QStringLiteral("docs"), top)), 0);

    const NodeGuard<> oldRoot(folder);
    errorOf([&] { drive->setActiveFileTable(0); });
    EXPECT_FALSE(oldRoot) << "the root folder went";
    expectLiveRows();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.rootNode(), drive) << "the volume keeps its node";
    model.fetchTop();
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.nodeAt(model.index(0, 0)), drive->rootFolder());
}

TEST_F(FolderRows, ARemovedDiskTakesTheRootAlong)
{
    model.fetchTop();
    ASSERT_EQ(model.rowCount(), 1);
    NodeDevice* device = dynamic_cast<NodeDevice*>(drive->deviceNode());
    ASSERT_NE(device, nullptr);
    emit root->deviceRemoved(device);
    EXPECT_EQ(model.rootNode(), nullptr);
    EXPECT_EQ(model.rowCount(), 0);
    model.fetchTop();
    EXPECT_EQ(model.rowCount(), 0);
}
