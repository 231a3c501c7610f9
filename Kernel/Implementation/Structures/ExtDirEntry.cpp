/*
 * Decodes one directory record at a given offset and judges its length separately. Decoding
 * succeeds once the 8-byte head fits, so a caller walking a block must check the record length
 * before stepping by it.
 */
#include "ExtDirEntry.h"

#include "ByteReader.h"

namespace {

constexpr quint32 kLargeBlock = 65536;

} // namespace

bool Ext234_DecodeDirEntry(const void* block, quint32 length, quint32 offset, bool fileTypes, ExtDirEntry* out)
{
    if (!out)
        return false;
    *out = ExtDirEntry();
    const ByteReader b(block, block ? length : 0);
    if (!b.Has(offset, kExtDirEntryHead))
        return false;
    out->inode = b.LE32(offset);
    quint32 stored = b.LE16(offset + 4);
    // 64 KiB blocks keep a whole-block record as 0 or 65535, and larger
    // lengths with their two low bits as bits 16 and 17.
    if (length >= kLargeBlock)
        stored = (stored == 0 || stored == 0xFFFF) ? kLargeBlock : (stored & 0xFFFC) | ((stored & 3) << 16);
    // On such a block a stored 0x0011 becomes 0x10 | 0x10000 = 65552.
    out->recordLength = stored;
    if (fileTypes) {
        out->nameLength = b.U8(offset + 6);
        out->fileType = b.U8(offset + 7);
    } else {
        out->nameLength = b.LE16(offset + 6);
    }
    // A name that overruns the block does not fail the call; the name pointer then stays null.
    out->nameFits = b.Has(offset + kExtDirEntryHead, out->nameLength);
    if (out->nameFits)
        out->name = static_cast<const char*>(block) + offset + kExtDirEntryHead;
    return true;
}

bool Ext234_IsValidRecordLength(quint32 recordLength, quint32 offset, quint32 blockLength)
{
    // The offset is tested first, so the subtraction cannot wrap.
    return recordLength >= 12 && recordLength % 4 == 0 && offset <= blockLength
           && recordLength <= blockLength - offset;
}
