#include "CScanVolumeNTFS.h"

#include "CScannerNTFS.h"

#include "CEntryHandleNTFS.h"
#include "CEntryNTFS.h"
#include "NtfsRecordReader.h"

#include "KernelHelpers.h"
#include "Structures/NtfsVolumeRules.h"

namespace {

constexpr quint32 kBootBytes = 512;
constexpr int kFoundPerStep = 256;
// Ids of records without a number of their own: past every real one.
constexpr qint64 kUnnumbered = 0x78000000;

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
    Mount();
}

int CScanVolumeNTFS::GetFoundRecordCount() const
{
    return m_records ? m_records->CountInRange(m_candidate.firstSector, m_candidate.boot.totalSectors + 1) : 0;
}

// A boot sector counts only when it describes the volume the scan found: an
// older one left behind by a reformat names other clusters.
bool CScanVolumeNTFS::Mount()
{
    ResetMountState();
    const NtfsBootInfo& found = m_candidate.boot;
    m_sectorShift = quint8(GetLog2(found.bytesPerSector ? found.bytesPerSector : 512));
    QByteArray main(int(kBootBytes), '\0'), spare(int(kBootBytes), '\0');
    NtfsBootInfo mainInfo, spareInfo;
    int error = 0;
    const bool mainPassed = ReadBytes(0, kBootBytes, main.data(), &error)
                            && (ParseBootSector(main.constData(), &mainInfo) & NtfsBootAllChecks) == NtfsBootAllChecks
                            && SameGeometry(mainInfo, found);
    const bool sparePassed =
        found.totalSectors > 0
        && ReadBytes(found.totalSectors << m_sectorShift, kBootBytes, spare.data(), &error)
        && (ParseBootSector(spare.constData(), &spareInfo) & NtfsBootAllChecks) == NtfsBootAllChecks
        && SameGeometry(spareInfo, found) && spareInfo.totalSectors == found.totalSectors;
    NtfsBootInfo geometry = mainPassed ? mainInfo : sparePassed ? spareInfo : found;
    memcpy(geometry.volumeName, found.volumeName, sizeof(geometry.volumeName));
    geometry.totalSectors = found.totalSectors;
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
    // The first records from $MFTMirr when $MFT's own are gone.
    if (!(checks & NtfsMountFromMft) && (checks & (quint64(1) << 44)))
        checks |= NtfsMountFromMirror;
    if (m_mountFlags & NtfsMountCopyChosen)
        checks = (checks & ~quint64(NtfsMountFromMft | NtfsMountFromMirror))
                 | (m_mountFlags & (NtfsMountFromMft | NtfsMountFromMirror));
    if (checks & (NtfsMountFromMft | NtfsMountFromMirror)) {
        LoadMetadata(checks);
        // A sound $MFT record whose runs leave the volume: the mirror's copy.
        if (!m_mftData && (checks & NtfsMountFromMft) && (checks & (quint64(1) << 44))
            && !(m_mountFlags & NtfsMountCopyChosen)) {
            checks = (checks & ~quint64(NtfsMountFromMft)) | NtfsMountFromMirror;
            m_mountFlags = (m_mountFlags & ~quint64(NtfsMountFromMft)) | NtfsMountFromMirror;
            LoadMetadata(checks);
        }
    } else
        SendMessage(QStringLiteral("Neither $MFT nor its mirror is valid"));
    // Rebuilt from pieces: never written to.
    m_damaged = true;
    CreateRoot(checks);
    return m_mftData != nullptr;
}

bool CScanVolumeNTFS::InMft(quint64 offset) const
{
    for (int i = 0; i < m_mftStarts.size(); ++i)
        if (m_mftStarts[i] != CEntryHandle::SparseStart && offset >= m_mftStarts[i]
            && offset - m_mftStarts[i] < m_mftLengths[i])
            return true;
    return false;
}

quint64 CScanVolumeNTFS::ScanBegin(bool full, int* stage, const QByteArray& options)
{
    m_outside.clear();
    m_mftStarts.clear();
    m_mftLengths.clear();
    m_mftUnits = CVolumeNTFS::ScanBegin(full, stage, options);
    if (!m_records || !m_mftData || m_boot.fileRecordSize == 0)
        return m_mftUnits;
    m_mftData->GetByteRuns(&m_mftStarts, &m_mftLengths);
    const quint64 first = GetFirstSector();
    const quint64 end = quint64(m_lastCluster + 1) << (m_clusterShift + m_sectorShift);
    for (const NtfsFoundRecord& r : m_records->InRange(first, m_totalSectors + 1)) {
        const quint64 offset = (r.sector - first) << m_sectorShift;
        // The MFT pass read these; a record without a parent places nothing.
        if (InMft(offset) || r.parentReference == 0 || offset + m_boot.fileRecordSize > end)
            continue;
        if (r.recordNumber >= 0 && r.recordNumber < m_mirrorRecordCount)
            continue;
        m_outside.append(r);
    }
    return m_mftUnits + quint64(m_outside.size());
}

bool CScanVolumeNTFS::ScanStep(quint64 position, quint64* advance, quint64* folders, quint64* files,
                               quint64* errorSector, int* errorCount, unsigned* errorCode)
{
    if (position < m_mftUnits) {
        const bool done = CVolumeNTFS::ScanStep(position, advance, folders, files, errorSector, errorCount, errorCode);
        if (*advance > m_mftUnits - position)
            *advance = m_mftUnits - position;
        return done;
    }
    *advance = 0;
    *errorSector = 0;
    *errorCount = 1;
    const quint64 index = position - m_mftUnits;
    if (index >= quint64(m_outside.size())) {
        *advance = 1;
        return true;
    }
    const quint64 end = qMin<quint64>(index + kFoundPerStep, quint64(m_outside.size()));
    const quint64 first = GetFirstSector();
    for (quint64 i = index; i < end; ++i) {
        ++*advance;
        const NtfsFoundRecord& r = m_outside[int(i)];
        NtfsRecordReader reader(this);
        unsigned error = 0;
        const qint64 number = r.recordNumber >= 0 ? r.recordNumber : -1;
        if (!reader.ReadFromSectors(r.sector - first, number, m_boot.fileRecordSize, true, &error))
            continue;
        const qint64 id = number >= 0 && number < kUnnumbered ? number : kUnnumbered + qint64(r.sector);
        auto* entry = new CEntryNTFS(this, nullptr, id, nullptr, 0, 0, 0);
        if (!FillEntryFromReader(entry, &reader)) {
            delete entry;
            continue;
        }
        entry->SetAttributes(entry->GetAttributes() | AttrDeleted);
        entry->SetStateFlags(entry->GetStateFlags() | FoundOutsideMft);
        PlaceInParent(entry, entry->GetParentReference());
        RegisterEntry(entry);
        if (entry->GetAttributes() & AttrDirectory) {
            ++*folders;
            AddScannedFolder(entry, r.sequenceNumber, true);
        } else {
            ++*files;
        }
    }
    return true;
}
