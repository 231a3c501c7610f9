#include "ValueFields.h"

#include "CodePage.h"
#include "TimeConversions.h"

#include "TextFunctions.h"

#include <QCoreApplication>
#include <QDateTime>

namespace HexEditor {
namespace Inspector {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("HexEditor::DataInspectorView", text);
}

Value tooSmall()
{
    return {tr("<buffer too small>"), false};
}

Value invalidDate()
{
    return {tr("<invalid date>"), false};
}

// The first width bytes as one number, most significant first when big endian.
quint64 unsignedAt(const QByteArray& bytes, int width, bool bigEndian)
{
    quint64 value = 0;
    for (int i = 0; i < width; ++i) {
        const int at = bigEndian ? i : width - 1 - i;
        value = (value << 8) | quint8(bytes[at]);
    }
    return value;
}

qint64 signExtended(quint64 value, int width)
{
    const int shift = 64 - 8 * width;
    return qint64(value << shift) >> shift;
}

QString integerText(quint64 raw, int width, bool isSigned, const Settings& s)
{
    const qint64 signedValue = signExtended(raw, width);
    switch (s.format) {
    case Hexadecimal:
        return QStringLiteral("%1").arg(raw, 2 * width, 16, QLatin1Char('0')).toUpper();
    case Octal:
        // A negative value shows its 64-bit two's complement.
        return QStringLiteral("%1").arg(isSigned ? quint64(signedValue) : raw, 2, 8, QLatin1Char('0'));
    default:
        if (s.useLocale)
            return isSigned ? s.locale.toString(qlonglong(signedValue)) : s.locale.toString(qulonglong(raw));
        return isSigned ? QString::number(signedValue) : QString::number(raw);
    }
}

QString plainTime(int year, int month, int day, int hour, int minute, int second)
{
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(year, 4)
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'))
        .arg(hour, 2, 10, QLatin1Char('0'))
        .arg(minute, 2, 10, QLatin1Char('0'))
        .arg(second, 2, 10, QLatin1Char('0'));
}

// Fields that name no real day (31 February) have no locale form: they keep the plain one.
QString timeText(const TimeConversion::CalendarTime& t, Qt::TimeSpec zone, const Settings& s)
{
    if (s.useLocale) {
        const QDateTime moment(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second, t.millisecond),
                               zone);
        if (moment.isValid())
            return s.locale.toString(moment, QLocale::LongFormat);
    }
    return plainTime(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

Value dosTime(const Settings& s)
{
    const quint32 t = quint32(unsignedAt(s.bytes, 4, s.bigEndian));
    TimeConversion::CalendarTime c;
    c.year = int(t >> 25) + 1980;
    c.month = int((t >> 21) & 0xF);
    c.day = int((t >> 16) & 0x1F);
    c.hour = int((t >> 11) & 0x1F);
    c.minute = int((t >> 5) & 0x3F);
    c.second = int(t & 0x1F) * 2;
    if (c.month < 1 || c.month > 12 || c.day == 0 || c.hour > 23 || c.minute > 59 || (t & 0x1F) > 29)
        return invalidDate();
    return {timeText(c, Qt::LocalTime, s), true};
}

Value windowsTime(const Settings& s)
{
    TimeConversion::CalendarTime c;
    if (!TimeConversion::fileTimeToCalendar(unsignedAt(s.bytes, 8, s.bigEndian), &c))
        return invalidDate();
    return {timeText(c, Qt::LocalTime, s), true};
}

Value unixTime(const Settings& s)
{
    const quint64 seconds = unsignedAt(s.bytes, 4, s.bigEndian);
    TimeConversion::CalendarTime c;
    TimeConversion::fileTimeToCalendar(TimeConversion::UnixEpochTicks + seconds * TimeConversion::TicksPerSecond, &c);
    return {timeText(c, Qt::UTC, s), true};
}

bool shows(QChar ch, const Settings& s)
{
    return ch.isPrint() && (!s.hasGlyph || s.hasGlyph(ch, s.glyphContext));
}

// One code point from the first bytes; a malformed sequence is not a character.
Value utf8Char(const QByteArray& bytes)
{
    const quint8 lead = quint8(bytes[0]);
    const int length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0)
        return {QStringLiteral("."), false};
    if (bytes.size() < length)
        return tooSmall();
    static const quint32 smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    quint32 code = lead & (0x7F >> length);
    if (length == 1)
        code = lead;
    for (int i = 1; i < length; ++i) {
        const quint8 next = quint8(bytes[i]);
        if ((next & 0xC0) != 0x80)
            return {QStringLiteral("."), false};
        code = (code << 6) | (next & 0x3F);
    }
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return {QStringLiteral("."), false};
    const char32_t point = code;
    return {QString::fromUcs4(&point, 1), true};
}

struct IntegerField {
    quint32 id;
    int width;
    bool isSigned;
};

constexpr IntegerField kIntegers[] = {{Int8, 1, true},   {UInt8, 1, false},  {Int16, 2, true},
                                      {UInt16, 2, false}, {Int32, 4, true},  {UInt32, 4, false},
                                      {Int64, 8, true},   {UInt64, 8, false}};

int bytesNeeded(quint32 id)
{
    switch (id) {
    case AnsiChar:
    case Utf8Char:
    case Binary:
        return 1;
    case UnicodeChar:
        return 2;
    case DosTime:
    case UnixTime:
        return 4;
    case WindowsTime:
        return 8;
    default:
        break;
    }
    for (const IntegerField& field : kIntegers)
        if (field.id == id)
            return field.width;
    return 0;
}

}

const QVector<FieldInfo>& fieldTable()
{
    static const QVector<FieldInfo> table = {
        {RawHex, QT_TRANSLATE_NOOP("HexEditor::DataInspectorView", "Raw (HEX) value")},
        {Sector, QT_TRANSLATE_NOOP("HexEditor::DataInspectorView", "Sector")},
        {Offset, QT_TRANSLATE_NOOP("HexEditor::DataInspectorView", "Offset")},
        {AnsiChar, QT_TRANSLATE_NOOP("HexEditor::DataInspectorView", "ANSI character")},
        {UnicodeChar, QT_TRANSLATE_NOOP("HexEditor::DataInspectorView", "Unicode character")},
        {Utf8Char, QT_TRANSLATE_NOOP("HexEditor::DataInspectorView", "UTF 8 character")},
        {Binary, QT_TRANSLATE_NOOP("HexEditor::DataInspectorView", "Binary")},
        {Int8, QT_TRANSLATE_NOOP("HexEditor::DataInspectorView", "8 bit integer signed")},
        {UInt8, QT_TRANSLATE_NOOP("HexEditor::DataInspectorView", "8 bit integer unsigned")},
        {Int16, QT_TRANSLATE_NOOP("HexEditor::DataInspectorView", "16 bit integer signed")},
        {UInt16, QT_TRANSLATE_NOOP("HexEditor::DataInspectorView", "16 bit integer unsigned")},
        {Int32, QT_TRANSLATE_NOOP("HexEditor::DataInspectorView", "32 bit integer signed")},
        {UInt32, QT_TRANSLATE_NOOP("HexEditor::DataInspectorView", "32 bit integer unsigned")},
        {Int64, QT_TRANSLATE_NOOP("HexEditor::DataInspectorView", "64 bit integer signed")},
        {UInt64, QT_TRANSLATE_NOOP("HexEditor::DataInspectorView", "64 bit integer unsigned")},
        {DosTime, QT_TRANSLATE_NOOP("HexEditor::DataInspectorView", "DOS time")},
        {WindowsTime, QT_TRANSLATE_NOOP("HexEditor::DataInspectorView", "Windows time")},
        {UnixTime, QT_TRANSLATE_NOOP("HexEditor::DataInspectorView", "UNIX time")},
    };
    return table;
}

QString fieldName(quint32 id)
{
    for (const FieldInfo& info : fieldTable())
        if (info.id == id)
            return tr(info.name);
    return QString();
}

QString positionText(quint64 value, const QLocale& locale)
{
    return QStringLiteral("%1 (0x%2)").arg(locale.toString(qulonglong(value)), QString::number(value, 16).toUpper());
}

Value fieldValue(quint32 id, const Settings& s)
{
    if (s.bytes.size() < bytesNeeded(id))
        return tooSmall();
    switch (id) {
    case RawHex:
        return {toHexText(s.bytes, 8, true), true};
    case Sector:
        return {s.sectorText, true};
    case Offset:
        return {s.offsetText, true};
    case AnsiChar: {
        const QChar ch = decodeSystem8Bit(s.bytes.left(1)).at(0);
        const bool shown = quint8(s.bytes[0]) >= 0x20 && shows(ch, s);
        return {shown ? QString(ch) : QStringLiteral("."), shown};
    }
    case UnicodeChar: {
        const quint16 unit = quint16(unsignedAt(s.bytes, 2, s.bigEndian));
        return unit ? Value{QString(QChar(unit)), true} : Value{QStringLiteral("."), false};
    }
    case Utf8Char:
        return utf8Char(s.bytes);
    case Binary:
        return {QStringLiteral("%1").arg(quint8(s.bytes[0]), 8, 2, QLatin1Char('0')), true};
    case DosTime:
        return dosTime(s);
    case WindowsTime:
        return windowsTime(s);
    case UnixTime:
        return unixTime(s);
    default:
        break;
    }
    for (const IntegerField& field : kIntegers)
        if (field.id == id)
            return {integerText(unsignedAt(s.bytes, field.width, s.bigEndian), field.width, field.isSigned, s), true};
    return {};
}

}
}
