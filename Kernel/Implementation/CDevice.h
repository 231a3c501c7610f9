#pragma once

// A disk: physical, image-backed, RAID or virtual, with its partitions and the
// volumes that lie on it. Reads and writes go to exactly one backing: the platform
// file, an image handle or a RAID handle.

#include "CStorageBase.h"
#include "PlatformRecords.h"

#include <QStringList>
#include <QVector>

class CImageHandle;
class CPartition;
class CPlatformFile;
class CRaidHandle;
class CVolume;

class CDevice : public CStorageBase {
public:
    // A device of the operating system; takes over info.handle.
    CDevice(CRoot* root, const PlatformDeviceInfo& info);
    // A device over an image handle (owned).
    CDevice(CRoot* root, const PlatformDeviceInfo& info, CImageHandle* image);
    // A RAID assembly or virtual device over a RAID handle (owned).
    CDevice(CRoot* root, const PlatformDeviceInfo& info, CRaidHandle* raid);
    ~CDevice() override;

    const PlatformDeviceInfo& GetInfo() const { return m_info; }
    int GetPartitionStyle() const { return m_info.partitioning; }
    int GetMemberDevices(QVector<CDevice*>* members) const;
    RaidKind GetRaidLayout(QVector<cStorage*>* members = nullptr, quint32* stripeSectors = nullptr) const;
    StorageKind GetImageFiles(QStringList* files) const;
    CPlatformFile* GetPlatformFile() const { return m_info.handle; }
    CImageHandle* GetImageHandle() const { return m_image; }
    CRaidHandle* GetRaidHandle() const { return m_raid; }
    quint32 GetSectorsPerTrack() const { return m_info.sectorsPerTrack; }
    quint32 GetTracksPerCylinder() const { return m_info.tracksPerCylinder; }

    int GetVolumeCount() const { return m_volumes.size(); }
    CVolume* GetVolume(int index) const { return m_volumes.value(index); }
    void AttachVolume(CVolume* volume);
    void DetachVolume(CVolume* volume);
    void AttachPartition(CPartition* partition) { m_partitions.append(partition); }

    // Set once the device's added event went out; filters later storage events.
    bool IsAnnounced() const { return m_announced; }
    void SetAnnounced(bool announced) { m_announced = announced; }
    CRaidHandle* GetMemberOf() const { return m_memberOf; }
    void SetMemberOf(CRaidHandle* handle) { m_memberOf = handle; }
    void AddMember(CDevice* member) { m_members.append(member); }

    // cStorage
    bool IsReady() override { return m_info.ready; }
    bool HasFatalError() override;
    bool IsWritable() override;
    cStorage* GetParent() override { return nullptr; }
    int GetChildCount() override { return m_partitions.size(); }
    cStorage* GetChild(int index) override;
    StorageLevel GetKind() override { return StorageLevelDevice; }
    cStorage* GetDevice() override { return this; }
    QString GetDisplayName() override;
    quint64 GetTotalSize() override { return m_info.totalSectors << m_info.sectorShift; }
    quint32 GetSectorSize() override { return 1u << m_info.sectorShift; }
    quint32 GetPhysicalSectorSize() override { return 1u << m_info.physicalSectorShift; }
    quint64 GetFirstSector() override { return 0; }
    quint64 GetTotalSectors() override { return m_info.totalSectors; }
    bool Flush(int* error) override;
    bool Close(bool withChildren) override;
    QByteArray QueryLayout(const QByteArray& request) override;
    bool TransferSectors(bool read, quint64 sector, quint32 count, char* buffer, int* error) override;

private:
    PlatformDeviceInfo m_info;
    CImageHandle* m_image = nullptr;
    CRaidHandle* m_raid = nullptr;
    QVector<CPartition*> m_partitions;
    QVector<CVolume*> m_volumes;
    QVector<CDevice*> m_members;
    CRaidHandle* m_memberOf = nullptr;
    bool m_announced = false;
};
