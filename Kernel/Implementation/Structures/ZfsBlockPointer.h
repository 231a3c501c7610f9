#pragma once

// A ZFS block pointer (128 bytes): up to three copies of the block (DVAs),
// its sizes, compression and checksum codes, object type and birth. The
// record keeps every field it could read; valid says whether it addresses a
// normal block that can be read.

#include <QByteArray>

constexpr int kZfsBlockPointerBytes = 128;
// Levels of a block tree: the meta dnode of a file system takes 7 with 16 KiB
// indirect blocks, and the smallest indirect blocks ever written (1 KiB) need
// up to 20 to address every object.
constexpr int kZfsMaxLevels = 20;

struct ZfsBlockPointer {
    QByteArray raw;           // the pointer as read
    bool present = false;     // raw is not all zero
    bool embedded = false;    // its payload decodes as LZ4 (cleared when valid)
    bool valid = false;
    int dvaCount = 0;
    int vdev[3] = {0, 0, 0};
    quint64 offset[3] = {0, 0, 0};   // 512-byte units
    int asize[3] = {0, 0, 0};        // 512-byte units
    quint8 byteOrder = 0;
    quint8 dedup = 0;
    quint8 encrypted = 0;
    quint8 level = 0;
    quint8 objectType = 0;
    quint8 checksum = 0;
    quint8 embeddedBit = 0;
    quint8 compression = 0;
    quint16 psize = 0;   // 512-byte units, stored less one: 0 here stands for 65536
    quint16 lsize = 0;
    quint64 birth = 0;
    quint64 fill = 0;

    // Sizes in bytes, the 16-bit fields widened: a reader checks these
    // against what it may allocate before it reads or decompresses.
    quint32 PhysicalBytes() const { return (psize == 0 ? 0x10000u : psize) * 512u; }
    quint32 LogicalBytes() const { return (lsize == 0 ? 0x10000u : lsize) * 512u; }

    // bytes: 128 bytes, or null for an absent pointer (all fields zero).
    // native: the pool is little-endian, else every word is byte-swapped.
    static ZfsBlockPointer Parse(const void* bytes, bool native);
};

// DMU object types: 1 to 53, 128 to 132, 160 to 164, 192 to 196, 224 to 228.
bool ZfsIsValidObjectType(quint8 type);
