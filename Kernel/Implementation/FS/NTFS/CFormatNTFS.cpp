/*
 * Lays out an empty NTFS volume, builds its metadata in memory and hands out its sectors in blocks
 * of at most 4 MiB. Prepare checks the geometry, places the system files, builds their contents
 * and adds up the sectors to write. GetNextBlock then walks the regions in enum order, while
 * FillRegion renders the requested window from what Prepare left behind. The bitmap runs and the
 * file records read the same FileRun fields as the regions, so placement has to be final before
 * they are built. Finish releases the block buffer.
 */
#include "CFormatNTFS.h"

#include "CDevice.h"
#include "CPartition.h"
#include "Structures/NtfsBootSector.h"
#include "Structures/NtfsVolumeRules.h"

#include <QDateTime>

#include <algorithm>
#include <cstring>

namespace {

// Gives the exponent of an exact power of two, 12 for 4096, and -1 for 0 or anything else. Prepare
// relies on -1 lying below each shift it accepts.
int Log2Exact(quint64 value)
{
    if (value == 0 || (value & (value - 1)) != 0)
        return -1;
    int shift = 0;
    while ((quint64(1) << shift) != value)
        ++shift;
    return shift;
}

// Copies the part of data (placed at dataOffset of a stream) that falls into
// the window [windowOffset, windowOffset + windowBytes) of the same stream.
void CopyOverlap(quint8* window, quint64 windowOffset, quint64 windowBytes, const void* data, quint64 dataBytes,
                 quint64 dataOffset)
{
    const quint64 from = std::max(windowOffset, dataOffset);
    const quint64 to = std::min(windowOffset + windowBytes, dataOffset + dataBytes);
    // Without this test, disjoint ranges would make the unsigned to - from wrap to a huge length.
    if (from >= to)
        return;
    std::memcpy(window + (from - windowOffset), static_cast<const quint8*>(data) + (from - dataOffset), to - from);
}

// Sets bits [from, to) of the buffer.
void SetBits(quint8* bits, quint64 from, quint64 to)
{
    while (from < to && (from & 7) != 0) {
        bits[from >> 3] |= quint8(1u << (from & 7));
        ++from;
    }
    const quint64 wholeBytes = (to - from) >> 3;
    if (wholeBytes) {
        std::memset(bits + (from >> 3), 0xFF, wholeBytes);
        from += wholeBytes << 3;
    }
    while (from < to) {
        bits[from >> 3] |= quint8(1u << (from & 7));
        ++from;
    }
}

} // namespace

CFormatNTFS::CFormatNTFS(CPartition* partition, quint8 clusterShift, const QString& label, bool quick,
                         quint64 hiddenSectors)
    : CFormatXXX(partition, clusterShift, label, quick, hiddenSectors)
{
}

CFormatNTFS::~CFormatNTFS() = default;

// The low half is t itself, the high half its scrambled form. For t = 1 the rounds give
// 0x80000000, 0x20000000, 0x08000000 and 0x02000002, so the serial is 0x0200000200000001.
quint64 CFormatNTFS::SerialFromTime(quint32 t)
{
    // Four rounds, each adding a byte of the running value and rotating right by 2.
    auto ror2 = [](quint32 x) { return (x >> 2) | (x << 30); };
    quint32 x = t;
    x = ror2(x + (t & 0xFF));
    x = ror2(x + ((x >> 8) & 0xFF));
    x = ror2(x + ((x >> 16) & 0xFF));
    x = ror2(x + (x >> 24));
    return (quint64(x) << 32) | t;
}

// Failure returns 0 and leaves m_total at 0, which makes GetNextBlock hand out nothing. On success
// the result is the number of sectors to be delivered, with $Boot counted twice because it has two
// regions.
quint64 CFormatNTFS::Prepare(int* unit)
{
    if (unit)
        *unit = 2;
    m_total = 0;
    if (!m_partition)
        return 0;
    const quint64 totalSectors = m_partition->GetTotalSectors();
    if (totalSectors < 2)
        return 0;
    // The last sector is kept for the spare boot sector. As sectors count from 0, its number is
    // also the length of the part before it.
    m_lastSector = totalSectors - 1;

    const int sectorShift = Log2Exact(m_partition->GetSectorSize());
    if (sectorShift < 9 || sectorShift > 12)
        return 0;
    int physicalShift = Log2Exact(m_partition->GetPhysicalSectorSize());
    if (physicalShift < sectorShift)
        physicalShift = sectorShift;
    m_sectorShift = quint8(sectorShift);
    m_physicalShift = quint8(physicalShift);
    m_sectorSize = 1u << sectorShift;

    quint8 smallest = 0, largest = 0;
    if (!NTFS_ChooseClusterSize(totalSectors, m_sectorShift, m_physicalShift, &smallest, nullptr, &largest)
        || m_clusterShift < smallest || m_clusterShift > largest)
        return 0;
    m_clusterBytesShift = quint8(m_sectorShift + m_clusterShift);
    if (m_clusterBytesShift > 31)
        return 0;
    m_clusterBytes = quint64(1) << m_clusterBytesShift;
    // Whole clusters only: 204800 sectors of 512 bytes, 8 per cluster, give 204799 >> 3 = 25599
    // clusters and leave 7 sectors between the last cluster and the spare boot sector.
    m_clusters = m_lastSector >> m_clusterShift;
    if ((m_clusters << m_clusterBytesShift) < quint64(0x7C0000) * (m_sectorSize / 512))
        return 0;
    // A record holds at least one whole sector, so its update sequence can
    // guard every sector it spans.
    m_recordSize = std::max<quint32>(1024, m_sectorSize);

    // Order matters from here: the bitmap runs and the records read the runs placed now,
    // BuildRecords indexes m_securityTable, and BuildRootIndexBlock reuses the names BuildRecords
    // leaves in m_fileNames.
    if (!PlaceRegions())
        return 0;
    BuildBitmapRuns();

    const QDateTime now = QDateTime::currentDateTimeUtc();
    m_upCaseTable = BuildUpCaseTable();
    m_attrDefTable = BuildAttrDef();
    m_rootSecurityBytes = BuildRootSecurity();
    m_securityTable = BuildSecurityTable();
    if (!BuildRecords(NTFS_TimeFromDateTime(now)))
        return 0;
    m_rootIndexBlock = BuildRootIndexBlock();
    if (m_rootIndexBlock.isEmpty())
        return 0;

    NtfsBootParameters boot;
    boot.bytesPerSector = quint16(m_sectorSize);
    boot.sectorsPerCluster = quint16(1u << m_clusterShift);
    boot.mediaDescriptor = 0xF8;
    boot.sectorsPerTrack = 0;
    boot.heads = 0;
    if (CDevice* device = m_partition->GetOwningDevice()) {
        boot.sectorsPerTrack = quint16(std::min<quint32>(device->GetSectorsPerTrack(), 0xFFFF));
        boot.heads = quint16(std::min<quint32>(device->GetTracksPerCylinder(), 0xFFFF));
    }
    boot.hiddenSectors = quint32(std::min<quint64>(m_hiddenSectors, 0xFFFFFFFFu));
    boot.totalSectors = m_lastSector;
    boot.mftCluster = m_mft.firstCluster;
    boot.mirrorCluster = m_mftMirr.firstCluster;
    boot.fileRecordSize = m_recordSize;
    boot.indexRecordSize = IndexBlockBytes;
    boot.serial = SerialFromTime(quint32(now.toSecsSinceEpoch()));
    m_volumeBoot = NTFS_BuildBootSector(boot);
    std::memcpy(m_bootRecord, m_volumeBoot.constData(), std::min<int>(BootRecordSize, m_volumeBoot.size()));

    for (int i = 0; i < RegionCount; ++i) {
        // GetNextBlock skips the same three regions in quick mode; the two tests must agree, or
        // m_total would not match the sectors handed out.
        const bool gap = i == RegionGapBeforeLog || i == RegionGapBeforeMftBitmap || i == RegionFreeSpace;
        if (!gap || !m_quick)
            m_total += m_regions[i].sectors;
    }
    m_work.assign(WorkBufferBytes, 0);
    m_state = 0;
    std::fill(std::begin(m_handed), std::end(m_handed), 0);
    return m_total;
}

// Packs the small files from cluster 0 upwards, picks the $MFT position, then stacks the $MFT
// bitmap, a small gap, $Bitmap and $LogFile downwards from it. With 204800 sectors of 512 bytes
// and 4 KiB clusters, the front files take clusters 0 to 103, $LogFile starts at 8018, $Bitmap at
// 8530, the gap at 8531, the $MFT bitmap at 8532 and the $MFT at 8533.
bool CFormatNTFS::PlaceRegions()
{
    const quint8 cs = m_clusterShift;
    quint64 cursor = 0;
    auto place = [&](FileRun& run, quint64 dataBytes, quint64 allocBytes) {
        run = FileRun();
        run.firstCluster = cursor;
        run.clusters = BytesToClusters(allocBytes);
        run.allocated = run.clusters << m_clusterBytesShift;
        run.dataSize = dataBytes;
        cursor += run.clusters;
    };
    const quint64 mirrorBytes = quint64(4) * m_recordSize;
    place(m_boot, 8192, std::max<quint64>(8192, m_clusterBytes));
    place(m_mftMirr, mirrorBytes, std::max<quint64>(mirrorBytes, m_clusterBytes));
    place(m_upCase, UpCaseBytes, std::max<quint64>(UpCaseBytes, m_clusterBytes));
    place(m_attrDef, AttrDefBytes, AttrDefBytes);
    place(m_rootSecurity, RootSecurityBytes, RootSecurityBytes);
    place(m_sds, SdsBytes, SdsBytes);
    place(m_rootIndex, IndexBlockBytes, IndexBlockBytes);
    // Same order as the Region enum up to RegionRootIndex, because the loop pairs them by index.
    const FileRun* front[] = {&m_boot, &m_mftMirr, &m_upCase, &m_attrDef, &m_rootSecurity, &m_sds, &m_rootIndex};
    for (int i = 0; i <= RegionRootIndex; ++i)
        m_regions[i] = {front[i]->firstCluster << cs, front[i]->clusters << cs};
    const quint64 frontEnd = cursor;

    // Sized here, placed backwards from the $MFT below.
    const quint64 volumeBytes = m_clusters << m_clusterBytesShift;
    quint64 logBytes = quint64(64) << 20;
    if (volumeBytes < (quint64(64) << 20))
        logBytes = quint64(1) << 20;
    else if (volumeBytes < (quint64(400) << 20))
        logBytes = quint64(2) << 20;
    else if (volumeBytes < (quint64(1) << 30))
        logBytes = quint64(4) << 20;
    place(m_logFile, logBytes, logBytes);
    const quint64 bitmapBytes = (((m_clusters + 7) / 8) + 7) & ~quint64(7);
    place(m_bitmap, bitmapBytes, bitmapBytes);
    const quint64 gapClusters = m_clusterBytes < 8192 ? (8192 - m_clusterBytes) >> m_clusterBytesShift : 0;
    place(m_mft, MftBytes, MftBytes);
    // A large cluster can round the allocation up; counting all of it as data lets the records
    // fill it. With 1 KiB records, 4 MiB holds 4096.
    m_mft.dataSize = m_mft.allocated;
    m_recordCount = quint32(m_mft.allocated / m_recordSize);
    const quint64 mftBitmapBytes = ((quint64(m_recordCount) + 63) / 64) * 8;
    place(m_mftBitmap, mftBitmapBytes, mftBitmapBytes);

    const quint64 sumFront = frontEnd << cs;
    const quint64 minimum =
        ((sumFront + ((m_logFile.clusters + m_bitmap.clusters + gapClusters + m_mftBitmap.clusters) << cs)) >> cs) + 1;
    const quint64 third = std::max(minimum, (m_lastSector / 3) >> cs);
    // Only selects among the positions below: once it reaches 3 GiB the $MFT starts there, from 1
    // GiB on it starts at 1 GiB, and otherwise at third.
    const quint64 sevenSixteenths = std::max(third, m_clusters / 2 - m_clusters / 16);
    const quint64 at3GiB = quint64(0xC0000000) >> m_clusterBytesShift;
    const quint64 at1GiB = quint64(0x40000000) >> m_clusterBytesShift;
    quint64 mftCluster = third;
    if (sevenSixteenths >= at3GiB)
        mftCluster = at3GiB;
    else if (sevenSixteenths >= at1GiB)
        mftCluster = at1GiB;
    const quint64 mftEnd = mftCluster + m_mft.clusters;
    if ((mftEnd << cs) >= m_lastSector || mftEnd > m_clusters)
        return false;
    m_mft.firstCluster = mftCluster;

    const quint64 behind = m_mftBitmap.clusters + gapClusters + m_bitmap.clusters + m_logFile.clusters;
    // The fixed 1 GiB and 3 GiB positions do not take minimum into account, so the room below the
    // $MFT is tested here. The first half also keeps the unsigned subtractions from wrapping.
    if (behind >= mftCluster || mftCluster - behind <= frontEnd)
        return false;
    m_mftBitmap.firstCluster = mftCluster - m_mftBitmap.clusters;
    const quint64 gapFirst = m_mftBitmap.firstCluster - gapClusters;
    m_bitmap.firstCluster = gapFirst - m_bitmap.clusters;
    m_logFile.firstCluster = m_bitmap.firstCluster - m_logFile.clusters;

    m_regions[RegionGapBeforeLog] = {frontEnd << cs, (m_logFile.firstCluster - frontEnd) << cs};
    m_regions[RegionLogFile] = {m_logFile.firstCluster << cs, m_logFile.clusters << cs};
    m_regions[RegionBitmap] = {m_bitmap.firstCluster << cs, m_bitmap.clusters << cs};
    m_regions[RegionGapBeforeMftBitmap] = {gapFirst << cs, gapClusters << cs};
    m_regions[RegionMftBitmap] = {m_mftBitmap.firstCluster << cs, m_mftBitmap.clusters << cs};
    m_regions[RegionMft] = {mftCluster << cs, m_mft.clusters << cs};
    m_regions[RegionFreeSpace] = {mftEnd << cs, m_lastSector - (mftEnd << cs)};
    m_regions[RegionSpareBoot] = {m_lastSector, 1};
    // The $Boot sectors have two regions: FillRegion gives zeros for the first and the boot data
    // for this last one.
    m_regions[RegionMainBoot] = m_regions[RegionBoot];

    m_badClus = FileRun();
    m_badClus.clusters = m_clusters;
    m_badClus.allocated = m_badClus.dataSize = m_clusters << m_clusterBytesShift;
    m_badClus.sparse = true;
    return true;
}

// Describes the allocated $Bitmap as adjoining runs, so that a window can be rendered without
// holding the full bitmap. Neighbouring files share a run: $LogFile touches $Bitmap, and the $MFT
// bitmap touches the $MFT.
void CFormatNTFS::BuildBitmapRuns()
{
    const quint64 frontEnd = m_rootIndex.firstCluster + m_rootIndex.clusters;
    const quint64 gapFirst = m_bitmap.firstCluster + m_bitmap.clusters;
    const quint64 mftEnd = m_mft.firstCluster + m_mft.clusters;
    // Bits past the last cluster are marked used so that they are not allocated: 25599 clusters
    // with a 4096-byte allocation leave 32768 - 25599 = 7169 such bits.
    const quint64 bitmapBits = m_bitmap.allocated * 8;
    m_bitmapRuns = {
        {0, frontEnd, false},
        {frontEnd, m_logFile.firstCluster - frontEnd, true},
        {m_logFile.firstCluster, m_logFile.clusters + m_bitmap.clusters, false},
        {gapFirst, m_mftBitmap.firstCluster - gapFirst, true},
        {m_mftBitmap.firstCluster, m_mftBitmap.clusters + m_mft.clusters, false},
        {mftEnd, m_clusters - mftEnd, true},
        {m_clusters, bitmapBits > m_clusters ? bitmapBits - m_clusters : 0, false},
    };
}

void CFormatNTFS::FillBitmap(quint64 byteOffset, quint64 bytes, quint8* out) const
{
    std::memset(out, 0, bytes);
    const quint64 windowFirst = byteOffset * 8, windowEnd = (byteOffset + bytes) * 8;
    for (const BitmapRun& run : m_bitmapRuns) {
        if (run.free || run.clusters == 0)
            continue;
        const quint64 from = std::max(run.firstCluster, windowFirst);
        const quint64 to = std::min(run.firstCluster + run.clusters, windowEnd);
        if (from < to)
            SetBits(out, from - windowFirst, to - windowFirst);
    }
}

// sectorOffset counts from the start of the region, not of the volume. The whole window is
// initialised on each path, since m_work still holds the previous block.
void CFormatNTFS::FillRegion(int region, quint64 sectorOffset, quint64 sectors, quint8* out)
{
    const quint64 offset = sectorOffset << m_sectorShift;
    const quint64 bytes = sectors << m_sectorShift;
    switch (region) {
    case RegionLogFile:
        std::memset(out, 0xFF, bytes);
        return;
    case RegionBitmap:
        FillBitmap(offset, bytes, out);
        return;
    default:
        break;
    }
    std::memset(out, 0, bytes);
    auto put = [&](const QByteArray& data, quint64 at) {
        CopyOverlap(out, offset, bytes, data.constData(), quint64(data.size()), at);
    };
    switch (region) {
    case RegionMftMirr:
        // Copies the finished records, so the mirror matches the $MFT byte for byte. With 1 KiB
        // records a 4 KiB cluster mirrors 4 of them, a 64 KiB cluster 64.
        CopyOverlap(out, offset, bytes, m_mftArea.data(),
                    std::min<quint64>(m_mftMirr.allocated, quint64(m_mftArea.size())), 0);
        break;
    case RegionUpCase:
        put(m_upCaseTable, 0);
        break;
    case RegionAttrDef:
        put(m_attrDefTable, 0);
        break;
    case RegionRootSecurity:
        put(m_rootSecurityBytes, 0);
        break;
    case RegionSds:
        put(m_securityTable, 0);
        // The descriptor table is stored a second time 0x40000 bytes on; 0x40000 + 576 = 0x40240,
        // which is SdsBytes.
        put(m_securityTable, 0x40000);
        break;
    case RegionRootIndex:
        put(m_rootIndexBlock, 0);
        break;
    case RegionMftBitmap: {
        // One bit per record: 0 to 15 and 24 to 26 are in use. This has to match systemRecords in
        // BuildRecords.
        static const char used[] = {'\xFF', '\xFF', '\x00', '\x07'};
        CopyOverlap(out, offset, bytes, used, sizeof used, 0);
        break;
    }
    case RegionMft:
        CopyOverlap(out, offset, bytes, m_mftArea.data(), m_mftArea.size(), 0);
        break;
    case RegionSpareBoot:
    case RegionMainBoot:
        put(m_volumeBoot, 0);
        break;
    default: // $Boot's first pass and the free gaps: zeros
        break;
    }
}

// Progress is kept in m_state and m_handed. Position 0 restarts the stream; other positions do not
// seek. The buffer returned is m_work, valid until the next call or Finish, and a count of 0 means
// the end.
void CFormatNTFS::GetNextBlock(quint64 position, quint64* sector, unsigned* count, void** buffer)
{
    *sector = 0;
    *count = 0;
    *buffer = nullptr;
    if (m_total == 0 || m_work.empty())
        return;
    if (position == 0) {
        m_state = 0;
        std::fill(std::begin(m_handed), std::end(m_handed), 0);
    }
    const quint64 blockSectors = WorkBufferBytes >> m_sectorShift;
    while (m_state < RegionCount) {
        const RegionSpan& region = m_regions[m_state];
        const bool gap =
            m_state == RegionGapBeforeLog || m_state == RegionGapBeforeMftBitmap || m_state == RegionFreeSpace;
        // Also steps over empty regions, such as the gap below the $MFT bitmap with clusters of 8
        // KiB or more.
        if ((gap && m_quick) || m_handed[m_state] >= region.sectors) {
            ++m_state;
            continue;
        }
        const quint64 n = std::min(region.sectors - m_handed[m_state], blockSectors);
        FillRegion(m_state, m_handed[m_state], n, m_work.data());
        *sector = region.firstSector + m_handed[m_state];
        *count = unsigned(n);
        *buffer = m_work.data();
        m_handed[m_state] += n;
        return;
    }
}

void CFormatNTFS::Finish()
{
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<quint8>().swap(m_work);
}
