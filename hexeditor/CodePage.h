#pragma once

// The "system's 8-bit code page" of the editor's text fields and columns. It is
// Windows-1252 on every platform: one byte is always one character, whatever
// the locale (UTF-8 on Linux would turn one byte into none or several).

#include <QByteArray>
#include <QString>

namespace HexEditor {

// Every byte becomes exactly one character; the five bytes Windows-1252 leaves
// unassigned keep their C1 code points, so every byte survives a round trip.
QString decodeSystem8Bit(const QByteArray& bytes);
// One byte per character; characters outside the code page become '?'.
QByteArray encodeSystem8Bit(const QString& text);

}
