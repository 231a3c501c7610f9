#pragma once

// The APFS container as one volume, read-only. Mount finds the container
// superblock of the newest checkpoint whose object map reads, accepts the
// volumes that are neither damaged nor encrypted nor of a kind this reader
// cannot read, reads each one's file-system tree whole into a record list, and
// shows the container's and each volume's metadata objects as entries. With
// one volume, that volume's "root" folder is the root; with several, a folder
// per volume under "$Container", and SelectCopy chooses one.
//
// The space manager's bitmap blocks answer IsClusterFree, one cached block at
// a time. The saved state holds the superblocks and record lists, so that a
// loaded volume lists folders and reads files without reading the container.

#include "Structures/ApfsStructures.h"
#include "Volumes/CVolumeXXX.h"

#include <QByteArray>
#include <QHash>
#include <QVector>

class CEntry;
class CEntryApFS;
class CStateStream;

class CVolumeApFS : public CVolumeXXX {
public:
    // Checks-passed bits.
    static constexpr quint64 CheckpointFound = 0x1;
    static constexpr quint64 FirstBlockValid = 0x2;
    static constexpr quint64 CheckpointMatches = 0x4;
    static constexpr quint64 AllTreesRead = 0x8;
    static constexpr quint64 SomeTreeRead = 0x10;
    static constexpr quint64 ChecksDefined = 0x1F;
    static constexpr quint8 NotChosen = 255;
    // Saved-state limits; a mount never produces more.
    static constexpr quint32 MaxStateRecords = 1u << 26;

    CVolumeApFS(CPartition* partition, const PlatformVolumeInfo& info);
    // A container found by the raw scan over device sectors; Mount reads it.
    CVolumeApFS(CDevice* device, quint64 firstSector, quint64 sectorCount, quint8 sectorShift);
    ~CVolumeApFS() override;

    QByteArray QueryLayout(const QByteArray& request) override;
    bool IsClusterFree(quint64 cluster) override;
    bool ReadBootRecord(unsigned copy, char* buffer, quint64* byteOffset, int* error) override;
    bool GetBootRecordInfo(QByteArray* layout, int* recordSize, quint64* primaryOffset, quint64* backupOffset) override;
    bool SelectCopy(unsigned copy, quint8* copies, quint8* current) override;
    bool IsSameVolume(CVolume* other) override;
    CEntry* CreateEntry(CEntry* parent) override;
    bool SaveToStream(CStateStream* stream) override;
    bool LoadFromStream(CStateStream* stream, int version) override;
    bool Remount() override;
    bool Mount() override;
    HealthRating ComputeQualityGrade() override;

    quint64 GetChosenBlock() const { return m_chosenBlock; }
    quint64 GetChecksPassed() const { return m_checksPassed; }
    quint32 GetBlockSize() const;
    quint64 GetBlockCount() const;
    quint8 GetSelectedVolume() const { return m_selected; }
    int GetAcceptedVolumeCount() const { return m_volumes.size(); }
    const QByteArray& GetVolumeSuperblock(int index) const { return m_volumes.at(index); }
    int GetRecordListCount() const { return m_records.size(); }
    const QVector<ApFS_FsRecord>& GetRecords(int list) const { return m_records.at(list); }
    // Chunks of the space manager (empty: no free-space information).
    int GetChunkCount() const { return m_bitmapBlocks.size(); }

    // Records of a list whose parent is the given record, in list order.
    const QVector<int>& ChildrenOf(int list, qint64 parent);
    // An entry for record index of list under parent, announced.
    CEntryApFS* MakeRecordEntry(int list, int index, CEntry* parent);

private:
    void Report(const QString& text);
    ApfsBlockReader BlockReader();
    bool ReadBlock(quint64 block, QByteArray* out);
    void ComputeGeometry();
    CEntryApFS* MakeMetadataFile(const QString& name, quint64 id, quint64 block, CEntry* parent);
    void Announce(CEntry* entry);
    bool TryCheckpoint(quint64 xid, ApFS_ObjectMap* map, quint64* treeBlock);
    void AcceptVolumes(const ApFS_ObjectMap& map, quint64 treeBlock, quint64 xid);
    void MountVolume(int k, quint64 xid, QVector<CEntry*>* roots);
    // The root lies inside the "$Container" tree when a volume is selected:
    // the base must not delete it on its own as well.
    void ForgetNestedRoot();
    CEntry* FindSelectedRoot();

    quint64 m_chosenBlock = 0;
    QByteArray m_image;
    QByteArray m_firstBlock;
    QVector<quint64> m_bitmapBlocks;
    qint64 m_cachedChunk = 0;
    QByteArray m_bitmap;
    QVector<QByteArray> m_volumes;
    QVector<quint64> m_volumeBlocks;
    QVector<QVector<ApFS_FsRecord>> m_records;
    quint8 m_selected = NotChosen;
    // Superblocks found in the checkpoint descriptor area: block and xid.
    QVector<QPair<quint64, quint64>> m_checkpoints;
    QVector<QPair<quint64, quint64>> m_spaceManagers;
    quint64 m_mapTreeBlock = 0;
    // Built on the first folder read of a list, so that listing every folder
    // does not scan the whole list once per folder.
    QVector<QHash<qint64, QVector<int>>> m_byParent;
};
