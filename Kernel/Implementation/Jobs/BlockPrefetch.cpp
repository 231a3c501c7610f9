/*
 * Reads one stretch of sectors ahead on a thread of its own while the caller works on the previous
 * one. Start names the stretch, and Take waits for it and swaps the filled buffer for the
 * caller's, so no data is copied. m_pending marks the buffer as the thread's, and both calls wait
 * until it clears.
 */
#include "BlockPrefetch.h"

#include "CDevice.h"
#include "Core/EntryPool.h"
#include "Images/CImageHandle.h"
#include "Platform/CPlatformFile.h"
#include "DeepScanRanges.h"

#include <utility>

BlockPrefetch* BlockPrefetch::Make(CDevice* device, size_t bytes)
{
    // The sources the deep scan reads side by side, in the same ways.
    if (!device || bytes == 0 || DeepScanRanges::ReaderCount(device, 2) < 2)
        return nullptr;
    // The granted size is the one kept: Take compares it with the caller's buffer, and the release
    // needs it.
    size_t granted = 0;
    auto* buffer = static_cast<char*>(EntryPool::AllocateArray(bytes, &granted));
    if (!buffer)
        return nullptr;
    return new BlockPrefetch(device, buffer, granted);
}

BlockPrefetch::BlockPrefetch(CDevice* device, char* buffer, size_t bytes)
    : m_device(device), m_buffer(buffer), m_bytes(bytes)
{
    m_thread = std::thread([this] { Run(); });
}

BlockPrefetch::~BlockPrefetch()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
    }
    m_wake.notify_all();
    // A read under way still uses m_buffer and m_files, so both are freed only after the join.
    m_thread.join();
    qDeleteAll(m_files);
    EntryPool::ReleaseArray(m_buffer, m_bytes);
}

void BlockPrefetch::Wait(std::unique_lock<std::mutex>& lock)
{
    m_done.wait(lock, [this] { return !m_pending; });
}

void BlockPrefetch::Start(quint64 first, quint32 count)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    Wait(lock);
    m_first = first;
    m_count = count;
    m_ok = false;
    // A stretch that does not fit is not read, and Take then treats it as failed. A 1 MiB buffer
    // holds up to 2048 sectors of 512 bytes.
    m_pending = !m_failed && count != 0 && size_t(count) * m_device->GetSectorSize() <= m_bytes;
    if (m_pending)
        m_wake.notify_one();
}

bool BlockPrefetch::Take(quint64 first, quint32 count, char** buffer, size_t* bytes)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    Wait(lock);
    // Only the very stretch that was started counts. Another one is refused and the data dropped,
    // but reading ahead goes on.
    const bool ok = m_ok && m_first == first && m_count == count && *bytes == m_bytes;
    // A source that fails here (an unreadable stretch, a file that cannot be
    // opened twice) is read the ordinary way from then on, and only once.
    if (m_count != 0 && !m_ok)
        m_failed = true;
    m_ok = false;
    m_count = 0;
    if (!ok)
        return false;
    // The caller's old buffer is now released by the destructor, so it must come from
    // EntryPool::AllocateArray too.
    std::swap(*buffer, m_buffer);
    std::swap(*bytes, m_bytes);
    return true;
}

void BlockPrefetch::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_closing || m_pending; });
        if (m_closing)
            return;
        const quint64 first = m_first;
        const quint32 count = m_count;
        char* into = m_buffer;
        // Reading without the lock is possible because m_buffer is not swapped while m_pending is
        // set.
        lock.unlock();
        const bool ok = Read(first, count, into);
        lock.lock();
        m_ok = ok;
        m_pending = false;
        m_done.notify_all();
    }
}

// As the device reads them, through this thread's own copy of each file.
bool BlockPrefetch::Read(quint64 sector, quint32 count, char* into)
{
    const quint32 sectorSize = m_device->GetSectorSize();
    // Subtracting after the first test avoids the overflow that sector + count could have.
    if (sectorSize == 0 || sector >= m_device->GetTotalSectors() || count > m_device->GetTotalSectors() - sector)
        return false;
    CImageHandle* handle = m_device->GetImageHandle();
    if (handle && handle->ServesParallelReads()) {
        int error = 0;
        return m_device->ReadSectors(sector, count, into, &error);
    }
    const bool image = handle != nullptr;
    while (count > 0) {
        CPlatformFile* shared = nullptr;
        quint64 offset = 0;
        quint32 sectors = count;
        if (image) {
            // An image may map only part of the run: of 300 sectors the first pass may cover 100,
            // and the loop maps the other 200 anew.
            if (!m_device->MapToImageFile(sector, count, &shared, &offset, &sectors) || sectors == 0)
                return false;
        } else {
            shared = m_device->GetPlatformFile();
            offset = sector * sectorSize;
        }
        if (!shared)
            return false;
        // Copies are made on first use and kept by the shared file's pointer; only this thread
        // touches the map until the destructor has joined it.
        CPlatformFile*& own = m_files[shared];
        if (!own)
            own = new CPlatformFile(nullptr, shared->GetPath(), shared->GetKind());
        if (!own->Read(offset, sectors * sectorSize, into))
            return false;
        sector += sectors;
        count -= sectors;
        into += size_t(sectors) * sectorSize;
    }
    return true;
}
