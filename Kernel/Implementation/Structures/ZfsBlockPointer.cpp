/*
 * Unpacks a raw ZFS block pointer into its fields, in the byte order the caller names. Parse reads
 * three address pairs, then the properties, birth and fill words. It returns early on forms it
 * does not take, leaving valid unset and the fields read so far in place.
 */
#include "ZfsBlockPointer.h"

#include "ByteReader.h"
#include "ZfsCompression.h"

namespace {

constexpr int kProperties = 48;
constexpr int kBirth = 80;
constexpr int kFill = 88;

quint64 Bits(quint64 word, int first, int count)
{
    // Bits(0x1234, 8, 4) gives 2. The count must stay below 64, as a shift by the full width is
    // undefined.
    return (word >> first) & ((quint64(1) << count) - 1);
}

} // namespace

bool ZfsIsValidObjectType(quint8 type)
{
    return (type >= 1 && type <= 53) || (type >= 128 && type <= 132) || (type >= 160 && type <= 164)
           || (type >= 192 && type <= 196) || (type >= 224 && type <= 228);
}

ZfsBlockPointer ZfsBlockPointer::Parse(const void* bytes, bool native)
{
    ZfsBlockPointer bp;
    if (!bytes)
        return bp;
    // No size is passed in, so the caller must provide kZfsBlockPointerBytes readable bytes.
    bp.raw = QByteArray(static_cast<const char*>(bytes), kZfsBlockPointerBytes);
    const ByteReader r(bp.raw);
    if (r.Filled(0, kZfsBlockPointerBytes, 0))
        return bp;
    bp.present = true;
    // Tried before any field is read, so the early returns carry the result too.
    bp.embedded = !ZfsDecompress(bp.raw, 15, true).isEmpty();
    auto word = [&](int at) { return native ? r.LE64(size_t(at)) : r.BE64(size_t(at)); };

    for (int i = 0; i < 3; ++i) {
        const quint64 first = word(i * 16);
        if (first == 0)
            continue;
        bp.asize[i] = int(Bits(first, 0, 24));
        if (Bits(first, 24, 8) != 0)
            return bp;   // a gang group
        bp.vdev[i] = int(Bits(first, 32, 24));
        const quint64 second = word(i * 16 + 8);
        if (second >> 63)
            return bp;   // a gang block
        bp.offset[i] = Bits(second, 0, 63);
        if (bp.asize[i] != 0) {
            // Used addresses must follow one another: a third one after an empty second has i = 2
            // but dvaCount = 1.
            if (i != bp.dvaCount)
                return bp;
            ++bp.dvaCount;
        } else if (bp.vdev[i] != 0 || bp.offset[i] != 0) {
            return bp;
        }
    }

    const quint64 properties = word(kProperties);
    bp.byteOrder = quint8(Bits(properties, 63, 1));
    bp.dedup = quint8(Bits(properties, 62, 1));
    bp.encrypted = quint8(Bits(properties, 61, 1));
    bp.level = quint8(Bits(properties, 56, 5));
    bp.objectType = quint8(Bits(properties, 48, 8));
    bp.checksum = quint8(Bits(properties, 40, 8));
    bp.embeddedBit = quint8(Bits(properties, 39, 1));
    bp.compression = quint8(Bits(properties, 32, 7));
    // Sizes are stored less one, so a stored 7 means 8.
    bp.psize = quint16(Bits(properties, 16, 16) + 1);
    bp.lsize = quint16(Bits(properties, 0, 16) + 1);
    bp.birth = Bits(word(kBirth), 0, 56);
    bp.fill = word(kFill);

    bp.valid = bp.encrypted == 0 && bp.embeddedBit == 0 && bp.level < kZfsMaxLevels && ZfsIsValidObjectType(bp.objectType)
               && bp.checksum < 14 && bp.compression < 17 && bp.birth != 0;
    // Ordinary fields that all pass outweigh a trial decompression that happened to succeed.
    if (bp.valid)
        bp.embedded = false;
    return bp;
}
