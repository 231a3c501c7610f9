// The free-space wipe of a JFS volume: only the blocks the block map marks
// free receive the pattern, in runs, the files keep their data and
// jfs_fsck still finds the volume clean; unclean or damaged volumes are not
// wiped.

#include "JfsFixtures.h"

#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

#include <cstring>

using namespace JfsFixtures;

namespace {

// The persistent map bit of every block of the volume, from the image's
// block map (dmap pages start at page 4 of the map at block 16).
QVector<bool> FreeBlocks(const QByteArray& image, quint64 blocks)
{
    QVector<bool> free(int(blocks), false);
    for (quint64 b = 0; b < blocks; ++b) {
        const quint64 dmap = (16 + 4 + b / 8192) * 4096;
        const quint64 i = b % 8192;
        const quint32 word = qFromLittleEndian<quint32>(image.constData() + dmap + 3072 + 4 * (i / 32));
        free[int(b)] = !(word & (0x80000000u >> (i % 32)));
    }
    return free;
}

} // namespace

TEST(JfsWipe, OverwritesOnlyFreeBlocksInRuns)
{
    JFS_REQUIRE_IMAGE(image, "tree");
    const QByteArray before = XfsFixtures::ReadFile(image);
    Copy copy(before);
    ASSERT_NE(copy.volume, nullptr);
    const quint64 blocks = copy.volume->GetGeometry().blocks;
    const QVector<bool> free = FreeBlocks(before, blocks);
    const int freeCount = int(std::count(free.begin(), free.end(), true));
    ASSERT_GT(freeCount, 1000);

    const quint64 total = copy.volume->SetWipeParameters(copy.job, true);
    EXPECT_EQ(total, copy.volume->FilesetInodeCount() + blocks);
    const QByteArray pattern(4096, char(0xA5));
    bool ignoreAll = false;
    copy.handle->writes = 0;
    ASSERT_TRUE(copy.volume->WipeFreeSpace(pattern.constData(), 4096, &ignoreAll));
    copy.volume->ClearWipeParameters();
    EXPECT_TRUE(copy.questions.isEmpty());
    // The progress covers the blocks only, so it ends below the total.
    EXPECT_LT(copy.handle->writes, freeCount / 8);

    const QByteArray& after = copy.Bytes();
    int wiped = 0, kept = 0;
    for (quint64 b = 0; b < blocks; ++b) {
        const QByteArray now = after.mid(int(b * 4096), 4096);
        if (free[int(b)])
            wiped += now == pattern ? 1 : 0;
        else
            kept += now == before.mid(int(b * 4096), 4096) ? 1 : 0;
    }
    EXPECT_EQ(wiped, freeCount);
    EXPECT_EQ(kept, int(blocks) - freeCount);

    Copy reread(after);
    ASSERT_NE(Scanned(reread.root, reread.volume), nullptr);
    EXPECT_EQ(XfsFixtures::VolumeTree(reread.volume), ExpectedTree(QStringLiteral("tree")));
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("wiped.img")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(after);
    file.close();
    const QString fsck = QString::fromUtf8(
        FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("jfs_fsck")), {QStringLiteral("-n"), file.fileName()}));
    EXPECT_TRUE(fsck.contains(QStringLiteral("Filesystem is clean"))) << fsck.toStdString();
}

// Run by a job, the wipe shows how far it is: the position climbs through
// the volume's blocks, most of the wipe's total.
TEST(JfsWipe, ProgressClimbsThroughTheBlocks)
{
    JFS_REQUIRE_IMAGE(image, "tree");
    Copy copy(XfsFixtures::ReadFile(image));
    ASSERT_NE(copy.volume, nullptr);
    const QByteArray pattern(4096, char(0x3C));
    quint64 total = 0;
    bool passed = false;
    const QVector<quint64> shown = copy.StepProgress(
        [&](CProcess* job) { return total = copy.volume->SetWipeParameters(job, true); },
        [&] {
            bool ignoreAll = false;
            return copy.volume->WipeFreeSpace(pattern.constData(), 4096, &ignoreAll);
        },
        &passed);
    copy.volume->ClearWipeParameters();
    EXPECT_TRUE(passed);
    ASSERT_GT(total, 0u);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_GT(shown.isEmpty() ? 0 : shown.last(), total / 2);
}

TEST(JfsWipe, RefusesWhatItMustNotWipe)
{
    JFS_REQUIRE_IMAGE(image, "tree");
    const QByteArray bytes = XfsFixtures::ReadFile(image);
    const QByteArray pattern(4096, char(0x11));
    bool ignoreAll = false;
    {
        Copy copy(bytes);
        // Prepared without the free-space flag, the wipe does nothing.
        EXPECT_GT(copy.volume->SetWipeParameters(copy.job, false), 0u);
        EXPECT_FALSE(copy.volume->WipeFreeSpace(pattern.constData(), 4096, &ignoreAll));
        EXPECT_EQ(copy.Bytes(), bytes);
    }
    {
        // A volume that was not unmounted cleanly (its state in both copies).
        QByteArray unclean = bytes;
        unclean[0x8000 + 40] = 2;
        unclean[0xF000 + 40] = 2;
        Copy copy(unclean);
        EXPECT_EQ(copy.volume->SetWipeParameters(copy.job, true), 0u);
        EXPECT_TRUE(copy.Said(QStringLiteral("not unmounted cleanly")));
        ASSERT_EQ(copy.questions.size(), 1);
        EXPECT_EQ(copy.questions[0].code, int(WipeError));
        EXPECT_FALSE(copy.volume->WipeFreeSpace(pattern.constData(), 4096, &ignoreAll));
        EXPECT_EQ(copy.Bytes(), unclean);
    }
    {
        // A dmap whose working map differs from its persistent map stops the wipe there.
        QByteArray differing = bytes;
        differing[(16 + 4) * 4096 + 2048 + 4 * 200] = char(0xFF);
        Copy copy(differing);
        ASSERT_GT(copy.volume->SetWipeParameters(copy.job, true), 0u);
        EXPECT_FALSE(copy.volume->WipeFreeSpace(pattern.constData(), 4096, &ignoreAll));
    }
}
