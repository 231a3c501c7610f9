#pragma once

// The device scan job (kind 14): walks a scanner's sector ranges in 1 MiB
// blocks, records the file-system metadata sectors it recognises, offers every
// sector to the scanner's raw-scan detectors and to the signature engine, and
// reports progress in sectors. All position state lives in the scanner, so a
// scanner started again continues where its last run stopped.
//
// A failed block read is read again sector by sector: only the sectors that
// stay unreadable are skipped, and the user is asked once per run of them.

#include "CProcess.h"

#include <QByteArray>
#include <QVector>

#include <atomic>
#include <memory>
#include <vector>

class CScanDetector;
class CScanner;
class DeepScanRanges;
class ScanReadAhead;
class cScanner;
class FileTypesBase_Device;

class Thread_ScanDevice : public CProcess {
public:
    // The started scan; null for no scanner, a device that is missing or in
    // use, no range to scan, or nothing to look for.
    static Thread_ScanDevice* Start(cScanner* scanner);
    ~Thread_ScanDevice() override;

    quint64 Prepare(int* unit) override;
    bool Step(quint64 position, quint64* advance) override;
    void Finish() override;

    // How many read the device side by side: more than one only for a
    // search by signatures alone of a source that serves parallel reads.
    int Readers() const { return m_readers.load(); }

    // Offers a sector to the detectors in their fixed order (in quick mode
    // each only for its own kind); false ends the scan.
    bool OfferToDetectors(quint64 sector, int kind, bool fileRecord, const char* bytes, quint64* skip);

protected:
    void run() override;

private:
    Thread_ScanDevice(CScanner* scanner);
    // Whether the sectors lie in a hole of the image file that holds them:
    // they read as zeros, so the block is cleared instead of copied.
    bool InImageHole(quint64 first, quint64 count) const;
    // After a failed block read: every sector read on its own, the runs that
    // stay unreadable asked about. Fills m_skipped; *beyond receives sectors
    // a slow-read skip passes over after the block. False on Abort.
    bool ReadSectorBySector(quint64 first, quint64 count, quint64 extra, qint64 firstAttempt, int error,
                            quint64* beyond);
    // The answer to a run of unreadable sectors, Ignore All remembered.
    int AskReadError(quint64 sector, quint64 count, int error);
    // Ends the parallel form; the single reader goes on from the scanner's position.
    void EndPieces();

    std::unique_ptr<FileTypesBase_Device> m_reader;
    CScanner* m_scanner;
    quint32 m_sectorsPerStep = 1;
    quint32 m_readAhead = 0;
    // The block and its read-ahead, from the entry pool's arrays: in a
    // huge page rather than 257 small ones that each fault on the first read.
    char* m_buffer = nullptr;
    size_t m_bufferBytes = 0;
    // Bytes at the buffer's start that hold zeros from a hole's block.
    size_t m_zeroBytes = 0;
    void ReleaseBuffer();
    qint64 m_earlierElapsed = 0;
    bool m_signatures = false;
    // Per sector of the current block: unreadable or skipped (empty after a good read).
    QVector<bool> m_skipped;
    // The scanner's detectors in offer order with their slots, the empty
    // slots left out: the offer loop runs for every sector of the device.
    struct OfferedDetector {
        int slot;
        CScanDetector* detector;
    };
    std::vector<OfferedDetector> m_detectors;
    // Every detector takes runs of zero sectors in one call.
    bool m_zeroRuns = false;
    // A signature-only scan of a source that serves reads in parallel: its
    // readers, while they run (see Jobs/DeepScanRanges.h).
    std::unique_ptr<DeepScanRanges> m_pieces;
    // The blocks the detectors are offered, read ahead on threads of their own.
    std::unique_ptr<ScanReadAhead> m_ahead;
    std::atomic<int> m_readers{1};
};
