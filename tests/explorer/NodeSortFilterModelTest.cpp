// The explorer's column sets and the proxy between a tree and its node
// model: which rows it shows, how it orders them and whose columns it uses.

#include "NodeColumnSets.h"
#include "NodeFile.h"
#include "NodeFolder.h"
#include "NodeSortFilterModel.h"
#include "Kernel/CEntry.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

namespace {

// A node with texts by property id ("title" for the name, "title#id" for the
// rest unless given) and a column set of its own.
class Item : public NodeStatic {
public:
    Item(const QString& title, quint32 kind, NodeCore* parent, const NodeColumnSet& columns)
        : NodeStatic(kind, parent), m_title(title), m_columns(columns)
    {
        if (auto* up = dynamic_cast<NodeStatic*>(parent))
            up->childList() << this;
    }
    QString text(int id) const override
    {
        if (id == NodePropertyId::Title)
            return m_title;
        return m_texts.value(id, QStringLiteral("%1#%2").arg(m_title).arg(id));
    }
    const NodeColumnSet& columns() const override { return m_columns; }
    void setText(int id, const QString& text) const override { m_texts.insert(id, text); }

private:
    QString m_title;
    NodeColumnSet m_columns;
};

NodeColumnSet twoColumns(int secondId, const QString& secondTitle)
{
    NodeColumnSet set;
    set.columns << NodeColumn{2, QStringLiteral("Name"), 100, AlignLeft, true}
                << NodeColumn{secondId, secondTitle, 60, AlignRight, true};
    set.sortId = 2;
    return set;
}

// Rows for every node below the top, depth first; the top's own columns
// are the model's.
class TreeModel : public NodeModel {
public:
    explicit TreeModel(NodeCore* top)
    {
        auto* root = new NodeIndex(top);
        fill(top, root);
        setRootRecord(root);
    }

private:
    static void fill(NodeCore* node, NodeIndex* record)
    {
        for (NodeCore* child : static_cast<NodeStatic*>(node)->children())
            fill(child, record->addChild(child));
    }
};

// Counts the model tester's complaints while it lives.
struct TesterFailures {
    static int& count()
    {
        static int failures = 0;
        return failures;
    }
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (context.category && QByteArray(context.category) == "qt.modeltest")
            ++count();
        else
            previous(type, context, message);
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler stored = nullptr;
        return stored;
    }
    static void previous(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (previous())
            previous()(type, context, message);
    }
    TesterFailures()
    {
        count() = 0;
        previous() = qInstallMessageHandler(handler);
    }
    ~TesterFailures() { qInstallMessageHandler(previous()); }
};

QStringList rowTitles(const QAbstractItemModel& model, const QModelIndex& parent = QModelIndex())
{
    QStringList titles;
    for (int row = 0; row < model.rowCount(parent); ++row)
        titles << model.index(row, 0, parent).data().toString();
    return titles;
}

// top: folders "b" (files "z1", "y2"; folder "sub" with file "s") and "a"
// (files only), file "f" and folder "h" that the model marks hidden.
struct ProxyTree : ::testing::Test {
    NodeColumnSet folderSet = twoColumns(17, QStringLiteral("Size"));
    NodeColumnSet fileSet = twoColumns(28, QStringLiteral("Type"));
    NodeColumnSet topSet = twoColumns(36, QStringLiteral("File System"));
    Item top{QStringLiteral("top"), +NodeAttr::Folder, nullptr, topSet};
    Item* b = new Item(QStringLiteral("b"), +NodeAttr::Folder, &top, folderSet);
    Item* z1 = new Item(QStringLiteral("z1"), +NodeAttr::File, b, fileSet);
    Item* y2 = new Item(QStringLiteral("y2"), +NodeAttr::File, b, fileSet);
    Item* sub = new Item(QStringLiteral("sub"), +NodeAttr::Folder, b, folderSet);
    Item* s = new Item(QStringLiteral("s"), +NodeAttr::File, sub, fileSet);
    Item* a = new Item(QStringLiteral("a"), +NodeAttr::Folder, &top, folderSet);
    Item* a1 = new Item(QStringLiteral("a1"), +NodeAttr::File, a, fileSet);
    Item* f = new Item(QStringLiteral("f"), +NodeAttr::File, &top, fileSet);
    Item* h = new Item(QStringLiteral("h"), +NodeAttr::Folder, &top, folderSet);
    TreeModel model{&top};
    NodeSortFilterModel proxy;

    void SetUp() override
    {
        model.rootRecord()->child(3)->setFlag(NodeRowHidden, true);
        proxy.setSourceModel(&model);
    }
    QModelIndex proxyRow(const QString& title, const QModelIndex& parent = QModelIndex()) const
    {
        const int row = rowTitles(proxy, parent).indexOf(title);
        return row < 0 ? QModelIndex() : proxy.index(row, 0, parent);
    }
};

struct PlainEntry : CEntry {
    PlainEntry(quint64 id, CEntry* parent, const QString& name, quint64 size, quint32 attributes)
        : CEntry(id, nullptr, parent, name.utf16(), size, attributes, 0, true)
    {
    }
    bool GetClusterRuns(QVector<quint64>*, QVector<quint64>*) override { return false; }
    bool GetSectorRuns(QVector<quint64>*, QVector<quint64>*) override { return false; }
    bool ReadChildren() override { return true; }
    void rename(const QString& name) { SetNameUnits(QVector<quint16>(name.utf16(), name.utf16() + name.size())); }
};

// The top's folders as rows, each with its own nodes as rows below it.
class FolderModel : public NodeModel {
public:
    explicit FolderModel(NodeStatic* top)
    {
        auto* root = new NodeIndex(top);
        for (NodeCore* folder : top->children()) {
            NodeIndex* row = root->addChild(folder);
            for (NodeCore* child : static_cast<NodeStatic*>(folder)->children())
                row->addChild(child);
        }
        setRootRecord(root);
    }
    // Points the folder's rows at other nodes, as a row turned into a group is.
    void pointRowsAt(int folderRow, const NodeCoreList& nodes)
    {
        NodeIndex* folder = rootRecord()->child(folderRow);
        for (int row = 0; row < nodes.size(); ++row)
            folder->child(row)->setNode(nodes.at(row));
        const QModelIndex parent = index(folderRow, 0);
        emit dataChanged(index(0, 0, parent), index(nodes.size() - 1, 0, parent));
    }
};

// Files of real entries in two folders "one" and "two", whose columns are
// name and size; "one" ends with a subfolder, and one of its files is deleted.
struct FileRows : ::testing::Test {
    PlainEntry entries{1, nullptr, QStringLiteral("entries"), 0, AttrDirectory};
    NodeColumnSet sizeSet = twoColumns(17, QStringLiteral("Size"));
    Item top{QStringLiteral("top"), +NodeAttr::Folder, nullptr, sizeSet};
    Item* one = new Item(QStringLiteral("one"), +NodeAttr::Folder, &top, sizeSet);
    Item* two = new Item(QStringLiteral("two"), +NodeAttr::Folder, &top, sizeSet);
    quint64 nextId = 2;
    std::unique_ptr<FolderModel> model;
    NodeSortFilterModel proxy;

    PlainEntry* add(Item* folder, const QString& name, quint64 size, quint32 attributes = 0)
    {
        auto* entry = new PlainEntry(nextId++, &entries, name, size, attributes);
        if (attributes & AttrDirectory)
            folder->childList() << new NodeFolder(entry, folder);
        else
            folder->childList() << new NodeFile(entry, folder);
        return entry;
    }
    void SetUp() override
    {
        add(one, QStringLiteral("b.txt"), 30);
        add(one, QStringLiteral("A.txt"), 10);
        add(one, QStringLiteral("c.TXT"), 20);
        add(one, QStringLiteral("a.txt"), 10);
        add(one, QStringLiteral("B0.txt"), 5);
        add(one, QStringLiteral("d.bin"), 40, AttrDeleted);
        add(one, QStringLiteral("zeta"), 0, AttrDirectory);
        add(two, QStringLiteral("y.txt"), 1);
        add(two, QStringLiteral("X.txt"), 2);
        model = std::make_unique<FolderModel>(&top);
        proxy.setFlag(+NodeSortFilterAttr::ShowFiles, true);
        proxy.setSourceModel(model.get());
    }
    // The folder's rows as the proxy shows them, space-separated.
    std::string titles(const QString& folder) const
    {
        const int row = rowTitles(proxy).indexOf(folder);
        return rowTitles(proxy, proxy.index(row, 0)).join(QLatin1Char(' ')).toStdString();
    }
};

} // namespace

TEST(NodeColumnSets, DiskBrowserDefaultsAreTheElevenColumnsWithTheFillerLast)
{
    struct Row {
        int id;
        const char* title;
        int width;
        quint32 alignment;
        bool visible;
    };
    const Row expected[] = {
        {2, "Name", 250, 0x81, true},           {28, "Type", 100, 0x81, true},
        {17, "Size", 80, 0x82, true},           {23, "Date Created", 120, 0x81, true},
        {24, "Date Modified", 120, 0x81, false}, {22, "Date Accessed", 120, 0x81, true},
        {36, "File System", 80, 0x81, true},    {25, "File Attributes", 70, 0x81, true},
        {26, "ID", 30, 0x82, true},             {27, "Parent ID", 30, 0x82, false},
        {4, "", 0, 0x81, true},
    };
    const NodeColumnSet& set = diskBrowserDefaultColumns();
    ASSERT_EQ(set.count(), int(std::size(expected)));
    for (int i = 0; i < set.count(); ++i) {
        SCOPED_TRACE(i);
        const NodeColumn& column = set.column(i);
        EXPECT_EQ(column.id, expected[i].id);
        EXPECT_EQ(column.title, QString::fromLatin1(expected[i].title));
        EXPECT_EQ(column.width, expected[i].width);
        EXPECT_EQ(column.alignment, expected[i].alignment);
        EXPECT_EQ(column.visible, expected[i].visible);
    }
    EXPECT_EQ(set.sortId, 2);
    for (int outside : {-1, 11, 100}) {
        const NodeColumn& column = set.column(outside);
        EXPECT_EQ(column.id, 0);
        EXPECT_TRUE(column.title.isEmpty());
        EXPECT_EQ(column.width, 0);
        EXPECT_EQ(column.alignment, 0x81u);
        EXPECT_FALSE(column.visible);
    }
    // One set for the whole process.
    EXPECT_EQ(&diskBrowserDefaultColumns(), &set);
}

TEST(NodeSortFilterModel, OverAModelThatHoldsNoNodesShowsNothing)
{
    QStandardItemModel plain(2, 2);
    plain.setItem(0, 0, new QStandardItem(QStringLiteral("x")));
    NodeSortFilterModel proxy;
    proxy.setSourceModel(&plain);
    EXPECT_EQ(proxy.nodeModel(), nullptr);
    EXPECT_EQ(proxy.rowCount(), 0);
    EXPECT_FALSE(proxy.headerData(0, Qt::Horizontal).isValid());
    EXPECT_EQ(proxy.nodeAt(QModelIndex()), nullptr);
    EXPECT_EQ(proxy.recordAt(QModelIndex()), nullptr);
    const NodeColumn column = proxy.columnInfo(QModelIndex(), 0);
    EXPECT_EQ(column.id, 0);
    EXPECT_EQ(column.width, 0);
    EXPECT_EQ(column.alignment, 0x81u);
    EXPECT_FALSE(column.visible);
    const NodeColumnSet set = proxy.columnSet(QModelIndex());
    EXPECT_EQ(set.count(), 0);
    EXPECT_EQ(set.sortId, 2);
}

TEST_F(ProxyTree, HidesFileRowsAndMarkedRowsUntilFilesAreShown)
{
    TesterFailures failures;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(rowTitles(proxy), (QStringList{"b", "a"}));
    EXPECT_EQ(rowTitles(proxy, proxyRow("b")), QStringList{"sub"});
    EXPECT_EQ(proxy.nodeAt(proxyRow("b")), b);
    EXPECT_EQ(proxy.recordAt(proxyRow("b"))->node(), b);

    // A new word filters again at once: no rebuild of the proxy is needed.
    proxy.setFlag(+NodeSortFilterAttr::ShowFiles, true);
    EXPECT_EQ(rowTitles(proxy), (QStringList{"b", "a", "f"}));
    EXPECT_EQ(rowTitles(proxy, proxyRow("b")), (QStringList{"z1", "y2", "sub"}));
    proxy.setFlag(+NodeSortFilterAttr::ShowFiles, false);
    EXPECT_EQ(rowTitles(proxy), (QStringList{"b", "a"}));
    EXPECT_EQ(failures.count(), 0);
}

TEST_F(ProxyTree, RowsWithoutANodeAreNeverShown)
{
    model.rootRecord()->child(0)->detachNodes();
    proxy.setFlag(+NodeSortFilterAttr::ShowFiles, true);
    EXPECT_EQ(rowTitles(proxy), (QStringList{"a", "f"}));
}

TEST_F(ProxyTree, AFolderOfFilesOnlyHasChildrenOnlyWhenFilesAreShown)
{
    struct Case {
        bool showFiles;
        bool aHasChildren;
        bool bHasChildren;
    };
    for (const Case& c : {Case{false, false, true}, Case{true, true, true}}) {
        SCOPED_TRACE(c.showFiles);
        proxy.setFlag(+NodeSortFilterAttr::ShowFiles, c.showFiles);
        EXPECT_EQ(proxy.hasChildren(proxyRow("a")), c.aHasChildren);
        EXPECT_EQ(proxy.hasChildren(proxyRow("b")), c.bHasChildren);
        EXPECT_TRUE(proxy.hasChildren(QModelIndex()));
    }
}

TEST_F(ProxyTree, SortsSiblingsByTheNodesOwnComparisonOnTheColumnsProperty)
{
    proxy.setFlag(+NodeSortFilterAttr::ShowFiles, true);
    z1->setText(17, QStringLiteral("1"));
    y2->setText(17, QStringLiteral("2"));
    sub->setText(17, QStringLiteral("3"));
    struct Case {
        int column;
        Qt::SortOrder order;
        QStringList top;
        QStringList inB;
    };
    const Case cases[] = {
        {0, Qt::AscendingOrder, {"a", "b", "f"}, {"sub", "y2", "z1"}},
        {0, Qt::DescendingOrder, {"f", "b", "a"}, {"z1", "y2", "sub"}},
        // The folder's second column is size: "1" < "2" < "3".
        {1, Qt::AscendingOrder, {"a", "b", "f"}, {"z1", "y2", "sub"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        proxy.sort(c.column, c.order);
        EXPECT_EQ(rowTitles(proxy), c.top);
        EXPECT_EQ(rowTitles(proxy, proxyRow("b")), c.inB);
    }
}

TEST_F(ProxyTree, UnderASubtreeRootCellsAndHeaderUseTheRootsColumns)
{
    proxy.setFlag(+NodeSortFilterAttr::ShowFiles, true);
    // Without a root the model lays rows out by the top's columns.
    EXPECT_EQ(proxy.headerData(1, Qt::Horizontal).toString(), QStringLiteral("File System"));
    const QModelIndex bRow = proxyRow("b");
    EXPECT_EQ(proxy.index(0, 1, bRow).data().toString(), QStringLiteral("z1#36"));

    proxy.setRoot(bRow);
    EXPECT_EQ(proxy.root(), QPersistentModelIndex(model.index(0, 0)));
    EXPECT_EQ(proxy.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Size"));
    EXPECT_EQ(proxy.index(0, 1, proxyRow("b")).data().toString(), QStringLiteral("z1#17"));
    EXPECT_EQ(proxy.index(0, 1, proxyRow("b")).data(Qt::TextAlignmentRole).toInt(), 0x82);

    // A root of the source is kept as it is; one of another model clears it.
    proxy.setRoot(model.index(1, 0));
    EXPECT_EQ(proxy.root(), QPersistentModelIndex(model.index(1, 0)));
    QStandardItemModel other(1, 1);
    proxy.setRoot(other.index(0, 0));
    EXPECT_FALSE(proxy.root().isValid());
    EXPECT_EQ(proxy.headerData(1, Qt::Horizontal).toString(), QStringLiteral("File System"));
    EXPECT_EQ(proxy.index(0, 1, proxyRow("b")).data().toString(), QStringLiteral("z1#36"));
}

TEST_F(ProxyTree, OnlyTheRootsOwnChildrenAreSorted)
{
    proxy.setFlag(+NodeSortFilterAttr::ShowFiles, true);
    proxy.setRoot(model.index(0, 0)); // b
    proxy.sort(0, Qt::AscendingOrder);
    // b's children sort; the top rows and the rows inside "sub" keep model order.
    EXPECT_EQ(rowTitles(proxy), (QStringList{"b", "a", "f"}));
    EXPECT_EQ(rowTitles(proxy, proxyRow("b")), (QStringList{"sub", "y2", "z1"}));
}

TEST_F(FileRows, FilesSortCaselesslyOrByTheirOwnOrderAfterTheirFolders)
{
    struct Case {
        int column;
        Qt::SortOrder order;
        const char* one;
        const char* two;
    };
    // Names equal but for case keep the model's order, either way.
    const Case cases[] = {
        {0, Qt::AscendingOrder, "zeta A.txt a.txt b.txt B0.txt c.TXT d.bin", "X.txt y.txt"},
        {0, Qt::DescendingOrder, "d.bin c.TXT B0.txt b.txt A.txt a.txt zeta", "y.txt X.txt"},
        {1, Qt::AscendingOrder, "zeta B0.txt A.txt a.txt c.TXT b.txt d.bin", "y.txt X.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column * 2 + c.order);
        proxy.sort(c.column, c.order);
        EXPECT_EQ(titles(QStringLiteral("one")), c.one);
        EXPECT_EQ(titles(QStringLiteral("two")), c.two);
        // Rows mapped afresh sort the same.
        proxy.invalidate();
        EXPECT_EQ(titles(QStringLiteral("one")), c.one);
        EXPECT_EQ(titles(QStringLiteral("two")), c.two);
    }
}

TEST_F(FileRows, RowsMappedAgainSortByWhatTheirNodesSayNow)
{
    // With "one" hidden nothing but "two"'s rows is sorted in between.
    model->rootRecord()->child(0)->setFlag(NodeRowHidden, true);
    proxy.sort(0, Qt::AscendingOrder);
    proxy.invalidate();
    ASSERT_EQ(titles(QStringLiteral("two")), "X.txt y.txt");

    // A row pointed at another node says so.
    PlainEntry* w = add(two, QStringLiteral("w.txt"), 3);
    model->pointRowsAt(1, {two->children().at(2), two->children().at(1)});
    proxy.invalidate();
    EXPECT_EQ(titles(QStringLiteral("two")), "w.txt X.txt");

    // A node renamed once the event loop ran sorts by its new name.
    QCoreApplication::processEvents();
    w->rename(QStringLiteral("z.txt"));
    proxy.invalidate();
    EXPECT_EQ(titles(QStringLiteral("two")), "X.txt z.txt");
}

TEST_F(FileRows, NamesBeyondAsciiSortAsTheCaselessComparisonOrdersThem)
{
    // Final sigma, capital and small sigma fold alike, and so do the Kelvin
    // sign and "k"; "ß" and the dotted capital I fold to nothing else. Names
    // equal once folded keep the model's order. Deseret letters lie beyond
    // the first plane: their capital and small letter fold alike too.
    struct Case {
        const char* folder;
        std::vector<const char*> names;
        const char* ascending;
        const char* descending;
    };
    const Case cases[] = {
        {"first plane",
         {"ς", "é", "Σ", "ss", "E", "k", "ß", "σ", "K", "İ", "i", "I", "e"},
         "E e i I k K ss ß é İ ς Σ σ",
         "ς Σ σ İ é ß ss k K i I E e"},
        {"beyond it",
         {"𐐨", "b", "𐐀", "A", "σ", "Σ"},
         "A b σ Σ 𐐨 𐐀",
         "𐐨 𐐀 σ Σ b A"},
    };
    for (const Case& c : cases) {
        auto* folder = new Item(QString::fromUtf8(c.folder), +NodeAttr::Folder, &top, sizeSet);
        for (const char* name : c.names)
            add(folder, QString::fromUtf8(name), 1);
    }
    model = std::make_unique<FolderModel>(&top);
    proxy.setSourceModel(model.get());
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        proxy.sort(0, order);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.folder);
            EXPECT_EQ(titles(QString::fromUtf8(c.folder)), order == Qt::AscendingOrder ? c.ascending : c.descending);
        }
    }
}
