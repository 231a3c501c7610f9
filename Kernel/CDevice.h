#pragma once

// One disk as the kernel sees it: a disk of the operating system, a disk image,
// a RAID assembly or virtual device, or a virtual volume-manager device. It owns
// its top-level partitions and exactly one backing for its sectors: the platform
// file, an image handle or a RAID handle.

#include "CStorageBase.h"
#include "PlatformRecords.h"
#include "VolumeManager.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <memory>

class CImageHandle;
class CPartMan;
class CPartition;
class CPlatformFile;
class CProcess;
class CRaidHandle;
class CVolume;
class LayoutDigest;
class QThread;
struct GptEntry;
struct GptHeader;
struct InterruptedEraseInfo;
struct LdmPrivateHeader;
struct MbrSector;
struct WssPool;
class CDevice;
class ZfsPool;

// Recognises a ZFS pool member (partition, or the whole device when null) by
// its label and joins it to its pool's virtual device; false changes nothing.
bool ZfsProbeMember(CDevice* device, CPartition* partition);

class CDevice : public CStorageBase {
public:
    // A disk of the operating system; the device takes over info.handle.
    CDevice(cKernelRoot* root, const PlatformDeviceInfo& info);
    // An image over files; extents describe a fragmented raw image (the file
    // sector counts followed by the total), empty otherwise.
    CDevice(cKernelRoot* root, const PlatformDeviceInfo& info, const QStringList& files, const QVector<quint64>& extents);
    // An image lying inside another storage.
    CDevice(cKernelRoot* root, const PlatformDeviceInfo& info, const QStringList& files, cStorage* holder);
    // An image device over an image handle that is already open (owned from now on).
    CDevice(cKernelRoot* root, const PlatformDeviceInfo& info, CImageHandle* image);
    // A RAID assembly or virtual device over a RAID handle (owned from now on).
    CDevice(cKernelRoot* root, const PlatformDeviceInfo& info, CRaidHandle* raid);
    // A virtual volume-manager device ("Virtual " + kindText).
    CDevice(cKernelRoot* root, quint16 number, const QString& kindText, const QString& name, const QString& identifier,
            quint8 sectorShift);
    ~CDevice() override;

    CDevice(const CDevice&) = delete;
    CDevice& operator=(const CDevice&) = delete;

    // Device operations
    QString GetPlatformName();
    // The operating system's node of the disk ("/dev/loop3"); empty when it has none.
    QString GetDeviceNode() const { return m_info.deviceNode; }
    // The disk that holds the running system (false for images and other kinds).
    bool HoldsSystem() const { return m_info.holdsSystem; }
    DeviceKind GetDeviceType() const { return DeviceKind(m_info.kind); }
    int GetRotationRate() const { return m_info.rotationRate; }
    QString GetBiosName() const { return m_info.model; }
    QString GetBiosVersion() const { return m_info.firmwareRevision; }
    QString GetSerialNumberFrom(quint8 source) const;
    QString GetSerialNumber() const { return m_info.serialNumbers[0]; }
    quint32 GetSectorsPerTrack() const;
    quint32 GetTracksPerCylinder() const;
    quint64 GetCylinders() const;
    StorageKind GetImageFiles(int* deviceClass = nullptr, qint16* number = nullptr,
                              QStringList* files = nullptr) const;
    RaidKind GetRaidLayout(qint16* number = nullptr, QList<cStorage*>* memberDevices = nullptr,
                           QVector<quint64>* memberStarts = nullptr, QVector<quint64>* memberSizes = nullptr,
                           quint32* stripeSectors = nullptr) const;
    bool GetAssemblies(QList<CDevice*>* owners);
    bool GetMemberDevices(QVector<CDevice*>* members) const;
    bool IsInitialized(int* code = nullptr) const;
    // The error of the failed read of sector 0 at the last discovery (the
    // disk's table is unknown, not absent); 0 when it was read.
    int GetTableReadError() const { return m_tableReadError; }
    PartitioningKind GetPartitionStyle() const { return PartitioningKind(m_info.partitioning); }
    quint64 GetUnallocatedSpace(quint64* largest);
    int GetUnallocatedCount() const;
    CPartition* GetUnallocated(int index) const;
    bool HasLdm() const { return m_ldmDatabaseSector != 0; }
    bool HasLvm() const { return m_lvmCount != 0; }
    bool HasWss() const { return m_wssCount != 0; }
    int GetVolumeCount() const;
    CVolume* GetVolume(int index) const;
    bool Reload(int* error);
    CPartMan* GetPartMan() const { return m_partMan; }
    // The partition (partitions true: top level, then one level down) or the
    // volume (partitions false) that starts at firstSector; null when none.
    cStorage* FindPartition(quint64 firstSector, bool partitions);
    // The usable GPT header and its sorted entry array (empty when the array
    // was not read or its CRC failed); the answer is a GptHeaderStatus.
    quint8 ReadGptHeader(GptHeader* header, bool* copyFound, QVector<GptEntry>* entries,
                         quint64* copyEntryLba, int* error);
    // Saves the sectors that describe the disk's layout into a file, and writes them back.
    bool BackupTableSectors(const QString& path, int* error);
    bool RestoreTableSectors(const QString& path, int* error);

    // Other public operations
    bool TransferSectors(bool read, quint64 sector, quint32 count, char* buffer, int* error) override;
    bool ReadSectorPieces(quint64 sector, const SectorPiece* pieces, int count, int* error) override;
    // Where a run of the device's sectors lies as plain bytes in an image
    // file (see CImageHandle::MapToFile); false for every other backing.
    bool MapToImageFile(quint64 sector, quint32 count, CPlatformFile** file, quint64* offset, quint32* sectors);
    void Discover(const PlatformDeviceInfo* info, QStringList* files, QVector<quint64>* extents, cStorage* holder);
    // Reads the partitions again. With askSystem the operating system is asked
    // to read a physical disk's table again first (after our own writes);
    // without it the disk is taken as it is (changed by another program).
    bool ReloadPartitions(CProcess* owner, int* error, bool askSystem = true);
    // The system's own words for why the last reload failed; empty when it
    // did not fail or the system gave none.
    QString GetReloadReason() const { return m_reloadReason; }
    // Whether the system no longer listed the disk at the last reload
    // (detached or unplugged).
    bool IsGone() const { return !m_goneName.isEmpty(); }
    // Whether the sectors the last discovery read (the tables and the first
    // structures of the volumes, up to a few MiB) still hold what they held
    // then; false once another program changed them. Reads them again; a
    // device that cannot be read now counts as unchanged.
    bool LayoutUnchanged();
    void ReleasePartitions();
    void CloseHandle();
    void DetachMember(int index);
    void ForgetRaidHandle(CRaidHandle* handle);

    // Volume managers. The LVM2 reader looks for a physical volume at the start
    // of a sector range; the builder turns what a reader found on this disk
    // into virtual devices, extent partitions and volume partitions.
    bool ReadLvmPhysicalVolume(quint64 firstSector, quint64 sectorCount, QString* pvUuid, quint64* metaFirst,
                               quint64* metaSectors, quint64* dataFirst, quint64* dataSectors,
                               QVector<VolumeManagerGroup>* groups);
    enum VolumeManagerKind { VolumeManagerLdm = 0, VolumeManagerLvm = 1 };
    void BuildVolumeManagerDevices(int kind, const QString& diskId, CPartition* data,
                                   const QVector<VolumeManagerGroup>& groups);
    // The group a virtual volume-manager device shows (empty on other devices).
    const VolumeManagerGroup& GetVolumeManagerGroup() const { return m_group; }
    void CountLvmMember() { ++m_lvmCount; }
    // The Storage Spaces database at the start of a partition: a WssStatus,
    // warning codes and the sectors as read. Reads nothing but the database.
    quint8 ReadWssDatabase(quint64 firstSector, quint64 sectorCount, WssPool* pool, QVector<int>* warnings,
                           QByteArray* rawSectors);
    void CountWssMember() { ++m_wssCount; }
    // The pool a virtual ZFS device reads through; null on every other device.
    // Held by the caller for as long as it reads through it.
    std::shared_ptr<ZfsPool> GetZfsPool() const { return std::atomic_load(&m_zfsPool); }

    // Used by the root, the readers, partitions and volumes.
    const PlatformDeviceInfo& GetInfo() const { return m_info; }
    CPlatformFile* GetPlatformFile() const { return m_info.handle; }
    CImageHandle* GetImageHandle() const { return m_image; }
    CRaidHandle* GetRaidHandle() const { return m_raid; }
    bool IsAnnounced() const { return m_announced; }
    void SetAnnounced(bool announced) { m_announced = announced; }
    CRaidHandle* GetMemberOf() const { return m_memberOf; }
    void SetMemberOf(CRaidHandle* handle) { m_memberOf = handle; }
    void AddMember(CDevice* member) { m_members.append(member); }
    void AttachPartition(CPartition* partition) { m_partitions.append(partition); }
    const QVector<CPartition*>& GetPartitions() const { return m_partitions; }
    // A partition of a virtual device over its own storage takes the next free
    // sector of the device's address space; returns its first sector.
    quint64 AppendVirtualPartition(CPartition* partition, quint64 sectorCount);
    void RemoveVirtualPartition(CPartition* partition, quint64 sectorCount);
    // Registry of the volume objects built over this device (the volume base keeps it).
    void AttachVolume(CVolume* volume);
    void DetachVolume(CVolume* volume);

    // ---- Identity, S.M.A.R.T., hidden areas, state file, erase marker ----
    // ATA commands go through the platform handle; a device without one (image,
    // RAID, virtual) fails them all. Every output pointer may be null.
    bool GetIdentity(QString* model, QString* serial = nullptr, QString* firmware = nullptr,
                     quint64* sizeBytes = nullptr, quint8* ataStandard = nullptr, quint16* ataMinor = nullptr,
                     quint8* smartState = nullptr, quint8* offlineStatus = nullptr, quint8* selfTestStatus = nullptr,
                     int* offlineSeconds = nullptr, quint8* offlineCapability = nullptr,
                     int* smartCapability = nullptr, quint8* errorLogCapability = nullptr,
                     quint8* shortTestMinutes = nullptr, quint8* extendedTestMinutes = nullptr,
                     quint8* conveyanceTestMinutes = nullptr);
    // One element per used attribute record; states: 0 good, 1 was below
    // threshold once, 2 below threshold now.
    bool GetSmartAttributes(QVector<quint8>* ids, QVector<quint8>* currents = nullptr,
                            QVector<quint8>* worsts = nullptr, QVector<quint8>* thresholds = nullptr,
                            QVector<quint8>* notPrefailure = nullptr, QVector<quint8>* notOnline = nullptr,
                            QVector<quint8>* states = nullptr, QVector<quint64>* raws = nullptr);
    // The 512-byte IDENTIFY (PACKET) DEVICE block; false when no path gave one.
    bool ReadIdentifyData(quint8* block);
    // Sector counts: what the host may address, behind the HPA and behind the
    // DCO (0 when unknown or none). True only for a drive using 48-bit addressing.
    bool GetHiddenAreas(quint64* accessibleSectors, quint64* nativeSectorsHpa, quint64* nativeSectorsDco);
    // Hides the last hiddenSectors sectors behind the HPA or the DCO; 0 removes
    // the area (the DCO goes back to its factory setting).
    bool SetHpa(quint64 hiddenSectors);
    bool SetDco(quint64 hiddenSectors);
    // The native number of sectors (READ NATIVE MAX ADDRESS + 1), 0 on failure.
    quint64 GetNativeMaxAddress(bool* lba48);

    bool SaveState(const QString& path, bool overwrite, const QString& comment, const QByteArray& clientData,
                   int* error);
    bool LoadState(const QString& path, QByteArray* clientData, int* error);
    // With onlyVolume only that volume's section is written or loaded.
    bool SaveStateFile(const QString& path, bool overwrite, const QString& comment, CVolume* onlyVolume,
                       const QByteArray& clientData, int* error);
    bool LoadStateFile(const QString& path, CVolume* onlyVolume, QByteArray* clientData, int* error);
    bool GetInterruptedErase(InterruptedEraseInfo* info);
    // ---- end of identity and state block ----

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
    quint64 GetTotalSize() override { return m_info.totalSectors << (m_info.sectorShift % 32); }
    quint32 GetSectorSize() override { return 1u << (m_info.sectorShift % 32); }
    quint32 GetPhysicalSectorSize() override { return 1u << (m_info.physicalSectorShift % 32); }
    quint64 GetFirstSector() override { return 0; }
    quint64 GetTotalSectors() override { return m_info.totalSectors; }
    bool Flush(int* error) override;
    bool Close(bool withChildren) override;
    QByteArray QueryLayout(const QByteArray& request) override;

private:
    void RefreshIdentity();
    bool OpenImageHandle(QStringList* files, QVector<quint64>* extents, cStorage* holder);
    // Partition tables, volume managers and whole-device volumes are read here.
    void ReadPartitioning();
    void ReadOpticalOrSingleVolume(bool optical);
    void WalkPartitionTables(bool osDevice);
    void FillGaps(quint64 firstUsable, quint64 lastSector, CPartition* extended);
    void AppendPartition(CPartition* partition, CPartition* owner);
    // Takes the first unclaimed mounted volume with one extent of exactly this
    // range (in the volume's sectors) off the list.
    bool ClaimMountedVolume(quint64 firstSector, quint64 sectorCount, PlatformVolumeInfo* record);
    // The partitions of one table of the MBR chain at tableSector; true with
    // *link set when the table links to the next one.
    bool AddMbrPartitions(const MbrSector& table, quint32 tableSector, CPartition** extended, quint64* link);
    void ReadGptPartitions(quint32 activeStart, quint64* ldmDatabaseSector, quint64* firstUsable,
                           quint64* lastSector, CPartition** ldmMetadata, CPartition** ldmData);
    // Readers that join later: each answers false while it is absent.
    bool ReadLdm(CPartition** metadata, CPartition** data, QString* diskId, QVector<VolumeManagerGroup>* groups);
    bool ReadLdmDatabase(CPartition* metadata, const LdmPrivateHeader& header, QVector<VolumeManagerGroup>* groups);
    bool ReadLvmWholeDevice();
    void ReleaseVolumeManagerHandles(CDevice* leaving);
    void ReleaseVolumePartition(VolumeManagerVolume& volume);
    friend bool ZfsProbeMember(CDevice* device, CPartition* partition);
    // A member device leaves this virtual ZFS device: its member storages leave
    // the pool, which is assembled again; true when the pool is left empty.
    bool LeaveZfsPool(CDevice* leaving);
    // Size, volume and name of the pool partition after an assembly.
    void RefreshZfsPoolPartition();

    // The discovery's reads, kept to tell a change made by another program.
    struct LayoutRead {
        quint64 sector;
        quint32 count;
    };
    void NoteLayoutRead(quint64 sector, quint32 count, const char* buffer);
    QVector<LayoutRead> m_layoutReads;
    QByteArray m_layoutPrint;
    quint64 m_layoutSectors = 0;
    // The discovering thread while its reads are noted, and their digest.
    std::atomic<QThread*> m_layoutReader{nullptr};
    LayoutDigest* m_layoutHash = nullptr;

    bool m_announced = false;
    QString m_reloadReason;
    // The system's name of a disk that was gone at its last reload: no handle
    // reads through it, but the device is still known by it (a refresh finds
    // it missing, a later reload reads what the name holds then).
    QString m_goneName;
    PlatformDeviceInfo m_info;
    bool m_initialized = false;
    int m_tableCode = 0;
    int m_tableReadError = 0;
    QVector<CPartition*> m_partitions;
    quint64 m_ldmDatabaseSector = 0;
    quint32 m_lvmCount = 0;
    quint32 m_wssCount = 0;
    CImageHandle* m_image = nullptr;
    CRaidHandle* m_raid = nullptr;
    CRaidHandle* m_memberOf = nullptr;
    CPartMan* m_partMan = nullptr;
    QVector<CDevice*> m_members;
    QVector<CVolume*> m_volumes;
    VolumeManagerGroup m_group;
    std::shared_ptr<ZfsPool> m_zfsPool;   // readers hold their own reference while they read
};
