#pragma once

// The device-enumeration job: brings the root's device list in line with the
// operating system's devices, and adds and removes queued devices, on its own
// thread so that construction, discovery and destruction never run on the
// caller's thread.

#include "PlatformRecords.h"

#include <QMutex>
#include <QThread>
#include <QVector>
#include <atomic>

class CDevice;
class CRoot;

class Thread_Init : public QThread {
public:
    // What a refresh keeps, adds and removes.
    struct Flags {
        bool fullRefresh = false;
        bool floppies = false;
        bool fixed = false;
        bool removable = false;
        bool optical = false;
        bool volumeDevices = false;
        bool otherKinds = false;
        bool dropImages = false;
    };

    explicit Thread_Init(CRoot* root);
    ~Thread_Init() override;

    // Starts an enumeration with these flags; false while the thread runs.
    bool StartRefresh(const Flags& flags);

    // Queue a device and make sure the thread runs to take it. The running flag
    // and the queues share one mutex, so a device queued while the thread is
    // about to end is never lost.
    void QueueAdd(CDevice* device);
    void QueueRemove(CDevice* device);

    void RequestStop() { m_stop = true; }
    bool IsStopRequested() const { return m_stop; }
    bool IsBusy();

protected:
    void run() override;

private:
    void Enqueue(QVector<CDevice*>& queue, CDevice* device);
    void Refresh(const Flags& flags);
    bool IsWanted(CDevice* device, const Flags& flags) const;
    void RereadIfChanged(CDevice* device, bool resized);
    static bool IsRecordWanted(const PlatformDeviceInfo& info, const Flags& flags);
    void RemoveListed(CDevice* device);
    bool NextQueued(CDevice** device, bool* add);
    void ProcessRemoval(CDevice* device);

    CRoot* m_root;
    QMutex m_mutex;
    QVector<CDevice*> m_addQueue;
    QVector<CDevice*> m_removeQueue;
    bool m_running = false;
    bool m_refresh = false;
    Flags m_flags;
    std::atomic<bool> m_stop{false};
};
