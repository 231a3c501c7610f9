// Group nodes over small in-memory folder trees: the filter walk that builds
// a container's records and child groups, its counts, texts and columns, and
// the pointers between groups and the records that show them.

#include "NodeContainer.h"
#include "NodeIndex.h"
#include "NodeText.h"
#include "Kernel/KernelHelpers.h"
#include "TextFunctions.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A folder or file with a name and a size that tests a filter the way the
// volume's folder and file nodes do: folders by name and state, files by name
// (when there are patterns) and state, everything passing an empty filter.
class Item : public NodeStatic, public IStorageGeometry {
public:
    // The item puts itself into its parent's child list, so naming a parent is enough to hook it
    // into the tree.
    Item(const QString& title, quint32 kind, NodeCore* parent, quint64 bytes = 0)
        : NodeStatic(kind, parent), m_title(title), m_bytes(bytes)
    {
        // The cast of a null parent gives null, so a root such as top is simply not listed
        // anywhere.
        if (auto* up = dynamic_cast<NodeStatic*>(parent))
            up->childList() << this;
    }
    QString text(int id) const override
    {
        return id == NodePropertyId::Title || id == 30 ? m_title : NodeStatic::text(id);
    }
    bool matches(const NodeFilter& filter) const override
    {
        // This shortcut is for files alone; a folder goes on to the name and state tests even when
        // the filter is empty.
        if (testAny(+NodeAttr::File) && filter.isEmpty())
            return true;
        // With no patterns a file is judged by its state alone. With patterns a deleted filter and
        // a name test must both pass, while a folder's name is put to matchesName in either case.
        const bool name = testAny(+NodeAttr::File) && filter.patterns.isEmpty() ? true : filter.matchesName(m_title);
        return name && filter.matchesState(testAny(+NodeAttr::Deleted));
    }
    const NodeColumnSet& columns() const override { return folderColumns(); }
    quint64 size() const override { return m_bytes; }

private:
    QString m_title;
    quint64 m_bytes;
};

Item* folder(const QString& title, NodeCore* parent) { return new Item(title, +NodeAttr::Folder, parent); }
Item* file(const QString& title, NodeCore* parent, quint64 bytes, bool deleted = false)
{
    return new Item(title, +NodeAttr::File | (deleted ? +NodeAttr::Deleted : 0u), parent, bytes);
}

// Case is ignored and the pattern has to cover the whole name where exactMatch is used, so "*.txt"
// takes the folder notes.txt as well as the file a.txt.
QRegExp wildcard(const QString& pattern)
{
    return QRegExp(pattern, Qt::CaseInsensitive, QRegExp::Wildcard);
}

// The record tree as text: files by name, groups as name[...].
QString shape(const NodeIndex* record)
{
    // Walks the records, not the groups' item lists, so the text shows the rows in their order and
    // the nesting comes from the recursion into each group's own record.
    QStringList parts;
    for (const NodeIndex* child : record->children()) {
        const NodeCore* node = child->node();
        // A record outlives its node when the node is destroyed first, so a null node is shown as
        // a mark instead of being followed.
        if (!node) {
            parts << QStringLiteral("?");
            continue;
        }
        const auto* group = dynamic_cast<const NodeFileContainer*>(node);
        // The name is read from the folder because a group can have a stored title with counts in
        // it, such as "top [2 of 6]", which would spoil the comparison.
        const QString name = group ? group->folderNode()->text(NodePropertyId::Title) : node->text(NodePropertyId::Title);
        parts << (group ? QStringLiteral("%1[%2]").arg(name, shape(child)) : name);
    }
    return parts.join(QLatin1Char(' '));
}

// top: a.txt b.bin c.bin (deleted), docs/ (d.bin, deep/ (e.txt)),
// notes.txt/ (f.bin), empty/.
struct Folders : ::testing::Test {
    // Declared first, as the items below hang themselves into it while the fixture is being built.
    // The three files directly in top have 123 bytes and the whole tree has 100 + 20 + 3 + 7 + 5 +
    // 11 = 146.
    Item top{QStringLiteral("top"), +NodeAttr::Folder, nullptr};
    Item* a = file(QStringLiteral("a.txt"), &top, 100);
    Item* b = file(QStringLiteral("b.bin"), &top, 20);
    Item* c = file(QStringLiteral("c.bin"), &top, 3, true);
    Item* docs = folder(QStringLiteral("docs"), &top);
    Item* d = file(QStringLiteral("d.bin"), docs, 7);
    Item* deep = folder(QStringLiteral("deep"), docs);
    Item* e = file(QStringLiteral("e.txt"), deep, 5);
    Item* notes = folder(QStringLiteral("notes.txt"), &top);
    Item* f = file(QStringLiteral("f.bin"), notes, 11);
    Item* empty = folder(QStringLiteral("empty"), &top);

    // A container over top with its record attached, as the browser model makes it.
    std::unique_ptr<NodeFileContainer> group{new NodeFileContainer(&top, 0, nullptr)};
    // Declared after the group because attach needs it, which also means the record is destroyed
    // before the group it shows.
    std::unique_ptr<NodeIndex> record{attach(group.get())};

    // Links both ways: the record gets the container as its node and the container gets the record
    // as its index. The caller owns the record. Checkable is set here so that the tests can see it
    // passed on to the rows below.
    static NodeIndex* attach(NodeFileContainer* container)
    {
        auto* made = new NodeIndex(container);
        made->setFlag(+NodeIndexAttr::Checkable, true);
        container->setIndex(made);
        return made;
    }
};

struct FilterCase {
    const char* name;
    QStringList patterns;
    bool deleted, existing, hideEmpty, showCounts;
    const char* shape;
    // matched counts the files that pass the filter and bytes adds up their sizes. files counts
    // all files of the kept groups, passing or not, and direct counts those lying in top itself,
    // which is 3 in every row.
    qint32 matched, files, direct;
    quint64 bytes;
    const char* title;   // the stored title; empty when none is stored
};

}

TEST(NodeFilterRecord, DefaultsAndWhatMakesItEmpty)
{
    NodeFilter filter;
    EXPECT_TRUE(filter.patterns.isEmpty());
    EXPECT_FALSE(filter.deleted || filter.existing || filter.reserved || filter.showCounts);
    EXPECT_TRUE(filter.hideEmpty);
    EXPECT_TRUE(filter.isEmpty());
    filter.hideEmpty = false;
    filter.showCounts = true;
    EXPECT_TRUE(filter.isEmpty()) << "hideEmpty and showCounts do not count";
    // A default QRegExp has an empty pattern, so a list with one entry does not by itself make the
    // filter select anything.
    filter.patterns << QRegExp();
    EXPECT_TRUE(filter.isEmpty()) << "the only pattern has no text";
    filter.patterns.first() = wildcard(QStringLiteral("*.txt"));
    EXPECT_FALSE(filter.isEmpty());
    // A fresh filter for each state flag shows that either flag is enough without the other and
    // without patterns.
    NodeFilter deleted;
    deleted.deleted = true;
    EXPECT_FALSE(deleted.isEmpty());
    NodeFilter existing;
    existing.existing = true;
    EXPECT_FALSE(existing.isEmpty());
}

// Each row runs on a new group and record. The filter is first counted with buildIndex and then
// applied, so the predicted number of rows can be held against the rows really made.
TEST_F(Folders, FilterBuildsRecordsGroupsAndCounts)
{
    // Worked for the two patterns: b* takes b.bin and f.* takes f.bin, so 20 + 11 = 31 bytes
    // match. The kept groups are top with 3 files and notes.txt with 1, which makes 4, while docs
    // is dropped and its two files are not counted.
    const FilterCase cases[] = {
        {"all, empty folders dropped", {}, false, false, true, false,
         "a.txt b.bin c.bin docs[d.bin deep[e.txt]] notes.txt[f.bin]", 6, 6, 3, 146, ""},
        {"all, empty folders kept", {}, false, false, false, false,
         "a.txt b.bin c.bin docs[d.bin deep[e.txt]] notes.txt[f.bin] empty[]", 6, 6, 3, 146, ""},
        // notes.txt keeps no file but its own name matches. Counts cover the
        // kept groups, all their files included; a dropped folder adds nothing.
        {"one pattern with counts", {QStringLiteral("*.txt")}, false, false, true, true,
         "a.txt docs[deep[e.txt]] notes.txt[]", 2, 6, 3, 105, "top [2 of 6]"},
        {"one pattern, empty folders kept", {QStringLiteral("*.txt")}, false, false, false, false,
         "a.txt docs[deep[e.txt]] notes.txt[] empty[]", 2, 6, 3, 105, ""},
        {"two patterns", {QStringLiteral("b*"), QStringLiteral("f.*")}, false, false, true, false,
         "b.bin notes.txt[f.bin]", 2, 4, 3, 31, ""},
        {"deleted only", {}, true, false, true, true, "c.bin", 1, 3, 3, 3, "top [1 of 3]"},
        // Folders pass this filter themselves, so even the empty one stays.
        {"existing only", {}, false, true, true, false,
         "a.txt b.bin docs[d.bin deep[e.txt]] notes.txt[f.bin] empty[]", 5, 6, 3, 143, ""},
        {"nothing matches", {QStringLiteral("*.zip")}, false, false, true, false, "", 0, 3, 3, 0, ""},
    };
    for (const FilterCase& row : cases) {
        SCOPED_TRACE(row.name);
        // The old group goes while its old record still exists. That works because a dying group
        // clears the node pointer of its row, which a later test checks.
        group.reset(new NodeFileContainer(&top, 0, nullptr));
        // The new record is made before the old one is deleted. The old record belongs to the
        // previous group, so its end cannot clear the new group's index.
        record.reset(attach(group.get()));
        NodeFilter filter;
        for (const QString& pattern : row.patterns)
            filter.patterns << wildcard(pattern);
        filter.deleted = row.deleted;
        filter.existing = row.existing;
        filter.hideEmpty = row.hideEmpty;
        filter.showCounts = row.showCounts;

        // The number covers the rows directly below the record, not those of nested groups: 6 when
        // empty folders are kept, for a.txt, b.bin, c.bin, docs, notes.txt and empty.
        const int expected = group->buildIndex(filter);
        EXPECT_EQ(record->childCount(), 0) << "counting in advance attaches nothing";
        EXPECT_TRUE(group->items().nodes.isEmpty());
        group->applyFilter(filter);
        EXPECT_EQ(record->childCount(), expected);
        EXPECT_EQ(shape(record.get()).toStdString(), row.shape);
        const FileCounter& counts = group->counts();
        EXPECT_EQ(counts.matchedFiles, row.matched);
        EXPECT_EQ(counts.files, row.files);
        EXPECT_EQ(counts.directFiles, row.direct);
        EXPECT_EQ(counts.size, row.bytes);
        // An empty expected title means that the text must come through from the folder. With
        // showCounts the group stores its own, made of the matched and the total files, as 2 and 6
        // give "top [2 of 6]".
        if (*row.title)
            EXPECT_EQ(group->text(NodePropertyId::Title).toStdString(), row.title);
        else
            EXPECT_EQ(group->text(NodePropertyId::Title), QStringLiteral("top")) << "the folder's own title";
        // Matched needs both a filter that selects and a file that passes: it stays off for the
        // empty filter although all 6 files count as matched, and off for *.zip where none does.
        EXPECT_EQ(record->testAny(+NodeIndexAttr::Matched), !filter.isEmpty() && row.matched > 0);

        // Every kept group is an item with its record below ours, checkable like ours.
        int groups = 0;
        // groups is the position in the item list. It moves on for group rows alone, since files
        // have records but are not items, so the check also shows that both lists keep the same
        // order.
        for (const NodeIndex* child : record->children()) {
            EXPECT_TRUE(child->testAny(+NodeIndexAttr::Checkable));
            if (auto* kept = dynamic_cast<NodeFileContainer*>(child->node())) {
                EXPECT_EQ(kept->index(), child);
                // value() gives null past the end, so a list that is too short fails the
                // comparison and does not stop the program.
                EXPECT_EQ(group->items().nodes.value(groups++), kept);
            }
        }
        EXPECT_EQ(group->items().nodes.size(), groups);
    }
}

TEST_F(Folders, CountingAndCollectingGoThroughTheGroups)
{
    NodeFilter filter;
    group->applyFilter(filter);
    // The row numbers used below depend on this exact order, so the test must stop here if it
    // differs: docs is row 3 of top, and deep is row 1 of docs.
    ASSERT_EQ(shape(record.get()).toStdString(), "a.txt b.bin c.bin docs[d.bin deep[e.txt]] notes.txt[f.bin]");
    NodeIndex* docsRecord = record->child(3);
    NodeIndex* deepRecord = docsRecord->child(1);
    // Checks e.txt two groups down and a.txt at the top, which gives the 2 checked files and 5 +
    // 100 = 105 bytes expected below.
    deepRecord->child(0)->toggleCheck();
    record->child(0)->toggleCheck();
    // Marked after the filter ran, so the deleted folder in the count shows that countFiles reads
    // the folders' present state.
    docs->setAttribute(+NodeAttr::Deleted, true);
    EXPECT_EQ(record->checkState(), 1);
    EXPECT_EQ(docsRecord->checkState(), 1) << "e.txt's check reaches docs through deep";

    FileCounter counter;
    // A value put in beforehand shows whether countFiles touches this field of the caller's
    // counter; the other fields start from zero and receive the sums.
    counter.directFiles = 9;
    group->countFiles(counter);
    EXPECT_EQ(counter.files, 6);
    EXPECT_EQ(counter.size, 146u);
    EXPECT_EQ(counter.deletedFiles, 1);
    EXPECT_EQ(counter.folders, 3) << "docs, deep and notes.txt";
    EXPECT_EQ(counter.deletedFolders, 1);
    EXPECT_EQ(counter.checkedFiles, 2);
    EXPECT_EQ(counter.checkedSize, 105u);
    EXPECT_EQ(counter.directFiles, 9) << "not carried through sums";
    EXPECT_EQ(group->counts().files, 6);
    EXPECT_EQ(group->counts().directFiles, 0) << "counting replaces the filter's counts";

    NodeCoreList files;
    // With true the checked files are collected, here from two different depths and in row order.
    // With false, as below, the check marks do not matter.
    group->collectFiles(files, true);
    EXPECT_EQ(files, (NodeCoreList{a, e}));
    files.clear();
    docsRecord->collectFiles(files, false);
    EXPECT_EQ(files, (NodeCoreList{d, e}));

    // A group without its record counts nothing and forgets its counts.
    NodeFileContainer alone(&top, 0, nullptr);
    FileCounter none;
    alone.countFiles(none);
    EXPECT_EQ(none.files, 0);
    EXPECT_EQ(alone.counts().files, 0);
    alone.collectFiles(files, false);
    // The list still holds d and e from the call before, so an unchanged size shows that the lone
    // group added nothing.
    EXPECT_EQ(files.size(), 2);
}

TEST_F(Folders, GroupsAndTheirRecordsForgetEachOther)
{
    group->applyFilter(NodeFilter());
    auto* docsGroup = dynamic_cast<NodeFileContainer*>(record->child(3)->node());
    ASSERT_NE(docsGroup, nullptr);
    ASSERT_EQ(docsGroup->index(), record->child(3));

    // Removing a group's row clears the group's pointer to it; a file's record leaves its node alone.
    record->removeChildren(3, 1);
    // The group itself is still alive as an item of its parent, which is why its pointer can be
    // read after the row is gone.
    EXPECT_EQ(docsGroup->index(), nullptr);
    record->removeChildren(0, 1);
    EXPECT_EQ(a->text(NodePropertyId::Title), QStringLiteral("a.txt"));

    // A group that goes before its row leaves the row (and the rows of its
    // own groups) pointing at nothing.
    NodeIndex* notesRecord = record->child(2);
    // Two rows are gone by now, docs and a.txt. What remains is b.bin, c.bin and notes.txt, so
    // notes.txt has moved up to row 2.
    auto* notesGroup = dynamic_cast<NodeFileContainer*>(notesRecord->node());
    ASSERT_NE(notesGroup, nullptr);
    // Taking the item out hands it to the test, which has to delete it. The one item left is the
    // docs group.
    group->removeItem(notesGroup);
    EXPECT_EQ(group->items().nodes.size(), 1) << "taken out, not destroyed";
    delete notesGroup;
    EXPECT_EQ(notesRecord->node(), nullptr);
    // This is the row of f.bin, a file that still exists, so rows of files below a destroyed group
    // are cleared as well.
    EXPECT_EQ(notesRecord->child(0)->node(), nullptr);
    group->reset(true);
    EXPECT_TRUE(group->items().nodes.isEmpty());

    // A group moved to a new record is let go by the old one.
    auto* moved = new NodeIndex(group.get());
    // The old record must lose its node here. If it kept the pointer, its destruction on the next
    // step would clear an index that already names the new record.
    group->setIndex(moved);
    record.reset();
    EXPECT_EQ(group->index(), moved);
    delete moved;
    EXPECT_EQ(group->index(), nullptr);
}

TEST_F(Folders, TextsColumnsAndOrderOfGroups)
{
    NodeFileContainer loose(nullptr, +NodeAttr::Signatures, nullptr);
    // The constructor was given Signatures alone; the Group bit is added by the class.
    EXPECT_TRUE(loose.testAny(+NodeAttr::Group));
    EXPECT_EQ(loose.text(NodePropertyId::Type), QStringLiteral("File Group"));
    EXPECT_EQ(loose.text(NodePropertyId::Path), QString());
    loose.setTitle(QStringLiteral("Pictures"));
    EXPECT_EQ(loose.text(NodePropertyId::Path), QStringLiteral("Pictures"));
    EXPECT_EQ(loose.text(30), QStringLiteral("Pictures"));
    EXPECT_EQ(loose.text(NodePropertyId::Name), QString());
    // Id 33 is the file count as text: 0 for a group without files and 6 for the filtered group
    // below.
    EXPECT_EQ(loose.text(33), QStringLiteral("0"));
    EXPECT_EQ(loose.buildIndex(NodeFilter()), 0);
    EXPECT_EQ(loose.columns().count(), 4) << "no files directly in it: the group set";

    group->applyFilter(NodeFilter());
    EXPECT_EQ(group->text(NodePropertyId::Name), QStringLiteral("folder-container"));
    EXPECT_EQ(group->text(33), QStringLiteral("6"));
    EXPECT_EQ(group->text(30), QStringLiteral("top")) << "the folder's text";
    EXPECT_EQ(group->text(NodePropertyId::Size), FormatSize(146));
    EXPECT_EQ(group->text(NodePropertyId::SizeBytes), QStringLiteral("%1 (%2)").arg(FormatSize(146), formatBytes(146)));
    group->setText(33, QStringLiteral("many"));
    EXPECT_EQ(group->text(33), QStringLiteral("many")) << "a stored text wins";

    // Columns follow the files directly in the folder and the Signatures bit.
    EXPECT_EQ(&group->columns(), &folderColumns());
    // outer has no file of its own and inner has one, so the same walk yields a group with the 4
    // group columns and below it a child with the folder columns.
    Item outer(QStringLiteral("outer"), +NodeAttr::Folder, nullptr);
    file(QStringLiteral("x"), folder(QStringLiteral("inner"), &outer), 1);
    NodeFileContainer onlyFolders(&outer, 0, nullptr);
    NodeIndex onlyFoldersRecord(&onlyFolders);
    // Both directions are linked before the filter runs, as attach does. The record is declared
    // after its group and so is destroyed first.
    onlyFolders.setIndex(&onlyFoldersRecord);
    onlyFolders.applyFilter(NodeFilter());
    ASSERT_EQ(onlyFolders.columns().count(), 4);
    EXPECT_EQ(onlyFolders.columns().columns.at(1).title, QStringLiteral("File Count"));
    EXPECT_EQ(onlyFolders.items().nodes.value(0)->columns().count(), folderColumns().count());
    // Gives the empty folder a direct file, so that the columns tested next differ from the
    // ordinary folder set because of the Signatures bit.
    file(QStringLiteral("found.jpg"), empty, 1);
    NodeFileContainer signatures(empty, +NodeAttr::Signatures, nullptr);
    NodeIndex signatureRecord(&signatures);
    signatures.setIndex(&signatureRecord);
    signatures.applyFilter(NodeFilter());
    ASSERT_EQ(signatures.columns().count(), 7);
    EXPECT_EQ(signatures.columns().columns.at(5).id, 8);
    EXPECT_TRUE(signatures.columns().columns.at(5).title.isEmpty());
    EXPECT_FALSE(signatures.columns().columns.at(1).visible);
    // A set given by hand replaces the one chosen from the files and the bit.
    NodeColumnSet own;
    own.columns << NodeColumn{2, QStringLiteral("Only"), 10, AlignLeft, true};
    signatures.setColumns(own);
    EXPECT_EQ(signatures.columns().count(), 1);

    // Groups without a folder sort among groups by text; with the Signatures bit never first.
    NodeContainer alpha(0, nullptr), beta(0, nullptr), marked(+NodeAttr::Signatures, nullptr);
    alpha.setTitle(QStringLiteral("alpha"));
    // The capital matters: by character code "Beta" would come before "alpha", so the order
    // expected below needs a comparison without case.
    beta.setTitle(QStringLiteral("Beta"));
    marked.setTitle(QStringLiteral("aaa"));
    EXPECT_TRUE(alpha.lessThan(&beta, NodePropertyId::Title));
    EXPECT_FALSE(beta.lessThan(&alpha, NodePropertyId::Title));
    EXPECT_FALSE(alpha.lessThan(a, NodePropertyId::Title)) << "only groups compare";
    // By text "aaa" would come before "Beta", so the false answer can come only from the
    // Signatures bit.
    EXPECT_FALSE(marked.lessThan(&beta, NodePropertyId::Title));
    EXPECT_EQ(alpha.columns().count(), 4);
    // A plain node without state bits answers "Not Ready" here; a group leaves the text empty.
    EXPECT_EQ(alpha.text(NodePropertyId::Status), QString());
}
