#include "ValueParsers.h"

#include "TimeConversions.h"

#include <QLocale>

#include <climits>

namespace HexEditor {

namespace {

// The number text of every number field, cleaned for conversion: the prefix
// "0x" (only as the very first characters) makes it hexadecimal; the locale's
// group separators and all white space go.
struct NumberText {
    QString digits;
    int base = 10;
};

NumberText cleanNumber(QString text)
{
    NumberText result;
    if (text.startsWith(QLatin1String("0x"))) {
        text.remove(0, 2);
        result.base = 16;
    }
    text.remove(QLocale().groupSeparator());
    text = text.simplified();
    text.remove(QLatin1Char(' '));
    result.digits = text;
    return result;
}

// Every character is a digit of the base, so that no sign, prefix or blank
// slips through the converter.
bool onlyDigits(const QString& text, int base)
{
    if (text.isEmpty())
        return false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (base == 16 ? !isHexDigit(ch) : !(ch >= QLatin1Char('0') && ch <= QLatin1Char('9')))
            return false;
    }
    return true;
}

template <typename T, typename Convert>
bool parseUnsigned(const QString& text, T& value, Convert convert)
{
    if (text.startsWith(QLatin1Char('-')))
        return false;
    const NumberText number = cleanNumber(text);
    bool ok = onlyDigits(number.digits, number.base);
    value = ok ? convert(number.digits, &ok, number.base) : T(0);
    if (!ok)
        value = T(0);
    return ok;
}

// One field of a fixed-layout date text; false when it is no number in range.
bool dateField(const QString& text, int at, int length, int minimum, int maximum, int* value)
{
    bool ok = false;
    const int number = text.mid(at, length).trimmed().toInt(&ok, 10);
    if (!ok || number < minimum || number > maximum)
        return false;
    *value = number;
    return true;
}

// Year, month and day of "YYYY-MM-DD"; false at the first field that fails.
bool dateFields(const QString& text, int minimumYear, int maximumYear, int* year, int* month, int* day)
{
    return dateField(text, 0, 4, minimumYear, maximumYear, year) && dateField(text, 5, 2, 1, 12, month)
           && dateField(text, 8, 2, 1, 31, day);
}

bool timeFields(const QString& text, int maximumSecond, int* hour, int* minute, int* second)
{
    return dateField(text, 11, 2, 0, 23, hour) && dateField(text, 14, 2, 0, 59, minute)
           && dateField(text, 17, 2, 0, maximumSecond, second);
}

constexpr int kDateLength = 10;
constexpr int kDateTimeLength = 19;
constexpr int kDosFirstYear = 1980;
constexpr int kDosLastYear = 2107;

}

void digitCounts(quint64 value, int& decimalDigits, int& hexDigits)
{
    decimalDigits = 1;
    for (quint64 rest = value / 10; rest != 0; rest /= 10)
        ++decimalDigits;
    hexDigits = 1;
    for (quint64 rest = value >> 4; rest != 0; rest >>= 4)
        ++hexDigits;
}

bool isHexDigit(QChar ch)
{
    const ushort u = ch.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

bool hexTextToBytes(const QString& text, QByteArray& bytes)
{
    // Digit values, -1 for a character that is none.
    auto value = [](QChar ch) {
        const ushort u = ch.unicode();
        if (u >= '0' && u <= '9')
            return int(u - '0');
        if (u >= 'a' && u <= 'f')
            return int(u - 'a' + 10);
        if (u >= 'A' && u <= 'F')
            return int(u - 'A' + 10);
        return -1;
    };
    QString digits = text;
    digits.remove(QLatin1Char(' '));
    bytes.clear();
    bytes.reserve(digits.size() / 2 + 1);
    const int count = digits.size();
    for (int i = 0; i < count; i += 2) {
        const int high = value(digits[i]);
        if (high < 0)
            return false;
        // A lone digit is a byte only when it is the whole text.
        if (count == 1) {
            bytes.append(char(high));
            break;
        }
        const int low = i + 1 < count ? value(digits[i + 1]) : -1;
        if (low < 0)
            return false;
        bytes.append(char(high * 16 + low));
    }
    return true;
}

bool textToUInt8(const QString& text, quint8& value)
{
    quint16 wide = 0;
    if (!textToUInt16(text, wide) || wide > 0xFF)
        return false;
    value = quint8(wide);
    return true;
}

bool textToUInt16(const QString& text, quint16& value)
{
    return parseUnsigned(text, value, [](const QString& t, bool* ok, int base) { return t.toUShort(ok, base); });
}

bool textToUInt32(const QString& text, quint32& value)
{
    return parseUnsigned(text, value, [](const QString& t, bool* ok, int base) { return t.toUInt(ok, base); });
}

bool textToUInt64(const QString& text, quint64& value)
{
    return parseUnsigned(text, value, [](const QString& t, bool* ok, int base) { return t.toULongLong(ok, base); });
}

bool textToInt64(const QString& text, qint64& value)
{
    QString rest = text;
    const bool negative = rest.startsWith(QLatin1Char('-'));
    if (negative)
        rest.remove(0, 1);
    const NumberText number = cleanNumber(rest);
    bool ok = onlyDigits(number.digits, number.base);
    const QString digits = negative ? QLatin1Char('-') + number.digits : number.digits;
    value = ok ? digits.toLongLong(&ok, number.base) : 0;
    if (!ok)
        value = 0;
    return ok;
}

bool textToDosDate(const QString& text, quint16& date)
{
    if (text.size() != kDateLength)
        return false;
    int year = 0;
    int month = 0;
    int day = 0;
    if (!dateField(text, 0, 4, kDosFirstYear, kDosLastYear, &year))
        return false;
    date = quint16((date & 0x01FF) | (year - kDosFirstYear) << 9);
    if (!dateField(text, 5, 2, 1, 12, &month))
        return false;
    date = quint16((date & ~0x01E0) | month << 5);
    if (!dateField(text, 8, 2, 1, 31, &day))
        return false;
    date = quint16((date & ~0x001F) | day);
    return true;
}

bool textToDosDateTime(const QString& text, quint32& dateTime)
{
    if (text.size() != kDateTimeLength)
        return false;
    quint16 date = quint16(dateTime >> 16);
    const bool dateOk = textToDosDate(text.left(kDateLength), date);
    dateTime = (dateTime & 0xFFFF) | quint32(date) << 16;
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (!dateOk || !dateField(text, 11, 2, 0, 23, &hour))
        return false;
    dateTime = (dateTime & ~0xF800u) | quint32(hour) << 11;
    if (!dateField(text, 14, 2, 0, 59, &minute))
        return false;
    dateTime = (dateTime & ~0x07E0u) | quint32(minute) << 5;
    // Two-second steps: 58 is the last second a DOS time holds.
    if (!dateField(text, 17, 2, 0, 58, &second))
        return false;
    dateTime = (dateTime & ~0x001Fu) | quint32(second / 2);
    return true;
}

bool textToFileTime(const QString& text, quint64& fileTime)
{
    if (text.size() != kDateTimeLength)
        return false;
    TimeConversion::CalendarTime time;
    if (!dateFields(text, TimeConversion::FileTimeFirstYear, TimeConversion::FileTimeLastYear, &time.year,
                    &time.month, &time.day)
        || !timeFields(text, 59, &time.hour, &time.minute, &time.second))
        return false;
    return TimeConversion::calendarToFileTime(time, &fileTime);
}

bool textToDateTime(const QString& text, QDateTime& dateTime)
{
    if (text.size() != kDateTimeLength)
        return false;
    TimeConversion::CalendarTime time;
    if (!dateFields(text, INT_MIN, INT_MAX, &time.year, &time.month, &time.day)
        || !timeFields(text, 59, &time.hour, &time.minute, &time.second))
        return false;
    dateTime.setDate(QDate(time.year, time.month, time.day));
    dateTime.setTime(QTime(time.hour, time.minute, time.second, 0));
    return true;
}

}
