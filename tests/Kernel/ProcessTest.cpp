/*
 * Runs TestJob objects through the life of a CProcess: prepare, a loop of steps up to the total,
 * finish, with events reported through the root's signals. The steps run on the job's own thread
 * while the listeners run on the root's thread, here the test's. Events therefore arrive only
 * while the test turns its event loop, and a job that asks a question sleeps until the answer is
 * there. The fixture collects progress events, and a clock moved by hand makes times and estimates
 * exact.
 */
#include "TestJob.h"
#include "TestUtil.h"

#include "CVolume.h"
#include "Platform/CPlatformFile.h"
#include "Root/CRoot.h"
#include "VolumeTestFakes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QMap>
#include <memory>

namespace {

// A clock the test moves by hand; jobs read it from their own thread.
std::atomic<qint64> g_fakeNow{0};

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = new CRoot();
        // With context as the receiver the lambda runs on the test's thread, so progress needs no
        // lock.
        QObject::connect(root, &cRoot::kernelProgress, &context,
                         [this](const ProgressEvent& event) { progress.append(event); });
    }
    void TearDown() override
    {
        // The clock is shared by all jobs and would carry over into the next test.
        CProcess::SetClock(nullptr);
        delete root;
    }

    void UseFakeClock(qint64 start)
    {
        // Set before the clock is installed, so a job cannot read the time an earlier test left
        // behind. The lambda captures nothing, which is why the time is a global.
        g_fakeNow = start;
        CProcess::SetClock([] { return g_fakeNow.load(); });
    }

    // Runs the job to its end with the event loop turning, then delivers what is queued.
    void RunToEnd(CProcess* job)
    {
        job->start();
        ASSERT_TRUE(TestUtil::WaitFor([job] { return job->isFinished(); }));
        // The thread can be finished while its last events are still in the queue. Without this
        // call the checks could miss Ended.
        QCoreApplication::processEvents();
    }

    QVector<int> States() const
    {
        QVector<int> states;
        for (const ProgressEvent& event : progress)
            states.append(event.state);
        return states;
    }

    // Positions of the Running events sent from inside the step loop.
    QVector<quint64> StepPositions() const
    {
        QVector<quint64> positions;
        // The Running event sent ahead of the first step has position 0 and is left out; so are
        // jobs with a total of 0.
        for (const ProgressEvent& event : progress)
            if (event.state == Running && event.total != 0 && event.position != 0)
                positions.append(event.position);
        return positions;
    }

    CRoot* root = nullptr;
    QObject context;
    QVector<ProgressEvent> progress;
};

TEST_F(ProcessTest, NothingToDoSendsTheFourStatesAndStillFinishes)
{
    TestJob job(root, 0);
    RunToEnd(&job);

    EXPECT_EQ(job.calls, QStringList({"prepare", "finish"}));
    EXPECT_EQ(States(), QVector<int>({Starting, Running, WorkFinished, Ended}));
    for (const ProgressEvent& event : progress) {
        EXPECT_EQ(event.process, &job);
        EXPECT_EQ(event.processKind, ProcessScanVolume);
        EXPECT_EQ(event.position, 0u);
        EXPECT_EQ(event.total, 0u);
        EXPECT_EQ(event.stopCode, 0);
    }
    // -1 stands for no estimate yet, while the Ended event reports 0 seconds left.
    EXPECT_EQ(progress[0].remainingSeconds, -1);
    EXPECT_EQ(progress[1].unit, 2);
    EXPECT_EQ(progress[3].remainingSeconds, 0);
}

TEST_F(ProcessTest, StopBeforeStartSkipsPrepareAndFinish)
{
    TestJob job(root, 10);
    // The stop is set before the thread exists and must survive the start. The job then sends only
    // its first and last event.
    job.Stop(0);
    RunToEnd(&job);

    EXPECT_TRUE(job.calls.isEmpty());
    EXPECT_EQ(States(), QVector<int>({Starting, Ended}));
    EXPECT_EQ(progress.last().stopCode, 1);
}

TEST_F(ProcessTest, StepsAdvanceByWhatTheyReport)
{
    struct Case {
        quint64 advance;
        quint64 total;
        QVector<quint64> positions;
    };
    const Case cases[] = {
        {1, 4, {0, 1, 2, 3}},
        {0, 3, {0, 1, 2}},    // 0 counts as one unit
        {3, 10, {0, 3, 6, 9}}, // the step past the total ends the loop
    };
    // An advance of 3 in a total of 10 runs steps at 0, 3, 6 and 9; the next position, 12, is past
    // the total, and finish still follows.
    for (const Case& c : cases) {
        progress.clear();
        TestJob job(root, c.total);
        job.step = [&c](quint64, quint64* advance) {
            *advance = c.advance;
            return true;
        };
        RunToEnd(&job);
        EXPECT_EQ(job.positions, c.positions) << "advance " << c.advance;
        EXPECT_EQ(job.calls.first(), "prepare");
        EXPECT_EQ(job.calls.last(), "finish");
        EXPECT_EQ(States().last(), Ended);
    }
}

TEST_F(ProcessTest, ProgressAtEveryPercentAndAfterFiveSeconds)
{
    // The first step is reported, then every change of a whole percent, which is 10 units of 1000.
    // The end is capped at 999, still 99 percent, so nothing follows 990 when no time passes.
    QVector<quint64> everyPercent{1};
    for (quint64 p = 10; p <= 990; p += 10)
        everyPercent.append(p);
    // At one second per step a report is also due five steps after the previous one: 1, 6, then 10
    // for the new percent, 15, 20 and so on. The last step comes five seconds after 995 and so is
    // reported too.
    QVector<quint64> withRepeats{1, 6};
    for (quint64 p = 10; p <= 990; p += 10)
        withRepeats << p << p + 5;
    withRepeats.append(999); // the last step reports 999, never the total

    struct Case {
        qint64 msPerStep;
        QVector<quint64> positions;
    };
    const Case cases[] = {{0, everyPercent}, {1000, withRepeats}};
    for (const Case& c : cases) {
        progress.clear();
        UseFakeClock(1000000);
        TestJob job(root, 1000);
        job.step = [&c](quint64, quint64*) {
            // The time passes inside the step, so it already counts when the step's new position
            // is reported.
            g_fakeNow += c.msPerStep;
            return true;
        };
        RunToEnd(&job);
        EXPECT_EQ(StepPositions(), c.positions) << c.msPerStep << " ms per step";
        // A step that leaves its advance argument alone counts as one unit.
        EXPECT_EQ(job.steps, 1000);
    }
}

TEST_F(ProcessTest, EstimateLeavesOutTimeSpentOnQuestions)
{
    UseFakeClock(5000000);
    QObject::connect(root, &cRoot::kernelAction, &context, [](ActionEvent& event) {
        g_fakeNow += 60000; // the user thinks for a minute
        *event.answer = Ignore;
    });
    TestJob job(root, 1000);
    job.step = [&job](quint64 position, quint64*) {
        g_fakeNow += 100;
        if (position == 14) {
            EXPECT_EQ(job.SendActionEvent(SectorReadError, nullptr, 14, 1, "disk", 23, false, Abort | Ignore),
                      Ignore);
        }
        // The position is the one before the step, so the step starting at 29 still reports 30 and
        // the one starting at 30 ends the loop.
        return position < 30;
    };
    RunToEnd(&job);

    // Keyed by position, Running events only, so the closing events do not replace a step's
    // report.
    QMap<quint64, ProgressEvent> at;
    for (const ProgressEvent& event : progress)
        if (event.state == Running && event.position != 0)
            at.insert(event.position, event);
    ASSERT_EQ(at.keys(), QList<quint64>({1, 10, 15, 20, 30})); // 15: the minute passed within a percent
    // Position 1: below total / 100, no estimate yet.
    EXPECT_EQ(at[1].remainingSeconds, -1);
    EXPECT_EQ(at[1].elapsedMs, 100u);
    // Position 10 after 1 s: 1000 ms * 990 / 10.
    EXPECT_EQ(at[10].remainingSeconds, 99);
    EXPECT_EQ(at[10].elapsedMs, 1000u);
    // After the minute spent waiting for an answer, only the work counts.
    EXPECT_EQ(at[15].elapsedMs, 1500u);
    // The clock has moved 61500 ms by now, 60000 of them during the question. The result, 98500
    // ms, is cut to whole seconds.
    EXPECT_EQ(at[15].remainingSeconds, 98); // 1500 ms * 985 / 15
    EXPECT_EQ(at[20].elapsedMs, 2000u);
    EXPECT_EQ(at[20].remainingSeconds, 98); // 2000 ms * 980 / 20
}

TEST_F(ProcessTest, StopWhilePausedLetsOneMoreStepRun)
{
    TestJob job(root, 100);
    // Paused before the start, so the pause takes hold ahead of the first step. Prepare is not
    // held back by it.
    job.SetPaused(true);
    job.start();
    ASSERT_TRUE(TestUtil::WaitFor([&job] { return job.prepared.load(); }));
    // Gives a job that ignored the pause time to show itself; steps take next to no time here.
    QThread::msleep(300);
    EXPECT_EQ(job.steps, 0);

    job.Stop(0);
    ASSERT_TRUE(TestUtil::WaitFor([&job] { return job.isFinished(); }));
    QCoreApplication::processEvents();

    // The stop ends the pause, and the loop completes one step before it acts on the stop. Finish
    // runs as after any other loop.
    EXPECT_EQ(job.steps, 1);
    EXPECT_EQ(job.calls.last(), "finish");
    ASSERT_GE(progress.size(), 2);
    // The event before the last already carries the stop code, so a listener need not wait for
    // Ended to learn of it.
    EXPECT_EQ(progress[progress.size() - 2].state, WorkFinished);
    EXPECT_EQ(progress[progress.size() - 2].stopCode, 1);
    EXPECT_EQ(progress.last().state, Ended);
    EXPECT_EQ(progress.last().stopCode, 1);
}

TEST_F(ProcessTest, StopDuringAStepEndsTheLoopAfterIt)
{
    TestJob job(root, 100);
    job.step = [&job](quint64 position, quint64*) {
        if (position == 5)
            job.Stop(1);
        return true;
    };
    RunToEnd(&job);

    // Steps at positions 0 to 5: the one that asks for the stop is completed and counted.
    EXPECT_EQ(job.steps, 6);
    EXPECT_EQ(job.GetStopCode(), 2);
    // Once the job is stopped Advance returns false, even after the job has ended.
    EXPECT_FALSE(job.Advance(0));
    EXPECT_EQ(progress.last().state, Ended);
    EXPECT_EQ(progress.last().stopCode, 2);
}

TEST_F(ProcessTest, AdvanceOutsideTheLoopSendsNothing)
{
    TestJob job(root, 0);
    // The job was not started, so there is no loop to report on; true only says that it has not
    // been stopped.
    EXPECT_TRUE(job.Advance(0));
    EXPECT_TRUE(job.Advance(5));
    QCoreApplication::processEvents();
    EXPECT_TRUE(progress.isEmpty());
}

TEST_F(ProcessTest, QuestionsCarryTheAnswerBackAndAbortStopsTheJob)
{
    QVector<ActionEvent> asked;
    QVector<int> presets;
    bool onRootThread = true;
    QObject::connect(root, &cRoot::kernelAction, &context, [&](ActionEvent& event) {
        asked.append(event);
        // Read before the listener overwrites it, to keep the answer that stands if nobody
        // replies.
        presets.append(*event.answer);
        onRootThread = onRootThread && QThread::currentThread() == root->thread();
        *event.answer = asked.size() == 1 ? Retry : Abort;
    });
    int first = 0, second = 0, third = 0;
    bool advanceAfterAbort = true;
    TestJob job(root, 10);
    job.step = [&](quint64 position, quint64*) {
        if (position == 0)
            first = job.SendActionEvent(SectorReadError, nullptr, 7, 1, "disk", 23,
                                        false, Abort | Retry | Ignore);
        if (position == 1) {
            // The listener answers this one with Abort, which stops the job. The next question
            // then returns Abort by itself, and Advance tells the running step to give up.
            second = job.SendActionEvent(WriteFileError, nullptr, 4096, 512, "out.img", 28, false, Abort | Retry);
            third = job.SendActionEvent(WriteFileError, nullptr, 4096, 512, "out.img", 28, false, Abort | Retry);
            advanceAfterAbort = job.Advance(0);
        }
        return true;
    };
    RunToEnd(&job);

    EXPECT_EQ(first, Retry);
    EXPECT_EQ(second, Abort);
    EXPECT_EQ(third, Abort);
    EXPECT_FALSE(advanceAfterAbort);
    EXPECT_TRUE(onRootThread);
    ASSERT_EQ(asked.size(), 2); // the third was answered without asking
    EXPECT_EQ(presets, QVector<int>({Abort, Abort}));
    EXPECT_EQ(asked[0].process, &job);
    EXPECT_EQ(asked[0].code, SectorReadError);
    EXPECT_EQ(asked[0].position, 7u);
    EXPECT_EQ(asked[0].count, 1);
    EXPECT_EQ(asked[0].text, "disk");
    EXPECT_EQ(asked[0].error, 23);
    EXPECT_EQ(asked[0].allowed, Abort | Retry | Ignore);
    // Steps at positions 0 and 1; the aborted step is the last.
    EXPECT_EQ(job.steps, 2);
    // An answer of Abort counts like Stop(0) and gives stop code 1.
    EXPECT_EQ(job.GetStopCode(), 1);
    EXPECT_EQ(progress.last().state, Ended);
    EXPECT_EQ(progress.last().stopCode, 1);
    EXPECT_EQ(progress[progress.size() - 2].stopCode, 1);
}

TEST_F(ProcessTest, QuestionsWithoutListener)
{
    int retry = 0, notice = 0, core = 0;
    QString name;
    TestJob job(root, 1);
    job.step = [&](quint64, quint64*) {
        retry = job.SendActionEvent(SectorReadError, nullptr, 0, 1, "disk", 23, false, Retry | Ignore);
        name = job.RequestString(AnotherName, "report.txt");
        notice = job.SendActionEvent(SecureEraseStepError, nullptr, 0, 64, "disk", 0, true, Retry | Ignore);
        // Checked between the calls: neither the question nor the notice before this point has
        // stopped the job, so the stop code at the end comes from the core error.
        EXPECT_FALSE(job.IsStopped());
        core = job.SendActionEvent(CoreError, nullptr, 0, 0, "scanner", 5, true, 0);
        return true;
    };
    RunToEnd(&job);

    // With no listener the preset answer comes back. Abort is not among the allowed answers here,
    // so the preset is Retry.
    EXPECT_EQ(retry, Retry);
    // The suggested name is returned unchanged when nobody edits it.
    EXPECT_EQ(name, "report.txt");
    EXPECT_EQ(notice, Ignore);
    // The notice returns Ignore although it has stopped the job, so a caller has to look at the
    // stop state and not at this value.
    EXPECT_EQ(core, Ignore);
    EXPECT_EQ(job.GetStopCode(), 1); // the core error's preset Abort stood
}

TEST_F(ProcessTest, NoticesAllowOnlyAbortForCoreErrors)
{
    struct Case {
        int code;
        int listenerAnswer; // -1: leave the preset
        int allowedSeen;
        bool stops;
    };
    // A core error stops the job unless a listener replaces the preset Abort. The other notice has
    // no answer to choose, so it cannot stop the job.
    const Case cases[] = {
        {CoreError, -1, Abort, true},
        {CoreError, Ignore, Abort, false},
        {SecureEraseStepError, -1, 0, false},
    };
    for (const Case& c : cases) {
        TestJob job(root);
        // Made anew for each case, because its destruction cuts the connection. Otherwise the
        // listener of an earlier case would answer as well.
        QObject listener;
        int allowed = -1, preset = -1;
        QObject::connect(root, &cRoot::kernelAction, &listener, [&](ActionEvent& event) {
            allowed = event.allowed;
            preset = *event.answer;
            if (c.listenerAnswer >= 0)
                *event.answer = c.listenerAnswer;
        });
        // Asked from the root's own thread the question is delivered directly.
        EXPECT_EQ(job.SendActionEvent(c.code, nullptr, 0, 0, "x", 0, true, Retry), Ignore);
        // The Retry passed in does not reach the listener: a core error offers Abort and the other
        // notice offers 0.
        EXPECT_EQ(allowed, c.allowedSeen) << "code " << c.code;
        EXPECT_EQ(preset, c.allowedSeen) << "code " << c.code;
        EXPECT_EQ(job.IsStopped(), c.stops) << "code " << c.code;
    }
}

TEST_F(ProcessTest, StoppedJobAsksNothing)
{
    int asked = 0;
    QObject::connect(root, &cRoot::kernelAction, &context, [&](ActionEvent&) { ++asked; });
    TestJob job(root);
    job.Stop(1);
    EXPECT_EQ(job.GetStopCode(), 2);
    // Abort comes back although the caller allowed only Retry and Ignore, so every caller has to
    // expect it.
    EXPECT_EQ(job.SendActionEvent(SectorReadError, nullptr, 0, 1, "disk", 23, false, Retry | Ignore), Abort);
    EXPECT_EQ(asked, 0);
    // The unasked Abort does not replace the code of the first stop with its own 1.
    EXPECT_EQ(job.GetStopCode(), 2);
}

TEST_F(ProcessTest, RequestStringTakesTheListenersText)
{
    QObject::connect(root, &cRoot::kernelString, &context, [](StringEvent& event) {
        // The listener edits the text in place through the pointer. For the other kind it does
        // nothing, and the proposal stands.
        if (event.kind == NextTarget)
            *event.text = "/mnt/other/" + *event.text;
    });
    QString next, other;
    TestJob job(root, 1);
    job.step = [&](quint64, quint64*) {
        next = job.RequestString(NextTarget, "image.002");
        other = job.RequestString(AnotherName, "image.002");
        return true;
    };
    RunToEnd(&job);
    EXPECT_EQ(next, "/mnt/other/image.002");
    EXPECT_EQ(other, "image.002");
}

// Each question carries back its own answer, whether the root's thread
// answers at once (its event loop waiting) or only after the job has gone to
// sleep (every fourth answer comes late).
TEST_F(ProcessTest, EachQuestionGetsItsOwnAnswerSoonOrLate)
{
    int asked = 0;
    bool onRootThread = true;
    QObject::connect(root, &cRoot::kernelString, &context, [&](StringEvent& event) {
        onRootThread = onRootThread && QThread::currentThread() == root->thread();
        // Every fourth answer is held back for 2 ms, 50 of the 200, so that the job is likely to
        // be asleep when it comes.
        if (++asked % 4 == 0)
            QThread::msleep(2);
        *event.text += QStringLiteral("-%1").arg(asked);
    });
    QStringList answers;
    TestJob job(root, 1);
    job.step = [&](quint64, quint64*) {
        for (int i = 1; i <= 200; ++i)
            answers << job.RequestString(AnotherName, QStringLiteral("q%1").arg(i));
        return true;
    };
    QEventLoop loop;
    // Connected before the start, so the end of a fast job cannot be missed. The queued connection
    // runs quit in the test's thread, within the loop.
    QObject::connect(&job, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    job.start();
    loop.exec();
    // The finished signal comes shortly before the thread is really over, and the job is a local
    // object that must not be destroyed while its thread runs.
    ASSERT_TRUE(job.wait(TestUtil::Scaled(10000)));
    QCoreApplication::processEvents();
    ASSERT_EQ(answers.size(), 200);
    // The number in the question and the count added by the listener must agree, as in "q7-7". A
    // lost, repeated or swapped answer would shift them.
    for (int i = 1; i <= 200; ++i)
        EXPECT_EQ(answers[i - 1], QStringLiteral("q%1-%1").arg(i));
    EXPECT_TRUE(onRootThread);
}

TEST_F(ProcessTest, VolumeLockingEventNeedsAVolumeAndAText)
{
    QVector<VolumeLockingEvent> events;
    QObject::connect(root, &cRoot::kernelVolumeLocking, &context,
                     [&](const VolumeLockingEvent& event) { events.append(event); });
    PlatformVolumeInfo bare;
    VolumeFakes::TableVolume noFile(nullptr, bare, {});
    PlatformVolumeInfo withFile;
    // This volume has a file whose path can stand in for a missing text; the one above has none.
    withFile.handle = new CPlatformFile(root, "/dev/vol7", PlatformFileVolume);
    VolumeFakes::TableVolume hasFile(nullptr, withFile, {});

    TestJob job(root);
    // Five calls, three events: a null volume sends nothing, nor does an empty text when the
    // volume has no file to name. With a file, the empty text becomes its path, and a given text
    // is used as it is.
    job.SendVolumeLockingEvent(nullptr, Locked, "text");
    job.SendVolumeLockingEvent(&noFile, Locked, QString());
    job.SendVolumeLockingEvent(&noFile, Dismounted, "vol 3");
    job.SendVolumeLockingEvent(&hasFile, Unlocked, QString());
    job.SendVolumeLockingEvent(&hasFile, Locked, "given");

    // The job was not started and sends from the test's own thread, so the events are delivered
    // directly and no event loop has to turn.
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0].volume, &noFile);
    EXPECT_EQ(events[0].state, Dismounted);
    EXPECT_EQ(events[0].text, "vol 3");
    EXPECT_EQ(events[1].text, "/dev/vol7");
    EXPECT_EQ(events[1].state, Unlocked);
    EXPECT_EQ(events[2].text, "given");
    for (const VolumeLockingEvent& event : events)
        EXPECT_EQ(event.process, &job);
}

TEST_F(ProcessTest, JobRecordsNameTheJob)
{
    ResizeVolumeEvent resize;
    ScanDeviceEvent scan;
    CreateImageEvent image;
    QObject::connect(root, &cRoot::kernelResizeVolume, &context, [&](const ResizeVolumeEvent& e) { resize = e; });
    QObject::connect(root, &cRoot::kernelScanDevice, &context, [&](const ScanDeviceEvent& e) { scan = e; });
    QObject::connect(root, &cRoot::kernelCreateImage, &context, [&](const CreateImageEvent& e) { image = e; });

    TestJob job(root, 1);
    job.step = [&job](quint64, quint64*) {
        job.SendResizeVolumeEvent(nullptr, 1);
        job.SendScanDeviceEvent(nullptr, 4096, nullptr, 12, 777, "photo.jpg", QDateTime(), 0);
        // The record is filled in here without naming a job; sending it must add the process,
        // which is checked below.
        CreateImageEvent created;
        created.kind = 1;
        created.percent = 40;
        job.SendCreateImageEvent(created);
        return true;
    };
    RunToEnd(&job);

    EXPECT_EQ(resize.process, &job);
    EXPECT_EQ(resize.phase, 1);
    EXPECT_EQ(scan.process, &job);
    EXPECT_EQ(scan.position, 4096u);
    EXPECT_EQ(scan.typeIndex, 12);
    EXPECT_EQ(scan.size, 777u);
    EXPECT_EQ(scan.name, "photo.jpg");
    EXPECT_EQ(image.process, &job);
    EXPECT_EQ(image.percent, 40);
}

} // namespace
