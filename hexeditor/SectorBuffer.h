#pragma once

// One cached sector of a hex editor storage with a bit per byte for the bytes
// changed and not yet written, and the bytes the disk held when the sector was
// last read or written.

#include <QBitArray>
#include <QByteArray>
#include <QtGlobal>

class cStorage;

namespace HexEditor {

class SectorBuffer {
public:
    // writeBack's answer without a kernel object.
    static constexpr int NoStorage = 666;
    // writeBack's answer for a sector that was never read: its zero-filled
    // bytes are not the disk's, so they are never written.
    static constexpr int NotRead = 667;
    // writeBack's answer when the kernel refused the write without an error
    // number (a sector past the object's end).
    static constexpr int Refused = 668;

    // Reads the sector from the kernel object; on failure the bytes are zeros
    // and valid is false. Without an object: not valid and empty.
    SectorBuffer(cStorage* storage, quint64 sector);
    // Takes bytes that the caller read.
    SectorBuffer(quint64 sector, const QByteArray& bytes, bool valid);

    // Copies from source[cursor] into the sector at offset until the source,
    // the sector or count bytes (count < 0: no limit) end; marks each byte
    // copied and moves the cursor past it. Returns the number copied.
    quint32 apply(const QByteArray& source, int& cursor, quint32 offset, qint64 count);
    // Writes the whole sector; on success clears every modified bit. Returns
    // the kernel's error number (0 on success), NoStorage, NotRead or Refused.
    int writeBack(cStorage* storage, quint64 sector);
    // Reads the sector as the disk holds it now, lays the modified bytes over
    // it and writes that back, so that bytes changed on the disk since this
    // buffer was read are kept. On success the buffer holds what was written
    // and no byte is modified. Answers as writeBack; NotRead also when the
    // sector cannot be read now.
    int mergeBack(cStorage* storage, quint64 sector);
    // The disk now holds diskBytes, written there by someone else: the bytes
    // not modified take them, and so do the count bytes from offset, which
    // are no longer modified.
    void takeDiskBytes(const QByteArray& diskBytes, quint32 offset, quint32 count);
    // At least one byte waits to be written.
    bool isModified() const;

    bool valid = false;
    quint64 sector = 0;
    QByteArray bytes;
    QBitArray modified;
    // The disk's bytes as last read or written; zeros when never read.
    QByteArray original;
};

}
