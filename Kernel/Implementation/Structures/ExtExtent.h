#pragma once

// Ext4 extent tree nodes: a 12-byte header, then 12-byte extents (leaves,
// depth 0) or index entries (depth above 0), little-endian. The root lives in
// the inode's i_block (60 bytes), other nodes fill one block.

#include <QtGlobal>

constexpr quint16 kExtExtentMagic = 0xF30A;
constexpr quint32 kExtExtentEntrySize = 12;
// The deepest tree a volume may hold.
constexpr quint16 kExtMaxExtentDepth = 5;
// Stored lengths above this mark an uninitialised extent of (length - this)
// blocks, which reads as zeros.
constexpr quint32 kExtInitializedMaximum = 32768;

struct ExtExtentHeader {
    quint16 entries = 0;
    quint16 maxEntries = 0;
    quint16 depth = 0;
};

struct ExtExtent {
    quint32 firstBlock = 0;   // logical
    quint32 length = 0;       // blocks, the uninitialised mark taken off
    bool uninitialized = false;
    quint64 start = 0;        // physical
};

struct ExtExtentIndex {
    quint32 firstBlock = 0;   // logical
    quint64 child = 0;        // block of the node below
};

// False when the node is shorter than a header or lacks the magic.
bool Ext234_DecodeExtentHeader(const void* node, quint32 length, ExtExtentHeader* out);
// The entry at index (0-based, after the header); false when it does not fit.
bool Ext234_DecodeExtent(const void* node, quint32 length, quint32 index, ExtExtent* out);
bool Ext234_DecodeExtentIndex(const void* node, quint32 length, quint32 index, ExtExtentIndex* out);
