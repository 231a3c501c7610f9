#pragma once

// One Ext2/3/4 block group descriptor: 32 bytes, or the descriptor size of a
// 64-bit volume, little-endian. The parse keeps the pointers and counts that
// pass their checks and sums them up in a validity byte.

#include "ExtSuperBlock.h"

#include <QtGlobal>

// Bits of ExtGroupInfo::validity.
namespace ExtGroupValid {
constexpr quint8 BlockBitmap = 0x1;
constexpr quint8 InodeBitmap = 0x2;
constexpr quint8 InodeTable = 0x4;
constexpr quint8 UsedFolders = 0x8;
constexpr quint8 FreeInodes = 0x10;
// The group's inode table holds nothing (INODE_UNINIT with every inode free).
constexpr quint8 InodesUnused = 0x20;
constexpr quint8 TableZeroed = 0x40;
// The group's block bitmap holds nothing (BLOCK_UNINIT with every block free).
constexpr quint8 BlocksUnused = 0x80;
// The three pointers a usable descriptor has.
constexpr quint8 Pointers = 0x7;
} // namespace ExtGroupValid

// bg_flags
constexpr quint16 kExtGroupInodeUninit = 0x1;
constexpr quint16 kExtGroupBlockUninit = 0x2;
constexpr quint16 kExtGroupTableZeroed = 0x4;

struct ExtGroupInfo {
    quint64 blockBitmap = 0;
    quint64 inodeBitmap = 0;
    quint64 inodeTable = 0;
    quint64 freeBlocks = 0;   // versions 2 and 3 leave it 0
    quint8 validity = 0;
    quint16 flags = 0;        // bg_flags as stored
};

// Fills the record from the raw descriptor of length bytes (fields past it read
// as 0) and answers its free-blocks field.
quint64 Ext234_ParseGroupDescriptor(ExtGroupInfo* out, const ExtGeometry& geometry, const void* raw, quint32 length);
