/*
 * Carries sectors through a ring of slots, each picked by a running counter modulo the ring size,
 * and leaves every block summed and, above level 0, compressed. One job thread calls WaitRead,
 * Submit, WaitOldest and ReleaseOldest in that order for each block. Slot contents are filled and
 * compressed outside the lock, as a slot belongs to one thread at a time; the counters, flags and
 * queue that pass it on change under m_mutex. A waiting thread marks itself as waiting before it
 * sleeps, and the others notify it only if that mark is set, except when the pool closes.
 */
#include "ImageBlockPool.h"

#include "Core/Adler32.h"
#include "Platform/PlatformServices.h"

#include <zlib.h>

ImageBlockPool::ImageBlockPool(int level, quint32 sectorSize, quint32 sectorsPerBlock, quint64 sectorCount,
                               int slotCount, int threads, ReadFunction read)
    : m_level(level), m_sectorSize(sectorSize), m_sectorsPerBlock(sectorsPerBlock), m_sectorCount(sectorCount),
      m_readFunction(std::move(read))
{
    const quint64 blockBytes = quint64(sectorSize) * sectorsPerBlock;
    // Twice the block, so 131072 bytes for 128 sectors of 512. The cap keeps the size within the
    // 32-bit count that zlib takes as avail_out.
    if (level > 0)
        m_outputCapacity = quint32(qMin<quint64>(2 * blockBytes, 0xFFFFFFFFull));
    m_slots.reserve(size_t(qMax(1, slotCount)));
    for (int i = 0; i < qMax(1, slotCount); ++i) {
        Slot slot;
        slot.input = AllocatePageBuffer(blockBytes);
        if (level > 0)
            slot.output = AllocatePageBuffer(m_outputCapacity);
        // A slot short of a buffer is dropped and the ring keeps those made so far. The vector
        // does not change after this loop, so threads may hold references into it.
        if (!slot.input || (level > 0 && !slot.output))
            break;
        slot.block.input = slot.input.get();
        slot.block.output = slot.output.get();
        m_slots.push_back(std::move(slot));
    }
    // With no slots IsRingFull holds (0 == 0), so WaitRead returns null before it divides by the
    // ring size.
    if (!IsValid())
        return;
    if (level == 0)
        return;
    // A worker beyond the slot count could never get a block: 16 threads over 8 slots become 8.
    const int workers = qBound(1, threads, int(m_slots.size()));
    for (int i = 0; i < workers; ++i)
        m_workers.emplace_back([this] { Work(); });
    m_reader = std::thread([this] { Read(); });
}

ImageBlockPool::~ImageBlockPool()
{
    StopThreads();
}

int ImageBlockPool::DefaultThreads()
{
    return Platform::UsableProcessorCount();
}

void ImageBlockPool::StopThreads()
{
    {
        // Set under the lock, so a thread between testing its condition and falling asleep cannot
        // miss it.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
    }
    m_readerWake.notify_all();
    m_workerWake.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
    m_workers.clear();
    if (m_reader.joinable())
        m_reader.join();
}

ImageBlockPool::Block* ImageBlockPool::WaitRead()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Rounds up: 1000 sectors in blocks of 128 give 999 / 128 + 1 = 8, the last block holding 104.
    const quint64 blocks = m_sectorCount ? (m_sectorCount - 1) / m_sectorsPerBlock + 1 : 0;
    if (m_closing || m_taken >= blocks || IsRingFull())
        return nullptr;
    if (!m_reader.joinable() && m_filled <= m_taken) {
        // The raw form reads on the job's own thread.
        Block* block = &m_slots[size_t(m_filled % m_slots.size())].block;
        // ReadNext locks m_mutex itself, and a std::mutex must not be locked twice by one thread.
        lock.unlock();
        ReadNext(block);
        lock.lock();
        ++m_filled;
    }
    if (m_filled <= m_taken) {
        // The reader may be waiting for more room than there is: the job waits for it now.
        if (m_readerSleeping && ReaderMayRead())
            m_readerWake.notify_one();
        // Set before the wait gives up the lock, so the reader sees it when it counts its next
        // block and sends the wake.
        m_jobWait = JobWait::Read;
        m_jobWake.wait(lock, [this] { return m_filled > m_taken; });
        m_jobWait = JobWait::Nothing;
    }
    Slot& slot = m_slots[size_t(m_taken % m_slots.size())];
    ++m_taken;
    return &slot.block;
}

// Must follow a failed block before the next WaitRead when a reader thread runs: the failed block
// is the last one filled, and the reader adds none until the flag is cleared.
void ImageBlockPool::ResumeReading()
{
    bool wake;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_readerWaiting = false;
        wake = m_readerSleeping;
    }
    if (wake)
        m_readerWake.notify_one();
}

void ImageBlockPool::Submit()
{
    // The block meant is the one taken last, so each block has to be submitted before the next
    // WaitRead.
    const int index = int((m_taken - 1) % m_slots.size());
    Slot& slot = m_slots[size_t(index)];
    Block& block = slot.block;
    if (!block.readOk)
        block.adler = UpdateAdler32(1, block.input, block.inputBytes);
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_submitted;
        if (m_workers.empty()) {
            slot.done = true;
        } else {
            slot.done = false;
            m_queue.push_back(index);
            // With no worker idle no wake is needed, as a busy one looks at the queue again before
            // it sleeps.
            wake = m_idleWorkers > 0;
        }
    }
    if (wake)
        m_workerWake.notify_one();
}

ImageBlockPool::Block* ImageBlockPool::WaitOldest()
{
    // Read without the lock, since only the job's thread changes these two counters.
    if (IsEmpty())
        return nullptr;
    Slot& slot = OldestSlot();
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!slot.done) {
        m_jobWait = JobWait::Oldest;
        m_jobWake.wait(lock, [&slot] { return slot.done; });
        m_jobWait = JobWait::Nothing;
    }
    return &slot.block;
}

ImageBlockPool::Block* ImageBlockPool::OldestIfDone()
{
    if (IsEmpty())
        return nullptr;
    Slot& slot = OldestSlot();
    std::lock_guard<std::mutex> lock(m_mutex);
    return slot.done ? &slot.block : nullptr;
}

void ImageBlockPool::ReleaseOldest()
{
    if (IsEmpty())
        return;
    // The done mark is not tested here, so the block must first have come from WaitOldest or
    // OldestIfDone. Its slot may be refilled as soon as m_written moves.
    bool wake;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_written;
        // A sleeping reader is woken once half the ring is free, to read a run
        // of blocks, rather than for every slot.
        wake = m_readerSleeping && ReaderMayRead() && 2 * (m_filled - m_written) <= m_slots.size();
    }
    if (wake)
        m_readerWake.notify_one();
}

bool ImageBlockPool::StartReader()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // With all counters equal no slot is in use, and the new thread goes on from m_readPosition,
    // where the job's own reads stopped.
    if (m_reader.joinable() || m_closing || m_taken != m_written || m_filled != m_taken)
        return false;
    m_reader = std::thread([this] { Read(); });
    return true;
}

// Ends the pool for good: m_closing stays set, so WaitRead returns null and StartReader refuses
// from then on.
void ImageBlockPool::DiscardAll()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
        m_readerWaiting = false;
    }
    m_readerWake.notify_all();
    if (m_reader.joinable())
        m_reader.join();
    // Blocks already with the workers are finished before their slots go; a
    // block taken and never handed over is dropped.
    while (WaitOldest())
        ReleaseOldest();
    m_taken = m_written;
}

// Call with m_mutex held. Room is counted from m_written, not m_taken, so a block still being
// compressed or written is not overwritten.
bool ImageBlockPool::ReaderMayRead() const
{
    return !m_readerWaiting && m_readPosition < m_sectorCount && m_filled - m_written < m_slots.size();
}

void ImageBlockPool::Read()
{
    for (;;) {
        Block* block = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_closing && !ReaderMayRead()) {
                m_readerSleeping = true;
                m_readerWake.wait(lock, [this] { return m_closing || ReaderMayRead(); });
                m_readerSleeping = false;
            }
            if (m_closing)
                return;
            // The slot stays the reader's own after the lock is released, because the job takes
            // only slots below m_filled.
            block = &m_slots[size_t(m_filled % m_slots.size())].block;
        }
        ReadNext(block);
        bool wake;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_filled;
            wake = m_jobWait == JobWait::Read;
        }
        if (wake)
            m_jobWake.notify_one();
    }
}

// Only the thread that reads moves the read position; the lock guards the
// waiting flag that the job clears.
void ImageBlockPool::ReadNext(Block* block)
{
    const quint32 sectors = quint32(qMin<quint64>(m_sectorsPerBlock, m_sectorCount - m_readPosition));
    block->position = m_readPosition;
    block->sectors = sectors;
    block->inputBytes = sectors * m_sectorSize;
    block->outputBytes = 0;
    block->adler = 1;
    block->readError = 0;
    block->readOk = m_readFunction(block->position, sectors, block->input, &block->readError);
    if (block->readOk)
        block->adler = UpdateAdler32(1, block->input, block->inputBytes);
    // The waiting flag is set before the caller counts the block as filled. In the other order the
    // job could take the failed block and resume first, and the late flag would then stop the
    // reader.
    std::lock_guard<std::mutex> lock(m_mutex);
    // Moves on after a failed read too; the job fills that block itself and reading continues
    // behind it.
    m_readPosition += sectors;
    m_readerWaiting = !block->readOk;
}

void ImageBlockPool::Work()
{
    // One deflate state per worker, reset per block: the same stream as compress2 makes.
    z_stream stream {};
    // Without a deflate state the worker still takes blocks and marks them done with outputBytes
    // 0, so the job is not left waiting.
    const bool deflating = deflateInit(&stream, m_level) == Z_OK;
    for (;;) {
        int index = -1;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_queue.empty() && !m_closing) {
                ++m_idleWorkers;
                m_workerWake.wait(lock, [this] { return m_closing || !m_queue.empty(); });
                --m_idleWorkers;
            }
            // Tests the queue rather than m_closing, so blocks already handed over are finished
            // before the worker ends.
            if (m_queue.empty())
                break;
            index = m_queue.front();
            m_queue.pop_front();
        }
        Slot& slot = m_slots[size_t(index)];
        Block& block = slot.block;
        block.outputBytes = 0;
        if (deflating && deflateReset(&stream) == Z_OK) {
            stream.next_in = reinterpret_cast<Bytef*>(block.input);
            stream.avail_in = block.inputBytes;
            stream.next_out = reinterpret_cast<Bytef*>(block.output);
            stream.avail_out = m_outputCapacity;
            if (deflate(&stream, Z_FINISH) == Z_STREAM_END)
                block.outputBytes = quint32(stream.total_out);
        }
        bool wake;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            slot.done = true;
            // Only the oldest block can end the job's wait. If block 3 is done while the job waits
            // for block 2, its done mark is found later.
            wake = m_jobWait == JobWait::Oldest && &OldestSlot() == &slot;
        }
        if (wake)
            m_jobWake.notify_one();
    }
    if (deflating)
        deflateEnd(&stream);
}
