/*
 * Mounts an HFS Plus volume and serves its folders and file data from the B-trees on disk. Mount
 * checks both copies of the volume header, picks one, then opens the extents overflow tree, the
 * allocation file and the catalog in that order, because the last two may need overflow runs from
 * the first. ReadFolder walks the catalog and makes child entries that remember their leaf node
 * and record index; OpenDataHandle goes back to that record and turns a fork into byte runs.
 * m_headerState and m_checksPassed collect what worked and feed the quality grade. Tree walks
 * track the nodes they visit, so a damaged link cannot make them loop for ever.
 */
#include "CVolumeHFS.h"

#include "CDevice.h"
#include "CEntryHFS.h"
#include "CPartition.h"
#include "Core/cKernelRoot.h"
#include "KernelEvents.h"
#include "KernelHelpers.h"
#include "Structures/ByteReader.h"
#include "Volumes/CEntryHandle.h"

#include <QSet>
#include <QtEndian>

#include <cstring>

namespace {

// Error code of a failed read or an inconsistent tree that gave none.
constexpr int kTreeError = 13;
constexpr quint64 kMaxFileSize = 0x7FFFFFFFFFFFFFFFull;
// Bytes of the header node read for the header record.
constexpr quint32 kHeaderNodeBytes = 120;
// In an HFS Plus header node the 14-byte descriptor, the 106-byte header record and 128 reserved
// bytes come first, which puts the map record at 14 + 106 + 128 = 248.
constexpr quint32 kMapRecordOffset = 248;
// Deepest index a tree may have: a longer descent is a loop.
constexpr int kMaxTreeDepth = 16;

// Smallest shift whose power of two is at least size: 4096 gives 12, 4097 gives 13, and 0 or 1
// gives 0. The cap at 31 keeps the 32-bit shift defined. The result is the exact logarithm only
// when size is a power of two.
quint8 ShiftOf(quint32 size)
{
    quint8 shift = 0;
    while (shift < 31 && (1u << shift) < size)
        ++shift;
    return shift;
}

// Zero also passes the bit test, so it is the lower bound that keeps it out; low must therefore be
// at least 1.
bool IsPowerOfTwoIn(quint32 value, quint32 low, quint32 high)
{
    return value >= low && value <= high && (value & (value - 1)) == 0;
}

// The first error wins: a code set by a failed read survives when a caller further up reports
// kTreeError for the same failure. It relies on the caller having set *error to 0 beforehand, and
// a null pointer is accepted.
void SetError(int* error, int code)
{
    if (error && *error == 0)
        *error = code;
}

// Node numbers a walk has seen; a second visit is a loop.
class Visited {
public:
    explicit Visited(quint32 totalNodes) : m_limit(totalNodes) {}
    // False when the node was seen before or the walk went past the node count.
    bool Enter(quint32 node)
    {
        // The count limit is a second stop besides the lookup, and with a node count of 0 even the
        // first node is refused.
        if (quint32(m_seen.size()) >= m_limit || m_seen.contains(node))
            return false;
        m_seen.insert(node);
        return true;
    }

private:
    quint32 m_limit;
    QSet<quint32> m_seen;
};

} // namespace

const QString CVolumeHFS::RootName = QStringLiteral("$ROOT");

// The tree owns both handles and frees them here. Zeroing the numbers matters as much: with
// totalNodes at 0, ReadNode and IsNodeFree refuse every node, and a rootNode or firstLeaf of 0
// means there is none.
void HfsBTree::Clear()
{
    delete data;
    delete map;
    data = nullptr;
    map = nullptr;
    nodeSize = 0;
    nodeShift = 0;
    firstLeaf = lastLeaf = leafRecords = rootNode = totalNodes = freeNodes = 0;
}

// Looks up one bit of the node map, where the high bit of a byte stands for the lowest node: node
// 10 is byte 1, mask 0x80 >> 2 = 0x20. A clear bit means free. Node 0, a node out of range, a
// missing map and a failed read all answer false, so unknown counts as in use.
bool HfsBTree::IsNodeFree(quint32 node)
{
    if (!map || node == 0 || node >= totalNodes)
        return false;
    char byte = 0;
    int error = 0;
    if (!map->Read(node >> 3, 1, &byte, &error))
        return false;
    return (quint8(byte) & (0x80u >> (node & 7))) == 0;
}

CVolumeHFS::CVolumeHFS(CPartition* partition, const PlatformVolumeInfo& info)
    : CVolumeXXX(partition, WithFileSystem(info, FsHfsPlus))
{
    m_checksPassed = 0;
    m_checksMade = QualityChecksMade;
    // During construction a virtual call reaches this class at most, so an override of Mount in a
    // derived class would not run from here.
    Mount();
}

// Builds a volume from headers found by a device scan and does not mount it: the header, block
// size and quality flags come from the scan result, and no tree is open until Mount runs.
CVolumeHFS::CVolumeHFS(CDevice* device, void* /*detector*/, const HfsFoundHeader& found)
    : CVolumeXXX(device, found.firstSector, found.sectorCount, FsHfsPlus,
                 QString::fromUtf16(reinterpret_cast<const char16_t*>(found.name.constData()), found.name.size()),
                 quint8(GetLog2(device ? device->GetSectorSize() : 512)), found.qualityFlags, QualityChecksMade)
{
    m_origin = 2;
    m_error = true;
    m_baseOffset = found.baseOffset;
    m_headerState = found.headerState;
    m_header = found.header;
    m_serialNumber = found.header.finderInfo[6];
    HFS_GetHeaderCodes(m_header, m_codes);
    // The scan gives header positions relative to the device, while the members hold them relative
    // to the volume. With a first sector of 2048 and 512-byte sectors the start is 1048576, so a
    // header found at 1049600 becomes 1024. A negative position means not found and is kept as -1,
    // which Mount replaces with the default place.
    const qint64 start = qint64(found.firstSector << m_sectorShift);
    m_primaryPosition = found.primaryPosition < 0 ? -1 : found.primaryPosition - start;
    m_alternatePosition = found.alternatePosition < 0 ? -1 : found.alternatePosition - start;
    m_blockShift = found.blockShift;
    // Shifting a 32-bit value by 32 or more is undefined in C++, hence the test; an impossible
    // shift gives a block size of 0.
    m_blockSize = found.blockShift < 32 ? 1u << found.blockShift : 0;
    m_clusterShift = found.blockShift > m_sectorShift ? quint8(found.blockShift - m_sectorShift) : 0;
}

CVolumeHFS::~CVolumeHFS() { ClearTrees(); }

// m_root receives the event and is a different object from m_rootEntry, the root folder. Without
// it the message is dropped, so callers must still record the failure in m_error or in their
// return value.
void CVolumeHFS::Report(const QString& text)
{
    if (m_root)
        m_root->SendInternalEvent(GetDisplayName() + QStringLiteral(": ") + text);
}

void CVolumeHFS::ClearTrees()
{
    m_catalog.Clear();
    m_extents.Clear();
    m_allocation.Clear();
}

CEntryHandle* CVolumeHFS::NewHandle() { return new CEntryHandle(this, 0); }

quint64 CVolumeHFS::GetMaxFileSize() { return kMaxFileSize; }

// ---- Header ----

quint64 CVolumeHFS::CheckHeader(HfsVolumeHeader* header, quint8* codes)
{
    // Returns one bit for each field that passed and overwrites bad fields in the caller's header
    // with usable values. The order counts: the block size is settled first because the block
    // count and the clump sizes are judged against it. A null codes pointer is allowed.
    quint8 local[2] = {0, 0};
    quint8* out = codes ? codes : local;
    out[0] = HFS_SignatureCode(header->signature);
    out[1] = HFS_LastMountedVersionCode(header->lastMountedVersion);
    quint64 word = 0;
    if (out[0])
        word |= HfsCheck::Signature;
    if (out[1])
        word |= HfsCheck::LastMounted;
    if ((out[0] == 2 && header->version == 4) || (out[0] == 3 && header->version > 4))
        word |= HfsCheck::Version;
    // A bad size is replaced by 4096 but its bit stays clear, so later shifts and divisions work
    // while the header still shows as damaged.
    if (IsPowerOfTwoIn(header->blockSize, 1u << 9, 1u << 31))
        word |= HfsCheck::BlockSize;
    else
        header->blockSize = 4096;
    const quint8 blockShift = ShiftOf(header->blockSize);
    const qint64 bytes = qint64(GetTotalSize()) - m_baseOffset;
    // Number of whole blocks the volume has room for. For 10 MiB past the base offset and
    // 4096-byte blocks it is 10485760 >> 12 = 2560, so a header claiming 3000 blocks is cut to
    // 2560 and loses its TotalBlocks bit. A base offset beyond the end gives 0 instead of a huge
    // unsigned number.
    const quint64 fit = bytes > 0 ? quint64(bytes) >> blockShift : 0;
    if (quint64(header->totalBlocks) << blockShift <= HfsMinVolumeBytes || header->totalBlocks > fit)
        header->totalBlocks = quint32(qMin<quint64>(fit, 0xFFFFFFFFu));
    else
        word |= HfsCheck::TotalBlocks;
    const quint32 size = header->blockSize;
    struct Clump {
        quint32* value;
        quint64 bit;
    } clumps[] = {{&header->rsrcClumpSize, HfsCheck::RsrcClump},
                  {&header->dataClumpSize, HfsCheck::DataClump},
                  {&header->allocationFile.clumpSize, HfsCheck::AllocationClump},
                  {&header->extentsFile.clumpSize, HfsCheck::ExtentsClump},
                  {&header->catalogFile.clumpSize, HfsCheck::CatalogClump},
                  {&header->attributesFile.clumpSize, HfsCheck::AttributesClump}};
    for (Clump& clump : clumps) {
        // The size cannot be 0 here because it was checked or replaced above. A clump size of 0
        // passes, being a multiple of anything.
        if (*clump.value % size == 0)
            word |= clump.bit;
        else
            *clump.value = size;
    }
    return word;
}

bool CVolumeHFS::ReadHeaderAt(qint64 position, HfsVolumeHeader* header)
{
    // The sign is tested before the cast, since a negative position would turn into a huge
    // unsigned one. The whole header must fit inside the volume.
    if (position < 0 || quint64(position) + HfsVolumeHeaderSize > GetTotalSize())
        return false;
    QByteArray bytes(HfsVolumeHeaderSize, '\0');
    int error = 0;
    if (!ReadBytes(quint64(position), HfsVolumeHeaderSize, bytes.data(), &error))
        return false;
    return HFS_ConvertVolumeHeader(bytes.constData(), quint32(bytes.size()), header);
}

// ---- Mount ----

bool CVolumeHFS::Mount()
{
    // May run again on a live volume, so everything taken from an earlier mount is dropped first.
    // The header positions are the exception: they stay as the scan or an earlier mount left them.
    // The result is true even when nothing could be read; m_error and m_checksPassed tell how the
    // mount went.
    m_checksPassed = 0;
    m_checksMade = QualityChecksMade;
    ClearTrees();
    // The tree the scan pointed into goes with the old mount.
    ClearScanEntries();
    DeleteMetadataEntries();

    // A choice made through SelectCopy has to survive the reset, or the remount it triggers would
    // pick a copy by itself again. All other state bits are earned anew below.
    if (m_headerState & CopySelected)
        m_headerState = CopySelected | ((m_headerState & PrimaryInUse) ? PrimaryInUse : AlternateInUse);
    else
        m_headerState = 0;
    m_header = HfsVolumeHeader();

    if (!m_partition) {
        m_error = true;
    } else {
        const qint64 volumeBytes = qint64(GetTotalSize());
        // HFS Plus keeps its volume header 1024 bytes from the start of the volume and the
        // alternate 1024 bytes before the end. These defaults apply only while no position is
        // known.
        if (m_primaryPosition < 0)
            m_primaryPosition = qint64(m_baseOffset) + 1024;
        if (m_alternatePosition < 0)
            m_alternatePosition = volumeBytes + m_baseOffset - 1024;

        HfsVolumeHeader primary, alternate;
        quint8 primaryCodes[2] = {0, 0}, alternateCodes[2] = {0, 0};
        quint64 p = 0, l = 0;
        qint64 ownAlternate = -1;
        if (ReadHeaderAt(m_primaryPosition, &primary)) {
            p = CheckHeader(&primary, primaryCodes);
            if ((p & HfsCheck::Usable) == HfsCheck::Usable) {
                m_headerState |= PrimaryValid;
                // Where the alternate would lie if the file system is smaller than the partition:
                // 2560 blocks of 4096 bytes and no base offset give 10485760 - 1024 = 10484736. It
                // is worth a second try only when it lies before the position already tried,
                // otherwise -1 switches that try off.
                const qint64 at = qint64(primary.totalBlocks) * primary.blockSize + m_baseOffset - 1024;
                ownAlternate = at < m_alternatePosition ? at : -1;
            }
        }
        // finderInfo[6] and [7] together form the volume identifier, so an intact header left
        // behind by another file system is not taken for this volume's alternate.
        auto sameId = [&](const HfsVolumeHeader& h) {
            return h.finderInfo[6] == primary.finderInfo[6] && h.finderInfo[7] == primary.finderInfo[7];
        };
        if (ReadHeaderAt(m_alternatePosition, &alternate)) {
            l = CheckHeader(&alternate, alternateCodes);
            if ((l & HfsCheck::Usable) == HfsCheck::Usable && sameId(alternate))
                m_headerState |= AlternateValid;
        }
        if (!(m_headerState & AlternateValid) && ownAlternate > 0) {
            HfsVolumeHeader moved;
            quint8 movedCodes[2] = {0, 0};
            if (ReadHeaderAt(ownAlternate, &moved)) {
                const quint64 word = CheckHeader(&moved, movedCodes);
                if ((word & HfsCheck::Usable) == HfsCheck::Usable && sameId(moved)) {
                    // Position, header, codes and check word must change together, as the choice
                    // of copy below uses all four. The new position is kept in the member and so
                    // also serves later mounts.
                    m_alternatePosition = ownAlternate;
                    alternate = moved;
                    std::memcpy(alternateCodes, movedCodes, 2);
                    l = word;
                    m_headerState |= AlternateValid;
                }
            }
        }
        if ((p & HfsCheck::Signature) && HFS_CompareVolumeHeaders(primary, alternate)) {
            m_headerState |= CopiesAgree;
            m_checksPassed |= QualityCopiesAgree;
        }
        const bool primaryValid = (p & HfsCheck::Usable) == HfsCheck::Usable;
        const bool alternateValid = (l & HfsCheck::Usable) == HfsCheck::Usable;
        bool usePrimary;
        // A copy picked by the user is used even if its checks failed. Otherwise the primary wins,
        // and the alternate is taken only when the primary is unusable, the alternate is usable
        // and the two do not agree.
        if (m_headerState & CopySelected)
            usePrimary = (m_headerState & PrimaryInUse) != 0;
        else
            usePrimary = (m_headerState & CopiesAgree) || primaryValid || !alternateValid;
        m_headerState &= ~(PrimaryInUse | AlternateInUse);
        if (usePrimary) {
            // The low 12 bits of the check word of the copy in use are merged into the state,
            // which is why m_headerState can be tested against HfsCheck bits further down.
            m_headerState |= PrimaryInUse | (p & 0xFFF);
            m_header = primary;
            std::memcpy(m_codes, primaryCodes, 2);
        } else {
            m_headerState |= AlternateInUse | (l & 0xFFF);
            m_header = alternate;
            std::memcpy(m_codes, alternateCodes, 2);
        }
        m_serialNumber = m_header.finderInfo[6];
        if (primaryValid)
            m_checksPassed |= QualityPrimary;
        if (alternateValid)
            m_checksPassed |= QualityAlternate;

        // CheckHeader already replaces a bad size, so a zero here means the copy in use was never
        // read.
        if (m_header.blockSize == 0)
            m_header.blockSize = 4096;
        m_blockSize = m_header.blockSize;
        m_blockShift = ShiftOf(m_blockSize);
        // Shift between sectors and allocation blocks: 4096-byte blocks on 512-byte sectors give
        // 12 - 9 = 3. A block smaller than a sector gives 0 rather than wrapping below zero.
        m_clusterShift = m_blockShift > m_sectorShift ? quint8(m_blockShift - m_sectorShift) : 0;
        m_freeClusters = m_header.freeBlocks;
        m_lastCluster = m_header.totalBlocks ? m_header.totalBlocks - 1 : 0;

        if (m_headerState & HfsCheck::LastMounted)
            m_checksPassed |= QualityKnownWriter;
        const quint64 needed = HfsCheck::Signature | HfsCheck::Version | HfsCheck::TotalBlocks;
        // Without a known signature, a matching version and a believable block count the fork
        // positions in the header mean nothing, so no tree is opened. The extents tree must load
        // before the other two, which look up their overflow runs in it.
        if ((m_headerState & needed) == needed) {
            if (LoadExtentsTree())
                m_checksPassed |= QualityExtents;
            if (OpenAllocationFile())
                m_checksPassed |= QualityAllocation;
            LoadCatalogTree();
        }
    }

    EnsureRootEntry();
    return true;
}

void CVolumeHFS::EnsureRootEntry()
{
    if (m_rootEntry)
        return;
    auto* root = new CEntryHFS(RootFolderId, this, nullptr, RootName.utf16(), 0, 0x17, 0);
    SetRootEntry(root);
    AddMetadataEntry(root);
    if (m_root)
        m_root->SendStorageEvent(root, Added, false);
    if (!(m_checksPassed & QualityCatalog))
        root->CreateChildList();
}

HealthRating CVolumeHFS::ComputeQualityGrade()
{
    const quint64 passed = m_checksPassed;
    // A volume last mounted by a program nobody knows reads as well, but
    // is trusted a grade less.
    if ((passed & QualityExpected) == QualityExpected)
        return HealthRating((passed & QualityKnownWriter) ? 8 : 7);
    if ((passed & 0x3300) == 0x3300)
        return HealthRating(7);
    if (passed & (QualityPrimary | QualityAlternate)) {
        if ((passed & 0x3000) == 0x3000)
            return HealthRating(5);
        if (passed & QualityCatalog)
            return HealthRating(3);
        return HealthRating(1);
    }
    return HealthRating(0);
}

// Stricter than the grade: the handles must also be open at this moment and no error may have been
// noted since.
bool CVolumeHFS::IsGoodQuality()
{
    return !m_error && m_catalog.data && m_extents.data && m_allocation.data
        && (m_checksPassed & QualityExpected) == QualityExpected;
}

// Tells whether another object describes the same volume at the same place. An object is not
// reported as a duplicate of itself, and one that is not ready never matches. The fields compared
// come from the header in use, after any repair by CheckHeader.
bool CVolumeHFS::IsSameVolume(CVolume* other)
{
    auto* o = dynamic_cast<CVolumeHFS*>(other);
    if (!o || o == this || !o->IsReady())
        return false;
    const HfsVolumeHeader& a = m_header;
    const HfsVolumeHeader& b = o->m_header;
    return o->GetFirstSector() == GetFirstSector() && o->m_primaryPosition == m_primaryPosition
        && o->m_alternatePosition == m_alternatePosition && std::memcmp(a.signature, b.signature, 2) == 0
        && a.createDate == b.createDate && a.blockSize == b.blockSize && a.totalBlocks == b.totalBlocks
        && a.finderInfo[6] == b.finderInfo[6] && a.finderInfo[7] == b.finderInfo[7];
}

CEntry* CVolumeHFS::CreateEntry(CEntry* parent)
{
    // HFS Plus ids have 32 bits, so this 64-bit id cannot equal one read from a catalog record.
    return new CEntryHFS(quint64(-255), this, parent, nullptr, 0, 0, 0);
}

// Asks for or switches the header copy, 0 for the primary and 1 for the alternate. The outputs are
// filled before anything changes, so *current is the copy in use before the call, and a copy above
// 1 serves as a pure query.
bool CVolumeHFS::SelectCopy(unsigned copy, quint8* copies, quint8* current)
{
    if (copies)
        *copies = 2;
    if (current)
        *current = (m_headerState & AlternateInUse) ? 1 : 0;
    if (copy > 1)
        return false;
    const bool inUseAlternate = (m_headerState & AlternateInUse) != 0;
    m_headerState &= ~(PrimaryInUse | AlternateInUse);
    m_headerState |= CopySelected | (copy == 0 ? PrimaryInUse : AlternateInUse);
    // Choosing the copy already in use only pins it. A real switch needs a remount, because block
    // size, trees and root entry all come from the header.
    if ((copy == 1) != inUseAlternate)
        Remount();
    return false;
}

// ---- B-trees ----

bool CVolumeHFS::ReadNode(HfsBTree& tree, quint32 node, QByteArray* buffer, HfsNodeDescriptor* descriptor,
                          quint32* flags, int* error)
{
    *flags = 0;
    // The size limits are tested before the buffer is resized, so a damaged header cannot cause a
    // huge allocation, and the node number is tested before it becomes a file offset. On failure
    // *flags is Unreadable as well.
    if (!tree.data || !buffer || tree.nodeSize < HfsMinNodeSize || tree.nodeSize > HfsMaxNodeSize
        || node >= tree.totalNodes) {
        *flags = HfsNodeFlag::Unreadable;
        SetError(error, kTreeError);
        return false;
    }
    buffer->resize(int(tree.nodeSize));
    int readError = 0;
    if (!tree.data->Read(quint64(node) * tree.nodeSize, tree.nodeSize, buffer->data(), &readError)) {
        *flags = HfsNodeFlag::Unreadable;
        SetError(error, readError ? readError : kTreeError);
        return false;
    }
    *flags = HFS_CheckNode(buffer->constData(), tree.nodeSize, tree.totalNodes, descriptor);
    // True means only that the record table can be used. Lesser damage stays in *flags, and
    // callers have to test it themselves, mostly against HfsNodeFlag::Reject.
    return (*flags & (HfsNodeFlag::TableRoom | HfsNodeFlag::Table)) == 0 && *flags != HfsNodeFlag::Unreadable;
}

// Turns up to eight extents into byte runs, stopping at the first empty one. Block 100 with a
// count of 5 and 4096-byte blocks gives start 409600 plus the base offset and length 20480. Runs
// are appended, not replaced, so FindOverflowExtents can gather several records in one pair of
// lists. A result of 8 means the record was full and more may follow.
int CVolumeHFS::AddForkRuns(const HfsExtent* extents, QVector<quint64>* starts, QVector<quint64>* lengths,
                            quint32* blocks) const
{
    quint32 sum = 0;
    int used = 0;
    for (; used < 8 && extents[used].blockCount != 0; ++used) {
        starts->append((quint64(extents[used].startBlock) << m_blockShift) + quint64(qint64(m_baseOffset)));
        lengths->append(quint64(extents[used].blockCount) << m_blockShift);
        sum += extents[used].blockCount;
    }
    if (blocks)
        *blocks = sum;
    return used;
}

// Translates an offset inside a tree node into a byte position on the volume by walking the runs
// of the tree file. Node 3 of 8192 bytes plus offset 248 is 24824; if the first run holds 16384
// bytes, the byte lies 8440 into the second. A sparse run or an offset past the last run gives -1.
qint64 CVolumeHFS::NodePosition(HfsBTree& tree, quint32 node, quint32 offset)
{
    if (!tree.data)
        return -1;
    QVector<quint64> starts, lengths;
    tree.data->GetByteRuns(&starts, &lengths);
    quint64 at = quint64(node) * tree.nodeSize + offset;
    for (int i = 0; i < starts.size() && i < lengths.size(); ++i) {
        if (at < lengths[i])
            return starts[i] == CEntryHandle::SparseStart ? -1 : qint64(starts[i] + at);
        at -= lengths[i];
    }
    return -1;
}

// Reads a fixed number of bytes because the node size is not known until the header record is
// decoded. It fails only when the read fails; a bad node size is replaced by 4096 and reported
// through nodeSizeValid, leaving the caller to decide how serious that is. tree.data must be open.
bool CVolumeHFS::LoadTreeHeader(HfsBTree& tree, const HfsForkData& fork, quint32 minimumNodeSize, bool* nodeSizeValid)
{
    QByteArray head(int(kHeaderNodeBytes), '\0');
    int error = 0;
    if (!tree.data->Read(0, kHeaderNodeBytes, head.data(), &error))
        return false;
    HfsBTreeHeader header;
    HFS_ConvertBTreeHeader(head.constData() + HfsNodeDescriptorSize, kHeaderNodeBytes - HfsNodeDescriptorSize,
                           &header);
    *nodeSizeValid = IsPowerOfTwoIn(header.nodeSize, minimumNodeSize, HfsMaxNodeSize);
    tree.nodeSize = *nodeSizeValid ? header.nodeSize : 4096;
    const quint8 nodeShift = ShiftOf(tree.nodeSize);
    tree.nodeShift = nodeShift;
    // Nodes that fit in the fork: 256 blocks of 4096 bytes with 8192-byte nodes give 128. The
    // count in the header is believed only when it is above 1 and below this, so it can shrink the
    // tree but never take it past the fork.
    const quint64 fromFork = (quint64(fork.totalBlocks) << m_blockShift) >> nodeShift;
    quint64 total = fromFork;
    if (header.totalNodes > 1 && header.totalNodes < fromFork)
        total = header.totalNodes;
    tree.totalNodes = quint32(qMin<quint64>(total, 0xFFFFFFFFu));
    // Node links out of range become 0, which the callers read as no such node, since node 0 is
    // the header node.
    tree.firstLeaf = header.firstLeafNode < header.totalNodes ? header.firstLeafNode : 0;
    tree.lastLeaf = header.lastLeafNode < header.totalNodes ? header.lastLeafNode : 0;
    tree.rootNode = header.rootNode < header.totalNodes ? header.rootNode : 0;
    tree.freeNodes = header.freeNodes < header.totalNodes ? header.freeNodes : 0;
    tree.leafRecords = header.leafRecords;
    return true;
}

bool CVolumeHFS::LoadExtentsTree()
{
    m_extents.Clear();
    QVector<quint64> starts, lengths;
    // The eight extents in the volume header are all there is: this file cannot have overflow
    // records, as they would be stored in itself.
    AddForkRuns(m_header.extentsFile.extents, &starts, &lengths, nullptr);
    if (starts.isEmpty())
        return false;
    m_extents.data = NewHandle();
    m_extents.data->AddRuns(starts, lengths);

    QByteArray head(HfsNodeDescriptorSize, '\0');
    int error = 0;
    HfsNodeDescriptor descriptor;
    if (!m_extents.data->Read(0, HfsNodeDescriptorSize, head.data(), &error)
        || !HFS_ConvertNodeDescriptor(head.constData(), quint32(head.size()), &descriptor)
        || descriptor.kind != HfsNodeKind::Header || descriptor.numRecords != 3) {
        Report(QStringLiteral("Error in the Extents Overflow File"));
        m_extents.Clear();
        m_error = true;
        return false;
    }
    bool validSize = false;
    if (!LoadTreeHeader(m_extents, m_header.extentsFile, 1u << 9, &validSize)) {
        Report(QStringLiteral("Error in the Extents Overflow File"));
        m_extents.Clear();
        m_error = true;
        return false;
    }
    // Unlike the failures above, a bad node size keeps the tree open with the substitute size and
    // only marks the volume as faulty.
    if (!validSize) {
        Report(QStringLiteral("Error in the Extents Overflow File"));
        m_error = true;
    }
    m_extents.nodeShift = ShiftOf(m_extents.nodeSize);
    m_headerState |= ExtentsLoaded;
    return true;
}

bool CVolumeHFS::OpenAllocationFile()
{
    m_allocation.Clear();
    const HfsForkData& fork = m_header.allocationFile;
    QVector<quint64> starts, lengths;
    quint32 covered = 0;
    AddForkRuns(fork.extents, &starts, &lengths, &covered);
    if (starts.isEmpty())
        return false;
    m_allocation.data = NewHandle();
    m_allocation.data->AddRuns(starts, lengths);
    // The runs in the header may fall short in blocks or in bytes, and either sends the search to
    // the extents tree. If that finds nothing, the result is false but the handle stays open with
    // the runs it has.
    if (covered < fork.totalBlocks || (quint64(covered) << m_blockShift) < fork.logicalSize) {
        QVector<quint64> more, moreLengths;
        int error = 0;
        const quint32 found = FindOverflowExtents(AllocationFileId, DataFork, &more, &moreLengths, &error);
        if (found == 0 || more.isEmpty())
            return false;
        m_allocation.data->AddRuns(more, moreLengths);
    }
    m_headerState |= AllocationComplete;
    return true;
}

bool CVolumeHFS::OpenCatalogFile()
{
    delete m_catalog.data;
    m_catalog.data = nullptr;
    const HfsForkData& fork = m_header.catalogFile;
    QVector<quint64> starts, lengths;
    quint32 covered = 0;
    AddForkRuns(fork.extents, &starts, &lengths, &covered);
    if (starts.isEmpty() || fork.logicalSize < 512)
        return false;
    m_catalog.data = NewHandle();
    m_catalog.data->AddRuns(starts, lengths);
    if (covered < fork.totalBlocks) {
        QVector<quint64> more, moreLengths;
        int error = 0;
        const quint32 found = FindOverflowExtents(CatalogFileId, DataFork, &more, &moreLengths, &error);
        // Missing overflow runs mark the volume as faulty but do not stop the mount, since the
        // first part of the catalog may still lead to the root folder.
        if (found == 0 || more.isEmpty())
            m_error = true;
        else
            m_catalog.data->AddRuns(more, moreLengths);
    }
    return true;
}

// Joins the map record of the header node and those of the linked map nodes into one handle, so
// that IsNodeFree can index it as a single bitmap. The pieces must be added in link order, because
// a node's bit is found by its offset in the joined runs.
bool CVolumeHFS::BuildNodeMap(HfsBTree& tree, int* error)
{
    delete tree.map;
    tree.map = nullptr;
    const qint64 first = NodePosition(tree, 0, kMapRecordOffset);
    if (first < 0 || tree.nodeSize <= 256)
        return false;
    auto* map = NewHandle();
    // The map record runs from offset 248 up to the four 2-byte record offsets at the end of the
    // node, hence nodeSize - 256. For 4096-byte nodes that is 3840 bytes, enough for 30720 nodes.
    map->AddRun(quint64(first), tree.nodeSize - 256);

    QByteArray head(HfsNodeDescriptorSize, '\0');
    HfsNodeDescriptor descriptor;
    int readError = 0;
    if (!tree.data->Read(0, HfsNodeDescriptorSize, head.data(), &readError) || readError) {
        SetError(error, readError ? readError : kTreeError);
        delete map;
        return false;
    }
    if (HFS_ConvertNodeDescriptor(head.constData(), quint32(head.size()), &descriptor)) {
        QByteArray node;
        Visited visited(tree.totalNodes);
        quint32 next = descriptor.fLink;
        while (next != 0 && next < tree.totalNodes && visited.Enter(next)) {
            quint32 flags = 0;
            HfsNodeDescriptor mapNode;
            int nodeError = 0;
            // A damaged map node ends the chain without an error; the size test after the loop
            // decides whether the part collected is enough.
            if (!ReadNode(tree, next, &node, &mapNode, &flags, &nodeError) || flags != 0
                || mapNode.kind != HfsNodeKind::Map)
                break;
            const qint64 at = NodePosition(tree, next, HfsNodeDescriptorSize);
            if (at < 0)
                break;
            map->AddRun(quint64(at), tree.nodeSize - 20);
            next = mapNode.fLink;
        }
    }
    // A map too short for the node count is dropped, leaving tree.map null. IsNodeFree then
    // answers false for every node and ReadFolder does not run.
    if (map->GetSize() < tree.totalNodes / 8) {
        delete map;
        return true;
    }
    tree.map = map;
    return true;
}

// Opens the catalog and looks for the root folder along the leaf chain instead of through the
// index, so a damaged index does not keep the root from being found. CatalogLoaded only says that
// the tree header was read; RootFound and QualityCatalog need the root record too.
bool CVolumeHFS::LoadCatalogTree()
{
    delete m_catalog.map;
    m_catalog.map = nullptr;
    if (!OpenCatalogFile() || !m_catalog.data)
        return false;

    QByteArray head(HfsNodeDescriptorSize, '\0');
    int error = 0;
    HfsNodeDescriptor descriptor;
    if (!m_catalog.data->Read(0, HfsNodeDescriptorSize, head.data(), &error)
        || !HFS_ConvertNodeDescriptor(head.constData(), quint32(head.size()), &descriptor)) {
        Report(QStringLiteral("Error in the Catalog File"));
        m_headerState &= ~CatalogLoaded;
        return false;
    }
    if (descriptor.kind != HfsNodeKind::Header) {
        Report(QStringLiteral("Error in the Catalog File"));
        m_error = true;
    }
    if (descriptor.numRecords != 3) {
        Report(QStringLiteral("Error in the Catalog File"));
        m_error = true;
    }
    bool validSize = false;
    if (!LoadTreeHeader(m_catalog, m_header.catalogFile, 1u << 12, &validSize)) {
        Report(QStringLiteral("Error in the Catalog File"));
        m_headerState &= ~CatalogLoaded;
        return false;
    }
    if (!validSize) {
        Report(QStringLiteral("Error in the Catalog File"));
        m_error = true;
    }
    m_headerState |= CatalogLoaded;
    BuildNodeMap(m_catalog, &error);

    if (m_catalog.firstLeaf == 0 || m_catalog.totalNodes == 0)
        return false;
    QByteArray node;
    Visited visited(m_catalog.totalNodes);
    quint32 leaf = m_catalog.firstLeaf;
    while (leaf != 0) {
        quint32 flags = 0;
        HfsNodeDescriptor d;
        if (!visited.Enter(leaf) || !ReadNode(m_catalog, leaf, &node, &d, &flags, &error)
            || d.kind != HfsNodeKind::Leaf || (flags & HfsNodeFlag::Reject)) {
            m_error = true;
            return false;
        }
        for (quint32 i = 0; i < d.numRecords; ++i) {
            quint32 keyStart = 0, dataStart = 0;
            // A record cannot start at offset 0, where the node descriptor lies, so a zero offset
            // counts as damage.
            if (!HFS_GetRecordOffsets(i, node.constData(), m_catalog.nodeSize, &keyStart, &dataStart) || keyStart == 0
                || dataStart == 0) {
                Report(QStringLiteral("Error in $CatalogFile, node#%1, record#%2").arg(leaf).arg(i));
                return false;
            }
            HfsCatalogKey key;
            if (!HFS_ConvertCatalogKey(node.constData() + keyStart, m_catalog.nodeSize - keyStart, &key)) {
                Report(QStringLiteral("Error in $CatalogFile, node#%1, record#%2").arg(leaf).arg(i));
                return false;
            }
            // Catalog keys are sorted by parent id first, so once a larger parent appears the root
            // record cannot follow.
            if (key.parentID > RootParentId)
                return false;
            const char* data = node.constData() + dataStart;
            const quint32 left = m_catalog.nodeSize - dataStart;
            HfsCatalogFolder folder;
            // The root folder is the one folder record filed under RootParentId, and its key holds
            // the volume name. All conditions must hold before an entry is made, so a stray record
            // cannot become the root.
            if (key.parentID == RootParentId && !key.name.isEmpty()
                && HFS_CatalogRecordType(data, left) == HfsRecord::Folder
                && HFS_ConvertCatalogFolder(data, left, &folder) && folder.folderID == RootFolderId) {
                auto* root = new CEntryHFS(RootFolderId, this, nullptr, nullptr, 0, AttrDirectory, 0);
                // Node and index are stored so that the record can be found again without a
                // search.
                root->SetRecord(leaf, quint16(i));
                root->FillFromCatalogFolder(key, folder);
                // HFS Plus has no separate label field: the name of the root folder is the name of
                // the volume.
                m_label = QString::fromUtf16(reinterpret_cast<const char16_t*>(key.name.constData()),
                                             key.name.size());
                m_headerState |= RootFound;
                m_checksPassed |= QualityCatalog;
                // Older metadata entries are removed before the new root is added; the other way
                // round the new root would be removed with them.
                DeleteMetadataEntries();
                SetRootEntry(root);
                AddMetadataEntry(root);
                return true;
            }
        }
        leaf = d.fLink;
    }
    return false;
}

// Same bit order as the node map: cluster 10 is byte 1, mask 0x20, and a clear bit means free.
// Cluster 0, clusters from m_lastCluster upward and failed reads are reported as in use.
bool CVolumeHFS::IsClusterFree(quint64 cluster)
{
    if (!m_allocation.data || cluster == 0 || cluster >= m_lastCluster)
        return false;
    char byte = 0;
    int error = 0;
    if (!m_allocation.data->Read(cluster >> 3, 1, &byte, &error))
        return false;
    return (quint8(byte) & (0x80u >> (cluster & 7))) == 0;
}

// Collects the runs of a fork that did not fit into its eight extents and returns their total in
// blocks. Both lists are cleared at the start and again when damage is found, so a caller never
// gets part of a damaged result. Zero covers both nothing found and failure; *error tells them
// apart.
quint32 CVolumeHFS::FindOverflowExtents(quint32 fileId, quint8 forkType, QVector<quint64>* starts,
                                        QVector<quint64>* lengths, int* error)
{
    starts->clear();
    lengths->clear();
    if (!m_extents.data || m_extents.rootNode == 0)
        return 0;
    QByteArray node;
    HfsNodeDescriptor d;
    quint32 flags = 0;
    quint32 current = m_extents.rootNode;
    Visited visited(m_extents.totalNodes);
    if (!visited.Enter(current) || !ReadNode(m_extents, current, &node, &d, &flags, error)
        || (flags & HfsNodeFlag::Reject))
        return 0;
    auto recordError = [&](quint32 at, quint32 index) {
        Report(QStringLiteral("Error in $ExtentsOverflowFile, node#%1, record#%2").arg(at).arg(index));
        SetError(error, kTreeError);
        starts->clear();
        lengths->clear();
        return quint32(0);
    };
    auto nodeError = [&](quint32 at) {
        SetError(error, kTreeError);
        Report(QStringLiteral("Error in $ExtentsOverflowFile, node#%1").arg(at));
        starts->clear();
        lengths->clear();
        return quint32(0);
    };
    // Index descent: the last record whose key is below the file, or the first of the file.
    for (int depth = 0; d.kind == HfsNodeKind::Index; ++depth) {
        if (depth > kMaxTreeDepth)
            return nodeError(current);
        bool found = false;
        quint32 child = 0;
        for (quint32 i = 0; i < d.numRecords; ++i) {
            quint32 keyStart = 0, dataStart = 0;
            HfsExtentKey key;
            if (!HFS_GetRecordOffsets(i, node.constData(), m_extents.nodeSize, &keyStart, &dataStart)
                || keyStart == 0 || dataStart == 0
                || !HFS_ConvertExtentKey(node.constData() + keyStart, m_extents.nodeSize - keyStart, &key)
                || dataStart + 4 > m_extents.nodeSize)
                return recordError(current, i);
            const quint32 pointer = qFromBigEndian<quint32>(node.constData() + dataStart);
            // The descent compares file ids alone and goes one child to the left on a match. With
            // index keys for files 10, 20 and 30, a search for 20 takes the child of 10, since
            // that leaf may end with the first records of file 20. The leaf walk below then skips
            // what comes too early.
            if (key.fileID < fileId) {
                child = pointer;
                found = true;
            } else if (key.fileID > fileId) {
                break;
            } else {
                // Only when no smaller key came before, which means the file's records begin in
                // the first child.
                if (!found) {
                    child = pointer;
                    found = true;
                }
                break;
            }
        }
        if (!found)
            return 0;
        current = child;
        if (!visited.Enter(current) || !ReadNode(m_extents, current, &node, &d, &flags, error)
            || (flags & HfsNodeFlag::Reject) || (d.kind != HfsNodeKind::Index && d.kind != HfsNodeKind::Leaf))
            return nodeError(current);
    }
    if (d.kind != HfsNodeKind::Leaf)
        return 0;
    quint32 total = 0;
    for (;;) {
        bool nextNode = false;
        for (quint32 i = 0; i < d.numRecords && !nextNode; ++i) {
            quint32 keyStart = 0, dataStart = 0;
            HfsExtentKey key;
            if (!HFS_GetRecordOffsets(i, node.constData(), m_extents.nodeSize, &keyStart, &dataStart)
                || keyStart == 0 || dataStart == 0
                || !HFS_ConvertExtentKey(node.constData() + keyStart, m_extents.nodeSize - keyStart, &key))
                return recordError(current, i);
            if (key.fileID < fileId)
                continue;
            if (key.fileID > fileId)
                return total;
            if (key.forkType != forkType) {
                // Data-fork records come first; past the asked fork nothing more belongs to it.
                if (key.forkType > forkType)
                    return total;
                continue;
            }
            // An extent record is eight pairs of 4-byte big-endian numbers, 64 bytes in all, and
            // must lie wholly inside the node.
            if (dataStart + 64 > m_extents.nodeSize)
                return recordError(current, i);
            HfsExtent extents[8];
            const ByteReader b(node.constData() + dataStart, 64);
            for (int e = 0; e < 8; ++e) {
                extents[e].startBlock = b.BE32(8 * size_t(e));
                extents[e].blockCount = b.BE32(8 * size_t(e) + 4);
            }
            quint32 blocks = 0;
            const int used = AddForkRuns(extents, starts, lengths, &blocks);
            total += blocks;
            // A free slot means the fork ends here. A full record may have a successor, possibly
            // in the next leaf, so the walk goes on.
            if (used < 8)
                return total;
        }
        if (d.fLink == 0)
            return total;
        current = d.fLink;
        if (!visited.Enter(current) || !ReadNode(m_extents, current, &node, &d, &flags, error)
            || d.kind != HfsNodeKind::Leaf || (flags & HfsNodeFlag::Reject))
            return nodeError(current);
    }
}

// ---- Folders and data ----

bool CVolumeHFS::ReadFolder(CEntryHFS* folder, int* error)
{
    // Creates the entries for the direct children of a folder. It needs a loaded catalog with its
    // node map and a folder with a non-zero id. A false result part way leaves the entries already
    // made in place, and an empty folder is a success with no entries.
    if (!folder || !m_catalog.data || !m_catalog.map || m_catalog.rootNode == 0 || m_catalog.firstLeaf == 0
        || m_catalog.leafRecords == 0 || m_catalog.totalNodes <= 2 || !(folder->GetAttributes() & AttrDirectory)
        || folder->GetId() == 0)
        return false;
    const quint64 parent = folder->GetId();
    QByteArray node;
    HfsNodeDescriptor d;
    quint32 flags = 0;
    quint32 current = m_catalog.rootNode;
    Visited visited(m_catalog.totalNodes);
    if (!visited.Enter(current) || !ReadNode(m_catalog, current, &node, &d, &flags, error) || flags != 0) {
        SetError(error, kTreeError);
        return false;
    }
    for (int depth = 0; d.kind == HfsNodeKind::Index; ++depth) {
        if (depth > kMaxTreeDepth) {
            SetError(error, kTreeError);
            Report(QStringLiteral("Error in $CatalogFile, node#%1").arg(current));
            return false;
        }
        bool found = false;
        quint32 child = 0;
        for (quint32 i = 0; i < d.numRecords; ++i) {
            quint32 keyStart = 0, dataStart = 0;
            HfsCatalogKey key;
            if (!HFS_GetRecordOffsets(i, node.constData(), m_catalog.nodeSize, &keyStart, &dataStart)
                || keyStart == 0 || dataStart == 0 || dataStart + 4 > m_catalog.nodeSize
                || !HFS_ConvertCatalogKey(node.constData() + keyStart, m_catalog.nodeSize - keyStart, &key)) {
                Report(QStringLiteral("Error in $CatalogFile, node#%1, record#%2").arg(current).arg(i));
                SetError(error, kTreeError);
                return false;
            }
            const quint32 pointer = qFromBigEndian<quint32>(node.constData() + dataStart);
            // Children are sorted by parent id and then by name, and the key with an empty name is
            // the folder's own thread record, which precedes all its children. Counting it as
            // smaller lets the descent move on to that child, while a match with a name stops one
            // child to the left, where the first children may be.
            if (key.parentID < parent || (key.parentID == parent && key.name.isEmpty())) {
                child = pointer;
                found = true;
            } else if (key.parentID > parent) {
                break;
            } else {
                if (!found) {
                    child = pointer;
                    found = true;
                }
                break;
            }
        }
        if (!found) {
            SetError(error, kTreeError);
            return false;
        }
        current = child;
        if (!visited.Enter(current) || !ReadNode(m_catalog, current, &node, &d, &flags, error)
            || (flags & HfsNodeFlag::Reject) || (d.kind != HfsNodeKind::Index && d.kind != HfsNodeKind::Leaf)) {
            SetError(error, kTreeError);
            Report(QStringLiteral("Error in $CatalogFile, node#%1").arg(current));
            return false;
        }
    }
    if (d.kind != HfsNodeKind::Leaf) {
        SetError(error, kTreeError);
        return false;
    }
    // The leaf walk.
    for (;;) {
        bool nextNode = false;
        for (quint32 i = 0; i < d.numRecords && !nextNode; ++i) {
            quint32 keyStart = 0, dataStart = 0;
            HfsCatalogKey key;
            if (!HFS_GetRecordOffsets(i, node.constData(), m_catalog.nodeSize, &keyStart, &dataStart)
                || keyStart == 0 || dataStart == 0
                || !HFS_ConvertCatalogKey(node.constData() + keyStart, m_catalog.nodeSize - keyStart, &key)) {
                Report(QStringLiteral("Error in $CatalogFile, node#%1, record#%2").arg(current).arg(i));
                SetError(error, kTreeError);
                return false;
            }
            if (key.parentID < parent || (key.parentID == parent && key.name.isEmpty()))
                continue;
            // All children of a folder stand together in key order, so the first larger parent id
            // ends the listing.
            if (key.parentID > parent)
                return true;
            const char* data = node.constData() + dataStart;
            const quint32 left = m_catalog.nodeSize - dataStart;
            const qint16 type = HFS_CatalogRecordType(data, left);
            if (type == HfsRecord::Folder) {
                HfsCatalogFolder record;
                // Ids up to RootFolderId are refused for children, because a record carrying the
                // root's own id would make the root its own descendant. A refused record gives up
                // the rest of this node, and the walk goes on with the next leaf.
                if (!HFS_ConvertCatalogFolder(data, left, &record) || record.folderID <= RootFolderId) {
                    nextNode = true;
                    continue;
                }
                auto* child = new CEntryHFS(record.folderID, this, folder, nullptr, 0, AttrDirectory, 0);
                child->SetRecord(current, quint16(i));
                child->FillFromCatalogFolder(key, record);
            } else if (type == HfsRecord::File) {
                HfsCatalogFile record;
                if (!HFS_ConvertCatalogFile(data, left, &record) || record.folderID <= RootFolderId) {
                    nextNode = true;
                    continue;
                }
                MakeFileEntry(folder, current, i, key, record);
            } else {
                nextNode = true;
            }
        }
        if (d.fLink == 0)
            return true;
        // A folder may span many leaves, which are linked from left to right, so the index is not
        // needed again.
        current = d.fLink;
        if (!visited.Enter(current) || !ReadNode(m_catalog, current, &node, &d, &flags, error)
            || d.kind != HfsNodeKind::Leaf || (flags & HfsNodeFlag::Reject)) {
            SetError(error, kTreeError);
            Report(QStringLiteral("Error in $CatalogFile, node#%1").arg(current));
            return false;
        }
    }
}

// Creates the entry of a file and, if its resource fork has data, a second entry below it for that
// fork. Both carry the same id, node and index, because one catalog record describes both forks;
// OpenDataHandle tells them apart by IsResourceFork.
CEntryHFS* CVolumeHFS::MakeFileEntry(CEntry* parent, quint32 node, quint32 index, const HfsCatalogKey& key,
                                     const HfsCatalogFile& record)
{
    auto* child = new CEntryHFS(record.folderID, this, parent, nullptr, 0, 0, 0);
    child->SetRecord(node, quint16(index));
    child->FillFromCatalogFile(key, record);
    if (record.resourceFork.logicalSize != 0) {
        const QString& name = CEntryHFS::ResourceForkName;
        // The stream is created without a parent and attached by hand below. It takes over the
        // file's attributes except the compressed one and is marked as a named stream.
        auto* stream = new CEntryHFS(record.folderID, this, nullptr, name.utf16(), record.resourceFork.logicalSize,
                                     (child->GetAttributes() & ~quint32(AttrCompressed)) | AttrNamedStream, 0);
        stream->SetRecord(node, quint16(index));
        stream->SetTimes(child->GetRawTime(1), child->GetRawTime(2), child->GetRawTime(3));
        CEntry::AttachChild(child, stream);
    }
    return child;
}

// Opens the data of a file or of its resource fork. The caller gets a new handle, and the volume
// keeps no pointer to it. Null with *error unchanged is also the normal answer for a directory or
// an empty fork.
CEntryHandle* CVolumeHFS::OpenDataHandle(CEntryHFS* entry, int* error)
{
    if (!entry || !m_catalog.data || (entry->GetAttributes() & AttrDirectory))
        return nullptr;
    QByteArray node;
    HfsNodeDescriptor d;
    quint32 flags = 0;
    if (!ReadNode(m_catalog, entry->GetNode(), &node, &d, &flags, error) || (flags & HfsNodeFlag::Reject))
        return nullptr;
    quint32 keyStart = 0, dataStart = 0;
    HfsCatalogKey key;
    HfsCatalogFile record;
    // The record is read again and checked against the entry, since node and index were stored
    // when the folder was listed. The id comparison catches a position that now holds another
    // file's record.
    if (d.kind != HfsNodeKind::Leaf || entry->GetRecordIndex() >= d.numRecords
        || !HFS_GetRecordOffsets(entry->GetRecordIndex(), node.constData(), m_catalog.nodeSize, &keyStart,
                                 &dataStart)
        || keyStart == 0 || dataStart == 0
        || !HFS_ConvertCatalogKey(node.constData() + keyStart, m_catalog.nodeSize - keyStart, &key)
        || m_catalog.nodeSize - dataStart < quint32(HfsRecord::FileSize)
        || !HFS_ConvertCatalogFile(node.constData() + dataStart, m_catalog.nodeSize - dataStart, &record)
        || record.recordType != HfsRecord::File || record.folderID != entry->GetId()) {
        SetError(error, kTreeError);
        return nullptr;
    }
    const bool resource = entry->IsResourceFork();
    const HfsForkData& fork = resource ? record.resourceFork : record.dataFork;
    if (fork.totalBlocks == 0)
        return nullptr;
    QVector<quint64> starts, lengths;
    quint32 covered = 0;
    AddForkRuns(fork.extents, &starts, &lengths, &covered);
    if (starts.isEmpty())
        return nullptr;
    CEntryHandle* handle = NewHandle();
    handle->AddRuns(starts, lengths);
    bool complete = covered >= fork.totalBlocks;
    if (!complete && m_extents.data) {
        QVector<quint64> more, moreLengths;
        const quint32 found = FindOverflowExtents(quint32(entry->GetId()), resource ? ResourceFork : DataFork, &more,
                                                  &moreLengths, error);
        // After a failed search both lists are empty, so this adds nothing and the test below
        // marks the entry.
        handle->AddRuns(more, moreLengths);
        // The blocks must match exactly. If a fork has 20 blocks and its own extents cover 12,
        // overflow runs of 8 complete it, while 6 or 10 do not.
        complete = quint64(covered) + found == fork.totalBlocks;
    }
    // An incomplete fork is still opened, so the part that was found can be read; the flag on the
    // entry is the only sign that runs are missing.
    if (!complete)
        entry->SetStateFlags(entry->GetStateFlags() | CEntry::StateRunsInvalid);
    // Runs end on block boundaries, the data need not: 5000 bytes in two 4096-byte blocks give a
    // handle of 8192 that is cut to 5000. The size is never raised, so a fork with missing runs
    // keeps the length its runs cover.
    if (handle->GetSize() > fork.logicalSize)
        handle->SetSize(fork.logicalSize);
    return handle;
}
