/*
 * Decodes one extent-tree node: the header first, for its magic, entry count and depth, then
 * single entries by index. The entry decoders check the index against the node's length alone, so
 * the caller picks the decoder by depth and keeps the index below the header's count.
 */
#include "ExtExtent.h"

#include "ByteReader.h"

namespace {

// Slot 0 is the header, so index 3 starts at byte 48 and just fits a 60-byte root.
bool EntryAt(const void* node, quint32 length, quint32 index, size_t* at)
{
    *at = kExtExtentEntrySize * (size_t(index) + 1);
    return node && ByteReader(node, length).Has(*at, kExtExtentEntrySize);
}

} // namespace

bool Ext234_DecodeExtentHeader(const void* node, quint32 length, ExtExtentHeader* out)
{
    if (!out)
        return false;
    *out = ExtExtentHeader();
    const ByteReader b(node, node ? length : 0);
    if (!b.Has(0, kExtExtentEntrySize) || b.LE16(0) != kExtExtentMagic)
        return false;
    out->entries = b.LE16(2);
    out->maxEntries = b.LE16(4);
    out->depth = b.LE16(6);
    return true;
}

bool Ext234_DecodeExtent(const void* node, quint32 length, quint32 index, ExtExtent* out)
{
    size_t at = 0;
    if (!out || !EntryAt(node, length, index, &at))
        return false;
    const ByteReader b(node, length);
    out->firstBlock = b.LE32(at);
    const quint32 stored = b.LE16(at + 4);
    // 32768 is still an initialised length; 32769 means one uninitialised block.
    out->uninitialized = stored > kExtInitializedMaximum;
    out->length = out->uninitialized ? stored - kExtInitializedMaximum : stored;
    out->start = quint64(b.LE16(at + 6)) << 32 | b.LE32(at + 8);
    return true;
}

bool Ext234_DecodeExtentIndex(const void* node, quint32 length, quint32 index, ExtExtentIndex* out)
{
    size_t at = 0;
    if (!out || !EntryAt(node, length, index, &at))
        return false;
    const ByteReader b(node, length);
    out->firstBlock = b.LE32(at);
    // Unlike in an extent, the low word comes before the high half here.
    out->child = quint64(b.LE16(at + 8)) << 32 | b.LE32(at + 4);
    return true;
}
