/*
 * Scans a volume in two stretches laid end to end on one line of positions: first the file
 * system's metadata steps, then, if an engine was made, a signature search over the sectors.
 * Create checks the volume and starts the job, Prepare returns the length of both stretches
 * together, Step chooses the stretch by position, and Finish closes what is still open. Totals
 * from both stretches gather in m_event, which is sent out as finds come in. The engine reads and
 * reports through a small adapter that calls back into the job.
 */
#include "Thread_ScanVolume.h"

#include "CVolume.h"
#include "Scan/FileTypes.h"
#include "Core/cKernelRoot.h"

// The signature search reads the volume and files its finds through the job.
class FileTypesBase_Volume : public FileTypesBase {
public:
    explicit FileTypesBase_Volume(Thread_ScanVolume* job) : m_job(job) {}

    // False is returned for Abort alone. A piece passed over with Ignore or IgnoreAll returns true
    // with *failed set, so both must be checked before the buffer is used.
    bool Read(quint64 offset, quint32 length, char* buffer, bool* failed) override
    {
        CVolume* volume = m_job->m_volume;
        for (;;) {
            int error = 0;
            if (volume->ReadBytes(offset, length, buffer, &error)) {
                *failed = false;
                return true;
            }
            // The question names a sector, not a byte: offset 5000 with 512-byte sectors asks
            // about sector 9, whatever the length of the read.
            const int answer = m_job->AskReadError(offset / volume->GetSectorSize(), 1, error);
            if (answer == Abort)
                return false;
            if (answer != Retry) {
                *failed = true;
                return true;
            }
        }
    }

    void ReportFile(unsigned typeIndex, quint64 firstSector, quint64 size, const quint64* runs, const QString& name,
                    const QDateTime& created) override
    {
        FileTypesEngine* engine = m_job->m_engine.get();
        QString description, extension;
        engine->GetFileTypeInfo(typeIndex, &description, &extension);
        quint8 folders = 0;
        // A find that AddFoundFile turns down is neither counted nor sent. folders starts at 0, so
        // the folder total grows just by what the call puts there.
        if (!m_job->m_volume->AddFoundFile(engine->GetFileTypeCount(), typeIndex, description, extension,
                                           firstSector, size, runs, name, created, &folders))
            return;
        ScanVolumeEvent& event = m_job->m_event;
        event.folderCount += folders;
        event.foundCount += 1;
        event.typeIndex = int(typeIndex);
        event.size = size;
        event.name = name;
        event.created = created;
        m_job->SendScanVolumeEvent(event);
    }

    bool ReportError(quint64 offset) override
    {
        CVolume* volume = m_job->m_volume;
        // Abort is the one answer offered, so the reply is not looked at.
        m_job->SendActionEvent(CoreError, volume, offset, 1, volume->GetDisplayName(), 0, false, Abort);
        return false;
    }

private:
    Thread_ScanVolume* m_job;
};

Thread_ScanVolume* Thread_ScanVolume::Create(CVolume* volume, bool withSignatures, const QVector<int>& fileTypes,
                                             const QString& templates, bool ignoreErrors)
{
    if (!volume || !volume->GetRoot() || !ReadsFileSystem(volume) || volume->IsInUse(nullptr))
        return nullptr;
    auto* job = new Thread_ScanVolume(volume->GetRoot(), volume, withSignatures, ignoreErrors);
    if (withSignatures && (!fileTypes.isEmpty() || !templates.isEmpty())) {
        job->m_engine.reset(FileTypesEngine::Create());
        if (job->m_engine) {
            job->m_buffer.resize(int(job->m_sectorsPerStep * volume->GetSectorSize()));
            job->m_reader.reset(new FileTypesBase_Volume(job));
            if (!templates.isEmpty())
                job->m_engine->LoadTemplates(templates);
            // BeginScan gets a raw pointer to the reader, which the job owns; the reader must
            // exist by now and outlive the engine's use of it.
            job->m_engine->BeginScan(job->m_reader.get(), volume->GetTotalSize(), volume->GetSectorSize(),
                                     fileTypes);
        }
    }
    // Setup ends here: once started, the thread may run Prepare and Step alongside this code.
    volume->GetRoot()->RegisterProcessUsage(job, {volume});
    job->start(QThread::InheritPriority);
    return job;
}

bool Thread_ScanVolume::ReadsFileSystem(CVolume* volume)
{
    if (!volume)
        return false;
    const FileSystemKind kind = volume->GetFileSystemType();
    // A range test, so it depends on the order of the enumeration: a kind placed between these two
    // counts as readable.
    return kind >= FsFat && kind <= FsApfs;
}

Thread_ScanVolume::Thread_ScanVolume(cKernelRoot* root, CVolume* volume, bool withSignatures, bool ignoreErrors)
    : CProcess(root, ProcessScanVolume, volume), m_volume(volume), m_withSignatures(withSignatures),
      m_ignoreErrors(ignoreErrors)
{
    m_event.process = this;
    m_event.volume = volume;
    m_event.typeIndex = -1;
    // Steps of 1 MiB: 2048 sectors of 512 bytes, 256 of 4096. A sector size of 0 is taken as 1 to
    // avoid dividing by zero, and sectors above 1 MiB still give one per step.
    m_sectorsPerStep = qMax<quint32>(1, (1u << 20) / qMax<quint32>(1, volume->GetSectorSize()));
}

Thread_ScanVolume::~Thread_ScanVolume() = default;

void Thread_ScanVolume::Report()
{
    // Index -1 marks an event that carries totals and no single file; name and date stay as the
    // last find left them.
    m_event.typeIndex = -1;
    m_event.size = 0;
    SendScanVolumeEvent(m_event);
}

int Thread_ScanVolume::AskReadError(quint64 sector, int count, int error)
{
    const int answer = SendActionEvent(SectorReadError, m_volume, sector, count, m_volume->GetDisplayName(), error,
                                       m_ignoreErrors, Abort | Retry | Ignore | IgnoreAll);
    // Remembered for the rest of the job and passed along with each later read error, from either
    // stretch.
    if (answer == IgnoreAll)
        m_ignoreErrors = true;
    return answer;
}

quint64 Thread_ScanVolume::Prepare(int* unit)
{
    m_volume->Remount();
    m_metadataTotal = m_volume->ScanBegin(m_withSignatures, unit, QByteArray());
    if (m_metadataTotal == 0) {
        // Without metadata steps no ScanStep will deliver totals, so the entries are counted and
        // reported here.
        m_volume->CountEntries(true, true, &m_event.folderCount, &m_event.foundCount, nullptr);
        Report();
    }
    m_volume->SetScanned(true);
    // With 300 metadata units and 1000 sectors the job is 1300 long, and position 300 is sector 0
    // of the signature search.
    return m_metadataTotal + (m_engine ? m_volume->GetTotalSectors() : 0);
}

bool Thread_ScanVolume::Step(quint64 position, quint64* advance)
{
    if (position < m_metadataTotal)
        return MetadataStep(position, advance);
    return m_engine && SignatureStep(position, advance);
}

bool Thread_ScanVolume::MetadataStep(quint64 position, quint64* advance)
{
    // ScanStep may change *advance, so each retry starts again from the value the caller gave.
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
        if (done)
            return true;
        if (errorCount == 0) {
            // Nothing to ask about, but the search missed part of the volume.
            ++m_event.failedSteps;
            return true;
        }
        const int answer = AskReadError(errorSector, errorCount, int(errorCode));
        if (answer == Abort)
            return false;
        if (answer != Retry)
            return true;
    }
}

bool Thread_ScanVolume::SignatureStep(quint64 position, quint64* advance)
{
    // The first signature step closes the metadata search; the flag keeps Finish from closing it
    // again.
    if (!m_metadataEnded) {
        m_metadataEnded = true;
        quint64 count = 0;
        m_volume->ScanEnd(m_metadataTotal, &count, 0);
    }
    const quint64 first = position - m_metadataTotal;
    const quint64 total = m_volume->GetTotalSectors();
    if (first >= total)
        return false;
    // The last step is shorter: 5000 sectors in steps of 2048 go as 2048, 2048 and 904.
    const quint32 count = quint32(qMin<quint64>(m_sectorsPerStep, total - first));
    const quint32 sectorSize = m_volume->GetSectorSize();
    *advance = count;
    for (;;) {
        int error = 0;
        if (m_volume->ReadSectors(first, count, m_buffer.data(), &error)) {
            return m_engine->ScanSectors(first, m_buffer.constData(), count, sectorSize);
        }
        const int answer = AskReadError(first, int(count), error);
        if (answer == Abort)
            return false;
        // Ignoring the error passes over the whole step, as *advance already covers it and the
        // engine gets none of its sectors.
        if (answer != Retry)
            return true;
    }
}

void Thread_ScanVolume::Finish()
{
    // Still open when no signature step ran, as in a job without an engine or one stopped during
    // the metadata.
    if (!m_metadataEnded) {
        m_metadataEnded = true;
        quint64 count = 0;
        m_volume->ScanEnd(m_metadataTotal, &count, 0);
    }
    if (m_event.failedSteps != 0)
        Report();
    // The engine goes before the reader it was given a pointer to.
    m_engine.reset();
    m_reader.reset();
    m_buffer = QByteArray();
}
