#pragma once

// Field reads for the decoders of boot sectors, superblocks and labels. Every
// caller checks the buffer length once before it reads; these never check.

#include "KernelHelpers.h"

#include <QtGlobal>

namespace FsField {

inline const quint8* Bytes(const void* buffer) { return static_cast<const quint8*>(buffer); }

inline quint8 U8(const void* b, quint32 at) { return Bytes(b)[at]; }

inline quint16 LE16(const void* b, quint32 at)
{
    const quint8* p = Bytes(b) + at;
    return quint16(p[0] | (p[1] << 8));
}

inline quint32 LE32(const void* b, quint32 at)
{
    const quint8* p = Bytes(b) + at;
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

inline quint64 LE64(const void* b, quint32 at)
{
    return quint64(LE32(b, at)) | (quint64(LE32(b, at + 4)) << 32);
}

inline quint16 BE16(const void* b, quint32 at)
{
    const quint8* p = Bytes(b) + at;
    return quint16((p[0] << 8) | p[1]);
}

inline quint32 BE32(const void* b, quint32 at)
{
    const quint8* p = Bytes(b) + at;
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

inline quint64 BE64(const void* b, quint32 at)
{
    return (quint64(BE32(b, at)) << 32) | quint64(BE32(b, at + 4));
}

// True when the count bytes at `at` equal text (no terminator compared).
inline bool Equals(const void* b, quint32 at, const char* text, quint32 count)
{
    const quint8* p = Bytes(b) + at;
    for (quint32 i = 0; i < count; ++i) {
        if (p[i] != quint8(text[i]))
            return false;
    }
    return true;
}

// A pure power-of-two test from 2^minShift to 2^maxShift.
inline bool IsPowerOfTwoIn(quint64 value, int minShift, int maxShift)
{
    if (value > 0xFFFFFFFFu)
        return false;
    quint32 copy = quint32(value);
    return CheckPowerOfTwo(&copy, qint8(minShift), qint8(maxShift), qint8(minShift), false);
}

} // namespace FsField
