/*
 * Turns raw on-disk integers into QDateTime values with no state kept between calls. Both
 * 1601-based counts run through one helper that splits milliseconds into a day and a time of day,
 * while the 1904 and 1970 counts go through Qt's epoch seconds and are then shifted to local time.
 */
#include "FieldTimes.h"

namespace HexEditor {
namespace Templates {

namespace {

constexpr qint64 kMsPerDay = 86400000;
constexpr qint64 kSeconds1904To1970 = 2082844800;

// The spec only labels the calendar fields computed here, so local-time ticks keep their clock
// reading unshifted.
QDateTime fromMsSince1601(quint64 ms, Qt::TimeSpec spec)
{
    static const qint64 julian1601 = QDate(1601, 1, 1).toJulianDay();
    const QDate date = QDate::fromJulianDay(julian1601 + qint64(ms / kMsPerDay));
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms % kMsPerDay)), spec);
}

} // namespace

QDate dosDate(quint16 value)
{
    // 0x5A21 gives 45, 1 and 1, hence 2025-01-01.
    return QDate(1980 + (value >> 9), (value >> 5) & 0x0F, value & 0x1F);
}

QDateTime dosDateTime(quint32 value)
{
    const quint16 time = quint16(value);
    return QDateTime(dosDate(quint16(value >> 16)), QTime(time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2),
                     Qt::UTC);
}

QDateTime fileTimeToDateTime(quint64 value)
{
    if (value >= (quint64(1) << 63))
        return QDateTime();
    return fromMsSince1601(value / 10000, Qt::UTC);
}

QDateTime hfsTimeToDateTime(quint32 value)
{
    return QDateTime::fromSecsSinceEpoch(qint64(value) - kSeconds1904To1970, Qt::UTC).toLocalTime();
}

QDateTime unixTimeToDateTime(quint32 value)
{
    // The signed cast makes 0xFFFFFFFF one second before 1970.
    return QDateTime::fromSecsSinceEpoch(qint32(value), Qt::UTC).toLocalTime();
}

QDateTime unixTimeNsToDateTime(quint64 value)
{
    const qint64 ns = qint64(value);
    // Floor, so that a moment before 1970 shows the second it lies in.
    qint64 seconds = ns / 1000000000;
    // Division truncates toward zero: -1 ns gives 0 with remainder -1, corrected to second -1.
    if (ns % 1000000000 < 0)
        --seconds;
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toLocalTime();
}

QDateTime fileTimeTicksToDateTime(quint64 value)
{
    return fromMsSince1601(value / 10000, Qt::LocalTime);
}

} // namespace Templates
} // namespace HexEditor
