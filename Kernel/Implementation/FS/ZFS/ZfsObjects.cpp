/*
 * Turns raw pool bytes into dnodes, object sets and ZAP entries, and follows block pointers down
 * to the data blocks they lead to. ZfsReadBlock is the base of this: it places a copy on the pool,
 * checks it against the pointer and decompresses it, and the tree walk, ZAP reading and
 * ZfsObjectSetReader fetch stored blocks through it. Parsers report trouble through a valid flag,
 * a bool or an empty result, and may leave partly filled output, so the caller must test the
 * outcome before using the fields. Holes travel through the lists as placeholders, because a
 * block's position in a list is its block number.
 */
#include "ZfsObjects.h"

#include "Structures/ByteReader.h"
#include "Structures/ZfsCompression.h"

#include <QCryptographicHash>
#include <QSet>

namespace {

constexpr quint8 kDnodeType = 10;
// A dnode with a spill pointer keeps it in its last 128 bytes (512 - 128 = 384), so the bonus has
// to end there.
constexpr int kDnodeBonusSpillLimit = 384;
constexpr int kChecksumWords = 96;   // the four checksum words of a block pointer

constexpr int kChecksumFletcher2 = 6;
constexpr int kChecksumFletcher4 = 7;
constexpr int kChecksumSha256 = 8;

constexpr quint64 kMicroZapType = 0x8000000000000003ull;
constexpr quint64 kFatZapType = 0x8000000000000001ull;
constexpr quint64 kFatZapMagic = 0x2F52AB2ABull;
constexpr quint64 kLeafType = 0x8000000000000000ull;
constexpr quint32 kLeafMagic = 0x2AB1EAF;
constexpr quint16 kChainEnd = 0xFFFF;
constexpr quint8 kChunkEntry = 252;
constexpr quint8 kChunkArray = 251;
constexpr int kChunkBytes = 24;
constexpr int kArrayBytes = 21;

quint64 Word(const ByteReader& r, int at, bool native)
{
    return native ? r.LE64(size_t(at)) : r.BE64(size_t(at));
}

quint16 Half(const ByteReader& r, int at, bool native)
{
    return native ? r.LE16(size_t(at)) : r.BE16(size_t(at));
}

// The four checksum words of data by the pointer's function; false for a
// function computed nowhere here.
bool Checksum(int function, const QByteArray& data, bool littleEndian, quint64 out[4])
{
    const ByteReader r(data);
    const int size = data.size();
    switch (function) {
    // Two interleaved lanes of 64-bit words, each with a running sum and a sum of those sums.
    // Steps (1, 2) and (3, 4) give a0 = 4, a1 = 6, b0 = 1 + 4 = 5, b1 = 2 + 6 = 8. Sums wrap at 64
    // bits, and a tail shorter than 16 bytes is not counted.
    case kChecksumFletcher2: {
        quint64 a0 = 0, a1 = 0, b0 = 0, b1 = 0;
        for (int i = 0; i + 16 <= size; i += 16) {
            a0 += littleEndian ? r.LE64(size_t(i)) : r.BE64(size_t(i));
            a1 += littleEndian ? r.LE64(size_t(i + 8)) : r.BE64(size_t(i + 8));
            b0 += a0;
            b1 += a1;
        }
        out[0] = a0, out[1] = a1, out[2] = b0, out[3] = b1;
        return true;
    }
    // Each sum accumulates the one before it, so the order of the four additions matters. Words 1,
    // 2, 3 give a = 6, b = 1 + 3 + 6 = 10, c = 1 + 4 + 10 = 15, d = 1 + 5 + 15 = 21.
    case kChecksumFletcher4: {
        quint64 a = 0, b = 0, c = 0, d = 0;
        for (int i = 0; i + 4 <= size; i += 4) {
            a += littleEndian ? r.LE32(size_t(i)) : r.BE32(size_t(i));
            b += a;
            c += b;
            d += c;
        }
        out[0] = a, out[1] = b, out[2] = c, out[3] = d;
        return true;
    }
    case kChecksumSha256: {
        const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
        const ByteReader h(digest);
        // The digest is split into big-endian words whatever the pool's byte order; only the words
        // stored in the pointer are read in pool order.
        for (int i = 0; i < 4; ++i)
            out[i] = h.BE64(size_t(i * 8));
        return true;
    }
    default:
        return false;
    }
}

// A hole has two forms: a placeholder, which is not present but has a logical size, and a valid
// pointer that carries no DVA. An absent pointer with logical size 0 is neither, so ZfsReadBlock
// gives no data for it instead of zeros.
bool IsHole(const ZfsBlockPointer& bp)
{
    return (!bp.present && bp.lsize != 0) || (bp.valid && bp.dvaCount == 0);
}

ZfsBlockPointer HolePlaceholder(quint16 lsize)
{
    ZfsBlockPointer hole;
    hole.lsize = lsize;
    return hole;
}

} // namespace

ZfsDnode ZfsParseDnode(const void* bytes, bool native)
{
    ZfsDnode dn;
    if (!bytes)
        return dn;
    const ByteReader r(bytes, kZfsDnodeBytes);
    // An all-zero slot is a free dnode; it comes back with every field at its default and valid
    // false.
    if (r.Filled(0, kZfsDnodeBytes, 0))
        return dn;
    dn.type = r.U8(0);
    dn.indirectShift = r.U8(1);
    dn.levels = r.U8(2);
    const quint8 count = r.U8(3);
    dn.pointerCount = count;
    dn.bonusType = r.U8(4);
    dn.checksum = r.U8(5);
    dn.compression = r.U8(6);
    const quint8 flags = r.U8(7);
    dn.userUsedAccounted = flags & 0x2;
    dn.userObjectsAccounted = flags & 0x8;
    dn.dataBlockSectors = Half(r, 8, native);
    dn.extraSlots = r.U8(12);
    dn.bonusLength = Half(r, 10, native);
    dn.maxBlockId = Word(r, 16, native);
    dn.spaceUsed = Word(r, 24, native);
    if (flags & 0x1)
        dn.spaceUsed *= 512;

    // A failed check only clears valid and parsing goes on, so an invalid record can still carry
    // fields. Bonus type and bonus length must be both zero or both set, and the bytes at 13 to 15
    // and 32 to 63 must be zero.
    bool valid = ZfsIsValidObjectType(dn.type) && dn.indirectShift >= 9 && dn.levels >= 1 && dn.levels <= kZfsMaxLevels
                 && count >= 1 && count <= 3 && dn.checksum < 14 && dn.compression < 17 && flags < 16
                 && dn.dataBlockSectors >= 1 && dn.dataBlockSectors <= 256
                 && (dn.bonusLength == 0) == (dn.bonusType == 0) && r.Filled(13, 3, 0) && r.Filled(32, 32, 0);
    // This has to stop the parse before the loop: count indexes pointers[3], and three pointers of
    // 128 bytes end at 64 + 384 = 448, still inside the 512 bytes.
    if (count < 1 || count > 3)
        return dn;

    for (int i = 0; i < count; ++i) {
        ZfsBlockPointer& bp = dn.pointers[i];
        bp = ZfsBlockPointer::Parse(static_cast<const char*>(bytes) + 64 + 128 * i, native);
        if (!bp.present || bp.embedded)
            continue;
        // An unreadable pointer is tolerated only in a dnode that reports no space used.
        if (!bp.valid && dn.spaceUsed != 0)
            valid = false;
        // The dnode's own pointers sit at the top of the tree, so with levels = 3 each must have
        // level 2.
        if (bp.valid && bp.objectType != 0 && (dn.spaceUsed == 0 || bp.level + 1 != dn.levels))
            valid = false;
    }
    // Only absent pointers at the end are dropped. Present, absent, present stays 3, so a gap in
    // the middle remains visible to callers; an absent first pointer gives 0 whatever follows.
    quint8 trimmed = count;
    if (trimmed == 3 && !dn.pointers[2].present)
        trimmed = 2;
    if (trimmed == 2 && !dn.pointers[1].present)
        trimmed = 1;
    if (!dn.pointers[0].present)
        trimmed = 0;
    dn.pointerCount = trimmed;

    // The bonus position depends on the stored count, not the trimmed one: one pointer puts it at
    // 192, three at 448. One pointer leaves 320 bytes of bonus, or 192 with a spill pointer; three
    // pointers and a spill pointer cannot fit together, since 448 is already past 384.
    const int bonusStart = 64 + 128 * count;
    const int bonusEnd = (flags & 0x4) ? kDnodeBonusSpillLimit : kZfsDnodeBytes;
    if (bonusStart + int(dn.bonusLength) > bonusEnd) {
        dn.valid = false;
        return dn;
    }
    dn.bonus = r.Bytes(size_t(bonusStart), dn.bonusLength);
    if (flags & 0x4) {
        dn.spill = ZfsBlockPointer::Parse(static_cast<const char*>(bytes) + kDnodeBonusSpillLimit, native);
        valid = valid && dn.spill.valid;
    }
    dn.valid = valid;
    return dn;
}

ZfsObjectSet ZfsParseObjectSet(const QByteArray& block, bool native)
{
    ZfsObjectSet os;
    if (block.size() < 1024 || quint8(block[0]) != kDnodeType)
        return os;
    os.metaDnode = ZfsParseDnode(block.constData(), native);
    // A meta dnode that claims extra slots is refused; the set stays invalid although metaDnode is
    // already filled in.
    if (os.metaDnode.extraSlots != 0)
        return os;
    const ByteReader r(block);
    os.claimTxg = Word(r, 512, native);
    os.replaySequence = Word(r, 520, native);
    os.logPointer = ZfsBlockPointer::Parse(block.constData() + 528, native);
    os.claimBlockSequence = Word(r, 656, native);
    os.logFlags = Word(r, 664, native);
    os.claimRecordSequence = Word(r, 672, native);
    os.type = Word(r, 704, native);
    os.flags = Word(r, 712, native);
    os.portableMac = block.mid(720, 32);
    os.localMac = block.mid(752, 32);
    // Shorter blocks have no accounting dnodes, and the three records then stay invalid by
    // default. They do not influence the set's own valid flag.
    if (block.size() > 4095) {
        os.userUsed = ZfsParseDnode(block.constData() + 1024, native);
        os.groupUsed = ZfsParseDnode(block.constData() + 1536, native);
        os.projectUsed = ZfsParseDnode(block.constData() + 2048, native);
    }
    os.valid = os.metaDnode.valid && os.type >= 1 && os.type <= 5;
    return os;
}

// The offset is already in 512-byte units, and the sizes of the vdevs in front are added to it.
// With vdevs of 1 MiB and 2 MiB in front, index 2 and offset 10 give 2048 + 4096 + 10 = 6154. A
// missing vdev in front makes the sum unknowable, hence -1.
qint64 ZfsPoolSector(const ZfsVdev* root, int vdevIndex, quint64 offset)
{
    if (!root || root->kind != ZfsVdevTopLevel || vdevIndex < 0 || vdevIndex >= root->children.size())
        return -1;
    quint64 sector = offset;
    for (int i = 0; i < vdevIndex; ++i) {
        if (!root->children[i])
            return -1;
        sector += root->children[i]->GetLayout() / 512;
    }
    return qint64(sector);
}

bool ZfsChecksumMatches(const ZfsBlockPointer& bp, const QByteArray& data)
{
    quint64 sum[4];
    const bool littleEndian = bp.byteOrder == 1;
    if (!Checksum(bp.checksum, data, littleEndian, sum))
        return true;
    // A pool writes its pointers in the order of the data they address.
    const ByteReader r(bp.raw);
    for (int i = 0; i < 4; ++i)
        if (Word(r, kChecksumWords + 8 * i, littleEndian) != sum[i])
            return false;
    return true;
}

QByteArray ZfsReadBlock(const ZfsVdev* root, const ZfsBlockPointer& bp)
{
    // Holes come first because a placeholder is not valid and would be turned away by the next
    // check.
    if (IsHole(bp))
        return bp.LogicalBytes() <= quint32(kZfsMaxBlockBytes) ? QByteArray(int(bp.LogicalBytes()), '\0') : QByteArray();
    if (!bp.valid || bp.dvaCount == 0 || !root || root->kind != ZfsVdevTopLevel)
        return QByteArray();
    const quint32 logical = bp.LogicalBytes();
    // Both sizes come from the pointer on disk, so they are bounded before anything is read or
    // allocated by them.
    if (logical > quint32(kZfsMaxBlockBytes) || bp.PhysicalBytes() > quint32(kZfsMaxBlockBytes))
        return QByteArray();
    QByteArray result;
    // Decides on one candidate copy and leaves the decompressed bytes in result. The return value
    // of ReadAccepted serves below only as a sign of success; the raw bytes it hands over are not
    // what the caller gets.
    auto accept = [&](const QByteArray& raw) {
        if (!ZfsChecksumMatches(bp, raw))
            return false;
        QByteArray data = ZfsDecompress(raw, bp.compression, false);
        // A copy that passes its checksum but decompresses to nothing counts as bad, so the search
        // moves on to the next one.
        if (data.isEmpty())
            return false;
        // The checksum covers the stored bytes; a short decompression ends in zeros.
        data.resize(int(logical));
        result = data;
        return true;
    };
    for (int i = 0; i < bp.dvaCount; ++i) {
        const qint64 sector = ZfsPoolSector(root, bp.vdev[i], bp.offset[i]);
        if (sector < 0)
            continue;
        if (!root->ReadAccepted(quint64(sector), int(bp.PhysicalBytes() / 512), accept).isEmpty())
            return result;
    }
    return QByteArray();
}

// Walks the tree depth first, which yields the data blocks in file order. A level-0 pointer is its
// own whole list. Any bad child, unreadable indirect block or excess over maxBlocks discards
// everything gathered, so a caller never gets a list with blocks silently missing in the middle.
QVector<ZfsBlockPointer> ZfsCollectDataBlocks(const ZfsVdev* root, const ZfsBlockPointer& bp, int maxBlocks)
{
    QVector<ZfsBlockPointer> out;
    if (!bp.valid)
        return out;
    if (bp.level == 0) {
        out.append(bp);
        return out;
    }
    // One indirect block being walked. firstLsize is the logical size of its first present child;
    // later children must match it, and empty level-1 slots take it for their placeholders.
    struct Frame {
        ZfsBlockPointer bp;
        QByteArray data;
        int next = 0;
        quint16 firstLsize = 0;
        quint64 blocksPerSlot = 1;   // data blocks below one slot of this block
    };
    QVector<Frame> stack;
    QSet<QPair<int, quint64>> seen;
    quint64 pendingHoles = 0;   // data blocks of empty slotCount above level 1, owed before the next block
    // The byte order of the starting pointer is used for the pointers on every level below it.
    const int order = bp.byteOrder == 1;

    // Pays the owed holes before adding the block, so the block lands at its true number. The
    // limit is tested before any placeholder is added, and testing pendingHoles alone first keeps
    // the sum from wrapping. With 5 blocks in the list and 3 owed, maxBlocks = 8 refuses and 9
    // accepts.
    auto append = [&](const ZfsBlockPointer& block) {
        if (pendingHoles > quint64(maxBlocks) || quint64(out.size()) + pendingHoles >= quint64(maxBlocks))
            return false;
        for (; pendingHoles > 0; --pendingHoles)
            out.append(HolePlaceholder(block.lsize));
        out.append(block);
        return true;
    };
    auto push = [&](const ZfsBlockPointer& block) {
        if (seen.contains({block.vdev[0], block.offset[0]}))
            return false;   // an indirect block met twice: a crafted loop or a shared subtree
        seen.insert({block.vdev[0], block.offset[0]});
        Frame frame;
        frame.bp = block;
        frame.data = ZfsReadBlock(root, block);
        // Slots are counted over the whole logical size, so a block of any other length would
        // shift or lose what follows it.
        if (frame.data.size() != int(block.LogicalBytes()))
            return false;
        const quint64 slotCount = quint64(block.LogicalBytes()) / 128;
        // A 128 KiB indirect block has 1024 slots; at level 3 the loop runs twice and one slot
        // stands for 1024 * 1024 = 1048576 data blocks. The cap at maxBlocks + 1 prevents overflow
        // and is still large enough for append to refuse.
        for (int level = 1; level < block.level; ++level) {
            frame.blocksPerSlot *= slotCount;
            if (frame.blocksPerSlot > quint64(maxBlocks))
                frame.blocksPerSlot = quint64(maxBlocks) + 1;
        }
        stack.append(frame);
        return true;
    };

    if (!push(bp))
        return {};
    while (!stack.isEmpty()) {
        // This reference is good only until push, which may reallocate the stack; it is taken
        // afresh on each pass.
        Frame& top = stack.last();
        if (top.next * 128 + 128 > top.data.size()) {
            stack.removeLast();
            continue;
        }
        const char* slot = top.data.constData() + top.next * 128;
        // Advanced before the child is pushed, so that the walk resumes at the following slot when
        // the child's frame is removed.
        ++top.next;
        const ZfsBlockPointer child = ZfsBlockPointer::Parse(slot, order);
        if (!child.present) {
            if (top.bp.level == 1) {
                if (!append(HolePlaceholder(top.firstLsize)))
                    return {};
            } else {
                pendingHoles += top.blocksPerSlot;
            }
            continue;
        }
        if (top.firstLsize == 0)
            top.firstLsize = child.lsize;
        // Levels must fall by exactly one, which bounds the depth of the stack by the starting
        // level. A child born after its parent is refused, because in a copy-on-write tree
        // rewriting a child rewrites the parent too.
        if (!child.valid || child.lsize != top.firstLsize || child.level + 1 != top.bp.level
            || child.objectType != top.bp.objectType || child.birth > top.bp.birth)
            return {};
        // A level-0 hole with a birth is listed as itself; higher up it has no block to descend
        // into and is only counted.
        if (child.level == 0 || child.dvaCount == 0) {
            if (child.level == 0) {
                if (!append(child))
                    return {};
            } else {
                pendingHoles += top.blocksPerSlot;   // a hole that kept its birth
            }
            continue;
        }
        if (!push(child))
            return {};
    }
    // Holes still owed here are not added, so a tree that ends in empty upper slots gives a list
    // shorter than its span. Callers that need fixed positions pad it themselves.
    return out;
}

bool ZfsParseMicroZap(const QByteArray& block, QVector<ZfsZapEntry>* entries)
{
    const ByteReader r(block);
    if (r.LE64(0) != kMicroZapType || !r.Has(0, 64) || !r.Filled(24, 40, 0))
        return false;
    const int end = block.size() / 64 * 64;
    for (int at = 64; at < end; at += 64) {
        // An empty name marks an unused slot; entries may follow it, so the scan goes on.
        if (r.U8(size_t(at + 14)) == 0)
            continue;
        // The name runs from byte 14 to its terminator, and byte 63 must be zero for it to end
        // inside the entry, which allows 49 bytes of name. Otherwise the scan stops and keeps the
        // entries found so far.
        if (r.U8(size_t(at + 63)) != 0)
            break;
        ZfsZapEntry entry;
        entry.name = QString::fromUtf8(block.constData() + at + 14);
        entry.integers.append(qint64(r.LE64(size_t(at))));
        entry.collision = r.LE32(size_t(at + 8));
        entries->append(entry);
    }
    return true;
}

bool ZfsParseFatZapHeader(const QByteArray& block, ZfsFatZapHeader* header)
{
    *header = ZfsFatZapHeader();
    const ByteReader r(block);
    const quint64 length = quint64(block.size());
    const quint64 shift = r.LE64(32);
    const quint64 leaves = r.LE64(64);
    // Half of the block is the embedded table of 2^shift words of 8 bytes: 131072 bytes need shift
    // 13, with the table at 65536. Only this embedded form is taken, hence the zero required at
    // byte 24. Testing leaves against length first keeps 8 * leaves from overflowing, and the last
    // test keeps the table reads inside the block.
    if (length < 104 || r.LE64(24) != 0 || shift > 26 || length != (8ull << (shift + 1))
        || leaves > length || length < 2 * qMax<quint64>(8 * leaves, 104))
        return false;
    if (r.LE64(0) != kFatZapType || r.LE64(8) != kFatZapMagic || r.LE64(16) != 0)
        return false;
    header->tableBlock = 0;
    header->tableBlocks = r.LE64(24);
    header->tableShift = shift;
    header->tableNextBlock = r.LE64(40);
    header->tableBlocksCopied = r.LE64(48);
    header->freeBlock = r.LE64(56);
    header->entryCount = r.LE64(72);
    header->salt = r.LE64(80);
    header->normalization = r.LE64(88);
    header->flags = r.LE64(96);
    for (quint64 i = 0; i < leaves; ++i)
        header->table.append(r.LE64(size_t(length / 2 + 8 * i)));
    header->valid = true;
    return true;
}

// A leaf is a 48-byte header, a table of 16-bit chain heads and an area of 24-byte chunks. Entries
// are appended as they are found, so after a false return the list may hold some of this leaf's
// entries.
bool ZfsParseFatZapLeaf(const QByteArray& block, QVector<ZfsZapEntry>* entries)
{
    const ByteReader r(block);
    const int length = block.size();
    if (length < 512 || r.LE64(0) != kLeafType || r.LE64(8) != 0 || r.LE32(24) != kLeafMagic)
        return false;
    const quint16 freeCount = r.LE16(28);
    const quint16 entryCount = r.LE16(30);
    const quint16 freeHead = r.LE16(34);
    const int slotCount = length / 32;
    // For a 16384-byte leaf there are 512 slots and (16384 - 1024 - 48) / 24 = 638 chunks, the
    // first at byte 1072.
    const int chunks = (length - 2 * slotCount - 48) / kChunkBytes;
    if (chunks < slotCount)
        return false;
    const int chunkArea = 48 + 2 * slotCount;
    auto chunkAt = [&](int index) { return chunkArea + index * kChunkBytes; };

    // Every chunk belongs to one chain at most: a chunk met twice ends the
    // walk, so no chain runs longer than the chunk area.
    QVector<bool> seen(chunks, false);
    // An array chain cut to want bytes.
    auto array = [&](quint16 first, int want, QByteArray* out) {
        int index = first;
        while (index != kChainEnd) {
            if (index >= chunks || seen[index] || r.U8(size_t(chunkAt(index))) != kChunkArray)
                return false;
            seen[index] = true;
            out->append(block.constData() + chunkAt(index) + 1, kArrayBytes);
            // Stops once enough bytes are there, without following the rest of the chain. A name
            // of 50 bytes takes three chunks of 21, and the 63 bytes are cut to 50.
            if (out->size() >= want)
                break;
            index = r.LE16(size_t(chunkAt(index) + 22));
        }
        if (out->size() < want)
            return false;
        out->truncate(want);
        return true;
    };

    int found = 0;
    for (int slot = 0; slot < slotCount; ++slot) {
        quint16 index = r.LE16(size_t(48 + 2 * slot));
        // Entries that share a slot are chained. The seen list is shared with the name and value
        // arrays, so no chunk can serve two entries or two purposes.
        while (index != kChainEnd) {
            if (index >= chunks || seen[index])
                return false;
            seen[index] = true;
            const int at = chunkAt(index);
            if (r.U8(size_t(at)) != kChunkEntry)
                return false;
            const int intLength = r.U8(size_t(at + 1));
            const quint16 next = r.LE16(size_t(at + 2));
            const quint16 nameLength = r.LE16(size_t(at + 6));
            const quint16 valueCount = r.LE16(size_t(at + 10));
            if (intLength == 0 || nameLength == 0 || valueCount == 0)
                return false;
            if (intLength != 1 && intLength != 2 && intLength != 8)
                return false;
            QByteArray name, value;
            if (!array(r.LE16(size_t(at + 4)), nameLength, &name)
                || !array(r.LE16(size_t(at + 8)), int(valueCount) * intLength, &value))
                return false;
            ZfsZapEntry entry;
            // The stored name may include its terminator, so the text ends at the first zero byte.
            const int nul = name.indexOf('\0');
            entry.name = QString::fromUtf8(nul >= 0 ? name.left(nul) : name);
            if (intLength == 1) {
                entry.bytes = value;
            } else {
                // Values are big-endian even though the leaf around them is read as little-endian.
                const ByteReader v(value);
                for (int i = 0; i < valueCount; ++i)
                    entry.integers.append(intLength == 2 ? qint64(v.BE16(size_t(i * 2))) : qint64(v.BE64(size_t(i * 8))));
            }
            entry.collision = r.LE32(size_t(at + 12));
            entry.hash = r.LE64(size_t(at + 16));
            entries->append(entry);
            ++found;
            index = next;
        }
    }
    if (found != entryCount)
        return false;
    int freeChunks = 0;
    // Free chunks are linked through the same field as array chunks. The chain is not checked
    // against seen, so the count limit is what ends a loop; its length must equal the header's
    // free count.
    for (quint16 index = freeHead; index != kChainEnd; index = r.LE16(size_t(chunkAt(index) + 22))) {
        if (index >= chunks || freeChunks >= chunks)
            return false;
        ++freeChunks;
    }
    return freeChunks == freeCount;
}

// Accepts one or two top-level pointers. Two are taken directly as the header and its leaf; one is
// expanded through the tree, or used as it stands if the walk yields nothing. The list is cleared
// first, but after a failure it can hold entries from the leaves already parsed.
bool ZfsReadZap(const ZfsVdev* root, const ZfsBlockPointer pointers[3], QVector<ZfsZapEntry>* entries)
{
    entries->clear();
    if (!pointers[0].present || pointers[2].present)
        return false;
    QVector<ZfsBlockPointer> blocks;
    if (pointers[1].present) {
        blocks = {pointers[0], pointers[1]};
    } else {
        blocks = ZfsCollectDataBlocks(root, pointers[0]);
        if (blocks.isEmpty())
            blocks = {pointers[0]};
    }
    // Placeholders at the end would otherwise make a single-block ZAP look like a fat one.
    while (!blocks.isEmpty() && !blocks.last().present)
        blocks.removeLast();
    if (blocks.isEmpty())
        return false;

    auto read = [&](const ZfsBlockPointer& bp) {
        return bp.embedded ? ZfsDecompress(bp.raw, 15, true) : ZfsReadBlock(root, bp);
    };
    if (blocks.size() == 1) {
        const QByteArray data = read(blocks[0]);
        if (data.size() < 128 || data.size() > 131072)
            return false;
        return ZfsParseMicroZap(data, entries);
    }
    ZfsFatZapHeader header;
    if (!ZfsParseFatZapHeader(read(blocks[0]), &header))
        return false;
    qint64 left = qint64(header.entryCount);
    // Leaves are read in block order and not through the hash table, and the header's entry count
    // then proves that none was missed or counted twice. A hole among them reads as zeros and
    // fails the leaf's type check.
    for (int i = 1; i < blocks.size(); ++i) {
        const QByteArray data = read(blocks[i]);
        if (data.size() < 50)
            return false;
        const int before = entries->size();
        const bool ok = ZfsParseFatZapLeaf(data, entries);
        left -= entries->size() - before;
        if (!ok)
            return false;
    }
    return left == 0;
}

bool ZfsReadZap(const ZfsVdev* root, const ZfsDnode& dnode, QVector<ZfsZapEntry>* entries)
{
    return ZfsReadZap(root, dnode.pointers, entries);
}

// An entry that holds only bytes also gives -1, and so does a stored value of -1; the result
// cannot tell these from a missing name.
qint64 ZfsZapValue(const QVector<ZfsZapEntry>& entries, const QString& name)
{
    for (const ZfsZapEntry& entry : entries)
        if (entry.name == name)
            return entry.integers.isEmpty() ? -1 : entry.integers.first();
    return -1;
}

// Keeps the root pointer for later reads, so the vdev tree must outlive the reader; the object set
// is needed only here. Each early return leaves m_valid false, which makes the reader report no
// objects.
ZfsObjectSetReader::ZfsObjectSetReader(const ZfsVdev* root, const ZfsObjectSet& set, bool native)
    : m_root(root), m_native(native)
{
    const ZfsDnode& meta = set.metaDnode;
    if (!set.valid || meta.pointerCount == 0 || meta.indirectShift < 7 || meta.indirectShift > 20)
        return;
    m_blockBytes = quint32(meta.dataBlockSectors) * 512;
    // Each top-level pointer covers the same number of data blocks; a partly
    // filled one is padded so that block numbers stay where they belong.
    quint64 span = 1;
    // An indirect block of 2^shift bytes holds 2^(shift - 7) pointers of 128 bytes. Shift 17 and
    // three levels give 1024 * 1024 = 1048576 blocks per top-level pointer. The loop ends once the
    // limit is passed, so span cannot overflow.
    for (int level = 1; level < meta.levels && span <= quint64(kZfsMaxCollectedBlocks); ++level)
        span *= quint64(1) << (meta.indirectShift - 7);
    for (int i = 0; i < meta.pointerCount; ++i) {
        if (i > 0) {
            if (span * quint64(i) > quint64(kZfsMaxCollectedBlocks))
                break;
            while (quint64(m_blocks.size()) < span * quint64(i))
                m_blocks.append(HolePlaceholder(meta.dataBlockSectors));
        }
        const ZfsBlockPointer& bp = meta.pointers[i];
        if (!bp.present)
            continue;
        const QVector<ZfsBlockPointer> blocks = ZfsCollectDataBlocks(root, bp);
        if (blocks.isEmpty())
            return;
        m_blocks += blocks;
    }
    m_valid = !m_blocks.isEmpty();
}

// Counts dnode slots, including free ones and those in holes, so it bounds the object numbers and
// is not the number of objects in use.
quint64 ZfsObjectSetReader::ObjectCount() const
{
    return m_valid ? quint64(m_blocks.size()) * (m_blockBytes / kZfsDnodeBytes) : 0;
}

// With 16384-byte blocks there are 32 dnodes per block, so object 70 is slot 6 of block 2, at byte
// 3072. The block number is checked as 64 bits before it is narrowed to int.
ZfsDnode ZfsObjectSetReader::Dnode(quint64 object)
{
    const quint64 perBlock = m_blockBytes / kZfsDnodeBytes;
    if (!m_valid || perBlock == 0 || object / perBlock >= quint64(m_blocks.size()))
        return ZfsDnode();
    const quint64 index = object / perBlock;
    auto it = m_data.find(index);
    // A failed read is stored too, as empty data, so a bad block is tried only once; the size
    // check below then gives an invalid dnode. Nothing is evicted while the reader lives.
    if (it == m_data.end())
        it = m_data.insert(index, ZfsReadBlock(m_root, m_blocks[int(index)]));
    const QByteArray& data = it.value();
    const quint64 at = (object % perBlock) * kZfsDnodeBytes;
    if (quint64(data.size()) < at + kZfsDnodeBytes)
        return ZfsDnode();
    return ZfsParseDnode(data.constData() + at, m_native);
}
