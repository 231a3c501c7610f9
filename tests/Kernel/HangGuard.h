#pragma once

// Runs a reader over a crafted input on a thread of its own, so that an input
// that makes the reader loop (or crawl through a count it should have refused)
// fails its test instead of stopping the whole run. The limit is generous: it
// catches a reader that does not end, it does not measure speed. The waiting
// thread keeps the event loop going, so the reader's blocking calls into the
// root are answered. A stuck reader cannot be stopped from outside: the program
// ends with a failure then.

#include "TestUtil.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

namespace HangGuard {

constexpr int kLimitMs = 120000;

inline void Run(const char* what, const std::function<void()>& work)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([done, work] {
        work();
        done->store(true);
    }).detach();
    if (!TestUtil::WaitFor([done] { return done->load(); }, kLimitMs)) {
        std::fprintf(stderr, "FAILED: %s did not end within %d seconds\n", what, kLimitMs / 1000);
        std::fflush(stderr);
        std::fflush(stdout);
        std::_Exit(EXIT_FAILURE);
    }
}

} // namespace HangGuard
