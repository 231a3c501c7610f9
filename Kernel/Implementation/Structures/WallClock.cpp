/*
 * The overload that takes numbers checks them, builds a QDate for a new hour and calls the other
 * overload, which asks QDateTime for the start of that hour. Each keeps its own last hour.
 */
#include "WallClock.h"

#include <QDateTime>

qint64 WallClockSeconds(const QDate& date, const QTime& time)
{
    thread_local qint64 cachedHour = -1;
    thread_local qint64 cachedStart = 0;
    const qint64 hour = date.toJulianDay() * 24 + time.hour();
    if (hour != cachedHour) {
        cachedStart = QDateTime(date, QTime(time.hour(), 0), Qt::LocalTime).toSecsSinceEpoch();
        cachedHour = hour;
    }
    return cachedStart + time.minute() * 60 + time.second();
}

qint64 WallClockSeconds(int year, int month, int day, int hour, int minute, int second)
{
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59
        || second < 0 || second > 59)
        return -1;
    thread_local qint64 cachedKey = -1;
    thread_local qint64 cachedStart = 0;
    // One key per year, month, day and hour in the ranges checked above; only
    // a valid date is kept.
    const qint64 key = ((qint64(year) * 13 + month) * 32 + day) * 24 + hour;
    if (key != cachedKey) {
        const QDate date(year, month, day);
        // 31 April passes the range test above and is caught here, before the cache changes.
        if (!date.isValid())
            return -1;
        cachedStart = WallClockSeconds(date, QTime(hour, 0));
        cachedKey = key;
    }
    return cachedStart + minute * 60 + second;
}
