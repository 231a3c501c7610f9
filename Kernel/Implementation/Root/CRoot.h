#pragma once

#include "BootIni.h"
#include "Core/cKernelRoot.h"
#include "PlatformRecords.h"

#include <QMutex>
#include <QThread>
#include <QVector>

#include <atomic>
#include <mutex>

class CProcess;
class Thread_Init;
namespace Platform {
struct DiskRecord;
}

// One entry of the job registry: a running job and the disk areas and entries it uses.
// The first four lists run in parallel, one element per area.
struct ProcessUsage {
    QThread* job = nullptr;
    QVector<cStorage*> devices;
    QVector<int> levels;
    QVector<quint64> firstSectors;
    QVector<quint64> sectorCounts;
    QVector<cStorage*> entries;
};
Q_DECLARE_METATYPE(ProcessUsage)

class CRoot : public cKernelRoot {
    Q_OBJECT
public:
    CRoot();
    ~CRoot() override;

    // cRoot
    QString GetPlatformName() override;
    bool WriteHardwareReport(const QString& path, const QString& application, const QString& extraContent,
                             const QStringList& logLines, const QString& stylesheet, int* error) override;
    quint8 SetRetryCount(quint8 count) override;
    void SetSlowReadSkip(int thresholdMs, int skipSectors) override;
    quint64 SetMinGapSectors(quint64 sectors) override;
    char SetCharOption(char c) override;
    bool SetBoolOption(bool value) override;
    void SetVirtualDevicesEnabled(bool enabled) override;
    bool IsVirtualDevicesEnabled() override;
    bool StartInit(bool fullRefresh, bool floppies, bool fixed, bool removable, bool optical, bool volumeDevices,
                   bool otherKinds, bool dropImages) override;
    bool IsInitFinished() override;
    bool GetImageFileInfo(const QString& path, int* kind, quint64* firstSector, quint64* sectorCount,
                          QString* description, int* sectorSize, int* mediaKind, quint32* sectorsPerTrack,
                          quint32* heads, QString* identity, QString* writerVersion, QDateTime* created,
                          int* blockSectors, int* error) override;
    CDevice* AddImageDevice(const QStringList& files, const QVector<quint64>& fileSectors, quint64 totalSectors,
                            quint32 sectorSize, quint32 sectorsPerTrack, quint32 heads) override;
    CDevice* OpenImageInStorage(StorageKind kind, cStorage* holder, DeviceKind deviceKind, quint32 sectorSize,
                                quint32 sectorsPerTrack, quint32 heads) override;
    CDevice* OpenImageFiles(StorageKind kind, const QStringList& files, DeviceKind deviceKind, quint32 sectorSize,
                            quint32 sectorsPerTrack, quint32 heads) override;
    CDevice* AddRaidDevice(RaidKind kind, const QVector<CDevice*>& members, const QVector<quint64>& starts,
                           const QVector<quint64>& sizes, quint32 stripeSectors) override;
    CDevice* AddVirtualDevice(CDevice* source, quint64 firstSector, quint64 sectorCount, quint32 sectorSize,
                              quint32 byteOffset) override;
    QStringList GetPhysicalDrivePaths(bool floppies, bool fixed, bool removable, bool optical) override;
    int GetDeviceCount() override;
    CDevice* GetDevice(int index) override;
    CDevice* AddPhysicalDevice(const QString& path) override;
    bool RemoveDevice(CDevice* device) override;
    int GetVolumeCount() override;
    CVolume* GetVolume(int index) override;
    CVolume* FindVolumeByPath(const QString& path) override;
    CEntry* FindEntryByPath(const QString& path) override;
    quint32 GetUsedDriveLetters() override;
    QStringList GetBootIniRecords() override;
    QStringList UpdateBootIni(const QStringList& volumeNames) override;
    bool SetEventMaskBit(bool on, int level) override;
    void SetProgressOptions(qint16 steps, qint16 minSeconds, qint16 estimateDivisor) override;
    bool IsReservedA() override { return false; }
    bool IsReservedB() override { return false; }

    // Life
    bool DeleteIfIdle();
    void AddDevice(CDevice* device) override;
    int AllocVolumeNumber(int number) override;

    // Event senders
    void SendDebugEvent(const char* sourceFile, int line, int level, const QString& text) override;
    void SendInternalEvent(const QString& text) override;
    void SendPlatformEvent(int operation, const QString& path, quint64 position, quint64 length, int error) override;
    void SendPlatformFailure(const PlatformEvent& event) override;
    void SendStorageEvent(cStorage* object, int kind, bool fullRefresh) override;

    // Job registry
    void RegisterProcessUsage(QThread* job, QVector<cStorage*> objects) override;
    void UnregisterProcessUsage(QThread* job) override;
    bool FindUsingProcesses(cStorage* object, QVector<CProcess*>* users) override;
    bool IsProcessRunning(QThread* job) override;
    void StopProcess(QThread* job, int reason) override;
    void RetargetJobs(CDevice* device) override;

    QVector<CDevice*> GetDevicesSnapshot() override;

    // Settings as the rest of the kernel reads them; jobs read them on their own threads.
    quint8 GetRetryCount() const override { return Setting(m_retryCount); }
    int GetSlowReadThreshold() const override { return Setting(m_slowReadThreshold); }
    int GetSlowReadSkip() const override { return Setting(m_slowReadSkip); }
    quint64 GetMinGapSectors() const override { return Setting(m_minGap); }
    char GetCharOption() const override { return Setting(m_charOption); }
    bool GetBoolOption() const override { return Setting(m_boolOption); }
    quint8 GetEventMask() const override { return m_eventMask.load(std::memory_order_relaxed); }
    qint16 GetProgressSteps() const override { return Setting(m_progressSteps); }
    qint16 GetProgressMinSeconds() const override { return Setting(m_progressMinSeconds); }
    qint16 GetProgressEstimateDivisor() const override { return Setting(m_progressDivisor); }
    bool IsClosing() const override { return m_closing; }

    // The enumeration job hands devices here; used by Thread_Init.
    void InsertDeviceFromJob(CDevice* device) { AddDevice(device); }
    bool TakeDeviceOut(CDevice* device);

    // ---- Enumeration of the machine's devices and volumes (CRootEnumeration.cpp) ----
    bool EnumerateDevices(QVector<PlatformDeviceInfo>* devices);
    // The device of one device path; false when it does not open.
    bool QueryDevice(const QString& path, PlatformDeviceInfo* info) override;
    bool QueryDeviceInfo(PlatformDeviceClass deviceClass, quint16 number, quint8 letterOrIndex,
                         QVector<PlatformVolumeInfo>* volumes, PlatformDeviceInfo* info);
    void EnumerateVolumes(quint16* volumeDeviceCounter, QVector<PlatformVolumeInfo>* volumes, const QString* rootPath,
                          quint8 letter);
    bool QueryVolume(const QString* rootPath, PlatformVolumeInfo* info) override;
    QStringList CollectDrivePaths(bool floppies, bool fixed, bool removable, bool cdroms);
    bool QueryVirtualDeviceVolumes(const QString& path, QVector<PlatformVolumeInfo>* volumes) override;
    // Tells the platform layer which device node each logical device name means.
    void RegisterDeviceNames(const QVector<Platform::DiskRecord>& disks);
    // ---- end of enumeration ----

    // ---- File, folder, letter and label services (CRootServices.cpp) ----
    // Failures set *error to the kernel's error code and send one platform event.
    bool SetVolumeLabel(const QString& rootPath, const QString& label, int* error);
    bool AssignDriveLetter(const QString& volumeName, quint8 letter, int* error);
    bool DeleteDriveLetter(quint8 letter, int* error);
    bool CreateFolder(const QString& path, int* error) override;
    bool FileExists(const QString& path) override;
    bool FolderExists(const QString& path) override;
    bool RemoveFile(const QString& path, int* error) override;
    bool RenameFile(const QString& source, const QString& target, int* error) override;
    // The times and read-only state of a written item, exactly as given (seconds
    // since 1970 UTC, 0 keeps the system's); the creation time cannot be set
    // here and is passed over. A symbolic link is not followed.
    bool SetFileProperties(const QString& path, bool isFolder, quint32 creationTime, quint32 accessTime,
                           quint32 writeTime, quint32 attributes, int* error);
    bool SetFileTimesAndAttributes(const QString& path, bool isFolder, quint32 creationTime, quint32 accessTime,
                                   quint32 writeTime, quint32 attributes, int* error) override;
    // ---- end of services ----

private:
    void Reap();
    quint16 NextImageNumber();
    quint16 NextRaidNumber(int raidKind);
    CDevice* OpenImage(StorageKind kind, const QStringList& files, cStorage* holder, DeviceKind deviceKind,
                       quint32 sectorSize, quint32 sectorsPerTrack, quint32 heads);
    void QueueForInit(CDevice* device, bool add);
    void StopInitJob();
    QStringList CollectBootVolumeNames();

    template <typename T>
    T Setting(const T& field) const
    {
        QMutexLocker lock(&m_settingsMutex);
        return field;
    }

    QVector<ProcessUsage> m_jobs;
    // Guards the settings below; they are set on the program's thread and read on the jobs'.
    mutable QMutex m_settingsMutex;
    // Read for every entry a volume adds or drops: a lone byte needs no lock.
    std::atomic<quint8> m_eventMask{1};
    qint16 m_progressSteps = 100;
    qint16 m_progressMinSeconds = 5;
    qint16 m_progressDivisor = 100;
    // Found on first use: it reads the system's release files.
    std::once_flag m_platformNameOnce;
    QString m_platformName;
    quint8 m_retryCount = 2;
    int m_slowReadThreshold = -1;
    int m_slowReadSkip = 0;
    quint64 m_minGap = 2048;
    char m_charOption = '~';
    bool m_boolOption = false;
    bool m_virtualDevicesEnabled = true;
    Thread_Init* m_initJob = nullptr;
    QVector<CDevice*> m_devices;
    QVector<int> m_volumeNumbers;
    QMutex m_deviceMutex;
    QMutex m_jobMutex;
    QMutex m_volumeNumberMutex;
    QMutex m_initMutex;
    bool m_closing = false;
    // Jobs whose records were reaped; deleted once their queued events are delivered.
    QVector<QThread*> m_retiredJobs;
    // The last boot.ini scan; its own lock, taken before any other.
    QVector<BootIniRecord> m_bootIniRecords;
    QMutex m_bootIniMutex;
};
