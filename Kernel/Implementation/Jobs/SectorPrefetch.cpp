/*
 * A reader thread fills a ring of buffers with consecutive pieces of a device while the caller
 * takes them out in the same order. One mutex guards the positions and counters they share; the
 * read itself runs without it, so a piece can be taken meanwhile. Take goes on with the current
 * run, or restarts it when asked for another place, and waits for its piece. The pointer it
 * returns stays good because its slot counts as filled until the next Take.
 */
#include "SectorPrefetch.h"

#include "CDevice.h"
#include "CProcess.h"
#include "Images/CImageHandle.h"

SectorPrefetch::SectorPrefetch(CDevice* device, quint32 pieceSectors, int depth)
    : m_device(device), m_pieceSectors(qMax<quint32>(1, pieceSectors)), m_sectorSize(device->GetSectorSize()),
      m_slots(size_t(qMax(2, depth)))
{
    for (Slot& slot : m_slots)
        slot.data.reset(new char[size_t(m_pieceSectors) * m_sectorSize]);
    // Started last, in the body, so that the thread finds its buffers and the members declared
    // after m_thread ready.
    m_thread = std::thread([this] { Run(); });
}

SectorPrefetch::~SectorPrefetch()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_room.notify_all();
    // Waits for a read in progress to end, as it still writes into a slot.
    m_thread.join();
}

bool SectorPrefetch::Suits(CDevice* device)
{
    // Raw image files: their reads share nothing but each file's own lock.
    CImageHandle* image = device ? device->GetImageHandle() : nullptr;
    return image && image->GetStorageKind() == StorageKindRawImage && !device->GetRaidHandle()
           && !device->GetZfsPool() && device->GetPartitionStyle() != PartitioningVirtualManager;
}

void SectorPrefetch::Restart(quint64 first, quint64 end)
{
    // Called with m_mutex held. The new number tells a read still under way that its piece belongs
    // to the old run; its slot can be reused, since the one reader fills them all.
    ++m_run;
    m_head = 0;
    m_filled = 0;
    m_held = false;
    m_next = first;
    m_end = end;
    m_wanted = first;
}

const char* SectorPrefetch::Take(quint64 first, quint32 count, quint64 end, bool* failed, int* error,
                                 qint64* started)
{
    *failed = false;
    *error = 0;
    *started = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_held) {
        m_held = false;
        m_head = (m_head + 1) % int(m_slots.size());
        --m_filled;
    }
    if (first != m_wanted || end != m_end) {
        Restart(first, end);
        m_full = false;
    }
    // With 8 slots, a reader that found all of them full is woken once 4 are left, the held one
    // already given back.
    if (!m_full || m_filled <= int(m_slots.size()) / 2)
        m_room.notify_one();
    m_starved = m_filled == 0;
    m_ready.wait(lock, [this] {
        return m_next >= m_end || m_filled >= (m_starved ? int(m_slots.size()) / 2 : 1);
    });
    m_starved = false;
    if (m_filled == 0) {
        // Makes the next Take restart the reading.
        m_wanted = ~quint64(0);
        return nullptr;
    }
    const Slot& slot = m_slots[size_t(m_head)];
    if (slot.first != first || slot.count != count) {
        // Pieces cut another way than asked: read no further ahead.
        m_wanted = ~quint64(0);
        m_next = m_end;
        return nullptr;
    }
    m_held = true;
    if (slot.failed) {
        // Nothing was read after it; the caller goes on its own way.
        *failed = true;
        *error = slot.error;
        *started = slot.started;
        m_wanted = ~quint64(0);
        return nullptr;
    }
    m_wanted = first + count;
    return slot.data.get();
}

void SectorPrefetch::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_full = m_filled >= int(m_slots.size());
        m_room.wait(lock, [this] {
            const int room = m_full ? int(m_slots.size()) / 2 : int(m_slots.size()) - 1;
            return m_quit || (m_next < m_end && m_filled <= room);
        });
        m_full = false;
        if (m_quit)
            return;
        const quint64 run = m_run;
        const quint64 first = m_next;
        const quint32 count = quint32(qMin<quint64>(m_pieceSectors, m_end - m_next));
        Slot& slot = m_slots[size_t((m_head + m_filled) % int(m_slots.size()))];
        char* data = slot.data.get();
        lock.unlock();
        int error = 0;
        const qint64 started = CProcess::Now();
        const bool ok = m_device->ReadSectors(first, count, data, &error);
        lock.lock();
        // A restart meanwhile makes this read an earlier run's: dropped.
        if (run != m_run)
            continue;
        slot.first = first;
        slot.count = count;
        slot.failed = !ok;
        slot.error = error;
        slot.started = started;
        ++m_filled;
        // A failed read puts m_next at the end, which stops the reader and ends a starved caller's
        // wait.
        m_next = ok ? first + count : m_end;
        if (!m_starved || m_next >= m_end || m_filled >= int(m_slots.size()) / 2)
            m_ready.notify_one();
    }
}
