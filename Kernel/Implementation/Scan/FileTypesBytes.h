#pragma once

// Little- and big-endian fields of the bytes the detect functions look at,
// and the mark of a candidate that is not open.

#include <QByteArray>
#include <QtGlobal>

namespace FileTypeBytes {

typedef const unsigned char* Bytes;

const quint64 kNone = ~quint64(0);

inline quint32 Le16(Bytes p) { return quint32(p[0]) | (quint32(p[1]) << 8); }
inline quint32 Le32(Bytes p) { return Le16(p) | (Le16(p + 2) << 16); }
inline quint64 Le64(Bytes p) { return quint64(Le32(p)) | (quint64(Le32(p + 4)) << 32); }
inline quint32 Be16(Bytes p) { return (quint32(p[0]) << 8) | quint32(p[1]); }
inline quint32 Be32(Bytes p) { return (Be16(p) << 16) | Be16(p + 2); }
inline quint64 Be64(Bytes p) { return (quint64(Be32(p)) << 32) | Be32(p + 4); }

// The byte values first to last, in order.
inline QByteArray ByteRange(int first, int last)
{
    QByteArray bytes;
    for (int value = first; value <= last; ++value)
        bytes.append(char(value));
    return bytes;
}

} // namespace FileTypeBytes
