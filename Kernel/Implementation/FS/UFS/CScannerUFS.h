#pragma once

// The raw-scan detector of UFS2: a UFS volume keeps a copy of its superblock
// in every cylinder group. Each copy the scan meets is placed through its
// group's header (which names the group), the copies of one volume are
// counted, and the volume is built once enough were counted or the copy of
// the last group turned up. A superblock whose group header does not fit is
// tried as the primary one at the usual distances from the volume's start,
// and a fit builds the volume at once.
//
// Builds on request take the detector's lock; the scanner never runs one
// while a scan offers sectors.

#include "Core/CScanDetector.h"
#include "FS/DetectorState.h"
#include "UfsStructures.h"

#include <QByteArray>
#include <QMutex>
#include <QVector>

class CScanner;
class CStateStream;

class CScannerUFS : public CScanDetector, public DetectorState::Section {
public:
    struct Candidate {
        // superblock offset, range superblock and last group's copy ride in
        // the record's detector fields.
        UfsFoundRecord record;
        CVolume* volume = nullptr;
    };

    explicit CScannerUFS(CScanner* scanner);

    bool ScanSector(quint64 sector, int kind, bool fileRecord, const char* bytes, quint64* skip) override;
    // Zeros hold no superblock: a run moves only the last sector seen.
    bool TakesZeroRuns() const override { return true; }
    bool ScanZeroRun(quint64 first, quint64 count, const char* zeros) override;
    // A 512-byte step with the UFS2 magic where a sighting holds it.
    bool Wants(int kind, bool fileRecord, const char* bytes) const override;
    // Null for a range under 4 MiB or without a sound superblock 64 KiB in.
    CVolume* BuildVolume(int kind, quint64 firstSector, quint64 sectorCount) override;
    // The "UFSX" section body.
    bool SaveState(CStateStream* stream) override;
    // The candidates again, each one's geometry parsed afresh from its saved
    // superblock, and their volumes made from them and given their saved state.
    bool LoadState(DetectorState::Reader* reader, QString* why) override;

    // Whether the 512 bytes are bytes 1024 to 1535 of a UFS2 superblock of a
    // volume that could lie on a device of deviceBytes.
    static bool IsSighting(const char* piece, quint64 deviceBytes);
    static quint8 Grade(quint64 checks, quint32 copies);

    QVector<Candidate> Candidates() const;

private:
    bool ReadGood(quint64 offset, quint32 length, char* buffer);
    void Examine(quint64 q, int kind, QVector<CVolume*>* built);
    bool AsGroupCopy(quint64 q, quint64 checks, const UfsGeometry& g, QVector<CVolume*>* built);
    void AsPrimary(quint64 q, quint64 checks, const UfsGeometry& g, QVector<CVolume*>* built);
    void Place(UfsFoundRecord* r, quint64 start, quint64 q, const UfsGeometry& g) const;
    int AddCandidate(const UfsFoundRecord& r);
    CVolume* BuildCandidateVolume(int index);

    CScanner* m_scanner;
    quint64 m_deviceBytes = 0;
    qint64 m_lastSector = -1;
    quint32 m_sectorSize = 512;
    quint8 m_sectorShift = 9;
    QByteArray m_superblock;
    mutable QMutex m_mutex;
    QVector<Candidate> m_candidates;
};
