#include "CScanVolumeNTFS.h"

#include "CScannerNTFS.h"

#include "CDevice.h"
#include "CEntryHandleNTFS.h"
#include "CScanEntryNTFS.h"
#include "NtfsJournal.h"
#include "NtfsRecordReader.h"

#include "Core/CStateStream.h"
#include "Core/cKernelRoot.h"
#include "KernelEvents.h"
#include "KernelHelpers.h"
#include "Structures/ByteReader.h"
#include "Structures/NtfsAttribute.h"
#include "Structures/NtfsFileRecord.h"
#include "Structures/NtfsVolumeRules.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr quint32 kBootBytes = 512;
constexpr int kScanUnitRecords = 5;
constexpr qint64 kRootRecord = 5;
// Past the MFT's recorded end, this many unusable positions in a row end it.
constexpr int kMostMisses = 200;
// A fresh MFT: one run of at most this many records.
constexpr qint64 kFreshMftRecords = 256;
// The area a fresh MFT is read on over: room for this many records.
constexpr quint64 kAssumedRecords = 0x50000;
constexpr quint32 kHealthSpread = 0x1830003;
constexpr quint32 kHealthMftAssumed = 0x10000000;
constexpr quint64 kMainChosen = 0x50000000;
constexpr quint64 kMirrorChosen = 0x60000000;
constexpr quint64 kCopyBits = 0x70000000;
constexpr quint16 kSizesFitted = 0x20;
constexpr quint64 kRecordMask = 0xFFFFFFFFFFFFull;
constexpr qint64 kFirstFolderRecord = 6;
constexpr qint64 kLastReadableRecord = 0x77FFFFFF;
constexpr quint32 kVirtualFolderAttributes = 0xA0000010;
constexpr quint32 kSyntheticState = 0x2C8;
constexpr quint16 kFixupFailed = NtfsCheckUpdateSequence | NtfsCheckTorn;
// The saved form after the NTFS volume's: marker, then a block with its tag and length.
constexpr quint8 kStateMarker = 0x20;
constexpr quint8 kStateTag = 0xD0;
constexpr quint32 kStateBlockLength = 56;
constexpr int kRunBytes = 17;
constexpr int kRecord0Bytes = 4096;

quint64 FolderKey(qint64 number, quint16 sequence) { return quint64(number) + (quint64(sequence) << 48); }

bool IsSelfOrAbove(CEntry* entry, CEntry* folder)
{
    for (CEntry* at = folder; at; at = at->GetParentEntry())
        if (at == entry)
            return true;
    return false;
}

// Where the record 0 of $MFT or of its mirror lies inside the volume: where
// the scan saw it, else where the boot sector says; -1 when neither knows.
qint64 Record0Sector(qint64 seenAt, quint64 firstSector, quint64 cluster, quint8 clusterShift)
{
    if (seenAt > 0 && quint64(seenAt) > firstSector)
        return seenAt - qint64(firstSector);
    return cluster > 0 ? qint64(cluster << clusterShift) : -1;
}

bool SameGeometry(const NtfsBootInfo& a, const NtfsBootInfo& b)
{
    return a.bytesPerCluster == b.bytesPerCluster && a.fileRecordSize == b.fileRecordSize
           && a.mftCluster == b.mftCluster && a.mirrorCluster == b.mirrorCluster;
}

} // namespace

CScanVolumeNTFS::CScanVolumeNTFS(CDevice* device, std::shared_ptr<NtfsFoundRecordTable> records,
                                 const NtfsVolumeCandidate& candidate)
    : CVolumeNTFS(device, candidate), m_records(std::move(records)), m_candidate(candidate)
{
    m_mftRecord0Sector =
        Record0Sector(candidate.mftSector, candidate.firstSector, candidate.boot.mftCluster, candidate.clusterShift);
    m_mirrRecord0Sector = Record0Sector(candidate.mirrorSector, candidate.firstSector, candidate.boot.mirrorCluster,
                                        candidate.clusterShift);
    m_selfParentLost = true;
    Mount();
    BuildMftRuns();
}

CScanVolumeNTFS::~CScanVolumeNTFS()
{
    delete m_mountedMftData;
    delete m_runMft;
}

CEntry* CScanVolumeNTFS::CreateEntry(CEntry* parent)
{
    return new CScanEntryNTFS(this, parent, -1, nullptr, 0, 0, 0);
}

int CScanVolumeNTFS::GetFoundRecordCount() const
{
    return m_records ? m_records->CountInRange(m_candidate.firstSector, m_totalSectors + 1) : 0;
}

QByteArray CScanVolumeNTFS::QueryLayout(const QByteArray& request)
{
    QByteArray reply = CVolumeNTFS::QueryLayout(request);
    // The description's record count, after its kind and the $MFT cluster.
    if (request.isEmpty() && reply.size() >= 16) {
        const quint64 count = qMax<quint64>(quint64(qMax<qint64>(0, m_mftRecordCount)), quint64(GetFoundRecordCount()));
        ByteWriter(reply.data(), size_t(reply.size())).PutLE32(12, quint32(qMin<quint64>(count, 0xFFFFFFFFu)));
    }
    return reply;
}

// A boot sector counts only when it describes the volume the scan found: an
// older one left behind by a reformat names other clusters.
void CScanVolumeNTFS::CheckBootSectors()
{
    const NtfsBootInfo& found = m_candidate.boot;
    m_sectorShift = quint8(GetLog2(found.bytesPerSector ? found.bytesPerSector : 512));
    QByteArray main(int(kBootBytes), '\0'), spare(int(kBootBytes), '\0');
    NtfsBootInfo mainInfo, spareInfo;
    int error = 0;
    const bool mainPassed = ReadBytes(0, kBootBytes, main.data(), &error)
                            && (ParseBootSector(main.constData(), &mainInfo) & NtfsBootAllChecks) == NtfsBootAllChecks
                            && SameGeometry(mainInfo, found);
    // The spare lies past the volume's own sectors once it is mounted: it is
    // read on the device.
    CDevice* device = OwningDevice();
    const auto spareAt = [&](quint64 total) {
        if (!device || total == 0)
            return false;
        const quint64 offset = GetFirstSector() * device->GetSectorSize() + (total << m_sectorShift);
        return device->ReadBytes(offset, kBootBytes, spare.data(), &error)
               && (ParseBootSector(spare.constData(), &spareInfo) & NtfsBootAllChecks) == NtfsBootAllChecks
               && SameGeometry(spareInfo, found) && spareInfo.totalSectors == total;
    };
    quint64 total = found.totalSectors;
    bool sparePassed = spareAt(total);
    // The candidate's size was a guess (from $Bitmap, say) where the main
    // copy's own spare lies at the end it gives.
    if (mainPassed && !sparePassed && mainInfo.totalSectors != total && spareAt(mainInfo.totalSectors)) {
        sparePassed = true;
        total = mainInfo.totalSectors;
        for (PlatformVolumeExtent& extent : m_extents)
            extent.length = (total + 1) << m_sectorShift;
    }
    NtfsBootInfo geometry = mainPassed ? mainInfo : sparePassed ? spareInfo : found;
    memcpy(geometry.volumeName, found.volumeName, sizeof(geometry.volumeName));
    geometry.totalSectors = total;
    ApplyGeometry(geometry);
    if (mainPassed) {
        m_mountFlags |= NtfsMountMainPassed | NtfsMountMainInUse;
        m_checksPassed |= NtfsHealthMainBoot;
    } else if (sparePassed) {
        m_mountFlags |= NtfsMountSpareInUse;
    }
    if (sparePassed) {
        m_mountFlags |= NtfsMountSparePassed;
        m_checksPassed |= NtfsHealthSpareBoot;
    }
    if (mainPassed && sparePassed) {
        const quint32 comparison = NTFS_CompareBootSectors(main.constData(), spare.constData());
        m_mountFlags |= comparison;
        if ((comparison & (NtfsBootsHeadersEqual | NtfsBootsGeometryEqual))
            == (NtfsBootsHeadersEqual | NtfsBootsGeometryEqual))
            m_checksPassed |= NtfsHealthBootsEqual;
    }
}

// The record 0 as found, checked leniently: its $DATA gives the MFT's runs.
bool CScanVolumeNTFS::BuildMftData(qint64 sector, bool mirror)
{
    const quint32 size = m_boot.fileRecordSize;
    const quint32 sectorSize = GetSectorSize();
    if (sector < 1 || size < 1024 || size > 65536 || !sectorSize)
        return false;
    QByteArray image(int(qMax(size, sectorSize)), '\0');
    int error = 0;
    if (!ReadSectors(quint64(sector), quint32(image.size()) / sectorSize, image.data(), &error))
        return false;
    image.truncate(int(size));
    quint16 bitmap = 0, flags = 0;
    // Repairs of a torn record 0 would be guesses at where the whole MFT lies.
    if (!NTFS_ValidateMftRecord(image.data(), size, false, &bitmap, &flags) || (flags & kFixupFailed))
        return false;
    // The image kept is the record's first 4 KiB, zeros after a smaller one
    // (resize would leave them unset, and they are saved).
    m_record0 = image.left(kRecord0Bytes);
    m_record0.append(QByteArray(kRecord0Bytes - m_record0.size(), '\0'));
    m_mftRecordCount = 0;
    if (m_mftData)
        m_mftData->Clear();
    else
        m_mftData = NewHandle();
    bool sound = LoadAttributeFromRecord(image.constData(), 0, bitmap, NtfsData, nullptr, 0, m_mftData, false)
                 && m_mftData->GetAttributeDataSize() > 0;
    // Every run must lie inside the volume: a damaged list names other disks' clusters.
    QVector<quint64> starts, lengths;
    m_mftData->GetRuns(&starts, &lengths);
    for (int i = 0; sound && i < starts.size(); ++i)
        sound = starts[i] == CEntryHandle::SparseStart
                || (starts[i] <= m_lastCluster && lengths[i] <= m_lastCluster + 1 - starts[i]);
    if (!sound) {
        delete m_mftData;
        m_mftData = nullptr;
        return false;
    }
    if (m_mftData->FitSizes())
        flags |= kSizesFitted;
    m_mftRecordCount = qMin<qint64>(m_mftData->GetAttributeDataSize() / qint64(size), 0x7FFFFFFF);
    m_record0Checks = flags;
    if (!flags)
        m_checksPassed |= mirror ? NtfsHealthMirrorMft : NtfsHealthMft;
    SetMetadataBlockSizes();
    delete m_mftBitmap;
    m_mftBitmap = NewHandle();
    if (!LoadAttributeFromRecord(image.constData(), 0, bitmap, NtfsBitmap, nullptr, 0, m_mftBitmap, false)
        || m_mftBitmap->GetAttributeDataSize() <= 0) {
        delete m_mftBitmap;
        m_mftBitmap = nullptr;
    }
    return m_mftRecordCount > 0;
}

bool CScanVolumeNTFS::Mount()
{
    ResetMountState();
    // Rebuilt from pieces: never written to, and its records are read leniently.
    m_damaged = true;
    m_record0.fill('\0', kRecord0Bytes);
    m_record0Checks = 0;
    CheckBootSectors();

    quint64 checks = CheckMetadataRecords(m_boot);
    static const int kHealthBits[] = {37, 38, 39, 41, 42, 43, 44, 45, 46, 47};
    static const quint32 kHealth[] = {NtfsHealthMftMirr,        NtfsHealthLogFile,       NtfsHealthVolume,
                                      NtfsHealthRoot,           NtfsHealthBitmap,        NtfsHealthBoot,
                                      NtfsHealthMirrorMft,      NtfsHealthMirrorMftMirr, NtfsHealthMirrorLogFile,
                                      NtfsHealthMirrorVolume};
    if ((checks & (quint64(1) << 32)) && (checks & (quint64(1) << 36)))
        m_checksPassed |= NtfsHealthMft;
    for (int i = 0; i < 10; ++i)
        if (checks & (quint64(1) << kHealthBits[i]))
            m_checksPassed |= kHealth[i];
    if (checks & (quint64(1) << 34))
        m_checksPassed |= NtfsHealthMirrorsEqual;
    // A chosen copy stands; otherwise the mount below says which copy gave the MFT.
    checks &= ~quint64(NtfsMountFromMft | NtfsMountFromMirror);
    const bool chosen = m_mountFlags & NtfsMountCopyChosen;
    if (!chosen)
        m_mountFlags &= ~kCopyBits;
    m_mountFlags |= checks;
    const bool mirrorChosen = (m_mountFlags & kMirrorChosen) == kMirrorChosen;
    const bool mainChosen = (m_mountFlags & kMainChosen) == kMainChosen;

    bool built = false;
    if (!mirrorChosen && BuildMftData(m_mftRecord0Sector, false)) {
        built = true;
        m_mountFlags |= NtfsMountFromMft;
        m_checksPassed |= NtfsHealthMft;
    }
    if (!built && !mainChosen && BuildMftData(m_mirrRecord0Sector, true)) {
        built = true;
        m_mountFlags = (m_mountFlags & ~quint64(NtfsMountFromMft)) | NtfsMountFromMirror;
    }
    if (!built) {
        delete m_mftData;
        delete m_mftBitmap;
        m_mftData = m_mftBitmap = nullptr;
        m_mftRecordCount = 0;
    }

    // $Volume from the copy in use; without a choice, from either.
    const quint64 copyFlags = m_mountFlags & (NtfsMountFromMft | NtfsMountFromMirror);
    if (chosen) {
        if (ReadVolumeRecord())
            m_checksPassed |= (m_mountFlags & NtfsMountFromMirror) ? NtfsHealthMirrorVolume : NtfsHealthVolume;
    } else {
        m_mountFlags = (m_mountFlags & ~quint64(NtfsMountFromMirror)) | NtfsMountFromMft;
        if (ReadVolumeRecord()) {
            m_checksPassed |= NtfsHealthVolume;
        } else {
            m_mountFlags = (m_mountFlags & ~quint64(NtfsMountFromMft)) | NtfsMountFromMirror;
            if (ReadVolumeRecord())
                m_checksPassed |= NtfsHealthMirrorVolume;
        }
        m_mountFlags = (m_mountFlags & ~quint64(NtfsMountFromMft | NtfsMountFromMirror)) | copyFlags;
    }
    if (LoadVolumeBitmap())
        m_checksPassed |= NtfsHealthBitmap;
    // $LogFile when its record checked in the copy in use.
    const bool mainLog = (m_mountFlags & NtfsMountFromMft) && (checks & (quint64(1) << 38));
    const bool mirrorLog = (m_mountFlags & NtfsMountFromMirror) && (checks & (quint64(1) << 46));
    if (mainLog || mirrorLog)
        LoadLogFile();
    CreateScanRoot();
    return m_mftData != nullptr;
}

// The root reads its index through the mounted MFT until a scan fills it.
void CScanVolumeNTFS::CreateScanRoot()
{
    static const ushort kDot[] = {'.'};
    auto* root = new CScanEntryNTFS(this, nullptr, kRootRecord, kDot, 1, 0, AttrHidden | AttrSystem | AttrDirectory);
    SetRootEntry(root);
    AddMetadataEntry(root);
    RegisterEntry(root);
    if (m_root)
        m_root->SendStorageEvent(root, Added, false);
    if (m_mftData && FillEntryFromRecord(root, false)) {
        m_mountFlags |= NtfsMountRootRead;
        m_checksPassed |= NtfsHealthRoot;
    }
    if (!(m_mountFlags & NtfsMountRootRead) && !root->IsChildListRead())
        root->CreateChildList();
}

bool CScanVolumeNTFS::Remount()
{
    // A scan left unfinished: the run handle goes with the mount.
    if (m_exchanged) {
        delete m_mountedMftData;
        m_mountedMftData = nullptr;
        m_mountedRecordCount = 0;
        m_exchanged = false;
    }
    m_firstFound = m_lastFound = m_foundCursor = -1;
    m_runsAssumed = false;
    m_seqFolders.clear();
    m_mftRuns.clear();
    delete m_runMft;
    m_runMft = nullptr;
    m_runRecordCount = 0;
    m_runMissCount = 0;
    m_record0Checks = 0;
    const bool mounted = CVolumeNTFS::Remount();
    BuildMftRuns();
    return mounted;
}

bool CScanVolumeNTFS::SelectCopy(unsigned copy, quint8* copies, quint8* current)
{
    if (copies)
        *copies = 2;
    if (current)
        *current = (m_mountFlags & NtfsMountFromMirror) ? 1 : 0;
    if (copy > 1 || !(m_checksPassed & (copy == 0 ? NtfsHealthMft : NtfsHealthMirrorMft)))
        return false;
    m_mountFlags = (m_mountFlags & ~kCopyBits) | (copy == 0 ? kMainChosen : kMirrorChosen);
    Remount();
    return true;
}

// The MFT's runs as the scan reads them. A fresh MFT (one run of few records)
// is read on over the room an MFT of this volume takes, and so is the area at
// $MFT's cluster when no record 0 gave runs.
int CScanVolumeNTFS::BuildMftRuns()
{
    m_runsAssumed = false;
    m_mftRuns.clear();
    delete m_runMft;
    m_runMft = nullptr;
    m_runRecordCount = 0;
    const quint32 size = m_boot.fileRecordSize;
    const quint32 sectorSize = GetSectorSize();
    m_recordShift = quint8(GetLog2(qMax<quint32>(1, sectorSize ? size / sectorSize : 1)));
    if (m_boot.mftCluster == 0 || m_boot.mftCluster > m_lastCluster || size == 0)
        return 0;
    const quint8 byteShift = GetClusterByteShift();
    const quint64 clusters = m_lastCluster + 1;
    if (m_mftData && m_mftData->GetClusterCount() > 0) {
        QVector<quint64> starts, lengths;
        m_mftData->GetRuns(&starts, &lengths);
        for (int i = 0; i < starts.size(); ++i) {
            MftRun run;
            run.sparse = starts[i] == CEntryHandle::SparseStart;
            run.start = run.sparse ? -1 : qint64(starts[i]);
            run.clusters = qint64(lengths[i]);
            m_mftRuns.append(run);
        }
    }
    const quint64 room = qMin<quint64>(clusters / 8, (kAssumedRecords * size) >> byteShift);
    const auto roomFrom = [&](quint64 start) {
        return start < clusters ? qint64(qMin<quint64>(room, clusters - start)) : 0;
    };
    if (m_mftRuns.size() == 1 && !m_mftRuns[0].sparse && m_mftRecordCount <= kFreshMftRecords) {
        MftRun& run = m_mftRuns[0];
        run.clusters = qMax(run.clusters, roomFrom(quint64(run.start)));
        m_runsAssumed = true;
        if ((m_checksPassed & kHealthSpread) == kHealthSpread)
            m_checksPassed |= kHealthMftAssumed;
    } else if (m_mftRuns.isEmpty() && roomFrom(m_boot.mftCluster) > 0) {
        MftRun run;
        run.start = qint64(m_boot.mftCluster);
        run.clusters = roomFrom(m_boot.mftCluster);
        m_mftRuns.append(run);
        m_runsAssumed = true;
    }
    if (m_mftRuns.isEmpty())
        return 0;
    m_runMft = NewHandle();
    qint64 total = 0;
    for (const MftRun& run : qAsConst(m_mftRuns)) {
        m_runMft->AddClusterRun(run.sparse ? 0 : quint64(run.start), quint64(run.clusters), run.sparse);
        total += run.clusters;
    }
    m_runMft->SetAttributeDataSize(total << byteShift);
    m_runMft->FitSizes();
    m_runMft->SetBlockShift(16);
    m_runRecordCount = m_runMft->GetAttributeDataSize() / qint64(size);
    return m_mftRuns.size();
}

const QVector<NtfsFoundRecord>& CScanVolumeNTFS::FoundRecords()
{
    if (!m_foundTaken && m_records) {
        m_found = m_records->InRange(m_candidate.firstSector, m_totalSectors + 1);
        m_foundTaken = true;
    }
    return m_found;
}

quint32 CScanVolumeNTFS::FoundRecordSize(qint32 index)
{
    const QVector<NtfsFoundRecord>& found = FoundRecords();
    // One sector may hold several records: only a count above one gives the size.
    if (index >= 0 && index < found.size() && found[index].recordSectors > 1) {
        const quint32 bytes = quint32(found[index].recordSectors) << m_sectorShift;
        if (bytes >= 1024 && bytes <= 65536)
            return bytes;
    }
    return m_boot.fileRecordSize;
}

bool CScanVolumeNTFS::ReadRecordAt(NtfsRecordReader* reader, quint64 sector, qint64 number, quint32 recordSize,
                                   bool firstPiecesOnly, unsigned* error)
{
    const quint32 sectorSize = GetSectorSize();
    if (!reader || !sectorSize || recordSize == 0)
        return false;
    const quint64 sectors = qMax<quint64>(1, recordSize / sectorSize);
    if (sector == 0 || sector + sectors > m_totalSectors)
        return false;
    if (recordSize >= sectorSize)
        return reader->ReadFromSectors(sector, number < 0 ? 0 : number, recordSize, firstPiecesOnly, error);
    // Several records share the sector: the reader finds this one by its number.
    if (number < 0)
        return false;
    const quint64 perSector = sectorSize / recordSize;
    const quint64 group = quint64(number) - quint64(number) / perSector;
    return reader->ReadFromSectors(sector + group, number, recordSize, firstPiecesOnly, error);
}

int CScanVolumeNTFS::FoundAtSector(quint64 sector)
{
    const QVector<NtfsFoundRecord>& found = FoundRecords();
    const auto at = std::lower_bound(found.cbegin(), found.cend(), sector,
                                     [](const NtfsFoundRecord& m, quint64 s) { return m.sector < s; });
    return at != found.cend() && at->sector == sector ? int(at - found.cbegin()) : -1;
}

// 1: the sector of record r; 0: r lies in a sparse run; -1: past the runs.
int CScanVolumeNTFS::RecordSector(qint64 r, quint64* sector) const
{
    const quint64 offset = quint64(r) * m_boot.fileRecordSize;
    // The first records lie where the boot sector says: the mirror's copy
    // of the first ones when the MFT was laid out from it.
    if (r < m_mirrorRecordCount || r <= 11) {
        const bool mirror = r < m_mirrorRecordCount && !(m_mountFlags & NtfsMountFromMft);
        const quint64 cluster = mirror ? m_boot.mirrorCluster : m_boot.mftCluster;
        if (cluster == 0)
            return -1;
        *sector = (cluster << m_clusterShift) + (offset >> m_sectorShift);
        return 1;
    }
    quint64 index = offset >> GetClusterByteShift();
    const quint64 inCluster = (offset >> m_sectorShift) & ((quint64(1) << m_clusterShift) - 1);
    for (const MftRun& run : m_mftRuns) {
        if (index < quint64(run.clusters)) {
            if (run.sparse)
                return 0;
            *sector = ((quint64(run.start) + index) << m_clusterShift) + inCluster;
            return 1;
        }
        index -= quint64(run.clusters);
    }
    return -1;
}

// A record the MFT pass read: one starting at a record's place of the MFT
// area (the records the pass settled on of an assumed run, every run else).
bool CScanVolumeNTFS::SeenByMftPass(quint64 sector) const
{
    const quint64 size = m_boot.fileRecordSize;
    if (sector == 0 || size == 0 || m_mftRuns.isEmpty())
        return false;
    const quint64 bytes = sector << m_sectorShift;
    const quint8 byteShift = GetClusterByteShift();
    quint64 vcnBytes = 0;
    for (const MftRun& run : m_mftRuns) {
        const quint64 length = quint64(run.clusters) << byteShift;
        const quint64 start = quint64(run.start) << byteShift;
        if (!run.sparse && bytes >= start && bytes - start < length) {
            const quint64 at = vcnBytes + (bytes - start);
            if (m_runsAssumed && at >= quint64(qMax<qint64>(0, m_mftRecordCount)) * size)
                return false;
            // Several records to a sector: the sector's records are all the MFT's.
            return size < (quint64(1) << m_sectorShift) || at % size == 0;
        }
        vcnBytes += length;
    }
    return false;
}

quint64 CScanVolumeNTFS::ScanBegin(bool full, int* stage, const QByteArray&)
{
    if (stage)
        *stage = kScanUnitRecords;
    ResetScanState();
    m_tornFound = 0;
    m_logUnits = 0;
    Remount();
    if (!m_rootEntry) {
        static const ushort kDot[] = {'.'};
        auto* root =
            new CScanEntryNTFS(this, nullptr, kRootRecord, kDot, 1, 0, AttrHidden | AttrSystem | AttrDirectory);
        SetRootEntry(root);
        AddMetadataEntry(root);
        RegisterEntry(root);
    }
    // The scan's tree replaces what the indexes listed.
    m_rootEntry->ReleaseChildren();
    m_rootEntry->CreateChildList();
    // A fresh copy: the raw scan may have found more since the last one.
    m_foundTaken = false;
    m_found.clear();
    const quint32 size = m_boot.fileRecordSize;
    if (!m_runMft || m_mftRuns.isEmpty() || size == 0 || m_runMft->GetAttributeDataSize() <= qint64(size))
        return 0;
    // The scan reads through the run handle; the mounted MFT waits.
    m_mountedMftData = m_mftData;
    m_mountedRecordCount = m_mftRecordCount;
    m_mftData = m_runMft;
    m_runMft = nullptr;
    m_mftRecordCount = m_runRecordCount;
    m_exchanged = true;
    m_fullScan = full;
    // The change journal is not read on a rebuilt volume; the log only after a sound restart page.
    m_logPassDone = m_usnPassDone = true;
    const qint64 records = m_runRecordCount;
    m_recordsPerStep = records < 4096 ? qMax<qint64>(1, qMin<qint64>(records, 32)) : records / 128;
    ScannedFolder root;
    root.entry = m_rootEntry;
    m_foundFolders.insert(kRootRecord, root);
    m_entryIndex.reserve(int(qMin<qint64>(records, 0xFFFFFF)));
    const QVector<NtfsFoundRecord>& found = FoundRecords();
    if (!found.isEmpty()) {
        m_firstFound = 0;
        m_lastFound = found.size() - 1;
    }
    if (full && m_logFileData) {
        QByteArray restart;
        if (NTFS_ReadRestartPage(m_logFileData, &restart) && !restart.isEmpty()) {
            const ByteReader r(restart);
            const quint32 pageSize = r.LE32(NtfsLogField::LogPageSize);
            const size_t area = r.LE16(NtfsLogField::RestartAreaOffset);
            if (r.LE32(0) == kNtfsRestartSignature && r.LE16(NtfsRecordHeader::UsaCount) == pageSize / 512 + 1
                && pageSize >= 1 && pageSize <= 4096 && r.LE16(NtfsLogField::MajorVersion) == 1
                && r.LE16(NtfsLogField::MinorVersion) == 1) {
                m_logUnits = qMax<quint64>(1, r.LE64(area + NtfsLogField::FileSize) / pageSize);
                m_logPageSize = pageSize;
                m_logPassDone = false;
            }
        }
    }
    m_scanTotal = quint64(records) + quint64(found.size()) + m_logUnits;
    return m_scanTotal;
}

bool CScanVolumeNTFS::ScanStep(quint64 position, quint64* advance, quint64* folders, quint64* files,
                               quint64* errorSector, int* errorCount, unsigned* errorCode)
{
    *advance = 0;
    *errorSector = 0;
    *errorCount = 1;
    if (position >= m_scanTotal) {
        *advance = 1;
        return true;
    }
    if (qint64(position) >= m_mftRecordCount)
        m_mftPassDone = true;
    if (!m_mftPassDone) {
        MftPassStep(position, advance, folders, files, errorCode);
        return true;
    }
    if (!m_logPassDone) {
        m_logPassDone = true;
        // Logged file descriptions are not used: the volume is damaged.
        QVector<NtfsLoggedFile> logged;
        const quint64 placed = PlaceLogFileEntries(&logged, folders, files);
        const quint64 foundLeft = m_firstFound < 0 ? 0 : quint64(m_lastFound - m_firstFound + 1);
        const quint64 room = m_scanTotal - position > foundLeft ? m_scanTotal - position - foundLeft : 1;
        *advance = qBound<quint64>(1, placed, room);
        return true;
    }
    FoundRecordStep(position, advance, folders, files);
    return true;
}

bool CScanVolumeNTFS::CountMiss(qint64 r)
{
    if (!m_runsAssumed || r < m_mountedRecordCount || ++m_runMissCount <= kMostMisses)
        return false;
    m_mftPassDone = true;
    m_mftRecordCount = qMax<qint64>(r - m_runMissCount + 1, m_mountedRecordCount);
    return true;
}

void CScanVolumeNTFS::MftPassStep(quint64 position, quint64* advance, quint64* folders, quint64* files,
                                  unsigned* errorCode)
{
    const qint64 first = qint64(position);
    const qint64 end = first + qMin<qint64>(m_recordsPerStep, m_mftRecordCount - first);
    const quint64 volumeFirst = GetFirstSector();
    const quint16 torn = NtfsCheckUpdateSequence | NtfsCheckTorn;
    NtfsRecordReader reader(this);
    for (qint64 r = first; r < end; ++r) {
        ++*advance;
        quint64 sector = 0;
        const int place = RecordSector(r, &sector);
        // Past the runs the MFT ends; a sparse run holds no record.
        if (place < 0) {
            --*advance;
            m_mftRecordCount = r;
            m_mftPassDone = true;
            return;
        }
        if (place == 0) {
            if (CountMiss(r))
                return;
            continue;
        }
        const int found = m_firstFound >= 0 ? FoundAtSector(volumeFirst + sector) : -1;
        unsigned error = 0;
        if (!ReadRecordAt(&reader, sector, r, FoundRecordSize(found), true, &error) || reader.attributes.empty()) {
            if (error)
                *errorCode = error;
            if (CountMiss(r))
                return;
            continue;
        }
        const ByteReader header(reader.record);
        // Past the mounted end of an assumed area, a record that names
        // another number belongs to something else: the MFT ended before it.
        if (m_runsAssumed && r > m_mountedRecordCount && header.LE16(NtfsRecordHeader::UsaOffset) >= 0x30
            && qint64(header.LE32(NtfsRecordHeader::RecordNumber)) != r) {
            --*advance;
            m_mftRecordCount = qMax<qint64>(r, m_mountedRecordCount);
            m_mftPassDone = true;
            return;
        }
        // Entries past the end of a mounted MFT are the remains of an older one.
        const bool pastEnd = m_runsAssumed && m_mountedMftData && r >= m_mountedRecordCount;
        const int before = m_entryIndex.size();
        if (!ScanRecord(&reader, r, pastEnd, folders, files)) {
            if (CountMiss(r))
                return;
            continue;
        }
        m_runMissCount = 0;
        quint32 state = 0;
        if (reader.checkFlags & NtfsCheckDataBeyondVolume)
            state |= DataBeyondVolume;
        if (reader.checkFlags & torn)
            state |= TornRecord;
        if (reader.checkFlags & NtfsCheckAttribute)
            state |= FoundBadAttribute;
        quint16 sequence = header.LE16(NtfsRecordHeader::SequenceNumber);
        for (int i = before; i < m_entryIndex.size(); ++i) {
            auto* entry = dynamic_cast<CScanEntryNTFS*>(m_entryIndex[i].second);
            if (!entry)
                continue;
            entry->SetFoundAt(qint64(sector), false);
            entry->SetFoundIndex(found);
            entry->SetStateFlags(entry->GetStateFlags() | state);
            // A deleted folder's record counts one further than its children remember.
            const quint32 attributes = entry->GetAttributes();
            quint16 own = sequence;
            if ((attributes & AttrDirectory) && (attributes & AttrDeleted) && r > 15)
                own = sequence <= 1 ? 0xFFFF : quint16(sequence - 1);
            entry->SetSequence(own);
        }
        if (r == kRootRecord)
            m_rootEntry->SetStateFlags(m_rootEntry->GetStateFlags() | state);
    }
}

void CScanVolumeNTFS::FoundRecordStep(quint64 position, quint64* advance, quint64* folders, quint64* files)
{
    if (m_firstFound < 0 || (m_foundCursor >= 0 && m_foundCursor > m_lastFound)) {
        *advance = m_scanTotal - position;
        return;
    }
    if (m_foundCursor < 0)
        m_foundCursor = m_firstFound;
    const qint64 count = qMin<qint64>(m_recordsPerStep, m_lastFound - m_foundCursor + 1);
    const qint64 end = qMin<qint64>(m_foundCursor + count, m_found.size());
    for (; m_foundCursor < end; ++m_foundCursor) {
        ++*advance;
        TakeFoundRecord(int(m_foundCursor), folders, files);
    }
    if (*advance == 0)
        m_foundCursor = m_lastFound + 1;
}

void CScanVolumeNTFS::TakeFoundRecord(int index, quint64* folders, quint64* files)
{
    const NtfsFoundRecord m = m_found[index];
    const quint64 first = GetFirstSector();
    if (m.sector <= first)
        return;
    const quint64 sector = m.sector - first;
    // The MFT pass read these; a record without a parent places nothing.
    if (SeenByMftPass(sector) || m.parentReference == 0)
        return;
    // Repairs of a record whose update sequence does not check would be guesses.
    if (m.checkFlags & kFixupFailed) {
        ++m_tornFound;
        return;
    }
    const bool numbered = m.recordNumber >= 0;
    if (numbered && m.recordNumber < m_mirrorRecordCount)
        return;
    NtfsRecordReader reader(this);
    unsigned error = 0;
    if (!ReadRecordAt(&reader, sector, numbered ? m.recordNumber : -1, FoundRecordSize(index), true, &error)
        || reader.attributes.empty())
        return;
    if (reader.checkFlags & kFixupFailed) {
        ++m_tornFound;
        return;
    }
    const qint64 id = numbered && m.recordNumber <= kLastReadableRecord ? qint64(m.recordNumber)
                                                                          : UnnumberedBase + qint64(m.sector);
    quint32 state = FoundOutsideMft;
    if (!numbered)
        state |= FoundWithoutNumber;
    if (m.firstCluster > 0 && quint64(m.firstCluster) >= m_lastCluster)
        state |= FoundDataPastEnd;
    if (m.checkFlags & NtfsCheckAttribute)
        state |= FoundBadAttribute;
    auto* entry = new CScanEntryNTFS(this, nullptr, id, nullptr, 0, 0, 0);
    entry->SetFoundAt(qint64(sector), true);
    entry->SetSequence(m.sequenceNumber);
    entry->SetFoundIndex(index);
    if (!FillEntryFromReader(entry, &reader)) {
        delete entry;
        return;
    }
    const bool folder = entry->GetAttributes() & AttrDirectory;
    // A folder's children name it by its number: one without a usable number orders nothing.
    if (folder && (id < kFirstFolderRecord || id > kLastReadableRecord)) {
        delete entry;
        return;
    }
    entry->SetId(quint64(id));
    entry->SetAttributes(entry->GetAttributes() | AttrDeleted);
    CEntry* parent = FoundParent(m.parentReference, id, &state);
    entry->SetStateFlags(entry->GetStateFlags() | state);
    CEntry::AttachChild(parent, entry);
    RegisterEntry(entry);
    if (folder) {
        ++*folders;
        EnterFoundFolder(entry);
    } else {
        ++*files;
    }
}

CEntry* CScanVolumeNTFS::FoundParent(quint64 reference, qint64 id, quint32* stateFlags)
{
    const quint64 number = reference & kRecordMask;
    const quint16 sequence = quint16(reference >> 48);
    if (number < quint64(kRootRecord) || number > quint64(UnnumberedBase)) {
        *stateFlags |= FoundParentOutOfRange;
        return LostAndFound();
    }
    // A record that names itself as its folder.
    if (qint64(number) == id)
        return LostAndFound();
    if (number == quint64(kRootRecord))
        return m_rootEntry;
    const auto met = m_foundFolders.constFind(qint64(number));
    if (met != m_foundFolders.constEnd()) {
        // A deleted folder's record counts one further than its children remember.
        const quint16 next = sequence == 0xFFFF ? 1 : quint16(sequence + 1);
        if (sequence == 0 || met->sequence == 0 || met->sequence == sequence || (met->deleted && next == met->sequence))
            return met->entry;
    }
    if (CEntry* waiting = m_virtualFolderIndex.value(qint64(number)))
        return waiting;
    if (CEntry* held = m_seqFolders.value(FolderKey(qint64(number), sequence)))
        return held;
    return SequenceFolder(qint64(number), sequence);
}

// The virtual folder of a parent not found (yet), for one use of its record.
CEntry* CScanVolumeNTFS::SequenceFolder(qint64 number, quint16 sequence)
{
    CEntry* lostFound = LostAndFound();
    ++m_virtualFolders;
    const QString name = QStringLiteral("Virt_Dir_%1").arg(number, 6, 10, QLatin1Char('0'));
    auto* folder = new CScanEntryNTFS(this, nullptr, number, name.utf16(), name.size(), 0, kVirtualFolderAttributes);
    folder->SetStateFlags(kSyntheticState);
    folder->SetSequence(sequence);
    folder->CreateChildList();
    CEntry::AttachChild(lostFound, folder);
    m_seqFolders.insert(FolderKey(number, sequence), folder);
    return folder;
}

void CScanVolumeNTFS::TakeOverChildren(CEntry* folder, CEntry* waiting)
{
    for (int i = 0; i < waiting->GetChildCount();) {
        auto* child = static_cast<CEntry*>(waiting->GetChild(i));
        // The folder's own ancestors stay where they wait: no loop.
        if (IsSelfOrAbove(child, folder)) {
            ++i;
            continue;
        }
        waiting->RemoveChild(child);
        CEntry::AttachChild(folder, child);
    }
    if (waiting->GetChildCount() == 0 && !IsSelfOrAbove(waiting, folder)) {
        if (CEntry* above = waiting->GetParentEntry())
            above->RemoveChild(waiting);
        delete waiting;
    }
}

// A found folder takes over the virtual folder that waited for it; of two
// found folders of one number and sequence the first keeps the children.
void CScanVolumeNTFS::EnterFoundFolder(CScanEntryNTFS* folder)
{
    if (!folder->IsChildListRead())
        folder->CreateChildList();
    const qint64 number = folder->GetRecordNumber();
    const quint16 sequence = folder->GetSequence();
    const quint64 key = FolderKey(number, sequence);
    const auto held = m_seqFolders.find(key);
    if (held != m_seqFolders.end()) {
        auto* earlier = dynamic_cast<CScanEntryNTFS*>(held.value());
        // Only found folders are read where they were found; the rest wait virtually.
        if (earlier && !earlier->IsReadAtSector()) {
            held.value() = folder;
            TakeOverChildren(folder, earlier);
        }
        return;
    }
    if (CEntry* waiting = m_virtualFolderIndex.take(number)) {
        m_seqFolders.insert(key, folder);
        TakeOverChildren(folder, waiting);
        return;
    }
    const auto met = m_foundFolders.constFind(number);
    if (met == m_foundFolders.constEnd() || met->sequence != sequence)
        m_seqFolders.insert(key, folder);
}

void CScanVolumeNTFS::ScanEnd(quint64 position, quint64* count, quint64 value)
{
    CVolumeNTFS::ScanEnd(position, count, value);
    m_seqFolders.clear();
    m_seqFolders.squeeze();
    m_entryIndex.squeeze();
    // Folders handed over late may repeat ones merged already.
    if (auto* root = dynamic_cast<CEntryNTFS*>(m_rootEntry))
        root->MergeDuplicateChildren();
    // Entries read through the MFT use the mounted one again; the run handle is kept.
    if (m_exchanged) {
        delete m_runMft;
        m_runMft = m_mftData;
        m_mftData = m_mountedMftData;
        m_mftRecordCount = m_mountedRecordCount;
        m_mountedMftData = nullptr;
        m_mountedRecordCount = 0;
        m_exchanged = false;
    }
}

// ---- Saved state ----

bool CScanVolumeNTFS::SaveToStream(CStateStream* stream)
{
    if (!CVolumeNTFS::SaveToStream(stream))
        return false;
    char block[1 + kStateBlockLength] = {};
    ByteWriter w(block, sizeof(block));
    w.PutU8(0, kStateMarker);
    w.PutU8(1, kStateTag);
    w.PutLE32(2, kStateBlockLength);
    w.PutLE64(6, quint64(m_firstFound));
    w.PutLE64(14, quint64(m_lastFound));
    w.PutLE64(22, quint64(m_foundCursor));
    w.PutLE32(38, quint32(m_mftRuns.size()));
    w.PutU8(42, m_runMft ? 1 : 0);
    w.PutLE64(43, quint64(m_runRecordCount));
    w.PutLE32(51, quint32(m_runMissCount));
    w.PutU8(55, m_recordShift);
    w.PutU8(56, m_runsAssumed ? 1 : 0);
    if (!stream->Write(sizeof(block), block))
        return false;
    for (const MftRun& run : qAsConst(m_mftRuns)) {
        char bytes[kRunBytes];
        ByteWriter r(bytes, sizeof(bytes));
        r.PutLE64(0, quint64(run.start));
        r.PutLE64(8, quint64(run.clusters));
        r.PutU8(16, run.sparse ? 1 : 0);
        if (!stream->Write(sizeof(bytes), bytes))
            return false;
    }
    if (m_runMft && !m_runMft->SaveToStream(stream))
        return false;
    const QByteArray candidate = NTFS_SaveVolumeCandidate(m_candidate);
    if (!stream->Write(quint32(candidate.size()), candidate.constData()))
        return false;
    char tail[2 + 8 + 1];
    ByteWriter t(tail, sizeof(tail));
    t.PutLE16(0, m_record0Checks);
    t.PutLE64(2, quint64(m_mountedRecordCount));
    t.PutU8(10, m_mountedMftData ? 1 : 0);
    if (!stream->Write(sizeof(tail), tail) || (m_mountedMftData && !m_mountedMftData->SaveToStream(stream)))
        return false;
    QByteArray record0 = m_record0.left(kRecord0Bytes);
    record0.append(QByteArray(kRecord0Bytes - record0.size(), '\0'));
    char sectors[16];
    ByteWriter s(sectors, sizeof(sectors));
    s.PutLE64(0, quint64(m_mftRecord0Sector));
    s.PutLE64(8, quint64(m_mirrRecord0Sector));
    return stream->Write(quint32(record0.size()), record0.constData()) && stream->Write(sizeof(sectors), sectors);
}

// Older states carried no runs, no run handle and a zeroed record 0: they
// load the same, the record 0 the mount read standing.
bool CScanVolumeNTFS::LoadFromStream(CStateStream* stream, int version)
{
    if (!CVolumeNTFS::LoadFromStream(stream, version))
        return false;
    char block[1 + kStateBlockLength];
    if (!stream->Read(sizeof(block), block))
        return FailLoad(QStringLiteral("Rebuilt NTFS volume state is truncated"));
    const ByteReader b(block, sizeof(block));
    if (b.U8(0) != kStateMarker || b.U8(1) != kStateTag || (b.LE32(2) & 0xFF) != kStateBlockLength)
        return FailLoad(QStringLiteral("Rebuilt NTFS volume state is damaged"));
    // The run table and its counters come back with the next remount: read and dropped.
    const quint32 runs = b.LE32(38);
    char run[kRunBytes];
    for (quint32 i = 0; i < runs; ++i)
        if (!stream->Read(sizeof(run), run))
            return FailLoad(QStringLiteral("Rebuilt NTFS volume state is truncated"));
    auto loadHandle = [&](std::unique_ptr<CEntryHandleNTFS>* handle) {
        handle->reset(NewHandle());
        return (*handle)->LoadFromStream(stream, version);
    };
    std::unique_ptr<CEntryHandleNTFS> runMft, mounted;
    if (b.U8(42) == 1 && !loadHandle(&runMft))
        return FailLoad(QStringLiteral("Rebuilt NTFS volume state handles are damaged"));
    char candidateBytes[NtfsVolumeCandidate::StateSize];
    NtfsVolumeCandidate candidate;
    if (!stream->Read(sizeof(candidateBytes), candidateBytes)
        || !NTFS_LoadVolumeCandidate(&candidate, candidateBytes, sizeof(candidateBytes)))
        return FailLoad(QStringLiteral("Rebuilt NTFS volume candidate is damaged"));
    char tail[2 + 8 + 1];
    if (!stream->Read(sizeof(tail), tail))
        return FailLoad(QStringLiteral("Rebuilt NTFS volume state is truncated"));
    const ByteReader t(tail, sizeof(tail));
    if (t.U8(10) == 1 && !loadHandle(&mounted))
        return FailLoad(QStringLiteral("Rebuilt NTFS volume state handles are damaged"));
    QByteArray record0(kRecord0Bytes, '\0');
    char sectors[16];
    if (!stream->Read(quint32(record0.size()), record0.data()) || !stream->Read(sizeof(sectors), sectors))
        return FailLoad(QStringLiteral("Rebuilt NTFS volume state is truncated"));
    const ByteReader s(sectors, sizeof(sectors));
    m_candidate = candidate;
    m_record0Checks = t.LE16(0);
    if (record0.count('\0') != record0.size())
        m_record0 = record0;
    m_mftRecord0Sector = qint64(s.LE64(0));
    m_mirrRecord0Sector = qint64(s.LE64(8));
    m_firstFound = m_lastFound = m_foundCursor = -1;
    m_seqFolders.clear();
    if (runMft) {
        delete m_runMft;
        m_runMft = runMft.release();
    }
    // Saved while a scan read through the run handle: the mounted MFT back, as the scan's end leaves it.
    if (mounted) {
        delete m_runMft;
        m_runMft = m_mftData;
        m_mftData = mounted.release();
        m_mftRecordCount = qint64(t.LE64(2));
        SetMetadataBlockSizes();
    }
    // The loaded entries index the range's records afresh.
    m_foundTaken = false;
    m_found.clear();
    return true;
}
