#pragma once

// Reads a device's sectors ahead of a scan in a thread of its own, piece after
// piece in order, so that copying them from the system's cache overlaps the
// search of the pieces before. Only reads; a piece whose read fails ends the
// reading ahead there and is handed over as failed, with its error and the
// time its read began, for the scan to deal with as with its own failed read.

#include <QtGlobal>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CDevice;

class SectorPrefetch {
public:
    // depth: how many pieces may be read ahead.
    SectorPrefetch(CDevice* device, quint32 pieceSectors, int depth);
    ~SectorPrefetch();
    SectorPrefetch(const SectorPrefetch&) = delete;
    SectorPrefetch& operator=(const SectorPrefetch&) = delete;

    // Whether the device's reads may run beside the scan's own: a device
    // backed straight by raw image files (no volume manager, array or pool).
    static bool Suits(CDevice* device);

    // The piece of count sectors at first, reading ahead up to end (not
    // included) from there on. Waits for it. Its bytes, valid until the next
    // Take; null when its read failed (*failed set; *error, *started: the
    // read's error and the time, in CProcess::Now's clock, it began) or when
    // the pieces read ahead are cut otherwise (the caller reads it itself).
    const char* Take(quint64 first, quint32 count, quint64 end, bool* failed, int* error, qint64* started);

private:
    struct Slot {
        std::unique_ptr<char[]> data;
        quint64 first = 0;
        quint32 count = 0;
        int error = 0;
        qint64 started = 0;
        bool failed = false;
    };
    void Run();
    void Restart(quint64 first, quint64 end);

    CDevice* m_device;
    const quint32 m_pieceSectors;
    const quint32 m_sectorSize;
    std::vector<Slot> m_slots;
    std::mutex m_mutex;
    // The reader waits for room, the caller for a piece. A reader that
    // found the slots full waits until half of them are free again, so
    // that it is not woken for every piece. Likewise a caller that found no
    // piece waits until half of them are read (or the reading ends).
    std::condition_variable m_room;
    std::condition_variable m_ready;
    bool m_full = false;
    bool m_starved = false;
    std::thread m_thread;
    bool m_quit = false;
    // Bumped by a restart: a read of an earlier run is dropped.
    quint64 m_run = 0;
    // The next sector to read, the end of the reading, the slots filled (in
    // order from m_head; the first held by the caller after a Take) and the
    // sector the caller asks for next.
    quint64 m_next = 0;
    quint64 m_end = 0;
    int m_head = 0;
    int m_filled = 0;
    bool m_held = false;
    quint64 m_wanted = ~quint64(0);
};
