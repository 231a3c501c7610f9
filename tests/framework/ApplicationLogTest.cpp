/*
 * Runs the shared application log through its public calls and compares what it writes to files,
 * returns from entries and shows as an item model. The fixture fixes the clock, locale and option
 * word, so times and formatted lines are predictable. The log is one instance for the whole
 * program, so entries added by one test are still there for the next, and tests that count rows or
 * compare whole files clear it first. The last test reads the same log through a filter model.
 */
#include "AppLogFilterModel.h"
#include "ApplicationLog.h"
#include "FrameworkTestApplication.h"
#include "NamedPipe.h"
#include "TestPrinters.h"
#include "TestUtil.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <atomic>
#include <gtest/gtest.h>

namespace {

// The clock is handed over as a plain function, which can carry no state, so the time lives here,
// where a test can move it between two log calls.
QDateTime g_now;
QDateTime pinnedNow()
{
    return g_now;
}

// Gives an empty string both for an empty file and for one that cannot be opened, so a missing
// file shows up as a failed comparison.
QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(file.readAll()) : QString();
}

// Pins the clock and the locale, and leaves the log as it found it.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        log = ApplicationLog::instance();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        // One second before midnight on the last day of February, as 2031 is not a leap year.
        // Times from setTime() therefore fall on a later date.
        g_now = QDateTime(QDate(2031, 2, 28), QTime(23, 59, 59), Qt::UTC);
        ApplicationLog::setClock(&pinnedNow);
        // Read before the word is overwritten, because TearDown puts this value back.
        savedWord = log->value();
        // Replaces the whole word, so an option such as 0x2 or 0x20 left on earlier does not reach
        // the test.
        log->set(0x1);
    }
    void TearDown() override
    {
        log->set(savedWord);
        ApplicationLog::setClock(nullptr);
        QLocale::setDefault(QLocale::system());
    }
    // The day is a day in March: setTime(1, ...) is the day after the date set in SetUp.
    void setTime(int day, const QTime& time) { g_now = QDateTime(QDate(2031, 3, day), time, Qt::UTC); }

    ApplicationLog* log = nullptr;
    quint16 savedWord = 1;
    QTemporaryDir dir;
};

// A named pipe as the log file would hold the program at its first logged
// line until something read the pipe: the log goes on in the window only.
TEST_F(LogTest, ANamedPipeAsTheLogFileIsNotWaitedOn)
{
    const QString path = dir.filePath(QStringLiteral("ondrel.log"));
    TestUtil::NamedPipe pipe(path);
    ASSERT_TRUE(pipe.made);
    const QString previous = log->logFileName();
    log->setLogFile(path);
    // An entry comes back even though the pipe cannot serve as the file: the entry in memory does
    // not depend on the file.
    EXPECT_NE(log->add(QStringLiteral("for the file"), 0x0, 0x210), nullptr);
    // Put back before the checks, so that later entries are not aimed at the pipe.
    log->setLogFile(previous);
    EXPECT_FALSE(pipe.WaitedOn());
    EXPECT_TRUE(pipe.StillAPipe());
}

TEST_F(LogTest, FileLinesFollowTheLayout)
{
    const QString first = dir.filePath(QStringLiteral("first.log"));
    const QString path = dir.filePath(QStringLiteral("ondrel.log"));
    log->clear();
    log->setLogFile(first);  // remembers 28 February as the date of the last line
    setTime(1, QTime(14, 3, 7));
    // Setting a file logs a notice, and a new file gets the whole log replayed into it. Without
    // this second clear, the notice about first.log would also appear in the file under test.
    log->clear();
    log->setLogFile(path);

    log->add(QStringLiteral("Disk <b>read</b> failed"), 0x4, 0x210);
    LogEntry* scan = log->add(QStringLiteral("Scan of disk 1"), 0x2000, 0x210);
    ASSERT_NE(scan, nullptr);
    scan->add(QStringLiteral("Found 3 partitions"), 0x10);
    // Taken while the entry has a single child, so index 0 is right whichever end later children
    // go to.
    LogEntry* found = scan->childAt(0);
    found->add(QStringLiteral("partition table is GPT"), 0x40);
    scan->add(QStringLiteral("Backup header missing"), 0x2);
    log->add(QStringLiteral("Login refused"), 0x104, 0x210);
    log->add(QStringLiteral("Overwrite the file?"), 0x8, 0x210);
    // 0x8210 is 0x210 with 0x8000 added. With the log word at 0x1 such an entry is refused and
    // add() returns null, so callers cannot count on getting an entry.
    EXPECT_EQ(log->add(QStringLiteral("debug only"), 0x1, 0x8210), nullptr);
    // 0x120 lacks the 0x200 bit that the entries meant for the file carry.
    log->add(QStringLiteral("not for the file"), 0x1, 0x120);
    // While 0x2 is set the log is suspended and add() returns null; clearing the flag lets entries
    // in again.
    log->setFlag(0x2, true);
    EXPECT_EQ(log->add(QStringLiteral("while suspended"), 0x1, 0x210), nullptr);
    log->setFlag(0x2, false);
    LogEntry* copy = log->add(QStringLiteral("Copy"), 0x0, 0x210);
    // Changes the text and type of the existing entry, which the last two checks read back through
    // the same pointer.
    copy->update(QStringLiteral("Copy done"), 0x10);
    // Moves from 1 to 2 March, so the next line falls on a new date.
    setTime(2, QTime(0, 0, 5));
    log->add(QStringLiteral("After midnight"), 0x0, 0x210);
    // Switching away closes the file under test and writes its closing banner, so this has to come
    // before the file is read.
    log->setLogFile(dir.filePath(QStringLiteral("next.log")));

    // The golden text has placeholders for the two parts that change between runs: the temporary
    // path and the tag of the scan entry.
    QString expected = readText(QStringLiteral(TEST_SOURCE_DIR "/framework/golden/log-lines.txt"));
    expected.replace(QStringLiteral("{FILE}"), path).replace(QStringLiteral("{TAG}"), scan->tag());
    // The closing banner has no line end, and neither has the golden file.
    EXPECT_EQ(readText(path), expected);

    // The continuation line's child under it kept no ancestor tag.
    EXPECT_EQ(found->childAt(0)->lineText(), QString(22, QLatin1Char(' ')) + QStringLiteral("partition table is GPT"));
    EXPECT_EQ(copy->text(), QStringLiteral("Copy done"));
    EXPECT_EQ(copy->type(), 0x10u);
}

TEST_F(LogTest, SwitchingFilesReplaysTheWholeLogOldestFirst)
{
    setTime(1, QTime(9, 0, 0));
    log->clear();
    log->setLogFile(dir.filePath(QStringLiteral("a.log")));
    log->add(QStringLiteral("one"), 0x1, 0x210);
    log->add(QStringLiteral("two"), 0x1, 0x210);
    const QString next = dir.filePath(QStringLiteral("b.log"));
    log->setLogFile(next);
    const QStringList lines = readText(next).split(QLatin1Char('\n'));
    // Skips the two lines that stand before the replayed entries.
    const QStringList texts = lines.mid(2);
    // Four entries are expected: the notice for a.log, the two messages and the notice for b.log.
    // The assertion also guards the indexes below.
    ASSERT_GE(texts.size(), 4);
    EXPECT_TRUE(texts[0].endsWith(QStringLiteral("Log file has been set to '%1'").arg(dir.filePath(QStringLiteral("a.log")))));
    EXPECT_TRUE(texts[1].endsWith(QStringLiteral("one")));
    EXPECT_TRUE(texts[2].endsWith(QStringLiteral("two")));
    EXPECT_TRUE(texts[3].endsWith(QStringLiteral("Log file has been set to '%1'").arg(next)));
    EXPECT_TRUE(readText(dir.filePath(QStringLiteral("a.log"))).endsWith(QStringLiteral("  Application Log Closed")));
}

TEST_F(LogTest, ClearLogOptionTruncatesInsteadOfAppending)
{
    const QString path = dir.filePath(QStringLiteral("kept.log"));
    {
        // The inner block destroys the file object, which flushes and closes it before the log
        // opens the same path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("older run\n");
    }
    log->setLogFile(path);
    EXPECT_TRUE(readText(path).startsWith(QStringLiteral("older run\n")));
    // The log has to leave the file first, because the option is tested by opening that file
    // afresh.
    log->setLogFile(dir.filePath(QStringLiteral("other.log")));
    log->setFlag(0x20, true);
    log->clear();
    log->setLogFile(path);
    EXPECT_FALSE(readText(path).contains(QStringLiteral("older run")));
}

TEST_F(LogTest, FileThatCannotBeOpenedDoesNotStopLogging)
{
    log->setLogFile(dir.filePath(QStringLiteral("a.log")));
    // Nothing can be created under /proc, even by root, so opening fails whoever runs the test.
    log->setLogFile(QStringLiteral("/proc/no-such-place/x.log"));
    EXPECT_NE(log->add(QStringLiteral("still logged"), 0x1, 0x210), nullptr);
    EXPECT_FALSE(log->testAny(0x4));
}

TEST_F(LogTest, EntryTypesAndGroupRule)
{
    LogEntry entry(QStringLiteral("x"), 0x2, 0x210);
    entry.setFlag(0x10, true);
    EXPECT_EQ(entry.type(), 0x10u) << "a new result clears the old one";
    // 0x2000 is not one of the results that replace each other, so it joins the one present: 0x10
    // + 0x2000 = 0x2010.
    entry.setFlag(0x2000, true);
    EXPECT_EQ(entry.type(), 0x2010u);
    EXPECT_EQ(LogEntry::typeCodes(0x104), QStringLiteral("AUTH H ERR"));
    // 0x16 is 0x10 + 0x4 + 0x2, and 0x10 decides the code. In 0x6 below, 0x4 wins over 0x2.
    EXPECT_EQ(LogEntry::typeCodes(0x16), QStringLiteral("OK")) << "success wins";
    EXPECT_EQ(LogEntry::typeCodes(0x6), QStringLiteral("ERR"));
    EXPECT_EQ(LogEntry::typeCodes(0), QString());
    EXPECT_EQ(LogEntry::typeNames(0x804), QStringLiteral("Network Error"));
}

TEST_F(LogTest, ModelShowsEntriesNewestFirst)
{
    log->clear();
    // Attached before the first entry, so the model's signals are checked as rows are added and
    // cleared. In this mode problems appear as warnings and do not fail the test.
    QAbstractItemModelTester tester(log, QAbstractItemModelTester::FailureReportingMode::Warning);
    setTime(1, QTime(8, 30, 0));
    LogEntry* a = log->add(QStringLiteral("first"), 0x1, 0x210);
    log->add(QStringLiteral("second"), 0x4, 0x210);
    a->add(QStringLiteral("detail"), 0x40);
    ASSERT_EQ(log->rowCount(), 2);
    const QModelIndex second = log->index(0, 0);
    const QModelIndex first = log->index(1, 0);
    EXPECT_EQ(log->data(second).toString(), QStringLiteral("08:30:00 second"));
    EXPECT_EQ(log->data(second, Qt::ToolTipRole).toString(), QStringLiteral("Error"));
    EXPECT_TRUE(log->data(second, Qt::ForegroundRole).value<QColor>().isValid());
    EXPECT_EQ(log->rowCount(first), 1);
    const QModelIndex detail = log->index(0, 0, first);
    EXPECT_EQ(log->parent(detail), first);
    EXPECT_EQ(log->data(detail).toString(), QStringLiteral("detail"));
    EXPECT_EQ(log->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Message"));

    QString text;
    QTextStream stream(&text);
    log->publishText(stream);
    stream.flush();
    // Published text runs newest first, unlike the replay into a file. The child has no time of
    // its own and is indented under its parent.
    EXPECT_EQ(text, QStringLiteral("08:30:00 ERR  second\n08:30:00      first\n                  detail\n"));

    log->clear();
    EXPECT_EQ(log->rowCount(), 0);
    EXPECT_FALSE(log->contains(a));
}

TEST_F(LogTest, ChildOfAClearedEntryIsNotInserted)
{
    LogEntry* parent = log->add(QStringLiteral("task"), 0x1, 0x210);
    log->clear();
    EXPECT_FALSE(log->contains(parent));
    // A task may still hold its entry after the log was cleared. Its parent is then no longer in
    // the log, so add() returns null and inserts no row.
    EXPECT_EQ(log->add(QStringLiteral("late child"), 0x1, 0x210, parent), nullptr);
    EXPECT_EQ(log->rowCount(), 0);
}

TEST_F(LogTest, FilterModelHidesUpdatesAndFilteredCategories)
{
    log->clear();
    LogEntry* task = log->add(QStringLiteral("task"), 0x1, 0x210);
    task->update(QStringLiteral("task done"), 0x10);
    log->add(QStringLiteral("system"), 0x1, 0x220);
    log->add(QStringLiteral("file only"), 0x1, 0x200);
    // The third argument holds the categories to hide: 0x220 & 0x20 is not zero, so that entry
    // goes, while 0x210 & 0x20 is zero and the task stays.
    AppLogFilterModel filter(nullptr, 0xFFFF, 0x20, false);
    ASSERT_EQ(filter.rowCount(), 1) << "the system entry is filtered, the file-only one has no category";
    // Drops the nine characters of the time and the space after it, as in "08:30:00 ".
    EXPECT_EQ(filter.data(filter.index(0, 0)).toString().mid(9), QStringLiteral("task done"));
    EXPECT_EQ(filter.rowCount(filter.index(0, 0)), 0) << "the update record is hidden";
    filter.setFilter(0);
    // With nothing filtered the system entry returns, but the entry without a category stays
    // hidden.
    EXPECT_EQ(filter.rowCount(), 2);
    EXPECT_EQ(filter.data(filter.index(0, 0), Qt::FontRole).value<QFont>().family(), QStringLiteral("Courier New"));
}

}
