#pragma once

// Several reads handed to the system in one call (an io_uring per thread).
// Cached pages are copied within that one call; reads that must wait for a
// disk proceed side by side in the system, so members of a set on separate
// disks are read in parallel without threads of our own.
//
// Where the system refuses rings (an old kernel, a container's call filter),
// ReadInRing answers false and the caller reads each the ordinary way.

#include <QtGlobal>

#include <sys/uio.h>

namespace Platform {

struct RingRead {
    int fd;
    const iovec* vectors;
    int count;
    quint64 offset;
    qint64 result;   // out: the bytes read, or -errno
};

// Reads them all and fills each result; false, with nothing read, when the
// ring cannot be used on this thread.
bool ReadInRing(RingRead* reads, int count);

} // namespace Platform
