/*
 * Checks how name patterns turn into text for file names: sequence numbers, dates and times,
 * catalogue tags and tags defined in the settings. Most cases are rows of a pattern and its
 * expected result, expanded for one fixed moment so that the results do not change between runs.
 * The catalogue is read once per process, so the test of user-defined tags runs in a process of
 * its own.
 */
#include "NameTags.h"
#include "SettingsXml.h"
#include "TextFunctions.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Month 8 and second 3 need a leading zero and hour 18 needs the 24-hour form, so a wrong format
// shows up in the results.
const QDateTime kWhen(QDate(2012, 8, 24), QTime(18, 45, 3));

// Stands in for the clock behind the unique texts, so that time does not move between two of them.
QDateTime fixedClock()
{
    return kWhen;
}

TEST(NameTags, SequenceTagsTakeOneNumberEach)
{
    struct Case {
        const char* pattern;
        quint16 counter;
        const char* expected;
        quint16 after;
    } const cases[] = {
        {"{Sequence #}-{Sequence 00#}", 5, "5-006", 7},
        {"{Sequence 0#}/{Sequence 0#}", 7, "07/07", 8},
        {"x{Sequence 000#}", 1234, "x1234", 1235},
        {"{Sequence #}{Sequence 0#}", 65535, "6553500", 1},
        {"no tags", 3, "no tags", 3},
        {"}{Sequence #}", 3, "}{Sequence #}", 3},  // the first '}' leads: no tags by the test
    };
    for (const Case& c : cases) {
        quint16 counter = c.counter;
        // Each tag takes the current number and moves the counter on. From 5 the first row uses 5
        // and then 6, padded to 006, and leaves 7. Padding does not cut a longer number, so 1234
        // stays whole. After 65535 the 16-bit counter wraps to 0, which is printed as 00 and
        // leaves 1.
        EXPECT_EQ(expandSequenceTags(QLatin1String(c.pattern), counter), QLatin1String(c.expected)) << c.pattern;
        EXPECT_EQ(counter, c.after) << c.pattern;
    }
    EXPECT_FALSE(hasNameTags(QStringLiteral("}{AppName}")));
    EXPECT_TRUE(hasNameTags(QStringLiteral("a{AppName}")));
}

TEST(NameTags, PatternsExpandIntoFileNames)
{
    setShortTagClock(fixedClock);
    // The values contain separators, leading dots and a tab on purpose. They are cleaned even when
    // the clean flag is false, as the rows for the computer and system tags show, while the flag
    // also cleans the pattern's own text, turning "a | b" into "a-b".
    const QHash<QString, QString> tags{{QStringLiteral("{AppName}"), QStringLiteral("Ondrel")},
                                       {QStringLiteral("{ComputerID}"), QStringLiteral("../x/y")},
                                       {QStringLiteral("{OS}"), QStringLiteral("Debian GNU/Linux\t12")}};
    struct Case {
        const char* pattern;
        bool clean;
        const char* expected;
    } const cases[] = {
        {"AppLog-{Date(YYYY-MM-DD)}_{Time(HHmmss)}.log", true, "AppLog-2012-08-24_184503.log"},
        {"{Date(YYYYMMDD)}{Date(YYMMDD)}{Date(YY)}{Date(MM)}{Date(DD)}{Time(HH-mm-ss)}{Time(HH)}{Time(mm)}{Time(ss)}",
         false, "20120824120824120824" "18-45-03184503"},
        {"{AppName} log {SerialNumber}.txt", false, "Ondrel log .txt"},  // unfilled catalogue tags go
        {"{Foo}-{AppName}", false, "{Foo}-Ondrel"},                      // unknown tags stay
        {"a | b", true, "a-b"},
        {"{ComputerID}.log", true, "._x_y.log"},
        {"{ComputerID}", false, "._x_y"},
        {"{OS}", false, "Debian GNU_Linux12"},
    };
    for (const Case& c : cases) {
        quint16 counter = 1;
        EXPECT_EQ(expandTagPattern(tags, QLatin1String(c.pattern), counter, kWhen, c.clean), QLatin1String(c.expected))
            << c.pattern;
    }
    quint16 counter = 1;
    const QString unique = expandTagPattern(tags, QStringLiteral("{UniqueID}"), counter, kWhen, true);
    EXPECT_EQ(unique.size(), uniqueShortTag().size());
    // The clock stands still here, so the difference between the two texts cannot come from the
    // time.
    EXPECT_NE(unique, uniqueShortTag()) << "every expansion draws a new unique text";
    // Takes the fixed clock out again so that later tests do not run with it.
    setShortTagClock(nullptr);
}

TEST(NameTags, ValuesFromDisksNeverLeaveTheirFileName)
{
    const char* const values[] = {"../x/y", "..", ".", "a\\..\\b", "serial\n/..\x01", "...."};
    for (const char* value : values) {
        const QString safe = safeTagValue(QLatin1String(value));
        EXPECT_FALSE(safe.contains(QLatin1Char('/'))) << value;
        EXPECT_FALSE(safe.contains(QLatin1Char('\\'))) << value;
        EXPECT_FALSE(safe.contains(QLatin1String(".."))) << value;
        // A lone dot has no separator and no double dot, yet it names the current directory, so it
        // is checked separately.
        EXPECT_NE(safe, QStringLiteral(".")) << value;
        for (QChar c : safe)
            EXPECT_NE(c.category(), QChar::Other_Control) << value;
    }
    // An ordinary serial number has to come through unchanged, hyphen included.
    EXPECT_EQ(safeTagValue(QStringLiteral("WD-WCC4N1234567")), QStringLiteral("WD-WCC4N1234567"));
}

TEST(NameTags, PreviewShowsTheSamples)
{
    EXPECT_EQ(previewTagPattern(QStringLiteral("AppLog-{Date(YYYY-MM-DD)}_{Time(HHmmss)}.log")),
              QStringLiteral("AppLog-2012-08-24_184503.log"));
    // The preview works without a clock or counter from the caller: its sample number is 3, padded
    // here to 003, and an unknown tag stays in the text.
    EXPECT_EQ(previewTagPattern(QStringLiteral("{SerialNumber}_{Sequence 00#}_{Foo}")),
              QStringLiteral("9QG3NCKC_003_{Foo}"));
    EXPECT_EQ(previewTagPattern(QStringLiteral("plain")), QStringLiteral("plain"));
}

// The elements have to be written before the first nameTagGroups() call, since that call fixes the
// catalogue for the process. An entry without a name attribute is listed as Undefined. A failed
// ASSERT leaves only this function, so the caller has to ask for failures itself.
void checkUserDefinedTagsComeFromTheSettingsOnce()
{
    SettingsXmlElement tags = SettingsXml::instance()->rootChild(QStringLiteral("nametags"));
    SettingsXmlElement named = tags.appendChild(QStringLiteral("tag"));
    named.writeAttribute(QStringLiteral("name"), QStringLiteral("{Case}"));
    named.setText(QStringLiteral("C-42"));
    tags.appendChild(QStringLiteral("other")).setText(QStringLiteral("sample"));

    const NameTagGroups& groups = nameTagGroups();
    ASSERT_TRUE(groups.contains(QStringLiteral("User Defined")));
    const QList<NameTagInfo>& user = groups.value(QStringLiteral("User Defined"));
    ASSERT_EQ(user.size(), 2);
    EXPECT_EQ(user[0].tag, QStringLiteral("{Case}"));
    EXPECT_EQ(user[0].sample, QStringLiteral("C-42"));
    EXPECT_EQ(user[1].tag, QStringLiteral("Undefined"));
    EXPECT_EQ(groups.value(QStringLiteral("General")).size(), 5);
    EXPECT_EQ(previewTagPattern(QStringLiteral("{Case}")), QStringLiteral("C-42"));

    // Added after the catalogue was read, so the group must still hold two entries.
    tags.appendChild(QStringLiteral("late")).writeAttribute(QStringLiteral("name"), QStringLiteral("{Late}"));
    EXPECT_EQ(nameTagGroups().value(QStringLiteral("User Defined")).size(), 2) << "read once";
    tags.clear(true);
}

TEST(NameTags, UserDefinedTagsComeFromTheSettingsOnce)
{
    // The catalogue reads the settings once per process, and earlier tests in
    // this program may have read it already: check in a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the threadsafe style the test program is started again for this statement, so the child
    // begins with nothing read. Failed expectations in the child do not reach the parent, which
    // sees only the exit code; that is why failures are turned into code 1.
    EXPECT_EXIT(
        {
            checkUserDefinedTagsComeFromTheSettingsOnce();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");

}

}
