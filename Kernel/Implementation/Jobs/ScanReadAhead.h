#pragma once

// The blocks of a device scan read ahead of the job on threads of their own,
// so that the job's thread only recognises the sectors and offers them to the
// detectors, which see every sector in order as before. The blocks follow the
// scanner's ranges as the job walks them; when the job goes elsewhere (past a
// volume it found) the reading starts afresh there. A block that did not read
// or lies in a hole of an image file is left to the job, which reads it (and
// asks about errors) as it does without read-ahead. While a block is still in
// its reader's cache, a sieve marks the sectors the job need not look at one
// by one.

#include <QVector>
#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CDevice;

class ScanReadAhead {
public:
    // Marks (1) each of the count sectors of a block (with extra sectors of
    // read-ahead after them) that the job can pass over in a run; called on
    // the readers' threads.
    using Sieve = std::function<void(const char* block, quint64 count, quint64 extra, quint8* plain)>;
    // Whether the sectors lie in a hole of an image file; asked on the job's
    // thread as blocks are planned: a hole is never handed to a reader.
    using Hole = std::function<bool(quint64 first, quint64 count)>;

    // readers threads over the ranges (starts, sizes) from range and position
    // on, in blocks of step sectors and extra sectors of read-ahead past each
    // (never past its range); sieve and hole may be empty.
    ScanReadAhead(CDevice* device, int readers, quint64 step, quint64 extra, const QVector<quint64>& starts,
                  const QVector<quint64>& sizes, int range, quint64 position, Sieve sieve, Hole hole);
    ~ScanReadAhead();
    ScanReadAhead(const ScanReadAhead&) = delete;
    ScanReadAhead& operator=(const ScanReadAhead&) = delete;

    // The bytes of the block of count + extra sectors at first, which the
    // job walks at position of range, and the sieve's marks of its sectors
    // into *plain (null without a sieve): valid until the next call; null
    // when the job reads them itself.
    const char* Take(int range, quint64 position, quint64 first, quint64 count, quint64 extra,
                     const quint8** plain);

private:
    enum class State { Waiting, Reading, Read, Unread };
    struct Step {
        quint64 first, count, extra;
        bool read = false;  // in the slot; else left to the job (a hole, a failed read)
    };
    // Some steps of the job, read at once: fewer hand-overs between the
    // threads than a block a step.
    struct Block {
        quint64 id = 0;
        std::vector<Step> steps;
        State state = State::Waiting;
        int slot = -1;
        quint64 First() const { return steps.front().first; }
        quint64 Sectors() const { return steps.back().first + steps.back().count + steps.back().extra - First(); }
    };

    void Refill();
    void Restart(int range, quint64 position);
    void FreeSlot(int slot);
    void WakeReaders();
    void DropCurrent();
    void ReaderLoop();
    const char* Current(size_t step, const quint8** plain) const;

    CDevice* m_device;
    quint32 m_sectorSize;
    quint64 m_step, m_extra;
    QVector<quint64> m_starts, m_sizes;
    std::mutex m_mutex;
    std::condition_variable m_work, m_ready;
    std::deque<Block> m_plan;   // the blocks ahead, in walk order
    int m_nextRange = 0;        // where the plan goes on
    quint64 m_nextPosition = 0;
    quint64 m_nextId = 0;
    Sieve m_sieve;
    Hole m_hole;
    struct FreeAligned {
        void operator()(char* bytes) const;
    };
    // Page-aligned: the kernel copies into a buffer off its own alignment at
    // a fraction of its speed.
    std::vector<std::unique_ptr<char, FreeAligned>> m_slots;
    std::vector<std::vector<quint8>> m_marks;
    std::vector<bool> m_slotFree;
    // The block the job walks, and the step of it the job takes next.
    Block m_current;
    bool m_hasCurrent = false;
    size_t m_cursor = 0;
    bool m_quit = false;
    std::vector<std::thread> m_readers;
};
