#pragma once

// The device-enumeration job: adds and removes devices on its own thread so that
// construction, discovery and destruction never run on the caller's thread.

#include <QMutex>
#include <QThread>
#include <QVector>
#include <atomic>

class CDevice;
class CRoot;

class Thread_Init : public QThread {
public:
    explicit Thread_Init(CRoot* root);
    ~Thread_Init() override;

    // Queue a device and make sure the thread runs to take it. The running flag
    // and the queues share one mutex, so a device queued while the thread is
    // about to end is never lost.
    void QueueAdd(CDevice* device);
    void QueueRemove(CDevice* device);
    void SetRefresh(bool fullRefresh);

    void RequestStop() { m_stop = true; }
    bool IsStopRequested() const { return m_stop; }
    bool IsBusy();

protected:
    void run() override;

private:
    void Enqueue(QVector<CDevice*>& queue, CDevice* device);
    bool TakeNext(CDevice** device, bool* add);
    void Remove(CDevice* device);

    CRoot* m_root;
    QMutex m_mutex;
    QVector<CDevice*> m_addQueue;
    QVector<CDevice*> m_removeQueue;
    bool m_running = false;
    bool m_refresh = false;
    bool m_fullRefresh = false;
    std::atomic<bool> m_stop{false};
};
