#pragma once

// Small helpers of the templates that keep a record's checksum right after an
// edit: exact reads of the storage around a record and the little-endian
// bytes of a checksum as the change list carries them.

#include <QByteArray>
#include <QVariantList>
#include <QtGlobal>

namespace HexEditor {

class Storage;

namespace Templates {

// length bytes at offset, pending edits included; empty unless all of them
// lie inside the storage and could be read. Reads longer than one transfer
// are made piece by piece.
QByteArray readExactly(Storage* storage, quint64 offset, quint64 length);

QByteArray littleEndian32(quint32 value);

// The (offset, bytes) pair of a change list.
QVariantList changePair(quint64 offset, const QByteArray& bytes);

// CRC-32C with the seed ~0 and the final inversion (the common form).
quint32 crc32cOf(const QByteArray& bytes);

} // namespace Templates
} // namespace HexEditor
