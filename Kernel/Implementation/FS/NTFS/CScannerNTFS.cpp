/*
 * Finds NTFS volumes while a device is read sector by sector, from boot sectors and from FILE
 * records. Sectors come in through ScanSector, which assembles records across sectors, stores
 * those that check in a shared sorted table, and turns boot sectors into candidates. Candidates
 * are checked by reading the places their geometry points to. One with enough evidence is built
 * into a volume during the scan; the rest wait for FinishCollection, which must run last and
 * builds the best of them. A mutex guards candidates and volumes, and new volumes are handed to
 * the scanner only after it is released.
 */
#include "CScannerNTFS.h"

#include "CScanVolumeNTFS.h"

#include "CDevice.h"
#include "CScanner.h"
#include "KernelHelpers.h"
#include "Structures/ByteReader.h"
#include "Structures/NtfsAttribute.h"
#include "Structures/NtfsFileRecord.h"
#include "Structures/NtfsVolumeRules.h"

#include <QReadLocker>
#include <QSet>
#include <QtAlgorithms>
#include <QWriteLocker>

#include <algorithm>
#include <cstring>

namespace {

// Either flag rejects a record: FlushRecord then keeps it out of the table, and RecordBits gives
// it no evidence bit.
constexpr quint16 kFixupFailed = NtfsCheckUpdateSequence | NtfsCheckTorn;
// Also the fixed size of the assembly buffer, so no record size above this may reach StartRecord's
// copy.
constexpr int kMaxRecord = 4096;

// Attribute types each of the first eight records must hold, and its bit at
// the MFT position (record 4, $AttrDef, counts for nothing).
constexpr quint16 kRecordTypes[8] = {0x85, 0x85, 0x85, 0x65, 0, 0x105, 0x85, 0x95};
constexpr quint64 kMftBits[8] = {0x10000, 0x20000, 0x40000, 0x80000, 0, 0x100000, 0x200000, 0x400000};
// The mirror is checked for four records only, so RecordBits must not be asked for more than four
// with mirror set.
constexpr quint64 kMirrorBits[4] = {0x800000, 0x1000000, 0x2000000, 0x4000000};

// Looks at the first 512 bytes only. The first attribute offset must be a multiple of 8, so the
// range 43 to 509 really admits 48 to 504; 0x38 (56) passes. The last test wants a base record
// reference of zero, which leaves out extension records that only continue another file's record.
bool IsRecordStart(const char* bytes)
{
    if (memcmp(bytes, "FILE", 4) != 0 && memcmp(bytes, "BAAD", 4) != 0)
        return false;
    const ByteReader b(bytes, 512);
    const quint16 first = b.LE16(0x14);
    const quint32 allocated = b.LE32(0x1C);
    return first % 8 == 0 && first >= 43 && first <= 509 && allocated >= 512 && allocated <= 4096
           && b.LE64(0x20) == 0;
}

// The update sequence has one entry for itself and one for each 512-byte piece, and the allocated
// size is counted from byte 24. A 4096-byte index record thus has count 9 and size 4072: 8 * 512 =
// 4072 + 24.
bool IsIndexRecord(const char* bytes)
{
    if (memcmp(bytes, "INDX", 4) != 0)
        return false;
    const ByteReader b(bytes, 512);
    const quint16 usa = b.LE16(4);
    const quint16 count = b.LE16(6);
    return usa >= 25 && usa <= 511 && count >= 1 && count <= 18
           && quint64(count - 1) * 512 == quint64(b.LE32(0x20)) + 24;
}

// Not symmetric: a mirror cluster of 0 in b means it is not known and matches anything, while a 0
// in a does not. Callers pass the boot sector just read as a and the candidate's as b.
bool SameGeometry(const NtfsBootInfo& a, const NtfsBootInfo& b)
{
    return a.bytesPerCluster == b.bytesPerCluster && a.fileRecordSize == b.fileRecordSize
           && a.mftCluster == b.mftCluster && (b.mirrorCluster == 0 || a.mirrorCluster == b.mirrorCluster);
}

} // namespace

// Beyond the name and the end signature, this asks for more than 4096 total sectors and for $MFT
// and its mirror at different clusters, which drops sectors that merely carry the name.
bool CScannerNTFS::IsBootSector(const char* bytes)
{
    const ByteReader b(bytes, 512);
    return memcmp(bytes + 3, "NTFS    ", 8) == 0 && b.LE16(510) == 0xAA55 && b.LE64(0x28) > 4096
           && b.LE64(0x30) != b.LE64(0x38);
}

// Strictly rising sectors are an invariant, since the range queries search by halves. With a last
// record at sector 5000, one at 4000 is dropped even if it was never seen before.
void NtfsFoundRecordTable::Append(const NtfsFoundRecord& record)
{
    QWriteLocker lock(&m_lock);
    // Kept in sector order: a later scan run over sectors seen already adds nothing.
    if (m_records.isEmpty() || m_records.last().sector < record.sector)
        m_records.append(record);
}

int NtfsFoundRecordTable::Size() const
{
    QReadLocker lock(&m_lock);
    return m_records.size();
}

// Both ends are exclusive: upper_bound passes over a record at first itself, and lower_bound stops
// before first + count. For first 100 and count 50, sectors 101 to 149 count.
int NtfsFoundRecordTable::CountInRange(quint64 first, quint64 count) const
{
    QReadLocker lock(&m_lock);
    const quint64 end = first + count;
    auto from = std::upper_bound(m_records.cbegin(), m_records.cend(), first,
                                 [](quint64 s, const NtfsFoundRecord& r) { return s < r.sector; });
    auto to = std::lower_bound(from, m_records.cend(), end,
                               [](const NtfsFoundRecord& r, quint64 s) { return r.sector < s; });
    return int(to - from);
}

// Same open range as CountInRange. The result is a copy made under the read lock, so a caller can
// keep it while the scan goes on appending.
QVector<NtfsFoundRecord> NtfsFoundRecordTable::InRange(quint64 first, quint64 count) const
{
    QReadLocker lock(&m_lock);
    const quint64 end = first + count;
    auto from = std::upper_bound(m_records.cbegin(), m_records.cend(), first,
                                 [](quint64 s, const NtfsFoundRecord& r) { return s < r.sector; });
    auto to = std::lower_bound(from, m_records.cend(), end,
                               [](const NtfsFoundRecord& r, quint64 s) { return r.sector < s; });
    return QVector<NtfsFoundRecord>(from, to);
}

CScannerNTFS::CScannerNTFS(CScanner* scanner)
    : m_scanner(scanner), m_device(scanner ? scanner->GetDevice() : nullptr),
      m_table(std::make_shared<NtfsFoundRecordTable>())
{
    // Without a device the sizes fall back to usable values, and ScanSector and ScanZeroRun then
    // let everything pass.
    m_sectorSize = m_device ? m_device->GetSectorSize() : 512;
    m_sectorShift = quint8(GetLog2(m_sectorSize));
    m_deviceSectors = m_device ? m_device->GetTotalSectors() : 0;
    m_sectorsPerTrack = m_device && m_device->GetSectorsPerTrack() ? m_device->GetSectorsPerTrack() : 63;
    m_record = QByteArray(kMaxRecord, '\0');
}

CScannerNTFS::~CScannerNTFS() = default;

// Drops a half-assembled record without parsing it; the table, counters and candidates stay. The
// held flag spares clearing the whole buffer at each jump when nothing was written to it.
void CScannerNTFS::Restart()
{
    m_pendingBytes = 0;
    m_recordSize = 0;
    if (m_recordHeld) {
        m_record.fill('\0');
        m_recordHeld = false;
    }
}

// Succeeds only for a read that is wholly inside the device and reported no failure; failed starts
// as true, so a Read that leaves it alone counts as bad.
bool CScannerNTFS::ReadGood(quint64 offset, quint32 length, char* buffer)
{
    bool failed = true;
    const quint64 total = m_deviceSectors << m_sectorShift;
    // Comparing length with what is left after offset, instead of adding the two, cannot overflow.
    // The offset test must come first, or the subtraction would wrap.
    if (offset > total || length > total - offset)
        return false;
    return m_scanner->Read(offset, length, buffer, &failed) && !failed;
}

// Records are put together only from sectors offered in unbroken rising order; any jump goes
// through Restart and loses the one in progress.
bool CScannerNTFS::ScanSector(quint64 sector, int kind, bool fileRecord, const char* bytes, quint64* skip)
{
    Q_UNUSED(kind);
    Q_UNUSED(fileRecord);
    *skip = 0;
    if (!m_device || m_sectorSize < 512)
        return true;
    if (m_scanner->IsQuickScan())
        return QuickScanSector(sector, kind, bytes, skip);
    // Most sectors hold nothing of NTFS and continue no record: they pass
    // without the lock (the assembly state is the scan thread's own).
    if (m_pendingBytes == 0 && !IsBootSector(bytes) && !IsRecordStart(bytes) && !IsIndexRecord(bytes)) {
        if (qint64(sector) != m_lastSector + 1)
            Restart();
        m_lastSector = qint64(sector);
        return true;
    }
    QVector<CVolume*> found;
    {
        QMutexLocker lock(&m_mutex);
        if (qint64(sector) != m_lastSector + 1)
            Restart();
        m_lastSector = qint64(sector);

        // The sectors after a record's first belong to it, whatever they hold.
        if (m_pendingBytes != 0) {
            if (m_pendingBytes < m_recordSize) {
                // The last piece may need less than a sector, so the copy is cut to what the
                // record still lacks.
                const quint32 n = qMin(m_sectorSize, m_recordSize - m_pendingBytes);
                memcpy(m_record.data() + m_pendingBytes, bytes, n);
                m_pendingBytes += n;
            }
            if (m_pendingBytes >= m_recordSize)
                FlushRecord();
        }

        // The same sector is now tested for a start of its own, even if it was just added to a
        // record. A start inside an unfinished record flushes that one early, and its update
        // sequence check decides whether it is kept.
        if (IsBootSector(bytes)) {
            FlushRecord();
            NtfsBootInfo info;
            if ((NTFS_ParseBootSector(bytes, 512, &info) & kBootChecks) == kBootChecks)
                OnBootSector(sector, bytes, info);
        } else if (IsRecordStart(bytes)) {
            FlushRecord();
            StartRecord(sector, bytes);
        } else if (IsIndexRecord(bytes)) {
            // An index record is not stored; it only ends the record being assembled.
            FlushRecord();
        }
        found.swap(m_reports);
    }
    // Reported outside the lock: listeners may ask the scanner back.
    for (CVolume* volume : found)
        m_scanner->AddFoundVolume(volume);
    return true;
}

// The same three tests as ScanSector's early exit. The assembly state is not looked at, so a
// sector that only continues a record is not recognised here.
bool CScannerNTFS::Wants(int, bool, const char* bytes) const
{
    return IsBootSector(bytes) || IsRecordStart(bytes) || IsIndexRecord(bytes);
}

// With 512-byte sectors, a 1024-byte record begun just before the run takes one zero sector
// through ScanSector, and the rest is passed over in one step. The buffer must cover every sector
// the loop hands on, which in a quick scan is the whole run.
bool CScannerNTFS::ScanZeroRun(quint64 first, quint64 count, const char* zeros)
{
    if (!m_device || m_sectorSize < 512)
        return true;
    // A record begun before the run takes its sectors; the quick scan looks
    // at each offered sector alone.
    quint64 i = 0;
    while (i < count && (m_pendingBytes != 0 || m_scanner->IsQuickScan())) {
        quint64 skip = 0;
        if (!ScanSector(first + i, FsUnknown, false, zeros + i * m_sectorSize, &skip))
            return false;
        ++i;
    }
    // Zeros start and continue nothing: only the run's continuity is kept.
    if (i < count) {
        if (qint64(first + i) != m_lastSector + 1)
            Restart();
        // Set to the run's last sector, so that the sector after it counts as following on and
        // causes no restart.
        m_lastSector = qint64(first + count - 1);
    }
    return true;
}

void CScannerNTFS::StartRecord(quint64 sector, const char* bytes)
{
    const ByteReader b(bytes, 512);
    quint32 size = b.LE32(0x1C);
    if (!CheckPowerOfTwo(&size, 10, 12, 10, false))
        size = qMax<quint32>(1024, m_sectorSize);
    // A record is never taken as smaller than the sector that holds it, up to the buffer's 4096
    // bytes.
    size = qMax(size, qMin<quint32>(m_sectorSize, kMaxRecord));
    m_record.fill('\0');
    m_recordHeld = true;
    memcpy(m_record.data(), bytes, qMin(size, m_sectorSize));
    ByteWriter w(m_record.data(), size_t(m_record.size()));
    // The size settled on goes back into the buffered header, so header and m_recordSize agree
    // when the record is parsed.
    w.PutLE32(0x1C, size);
    const quint32 used = ByteReader(m_record).LE32(0x18);
    // A used size that is too small, unaligned or beyond the record is replaced by the full size;
    // 2000 in a 1024-byte record becomes 1024.
    if (used < 48 || used > size || used % 8)
        w.PutLE32(0x18, size);
    m_recordSector = sector;
    m_recordSize = size;
    // On 4096-byte sectors the first sector completes the record, which is flushed at once; on
    // 512-byte sectors a 1024-byte record waits for one more.
    m_pendingBytes = qMin(size, m_sectorSize);
    if (m_pendingBytes >= size)
        FlushRecord();
}

// Parses the assembled record and files it. The pending count is cleared before anything else, so
// callers may flush at any time and a second call does nothing.
void CScannerNTFS::FlushRecord()
{
    if (m_pendingBytes == 0)
        return;
    const quint32 size = m_recordSize;
    m_pendingBytes = 0;
    NtfsFoundRecord r;
    r.sector = m_recordSector;
    // A 1024-byte record takes 2 sectors of 512 bytes; where the shift gives 0, it still counts as
    // one.
    r.recordSectors = quint8(qBound<quint32>(1, size >> m_sectorShift, 8));
    const ByteReader header(m_record);
    r.sequenceNumber = header.LE16(0x10);
    // The header has a record number field only when the update sequence starts at 48 or later. In
    // the older, shorter header those bytes belong to something else, so the number is -1.
    r.recordNumber = header.LE16(0x04) >= 48 ? qint32(header.LE32(0x2C)) : -1;
    r.firstCluster = -1;
    NTFS_ParseMftRecord(&r, m_record.data(), size);
    // A record whose update sequence does not check holds sectors of
    // another time (or of nothing): none of its fields is trusted.
    if (r.checkFlags & kFixupFailed) {
        ++m_badRecords;
        return;
    }
    // A record without attributes is neither stored nor counted.
    if (r.attributeTypes == 0)
        return;
    m_table->Append(r);
    if (r.flags & NtfsFoundRecord::Directory)
        ++m_folderCount;
    else
        ++m_fileCount;
    // The scanner hears of the count once every 128 records; FinishCollection reports the final
    // total.
    if (++m_reportCounter >= 128) {
        m_reportCounter = 0;
        m_scanner->AddMetadataHit(m_fileCount + m_folderCount, MetadataNtfsRecordCount);
    }
    AddRecord(r, size);
}

// ---- Candidates from boot sectors ----

void CScannerNTFS::OnBootSector(quint64 c, const char* bytes, const NtfsBootInfo& info)
{
    Q_UNUSED(bytes);
    // Sector numbers below are the device's: a boot sector of another sector
    // size describes a volume this device cannot hold as written.
    if (info.bytesPerSector != m_sectorSize || info.bytesPerCluster < m_sectorSize)
        return;
    const quint64 total = info.totalSectors;
    // Shift from clusters to sectors: 4096-byte clusters on 512-byte sectors give 3.
    const quint8 k = quint8(GetLog2(info.bytesPerCluster >> m_sectorShift));
    // A candidate of records alone takes the boot sector's fields (its
    // geometry is the same), keeping the label its $Volume gave.
    auto take = [&](NtfsVolumeCandidate* candidate, quint64 bit) {
        // Only the first boot sector found fills these fields; a later one adds its flag but
        // overwrites nothing.
        if (!(candidate->healthFlags & (MainBoot | SpareBoot))) {
            candidate->boot.totalSectors = info.totalSectors;
            candidate->boot.hiddenSectors = info.hiddenSectors;
            candidate->boot.serialLow = info.serialLow;
            candidate->boot.serialHigh = info.serialHigh;
            candidate->boot.mirrorCluster = info.mirrorCluster;
            candidate->boot.indexRecordSize = info.indexRecordSize;
        }
        candidate->healthFlags |= bit;
        if (bit == MainBoot)
            candidate->bootCopySector = qint64(c);
    };
    // Searches from the newest candidate back. One that lacks the other boot sector matches on
    // place and geometry alone; one that has it must also agree in size and serial number, so that
    // two volumes formatted at the same start are not merged.
    auto matching = [&](quint64 start, quint64 other) -> int {
        for (int i = m_candidates.size() - 1; i >= 0; --i) {
            NtfsVolumeCandidate& candidate = m_candidates[i];
            if (candidate.firstSector != start || candidate.clusterShift != k
                || !SameGeometry(info, candidate.boot))
                continue;
            if (!(candidate.healthFlags & other))
                return i;
            if (candidate.boot.totalSectors == total && candidate.boot.Serial() == info.Serial())
                return i;
        }
        return -1;
    };

    // A spare copy: the volume ended at this sector.
    int spare = -1;
    // The total does not count the spare itself, so the start is c - total: a spare at sector
    // 2099199 with total 2097151 gives 2048. The test keeps the subtraction from wrapping.
    if (c >= total) {
        m_bootRole = 2;
        const quint64 start = c - total;
        // A new candidate from a spare alone needs the first eight MFT records and the four mirror
        // records to end before the spare. Eight records of 1024 bytes are 16 sectors.
        const quint64 mftEnd = start + (info.mftCluster << k) + ((quint64(info.fileRecordSize) * 8) >> m_sectorShift);
        const quint64 mirrorEnd =
            start + (info.mirrorCluster << k) + ((quint64(info.fileRecordSize) * 4) >> m_sectorShift);
        int i = matching(start, MainBoot);
        if (i >= 0) {
            take(&m_candidates[i], SpareBoot);
            if (m_volumes[i])
                return;
            spare = i;
        } else if (mftEnd < c && mirrorEnd < c) {
            spare = NewCandidate(start, k, info, SpareBoot);
        }
        if (spare >= 0) {
            NtfsVolumeCandidate& candidate = m_candidates[spare];
            CheckBoots(&candidate);
            CheckMftRecords(&candidate);
            if (total < 8192 || !QuickKeeps(candidate)) {
                // Both lists are indexed alike and must lose the same entry. Indexes above it
                // shift down, so spare is reset and not used again.
                m_candidates.remove(spare);
                m_volumes.remove(spare);
                spare = -1;
            } else if (Strong(candidate)) {
                Build(spare);
                // Both ends were read and agree, so the sector is settled as a spare and is not
                // tried as a main copy.
                if (candidate.healthFlags & BootsAgree)
                    return;
            }
        }
    }

    // A main copy: the volume starts here.
    if (c + total >= m_deviceSectors && c + total != m_deviceSectors)
        return;
    // A volume whose total reaches exactly the device's end still gets here, though no sector is
    // left for its spare.
    m_bootRole = 1;
    int main = matching(c, SpareBoot);
    if (main >= 0) {
        take(&m_candidates[main], MainBoot);
        if (m_volumes[main])
            return;
    } else {
        main = NewCandidate(c, k, info, MainBoot);
    }
    // Taken only now because NewCandidate appends to the list, which can move its elements and
    // would leave an earlier reference dangling.
    NtfsVolumeCandidate& candidate = m_candidates[main];
    CheckBoots(&candidate);
    CheckMftRecords(&candidate);
    if (total < 8192 || !QuickKeeps(candidate)) {
        m_candidates.remove(main);
        m_volumes.remove(main);
        return;
    }
    if (Strong(candidate)) {
        Build(main);
        // A spare reading of the same sector that nothing else supports.
        if (spare >= 0 && spare < main && !m_volumes[spare] && m_candidates[spare].healthFlags == SpareBoot) {
            // This can shift main down by one, so main and the reference above must not be used
            // after it.
            m_candidates.remove(spare);
            m_volumes.remove(spare);
        }
    }
}

// Appends to both lists together, which keeps them the same length; the returned index holds only
// until an entry is removed.
int CScannerNTFS::NewCandidate(quint64 first, quint8 k, const NtfsBootInfo& boot, quint64 evidence)
{
    NtfsVolumeCandidate c;
    c.firstSector = first;
    c.clusterShift = k;
    c.boot = boot;
    c.boot.bytesPerSector = m_sectorSize;
    c.healthFlags = evidence;
    if (evidence & MainBoot)
        c.bootCopySector = qint64(first);
    m_candidates.append(c);
    m_volumes.append(nullptr);
    return m_candidates.size() - 1;
}

// ---- Checks ----

void CScannerNTFS::CheckBoots(NtfsVolumeCandidate* c)
{
    QByteArray main(int(m_sectorSize), '\0');
    QByteArray spare(int(m_sectorSize), '\0');
    NtfsBootInfo info;
    // A main boot sector not yet seen is looked for at the candidate's start. It must match the
    // known geometry and fit the device before its size and serial number replace the candidate's.
    if (!(c->healthFlags & MainBoot) && ReadGood(c->firstSector << m_sectorShift, m_sectorSize, main.data())
        && IsBootSector(main.constData()) && (NTFS_ParseBootSector(main.constData(), 512, &info) & kBootChecks) == kBootChecks
        && info.bytesPerSector == m_sectorSize && SameGeometry(info, c->boot)
        && c->firstSector + info.totalSectors < m_deviceSectors + 1) {
        c->healthFlags |= MainBoot;
        c->bootCopySector = qint64(c->firstSector);
        c->boot.totalSectors = info.totalSectors;
        c->boot.hiddenSectors = info.hiddenSectors;
        c->boot.serialLow = info.serialLow;
        c->boot.serialHigh = info.serialHigh;
        c->boot.indexRecordSize = info.indexRecordSize;
        c->boot.mirrorCluster = info.mirrorCluster;
    } else if (c->healthFlags & MainBoot) {
        // Read again just to have the bytes for the comparison with the spare below.
        ReadGood(c->firstSector << m_sectorShift, m_sectorSize, main.data());
    }
    const quint64 total = c->boot.totalSectors;
    // The spare's sector is firstSector + total, so a volume of unknown size, or one whose spare
    // would fall past the device, ends here.
    if (total == 0 || c->firstSector + total >= m_deviceSectors)
        return;
    if (!ReadGood((c->firstSector + total) << m_sectorShift, m_sectorSize, spare.data()))
        return;
    NtfsBootInfo spareInfo;
    if (!IsBootSector(spare.constData()) || (NTFS_ParseBootSector(spare.constData(), 512, &spareInfo) & kBootChecks) != kBootChecks
        || !SameGeometry(spareInfo, c->boot) || spareInfo.totalSectors != total)
        return;
    c->healthFlags |= SpareBoot;
    if ((c->healthFlags & MainBoot)
        && (NTFS_CompareBootSectors(main.constData(), spare.constData()) & NtfsBootsGeometryEqual))
        c->healthFlags |= BootsAgree;
}

quint64 CScannerNTFS::RecordBits(quint64 offset, int count, quint32 recordSize, quint8 clusterByteShift,
                                 bool mirror, NtfsBootInfo* boot, QByteArray* bytes, quint64* bitmapBytes)
{
    // After a failed read bytes is left empty, while a good read that proves nothing returns 0
    // with bytes filled. CheckMftRecords relies on that difference.
    bytes->resize(int(recordSize) * count);
    if (!ReadGood(offset, quint32(bytes->size()), bytes->data())) {
        bytes->clear();
        return 0;
    }
    quint64 bits = 0;
    QByteArray record(int(recordSize), '\0');
    for (int p = 0; p < count; ++p) {
        if (!kRecordTypes[p])
            continue;
        // Parsed from a copy, so that bytes stays as read for the later comparison of the MFT with
        // its mirror.
        memcpy(record.data(), bytes->constData() + p * int(recordSize), recordSize);
        NtfsFoundRecord r;
        NTFS_ParseMftRecord(&r, record.data(), recordSize);
        if ((r.checkFlags & kFixupFailed) || r.recordNumber != p
            || (r.attributeTypes & kRecordTypes[p]) != kRecordTypes[p])
            continue;
        // A record that shows a different cluster size belongs to another volume's layout. A shift
        // of 0 means the record told nothing and is let through. Both values are in bytes: 12 for
        // 4096-byte clusters.
        if (p <= 2 && r.clusterShift != 0 && r.clusterShift != clusterByteShift)
            continue;
        bits |= mirror ? kMirrorBits[p] : kMftBits[p];
        if (p == 6 && bitmapBytes && r.dataSize > 0)
            *bitmapBytes = r.dataSize;
        // The label is read from record 3 only, and a name already present is kept; the MFT is
        // read before the mirror, so its label wins.
        if (p != 3 || !boot || boot->volumeName[0] || boot->volumeName[1])
            continue;
        // The label from $VOLUME_NAME, when it is a sound resident value.
        const size_t limit = qMin<size_t>(ByteReader(record).LE32(0x18), recordSize);
        const size_t at = NTFS_FindAttributeByType(record.constData(), limit, NtfsVolumeName, 0);
        NtfsAttributeHeader a;
        // The value must be resident, at most 64 bytes (32 UTF-16 units) and end inside the used
        // part of the record; the sum is taken in 64 bits so it cannot wrap.
        if (at && NTFS_ReadAttributeHeader(record.constData(), limit, at, &a) && !a.nonResident
            && a.valueLength >= 1 && a.valueLength <= 64 && a.valueOffset != 0
            && quint64(at) + a.valueOffset + a.valueLength <= limit)
            memcpy(boot->volumeName, record.constData() + at + a.valueOffset, a.valueLength);
    }
    return bits;
}

void CScannerNTFS::CheckMftRecords(NtfsVolumeCandidate* c)
{
    const quint32 size = c->boot.fileRecordSize;
    if (size < 512 || size > kMaxRecord)
        return;
    const quint8 k = c->clusterShift;
    const quint8 kb = quint8(k + m_sectorShift);
    QByteArray mft, mirror;
    quint64 bitmapBytes = 0;
    // What a good read shows replaces what was assumed of that side; a bad
    // read leaves it as it was.
    if (c->boot.mftCluster > 0 && c->boot.mftCluster < (m_deviceSectors >> k)) {
        // With a start at 2048, MFT cluster 786432 and shift 3, this is 2048 + 6291456 = 6293504.
        const quint64 sector = c->firstSector + (c->boot.mftCluster << k);
        const quint64 bits = RecordBits(sector << m_sectorShift, 8, size, kb, false, &c->boot, &mft, &bitmapBytes);
        // MirrorsEqual goes too, because it is worked out again below from the bytes read this
        // time.
        if (!mft.isEmpty())
            c->healthFlags = (c->healthFlags & ~quint64(MftRecordBits | MirrorsEqual)) | bits;
        if (bits)
            c->mftSector = qint64(sector);
    }
    if (c->boot.mirrorCluster > 0 && c->boot.mirrorCluster < (m_deviceSectors >> k)) {
        const quint64 sector = c->firstSector + (c->boot.mirrorCluster << k);
        const quint64 bits = RecordBits(sector << m_sectorShift, 4, size, kb, true, &c->boot, &mirror, nullptr);
        if (!mirror.isEmpty())
            c->healthFlags = (c->healthFlags & ~quint64(MirrorRecordBits | MirrorsEqual)) | bits;
        if (bits)
            c->mirrorSector = qint64(sector);
    }
    // Only the mirror's length is compared, so four records, though eight were read from the MFT.
    if (!mft.isEmpty() && !mirror.isEmpty() && c->mftSector > 0 && c->mirrorSector > 0
        && memcmp(mft.constData(), mirror.constData(), size_t(mirror.size())) == 0)
        c->healthFlags |= MirrorsEqual;
    // Without a boot sector the size is bounded by $Bitmap: one bit a cluster.
    if (!(c->healthFlags & (MainBoot | SpareBoot)) && bitmapBytes > 0 && c->boot.totalSectors == 0) {
        // The cap on the bytes keeps the multiplication by 8 from overflowing. A $Bitmap of
        // 3276800 bytes covers 26214400 clusters, or 209715200 sectors at shift 3; room leaves one
        // sector for the spare.
        const quint64 clusters = qMin<quint64>(bitmapBytes, quint64(1) << 40) * 8;
        const quint64 room = m_deviceSectors > c->firstSector ? m_deviceSectors - c->firstSector - 1 : 0;
        c->boot.totalSectors = qMin(room, clusters << k);
    }
    Grade(c);
}

void CScannerNTFS::Grade(NtfsVolumeCandidate* c)
{
    c->grade = quint32(NTFS_ComputeQualityGrade(quint32(c->healthFlags)));
}

// A boot sector whose MFT or mirror records are in place, or whose copy at
// the other end agrees with it: mounted at once. Candidates of records alone
// wait for the end of the scan, when a spare boot sector further on may have
// given them their size.
bool CScannerNTFS::Strong(const NtfsVolumeCandidate& c) const
{
    // All three must hold: a boot sector, a known size and at least one flag of RecordMask.
    return (c.healthFlags & (MainBoot | SpareBoot)) && c.boot.totalSectors > 0 && (c.healthFlags & RecordMask);
}

void CScannerNTFS::Build(int index)
{
    // A candidate is built once. The volume keeps its own copy of the candidate, so later changes
    // to the list entry do not reach it; finish all fields before calling this.
    if (m_volumes[index])
        return;
    auto* volume = new CScanVolumeNTFS(m_device, m_table, m_candidates[index]);
    m_volumes[index] = volume;
    m_reports.append(volume);
}

// ---- End of the scan ----

bool CScannerNTFS::Overlaps(const NtfsVolumeCandidate& c) const
{
    for (int i = 0; i < m_candidates.size(); ++i) {
        if (!m_volumes[i])
            continue;
        const NtfsVolumeCandidate& built = m_candidates[i];
        // Only the start of c is tested, and the end is inclusive because the spare lies there.
        // For a volume built at 2048 with 1000 sectors, starts 2048 to 3048 overlap and 3049 does
        // not.
        if (c.firstSector == built.firstSector
            || (c.firstSector > built.firstSector && c.firstSector <= built.firstSector + built.boot.totalSectors))
            return true;
    }
    return false;
}

void CScannerNTFS::FinishCollection()
{
    QVector<CVolume*> found;
    {
        QMutexLocker lock(&m_mutex);
        // The scan may have ended in the middle of a record, which would otherwise be lost.
        FlushRecord();
        if (m_fileCount + m_folderCount)
            m_scanner->AddMetadataHit(m_fileCount + m_folderCount, MetadataNtfsRecordCount);
        // The best-supported reading of each place first; a weaker one that
        // starts inside a volume built already is that volume seen from its
        // mirror (or a table copy), not a volume of its own.
        VerifyRecordCandidates();
        // Holds indexes into m_candidates, so no candidate may be added or removed until the loop
        // below is done.
        QVector<int> order;
        for (int i = 0; i < m_candidates.size(); ++i)
            if (!m_volumes[i] && (m_candidates[i].healthFlags & RecordMask))
                order.append(i);
        // Stable, so candidates equal in both grade and record count keep their list order.
        std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
            // Of equal grades, the reading more records agree with.
            const NtfsVolumeCandidate& x = m_candidates[a];
            const NtfsVolumeCandidate& y = m_candidates[b];
            if (x.grade != y.grade)
                return x.grade > y.grade;
            return qPopulationCount(x.healthFlags & RecordMask) > qPopulationCount(y.healthFlags & RecordMask);
        });
        // Records that a built volume reads as its own support no other
        // reading of them: the MFT of one volume is not the mirror of another
        // that would start before it.
        QSet<qint64> taken;
        auto take = [&taken](const NtfsVolumeCandidate& c) {
            for (qint64 sector : {c.mftSector, c.mirrorSector})
                if (sector > 0)
                    taken.insert(sector);
        };
        for (int i = 0; i < m_candidates.size(); ++i)
            if (m_volumes[i])
                take(m_candidates[i]);
        for (int i : order) {
            NtfsVolumeCandidate& c = m_candidates[i];
            // An unknown size, or one that leaves no sector for the spare, is cut to the device:
            // with 1000000 sectors and a start at 2048 it becomes 997951. A start with no room
            // gives 0 and is passed over below.
            if (c.boot.totalSectors == 0 || c.firstSector + c.boot.totalSectors >= m_deviceSectors)
                c.boot.totalSectors = m_deviceSectors > c.firstSector + 1 ? m_deviceSectors - c.firstSector - 1 : 0;
            // True when every record place the candidate knows is already used by a built volume;
            // one place of its own is enough to keep it.
            const bool borrowed = (c.mftSector > 0 || c.mirrorSector > 0)
                                  && (c.mftSector <= 0 || taken.contains(c.mftSector))
                                  && (c.mirrorSector <= 0 || taken.contains(c.mirrorSector));
            if (c.boot.totalSectors == 0 || borrowed || Overlaps(c))
                continue;
            // Marked before the next candidate is looked at, so a better reading claims its
            // records ahead of weaker ones.
            take(c);
            quint32 index = c.boot.indexRecordSize;
            if (!CheckPowerOfTwo(&index, 10, 16, 12, false))
                c.boot.indexRecordSize = 4096;
            Build(i);
        }
        found.swap(m_reports);
    }
    for (CVolume* volume : found)
        m_scanner->AddFoundVolume(volume);
}

// ---- Readers ----

qint32 CScannerNTFS::GetCandidateCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_candidates.size();
}

int CScannerNTFS::CountRecordsInRange(quint64 first, quint64 count) const
{
    // Needs no m_mutex, since the table has its own lock.
    return m_table->CountInRange(first, count);
}

QVector<NtfsFoundRecord> CScannerNTFS::RecordsInRange(quint64 first, quint64 count) const
{
    return m_table->InRange(first, count);
}

int CScannerNTFS::GetRecordCount() const { return m_table->Size(); }

int CScannerNTFS::GetBadRecordCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_badRecords;
}

QVector<NtfsVolumeCandidate> CScannerNTFS::Candidates() const
{
    QMutexLocker lock(&m_mutex);
    return m_candidates;
}

QVector<CVolume*> CScannerNTFS::Volumes() const
{
    QMutexLocker lock(&m_mutex);
    QVector<CVolume*> volumes;
    // Slots of candidates that were not built are null and left out, so positions here do not
    // match those in Candidates().
    for (CScanVolumeNTFS* volume : m_volumes)
        if (volume)
            volumes.append(volume);
    return volumes;
}
