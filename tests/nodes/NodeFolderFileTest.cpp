// Folder and file nodes over the FAT32 volume of the tree image: population
// and counts, order and filters, copy targets, previews and preview copies.

#include "NodeTreeImage.h"

#include "FileTypeRegistry.h"
#include "GenericError.h"
#include "Kernel/CEntry.h"
#include "Kernel/KernelEnums.h"
#include "NodeFilter.h"
#include "platform/FileServices.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <QSemaphore>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

using namespace NodeTest;

namespace {

// Each test gets the FAT32 volume of the shared image mounted afresh, with its drive node and root
// folder at hand. Nothing is populated here, so a test can still look at an unread folder first.
struct FatTree : RootFixture {
    NodeDrive* drive = nullptr;
    NodeFolderRoot* top = nullptr;
    // SetUp hands out the address of this member, so it has to stay registered no longer than the
    // fixture lives; TearDown takes it back.
    NodesPlatform::FakeFileTypeProvider types;

    void SetUp() override
    {
        RootFixture::SetUp();
        NODE_TREE_REQUIRE_TOOLS();
        // The provider is given one name. A .txt file therefore shows "Plain text document" in
        // column 28, while ten.bin falls back to "File".
        types.names.insert(QStringLiteral("txt"), QStringLiteral("Plain text document"));
        NodesPlatform::setFileTypeProvider(&types);
        // Cleared here and again in TearDown, so that type entries made under one provider do not
        // reach a test that runs with another.
        FileTypeRegistry::clear();
        const TreeImage& image = TreeImage::get();
        // A failed ASSERT returns from SetUp, and GoogleTest then skips the test body but still
        // runs TearDown. The tests can therefore use drive and top without checking them.
        ASSERT_FALSE(image.path.isEmpty());
        NodeDevice* device = mount(image.path);
        ASSERT_NE(device, nullptr);
        NodePartition* partition = partitionAtSector(device, TreeImage::FatStart);
        ASSERT_NE(partition, nullptr);
        drive = partition->driveNode();
        ASSERT_NE(drive, nullptr);
        top = drive->rootFolder();
        ASSERT_NE(top, nullptr);
    }
    void TearDown() override
    {
        NodesPlatform::setFileTypeProvider(nullptr);
        FileTypeRegistry::clear();
        RootFixture::TearDown();
    }
    // Walks down from the root folder by name and populates each unread folder just before looking
    // inside it. For "docs/deep" it populates the root and docs, but not deep: the folder returned
    // may itself still be unread. A missing name gives null, which then passes through the
    // remaining parts unchanged.
    NodeCore* at(const QString& path)
    {
        NodeCore* node = top;
        for (const QString& part : path.split(QLatin1Char('/'))) {
            if (auto* folder = dynamic_cast<NodeFolder*>(node))
                if (!folder->testAny(+NodeAttr::Populated))
                    Threads::NodeTagged::runAndWait(folder, false, false);
            node = node ? childNamed(node, part) : nullptr;
        }
        return node;
    }
    // Null stands both for a path that does not exist and for one that names a folder, since the
    // cast fails on either.
    NodeFile* file(const QString& path) { return dynamic_cast<NodeFile*>(at(path)); }
};

// Adds up the source folder on disk as the expected total of the volume. The filter does not
// include QDir::Hidden, so a dot file put in that folder would not be in the sum.
quint64 sourceBytes(const QString& folder)
{
    quint64 total = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += quint64(it.fileInfo().size());
    }
    return total;
}

// Every row of the hex view ends in one line break, the last one too, so the number of breaks is
// the number of rows.
int rowCount(const QString& html)
{
    return html.count(QStringLiteral("<br />"));
}

}

TEST_F(FatTree, PopulationCountsFilesAndBytesAndKeepsOrRebuildsItsChildren)
{
    // Before a population the entry answers, so views can draw an expander.
    EXPECT_GT(top->childCount(), 0);
    // The lookup of childCount above must not populate the folder by itself, and the file count in
    // column 33 stays blank until a population has counted.
    EXPECT_FALSE(top->testAny(+NodeAttr::Populated));
    EXPECT_TRUE(top->text(33).isEmpty());

    Threads::NodeTagged::runAndWait(top, false, false);
    // Root files only: readme, ten, empty.dat, the deleted old.bin and the label record.
    EXPECT_EQ(top->counts().files, 5);
    // The volume label is shown as a file node but has no source file. Its size is kept here
    // because the byte total below includes it.
    NodeFile* label = dynamic_cast<NodeFile*>(childNamed(top, QStringLiteral("$Volume")));
    ASSERT_NE(label, nullptr);
    const quint64 labelBytes = label->size();
    EXPECT_EQ(top->childCount(), top->entry()->GetChildCount());

    // The second argument goes into subfolders, the third rebuilds what is already there. The
    // count of 9 is the 5 root files plus thousand.txt, _one.txt, deep/note.txt and pics/red.png.
    Threads::NodeTagged::runAndWait(drive, true, false);
    Threads::NodeTagged::runAndWait(top, true, true);
    // Every source file is in the volume, the two deleted ones with their sizes.
    EXPECT_EQ(top->counts().files, 9);
    EXPECT_EQ(top->counts().size, sourceBytes(TreeImage::get().folder) + labelBytes);
    EXPECT_EQ(top->text(33), QStringLiteral("9"));

    NodeCore* docs = childNamed(top, QStringLiteral("docs"));
    ASSERT_NE(docs, nullptr);
    // The attribute serves as a mark on this one node object. Comparing pointers after the rebuild
    // would prove little, as a new node may get the address of a deleted one; a node without the
    // mark must be new. docs is not used again after the rebuild.
    docs->setAttribute(+NodeAttr::Modified, true);
    Threads::NodeTagged::runAndWait(top, false, false);
    EXPECT_EQ(childNamed(top, QStringLiteral("docs")), docs) << "an unchanged folder keeps its nodes";
    Threads::NodeTagged::runAndWait(top, false, true);
    NodeCore* rebuilt = childNamed(top, QStringLiteral("docs"));
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_FALSE(rebuilt->testAny(+NodeAttr::Modified)) << "a full refresh builds new nodes";

    // A cancel before the first child leaves none; the next population rebuilds.
    auto* deep = dynamic_cast<NodeFolder*>(at(QStringLiteral("docs")));
    ASSERT_NE(deep, nullptr);
    // Despite its name, deep is the docs folder. The stop is requested before populate runs, so
    // the result does not depend on timing: the folder counts as populated and counted, with an
    // empty list.
    Threads::NodeTag cancelled(deep, false, true);
    cancelled.requestStop();
    deep->populate(cancelled);
    EXPECT_TRUE(deep->testAny(+NodeAttr::Populated));
    EXPECT_TRUE(deep->counts().counted);
    EXPECT_TRUE(deep->children().isEmpty());
    // No rebuild is asked for here and the folder is already marked Populated, yet the children
    // must come back. The mark alone must not make a population skip a list that was cut short.
    Threads::NodeTagged::runAndWait(deep, false, false);
    EXPECT_EQ(deep->childCount(), deep->entry()->GetChildCount());

    // A reset folder is unread again: its entry answers and the next population rebuilds, never an empty list.
    deep->reset(true);
    EXPECT_FALSE(deep->testAny(+NodeAttr::Populated));
    EXPECT_EQ(deep->childCount(), deep->entry()->GetChildCount());
    Threads::NodeTagged::runAndWait(deep, false, false);
    // This asks for the node list itself, because childCount can also be answered by the entry, as
    // it was two steps before, and would not show that nodes were made.
    EXPECT_EQ(int(deep->children().size()), deep->entry()->GetChildCount());
}

TEST_F(FatTree, TheRootTellsWhereTheSystemShowsAFolder)
{
    NodesPlatform::FakeSystemVolumeInfo system;
    system.mounts.insert(drive->volume(), QStringLiteral("/media/treefat"));
    NodesPlatform::setSystemVolumeInfo(&system);
    NodeCore* deep = at(QStringLiteral("docs/deep"));
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(root->driveNode(deep), drive);
    // The partition above the drive leads to the same drive node as a folder below it, so the
    // search has to work in both directions.
    EXPECT_EQ(root->driveNode(drive->parent()), drive);
    EXPECT_EQ(root->mountPoint(drive), QStringLiteral("/media/treefat"));
    // Names below the mount point, without the kernel's drive letter or separators.
    EXPECT_EQ(root->entryPath(deep), QStringLiteral("docs/deep"));
    EXPECT_EQ(root->entryPath(top), QString());
    // A mount point belongs to the drive node; a folder inside the volume gives an empty string,
    // not the mount point of its drive.
    EXPECT_EQ(root->mountPoint(deep), QString());
    NodesPlatform::setSystemVolumeInfo(nullptr);
}

TEST_F(FatTree, TextsStatesAndSubfolders)
{
    NodeFile* readme = file(QStringLiteral("readme.txt"));
    // FAT marks a deleted entry by overwriting the first byte of its name, which is shown as an
    // underscore here. That is also why old.bin appears as _ld.bin.
    NodeFile* gone = file(QStringLiteral("docs/_one.txt"));
    ASSERT_TRUE(readme && gone);
    EXPECT_EQ(readme->text(6), QStringLiteral("readme.txt[%1]").arg(readme->entry()->GetId()));
    EXPECT_EQ(readme->extensionKey(true), QStringLiteral(".txt"));
    EXPECT_EQ(readme->extensionKey(false), QStringLiteral("txt"));
    EXPECT_EQ(readme->text(28), QStringLiteral("Plain text document"));
    EXPECT_EQ(file(QStringLiteral("ten.bin"))->text(28), QStringLiteral("File"));
    EXPECT_EQ(file(QStringLiteral("empty.dat"))->extensionKey(true), QStringLiteral(".dat"));
    EXPECT_EQ(readme->text(32), QStringLiteral("Healthy"));
    EXPECT_EQ(gone->text(32), QStringLiteral("Deleted"));
    EXPECT_TRUE(gone->testAny(+NodeAttr::Deleted));
    EXPECT_EQ(readme->driveNode(), drive);
    EXPECT_TRUE(gone->text(29).endsWith(QStringLiteral("/docs"))) << gone->text(29).toStdString();
    // A FAT root has no record and so no id: it and its children show none,
    // not the kernel's no-id marker; a folder's children show its id.
    EXPECT_EQ(top->text(26), QString());
    // Column 27 repeats the parent's column 26, so the pair is compared instead of fixed ids:
    // blank below the root, the id of docs for what lies in docs.
    EXPECT_EQ(readme->text(27), top->text(26));
    EXPECT_FALSE(readme->text(26).isEmpty());

    auto* docs = dynamic_cast<NodeFolder*>(at(QStringLiteral("docs")));
    auto* deep = dynamic_cast<NodeFolder*>(at(QStringLiteral("docs/deep")));
    ASSERT_TRUE(docs && deep);
    EXPECT_FALSE(docs->text(26).isEmpty());
    EXPECT_EQ(docs->text(27), top->text(26));
    EXPECT_EQ(gone->text(27), docs->text(26));
    EXPECT_EQ(deep->text(27), docs->text(26));
    EXPECT_EQ(docs->text(28), QStringLiteral("File Folder"));
    EXPECT_EQ(docs->driveNode(), drive);
    EXPECT_TRUE(top->hasSubfolders());
    EXPECT_TRUE(docs->hasSubfolders());
    EXPECT_FALSE(deep->hasSubfolders());
    EXPECT_EQ(top->text(2), drive->text(2));
    EXPECT_EQ(top->text(5), QStringLiteral("folder-root"));

    // Nodes without an entry must answer every call below without reading through the null
    // pointer: a fixed text or a blank, no children, no match and no place before another node.
    NodeFolderRoot orphan(nullptr, nullptr);
    EXPECT_EQ(orphan.text(2), QStringLiteral("Root Error"));
    EXPECT_EQ(orphan.childCount(), 0);
    NodeFolder empty(nullptr, nullptr);
    EXPECT_TRUE(empty.text(2).isEmpty());
    // A default filter lets through the nodes of the filter test that have an entry, so the
    // refusal here comes from the missing entry.
    EXPECT_FALSE(empty.matches(NodeFilter()));
    EXPECT_FALSE(empty.lessThan(docs, 2));

    // The deleted file's properties carry the integrity rows when its state has flags.
    std::unique_ptr<PropertyItem> tree(gone->properties());
    const QString html = tree->toHtml(RenderChildren | RenderRichText);
    EXPECT_TRUE(html.contains(QStringLiteral("General Information")));
    EXPECT_EQ(html.contains(QStringLiteral("Integrity Info")), gone->entry()->GetStateFlags() != 0);
}

TEST_F(FatTree, SortingIsAStrictWeakOrderWithFoldersFirst)
{
    Threads::NodeTagged::runAndWait(top, false, false);
    NodeCoreList items = top->items().nodes;
    ASSERT_GE(items.size(), 6);
    // One folder found by its signature goes first, yet the order stays strict.
    auto* pics = dynamic_cast<NodeFolder*>(childNamed(top, QStringLiteral("pics")));
    ASSERT_NE(pics, nullptr);
    // The flag is set on the entry in memory, and lessThan must read it from there. It puts pics
    // ahead of docs, which would otherwise come first by name.
    pics->entry()->SetAttributes(pics->entry()->GetAttributes() | AttrBySignature);
    for (int id : {2, 18, 23, 26, 33}) {
        // Comparing all pairs checks that no node precedes itself and that no two nodes each
        // precede the other. std::sort relies on both, and its behaviour is undefined with a
        // comparison that breaks them, so the pairs are tested before the sort.
        for (NodeCore* a : items) {
            EXPECT_FALSE(a->lessThan(a, id)) << a->text(2).toStdString() << " id " << id;
            for (NodeCore* b : items) {
                EXPECT_FALSE(a->lessThan(b, id) && b->lessThan(a, id))
                    << a->text(2).toStdString() << " / " << b->text(2).toStdString() << " id " << id;
            }
        }
        std::sort(items.begin(), items.end(), [id](NodeCore* a, NodeCore* b) { return a->lessThan(b, id); });
        // Counts the folders at the front. Everything from there on must be a file, so a folder
        // sorted in among the files is caught.
        int firstFile = 0;
        while (firstFile < items.size() && items.at(firstFile)->testAny(+NodeAttr::Folder))
            ++firstFile;
        for (int i = firstFile; i < items.size(); ++i) {
            EXPECT_TRUE(items.at(i)->testAny(+NodeAttr::File)) << "folders come first";
        }
        EXPECT_EQ(items.first(), pics);
    }
    // Column 18 orders by size: empty.dat has 0 bytes, ten.bin 10 and readme.txt 34, with _ld.bin
    // last. By name, ten.bin would come after readme.txt. The label record is left out of the
    // comparison by its leading $.
    std::sort(items.begin(), items.end(), [](NodeCore* a, NodeCore* b) { return a->lessThan(b, 18); });
    QStringList files;
    for (NodeCore* node : items)
        if (node->testAny(+NodeAttr::File) && !node->text(2).startsWith(QLatin1Char('$')))
            files << node->text(2);
    EXPECT_EQ(files.join(QLatin1Char(' ')).toStdString(), "empty.dat ten.bin readme.txt _ld.bin");
}

TEST_F(FatTree, FiltersTestNamesAndStates)
{
    NodeFile* readme = file(QStringLiteral("readme.txt"));
    NodeFile* gone = file(QStringLiteral("_ld.bin"));
    ASSERT_TRUE(readme && gone);
    auto* docs = dynamic_cast<NodeFolder*>(at(QStringLiteral("docs")));
    ASSERT_NE(docs, nullptr);
    // The last three fields are the expected answers for the three nodes. Both state flags false
    // means that state is not tested. "*.TXT;_*" takes readme.txt by its first piece and _ld.bin
    // by its second, so one matching piece is enough; "D*" takes docs because case is ignored.
    struct Case {
        const char* pattern;
        bool deleted, existing;
        bool readme, gone, docs;
    } cases[] = {
        {"", false, false, true, true, true},
        {"*.TXT", false, false, true, false, false},
        {"*.TXT;_*", false, false, true, true, false},
        {"", true, false, false, true, false},
        {"", false, true, true, false, true},
        {"D*", false, true, false, false, true},
    };
    for (const Case& c : cases) {
        NodeFilter filter;
        // Empty pieces are skipped, so an empty pattern leaves the list empty, which means no test
        // of the name. An empty wildcard in the list would match just an empty name.
        for (const QString& piece : QString::fromLatin1(c.pattern).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            filter.patterns << QRegExp(piece, Qt::CaseInsensitive, QRegExp::Wildcard);
        filter.deleted = c.deleted;
        filter.existing = c.existing;
        EXPECT_EQ(readme->matches(filter), c.readme) << c.pattern << c.deleted << c.existing;
        EXPECT_EQ(gone->matches(filter), c.gone) << c.pattern << c.deleted << c.existing;
        EXPECT_EQ(docs->matches(filter), c.docs) << c.pattern << c.deleted << c.existing;
        // The root folder passes every row, even the one for deleted items, since hiding it would
        // hide the whole tree below it.
        EXPECT_TRUE(top->matches(filter));
    }
}

TEST_F(FatTree, CopyTargetsCarryTheirFolderBelowTheStart)
{
    auto* docs = dynamic_cast<NodeFolder*>(at(QStringLiteral("docs")));
    ASSERT_NE(docs, nullptr);
    // Populated down to docs/deep first, so that the nodes below docs exist when the targets are
    // collected from them.
    Threads::NodeTagged::runAndWait(docs, true, true);
    const QString sep = QDir::separator();
    for (bool recurse : {true, false}) {
        FileTargetList list;
        QStringList parts;
        docs->collectFileTargets(list, parts, recurse, false);
        QStringList rows;
        // A target holds an index into list.folders, with a negative value for no folder. The
        // folder text begins with the start folder itself and ends in a separator, as in
        // docs/deep/ for note.txt.
        for (FileTarget* target : list.targets)
            rows << QStringLiteral("%1 %2").arg(target->folder >= 0 ? list.folders.at(target->folder) : QString(),
                                                target->node->text(2));
        rows.sort();
        QStringList expected{QStringLiteral("docs%1 thousand.txt").arg(sep), QStringLiteral("docs%1 _one.txt").arg(sep)};
        if (recurse)
            expected << QStringLiteral("docs%1deep%1 note.txt").arg(sep);
        expected.sort();
        EXPECT_EQ(rows.join(QLatin1Char('|')).toStdString(), expected.join(QLatin1Char('|')).toStdString());
        // parts holds the folder names on the way down, so whatever a call adds on entering a
        // folder must be removed again on leaving it.
        EXPECT_TRUE(parts.isEmpty());
        EXPECT_EQ(list.entriesByVolume.value(drive->volume()).size(), list.targets.size());
        // The targets are plain pointers and the test deletes them itself, once per round.
        qDeleteAll(list.targets);
    }
    NodeCoreList files;
    top->collectFiles(files, false);
    EXPECT_GE(files.size(), 3);

    // Finding a file by its entry follows the chain of folders down to it.
    NodeFile* note = file(QStringLiteral("docs/deep/note.txt"));
    ASSERT_NE(note, nullptr);
    // The chain runs from the file's own folder outward: deep, docs, root.
    QList<CEntry*> chain{dynamic_cast<NodeFolder*>(note->parent())->entry(), docs->entry(), top->entry()};
    EXPECT_EQ(top->findEntryNode(note->entry(), chain), note);
}

TEST_F(FatTree, PreviewsOfTextPictureAndSectors)
{
    NodeFile* readme = file(QStringLiteral("readme.txt"));
    NodeFile* png = file(QStringLiteral("pics/red.png"));
    NodeFile* ten = file(QStringLiteral("ten.bin"));
    NodeFile* thousand = file(QStringLiteral("docs/thousand.txt"));
    NodeFile* empty = file(QStringLiteral("empty.dat"));
    ASSERT_TRUE(readme && png && ten && thousand && empty);

    // A limit of 0 means no limit of the caller's, so the whole 34 bytes come back; a limit of 5
    // cuts after "Hello".
    EXPECT_EQ(readme->previewText(0), QStringLiteral("Hello from the tree.\nSecond line.\n"));
    EXPECT_EQ(readme->previewText(5), QStringLiteral("Hello"));
    const QPixmap picture = png->previewPixmap();
    EXPECT_EQ(picture.size(), QSize(7, 5));
    // A file that is no picture gives a null pixmap without an error. The empty file below is
    // different: it throws, from both kinds of preview.
    EXPECT_TRUE(readme->previewPixmap().isNull());
    for (const auto& call : std::initializer_list<std::function<void()>>{[&] { empty->previewPixmap(); },
                                                                         [&] { empty->previewText(0); }}) {
        try {
            call();
            ADD_FAILURE() << "an empty file has no preview";
        } catch (const GenericError& error) {
            EXPECT_EQ(error.text(), QStringLiteral("Zero-size file - no preview available"));
            EXPECT_EQ(error.type(), 0);
        }
    }

    // One sector of a 10-byte file: 32 rows, ten bytes shown, the rest zeros and dots.
    const QString hex = ten->previewHex(0);
    // A sector of 512 bytes at 16 bytes a row makes 32 rows. The last row starts at 31 * 16 = 496,
    // which is the 1f0 looked for below.
    EXPECT_EQ(rowCount(hex), 32);
    EXPECT_TRUE(hex.endsWith(QStringLiteral("<br />"))) << "the last line break pair is cut";
    const QString first = hex.section(QStringLiteral("<br />"), 0, 0);
    EXPECT_TRUE(first.contains(QStringLiteral(" 30 31 32 33 34 35 36 37 - 38 39 00 00 00 00 00 00")))
        << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("0123456789......</code>"))) << first.toStdString();
    EXPECT_TRUE(hex.section(QStringLiteral("<br />"), 31, 31).contains(QStringLiteral(">000001f0</span>")));
    // Sectors count from 0, so sectorCount() is the first index past the end; it gives an empty
    // string and no error.
    EXPECT_TRUE(ten->previewHex(ten->sectorCount()).isEmpty());

    // The last, partial sector of a longer file reads what the file holds there.
    ASSERT_EQ(thousand->sectorCount(), 2u);
    const QString second = thousand->previewHex(1);
    const QString row = second.section(QStringLiteral("<br />"), 0, 0);
    EXPECT_TRUE(row.contains(QStringLiteral(">00000200</span>"))) << row.toStdString();
    // Sector 1 starts at byte 512, shown as 200 in hex. The expected bytes fit a text that repeats
    // A to Z: 512 = 19 * 26 + 18, and counting from A as 0, letter 18 is S. The row goes on to Z
    // and starts again at A.
    EXPECT_TRUE(row.contains(QStringLiteral(" 53 54 55 56 57 58 59 5A - 41 42 43 44 45 46 47 48"))) << row.toStdString();
    const QString tail = second.section(QStringLiteral("<br />"), 31, 31);
    // Row 31 of this sector starts at byte 512 + 496 = 1008, beyond the end of the file, so it
    // must be filled with zeros and not with leftovers of an earlier read.
    EXPECT_TRUE(tail.contains(QStringLiteral(" 00 00 00 00 00 00 00 00 - 00 00 00 00 00 00 00 00"))) << tail.toStdString();

    // An 11 MiB file is refused before anything is read.
    ten->entry()->SetSize(11u << 20);
    try {
        ten->previewPixmap();
        ADD_FAILURE() << "no error";
    } catch (const GenericError& error) {
        EXPECT_EQ(error.type(), 2);
        EXPECT_TRUE(error.text().startsWith(QStringLiteral("File size exceeds maximum file size for preview")));
    }
    ten->entry()->SetSize(10);
}

TEST_F(FatTree, PreviewCopiesStayInTheStoreWithSafeNamesAndAreBounded)
{
    QTemporaryDir store;
    NodesPlatform::FakePreviewStore previews;
    previews.path = store.path();
    NodesPlatform::setPreviewStore(&previews);
    NodeFile* readme = file(QStringLiteral("readme.txt"));
    ASSERT_NE(readme, nullptr);
    // An on-disk name is outside input: separators and ".." stay in one file name.
    readme->entry()->SetNameLatin1("../../escape", 12);
    const QString escaped = readme->temporaryCopy();
    EXPECT_EQ(QFileInfo(escaped).absolutePath(), QFileInfo(store.path()).absoluteFilePath());
    EXPECT_TRUE(QFile::exists(escaped));
    QStringList paths{escaped};
    // Five different names after the first make six copies, one more than is kept, so the oldest
    // file has to go from the disk as well as from the list.
    for (int i = 1; i <= 5; ++i) {
        const QByteArray name = QByteArray("copy") + QByteArray::number(i);
        readme->entry()->SetNameLatin1(name.constData(), unsigned(name.size()));
        paths << readme->temporaryCopy();
    }
    EXPECT_FALSE(QFile::exists(paths.first())) << "the sixth copy removes the first";
    EXPECT_TRUE(QFile::exists(paths.last()));
    // The name is still copy5, so this writes to a path already in the list. It must stay listed
    // once; a second listing would push out another copy that is still in use.
    readme->temporaryCopy();
    EXPECT_EQ(NodeFile::temporaryCopies().size(), NodeFile::MaxTemporaryCopies);
    EXPECT_EQ(NodeFile::temporaryCopies().count(paths.last()), 1);
    QFile written(paths.last());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("Hello from the tree.\nSecond line.\n"));

    // A store that cannot be written is reported, never answered with a path.
    previews.path = store.filePath(QStringLiteral("missing/folder"));
    try {
        readme->temporaryCopy();
        ADD_FAILURE() << "no error";
    } catch (const GenericError& error) {
        EXPECT_TRUE(error.text().startsWith(QStringLiteral("Unable to write the preview copy")));
    }
    NodesPlatform::setPreviewStore(nullptr);
}

// The system's store is a folder of the user's cache that only the user can
// enter, also when it was made earlier with wider rights; a link in its place
// is not followed.
TEST(PreviewStore, TheFolderIsTheUsersAlone)
{
    QTemporaryDir cache;
    const QByteArray previous = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    // The variable belongs to the whole process, so it is put back on every way out, including the
    // return of a failed ASSERT. A null value means it was not set before, which differs from set
    // but empty.
    const auto restore = qScopeGuard([&] {
        if (previous.isNull())
            qunsetenv("XDG_CACHE_HOME");
        else
            qputenv("XDG_CACHE_HOME", previous);
    });
    NodesPlatform::LinuxPreviewStore store;
    const QString folder = store.folder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(folder.startsWith(cache.path()));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::WriteOther | QFile::ExeOther;
    EXPECT_FALSE(QFile::permissions(folder) & others);
    // Widens the rights by hand to stand for a folder made earlier; the next call of folder() must
    // give the same path and narrow them again.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::permissions(folder) | QFile::ReadOther | QFile::ExeOther));
    EXPECT_EQ(store.folder(), folder);
    EXPECT_FALSE(QFile::permissions(folder) & others) << "wider rights are taken back";

    QTemporaryDir elsewhere;
    // The folder has to go first, because QFile::link does not replace what exists. The link then
    // leads to a real folder, which would be accepted if the link were followed; the empty string
    // is the refusal.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder));
    EXPECT_TRUE(store.folder().isEmpty()) << "a link in the store's place";
}

namespace {

// A file as large as asked whose data reads as 'A's; it keeps the length it was asked for.
struct LargeEntry : CEntry {
    explicit LargeEntry(quint64 size) : CEntry(1, nullptr, nullptr, QStringLiteral("big.txt").utf16(), size, 0, 0, true) {}
    bool GetClusterRuns(QVector<quint64>*, QVector<quint64>*) override { return false; }
    bool GetSectorRuns(QVector<quint64>*, QVector<quint64>*) override { return false; }
    bool ReadChildren() override { return true; }
    // The offset is ignored and the full length is filled, so the size of the text shows how much
    // was read. asked keeps the length of the latest call, so the test also expects the preview to
    // be read in one piece.
    bool ReadData(quint64, quint32 length, char* buffer, int*) override
    {
        asked = length;
        memset(buffer, 'A', length);
        return true;
    }
    quint32 asked = 0;
};

}

TEST(FilePreview, ATextLimitPastOneBufferReadsNoMoreThanThePreviewLimit)
{
    // 6 GiB does not fit in 32 bits, and it is larger than every limit below, so the file's size
    // is not what shortens the text.
    LargeEntry entry(quint64(6) << 30);
    NodeFile file(&entry, nullptr);
    // 5 MiB lies under the preview limit of 10 MiB and is kept. 0x80000000 and 0xFFFFFFFF do not
    // fit a signed 32-bit int and would turn negative there; both must come down to 10 MiB.
    const struct {
        quint32 limit;
        int read;
    } cases[] = {{5u << 20, 5 << 20}, {0x80000000u, 10 << 20}, {0xFFFFFFFFu, 10 << 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        entry.asked = 0;
        const QString text = file.previewText(c.limit);
        EXPECT_EQ(entry.asked, quint32(c.read));
        EXPECT_EQ(text.size(), c.read);
        EXPECT_TRUE(text.endsWith(QStringLiteral("AAAA")));
    }
}

namespace {

// An entry that lives in memory alone: it has no runs on a disk, and reading its children succeeds
// with a new child list, so a population needs no device.
struct PlainEntry : CEntry {
    PlainEntry(quint64 id, CEntry* parent, const QString& name, quint64 size, quint32 attributes)
        : CEntry(id, nullptr, parent, name.utf16(), size, attributes, 0, true)
    {
    }
    bool GetClusterRuns(QVector<quint64>*, QVector<quint64>*) override { return false; }
    bool GetSectorRuns(QVector<quint64>*, QVector<quint64>*) override { return false; }
    bool ReadChildren() override
    {
        CreateChildList();
        return true;
    }
};

// A folder of small files; reading the file at holdAt waits until the test
// lets it go on.
struct HeldFolder : PlainEntry {
    HeldFolder(int files, int holdAt) : PlainEntry(1, nullptr, QStringLiteral("held"), 0, AttrDirectory), holdAt(holdAt)
    {
        CreateChildList();
        // The new entries join the folder through the parent argument, so their pointers are not
        // kept here. Ids start at 2 because the folder itself has 1.
        for (int i = 0; i < files; ++i)
            new PlainEntry(quint64(i) + 2, this, QStringLiteral("f%1").arg(i), 10, 0);
    }
    // The count is raised before the wait, so it includes the read being held. reached is released
    // before resume is acquired; the other way round, the test and the population would wait for
    // each other. Every visit to holdAt uses up one permit of resume.
    cStorage* GetChild(int index) override
    {
        ++reads;
        if (index == holdAt) {
            reached.release();
            resume.acquire();
        }
        return PlainEntry::GetChild(index);
    }
    int holdAt;
    QSemaphore reached;
    QSemaphore resume;
    std::atomic<int> reads{0};
};

}

// Views read a folder's children while a population thread makes them: they
// see the old list or the whole new one, never a part.
TEST(FolderPopulation, OtherThreadsSeeTheOldOrTheWholeNewListNeverAPart)
{
    HeldFolder entry(12, 5);
    NodeFolder folder(&entry, nullptr);
    Threads::NodeTag tag(&folder, false, false);
    std::atomic<bool> done{false};
    std::thread population([&] {
        Threads::NodeTagged::runHere(tag);
        done = true;
    });
    // From here the population is known to stand at index 5, with five children already read.
    // children() must answer now without waiting for it, or the test would hang, as resume is
    // released afterwards.
    entry.reached.acquire();
    EXPECT_TRUE(folder.children().isEmpty()) << "a part of the list is shown";
    entry.resume.release();
    QSet<int> sizes;
    int notFiles = 0;
    // Reads the list over and over while the population finishes and publishes it. Each round
    // works on its own list, and the sizes seen may be just 0 and 12.
    while (!done) {
        const NodeCoreList now = folder.children();
        sizes << now.size();
        for (NodeCore* node : now)
            notFiles += node->testAny(+NodeAttr::File) ? 0 : 1;
    }
    population.join();
    EXPECT_EQ(folder.children().size(), 12);
    EXPECT_EQ(folder.counts().files, 12);
    EXPECT_EQ(notFiles, 0);
    sizes.remove(0);
    sizes.remove(12);
    EXPECT_TRUE(sizes.isEmpty()) << "a part of the list is shown";
}

// A view's fetch of a folder while a refresh of it runs, each on a thread of
// its own: the fetch waits until the refresh is over and finds the folder
// filled. Run together, each would build a list and one would be lost.
TEST(FolderPopulation, TwoPopulationsOfOneFolderRunOneAfterTheOther)
{
    HeldFolder entry(12, 5);
    NodeFolder folder(&entry, nullptr);
    Threads::NodeTag refresh(&folder, false, true);
    Threads::NodeTag fetch(&folder, false, false);
    std::thread first([&] { Threads::NodeTagged::runHere(refresh); });
    // Makes sure the refresh is already inside the folder before the second thread starts, so the
    // order of the two is fixed.
    entry.reached.acquire();
    std::thread second([&] { Threads::NodeTagged::runHere(fetch); });
    // A second population at work would come to index 5 as well and release reached again. Nothing
    // within 300 ms means the fetch is waiting.
    EXPECT_FALSE(entry.reached.tryAcquire(1, 300)) << "two populations of the folder run at once";
    // One permit is for the refresh. The second is a spare: should the fetch read the children
    // too, it gets past index 5, so the test fails on its checks instead of hanging in join.
    entry.resume.release(2);
    first.join();
    second.join();
    const NodeCoreList children = folder.children();
    EXPECT_EQ(children.size(), 12);
    for (const NodeCore* child : children) {
        EXPECT_EQ(child->parent(), &folder);
    }
    // Twelve children read once make 12; a fetch that built its own list would bring the count to
    // 24.
    EXPECT_EQ(entry.reads.load(), 12) << "the fetch built a list of its own";
    EXPECT_TRUE(folder.testAny(+NodeAttr::Populated));
    EXPECT_FALSE(folder.testAny(NodeAttr::Queued | NodeAttr::Busy));
}
