/*
 * Spreads the numbered parts of a task over the calling thread and helper threads that live on
 * between calls. Run publishes the task under m_mutex and raises m_call, then caller and helpers
 * draw parts from m_next until none is left. There is room for one task, so calls to Run must not
 * overlap or nest.
 */
#include "TaskTeam.h"

#include <algorithm>
#include <chrono>

namespace {

// How long a thread looks for the next call or the last part before it
// sleeps: far below a sleep's wake-up time, far above the gap between the
// requests of a sequential reader.
constexpr auto kSpin = std::chrono::microseconds(50);

template <typename Done> bool SpinFor(Done done)
{
    // The clock is read once per 64 polls, which keeps the polling itself cheap.
    const auto until = std::chrono::steady_clock::now() + kSpin;
    do {
        for (int i = 0; i < 64; ++i) {
            if (done())
                return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
    } while (std::chrono::steady_clock::now() < until);
    return done();
}

} // namespace

TaskTeam::~TaskTeam()
{
    {
        // Set under the mutex, the flag cannot slip in between a helper's test and its sleep.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
    }
    m_helperWake.notify_all();
    for (std::thread& helper : m_helpers)
        helper.join();
}

void TaskTeam::Run(int parts, const std::function<void(int part)>& task)
{
    if (parts <= 1 || m_helperCount <= 0) {
        for (int part = 0; part < parts; ++part)
            task(part);
        return;
    }
    if (m_helpers.empty())
        for (int i = 0; i < m_helperCount; ++i)
            m_helpers.emplace_back([this] { Help(); });
    std::unique_lock<std::mutex> lock(m_mutex);
    // Only the address is kept; it stays good because Run returns after the last part has
    // finished.
    m_task = &task;
    m_parts = parts;
    m_next = 0;
    m_unfinished.store(parts);
    m_call.fetch_add(1);
    // Spinning helpers notice m_call themselves, and the caller works too: 4 parts with 2 sleepers
    // wake 2.
    const int wake = std::min(parts - 1, m_sleepingHelpers);
    lock.unlock();
    for (int i = 0; i < wake; ++i)
        m_helperWake.notify_one();
    lock.lock();
    RunParts(lock);
    if (m_unfinished.load() > 0) {
        lock.unlock();
        if (!SpinFor([this] { return m_unfinished.load() == 0; })) {
            lock.lock();
            m_callerWaiting = true;
            m_callerWake.wait(lock, [this] { return m_unfinished.load() == 0; });
            m_callerWaiting = false;
            lock.unlock();
        }
        lock.lock();
    }
    // A helper arriving late now finds no part to take and never touches the cleared task.
    m_task = nullptr;
    m_parts = 0;
    m_next = 0;
}

void TaskTeam::RunParts(std::unique_lock<std::mutex>& lock)
{
    // The lock is held on entry and on return, and released only while a part runs.
    while (m_next < m_parts) {
        const int part = m_next++;
        const std::function<void(int)>* task = m_task;
        lock.unlock();
        (*task)(part);
        lock.lock();
        if (m_unfinished.fetch_sub(1) == 1 && m_callerWaiting)
            m_callerWake.notify_one();
    }
}

void TaskTeam::Help()
{
    unsigned seen = 0;
    for (;;) {
        SpinFor([this, seen] { return m_call.load() != seen || m_closing.load(); });
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_call.load() == seen && !m_closing) {
            ++m_sleepingHelpers;
            m_helperWake.wait(lock, [this, seen] { return m_closing || m_call.load() != seen; });
            --m_sleepingHelpers;
        }
        if (m_closing)
            return;
        seen = m_call.load();
        RunParts(lock);
    }
}
