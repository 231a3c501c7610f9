#pragma once

// The signature search of a device scan over pieces read side by side: the
// sectors left to scan are split into as many pieces as there are readers,
// each read and searched on a thread of its own with an engine of its own.
// One engine's finds are only right from the point where its state is what
// a single reader's would be there, so pieces are joined where both engines
// that meet are idle (Scan/FileTypes.h): a reader goes on past the end of
// its piece until it is idle at a block boundary where the next piece's
// reader is idle too, and from there on the next one's finds count. Finds
// are filed in the order a single reader makes them, and the scanner's
// position only ever moves to a point where the state is idle, so that a
// stop, a pause or a read error leaves what a single reader leaves there: a
// failed read ends the parallel form at the last such point before it, and
// the single reader goes on from there, asking about the error.

#include <QDateTime>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CDevice;
class DeviceReadSource;
class CProcess;
class CScanner;
class FileTypes;
class FileTypesBase;

class DeepScanRanges {
public:
    // How many readers a scan of the device may use: 1 for a spinning disk,
    // for a disk that does not say whether it spins, and for sources whose
    // reads cannot run side by side (volume managers, RAID, compressed
    // images); else the limit, or the processors with a limit of 0 (at most 4).
    static int ReaderCount(CDevice* device, int limit);
    // The readers' limit of the process's scans (0: from the processors).
    static void SetReaderLimit(int limit);
    static int ReaderLimit();
    // The bytes a reader reads at a time, where pieces begin and are joined
    // (0: 512 KiB); small blocks make many joins in a small source.
    static void SetBlockBytes(quint32 bytes);

    // Over the scanner's sectors from its position on; engine is the
    // scanner's own, begun. Nothing runs before Start.
    DeepScanRanges(CScanner* scanner, CProcess* job, FileTypes* engine, int readers);
    ~DeepScanRanges();
    DeepScanRanges(const DeepScanRanges&) = delete;
    DeepScanRanges& operator=(const DeepScanRanges&) = delete;

    // False when the scan cannot be split (one piece, an engine that cannot
    // be copied): the single reader does it all.
    bool Start();
    int Readers() const { return int(m_pieces.size()); }

    enum Outcome {
        Advanced, // *advance sectors are final: their finds filed, the position moved on
        Done,     // the same, and every sector is scanned
        Fallback, // the pieces end here: the single reader goes on from the position
        Stopped   // the job was stopped while waiting
    };
    // Waits until more sectors are final (or the pieces can go no further)
    // and files their finds in the scanner in a single reader's order.
    Outcome Collect(quint64* advance);
    // Ends the readers and leaves the scanner's engine idle at the scanner's
    // position, reporting to reader again.
    void End(FileTypesBase* reader);

private:
    struct Found {
        quint64 ordinal; // the sector the engine was at when it reported the file
        unsigned type;
        quint64 firstSector;
        quint64 size;
        std::vector<quint64> runs;
        QString name;
        QDateTime created;
    };
    class PieceReader;
    struct Piece {
        quint64 begin = 0;
        quint64 end = 0;
        FileTypes* engine = nullptr;
        std::unique_ptr<FileTypes> ownEngine;
        std::unique_ptr<PieceReader> reader;
        std::thread thread;
        // Shared under m_mutex. idle[i]: the state at boundary begin + i
        // blocks (cut at the scan's end).
        quint64 done = 0;
        std::vector<char> idle;
        std::vector<Found> found;
        bool failed = false;
        bool ended = false;
        quint64 joinedAt = ~quint64(0); // where the next piece's reader took over
        // The coordinator's: how many of found were filed or passed over.
        size_t taken = 0;
    };

    void Run(int index);
    void StopReaders();
    bool ScanBlock(Piece& piece, DeviceReadSource& source, quint64 ordinal, quint64 count, char* buffer);
    // The device sector of a position among the sectors to scan, and how
    // many follow it in a row.
    quint64 SectorAt(quint64 ordinal, quint64* inRow) const;
    int OwnerOf(quint64 ordinal) const;
    quint64 Boundary(const Piece& piece, size_t index) const;
    void MovePosition(quint64 count);

    CScanner* m_scanner;
    CProcess* m_job;
    FileTypes* m_engine;
    unsigned m_sectorSize = 0;
    quint64 m_blockSectors = 0;
    quint64 m_total = 0;
    // The ranges left, as (first ordinal, first sector, count).
    struct Span {
        quint64 ordinal, sector, count;
    };
    std::vector<Span> m_spans;
    std::vector<Piece> m_pieces;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::atomic<bool> m_stop{false};
    // Coordinator state: the first sector not final, and the reader whose finds count from there.
    quint64 m_final = 0;
    quint64 m_moved = 0;
    int m_current = 0;
    bool m_started = false;
};
