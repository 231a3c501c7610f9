#include "Thread_ScanVolume.h"

#include "CVolume.h"
#include "Core/cKernelRoot.h"

Thread_ScanVolume* Thread_ScanVolume::Create(CVolume* volume, bool withSignatures, const QVector<int>&,
                                             const QString&, bool ignoreErrors)
{
    if (!volume || !volume->GetRoot())
        return nullptr;
    const FileSystemKind kind = volume->GetFileSystemType();
    if (kind < FsFat || kind > FsApfs || volume->IsInUse(nullptr))
        return nullptr;
    auto* job = new Thread_ScanVolume(volume->GetRoot(), volume, withSignatures, ignoreErrors);
    volume->GetRoot()->RegisterProcessUsage(job, {volume});
    job->start(QThread::InheritPriority);
    return job;
}

Thread_ScanVolume::Thread_ScanVolume(cKernelRoot* root, CVolume* volume, bool withSignatures, bool ignoreErrors)
    : CProcess(root, ProcessScanVolume, volume), m_volume(volume), m_withSignatures(withSignatures),
      m_ignoreErrors(ignoreErrors)
{
    m_event.process = this;
    m_event.volume = volume;
    m_event.typeIndex = -1;
}

void Thread_ScanVolume::Report()
{
    m_event.typeIndex = -1;
    m_event.size = 0;
    SendScanVolumeEvent(m_event);
}

quint64 Thread_ScanVolume::Prepare(int* unit)
{
    m_volume->Remount();
    m_metadataTotal = m_volume->ScanBegin(m_withSignatures, unit, QByteArray());
    if (m_metadataTotal == 0) {
        m_volume->CountEntries(true, true, &m_event.folderCount, &m_event.foundCount, nullptr);
        Report();
    }
    m_volume->SetScanned(true);
    return m_metadataTotal;
}

bool Thread_ScanVolume::Step(quint64 position, quint64* advance)
{
    if (position >= m_metadataTotal)
        return false;
    const quint64 preset = *advance;
    for (;;) {
        quint64 folders = m_event.folderCount, files = m_event.foundCount, errorSector = 0;
        int errorCount = 0;
        unsigned errorCode = 0;
        *advance = preset;
        const bool done = m_volume->ScanStep(position, advance, &folders, &files, &errorSector, &errorCount,
                                             &errorCode);
        if (folders != m_event.folderCount || files != m_event.foundCount) {
            m_event.folderCount = folders;
            m_event.foundCount = files;
            Report();
        }
        if (done || errorCount == 0)
            return true;
        const int answer = SendActionEvent(SectorReadError, m_volume, errorSector, errorCount,
                                           m_volume->GetDisplayName(), int(errorCode), m_ignoreErrors,
                                           Abort | Retry | Ignore | IgnoreAll);
        if (answer == Abort)
            return false;
        if (answer == IgnoreAll)
            m_ignoreErrors = true;
        if (answer != Retry)
            return true;
    }
}

void Thread_ScanVolume::Finish()
{
    if (!m_metadataEnded) {
        m_metadataEnded = true;
        quint64 count = 0;
        m_volume->ScanEnd(m_metadataTotal, &count, 0);
    }
}
