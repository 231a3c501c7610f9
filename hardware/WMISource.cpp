/*
 * Reads one named value out of a property bag and turns it into the C++ type a record field needs.
 * The reads go through getVariant, which copes with a null bag, and then through a strict type
 * check, so a missing, null or differently typed value ends as zero, false, empty or an invalid
 * date. The 64-bit and date reads build on getString, because those values travel as text. All
 * functions are static and share no state.
 */
#include "WMISource.h"

#include <QStringList>

namespace Hardware {

namespace {
// "ABC", a NUL and "xyz" give "ABC"; a text that starts with a NUL gives an empty one.
QString beforeNul(const QString& text)
{
    const int nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

// The type must match exactly and QVariant's own conversions are not used: the text "5" does not
// pass as an int, nor does a short.
bool holds(const QVariant& value, int type)
{
    return value.isValid() && !value.isNull() && value.userType() == type;
}
}

QVariant WMISource::getVariant(const PropertyBag* object, const QString& name)
{
    return object ? object->value(name) : QVariant();
}

QString WMISource::getString(const PropertyBag* object, const QString& name)
{
    const QVariant value = getVariant(object, name);
    return holds(value, QMetaType::QString) ? beforeNul(value.toString()) : QString();
}

QDateTime WMISource::getDateTime(const PropertyBag* object, const QString& name)
{
    // Only the date of the DMTF form counts; a short text or one whose first
    // eight characters are not all digits is no date (the parser alone would
    // take "2019041" as 1 April).
    const QString text = getString(object, name).left(8);
    // left(8) returns a shorter text as it is, so this catches missing values as well as short
    // ones.
    if (text.size() != 8)
        return QDateTime();
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return QDateTime();
    }
    // Eight digits can still name no real day: "20190431" fails here, while "20190401120000" gives
    // 1 April 2019 with its time dropped.
    const QDate date = QDate::fromString(text, QStringLiteral("yyyyMMdd"));
    return date.isValid() ? QDateTime(date, QTime(0, 0), Qt::LocalTime) : QDateTime();
}

float WMISource::getFloat(const PropertyBag* object, const QString& name)
{
    const QVariant value = getVariant(object, name);
    return holds(value, QMetaType::Float) ? value.value<float>() : 0.0f;
}

TextArray WMISource::getStringArray(const PropertyBag* object, const QString& name)
{
    TextArray result;
    const QVariant value = getVariant(object, name);
    if (!holds(value, QMetaType::QStringList))
        return result;
    const QStringList list = value.toStringList();
    result.reserve(list.size());
    for (const QString& text : list)
        result.append(beforeNul(text));
    return result;
}

UInt16Array WMISource::getUInt16Array(const PropertyBag* object, const QString& name)
{
    UInt16Array result;
    const QVariant value = getVariant(object, name);
    // QVector<int> has no constant in QMetaType's list of built-in types, so its id is asked for
    // at run time.
    if (!holds(value, qMetaTypeId<QVector<int>>()))
        return result;
    const QVector<int> list = value.value<QVector<int>>();
    result.reserve(list.size());
    // 0x12345 becomes 0x2345 and -1 becomes 0xFFFF; going through quint32 first keeps the masking
    // free of sign questions.
    for (const int element : list)
        result.append(quint16(quint32(element) & 0xFFFF));
    return result;
}

ByteArray WMISource::getByteArray(const PropertyBag* object, const QString& name)
{
    ByteArray result;
    const QVariant value = getVariant(object, name);
    if (!holds(value, QMetaType::QByteArray))
        return result;
    const QByteArray bytes = value.toByteArray();
    result.reserve(bytes.size());
    // char may be signed, so the cast is what turns a byte held as -1 into 255.
    for (const char byte : bytes)
        result.append(quint8(byte));
    return result;
}

quint8 WMISource::getUInt8(const PropertyBag* object, const QString& name)
{
    const QVariant value = getVariant(object, name);
    return holds(value, QMetaType::UChar) ? value.value<uchar>() : 0;
}

quint16 WMISource::getUInt16(const PropertyBag* object, const QString& name)
{
    const QVariant value = getVariant(object, name);
    // Expects a 32-bit value and keeps its low half: 70000 reads as 4464.
    return holds(value, QMetaType::Int) ? quint16(quint32(value.toInt()) & 0xFFFF) : 0;
}

qint16 WMISource::getInt16(const PropertyBag* object, const QString& name)
{
    const QVariant value = getVariant(object, name);
    // Unlike getUInt16, this expects a 16-bit value; an int gives 0.
    return holds(value, QMetaType::Short) ? value.value<short>() : 0;
}

quint32 WMISource::getUInt32(const PropertyBag* object, const QString& name)
{
    const QVariant value = getVariant(object, name);
    // The bits are kept, so a stored -1 reads as 4294967295.
    return holds(value, QMetaType::Int) ? quint32(value.toInt()) : 0;
}

quint64 WMISource::getUInt64(const PropertyBag* object, const QString& name)
{
    const QString text = getString(object, name);
    bool ok = false;
    const quint64 number = text.toULongLong(&ok, 10);
    // Text that is no number or exceeds 64 bits leaves ok false. The minus sign is refused
    // separately so that a negative number cannot turn up as a huge positive one.
    return ok && !text.startsWith(QLatin1Char('-')) ? number : 0;
}

qint64 WMISource::getInt64(const PropertyBag* object, const QString& name)
{
    bool ok = false;
    const qint64 number = getString(object, name).toLongLong(&ok, 10);
    return ok ? number : 0;
}

bool WMISource::getBool(const PropertyBag* object, const QString& name)
{
    const QVariant value = getVariant(object, name);
    return holds(value, QMetaType::Bool) && value.toBool();
}

}
