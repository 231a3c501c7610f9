#pragma once

// Turn typed text into the values the editor stores: numbers (decimal with or
// without the locale's group separators, or hexadecimal after a leading "0x"),
// hexadecimal byte patterns and dates. Each answers success; none shows anything.
// A caller uses an output only after true.

#include <QByteArray>
#include <QChar>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

namespace HexEditor {

// Decimal and hexadecimal digits of the value (at least 1 each).
void digitCounts(quint64 value, int& decimalDigits, int& hexDigits);
// 0-9, a-f, A-F.
bool isHexDigit(QChar ch);
// Pairs of hexadecimal digits (blanks ignored); a single digit alone is one byte.
bool hexTextToBytes(const QString& text, QByteArray& bytes);

bool textToUInt8(const QString& text, quint8& value);
bool textToUInt16(const QString& text, quint16& value);
bool textToUInt32(const QString& text, quint32& value);
bool textToUInt64(const QString& text, quint64& value);
bool textToInt64(const QString& text, qint64& value);

// "YYYY-MM-DD" into a DOS date (years 1980 to 2107).
bool textToDosDate(const QString& text, quint16& date);
// "YYYY-MM-DD hh:mm:ss" into a DOS date and time (seconds stored halved).
bool textToDosDateTime(const QString& text, quint32& dateTime);
// "YYYY-MM-DD hh:mm:ss" (UTC) into a FILETIME: 100-ns ticks since 1601-01-01.
bool textToFileTime(const QString& text, quint64& fileTime);
// "YYYY-MM-DD hh:mm:ss" onto the date-time, keeping its Qt::TimeSpec.
// A date that does not exist leaves it invalid and still answers true.
bool textToDateTime(const QString& text, QDateTime& dateTime);

}
