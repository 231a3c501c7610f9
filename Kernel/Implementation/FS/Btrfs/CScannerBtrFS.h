#pragma once

// The raw-scan detector of Btrfs: a superblock copy found anywhere, whose own
// position field names one of the four copy places, gives the file system's
// start. The other copies are read where they must lie, and the volume is
// built at once; a copy seen again only joins its candidate.

#include "FS/CScannerSuperblockBase.h"
#include "BtrfsScanRecord.h"

class CScannerBtrFS : public CScannerSuperblockBase<BtrFSScanRecord>, public DetectorState::Section {
public:
    explicit CScannerBtrFS(CScanner* scanner) : CScannerSuperblockBase(scanner) {}

    // Never moves the scan on: copies of one file system lie far apart, and
    // another file system may follow inside what this one announces.
    bool ScanSector(quint64 sector, int kind, bool fileRecord, const char* bytes, quint64* skip) override;
    // A sector with the superblock magic.
    bool Wants(int kind, bool fileRecord, const char* bytes) const override;
    // The "BTRS" section body.
    bool SaveState(CStateStream* stream) override;
    // The candidates again, each one's copy checked against its own saved
    // image, and their volumes made from them and given their saved state.
    bool LoadState(DetectorState::Reader* reader, QString* why) override;

    // The copies a file system of that many bytes holds (1 to 4).
    static quint16 CopiesExpected(quint64 totalBytes);
    static quint8 Grade(const BtrFSScanRecord& record);

private:
    void Build(BtrFSScanRecord* record);
};
