/*
 * Checks how a group derives its state, result, progress, times and text from its records, and
 * when its own stored values take over. It also covers a single record merging results,
 * completing, resetting and expanding name tags. Records get fixed values through plain members
 * and setters, are appended to the group as raw pointers, and stay owned by the test beside it.
 * States are small ordinal codes, while results are bits that can be merged in one byte.
 */
#include "ProcessingTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace ProcessingTest;

namespace {

using Group = ProcessGroupStateT<Record*>;

// A group over records made from (state, progress, result) rows.
struct Fixture {
    struct Row {
        int state;
        int progress;
        quint8 result;
    };
    // The group's stored state is set apart from the rows, because the state it reports depends on
    // both. The default of 2 stands for a group that is ready and not itself finished.
    explicit Fixture(std::initializer_list<Row> rows, int storedState = 2) : group(QStringLiteral("Task"))
    {
        group.setState(storedState);
        for (const Row& row : rows) {
            // The group keeps the raw pointer, so each record lives in its own allocation and does
            // not move when the vector grows.
            records.push_back(std::make_unique<Record>(QStringLiteral("Disk"), &group));
            Record* record = records.back().get();
            record->setState(row.state);
            record->m_progress = row.progress;
            record->setResult(row.result);
            group.append(record);
        }
    }
    // Declared before the records, so it is built first and destroyed last, and the owner pointer
    // held by each record stays valid for the record's whole life.
    Group group;
    std::vector<std::unique_ptr<Record>> records;
};

class ProcessStateTest : public ::testing::Test {
protected:
    void SetUp() override { clearLogAndBoxes(); }
};

// The group picks one result instead of merging them: 0x01 with 0x04 gives 0x04, not 0x05. The
// choice goes by rank and not by number, as 0x08 beats 0x10 and 0x01 beats 0x80. Without records
// the result is 0x00.
TEST_F(ProcessStateTest, GroupResultFromItsRecords)
{
    struct Case {
        std::vector<quint8> results;
        quint8 expected;
    } const cases[] = {
        {{}, 0x00},
        {{0x01, 0x80}, 0x01},
        {{0x80, 0x80}, 0x80},
        {{0x01, 0x04}, 0x04},
        {{0x01, 0x40}, 0x40},
        {{0x02, 0x04}, 0x04},
        {{0x01, 0x20}, 0x01},  // skipped records do not spoil success
        {{0x20, 0x20}, 0x20},
        {{0x08, 0x40, 0x04}, 0x40},
        {{0x08, 0x10}, 0x08},
        {{0x10, 0x02, 0x01}, 0x10},
        {{0x00, 0x01}, 0x01},
    };
    for (const Case& c : cases) {
        Group group(QStringLiteral("g"));
        std::vector<std::unique_ptr<Record>> records;
        for (quint8 result : c.results) {
            records.push_back(std::make_unique<Record>());
            records.back()->setResult(result);
            group.append(records.back().get());
        }
        EXPECT_EQ(group.result(), c.expected) << ::testing::PrintToString(c.results);
    }
    // The group's own byte wins once it has one.
    Fixture fixture({{6, 100, 0x01}});
    fixture.group.setResult(0x40);
    EXPECT_EQ(fixture.group.result(), 0x40);
}

// Merging keeps every bit, but result() reports the one that matters: 0x01 and then 0x02 are
// stored as 0x03 and read back as 0x02.
TEST_F(ProcessStateTest, StoredSuccessGivesWayToWarningsErrorsAndFailure)
{
    Record record;
    record.setResult(0x01);
    record.setResult(0x02);
    EXPECT_EQ(record.result(), 0x02);
    EXPECT_EQ(ActionState::mergeResult(0x01, 0x02), 0x03) << "the stored byte keeps both";
}

// Records in state 1 are passed over while others remain: {2, 1} gives 2, and only {1, 1} gives 1.
// The stored state settles the end: {6, 6} reads as 5 while the group is at 2, and as 6 once it is
// at 6 or 0. A mix such as {5, 6} still counts as running, 4.
TEST_F(ProcessStateTest, GroupStateFromItsRecords)
{
    struct Case {
        std::vector<int> states;
        int stored;
        int expected;
    } const cases[] = {
        {{}, 3, 3},
        {{2, 2}, 2, 2},
        {{2, 1}, 2, 2},
        {{1, 1}, 2, 1},
        {{6, 6}, 2, 5},  // all done, the group itself not yet
        {{6, 1}, 4, 5},
        {{6, 6}, 6, 6},
        {{6, 6}, 0, 6},
        {{3, 2}, 2, 3},
        {{4, 2}, 2, 4},
        {{5, 6}, 2, 4},
        {{0, 0}, 2, 2},
    };
    for (const Case& c : cases) {
        Group group(QStringLiteral("g"));
        group.setState(c.stored);
        std::vector<std::unique_ptr<Record>> records;
        for (int state : c.states) {
            records.push_back(std::make_unique<Record>());
            records.back()->setState(state);
            group.append(records.back().get());
        }
        EXPECT_EQ(group.state(), c.expected) << ::testing::PrintToString(c.states) << " stored " << c.stored;
    }
}

TEST_F(ProcessStateTest, GroupProgressAndTimes)
{
    // The third record is in state 1 and does not count as active, so the average is taken over
    // two. The -1 of the waiting record goes in as it is, and 49 / 2 is cut to 24.
    Fixture fixture({{4, 50, 0}, {2, -1, 0}, {1, -1, 0x01}});
    EXPECT_EQ(fixture.group.activeCount(), 2);
    EXPECT_EQ(fixture.group.progress(), 24) << "(50 + (-1)) / 2";
    // With no active record there is nothing to average, and the progress is -1.
    EXPECT_EQ(Fixture({{1, -1, 0}}).group.progress(), -1);

    EXPECT_TRUE(fixture.group.startTime().isNull());
    EXPECT_EQ(fixture.group.elapsedSeconds(), 0);
    const QDateTime t0(QDate(2024, 5, 1), QTime(10, 0, 0));
    fixture.records[0]->m_start = t0.addSecs(30);
    fixture.records[0]->m_elapsed = 100;  // ends at +130
    fixture.records[1]->m_start = t0;
    fixture.records[1]->m_elapsed = 60;   // ends at +60
    EXPECT_EQ(fixture.group.startTime(), t0);
    // Measured from the earliest start to the latest end: the ends lie at +130 and +60, so 130.
    // The sum of the two durations would be 160 and the longest one 100.
    EXPECT_EQ(fixture.group.elapsedSeconds(), 130);
}

TEST_F(ProcessStateTest, GroupResultTextFollowsItsState)
{
    Fixture ready({{2, -1, 0}});
    EXPECT_EQ(ready.group.resultText(), QStringLiteral("Task is ready"));
    Fixture starting({{3, 0, 0}, {2, -1, 0}});
    EXPECT_EQ(starting.group.resultText(), QStringLiteral("Task starting..."));
    Fixture running({{4, 40, 0}, {4, 60, 0}});
    EXPECT_EQ(running.group.resultText(), QStringLiteral("Task is in 50% progress"));
    Fixture withErrors({{4, 40, 0x04}, {4, 60, 0x04}});
    EXPECT_EQ(withErrors.group.resultText(), QStringLiteral("Task is in 50% progress with some errors"));
    // The stored state has to be 6 here; with the default 2, two finished records would still give
    // 5.
    Fixture done({{6, 100, 0x01}, {6, 100, 0x02}}, 6);
    EXPECT_EQ(done.group.resultText(), QStringLiteral("Task completed with warnings"));
    Fixture none({{0, -1, 0}}, 0);
    EXPECT_EQ(none.group.resultText(), QStringLiteral("Task not staged"));
    // A message set on the group replaces the derived text altogether.
    done.group.setMessage(QStringLiteral("Done."));
    EXPECT_EQ(done.group.resultText(), QStringLiteral("Done."));
}

TEST_F(ProcessStateTest, GroupIsResultAndIsFinished)
{
    Fixture fixture({{6, 100, 0x04}, {6, 100, 0x04}});
    EXPECT_TRUE(fixture.group.isResult(0x04));
    // Results merge into the stored byte, so 0 clears it first; otherwise the 0x04 bit would stay
    // beside 0x01.
    fixture.records[1]->setResult(0);
    fixture.records[1]->setResult(0x01);
    EXPECT_FALSE(fixture.group.isResult(0x04));
    // With no record to contradict it, an empty group agrees with the result asked for.
    EXPECT_TRUE(Group(QStringLiteral("empty")).isResult(0x01));
    fixture.group.setResult(0x02);
    EXPECT_TRUE(fixture.group.isResult(0x02));
    // The stored state is still 2, so finished records and a result of its own do not make the
    // group finished.
    EXPECT_FALSE(fixture.group.isFinished());
}

// What complete() does depends on whether the record ever ran. Without a start time and progress
// it ends in state 1 with no errors entry; with them it ends in state 6 and gets its full set of
// entries.
TEST_F(ProcessStateTest, CompletingSetsStateAndTimeEntries)
{
    Record never(QStringLiteral("Disk 2"));
    never.complete(0x40, QString());
    EXPECT_EQ(never.state(), 1) << "completed before it started";
    EXPECT_EQ(never.entryText(QStringLiteral("started")), QStringLiteral("Never"));
    EXPECT_EQ(never.entryText(QStringLiteral("elapsed")), QStringLiteral("00:00:00"));
    EXPECT_FALSE(never.hasEntry(QStringLiteral("errors")));

    Record ran(QStringLiteral("Disk 1"));
    ran.m_progress = 100;
    ran.m_start = QDateTime(QDate(2019, 10, 23), QTime(8, 43, 39));
    // 90061 is 86400 + 3600 + 60 + 1, one of each unit, so a mix-up between days, hours, minutes
    // and seconds would show.
    ran.m_elapsed = 90061;
    ran.complete(0x01, QString());
    EXPECT_EQ(ran.state(), 6);
    EXPECT_EQ(ran.entryText(QStringLiteral("started")), QStringLiteral("23/10/2019 08:43:39"));
    EXPECT_EQ(ran.entryText(QStringLiteral("elapsed")), QStringLiteral("1d 01:01:01"));
    EXPECT_EQ(ran.entryText(QStringLiteral("errors")), QStringLiteral("No Errors"));
    EXPECT_EQ(ran.entryText(QStringLiteral("status")), QStringLiteral("Success"));

    ran.setCounter(4);
    ran.reset();
    EXPECT_EQ(ran.state(), 0);
    EXPECT_EQ(ran.counter(), 0);
}

TEST_F(ProcessStateTest, StateTagsExpand)
{
    Record record;
    record.setResult(0x04);
    const QString pattern = QStringLiteral("{Status}-{StatusCode}-{Sequence #}-{Sequence 0#}-{Sequence 00#}-{Sequence 000#}");
    EXPECT_EQ(record.expandNameTags(pattern, false),
              QStringLiteral("Errors-4-{Sequence #}-{Sequence 0#}-{Sequence 00#}-{Sequence 000#}"))
        << "sequence 0 leaves the tags as written";
    record.setSequence(7);
    // The zeros in the tag set a minimum width, the # counting as one digit: {Sequence 00#} turns
    // 7 into 007.
    EXPECT_EQ(record.expandNameTags(pattern, false), QStringLiteral("Errors-4-7-07-007-0007"));
    record.setSequence(12345);
    // The width only pads, so a longer number is written in full.
    EXPECT_EQ(record.expandNameTags(QStringLiteral("{Sequence 00#}"), false), QStringLiteral("12345"));
}

}
