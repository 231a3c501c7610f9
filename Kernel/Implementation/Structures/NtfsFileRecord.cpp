/*
 * Applies and undoes the update sequence of NTFS records, and checks or repairs the attributes of
 * FILE records in place. The last word of each 512-byte sector is exchanged with an array near the
 * record's start: NTFS_ProtectRecord does this for writing, and FixUp reverses it after reading.
 * The strict and the repairing walk both run FixUp themselves, once the header fields that locate
 * the array are settled and before an attribute is read. They report findings as flags and the
 * types seen as a bitmap; of the two, only the repairing walk changes more than the fixups.
 */
#include "NtfsFileRecord.h"

#include "ByteReader.h"
#include "NtfsAttribute.h"

namespace H = NtfsRecordHeader;

namespace {

const size_t kStride = 512;
const quint32 kHighestType = 0x1000;

size_t UsaCountFor(size_t recordSize) { return recordSize / kStride + 1; }

// The array lies in the first sector, before that sector's own update word.
bool UsaFits(size_t recordSize, size_t offset, size_t count)
{
    return count >= 2 && count == UsaCountFor(recordSize) && offset + 2 * count <= kStride - 2
           && recordSize % kStride == 0;
}

// Rounded up to 8, where the first attribute may start: an array of 3 words at 48 ends at 54 and
// gives 56, one at 42 ends at 48 and gives 48.
size_t AlignedArrayEnd(size_t offset, size_t count) { return (offset + 2 * count + 7) & ~size_t(7); }

// Restores the stored words; true when every sector ended with the number.
bool FixUp(void* record, size_t recordSize, size_t offset, size_t count)
{
    ByteReader r(record, recordSize);
    ByteWriter w(record, recordSize);
    const quint16 number = r.LE16(offset);
    bool intact = true;
    for (size_t i = 1; i < count && kStride * i - 2 < recordSize; ++i) {
        const size_t end = kStride * i - 2;
        // A mismatch is only noted and the word is restored all the same, so a torn record can
        // still be examined. On a record already fixed up, the sector ends hold data and would be
        // taken for mismatches.
        if (r.LE16(end) != number)
            intact = false;
        w.PutLE16(end, r.LE16(offset + 2 * i));
    }
    return intact;
}

using Attribute = NtfsAttributeHeader;

Attribute ReadAttribute(const ByteReader& r, size_t at) { return NTFS_PeekAttributeHeader(r, at); }

quint32 HeaderSize(const Attribute& a, bool unitUpToFour)
{
    if (!a.nonResident)
        return 24;
    const bool unitOk = unitUpToFour ? (a.compressionUnit >= 1 && a.compressionUnit <= 4) : a.compressionUnit != 0;
    // The 72-byte form is the first extent of a compressed attribute, with one more size field
    // after the usual 64 bytes. The strict walk takes any nonzero unit, repair only 1 to 4.
    return ((a.flags & 0x0001) && a.lowestVcn == 0 && unitOk && a.length > 64) ? 72 : 64;
}

bool NonResidentValuesSound(const Attribute& a, quint32 lowestPairsOffset)
{
    // A highest VCN of -1 is an attribute without clusters, so it passes together with a lowest
    // VCN of 0.
    return a.allocatedSize >= 0 && a.dataSize >= 0 && a.dataSize <= a.allocatedSize && a.lowestVcn >= 0
           && a.highestVcn >= -1 && !(a.highestVcn > 0 && a.lowestVcn > a.highestVcn)
           && a.pairsOffset <= a.length && a.pairsOffset >= lowestPairsOffset;
}

// One attribute of the strict walk; pos + 8 <= bytesInUse.
bool StrictAttributeSound(const Attribute& a, quint32 previousType, size_t left)
{
    if (a.type % 16 || a.type > kHighestType || a.type < qMax<quint32>(previousType, 0x10))
        return false;
    if (a.length < 24 || a.length % 8 || a.length > left)
        return false;
    if (a.nonResident && a.length < 64)
        return false;
    if (a.nameLength) {
        const quint32 header = HeaderSize(a, false);
        if (a.nameOffset % 8 || a.nameOffset >= a.length || a.nameOffset < header
            || a.nameOffset + 2u * a.nameLength > a.length)
            return false;
    }
    if (a.nonResident)
        return NonResidentValuesSound(a, 48);
    // Widened first, since a value length near 2^32 would wrap a 32-bit sum and pass.
    return a.valueOffset >= 24 && quint64(a.valueOffset) + a.valueLength <= a.length;
}

// Length of an attribute whose own length field is broken: a guess by type,
// then grown to the next word that looks like the next attribute or the end.
quint32 GuessLength(const ByteReader& r, size_t at, quint32 type, size_t left)
{
    quint32 length;
    switch (type) {
    case 0x10: length = 72; break;
    case 0x30: length = 96; break;
    case 0x90: length = 56; break;
    case 0xA0: length = 64; break;
    default: length = 24; break;
    }
    if (length + 8 > left)
        length = quint32(left - 8);
    // For type 0x30 the word at 96 is tried first, then those at 104, 112 and so on, until one is
    // the end marker or a multiple of 16 not below 0x30. Without a match the length reaches left,
    // and the caller ends its walk there.
    while (length < left) {
        const quint32 next = r.LE32(at + length);
        if (next == kNtfsEndMarker || (next % 16 == 0 && next >= type && next < kHighestType))
            break;
        length += 8;
    }
    return length;
}

void RepairResidency(const ByteReader& r, ByteWriter& w, size_t at, Attribute& a, quint16* flags)
{
    // Types 0x10, 0x30 and 0x90 are forced resident and 0xA0 non-resident. For other types an
    // invalid value is settled by the name offset, since 24 is where a resident header ends.
    quint8 wanted = a.residency;
    if (a.residency == 1 && (a.type == 0x10 || a.type == 0x30 || a.type == 0x90))
        wanted = 0;
    else if (a.type == 0xA0 && a.residency != 1)
        wanted = 1;
    else if (a.residency > 1)
        wanted = a.nameOffset == 24 ? 0 : 1;
    // Comes last because a non-resident header needs 64 bytes, whatever the type asks for.
    if (wanted == 1 && a.length < 64)
        wanted = 0;
    if (wanted != a.residency) {
        w.PutU8(at + 8, wanted);
        *flags |= NtfsCheckAttribute;
        a = ReadAttribute(r, at);
    }
}

void RepairName(const ByteReader& r, ByteWriter& w, size_t at, Attribute& a, quint16* flags)
{
    if (a.nameOffset == 0 && a.nameLength) {
        w.PutU8(at + 9, 0);
        a.nameLength = 0;
    }
    if (!a.nameLength) {
        if (a.nameOffset > a.length)
            w.PutLE16(at + 10, 0);
        return;
    }
    const quint32 header = HeaderSize(a, true);
    if (a.nameOffset % 8 || a.nameOffset >= a.length || a.nameOffset < header) {
        *flags |= NtfsCheckAttribute;
        a.nameOffset = quint16(header);
        // A lost name is rebuilt from the gap between header and value, but only if the value,
        // rounded up to 8, ends exactly with the attribute. A header of 24, a value at 32 that is
        // 80 bytes long and an attribute of 112 give (32 - 24) / 2 = 4 units. Otherwise the name
        // is dropped.
        const quint64 valueEnd = (quint64(a.valueOffset) + a.valueLength + 7) & ~quint64(7);
        a.nameLength = (!a.nonResident && a.valueOffset > header && valueEnd == a.length)
                           ? quint8(qMin<quint32>((a.valueOffset - header) / 2, 255)) : 0;
        w.PutLE16(at + 10, a.nameOffset);
        w.PutU8(at + 9, a.nameLength);
    }
    const quint32 most = a.nameOffset < a.length ? qMin<quint32>((a.length - a.nameOffset) / 2, 254) : 0;
    if (a.nameLength > most) {
        *flags |= NtfsCheckAttribute;
        const bool indexName = a.type == 0xA0 && r.LE16(at + a.nameOffset) == '$' && r.LE16(at + a.nameOffset + 2) == 'I'
                               && r.LE16(at + a.nameOffset + 4) == '3' && r.LE16(at + a.nameOffset + 6) == '0';
        a.nameLength = quint8(indexName && most > 4 ? 4 : most);
        w.PutU8(at + 9, a.nameLength);
    }
}

void RepairValues(ByteWriter& w, size_t at, Attribute& a, quint16* flags)
{
    if (a.nonResident) {
        if (NonResidentValuesSound(a, 64))
            return;
        *flags |= NtfsCheckAttribute;
        if (a.pairsOffset < 64 || a.pairsOffset > a.length)
            a.pairsOffset = 64;
        if (a.lowestVcn < 0)
            a.lowestVcn = 0;
        // The highest VCN is settled before the lowest is compared with it, and further down the
        // allocated size before the data size that may be copied from it.
        if (a.highestVcn < -1)
            a.highestVcn = 0;
        if (a.highestVcn >= 0 && a.lowestVcn > a.highestVcn)
            a.lowestVcn = 0;
        if (a.allocatedSize < 0) {
            a.allocatedSize = 0;
            *flags |= NtfsCheckSizes;
        }
        if (a.dataSize < 0) {
            a.dataSize = a.allocatedSize;
            *flags |= NtfsCheckSizes;
        }
        // With 4096 allocated and 5000 of data, the data size drops to 4096; with nothing
        // allocated, the allocated size is raised to the data size instead.
        if (a.dataSize > a.allocatedSize) {
            if (a.allocatedSize > 0)
                a.dataSize = a.allocatedSize;
            else
                a.allocatedSize = a.dataSize;
        }
        w.PutLE16(at + 32, a.pairsOffset);
        w.PutLE64(at + 16, quint64(a.lowestVcn));
        w.PutLE64(at + 24, quint64(a.highestVcn));
        w.PutLE64(at + 40, quint64(a.allocatedSize));
        w.PutLE64(at + 48, quint64(a.dataSize));
        return;
    }
    if (a.valueOffset < 24 || a.valueOffset > a.length) {
        *flags |= NtfsCheckAttribute;
        a.valueOffset = 24;
        w.PutLE16(at + 20, a.valueOffset);
    }
    if (quint64(a.valueOffset) + a.valueLength > a.length) {
        *flags |= NtfsCheckAttribute;
        a.valueLength = a.length - a.valueOffset;
        w.PutLE32(at + 16, a.valueLength);
    }
}

} // namespace

quint16 NtfsTypeBit(quint32 type)
{
    if (type < 0x10 || type > 0x100 || type % 16)
        return 0;
    // 0x10 is bit 0, 0x30 bit 2 and 0x100 bit 15, so the sixteen types just fill the result. Other
    // types have no bit.
    return quint16(1u << (type / 16 - 1));
}

bool NTFS_ProtectRecord(void* record, size_t recordSize, quint16 usaOffset, quint16 usaCount)
{
    if (!record || usaCount == 0 || recordSize / kStride != size_t(usaCount) - 1
        || !UsaFits(recordSize, usaOffset, usaCount))
        return false;
    ByteReader r(record, recordSize);
    ByteWriter w(record, recordSize);
    quint16 number = r.LE16(usaOffset);
    // 0 is skipped when the number wraps: 0xFFFF is followed by 1.
    number = number == 0xFFFF ? 1 : quint16(number + 1);
    w.PutLE16(usaOffset, number);
    for (size_t i = 1; i < usaCount; ++i) {
        // The data word is saved before the number replaces it. On a record already protected this
        // would save the old number as data.
        w.PutLE16(usaOffset + 2 * i, r.LE16(kStride * i - 2));
        w.PutLE16(kStride * i - 2, number);
    }
    return true;
}

void NTFS_ApplyFixups(void* record, size_t recordSize, quint16 usaOffset, quint16 usaCount)
{
    if (record)
        FixUp(record, recordSize, usaOffset, usaCount);
}

// Has to run before the fixups are applied; afterwards the sector ends hold data instead of the
// number.
bool NTFS_VerifyFixups(const void* record, size_t recordSize, quint16 usaOffset, quint16 usaCount)
{
    if (!record || recordSize == 0 || usaOffset == 0 || !UsaFits(recordSize, usaOffset, usaCount))
        return false;
    const ByteReader r(record, recordSize);
    const quint16 number = r.LE16(usaOffset);
    for (size_t i = 1; i < usaCount; ++i)
        if (r.LE16(kStride * i - 2) != number)
            return false;
    return true;
}

bool NTFS_VerifyRecordFixups(const void* record, size_t recordSize, quint32 signature)
{
    const ByteReader r(record, recordSize);
    if (!record || r.LE32(0) != signature)
        return false;
    return NTFS_VerifyFixups(record, recordSize, r.LE16(H::UsaOffset), r.LE16(H::UsaCount));
}

// Header faults that leave nothing to walk return 0 at once; a torn or unused record is only
// flagged and still walked.
quint16 NTFS_CheckMftRecord(void* record, size_t recordSize, quint16* flags)
{
    quint16 scratch = 0;
    quint16& f = flags ? *flags : scratch;
    f = 0;
    const ByteReader r(record, recordSize);
    if (!record || recordSize < kStride || recordSize % kStride) {
        f = NtfsCheckSizes;
        return 0;
    }
    const quint32 signature = r.LE32(0);
    if (signature == kNtfsBaadSignature || signature != kNtfsFileSignature) {
        f = signature == kNtfsBaadSignature ? NtfsCheckBaad : NtfsCheckSignature;
        return 0;
    }
    if (r.LE32(H::Allocated) != recordSize) {
        f = NtfsCheckAllocated | NtfsCheckSizes;
        return 0;
    }
    const quint32 bytesInUse = r.LE32(H::BytesInUse);
    if (bytesInUse < 48 || bytesInUse > recordSize || bytesInUse % 8) {
        f = NtfsCheckSizes;
        return 0;
    }
    if (!(r.LE16(H::Flags) & H::InUse))
        f |= NtfsCheckNotInUse;
    const size_t usaOffset = r.LE16(H::UsaOffset);
    const size_t usaCount = r.LE16(H::UsaCount);
    if (usaOffset < 42 || !UsaFits(recordSize, usaOffset, usaCount)) {
        f |= NtfsCheckUpdateSequence;
        return 0;
    }
    if (!FixUp(record, recordSize, usaOffset, usaCount))
        f |= NtfsCheckTorn;
    const size_t first = r.LE16(H::FirstAttribute);
    if (first < AlignedArrayEnd(usaOffset, usaCount) || first % 8 || first >= kStride) {
        f |= NtfsCheckFirstAttribute;
        return 0;
    }
    quint16 bitmap = 0;
    quint32 previous = 0;
    bool sawEnd = false;
    size_t at = first;
    // The offset and the bytes in use are both multiples of 8, so at least 8 bytes are left here
    // for the type and the length.
    while (at < bytesInUse) {
        const Attribute a = ReadAttribute(r, at);
        if (a.type == kNtfsEndMarker) {
            sawEnd = true;
            break;
        }
        // Ends the walk without the marker, which sets NtfsCheckAttribute below; the types before
        // it stay in the bitmap.
        if (!StrictAttributeSound(a, previous, bytesInUse - at))
            break;
        bitmap |= NtfsTypeBit(a.type);
        previous = a.type;
        at += a.length;
    }
    if (bitmap == 0)
        f |= NtfsCheckNoAttribute;
    if (!sawEnd)
        f |= NtfsCheckAttribute;
    return bitmap;
}

quint16 NTFS_RepairMftRecord(void* record, size_t recordSize, quint16* flags)
{
    quint16 scratch = 0;
    quint16& f = flags ? *flags : scratch;
    f = 0;
    const ByteReader r(record, recordSize);
    ByteWriter w(record, recordSize);
    if (!record || recordSize < kStride || recordSize % kStride) {
        f = NtfsCheckSizes;
        return 0;
    }
    const quint32 signature = r.LE32(0);
    if (signature == kNtfsBaadSignature)
        f |= NtfsCheckBaad;
    else if (signature != kNtfsFileSignature) {
        f = NtfsCheckSignature;
        return 0;
    }
    if (r.LE32(H::Allocated) != recordSize) {
        f |= NtfsCheckAllocated | NtfsCheckSizes;
        w.PutLE32(H::Allocated, quint32(recordSize));
    }
    quint32 bytesInUse = r.LE32(H::BytesInUse);
    if (bytesInUse < 48 || bytesInUse > recordSize || bytesInUse % 8) {
        f |= NtfsCheckSizes;
        // Set to the whole record for now; the walk lowers it to the end it finds.
        bytesInUse = quint32(recordSize);
        w.PutLE32(H::BytesInUse, bytesInUse);
    }
    if (!(r.LE16(H::Flags) & H::InUse))
        f |= NtfsCheckNotInUse;
    size_t usaCount = r.LE16(H::UsaCount);
    if (usaCount != UsaCountFor(recordSize)) {
        usaCount = UsaCountFor(recordSize);
        w.PutLE16(H::UsaCount, quint16(usaCount));
        f |= NtfsCheckUpdateSequence;
    }
    size_t usaOffset = r.LE16(H::UsaOffset);
    if (usaOffset < 42 || usaOffset > 48) {
        // With 1024-byte records an array at 42 ends exactly at 48, so a first attribute at 48
        // means that the array begins at 42.
        usaOffset = r.LE16(H::FirstAttribute) == 48 ? 42 : 48;
        w.PutLE16(H::UsaOffset, quint16(usaOffset));
        f |= NtfsCheckUpdateSequence;
    }
    if (!UsaFits(recordSize, usaOffset, usaCount)) {
        f |= NtfsCheckUpdateSequence;
        return 0;
    }
    if (!FixUp(record, recordSize, usaOffset, usaCount))
        f |= NtfsCheckTorn;
    size_t first = r.LE16(H::FirstAttribute);
    const size_t arrayEnd = AlignedArrayEnd(usaOffset, usaCount);
    if (first < arrayEnd || first % 8 || first >= kStride) {
        f |= NtfsCheckFirstAttribute;
        first = arrayEnd;
        w.PutLE16(H::FirstAttribute, quint16(first));
    }

    quint16 bitmap = 0;
    int counted = 0;
    quint32 previous = 0;
    size_t at = first;
    // Walks to the end of the record and not to the bytes in use, which may be wrong themselves.
    while (at < recordSize) {
        const size_t left = recordSize - at;
        const quint32 type = r.LE32(at);
        if (type == kNtfsEndMarker) {
            at += 8;
            break;
        }
        if (type % 16 || type > kHighestType || type < previous || left < 24) {
            f |= NtfsCheckAttribute;
            break;
        }
        quint32 length = r.LE32(at + 4);
        if (length < 24 || length >= left || length % 8) {
            f |= NtfsCheckAttribute;
            length = GuessLength(r, at, type, left);
            w.PutLE32(at + 4, length);
        }
        // Read after the length was stored, so the repairs see the new one. Residency goes first,
        // as it decides the header size and which value fields apply.
        Attribute a = ReadAttribute(r, at);
        RepairResidency(r, w, at, a, &f);
        RepairName(r, w, at, a, &f);
        RepairValues(w, at, a, &f);
        bitmap |= NtfsTypeBit(type);
        ++counted;
        previous = type;
        at += length;
        if (at >= recordSize) {
            f |= NtfsCheckAttribute;
            break;
        }
    }
    // Only lowers the field; a walk that got past it leaves it alone.
    if (at < bytesInUse) {
        w.PutLE32(H::BytesInUse, quint32(at));
        f |= NtfsCheckSizes;
    }
    if (counted == 0)
        f |= NtfsCheckNoAttribute;
    return bitmap;
}

bool NTFS_ValidateMftRecord(void* record, size_t recordSize, bool strict, quint16* bitmap, quint16* flags)
{
    quint16 checks = 0;
    const quint16 types = strict ? NTFS_CheckMftRecord(record, recordSize, &checks)
                                 : NTFS_RepairMftRecord(record, recordSize, &checks);
    if (bitmap)
        *bitmap = types;
    if (flags)
        *flags = checks;
    // Strict mode fails on any flag, so an unused record can pass only in repair mode, where one
    // attribute with a type bit is enough whatever was flagged.
    return strict ? (checks == 0 && types != 0) : (types != 0 && !(checks & NtfsCheckNoAttribute));
}

// Lists where each piece of the fixed-up record lies in the raw one, in logical order, taking the
// sector ends from the array. For 1024 bytes and 3 words at 48 the positions and lengths are 0 and
// 54, 54 and 456, 50 and 2, 512 and 510, 52 and 2, which add up to 1024. Both lists are emptied
// first and stay empty on failure.
bool NTFS_MapRecordBytes(const void* record, size_t recordSize, QVector<quint64>* positions,
                         QVector<quint64>* lengths)
{
    positions->clear();
    lengths->clear();
    const ByteReader r(record, recordSize);
    const size_t usaOffset = r.LE16(H::UsaOffset);
    const size_t usaCount = r.LE16(H::UsaCount);
    if (!record || recordSize < 1024 || !UsaFits(recordSize, usaOffset, usaCount))
        return false;
    const size_t arrayEnd = usaOffset + 2 * usaCount;
    positions->append(0);
    lengths->append(arrayEnd);
    for (size_t i = 0; i + 1 < usaCount; ++i) {
        const size_t body = qMax(kStride * i, arrayEnd);
        positions->append(body);
        lengths->append(kStride * i + kStride - 2 - body);
        positions->append(usaOffset + 2 * (i + 1));
        lengths->append(2);
    }
    return true;
}
