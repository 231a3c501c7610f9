/*
 * Decodes a block-stream file into its plain bytes and checks every length and checksum on the
 * way, giving tests a second opinion that does not rest on the stream class. Read walks the blocks
 * in order and takes the little-endian header fields through Le32. It stops at the first fault
 * with a short message.
 */
#pragma once

// Reads a block-stream file from its documented layout alone, with zlib
// directly and no code of the stream class: the caller's header, then blocks
// of {compressed length (0 = stored), data length, adler32} and their payload.

#include <QByteArray>
#include <QString>
#include <QVector>

#include <zlib.h>

namespace IndependentBlockReader {

// Holds the lengths as they stand in the block header, so a compressedLength of 0 marks a stored
// block.
struct BlockInfo {
    quint32 compressedLength;
    quint32 dataLength;
};

inline quint32 Le32(const QByteArray& bytes, int at)
{
    const uchar* p = reinterpret_cast<const uchar*>(bytes.constData()) + at;
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

inline quint64 Le64(const QByteArray& bytes, int at)
{
    return quint64(Le32(bytes, at)) | quint64(Le32(bytes, at + 4)) << 32;
}

// error must not be null, while blocks may be. stream is cleared first but blocks is only appended
// to; after a failure both keep the blocks read before the bad one.
inline bool Read(const QByteArray& file, int headerLength, QByteArray* stream, QVector<BlockInfo>* blocks,
                 QString* error)
{
    const quint32 maxBlock = 1048576;
    stream->clear();
    int at = headerLength;
    while (at < file.size()) {
        if (file.size() - at < 12)
            return *error = "short block header", false;
        const quint32 packed = Le32(file, at), length = Le32(file, at + 4), sum = Le32(file, at + 8);
        at += 12;
        if (length == 0 || length > maxBlock || packed > maxBlock)
            return *error = "length out of range", false;
        // A stored block has 0 as its packed length, so its payload size is the data length
        // instead.
        const quint32 payload = packed ? packed : length;
        if (quint32(file.size() - at) < payload)
            return *error = "short payload", false;
        QByteArray data;
        if (packed) {
            data.resize(int(length));
            uLongf outLength = length;
            if (uncompress(reinterpret_cast<Bytef*>(data.data()), &outLength,
                           reinterpret_cast<const Bytef*>(file.constData() + at), packed) != Z_OK ||
                outLength != length)
                return *error = "uncompress failed", false;
        } else {
            data = file.mid(at, int(length));
        }
        if (adler32(1, reinterpret_cast<const Bytef*>(data.constData()), length) != sum)
            return *error = "adler32 mismatch", false;
        stream->append(data);
        if (blocks)
            blocks->append({packed, length});
        at += int(payload);
    }
    return true;
}

}
