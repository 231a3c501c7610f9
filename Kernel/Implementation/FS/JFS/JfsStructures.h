#pragma once

// The on-disk structures of JFS that the volume and the raw-scan detector
// read: the aggregate superblock, inodes, extent descriptors (pxd, xad), the
// inode map's control page and allocation groups (IAG), and the block map's
// control page. All fields are little-endian on disk.
//
// JfsGeometry is what a mount derives from one superblock copy; its stored
// form (5231 bytes) is fixed, as volume states and scan records carry it.

#include <QtGlobal>
#include <QtEndian>

namespace JfsCheck {
constexpr quint64 Magic = 0x1;
constexpr quint64 Version = 0x2;
constexpr quint64 HardwareBlock = 0x4;
constexpr quint64 HardwareBlockLog = 0x8;
constexpr quint64 BlockSize = 0x10;
constexpr quint64 BlockLog = 0x20;
constexpr quint64 BlockFactorLog = 0x40;
constexpr quint64 AggregateSize = 0x80;
constexpr quint64 AgSize = 0x100;
constexpr quint64 Uuid = 0x200;
constexpr quint64 PrimaryMapPlace = 0x400;
constexpr quint64 SecondaryMapPlace = 0x800;
constexpr quint64 PrimaryAit = 0x1000;
constexpr quint64 SecondaryAit = 0x2000;
constexpr quint64 PrimaryMap = 0x4000;
constexpr quint64 SecondaryMap = 0x8000;
constexpr quint64 MadeOnLinux = 1ull << 48;
constexpr quint64 MadeOnOs2 = 1ull << 49;
constexpr quint64 SecondaryLayoutWrong = 1ull << 52;
constexpr quint64 NotClean = 1ull << 53;
constexpr quint64 PrimaryUsable = 1ull << 56;
constexpr quint64 SecondaryUsable = 1ull << 57;
constexpr quint64 CopiesAgree = 1ull << 58;
constexpr quint64 PrimaryTaken = 1ull << 60;
constexpr quint64 SecondaryTaken = 1ull << 61;
constexpr quint64 UserChoice = 1ull << 62;
// What makes a superblock usable, and complete.
constexpr quint64 Usable = 0x195;
constexpr quint64 Complete = 0x3FF;
// What a mount checks (the base's checks-done word).
constexpr quint64 All = 0x40000000000F3FFull;
constexpr quint64 MadeOn = MadeOnLinux | MadeOnOs2;
constexpr quint64 Damaged = SecondaryLayoutWrong | NotClean;
} // namespace JfsCheck

// Fixed places inside the aggregate (bytes).
constexpr quint64 kJfsPrimarySuper = 0x8000;
constexpr quint64 kJfsPrimaryMap = 0x9000;
constexpr quint64 kJfsPrimaryAit = 0xB000;
constexpr quint64 kJfsSecondarySuper = 0xF000;
constexpr quint64 kJfsBlockMapStart = 0x10000;
constexpr quint32 kJfsSuperSize = 512;
constexpr quint32 kJfsInodeSize = 512;
constexpr quint32 kJfsPage = 4096;
constexpr quint32 kJfsInodeExtent = 0x4000;
constexpr int kJfsGeometrySize = 5231;
constexpr quint32 kJfsMagic = 0x3153464A;   // "JFS1"
// Superblock flags.
constexpr quint32 kJfsBadSecondaryAit = 0x10000;
constexpr quint32 kJfsLinux = 0x10000000;
constexpr quint32 kJfsOs2 = 0x40000000;

// Superblock fields.
namespace JfsSb {
constexpr int Magic = 0, Version = 4, Size = 8, BlockSize = 16, BlockLog = 20, FactorLog = 22, HardwareBlock = 24,
              HardwareLog = 28, AgSize = 32, Flags = 36, State = 40, Compress = 44, Ait2 = 48, Map2 = 56,
              Fsck = 80, Time = 88, Uuid = 136, Label = 152;
}

// Inode fields.
namespace JfsIno {
constexpr int Stamp = 0, Fileset = 4, Number = 8, Generation = 12, Extent = 16, Size = 24, Blocks = 32, Links = 40,
              Mode = 52, Access = 56, Modified = 72, Created = 80, Root = 224, DirParent = 244, DirTable = 248;
}

// Modes.
constexpr quint32 kJfsTypeMask = 0xF000;
constexpr quint32 kJfsFolder = 0x4000;
constexpr quint32 kJfsFile = 0x8000;
constexpr quint32 kJfsLink = 0xA000;
constexpr quint32 kJfsSparse = 0x20000;

inline quint32 JfsU32(const char* p) { return qFromLittleEndian<quint32>(p); }
inline quint16 JfsU16(const char* p) { return qFromLittleEndian<quint16>(p); }
inline quint64 JfsU64(const char* p) { return qFromLittleEndian<quint64>(p); }
// An extent descriptor: 24 bits of length, then a 40-bit address.
inline quint32 JfsPxdLength(const char* p) { return JfsU32(p) & 0xFFFFFF; }
inline quint64 JfsPxdAddress(const char* p) { return (quint64(JfsU32(p) >> 24) << 32) | JfsU32(p + 4); }
// An extent entry of an extent tree: flags, logical block (40 bits), pxd.
inline quint64 JfsXadOffset(const char* p) { return (quint64(quint8(p[3])) << 32) | JfsU32(p + 4); }
inline quint32 JfsXadLength(const char* p) { return JfsPxdLength(p + 8); }
inline quint64 JfsXadAddress(const char* p) { return JfsPxdAddress(p + 8); }

// The header that an extent tree's root and pages share (32 bytes).
struct JfsTreeHeader {
    quint64 next = 0;
    quint64 previous = 0;
    quint8 flags = 0;
    quint16 nextIndex = 0;
    quint16 maxEntries = 0;
    quint64 selfAddress = 0;
    quint32 selfLength = 0;

    explicit JfsTreeHeader(const char* p)
        : next(JfsU64(p)), previous(JfsU64(p + 8)), flags(quint8(p[16])), nextIndex(JfsU16(p + 18)),
          maxEntries(JfsU16(p + 20)), selfAddress(JfsPxdAddress(p + 24)), selfLength(JfsPxdLength(p + 24))
    {
    }
};
constexpr quint8 kJfsTreeRoot = 0x01;
constexpr quint8 kJfsTreeLeaf = 0x02;
constexpr quint8 kJfsTreeInternal = 0x04;

struct JfsGeometry {
    quint16 sectorSize = 512;
    quint8 sectorShift = 9;
    quint32 blockSize = 4096;
    quint8 blockShift = 12;
    quint32 blockMask = 4095;
    quint32 sectorsPerBlock = 8;
    quint8 sectorsPerBlockLog = 3;
    quint32 blocksPerPage = 1;
    quint8 pageShift = 0;   // 12 - block shift
    quint64 agBytes = 0;
    quint32 agBlocks = 0;
    quint8 agBytesLog = 0;
    quint8 agBlocksLog = 0;
    quint8 agCount = 0;
    quint32 blocksPerExtent = 4;
    quint8 blocksPerExtentLog = 2;
    quint64 secondaryAit = 0;   // block of the verified secondary AIT
    quint64 sectors = 0;
    quint64 blocks = 0;
    quint64 bytes = 0;
    quint64 firstDataBlock = 0;
    quint64 lastDataBlock = 0;
    quint32 time = 0;
    char label[16] = {};
    char sb[kJfsSuperSize] = {};
    char filesetInode[kJfsInodeSize] = {};
    char mapControl[kJfsPage] = {};

    quint32 Sb32(int at) const { return JfsU32(sb + at); }
    quint64 Sb64(int at) const { return JfsU64(sb + at); }
    // The stored form: bytes must hold kJfsGeometrySize.
    void Store(char* bytes) const;
    void Restore(const char* bytes);
};

// Parses the superblock copy in g.sb for a volume of volumeBytes; the check
// word, or 0 (g untouched but for nothing) without the magic.
quint64 JFS_ParseSuperBlock(quint64 volumeBytes, JfsGeometry& g);
// 2: all 512 bytes equal; 1: the fields that describe the layout equal; else 0.
int JFS_CompareSuperBlocks(const char* a, const char* b);
quint8 JFS_DefaultAgLog2(quint64 blocks);
// The checks every aggregate and fileset inode must pass; extent -1 means any
// extent inside the volume.
// Whether an aggregate inode's stamp is the superblock's time: jfs_mkfs reads
// the clock for each, so a run that crosses a second leaves them one apart.
bool JFS_StampMatches(const JfsGeometry& g, quint32 stamp);
bool JFS_CheckAitInode(const JfsGeometry& g, const char* inode, qint64 extentPosition);
// Expected bytes of the block allocation map file of a volume; 0 when too large.
quint64 JFS_BlockMapSize(quint64 blocks);
bool JFS_CheckBlockMapControl(const JfsGeometry& g, const char* control);
// An IAG page; -1 skips the number or the start comparison. The free counts
// must be plausible and the start block inside the volume.
bool JFS_CheckIag(const JfsGeometry& g, const char* iag, qint64 number, qint64 start);
// Whether extent j of an IAG holds inodes (its inode summary bit clear or its
// extent summary bit set).
bool JFS_IagExtentBacked(const char* iag, int extent);
bool JFS_IagInodeAllocated(const char* iag, quint64 inode);
