#pragma once

// The raw-scan detector of exFAT: every boot sector the device scan
// recognises becomes a candidate, checked against its backup twelve sectors
// on, its FATs and its root folder, and is mounted at once as a found volume.
// A boot sector may also be the backup of a lost main boot region twelve
// sectors before it: that position becomes a candidate too.

#include "FS/FatFamily/CScannerFatFamily.h"

#include <QByteArray>
#include <QString>

class CScanner;
class CStateStream;

struct ExfatCandidate {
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

class CScannerEXFAT : public CScannerFatFamily<CScannerEXFAT, ExfatCandidate> {
public:
    static constexpr int kRecordSize = 600;

    // Past this many candidates the scan takes no more boot sectors and says
    // how many it passed over (a disk strewn with copies of one volume).
    static constexpr int kCandidateLimit = 65536;

    explicit CScannerEXFAT(CScanner* scanner, int candidateLimit = kCandidateLimit);

    bool ScanSector(quint64 sector, int kind, bool fileRecord, const char* bytes, quint64* skip) override;
    bool Wants(int kind, bool, const char*) const override { return kind == FsExFat; }
    // A boot sector is made for the range when none is there.
    CVolume* BuildVolume(int kind, quint64 firstSector, quint64 sectorCount) override;

    // The comparison of a boot sector with its backup: 0, 0x02, 0x42 or 0x46.
    static quint64 CompareBackup(const char* boot, const char* backup);
    static QByteArray Record(const Candidate& candidate);
    // A record back as a candidate; false for one no scan makes.
    static bool Parse(const char* record, Candidate* candidate);

private:
    friend class CScannerFatFamily<CScannerEXFAT, ExfatCandidate>;

    static const char* Family() { return "exFAT"; }
    static constexpr RecordPlaces kPlaces{512, 520, 528, 552, 560, 568, 576, 584, 592};
    static bool Mounts(int kind);
    // The main boot region twelve sectors before a backup.
    static Candidate BackupOf(const Candidate& backup, quint64 back);
    static bool HasBackup(const Candidate&) { return true; }
    // A boot sector the scan met has its second FAT checked too.
    static bool ChecksSecondFat(bool found) { return found; }
    static bool FatHeadOf(const char* sector, const Candidate&);
    static bool ReadRoot(const char* sector, unsigned records, Candidate* c);
    CVolume* MakeVolume(const Candidate& candidate);
};
