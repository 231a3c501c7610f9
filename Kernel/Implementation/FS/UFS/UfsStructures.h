#pragma once

// The UFS2 records the UFS volume reads: the superblock fields it uses, the
// geometry it derives from them with the checks that passed (UfsCheck), the
// cylinder-group header, the 256-byte inode and the directory record; and
// the record of a superblock that the raw scan found. All little-endian.

#include <QByteArray>
#include <QtEndian>
#include <QtGlobal>

namespace UfsCheck {
constexpr quint64 Parsed = 0x1;
constexpr quint64 GroupsCoverSize = 0x2;
constexpr quint64 LastCopy = 0x4;
constexpr quint64 DiskLabel = 0x8;
constexpr quint64 BlockSize = 0x10;
constexpr quint64 FragmentSize = 0x20;
constexpr quint64 BlocksPerGroup = 0x40;
constexpr quint64 BlockShift = 0x80;
constexpr quint64 FragmentShift = 0x100;
constexpr quint64 FragmentsPerBlock = 0x200;
constexpr quint64 GroupCount = 0x400;
constexpr quint64 SuperOffset = 0x1000;
constexpr quint64 HeaderOffset = 0x2000;
constexpr quint64 InodeOffset = 0x4000;
constexpr quint64 RootDot = 0x8000;
constexpr quint64 MainFound = quint64(1) << 56;
constexpr quint64 LastCopyMatch = quint64(1) << 57;
constexpr quint64 Chosen = quint64(1) << 60;
constexpr quint64 MainChosen = quint64(1) << 61;
constexpr quint64 LastChosen = quint64(1) << 62;
// A superblock is taken with these; the geometry is whole with Complete.
constexpr quint64 Accepted = 0x31;
constexpr quint64 Complete = 0x7473;
constexpr quint64 Done = 0x30000000000f477ull;
} // namespace UfsCheck

namespace UfsSb {
constexpr int SuperBlockNo = 8;
constexpr int HeaderBlockNo = 12;
constexpr int InodeBlockNo = 16;
constexpr int GroupCount = 44;
constexpr int BlockSize = 48;
constexpr int FragmentSize = 52;
constexpr int Frag = 56;
constexpr int BlockShift = 80;
constexpr int FragmentShift = 84;
constexpr int InodesPerGroup = 184;
constexpr int FragmentsPerGroup = 188;
constexpr int Clean = 209;
constexpr int VolumeName = 680;
constexpr int FreeBlocks = 1016;
constexpr int FreeFragments = 1032;
constexpr int Size = 1080;
constexpr int Compared = 1208;
constexpr int Magic = 1372;
} // namespace UfsSb

constexpr quint32 kUfs2Magic = 0x19540119;
constexpr quint32 kUfs1Magic = 0x00011954;
constexpr quint32 kUfsGroupMagic = 0x90255;
constexpr quint32 kUfsDiskLabelMagic = 0x82564557;
constexpr int kUfsSuperSize = 1376;
constexpr int kUfsHeaderSize = 169;
constexpr int kUfsInodeSize = 256;
constexpr int kUfsGeometryStreamSize = 95;
constexpr int kUfsMaxNameBytes = 33;

inline quint16 UfsU16(const char* p) { return qFromLittleEndian<quint16>(p); }
inline quint32 UfsU32(const char* p) { return qFromLittleEndian<quint32>(p); }
inline quint64 UfsU64(const char* p) { return qFromLittleEndian<quint64>(p); }

struct UfsGeometry {
    quint32 blockSize = 0;
    quint8 blockShift = 0;
    quint32 fragmentSize = 0;
    quint8 fragmentShift = 0;
    quint32 fragmentsPerBlock = 0;
    quint32 fragmentsPerBlockShift = 0;
    quint32 groupCount = 0;
    quint64 groupBytes = 0;
    quint32 fragmentsPerGroup = 0;
    quint32 blocksPerGroup = 0;
    quint64 totalBytes = 0;
    quint64 totalFragments = 0;
    quint64 totalSectors = 0;
    quint64 freeBytes = 0;
    quint32 inodesPerGroup = 0;
    quint64 lastInode = 0;
    quint32 headerOffset = 0;
    quint32 superOffset = 0;
    quint32 inodeOffset = 0;

    // The 95-byte stream form, version byte first.
    void Store(char* out) const;
    bool Restore(const char* in);
};

// Parses a superblock image (kUfsSuperSize bytes) into geometry (cleared
// first): the UfsCheck flags that passed, 0 when it is not UFS2.
quint64 UFS_ParseSuperBlock(const char* image, UfsGeometry* geometry, quint32 sectorSize);

// Whether the inode tables that geometry describes can be real on a volume
// of volumeBytes: whole blocks of inodes, each group's table inside its
// group, numbers that a directory record can hold, and all tables together
// no larger than the volume. A superblock that fails this is not mounted:
// its inode count would drive the search through inodes that do not exist.
bool UFS_InodeTablesFit(const UfsGeometry& geometry, quint64 volumeBytes);

// The group header fields the volume reads.
struct UfsGroupHeader {
    quint32 magic = 0;
    quint32 fragments = 0;
    quint32 inodeMapOffset = 0;
    quint32 freeMapOffset = 0;
    quint32 inodes = 0;
    explicit UfsGroupHeader(const char* header)
        : magic(UfsU32(header + 4)), fragments(UfsU32(header + 20)), inodeMapOffset(UfsU32(header + 92)),
          freeMapOffset(UfsU32(header + 96)), inodes(UfsU32(header + 116))
    {
    }
};

struct UfsInode {
    quint16 mode = 0;
    qint16 links = 0;
    quint64 size = 0;
    quint64 blocks = 0;
    qint64 accessed = 0;
    qint64 modified = 0;
    qint64 changed = 0;
    quint32 flags = 0;
    quint64 direct[12] = {};
    quint64 indirect[3] = {};

    explicit UfsInode(const char* p);
    bool IsFolder() const { return (mode & 0xF000) == 0x4000; }
    bool IsFile() const { return (mode & 0xF000) == 0x8000; }
};

// Smallest directory record that holds a name of that length.
inline quint32 UfsRecordLength(quint32 nameLength) { return nameLength / 4 * 4 + 12; }

// The record of a UFS2 superblock that the raw scan found on a device.
struct UfsFoundRecord {
    static constexpr char Tag = '!';
    quint64 firstSector = 0;
    quint64 firstByte = 0;
    quint64 sectorCount = 0;
    quint32 inSectorOffset = 0;
    quint32 detector32 = 0;
    quint64 detector64a = 0;
    quint64 detector64b = 0;
    UfsGeometry geometry;
    quint64 superPosition = 0;
    quint64 superSector = 0;
    quint32 superSectorOffset = 0;
    char superBlock[kUfsSuperSize] = {};
    quint64 headerPosition = 0;
    char header[kUfsHeaderSize] = {};
    quint32 hits = 0;
    quint64 flags = 0;
    quint8 grade = 0;
    char header2[kUfsHeaderSize] = {};
    char header3[kUfsHeaderSize] = {};
    QByteArray name;
};

class CStateStream;

// The geometry's 95-byte stream form, as volume states and the raw scan's
// section keep it; loading fails unless the version byte is 1.
bool UFS_SaveScanRecord(const UfsGeometry& geometry, CStateStream* stream);
bool UFS_LoadScanRecord(UfsGeometry* geometry, CStateStream* stream);
