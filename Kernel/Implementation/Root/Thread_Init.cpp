#include "Thread_Init.h"

#include "CDevice.h"
#include "CRoot.h"
#include "CVolume.h"
#include "Platform/CPlatformFile.h"

namespace {

void DestroyRecordHandles(QVector<PlatformDeviceInfo>* records)
{
    for (PlatformDeviceInfo& info : *records) {
        for (PlatformVolumeInfo& volume : info.volumes) {
            delete volume.handle;
            volume.handle = nullptr;
        }
        delete info.handle;
        info.handle = nullptr;
    }
    records->clear();
}

} // namespace

Thread_Init::Thread_Init(CRoot* root) : m_root(root) {}

Thread_Init::~Thread_Init()
{
    m_stop = true;
    wait();
    // Devices queued for adding never reached the list: nobody else owns them.
    qDeleteAll(m_addQueue);
}

bool Thread_Init::StartRefresh(const Flags& flags)
{
    QMutexLocker lock(&m_mutex);
    if (m_running || m_stop)
        return false;
    m_refresh = true;
    m_flags = flags;
    m_running = true;
    // A thread that just cleared the flag is on its way out: let it end first.
    wait();
    start(QThread::InheritPriority);
    return true;
}

void Thread_Init::QueueAdd(CDevice* device)
{
    Enqueue(m_addQueue, device);
}

void Thread_Init::QueueRemove(CDevice* device)
{
    Enqueue(m_removeQueue, device);
}

void Thread_Init::Enqueue(QVector<CDevice*>& queue, CDevice* device)
{
    QMutexLocker lock(&m_mutex);
    if (!queue.contains(device))
        queue.append(device);
    if (!m_running && !m_stop) {
        m_running = true;
        m_refresh = false;
        wait();
        start(QThread::InheritPriority);
    }
}

bool Thread_Init::IsBusy()
{
    QMutexLocker lock(&m_mutex);
    return m_running;
}

void Thread_Init::run()
{
    bool refresh;
    Flags flags;
    {
        QMutexLocker lock(&m_mutex);
        // A job started for the queues does no enumeration.
        refresh = m_refresh && m_addQueue.isEmpty() && m_removeQueue.isEmpty();
        m_refresh = false;
        flags = m_flags;
    }
    if (refresh && !m_stop)
        Refresh(flags);

    CDevice* device = nullptr;
    bool add = false;
    while (NextQueued(&device, &add)) {
        if (add)
            m_root->InsertDeviceFromJob(device);
        else
            ProcessRemoval(device);
    }
}

void Thread_Init::Refresh(const Flags& flags)
{
    m_root->SendStorageEvent(nullptr, RefreshStarted, flags.fullRefresh);

    for (int i = m_root->GetDeviceCount() - 1; i >= 0; --i) {
        CDevice* device = m_root->GetDevice(i);
        CPlatformFile* file = device ? device->GetPlatformFile() : nullptr;
        if (file && file->IsOpen())
            device->Close(false);
    }
    for (int i = m_root->GetVolumeCount() - 1; i >= 0; --i) {
        CVolume* volume = m_root->GetVolume(i);
        CPlatformFile* file = volume ? volume->GetPlatformFile() : nullptr;
        if (file && file->IsOpen())
            file->Close(false);
    }

    QVector<PlatformDeviceInfo> records;
    m_root->EnumerateDevices(&records);

    for (int i = m_root->GetDeviceCount() - 1; i >= 0 && !m_stop; --i) {
        CDevice* device = m_root->GetDevice(i);
        if (!device)
            continue;
        const PlatformDeviceInfo& info = device->GetInfo();
        const bool image = device->GetImageFiles(nullptr) != StorageKindDevice;
        if (IsWanted(device, flags)) {
            if (info.kind == DeviceKindVirtual || info.kind == DeviceKindRaid)
                continue;
            if (image) {
                RereadIfChanged(device, false);
                continue;
            }
            bool found = false;
            bool resized = false;
            for (int r = 0; r < records.size() && !found; ++r) {
                if (records[r].DeviceKey() != info.DeviceKey())
                    continue;
                found = true;
                resized = records[r].totalSectors != info.totalSectors;
                QVector<PlatformDeviceInfo> taken{records.takeAt(r)};
                DestroyRecordHandles(&taken);
            }
            if (found) {
                RereadIfChanged(device, resized);
                continue;
            }
        }
        RemoveListed(device);
    }

    for (int r = records.size() - 1; r >= 0; --r)
        if (!IsRecordWanted(records[r], flags)) {
            QVector<PlatformDeviceInfo> taken{records.takeAt(r)};
            DestroyRecordHandles(&taken);
        }

    while (!records.isEmpty() && !m_stop)
        m_root->InsertDeviceFromJob(new CDevice(m_root, records.takeFirst()));
    DestroyRecordHandles(&records);
    if (!m_stop)
        m_root->SendStorageEvent(nullptr, RefreshFinished, flags.fullRefresh);
}

// A disk kept by the refresh is read again when another program changed what
// its discovery read (a table written by a partitioning tool, a volume made
// or resized) or its size; one in use by a job is left to that job.
void Thread_Init::RereadIfChanged(CDevice* device, bool resized)
{
    if (device->IsInUse(nullptr) || (!resized && device->LayoutUnchanged()))
        return;
    int error = 0;
    if (!device->ReloadPartitions(nullptr, &error, false))
        m_root->SendInternalEvent(QStringLiteral("Device %1 changed but could not be read again (%2)")
                                      .arg(device->GetDisplayName())
                                      .arg(error));
}

bool Thread_Init::IsWanted(CDevice* device, const Flags& flags) const
{
    if (device->GetImageFiles(nullptr) != StorageKindDevice)
        return !flags.dropImages;
    if (flags.fullRefresh)
        return false;
    return IsRecordWanted(device->GetInfo(), flags);
}

bool Thread_Init::IsRecordWanted(const PlatformDeviceInfo& info, const Flags& flags)
{
    if (info.deviceClass == PlatformClassVolumeDevice)
        return flags.volumeDevices;
    switch (info.kind) {
    case DeviceKindUnknown: return flags.otherKinds;
    case DeviceKindFloppy: return flags.floppies;
    case DeviceKindFixed: return flags.fixed;
    case DeviceKindRemovable: return flags.removable;
    case DeviceKindOptical: return flags.optical;
    default: return true;
    }
}

// Takes a listed device out, announces it and deletes it. A virtual-manager
// device over members stays: it goes with its members.
void Thread_Init::RemoveListed(CDevice* device)
{
    if (device->GetPartitionStyle() == PartitioningVirtualManager && device->GetMemberDevices(nullptr) > 0)
        return;
    if (!m_root->TakeDeviceOut(device))
        return;
    m_root->SendStorageEvent(device, Removed, false);
    delete device;
}

// Removal wins over adding: a device waiting for its users holds up the add queue.
bool Thread_Init::NextQueued(CDevice** device, bool* add)
{
    QMutexLocker lock(&m_mutex);
    if (!m_stop && !m_removeQueue.isEmpty()) {
        *device = m_removeQueue.takeFirst();
        *add = false;
        return true;
    }
    if (!m_stop && !m_addQueue.isEmpty()) {
        *device = m_addQueue.takeFirst();
        *add = true;
        return true;
    }
    m_running = false;
    return false;
}

void Thread_Init::ProcessRemoval(CDevice* device)
{
    // Listed at all? Only the list's devices are still alive to ask.
    bool listed = false;
    for (int i = 0, n = m_root->GetDeviceCount(); i < n && !listed; ++i)
        listed = m_root->GetDevice(i) == device;
    if (!listed)
        return;
    // The jobs on the device were asked to stop; wait until they have let go.
    // The device mutex is not held here: the registry takes the job mutex.
    while (!m_stop && device->IsInUse(nullptr))
        msleep(100);
    if (m_stop)
        return;
    if (m_root->TakeDeviceOut(device)) {
        m_root->SendStorageEvent(device, Removed, false);
        delete device;
    }
}
