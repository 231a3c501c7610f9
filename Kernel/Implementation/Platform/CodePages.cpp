// The two fixed single-byte code pages of the kernel: IBM437 for OEM text
// (short file names, boot code messages) and Windows-1252 for the kernel's own
// text files. Bytes below 0x80 are ASCII in both.
#include "PlatformServices.h"

#include "Structures/AnsiCodePage.h"
#include "Structures/OemCodePage.h"

namespace Platform {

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
    return DecodeWindows1252(bytes);
}

QByteArray EncodeLocal8Bit(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        // A surrogate pair is one character and becomes one '?'.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        const int byte = UnicodeToWindows1252(text[i]);
        bytes.append(byte < 0 ? '?' : char(byte));
    }
    return bytes;
}

} // namespace Platform
