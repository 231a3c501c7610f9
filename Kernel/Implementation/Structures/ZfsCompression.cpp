/*
 * Turns a compressed block into its data. ZfsDecompress picks the decoder by code, strips the
 * framing that belongs to it, allocates an output buffer and cuts it to the length the decoder
 * reports. LZJB, ZLE and LZ4 are decoded here, while zlib and zstd data goes to those libraries.
 * The local decoders share one convention: they return the bytes produced and 0 for a failure, so
 * a block that decodes to nothing counts as failed.
 */
#include "ZfsCompression.h"

#include "ByteReader.h"

#include <cstring>

#include <zlib.h>
#include <zstd.h>

namespace {

enum Code { Lzjb = 3, GzipFirst = 5, GzipLast = 13, Zle = 14, Lz4 = 15, Zstd = 16 };

constexpr int kPointerBytes = 128;

// The most output n input bytes can make under each code: an LZJB match of
// two bytes gives 66, a ZLE byte 192 zeros, an LZ4 length byte 255, and
// deflate reaches 1032 to 1.
qint64 MostOutput(int code, qint64 n)
{
    // The sums are 64-bit because 1032 times a large int count would overflow 32 bits. The caller
    // caps the result at kZfsMaxBlockBytes before it narrows it to int.
    switch (code) {
    case Lzjb: return 33 * n + 64;
    case Zle: return 192 * n;
    case Lz4: return 255 * n + 64;
    default: return 1032 * n + 1024;
    }
}

// A map byte announces the next eight items, lowest bit first: a set bit is a two-byte match, a
// clear bit one literal byte. The mask starts at 0x80 so that the first shift reaches 0x100 and
// loads the first map.
int LzjbDecompress(const quint8* in, int count, quint8* out, int capacity)
{
    const quint8* const end = in + count;
    int produced = 0;
    int mask = 0x80;
    int map = 0;
    while (in < end) {
        mask <<= 1;
        if (mask == 0x100) {
            mask = 1;
            map = *in++;
            if (in == end)
                break;
        }
        if (map & mask) {
            if (end - in < 2)
                return 0;
            // The upper six bits of the pair hold the length less 3, the lower ten the distance
            // back. Bytes 0x04 0x03 give length 4 and distance 3.
            const int length = (in[0] >> 2) + 3;
            const int distance = ((in[0] << 8) | in[1]) & 0x3FF;
            in += 2;
            if (distance == 0 || distance > produced || length > capacity - produced)
                return 0;
            // Byte by byte: a match may overlap what it copies.
            for (int i = 0; i < length; ++i, ++produced)
                out[produced] = out[produced - distance];
        } else {
            // Input left over when the output is full is a failure, not a shortened result.
            if (produced == capacity)
                return 0;
            out[produced++] = *in++;
        }
    }
    return produced;
}

// A control byte below 64 is followed by control + 1 literal bytes. From 64 up it stands for
// control - 63 zeros, so 64 writes one zero and 255 writes 192.
int ZleDecompress(const quint8* in, int count, quint8* out, int capacity)
{
    const quint8* const end = in + count;
    int produced = 0;
    while (in < end) {
        const int control = *in++;
        if (control < 64) {
            const int length = control + 1;
            // A literal run cut short by the end of the block ends the data.
            if (end - in < length)
                break;
            if (length > capacity - produced)
                return 0;
            memcpy(out + produced, in, size_t(length));
            in += length;
            produced += length;
        } else {
            const int zeros = control - 63;
            if (zeros > capacity - produced)
                return 0;
            memset(out + produced, 0, size_t(zeros));
            produced += zeros;
        }
    }
    return produced;
}

int ZlibDecompress(const QByteArray& in, char* out, int capacity)
{
    // uncompress reads this as the room available and overwrites it with the length produced. A
    // stream that does not fit is an error and gives 0.
    uLongf produced = uLongf(capacity);
    if (uncompress(reinterpret_cast<Bytef*>(out), &produced, reinterpret_cast<const Bytef*>(in.constData()),
                   uLong(in.size()))
        != Z_OK)
        return 0;
    return int(produced);
}

// An LZ4 length: the nibble, and while it is 15, the bytes after it up to
// the first that is not 255. False when the input ends first.
bool Lz4Length(const quint8** in, const quint8* end, int nibble, int* length)
{
    // Nibble 15 followed by bytes 255 and 10 gives 280. The limit is tested after each byte, so a
    // long run of 255s stops early and the value still fits an int.
    qint64 value = nibble;
    if (nibble == 15) {
        for (;;) {
            if (*in == end)
                return false;
            const int byte = *(*in)++;
            value += byte;
            if (value > kZfsMaxBlockBytes * 2)
                return false;
            if (byte != 255)
                break;
        }
    }
    *length = int(value);
    return true;
}

} // namespace

int ZfsLz4Decompress(const char* input, int count, char* output, int capacity)
{
    if (!input || !output || count <= 0 || capacity <= 0)
        return 0;
    const quint8* in = reinterpret_cast<const quint8*>(input);
    const quint8* const end = in + count;
    quint8* const out = reinterpret_cast<quint8*>(output);
    int produced = 0;
    // Each round handles one sequence: a token, literals, a two-byte distance and a match. The
    // token's high nibble starts the literal length, its low nibble the match length.
    for (;;) {
        if (in == end)
            return 0;   // the last sequence holds literals and no match
        const int token = *in++;
        int literals = 0;
        if (!Lz4Length(&in, end, token >> 4, &literals) || literals > end - in || literals > capacity - produced)
            return 0;
        memcpy(out + produced, in, size_t(literals));
        in += literals;
        produced += literals;
        // Input that ends right after the literals is the one successful way out of the loop.
        if (in == end)
            return produced;
        if (end - in < 2)
            return 0;
        // The distance is little-endian: bytes 0x10 0x01 mean 272 back. It may not reach before
        // the start of the output.
        const int distance = in[0] | (in[1] << 8);
        in += 2;
        int length = 0;
        if (distance == 0 || distance > produced || !Lz4Length(&in, end, token & 15, &length))
            return 0;
        // Match lengths are stored less 4: nibble 0 means 4, and nibble 15 followed by a byte 3
        // means 22.
        length += 4;
        if (length > capacity - produced)
            return 0;
        for (int i = 0; i < length; ++i, ++produced)
            out[produced] = out[produced - distance];
    }
}

QByteArray ZfsDecompress(const QByteArray& input, int code, bool embedded)
{
    code &= 0xFF;
    // This return comes before the embedded handling, so an embedded pointer with such a code
    // comes back whole, all 128 bytes.
    if (code != Lzjb && (code < GzipFirst || code > Zstd))
        return input;
    QByteArray data = input;
    if (embedded) {
        if (input.size() != kPointerBytes)
            return QByteArray();
        // The payload surrounds two 8-byte words that are not part of it. The later one goes first
        // so that offset 48 still holds for the other; 112 bytes remain.
        data.remove(80, 8);
        data.remove(48, 8);
    }
    if (data.isEmpty())
        return QByteArray();
    if (code == Zstd) {
        // The count of compressed bytes and the level word (both big-endian),
        // then one zstd frame.
        const quint32 length = ByteReader(data).BE32(0);
        // The size test must come before the subtraction: with 5 bytes, data.size() - 8 would turn
        // into a huge unsigned limit.
        if (data.size() < 8 || length == 0 || length > quint32(data.size() - 8))
            return QByteArray();
        // This path does not use MostOutput: even a tiny frame gets the full 1 MiB until the
        // truncate.
        QByteArray output(kZfsMaxBlockBytes, Qt::Uninitialized);
        const size_t produced = ZSTD_decompress(output.data(), size_t(output.size()), data.constData() + 8, length);
        if (ZSTD_isError(produced) || produced == 0)
            return QByteArray();
        output.truncate(int(produced));
        return output;
    }

    const char* in = data.constData();
    int count = data.size();
    if (code == Lz4) {
        // The count of compressed bytes, then the block.
        const quint32 length = ByteReader(data).BE32(0);
        if (count < 4 || length > quint32(count - 4))
            return QByteArray();
        in += 4;
        count = int(length);
        if (count == 0)
            return QByteArray();
    }
    // For example, 100 LZ4 bytes give a capacity of 25564, and from 4112 bytes on the 1 MiB cap
    // decides.
    const int capacity = int(qMin<qint64>(kZfsMaxBlockBytes, MostOutput(code, count)));
    QByteArray output(capacity, Qt::Uninitialized);
    quint8* out = reinterpret_cast<quint8*>(output.data());
    const quint8* bytes = reinterpret_cast<const quint8*>(in);
    int produced = 0;
    if (code == Lzjb)
        produced = LzjbDecompress(bytes, count, out, capacity);
    else if (code == Zle)
        produced = ZleDecompress(bytes, count, out, capacity);
    else if (code == Lz4)
        produced = ZfsLz4Decompress(in, count, output.data(), capacity);
    else
        produced = ZlibDecompress(QByteArray::fromRawData(in, count), output.data(), capacity);
    if (produced <= 0)
        return QByteArray();
    output.truncate(produced);
    return output;
}
