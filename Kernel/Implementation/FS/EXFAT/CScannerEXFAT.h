#pragma once

// The raw-scan detector of exFAT: every boot sector the device scan
// recognises becomes a candidate, checked against its backup twelve sectors
// on, its FATs and its root folder, and is mounted at once as a found volume.
// A boot sector may also be the backup of a lost main boot region twelve
// sectors before it: that position becomes a candidate too.
//
// The lists are locked for each call: a volume built on request from the
// user-interface thread never meets a scan thread halfway through them.

#include "Core/CScanDetector.h"
#include "KernelEnums.h"
#include "FS/CandidateLimit.h"
#include "FS/DetectorState.h"

#include <QByteArray>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QVector>

class CScanner;
class CStateStream;

class CScannerEXFAT : public CScanDetector, public DetectorState::Section {
public:
    struct Candidate {
        QByteArray boot; // 512 bytes
        quint64 position = 0;
        quint64 sectorCount = 0;
        QString label;
        quint64 expected = 0;
        quint64 passed = 0;
        quint64 backupSector = 0;
        quint64 firstFat = 0;
        quint64 secondFat = 0;
        quint64 rootSector = 0;
    };
    static constexpr int kRecordSize = 600;

    // Past this many candidates the scan takes no more boot sectors and says
    // how many it passed over (a disk strewn with copies of one volume).
    static constexpr int kCandidateLimit = 65536;

    explicit CScannerEXFAT(CScanner* scanner, int candidateLimit = kCandidateLimit);

    bool ScanSector(quint64 sector, int kind, bool fileRecord, const char* bytes, quint64* skip) override;
    // Only sectors recognised as the family's boot sectors are looked at.
    bool TakesZeroRuns() const override { return true; }
    bool Wants(int kind, bool, const char*) const override { return kind == FsExFat; }
    // Tells the scanner of the boot sectors passed over, when there were any.
    void FinishCollection() override;
    // A boot sector is made for the range when none is there.
    CVolume* BuildVolume(int kind, quint64 firstSector, quint64 sectorCount) override;
    // The section body: record size, candidates, 0, then the volumes built
    // during the scan with their own state.
    bool SaveState(CStateStream* stream) override;
    // The candidates back as saved; the volumes mounted again from them
    // and given their saved state, then reported to the scanner.
    bool LoadState(DetectorState::Reader* reader, QString* why) override;

    // The comparison of a boot sector with its backup: 0, 0x02, 0x42 or 0x46.
    static quint64 CompareBackup(const char* boot, const char* backup);
    static QByteArray Record(const Candidate& candidate);
    // A record back as a candidate; false for one no scan makes.
    static bool Parse(const char* record, Candidate* candidate);

    QVector<Candidate> Candidates() const;
    QVector<CVolume*> Volumes() const;
    // Boot sectors the scan met while the candidates were at their limit.
    quint64 PassedOver() const;

private:
    quint64 AddCandidate(Candidate candidate, bool report, CVolume** built);
    CVolume* MakeVolume(const Candidate& candidate);
    void Check(Candidate* candidate, bool secondFat);
    bool ReadSector(quint64 sector, char* buffer);

    CScanner* m_scanner;
    CandidateLimit m_limit;
    mutable QMutex m_mutex;
    QVector<Candidate> m_candidates;
    // Their positions, for the look-up each backup boot sector makes.
    QSet<quint64> m_positions;
    // Built during the scan; the scanner owns them.
    QVector<CVolume*> m_volumes;
};
