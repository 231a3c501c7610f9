/*
 * Finds the name of a FILE record by walking its attributes, and compares and widens names.
 * NTFS_ReadFileName accepts a $FILE_NAME only through NameValueAt, which does the bounds checks
 * that NameUnits and TakeLongName then rely on. A long name brings its 66 fixed bytes along, so
 * the parent reference belongs to the long name and not to its DOS twin. The comparisons need no
 * record and fold ASCII letters only.
 */
#include "NtfsFileName.h"

#include "ByteReader.h"
#include "NtfsAttribute.h"
#include "NtfsFileRecord.h"

#include <cstring>

namespace F = NtfsFileNameField;

namespace {

ushort Fold(ushort unit) { return (unit >= 'A' && unit <= 'Z') ? ushort(unit + 32) : unit; }

int Sign(qint64 value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// The value of a usable resident $FILE_NAME at `at`, or -1.
qint64 NameValueAt(const ByteReader& r, size_t at, quint32 length)
{
    if (r.U8(at + 8) != 0)
        return -1;
    const quint32 valueOffset = r.LE16(at + 20);
    const quint32 valueLength = r.LE32(at + 16);
    if (valueOffset < 24 || valueOffset > length || valueLength < 1)
        return -1;
    const quint32 nameLength = r.U8(at + valueOffset + F::NameLength);
    // The name must end inside the attribute: a value at 24 with 4 units needs 24 + 66 + 8 = 98
    // bytes. The value length field is not used for this.
    if (nameLength < 1 || quint64(valueOffset) + F::FixedSize + 2 * nameLength > length)
        return -1;
    return qint64(at + valueOffset);
}

QVector<ushort> NameUnits(const ByteReader& r, size_t value)
{
    const int length = r.U8(value + F::NameLength);
    QVector<ushort> units(length);
    for (int i = 0; i < length; ++i)
        units[i] = r.LE16(value + F::Name + 2 * size_t(i));
    return units;
}

void TakeLongName(const ByteReader& r, const void* record, size_t value, NtfsFileName* out)
{
    out->longName = NameUnits(r, value);
    memcpy(out->fixed, static_cast<const char*>(record) + value, F::FixedSize);
}

} // namespace

void NtfsFileName::Clear()
{
    memset(fixed, 0, sizeof(fixed));
    longName.clear();
    shortName.clear();
    reference = 0;
    flags = 0;
}

quint64 NtfsFileName::ParentReference() const { return ByteReader(fixed, sizeof(fixed)).LE64(F::Parent); }

bool NTFS_ReadFileName(const void* record, size_t recordSize, quint32 recordNumber, NtfsFileName* out)
{
    const ByteReader whole(record, recordSize);
    if (!record || !out)
        return false;
    const size_t limit = qMin<size_t>(whole.LE32(NtfsRecordHeader::Allocated), recordSize);
    // Keeps limit - 8 below from wrapping around.
    if (limit < 8)
        return false;
    const ByteReader r(record, limit);
    size_t at = r.LE16(NtfsRecordHeader::FirstAttribute);
    qint64 value = -1;
    quint32 length = 0;
    for (; at < limit - 8 && at % 8 == 0; at += length) {
        const quint32 type = r.LE32(at);
        length = r.LE32(at + 4);
        // Attributes are sorted by type, so a higher type, the end marker included, means that no
        // name is to come. A length below 24 is refused also because 0 would keep the loop in
        // place.
        if (type > NtfsFileNameAttribute || length < 24 || length > limit - at)
            return false;
        if (type == NtfsFileNameAttribute && r.U8(at + 9) == 0)
            break;
    }
    // The loop also ends without a match, so its conditions are tested again before the value is
    // read.
    if (at >= limit - 8 || at % 8 || (value = NameValueAt(r, at, length)) < 0)
        return false;

    // Cleared only once a usable name is known: failures up to here leave *out as it was, while a
    // later one leaves the short name and the reference in it.
    out->Clear();
    out->reference = (quint64(r.LE16(NtfsRecordHeader::SequenceNumber)) << 48) | recordNumber;
    if (r.LE16(NtfsRecordHeader::Flags) & NtfsRecordHeader::Directory)
        out->flags = 0x10;
    if (r.U8(size_t(value) + F::Namespace) == NtfsDos)
        out->shortName = NameUnits(r, size_t(value));
    else
        TakeLongName(r, record, size_t(value), out);
    // A long name found first ends the search, so shortName stays empty even if a DOS twin
    // follows.
    if (!out->longName.isEmpty())
        return true;

    // A DOS-only name first: its Win32 twin is the next $FILE_NAME.
    for (at += length; at < limit - 8 && at % 8 == 0; at += length) {
        const quint32 type = r.LE32(at);
        length = r.LE32(at + 4);
        if (type > NtfsFileNameAttribute || length < 24 || length > limit - at)
            return false;
        if (type == NtfsFileNameAttribute)
            break;
    }
    if (at >= limit - 8 || at % 8 || (value = NameValueAt(r, at, length)) < 0)
        return false;
    if (r.U8(size_t(value) + F::Namespace) != NtfsDos)
        TakeLongName(r, record, size_t(value), out);
    return !out->longName.isEmpty();
}

int NTFS_CompareNames(const ushort* first, size_t firstLength, const ushort* second, size_t secondLength)
{
    // A null name skips the unit comparison, and the lengths alone decide.
    if (first && second) {
        const size_t common = qMin(firstLength, secondLength);
        for (size_t i = 0; i < common; ++i) {
            const ushort a = Fold(first[i]), b = Fold(second[i]);
            if (a != b)
                return a < b ? -1 : 1;
        }
    }
    return Sign(qint64(firstLength) - qint64(secondLength));
}

int NTFS_CompareNameWithAscii(const ushort* name, size_t length, const char* ascii, size_t asciiLength)
{
    if (name && ascii) {
        const size_t common = qMin(length, asciiLength);
        for (size_t i = 0; i < common; ++i) {
            if (name[i] > 0xFF)
                return 1;
            // The cast to quint8 keeps a byte such as 0xE9 at 233 where char is signed.
            const ushort a = Fold(name[i]), b = Fold(quint8(ascii[i]));
            if (a != b)
                return a < b ? -1 : 1;
        }
    }
    return Sign(qint64(length) - qint64(asciiLength));
}

bool NTFS_AsciiToUnicode(ushort* field, size_t fieldBytes, const char* text, size_t textLength)
{
    if (!field)
        return true;
    memset(field, 0, fieldBytes);
    // Text that fills the field leaves no terminating zero, and an odd last byte stays 0: 7 bytes
    // take 3 units.
    for (size_t i = 0; text && i < textLength && 2 * (i + 1) <= fieldBytes; ++i)
        field[i] = quint8(text[i]);
    return true;
}
