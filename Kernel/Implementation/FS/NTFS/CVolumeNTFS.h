#pragma once

// The NTFS volume: the mount from the main or spare boot sector, the checks of
// the first MFT records and of their mirror, the handles of $MFT, its bitmap,
// $Bitmap and $LogFile, $Volume, free space, the layout replies and the saved
// state; and the access to MFT records, attributes (across attribute lists)
// and folder indexes that everything else reads the volume through.
//
// A mount never fails outright: it goes as far as it can, reports what it met
// through the root's internal events and marks the volume damaged.

#include "CVolume.h"
#include "Structures/NtfsBootSector.h"
#include "Structures/NtfsFoundRecord.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QVector>

class CEntryHandleNTFS;
class CEntryNTFS;
class NtfsLogWalk;
class NtfsRecordReader;
struct NtfsAttributeInfo;
struct NtfsLoggedFile;
struct NtfsUsnRecord;

// Bits of the mount flags beside the boot-sector check bits (0x2 to 0x1000000).
enum NtfsMountFlag : quint64 {
    NtfsMountBootsIdentical = 0x2000000,
    NtfsMountHeadersEqual = 0x4000000,
    NtfsMountGeometryEqual = 0x8000000,
    NtfsMountFromMft = 0x10000000,
    NtfsMountFromMirror = 0x20000000,
    NtfsMountCopyChosen = 0x40000000,
    NtfsMountExtended = 0x80000000,
    NtfsMountRootRead = 0x20000000000,
    NtfsMountSpareInUse = 0x1000000000000000,
    NtfsMountMainInUse = 0x2000000000000000,
    NtfsMountSparePassed = 0x4000000000000000,
    NtfsMountMainPassed = 0x8000000000000000,
};

// What one walk of a folder index carries: the nodes met (a node met twice is
// a loop) and one record buffer per depth, reused from node to node.
struct NtfsIndexWalk {
    QSet<quint64> visited;
    QVector<QByteArray> buffers;
};

class CVolumeNTFS : public CVolume {
public:
    static constexpr quint64 RootReference = 0x0005000000000005ull;
    // Deepest folder index walked; deeper nodes are damage (a loop).
    static constexpr int MaxIndexDepth = 32;
    static const char* const DebugSource;

    CVolumeNTFS(CPartition* partition, const PlatformVolumeInfo& info);
    // A volume the raw scan found; not mounted (the derived class mounts).
    CVolumeNTFS(CDevice* device, const NtfsVolumeCandidate& candidate);
    ~CVolumeNTFS() override;

    QByteArray QueryLayout(const QByteArray& request) override;
    quint64 SectorToCluster(quint64 sector) override;
    quint64 ClusterToSector(quint64 cluster) override;
    quint64 GetFreeSpace() override;
    quint64 GetMaxFileSize() override;
    bool IsClusterFree(quint64 cluster) override;
    bool ReadBootRecord(unsigned copy, char* buffer, quint64* byteOffset, int* error) override;
    bool GetBootRecordInfo(QByteArray* layout, int* recordSize, quint64* primaryOffset,
                           quint64* backupOffset) override;
    bool WriteBootRecord(const char* record, unsigned length) override;
    bool Remount() override;
    bool SelectCopy(unsigned copy, quint8* copies, quint8* current) override;
    bool IsGoodQuality() override;
    // $VOLUME_NAME of $Volume, in the $MFT and in its mirror; refused on a
    // dirty volume and on one mounted from the mirror.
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
    void SetWipeParameters(const QByteArray& pattern, int passes, quint32 flags, bool allocate) override;
    bool WipeFreeSpace(CProcess* job, quint64 position, quint64* advance) override;
    void ClearWipeParameters() override;
    // The wipe as a job drives it: prepare (work units, 0 when refused), run
    // with one cluster of pattern, then clear. Questions and progress go to job.
    quint64 SetWipeParameters(CProcess* job, bool freeClusters, bool records, bool fileSlack);
    bool WipeFreeSpace(const char* pattern, bool* ignoreReads, bool* ignoreWrites);
    bool GetResizeLimits(quint64* minimumSectors, quint64* maximumSectors, quint64* growthSectors) override;
    bool Mount() override;
    HealthRating ComputeQualityGrade() override;

    // ---- MFT records and attributes ----
    // The raw record (no fixups) of file-record-size bytes.
    virtual bool ReadMftRecord(qint64 record, char* buffer, unsigned* error);
    // The record, checked strictly (fixups) or leniently (repaired).
    bool ReadCheckedRecord(qint64 record, char* buffer, bool strict, quint16* bitmap, quint16* flags);
    // Clears the handle and loads one attribute of a record into it.
    bool LoadAttribute(qint64 record, quint32 type, const ushort* name, quint8 nameLength, CEntryHandleNTFS* handle,
                       bool strict);
    // The same from a record already read, following its attribute list.
    bool LoadAttributeFromRecord(const char* record, qint64 number, quint16 bitmap, quint32 type, const ushort* name,
                                 quint8 nameLength, CEntryHandleNTFS* handle, bool strict);
    // A $DATA stream named like the entry (case kept).
    bool LoadStreamFromRecord(const char* record, qint64 number, quint16 bitmap, quint32 type, CEntry* entry,
                              CEntryHandleNTFS* handle, bool strict);
    // The runs or the value of the attribute at offset of a record.
    bool LoadAttributeValue(const char* record, size_t offset, CEntryHandleNTFS* handle);
    // Byte ranges of the volume that hold a record, in the record's order.
    bool GetRecordByteRuns(qint64 record, char* buffer, quint16* bitmap, quint16* flags, QVector<quint64>* starts,
                           QVector<quint64>* lengths);

    // ---- Entries ----
    bool FillEntryFromRecord(CEntryNTFS* entry, bool strict);
    bool ApplyRecordAttributes(const char* record, CEntryNTFS* entry);
    bool ApplyStandardInformation(const char* value, quint32 length, CEntryNTFS* entry);
    bool ApplyFileName(const char* value, quint32 length, CEntryNTFS* entry);
    // From a record read through a reader (the scans): names, times, sizes,
    // the first cluster, and the named streams as children of a file.
    bool FillEntryFromReader(CEntryNTFS* entry, NtfsRecordReader* reader);
    bool ApplyDataAttribute(NtfsAttributeInfo* attribute, CEntryNTFS* entry);
    // Every named $DATA of the reader's record becomes a child of the file.
    void AddStreamChildren(CEntryNTFS* file, NtfsRecordReader* reader);
    bool AddChildFromIndexEntry(const char* key, quint16 keyLength, quint64 reference, CEntryNTFS* parent);
    // mode 0 raw, 1 checked, 2 checked with the VCN.
    bool ReadIndexRecord(CEntryHandleNTFS* allocation, char* buffer, quint32 indexRecordSize, quint64 vcn, int mode);
    // Walks the node at vcn and its subnodes; every child added counts.
    bool ReadIndexNode(CEntryHandleNTFS* allocation, quint64 vcn, quint32 indexRecordSize, CEntryNTFS* parent,
                       int* count);
    // The entries of one node (an INDX record or the $INDEX_ROOT value) from
    // first up to limit, subnodes first; false on damage or without a last entry.
    bool WalkIndexEntries(const char* node, size_t limit, size_t first, bool hasChildren, CEntryHandleNTFS* allocation,
                          quint32 indexRecordSize, CEntryNTFS* parent, int* count, int depth,
                          NtfsIndexWalk* walk);
    void RegisterEntry(CEntry* entry);

    // ---- Deleted-file scan ----
    // Hangs the entry under the folder of record parent: the root, a folder
    // the scan met (when the reference's sequence number fits it), or the
    // virtual folder "Virt_Dir_%06d" of a missing parent below
    // "! Lost & Found !". Never below the entry itself or its descendants.
    void PlaceInParent(CEntry* entry, quint64 parentReference);
    // A folder the scan met: it takes over what waited in its virtual folder.
    void AddScannedFolder(CEntryNTFS* folder, quint16 sequence, bool deleted);
    // MFT records per scan step for a $MFT of count records.
    static qint64 RecordsPerStep(qint64 count);
    quint64 GetVirtualFolderCount() const { return m_virtualFolders; }

    // ---- Journal passes of a full scan ----
    // The $LogFile pass: entries from FILE images, attached; files holds the
    // files the log describes, for AddLostFoundEntries. The result is the
    // number of entries attached.
    quint64 PlaceLogFileEntries(QVector<NtfsLoggedFile>* files, quint64* folders, quint64* fileCount);
    // Reads the log page by page: new entries from FILE images (not attached)
    // and the logged files of its page groups.
    void ReadLogFile(QVector<CEntry*>* entries, QVector<NtfsLoggedFile>* files);
    bool ParseLogPageGroup(NtfsLogWalk* walk, qint64 start, qint64 end);
    bool ParseLogRecord(NtfsLogWalk* walk, NtfsLoggedFile* value, qint64 position, qint64 end);
    // Total clusters of mapping pairs; 0 (and no runs) when a run leaves the volume.
    qint64 DecodeRunList(const quint8* pairs, int length, QVector<qint64>* starts, QVector<qint64>* lengths);
    bool EntryFromLoggedRecord(QVector<CEntry*>* entries, const QByteArray& image, qint64 page, size_t offset);
    bool FillEntryFromLoggedRecord(CEntryNTFS* entry, NtfsRecordReader* reader);
    quint64 AddLostFoundEntries(const QVector<NtfsLoggedFile>& files);
    bool FillEntryFromLoggedFile(CEntryNTFS* entry, const NtfsLoggedFile& file);
    // One step of the $UsnJrnl pass; the last one consumes the units left.
    bool UsnJournalStep(quint64 position, quint64* advance, quint64* folders);
    // The stream "$J" of $Extend/$UsnJrnl and where its data begins past the sparse part.
    CEntry* FindUsnJournal(qint64* start);
    bool ParseUsnRecords(quint64* folders, qint64* remaining);

    // ---- Wipe ----
    // Writes the pattern (one cluster) over count clusters from first, starting
    // offset bytes in: a cluster entered part-way keeps its first bytes (merged
    // in scratch, one cluster). Failed transfers ask the job (no job: Abort);
    // Ignore ends the fill with true.
    bool FillClusters(CProcess* job, char* scratch, const char* pattern, quint64 first, quint64 offset, quint64 count,
                      bool* ignoreReads, bool* ignoreWrites);
    // The job's answer to a failed sector transfer; notices once ignoreAll is set.
    int AskAboutSectors(CProcess* job, int code, quint64 sector, quint32 count, int error, bool* ignoreAll);
    // The free clusters of $Bitmap (all but the last cluster) in runs of at most 8 MiB.
    bool WipeFreeClusters(const char* pattern, bool* ignoreReads, bool* ignoreWrites);
    // Why the volume may not be wiped; empty when it may.
    QString WipeRefusal();
    QString RefuseWipe(CProcess* job);

    // ---- State for the family ----
    bool IsDamaged() const { return m_damaged; }
    quint64 GetMountFlags() const { return m_mountFlags; }
    const NtfsBootInfo& GetBootInfo() const { return m_boot; }
    quint32 GetFileRecordSize() const { return m_boot.fileRecordSize; }
    qint64 GetMftRecordCount() const { return m_mftRecordCount; }
    quint8 GetMajorVersion() const { return m_majorVersion; }
    quint8 GetMinorVersion() const { return m_minorVersion; }
    quint16 GetVolumeFlags() const { return m_volumeFlags; }
    CEntryHandleNTFS* GetMftData() const { return m_mftData; }
    CEntryHandleNTFS* GetMftBitmap() const { return m_mftBitmap; }
    CEntryHandleNTFS* GetVolumeBitmap() const { return m_volumeBitmap; }
    CEntryHandleNTFS* GetLogFileData() const { return m_logFileData; }
    CEntry* GetLostAndFound() const { return m_lostAndFound; }
    quint32 GetLogPageSize() const { return m_logPageSize; }
    // Bytes per cluster as a shift (cluster shift + sector shift).
    quint8 GetClusterByteShift() const { return quint8(m_clusterShift + m_sectorShift); }
    // Size in bytes of the $Bitmap data copied into target (byte runs); -1 when refused.
    qint64 CopyBitmapRuns(CEntryHandleNTFS* target);
    bool LoadVolumeBitmap();

    static quint32 ParseBootSector(const char* sector, NtfsBootInfo* info);

protected:
    // The first MFT records of $MFT and $MFTMirr as the check found them.
    quint64 CheckMetadataRecords(const NtfsBootInfo& boot);
    bool LoadMftHandles();
    // $LogFile's data, kept only when a restart page of it reads.
    bool LoadLogFile();
    void SetMetadataBlockSizes();
    bool ReadVolumeRecord();
    quint64 CountFreeClusters();
    // The clusters of the boot sector's count that the partition (and its
    // device) hold.
    quint64 HeldClusters();
    void SendMessage(const QString& text);
    void SendDebug(int level, const QString& text);

    bool m_damaged = false;
    // A record whose parent reference names itself goes to "! Lost & Found !"
    // rather than to a virtual folder of its own number.
    bool m_selfParentLost = false;
    quint64 m_mountFlags = 0;
    quint64 m_volumeInfoHeader = 0;
    quint8 m_majorVersion = 0;
    quint8 m_minorVersion = 0;
    quint16 m_volumeFlags = 0;
    NtfsBootInfo m_boot;
    qint64 m_mftRecordCount = 0;
    quint64 m_bitmapBytes = 0;
    quint8 m_mirrorRecordCount = 0;
    CEntryHandleNTFS* m_mftData = nullptr;
    CEntryHandleNTFS* m_mftBitmap = nullptr;
    CEntryHandleNTFS* m_volumeBitmap = nullptr;
    CEntryHandleNTFS* m_logFileData = nullptr;
    quint32 m_logPageSize = 0;
    // Scan state; the first four are kept in the saved form.
    qint64 m_recordsPerStep = 1;
    quint64 m_virtualFolders = 0;
    bool m_fullScan = false;
    CEntry* m_lostAndFound = nullptr;
    quint64 m_scanTotal = 0;
    bool m_mftPassDone = false;
    bool m_logPassDone = false;
    bool m_usnPassDone = false;
    bool m_extendAllowed = false;
    bool m_mftExtended = false;
    int m_missCount = 0;
    qint64 m_extendedRecordCount = 0;
    CEntryHandleNTFS* m_savedMftData = nullptr;
    qint64 m_savedRecordCount = 0;
    // A folder the scan met, with its record's sequence number.
    struct ScannedFolder {
        CEntry* entry = nullptr;
        quint16 sequence = 0;
        bool deleted = false;
    };
    QHash<qint64, ScannedFolder> m_foundFolders;
    // Virtual folders of parents not met (yet), and of parents whose record
    // now holds another folder; the lost-and-found folder is under -5.
    QHash<qint64, CEntry*> m_virtualFolderIndex;
    QHash<qint64, CEntry*> m_staleFolderIndex;
    QVector<QPair<quint64, CEntry*>> m_entryIndex;
    // The entries of the MFT pass by record number, for the journal passes.
    QMultiHash<quint64, CEntry*> m_recordIndex;
    CEntry* m_usnJournal = nullptr;
    qint64 m_usnOffset = 0;
    qint64 m_usnBytesPerStep = 0;
    // The last change-journal record taken, to pass over its repeats.
    struct UsnSeen {
        quint64 fileReference = 0;
        quint64 parentReference = 0;
        quint16 nameOffset = 0;
        QByteArray name;
        void clear() { *this = UsnSeen(); }
    } m_usnPrevious;
    quint32 m_entrySerial = 0;
    // Wipe state, from SetWipeParameters to ClearWipeParameters.
    CProcess* m_wipeJob = nullptr;
    CEntryHandleNTFS* m_mftWriteHandle = nullptr;
    QByteArray m_wipeBitmapBuffer;
    QByteArray m_wipeClusterBuffer;
    bool m_wipeFreeSpace = false;
    bool m_wipeRecords = false;
    bool m_wipeFileSlack = false;
    bool m_mirrorDirty = false;
    quint64 m_wipeTotal = 0;
    quint64 m_wipeDone = 0;
    quint64 m_wipeStep = 1;

private:
    // The volume the raw scan rebuilt mounts through the same steps.
    friend class CScanVolumeNTFS;
    struct BootCopy;
    bool ReadBootCopies(BootCopy* main, BootCopy* spare);
    void ChooseBootCopy(const BootCopy& main, const BootCopy& spare);
    void ApplyGeometry(const NtfsBootInfo& boot);
    void LoadMetadata(quint64 checks);
    void CreateRoot(quint64 checks);
    void ResetMountState();
    void DeleteHandles();
    CEntryHandleNTFS* NewHandle();
    bool LoadFromAttributeList(const char* record, qint64 number, quint32 type, const ushort* name,
                               quint8 nameLength, bool exactName, CEntryHandleNTFS* handle, bool strict);
    bool CollectExtensionRecords(const char* record, qint64 number, QVector<qint64>* extensions);
    bool ReadIndexNodeAt(CEntryHandleNTFS* allocation, quint64 vcn, quint32 indexRecordSize, CEntryNTFS* parent,
                         int* count, int depth, NtfsIndexWalk* walk);
    quint64 ReadVolumeBytes(quint64 offset, quint32 length, char* buffer);
    void ResetScanState();
    void ExtendMft(quint64* units);
    void EndMftPass(qint64 recordCount);
    // One record of the MFT pass into the tree; false when it gave no entry.
    bool ScanRecord(NtfsRecordReader* reader, qint64 record, bool pastEnd, quint64* folders, quint64* files);
    CEntry* LostAndFound();
    void ReleaseWipeState();
    bool WipeRecords(const char* pattern, bool* ignoreReads, bool* ignoreWrites);
    bool WipeRecordSlack(qint64 record, const char* pattern, bool* ignoreReads, bool* ignoreWrites);
    bool UpdateMirror(bool* ignoreReads, bool* ignoreWrites);
    bool ReportWipeProgress();
    void SendText(const QString& text);
    CEntry* VirtualFolder(QHash<qint64, CEntry*>* index, qint64 parent);
    void BuildRecordIndex();
    void ReleaseUsnJournal();
    // Whether the MFT pass made an entry of record under folder parent named like entry.
    bool HasRecordTwin(quint64 record, quint64 parent, CEntry* entry);
    void ScanLogPages(NtfsLogWalk* walk, QVector<CEntry*>* entries);
    void WalkLogGroups(NtfsLogWalk* walk, QVector<NtfsLoggedFile>* files);
    void TakeUsnRecord(const NtfsUsnRecord& record, const char* bytes, quint64* folders);
};
