#pragma once

// The raw-scan detector of APFS: a container superblock found anywhere on a
// device becomes a found container volume, mounted where it lies.

#include "Core/CScanDetector.h"
#include "KernelEnums.h"
#include "FS/DetectorState.h"

#include <QVector>

class CScanner;
class CStateStream;
class CVolumeApFS;

class CScannerApFS : public CScanDetector, public DetectorState::Section {
public:
    explicit CScannerApFS(CScanner* scanner) : m_scanner(scanner) {}

    bool ScanSector(quint64 sector, int kind, bool fileRecord, const char* bytes, quint64* skip) override;
    // Only sectors recognised as container superblocks are looked at.
    bool TakesZeroRuns() const override { return true; }
    bool Wants(int kind, bool, const char*) const override { return kind == FsApfs; }
    CVolume* BuildVolume(int kind, quint64 firstSector, quint64 sectorCount) override;

    // Mounts a container over the device sectors; keeps and reports it when it
    // mounted as APFS with at least one volume tree read.
    bool AddContainer(quint64 firstSector, quint64 sectorCount);

    // The detector's state section: the count of found containers, then each
    // one's first sector, sector count and saved volume state.
    bool SaveState(CStateStream* stream) override;
    // The containers mounted again where they were and given their saved
    // state, then reported to the scanner.
    bool LoadState(DetectorState::Reader* reader, QString* why) override;

    const QVector<CVolumeApFS*>& FoundContainers() const { return m_found; }

private:
    CScanner* m_scanner;
    // Kept containers; the scanner owns them once reported.
    QVector<CVolumeApFS*> m_found;
};
