#include "TimeConversions.h"

namespace HexEditor {
namespace TimeConversion {

namespace {

constexpr qint64 kSecondsPerDay = 86400;
constexpr quint64 kTicksPerMillisecond = 10000;
constexpr quint64 kTicksPerDay = kSecondsPerDay * TicksPerSecond;
constexpr quint64 kLargestFileTime = (quint64(1) << 63) - 1;

QDate fileTimeEpoch() { return QDate(1601, 1, 1); }

QDateTime unixEpoch() { return QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC); }

}

bool fileTimeToCalendar(quint64 fileTime, CalendarTime* out)
{
    if (fileTime > kLargestFileTime)
        return false;
    const QDate date = fileTimeEpoch().addDays(qint64(fileTime / kTicksPerDay));
    quint64 rest = fileTime % kTicksPerDay;
    out->year = date.year();
    out->month = date.month();
    out->day = date.day();
    out->hour = int(rest / (3600 * TicksPerSecond));
    rest %= 3600 * TicksPerSecond;
    out->minute = int(rest / (60 * TicksPerSecond));
    rest %= 60 * TicksPerSecond;
    out->second = int(rest / TicksPerSecond);
    out->millisecond = int((rest % TicksPerSecond) / kTicksPerMillisecond);
    return true;
}

bool calendarToFileTime(const CalendarTime& time, quint64* fileTime)
{
    if (time.year < FileTimeFirstYear || time.year > FileTimeLastYear)
        return false;
    const QDate date(time.year, time.month, time.day);
    if (!date.isValid() || time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59
        || time.second < 0 || time.second > 59 || time.millisecond < 0 || time.millisecond > 999)
        return false;
    const quint64 days = quint64(fileTimeEpoch().daysTo(date));
    const quint64 seconds = quint64(time.hour) * 3600 + quint64(time.minute) * 60 + quint64(time.second);
    *fileTime = days * kTicksPerDay + seconds * TicksPerSecond + quint64(time.millisecond) * kTicksPerMillisecond;
    return true;
}

QDateTime fileTimeToDateTime(quint64 fileTime)
{
    CalendarTime time;
    if (!fileTimeToCalendar(fileTime, &time))
        return QDateTime();
    return QDateTime(QDate(time.year, time.month, time.day),
                     QTime(time.hour, time.minute, time.second, time.millisecond), Qt::UTC);
}

bool dateTimeToFileTime(const QDateTime& dateTime, quint64* fileTime)
{
    if (!dateTime.isValid())
        return false;
    const QDateTime utc = dateTime.toUTC();
    CalendarTime time;
    time.year = utc.date().year();
    time.month = utc.date().month();
    time.day = utc.date().day();
    time.hour = utc.time().hour();
    time.minute = utc.time().minute();
    time.second = utc.time().second();
    time.millisecond = utc.time().msec();
    return calendarToFileTime(time, fileTime);
}

QDateTime unixSecondsToDateTime(qint64 seconds)
{
    return unixEpoch().addSecs(seconds);
}

qint64 dateTimeToUnixSeconds(const QDateTime& dateTime)
{
    return dateTime.toSecsSinceEpoch();
}

QDateTime hfsSecondsToDateTime(quint32 seconds)
{
    return unixSecondsToDateTime(qint64(seconds) - HfsEpochToUnix);
}

bool dateTimeToHfsSeconds(const QDateTime& dateTime, quint32* seconds)
{
    if (!dateTime.isValid())
        return false;
    const qint64 value = dateTime.toSecsSinceEpoch() + HfsEpochToUnix;
    if (value < 0 || value > qint64(0xFFFFFFFFu))
        return false;
    *seconds = quint32(value);
    return true;
}

QDate dosDateToDate(quint16 date)
{
    return QDate(1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F);
}

QTime dosTimeToTime(quint16 time)
{
    return QTime(time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2);
}

quint16 packDosDate(int year, int month, int day)
{
    return quint16(((year - 1980) & 0x7F) << 9 | (month & 0x0F) << 5 | (day & 0x1F));
}

quint16 packDosTime(int hour, int minute, int second)
{
    return quint16((hour & 0x1F) << 11 | (minute & 0x3F) << 5 | ((second / 2) & 0x1F));
}

}
}
