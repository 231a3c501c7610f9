#pragma once

// A few helper threads that run the parts of one call side by side: the
// caller runs parts itself too and returns once every part is done. The
// helpers start at the first call that has more than one part and sleep
// between calls; a call wakes only as many of them as it has parts for. One
// call at a time: the owner serialises them.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TaskTeam {
public:
    explicit TaskTeam(int helpers) : m_helperCount(helpers) {}
    ~TaskTeam();
    TaskTeam(const TaskTeam&) = delete;
    TaskTeam& operator=(const TaskTeam&) = delete;

    void Run(int parts, const std::function<void(int part)>& task);

private:
    void Help();
    // Runs parts until none is left; called and returns with the lock held.
    void RunParts(std::unique_lock<std::mutex>& lock);

    int m_helperCount;
    std::vector<std::thread> m_helpers;
    std::mutex m_mutex;
    std::condition_variable m_helperWake;
    std::condition_variable m_callerWake;
    const std::function<void(int)>* m_task = nullptr;
    int m_parts = 0;
    int m_next = 0;
    int m_unfinished = 0;
    unsigned m_call = 0;   // counts calls: a helper that sees it change has work
    bool m_callerWaiting = false;
    bool m_closing = false;
};
