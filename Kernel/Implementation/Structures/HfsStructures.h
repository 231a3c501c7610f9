#pragma once

// HFS+ and HFSX on-disk structures: the volume header and its fork data, B-tree
// node descriptors and header records, catalog keys, folder and file records and
// extents-overflow keys. Everything on disk is big-endian; the decoders give
// records in host order. The header's signature and last-mounted version stay the
// bytes stored on disk.

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

// Check word of a volume header.
namespace HfsCheck {
constexpr quint64 Signature = 0x1;
constexpr quint64 Version = 0x2;
constexpr quint64 LastMounted = 0x4;
constexpr quint64 BlockSize = 0x10;
constexpr quint64 TotalBlocks = 0x20;
constexpr quint64 RsrcClump = 0x40;
constexpr quint64 DataClump = 0x80;
constexpr quint64 AllocationClump = 0x100;
constexpr quint64 ExtentsClump = 0x200;
constexpr quint64 CatalogClump = 0x400;
constexpr quint64 AttributesClump = 0x800;
// A copy that can be used: signature, version, block size and block count.
// Which program mounted it last says nothing of its layout; a known one only
// speaks for the copy's grade.
constexpr quint64 Usable = 0x33;
// A usable copy last mounted by a known program.
constexpr quint64 Valid = 0x37;
} // namespace HfsCheck

// Node check flags of a B-tree node; callers refuse a node with any of Reject.
namespace HfsNodeFlag {
constexpr quint32 ForwardLink = 0x1;
constexpr quint32 BackLink = 0x2;
constexpr quint32 Kind = 0x4;
constexpr quint32 Height = 0x8;
constexpr quint32 TableRoom = 0x10;
constexpr quint32 Table = 0x20;
constexpr quint32 NoRecords = 0x40;
constexpr quint32 Reject = 0x35;
constexpr quint32 Unreadable = 0xFFFFFFFF;
} // namespace HfsNodeFlag

struct HfsExtent {
    quint32 startBlock = 0;
    quint32 blockCount = 0;
};

struct HfsForkData {
    quint64 logicalSize = 0;
    quint32 clumpSize = 0;
    quint32 totalBlocks = 0;
    HfsExtent extents[8];
};

struct HfsVolumeHeader {
    char signature[2] = {0, 0};
    quint16 version = 0;
    quint32 attributes = 0;
    char lastMountedVersion[4] = {0, 0, 0, 0};
    quint32 journalInfoBlock = 0;
    quint32 createDate = 0;
    quint32 modifyDate = 0;
    quint32 backupDate = 0;
    quint32 checkedDate = 0;
    quint32 fileCount = 0;
    quint32 folderCount = 0;
    quint32 blockSize = 0;
    quint32 totalBlocks = 0;
    quint32 freeBlocks = 0;
    quint32 nextAllocation = 0;
    quint32 rsrcClumpSize = 0;
    quint32 dataClumpSize = 0;
    quint32 nextCatalogID = 0;
    quint32 writeCount = 0;
    quint64 encodingsBitmap = 0;
    quint32 finderInfo[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    HfsForkData allocationFile;
    HfsForkData extentsFile;
    HfsForkData catalogFile;
    HfsForkData attributesFile;
    HfsForkData startupFile;
};

struct HfsNodeDescriptor {
    quint32 fLink = 0;
    quint32 bLink = 0;
    qint8 kind = 0;
    quint8 height = 0;
    quint16 numRecords = 0;
};

struct HfsBTreeHeader {
    quint16 treeDepth = 0;
    quint32 rootNode = 0;
    quint32 leafRecords = 0;
    quint32 firstLeafNode = 0;
    quint32 lastLeafNode = 0;
    quint16 nodeSize = 0;
    quint16 maxKeyLength = 0;
    quint32 totalNodes = 0;
    quint32 freeNodes = 0;
    quint32 clumpSize = 0;
    quint32 attributes = 0;
};

// Kinds of B-tree nodes.
namespace HfsNodeKind {
constexpr qint8 Leaf = -1;
constexpr qint8 Index = 0;
constexpr qint8 Header = 1;
constexpr qint8 Map = 2;
} // namespace HfsNodeKind

struct HfsCatalogKey {
    quint16 keyLength = 0;
    quint32 parentID = 0;
    // Host-order units; empty when the stored length is 0 or over 255.
    QVector<quint16> name;
};

struct HfsCatalogFolder {
    qint16 recordType = 0;
    quint16 flags = 0;
    quint32 valence = 0;
    quint32 folderID = 0;
    quint32 createDate = 0;
    quint32 contentModDate = 0;
    quint32 attributeModDate = 0;
    quint32 accessDate = 0;
    quint32 backupDate = 0;
    quint32 ownerID = 0;
    quint32 groupID = 0;
    quint8 adminFlags = 0;
    quint8 ownerFlags = 0;
    quint16 fileMode = 0;
    quint32 special = 0;
    char userInfo[16] = {};
    char finderInfo[16] = {};
    quint32 textEncoding = 0;
};

// The file record: the folder fields (valence unused, folderID is the fileID)
// and the two forks.
struct HfsCatalogFile : HfsCatalogFolder {
    HfsForkData dataFork;
    HfsForkData resourceFork;
};

struct HfsExtentKey {
    quint16 keyLength = 0;
    quint8 forkType = 0;
    quint32 fileID = 0;
    quint32 startBlock = 0;
};

// Catalog record types.
namespace HfsRecord {
constexpr qint16 Folder = 1;
constexpr qint16 File = 2;
constexpr qint16 FolderThread = 3;
constexpr qint16 FileThread = 4;
constexpr int FolderSize = 88;
constexpr int FileSize = 248;
} // namespace HfsRecord

constexpr int HfsVolumeHeaderSize = 512;
constexpr int HfsForkDataSize = 80;
constexpr int HfsNodeDescriptorSize = 14;
constexpr int HfsBTreeHeaderSize = 106;
// Seconds from 1904-01-01 to 1970-01-01.
constexpr quint32 HfsEpochOffset = 2082844800u;
// Longest key a record offset may carry.
constexpr int HfsMaxKeyLength = 520;
// A volume needs more than 1024 sectors of 512 bytes; counted in bytes, as a
// small volume with larger blocks has fewer than 1024 blocks.
constexpr quint64 HfsMinVolumeBytes = 1024 * 512;
// Bounds of a node size.
constexpr quint32 HfsMinNodeSize = 512;
constexpr quint32 HfsMaxNodeSize = 32768;

// 1 "BD", 2 "H+", 3 "HX", 0 anything else.
quint8 HFS_SignatureCode(const char* bytes);
// 1 "10.0", 2 "HFSJ", 3 "FSK!", 4 "fsck", 5 "H+Lx", 0 anything else.
quint8 HFS_LastMountedVersionCode(const char* bytes);

// Checks a header in stored byte order; codes (two bytes, may be null) get the
// signature and last-mounted codes. A strict check stops at the first failure of
// the version, total blocks or block size; the last-mounted version is only
// noted.
quint64 HFS_CheckVolumeHeader(const char* header, quint32 length, quint8* codes, bool strict);
// The signature, version and last-mounted bits of a decoded header.
quint64 HFS_GetHeaderCodes(const HfsVolumeHeader& header, quint8* codes);
// Whether two headers agree in the fields that identify a volume and its trees.
bool HFS_CompareVolumeHeaders(const HfsVolumeHeader& a, const HfsVolumeHeader& b);
// Number of leading extent descriptors that lie inside the volume without
// overlapping; blocks gets their block total and mask a bit per accepted descriptor.
int HFS_CheckForkExtents(quint32 totalBlocks, const HfsForkData& fork, quint32* blocks, quint32* mask);

// Decoders; false when the bytes are too short.
bool HFS_ConvertVolumeHeader(const char* bytes, quint32 length, HfsVolumeHeader* out);
// The header's 512 bytes in stored (big-endian) order; false when out is short.
bool HFS_SwapVolumeHeaderTo(const HfsVolumeHeader& header, char* out, quint32 length);
// The same layout with every number little-endian (the saved state's form); the
// signature and last-mounted version stay as stored.
bool HFS_VolumeHeaderToHost(const HfsVolumeHeader& header, char* out, quint32 length);
bool HFS_VolumeHeaderFromHost(const char* bytes, quint32 length, HfsVolumeHeader* out);
HfsForkData HFS_ConvertForkData(const char* bytes);
bool HFS_ConvertNodeDescriptor(const char* bytes, quint32 length, HfsNodeDescriptor* out);
bool HFS_ConvertBTreeHeader(const char* bytes, quint32 length, HfsBTreeHeader* out);
// Key at the start of bytes; false when the key does not fit.
bool HFS_ConvertCatalogKey(const char* bytes, quint32 length, HfsCatalogKey* out);
bool HFS_ConvertCatalogFolder(const char* bytes, quint32 length, HfsCatalogFolder* out);
bool HFS_ConvertCatalogFile(const char* bytes, quint32 length, HfsCatalogFile* out);
bool HFS_ConvertExtentKey(const char* bytes, quint32 length, HfsExtentKey* out);
// Record type at the start of a catalog record's data; 0 when it does not fit.
qint16 HFS_CatalogRecordType(const char* bytes, quint32 length);

// Checks the descriptor and offset table of a node already read; answers the
// node check flags (descriptor filled even when the table fails).
quint32 HFS_CheckNode(const char* node, quint32 nodeSize, quint32 totalNodes, HfsNodeDescriptor* descriptor);
// Key and data start of record index in a node; false for unusable offsets. An
// empty record gives both 0, a record without data a data start of 0.
bool HFS_GetRecordOffsets(quint32 index, const char* node, quint32 nodeSize, quint32* keyStart, quint32* dataStart);
