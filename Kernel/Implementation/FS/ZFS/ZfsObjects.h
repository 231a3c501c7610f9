#pragma once

// The object layer of a ZFS pool: dnodes, object sets, block reads checked
// against their pointer's checksum, the walk from a block pointer to its data
// blocks, and ZAP objects (name/value directories) in micro and fat form.
// Everything is read-only; failure is an invalid record, an empty list or no
// data, and the callers decide what to tell the user.

#include "Schemes/ZfsVdev.h"
#include "Structures/ZfsBlockPointer.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

constexpr int kZfsDnodeBytes = 512;

struct ZfsDnode {
    bool valid = false;
    quint8 type = 0;
    quint8 indirectShift = 0;
    quint8 levels = 0;
    quint8 pointerCount = 0;   // trimmed to the pointers that are present
    quint8 bonusType = 0;
    quint8 checksum = 0;
    quint8 compression = 0;
    bool userUsedAccounted = false;
    bool userObjectsAccounted = false;
    quint16 dataBlockSectors = 0;   // 512-byte units
    quint8 extraSlots = 0;
    quint16 bonusLength = 0;
    quint64 maxBlockId = 0;
    quint64 spaceUsed = 0;
    ZfsBlockPointer pointers[3];
    QByteArray bonus;   // bonusLength bytes
    ZfsBlockPointer spill;
};

// 512 bytes; native is true for a little-endian pool.
ZfsDnode ZfsParseDnode(const void* bytes, bool native);

struct ZfsObjectSet {
    bool valid = false;
    ZfsDnode metaDnode;
    quint64 claimTxg = 0;
    quint64 replaySequence = 0;
    ZfsBlockPointer logPointer;
    quint64 claimBlockSequence = 0;
    quint64 logFlags = 0;
    quint64 claimRecordSequence = 0;
    quint64 type = 0;   // 1 meta, 2 file system, 3 volume, 4 other, 5 any
    quint64 flags = 0;
    QByteArray portableMac;
    QByteArray localMac;
    ZfsDnode userUsed;
    ZfsDnode groupUsed;
    ZfsDnode projectUsed;
};

ZfsObjectSet ZfsParseObjectSet(const QByteArray& block, bool native);

// The 512-byte unit of the concatenated top-level vdevs at which a DVA lies;
// -1 when root is not the pool's root or vdevIndex is out of range.
qint64 ZfsPoolSector(const ZfsVdev* root, int vdevIndex, quint64 offset);

// True when data (a block's physical bytes) matches the pointer's checksum.
// Checksum functions that carry none (off, no parity) and those not known
// here are taken as matching.
bool ZfsChecksumMatches(const ZfsBlockPointer& bp, const QByteArray& data);

// The logical bytes of a block: each copy (and each mirror side) in turn until
// one matches its checksum and decompresses; a bad copy is never returned. A
// hole (a pointer without DVAs, or a hole placeholder of ZfsCollectDataBlocks)
// reads as zeros of its logical size. Empty on failure.
QByteArray ZfsReadBlock(const ZfsVdev* root, const ZfsBlockPointer& bp);

// The level-0 pointers below bp in file order; a missing data block under a
// level-1 block is a hole placeholder (not present, logical size set). The
// walk keeps its own stack, refuses an indirect block met twice and stops
// after maxBlocks pointers; any failure gives an empty list.
constexpr int kZfsMaxCollectedBlocks = 1 << 22;
QVector<ZfsBlockPointer> ZfsCollectDataBlocks(const ZfsVdev* root, const ZfsBlockPointer& bp,
                                              int maxBlocks = kZfsMaxCollectedBlocks);

struct ZfsZapEntry {
    QString name;
    QByteArray bytes;          // integer length 1
    QVector<qint64> integers;  // integer lengths 2 and 8
    quint32 collision = 0;
    quint64 hash = 0;
};

struct ZfsFatZapHeader {
    bool valid = false;
    quint64 tableBlock = 0;
    quint64 tableBlocks = 0;
    quint64 tableShift = 0;
    quint64 tableNextBlock = 0;
    quint64 tableBlocksCopied = 0;
    quint64 freeBlock = 0;
    quint64 entryCount = 0;
    quint64 salt = 0;
    quint64 normalization = 0;
    quint64 flags = 0;
    QVector<quint64> table;   // the first leaf-count words of the embedded table
};

bool ZfsReadZap(const ZfsVdev* root, const ZfsBlockPointer pointers[3], QVector<ZfsZapEntry>* entries);
bool ZfsReadZap(const ZfsVdev* root, const ZfsDnode& dnode, QVector<ZfsZapEntry>* entries);
bool ZfsParseMicroZap(const QByteArray& block, QVector<ZfsZapEntry>* entries);
bool ZfsParseFatZapHeader(const QByteArray& block, ZfsFatZapHeader* header);
bool ZfsParseFatZapLeaf(const QByteArray& block, QVector<ZfsZapEntry>* entries);

// The first value of a ZAP entry by name, -1 when absent.
qint64 ZfsZapValue(const QVector<ZfsZapEntry>& entries, const QString& name);

// The dnodes of one object set, read on demand: the data blocks of the meta
// dnode are collected once and the blocks read are kept by block number, so
// finding an object is one hash lookup.
class ZfsObjectSetReader {
public:
    ZfsObjectSetReader(const ZfsVdev* root, const ZfsObjectSet& set, bool native);
    bool IsValid() const { return m_valid; }
    quint64 ObjectCount() const;
    // Not valid for an object outside the set, a hole or an unreadable block.
    ZfsDnode Dnode(quint64 object);

private:
    const ZfsVdev* m_root;
    bool m_native;
    bool m_valid = false;
    quint32 m_blockBytes = 0;
    QVector<ZfsBlockPointer> m_blocks;
    QHash<quint64, QByteArray> m_data;
};
