// The superblock parse over a made-up 1 KiB-block superblock: each case
// changes a few fields and names the geometry and checks that follow.

#include "../DiscoveryTestSupport.h"

#include "Structures/ByteReader.h"
#include "Structures/ExtSuperBlock.h"

#include <gtest/gtest.h>

#include <functional>

using FsBytes::PutLE;

namespace {

using Change = std::function<void(QByteArray&)>;
constexpr quint64 kStorage = 8 << 20;

// An Ext2 superblock: 8192 blocks of 1 KiB in one group, 2048 inodes of 256 bytes.
QByteArray MadeUpSuperBlock()
{
    QByteArray b(1024, '\0');
    PutLE(b, 0x00, 2048, 4);
    PutLE(b, 0x04, 8192, 4);
    PutLE(b, 0x08, 400, 4);
    PutLE(b, 0x0C, 100, 4);
    PutLE(b, 0x14, 1, 4);
    PutLE(b, 0x20, 8192, 4);
    PutLE(b, 0x24, 8192, 4);
    PutLE(b, 0x28, 2048, 4);
    PutLE(b, 0x38, 0xEF53, 2);
    PutLE(b, 0x4C, 1, 4);
    PutLE(b, 0x54, 11, 4);
    PutLE(b, 0x58, 256, 2);
    PutLE(b, 0x5C, 0x38, 4);
    PutLE(b, 0x60, 0x2, 4);
    PutLE(b, 0x64, 0x3, 4);
    return b;
}

// Every check the parse of a sound superblock passes.
constexpr quint64 kParseChecks = 0x3FFF;

} // namespace

TEST(ExtSuperBlock, ParseCases)
{
    struct Case {
        const char* what;
        Change change;
        int version;
        quint32 descriptorSize;
        quint64 missing;       // checks that must fail
        quint32 unsupported;   // incompatible features reported as unreadable
    };
    const Case cases[] = {
        {"sound ext2", [](QByteArray&) {}, 2, 32, 0, 0},
        {"64bit without a descriptor size", [](QByteArray& b) { PutLE(b, 0x60, 0x82, 4); }, 4, 64, 0, 0},
        {"64bit, descriptor size 2048", [](QByteArray& b) { PutLE(b, 0x60, 0x82, 4); PutLE(b, 0xFE, 2048, 2); }, 4, 64, 0, 0},
        {"64bit, descriptor size 128", [](QByteArray& b) { PutLE(b, 0x60, 0x82, 4); PutLE(b, 0xFE, 128, 2); }, 4, 128, 0, 0},
        // Compatible and read-only features never change how the volume is read.
        {"unknown compatible feature", [](QByteArray& b) { PutLE(b, 0x5C, 0x38 | 0x1 | 0x40000000, 4); }, 2, 32, 0, 0},
        {"unknown read-only feature", [](QByteArray& b) { PutLE(b, 0x64, 0x3 | 0x80000000, 4); }, 4, 32, 0, 0},
        {"compression", [](QByteArray& b) { PutLE(b, 0x60, 0x3, 4); }, 2, 32, 0, 0x1},
        {"journal device and an unknown bit", [](QByteArray& b) { PutLE(b, 0x60, 0x2 | 0x8 | 0x100000, 4); }, 2, 32, 0, 0x100008},
        {"ext2 cluster of 8192", [](QByteArray& b) { PutLE(b, 0x1C, 3, 4); }, 2, 32, ExtCheck::ClusterSize, 0},
        // Small-file volumes hold more inodes than blocks; one bitmap block bounds a group.
        {"more inodes than blocks",
         [](QByteArray& b) { PutLE(b, 0x00, 8192, 4); PutLE(b, 0x28, 8192, 4); PutLE(b, 0x04, 4096, 4); }, 2, 32, 0, 0},
        {"more inodes per group than one bitmap block holds",
         [](QByteArray& b) { PutLE(b, 0x00, 8200, 4); PutLE(b, 0x28, 8200, 4); }, 2, 32,
         ExtCheck::InodeCount | ExtCheck::InodesPerGroup, 0},
        {"too few inodes per group", [](QByteArray& b) { PutLE(b, 0x28, 2000, 4); }, 2, 32, ExtCheck::InodesPerGroup, 0},
        {"larger than the storage", [](QByteArray& b) { PutLE(b, 0x04, 8193, 4); }, 2, 32, ExtCheck::VolumeSize, 0},
        {"block size 128 KiB", [](QByteArray& b) { PutLE(b, 0x18, 7, 4); }, 2, 32, ExtCheck::BlockSize | ExtCheck::VolumeSize, 0},
        {"first data block past its group", [](QByteArray& b) { PutLE(b, 0x14, 8192, 4); }, 2, 32, ExtCheck::FirstDataBlock, 0},
        {"first revision", [](QByteArray& b) { PutLE(b, 0x4C, 0, 4); }, 2, 32, ExtCheck::InodeSize | ExtCheck::FirstInode, 0},
        {"inode as large as a block", [](QByteArray& b) { PutLE(b, 0x58, 1024, 2); }, 2, 32, ExtCheck::InodeSize, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray b = MadeUpSuperBlock();
        c.change(b);
        ExtGeometry g;
        const quint64 word = Ext234_ParseSuperBlock(b.constData(), quint32(b.size()), kStorage, &g);
        EXPECT_EQ(g.version, c.version);
        EXPECT_EQ(g.descriptorSize, c.descriptorSize);
        EXPECT_EQ(word & kParseChecks, kParseChecks & ~c.missing) << std::hex << word;
        EXPECT_EQ(g.unsupportedIncompat, c.unsupported);
    }

    QByteArray b = MadeUpSuperBlock();
    PutLE(b, 0x38, 0xEF52, 2);
    ExtGeometry g;
    EXPECT_EQ(Ext234_ParseSuperBlock(b.constData(), 1024, kStorage, &g), 0u);
    EXPECT_EQ(Ext234_ParseSuperBlock(MadeUpSuperBlock().constData(), 1024, kStorage, nullptr), 0u);
}

TEST(ExtSuperBlock, ClustersAndFlexGroups)
{
    // bigalloc: 16 KiB clusters over 1 KiB blocks, 512 clusters per group of 8192 blocks.
    QByteArray b = MadeUpSuperBlock();
    PutLE(b, 0x60, 0x242, 4);
    PutLE(b, 0x64, 0x203, 4);
    PutLE(b, 0x1C, 4, 4);
    PutLE(b, 0x24, 512, 4);
    PutLE(b, 0x174, 4, 1);
    ExtGeometry g;
    quint64 word = Ext234_ParseSuperBlock(b.constData(), 1024, kStorage, &g);
    EXPECT_EQ(g.version, 4);
    EXPECT_TRUE(g.bigalloc);
    EXPECT_EQ(g.clusterSize, 16384u);
    EXPECT_EQ(g.clustersPerGroup, 512u);
    EXPECT_EQ(word & (ExtCheck::ClusterSize | ExtCheck::ClustersPerGroup), ExtCheck::ClusterSize | ExtCheck::ClustersPerGroup);
    EXPECT_TRUE(g.flexBg);
    EXPECT_EQ(g.groupsPerFlex, 16u);

    // Clusters that do not cover the group, and a flex size out of range.
    PutLE(b, 0x24, 500, 4);
    PutLE(b, 0x174, 0, 1);
    word = Ext234_ParseSuperBlock(b.constData(), 1024, kStorage, &g);
    EXPECT_FALSE(word & ExtCheck::ClustersPerGroup);
    EXPECT_FALSE(g.flexBg);
    EXPECT_EQ(g.groupsPerFlex, 0u);
}

TEST(ExtSuperBlock, GroupCounts)
{
    struct Case {
        const char* what;
        quint64 blocks;
        quint32 firstDataBlock;
        quint32 blocksPerGroup;
        quint64 storageBlocks; // 0 when unknown
        quint32 groups;
    };
    const Case cases[] = {
        {"whole groups after the first data block", 16385, 1, 8192, 0, 2},
        {"a short last group", 16386, 1, 8192, 0, 3},
        {"one block short of whole groups", 16384, 1, 8192, 0, 2},
        {"first data block 0", 16384, 0, 8192, 0, 2},
        {"first data block 0, a short last group", 16385, 0, 8192, 0, 3},
        {"storage ends before the second group", 16385, 1, 8192, 8193, 1},
        {"storage holds the second group's first block", 16385, 1, 8192, 8194, 2},
        {"no block past the first data block", 1, 1, 8192, 0, 0},
        {"no blocks per group", 16385, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExtGeometry g;
        g.blockSize = 1024;
        g.blockCount = c.blocks;
        g.firstDataBlock = c.firstDataBlock;
        g.blocksPerGroup = c.blocksPerGroup;
        EXPECT_EQ(Ext234_GroupCount(g, c.storageBlocks * g.blockSize), c.groups);
    }
}

TEST(ExtSuperBlock, BackupGroups)
{
    ExtGeometry g;
    g.sparseSuper = true;
    QVector<quint32> with;
    for (quint32 group = 0; group < 130; ++group)
        if (Ext234_HasSuperBlockBackup(g, group))
            with.append(group);
    EXPECT_EQ(with, (QVector<quint32>{0, 1, 3, 5, 7, 9, 25, 27, 49, 81, 125}));

    g.sparseSuper2 = true;
    g.backupGroups[0] = 1;
    g.backupGroups[1] = 40;
    with.clear();
    for (quint32 group = 0; group < 130; ++group)
        if (Ext234_HasSuperBlockBackup(g, group))
            with.append(group);
    EXPECT_EQ(with, (QVector<quint32>{0, 1, 40}));

    g = ExtGeometry();
    EXPECT_TRUE(Ext234_HasSuperBlockBackup(g, 2));
    EXPECT_TRUE(Ext234_HasSuperBlockBackup(g, 100));
}

// The format's CRC-32C is the standard one without its final inversion.
TEST(ExtSuperBlock, Crc32cMatchesTheStandardCheckValue)
{
    EXPECT_EQ(~Ext234_Crc32c(~0u, "123456789", 9), 0xE3069283u);
    EXPECT_EQ(Ext234_Crc32c(~0u, "", 0), ~0u);
}

// Only an image with metadata_csum takes a checksum; it covers every byte
// before the checksum field.
TEST(ExtSuperBlock, SealSetsTheChecksumOfMetadataCsumImages)
{
    QByteArray image = MadeUpSuperBlock();
    EXPECT_FALSE(Ext234_SealSuperBlock(image.data(), 1024));
    EXPECT_EQ(image, MadeUpSuperBlock());
    PutLE(image, 0x64, 0x400, 4);
    EXPECT_FALSE(Ext234_SealSuperBlock(image.data(), 512));
    ASSERT_TRUE(Ext234_SealSuperBlock(image.data(), 1024));
    const quint32 sum = ByteReader(image.constData(), 1024).LE32(0x3FC);
    EXPECT_EQ(sum, Ext234_SuperBlockChecksum(image.constData()));
    EXPECT_EQ(sum, Ext234_Crc32c(~0u, image.constData(), 0x3FC));
    image[0x78] = 'x';
    ASSERT_TRUE(Ext234_SealSuperBlock(image.data(), 1024));
    EXPECT_NE(ByteReader(image.constData(), 1024).LE32(0x3FC), sum);
}
