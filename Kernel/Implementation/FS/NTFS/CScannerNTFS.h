#pragma once

// The raw-scan detector of NTFS. It looks at every sector of the scan in
// order for boot sectors, FILE records and INDX records. A boot sector makes
// a candidate starting at it (main copy) and one ending at it (spare copy);
// the first eight system records of an MFT make candidates for volumes whose
// boot sectors are gone, from the clusters their own runs name or from common
// layouts (CScannerNTFSCluster.cpp). A candidate whose MFT or mirror records
// are where it says is mounted at once as a found volume; the others are read
// back and weighed at the end of the scan.
//
// The FILE records are kept (48 bytes each) for the found volumes, which add
// the ones lying in their range but outside their MFT.

#include "Core/CScanDetector.h"
#include "FS/DetectorState.h"
#include "Structures/NtfsFoundRecord.h"

#include <QMutex>
#include <QReadWriteLock>
#include <QVector>

#include <memory>

class CDevice;
class CScanner;
class CScanVolumeNTFS;

// The FILE records a scan found, in ascending sector order. Shared by the
// detector and its volumes: a volume the user kept may outlive its scanner.
class NtfsFoundRecordTable {
public:
    void Append(const NtfsFoundRecord& record);
    int Size() const;
    // Records whose sector lies after first and before first + count.
    int CountInRange(quint64 first, quint64 count) const;
    QVector<NtfsFoundRecord> InRange(quint64 first, quint64 count) const;
    // Every record, for the state file.
    QVector<NtfsFoundRecord> All() const;

private:
    // The scan appends while volumes read: every access holds the lock.
    mutable QReadWriteLock m_lock;
    QVector<NtfsFoundRecord> m_records;
};

// The MFT cluster of a volume whose mirror (cluster mirror, 2^k sectors a
// cluster) sits in its middle, the volume rounded up to whole tracks: the
// first of the common MFT places past a third of it, else that third; 0 when
// the mirror says nothing of the kind.
qint64 NTFS_GuessMftFromTrack(quint32 sectorsPerTrack, qint64 mirror, quint8 k, quint8 sectorShift);

class CScannerNTFS : public CScanDetector, public DetectorState::Section {
public:
    // Evidence bits of a candidate (the volume's health flags).
    enum Evidence : quint64 {
        MainBoot = 0x1,
        SpareBoot = 0x2,
        BootsAgree = 0x4,
        MftRecordBits = 0x7F0000, // records 0 to 7 (not 4) at the MFT position
        MirrorRecordBits = 0x7800000, // records 0 to 3 at the mirror position
        MirrorsEqual = 0x8000000,
        RecordMask = 0x7FF0004,
    };

    explicit CScannerNTFS(CScanner* scanner);
    ~CScannerNTFS() override;

    bool ScanSector(quint64 sector, int kind, bool fileRecord, const char* bytes, quint64* skip) override;
    bool TakesZeroRuns() const override { return true; }
    bool ScanZeroRun(quint64 first, quint64 count, const char* zeros) override;
    // Boot sectors and the starts of MFT and index records; the sectors of a
    // record begun before pass through ScanZeroRun with their bytes.
    bool Wants(int kind, bool fileRecord, const char* bytes) const override;
    void FinishCollection() override;
    qint32 GetCandidateCount() const override;

    // Found records whose sector lies after the volume's first sector and
    // before its end.
    int CountRecordsInRange(quint64 firstSector, quint64 sectorCount) const;
    // Copies of those records, in sector order.
    QVector<NtfsFoundRecord> RecordsInRange(quint64 firstSector, quint64 sectorCount) const;
    int GetRecordCount() const;
    const std::shared_ptr<NtfsFoundRecordTable>& RecordTable() const { return m_table; }
    // FILE records dropped because their update sequence did not check.
    int GetBadRecordCount() const;
    QVector<NtfsVolumeCandidate> Candidates() const;
    QVector<CVolume*> Volumes() const;

    // Quick mode, the build over a chosen range and the state section.
    CVolume* BuildVolume(int kind, quint64 firstSector, quint64 sectorCount) override;
    bool SaveState(CStateStream* stream) override;
    bool LoadState(DetectorState::Reader* reader, QString* why) override;
    // An $MFT found at sector with its first eight records (recordSize each)
    // read there: the volume around it when its mirror and a spare boot
    // sector agree.
    bool QuickCheckMft(quint64 sector, const char* records, quint32 recordSize, NtfsVolumeCandidate* out);

private:
    // The checks of NTFS_ParseBootSector a boot sector must pass to count.
    static constexpr quint32 kBootChecks = 0x13C000E;
    // Whether the sector opens as an NTFS boot sector (its name, its end
    // mark, a size and two MFT places that differ); its checks come after.
    static bool IsBootSector(const char* bytes);

    bool QuickScanSector(quint64 sector, int kind, const char* bytes, quint64* skip);
    bool QuickKeeps(const NtfsVolumeCandidate& candidate) const;
    quint64 ReadBitmapClusters(const char* record, quint32 recordSize, quint8 clusterByteShift);
    bool CheckMftPair(const char* records, quint32 recordSize, quint8 clusterByteShift, quint64 mftCluster,
                      quint64 mirrorCluster);
    bool FindBackupBoot(quint64 clusters, quint8 k, quint64 start, quint64 mftCluster, quint64 mftSector,
                        quint64 mirrorCluster, quint64 mirrorSector, NtfsVolumeCandidate* out);
    bool ReadQuick(quint64 offset, quint32 length, char* buffer);

    void Restart();
    void OnBootSector(quint64 sector, const char* bytes, const NtfsBootInfo& info);
    void StartRecord(quint64 sector, const char* bytes);
    void FlushRecord();
    // ---- Clustering of the first eight system records (CScannerNTFSCluster.cpp) ----
    // One record read under one cluster size: where its run's record 0
    // lies, and the sizes the guesses are counted in.
    struct Run {
        quint8 k = 0;           // log2 of sectors per cluster
        quint8 kb = 0;          // log2 of the cluster size in bytes
        quint32 recordSize = 0; // bytes
        quint64 p = 1;          // sectors per record
        quint64 start = 0;      // sector of the run's record 0
        quint64 d0 = 1;         // the cluster at byte 8192 of a volume
        quint64 tolerance = 1;  // clusters four records take
    };
    void AddRecord(const NtfsFoundRecord& record, quint32 recordSize);
    void ClusterRecords(quint8 clusterByteShift, const NtfsFoundRecord& record, quint32 recordSize);
    bool FindRecordOfRun(int number, const NtfsFoundRecord& record, NtfsFoundRecord* out) const;
    int FindCandidate(quint64 firstSector, quint64 mftCluster, quint8 clusterShift, quint32 recordSize) const;
    // The newest candidate of the hypothesis (first sector, MFT and mirror
    // clusters, cluster shift, record size) that lacks the bit; -1 when none.
    int FindKeyed(quint64 firstSector, quint64 mftCluster, quint64 mirrorCluster, const Run& run,
                  quint64 lacking = 0) const;
    int NewRecordCandidate(quint64 firstSector, quint64 mftCluster, quint64 mirrorCluster, const Run& run,
                           quint64 evidence);
    void OnMftRecord(const Run& run, const NtfsFoundRecord& record, quint64 mftCluster);
    void OnMirrorRecord(const Run& run, qint64 record0Sector, quint64 mftCluster, const NtfsFoundRecord& record,
                        quint64 mirrorCluster);
    void OnLogFileKnown(const Run& run, quint64 mftCluster, quint64 mirrorCluster, const NtfsFoundRecord& record);
    void OnVolumeRecord(const Run& run, quint64 mftCluster, quint64 mirrorCluster, const NtfsFoundRecord& record);
    void MarkCandidate(const Run& run, quint64 mftCluster, quint64 mirrorCluster, quint64 bit);
    void AddLogFilePair(const Run& run, quint64 mftCluster, quint64 mirrorCluster);
    void AddBitmapPair(const Run& run, quint64 mftCluster, quint64 mirrorCluster, const NtfsFoundRecord& record);
    void AddBootFilePair(const Run& run, quint64 mftCluster, quint64 mirrorCluster, const NtfsFoundRecord& record);
    void AddPair(const Run& run, quint64 mftCluster, quint64 mirrorCluster, quint64 mftBit, quint64 mirrorBit,
                 bool mirrorNeedsRecordInside, int recordNumber);
    // MFT positions of common layouts: 64 MiB, 1 GiB and 3 GiB into the volume.
    QVector<quint64> TablePositions(const Run& run) const;
    void AddAlignedMftGuesses(const Run& run, QVector<quint64>* guesses) const;
    // MFT guesses from a record that names its own data.
    QVector<quint64> DataGuesses(const Run& run, const NtfsFoundRecord& record) const;
    // MFT clusters for a known mirror: twice the default mirror, else the
    // track guess, else the table positions.
    QVector<quint64> MirrorGuesses(const Run& run, quint64 mirrorCluster) const;
    // The label of the $Volume record still in the assembly buffer.
    QByteArray VolumeLabel() const;
    // Verifies, at the end of the scan, the candidates the records proposed.
    void VerifyRecordCandidates();
    quint32 m_sectorsPerTrack = 63;
    // ---- end of the clustering block ----
    int NewCandidate(quint64 firstSector, quint8 clusterShift, const NtfsBootInfo& boot, quint64 evidence);
    // Takes a boot sector at the candidate's first sector (and its spare) when
    // they agree with its geometry.
    void CheckBoots(NtfsVolumeCandidate* candidate);
    void CheckMftRecords(NtfsVolumeCandidate* candidate);
    // Parses count records read at byte offset and sets their evidence bits.
    quint64 RecordBits(quint64 offset, int count, quint32 recordSize, quint8 clusterByteShift, bool mirror,
                       NtfsBootInfo* boot, QByteArray* bytes, quint64* bitmapBytes);
    bool ReadGood(quint64 offset, quint32 length, char* buffer);
    void Grade(NtfsVolumeCandidate* candidate);
    bool Strong(const NtfsVolumeCandidate& candidate) const;
    void Build(int index);
    bool Overlaps(const NtfsVolumeCandidate& candidate) const;

    CScanner* m_scanner;
    CDevice* m_device;
    quint32 m_sectorSize;
    quint8 m_sectorShift;
    quint64 m_deviceSectors;

    std::shared_ptr<NtfsFoundRecordTable> m_table;
    mutable QMutex m_mutex;
    QVector<NtfsVolumeCandidate> m_candidates;
    // As long as m_candidates; a reported volume belongs to the scanner.
    QVector<CScanVolumeNTFS*> m_volumes;
    // Built under the lock, taken from here and reported after it.
    QVector<CVolume*> m_reports;

    // The record assembly: touched by the scan thread only.
    qint64 m_lastSector = -1;
    QByteArray m_record; // the FILE record being assembled (kept after its flush until a gap)
    bool m_recordHeld = false;
    quint64 m_recordSector = 0;
    quint32 m_recordSize = 0;
    quint32 m_pendingBytes = 0;
    // 1 while the last boot sector was read as a volume's first, 2 as its spare; only saved.
    quint64 m_bootRole = 0;
    quint32 m_fileCount = 0;
    quint32 m_folderCount = 0;
    quint32 m_reportCounter = 0;
    int m_badRecords = 0;
};
