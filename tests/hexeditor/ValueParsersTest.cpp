// The value text parsers as tables of typed texts, and the time conversions
// checked against a day count computed apart from Qt's calendar.

#include "CodePage.h"
#include "TimeConversions.h"
#include "ValueParsers.h"

#include "KernelFakes.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using namespace HexEditor;
namespace Time = HexEditor::TimeConversion;

namespace {

// value matters only where ok is true; for refused texts each loop picks its own expected number.
struct NumberCase {
    const char* text;
    bool ok;
    quint64 value;
};

TEST(ValueParsers, UnsignedNumbers)
{
    HexFakes::EnglishLocale english;
    // The prefix must be a lower-case 0x at the very start, followed by a digit, and appear once.
    // Signs are refused, even a plus, and 256 is one above the range.
    const NumberCase eightBit[] = {
        {"255", true, 255}, {"0xFF", true, 255}, {"256", false, 0}, {"-1", false, 0}, {"0x", false, 0},
        {"0X10", false, 0}, {" 0x10", false, 0}, {"0x0x10", false, 0}, {"+5", false, 0}, {"", false, 0},
    };
    for (const NumberCase& c : eightBit) {
        // A starting value that no row expects as a result, so an untouched output can be told
        // from a written one.
        quint8 value = 77;
        EXPECT_EQ(textToUInt8(QString::fromLatin1(c.text), value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 77u) << c.text << ": written only on success";
    }
    const NumberCase thirtyTwo[] = {
        {"1,234,567", true, 1234567}, {"1 000", true, 1000}, {"-0", false, 0}, {"0x1,F", true, 0x1F},
        {"4294967295", true, 4294967295u}, {"4294967296", false, 0}, {"12a", false, 0}, {" 42 ", true, 42},
    };
    for (const NumberCase& c : thirtyTwo) {
        quint32 value = 77;
        EXPECT_EQ(textToUInt32(QString::fromLatin1(c.text), value), c.ok) << c.text;
        // The 32-bit parser differs from the 8-bit one on refusal: "4294967296" and "12a" leave 0
        // behind, and only a text starting with a minus leaves the 77 in place. Callers cannot
        // count on the old value surviving.
        EXPECT_EQ(value, c.ok ? c.value : (c.text[0] == '-' ? 77u : 0u)) << c.text;
    }
    quint16 sixteen = 0;
    EXPECT_TRUE(textToUInt16(QStringLiteral("65535"), sixteen));
    EXPECT_FALSE(textToUInt16(QStringLiteral("65536"), sixteen));
    // The widest type is tried at its edge: sixteen F digits are the largest value, and
    // 18446744073709551616 is 2^64, one too many.
    quint64 wide = 0;
    EXPECT_TRUE(textToUInt64(QStringLiteral("0xFFFFFFFFFFFFFFFF"), wide));
    EXPECT_EQ(wide, ~quint64(0));
    EXPECT_FALSE(textToUInt64(QStringLiteral("18446744073709551616"), wide));
}

TEST(ValueParsers, SignedNumbers)
{
    struct Case {
        const char* text;
        bool ok;
        qint64 value;
    };
    // The minus stands before the prefix, so "-0x10" is -16 and "0x-5" is refused. "-0" is fine
    // here though the unsigned parser rejects it. The smallest value is written as a cast bit
    // pattern because 9223372036854775808 does not fit qint64 before the minus is applied.
    const Case cases[] = {
        {"-0x10", true, -16}, {"-0", true, 0}, {"-0x1F", true, -31}, {"9223372036854775807", true, 9223372036854775807},
        {"9223372036854775808", false, 0}, {"-9223372036854775808", true, qint64(0x8000000000000000ull)},
        {"--5", false, 0}, {"0x-5", false, 0},
    };
    for (const Case& c : cases) {
        qint64 value = 77;
        EXPECT_EQ(textToInt64(QString::fromLatin1(c.text), value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(ValueParsers, HexBytes)
{
    struct Case {
        const char* text;
        bool ok;
        QByteArray bytes;
    };
    // Blanks are skipped wherever they stand, even between the two digits of a byte, but a tab
    // ends the parse. A lone digit is a whole byte (A gives 0A), while a longer odd text fails and
    // keeps its full pairs: ABC leaves AB.
    const Case cases[] = {
        {"A", true, QByteArray("\x0A", 1)},  {"ABC", false, QByteArray("\xAB", 1)},
        {"AB CD", true, QByteArray("\xAB\xCD", 2)}, {"A B", true, QByteArray("\xAB", 1)},
        {"", true, QByteArray()},  {"   ", true, QByteArray()},
        {"AB\tCD", false, QByteArray("\xAB", 1)}, {"0g", false, QByteArray()},
    };
    for (const Case& c : cases) {
        // Starts filled to show that the parser replaces the old content in every row, also when
        // it fails or the text is empty.
        QByteArray bytes("old");
        EXPECT_EQ(hexTextToBytes(QString::fromLatin1(c.text), bytes), c.ok) << c.text;
        EXPECT_EQ(bytes, c.bytes) << c.text;
    }
    EXPECT_TRUE(isHexDigit(QLatin1Char('f')) && isHexDigit(QLatin1Char('F')) && isHexDigit(QLatin1Char('0')));
    // U+FF10 is the full-width zero, a digit to Unicode but not a hex digit here.
    EXPECT_FALSE(isHexDigit(QLatin1Char('g')) || isHexDigit(QChar(0xFF10)));
}

TEST(ValueParsers, Dates)
{
    struct Case {
        const char* text;
        bool ok;
        quint32 value;
    };
    // The year is stored as an offset from 1980 in seven bits, so 127 (2107) is the last one.
    // Month and day need two digits, a slash serves as well as a dash, and February 31 is accepted
    // because the packed form can hold it.
    const Case dosDates[] = {
        {"2107-12-31", true, (127u << 9) | (12 << 5) | 31}, {"2108-01-01", false, 0}, {"1979-12-31", false, 0},
        {"2020-02-31", true, (40u << 9) | (2 << 5) | 31}, {"2020/01/02", true, (40u << 9) | (1 << 5) | 2},
        {"2020-1-02", false, 0}, {"2020-13-01", false, 0}, {"2020-00-01", false, 0},
    };
    for (const Case& c : dosDates) {
        quint16 date = 0;
        EXPECT_EQ(textToDosDate(QString::fromLatin1(c.text), date), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(date, c.value) << c.text;
        }
    }
    // The date takes the upper half, so its shifts are 16 higher than above: 25, 21 and 16. Second
    // 58 is stored as 29 steps, and 59 is refused instead of being rounded down.
    const Case dosTimes[] = {
        {"2020-01-01 12:30:58", true, (40u << 25) | (1 << 21) | (1 << 16) | (12 << 11) | (30 << 5) | 29},
        {"2020-01-01 12:30:59", false, 0}, {"2020-01-01 24:00:00", false, 0}, {"2020-01-01 -1:00:00", false, 0},
        {"2020-01-01 12:60:00", false, 0},
    };
    for (const Case& c : dosTimes) {
        quint32 dateTime = 0;
        EXPECT_EQ(textToDosDateTime(QString::fromLatin1(c.text), dateTime), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(dateTime, c.value) << c.text;
        }
    }

    // Starts at 1 so that the expected 0 for the first moment of 1601 proves a write.
    quint64 fileTime = 1;
    EXPECT_TRUE(textToFileTime(QStringLiteral("1601-01-01 00:00:00"), fileTime));
    EXPECT_EQ(fileTime, 0u);
    EXPECT_TRUE(textToFileTime(QStringLiteral("1970-01-01 00:00:00"), fileTime));
    EXPECT_EQ(fileTime, Time::UnixEpochTicks);
    EXPECT_TRUE(textToFileTime(QStringLiteral("1969-07-20 20:17:40"), fileTime));
    // From that moment to 1970 there are 165 days less 20:17:40, that is 14256000 - 73060 =
    // 14182940 seconds.
    EXPECT_EQ(fileTime, Time::UnixEpochTicks - quint64(14182940) * Time::TicksPerSecond);
    EXPECT_FALSE(textToFileTime(QStringLiteral("1600-12-31 23:59:59"), fileTime));
    // Unlike the DOS parser, this one refuses a day that is missing from the calendar.
    EXPECT_FALSE(textToFileTime(QStringLiteral("2021-02-29 10:00:00"), fileTime));
    EXPECT_TRUE(textToFileTime(QStringLiteral("9999-12-31 23:59:59"), fileTime));

    QDateTime dateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_TRUE(textToDateTime(QStringLiteral("1950-06-15 08:09:10"), dateTime));
    EXPECT_EQ(dateTime, QDateTime(QDate(1950, 6, 15), QTime(8, 9, 10), Qt::UTC));
    // Comparing two QDateTime values compares moments, so the UTC spec has to be checked on its
    // own.
    EXPECT_EQ(dateTime.timeSpec(), Qt::UTC);
    // A well-formed text for a day that does not exist returns true with an invalid QDateTime, so
    // a caller must test isValid() as well as the result. False is kept for texts such as
    // "abcd-02-03" that do not parse.
    EXPECT_TRUE(textToDateTime(QStringLiteral("2021-02-30 00:00:00"), dateTime));
    EXPECT_FALSE(dateTime.isValid());
    EXPECT_FALSE(textToDateTime(QStringLiteral("abcd-02-03 00:00:00"), dateTime));
}

TEST(ValueParsers, DigitCounts)
{
    struct Case {
        quint64 value;
        int decimal;
        int hex;
    };
    // Zero still takes one digit. The other rows sit on the steps: 10^19 has 20 decimal digits and
    // one less has 19; 2^60 needs 16 hex digits and one less needs 15.
    const Case cases[] = {{0, 1, 1}, {15, 2, 1}, {16, 2, 2}, {~quint64(0), 20, 16},
                          {10000000000000000000ull, 20, 16}, {9999999999999999999ull, 19, 16},
                          {quint64(1) << 60, 19, 16}, {(quint64(1) << 60) - 1, 19, 15}};
    for (const Case& c : cases) {
        int decimal = 0;
        int hex = 0;
        digitCounts(c.value, decimal, hex);
        EXPECT_EQ(decimal, c.decimal) << c.value;
        EXPECT_EQ(hex, c.hex) << c.value;
    }
}

// Days from 1601-01-01 of a proleptic Gregorian date, by the era arithmetic of
// civil calendars, without Qt.
qint64 daysSince1601(qint64 year, qint64 month, qint64 day)
{
    auto daysFromCivil = [](qint64 y, qint64 m, qint64 d) {
        // January and February count as the end of the previous year, which puts a leap day last
        // and keeps it from shifting the other months.
        y -= m <= 2;
        // Division truncates toward zero, so negative years are moved down by 399 to land in the
        // right 400-year era.
        const qint64 era = (y >= 0 ? y : y - 399) / 400;
        const qint64 yearOfEra = y - era * 400;
        // With March as month 0, the formula yields the days before each month: 0 for March, 155 /
        // 5 = 31 for April, 308 / 5 = 61 for May.
        const qint64 dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        // No term for the 400-year rule is needed: that leap day is the last day of the era and
        // falls inside its final year.
        const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
        return era * 146097 + dayOfEra;
    };
    // Taking the difference cancels the origin of the inner count. For 1970-01-01 it gives 134774
    // days.
    return daysFromCivil(year, month, day) - daysFromCivil(1601, 1, 1);
}

TEST(TimeConversions, FileTimeAgainstADayCountFrom1601)
{
    QRandomGenerator random(1601);
    for (int i = 0; i < 20000; ++i) {
        Time::CalendarTime time;
        // bounded() excludes its upper end, so the years run from 1601 to 30827. The range of file
        // times ends within 30828, where a random date could lie beyond it.
        time.year = 1601 + int(random.bounded(30827 - 1601 + 1));
        time.month = 1 + int(random.bounded(12));
        // Days stop at 28 so that each month has them.
        time.day = 1 + int(random.bounded(28));
        time.hour = int(random.bounded(24));
        time.minute = int(random.bounded(60));
        time.second = int(random.bounded(60));
        time.millisecond = int(random.bounded(1000));
        // A day is 86400 seconds of 10,000,000 ticks, hence 864000000000; a millisecond is 10000
        // ticks.
        const quint64 expected =
            quint64(daysSince1601(time.year, time.month, time.day)) * 864000000000ULL
            + (quint64(time.hour) * 3600 + quint64(time.minute) * 60 + quint64(time.second)) * 10000000ULL
            + quint64(time.millisecond) * 10000ULL;
        quint64 fileTime = 0;
        ASSERT_TRUE(Time::calendarToFileTime(time, &fileTime)) << time.year;
        ASSERT_EQ(fileTime, expected) << time.year << "-" << time.month << "-" << time.day;
        Time::CalendarTime back;
        ASSERT_TRUE(Time::fileTimeToCalendar(fileTime, &back));
        ASSERT_EQ(back.year, time.year);
        ASSERT_EQ(back.millisecond, time.millisecond);
        // The ticks were built from whole milliseconds, so this division is exact even for the
        // negative differences before 1970.
        ASSERT_EQ(Time::fileTimeToDateTime(fileTime).toMSecsSinceEpoch(),
                  (qint64(fileTime) - qint64(Time::UnixEpochTicks)) / 10000);
    }
    Time::CalendarTime last;
    EXPECT_TRUE(Time::fileTimeToCalendar((quint64(1) << 63) - 1, &last));
    EXPECT_EQ(last.year, 30828);
    EXPECT_FALSE(Time::fileTimeToCalendar(quint64(1) << 63, &last)) << "the system refuses the upper half";
    EXPECT_FALSE(Time::fileTimeToDateTime(quint64(1) << 63).isValid());
    // 2000 is divisible by 400 and has the leap day; 1900 is divisible by 100 only, so changing
    // the year alone makes the same date invalid.
    Time::CalendarTime leap{2000, 2, 29, 23, 59, 59, 999};
    quint64 fileTime = 0;
    EXPECT_TRUE(Time::calendarToFileTime(leap, &fileTime));
    leap.year = 1900;
    EXPECT_FALSE(Time::calendarToFileTime(leap, &fileTime)) << "1900 had no February 29";
}

// No format wraps: a 1904 HFS+ time stays in 1904, a 1969 one in 1969.
TEST(TimeConversions, DatesBefore1970)
{
    EXPECT_EQ(Time::hfsSecondsToDateTime(0), QDateTime(QDate(1904, 1, 1), QTime(0, 0), Qt::UTC));
    // 1904 to 1970 is 66 years with 17 leap days: 24107 days of 86400 seconds.
    EXPECT_EQ(Time::hfsSecondsToDateTime(2082844800u), QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(Time::hfsSecondsToDateTime(0xFFFFFFFFu), QDateTime(QDate(2040, 2, 6), QTime(6, 28, 15), Qt::UTC));
    quint32 hfs = 1;
    EXPECT_TRUE(Time::dateTimeToHfsSeconds(QDateTime(QDate(1950, 1, 1), QTime(0, 0), Qt::UTC), &hfs));
    EXPECT_EQ(Time::hfsSecondsToDateTime(hfs), QDateTime(QDate(1950, 1, 1), QTime(0, 0), Qt::UTC));
    // The count is unsigned and begins in 1904, so a moment before that is refused instead of
    // wrapping to a late date.
    EXPECT_FALSE(Time::dateTimeToHfsSeconds(QDateTime(QDate(1903, 12, 31), QTime(23, 59), Qt::UTC), &hfs));

    const QDateTime moon(QDate(1969, 7, 20), QTime(20, 17, 40), Qt::UTC);
    EXPECT_EQ(Time::dateTimeToUnixSeconds(moon), -14182940);
    EXPECT_EQ(Time::unixSecondsToDateTime(-14182940), moon);
    EXPECT_EQ(Time::unixSecondsToDateTime(qint64(1) << 33).date().year(), 2242) << "beyond 2038 and 2106";
    quint64 fileTime = 0;
    EXPECT_TRUE(Time::dateTimeToFileTime(moon, &fileTime));
    EXPECT_EQ(Time::fileTimeToDateTime(fileTime), moon);

    // 0x4A21 splits into year 37 (1980 + 37 = 2017), month 1 and day 1.
    EXPECT_EQ(Time::dosDateToDate(0x4A21), QDate(2017, 1, 1));
    EXPECT_FALSE(Time::dosDateToDate(0).isValid()) << "month and day 0";
    // An even second is used because the packed time holds two-second steps; 58 returns unchanged
    // as 29 steps.
    EXPECT_EQ(Time::dosTimeToTime(Time::packDosTime(23, 59, 58)), QTime(23, 59, 58));
    EXPECT_EQ(Time::packDosDate(2017, 1, 1), 0x4A21);
}

// One byte is one character, on every platform.
TEST(CodePage, Windows1252)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    const QString text = decodeSystem8Bit(all);
    // Stops the test on a wrong length, since the lines below index up to 0xE9.
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(text[0x80], QChar(0x20AC));
    EXPECT_EQ(text[0x9F], QChar(0x0178));
    EXPECT_EQ(text[0xE9], QChar(0x00E9));
    EXPECT_EQ(text[0x81], QChar(0x0081)) << "unassigned bytes keep their code points";
    // The round trip covers all 256 bytes and works only if the unassigned ones keep distinct
    // characters.
    EXPECT_EQ(encodeSystem8Bit(text), all);
    // The literal is split because b is a hex digit and would otherwise join the \x80 escape.
    // U+4E00 has no place in the code page and becomes a question mark.
    EXPECT_EQ(encodeSystem8Bit(QStringLiteral("a\u20ACb\u4E00")), QByteArray("a\x80" "b?"));
}

}
