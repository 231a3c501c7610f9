#pragma once

// The raw-scan detector of FAT12/16 and FAT32: every boot sector the device
// scan recognises becomes a candidate, checked against its backup boot
// sector, its FATs and its root folder, and is mounted at once as a found
// volume. A FAT32 boot sector may also be the backup of a lost main one six
// (or so) sectors before it: that position becomes a candidate too.

#include "FS/FatFamily/CScannerFatFamily.h"

#include <QByteArray>
#include <QString>

class CScanner;
class CStateStream;

struct FatCandidate {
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

class CScannerFAT : public CScannerFatFamily<CScannerFAT, FatCandidate> {
public:
    static constexpr int kRecordSize = 609;

    // A disk strewn with copies of a volume (clones over clones, an image of
    // many alike disks) brings boot sectors by the million: past this many
    // candidates the scan takes no more, and says how many it passed over.
    static constexpr int kCandidateLimit = 65536;

    // fat16 / fat32: whether FAT12/16 and FAT32 are sought.
    CScannerFAT(CScanner* scanner, bool fat16, bool fat32, int candidateLimit = kCandidateLimit);

    bool ScanSector(quint64 sector, int kind, bool fileRecord, const char* bytes, quint64* skip) override;
    // Only boot sectors the scan recognised as a selected FAT kind.
    bool Wants(int kind, bool, const char*) const override
    {
        return (kind == FsFat && m_fat16) || (kind == FsFat32 && m_fat32);
    }
    // kind 7 or 8; a boot sector is made for the range when none is there.
    CVolume* BuildVolume(int kind, quint64 firstSector, quint64 sectorCount) override;

    // The comparison of a boot sector with its FAT32 backup: 0, 0x02, 0x42 or 0x46.
    static quint64 CompareBackup(const char* boot, const char* backup);
    // Whether a FAT's first sector begins as one of the kind with the media byte.
    static bool IsFatHead(const char* sector, int kind, quint8 media);
    // The candidate's 609-byte record.
    static QByteArray Record(const Candidate& candidate);
    // A record back as a candidate; false for one no scan makes.
    static bool Parse(const char* record, Candidate* candidate);

private:
    friend class CScannerFatFamily<CScannerFAT, FatCandidate>;

    static const char* Family() { return "FAT"; }
    // The record keeps the kind at 512, the creation time at 556, the media byte at 576.
    static constexpr RecordPlaces kPlaces{516, 524, 532, 560, 568, 577, 585, 593, 601};
    static bool Mounts(int kind);
    // The main boot sector `back` sectors before a FAT32 backup.
    static Candidate BackupOf(const Candidate& backup, quint64 back);
    // Only FAT32 keeps a backup boot sector.
    static bool HasBackup(const Candidate& c) { return c.kind == FsFat32; }
    static bool ChecksSecondFat(bool) { return true; }
    static bool FatHeadOf(const char* sector, const Candidate& c) { return IsFatHead(sector, c.kind, c.media); }
    static bool ReadRoot(const char* sector, unsigned records, Candidate* c);
    CVolume* MakeVolume(const Candidate& candidate);

    bool m_fat16;
    bool m_fat32;
};
