#include "UdfStructures.h"

#include "ByteReader.h"
#include "WallClock.h"

#include <QDateTime>

quint16 UDF_Crc(const uchar* data, size_t length)
{
    quint16 crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= quint16(data[i]) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

bool UDF_CheckTag(const ByteReader& d, quint16 version, quint32 location, quint32 sizeLimit)
{
    if (!d.Has(0, 16) || d.LE16(0) == 0 || d.LE16(2) != version || d.LE32(12) != location)
        return false;
    const quint32 crcLength = d.LE16(10);
    if (sizeLimit < 16 || crcLength > sizeLimit - 16 || !d.Has(16, crcLength))
        return false;
    quint8 sum = 0;
    for (size_t i = 0; i < 16; ++i)
        if (i != 4)
            sum = quint8(sum + d.U8(i));
    if (sum != d.U8(4))
        return false;
    const QByteArray body = d.Bytes(16, crcLength);
    return UDF_Crc(reinterpret_cast<const uchar*>(body.constData()), crcLength) == d.LE16(8);
}

bool UDF_DecodeName(const uchar* bytes, size_t length, QString* name, bool* deleted)
{
    name->clear();
    *deleted = false;
    if (!bytes || length == 0)
        return false;
    const quint8 id = bytes[0];
    *deleted = id > 253;
    if (id == 8 || id == 254) {
        for (size_t i = 1; i < length; ++i)
            name->append(QChar(ushort(bytes[i])));
        return true;
    }
    if (id == 16 || id == 255) {
        for (size_t i = 1; i + 1 < length; i += 2)
            name->append(QChar(ushort((bytes[i] << 8) | bytes[i + 1])));
        return true;
    }
    return false;
}

quint32 UDF_Time(const ByteReader& s)
{
    const QDate date(s.LE16(2), s.U8(4), s.U8(5));
    const QTime time(s.U8(6), s.U8(7), s.U8(8));
    if (!date.isValid() || !time.isValid())
        return 0;
    const qint64 seconds = WallClockSeconds(date, time);
    return seconds > 0 && seconds <= 0xFFFFFFFFll ? quint32(seconds) : 0;
}
