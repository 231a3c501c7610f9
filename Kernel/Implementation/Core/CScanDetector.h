#pragma once

// What the device scan asks of the raw-scan detector of one file-system
// family: look at a sector, build a volume over a range, and close the
// collection when the scan run ends. A detector reports what it rebuilds to
// its scanner (CScanner::AddFoundVolume) and never deletes what it reported.

#include <QtGlobal>

class CVolume;

class CScanDetector {
public:
    virtual ~CScanDetector() = default;

    // The sector's bytes stay readable up to the scan's read-ahead beyond it.
    // kind: the recognised FileSystemKind (24 for none); fileRecord: the
    // sector begins with "FILE". *skip may receive the first sector after a
    // volume found here. False ends the scan.
    virtual bool ScanSector(quint64 sector, int kind, bool fileRecord, const char* bytes, quint64* skip) = 0;
    // True when the detector takes a run of zero sectors in one call of
    // ScanZeroRun, leaving it as count ScanSector calls of them (kind 24, no
    // "FILE") would and never asking for a skip there: holes of image files
    // then pass without a call per sector.
    virtual bool TakesZeroRuns() const { return false; }
    // zeros: count sectors of zeros and the scan's read-ahead after them.
    virtual bool ScanZeroRun(quint64 first, quint64 count, const char* zeros)
    {
        Q_UNUSED(first);
        Q_UNUSED(count);
        Q_UNUSED(zeros);
        return true;
    }
    // False when ScanSector would do with the sector (kind and fileRecord as
    // it would be given them) only what ScanZeroRun does with a run of it:
    // such sectors may then pass in runs through ScanZeroRun, given their
    // own bytes. Called from other threads than the scan's while it runs, so
    // it looks at nothing but the bytes and what the detector was made with.
    virtual bool Wants(int kind, bool fileRecord, const char* bytes) const
    {
        Q_UNUSED(kind);
        Q_UNUSED(fileRecord);
        Q_UNUSED(bytes);
        return true;
    }
    // A volume of the kind over the range, or null.
    virtual CVolume* BuildVolume(int kind, quint64 firstSector, quint64 sectorCount)
    {
        Q_UNUSED(kind);
        Q_UNUSED(firstSector);
        Q_UNUSED(sectorCount);
        return nullptr;
    }
    // The end of a scan run.
    virtual void FinishCollection() {}
    // Candidates held (the NTFS detector's MFT records).
    virtual qint32 GetCandidateCount() const { return 0; }
};
