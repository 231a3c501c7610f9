#pragma once

// Memory for bulk reads and writes, starting at a memory page. On some
// processors the system copies several times slower from its page cache into
// memory that starts 1 to 31 bytes past a page (a large allocation from the
// heap starts 16 past), and into the cache from memory that starts 1 to 31
// bytes before one, so buffers that take whole blocks come from here.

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
