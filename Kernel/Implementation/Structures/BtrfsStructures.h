#pragma once

// Btrfs on-disk records (little-endian): the superblock copies and their
// checks, keys, tree node headers and the items this family reads (chunk,
// root, inode, inode reference, directory and file extent items), and the
// chunks of the superblock's system chunk array. Every reader takes the bytes
// and their length and never reads past them.

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

constexpr int kBtrfsSuperBlockSize = 4096;
constexpr int kBtrfsHeaderSize = 101;
constexpr int kBtrfsItemSize = 25;
constexpr int kBtrfsKeyPtrSize = 33;
constexpr int kBtrfsKeySize = 17;
constexpr int kBtrfsMaxNodeSize = 65536;
constexpr int kBtrfsRootItemSize = 239;
constexpr int kBtrfsInodeItemSize = 160;
constexpr int kBtrfsChunkItemSize = 48;
constexpr int kBtrfsStripeSize = 32;
constexpr int kBtrfsMaxStripes = 2046;
// The first 555 bytes of a superblock run up to the end of the label.
constexpr int kBtrfsBootRecordSize = 555;

namespace BtrfsSb {
constexpr int Fsid = 0x20;
constexpr int Serial = 0x2C;
constexpr int Bytenr = 0x30;
constexpr int Flags = 0x38;
constexpr int Magic = 0x40;
constexpr int Generation = 0x48;
constexpr int Root = 0x50;
constexpr int ChunkRoot = 0x58;
constexpr int LogRoot = 0x60;
constexpr int LogRootTransid = 0x68;
constexpr int TotalBytes = 0x70;
constexpr int BytesUsed = 0x78;
constexpr int SectorSize = 0x90;
constexpr int NodeSize = 0x94;
constexpr int LeafSize = 0x98;
constexpr int StripeSize = 0x9C;
constexpr int SysChunkArraySize = 0xA0;
constexpr int ChunkRootGeneration = 0xA4;
constexpr int DevItem = 0xC9;
constexpr int Label = 0x12B;
constexpr int SysChunkArray = 0x32B;
constexpr int SysChunkArrayMax = 2048;
// Fields of the device item.
constexpr int DevId = 0x00;
constexpr int DevTotalBytes = 0x08;
constexpr int DevIoAlign = 0x18;
constexpr int DevIoWidth = 0x1C;
constexpr int DevSectorSize = 0x20;
constexpr int DevGeneration = 0x2C;
constexpr int DevStartOffset = 0x34;
constexpr int DevUuid = 0x42;
constexpr int DevFsid = 0x52;
} // namespace BtrfsSb

namespace BtrfsType {
constexpr quint8 InodeItem = 1;
constexpr quint8 InodeRef = 12;
constexpr quint8 DirItem = 84;
constexpr quint8 DirIndex = 96;
constexpr quint8 ExtentData = 108;
constexpr quint8 RootItem = 132;
constexpr quint8 DevItem = 216;
constexpr quint8 ChunkItem = 228;
} // namespace BtrfsType

// The volume's check word: the superblock bits of the chosen copy and the
// mount's own.
namespace BtrfsCheck {
constexpr quint64 Magic = 0x1;
constexpr quint64 Bytenr = 0x2;
constexpr quint64 Generation = 0x4;
constexpr quint64 TotalBytes = 0x8;
constexpr quint64 SectorSize = 0x10;
constexpr quint64 NodeSize = 0x20;
constexpr quint64 LeafSize = 0x40;
constexpr quint64 StripeSize = 0x80;
constexpr quint64 Usable = 0xFB;
constexpr quint64 SuperBlock = 0xFF;
constexpr quint64 LogicalSpace = 0x10000;
constexpr quint64 RootInodeFound = 0x20000;
constexpr quint64 RootLeaf = 0x40000;
constexpr quint64 RootFilled = 0x80000;
constexpr quint64 Mounted = 0xF00FF;
constexpr quint64 CopiesAgreeFixed = 0x0100000000000000ull;
constexpr quint64 CopiesAgreeAll = 0x0200000000000000ull;
constexpr quint64 CopyKept = 0x0400000000000000ull;
constexpr quint64 Expected = 0x03000000000F00FFull;
} // namespace BtrfsCheck

// Flags of the node check.
namespace BtrfsNode {
constexpr quint16 BadLevel = 0x0001;
constexpr quint16 BadBytenr = 0x0002;
constexpr quint16 BadCount = 0x0004;
constexpr quint16 BadOrder = 0x0008;
constexpr quint16 BadRange = 0x0010;
constexpr quint16 OtherFsid = 0x8000;
} // namespace BtrfsNode

struct BtrFSKey {
    quint64 objectid = 0;
    quint8 type = 0;
    quint64 offset = 0;

    BtrFSKey() = default;
    BtrFSKey(quint64 o, quint8 t, quint64 f) : objectid(o), type(t), offset(f) {}
    // The 17 bytes as stored; zero when fewer remain.
    static BtrFSKey Read(const char* bytes, int available);
    void Write(char* bytes) const;
};

int BtrFS_CompareKeys(const BtrFSKey* a, const BtrFSKey* b);
inline bool operator<(const BtrFSKey& a, const BtrFSKey& b) { return BtrFS_CompareKeys(&a, &b) < 0; }
inline bool operator==(const BtrFSKey& a, const BtrFSKey& b) { return BtrFS_CompareKeys(&a, &b) == 0; }

struct BtrFSGeometry {
    quint8 sectorShift = 0;
    quint32 sectorSize = 0;
    quint8 nodeShift = 0;
    quint32 nodeSize = 0;
    quint8 leafShift = 0;
    quint32 leafSize = 0;
    quint8 stripeShift = 0;
    quint32 stripeSize = 0;
    qint64 totalBytes = 0;
    quint64 chunkRoot = 0;
    char deviceUuid[16] = {};
    char fsid[16] = {};

    bool operator==(const BtrFSGeometry& other) const;
};

qint64 BtrFS_SuperBlockOffset(int n);
quint8 BtrFS_SuperBlockCount(qint64 size);
// The check word of one copy (0 without the magic); fills geometry when given.
quint64 BtrFS_ParseSuperBlock(const char* image, BtrFSGeometry* geometry, int copy);

struct BtrfsHeader {
    char fsid[16] = {};
    quint64 bytenr = 0;
    quint64 generation = 0;
    quint64 owner = 0;
    quint32 nritems = 0;
    quint8 level = 0;
};
BtrfsHeader BtrFS_ReadHeader(const char* node, int size);

// Checks a node of nodeSize bytes (expected bytenr ~0 for any); the first key
// and the flags go out when asked. With clamp an item count past the node's
// capacity is cut to it in the buffer. False when the node is not the one
// asked for (another file system, level or address) or its count had to be
// cut without clamp; order and range faults are flagged only, as every item
// read checks its own bounds.
bool BtrFS_CheckNode(char* node, int nodeSize, quint64 expected, const char* fsid, BtrFSKey* firstKey,
                     quint16* flags, bool clamp);

// One item of a leaf: its key and where its data lies in the node. False
// when the item header or its data do not lie within the node.
struct BtrfsItem {
    BtrFSKey key;
    quint32 dataOffset = 0;   // from the start of the node
    quint32 dataSize = 0;
};
bool BtrFS_LeafItem(const char* node, int nodeSize, int index, BtrfsItem* item);
// One key pointer of an internal node.
bool BtrFS_KeyPointer(const char* node, int nodeSize, int index, BtrFSKey* key, quint64* blockPointer);

struct BtrfsStripe {
    quint64 devid = 0;
    quint64 offset = 0;
    char uuid[16] = {};
};
struct BtrfsChunk {
    quint64 logical = 0;
    quint64 length = 0;
    quint64 type = 0;
    QVector<BtrfsStripe> stripes;
    QByteArray raw;   // the item as stored
};
// A chunk item of length bytes (false when its stripes do not fit or it has
// none or more than the format allows).
bool BtrFS_ParseChunk(const char* item, int length, quint64 logical, BtrfsChunk* chunk);
// The chunks of the superblock's system chunk array, in order; false on a
// damaged array (the chunks before the damage stay in the list).
bool BtrFS_ParseSysChunkArray(const char* superBlock, QVector<BtrfsChunk>* chunks);

struct BtrfsInodeItem {
    quint64 generation = 0;
    quint64 transid = 0;
    quint64 size = 0;
    quint64 nbytes = 0;
    quint32 nlink = 0;
    quint32 mode = 0;
    quint64 flags = 0;
    quint64 atime = 0;
    quint64 ctime = 0;
    quint64 mtime = 0;
    bool IsFolder() const { return (mode & 0xF000) == 0x4000; }
    bool IsFile() const { return (mode & 0xF000) == 0x8000; }
    bool IsLink() const { return (mode & 0xF000) == 0xA000; }
};
bool BtrFS_ParseInode(const char* data, int length, BtrfsInodeItem* inode);

struct BtrfsDirEntry {
    BtrFSKey location;
    quint8 fileType = 0;
    QByteArray name;
};
// Every entry of a directory item (one item holds several on a hash collision).
bool BtrFS_ParseDirItem(const char* data, int length, QVector<BtrfsDirEntry>* entries);

struct BtrfsInodeRef {
    quint64 index = 0;
    QByteArray name;
};
// The first name of an inode reference item.
bool BtrFS_ParseInodeRef(const char* data, int length, BtrfsInodeRef* ref);
// Every name of an inode reference item (one per link in the same folder),
// up to the first that does not fit.
void BtrFS_ParseInodeRefs(const char* data, int length, QVector<BtrfsInodeRef>* refs);

struct BtrfsRootItem {
    quint64 rootDirid = 0;
    quint64 bytenr = 0;
    quint8 level = 0;
};
bool BtrFS_ParseRootItem(const char* data, int length, BtrfsRootItem* root);

namespace BtrfsExtent {
constexpr quint8 Inline = 0;
constexpr quint8 Regular = 1;
constexpr quint8 Prealloc = 2;
constexpr quint8 NoCompression = 0;
constexpr quint8 Zlib = 1;
constexpr quint8 Lzo = 2;
constexpr quint8 Zstd = 3;
constexpr int HeaderSize = 21;
constexpr int RegularSize = 53;
} // namespace BtrfsExtent

struct BtrfsFileExtent {
    quint64 ramBytes = 0;
    quint8 compression = 0;
    quint8 encryption = 0;
    quint16 otherEncoding = 0;
    quint8 type = 0;
    // Regular and preallocated extents.
    quint64 diskBytenr = 0;
    quint64 diskNumBytes = 0;
    quint64 offset = 0;
    quint64 numBytes = 0;
    // Inline extents: where the data starts in the item and how long it is.
    int inlineStart = 0;
    int inlineLength = 0;
};
bool BtrFS_ParseFileExtent(const char* data, int length, BtrfsFileExtent* extent);
