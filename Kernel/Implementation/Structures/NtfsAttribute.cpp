#include "NtfsAttribute.h"

#include "ByteReader.h"
#include "NtfsFileRecord.h"

const ushort kNtfsIndexName[4] = {'$', 'I', '3', '0'};

namespace {

ushort FoldAscii(ushort unit) { return (unit >= 'A' && unit <= 'Z') ? ushort(unit + 32) : unit; }

// Names compared over the attribute's length, stopping at the given one; then the lengths.
bool SameName(const ByteReader& r, size_t at, quint8 length, const ushort* name, quint8 nameLength, bool exact)
{
    const quint8 common = qMin(length, nameLength);
    for (quint8 i = 0; i < common; ++i) {
        ushort a = r.LE16(at + 2u * i), b = name[i];
        if (!exact) {
            a = FoldAscii(a);
            b = FoldAscii(b);
        }
        if (a != b)
            return false;
    }
    return length == nameLength;
}

// Start of the attribute walk: the header's first-attribute offset.
size_t FirstAttribute(const ByteReader& r) { return r.LE16(NtfsRecordHeader::FirstAttribute); }

} // namespace

namespace {

NtfsAttributeHeader PeekHeader(const ByteReader& r, size_t offset)
{
    NtfsAttributeHeader a;
    a.type = r.LE32(offset);
    a.length = r.LE32(offset + 4);
    a.residency = r.U8(offset + 8);
    a.nonResident = a.residency != 0;
    a.nameLength = r.U8(offset + 9);
    a.nameOffset = r.LE16(offset + 10);
    a.flags = r.LE16(offset + 12);
    a.id = r.LE16(offset + 14);
    a.valueLength = r.LE32(offset + 16);
    a.valueOffset = r.LE16(offset + 20);
    a.lowestVcn = qint64(r.LE64(offset + 16));
    a.highestVcn = qint64(r.LE64(offset + 24));
    a.pairsOffset = r.LE16(offset + 32);
    a.compressionUnit = r.U8(offset + 34);
    a.allocatedSize = qint64(r.LE64(offset + 40));
    a.dataSize = qint64(r.LE64(offset + 48));
    a.initializedSize = qint64(r.LE64(offset + 56));
    return a;
}

} // namespace

NtfsAttributeHeader NTFS_PeekAttributeHeader(const ByteReader& r, size_t offset)
{
    // With all 64 bytes there (the usual case) the fields are read from a
    // slice of that size, whose bounds the compiler checks once: a check per
    // field showed in the profile of a scan that reads every record.
    if (r.Has(offset, 64))
        return PeekHeader(r.Slice(offset, 64), 0);
    return PeekHeader(r, offset);
}

bool NTFS_ReadAttributeHeader(const void* record, size_t limit, size_t offset, NtfsAttributeHeader* out)
{
    const ByteReader r(record, limit);
    if (!record || !out || !r.Has(offset, 24))
        return false;
    const NtfsAttributeHeader a = NTFS_PeekAttributeHeader(r, offset);
    if (a.nonResident && !r.Has(offset, 64))
        return false;
    *out = a;
    // Only the fields of the attribute's own residency.
    if (a.nonResident) {
        out->valueLength = 0;
        out->valueOffset = 0;
    } else {
        out->lowestVcn = out->highestVcn = 0;
        out->pairsOffset = 0;
        out->compressionUnit = 0;
        out->allocatedSize = out->dataSize = out->initializedSize = 0;
    }
    return true;
}

bool NTFS_IsSoundResident(const void* record, size_t limit, size_t offset)
{
    NtfsAttributeHeader a;
    if (!NTFS_ReadAttributeHeader(record, limit, offset, &a) || a.nonResident)
        return false;
    if (a.type <= 15 || a.length <= 23 || a.length % 8 || offset + a.length >= limit)
        return false;
    if (a.nameLength && (a.nameOffset >= a.length || a.nameOffset + 2u * a.nameLength > a.length))
        return false;
    return a.valueOffset > 23 && quint64(a.valueOffset) + a.valueLength <= a.length;
}

const uchar* NTFS_AttributeName(const void* record, size_t limit, size_t offset, quint8* length)
{
    NtfsAttributeHeader a;
    if (length)
        *length = 0;
    if (!NTFS_ReadAttributeHeader(record, limit, offset, &a) || a.nameLength == 0)
        return nullptr;
    const size_t end = qMin<size_t>(limit - offset, a.length);
    if (a.nameOffset >= end || a.nameOffset + 2u * a.nameLength > end)
        return nullptr;
    if (length)
        *length = a.nameLength;
    return static_cast<const uchar*>(record) + offset + a.nameOffset;
}

size_t NTFS_FindAttribute(const void* record, size_t limit, quint32 type, const ushort* name, quint8 nameLength,
                          quint16 id, bool exact)
{
    const ByteReader r(record, limit);
    if (!record || limit < 8)
        return 0;
    const bool named = name && nameLength;
    for (size_t at = FirstAttribute(r); at < limit - 8 && at % 8 == 0;) {
        const quint32 t = r.LE32(at);
        const quint32 length = r.LE32(at + 4);
        if (t == kNtfsEndMarker || t > type || length < 24 || length > limit - at)
            return 0;
        if (t == type) {
            const quint8 ownLength = r.U8(at + 9);
            const size_t ownOffset = r.LE16(at + 10);
            bool match = true;
            if (named || ownLength) {
                match = named && ownOffset < length && ownOffset + 2u * ownLength <= length
                        && SameName(r, at + ownOffset, ownLength, name, nameLength, exact);
            }
            if (match && (id == 0xFFFF || r.LE16(at + 14) == id))
                return at;
        }
        at += length;
    }
    return 0;
}

size_t NTFS_FindAttributeByType(const void* record, size_t limit, quint32 type, size_t start)
{
    const ByteReader r(record, limit);
    if (!record || limit < 8)
        return 0;
    size_t at = start ? start : FirstAttribute(r);
    while (at < limit - 8 && at % 8 == 0) {
        const quint32 t = r.LE32(at);
        const quint32 length = r.LE32(at + 4);
        if (t == kNtfsEndMarker || t > type || length < 24 || length > limit - at)
            return 0;
        if (t == type)
            return at;
        at += length;
    }
    return 0;
}
