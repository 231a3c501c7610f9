// The HFS+ volume header as the volume's boot record (either copy raw, the best
// of both as one record, an edited one written back), the places of the
// catalog and its nodes for the hex editor, and the volume's saved state.

#include "CVolumeHFS.h"

#include "CEntryHFS.h"
#include "Core/CStateStream.h"
#include "KernelEnums.h"
#include "Volumes/BootRecordRead.h"
#include "Volumes/CEntryHandle.h"

#include <cstring>

namespace {

// Each saved record opens with its tag, and loading gives up when the byte differs, so a reader
// that has fallen out of step stops there instead of taking other bytes for numbers.
constexpr quint8 kVolumeTag = 0x20;
constexpr quint8 kTreeTag = 0x28;
constexpr quint8 kScanTag = 0xE0;
// One tag byte, then 4 for this size, 8 for the batch, 4 for the next node, 8 for the total and 4
// for the child index make 29.
constexpr quint32 kScanRecordSize = 29;
constexpr qint32 kDescriptionCode = 2;
constexpr qint32 kNodeRequest = 2;
constexpr qint32 kNodePositionCode = 7;
// A 4-byte code and three trees of 32 bytes each: an 8-byte start and six 4-byte numbers.
constexpr int kDescriptionSize = 100;
constexpr int kRequestSize = 12;
// The 14-byte node descriptor and the 106-byte B-tree header record behind it, which is enough to
// learn the node size.
constexpr quint32 kHeaderNodeBytes = 120;

// Clearing the lowest set bit leaves zero only for a power of two: 4096 & 4095 is 0, but 6144 &
// 6143 is 4096. Zero passes that test too, so low must be at least 1 to keep it out.
bool IsPowerOfTwoIn(quint32 value, quint32 low, quint32 high)
{
    return value >= low && value <= high && (value & (value - 1)) == 0;
}

bool WriteRecord(CStateStream* stream, const QByteArray& bytes)
{
    return stream->Write(quint32(bytes.size()), bytes.constData());
}

// A fixed-size record of little-endian fields, filled in order.
class Record {
public:
    // The record starts zeroed at its full size. Put does not check the end, so the widths put
    // must not add up to more than size.
    explicit Record(int size) : m_bytes(size, '\0') {}
    Record& Put(quint64 value, int bytes)
    {
        StateBytes::Put(m_bytes.data() + m_at, value, bytes);
        m_at += bytes;
        return *this;
    }
    QByteArray& Bytes() { return m_bytes; }

private:
    QByteArray m_bytes;
    int m_at = 0;
};

// Reads fields in order from a record read whole.
class Fields {
public:
    explicit Fields(const QByteArray& bytes) : m_bytes(bytes) {}
    quint64 Get(int bytes)
    {
        const quint64 value = StateBytes::Get(m_bytes.constData() + m_at, bytes);
        m_at += bytes;
        return value;
    }
    const char* Here() const { return m_bytes.constData() + m_at; }
    void Skip(int bytes) { m_at += bytes; }

private:
    // Only a reference is kept: the byte array must outlive this reader. Get and Skip do not check
    // the end either, so callers size the array for all the fields they take.
    const QByteArray& m_bytes;
    int m_at = 0;
};

} // namespace

// ---- Boot record ----

bool CVolumeHFS::ReadBootRecord(unsigned copy, char* buffer, quint64* byteOffset, int* error)
{
    int scratch = 0;
    error = StartBootRecordRead(nullptr, 0, byteOffset, error, &scratch);
    if (copy > 1 || !buffer)
        return false;
    // Copy 0 is the primary header and copy 1 the alternate. A negative position means the copy
    // has no known place, and must be caught before the cast to unsigned below.
    const qint64 position = copy == 0 ? m_primaryPosition : m_alternatePosition;
    if (position < 0)
        return false;
    if (byteOffset)
        *byteOffset = quint64(position);
    return ReadBytes(quint64(position), HfsVolumeHeaderSize, buffer, error);
}

// Tells whether a fork described by a header can be used. A minimum node size of 0 stands for a
// fork without a tree, the allocation file, where checking the extents is all there is to do.
bool CVolumeHFS::ForkTreeGood(const HfsVolumeHeader& header, const HfsForkData& fork, quint32 minimumNodeSize)
{
    quint32 blocks = 0, mask = 0;
    const int accepted = HFS_CheckForkExtents(header.totalBlocks, fork, &blocks, &mask);
    if (accepted < 1 || !(mask & 1) || blocks == 0)
        return false;
    if (minimumNodeSize == 0)
        return true;
    HfsBTree tree;
    QVector<quint64> starts, lengths;
    // Only the extents held in the header itself are used; the extents overflow tree is not
    // consulted, as it may be the very tree being tested.
    AddForkRuns(fork.extents, &starts, &lengths, nullptr);
    tree.data = NewHandle();
    tree.data->AddRuns(starts, lengths);
    QByteArray head(int(kHeaderNodeBytes), '\0');
    int error = 0;
    HfsNodeDescriptor descriptor;
    HfsBTreeHeader treeHeader;
    // The node size is unknown until the header record is read, so the first read takes just the
    // fixed-size start of node 0. A header node has exactly three records: header, user data and
    // map.
    if (!tree.data->Read(0, kHeaderNodeBytes, head.data(), &error) || error
        || !HFS_ConvertNodeDescriptor(head.constData(), kHeaderNodeBytes, &descriptor)
        || descriptor.kind != HfsNodeKind::Header || descriptor.numRecords != 3
        || !HFS_ConvertBTreeHeader(head.constData() + HfsNodeDescriptorSize,
                                   kHeaderNodeBytes - HfsNodeDescriptorSize, &treeHeader)
        || !IsPowerOfTwoIn(treeHeader.nodeSize, minimumNodeSize, HfsMaxNodeSize))
        return false;
    // ReadNode works from the tree's own numbers, so they are filled in before node 0 is read
    // again, this time whole and with its checks. Any flag it raises fails the tree.
    tree.nodeSize = treeHeader.nodeSize;
    tree.totalNodes = treeHeader.totalNodes;
    QByteArray node;
    quint32 flags = 0;
    return ReadNode(tree, 0, &node, &descriptor, &flags, &error) && error == 0 && flags == 0;
}

bool CVolumeHFS::GetBootRecordInfo(QByteArray* layout, int* recordSize, quint64* primaryOffset,
                                   quint64* backupOffset)
{
    if (recordSize)
        *recordSize = HfsVolumeHeaderSize;
    // A copy without a known place gets the standard one, 1024 bytes from the start or before the
    // end. The members themselves change, so later reads and writes of the boot record use these
    // places too. With base offset 0 and a size of 1048576, they are 1024 and 1047552.
    if (m_primaryPosition < 0)
        m_primaryPosition = qint64(m_baseOffset) + 1024;
    if (m_alternatePosition < 0)
        m_alternatePosition = qint64(GetTotalSize()) + m_baseOffset - 1024;
    if (primaryOffset)
        *primaryOffset = quint64(m_primaryPosition);
    if (backupOffset)
        *backupOffset = quint64(m_alternatePosition);
    if (!layout)
        return true;

    struct Copy {
        bool valid = false;
        HfsVolumeHeader header;
        bool allocation = false, catalog = false, extents = false;
    } copies[2];
    const qint64 positions[2] = {m_primaryPosition, m_alternatePosition};
    for (int i = 0; i < 2; ++i) {
        Copy& c = copies[i];
        if (positions[i] < 0 || quint64(positions[i]) + HfsVolumeHeaderSize > GetTotalSize())
            continue;
        char bytes[HfsVolumeHeaderSize];
        int error = 0;
        if (!ReadBytes(quint64(positions[i]), HfsVolumeHeaderSize, bytes, &error) || error
            || !HFS_ConvertVolumeHeader(bytes, sizeof bytes, &c.header))
            continue;
        // CheckHeader may repair the header in place, so the copies compared and merged below are
        // the repaired ones. Every bit of Usable must be set, not just one of them.
        c.valid = (CheckHeader(&c.header, nullptr) & HfsCheck::Usable) == HfsCheck::Usable;
        if (!c.valid)
            continue;
        // The smallest node size accepted is 4096 bytes for the catalog and 512 for the extents
        // tree; 0 skips the tree check for the allocation file.
        c.allocation = ForkTreeGood(c.header, c.header.allocationFile, 0);
        c.catalog = ForkTreeGood(c.header, c.header.catalogFile, 1u << 12);
        c.extents = ForkTreeGood(c.header, c.header.extentsFile, 1u << 9);
    }
    // Sized and zeroed before the check below, so a caller gets a full-length blank record even
    // when neither copy is valid.
    layout->fill('\0', HfsVolumeHeaderSize);
    if (!copies[0].valid && !copies[1].valid)
        return false;
    // The primary is the base whenever it is valid. If the copies differ, a fork comes from the
    // alternate only when it is good there and bad in the primary; with both good or both bad, the
    // primary's stays. Fields other than the three forks are never mixed.
    HfsVolumeHeader record = copies[0].valid ? copies[0].header : copies[1].header;
    if (copies[0].valid && copies[1].valid && !HFS_CompareVolumeHeaders(copies[0].header, copies[1].header)) {
        const Copy& p = copies[0];
        const Copy& a = copies[1];
        if (a.catalog && !p.catalog)
            record.catalogFile = a.header.catalogFile;
        if (a.allocation && !p.allocation)
            record.allocationFile = a.header.allocationFile;
        if (a.extents && !p.extents)
            record.extentsFile = a.header.extentsFile;
    }
    return HFS_SwapVolumeHeaderTo(record, layout->data(), HfsVolumeHeaderSize);
}

bool CVolumeHFS::WriteBootRecord(const char* record, unsigned length)
{
    const quint8 shift = GetSectorShift();
    // Positions are bytes but the call takes sectors: with 512-byte sectors, byte 1024 becomes
    // sector 2. A copy without a place is passed as None, since shifting a negative position would
    // give a meaningless sector.
    SetBootRecordImage(record, length, m_primaryPosition < 0 ? None : quint64(m_primaryPosition) >> shift,
                       m_alternatePosition < 0 ? None : quint64(m_alternatePosition) >> shift);
    Remount();
    return true;
}

// ---- Layout query ----

QByteArray CVolumeHFS::QueryLayout(const QByteArray& request)
{
    // An empty request asks for the description of all three trees, and is answered only when each
    // has its data handle.
    if (request.isEmpty()) {
        if (!m_catalog.data || !m_extents.data || !m_allocation.data)
            return QByteArray();
        Record reply(kDescriptionSize);
        reply.Put(quint32(kDescriptionCode), 4);
        // The reply has no names or tags for the trees, so a reader relies on this order: catalog,
        // extents, allocation.
        for (HfsBTree* tree : {&m_catalog, &m_extents, &m_allocation}) {
            QVector<quint64> starts, lengths;
            tree->data->GetByteRuns(&starts, &lengths);
            // A start outside the volume is no place the hex editor can show.
            const quint64 first =
                starts.isEmpty() || starts.first() >= GetTotalSize() ? quint64(-1) : starts.first();
            reply.Put(first, 8)
                .Put(tree->nodeSize, 4)
                .Put(tree->rootNode, 4)
                .Put(tree->firstLeaf, 4)
                .Put(tree->lastLeaf, 4)
                .Put(tree->totalNodes, 4)
                .Put(tree->freeNodes, 4);
        }
        return reply.Bytes();
    }
    if (request.size() < kRequestSize)
        return QByteArray();
    // The request holds a little-endian code and then the node number. Bytes 8 to 11 must be
    // present but are not read.
    const qint32 code = qint32(StateBytes::Get(request.constData(), 4));
    const quint32 node = quint32(StateBytes::Get(request.constData() + 4, 4));
    if (code != kNodeRequest || !m_catalog.data || node >= m_catalog.totalNodes)
        return QByteArray();
    // NodePosition answers -1 for a node outside the tree's runs; the sign is tested before the
    // cast, which would turn it into a huge offset.
    const qint64 position = NodePosition(m_catalog, node, 0);
    // A node past the volume's end is no place the hex editor can show.
    if (position < 0 || quint64(position) + m_catalog.nodeSize > GetTotalSize())
        return QByteArray();
    Record reply(kRequestSize);
    reply.Put(quint32(kNodePositionCode), 4).Put(quint64(position), 8);
    return reply.Bytes();
}

// ---- Saved state ----

bool HfsBTree::SaveToStream(CStateStream* stream) const
{
    // The data marker is 0 or 1 and the map marker 0 or 2. Loading accepts only these values in
    // their own places, and a marker of 0 means that no handle follows.
    const quint8 dataMarker = data ? 1 : 0;
    if (!stream->Write(1, &kTreeTag) || !stream->Write(1, &dataMarker) || (data && !data->SaveToStream(stream)))
        return false;
    const quint8 mapMarker = map ? 2 : 0;
    if (!stream->Write(1, &mapMarker) || (map && !map->SaveToStream(stream)))
        return false;
    // The node size takes 4 bytes, its shift 1 and the six other numbers 4 each, 29 in all.
    // Loading reads the same count in the same order.
    Record numbers(29);
    numbers.Put(nodeSize, 4)
        .Put(nodeShift, 1)
        .Put(firstLeaf, 4)
        .Put(lastLeaf, 4)
        .Put(leafRecords, 4)
        .Put(rootNode, 4)
        .Put(totalNodes, 4)
        .Put(freeNodes, 4);
    return WriteRecord(stream, numbers.Bytes());
}

bool HfsBTree::LoadFromStream(CStateStream* stream, int version, CStorageBase* volume)
{
    quint8 tag = 0, marker = 0;
    if (!stream->Read(1, &tag) || tag != kTreeTag || !stream->Read(1, &marker) || marker > 1)
        return false;
    // Until the tag and first marker have passed, the tree keeps its old contents. A failure after
    // this point leaves it partly loaded.
    Clear();
    auto loadHandle = [&](CEntryHandle** handle) {
        *handle = new CEntryHandle(volume, 0);
        if ((*handle)->LoadFromStream(stream, version))
            return true;
        // The pointer is reset after the delete because it is a member of the tree, and Clear
        // would otherwise meet a dangling handle.
        delete *handle;
        *handle = nullptr;
        return false;
    };
    if (marker == 1 && !loadHandle(&data))
        return false;
    if (!stream->Read(1, &marker) || (marker != 0 && marker != 2))
        return false;
    if (marker == 2 && !loadHandle(&map))
        return false;
    QByteArray bytes(29, '\0');
    if (!stream->Read(quint32(bytes.size()), bytes.data()))
        return false;
    Fields f(bytes);
    // Size and shift stay in locals until they are found to agree, as 4096 does with 12. Size 0 is
    // accepted as a tree without a node size.
    const quint32 size = quint32(f.Get(4));
    const quint8 shift = quint8(f.Get(1));
    // Numbers from a file: a node size the reads can use, or none.
    if (size != 0 && (!IsPowerOfTwoIn(size, HfsMinNodeSize, HfsMaxNodeSize) || (1u << shift) != size))
        return false;
    nodeSize = size;
    nodeShift = shift;
    firstLeaf = quint32(f.Get(4));
    lastLeaf = quint32(f.Get(4));
    leafRecords = quint32(f.Get(4));
    rootNode = quint32(f.Get(4));
    totalNodes = quint32(f.Get(4));
    freeNodes = quint32(f.Get(4));
    return true;
}

// The order is the base's state, the fixed record with the header, the catalog, extents and
// allocation trees, then the scan record. LoadFromStream must follow any change made here.
bool CVolumeHFS::SaveToStream(CStateStream* stream)
{
    if (!CVolume::SaveToStream(stream))
        return false;
    // The widths put below add up to 39: 1+1+4+8+8+8+2+4+1+1+1. LoadFromStream uses the same
    // number, and the header starts right behind these fields.
    constexpr int kFieldBytes = 39;
    Record head(kFieldBytes + HfsVolumeHeaderSize);
    head.Put(kVolumeTag, 1)
        .Put(m_error ? 1 : 0, 1)
        .Put(quint32(m_baseOffset), 4)
        .Put(quint64(m_primaryPosition), 8)
        .Put(quint64(m_alternatePosition), 8)
        .Put(m_headerState, 8)
        .Put(quint16(m_origin), 2)
        .Put(m_blockSize, 4)
        .Put(m_blockShift, 1)
        .Put(m_codes[0], 1)
        .Put(m_codes[1], 1);
    HFS_VolumeHeaderToHost(m_header, head.Bytes().data() + kFieldBytes, HfsVolumeHeaderSize);
    if (!WriteRecord(stream, head.Bytes()))
        return false;
    for (const HfsBTree* tree : {&m_catalog, &m_extents, &m_allocation})
        if (!tree->SaveToStream(stream))
            return false;
    // A pointer means nothing in a later session, so the lost-and-found folder is saved as its
    // index among the root's children, or -1 when there is none.
    qint32 lostFound = -1;
    if (m_scan.lostFound && m_rootEntry && m_rootEntry->IsChildListRead())
        for (int i = 0; i < m_rootEntry->GetChildCount(); ++i)
            if (m_rootEntry->GetChild(i) == m_scan.lostFound)
                lostFound = i;
    // The braces matter: with parentheses this line would declare a function named scan taking an
    // int.
    Record scan{int(kScanRecordSize)};
    scan.Put(kScanTag, 1)
        .Put(kScanRecordSize, 4)
        .Put(m_scan.batch, 8)
        .Put(m_scan.nextNode, 4)
        .Put(m_scan.total, 8)
        .Put(quint32(lostFound), 4);
    return WriteRecord(stream, scan.Bytes());
}

bool CVolumeHFS::LoadFromStream(CStateStream* stream, int version)
{
    // The base replaces the tree: nothing the scan pointed at is left.
    ClearScanEntries();
    if (!CVolume::LoadFromStream(stream, version))
        return false;
    ClearScanEntries();
    QByteArray bytes(39 + HfsVolumeHeaderSize, '\0');
    if (!stream->Read(quint32(bytes.size()), bytes.data()))
        return FailLoad(QStringLiteral("HFS+ volume state is truncated"));
    Fields f(bytes);
    if (f.Get(1) != kVolumeTag)
        return FailLoad(QStringLiteral("HFS+ volume state has a wrong tag"));
    const bool error = f.Get(1) == 1;
    // Signed values were stored through unsigned casts, and casting back at the same width
    // restores them: -1 comes back as -1, still meaning an absent copy.
    const qint32 baseOffset = qint32(f.Get(4));
    const qint64 primary = qint64(f.Get(8));
    const qint64 alternate = qint64(f.Get(8));
    const quint64 headerState = f.Get(8);
    const int origin = int(f.Get(2));
    const quint32 blockSize = quint32(f.Get(4));
    const quint8 blockShift = quint8(f.Get(1));
    const quint8 signature = quint8(f.Get(1));
    const quint8 mounted = quint8(f.Get(1));
    HfsVolumeHeader header;
    // The shift is limited to 31 before it is used, as shifting a 32-bit value further is
    // undefined. Size and shift must agree, such as 4096 with 12. Members are assigned only once
    // all this has passed.
    if ((origin != 1 && origin != 2) || blockShift > 31 || blockSize != (1u << blockShift)
        || !HFS_VolumeHeaderFromHost(f.Here(), HfsVolumeHeaderSize, &header))
        return FailLoad(QStringLiteral("HFS+ volume state is damaged"));
    m_error = error;
    m_baseOffset = baseOffset;
    m_primaryPosition = primary;
    m_alternatePosition = alternate;
    m_headerState = headerState;
    m_origin = origin;
    m_blockSize = blockSize;
    m_blockShift = blockShift;
    m_codes[0] = signature;
    m_codes[1] = mounted;
    m_header = header;
    for (HfsBTree* tree : {&m_catalog, &m_extents, &m_allocation})
        if (!tree->LoadFromStream(stream, version, this))
            return FailLoad(QStringLiteral("HFS+ tree state is damaged"));

    QByteArray scan(int(kScanRecordSize), '\0');
    if (!stream->Read(kScanRecordSize, scan.data()))
        return FailLoad(QStringLiteral("HFS+ scan state is truncated"));
    Fields s(scan);
    // The operands are evaluated left to right, so the tag is taken before the size, as they were
    // written.
    if (s.Get(1) != kScanTag || s.Get(4) != kScanRecordSize)
        return FailLoad(QStringLiteral("HFS+ scan state is damaged"));
    m_scan.batch = s.Get(8);
    m_scan.nextNode = quint32(s.Get(4));
    m_scan.total = s.Get(8);
    const qint32 index = qint32(s.Get(4));
    // A negative index leaves the folder pointer null, as cleared above. Otherwise the index needs
    // the root's child list, which the base's load must already have brought back.
    if (index >= 0) {
        CEntry* child = nullptr;
        if (m_rootEntry && m_rootEntry->IsChildListRead() && index < m_rootEntry->GetChildCount())
            child = static_cast<CEntry*>(m_rootEntry->GetChild(index));
        // The cast below is unchecked, so the child must first carry the all-ones ID that the scan
        // gives its lost-and-found folder.
        if (!child || child->GetId() != quint64(-1))
            return FailLoad(QStringLiteral("HFS+ scan state names no lost and found folder"));
        m_scan.lostFound = static_cast<CEntryHFS*>(child);
    }
    return true;
}
