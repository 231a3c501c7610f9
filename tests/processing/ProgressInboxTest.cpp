// The jobs' progress on its way to the queue: running reports coalesce to the
// latest and fall due at most once per interval, every other event is kept in
// order, a job's last report is handed on before its end, and a job never
// waits for a busy queue.

#include "TaskQueueTestSupport.h"
#include "kernel/ProgressInbox.h"

#include <gtest/gtest.h>

using namespace TaskQueueTest;

namespace {

CProcess* job(quintptr id)
{
    return reinterpret_cast<CProcess*>(id);
}

ProgressEvent event(CProcess* process, int state, quint64 position = 0)
{
    ProgressEvent e;
    e.process = process;
    e.state = state;
    e.position = position;
    e.total = 100;
    return e;
}

QString text(const ProgressEvent& e)
{
    static const char* const states[] = {"S", "R", "W", "E"};
    QString line = QStringLiteral("%1 %2").arg(QLatin1String(states[e.state])).arg(e.process == job(1) ? 'A' : 'B');
    return e.state == Running ? line + QStringLiteral(" %1").arg(e.position) : line;
}

// The inbox with a wake that records its marks, as the queue's posted calls would.
struct Inbox {
    Inbox()
    {
        inbox.setWake([this](quint64 mark) { marks << mark; });
    }
    // Everything due, once every wake so far has run, or from the timer (mark 0).
    QStringList drain(qint64 now, bool wakesRun = true, qint64* waitMs = nullptr)
    {
        QStringList out;
        ProgressEvent e;
        qint64 wait = -1;
        while (inbox.next(now, wakesRun && !marks.isEmpty() ? marks.last() : 0, &e, &wait))
            out << text(e);
        if (waitMs)
            *waitMs = wait;
        return out;
    }
    Core::ProgressInbox inbox;
    QList<quint64> marks;
};

}

TEST(ProgressInbox, ReportsCoalesceToTheLatestAndEveryOtherEventIsKeptInOrder)
{
    const struct {
        qint64 now;
        QList<ProgressEvent> taken;
        bool wakesRun;
        QStringList handedOn;
        qint64 waitMs;
    } steps[] = {
        // The first report of a job waits two intervals from its start.
        {0, {event(job(1), Starting), event(job(1), Running, 0)}, true, {"S A"}, 200},
        {50, {event(job(1), Running, 2), event(job(1), Running, 5)}, true, {}, 150},
        {200, {}, true, {"R A 5"}, -1},
        // Then one each interval.
        {250, {event(job(1), Running, 6)}, true, {}, 50},
        {260, {event(job(2), Starting), event(job(2), Running, 1)}, true, {"S B"}, 40},
        // The end keeps its place among the job's other signals: not before its own wake...
        {265, {event(job(1), Running, 7), event(job(1), WorkFinished), event(job(1), Ended)}, false, {}, 35},
        // ...and then the job's last value first; the other job's report still waits.
        {270, {}, true, {"R A 7", "W A", "E A"}, 190},
        {280, {event(job(2), Running, 3), event(job(2), Ended)}, true, {"R B 3", "E B"}, -1},
        // A job seen again after its end starts afresh.
        {290, {event(job(1), Running, 1)}, true, {}, 200},
    };
    Inbox inbox;
    for (const auto& step : steps) {
        for (const ProgressEvent& e : step.taken)
            inbox.inbox.take(e, step.now);
        qint64 wait = 0;
        EXPECT_EQ(inbox.drain(step.now, step.wakesRun, &wait), step.handedOn) << "at " << step.now;
        EXPECT_EQ(wait, step.waitMs) << "at " << step.now;
    }
    // Every event but a report coalesced into one waiting, or taken while
    // the queue was woken, wakes it.
    EXPECT_EQ(inbox.marks.size(), 7);
}

// A fast job reporting every 3 ms for two seconds, with a queue that takes
// everything due at once: at most one report per interval reaches it, and
// the closing value is the job's last.
TEST(ProgressInbox, AFastJobsReportsStayWithinTheRate)
{
    Inbox inbox;
    QList<qint64> times;
    qint64 now = 1000;
    inbox.inbox.take(event(job(1), Starting), now);
    inbox.drain(now);
    for (quint64 position = 0; now < 3000; ++position, now += 3) {
        inbox.inbox.take(event(job(1), Running, position), now);
        for (int i = inbox.drain(now).size(); i > 0; --i)
            times << now;
    }
    inbox.inbox.take(event(job(1), Running, 4242), now);
    inbox.inbox.take(event(job(1), Ended), now);
    EXPECT_EQ(inbox.drain(now), QStringList({"R A 4242", "E A"}));
    times << now;
    // Two seconds: at most twenty reports, the closing one included.
    EXPECT_LE(times.size(), 20);
    EXPECT_GE(times.size(), 15) << "progress must still flow";
    EXPECT_GE(times.first() - 1000, 2 * Core::ProgressInbox::kIntervalMs);
    for (int i = 1; i + 1 < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], Core::ProgressInbox::kIntervalMs) << i;
}

namespace {

// The queue, recording what reaches it.
class RecordingKernel : public Core::Kernel {
public:
    using Core::Kernel::Kernel;
    void onKernelProgress(const ProgressEvent& e) override
    {
        heard << e;
        Core::Kernel::onKernelProgress(e);
    }
    QList<ProgressEvent> heard;
};

}

// The queue is kept busy while a job of a hundred steps runs to its end: the
// job does not wait for it, and its backlog reaches the queue as the job's
// last value, then its work-finished and end events.
TEST_F(QueueFixture, AJobsBacklogReachesTheQueueAsItsLastValue)
{
    auto* recording = new RecordingKernel(root.get(), root->kernelRoot(), &host);
    kernel.reset(recording);
    kernel->setDequeueDelay(0);
    recorder.reset(new Recorder(*kernel));
    script.steps = 100;
    kernel->enqueue(task(disk1, {disk1}));
    ASSERT_TRUE(settle([&] { return recorder->started.size() == 1; }));
    CProcess* running = script.jobs.front().get();

    script.gate.release(1000);
    running->wait();
    ASSERT_TRUE(settle([&] { return recorder->tasks.size() == 1; }));
    EXPECT_TRUE(recorder->tasks.first().endsWith("01")) << recorder->tasks.first().toStdString();

    QStringList states;
    QList<quint64> positions;
    for (const ProgressEvent& e : recording->heard) {
        if (e.process != running)
            continue;
        if (e.state == Running)
            positions << e.position;
        else
            states << QString::number(e.state);
    }
    EXPECT_EQ(states, QStringList({"0", "2", "3"}));
    ASSERT_FALSE(positions.isEmpty());
    EXPECT_LE(positions.size(), 2);
    EXPECT_EQ(positions.last(), 99u);
}
