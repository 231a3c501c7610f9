#pragma once

// An exFAT volume: mounts from the main boot region (or the backup one when the
// main one is damaged), keeps both boot regions, the FAT copies and the root
// folder as metadata entries, finds the allocation bitmap and the up-case table
// through the root, counts free clusters from the bitmap, grades what it
// checked, and searches free clusters for the folders of deleted trees. Every
// layout field is checked against the volume before it is used.

#include "CVolume.h"

#include <QByteArray>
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
    bool SelectCopy(unsigned copy, unsigned copies, quint8* current) override;
    bool IsGoodQuality() override;
    bool IsSameVolume(CVolume* other) override;
    CEntry* CreateEntry(CEntry* parent) override;
    bool SaveToStream(CStateStream* stream) override;
    bool LoadFromStream(CStateStream* stream, int version) override;
    quint64 ScanBegin(bool full, int* stage, const QByteArray& options) override;
    bool ScanStep(quint64 position, quint64* advance, quint64* folders, quint64* files, quint64* errorSector,
                  int* errorCount, unsigned* errorCode) override;
    void ScanEnd(quint64 position, quint64* count, quint64 value) override;
    void CountEntry(CEntry* entry, quint64 firstSector) override;
    void SetWipeParameters(const QByteArray& pattern, int passes, quint32 flags, bool allocate) override;
    bool WipeFreeSpace(CProcess* job, quint64 position, quint64* advance) override;
    void ClearWipeParameters() override;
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

private:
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
};

// Whether some entry below the folder (its sub-folders read on demand) starts
// at the cluster. A folder met twice or nested too deep is not walked again.
bool EXFAT_FindClusterInTree(CEntry* folder, quint32 cluster);
