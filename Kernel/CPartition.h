#pragma once

// A partition: a range of its device's sectors (or a storage of its own, for the
// volumes of virtual devices) with the raw table entry it came from, its
// sub-partitions or the volume recognised on it.

#include "CStorageBase.h"
#include "PlatformRecords.h"

#include <QByteArray>
#include <QHash>
#include <QVector>

class CDevice;
class CVolume;

// The raw 128-byte table entry as stored on disk: a GPT entry, or an MBR/EBR
// entry at bytes 32..47 with zeros elsewhere; all zeros for other partitions.
struct PartitionEntryInfo {
    quint8 bytes[128] = {};
};
static_assert(sizeof(PartitionEntryInfo) == 128, "table entry record is 128 bytes");

class CPartition : public CStorageBase {
public:
    // A partition from a table entry or a computed range; entry may be null. The
    // caller appends it to its owner's list and announces it. A first sector of
    // all ones makes the scanner's temporary whole-device partition.
    CPartition(CDevice* device, CPartition* parent, bool active, const PartitionEntryInfo* entry, quint64 segment,
               quint64 firstSector, quint64 sectorCount, FileSystemKind kind, bool recognize,
               const PlatformVolumeInfo* mountedVolume, const QString& name);
    // A plain range of the device with no table entry and no recognition; parent
    // names the container when it is a partition.
    CPartition(CDevice* device, cStorage* parent, quint64 firstSector, quint64 sectorCount, int kind);
    // A partition of a virtual device over its own storage (ownership of space
    // passes here). owner is the virtual device, or the origin partition of a
    // snapshot. Appends itself to the device's partition list.
    CPartition(cStorage* owner, cStorage* space, const PlatformVolumeInfo* mountedVolume, const QString& name);
    ~CPartition() override;

    CPartition(const CPartition&) = delete;
    CPartition& operator=(const CPartition&) = delete;

    // Partition operations
    quint64 GetSegment() const { return m_segment; }
    FileSystemKind GetType() const { return m_kind; }
    bool IsActive() const { return m_active; }
    void GetTableEntry(PartitionEntryInfo* out) const;
    // The sectors its table entry gives it (discovery cuts a partition at the
    // disk's end); its own count when it has no entry.
    quint64 GetEntrySectors() const;
    // Whether the partition and its table entry end inside the device; why
    // not, for the user, when they do not.
    bool FitsDevice(QString* why);
    int GetVolumeCount() const;
    CVolume* GetVolume(int index) const;
    CVolume* GetOwnVolume() const { return m_volume; }
    CVolume* GetAttachedVolume() const { return m_attachedVolume; }

    unsigned CountUnallocated() const;
    CPartition* FindUnallocated(unsigned index);
    void DeleteContents();
    // The whole transfer contract (clip, zero fill, false when clipped) over the
    // partition's backing.
    bool TransferSectors(bool read, quint64 sector, quint32 count, char* buffer, int* error) override;
    // Recognises the file system and builds its volume; null when none was built.
    CVolume* RecognizeVolume(const PlatformVolumeInfo* mountedVolume, FileSystemKind kind);

    // Used by the volume base, the readers and the device.
    void SetVolume(CVolume* volume) { m_volume = volume; }
    void SetAttachedVolume(CVolume* volume) { m_attachedVolume = volume; }
    void SetType(FileSystemKind kind) { m_kind = kind; }
    // The pool partition of a virtual ZFS device follows each assembly.
    void SetName(const QString& name) { m_name = name; }
    void SetTotalSectors(quint64 sectorCount) { m_sectorCount = sectorCount; }
    CDevice* GetOwningDevice() const { return m_device; }
    CPartition* GetContainer() const { return m_parent; }
    const QVector<CPartition*>& GetChildren() const { return m_children; }
    void AppendChild(CPartition* child) { m_children.append(child); }
    // Discovery reorders the sub-partitions and inserts gaps between them.
    void SetChildren(const QVector<CPartition*>& children) { m_children = children; }
    cStorage* GetOwnStorage() const { return m_ownStorage; }
    CPartition* GetSnapshotBase() const { return m_snapshotBase; }
    // The device moves later partitions of a virtual device down when one goes.
    void MoveFirstSector(qint64 delta) { m_firstSector += quint64(delta); }

    // cStorage
    bool IsReady() override;
    bool HasFatalError() override;
    bool IsWritable() override;
    cStorage* GetParent() override;
    int GetChildCount() override;
    cStorage* GetChild(int index) override;
    StorageLevel GetKind() override { return StorageLevelPartition; }
    cStorage* GetDevice() override;
    QString GetDisplayName() override;
    quint64 GetTotalSize() override;
    quint32 GetSectorSize() override;
    quint32 GetPhysicalSectorSize() override;
    quint64 GetFirstSector() override { return m_firstSector; }
    quint64 GetTotalSectors() override { return m_sectorCount; }
    bool ReadSectors(quint64 sector, quint32 count, char* buffer, int* error) override;
    bool WriteSectors(quint64 sector, quint32 count, const char* buffer, int* error) override;
    bool Flush(int* error) override;
    bool Close(bool withChildren) override;

private:
    // Volume-manager and pool member probes (LVM2, ZFS, Storage Spaces) run here;
    // true when one of them took the partition over.
    bool ProbeMember(const PlatformVolumeInfo* mountedVolume);
    bool ProbeLvmMember();
    bool ProbeWssMember();
    // The volume of an unrecognised file system over the temporary whole-device range.
    void AttachUnknownVolume(const PlatformVolumeInfo& record);

    void ReadSnapshotStore();
    void ReleaseSnapshotStore();
    bool TransferBacking(bool read, quint64 sector, quint32 count, char* buffer, int* error);
    bool ReadSnapshot(quint64 sector, quint32 count, char* buffer, int* error);
    bool TransferVolumePart(bool read, quint64 byteOffset, quint64 bytes, char* buffer, int* error);

    CDevice* m_device = nullptr;
    cStorage* m_ownStorage = nullptr;
    CPartition* m_parent = nullptr;
    bool m_active = false;
    PartitionEntryInfo m_tableEntry;
    quint64 m_segment = 0;
    quint64 m_firstSector = 0;
    quint64 m_sectorCount = 0;
    FileSystemKind m_kind = FsUnknown;
    QVector<CPartition*> m_children;
    CVolume* m_volume = nullptr;
    CVolume* m_attachedVolume = nullptr;
    QString m_name;

    // Snapshot over a copy-on-write store: chunks found in the exception table
    // come from the store, the others from the origin partition.
    CPartition* m_snapshotBase = nullptr;
    quint32 m_chunkSectors = 0;           // in this partition's sectors
    quint64 m_exceptionCount = 0;
    QByteArray m_exceptions;
    QHash<quint64, quint64> m_exceptionMap;   // origin chunk -> store chunk, first entry wins
    QVector<CPartition*> m_snapshots;
};
