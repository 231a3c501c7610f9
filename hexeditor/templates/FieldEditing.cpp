#include "FieldEditing.h"

#include "FieldValidators.h"
#include "TemplateTypes.h"

#include "ByteFields.h"
#include "CodePage.h"
#include "HexPatternValidator.h"
#include "TimeConversions.h"
#include "ValueParsers.h"

#include <QRegularExpressionValidator>

#include <limits>

namespace HexEditor {
namespace Templates {

namespace {

using namespace TimeConversion;

QValidator* patternValidator(const QString& pattern, QObject* parent)
{
    return new QRegularExpressionValidator(QRegularExpression(pattern), parent);
}

QByteArray numberBytes(quint64 value, int width, bool bigEndian)
{
    QByteArray bytes(width, '\0');
    for (int i = 0; i < width; ++i)
        bytes[bigEndian ? width - 1 - i : i] = char(value >> (8 * i));
    return bytes;
}

QByteArray utf16Bytes(const QString& text, bool swapUnits)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar c : text) {
        const ushort unit = c.unicode();
        const char low = char(unit & 0xFF);
        const char high = char(unit >> 8);
        bytes.append(swapUnits ? high : low);
        bytes.append(swapUnits ? low : high);
    }
    return bytes;
}

// The text's bytes padded to size; false when they do not fit.
bool padded(QByteArray text, int size, char fill, QByteArray* bytes)
{
    if (text.size() > size)
        return false;
    text.append(QByteArray(size - text.size(), fill));
    *bytes = text;
    return true;
}

template <typename T, typename Parse>
bool parsedNumber(const QString& text, Parse parse, int width, bool bigEndian, QByteArray* bytes)
{
    T value = 0;
    if (!parse(text, value))
        return false;
    *bytes = numberBytes(quint64(value), width, bigEndian);
    return true;
}

// The typed date and time on the local clock, as seconds since 1970.
bool localSeconds(const QString& text, qint64* seconds)
{
    QDateTime time(QDate(), QTime(), Qt::LocalTime);
    if (!textToDateTime(text, time) || !time.isValid())
        return false;
    *seconds = dateTimeToUnixSeconds(time.toUTC());
    return true;
}

bool longNamePart(const QString& text, int size, QByteArray* bytes)
{
    QByteArray units = utf16Bytes(text, false);
    if (units.size() > size)
        return false;
    if (units.size() < size)
        units.append(2, '\0');
    units.append(QByteArray(qMax(0, size - units.size()), char(0xFF)));
    *bytes = units.left(size);
    return true;
}

bool timeBytes(int type, const QString& text, bool bigEndian, QByteArray* bytes)
{
    switch (type) {
    case DosDate:
        return parsedNumber<quint16>(text, textToDosDate, 2, false, bytes);
    case DosDateTime:
        return parsedNumber<quint32>(text, textToDosDateTime, 4, false, bytes);
    case FileTime:
        return parsedNumber<quint64>(text, textToFileTime, 8, bigEndian, bytes);
    case FileTimeTicks:
        return parsedNumber<quint64>(text, textToFileTime, 8, false, bytes);
    default:
        break;
    }
    qint64 seconds = 0;
    if (!localSeconds(text, &seconds))
        return false;
    switch (type) {
    case HfsTime: {
        // Counted from 1904 in 64 bits: dates before 1970 keep their value.
        quint32 hfs = 0;
        if (!dateTimeToHfsSeconds(unixSecondsToDateTime(seconds), &hfs))
            return false;
        *bytes = numberBytes(hfs, 4, bigEndian);
        return true;
    }
    case UnixTime:
        // Shown as a signed count, so only what reads back the same is written.
        if (seconds < std::numeric_limits<qint32>::min() || seconds > std::numeric_limits<qint32>::max())
            return false;
        *bytes = numberBytes(quint64(seconds), 4, bigEndian);
        return true;
    case UnixTimeNs:
        *bytes = numberBytes(quint64(seconds * 1000000000), 8, bigEndian);
        return true;
    case XfsBigTime: {
        // Only a moment the unsigned count can hold; it reads back as typed.
        const qint64 fromEpoch = seconds + XfsBigTimeEpochToUnix;
        if (fromEpoch < 0 || quint64(fromEpoch) > std::numeric_limits<quint64>::max() / XfsBigTimeNsPerSecond)
            return false;
        *bytes = numberBytes(quint64(fromEpoch) * XfsBigTimeNsPerSecond, 8, bigEndian);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

QValidator* fieldValidator(int type, int size, QObject* parent)
{
    switch (type) {
    case UInt8: case Hex8:
        return new HexUInt64Validator(0, 0xFF, parent);
    case UInt16: case Hex16:
        return new HexUInt64Validator(0, 0xFFFF, parent);
    case UInt32: case Hex32:
        return new HexUInt64Validator(0, 0xFFFFFFFF, parent);
    case UInt48:
        return new HexUInt64Validator(0, 0xFFFFFFFFFFFFULL, parent);
    case UInt64:
        return new HexUInt64Validator(0, ~0ULL, parent);
    case AnsiText: case AnsiTextSpaced:
        return patternValidator(QStringLiteral(".{0,%1}").arg(size), parent);
    case UnicodeText:
        return patternValidator(QStringLiteral(".{%1}").arg(size / 2), parent);
    case ExFatName:
        return new HexExFatFileNameValidator(size / 2, parent);
    case DosName:
        return new HexDosFileNameValidator(size, parent);
    case LongNamePart:
        return new HexLongFileNameValidator(size / 2, parent);
    case HexBytes:
        return new HexPatternValidator(size, parent);
    case DosDate:
        return new HexDosTimeValidator(true, parent);
    case DosDateTime:
        return new HexDosTimeValidator(false, parent);
    case BitFlag:
        return patternValidator(QStringLiteral("[01]"), parent);
    case FileTime: case FileTimeTicks:
        return new HexWindowsTimeValidator(parent);
    case HfsTime:
        return new HexMacTimeValidator(parent);
    case UnixTime: case UnixTimeNs:
        return new HexUnixTimeValidator(parent);
    case XfsBigTime:
        return new HexXfsBigTimeValidator(parent);
    default:
        return nullptr;
    }
}

QString fieldInputMask(int type)
{
    switch (type) {
    case DosDate:
        return QStringLiteral("0000-00-00");
    case DosDateTime: case FileTime: case FileTimeTicks: case HfsTime: case UnixTime: case UnixTimeNs:
    case XfsBigTime:
        return QStringLiteral("0000-00-00 00:00:00");
    default:
        return QString();
    }
}

QString fieldEditorText(int type, const QVariant& value)
{
    switch (type) {
    case UInt8: case UInt16: case UInt32:
        return QString::number(value.toUInt());
    case UInt64:
        return QString::number(value.toULongLong());
    case Group: case Decoded: case Heading: case DecodedBits:
        return QString();
    default:
        return (type >= UInt48 && type <= FileTimeTicks) || type == XfsBigTime ? value.toString() : QString();
    }
}

bool fieldBytes(int type, const QString& text, int size, bool bigEndian, QByteArray* bytes)
{
    switch (type) {
    case UInt8: case Hex8:
        return parsedNumber<quint8>(text, textToUInt8, 1, false, bytes);
    case UInt16: case Hex16:
        return parsedNumber<quint16>(text, textToUInt16, 2, bigEndian, bytes);
    case UInt32: case Hex32:
        return parsedNumber<quint32>(text, textToUInt32, 4, bigEndian, bytes);
    case UInt48:
        return parsedNumber<quint64>(text, textToUInt64, 6, bigEndian, bytes);
    case UInt64:
        return parsedNumber<quint64>(text, textToUInt64, 8, bigEndian, bytes);
    case AnsiText:
        return padded(encodeSystem8Bit(text), size, '\0', bytes);
    case AnsiTextSpaced:
        return padded(encodeSystem8Bit(text), size, ' ', bytes);
    case DosName:
        return padded(encodeSystem8Bit(text.toUpper()), size, ' ', bytes);
    case UnicodeText:
        *bytes = utf16Bytes(text, bigEndian);
        return bytes->size() == size;
    case ExFatName:
        return padded(utf16Bytes(text, false), size, '\0', bytes);
    case LongNamePart:
        return longNamePart(text, size, bytes);
    case Utf8Text:
        return padded(text.toUtf8(), size, '\0', bytes);
    case HexBytes:
        return hexTextToBytes(text, *bytes) && bytes->size() == size;
    case DosDate: case DosDateTime: case FileTime: case HfsTime: case UnixTime: case UnixTimeNs: case FileTimeTicks:
    case XfsBigTime:
        if (!timeBytes(type, text, bigEndian, bytes))
            return false;
        // A Unix time row of 8 bytes holds the seconds and then a fraction
        // (nanoseconds) that a typed moment leaves at zero.
        if (type == UnixTime && size == 8)
            bytes->append(QByteArray(4, '\0'));
        return bytes->size() == size;
    default:
        return false;
    }
}

QByteArray withBit(const QByteArray& container, int bit, bool on, bool bigEndian)
{
    quint64 value = 0;
    if (!ByteFields::read(container, 0, container.size(), bigEndian, &value))
        return QByteArray();
    const quint64 mask = quint64(1) << (bit % 32);
    value = on ? value | mask : value & ~mask;
    return numberBytes(value, container.size(), bigEndian);
}

}
}
