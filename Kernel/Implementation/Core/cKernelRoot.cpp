#include "cKernelRoot.h"

#include <cstdlib>

void* cKernelRoot::ReallocBuffer(void** buffer, quint32 size)
{
    if (size == 0xFFFFFFFFu)
        return *buffer;
    free(*buffer);
    *buffer = nullptr;
    if (size == 0)
        return nullptr;
    *buffer = calloc(1, size);
    return *buffer;
}
