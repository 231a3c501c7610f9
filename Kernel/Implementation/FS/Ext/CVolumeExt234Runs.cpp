// Data runs of an inode: block maps with indirect blocks, extent trees and
// inline data, as byte runs over the volume. Files are built leniently (a bad
// block number becomes a hole and is reported), folders strictly (any fault
// fails the folder). Holes and uninitialised extents read as zeros; a tree
// that loops, goes too deep or runs backwards fails.

#include "CVolumeExt234.h"

#include "Structures/ByteReader.h"
#include "Structures/ExtExtent.h"
#include "Structures/ExtInode.h"
#include "Volumes/CEntryHandle.h"

#include <QSet>
#include <QVector>

namespace {

// Marks a run as a hole. It is not a byte position and must stay out of any sum or comparison of
// positions.
constexpr quint64 kSparse = CEntryHandle::SparseStart;
// After the twelve direct numbers, i_block holds one number for each level: index 12 single, 13
// double and 14 triple indirect.
constexpr int kIndirectLevels = 3;
constexpr int kDirectBlocks = 12;
// A file's indirect block with this many bad numbers is given up.
constexpr int kMaxBadEntries = 3;
// The 60 bytes of i_block hold a 12-byte header and four entries of 12 bytes.
constexpr quint32 kRootExtentEntries = 4;
// Beyond the nodes a sound tree needs for its blocks.
constexpr quint64 kExtraNodeVisits = 64;
constexpr int kUnknownReadError = 13;

} // namespace

// Gathers the runs of one inode; merges neighbouring runs and holes as it goes,
// so a block map of a large file does not make one run per block.
class ExtRunCollector {
public:
    // needed is a count of blocks, not bytes. The volume is held by reference, so it must outlive
    // the collector. m_g has to stay declared before m_pointersPerBlock, whose initialiser reads
    // it: 4096-byte blocks hold 1024 numbers of 4 bytes.
    ExtRunCollector(CVolumeExt234* volume, quint64 inode, bool folder, quint64 needed)
        : m_volume(volume), m_g(volume->GetGeometry()), m_inode(inode), m_folder(folder), m_needed(needed),
          m_pointersPerBlock(m_g.blockSize / 4)
    {
    }

    bool CollectBlockMapRuns(const ExtInode& inode);
    bool CollectExtentRuns(const ExtInode& inode);
    // Counts holes as well as mapped blocks, and after a failure tells how far the collection got.
    quint64 Produced() const { return m_produced; }
    const QVector<quint64>& Starts() const { return m_starts; }
    const QVector<quint64>& Lengths() const { return m_lengths; }

private:
    bool CollectIndirectRuns(quint64 block, int level);
    bool CollectExtentNodeRuns(quint64 block, int expectedDepth);
    bool CollectExtentEntries(const char* node, quint32 length, const ExtExtentHeader& header);
    bool CollectExtent(const ExtExtent& extent);
    void AddRun(quint64 start, quint64 bytes);
    void AddBlocks(quint64 block, quint64 count);
    void AddHoles(quint64 count);
    quint64 Span(int level) const;
    // The last extent may run past m_needed, and a plain difference would then wrap to a huge
    // count.
    quint64 Left() const { return m_needed > m_produced ? m_needed - m_produced : 0; }
    void ReportOutOfRange(quint64 value);
    void ReportDamaged(quint64 firstBlock);
    void ReportIndirectEntry(int level, quint64 block, quint64 index, quint64 value);

    CVolumeExt234* m_volume;
    const ExtGeometry& m_g;
    quint64 m_inode;
    // Selects the strict rules, under which faults that a file survives as a hole fail the
    // collection.
    bool m_folder;
    quint64 m_needed;
    quint64 m_pointersPerBlock;
    // Also the file block at which the next run begins. It has to grow with every run added, or
    // the runs after it would shift within the file.
    quint64 m_produced = 0;
    // Parallel to m_lengths: the same index in both describes one run, so they are appended to
    // together.
    QVector<quint64> m_starts;
    QVector<quint64> m_lengths;
    // Extent tree nodes read so far; block maps do not use it.
    QSet<quint64> m_visited;
};

// Extends the last run if the new one continues it. With 4096-byte blocks, block 100 starts at
// 409600 and block 101 at 413696, which is 409600 + 4096, so the two become one run of 8192 bytes.
// Two holes in a row merge too. An empty run is dropped, so callers may add a gap of 0 blocks
// without a test.
void ExtRunCollector::AddRun(quint64 start, quint64 bytes)
{
    if (bytes == 0)
        return;
    if (!m_starts.isEmpty()) {
        quint64& lastStart = m_starts.last();
        quint64& lastLength = m_lengths.last();
        const bool bothHoles = start == kSparse && lastStart == kSparse;
        const bool continues = start != kSparse && lastStart != kSparse && lastStart + lastLength == start;
        if (bothHoles || continues) {
            lastLength += bytes;
            return;
        }
    }
    m_starts.append(start);
    m_lengths.append(bytes);
}

// One or more blocks from block on; block 0 is a hole.
void ExtRunCollector::AddBlocks(quint64 block, quint64 count)
{
    // Block numbers count from the start of the volume, so its start offset is added to get the
    // run's position. The block is not checked against the volume here; callers do that first.
    const quint64 bytes = count * m_g.blockSize;
    AddRun(block ? block * m_g.blockSize + m_volume->GetStartOffset() : kSparse, bytes);
    m_produced += count;
}

void ExtRunCollector::AddHoles(quint64 count)
{
    AddRun(kSparse, count * m_g.blockSize);
    m_produced += count;
}

// File blocks that one number maps when level levels of indirect blocks lie below it. With 1024
// numbers per block that is 1024 for level 1 and 1048576 for level 2; level 0 gives 1, the data
// block itself.
quint64 ExtRunCollector::Span(int level) const
{
    quint64 span = 1;
    for (int i = 0; i < level; ++i)
        span *= m_pointersPerBlock;
    return span;
}

void ExtRunCollector::ReportOutOfRange(quint64 value)
{
    m_volume->Report(QStringLiteral("Block in datarun is out of range: inode %1, value %2").arg(m_inode).arg(value));
}

void ExtRunCollector::ReportDamaged(quint64 firstBlock)
{
    m_volume->Report(QStringLiteral("Data Extent is damaged: inode %1, start blok %2, counted block %3")
                         .arg(m_inode)
                         .arg(firstBlock)
                         .arg(m_produced));
}

// ---- Block maps ----

bool ExtRunCollector::CollectBlockMapRuns(const ExtInode& inode)
{
    // Takes the direct numbers first and then the three indirect trees, in file order, and stops
    // as soon as the needed blocks are there. Numbers beyond the file's end are not looked at.
    const quint64 count = m_g.blockCount;
    for (int i = 0; i < kDirectBlocks && m_produced < m_needed; ++i) {
        quint64 number = inode.block[i];
        bool repeated = false;
        // Zeros are left out of the comparison, since a file may have many holes, while the same
        // real block twice in one inode is damage.
        for (int j = 0; j < i && number; ++j)
            repeated = repeated || inode.block[j] == number;
        if (number >= count || repeated) {
            m_volume->Report(QStringLiteral("Block in datarun is out of range: inode %1, index %2, value %3")
                                 .arg(m_inode)
                                 .arg(i)
                                 .arg(number));
            if (m_folder)
                return false;
            // The slot still yields one block, as a hole, so the blocks after it keep their
            // offsets.
            number = 0;
        }
        AddBlocks(number, 1);
    }
    for (int level = 1; level <= kIndirectLevels && m_produced < m_needed; ++level) {
        const int index = kDirectBlocks - 1 + level;
        const quint64 number = inode.block[index];
        bool repeated = false;
        // Compares with the direct numbers as well, so an indirect block that is also listed as
        // data is caught.
        for (int j = 0; j < index && number; ++j)
            repeated = repeated || inode.block[j] == number;
        if (number == 0 || number >= count || repeated) {
            if (m_folder)
                return false;
            // A missing indirect block is a hole over everything it would map,
            // so that the blocks after it keep their places.
            if (number)
                m_volume->Report(QStringLiteral("Block in datarun is out of range: inode %1, index %2, value %3")
                                     .arg(m_inode)
                                     .arg(index)
                                     .arg(number));
            // Cut to what the file still needs: with 20 blocks needed and 12 produced, a missing
            // single indirect block adds 8 holes, not 1024.
            AddHoles(qMin(Span(level), Left()));
            continue;
        }
        if (!CollectIndirectRuns(number, level))
            return false;
    }
    // False when the size asks for more blocks than the whole map can reach.
    return m_produced >= m_needed;
}

void ExtRunCollector::ReportIndirectEntry(int level, quint64 block, quint64 index, quint64 value)
{
    m_volume->Report(QStringLiteral("Block in datarun is out of range. inode %1, level %2, block %3, index %4, value %5")
                         .arg(m_inode)
                         .arg(level)
                         .arg(block)
                         .arg(index)
                         .arg(value));
}

// Level 1 holds the numbers of data blocks; a higher level holds those of indirect blocks one
// level down, so the recursion is at most three deep.
bool ExtRunCollector::CollectIndirectRuns(quint64 block, int level)
{
    if (level < 1 || level > kIndirectLevels)
        return false;
    if (block >= m_g.blockCount) {
        ReportOutOfRange(block);
        if (m_folder)
            return false;
        block = 0;
    }
    // Starts as zeros, and zeros mean holes. A file's indirect block that is out of range or
    // unreadable thus becomes a hole over its whole span, by the same loop that handles a good
    // one.
    QByteArray data(int(m_g.blockSize), '\0');
    if (block) {
        int error = 0;
        if (!m_volume->ReadBlock(block, data.data(), &error)) {
            m_volume->Report(QStringLiteral("Unable to read datarun, Block %1 (code: #%2)")
                                 .arg(block)
                                 .arg(error ? error : kUnknownReadError));
            if (m_folder)
                return false;
            data.fill('\0');
        }
    }
    const ByteReader b(data);
    // Finds repeats within this one block only; a number used in another indirect block is not
    // noticed.
    QSet<quint32> seen;
    int bad = 0;
    for (quint64 i = 0; i < m_pointersPerBlock && m_produced < m_needed; ++i) {
        quint32 number = b.LE32(4 * i);
        if (number && (number >= m_g.blockCount || seen.contains(number))) {
            ReportIndirectEntry(level, block, i, number);
            // The count is kept per indirect block: the first two bad numbers of a file become
            // holes and the third fails the collection. In a folder the first one does.
            if (m_folder || ++bad >= kMaxBadEntries)
                return false;
            number = 0;
        }
        if (number)
            seen.insert(number);
        // A zero needs no case of its own at this level, because AddBlocks turns block 0 into a
        // hole.
        if (level == 1)
            AddBlocks(number, 1);
        else if (number == 0)
            AddHoles(qMin(Span(level - 1), Left()));
        else if (!CollectIndirectRuns(number, level - 1))
            return false;
    }
    return true;
}

// ---- Extent trees ----

bool ExtRunCollector::CollectExtentRuns(const ExtInode& inode)
{
    // The root node lies in the inode itself, so it is decoded from there and has a lower entry
    // limit than the nodes in blocks.
    const char* root = inode.blockBytes;
    const quint32 rootLength = kExtInodeBlockBytes;
    ExtExtentHeader header;
    if (!(inode.flags & kExtInodeExtents) || !Ext234_DecodeExtentHeader(root, rootLength, &header))
        return false;
    // An empty tree is sound only for a file that needs no blocks.
    if (header.entries == 0)
        return m_needed == 0;
    if (header.entries > kRootExtentEntries || header.depth > kExtMaxExtentDepth)
        return false;
    if (!CollectExtentEntries(root, rootLength, header))
        return false;
    if (m_produced >= m_needed)
        return true;
    // A file may end in a hole that no extent maps; a folder may not.
    if (m_folder)
        return false;
    // A file of 10 blocks whose last extent ends after block 6 gets one hole of 3 blocks here.
    AddHoles(Left());
    return true;
}

bool ExtRunCollector::CollectExtentNodeRuns(quint64 block, int expectedDepth)
{
    // A node met twice is a loop or a shared subtree; a sound tree needs
    // no more nodes than it has blocks.
    if (m_visited.contains(block) || quint64(m_visited.size()) > 2 * m_needed + kExtraNodeVisits) {
        ReportDamaged(block);
        return false;
    }
    // Entered before its entries are followed, so that a child that points back to this node is
    // recognised.
    m_visited.insert(block);
    QByteArray data(int(m_g.blockSize), '\0');
    int error = 0;
    if (!m_volume->ReadBlock(block, data.data(), &error)) {
        m_volume->Report(QStringLiteral("Data Extent is damaged: inode %1, start block %2, error_code %3")
                             .arg(m_inode)
                             .arg(block)
                             .arg(error ? error : kUnknownReadError));
        return false;
    }
    ExtExtentHeader header;
    // The depth must be the parent's less one, which also bounds the recursion. The header takes
    // the room of one entry, so the count has to stay below the quotient: 4096 / 12 is 341, and at
    // most 340 entries fit.
    if (!Ext234_DecodeExtentHeader(data.constData(), m_g.blockSize, &header) || header.depth != expectedDepth
        || header.entries > header.maxEntries || header.entries >= m_g.blockSize / kExtExtentEntrySize)
        return false;
    return CollectExtentEntries(data.constData(), m_g.blockSize, header);
}

bool ExtRunCollector::CollectExtentEntries(const char* node, quint32 length, const ExtExtentHeader& header)
{
    // Entries past the needed blocks are not decoded, so damage there does not fail the inode.
    for (quint32 i = 0; i < header.entries && m_produced < m_needed; ++i) {
        if (header.depth == 0) {
            ExtExtent extent;
            if (!Ext234_DecodeExtent(node, length, i, &extent) || !CollectExtent(extent))
                return false;
            continue;
        }
        ExtExtentIndex index;
        if (!Ext234_DecodeExtentIndex(node, length, i, &index))
            return false;
        if (index.child >= m_g.blockCount) {
            ReportOutOfRange(index.child);
            return false;
        }
        // A subtree may not start before what has been produced. If it starts later, nothing is
        // added here: the first extent below it fills the gap itself.
        if (index.firstBlock < m_produced) {
            ReportDamaged(index.firstBlock);
            return false;
        }
        if (!CollectExtentNodeRuns(index.child, header.depth - 1))
            return false;
    }
    return true;
}

bool ExtRunCollector::CollectExtent(const ExtExtent& extent)
{
    // Extents run forwards; the space between two is a hole.
    if (extent.firstBlock < m_produced || extent.length == 0) {
        ReportDamaged(extent.firstBlock);
        return false;
    }
    // Space mapped beyond the end of the file is no fault; it just adds no run.
    if (extent.firstBlock >= m_needed)
        return true;
    // Fills the gap up to the extent: with 6 blocks produced, an extent for file block 10 first
    // gets 4 blocks of hole.
    AddHoles(extent.firstBlock - m_produced);
    quint64 start = extent.start;
    if (start >= m_g.blockCount) {
        ReportOutOfRange(start);
        // Block 0 makes the extent a hole of the same length, so the extents after it keep their
        // places.
        start = 0;
    }
    // Blocks of an uninitialised extent hold whatever was there before.
    if (extent.uninitialized)
        AddHoles(extent.length);
    else
        AddBlocks(start, extent.length);
    return true;
}

// ---- The volume's part ----

bool CVolumeExt234::IsInlineInode(const ExtInode& decoded) const
{
    // The inode's flag counts only on a volume that has the feature; elsewhere its i_block is read
    // as a block map or an extent tree.
    return m_geometry.inlineData && (decoded.flags & kExtInodeInlineData);
}

// The handle is emptied first and stays empty on failure. blockCount is set even then, to the
// blocks reached; for inline data it is 0.
bool CVolumeExt234::CollectDataRuns(quint64 inode, quint64 size, const QByteArray& record, CEntryHandle* handle,
                                    quint64* blockCount)
{
    if (blockCount)
        *blockCount = 0;
    handle->Clear();
    ExtInode decoded;
    if (!m_geometry.blockSize || !Ext234_DecodeInode(record.constData(), quint32(record.size()), &decoded))
        return false;
    if (IsInlineInode(decoded)) {
        const qint64 position = InodePosition(inode);
        if (position < 0)
            return false;
        // Inline data has no blocks of its own: the run points at the i_block bytes within the
        // inode's record in the inode table.
        handle->AddRun(quint64(position) + kExtInodeBlockOffset, kExtInodeBlockBytes);
        if (size <= kExtInodeBlockBytes)
            return true;
        // The rest lives in the record's "system.data" attribute.
        quint32 offset = 0, length = 0;
        if (!Ext234_FindInlineDataTail(record.constData(), quint32(record.size()), &offset, &length)
            || kExtInodeBlockBytes + quint64(length) < size) {
            // The run over i_block is already in the handle and is taken out again, so that a
            // failure does not leave half a file. A size of 100 needs a tail of at least 40 bytes
            // after the first 60.
            handle->Clear();
            return false;
        }
        handle->AddRun(quint64(position) + offset, length);
        return true;
    }

    // Rounds up without adding to size, which could overflow: 4097 bytes at a block size of 4096
    // need 2 blocks.
    quint64 needed = size / m_geometry.blockSize + (size % m_geometry.blockSize ? 1 : 0);
    const bool extents = m_geometry.version == 4 && (decoded.flags & kExtInodeExtents);
    // A damaged size cannot make a block map ask for more blocks than the volume
    // or its storage has (the block count may be damaged too).
    if (!extents && m_geometry.blockCount >= 2)
        needed = qMin(needed, m_geometry.blockCount - 2);
    // An extent tree is not capped: a hole in it is one run however long it is, while a block map
    // is walked number by number.
    if (!extents)
        needed = qMin(needed, GetHeldBytes() / m_geometry.blockSize);
    ExtRunCollector collector(this, inode, decoded.IsFolder(), needed);
    const bool ok = extents ? collector.CollectExtentRuns(decoded) : collector.CollectBlockMapRuns(decoded);
    // Runs gathered before a fault are not handed over.
    if (ok)
        handle->AddRuns(collector.Starts(), collector.Lengths());
    if (blockCount)
        *blockCount = collector.Produced();
    return ok;
}

// Answers what the inode looks like as check bits and fills the handle alongside. The bits do not
// say whether the runs were built; an empty handle does. firstBlock stays -1 if there are no runs
// or the data begins with a hole.
quint64 CVolumeExt234::BuildDataRuns(quint64 inode, const QByteArray& record, qint64* firstBlock,
                                     CEntryHandle* handle)
{
    *firstBlock = -1;
    handle->Clear();
    ExtInode decoded;
    // Inode numbers start at 1 and the root is number 2; anything below that is refused along with
    // numbers past the inode count.
    if (inode < 2 || inode > m_geometry.inodeCount || !m_geometry.blockSize
        || !Ext234_DecodeInode(record.constData(), quint32(record.size()), &decoded))
        return 0;
    const quint64 size = decoded.Size();
    const quint64 needed = size / m_geometry.blockSize + (size % m_geometry.blockSize ? 1 : 0);
    quint64 flags = 0;
    if (decoded.IsRegularFile())
        flags |= ExtCheck::RegularFile;
    if (decoded.IsFolder())
        flags |= ExtCheck::RootIsFolder;
    // The size counts as plausible if it is not zero and needs fewer blocks than the volume has.
    if (size > 0 && needed < m_geometry.blockCount)
        flags |= ExtCheck::RootSize;
    quint64 collectSize = size;
    // With an implausible size, a folder is tried with two blocks, and anything else with the low
    // 32 bits: a file's 0x100001000 becomes 0x1000, which helps if only the high half is damaged.
    // A size of 0 stays 0.
    if (!(flags & ExtCheck::RootSize))
        collectSize = (decoded.IsFolder() && decoded.sizeLow) ? 2 * quint64(m_geometry.blockSize) : (size & 0xFFFFFFFFu);
    quint64 blocks = 0;
    if (CollectDataRuns(inode, collectSize, record, handle, &blocks) && handle->GetSize() > 0) {
        const quint64 first = handle->TranslateOffset(0);
        // Turns the byte position back into a block number, the reverse of AddBlocks. A hole has
        // no position to convert.
        if (first != CEntryHandle::SparseStart)
            *firstBlock = qint64((first - m_startOffset) / m_geometry.blockSize);
    }
    return flags;
}

// Looks up one block without building the runs, which keeps it cheap enough to call for each
// listed name. Extent and inline flags are heeded on version 4 only; otherwise the first direct
// number is the answer, and 0 there means a hole.
qint64 CVolumeExt234::GetStartBlock(quint64 inode, const ExtInode& decoded)
{
    if (m_geometry.version == 4) {
        if (decoded.flags & kExtInodeExtents)
            return GetFirstExtentBlock(inode, decoded);
        if (IsInlineInode(decoded))
            return -1;
    }
    return decoded.block[0] ? qint64(decoded.block[0]) : -1;
}

// Follows the first entry of each node down to the leaf. The test for at least one entry makes
// entry 0 a used one before it is decoded.
qint64 CVolumeExt234::GetFirstExtentBlock(quint64 inode, const ExtInode& decoded)
{
    const char* root = decoded.blockBytes;
    const quint32 rootLength = kExtInodeBlockBytes;
    ExtExtentHeader header;
    if (!(decoded.flags & kExtInodeExtents) || !Ext234_DecodeExtentHeader(root, rootLength, &header)
        || header.entries < 1 || header.entries > kRootExtentEntries || header.depth > kExtMaxExtentDepth)
        return -1;
    if (header.depth == 0) {
        ExtExtent extent;
        Ext234_DecodeExtent(root, rootLength, 0, &extent);
        if (extent.start >= m_geometry.blockCount) {
            Report(QStringLiteral("Block in datarun is out of range: inode %1, value %2").arg(inode).arg(extent.start));
            return -1;
        }
        // A start of 0 means no block, the same as in a block map.
        return extent.start ? qint64(extent.start) : -1;
    }
    ExtExtentIndex index;
    Ext234_DecodeExtentIndex(root, rootLength, 0, &index);
    // The child sits one level below the root, so that is the depth its header has to show.
    return FindFirstExtentLeaf(header.depth - 1, index.child, inode);
}

// Reads one node per level and makes the same header tests as CollectExtentNodeRuns, but also
// refuses an empty node, which has no first entry to follow.
qint64 CVolumeExt234::FindFirstExtentLeaf(int expectedDepth, quint64 block, quint64 inode)
{
    // The depth falls by one per node, so the walk ends after at most five reads.
    while (expectedDepth >= 0) {
        // Block 0 ends the search without a message; only a number beyond the volume is reported.
        if (block >= m_geometry.blockCount || block == 0) {
            if (block)
                Report(QStringLiteral("Block in datarun is out of range: inode %1, value %2").arg(inode).arg(block));
            return -1;
        }
        QByteArray data(int(m_geometry.blockSize), '\0');
        int error = 0;
        if (!ReadBlock(block, data.data(), &error)) {
            Report(QStringLiteral("Data Extent is damaged: inode %1, start block %2, error_code %3")
                       .arg(inode)
                       .arg(block)
                       .arg(error ? error : kUnknownReadError));
            return -1;
        }
        ExtExtentHeader header;
        if (!Ext234_DecodeExtentHeader(data.constData(), m_geometry.blockSize, &header)
            || header.depth != expectedDepth || header.entries < 1 || header.entries > header.maxEntries
            || header.entries >= m_geometry.blockSize / kExtExtentEntrySize)
            return -1;
        // The header's depth equals expectedDepth here, so the walk returns from this branch
        // before the count can fall below zero.
        if (header.depth == 0) {
            ExtExtent extent;
            Ext234_DecodeExtent(data.constData(), m_geometry.blockSize, 0, &extent);
            if (extent.start >= m_geometry.blockCount) {
                Report(QStringLiteral("Block in datarun is out of range: inode %1, value %2").arg(inode).arg(extent.start));
                return -1;
            }
            return extent.start ? qint64(extent.start) : -1;
        }
        ExtExtentIndex index;
        Ext234_DecodeExtentIndex(data.constData(), m_geometry.blockSize, 0, &index);
        block = index.child;
        --expectedDepth;
    }
    // Reached only when the method is called with a negative depth.
    return -1;
}
