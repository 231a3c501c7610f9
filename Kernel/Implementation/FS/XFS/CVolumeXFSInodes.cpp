// Inodes of an XFS volume: where they lie, their data forks as runs (local
// data, extent lists and B+trees), and the entries of directories in their
// four forms (short form, single block, data blocks, B+tree).
//
// Every walk over on-disk trees is bounded: a child must sit one level below
// its parent, pointers must lie inside their group, and the number of blocks
// a walk visits is limited, so that a crafted loop ends with an error.

#include "CVolumeXFS.h"

#include "XfsScanState.h"
#include "Volumes/CEntryHandle.h"

#include <QPair>
#include <QVector>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// A read can fail and leave its error code at 0; the messages then show this value, so a failed
// read is not reported with code 0.
constexpr int kUnknownReadError = 13;
// Limits the level of a B+tree root kept in an inode, and with it the recursion of CollectBmbt,
// which goes down one level per call.
constexpr int kMaxLevels = 8;
// Directory data lies below this file offset; leaf and free-index blocks above.
constexpr quint64 kDirLeafOffset = 0x800000000ull;

} // namespace

// An inode number holds, from the top bits down, the group, the block in the group and the slot in
// the block. With 16 block bits and 3 slot bits, inode 1048672 is group 2, block 12, slot 0. A
// result of 0 means failure: the superblock lies at that offset, so no inode can.
quint64 CVolumeXFS::InodeOffset(quint64 inode) const
{
    const XfsGeometry& g = m_geometry;
    if (!g.blockSize || !g.inodeSize)
        return 0;
    const quint32 ag = g.AgNumber(inode);
    const quint64 low = inode & 0xFFFFFFFFull;
    // The low 32 bits can still contain bits of the group number above the block bits; the mask
    // takes them off.
    const quint64 block = (low >> g.inodePerBlockBits) & ((quint64(1) << g.agBlockBits) - 1);
    const quint64 index = inode & ((quint64(1) << g.inodePerBlockBits) - 1);
    // The group size need not be a power of two, so a block number can fit its bits and still lie
    // past the end of the group.
    if (ag >= g.agCount || block >= g.agBlocks)
        return 0;
    return quint64(ag) * g.agBytes + block * g.blockSize + index * g.inodeSize;
}

// Both the mount's flag and a fresh check against the geometry must pass, because the walks take
// the tree's root, depth and length from this copy of the header.
bool CVolumeXFS::ValidAgi(quint32 ag) const
{
    const XfsGeometry& g = m_geometry;
    return ag < m_ags.size() && (m_ags[ag]->flags & XfsCheck::AgiValid)
           && XFS_CheckAgi(g.agCount, g.agBlocks, g.blockSize, g.inodeSize, m_ags[ag]->agi, ag);
}

bool CVolumeXFS::ValidAgf(quint32 ag) const
{
    return ag < m_ags.size() && (m_ags[ag]->flags & XfsCheck::AgfValid) && m_ags[ag]->agf[0];
}

// Looks the inode up in the group's inode B+tree, while InodeOffset only computes where the number
// points. A nonzero result means a chunk record covers the inode; the record's free mask is not
// consulted here, so the inode may be a free one.
quint64 CVolumeXFS::LocateInode(quint32 ag, quint64 agInode)
{
    const XfsGeometry& g = m_geometry;
    if (ag >= g.agCount || !ValidAgi(ag))
        return 0;
    // The header copy is read as little-endian, unlike the tree blocks, which come from the volume
    // in big-endian order.
    const char* agi = m_ags[ag]->agi;
    quint64 offset = 0;
    if (!FindInodeChunk(ag, agInode, qFromLittleEndian<quint32>(agi + 20), agi, 0, &offset))
        return 0;
    return offset;
}

// Goes down one level per call, starting at depth 0 with the root. In a tree of three levels the
// blocks at depths 0, 1 and 2 must carry the levels 2, 1 and 0, so a pointer that leads back up
// fails the level test and the descent ends.
bool CVolumeXFS::FindInodeChunk(quint32 ag, quint64 agInode, quint64 block, const char* agi, int depth,
                                quint64* offset)
{
    const XfsGeometry& g = m_geometry;
    const quint32 rootLevel = qFromLittleEndian<quint32>(agi + 24);
    const quint32 length = qFromLittleEndian<quint32>(agi + 12);
    if (depth >= int(rootLevel) || block >= length)
        return false;
    QByteArray data(int(g.blockSize), '\0');
    int error = 0;
    if (!ReadVolumeBytes(quint64(ag) * g.agBytes + block * g.blockSize, g.blockSize, data.data(), &error)) {
        Report(QStringLiteral("Inode Block (ag.no=%1 oblk.no=%2) is not readable (error code = %3")
                   .arg(ag)
                   .arg(block)
                   .arg(error ? error : kUnknownReadError));
        return false;
    }
    XfsShortBlock h;
    XFS_ConvertShortBtreeBlock(data.constData(), g.crc, &h);
    if (!XFS_CheckInobtBlock(g, agi, h, block, ag) || h.level != rootLevel - 1 - quint32(depth) || h.count == 0)
        return false;
    const char* records = data.constData() + h.headerSize;
    if (h.level > 0) {
        // An inner block has room for all its keys first and for the pointers after them, 4 bytes
        // each. The pointers therefore start after capacity keys, not after count keys. With
        // 4096-byte blocks and a 56-byte header, 4040 / 8 gives 505 keys, and the pointers start
        // at byte 56 + 2020 = 2076.
        const quint32 capacity = (g.blockSize - h.headerSize) / 8;
        // The last key not above the inode.
        int lo = 0, hi = h.count - 1, found = -1;
        // With the keys 64, 128 and 256 and inode 200, the search ends with found = 1, the child
        // whose inodes start at 128.
        while (lo <= hi) {
            const int mid = (lo + hi) / 2;
            if (qFromBigEndian<quint32>(records + 4 * mid) <= agInode) {
                found = mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        // The inode lies below the first key, so no child can cover it.
        if (found < 0)
            return false;
        const quint32 child = qFromBigEndian<quint32>(records + 4 * capacity + 4 * found);
        if (child == block || child >= length)
            return false;
        return FindInodeChunk(ag, agInode, child, agi, depth + 1, offset);
    }
    // The same search over leaf records, which are 16 bytes long and start with the first inode of
    // their chunk.
    int lo = 0, hi = h.count - 1, found = -1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (qFromBigEndian<quint32>(records + 16 * mid) <= agInode) {
            found = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    if (found < 0 || !XFS_CheckInobtRecord(g, agi, records + 16 * found))
        return false;
    const quint64 first = qFromBigEndian<quint32>(records + 16 * found);
    // A record covers 64 inodes. With records at 128 and 256, inode 200 finds the one at 128,
    // which ends at 191: the inode lies in the gap between two chunks and is not in the tree.
    if (agInode > first + 63)
        return false;
    // The offset counts from the start of the file system, as ReadVolumeBytes is given it;
    // m_sbOffset is not part of it.
    const quint64 inodeBlock = agInode >> g.inodePerBlockBits;
    const quint64 index = agInode & ((quint64(1) << g.inodePerBlockBits) - 1);
    *offset = quint64(ag) * g.agBytes + inodeBlock * g.blockSize + index * g.inodeSize;
    return true;
}

// Returns the bytes as they are on the volume; the caller has to check and convert them. The inode
// number serves only the message.
bool CVolumeXFS::ReadInode(quint64 offset, QByteArray* raw, quint64 inode)
{
    const quint32 size = m_geometry.inodeSize;
    if (!size)
        return false;
    raw->resize(int(size));
    int error = 0;
    if (ReadVolumeBytes(offset, size, raw->data(), &error))
        return true;
    Report(QStringLiteral("INode (no.=%1, offs=%2) is not readable (error code = %3")
               .arg(inode)
               .arg(offset)
               .arg(error ? error : kUnknownReadError));
    return false;
}

// Block numbers in extents hold the group above agBlockBits, so they have gaps when the group size
// is no power of two. With 1000 blocks per group and 10 block bits, block 2053 is block 5 of group
// 2 and becomes 2005. The result may be used only when *ok is set.
quint64 CVolumeXFS::LinearBlock(quint64 fsBlock, bool* ok) const
{
    const XfsGeometry& g = m_geometry;
    const quint64 ag = fsBlock >> g.agBlockBits;
    const quint64 inAg = fsBlock & ((quint64(1) << g.agBlockBits) - 1);
    *ok = ag < g.agCount && inAg < g.agBlocks;
    return ag * g.agBlocks + inAg;
}

// ---- Data forks ----

bool CVolumeXFS::ReadForkExtents(const char* raw, const XfsInode& core, quint64 inode, std::vector<XfsExtent>* extents)
{
    const XfsGeometry& g = m_geometry;
    extents->clear();
    const int literal = core.LiteralOffset();
    const int forkSize = core.DataForkSize(g.inodeSize);
    if (forkSize <= 0)
        return false;
    const char* fork = raw + literal;
    bool ok = true;
    if (core.format == 2) {
        // The extent count comes from the disk. It is cut to what the fork can hold at 16 bytes an
        // extent, so nothing past the fork is decoded, and a count that had to be cut fails.
        const quint64 count = qMin<quint64>(core.extents, quint64(forkSize) / 16);
        for (quint64 i = 0; i < count; ++i)
            extents->push_back(XFS_DecodeExtent(fork + 16 * i));
        ok = count == core.extents;
    } else if (core.format == 3) {
        const quint16 level = qFromBigEndian<quint16>(fork);
        const quint16 count = qFromBigEndian<quint16>(fork + 2);
        // The root in the inode is a 4-byte header, then room for all keys, then the pointers, 8
        // bytes each. A fork of 336 bytes holds (336 - 4) / 16 = 20 of each, and its pointers
        // start at byte 164. The place of the pointers follows from the fork size, not from count.
        const int capacity = (forkSize - 4) / 16;
        if (level < 1 || level > kMaxLevels || count == 0 || count > capacity)
            return false;
        // Each block of the tree counts in the inode's blocks, so a walk
        // visits no more blocks than the inode holds.
        int budget = int(qMin<quint64>(core.blocks, quint64(g.agBlocks) * g.agCount) + 1);
        // The keys are not read. Walking the pointers from first to last has to give the extents
        // in file order, which the check after the walk confirms.
        for (int i = 0; i < count && ok; ++i) {
            const quint64 child = qFromBigEndian<quint64>(fork + 4 + 8 * capacity + 8 * i);
            ok = CollectBmbt(child, level - 1, inode, &budget, extents);
        }
    } else {
        return false;
    }
    // In file order, without overlaps.
    for (size_t i = 1; ok && i < extents->size(); ++i)
        if ((*extents)[i].fileOffset < (*extents)[i - 1].fileOffset + (*extents)[i - 1].count)
            ok = false;
    // An extent of 4 blocks at file block 0 lets the next one start at block 4 or later. A gap
    // between two extents passes, as it is a hole in the file.
    return ok;
}

// Appends the extents of the subtree below fsBlock. The budget is shared by the whole walk and
// drops before each read, so a tree whose pointers name the same blocks again and again still
// ends.
bool CVolumeXFS::CollectBmbt(quint64 fsBlock, int level, quint64 inode, int* budget, std::vector<XfsExtent>* extents)
{
    const XfsGeometry& g = m_geometry;
    bool inRange = false;
    const quint64 linear = LinearBlock(fsBlock, &inRange);
    if (!inRange || --*budget < 0)
        return false;
    QByteArray data(int(g.blockSize), '\0');
    int error = 0;
    if (!ReadVolumeBytes(linear * g.blockSize, g.blockSize, data.data(), &error)) {
        Report(QStringLiteral("Extent #%1, AG #%2, inode #%3, offset=%4 is not readable (error code = %5")
                   .arg(0)
                   .arg(fsBlock >> g.agBlockBits)
                   .arg(inode)
                   .arg(linear * g.blockSize)
                   .arg(error ? error : kUnknownReadError));
        return false;
    }
    XfsLongBlock h;
    XFS_ConvertLongBtreeBlock(data.constData(), g.crc, &h);
    // The block must have the level its parent expects, which keeps a pointer from leading
    // sideways or back up.
    if (h.level != level || !XFS_CheckBmbtBlock(g, h, kMaxLevels))
        return false;
    // Version 5 blocks record their own position, in 512-byte units, and the inode that owns them.
    // At linear block 10 with 4096-byte blocks the position must be 80. A well-formed block that
    // belongs to another file fails here.
    if (g.crc && (h.blockNumber != linear * (g.blockSize / 512) || h.owner != inode))
        return false;
    const char* records = data.constData() + h.headerSize;
    if (level == 0) {
        for (int i = 0; i < h.count; ++i)
            extents->push_back(XFS_DecodeExtent(records + 16 * i));
        return true;
    }
    // Keys and pointers take 8 bytes each, and the pointers again start after the room for all
    // keys.
    const quint32 capacity = (g.blockSize - h.headerSize) / 16;
    for (int i = 0; i < h.count; ++i) {
        const quint64 child = qFromBigEndian<quint64>(records + 8 * capacity + 8 * i);
        if (!CollectBmbt(child, level - 1, inode, budget, extents))
            return false;
    }
    return true;
}

// The run starts include m_sbOffset, and holes are marked with SparseStart. Runs cover whole
// blocks, so together they can be longer than *size, which is the real end of the data. A false
// result can come with lists that are partly or even completely filled.
bool CVolumeXFS::ReadInodeRuns(quint64 inode, QVector<quint64>* starts, QVector<quint64>* lengths, quint64* size)
{
    const XfsGeometry& g = m_geometry;
    starts->clear();
    lengths->clear();
    *size = 0;
    const quint64 offset = InodeOffset(inode);
    QByteArray raw;
    if (!offset || !ReadInode(offset, &raw, inode))
        return false;
    XfsInode core;
    if (!XFS_CheckInode(g, raw.constData(), g.AgNumber(inode), g.AgInode(inode))
        || !XFS_ConvertInode(raw.constData(), raw.size(), &core) || !(core.IsRegular() || core.IsLink()))
        return false;
    const quint64 fileSize = quint64(core.size);
    *size = fileSize;
    if (core.format == 1) {
        // Local data lies in the inode itself, so the single run points into the inode. A size
        // beyond the fork is cut to the fork.
        const quint64 inside = qMin<quint64>(fileSize, quint64(core.DataForkSize(g.inodeSize)));
        starts->append(m_sbOffset + offset + quint64(core.LiteralOffset()));
        lengths->append(inside);
        return true;
    }
    std::vector<XfsExtent> extents;
    if (!ReadForkExtents(raw.constData(), core, inode, &extents))
        return false;
    quint64 mapped = 0, blocks = 0;
    for (const XfsExtent& e : extents) {
        bool inRange = false;
        const quint64 linear = LinearBlock(e.startBlock, &inRange);
        // LinearBlock checks only the first block of the extent; this also keeps its end inside
        // the data blocks.
        if (!inRange || linear + e.count > g.dataBlocks)
            return false;
        const quint64 at = e.fileOffset * g.blockSize;
        // The extents leave holes out, so a hole gets a sparse run of its own. With 4096-byte
        // blocks, a first extent at file block 2 is preceded by a sparse run of 8192 bytes. The
        // offset cannot fall below mapped, as ReadForkExtents refuses overlaps.
        if (at > mapped) {
            starts->append(CEntryHandle::SparseStart);
            lengths->append(at - mapped);
        }
        // Allocated but never written: reads as zeros.
        starts->append(e.unwritten ? CEntryHandle::SparseStart : m_sbOffset + linear * g.blockSize);
        lengths->append(quint64(e.count) * g.blockSize);
        mapped = at + quint64(e.count) * g.blockSize;
        blocks += e.count;
    }
    // The file ends in a hole; without this run the list would be shorter than the file.
    if (mapped < fileSize) {
        starts->append(CEntryHandle::SparseStart);
        lengths->append(fileSize - mapped);
    }
    // The inode's block count also holds its B+tree and attribute blocks.
    const bool exact = core.format == 2 && core.forkOffset == 0;
    // Extents of 3 and 5 blocks need a block count of exactly 8 in a plain extent list without an
    // attribute fork, and of 8 or more otherwise.
    return exact ? blocks == core.blocks : blocks <= core.blocks;
}

// ---- Directories ----

void CVolumeXFS::AddDirEntryRecord(CEntryXFS* directory, quint64 inode, quint8 fileType, const QString& name)
{
    if (!m_scan || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return;
    XfsDirEntryRecord record{directory, inode, fileType, name};
    // Type 2 is a directory. ScanEnd joins this list first. On a volume without type bytes each
    // name has type 0 and goes to the other list, where LinkEntryRecord looks among the folders
    // too.
    if (fileType == 2)
        m_scan->subdirRecords.append(record);
    else
        m_scan->otherRecords.append(record);
}

// Extents that fail a check give no names at all: the blocks are read only from a complete list.
void CVolumeXFS::ReadDirectory(CEntryXFS* entry, const char* raw, const XfsInode& core, quint64 inode)
{
    if (core.format == 1) {
        ReadShortformDir(entry, raw, core);
        return;
    }
    std::vector<XfsExtent> extents;
    if (!ReadForkExtents(raw, core, inode, &extents) || extents.empty())
        return;
    ReadDirBlocks(entry, extents, inode);
}

void CVolumeXFS::ReadShortformDir(CEntryXFS* entry, const char* raw, const XfsInode& core)
{
    const XfsGeometry& g = m_geometry;
    // Both the fork and the inode's size limit the parse; the smaller one counts.
    const int forkSize = qMin(core.DataForkSize(g.inodeSize), int(qMax<qint64>(core.size, 0)));
    const char* fork = raw + core.LiteralOffset();
    if (forkSize < 6)
        return;
    const int count = quint8(fork[0]);
    // A nonzero second byte makes the inode numbers of the whole list 8 bytes wide, the parent's
    // included. The entries then start at byte 10 instead of 6.
    const bool wide = fork[1] != 0;
    const int width = wide ? 8 : 4;
    const quint64 parent = wide ? qFromBigEndian<quint64>(fork + 2) : qFromBigEndian<quint32>(fork + 2);
    // The short form stores the parent in its header instead of a ".." entry. A directory that
    // names itself, as the root does, keeps the parent it already has.
    if (parent && parent != entry->GetId())
        entry->SetParentInode(parent);
    const bool ftype = g.HasFtype();
    int at = 2 + width;
    for (int i = 0; i < count; ++i) {
        if (at + 3 > forkSize)
            break;
        const int nameLength = quint8(fork[at]);
        // An entry is the name length, two bytes not used here, the name, the type byte if there
        // is one, and the inode number. For "abc" with a type and a narrow number that is 3 + 3 +
        // 1 + 4 = 11 bytes.
        const int size = 3 + nameLength + (ftype ? 1 : 0) + width;
        // With a bad length the start of the next entry is unknown, so the list ends here. The
        // names already added stay.
        if (nameLength == 0 || at + size > forkSize)
            break;
        const QString name = DecodeName(fork + at + 3, nameLength);
        if (name.isEmpty())
            break;
        const quint8 type = ftype ? quint8(fork[at + 3 + nameLength]) : 0;
        const char* number = fork + at + 3 + nameLength + (ftype ? 1 : 0);
        const quint64 child = wide ? qFromBigEndian<quint64>(number) : qFromBigEndian<quint32>(number);
        // This step comes before the type test, so that an entry with an unknown type is skipped
        // and those after it are still read.
        at += size;
        if (ftype && type > 9)
            continue;
        AddDirEntryRecord(entry, child, type, name);
    }
}

// The extents are all checked before the first block is read, so one unwritten or misplaced extent
// in the data range leaves the directory without names.
void CVolumeXFS::ReadDirBlocks(CEntryXFS* entry, const std::vector<XfsExtent>& extents, quint64 inode)
{
    const XfsGeometry& g = m_geometry;
    const quint32 dirBlock = g.dirBlockSize;
    if (!dirBlock || dirBlock < g.blockSize)
        return;
    // The data blocks as one run list in file order.
    CEntryHandle runs(this, 0);
    // A directory block can span several file system blocks in separate extents; the run list lets
    // it be read as one piece. With a blockLog of 12 and a dirBlockLog of 1 the shift is 13, or 8
    // KiB.
    runs.SetBlockShift(quint8(g.blockLog + g.dirBlockLog));
    quint64 mapped = 0;
    // The stretches of the file that extents map, adjacent ones joined: only
    // their directory blocks are read, not the holes between them.
    QVector<QPair<quint64, quint64>> stretches;
    for (const XfsExtent& e : extents) {
        const quint64 at = e.fileOffset * g.blockSize;
        // The extents are in file order, so the first one at or above the leaf offset ends the
        // data blocks.
        if (at >= kDirLeafOffset)
            break;
        bool inRange = false;
        const quint64 linear = LinearBlock(e.startBlock, &inRange);
        if (!inRange || linear + e.count > g.dataBlocks || e.unwritten)
            return;
        // The sparse run keeps offsets in the run list equal to offsets in the directory.
        if (at > mapped)
            runs.AddRun(CEntryHandle::SparseStart, at - mapped);
        const quint64 length = qMin<quint64>(quint64(e.count) * g.blockSize, kDirLeafOffset - at);
        runs.AddRun(m_sbOffset + linear * g.blockSize, length);
        // With 8 KiB directory blocks on 4 KiB blocks, extents at file blocks 0 and 1 each hold
        // half a directory block. Only the joined stretch from 0 to 8192 holds a whole one.
        if (!stretches.isEmpty() && stretches.last().second == at)
            stretches.last().second = at + length;
        else
            stretches.append({at, at + length});
        mapped = at + length;
    }
    QByteArray block(int(dirBlock), '\0');
    for (const auto& stretch : stretches) {
        // Only directory blocks that lie fully inside the stretch are read. For 8 KiB blocks and a
        // stretch from 4096 to 20480, the start rounds up to 8192; that block ends at 16384, and
        // the next would end at 24576, past the stretch.
        for (quint64 at = (stretch.first + dirBlock - 1) / dirBlock * dirBlock; at + dirBlock <= stretch.second;
             at += dirBlock) {
            if (!ReadDirBlock(entry, &runs, at, block.data(), inode))
                return;
        }
    }
}

// One directory block at the offset of the directory's runs; false when it
// could not be read or failed its checks, which ends the directory.
bool CVolumeXFS::ReadDirBlock(CEntryXFS* entry, CEntryHandle* runs, quint64 at, char* buffer, quint64 inode)
{
    const XfsGeometry& g = m_geometry;
    const quint32 dirBlock = g.dirBlockSize;
    const bool v5 = g.crc;
    const quint32 header = v5 ? 64 : 16;
    const quint64 position = runs->TranslateOffset(at);
    // A hole is no error: returning true lets the directory go on with its next block.
    if (position == CEntryHandle::SparseStart)
        return true;
    int error = 0;
    if (!runs->Read(at, dirBlock, buffer, &error)) {
        Report(QStringLiteral("Extent #%1, AG #%2, inode #%3, offset=%4 is not readable (error code = %5")
                   .arg(0)
                   .arg(g.AgNumber(inode))
                   .arg(g.AgInode(inode))
                   .arg(position)
                   .arg(error ? error : kUnknownReadError));
        return false;
    }
    const char* data = buffer;
    // A version 5 header is checked against the block's position in 512-byte units and the owning
    // inode. The position counts from the start of the file system, so m_sbOffset is taken off
    // first.
    const bool good = v5 ? XFS_CheckDir3BlockHeader(g, data, dirBlock, (position - m_sbOffset) / 512, inode)
                         : XFS_CheckDirBlockHeader(data, dirBlock);
    if (!good)
        return false;
    quint32 end = dirBlock;
    if (!memcmp(data, v5 ? "XDB3" : "XD2B", 4)) {
        // A single-block directory: its leaf entries and tail close the block.
        const quint32 leaves = qFromBigEndian<quint32>(data + dirBlock - 8);
        // The block's last 8 bytes begin with the number of leaf entries, 8 bytes each. With 10 of
        // them in a 4096-byte block, the names end at 4096 - 8 - 80 = 4008. If the count cannot
        // fit, only the 8 bytes of the tail are left out.
        end = quint64(leaves) * 8 + 8 + header <= dirBlock ? dirBlock - 8 - leaves * 8 : dirBlock - 8;
    }
    WalkDirBlock(entry, data, header, end);
    return true;
}

void CVolumeXFS::WalkDirBlock(CEntryXFS* entry, const char* block, quint32 start, quint32 end)
{
    const bool ftype = m_geometry.HasFtype();
    quint32 at = start;
    // At least 8 bytes must be left, enough for the tag and length of unused space or the inode
    // number of an entry.
    while (at + 8 <= end) {
        // An entry starts with its inode number; 0xFFFF in the top two bytes marks unused space
        // instead, with its length in the next two.
        if (qFromBigEndian<quint16>(block + at) == 0xFFFF) {
            if (!XFS_CheckDirUnused(block, end, at))
                return;
            at += qFromBigEndian<quint16>(block + at + 2);
            continue;
        }
        // The first entry that fails ends the block, as its length cannot lead to the next one.
        // Names added before it stay.
        if (!XFS_CheckDirEntry(block, end, at, ftype))
            return;
        const quint32 nameLength = quint8(block[at + 8]);
        const quint64 child = qFromBigEndian<quint64>(block + at);
        // The type byte follows the name directly: after a name of 3 bytes it is at offset 12 of
        // the entry.
        const quint8 type = ftype ? quint8(block[at + 9 + nameLength]) : 0;
        // A name that decodes to nothing is dropped by AddDirEntryRecord and the walk goes on,
        // while the short form stops at such a name.
        AddDirEntryRecord(entry, child, type, DecodeName(block + at + 9, int(nameLength)));
        at += XFS_DirEntrySize(nameLength, ftype);
    }
}
