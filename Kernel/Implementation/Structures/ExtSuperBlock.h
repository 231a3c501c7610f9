#pragma once

// The Ext2/3/4 superblock: the 1024 bytes at byte 1024 of the volume (copies at
// the start of some block groups), little-endian. The parse fills the geometry
// the family works with and answers the checks the image passes.

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>

// The family's check word: the parse sets bits Magic to FirstInode, the mount
// the others.
namespace ExtCheck {
constexpr quint64 Magic = 0x1;
constexpr quint64 Revision = 0x2;
constexpr quint64 BlockSize = 0x4;
constexpr quint64 ClusterSize = 0x8;
constexpr quint64 VolumeSize = 0x10;
constexpr quint64 InodeCount = 0x20;
constexpr quint64 FirstDataBlock = 0x40;
constexpr quint64 FreeBlocks = 0x80;
constexpr quint64 BlocksPerGroup = 0x100;
constexpr quint64 ClustersPerGroup = 0x200;
constexpr quint64 InodesPerGroup = 0x400;
constexpr quint64 InodeSize = 0x800;
constexpr quint64 ReservedBlocks = 0x1000;
constexpr quint64 FirstInode = 0x2000;
constexpr quint64 Descriptors = 0x4000;
constexpr quint64 BackupMatches = 0x8000;
constexpr quint64 RootSize = 0x10000;
constexpr quint64 RootIsFolder = 0x20000;
constexpr quint64 RegularFile = 0x40000;
constexpr quint64 RootFirstBlock = 0x80000;
constexpr quint64 RootRuns = 0x100000;
constexpr quint64 RootDot = 0x200000;
constexpr quint64 MainCopyChosen = 0x10000000;
constexpr quint64 BackupChosen = 0x20000000;
constexpr quint64 CopySelected = 0x40000000;

// The least a superblock needs to be used anywhere in the family.
constexpr quint64 Usable = 0x577;
// Every check a mount makes.
constexpr quint64 All = 0x3BFFFF;
// The root checks a folder listing needs.
constexpr quint64 Root = 0x1B0000;
} // namespace ExtCheck

// Incompatible features whose layout the family reads: filetype, recover,
// meta_bg, extents, 64bit, mmp, flex_bg, ea_inode, csum_seed, large_dir,
// inline_data, encrypt and casefold. Compression, journal devices, dirdata and
// unknown bits change the layout itself.
constexpr quint32 kExtReadableIncompat = 0x3E7D6;

constexpr quint32 kExtSuperBlockOffset = 1024;
constexpr quint32 kExtSuperBlockSize = 1024;
// Every field the recognition needs lies in the first half of the image.
constexpr quint32 kExtSuperBlockMinimum = 512;

struct ExtGeometry {
    qint32 version = 0;   // 2, 3 or 4
    bool dynamic = false;
    bool is64Bit = false;
    bool fileTypes = false;
    bool sparseSuper = false;
    bool sparseSuper2 = false;
    bool gdtCsum = false;
    bool metaBg = false;
    bool checksums = false;
    bool inlineData = false;
    bool bigalloc = false;   // clusters larger than blocks
    bool flexBg = false;
    quint32 blockSize = 0;
    quint32 clusterSize = 0;
    quint64 reservedBlocks = 0;
    quint64 blockCount = 0;
    quint64 inodeCount = 0;
    quint64 firstDataBlock = 0;
    quint64 freeBlocks = 0;
    quint32 blocksPerGroup = 0;
    quint32 clustersPerGroup = 0;
    quint32 inodesPerGroup = 0;
    quint32 inodeSize = 0;
    quint32 descriptorSize = 0;
    quint32 firstInode = 0;
    quint32 groupsPerFlex = 0;
    quint8 uuid[16] = {};
    quint8 label[16] = {};
    quint8 image[kExtSuperBlockSize] = {};

    // Read beside the record: the raw feature words and the layout fields.
    quint32 compat = 0;
    quint32 incompat = 0;
    quint32 roCompat = 0;
    // Incompatible features set that the family cannot read; 0 for a readable volume.
    quint32 unsupportedIncompat = 0;
    quint32 firstMetaBg = 0;
    quint32 backupGroups[2] = {0, 0};
    quint16 groupNumber = 0;   // s_block_group_nr of this copy
};

// Fills the geometry from the superblock image (bytes past length count as 0;
// fewer than kExtSuperBlockMinimum bytes is no superblock) and answers the
// check word; 0 without the magic or an output. storageSize is the size of the
// storage the volume lies on in bytes, 0 when unknown (VolumeSize stays clear).
quint64 Ext234_ParseSuperBlock(const void* image, quint32 length, quint64 storageSize, ExtGeometry* out);

// Whether the group holds a superblock copy (group 0 always does).
bool Ext234_HasSuperBlockBackup(const ExtGeometry& geometry, quint32 group);

// CRC-32C as the format keeps it: reflected, seeded by the caller and not
// inverted at the end (a seed of ~0 over bytes gives the stored checksums).
quint32 Ext234_Crc32c(quint32 crc, const void* data, size_t length);

// s_checksum (the last four bytes of the image) as metadata_csum wants it.
constexpr quint32 kExtSuperBlockChecksumOffset = 0x3FC;
quint32 Ext234_SuperBlockChecksum(const void* image);
// Gives a 1024-byte image that has metadata_csum (ro_compat 0x400) the
// checksum of its bytes; answers whether it has that feature.
bool Ext234_SealSuperBlock(void* image, quint32 length);

// A superblock image (1024 bytes, every other byte 0) from the geometry alone:
// magic, counts, sizes, per-group counts, revision, inode size, first inode,
// identifier, label, and the feature words the version implies.
void Ext234_BuildSuperBlock(const ExtGeometry& geometry, void* image, quint32 length);

// Block groups of the volume, the last one possibly short; 0 without a block
// size, blocks or blocks per group. With storageSize (the bytes the storage
// holds from the volume's start, 0 when unknown) only the groups that begin
// inside it count, whatever the block count claims.
quint32 Ext234_GroupCount(const ExtGeometry& geometry, quint64 storageSize);

// s_volume_name: the label (at most 16 bytes of UTF-8, zero-padded) into a
// superblock image, which is sealed again when it has metadata_csum. False
// for a label too long or an image without the magic.
bool Ext234_SetLabel(void* image, quint32 length, const QByteArray& utf8);
// Byte offset in the volume of the superblock copy of a group (group 0:
// the primary at byte 1024).
quint64 Ext234_SuperBlockOffset(const ExtGeometry& geometry, quint32 group);
