// The search for deleted and lost files of HFS+ volumes: writer-made volumes
// whose free catalog nodes hold stale records (orphans of lost folders, a
// folder met after its children, two stale folders naming each other, a stale
// copy of a live record), swept by the volume scan job; The Sleuth Kit's
// listing of live and deleted names as the oracle of what must be found.

#include "HfsFixtures.h"

#include <gtest/gtest.h>

using namespace HfsFixtures;

namespace {

#define HFS_REQUIRE_IMAGE(path, ...)                                                                           \
    TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");                                                                  \
    const QString path = Image(__VA_ARGS__);                                                                   \
    TOOLKIT_REQUIRE(!path.isEmpty(), "the HFS+ writer (tests/fixtures/make_hfs_image.py) could not run")

const QString kLost = QStringLiteral("! Lost & Found !");

// "fls -r -p [-d]": paths and inodes, the special files left out.
QStringList FlsPaths(const QString& image, bool deleted)
{
    QStringList arguments{QStringLiteral("-r"), QStringLiteral("-p"), QStringLiteral("-f"), QStringLiteral("hfs")};
    if (deleted)
        arguments << QStringLiteral("-d");
    const QString out = QString::fromUtf8(FsFixtures::RunTool(QStringLiteral("fls"), arguments << image));
    QStringList lines;
    const QRegularExpression line(QStringLiteral("^[a-z-]/[a-z-] \\*? *(\\d+)(\\(realloc\\))?:\\t(.*)$"));
    for (const QString& text : out.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (m.hasMatch() && !m.captured(3).startsWith(QLatin1Char('$')))
            lines << QStringLiteral("%1 #%2").arg(m.captured(3), m.captured(1));
    }
    return lines;
}

QStringList PathsAndIds(const QStringList& tree)
{
    QStringList lines;
    for (const QString& line : tree)
        lines << line.section(QLatin1Char(' '), 0, -2);
    return lines;
}

struct Swept {
    Opened opened;
    bool ran = false;
    explicit Swept(const QString& path) : opened(path)
    {
        ran = opened.volume && ScanJob::Run(opened.volume);
    }
};

} // namespace

// Every record of the catalog, live or in a free node, is an entry at its
// place: under its folder when the sweep met it, else under a made-up folder of
// the missing parent's ID in "! Lost & Found !"; what fls lists, live or
// deleted, is found at the same path with the same ID.
TEST(HfsSearch, SweepPlacesEveryRecordUnderItsFolderOrInLostAndFound)
{
    HFS_REQUIRE_IMAGE(path, QStringLiteral("deleted"));
    Swept swept(path);
    ASSERT_TRUE(swept.ran);
    CVolumeHFS* volume = swept.opened.volume;
    EXPECT_TRUE(volume->IsScanned());
    const QStringList tree = Tree(volume);
    const QStringList expected{
        kLost + QStringLiteral(" #-1 0"),
        kLost + QStringLiteral("/Virt_Dir_1234567 #1234567 0"),
        kLost + QStringLiteral("/Virt_Dir_1234567/lost7.txt #501 13"),
        kLost + QStringLiteral("/loopB #301 0"),
        kLost + QStringLiteral("/loopB/loopA #300 0"),
        kLost + QStringLiteral("/loopB/loopA/gone-child.txt #503 13"),
        kLost + QStringLiteral("/nowhere.txt #502 10"),
        QStringLiteral("deleted-root.txt #504 100"),
        QStringLiteral("docs #16 0"),
        QStringLiteral("docs/found123 #123 0"),
        QStringLiteral("docs/found123/old.txt #500 6000"),
        QStringLiteral("docs/keep.txt #17 5"),
        QStringLiteral("docs/keep.txt #17 5"),
        QStringLiteral("docs/slack.bin #19 5000"),
        QStringLiteral("live.bin #18 9000"),
    };
    EXPECT_EQ(tree, expected);
    const QStringList found = PathsAndIds(tree);
    for (bool deleted : {false, true})
        for (const QString& line : FlsPaths(path, deleted))
            EXPECT_TRUE(found.contains(line)) << line.toStdString();

    // The stale files' data still lies in their free blocks.
    EXPECT_EQ(ReadEntry(Find(volume, kLost + QStringLiteral("|nowhere.txt"))), QByteArray("no parent\n"));
    EXPECT_EQ(ReadEntry(Find(volume, kLost + QStringLiteral("|Virt_Dir_1234567|lost7.txt"))),
              QByteArray("seven digits\n"));
    CEntry* lost = Find(volume, kLost);
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost->GetAttributes(), CVolumeHFS::LostFoundAttributes);
    EXPECT_EQ(lost->GetStateFlags(), CVolumeHFS::MadeUpStateFlags);
    EXPECT_EQ(Find(volume, kLost + QStringLiteral("|Virt_Dir_1234567"))->GetAttributes(),
              CVolumeHFS::MissingParentAttributes);
    EXPECT_EQ(volume->GetLostFound(), lost);
    EXPECT_TRUE(swept.opened.messages.isEmpty()) << swept.opened.messages.join('\n').toStdString();
}

// Two stale folders name each other as parent (300 in 301, 301 in 300): the
// one met last would take the other's made-up folder and be attached under
// its own child, cutting both off the tree. It goes to lost and found instead.
TEST(HfsSearch, FoldersNamingEachOtherDoNotLeaveTheTree)
{
    HFS_REQUIRE_IMAGE(path, QStringLiteral("deleted"));
    Swept swept(path);
    ASSERT_TRUE(swept.ran);
    CEntry* loopB = Find(swept.opened.volume, kLost + QStringLiteral("|loopB"));
    ASSERT_NE(loopB, nullptr) << Tree(swept.opened.volume).join('\n').toStdString();
    CEntry* loopA = Child(loopB, QStringLiteral("loopA"));
    ASSERT_NE(loopA, nullptr);
    EXPECT_EQ(loopA->GetParentEntry(), loopB);
    EXPECT_NE(Child(loopA, QStringLiteral("gone-child.txt")), nullptr);
    // Every entry reaches the root.
    Walk(swept.opened.volume->GetRootEntry(), QString(), [&](CEntry* entry, const QString& p) {
        int depth = 0;
        CEntry* at = entry;
        while (at->GetParentEntry() && depth < 64) {
            at = at->GetParentEntry();
            ++depth;
        }
        EXPECT_EQ(at, swept.opened.volume->GetRootEntry()) << p.toStdString();
    });
}

// A catalog without stale records: the sweep gives the live tree, and the
// lost-and-found folder, never needed, is not there.
TEST(HfsSearch, CleanCatalogGivesTheLiveTreeWithoutLostAndFound)
{
    HFS_REQUIRE_IMAGE(path, QStringLiteral("basic"));
    Opened live(path);
    ASSERT_NE(live.volume, nullptr);
    const QStringList before = Tree(live.volume);
    Swept swept(path);
    ASSERT_TRUE(swept.ran);
    EXPECT_EQ(Tree(swept.opened.volume), before);
    EXPECT_EQ(swept.opened.volume->GetLostFound(), nullptr);
    EXPECT_EQ(Find(swept.opened.volume, kLost), nullptr);
}

// The work is the catalog's node count: steps read a hundredth of it (at least
// ten nodes), the last reading step what is left of nodes 1 to total - 1, and a
// final step of one ends the work; the counters count every record.
TEST(HfsSearch, StepsReadTheCatalogInBatches)
{
    for (const char* mode : {"basic", "deleted"}) {
        SCOPED_TRACE(mode);
        HFS_REQUIRE_IMAGE(path, QString::fromLatin1(mode));
        Opened opened(path);
        ASSERT_NE(opened.volume, nullptr);
        CVolumeHFS* volume = opened.volume;
        int stage = 0;
        const quint64 total = volume->ScanBegin(false, &stage, QByteArray());
        EXPECT_EQ(stage, 4);
        ASSERT_EQ(total, volume->Catalog().totalNodes);
        const quint64 batch = qMax<quint64>(total / 100, 10);
        EXPECT_EQ(volume->GetScanState().batch, batch);
        QVector<quint64> advances, expected;
        for (quint64 at = 0; at + 1 < total; at += batch)
            expected << qMin(batch, total - 1 - at);
        expected << 1;
        quint64 folders = 0, files = 0;
        for (quint64 position = 0; position < total;) {
            quint64 advance = 1, sector = 0;
            int count = 0;
            unsigned code = 0;
            EXPECT_TRUE(volume->ScanStep(position, &advance, &folders, &files, &sector, &count, &code));
            advances << advance;
            position += advance;
            ASSERT_LT(advances.size(), 1000);
        }
        volume->ScanEnd(total, nullptr, 0);
        EXPECT_EQ(advances, expected);
        // basic: 2 private folders, docs, empty, many and the root; deleted: the root,
        // docs, found123, loopA, loopB.
        EXPECT_EQ(folders, QByteArray(mode) == "basic" ? 6u : 5u);
        EXPECT_GT(files, 0u);
    }
}

// Files the signature search places: off a block boundary they are marked not
// clustered; one running past the volume's end keeps what lies inside.
TEST(HfsSearch, CountEntryMarksFoundFiles)
{
    HFS_REQUIRE_IMAGE(path, QStringLiteral("basic"));
    Opened opened(path);
    ASSERT_NE(opened.volume, nullptr);
    CVolumeHFS* volume = opened.volume;
    const quint64 total = volume->GetTotalSectors();
    struct Case {
        const char* what;
        quint32 attributes;
        quint64 firstSector;
        quint64 size;
        quint32 wantAttributes;
        quint64 wantSize;
        quint32 wantState;
    } cases[] = {
        {"on a block", 0, 16, 1000, 0, 1000, 0},
        {"off a block", 0, 17, 1000, AttrNotClustered, 1000, 0},
        {"ends on the last sector", 0, total - 8, 4096, 0, 4096, 0},
        {"runs past the end", 0, total - 8, 8192, 0, 4096, 0x4},
        {"off a block and past the end", 0, total - 2, 4096, AttrNotClustered, 1024, 0x4},
        {"a folder", AttrDirectory, 17, 4096, AttrDirectory, 4096, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CEntryHFS entry(600, volume, nullptr, nullptr, c.size, c.attributes, 0);
        volume->CountEntry(&entry, c.firstSector);
        EXPECT_EQ(entry.GetAttributes(), c.wantAttributes);
        EXPECT_EQ(entry.GetTotalSize(), c.wantSize);
        EXPECT_EQ(entry.GetStateFlags(), c.wantState);
    }
}
