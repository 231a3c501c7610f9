// Boot-sector and superblock tests on synthesized structures: each family's
// valid case and the one field that must make it fail.

#include "FileSystemFixtures.h"

#include "KernelEnums.h"
#include "Structures/FileSystemChecks.h"
#include "Structures/NtfsBootSector.h"

#include <gtest/gtest.h>

#include <functional>

using namespace FsBytes;

namespace {

using Mutation = std::function<void(QByteArray&)>;

// One row of a mutation table: the change is applied to a freshly built valid structure, and the
// text is printed when the check's answer differs from the expected flag. Tests whose rows need
// more inputs, or a number as the answer, declare their own Case type instead.
struct MutationCase {
    const char* what;
    Mutation change;
    bool valid;
};

// 512-byte sectors, 8 sectors per cluster, 1 KiB file and 4 KiB index records.
QByteArray NtfsBootSector()
{
    // The zero fill matters as much as the fields written below. The reserved-sector and 32-bit
    // total fields must stay 0 for the sector to pass, and the cases that set them expect a
    // refusal.
    QByteArray b(512, '\0');
    PutText(b, 3, "NTFS    ", 8);
    PutLE(b, 11, 512, 2);
    b[13] = 8;
    // 204800 sectors at 8 per cluster make 25600 clusters, numbered 0 to 25599. The MFT cases are
    // built on this limit, so changing the total or the cluster size means recomputing 25598 and
    // 25600.
    PutLE(b, 40, 204800, 8);
    PutLE(b, 48, 4, 8);
    PutLE(b, 56, 2, 8);
    // Record sizes come in two forms. 0xF6 read as a signed byte is -10, giving 2^10 = 1024 bytes,
    // while the positive 1 in the index field counts clusters, giving 4096 bytes.
    PutLE(b, 64, 0xF6, 4);
    PutLE(b, 68, 1, 4);
    PutLE(b, 510, 0xAA55, 2);
    return b;
}

TEST(FileSystemChecks, NtfsBootSector)
{
    // A sectors-per-cluster byte such as 0xF4 is a negative power: -12 gives 2^12 sectors, and
    // 4096 * 512 is 2 MiB, the largest cluster accepted here. Those rows also set the index field
    // to 0xF4, a fixed 4096 bytes, because the original count of one cluster would make each index
    // record as large as the cluster. Cluster 25598 lies inside the volume, but only two clusters
    // remain from there, too few for the MFT.
    const MutationCase cases[] = {
        {"as made", [](QByteArray&) {}, true},
        {"2 MiB clusters of 512-byte sectors", [](QByteArray& b) { b[13] = char(0xF4); PutLE(b, 68, 0xF4, 4); }, true},
        {"4 MiB clusters", [](QByteArray& b) { b[13] = char(0xF3); PutLE(b, 68, 0xF4, 4); }, false},
        {"2^11 sectors of 4096 bytes",
            [](QByteArray& b) { PutLE(b, 11, 4096, 2); b[13] = char(0xF5); PutLE(b, 68, 0xF4, 4); }, false},
        {"no boot signature", [](QByteArray& b) { PutLE(b, 510, 0, 2); }, false},
        {"other name", [](QByteArray& b) { PutText(b, 3, "NTFS_   ", 8); }, false},
        {"sector size 256", [](QByteArray& b) { PutLE(b, 11, 256, 2); }, false},
        {"zero sectors per cluster", [](QByteArray& b) { b[13] = 0; }, false},
        {"reserved sectors set", [](QByteArray& b) { PutLE(b, 14, 1, 2); }, false},
        {"32-bit total set", [](QByteArray& b) { PutLE(b, 32, 100, 4); }, false},
        {"4095 sectors", [](QByteArray& b) { PutLE(b, 40, 4095, 8); }, false},
        {"8 KiB file records", [](QByteArray& b) { PutLE(b, 64, 0xF3, 4); }, false},
        {"index record field 0", [](QByteArray& b) { PutLE(b, 68, 0, 4); }, false},
        {"MFT cluster 0", [](QByteArray& b) { PutLE(b, 48, 0, 8); }, false},
        {"MFT past the last records' room", [](QByteArray& b) { PutLE(b, 48, 25598, 8); }, false},
        {"MFT mirror at the MFT", [](QByteArray& b) { PutLE(b, 56, 4, 8); }, false},
        {"MFT mirror past the end", [](QByteArray& b) { PutLE(b, 56, 25600, 8); }, false},
    };
    for (const MutationCase& c : cases) {
        // Building the sector anew for every row keeps one mutation from leaking into the next, so
        // each refusal comes from that row's change alone.
        QByteArray b = NtfsBootSector();
        c.change(b);
        EXPECT_EQ(IsNtfsBootSector(b.constData(), quint32(b.size())), c.valid) << c.what;
    }
    const QByteArray b = NtfsBootSector();
    // The buffer still holds all 512 valid bytes, so only the length argument can cause the
    // refusal. A length of 511 cuts off the second byte of the boot signature.
    EXPECT_FALSE(IsNtfsBootSector(b.constData(), 511));
    EXPECT_FALSE(IsNtfsBootSector(nullptr, 512));
}

TEST(FileSystemChecks, DecodeNtfsRecordSize)
{
    struct Case { quint32 value, cluster, size; };
    // A size of 0 means the value is refused. Positive values count clusters: 2 * 4096 = 8192
    // passes, 3 * 4096 = 12288 is no power of two, and 32 * 4096 exceeds the 65536 that 16
    // clusters still reach. Negative bytes ignore the cluster size: 0xF0 gives 2^16, 0xEF gives
    // 2^17 and is too large, 255 gives 2 bytes and is too small. 0x1F6 shows that the upper bits
    // count, since its low byte alone would decode to 1024.
    const Case cases[] = {
        {0xF6, 512, 1024}, {0xF6, 65536, 1024}, {2, 4096, 8192}, {3, 4096, 0}, {0xEF, 4096, 0},
        {0xF0, 4096, 65536}, {0, 4096, 0}, {255, 4096, 0}, {0x1F6, 4096, 0}, {1, 512, 0}, {16, 4096, 65536},
        {32, 4096, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeNtfsRecordSize(c.value, c.cluster), c.size) << std::hex << c.value << " " << c.cluster;
}

// Volume header with 4 KiB blocks.
QByteArray HfsPlusHeader(const char* signature, quint16 version)
{
    QByteArray b(512, '\0');
    PutText(b, 0, signature, 2);
    // HFS+ stores its numbers big-endian, hence PutBE here and in the mutations. The signature and
    // version are parameters because they are valid only as a pair: H+ with 4, HX with 5.
    PutBE(b, 2, version, 2);
    PutBE(b, 40, 4096, 4);
    PutBE(b, 44, 4096, 4);
    PutBE(b, 120, 4096, 4);
    PutBE(b, 200, 8 * 4096, 4);
    // This size has to be a whole number of blocks: 8 * 4096 passes, while the 4096 + 512 of the
    // last case leaves half a kilobyte over.
    PutBE(b, 280, 8 * 4096, 4);
    return b;
}

TEST(FileSystemChecks, HfsPlusVolumeHeader)
{
    struct Case { const char* signature; quint16 version; Mutation change; bool valid; };
    // The minimum size is counted in 512-byte sectors, not in blocks. 1023 blocks of 512 bytes
    // fall one sector short, whereas 1014 blocks of 4096 bytes are 8112 sectors and pass despite
    // the lower block count.
    const Case cases[] = {
        {"H+", 4, [](QByteArray&) {}, true},
        {"H+", 5, [](QByteArray&) {}, false},
        {"HX", 5, [](QByteArray&) {}, true},
        {"HX", 4, [](QByteArray&) {}, false},
        {"BD", 4, [](QByteArray&) {}, false},
        // Fewer than 1024 sectors of 512 bytes; a small volume of larger blocks passes.
        {"H+", 4, [](QByteArray& b) { PutBE(b, 40, 512, 4); PutBE(b, 44, 1023, 4); }, false},
        {"H+", 4, [](QByteArray& b) { PutBE(b, 44, 1014, 4); }, true},
        {"H+", 4, [](QByteArray& b) { PutBE(b, 40, 3000, 4); }, false},
        {"H+", 4, [](QByteArray& b) { PutBE(b, 40, 256, 4); }, false},
        {"H+", 4, [](QByteArray& b) { PutBE(b, 280, 4096 + 512, 4); }, false},
    };
    for (const Case& c : cases) {
        QByteArray b = HfsPlusHeader(c.signature, c.version);
        c.change(b);
        EXPECT_EQ(IsHfsPlusVolumeHeader(b.constData(), quint32(b.size())), c.valid) << c.signature << c.version;
    }
    const QByteArray b = HfsPlusHeader("H+", 4);
    EXPECT_FALSE(IsHfsPlusVolumeHeader(b.constData(), 511));
}

TEST(FileSystemChecks, ExtVersionFromFeatures)
{
    struct Case { quint32 compat, incompat, roCompat; int version; const char* what; };
    // The answer is the Ext generation, or 0 for a feature set the family cannot read. Compat 0x38
    // to 0x3C adds the journal bit 0x04 and turns 2 into 3; the extra incompat bits in 0x2C2 turn
    // 3 into 4. Adding 0x2000 or 0x4000 to those keeps 4, but adding 0x1000 or 0x40000 gives 0.
    // Compat bits 0x01 and 0x1000 do not raise an ext2 volume above 2.
    const Case cases[] = {
        {0x38, 0x02, 0x03, 2, "ext2 defaults"},
        {0x3C, 0x02, 0x03, 3, "journal"},
        {0x3C, 0x06, 0x07, 3, "journal needing recovery"},
        {0x3C, 0x2C2, 0x46B, 4, "ext4 defaults"},
        {0x3C, 0x83D6, 0x77F, 4, "every feature of the classic ext4 set"},
        // Newer mkfs.ext4 defaults and features that leave the read path alone.
        {0x103C, 0x22C2, 0x46B, 4, "orphan_file and metadata_csum_seed"},
        {0x3C, 0x42C2, 0x46B, 4, "large_dir"},
        {0x3C, 0x302C2, 0x46B, 4, "encrypt and casefold"},
        {0x3C, 0x6C2, 0x46B, 4, "ea_inode"},
        {0x3C, 0x2C2, 0x1846B, 4, "verity and orphan_present"},
        {0x39, 0x02, 0x03, 2, "dir_prealloc on ext2"},
        {0x1038, 0x02, 0x03, 2, "orphan_file on ext2"},
        // Features that change the layout the family reads.
        {0x38, 0x01, 0x03, 0, "compression"},
        {0x00, 0x0A, 0x00, 0, "external journal device"},
        {0x3C, 0x12C2, 0x46B, 0, "dirdata"},
        {0x3C, 0x402C2, 0x46B, 0, "unknown incompatible bit"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetExtVersion(c.compat, c.incompat, c.roCompat), c.version) << c.what;
}

QByteArray ExtSuperblock(quint32 compat, quint32 incompat, quint32 roCompat)
{
    QByteArray b(1024, '\0');
    PutLE(b, 0, 2048, 4);
    PutLE(b, 4, 8192, 4);
    // The block size is stored as a shift of 1024: 0 means 1 KiB and 6 means 64 KiB, the largest
    // accepted below, while 7 would mean 128 KiB and is refused.
    PutLE(b, 24, 0, 4);
    PutLE(b, 32, 8192, 4);
    PutLE(b, 40, 2048, 4);
    PutLE(b, 56, 0xEF53, 2);
    PutLE(b, 92, compat, 4);
    PutLE(b, 96, incompat, 4);
    PutLE(b, 100, roCompat, 4);
    return b;
}

TEST(FileSystemChecks, ExtSuperblockVersion)
{
    struct Case { const char* what; Mutation change; int version; };
    // The result does double duty: 0 says this is no Ext superblock, any other value is the
    // version. That is why the compression row expects 3, although GetExtVersion answers 0 for a
    // compressed set. Damaged counts, by contrast, give 0 here.
    const Case cases[] = {
        {"ext3", [](QByteArray&) {}, 3},
        {"log block size 6", [](QByteArray& b) { PutLE(b, 24, 6, 4); }, 3},
        {"log block size 7", [](QByteArray& b) { PutLE(b, 24, 7, 4); }, 0},
        {"other magic", [](QByteArray& b) { PutLE(b, 56, 0xEF52, 2); }, 0},
        {"no inodes", [](QByteArray& b) { PutLE(b, 0, 0, 4); }, 0},
        {"no blocks", [](QByteArray& b) { PutLE(b, 4, 0, 4); }, 0},
        {"no blocks per group", [](QByteArray& b) { PutLE(b, 32, 0, 4); }, 0},
        {"no inodes per group", [](QByteArray& b) { PutLE(b, 40, 0, 4); }, 0},
        {"extents", [](QByteArray& b) { PutLE(b, 96, 0x42, 4); }, 4},
        // Still an Ext volume: its volume reports the feature it cannot read.
        {"compression", [](QByteArray& b) { PutLE(b, 96, 0x03, 4); }, 3},
    };
    for (const Case& c : cases) {
        QByteArray b = ExtSuperblock(0x3C, 0x02, 0x03);
        c.change(b);
        EXPECT_EQ(GetExtSuperblockVersion(b.constData(), quint32(b.size())), c.version) << c.what;
    }
    const QByteArray b = ExtSuperblock(0x38, 0x02, 0x03);
    // Half of the 1024-byte structure is enough, as the fields set by the builder all end before
    // byte 104. The features without a journal make the expected version 2 rather than the 3 of
    // the table's base.
    EXPECT_EQ(GetExtSuperblockVersion(b.constData(), 512), 2);
    EXPECT_EQ(GetExtSuperblockVersion(b.constData(), 511), 0);
    EXPECT_EQ(GetExtSuperblockVersion(nullptr, 1024), 0);
}

QByteArray UfsSuperblock(quint32 magic, quint32 groups)
{
    // The size is exact: the 4-byte magic at 1372 ends at 1376. A length of 1375 therefore cuts
    // into the magic, which the last check of the test relies on.
    QByteArray b(1376, '\0');
    PutLE(b, 44, groups, 4);
    PutLE(b, 48, 8192, 4);
    PutLE(b, 52, 1024, 4);
    PutLE(b, 156, 1024, 4);
    PutLE(b, 184, 1024, 4);
    PutLE(b, 188, 32768, 4);
    PutLE(b, 1080, 32768, 8);
    PutLE(b, 1372, magic, 4);
    return b;
}

TEST(FileSystemChecks, UfsSuperblock)
{
    struct Case { const char* what; quint32 magic, groups; Mutation change; bool valid; };
    const Mutation none = [](QByteArray&) {};
    // Several fields are signed 32-bit numbers on disk, so 0xFFFFFFFF stands for -1 and 0x80000000
    // for the lowest negative value; both must be refused rather than taken as huge counts. The
    // fragment size may not exceed the 8192-byte block, which 16384 does.
    const Case cases[] = {
        {"UFS1, 4 groups", 0x00011954, 4, none, true},
        {"UFS2, 4 groups", 0x19540119, 4, none, true},
        // Small volumes made by makefs have one to three groups.
        {"UFS1, 3 groups", 0x00011954, 3, none, true},
        {"UFS2, 1 group", 0x19540119, 1, none, true},
        {"no groups", 0x19540119, 0, none, false},
        {"other magic", 0x19540118, 4, none, false},
        {"2 KiB blocks", 0x19540119, 4, [](QByteArray& b) { PutLE(b, 48, 2048, 4); }, false},
        {"fragments above blocks", 0x19540119, 4, [](QByteArray& b) { PutLE(b, 52, 16384, 4); }, false},
        {"no fragment size", 0x19540119, 4, [](QByteArray& b) { PutLE(b, 52, 0, 4); }, false},
        {"negative summary size", 0x19540119, 4, [](QByteArray& b) { PutLE(b, 156, 0xFFFFFFFF, 4); }, false},
        {"no inodes per group", 0x19540119, 4, [](QByteArray& b) { PutLE(b, 184, 0, 4); }, false},
        {"negative fragments per group", 0x19540119, 4, [](QByteArray& b) { PutLE(b, 188, 0x80000000, 4); }, false},
        {"no total size", 0x19540119, 4, [](QByteArray& b) { PutLE(b, 1080, 0, 8); }, false},
    };
    for (const Case& c : cases) {
        QByteArray b = UfsSuperblock(c.magic, c.groups);
        c.change(b);
        EXPECT_EQ(IsUfsSuperblock(b.constData(), quint32(b.size())), c.valid) << c.what;
    }
    const QByteArray b = UfsSuperblock(0x19540119, 4);
    EXPECT_FALSE(IsUfsSuperblock(b.constData(), 1375));
}

QByteArray BtrfsSuperblock()
{
    QByteArray b(4096, '\0');
    // The superblock records its own position, here 64 KiB. Only the primary is accepted, so an
    // otherwise intact copy that names 64 MiB fails.
    PutLE(b, 48, 0x10000, 8);
    PutText(b, 64, "_BHRfS_M", 8);
    PutLE(b, 72, 7, 8);
    // The shift is done in int before PutLE widens it, which holds for values below 2048 << 20. A
    // larger size needs a quint64 operand, as in the XFS overflow case.
    PutLE(b, 112, 128 << 20, 8);
    PutLE(b, 120, 4 << 20, 8);
    PutLE(b, 136, 1, 8);
    PutLE(b, 144, 4096, 4);
    PutLE(b, 148, 16384, 4);
    PutLE(b, 152, 16384, 4);
    PutLE(b, 156, 4096, 4);
    return b;
}

TEST(FileSystemChecks, BtrfsSuperblock)
{
    // Some rows avoid tripping a second rule. The size 0xFFFFF is one byte under 1 MiB, and the
    // used bytes drop to 0 with it so that they do not exceed the total. 0xFFFFF000 is -4096 as a
    // signed number, still a multiple of the sector size, leaving its sign as the reason to refuse
    // it.
    const MutationCase cases[] = {
        {"primary", [](QByteArray&) {}, true},
        {"copy at 64 MiB", [](QByteArray& b) { PutLE(b, 48, 64 << 20, 8); }, false},
        {"generation 0", [](QByteArray& b) { PutLE(b, 72, 0, 8); }, false},
        {"2 KiB sectors", [](QByteArray& b) { PutLE(b, 144, 2048, 4); }, false},
        {"node smaller than a sector", [](QByteArray& b) { PutLE(b, 148, 2048, 4); }, false},
        {"stripe size negative", [](QByteArray& b) { PutLE(b, 156, 0xFFFFF000, 4); }, false},
        {"below 1 MiB", [](QByteArray& b) { PutLE(b, 112, 0xFFFFF, 8); PutLE(b, 120, 0, 8); }, false},
        {"more used than total", [](QByteArray& b) { PutLE(b, 120, 129 << 20, 8); }, false},
        {"no devices", [](QByteArray& b) { PutLE(b, 136, 0, 8); }, false},
    };
    for (const MutationCase& c : cases) {
        QByteArray b = BtrfsSuperblock();
        c.change(b);
        EXPECT_EQ(IsBtrfsSuperblock(b.constData(), quint32(b.size())), c.valid) << c.what;
    }
    const QByteArray b = BtrfsSuperblock();
    EXPECT_FALSE(IsBtrfsSuperblock(b.constData(), 554));
}

QByteArray XfsSuperblock(quint64 dataBlocks)
{
    QByteArray b(512, '\0');
    PutText(b, 0, "XFSB", 4);
    PutBE(b, 4, 4096, 4);
    PutBE(b, 8, dataBlocks, 8);
    PutBE(b, 102, 512, 2);
    PutBE(b, 104, 512, 2);
    // Inodes per block times inode size must fit the block: 8 * 512 fills the 4096 bytes exactly,
    // and the case with 9 needs 4608.
    PutBE(b, 106, 8, 2);
    return b;
}

TEST(FileSystemChecks, XfsSuperblock)
{
    struct Case { const char* what; quint64 blocks; Mutation change; bool valid; };
    const Mutation none = [](QByteArray&) {};
    // Sizes are blocks times 4096, so 4096 blocks are exactly 16 MiB and 4095 fall short. With
    // 2^62 blocks the product is 2^74, which wraps to 0 in 64 bits; the check has to refuse such a
    // count without trusting the product.
    const Case cases[] = {
        {"300 MiB", 76800, none, true},
        {"63 MiB", 16128, none, true},
        // The smallest allocation group XFS allows is 16 MiB.
        {"16 MiB", 4096, none, true},
        {"16 MiB less a block", 4095, none, false},
        {"size overflows", quint64(1) << 62, none, false},
        {"256-byte blocks", 76800, [](QByteArray& b) { PutBE(b, 4, 256, 4); }, false},
        {"8 KiB sectors", 76800, [](QByteArray& b) { PutBE(b, 102, 8192, 2); }, false},
        {"inodes overfill a block", 76800, [](QByteArray& b) { PutBE(b, 106, 9, 2); }, false},
        {"no inode size", 76800, [](QByteArray& b) { PutBE(b, 104, 0, 2); }, false},
    };
    for (const Case& c : cases) {
        QByteArray b = XfsSuperblock(c.blocks);
        c.change(b);
        EXPECT_EQ(IsXfsSuperblock(b.constData(), quint32(b.size())), c.valid) << c.what;
    }
}

// 4 KiB blocks over 512-byte physical blocks.
QByteArray JfsSuperblock()
{
    QByteArray b(184, '\0');
    PutText(b, 0, "JFS1", 4);
    PutLE(b, 4, 1, 4);
    PutLE(b, 8, 32768, 8);
    PutLE(b, 16, 4096, 4);
    // Each size is stored beside its base-2 logarithm, and the pairs must agree: 12 for 4096 here,
    // 9 for 512 below. The factor shift between them is the difference, 12 - 9 = 3, or 8 physical
    // blocks per block.
    PutLE(b, 20, 12, 2);
    PutLE(b, 22, 3, 2);
    PutLE(b, 24, 512, 4);
    PutLE(b, 28, 9, 2);
    PutLE(b, 32, 8192, 4);
    return b;
}

TEST(FileSystemChecks, JfsSuperblock)
{
    // When a row changes a block size it changes the matching shift too, so that the size itself
    // is under test. For 8 KiB blocks that means 13 and a factor shift of 13 - 9 = 4, leaving the
    // size above 4 KiB as the reason to fail. The two "shift off" rows do the opposite and break
    // only the agreement.
    const MutationCase cases[] = {
        {"version 1", [](QByteArray&) {}, true},
        {"version 2", [](QByteArray& b) { PutLE(b, 4, 2, 4); }, true},
        {"version 3", [](QByteArray& b) { PutLE(b, 4, 3, 4); }, false},
        {"block shift off", [](QByteArray& b) { PutLE(b, 20, 11, 2); }, false},
        {"factor shift off", [](QByteArray& b) { PutLE(b, 22, 2, 2); }, false},
        {"block below the physical block",
            [](QByteArray& b) { PutLE(b, 16, 512, 4); PutLE(b, 20, 9, 2); PutLE(b, 24, 1024, 4); PutLE(b, 28, 10, 2); },
            false},
        {"8 KiB blocks", [](QByteArray& b) { PutLE(b, 16, 8192, 4); PutLE(b, 20, 13, 2); PutLE(b, 22, 4, 2); }, false},
        {"no allocation-group size", [](QByteArray& b) { PutLE(b, 32, 0, 4); }, false},
        {"no volume size", [](QByteArray& b) { PutLE(b, 8, 0, 8); }, false},
    };
    for (const MutationCase& c : cases) {
        QByteArray b = JfsSuperblock();
        c.change(b);
        EXPECT_EQ(IsJfsSuperblock(b.constData(), quint32(b.size())), c.valid) << c.what;
    }
    const QByteArray b = JfsSuperblock();
    // One byte less than the 184 the builder makes, with the data itself still valid.
    EXPECT_FALSE(IsJfsSuperblock(b.constData(), 183));
}

TEST(FileSystemChecks, NullBufferFailsEveryTest)
{
    // 4096 is at least as long as every structure built above, so a length test cannot hide a
    // missing null test: each function has to look at the pointer before reading.
    EXPECT_FALSE(IsNtfsBootSector(nullptr, 4096));
    EXPECT_FALSE(IsHfsPlusVolumeHeader(nullptr, 4096));
    EXPECT_EQ(GetExtSuperblockVersion(nullptr, 4096), 0);
    EXPECT_FALSE(IsUfsSuperblock(nullptr, 4096));
    EXPECT_FALSE(IsBtrfsSuperblock(nullptr, 4096));
    EXPECT_FALSE(IsXfsSuperblock(nullptr, 4096));
    EXPECT_FALSE(IsJfsSuperblock(nullptr, 4096));
}

TEST(FileSystemChecks, CheckItemNames)
{
    struct Case { quint64 items; int kind; const char* text; };
    // Names are joined from the lowest bit up, and the kind selects the table: 0x5 for NTFS is
    // bits 0 and 2, hence two names. A bit without a name in a listed kind appears as its hex
    // value, so 0x10 stays "0x10" for NTFS but is "Uberblocks" for ZFS. Kinds without a table give
    // an empty text whatever the bits. The comparison is exact, including the full stops that end
    // the XFS and JFS names.
    const Case cases[] = {
        {0x5, FsNtfs, "Primary Boot Sector, Primary Boot Sector matches a Copy"},
        {0x8, FsUdf, "0x8"},
        {0x7, FsCdfs, "Primary Boot Sector, Copy of Boot Sector, Primary Boot Sector matches a Copy"},
        {0xFFFF, FsBsdPartition, ""},
        {0x1, FsUnknown, ""},
        {0x0, FsNtfs, ""},
        {0x48, FsFat32, "Primary FAT Table, Primary Boot Sector partially matches a Copy"},
        {0x18, FsReFS, "SuperBlock, Check Point"},
        {0x410, FsZfs, "Uberblocks, Complete Volume"},
        {0x38, FsApfs, "Container Structures, Has Volume(s), 0x20"},
        {0x10, FsNtfs, "0x10"},
        {0x20000, FsNtfs, "Primary $MFTMrr"},
        {0x4100, FsHfsPlus, "Main Volume header, Allocation File (AF)"},
        {0x40001, FsExt4, "FS signature is valid, 0x40000"},
        {0x300000000000000, FsUfs, "First SB existed, Last SB existed"},
        {0x10001, FsBtrfs, "Superblock magic signature, Chunks datarun collected from a \"chunk_root\""},
        {0xC0000001, FsXfs, "FS signature is valid., Mandatory SB settings., 0x80000000"},
        {0x400000000, FsXfs, "SB are completely valid in all AG."},
        {0x8000000000000000, FsJfs, "0x8000000000000000"},
        {0x30000000000001, FsJfs, "FS signature is valid., Bad flag for secondary AIM & AIT is ON, FS dirty flag is ON"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetCheckItemName(c.items, c.kind), QString::fromLatin1(c.text)) << std::hex << c.items << " " << c.kind;
    EXPECT_EQ(GetExtCheckItemNames(0x200000), QStringLiteral("Location of Root Node is valid"));
    // Compares the two results with each other, not with a text, so the shared names can be
    // reworded without touching this line as long as ext2 and ext3 stay alike.
    EXPECT_EQ(GetCheckItemName(0x3, FsExt2), GetCheckItemName(0x3, FsExt3));
}

} // namespace
