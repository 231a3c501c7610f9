#pragma once

// The raw-scan detector of FAT12/16 and FAT32: every boot sector the device
// scan recognises becomes a candidate, checked against its backup boot
// sector, its FATs and its root folder, and is mounted at once as a found
// volume. A FAT32 boot sector may also be the backup of a lost main one six
// (or so) sectors before it: that position becomes a candidate too.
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

class CScannerFAT : public CScanDetector, public DetectorState::Section {
public:
    // Check bits of the candidates' masks (the volume's checks).
    enum Check : quint64 {
        BootFound = 0x01,
        BackupGeometry = 0x02,
        BackupIdentical = 0x04,
        FirstFat = 0x08,
        SecondFat = 0x10,
        RootFolder = 0x20,
        BackupIdentity = 0x40
    };

    struct Candidate {
        QByteArray boot; // 512 bytes
        int kind = 0;
        quint64 position = 0;
        quint64 sectorCount = 0;
        QString label;
        quint32 created = 0; // seconds since 1970, 0 = unknown
        quint64 expected = 0;
        quint64 passed = 0;
        quint8 media = 0;
        quint64 backupSector = 0;
        quint64 firstFat = 0;
        quint64 secondFat = 0;
        quint64 rootSector = 0;
    };
    static constexpr int kRecordSize = 609;

    // A disk strewn with copies of a volume (clones over clones, an image of
    // many alike disks) brings boot sectors by the million: past this many
    // candidates the scan takes no more, and says how many it passed over.
    static constexpr int kCandidateLimit = 65536;

    // fat16 / fat32: whether FAT12/16 and FAT32 are sought.
    CScannerFAT(CScanner* scanner, bool fat16, bool fat32, int candidateLimit = kCandidateLimit);

    bool ScanSector(quint64 sector, int kind, bool fileRecord, const char* bytes, quint64* skip) override;
    // Only sectors recognised as the family's boot sectors are looked at.
    bool TakesZeroRuns() const override { return true; }
    // Only boot sectors the scan recognised as a selected FAT kind.
    bool Wants(int kind, bool, const char*) const override
    {
        return (kind == FsFat && m_fat16) || (kind == FsFat32 && m_fat32);
    }
    // Tells the scanner of the boot sectors passed over, when there were any.
    void FinishCollection() override;
    // kind 7 or 8; a boot sector is made for the range when none is there.
    CVolume* BuildVolume(int kind, quint64 firstSector, quint64 sectorCount) override;
    // The detector's section body: record size, candidates, 0, then the
    // volumes built during the scan with their own state.
    bool SaveState(CStateStream* stream) override;
    // The candidates back as saved; the volumes mounted again from them
    // and given their saved state, then reported to the scanner.
    bool LoadState(DetectorState::Reader* reader, QString* why) override;

    // The comparison of a boot sector with its FAT32 backup: 0, 0x02, 0x42 or 0x46.
    static quint64 CompareBackup(const char* boot, const char* backup);
    // Whether a FAT's first sector begins as one of the kind with the media byte.
    static bool IsFatHead(const char* sector, int kind, quint8 media);
    // The candidate's 609-byte record.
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
    void Check(Candidate* candidate);
    bool ReadSector(quint64 sector, char* buffer);

    CScanner* m_scanner;
    bool m_fat16;
    bool m_fat32;
    CandidateLimit m_limit;
    mutable QMutex m_mutex;
    QVector<Candidate> m_candidates;
    // Their positions, for the look-up each backup boot sector makes.
    QSet<quint64> m_positions;
    // Built during the scan; the scanner owns them.
    QVector<CVolume*> m_volumes;
};
