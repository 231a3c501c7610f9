#include "NtfsAttribute.h"

#include "ByteReader.h"
#include "NtfsFileRecord.h"

#include <cstring>
#include <vector>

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

namespace {

struct AttributeWalk {
    size_t at = 0;          // the attribute asked for, or where it would go
    bool found = false;
    size_t length = 0;      // of the one found
    size_t bytesInUse = 0;
    QString problem;
};

// Walks the attributes of a fixed-up record up to the end marker; at is the
// first attribute of the type, else the first of a higher type or the end
// marker.
AttributeWalk WalkTo(const QByteArray& record, quint32 type)
{
    AttributeWalk walk;
    const ByteReader r(record);
    const size_t size = size_t(record.size());
    walk.bytesInUse = r.LE32(NtfsRecordHeader::BytesInUse);
    const size_t allocated = r.LE32(NtfsRecordHeader::Allocated);
    size_t at = r.LE16(NtfsRecordHeader::FirstAttribute);
    if (allocated > size || walk.bytesInUse > allocated || at < 0x30 || at % 8 != 0 || at + 8 > walk.bytesInUse) {
        walk.problem = QStringLiteral("its header sizes are not sound");
        return walk;
    }
    bool placed = false;
    while (at + 8 <= walk.bytesInUse) {
        const quint32 t = r.LE32(at);
        if (t == kNtfsEndMarker) {
            if (!placed)
                walk.at = at;
            return walk;
        }
        const size_t length = r.LE32(at + 4);
        if (length < 24 || length % 8 != 0 || at + length > walk.bytesInUse) {
            walk.problem = QStringLiteral("an attribute at byte %1 is not sound").arg(at);
            return walk;
        }
        if (!placed && t >= type) {
            walk.at = at;
            walk.found = t == type;
            walk.length = walk.found ? length : 0;
            placed = true;
        }
        at += length;
    }
    walk.problem = QStringLiteral("its attributes have no end marker");
    return walk;
}

} // namespace

bool NTFS_SetVolumeName(QByteArray* record, const QString& label, QString* why)
{
    auto fail = [&](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    if (!record || record->size() < 1024 || label.size() > 128)
        return fail(QStringLiteral("the record cannot hold it"));
    const AttributeWalk walk = WalkTo(*record, NtfsVolumeName);
    if (!walk.problem.isEmpty())
        return fail(walk.problem);
    ByteReader r(*record);
    quint16 id = r.LE16(0x28);
    quint8 indexed = 0;
    if (walk.found) {
        NtfsAttributeHeader a;
        if (!NTFS_ReadAttributeHeader(record->constData(), walk.bytesInUse, walk.at, &a) || a.nonResident
            || a.nameLength != 0)
            return fail(QStringLiteral("its $VOLUME_NAME is not a plain resident attribute"));
        id = a.id;
        indexed = r.U8(walk.at + 22);
    }
    const size_t valueLength = size_t(label.size()) * 2;
    const size_t length = (24 + valueLength + 7) & ~size_t(7);
    quint8 bytes[24 + 2 * 128 + 8] = {};
    ByteWriter w(bytes, length);
    w.PutLE32(0, NtfsVolumeName);
    w.PutLE32(4, quint32(length));
    w.PutLE16(10, 0x18);
    w.PutLE16(14, id);
    w.PutLE32(16, quint32(valueLength));
    w.PutLE16(20, 24);
    w.PutU8(22, indexed);
    for (int i = 0; i < label.size(); ++i)
        w.PutLE16(24 + 2 * size_t(i), label.at(i).unicode());

    const size_t newInUse = walk.bytesInUse - walk.length + length;
    if (newInUse > r.LE32(NtfsRecordHeader::Allocated))
        return fail(QStringLiteral("its record has no room for a label that long"));
    std::vector<quint8> out(size_t(record->size()), 0);
    const quint8* in = reinterpret_cast<const quint8*>(record->constData());
    std::memcpy(out.data(), in, walk.at);
    std::memcpy(out.data() + walk.at, bytes, length);
    std::memcpy(out.data() + walk.at + length, in + walk.at + walk.length, walk.bytesInUse - walk.at - walk.length);
    ByteWriter header(out.data(), out.size());
    header.PutLE32(NtfsRecordHeader::BytesInUse, quint32(newInUse));
    if (!walk.found)
        header.PutLE16(0x28, quint16(id + 1));
    *record = QByteArray(reinterpret_cast<const char*>(out.data()), int(out.size()));
    return true;
}

int NTFS_VolumeInformationFlags(const QByteArray& record)
{
    const AttributeWalk walk = WalkTo(record, NtfsVolumeInformation);
    if (!walk.problem.isEmpty() || !walk.found || !NTFS_IsSoundResident(record.constData(), walk.bytesInUse, walk.at))
        return -1;
    NtfsAttributeHeader a;
    NTFS_ReadAttributeHeader(record.constData(), walk.bytesInUse, walk.at, &a);
    if (a.valueLength < 12)
        return -1;
    return ByteReader(record).LE16(walk.at + a.valueOffset + 10);
}
