#include "FontWarmUp.h"

#include <dlfcn.h>

namespace Platform {

namespace {

// The library Qt's platform plug-ins use; loading it here only brings it in
// early. Its initialisation keeps the first finished configuration, so a
// second caller is safe.
void readFontConfiguration()
{
    void* library = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return;
    using Init = int (*)();
    if (auto init = reinterpret_cast<Init>(dlsym(library, "FcInit")))
        init();
    // The library stays loaded: Qt uses it for the rest of the run.
}

}

FontWarmUp::FontWarmUp()
{
    try {
        m_worker = std::thread(readFontConfiguration);
    } catch (...) {
        // No thread: Qt reads the configuration itself.
    }
}

FontWarmUp::~FontWarmUp()
{
    wait();
}

void FontWarmUp::wait()
{
    if (m_worker.joinable())
        m_worker.join();
}

}
