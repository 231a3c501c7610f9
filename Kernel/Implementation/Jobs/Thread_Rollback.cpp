/*
 * Undoes a device's recorded partition changes on a background thread, from the newest record back
 * to the one at a chosen index. Start vets the request and launches the job, Prepare turns the
 * index into an amount of work, each Step undoes one record, and Finish reloads the partitions if
 * anything was undone. Progress and errors reach the caller through a shared Outcome, whose fields
 * are accessed under its mutex.
 */
#include "Thread_Rollback.h"

#include "CDevice.h"
#include "CPartMan.h"
#include "Core/cKernelRoot.h"
#include "KernelTexts.h"

namespace {

Thread_Rollback::StepHook& Hook()
{
    static Thread_Rollback::StepHook hook;
    return hook;
}

} // namespace

void Thread_Rollback::SetStepHook(StepHook hook)
{
    Hook() = std::move(hook);
}

QThread* Thread_Rollback::Start(CDevice* device, unsigned index, std::shared_ptr<Outcome> outcome)
{
    if (!device || !outcome || !device->GetPartMan() || device->IsInUse(nullptr))
        return nullptr;
    cKernelRoot* root = device->GetRoot();
    if (!root || index >= unsigned(device->GetPartMan()->GetRestorePoints().size()))
        return nullptr;
    auto* job = new Thread_Rollback(root, device, index, std::move(outcome));
    // Registered as the device's user: nothing else writes it meanwhile.
    root->RegisterProcessUsage(job, {device});
    job->start();
    return job;
}

Thread_Rollback::Thread_Rollback(cKernelRoot* root, CDevice* device, unsigned index, std::shared_ptr<Outcome> outcome)
    : CProcess(root, ProcessRollback, device), m_device(device), m_index(index), m_outcome(std::move(outcome))
{
}

Thread_Rollback::~Thread_Rollback()
{
    wait();
}

void Thread_Rollback::Fail(KernelError result, int detail, const QString& message)
{
    QMutexLocker lock(&m_outcome->mutex);
    // The first failure wins, so a reload error in Finish cannot hide the undo error that ended
    // the job.
    if (m_outcome->result != KernelErrorValid)
        return;
    m_outcome->result = result;
    m_outcome->detail = detail;
    m_outcome->message = message;
}

quint64 Thread_Rollback::Prepare(int* unit)
{
    *unit = 0;
    const int count = m_device->GetPartMan()->GetRestorePoints().size();
    if (m_index >= unsigned(count)) {
        Fail(KernelErrorInvalidParameter, 0, QString());
        return 0;
    }
    // The record at the index is undone too: with 5 records and index 2, the result is 3, for
    // records 4, 3 and 2. The check above keeps this unsigned subtraction from wrapping.
    return quint64(count) - m_index;
}

bool Thread_Rollback::Step(quint64, quint64* advance)
{
    *advance = 1;
    if (Hook()) {
        int undone = 0;
        {
            QMutexLocker lock(&m_outcome->mutex);
            // Copied out so that the hook runs without the mutex held and may lock the Outcome
            // itself.
            undone = m_outcome->undone;
        }
        Hook()(undone);
    }
    // A stop lands between two records, never inside one.
    if (IsStopped())
        return false;
    CPartMan* writer = m_device->GetPartMan();
    int detail = 0;
    const KernelError result = writer->UndoNewest(&detail);
    if (result != KernelErrorValid) {
        Fail(result, detail, writer->GetLastMessage());
        return false;
    }
    QMutexLocker lock(&m_outcome->mutex);
    ++m_outcome->undone;
    return true;
}

void Thread_Rollback::Finish()
{
    {
        QMutexLocker lock(&m_outcome->mutex);
        m_outcome->stopped = IsStopped();
    }
    // Whatever was undone is on the disk: the table is read again either way.
    bool undoneAny = false;
    {
        QMutexLocker lock(&m_outcome->mutex);
        undoneAny = m_outcome->undone > 0;
    }
    int detail = 0;
    // Fail locks the same mutex, so the scoped locks above must have ended by now.
    if (undoneAny && !m_device->ReloadPartitions(this, &detail))
        Fail(KernelErrorDeviceUpdate, detail, QString());
}
