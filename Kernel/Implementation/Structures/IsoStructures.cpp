#include "IsoStructures.h"

#include "ByteReader.h"
#include "WallClock.h"

#include <QDateTime>

bool Iso_DecodeDirRecord(const ByteReader& b, IsoDirRecord* r)
{
    *r = IsoDirRecord();
    r->length = b.U8(0);
    if (r->length < 34 || !b.Has(0, r->length))
        return false;
    r->extendedLength = b.U8(1);
    r->extent = b.LE32(2);
    r->dataLength = b.LE32(10);
    r->halvesAgree = r->extent == b.BE32(6) && r->dataLength == b.BE32(14);
    for (int i = 0; i < 7; ++i)
        r->date[i] = b.U8(size_t(18 + i));
    r->flags = b.U8(25);
    r->identifierLength = b.U8(32);
    const int end = 33 + r->identifierLength;
    if (end > r->length)
        return false;
    // An even identifier length leaves a pad byte before the system-use area.
    r->systemUseOffset = quint8(qMin<int>(r->length, end + ((r->identifierLength & 1) ? 0 : 1)));
    return true;
}

quint32 Iso_RecordingTime(const quint8* d)
{
    const qint64 seconds = WallClockSeconds(1900 + d[0], d[1], d[2], d[3], d[4], d[5]);
    return seconds > 0 && seconds <= 0xFFFFFFFFll ? quint32(seconds) : 0;
}

quint32 Iso_VolumeTime(const QByteArray& text)
{
    // "yyyyMMddHHmmss" read digit by digit: parsing with a format string
    // first sets up the locale, which costs more than the whole mount.
    if (text.size() < 14)
        return 0;
    int fields[6] = {};
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    for (int f = 0, at = 0; f < 6; ++f)
        for (int i = 0; i < widths[f]; ++i, ++at) {
            const char c = text[at];
            if (c < '0' || c > '9')
                return 0;
            fields[f] = fields[f] * 10 + (c - '0');
        }
    const qint64 seconds = WallClockSeconds(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]);
    return seconds > 0 && seconds <= 0xFFFFFFFFll ? quint32(seconds) : 0;
}

int Iso_NameLength(const ushort* units, int length, bool dropEmptyExtension)
{
    // Searched from the end: the version is the last thing in a name.
    int semicolon = length - 1;
    while (semicolon >= 0 && units[semicolon] != ';')
        --semicolon;
    if (semicolon > 0) {
        bool digits = semicolon + 1 < length;
        for (int i = semicolon + 1; i < length && digits; ++i)
            digits = QChar(units[i]).isDigit();
        if (digits)
            length = semicolon;
    }
    if (dropEmptyExtension && length > 1 && units[length - 1] == '.' && !(length == 2 && units[0] == '.'))
        --length;
    return length;
}

QString Iso_FileName(QString name, bool dropEmptyExtension)
{
    // Taken by value: a caller's temporary is cut in place, without a copy.
    name.truncate(Iso_NameLength(name.utf16(), name.size(), dropEmptyExtension));
    return name;
}

bool Iso_ReadRockRidgeName(const ByteReader& area, QByteArray* name, bool* complete, IsoContinuation* next)
{
    bool any = false;
    *next = IsoContinuation();
    size_t at = 0;
    while (area.Has(at, 4)) {
        const quint8 length = area.U8(at + 2);
        if (length < 4 || !area.Has(at, length))
            break;
        if (area.Equals(at, "NM", 2) && length >= 5) {
            const quint8 flags = area.U8(at + 4);
            // The current and parent folders have no name of their own.
            if (!(flags & 0x06)) {
                name->append(area.Bytes(at + 5, length - 5u));
                *complete = !(flags & 0x01);
                any = true;
            }
        } else if (area.Equals(at, "CE", 2) && length >= 28) {
            next->block = area.LE32(at + 4);
            next->offset = area.LE32(at + 12);
            next->length = area.LE32(at + 20);
        } else if (area.Equals(at, "ST", 2)) {
            break;
        }
        at += length;
    }
    return any;
}

int Iso_SuspSkip(const ByteReader& area)
{
    if (area.Has(0, 7) && area.Equals(0, "SP", 2) && area.U8(2) >= 7 && area.U8(4) == 0xBE && area.U8(5) == 0xEF)
        return area.U8(6);
    return -1;
}

bool Iso_IsBootCatalogValidation(const ByteReader& e)
{
    if (!e.Has(0, 32) || e.U8(0) != 1 || e.U8(1) > 2 || e.LE16(2) != 0 || e.U8(30) != 0x55 || e.U8(31) != 0xAA)
        return false;
    quint16 sum = 0;
    for (size_t i = 0; i < 32; i += 2)
        sum = quint16(sum + e.LE16(i));
    return sum == 0;
}

bool Iso_IsBootSectionValid(const ByteReader& e)
{
    if (!e.Has(0, 32))
        return false;
    const quint8 media = e.U8(1);
    if (media > 4 || (media == 0 && e.LE16(6) == 0) || e.U8(5) != 0)
        return false;
    return e.Filled(12, 20, 0);
}

bool Iso_IsOpticalVolumeDescriptor(const ByteReader& d)
{
    if (!d.Has(0, 7))
        return false;
    for (const char* id : {"CD001", "BEA01", "NSR02", "NSR03"}) {
        if (d.Equals(1, id, 5))
            return true;
    }
    return false;
}
