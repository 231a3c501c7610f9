#pragma once

// The raw-scan detector of XFS: a superblock is taken only with the free-space
// and inode headers of its allocation group right behind it; the group's
// number gives the file system's start. The first group's superblock builds
// the volume at once, another group's on its file system's third sighting.

#include "FS/CScannerSuperblockBase.h"
#include "XfsScanRecord.h"

class CScannerXFS : public CScannerSuperblockBase<XfsScanRecord>, public DetectorState::Section {
public:
    explicit CScannerXFS(CScanner* scanner) : CScannerSuperblockBase(scanner) {}

    bool ScanSector(quint64 sector, int kind, bool fileRecord, const char* bytes, quint64* skip) override;
    // A 512-byte step that opens with "XFSB".
    bool Wants(int kind, bool fileRecord, const char* bytes) const override;
    // The "XFSX" section body.
    bool SaveState(CStateStream* stream) override;
    // The candidates again, each one's geometry parsed afresh from its saved
    // superblock, and their volumes made from them and given their saved state.
    bool LoadState(DetectorState::Reader* reader, QString* why) override;

    static quint32 Grade(const XfsScanRecord& record);

private:
    // One 512-byte piece of the sector; false when the search goes on to the next.
    bool TakePiece(quint64 sector, int kind, quint32 offset, const char* piece, quint64* skip);
    void Build(XfsScanRecord* record);
};
