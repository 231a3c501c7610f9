#pragma once

// The raw-scan detector of ReFS: a boot sector found anywhere is tried at once
// by mounting a volume over the sectors it announces; one that mounts is kept
// and reported. A boot sector that does not mount where it lies may be the
// copy in a volume's last sector: the volume is then tried where that copy
// puts its start.

#include "Core/CScanDetector.h"
#include "KernelEnums.h"
#include "FS/DetectorState.h"

#include <QMutex>
#include <QVector>

class CScanner;
class CStateStream;
class CVolumeReFS;

class CScannerReFS : public CScanDetector, public DetectorState::Section {
public:
    explicit CScannerReFS(CScanner* scanner) : m_scanner(scanner) {}

    bool ScanSector(quint64 sector, int kind, bool fileRecord, const char* bytes, quint64* skip) override;
    // Only sectors recognised as the family's boot sectors are looked at.
    bool TakesZeroRuns() const override { return true; }
    bool Wants(int kind, bool, const char*) const override { return kind == FsReFS; }
    // Only where a ReFS boot sector is; not reported here (the scanner does).
    CVolume* BuildVolume(int kind, quint64 firstSector, quint64 sectorCount) override;
    // The "REFS" section body: the count of volumes, then each one's first
    // sector, sector count and own saved state.
    bool SaveState(CStateStream* stream) override;
    // The volumes mounted again where they were and given their saved state,
    // then reported to the scanner.
    bool LoadState(DetectorState::Reader* reader, QString* why) override;

    QVector<CVolumeReFS*> Volumes() const;

private:
    // Mounts a volume over the range; kept when it mounted as ReFS.
    CVolumeReFS* Try(quint64 firstSector, quint64 sectorCount);
    bool Known(quint64 firstSector) const;

    CScanner* m_scanner;
    mutable QMutex m_mutex;
    // Kept volumes; the scanner owns them once reported.
    QVector<CVolumeReFS*> m_volumes;
};
