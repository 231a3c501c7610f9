#pragma once

// The JFS volume. Mount reads and compares the primary and the secondary
// aggregate superblock, chooses a copy, then checks the aggregate inode
// tables, the aggregate inode maps and the block allocation map; every check
// that passes sets a bit of the check word (JfsCheck) and the grade follows
// from it. A mount never fails as a whole and builds only the root entry:
// the folder tree exists once the volume scan has walked the fileset's
// inodes and the folders' directory trees.
//
// Every metadata read goes through the volume handle, one byte run over the
// volume from its start offset (0 on a partition, the found superblock's
// place for a volume the raw scan found).

#include "CEntryJFS.h"
#include "JfsScanRecord.h"
#include "JfsStructures.h"
#include "Volumes/CVolumeXXX.h"

#include <QString>
#include <QVector>

#include <memory>

class CEntryHandle;
class CProcess;
class CStateStream;
class QTextCodec;
struct JfsDirEntryRecord;
struct JfsScanState;

class CVolumeJFS : public CVolumeXXX {
public:
    static const QString RootName;
    static const QString LostFoundName;
    static constexpr quint32 RootAttributes = 0x40000016;
    static constexpr quint64 MaxFileSize = 0x4000000000000000ull;

    CVolumeJFS(CPartition* partition, const PlatformVolumeInfo& info);
    CVolumeJFS(CDevice* device, const JfsScanRecord& found);
    ~CVolumeJFS() override;

    bool Mount() override;
    bool Remount() override;
    bool SelectCopy(unsigned copy, quint8* copies, quint8* current) override;
    // The copy count and the copy in use (0 primary, 1 secondary).
    void GetCopies(unsigned* count, unsigned* current) const;
    HealthRating ComputeQualityGrade() override;
    bool IsGoodQuality() override;
    bool IsSameVolume(CVolume* other) override;
    quint64 GetFreeSpace() override;
    bool IsClusterFree(quint64) override { return false; }
    quint64 GetMaxFileSize() override { return MaxFileSize; }
    CEntry* CreateEntry(CEntry* parent) override;
    bool SaveToStream(CStateStream* stream) override;
    bool LoadFromStream(CStateStream* stream, int version) override;

    // The scan (see the scan source): one unit per fileset inode.
    quint64 ScanBegin(bool full, int* stage, const QByteArray& options) override;
    bool ScanStep(quint64 position, quint64* advance, quint64* folders, quint64* files, quint64* errorSector,
                  int* errorCount, unsigned* errorCode) override;
    void ScanEnd(quint64 position, quint64* count, quint64 value) override;
    void CountEntry(CEntry*, quint64) override {}

    // The superblock and the free-space wipe (see the wipe source).
    bool ReadBootRecord(unsigned copy, char* buffer, quint64* byteOffset, int* error) override;
    bool GetBootRecordInfo(QByteArray* layout, int* recordSize, quint64* primaryOffset,
                           quint64* backupOffset) override;
    bool WriteBootRecord(const char* record, unsigned length) override;
    using CVolumeXXX::SetWipeParameters;
    using CVolumeXXX::WipeFreeSpace;
    quint64 SetWipeParameters(CProcess* job, bool wipeFreeSpace);
    bool WipeFreeSpace(const char* pattern, quint64 length, bool* ignoreAll);
    void ClearWipeParameters() override;
    quint64 GetWipeProgress() const { return m_wipeDone; }

    const JfsGeometry& GetGeometry() const { return m_geometry; }
    quint64 GetCheckWord() const { return m_check; }
    bool IsSuspect() const { return m_suspect; }
    int GetOrigin() const { return m_origin; }
    quint16 GetStartOffset() const { return m_startOffset; }
    const JfsScanRecord* GetFoundRecord() const { return m_found.get(); }
    CEntryHandle* GetVolumeRuns() const { return m_runs.get(); }
    CEntryHandle* GetBlockMapRuns() const { return m_blockMap.get(); }
    CEntryHandle* GetFilesetMapRuns() const { return m_filesetMap.get(); }
    CEntryHandle* GetExtentRuns() const { return m_extents.get(); }

    // Aggregate inode tables and maps (see the maps source).
    bool CheckAggregateInodeMap(const char* inode1, bool primary);
    CEntryHandle* LoadBlockMap(const char* inode2);
    qint64 FindMapPage(quint64 iag, int map);
    bool LocateInode(quint64 inode, int map, qint64* position, bool* allocated);
    // Opens the fileset's inode map and inode extents; the map's bytes, 0 on failure.
    quint64 OpenFilesetInodeMap();
    void ReleaseFilesetMaps();
    // The fileset's inode count (4096 per IAG); 0 without an open map.
    quint64 FilesetInodeCount() const;
    // Data runs of a regular file of the fileset (byte values; -1 starts a hole).
    bool ReadInodeRuns(quint64 inode, QVector<quint64>* starts, QVector<quint64>* lengths, quint64* bytes);

    bool ReadVolumeBytes(quint64 offset, quint32 length, char* buffer, int* error);
    // Sends "%1: text" with the display name to the kernel's internal events.
    void Report(const QString& text);
    void MakeLabelDecoder();

private:
    void CreateRoot(quint64 id);
    void ResetHandles();
    void CheckAggregate();
    bool CheckAitCopy(quint64 position, QByteArray* inodes);
    CEntryHandle* MakeFilesetMapHandle(quint64 aitPosition);
    bool CollectMapRuns(const char* page, int depth, quint64* pages, QVector<quint64>* starts,
                        QVector<quint64>* lengths);
    CEntryHandle* MakeExtentHandle();
    bool CheckIagPlace(const char* iag, quint64 number, quint64 volumePosition) const;
    bool CollectFileRuns(const char* page, int depth, quint64* expected, QVector<quint64>* starts,
                         QVector<quint64>* lengths);
    // The scan.
    void ClearScanState();
    bool ReadDirectory(CEntryJFS* folder, const char* inode, quint64 inodeNumber, quint64 inodePosition);
    void ReadDirEntry(CEntryJFS* folder, const char* table, int slot, int limit);
    bool CheckDirPage(const char* page, quint64 address, quint32 length) const;
    void WalkDirPages(CEntryJFS* folder, quint64 inodeNumber, QByteArray page);
    void LinkDirEntry(JfsDirEntryRecord& record);
    void AttachOrphanFolder(CEntryJFS* folder);
    CEntryJFS* LostFound();
    // Wipe.
    QString WipeRefusal();
    void ReportMapError(quint64 page);

    int m_origin = 1;
    bool m_suspect = false;
    quint16 m_startOffset = 0;
    quint64 m_check = 0;
    JfsGeometry m_geometry;
    std::unique_ptr<CEntryHandle> m_runs;
    std::unique_ptr<CEntryHandle> m_blockMap;
    std::unique_ptr<CEntryHandle> m_filesetMap;
    std::unique_ptr<CEntryHandle> m_extents;
    QTextCodec* m_codec = nullptr;
    std::unique_ptr<JfsScanState> m_scan;
    std::unique_ptr<JfsScanRecord> m_found;
    // The wipe between SetWipeParameters and ClearWipeParameters.
    CProcess* m_wipeJob = nullptr;
    bool m_wipeFree = false;
    bool m_wipeLocked = false;
    quint64 m_wipeTotal = 0;
    quint64 m_wipeDone = 0;
    quint64 m_wipeStep = 0;
    QByteArray m_wipeControl;
};
