#include "NtfsCompression.h"

#include <cstring>

namespace {

const quint32 kChunkBytes = 4096;

// The bits of a back-reference's length field at output position p of a
// chunk: 12 up to p = 16, one fewer for each doubling beyond.
int LengthBits(quint32 p)
{
    int bits = 12;
    for (quint32 i = p - 1; i >= 16; i >>= 1)
        --bits;
    return bits;
}

// One compressed chunk of size bytes at in; appends to out, never past end.
bool DecompressChunk(const quint8* in, quint32 size, char* out, const char* end, quint32* produced)
{
    quint32 pos = 0, p = 0;
    const quint32 room = quint32(qMin<qint64>(kChunkBytes, end - out));
    while (pos < size) {
        const quint8 flags = in[pos++];
        for (int bit = 0; bit < 8 && pos < size; ++bit) {
            if (!(flags & (1u << bit))) {
                if (p >= room)
                    return false;
                out[p++] = char(in[pos++]);
                continue;
            }
            if (pos + 2 > size || p == 0)
                return false;
            const quint16 token = quint16(in[pos] | (in[pos + 1] << 8));
            pos += 2;
            const int bits = LengthBits(p);
            const quint32 length = (token & ((1u << bits) - 1)) + 3;
            const quint32 back = (token >> bits) + 1;
            if (back > p || p + length > room)
                return false;
            // Byte by byte: an overlapping reference repeats what it just wrote.
            for (quint32 i = 0; i < length; ++i, ++p)
                out[p] = out[p - back];
        }
    }
    *produced = p;
    return true;
}

} // namespace

bool NTFS_DecompressUnit(char* output, const char* input, quint32 length)
{
    if (!output || !input)
        return false;
    memset(output, 0, length);
    const auto* in = reinterpret_cast<const quint8*>(input);
    quint32 at = 0, written = 0;
    while (at + 2 <= length) {
        const quint16 header = quint16(in[at] | (in[at + 1] << 8));
        if (header == 0)
            return true;
        const quint32 size = (header & 0x0FFF) + 1;
        at += 2;
        if (at + size > length)
            return false;
        if (header & 0x8000) {
            quint32 produced = 0;
            if (!DecompressChunk(in + at, size, output + written, output + length, &produced))
                return false;
            written += produced;
        } else {
            const quint32 stored = qMin(qMin(kChunkBytes, length - written), length - at);
            memcpy(output + written, in + at, stored);
            written += stored;
        }
        at += size;
        if (written >= length)
            return true;
    }
    return true;
}
