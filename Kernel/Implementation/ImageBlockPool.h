#pragma once

// Blocks of an image on their way from the source to the pieces: the job fills
// a free slot, hands it over, and takes results back oldest first. Worker
// threads take the adler32 of each block and, at levels 1 to 9, compress it
// into one zlib stream, so reading and writing overlap the compression.

#include <QtGlobal>

#include <condition_variable>
#include <deque>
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
    };

    // level 0 only checksums. Fewer slots are made when memory runs short;
    // IsValid tells whether at least one could be.
    ImageBlockPool(int level, quint32 blockBytes, int slotCount, int threads);
    ~ImageBlockPool();
    ImageBlockPool(const ImageBlockPool&) = delete;
    ImageBlockPool& operator=(const ImageBlockPool&) = delete;

    bool IsValid() const { return !m_slots.empty(); }
    bool IsFull() const { return m_pending == int(m_slots.size()); }
    bool IsEmpty() const { return m_pending == 0; }
    quint32 GetOutputCapacity() const { return m_outputCapacity; }

    // The slot to fill next; null when every slot is in use.
    Block* NextFree();
    // Hands the slot NextFree gave to the workers.
    void Submit();
    // The oldest handed-over block once its work is done; null when none is pending.
    Block* WaitOldest();
    // The oldest block is free again.
    void ReleaseOldest();
    // Waits for the workers and frees every slot.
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

    int m_level;
    quint32 m_outputCapacity = 0;
    std::vector<Slot> m_slots;
    int m_oldest = 0;
    int m_pending = 0;
    std::mutex m_mutex;
    std::condition_variable m_wake;      // workers: a block is queued or the pool closes
    std::condition_variable m_finished;  // job: a block is done
    std::deque<int> m_queue;
    bool m_closing = false;
    std::vector<std::thread> m_workers;
};
