#pragma once

// Local wall-clock dates of on-disk structures as seconds since 1970. The
// system's time-zone lookup costs a file status call each time; folders of many
// entries share a few hours, so the start of each local hour is kept (per thread)
// and the minutes and seconds are added to it.

#include <QDate>
#include <QTime>

// Seconds since 1970 of a valid local date and time.
qint64 WallClockSeconds(const QDate& date, const QTime& time);

// The same for a date and time as numbers read from disk; -1 when they are
// no valid date and time. A time in the hour of the last call builds no date
// objects: a folder's records mostly share a few hours.
qint64 WallClockSeconds(int year, int month, int day, int hour, int minute, int second);
