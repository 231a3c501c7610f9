#include "AnsiCodePage.h"

namespace {

// 0x80..0x9F; 0xA0..0xFF equal their Latin-1 code points. The five unassigned
// bytes keep their C1 code points so that every byte survives a round trip.
const ushort kWindows1252C1[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

QChar Windows1252ToUnicode(quint8 byte)
{
    if (byte >= 0x80 && byte < 0xA0)
        return QChar(kWindows1252C1[byte - 0x80]);
    return QChar(ushort(byte));
}

int UnicodeToWindows1252(QChar c)
{
    const ushort unicode = c.unicode();
    if (unicode < 0x80 || (unicode >= 0xA0 && unicode <= 0xFF))
        return unicode;
    for (int i = 0; i < 32; ++i)
        if (kWindows1252C1[i] == unicode)
            return 0x80 + i;
    return -1;
}

QString DecodeWindows1252(const QByteArray& bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        text[i] = Windows1252ToUnicode(quint8(bytes[i]));
    return text;
}
