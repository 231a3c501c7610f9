#pragma once

// One Ext2/3/4 inode record (the volume's inode size, at least 128 bytes),
// little-endian: the fields the family reads, and the place of inline data
// that continues in the record's extended-attribute area.

#include <QtGlobal>

constexpr quint32 kExtInodeMinimum = 128;
constexpr quint32 kExtInodeBlockOffset = 0x28;
constexpr quint32 kExtInodeBlockBytes = 60;

// i_flags
constexpr quint32 kExtInodeCompressed = 0x4;
constexpr quint32 kExtInodeImmutable = 0x10;
constexpr quint32 kExtInodeExtents = 0x80000;
constexpr quint32 kExtInodeInlineData = 0x10000000;

struct ExtInode {
    quint16 mode = 0;
    quint32 sizeLow = 0;
    quint32 sizeHigh = 0;
    quint32 accessTime = 0;
    quint32 changeTime = 0;
    quint32 modificationTime = 0;
    quint32 deletionTime = 0;
    quint16 links = 0;
    quint32 flags = 0;
    quint32 block[15] = {};   // i_block as 32-bit words
    char blockBytes[kExtInodeBlockBytes] = {};   // i_block as stored (extent root, inline data)
    quint16 extraSize = 0;    // i_extra_isize; 0 in 128-byte records

    // Type from the top four bits of the mode.
    bool IsFolder() const { return (mode >> 12) == 0x4; }
    bool IsRegularFile() const { return (mode >> 12) == 0x8; }
    // Folders keep their size in the low half alone.
    quint64 Size() const { return IsFolder() ? sizeLow : sizeLow | (quint64(sizeHigh) << 32); }
};

// Decodes an inode record of length bytes; false when it is shorter than 128
// bytes (the record is then left empty).
bool Ext234_DecodeInode(const void* record, quint32 length, ExtInode* out);

// Where the value of the "system.data" attribute (the inline data past i_block)
// lies in the inode record: its offset from the record's start and its size.
// False when the record has no in-inode attribute area, no such attribute, or
// one whose value does not lie inside the record.
bool Ext234_FindInlineDataTail(const void* record, quint32 length, quint32* offset, quint32* size);
