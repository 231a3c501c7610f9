#pragma once

// An exFAT volume: mounts from the main boot region (or the backup one when the
// main one is damaged), keeps both boot regions, the FAT copies and the root
// folder as metadata entries, finds the allocation bitmap and the up-case table
// through the root, counts free clusters from the bitmap, grades what it
// checked, searches free clusters for the folders of deleted trees, and wipes
// (see CVolumeFatFamily) taking the bitmap's word for which clusters are free.
// Every layout field is checked against the volume before it is used.

#include "FS/FatFamily/CVolumeFatFamily.h"

#include <QByteArray>
#include <QPair>
#include <QSet>
#include <QVector>

class CEntryEXFAT;

class CVolumeEXFAT : public CVolumeFatFamily {
public:
    // A FAT entry that could not be read.
    static constexpr quint32 ReadFailure = 0;
    static constexpr quint32 EndOfChain = 0xFFFFFFFF;

    // The partition factory's volume: boot sector 0, else sector 12.
    CVolumeEXFAT(CPartition* partition, const PlatformVolumeInfo& info);
    // A volume a raw scan found, mounted from the given 512-byte boot sector.
    CVolumeEXFAT(CDevice* device, quint64 firstSector, quint64 sectorCount, const QString& label,
                 quint64 checksPassed, quint64 checksDone, const QByteArray& bootSector);
    ~CVolumeEXFAT() override;

    quint64 GetMaxFileSize() override;
    bool IsClusterFree(quint64 cluster) override;
    bool GetBootRecordInfo(QByteArray* layout, int* recordSize, quint64* primaryOffset,
                           quint64* backupOffset) override;
    bool WriteBootRecord(const char* record, unsigned length) override;
    // The root folder's label record; refused on a dirty volume.
    bool SetLabel(const QString& label, int* error) override;
    bool IsSameVolume(CVolume* other) override;
    CEntry* CreateEntry(CEntry* parent) override;
    bool SaveToStream(CStateStream* stream) override;
    bool LoadFromStream(CStateStream* stream, int version) override;
    quint64 ScanBegin(bool full, int* stage, const QByteArray& options) override;
    bool ScanStep(quint64 position, quint64* advance, quint64* folders, quint64* files, quint64* errorSector,
                  int* errorCount, unsigned* errorCode) override;
    void ScanEnd(quint64 position, quint64* count, quint64 value) override;
    // A wipe is refused on a volume that is not writable, in use by the
    // system, dirty or damaged.
    bool Mount() override;

    // The next cluster of a chain in the selected FAT copy; ReadFailure when the
    // entry cannot be read.
    bool GetFatEntry(quint32 cluster, quint32* value);
    int GetFatCopyCount() const override { return m_fatCopies.size(); }
    const QVector<quint16>& GetUpcaseTable() const { return m_upcaseTable; }

    // The root folder's special records, as its reading meets them.
    void OfferBitmap(CEntryEXFAT* entry, int slot);
    void OfferUpcase(CEntryEXFAT* entry);
    void SetLabelFromRoot(const QString& label) { m_label = label; }
    // The deleted-folder scan's lost-and-found folder, once the scan made it.
    CEntryEXFAT* GetLostAndFound() const { return m_lostAndFound; }

    // A chain (or contiguous data) of `count` clusters from `first`, as runs
    // of clusters; with `toEnd` the chain runs to its end mark instead. False
    // when it leaves the heap, comes back on itself or a FAT entry cannot be
    // read; the runs found so far stay.
    bool DataRuns(quint32 first, bool usesFatChain, quint64 count, bool toEnd,
                  QVector<QPair<quint32, quint32>>* runs);

private:
    friend bool EXFAT_WipeEntry(CVolumeEXFAT* volume, const char* pattern, bool* readIgnoreAll,
                                bool* writeIgnoreAll, bool isFolder, quint32 firstCluster, bool usesFatChain,
                                quint64 dataLength, const QString& path);

    void ChooseBootSector();
    void MountBootEntries();
    void MountFatCopies();
    void MountRoot();
    CEntryEXFAT* AddFixedEntry(const QString& name, quint64 sector, quint64 sectors, quint64 size,
                               quint64 validLength);
    CEntryFatFamily* BootCopy(unsigned copy) const override;
    bool KeepsBootCopy() const override { return true; }
    int BootSectorSize() const override;
    CEntryEXFAT* ActiveBitmap() const;
    quint64 CountFreeClusters();
    // The last cluster that lies inside the volume as well as inside the heap.
    quint64 LastHeldCluster() const;
    CEntryEXFAT* LostAndFound();
    void AddLostFolder(quint32 cluster, QSet<quint32>* inTree);
    QString WipeRefusal(bool withTree) override;
    quint64 WipeUnits() override { return m_lastCluster - m_firstCluster + 1; }
    bool WipeFreeClusters(const char* pattern, bool* writeIgnoreAll) override;
    bool WipeRootFolder(const char* pattern, bool* readIgnoreAll, bool* writeIgnoreAll) override;
    QString CheckTreeForWipe();

    CEntryEXFAT* m_bootEntry = nullptr;
    CEntryEXFAT* m_bootMirrorEntry = nullptr;
    QVector<CEntryEXFAT*> m_fatCopies;
    CEntryEXFAT* m_bitmapEntries[2] = {nullptr, nullptr};
    quint8 m_activeBitmap = 0;
    CEntryEXFAT* m_upcaseEntry = nullptr;
    QVector<quint16> m_upcaseTable;

    // The deleted-folder scan's lost-and-found folder.
    CEntryEXFAT* m_lostAndFound = nullptr;
};

// Whether some entry below the folder (its sub-folders read on demand) starts
// at the cluster. A folder met twice or nested too deep is not walked again.
bool EXFAT_FindClusterInTree(CEntry* folder, quint32 cluster);

// Wipes what one entry leaves behind: the slack of a file's last cluster, or
// for a folder its deleted records (when the wipe drops them) and then each
// live entry below it. First cluster 0 is the root folder. A damaged chain or
// folder is skipped with a notice to the job; a folder met twice or nested too
// deep is not walked again. False on Abort or when the job stops.
bool EXFAT_WipeEntry(CVolumeEXFAT* volume, const char* pattern, bool* readIgnoreAll, bool* writeIgnoreAll,
                     bool isFolder, quint32 firstCluster, bool usesFatChain, quint64 dataLength, const QString& path);
