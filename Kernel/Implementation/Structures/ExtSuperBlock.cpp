/*
 * Turns a superblock image into the volume's geometry plus a word of passed checks, and answers
 * from that geometry how many groups there are and where the copies lie. The parse runs from
 * features to block size, cluster size, totals and per-group counts, because later tests use the
 * earlier results. Several fields keep their default when their check fails, so the word has to be
 * read along with them. The rest builds, labels and checksums images; a checksum has to be renewed
 * after the last change to the bytes.
 */
#include "ExtSuperBlock.h"

#include "ByteReader.h"
#include "FileSystemChecks.h"
#include "KernelHelpers.h"

#include <cstring>

namespace {

constexpr quint16 kMagic = 0xEF53;
constexpr quint32 kCompatSparseSuper2 = 0x200;
constexpr quint32 kIncompatFileType = 0x2;
constexpr quint32 kIncompatMetaBg = 0x10;
constexpr quint32 kIncompat64Bit = 0x80;
constexpr quint32 kIncompatFlexBg = 0x200;
constexpr quint32 kIncompatInlineData = 0x8000;
constexpr quint32 kRoSparseSuper = 0x1;
constexpr quint32 kRoGdtCsum = 0x10;
constexpr quint32 kRoBigalloc = 0x200;
constexpr quint32 kRoMetadataCsum = 0x400;
// bigalloc clusters are at most 128 blocks.
constexpr qint64 kMaxClusterShift = 7;

// Divides the base out for as long as it goes: 27 falls to 9, 3 and 1 and passes for base 3, while
// 45 stops at 5 and fails. 1 passes for every base, 0 for none.
bool IsPowerOf(quint32 value, quint32 base)
{
    while (value > 1 && value % base == 0)
        value /= base;
    return value == 1;
}

// Rounds up without adding to the block count first, which could wrap: 32769 blocks at 32768 per
// group make 2 groups.
quint64 GroupsFor(quint64 blocks, quint32 blocksPerGroup)
{
    return blocksPerGroup ? blocks / blocksPerGroup + (blocks % blocksPerGroup ? 1 : 0) : 0;
}

void ReadFeatures(const ByteReader& b, ExtGeometry& g)
{
    g.compat = b.LE32(0x5C);
    g.incompat = b.LE32(0x60);
    g.roCompat = b.LE32(0x64);
    g.unsupportedIncompat = g.incompat & ~kExtReadableIncompat;
    // What the family cannot read is reported apart; the version names the rest.
    g.version = GetExtVersion(g.compat, g.incompat & kExtReadableIncompat, g.roCompat);
    g.descriptorSize = 32;
    // The 64-bit feature forces version 4 whatever GetExtVersion answered. This has to come before
    // the version tests below, which decide the flags that are taken over.
    if (g.incompat & kIncompat64Bit) {
        g.is64Bit = true;
        g.version = 4;
        const quint16 size = b.LE16(0xFE);
        // A descriptor size outside 32 to 1024 falls back to 64, the size that holds the upper
        // halves.
        g.descriptorSize = (size >= 32 && size <= 1024) ? size : 64;
    }
    if (g.version >= 3) {
        g.metaBg = g.incompat & kIncompatMetaBg;
        g.inlineData = g.incompat & kIncompatInlineData;
    }
    if (g.version == 4) {
        g.gdtCsum = g.roCompat & kRoGdtCsum;
        g.sparseSuper2 = g.compat & kCompatSparseSuper2;
        g.flexBg = g.incompat & kIncompatFlexBg;
        g.checksums = g.roCompat & (kRoMetadataCsum | kRoGdtCsum);
    }
    g.sparseSuper = g.roCompat & kRoSparseSuper;
    g.fileTypes = g.incompat & kIncompatFileType;
    g.dynamic = b.LE32(0x4C) == 1;
    if (g.flexBg) {
        const quint8 log = b.U8(0x174);
        // A log of 4 means 16 groups. 0 would group nothing and 32 or more would overflow the
        // shift, so the feature is then treated as absent.
        if (log >= 1 && log <= 31) {
            g.groupsPerFlex = 1u << log;
        } else {
            g.flexBg = false;
            g.groupsPerFlex = 0;
        }
    }
    g.firstMetaBg = b.LE32(0x104);
    g.backupGroups[0] = b.LE32(0x24C);
    g.backupGroups[1] = b.LE32(0x250);
    g.groupNumber = b.LE16(0x5A);
}

// Sets the cluster size and its check; the block size is stored already.
quint64 ReadClusterSize(const ByteReader& b, ExtGeometry& g)
{
    const quint32 logBlock = b.LE32(0x18);
    const quint32 logCluster = b.LE32(0x1C);
    // Before version 4 the value is taken by itself, without comparing it to the block size: 0 to
    // 2 give 1024 to 4096.
    if (g.version != 4) {
        if (logCluster <= 2) {
            g.clusterSize = 1024u << logCluster;
            return ExtCheck::ClusterSize;
        }
        return 0;
    }
    if (!g.blockSize)
        return 0;
    // Without bigalloc clusterSize stays 0 and only the check bit is answered.
    if (!(g.roCompat & kRoBigalloc))
        return (logCluster == 0 || logCluster == logBlock) ? ExtCheck::ClusterSize : 0;
    // Signed, so a cluster smaller than a block comes out negative instead of wrapping. With
    // 4096-byte blocks (log 2) and a cluster log of 6, the shift is 4 and the cluster 65536 bytes.
    const qint64 k = qint64(logCluster) - qint64(logBlock);
    if (k < 0 || k > kMaxClusterShift)
        return 0;
    g.clusterSize = g.blockSize << k;
    g.bigalloc = g.clusterSize > g.blockSize;
    return ExtCheck::ClusterSize;
}

quint64 ReadClustersPerGroup(const ByteReader& b, ExtGeometry& g)
{
    const quint32 clusters = b.LE32(0x24);
    const quint32 blocks = b.LE32(0x20);
    if (g.version != 4) {
        if (clusters > blocks)
            return 0;
        g.clustersPerGroup = clusters;
        return ExtCheck::ClustersPerGroup;
    }
    // Without bigalloc a cluster is a block, so the block count is stored even if the field
    // disagrees and the check fails.
    if (!g.bigalloc) {
        g.clustersPerGroup = blocks;
        return (clusters == 0 || clusters == blocks) ? ExtCheck::ClustersPerGroup : 0;
    }
    // Both counts must cover the same bytes: 524288 blocks of 4096 equal 32768 clusters of 65536.
    // The products need 64 bits.
    if (quint64(g.blockSize) * blocks != quint64(g.clusterSize) * clusters)
        return 0;
    g.clustersPerGroup = clusters;
    return ExtCheck::ClustersPerGroup;
}

} // namespace

quint64 Ext234_ParseSuperBlock(const void* image, quint32 length, quint64 storageSize, ExtGeometry* out)
{
    if (!out)
        return 0;
    *out = ExtGeometry();
    if (!image || length < kExtSuperBlockMinimum)
        return 0;
    // Bytes past 1024 are ignored. With just 512 bytes the fields behind them, such as the backup
    // groups at 0x24C, read as 0.
    const quint32 size = qMin(length, kExtSuperBlockSize);
    const ByteReader b(image, size);
    if (b.LE16(0x38) != kMagic)
        return 0;
    ExtGeometry& g = *out;
    ReadFeatures(b, g);

    quint64 word = ExtCheck::Magic;
    if (b.LE32(0x4C) <= 1)
        word |= ExtCheck::Revision;
    // An invalid size is replaced by the nearest allowed one for the tests below.
    const quint32 logBlock = b.LE32(0x18);
    // The cap keeps the shift in range: 0x80000000 is 1024u << 21, and a larger log would push the
    // bit out.
    quint32 testBlockSize = logBlock <= 20 ? 1024u << logBlock : 0x80000000u;
    if (CheckPowerOfTwo(&testBlockSize, 10, 16, 12, true)) {
        g.blockSize = testBlockSize;
        word |= ExtCheck::BlockSize;
    }
    // Needs the version from ReadFeatures and the block size just stored.
    word |= ReadClusterSize(b, g);

    quint64 blocks = b.LE32(0x4);
    quint64 reserved = b.LE32(0x8);
    quint64 freeBlocks = b.LE32(0xC);
    if (g.is64Bit) {
        blocks |= quint64(b.LE32(0x150)) << 32;
        reserved |= quint64(b.LE32(0x154)) << 32;
        freeBlocks |= quint64(b.LE32(0x158)) << 32;
    }
    if (reserved <= blocks) {
        g.reservedBlocks = reserved;
        word |= ExtCheck::ReservedBlocks;
    }
    // These three are stored whether or not their checks pass, so a nonzero value proves nothing
    // without its bit.
    g.blockCount = blocks;
    g.inodeCount = b.LE32(0x0);
    g.firstDataBlock = b.LE32(0x14);

    // Dividing the storage size avoids the overflow that multiplying the block count could cause.
    if (blocks && storageSize && blocks <= storageSize / testBlockSize)
        word |= ExtCheck::VolumeSize;
    const quint32 blocksPerGroup = b.LE32(0x20);
    // The blocks before the first data block are counted here, unlike in Ext234_GroupCount. With
    // 8193 blocks of 1 KiB and 8192 per group this gives 2 instead of 1, which only loosens the
    // two inode tests below.
    const quint64 groups = GroupsFor(blocks, blocksPerGroup);
    // A group's inodes have one bitmap block; volumes made with many small
    // files legitimately hold more inodes than blocks.
    const quint64 inodesPerBitmap = quint64(testBlockSize) * 8;
    if (g.inodeCount && g.inodeCount <= groups * inodesPerBitmap)
        word |= ExtCheck::InodeCount;
    if (g.firstDataBlock < blocksPerGroup)
        word |= ExtCheck::FirstDataBlock;
    // A full volume, with 0 free blocks, leaves the bit clear; ExtCheck::Usable does not ask for
    // it.
    if (freeBlocks && freeBlocks < blocks) {
        g.freeBlocks = freeBlocks;
        word |= ExtCheck::FreeBlocks;
    }
    if (blocksPerGroup) {
        g.blocksPerGroup = blocksPerGroup;
        word |= ExtCheck::BlocksPerGroup;
    }
    word |= ReadClustersPerGroup(b, g);

    const quint32 inodesPerGroup = b.LE32(0x28);
    // The groups together must hold every inode, rounded up: 2000 inodes in 3 groups need at least
    // 667 each.
    const bool enoughInodes = groups ? quint64(inodesPerGroup) >= g.inodeCount / groups + (g.inodeCount % groups ? 1 : 0)
                                     : g.inodeCount == 0;
    if (inodesPerGroup <= inodesPerBitmap && enoughInodes) {
        g.inodesPerGroup = inodesPerGroup;
        word |= ExtCheck::InodesPerGroup;
    }

    // Revision 0 has a fixed inode size, so the InodeSize and FirstInode bits stay clear there;
    // they belong to ExtCheck::All but not to Usable.
    g.inodeSize = 128;
    if (g.dynamic) {
        const quint16 inodeSize = b.LE16(0x58);
        if (inodeSize && inodeSize < testBlockSize) {
            g.inodeSize = inodeSize;
            word |= ExtCheck::InodeSize;
        }
        const quint32 firstInode = b.LE32(0x54);
        if (firstInode && firstInode <= g.inodeCount) {
            g.firstInode = firstInode;
            word |= ExtCheck::FirstInode;
        }
        memcpy(g.uuid, static_cast<const char*>(image) + 0x68, sizeof g.uuid);
        memcpy(g.label, static_cast<const char*>(image) + 0x78, sizeof g.label);
    }
    // At most 1024 bytes are copied; after a shorter image the rest stays 0.
    memcpy(g.image, image, size);
    return word;
}

bool Ext234_HasSuperBlockBackup(const ExtGeometry& geometry, quint32 group)
{
    if (group == 0)
        return true;
    // With sparse_super2 the two stored group numbers replace the power rule altogether, so this
    // test must come first.
    if (geometry.sparseSuper2)
        return group == geometry.backupGroups[0] || group == geometry.backupGroups[1];
    if (!geometry.sparseSuper || group == 1)
        return true;
    if (!(group & 1))
        return false;
    // Group 1 and the even groups are settled above; what passes here is 3, 5, 7, 9, 25, 27, 49
    // and so on.
    return IsPowerOf(group, 3) || IsPowerOf(group, 5) || IsPowerOf(group, 7);
}

quint32 Ext234_GroupCount(const ExtGeometry& geometry, quint64 storageSize)
{
    if (!geometry.blockSize)
        return 0;
    quint64 blocks = geometry.blockCount;
    // A truncated storage lowers the count, a larger one never raises it.
    if (storageSize)
        blocks = qMin<quint64>(blocks, storageSize / geometry.blockSize);
    // Group 0 starts at the first data block: the blocks before it (the boot
    // block of 1 KiB volumes) belong to no group.
    blocks = blocks > geometry.firstDataBlock ? blocks - geometry.firstDataBlock : 0;
    const quint64 groups = GroupsFor(blocks, geometry.blocksPerGroup);
    // A count that does not fit 32 bits is answered as 0, not cut down to a plausible smaller
    // number.
    return groups <= 0xFFFFFFFFu ? quint32(groups) : 0;
}

namespace {

// The reflected Castagnoli polynomial.
constexpr quint32 kCrc32cPolynomial = 0x82F63B78u;

// Each entry is the effect of one byte value after eight single-bit steps, so Ext234_Crc32c can
// take a whole byte per lookup.
struct Crc32cTable {
    quint32 entries[256];
    Crc32cTable()
    {
        for (quint32 i = 0; i < 256; ++i) {
            quint32 crc = i;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ ((crc & 1) ? kCrc32cPolynomial : 0);
            entries[i] = crc;
        }
    }
};

// Undoes the parse's 1024u << log: 1024, 2048 and 4096 give 0, 1 and 2.
quint32 LogSize(quint32 blockSize) { return blockSize == 1024 ? 0 : blockSize == 2048 ? 1 : 2; }

} // namespace

// The result can be passed back as the seed to continue over a further piece. Null data returns
// the seed unchanged. The table is built once, on the first call.
quint32 Ext234_Crc32c(quint32 crc, const void* data, size_t length)
{
    static const Crc32cTable table;
    const auto* bytes = static_cast<const uchar*>(data);
    for (size_t i = 0; bytes && i < length; ++i)
        crc = table.entries[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

quint32 Ext234_SuperBlockChecksum(const void* image)
{
    // The range ends just before the checksum field, so the stored value does not affect the
    // result. The image must hold at least those 1020 bytes.
    return Ext234_Crc32c(~0u, image, kExtSuperBlockChecksumOffset);
}

bool Ext234_SealSuperBlock(void* image, quint32 length)
{
    if (!image || length < kExtSuperBlockSize)
        return false;
    const ByteReader b(image, length);
    if (b.LE16(0x38) != kMagic || !(b.LE32(0x64) & kRoMetadataCsum))
        return false;
    ByteWriter(image, length).PutLE32(kExtSuperBlockChecksumOffset, Ext234_SuperBlockChecksum(image));
    return true;
}

void Ext234_BuildSuperBlock(const ExtGeometry& g, void* image, quint32 length)
{
    if (!image)
        return;
    memset(image, 0, length);
    ByteWriter w(image, length);
    w.PutLE32(0x0, quint32(g.inodeCount));
    w.PutLE32(0x4, quint32(g.blockCount));
    w.PutLE32(0xC, quint32(g.freeBlocks));
    w.PutLE32(0x14, quint32(g.firstDataBlock));
    w.PutLE32(0x18, LogSize(g.blockSize));
    w.PutLE32(0x1C, LogSize(g.blockSize));
    w.PutLE32(0x20, g.blocksPerGroup);
    w.PutLE32(0x24, g.clustersPerGroup);
    w.PutLE32(0x28, g.inodesPerGroup);
    w.PutLE16(0x38, kMagic);
    w.PutLE32(0x4C, g.dynamic ? 1 : 0);
    w.PutLE32(0x54, g.firstInode);
    w.PutLE16(0x58, quint16(g.dynamic ? g.inodeSize : 128));
    // ro_compat is left at 0, so a built image has no metadata_csum and Ext234_SealSuperBlock
    // answers false for it.
    quint32 compat = 0, incompat = 0;
    switch (g.version) {
    case 2: compat = 0x38; incompat = 0x12; break;
    case 3: compat = 0x3C; incompat = 0x16; break;
    case 4: compat = 0x3C; incompat = 0x83D6; break;
    default: break;
    }
    if (g.fileTypes)
        incompat |= kIncompatFileType;
    w.PutLE32(0x5C, compat);
    w.PutLE32(0x60, incompat);
    // The copies below write straight into the buffer, so they need their own bound: 0x78 + 16 =
    // 136 bytes.
    if (length >= 0x78 + sizeof g.label) {
        memcpy(static_cast<char*>(image) + 0x68, g.uuid, sizeof g.uuid);
        memcpy(static_cast<char*>(image) + 0x78, g.label, sizeof g.label);
    }
}

bool Ext234_SetLabel(void* image, quint32 length, const QByteArray& utf8)
{
    if (!image || length < kExtSuperBlockSize || utf8.size() > 16)
        return false;
    if (ByteReader(image, length).LE16(0x38) != kMagic)
        return false;
    quint8* name = static_cast<quint8*>(image) + 0x78;
    // Clearing first keeps the tail of a longer old label from surviving. A label of exactly 16
    // bytes has no terminating zero.
    memset(name, 0, 16);
    memcpy(name, utf8.constData(), size_t(utf8.size()));
    // This must follow the copy, since the checksum covers the label. The answer is dropped
    // because an image without metadata_csum needs no checksum and the label is set all the same.
    Ext234_SealSuperBlock(image, length);
    return true;
}

quint64 Ext234_SuperBlockOffset(const ExtGeometry& geometry, quint32 group)
{
    if (group == 0)
        return kExtSuperBlockOffset;
    // On a 1 KiB volume with 8192 blocks per group, group 1 starts at block 1 + 8192, byte
    // 8389632. Whether a copy lies there is for Ext234_HasSuperBlockBackup to say.
    return (geometry.firstDataBlock + quint64(group) * geometry.blocksPerGroup) * geometry.blockSize;
}
