// The root's registry of running jobs: which job works on which disk areas and
// entries, and the deletion of jobs that have ended.

#include "CRoot.h"

#include "CEntry.h"
#include "CProcess.h"
#include "CVolume.h"

#include <QMetaObject>
#include <QQueue>

namespace {

void AddArea(ProcessUsage* usage, cStorage* device, int level, quint64 first, quint64 count)
{
    usage->devices.append(device);
    usage->levels.append(level);
    usage->firstSectors.append(first);
    usage->sectorCounts.append(count);
}

CEntry* AsEntry(cStorage* object)
{
    return object && object->GetKind() == StorageLevelEntry ? dynamic_cast<CEntry*>(object) : nullptr;
}

bool HitsArea(const ProcessUsage& usage, cStorage* q)
{
    cStorage* device = q->GetDevice();
    const quint64 first = q->GetFirstSector();
    const quint64 count = q->GetTotalSectors();
    for (int i = 0; i < usage.devices.size(); ++i) {
        if (usage.devices[i] != device)
            continue;
        if (usage.firstSectors[i] < first + count && first < usage.firstSectors[i] + usage.sectorCounts[i])
            return true;
    }
    return false;
}

// Whether object lies in the loaded part of the subtree below entry, entry included.
bool InLoadedSubtree(cStorage* entry, cStorage* object)
{
    QQueue<cStorage*> queue;
    queue.enqueue(entry);
    while (!queue.isEmpty()) {
        cStorage* current = queue.dequeue();
        if (current == object)
            return true;
        CEntry* folder = AsEntry(current);
        if (!folder || !folder->IsChildListRead())
            continue;
        const int children = folder->GetChildCount();
        for (int i = 0; i < children; ++i)
            if (cStorage* child = folder->GetChild(i))
                queue.enqueue(child);
    }
    return false;
}

// Whether a registered entry is the object, lies below it or above it among the loaded folders.
bool HitsEntries(const ProcessUsage& usage, cStorage* object)
{
    for (cStorage* registered : usage.entries) {
        if (!registered)
            continue;
        cStorage* parent = registered->GetParent();
        for (;;) {
            if (!parent)
                return false;
            if (parent == object)
                return true;
            if (parent->GetKind() != StorageLevelEntry) {
                if (InLoadedSubtree(registered, object))
                    return true;
                break;
            }
            parent = parent->GetParent();
        }
    }
    return false;
}

bool RecordUses(const ProcessUsage& usage, cStorage* object)
{
    CEntry* entry = AsEntry(object);
    cStorage* q = entry ? static_cast<cStorage*>(entry->GetVolume()) : object;
    if (q) {
        if (!HitsArea(usage, q))
            return false;
        if (!entry || usage.entries.isEmpty())
            return true;
    } else if (usage.entries.isEmpty()) {
        return false;
    }
    return HitsEntries(usage, object);
}

} // namespace

// Jobs that ended leave the registry here. Their objects are not deleted yet:
// events they emitted may still wait in the root's thread's queue with a pointer
// to them. A queued call posted behind those events deletes them once delivered.
void CRoot::Reap()
{
    QVector<QThread*> retired;
    {
        QMutexLocker lock(&m_jobMutex);
        for (int i = m_jobs.size() - 1; i >= 0; --i) {
            QThread* job = m_jobs[i].job;
            if (job && !job->isFinished())
                continue;
            m_jobs.remove(i);
            if (job && !m_retiredJobs.contains(job)) {
                retired.append(job);
                m_retiredJobs.append(job);
            }
        }
    }
    if (retired.isEmpty())
        return;
    QMetaObject::invokeMethod(
        this,
        [this, retired] {
            QVector<QThread*> doomed;
            {
                QMutexLocker lock(&m_jobMutex);
                for (QThread* job : retired)
                    if (m_retiredJobs.removeOne(job))
                        doomed.append(job);
            }
            for (QThread* job : doomed) {
                job->wait();
                delete job;
            }
        },
        Qt::QueuedConnection);
}

void CRoot::RegisterProcessUsage(QThread* job, QVector<cStorage*> objects)
{
    if (!job)
        return;
    Reap();
    QMutexLocker lock(&m_jobMutex);
    // A job that has ended and awaits deletion uses nothing any more.
    if (m_retiredJobs.contains(job))
        return;
    ProcessUsage* usage = nullptr;
    for (ProcessUsage& record : m_jobs)
        if (record.job == job)
            usage = &record;
    if (!usage) {
        m_jobs.append(ProcessUsage());
        usage = &m_jobs.last();
        usage->job = job;
    }
    QVector<CVolume*> volumesMet;
    for (cStorage* object : objects) {
        if (!object)
            continue;
        if (CEntry* entry = AsEntry(object)) {
            CVolume* volume = entry->GetVolume();
            if (volume && !volumesMet.contains(volume)) {
                volumesMet.append(volume);
                AddArea(usage, volume->GetDevice(), StorageLevelVolume, volume->GetFirstSector(),
                        volume->GetTotalSectors());
            }
            usage->entries.append(entry);
        } else {
            AddArea(usage, object->GetDevice(), object->GetKind(), object->GetFirstSector(),
                    object->GetTotalSectors());
        }
    }
}

void CRoot::UnregisterProcessUsage(QThread* job)
{
    QMutexLocker lock(&m_jobMutex);
    for (ProcessUsage& record : m_jobs) {
        if (record.job != job)
            continue;
        record.devices.clear();
        record.levels.clear();
        record.firstSectors.clear();
        record.sectorCounts.clear();
        record.entries.clear();
    }
}

bool CRoot::FindUsingProcesses(cStorage* object, QVector<CProcess*>* users)
{
    Reap();
    if (users)
        users->clear();
    if (!object)
        return false;
    QVector<ProcessUsage> records;
    {
        QMutexLocker lock(&m_jobMutex);
        records = m_jobs;
    }
    bool found = false;
    for (const ProcessUsage& record : records) {
        if (!RecordUses(record, object))
            continue;
        if (!users)
            return true;
        found = true;
        if (auto* process = dynamic_cast<CProcess*>(record.job))
            users->append(process);
    }
    return found;
}

bool CRoot::IsProcessRunning(QThread* job)
{
    Reap();
    if (!job) {
        if (!IsInitFinished())
            return true;
        QMutexLocker lock(&m_jobMutex);
        return !m_jobs.isEmpty();
    }
    QMutexLocker lock(&m_jobMutex);
    for (const ProcessUsage& record : m_jobs)
        if (record.job == job)
            return job->isRunning();
    return false;
}

void CRoot::StopProcess(QThread* job, int reason)
{
    if (!job)
        return;
    Reap();
    // Under the lock a listed job cannot be retired, so it is still alive.
    QMutexLocker lock(&m_jobMutex);
    for (const ProcessUsage& record : m_jobs) {
        if (record.job != job)
            continue;
        if (job->isRunning())
            if (auto* process = dynamic_cast<CProcess*>(job))
                process->Stop(reason);
        return;
    }
}
