#include "CodePage.h"

#include <QTextCodec>

namespace HexEditor {

namespace {

QTextCodec* windows1252()
{
    static QTextCodec* const codec = QTextCodec::codecForName("windows-1252");
    return codec;
}

}

QString decodeSystem8Bit(const QByteArray& bytes)
{
    return windows1252()->toUnicode(bytes);
}

QByteArray encodeSystem8Bit(const QString& text)
{
    return windows1252()->fromUnicode(text);
}

}
