/*
 * Joins the split halves of a descriptor's fields, then tests them against the geometry and
 * records what passed in the validity byte. The geometry must be parsed first, since its limits
 * and version steer the tests. A pointer that fails stays 0 in the record.
 */
#include "ExtGroupDescriptor.h"

#include "ByteReader.h"

quint64 Ext234_ParseGroupDescriptor(ExtGroupInfo* out, const ExtGeometry& g, const void* raw, quint32 length)
{
    if (!out)
        return 0;
    *out = ExtGroupInfo();
    const ByteReader b(raw, raw ? length : 0);
    quint64 blockBitmap = b.LE32(0x00);
    quint64 inodeBitmap = b.LE32(0x04);
    quint64 inodeTable = b.LE32(0x08);
    quint32 freeBlocks = b.LE16(0x0C);
    quint32 freeInodes = b.LE16(0x0E);
    quint32 usedFolders = b.LE16(0x10);
    quint32 unusedInodes = b.LE16(0x1C);
    // The upper halves lie past byte 32, so short descriptors have none. A low half of 0 and a
    // high half of 1 give 65536 free blocks.
    if (g.is64Bit && g.descriptorSize >= 64) {
        blockBitmap |= quint64(b.LE32(0x20)) << 32;
        inodeBitmap |= quint64(b.LE32(0x24)) << 32;
        inodeTable |= quint64(b.LE32(0x28)) << 32;
        freeBlocks |= quint32(b.LE16(0x2C)) << 16;
        freeInodes |= quint32(b.LE16(0x2E)) << 16;
        usedFolders |= quint32(b.LE16(0x30)) << 16;
        unusedInodes |= quint32(b.LE16(0x32)) << 16;
    }
    out->flags = b.LE16(0x12);

    auto inVolume = [&](quint64 block) { return block != 0 && block < g.blockCount; };
    if (inVolume(blockBitmap)) {
        out->blockBitmap = blockBitmap;
        out->validity |= ExtGroupValid::BlockBitmap;
    }
    // A rejected block bitmap is 0 here and cannot equal a block that passed inVolume.
    if (inVolume(inodeBitmap) && inodeBitmap != out->blockBitmap) {
        out->inodeBitmap = inodeBitmap;
        out->validity |= ExtGroupValid::InodeBitmap;
    }
    if (inVolume(inodeTable) && inodeTable != out->blockBitmap && inodeTable != out->inodeBitmap) {
        out->inodeTable = inodeTable;
        out->validity |= ExtGroupValid::InodeTable;
    }
    if (g.version == 4 && freeBlocks <= g.blocksPerGroup)
        out->freeBlocks = freeBlocks;
    // Zero counts pass, so even an empty descriptor gets this bit and the next; the Pointers bits
    // tell whether it is usable.
    if (usedFolders <= g.inodesPerGroup)
        out->validity |= ExtGroupValid::UsedFolders;
    if (freeInodes <= g.inodesPerGroup)
        out->validity |= ExtGroupValid::FreeInodes;
    if (g.version == 4) {
        // The flag alone is not enough: both counts must equal the full group.
        if ((out->flags & kExtGroupInodeUninit) && freeInodes == g.inodesPerGroup && unusedInodes == g.inodesPerGroup)
            out->validity |= ExtGroupValid::InodesUnused;
        if (out->flags & kExtGroupTableZeroed)
            out->validity |= ExtGroupValid::TableZeroed;
        if ((out->flags & kExtGroupBlockUninit) && freeBlocks == g.blocksPerGroup)
            out->validity |= ExtGroupValid::BlocksUnused;
    }
    return out->freeBlocks;
}
