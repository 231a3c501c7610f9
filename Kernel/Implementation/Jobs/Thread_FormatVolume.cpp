#include "Thread_FormatVolume.h"

#include "CPartition.h"
#include "CVolume.h"
#include "Core/cKernelRoot.h"
#include "FS/CFormatXXX.h"
#include "FS/EXFAT/CFormatEXFAT.h"
#include "FS/FAT/CFormatFAT.h"
#include "FS/NTFS/CFormatNTFS.h"
#include "FileSystemRecognition.h"
#include "KernelHelpers.h"
#include "PlatformRecords.h"
#include "Structures/NtfsVolumeRules.h"
#include "VolumeLabels.h"
#include "VolumeLock.h"

namespace {

// The automatic cluster size: two thirds of the way from the largest allowed
// towards the smallest.
quint8 AutomaticShift(quint32 mask)
{
    int lowest = 0;
    while (!(mask & (1u << lowest)))
        ++lowest;
    return quint8((2 * lowest + GetLog2(mask)) / 3);
}

bool ResolveClusterShift(CPartition* partition, FileSystemKind kind, quint8* clusterShift)
{
    const quint32 sectorSize = partition->GetSectorSize();
    const quint32 physicalSize = partition->GetPhysicalSectorSize();
    const quint64 sectors = partition->GetTotalSectors();
    if (kind == FsNtfs) {
        const int shift = GetLog2(sectorSize);
        if (shift < 9 || shift > 12 || (1u << shift) != sectorSize)
            return false;
        quint8 smallest = 0, preferred = 0, largest = 0;
        if (!NTFS_ChooseClusterSize(sectors, quint8(shift), quint8(GetLog2(physicalSize)), &smallest, &preferred,
                                    &largest))
            return false;
        if (*clusterShift == 255)
            *clusterShift = preferred;
        return *clusterShift >= smallest && *clusterShift <= largest;
    }
    quint32 mask = GetValidClusterSizesEx(kind, sectorSize, physicalSize, sectors);
    if (mask == 0 && kind == FsFat)
        mask = GetValidClusterSizesEx(kClusterRuleFat12, sectorSize, physicalSize, sectors);
    if (mask == 0)
        return false;
    if (*clusterShift == 255)
        *clusterShift = AutomaticShift(mask);
    return *clusterShift <= 31 && (mask & (1u << *clusterShift));
}

} // namespace

QThread* Thread_FormatVolume::Start(CPartition* partition, FileSystemKind kind, quint8 clusterShift,
                                    const QString& label, bool quick)
{
    if (!partition || !partition->IsReady() || !partition->GetRoot())
        return nullptr;
    if (partition->GetVolumeCount() != 0 && !partition->GetOwnVolume())
        return nullptr;
    // A scan or resize reading or moving the same sectors would see them change.
    if (partition->IsInUse(nullptr))
        return nullptr;
    // Ext2/3/4 and HFS+ have no formatter: such a job would write nothing and
    // still end as done, so it is not started at all.
    if (kind != FsFat && kind != FsFat32 && kind != FsExFat && kind != FsNtfs)
        return nullptr;
    // A file system laid out for sectors the disk does not have would be
    // written up to the disk's end and describe more than it holds.
    QString why;
    if (!partition->FitsDevice(&why)) {
        partition->GetRoot()->SendInternalEvent(QStringLiteral("Format refused: %1; nothing was written").arg(why));
        return nullptr;
    }
    if (!ResolveClusterShift(partition, kind, &clusterShift))
        return nullptr;
    // A character the family cannot keep in a label would be written as
    // something else, and the family's checker removes such a label.
    if (!CheckVolumeLabel(kind, label, false).isEmpty())
        return nullptr;

    auto* job = new Thread_FormatVolume(partition->GetRoot(), partition, kind, clusterShift, label, quick);
    if (!job->m_formatter) {
        delete job;
        return nullptr;
    }
    partition->GetRoot()->RegisterProcessUsage(job, {partition});
    job->start(QThread::InheritPriority);
    return job;
}

Thread_FormatVolume::Thread_FormatVolume(cKernelRoot* root, CPartition* partition, FileSystemKind kind,
                                         quint8 clusterShift, const QString& label, bool quick)
    : CProcess(root, ProcessFormatVolume, partition), m_partition(partition), m_volume(partition->GetOwnVolume())
{
    const quint64 first = partition->GetFirstSector();
    const quint64 segment = partition->GetSegment();
    const quint64 hidden = first >= segment ? first - segment : 0;
    switch (kind) {
    case FsFat:
        m_formatter = new CFormatFAT(partition, clusterShift, label, quick, hidden);
        break;
    case FsFat32:
        m_formatter = new CFormatFAT32(partition, clusterShift, label, quick, hidden);
        break;
    case FsExFat:
        m_formatter = new CFormatEXFAT(partition, clusterShift, label, quick, hidden);
        break;
    case FsNtfs:
        m_formatter = new CFormatNTFS(partition, clusterShift, label, quick, hidden);
        break;
    default:
        m_formatter = nullptr;
        break;
    }
}

Thread_FormatVolume::~Thread_FormatVolume()
{
    wait();
    delete m_formatter;
}

quint64 Thread_FormatVolume::Prepare(int* unit)
{
    *unit = 0;
    if (!m_formatter)
        return 0;
    if (!LockVolumeForJob(*this, m_volume)) {
        // Whatever the last answer was, the format did not happen.
        if (!IsStopped())
            Stop(0);
        return 0;
    }
    const quint64 total = m_formatter->Prepare(unit);
    if (total == 0) {
        // Nothing was written: the task must not report the format as done.
        if (GetRoot())
            GetRoot()->SendInternalEvent(
                QStringLiteral("%1: the new file system does not fit the partition").arg(m_partition->GetDisplayName()));
        Stop(0);
        return 0;
    }
    m_wrote = true;
    return total;
}

bool Thread_FormatVolume::Step(quint64 position, quint64* advance)
{
    quint64 sector = 0;
    unsigned count = 0;
    void* buffer = nullptr;
    m_formatter->GetNextBlock(position, &sector, &count, &buffer);
    if (!buffer) {
        *advance = GetProgress().total - position;
        return true;
    }
    *advance = count;
    for (;;) {
        int error = 0;
        if (m_partition->WriteSectors(sector, count, static_cast<const char*>(buffer), &error))
            return true;
        if (SendActionEvent(SectorWriteError, m_partition, sector, int(count), m_partition->GetDisplayName(), error,
                            false, Abort | Retry) != Retry)
            return false;
    }
}

void Thread_FormatVolume::Finish()
{
    if (!m_formatter)
        return;
    m_formatter->Finish();
    delete m_formatter;
    m_formatter = nullptr;
    int error = 0;
    if (m_wrote)
        m_partition->Flush(&error);

    ReleaseVolumeAfterJob(*this, m_volume);
    // An aborted lock forgot the volume and wrote nothing: nothing to recognise.
    if (!m_volume && !m_wrote)
        return;
    PlatformVolumeInfo info;
    bool described = false;
    if (m_volume) {
        const QString name = m_volume->GetGuidName();
        if (!name.isEmpty() && GetRoot())
            described = GetRoot()->QueryVolume(&name, &info);
    }
    m_volume = m_partition->RecognizeVolume(described ? &info : nullptr, FsUnknown);
}
