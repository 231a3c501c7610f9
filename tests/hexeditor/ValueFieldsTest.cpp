// The data inspector's values against a computation of their own here (Qt's
// calendar, memcpy and standard streams) over random buffers, and the cases
// whose texts are fixed.

#include "ValueFields.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QRandomGenerator>
#include <QtEndian>

#include <cstring>
#include <ctime>
#include <sstream>

using namespace HexEditor::Inspector;

namespace {

// The local zone must not leak into UTC values: pin one far from UTC.
struct PinnedZone {
    // The member initialiser copies the old TZ before the body overwrites it, so the destructor
    // can put it back.
    PinnedZone() : saved(qgetenv("TZ"))
    {
        // The offset of this zone is not a whole number of hours, so a value shifted into local
        // time would differ in its minutes as well as its hours.
        qputenv("TZ", "Pacific/Chatham");
        // The C library keeps its own reading of TZ; changing the environment alone need not reach
        // it until tzset() runs.
        tzset();
    }
    ~PinnedZone()
    {
        // qgetenv() gives a null array for an unset variable and an empty, non-null one for a
        // variable set to nothing. isNull() keeps the two apart, where isEmpty() would unset both.
        if (saved.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", saved);
        tzset();
    }
    QByteArray saved;
};

// Locale forms are switched off here, so texts compare equal whatever the machine's language.
// LocaleForms turns them on again on the returned copy.
Settings plain(const QByteArray& bytes, int format = Decimal, bool bigEndian = false)
{
    Settings s;
    s.bytes = bytes;
    s.format = format;
    s.bigEndian = bigEndian;
    s.useLocale = false;
    return s;
}

// Brings the first width bytes into least-significant-first order, then reads them as one number.
// For 34 12 and width 2 the result is 0x1234 when little-endian; big-endian reverses the slice to
// 12 34 and gives 0x3412. The buffer must hold at least width bytes, and width must not exceed 8,
// or memcpy leaves its bounds.
quint64 expectedUnsigned(const QByteArray& bytes, int width, bool bigEndian)
{
    QByteArray slice = bytes.left(width);
    if (bigEndian)
        std::reverse(slice.begin(), slice.end());
    // Must start at zero: a field narrower than 8 bytes fills only the first bytes, and the rest
    // have to read as high zeros.
    quint64 value = 0;
    std::memcpy(&value, slice.constData(), size_t(width));
    return qFromLittleEndian(value);
}

QString expectedInteger(quint64 value, int width, bool isSigned, int format)
{
    const int bits = 8 * width;
    // Sign extension by arithmetic: with the top bit set, 2^bits is subtracted, so 0xFF in one
    // byte becomes 255 - 256 = -1. Eight bytes are cast directly, because shifting a 64-bit one by
    // 64 is undefined.
    const qint64 signedValue = bits == 64 ? qint64(value)
                                          : (value & (quint64(1) << (bits - 1))) ? qint64(value) - (qint64(1) << bits)
                                                                                 : qint64(value);
    std::ostringstream out;
    // Hexadecimal shows the stored width, two digits a byte, and ignores the sign: -1 in one byte
    // is FF, not sixteen digits.
    if (format == Hexadecimal) {
        QByteArray big(width, '\0');
        // Fills from the most significant byte down. For width 2 the shifts are 8 and 0, so 0x1234
        // gives 12 34.
        for (int i = 0; i < width; ++i)
            big[i] = char(value >> (8 * (width - 1 - i)));
        return QString::fromLatin1(big.toHex().toUpper());
    }
    // Octal, unlike hexadecimal, widens a signed value to 64 bits first, so -1 in one byte prints
    // 22 digits while an unsigned FF prints 377. A single digit gets a leading zero: 5 becomes 05.
    if (format == Octal) {
        out << std::oct << (isSigned ? quint64(signedValue) : value);
        const std::string digits = out.str();
        return QString::fromStdString(digits.size() < 2 ? "0" + digits : digits);
    }
    return isSigned ? QString::number(signedValue) : QString::number(value);
}

// The year is padded with blanks and the other parts with zeros. rightJustified() does not cut
// longer text, so a five-digit year of a late Windows time stays whole.
QString expectedPlain(const QDateTime& t)
{
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(QString::number(t.date().year()).rightJustified(4, QLatin1Char(' ')))
        .arg(QString::number(t.date().month()).rightJustified(2, QLatin1Char('0')))
        .arg(QString::number(t.date().day()).rightJustified(2, QLatin1Char('0')))
        .arg(QString::number(t.time().hour()).rightJustified(2, QLatin1Char('0')))
        .arg(QString::number(t.time().minute()).rightJustified(2, QLatin1Char('0')))
        .arg(QString::number(t.time().second()).rightJustified(2, QLatin1Char('0')));
}

// The high word is the date (7 bits of years since 1980, 4 of month, 5 of day), the low word the
// time (5 bits of hour, 6 of minute, 5 of two-second steps). 0x00210000 has the date word 0x21,
// month 1 and day 1, hence 1980-01-01 00:00:00.
Value expectedDos(quint32 t)
{
    const quint16 date = quint16(t >> 16);
    const quint16 time = quint16(t);
    const int month = (date >> 5) & 15;
    const int day = date & 31;
    const int hour = time >> 11;
    const int minute = (time >> 5) & 63;
    const int halfSeconds = time & 31;
    // Only the ranges of the single parts count. The length of the month is not looked at, so
    // February 31 passes, and step 30 fails because it would mean second 60.
    if (month == 0 || month > 12 || day == 0 || hour > 23 || minute > 59 || halfSeconds > 29)
        return {QStringLiteral("<invalid date>"), false};
    return {QStringLiteral("%1-%2-%3 %4:%5:%6")
                .arg((date >> 9) + 1980)
                .arg(month, 2, 10, QLatin1Char('0'))
                .arg(day, 2, 10, QLatin1Char('0'))
                .arg(hour, 2, 10, QLatin1Char('0'))
                .arg(minute, 2, 10, QLatin1Char('0'))
                .arg(halfSeconds * 2, 2, 10, QLatin1Char('0')),
            true};
}

// Ticks are 100 ns counted from 1601. Dividing by 10000 gives milliseconds, and the subtraction
// moves the origin to 1970; the result is negative for earlier dates, which Qt accepts. Values
// with the top bit set have no date.
Value expectedFileTime(quint64 ticks)
{
    if (ticks >= (quint64(1) << 63))
        return {QStringLiteral("<invalid date>"), false};
    const qint64 ms = qint64(ticks / 10000) - Q_INT64_C(11644473600000);
    return {expectedPlain(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)), true};
}

struct IntegerCase {
    quint32 id;
    int width;
    bool isSigned;
};

const IntegerCase kIntegers[] = {{Int8, 1, true},   {UInt8, 1, false},  {Int16, 2, true},  {UInt16, 2, false},
                                 {Int32, 4, true},  {UInt32, 4, false}, {Int64, 8, true},  {UInt64, 8, false}};

}

TEST(InspectorFields, RandomBuffersAgreeWithAnIndependentComputation)
{
    PinnedZone zone;
    // The fixed seed gives the same buffers on each run, so a failure can be repeated.
    QRandomGenerator random(38);
    for (int round = 0; round < 400; ++round) {
        QByteArray bytes(8, '\0');
        for (char& b : bytes)
            b = char(random.bounded(256));
        // Keep some Windows times below 2^63 and some DOS dates valid.
        if (round % 2)
            bytes[7] = char(quint8(bytes[7]) & 0x7F);
        // Makes the little-endian DOS reading valid. 0x21 gives day 1 and the low month bits, and
        // the lowest bit of byte 3 makes the month 1 or 9. Byte 1 stays below 0xB8, so the hour is
        // at most 22; byte 0 keeps the two-second steps at 28 or less and adds 0 or 1 to the
        // minute, which ends at 57 at most.
        if (round % 3 == 0) {
            bytes[2] = char(0x21);
            bytes[3] = char(random.bounded(0x80));
            bytes[1] = char(random.bounded(0xB8));
            bytes[0] = char(random.bounded(0x1D) | (random.bounded(2) ? 0x20 : 0));
        }
        const std::string hex = bytes.toHex().toStdString();
        for (bool big : {false, true}) {
            for (int format : {Decimal, Hexadecimal, Octal}) {
                for (const IntegerCase& c : kIntegers) {
                    const Value v = fieldValue(c.id, plain(bytes, format, big));
                    EXPECT_TRUE(v.valid);
                    EXPECT_EQ(v.text, expectedInteger(expectedUnsigned(bytes, c.width, big), c.width, c.isSigned,
                                                      format))
                        << hex << " field " << std::hex << c.id << " format " << format << " big " << big;
                }
            }
            const Value dos = fieldValue(DosTime, plain(bytes, Decimal, big));
            const Value dosExpected = expectedDos(quint32(expectedUnsigned(bytes, 4, big)));
            EXPECT_EQ(dos.text, dosExpected.text) << hex << " big " << big;
            EXPECT_EQ(dos.valid, dosExpected.valid) << hex;
            const Value file = fieldValue(WindowsTime, plain(bytes, Decimal, big));
            const Value fileExpected = expectedFileTime(expectedUnsigned(bytes, 8, big));
            EXPECT_EQ(file.text, fileExpected.text) << hex << " big " << big;
            EXPECT_EQ(file.valid, fileExpected.valid) << hex;
            // The four bytes are read as unsigned, so a set top bit means a date after 2038, not
            // one before 1970.
            const Value unix = fieldValue(UnixTime, plain(bytes, Decimal, big));
            EXPECT_EQ(unix.text, expectedPlain(QDateTime::fromSecsSinceEpoch(
                                     qint64(expectedUnsigned(bytes, 4, big)), Qt::UTC)))
                << hex;
        }
        // Binary covers the first byte alone and RawHex the whole buffer.
        EXPECT_EQ(fieldValue(Binary, plain(bytes)).text,
                  QString::number(quint8(bytes[0]), 2).rightJustified(8, QLatin1Char('0')));
        EXPECT_EQ(fieldValue(RawHex, plain(bytes)).text,
                  QString::fromLatin1(bytes.toHex(' ').toUpper()));
    }
}

TEST(InspectorFields, FixedCases)
{
    // bytes holds hex digits for fromHex(), and text is decoded as UTF-8, so the escapes in it
    // need a compiler that stores narrow literals as UTF-8.
    struct Case {
        const char* bytes;
        quint32 id;
        int format;
        bool bigEndian;
        const char* text;
        bool valid;
    };
    // 34 12 is 0x1234 = 4660 = octal 11064, or 0x3412 = 13330 read the other way. Among the UTF-8
    // rows, e282 is a good start that runs out of bytes and reports a short buffer, while c341 (no
    // continuation byte) and c080 (an overlong zero) are broken and show a dot.
    const Case cases[] = {
        {"3412", UInt16, Decimal, false, "4660", true},
        {"3412", UInt16, Hexadecimal, false, "1234", true},
        {"3412", UInt16, Octal, false, "11064", true},
        {"3412", UInt16, Decimal, true, "13330", true},
        {"3412", UInt16, Hexadecimal, true, "3412", true},
        {"3412", UInt16, Octal, true, "32022", true},
        {"ff", Int8, Decimal, false, "-1", true},
        {"ff", Int8, Hexadecimal, false, "FF", true},
        {"ff", Int8, Octal, false, "1777777777777777777777", true},
        {"ff", UInt8, Decimal, false, "255", true},
        {"ff", UInt8, Octal, false, "377", true},
        {"feff", Int16, Hexadecimal, false, "FFFE", true},
        {"00002100", DosTime, Decimal, false, "1980-01-01 00:00:00", true},
        {"00000000", DosTime, Decimal, false, "<invalid date>", false},
        {"00000000", UnixTime, Decimal, false, "1970-01-01 00:00:00", true},
        {"0000000000000080", WindowsTime, Decimal, false, "<invalid date>", false},
        {"41", AnsiChar, Decimal, false, "A", true},
        {"80", AnsiChar, Decimal, false, "\u20ac", true},   // Windows-1252, not Latin-1
        {"1f", AnsiChar, Decimal, false, ".", false},
        {"0000", UnicodeChar, Decimal, false, ".", false},
        {"4100", UnicodeChar, Decimal, false, "A", true},
        {"0041", UnicodeChar, Decimal, true, "A", true},
        // A UTF-8 sequence is read as one character, a broken one is none.
        {"c3a9", Utf8Char, Decimal, false, "\u00e9", true},
        {"e282ac", Utf8Char, Decimal, false, "\u20ac", true},
        {"a9", Utf8Char, Decimal, false, ".", false},
        {"c341", Utf8Char, Decimal, false, ".", false},
        {"c080", Utf8Char, Decimal, false, ".", false},
        {"e282", Utf8Char, Decimal, false, "<buffer too small>", false},
        // One byte: every field wider than a byte is short of bytes.
        {"41", UnicodeChar, Decimal, false, "<buffer too small>", false},
        {"41", Int16, Decimal, false, "<buffer too small>", false},
        {"41", UInt64, Decimal, false, "<buffer too small>", false},
        {"41", DosTime, Decimal, false, "<buffer too small>", false},
        {"41", WindowsTime, Decimal, false, "<buffer too small>", false},
        {"41", Binary, Decimal, false, "01000001", true},
        {"41", Int8, Decimal, false, "65", true},
        {"", AnsiChar, Decimal, false, "<buffer too small>", false},
    };
    for (const Case& c : cases) {
        const Value v = fieldValue(c.id, plain(QByteArray::fromHex(c.bytes), c.format, c.bigEndian));
        EXPECT_EQ(v.text, QString::fromUtf8(c.text)) << c.bytes << " field " << std::hex << c.id;
        EXPECT_EQ(v.valid, c.valid) << c.bytes << " field " << std::hex << c.id;
    }
}

TEST(InspectorFields, LocaleForms)
{
    PinnedZone zone;
    // The first four bytes are 0x000F4240 = 1,000,000 in little-endian order. The four zero bytes
    // after them let Int64 read the same number.
    Settings s = plain(QByteArray::fromHex("40420f0000000000"));
    s.useLocale = true;
    s.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(fieldValue(UInt32, s).text, QStringLiteral("1,000,000"));
    EXPECT_EQ(fieldValue(Int64, s).text, QStringLiteral("1,000,000"));
    EXPECT_EQ(positionText(4096, s.locale), QStringLiteral("4,096 (0x1000)"));
    // A DOS date that passes the range checks but does not exist keeps the plain form.
    s.bytes = QByteArray::fromHex("00005f00");   // 1980-02-31
    // The date word is 0x005F, month 2 and day 31. No calendar date matches it for the locale to
    // format, yet the field still counts as valid.
    const Value dos = fieldValue(DosTime, s);
    EXPECT_TRUE(dos.valid);
    EXPECT_EQ(dos.text, QStringLiteral("1980-02-31 00:00:00"));
    s.bytes = QByteArray::fromHex("00002100");
    // The long form can name the time zone, so the expected text is built as local time under the
    // same pinned zone.
    EXPECT_EQ(fieldValue(DosTime, s).text,
              s.locale.toString(QDateTime(QDate(1980, 1, 1), QTime(0, 0), Qt::LocalTime), QLocale::LongFormat));
}
