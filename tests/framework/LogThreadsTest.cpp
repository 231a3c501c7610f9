/*
 * Calls the shared ApplicationLog from QThread workers while the main thread owns the model.
 * Entries are created on the worker at once, but their rows appear only when the main thread runs
 * its events. The log is one instance for the process, so the tests that count rows clear it
 * first, and workers are joined before they are deleted.
 */
#include "ApplicationLog.h"
#include "TestPrinters.h"
#include "TestUtil.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <gtest/gtest.h>

namespace {

// Opens the inherited m_logEntry to the tests; the pointer is null until an entry has been made.
class Owner : public ILoggable {
public:
    LogEntry* entry() const { return m_logEntry; }
};

TEST(LogThreads, WorkerEntriesReachTheModelOnTheGuiThread)
{
    ApplicationLog* log = ApplicationLog::instance();
    log->clear();
    std::atomic<bool> modelTouchedOffThread{false};
    // A direct connection runs the lambda on whichever thread inserts the row, so an insertion
    // made by the worker would set the flag. A queued one would always run on the log's thread and
    // hide it.
    QObject::connect(log, &QAbstractItemModel::rowsInserted, log, [&] {
        if (QThread::currentThread() != log->thread())
            modelTouchedOffThread = true;
    }, Qt::DirectConnection);

    Owner owner;
    QThread* worker = QThread::create([&] {
        LogEntry* parent = ApplicationLog::log(QStringLiteral("worker task"), 0x1, 0x210);
        ApplicationLog::log(QStringLiteral("step"), 0x1, 0x210, parent);
        owner.setLogText(QStringLiteral("owner started"), 0x1);
        owner.log(QStringLiteral("owner detail"), 0x1);
        owner.setLogText(QStringLiteral("owner finished"), 0x10);
    });
    worker->start();
    ASSERT_TRUE(worker->wait(5000));
    delete worker;
    // Joining the worker does not deliver its entries; this thread has to run events first. Two
    // rows are due, the worker task and the owner's entry.
    ASSERT_TRUE(TestUtil::WaitFor([&] { return log->rowCount() == 2 && owner.entry() && owner.entry()->childCount() == 2; }));
    EXPECT_FALSE(modelTouchedOffThread);
    // New entries go on top: the owner's entry, logged later, is row 0 and the worker task is row
    // 1.
    EXPECT_EQ(log->topLevelAt(1)->text(), QStringLiteral("worker task"));
    EXPECT_EQ(log->topLevelAt(1)->childAt(0)->text(), QStringLiteral("step"));
    EXPECT_EQ(owner.entry()->text(), QStringLiteral("owner finished"));
    EXPECT_EQ(owner.entry()->type(), 0x10u);
    EXPECT_EQ(owner.entry()->childAt(0)->text(), QStringLiteral("owner detail"));
    // The second setLogText changes the entry itself and also adds a child, whose type is the
    // given 0x10 plus 0x1000.
    EXPECT_EQ(owner.entry()->childAt(1)->type(), 0x1010u);
    QObject::disconnect(log, &QAbstractItemModel::rowsInserted, log, nullptr);
}

TEST(LogThreads, ClearingWhileWorkersLogIsSafe)
{
    ApplicationLog* log = ApplicationLog::instance();
    log->clear();
    QAbstractItemModelTester tester(log, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QList<QThread*> workers;
    for (int w = 0; w < 3; ++w) {
        workers << QThread::create([w] {
            Owner owner;
            for (int n = 0; n < 150; ++n) {
                owner.setLogText(QStringLiteral("worker %1 step %2").arg(w).arg(n), 0x1);
                owner.log(QStringLiteral("detail %1").arg(n), 0x40);
                // The main thread may clear the log between this call and the next, so the child
                // can name a parent that is already gone.
                LogEntry* parent = ApplicationLog::log(QStringLiteral("task %1").arg(n), 0x1, 0x10);
                ApplicationLog::log(QStringLiteral("child"), 0x1, 0x10, parent);
                QThread::usleep(100);
            }
        });
        workers.last()->start();
    }
    auto running = [&] {
        for (QThread* worker : workers) {
            if (!worker->isFinished())
                return true;
        }
        return false;
    };
    int clears = 0;
    while (running()) {
        QCoreApplication::processEvents();
        log->clear();
        ++clears;
        QThread::msleep(1);
    }
    for (QThread* worker : workers) {
        EXPECT_TRUE(worker->wait(5000));
        delete worker;
    }
    // Entries posted after the loop's last pass are still queued; delivering them now keeps them
    // from arriving after the final clear.
    QCoreApplication::processEvents();
    EXPECT_GT(clears, 1);
    log->clear();
    EXPECT_EQ(log->rowCount(), 0);
}

}

// An entry whose queued delivery is dropped (its queue ends before the GUI
// thread runs it) is freed, not left pending forever.
TEST(LogThreads, DroppedDeliveryFreesTheEntry)
{
    ApplicationLog* log = ApplicationLog::instance();
    LogEntry* entry = nullptr;
    QThread* worker = QThread::create([&] { entry = ApplicationLog::log(QStringLiteral("never delivered"), 0x1); });
    worker->start();
    ASSERT_TRUE(worker->wait(5000));
    delete worker;
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(log->contains(entry));
    // Discards the queued call without running it, so its destruction alone must release the
    // entry. The pointer is only looked up afterwards.
    QCoreApplication::removePostedEvents(log, QEvent::MetaCall);
    EXPECT_FALSE(log->contains(entry));
}
