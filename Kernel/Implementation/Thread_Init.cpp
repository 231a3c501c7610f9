/*
 * Adds and removes queued devices on its own thread, which ends when the queues are empty and is
 * started again for new work. TakeNext clears m_running in the same locked step that finds nothing
 * to take, so Enqueue can tell whether a new run is needed.
 */
#include "Thread_Init.h"

#include "CDevice.h"
#include "CRoot.h"

Thread_Init::Thread_Init(CRoot* root) : m_root(root) {}

Thread_Init::~Thread_Init()
{
    // The thread uses the queues and the mutex, so it must end before they are destroyed.
    m_stop = true;
    wait();
    // Devices queued for adding never reached the list: nobody else owns them.
    qDeleteAll(m_addQueue);
}

void Thread_Init::QueueAdd(CDevice* device)
{
    Enqueue(m_addQueue, device);
}

void Thread_Init::QueueRemove(CDevice* device)
{
    Enqueue(m_removeQueue, device);
}

void Thread_Init::SetRefresh(bool fullRefresh)
{
    QMutexLocker lock(&m_mutex);
    m_refresh = true;
    m_fullRefresh = fullRefresh;
    if (!m_running) {
        m_running = true;
        wait();
        start();
    }
}

void Thread_Init::Enqueue(QVector<CDevice*>& queue, CDevice* device)
{
    QMutexLocker lock(&m_mutex);
    if (!queue.contains(device))
        queue.append(device);
    // Waiting with the mutex held cannot deadlock: once m_running is false, the old run takes no
    // more locks.
    if (!m_running && !m_stop) {
        m_running = true;
        // A thread that just cleared the flag is on its way out: let it end first.
        wait();
        start(QThread::InheritPriority);
    }
}

bool Thread_Init::IsBusy()
{
    QMutexLocker lock(&m_mutex);
    return m_running;
}

// Additions go first, even before removals queued earlier. After a stop request the queues stay as
// they are.
bool Thread_Init::TakeNext(CDevice** device, bool* add)
{
    QMutexLocker lock(&m_mutex);
    if (!m_stop && !m_addQueue.isEmpty()) {
        *device = m_addQueue.takeFirst();
        *add = true;
        return true;
    }
    if (!m_stop && !m_removeQueue.isEmpty()) {
        *device = m_removeQueue.takeFirst();
        *add = false;
        return true;
    }
    m_running = false;
    return false;
}

void Thread_Init::run()
{
    bool refresh;
    bool full;
    {
        // The flags are copied so that the events go out with the mutex released.
        QMutexLocker lock(&m_mutex);
        refresh = m_refresh;
        full = m_fullRefresh;
        m_refresh = false;
    }
    if (refresh && !m_stop) {
        m_root->SendStorageEvent(nullptr, RefreshStarted, full);
        m_root->SendStorageEvent(nullptr, RefreshFinished, full);
    }
    CDevice* device = nullptr;
    bool add = false;
    while (TakeNext(&device, &add)) {
        if (add)
            m_root->InsertDeviceFromJob(device);
        else
            Remove(device);
    }
}

void Thread_Init::Remove(CDevice* device)
{
    // The jobs on the device were asked to stop; wait until they have let go.
    while (!m_stop && device->IsInUse(nullptr))
        msleep(100);
    // On a stop the device is neither taken out nor deleted.
    if (m_stop)
        return;
    // The event goes out before the delete, so its receivers still get a live device.
    if (m_root->TakeDeviceOut(device)) {
        m_root->SendStorageEvent(device, Removed, false);
        delete device;
    }
}
