// Copies of real images damaged in memory: features that change how a volume
// is read, extent trees that loop or go too deep, folder block maps with bad
// numbers, names that lead back up the tree, counts past what the image can
// hold. Each ends in a clear state: never wrong data, never a hang.

#include "ExtFixtures.h"

#include "../HangGuard.h"

#include "Structures/ByteReader.h"
#include "Volumes/CEntryHandle.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ExtFixtures;
using FsBytes::PutLE;

namespace {

void OrLE32(QByteArray& b, qint64 at, quint32 bits)
{
    PutLE(b, int(at), ByteReader(b).LE32(quint64(at)) | bits, 4);
}

} // namespace

TEST(ExtDamage, OnlyFeaturesThatChangeTheLayoutStopTheReading)
{
    EXT_REQUIRE_IMAGE(path, "ext4");
    const QByteArray pristine = ReadFile(path);
    struct Case {
        const char* what;
        qint64 field;
        quint32 bits;
        quint32 unsupported;
    };
    const Case cases[] = {
        {"unknown compatible feature", 1024 + 0x5C, 0x1 | 0x80000000, 0},
        {"unknown read-only feature", 1024 + 0x64, 0x80000000, 0},
        {"compression", 1024 + 0x60, 0x1, 0x1},
        {"unknown incompatible feature", 1024 + 0x60, 0x40000000, 0x40000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = pristine;
        OrLE32(bytes, c.field, c.bits);
        InMemory d(bytes);
        ASSERT_NE(d.volume, nullptr);
        EXPECT_EQ(int(d.volume->GetFileSystemType()), int(FsExt4));
        EXPECT_EQ(d.volume->GetUnsupportedFeatures(), c.unsupported);
        CEntry* root = d.volume->GetRootEntry();
        quint64 passed = 0, made = 0;
        const HealthRating grade = d.volume->GetQualityGrade(&passed, &made);
        if (c.unsupported) {
            EXPECT_TRUE(d.volume->IsSuspect());
            EXPECT_TRUE(d.Said("uses features that cannot be read"));
            EXPECT_LT(int(grade), int(HealthExcellent));
            EXPECT_EQ(root->GetChildCount(), 0);
        } else {
            EXPECT_EQ(grade, HealthExcellent);
            EXPECT_EQ(Md5(ReadEntry(Find(d.volume, QStringLiteral("/big.bin")))),
                      Md5(ReadFile(Tree() + QStringLiteral("/big.bin"))));
        }
    }
}

TEST(ExtDamage, ExtentTreesThatLoopOrGoTooDeepEndInAnError)
{
    EXT_REQUIRE_IMAGE(path, "ext4-changed");
    const QByteArray pristine = ReadFile(path);
    const quint32 blockSize = 4096;
    const qint64 file = ImapPosition(path, QStringLiteral("/fragmented.bin"), blockSize);
    const qint64 folder = ImapPosition(path, QStringLiteral("/docs/many"), blockSize);
    ASSERT_GT(file, 0);
    ASSERT_GT(folder, 0);
    // The file's root holds one index entry over one leaf block.
    const ByteReader r(pristine);
    const qint64 root = file + 0x28;
    ASSERT_EQ(r.LE16(quint64(root)), 0xF30Au);
    ASSERT_EQ(r.LE16(quint64(root + 6)), 1u) << "fragmented.bin should have an extent tree of depth one";
    const qint64 leafBlock = r.LE32(quint64(root + 16));
    const qint64 leaf = leafBlock * blockSize;
    ASSERT_EQ(r.LE16(quint64(leaf)), 0xF30Au);

    struct Case {
        const char* what;
        std::function<void(QByteArray&)> change;
        const char* message;   // nullptr: none asked for
    };
    const Case cases[] = {
        {"root deeper than any tree", [&](QByteArray& b) { PutLE(b, int(root + 6), 6, 2); }, nullptr},
        {"leaf claiming a level of its own", [&](QByteArray& b) { PutLE(b, int(leaf + 6), 1, 2); }, nullptr},
        {"leaf pointing at itself",
         [&](QByteArray& b) {
             PutLE(b, int(root + 6), 2, 2);
             PutLE(b, int(leaf + 2), 1, 2);
             PutLE(b, int(leaf + 6), 1, 2);
             PutLE(b, int(leaf + 12), 0, 4);
             PutLE(b, int(leaf + 16), quint64(leafBlock), 4);
             PutLE(b, int(leaf + 20), 0, 2);
         },
         "Data Extent is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = pristine;
        c.change(bytes);
        // The folder's own root, too deep as well.
        PutLE(bytes, int(folder + 0x28 + 6), 6, 2);
        InMemory d(bytes);
        ASSERT_NE(d.volume, nullptr);
        CEntry* entry = Find(d.volume, QStringLiteral("/fragmented.bin"));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->GetTotalSize(), 327680u);
        QVector<quint64> starts, lengths;
        EXPECT_FALSE(entry->GetSectorRuns(&starts, &lengths));
        EXPECT_TRUE(ReadEntry(entry).isNull()) << "a broken tree must not read as data";
        if (c.message) {
            EXPECT_TRUE(d.Said(c.message)) << d.messages.join(QLatin1Char('\n')).toStdString();
        }
        CEntry* many = Find(d.volume, QStringLiteral("/docs/many"));
        ASSERT_NE(many, nullptr);
        EXPECT_EQ(many->GetChildCount(), 0);
    }
}

TEST(ExtDamage, FolderBlockMapsAreReadStrictly)
{
    EXT_REQUIRE_IMAGE(path, "ext2-1k");
    const QByteArray pristine = ReadFile(path);
    const qint64 folder = ImapPosition(path, QStringLiteral("/docs/many"), 1024);
    ASSERT_GT(folder, 0);
    const QStringList blocks = DebugfsOne(path, QStringLiteral("blocks /docs/many"))
                                   .section(QLatin1Char('\n'), 1, 1)
                                   .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_EQ(blocks.size(), 4) << "docs/many should take four 1 KiB blocks";
    const quint64 blockCount = ByteReader(pristine).LE32(1024 + 4);

    struct Case {
        const char* what;
        quint64 fourthBlock;
        int minimum;
        int maximum;
    };
    const Case cases[] = {
        {"sound", blocks[3].toULongLong(), 150, 150},
        // A hole: the names of the other blocks stay.
        {"fourth block missing", 0, 100, 149},
        {"fourth block past the volume", blockCount + 10, 0, 0},
        {"fourth block repeating the first", blocks[0].toULongLong(), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = pristine;
        PutLE(bytes, int(folder + 0x28 + 3 * 4), c.fourthBlock, 4);
        InMemory d(bytes);
        ASSERT_NE(d.volume, nullptr);
        CEntry* many = Find(d.volume, QStringLiteral("/docs/many"));
        ASSERT_NE(many, nullptr);
        EXPECT_GE(many->GetChildCount(), c.minimum);
        EXPECT_LE(many->GetChildCount(), c.maximum);
    }
}

TEST(ExtDamage, RootThatIsNoFolderGradesAcceptable)
{
    EXT_REQUIRE_IMAGE(path, "ext2-1k");
    QByteArray bytes = ReadFile(path);
    const qint64 root = ImapPosition(path, QStringLiteral("<2>"), 1024);
    ASSERT_GT(root, 0);
    PutLE(bytes, int(root), 0x81ED, 2);
    InMemory d(bytes);
    ASSERT_NE(d.volume, nullptr);
    quint64 passed = 0, made = 0;
    EXPECT_EQ(d.volume->GetQualityGrade(&passed, &made), HealthAcceptable) << std::hex << passed;
    EXPECT_EQ(d.volume->GetRootEntry()->GetChildCount(), 0);
    EXPECT_TRUE(d.Said("Root folder is not valid for the volume"));
}

TEST(ExtDamage, HighSizeHalfCountsForFilesOnly)
{
    EXT_REQUIRE_IMAGE(path, "ext3-4k");
    QByteArray bytes = ReadFile(path);
    const qint64 file = ImapPosition(path, QStringLiteral("/big.bin"), 4096);
    const qint64 folder = ImapPosition(path, QStringLiteral("/docs/many"), 4096);
    ASSERT_GT(file, 0);
    ASSERT_GT(folder, 0);
    PutLE(bytes, int(file + 0x6C), 1, 4);
    PutLE(bytes, int(folder + 0x6C), 1, 4);
    InMemory d(bytes);
    ASSERT_NE(d.volume, nullptr);
    // 4 GiB more than a 32 MiB volume holds: not listed rather than read short.
    EXPECT_EQ(Find(d.volume, QStringLiteral("/big.bin")), nullptr);
    EXPECT_NE(Find(d.volume, QStringLiteral("/mid.bin")), nullptr);
    CEntry* many = Find(d.volume, QStringLiteral("/docs/many"));
    ASSERT_NE(many, nullptr);
    EXPECT_EQ(many->GetChildCount(), 150);
}

TEST(ExtDamage, InodesOfUninitialisedGroupsReadAsZeros)
{
    EXT_REQUIRE_IMAGE(path, "ext4");
    const QString dumpe2fs = FsFixtures::FindTool(QStringLiteral("dumpe2fs"));
    const QString groups = QString::fromUtf8(FsFixtures::RunTool(dumpe2fs, {path}));
    QVector<quint32> uninitialised;
    const QRegularExpression group(QStringLiteral("^Group (\\d+):.*INODE_UNINIT"), QRegularExpression::MultilineOption);
    for (QRegularExpressionMatchIterator it = group.globalMatch(groups); it.hasNext();)
        uninitialised.append(it.next().captured(1).toUInt());
    ASSERT_FALSE(uninitialised.isEmpty());
    Opened opened(path);
    ASSERT_NE(opened.volume, nullptr);
    const quint32 perGroup = opened.volume->GetGeometry().inodesPerGroup;
    for (quint32 g : uninitialised) {
        const quint64 inode = quint64(g) * perGroup + 1;
        QByteArray record;
        EXPECT_TRUE(opened.volume->ReadInode(inode, &record)) << "group " << g;
        EXPECT_EQ(record, QByteArray(record.size(), '\0'));
        EXPECT_EQ(opened.volume->InodePosition(inode), -1);
        EXPECT_TRUE(opened.volume->IsInodeFree(inode));
    }
}

namespace {

// A copy of the image after debugfs ran the requests on it; empty when it failed.
QByteArray ChangedCopy(const QString& image, const QStringList& requests)
{
    QTemporaryDir dir;
    const QString copy = dir.path() + QStringLiteral("/copy.img");
    QFile::remove(copy);
    if (!dir.isValid() || !QFile::copy(image, copy))
        return QByteArray();
    QFile(copy).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QTemporaryFile script;
    if (!script.open())
        return QByteArray();
    script.write(requests.join(QLatin1Char('\n')).toUtf8() + '\n');
    script.flush();
    const QString debugfs = FsFixtures::FindTool(QStringLiteral("debugfs"));
    if (FsFixtures::RunTool(debugfs, {QStringLiteral("-w"), QStringLiteral("-f"), script.fileName(), copy}).isNull())
        return QByteArray();
    return ReadFile(copy);
}

quint64 CountAll(CVolume* volume)
{
    quint64 folders = 0, files = 0, streams = 0;
    return volume->CountEntries(true, true, &folders, &files, &streams);
}

// The folders and files of the whole tree.
quint64 CountNames(CVolume* volume)
{
    quint64 folders = 0, files = 0, streams = 0;
    volume->CountEntries(true, true, &folders, &files, &streams);
    return folders + files;
}

// A fresh 1 MiB volume of mkfs.ext4 with the options; empty when it failed.
QByteArray SmallImage(const QStringList& options)
{
    QTemporaryDir dir;
    const QString image = dir.path() + QStringLiteral("/small.img");
    QFile file(image);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || !file.resize(1 << 20))
        return QByteArray();
    file.close();
    const QString mkfs = FsFixtures::FindTool(QStringLiteral("mkfs.ext4"));
    if (FsFixtures::RunTool(mkfs, QStringList{QStringLiteral("-q"), QStringLiteral("-F")} + options + QStringList{image})
            .isNull())
        return QByteArray();
    return ReadFile(image);
}

// The search as the scan job drives it; the total ScanBegin gave.
quint64 Search(CVolume* volume)
{
    int stage = 0;
    const quint64 total = volume->ScanBegin(false, &stage, QByteArray());
    for (quint64 position = 0; position < total;) {
        quint64 advance = 1, folders = 0, files = 0, errorSector = 0;
        int errorCount = 0;
        unsigned errorCode = 0;
        volume->ScanStep(position, &advance, &folders, &files, &errorSector, &errorCount, &errorCode);
        position += advance ? advance : 1;
    }
    quint64 count = 0;
    volume->ScanEnd(total, &count, 0);
    return total;
}

} // namespace

TEST(ExtDamage, FolderNamesThatLeadBackUpAreNotListed)
{
    EXT_REQUIRE_IMAGE(path, "ext2-1k");
    TOOLKIT_REQUIRE_TOOL("debugfs", "e2fsprogs");
    quint64 sound = 0, soundNames = 0;
    {
        InMemory d(ReadFile(path));
        ASSERT_NE(d.volume, nullptr);
        sound = CountAll(d.volume);
        soundNames = CountNames(d.volume);
    }
    struct Case {
        const char* what;
        const char* link;
        const char* name;
        bool listed;
    };
    const Case cases[] = {
        {"the root", "link / docs/loop", "/docs/loop", false},
        {"the folder itself", "link /docs docs/self", "/docs/self", false},
        {"a folder two levels up", "link /docs docs/deep/er/up", "/docs/deep/er/up", false},
        // A second name of a folder elsewhere makes no loop.
        {"a folder beside", "link /docs/deep empty/deep", "/empty/deep", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = ChangedCopy(path, {QString::fromLatin1(c.link)});
        ASSERT_FALSE(bytes.isEmpty());
        InMemory d(bytes);
        ASSERT_NE(d.volume, nullptr);
        ASSERT_NE(Find(d.volume, QStringLiteral("/docs/deep/er")), nullptr);
        ASSERT_EQ(Find(d.volume, QString::fromLatin1(c.name)) != nullptr, c.listed);
        // The walk of the whole tree ends.
        const quint64 count = CountAll(d.volume);
        if (c.listed) {
            // Shown once more, without its contents again.
            EXPECT_EQ(CountNames(d.volume), soundNames + 1);
        } else {
            EXPECT_EQ(count, sound);
            EXPECT_TRUE(d.Said("leads back to folder")) << d.messages.join(QLatin1Char('\n')).toStdString();
        }
    }
}

// Folders with a second name at every level: each level would list the tree
// below it twice. Only the name in the folder that ".." names, and only one
// of two names there, shows the contents; the others stand as empty folders.
TEST(ExtDamage, SecondNamesOfFoldersDoNotRepeatTheirTrees)
{
    EXT_REQUIRE_IMAGE(path, "ext2-1k");
    TOOLKIT_REQUIRE_TOOL("debugfs", "e2fsprogs");
    constexpr int kLevels = 18;
    struct Case {
        const char* what;
        // Folders made at one level below `at`, and second names for them.
        std::function<void(const QString& at, const QString& beside, QStringList* mkdirs, QStringList* links)> level;
        // The folder the next level goes into, and the one beside it.
        const char* next;
        const char* nextBeside;
    };
    const Case cases[] = {
        {"names under a folder that is not the parent",
         [](const QString& at, const QString& beside, QStringList* mkdirs, QStringList* links) {
             *mkdirs << QStringLiteral("mkdir %1/a").arg(at) << QStringLiteral("mkdir %1/b").arg(at);
             if (!beside.isEmpty())
                 *links << QStringLiteral("link %1/a %2/a").arg(at, beside)
                        << QStringLiteral("link %1/b %2/b").arg(at, beside);
         },
         "a", "b"},
        {"two names in the parent",
         [](const QString& at, const QString&, QStringList* mkdirs, QStringList* links) {
             *mkdirs << QStringLiteral("mkdir %1/a").arg(at);
             *links << QStringLiteral("link %1/a %1/b").arg(at);
         },
         "a", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList mkdirs{QStringLiteral("mkdir /t")}, links;
        QString at = QStringLiteral("/t"), beside;
        for (int i = 0; i < kLevels; ++i) {
            c.level(at, beside, &mkdirs, &links);
            beside = c.nextBeside ? at + QLatin1Char('/') + QLatin1String(c.nextBeside) : QString();
            at += QLatin1Char('/') + QLatin1String(c.next);
        }
        quint64 sound = 0;
        {
            InMemory d(ChangedCopy(path, mkdirs));
            ASSERT_NE(d.volume, nullptr);
            sound = CountNames(d.volume);
        }
        InMemory d(ChangedCopy(path, mkdirs + links));
        ASSERT_NE(d.volume, nullptr);
        quint64 count = 0;
        HangGuard::Run("walking folders with second names", [&] { count = CountNames(d.volume); });
        EXPECT_EQ(count, sound + quint64(links.size()));
        ASSERT_NE(Find(d.volume, at), nullptr);
    }
}

// Block counts far past the end of a small image: the mount and the walk
// end, and no more groups are taken than the image holds.
TEST(ExtDamage, GroupCountsAreBoundedByTheImage)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");
    struct Case {
        const char* what;
        const char* features;
        std::function<void(QByteArray&)> change;
    };
    const Case cases[] = {
        {"high half of the block count", "64bit", [](QByteArray& b) { PutLE(b, 1024 + 0x150, 4096, 4); }},
        {"high half with meta_bg", "64bit,meta_bg,^resize_inode",
         [](QByteArray& b) { PutLE(b, 1024 + 0x150, 4096, 4); }},
        {"one block per group", "^64bit",
         [](QByteArray& b) {
             PutLE(b, 1024 + 0x4, 0xFFFFFFF0u, 4);
             PutLE(b, 1024 + 0x14, 0, 4);
             PutLE(b, 1024 + 0x20, 1, 4);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = SmallImage({QStringLiteral("-b"), QStringLiteral("1024"), QStringLiteral("-O"),
                                       QString::fromLatin1(c.features)});
        ASSERT_FALSE(bytes.isEmpty());
        c.change(bytes);
        InMemory d(bytes);
        ASSERT_NE(d.volume, nullptr);
        EXPECT_TRUE(d.volume->IsSuspect());
        EXPECT_LE(d.volume->GetGroupCount(), 1024u);
        EXPECT_EQ(CountAll(d.volume), 0u);
    }
}

// One group that claims eight times the inodes a 1 MiB image can hold: the
// search takes only what the image holds.
TEST(ExtDamage, InodeCountsAreBoundedByTheImage)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");
    QByteArray bytes = SmallImage({QStringLiteral("-t"), QStringLiteral("ext2"), QStringLiteral("-b"),
                                   QStringLiteral("4096"), QStringLiteral("-I"), QStringLiteral("128")});
    ASSERT_FALSE(bytes.isEmpty());
    PutLE(bytes, 1024 + 0x0, 32768, 4);
    PutLE(bytes, 1024 + 0x28, 32768, 4);
    InMemory d(bytes);
    ASSERT_NE(d.volume, nullptr);
    ASSERT_EQ(d.volume->GetGeometry().inodeCount, 32768u);
    const quint64 total = Search(d.volume);
    EXPECT_GT(total, 0u);
    EXPECT_LE(total, quint64(bytes.size()) / 128);
}

// The root folder's block map leads through indirect blocks of zero blocks
// to four gigabytes of holes, and the block count is damaged too: the mount's
// root check and the root's data stop at what the image holds.
TEST(ExtDamage, BlockMapsAreBoundedByTheImage)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");
    QByteArray bytes = SmallImage({QStringLiteral("-t"), QStringLiteral("ext2"), QStringLiteral("-b"),
                                   QStringLiteral("1024"), QStringLiteral("-I"), QStringLiteral("128")});
    ASSERT_FALSE(bytes.isEmpty());
    const ByteReader r(bytes);
    const qint64 root = qint64(r.LE32(2048 + 8)) * 1024 + 128;
    ASSERT_EQ(r.LE16(quint64(root)) & 0xF000, 0x4000u) << "inode 2 should be the root folder";
    // Blocks 512 to 767 of a fresh volume are zeros; 900 and 901 list them.
    for (quint64 block : {900, 901})
        for (int i = 0; i < 256; ++i)
            PutLE(bytes, int(block * 1024 + 4 * i), 512 + i, 4);
    PutLE(bytes, int(root + 0x28 + 12 * 4), 902, 4);
    PutLE(bytes, int(root + 0x28 + 13 * 4), 900, 4);
    PutLE(bytes, int(root + 0x28 + 14 * 4), 901, 4);
    PutLE(bytes, int(root + 0x4), 0xFFFFFC00u, 4);
    PutLE(bytes, 1024 + 0x4, 0xFFFFFFFFu, 4);
    InMemory d(bytes);
    ASSERT_NE(d.volume, nullptr);
    CEntryHandle* handle = d.volume->GetRootEntry()->GetHandle();
    ASSERT_NE(handle, nullptr);
    EXPECT_GT(handle->GetSize(), 0u);
    EXPECT_LE(handle->GetSize(), quint64(bytes.size()));
}
