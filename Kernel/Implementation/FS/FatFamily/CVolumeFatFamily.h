#pragma once

// What a FAT and an exFAT volume share: the checks they grade, the boot
// sector they mounted from and the FAT copy they read, the boot-record
// copies and the copy choice, the root folder's records for a label, the
// counters of the deleted-folder scan, and the wipe. Either wipe overwrites
// the free clusters in long runs, then walks the tree from the root: a
// file's slack after its data in its last cluster takes the pattern's tail,
// and a folder drops its deleted records when asked. A volume is wiped only
// when its tree agrees with what marks clusters free (the FAT, the bitmap):
// every cluster of a live entry is in use and belongs to that entry alone.

#include "CVolume.h"
#include "KernelEnums.h"

#include <QByteArray>
#include <QPair>
#include <QSet>
#include <QVector>

#include <functional>
#include <initializer_list>
#include <utility>

class CEntryFatFamily;
class CEntryHandle;

class CVolumeFatFamily : public CVolume {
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

    CVolumeFatFamily(CPartition* partition, const PlatformVolumeInfo& info);
    CVolumeFatFamily(CDevice* device, quint64 firstSector, quint64 sectorCount, FileSystemKind kind,
                     const QString& label, quint32 serialNumber, quint8 sectorShift, quint64 checksPassed,
                     quint64 checksDone);
    // A wipe still prepared lets go of the volume's lock.
    ~CVolumeFatFamily() override;

    // Copy 0 is the boot sector, 1 its backup (when the volume has one).
    bool ReadBootRecord(unsigned copy, char* buffer, quint64* byteOffset, int* error) override;
    // The number of copies cannot be given back through this signature;
    // GetFatCopyCount tells it.
    bool SelectCopy(unsigned copy, quint8* copies, quint8* current) override;
    bool IsGoodQuality() override;
    // Very bad without a sound boot sector, FAT or root folder at all, bad
    // without the primary ones, poor without the copies the volume keeps,
    // else good, and excellent with a backup that matches the boot sector.
    HealthRating ComputeQualityGrade() override;
    // A found entry's first cluster from its first sector, and the counts.
    void CountEntry(CEntry* entry, quint64 firstSector) override;

    // The base's first two wipe slots carry neither the job nor the choices of
    // a wipe: they refuse. A wipe job calls the two operations below, then
    // ClearWipeParameters.
    void SetWipeParameters(const QByteArray& pattern, int passes, quint32 flags, bool allocate) override;
    bool WipeFreeSpace(CProcess* job, quint64 position, quint64* advance) override;
    void ClearWipeParameters() override;
    // Prepares a wipe and returns its total work units; 0 when the volume is
    // refused (see the family's reasons), with the reason told to the job and
    // the log. allocateScratch asks for the scratch cluster that the slack of
    // files needs.
    quint64 SetWipeParameters(CProcess* job, bool wipeFreeClusters, bool wipeDeletedRecords, bool allocateScratch);
    // Overwrites the free clusters with the pattern (one cluster), then walks
    // the tree. False when the wipe was not prepared, on Abort or when the job
    // stops.
    bool WipeFreeSpace(const char* pattern, bool* readIgnoreAll, bool* writeIgnoreAll);

    virtual int GetFatCopyCount() const = 0;
    quint8 GetActiveFatCopy() const { return m_activeFatCopy; }
    const QByteArray& GetBootSector() const { return m_bootSector; }
    void Report(const QString& text);

    // The deleted-folder scan's "! Lost & Found !" and the lost folders hung
    // in it ("Virt_Dir_<cluster>"); the first lies at no cluster.
    static constexpr quint32 kLostFoundAttributes = AttrDeleted | AttrNotClustered | AttrVirtual | AttrDirectory;
    static constexpr quint32 kLostFoundState = 0x2C8;
    static constexpr quint32 kLostFolderAttributes = AttrDeleted | AttrDirectory;
    static constexpr quint32 kLostFolderState = 0x2C0;
    static constexpr quint32 kNoCluster = 0xFFFFFFFF;
    // Folders nest no deeper than this in the scan's walks; a deeper walk is a damaged tree.
    static constexpr int kMaxWalkDepth = 1024;

protected:
    using ClusterRuns = QVector<QPair<quint32, quint32>>;

    void Announce(CEntry* entry);
    // The entry of boot-record copy `copy`; null when there is none.
    virtual CEntryFatFamily* BootCopy(unsigned copy) const = 0;
    // Whether the volume keeps a backup boot sector that its grade asks for.
    virtual bool KeepsBootCopy() const = 0;
    virtual int BootSectorSize() const = 0;
    // The root folder's records as they are on the disk now, whole records of
    // recordSize bytes each with its place on the volume, for a label record;
    // false with the label refused (see RefuseLabel) when they cannot be read.
    bool ReadRootRecords(quint32 recordSize, quint64 maxBytes, QByteArray* records, QVector<quint64>* offsets,
                         int* error);
    // The checks of the boot sector the volume holds at its start (of the
    // kind), and of its backup against it; partlySame compares the fields
    // that must agree. The boot sector as read (zeros when it cannot be).
    QByteArray CheckPrimaryBootSector(CEntryFatFamily* boot, int kind);
    void CheckBackupBootSector(CEntryFatFamily* backup, const QByteArray& primary, int kind,
                               bool (*partlySame)(const char* copy, const char* primary));
    // Where the boot-record copies lie and how long one is, as
    // GetBootRecordInfo tells them.
    void TellBootRecordPlaces(int* recordSize, quint64* primaryOffset, quint64* backupOffset) const;
    // Whether the other volume's boot sector holds the same bytes in the
    // ranges (offset, length).
    bool SameBootFields(const CVolumeFatFamily* other, std::initializer_list<std::pair<int, int>> ranges) const;
    // The state stream's indexes of the boot entries and FAT copies among the
    // metadata, and the entry an index names (none for -1; ok false for an
    // index outside the metadata).
    bool SaveEntryIndexes(CStateStream* stream, CEntry* boot, CEntry* mirror, const QVector<CEntry*>& copies);
    bool LoadEntryIndexes(CStateStream* stream, qint32* boot, qint32* mirror, QVector<qint32>* copies);
    CEntry* MetadataAt(qint32 index, bool* ok) const;

    // ---- The wipe, as the family fills it in ----

    // Holds the volume until the wipe ends, so that the system cannot mount
    // it meanwhile; empty when held, else why not.
    QString HoldForWipe();
    // Empty when the volume may be wiped, else why not; with the tree every
    // live folder and chain is walked too (when the wipe is prepared).
    virtual QString WipeRefusal(bool withTree) = 0;
    // The clusters the wipe counts as its work units.
    virtual quint64 WipeUnits() = 0;
    // Writes the free clusters with WriteFreeClusters.
    virtual bool WipeFreeClusters(const char* pattern, bool* writeIgnoreAll) = 0;
    // The walk of the tree from the root folder.
    virtual bool WipeRootFolder(const char* pattern, bool* readIgnoreAll, bool* writeIgnoreAll) = 0;
    // Just before the first write: what the family knows of free clusters' contents is stale.
    virtual void ForgetFreeClusters() {}

    // Runs of the clusters first..last that isFree says are free, each written
    // whole; a run that fails is written again cluster by cluster, asking
    // about each that fails.
    bool WriteFreeClusters(quint64 first, quint64 last, const std::function<bool(quint64)>& isFree,
                           const char* pattern, bool* writeIgnoreAll);
    // The slack of a file of dataLength bytes whose last cluster is `last`.
    bool WipeSlack(const char* pattern, bool* readIgnoreAll, bool* writeIgnoreAll, quint32 last, quint64 dataLength);
    enum class WipeStep { Done, Skip, Abort };
    // A folder's bytes through its handle, asking the job about a failure.
    WipeStep ReadWipedFolder(CEntryHandle* handle, QByteArray* data, const QString& path, bool* readIgnoreAll);
    // The folder's records written back once deleted ones were dropped and the
    // wipe drops them: those kept moved to its start, zeros after them. False
    // on Abort; else how the job takes the progress.
    bool FinishWipedFolder(CEntryHandle* handle, QByteArray* data, quint64 kept, int dropped, const QString& path,
                           bool* writeIgnoreAll);
    enum class FolderVisit { Entered, MetBefore, TooDeep };
    // Whether the walk may enter the folder starting at the cluster; it is
    // then counted as met. Folders nest no deeper than kMaxWipeDepth.
    FolderVisit EnterWipedFolder(quint32 cluster);
    static constexpr int kMaxWipeDepth = 1024;
    // The walk's depth while a folder is walked.
    class WipeDepth {
    public:
        explicit WipeDepth(CVolumeFatFamily* volume) : m_volume(volume) { ++m_volume->m_wipeDepth; }
        ~WipeDepth() { --m_volume->m_wipeDepth; }
        WipeDepth(const WipeDepth&) = delete;
        WipeDepth& operator=(const WipeDepth&) = delete;

    private:
        CVolumeFatFamily* m_volume;
    };
    // A walk starts at the root: nothing met before counts.
    void StartWipeWalk();
    // The volume's sectors under the runs, one sector a unit.
    void AddClusterRuns(CEntryHandle* handle, const ClusterRuns& runs);
    // Why a folder of `bytes` is not walked: none, too long, or not whole units.
    static QString FolderLengthProblem(quint64 bytes, quint64 maxBytes, quint64 unit);
    void RefuseWipe(const QString& reason);
    // Asks the wipe job about a failed transfer; Abort without a job.
    int AskWipe(int code, cStorage* object, quint64 position, int count, const QString& text, int error,
                bool* ignoreAll);
    // The structure notice: the entry at `path` is not wiped, for `why`.
    void WipeNotice(const QString& path, const QString& why);
    bool AdvanceWipe();

    // 512 bytes used of a buffer of 2048.
    QByteArray m_bootSector;
    quint8 m_activeFatCopy = 255;

    // Deleted-folder scan, between ScanBegin and ScanEnd.
    quint64 m_scanCluster = 0;
    quint64 m_foldersFound = 0;
    quint64 m_filesFound = 0;
    QByteArray m_scanBuffer;
    QVector<quint32> m_candidateClusters;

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
