#pragma once

// The root as the kernel's own objects see it: the programs' interface (cRoot)
// and the platform's event sink, plus the event senders, settings, job registry
// and file services that devices, volumes, images and jobs call. CRoot
// implements it; every room below the root includes this, never CRoot.h.

#include "Platform/PlatformEventSink.h"
#include "cRoot.h"

#include <QMetaMethod>
#include <QVector>

class CProcess;
class QThread;
struct PlatformDeviceInfo;
struct PlatformVolumeInfo;

class cKernelRoot : public cRoot, public cPlatformEventSink {
public:
    explicit cKernelRoot(QObject* parent = nullptr) : cRoot(parent) {}

    // A buffer of size zeroed bytes in place of *buffer (freed); 0 frees it,
    // 0xFFFFFFFF keeps it.
    static void* ReallocBuffer(void** buffer, quint32 size);

    virtual void SendStorageEvent(cStorage* object, int kind, bool fullRefresh) = 0;
    // Whether anything is connected to one of the root's signals: an event
    // nobody receives need not be handed over to the root's thread.
    bool IsListened(const QMetaMethod& signal) const { return isSignalConnected(signal); }

    // The device list as it is now, taken under the list's lock: a walk over it
    // stays whole while another thread adds or removes devices.
    virtual QVector<CDevice*> GetDevicesSnapshot() = 0;
    // Lists a device the kernel built (a volume-manager device) and announces it.
    virtual void AddDevice(CDevice* device) = 0;
    // The platform's volumes of a virtual volume-manager device.
    virtual bool QueryVirtualDeviceVolumes(const QString& path, QVector<PlatformVolumeInfo>* volumes) = 0;

    // Settings as the rest of the kernel reads them.
    virtual int GetSlowReadThreshold() const = 0;
    virtual int GetSlowReadSkip() const = 0;
    virtual quint64 GetMinGapSectors() const = 0;
    virtual char GetCharOption() const = 0;
    virtual bool GetBoolOption() const = 0;
    virtual quint8 GetEventMask() const = 0;
    virtual qint16 GetProgressSteps() const = 0;
    virtual qint16 GetProgressMinSeconds() const = 0;
    virtual qint16 GetProgressEstimateDivisor() const = 0;
    virtual bool IsClosing() const = 0;

    // Job registry
    virtual void RegisterProcessUsage(QThread* job, QVector<cStorage*> objects) = 0;
    virtual void UnregisterProcessUsage(QThread* job) = 0;
    virtual bool FindUsingProcesses(cStorage* object, QVector<CProcess*>* users) = 0;
    virtual void StopProcess(QThread* job, int reason) = 0;
    // After a reload: jobs on one partition of the device follow the partition
    // that now starts at the same sector (none when there is no such partition).
    virtual void RetargetJobs(CDevice* device) = 0;

    // The record of one device path as the enumeration sees it now; false when it does not open.
    virtual bool QueryDevice(const QString& path, PlatformDeviceInfo* info) = 0;
    // The system's record of the one mounted volume the path names; false
    // unless exactly one matched.
    virtual bool QueryVolume(const QString* rootPath, PlatformVolumeInfo* info) = 0;
    // Number 0 takes the lowest free volume number; another number is given back (answer 0).
    virtual int AllocVolumeNumber(int number) = 0;

    // File and folder services; failures set *error and send one platform event.
    virtual bool CreateFolder(const QString& path, int* error) = 0;
    virtual bool FileExists(const QString& path) = 0;
    virtual bool FolderExists(const QString& path) = 0;
    virtual bool RemoveFile(const QString& path, int* error) = 0;
    virtual bool RenameFile(const QString& source, const QString& target, int* error) = 0;
    virtual bool SetFileTimesAndAttributes(const QString& path, bool isFolder, quint32 creationTime,
                                           quint32 accessTime, quint32 writeTime, quint32 attributes,
                                           int* error) = 0;
};
