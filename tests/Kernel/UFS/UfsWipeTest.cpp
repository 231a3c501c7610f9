// The wipe of a UFS volume on a copy in memory: free fragments, free inodes
// (written as free inodes: mode 0, no size, no block pointers) and the slack
// after files, in runs, with every file unchanged; and the volumes it refuses.

#include "UfsFixtures.h"

#include "KernelEvents.h"

#include <gtest/gtest.h>

using namespace UfsFixtures;

namespace {

QByteArray Pattern(int size)
{
    QByteArray pattern(size, '\0');
    for (int i = 0; i < size; ++i)
        pattern[i] = char(0xA5 ^ (i * 7));
    return pattern;
}

} // namespace

TEST(UfsWipe, FreeSpaceInodesAndSlackAreWipedAndFilesKept)
{
    UFS_REQUIRE_IMAGE(image, "tree");
    const QByteArray original = ReadImage(image);
    Copy copy(original);
    CVolumeUFS* v = copy.volume;
    ASSERT_NE(v, nullptr);
    const UfsGeometry g = v->GetGeometry();
    const quint64 small = XfsFixtures::Find(v, QStringLiteral("small.txt"))->GetId();
    const quint64 total = v->SetWipeParameters(copy.job, true, true, true);
    EXPECT_EQ(total, g.totalFragments + g.lastInode + quint64(g.inodesPerGroup) * g.groupCount);
    const QByteArray pattern = Pattern(int(g.blockSize));
    bool ignoreAll = false;
    ASSERT_TRUE(v->WipeFreeSpace(pattern.constData(), quint64(pattern.size()), &ignoreAll));
    EXPECT_TRUE(copy.questions.isEmpty());
    v->ClearWipeParameters();

    QByteArray bytes = copy.Bytes();
    Patcher p{&bytes, g};
    const QByteArray fragment = pattern.left(int(g.fragmentSize));
    // The last fragment is free and now holds the pattern.
    EXPECT_EQ(bytes.mid(int((g.totalFragments - 1) * g.fragmentSize), int(g.fragmentSize)), fragment);
    // A free inode: mode, links, size, blocks, flags and pointers zero, the pattern elsewhere.
    const qint64 free = p.InodeAt(g.lastInode);
    EXPECT_EQ(p.Field(free, 4), 0u);
    EXPECT_EQ(p.Field(free + 16, 8), 0u);
    EXPECT_EQ(p.Field(free + 24, 8), 0u);
    EXPECT_EQ(bytes.mid(int(free + 112), 120), QByteArray(120, '\0'));
    EXPECT_EQ(bytes.mid(int(free + 32), 48), pattern.mid(32, 48));
    // A file's inode is untouched, and its slack holds the pattern.
    EXPECT_EQ(bytes.mid(int(p.InodeAt(small)), kUfsInodeSize),
              original.mid(int(p.InodeAt(small)), kUfsInodeSize));
    const qint64 data = qint64(p.Field(p.InodeAt(small) + 112, 8) * g.fragmentSize);
    EXPECT_EQ(bytes.mid(int(data), 6), QByteArray("hello\n"));
    EXPECT_EQ(bytes.mid(int(data + 6), int(g.fragmentSize) - 6), fragment.left(int(g.fragmentSize) - 6));
    // Written in runs, not a fragment at a time.
    EXPECT_LT(copy.handle->writes, int(g.totalFragments / 32));

    Copy after(bytes);
    ASSERT_NE(after.volume, nullptr);
    EXPECT_EQ(after.volume->ComputeQualityGrade(), HealthRating(8));
    EXPECT_EQ(XfsFixtures::VolumeTree(after.volume), XfsFixtures::SourceTree(Tree(QStringLiteral("tree"))));
}

TEST(UfsWipe, RefusesVolumesItMustNotWrite)
{
    UFS_REQUIRE_IMAGE(image, "tree");
    const QByteArray original = ReadImage(image);
    qint64 main = 0;
    {
        Opened opened(image);
        ASSERT_NE(opened.volume, nullptr);
        main = opened.volume->GetMainPosition();
    }
    QByteArray unclean = original;
    unclean[int(main + UfsSb::Clean)] = 0;
    QByteArray damaged = original;
    damaged[int(main + UfsSb::FragmentSize + 1)] = 0x10;   // a quarter of the block size
    struct Case {
        const char* what;
        QByteArray bytes;
        bool readOnly;
        const char* said;
    };
    const Case cases[] = {
        {"unclean", unclean, false, "not cleanly unmounted"},
        {"read-only", original, true, "read-only"},
        {"damaged", damaged, false, "could not be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Copy copy(c.bytes);
        ASSERT_NE(copy.volume, nullptr);
        copy.handle->writable = !c.readOnly;
        EXPECT_EQ(copy.volume->SetWipeParameters(copy.job, true, true, true), 0u);
        ASSERT_EQ(copy.questions.size(), 1);
        EXPECT_EQ(copy.questions[0].code, WipeError);
        EXPECT_EQ(copy.questions[0].allowed, int(Abort));
        EXPECT_TRUE(copy.Said(QString::fromLatin1(c.said))) << copy.messages.join(QLatin1Char('\n')).toStdString();
        const QByteArray pattern = Pattern(8192);
        bool ignoreAll = false;
        EXPECT_FALSE(copy.volume->WipeFreeSpace(pattern.constData(), quint64(pattern.size()), &ignoreAll));
        EXPECT_EQ(copy.handle->writes, 0);
    }
}
