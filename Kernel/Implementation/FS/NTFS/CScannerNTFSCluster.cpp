// The clustering half of the NTFS detector: the first eight system records of
// an MFT ($MFT, $MFTMirr, $LogFile, $Volume, $AttrDef, the root, $Bitmap,
// $Boot) found without a boot sector name the volume they belong to once the
// MFT or mirror cluster and the cluster size are known. Where the records do
// not give them, the common layouts are tried, one candidate per hypothesis;
// the evidence gathers on the hypotheses that several records share, and the
// device confirms them (the records read back where the candidate puts its MFT
// and mirror) before a volume is built.

#include "CScannerNTFS.h"

#include "CScanVolumeNTFS.h"

#include "CDevice.h"
#include "CScanner.h"
#include "KernelHelpers.h"
#include "Structures/ByteReader.h"
#include "Structures/NtfsAttribute.h"
#include "Structures/NtfsFileRecord.h"

#include <cstring>

namespace {

// An NTFS file reference packs the record number in its low 48 bits and the sequence number in its
// high 16. This one is record 5 with sequence 5, the root directory as the system files name it.
constexpr quint64 kRootReference = 0x0005000000000005ull;
constexpr quint16 kFixupFailed = NtfsCheckUpdateSequence | NtfsCheckTorn;
constexpr int kMaxCandidates = 8192;

// Volume offsets where formatters commonly put the MFT: 64 MiB, 1 GiB, 3 GiB.
constexpr quint64 kTableBytes[3] = {0x4000000ull, 0x40000000ull, 0xC0000000ull};
// How far $Bitmap's data lies after the mirror on common layouts, in clusters,
// by log2 of sectors per cluster.
constexpr quint64 kBitmapNear[8] = {96, 49, 25, 13, 8, 6, 5, 4};
// ClusterRecords subtracts this distance before the near one. Both tables have eight entries, so
// it caps the index at 7 and clusters of more than 128 sectors share the last one.
constexpr quint64 kBitmapFar[8] = {8279, 4140, 2070, 1035, 519, 261, 132, 67};

// The union of MftRecordBits and MirrorRecordBits: a candidate with none of these bits has no
// system record speaking for it.
constexpr quint64 kRecordEvidence = 0x7FF0000;

// Zero is dropped because cluster 0 holds the boot sector. Duplicates are dropped so that a
// hypothesis is not tried twice from one list. The order of insertion is kept, so callers put
// their most specific guess first.
void AddGuess(QVector<quint64>* guesses, quint64 value)
{
    if (value > 0 && !guesses->contains(value))
        guesses->append(value);
}

// The distance of two unsigned clusters; a plain subtraction would wrap when b is the larger.
quint64 Apart(quint64 a, quint64 b) { return a > b ? a - b : b - a; }

} // namespace

// With mirror 1000000, k 3, 63 sectors a track and 512-byte sectors, the volume is 16000000
// sectors, rounded up to 16000047. A third of that is cluster 666668. The 64 MiB and 1 GiB places
// (16384 and 262144) lie short of it, the 3 GiB place (786432) does not, and it is below the limit
// of 999232, so 786432 is returned.
qint64 NTFS_GuessMftFromTrack(quint32 sectorsPerTrack, qint64 mirror, quint8 k, quint8 sectorShift)
{
    // The bounds keep the shift below within 64 bits: at most 2^40 moved up by 17 places. A zero
    // track size would divide by zero.
    if (mirror <= 16 || sectorsPerTrack == 0 || mirror > (qint64(1) << 40) || k > 16)
        return 0;
    quint64 v = quint64(mirror) << (k + 1);
    v = (v + sectorsPerTrack - 1) / sectorsPerTrack * sectorsPerTrack;
    if (v < 4096)
        return 0;
    const quint64 third = (v / 3) >> k;
    // The guess must end up at least 6144 sectors before the mirror. For a small mirror the limit
    // goes negative (300 - 768 with k 3), which is why the comparison at the end is signed; the
    // third is then returned.
    const qint64 limit = qint64(mirror) - qint64(6144u >> k);
    const quint8 kb = quint8(k + sectorShift);
    // This value stands when the third lies past even the 3 GiB place: the loop then finds
    // nothing, and 3 GiB is returned as long as it respects the limit.
    quint64 value = kTableBytes[2] >> kb;
    for (quint64 bytes : kTableBytes) {
        if ((bytes >> kb) >= third) {
            value = (bytes >> kb) ? (bytes >> kb) : (kTableBytes[2] >> kb);
            break;
        }
    }
    return qint64(value) <= limit ? qint64(value) : qint64(third);
}

// Looks backwards only, assuming the records of a run lie at a constant stride. From record 3 at
// sector 1006 with 2 sectors a record, record 1 is expected at sector 1002. The record itself
// answers for its own number, without a search of the table.
bool CScannerNTFS::FindRecordOfRun(int number, const NtfsFoundRecord& r, NtfsFoundRecord* out) const
{
    if (r.recordNumber == number) {
        *out = r;
        return true;
    }
    if (r.recordNumber < number || r.sector == 0)
        return false;
    const quint64 back = quint64(r.recordNumber - number) * r.recordSectors;
    // Keeps t at 1 or more, so that t - 1 below cannot wrap.
    if (back >= r.sector)
        return false;
    const quint64 t = r.sector - back;
    // InRange leaves out its first sector, so starting at t - 1 with a count of 2 asks for sector
    // t alone.
    for (const NtfsFoundRecord& found : m_table->InRange(t - 1, 2)) {
        if (found.sector == t && found.recordNumber == number && found.recordSectors == r.recordSectors) {
            *out = found;
            return true;
        }
    }
    return false;
}

// Filters out what cannot be a system record, then settles the cluster size: the record's own,
// that of an earlier record in its run, or every usual size in turn. ClusterRecords does the rest
// for each size.
void CScannerNTFS::AddRecord(const NtfsFoundRecord& r, quint32 recordSize)
{
    // The system records have the root as their parent, or no parent at all. A record inside
    // another folder is an ordinary file, whatever its number.
    const quint64 parent = r.parentReference;
    if ((parent & 0xFFFFFFFFu) != 0 && parent != kRootReference)
        return;
    // The unsigned cast also turns a negative number into a large one and drops it. Record 4 has
    // no evidence bit, so it could support no candidate.
    if (quint32(r.recordNumber) > 7 || r.recordNumber == 4)
        return;
    if (r.clusterShift != 0) {
        ClusterRecords(r.clusterShift, r, recordSize);
        return;
    }
    // A record without data of its own ($Volume) takes the cluster size of
    // the nearest record before it in its run that has one.
    for (int n = r.recordNumber - 1; n >= 0; --n) {
        // A gap ends the search: records beyond a missing one are not consulted, even if they are
        // in the table.
        NtfsFoundRecord before;
        if (!FindRecordOfRun(n, r, &before))
            break;
        if (before.clusterShift != 0) {
            ClusterRecords(before.clusterShift, r, recordSize);
            return;
        }
    }
    // From 512 bytes to 64 KiB a cluster. ClusterRecords itself drops the sizes smaller than a
    // sector.
    for (quint8 kb = 9; kb <= 16; ++kb)
        ClusterRecords(kb, r, recordSize);
}

// Both sides of the comparison are in clusters, so a place past the end of the device is left out.
// One that shifts down to 0 is dropped by AddGuess.
QVector<quint64> CScannerNTFS::TablePositions(const Run& run) const
{
    QVector<quint64> positions;
    for (quint64 bytes : kTableBytes)
        if ((bytes >> run.kb) < (m_deviceSectors >> run.k))
            AddGuess(&positions, bytes >> run.kb);
    return positions;
}

// Assumes the run is the MFT and the volume starts at a usual partition start; the distance must
// then be a whole number of clusters. With 8 sectors a cluster, a run at sector 786495 gives
// (786495 - 63) / 8 = 98304, while the distance from 2048 does not divide evenly and gives
// nothing.
void CScannerNTFS::AddAlignedMftGuesses(const Run& run, QVector<quint64>* guesses) const
{
    const quint64 r = run.start;
    // The sectors that d0 clusters take. The checks against it keep a guess from falling below d0,
    // and keep the subtractions from wrapping.
    const quint64 s = qMax<quint64>(1, run.d0) << run.k;
    const quint64 unit = quint64(1) << run.k;
    if (r < s + 63)
        return;
    // A volume that starts at sector 63, or at sector 2048.
    if ((r - 63) % unit == 0)
        AddGuess(guesses, (r - 63) >> run.k);
    if (r >= 2048 + s && (r - 2048) % unit == 0)
        AddGuess(guesses, (r - 2048) >> run.k);
}

QVector<quint64> CScannerNTFS::DataGuesses(const Run& run, const NtfsFoundRecord& r) const
{
    QVector<quint64> guesses;
    const quint64 clusterBytes = quint64(1) << run.kb;
    // The clusters the data fills, rounded up. 64 MiB in 4 KiB clusters is 16384; with its first
    // cluster at 4 and d0 at 2, the first guess is cluster 16390. Data of a single cluster makes
    // no such guess.
    const quint64 c = r.dataSize > 1 ? (r.dataSize + clusterBytes - 1) / clusterBytes : 0;
    // Right after the record's own data, the mirror's cluster on.
    if (c > 1 && r.firstCluster > 0)
        AddGuess(&guesses, c + quint64(r.firstCluster) + run.d0);
    AddGuess(&guesses, run.d0);
    AddGuess(&guesses, 2 * run.d0);
    for (quint64 t : TablePositions(run))
        AddGuess(&guesses, t);
    AddAlignedMftGuesses(run, &guesses);
    return guesses;
}

QVector<quint64> CScannerNTFS::MirrorGuesses(const Run& run, quint64 m) const
{
    QVector<quint64> guesses;
    // An MFT closer to the mirror than the tolerance would overlap the mirror's four records, so
    // such a pair is not proposed.
    if (Apart(2 * run.d0, m) >= run.tolerance)
        AddGuess(&guesses, 2 * run.d0);
    const qint64 y = NTFS_GuessMftFromTrack(m_sectorsPerTrack, qint64(m), run.k, m_sectorShift);
    // A usable track guess ends the list here; the table positions are only a fallback.
    if (y > 0 && Apart(quint64(y), m) >= run.tolerance) {
        AddGuess(&guesses, quint64(y));
        return guesses;
    }
    for (quint64 t : TablePositions(run))
        AddGuess(&guesses, t);
    return guesses;
}

// Reads one record under one cluster size. It works out where record 0 of the run must lie, takes
// the MFT and mirror clusters from records 0 and 1 of that run when they were found, and then acts
// by record number. With both clusters known the existing hypotheses are mostly just marked;
// otherwise the missing cluster is guessed and each pair is tried.
void CScannerNTFS::ClusterRecords(quint8 kb, const NtfsFoundRecord& r, quint32 recordSize)
{
    // A cluster smaller than a sector would make k wrap below zero. The upper end, 21, is a
    // cluster of 2 MiB.
    if (kb < m_sectorShift || kb > 21 || recordSize == 0)
        return;
    Run run;
    run.kb = kb;
    run.k = quint8(kb - m_sectorShift);
    run.recordSize = recordSize;
    run.p = qMax<quint64>(1, r.recordSectors);
    const quint64 n = quint64(r.recordNumber);
    // The run's record 0 must lie at sector 1 or later; this also keeps the subtraction below from
    // wrapping.
    if (r.sector <= n * run.p)
        return;
    run.start = r.sector - n * run.p;
    // 4 KiB clusters give 2 and 512-byte clusters give 16. From 16 KiB on the shift gives 0, which
    // is raised to 1 because cluster 0 holds the boot sector.
    run.d0 = qMax<quint64>(1, 8192u >> kb);
    // With 2 sectors a record, four records take 8 sectors: 8 clusters at k 0, one at k 3, and
    // still one at k 4, where the shift gives 0.
    run.tolerance = qMax<quint64>(1, (run.p * 4) >> run.k);

    // A cluster a record names counts only while it lies on the device.
    const quint64 clusters = m_deviceSectors >> run.k;
    auto cluster = [clusters](const NtfsFoundRecord& record) -> qint64 {
        return record.firstCluster >= 0 && quint64(record.firstCluster) < clusters ? record.firstCluster : -1;
    };
    NtfsFoundRecord record0, record1;
    const bool have0 = FindRecordOfRun(0, r, &record0);
    const bool have1 = FindRecordOfRun(1, r, &record1);
    // The data of record 0 is the MFT itself and the data of record 1 is the mirror, so their
    // first clusters are the two positions sought. Cluster 0 counts as unknown.
    const qint64 knownMft = have0 && cluster(record0) > 0 ? cluster(record0) : -1;
    const qint64 knownMirror = have1 && cluster(record1) > 0 ? cluster(record1) : -1;
    const bool known = knownMft > 0 && knownMirror > 0;
    const qint64 own = cluster(r);

    switch (r.recordNumber) {
    case 0: {
        // The MFT cannot start at cluster 0 (the boot sector is there): a
        // record that says so is read as one that says nothing.
        if (own > 0) {
            OnMftRecord(run, r, quint64(own));
            break;
        }
        QVector<quint64> guesses;
        AddGuess(&guesses, run.d0);
        AddGuess(&guesses, 2 * run.d0);
        // A guess of t puts the volume's start t clusters before this record, so it cannot exceed
        // the sectors in front of it. The sectors left after the record limit it as well.
        const quint64 room = qMin(m_deviceSectors > r.sector ? m_deviceSectors - r.sector : 0, r.sector) >> run.k;
        for (quint64 t : TablePositions(run))
            if (t <= room)
                AddGuess(&guesses, t);
        AddAlignedMftGuesses(run, &guesses);
        for (quint64 t : guesses)
            OnMftRecord(run, r, t);
        break;
    }
    case 1: {
        if (own < 1)
            break;
        const quint64 f = quint64(own);
        if (knownMft > 0) {
            OnMirrorRecord(run, qint64(record0.sector), quint64(knownMft), r, f);
            break;
        }
        // The -1 tells OnMirrorRecord that no usable record 0 was found, so it neither compares
        // nor stores a record 0 sector.
        for (quint64 t : MirrorGuesses(run, f))
            OnMirrorRecord(run, -1, t, r, f);
        break;
    }
    case 2: {
        if (known) {
            OnLogFileKnown(run, quint64(knownMft), quint64(knownMirror), r);
            break;
        }
        if (r.firstCluster == 0)
            break;
        const QVector<quint64> mirrors = {knownMirror > 0 ? quint64(knownMirror) : run.d0};
        const QVector<quint64> mfts = knownMft > 0 ? QVector<quint64>{quint64(knownMft)} : DataGuesses(run, r);
        for (quint64 t : mfts)
            for (quint64 m : mirrors)
                if (Apart(t, m) >= run.tolerance)
                    AddLogFilePair(run, t, m);
        break;
    }
    case 3:
        if (known) {
            OnVolumeRecord(run, quint64(knownMft), quint64(knownMirror), r);
        } else if (knownMirror > 0) {
            for (quint64 t : MirrorGuesses(run, quint64(knownMirror)))
                OnVolumeRecord(run, t, quint64(knownMirror), r);
        }
        break;
    // Records 5, 6 and 7 have evidence bits for the MFT only, as the mirror's bits stop at record
    // 3. With no mirror cluster known, this record proposes nothing.
    case 5:
        if (known) {
            MarkCandidate(run, quint64(knownMft), quint64(knownMirror), 0x100000);
        } else if (knownMirror > 0) {
            for (quint64 t : MirrorGuesses(run, quint64(knownMirror)))
                MarkCandidate(run, t, quint64(knownMirror), 0x100000);
        }
        break;
    case 6: {
        if (known) {
            MarkCandidate(run, quint64(knownMft), quint64(knownMirror), 0x200000);
            break;
        }
        if (r.firstCluster == 0)
            break;
        // One bit a cluster: the volume's size puts the mirror in its
        // middle, and the MFT a third of the way in on older layouts.
        const quint64 bits = r.dataSize > 1 ? qMin<quint64>(r.dataSize, quint64(1) << 40) * 8 : 0;
        QVector<quint64> mirrors;
        if (knownMirror > 0) {
            mirrors.append(quint64(knownMirror));
        } else {
            const int kt = qMin<int>(run.k, 7);
            if (own > 0) {
                // The comparison keeps the subtraction from wrapping. At 8 sectors a cluster, a
                // bitmap at cluster 5000 suggests mirrors at 3965 and 4987.
                if (quint64(own) > kBitmapFar[kt])
                    AddGuess(&mirrors, quint64(own) - kBitmapFar[kt]);
                if (quint64(own) > kBitmapNear[kt])
                    AddGuess(&mirrors, quint64(own) - kBitmapNear[kt]);
            }
            AddGuess(&mirrors, run.d0);
            // A bitmap of 3276800 bytes stands for 26214400 clusters, which puts the mirror at
            // 13107200 and, further down, the MFT at 8738133.
            if (bits)
                AddGuess(&mirrors, bits / 2);
        }
        QVector<quint64> mfts;
        if (knownMft > 0) {
            mfts.append(quint64(knownMft));
        } else {
            mfts = DataGuesses(run, r);
            if (bits)
                AddGuess(&mfts, bits / 3);
        }
        for (quint64 t : mfts)
            for (quint64 m : mirrors)
                if (Apart(t, m) >= run.tolerance)
                    AddBitmapPair(run, t, m, r);
        break;
    }
    case 7: {
        if (known) {
            MarkCandidate(run, quint64(knownMft), quint64(knownMirror), 0x400000);
            break;
        }
        // $Boot is the volume's first clusters: its data starts at cluster 0.
        if (r.firstCluster != 0 || r.dataSize < 512)
            break;
        const QVector<quint64> mirrors = {knownMirror > 0 ? quint64(knownMirror) : run.d0};
        QVector<quint64> mfts;
        if (knownMft > 0) {
            mfts.append(quint64(knownMft));
        } else {
            // The same guesses as DataGuesses, less the one that follows the record's own data:
            // that one needs a first cluster above 0, and here it is 0.
            AddGuess(&mfts, run.d0);
            AddGuess(&mfts, 2 * run.d0);
            for (quint64 t : TablePositions(run))
                AddGuess(&mfts, t);
            AddAlignedMftGuesses(run, &mfts);
        }
        for (quint64 t : mfts)
            for (quint64 m : mirrors)
                if (Apart(t, m) >= run.tolerance)
                    AddBootFilePair(run, t, m, r);
        break;
    }
    default:
        break;
    }
}

// Leaves the mirror cluster out of the comparison, so a hypothesis with the same MFT place is
// found even if its mirror was guessed differently. The newest match wins.
int CScannerNTFS::FindCandidate(quint64 first, quint64 mftCluster, quint8 k, quint32 recordSize) const
{
    for (int i = m_candidates.size() - 1; i >= 0; --i) {
        const NtfsVolumeCandidate& c = m_candidates[i];
        if (c.firstSector == first && c.boot.mftCluster == mftCluster && c.clusterShift == k
            && c.boot.fileRecordSize == recordSize)
            return i;
    }
    return -1;
}

// A candidate that already has the lacking bit is passed over, so the same record seen again goes
// to an older match or, in AddPair, to a new candidate. With lacking at 0 nothing is passed over.
int CScannerNTFS::FindKeyed(quint64 first, quint64 mftCluster, quint64 mirrorCluster, const Run& run,
                            quint64 lacking) const
{
    for (int i = m_candidates.size() - 1; i >= 0; --i) {
        const NtfsVolumeCandidate& c = m_candidates[i];
        if (c.firstSector == first && c.boot.mftCluster == mftCluster && c.boot.mirrorCluster == mirrorCluster
            && c.clusterShift == run.k && c.boot.fileRecordSize == run.recordSize && !(c.healthFlags & lacking))
            return i;
    }
    return -1;
}

int CScannerNTFS::NewRecordCandidate(quint64 first, quint64 mftCluster, quint64 mirrorCluster, const Run& run,
                                     quint64 evidence)
{
    // A hypothesis whose MFT or mirror lies past the device names nothing.
    const quint64 clusters = m_deviceSectors >> run.k;
    if (mftCluster >= clusters || mirrorCluster >= clusters)
        return -1;
    // Every search walks the list: a disk strewn with system records (or a
    // crafted one) must not make it grow without end.
    if (m_candidates.size() >= kMaxCandidates)
        return -1;
    NtfsBootInfo boot;
    boot.bytesPerCluster = m_sectorSize << run.k;
    boot.mftCluster = mftCluster;
    boot.mirrorCluster = mirrorCluster;
    boot.fileRecordSize = run.recordSize;
    // The records handled here do not give the index record size, so 4096 bytes is assumed.
    boot.indexRecordSize = 4096;
    const int index = NewCandidate(first, run.k, boot, evidence);
    Grade(&m_candidates[index]);
    return index;
}

// A record 0 may open the MFT or its mirror, so it yields up to two volume starts. With 8 sectors
// a cluster, the MFT at 786432 and the mirror at 2, a record at sector 6293504 means a volume at
// 2048 when read as the MFT, and at 6293488 when read as the mirror.
void CScannerNTFS::OnMftRecord(const Run& run, const NtfsFoundRecord& r, quint64 mftCluster)
{
    const quint8 k = run.k;
    const quint32 recordSize = run.recordSize;
    if (mftCluster >= (m_deviceSectors >> k) || (mftCluster << k) > r.sector)
        return;

    // The next record should be $MFTMirr, whose run gives the mirror cluster.
    quint64 mirrorCluster = run.d0;
    QByteArray next(int(recordSize), '\0');
    // The mirror stays at d0 unless the next record passes its fixup check, has attributes, is
    // number 1 and names a cluster above 1 on the device.
    if (ReadGood((r.sector << m_sectorShift) + recordSize, recordSize, next.data())) {
        NtfsFoundRecord m;
        NTFS_ParseMftRecord(&m, next.data(), recordSize);
        if (!(m.checkFlags & (kFixupFailed | NtfsCheckNoAttribute)) && m.recordNumber == 1 && m.firstCluster > 1
            && quint64(m.firstCluster) < (m_deviceSectors >> k))
            mirrorCluster = quint64(m.firstCluster);
    }

    // The record read at the MFT's start, and read at the mirror's.
    const quint64 starts[2] = {r.sector - (mftCluster << k),
                               (mirrorCluster << k) <= r.sector ? r.sector - (mirrorCluster << k) : ~quint64(0)};
    for (int i = 0; i < 2; ++i) {
        // All ones marks a mirror reading whose volume would start before the device. With equal
        // clusters both readings give the same start, so the second is skipped.
        if (starts[i] == ~quint64(0) || (i == 1 && mirrorCluster == mftCluster))
            continue;
        // The MFT reading does not depend on the mirror cluster, so it matches without it. The
        // mirror reading gets its start from that cluster, so it must match in full.
        const int existing = i == 0 ? FindCandidate(starts[i], mftCluster, k, recordSize)
                                    : FindKeyed(starts[i], mftCluster, mirrorCluster, run);
        if (existing >= 0) {
            // A hypothesis made before this record was seen: it is the record's now.
            NtfsVolumeCandidate& c = m_candidates[existing];
            qint64& sector = i == 0 ? c.mftSector : c.mirrorSector;
            // A built volume, or a candidate that already has its record 0 on this side, is left
            // as it is.
            if (!m_volumes[existing] && sector <= 0) {
                sector = qint64(r.sector);
                c.healthFlags |= i == 0 ? 0x10000 : 0x800000;
                Grade(&c);
            }
            continue;
        }
        const int index = NewRecordCandidate(starts[i], mftCluster, mirrorCluster, run, 0);
        if (index < 0)
            continue;
        NtfsVolumeCandidate& candidate = m_candidates[index];
        m_scanner->AddMetadataHit(r.sector, i == 0 ? MetadataNtfsMftRecord : MetadataNtfsMirrorRecord);
        CheckBoots(&candidate);
        CheckMftRecords(&candidate);
        if (Strong(candidate))
            Build(index);
    }
}

// Takes record 1 with the MFT cluster t and the mirror cluster f, and z as the sector of record 0
// or -1. The run is tried as the mirror and then as the MFT, and each reading marks a matching
// candidate or makes one. When t equals f the two readings could not be told apart.
void CScannerNTFS::OnMirrorRecord(const Run& run, qint64 z, quint64 t, const NtfsFoundRecord& r, quint64 f)
{
    const quint8 k = run.k;
    if (r.sector <= run.p || t == 0 || t == f)
        return;
    const quint64 base = r.sector - run.p;
    int created = -1;
    // Finds the candidate of the hypothesis on one side; with record 0's
    // sector known, one that holds another record 0 there is another volume.
    auto find = [&](quint64 start, bool mirrorSide) -> int {
        // A candidate whose mirror cluster is still 0 matches too; the callers below then fill it
        // in.
        for (int i = m_candidates.size() - 1; i >= 0; --i) {
            const NtfsVolumeCandidate& c = m_candidates[i];
            if (c.firstSector != start || c.boot.mftCluster != t || c.clusterShift != k
                || c.boot.fileRecordSize != run.recordSize || (c.boot.mirrorCluster != 0 && c.boot.mirrorCluster != f))
                continue;
            const qint64 sector = mirrorSide ? c.mirrorSector : c.mftSector;
            if (z >= 0 && sector > 0 && sector != z)
                continue;
            return i;
        }
        return -1;
    };
    auto roomFor = [&](quint64 start) {
        // The first test keeps the subtraction from wrapping. More than 4096 sectors must follow
        // the start, and the MFT cluster must lie among them.
        return m_deviceSectors > start && m_deviceSectors - start > 4096 && ((m_deviceSectors - start) >> k) > t;
    };

    // The run read as the mirror.
    if ((f << k) <= base) {
        const quint64 start = base - (f << k);
        const int i = find(start, true);
        if (i >= 0) {
            NtfsVolumeCandidate& c = m_candidates[i];
            // The run is already explained as the mirror of a built volume, so it is not tried as
            // an MFT either.
            if (m_volumes[i])
                return;
            if (z >= 0 && c.mirrorSector <= 0) {
                c.mirrorSector = z;
                c.healthFlags |= 0x800000;
            }
            c.healthFlags |= 0x1000000;
            if (c.boot.mirrorCluster == 0)
                c.boot.mirrorCluster = f;
            Grade(&c);
        } else if (roomFor(start)) {
            // The mirror bits of records 0 and 1 together, or that of record 1 alone when record 0
            // was not seen.
            created = NewRecordCandidate(start, t, f, run, z >= 0 ? 0x1800000 : 0x1000000);
            if (z >= 0 && created >= 0)
                m_candidates[created].mirrorSector = z;
        }
    }
    // The run read as the MFT.
    if ((t << k) <= base) {
        const quint64 start = base - (t << k);
        const int i = find(start, false);
        if (i >= 0) {
            NtfsVolumeCandidate& c = m_candidates[i];
            if (m_volumes[i]) {
                if (created >= 0 && !m_volumes[created]) {
                    // The run turns out to be the MFT of a built volume, so the mirror hypothesis
                    // made just above is withdrawn. Both lists must shrink at the same index to
                    // stay parallel; the indices and references taken before are stale from here
                    // on, hence the immediate return.
                    m_candidates.remove(created);
                    m_volumes.remove(created);
                }
                return;
            }
            if (z >= 0 && c.mftSector <= 0) {
                c.mftSector = z;
                c.healthFlags |= 0x10000;
            }
            c.healthFlags |= 0x20000;
            if (c.boot.mirrorCluster == 0)
                c.boot.mirrorCluster = f;
            Grade(&c);
        } else if (roomFor(start)) {
            const int index = NewRecordCandidate(start, t, f, run, z >= 0 ? 0x30000 : 0x20000);
            if (z >= 0 && index >= 0)
                m_candidates[index].mftSector = z;
        }
    }
}

// Only adds evidence to candidates that exist: no hypothesis is made here. Record 0 lies two
// records back, and each side's volume start is counted from there.
void CScannerNTFS::OnLogFileKnown(const Run& run, quint64 t, quint64 m, const NtfsFoundRecord& r)
{
    if (r.sector < 2 * run.p)
        return;
    const quint64 base = r.sector - 2 * run.p;
    auto mark = [&](quint64 cluster, quint64 bit) {
        if ((cluster << run.k) > base)
            return;
        const int i = FindKeyed(base - (cluster << run.k), t, m, run, bit);
        if (i >= 0 && !m_volumes[i]) {
            m_candidates[i].healthFlags |= bit;
            Grade(&m_candidates[i]);
        }
    };
    mark(m, 0x2000000);
    if (t >= 1)
        mark(t, 0x40000);
}

QByteArray CScannerNTFS::VolumeLabel() const
{
    // Offset 0x18 of a FILE record holds the bytes in use. The buffer's size caps it, so a damaged
    // header cannot lead the search past the end.
    const size_t limit = qMin<size_t>(ByteReader(m_record).LE32(0x18), size_t(m_record.size()));
    const size_t at = NTFS_FindAttributeByType(m_record.constData(), limit, NtfsVolumeName, 0);
    NtfsAttributeHeader a;
    // A label must be resident and lie inside the used part of the record. The cap of 64 bytes, 32
    // UTF-16 characters, is also the bound on what OnVolumeRecord copies into volumeName.
    if (!at || !NTFS_ReadAttributeHeader(m_record.constData(), limit, at, &a) || a.nonResident || a.valueLength < 1
        || a.valueLength > 64 || a.valueOffset == 0 || quint64(at) + a.valueOffset + a.valueLength > limit)
        return QByteArray();
    return m_record.mid(int(at + a.valueOffset), int(a.valueLength));
}

void CScannerNTFS::OnVolumeRecord(const Run& run, quint64 t, quint64 m, const NtfsFoundRecord& r)
{
    // The label comes from the assembly buffer, not from r, so this must run while that buffer
    // still holds this very record.
    const QByteArray label = VolumeLabel();
    if (t < 1 || m < 1 || r.sector <= 3 * run.p)
        return;
    const quint64 base = r.sector - 3 * run.p;
    auto mark = [&](quint64 cluster, quint64 bit, bool keepLabel) {
        if ((cluster << run.k) > base)
            return;
        const int i = FindKeyed(base - (cluster << run.k), t, m, run, bit);
        if (i < 0 || m_volumes[i])
            return;
        NtfsVolumeCandidate& c = m_candidates[i];
        c.healthFlags |= bit;
        // The first two bytes are one UTF-16 character; if both are zero the name is empty.
        const bool hasLabel = c.boot.volumeName[0] || c.boot.volumeName[1];
        if (!label.isEmpty() && !(keepLabel && hasLabel)) {
            // Clearing first removes the tail of a longer label that was there before.
            memset(c.boot.volumeName, 0, sizeof(c.boot.volumeName));
            memcpy(c.boot.volumeName, label.constData(), size_t(label.size()));
        }
        Grade(&c);
    };
    // A label from the MFT copy replaces the candidate's label, while one from the mirror copy
    // only fills an empty one.
    mark(t, 0x80000, false);
    mark(m, 0x4000000, true);
}

// Marks the MFT reading only, and makes no candidate when none matches.
void CScannerNTFS::MarkCandidate(const Run& run, quint64 t, quint64 m, quint64 bit)
{
    if (t < 1 || m < 1 || run.start < 1 || (t << run.k) > run.start)
        return;
    const int i = FindKeyed(run.start - (t << run.k), t, m, run);
    if (i >= 0) {
        m_candidates[i].healthFlags |= bit;
        Grade(&m_candidates[i]);
    }
}

// Tries the run as the MFT and as the mirror of the pair t and m. Each side marks the newest
// candidate that lacks its bit, or makes one with that bit set.
void CScannerNTFS::AddPair(const Run& run, quint64 t, quint64 m, quint64 mftBit, quint64 mirrorBit,
                           bool recordInside, int recordNumber)
{
    const quint64 r = run.start;
    if (r == 0)
        return;
    // The run read as the MFT.
    if (t > 0 && (t << run.k) <= r && r + 32 * run.p + 1 < m_deviceSectors) {
        const quint64 start = r - (t << run.k);
        const int i = FindKeyed(start, t, m, run, mftBit);
        if (i >= 0) {
            m_candidates[i].healthFlags |= mftBit;
            Grade(&m_candidates[i]);
        } else {
            NewRecordCandidate(start, t, m, run, mftBit);
        }
    }
    // The run read as the mirror, which holds the first four records.
    const quint64 q = qMax<quint64>(1, (4 * run.p) >> run.k);
    // The mirror must start no earlier than the device, and its q clusters must end before the
    // device does.
    if (m == 0 || (m << run.k) > r || r + (q << run.k) + 1 >= m_deviceSectors)
        return;
    const quint64 start = r - (m << run.k);
    // Without a mirror bit, the record must at least fit in the clusters the mirror takes. Record
    // 6 at 2 sectors a record ends at sector 14: inside a cluster of 128 sectors, but past one of
    // 8, where no hypothesis is kept.
    if (mirrorBit) {
        const int i = FindKeyed(start, t, m, run, mirrorBit);
        if (i >= 0) {
            m_candidates[i].healthFlags |= mirrorBit;
            Grade(&m_candidates[i]);
        } else {
            NewRecordCandidate(start, t, m, run, mirrorBit);
        }
    } else if (recordInside && quint64(recordNumber + 1) * run.p <= (q << run.k) && FindKeyed(start, t, m, run) < 0) {
        // No evidence bit stands for this record in the mirror: the
        // hypothesis is only kept in the list.
        NewRecordCandidate(start, t, m, run, 0);
    }
}

void CScannerNTFS::AddLogFilePair(const Run& run, quint64 t, quint64 m)
{
    AddPair(run, t, m, 0x40000, 0x2000000, false, 2);
}

void CScannerNTFS::AddBitmapPair(const Run& run, quint64 t, quint64 m, const NtfsFoundRecord& r)
{
    // The mirror bit is 0 because the mirror's evidence covers records 0 to 3 only.
    AddPair(run, t, m, 0x200000, 0, true, r.recordNumber);
}

void CScannerNTFS::AddBootFilePair(const Run& run, quint64 t, quint64 m, const NtfsFoundRecord& r)
{
    AddPair(run, t, m, 0x400000, 0, true, r.recordNumber);
}

// The hypotheses only records support are read back from the device before
// they count: the records must lie where the candidate puts its MFT and
// mirror. What the reads show replaces what the clustering assumed.
void CScannerNTFS::VerifyRecordCandidates()
{
    // Candidates that already have the sector of a record 0, on either side, are passed over, as
    // are built volumes and those without record evidence.
    for (int i = 0; i < m_candidates.size(); ++i) {
        NtfsVolumeCandidate& c = m_candidates[i];
        if (m_volumes[i] || !(c.healthFlags & kRecordEvidence) || c.mftSector > 0 || c.mirrorSector > 0
            || c.boot.mftCluster == 0)
            continue;
        CheckBoots(&c);
        CheckMftRecords(&c);
    }
}
