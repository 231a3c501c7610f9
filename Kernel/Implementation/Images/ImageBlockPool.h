#pragma once

// Blocks of an image on their way from the source to the pieces, in a ring of
// slots. A reader thread reads the source ahead into free slots; the job takes
// each block in order, hands it to worker threads that take its adler32 and,
// at levels 1 to 9, compress it into one zlib stream, and writes the results
// oldest first. So reading, compressing and writing overlap.
//
// The reader stops at a failed read until the job has dealt with it: while it
// waits, the job may use the source itself.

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

    // level 0 only checksums. Fewer slots are made when memory runs short;
    // IsValid tells whether at least one could be.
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
    // Hands the block WaitRead gave to the workers.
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
    // Stops the reader, waits for the workers and frees every slot.
    void DiscardAll();

    // Worker threads a job uses: one per processor.
    static int DefaultThreads();

private:
    struct Slot {
        Block block;
        std::unique_ptr<char[]> input;
        std::unique_ptr<char[]> output;
        bool done = false;
    };
    void Work();
    void Read();
    void StopThreads();

    int m_level;
    quint32 m_sectorSize;
    quint32 m_sectorsPerBlock;
    quint64 m_sectorCount;
    quint32 m_outputCapacity = 0;
    ReadFunction m_readFunction;
    std::vector<Slot> m_slots;

    std::mutex m_mutex;
    std::condition_variable m_wake;      // workers and reader: there is work, or the pool closes
    std::condition_variable m_changed;   // job: a block was read or compressed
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
