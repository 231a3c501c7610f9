/*
 * Checks text helpers, many of them through one table of finished calls that prints the row's name
 * on a mismatch. Two further tests need more than a table row: one a fixed clock, the other a
 * font. The short tag test depends on a counter that lives on between calls, so it first brings
 * the counter to a known place.
 */
#include "TestPrinters.h"
#include "TextFunctions.h"

#include <QDateTime>
#include <QFont>
#include <QLocale>

#include <gtest/gtest.h>

namespace {

struct TextCase {
    const char* name;
    QString result;
    QString expected;
};

TEST(TextFunctions, Table)
{
    // Both suffixes start with a blank. With three entries the shared suffix stays on the last one
    // only, so "Create New Partition" becomes "Create New"; with two entries both keep it.
    const QStringList partition = {QStringLiteral(" Partition"), QStringLiteral(" Disk Image")};
    // Sizes are cut after two decimals: 1340 / 1024 is 1.308 and gives 1.30, 2400016 / 1048576 is
    // 2.288 and gives 2.28. The duration 90061 is 86400 + 3600 + 60 + 1, so one of each unit. Pure
    // red becomes gray 0x57, or 87, the same as qGray gives with 255 * 11 / 32 rounded down.
    const TextCase cases[] = {
        {"duration under a minute", formatDuration(59), "00:00:59"},
        {"duration over a day", formatDuration(90061), "1d 01:01:01"},
        {"duration of whole hours", formatDuration(7200), "02:00:00"},
        {"number grouping", formatNumber(1234567), "1,234,567"},
        {"byte count", formatBytes(1234567), "1,234,567 bytes"},
        {"small byte size", formatByteSize(532), "532 bytes"},
        {"kilobytes cut, not rounded", formatByteSize(1340), "1.30 KB"},
        {"megabytes", formatByteSize(2400016), "2.28 MB"},
        {"hundreds of gigabytes", formatByteSize(500ull << 30), "500 GB"},
        {"hex text spaced", toHexText(QByteArray("\x0A\xFF", 2), 0, true), "0A FF"},
        {"hex text plain", toHexText(QByteArray("\x0A\xFF", 2)), "0AFF"},
        {"hex text limited", toHexText(QByteArray("\x01\x02\x03", 3), 2, false), "0102"},
        {"hex string", toHexString(QByteArray("\x0A\xFF", 2)), "A FF "},
        {"swap pairs", swapCharPairs(QStringLiteral("EWTS  ")), "WEST"},
        {"swap odd length", swapCharPairs(QStringLiteral("BAC")), "ABC"},
        {"strip tags", stripHtmlTags(QStringLiteral("<b>Disk</b> <i>ready</i>")), "Disk ready"},
        {"file name loses forbidden characters", sanitizeFileName(QStringLiteral("a:b?c")), "abc"},
        {"file name tidies blanks", sanitizeFileName(QStringLiteral("a  b ( c ) d")), "a-b c d"},
        {"file name collapses dashes", sanitizeFileName(QStringLiteral("x----y")), "x-y"},
        {"name specials", sanitizeName(QStringLiteral("Disk 1 (USB)")), "Disk-1-USB-"},
        {"name leading dashes", sanitizeName(QStringLiteral("--x")), "x"},
        {"name brackets and carets", sanitizeName(QStringLiteral("a,]]b^^c")), "a-b-c"},
        {"gray of red", grayColorCodes(QStringLiteral("#FF0000")), "#575757"},
        {"gray of short black", grayColorCodes(QStringLiteral("#000")), "#000000"},
        {"gray inside mark-up", grayColorCodes(QStringLiteral("<font color=#FFFFFF>x</font>")),
         "<font color=#FFFFFF>x</font>"},
        {"normalize short codes only", normalizeColorCodes(QStringLiteral("<b style='color:#0aF'>#123456 #ABCD</b>")),
         "<b style='color:#00aaFF'>#123456 #ABCD</b>"},
        {"normalize leaves character references", normalizeColorCodes(QStringLiteral("&#123; #fff")), "&#123; #ffffff"},
        {"join two", joinWithAnd(QStringLiteral("Format, Delete, ")), "Format and Delete"},
        {"join one", joinWithAnd(QStringLiteral("Format, ")), "Format"},
        {"join without commas", joinWithAnd(QStringLiteral("Format")), "Format"},
        {"join empty", joinWithAnd(QString()), "Invalid!"},
        {"join collapses", joinWithAnd(QStringLiteral("Create New Partition, Format Partition, Delete Partition, "), partition),
         "Create New, Format and Delete Partition"},
        {"join keeps two", joinWithAnd(QStringLiteral("Format Partition, Delete Partition, "), partition),
         "Format Partition and Delete Partition"},
        {"text from bytes", textFromBytes(QByteArray("A\x01" "b", 3)), "A.b"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.name;
}

QDateTime lastMinute()
{
    return QDateTime(QDate(2026, 12, 31), QTime(14, 59, 30));
}

TEST(TextFunctions, UniqueShortTagCyclesThroughItsCharacters)
{
    setShortTagClock(&lastMinute);
    // Align the counter with the first character.
    while (!uniqueShortTag().endsWith(QLatin1Char('Z'))) {
    }
    const QString characters = QStringLiteral("123456789ABCDEFGHJKLMNPQRSTUVWXYZ");
    for (int i = 0; i < 34; ++i)
        EXPECT_EQ(uniqueShortTag(), QStringLiteral("12D-1459") + characters.at(i % 33)) << i;
    // Takes the fixed clock away again, so that it does not reach into other tests.
    setShortTagClock(nullptr);
}

TEST(TextFunctions, PrintableTextUsesDotsForControlBytes)
{
    // The size is given because the data holds a zero byte, at which a plain literal would end.
    const QString text = toPrintableText(QByteArray("A\x00\x1F~", 4), QFont());
    ASSERT_EQ(text.size(), 4);
    EXPECT_EQ(text.at(1), QLatin1Char('.'));
    EXPECT_EQ(text.at(2), QLatin1Char('.'));
}

}
