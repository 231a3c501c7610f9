#pragma once

// An NTFS volume the raw scan rebuilt: laid over the sectors its candidate
// names on the device, it mounts from the candidate's geometry when neither
// boot sector is left, and from $MFTMirr when the first MFT records are gone.
// It stays marked damaged, so nothing is ever written to it.

#include "CVolumeNTFS.h"

class CDevice;
class CScannerNTFS;

class CScanVolumeNTFS : public CVolumeNTFS {
public:
    // Mounts at once; the detector outlives the volume's use by the scan.
    CScanVolumeNTFS(CDevice* device, CScannerNTFS* detector, const NtfsVolumeCandidate& candidate);

    bool Mount() override;
    quint64 GetFreeSpace() override { return 0; }
    bool WipeFreeSpace(CProcess*, quint64, quint64*) override { return false; }

    const NtfsVolumeCandidate& GetCandidate() const { return m_candidate; }
    // FILE records the scan found inside the volume's range.
    int GetFoundRecordCount() const;

private:
    CScannerNTFS* m_detector;
    NtfsVolumeCandidate m_candidate;
};
