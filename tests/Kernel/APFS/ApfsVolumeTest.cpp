#include "ApfsFixtures.h"

#include <gtest/gtest.h>

using namespace ApfsFixtures;

TEST(ApfsVolume, SampleContainerAgreesWithSleuthKit)
{
    TOOLKIT_REQUIRE(QFileInfo::exists(Sample()), "the public sample container is absent (../shared)");
    TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");
    Opened o(Sample());
    ASSERT_NE(o.volume, nullptr);
    EXPECT_EQ(o.volume->GetFileSystemType(), FsApfs);
    EXPECT_EQ(o.volume->GetLabel(), QStringLiteral("apfs_test"));
    EXPECT_EQ(o.volume->GetFreeSpace() / o.volume->GetClusterSize(), PstatFreeBlocks(Sample()));
    EXPECT_EQ(List(o.volume), Fls(Sample())) << o.messages.join(QLatin1Char('\n')).toStdString();
    for (const Listed& l : List(o.volume)) {
        if (l.folder)
            continue;
        CEntry* e = Find(o.volume, QString(l.path).replace(QLatin1Char('/'), QLatin1Char('|')));
        ASSERT_NE(e, nullptr) << l.path.toStdString();
        if (e->GetAttributes() & (AttrLink | AttrCompressed))
            continue;
        EXPECT_EQ(Md5(ReadEntry(e)), Md5(Icat(Sample(), l.inode))) << l.path.toStdString();
    }
}
