// The records behind model rows (check states, pruning, display, files) and
// the item model over them, on small in-memory node trees.

#include "NodeContainer.h"
#include "NodeFilter.h"
#include "NodeIndex.h"
#include "NodeModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// A node with a title, a size and a column set of the given width.
class Plain : public NodeStatic, public IStorageGeometry {
public:
    // A node enters its parent's child list from its own constructor, so the order of creation is
    // the order of the rows. The cast gives null for a missing parent and for one that is no
    // NodeStatic, and the node then joins no list.
    Plain(const QString& title, quint32 kind, NodeCore* parent = nullptr, int columnCount = 3, quint64 bytes = 0)
        : NodeStatic(kind, parent), m_title(title), m_columns(columnSet(columnCount)), m_bytes(bytes)
    {
        if (auto* up = dynamic_cast<NodeStatic*>(parent))
            up->childList() << this;
    }
    QString text(int id) const override
    {
        // Other ids give the title and the id joined, so a test can see which column was asked: id
        // 41 on a3 gives "a3#41".
        return id == NodePropertyId::Title || id == 30 ? m_title : QStringLiteral("%1#%2").arg(m_title).arg(id);
    }
    const NodeColumnSet& columns() const override { return m_columns; }
    quint64 size() const override { return m_bytes; }

private:
    static NodeColumnSet columnSet(int count)
    {
        NodeColumnSet set;
        // Column 0 gets id 2 and column i after it gets 40 + i, so the default of three columns
        // has the ids 2, 41 and 42 and the headings C0, C1 and C2.
        for (int i = 0; i < count; ++i)
            set.columns << NodeColumn{i == 0 ? 2 : 40 + i, QStringLiteral("C%1").arg(i), 50, AlignRight, true};
        set.sortId = 2;
        return set;
    }
    QString m_title;
    NodeColumnSet m_columns;
    quint64 m_bytes;
};

Plain* folder(const QString& title, NodeCore* parent) { return new Plain(title, +NodeAttr::Folder, parent); }
Plain* file(const QString& title, NodeCore* parent, quint64 bytes = 0)
{
    return new Plain(title, +NodeAttr::File, parent, 3, bytes);
}

// Records for a node and its children, depth first, all checkable.
NodeIndex* recordsOf(NodeCore* node, NodeIndex* record)
{
    // A record without this flag ignores toggleCheck and setCheckState, so it is set on each
    // record before the walk goes down.
    record->setFlag(+NodeIndexAttr::Checkable, true);
    if (auto* parent = dynamic_cast<NodeStatic*>(node))
        for (NodeCore* child : parent->children())
            recordsOf(child, record->addChild(child));
    return record;
}

quint32 checkBits(const NodeIndex* record)
{
    // Reads the stored bits themselves. checkState() folds them into 0, 1 or 2 and takes both bits
    // as checked, so a Tristate mark left beside Checked would show only here.
    return record->value() & (NodeIndexAttr::Checked | NodeIndexAttr::Tristate);
}

// The root "top" holds folders a (files a1 a2 a3) and b (file b1).
struct Tree : ::testing::Test {
    // The order of the members matters: top must exist before a and b take its address, and the
    // files must be in their folders before the records are built. On destruction the records go
    // before top.
    Plain top{QStringLiteral("top"), +NodeAttr::Folder};
    Plain* a = folder(QStringLiteral("a"), &top);
    // The sizes use different digits, so a sum tells which files are in it: a1, a2 and a3 give
    // 123.
    Plain* a1 = file(QStringLiteral("a1"), a, 100);
    Plain* a2 = file(QStringLiteral("a2"), a, 20);
    Plain* a3 = file(QStringLiteral("a3"), a, 3);
    Plain* b = folder(QStringLiteral("b"), &top);
    Plain* b1 = file(QStringLiteral("b1"), b, 7);
    // The records copy the shape of the node tree as it is now; a node made later needs a record
    // added by hand.
    std::unique_ptr<NodeIndex> root{recordsOf(&top, new NodeIndex(&top))};
    NodeIndex* ra = root->child(0);
    NodeIndex* rb = root->child(1);
};

class TreeModel : public NodeModel {
public:
    explicit TreeModel(NodeIndex* record) { setRootRecord(record); }
    NodeIndex* append(NodeIndex* parent, NodeCore* node)
    {
        const int row = parent->childCount();
        // The row is announced before the child is added, as QAbstractItemModel requires. Its
        // number is the child count before the addition, and giving it as first and last announces
        // a single row.
        beginInsertRows(indexOf(parent), row, row);
        NodeIndex* added = parent->addChild(node);
        endInsertRows();
        return added;
    }
};

// Rows as the disk browser builds them: one group per folder, its rows
// counted first and then added by the group's filter inside the insertion.
class GroupModel : public NodeModel {
public:
    // The root record stands over the top node itself; the group becomes a row only in showGroup,
    // so a tester can be attached to the empty model first.
    explicit GroupModel(NodeCore* top) : m_group(top, 0, nullptr) { setRootRecord(new NodeIndex(top)); }
    NodeFileContainer& group() { return m_group; }
    void showGroup()
    {
        auto* record = new NodeIndex(&m_group);
        record->setFlag(+NodeIndexAttr::Checkable, true);
        // The group must know its record before fill runs, because fill finds the parent row
        // through group->index().
        m_group.setIndex(record);
        const int row = rootRecord()->childCount();
        beginInsertRows(QModelIndex(), row, row);
        rootRecord()->addChild(record);
        endInsertRows();
    }
    // Fills a group whose record is empty.
    void fill(NodeFileContainer* group, const NodeFilter& filter)
    {
        // The count has to come first, since beginInsertRows needs the last row: two rows give the
        // range 0 to 1. The filter must let at least one row through, because an empty range, 0 to
        // -1, cannot be announced.
        const int rows = group->buildIndex(filter);
        beginInsertRows(indexOf(group->index()), 0, rows - 1);
        // This must add exactly as many rows as buildIndex counted, or the views and the model
        // disagree about the rows from here on.
        group->applyFilter(filter);
        endInsertRows();
    }

private:
    NodeFileContainer m_group;
};

}

TEST_F(Tree, CheckStatesFollowChildrenAndAncestors)
{
    // Checking one file of a makes a partial, and so top.
    ra->child(1)->toggleCheck();
    // 1 is the partial state, between 0 for unchecked and 2 for checked.
    EXPECT_EQ(ra->checkState(), 1);
    EXPECT_EQ(root->checkState(), 1);

    // Toggling a partial record checks its whole subtree and clears every partial mark.
    ra->toggleCheck();
    // Comparing both bits with Checked alone shows that the Tristate bit of a was cleared, and not
    // merely outranked by Checked.
    for (const NodeIndex* record : {ra, ra->child(0), ra->child(1), ra->child(2)})
        EXPECT_EQ(checkBits(record), +NodeIndexAttr::Checked);
    EXPECT_EQ(root->checkState(), 1) << "b is still unchecked";

    // All children checked: the parent becomes checked; then unchecking a
    // leaves its subtree unchecked and top partial (b checked).
    rb->setCheckState(2, true);
    // Passing true carries the change up to the ancestors: with a and b both checked, top changes
    // from Tristate to Checked.
    EXPECT_EQ(checkBits(root.get()), +NodeIndexAttr::Checked);
    ra->setCheckState(0, true);
    for (const NodeIndex* record : {ra, ra->child(0), ra->child(1), ra->child(2)})
        EXPECT_EQ(checkBits(record), 0u);
    EXPECT_EQ(checkBits(root.get()), +NodeIndexAttr::Tristate);

    // checked, unchecked, checked children: partial; a record with both bits reads checked.
    ra->child(0)->setFlag(+NodeIndexAttr::Checked, true);
    ra->child(2)->setFlag(+NodeIndexAttr::Checked, true);
    // setFlag wrote the two bits on the files alone and told no ancestor. This call works out the
    // state of the record it is made on from its children, so it is made on a.
    ra->updateParentChecks();
    EXPECT_EQ(checkBits(ra), +NodeIndexAttr::Tristate);
    ra->setFlag(+NodeIndexAttr::Checked, true);
    EXPECT_EQ(ra->checkState(), 2);

    // Without a check box nothing changes, not even below.
    rb->setFlag(+NodeIndexAttr::Checkable, false);
    // b and b1 are still checked from the step above, so a toggle or a clearing that got through
    // would show as cleared bits.
    rb->toggleCheck();
    rb->setCheckState(0, true);
    EXPECT_EQ(checkBits(rb), +NodeIndexAttr::Checked);
    EXPECT_EQ(checkBits(rb->child(0)), +NodeIndexAttr::Checked);
}

TEST_F(Tree, RecordsPruneAndFindWithinTheirOwnTree)
{
    // rowOf looks at direct children only, while findNode below goes down two levels to reach b1.
    EXPECT_EQ(root->rowOf(ra->child(0)), -1) << "not a child of top";
    EXPECT_EQ(root->child(-1), nullptr);
    // top has the rows 0 and 1, so this is the first row past the end; like row -1 it gives null.
    EXPECT_EQ(root->child(2), nullptr);
    // addChild also takes a record, so a bare nullptr would fit both overloads. The cast picks the
    // one for nodes, which adds nothing for null.
    EXPECT_EQ(root->addChild(static_cast<NodeCore*>(nullptr)), nullptr);
    EXPECT_EQ(root->findNode(b1), rb->child(0));

    // The arguments are a first row and a count. Row 1 and three rows would end at 4, past the
    // three there are, and the range is refused whole instead of being cut to rows 1 and 2.
    ra->removeChildren(1, 3);
    EXPECT_EQ(ra->childCount(), 3) << "a range past the end removes nothing";
    ra->removeChildren(1, 1);
    ASSERT_EQ(ra->childCount(), 2);
    EXPECT_EQ(ra->child(1)->node(), a3);
    ra->removeChildren(0, 2);
    EXPECT_EQ(ra->childCount(), 0);
    EXPECT_TRUE(ra->children().isEmpty());

    // Detached records answer nothing and count nothing.
    rb->detachNodes();
    // The record of b1 keeps its place under b; only its link to the node is cleared.
    EXPECT_EQ(rb->child(0)->node(), nullptr);
    EXPECT_FALSE(rb->data(Qt::DisplayRole, 0, 0, top.columns().column(0)).isValid());
    FileCounter counter;
    rb->countFiles(counter);
    EXPECT_EQ(counter.files, 0);
    EXPECT_EQ(NodeRootIndex(&top).node(), nullptr) << "a root record stands for no node";
}

TEST_F(Tree, RowsShowTheirNodeTitleNumberAndFlags)
{
    const NodeColumn number{1, QStringLiteral("#"), 20, AlignRight, true};
    const NodeColumn title{2, QStringLiteral("Name"), 20, AlignLeft, true};
    const NodeColumn other{41, QStringLiteral("C1"), 20, AlignLeft, true};
    NodeIndex* record = ra->child(2);
    // The number shown is 0 although the record is the third child of a, so it does not come from
    // the record's place among its siblings.
    EXPECT_EQ(record->data(Qt::DisplayRole, 0, 0, number), QVariant(qint32(0)));
    EXPECT_EQ(record->data(Qt::DisplayRole, 1, 0, title).toString(), QStringLiteral("a3"));
    // A title set on the record replaces the node's title in the title column only. Other columns
    // still ask the node, which gives "a3#41" and not "renamed#41".
    record->setTitle(QStringLiteral("renamed"));
    EXPECT_EQ(record->data(Qt::DisplayRole, 1, 0, title).toString(), QStringLiteral("renamed"));
    EXPECT_EQ(record->data(Qt::DisplayRole, 1, 0, other).toString(), QStringLiteral("a3#41"));
    EXPECT_EQ(record->data(Qt::TextAlignmentRole, 0, 0, number), QVariant(qint32(AlignRight)));
    // 0 is a valid answer and makes a view draw an empty check box. Without Checkable the variant
    // is invalid, and no box is drawn.
    EXPECT_EQ(record->data(Qt::CheckStateRole, 0, 0, title), QVariant(qint32(0)));
    record->setFlag(+NodeIndexAttr::Checkable, false);
    EXPECT_FALSE(record->data(Qt::CheckStateRole, 0, 0, title).isValid());

    record->setFlag(NodeIndexAttr::Disabled | NodeIndexAttr::Editable, true);
    // The flags passed in are the starting set. Disabled takes Enabled away and the missing
    // Checkable takes UserCheckable away; Editable adds its own flag, Selectable is added, and the
    // drag flag passes through.
    const Qt::ItemFlags flags = record->itemFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
    EXPECT_EQ(flags, Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled);
}

TEST_F(Tree, FilesAreCountedAndCollectedByTheirCheckState)
{
    // With false the new state stays on the file, so a still reads unchecked until
    // updateParentChecks runs.
    ra->child(0)->setCheckState(2, false);
    NodeCoreList files;
    ra->collectFiles(files, true);
    EXPECT_TRUE(files.isEmpty()) << "the folder's own state is tested first";
    ra->updateParentChecks();
    // a is partial by now, which is enough for the walk to enter it, and only the checked a1 is
    // taken.
    ra->collectFiles(files, true);
    EXPECT_EQ(files, NodeCoreList{a1});
    files.clear();
    // With false the check states play no part. The walk goes down through the folders in row
    // order, unlike countFiles at the end of this test.
    root->collectFiles(files, false);
    EXPECT_EQ(files, (NodeCoreList{a1, a2, a3, b1}));

    FileCounter counter;
    ra->countFiles(counter);
    EXPECT_EQ(counter.files, 3);
    EXPECT_EQ(counter.size, 123u);
    EXPECT_EQ(counter.checkedFiles, 1);
    EXPECT_EQ(counter.checkedSize, 100u);
    FileCounter folders;
    root->countFiles(folders);
    EXPECT_EQ(folders.files, 0) << "folder rows below are not descended into";
}

TEST_F(Tree, TheModelAnswersFromItsRecords)
{
    auto* wide = new Plain(QStringLiteral("wide"), +NodeAttr::Folder, b, 7);
    // wide was created after the record tree, so it gets its record here. No model is attached
    // yet, so no insertion has to be announced.
    rb->addChild(wide);
    // release() hands the records over to the model. The fixture's root is null from here on, and
    // the tree is reached through model->rootRecord().
    auto* model = new TreeModel(root.release());
    const std::unique_ptr<TreeModel> owner(model);
    // The tester follows the model's signals, so the insertions and removals further down are
    // checked as well, and a broken rule ends the run. It is declared after the owner and so is
    // destroyed before the model.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    EXPECT_EQ(model->modelName(), QStringLiteral("Data Model"));
    const QModelIndex rowA = model->index(0, 0);
    EXPECT_FALSE(model->index(3, 0, rowA).isValid()) << "a has three children";
    EXPECT_EQ(model->rowCount(model->index(0, 0, rowA)), 0);
    EXPECT_FALSE(model->parent(rowA).isValid());
    EXPECT_EQ(model->parent(model->index(1, 0, rowA)), rowA);
    // The vertical header also answers with a column's title; the orientation makes no difference
    // here.
    EXPECT_EQ(model->headerData(1, Qt::Vertical, Qt::DisplayRole).toString(), QStringLiteral("C1"));
    EXPECT_FALSE(model->headerData(1, Qt::Horizontal, Qt::ToolTipRole).isValid());
    // A column past the end gives an entry with id 0 instead of failing.
    EXPECT_EQ(model->columnAt(QModelIndex(), 9).id, 0);
    const QModelIndex rowWide = model->index(1, 0, model->index(1, 0));
    // Columns belong to the node of the row that is asked: wide brings its own 7, while the root
    // keeps the 3 of top.
    EXPECT_EQ(model->columnCount(rowWide), 7);
    EXPECT_EQ(model->columnCount(), 3);
    EXPECT_EQ(model->findIndex(a2, QModelIndex()), model->index(1, 0, rowA));

    QSignalSpy removing(model, &QAbstractItemModel::rowsAboutToBeRemoved);
    Plain stranger(QStringLiteral("stranger"), +NodeAttr::File);
    model->removeNode(&stranger);
    EXPECT_EQ(removing.count(), 0);

    // A row without children keeps its fetched mark; one with children loses it.
    model->rootRecord()->child(0)->child(0)->setFlag(+NodeIndexAttr::Fetched, true);
    model->clearChildren(a1);
    EXPECT_EQ(removing.count(), 0);
    EXPECT_TRUE(model->rootRecord()->child(0)->child(0)->testAny(+NodeIndexAttr::Fetched));
    model->rootRecord()->child(0)->setFlag(+NodeIndexAttr::Fetched, true);
    model->clearChildren(a);
    // The three rows of a go as one announced range, so there is one signal and not three.
    EXPECT_EQ(removing.count(), 1);
    EXPECT_EQ(model->rowCount(rowA), 0);
    EXPECT_FALSE(model->rootRecord()->child(0)->testAny(+NodeIndexAttr::Fetched));

    model->removeNode(b1);
    // Only wide is left under b, and it has moved up from row 1 to row 0.
    ASSERT_EQ(model->rowCount(model->index(1, 0)), 1);
    EXPECT_EQ(model->nodeAt(model->index(0, 0, model->index(1, 0))), wide);

    // A detached row is passed over: the rows after it are still found, and removed.
    Plain* c = folder(QStringLiteral("c"), &top);
    Plain* c1 = file(QStringLiteral("c1"), c);
    // The inner call runs first and returns the record of c, under which the outer call then adds
    // c1.
    model->append(model->append(model->rootRecord(), c), c1);
    // Row 1 is b. Its record keeps its place without a node, so c stays at row 2 and a search has
    // to step over the gap.
    model->rootRecord()->child(1)->detachNodes();
    EXPECT_EQ(model->findIndex(c, QModelIndex()), model->index(2, 0));
    EXPECT_EQ(model->findIndex(c1, QModelIndex()), model->index(0, 0, model->index(2, 0)));
    model->removeNode(c1);
    EXPECT_EQ(model->rowCount(model->index(2, 0)), 0);
    model->removeNode(c);
    EXPECT_EQ(model->rowCount(), 2);

    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    model->rootRecord()->child(0)->setFlag(+NodeIndexAttr::Checkable, false);
    // rowA was made long before, but still holds: a has stayed at row 0 with the same record.
    model->toggleCheck(rowA);
    EXPECT_EQ(checkBits(model->rootRecord()->child(0)), 0u);
    EXPECT_EQ(changed.count(), 1) << "the row is told; it has no child rows to tell";
}

TEST_F(Tree, GroupRowsComeAndGoUnderTheModelTester)
{
    GroupModel model(&top);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    model.showGroup();
    model.fill(&model.group(), NodeFilter());
    const QModelIndex rowTop = model.index(0, 0);
    ASSERT_EQ(model.rowCount(rowTop), 2) << "one group each for a and b";
    const QModelIndex rowA = model.index(0, 0, rowTop);
    EXPECT_EQ(model.data(rowA).toString(), QStringLiteral("a"));
    EXPECT_EQ(model.rowCount(rowA), 3);
    EXPECT_EQ(model.data(model.index(2, 0, rowA)).toString(), QStringLiteral("a3"));
    // One insertion is the group's own row, the other its contents. The groups for a and b arrive
    // with their files already inside, so those rows get no signal of their own.
    EXPECT_EQ(inserted.count(), 2);

    // Checking a file reaches its group and the top; the row and its children are told.
    const QModelIndex rowA2 = model.index(1, 0, rowA);
    model.toggleCheck(rowA2);
    EXPECT_EQ(model.data(rowA2, Qt::CheckStateRole), QVariant(qint32(Qt::Checked)));
    EXPECT_EQ(model.data(rowA, Qt::CheckStateRole), QVariant(qint32(Qt::PartiallyChecked)));
    model.toggleCheck(rowA);
    EXPECT_EQ(model.data(model.index(0, 0, rowA), Qt::CheckStateRole), QVariant(qint32(Qt::Checked)));
    // The toggle of a2 sends one signal; the toggle of a sends one for its row and one for its
    // children, which makes 3.
    EXPECT_EQ(changed.count(), 3) << "a2 has no children; a has";
    FileCounter counter;
    model.countFiles(counter, rowTop);
    EXPECT_EQ(counter.files, 4);
    EXPECT_EQ(counter.checkedFiles, 3);
    EXPECT_EQ(counter.checkedSize, 123u);

    // Removals: one file row, then a group's rows, which are filled again.
    model.removeNode(a2);
    EXPECT_EQ(model.rowCount(rowA), 2);
    // The row for a holds a group made for the folder, not the node a of the fixture, so the group
    // has to be fetched from the row.
    auto* groupA = dynamic_cast<NodeFileContainer*>(model.nodeAt(rowA));
    ASSERT_NE(groupA, nullptr);
    model.clearChildren(groupA);
    EXPECT_EQ(model.rowCount(rowA), 0);
    // The order matters: the model removes the rows first so that views are told, then the group
    // is reset, and only then is it counted and filled again.
    groupA->reset(true);
    model.fill(groupA, NodeFilter());
    EXPECT_EQ(model.rowCount(rowA), 3);
    // Row 1 is a2 once more. It was checked before the removal, so the check state lived in the
    // removed record and not in the node.
    EXPECT_EQ(model.data(model.index(1, 0, rowA), Qt::CheckStateRole), QVariant(qint32(Qt::Unchecked)))
        << "rebuilt rows start unchecked";
    EXPECT_TRUE(model.removeChildren(model.group().index()));
    EXPECT_EQ(model.rowCount(rowTop), 0);
    // Nothing is left to remove, so the call returns false and sends no signal. The 3 removals are
    // the row of a2, the remaining rows of a and the rows of the top group.
    EXPECT_FALSE(model.removeChildren(model.group().index()));
    EXPECT_EQ(removed.count(), 3);
    EXPECT_EQ(inserted.count(), 3);
}
