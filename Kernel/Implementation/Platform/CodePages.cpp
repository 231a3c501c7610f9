// The two fixed single-byte code pages of the kernel: IBM437 for OEM text
// (short file names, boot code messages) and Windows-1252 for the kernel's own
// text files. Bytes below 0x80 are ASCII in both.
#include "PlatformServices.h"

#include "Structures/OemCodePage.h"

namespace Platform {

namespace {

// 0x80..0x9F; 0xA0..0xFF equal their Latin-1 code points. The five unassigned
// bytes keep their C1 code points so that every byte survives a round trip.
const ushort kWindows1252C1[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

ushort Windows1252ToUnicode(uchar byte)
{
    if (byte >= 0x80 && byte < 0xA0)
        return kWindows1252C1[byte - 0x80];
    return byte;
}

int UnicodeToWindows1252(ushort unicode)
{
    if (unicode < 0x80 || (unicode >= 0xA0 && unicode <= 0xFF))
        return unicode;
    for (int i = 0; i < 32; ++i)
        if (kWindows1252C1[i] == unicode)
            return 0x80 + i;
    return -1;
}

} // namespace

QChar OemToWideChar(char c)
{
    return Oem437ToUnicode(quint8(c));
}

char WideToOemChar(QChar c)
{
    return UnicodeToOem437(c);
}

QString DecodeLocal8Bit(const QByteArray& bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        text[i] = QChar(Windows1252ToUnicode(uchar(bytes[i])));
    return text;
}

QByteArray EncodeLocal8Bit(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        // A surrogate pair is one character and becomes one '?'.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        const int byte = UnicodeToWindows1252(text[i].unicode());
        bytes.append(byte < 0 ? '?' : char(byte));
    }
    return bytes;
}

} // namespace Platform
