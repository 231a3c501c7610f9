#pragma once

// An NTFS volume the raw scan rebuilt: laid over the sectors its candidate
// names on the device, it mounts from the candidate's geometry when neither
// boot sector is left, and from $MFTMirr when the first MFT records are gone.
// It stays marked damaged, so nothing is ever written to it.
//
// Its deleted-file scan adds, after the MFT's own passes, the FILE records
// the raw scan found inside the volume but outside its MFT (the remains of an
// older MFT, say): entries flagged FoundOutsideMft that read their record
// where it was found, below their folders when those were found too, else in
// virtual folders below "! Lost & Found !".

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
    // Ids of records without a number of their own: this plus their device sector.
    static constexpr qint64 UnnumberedBase = 0x78000000;

    const NtfsVolumeCandidate& GetCandidate() const { return m_candidate; }
    // FILE records the scan found inside the volume's range.
    int GetFoundRecordCount() const;
    // Found records the last scan passed over because their update sequence did not check.
    int GetTornFoundCount() const { return m_tornFound; }

    // For the entries: the size of the found record at index of the volume's
    // list (the file record size without one), and a record read at a
    // volume sector; number -1 for a record without one.
    quint32 FoundRecordSize(qint32 index);
    bool ReadRecordAt(NtfsRecordReader* reader, quint64 sector, qint64 number, quint32 recordSize,
                      bool firstPiecesOnly, unsigned* error);

private:
    bool InMft(quint64 byteOffset) const;
    // The raw scan's records of the volume's range, copied once under the table's lock.
    const QVector<NtfsFoundRecord>& FoundRecords();
    void CreateScanRoot(quint64 checks);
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
    QVector<quint64> m_mftStarts, m_mftLengths;
    quint64 m_mftUnits = 0;
    quint16 m_record0Checks = 0;
    qint64 m_mftRecord0Sector = -1;
    qint64 m_mirrRecord0Sector = -1;
};
