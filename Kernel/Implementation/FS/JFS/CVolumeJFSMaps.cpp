// The aggregate metadata of a JFS volume that a mount checks after the
// superblock: both aggregate inode tables, the aggregate inode maps, the
// block allocation map and the place of the root folder's inode. Also the
// fileset's inode map and inode extents, opened as two run lists through
// which the scan and the entries reach any fileset inode, and the data runs
// of a regular file from its extent tree.

#include "CVolumeJFS.h"

#include "Volumes/CEntryHandle.h"

#include <cstring>

namespace {

// Stands in for a zero error code, so that a report about bytes that were read but failed a check
// still carries a nonzero code.
constexpr int kUnknownError = 13;
// Extent trees and inode maps are far shallower than this; deeper is damage.
constexpr int kMaxTreeDepth = 8;
// The position in this list is also the slot in the buffer CheckAitCopy fills: inode 1 lies in
// slot 0, inode 2 in slot 1 and inode 16 in slot 4. CheckAggregate relies on the first two.
const int kAggregateInodes[5] = {1, 2, 3, 4, 16};

// True only when all bits of mask are set, unlike a plain word & mask test, which one bit
// satisfies.
bool Has(quint64 word, quint64 mask) { return (word & mask) == mask; }

int ErrorOr13(int error) { return error ? error : kUnknownError; }

// Entry i (numbered from 2) of an extent tree root or page.
const char* Entry(const char* header, int i) { return header + 16 * i; }

// Exactly one of the two kinds must be set. A node marked as both, or as neither, would leave it
// open whether its entries point to data or to child pages.
bool OneKind(quint8 flags)
{
    return ((flags & kJfsTreeLeaf) != 0) != ((flags & kJfsTreeInternal) != 0);
}

} // namespace

// ---- Aggregate inode tables ----

bool CVolumeJFS::CheckAitCopy(quint64 position, QByteArray* inodes)
{
    inodes->fill('\0', 5 * int(kJfsInodeSize));
    for (int k = 0; k < 5; ++k) {
        // Inodes lie in the table by number, so inode 16 starts 16 inode sizes past position,
        // although it goes into slot 4 of the buffer.
        const quint64 at = position + quint64(kAggregateInodes[k]) * kJfsInodeSize;
        char* inode = inodes->data() + k * int(kJfsInodeSize);
        int error = 0;
        const bool read = ReadVolumeBytes(at, kJfsInodeSize, inode, &error) && error == 0;
        if (!read || !JFS_CheckAitInode(m_geometry, inode, qint64(position))) {
            Report(QStringLiteral("Base AIT, inode %1 (offs=%2) is not readable (error code = %3")
                       .arg(kAggregateInodes[k])
                       .arg(at)
                       .arg(ErrorOr13(error)));
            // The first bad inode rejects the whole copy. The buffer is then only partly filled,
            // so a caller may use it only after a true result.
            return false;
        }
    }
    return true;
}

// Checks both table copies first, then the inode map and block map each good copy leads to, and
// collects the results as bits in m_check. It must run before OpenFilesetInodeMap, which picks its
// table by the bits PrimaryAit and SecondaryAit.
void CVolumeJFS::CheckAggregate()
{
    const JfsGeometry& g = m_geometry;
    const quint64 volumeBytes = m_runs ? m_runs->GetDataSize() : 0;
    // Zero means no secondary table to look at: the superblock check found its layout wrong or the
    // volume not usable. The test against kJfsPrimaryAit below then fails, and the copy is not
    // read.
    const quint64 secondary = !(m_check & JfsCheck::SecondaryLayoutWrong) && Has(m_check, JfsCheck::Usable)
                                  ? JfsPxdAddress(g.sb + JfsSb::Ait2) * g.blockSize
                                  : 0;
    QByteArray first, second;
    if (CheckAitCopy(kJfsPrimaryAit, &first))
        m_check |= JfsCheck::PrimaryAit;
    if (secondary > kJfsPrimaryAit && secondary + 0x4000 < volumeBytes && CheckAitCopy(secondary, &second)) {
        // FindMapPage turns this block number back into bytes when it is asked for the secondary
        // table, and takes zero to mean that there is none.
        m_geometry.secondaryAit = secondary >> g.blockShift;
        m_check |= JfsCheck::SecondaryAit;
    }
    std::unique_ptr<CEntryHandle> primaryMap, secondaryMap;
    qint64 primaryRoot = -1, secondaryRoot = -1;
    bool allocated = false;
    if (m_check & JfsCheck::PrimaryAit) {
        const char* inode1 = first.constData();
        // Root + 32 is entry 2 of the extent tree, the first one in use, as the header fills the
        // two 16-byte slots before it.
        const char* xad = inode1 + JfsIno::Root + 32;
        // The table's extent is compared in bytes, the map's in blocks, so both tests hold for any
        // block size. With blocks of 4096 bytes the map must be 8192 / 4096 = 2 blocks long.
        if (JfsPxdAddress(inode1 + JfsIno::Extent) * g.blockSize == kJfsPrimaryAit
            && JfsPxdLength(inode1 + JfsIno::Extent) * g.blockSize == kJfsInodeExtent && JfsXadOffset(xad) == 0
            && JfsXadAddress(xad) == kJfsPrimaryMap / g.blockSize && JfsXadLength(xad) == 8192 / g.blockSize)
            m_check |= JfsCheck::PrimaryMapPlace;
        if (CheckAggregateInodeMap(inode1, true))
            m_check |= JfsCheck::PrimaryMap;
        primaryMap.reset(LoadBlockMap(first.constData() + kJfsInodeSize));
        LocateInode(2, 16, &primaryRoot, &allocated);
    }
    if (m_check & JfsCheck::SecondaryAit) {
        const char* inode1 = second.constData();
        const char* xad = inode1 + JfsIno::Root + 32;
        const quint64 address = JfsXadAddress(xad);
        // The secondary map has no fixed place, so its address is only held between bounds: above
        // block 16 with blocks of 4096 bytes, and below the volume's block count.
        if (JfsPxdAddress(inode1 + JfsIno::Extent) * g.blockSize == secondary
            && JfsPxdLength(inode1 + JfsIno::Extent) * g.blockSize == kJfsInodeExtent && JfsXadOffset(xad) == 0
            && JfsXadLength(xad) == 8192 / g.blockSize && address > 0x10000 / g.blockSize && address < g.blocks)
            m_check |= JfsCheck::SecondaryMapPlace;
        if (CheckAggregateInodeMap(inode1, false))
            m_check |= JfsCheck::SecondaryMap;
        secondaryMap.reset(LoadBlockMap(second.constData() + kJfsInodeSize));
        LocateInode(2, 16, &secondaryRoot, &allocated);
    }
    if (Has(m_check, JfsCheck::PrimaryAit | JfsCheck::SecondaryAit) && primaryRoot == secondaryRoot
        && primaryRoot != -1)
        m_check |= JfsCheck::PrimaryMap;
    if (primaryRoot == -1)
        Report(QStringLiteral("Root inode (no.=%1) is not readable").arg(2));
    // The block map reached through the primary table wins; the secondary one serves only when the
    // primary gave no handle. The handle not taken is freed on return.
    m_blockMap = primaryMap ? std::move(primaryMap) : std::move(secondaryMap);
    if (m_blockMap)
        m_check |= JfsCheck::SecondaryMap;
}

// Reads the map's control page and the single IAG after it and compares them with the values
// expected of an aggregate map. Any read error or mismatch gives false, without a report.
bool CVolumeJFS::CheckAggregateInodeMap(const char* inode1, bool primary)
{
    const JfsGeometry& g = m_geometry;
    const quint64 volumeBytes = m_runs ? m_runs->GetDataSize() : 0;
    // The place and length in bytes that inode 1 gives for its own extent. The IAG's first extent
    // descriptor must name the same ones at the end.
    const quint64 x = JfsPxdAddress(inode1 + JfsIno::Extent) * g.blockSize;
    const quint32 y = JfsPxdLength(inode1 + JfsIno::Extent) * g.blockSize;
    // The primary map has a fixed place. The secondary one is found through the first extent of
    // inode 1, and as that address comes from the disk, it is held against the volume's bounds
    // before two pages are read from it.
    quint64 m = kJfsPrimaryMap;
    if (!primary) {
        m = JfsXadAddress(inode1 + JfsIno::Root + 32) * g.blockSize;
        if (m <= 0x10000 || m + 0x2000 >= volumeBytes)
            return false;
    }
    char control[kJfsPage], iag[kJfsPage];
    int error = 0;
    if (!ReadVolumeBytes(m, kJfsPage, control, &error) || error || !ReadVolumeBytes(m + kJfsPage, kJfsPage, iag, &error)
        || error)
        return false;
    if (qint32(JfsU32(control)) != -1 || JfsU32(control + 4) != 1 || JfsU32(control + 8) != 32
        || JfsU32(control + 12) != 26 || JfsU32(control + 16) != g.blocksPerExtent
        || JfsU32(control + 20) != g.blocksPerExtentLog)
        return false;
    const quint64 b = kJfsPrimaryAit / g.blockSize;
    // For a volume of more than b blocks the remainder is b itself, so start is 0. The test for
    // zero blocks keeps the remainder from dividing by zero.
    const quint64 start = g.blocks ? b - (b % g.blocks) : 0;
    if (JfsU64(iag) != start || JfsU32(iag + 8) != 0)
        return false;
    // The five link words at 12, 16, 20, 24 and 28 must all be -1.
    for (int link = 12; link <= 28; link += 4)
        if (qint32(JfsU32(iag + link)) != -1)
            return false;
    // Counted from the top bit, 0xF8008000 has bits 0 to 4 and bit 16 set. These are the numbers
    // in kAggregateInodes and 0, six of 32, which agrees with the 26 tested beside it.
    return JfsU32(iag + 64) == 26 && JfsU32(iag + 68) == 127 && JfsU32(iag + 2048) == 0xF8008000
           && JfsU32(iag + 2560) == 0xF8008000 && JfsPxdAddress(iag + 3072) * g.blockSize == x
           && JfsPxdLength(iag + 3072) * g.blockSize == y;
}

// ---- Block allocation map ----

CEntryHandle* CVolumeJFS::LoadBlockMap(const char* inode)
{
    const JfsGeometry& g = m_geometry;
    // The size in bytes expected of a map for this many blocks. The inode's own size and block
    // count are measured against it below, with one page of tolerance.
    const quint64 d = JFS_BlockMapSize(g.blocks);
    if (d < kJfsPage)
        return nullptr;
    const quint64 r = kJfsPage / g.blockSize;
    const quint64 size = JfsU64(inode + JfsIno::Size);
    const quint64 blocks = JfsU64(inode + JfsIno::Blocks);
    const char* root = inode + JfsIno::Root;
    const JfsTreeHeader h(root);
    const char* xad = Entry(root, 2);
    // Subtracts the smaller from the larger, as these are unsigned: for 3 and 5 a plain a - b
    // would wrap to a huge number and fail a limit of 2.
    auto near = [](quint64 a, quint64 b, quint64 limit) { return (a > b ? a - b : b - a) <= limit; };
    // nextIndex 3 with entries numbered from 2 means exactly one extent, at the map's fixed start.
    // That is why a single run describes the whole map below. The last tests demand at least one
    // page and a bit for each block of the volume.
    if (!JFS_StampMatches(g, JfsU32(inode + JfsIno::Stamp)) || JfsU32(inode + JfsIno::Fileset) != 1 || h.flags != 0x83
        || JfsU32(inode + JfsIno::Number) != 2 || !near(d, size, kJfsPage) || !near(d / g.blockSize, blocks, r)
        || !near(JfsXadLength(xad), blocks, r) || JfsU32(inode + JfsIno::Generation) != 1
        || JfsPxdAddress(inode + JfsIno::Extent) * g.blockSize != kJfsPrimaryAit
        || JfsPxdLength(inode + JfsIno::Extent) * g.blockSize != kJfsInodeExtent
        || JfsU32(inode + JfsIno::Links) != 1 || h.next || h.previous || h.nextIndex != 3 || h.maxEntries != 18
        || xad[0] || xad[1] || xad[2] || JfsXadOffset(xad) != 0 || JfsXadAddress(xad) != kJfsBlockMapStart / g.blockSize
        || blocks * g.blockSize < kJfsPage || blocks * g.blockSize < g.blocks / 8)
        return nullptr;
    std::unique_ptr<CEntryHandle> handle(new CEntryHandle(this, 0));
    // Runs count from the start of the underlying storage, not of the volume, so m_startOffset is
    // added here, while ReadVolumeBytes takes positions without it.
    handle->AddRun(m_startOffset + kJfsBlockMapStart, blocks * g.blockSize);
    handle->SetBlockShift(12);
    char control[kJfsPage];
    int error = 0;
    if (!handle->Read(0, kJfsPage, control, &error) || error) {
        Report(QStringLiteral("Block Allocation map is not readable (error code = %1").arg(ErrorOr13(error)));
        return nullptr;
    }
    // On success the caller takes over the handle. In every other case the unique_ptr frees it and
    // the caller gets null.
    return JFS_CheckBlockMapControl(g, control) ? handle.release() : nullptr;
}

// ---- Inode maps ----

qint64 CVolumeJFS::FindMapPage(quint64 iag, int map)
{
    // Finds the page of one IAG by walking the extent tree of a map inode, and returns its byte
    // position in the volume or -1. map is the inode's number in the primary table, 1 or 16; -1
    // means inode 1 of the secondary table.
    const JfsGeometry& g = m_geometry;
    const quint64 volumeBytes = m_runs ? m_runs->GetDataSize() : 0;
    quint64 ait = kJfsPrimaryAit;
    int number = map;
    if (map == -1) {
        if (!g.secondaryAit)
            return -1;
        ait = g.secondaryAit * g.blockSize;
        number = 1;
    } else if (map != 1 && map != 16) {
        return -1;
    }
    char inode[kJfsInodeSize];
    int error = 0;
    if (!ReadVolumeBytes(ait + quint64(number) * kJfsInodeSize, kJfsInodeSize, inode, &error) || error
        || !JFS_CheckAitInode(g, inode, qint64(ait)))
        return -1;
    QByteArray page(int(kJfsPage), '\0');
    // Copies the root, 18 slots of 16 bytes = 288, to the start of a page buffer, so that the loop
    // below can treat the root and the child pages alike.
    memcpy(page.data(), inode + JfsIno::Root, 288);
    {
        const JfsTreeHeader root(page.constData());
        if (root.maxEntries != 18 || root.nextIndex > 18)
            return -1;
    }
    // The control page comes before the first IAG, hence the + 1. With one block to a page, IAG 3
    // is sought at block 4 of the map.
    const quint64 target = (iag + 1) * g.blocksPerPage;
    for (int depth = 0; depth < kMaxTreeDepth; ++depth) {
        const JfsTreeHeader h(page.constData());
        // Entries start at 2. In an empty node low exceeds high at once, found and before both
        // stay -1, and the search fails below.
        int low = 2, high = int(h.nextIndex) - 1, found = -1, before = -1;
        while (low <= high) {
            const int mid = (low + high) / 2;
            const char* e = Entry(page.constData(), mid);
            const quint64 offset = JfsXadOffset(e);
            if (target < offset) {
                high = mid - 1;
            } else if (target >= offset + JfsXadLength(e)) {
                // Remembers the last entry that ends before the target. In an internal node with
                // entries at offsets 0 and 100, each of length 1, target 50 hits neither, but the
                // entry at 0 leads to the child that covers it.
                before = mid;
                low = mid + 1;
            } else {
                found = mid;
                break;
            }
        }
        const bool leaf = h.flags & kJfsTreeLeaf;
        // In a leaf a miss means that the target is not mapped, so the entry before it is no
        // substitute there.
        if (found < 0 && (leaf || before < 0))
            return -1;
        const char* e = Entry(page.constData(), found >= 0 ? found : before);
        const quint64 address = JfsXadAddress(e);
        if (leaf) {
            // The target's distance into the extent is added to the extent's address: target 4 in
            // an extent with offset 0 and address 200 is block 204.
            const quint64 position = (address + target - JfsXadOffset(e)) * g.blockSize;
            return position > 0x8FFF && position < volumeBytes ? qint64(position) : -1;
        }
        const quint64 child = address * g.blockSize;
        // The child overwrites the page e points into, so e must not be used after this read.
        // address was copied out before and is still good for the comparison below.
        if (child < kJfsPrimaryMap || child >= volumeBytes || !ReadVolumeBytes(child, kJfsPage, page.data(), &error)
            || error)
            return -1;
        const JfsTreeHeader c(page.constData());
        // A page that does not name its own address is not the node the parent meant, even if the
        // rest of its header looks right.
        if (c.maxEntries != 256 || c.nextIndex > 256 || c.selfAddress != address)
            return -1;
    }
    // Reached only when kMaxTreeDepth nodes were passed without meeting a leaf.
    return -1;
}

bool CVolumeJFS::CheckIagPlace(const char* iag, quint64 number, quint64 volumePosition) const
{
    // An IAG serves the AG its page lies in.
    const JfsGeometry& g = m_geometry;
    // Example: with agBytesLog 25 and agBlocksLog 13, position 0x4005000 lies in AG 2, and the IAG
    // is checked against start block 2 << 13 = 16384.
    const quint64 ag = quint32(volumePosition >> g.agBytesLog);
    return JFS_CheckIag(g, iag, qint64(number), qint64(ag << g.agBlocksLog));
}

// True means that the IAG was read and the inode's extent is backed, no more. position can still
// be -1 and allocated false, so a caller that goes on to read the inode must test all three, as
// OpenFilesetInodeMap does.
bool CVolumeJFS::LocateInode(quint64 inode, int map, qint64* position, bool* allocated)
{
    *position = -1;
    *allocated = false;
    const JfsGeometry& g = m_geometry;
    const quint64 volumeBytes = m_runs ? m_runs->GetDataSize() : 0;
    // One IAG covers 128 extents of 32 inodes, 4096 in all. Inode 5000 is in IAG 1, extent 28 of
    // it, slot 8: 5000 >> 12 = 1, (5000 >> 5) & 127 = 28, 5000 & 31 = 8.
    const qint64 page = FindMapPage(inode >> 12, map);
    char iag[kJfsPage];
    int error = 0;
    if (page < 0 || quint64(page) >= volumeBytes || !ReadVolumeBytes(quint64(page), kJfsPage, iag, &error) || error
        || !CheckIagPlace(iag, inode >> 12, quint64(page)))
        return false;
    const int j = int((inode >> 5) & 127);
    if (!JFS_IagExtentBacked(iag, j))
        return false;
    const quint64 address = JfsPxdAddress(iag + 3072 + 8 * j);
    if (address * g.blockSize > 0x8000 && address + g.blocksPerExtent < g.blocks)
        *position = qint64(address * g.blockSize + (inode & 31) * kJfsInodeSize);
    *allocated = JFS_IagInodeAllocated(iag, inode);
    return true;
}

// ---- The fileset's inode map ----

void CVolumeJFS::ReleaseFilesetMaps()
{
    // Without both handles FilesetInodeCount gives 0, which makes ReadInodeRuns refuse every
    // inode. The copies of the inode and control page are cleared too, so that nothing of an
    // earlier open lingers.
    m_filesetMap.reset();
    m_extents.reset();
    memset(m_geometry.filesetInode, 0, sizeof m_geometry.filesetInode);
    memset(m_geometry.mapControl, 0, sizeof m_geometry.mapControl);
}

quint64 CVolumeJFS::FilesetInodeCount() const
{
    if (!m_filesetMap || !m_extents)
        return 0;
    const quint64 size = JfsU64(m_geometry.filesetInode + JfsIno::Size);
    // Each page after the control page is one IAG for 4096 inodes, and a page has 4096 bytes, so
    // bytes and inodes count the same. Size 0x3000 gives 0x2000, the 8192 inodes of two IAGs. The
    // mask drops a partial last page.
    return size > kJfsPage ? (size - kJfsPage) & ~quint64(kJfsPage - 1) : 0;
}

// Returns the map's size in bytes, control page included, or 0. On any failure both handles are
// released, so that the maps are either fully open or not there at all.
quint64 CVolumeJFS::OpenFilesetInodeMap()
{
    ReleaseFilesetMaps();
    if (!m_runs || !(m_check & (JfsCheck::PrimaryAit | JfsCheck::SecondaryAit)))
        return 0;
    const bool primary = m_check & JfsCheck::PrimaryAit;
    const JfsGeometry& g = m_geometry;
    qint64 p = -1;
    bool allocated = false;
    // Finds the fileset inode through the aggregate inode map, not by its place in the table. The
    // -1 selects the secondary table when the primary failed its check.
    if (!LocateInode(16, primary ? 1 : -1, &p, &allocated) || !allocated || p < 0)
        return 0;
    int error = 0;
    // g refers to m_geometry, so the last test sees the inode just read. The map needs at least
    // two pages: the control page and one IAG.
    if (!ReadVolumeBytes(quint64(p), kJfsInodeSize, m_geometry.filesetInode, &error) || error
        || JfsU64(g.filesetInode + JfsIno::Blocks) < 2 * g.blocksPerPage) {
        Report(QStringLiteral("AIT File System Inode (offset=%1) is not readable (error code = %2")
                   .arg(p)
                   .arg(ErrorOr13(error)));
        ReleaseFilesetMaps();
        return 0;
    }
    const quint64 size = JfsU64(g.filesetInode + JfsIno::Size);
    m_filesetMap.reset(MakeFilesetMapHandle(primary ? kJfsPrimaryAit : g.secondaryAit * g.blockSize));
    // A handle shorter than the size the inode claims would let later code ask for IAGs that have
    // no run.
    if (!m_filesetMap || m_filesetMap->GetDataSize() < 0x2000 || m_filesetMap->GetDataSize() < size) {
        Report(QStringLiteral("IAG datarun creation failed (table %1).").arg(primary ? 1 : 2));
        ReleaseFilesetMaps();
        return 0;
    }
    char* control = m_geometry.mapControl;
    const bool read = m_filesetMap->Read(0, kJfsPage, control, &error) && error == 0;
    const quint32 iags = JfsU32(control + 4);
    // The control page's IAG count must equal the count the size gives: 0x3000 means 2. A size
    // below one page wraps in the subtraction, gives a quotient far above 0xFFFFE and fails as
    // well.
    if (!read || iags < 1 || iags > 0xFFFFE
        || quint64(iags) != (size - kJfsPage) / kJfsPage || JfsU32(control + 16) != g.blocksPerExtent
        || JfsU32(control + 20) != g.blocksPerExtentLog) {
        Report(QStringLiteral("File System IAG (offset=%1) is not readable (error code = %2")
                   .arg(m_filesetMap->TranslateOffset(0) - m_startOffset)
                   .arg(ErrorOr13(error)));
        ReleaseFilesetMaps();
        return 0;
    }
    // Must follow the opening of m_filesetMap, as MakeExtentHandle reads each IAG through it.
    m_extents.reset(MakeExtentHandle());
    if (!m_extents || m_extents->GetDataSize() < kJfsInodeExtent) {
        ReleaseFilesetMaps();
        return 0;
    }
    return size;
}

CEntryHandle* CVolumeJFS::MakeFilesetMapHandle(quint64 aitPosition)
{
    char inode[kJfsInodeSize];
    int error = 0;
    if (!ReadVolumeBytes(aitPosition + 16 * kJfsInodeSize, kJfsInodeSize, inode, &error) || error
        || !JFS_CheckAitInode(m_geometry, inode, qint64(aitPosition)))
        return nullptr;
    const JfsTreeHeader h(inode + JfsIno::Root);
    if (h.maxEntries != 18 || h.nextIndex < 2 || h.nextIndex > 18 || !Has(h.flags, 0x81) || !OneKind(h.flags))
        return nullptr;
    quint64 pages = 0;
    QVector<quint64> starts, lengths;
    // A single page would be the control page alone, without an IAG, so at least two are needed.
    // The runs are local: if the walk fails halfway, the ones already gathered are dropped.
    if (!CollectMapRuns(inode + JfsIno::Root, 0, &pages, &starts, &lengths) || pages <= 1 || starts.isEmpty())
        return nullptr;
    auto* handle = new CEntryHandle(this, 0);
    handle->AddRuns(starts, lengths);
    handle->SetBlockShift(16);
    return handle;
}

// Walks the tree depth first and appends the leaf extents in logical order. pages is shared by all
// levels and counts the pages mapped so far, which lets each entry be checked against the end of
// the one before it.
bool CVolumeJFS::CollectMapRuns(const char* page, int depth, quint64* pages, QVector<quint64>* starts,
                                QVector<quint64>* lengths)
{
    const JfsGeometry& g = m_geometry;
    const JfsTreeHeader h(page);
    if (h.nextIndex < 3)
        return true;
    if (depth > kMaxTreeDepth)
        return false;
    const bool leaf = h.flags & kJfsTreeLeaf;
    const int count = qMin<int>(h.nextIndex, depth == 0 ? 18 : 256);
    for (int i = 2; i < count; ++i) {
        const char* e = Entry(page, i);
        const quint64 length = JfsXadLength(e);
        const quint64 address = JfsXadAddress(e);
        // The map may have no holes. After a run of 3 pages the next entry must start at block 3 *
        // blocksPerPage; a gap, overlap or wrong order fails. An internal entry obeys this too, as
        // its offset is that of the first extent beneath it.
        if (JfsXadOffset(e) != *pages * g.blocksPerPage || length == 0 || length > g.blocks
            || address < g.firstDataBlock || address > g.lastDataBlock)
            return false;
        if (leaf) {
            starts->append(m_startOffset + address * g.blockSize);
            lengths->append(length * g.blockSize);
            *pages += length >> g.pageShift;
            continue;
        }
        QByteArray child(int(kJfsPage), '\0');
        int error = 0;
        if (!ReadVolumeBytes(address * g.blockSize, kJfsPage, child.data(), &error) || error)
            return false;
        const JfsTreeHeader c(child.constData());
        // nextIndex is tested against 2 before 2 is subtracted, so the difference cannot fall
        // below zero.
        if (c.maxEntries != 256 || c.nextIndex < 2 || c.nextIndex - 2 > 254 || c.selfAddress != address
            || !CollectMapRuns(child.constData(), depth + 1, pages, starts, lengths))
            return false;
    }
    return true;
}

// Builds a handle in which inode extent k starts at byte k * kJfsInodeExtent, wherever it lies on
// the volume. Inode 5000 is in extent 156, so a reader needs no IAG to compute the offset. The
// caller owns the handle.
CEntryHandle* CVolumeJFS::MakeExtentHandle()
{
    const JfsGeometry& g = m_geometry;
    CEntryHandle* map = m_filesetMap.get();
    const quint64 volumeBytes = m_runs ? m_runs->GetDataSize() : 0;
    char iag[kJfsPage];
    int error = 0;
    if (!map || !map->Read(0, kJfsPage, iag, &error) || error)
        return nullptr;
    const quint64 count = (map->GetDataSize() - kJfsPage) / kJfsPage;
    QVector<quint64> starts, lengths;
    for (quint64 i = 0; i < count; ++i) {
        // CheckIagPlace needs the page's real position, as the AG is derived from it, so the
        // offset in the map is translated first. One unreadable or misplaced IAG fails the whole
        // handle.
        const quint64 translated = map->TranslateOffset((i + 1) * kJfsPage);
        const quint64 q = translated - m_startOffset;
        if (translated == CEntryHandle::SparseStart || q >= volumeBytes || !map->Read((i + 1) * kJfsPage, kJfsPage, iag, &error)
            || error || !CheckIagPlace(iag, i, q))
            return nullptr;
        for (int j = 0; j < 128; ++j) {
            const quint64 address = JfsPxdAddress(iag + 3072 + 8 * j);
            const bool usable = JFS_IagExtentBacked(iag, j) && address >= g.firstDataBlock
                                && address <= g.lastDataBlock
                                && JfsPxdLength(iag + 3072 + 8 * j) == g.blocksPerExtent;
            // An unusable extent still gets a run of full length, but a sparse one. Leaving it out
            // would shift all later extents and break the offset rule.
            starts.append(usable ? m_startOffset + address * g.blockSize : CEntryHandle::SparseStart);
            lengths.append(kJfsInodeExtent);
        }
    }
    auto* handle = new CEntryHandle(this, 0);
    handle->AddRuns(starts, lengths);
    handle->SetBlockShift(14);
    return handle;
}

// ---- File data ----

bool CVolumeJFS::ReadInodeRuns(quint64 n, QVector<quint64>* starts, QVector<quint64>* lengths, quint64* bytes)
{
    starts->clear();
    lengths->clear();
    *bytes = 0;
    const JfsGeometry& g = m_geometry;
    // FilesetInodeCount is 0 unless both maps are open, so this test also protects the uses of
    // m_filesetMap and m_extents below.
    if (!m_runs || n <= 1 || n >= FilesetInodeCount())
        return false;
    const quint64 volumeBytes = m_runs->GetDataSize();
    char iag[kJfsPage];
    int error = 0;
    const quint64 pageOffset = ((n >> 12) + 1) * kJfsPage;
    const quint64 q = m_filesetMap->TranslateOffset(pageOffset) - m_startOffset;
    if (!m_filesetMap->Read(pageOffset, kJfsPage, iag, &error) || error) {
        Report(QStringLiteral("Fileset IAG (no=%1, offset=%2) is not readable (error code = %3")
                   .arg(n >> 12)
                   .arg(q)
                   .arg(ErrorOr13(error)));
        return false;
    }
    const int j = int((n >> 5) & 127);
    const quint64 address = JfsPxdAddress(iag + 3072 + 8 * j);
    // These are the conditions under which MakeExtentHandle gave the extent a real run, so past
    // this point the read does not fall on a sparse one.
    if (q >= volumeBytes || !CheckIagPlace(iag, n >> 12, q) || !JFS_IagExtentBacked(iag, j)
        || address < g.firstDataBlock || address > g.lastDataBlock
        || JfsPxdLength(iag + 3072 + 8 * j) != g.blocksPerExtent)
        return false;
    QByteArray extent(int(kJfsInodeExtent), '\0');
    if (!m_extents->Read((n >> 5) * kJfsInodeExtent, kJfsInodeExtent, extent.data(), &error) || error) {
        Report(QStringLiteral("Fileset extent no=%1, offset=%2) is not readable (error code = %3")
                   .arg(n >> 5)
                   .arg(address * g.blockSize)
                   .arg(ErrorOr13(error)));
        return false;
    }
    const char* inode = extent.constData() + (n & 31) * kJfsInodeSize;
    // The inode must name itself: fileset 16 and the number asked for. Otherwise the data of
    // another inode could be returned under n.
    if (!JFS_CheckAitInode(g, inode, qint64(address * g.blockSize)) || JfsU32(inode + JfsIno::Fileset) != 16
        || JfsU32(inode + JfsIno::Number) != n)
        return false;
    const quint32 mode = JfsU32(inode + JfsIno::Mode);
    if ((mode & kJfsTypeMask) != kJfsFile)
        return false;
    const quint64 size = JfsU64(inode + JfsIno::Size);
    // Rounds up to whole blocks: with blocks of 4096 bytes, size 5000 gives (5000 + 4095) >> 12 =
    // 2.
    const quint64 sizeBlocks = (size + g.blockMask) >> g.blockShift;
    const char* root = inode + JfsIno::Root;
    const JfsTreeHeader h(root);
    quint64 expected = 0;
    // nextIndex 2 is an empty tree, which is valid: the file has no extents, and the header's
    // other fields are not looked at.
    if (h.nextIndex != 2) {
        if (h.maxEntries > 18 || h.nextIndex < 2 || h.nextIndex > h.maxEntries || !Has(h.flags, 0x81)
            || !OneKind(h.flags))
            return false;
        // The walk may have added runs before it met a bad entry. They are cleared, so that a
        // caller never gets part of a file along with false.
        if (!CollectFileRuns(root, 0, &expected, starts, lengths)) {
            starts->clear();
            lengths->clear();
            return false;
        }
    }
    // A sparse file may end in a hole: it reads as zeros up to the size.
    if ((mode & kJfsSparse) && sizeBlocks > expected) {
        // With 5 blocks by size and extents ending at block 3, a sparse run of 2 blocks is added.
        // Without the sparse flag the missing tail is not made up, and bytes ends with the last
        // extent.
        starts->append(CEntryHandle::SparseStart);
        lengths->append((sizeBlocks - expected) << g.blockShift);
        expected = sizeBlocks;
    }
    *bytes = expected << g.blockShift;
    // bytes counts whole blocks, so it can exceed the size in the inode.
    return true;
}

// Appends the runs of a file's extent tree page in logical order. A hole
// between extents becomes a sparse run, so that the data after it keeps its
// place.
bool CVolumeJFS::CollectFileRuns(const char* page, int depth, quint64* expected, QVector<quint64>* starts,
                                 QVector<quint64>* lengths)
{
    const JfsGeometry& g = m_geometry;
    const JfsTreeHeader h(page);
    if (h.nextIndex <= 2)
        return true;
    if (depth > kMaxTreeDepth)
        return false;
    const bool leaf = h.flags & kJfsTreeLeaf;
    const int count = qMin<int>(h.nextIndex, depth == 0 ? 18 : 256);
    for (int i = 2; i < count; ++i) {
        const char* e = Entry(page, i);
        const quint64 offset = JfsXadOffset(e);
        const quint64 length = JfsXadLength(e);
        const quint64 address = JfsXadAddress(e);
        // Unlike in CollectMapRuns, an offset past expected is allowed here, as files may have
        // holes. One before it would overlap data already placed or be out of order.
        if (offset < *expected || length == 0 || length > g.blocks || address < g.firstDataBlock
            || address > g.lastDataBlock)
            return false;
        if (!leaf) {
            QByteArray child(int(kJfsPage), '\0');
            int error = 0;
            if (!ReadVolumeBytes(address * g.blockSize, kJfsPage, child.data(), &error) || error)
                return false;
            const JfsTreeHeader c(child.constData());
            // expected is handed down and comes back as the end of the child's last extent, so the
            // next entry of this page is checked against all that lies below its neighbour.
            if (c.maxEntries != 256 || c.nextIndex < 2 || c.nextIndex > 256 || c.selfAddress != address
                || !CollectFileRuns(child.constData(), depth + 1, expected, starts, lengths))
                return false;
            continue;
        }
        // If the last extent ended at block 4 and this one starts at 10, a sparse run of 6 blocks
        // fills the gap. A hole at the start of the file is covered too, as expected begins at 0.
        if (offset > *expected) {
            starts->append(CEntryHandle::SparseStart);
            lengths->append((offset - *expected) << g.blockShift);
        }
        starts->append(m_startOffset + address * g.blockSize);
        lengths->append(length << g.blockShift);
        *expected = offset + length;
    }
    return true;
}
