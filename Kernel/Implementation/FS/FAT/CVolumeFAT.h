#pragma once

// A FAT12, FAT16 or FAT32 volume: mounts from an in-memory copy of its boot
// sector, keeps its boot copies, FAT copies and root folder as metadata entries,
// checks each structure it can, counts the free clusters and reads single FAT
// entries for the cluster chains of its entries.
//
// The entry width follows the cluster count (below 4085 is FAT12, below 65525
// FAT16), never the size of the FAT alone: a floppy's FAT with slack stays FAT12.
// FAT32 entries are masked to their 28 bits.
//
// The deleted-folder scan looks through the free clusters for the first
// cluster of a lost folder and hangs those no other folder holds under
// "! Lost & Found !". The wipe (see CVolumeFatFamily) takes the FAT's word
// for which clusters are free.

#include "FS/FatFamily/CVolumeFatFamily.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QVector>

#include <map>
#include <set>

class CEntryFAT;

class CVolumeFAT : public CVolumeFatFamily {
public:
    // GetFatEntry maps every reserved, bad and end-of-chain value into
    // 0x7FFFFFF0..0x7FFFFFFF on all widths.
    static constexpr quint32 BadCluster = 0x7FFFFFF7;
    static constexpr quint32 FirstEndOfChain = 0x7FFFFFF8;
    static constexpr quint32 LastEndOfChain = 0x7FFFFFFF;
    // A FAT entry that could not be read: neither free nor a cluster.
    static constexpr quint32 ReadFailure = 0xFFFFFFFF;

    // The partition factory's volume: boot sector 0, or sector 6 on FAT32.
    CVolumeFAT(CPartition* partition, const PlatformVolumeInfo& info);
    // A volume a raw scan found, mounted from the given 512-byte boot sector.
    CVolumeFAT(CDevice* device, quint64 firstSector, quint64 sectorCount, FileSystemKind kind, const QString& label,
               quint32 serialNumber, quint8 sectorShift, quint64 checksPassed, quint64 checksDone,
               const QByteArray& bootSector, const QDateTime& creationTime);
    ~CVolumeFAT() override;

    QByteArray QueryLayout(const QByteArray& request) override;
    quint64 GetMaxFileSize() override;
    // Counts the free clusters on the first call after a mount.
    quint64 GetFreeSpace() override;
    bool IsClusterFree(quint64 cluster) override;
    quint64 SectorToCluster(quint64 sector) override;
    bool GetBootRecordInfo(QByteArray* layout, int* recordSize, quint64* primaryOffset,
                           quint64* backupOffset) override;
    bool WriteBootRecord(const char* record, unsigned length) override;
    // The boot sector copies and the root folder's label record; refused on a
    // dirty volume and when the root folder has no free record.
    bool SetLabel(const QString& label, int* error) override;
    bool IsSameVolume(CVolume* other) override;
    CEntry* CreateEntry(CEntry* parent) override;
    bool SaveToStream(CStateStream* stream) override;
    bool LoadFromStream(CStateStream* stream, int version) override;
    quint64 ScanBegin(bool full, int* stage, const QByteArray& options) override;
    bool ScanStep(quint64 position, quint64* advance, quint64* folders, quint64* files, quint64* errorSector,
                  int* errorCount, unsigned* errorCode) override;
    void ScanEnd(quint64 position, quint64* count, quint64 value) override;
    // Also marks a found entry too large for FAT.
    void CountEntry(CEntry* entry, quint64 firstSector) override;
    // The wipe of one file's slack, or of one folder and everything below it;
    // first cluster 0 is the root. A damaged folder or file is left as it is
    // with a notice to the job. False on Abort or when the job stops. A wipe
    // is refused on a volume that is dirty, damaged, read-only or mounted by
    // the system.
    bool WipeFolderTree(const char* pattern, bool* readIgnoreAll, bool* writeIgnoreAll, bool isFolder,
                        quint32 firstCluster, quint32 size, const QString& path);
    // The first clusters of the folders below the folder, breadth first. A
    // folder met twice or nested too deep is not walked again.
    QVector<quint32> CollectSubfolderClusters(CEntry* folder);
    // What a cluster holds for the walk of a deleted folder. head: the
    // folder's first cluster, whose records are taken as they are; any other
    // holds records when it has no dot records (a folder of its own begins
    // with those) and every record up to an end mark is a plausible one.
    enum FolderCluster { NoRecords, RecordsEnded, RecordsFill };
    FolderCluster ExamineFolderCluster(quint32 cluster, bool head);
    // Whether the cluster still heads the folder: "." names the cluster and
    // ".." the parent's first cluster.
    bool HeadsFolder(quint32 cluster, quint32 parentCluster);
    // The first free cluster after `after` that holds folder records (and so
    // is not a folder's first cluster) and that no other deleted folder's
    // walk took, however far on; 0 when none. owner: the first cluster of
    // the folder that walks. What it learns of each cluster is kept until
    // the next mount, so that the walks of many deleted folders read each
    // free cluster once.
    quint32 NextRecordCluster(quint32 after, quint32 owner);
    // A cluster that the walk of the deleted folder starting at owner took for its records.
    void ClaimFolderCluster(quint32 cluster, quint32 owner)
    {
        if (!m_claimedFolderClusters.contains(cluster))
            m_claimedFolderClusters.insert(cluster, owner);
    }
    // One bit per cluster, set for a free one, from the active FAT read in
    // blocks; the free count beside it. False when the volume has no FAT.
    bool ReadFreeMap(QByteArray* map, quint64* freeCount);
    bool Mount() override;

    // The value of one FAT entry of the active copy (see the constants above);
    // 0 means free.
    quint32 GetFatEntry(quint32 cluster);
    quint8 GetFatBits() const { return m_fatBits; }
    int GetFatCopyCount() const override { return m_fatCopies.size(); }
    // Clusters followed by chain walks so far.
    quint64 GetChainSteps() const { return m_chainSteps; }
    void AddChainSteps(quint64 steps) { m_chainSteps += steps; }
    // The chain steps that folder listings may still spend on building their
    // new entries' runs at once (see CEntryFAT).
    quint64 GetListingWalk() const { return m_listingWalk; }
    void SpendListingWalk(quint64 steps) { m_listingWalk -= qMin(steps, m_listingWalk); }
    // The first live label record of the root names the volume.
    void SetLabelFromRoot(const QString& label, const QDateTime& created)
    {
        m_label = label;
        m_creationTime = created;
    }

private:
    void ChooseBootSector();
    bool MountGeometry(quint64* rootSector, quint32* fatSectors);
    bool ChooseFatBits(quint32 fatSectors);
    void MountBootEntries();
    void MountFatCopies(quint32 fatSectors);
    void MountRoot(quint64 rootSector);
    bool IsGoodFatHead(CEntryFAT* copy);
    CEntryFAT* AddFixedEntry(const char* name, quint64 sector, quint64 sectors, quint64 size, quint32 attributes);
    CEntryFatFamily* BootCopy(unsigned copy) const override;
    // Only FAT32 keeps one.
    bool KeepsBootCopy() const override { return m_fileSystem == FsFat32; }
    int BootSectorSize() const override;
    quint64 CountFreeClusters();
    void CountFreeClustersOnce();
    quint32 DecodeFatValue(quint32 cluster, quint32 raw) const;
    bool IsFat32() const { return m_fileSystem == FsFat32; }
    quint64 EntrySector(CEntryFAT* entry) const;
    template <typename Visit>
    void VisitFatValues(Visit visit);
    template <typename Whole, typename Single>
    void VisitFatBlocks(Whole whole, Single single);

    // Scan
    void ScanCluster(quint64 cluster);
    void WalkLostTree(CEntry* folder, quint64* folders, quint64* files, QVector<quint32>* clusters);
    // headless: a cluster of records without the dot records of a folder's first cluster.
    CEntryFAT* MakeLostFolder(CEntry* parent, quint32 cluster, bool headless = false);
    // A free cluster looked at for folder records, and whether it holds some.
    void NoteRecordCluster(quint32 cluster, bool holds);
    void NoteClustersLooked(quint32 first, quint32 end);
    void ForgetRecordClusters();

    // Wipe
    QString WipeRefusal(bool withTree) override;
    quint64 WipeUnits() override;
    bool WipeFreeClusters(const char* pattern, bool* writeIgnoreAll) override;
    bool WipeRootFolder(const char* pattern, bool* readIgnoreAll, bool* writeIgnoreAll) override;
    void ForgetFreeClusters() override { ForgetRecordClusters(); }
    QString DirtyMark();
    QString CheckTreeForWipe();
    quint64 AddFixedRootRuns(CEntryHandle* handle);

    quint8 m_fatBits = 0;
    CEntryFAT* m_bootEntry = nullptr;
    CEntryFAT* m_bootMirrorEntry = nullptr;
    QVector<CEntryFAT*> m_fatCopies;
    // First sector of the data area (cluster 2).
    quint64 m_dataStart = 0;
    quint64 m_chainSteps = 0;
    quint64 m_listingWalk = 0;
    bool m_freeCounted = false;

    // Deleted-folder scan, between ScanBegin and ScanEnd.
    quint64 m_scanTotal = 0;
    QVector<quint32> m_nestedFolderClusters;
    QByteArray m_scanFreeMap;
    // Free clusters holding folder records that are no folder's first
    // cluster, in the order found.
    QVector<quint32> m_scanRecordClusters;

    // Free clusters looked at for folder records (ranges: first cluster to
    // one past the last), those of them that hold records, and the clusters
    // that deleted folders' walks took, since the mount.
    std::map<quint32, quint32> m_recordsLooked;
    std::set<quint32> m_recordClusters;
    QHash<quint32, quint32> m_claimedFolderClusters;
};
