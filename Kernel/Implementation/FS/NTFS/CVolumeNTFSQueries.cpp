// What a mounted NTFS volume answers: geometry, free space, allocation of a
// cluster, its boot records, the room for a resize, the hex editor's layout
// questions and the choice of the copy of the first MFT records.

#include "CVolumeNTFS.h"

#include "CDevice.h"
#include "CEntryHandleNTFS.h"
#include "CEntryNTFS.h"
#include "CPartition.h"
#include "KernelHelpers.h"
#include "Structures/ByteReader.h"
#include "Structures/NtfsVolumeRules.h"

#include <cstring>
#include <vector>

namespace {

const quint32 kBootBytes = 512;

// Packs pairs of byte width and value, low byte first and without padding. {{4, 5}, {8, n}} gives
// 12 bytes: the 5 at offset 0 and n at offset 4. The size is summed beforehand so that the writer
// has its full buffer from the start.
QByteArray Reply(std::initializer_list<QPair<int, quint64>> fields)
{
    int size = 0;
    for (const auto& field : fields)
        size += field.first;
    QByteArray reply(size, '\0');
    ByteWriter w(&reply);
    size_t at = 0;
    for (const auto& field : fields) {
        w.PutLE(at, size_t(field.first), field.second);
        at += size_t(field.first);
    }
    return reply;
}

// First cluster of a handle's runs; -1 for none, a sparse start or cluster 0.
qint64 FirstClusterOf(CEntryHandleNTFS* handle)
{
    if (!handle)
        return -1;
    QVector<quint64> starts, lengths;
    handle->GetRuns(&starts, &lengths);
    if (starts.isEmpty() || starts[0] == CEntryHandle::SparseStart || starts[0] == 0)
        return -1;
    return qint64(starts[0]);
}

} // namespace

// No range check; a sparse start stays sparse.
quint64 CVolumeNTFS::ClusterToSector(quint64 cluster) { return cluster == None ? None : cluster << m_clusterShift; }
// Rounds down to the cluster that holds the sector: with a shift of 3, sector 15 gives cluster 1.
// None is passed through, as shifting it would turn the marker into an ordinary number.
quint64 CVolumeNTFS::SectorToCluster(quint64 sector) { return sector == None ? None : sector >> m_clusterShift; }
quint64 CVolumeNTFS::GetMaxFileSize() { return 0x7FFFFFFFFFFFFFFFull; }

CEntry* CVolumeNTFS::CreateEntry(CEntry* parent) { return new CEntryNTFS(this, parent, -1, nullptr, 0, 0, 0); }

HealthRating CVolumeNTFS::ComputeQualityGrade() { return NTFS_ComputeQualityGrade(quint32(m_checksPassed)); }

bool CVolumeNTFS::IsGoodQuality()
{
    if (m_damaged || !m_mftData || !m_mftBitmap || !m_volumeBitmap)
        return false;
    // The whole mask has to be present; a volume that passed some of these checks does not count
    // as good.
    return (m_checksPassed & NtfsHealthChecksDone) == NtfsHealthChecksDone;
}

bool CVolumeNTFS::Remount()
{
    m_entryIndex.clear();
    m_entrySerial = 0;
    m_recordsPerStep = 1;
    m_virtualFolders = 0;
    m_fullScan = false;
    m_lostAndFound = nullptr;
    // The tree goes with the remount: the scan's lookups must not outlive it.
    m_foundFolders.clear();
    m_virtualFolderIndex.clear();
    m_staleFolderIndex.clear();
    return CVolume::Remount();
}

// Both outputs are filled before the range check, so a call with a copy above 1 returns false but
// still tells how many copies there are and which is in use, and changes nothing.
bool CVolumeNTFS::SelectCopy(unsigned copy, quint8* copies, quint8* current)
{
    if (copies)
        *copies = 2;
    const unsigned inUse = (m_mountFlags & NtfsMountFromMirror) ? 1 : 0;
    if (current)
        *current = quint8(inUse);
    if (copy > 1)
        return false;
    // Choosing a copy clears the flag of the other one, so the two source flags are not left set
    // together. NtfsMountCopyChosen is set even if the copy was already in use, a case that needs
    // no remount.
    if (copy == 0)
        m_mountFlags = (m_mountFlags & ~quint64(NtfsMountFromMirror)) | NtfsMountFromMft | NtfsMountCopyChosen;
    else
        m_mountFlags = (m_mountFlags & ~quint64(NtfsMountFromMft)) | NtfsMountFromMirror | NtfsMountCopyChosen;
    if (copy != inUse)
        Remount();
    return true;
}

// Meant for two distinct objects: comparing a volume with itself gives false, as does a null
// pointer or a volume of another class. Start sector, geometry and the stored name must all agree.
bool CVolumeNTFS::IsSameVolume(CVolume* other)
{
    auto* ntfs = dynamic_cast<CVolumeNTFS*>(other);
    if (!ntfs || ntfs == this || ntfs->GetFirstSector() != GetFirstSector())
        return false;
    const NtfsBootInfo& a = m_boot;
    const NtfsBootInfo& b = ntfs->m_boot;
    return a.bytesPerSector == b.bytesPerSector && a.bytesPerCluster == b.bytesPerCluster
           && a.totalSectors == b.totalSectors && a.mftCluster == b.mftCluster && a.mirrorCluster == b.mirrorCluster
           && a.fileRecordSize == b.fileRecordSize && a.indexRecordSize == b.indexRecordSize
           && memcmp(a.volumeName, b.volumeName, sizeof(a.volumeName)) == 0;
}

// ---- Free space ----

quint64 CVolumeNTFS::HeldClusters()
{
    // The result is the smallest of three limits: the clusters the boot sector claims, those that
    // fit the partition and those up to the end of the device. With m_lastCluster 999999 and a
    // partition of 500000 clusters it is at most 500000. Without a partition it is 0.
    quint64 bytes = m_partition ? m_partition->GetTotalSize() : 0;
    if (CDevice* device = OwningDevice()) {
        const quint64 end = device->GetTotalSectors();
        const quint64 first = GetFirstSector();
        // The comparison guards the unsigned subtraction: a volume starting past the end of the
        // device gets 0 bytes instead of a huge wrapped count.
        bytes = qMin(bytes, (end > first ? end - first : 0) * device->GetSectorSize());
    }
    return qMin(m_lastCluster + 1, bytes >> GetClusterByteShift());
}

// Counts the clear bits of $Bitmap, reading one cluster's worth at a time. A missing bitmap, one
// shorter than the clusters need, or a failed read gives 0, not a partial count.
quint64 CVolumeNTFS::CountFreeClusters()
{
    if (!m_volumeBitmap)
        return 0;
    // Only clusters that exist are counted: a boot sector that claims more
    // sectors than the partition, over a sparse $Bitmap as long, would have the
    // count read and test each bit of terabytes of zeros.
    const quint64 bits = HeldClusters();
    // Rounded up to whole bytes: 20 clusters need 3 bytes. The 4 spare bits of the last byte are
    // kept out of the count by the test against bits below.
    const quint64 bytes = (bits + 7) / 8;
    if (bytes > quint64(m_volumeBitmap->GetAttributeDataSize()))
        return 0;
    const quint32 chunk = GetClusterSize();
    std::vector<char> buffer(chunk);
    quint64 free = 0;
    for (quint64 at = 0; at < bytes; at += chunk) {
        const quint32 count = quint32(qMin<quint64>(chunk, bytes - at));
        int error = 0;
        if (!m_volumeBitmap->ReadStream(at, count, buffer.data(), &error))
            return 0;
        for (quint32 i = 0; i < count; ++i) {
            const quint8 value = quint8(buffer[i]);
            for (int bit = 0; bit < 8; ++bit) {
                const quint64 cluster = (at + i) * 8 + quint64(bit);
                if (cluster < bits && !((value >> bit) & 1))
                    ++free;
            }
        }
    }
    return free;
}

quint64 CVolumeNTFS::GetFreeSpace()
{
    // Zero doubles as "not counted yet", so a failed count is tried again at the next call, and a
    // volume that is really full is counted anew each time.
    if (m_freeClusters == 0)
        m_freeClusters = CountFreeClusters();
    return m_freeClusters << GetClusterByteShift();
}

bool CVolumeNTFS::IsClusterFree(quint64 cluster)
{
    if (!m_volumeBitmap || cluster >= m_lastCluster)
        return false;
    // The lowest bit of a byte stands for its first cluster: cluster 19 is bit 3 of byte 2, and a
    // clear bit means free. If the read fails the cluster is reported as not free, so that nothing
    // takes it for unused space.
    char byte = 0;
    int error = 0;
    if (!m_volumeBitmap->ReadStream(cluster / 8, 1, &byte, &error))
        return false;
    return !((quint8(byte) >> (cluster % 8)) & 1);
}

qint64 CVolumeNTFS::CopyBitmapRuns(CEntryHandleNTFS* target)
{
    if (!target || !m_volumeBitmap)
        return -1;
    target->Clear();
    // The runs added below are in bytes, so the target's unit shift has to be 0 for them.
    target->SetUnitShift(0);
    QVector<quint64> starts, lengths;
    m_volumeBitmap->GetByteRuns(&starts, &lengths);
    target->AddRuns(starts, lengths);
    return m_volumeBitmap->GetAttributeDataSize();
}

// ---- Boot records ----

bool CVolumeNTFS::ReadBootRecord(unsigned copy, char* buffer, quint64* byteOffset, int* error)
{
    int scratch = 0;
    int* e = error ? error : &scratch;
    *e = 0;
    if (byteOffset)
        *byteOffset = None;
    if (!m_partition || !buffer || copy > 1)
        return false;
    const quint64 sectors = m_partition->GetTotalSectors();
    // Copy 1 is the last sector of the partition: with 1000 sectors of 512 bytes its offset is 999
    // * 512 = 511488. The test for zero sectors keeps the subtraction from wrapping.
    const quint64 offset = copy == 0 ? 0 : (sectors ? (sectors - 1) << m_sectorShift : 0);
    if (byteOffset)
        *byteOffset = offset;
    return m_partition->ReadBytes(offset, kBootBytes, buffer, e);
}

bool CVolumeNTFS::GetBootRecordInfo(QByteArray* layout, int* recordSize, quint64* primaryOffset,
                                    quint64* backupOffset)
{
    const quint64 partitionSectors = m_partition ? m_partition->GetTotalSectors() : 0;
    if (recordSize)
        *recordSize = int(kBootBytes);
    if (primaryOffset)
        *primaryOffset = 0;
    // A backup is reported only if the volume ends before the partition does, which leaves a
    // sector behind it; otherwise the offset is None.
    if (backupOffset)
        *backupOffset = (m_totalSectors < partitionSectors) ? (partitionSectors - 1) << m_sectorShift : None;
    // The layout is built from the values of the current mount, not read from the disk. A cluster
    // shift of 3 becomes 8 sectors per cluster, and 63 and 255 stand in for the track geometry
    // when there is no device.
    if (layout) {
        CDevice* device = OwningDevice();
        NtfsBootParameters p;
        p.bytesPerSector = quint16(m_boot.bytesPerSector);
        p.sectorsPerCluster = quint16(1u << m_clusterShift);
        p.mediaDescriptor = 0xF8;
        p.sectorsPerTrack = quint16(device ? device->GetSectorsPerTrack() : 63);
        p.heads = quint16(device ? device->GetTracksPerCylinder() : 255);
        p.hiddenSectors = quint32(m_boot.hiddenSectors);
        // One sector less than the partition, so that its last sector stays outside the volume for
        // the backup boot record.
        p.totalSectors = partitionSectors ? partitionSectors - 1 : 0;
        p.mftCluster = m_boot.mftCluster;
        p.mirrorCluster = m_boot.mirrorCluster;
        p.fileRecordSize = m_boot.fileRecordSize;
        p.indexRecordSize = m_boot.indexRecordSize;
        p.serial = m_boot.Serial();
        *layout = NTFS_BuildBootSector(p);
    }
    return true;
}

bool CVolumeNTFS::WriteBootRecord(const char* record, unsigned length)
{
    // The edited record stands in for both boot positions of this volume's own
    // transfers; the mount then reads it, while the partition still sees the disk.
    const quint64 partitionSectors = m_partition ? m_partition->GetTotalSectors() : m_totalSectors;
    SetBootRecordImage(record, length, 0, partitionSectors ? partitionSectors - 1 : None);
    Remount();
    return true;
}

// ---- Resize ----

bool CVolumeNTFS::GetResizeLimits(quint64* minimumSectors, quint64* maximumSectors, quint64* growthSectors)
{
    // These starting values are the answer when the checks below do not hold: both limits equal
    // the present size, growth is 0 and the result is false.
    quint64 smallest = m_totalSectors, largest = m_totalSectors, growth = 0;
    const quint64 required = 0x7FB0001;
    bool possible = false;
    if (m_mftData && m_volumeBitmap && !m_damaged && (m_checksPassed & required) == required) {
        const quint64 bitmapClusters = quint64(m_volumeBitmap->GetClusterCount());
        // Growth is the size of $Bitmap plus one cluster, in sectors: a bitmap of 10 clusters with
        // a shift of 3 gives 11 * 8 = 88.
        growth = (bitmapClusters + 1) << m_clusterShift;
        const qint64 from = qint64(m_boot.mftCluster) + m_mftData->GetClusterCount();
        const qint64 last = m_volumeBitmap->FindLastSetBit(from, qint64(HeldClusters()) - 1);
        if (last >= 0)
            smallest = (((quint64(last) + bitmapClusters) | 15) << m_clusterShift) + 1;
        CDevice* device = OwningDevice();
        largest = device ? device->GetTotalSectors() - GetFirstSector() - 1 : m_totalSectors;
        // When shrinking is impossible the range starts one sector above the present size. If the
        // device offers nothing beyond that, both limits meet at that value and growing is ruled
        // out too.
        const bool shrink = smallest < m_totalSectors;
        if (!shrink)
            smallest = m_totalSectors + 1;
        bool grow = false;
        if (largest < smallest)
            largest = m_totalSectors + 1;
        else
            grow = largest > m_totalSectors && largest - m_totalSectors > growth;
        possible = shrink || grow;
    }
    if (minimumSectors)
        *minimumSectors = smallest;
    if (maximumSectors)
        *maximumSectors = largest;
    if (growthSectors)
        *growthSectors = growth;
    return possible;
}

// ---- Layout for the hex editor ----

QByteArray CVolumeNTFS::QueryLayout(const QByteArray& request)
{
    if (request.isEmpty()) {
        // A bitmap without a usable first cluster yields -1, which fills its eight-byte field with
        // ones; a reader must check for that before using it as a cluster.
        return Reply({{4, 1},
                      {8, m_boot.mftCluster},
                      {4, quint64(m_mftRecordCount)},
                      {8, quint64(FirstClusterOf(m_mftBitmap))},
                      {8, m_boot.mirrorCluster},
                      {8, quint64(FirstClusterOf(m_volumeBitmap))},
                      {4, m_boot.fileRecordSize},
                      {4, m_boot.indexRecordSize}});
    }
    const ByteReader r(request);
    if (!r.Has(0, 4))
        return QByteArray();
    const qint32 code = qint32(r.LE32(0));
    if (code == 0)
        return Reply({{4, 5}, {8, quint64(m_mftRecordCount - 1)}});
    if (code != 1 || !r.Has(4, 8))
        return QByteArray();
    const qint64 record = qint64(r.LE64(4));
    qint64 sector = -1;
    // The record number becomes a sector position within the $MFT data, which TranslatePosition
    // then maps: record 5 of 1024 bytes with 512-byte sectors is position 10. A number out of
    // range keeps -1, sent as eight bytes of ones.
    if (m_mftData && record >= 0 && record < m_mftRecordCount)
        sector = m_mftData->TranslatePosition((quint64(record) * m_boot.fileRecordSize) >> m_sectorShift);
    return Reply({{4, 4}, {8, quint64(sector)}});
}
