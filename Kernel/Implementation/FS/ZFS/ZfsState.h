#pragma once

// The saved state of a ZFS volume and its entries: fixed little-endian records
// of the uberblock (276 bytes), dnodes (1195) and block pointers (211), and
// the volume's and an entry's record that the device state file keeps in
// front of the common part. Loading never touches the pool.

#include "Core/CExtentList.h"
#include "Core/CStateStream.h"
#include "FS/ZFS/ZfsObjects.h"
#include "Structures/ZfsUberblock.h"

#include <QByteArray>
#include <QVector>

constexpr int kZfsBlockPointerRecordBytes = 211;
constexpr int kZfsUberblockRecordBytes = 276;
constexpr int kZfsDnodeRecordBytes = 1195;
constexpr int kZfsDnodeRecordBonusBytes = 320;

// Loading refuses counts beyond these before it reads on: more top-level vdevs
// than a label can name, more data blocks than a walk ever collects.
constexpr quint32 kZfsMaxSavedVdevs = 1u << 16;
constexpr quint32 kZfsMaxSavedBlocks = quint32(kZfsMaxCollectedBlocks);

QByteArray ZfsBlockPointerRecord(const ZfsBlockPointer& bp);
QByteArray ZfsUberblockRecord(const ZfsUberblock& ub);
QByteArray ZfsDnodeRecord(const ZfsDnode& dn);

// False (out unchanged) when record is shorter than its size or holds a value
// no parsed structure can have (a DVA count above 3, a field wider than on disk).
bool ZfsBlockPointerFromRecord(const QByteArray& record, ZfsBlockPointer* out);
bool ZfsUberblockFromRecord(const QByteArray& record, ZfsUberblock* out);
bool ZfsDnodeFromRecord(const QByteArray& record, ZfsDnode* out);

// The volume's record: the current uberblock and one allocation list per
// top-level vdev. A list range starting at the end marker's value cannot be
// stored and fails the write.
bool ZfsWriteVolumeRecord(CStateStream& stream, const ZfsUberblock& uberblock, const QVector<CExtentList>& lists);
// Outputs are set only when the whole record reads; the caller keeps them
// aside until the common part has loaded too.
bool ZfsReadVolumeRecord(CStateStream& stream, ZfsUberblock* uberblock, QVector<CExtentList>* lists);

// An entry's record: its dnode and its data blocks in file order.
bool ZfsWriteEntryRecord(CStateStream& stream, const ZfsDnode& dnode, const QVector<ZfsBlockPointer>& blocks);
bool ZfsReadEntryRecord(CStateStream& stream, ZfsDnode* dnode, QVector<ZfsBlockPointer>* blocks);
