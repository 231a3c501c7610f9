#pragma once

// The ReFS volume, read only. Mount takes the boot sector (or its copy in the
// last sector), finds a checkpoint through the superblocks, collects the table
// references of the checkpoint and the object table, and reads the container
// table and fixed bands (version 3), the allocation bitmaps, the volume
// information and the folders "$Volume Metadata" and "$Root". Its metadata is
// copy-on-write and checksummed, so every write into the volume itself is
// refused. A file's data is written in place, straight to the clusters of its
// runs, unless the file keeps an integrity stream, whose checksums would no
// longer match.

#include "Core/CExtentList.h"
#include "Structures/ReFSTables.h"
#include "Volumes/CVolumeXXX.h"

class CVolumeReFS : public CVolumeXXX, public ReFSPageSource {
public:
    // Checks-passed bits.
    static constexpr quint64 BootValid = 0x001;
    static constexpr quint64 CopyValid = 0x002;
    static constexpr quint64 BootsIdentical = 0x004;
    static constexpr quint64 CheckpointsListed = 0x008;
    static constexpr quint64 TablesFound = 0x010;
    static constexpr quint64 ContainersFound = 0x020;
    static constexpr quint64 BitmapFound = 0x040;
    static constexpr quint64 ObjectTableRead = 0x080;
    static constexpr quint64 VolumeInfoRead = 0x100;
    static constexpr quint64 MetadataRead = 0x200;
    static constexpr quint64 RootRead = 0x400;

    CVolumeReFS(CPartition* partition, const PlatformVolumeInfo& info);
    // A volume the raw scan found over device sectors; Mount reads it.
    CVolumeReFS(CDevice* device, quint64 firstSector, quint64 sectorCount);
    ~CVolumeReFS() override;

    QByteArray QueryLayout(const QByteArray& request) override;
    quint64 GetMaxFileSize() override { return ~quint64(0); }
    bool IsClusterFree(quint64 cluster) override;
    bool ReadBootRecord(unsigned copy, char* buffer, quint64* byteOffset, int* error) override;
    bool GetBootRecordInfo(QByteArray* layout, int* recordSize, quint64* primaryOffset, quint64* backupOffset) override;
    bool SelectCopy(unsigned copy, quint8* copies, quint8* current) override;
    bool IsSameVolume(CVolume* other) override;
    CEntry* CreateEntry(CEntry* parent) override;
    quint64 ScanBegin(bool full, int* stage, const QByteArray& options) override;
    bool ScanStep(quint64 position, quint64* advance, quint64* folders, quint64* files, quint64* errorSector,
                  int* errorCount, unsigned* errorCode) override;
    bool SaveToStream(CStateStream* stream) override;
    bool LoadFromStream(CStateStream* stream, int version) override;
    bool Mount() override;
    HealthRating ComputeQualityGrade() override;

    // The volume itself is read only: every write is refused with a message.
    bool IsWritable() override { return false; }
    bool WriteBytes(quint64 offset, quint32 length, const char* buffer, int* error) override;
    bool TransferSectors(bool read, quint64 sector, quint32 count, char* buffer, int* error) override;
    // Tells the user why a write into the volume or one of its files failed.
    void RefuseWrite(const QString& what, const QString& why, int* error);
    // Whether the storage under the volume takes writes (a file's data goes there).
    bool CanWriteFileData() { return CVolumeXXX::IsWritable(); }
    // File data at a byte position of the volume, straight to its sectors; the
    // caller keeps to the clusters of one file's runs.
    bool WriteFileData(quint64 offset, quint32 length, const char* buffer, int* error);

    // ReFSPageSource
    bool IsVersion3() const override { return quint8(m_bootSector[0x28]) == 3; }
    quint32 ClusterBytes() const override { return 1u << (m_clusterShift + m_sectorShift); }
    quint32 VolumeSignature() const override { return m_volumeSignature; }
    void NoteValueInKey() override { m_valueInKeySeen = true; }
    bool ValueInKeySeen() const override { return m_valueInKeySeen; }
    quint64 TranslateCluster(quint64 cluster) const override;
    bool ReadPage(const quint64 address[4], QByteArray* buffer, int* error) override;
    quint64 PageBudget() const override;

    void TranslatePageRef(const quint64 in[4], quint64 out[4]) const;
    const QVector<ReFSTableRef>& GetTableRefs() const { return m_tableRefs; }
    const QVector<quint64>& GetContainerTable() const { return m_containerTable; }
    const CExtentList& GetAllocationMap() const { return m_allocationMap; }
    quint64 GetBackupBootOffset() const { return m_backupBootOffset; }
    quint64 GetFreeClusters() const { return m_freeClusters; }
    void Report(const QString& text);

private:
    bool ReadBootSectors();
    QVector<quint64> FindCheckpoints(QByteArray* work);
    bool UseCheckpoint(const QByteArray& page, quint64 address, int index);
    void ReadTables(QVector<QVector<ReFSBitmapRow>>* lists);
    void BuildAllocationMap(const QVector<QVector<ReFSBitmapRow>>& lists);
    bool ReadMetadataPage(quint64 address, QByteArray* page);
    void AddFolderEntry(quint64 id, const QString& name, bool root);
    // The recovery program's mount: an empty root folder from the start, so a
    // volume whose tables are gone still has a place for what a search finds.
    void MakeProvisionalRoot();
    void TakeRootRecord(const QByteArray& page, quint64 expected, quint64 checksum);

    QByteArray m_bootSector;
    quint64 m_backupBootOffset = 0;
    quint32 m_volumeSignature = 0;
    QVector<quint64> m_containerTable;
    QVector<CExtentList> m_fixedBands;
    CExtentList m_allocationMap;
    QVector<ReFSTableRef> m_tableRefs;
    QVector<ReFSBitmapRow> m_flatRows;
    bool m_valueInKeySeen = false;
    bool m_provisionalRoot = false;
};
