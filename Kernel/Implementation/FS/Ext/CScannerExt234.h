#pragma once

// The raw-scan detector of Ext2/3/4: every superblock it meets, the primary
// one or a backup at the start of a later block group, places a volume
// (through the superblock's group number), which the group-0 descriptor and
// the root folder's inode must confirm. Further copies of the same superblock
// count for the candidate; a candidate with enough evidence is mounted at
// once, the others when the scan ends.
//
// Every call holds the detector's lock: a volume built on request never meets
// a scan thread halfway through the candidates.

#include "Core/CScanDetector.h"
#include "ExtScanRecord.h"
#include "FS/DetectorState.h"

#include <QByteArray>
#include <QMutex>
#include <QVector>

class CScanner;
class CStateStream;

class CScannerExt234 : public CScanDetector, public DetectorState::Section {
public:
    struct Candidate {
        ExtScanRecord record;
        CVolume* volume = nullptr; // the scanner's (or the build's caller's)
    };

    explicit CScannerExt234(CScanner* scanner);

    bool ScanSector(quint64 sector, int kind, bool fileRecord, const char* bytes, quint64* skip) override;
    // Zeros hold no superblock, and the full scan keeps no place for them.
    bool TakesZeroRuns() const override { return true; }
    // A 512-byte step of the sector with the superblock magic, or a sector
    // the scan recognised as Ext.
    bool Wants(int kind, bool fileRecord, const char* bytes) const override;
    // kind 14, 15 or 16; a geometry of that version is made up for a range
    // whose superblock does not check out.
    CVolume* BuildVolume(int kind, quint64 firstSector, quint64 sectorCount) override;
    // Every candidate without a volume gets one.
    void FinishCollection() override;
    // The "EXT2" section body.
    bool SaveState(CStateStream* stream) override;
    // The candidates again, each one's geometry read afresh from the
    // superblock it was found at, and their volumes made from them and given
    // their saved state.
    bool LoadState(DetectorState::Reader* reader, QString* why) override;

    // Whether the first 0x68 bytes look like a superblock of a volume that
    // fits in deviceBytes.
    static bool IsSuperblock(const char* bytes, quint64 deviceBytes);
    static quint8 Grade(quint64 checks, quint32 copies);
    // Whether count units of size bytes from start end within limit, without
    // the product overflowing.
    static bool Fits(quint64 start, quint64 unit, quint64 count, quint64 limit);

    QVector<Candidate> Candidates() const;

private:
    bool ReadGood(quint64 offset, quint32 length, char* buffer);
    void AddSuperblock(quint64 position, quint64 checks, const ExtGeometry& g);
    int NewCandidate(quint64 start, quint64 offsetInVolume, quint64 position, quint64 checks, const ExtGeometry& g);
    bool Prepare(ExtScanRecord* r, quint64 start, quint64 position, quint64 checks, const ExtGeometry& g) const;
    bool CheckDescriptor(ExtScanRecord* r);
    bool CheckRootInode(const ExtScanRecord& r);
    int FindCandidate(quint64 start, const ExtGeometry& g) const;
    int AddCandidate(const ExtScanRecord& r);
    void CountCopy(int index);
    void BuildCandidateVolume(int index);
    void Regrade(int index);

    CScanner* m_scanner;
    quint32 m_sectorSize = 512;
    quint8 m_sectorShift = 9;
    quint64 m_deviceBytes = 0;
    qint64 m_lastSector = -1;
    QByteArray m_superblock;
    mutable QMutex m_mutex;
    QVector<Candidate> m_candidates;
    // Built during the scan, reported after the lock is left.
    QVector<CVolume*> m_toReport;
};
