/*
 * Mounts APFS images through the kernel and compares what it lists and reads with The Sleuth Kit,
 * the populator's manifest or values fixed here. The damage tests share a pattern: read an image
 * into memory, let Layout find the structure to hit, patch it, renew its checksum where the change
 * must get past that check, then open the bytes and look at messages, chosen checkpoint, volume
 * count and grade. The patches go to copies in memory, so the image files, which are reused
 * between runs, stay as made.
 */
#include "ApfsFixtures.h"

#include "../VolumeTestFakes.h"

#include "KernelErrors.h"

#include <gtest/gtest.h>

using namespace ApfsFixtures;
using FsBytes::PutLE;

namespace {

constexpr quint32 kBlock = 4096;

quint64 Le(const QByteArray& image, qint64 at, int bytes)
{
    return ByteReader(image.constData(), size_t(image.size())).LE(size_t(at), size_t(bytes));
}

// The byte offset is cast to int, so a block must lie below 2 GiB; the fixtures are 128 MiB. A
// block past the end comes back short or empty, which Layout's read callback reports as a failure.
QByteArray BlockOf(const QByteArray& image, quint64 block) { return image.mid(int(block * kBlock), int(kBlock)); }

// Stores a fresh checksum in the first eight bytes of the block. Call it after the last change to
// that block: a later patch makes the sum wrong again, and the mount then stops at the checksum
// instead of at the damage under test.
void Reseal(QByteArray& image, quint64 block)
{
    PutLE(image, int(block * kBlock), ApFS_Checksum(image.constData() + block * kBlock, kBlock), 8);
}

// Where the structures of an image's first volume lie.
struct Layout {
    quint64 checkpoint = 0;   // the superblock in the descriptor area
    quint64 spareDescriptor = 0;
    quint64 zeroBlock = 0;
    quint64 volume = 0;
    quint64 volumeMapTree = 0;
    quint64 treeRoot = 0;
    quint64 spaceManager = 0;

    // Follows the pointers by hand from block 0: the container's object map leads to the volume
    // superblock, and the volume's own map to its tree root. A field stays 0 when its search finds
    // nothing, hence the ASSERT_NE checks in the tests.
    explicit Layout(const QByteArray& image)
    {
        // Block 0 holds the descriptor area's first block at 112 and its length at 104. The mask
        // drops the length's top bit, which is not part of the count.
        const quint64 base = Le(image, 112, 8);
        const quint32 length = quint32(Le(image, 104, 4)) & 0x7FFFFFFF;
        for (quint32 k = 0; k < length; ++k) {
            // The last match in block order wins, whatever its transaction, so this suits an area
            // with one superblock. The zeroed block has two uses: a place to plant another
            // superblock, and an address where no object map is.
            if (BlockOf(image, base + k).mid(32, 4) == "NXSB")
                checkpoint = base + k;
            else if (BlockOf(image, base + k).count('\0') == int(kBlock))
                zeroBlock = spareDescriptor = base + k;
        }
        // The same walk over the area at 120, whose length is at 108: a block with the 16-bit type
        // 5 at offset 24 is taken as the space manager.
        for (quint32 k = 0; k < (quint32(Le(image, 108, 4)) & 0x7FFFFFFF); ++k) {
            const quint64 b = Le(image, 120, 8) + k;
            if (Le(image, qint64(b * kBlock + 24), 2) == 5)
                spaceManager = b;
        }
        auto read = [&image](quint64 b, QByteArray* out) {
            *out = BlockOf(image, b);
            return out->size() == int(kBlock);
        };
        // Two steps: 160 names the object map's block, and the field at 48 of that block names the
        // root of the map's tree. The map then turns the volume's id at 184 into a block.
        const quint64 mapTree = Le(image, qint64(Le(image, 160, 8) * kBlock + 48), 8);
        const ApFS_ObjectMap map = ApFS_ReadObjectMap(read, kBlock, 1u << 20, BlockOf(image, mapTree));
        volume = map.Lookup(Le(image, 184, 8), ~quint64(0)).block;
        const QByteArray v = BlockOf(image, volume);
        // The volume superblock has a map of its own at 128 and the id of its root tree at 136.
        // That id has to be looked up in this map, not in the container's.
        volumeMapTree = Le(image, qint64(Le(v, 128, 8) * kBlock + 48), 8);
        const ApFS_ObjectMap own = ApFS_ReadObjectMap(read, kBlock, 1u << 20, BlockOf(image, volumeMapTree));
        treeRoot = own.Lookup(Le(v, 136, 8), ~quint64(0)).block;
    }
};

// Keeps the order of the remaining entries, so a sorted list stays comparable. A path that is not
// in the list removes nothing.
QVector<Listed> Without(QVector<Listed> list, const QString& path)
{
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Listed& l) { return l.path == path; }), list.end());
    return list;
}

} // namespace

TEST(ApfsVolume, SampleContainerAgreesWithSleuthKit)
{
    if (!QFileInfo::exists(Sample()))
        GTEST_SKIP() << "the shared test data folder is absent: the public sample container is not checked";
    TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");
    Opened o(Sample());
    ASSERT_NE(o.volume, nullptr);
    EXPECT_EQ(o.volume->GetFileSystemType(), FsApfs);
    EXPECT_EQ(o.volume->GetLabel(), QStringLiteral("apfs_test"));
    // PstatFreeBlocks() gives the largest 64-bit number when pstat prints no count, so a failed
    // run cannot pass for a match.
    EXPECT_EQ(o.volume->GetFreeSpace() / o.volume->GetClusterSize(), PstatFreeBlocks(Sample()));
    const QVector<Listed> listed = List(o.volume);
    EXPECT_EQ(listed, Fls(Sample())) << o.messages.join(QLatin1Char('\n')).toStdString();
    for (const Listed& l : listed) {
        CEntry* e = Find(o.volume, QString(l.path).replace(QLatin1Char('/'), QLatin1Char('|')));
        ASSERT_NE(e, nullptr) << l.path.toStdString();
        if (!l.folder && !(e->GetAttributes() & (AttrLink | AttrCompressed))) {
            EXPECT_EQ(Md5(ReadEntry(e)), Md5(Icat(Sample(), l.inode))) << l.path.toStdString();
        }
    }
}

TEST(ApfsVolume, PopulatedContainerAgreesWithSleuthKit)
{
    APFS_REQUIRE_IMAGE(image, "basic");
    TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");
    TOOLKIT_REQUIRE_TOOL("apfsck", "apfsprogs");
    // The image is checked first, so that a mismatch below points at the reader rather than at a
    // badly made image.
    EXPECT_FALSE(FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("apfsck")), {image}).isNull());
    Opened o(image);
    ASSERT_NE(o.volume, nullptr);
    EXPECT_EQ(o.volume->GetLabel(), QStringLiteral("Tests"));
    EXPECT_EQ(o.volume->GetQualityGrade(nullptr, nullptr), HealthRating(8));
    // The second name of the hard link is left out: only the folder its inode
    // names lists it.
    const QVector<Listed> fls = Fls(image);
    // Pins the oracle's own output: an fls run that lists nothing cannot then agree with an
    // equally empty List().
    ASSERT_EQ(fls.size(), 12);
    EXPECT_EQ(List(o.volume), Without(fls, QStringLiteral("docs/deep/again.txt")));
    for (const Listed& l : List(o.volume)) {
        CEntry* e = Find(o.volume, QString(l.path).replace(QLatin1Char('/'), QLatin1Char('|')));
        ASSERT_NE(e, nullptr) << l.path.toStdString();
        if (!l.folder && !(e->GetAttributes() & (AttrLink | AttrCompressed))) {
            EXPECT_EQ(Md5(ReadEntry(e)), Md5(Icat(image, l.inode))) << l.path.toStdString();
        }
    }

    // Free blocks: the space manager's count and a test of every block agree with pstat.
    const quint64 free = PstatFreeBlocks(image);
    EXPECT_EQ(o.volume->GetFreeSpace() / kBlock, free);
    quint64 counted = 0;
    for (quint64 c = 0; c < o.volume->GetBlockCount(); ++c)
        counted += o.volume->IsClusterFree(c) ? 1 : 0;
    EXPECT_EQ(counted, free);
    // The edges: block 0 holds a superblock and is in use, and the block count itself is one past
    // the last block, which must not count as free.
    EXPECT_FALSE(o.volume->IsClusterFree(0));
    EXPECT_FALSE(o.volume->IsClusterFree(o.volume->GetBlockCount()));
}

TEST(ApfsVolume, EntriesShowWhatTheirRecordsSay)
{
    APFS_REQUIRE_IMAGE(image, "basic");
    Opened o(image);
    ASSERT_NE(o.volume, nullptr);
    // An extra bit within the masks fails as well as a missing one. docs|deep lacks a child
    // because the hard link's second name, again.txt, is not listed there; packed.txt is
    // incomplete because its data is not decoded.
    const struct {
        const char* path;
        quint32 attributes;
        quint32 stateFlags;
    } cases[] = {
        {"docs", AttrDirectory, 0},
        {"docs|deep", AttrDirectory, ApfsRecordState::ChildrenMissing},
        {"docs|deep|.hidden", AttrHidden, 0},
        {"link", AttrLink, 0},
        {"packed.txt", AttrCompressed, ApfsRecordState::DataIncomplete},
        {"hello.txt", 0, 0},
    };
    for (const auto& c : cases) {
        CEntry* e = Find(o.volume, QLatin1String(c.path));
        ASSERT_NE(e, nullptr) << c.path;
        EXPECT_EQ(e->GetAttributes() & (AttrDirectory | AttrHidden | AttrLink | AttrCompressed), c.attributes) << c.path;
        EXPECT_EQ(e->GetStateFlags() & 0x240, c.stateFlags) << c.path;
    }
    EXPECT_EQ(Find(o.volume, QStringLiteral("hello.txt"))->GetModificationTime(),
              QDateTime::fromSecsSinceEpoch(1577880002, Qt::UTC));

    // Compressed data is not decoded: the read fails rather than give zeros.
    CEntry* packed = Find(o.volume, QStringLiteral("packed.txt"));
    EXPECT_EQ(packed->GetTotalSize(), 21u);
    char buffer[21];
    int error = 0;
    EXPECT_FALSE(packed->ReadData(0, sizeof buffer, buffer, &error));
    EXPECT_EQ(error, int(ErrorNotSupported));

    // The sparse file reads zeros exactly where its extents say hole.
    CEntry* sparse = Find(o.volume, QStringLiteral("sparse.bin"));
    // One written block, a hole of two and a 200-byte tail: 4096 + 8192 + 200 = 12488 bytes. The
    // runs show the same three pieces, the hole as SparseStart with a count of 2.
    const QByteArray expected = QByteArray(int(kBlock), 'S') + QByteArray(2 * int(kBlock), '\0') + QByteArray(200, 'T');
    EXPECT_EQ(ReadEntry(sparse), expected);
    QVector<quint64> starts, counts;
    ASSERT_TRUE(sparse->GetClusterRuns(&starts, &counts));
    ASSERT_EQ(starts.size(), 3);
    EXPECT_EQ(starts[1], CEntryHandle::SparseStart);
    EXPECT_EQ(counts[1], 2u);

    // A file in three pieces: three runs, the last cut at the size.
    CEntry* big = Find(o.volume, QStringLiteral("docs|big.bin"));
    // The counts are in bytes here, as their sum is the file size; those of GetClusterRuns() above
    // are in blocks.
    ASSERT_TRUE(big->GetSectorRuns(&starts, &counts));
    ASSERT_EQ(counts.size(), 3);
    EXPECT_EQ(counts[0] + counts[1] + counts[2], big->GetTotalSize());
    CEntry* empty = Find(o.volume, QStringLiteral("zero.bin"));
    // A file without data succeeds with no runs. The vectors still hold the previous file's runs,
    // so the call has to clear them.
    EXPECT_TRUE(empty->GetClusterRuns(&starts, &counts));
    EXPECT_TRUE(starts.isEmpty());
}

TEST(ApfsVolume, DamagedNewestCheckpointFallsBackToTheOlderOne)
{
    APFS_REQUIRE_IMAGE(image, "basic");
    const QByteArray sound = ReadFile(image);
    const Layout at(sound);
    ASSERT_NE(at.checkpoint, 0u);
    ASSERT_NE(at.spareDescriptor, 0u);
    QVector<Listed> expected;
    {
        Opened o(sound);
        ASSERT_NE(o.volume, nullptr);
        EXPECT_EQ(o.volume->GetChosenBlock(), at.checkpoint);
        expected = List(o.volume);
    }

    // A newer checkpoint (xid 2) whose object map is a zeroed block, in the
    // descriptor area and at block 0.
    QByteArray damaged = sound;
    QByteArray newer = BlockOf(sound, at.checkpoint);
    PutLE(newer, 16, 2, 8);
    // zeroBlock and spareDescriptor are the same block, so this address points to where the new
    // superblock itself is copied. What counts is that no object map is there.
    PutLE(newer, 160, at.zeroBlock, 8);
    // With a wrong checksum the superblock would be dropped before its object map is tried, and
    // the expected message would not appear.
    PutLE(newer, 0, ApFS_Checksum(newer.constData(), kBlock), 8);
    damaged.replace(int(at.spareDescriptor * kBlock), int(kBlock), newer);
    damaged.replace(0, int(kBlock), newer);
    Opened o(damaged);
    ASSERT_NE(o.volume, nullptr);
    EXPECT_EQ(o.volume->GetFileSystemType(), FsApfs);
    EXPECT_TRUE(o.Said(QStringLiteral("Invalid ObjectsMap in cluster #%1").arg(at.zeroBlock)))
        << o.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(o.volume->GetChosenBlock(), at.checkpoint);
    EXPECT_EQ(List(o.volume), expected);
    quint64 passed = 0, made = 0;
    EXPECT_EQ(o.volume->GetQualityGrade(&passed, &made), HealthRating(2));
    // CheckpointMatches is not in the set, because block 0 is newer than the mounted checkpoint.
    // Its absence goes with grade 2 in place of 8, as in
    // BlockZeroMatchesOnlyAnOlderCopyOfTheSameContainer.
    EXPECT_EQ(passed, CVolumeApFS::CheckpointFound | CVolumeApFS::FirstBlockValid | CVolumeApFS::AllTreesRead
                          | CVolumeApFS::SomeTreeRead);
}

TEST(ApfsVolume, StaleOldSuperblockCostsOneMoreTry)
{
    // Block 0 says transaction 1000 and its object map is unreadable; the
    // descriptor area holds only the superblock of transaction 1. The search
    // tries the two transactions found, not every number in between.
    APFS_REQUIRE_IMAGE(image, "basic");
    QByteArray damaged = ReadFile(image);
    // Built before the patch, because Layout follows the object map address in block 0 that is
    // overwritten below.
    const Layout at(damaged);
    PutLE(damaged, 16, 1000, 8);
    PutLE(damaged, 160, at.zeroBlock, 8);
    Reseal(damaged, 0);
    Opened o(damaged);
    ASSERT_NE(o.volume, nullptr);
    EXPECT_EQ(o.messages.filter(QStringLiteral("Invalid ObjectsMap")).size(), 1)
        << o.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(o.volume->GetChosenBlock(), at.checkpoint);
    EXPECT_NE(Find(o.volume, QStringLiteral("docs|big.bin")), nullptr);
}

// A container whose later transaction went only to the checkpoint area (block
// 0 still holds the first, an empty volume) mounts the newest checkpoint: the
// files of the populator's manifest, with their contents, as The Sleuth Kit
// lists them, and the full grade, as block 0 being older is normal.
TEST(ApfsVolume, NewestCheckpointIsMountedWhenBlockZeroIsOlder)
{
    APFS_REQUIRE_IMAGE(image, "later");
    const QByteArray bytes = ReadFile(image);
    ASSERT_EQ(Le(bytes, 16, 8), 1u) << "block 0 stays at the first transaction";
    const QStringList manifest = Manifest(image);
    ASSERT_EQ(manifest.size(), 12);
    Opened o(image);
    ASSERT_NE(o.volume, nullptr);
    EXPECT_EQ(Le(BlockOf(bytes, o.volume->GetChosenBlock()), 16, 8), 2u);
    quint64 passed = 0, made = 0;
    EXPECT_EQ(o.volume->GetQualityGrade(&passed, &made), HealthRating(8)) << std::hex << passed;
    EXPECT_TRUE(passed & CVolumeApFS::CheckpointMatches);
    EXPECT_TRUE(o.messages.isEmpty()) << o.messages.join(QLatin1Char('\n')).toStdString();

    QStringList listed;
    for (const Listed& l : List(o.volume))
        listed << l.path;
    QStringList written;
    for (const QString& line : manifest) {
        // Splitting at spaces works only while the populator's paths contain none. f[2] and f[3]
        // are read as size and MD5 for "file" lines alone.
        const QStringList f = line.split(QLatin1Char(' '));
        SCOPED_TRACE(line.toStdString());
        if (f[0] == QLatin1String("second"))
            continue;   // only the folder its inode names lists it
        written << f[1];
        CEntry* e = Find(o.volume, QString(f[1]).replace(QLatin1Char('/'), QLatin1Char('|')));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(bool(e->GetAttributes() & AttrDirectory), f[0] == QLatin1String("folder"));
        EXPECT_EQ(bool(e->GetAttributes() & AttrLink), f[0] == QLatin1String("link"));
        if (f[0] == QLatin1String("file")) {
            EXPECT_EQ(e->GetTotalSize(), f[2].toULongLong());
            EXPECT_EQ(QString::fromLatin1(Md5(ReadEntry(e))), f[3]);
        }
    }
    listed.sort();
    written.sort();
    EXPECT_EQ(listed, written);
    if (TestUtil::ToolAvailable(QStringLiteral("fls"))) {
        EXPECT_EQ(List(o.volume), Without(Fls(image), QStringLiteral("docs/deep/again.txt")));
    }
    // The requirement comes last, so the manifest checks above run even where fls is absent.
    TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");
}

// Block 0 counts as matching the mounted checkpoint when it is the same
// superblock or an older one of the same container; one of another container
// does not. (A newer block 0 whose transaction fails is
// DamagedNewestCheckpointFallsBackToTheOlderOne.)
TEST(ApfsVolume, BlockZeroMatchesOnlyAnOlderCopyOfTheSameContainer)
{
    APFS_REQUIRE_IMAGE(image, "later");
    const QByteArray sound = ReadFile(image);
    const struct {
        const char* what;
        int offset;
        quint64 value;
        bool matches;
    } cases[] = {
        {"as written", -1, 0, true},
        {"another container's identity", 72, 0x1234, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = sound;
        if (c.offset >= 0) {
            PutLE(bytes, c.offset, c.value, 8);
            // Without a renewed checksum block 0 would be refused outright, as in
            // DamagedFirstBlockIsNotAContainer, and its identity would not come into play.
            Reseal(bytes, 0);
        }
        Opened o(bytes);
        ASSERT_NE(o.volume, nullptr);
        EXPECT_EQ(Le(BlockOf(bytes, o.volume->GetChosenBlock()), 16, 8), 2u);
        EXPECT_NE(Find(o.volume, QStringLiteral("docs|big.bin")), nullptr);
        quint64 passed = 0;
        const HealthRating grade = o.volume->GetQualityGrade(&passed, nullptr);
        EXPECT_EQ(bool(passed & CVolumeApFS::CheckpointMatches), c.matches);
        EXPECT_EQ(grade, HealthRating(c.matches ? 8 : 2));
    }
}

TEST(ApfsVolume, DamageIsReportedAndLosesOnlyWhatItHits)
{
    APFS_REQUIRE_IMAGE(image, "basic");
    const QByteArray sound = ReadFile(image);
    const Layout at(sound);
    struct Case {
        const char* what;
        quint64 block;
        int offset;
        quint64 value;
        // When true, value is ORed into the eight bytes at offset (a value of 0 clears them) and
        // the checksum is renewed, so the content is what gets judged. When false, value is XORed
        // into one byte and the old checksum stays, so the checksum fails.
        bool reseal;
        QString message;
        // 0 when the volume superblock is refused; 1 when the volume is accepted, even if its tree
        // cannot be read. The container itself mounts in both cases.
        int volumes;
        bool treeRead;
    };
    // The features at 56 are bits: 0x101 sets 0x1 and 0x100, and the message names only 0x100, as
    // 0x1 is accepted. Clearing the field at 264 makes the volume count as encrypted. The bit 0x10
    // at 40 changes nothing: no message is expected and the tree is read.
    const Case cases[] = {
        {"volume superblock checksum", at.volume, 300, 1, false,
         QStringLiteral("Invalid VolumeObject in cluster #%1").arg(at.volume), 0, false},
        {"volume map tree checksum", at.volumeMapTree, 100, 1, false,
         QStringLiteral("Invalid ObjectsMapTree in cluster #%1").arg(at.volumeMapTree), 1, false},
        {"tree root checksum", at.treeRoot, 100, 1, false, QStringLiteral("Error analyzing Root B-Tree"), 1, false},
        {"sealed volume", at.volume, 56, 0x20, true, QStringLiteral("is a sealed volume"), 0, false},
        {"unknown incompatible feature", at.volume, 56, 0x101, true,
         QStringLiteral("uses incompatible features 0x100"), 0, false},
        {"encrypted volume", at.volume, 264, 0, true, QStringLiteral("FileSystem in #%1 is encrypted").arg(at.volume),
         0, false},
        {"volume group member", at.volume, 40, 0x10, true, QString(), 1, true},
    };
    for (const Case& c : cases) {
        QByteArray damaged = sound;
        const int pos = int(c.block * kBlock) + c.offset;
        if (c.reseal) {
            PutLE(damaged, pos, Le(damaged, pos, 8) | c.value, 8);
            if (c.value == 0)
                PutLE(damaged, pos, 0, 8);
            Reseal(damaged, c.block);
        } else {
            damaged[pos] = char(damaged[pos] ^ c.value);
        }
        Opened o(damaged);
        ASSERT_NE(o.volume, nullptr) << c.what;
        if (!c.message.isEmpty()) {
            EXPECT_TRUE(o.Said(c.message)) << c.what << "\n" << o.messages.join(QLatin1Char('\n')).toStdString();
        }
        EXPECT_EQ(o.volume->GetAcceptedVolumeCount(), c.volumes) << c.what;
        EXPECT_EQ(Find(o.volume, QStringLiteral("docs|big.bin")) != nullptr, c.treeRead) << c.what;
        if (c.volumes == 1 && !c.treeRead) {
            EXPECT_EQ(o.volume->GetQualityGrade(nullptr, nullptr), HealthRating(1)) << c.what;
        }
    }
}

TEST(ApfsVolume, DamagedFirstBlockIsNotAContainer)
{
    // Recognition already refuses it; a remount of a container whose block 0
    // went bad gives up as well and keeps no entries.
    APFS_REQUIRE_IMAGE(image, "basic");
    QByteArray damaged = ReadFile(image);
    damaged[200] = char(damaged[200] ^ 1);
    {
        Opened o(damaged);
        EXPECT_EQ(o.volume, nullptr);
    }
    Opened o(ReadFile(image));
    ASSERT_NE(o.volume, nullptr);
    // Changes the bytes behind the mounted volume, so the damage is first met by Remount().
    Disk::BytesImageHandle* handle = Disk::HandleOf(o.memory.get());
    handle->data[200] = char(handle->data[200] ^ 1);
    o.volume->Remount();
    EXPECT_TRUE(o.Said(QStringLiteral("Invalid first SuperCluster")));
    EXPECT_EQ(o.volume->GetFileSystemType(), FsUnknown);
    EXPECT_EQ(o.volume->GetRootEntry(), nullptr);
    EXPECT_EQ(o.volume->GetMetadataEntryCount(), 0);
}

TEST(ApfsVolume, SpaceManagerRules)
{
    APFS_REQUIRE_IMAGE(image, "empty");
    const QByteArray sound = ReadFile(image);
    const Layout at(sound);
    ASSERT_NE(at.spaceManager, 0u);
    {
        Opened o(sound);
        ASSERT_NE(o.volume, nullptr);
        // 128 MiB in blocks of 4096 bytes is 32768 blocks, exactly the 4096 * 8 bits of one bitmap
        // block, hence one chunk.
        EXPECT_EQ(o.volume->GetChunkCount(), 1);
        if (TestUtil::ToolAvailable(QStringLiteral("pstat"))) {
            EXPECT_EQ(o.volume->GetFreeSpace() / kBlock, PstatFreeBlocks(image));
        }
    }
    const QByteArray sm = BlockOf(sound, at.spaceManager);
    // The field at 80 is an offset within the space manager block, and the address of the
    // chunk-info block is stored there. The first chunk's entry starts at 40 of that block, with
    // its block count 16 bytes in and its free count 20 bytes in.
    const quint64 chunkInfo = Le(sm, Le(sm, 80, 4), 8);
    const int chunk = int(chunkInfo * kBlock) + 40;
    const quint64 chunkBlocks = Le(sound, chunk + 16, 4);
    const struct {
        const char* what;
        std::function<void(QByteArray&)> change;
    } cases[] = {
        {"a second device", [&](QByteArray& b) { PutLE(b, int(at.spaceManager * kBlock) + 96, 1, 8); }},
        {"a wholly free chunk that has a bitmap",
         [&](QByteArray& b) {
             // Both free counts are set to the chunk's full size, so the totals agree and only the
             // presence of a bitmap contradicts them. The chunk-info block is resealed here
             // because the loop reseals the space manager alone.
             PutLE(b, chunk + 20, chunkBlocks, 4);
             PutLE(b, int(at.spaceManager * kBlock) + 72, chunkBlocks, 8);
             Reseal(b, chunkInfo);
         }},
        {"free count that disagrees", [&](QByteArray& b) { PutLE(b, int(at.spaceManager * kBlock) + 72, 7, 8); }},
    };
    for (const auto& c : cases) {
        QByteArray damaged = sound;
        c.change(damaged);
        Reseal(damaged, at.spaceManager);
        Opened o(damaged);
        ASSERT_NE(o.volume, nullptr) << c.what;
        // One broken rule drops the space data as a whole: no chunks, no free space, no block
        // reported free. The volume is still accepted.
        EXPECT_EQ(o.volume->GetChunkCount(), 0) << c.what;
        EXPECT_EQ(o.volume->GetFreeSpace(), 0u) << c.what;
        EXPECT_FALSE(o.volume->IsClusterFree(o.volume->GetBlockCount() - 1)) << c.what;
        EXPECT_EQ(o.volume->GetAcceptedVolumeCount(), 1) << c.what;
    }
    TOOLKIT_REQUIRE_TOOL("pstat", "sleuthkit");
}

TEST(ApfsVolume, BootRecordLayoutAndVolumeChoice)
{
    APFS_REQUIRE_IMAGE(image, "basic");
    Opened o(image);
    ASSERT_NE(o.volume, nullptr);
    CVolumeApFS* v = o.volume;
    // The request's content does not matter: arbitrary bytes and an empty request get the same 12
    // bytes, a 4-byte 11 and the 8-byte number of the chosen block.
    const QByteArray reply = v->QueryLayout(QByteArray("anything at all"));
    ASSERT_EQ(reply.size(), 12);
    EXPECT_EQ(Le(reply, 0, 4), 11u);
    EXPECT_EQ(Le(reply, 4, 8), v->GetChosenBlock());
    EXPECT_EQ(v->QueryLayout(QByteArray()), reply);

    QByteArray record(int(Apfs::SuperblockBytes), '\0');
    quint64 offset = 1;
    int error = -1;
    // Index 0 is the mounted checkpoint, 1 is block 0, and 2 is refused. With a null buffer the
    // call still gives the offset.
    ASSERT_TRUE(v->ReadBootRecord(0, record.data(), &offset, &error));
    EXPECT_EQ(offset, v->GetChosenBlock() * kBlock);
    EXPECT_EQ(record.mid(32, 4), QByteArray("NXSB"));
    EXPECT_TRUE(v->ReadBootRecord(1, nullptr, &offset, &error));
    EXPECT_EQ(offset, 0u);
    EXPECT_FALSE(v->ReadBootRecord(2, nullptr, &offset, &error));
    QByteArray layout;
    int size = 0;
    // backup starts at 1, so the 0 expected below must have been written by the call.
    quint64 primary = 0, backup = 1;
    EXPECT_TRUE(v->GetBootRecordInfo(&layout, &size, &primary, &backup));
    EXPECT_EQ(size, 1384);
    EXPECT_EQ(layout.size(), 2048);
    EXPECT_EQ(layout.left(1384), record);
    EXPECT_EQ(primary, v->GetChosenBlock() * kBlock);
    EXPECT_EQ(backup, 0u);

    // One volume: chosen at once, its "root" folder is the root.
    quint8 current = 0;
    EXPECT_EQ(v->GetSelectedVolume(), 1);
    // current receives the selection held before the call: 1 here, where copy 2 is refused, and 0
    // at SelectCopy(1) further down, which leaves the container view. Copy 0 is the whole
    // container, copy 1 its first volume.
    EXPECT_FALSE(v->SelectCopy(2, 0, &current));
    EXPECT_EQ(current, 1);
    ASSERT_TRUE(v->SelectCopy(0, 0, &current));
    EXPECT_EQ(v->GetLabel(), QStringLiteral("Container ApFS"));
    EXPECT_EQ(v->GetRootEntry()->GetDisplayName(), QStringLiteral("$Container"));
    // In the container view a volume is a folder, its name prefixed with '$', and its files lie
    // one level deeper, under "root". With the volume selected they are directly under the root
    // entry.
    CEntry* folder = Child(v->GetRootEntry(), QStringLiteral("$Tests"));
    ASSERT_NE(folder, nullptr);
    EXPECT_NE(Child(folder, QStringLiteral("$ObjectsMapTree")), nullptr);
    EXPECT_NE(Child(Child(folder, QStringLiteral("root")), QStringLiteral("hello.txt")), nullptr);
    ASSERT_TRUE(v->SelectCopy(1, 0, &current));
    EXPECT_EQ(current, 0);
    EXPECT_EQ(v->GetLabel(), QStringLiteral("Tests"));
    EXPECT_NE(Child(v->GetRootEntry(), QStringLiteral("hello.txt")), nullptr);
    CEntry* super = v->GetMetadataEntry(0);
    ASSERT_EQ(super->GetDisplayName(), QStringLiteral("$SuperCluster"));
    EXPECT_EQ(ReadEntry(super).mid(32, 4), QByteArray("NXSB"));
}

TEST(ApfsVolume, SavedStateListsAndReadsWithoutTheContainer)
{
    APFS_REQUIRE_IMAGE(image, "basic");
    Opened o(image);
    ASSERT_NE(o.volume, nullptr);
    VolumeFakes::MemoryStream stream;
    ASSERT_TRUE(o.volume->SaveToStream(&stream));
    EXPECT_EQ(stream.bytes.left(4), QByteArray("9d15"));
    EXPECT_EQ(Le(stream.bytes, 12, 4), kBlock);   // a chosen checkpoint saves one block

    Opened other(image);
    ASSERT_NE(other.volume, nullptr);
    VolumeFakes::MemoryStream reading(stream.bytes);
    ASSERT_TRUE(other.volume->LoadFromStream(&reading, 1)) << other.volume->GetStreamError().toStdString();
    EXPECT_EQ(List(other.volume), List(o.volume));
    EXPECT_EQ(ReadEntry(Find(other.volume, QStringLiteral("docs|big.bin"))),
              ReadEntry(Find(o.volume, QStringLiteral("docs|big.bin"))));

    // Another family's record, a cut stream and lengths beyond any mount are refused.
    VolumeFakes::MemoryStream wrongTag(QByteArray("9d16") + stream.bytes.mid(4));
    EXPECT_FALSE(other.volume->LoadFromStream(&wrongTag, 1));
    // 3 ends inside the tag, 11 before the block length at 12, 200 inside the saved block, which
    // spans bytes 16 to 4111, and 5000 after it.
    for (int cut : {3, 11, 200, 5000, stream.bytes.size() / 2}) {
        VolumeFakes::MemoryStream truncated(stream.bytes.left(cut));
        EXPECT_FALSE(other.volume->LoadFromStream(&truncated, 1)) << cut;
    }
    // Keeps the first 16 bytes and the block, puts a 1 in place of the next four bytes, takes 984
    // bytes from 4116 on, then appends another 1 and a length of 0xFFFFFFFF with nothing behind
    // it. The load has to refuse that length.
    QByteArray huge = stream.bytes.left(16 + 4096);
    huge += QByteArray("\x01\x00\x00\x00", 4) + stream.bytes.mid(20 + 4096, 984);
    huge += QByteArray("\x01\x00\x00\x00", 4) + QByteArray("\xFF\xFF\xFF\xFF", 4);
    VolumeFakes::MemoryStream bounded(huge);
    EXPECT_FALSE(other.volume->LoadFromStream(&bounded, 1));
}
