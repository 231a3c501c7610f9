#include "ImageBlockPool.h"

#include <QThread>

#include <new>
#include <zlib.h>

ImageBlockPool::ImageBlockPool(int level, quint32 sectorSize, quint32 sectorsPerBlock, quint64 sectorCount,
                               int slotCount, int threads, ReadFunction read)
    : m_level(level), m_sectorSize(sectorSize), m_sectorsPerBlock(sectorsPerBlock), m_sectorCount(sectorCount),
      m_readFunction(std::move(read))
{
    const quint64 blockBytes = quint64(sectorSize) * sectorsPerBlock;
    if (level > 0)
        m_outputCapacity = quint32(qMin<quint64>(2 * blockBytes, 0xFFFFFFFFull));
    m_slots.reserve(size_t(qMax(1, slotCount)));
    for (int i = 0; i < qMax(1, slotCount); ++i) {
        Slot slot;
        slot.input.reset(new (std::nothrow) char[blockBytes]);
        if (level > 0)
            slot.output.reset(new (std::nothrow) char[m_outputCapacity]);
        if (!slot.input || (level > 0 && !slot.output))
            break;
        slot.block.input = slot.input.get();
        slot.block.output = slot.output.get();
        m_slots.push_back(std::move(slot));
    }
    if (!IsValid())
        return;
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
    return qMax(1, QThread::idealThreadCount());
}

void ImageBlockPool::StopThreads()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
    }
    m_wake.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
    m_workers.clear();
    if (m_reader.joinable())
        m_reader.join();
}

ImageBlockPool::Block* ImageBlockPool::WaitRead()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const quint64 blocks = m_sectorCount ? (m_sectorCount - 1) / m_sectorsPerBlock + 1 : 0;
    if (m_closing || m_taken >= blocks || IsRingFull())
        return nullptr;
    m_changed.wait(lock, [this] { return m_filled > m_taken; });
    Slot& slot = m_slots[size_t(m_taken % m_slots.size())];
    ++m_taken;
    return &slot.block;
}

void ImageBlockPool::ResumeReading()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_readerWaiting = false;
    }
    m_wake.notify_all();
}

void ImageBlockPool::Submit()
{
    const int index = int((m_taken - 1) % m_slots.size());
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_slots[size_t(index)].done = false;
        m_queue.push_back(index);
        ++m_submitted;
    }
    m_wake.notify_all();
}

ImageBlockPool::Block* ImageBlockPool::WaitOldest()
{
    if (IsEmpty())
        return nullptr;
    Slot& slot = m_slots[size_t(m_written % m_slots.size())];
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&slot] { return slot.done; });
    return &slot.block;
}

ImageBlockPool::Block* ImageBlockPool::OldestIfDone()
{
    if (IsEmpty())
        return nullptr;
    Slot& slot = m_slots[size_t(m_written % m_slots.size())];
    std::lock_guard<std::mutex> lock(m_mutex);
    return slot.done ? &slot.block : nullptr;
}

void ImageBlockPool::ReleaseOldest()
{
    if (IsEmpty())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_written;
    }
    m_wake.notify_all();
}

void ImageBlockPool::DiscardAll()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
        m_readerWaiting = false;
    }
    m_wake.notify_all();
    if (m_reader.joinable())
        m_reader.join();
    // Blocks already with the workers are finished before their slots go; a
    // block taken and never handed over is dropped.
    while (WaitOldest())
        ReleaseOldest();
    m_taken = m_written;
}

void ImageBlockPool::Read()
{
    for (;;) {
        Block* block = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] {
                return m_closing || (!m_readerWaiting && m_readPosition < m_sectorCount &&
                                     m_filled - m_written < m_slots.size());
            });
            if (m_closing)
                return;
            block = &m_slots[size_t(m_filled % m_slots.size())].block;
        }
        const quint32 sectors = quint32(qMin<quint64>(m_sectorsPerBlock, m_sectorCount - m_readPosition));
        block->position = m_readPosition;
        block->sectors = sectors;
        block->inputBytes = sectors * m_sectorSize;
        block->outputBytes = 0;
        block->adler = 1;
        block->readError = 0;
        block->readOk = m_readFunction(block->position, sectors, block->input, &block->readError);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_readPosition += sectors;
            m_readerWaiting = !block->readOk;
            ++m_filled;
        }
        m_changed.notify_all();
    }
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
            if (deflate(&stream, Z_FINISH) == Z_STREAM_END)
                block.outputBytes = quint32(stream.total_out);
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_slots[size_t(index)].done = true;
        }
        m_changed.notify_all();
    }
    if (deflating)
        deflateEnd(&stream);
}
