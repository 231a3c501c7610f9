/*
 * Decodes HFS+ volume headers, B-tree nodes, keys and catalog records from big-endian bytes,
 * writes volume headers back, and checks headers, fork extents and nodes for plausible values. The
 * Convert functions test pointers and lengths but rarely judge values, so plausibility comes from
 * the separate check functions. HFS_CheckVolumeHeader works on raw bytes and can run before
 * decoding. For a node, HFS_CheckNode validates the descriptor and offset table,
 * HFS_GetRecordOffsets then locates a record, and the key and record decoders take the bytes found
 * there. No state is kept between calls.
 */
#include "HfsStructures.h"

#include "ByteReader.h"

#include <cstring>

namespace {

bool IsPowerOfTwoBetween(quint32 value, int lowShift, int highShift)
{
    // Clearing the lowest set bit leaves 0 only for a power of two: 4096 & 4095 is 0, but 4608 &
    // 4607 is 4096. Zero would pass that test, so it is excluded first.
    if (value == 0 || (value & (value - 1)) != 0)
        return false;
    return value >= (quint32(1) << lowShift) && quint64(value) <= (quint64(1) << highShift);
}

// Reads one 80-byte fork record: 16 bytes of sizes, then eight extents of 8 bytes, the last ending
// at at + 80. The caller makes sure that range lies in the buffer.
HfsForkData ForkAt(const ByteReader& b, size_t at)
{
    HfsForkData fork;
    fork.logicalSize = b.BE64(at);
    fork.clumpSize = b.BE32(at + 8);
    fork.totalBlocks = b.BE32(at + 12);
    for (int i = 0; i < 8; ++i) {
        fork.extents[i].startBlock = b.BE32(at + 16 + 8 * size_t(i));
        fork.extents[i].blockCount = b.BE32(at + 20 + 8 * size_t(i));
    }
    return fork;
}

// All eight extent slots count, including those behind the last one in use.
bool SameFork(const HfsForkData& a, const HfsForkData& b)
{
    if (a.logicalSize != b.logicalSize || a.clumpSize != b.clumpSize || a.totalBlocks != b.totalBlocks)
        return false;
    for (int i = 0; i < 8; ++i) {
        if (a.extents[i].startBlock != b.extents[i].startBlock || a.extents[i].blockCount != b.extents[i].blockCount)
            return false;
    }
    return true;
}

} // namespace

quint8 HFS_SignatureCode(const char* bytes)
{
    if (!bytes)
        return 0;
    if (bytes[0] == 'B' && bytes[1] == 'D')
        return 1;
    if (bytes[0] == 'H' && bytes[1] == '+')
        return 2;
    if (bytes[0] == 'H' && bytes[1] == 'X')
        return 3;
    return 0;
}

quint8 HFS_LastMountedVersionCode(const char* bytes)
{
    if (!bytes)
        return 0;
    // The position in this list plus one is the code returned, so reordering it changes the codes
    // callers see. Four bytes are compared because the stored field has no terminator.
    static const char* const known[] = {"10.0", "HFSJ", "FSK!", "fsck", "H+Lx"};
    for (int i = 0; i < 5; ++i) {
        if (std::memcmp(bytes, known[i], 4) == 0)
            return quint8(i + 1);
    }
    return 0;
}

// Each bit set is a check passed, so a higher word means more agreement, and 0 means too little
// data or an unknown signature. A strict call returns the bits gathered up to the failure; a
// lenient one goes on and leaves the failed bits clear.
quint64 HFS_CheckVolumeHeader(const char* header, quint32 length, quint8* codes, bool strict)
{
    if (codes) {
        codes[0] = 0;
        codes[1] = 0;
    }
    if (!header || length < quint32(HfsVolumeHeaderSize))
        return 0;
    const ByteReader b(header, length);
    const quint8 signature = HFS_SignatureCode(header);
    const quint8 mounted = HFS_LastMountedVersionCode(header + 8);
    if (codes) {
        codes[0] = signature;
        codes[1] = mounted;
    }
    if (signature == 0)
        return 0;
    quint64 word = HfsCheck::Signature;
    // Any program may have written the volume last: an unknown name ends
    // no check.
    if (mounted != 0)
        word |= HfsCheck::LastMounted;
    // "H+" requires version 4 exactly and "HX" anything above 4. "BD" (code 1) fits neither, so a
    // strict check ends here for it.
    const quint16 version = b.BE16(2);
    if ((signature == 2 && version == 4) || (signature == 3 && version > 4))
        word |= HfsCheck::Version;
    else if (strict)
        return word;
    const bool blockSizeValid = IsPowerOfTwoBetween(b.BE32(40), 9, 31);
    // The fallback of 4096 lets a lenient check go on with a damaged block size, and keeps the
    // remainder below from dividing by zero. The BlockSize bit still stays clear in that case.
    const quint32 blockSize = blockSizeValid ? b.BE32(40) : 4096;
    // The product needs 64 bits: 1048576 blocks of 4096 bytes are 2^32, which would wrap to 0 in
    // 32 bits.
    if (quint64(b.BE32(44)) * blockSize > HfsMinVolumeBytes)
        word |= HfsCheck::TotalBlocks;
    else if (strict)
        return word;
    if (blockSizeValid)
        word |= HfsCheck::BlockSize;
    else if (strict)
        return word;
    // The first two clump sizes are header fields; the others sit 8 bytes into the fork records at
    // 112, 192, 272 and 352.
    const struct {
        size_t at;
        quint64 bit;
    } clumps[] = {{56, HfsCheck::RsrcClump},      {60, HfsCheck::DataClump},    {112 + 8, HfsCheck::AllocationClump},
                  {192 + 8, HfsCheck::ExtentsClump}, {272 + 8, HfsCheck::CatalogClump}, {352 + 8, HfsCheck::AttributesClump}};
    // A clump size of 0 passes as a multiple. A failure here only leaves its bit clear, even in a
    // strict check.
    for (const auto& clump : clumps) {
        if (b.BE32(clump.at) % blockSize == 0)
            word |= clump.bit;
    }
    return word;
}

// Applies the signature and version rules of HFS_CheckVolumeHeader to a decoded record, so the two
// must stay in step. Unlike there, an unknown signature does not end the work, and the LastMounted
// bit can be set alone.
quint64 HFS_GetHeaderCodes(const HfsVolumeHeader& header, quint8* codes)
{
    const quint8 signature = HFS_SignatureCode(header.signature);
    const quint8 mounted = HFS_LastMountedVersionCode(header.lastMountedVersion);
    if (codes) {
        codes[0] = signature;
        codes[1] = mounted;
    }
    quint64 word = 0;
    if (signature)
        word |= HfsCheck::Signature;
    if (mounted)
        word |= HfsCheck::LastMounted;
    if ((signature == 2 && header.version == 4) || (signature == 3 && header.version > 4))
        word |= HfsCheck::Version;
    return word;
}

// Dates of change, file counts, free blocks and the write count are left out, so two copies
// written at different times can still agree. The attributes and startup forks are not compared
// either.
bool HFS_CompareVolumeHeaders(const HfsVolumeHeader& a, const HfsVolumeHeader& b)
{
    return std::memcmp(a.signature, b.signature, 2) == 0 && a.version == b.version && a.createDate == b.createDate
        && a.blockSize == b.blockSize && a.totalBlocks == b.totalBlocks && a.rsrcClumpSize == b.rsrcClumpSize
        && a.dataClumpSize == b.dataClumpSize && a.finderInfo[6] == b.finderInfo[6]
        && a.finderInfo[7] == b.finderInfo[7] && SameFork(a.allocationFile, b.allocationFile)
        && SameFork(a.extentsFile, b.extentsFile) && SameFork(a.catalogFile, b.catalogFile);
}

// Scans the slots in order and stops at the first bad one, so later slots are never judged. Empty
// slots after the first are accepted and counted: one good extent followed by seven empty slots
// gives a count of 8 and a mask of 0xFF, not 1. An empty first slot gives 0 for all results.
int HFS_CheckForkExtents(quint32 totalBlocks, const HfsForkData& fork, quint32* blocks, quint32* mask)
{
    quint32 sum = 0;
    quint32 accepted = 0;
    int count = 0;
    for (int i = 0; i < 8; ++i) {
        const HfsExtent& e = fork.extents[i];
        if (e.startBlock == 0 && e.blockCount == 0) {
            if (i == 0)
                break;
            accepted |= 1u << i;
            count = i + 1;
            continue;
        }
        // Only one half being zero is no valid empty slot, so the scan ends here.
        if (e.startBlock == 0 || e.blockCount == 0)
            break;
        // Computed in 64 bits so that a start of 0xFFFFFFFF with 2 blocks gives 0x100000000 and
        // fails the range test instead of wrapping to 0.
        const quint64 last = quint64(e.startBlock) + e.blockCount - 1;
        if (last >= totalBlocks)
            break;
        bool overlaps = false;
        for (int j = 0; j < i && !overlaps; ++j) {
            const HfsExtent& o = fork.extents[j];
            // An empty slot must be skipped: 0 + 0 - 1 would wrap to the largest 64-bit value and
            // appear to overlap everything.
            if (o.blockCount == 0)
                continue;
            const quint64 oLast = quint64(o.startBlock) + o.blockCount - 1;
            // Both ends are inclusive, so blocks 10 to 14 and 15 to 19 touch without overlapping.
            overlaps = e.startBlock <= oLast && o.startBlock <= last;
        }
        if (overlaps)
            break;
        accepted |= 1u << i;
        // Accepted extents are disjoint and lie below totalBlocks, so this sum cannot overflow 32
        // bits.
        sum += e.blockCount;
        count = i + 1;
    }
    if (blocks)
        *blocks = sum;
    if (mask)
        *mask = accepted;
    return count;
}

// Fills a local record and assigns it at the end, so out is untouched on failure. Neither
// signature nor version is tested; that is the work of HFS_CheckVolumeHeader.
bool HFS_ConvertVolumeHeader(const char* bytes, quint32 length, HfsVolumeHeader* out)
{
    if (!bytes || !out || length < quint32(HfsVolumeHeaderSize))
        return false;
    const ByteReader b(bytes, length);
    HfsVolumeHeader h;
    std::memcpy(h.signature, bytes, 2);
    h.version = b.BE16(2);
    h.attributes = b.BE32(4);
    std::memcpy(h.lastMountedVersion, bytes + 8, 4);
    h.journalInfoBlock = b.BE32(12);
    h.createDate = b.BE32(16);
    h.modifyDate = b.BE32(20);
    h.backupDate = b.BE32(24);
    h.checkedDate = b.BE32(28);
    h.fileCount = b.BE32(32);
    h.folderCount = b.BE32(36);
    h.blockSize = b.BE32(40);
    h.totalBlocks = b.BE32(44);
    h.freeBlocks = b.BE32(48);
    h.nextAllocation = b.BE32(52);
    h.rsrcClumpSize = b.BE32(56);
    h.dataClumpSize = b.BE32(60);
    h.nextCatalogID = b.BE32(64);
    h.writeCount = b.BE32(68);
    h.encodingsBitmap = b.BE64(72);
    for (int i = 0; i < 8; ++i)
        h.finderInfo[i] = b.BE32(80 + 4 * size_t(i));
    // The five fork records follow each other at steps of 80 bytes, and the last, 432 + 80, ends
    // exactly at 512.
    h.allocationFile = ForkAt(b, 112);
    h.extentsFile = ForkAt(b, 192);
    h.catalogFile = ForkAt(b, 272);
    h.attributesFile = ForkAt(b, 352);
    h.startupFile = ForkAt(b, 432);
    *out = h;
    return true;
}

namespace {

// The header's numbers in the layout of the disk, in either byte order.
void PutVolumeHeader(const HfsVolumeHeader& h, char* out, bool bigEndian)
{
    // Every one of the 512 bytes of out gets written, so nothing of its former content remains.
    // The callers check the length beforehand.
    ByteWriter w(out, HfsVolumeHeaderSize);
    auto put = [&](size_t at, size_t bytes, quint64 value) {
        if (bigEndian) {
            // The highest byte goes first: for a 4-byte 0x11223344 the shifts are 24, 16, 8 and 0,
            // giving 11 22 33 44.
            for (size_t i = 0; i < bytes; ++i)
                w.PutU8(at + i, quint8(value >> (8 * (bytes - 1 - i))));
        } else {
            w.PutLE(at, bytes, value);
        }
    };
    auto putFork = [&](size_t at, const HfsForkData& fork) {
        put(at, 8, fork.logicalSize);
        put(at + 8, 4, fork.clumpSize);
        put(at + 12, 4, fork.totalBlocks);
        for (int i = 0; i < 8; ++i) {
            put(at + 16 + 8 * size_t(i), 4, fork.extents[i].startBlock);
            put(at + 20 + 8 * size_t(i), 4, fork.extents[i].blockCount);
        }
    };
    std::memcpy(out, h.signature, 2);
    put(2, 2, h.version);
    put(4, 4, h.attributes);
    std::memcpy(out + 8, h.lastMountedVersion, 4);
    // The order here is the disk order, as the position alone decides the offset. Fifteen words
    // from 12 end at 72, where the 64-bit bitmap begins; adding or moving one would shift those
    // behind it.
    const quint32 words[] = {h.journalInfoBlock, h.createDate,   h.modifyDate,    h.backupDate,
                             h.checkedDate,      h.fileCount,    h.folderCount,   h.blockSize,
                             h.totalBlocks,      h.freeBlocks,   h.nextAllocation, h.rsrcClumpSize,
                             h.dataClumpSize,    h.nextCatalogID, h.writeCount};
    for (size_t i = 0; i < sizeof words / sizeof words[0]; ++i)
        put(12 + 4 * i, 4, words[i]);
    put(72, 8, h.encodingsBitmap);
    for (int i = 0; i < 8; ++i)
        put(80 + 4 * size_t(i), 4, h.finderInfo[i]);
    putFork(112, h.allocationFile);
    putFork(192, h.extentsFile);
    putFork(272, h.catalogFile);
    putFork(352, h.attributesFile);
    putFork(432, h.startupFile);
}

} // namespace

bool HFS_SwapVolumeHeaderTo(const HfsVolumeHeader& header, char* out, quint32 length)
{
    if (!out || length < quint32(HfsVolumeHeaderSize))
        return false;
    PutVolumeHeader(header, out, true);
    return true;
}

// Little-endian whatever the machine's own order. HFS_VolumeHeaderFromHost reads this form back.
bool HFS_VolumeHeaderToHost(const HfsVolumeHeader& header, char* out, quint32 length)
{
    if (!out || length < quint32(HfsVolumeHeaderSize))
        return false;
    PutVolumeHeader(header, out, false);
    return true;
}

bool HFS_VolumeHeaderFromHost(const char* bytes, quint32 length, HfsVolumeHeader* out)
{
    if (!bytes || !out || length < quint32(HfsVolumeHeaderSize))
        return false;
    // Turned into the stored order, field by field, and decoded as stored.
    char stored[HfsVolumeHeaderSize];
    const ByteReader b(bytes, length);
    // The whole copy carries over the signature and the four bytes at 8, which are text and which
    // no swap below touches.
    std::memcpy(stored, bytes, HfsVolumeHeaderSize);
    ByteWriter w(stored, sizeof stored);
    w.PutBE16(2, b.LE16(2));
    w.PutBE32(4, b.LE32(4));
    for (size_t at = 12; at < 72; at += 4)
        w.PutBE32(at, b.LE32(at));
    w.PutBE64(72, b.LE64(72));
    for (size_t at = 80; at < 112; at += 4)
        w.PutBE32(at, b.LE32(at));
    // Swap widths must match the fields: each fork starts with one 64-bit size, followed by 18
    // words of 32 bits. Swapping the size as two words would exchange its halves.
    for (size_t fork = 112; fork < 512; fork += HfsForkDataSize) {
        w.PutBE64(fork, b.LE64(fork));
        for (size_t at = fork + 8; at < fork + HfsForkDataSize; at += 4)
            w.PutBE32(at, b.LE32(at));
    }
    return HFS_ConvertVolumeHeader(stored, sizeof stored, out);
}

// Has no length parameter, so the caller guarantees 80 readable bytes; null gives an empty fork.
HfsForkData HFS_ConvertForkData(const char* bytes)
{
    return bytes ? ForkAt(ByteReader(bytes, HfsForkDataSize), 0) : HfsForkData();
}

bool HFS_ConvertNodeDescriptor(const char* bytes, quint32 length, HfsNodeDescriptor* out)
{
    if (!bytes || !out || length < quint32(HfsNodeDescriptorSize))
        return false;
    const ByteReader b(bytes, length);
    out->fLink = b.BE32(0);
    out->bLink = b.BE32(4);
    // Read as signed so that a stored 0xFF becomes -1, the leaf kind.
    out->kind = qint8(b.U8(8));
    out->height = b.U8(9);
    out->numRecords = b.BE16(10);
    return true;
}

// Expects bytes at the header record itself, behind the 14-byte node descriptor, since the tree
// depth is read at offset 0.
bool HFS_ConvertBTreeHeader(const char* bytes, quint32 length, HfsBTreeHeader* out)
{
    if (!bytes || !out || length < quint32(HfsBTreeHeaderSize))
        return false;
    const ByteReader b(bytes, length);
    out->treeDepth = b.BE16(0);
    out->rootNode = b.BE32(2);
    out->leafRecords = b.BE32(6);
    out->firstLeafNode = b.BE32(10);
    out->lastLeafNode = b.BE32(14);
    out->nodeSize = b.BE16(18);
    out->maxKeyLength = b.BE16(20);
    out->totalNodes = b.BE32(22);
    out->freeNodes = b.BE32(26);
    // Bytes 30 to 31 and 36 to 37 are not decoded, so the offsets here do not follow from the
    // field sizes alone.
    out->clumpSize = b.BE32(32);
    out->attributes = b.BE32(38);
    return true;
}

bool HFS_ConvertCatalogKey(const char* bytes, quint32 length, HfsCatalogKey* out)
{
    if (!bytes || !out || length < 8)
        return false;
    const ByteReader b(bytes, length);
    out->keyLength = b.BE16(0);
    out->parentID = b.BE32(2);
    out->name.clear();
    const quint16 units = b.BE16(6);
    // A length of 0 or over 255 still counts as success, with an empty name, so a caller that
    // needs a name must test for it.
    if (units == 0 || units > 255)
        return true;
    // The name must fit both the buffer and the key's own length, which leaves out its 2-byte
    // length field. Five units need 18 bytes in the buffer and a keyLength of at least 16. On
    // failure keyLength and parentID are already filled in.
    if (quint32(8) + 2u * units > length || 6u + 2u * units > out->keyLength)
        return false;
    out->name.resize(units);
    for (int i = 0; i < units; ++i)
        out->name[i] = b.BE16(8 + 2 * size_t(i));
    return true;
}

bool HFS_ConvertCatalogFolder(const char* bytes, quint32 length, HfsCatalogFolder* out)
{
    if (!bytes || !out || length < quint32(HfsRecord::FolderSize))
        return false;
    const ByteReader b(bytes, length);
    out->recordType = qint16(b.BE16(0));
    out->flags = b.BE16(2);
    out->valence = b.BE32(4);
    out->folderID = b.BE32(8);
    out->createDate = b.BE32(12);
    out->contentModDate = b.BE32(16);
    out->attributeModDate = b.BE32(20);
    out->accessDate = b.BE32(24);
    out->backupDate = b.BE32(28);
    out->ownerID = b.BE32(32);
    out->groupID = b.BE32(36);
    out->adminFlags = b.U8(40);
    out->ownerFlags = b.U8(41);
    out->fileMode = b.BE16(42);
    out->special = b.BE32(44);
    std::memcpy(out->userInfo, bytes + 48, 16);
    std::memcpy(out->finderInfo, bytes + 64, 16);
    out->textEncoding = b.BE32(80);
    return true;
}

bool HFS_ConvertCatalogFile(const char* bytes, quint32 length, HfsCatalogFile* out)
{
    // File and folder records share their first 88 bytes, so the folder decoder reads them and
    // also does the null test on bytes. Two forks of 80 bytes complete the 248.
    if (!out || length < quint32(HfsRecord::FileSize) || !HFS_ConvertCatalogFolder(bytes, length, out))
        return false;
    // Drops what the folder decoder took from offset 4, as a file has no valence.
    out->valence = 0;
    out->dataFork = HFS_ConvertForkData(bytes + 88);
    out->resourceFork = HFS_ConvertForkData(bytes + 168);
    return true;
}

bool HFS_ConvertExtentKey(const char* bytes, quint32 length, HfsExtentKey* out)
{
    // Twelve bytes cover the 2-byte length and the 10 bytes of key behind it. The stored keyLength
    // is passed on without being compared with that.
    if (!bytes || !out || length < 12)
        return false;
    const ByteReader b(bytes, length);
    out->keyLength = b.BE16(0);
    out->forkType = b.U8(2);
    out->fileID = b.BE32(4);
    out->startBlock = b.BE32(8);
    return true;
}

qint16 HFS_CatalogRecordType(const char* bytes, quint32 length)
{
    return bytes && length >= 2 ? qint16(ByteReader(bytes, length).BE16(0)) : 0;
}

// Descriptor faults are collected, while the first fault in the record table ends the check.
// Callers have to mask the result: BackLink, Height and NoRecords are not part of Reject, so a
// nonzero answer does not by itself refuse the node.
quint32 HFS_CheckNode(const char* node, quint32 nodeSize, quint32 totalNodes, HfsNodeDescriptor* descriptor)
{
    HfsNodeDescriptor d;
    // Unreadable has all bits set, so a test against Reject catches it too; descriptor is not
    // filled in this case.
    if (!node || nodeSize < HfsMinNodeSize || nodeSize > HfsMaxNodeSize
        || !HFS_ConvertNodeDescriptor(node, nodeSize, &d))
        return HfsNodeFlag::Unreadable;
    if (descriptor)
        *descriptor = d;
    quint32 flags = 0;
    if (d.fLink >= totalNodes)
        flags |= HfsNodeFlag::ForwardLink;
    if (d.bLink >= totalNodes)
        flags |= HfsNodeFlag::BackLink;
    if (d.kind < -1 || d.kind > 2)
        flags |= HfsNodeFlag::Kind;
    if (d.height > 16)
        flags |= HfsNodeFlag::Height;
    if (d.numRecords == 0)
        return flags | HfsNodeFlag::NoRecords;
    // The table at the node's end holds one 2-byte offset per record plus one for the free space.
    // A 512-byte node has 498 bytes behind the descriptor, so 247 records pass and 248 fail. This
    // also keeps every slot computed below behind the descriptor.
    if (2u * d.numRecords + 2 >= nodeSize - HfsNodeDescriptorSize)
        return flags | HfsNodeFlag::TableRoom;
    const ByteReader b(node, nodeSize);
    // The first record's offset is in the last two bytes and must point right behind the
    // descriptor.
    if (b.BE16(nodeSize - 2) != HfsNodeDescriptorSize)
        return flags | HfsNodeFlag::Table;
    quint32 previous = HfsNodeDescriptorSize;
    // Slots run backwards while offsets must grow. With 512 bytes and 2 records, slots 510, 508
    // and 506 hold 14, then two larger even offsets, the last at most 506. The round for i ==
    // numRecords checks the free-space offset.
    for (quint32 i = 1; i <= d.numRecords; ++i) {
        const quint32 slot = nodeSize - 2 * i - 2;
        const quint32 offset = b.BE16(slot);
        if ((offset & 1) != 0 || offset <= previous || offset > slot)
            return flags | HfsNodeFlag::Table;
        previous = offset;
    }
    return flags;
}

// Does not look at the node's record count, so the caller must keep index below it. Both outputs
// are cleared first; as an empty record leaves them at 0 as well, only the return value tells it
// from a failure.
bool HFS_GetRecordOffsets(quint32 index, const char* node, quint32 nodeSize, quint32* keyStart, quint32* dataStart)
{
    if (keyStart)
        *keyStart = 0;
    if (dataStart)
        *dataStart = 0;
    if (!node || nodeSize < HfsMinNodeSize || nodeSize > HfsMaxNodeSize || index >= nodeSize / 2)
        return false;
    // Index 0 in a 4096-byte node uses slot 4094, index 1 slot 4092. The bound on index above
    // keeps this subtraction from wrapping.
    const quint64 slot = quint64(nodeSize) - 2 * quint64(index) - 2;
    if (slot <= quint64(HfsNodeDescriptorSize) || slot + 2 > nodeSize || (slot & 1) != 0)
        return false;
    const ByteReader b(node, nodeSize);
    const quint32 offset = b.BE16(size_t(slot));
    if ((offset & 1) != 0 || offset > slot)
        return false;
    if (offset == slot)
        return true;
    if (offset + 2 > nodeSize)
        return false;
    const quint32 keyLength = b.BE16(offset);
    if (keyLength > quint32(HfsMaxKeyLength))
        return false;
    // The key length does not count its own 2 bytes: a record at 14 with a key of 10 has its data
    // at 26. The limit is the record's slot, not the start of the next record.
    const quint64 data = quint64(offset) + keyLength + 2;
    if (data > slot)
        return false;
    if (keyStart)
        *keyStart = offset;
    if (dataStart)
        *dataStart = data == slot ? 0 : quint32(data);
    return true;
}
