#include "FieldRenderer.h"

#include "TemplateTypes.h"

#include "ByteFields.h"
#include "CodePage.h"
#include "TimeConversions.h"

#include <QCoreApplication>
#include <QDateTime>

namespace HexEditor {
namespace Templates {

namespace {

using namespace TimeConversion;

bool honoursByteOrder(int type)
{
    switch (type) {
    case UInt16: case UInt32: case UInt48: case UInt64: case Hex16: case Hex32:
    case FileTime: case HfsTime: case UnixTime: case UnixTimeNs: case XfsBigTime:
        return true;
    default:
        return false;
    }
}

QString hexNumber(quint64 value)
{
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

QString editDate(const QDate& date)
{
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4)
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QDateTime dosDateTime(quint32 value)
{
    // A DOS stamp carries no zone: shown as it stands.
    return QDateTime(dosDateToDate(quint16(value >> 16)), dosTimeToTime(quint16(value)), Qt::UTC);
}

// Seconds since 1904 in 64-bit arithmetic, so that 0 is 1904, not 2040.
QDateTime hfsTime(quint32 value)
{
    return hfsSecondsToDateTime(value).toLocalTime();
}

// Four bytes of seconds hold a signed count: the high half is before 1970.
QDateTime unixTime(quint32 value)
{
    return unixSecondsToDateTime(qint32(value)).toLocalTime();
}

QDateTime unixTimeNs(quint64 value)
{
    const qint64 ns = qint64(value);
    // Floor, so that a moment before 1970 shows the second it lies in.
    qint64 seconds = ns / 1000000000;
    if (ns % 1000000000 < 0)
        --seconds;
    return unixSecondsToDateTime(seconds).toLocalTime();
}

// Unsigned nanoseconds from 2^31 seconds before 1970: the whole count is
// one moment, the nanoseconds below the second dropped.
QDateTime xfsBigTime(quint64 value)
{
    return unixSecondsToDateTime(qint64(value / XfsBigTimeNsPerSecond) - XfsBigTimeEpochToUnix).toLocalTime();
}

// Ticks from 1601 on the local clock: the calendar fields are taken as they are.
QDateTime fileTimeTicks(quint64 value)
{
    QDateTime time = fileTimeToDateTime(value);
    if (time.isValid())
        time.setTimeSpec(Qt::LocalTime);
    return time;
}

QString editDateTime(const QDateTime& value)
{
    if (!value.isValid())
        return QString();
    const QTime time = value.time();
    return editDate(value.date()) + QStringLiteral(" %1:%2:%3")
                                        .arg(time.hour(), 2, 10, QLatin1Char('0'))
                                        .arg(time.minute(), 2, 10, QLatin1Char('0'))
                                        .arg(time.second(), 2, 10, QLatin1Char('0'));
}

} // namespace

int fixedWidth(int type)
{
    switch (type) {
    case UInt8: case Hex8:
        return 1;
    case UInt16: case Hex16: case DosDate:
        return 2;
    case UInt32: case Hex32: case DosDateTime: case HfsTime: case UnixTime:
        return 4;
    case UInt48:
        return 6;
    case UInt64: case FileTime: case UnixTimeNs: case FileTimeTicks: case XfsBigTime:
        return 8;
    default:
        return 0;
    }
}

FieldRenderer::FieldRenderer(const QByteArray& record, bool bigEndian, const QLocale& locale)
    : m_record(record), m_bigEndian(bigEndian), m_locale(locale)
{
}

QString FieldRenderer::unreadableText()
{
    return QCoreApplication::translate("HexEditor::Templates::Model", "(unreadable)");
}

bool FieldRenderer::readable(int type, int offset, int size, int parentSize) const
{
    int width = fixedWidth(type);
    if (type == BitFlag)
        width = (parentSize == 1 || parentSize == 2 || parentSize == 4) ? parentSize : 0;
    else if (width == 0)
        width = size;
    if (offset < 0 || width < 0)
        return false;
    return qint64(offset) + width <= m_record.size();
}

quint64 FieldRenderer::readNumber(int offset, int width, bool honourByteOrder) const
{
    quint64 value = 0;
    ByteFields::read(m_record, quint64(offset), width, honourByteOrder && m_bigEndian, &value);
    return value;
}

QString FieldRenderer::hexBytes(int offset, int size, bool spaced) const
{
    // A separator of 0 means none.
    return QString::fromLatin1(m_record.mid(offset, size).toHex(spaced ? ' ' : '\0').toUpper());
}

QString FieldRenderer::ansiText(int offset, int size) const
{
    QByteArray bytes = m_record.mid(offset, size);
    const int end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    QString text = decodeSystem8Bit(bytes);
    for (QChar& c : text) {
        if (c.unicode() < 0x20)
            c = QLatin1Char('.');
    }
    return text;
}

QString FieldRenderer::utf16Text(int offset, int size, bool swapUnits, bool stopAtFirstZero) const
{
    const int units = size / 2;
    QString text;
    text.reserve(units);
    const auto* bytes = reinterpret_cast<const uchar*>(m_record.constData()) + offset;
    for (int i = 0; i < units; ++i) {
        const ushort unit = swapUnits ? ushort(bytes[2 * i] << 8 | bytes[2 * i + 1])
                                      : ushort(bytes[2 * i + 1] << 8 | bytes[2 * i]);
        if (unit == 0 && stopAtFirstZero)
            break;
        text.append(QChar(unit));
    }
    return text;
}

QString FieldRenderer::utf8Text(int offset) const
{
    // The text may run on past the field, up to the record's end.
    int end = m_record.indexOf('\0', offset);
    if (end < 0)
        end = m_record.size();
    return QString::fromUtf8(m_record.constData() + offset, end - offset);
}

QString FieldRenderer::dateTimeText(const QDateTime& value) const
{
    return value.isValid() ? m_locale.toString(value, QLocale::ShortFormat) : QString();
}

bool FieldRenderer::showsValue(int type)
{
    return type >= UInt8 && (type <= FileTimeTicks || type == XfsBigTime) && type != Decoded;
}

QVariant FieldRenderer::display(int type, int offset, int size, int parentSize) const
{
    if (!showsValue(type))
        return QVariant();
    if (!readable(type, offset, size, parentSize))
        return unreadableText();
    const int width = fixedWidth(type);
    const quint64 number = width > 0 ? readNumber(offset, width, honoursByteOrder(type)) : 0;
    switch (type) {
    case UInt8:
        return QString::number(number);
    case UInt16: case UInt32: case UInt48: case UInt64:
        return m_locale.toString(qulonglong(number));
    case AnsiText: case AnsiTextSpaced: case DosName:
        return ansiText(offset, size);
    case UnicodeText: case ExFatName: {
        if (size < 2)
            return QString();
        const int lastUnit = offset + (size / 2 - 1) * 2;
        const bool lastIsZero = m_record.at(lastUnit) == 0 && m_record.at(lastUnit + 1) == 0;
        return utf16Text(offset, size, m_bigEndian, lastIsZero);
    }
    case LongNamePart:
        return utf16Text(offset, size, false, true);
    case Utf8Text:
        return utf8Text(offset);
    case HexBytes:
        return size == 1 ? hexNumber(uchar(m_record.at(offset))) : hexBytes(offset, size, true);
    case DosDate: {
        const QDate date = dosDateToDate(quint16(number));
        return date.isValid() ? m_locale.toString(date, QLocale::ShortFormat) : QString();
    }
    case DosDateTime:
        return dateTimeText(dosDateTime(quint32(number)));
    case BitFlag: {
        if (parentSize != 1 && parentSize != 2 && parentSize != 4)
            return QStringLiteral("0");
        const quint64 container = readNumber(offset, parentSize, true);
        return QString::number((container >> (size % 32)) & 1);
    }
    case Hex8: case Hex16: case Hex32:
        return hexNumber(number);
    case FileTime:
        return dateTimeText(fileTimeToDateTime(number));
    case HfsTime:
        return dateTimeText(hfsTime(quint32(number)));
    case UnixTime:
        return dateTimeText(unixTime(quint32(number)));
    case UnixTimeNs:
        return dateTimeText(unixTimeNs(number));
    case XfsBigTime:
        return dateTimeText(xfsBigTime(number));
    case FileTimeTicks:
        return number == 0 ? QString() : dateTimeText(fileTimeTicks(number));
    default:
        return QVariant();
    }
}

QVariant FieldRenderer::edit(int type, int offset, int size, int parentSize) const
{
    if (!readable(type, offset, size, parentSize))
        return QVariant();
    const int width = fixedWidth(type);
    const quint64 number = width > 0 ? readNumber(offset, width, honoursByteOrder(type)) : 0;
    switch (type) {
    case UInt8: case UInt16: case UInt32:
        return uint(number);
    case UInt64:
        return qulonglong(number);
    case HexBytes:
        return hexBytes(offset, size, false);
    case DosDate: {
        const QDate date = dosDateToDate(quint16(number));
        return date.isValid() ? editDate(date) : QString();
    }
    case DosDateTime:
        return editDateTime(dosDateTime(quint32(number)));
    case FileTime:
        return editDateTime(fileTimeToDateTime(number));
    case HfsTime:
        return editDateTime(hfsTime(quint32(number)));
    case UnixTime:
        return editDateTime(unixTime(quint32(number)));
    case XfsBigTime:
        return editDateTime(xfsBigTime(number));
    case UInt48: case AnsiText: case AnsiTextSpaced: case UnicodeText: case ExFatName: case DosName:
    case LongNamePart: case Utf8Text: case BitFlag: case Hex8: case Hex16: case Hex32:
        return display(type, offset, size, parentSize);
    default:
        return QVariant();
    }
}

} // namespace Templates
} // namespace HexEditor
