#pragma once

// An NTFS volume the raw scan rebuilt: laid over the sectors its candidate
// names on the device, it mounts from the candidate's geometry when neither
// boot sector is left, and from $MFTMirr when the first MFT records are gone.
// It stays marked damaged, so nothing is ever written to it.
//
// Its deleted-file scan adds, after the MFT's own passes, the FILE records
// the raw scan found inside the volume but outside its MFT (the remains of an
// older MFT, say), as deleted entries flagged FoundOutsideMft.

#include "CVolumeNTFS.h"

#include <memory>

class CDevice;
class NtfsFoundRecordTable;

class CScanVolumeNTFS : public CVolumeNTFS {
public:
    // Mounts at once. records: the raw scan's table of FILE records (may be null).
    CScanVolumeNTFS(CDevice* device, std::shared_ptr<NtfsFoundRecordTable> records,
                    const NtfsVolumeCandidate& candidate);

    bool Mount() override;
    quint64 GetFreeSpace() override { return 0; }
    bool WipeFreeSpace(CProcess*, quint64, quint64*) override { return false; }
    quint64 ScanBegin(bool full, int* stage, const QByteArray& options) override;
    bool ScanStep(quint64 position, quint64* advance, quint64* folders, quint64* files, quint64* errorSector,
                  int* errorCount, unsigned* errorCode) override;

    // Entry state flag of a record found outside the MFT.
    static constexpr quint32 FoundOutsideMft = 0x800;

    const NtfsVolumeCandidate& GetCandidate() const { return m_candidate; }
    // FILE records the scan found inside the volume's range.
    int GetFoundRecordCount() const;

private:
    bool InMft(quint64 byteOffset) const;

    std::shared_ptr<NtfsFoundRecordTable> m_records;
    NtfsVolumeCandidate m_candidate;
    // The scan's found-record pass: its records and the units before it.
    QVector<NtfsFoundRecord> m_outside;
    QVector<quint64> m_mftStarts, m_mftLengths;
    quint64 m_mftUnits = 0;
};
