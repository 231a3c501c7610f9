/*
 * Holds the sorted list of devices, opens images, arrays and virtual devices into it, and finds
 * volumes and entries by path. New devices are built and checked for a nonzero sector count, then
 * inserted by AddDevice or queued to the enumeration job. The device list, settings, volume
 * numbers and the job pointer each have their own mutex. Storage events are sent after the device
 * mutex is released, because a sender on another thread blocks until the root's thread has handled
 * the event. Destruction stops the enumeration job before it takes the list apart.
 */
#include "CRoot.h"

#include "CDevice.h"
#include "CEntry.h"
#include "CProcess.h"
#include "CVolume.h"
#include "Devices/CRaidHandle.h"
#include "Images/CImageHandle.h"
#include "Images/CImageHandle_Backup.h"
#include "Images/CImageHandle_Fragmented.h"
#include "Images/CImageHandle_Raw.h"
#include "Images/CImageHandle_VMWare.h"
#include "Images/CImageHandle_Varnu.h"
#include "Images/CImageHandle_VirtualPC.h"
#include "Platform/CPlatformFile.h"
#include "Platform/PlatformServices.h"
#include "Thread_Init.h"

#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Queued connections copy their arguments through Qt's meta type system, which must know each
// struct by name. The constructor calls this before the root can send anything; registering a type
// again does no harm.
void RegisterEventTypes()
{
    qRegisterMetaType<DebugEvent>("DebugEvent");
    qRegisterMetaType<InternalEvent>("InternalEvent");
    qRegisterMetaType<PlatformEvent>("PlatformEvent");
    qRegisterMetaType<StorageEvent>("StorageEvent");
    qRegisterMetaType<VolumeLockingEvent>("VolumeLockingEvent");
    qRegisterMetaType<ActionEvent>("ActionEvent");
    qRegisterMetaType<StringEvent>("StringEvent");
    qRegisterMetaType<ProgressEvent>("ProgressEvent");
    qRegisterMetaType<FindDataEvent>("FindDataEvent");
    qRegisterMetaType<ScanVolumeEvent>("ScanVolumeEvent");
    qRegisterMetaType<ScourWipeEvent>("ScourWipeEvent");
    qRegisterMetaType<SecureEraseEvent>("SecureEraseEvent");
    qRegisterMetaType<RecoverEntryEvent>("RecoverEntryEvent");
    qRegisterMetaType<RestoreEncryptedEvent>("RestoreEncryptedEvent");
    qRegisterMetaType<SearchEntryEvent>("SearchEntryEvent");
    qRegisterMetaType<CreateImageEvent>("CreateImageEvent");
    qRegisterMetaType<CheckImageEvent>("CheckImageEvent");
    qRegisterMetaType<ScanDeviceEvent>("ScanDeviceEvent");
    qRegisterMetaType<ResizeVolumeEvent>("ResizeVolumeEvent");
    qRegisterMetaType<CheckReadableEvent>("CheckReadableEvent");
}

// Sorts by class first: plain devices 0, images 1, arrays 2, virtual-manager devices 3. The class
// sits from bit 32 upwards, so it outweighs a DeviceKey that fits in 32 bits. The destructor walks
// the list from the back and so meets the built devices before the plain ones.
quint64 SortKey(CDevice* device)
{
    quint64 cls = 0;
    if (device->GetPartitionStyle() == PartitioningVirtualManager)
        cls = 3;
    else if (device->GetRaidLayout() != RaidNone)
        cls = 2;
    else if (device->GetImageFiles(nullptr) != StorageKindDevice)
        cls = 1;
    return (cls << 32) | device->GetInfo().DeviceKey();
}

// Gives the shift of an exact power of two and -1 for anything else: 512 gives 9, 4096 gives 12,
// while 0 and 520 give -1. Callers use this to refuse odd sector sizes.
int Log2Exact(quint64 value)
{
    for (int n = 0; n < 32; ++n)
        if ((quint64(1) << n) == value)
            return n;
    return -1;
}

// Describes a device that no hardware query has filled in. Sectors are 512 bytes (shift 9) until
// the caller sets another size, and a zero geometry value falls back to 63 sectors per track or
// 255 heads.
PlatformDeviceInfo FreshInfo(quint16 number, quint8 deviceClass, int storageKind, int deviceKind,
                             quint32 sectorsPerTrack, quint32 heads)
{
    PlatformDeviceInfo info;
    info.number = number;
    info.deviceClass = deviceClass;
    info.storageKind = quint8(storageKind);
    info.kind = deviceKind;
    info.ready = true;
    info.sectorShift = 9;
    info.physicalSectorShift = 9;
    info.sectorsPerTrack = sectorsPerTrack ? sectorsPerTrack : 63;
    info.tracksPerCylinder = heads ? heads : 255;
    info.rotationRate = -1;
    return info;
}

// Letter 2 gives C: plus the separator. A value outside 0 to 25 is written as a number instead,
// with the sign bit masked off, so -1 becomes 2147483647: and matches no ordinary path.
QString DriveRoot(CVolume* volume)
{
    const int letter = volume->GetDriveLetter();
    const QString name = (letter >= 0 && letter < 26) ? QString(QChar('A' + letter))
                                                       : QString::number(letter & 0x7FFFFFFF);
    return name + QLatin1Char(':') + QDir::separator();
}

// An empty prefix is turned down explicitly, since startsWith would accept it for every path and a
// volume without a name would match everything.
bool PrefixOf(const QString& prefix, const QString& path)
{
    return !prefix.isEmpty() && path.startsWith(prefix, Qt::CaseInsensitive);
}

} // namespace

namespace {

std::atomic<KernelEdition> g_edition{KernelEdition::Editor};

} // namespace

KernelEdition GetKernelEdition() { return g_edition.load(); }

// The edition is stored before the root is built, so code running in the constructor already sees
// the new value.
cRoot* CreateRoot(KernelEdition edition)
{
    g_edition.store(edition);
    return new CRoot();
}

// A null root, or one of another class, fails the cast and gives false. After true the pointer is
// dead.
bool DeleteRootIfIdle(cRoot* root)
{
    auto* own = dynamic_cast<CRoot*>(root);
    return own && own->DeleteIfIdle();
}

CRoot::CRoot()
{
    RegisterEventTypes();
}

CRoot::~CRoot()
{
    // The job must be gone first: it could otherwise still work on devices that are deleted below.
    StopInitJob();
    // From here on RemoveDevice deletes directly instead of queueing, which would create a new
    // enumeration job.
    m_closing = true;

    for (int i = m_devices.size() - 1; i >= 0; --i) {
        CDevice* device;
        {
            QMutexLocker lock(&m_deviceMutex);
            // The lock is dropped between rounds, and handlers of the event may have removed
            // devices in the meantime, so the index is checked again.
            if (i >= m_devices.size())
                continue;
            device = m_devices[i];
            // A virtual-manager device that still has members is passed over here and left for the
            // second pass, when its members have been deleted.
            if (device->GetPartitionStyle() == PartitioningVirtualManager && device->GetMemberDevices(nullptr))
                continue;
            m_devices.remove(i);
        }
        // Sent after the lock is released, so that handlers can query the device list, and before
        // the delete, so that they still get a live object.
        SendStorageEvent(device, Removed, false);
        delete device;
    }
    // Whatever remains (virtual-manager devices whose members are gone).
    QVector<CDevice*> rest;
    {
        QMutexLocker lock(&m_deviceMutex);
        rest.swap(m_devices);
    }
    for (CDevice* device : rest) {
        SendStorageEvent(device, Removed, false);
        delete device;
    }
    Reap();
    QMutexLocker lock(&m_jobMutex);
    qDeleteAll(m_retiredJobs);
    m_retiredJobs.clear();
}

// The enumeration job may be blocked handing an event to this thread: deliver
// those calls while waiting for it, instead of a plain wait that never ends.
void CRoot::StopInitJob()
{
    Thread_Init* job;
    {
        // The pointer is taken and cleared under the lock, so one caller alone gets to delete the
        // job. The wait happens outside the lock to keep others from blocking on it.
        QMutexLocker lock(&m_initMutex);
        job = m_initJob;
        m_initJob = nullptr;
    }
    if (!job)
        return;
    job->RequestStop();
    // Posted events can be delivered only by the thread the root lives in; a caller on another
    // thread just waits and leaves delivery to that thread.
    const bool onRootThread = QThread::currentThread() == thread();
    while (!job->wait(10)) {
        if (onRootThread)
            QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
    delete job;
}

// Deletes the object it is called on, so after true the caller must not touch the root again.
// While enumeration or a process runs it changes nothing and returns false.
bool CRoot::DeleteIfIdle()
{
    if (!IsInitFinished())
        return false;
    if (IsProcessRunning(nullptr))
        return false;
    delete this;
    return true;
}

QString CRoot::GetPlatformName()
{
    // No sink: the constructor that asked before had no one to tell either.
    std::call_once(m_platformNameOnce, [this] { m_platformName = Platform::GetWindowsVersionText(nullptr); });
    return m_platformName;
}

// Returns the previous value. A count of 0 changes nothing, which makes SetRetryCount(0) a plain
// read.
quint8 CRoot::SetRetryCount(quint8 count)
{
    QMutexLocker lock(&m_settingsMutex);
    const quint8 previous = m_retryCount;
    if (count)
        m_retryCount = count;
    return previous;
}

void CRoot::SetSlowReadSkip(int thresholdMs, int skipSectors)
{
    QMutexLocker lock(&m_settingsMutex);
    m_slowReadThreshold = thresholdMs;
    m_slowReadSkip = skipSectors;
}

// As with SetRetryCount, 0 leaves the value alone and just reads it.
quint64 CRoot::SetMinGapSectors(quint64 sectors)
{
    QMutexLocker lock(&m_settingsMutex);
    const quint64 previous = m_minGap;
    if (sectors)
        m_minGap = sectors;
    return previous;
}

char CRoot::SetCharOption(char c)
{
    QMutexLocker lock(&m_settingsMutex);
    const char previous = m_charOption;
    // Accepts 0 or printable ASCII (32 to 126). Any other character, such as a tab, leaves the
    // option unchanged, and the current value is returned.
    if (c == 0 || (c >= 32 && c <= 126))
        m_charOption = c;
    return previous;
}

bool CRoot::SetBoolOption(bool value)
{
    QMutexLocker lock(&m_settingsMutex);
    const bool previous = m_boolOption;
    m_boolOption = value;
    return previous;
}

void CRoot::SetVirtualDevicesEnabled(bool enabled)
{
    m_virtualDevicesEnabled = enabled;
}

bool CRoot::IsVirtualDevicesEnabled()
{
    return m_virtualDevicesEnabled;
}

bool CRoot::StartInit(bool fullRefresh, bool floppies, bool fixed, bool removable, bool optical, bool volumeDevices,
                      bool otherKinds, bool dropImages)
{
    // An empty platform name stops enumeration before a job is created.
    if (GetPlatformName().isEmpty())
        return false;
    // Also false while the init job itself runs.
    if (IsProcessRunning(nullptr))
        return false;
    Thread_Init::Flags flags;
    flags.fullRefresh = fullRefresh;
    flags.floppies = floppies;
    flags.fixed = fixed;
    flags.removable = removable;
    flags.optical = optical;
    flags.volumeDevices = volumeDevices;
    flags.otherKinds = otherKinds;
    flags.dropImages = dropImages;
    QMutexLocker lock(&m_initMutex);
    // The job is created on first use and kept for later refreshes; StopInitJob is what takes it
    // away.
    if (!m_initJob)
        m_initJob = new Thread_Init(this);
    return m_initJob->StartRefresh(flags);
}

bool CRoot::IsInitFinished()
{
    QMutexLocker lock(&m_initMutex);
    return !m_initJob || !m_initJob->IsBusy();
}

// Leaves the actual adding or removing to the enumeration job, creating that job if there is none
// yet. The list may therefore still be unchanged when this returns.
void CRoot::QueueForInit(CDevice* device, bool add)
{
    QMutexLocker lock(&m_initMutex);
    if (!m_initJob)
        m_initJob = new Thread_Init(this);
    if (add)
        m_initJob->QueueAdd(device);
    else
        m_initJob->QueueRemove(device);
}

// Inserts the device by SortKey and announces it. A device with an equal key goes behind those
// already there, because the search stops at the first strictly greater key. Keys 1, 3, 3, 5 and a
// new 3 put it at index 3.
void CRoot::AddDevice(CDevice* device)
{
    if (!device)
        return;
    {
        QMutexLocker lock(&m_deviceMutex);
        const quint64 key = SortKey(device);
        int at = m_devices.size();
        for (int i = 0; i < m_devices.size(); ++i) {
            if (SortKey(m_devices[i]) > key) {
                at = i;
                break;
            }
        }
        m_devices.insert(at, device);
    }
    // The lock must be free by now: from another thread this call waits for the root's thread,
    // which may itself be waiting for the device mutex.
    SendStorageEvent(device, Added, false);
}

// Takes the device off the list without an event and without deleting it; both are left to the
// caller. False means it was not listed.
bool CRoot::TakeDeviceOut(CDevice* device)
{
    QMutexLocker lock(&m_deviceMutex);
    return m_devices.removeOne(device);
}

quint16 CRoot::NextImageNumber()
{
    // One count for every kind of image: a raw, a VHD and a VMDK image are
    // disk images 0, 1 and 2, not three times 0.
    QMutexLocker lock(&m_deviceMutex);
    // Starting at -1 makes the first image number 0. Gaps are not refilled: with images 0 and 2
    // present the next one is 3.
    int highest = -1;
    for (CDevice* device : m_devices)
        if (device->GetInfo().storageKind != StorageKindDevice && device->GetRaidLayout() == RaidNone)
            highest = qMax(highest, int(device->GetInfo().number));
    return quint16(highest + 1);
}

// Counts each array kind separately, so the first array of a kind gets 0 whatever other kinds
// exist.
quint16 CRoot::NextRaidNumber(int raidKind)
{
    QMutexLocker lock(&m_deviceMutex);
    int highest = -1;
    for (CDevice* device : m_devices)
        if (device->GetRaidLayout() == raidKind)
            highest = qMax(highest, int(device->GetInfo().number));
    return quint16(highest + 1);
}

CDevice* CRoot::OpenImageFiles(StorageKind kind, const QStringList& files, DeviceKind deviceKind, quint32 sectorSize,
                               quint32 sectorsPerTrack, quint32 heads)
{
    if (files.isEmpty() || files.first().isEmpty())
        return nullptr;
    return OpenImage(kind, files, nullptr, deviceKind, sectorSize, sectorsPerTrack, heads);
}

CDevice* CRoot::OpenImageInStorage(StorageKind kind, cStorage* holder, DeviceKind deviceKind, quint32 sectorSize,
                                   quint32 sectorsPerTrack, quint32 heads)
{
    if (!holder)
        return nullptr;
    return OpenImage(kind, QStringList(), holder, deviceKind, sectorSize, sectorsPerTrack, heads);
}

// Builds the handle for the image kind, then the device on top of it, and lists the device when
// both report sectors. The two public callers pass either file names or a holder storage, with the
// other one empty or null. A failure returns null and leaves the device list unchanged.
CDevice* CRoot::OpenImage(StorageKind kind, const QStringList& files, cStorage* holder, DeviceKind deviceKind,
                          quint32 sectorSize, quint32 sectorsPerTrack, quint32 heads)
{
    PlatformDeviceInfo info = FreshInfo(NextImageNumber(), PlatformClassPhysicalDrive, kind, deviceKind,
                                        sectorsPerTrack, heads);
    CImageHandle* handle = nullptr;
    switch (kind) {
    case StorageKindRawImage:
    case StorageKindBackup: {
        // For a raw image the caller decides what medium it stands for, and the device class
        // follows from that. A kind outside these four is refused before a handle exists.
        if (kind == StorageKindRawImage) {
            if (deviceKind == DeviceKindFloppy)
                info.deviceClass = PlatformClassLetterDevice;
            else if (deviceKind == DeviceKindFixed || deviceKind == DeviceKindRemovable)
                info.deviceClass = PlatformClassPhysicalDrive;
            else if (deviceKind == DeviceKindOptical)
                info.deviceClass = PlatformClassOpticalDrive;
            else
                return nullptr;
        }
        // The sector size must be a power of two, as it is kept as a shift: 2048 becomes 11. The
        // cases below do not use the sectorSize argument.
        const int shift = Log2Exact(sectorSize);
        if (shift < 0)
            return nullptr;
        info.sectorShift = info.physicalSectorShift = quint8(shift);
        if (kind == StorageKindRawImage)
            handle = new CImageHandle_Raw(this, info.sectorShift, files, holder);
        else
            handle = new CImageHandle_Backup(this, info.sectorShift);
        break;
    }
    case StorageKindVirtualPC:
        info.kind = DeviceKindFixed;
        handle = new CImageHandle_VirtualPC(this, files, holder);
        break;
    case StorageKindVMware:
        info.kind = DeviceKindFixed;
        handle = new CImageHandle_VMWare(this, files, holder);
        break;
    case StorageKindOwnImage: {
        // These start values are passed to the handle to be filled in, and are copied to info just
        // when the image has opened. A medium outside the known range leaves the caller's device
        // kind in place.
        int media = 0;
        quint8 shift = 9;
        QString description;
        handle = new CImageHandle_Varnu(this, files, holder, &media, &shift, &description);
        if (handle->GetTotalSectors() != 0) {
            if (media >= DeviceKindFloppy && media <= DeviceKindOptical)
                info.kind = media;
            info.sectorShift = info.physicalSectorShift = shift;
            info.model = description;
        }
        break;
    }
    default:
        return nullptr;
    }
    // Zero sectors is how a handle reports that it could not open the image. The error text has to
    // be read before the handle is deleted.
    if (handle->GetTotalSectors() == 0) {
        // Say why a recognised but unsupported or damaged image was refused.
        if (!handle->GetOpenError().isEmpty())
            SendInternalEvent(CImageHandle::DisplayText(holder ? QStringList{holder->GetDisplayName()} : files) +
                              QStringLiteral(": ") + handle->GetOpenError());
        delete handle;
        return nullptr;
    }
    // The device takes the handle here; a failure after this point deletes the device alone.
    auto* device = new CDevice(this, info, handle);
    if (device->GetTotalSectors() == 0) {
        delete device;
        return nullptr;
    }
    AddDevice(device);
    return device;
}

CDevice* CRoot::AddImageDevice(const QStringList& files, const QVector<quint64>& fileSectors, quint64 totalSectors,
                               quint32 sectorSize, quint32 sectorsPerTrack, quint32 heads)
{
    const int shift = Log2Exact(sectorSize);
    if (shift < 0)
        return nullptr;
    PlatformDeviceInfo info = FreshInfo(NextImageNumber(), PlatformClassPhysicalDrive,
                                        StorageKindFragmented, DeviceKindFixed, sectorsPerTrack, heads);
    info.sectorShift = info.physicalSectorShift = quint8(shift);
    QVector<qint64> starts;
    for (quint64 start : fileSectors)
        starts.append(qint64(start));
    // The total closes the list, so the last file has an end as well: starts 0 and 1000 with 1500
    // sectors in total give 0, 1000, 1500.
    starts.append(qint64(totalSectors));
    auto* device = new CDevice(this, info, new CImageHandle_Fragmented(this, info.sectorShift, files, starts));
    if (device->GetTotalSectors() == 0) {
        delete device;
        return nullptr;
    }
    AddDevice(device);
    return device;
}

// Builds an array from member devices, where a null member stands for an absent one. The first
// member present sets the sector size and geometry, and the others are compared with it. Members
// are linked to the array once its size is known, so a refused array leaves them untouched.
CDevice* CRoot::AddRaidDevice(RaidKind kind, const QVector<CDevice*>& members, const QVector<quint64>& starts,
                              const QVector<quint64>& sizes, quint32 stripeSectors)
{
    if (kind == RaidNone || members.isEmpty())
        return nullptr;
    PlatformDeviceInfo info = FreshInfo(NextRaidNumber(kind), quint8(PlatformClassBuilt), StorageKindDevice,
                                        DeviceKindRaid, 0, 0);
    bool fixed = false;
    quint32 sectorSize = 512;
    for (CDevice* member : members) {
        if (!member)
            continue;
        if (!fixed) {
            const int shift = Log2Exact(member->GetSectorSize());
            if (shift < 0)
                return nullptr;
            fixed = true;
            sectorSize = member->GetSectorSize();
            info.sectorShift = info.physicalSectorShift = quint8(shift);
            info.sectorsPerTrack = member->GetSectorsPerTrack();
            info.tracksPerCylinder = member->GetTracksPerCylinder();
        } else {
            // Members with different sector sizes cannot be combined. Differing geometry is
            // tolerated, but the value drops to 1 and stays there: 63 and 32 give 1, and a third
            // member with 63 still leaves 1.
            if (member->GetSectorSize() != sectorSize)
                return nullptr;
            if (member->GetSectorsPerTrack() != info.sectorsPerTrack)
                info.sectorsPerTrack = 1;
            if (member->GetTracksPerCylinder() != info.tracksPerCylinder)
                info.tracksPerCylinder = 1;
        }
    }
    // Reached when every member is null: 512-byte sectors and the usual geometry are assumed.
    if (!fixed) {
        info.sectorShift = info.physicalSectorShift = 9;
        info.sectorsPerTrack = 63;
        info.tracksPerCylinder = 255;
    }
    quint64 total = 0;
    // Null members are copied too, so that each position still matches its entry in starts and
    // sizes.
    const QVector<cStorage*> memberStorages(members.begin(), members.end());
    auto* handle = new CRaidHandle(this, nullptr, kind, memberStorages, starts, sizes, int(sectorSize), stripeSectors,
                                   &total);
    if (total == 0) {
        delete handle;
        return nullptr;
    }
    info.totalSectors = total;
    auto* device = new CDevice(this, info, handle);
    for (CDevice* member : members) {
        if (!member)
            continue;
        // Both directions of the link are set before AddDevice, so receivers of the Added event
        // see a complete array.
        member->SetMemberOf(handle);
        device->AddMember(member);
    }
    AddDevice(device);
    return device;
}

CDevice* CRoot::AddVirtualDevice(CDevice* source, quint64 firstSector, quint64 sectorCount, quint32 sectorSize,
                                 quint32 byteOffset)
{
    if (!source)
        return nullptr;
    const int shift = Log2Exact(sectorSize);
    // Shifts 9 to 12 allow sectors of 512 to 4096 bytes; the -1 for an odd size fails the same
    // test. The byte offset must stay below one sector, as whole sectors belong in firstSector.
    if (shift < 9 || shift > 12 || byteOffset >= sectorSize)
        return nullptr;
    // Starts from a copy of the source's description to keep its geometry, then clears what
    // belongs to the source itself, such as its handle and volumes.
    PlatformDeviceInfo info = source->GetInfo();
    info.handle = nullptr;
    info.volumes.clear();
    // Numbered together with the RaidSimple arrays, in one shared count.
    info.number = NextRaidNumber(RaidSimple);
    info.deviceClass = quint8(PlatformClassBuilt);
    info.kind = DeviceKindVirtual;
    info.partitioning = PartitioningRaw;
    info.sectorShift = quint8(shift);
    info.totalSectors = 0;
    info.rotationRate = -1;
    quint64 total = 0;
    auto* handle = byteOffset ? new CRaidHandle(this, source, byteOffset, firstSector, sectorCount, sectorSize, &total)
                              : new CRaidHandle(this, source, firstSector, sectorCount, int(sectorSize), &total);
    if (total == 0) {
        delete handle;
        return nullptr;
    }
    info.totalSectors = total;
    auto* device = new CDevice(this, info, handle);
    source->SetMemberOf(handle);
    device->AddMember(source);
    AddDevice(device);
    return device;
}

int CRoot::GetDeviceCount()
{
    QMutexLocker lock(&m_deviceMutex);
    return m_devices.size();
}

// An index out of range gives null. The lock covers just the lookup, so it does not keep the
// device from being removed afterwards.
CDevice* CRoot::GetDevice(int index)
{
    QMutexLocker lock(&m_deviceMutex);
    return m_devices.value(index);
}

// The copy can be walked without the lock, but it holds plain pointers and does not keep the
// devices alive.
QVector<CDevice*> CRoot::GetDevicesSnapshot()
{
    QMutexLocker lock(&m_deviceMutex);
    return m_devices;
}

CDevice* CRoot::AddPhysicalDevice(const QString& path)
{
    {
        QMutexLocker lock(&m_deviceMutex);
        for (CDevice* device : m_devices) {
            CPlatformFile* file = device->GetPlatformFile();
            // The same path in another case counts as the same device. Devices without a platform
            // file are passed over.
            if (file && file->GetPath().compare(path, Qt::CaseInsensitive) == 0)
                return nullptr;
        }
    }
    PlatformDeviceInfo info;
    if (!QueryDevice(path, &info))
        return nullptr;
    auto* device = new CDevice(this, info);
    if (device->GetTotalSectors() == 0) {
        delete device;
        return nullptr;
    }
    // The enumeration job receives the device instead of AddDevice being called here, so the
    // returned device may not be in the list yet.
    QueueForInit(device, true);
    return device;
}

// Refuses null, unlisted devices and virtual-manager devices that still have members. Processes
// using the device are told to stop first. Outside shutdown, true means that the removal is
// queued, not that it has happened.
bool CRoot::RemoveDevice(CDevice* device)
{
    if (!device)
        return false;
    if (device->GetPartitionStyle() == PartitioningVirtualManager && device->GetMemberDevices(nullptr))
        return false;
    {
        QMutexLocker lock(&m_deviceMutex);
        if (!m_devices.contains(device))
            return false;
    }
    QVector<CProcess*> users;
    if (device->IsInUse(&users))
        for (CProcess* job : users)
            job->Stop(1);
    if (m_closing) {
        TakeDeviceOut(device);
        SendStorageEvent(device, Removed, false);
        delete device;
        QThread::sleep(1);
        return true;
    }
    QueueForInit(device, false);
    return true;
}

int CRoot::GetVolumeCount()
{
    QMutexLocker lock(&m_deviceMutex);
    int count = 0;
    for (CDevice* device : m_devices)
        count += device->GetVolumeCount();
    return count;
}

// Treats the volumes of all devices as one row in list order. With devices of 2, 0 and 3 volumes,
// index 3 leaves 1 after the first device and so gives volume 1 of the third.
CVolume* CRoot::GetVolume(int index)
{
    QMutexLocker lock(&m_deviceMutex);
    quint32 rest = quint32(index);
    if (index < 0)
        return nullptr;
    for (CDevice* device : m_devices) {
        const quint32 count = quint32(device->GetVolumeCount());
        if (rest < count)
            return device->GetVolume(int(rest));
        rest -= count;
    }
    return nullptr;
}

CVolume* CRoot::FindVolumeByPath(const QString& rawPath)
{
    const QString path = QDir::toNativeSeparators(rawPath);
    const QChar sep = QDir::separator();
    CVolume* best = nullptr;
    int bestLength = 0;
    const int count = GetVolumeCount();
    for (int i = 0; i < count; ++i) {
        CVolume* volume = GetVolume(i);
        // Count and lookup take the lock separately, so a volume can vanish between them and
        // GetVolume then returns null.
        if (!volume)
            continue;
        const QString guid = QDir::toNativeSeparators(volume->GetGuidName());
        if (guid.length() > bestLength && PrefixOf(guid, path)) {
            // The name must end at a component border: /mnt/a matches /mnt/a/x but not /mnt/ab. A
            // name that is just the separator already ends at one. Among matching names the
            // longest wins, so a volume mounted below another is preferred.
            if (path.length() == guid.length() || guid == QString(sep) || path.at(guid.length()) == sep) {
                best = volume;
                bestLength = guid.length();
            }
        }
        // A drive root match returns at once, whatever name match was found before.
        if (PrefixOf(DriveRoot(volume), path))
            return volume;
    }
    return best;
}

CEntry* CRoot::FindEntryByPath(const QString& rawPath)
{
    CVolume* volume = FindVolumeByPath(rawPath);
    if (!volume)
        return nullptr;
    const QString path = QDir::toNativeSeparators(rawPath);
    const QChar sep = QDir::separator();
    const QString guid = QDir::toNativeSeparators(volume->GetGuidName());
    const QString driveRoot = DriveRoot(volume);
    QString rest;
    if (PrefixOf(guid, path)
        && (path.length() == guid.length() || guid == QString(sep) || path.at(guid.length()) == sep))
        rest = path.mid(guid.length());
    else if (PrefixOf(driveRoot, path))
        rest = path.mid(driveRoot.length() - 1);

    CEntry* entry = volume->GetRootEntry();
    // A path that names the volume alone gives its root entry, or null if it has none.
    if (rest.isEmpty() || !entry)
        return entry;
    // A root path of "/" already ends in the separator that starts the rest.
    if (rest.at(0) == sep)
        rest.remove(0, 1);
    else if (guid != QString(sep))
        return nullptr;
    // The added separator lets the loop cut the last component like the others: a/b becomes a/b/,
    // which yields a and then b.
    rest.append(sep);
    while (!rest.isEmpty()) {
        const int at = rest.indexOf(sep);
        const QString component = rest.left(at);
        rest.remove(0, at + 1);
        CEntry* next = nullptr;
        const int children = entry->GetChildCount();
        // Names are compared without regard to case, and the first matching child wins.
        for (int i = 0; i < children && !next; ++i) {
            auto* child = static_cast<CEntry*>(entry->GetChild(i));
            if (child && child->GetDisplayName().compare(component, Qt::CaseInsensitive) == 0)
                next = child;
        }
        if (!next)
            return nullptr;
        entry = next;
    }
    return entry;
}

quint32 CRoot::GetUsedDriveLetters()
{
    QMutexLocker lock(&m_deviceMutex);
    quint32 used = 0;
    for (CDevice* device : m_devices)
        for (int i = 0; i < device->GetVolumeCount(); ++i) {
            const int letter = device->GetVolume(i)->GetDriveLetter();
            // Bit 0 stands for A, so a volume on C: sets the value 4. Volumes without a letter in
            // range add nothing.
            if (letter >= 0 && letter < 26)
                used |= 1u << letter;
        }
    return used;
}

bool CRoot::SetEventMaskBit(bool on, int level)
{
    // Reduces the level modulo 64, so 65 addresses bit 1. Levels that do not land on bits 0 to 7,
    // negative ones among them, return false and change nothing.
    const int bit = level % 64;
    if (bit < 0 || bit > 7)
        return false;
    // The atomic operation changes the bit and fetches the old mask in one step, so no lock is
    // needed and the result tells whether the bit was set before.
    const quint8 before = on ? m_eventMask.fetch_or(quint8(1u << bit)) : m_eventMask.fetch_and(quint8(~(1u << bit)));
    return (before >> bit) & 1;
}

void CRoot::SetProgressOptions(qint16 steps, qint16 minSeconds, qint16 estimateDivisor)
{
    // One lock for all three values, so that a reader holding it does not see a mix of old and new
    // settings.
    QMutexLocker lock(&m_settingsMutex);
    m_progressSteps = steps;
    m_progressMinSeconds = minSeconds;
    m_progressDivisor = estimateDivisor;
}

// Zero asks for the lowest free number and reserves it; any other value gives that number back and
// returns 0.
int CRoot::AllocVolumeNumber(int number)
{
    QMutexLocker lock(&m_volumeNumberMutex);
    // The list is sorted and holds each number once, so the numbers below the
    // first gap stand at their own index less one: the gap is found by halving,
    // and a scan that builds volumes by the thousand does not sort for each.
    if (number == 0) {
        int index = 0;
        for (int count = m_volumeNumbers.size(); count > 0;) {
            const int half = count / 2;
            // An entry at its expected place means there is no gap up to there, so the search
            // moves right. With 1, 2, 4 the probe at index 1 finds 2, the one at index 2 finds 4
            // instead of 3, and 3 is inserted there.
            if (m_volumeNumbers[index + half] == index + half + 1) {
                index += half + 1;
                count -= half + 1;
            } else {
                count = half;
            }
        }
        m_volumeNumbers.insert(index, index + 1);
        return index + 1;
    }
    const auto at = std::lower_bound(m_volumeNumbers.begin(), m_volumeNumbers.end(), number);
    // Giving back a number that is not in the list does nothing.
    if (at != m_volumeNumbers.end() && *at == number)
        m_volumeNumbers.erase(at);
    return 0;
}

// ---- Event senders ----

void CRoot::SendDebugEvent(const char* sourceFile, int line, int level, const QString& text)
{
    DebugEvent event;
    event.sourceFile = sourceFile;
    event.line = line;
    event.level = level;
    event.text = text;
    emit kernelDebug(event);
}

// Like the debug and platform senders, this emits on the calling thread; SendStorageEvent is the
// one that moves over to the root's thread.
void CRoot::SendInternalEvent(const QString& text)
{
    InternalEvent event;
    event.text = text;
    emit kernelInternal(event);
}

void CRoot::SendPlatformEvent(int operation, const QString& path, quint64 position, quint64 length, int error)
{
    PlatformEvent event;
    event.operation = operation;
    event.path = path;
    event.position = position;
    event.length = length;
    event.error = error;
    emit kernelPlatform(event);
}

void CRoot::SendPlatformFailure(const PlatformEvent& event)
{
    emit kernelPlatform(event);
}

// Tells receivers about a device or another storage object. A null object skips both the
// announcement check and the mask.
void CRoot::SendStorageEvent(cStorage* object, int kind, bool fullRefresh)
{
    if (object) {
        if (object->GetKind() == StorageLevelDevice) {
            auto* device = static_cast<CDevice*>(object);
            switch (kind) {
            case Added:
                // The announced flag pairs the events: a second Added is dropped, and updates or
                // Removed for a device that was not announced are dropped as well.
                if (device->IsAnnounced())
                    return;
                device->SetAnnounced(true);
                break;
            case UpdateStarted:
            case UpdateFinished:
                if (!device->IsAnnounced())
                    return;
                break;
            case Removed:
                if (!device->IsAnnounced())
                    return;
                device->SetAnnounced(false);
                break;
            default:
                break;
            }
        }
        const int level = int(object->GetKind());
        // The mask is tested after the flag has changed, so a device counts as announced even if
        // its level is masked out.
        if (level < 0 || level > 7 || !((GetEventMask() >> level) & 1))
            return;
    }
    StorageEvent event;
    event.object = object;
    event.kind = kind;
    event.fullRefresh = fullRefresh;
    // A blocking call to one's own thread would deadlock, hence the direct emit. From other
    // threads the sender waits until the receivers are done, because callers may delete the object
    // straight after a Removed event.
    if (QThread::currentThread() == thread())
        emit kernelStorage(event);
    else
        QMetaObject::invokeMethod(this, "kernelStorage", Qt::BlockingQueuedConnection,
                                  Q_ARG(StorageEvent, event));
}

// ---- Services that the enumeration, reports and boot.ini layers provide ----

QStringList CRoot::GetPhysicalDrivePaths(bool floppies, bool fixed, bool removable, bool optical)
{
    return CollectDrivePaths(floppies, fixed, removable, optical);
}

