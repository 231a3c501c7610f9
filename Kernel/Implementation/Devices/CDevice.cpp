#include "CDevice.h"

#include "CPartMan.h"
#include "CPartition.h"
#include "CRaidHandle.h"
#include "CVolume.h"
#include "Core/cKernelRoot.h"
#include "DeviceAta.h"
#include "DeviceBacking.h"
#include "DeviceState.h"
#include "DeviceTableBackup.h"
#include "EraseMarker.h"
#include "Images/CImageHandle.h"
#include "KernelEvents.h"
#include "KernelTexts.h"
#include "KernelErrors.h"
#include "Platform/CPlatformFile.h"
#include "Platform/PlatformBackend.h"

#include <QThread>
#include <cstring>

CDevice::CDevice(cKernelRoot* root, const PlatformDeviceInfo& info) : CStorageBase(root)
{
    m_partMan = new CPartMan(this);
    Discover(&info, nullptr, nullptr, nullptr);
    RefreshIdentity();
}

CDevice::CDevice(cKernelRoot* root, const PlatformDeviceInfo& info, const QStringList& files,
                 const QVector<quint64>& extents)
    : CStorageBase(root)
{
    m_partMan = new CPartMan(this);
    QStringList fileList = files;
    QVector<quint64> extentList = extents;
    Discover(&info, &fileList, &extentList, nullptr);
}

CDevice::CDevice(cKernelRoot* root, const PlatformDeviceInfo& info, const QStringList& files, cStorage* holder)
    : CStorageBase(root)
{
    m_partMan = new CPartMan(this);
    QStringList fileList = files;
    QVector<quint64> noExtents;
    Discover(&info, &fileList, &noExtents, holder);
}

CDevice::CDevice(cKernelRoot* root, const PlatformDeviceInfo& info, CImageHandle* image)
    : CStorageBase(root), m_image(image)
{
    m_partMan = new CPartMan(this);
    Discover(&info, nullptr, nullptr, nullptr);
}

CDevice::CDevice(cKernelRoot* root, const PlatformDeviceInfo& info, CRaidHandle* raid) : CStorageBase(root), m_raid(raid)
{
    m_partMan = new CPartMan(this);
    Discover(&info, nullptr, nullptr, nullptr);
}

CDevice::CDevice(cKernelRoot* root, quint16 number, const QString& kindText, const QString& name,
                 const QString& identifier, quint8 sectorShift)
    : CStorageBase(root)
{
    m_partMan = new CPartMan(this);
    PlatformDeviceInfo info;
    info.number = number;
    info.deviceClass = quint8(PlatformClassBuilt);
    info.storageKind = StorageKindDevice;
    info.kind = DeviceKindVirtualManager;
    info.ready = true;
    info.partitioning = PartitioningVirtualManager;
    info.sectorShift = sectorShift;
    info.totalSectors = 0;
    info.sectorsPerTrack = ~quint32(0);
    info.tracksPerCylinder = ~quint32(0);
    info.model = QStringLiteral("Virtual ") + kindText;
    info.firmwareRevision = name;
    info.serialNumbers[1] = identifier;
    info.rotationRate = -1;
    Discover(&info, nullptr, nullptr, nullptr);
}

CDevice::~CDevice()
{
    // Handles built over this device must not keep a pointer to it.
    if (m_memberOf)
        m_memberOf->DetachMember(this);
    if (m_root) {
        for (CDevice* device : m_root->GetDevicesSnapshot())
            if (device != this && device->m_raid)
                device->m_raid->DetachMember(this);
    }
    ReleasePartitions();
    delete m_partMan;
    m_partMan = nullptr;
    if (m_raid) {
        QVector<cStorage*> members;
        m_raid->GetLayout(&members);
        for (cStorage* member : members) {
            auto* device = member && member->GetKind() == StorageLevelDevice ? dynamic_cast<CDevice*>(member)
                                                                             : nullptr;
            if (device) {
                if (device->m_memberOf == m_raid)
                    device->m_memberOf = nullptr;
            }
        }
        delete m_raid;
        m_raid = nullptr;
    }
    delete m_image;
    m_image = nullptr;
    // Volume records discovery never took keep the handles the enumeration opened.
    for (PlatformVolumeInfo& volume : m_info.volumes) {
        delete volume.handle;
        volume.handle = nullptr;
    }
}

// Serial numbers come from several sources; the chosen one is the first non-empty
// of IDENTIFY, the storage query and the management query.
void CDevice::RefreshIdentity()
{
    QString model, serial, firmware;
    if (GetIdentity(&model, &serial, &firmware)) {
        if (!model.isEmpty())
            m_info.model = model;
        if (!serial.isEmpty())
            m_info.serialNumbers[2] = serial;
        if (!firmware.isEmpty())
            m_info.firmwareRevision = firmware;
    }
    QString* serials = m_info.serialNumbers;
    serials[0] = serials[2];
    if (serials[0].isEmpty())
        serials[0] = serials[1];
    if (serials[0].isEmpty())
        serials[0] = serials[3];
}

QString CDevice::GetPlatformName()
{
    return m_info.handle ? m_info.handle->GetPath() : m_goneName;
}

QString CDevice::GetSerialNumberFrom(quint8 source) const
{
    return source < 4 ? m_info.serialNumbers[source] : QString();
}

quint32 CDevice::GetSectorsPerTrack() const
{
    return m_info.sectorsPerTrack ? m_info.sectorsPerTrack : 63;
}

quint32 CDevice::GetTracksPerCylinder() const
{
    return m_info.tracksPerCylinder ? m_info.tracksPerCylinder : 255;
}

quint64 CDevice::GetCylinders() const
{
    if (m_info.sectorsPerTrack == 0 || m_info.tracksPerCylinder == 0)
        return 0;
    return m_info.totalSectors / m_info.tracksPerCylinder / m_info.sectorsPerTrack;
}

StorageKind CDevice::GetImageFiles(int* deviceClass, qint16* number, QStringList* files) const
{
    if (deviceClass)
        *deviceClass = m_info.deviceClass;
    if (number)
        *number = qint16(m_info.number);
    if (files) {
        files->clear();
        if (m_image)
            *files = m_image->GetFilePaths();
    }
    return StorageKind(m_info.storageKind);
}

RaidKind CDevice::GetRaidLayout(qint16* number, QList<cStorage*>* memberDevices, QVector<quint64>* memberStarts,
                                QVector<quint64>* memberSizes, quint32* stripeSectors) const
{
    if (number)
        *number = m_raid ? qint16(m_info.number) : 0;
    if (memberDevices)
        memberDevices->clear();
    if (memberStarts)
        memberStarts->clear();
    if (memberSizes)
        memberSizes->clear();
    if (stripeSectors)
        *stripeSectors = 0;
    if (!m_raid)
        return RaidNone;
    QVector<cStorage*> members;
    const RaidKind kind = m_raid->GetLayout(&members, memberStarts, memberSizes, stripeSectors);
    if (memberDevices)
        for (cStorage* member : members)
            memberDevices->append(member ? member->GetDevice() : nullptr);
    return kind;
}

bool CDevice::GetAssemblies(QList<CDevice*>* owners)
{
    if (owners)
        owners->clear();
    if (!m_root)
        return false;
    for (CDevice* device : m_root->GetDevicesSnapshot()) {
        for (CDevice* member : device->m_members) {
            if (member != this)
                continue;
            if (!owners)
                return true;
            owners->append(device);
        }
    }
    return owners && !owners->isEmpty();
}

bool CDevice::GetMemberDevices(QVector<CDevice*>* members) const
{
    if (members)
        *members = m_members;
    return !m_members.isEmpty();
}

bool CDevice::IsInitialized(int* code) const
{
    if (code)
        *code = m_tableCode;
    return m_initialized;
}

quint64 CDevice::GetUnallocatedSpace(quint64* largest)
{
    quint64 sum = 0;
    quint64 biggest = 0;
    QVector<CPartition*> level = m_partitions;
    while (!level.isEmpty()) {
        CPartition* extended = nullptr;
        for (CPartition* partition : level) {
            if (partition->GetType() == FsUnallocated) {
                const quint64 size = partition->GetTotalSize();
                sum += size;
                biggest = qMax(biggest, size);
            } else if (partition->GetType() == FsExtended) {
                extended = partition;
            }
        }
        level = extended ? extended->GetChildren() : QVector<CPartition*>();
    }
    if (largest)
        *largest = biggest;
    return sum;
}

int CDevice::GetUnallocatedCount() const
{
    int count = 0;
    for (CPartition* partition : m_partitions)
        count += int(partition->CountUnallocated());
    return count;
}

CPartition* CDevice::GetUnallocated(int index) const
{
    if (index < 0)
        return nullptr;
    for (CPartition* partition : m_partitions) {
        const int count = int(partition->CountUnallocated());
        if (index < count)
            return partition->FindUnallocated(unsigned(index));
        index -= count;
    }
    return nullptr;
}

int CDevice::GetVolumeCount() const
{
    int count = 0;
    for (CPartition* partition : m_partitions)
        count += partition->GetVolumeCount();
    return count;
}

CVolume* CDevice::GetVolume(int index) const
{
    if (index < 0)
        return nullptr;
    for (CPartition* partition : m_partitions) {
        const int count = partition->GetVolumeCount();
        if (index < count)
            return partition->GetVolume(index);
        index -= count;
    }
    return nullptr;
}

bool CDevice::Reload(int* error)
{
    return ReloadPartitions(nullptr, error);
}

bool CDevice::ReloadPartitions(CProcess* owner, int* error, bool askSystem)
{
    QVector<CProcess*> users;
    if (IsInUse(&users) && (!owner || users.size() != 1 || users.first() != owner))
        return false;
    *error = 0;
    m_reloadReason.clear();
    bool ok = true;
    if (m_root)
        m_root->SendStorageEvent(this, UpdateStarted, false);
    m_announced = false;
    // What was cached of the old layout is read anew.
    Cache()->Invalidate(0, m_info.totalSectors);

    const bool physical = m_info.storageKind == StorageKindDevice && m_info.deviceClass == PlatformClassPhysicalDrive
                          && !m_raid && !m_image;
    bool reread = false;
    if (physical && m_info.handle && askSystem) {
        const int count = GetVolumeCount();
        for (int i = 0; i < count; ++i) {
            CVolume* volume = GetVolume(i);
            CPlatformFile* handle = volume ? volume->GetPlatformFile() : nullptr;
            if (handle && handle->IsOpen())
                handle->Close(false);
        }
        // Asks the operating system to read the partition table again.
        reread = m_info.handle->UpdateProperties();
        if (!reread && m_info.handle->GetLastError() == ErrorNotSupported) {
            // A disk the system keeps no partitions for (a loop device without
            // partition scanning) has nothing to re-read: the table is written
            // all the same.
            if (m_root)
                m_root->SendInternalEvent(
                    QStringLiteral("%1 (%2) has no partition scanning: the system was not asked to read its new "
                                   "partition table, and shows no partitions of it")
                        .arg(GetDisplayName(), Platform::GetFileBackend()->SystemName(m_info.handle->GetPath())));
        } else if (!reread) {
            *error = m_info.handle->GetLastError();
            m_reloadReason = m_info.handle->GetLastReason();
            ok = false;
            reread = true;
        }
    }

    const QString path = m_info.handle ? m_info.handle->GetPath() : m_goneName;
    ReleasePartitions();
    // Gives the system time to settle after the re-read request.
    if (reread)
        QThread::sleep(1);

    const bool wasGone = !m_goneName.isEmpty();
    m_goneName.clear();
    if (m_info.storageKind == StorageKindDevice && !path.isEmpty()) {
        PlatformDeviceInfo fresh;
        bool found = m_root && m_root->QueryDevice(path, &fresh);
        // A gone disk's number is free for the next disk that comes: its name
        // counts only while it still leads to the device node it had.
        if (found && wasGone && !m_info.deviceNode.isEmpty() && fresh.deviceNode != m_info.deviceNode) {
            delete fresh.handle;
            for (PlatformVolumeInfo& volume : fresh.volumes)
                delete volume.handle;
            found = false;
        }
        if (found) {
            m_info = fresh;
        } else {
            // Detached or unplugged: the system lists the disk no more.
            ok = false;
            m_goneName = path;
            if (!*error) {
                *error = ErrorDevNotExist;
                m_reloadReason = QStringLiteral("the system no longer lists %1")
                                     .arg(m_info.deviceNode.isEmpty() ? path : m_info.deviceNode);
            }
        }
    }
    Discover(&m_info, nullptr, nullptr, nullptr);
    // The old partitions are gone: their jobs must not keep pointers to them.
    if (m_root)
        m_root->RetargetJobs(this);
    if (physical)
        RefreshIdentity();

    m_announced = true;
    if (m_root)
        m_root->SendStorageEvent(this, UpdateFinished, false);
    return m_info.totalSectors != 0 && ok;
}

void CDevice::ReleasePartitions()
{
    if (m_root) {
        QVector<CDevice*> builtOver;
        for (CDevice* device : m_root->GetDevicesSnapshot())
            if (device != this && device->m_members.contains(this))
                builtOver.append(device);
        for (CDevice* device : builtOver) {
            if (device->GetZfsPool()) {
                device->LeaveZfsPool(this);
                if (device->m_members.isEmpty())
                    m_root->RemoveDevice(device);
            } else if (device->GetPartitionStyle() == PartitioningVirtualManager) {
                device->DetachMember(device->m_members.indexOf(this));
                if (device->m_members.isEmpty())
                    m_root->RemoveDevice(device);
            } else {
                m_root->RemoveDevice(device);
            }
        }
    }
    if (m_info.partitioning == PartitioningVirtualManager) {
        for (int i = m_group.volumes.size(); i-- > 0;)
            if (m_group.volumes[i].partition)
                ReleaseVolumePartition(m_group.volumes[i]);
        ReleaseVolumeManagerHandles(nullptr);
    }
    while (!m_partitions.isEmpty()) {
        CPartition* partition = m_partitions.takeLast();
        if (m_root)
            m_root->SendStorageEvent(partition, Removed, false);
        delete partition;
    }
    if (m_info.handle) {
        if (m_info.handle->IsOpen())
            m_info.handle->Close(false);
        delete m_info.handle;
        m_info.handle = nullptr;
    }
}

void CDevice::CloseHandle()
{
    if (m_info.handle && m_info.handle->IsOpen())
        m_info.handle->Close(false);
}

void CDevice::DetachMember(int index)
{
    if (index < 0 || index >= m_members.size())
        return;
    CDevice* leaving = m_members.takeAt(index);
    if (m_info.partitioning != PartitioningVirtualManager)
        return;
    // Volumes reading through the leaving disk's pieces go, with their handles;
    // the layouts are built again when the disk is read again.
    for (VolumeManagerVolume& volume : m_group.volumes) {
        if (!volume.partition)
            continue;
        const CRaidHandle* handle = volume.partition->GetOwnStorage()
                                        ? dynamic_cast<CRaidHandle*>(volume.partition->GetOwnStorage())
                                        : nullptr;
        QVector<cStorage*> pieces;
        if (handle)
            const_cast<CRaidHandle*>(handle)->GetLayout(&pieces);
        bool uses = false;
        for (cStorage* piece : pieces)
            uses = uses || (piece && piece->GetDevice() == leaving);
        if (!uses)
            continue;
        ReleaseVolumePartition(volume);
    }
    ReleaseVolumeManagerHandles(leaving);
    for (VolumeManagerExtent& extent : m_group.extents)
        if (extent.partition && extent.partition->GetDevice() == leaving)
            extent.partition = nullptr;
}

void CDevice::ReleaseVolumePartition(VolumeManagerVolume& volume)
{
    CPartition* partition = volume.partition;
    volume.partition = nullptr;
    for (VolumeManagerExtent& extent : m_group.extents)
        if (extent.partition && extent.partition->GetAttachedVolume()
            && extent.partition->GetAttachedVolume() == partition->GetOwnVolume())
            extent.partition->SetAttachedVolume(nullptr);
    if (m_partitions.contains(partition)) {
        if (m_root)
            m_root->SendStorageEvent(partition, Removed, false);
        delete partition;
    }
}

quint64 CDevice::AppendVirtualPartition(CPartition* partition, quint64 sectorCount)
{
    const quint64 first = m_info.totalSectors;
    m_info.totalSectors += sectorCount;
    m_partitions.append(partition);
    return first;
}

void CDevice::RemoveVirtualPartition(CPartition* partition, quint64 sectorCount)
{
    const int index = m_partitions.indexOf(partition);
    if (index >= 0) {
        m_partitions.remove(index);
        for (int i = index; i < m_partitions.size(); ++i)
            m_partitions[i]->MoveFirstSector(-qint64(sectorCount));
    }
    m_info.totalSectors -= qMin(sectorCount, m_info.totalSectors);
}

void CDevice::AttachVolume(CVolume* volume)
{
    if (volume && !m_volumes.contains(volume))
        m_volumes.append(volume);
}

void CDevice::DetachVolume(CVolume* volume)
{
    m_volumes.removeAll(volume);
}

bool CDevice::BackupTableSectors(const QString& path, int* error)
{
    return DeviceTableBackup(*this).Save(path, error);
}

bool CDevice::RestoreTableSectors(const QString& path, int* error)
{
    return DeviceTableBackup(*this).Restore(path, error);
}

bool CDevice::ReadIdentifyData(quint8* block)
{
    return DeviceAta(m_info.handle).ReadIdentifyData(block);
}

bool CDevice::GetIdentity(QString* model, QString* serial, QString* firmware, quint64* sizeBytes,
                          quint8* ataStandard, quint16* ataMinor, quint8* smartState, quint8* offlineStatus,
                          quint8* selfTestStatus, int* offlineSeconds, quint8* offlineCapability,
                          int* smartCapability, quint8* errorLogCapability, quint8* shortTestMinutes,
                          quint8* extendedTestMinutes, quint8* conveyanceTestMinutes)
{
    return DeviceAta(m_info.handle)
        .GetIdentity(model, serial, firmware, sizeBytes, ataStandard, ataMinor, smartState, offlineStatus,
                     selfTestStatus, offlineSeconds, offlineCapability, smartCapability, errorLogCapability,
                     shortTestMinutes, extendedTestMinutes, conveyanceTestMinutes);
}

bool CDevice::GetSmartAttributes(QVector<quint8>* ids, QVector<quint8>* currents, QVector<quint8>* worsts,
                                 QVector<quint8>* thresholds, QVector<quint8>* notPrefailure,
                                 QVector<quint8>* notOnline, QVector<quint8>* states, QVector<quint64>* raws)
{
    return DeviceAta(m_info.handle)
        .GetSmartAttributes(ids, currents, worsts, thresholds, notPrefailure, notOnline, states, raws);
}

quint64 CDevice::GetNativeMaxAddress(bool* lba48)
{
    return DeviceAta(m_info.handle).GetNativeMaxAddress(lba48);
}

bool CDevice::GetHiddenAreas(quint64* accessibleSectors, quint64* nativeSectorsHpa, quint64* nativeSectorsDco)
{
    return DeviceAta(m_info.handle).GetHiddenAreas(accessibleSectors, nativeSectorsHpa, nativeSectorsDco);
}

bool CDevice::SetHpa(quint64 hiddenSectors)
{
    return DeviceAta(m_info.handle).SetHpa(hiddenSectors);
}

bool CDevice::SetDco(quint64 hiddenSectors)
{
    return DeviceAta(m_info.handle).SetDco(hiddenSectors);
}

bool CDevice::SaveState(const QString& path, bool overwrite, const QString& comment, const QByteArray& clientData,
                        int* error)
{
    return SaveStateFile(path, overwrite, comment, nullptr, clientData, error);
}

bool CDevice::LoadState(const QString& path, QByteArray* clientData, int* error)
{
    return LoadStateFile(path, nullptr, clientData, error);
}

bool CDevice::SaveStateFile(const QString& path, bool overwrite, const QString& comment, CVolume* onlyVolume,
                            const QByteArray& clientData, int* error)
{
    return DeviceState(*this).Save(path, overwrite, comment, onlyVolume, clientData, error);
}

bool CDevice::LoadStateFile(const QString& path, CVolume* onlyVolume, QByteArray* clientData, int* error)
{
    return DeviceState(*this).Load(path, onlyVolume, clientData, error);
}

bool CDevice::GetInterruptedErase(InterruptedEraseInfo* info)
{
    return ::GetInterruptedErase(this, info);
}

bool CDevice::HasFatalError()
{
    return m_info.handle ? m_info.handle->HasFatalError() : false;
}

bool CDevice::IsWritable()
{
    if (m_info.readOnly)
        return false;
    if (m_info.handle)
        return m_info.handle->IsWritable();
    if (m_image)
        return m_image->IsWritable();
    return false;
}

cStorage* CDevice::GetChild(int index)
{
    return m_partitions.value(index);
}

QString CDevice::GetDisplayName()
{
    const quint16 number = m_info.number;
    if (m_info.partitioning == PartitioningVirtualManager)
        return QStringLiteral("%1 %2").arg(GetPartitioningName(PartitioningVirtualManager, true)).arg(number);
    if (m_raid && m_info.kind != DeviceKindVirtual)
        return QStringLiteral("%1 %2").arg(GetRaidKindName(uint(m_raid->GetLayout()))).arg(number);

    QString name;
    if (m_info.storageKind != StorageKindDevice)
        name = GetStorageKindName(m_info.storageKind) + QLatin1Char(' ');
    const quint8 high = quint8(number >> 8);
    const quint8 low = quint8(number & 0xFF);
    if (high == 0 || high == 0xFF)
        name += QStringLiteral("%1 %2").arg(GetDeviceKindName(uint(m_info.kind))).arg(low);
    else
        name += QStringLiteral("%1 %2:%3").arg(GetDeviceKindName(uint(m_info.kind))).arg(high & 0x7F).arg(low);
    if (m_info.deviceClass == PlatformClassVolumeDevice)
        return QStringLiteral("Virtual ") + name;
    if (m_info.handle && !m_info.handle->GetPath().isEmpty())
        name += QStringLiteral(" (%1)").arg(m_info.handle->GetPath());
    return name;
}

bool CDevice::Flush(int* error)
{
    if (!m_info.handle)
        return true;
    return m_info.handle->Flush(error);
}

bool CDevice::Close(bool withChildren)
{
    bool ok = true;
    if (m_info.handle && m_info.handle->IsOpen())
        ok = m_info.handle->Close(false);
    if (withChildren)
        for (CPartition* partition : m_partitions)
            if (!partition->Close(true))
                ok = false;
    return ok;
}

QByteArray CDevice::QueryLayout(const QByteArray& request)
{
    return m_image ? m_image->QueryLayout(request) : QByteArray();
}

bool CDevice::TransferSectors(bool read, quint64 sector, quint32 count, char* buffer, int* error)
{
    *error = 0;
    const quint64 total = m_info.totalSectors;
    if (sector >= total)
        return false;
    const quint32 n = quint32(qMin<quint64>(count, total - sector));
    const quint64 sectorSize = GetSectorSize();
    if (read && n < count)
        memset(buffer + n * sectorSize, 0, (count - n) * sectorSize);
    const bool ok = DeviceBacking(*this).Transfer(read, sector, n, buffer, error);
    // Partitions and volumes write here directly; the byte cache must not keep an old copy.
    if (!read)
        Cache()->Invalidate(sector, n);
    else if (ok && n && m_layoutReader.load(std::memory_order_relaxed) == QThread::currentThread())
        NoteLayoutRead(sector, n, buffer);
    return ok && n == count;
}

bool CDevice::MapToImageFile(quint64 sector, quint32 count, CPlatformFile** file, quint64* offset, quint32* sectors)
{
    return DeviceBacking(*this).MapToImageFile(sector, count, file, offset, sectors);
}

bool CDevice::ReadSectorPieces(quint64 sector, const SectorPiece* pieces, int count, int* error)
{
    DeviceBacking backing(*this);
    if (!backing.TakesPiecesAtOnce(sector, pieces, count))
        return CStorageBase::ReadSectorPieces(sector, pieces, count, error);
    return backing.ReadPieces(sector, pieces, count, error);
}
