#pragma once

// ZFS vdev labels built in code from the published layout: packed name-value
// pairs (XDR, big-endian), nested lists and arrays, and a whole 256 KiB label
// around a top list.

#include "Structures/ByteReader.h"
#include "Structures/ZfsLabel.h"

#include <QByteArray>
#include <QVector>

namespace ZfsBuild {

inline QByteArray Word(quint32 v)
{
    QByteArray b(4, '\0');
    ByteWriter(&b).PutBE32(0, v);
    return b;
}

inline QByteArray Padded(QByteArray b)
{
    b.append(QByteArray((4 - b.size() % 4) % 4, '\0'));
    return b;
}

// One packed pair: encoded size, decoded size, name, type, count, value.
inline QByteArray Pair(const QByteArray& name, quint32 type, quint32 count, const QByteArray& value)
{
    const QByteArray body = Word(0) + Word(quint32(name.size())) + Padded(name) + Word(type) + Word(count) + value;
    return Word(quint32(body.size() + 4)) + body;
}

inline QByteArray U64(const QByteArray& name, quint64 v)
{
    QByteArray b(8, '\0');
    ByteWriter(&b).PutBE64(0, v);
    return Pair(name, 8, 1, b);
}

inline QByteArray Str(const QByteArray& name, const QByteArray& text)
{
    return Pair(name, 9, 1, Word(quint32(text.size())) + Padded(text));
}

inline const QByteArray kEnd = Word(0) + Word(0);

// A list's version and flags, its pairs and its end marker.
inline QByteArray Body(const QByteArray& pairs)
{
    return Word(0) + Word(1) + pairs + kEnd;
}

inline QByteArray List(const QByteArray& name, const QByteArray& pairs)
{
    return Pair(name, 19, 1, Body(pairs));
}

inline QByteArray Array(const QByteArray& name, const QVector<QByteArray>& elements)
{
    QByteArray value;
    for (const QByteArray& e : elements)
        value += Body(e);
    return Pair(name, 20, quint32(elements.size()), value);
}

// A whole 256 KiB label around the top list's pairs.
inline QByteArray Label(const QByteArray& pairs)
{
    QByteArray label(kZfsLabelBytes, '\0');
    ByteWriter w(&label);
    w.PutLE64(16344, kZfsTrailerMagic);
    const QByteArray stream = QByteArray("\x01\x01\x00\x00", 4) + Body(pairs);
    label.replace(16384, stream.size(), stream);
    w.PutLE64(131032, kZfsTrailerMagic);
    return label;
}

} // namespace ZfsBuild
