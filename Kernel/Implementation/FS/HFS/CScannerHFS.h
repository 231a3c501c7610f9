#pragma once

// The raw-scan detector of HFS+ and HFSX: a volume header keeps its volume
// both 1024 bytes after the start (main) and 1024 bytes before the end
// (alternate). Every header the scan meets is tried as the main one and then
// as the alternate one; a placement whose volume fits on the device, whose
// catalog B-tree checks out and that was not built already becomes a found
// volume at once.
//
// The detector keeps no lock: the scanner never builds on request while a
// scan runs, and a scan offers sectors from one thread.

#include "Core/CScanDetector.h"
#include "CVolumeHFS.h"
#include "FS/DetectorState.h"

#include <QVector>

class CScanner;
class CStateStream;

class CScannerHFS : public CScanDetector, public DetectorState::Section {
public:
    // Evidence bits of a candidate's header state (the volume's check word).
    static constexpr quint64 HeaderChecks = HfsCheck::Usable;
    static constexpr quint64 FitsOnDevice = 0x20;
    static constexpr quint64 FromMain = 0x2000000000000000ull;
    static constexpr quint64 FromAlternate = 0x4000000000000000ull;

    struct Candidate {
        HfsFoundHeader found; // headerState, qualityFlags, places, header, name
        quint64 headerSector = 0;
        quint16 headerOffset = 0;
        qint64 startByte = 0;
        CVolume* volume = nullptr;
    };

    explicit CScannerHFS(CScanner* scanner);

    bool ScanSector(quint64 sector, int kind, bool fileRecord, const char* bytes, quint64* skip) override;
    // Zeros hold no volume header: a run moves only the last sector seen.
    bool TakesZeroRuns() const override { return true; }
    // A 512-byte step of the sector that opens with a known signature.
    bool Wants(int kind, bool fileRecord, const char* bytes) const override;
    bool ScanZeroRun(quint64 first, quint64 count, const char*) override
    {
        if (count != 0)
            m_lastSector = qint64(first + count - 1);
        return true;
    }
    // Always a volume for a valid range: a made-up header stands in when no
    // header there checks out.
    CVolume* BuildVolume(int kind, quint64 firstSector, quint64 sectorCount) override;
    // The "HFSX" section body.
    bool SaveState(CStateStream* stream) override;
    // The candidates again, and their volumes made from their saved headers
    // and given their saved state.
    bool LoadState(DetectorState::Reader* reader, QString* why) override;

    // The first record's key of a catalog leaf node: its name, empty when the
    // node is no leaf or the key does not lie inside the node.
    static QVector<quint16> FirstLeafName(const char* node, quint32 nodeSize);

    QVector<Candidate> Candidates() const { return m_candidates; }

private:
    bool ReadGood(qint64 offset, quint32 length, char* buffer);
    bool AsMainHeader(Candidate* c);
    bool AsAltHeader(Candidate* c);
    bool Place(Candidate* c, qint64 startByte);
    bool IsDuplicate(const Candidate& c) const;
    void CheckTrees(Candidate* c);
    bool ReadFork(const Candidate& c, const HfsForkData& fork, quint64 offset, quint32 length, char* buffer);
    CVolume* Build(Candidate c);

    CScanner* m_scanner;
    qint64 m_lastSector = -1;
    quint32 m_sectorSize = 512;
    quint8 m_sectorShift = 9;
    quint64 m_deviceBytes = 0;
    QVector<Candidate> m_candidates;
};
