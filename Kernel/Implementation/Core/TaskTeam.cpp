#include "TaskTeam.h"

#include <algorithm>

TaskTeam::~TaskTeam()
{
    {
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
    m_task = &task;
    m_parts = parts;
    m_next = 0;
    m_unfinished = parts;
    ++m_call;
    lock.unlock();
    for (int i = std::min(parts - 1, m_helperCount); i > 0; --i)
        m_helperWake.notify_one();
    lock.lock();
    RunParts(lock);
    if (m_unfinished > 0) {
        m_callerWaiting = true;
        m_callerWake.wait(lock, [this] { return m_unfinished == 0; });
        m_callerWaiting = false;
    }
    m_task = nullptr;
    m_parts = 0;
    m_next = 0;
}

void TaskTeam::RunParts(std::unique_lock<std::mutex>& lock)
{
    while (m_next < m_parts) {
        const int part = m_next++;
        const std::function<void(int)>* task = m_task;
        lock.unlock();
        (*task)(part);
        lock.lock();
        if (--m_unfinished == 0 && m_callerWaiting)
            m_callerWake.notify_one();
    }
}

void TaskTeam::Help()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    unsigned seen = m_call;
    for (;;) {
        m_helperWake.wait(lock, [this, seen] { return m_closing || m_call != seen; });
        if (m_closing)
            return;
        seen = m_call;
        RunParts(lock);
    }
}
