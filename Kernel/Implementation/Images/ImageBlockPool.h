#pragma once

// Blocks of an image on their way from the source to the pieces, in a ring of
// slots. At levels 1 to 9 a reader thread reads the source ahead into free
// slots and takes each block's adler32 at once; the job takes the blocks in
// order and hands them to worker threads that compress each into one zlib
// stream, then writes the results oldest first. So reading, compressing and
// writing overlap. The raw form has no other threads: the job reads, sums and
// writes each block itself, as handing every block to another processor cost
// more than the reading it would overlap (the source's read-ahead overlaps it
// with the writing anyway).
//
// Each thread sleeps on a condition of its own and is woken only by the event
// it waits for: the reader when half the ring is free, a worker when a block
// is handed over, the job when the block it wants is read or compressed.
//
// The reader stops at a failed read until the job has dealt with it: while it
// waits, the job may use the source itself.

#include "Platform/PageBuffer.h"

#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ImageBlockPool {
public:
    struct Block {
        char* input = nullptr;       // block bytes
        char* output = nullptr;      // 2 x block bytes; null in the raw form
        quint32 inputBytes = 0;
        quint32 outputBytes = 0;     // compressed length; 0 when compression failed
        quint32 adler = 1;           // adler32 of the input
        quint64 position = 0;        // first sector, relative to the imaged range
        quint32 sectors = 0;
        bool readOk = false;
        int readError = 0;
    };

    // Reads sectors at a position of the imaged range into the buffer; false
    // with *error set when the read failed. Runs on the reader thread.
    using ReadFunction = std::function<bool(quint64 position, quint32 sectors, char* buffer, int* error)>;

    // level 0 only checksums and has no workers, and no reader until StartReader. Fewer slots
    // are made when memory runs short; IsValid tells whether at least one could be.
    ImageBlockPool(int level, quint32 sectorSize, quint32 sectorsPerBlock, quint64 sectorCount, int slotCount,
                   int threads, ReadFunction read);
    ~ImageBlockPool();
    ImageBlockPool(const ImageBlockPool&) = delete;
    ImageBlockPool& operator=(const ImageBlockPool&) = delete;

    bool IsValid() const { return !m_slots.empty(); }

    // The next block in order once the reader is done with it; null when all
    // were taken. After a failed read the reader waits for ResumeReading.
    Block* WaitRead();
    void ResumeReading();
    // Hands the block WaitRead gave on: to the workers, or straight to the
    // writing end in the raw form. A block whose read failed gets its adler32
    // here, from what the job left in it.
    void Submit();
    // Every slot holds a block the job took and has not released: the reader
    // has no room, so the job must write before it takes the next block.
    bool IsRingFull() const { return m_taken - m_written == m_slots.size(); }
    bool IsEmpty() const { return m_submitted == m_written; }
    // The oldest handed-over block once its work is done; null when none is.
    Block* WaitOldest();
    // The same without waiting: null unless it is done.
    Block* OldestIfDone();
    void ReleaseOldest();
    // The raw form reads on the job's thread until this starts a reader that
    // runs ahead into the free slots; only while the pool holds no block.
    bool StartReader();
    // Stops the reader, waits for the workers and frees every slot.
    void DiscardAll();

    // Compressing workers for a job: one per processor this process may run on.
    static int DefaultThreads();

private:
    struct Slot {
        Block block;
        PageBuffer input;
        PageBuffer output;
        bool done = false;
    };
    enum class JobWait { Nothing, Read, Oldest };

    void Work();
    void Read();
    void ReadNext(Block* block);
    void StopThreads();
    Slot& OldestSlot() { return m_slots[size_t(m_written % m_slots.size())]; }
    bool ReaderMayRead() const;

    int m_level;
    quint32 m_sectorSize;
    quint32 m_sectorsPerBlock;
    quint64 m_sectorCount;
    quint32 m_outputCapacity = 0;
    ReadFunction m_readFunction;
    std::vector<Slot> m_slots;

    std::mutex m_mutex;
    std::condition_variable m_readerWake;   // a slot came free, reading resumes, or the pool closes
    std::condition_variable m_workerWake;   // a block to compress, or the pool closes
    std::condition_variable m_jobWake;      // the block the job waits for was read or compressed
    bool m_readerSleeping = false;
    int m_idleWorkers = 0;
    JobWait m_jobWait = JobWait::Nothing;
    // Ring positions, counted up from 0: written <= submitted <= taken <= filled <= written + slots.
    quint64 m_written = 0;
    quint64 m_taken = 0;                 // given out by WaitRead
    quint64 m_submitted = 0;             // handed to the workers
    quint64 m_filled = 0;                // slots the reader has filled
    quint64 m_readPosition = 0;
    bool m_readerWaiting = false;        // after a failed read
    std::deque<int> m_queue;
    bool m_closing = false;
    std::vector<std::thread> m_workers;
    std::thread m_reader;
};
