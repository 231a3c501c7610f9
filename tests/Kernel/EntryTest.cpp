/*
 * Checks the entry tree of a volume: child order, lazy reading, comparison, names, paths, counts,
 * data access and the saved stream form. The fixture mounts a fresh volume built from a small
 * table of rows for each test, and the expected sectors and sums below follow from that table.
 * Some tests walk down from the mounted root, where child lists are read on demand. Others make
 * loose entries with no parent, build a tree by hand and delete it themselves. Failures are
 * checked through return values, error numbers and the signals of the disk's root object.
 */
#include "VolumeTestFakes.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace VolumeFakes;

namespace {

// Each row gives a path, attributes, a size in bytes and cluster runs as first cluster and count.
// A cluster is 2 sectors and cluster 0 starts at volume sector 8, so readme.txt in cluster 3
// starts at volume sector 14, which is device sector 114. Changing a size or a run here changes
// the numbers expected in the count, data and sector tests.
const QVector<Row> kRows = {
    {QStringLiteral("docs"), AttrDirectory, 0, {}},
    {QStringLiteral("docs/readme.txt"), 0, 1000, {{3, 1}}},
    {QStringLiteral("docs/old"), AttrDirectory | AttrDeleted, 0, {}},
    {QStringLiteral("docs/old/gone.bin"), AttrDeleted, 300, {{5, 1}}},
    {QStringLiteral("big.dat"), 0, 5000, {{10, 3}}},
    {QStringLiteral("sys"), AttrNotPublic, 10, {{20, 1}}},
};

// Holds the disk, the mounted volume and its root entry. The disk is a member, so it outlives the
// volume, which TearDown deletes before the members are destroyed.
class EntryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The volume starts at device sector 100 and is 1000 sectors long, so a device sector is
        // the volume sector plus 100.
        volume = new TableVolume(disk.device, 100, 1000, kRows);
        // A failed mount ends SetUp here, and the test framework then skips the test body, so no
        // test runs with a null root.
        ASSERT_TRUE(volume->Mount());
        root = volume->GetRootEntry();
    }
    void TearDown() override { delete volume; }

    // Finds a direct child by its exact, case-sensitive display name, or returns null. Asking for
    // the child count makes an unread parent read its list, so a lookup is also what loads the
    // parent, though not the child's own list.
    CEntry* Child(CEntry* parent, const QString& name)
    {
        for (int i = 0; i < parent->GetChildCount(); ++i) {
            auto* child = static_cast<CEntry*>(parent->GetChild(i));
            if (child->GetDisplayName() == name)
                return child;
        }
        return nullptr;
    }
    // With a parent, the new entry joins that parent's child list at once. With a null parent it
    // stands alone, and the test has to delete it or insert it into a list. The tests call
    // CreateChildList on a hand-made parent before they add to it.
    TableEntry* Make(CEntry* parent, const QString& name, quint32 attributes, quint64 id = 0)
    {
        return new TableEntry(volume, parent, name, attributes, id);
    }

    Disk disk;
    TableVolume* volume = nullptr;
    CEntry* root = nullptr;
};

// Lists the display names in child order, so one comparison checks both the content and the order
// of a list.
QStringList Names(CEntry* parent)
{
    QStringList names;
    for (int i = 0; i < parent->GetChildCount(); ++i)
        names << static_cast<CEntry*>(parent->GetChild(i))->GetDisplayName();
    return names;
}

} // namespace

TEST_F(EntryTest, ChildListKeepsFoldersFirstThroughEveryChange)
{
    CEntry* parent = Make(nullptr, QStringLiteral("p"), AttrDirectory);
    parent->CreateChildList();
    for (const char* name : {"f1", "f2"})
        Make(parent, QString::fromLatin1(name), AttrDirectory);
    for (const char* name : {"a", "b", "c"})
        Make(parent, QString::fromLatin1(name), 0);
    // This folder comes after three files have been added, yet it must land at index 2, behind f1
    // and f2 and ahead of the files.
    CEntry* folder = Make(parent, QStringLiteral("f3"), AttrDirectory);
    EXPECT_EQ(parent->IndexOfChild(folder), 2);
    EXPECT_EQ(parent->GetFolderCount(), 3u);
    // A new file goes to the very end: 3 folders plus a, b and c put it at index 6.
    CEntry* file = Make(parent, QStringLiteral("d"), 0);
    EXPECT_EQ(parent->IndexOfChild(file), 6);

    CEntry* first = Make(nullptr, QStringLiteral("first"), 0);
    // First means first among its own kind: a file goes to the index equal to the folder count,
    // here 3, not to index 0.
    parent->InsertChildFirst(first);
    EXPECT_EQ(parent->IndexOfChild(first), 3);
    EXPECT_EQ(Names(parent), QStringList({"f1", "f2", "f3", "first", "a", "b", "c", "d"}));

    // TakeChild unlinks the child and hands it to the caller, hence the delete. Index 1 is the
    // folder f2, so the folder count drops from 3 to 2; the last child is the file d, so the next
    // removal leaves the count at 2.
    delete parent->TakeChild(1);
    EXPECT_EQ(parent->GetFolderCount(), 2u);
    delete parent->TakeChild(parent->GetChildCount() - 1);
    EXPECT_EQ(parent->GetFolderCount(), 2u);
    // An index outside the list, or a null child, gives null and is not an error.
    EXPECT_EQ(parent->TakeChild(-1), nullptr);
    EXPECT_EQ(parent->TakeChild(99), nullptr);
    EXPECT_EQ(parent->RemoveChild(nullptr), nullptr);
    delete parent;
}

// A list grows from a pool block through the heap into huge pages (past
// 65,536 children); folders stay first and both parts keep their order.
TEST_F(EntryTest, LargeChildListsKeepTheirOrderAsTheyGrow)
{
    CEntry* parent = Make(nullptr, QStringLiteral("p"), AttrDirectory);
    parent->CreateChildList();
    const int count = 70000;
    // Ids equal the order of creation and every thousandth entry is a folder. The first 70 places
    // must therefore hold ids 0, 1000 up to 69000, and the files follow from id 1. A failed ASSERT
    // leaves only this lambda, not the test.
    auto check = [&] {
        ASSERT_EQ(parent->GetChildCount(), count);
        ASSERT_EQ(parent->GetFolderCount(), quint32(count / 1000));
        quint64 file = 1;
        for (int i = 0; i < count; ++i) {
            const quint64 id = static_cast<CEntry*>(parent->GetChild(i))->GetId();
            if (i < count / 1000) {
                ASSERT_EQ(id, quint64(i) * 1000) << i;
                continue;
            }
            ASSERT_EQ(id, file) << i;
            // File ids skip the multiples of 1000, which are folders: after 999 comes 1001.
            file += file % 1000 == 999 ? 2 : 1;
        }
    };
    for (int i = 0; i < count; ++i)
        Make(parent, QString(), i % 1000 == 0 ? quint32(AttrDirectory) : 0u, quint64(i));
    check();
    // Room for 280,000 children is asked for while 70,000 are in the list, so the second check
    // shows that reserving neither loses nor reorders any.
    parent->ReserveChildren(4 * count);
    check();
    CEntry* last = static_cast<CEntry*>(parent->GetChild(count - 1));
    EXPECT_EQ(parent->IndexOfChild(last), count - 1);
    // Index 0 is a folder, so 69 folders remain and every later child moves down by one, the last
    // from 69,999 to 69,998.
    delete parent->TakeChild(0);
    EXPECT_EQ(parent->GetFolderCount(), quint32(count / 1000 - 1));
    EXPECT_EQ(parent->IndexOfChild(last), count - 2);
    delete parent;
}

TEST_F(EntryTest, ChildrenAreReadOnceOnFirstQuestion)
{
    auto* docs = static_cast<TableEntry*>(Child(root, QStringLiteral("docs")));
    ASSERT_NE(docs, nullptr);
    EXPECT_FALSE(docs->IsChildListRead());
    EXPECT_EQ(docs->GetChildCount(), 2);
    EXPECT_EQ(docs->GetFolderCount(), 1u);
    EXPECT_EQ(Names(docs), QStringList({"old", "readme.txt"}));
    EXPECT_EQ(docs->childReads, 1);
    EXPECT_EQ(docs->GetChild(5), nullptr);
}

// The keys apply in order: folder before file, then name, then id, then live before deleted. A
// later key counts only when all earlier ones are equal, so an unnamed entry with id 9 still
// precedes "a" with id 0.
TEST_F(EntryTest, CompareOrdersFoldersNamesIdsAndDeletion)
{
    struct Case {
        QString a;
        quint32 attrA;
        quint64 idA;
        QString b;
        quint32 attrB;
        quint64 idB;
        int expected;
    } cases[] = {
        {"B", 0, 0, "a", 0, 0, -1},                 // code unit order, no folding
        {"ab", 0, 0, "abc", 0, 0, -1},              // prefix first
        {"x", 0, 1, "x", 0, 2, -1},                 // then the id
        {"x", 0, quint64(-1), "x", 0, 1, -1},       // ids compare signed
        {"x", 0, 1, "x", AttrDeleted, 1, -1},       // live before deleted
        {"x", AttrDeleted, 1, "x", AttrDeleted, 1, 0},
        {"", 0, 9, "a", 0, 0, -1},                  // no name first
        {"z", AttrDirectory, 0, "a", 0, 0, -1},     // folders first
        {QString(QChar(0x100)), 0, 0, "z", 0, 0, 1},
        {QString(QChar(0xE9)), 0, 0, "z", 0, 0, 1},   // a byte above 0x7F is a unit above 'z'
    };
    for (const Case& c : cases) {
        CEntry* a = Make(nullptr, c.a, c.attrA, c.idA);
        CEntry* b = Make(nullptr, c.b, c.attrB, c.idB);
        EXPECT_EQ(a->Compare(b), c.expected) << qPrintable(c.a) << " vs " << qPrintable(c.b);
        // Swapping the two sides must flip the sign, or a sort could give an order that depends on
        // which entry it compares first.
        EXPECT_EQ(b->Compare(a), -c.expected) << qPrintable(c.b) << " vs " << qPrintable(c.a);
        delete a;
        delete b;
    }
}

TEST_F(EntryTest, NameComparisonsFoldOnlyAsciiLetters)
{
    CEntry* lower = Make(nullptr, QStringLiteral("readme"), 0);
    CEntry* upper = Make(nullptr, QStringLiteral("README"), 0);
    // These are é and É, which stay different even when case is ignored, because only A to Z fold.
    CEntry* accent = Make(nullptr, QString::fromUtf8("\xc3\xa9"), 0);
    CEntry* accentUpper = Make(nullptr, QString::fromUtf8("\xc3\x89"), 0);
    CEntry* unnamed = Make(nullptr, QString(), 0);
    EXPECT_EQ(lower->CompareName(upper, true), 0);
    EXPECT_NE(lower->CompareName(upper, false), 0);
    EXPECT_NE(accent->CompareName(accentUpper, true), 0);
    // A missing name sorts before any name given here, and a missing entry compares as smaller
    // than an existing one, hence -1 and then 1.
    EXPECT_EQ(unnamed->CompareName(lower, true), -1);
    EXPECT_EQ(lower->CompareName(nullptr, true), 1);
    // NameEquals takes a pointer to UTF-16 units and their count. A prefix such as "readm" with 5
    // units is not equal, and a null pointer with count 0 matches only the entry without a name.
    EXPECT_TRUE(lower->NameEquals(QStringLiteral("ReadMe").utf16(), 6, true));
    EXPECT_FALSE(lower->NameEquals(QStringLiteral("ReadMe").utf16(), 6, false));
    EXPECT_FALSE(lower->NameEquals(QStringLiteral("readm").utf16(), 5, false));
    EXPECT_TRUE(unnamed->NameEquals(nullptr, 0, false));
    EXPECT_FALSE(lower->NameEquals(nullptr, 0, false));
    EXPECT_TRUE(lower->HasSameName(upper, true));
    EXPECT_FALSE(lower->HasSameName(nullptr, true));
    for (CEntry* e : {lower, upper, accent, accentUpper, unnamed})
        delete e;
}

// The name word holds the length, with the top bit set for the wide form: "ABC" gives 3, while two
// units that include U+0100 give 0x8002. A name whose units all fit in one byte is stored narrow,
// whatever form it arrived in.
TEST_F(EntryTest, NamesUseTheNarrowFormWheneverTheyCan)
{
    CEntry* entry = Make(nullptr, QStringLiteral("ABC"), 0);
    EXPECT_EQ(entry->GetNameWord(), 3);
    const QString wide = QStringLiteral("A") + QChar(0x100);
    entry->SetRawName(wide.utf16(), 2, false);
    EXPECT_EQ(entry->GetNameWord(), 0x8002);
    EXPECT_EQ(entry->GetDisplayName(), wide);

    const ushort bigEndian[] = {0x4100, 0x0001, 0};   // "A" and U+0100 stored big-endian
    // The length of 10 is only an upper limit. The array has 3 units, so reading must stop at the
    // zero unit.
    entry->SetRawName(bigEndian, 10, true);
    EXPECT_EQ(entry->GetDisplayName(), wide);
    const ushort narrowBig[] = {0x4100, 0xE900, 0};
    entry->SetRawName(narrowBig, 10, true);
    // Swapped, the units are 0x41 and 0xE9. Both fit in a byte, so the name is narrow with length
    // 2; the choice has to be made after the swap, not on the raw values.
    EXPECT_EQ(entry->GetNameWord(), 2);
    EXPECT_EQ(entry->GetDisplayName(), QString::fromUtf8("A\xc3\xa9"));

    // The limit of 20 exceeds the literal, so the name must end at the embedded zero, before
    // "tail". A null pointer clears the name even though a length of 3 is given.
    entry->SetNameLatin1("caf\xe9\0tail", 20);
    EXPECT_EQ(entry->GetDisplayName(), QString::fromUtf8("caf\xc3\xa9"));
    entry->SetNameLatin1(nullptr, 3);
    EXPECT_FALSE(entry->HasName());
    delete entry;
}

// The UTF-8 name a listing appends is the display name's, in both stored
// forms, after what the buffer held, and past the inline and the pooled
// lengths of the narrow form.
TEST_F(EntryTest, Utf8NamesAreTheDisplayNamesInBothForms)
{
    const QString cases[] = {
        QString(),
        QStringLiteral("a"),
        QStringLiteral("file-0000.dat"),
        QString::fromUtf8("caf\xc3\xa9 \xc3\xbf\xc2\xa0x"),                  // Latin-1 beyond ASCII
        QString::fromUtf8("\xe6\x96\x87\xe4\xbb\xb6-\xc3\xa9"),            // wide form
        QString::fromUtf8("\xf0\x9f\x98\x80.txt"),                           // a surrogate pair
        QString(QChar(0xD800)) + QStringLiteral("lone"),                     // an unpaired surrogate
        QString(300, QLatin1Char('n')),
    };
    // One entry takes all the names in turn, so each call also has to replace a name of another
    // length or form.
    CEntry* entry = Make(nullptr, QStringLiteral("x"), 0);
    for (const QString& name : cases) {
        SCOPED_TRACE(name.toStdString());
        entry->SetRawName(name.utf16(), unsigned(name.size()), false);
        QByteArray out("/some/path/");
        entry->AppendNameUtf8(&out);
        // Qt's own conversion is the reference, so an unpaired surrogate must come out exactly as
        // toUtf8 writes it.
        EXPECT_EQ(out, "/some/path/" + entry->GetDisplayName().toUtf8());
    }
    delete entry;
}

// The separator depends on the entries: "/" below a folder, ":" between a file and its child, and
// ">" straight after the volume number for an entry marked AttrNotClustered, even though its
// parent is the root.
TEST_F(EntryTest, PathsUseOneSeparatorAndNeverCarryUnsafeNames)
{
    const QString drive = QString::number(volume->GetVolumeNumber()) + QLatin1Char(':');
    EXPECT_EQ(CEntry::PathSeparator, QLatin1Char('/'));
    EXPECT_EQ(root->GetPath(), drive + "/");
    CEntry* docs = Child(root, QStringLiteral("docs"));
    CEntry* old = Child(docs, QStringLiteral("old"));
    EXPECT_EQ(Child(old, QStringLiteral("gone.bin"))->GetPath(), drive + "/docs/old/gone.bin");
    CEntry* readme = Child(docs, QStringLiteral("readme.txt"));
    readme->CreateChildList();
    CEntry* stream = Make(readme, QStringLiteral("s"), 0);
    EXPECT_EQ(stream->GetPath(), drive + "/docs/readme.txt:s");
    CEntry* loose = Make(root, QStringLiteral("frag"), AttrNotClustered);
    EXPECT_EQ(loose->GetPath(), drive + ">frag");
    // Slashes in a name become underscores, so one entry can never add path levels: "../../etc"
    // turns into the single part ".._.._etc". A name that is just ".." becomes "__".
    CEntry* evil = Make(docs, QStringLiteral("../../etc"), 0);
    EXPECT_EQ(evil->GetPath(), drive + "/docs/.._.._etc");
    CEntry* dots = Make(docs, QStringLiteral(".."), AttrDirectory);
    EXPECT_EQ(dots->GetPath(), drive + "/docs/__");
    EXPECT_EQ(evil->GetFileName(), QStringLiteral(".._.._etc"));
}

// Separators and the newline are each replaced by one underscore. Only the names "." and ".." have
// their dots replaced, since "..." is an ordinary file name, and an empty name becomes "_" so that
// a path part is never empty.
TEST_F(EntryTest, FileNamesFromDiskContentAreMadeSafe)
{
    const struct {
        QString in, out;
    } cases[] = {
        {"plain.txt", "plain.txt"}, {"a/b", "a_b"}, {"a\\b", "a_b"}, {"..", "__"}, {".", "_"},
        {"", "_"}, {QStringLiteral("x\ny"), "x_y"}, {"...", "..."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CEntry::MakeSafeFileName(c.in), c.out) << qPrintable(c.in);
}

// The extension is what follows the last dot, so "a.tar.gz" gives "gz", a trailing dot gives
// nothing and a leading dot counts as well. Archive and hidden leave an entry writable, while each
// attribute in the loop is enough to prevent it.
TEST_F(EntryTest, ExtensionsAndWritability)
{
    const struct {
        QString name, extension;
    } cases[] = {{"a.tar.gz", "gz"}, {"noext", ""}, {"trailing.", ""}, {".hidden", "hidden"}};
    for (const auto& c : cases) {
        CEntry* entry = Make(nullptr, c.name, 0);
        EXPECT_EQ(entry->GetExtension(), c.extension) << qPrintable(c.name);
        delete entry;
    }
    CEntry* entry = Make(nullptr, QStringLiteral("f"), AttrArchive | AttrHidden);
    EXPECT_TRUE(entry->IsWritable());
    for (quint32 bit : {AttrReadOnly, AttrVolume, AttrDirectory, AttrDevice, AttrVirtual, AttrBySignature,
                        AttrNotClustered, AttrNotPublic, AttrDeleted}) {
        entry->SetAttributes(bit);
        EXPECT_FALSE(entry->IsWritable()) << bit;
    }
    // The entry still carries AttrDeleted from the last pass of the loop. Flush has to fail and
    // replace the 0 with 1.
    int error = 0;
    EXPECT_FALSE(entry->Flush(&error));
    EXPECT_EQ(error, 1);
    // All bits set stands for no first sector, as this entry was made without a row and so without
    // clusters.
    EXPECT_EQ(entry->GetFirstSector(), ~quint64(0));
    delete entry;
}

// Renaming needs AttrBySignature and a file; a folder with that attribute is refused as well. A
// new name goes through the same replacement of unsafe characters as a path part, but an empty one
// clears the name and does not become "_".
TEST_F(EntryTest, RenamingIsForFilesFoundBySignatureOnly)
{
    CEntry* found = Make(nullptr, QStringLiteral("f"), AttrBySignature);
    EXPECT_TRUE(found->SetName(QStringLiteral("../report.pdf")));
    EXPECT_EQ(found->GetDisplayName(), QStringLiteral(".._report.pdf"));
    EXPECT_TRUE(found->SetName(QString()));
    EXPECT_FALSE(found->HasName());
    CEntry* folder = Make(nullptr, QStringLiteral("d"), AttrBySignature | AttrDirectory);
    CEntry* plain = Make(nullptr, QStringLiteral("p"), 0);
    EXPECT_FALSE(folder->SetName(QStringLiteral("x")));
    EXPECT_FALSE(plain->SetName(QStringLiteral("x")));
    EXPECT_EQ(plain->GetDisplayName(), QStringLiteral("p"));
    for (CEntry* e : {found, folder, plain})
        delete e;
}

TEST_F(EntryTest, CountEntriesHonoursDeletedAndNotPublic)
{
    // Starting at 9 shows that the counters are set by the call, not added to.
    quint64 folders = 9, files = 9, streams = 9;
    // Only docs, readme.txt and big.dat count here: 1000 + 5000 = 6000 bytes. With both flags on,
    // the deleted folder old, gone.bin with 300 bytes and sys with 10 join in, which gives 6310.
    // The root itself is not counted.
    EXPECT_EQ(root->CountEntries(false, false, &folders, &files, &streams), 6000u);
    EXPECT_EQ(folders, 1u);
    EXPECT_EQ(files, 2u);
    EXPECT_EQ(streams, 0u);
    EXPECT_EQ(root->CountEntries(true, true, &folders, &files, &streams), 6310u);
    EXPECT_EQ(folders, 2u);
    EXPECT_EQ(files, 4u);
    EXPECT_EQ(volume->CountEntries(true, true, nullptr, nullptr, nullptr), 6310u);
}

// Entry data: runs come from the family's clusters (2 sectors each from sector 8).
TEST_F(EntryTest, DataComesFromClusterRunsOnFirstUse)
{
    CEntry* big = Child(root, QStringLiteral("big.dat"));
    QByteArray buffer(5000, 'x');
    int error = 0;
    // Three clusters of 2 sectors hold 3072 bytes, less than the 5000 in the row, and the handle
    // reports the size its runs cover.
    EXPECT_TRUE(big->ReadData(0, 3072, buffer.data(), &error));
    // cluster 10 = volume sector 28 = device sector 128
    EXPECT_EQ(buffer.left(3072), disk.Sectors(128, 6));
    EXPECT_EQ(big->GetHandle()->GetDataSize(), 3072u);

    auto* readme = static_cast<TableEntry*>(Child(Child(root, QStringLiteral("docs")), QStringLiteral("readme.txt")));
    // This must be set before the first read, because the runs are built then. The read reports
    // failure and the entry is marked, yet the bytes from the run that was obtained still reach
    // the buffer.
    readme->runsFail = true;
    EXPECT_FALSE(readme->ReadData(0, 10, buffer.data(), &error));
    EXPECT_TRUE(readme->GetStateFlags() & CEntry::StateRunsInvalid);
    EXPECT_EQ(buffer.left(10), disk.Sectors(100 + 8 + 6, 1).left(10));

    // A cluster outside the volume becomes a sparse run.
    volume->rows.append({QStringLiteral("wild"), 0, 1024, {{100000, 1}}});
    // The row's address is taken after the append, because appending can move the vector's
    // storage. Cluster 100000 would begin at sector 200008 of a volume with 1000 sectors.
    auto* wild = new TableEntry(volume, root, QStringLiteral("wild"), &volume->rows.last());
    EXPECT_EQ(wild->GetHandle()->TranslateOffset(0), CEntryHandle::SparseStart);
}

TEST_F(EntryTest, SectorTransfersStopAtTheEndOfTheData)
{
    CEntry* readme = Child(Child(root, QStringLiteral("docs")), QStringLiteral("readme.txt"));
    QSignalSpy events(&disk.root, &cRoot::kernelInternal);
    QByteArray buffer(512, 'x');
    int error = -1;
    // The file has 1000 bytes, so its sector 1 holds the 488 bytes from offset 512 on. The
    // remaining 24 bytes of the buffer must keep their old content.
    EXPECT_TRUE(readme->ReadSectors(1, 1, buffer.data(), &error));
    EXPECT_EQ(buffer.left(488), disk.Sectors(115, 1).left(488));
    EXPECT_EQ(buffer.mid(488), QByteArray(24, 'x'));
    EXPECT_EQ(readme->GetTotalSectors(), 2u);

    // A sector past the end is refused before it counts as a device error: the call returns false
    // with error 0 and posts an event with the path and the sector number. Exactly two events also
    // means that the valid read posted none.
    EXPECT_FALSE(readme->ReadSectors(2, 1, buffer.data(), &error));
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(readme->WriteSectors(7, 1, buffer.constData(), &error));
    ASSERT_EQ(events.count(), 2);
    const QString text = events.at(0).at(0).value<InternalEvent>().text;
    EXPECT_EQ(text, readme->GetPath() + QStringLiteral(": Attempt to read invalid sector number 2"));
    EXPECT_TRUE(events.at(1).at(0).value<InternalEvent>().text.endsWith(": Attempt to write invalid sector number 7"));

    const QByteArray data(512, 'Q');
    EXPECT_TRUE(readme->WriteSectors(0, 1, data.constData(), &error));
    EXPECT_EQ(disk.Sectors(114, 1), data);
}

// Both x entries have the same name, id and attributes, so they compare as equal and only a stable
// sort keeps x1 ahead of x2. The folder, added last, must still move to the front.
TEST_F(EntryTest, SortChildrenIsStable)
{
    CEntry* parent = Make(nullptr, QStringLiteral("p"), AttrDirectory);
    parent->CreateChildList();
    CEntry* x1 = Make(parent, QStringLiteral("x"), 0, 5);
    Make(parent, QStringLiteral("b"), 0, 1);
    CEntry* x2 = Make(parent, QStringLiteral("x"), 0, 5);
    Make(parent, QStringLiteral("dir"), AttrDirectory, 0);
    parent->SortChildren();
    EXPECT_EQ(Names(parent), QStringList({"dir", "b", "x", "x"}));
    EXPECT_LT(parent->IndexOfChild(x1), parent->IndexOfChild(x2));
    EXPECT_EQ(parent->GetFolderCount(), 1u);
    delete parent;
}

// The record is 48 bytes, little-endian: record size at 0, data size at 4, attributes at 12, state
// flags at 16, three times from 20, id at 32, name word at 40, list flag at 42 and child count at
// 44. The name follows as UTF-16, even if it is kept narrow in memory. Saved data depends on these
// offsets.
TEST_F(EntryTest, StreamRecordHasTheSavedLayout)
{
    CEntry* entry = Make(nullptr, QStringLiteral("ab"), AttrArchive, 0x0102030405060708);
    entry->SetSize(0x1122);
    entry->SetStateFlags(0x44);
    entry->SetTimes(1, 2, 3);
    MemoryStream stream;
    ASSERT_TRUE(entry->SaveToStream(&stream));
    EXPECT_EQ(stream.bytes.toHex(), QByteArray::fromHex("30000000" "2211000000000000" "20000000" "44000000"
                                                        "01000000" "02000000" "03000000" "0807060504030201"
                                                        "0200" "00" "00" "00000000" "61006200")
                                        .toHex());
    CEntry* unnamed = Make(nullptr, QString(), 0);
    MemoryStream bare;
    ASSERT_TRUE(unnamed->SaveToStream(&bare));
    EXPECT_EQ(bare.bytes.size(), CEntry::StreamRecordSize);
    EXPECT_EQ(bare.bytes.mid(40, 2), QByteArray(2, '\0'));
    delete entry;
    delete unnamed;
}

TEST_F(EntryTest, DamagedEntryStreamsAreRefused)
{
    CEntry* parent = Make(nullptr, QStringLiteral("p"), AttrDirectory);
    parent->CreateChildList();
    Make(parent, QStringLiteral("file"), 0);
    Make(parent, QStringLiteral("dir"), AttrDirectory);
    MemoryStream good;
    ASSERT_TRUE(parent->SaveToStream(&good));

    // Swap the two child records so that the folder follows the file.
    const int recordBytes = CEntry::StreamRecordSize;
    // The parent takes 48 + 2 bytes for "p", "dir" takes 48 + 6 and "file" takes 48 + 8, so the
    // file's record starts at 50 + 54 = 104.
    const QByteArray head = good.bytes.left(recordBytes + 2);
    const QByteArray dirRecord = good.bytes.mid(recordBytes + 2, recordBytes + 6);
    const QByteArray fileRecord = good.bytes.mid(2 * recordBytes + 8);
    QByteArray folderAfterFile = head + fileRecord + dirRecord;

    QByteArray badSize = good.bytes;
    // One less than the 48 that a record must state. The flag below is neither 0 nor 1, and the
    // child count is far more than the stream could hold.
    badSize[0] = 47;
    QByteArray badFlag = good.bytes;
    badFlag[42] = 2;
    QByteArray lyingCount = good.bytes;
    StateBytes::Put(lyingCount.data() + 44, 0xFFFFFFFF, 4);
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"folder after file", folderAfterFile},
        {"record size", badSize},
        {"list flag", badFlag},
        {"child count beyond the stream", lyingCount},
        {"truncated", good.bytes.left(good.bytes.size() - 1)},
    };
    for (const auto& c : cases) {
        CEntry* target = Make(nullptr, QString(), 0);
        MemoryStream in(c.bytes);
        EXPECT_FALSE(target->LoadFromStream(&in, 0)) << c.what;
        // A refused load may stop partway, so the target must still be fit to delete.
        delete target;
    }
    // The undamaged bytes load, which shows that the refusals above come from the damage alone.
    CEntry* target = Make(nullptr, QString(), 0);
    MemoryStream in(good.bytes);
    EXPECT_TRUE(target->LoadFromStream(&in, 0));
    EXPECT_EQ(Names(target), QStringList({"dir", "file"}));
    EXPECT_EQ(target->GetFolderCount(), 1u);
    delete target;
    delete parent;
}

TEST_F(EntryTest, DeeplyNestedStreamsAreRefused)
{
    // Each level: a folder record with one child and no name.
    QByteArray level(CEntry::StreamRecordSize, '\0');
    StateBytes::Put(level.data(), CEntry::StreamRecordSize, 4);
    StateBytes::Put(level.data() + 12, AttrDirectory, 4);
    level[42] = 1;
    StateBytes::Put(level.data() + 44, 1, 4);
    // A name word of 0 means that no name bytes follow, so the records can simply be repeated,
    // each being the only child of the one before. The chain is 10 levels longer than
    // MaxLoadDepth.
    QByteArray deep = level.repeated(CEntry::MaxLoadDepth + 10);
    CEntry* target = Make(nullptr, QString(), 0);
    MemoryStream in(deep);
    EXPECT_FALSE(target->LoadFromStream(&in, 0));
    delete target;
}

// Children are announced from last to first, so b comes before a. The mask bit is set and the spy
// attached before anything is made, so a count of 2 also means that neither making the entries nor
// deleting the parent itself is announced.
TEST_F(EntryTest, DeletingAnEntryAnnouncesItsChildren)
{
    disk.root.SetEventMaskBit(true, StorageLevelEntry);
    QSignalSpy events(&disk.root, &cRoot::kernelStorage);
    CEntry* parent = Make(nullptr, QStringLiteral("p"), AttrDirectory);
    parent->CreateChildList();
    CEntry* a = Make(parent, QStringLiteral("a"), 0);
    CEntry* b = Make(parent, QStringLiteral("b"), 0);
    delete parent;
    ASSERT_EQ(events.count(), 2);
    // Both children are gone by now, so only their addresses may be compared.
    EXPECT_EQ(events.at(0).at(0).value<StorageEvent>().object, b);
    EXPECT_EQ(events.at(1).at(0).value<StorageEvent>().object, a);
    EXPECT_EQ(events.at(0).at(0).value<StorageEvent>().kind, int(Removed));
}
