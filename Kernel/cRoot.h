#pragma once

#include "KernelEnums.h"
#include "KernelEvents.h"
#include "cStorage.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVector>

class CDevice;
class CVolume;
class CEntry;
class QThread;

// The kernel's root: settings, the device list, path lookups, the enumeration job
// and the twenty signals through which everything in the kernel reports.
class cRoot : public QObject {
    Q_OBJECT
public:
    explicit cRoot(QObject* parent = nullptr) : QObject(parent) {}

    virtual QString GetPlatformName() = 0;
    virtual bool WriteHardwareReport(const QString& path, const QString& application, const QString& extraContent,
                                     const QStringList& logLines, const QString& stylesheet, int* error) = 0;
    virtual quint8 SetRetryCount(quint8 count) = 0;
    virtual void SetSlowReadSkip(int thresholdMs, int skipSectors) = 0;
    virtual quint64 SetMinGapSectors(quint64 sectors) = 0;
    virtual char SetCharOption(char c) = 0;
    virtual bool SetBoolOption(bool value) = 0;
    virtual void SetVirtualDevicesEnabled(bool enabled) = 0;
    virtual bool IsVirtualDevicesEnabled() = 0;
    virtual bool StartInit(bool fullRefresh, bool floppies, bool fixed, bool removable, bool optical,
                           bool volumeDevices, bool otherKinds, bool dropImages) = 0;
    virtual bool IsInitFinished() = 0;
    // Whether the job is still listed and running; with null, whether the
    // enumeration or any job runs. Finished jobs leave the list first.
    virtual bool IsProcessRunning(QThread* job) = 0;
    virtual bool GetImageFileInfo(const QString& path, int* kind, quint64* firstSector, quint64* sectorCount,
                                  QString* description, int* sectorSize, int* mediaKind, quint32* sectorsPerTrack,
                                  quint32* heads, QString* identity, QString* writerVersion, QDateTime* created,
                                  int* blockSectors, int* error) = 0;
    virtual CDevice* AddImageDevice(const QStringList& files, const QVector<quint64>& fileSectors,
                                    quint64 totalSectors, quint32 sectorSize, quint32 sectorsPerTrack,
                                    quint32 heads) = 0;
    virtual CDevice* OpenImageInStorage(StorageKind kind, cStorage* holder, DeviceKind deviceKind,
                                        quint32 sectorSize, quint32 sectorsPerTrack, quint32 heads) = 0;
    virtual CDevice* OpenImageFiles(StorageKind kind, const QStringList& files, DeviceKind deviceKind,
                                    quint32 sectorSize, quint32 sectorsPerTrack, quint32 heads) = 0;
    virtual CDevice* AddRaidDevice(RaidKind kind, const QVector<CDevice*>& members, const QVector<quint64>& starts,
                                   const QVector<quint64>& sizes, quint32 stripeSectors) = 0;
    virtual CDevice* AddVirtualDevice(CDevice* source, quint64 firstSector, quint64 sectorCount, quint32 sectorSize,
                                      quint32 byteOffset) = 0;
    virtual QStringList GetPhysicalDrivePaths(bool floppies, bool fixed, bool removable, bool optical) = 0;
    virtual int GetDeviceCount() = 0;
    virtual CDevice* GetDevice(int index) = 0;
    virtual CDevice* AddPhysicalDevice(const QString& path) = 0;
    virtual bool RemoveDevice(CDevice* device) = 0;
    virtual int GetVolumeCount() = 0;
    virtual CVolume* GetVolume(int index) = 0;
    virtual CVolume* FindVolumeByPath(const QString& path) = 0;
    virtual CEntry* FindEntryByPath(const QString& path) = 0;
    virtual quint32 GetUsedDriveLetters() = 0;
    virtual QStringList GetBootIniRecords() = 0;
    virtual QStringList UpdateBootIni(const QStringList& volumeNames) = 0;
    virtual bool SetEventMaskBit(bool on, int level) = 0;
    virtual void SetProgressOptions(qint16 steps, qint16 minSeconds, qint16 estimateDivisor) = 0;
    virtual bool IsReservedA() = 0;
    virtual bool IsReservedB() = 0;

signals:
    void kernelDebug(const DebugEvent& event);
    void kernelInternal(const InternalEvent& event);
    void kernelPlatform(const PlatformEvent& event);
    void kernelStorage(const StorageEvent& event);
    void kernelVolumeLocking(const VolumeLockingEvent& event);
    void kernelAction(ActionEvent& event);
    void kernelString(StringEvent& event);
    void kernelProgress(const ProgressEvent& event);
    void kernelFindData(FindDataEvent& event);
    void kernelScanVolume(const ScanVolumeEvent& event);
    void kernelScourWipe(const ScourWipeEvent& event);
    void kernelSecureErase(const SecureEraseEvent& event);
    void kernelRecoverEntry(RecoverEntryEvent& event);
    void kernelRestoreEncrypted(RestoreEncryptedEvent& event);
    void kernelSearchEntry(const SearchEntryEvent& event);
    void kernelCreateImage(const CreateImageEvent& event);
    void kernelCheckImage(const CheckImageEvent& event);
    void kernelScanDevice(const ScanDeviceEvent& event);
    void kernelResizeVolume(const ResizeVolumeEvent& event);
    void kernelCheckReadable(const CheckReadableEvent& event);
};

// Which program the kernel serves. The recovery program's kernel has three
// more built-in file types (190, so its user templates start at 190), and
// its scanners keep one more switch and write a 94-byte state header.
enum class KernelEdition { Editor, Recovery };

// Creates the one kernel root; the caller owns it and ends it with
// DeleteRootIfIdle. The edition holds for the whole process from then on.
cRoot* CreateRoot(KernelEdition edition = KernelEdition::Editor);
// The edition of the last root created; the editor's before any.
KernelEdition GetKernelEdition();

// Deletes a root made by CreateRoot once it is idle: its enumeration has ended
// and no job uses its devices. False while it is busy; the root stays.
bool DeleteRootIfIdle(cRoot* root);

// The kernel's version text, written into reports and state files.
QString GetKernelVersion();

// Compares a fixed-length byte field with a zero-terminated name, ignoring case.
bool IsEqualNoCase(const char* name, const char* data, quint32 length);
