#pragma once

// Calendar conversions of the on-disk time formats, all in 64-bit arithmetic so
// that dates before 1970 and far after 2038 neither wrap nor clamp. Every
// QDateTime given back is in UTC; callers choose how to show it.

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QtGlobal>

namespace HexEditor {
namespace TimeConversion {

// Calendar fields of one moment, like the system's broken-down time.
struct CalendarTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// FILETIME: 100-ns ticks since 1601-01-01 00:00 UTC.
constexpr quint64 TicksPerSecond = 10000000;
constexpr quint64 UnixEpochTicks = 116444736000000000ULL;   // 1970-01-01 as a FILETIME
constexpr int FileTimeFirstYear = 1601;
constexpr int FileTimeLastYear = 30827;

// False for a FILETIME of 2^63 or more, which the system refuses too.
bool fileTimeToCalendar(quint64 fileTime, CalendarTime* out);
// False outside years 1601 to 30827 or for a day, hour, minute, second or
// millisecond that does not exist (February 30 among them).
bool calendarToFileTime(const CalendarTime& time, quint64* fileTime);
// Invalid when the FILETIME cannot be converted.
QDateTime fileTimeToDateTime(quint64 fileTime);
// False for an invalid date-time or one outside the FILETIME range.
bool dateTimeToFileTime(const QDateTime& dateTime, quint64* fileTime);

// Seconds since 1970-01-01 00:00 UTC, negative before.
QDateTime unixSecondsToDateTime(qint64 seconds);
qint64 dateTimeToUnixSeconds(const QDateTime& dateTime);

// XFS big timestamps: nanoseconds counted from 2^31 seconds before 1970.
constexpr qint64 XfsBigTimeEpochToUnix = qint64(1) << 31;
constexpr quint64 XfsBigTimeNsPerSecond = 1000000000;

// HFS+ time: unsigned seconds since 1904-01-01 00:00.
constexpr qint64 HfsEpochToUnix = 2082844800;
QDateTime hfsSecondsToDateTime(quint32 seconds);
// False outside 1904-01-01 to 2040-02-06 06:28:15.
bool dateTimeToHfsSeconds(const QDateTime& dateTime, quint32* seconds);

// DOS date: bits 9-15 year - 1980, 5-8 month, 0-4 day. Invalid for a date
// that does not exist (month or day 0 among them).
QDate dosDateToDate(quint16 date);
// DOS time: bits 11-15 hour, 5-10 minute, 0-4 second / 2. Invalid when a
// field is out of range.
QTime dosTimeToTime(quint16 time);
// Fields packed as they stand; the caller checks the ranges.
quint16 packDosDate(int year, int month, int day);
quint16 packDosTime(int hour, int minute, int second);

}
}
