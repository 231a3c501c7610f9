#pragma once

// An exFAT volume: mounts from the main boot region (or the backup one when the
// main one is damaged), keeps both boot regions, the FAT copies and the root
// folder as metadata entries, finds the allocation bitmap and the up-case table
// through the root, counts free clusters from the bitmap, grades what it
// checked, searches free clusters for the folders of deleted trees, and wipes
// free clusters, file slack and deleted records. Every layout field is checked
// against the volume before it is used.

#include "CVolume.h"

#include <QByteArray>
#include <QPair>
#include <QSet>
#include <QVector>

class CEntryEXFAT;

class CVolumeEXFAT : public CVolume {
public:
    // Check bits of checksPassed / checksDone.
    enum Check : quint64 {
        CheckPrimaryBoot = 0x01,
        CheckBootCopy = 0x02,
        CheckBootMatches = 0x04,
        CheckPrimaryFat = 0x08,
        CheckFatCopy = 0x10,
        CheckRootFolder = 0x20,
        CheckBootPartlyMatches = 0x40
    };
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
    bool ReadBootRecord(unsigned copy, char* buffer, quint64* byteOffset, int* error) override;
    bool GetBootRecordInfo(QByteArray* layout, int* recordSize, quint64* primaryOffset,
                           quint64* backupOffset) override;
    bool WriteBootRecord(const char* record, unsigned length) override;
    bool SelectCopy(unsigned copy, quint8* copies, quint8* current) override;
    bool IsGoodQuality() override;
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
    void CountEntry(CEntry* entry, quint64 firstSector) override;
    // The base's first two wipe slots carry neither the job nor the choices of
    // a wipe: they refuse. A wipe job calls the two operations below, then
    // ClearWipeParameters.
    void SetWipeParameters(const QByteArray& pattern, int passes, quint32 flags, bool allocate) override;
    bool WipeFreeSpace(CProcess* job, quint64 position, quint64* advance) override;
    void ClearWipeParameters() override;
    // Prepares a wipe and returns its total work units; 0 when the volume is
    // refused (not writable, in use by the system, dirty or damaged), with the
    // reason told to the job and the log. A scratch cluster is needed for file
    // slack.
    quint64 SetWipeParameters(CProcess* job, bool wipeFreeClusters, bool wipeDeletedRecords, bool allocateScratch);
    // Overwrites free clusters with the pattern (one cluster), then walks the
    // tree wiping file slack and, when asked, dropping deleted records. False
    // when the wipe was not prepared, on Abort or when the job stops.
    bool WipeFreeSpace(const char* pattern, bool* readIgnoreAll, bool* writeIgnoreAll);
    bool Mount() override;
    HealthRating ComputeQualityGrade() override;

    // The next cluster of a chain in the selected FAT copy; ReadFailure when the
    // entry cannot be read.
    bool GetFatEntry(quint32 cluster, quint32* value);
    int GetFatCopyCount() const { return m_fatCopies.size(); }
    quint8 GetActiveFatCopy() const { return m_activeFatCopy; }
    const QByteArray& GetBootSector() const { return m_bootSector; }
    const QVector<quint16>& GetUpcaseTable() const { return m_upcaseTable; }

    // The root folder's special records, as its reading meets them.
    void OfferBitmap(CEntryEXFAT* entry, int slot);
    void OfferUpcase(CEntryEXFAT* entry);
    void SetLabelFromRoot(const QString& label) { m_label = label; }
    void Report(const QString& text);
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
    void Announce(CEntry* entry);
    CEntryEXFAT* ActiveBitmap() const;
    quint64 CountFreeClusters();
    // The last cluster that lies inside the volume as well as inside the heap.
    quint64 LastHeldCluster() const;
    CEntryEXFAT* LostAndFound();
    void AddLostFolder(quint32 cluster, QSet<quint32>* inTree);
    QString WipeRefusal();
    QString CheckTreeForWipe();
    void RefuseWipe(const QString& reason);
    // Asks the wipe job about a failed transfer; Abort without a job.
    int AskWipe(int code, cStorage* object, quint64 position, int count, const QString& text, int error,
                bool* ignoreAll);
    // The structure notice: the entry at `path` is not wiped, for `why`.
    void WipeNotice(const QString& path, const QString& why);
    bool AdvanceWipe();

    // 512 bytes used of a buffer of 2048.
    QByteArray m_bootSector;
    CEntryEXFAT* m_bootEntry = nullptr;
    CEntryEXFAT* m_bootMirrorEntry = nullptr;
    QVector<CEntryEXFAT*> m_fatCopies;
    quint8 m_activeFatCopy = 255;
    CEntryEXFAT* m_bitmapEntries[2] = {nullptr, nullptr};
    quint8 m_activeBitmap = 0;
    CEntryEXFAT* m_upcaseEntry = nullptr;
    QVector<quint16> m_upcaseTable;

    // Deleted-folder scan, between ScanBegin and ScanEnd.
    quint64 m_scanCluster = 0;
    quint64 m_foldersFound = 0;
    quint64 m_filesFound = 0;
    QByteArray m_scanBuffer;
    QVector<quint32> m_candidateClusters;
    CEntryEXFAT* m_lostAndFound = nullptr;

    // Wipe, between SetWipeParameters and ClearWipeParameters.
    CProcess* m_wipeJob = nullptr;
    bool m_wipeReady = false;
    bool m_wipeFreeClusters = false;
    bool m_wipeDeletedRecords = false;
    bool m_wipeLocked = false;
    bool m_wipeRewrote = false;
    QByteArray m_wipeBuffer;
    quint64 m_wipeTotal = 0;
    quint64 m_wipeDone = 0;
    // Folders the walk has entered, by first cluster, and how deep it is.
    QSet<quint32> m_wipeFolders;
    int m_wipeDepth = 0;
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
