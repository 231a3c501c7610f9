#pragma once

// An NTFS volume the raw scan rebuilt: laid over the sectors its candidate
// names on the device, it mounts from the candidate's geometry when neither
// boot sector is left, and from $MFTMirr when the first MFT records are gone.
// It stays marked damaged, so nothing is ever written to it.
//
// Its deleted-file scan reads the MFT record by record at the sectors its
// runs give. A fresh MFT of one run (a volume formatted again, or one whose
// $MFT record is gone) is read on over the area an MFT of that volume would
// take, where the old records lie, until 200 positions in a row give none.
// Then come the FILE records the raw scan found inside the volume but
// outside that MFT area: entries flagged FoundOutsideMft that read their
// record where it was found, below their folders when those were found too,
// else in virtual folders below "! Lost & Found !".

#include "CVolumeNTFS.h"

#include <QHash>

#include <memory>

class CDevice;
class CScanEntryNTFS;
class NtfsFoundRecordTable;

class CScanVolumeNTFS : public CVolumeNTFS {
public:
    // Mounts at once. records: the raw scan's table of FILE records (may be null).
    CScanVolumeNTFS(CDevice* device, std::shared_ptr<NtfsFoundRecordTable> records,
                    const NtfsVolumeCandidate& candidate);
    ~CScanVolumeNTFS() override;

    bool Mount() override;
    // Resets the scan's tables, mounts again and lays out the MFT runs anew.
    bool Remount() override;
    // Copy 0: the first MFT records from $MFT, 1: from $MFTMirr; refused for a
    // copy whose record 0 did not check.
    bool SelectCopy(unsigned copy, quint8* copies, quint8* current) override;
    // As the NTFS volume's, counting the MFT's records as the raw scan's
    // records of the volume's range where those are more.
    QByteArray QueryLayout(const QByteArray& request) override;
    quint64 GetFreeSpace() override { return 0; }
    bool WipeFreeSpace(CProcess*, quint64, quint64*) override { return false; }
    CEntry* CreateEntry(CEntry* parent) override;
    quint64 ScanBegin(bool full, int* stage, const QByteArray& options) override;
    bool ScanStep(quint64 position, quint64* advance, quint64* folders, quint64* files, quint64* errorSector,
                  int* errorCount, unsigned* errorCode) override;
    void ScanEnd(quint64 position, quint64* count, quint64 value) override;
    bool SaveToStream(CStateStream* stream) override;
    bool LoadFromStream(CStateStream* stream, int version) override;

    // Entry state flags of the found-record pass.
    static constexpr quint32 FoundOutsideMft = 0x800;
    static constexpr quint32 FoundWithoutNumber = 0x400;
    static constexpr quint32 FoundParentOutOfRange = 0x200;
    static constexpr quint32 FoundDataPastEnd = 0x48;
    static constexpr quint32 FoundBadAttribute = 0x2;
    // Also of the MFT pass: the record's update sequence did not check.
    static constexpr quint32 TornRecord = 0x100;
    static constexpr quint32 DataBeyondVolume = 0x8;
    // Ids of records without a number of their own: this plus their device sector.
    static constexpr qint64 UnnumberedBase = 0x78000000;

    const NtfsVolumeCandidate& GetCandidate() const { return m_candidate; }
    // FILE records the scan found inside the volume's range.
    int GetFoundRecordCount() const;
    // Found records the last scan passed over because their update sequence did not check.
    int GetTornFoundCount() const { return m_tornFound; }

    // The MFT runs the scan reads (clusters; a sparse run has a negative start).
    struct MftRun {
        qint64 start = 0;
        qint64 clusters = 0;
        bool sparse = false;
    };
    const QVector<MftRun>& GetMftRuns() const { return m_mftRuns; }
    // The runs are one area assumed from the $MFT cluster, not those of record 0.
    bool AreRunsAssumed() const { return m_runsAssumed; }
    qint64 GetRunRecordCount() const { return m_runRecordCount; }
    CEntryHandleNTFS* GetRunHandle() const { return m_runMft; }
    // The image of the $MFT record 0 the MFT was last laid out from, and its check flags.
    const QByteArray& GetRecord0() const { return m_record0; }
    quint16 GetRecord0Checks() const { return m_record0Checks; }

    // For the entries: the size of the found record at index of the volume's
    // list (the file record size without one), and a record read at a
    // volume sector; number -1 for a record without one.
    quint32 FoundRecordSize(qint32 index);
    bool ReadRecordAt(NtfsRecordReader* reader, quint64 sector, qint64 number, quint32 recordSize,
                      bool firstPiecesOnly, unsigned* error);

private:
    // The boot sector at the volume's start and its spare; sets their flags
    // and the geometry the volume takes.
    void CheckBootSectors();
    // mftData from the record 0 at a volume sector (the main copy or the mirror's).
    bool BuildMftData(qint64 sector, bool mirror);
    int BuildMftRuns();
    // Where record r lies inside the volume.
    int RecordSector(qint64 r, quint64* sector) const;
    // Whether the MFT pass read the record at a volume sector.
    bool SeenByMftPass(quint64 sector) const;
    // Index of the first found record at exactly a device sector, -1 none.
    int FoundAtSector(quint64 sector);
    void MftPassStep(quint64 position, quint64* advance, quint64* folders, quint64* files, unsigned* errorCode);
    // A position that gave no record; true when the misses end the pass.
    bool CountMiss(qint64 r);
    void FoundRecordStep(quint64 position, quint64* advance, quint64* folders, quint64* files);
    // The raw scan's records of the volume's range, copied once under the table's lock.
    const QVector<NtfsFoundRecord>& FoundRecords();
    void CreateScanRoot();
    void TakeFoundRecord(int index, quint64* folders, quint64* files);
    CEntry* FoundParent(quint64 reference, qint64 id, quint32* stateFlags);
    CEntry* SequenceFolder(qint64 number, quint16 sequence);
    void EnterFoundFolder(CScanEntryNTFS* folder);
    // Moves the waiting folder's children into folder; deletes it when it is left empty.
    static void TakeOverChildren(CEntry* folder, CEntry* waiting);

    std::shared_ptr<NtfsFoundRecordTable> m_records;
    NtfsVolumeCandidate m_candidate;
    QVector<NtfsFoundRecord> m_found;
    bool m_foundTaken = false;
    qint64 m_firstFound = -1;
    qint64 m_lastFound = -1;
    qint64 m_foundCursor = -1;
    int m_tornFound = 0;
    // Folders of the found-record pass by record number + (sequence << 48).
    QHash<quint64, CEntry*> m_seqFolders;
    QVector<MftRun> m_mftRuns;
    CEntryHandleNTFS* m_runMft = nullptr;
    qint64 m_runRecordCount = 0;
    int m_runMissCount = 0;
    // log2 of the file record size in sectors; 0 when a record is smaller than a sector.
    quint8 m_recordShift = 1;
    bool m_runsAssumed = false;
    // While a scan reads through the run handle: the MFT as mounted.
    bool m_exchanged = false;
    CEntryHandleNTFS* m_mountedMftData = nullptr;
    qint64 m_mountedRecordCount = 0;
    quint64 m_logUnits = 0;
    QByteArray m_record0;
    quint16 m_record0Checks = 0;
    qint64 m_mftRecord0Sector = -1;
    qint64 m_mirrRecord0Sector = -1;
};
