#pragma once

// What the free-space wipes of the families share: holding the volume while
// the wipe runs, telling the log and the job why a wipe is refused or failed,
// and the loop that writes the pattern over the free units a family finds
// (blocks, fragments, inode records). A family finds its free units its own
// way (bitmaps, free-space trees, allocation maps) and feeds them in; the
// loop gathers neighbours into runs, writes each in large pieces through the
// family's handle, asks the job about a failed write, reports progress and
// stops when the job does.

#include <QByteArray>
#include <QString>

class CEntryHandle;
class CProcess;
class CVolume;

// Holds the volume exclusively for the wipe unless it is held already: a file
// system the system has mounted changes under a wipe. Empty when the volume is
// held (held set when this call took the hold), else why not, with the lock's
// error in error (access denied when it gives none).
QString HoldVolumeForWipe(CVolume* volume, bool* held, int* error);
// Gives back the hold HoldVolumeForWipe took; nothing when it took none.
void ReleaseWipeHold(CVolume* volume, bool* held);

// The checks every family makes after its own, when a wipe is prepared and
// again when it starts: the family's reason not to wipe (empty when it has
// none, error its code), then the storage must be writable; with held the
// volume is held too (HoldVolumeForWipe). A refusal is told to the log and
// the job (RefuseFreeSpaceWipe): false then.
bool AllowFreeSpaceWipe(CVolume* volume, CProcess* job, QString reason, int error, bool* held = nullptr);

// The log line "<volume>: <text>" and the job's notice of a failed wipe with
// the error; false, for the pass to return.
bool ReportWipeFailure(CVolume* volume, CProcess* job, const QString& text, int error);
// The same for a wipe that does not start: "Free space cannot be wiped: <reason>".
bool RefuseFreeSpaceWipe(CVolume* volume, CProcess* job, const QString& reason, int error);

class FreeRunWipe {
public:
    // Pieces written at once: large enough that a disk streams, small enough
    // that a failed piece is asked about and retried in reasonable time.
    static constexpr quint32 kPieceBytes = 1u << 20;

    // The handle maps unit u to its offset u * unitBytes; unitPattern holds
    // what one unit is written with (unitBytes bytes), repeated over a piece.
    // ignoreAll remembers the job's "ignore all" across the wipe's passes.
    FreeRunWipe(CProcess* job, CVolume* volume, CEntryHandle* handle, const char* unitPattern, quint32 unitBytes,
                bool* ignoreAll, quint32 pieceBytes = kPieceBytes);
    FreeRunWipe(const FreeRunWipe&) = delete;
    FreeRunWipe& operator=(const FreeRunWipe&) = delete;

    // A free unit, in increasing order: it joins the units gathered before it
    // when it follows them and the piece has room, else those are written
    // first. False ends the pass (the job aborted, or a write failed with no
    // job to ask).
    bool Free(quint64 unit);
    // count free units from first.
    bool FreeRun(quint64 first, quint64 count);
    // Writes the units gathered so far.
    bool Flush();
    // Units written so far.
    quint64 Written() const { return m_written; }

    // Tells the job that done units of the whole wipe are behind it, once at
    // least a step more than last time (or always with force). False once the
    // job has stopped.
    bool Progress(quint64 done, bool force = false);
    void SetProgressStep(quint64 step) { m_step = step ? step : 1; }

private:
    CProcess* m_job;
    CVolume* m_volume;
    CEntryHandle* m_handle;
    quint32 m_unitBytes;
    quint64 m_unitsPerPiece;
    QByteArray m_piece;
    bool* m_ignoreAll;
    bool m_ignoreScratch = false;
    quint64 m_runStart = 0;
    quint64 m_runCount = 0;
    quint64 m_written = 0;
    quint64 m_step = 1;
    quint64 m_told = 0;
    bool m_toldAny = false;
};
