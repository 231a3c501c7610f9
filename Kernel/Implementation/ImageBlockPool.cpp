/*
 * Runs a ring of block buffers between one job thread and several zlib workers. The job repeats
 * NextFree, fill, Submit, and later WaitOldest, use, ReleaseOldest; workers may finish in any
 * order, but results come back in the order submitted. m_oldest and m_pending are used without the
 * lock and so belong to the job thread alone, while the queue, the done flags and m_closing are
 * shared under m_mutex.
 */
#include "ImageBlockPool.h"

#include <QThread>

#include <new>
#include <zlib.h>

ImageBlockPool::ImageBlockPool(int level, quint32 blockBytes, int slotCount, int threads) : m_level(level)
{
    // Doubled in 64 bits and capped, since a 3 GiB block would otherwise wrap to a capacity of 2
    // GiB.
    if (level > 0)
        m_outputCapacity = quint32(qMin<quint64>(2 * quint64(blockBytes), 0xFFFFFFFFull));
    m_slots.reserve(size_t(qMax(1, slotCount)));
    for (int i = 0; i < qMax(1, slotCount); ++i) {
        Slot slot;
        slot.input.reset(new (std::nothrow) char[blockBytes]);
        if (level > 0)
            slot.output.reset(new (std::nothrow) char[m_outputCapacity]);
        if (!slot.input || (level > 0 && !slot.output))
            break;
        // These point into heap arrays that do not move when the slot itself is moved into the
        // vector.
        slot.block.input = slot.input.get();
        slot.block.output = slot.output.get();
        m_slots.push_back(std::move(slot));
    }
    // Each block needs a slot, so more workers than slots would idle: 8 threads with 3 slots start
    // 3.
    const int workers = qBound(1, threads, qMax(1, int(m_slots.size())));
    if (IsValid())
        for (int i = 0; i < workers; ++i)
            m_workers.emplace_back([this] { Work(); });
}

ImageBlockPool::~ImageBlockPool()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Workers leave only once the queue is empty, so blocks already submitted are still
        // processed before the joins return.
        m_closing = true;
    }
    m_wake.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

int ImageBlockPool::DefaultThreads()
{
    return qMax(1, QThread::idealThreadCount());
}

ImageBlockPool::Block* ImageBlockPool::NextFree()
{
    if (IsFull())
        return nullptr;
    // With 4 slots, oldest 3 and 2 pending, the next is (3 + 2) % 4 = 1. Submit computes the same
    // index, as m_pending has not changed in between.
    Slot& slot = m_slots[size_t((m_oldest + m_pending) % int(m_slots.size()))];
    slot.block.inputBytes = slot.block.outputBytes = slot.block.sectors = 0;
    slot.block.adler = 1;
    return &slot.block;
}

void ImageBlockPool::Submit()
{
    const int index = (m_oldest + m_pending) % int(m_slots.size());
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_slots[size_t(index)].done = false;
        m_queue.push_back(index);
    }
    ++m_pending;
    m_wake.notify_one();
}

ImageBlockPool::Block* ImageBlockPool::WaitOldest()
{
    if (IsEmpty())
        return nullptr;
    Slot& slot = m_slots[size_t(m_oldest)];
    std::unique_lock<std::mutex> lock(m_mutex);
    m_finished.wait(lock, [&slot] { return slot.done; });
    return &slot.block;
}

// Call only after WaitOldest has returned the block; before that a worker may still be using its
// buffers.
void ImageBlockPool::ReleaseOldest()
{
    if (IsEmpty())
        return;
    m_oldest = (m_oldest + 1) % int(m_slots.size());
    --m_pending;
}

void ImageBlockPool::DiscardAll()
{
    while (WaitOldest())
        ReleaseOldest();
}

void ImageBlockPool::Work()
{
    // One deflate state per worker, reset per block: the same stream as compress2 makes.
    z_stream stream {};
    const bool deflating = m_level > 0 && deflateInit(&stream, m_level) == Z_OK;
    for (;;) {
        int index = -1;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_closing || !m_queue.empty(); });
            if (m_queue.empty())
                break;
            index = m_queue.front();
            m_queue.pop_front();
        }
        Block& block = m_slots[size_t(index)].block;
        block.adler = quint32(adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(block.input),
                                      block.inputBytes));
        block.outputBytes = 0;
        if (deflating && deflateReset(&stream) == Z_OK) {
            stream.next_in = reinterpret_cast<Bytef*>(block.input);
            stream.avail_in = block.inputBytes;
            stream.next_out = reinterpret_cast<Bytef*>(block.output);
            stream.avail_out = m_outputCapacity;
            // One call has to finish the stream; if the output does not fit, outputBytes stays 0.
            if (deflate(&stream, Z_FINISH) == Z_STREAM_END)
                block.outputBytes = quint32(stream.total_out);
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_slots[size_t(index)].done = true;
        }
        m_finished.notify_all();
    }
    if (deflating)
        deflateEnd(&stream);
}
