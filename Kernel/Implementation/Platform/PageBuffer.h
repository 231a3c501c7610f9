#pragma once

// Memory for bulk reads and writes, starting at a memory page. The system
// copies between its page cache and memory that starts elsewhere (16 bytes
// past a page, as a large allocation from the heap does) several times slower
// on some processors, so buffers that take whole blocks come from here.

#include <QtGlobal>

#include <cstdlib>
#include <memory>

struct FreePageBuffer {
    void operator()(char* p) const { std::free(p); }
};
using PageBuffer = std::unique_ptr<char[], FreePageBuffer>;

// Empty when bytes is 0 or the memory is not there.
inline PageBuffer AllocatePageBuffer(quint64 bytes)
{
    constexpr quint64 kPage = 4096;
    if (bytes == 0 || bytes > quint64(SIZE_MAX) - kPage)
        return PageBuffer();
    return PageBuffer(static_cast<char*>(std::aligned_alloc(kPage, size_t((bytes + kPage - 1) / kPage * kPage))));
}
