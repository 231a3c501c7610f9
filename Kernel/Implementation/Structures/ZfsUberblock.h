#pragma once

// ZFS uberblocks: the ring in the second half of every vdev label holds one
// per slot, each naming the pool's root block at one transaction group.

#include "ZfsBlockPointer.h"

#include <QByteArray>
#include <QVector>

constexpr quint64 kZfsUberblockMagic = 0x00BAB10Cull;
constexpr int kZfsUberblockBytes = 208;

struct ZfsUberblock {
    bool valid = false;
    quint64 version = 0;
    quint64 txg = 0;
    quint64 guidSum = 0;
    qint64 timestamp = 0;   // milliseconds since 1970
    ZfsBlockPointer rootBlock;
    quint64 softwareVersion = 0;
    quint64 mmpDelay = 0;
    quint64 mmpConfig = 0;
    quint64 checkpointTxg = 0;

    // The bytes of one ring slot; all zero and not valid without the magic.
    static ZfsUberblock Parse(const void* bytes, quint32 length);
};

// The valid uberblocks of one whole label copy (262144 bytes), oldest
// transaction group first. The ring's slots are 2^ashift bytes, at least 1 KiB.
QVector<ZfsUberblock> ZfsReadUberblockRing(const QByteArray& label, quint64 ashift);
