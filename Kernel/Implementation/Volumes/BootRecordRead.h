#pragma once

// What a family's ReadBootRecord answers before it reads a copy: no error
// yet, no place yet, and the buffer, when there is one, cleared.

#include <QtGlobal>

#include <cstring>

// The error to fill in: the caller's, or scratch when it gives no place for
// one. size bytes of the buffer are cleared (none for 0).
inline int* StartBootRecordRead(char* buffer, quint32 size, quint64* byteOffset, int* error, int* scratch)
{
    if (!error)
        error = scratch;
    *error = 0;
    if (byteOffset)
        *byteOffset = ~quint64(0);
    if (buffer && size)
        std::memset(buffer, 0, size);
    return error;
}
