#include "Thread_ResizeVolume.h"

#include "CDevice.h"
#include "CPartMan.h"
#include "CPartition.h"
#include "CVolume.h"
#include "Core/cKernelRoot.h"
#include "FS/NTFS/CVolumeNTFS.h"
#include "FS/NTFS/NtfsResize.h"
#include "KernelTexts.h"
#include "VolumeLock.h"

namespace {

Thread_ResizeVolume::PlanHook& Hook()
{
    static Thread_ResizeVolume::PlanHook hook;
    return hook;
}

// Failure texts of the write steps, by the step's name.
QString StepFailure(const QString& what)
{
    if (what == QLatin1String("new $Bitmap"))
        return QStringLiteral("New $Bitmap generating errors");
    if (what == QLatin1String("check flag"))
        return QStringLiteral("$Volume MFT record writing errors");
    if (what == QLatin1String("$Bitmap record"))
        return QStringLiteral("$Bitmap MFT record writing errors");
    if (what == QLatin1String("$BadClus record"))
        return QStringLiteral("$BadClus MFT record errors");
    return QStringLiteral("Boot sector update error");
}

} // namespace

void Thread_ResizeVolume::SetPlanHook(PlanHook hook)
{
    Hook() = std::move(hook);
}

QThread* Thread_ResizeVolume::Start(CVolume* volume, quint64 n)
{
    if (!volume || !volume->IsReady() || volume->IsInUse(nullptr))
        return nullptr;
    auto* partition = dynamic_cast<CPartition*>(volume->GetParent());
    if (!partition || partition->GetKind() != StorageLevelPartition || volume->GetFirstSector() == 0)
        return nullptr;
    CDevice* device = partition->GetOwningDevice();
    if (!device || !device->IsReady() || device->IsInUse(nullptr) || !device->IsInitialized())
        return nullptr;
    if (!partition->IsReady() || partition->IsInUse(nullptr) || partition->GetOwnVolume() != volume
        || n == partition->GetTotalSectors())
        return nullptr;
    CPartMan* writer = device->GetPartMan();
    cKernelRoot* root = volume->GetRoot();
    if (!writer || !root)
        return nullptr;
    QString why;
    if (!partition->FitsDevice(&why)) {
        root->SendInternalEvent(QStringLiteral("%1: cannot be resized: %2; nothing was written")
                                    .arg(volume->GetDisplayName(), why));
        return nullptr;
    }

    // A volume that Windows would replay or check first, or whose $Bitmap
    // does not describe it, is not touched.
    if (auto* ntfs = dynamic_cast<CVolumeNTFS*>(volume)) {
        const QString refusal = NTFS_ResizeRefusal(ntfs);
        if (!refusal.isEmpty()) {
            root->SendInternalEvent(
                QStringLiteral("%1: cannot be resized: %2").arg(volume->GetDisplayName(), refusal));
            return nullptr;
        }
    } else {
        return nullptr;
    }

    qint64 lowestFirst = 0, highestLast = 0;
    quint64 minimum = 0, maximum = 0, bitmapSectors = 0;
    int detail = 0;
    if (writer->GetResizeLimits(partition, &lowestFirst, &highestLast, &minimum, &maximum, &bitmapSectors, false,
                                &detail)
            != KernelErrorValid
        || minimum == ~quint64(0) || maximum == 0)
        return nullptr;
    const quint64 first = volume->GetFirstSector();
    if (lowestFirst < 0 || highestLast < 0 || first < quint64(lowestFirst) || quint64(highestLast) < first)
        return nullptr;
    if (first + n < first)
        n = ~quint64(0) - first;
    if (n == 0 || first + n - 1 > quint64(highestLast))
        n = quint64(highestLast) - first + 1;
    quint64 size = qMin(qMax(n, minimum), maximum);
    const quint64 current = partition->GetTotalSectors();
    if (size == 0 || size == current || (size > current && size - current < bitmapSectors))
        return nullptr;


    auto* job = new Thread_ResizeVolume(root, volume, size);
    job->m_partition = partition;
    job->m_oldSectors = current;
    // The device stays this job's until it has ended: its usage is never
    // given up for the table change, and other writers are kept out.
    if (!writer->HoldForJob(job)) {
        delete job;
        return nullptr;
    }
    job->m_held = true;
    root->RegisterProcessUsage(job, {partition, volume});
    job->start();
    return job;
}

Thread_ResizeVolume::Thread_ResizeVolume(cKernelRoot* root, CVolume* volume, quint64 newSectors)
    : CProcess(root, ProcessResizeVolume, volume), m_volume(volume), m_newSectors(newSectors)
{
}

Thread_ResizeVolume::~Thread_ResizeVolume()
{
    wait();
}

void Thread_ResizeVolume::run()
{
    CPartMan* writer = m_partition ? m_partition->GetOwningDevice()->GetPartMan() : nullptr;
    CProcess::run();
    if (m_held && writer)
        writer->ReleaseJobHold(this);
    m_held = false;
}

void Thread_ResizeVolume::Report(const QString& text)
{
    if (GetRoot())
        GetRoot()->SendInternalEvent(
            QStringLiteral("%1: %2").arg(m_volume ? m_volume->GetDisplayName() : QStringLiteral("Volume"), text));
}

void Thread_ResizeVolume::Forget()
{
    m_volume = nullptr;
    m_partition = nullptr;
}

bool Thread_ResizeVolume::ChangePartitionEntry(const QVector<CPartMan::ClientWrite>& before, bool keepRecord)
{
    SendResizeVolumeEvent(m_volume, 1);
    CDevice* device = m_partition->GetOwningDevice();
    CPartMan* writer = device->GetPartMan();
    m_writer = writer;
    const int points = writer->GetRestorePoints().size();
    CPartition* resized = nullptr;
    int error = 0;
    LockGroup(true);
    const KernelError result = writer->ResizePartitionWith(m_partition, m_partition->GetFirstSector(), m_newSectors,
                                                           0, false, before, &resized, &error);
    LockGroup(false);
    if (result == KernelErrorValid && keepRecord) {
        m_entryRecord = points;
    } else {
        // What a refused or failed change did write goes back; a resize is
        // not one of the table changes the user rolls back.
        UndoEntryChange(points, result != KernelErrorValid);
    }
    if (result == KernelErrorValid && resized && resized->GetOwnVolume()) {
        m_partition = resized;
        m_volume = resized->GetOwnVolume();
        SetTarget(m_volume);
        GetRoot()->RegisterProcessUsage(this, {m_partition, m_volume});
        return true;
    }
    // The table was read again: the old objects are gone either way.
    Forget();
    QString text = GetKernelErrorText(result, error, writer->GetLastSystemReason());
    if (!writer->GetLastMessage().isEmpty())
        text += QStringLiteral(": ") + writer->GetLastMessage();
    SendActionEvent(UpdateDeviceError, device, 0, 0, device->GetDisplayName() + QStringLiteral(": ") + text, error,
                    false, Abort);
    return false;
}

void Thread_ResizeVolume::UndoEntryChange(int points, bool undo)
{
    // The writer outlives the partition objects that a reload replaces.
    CPartMan* writer = m_writer;
    if (!writer)
        return;
    const QVector<PartManJob> records = writer->GetRestorePoints();
    bool wrote = false;
    for (int i = points; i < records.size(); ++i)
        wrote = wrote || !records[i].undo.isEmpty();
    int error = 0;
    if (undo && wrote && writer->Rollback(unsigned(points), &error) != KernelErrorValid)
        Report(QStringLiteral("the partition entry could not be put back: ") + writer->GetLastMessage());
    writer->TruncateRestorePoints(points);
}

quint64 Thread_ResizeVolume::Prepare(int* unit)
{
    *unit = 2;
    m_writer = m_partition->GetOwningDevice()->GetPartMan();
    if (m_newSectors > m_oldSectors) {
        // The sector that becomes the partition's last gets the current boot
        // sector in the same change as the entry, after its checks and the
        // claim of the disk: the grown partition ends in a valid spare at once.
        CDevice* device = m_partition->GetOwningDevice();
        const quint32 sectorSize = device->GetSectorSize();
        CPartMan::ClientWrite spare;
        spare.offset = (m_partition->GetFirstSector() + m_newSectors - 1) * sectorSize;
        spare.bytes = QByteArray(int(sectorSize), '\0');
        int error = 0;
        if (!m_volume->ReadSectors(0, 1, spare.bytes.data(), &error)) {
            Report(QStringLiteral("Volume vital structures reading error"));
            Forget();
            return 0;
        }
        // Kept until the volume is locked: an abort there puts it all back.
        if (!ChangePartitionEntry({spare}, true))
            return 0;
    }
    SendResizeVolumeEvent(m_volume, 0);
    const bool locked = LockVolumeForJob(*this, m_volume);
    if (m_entryRecord >= 0) {
        UndoEntryChange(m_entryRecord, !locked);
        m_entryRecord = -1;
    }
    if (!locked) {
        Forget();
        return 0;
    }
    return m_newSectors;
}

bool Thread_ResizeVolume::Step(quint64, quint64* advance)
{
    *advance = m_newSectors;
    if (!m_volume || m_volume->GetFileSystemType() != FsNtfs)
        return false;
    m_resized = ResizeFileSystem();
    return m_resized;
}

bool Thread_ResizeVolume::ResizeFileSystem()
{
    auto* volume = dynamic_cast<CVolumeNTFS*>(m_volume);
    if (!volume)
        return false;
    const QString refusal = NTFS_ResizeRefusal(volume);
    if (!refusal.isEmpty()) {
        Report(QStringLiteral("cannot be resized: ") + refusal);
        return false;
    }
    NtfsResizePlan plan;
    QString message;
    if (!NTFS_PlanResize(volume, m_newSectors, &plan, &message)) {
        Report(message);
        return false;
    }
    if (plan.steps.isEmpty())
        return true;

    CPartition* partition = volume->GetPartition();
    const quint64 volumeBytes = volume->GetTotalSectors() * volume->GetSectorSize();
    // Through the volume where it reaches, so that its own cache sees the writes.
    auto write = [&](const NtfsResizeWrite& w, const QByteArray& bytes) {
        int error = 0;
        if (w.offset + quint64(bytes.size()) <= volumeBytes)
            return volume->WriteBytes(w.offset, quint32(bytes.size()), bytes.constData(), &error);
        return partition->WriteBytes(w.offset, quint32(bytes.size()), bytes.constData(), &error);
    };
    const quint64 checkpoint = qMax<quint64>(1, m_newSectors / 11);
    QVector<const NtfsResizeWrite*> describing;
    bool committed = false;
    for (int i = 0; i < plan.steps.size(); ++i) {
        const NtfsResizeStep& step = plan.steps[i];
        if (Hook() && !Hook()(i, step.what)) {
            Report(QStringLiteral("the resize was cut before the %1").arg(step.what));
            return false;
        }
        bool ok = true;
        for (const NtfsResizeWrite& w : step.writes) {
            if (step.describesVolume)
                describing.append(&w);
            if (!write(w, w.bytes)) {
                ok = false;
                break;
            }
        }
        if (!ok) {
            // The volume keeps its old size: what describes it goes back.
            for (int k = describing.size() - 1; k >= 0; --k)
                if (!describing[k]->previous.isEmpty())
                    write(*describing[k], describing[k]->previous);
            Report(StepFailure(step.what));
            volume->Mount();
            return false;
        }
        committed = committed || step.describesVolume;
        // Once records describe the new size, the boot sectors must follow
        // before a stop is honoured.
        if (!Advance(checkpoint) && !committed)
            return false;
    }
    if (Hook() && !Hook()(plan.steps.size(), QStringLiteral("partition entry"))) {
        Report(QStringLiteral("the resize was cut before the partition entry"));
        return false;
    }
    // A grown volume is read again here; a shrunk one once its entry has
    // shrunk (until then the spare boot sector at the partition's end is the old one).
    if (m_newSectors > m_oldSectors)
        volume->Mount();
    return true;
}

void Thread_ResizeVolume::Finish()
{
    if (!m_volume)
        return;
    ReleaseVolumeAfterJob(*this, m_volume);
    if (m_newSectors < m_oldSectors && m_resized)
        ChangePartitionEntry();
}
