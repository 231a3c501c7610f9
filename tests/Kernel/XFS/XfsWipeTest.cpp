// Free blocks of XFS volumes against xfs_db's free-space listing: the test of
// single blocks, the wipe of every free extent (in runs, nothing else
// touched, xfs_repair still content), the volumes it refuses, and the
// superblock for the editor.

#include "XfsFixtures.h"

#include <QTemporaryDir>

#include <algorithm>

namespace {

using namespace XfsFixtures;

struct FreeExtent {
    quint64 first;  // block on the volume
    quint64 count;
};

// The records of each group's by-block free-space tree as xfs_db prints
// them, as volume blocks (the trees of these small images are one leaf; the
// free list's blocks, which "freesp" also counts, are not in them).
QVector<FreeExtent> DbFreeExtents(const QString& image, quint32 agCount, quint64 agBlocks)
{
    QVector<FreeExtent> extents;
    static const QRegularExpression record(QStringLiteral("^\\d+:\\[(\\d+),(\\d+)\\]"),
                                           QRegularExpression::MultilineOption);
    for (quint32 ag = 0; ag < agCount; ++ag) {
        const QString output = XfsDb(image, {QStringLiteral("agf %1").arg(ag), QStringLiteral("addr bnoroot"),
                                             QStringLiteral("p level recs")});
        if (!output.startsWith(QLatin1String("level = 0")))
            return {};
        for (auto it = record.globalMatch(output); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            extents.append({ag * agBlocks + m.captured(1).toULongLong(), m.captured(2).toULongLong()});
        }
    }
    return extents;
}

QByteArray Pattern(quint32 size)
{
    QByteArray pattern(int(size), '\0');
    for (quint32 i = 0; i < size; ++i)
        pattern[int(i)] = char(0xA5 ^ (i * 13));
    return pattern;
}

} // namespace

// The first and last block of every free extent are free, the block after
// one is not (unless another extent starts there), and neither are the
// blocks of the superblock and the root folder's inode.
TEST(XfsFreeSpace, BlocksAreFreeExactlyWhereXfsDbSays)
{
    XFS_REQUIRE_IMAGE(path, "v5-btree");
    Opened opened(path);
    ASSERT_TRUE(opened.volume);
    CVolumeXFS* volume = opened.volume;
    const XfsGeometry& g = volume->GetGeometry();
    const QVector<FreeExtent> extents = DbFreeExtents(path, g.agCount, g.agBlocks);
    ASSERT_GT(extents.size(), 4);
    QSet<quint64> starts;
    for (const FreeExtent& e : extents)
        starts.insert(e.first);
    for (const FreeExtent& e : extents) {
        EXPECT_TRUE(volume->IsClusterFree(e.first)) << e.first;
        EXPECT_TRUE(volume->IsClusterFree(e.first + e.count - 1)) << e.first + e.count - 1;
        const quint64 after = e.first + e.count;
        if (!starts.contains(after) && after % volume->GetGeometry().agBlocks) {
            EXPECT_FALSE(volume->IsClusterFree(after)) << after;
        }
    }
    EXPECT_FALSE(volume->IsClusterFree(0));
    EXPECT_FALSE(volume->IsClusterFree(volume->GetGeometry().rootInode >> volume->GetGeometry().inodePerBlockBits));
    EXPECT_FALSE(volume->IsClusterFree(volume->GetGeometry().dataBlocks));
}

// Exactly the free blocks take the pattern, written in runs; the rest of the
// image is as it was and xfs_repair finds nothing to mend.
TEST(XfsWipe, FreeBlocksTakeThePatternAndNothingElseChanges)
{
    XFS_REQUIRE_IMAGE(path, "v5-btree");
    const QByteArray before = ReadFile(path);
    ASSERT_FALSE(before.isEmpty());
    Copy copy(before);
    ASSERT_TRUE(copy.volume);
    const XfsGeometry& g = copy.volume->GetGeometry();
    const QVector<FreeExtent> extents = DbFreeExtents(path, g.agCount, g.agBlocks);
    quint64 freeBlocks = 0;
    for (const FreeExtent& e : extents)
        freeBlocks += e.count;
    ASSERT_GT(freeBlocks, 1000u);
    ASSERT_EQ(copy.volume->SetWipeParameters(copy.job, true), g.dataBlocks);
    const QByteArray pattern = Pattern(g.blockSize);
    bool ignoreAll = false;
    copy.handle->writes = 0;
    EXPECT_TRUE(copy.volume->WipeFreeSpace(pattern.constData(), g.blockSize, &ignoreAll));
    copy.volume->ClearWipeParameters();
    EXPECT_LT(copy.handle->writes, int(freeBlocks / 8)) << "free blocks are written in runs";
    QByteArray expected = before;
    for (const FreeExtent& e : extents)
        for (quint64 block = e.first; block < e.first + e.count; ++block)
            expected.replace(int(block * g.blockSize), int(g.blockSize), pattern);
    ASSERT_EQ(copy.Bytes().size(), expected.size());
    EXPECT_TRUE(copy.Bytes() == expected);
    EXPECT_TRUE(copy.questions.isEmpty());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString wiped = ExtWipe::Save(dir, copy.Bytes());
    EXPECT_FALSE(FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("xfs_repair")), {QStringLiteral("-n"), wiped})
                     .isNull())
        << "xfs_repair -n finds damage";
}

// Run by a job, the wipe shows how far it is: the position climbs through
// the volume's blocks to its end.
TEST(XfsWipe, ProgressClimbsToTheEnd)
{
    XFS_REQUIRE_IMAGE(path, "v5-btree");
    Copy copy(ReadFile(path));
    ASSERT_TRUE(copy.volume);
    const quint32 blockSize = copy.volume->GetGeometry().blockSize;
    const QByteArray pattern = Pattern(blockSize);
    quint64 total = 0;
    bool passed = false;
    const QVector<quint64> shown = copy.StepProgress(
        [&](CProcess* job) { return total = copy.volume->SetWipeParameters(job, true); },
        [&] {
            bool ignoreAll = false;
            return copy.volume->WipeFreeSpace(pattern.constData(), blockSize, &ignoreAll);
        },
        &passed);
    copy.volume->ClearWipeParameters();
    EXPECT_TRUE(passed);
    ASSERT_GT(total, 0u);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_GT(shown.isEmpty() ? 0 : shown.last(), total / 2);
}

// A volume with a log to replay (blocks the replay claims may be listed as
// free), and one on read-only storage, are refused: the job is told, the
// total is 0 and nothing is written.
TEST(XfsWipe, RefusesVolumesItMustNotWrite)
{
    struct Case {
        const char* image;
        bool readOnly;
        const char* reason;
    };
    for (const Case& c : {Case{"v5-dirty", false, "log holds changes to replay"},
                          Case{"v5", true, "read-only"}}) {
        SCOPED_TRACE(c.image);
        XFS_REQUIRE_IMAGE(path, c.image);
        if (QLatin1String(c.image) == QLatin1String("v5-dirty")) {
            const QString log = QString::fromUtf8(
                FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("xfs_logprint")), {QStringLiteral("-t"),
                                                                                             path}));
            ASSERT_TRUE(log.contains(QLatin1String("<DIRTY>"))) << log.left(400).toStdString();
        }
        Copy copy(ReadFile(path));
        ASSERT_TRUE(copy.volume);
        copy.handle->writable = !c.readOnly;
        copy.handle->writes = 0;
        EXPECT_EQ(copy.volume->SetWipeParameters(copy.job, true), 0u);
        bool ignoreAll = false;
        const QByteArray pattern = Pattern(4096);
        EXPECT_FALSE(copy.volume->WipeFreeSpace(pattern.constData(), 4096, &ignoreAll));
        EXPECT_EQ(copy.handle->writes, 0);
        ASSERT_EQ(copy.questions.size(), 1);
        EXPECT_EQ(copy.questions[0].code, int(WipeError));
        EXPECT_TRUE(copy.Said(QLatin1String(c.reason))) << copy.messages.join(QLatin1Char('\n')).toStdString();
    }
}

// Copy 0 is the primary superblock as stored; copies past the groups fail;
// the editor's image is the primary in disk order, with the next group's
// copy as backup.
TEST(XfsWipe, SuperblockForTheEditor)
{
    XFS_REQUIRE_IMAGE(path, "v5");
    Opened opened(path);
    ASSERT_TRUE(opened.volume);
    CVolumeXFS* volume = opened.volume;
    const QByteArray disk = ReadFile(path);
    char record[512];
    quint64 offset = 0;
    int error = 0;
    ASSERT_TRUE(volume->ReadBootRecord(0, record, &offset, &error));
    EXPECT_EQ(QByteArray(record, 512), disk.left(512));
    EXPECT_FALSE(volume->ReadBootRecord(volume->GetGeometry().agCount, record, &offset, &error));
    QByteArray layout;
    int size = 0;
    quint64 primary = 1, backup = 0;
    ASSERT_TRUE(volume->GetBootRecordInfo(&layout, &size, &primary, &backup));
    EXPECT_EQ(size, 512);
    EXPECT_EQ(primary, 0u);
    EXPECT_EQ(backup, volume->GetGeometry().agBytes);
    // Everything but the checksum, which the conversion does not keep.
    EXPECT_EQ(layout.left(224), disk.left(224));
    EXPECT_EQ(layout.mid(228, 284), disk.mid(228, 284));
}
