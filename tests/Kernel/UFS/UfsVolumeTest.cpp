// The UFS2 volume on makefs images: the geometry against a Python decode of
// the superblock, the check word and grade, the copies the mount compares,
// folders listed on demand against the source tree (with a file of double
// indirect blocks), volumes the mount cannot use (inode tables that do not
// fit among them), and a damaged folder.

#include "UfsFixtures.h"

#include <gtest/gtest.h>

using namespace UfsFixtures;

TEST(UfsVolume, GeometryAndChecksFollowTheSuperblock)
{
    UFS_REQUIRE_IMAGE(image, "tree");
    const QMap<QString, qint64> sb = PythonSuperblock(image);
    ASSERT_TRUE(sb.contains(QStringLiteral("at")));
    Opened opened(image);
    ASSERT_NE(opened.volume, nullptr);
    CVolumeUFS* v = opened.volume;
    const UfsGeometry& g = v->GetGeometry();
    EXPECT_EQ(v->GetMainPosition(), sb.value(QStringLiteral("at")));
    EXPECT_EQ(g.blockSize, sb.value(QStringLiteral("bsize")));
    EXPECT_EQ(g.fragmentSize, sb.value(QStringLiteral("fsize")));
    EXPECT_EQ(g.fragmentsPerBlock, sb.value(QStringLiteral("frag")));
    EXPECT_EQ(g.groupCount, sb.value(QStringLiteral("ncg")));
    EXPECT_EQ(g.fragmentsPerGroup, sb.value(QStringLiteral("fpg")));
    EXPECT_EQ(g.inodesPerGroup, sb.value(QStringLiteral("ipg")));
    EXPECT_EQ(g.totalFragments, quint64(sb.value(QStringLiteral("size"))));
    EXPECT_EQ(g.superOffset, sb.value(QStringLiteral("sblkno")) * g.fragmentSize);
    EXPECT_EQ(g.headerOffset, sb.value(QStringLiteral("cblkno")) * g.fragmentSize);
    EXPECT_EQ(g.inodeOffset, sb.value(QStringLiteral("iblkno")) * g.fragmentSize);
    EXPECT_EQ(g.lastInode, quint64(g.inodesPerGroup) * g.groupCount - 1);
    EXPECT_EQ(g.totalBytes, quint64(256) << 20);
    ASSERT_GE(g.groupCount, 5u);

    EXPECT_EQ(v->GetCheckWord() & UfsCheck::Done, UfsCheck::Done);
    EXPECT_EQ(v->ComputeQualityGrade(), HealthRating(8));
    EXPECT_TRUE(v->IsGoodQuality());
    EXPECT_TRUE(v->HasHandles());
    EXPECT_EQ(v->GetClusterSize(), g.fragmentSize);
    // The main superblock, the copies of groups 1 to 3, and the last group's.
    QVector<qint64> positions{v->GetMainPosition()};
    for (quint32 i = 1; i < g.groupCount; ++i)
        positions << qint64(i * g.groupBytes + g.superOffset);
    EXPECT_EQ(v->GetSuperBlockPositions(), positions);
    EXPECT_TRUE(opened.messages.isEmpty()) << opened.messages.join(QLatin1Char('\n')).toStdString();
}

TEST(UfsVolume, FoldersListedOnDemandEqualTheSourceTree)
{
    UFS_REQUIRE_IMAGE(image, "tree");
    Opened opened(image);
    ASSERT_NE(opened.volume, nullptr);
    EXPECT_EQ(XfsFixtures::VolumeTree(opened.volume), XfsFixtures::SourceTree(Tree(QStringLiteral("tree"))));

    // The big file runs through double indirect blocks; its runs in sectors
    // are its byte runs shifted.
    CEntry* big = XfsFixtures::Find(opened.volume, QStringLiteral("big.bin"));
    ASSERT_NE(big, nullptr);
    const UfsGeometry& g = opened.volume->GetGeometry();
    ASSERT_GT(big->GetTotalSize(), (12ull + g.blockSize / 8) * g.blockSize);
    QVector<quint64> starts, lengths, sectors, counts;
    ASSERT_TRUE(big->GetSectorRuns(&starts, &lengths));
    ASSERT_TRUE(big->GetClusterRuns(&sectors, &counts));
    ASSERT_EQ(starts.size(), sectors.size());
    quint64 covered = 0;
    for (int i = 0; i < starts.size(); ++i) {
        covered += lengths[i];
        if (starts[i] != CEntryHandle::SparseStart) {
            EXPECT_EQ(sectors[i], starts[i] >> 9);
        }
        EXPECT_EQ(counts[i], lengths[i] >> 9);
    }
    EXPECT_GE(covered, big->GetTotalSize());

    // The hex editor finds an entry's inode where the tables put it.
    CEntry* small = XfsFixtures::Find(opened.volume, QStringLiteral("small.txt"));
    ASSERT_NE(small, nullptr);
    QByteArray bytes = ReadImage(image);
    Patcher p{&bytes, g};
    const QByteArray reply = small->QueryLayout(QByteArray());
    ASSERT_EQ(reply.size(), 32);
    EXPECT_EQ(qFromLittleEndian<quint32>(reply.constData()), 3u);
    EXPECT_EQ(qFromLittleEndian<qint64>(reply.constData() + 12), p.InodeAt(small->GetId()));
    EXPECT_EQ(qFromLittleEndian<quint32>(reply.constData() + 28), 7u);
    EXPECT_FALSE(opened.volume->IsInodeFree(small->GetId()));
    EXPECT_TRUE(opened.volume->IsInodeFree(g.lastInode));
    EXPECT_FALSE(opened.volume->IsClusterFree(0));
    EXPECT_TRUE(opened.volume->IsClusterFree(g.totalFragments - 1));
    EXPECT_FALSE(opened.volume->IsClusterFree(g.totalFragments));
}

// A volume of one cylinder group (makefs makes one on 8 MiB, and with
// 32 KiB blocks on 256 MiB) is whole: every check passes and the folders
// list the source tree. (The Sleuth Kit looks for a UFS2 superblock only
// from 64 KiB on, so it reads neither image.)
TEST(UfsVolume, OneGroupVolumesReadLikeAnyOther)
{
    for (const char* name : {"small", "big32"}) {
        SCOPED_TRACE(name);
        UFS_REQUIRE_IMAGE(image, name);
        const QMap<QString, qint64> sb = PythonSuperblock(image);
        ASSERT_EQ(sb.value(QStringLiteral("ncg")), 1);
        Opened opened(image);
        ASSERT_NE(opened.volume, nullptr);
        CVolumeUFS* v = opened.volume;
        EXPECT_FALSE(v->IsBroken());
        EXPECT_TRUE(v->HasHandles());
        EXPECT_EQ(v->GetGeometry().groupCount, 1u);
        EXPECT_EQ(v->GetCheckWord() & UfsCheck::Done, UfsCheck::Done) << std::hex << v->GetCheckWord();
        EXPECT_EQ(v->ComputeQualityGrade(), HealthRating(8));
        EXPECT_TRUE(v->IsGoodQuality());
        EXPECT_EQ(XfsFixtures::VolumeTree(v), XfsFixtures::SourceTree(Tree(QString::fromLatin1(name))));
        EXPECT_TRUE(opened.messages.isEmpty()) << opened.messages.join(QLatin1Char('\n')).toStdString();
    }
}

// A superblock whose group count disagrees with the volume's size is not
// whole; a count of none falls back to four, which the size then refuses.
TEST(UfsVolume, GroupCountMustAgreeWithTheSize)
{
    UFS_REQUIRE_IMAGE(image, "small");
    const QMap<QString, qint64> sb = PythonSuperblock(image);
    const qint64 at = sb.value(QStringLiteral("at"));
    ASSERT_GT(at, 0);
    for (quint32 groups : {0u, 2u, 4u}) {
        SCOPED_TRACE(groups);
        QByteArray bytes = ReadImage(image);
        qToLittleEndian<quint32>(groups, bytes.data() + at + UfsSb::GroupCount);
        UfsGeometry g;
        const quint64 flags = UFS_ParseSuperBlock(bytes.constData() + at, &g, 512);
        EXPECT_EQ(flags & UfsCheck::GroupsCoverSize, 0u);
        EXPECT_EQ(bool(flags & UfsCheck::GroupCount), groups != 0);
        EXPECT_NE(flags & UfsCheck::Complete, UfsCheck::Complete) << "the mount takes no such superblock";
    }
}

// Volumes the mount cannot use keep their root and show nothing.
TEST(UfsVolume, UnusableVolumesMountBrokenWithoutHandles)
{
    UFS_REQUIRE_IMAGE(image, "ufs1");
    Opened opened(image);
    ASSERT_NE(opened.volume, nullptr);
    CVolumeUFS* v = opened.volume;
    EXPECT_TRUE(v->IsBroken());
    EXPECT_EQ(v->GetCheckWord() & UfsCheck::Parsed, 0u);
    EXPECT_FALSE(v->HasHandles());
    EXPECT_FALSE(v->IsGoodQuality());
    ASSERT_NE(v->GetRootEntry(), nullptr);
    EXPECT_EQ(v->GetRootEntry()->GetChildCount(), 0);
    EXPECT_EQ(v->ComputeQualityGrade(), HealthRating(0));
}

// An inode count the volume cannot hold is refused as fsck refuses it: the
// search would walk tables that lie past the volume's end (2^25 inodes of
// 256 bytes on an 8 MiB volume), divide by none, or read half an inode block.
TEST(UfsVolume, InodeTablesThatDoNotFitAreRefused)
{
    UFS_REQUIRE_IMAGE(image, "small");
    const QMap<QString, qint64> sb = PythonSuperblock(image);
    const qint64 at = sb.value(QStringLiteral("at"));
    const quint32 ipg = quint32(sb.value(QStringLiteral("ipg")));
    ASSERT_GT(at, 0);
    ASSERT_GT(ipg, 0u);
    struct Case {
        const char* name;
        quint32 inodesPerGroup;
        bool mounts;
    };
    const Case cases[] = {
        {"as made", ipg, true},
        {"2^25", 1u << 25, false},
        {"none", 0, false},
        {"not whole blocks", ipg + 1, false},
        {"2^32 - 32", 0xFFFFFFE0u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = ReadImage(image);
        qToLittleEndian<quint32>(c.inodesPerGroup, bytes.data() + at + UfsSb::InodesPerGroup);
        Opened opened(bytes);
        if (!opened.volume) {
            // Recognition already passes it by (no inodes at all): refused too.
            EXPECT_FALSE(c.mounts);
            continue;
        }
        CVolumeUFS* v = opened.volume;
        EXPECT_EQ(v->HasHandles(), c.mounts);
        EXPECT_EQ(v->IsBroken(), !c.mounts);
        EXPECT_EQ(opened.Said(QStringLiteral("Inode tables do not fit the volume")), !c.mounts)
            << opened.messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(v->IsGoodQuality(), c.mounts);
        if (c.mounts) {
            EXPECT_EQ(XfsFixtures::VolumeTree(v), XfsFixtures::SourceTree(Tree(QStringLiteral("small"))));
        }
        int stage = 0;
        const quint64 units = v->ScanBegin(false, &stage, QByteArray());
        EXPECT_EQ(units, c.mounts ? v->GetGeometry().lastInode + 1 : 0u);
    }
}

TEST(UfsVolume, AFolderThatDoesNotNameItselfFirstIsEmpty)
{
    UFS_REQUIRE_IMAGE(image, "tree");
    QByteArray bytes = ReadImage(image);
    quint64 docs = 0;
    UfsGeometry g;
    {
        Opened opened(image);
        ASSERT_NE(opened.volume, nullptr);
        g = opened.volume->GetGeometry();
        docs = XfsFixtures::Find(opened.volume, QStringLiteral("docs"))->GetId();
    }
    Patcher p{&bytes, g};
    p.Set(p.FolderAt(docs), docs + 1, 4);
    Copy copy(bytes);
    ASSERT_NE(copy.volume, nullptr);
    CEntry* folder = XfsFixtures::Find(copy.volume, QStringLiteral("docs"));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->GetChildCount(), 0);
    EXPECT_NE(XfsFixtures::Find(copy.volume, QStringLiteral("small.txt")), nullptr);
}
