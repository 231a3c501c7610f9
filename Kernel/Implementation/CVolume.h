#pragma once

// Base of every mounted volume: its number, root path, drive letter and entry tree.
// The file-system families derive from it.

#include "CStorageBase.h"
#include "PlatformRecords.h"

class CEntry;
class CPartition;
class CPlatformFile;

class CVolume : public CStorageBase {
public:
    CVolume(CPartition* partition, const PlatformVolumeInfo& info);
    ~CVolume() override;

    QString GetGuidName() const { return m_info.rootPath; }
    // 0..25 for a letter; otherwise the volume number with bit 31 set.
    int GetDriveLetter() const;
    int GetVolumeNumber() const { return m_number; }
    FileSystemKind GetFileSystemType() const { return FileSystemKind(m_info.fileSystem); }
    QString GetLabel() const { return m_info.label; }
    quint32 GetSerialNumber() const { return m_info.serialNumber; }
    CPlatformFile* GetPlatformFile() const { return m_info.handle; }
    CPartition* GetPartition() const { return m_partition; }
    CEntry* GetRootEntry() const { return m_rootEntry; }
    // Takes ownership of the root folder of the entry tree.
    void SetRootEntry(CEntry* root);

    bool IsReady() override;
    bool HasFatalError() override;
    bool IsWritable() override;
    cStorage* GetParent() override;
    int GetChildCount() override;
    cStorage* GetChild(int index) override;
    StorageLevel GetKind() override { return StorageLevelVolume; }
    cStorage* GetDevice() override;
    QString GetDisplayName() override;
    quint64 GetTotalSize() override { return GetTotalSectors() * GetSectorSize(); }
    quint32 GetSectorSize() override;
    quint32 GetPhysicalSectorSize() override;
    quint64 GetFirstSector() override;
    quint64 GetTotalSectors() override;
    bool Flush(int* error) override;
    bool Close(bool withChildren) override;
    bool TransferSectors(bool read, quint64 sector, quint32 count, char* buffer, int* error) override;

protected:
    CPartition* m_partition;
    PlatformVolumeInfo m_info;
    int m_number = 0;
    CEntry* m_rootEntry = nullptr;
};
