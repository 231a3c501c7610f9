/*
 * Checks and decodes APFS on-disk structures held in memory: superblocks, B-tree nodes, the object
 * map, the file-system tree and the space manager. Each object is tested for checksum, header and
 * field ranges before its contents are used. The object map is read first, because the file-system
 * tree names its child nodes by object id and needs the map to turn an id and a transaction id
 * into a block. Both tree walks share one guard against loops and both take their records from
 * ApFS_ParseNode. Blocks beyond the ones passed in come through the caller's read callback, and
 * damage is reported by return values, record state flags and the message sink.
 */
#include "ApfsStructures.h"

#include "ByteReader.h"

#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>

namespace {

// Upper limit for a block taken from disk. It bounds the buffer copied for the container
// superblock and keeps the checksum sums well inside 64 bits.
constexpr quint32 kMaxBlock = 65536;
// Bits of the header's flags word that must be zero. The storage kind sits outside this mask and
// is compared separately through Apfs::StorageMask.
constexpr quint16 kTypeFlagsReserved = 0x07FF;
// Node flags.
constexpr quint16 kNodeRoot = 0x1;
constexpr quint16 kNodeLeaf = 0x2;
constexpr quint16 kNodeFixed = 0x4;
constexpr quint16 kNodeCheckFailed = 0x8000;
// Tree flag that allows a key without a value. Such a record has kNoOffset as its value offset and
// is returned with an empty value.
constexpr quint32 kInfoGhosts = 0x4;
constexpr quint16 kNoOffset = 0xFFFF;
// Compared with a whole 32-bit word, so the type in the lower half and the flags in the upper half
// must both match.
constexpr quint32 kObjectMapTreeType = 0x40000002;

// The header test common to most objects: nonzero ids, the exact type, no reserved flag bits and
// the expected storage kind. The subtype is left to the callers.
bool HeaderPasses(const ApfsObjectHeader& h, quint16 type, quint16 storage)
{
    return h.oid != 0 && h.xid != 0 && h.type == type && (h.flags & kTypeFlagsReserved) == 0
        && (h.flags & Apfs::StorageMask) == storage;
}

// Compares the checksum in the first 8 bytes with one computed over the rest. The length must be
// that of the object itself: bytes after it would enter the sums and make a good object fail.
bool ChecksumPasses(const void* object, quint32 length)
{
    const ByteReader b(object, length);
    return length > 32 && b.LE64(0) == ApFS_Checksum(object, length);
}

// Rounds up without adding to the value first, so values near the 64-bit limit do not wrap: 10 by
// 4 gives 2 + 1 = 3. A zero divisor gives 0 instead of a division fault.
quint64 DivideUp(quint64 value, quint64 by) { return by ? value / by + (value % by ? 1 : 0) : 0; }

} // namespace

// Splits the 32-byte object header into its fields and judges none of them. A null or short object
// gives a default header, so callers still have to test the type and the ids.
ApfsObjectHeader ApFS_ReadHeader(const void* object, quint32 length)
{
    ApfsObjectHeader h;
    const ByteReader b(object, length);
    if (!object || length < 32)
        return h;
    h.checksum = b.LE64(0);
    h.oid = b.LE64(8);
    h.xid = b.LE64(16);
    h.type = b.LE16(24);
    h.flags = b.LE16(26);
    h.subtype = b.LE32(28);
    return h;
}

quint64 ApFS_Checksum(const void* data, quint32 length)
{
    // All ones is the answer for input that cannot be summed. Zero-filled content also sums to all
    // ones, so a block of zeros, whose stored checksum is 0, does not pass.
    if (!data || length % 4 != 0 || length <= 32)
        return ~quint64(0);
    const ByteReader b(data, length);
    const quint64 modulus = 0xFFFFFFFFu;
    // Blocks are at most 64 KiB: the sums fit in 64 bits until the end.
    quint64 sum1 = 0;
    quint64 sum2 = 0;
    // Starts at 8 because the first 8 bytes hold the stored checksum. A 64 KiB block has fewer
    // than 16384 words, so sum2 stays below about 2^59 without a reduction. The reduction inside
    // the loop first runs at offset 65536 and keeps longer input from overflowing.
    for (quint32 at = 8; at < length; at += 4) {
        sum1 += b.LE32(at);
        sum2 += sum1;
        if ((at & 0xFFFF) == 0) {
            sum1 %= modulus;
            sum2 %= modulus;
        }
    }
    sum1 %= modulus;
    sum2 %= modulus;
    // The two halves are complements, not the plain sums. With sum1 = 5 and sum2 = 7, check1 is
    // 0xFFFFFFFF - 12 = 0xFFFFFFF3 and check2 is 0xFFFFFFFF - 0xFFFFFFF8 = 7, giving
    // 0x00000007FFFFFFF3.
    const quint64 check1 = modulus - ((sum1 + sum2) % modulus);
    const quint64 check2 = modulus - ((sum1 + check1) % modulus);
    return (check2 << 32) | check1;
}

quint64 ApFS_ObjectChecksum(const void* block, quint32 blockSize) { return ApFS_Checksum(block, blockSize); }

bool ApFS_CheckContainerSuperblock(const void* buffer, quint32 length)
{
    if (!buffer || length < 36)
        return false;
    const ByteReader head(buffer, length);
    const quint32 declared = head.LE32(36);
    // The larger of the two sizes is tested against the limit, so a buffer above 64 KiB is refused
    // even when the block it starts with is small.
    const quint32 n = qMax(length, declared);
    if (n > kMaxBlock || declared < 4096)
        return false;
    // The copy is filled with zeros up to the declared size, so the checksum and the fixed offsets
    // below can be read from a short buffer without passing its end. A cut block then fails the
    // checksum unless the lost part was zeros.
    QByteArray copy(int(n), '\0');
    std::memcpy(copy.data(), buffer, length);
    const ByteReader b(copy.constData(), n);
    if (!ChecksumPasses(copy.constData(), declared))
        return false;
    const ApfsObjectHeader h = ApFS_ReadHeader(copy.constData(), n);
    if (!HeaderPasses(h, Apfs::TypeContainer, Apfs::StorageEphemeral) || h.subtype != 0 || !b.Equals(32, "NXSB", 4))
        return false;
    const quint64 blocks = b.LE64(40);
    // The division comes before the product so that blocks * declared cannot wrap. The container
    // must span at least 1 MiB: with 4096-byte blocks, 256 blocks pass and 255 do not.
    if (declared > kMaxBlock || blocks > (~quint64(0)) / declared || quint64(declared) * blocks < 0x100000)
        return false;
    const quint64 incompatible = b.LE64(64);
    if ((b.LE64(48) & ~quint64(0x3)) != 0 || b.LE64(56) != 0)
        return false;
    if ((incompatible & 0x2) && (incompatible & ~quint64(0x102)))
        return false;
    const quint32 descriptorLength = b.LE32(104);
    const quint32 dataLength = b.LE32(108);
    // Read as signed, so a base with its top bit set counts as negative and is refused together
    // with zero.
    const qint64 descriptorBase = qint64(b.LE64(112));
    const qint64 dataBase = qint64(b.LE64(120));
    if ((descriptorLength & 0x80000000u) || descriptorLength < 2 || descriptorBase <= 0
        || quint32(quint64(descriptorBase) + descriptorLength) > blocks)
        return false;
    if ((dataLength & 0x80000000u) || dataLength < 1 || dataBase <= 0
        || quint32(quint64(dataBase) + dataLength) > blocks)
        return false;
    // ApFS_CheckVolumeSuperblock later uses this same field as the limit for a volume's index, so
    // its range of 1 to 100 is settled here.
    const quint32 maxVolumes = b.LE32(180);
    return b.LE64(160) != 0 && b.LE32(176) == 0 && maxVolumes >= 1 && maxVolumes <= 100 && b.LE64(1344) == 0;
}

// The container superblock must have passed its own check and hold at least Apfs::SuperblockBytes:
// the block size and the volume limit are taken from it, and no length is passed for it.
bool ApFS_CheckVolumeSuperblock(const void* object, quint32 length, const void* containerSuperblock)
{
    if (!object || !containerSuperblock)
        return false;
    const ByteReader c(containerSuperblock, Apfs::SuperblockBytes);
    const quint32 blockSize = c.LE32(36);
    if (blockSize < 4096 || blockSize > kMaxBlock || length < blockSize || !ChecksumPasses(object, blockSize))
        return false;
    // The reader covers one block even when the buffer is longer, which matches the range the
    // checksum was computed over.
    const ByteReader b(object, blockSize);
    const ApfsObjectHeader h = ApFS_ReadHeader(object, blockSize);
    // Volume groups (feature 0x10) only move inode numbers: their trees read
    // as any other. Sealed and unknown incompatible features pass here and are
    // refused by name (ApFS_UnreadableVolumeFeature).
    return HeaderPasses(h, Apfs::TypeVolume, Apfs::StorageVirtual) && h.subtype == 0 && b.Equals(32, "APSB", 4)
        && b.LE32(36) < c.LE32(180) && (b.LE64(40) & ~quint64(0x1F)) == 0 && b.LE64(128) != 0;
}

// An empty string means nothing stands in the way of reading the volume; otherwise the text is the
// end of a sentence about it. The tests run in order and the first match is reported, so a sealed
// volume with other unknown bits is still called sealed. For incompatible 0x41 the known bit 0x1
// is masked out and the text names 0x40.
QString ApFS_UnreadableVolumeFeature(const void* volumeSuperblock, quint32 length)
{
    const ByteReader b(volumeSuperblock, qMin(length, Apfs::VolumeSuperblockBytes));
    const quint64 readOnly = b.LE64(48);
    const quint64 incompatible = b.LE64(56);
    if (incompatible & 0x20)
        return QStringLiteral("is a sealed volume");
    if (incompatible & ~quint64(0x1F))
        return QStringLiteral("uses incompatible features 0x%1").arg(incompatible & ~quint64(0x1F), 0, 16);
    if (readOnly)
        return QStringLiteral("uses read-only compatible features 0x%1").arg(readOnly, 0, 16);
    return QString();
}

// Checks the object that points to the mapping tree, not the tree. The tree's own id must be
// nonzero and its type word must name a physical tree, since ApFS_ReadObjectMap accepts no other
// storage.
bool ApFS_CheckObjectMap(const void* object, quint32 blockSize)
{
    if (!object || !ChecksumPasses(object, blockSize))
        return false;
    const ByteReader b(object, blockSize);
    const ApfsObjectHeader h = ApFS_ReadHeader(object, blockSize);
    return HeaderPasses(h, Apfs::TypeObjectMap, Apfs::StoragePhysical) && h.subtype == 0
        && b.LE32(40) == kObjectMapTreeType && b.LE64(48) != 0;
}

// The tree description is the last Apfs::TreeInfoBytes of the root node. Other nodes have no such
// trailer, so their last bytes must not be read this way. Nothing is checked here, and a root that
// is too short gives a default info.
ApfsTreeInfo ApFS_ReadTreeInfo(const QByteArray& rootNode)
{
    ApfsTreeInfo info;
    if (rootNode.size() < int(Apfs::TreeInfoBytes))
        return info;
    const ByteReader b(rootNode.constData() + rootNode.size() - Apfs::TreeInfoBytes, Apfs::TreeInfoBytes);
    info.flags = b.LE32(0);
    info.nodeSize = b.LE32(4);
    info.keySize = b.LE32(8);
    info.valueSize = b.LE32(12);
    info.keyCount = b.LE64(24);
    info.nodeCount = b.LE64(32);
    return info;
}

// Splits one node into two parallel lists, keys and values with the same index. An inner node's
// values are the 8-byte references to its children. When the result is false the lists may already
// hold some records and must be discarded. The info may be null, but a fixed-size node then yields
// no records although the result is true.
bool ApFS_ParseNode(const void* node, const ApfsTreeInfo* info, quint32 nodeSize, QVector<QByteArray>* keys,
                    QVector<QByteArray>* values)
{
    keys->clear();
    values->clear();
    // The minimum leaves room for the 56-byte node header and a root's trailer, so the fixed
    // offsets below lie inside the node.
    if (!node || nodeSize < 56 + Apfs::TreeInfoBytes || !ChecksumPasses(node, nodeSize))
        return false;
    const ByteReader b(node, nodeSize);
    const ApfsObjectHeader h = ApFS_ReadHeader(node, nodeSize);
    if (h.oid == 0 || h.xid == 0 || (h.type != Apfs::TypeRootNode && h.type != Apfs::TypeNode)
        || (h.flags & kTypeFlagsReserved) || h.subtype == 0)
        return false;
    const quint16 flags = b.LE16(32);
    const quint16 level = b.LE16(34);
    const quint32 count = b.LE32(36);
    const bool root = flags & kNodeRoot;
    const bool leaf = flags & kNodeLeaf;
    const bool fixed = flags & kNodeFixed;
    // The root flag must agree with the object type and the leaf flag with level 0. The walks
    // depend on this: they take level 0 as leaf without looking at the flag.
    if (root != (h.type == Apfs::TypeRootNode) || (flags & kNodeCheckFailed) || leaf != (level == 0))
        return false;

    // The node holds the record table, the keys, free space and the values, in that order, with a
    // root's trailer at the end. For a 4096-byte node that is no root, with table offset 0, table
    // length 64, key length 100 and 3000 free bytes, the keys start at 120, the values at 3220 and
    // the value area is 876 bytes.
    const qint64 tableStart = 56 + qint64(b.LE16(40));
    const qint64 tableLength = b.LE16(42);
    const qint64 keyStart = tableStart + tableLength;
    const qint64 keyLength = b.LE16(44);
    const qint64 valueStart = keyStart + keyLength + b.LE16(46);
    const qint64 valueLength = qint64(nodeSize) - (root ? Apfs::TreeInfoBytes : 0) - valueStart;
    if (valueLength < 0 || keyStart + keyLength > qint64(nodeSize))
        return false;
    // An entry takes 4 bytes in a fixed-size node and 8 otherwise. The product is made in 64 bits
    // so that a huge count cannot wrap and pass; this test also bounds the loop below.
    if (qint64(count) * (fixed ? 4 : 8) > tableLength)
        return false;

    // A byte of the key or value area may belong to one record only. The
    // marks are searched and set a run at a time: a check per byte through a
    // vector took most of a mount's time.
    QVarLengthArray<char, 4096> keyUsed(static_cast<int>(keyLength));
    QVarLengthArray<char, 4096> valueUsed(static_cast<int>(valueLength));
    std::memset(keyUsed.data(), 0, size_t(keyUsed.size()));
    std::memset(valueUsed.data(), 0, size_t(valueUsed.size()));
    // Marks a run as used, or returns false when part of it is already taken. It does no bounds
    // check, so callers must test the range first; the order of the conditions below ensures that.
    auto claim = [](QVarLengthArray<char, 4096>& used, qint64 at, qint64 length) {
        char* from = used.data() + at;
        if (std::memchr(from, 1, size_t(length)))
            return false;
        std::memset(from, 1, size_t(length));
        return true;
    };
    for (quint32 i = 0; i < count; ++i) {
        quint32 keyOffset, keySize, valueOffset, valueSize;
        bool ghost = false;
        if (fixed) {
            // Without the tree info the key and value sizes of a fixed-size node are unknown, so
            // its records are skipped.
            if (!info)
                continue;
            // A fixed entry holds just two 16-bit offsets. The sizes are the same for the whole
            // tree and come from the info.
            const qint64 at = tableStart + 4 * qint64(i);
            keyOffset = b.LE16(size_t(at));
            valueOffset = b.LE16(size_t(at + 2));
            keySize = info->keySize;
            valueSize = info->valueSize;
            if (keyOffset == kNoOffset)
                return false;
            if (valueOffset == kNoOffset) {
                if (!(info->flags & kInfoGhosts))
                    return false;
                ghost = true;
            }
        } else {
            const qint64 at = tableStart + 8 * qint64(i);
            keyOffset = b.LE16(size_t(at));
            keySize = b.LE16(size_t(at + 2));
            valueOffset = b.LE16(size_t(at + 4));
            valueSize = b.LE16(size_t(at + 6));
            if (keyOffset == kNoOffset)
                return false;
            if (valueOffset == kNoOffset) {
                // Without info it is not known whether the tree allows missing values, so the
                // record is accepted here.
                if (info && !(info->flags & kInfoGhosts))
                    return false;
                ghost = true;
            }
        }
        // An empty key is refused, which lets the tree walks use an empty parent key as the sign
        // for the root.
        if (keySize == 0 || qint64(keyOffset) >= keyLength || qint64(keyOffset) + keySize > keyLength
            || !claim(keyUsed, keyOffset, keySize))
            return false;
        keys->append(b.Bytes(size_t(keyStart + keyOffset), keySize));
        if (ghost) {
            values->append(QByteArray());
            continue;
        }
        // In an inner node the value is an 8-byte child reference, whatever size the table or the
        // tree info gives for leaf values.
        const quint32 length = leaf ? valueSize : 8;
        // Value offsets count back from the end of the value area. With an area of 876 bytes,
        // offset 16 and size 16 give position 860 and end exactly at 876. Offset 0 would start at
        // the end and is refused.
        const qint64 position = valueLength - qint64(valueOffset);
        if (length == 0 || position < 0 || position >= valueLength || position + length > valueLength
            || !claim(valueUsed, position, length))
            return false;
        values->append(b.Bytes(size_t(valueStart + position), length));
    }
    return true;
}

// ---- Object map ----

void ApFS_ObjectMap::Append(quint64 oid, quint64 xid, const ApfsMapValue& value)
{
    m_keys.append({oid, xid});
    m_values.append(value);
}

// Sorts indexes instead of the entries, so keys and values stay in the order they were appended.
// The index breaks ties, which puts the earlier of two equal keys first; Lookup relies on this.
// Must run after the last Append.
void ApFS_ObjectMap::Finish()
{
    m_order.resize(m_keys.size());
    for (int i = 0; i < m_order.size(); ++i)
        m_order[i] = i;
    std::sort(m_order.begin(), m_order.end(), [this](int a, int b) {
        const Key& x = m_keys[a];
        const Key& y = m_keys[b];
        if (x.oid != y.oid)
            return x.oid < y.oid;
        if (x.xid != y.xid)
            return x.xid < y.xid;
        return a < b;
    });
    m_valid = true;
}

// Drops all entries after a failed read, so a partly read map cannot answer with an older entry in
// place of one that was not reached.
void ApFS_ObjectMap::Invalidate()
{
    m_valid = false;
    m_keys.clear();
    m_values.clear();
    m_order.clear();
}

ApfsMapValue ApFS_ObjectMap::Lookup(quint64 oid, quint64 xid) const
{
    // The newest entry of the object at or before xid; of equal entries the
    // first in tree order, as a scan of the whole list would find.
    if (!m_valid || xid == 0)
        return ApfsMapValue();
    // Finds the first entry past (oid, xid); the one before it is the candidate. With entries
    // (5,10), (5,20) and (7,3), a lookup of (5,15) stops at (5,20) and takes (5,10). A lookup of
    // (6,9) stops at (7,3), finds (5,20) before it and gives nothing, because the oid differs.
    auto after = std::upper_bound(m_order.begin(), m_order.end(), Key{oid, xid}, [this](const Key& k, int i) {
        const Key& e = m_keys[i];
        return k.oid != e.oid ? k.oid < e.oid : k.xid < e.xid;
    });
    if (after == m_order.begin())
        return ApfsMapValue();
    const Key best = m_keys[*(after - 1)];
    if (best.oid != oid || best.xid == 0)
        return ApfsMapValue();
    // The candidate is the last of its equals, so this goes back to the first of them, which was
    // appended earliest.
    auto first = std::lower_bound(m_order.begin(), after, best, [this](int i, const Key& k) {
        const Key& e = m_keys[i];
        return e.oid != k.oid ? e.oid < k.oid : e.xid < k.xid;
    });
    return m_values[*first];
}

namespace {

// A walk over the nodes of one tree: each node once, levels going down by one.
struct TreeWalk {
    // Held by reference: the callback must outlive the walk.
    const ApfsBlockReader& read;
    quint32 blockSize;
    quint64 limit;
    QSet<quint64> seen;

    // Registers a block before it is read. Refuses block 0, a block met before and any block past
    // the limit, so damaged links can neither loop nor make the walk read without end. The root
    // counts toward the limit when it was put into seen beforehand.
    bool Enter(quint64 block)
    {
        if (block == 0 || seen.contains(block) || quint64(seen.size()) >= limit)
            return false;
        seen.insert(block);
        return true;
    }
};

// Takes the smaller of the tree's own node count and the number of blocks, so an inflated node
// count does not raise the limit. A zero on one side means unknown and leaves the other: 1000000
// nodes in 5000 blocks give 5000, and so does a node count of 0.
quint64 WalkLimit(const ApfsTreeInfo& info, quint64 blockCount)
{
    return info.nodeCount ? qMin(info.nodeCount, blockCount ? blockCount : info.nodeCount) : blockCount;
}

// Reads a node and everything below it, appending leaf entries in tree order. An empty parentKey
// and a parentLevel of -1 stand for the root. One bad node fails the whole walk, and the entries
// appended until then stay in the map for the caller to drop.
bool WalkMapNode(TreeWalk& walk, const ApfsTreeInfo& info, const QByteArray& node, const QByteArray& parentKey,
                 int parentLevel, ApFS_ObjectMap* map)
{
    const ApfsObjectHeader h = ApFS_ReadHeader(node.constData(), quint32(node.size()));
    if (h.type != (parentKey.isEmpty() ? Apfs::TypeRootNode : Apfs::TypeNode))
        return false;
    QVector<QByteArray> keys, values;
    if (!ApFS_ParseNode(node.constData(), &info, walk.blockSize, &keys, &values))
        return false;
    const int level = ByteReader(node.constData(), quint32(node.size())).LE16(34);
    // The level must fall by exactly one per step, which also ends the recursion at level 0.
    if (parentLevel >= 0 && level != parentLevel - 1)
        return false;
    // A parent's key repeats the first key of the child it points to, so a mismatch means the link
    // leads to the wrong node. A child without records cannot be compared and passes.
    if (!parentKey.isEmpty() && !keys.isEmpty() && keys.first() != parentKey)
        return false;
    if (level == 0) {
        for (int i = 0; i < keys.size(); ++i) {
            if (keys[i].size() != 16 || values[i].size() != 16)
                return false;
            // The key is the oid followed by the xid, both 64-bit. Several entries may share an
            // oid, one per transaction.
            const ByteReader k(keys[i].constData(), 16);
            const ByteReader v(values[i].constData(), 16);
            map->Append(k.LE64(0), k.LE64(8), {v.LE32(0), v.LE32(4), v.LE64(8)});
        }
        return true;
    }
    // The map's own nodes are physical: child references are block numbers and are read directly.
    // They could not be looked up, as the map is still being built.
    if ((h.flags & Apfs::StorageMask) != Apfs::StoragePhysical)
        return false;
    // One buffer serves all children of this node. Each subtree is finished before the next read
    // replaces it.
    QByteArray child;
    for (int i = 0; i < keys.size(); ++i) {
        if (values[i].size() != 8)
            return false;
        const quint64 block = ByteReader(values[i].constData(), 8).LE64(0);
        if (!walk.Enter(block) || !walk.read(block, &child) || child.size() != int(walk.blockSize))
            return false;
        if (!WalkMapNode(walk, info, child, keys[i], level, map))
            return false;
    }
    return true;
}

} // namespace

// A map that could not be read whole comes back invalid, and its Lookup then gives a default value
// for every id.
ApFS_ObjectMap ApFS_ReadObjectMap(const ApfsBlockReader& read, quint32 blockSize, quint64 blockCount,
                                  const QByteArray& rootNode)
{
    ApFS_ObjectMap map;
    const ApfsObjectHeader h = ApFS_ReadHeader(rootNode.constData(), quint32(rootNode.size()));
    if (blockSize < 4096 || rootNode.size() != int(blockSize) || h.type != Apfs::TypeRootNode
        || (h.flags & Apfs::StorageMask) != Apfs::StoragePhysical)
        return map;
    const ApfsTreeInfo info = ApFS_ReadTreeInfo(rootNode);
    TreeWalk walk{read, blockSize, WalkLimit(info, blockCount), {}};
    // The id of a physical object is its block number, so this marks the root as visited and a
    // link back to it fails.
    walk.seen.insert(h.oid);
    if (!WalkMapNode(walk, info, rootNode, QByteArray(), -1, &map)) {
        map.Invalidate();
        return map;
    }
    map.Finish();
    return map;
}

// ---- File-system tree ----

namespace {

// The first 8 bytes of a file-system key hold the object id in the low 60 bits and the record type
// in the top four: 0x3000000000000002 is type 3 for object 2.
constexpr quint64 kIdMask = 0x0FFFFFFFFFFFFFFFull;
constexpr int kTypeInode = 3;
constexpr int kTypeXattr = 4;
constexpr int kTypeDataStreamId = 6;
constexpr int kTypeFileExtent = 8;
constexpr int kTypeDirRecord = 9;
// Size of the part of an inode each value must have. Optional fields may follow it.
constexpr quint32 kInodeFixedBytes = 92;
constexpr quint16 kFieldName = 4;
constexpr quint16 kFieldDataStream = 8;
constexpr quint64 kInodeSparse = 0x200;
constexpr quint32 kOwnerCompressed = 0x20;
// EntryAttributes bits the records carry.
constexpr quint32 kAttrReadOnly = 0x1;
constexpr quint32 kAttrHidden = 0x2;
constexpr quint32 kAttrDirectory = 0x10;
constexpr quint32 kAttrDevice = 0x40;
constexpr quint32 kAttrCompressed = 0x800;
constexpr quint32 kAttrLink = 0x8000;
constexpr quint32 kAttrNamedStream = 0x8000000;

// Divides while still unsigned, so even the largest count fits the signed argument. Parts of a
// millisecond are cut off: 1500000000 ns gives 1500 ms.
QDateTime FromNanoseconds(quint64 ns) { return QDateTime::fromMSecsSinceEpoch(qint64(ns / 1000000), Qt::UTC); }

// Follows the same rules as WalkMapNode, but a child is named by object id and must be resolved
// through the map as of xid. Leaf records are gathered in key order. The list in nodes may be
// null; it gets the blocks of the nodes below the root, not the root's own. On failure the lists
// may be partly filled.
bool WalkFsNode(TreeWalk& walk, const ApfsTreeInfo& info, const ApFS_ObjectMap& map, quint64 xid,
                const QByteArray& node, const QByteArray& parentKey, int parentLevel, QVector<QByteArray>* keys,
                QVector<QByteArray>* values, QVector<quint64>* nodes, const ApfsMessageSink& say)
{
    const ApfsObjectHeader h = ApFS_ReadHeader(node.constData(), quint32(node.size()));
    if (h.type != (parentKey.isEmpty() ? Apfs::TypeRootNode : Apfs::TypeNode))
        return false;
    QVector<QByteArray> nodeKeys, nodeValues;
    if (!ApFS_ParseNode(node.constData(), &info, walk.blockSize, &nodeKeys, &nodeValues))
        return false;
    const int level = ByteReader(node.constData(), quint32(node.size())).LE16(34);
    if (parentLevel >= 0 && level != parentLevel - 1)
        return false;
    if (!parentKey.isEmpty() && !nodeKeys.isEmpty() && nodeKeys.first() != parentKey)
        return false;
    if (level == 0) {
        *keys += nodeKeys;
        *values += nodeValues;
        return true;
    }
    QByteArray child;
    for (int i = 0; i < nodeKeys.size(); ++i) {
        if ((h.flags & Apfs::StorageMask) != Apfs::StorageVirtual || nodeValues[i].size() != 8)
            return false;
        const quint64 oid = ByteReader(nodeValues[i].constData(), 8).LE64(0);
        const ApfsMapValue v = map.Lookup(oid, xid);
        // The node must be exactly one block long and its map entry must carry no flags, as the
        // block is then parsed as it stands.
        if (v.flags != 0 || v.size != walk.blockSize) {
            say(QStringLiteral("ApFS_Get_0E_FileSystemTree_Recursion -> map_value"));
            return false;
        }
        if (!walk.Enter(v.block) || !walk.read(v.block, &child) || child.size() != int(walk.blockSize))
            return false;
        if (nodes)
            nodes->append(v.block);
        if (!WalkFsNode(walk, info, map, xid, child, nodeKeys[i], level, keys, values, nodes, say))
            return false;
    }
    return true;
}

// Three lists with the same index while the records are built. The parent's object id is kept
// apart because the record's parent field ends up as an index.
struct ReadState {
    QVector<ApFS_FsRecord> records;
    QVector<quint64> parentIds;   // the inode's parent object id, 0 without an inode
    QVector<bool> sparse;
};

// Fills a record from its inode. Faults are reported and end the reading, but what was set before
// the fault stays. A record that already has a name is taken as a second inode and refused.
void ReadInode(ApFS_FsRecord& r, bool* sparse, const QByteArray& key, const QByteArray& value,
               const ApfsMessageSink& say)
{
    if (key.size() != 8 || value.size() < int(kInodeFixedBytes) || !r.name.isEmpty()) {
        say(QStringLiteral("ApFS_Get_0E_FileSystemTree -> APFS_FS_TYPE_INODE (sizeof)"));
        return;
    }
    const ByteReader v(value.constData(), size_t(value.size()));
    const quint64 parent = v.LE64(0);
    const quint64 privateId = v.LE64(8);
    if (parent == 0 || privateId == 0) {
        say(QStringLiteral("ApFS_Get_0E_FileSystemTree -> APFS_FS_TYPE_INODE (Idents)"));
        return;
    }
    // Holds an object id for now; the end of ApFS_Get_0E_FileSystemTree replaces it with an index.
    r.parent = qint64(parent);
    // Zero means the extents are filed under the object's own id. Any other value names the object
    // whose extents are to be used.
    r.dataStream = privateId != r.oid ? privateId : 0;
    r.created = FromNanoseconds(v.LE64(16));
    // The later of the two stored change times counts as the modification time.
    r.modified = FromNanoseconds(qMax(v.LE64(24), v.LE64(32)));
    r.accessed = FromNanoseconds(v.LE64(40));
    *sparse = v.LE64(48) & kInodeSparse;
    const quint16 mode = v.LE16(80);
    quint32 attributes = r.attributes;
    if (!(mode & 0x80))
        attributes |= kAttrReadOnly;
    // The top four bits of the mode are the file type: 0x41ED gives 4, a directory. Its 0x80 bit,
    // write permission for the owner, is set, so it is not marked read-only. A regular file has
    // type 8 and adds nothing.
    switch (mode >> 12) {
    case 1: attributes |= kAttrNamedStream; break;
    case 4: attributes |= kAttrDirectory; break;
    case 6: attributes |= kAttrDevice; break;
    case 10: attributes |= kAttrLink; break;
    default: break;
    }
    // Compressed data lives in an attribute or a resource fork in a form this
    // reader does not decode: the size is the uncompressed one and the data is
    // marked incomplete, so that reads fail instead of giving zeros.
    if ((v.LE32(68) & kOwnerCompressed) && !(attributes & kAttrDirectory)) {
        attributes |= kAttrCompressed;
        r.stateFlags |= ApfsRecordState::DataIncomplete;
        r.size = v.LE64(84);
    }
    r.attributes = attributes;
    if (value.size() == int(kInodeFixedBytes))
        return;
    if (value.size() < int(kInodeFixedBytes) + 4) {
        say(QStringLiteral("ApFS_Get_0E_FileSystemTree -> APFS_FS_TYPE_INODE (header)"));
        return;
    }
    const quint32 fields = v.LE16(kInodeFixedBytes);
    const quint32 dataBytes = v.LE16(kInodeFixedBytes + 2);
    const quint32 after = quint32(value.size()) - kInodeFixedBytes - 4;
    // The size must add up exactly. For a name of 6 bytes and a data stream of 40, the two
    // descriptors take 8 bytes and the padded data 8 + 40 = 48; a 152-byte value leaves 56 after
    // the 96 bytes in front, which is 48 + 4 * 2.
    if (after != dataBytes + 4 * fields) {
        say(QStringLiteral("ApFS_Get_0E_FileSystemTree -> APFS_FS_TYPE_INODE (metadata)"));
        return;
    }
    // The field data starts after all descriptors. In the example above that is 104, and the
    // second field starts at 112.
    quint32 at = kInodeFixedBytes + 4 + 4 * fields;
    for (quint32 i = 0; i < fields; ++i) {
        const quint32 descriptor = kInodeFixedBytes + 4 + 4 * i;
        const quint8 type = v.U8(descriptor);
        const quint16 size = v.LE16(descriptor + 2);
        // The position is tested before the subtraction, because the rounding below can carry it
        // past the end and the unsigned difference would wrap.
        if (at > quint32(value.size()) || quint32(value.size()) - at < size) {
            say(QStringLiteral("ApFS_Get_0E_FileSystemTree -> APFS_FS_TYPE_INODE (data #%1)").arg(i, 0, 16));
            return;
        }
        if (type == kFieldName) {
            if (size == 0 || v.U8(at + size - 1) != 0) {
                say(QStringLiteral("ApFS_Get_0E_FileSystemTree -> APFS_FS_TYPE_INODE (name #%1)").arg(i, 0, 16));
                return;
            }
            const QByteArray bytes = v.Bytes(at, size);
            // The stored size includes the closing zero. The name ends at the first zero, even if
            // more bytes follow.
            r.name = QString::fromUtf8(bytes.constData(), int(qstrnlen(bytes.constData(), uint(bytes.size()))));
            if (r.name.startsWith(QLatin1Char('.')))
                r.attributes |= kAttrHidden;
        } else if (type == kFieldDataStream) {
            if (size != 40) {
                say(QStringLiteral("ApFS_Get_0E_FileSystemTree -> APFS_FS_TYPE_INODE (name #%1)").arg(i, 0, 16));
                return;
            }
            // A compressed file keeps the size taken from the inode, since its data stream does
            // not describe the uncompressed content.
            if (!(r.attributes & kAttrCompressed)) {
                r.size = v.LE64(at);
                r.allocated = v.LE64(at + 8);
            }
        }
        // Each field's data is padded to a multiple of 8: a size of 6 moves on by 8, a size of 40
        // by 40.
        at += (quint32(size) + 7) & ~7u;
    }
}

// Adds one extent so that the list covers the file from byte 0 without gaps, with block 0 standing
// for a hole. Positions are not stored: an extent starts where the lengths before it end, so the
// order of calls matters.
void ReadExtent(ApFS_FsRecord& r, quint32 blockSize, const QByteArray& key, const QByteArray& value,
                const ApfsMessageSink& say)
{
    if (key.size() != 16 || value.size() != 24) {
        say(QStringLiteral("ApFS_Get_0E_FileSystemTree -> APFS_FS_TYPE_FILE_EXTENT (sizeof)"));
        return;
    }
    const ByteReader k(key.constData(), 16);
    const ByteReader v(value.constData(), 24);
    const quint64 lengthAndFlags = v.LE64(0);
    const quint64 length = lengthAndFlags & 0x00FFFFFFFFFFFFFFull;
    const quint64 block = v.LE64(8);
    // The top byte of the length word holds flags and the last value word must be zero too; an
    // extent with either set is not taken over.
    if ((lengthAndFlags >> 56) != 0 || length % blockSize != 0 || v.LE64(16) != 0) {
        say(QStringLiteral("ApFS_Get_0E_FileSystemTree -> APFS_FS_TYPE_FILE_EXTENT (values)"));
        r.stateFlags |= ApfsRecordState::DataIncomplete;
        return;
    }
    quint64 covered = 0;
    for (const ApfsExtent& e : qAsConst(r.extents))
        covered += e.length;
    const quint64 logical = k.LE64(8);
    // A range no extent names is a hole of a sparse file; one that goes back
    // over covered bytes is damage.
    if (logical < covered || (logical - covered) % blockSize != 0) {
        say(QStringLiteral("ApFS_Get_0E_FileSystemTree -> APFS_FS_TYPE_FILE_EXTENT (logical_addr)"));
        r.stateFlags |= ApfsRecordState::DataIncomplete;
        return;
    }
    // Joins a run to the last one when both are holes or when the blocks follow on directly. With
    // 4096-byte blocks, an extent at block 100 of 8192 bytes is extended by a run at block 102.
    auto append = [&r, blockSize](quint64 at, quint64 bytes) {
        if (bytes == 0)
            return;
        if (!r.extents.isEmpty()) {
            ApfsExtent& last = r.extents.last();
            const bool bothHoles = last.block == 0 && at == 0;
            const bool adjacent = last.block != 0 && at != 0 && last.block * blockSize + last.length == at * blockSize;
            if (bothHoles || adjacent) {
                last.length += bytes;
                return;
            }
        }
        r.extents.append({at, bytes});
    };
    // Fills the gap before this extent with a hole: with 8192 bytes covered and a logical address
    // of 16384, a hole of 8192 bytes comes first. Without a gap the length is 0 and nothing is
    // added.
    append(0, logical - covered);
    append(block, length);
}

// Binary search that gives the index or -1. It needs records in ascending oid order, which the
// tree loop ensures by starting a new record just for a higher id.
int FindRecord(const QVector<ApFS_FsRecord>& records, quint64 oid)
{
    int low = 0, high = records.size() - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        if (records[middle].oid == oid)
            return middle;
        if (records[middle].oid < oid)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return -1;
}

} // namespace

// Builds the file list in steps whose order matters: gather the leaf records, group them by
// object, resolve shared data streams, complete sparse files, drop objects without an inode, then
// turn object ids into indexes. A tree that cannot be walked gives an empty list, while a single
// bad record is reported and skipped or flagged.
QVector<ApFS_FsRecord> ApFS_Get_0E_FileSystemTree(const ApfsBlockReader& read, quint32 blockSize, quint64 blockCount,
                                                  const ApFS_ObjectMap& map, quint64 xid, const QByteArray& rootNode,
                                                  const ApfsMessageSink& say, QVector<quint64>* nodes)
{
    const ApfsObjectHeader h = ApFS_ReadHeader(rootNode.constData(), quint32(rootNode.size()));
    if (blockSize < 4096 || rootNode.size() != int(blockSize) || h.type != Apfs::TypeRootNode
        || (h.flags & Apfs::StorageMask) != Apfs::StorageVirtual)
        return {};
    const ApfsTreeInfo info = ApFS_ReadTreeInfo(rootNode);
    TreeWalk walk{read, blockSize, WalkLimit(info, blockCount), {}};
    const ApfsMapValue rootValue = map.Lookup(h.oid, xid);
    // Marks the root's block as visited, as far as the map knows it, so a link back to it fails.
    if (rootValue.block)
        walk.seen.insert(rootValue.block);
    QVector<QByteArray> keys, values;
    if (!WalkFsNode(walk, info, map, xid, rootNode, QByteArray(), -1, &keys, &values, nodes, say) || keys.isEmpty())
        return {};

    ReadState s;
    // Most objects have at least an inode and a directory record.
    s.records.reserve(keys.size() / 2 + 1);
    s.parentIds.reserve(keys.size() / 2 + 1);
    s.sparse.reserve(keys.size() / 2 + 1);
    ApFS_FsRecord current;
    // The first record starts as a directory and is kept later even without an inode, so it can
    // serve as the top of the tree.
    current.attributes = kAttrDirectory;
    bool currentSparse = false;
    int lastType = 1;
    // The parent id and the sparse flag are stored before the record is moved away. After the
    // move, current must be assigned anew before it is used again.
    auto push = [&s, &current, &currentSparse]() {
        s.parentIds.append(quint64(current.parent));
        s.sparse.append(currentSparse);
        s.records.append(std::move(current));
    };
    for (int i = 0; i < keys.size(); ++i) {
        const QByteArray& key = keys[i];
        const QByteArray& value = values[i];
        if (key.size() < 8) {
            say(QStringLiteral("ApFS_Get_0E_FileSystemTree -> key.size"));
            continue;
        }
        const ByteReader k(key.constData(), size_t(key.size()));
        const int type = int(k.LE64(0) >> 60);
        if (type < 1 || type > 12) {
            say(QStringLiteral("ApFS_Get_0E_FileSystemTree -> type"));
            continue;
        }
        const quint64 id = k.LE64(0) & kIdMask;
        if (current.oid == 0) {
            current.oid = id;
            lastType = 1;
        } else if (current.oid < id) {
            push();
            current = ApFS_FsRecord();
            current.oid = id;
            currentSparse = false;
            lastType = 1;
        }
        // Within an object the types must not go down. This ensures that the inode is read before
        // the extents and directory records that add to it.
        if (id < current.oid || type < lastType) {
            say(QStringLiteral("ApFS_Get_0E_FileSystemTree -> sort"));
            continue;
        }
        lastType = type;
        switch (type) {
        case kTypeInode:
            ReadInode(current, &currentSparse, key, value, say);
            break;
        case kTypeXattr: {
            if (key.size() < 10 || value.size() < 4) {
                say(QStringLiteral("ApFS_Get_0E_FileSystemTree -> APFS_FS_TYPE_XATTR (sizeof)"));
                break;
            }
            const ByteReader v(value.constData(), size_t(value.size()));
            // The key is the id, a 16-bit name length and the name with its closing zero: a name
            // length of 2 makes a key of 12 bytes. Extended attributes are checked but not stored.
            if (key.size() != k.LE16(8) + 10 || key.at(key.size() - 1) != 0)
                say(QStringLiteral("ApFS_Get_0E_FileSystemTree -> APFS_FS_TYPE_XATTR (key.size)"));
            else if (value.size() != v.LE16(2) + 4)
                say(QStringLiteral("ApFS_Get_0E_FileSystemTree -> APFS_FS_TYPE_XATTR (value.size)"));
            break;
        }
        case kTypeDataStreamId:
            if (key.size() != 8 || value.size() != 4)
                say(QStringLiteral("ApFS_Get_0E_FileSystemTree -> APFS_FS_TYPE_DSTREAM_ID (sizeof)"));
            break;
        case kTypeFileExtent:
            ReadExtent(current, blockSize, key, value, say);
            break;
        case kTypeDirRecord:
            if (key.size() < 12 || value.size() < 18)
                say(QStringLiteral("ApFS_Get_0E_FileSystemTree -> APFS_FS_TYPE_DIR_REC (sizeof)"));
            else if (key.size() != int(k.LE32(8) & 0x3FF) + 12 || key.at(key.size() - 1) != 0)
                say(QStringLiteral("ApFS_Get_0E_FileSystemTree -> APFS_FS_TYPE_DIR_REC (key.size)"));
            else
                current.children.append(ByteReader(value.constData(), size_t(value.size())).LE64(0));
            break;
        default:
            break;
        }
    }
    // The last object has no higher id after it to end it, so it is stored here.
    push();

    QVector<ApFS_FsRecord>& records = s.records;
    // Clones: the extents of the data stream the inode names. A chain of
    // streams is followed at most once around the list.
    for (ApFS_FsRecord& r : records) {
        // Runs before the removal below, because a data stream may be an object of its own without
        // an inode. Its extents must be copied while its record still exists.
        quint64 stream = r.dataStream;
        for (int hops = 0; stream != 0 && hops < records.size(); ++hops) {
            const int at = FindRecord(records, stream);
            if (at < 0)
                break;
            stream = records[at].dataStream;
            // Unequal counts settle the matter without a comparison and let the loop below index
            // both lists with one counter. Equal lists are not assigned again.
            if (&records[at] != &r && records[at].extents.size() != r.extents.size())
                r.extents = records[at].extents;
            else if (&records[at] != &r) {
                bool same = true;
                for (int e = 0; e < r.extents.size() && same; ++e)
                    same = r.extents[e].block == records[at].extents[e].block
                        && r.extents[e].length == records[at].extents[e].length;
                if (!same)
                    r.extents = records[at].extents;
            }
            if (records[at].stateFlags & ApfsRecordState::DataIncomplete)
                r.stateFlags |= ApfsRecordState::DataIncomplete;
        }
    }
    // A sparse file's range past its last extent is a hole up to its size.
    for (int i = 0; i < records.size(); ++i) {
        ApFS_FsRecord& r = records[i];
        if (!s.sparse[i] || (r.attributes & kAttrDirectory))
            continue;
        quint64 covered = 0;
        for (const ApfsExtent& e : qAsConst(r.extents))
            covered += e.length;
        // Extents count whole blocks, so the size is rounded up: 10000 bytes in 4096-byte blocks
        // end at 12288. With 4096 bytes covered, a hole of 8192 is added.
        const quint64 end = (r.size + blockSize - 1) / blockSize * blockSize;
        if (end > covered) {
            if (!r.extents.isEmpty() && r.extents.last().block == 0)
                r.extents.last().length += end - covered;
            else
                r.extents.append({0, end - covered});
        }
    }
    // Goes from the end so that a removal does not shift the records still to be visited. The
    // sparse list is not shortened, so its indexes no longer match the records after this loop.
    // Indexes are stored in records only from here on.
    for (int i = records.size() - 1; i >= 1; --i) {
        if (s.parentIds[i] == 0) {
            records.remove(i);
            s.parentIds.remove(i);
        }
    }
    for (int i = 0; i < records.size(); ++i) {
        ApFS_FsRecord& r = records[i];
        // From here on parent is an index, with -1 for none. The object ids remain in parentIds,
        // and the child test below must use those.
        r.parent = s.parentIds[i] ? FindRecord(records, s.parentIds[i]) : -1;
        QVector<quint64> kept;
        kept.reserve(r.children.size());
        for (quint64 fileId : qAsConst(r.children)) {
            const int child = FindRecord(records, fileId);
            // A directory entry is kept when the child's inode names this record as its parent. An
            // entry for an object that is absent or names another parent is dropped, and the
            // directory is flagged.
            if (child >= 0 && s.parentIds[child] == r.oid)
                kept.append(quint64(child));
            else
                r.stateFlags |= ApfsRecordState::ChildrenMissing;
        }
        r.children = kept;
        if ((r.attributes & kAttrDirectory) && r.size != 0)
            r.stateFlags |= ApfsRecordState::FolderWithSize;
        if (r.allocated < r.size)
            r.stateFlags |= ApfsRecordState::AllocatedShort;
    }
    return records;
}

// ---- Space manager ----

bool ApFS_CheckSpaceManager(const void* object, quint32 blockSize, quint64 blockCount, QVector<quint64>* addresses)
{
    // Cleared before the first test, so a failed check leaves the list empty.
    if (addresses)
        addresses->clear();
    if (!object || blockSize == 0 || blockCount == 0 || blockSize > kMaxBlock || !ChecksumPasses(object, blockSize))
        return false;
    const ByteReader b(object, blockSize);
    const ApfsObjectHeader h = ApFS_ReadHeader(object, blockSize);
    if (!HeaderPasses(h, Apfs::TypeSpaceManager, Apfs::StorageEphemeral) || h.subtype != 0)
        return false;
    const quint32 blocksPerChunk = b.LE32(36);
    const quint32 chunksPerInfo = b.LE32(40);
    const quint64 chunkCount = b.LE64(56);
    const quint32 infoCount = b.LE32(64);
    const quint32 addressCount = b.LE32(68);
    const quint32 arrayOffset = b.LE32(80);
    const quint32 poolBitmapBlocks = b.LE32(160);
    const quint32 poolBlocks = b.LE32(164);
    // Widened to 64 bits so that the sums with the array sizes below cannot wrap.
    const quint64 xidOffset = b.LE32(324);
    const quint64 bitmapOffset = b.LE32(328);
    const quint64 freeNextOffset = b.LE32(332);
    // A chunk is what one bitmap block can describe, one bit per block: 4096 * 8 = 32768 blocks.
    // For 100000 blocks there must be 4 chunks, the last one partly filled, and with 126 chunks
    // per info block a single info block.
    if (b.LE32(32) != blockSize || quint64(blocksPerChunk) != quint64(blockSize) * 8 || chunksPerInfo == 0
        || b.LE64(48) != blockCount || chunkCount != DivideUp(blockCount, blocksPerChunk)
        || infoCount != DivideUp(chunkCount, chunksPerInfo) || b.LE64(72) >= blockCount || b.LE32(84) != 0
        || b.LE64(88) != 0)
        return false;
    // The same fields for a second device, 48 bytes further on. They must be zero, so a container
    // spread over two devices is refused.
    if (b.LE64(96) || b.LE64(104) || b.LE32(112) || b.LE32(116) || b.LE64(120) || b.LE32(132) || b.LE64(136))
        return false;
    // The internal pool's arrays must follow one another; where they start and
    // the size the structure declares differ between writers (mkapfs puts the
    // first array inside the fixed part and declares no size), and this reader
    // does not use them.
    const quint32 structureSize = b.LE32(340);
    if (bitmapOffset < xidOffset + 8 * quint64(poolBitmapBlocks)
        || freeNextOffset < bitmapOffset + 2 * quint64(poolBitmapBlocks) || b.LE32(336) != 1
        || (structureSize != 2520 && structureSize != 0))
        return false;
    // With a nonzero address count the entries point to address blocks, which list the chunk-info
    // blocks. Otherwise they point to the chunk-info blocks directly. The caller must look at
    // offset 68 to tell the two apart.
    const quint64 n = addressCount ? addressCount : infoCount;
    if (arrayOffset < freeNextOffset + 2 * quint64(poolBlocks) || arrayOffset + 8 * n > blockSize)
        return false;
    if (addresses) {
        addresses->reserve(int(n));
        for (quint64 i = 0; i < n; ++i)
            addresses->append(b.LE64(size_t(arrayOffset + 8 * i)));
    }
    return true;
}

bool ApFS_CheckChunkInfoBlock(const void* object, quint32 length, QVector<ApfsChunkInfo>* chunks)
{
    if (chunks)
        chunks->clear();
    if (!object || !ChecksumPasses(object, length))
        return false;
    const ByteReader b(object, length);
    const ApfsObjectHeader h = ApFS_ReadHeader(object, length);
    // Held in 64 bits so that 32 * count cannot wrap. A 4096-byte block has room for at most 126
    // entries after its 40-byte start.
    const quint64 count = b.LE32(36);
    if (!HeaderPasses(h, Apfs::TypeChunkInfo, Apfs::StoragePhysical) || h.subtype != 0 || length < 40 + 32 * count)
        return false;
    if (chunks) {
        chunks->reserve(int(count));
        for (quint64 i = 0; i < count; ++i) {
            const size_t at = size_t(40 + 32 * i);
            chunks->append({b.LE64(at), b.LE64(at + 8), b.LE32(at + 16), b.LE32(at + 20), b.LE64(at + 24)});
        }
    }
    return true;
}

// Reads all chunk descriptions and accepts them only if together they cover the container exactly.
// The result lists bitmapBlocks and freeCount must not be null; they are filled at the very end,
// so a failure leaves them empty and zero. The addresses returned are those of the chunk-info
// blocks, even when the space manager lists address blocks.
bool ApFS_ReadSpaceManager(const ApfsBlockReader& read, quint32 blockSize, quint64 blockCount,
                           const QByteArray& spaceManager, QVector<quint64>* addresses, QVector<quint64>* bitmapBlocks,
                           quint64* freeCount)
{
    if (addresses)
        addresses->clear();
    bitmapBlocks->clear();
    *freeCount = 0;
    if (spaceManager.size() < int(blockSize))
        return false;
    QVector<quint64> infoBlocks;
    if (!ApFS_CheckSpaceManager(spaceManager.constData(), blockSize, blockCount, &infoBlocks) || infoBlocks.isEmpty())
        return false;
    const ByteReader sm(spaceManager.constData(), blockSize);
    QByteArray block;
    if (sm.LE32(68) != 0) {
        QVector<quint64> listed;
        for (int i = 0; i < infoBlocks.size(); ++i) {
            if (!read(infoBlocks[i], &block) || block.size() != int(blockSize) || !ChecksumPasses(block.constData(), blockSize))
                return false;
            const ByteReader b(block.constData(), blockSize);
            const ApfsObjectHeader h = ApFS_ReadHeader(block.constData(), blockSize);
            const quint64 entries = b.LE32(36);
            // Each address block carries its own position, which must match its place in the list.
            // A block that is swapped or listed twice fails here.
            if (b.LE32(32) != quint32(i) || !HeaderPasses(h, Apfs::TypeChunkInfoAddress, Apfs::StoragePhysical)
                || h.subtype != 0 || blockSize < 40 + 8 * entries)
                return false;
            for (quint64 e = 0; e < entries; ++e)
                listed.append(b.LE64(size_t(40 + 8 * e)));
        }
        infoBlocks = listed;
    }
    // Both ways of listing must give the number of info blocks the space manager states at offset
    // 64.
    if (quint64(infoBlocks.size()) != sm.LE32(64))
        return false;
    QVector<ApfsChunkInfo> chunks, some;
    for (int i = 0; i < infoBlocks.size(); ++i) {
        if (!read(infoBlocks[i], &block) || block.size() != int(blockSize)
            || ByteReader(block.constData(), blockSize).LE32(32) != quint32(i)
            || !ApFS_CheckChunkInfoBlock(block.constData(), blockSize, &some))
            return false;
        chunks += some;
    }
    if (chunks.isEmpty() || quint64(chunks.size()) > blockCount)
        return false;
    const quint64 xid = ApFS_ReadHeader(spaceManager.constData(), blockSize).xid;
    const quint32 perChunk = sm.LE32(36);
    quint64 sum = 0;
    QVector<quint64> bitmaps;
    bitmaps.reserve(chunks.size());
    for (int i = 0; i < chunks.size(); ++i) {
        const ApfsChunkInfo& c = chunks[i];
        // Chunks must follow one another from block 0 without gaps: after a chunk of 32768 blocks
        // at 0, the next starts at 32768. Just the last may be shorter.
        const quint64 expectedFirst = i == 0 ? 0 : chunks[i - 1].firstBlock + chunks[i - 1].blockCount;
        const bool last = i == chunks.size() - 1;
        // No chunk may be newer than the space manager. A bitmap block of 0 stands for a chunk
        // that is entirely free, so it must occur exactly when all its blocks are free.
        if (c.xid > xid || c.firstBlock != expectedFirst || c.blockCount > perChunk
            || (!last && c.blockCount != perChunk) || c.freeCount > c.blockCount
            || (c.bitmapBlock != 0) != (c.freeCount != c.blockCount))
            return false;
        // The position in this list is the chunk's number, so the zeros of free chunks must be
        // kept.
        bitmaps.append(c.bitmapBlock);
        sum += c.freeCount;
    }
    // The chunks must end at the container's last block, and their free counts must add up to the
    // total the space manager holds.
    if (chunks.last().firstBlock + chunks.last().blockCount != blockCount || sum != sm.LE64(72))
        return false;
    if (addresses)
        *addresses = infoBlocks;
    *bitmapBlocks = bitmaps;
    *freeCount = sum;
    return true;
}
