/*
 * Runs a small worker through the progress, query, pause, stop, error and result handling of its
 * base class, with the test's thread in the place of the GUI. TestWorker counts through steps and
 * can be told to fail, to slow down or to ask; Receiver collects its signals in lists. Several
 * connections block the worker until they are handled, so the test must process events before it
 * waits for the thread to end. The last three tests use a worker without starting it.
 */
#include "ApplicationLog.h"
#include "TestPrinters.h"
#include "TestUtil.h"
#include "Threads/Generic.h"

#include <QCoreApplication>

#include <atomic>
#include <gtest/gtest.h>

namespace {

class TestWorker : public Threads::Generic {
public:
    explicit TestWorker(int steps) : Generic(QStringLiteral("Copy")), steps(steps) {}

    void run() override
    {
        // Forgets an earlier stop, which would otherwise end the new run at its first checkpoint.
        clearStopRequest();
        try {
            for (int i = 0; i < steps; ++i) {
                // A pause holds the worker here, and a stop leaves the loop from here by an
                // exception that the catch below turns into a result. It comes before the step's
                // work, so done counts finished steps.
                checkPoint();
                if (i == failAt)
                    throw GenericError(QStringLiteral("Read failed"), failType);
                if (delayMs)
                    QThread::msleep(delayMs);
                done = i + 1;
                // Whole percent, rounded down: 4 steps give 25, 50, 75 and 100, while with 1000
                // steps the first nine give 0.
                emit progress((i + 1) * 100 / steps);
            }
            if (ask) {
                // Starts as Yes while the receiver answers No, so the value kept below shows
                // whether the answer came back.
                QMessageBox::StandardButton answer = QMessageBox::Yes;
                emit query(QStringLiteral("Continue?"), answer);
                answerSeen = answer;
            }
            setResult(0x01, QString());
        } catch (const GenericError& error) {
            reportError(error);
        }
        // Success and a reported error both lead here, so a test waiting for this signal is
        // released in either case.
        emit finished(ResultCode(result()), note());
    }

    int steps;
    // No step has this number, so by default nothing fails.
    int failAt = -1;
    int failType = 0;
    int delayMs = 0;
    bool ask = false;
    // Atomic, because the test reads it while the worker is still counting.
    std::atomic<int> done{0};
    QMessageBox::StandardButton answerSeen = QMessageBox::NoButton;
};

// Receives the worker's signals on the GUI thread, blocking the worker as the editor does.
struct Receiver : QObject {
    explicit Receiver(TestWorker* worker)
    {
        connect(worker, &Threads::Generic::progress, this, [this](int p) { percents << p; }, Qt::QueuedConnection);
        connect(worker, &Threads::Generic::finished, this,
                [this](ResultCode code, QString note) {
                    results << code;
                    notes << note;
                },
                Qt::BlockingQueuedConnection);
        connect(worker, &Threads::Generic::error, this, [this](GenericError e) { errors << e.text(); },
                Qt::BlockingQueuedConnection);
        // The answer is a reference to a variable on the worker's stack. Blocking keeps that
        // variable alive until it is set and lets the worker read it right after the emit.
        connect(worker, &Threads::Generic::query, this,
                [](QString, QMessageBox::StandardButton& answer, QMessageBox::Icon, QMessageBox::StandardButtons) {
                    answer = QMessageBox::No;
                },
                Qt::BlockingQueuedConnection);
    }
    QList<int> percents;
    QList<int> results;
    QStringList notes;
    QStringList errors;
};

bool runToEnd(TestWorker& worker, Receiver& receiver)
{
    worker.start();
    // The results come first: they are filled in by a slot on this thread, for which the worker
    // blocks. Calling wait() straight away would leave both threads waiting for each other.
    return TestUtil::WaitFor([&] { return !receiver.results.isEmpty(); }) && worker.wait(5000);
}

TEST(WorkerThread, RunsToSuccessWithProgressAndLogEntry)
{
    TestWorker worker(4);
    worker.ask = true;
    Receiver receiver(&worker);
    ASSERT_TRUE(runToEnd(worker, receiver));
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.percents, (QList<int>{25, 50, 75, 100}));
    EXPECT_EQ(receiver.results, QList<int>{0x01});
    EXPECT_EQ(receiver.notes, QStringList{QStringLiteral("Copy - completed successfully")});
    EXPECT_EQ(worker.answerSeen, QMessageBox::No) << "the answer crossed back to the worker";
    // The entry can reach the log, and get its final text, after the thread has ended, so both are
    // waited for.
    ASSERT_TRUE(TestUtil::WaitFor([&] { return ApplicationLog::instance()->contains(worker.logEntry()); }));
    LogEntry* entry = worker.logEntry();
    ASSERT_TRUE(TestUtil::WaitFor([&] { return entry->text() == QStringLiteral("Copy - completed successfully"); }));
    EXPECT_EQ(entry->type(), 16u);
}

TEST(WorkerThread, ErrorsAreReportedAndMapToResults)
{
    TestWorker failing(5);
    failing.failAt = 2;
    // Type 0 is announced through error() and gives 0x10. Type 5 below stays silent and gives
    // 0x08, though it is thrown at the same place.
    failing.failType = 0;
    Receiver receiver(&failing);
    ASSERT_TRUE(runToEnd(failing, receiver));
    EXPECT_EQ(receiver.errors, QStringList{QStringLiteral("Read failed")});
    EXPECT_EQ(receiver.results, QList<int>{0x10});
    EXPECT_EQ(failing.note(), QStringLiteral("Copy - Read failed"));

    TestWorker quiet(5);
    quiet.failAt = 1;
    quiet.failType = 5;
    Receiver quietReceiver(&quiet);
    ASSERT_TRUE(runToEnd(quiet, quietReceiver));
    EXPECT_TRUE(quietReceiver.errors.isEmpty());
    EXPECT_EQ(quietReceiver.results, QList<int>{0x08});
}

TEST(WorkerThread, PauseHoldsTheWorkerAndStopReleasesIt)
{
    // A thousand steps of at least 1 ms take a second or more, which leaves time to pause and stop
    // before the end.
    TestWorker worker(1000);
    worker.delayMs = 1;
    Receiver receiver(&worker);
    worker.start();
    ASSERT_TRUE(TestUtil::WaitFor([&] { return worker.done > 3; }));
    worker.pause();
    // A step under way when the pause comes may still finish, so the count is read after a short
    // wait.
    QThread::msleep(20);
    const int held = worker.done;
    QThread::msleep(30);
    EXPECT_LE(worker.done - held, 0) << "a paused worker makes no progress";
    EXPECT_TRUE(worker.isRunning());
    worker.resume();
    ASSERT_TRUE(TestUtil::WaitFor([&] { return worker.done > held + 2; }));
    worker.pause();
    // A negative answer means to go on: the pause ends and no result code is set.
    worker.answerStop(false);
    EXPECT_FALSE(worker.isPaused());
    EXPECT_EQ(worker.resultCode(), 0);
    worker.pause();
    // Stopping a paused worker has to wake it, or it would hold at its checkpoint and the waits
    // below would time out.
    worker.stop();
    ASSERT_TRUE(TestUtil::WaitFor([&] { return !receiver.results.isEmpty(); }));
    ASSERT_TRUE(worker.wait(5000));
    EXPECT_LT(worker.done, 1000);
    EXPECT_EQ(worker.resultCode(), 3);
    EXPECT_EQ(receiver.results, QList<int>{0x40});
    EXPECT_EQ(worker.note(), QStringLiteral("Copy - Copy canceled by user"));
    EXPECT_TRUE(receiver.errors.isEmpty()) << "a cancel is no error";

    worker.reset();
    EXPECT_EQ(worker.result(), 0);
    EXPECT_EQ(worker.resultCode(), 0);
    EXPECT_TRUE(worker.note().isEmpty());
    EXPECT_FALSE(worker.isStopRequested());
}

TEST(WorkerThread, ResultsMerge)
{
    struct Case {
        quint8 before;
        quint8 code;
        quint8 after;
    } cases[] = {
        {0x02, 0x01, 0x03}, {0x01, 0x10, 0x10}, {0x01, 0x04, 0x05}, {0x40, 0x08, 0x08},
        {0x85, 0x01, 0x85}, {0x12, 0x01, 0x03}, {0x05, 0x00, 0x00},
    };
    // Merging is no plain OR. 0x01 then 0x04 gives 0x05, but 0x01 then 0x10 leaves 0x10 alone;
    // 0x12 then 0x01 loses 0x10 and keeps 0x02, giving 0x03; 0x00 clears what was there.
    for (const Case& c : cases) {
        TestWorker worker(1);
        worker.setResult(c.before);
        worker.setResult(c.code);
        EXPECT_EQ(worker.result(), c.after) << int(c.before) << " + " << int(c.code);
    }
}

TEST(WorkerThread, SkippedResultsLeaveTheLogEntryAlone)
{
    // Has no Receiver: reportError() is called on the test's own thread here, and a blocking
    // connection within one thread would deadlock.
    TestWorker worker(1);
    worker.setResult(0x04, QStringLiteral("Bad sector"));
    LogEntry* entry = worker.logEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), QStringLiteral("Copy - Bad sector"));
    EXPECT_EQ(entry->type(), 4u);
    // This code changes the note but leaves the text already in the log entry.
    worker.setResult(0x40, QStringLiteral("stopped"));
    EXPECT_EQ(worker.note(), QStringLiteral("Copy - stopped"));
    EXPECT_EQ(entry->text(), QStringLiteral("Copy - Bad sector"));

    const quint8 before = worker.result();
    worker.reportError(GenericError(QStringLiteral("Same"), 1));
    const QString note = worker.note();
    // Reporting the same error again must not lengthen the note, and the result stays the old one
    // with 0x04 set.
    worker.reportError(GenericError(QStringLiteral("Same"), 1));
    EXPECT_EQ(worker.note(), note);
    EXPECT_EQ(worker.result(), quint8(before | 0x04));
}

TEST(WorkerThread, ResultCodeIsRegisteredUnderBothNames)
{
    TestWorker worker(1);
    // The lookup goes by name and gives UnknownType for one not registered. Queued signals find
    // their argument types by the written name, so the alias must be known too and lead to the
    // same id.
    EXPECT_NE(QMetaType::type("ResultCode"), int(QMetaType::UnknownType));
    EXPECT_EQ(QMetaType::type("ResCode"), QMetaType::type("ResultCode"));
}

}
