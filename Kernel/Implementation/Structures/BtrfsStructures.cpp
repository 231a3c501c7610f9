/*
 * Turns raw little-endian Btrfs bytes into plain structs and judges whether a superblock copy or a
 * tree node can be used. A superblock yields a word of passed checks plus its geometry, and its
 * system chunk array yields the first chunks. A tree node goes through the node check first, which
 * may cut its item count in the buffer; leaf items or key pointers are then picked by index, and
 * the item's data bytes go to the parser for that key type. The functions keep no state between
 * calls, and failures are reported by return values or flags.
 */
#include "BtrfsStructures.h"

#include "ByteReader.h"
#include "KernelHelpers.h"

#include <cstring>

namespace {

// Nine bytes with the terminator; the superblock parse compares only the first 8.
constexpr char kMagic[] = "_BHRfS_M";

// A size field checked against its range and replaced by the default when it fails.
bool CheckSize(quint32 raw, int minShift, quint8* shift, quint32* size)
{
    quint32 value = raw;
    // The range runs from the caller's smallest shift up to 16, which is 65536 bytes, the same as
    // kBtrfsMaxNodeSize.
    const bool ok = CheckPowerOfTwo(&value, qint8(minShift), 16, qint8(minShift), false);
    *size = value;
    *shift = quint8(GetLog2(value));
    return ok;
}

} // namespace

// The stored key is packed: object id in bytes 0 to 7, type in byte 8, offset in bytes 9 to 16. A
// short buffer gives the zero key, which a caller cannot tell from a stored key of zeros, so
// lengths need checking beforehand where that matters.
BtrFSKey BtrFSKey::Read(const char* bytes, int available)
{
    if (!bytes || available < kBtrfsKeySize)
        return BtrFSKey();
    ByteReader r(bytes, kBtrfsKeySize);
    return BtrFSKey(r.LE64(0), r.U8(8), r.LE64(9));
}

// The caller must supply 17 writable bytes; no length is passed in to check.
void BtrFSKey::Write(char* bytes) const
{
    ByteWriter w(bytes, kBtrfsKeySize);
    w.PutLE64(0, objectid);
    w.PutU8(8, type);
    w.PutLE64(9, offset);
}

// Orders by object id, then type, then offset, all unsigned. This is the sort order of Btrfs
// trees, so the node check and any bisection depend on it.
int BtrFS_CompareKeys(const BtrFSKey* a, const BtrFSKey* b)
{
    if (a->objectid != b->objectid)
        return a->objectid < b->objectid ? -1 : 1;
    if (a->type != b->type)
        return a->type < b->type ? -1 : 1;
    if (a->offset != b->offset)
        return a->offset < b->offset ? -1 : 1;
    return 0;
}

// Compares field by field because the one-byte shifts leave padding in the struct, which a memcmp
// of the whole would include. A field added to the struct must be added here too.
bool BtrFSGeometry::operator==(const BtrFSGeometry& o) const
{
    return sectorShift == o.sectorShift && sectorSize == o.sectorSize && nodeShift == o.nodeShift
           && nodeSize == o.nodeSize && leafShift == o.leafShift && leafSize == o.leafSize
           && stripeShift == o.stripeShift && stripeSize == o.stripeSize && totalBytes == o.totalBytes
           && chunkRoot == o.chunkRoot && !memcmp(deviceUuid, o.deviceUuid, 16) && !memcmp(fsid, o.fsid, 16);
}

qint64 BtrFS_SuperBlockOffset(int n)
{
    // The first copy lies at 64 KiB and does not follow the formula below, which would give 16 KiB
    // for 0.
    if (n <= 0)
        return 0x10000;
    if (n > 3)
        return -1;
    // Each step multiplies by 4096: copy 1 is at 64 MiB, copy 2 at 256 GiB and copy 3 at 1 PiB.
    return qint64(0x4000) << (12 * n);
}

quint8 BtrFS_SuperBlockCount(qint64 size)
{
    if (size <= kBtrfsSuperBlockSize)
        return 0;
    quint8 count = 1;
    // A copy counts only if its full 4096 bytes fit. A size of 64 MiB + 4096 gives 2, and one byte
    // less gives 1.
    for (int n = 1; n <= 3; ++n)
        if (BtrFS_SuperBlockOffset(n) <= size - kBtrfsSuperBlockSize)
            ++count;
    return count;
}

// Only a missing image or magic stops the parse. Each later test just adds its bit, so the caller
// decides which failures matter; BtrfsCheck::Usable, for instance, leaves out the generation bit.
quint64 BtrFS_ParseSuperBlock(const char* image, BtrFSGeometry* geometry, int copy)
{
    // Reset first, so that a copy without the magic leaves default values and not those of an
    // earlier call.
    if (geometry)
        *geometry = BtrFSGeometry();
    if (!image)
        return 0;
    ByteReader r(image, kBtrfsSuperBlockSize);
    if (!r.Equals(BtrfsSb::Magic, kMagic, 8))
        return 0;
    quint64 word = BtrfsCheck::Magic;
    // The superblock records its own address, so a copy read from another copy's place loses this
    // bit.
    if (qint64(r.LE64(BtrfsSb::Bytenr)) == BtrFS_SuperBlockOffset(copy))
        word |= BtrfsCheck::Bytenr;
    if (r.LE64(BtrfsSb::Generation) > 0)
        word |= BtrfsCheck::Generation;
    const quint64 total = r.LE64(BtrfsSb::TotalBytes);
    if (total >= 0x100000)
        word |= BtrfsCheck::TotalBytes;
    BtrFSGeometry g;
    // The sector size must come first: its shift is the lower limit for the three sizes below.
    // With 4096-byte sectors (shift 12), a node size of 2048 fails.
    if (CheckSize(r.LE32(BtrfsSb::SectorSize), 12, &g.sectorShift, &g.sectorSize))
        word |= BtrfsCheck::SectorSize;
    if (CheckSize(r.LE32(BtrfsSb::NodeSize), g.sectorShift, &g.nodeShift, &g.nodeSize))
        word |= BtrfsCheck::NodeSize;
    if (CheckSize(r.LE32(BtrfsSb::LeafSize), g.sectorShift, &g.leafShift, &g.leafSize))
        word |= BtrfsCheck::LeafSize;
    if (CheckSize(r.LE32(BtrfsSb::StripeSize), g.sectorShift, &g.stripeShift, &g.stripeSize))
        word |= BtrfsCheck::StripeSize;
    if (geometry) {
        // The total is unsigned on disk but signed here, so it is capped at INT64_MAX; -1 marks a
        // total under 1 MiB.
        g.totalBytes = (word & BtrfsCheck::TotalBytes) ? qint64(qMin<quint64>(total, quint64(INT64_MAX))) : -1;
        g.chunkRoot = r.LE64(BtrfsSb::ChunkRoot);
        // Both ids come from the device item embedded in the superblock, at 0xC9 + 0x42 and 0xC9 +
        // 0x52.
        memcpy(g.deviceUuid, image + BtrfsSb::DevItem + BtrfsSb::DevUuid, 16);
        memcpy(g.fsid, image + BtrfsSb::DevItem + BtrfsSb::DevFsid, 16);
        *geometry = g;
    }
    return word;
}

BtrfsHeader BtrFS_ReadHeader(const char* node, int size)
{
    // A short or null node returns this zero header, which looks like an empty leaf.
    BtrfsHeader h;
    if (!node || size < kBtrfsHeaderSize)
        return h;
    ByteReader r(node, size_t(size));
    memcpy(h.fsid, node + 0x20, 16);
    h.bytenr = r.LE64(0x30);
    h.generation = r.LE64(0x50);
    h.owner = r.LE64(0x58);
    h.nritems = r.LE32(0x60);
    h.level = r.U8(0x64);
    return h;
}

bool BtrFS_CheckNode(char* node, int nodeSize, quint64 expected, const char* fsid, BtrFSKey* firstKey,
                     quint16* flags, bool clamp)
{
    quint16 f = 0;
    if (firstKey)
        *firstKey = BtrFSKey();
    if (!node || nodeSize <= kBtrfsHeaderSize) {
        if (flags)
            *flags = BtrfsNode::BadCount | BtrfsNode::BadLevel;
        return false;
    }
    const BtrfsHeader h = BtrFS_ReadHeader(node, nodeSize);
    // A null fsid skips this test.
    if (fsid && memcmp(h.fsid, fsid, 16) != 0)
        f |= BtrfsNode::OtherFsid;
    if (h.level > 8)
        f |= BtrfsNode::BadLevel;
    if (expected != ~quint64(0) && h.bytenr != expected)
        f |= BtrfsNode::BadBytenr;
    // A 16384-byte node has 16283 bytes after its header, room for 651 leaf items of 25 bytes or
    // 493 key pointers of 33.
    const quint32 capacity = quint32(nodeSize - kBtrfsHeaderSize) / (h.level ? kBtrfsKeyPtrSize : kBtrfsItemSize);
    quint32 count = h.nritems;
    bool cut = false;
    if (count > capacity) {
        f |= BtrfsNode::BadCount;
        count = capacity;
        // Written into the buffer so that later readers of the header see the reduced count; h
        // still holds the old one.
        if (clamp)
            ByteWriter(node, size_t(nodeSize)).PutLE32(0x60, capacity);
        else
            cut = true;
    }
    if (count && firstKey)
        *firstKey = BtrFSKey::Read(node + kBtrfsHeaderSize, nodeSize - kBtrfsHeaderSize);
    ByteReader r(node, size_t(nodeSize));
    BtrFSKey previous = BtrFSKey::Read(node + kBtrfsHeaderSize, nodeSize - kBtrfsHeaderSize);
    for (quint32 i = 1; i < count; ++i) {
        if (h.level == 0) {
            const int at = kBtrfsHeaderSize + kBtrfsItemSize * int(i);
            const BtrFSKey key = BtrFSKey::Read(node + at, nodeSize - at);
            if (key < previous)
                f |= BtrfsNode::BadOrder;
            previous = key;
            // Leaf data offsets count from the end of the node header, hence the added 101. The
            // sum is 64-bit, so a stored offset near 2^32 cannot wrap.
            const quint64 data = quint64(r.LE32(size_t(at) + 17)) + kBtrfsHeaderSize;
            const quint64 end = data + r.LE32(size_t(at) + 21);
            if (data <= quint64(at) || data >= quint64(nodeSize) || end > quint64(nodeSize) || end <= quint64(at))
                f |= BtrfsNode::BadRange;
        } else {
            const int at = kBtrfsHeaderSize + kBtrfsKeyPtrSize * int(i);
            if (r.LE64(size_t(at) + 17) == 0)
                f |= BtrfsNode::BadRange;
        }
    }
    if (flags)
        *flags = f;
    return !(f & (BtrfsNode::OtherFsid | BtrfsNode::BadLevel | BtrfsNode::BadBytenr)) && !cut;
}

bool BtrFS_LeafItem(const char* node, int nodeSize, int index, BtrfsItem* item)
{
    // Computed in 64 bits so that a large index cannot overflow. The index is tested against the
    // node size only, not the item count, which is up to the caller.
    const qint64 at = kBtrfsHeaderSize + qint64(kBtrfsItemSize) * index;
    if (!node || index < 0 || at + kBtrfsItemSize > nodeSize)
        return false;
    ByteReader r(node + at, kBtrfsItemSize);
    item->key = BtrFSKey::Read(node + at, kBtrfsItemSize);
    const quint64 data = quint64(r.LE32(17)) + kBtrfsHeaderSize;
    const quint64 size = r.LE32(21);
    // Subtracting avoids an overflowing sum. An empty item may start exactly at the node's end.
    // When this test fails the key is already stored, but the offset and size are not.
    if (data < quint64(kBtrfsHeaderSize) || data > quint64(nodeSize) || size > quint64(nodeSize) - data)
        return false;
    item->dataOffset = quint32(data);
    item->dataSize = quint32(size);
    return true;
}

// Each entry is a 17-byte key, an 8-byte block address and an 8-byte generation that is not
// returned. The caller must know that the node's level is above 0.
bool BtrFS_KeyPointer(const char* node, int nodeSize, int index, BtrFSKey* key, quint64* blockPointer)
{
    const qint64 at = kBtrfsHeaderSize + qint64(kBtrfsKeyPtrSize) * index;
    if (!node || index < 0 || at + kBtrfsKeyPtrSize > nodeSize)
        return false;
    *key = BtrFSKey::Read(node + at, kBtrfsKeyPtrSize);
    *blockPointer = ByteReader(node + at, kBtrfsKeyPtrSize).LE64(17);
    return true;
}

bool BtrFS_ParseChunk(const char* item, int length, quint64 logical, BtrfsChunk* chunk)
{
    if (!item || length < kBtrfsChunkItemSize)
        return false;
    ByteReader r(item, size_t(length));
    const quint16 stripes = r.LE16(44);
    // The count is checked before the list is touched, so a refused item leaves the chunk
    // unchanged. The largest allowed item is 48 + 32 * 2046 = 65520 bytes.
    if (stripes < 1 || stripes > kBtrfsMaxStripes
        || length < kBtrfsChunkItemSize + kBtrfsStripeSize * int(stripes))
        return false;
    chunk->logical = logical;
    chunk->length = r.LE64(0);
    chunk->type = r.LE64(24);
    chunk->stripes.clear();
    for (int i = 0; i < stripes; ++i) {
        const int at = kBtrfsChunkItemSize + kBtrfsStripeSize * i;
        BtrfsStripe s;
        s.devid = r.LE64(size_t(at));
        s.offset = r.LE64(size_t(at) + 8);
        memcpy(s.uuid, item + at + 16, 16);
        chunk->stripes.append(s);
    }
    // Holds exactly the bytes used, without whatever follows in the buffer; the system chunk array
    // walk steps by this size.
    chunk->raw = QByteArray(item, kBtrfsChunkItemSize + kBtrfsStripeSize * int(stripes));
    return true;
}

bool BtrFS_ParseSysChunkArray(const char* superBlock, QVector<BtrfsChunk>* chunks)
{
    chunks->clear();
    if (!superBlock)
        return false;
    const quint32 size = ByteReader(superBlock, kBtrfsSuperBlockSize).LE32(BtrfsSb::SysChunkArraySize);
    // The limit keeps the walk inside the superblock: 811 + 2048 = 2859, below 4096. A size of 0
    // succeeds with an empty list.
    if (size > quint32(BtrfsSb::SysChunkArrayMax))
        return false;
    const char* array = superBlock + BtrfsSb::SysChunkArray;
    int at = 0;
    while (at < int(size)) {
        if (int(size) - at < kBtrfsKeySize)
            return false;
        const BtrFSKey key = BtrFSKey::Read(array + at, int(size) - at);
        at += kBtrfsKeySize;
        // Only a chunk item's length can be worked out here, so another type leaves no way to find
        // the next entry.
        if (key.type != BtrfsType::ChunkItem)
            return false;
        BtrfsChunk chunk;
        if (!BtrFS_ParseChunk(array + at, int(size) - at, key.offset, &chunk))
            return false;
        // A chunk with two stripes takes 17 bytes of key and 48 + 64 = 112 bytes of item, so the
        // next key is 129 bytes on.
        at += chunk.raw.size();
        chunks->append(chunk);
    }
    return true;
}

bool BtrFS_ParseInode(const char* data, int length, BtrfsInodeItem* inode)
{
    if (!data || length < kBtrfsInodeItemSize)
        return false;
    ByteReader r(data, size_t(length));
    inode->generation = r.LE64(0);
    inode->transid = r.LE64(8);
    inode->size = r.LE64(16);
    inode->nbytes = r.LE64(24);
    inode->nlink = r.LE32(40);
    inode->mode = r.LE32(52);
    inode->flags = r.LE64(64);
    // Times are 12 bytes apart, 8 of seconds and 4 of nanoseconds; only the seconds are read. The
    // change time is stored before the modification time.
    inode->atime = r.LE64(112);
    inode->ctime = r.LE64(124);
    inode->mtime = r.LE64(136);
    return true;
}

bool BtrFS_ParseDirItem(const char* data, int length, QVector<BtrfsDirEntry>* entries)
{
    entries->clear();
    if (!data)
        return false;
    ByteReader r(data, size_t(length));
    int at = 0;
    while (at < length) {
        // The fixed part is 30 bytes: key 17, transaction id 8, data length 2, name length 2 and
        // type 1.
        if (length - at < 30)
            return false;
        const quint16 dataLength = r.LE16(size_t(at) + 25);
        const quint16 nameLength = r.LE16(size_t(at) + 27);
        if (30 + int(nameLength) + int(dataLength) > length - at)
            return false;
        BtrfsDirEntry entry;
        entry.location = BtrFSKey::Read(data + at, length - at);
        entry.fileType = r.U8(size_t(at) + 29);
        entry.name = QByteArray(data + at + 30, nameLength);
        entries->append(entry);
        // The name comes first, then any data, which is skipped. Each step is at least 30 bytes,
        // so the loop ends even with empty names. Entries before a damaged one stay in the list.
        at += 30 + nameLength + dataLength;
    }
    return true;
}

bool BtrFS_ParseInodeRef(const char* data, int length, BtrfsInodeRef* ref)
{
    if (!data || length < 10)
        return false;
    ByteReader r(data, size_t(length));
    const quint16 nameLength = r.LE16(8);
    if (10 + int(nameLength) > length)
        return false;
    ref->index = r.LE64(0);
    ref->name = QByteArray(data + 10, nameLength);
    return true;
}

void BtrFS_ParseInodeRefs(const char* data, int length, QVector<BtrfsInodeRef>* refs)
{
    BtrfsInodeRef ref;
    // Appends without clearing the list, so one list can gather several items. Names of 3 and 5
    // bytes start their records at 0 and 13, and the walk ends at 28.
    for (int at = 0; at < length && BtrFS_ParseInodeRef(data + at, length - at, &ref); at += 10 + ref.name.size())
        refs->append(ref);
}

bool BtrFS_ParseRootItem(const char* data, int length, BtrfsRootItem* root)
{
    if (!data || length < kBtrfsRootItemSize)
        return false;
    ByteReader r(data, size_t(length));
    // The root item opens with a 160-byte inode item and an 8-byte generation, which puts this
    // field at 168. The level is the last of the 239 bytes needed; longer items are accepted and
    // the rest ignored.
    root->rootDirid = r.LE64(168);
    root->bytenr = r.LE64(176);
    root->level = r.U8(238);
    return true;
}

bool BtrFS_ParseFileExtent(const char* data, int length, BtrfsFileExtent* extent)
{
    if (!data || length < BtrfsExtent::HeaderSize)
        return false;
    ByteReader r(data, size_t(length));
    extent->ramBytes = r.LE64(8);
    extent->compression = r.U8(16);
    extent->encryption = r.U8(17);
    extent->otherEncoding = r.LE16(18);
    extent->type = r.U8(20);
    // Inline data follows the 21-byte header directly, and its length is what remains of the item.
    // That is the stored length, while ramBytes gives the unpacked one.
    if (extent->type == BtrfsExtent::Inline) {
        extent->inlineStart = BtrfsExtent::HeaderSize;
        extent->inlineLength = length - BtrfsExtent::HeaderSize;
        return true;
    }
    // Types other than inline need the four 8-byte fields after the header, 21 + 32 = 53 bytes. On
    // failure here the header fields have already been filled in.
    if (length < BtrfsExtent::RegularSize)
        return false;
    extent->diskBytenr = r.LE64(21);
    extent->diskNumBytes = r.LE64(29);
    extent->offset = r.LE64(37);
    extent->numBytes = r.LE64(45);
    return true;
}
