#pragma once

// Calendar values of the on-disk time stamps the templates show. All use
// 64-bit arithmetic, so dates before 1970 and after 2038 come out right.

#include <QDate>
#include <QDateTime>

namespace HexEditor {
namespace Templates {

// Year = bits 9-15 + 1980, month bits 5-8, day bits 0-4; invalid for month or day 0.
QDate dosDate(quint16 value);
// The high half a DOS date, the low half the time (two-second steps); the
// stamp carries no zone, so it is returned as is (UTC spec, no shift).
QDateTime dosDateTime(quint32 value);
// 100-ns intervals since 1601-01-01, without a zone shift (UTC spec);
// invalid from 2^63 on, which the platform cannot convert either.
QDateTime fileTimeToDateTime(quint64 value);
// Seconds since 1904-01-01 00:00 UTC, in local time.
QDateTime hfsTimeToDateTime(quint32 value);
// Signed seconds since 1970-01-01 00:00 UTC, in local time.
QDateTime unixTimeToDateTime(quint32 value);
// Signed nanoseconds since 1970-01-01 00:00 UTC, in local time, to the
// whole second.
QDateTime unixTimeNsToDateTime(quint64 value);
// 100-ns ticks from 1601-01-01 00:00 local time, to the whole millisecond.
QDateTime fileTimeTicksToDateTime(quint64 value);

} // namespace Templates
} // namespace HexEditor
