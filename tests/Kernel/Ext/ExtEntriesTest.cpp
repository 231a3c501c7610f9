// Ext entries whose data debugfs changed after mkfs: an extent tree of depth
// one, an uninitialised extent over stale blocks, a hole past the last extent;
// and the 10,000-name hashed folder.

#include "ExtFixtures.h"

#include "Volumes/CEntryHandle.h"

#include <gtest/gtest.h>

using namespace ExtFixtures;

namespace {

// Checks what the kernel reads from Ext images against what debugfs reports for the same image.
// The fixture settles the path of the changed image; its tests then open a volume of their own,
// find an entry by path and compare bytes, runs, names or times with the output of dump, ex, ls -p
// and stat. The tests outside the fixture name their image through EXT_REQUIRE_IMAGE, or need
// none, as the one for placeholder names. The linking test moves entries about in its opened tree
// only, so it shares no state with the others.
class ChangedImage : public ::testing::Test {
protected:
    QString path;
    void SetUp() override
    {
        TOOLKIT_REQUIRE_TOOL("debugfs", "e2fsprogs");
        path = Image(QStringLiteral("ext4-changed"));
        // A skip or a fatal failure in SetUp keeps gtest from running the test body, so the tests
        // use path without checking it again.
        TOOLKIT_REQUIRE(!path.isEmpty(), "ext4-changed.img could not be made (see make_ext_fixtures.sh)");
    }
    // The file as debugfs's dump writes it.
    QByteArray Dumped(const QString& file)
    {
        // Opened only to get a unique name, then closed so that debugfs can fill the file. The
        // object removes the file when it goes out of scope, so the bytes must be read before the
        // return.
        QTemporaryFile out;
        if (!out.open())
            return QByteArray();
        out.close();
        DebugfsOne(path, QStringLiteral("dump \"%1\" \"%2\"").arg(file, out.fileName()));
        return ReadFile(out.fileName());
    }
};

// All three numbers count file system blocks, not bytes; they need the block size before they can
// be compared with runs.
struct Extent {
    quint64 logical;
    quint64 physical;
    quint64 length;
    bool uninitialized;
};

// The leaf extents of "ex".
QVector<Extent> Extents(const QString& image, const QString& file)
{
    QVector<Extent> extents;
    // Captures in order: level, depth, first logical block, first physical block, length in
    // blocks, and the Uninit flag, which stays empty for a written extent. Header lines do not
    // match and fall out.
    const QRegularExpression leaf(
        QStringLiteral("^\\s*(\\d+)/\\s*(\\d+)\\s+\\d+/\\s*\\d+\\s+(\\d+) -\\s+\\d+\\s+(\\d+) -\\s+\\d+\\s+(\\d+)\\s*(Uninit)?"));
    for (const QString& line : DebugfsOne(image, QStringLiteral("ex \"%1\"").arg(file)).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = leaf.match(line);
        // Level equal to depth marks a leaf: in a tree of depth one a row "1/ 1" is kept and an
        // index row "0/ 1" is not, while "0/ 0" is the leaf of a tree without index blocks.
        if (m.hasMatch() && m.captured(1) == m.captured(2))
            extents.append({m.captured(3).toULongLong(), m.captured(4).toULongLong(), m.captured(5).toULongLong(),
                            !m.captured(6).isEmpty()});
    }
    return extents;
}

} // namespace

TEST_F(ChangedImage, ExtentTreeOfDepthOneReadsAsDump)
{
    Opened opened(path);
    ASSERT_NE(opened.volume, nullptr);
    CEntry* entry = Find(opened.volume, QStringLiteral("/fragmented.bin"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Md5(ReadEntry(entry)), Md5(Dumped(QStringLiteral("/fragmented.bin"))));

    // The byte runs are the extents of "ex", neighbours joined.
    const QVector<Extent> extents = Extents(path, QStringLiteral("/fragmented.bin"));
    // An inode has room for four extents, so a fifth proves that the file really needs a tree
    // block.
    ASSERT_GT(extents.size(), 4);
    const quint64 blockSize = opened.volume->GetGeometry().blockSize;
    QVector<quint64> starts, lengths;
    for (const Extent& e : extents) {
        // With 4096-byte blocks, two blocks at 100 give start 409600 and length 8192; an extent at
        // block 102 starts at 417792, which is their sum, so it lengthens that run instead of
        // opening another. Only physical places are compared, so a hole would leave no trace in
        // the expected runs.
        if (!starts.isEmpty() && starts.last() + lengths.last() == e.physical * blockSize)
            lengths.last() += e.length * blockSize;
        else {
            starts.append(e.physical * blockSize);
            lengths.append(e.length * blockSize);
        }
    }
    QVector<quint64> gotStarts, gotLengths;
    ASSERT_TRUE(entry->GetSectorRuns(&gotStarts, &gotLengths));
    EXPECT_EQ(gotStarts, starts);
    EXPECT_EQ(gotLengths, lengths);
    ASSERT_TRUE(entry->GetClusterRuns(&gotStarts, &gotLengths));
    // The runs above are in bytes, these in units of 512 bytes: a start of 409600 becomes 800.
    EXPECT_EQ(gotStarts.first(), starts.first() / 512);
}

TEST_F(ChangedImage, UninitialisedExtentReadsAsZerosNotStaleBlocks)
{
    Opened opened(path);
    ASSERT_NE(opened.volume, nullptr);
    CEntry* entry = Find(opened.volume, QStringLiteral("/fallocated"));
    ASSERT_NE(entry, nullptr);
    const QVector<Extent> extents = Extents(path, QStringLiteral("/fallocated"));
    ASSERT_EQ(extents.size(), 1);
    ASSERT_TRUE(extents[0].uninitialized);
    const quint64 blockSize = opened.volume->GetGeometry().blockSize;
    // Read straight from the image file, past the volume, to see what lies in the blocks the
    // extent points to.
    const QByteArray stale = FsFixtures::ReadAt(path, qint64(extents[0].physical * blockSize),
                                                qint64(extents[0].length * blockSize));
    // Were these blocks zero already, a reader that ignored the uninitialised flag would pass the
    // checks below too.
    ASSERT_NE(stale, QByteArray(stale.size(), '\0')) << "the fixture's blocks should hold old data";

    EXPECT_EQ(entry->GetTotalSize(), 409600u);
    EXPECT_EQ(ReadEntry(entry), QByteArray(409600, '\0'));
    EXPECT_EQ(Dumped(QStringLiteral("/fallocated")), QByteArray(409600, '\0'));
    QVector<quint64> starts, lengths;
    ASSERT_TRUE(entry->GetSectorRuns(&starts, &lengths));
    // The run carries the sparse marker instead of the physical place, so whoever follows the runs
    // is not led to the old data.
    EXPECT_EQ(starts, QVector<quint64>{CEntryHandle::SparseStart});
    EXPECT_EQ(lengths, QVector<quint64>{409600});
}

TEST_F(ChangedImage, HolesInsideAndPastTheExtentsReadAsZeros)
{
    Opened opened(path);
    ASSERT_NE(opened.volume, nullptr);
    CEntry* entry = Find(opened.volume, QStringLiteral("/sparse.bin"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetTotalSize(), 200000u);
    const QByteArray dumped = Dumped(QStringLiteral("/sparse.bin"));
    // Dumped returns an empty array when it fails; the size check keeps two empty results from
    // passing as equal hashes.
    ASSERT_EQ(dumped.size(), 200000);
    EXPECT_EQ(Md5(ReadEntry(entry)), Md5(dumped));
    // Equality includes the length, so the source file has 69632 bytes and the other 130368 exist
    // only through the larger size.
    EXPECT_EQ(dumped.left(69632), ReadFile(Tree() + QStringLiteral("/sparse.bin")));
}

TEST_F(ChangedImage, ListingsAndTimesAgreeWithDebugfs)
{
    Opened opened(path);
    ASSERT_NE(opened.volume, nullptr);
    // Every other name of this folder was removed: their records joined the ones before.
    const QMap<QString, QVector<Listed>> expected
        = ListFolders(path, {QStringLiteral("/docs/many"), QStringLiteral("/")});
    for (const QString& folder : expected.keys()) {
        CEntry* entry = Find(opened.volume, folder);
        ASSERT_NE(entry, nullptr);
        QStringList names, wanted;
        for (int i = 0; i < entry->GetChildCount(); ++i)
            names << static_cast<CEntry*>(entry->GetChild(i))->GetDisplayName();
        // Not sorted here, because ListFolders already orders its entries by name.
        for (const Listed& l : expected[folder])
            wanted << l.name;
        names.sort();
        EXPECT_EQ(names, wanted) << folder.toStdString();
    }
    // A fixed count that does not lean on debugfs: without output from it the loop above would
    // have no folder to compare.
    EXPECT_EQ(Find(opened.volume, QStringLiteral("/docs/many"))->GetChildCount(), 75);

    // Creation is the change time; the hidden/system root takes its inode's attributes.
    const QString stat = DebugfsOne(path, QStringLiteral("stat /small.txt"));
    // The match ends at the first character that is no hex digit, so whatever follows the seconds
    // is left out. A missing field gives 0, which no real time of the file equals.
    auto seconds = [&](const char* name) {
        const QRegularExpressionMatch m
            = QRegularExpression(QStringLiteral("%1: 0x([0-9a-f]+)").arg(QLatin1String(name))).match(stat);
        return m.captured(1).toLongLong(nullptr, 16);
    };
    CEntry* small = Find(opened.volume, QStringLiteral("/small.txt"));
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->GetCreationTime().toSecsSinceEpoch(), seconds(" ctime"));
    EXPECT_EQ(small->GetModificationTime().toSecsSinceEpoch(), seconds(" mtime"));
    EXPECT_EQ(small->GetAccessTime().toSecsSinceEpoch(), seconds(" atime"));
    EXPECT_EQ(small->GetStateFlags(), 0u);
    EXPECT_EQ(small->GetAttributes(), 0u);
    auto* root = static_cast<CEntryExt234*>(opened.volume->GetRootEntry());
    // Compared as a whole, not as a bit test, so one more attribute on the root fails.
    EXPECT_EQ(root->GetAttributes(), quint32(AttrDirectory));
    EXPECT_GT(root->GetStartBlock(), 0);
}

TEST(ExtHashedFolder, TenThousandNamesListFully)
{
    EXT_REQUIRE_IMAGE(path, "hashed");
    ASSERT_TRUE(DebugfsOne(path, QStringLiteral("htree /names")).contains(QLatin1String("Indirect levels: 1")))
        << "the folder should be indexed with a level of index nodes";
    Opened opened(path);
    ASSERT_NE(opened.volume, nullptr);
    CEntry* names = Find(opened.volume, QStringLiteral("/names"));
    ASSERT_NE(names, nullptr);
    QVector<Listed> listed;
    for (int i = 0; i < names->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(names->GetChild(i));
        // The mode is set to 0 on both sides, since only debugfs supplies one; id, name and size
        // are what is compared.
        listed.append({child->GetId(), 0, child->GetDisplayName(), child->GetTotalSize()});
    }
    // Vectors compare position by position, so the children need the order that ListFolders gives.
    std::sort(listed.begin(), listed.end());
    QVector<Listed> expected = ListFolders(path, {QStringLiteral("/names")}).value(QStringLiteral("/names"));
    for (Listed& l : expected)
        l.mode = 0;
    // Checked apart from the comparison below, which two empty lists would pass.
    EXPECT_EQ(listed.size(), 10000);
    EXPECT_EQ(listed, expected);
}

// The slots a search uses to hang the entries it found into their folders.
TEST(ExtUnixEntries, LinkedFlagAndReplacingAnEntryInItsFolder)
{
    EXT_REQUIRE_IMAGE(path, "ext4");
    Opened opened(path);
    ASSERT_NE(opened.volume, nullptr);
    CEntry* root = opened.volume->GetRootEntry();
    CEntry* docs = Find(opened.volume, QStringLiteral("/docs"));
    auto* small = static_cast<CEntryExt234*>(Find(opened.volume, QStringLiteral("/small.txt")));
    ASSERT_NE(docs, nullptr);
    ASSERT_NE(small, nullptr);
    const int rootChildren = root->GetChildCount();

    // Found by a search: unlinked until it stands in its folder.
    const QString name = QStringLiteral("found");
    // Shares the inode number of small but starts with docs as its parent, so the first
    // replacement has to move it between folders.
    auto* found = new CEntryExt234(small->GetId(), opened.volume, docs, name.utf16(), 6, 0, 0,
                                   CEntryUnix::StateUnlinked | CEntryExt234::StateNoStartBlock);
    EXPECT_FALSE(found->IsLinked());
    // Only the unlinked bit is cleared; the return value is the flags that remain.
    EXPECT_EQ(found->MarkLinked(), CEntryExt234::StateNoStartBlock);
    EXPECT_TRUE(found->IsLinked());
    EXPECT_EQ(found->GetStateFlags(), CEntryExt234::StateNoStartBlock);

    // It leaves its own folder and takes the other's place, which is kept.
    EXPECT_TRUE(found->ReplaceEntry(small));
    EXPECT_EQ(found->GetParentEntry(), root);
    EXPECT_LT(docs->IndexOfChild(found), 0);
    EXPECT_LT(root->IndexOfChild(small), 0);
    EXPECT_EQ(small->GetParentEntry(), nullptr);
    // One entry came and one left, so the count stands.
    EXPECT_EQ(root->GetChildCount(), rootChildren);

    // Already in the other's folder: only the other leaves.
    CEntry* mid = Find(opened.volume, QStringLiteral("/mid.bin"));
    ASSERT_NE(mid, nullptr);
    EXPECT_TRUE(found->ReplaceEntry(mid));
    EXPECT_EQ(root->GetChildCount(), rootChildren - 1);
    EXPECT_EQ(found->GetParentEntry(), root);
    EXPECT_EQ(mid->GetParentEntry(), nullptr);

    // The root stands under the volume, not under an entry: nothing happens.
    EXPECT_TRUE(small->ReplaceEntry(root));
    EXPECT_EQ(small->GetParentEntry(), nullptr);
    EXPECT_EQ(root->GetChildCount(), rootChildren - 1);
    // Both were taken out of the root and have no parent, so the test must free them; found still
    // hangs in the root and is left to the tree.
    delete small;
    delete mid;
}

// The names a search gives entries before a folder names them: six digits at
// least, all of them past six, up to the largest number.
TEST(ExtUnixEntries, PlaceholderNamesPadToSixDigits)
{
    struct Case {
        const char* prefix;
        quint64 number;
        const char* name;
    };
    const Case cases[] = {
        {"File", 0, "File_000000"},
        {"Folder", 123, "Folder_000123"},
        {"File", 999999, "File_999999"},
        {"File", 1234567, "File_1234567"},
        {"Folder", ~quint64(0), "Folder_18446744073709551615"},
    };
    for (const Case& c : cases) {
        // The buffer must hold the longest case: seven units of "Folder_", twenty digits and the
        // closing zero make 28.
        ushort name[CEntryUnix::PlaceholderUnits];
        CEntryUnix::PlaceholderName(c.prefix, c.number, name);
        // Without a length fromUtf16 reads up to a zero unit, and the array starts uninitialised,
        // so PlaceholderName has to write the terminator itself.
        EXPECT_EQ(QString::fromUtf16(name), QLatin1String(c.name));
    }
}
