// The saved forms of a Btrfs volume and of a found superblock, the bounds a
// state stream's counts must keep, and the volume built from a found record.

#include "BtrfsFixtures.h"

#include "../VolumeTestFakes.h"

namespace {

using namespace BtrfsFixtures;

// Gives the low bytes of value, least significant first, so LE(47, 4) is 2F 00 00 00. The bounds
// test both searches for saved fields and overwrites them in this form.
QByteArray LE(quint64 value, int bytes)
{
    QByteArray b(bytes, '\0');
    FsBytes::PutLE(b, 0, value, bytes);
    return b;
}

} // namespace

TEST(BtrfsState, ListedVolumeRoundTrips)
{
    BTRFS_REQUIRE_IMAGE(path, "rootdir");
    Opened opened(path);
    ASSERT_TRUE(opened.volume);
    const QStringList tree = VolumeTree(opened.volume);
    VolumeFakes::MemoryStream stream;
    ASSERT_TRUE(opened.volume->SaveToStream(&stream));

    Opened other(path);
    ASSERT_TRUE(other.volume);
    VolumeFakes::MemoryStream reading(stream.bytes);
    ASSERT_TRUE(other.volume->LoadFromStream(&reading, 1)) << other.volume->GetStreamError().toStdString();
    // Loading must end exactly where saving did, so a field that only one side handles shows up
    // here.
    EXPECT_EQ(reading.position, stream.bytes.size());
    EXPECT_EQ(other.volume->GetCheckWord(), opened.volume->GetCheckWord());
    EXPECT_EQ(other.volume->GetChunkCount(), opened.volume->GetChunkCount());
    EXPECT_TRUE(other.volume->GetGeometry() == opened.volume->GetGeometry());
    const QStringList loaded = VolumeTree(other.volume);
    EXPECT_EQ(loaded.size(), tree.size());
    // A size mismatch above does not stop the test, hence the shorter length. Only the first
    // difference is reported, as one missing entry would shift all that follow.
    for (int i = 0; i < qMin(loaded.size(), tree.size()); ++i)
        if (loaded[i] != tree[i]) {
            ADD_FAILURE() << loaded[i].toStdString() << " is not " << tree[i].toStdString();
            break;
        }

    // Each prefix, from nothing to all but the last byte, must fail to load. left() gives the
    // whole array when asked for more than it holds, so the saved state has to be longer than
    // 10000 bytes.
    for (int cut : {0, 1, 200, 10000, int(stream.bytes.size()) - 1}) {
        Opened fresh(path);
        VolumeFakes::MemoryStream truncated(stream.bytes.left(cut));
        EXPECT_FALSE(fresh.volume->LoadFromStream(&truncated, 1)) << cut;
    }
}

// Counts and sizes a stream gives are checked before anything is made for
// them: chunk items of 47 and 65537 bytes and a leaf count of 2^32 - 1 fail.
TEST(BtrfsState, CountsAreBoundedBeforeUse)
{
    BTRFS_REQUIRE_IMAGE(path, "rootdir");
    Opened opened(path);
    ASSERT_TRUE(opened.volume);
    VolumeTree(opened.volume);
    VolumeFakes::MemoryStream stream;
    ASSERT_TRUE(opened.volume->SaveToStream(&stream));
    CVolumeBtrFS* v = opened.volume;
    quint64 total = 0;
    for (const BtrfsChunk& chunk : v->GetChunks())
        total += chunk.length;
    // These 21 bytes (8 + 1 + 8 + 4) end in the number of chunk items. The place is found by
    // content, so a change to the order or widths of the saved fields must be made here too.
    const QByteArray chunks = LE(quint64(v->GetChunkCount()), 8) + LE(1, 1) + LE(total, 8)
                              + LE(quint64(v->GetChunks().size()), 4);
    const int chunkAt = stream.bytes.indexOf(chunks);
    ASSERT_GT(chunkAt, 0);
    // Another 21 bytes (1 + 4 + 16), followed by the leaf count. The last match is taken and must
    // lie after the chunk fields.
    const QByteArray leaves = LE(1, 1) + LE(v->GetGeometry().nodeSize, 4) + QByteArray(v->GetGeometry().fsid, 16);
    const int leafAt = stream.bytes.lastIndexOf(leaves);
    ASSERT_GT(leafAt, chunkAt);
    // The first chunk item's size comes right after the 21 bytes at chunkAt, and the item count is
    // their last four, at chunkAt + 17.
    const struct {
        const char* what;
        int at;
        QByteArray value;
    } cases[] = {
        {"chunk item of 47 bytes", chunkAt + chunks.size(), LE(47, 4)},
        {"chunk item of 65537 bytes", chunkAt + chunks.size(), LE(65537, 4)},
        {"2^32 - 1 chunk items", chunkAt + chunks.size() - 4, LE(0xFFFFFFFF, 4)},
        {"2^32 - 1 leaves", leafAt + leaves.size(), LE(0xFFFFFFFF, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = stream.bytes;
        // The new value is as long as the old one, so every other field keeps its place and its
        // bytes.
        bytes.replace(c.at, c.value.size(), c.value);
        Opened fresh(path);
        VolumeFakes::MemoryStream reading(bytes);
        EXPECT_FALSE(fresh.volume->LoadFromStream(&reading, 1));
    }
}

// A found-superblock record: written field by field, read back, and the
// volume made from it keeps the found copy and builds its tree by the
// search only (its folders are not read on demand).
TEST(BtrfsState, ScanRecordRoundTripsAndBuildsAVolume)
{
    BTRFS_REQUIRE_IMAGE(path, "rootdir");
    const QByteArray image = ReadFile(path);
    BtrFSScanRecord record;
    record.sectorCount = quint64(image.size()) / 512;
    record.foundBytenr = 0x10000;
    for (int n = 0; n < 2; ++n) {
        const int at = int(BtrFS_SuperBlockOffset(n));
        record.copyPositions[n] = quint64(at);
        record.copyWords[n] = BtrFS_ParseSuperBlock(image.constData() + at, nullptr, n);
        // Copy n goes to slot n. Only slots 0 and 1 are filled, but the saved size below counts
        // four.
        record.images.replace(n * kBtrfsSuperBlockSize, kBtrfsSuperBlockSize, image.mid(at, kBtrfsSuperBlockSize));
    }
    record.checkWord = record.copyWords[0];
    BtrFS_ParseSuperBlock(image.constData() + 0x10000, &record.geometry, 0);
    record.foundPosition = 0x10000;
    record.foundSector = 0x10000 / 512;
    record.copiesFound = 2;
    record.copiesFitting = 2;
    record.grade = 8;
    record.label = QByteArray("fixture");
    VolumeFakes::MemoryStream stream;
    ASSERT_TRUE(BtrFS_SaveScanRecord(record, &stream));
    // The sum is 16589 bytes: 16384 for the images, 7 for the label and 198 for the rest.
    EXPECT_EQ(stream.bytes.size(), 1 + 8 * 3 + 4 + 2 + 64 + (1 + 20 + 8 + 8 + 16 + 16) + 16 + 4 * 4096 + 8 + 4 + 2 + 1 + 2 + 7 + 1);
    BtrFSScanRecord loaded;
    // Starts as true so that the check after loading proves the call cleared it.
    bool volumeFollows = true;
    VolumeFakes::MemoryStream reading(stream.bytes);
    ASSERT_TRUE(loaded.LoadFromStream(&reading, &volumeFollows));
    EXPECT_FALSE(volumeFollows);
    EXPECT_EQ(loaded.label, record.label);
    EXPECT_EQ(loaded.images, record.images);
    EXPECT_TRUE(loaded.geometry == record.geometry);
    BtrFSScanRecord unlabelled = record;
    unlabelled.label.clear();
    VolumeFakes::MemoryStream shorter;
    ASSERT_TRUE(BtrFS_SaveScanRecord(unlabelled, &shorter));
    EXPECT_EQ(shorter.bytes.size(), stream.bytes.size() - 7);

    Copy copy(image);
    ASSERT_TRUE(copy.device);
    auto* found = new CVolumeBtrFS(copy.device.get(), loaded);
    EXPECT_EQ(found->GetOrigin(), 2);
    EXPECT_EQ(found->GetLabel(), QStringLiteral("fixture"));
    EXPECT_TRUE(found->GetCheckWord() & BtrfsCheck::CopyKept);
    EXPECT_TRUE(found->GetCheckWord() & BtrfsCheck::LogicalSpace);
    // The tree is empty until RunScan, so the file found afterwards can only come from the search.
    EXPECT_EQ(found->GetRootEntry()->GetChildCount(), 0);
    ASSERT_TRUE(RunScan(copy.root, found));
    EXPECT_TRUE(Find(found, QStringLiteral("docs/deep/er/näme_ü.txt")));
    // The volume reads through the device that copy holds, so it goes first, before copy is
    // destroyed at the end of the test.
    delete found;
}
