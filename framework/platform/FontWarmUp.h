#pragma once

// Reads the system's font configuration on a thread of its own while the
// program sets itself up. Qt reads it at the first font otherwise, on the
// user-interface thread, and that is a large share of a window's start-up.

#include <thread>

namespace Platform {

class FontWarmUp {
public:
    // Starts at once; without the font library there is nothing to do.
    FontWarmUp();
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

    // Before the first font is used: both reading the configuration at once
    // would only do the work twice.
    void wait();

private:
    std::thread m_worker;
};

}
