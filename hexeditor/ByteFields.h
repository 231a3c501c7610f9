#pragma once

// Bounded reads of unsigned fields from on-disk bytes: a field that does not lie
// wholly inside the bytes reads as absent, never past the buffer.

#include <QByteArray>
#include <QtGlobal>

namespace HexEditor {
namespace ByteFields {

// size bytes (1 to 8) at offset at; false when they do not fit.
inline bool read(const QByteArray& bytes, quint64 at, int size, bool bigEndian, quint64* value)
{
    if (size < 1 || size > 8 || at > quint64(bytes.size()) || quint64(bytes.size()) - at < quint64(size))
        return false;
    quint64 result = 0;
    for (int i = 0; i < size; ++i) {
        const int index = bigEndian ? i : size - 1 - i;
        result = (result << 8) | quint8(bytes[int(at) + index]);
    }
    *value = result;
    return true;
}

// The field, or 0 when it does not fit (callers check the length first).
inline quint64 le(const QByteArray& bytes, quint64 at, int size)
{
    quint64 value = 0;
    return read(bytes, at, size, false, &value) ? value : 0;
}

inline quint64 be(const QByteArray& bytes, quint64 at, int size)
{
    quint64 value = 0;
    return read(bytes, at, size, true, &value) ? value : 0;
}

}
}
