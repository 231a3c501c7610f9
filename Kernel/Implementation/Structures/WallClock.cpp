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
