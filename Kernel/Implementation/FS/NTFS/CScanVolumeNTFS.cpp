#include "CScanVolumeNTFS.h"

#include "CScannerNTFS.h"

#include "KernelHelpers.h"
#include "Structures/NtfsVolumeRules.h"

namespace {

constexpr quint32 kBootBytes = 512;

bool SameGeometry(const NtfsBootInfo& a, const NtfsBootInfo& b)
{
    return a.bytesPerCluster == b.bytesPerCluster && a.fileRecordSize == b.fileRecordSize
           && a.mftCluster == b.mftCluster && a.mirrorCluster == b.mirrorCluster;
}

} // namespace

CScanVolumeNTFS::CScanVolumeNTFS(CDevice* device, CScannerNTFS* detector, const NtfsVolumeCandidate& candidate)
    : CVolumeNTFS(device, candidate), m_detector(detector), m_candidate(candidate)
{
    Mount();
}

int CScanVolumeNTFS::GetFoundRecordCount() const
{
    return m_detector ? m_detector->CountRecordsInRange(m_candidate.firstSector, m_candidate.boot.totalSectors + 1)
                      : 0;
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
    if (checks & (NtfsMountFromMft | NtfsMountFromMirror))
        LoadMetadata(checks);
    else
        SendMessage(QStringLiteral("Neither $MFT nor its mirror is valid"));
    // Rebuilt from pieces: never written to.
    m_damaged = true;
    CreateRoot(checks);
    return m_mftData != nullptr;
}
