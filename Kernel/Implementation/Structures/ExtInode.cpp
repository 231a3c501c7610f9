/*
 * Copies the fixed fields of an inode record into ExtInode and, separately, walks the attribute
 * area behind them to find where inline data continues. The two work on the same raw record and
 * share no state; the walk reads the extra size itself.
 */
#include "ExtInode.h"

#include "ByteReader.h"

#include <cstring>

namespace {

constexpr quint32 kXattrMagic = 0xEA020000;
constexpr quint32 kXattrEntryHead = 16;
constexpr quint8 kXattrIndexSystem = 7;

} // namespace

bool Ext234_DecodeInode(const void* record, quint32 length, ExtInode* out)
{
    if (!out)
        return false;
    *out = ExtInode();
    if (!record || length < kExtInodeMinimum)
        return false;
    const ByteReader b(record, length);
    out->mode = b.LE16(0x00);
    out->sizeLow = b.LE32(0x04);
    out->accessTime = b.LE32(0x08);
    out->changeTime = b.LE32(0x0C);
    out->modificationTime = b.LE32(0x10);
    out->deletionTime = b.LE32(0x14);
    out->links = b.LE16(0x1A);
    out->flags = b.LE32(0x20);
    for (int i = 0; i < 15; ++i)
        out->block[i] = b.LE32(kExtInodeBlockOffset + 4 * size_t(i));
    memcpy(out->blockBytes, static_cast<const char*>(record) + kExtInodeBlockOffset, kExtInodeBlockBytes);
    out->sizeHigh = b.LE32(0x6C);
    if (length > kExtInodeMinimum)
        out->extraSize = b.LE16(0x80);
    return true;
}

bool Ext234_FindInlineDataTail(const void* record, quint32 length, quint32* offset, quint32* size)
{
    if (!record || !offset || !size || length <= kExtInodeMinimum + 2)
        return false;
    const ByteReader b(record, length);
    // An extra size of 32 puts the area at byte 160 and its first entry at 164.
    const quint32 area = kExtInodeMinimum + b.LE16(0x80);
    if (area + 4 > length || b.LE32(area) != kXattrMagic)
        return false;
    const quint32 first = area + 4;
    // Every entry is at least 16 bytes, so the walk ends within the record.
    for (quint32 at = first; at + kXattrEntryHead <= length;) {
        // Four zero bytes end the list.
        if (b.LE32(at) == 0)
            return false;
        const quint8 nameLength = b.U8(at);
        const quint32 valueOffset = b.LE16(at + 2);
        const quint32 valueInode = b.LE32(at + 4);
        const quint32 valueSize = b.LE32(at + 8);
        // The index stands for the "system." prefix, so the stored name is just "data".
        if (b.U8(at + 1) == kXattrIndexSystem && b.Equals(at + kXattrEntryHead, "data", 4) && nameLength == 4) {
            // Value offsets count from the first entry, not from the magic; 64 bits keep the sum
            // with a huge size from wrapping.
            const quint64 start = quint64(first) + valueOffset;
            if (valueInode != 0 || start + valueSize > length)
                return false;
            *offset = quint32(start);
            *size = valueSize;
            return true;
        }
        // Entries are padded to 4 bytes: a 5-byte name gives (16 + 5 + 3) & ~3 = 24.
        at += (kXattrEntryHead + nameLength + 3) & ~3u;
    }
    return false;
}
