#pragma once

// APFS on-disk structures, all little-endian: the object header and its
// Fletcher-64 checksum, the container and volume superblocks, B-tree nodes,
// object maps, the file-system tree's records and the space manager.
//
// Nothing here reads a disk: the tree walks take a block reader, so that the
// volume reads through its storage and the tests and fuzzers from memory.
// Every walk refuses a node it has met before and a child whose level is not
// one below its parent's, so a damaged tree ends with an error, never a loop.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <functional>

// Reads one container block into out (resized to the block size).
using ApfsBlockReader = std::function<bool(quint64 block, QByteArray* out)>;
// Receives the fixed texts of the file-system tree reader.
using ApfsMessageSink = std::function<void(const QString& text)>;

namespace Apfs {
constexpr quint16 TypeContainer = 1;
constexpr quint16 TypeRootNode = 2;
constexpr quint16 TypeNode = 3;
constexpr quint16 TypeSpaceManager = 5;
constexpr quint16 TypeChunkInfoAddress = 6;
constexpr quint16 TypeChunkInfo = 7;
constexpr quint16 TypeObjectMap = 11;
constexpr quint16 TypeVolume = 13;
constexpr quint16 StorageMask = 0xC000;
constexpr quint16 StorageEphemeral = 0x8000;
constexpr quint16 StoragePhysical = 0x4000;
constexpr quint16 StorageVirtual = 0;
constexpr quint32 SuperblockBytes = 1384;
constexpr quint32 VolumeSuperblockBytes = 984;
constexpr quint32 TreeInfoBytes = 40;
// Object map value flags.
constexpr quint32 MapDeleted = 0x1;
constexpr quint32 MapSaved = 0x2;
constexpr quint32 MapEncrypted = 0x4;
constexpr quint32 MapNoHeader = 0x8;
constexpr quint32 MapCryptoGeneration = 0x10;
} // namespace Apfs

struct ApfsObjectHeader {
    quint64 checksum = 0;
    quint64 oid = 0;
    quint64 xid = 0;
    quint16 type = 0;
    quint16 flags = 0;
    quint32 subtype = 0;
};

// The header of an object; zeros when fewer than 32 bytes are given.
ApfsObjectHeader ApFS_ReadHeader(const void* object, quint32 length);

// Fletcher-64 of an object with its first 8 bytes taken as zero; all ones when
// data is absent, length is not a multiple of 4 or at most 32.
quint64 ApFS_Checksum(const void* data, quint32 length);
// The same over a whole block (the name older callers use).
quint64 ApFS_ObjectChecksum(const void* block, quint32 blockSize);

// True when the buffer holds a valid container superblock. A caller may pass
// only the head of a block whose tail is zero: the checksum is taken over a
// zero-filled block.
bool ApFS_CheckContainerSuperblock(const void* buffer, quint32 length);
// The test of a volume superblock (length bytes, at least the container's
// block size) against its container's superblock (at least 1384 bytes).
bool ApFS_CheckVolumeSuperblock(const void* object, quint32 length, const void* containerSuperblock);
// Why a volume that passed its test still cannot be read: a sealed volume
// (its tree is hashed and physical), or feature bits this reader does not know;
// empty when it can be read.
QString ApFS_UnreadableVolumeFeature(const void* volumeSuperblock, quint32 length);
bool ApFS_CheckObjectMap(const void* object, quint32 blockSize);

// The tree information at the end of a root node.
struct ApfsTreeInfo {
    quint32 flags = 0;
    quint32 nodeSize = 0;
    quint32 keySize = 0;
    quint32 valueSize = 0;
    quint64 keyCount = 0;
    quint64 nodeCount = 0;
};
ApfsTreeInfo ApFS_ReadTreeInfo(const QByteArray& rootNode);

// Parses one B-tree node into its keys and values, in table order (a ghost
// entry gives an empty value). info: the tree's root information, or null.
bool ApFS_ParseNode(const void* node, const ApfsTreeInfo* info, quint32 nodeSize, QVector<QByteArray>* keys,
                    QVector<QByteArray>* values);

struct ApfsMapValue {
    quint32 flags = 0;
    quint32 size = 0;
    quint64 block = 0;
};

// An object map read whole into memory, in tree order, with an index by
// object id so that a lookup is a bisection.
class ApFS_ObjectMap {
public:
    struct Key {
        quint64 oid;
        quint64 xid;
    };
    bool IsValid() const { return m_valid; }
    int Count() const { return m_keys.size(); }
    const QVector<Key>& Keys() const { return m_keys; }
    const QVector<ApfsMapValue>& Values() const { return m_values; }
    // The value of the newest entry of the object at or before xid; all zero
    // when there is none.
    ApfsMapValue Lookup(quint64 oid, quint64 xid) const;

    void Append(quint64 oid, quint64 xid, const ApfsMapValue& value);
    // Builds the index; the map is valid from then on.
    void Finish();
    void Invalidate();

private:
    bool m_valid = false;
    QVector<Key> m_keys;
    QVector<ApfsMapValue> m_values;
    QVector<int> m_order;   // indices sorted by (oid, xid, index)
};

// Reads the object map whose root node is given (one block). blockCount bounds
// the walk when the root's node count is absent.
ApFS_ObjectMap ApFS_ReadObjectMap(const ApfsBlockReader& read, quint32 blockSize, quint64 blockCount,
                                  const QByteArray& rootNode);

// ---- File-system tree ----

struct ApfsExtent {
    quint64 block;    // 0: a hole, which reads as zeros
    quint64 length;   // bytes
};

struct ApFS_FsRecord {
    quint64 oid = 0;
    qint64 parent = 0;   // parent's object id while reading; then its record index, -1 for none
    QDateTime created;
    QDateTime modified;
    QDateTime accessed;
    quint32 attributes = 0;
    QString name;
    quint64 size = 0;
    quint64 allocated = 0;
    QVector<ApfsExtent> extents;
    QVector<quint64> children;
    quint32 stateFlags = 0;
    quint64 dataStream = 0;
};

// Lists of a volume's records grow to millions: moved as bytes, not copied.
Q_DECLARE_TYPEINFO(ApfsExtent, Q_PRIMITIVE_TYPE);
Q_DECLARE_TYPEINFO(ApFS_FsRecord, Q_MOVABLE_TYPE);

namespace ApfsRecordState {
constexpr quint32 FolderWithSize = 0x4;
constexpr quint32 AllocatedShort = 0x20;
// Data the reader cannot give (compressed, encrypted, or extents that do not
// continue the file): reads fail rather than give zeros.
constexpr quint32 DataIncomplete = 0x40;
constexpr quint32 ChildrenMissing = 0x200;
} // namespace ApfsRecordState

// Reads the whole tree whose root node is given; empty on failure. nodes, when
// given, receives the blocks of the nodes below the root.
QVector<ApFS_FsRecord> ApFS_Get_0E_FileSystemTree(const ApfsBlockReader& read, quint32 blockSize, quint64 blockCount,
                                                  const ApFS_ObjectMap& map, quint64 xid, const QByteArray& rootNode,
                                                  const ApfsMessageSink& say, QVector<quint64>* nodes);

// ---- Space manager ----

struct ApfsChunkInfo {
    quint64 xid = 0;
    quint64 firstBlock = 0;
    quint32 blockCount = 0;
    quint32 freeCount = 0;
    quint64 bitmapBlock = 0;
};

bool ApFS_CheckSpaceManager(const void* object, quint32 blockSize, quint64 blockCount, QVector<quint64>* addresses);
bool ApFS_CheckChunkInfoBlock(const void* object, quint32 length, QVector<ApfsChunkInfo>* chunks);
// Validates the whole space manager (one block) of a container of blockCount
// blocks; gives the chunk-info blocks, the bitmap block of every chunk and the
// free-block count.
bool ApFS_ReadSpaceManager(const ApfsBlockReader& read, quint32 blockSize, quint64 blockCount,
                           const QByteArray& spaceManager, QVector<quint64>* addresses, QVector<quint64>* bitmapBlocks,
                           quint64* freeCount);
