#pragma once

// File records written here for the MFT template tests: attributes packed
// after the header, an end marker, and the update sequence laid over the
// stride ends as it is on disk.

#include "../../Kernel/FileSystemFixtures.h"

#include <QByteArray>
#include <QList>

namespace MftRecords {

using FsBytes::PutLE;

inline int roundUp8(int value)
{
    return (value + 7) & ~7;
}

// A resident attribute of the type holding value.
inline QByteArray resident(quint32 type, const QByteArray& value, quint16 id = 0)
{
    QByteArray bytes(roundUp8(24 + value.size()), '\0');
    PutLE(bytes, 0, type, 4);
    PutLE(bytes, 4, quint64(bytes.size()), 4);
    PutLE(bytes, 10, 24, 2);
    PutLE(bytes, 14, id, 2);
    PutLE(bytes, 16, quint64(value.size()), 4);
    PutLE(bytes, 20, 24, 2);
    bytes.replace(24, value.size(), value);
    return bytes;
}

// A non-resident attribute whose run list is runs.
inline QByteArray nonResident(quint32 type, const QByteArray& runs, quint64 size = 4096)
{
    QByteArray bytes(roundUp8(64 + runs.size() + 1), '\0');
    PutLE(bytes, 0, type, 4);
    PutLE(bytes, 4, quint64(bytes.size()), 4);
    bytes[8] = 1;
    PutLE(bytes, 10, 64, 2);
    PutLE(bytes, 24, size / 4096 - 1, 8);
    PutLE(bytes, 32, 64, 2);
    PutLE(bytes, 40, size, 8);
    PutLE(bytes, 48, size, 8);
    PutLE(bytes, 56, size, 8);
    bytes.replace(64, runs.size(), runs);
    return bytes;
}

struct Layout {
    int size = 1024;             // allocated size
    int updateSequence = 48;     // U
    int firstAttribute = 0;      // 0: the first multiple of 8 after the update sequence
    bool endMarker = true;
    quint16 sequenceNumber = 0x0A0B;
    bool onDisk = true;          // false: the record as read, stride ends untouched
};

// The record in its on-disk form: the update sequence array holds the true
// last words of the strides and the strides end in the sequence number.
inline QByteArray record(const QList<QByteArray>& attributes, const Layout& layout = Layout())
{
    QByteArray bytes(layout.size, '\0');
    const int words = layout.size / 512 + 1;
    PutLE(bytes, 0, 0x454C4946, 4);
    PutLE(bytes, 4, quint64(layout.updateSequence), 2);
    PutLE(bytes, 6, quint64(words), 2);
    PutLE(bytes, 16, 1, 2);
    PutLE(bytes, 18, 1, 2);
    const int first = layout.firstAttribute ? layout.firstAttribute : roundUp8(layout.updateSequence + 2 * words);
    PutLE(bytes, 20, quint64(first), 2);
    PutLE(bytes, 22, 1, 2);
    int at = first;
    for (const QByteArray& attribute : attributes) {
        bytes.replace(at, attribute.size(), attribute);
        at += attribute.size();
    }
    if (layout.endMarker) {
        PutLE(bytes, at, 0xFFFFFFFF, 4);
        at += 8;
    }
    PutLE(bytes, 24, quint64(at), 4);
    PutLE(bytes, 28, quint64(layout.size), 4);
    PutLE(bytes, 40, quint64(attributes.size()), 2);
    PutLE(bytes, layout.updateSequence, layout.sequenceNumber, 2);
    for (int i = 1; !layout.onDisk && i < words && 512 * i <= layout.size; ++i)
        bytes.replace(layout.updateSequence + 2 * i, 2, bytes.mid(512 * i - 2, 2));
    for (int i = 1; layout.onDisk && i < words; ++i) {
        const int end = 512 * i - 2;
        if (end + 2 > layout.size)
            break;
        bytes.replace(layout.updateSequence + 2 * i, 2, bytes.mid(end, 2));
        PutLE(bytes, end, layout.sequenceNumber, 2);
    }
    return bytes;
}

} // namespace MftRecords
