#pragma once

// A file system on a partition (storage level 2): identity, cluster geometry,
// entry tree, platform operations on a mounted volume, and the hooks through which
// the scan and wipe jobs drive a family. Every family derives from it.
//
// A mounted volume belongs to its partition and registers with its device. A found
// volume (made by the scanner at any place of a device) owns a partition of its
// own over exactly its sectors and is not registered with the device.

#include "CStorageBase.h"
#include "PlatformRecords.h"

#include <QDateTime>
#include <QPair>
#include <QStringList>
#include <QVector>

class CDevice;
class CEntry;
class CPartition;
class CPlatformFile;
class CProcess;
class CStateStream;

class CVolume : public CStorageBase {
public:
    static constexpr quint64 None = ~quint64(0);
    static constexpr int StreamRecordSize = 89;
    // Name and attributes of the folders of files found by signature.
    static const QString FoundFolderName;
    static constexpr quint32 FoundFolderAttributes = 0xA1800010;
    static constexpr quint32 FoundFolderStateFlags = 712;
    static constexpr quint32 FoundFileAttributes = 0x81000000;
    static constexpr quint32 FoundFileStateFlags = 587;

    // A mounted volume; takes over info.handle.
    CVolume(CPartition* partition, const PlatformVolumeInfo& info);
    // A found volume: firstSector and sectorCount in device sectors.
    CVolume(CDevice* device, quint64 firstSector, quint64 sectorCount, FileSystemKind kind, const QString& label,
            quint32 serialNumber, quint8 sectorShift, quint64 checksPassed, quint64 checksMade);
    ~CVolume() override;

    // cStorage
    bool IsReady() override;
    bool HasFatalError() override;
    bool IsWritable() override;
    cStorage* GetParent() override;
    int GetChildCount() override;
    cStorage* GetChild(int index) override;
    StorageLevel GetKind() override { return StorageLevelVolume; }
    cStorage* GetDevice() override;
    QString GetDisplayName() override;
    quint64 GetTotalSize() override { return m_totalSectors << m_sectorShift; }
    quint32 GetSectorSize() override { return 1u << m_sectorShift; }
    quint32 GetPhysicalSectorSize() override;
    quint64 GetFirstSector() override;
    quint64 GetTotalSectors() override { return m_totalSectors; }
    bool ReadSectors(quint64 sector, quint32 count, char* buffer, int* error) override;
    bool WriteSectors(quint64 sector, quint32 count, const char* buffer, int* error) override;
    bool Flush(int* error) override;
    bool Close(bool withChildren) override;

    // Volume operations
    virtual unsigned GetFolderCount();
    virtual quint64 CountEntries(bool withDeleted, bool withNotPublic, quint64* folders, quint64* files,
                                 quint64* streams);
    virtual QString GetGuidName() { return m_platformName; }
    virtual QString GetAlternateName() { return m_alternateName; }
    // The operating system's node of the volume ("/dev/sda1"); empty when it has none.
    QString GetDeviceNode() const { return m_deviceNode; }
    virtual QString GetMountPoint() { return QString(); }
    // 0..25 for a letter; otherwise the volume number with bit 31 set.
    virtual int GetDriveLetter();
    virtual QString GetLabel() { return m_label; }
    virtual quint32 GetSerialNumber() { return m_serialNumber; }
    virtual FileSystemKind GetFileSystemType() { return m_fileSystem; }
    virtual QDateTime GetCreationTime() { return m_creationTime; }
    virtual quint32 GetClusterSize() { return 1u << (m_clusterShift + m_sectorShift); }
    virtual quint32 GetClusterGeometry(quint64* firstCluster, quint64* lastCluster, quint64* clusterAreaStart);
    virtual quint64 SectorToCluster(quint64 sector);
    virtual quint64 ClusterToSector(quint64 cluster);
    virtual quint64 GetFreeSpace();
    virtual quint64 GetPlatformFreeSpace();
    virtual quint64 GetMaxFileSize() = 0;
    virtual bool IsClusterFree(quint64 cluster) = 0;
    virtual bool ReadCluster(quint64 cluster, char* buffer, int* error);
    virtual bool WriteCluster(quint64 cluster, const char* buffer, int* error);
    virtual bool ReadBootRecord(unsigned copy, char* buffer, quint64* byteOffset, int* error) = 0;
    virtual bool GetBootRecordInfo(QByteArray* layout, int* recordSize, quint64* primaryOffset,
                                   quint64* backupOffset) = 0;
    virtual bool WriteBootRecord(const char* record, unsigned length) = 0;
    virtual bool IsChanged() { return m_changed; }
    void SetChanged(bool changed) { m_changed = changed; }
    virtual bool IsScanned() { return m_scanned; }
    // The scan job marks the volume once its search has begun.
    void SetScanned(bool scanned) { m_scanned = scanned; }
    virtual bool Remount();
    // copies and current (each may be null) receive the number of copies of the
    // duplicated structure and the one in use; a copy past them (255) asks only.
    virtual bool SelectCopy(unsigned copy, quint8* copies, quint8* current) = 0;
    virtual CEntry* GetRootEntry() { return m_rootEntry; }
    virtual CEntry* GetFoundFolder() { return m_foundFolder; }
    virtual CEntry* GetFoundGroupFolder(int group);
    virtual int GetMetadataEntryCount() { return m_metadata.size(); }
    virtual CEntry* GetMetadataEntry(int index) { return m_metadata.value(index); }
    virtual bool IsKnownVolume(CVolume** match);
    virtual HealthRating GetQualityGrade(quint64* checksPassed, quint64* checksMade);
    virtual bool IsGoodQuality() { return false; }
    virtual bool SaveState(const QString& path, bool overwrite, const QString& comment, const QByteArray& clientData,
                           int* error);
    virtual bool LoadState(const QString& path, QByteArray* clientData, int* error);
    // Holds the volume against the system's mounts. Without a handle of its
    // own (a volume read out of image files) nothing is held, but a volume
    // whose image file the system has mounted through a loop device is
    // refused all the same.
    virtual bool Lock(int* error);
    virtual bool Dismount(bool force, int* error);
    virtual bool Unlock(int* error);
    virtual bool IsLocked();
    virtual bool SetDriveLetter(quint8 letter, int* error);
    // Families whose labels the kernel writes (VolumeLabels.h) write them
    // themselves, on the unmounted volume under the claim of its disk and as
    // one restore point of the disk's partition-table writer; the others ask
    // the system, which offers no call for it here.
    virtual bool SetLabel(const QString& label, int* error);
    // Why the last SetLabel failed, for the user; empty when the error code
    // says all there is.
    QString GetLabelRefusal() const { return m_labelRefusal; }
    virtual RaidKind GetRaidLayout(QVector<cStorage*>* partitions, quint32* stripeSectors);
    virtual bool IsSameVolume(CVolume* other) = 0;
    // A new entry of the family; with a parent it joins the parent's children.
    virtual CEntry* CreateEntry(CEntry* parent) = 0;
    virtual bool SaveToStream(CStateStream* stream);
    virtual bool LoadFromStream(CStateStream* stream, int version);
    virtual quint64 ScanBegin(bool full, int* stage, const QByteArray& options) = 0;
    virtual bool ScanStep(quint64 position, quint64* advance, quint64* folders, quint64* files, quint64* errorSector,
                          int* errorCount, unsigned* errorCode) = 0;
    virtual void ScanEnd(quint64 position, quint64* count, quint64 value) = 0;
    // Counts a found folder (firstSector -1) or file in the scan statistics.
    virtual void CountEntry(CEntry* entry, quint64 firstSector) = 0;
    virtual void SetWipeParameters(const QByteArray& pattern, int passes, quint32 flags, bool allocate) = 0;
    virtual bool WipeFreeSpace(CProcess* job, quint64 position, quint64* advance) = 0;
    virtual void ClearWipeParameters() = 0;
    virtual bool GetResizeLimits(quint64* minimumSectors, quint64* maximumSectors, quint64* usedBytes);
    virtual bool Mount() = 0;
    virtual HealthRating ComputeQualityGrade() = 0;

    // Sector transfer inside the volume with range check and boot-record overlay.
    bool TransferSectors(bool read, quint64 sector, quint32 count, char* buffer, int* error) override;
    void SetBootRecordImage(const char* record, quint32 length, quint64 primarySector, quint64 backupSector);
    const QByteArray& GetBootRecordImage() const { return m_bootImage; }
    // Merges the boot-record image into a transfer of volume bytes [byteOffset, +length).
    void MergeBootRecord(bool read, quint64 byteOffset, quint64 length, char* buffer);
    void Clear();

    // Files the signature search found; see the found-files source for the
    // rules. added, when given, receives the new file, or the one the folder
    // already held at that place (null when there is neither).
    bool AddFoundFile(unsigned typeCount, unsigned typeIndex, const QString& description, const QString& extension,
                      quint64 firstSector, quint64 firstSize, const quint64* pieces, const QString& fileName,
                      const QDateTime& created, quint8* foldersCreated, CEntry** added = nullptr);

    // Mount builds the tree through these; the volume owns what it is given.
    void SetRootEntry(CEntry* root) { m_rootEntry = root; }
    void AddMetadataEntry(CEntry* entry) { m_metadata.append(entry); }

    // Whether this volume was made from a scan find (and owns its partition).
    bool IsFoundVolume() const { return m_ownsPartition; }
    CPartition* GetPartition() const { return m_partition; }
    CPlatformFile* GetPlatformFile() const { return m_handle; }
    int GetVolumeNumber() const { return m_volumeNumber; }
    quint8 GetSectorShift() const { return m_sectorShift; }
    quint8 GetClusterShift() const { return m_clusterShift; }
    const QVector<PlatformVolumeExtent>& GetExtents() const { return m_extents; }
    // Why the last LoadFromStream failed; empty after a good load.
    QString GetStreamError() const { return m_streamError; }

protected:
    // The first step of a family's SetLabel: a volume found by a scan, one
    // not ready and a label the family cannot keep are refused (with the
    // reason kept for GetLabelRefusal).
    bool StartLabelWrite(const QString& label, int* error);
    // The volume's bytes straight from the disk, never through a cache or an
    // overlaid boot record.
    bool ReadDiskBytes(quint64 offset, quint32 length, QByteArray* out, int* error);
    // Writes the runs (byte offsets in the volume, bytes) of a label change
    // through the disk's partition-table writer as one restore point; then
    // the volume keeps the new label and counts as changed.
    bool WriteLabelRuns(const QVector<QPair<quint64, QByteArray>>& runs, const QString& label, int* error);
    bool RefuseLabel(int code, const QString& why, int* error);

    // Shared scan hooks of families that have no metadata scan of their own.
    quint64 ScanBeginRemountOnly(int* stage);
    bool ScanStepNone(quint64* advance, quint64* folders, quint64* files, quint64* errorSector, int* errorCount,
                      unsigned* errorCode);
    void DeleteMetadataEntries();
    bool FailLoad(const QString& reason);
    CDevice* OwningDevice() const;
    void OverlayBootRecord(bool read, quint64 sector, quint32 count, char* buffer);
    bool TransferThroughHandle(bool read, quint64 sector, quint32 count, char* buffer, int* error, bool* refused);
    bool TransferThroughDevice(bool read, quint64 sector, quint32 count, char* buffer, int* error);

    bool m_changed = false;
    quint64 m_checksPassed = None;
    quint64 m_checksMade = None;
    CPartition* m_partition = nullptr;
    bool m_ownsPartition = false;
    QString m_platformName;
    quint8 m_driveLetter = 255;
    int m_mediumKind = DeviceKindUnknown;
    bool m_ready = false;
    quint64 m_platformSize = 0;
    CPlatformFile* m_handle = nullptr;
    FileSystemKind m_fileSystem = FsUnknown;
    QString m_label;
    QString m_labelRefusal;
    quint32 m_serialNumber = 0;
    quint8 m_sectorShift = 9;
    QVector<PlatformVolumeExtent> m_extents;
    QString m_alternateName;
    QString m_deviceNode;
    int m_volumeNumber = 0;
    QDateTime m_creationTime;
    quint64 m_totalSectors = 0;
    quint64 m_clusterAreaStart = 0;
    quint8 m_clusterShift = 0;
    quint64 m_firstCluster = 0;
    quint64 m_lastCluster = 0;
    quint64 m_freeClusters = 0;
    CEntry* m_rootEntry = nullptr;
    QVector<CEntry*> m_metadata;
    CEntry* m_foundFolder = nullptr;
    QVector<CEntry*> m_foundGroups;
    bool m_scanned = false;
    quint64 m_bootPrimary = None;
    quint64 m_bootBackup = None;
    QByteArray m_bootImage;
    QString m_streamError;
};
