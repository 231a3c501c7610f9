// The tree layer of a Btrfs volume: the chunk tree (reached through the
// superblock's system chunks) and the logical address space it maps, the
// search of a tree, the leaf index of a file-system tree, and what folders,
// inodes and file extents the leaves hold.

#include "CVolumeBtrFS.h"

#include "Structures/ByteReader.h"
#include "Volumes/CEntryHandle.h"

#include <algorithm>
#include <cstring>

namespace {

// Stands in wherever a read or a check fails without giving a code of its own, so that a failure
// does not reach the caller with error 0.
constexpr int kUnknownReadError = 13;
constexpr int kMaxLevel = 8;
// Compressed extents decode to at most 128 KiB; more is damage.
constexpr quint64 kMaxCompressedExtent = 1u << 20;
// Extent items one file may have before its list is taken as damaged.
constexpr int kMaxPieces = 1 << 24;

// Tells how many entries fit behind the header: key pointers for level 1 and up, item headers for
// a leaf. With Btrfs's 101-byte header, 33-byte pointers and 25-byte items, a 16384-byte node
// holds 493 pointers or 651 items. A node size no larger than the header gives 0, which also
// avoids unsigned wrap-around.
quint32 Capacity(quint32 nodeSize, int level)
{
    return nodeSize > quint32(kBtrfsHeaderSize)
               ? (nodeSize - kBtrfsHeaderSize) / (level ? kBtrfsKeyPtrSize : kBtrfsItemSize)
               : 0;
}

} // namespace

// ---- Leaf index ----

BtrfsLeafIndex::BtrfsLeafIndex() = default;
BtrfsLeafIndex::~BtrfsLeafIndex() = default;

// The cached leaf and positions go together with the records, because both are looked up by leaf
// number and would answer for the wrong leaf if they outlived them.
void BtrfsLeafIndex::Clear()
{
    records.clear();
    nodeSize = 0;
    memset(fsid, 0, sizeof fsid);
    handle.reset();
    m_leaf.clear();
    m_leafNumber = -1;
    m_positions.clear();
}

// Finds the last leaf whose first key is not greater than the key; the records must be in key
// order. With first keys 10, 20 and 30, a key of 25 gives leaf 1, a key of 20 also gives 1, and a
// key of 5 gives -1, which callers have to handle.
int BtrfsLeafIndex::LeafFor(const BtrFSKey& key) const
{
    auto it = std::upper_bound(records.begin(), records.end(), key,
                               [](const BtrFSKey& k, const Record& r) { return k < r.first; });
    return int(it - records.begin()) - 1;
}

// Gives the checked bytes of one leaf from a one-leaf cache. The pointer leads into m_leaf, so it
// holds only until another leaf is read or the index is cleared.
const char* BtrfsLeafIndex::ReadLeaf(int number, int* error)
{
    *error = 0;
    if (number == m_leafNumber && !m_leaf.isEmpty())
        return m_leaf.constData();
    // The cache is marked empty before its buffer is overwritten; otherwise a failed read would
    // leave damaged bytes that a later call takes for the old leaf.
    m_leafNumber = -1;
    if (!handle || number < 0 || number >= Count() || nodeSize <= quint32(kBtrfsHeaderSize)) {
        *error = kUnknownReadError;
        return nullptr;
    }
    if (quint32(m_leaf.size()) != nodeSize)
        m_leaf = QByteArray(int(nodeSize), '\0');
    // The handle lays the leaves end to end in index order, so leaf 3 of 16384-byte nodes starts
    // at byte 49152.
    if (!handle->Read(quint64(number) * nodeSize, nodeSize, m_leaf.data(), error) || *error) {
        if (!*error)
            *error = kUnknownReadError;
        return nullptr;
    }
    quint16 flags = 0;
    // The leaf is compared with the logical address recorded for it, which catches an index that
    // no longer matches the disk. A node above level 0 is refused too, as its entries are pointers
    // and not items.
    if (!BtrFS_CheckNode(m_leaf.data(), int(nodeSize), records[size_t(number)].logical, fsid, nullptr, &flags, true)
        || BtrFS_ReadHeader(m_leaf.constData(), int(nodeSize)).level != 0) {
        *error = kUnknownReadError;
        return nullptr;
    }
    m_leafNumber = number;
    return m_leaf.constData();
}

quint64 BtrfsLeafIndex::LeafPosition(int number)
{
    if (!handle || number < 0 || number >= Count())
        return CEntryHandle::SparseStart;
    // All positions are worked out at the first request and kept, so later calls are plain
    // lookups. Leaves that fall in a sparse run, or past the last run, keep SparseStart.
    if (m_positions.empty()) {
        QVector<quint64> starts, lengths;
        handle->GetByteRuns(&starts, &lengths);
        m_positions.assign(records.size(), CEntryHandle::SparseStart);
        quint64 pos = 0;   // data offset where the run starts
        size_t leaf = 0;
        // One pass over runs and leaves together. With 16384-byte nodes and runs of 32768 bytes at
        // 1048576 and 16384 bytes at 5242880, leaves 0 and 1 get 1048576 and 1064960, and leaf 2,
        // at offset 0 of the second run, gets 5242880.
        for (int i = 0; i < starts.size() && leaf < m_positions.size(); ++i) {
            // The sums here and below stop at the largest value instead of wrapping, since a
            // wrapped end would cut the run short and shift the leaves after it.
            const quint64 end = lengths[i] > ~quint64(0) - pos ? ~quint64(0) : pos + lengths[i];
            for (; leaf < m_positions.size() && quint64(leaf) * nodeSize < end; ++leaf) {
                const quint64 in = quint64(leaf) * nodeSize - pos;
                if (starts[i] != CEntryHandle::SparseStart)
                    m_positions[leaf] = in > ~quint64(0) - starts[i] ? ~quint64(0) : starts[i] + in;
            }
            pos = end;
        }
    }
    return m_positions[size_t(number)];
}

// ---- Chunk tree and logical space ----

bool CVolumeBtrFS::ReadLogical(quint64 address, quint32 length, char* buffer, int* error)
{
    *error = 0;
    // A read counts as failed when the handle answers false or sets an error, and also when no
    // logical space has been built yet.
    if (!m_logical || !m_logical->Read(address, length, buffer, error) || *error) {
        if (!*error)
            *error = kUnknownReadError;
        return false;
    }
    return true;
}

// Reads the chunk tree through a temporary logical space made from the system chunks. An
// unreadable root is reported and still answers true, with an empty chunk list; false comes only
// from WalkChunkNode. It leaves m_logical empty, so a logical space has to be built from m_chunks
// before ReadLogical works again.
bool CVolumeBtrFS::ReadChunkTree(quint64 chunkRoot)
{
    m_chunks.clear();
    m_chunkTotal = 0;
    m_chunkCount = 0;
    auto unreadable = [&](quint64 at, int error) {
        Report(QStringLiteral("BtrFS Chunk tree (offs=%1) is not readable (error code = %2")
                   .arg(at)
                   .arg(error ? error : kUnknownReadError));
    };
    // The chunk tree lies in the system chunks the superblock carries.
    QVector<BtrfsChunk> system;
    BtrFS_ParseSysChunkArray(GetChosenImage(), &system);
    std::unique_ptr<CEntryHandle> bootstrap;
    if (system.isEmpty() || !BuildLogicalSpace(system, &bootstrap)) {
        unreadable(chunkRoot, kUnknownReadError);
        return true;
    }
    // ReadLogical goes through m_logical, so the temporary space has to take its place while the
    // tree is walked.
    m_logical = std::move(bootstrap);
    const quint32 n = m_geometry.nodeSize;
    QByteArray node(int(n), '\0');
    int error = 0;
    const bool read = ReadLogical(chunkRoot, n, node.data(), &error);
    const BtrfsHeader h = BtrFS_ReadHeader(node.constData(), node.size());
    BtrFSKey first;
    quint16 flags = 0;
    BtrFS_CheckNode(node.data(), int(n), chunkRoot, m_geometry.fsid, &first, &flags, false);
    // Device items sort before chunk items in this tree, so the first key of its root must be a
    // device item, whether the root is a leaf or an inner node.
    if (!read || h.bytenr != chunkRoot || (flags & (BtrfsNode::OtherFsid | BtrfsNode::BadLevel)) || h.nritems < 1
        || h.nritems > Capacity(n, 1) || first.type != BtrfsType::DevItem) {
        m_logical.reset();
        unreadable(chunkRoot, read ? kUnknownReadError : error);
        return true;
    }
    QVector<BtrfsChunk> chunks;
    const bool ok = WalkChunkNode(node.constData(), 0, &chunks);
    m_logical.reset();
    // The chunks found before a failed walk are kept as well; the return value tells that the list
    // may be short.
    m_chunks = chunks;
    for (const BtrfsChunk& chunk : m_chunks)
        m_chunkTotal += qint64(chunk.length);
    return ok;
}

// Finds where a byte range of a chunk no longer in the chunk tree lay, by reading old chunk tree
// leaves still present in the system chunks. It answers with a position on the volume, or
// SparseStart when no such chunk covers the range or the range is not contiguous there.
quint64 CVolumeBtrFS::MapRemovedChunk(quint64 logical, quint64 length)
{
    constexpr quint64 kSystemChunk = 0x2;
    // Profiles other than single and DUP spread a chunk over several stripes.
    constexpr quint64 kSpreadProfiles = 0x8 | 0x10 | 0x40 | 0x80 | 0x100 | 0x200 | 0x400;
    constexpr quint64 kChunkTree = 3;
    // Ranges are half open, so neighbours do not overlap: 0 to 100 and 100 to 200 give false.
    auto overlaps = [](quint64 a, quint64 al, quint64 b, quint64 bl) { return a < b + bl && b < a + al; };
    if (!m_removedChunksRead) {
        // Set before the scan, so the scan runs once even when it finds nothing.
        m_removedChunksRead = true;
        const quint32 n = m_geometry.nodeSize;
        QByteArray node(int(n), '\0');
        QVector<BtrfsChunk> found;
        for (const BtrfsChunk& system : m_chunks) {
            if (!(system.type & kSystemChunk) || n == 0)
                continue;
            // Steps through the system chunk one node at a time and takes leaves of the chunk tree
            // that carry their own address. A block that cannot be read or does not fit is passed
            // over, as unused space is expected here.
            for (quint64 at = system.logical; at + n <= system.logical + system.length; at += n) {
                int error = 0;
                if (!ReadLogical(at, n, node.data(), &error))
                    continue;
                const BtrfsHeader h = BtrFS_ReadHeader(node.constData(), int(n));
                quint16 flags = 0;
                if (h.bytenr != at || h.level != 0 || h.owner != kChunkTree || h.nritems < 1
                    || !BtrFS_CheckNode(node.data(), int(n), at, m_geometry.fsid, nullptr, &flags, false))
                    continue;
                for (quint32 i = 0; i < h.nritems && found.size() < int(MaxChunks); ++i) {
                    BtrfsItem item;
                    if (!BtrFS_LeafItem(node.constData(), int(n), int(i), &item))
                        break;
                    BtrfsChunk chunk;
                    if (item.key.type != BtrfsType::ChunkItem || (item.key.type == BtrfsType::ChunkItem
                            && !BtrFS_ParseChunk(node.constData() + item.dataOffset, int(item.dataSize),
                                                 item.key.offset, &chunk)))
                        continue;
                    // For the spread profiles a logical offset is not simply an offset into one
                    // stripe, which the address sum further down depends on.
                    if ((chunk.type & kSpreadProfiles) || chunk.stripes.isEmpty() || chunk.length == 0)
                        continue;
                    bool taken = false;
                    // An old chunk is dropped if a live one covers part of its logical range or
                    // part of its space on the same device, since its data may have been
                    // overwritten by then.
                    for (const BtrfsChunk& live : m_chunks) {
                        taken = taken || overlaps(chunk.logical, chunk.length, live.logical, live.length);
                        for (const BtrfsStripe& stripe : live.stripes)
                            for (const BtrfsStripe& old : chunk.stripes)
                                taken = taken || (stripe.devid == old.devid
                                                  && overlaps(old.offset, chunk.length, stripe.offset, live.length));
                    }
                    // Several old leaves can hold the same chunk item; the first one found is kept
                    // and those overlapping it are left out.
                    for (const BtrfsChunk& other : found)
                        taken = taken || overlaps(chunk.logical, chunk.length, other.logical, other.length);
                    if (!taken)
                        found.append(chunk);
                }
            }
        }
        m_removedChunks = found;
    }
    for (const BtrfsChunk& chunk : m_removedChunks) {
        // Written with subtractions so that large values cannot wrap. For a chunk at 1000000 of
        // length 1000, a range at 1000900 of length 200 is not covered, because 900 is greater
        // than 1000 - 200.
        if (logical < chunk.logical || length > chunk.length || logical - chunk.logical > chunk.length - length)
            continue;
        // Only the device of this volume is read.
        const BtrfsStripe& stripe = chunk.stripes.first();
        if (memcmp(stripe.uuid, m_geometry.deviceUuid, sizeof stripe.uuid) != 0 || !m_physical)
            return CEntryHandle::SparseStart;
        const quint64 physical = stripe.offset + (logical - chunk.logical);
        const quint64 position = m_physical->TranslateOffset(physical);
        // The first and last byte must map equally far apart, or the range would cross a gap or a
        // run boundary on the volume.
        if (position == CEntryHandle::SparseStart || length == 0
            || m_physical->TranslateOffset(physical + length - 1) != position + length - 1)
            return CEntryHandle::SparseStart;
        return position;
    }
    return CEntryHandle::SparseStart;
}

// Walks the chunk tree depth first and appends its chunks in key order, which is the logical order
// BuildLogicalSpace needs. The caller has checked the node itself; this method checks each child
// before going down into it. False means the list is incomplete.
bool CVolumeBtrFS::WalkChunkNode(const char* node, int depth, QVector<BtrfsChunk>* chunks)
{
    const quint32 n = m_geometry.nodeSize;
    const BtrfsHeader h = BtrFS_ReadHeader(node, int(n));
    if (h.level > 0) {
        if (depth > kMaxLevel)
            return false;
        // One buffer serves all children of this node in turn; each deeper call has a buffer of
        // its own, so the recursion does not overwrite the child being walked.
        QByteArray child(int(n), '\0');
        for (quint32 i = 0; i < h.nritems; ++i) {
            BtrFSKey key;
            quint64 pointer = 0;
            if (!BtrFS_KeyPointer(node, int(n), int(i), &key, &pointer))
                break;
            auto fail = [&](quint64 at, int error) {
                Report(QStringLiteral("BtrFS Chunk tree (offs=%1) is not readable (error code = %2")
                           .arg(at)
                           .arg(error ? error : kUnknownReadError));
                return false;
            };
            // Key types outside the range from device item to chunk item do not belong in this
            // tree, so such a pointer marks the node as damaged.
            if (key.type < BtrfsType::DevItem || key.type > BtrfsType::ChunkItem)
                return fail(h.bytenr, kUnknownReadError);
            int error = 0;
            if (!ReadLogical(pointer, n, child.data(), &error))
                return fail(pointer, error);
            const BtrfsHeader c = BtrFS_ReadHeader(child.constData(), child.size());
            BtrFSKey first;
            quint16 flags = 0;
            BtrFS_CheckNode(child.data(), int(n), pointer, m_geometry.fsid, &first, &flags, true);
            // Requiring a lower level in each child ends the recursion even if pointers form a
            // loop. The child's first item must also have the type its parent's key promised.
            if (c.bytenr != pointer || (flags & BtrfsNode::OtherFsid) || c.level >= h.level || c.nritems < 1
                || first.type != key.type)
                return fail(pointer, kUnknownReadError);
            if (!WalkChunkNode(child.constData(), depth + 1, chunks))
                return false;
        }
        return true;
    }
    const quint32 l = m_geometry.leafSize < n ? m_geometry.leafSize : n;
    for (quint32 i = 0; i < h.nritems; ++i) {
        BtrfsItem item;
        if (!BtrFS_LeafItem(node, int(l), int(i), &item))
            break;
        // Items are in key order, so nothing of use follows a type beyond the chunk items.
        if (item.key.type > BtrfsType::ChunkItem)
            break;
        if (item.key.type != BtrfsType::ChunkItem)
            continue;
        BtrfsChunk chunk;
        // A chunk item that does not parse is skipped and is not counted in m_chunkCount either.
        if (!BtrFS_ParseChunk(node + item.dataOffset, int(item.dataSize), item.key.offset, &chunk))
            continue;
        if (chunks->size() >= MaxChunks)
            return false;
        chunks->append(chunk);
        ++m_chunkCount;
    }
    return true;
}

// Makes a handle whose offsets are logical addresses, by adding one run per chunk and sparse runs
// for the gaps. The chunks must be in logical order: the first one out of place is reported and
// ends the list, and the runs made so far are still used. False is returned only for an empty
// list.
bool CVolumeBtrFS::BuildLogicalSpace(const QVector<BtrfsChunk>& chunks, std::unique_ptr<CEntryHandle>* handle)
{
    if (chunks.isEmpty())
        return false;
    handle->reset(new CEntryHandle(this, 0));
    QVector<quint64> starts, lengths;
    quint64 position = 0;
    const quint32 sector = m_geometry.sectorSize ? m_geometry.sectorSize : 4096;
    for (int j = 0; j < chunks.size(); ++j) {
        const BtrfsChunk& chunk = chunks[j];
        const quint64 start = chunk.logical;
        if (start < position) {
            Report(QStringLiteral("BtrFS data chunk (no=%1) is not correct (mb offset = %2, cl offset = %3, "
                                  "ERROR code = %4")
                       .arg(j)
                       .arg(position)
                       .arg(start)
                       .arg(kUnknownReadError));
            break;
        }
        // From position 0, a chunk at 1 MiB of 8 MiB adds a sparse run of 1 MiB and a data run of
        // 8 MiB, and position becomes 9 MiB. A gap that is not a whole number of sectors is taken
        // as damage.
        if (start > position) {
            if ((start - position) % sector) {
                Report(QStringLiteral("BtrFS data chunk (no=%1) offset is not correct (mb offset = %2, cl offset = "
                                      "%3, ERROR code = %4")
                           .arg(j)
                           .arg(position)
                           .arg(start)
                           .arg(kUnknownReadError));
                break;
            }
            starts.append(CEntryHandle::SparseStart);
            lengths.append(start - position);
            position = start;
        }
        // The first stripe on this device is used, so a second copy on the same device is ignored.
        // A chunk with no stripe here adds no run and leaves position alone; the next chunk's gap
        // then covers it with a sparse run.
        for (const BtrfsStripe& stripe : chunk.stripes) {
            if (!memcmp(stripe.uuid, m_geometry.deviceUuid, 16)) {
                starts.append(stripe.offset);
                lengths.append(chunk.length);
                position += chunk.length;
                break;
            }
        }
    }
    (*handle)->AddRuns(starts, lengths);
    return true;
}

// ---- Search ----

bool CVolumeBtrFS::SearchTree(quint64 root, const BtrFSKey& key, QByteArray* leaf, int* item,
                              quint64* leafAddress, int* error)
{
    *item = -1;
    *leafAddress = ~quint64(0);
    *error = 0;
    const quint32 n = m_geometry.nodeSize;
    // A successful search gives the first item whose key is not less than the one asked for, so a
    // caller wanting an exact match must compare the keys itself.
    if (!m_logical || quint64(m_logical->GetSize()) < n || n <= quint32(kBtrfsHeaderSize)) {
        *error = kUnknownReadError;
        return false;
    }
    auto unreadable = [&](quint64 at, int code) {
        *error = code ? code : kUnknownReadError;
        Report(QStringLiteral("BtrFS tree (offs=%1) is not readable (error code = %2").arg(at).arg(*error));
        return false;
    };
    // The path keeps the nodes from the root down with the index taken in each, which lets the
    // search move on to the next leaf without starting over.
    struct Level {
        QByteArray node;
        int index;
    };
    std::vector<Level> path;
    // Reads the node at address below a parent of parentLevel (-1 for the root).
    auto load = [&](quint64 address, int parentLevel, const BtrFSKey* expectedFirst) {
        QByteArray node(int(n), '\0');
        int code = 0;
        if (!ReadLogical(address, n, node.data(), &code))
            return unreadable(address, code);
        BtrFSKey first;
        quint16 flags = 0;
        BtrFS_CheckNode(node.data(), int(n), address, m_geometry.fsid, &first, &flags, true);
        const BtrfsHeader h = BtrFS_ReadHeader(node.constData(), node.size());
        // A child must be on a lower level than its parent, must not be empty, and must begin with
        // the key its parent holds for it. The root has no parent to be compared with, and may be
        // an empty leaf, as in an empty tree.
        if (h.bytenr != address || (flags & (BtrfsNode::OtherFsid | BtrfsNode::BadLevel))
            || (parentLevel >= 0 && int(h.level) >= parentLevel) || (h.level && h.nritems < 1)
            || (parentLevel >= 0 && h.nritems < 1) || (expectedFirst && !(first == *expectedFirst)))
            return unreadable(address, kUnknownReadError);
        path.push_back(Level{node, 0});
        return true;
    };
    if (!load(root, -1, nullptr))
        return false;
    // Down to the leaf that would hold the key.
    for (;;) {
        Level& at = path.back();
        const BtrfsHeader h = BtrFS_ReadHeader(at.node.constData(), int(n));
        if (h.level == 0)
            break;
        int chosen = -1;
        BtrFSKey chosenKey;
        quint64 pointer = 0;
        // Takes the last pointer whose key is not greater than the one sought: for pointer keys
        // 10, 20 and 30 and a key of 25, that is index 1.
        for (quint32 i = 0; i < h.nritems; ++i) {
            BtrFSKey k;
            quint64 p = 0;
            if (!BtrFS_KeyPointer(at.node.constData(), int(n), int(i), &k, &p))
                break;
            if (key < k)
                break;
            chosen = int(i);
            chosenKey = k;
            pointer = p;
        }
        // The key lies before everything in this node, so the leftmost child holds the first
        // greater item.
        if (chosen < 0) {
            chosen = 0;
            BtrFS_KeyPointer(at.node.constData(), int(n), 0, &chosenKey, &pointer);
        }
        // The index is stored before load runs, because load appends to path and may move its
        // elements, which would leave the reference at dangling.
        at.index = chosen;
        if (!load(pointer, int(h.level), &chosenKey))
            return false;
    }
    // The first item not less than the key, in this leaf or the leaves after it.
    for (int guard = 0; guard < (1 << 24); ++guard) {
        Level& at = path.back();
        const BtrfsHeader h = BtrFS_ReadHeader(at.node.constData(), int(n));
        for (quint32 i = quint32(at.index); i < h.nritems; ++i) {
            BtrfsItem it;
            if (!BtrFS_LeafItem(at.node.constData(), int(n), int(i), &it))
                break;
            if (!(it.key < key)) {
                *leaf = at.node;
                *item = int(i);
                *leafAddress = h.bytenr;
                return true;
            }
        }
        // Up to the first node with a pointer to the right, then down its left edge.
        path.pop_back();
        while (!path.empty()) {
            Level& up = path.back();
            const BtrfsHeader uh = BtrFS_ReadHeader(up.node.constData(), int(n));
            if (quint32(up.index + 1) < uh.nritems)
                break;
            path.pop_back();
        }
        // The path ran out: no item is at or after the key. The error is still 0 here, which sets
        // this case apart from an unreadable node.
        if (path.empty())
            return false;
        for (;;) {
            Level& up = path.back();
            const BtrfsHeader uh = BtrFS_ReadHeader(up.node.constData(), int(n));
            if (uh.level == 0)
                break;
            ++up.index;
            BtrFSKey k;
            quint64 p = 0;
            if (!BtrFS_KeyPointer(up.node.constData(), int(n), up.index, &k, &p) || !load(p, int(uh.level), &k))
                return false;
            // The loop adds one before it follows a pointer, so -1 makes it start at pointer 0 of
            // the new node. path.back() is fetched anew because load may have moved the vector.
            path.back().index = -1;
        }
        path.back().index = 0;
    }
    return false;
}

// ---- Leaf index ----

BtrfsLeafIndex* CVolumeBtrFS::LeafIndex(quint64 tree)
{
    auto it = m_indexes.find(tree);
    if (it != m_indexes.end() && it->second->handle && it->second->Count() > 0)
        return it->second.get();
    return RebuildLeafIndex(tree) ? m_indexes[tree].get() : nullptr;
}

bool CVolumeBtrFS::RebuildLeafIndex(quint64 tree)
{
    // The old index is thrown away first, and each failure below erases the slot, so a later
    // LeafIndex call tries again instead of finding a half-built one.
    std::unique_ptr<BtrfsLeafIndex>& slot = m_indexes[tree];
    slot.reset(new BtrfsLeafIndex);
    auto found = m_treeRoots.find(tree);
    const quint32 n = m_geometry.nodeSize;
    if (found == m_treeRoots.end() || !m_logical || n <= quint32(kBtrfsHeaderSize)) {
        m_indexes.erase(tree);
        return false;
    }
    BtrfsLeafIndex* index = slot.get();
    index->nodeSize = n;
    memcpy(index->fsid, m_geometry.fsid, 16);
    std::vector<quint64> addresses;
    const quint8 shift = m_logical->GetBlockShift();
    // The block shift is changed just for the walk and put back before the result is looked at, so
    // a failed walk does not leave the shared logical handle altered.
    m_logical->SetBlockShift(quint8(m_geometry.leafShift + 1));
    const bool ok = CollectLeaves(found->second, -1, 0, index, &addresses);
    m_logical->SetBlockShift(shift);
    if (!ok || index->records.empty()) {
        m_indexes.erase(tree);
        return false;
    }
    QVector<quint64> starts, lengths;
    starts.reserve(int(addresses.size()));
    lengths.reserve(int(addresses.size()));
    // One run of a node's length per leaf, in the order of the records: this is what lets ReadLeaf
    // find leaf k at k times the node size.
    for (quint64 address : addresses) {
        starts.append(m_logical->TranslateOffset(address));
        lengths.append(n);
    }
    index->handle.reset(new CEntryHandle(this, 0));
    index->handle->AddRuns(starts, lengths);
    index->handle->SetBlockShift(quint8(m_geometry.nodeShift + 3));
    return true;
}

// Walks a tree depth first and records its leaves in key order, the order LeafFor's search depends
// on. The node size must not be 0, which RebuildLeafIndex makes sure of. False means the index is
// incomplete and has to be dropped.
bool CVolumeBtrFS::CollectLeaves(quint64 address, int parentLevel, int depth, BtrfsLeafIndex* index,
                                 std::vector<quint64>* addresses)
{
    const quint32 n = m_geometry.nodeSize;
    // The last address at which a whole node fits, and the most leaves the space can hold. For 1
    // MiB and 16384-byte nodes these are 1032192 and 65. The leaf limit also stops a damaged tree
    // whose pointers repeat.
    const quint64 last = quint64(m_logical->GetSize()) > n ? quint64(m_logical->GetSize()) - n : 0;
    const size_t maxLeaves = size_t(quint64(m_logical->GetSize()) / n + 1);
    QByteArray node(int(n), '\0');
    int error = 0;
    if (depth > kMaxLevel || !ReadLogical(address, n, node.data(), &error)) {
        Report(QStringLiteral("BtrFS FS Root tree (offs=%1) is not readable (error code = %2")
                   .arg(address)
                   .arg(error ? error : kUnknownReadError));
        m_damaged = true;
        return false;
    }
    BtrFSKey first;
    quint16 flags = 0;
    BtrFS_CheckNode(node.data(), int(n), address, m_geometry.fsid, &first, &flags, false);
    const BtrfsHeader h = BtrFS_ReadHeader(node.constData(), node.size());
    // A child that is not on a lower level than its parent is refused, which keeps looping
    // pointers from going round.
    if (h.bytenr != address || (flags & (BtrfsNode::OtherFsid | BtrfsNode::BadLevel))
        || (parentLevel >= 0 && int(h.level) >= parentLevel)) {
        Report(QStringLiteral("BtrFS FS Root tree (offs=%1) is not readable (error code = %2")
                   .arg(address)
                   .arg(kUnknownReadError));
        m_damaged = true;
        return false;
    }
    if (h.nritems > Capacity(n, 1) && h.level > 0) {
        Report(QStringLiteral("BtrFS tree node (offs=%1) contains errors (error code = %2")
                   .arg(h.bytenr)
                   .arg(kUnknownReadError));
        m_damaged = true;
        return false;
    }
    auto add = [&](const BtrFSKey& key, quint64 at) {
        if (index->records.size() >= maxLeaves)
            return false;
        BtrfsLeafIndex::Record record;
        record.first = key;
        record.logical = at;
        // The number equals the record's place in the list, and the addresses are appended in step
        // with it, so that runs and records line up.
        record.number = qint32(index->records.size());
        index->records.push_back(record);
        addresses->push_back(at);
        return true;
    };
    // Reached for a tree that is a single leaf, its root; the index then has one record. Leaves
    // under a level 1 node are normally added from their parent below.
    if (h.level == 0)
        return add(first, h.bytenr);
    for (quint32 i = 0; i < h.nritems; ++i) {
        BtrFSKey key;
        quint64 pointer = 0;
        if (!BtrFS_KeyPointer(node.constData(), int(n), int(i), &key, &pointer))
            break;
        if (pointer > last) {
            Report(QStringLiteral("BtrFS tree node contains errors (blk_offs=%1, key_offs=%2)")
                       .arg(h.bytenr)
                       .arg(kBtrfsHeaderSize + kBtrfsKeyPtrSize * int(i)));
            return false;
        }
        // A level 1 node already holds the first key and address of each leaf, so the leaves are
        // not read here. They are checked later, when ReadLeaf first loads them.
        if (h.level == 1) {
            if (!add(key, pointer))
                return false;
        } else if (!CollectLeaves(pointer, int(h.level), depth + 1, index, addresses)) {
            return false;
        }
    }
    return true;
}

// ---- Items of an index ----

namespace {

// Visits the items of the index from key on, in key order, until visit
// answers false or the items end; false when a leaf could not be read.
template <typename F> bool WalkItems(BtrfsLeafIndex* index, const BtrFSKey& from, int* error, F visit)
{
    *error = 0;
    // LeafFor gives -1 for a key before the first leaf, and the walk then starts at leaf 0.
    int number = qMax(index->LeafFor(from), 0);
    bool started = false;
    for (; number < index->Count(); ++number) {
        const char* leaf = index->ReadLeaf(number, error);
        if (!leaf)
            return false;
        const int n = int(index->nodeSize);
        const quint32 count = BtrFS_ReadHeader(leaf, n).nritems;
        for (quint32 i = 0; i < count; ++i) {
            BtrfsItem item;
            if (!BtrFS_LeafItem(leaf, n, int(i), &item))
                break;
            if (!started) {
                // The leaf that would hold the key usually begins with smaller ones, which are
                // passed over. Once one item has been visited, or the first leaf is done, the
                // comparison is no longer needed.
                if (item.key < from)
                    continue;
                started = true;
            }
            // A visitor that stops the walk is not an error, so the result is still true. The leaf
            // pointer it gets is good only during the call.
            if (!visit(leaf, number, int(i), item))
                return true;
        }
        started = true;
    }
    return true;
}

} // namespace

bool CVolumeBtrFS::ReadFolder(CEntryBtrFS* folder, int* error)
{
    *error = 0;
    BtrfsLeafIndex* index = LeafIndex(folder->GetTree());
    // m_damaged is tested after LeafIndex because building the index can set it. Both this case
    // and a folder argument that is not a directory return false with the error left at 0.
    if (!index || m_damaged || !(folder->GetAttributes() & AttrDirectory))
        return false;
    const quint64 id = folder->GetId();
    const quint64 tree = folder->GetTree();
    // Children are collected first and their inodes read after the walk: ReadInode loads other
    // leaves into the same cache and would overwrite the directory items being parsed here.
    QVector<CEntryBtrFS*> made;
    QVector<BtrfsDirEntry> entries;
    const bool read = WalkItems(index, BtrFSKey(id, BtrfsType::DirItem, 0), error,
                                [&](const char* leaf, int, int, const BtrfsItem& item) {
        // Items are in key order, so the first one of another object or type ends the folder.
        if (item.key.objectid != id || item.key.type != BtrfsType::DirItem)
            return false;
        BtrFS_ParseDirItem(leaf + item.dataOffset, int(item.dataSize), &entries);
        // One directory item can hold several names, as Btrfs puts names with the same hash under
        // one key. Types 1 and 2 are regular files and folders; other kinds, such as symbolic
        // links, are left out.
        for (const BtrfsDirEntry& entry : entries) {
            if ((entry.fileType != 1 && entry.fileType != 2) || entry.name.isEmpty() || entry.name.size() > 255)
                continue;
            quint64 childId = entry.location.objectid;
            quint64 childTree = tree;
            if (entry.location.type == BtrfsType::RootItem) {
                // A subvolume or snapshot: the root folder of a tree of its own.
                if (entry.fileType != 2 || !HasTree(entry.location.objectid))
                    continue;
                childTree = entry.location.objectid;
                childId = RootDirectory;
            } else if (entry.location.type != BtrfsType::InodeItem || childId <= RootDirectory
                       || childId >= quint64(-256) || childId == id) {
                continue;
            }
            const QString name = DecodeName(entry.name);
            if (name.isEmpty())
                continue;
            auto* child = new CEntryBtrFS(childId, this, folder, name.utf16(), 0,
                                          entry.fileType == 2 ? quint32(AttrDirectory) : 0u,
                                          CEntryBtrFS::StateInodeUnread);
            child->SetParentId(id);
            child->SetTree(childTree);
            made.append(child);
        }
        return true;
    });
    if (!read) {
        Report(QStringLiteral("BtrFS FS Root tree (offs=%1) is not readable (error code = %2")
                   .arg(quint64(qMax(index->LeafFor(BtrFSKey(id, BtrfsType::DirItem, 0)), 0)) * index->nodeSize)
                   .arg(*error ? *error : kUnknownReadError));
        // From now on ReadFolder refuses further folders, but the children made before the failure
        // stay and still get their inodes read.
        m_damaged = true;
    }
    // Names come in hash order, inode items in id order: reading them by id
    // reads each leaf once.
    std::sort(made.begin(), made.end(), [](CEntryBtrFS* a, CEntryBtrFS* b) {
        return a->GetTree() != b->GetTree() ? a->GetTree() < b->GetTree() : a->GetId() < b->GetId();
    });
    // A child whose inode cannot be read is kept and goes on carrying StateInodeUnread.
    for (CEntryBtrFS* child : made)
        ReadInode(child);
    return read;
}

// Looks for the exact inode key in the one leaf that could hold it, and on success fills the entry
// and notes the leaf, the item and the leaf's place on the volume. False leaves the entry as it
// was.
bool CVolumeBtrFS::ReadInode(CEntryBtrFS* entry)
{
    BtrfsLeafIndex* index = LeafIndex(entry->GetTree());
    if (!index)
        return false;
    const BtrFSKey key(entry->GetId(), BtrfsType::InodeItem, 0);
    const int number = index->LeafFor(key);
    if (number < 0)
        return false;
    int error = 0;
    const char* leaf = index->ReadLeaf(number, &error);
    if (!leaf) {
        Report(QStringLiteral("BtrFS FS Root tree (offs=%1) is not readable (error code = %2")
                   .arg(quint64(number) * index->nodeSize)
                   .arg(error ? error : kUnknownReadError));
        m_damaged = true;
        return false;
    }
    const int n = int(index->nodeSize);
    const quint32 count = BtrFS_ReadHeader(leaf, n).nritems;
    // Items are in key order: a binary search finds the inode item.
    int low = 0, high = int(count) - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        BtrfsItem item;
        if (!BtrFS_LeafItem(leaf, n, middle, &item))
            return false;
        const int order = BtrFS_CompareKeys(&item.key, &key);
        if (order < 0) {
            low = middle + 1;
        } else if (order > 0) {
            high = middle - 1;
        } else {
            BtrfsInodeItem inode;
            if (!BtrFS_ParseInode(leaf + item.dataOffset, int(item.dataSize), &inode))
                return false;
            entry->SetStateFlags(entry->GetStateFlags() & ~CEntryBtrFS::StateInodeUnread);
            SetEntryFromInode(entry, inode);
            entry->SetLeafNumber(number);
            entry->SetItemNumber(middle);
            const quint64 at = index->LeafPosition(number);
            // A leaf with no place on this volume is stored as offset 0.
            entry->SetLeafOffset(at == CEntryHandle::SparseStart ? 0 : qint64(at));
            return true;
        }
    }
    return false;
}

void CVolumeBtrFS::SetEntryFromInode(CEntryBtrFS* entry, const BtrfsInodeItem& inode)
{
    // Both bits are cleared before being set from the inode, so what the directory entry claimed
    // about being a folder gives way to the inode.
    quint32 attributes = entry->GetAttributes() & ~quint32(AttrReadOnly | AttrDirectory);
    if (inode.flags & 0x4)
        attributes |= AttrReadOnly;
    if (inode.IsFolder())
        attributes |= AttrDirectory;
    entry->SetAttributes(attributes);
    entry->SetSize(inode.size);
    // Times are cut to their low 32 bits. A time whose low half is zero, such as 0 or 4294967296,
    // raises the 0x2 state below.
    entry->SetTimes(quint32(inode.ctime), quint32(inode.mtime), quint32(inode.atime));
    if (quint32(inode.ctime) == 0 || quint32(inode.mtime) == 0 || quint32(inode.atime) == 0)
        entry->SetStateFlags(entry->GetStateFlags() | 0x2);
}

// ---- Data ----

bool CVolumeBtrFS::BuildDataRuns(quint64 tree, quint64 id, QVector<BtrfsPiece>* pieces, int* error,
                                 quint64 staleLeaf, quint64 size)
{
    // The pieces cover the file from offset 0 on, in order and without gaps. With staleLeaf 0 they
    // come from the tree's live index; otherwise staleLeaf is the logical address of a single old
    // leaf to read, and size is compared with what it held. On failure the list may be partly
    // filled and must not be used.
    pieces->clear();
    *error = 0;
    BtrfsLeafIndex* index = staleLeaf ? nullptr : LeafIndex(tree);
    if ((!index && !staleLeaf) || !m_logical) {
        *error = kUnknownReadError;
        return false;
    }
    quint64 position = 0;
    bool ok = true;
    auto visit = [&](const char* leaf, int, int, const BtrfsItem& item) {
        if (item.key.objectid != id || item.key.type != BtrfsType::ExtentData)
            return false;
        BtrfsFileExtent extent;
        const char* data = leaf + item.dataOffset;
        // An extent that starts before the end of the previous one overlaps it, so the list is
        // refused instead of guessing which one counts.
        if (!BtrFS_ParseFileExtent(data, int(item.dataSize), &extent) || extent.encryption || extent.otherEncoding
            || pieces->size() >= kMaxPieces || item.key.offset < position) {
            ok = false;
            return false;
        }
        // If the data so far ends at 4096 and the next extent starts at 12288, a hole of 8192
        // bytes is put in between.
        if (item.key.offset > position) {
            BtrfsPiece hole;
            hole.length = item.key.offset - position;
            pieces->append(hole);
            position = item.key.offset;
        }
        BtrfsPiece piece;
        if (extent.type == BtrfsExtent::Inline) {
            piece.kind = BtrfsPiece::Inline;
            piece.compression = extent.compression;
            piece.bytes = QByteArray(data + extent.inlineStart, extent.inlineLength);
            // Compressed inline data counts with its decoded size, since the file offsets of later
            // items are in decoded bytes.
            piece.decoded = extent.compression ? extent.ramBytes : quint64(extent.inlineLength);
            piece.length = piece.decoded;
            if (piece.decoded > kMaxCompressedExtent) {
                ok = false;
                return false;
            }
        } else if (extent.type == BtrfsExtent::Prealloc || extent.diskBytenr == 0) {
            // Preallocated space and extents without a disk address read as zeros in Btrfs, so
            // just a length is kept, as for a gap.
            piece.length = extent.numBytes;
        } else if (extent.type == BtrfsExtent::Regular) {
            piece.length = extent.numBytes;
            if (extent.compression) {
                piece.kind = BtrfsPiece::Compressed;
                piece.compression = extent.compression;
                piece.stored = extent.diskNumBytes;
                piece.decoded = extent.ramBytes;
                // A compressed extent is decoded from its start, so position is that of the whole
                // stored extent and skip applies to the decoded bytes. With 131072 bytes decoded
                // and a skip of 65536, at most 65536 bytes can belong to this piece.
                piece.skip = extent.offset;
                piece.position = m_logical->TranslateOffset(extent.diskBytenr);
                if (piece.stored == 0 || piece.stored > kMaxCompressedExtent || piece.decoded > kMaxCompressedExtent
                    || piece.skip > piece.decoded || piece.length > piece.decoded - piece.skip) {
                    ok = false;
                    return false;
                }
            } else {
                piece.kind = BtrfsPiece::Plain;
                // Uncompressed data is addressed directly: an extent at 1048576 with offset 8192
                // and length 4096 starts at 1056768, and its last byte is at 1060863.
                const quint64 start = extent.diskBytenr + extent.offset;
                piece.position = m_logical->TranslateOffset(start);
                // A deleted file's data may lie in a chunk freed since.
                if (piece.position == CEntryHandle::SparseStart && staleLeaf && piece.length)
                    piece.position = MapRemovedChunk(start, piece.length);
                // An extent lies in one chunk: its last byte maps beside its first.
                else if (piece.length
                         && m_logical->TranslateOffset(start + piece.length - 1) != piece.position + piece.length - 1) {
                    ok = false;
                    return false;
                }
            }
            // The data has no place on this volume, so the build fails; treating it as a hole
            // would pass missing data off as zeros.
            if (piece.position == CEntryHandle::SparseStart) {
                ok = false;
                return false;
            }
        } else {
            ok = false;
            return false;
        }
        // Pieces of length zero are dropped, as they would add nothing to position.
        if (piece.length) {
            pieces->append(piece);
            position += piece.length;
        }
        return true;
    };
    bool read = true;
    if (index) {
        read = WalkItems(index, BtrFSKey(id, BtrfsType::ExtentData, 0), error, visit);
    } else {
        // Only the one leaf: what other leaves held of the object is gone.
        const quint32 n = m_geometry.nodeSize;
        QByteArray node(int(n), '\0');
        read = ReadLogical(staleLeaf, n, node.data(), error);
        const quint32 count = read ? BtrFS_ReadHeader(node.constData(), int(n)).nritems : 0;
        for (quint32 i = 0; i < count && ok; ++i) {
            BtrfsItem item;
            if (!BtrFS_LeafItem(node.constData(), int(n), int(i), &item))
                break;
            // The leaf can begin with other objects or with this one's inode and names; these are
            // skipped, and visit ends the loop at the first item past the file's extents.
            if (item.key.objectid < id || (item.key.objectid == id && item.key.type < BtrfsType::ExtentData))
                continue;
            if (!visit(node.constData(), 0, int(i), item))
                break;
        }
        // An older leaf that does not cover the file does not hold all of it.
        if (position < size)
            ok = false;
        // An inode item that says empty beside data of the file is a copy
        // from before its size was written: how much is the file's is unknown.
        if (size == 0 && std::any_of(pieces->begin(), pieces->end(), [](const BtrfsPiece& p) {
                return p.kind != BtrfsPiece::Hole;
            }))
            ok = false;
    }
    if (!read || !ok) {
        // The visitor rejects extents without setting a code, so one is filled in here and a false
        // result comes with a nonzero error.
        if (!*error)
            *error = kUnknownReadError;
        return false;
    }
    return true;
}
