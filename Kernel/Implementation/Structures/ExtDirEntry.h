#pragma once

// One Ext2/3/4 directory entry inside a directory block, little-endian:
// inode (32 bits), record length (16), then the name length as 16 bits or, on
// volumes with file types, as 8 bits and a file-type byte; then the name.

#include <QtGlobal>

constexpr quint32 kExtDirEntryHead = 8;
constexpr quint32 kExtMaxNameLength = 255;
constexpr quint8 kExtFileTypeRegular = 1;
constexpr quint8 kExtFileTypeFolder = 2;

struct ExtDirEntry {
    quint32 inode = 0;
    quint32 recordLength = 0;
    quint16 nameLength = 0;
    quint8 fileType = 0;        // 0 on volumes without file types
    const char* name = nullptr; // inside the block; nameLength bytes when NameFits
    bool nameFits = false;      // the name lies inside the block
};

// Decodes the entry at offset of a block of length bytes; false when its head
// does not fit. Record lengths are decoded as 64 KiB blocks store them.
bool Ext234_DecodeDirEntry(const void* block, quint32 length, quint32 offset, bool fileTypes, ExtDirEntry* out);

inline bool Ext234_IsDot(const ExtDirEntry& e) { return e.nameFits && e.nameLength == 1 && e.name[0] == '.'; }
inline bool Ext234_IsDotDot(const ExtDirEntry& e)
{
    return e.nameFits && e.nameLength == 2 && e.name[0] == '.' && e.name[1] == '.';
}

// A record length is valid when it is at least 12, a multiple of 4, and the
// record ends inside the block.
bool Ext234_IsValidRecordLength(quint32 recordLength, quint32 offset, quint32 blockLength);
