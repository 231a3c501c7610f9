// The NTFS detector's quick scan and its build over a chosen range. The
// quick scan looks only at boot sectors and at the $MFT's own record, and
// turns what checks out into a volume at once, so that a scan that skips
// found volumes jumps past it.

#include "CScannerNTFS.h"

#include "CScanVolumeNTFS.h"

#include "CDevice.h"
#include "CScanner.h"
#include "KernelHelpers.h"
#include "Structures/ByteReader.h"
#include "Structures/NtfsFileRecord.h"
#include "Structures/NtfsVolumeRules.h"

#include <cstring>

namespace {

// Records 0, 1, 2, 3, 6 and 7 at the MFT position.
constexpr quint64 kQuickMask = 0x6F0000;
// Main-less evidence of a volume found from its $MFT: the spare boot
// sector, records 0, 1 and 6 at the MFT, records 0 and 1 at the mirror.
constexpr quint64 kQuickMftEvidence = 0x1A30002;
constexpr quint32 kPairBytes = 32768;
constexpr quint16 kUnsound = NtfsCheckUpdateSequence | NtfsCheckTorn | NtfsCheckAttribute | NtfsCheckNoAttribute
                             | NtfsCheckBaad | NtfsCheckSignature | NtfsCheckSizes | NtfsCheckFirstAttribute
                             | NtfsCheckExtension;

// The header of record 0 of an MFT, in use and not a folder, whose first
// attribute is $STANDARD_INFORMATION.
bool MftOwnRecord(const char* bytes)
{
    if (memcmp(bytes, "FILE", 4) != 0)
        return false;
    const ByteReader b(bytes, 512);
    const quint32 usa = b.LE16(0x04);
    const quint32 usaCount = b.LE16(0x06);
    const quint32 allocated = b.LE32(0x1C);
    const quint32 first = b.LE16(0x14);
    const quint16 flags = b.LE16(0x16);
    if (usa <= 47 || allocated < 512 || allocated > 4096 || usaCount != allocated / 512 + 1
        || usa + 2 * usaCount + 2 >= 512)
        return false;
    if (first % 8 || first < usa + 2 * usaCount || first >= 504)
        return false;
    return b.LE64(0x20) == 0 && b.LE32(first) == 0x10 && b.LE32(0x2C) == 0 && b.LE16(0x10) == 1
           && (flags & 0x1) && !(flags & 0x2);
}

// Sectors per cluster as the boot sector's byte gives it.
quint32 SectorsPerCluster(quint8 value)
{
    if (value <= 128)
        return value;
    if (value <= 234)
        return 0;
    return 1u << (256 - value);
}

// Record p of the block, parsed as the scan parses a found record.
NtfsFoundRecord ParseAt(const char* records, quint32 size, int p)
{
    QByteArray record(records + size_t(p) * size, int(size));
    const ByteReader header(record);
    NtfsFoundRecord r;
    r.recordNumber = header.LE16(0x04) >= 48 ? qint32(header.LE32(0x2C)) : -1;
    r.sequenceNumber = header.LE16(0x10);
    r.firstCluster = -1;
    NTFS_ParseMftRecord(&r, record.data(), size);
    return r;
}

// Sound, numbered p, with a first data cluster and the attribute types of a
// system file whose data lies in clusters of 2^clusterByteShift bytes.
bool SystemRecord(const NtfsFoundRecord& r, int p, quint8 clusterByteShift)
{
    return !(r.checkFlags & kUnsound) && r.recordNumber == p && (r.attributeTypes & 0x85) == 0x85
           && r.clusterShift == clusterByteShift && r.firstCluster > 0;
}

} // namespace

bool CScannerNTFS::QuickKeeps(const NtfsVolumeCandidate& candidate) const
{
    return !m_scanner->IsQuickScan() || (candidate.healthFlags & kQuickMask) == kQuickMask;
}

bool CScannerNTFS::ReadQuick(quint64 offset, quint32 length, char* buffer)
{
    bool failed = true;
    const quint64 total = m_deviceSectors << m_sectorShift;
    if (offset > total || length > total - offset)
        return false;
    return m_scanner->Read(offset, length, buffer, &failed);
}

bool CScannerNTFS::QuickScanSector(quint64 sector, int kind, const char* bytes, quint64* skip)
{
    *skip = 0;
    QVector<CVolume*> found;
    {
        QMutexLocker lock(&m_mutex);
        // A record being assembled never spans a quick step.
        m_lastSector = qint64(sector);
        m_pendingBytes = 0;
        if (kind == FsNtfs && IsBootSector(bytes)) {
            NtfsBootInfo info;
            if ((NTFS_ParseBootSector(bytes, 512, &info) & kBootChecks) == kBootChecks) {
                const int before = m_candidates.size();
                OnBootSector(sector, bytes, info);
                if (m_candidates.size() > before && m_candidates.last().firstSector >= sector)
                    *skip = sector + m_candidates.last().boot.totalSectors + 1;
            }
        } else if (MftOwnRecord(bytes)) {
            const quint32 size = ByteReader(bytes, 512).LE32(0x1C);
            QByteArray records(int(size) * 8, '\0');
            NtfsVolumeCandidate c;
            if (ReadQuick(sector << m_sectorShift, quint32(records.size()), records.data())
                && QuickCheckMft(sector, records.constData(), size, &c)) {
                bool known = false;
                for (const NtfsVolumeCandidate& other : qAsConst(m_candidates))
                    known = known
                            || (other.firstSector == c.firstSector && other.clusterShift == c.clusterShift
                                && other.boot.mftCluster == c.boot.mftCluster
                                && other.boot.mirrorCluster == c.boot.mirrorCluster);
                if (!known) {
                    m_candidates.append(c);
                    m_volumes.append(nullptr);
                    Build(m_candidates.size() - 1);
                    if (c.bootCopySector >= qint64(sector))
                        *skip = quint64(c.bootCopySector) + 1;
                }
            }
        }
        found.swap(m_reports);
    }
    for (CVolume* volume : found)
        m_scanner->AddFoundVolume(volume);
    return true;
}

bool CScannerNTFS::QuickCheckMft(quint64 a, const char* records, quint32 size, NtfsVolumeCandidate* out)
{
    *out = NtfsVolumeCandidate();
    if (size < 512 || size > 4096 || size < m_sectorSize)
        return false;
    const NtfsFoundRecord mft = ParseAt(records, size, 0);
    const NtfsFoundRecord mirror = ParseAt(records, size, 1);
    const quint8 c = mft.clusterShift;
    if (c < m_sectorShift || c > 31 || !SystemRecord(mft, 0, c) || !SystemRecord(mirror, 1, c))
        return false;
    const quint8 k = quint8(c - m_sectorShift);
    const quint64 m = quint64(mft.firstCluster);
    const quint64 n = quint64(mirror.firstCluster);
    // Runs past the device name no volume of it.
    if (m >= (m_deviceSectors >> k) || n >= (m_deviceSectors >> k))
        return false;
    const quint64 mftOffset = m << k;
    const quint64 mirrorOffset = n << k;
    const quint64 recordSectors = quint64(size) >> m_sectorShift;
    if (m_deviceSectors <= 9 * recordSectors)
        return false;
    const quint64 limit = m_deviceSectors - 9 * recordSectors;
    QByteArray pair(int(kPairBytes), '\0');

    // The record read is the MFT's: the mirror lies after it.
    if (a >= mftOffset) {
        const quint64 h = a - mftOffset;
        const quint64 clusters = ReadBitmapClusters(records + 6 * size_t(size), size, c);
        const quint64 q = h + mirrorOffset;
        if (clusters >= 7 && clusters < (m_deviceSectors >> k) && ((clusters - 7) << k) + h < m_deviceSectors
            && q > a && q < limit && ReadGood(q << m_sectorShift, kPairBytes, pair.data())
            && CheckMftPair(pair.constData(), size, c, m, n)
            && FindBackupBoot(clusters, k, h, m, a, n, q, out))
            return true;
    }
    // The record read is the mirror's: the MFT lies after it.
    *out = NtfsVolumeCandidate();
    pair.fill('\0');
    if (a >= mirrorOffset) {
        const quint64 h = a - mirrorOffset;
        const quint64 t = h + mftOffset;
        if (t > a && t < limit && ReadGood(t << m_sectorShift, kPairBytes, pair.data())
            && CheckMftPair(pair.constData(), size, c, m, n)) {
            const quint64 clusters = ReadBitmapClusters(pair.constData() + 6 * size_t(size), size, c);
            if (clusters > 0 && clusters < (m_deviceSectors >> k) && FindBackupBoot(clusters, k, h, m, t, n, a, out))
                return true;
        }
    }
    *out = NtfsVolumeCandidate();
    return false;
}

// The volume's cluster count from the size of $Bitmap (record 6): one bit a
// cluster; 0 when the record is not $Bitmap.
quint64 CScannerNTFS::ReadBitmapClusters(const char* record, quint32 size, quint8 c)
{
    const NtfsFoundRecord r = ParseAt(record, size, 0);
    if ((r.checkFlags & kUnsound) || (r.attributeTypes & 0x85) != 0x85 || r.clusterShift != c || r.firstCluster <= 0
        || r.recordNumber != 6 || r.sequenceNumber != 6)
        return 0;
    return qMin<quint64>(r.dataSize, quint64(1) << 40) * 8;
}

// The first two records of the other copy name the same MFT and mirror.
bool CScannerNTFS::CheckMftPair(const char* records, quint32 size, quint8 c, quint64 m, quint64 n)
{
    const NtfsFoundRecord mft = ParseAt(records, size, 0);
    const NtfsFoundRecord mirror = ParseAt(records, size, 1);
    return SystemRecord(mft, 0, c) && quint64(mft.firstCluster) == m && SystemRecord(mirror, 1, c)
           && quint64(mirror.firstCluster) == n;
}

// The spare boot sector lies in the last clusters the bitmap counts, at the
// distance from the start that its own total gives.
bool CScannerNTFS::FindBackupBoot(quint64 clusters, quint8 k, quint64 h, quint64 m, quint64 t, quint64 n,
                                  quint64 q, NtfsVolumeCandidate* out)
{
    const quint64 from = h + (clusters > 63 ? (clusters - 63) << k : 0);
    const quint64 to = qMin(h + (clusters << k), m_deviceSectors - 1);
    // Read a stretch at a time: with large clusters the walk is long.
    const quint64 stretch = 256;
    QByteArray sectors(int(stretch * m_sectorSize), '\0');
    for (quint64 first = from; first <= to; first += stretch) {
        const quint64 count = qMin(stretch, to - first + 1);
        if (!ReadQuick(first << m_sectorShift, quint32(count * m_sectorSize), sectors.data()))
            break;
        for (quint64 i = 0; i < count; ++i) {
            const quint64 s = first + i;
            const char* b = sectors.constData() + i * m_sectorSize;
            const ByteReader r(b, 512);
            if (memcmp(b + 3, "NTFS    ", 8) != 0 || r.LE16(510) != 0xAA55 || r.LE64(0x30) != m
                || r.LE64(0x38) != n || r.LE64(0x28) != s - h || SectorsPerCluster(r.U8(0x0D)) != (1u << k))
                continue;
            NtfsBootInfo info;
            if ((NTFS_ParseBootSector(b, 512, &info) & kBootChecks) != kBootChecks
                || info.bytesPerSector != m_sectorSize)
                continue;
            *out = NtfsVolumeCandidate();
            out->boot = info;
            out->firstSector = h;
            out->bootCopySector = qint64(s);
            out->mftSector = qint64(t);
            out->mirrorSector = qint64(q);
            out->clusterShift = k;
            out->healthFlags = kQuickMftEvidence;
            Grade(out);
            return true;
        }
    }
    return false;
}

// ---- A volume over a range the user chose ----

CVolume* CScannerNTFS::BuildVolume(int kind, quint64 f, quint64 n)
{
    if (kind != FsNtfs || !m_device || n < 4096 || m_deviceSectors < 4096 || f > m_deviceSectors - 4096
        || f + n - 1 >= m_deviceSectors || m_sectorSize < 512)
        return nullptr;
    QMutexLocker lock(&m_mutex);
    const quint64 last = f + n - 1;
    QByteArray first(int(m_sectorSize), '\0'), end(int(m_sectorSize), '\0');
    NtfsBootInfo firstInfo, endInfo;
    const quint32 wanted = 0x3C000E;
    const bool firstSound = ReadGood(f << m_sectorShift, m_sectorSize, first.data())
                            && (NTFS_ParseBootSector(first.constData(), 512, &firstInfo) & wanted) == wanted
                            && firstInfo.totalSectors > 4096;
    const bool endSound = ReadGood(last << m_sectorShift, m_sectorSize, end.data())
                          && (NTFS_ParseBootSector(end.constData(), 512, &endInfo) & wanted) == wanted
                          && endInfo.totalSectors > 4096;
    // Sector numbers are the device's: a boot sector of another sector size
    // or of clusters below a sector describes nothing this device holds.
    const auto usable = [this](const NtfsBootInfo& info) {
        return info.bytesPerSector == m_sectorSize && info.bytesPerCluster >= m_sectorSize
               && info.fileRecordSize >= 256;
    };
    const auto keep = [this](int index) -> CVolume* {
        auto* volume = new CScanVolumeNTFS(m_device, m_table, m_candidates[index]);
        m_volumes[index] = volume;
        return volume;
    };

    quint64 evidence = 0;
    if (firstSound) {
        evidence = MainBoot;
        if (usable(firstInfo)) {
            const quint8 k = quint8(GetLog2(firstInfo.bytesPerCluster >> m_sectorShift));
            const int index = NewCandidate(f, k, firstInfo, MainBoot);
            NtfsVolumeCandidate& c = m_candidates[index];
            // The main boot sector holds when its spare's place is on the device.
            if (c.firstSector + c.boot.totalSectors < m_deviceSectors) {
                CheckBoots(&c);
                CheckMftRecords(&c);
                return keep(index);
            }
        }
    }
    if (endSound) {
        evidence |= SpareBoot;
        if (usable(endInfo)) {
            const quint8 k = quint8(GetLog2(endInfo.bytesPerCluster >> m_sectorShift));
            const int index = NewCandidate(f, k, endInfo, evidence);
            NtfsVolumeCandidate& c = m_candidates[index];
            c.bootCopySector = qint64(last);
            // The MFT's eight records and the mirror's four lie before the
            // spare, at places of their own.
            const quint64 mft = f + (c.boot.mftCluster << k);
            const quint64 mirror = f + (c.boot.mirrorCluster << k);
            const quint64 record = quint64(c.boot.fileRecordSize) >> m_sectorShift;
            if (c.boot.mftCluster < (m_deviceSectors >> k) && c.boot.mirrorCluster < (m_deviceSectors >> k)
                && mft + 8 * record < last && mirror + 4 * record < last && mft != mirror) {
                CheckBoots(&c);
                CheckMftRecords(&c);
                return keep(index);
            }
        }
    }

    // Neither boot sector holds: the volume is made up from the range alone.
    NtfsVolumeCandidate c;
    c.firstSector = f;
    c.bootCopySector = -1;
    c.mftSector = -1;
    c.mirrorSector = -1;
    quint8 s = 0;
    const quint32 clusterSize =
        NTFS_ClusterShiftForSize(n - 1, m_sectorShift, &s) ? (1u << (m_sectorShift + s)) : 4096;
    const quint8 k = clusterSize > m_sectorSize ? quint8(GetLog2(clusterSize / m_sectorSize)) : 0;
    c.clusterShift = k;
    c.boot.bytesPerSector = m_sectorSize;
    c.boot.bytesPerCluster = qMax(clusterSize, m_sectorSize);
    c.boot.totalSectors = n - 1;
    c.boot.hiddenSectors = f;
    c.boot.fileRecordSize = qMax<quint32>(1024, m_sectorSize);
    c.boot.indexRecordSize = 4096;
    // The MFT where a formatter puts it: 3 GiB in when that lies in the
    // volume's first half, else at a third of the volume.
    const quint64 at3GiB = quint64(0xC0000000) / c.boot.bytesPerCluster;
    const quint64 halfClusters = ((n - 1) >> k) >> 1;
    c.boot.mftCluster = at3GiB < halfClusters ? at3GiB : ((n - 1) / 3) >> k;
    c.boot.mirrorCluster = 8192;
    c.healthFlags = evidence;
    c.grade = 0;
    m_candidates.append(c);
    m_volumes.append(nullptr);
    return keep(m_candidates.size() - 1);
}
