#include "BtrfsCompression.h"

#include "Structures/BtrfsStructures.h"

#include <lzo/lzo1x.h>
#include <zlib.h>
#include <zstd.h>

#include <QtEndian>

#include <cstring>
#include <vector>

namespace {

bool Inflate(const char* in, int inLength, char* out, int outLength, int* produced)
{
    z_stream z = {};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    z.avail_in = uInt(inLength);
    z.next_out = reinterpret_cast<Bytef*>(out);
    z.avail_out = uInt(outLength);
    int rc = Z_OK;
    while (rc == Z_OK && z.avail_out > 0)
        rc = inflate(&z, Z_NO_FLUSH);
    *produced = outLength - int(z.avail_out);
    inflateEnd(&z);
    // A stream may stop at the output's end before its end mark.
    return rc == Z_STREAM_END || (rc == Z_OK && z.avail_out == 0) || (rc == Z_BUF_ERROR && z.avail_out == 0);
}

bool Unzstd(const char* in, int inLength, char* out, int outLength, int* produced)
{
    ZSTD_DCtx* context = ZSTD_createDCtx();
    if (!context)
        return false;
    ZSTD_inBuffer input{in, size_t(inLength), 0};
    ZSTD_outBuffer output{out, size_t(outLength), 0};
    bool ok = true;
    while (output.pos < output.size && input.pos < input.size) {
        const size_t rc = ZSTD_decompressStream(context, &output, &input);
        if (ZSTD_isError(rc)) {
            ok = false;
            break;
        }
        // A finished frame ends the extent; what follows is padding.
        if (rc == 0)
            break;
    }
    ZSTD_freeDCtx(context);
    *produced = int(output.pos);
    return ok;
}

// A 32-bit total length, then segments of a 32-bit length and LZO1X data,
// each making at most one sector; a segment header never crosses a sector:
// when fewer than four bytes of it remain, the next sector holds it.
// A segment always holds a whole sector, even where the file ends inside it
// (an inline extent of 530 bytes decodes to 4096): the last one is decoded
// whole and cut, since the decoder stops short of a run that would pass the
// end of a smaller buffer and leaves the file's last bytes unwritten.
bool Unlzo(const char* in, int inLength, char* out, int outLength, quint32 sectorSize, int* produced)
{
    *produced = 0;
    if (inLength < 4 || sectorSize < 8 || lzo_init() != LZO_E_OK)
        return false;
    const quint32 total = qFromLittleEndian<quint32>(in);
    const qint64 end = qMin<qint64>(total, inLength);
    qint64 at = 4;
    int made = 0;
    std::vector<unsigned char> last;
    while (at < end && made < outLength) {
        const qint64 left = sectorSize - at % sectorSize;
        if (left < 4)
            at += left;
        if (at + 4 > end)
            break;
        const quint32 length = qFromLittleEndian<quint32>(in + at);
        at += 4;
        if (length == 0 || length > quint64(end - at))
            return false;
        const int room = outLength - made;
        const bool whole = quint32(room) >= sectorSize;
        if (!whole)
            last.resize(sectorSize);
        unsigned char* target = whole ? reinterpret_cast<unsigned char*>(out + made) : last.data();
        lzo_uint size = whole ? lzo_uint(room) : lzo_uint(sectorSize);
        const int rc = lzo1x_decompress_safe(reinterpret_cast<const unsigned char*>(in + at), length, target, &size,
                                             nullptr);
        if (rc != LZO_E_OK && rc != LZO_E_OUTPUT_OVERRUN)
            return false;
        if (!whole) {
            size = qMin<lzo_uint>(size, lzo_uint(room));
            memcpy(out + made, last.data(), size);
        }
        made += int(size);
        at += length;
    }
    *produced = made;
    return true;
}

} // namespace

bool BtrFS_Decompress(quint8 kind, const char* in, int inLength, char* out, int outLength, quint32 sectorSize,
                      int* produced)
{
    *produced = 0;
    if (!in || !out || inLength < 0 || outLength < 0)
        return false;
    switch (kind) {
    case BtrfsExtent::Zlib: return Inflate(in, inLength, out, outLength, produced);
    case BtrfsExtent::Lzo: return Unlzo(in, inLength, out, outLength, sectorSize, produced);
    case BtrfsExtent::Zstd: return Unzstd(in, inLength, out, outLength, produced);
    default: return false;
    }
}
