/*
 * Reads the blocks of a scan in advance on several threads and hands them to the job in walk
 * order. Refill cuts the ranges into a plan, ReaderLoop claims waiting blocks and fills a slot for
 * each, and Take waits for the front block and gives out its steps one by one. The mutex guards
 * the plan, the block states and the slot flags, while a slot's bytes and marks are filled outside
 * it by the reader that claimed the slot. A request that does not match the plan makes it start
 * again from there.
 */
#include "ScanReadAhead.h"

#include "CDevice.h"
#include "DeviceReadSource.h"

#include <cstdlib>

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kStepsPerBlock = 4;

} // namespace

void ScanReadAhead::FreeAligned::operator()(char* bytes) const { std::free(bytes); }

ScanReadAhead::ScanReadAhead(CDevice* device, int readers, quint64 step, quint64 extra,
                             const QVector<quint64>& starts, const QVector<quint64>& sizes, int range,
                             quint64 position, Sieve sieve, Hole hole)
    : m_device(device), m_sectorSize(device->GetSectorSize()), m_step(qMax<quint64>(1, step)), m_extra(extra),
      m_starts(starts), m_sizes(sizes), m_sieve(std::move(sieve)), m_hole(std::move(hole))
{
    readers = qMax(1, readers);
    // A block a reader, one more read ahead, and the one the job walks.
    const int slotCount = readers + 2;
    // Steps in a block follow each other, so the extra sectors of each but the last fall inside
    // the next step and are counted once. aligned_alloc wants a multiple of the alignment: with
    // step 128, extra 1 and 512-byte sectors, 262656 bytes become 266240.
    const size_t bytes = (size_t(kStepsPerBlock * m_step + m_extra) * m_sectorSize + kPage - 1) / kPage * kPage;
    for (int i = 0; i < slotCount; ++i) {
        m_slots.emplace_back(static_cast<char*>(std::aligned_alloc(kPage, bytes)));
        m_marks.emplace_back(m_sieve ? size_t(kStepsPerBlock * m_step) : 0);
        m_slotFree.push_back(true);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Restart(range, position);
    }
    // Threads start last, because they index the slot vectors without the lock and these must not
    // grow any more. The plan is already filled, and a reader looks through it before it first
    // waits.
    for (int i = 0; i < readers; ++i)
        m_readers.emplace_back([this] { ReaderLoop(); });
}

ScanReadAhead::~ScanReadAhead()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex, so that it cannot slip in between a reader's test of the flag and
        // its wait.
        m_quit = true;
    }
    m_work.notify_all();
    for (std::thread& reader : m_readers)
        reader.join();
}

// Steps as the job cuts them: step sectors, and the read-ahead past them that
// the range still holds; a block never reaches into the next range.
void ScanReadAhead::Refill()
{
    // Holes take no slot: they count only towards how far the plan looks.
    const size_t limit = m_slots.size() - 1;
    const auto planned = [this] {
        size_t reading = 0;
        for (const Block& block : m_plan)
            reading += block.state == State::Unread ? 0 : 1;
        return reading;
    };
    // One slot is held back for the block the job walks. The second bound stops a long run of
    // holes, which never count as planned, from being laid out all at once.
    while (planned() < limit && m_plan.size() < 64 * limit && m_nextRange < m_starts.size()) {
        Block block;
        while (block.steps.size() < kStepsPerBlock && m_nextRange < m_starts.size()) {
            const quint64 size = m_sizes[m_nextRange];
            // The end of a range closes a block that has steps, which keeps its sectors
            // contiguous; empty ranges are just passed over.
            if (m_nextPosition >= size) {
                ++m_nextRange;
                m_nextPosition = 0;
                if (!block.steps.empty())
                    break;
                continue;
            }
            const quint64 left = size - m_nextPosition;
            Step step;
            step.first = m_starts[m_nextRange] + m_nextPosition;
            step.count = qMin(m_step, left);
            // The read-ahead shrinks at the end of the range: with size 300, step 128 and extra
            // 16, the steps are 128+16, 128+16 and 44+0.
            step.extra = qMin(m_extra, left - step.count);
            block.steps.push_back(step);
            m_nextPosition += step.count;
        }
        if (block.steps.empty())
            break;
        block.id = m_nextId++;
        if (m_hole && m_hole(block.First(), block.Sectors()))
            block.state = State::Unread;
        m_plan.push_back(std::move(block));
    }
}

void ScanReadAhead::Restart(int range, quint64 position)
{
    for (const Block& block : m_plan)
        if (block.state == State::Read)
            FreeSlot(block.slot);
    // A block being read keeps its slot until its reader is back.
    m_plan.clear();
    // The position may equal the size of the range; Refill then moves on to the next one.
    m_nextRange = range;
    m_nextPosition = position;
    Refill();
    WakeReaders();
}

// Readers are woken only for blocks to read: a walk through the holes of a
// sparse image wakes none.
void ScanReadAhead::WakeReaders()
{
    for (const Block& block : m_plan)
        if (block.state == State::Waiting) {
            m_work.notify_all();
            return;
        }
}

void ScanReadAhead::FreeSlot(int slot)
{
    if (slot < 0)
        return;
    m_slotFree[size_t(slot)] = true;
    m_work.notify_one();
}

void ScanReadAhead::DropCurrent()
{
    if (m_hasCurrent && m_current.state == State::Read)
        FreeSlot(m_current.slot);
    m_hasCurrent = false;
}

void ScanReadAhead::ReaderLoop()
{
    DeviceReadSource source(m_device);
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_quit) {
        Block* next = nullptr;
        for (Block& block : m_plan)
            if (block.state == State::Waiting) {
                next = &block;
                break;
            }
        int slot = -1;
        for (size_t i = 0; next && i < m_slotFree.size() && slot < 0; ++i)
            if (m_slotFree[i])
                slot = int(i);
        if (slot < 0) {
            // Both a missing block and a missing slot end up here; after each wake-up the loop
            // tests the quit flag, the plan and the slots afresh.
            m_work.wait(lock);
            continue;
        }
        // Clearing the flag gives this reader the slot's bytes and marks, which it then fills
        // without the lock.
        m_slotFree[size_t(slot)] = false;
        next->state = State::Reading;
        next->slot = slot;
        // Restart can clear the plan during the read and leave next dangling, so the block is
        // looked up again by id. Ids are never reset, so a block planned later cannot be mistaken
        // for this one.
        const quint64 id = next->id;
        std::vector<Step> steps = next->steps;
        const quint64 first = next->First();
        lock.unlock();
        // Step by step: the holes of a sparse image within the block stay
        // unread, as the job would leave them.
        char* bytes = m_slots[size_t(slot)].get();
        bool read = false;
        for (Step& step : steps) {
            char* at = bytes + (step.first - first) * m_sectorSize;
            const quint32 sectors = quint32(step.count + step.extra);
            step.read = !source.InHole(step.first, sectors) && source.Read(step.first, sectors, at);
            if (step.read && m_sieve)
                m_sieve(at, step.count, step.extra, m_marks[size_t(slot)].data() + (step.first - first));
            // One step that was read is enough to keep the slot; the others are refused singly in
            // Current.
            read = read || step.read;
        }
        lock.lock();
        Block* done = nullptr;
        for (Block& block : m_plan)
            if (block.id == id)
                done = &block;
        if (done)
            done->steps = steps;
        if (!done || !read) {
            FreeSlot(slot);
            if (done) {
                done->state = State::Unread;
                done->slot = -1;
            }
        } else {
            done->state = State::Read;
        }
        m_ready.notify_all();
    }
}

const char* ScanReadAhead::Current(size_t step, const quint8** plain) const
{
    if (m_current.state != State::Read || !m_current.steps[step].read)
        return nullptr;
    const quint64 offset = m_current.steps[step].first - m_current.First();
    if (m_sieve)
        *plain = m_marks[size_t(m_current.slot)].data() + offset;
    return m_slots[size_t(m_current.slot)].get() + offset * m_sectorSize;
}

const char* ScanReadAhead::Take(int range, quint64 position, quint64 first, quint64 count, quint64 extra,
                                const quint8** plain)
{
    *plain = nullptr;
    const auto matches = [&](const Step& step) {
        return step.first == first && step.count == count && step.extra == extra;
    };
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_hasCurrent && m_cursor < m_current.steps.size() && matches(m_current.steps[m_cursor]))
        return Current(m_cursor++, plain);
    DropCurrent();
    if (m_plan.empty() || !matches(m_plan.front().steps.front())) {
        // The job went elsewhere: reading goes on past where it is now.
        Restart(range, position + count);
        return nullptr;
    }
    // Only the job's thread adds or removes blocks, so the front stays the same block during the
    // wait while readers change its state.
    m_ready.wait(lock, [this] { return m_plan.front().state == State::Read || m_plan.front().state == State::Unread; });
    m_current = std::move(m_plan.front());
    m_plan.pop_front();
    m_hasCurrent = true;
    // Step 0 was matched above and is returned by this call, so the next call compares with step
    // 1.
    m_cursor = 1;
    // Taking the front block out of the plan makes room for another one to be planned.
    Refill();
    WakeReaders();
    return Current(0, plain);
}
