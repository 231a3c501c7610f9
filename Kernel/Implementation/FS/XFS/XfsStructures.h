#pragma once

// The on-disk structures of XFS that the volume and the raw-scan detector
// read: superblock, allocation-group headers, inode cores, extent records and
// B+tree block headers. All are big-endian on disk; each converter turns the
// numeric fields of a copy into little-endian order once (magics, UUIDs and
// the label stay as stored), so the rest of the family reads host-order
// fields from fixed offsets.

#include <QtGlobal>

#include <cstring>

class CStateStream;

namespace XfsCheck {
constexpr quint64 Magic = 0x1;
constexpr quint64 DataBlocks = 0x2;
constexpr quint64 AgfValid = 0x4;
constexpr quint64 AgiValid = 0x8;
constexpr quint64 SectorSize = 0x10;
constexpr quint64 BlockSize = 0x20;
constexpr quint64 AgBlocks = 0x40;
constexpr quint64 InodeSize = 0x80;
constexpr quint64 SectorLog = 0x100;
constexpr quint64 BlockLog = 0x200;
constexpr quint64 InodeLog = 0x400;
constexpr quint64 DirBlockLog = 0x800;
constexpr quint64 Uuid = 0x1000;
constexpr quint64 RootInAg0 = 0x2000;
constexpr quint64 AgCountSettled = 0x4000;
constexpr quint64 AgCountMatches = 0x8000;
constexpr quint64 GoodVersion = 0x10000;
constexpr quint64 Features = 0x20000;
constexpr quint64 SbFlags = 0x40000;
constexpr quint64 Quota = 0x80000;
constexpr quint64 Sparse = 0x100000;
constexpr quint64 LogStripe = 0x200000;
constexpr quint64 InodesPerBlock = 0x400000;
constexpr quint64 InodesPerBlockLog = 0x800000;
constexpr quint64 RealtimeExtent = 0x1000000;
constexpr quint64 InodePercent = 0x2000000;
constexpr quint64 RootInode = 0x4000000;
constexpr quint64 AgBlockLog = 0x8000000;
constexpr quint64 PrimaryChosen = 0x10000000;
constexpr quint64 OtherChosen = 0x20000000;
constexpr quint64 CopySelected = 0x40000000;
constexpr quint64 CopyBits = 0x70000000;
constexpr quint64 AllAgfs = 0x100000000ull;
constexpr quint64 AllAgis = 0x200000000ull;
constexpr quint64 AllAgSuperBlocks = 0x400000000ull;
// What a mount checks (the base's checks-done word).
constexpr quint64 All = 0x70CC3FFFFull;
constexpr quint64 Usable = 0xC0B1;
constexpr quint64 UsableNoSector = 0xC0A1;
constexpr quint64 Complete = 0x8C3FFF3;
constexpr quint64 UsableWithHeaders = 0xC0BD;
constexpr quint64 UsableAgCopy = 0x63;
} // namespace XfsCheck

constexpr int kXfsSuperBlockSize = 512;
constexpr int kXfsGeometrySize = 614;
// Features that leave the layout this family reads as it is. Read-only
// compatible: free-inode tree, reverse-map tree, reflink, inode-tree block
// counts. Incompatible: file type in directory entries, sparse inode chunks,
// metadata UUID, big time stamps.
constexpr quint32 kXfsKnownRoCompat = 0xF;
constexpr quint32 kXfsKnownIncompat = 0xF;
constexpr quint32 kXfsIncompatFtype = 0x1;
constexpr quint32 kXfsIncompatSparse = 0x2;
constexpr quint32 kXfsIncompatMetaUuid = 0x4;
constexpr quint32 kXfsFeatures2Ftype = 0x200;
constexpr quint32 kXfsFeatures2Crc = 0x100;

// Superblock offsets used through the converted copy.
namespace XfsSb {
constexpr int BlockSize = 4, DataBlocks = 8, Uuid = 32, LogStart = 48, RootInode = 56, RtBitmapInode = 64,
              RtSummaryInode = 72, RtExtSize = 80, AgBlocks = 84, AgCount = 88, LogBlocks = 96, Version = 100,
              SectorSize = 102, InodeSize = 104, InodesPerBlock = 106, Label = 108, BlockLog = 120, SectorLog = 121,
              InodeLog = 122, InodesPerBlockLog = 123, AgBlockLog = 124, InProgress = 126, MaxInodePercent = 127,
              FreeBlocks = 144, UserQuotaInode = 160, GroupQuotaInode = 168, QuotaFlags = 176, Flags = 178, InodeAlignment = 180, StripeUnit = 184,
              DirBlockLog = 192, LogStripeUnit = 196, Features2 = 200, Compat = 208, RoCompat = 212, Incompat = 216,
              LogIncompat = 220, ProjectQuotaInode = 232, MetaUuid = 248;
} // namespace XfsSb

struct XfsGeometry {
    quint8 crc = 0;
    quint8 reserved = 0;
    quint8 sparse = 0;
    quint32 blockSize = 0;
    quint8 blockLog = 0;
    quint32 blockMask = 0;
    quint32 minSectorsPerBlock = 0;
    quint8 blockSectorShift = 0;
    quint8 blockShift9 = 0;
    quint16 minSector = 0;
    quint8 sectorLog = 0;
    quint8 sectorShift9 = 0;
    quint64 dataBlocks = 0;
    quint64 agBytes = 0;
    quint64 agBlocks = 0;
    quint8 agBlockBits = 0;
    quint64 lastAgBlocks = 0;
    quint64 lastAgBytes = 0;
    quint32 agCount = 0;
    quint8 agCountBits = 0;
    quint16 inodeSize = 0;
    quint8 inodeLog = 0;
    quint8 inodePerBlockBits = 0;
    quint32 chunkBytes = 0;
    quint32 dirBlockSize = 0;
    quint8 dirBlockLog = 0;
    quint64 rootInode = 0;
    char label[13] = {};
    // The converted superblock.
    char sb[kXfsSuperBlockSize] = {};

    // The fixed 614-byte form of state streams and scan records.
    void Store(char* out) const;
    void Restore(const char* in);

    quint16 Sb16(int at) const;
    quint32 Sb32(int at) const;
    quint64 Sb64(int at) const;
    bool HasFtype() const { return crc || (Sb32(XfsSb::Features2) & kXfsFeatures2Ftype); }
    // The UUID metadata blocks carry: the metadata UUID when the volume has one.
    const char* MetaUuid() const;
    quint32 AgNumber(quint64 inode) const { return quint32(inode >> (agBlockBits + inodePerBlockBits)); }
    quint64 AgInode(quint64 inode) const { return inode & ((quint64(1) << (agBlockBits + inodePerBlockBits)) - 1); }
};

// Converted in place on a copy; Export turns a converted copy back.
void XFS_ConvertSuperBlock(const char* disk, char* converted);
void XFS_ExportSuperBlock(const char* converted, char* disk);
// A v5 superblock's checksum covers its whole sector: that length, or 0 for an
// older superblock. Sealing sets sb_crc over the sector that sb starts;
// false when the superblock has no checksum or length is short of it.
quint32 XfsSealedLength(const char* sb, quint32 length);
bool XfsSealSuperBlock(char* sb, quint32 length);
void XFS_ConvertAgf(const char* disk, char* converted);
void XFS_ConvertAgi(const char* disk, char* converted);

quint64 XFS_ParseSuperBlock(quint64 volumeBytes, XfsGeometry& g);
// The root folder's inode where mkfs puts it, from the geometry and features
// of a parsed superblock; for superblocks that name none.
quint64 XFS_FirstRootInode(const XfsGeometry& g);
quint32 XFS_GuessAgGeometry(quint64 dataBlocks, quint32 blockSize, quint64* agBlocks, quint64* lastAgBlocks);
bool XFS_IsGoodVersion(const XfsGeometry& g);
bool XFS_CheckAgf(quint32 agCount, quint64 agBlocks, const char* agf, qint64 agIndex);
bool XFS_CheckAgi(quint32 agCount, quint64 agBlocks, quint32 blockSize, quint32 inodeSize, const char* agi,
                  qint64 agIndex);

// The inode core, decoded.
struct XfsInode {
    quint16 mode = 0;
    quint8 version = 0;
    quint8 format = 0;
    quint32 linkCount = 0;
    qint64 size = 0;
    quint64 blocks = 0;
    quint32 extents = 0;
    quint8 forkOffset = 0;
    quint32 generation = 0;
    quint64 flags2 = 0;
    quint64 number = 0;
    // Seconds since 1970, 0 when before it or not known.
    quint32 accessTime = 0;
    quint32 modifyTime = 0;
    quint32 changeTime = 0;
    quint32 createTime = 0;
    char uuid[16] = {};

    quint16 Type() const { return mode & 0xF000; }
    bool IsDirectory() const { return Type() == 0x4000; }
    bool IsRegular() const { return Type() == 0x8000; }
    bool IsLink() const { return Type() == 0xA000; }
    int LiteralOffset() const { return version == 3 ? 176 : 100; }
    // Bytes of the data fork inside the inode.
    int DataForkSize(int inodeSize) const
    {
        const int rest = inodeSize - LiteralOffset();
        return forkOffset ? qMin(rest, int(forkOffset) * 8) : rest;
    }
};

// Decodes the inode core (at least 176 bytes, or 100 for versions 1 and 2);
// false when the magic is not "IN".
bool XFS_ConvertInode(const char* raw, int length, XfsInode* inode);
// The inode must lie in an AG of the volume, carry "IN", a known version and
// format, a size that fits; version 3 also its own number and the UUID.
bool XFS_CheckInode(const XfsGeometry& g, const char* raw, quint32 ag, quint64 agInode);

struct XfsExtent {
    quint64 fileOffset = 0;
    quint64 startBlock = 0;
    quint32 count = 0;
    bool unwritten = false;
};
XfsExtent XFS_DecodeExtent(const char* record);

// Short-form B+tree block header (inode and free-space trees), host order.
struct XfsShortBlock {
    char magic[4] = {};
    quint16 level = 0;
    quint16 count = 0;
    quint32 left = 0;
    quint32 right = 0;
    quint64 blockNumber = 0;
    char uuid[16] = {};
    quint32 owner = 0;
    int headerSize = 16;
};
struct XfsLongBlock {
    char magic[4] = {};
    quint16 level = 0;
    quint16 count = 0;
    quint64 left = 0;
    quint64 right = 0;
    quint64 blockNumber = 0;
    char uuid[16] = {};
    quint64 owner = 0;
    int headerSize = 24;
};
void XFS_ConvertShortBtreeBlock(const char* raw, bool crc, XfsShortBlock* header);
void XFS_ConvertLongBtreeBlock(const char* raw, bool crc, XfsLongBlock* header);

bool XFS_CheckInobtBlock(const XfsGeometry& g, const char* agi, const XfsShortBlock& header, quint64 block,
                         quint32 ag);
bool XFS_CheckInobtRecord(const XfsGeometry& g, const char* agi, const char* record);
bool XFS_CheckBmbtBlock(const XfsGeometry& g, const XfsLongBlock& header, quint32 maxLevel);
bool XFS_CheckBnobtBlock(const XfsGeometry& g, const char* agf, const XfsShortBlock& header);

// Directory entries: a data entry that fits the block and carries its own
// offset as tag; unused space of a sane length.
bool XFS_CheckDirEntry(const char* block, quint32 blockSize, quint32 offset, bool ftype);
bool XFS_CheckDirUnused(const char* block, quint32 blockSize, quint32 offset);
// Directory block headers: magic, sane free-space entries; version 5 also the
// block's own address, the UUID and the owner.
bool XFS_CheckDirBlockHeader(const char* block, quint32 blockSize);
bool XFS_CheckDir3BlockHeader(const XfsGeometry& g, const char* block, quint32 blockSize, quint64 diskBlock512,
                              quint64 owner);
quint32 XFS_DirEntrySize(quint32 nameLength, bool ftype);
