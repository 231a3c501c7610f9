// The processing kernel's queue with scripted jobs on threads: one record at a
// time per disk, disks side by side, stops, jobs that do not start, disks that
// go, questions and the error limit, and the end of all tasks.

#include "TaskQueueTestSupport.h"
#include "Application.h"
#include "INodeTree.h"
#include "NodeDrive.h"
#include "NodePartition.h"
#include "commands/Commander.h"
#include "progress/ProgressCtrl.h"
#include "progress/ProgressSimpleDlg.h"
#include "Kernel/CDevice.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QEventLoop>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace TaskQueueTest;

namespace {

bool hasLine(const QString& text)
{
    for (const QString& line : ProcessingTest::logLines())
        if (line.contains(text))
            return true;
    return false;
}

}

TEST_F(QueueFixture, OneRecordAtATimePerDiskAndDisksSideBySide)
{
    kernel->enqueue(task(disk1, {disk1}));
    kernel->enqueue(task(disk1, {disk1}));
    kernel->enqueue(task(disk2, {disk2}));
    ASSERT_TRUE(settle([&] { return recorder->started.size() == 2; }));
    // Both disks run at once; the second task of disk one waits.
    EXPECT_TRUE(kernel->runningTag(disk1) && kernel->runningTag(disk2));
    // Disks start in no particular order.
    QStringList started = recorder->started;
    started.sort();
    EXPECT_EQ(started, QStringList({name(disk1), name(disk2)}));
    EXPECT_TRUE(kernel->isExecuting());
    EXPECT_FALSE(kernel->isQueueEmpty());
    EXPECT_TRUE(disk1->testAny(+NodeAttr::Busy));

    script.gate.release(1000);
    ASSERT_TRUE(settle([&] { return recorder->tasks.size() == 3 && recorder->disposed == 3; }));
    EXPECT_EQ(recorder->started.size(), 3);
    for (const QString& line : recorder->ended)
        EXPECT_TRUE(line.contains(" 01 ")) << line.toStdString();
    EXPECT_FALSE(kernel->isExecuting());
    EXPECT_TRUE(kernel->isQueueEmpty());
    EXPECT_EQ(kernel->runningTag(disk1), nullptr);
    EXPECT_FALSE(disk1->testAny(NodeAttr::Queued | NodeAttr::Busy));
    // Awake while jobs ran, sleep allowed again at the end.
    EXPECT_TRUE(host.suspend.contains(false));
    EXPECT_TRUE(host.suspend.last());
}

// A task over two disks is expanded once, each record lined up on its own
// disk: no record twice, and neither disk left busy.
TEST_F(QueueFixture, ATaskOverTwoDisksIsExpandedOnceAndFreesBothDisks)
{
    kernel->enqueue(task(nullptr, {disk1, disk2}));
    ASSERT_TRUE(settle([&] { return recorder->started.size() == 2; }));
    script.gate.release(1000);
    ASSERT_TRUE(settle([&] { return recorder->tasks.size() == 1 && recorder->disposed == 1; }));
    EXPECT_EQ(recorder->started.size(), 2);
    EXPECT_EQ(recorder->ended.size(), 2);
    EXPECT_EQ(kernel->runningTag(disk1), nullptr);
    EXPECT_EQ(kernel->runningTag(disk2), nullptr);
    EXPECT_TRUE(kernel->isQueueEmpty());
}

TEST_F(QueueFixture, ARecordWhoseJobDoesNotStartFailsAndTheDiskGoesOn)
{
    script.startable = false;
    kernel->enqueue(task(disk1, {disk1}));
    ASSERT_TRUE(settle([&] { return recorder->tasks.size() == 1; }));
    EXPECT_EQ(recorder->ended, QStringList(name(disk1) + " 10 Failed to start"));
    EXPECT_EQ(recorder->tasks.first().right(2), "10");
    EXPECT_EQ(kernel->runningTag(disk1), nullptr);

    script.startable = true;
    kernel->enqueue(task(disk1, {disk1}));
    script.gate.release(1000);
    ASSERT_TRUE(settle([&] { return recorder->tasks.size() == 2; }));
    EXPECT_TRUE(recorder->ended.last().contains(" 01 "));
}

// Listeners are asked before a record's job starts and may run an event loop
// (a question box) meanwhile: the disk stays the record's, the tasks have not
// all ended, and a record canceled, stopped or ejected meanwhile ends without
// a job, its task deleted only after the listener has returned.
TEST_F(QueueFixture, ARecordIsAskedForBeforeItsJobStartsAndLivesThroughTheQuestion)
{
    enum Answer { Run, Cancel, StopDisk, StopAll, RemoveDisk };
    const struct {
        const char* name;
        Answer answer;
        QStringList ended;   // result codes of the asked record and the one queued behind it
        size_t jobs;
    } cases[] = {{"run", Run, {"01", "01"}, 2},
                 {"canceled", Cancel, {"40", "01"}, 1},
                 {"disk stopped", StopDisk, {"40"}, 0},
                 {"all stopped", StopAll, {"40"}, 0},
                 {"disk removed", RemoveDisk, {"08"}, 0}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->started.clear();
        recorder->ended.clear();
        recorder->tasks.clear();
        recorder->disposed = 0;
        const size_t jobsBefore = script.jobs.size();
        NodeDevice* disk = mount(NodeTest::sparseFile(dir, QStringLiteral("disk%1.img").arg(++round), 1 << 20));
        ASSERT_TRUE(disk);
        // The removed disk's node is gone by the end.
        const QString diskName = name(disk);
        int asked = 0;
        int startedWhileAsked = -1;
        bool emptyWhileAsked = true;
        QString recordAfter;
        const auto connection = QObject::connect(kernel.get(), &Core::Kernel::executionStarting,
                                                 [&](ProcessTag* tag, bool* cancel) {
            if (++asked > 1)
                return;
            kernel->enqueue(task(disk, {disk}));
            switch (c.answer) {
            case Run: break;
            case Cancel: *cancel = true; break;
            case StopDisk: kernel->stopNodes({disk}, false); break;
            case StopAll: kernel->stopAll(); break;
            case RemoveDisk: root->dropDevice(disk->device()); break;
            }
            QEventLoop loop;
            QTimer::singleShot(300, &loop, &QEventLoop::quit);
            loop.exec();
            startedWhileAsked = recorder->started.size();
            emptyWhileAsked = kernel->isQueueEmpty();
            recordAfter = tag->title();
        });
        kernel->enqueue(task(disk, {disk}));
        script.gate.release(1000);
        ASSERT_TRUE(settle([&] { return recorder->tasks.size() == 2 && recorder->disposed == 2; }));
        QObject::disconnect(connection);
        EXPECT_EQ(startedWhileAsked, 0) << "nothing starts on the disk while the question is open";
        EXPECT_FALSE(emptyWhileAsked) << "the tasks have not ended while a record waits for its answer";
        EXPECT_EQ(recordAfter, diskName);
        QStringList codes;
        for (const QString& line : recorder->ended)
            codes << line.mid(diskName.size() + 1, 2);
        EXPECT_EQ(codes, c.ended) << recorder->ended.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(script.jobs.size() - jobsBefore, c.jobs);
    }
}

TEST_F(QueueFixture, TheUsersStopEndsEverythingCanceledAndArmsNoFinalAction)
{
    host.final = 3;
    kernel->enqueue(task(disk1, {disk1}));
    kernel->enqueue(task(disk1, {disk1}));
    ASSERT_TRUE(settle([&] { return recorder->started.size() == 1 && kernel->isExecuting(); }));
    // The second task waits behind the first, queued or expanded; stop the whole disk.
    kernel->stopNodes({disk1}, false);
    ASSERT_TRUE(settle([&] { return recorder->tasks.size() == 2 && !kernel->isExecuting(); }));
    EXPECT_EQ(host.stops, QList<int>({2}));
    for (const QString& line : recorder->ended)
        EXPECT_TRUE(line.contains(" 40 ")) << line.toStdString();
    for (const QString& line : recorder->tasks)
        EXPECT_TRUE(line.endsWith("40")) << line.toStdString();
    ASSERT_TRUE(settle([&] { return recorder->disposed == 2; }));
    EXPECT_TRUE(ProcessingTest::boxes().shown.isEmpty());
    EXPECT_EQ(host.quits, 0);
    EXPECT_FALSE(kernel->isFinalActionArmed());
}

// The progress window's Stop, on the task's own line or for the whole window,
// is the user's: the task ends canceled and no final action follows.
TEST_F(QueueFixture, TheProgressWindowsStopCancelsTheTaskAndArmsNoFinalAction)
{
    // The window follows the jobs through the tree and reaches the queue
    // through the application, which owns the queue from here on.
    Core::Kernel* queue = kernel.release();
    Framework::setNodeTree(root.get());
    Framework::Application::instance()->setProcessingKernel(queue);
    const auto restore = qScopeGuard([] {
        Framework::Application::instance()->setProcessingKernel(nullptr);
        Framework::setNodeTree(nullptr);
    });
    const struct {
        const char* route;
        std::function<void(ProgressSimpleDlg&)> press;
    } routes[] = {
        {"the line's stop button", [](ProgressSimpleDlg& d) { d.controls().first()->stopButton()->click(); }},
        {"the window's Stop", [](ProgressSimpleDlg& d) { d.buttonBox()->button(QDialogButtonBox::Ok)->click(); }},
    };
    for (const auto& route : routes) {
        SCOPED_TRACE(route.route);
        host = TestHost();
        host.final = 3;
        recorder->tasks.clear();
        ProgressSimpleDlg dialog;
        QObject::connect(queue, &Core::Kernel::executionStart, &dialog, &ProgressSimpleDlg::onExecutionStart);
        queue->enqueue(new ScriptedTask(disk1, {disk1}, &script, 0x2000000000000500ull | ProcessingMask::ShowProgress));
        ASSERT_TRUE(settle([&] { return dialog.controls().size() == 1; }));
        route.press(dialog);
        // The job's next report carries the stop to the queue.
        host.suspend.clear();
        script.gate.release(1);
        ASSERT_TRUE(settle([&] { return recorder->tasks.size() == 1 && host.suspend.contains(true); }));
        // Each later report of the job asks again, always as the user.
        ASSERT_FALSE(host.stops.isEmpty());
        EXPECT_FALSE(host.stops.contains(1)) << host.stops.size();
        EXPECT_EQ(recorder->tasks.first().right(2), "40");
        EXPECT_TRUE(ProcessingTest::boxes().shown.isEmpty());
        EXPECT_EQ(host.quits, 0);
        EXPECT_TRUE(host.power.isEmpty());
    }
}

// A record's line in the progress window goes when the record ends, however
// short its job. The command table makes its window for the first task's
// start, after a job without steps may have announced its end already; a
// listener of the start that waits in a box lets the record end before the
// window hears of its start. Each round starts with a new command table and
// runs tasks in a row, on two disks side by side.
TEST_F(QueueFixture, AShortTasksProgressLineGoesWhenItEnds)
{
    Core::Kernel* queue = kernel.release();
    Framework::setNodeTree(root.get());
    Framework::Application::instance()->setProcessingKernel(queue);
    const auto restore = qScopeGuard([] {
        Framework::Application::instance()->setProcessingKernel(nullptr);
        Framework::setNodeTree(nullptr);
    });
    script.steps = 0;
    const struct {
        const char* road;
        bool boxAtStart;
        int rounds;
    } roads[] = {{"the window made for the first start", false, 20}, {"a box at the start", true, 10}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        const int rounds = road.rounds, tasks = 4;
        int kept = 0;
        for (int round = 0; round < rounds; ++round) {
            recorder->tasks.clear();
            // Asked before the command table, as a box that stays until a record has ended.
            QMetaObject::Connection box;
            if (road.boxAtStart)
                box = QObject::connect(queue, &Core::Kernel::executionStart, [&](ProcessTag* tag) {
                    const int before = recorder->ended.size();
                    QEventLoop box;
                    QTimer poll;
                    QObject::connect(&poll, &QTimer::timeout, &box, [&] {
                        if (recorder->ended.size() > before)
                            box.quit();
                    });
                    poll.start(5);
                    QTimer::singleShot(500, &box, &QEventLoop::quit);
                    box.exec();
                });
            Core::Commander commander;
            for (int i = 0; i < tasks; ++i) {
                NodeDevice* disk = i % 2 ? disk2 : disk1;
                queue->enqueue(
                    new ScriptedTask(disk, {disk}, &script, 0x2000000000000500ull | ProcessingMask::ShowProgress));
            }
            const bool ended = settle([&] { return recorder->tasks.size() == tasks; });
            QObject::disconnect(box);
            ASSERT_TRUE(ended) << "round " << round;
            ProgressSimpleDlg* dialog = commander.progressDialog();
            if (!TestUtil::WaitFor([&] { return dialog->controls().isEmpty() && dialog->isHidden(); }, 2000)) {
                ++kept;
                ADD_FAILURE() << "round " << round << ": " << dialog->controls().size()
                              << " line(s) stayed after every task had ended";
            }
        }
        EXPECT_EQ(kept, 0) << "of " << rounds << " rounds";
    }
}

TEST_F(QueueFixture, StoppingAQueuedTaskTakesItOutOfEveryQueueAndCompletesIt)
{
    kernel->setDequeueDelay(60000);
    auto* queued = task(nullptr, {disk1, disk2});
    kernel->enqueue(queued);
    EXPECT_FALSE(kernel->isQueueEmpty());
    kernel->stopOptions(queued, false);
    EXPECT_TRUE(kernel->isQueueEmpty());
    EXPECT_EQ(recorder->tasks.size(), 1);
    EXPECT_TRUE(recorder->tasks.first().endsWith("40"));
    ASSERT_TRUE(settle([&] { return recorder->disposed == 1; }));
    EXPECT_FALSE(disk1->testAny(+NodeAttr::Queued));

    // Stop All takes the queued tasks as well.
    kernel->enqueue(task(disk2, {disk2}));
    kernel->stopAll();
    EXPECT_TRUE(kernel->isQueueEmpty());
    EXPECT_EQ(recorder->tasks.size(), 2);
}

TEST_F(QueueFixture, StopAllCancelsRunningJobsByTheUser)
{
    kernel->enqueue(task(disk1, {disk1}));
    kernel->enqueue(task(disk2, {disk2}));
    ASSERT_TRUE(settle([&] { return recorder->started.size() == 2; }));
    kernel->stopAll();
    ASSERT_TRUE(settle([&] { return recorder->tasks.size() == 2; }));
    EXPECT_EQ(host.stops, QList<int>({2, 2}));
    for (const QString& line : recorder->tasks)
        EXPECT_TRUE(line.endsWith("40")) << line.toStdString();
}

TEST_F(QueueFixture, ADiskRemovedMidTaskEndsItsRecordEjected)
{
    kernel->enqueue(task(disk1, {disk1}));
    ASSERT_TRUE(settle([&] { return recorder->started.size() == 1; }));
    root->dropDevice(disk1->device());
    ASSERT_TRUE(settle([&] { return recorder->tasks.size() == 1; }));
    ASSERT_EQ(recorder->ended.size(), 1);
    EXPECT_TRUE(recorder->ended.first().contains(" 08 Disk ejected from system or become unavailable."));
    EXPECT_FALSE(kernel->isExecuting());
    // The job's last events find no record any more and change nothing.
    script.gate.release(1000);
    ASSERT_TRUE(settle([&] { return script.jobs.front()->isFinished(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder->ended.size(), 1);
}

// A clone whose source disk goes must not go on writing its target: its job
// is stopped as terminated, and the target stays busy until the job has ended.
TEST_F(QueueFixture, AClonesSourceGoingStopsItsJobAndKeepsTheTargetBusyUntilItEnds)
{
    kernel->enqueue(new ScriptedTask(disk1, {disk2}, &script, 0x2000000000000004ull));
    ASSERT_TRUE(settle([&] { return recorder->started.size() == 1; }));
    ProcessTag* copying = kernel->runningTag(disk2);
    ASSERT_TRUE(copying);
    CProcess* const cloneJob = copying->job();
    // Queued after the clone started, so that it waits behind it on the target.
    kernel->enqueue(task(disk2, {disk2}));
    bool cloneJobEnded = false;
    QList<bool> startsAfterCloneEnd;
    // Connected after the kernel: the kernel takes the end event first.
    QObject::connect(root->kernelRoot(), &cRoot::kernelProgress, kernel.get(), [&](const ProgressEvent& e) {
        if (e.process == cloneJob && e.state == Ended)
            cloneJobEnded = true;
    });
    QObject::connect(kernel.get(), &Core::Kernel::executionStart,
                     [&](ProcessTag*) { startsAfterCloneEnd << cloneJobEnded; });

    root->dropDevice(disk1->device());
    EXPECT_EQ(host.stops, QList<int>({1}));
    EXPECT_EQ(kernel->runningTag(disk2), copying);
    EXPECT_TRUE(recorder->ended.isEmpty());

    ASSERT_TRUE(settle([&] { return recorder->started.size() == 2; }));
    EXPECT_EQ(startsAfterCloneEnd, QList<bool>({true}));
    ASSERT_FALSE(recorder->ended.isEmpty());
    EXPECT_TRUE(recorder->ended.first().endsWith(" 08 Disk clone source become unavailable."))
        << recorder->ended.first().toStdString();
    script.gate.release(1000);
    ASSERT_TRUE(settle([&] { return recorder->tasks.size() == 2; }));
    EXPECT_EQ(recorder->tasks.first().right(2), "08");
    EXPECT_EQ(recorder->tasks.last().right(2), "01");
}

TEST_F(QueueFixture, ReadErrorsCountAgainstTheLimitAndAbortAsAnError)
{
    auto* t = task(disk1, {disk1});
    t->errorFilter.errorLimit = 3;
    t->errorFilter.abortMode = ErrorFilter::AbortTask;
    t->errorFilter.ignoreRead = true;
    kernel->enqueue(t);
    ASSERT_TRUE(settle([&] { return recorder->started.size() == 1; }));
    ProcessTag* tag = kernel->runningTag(disk1);
    ASSERT_TRUE(tag);
    int answer = 0;
    ActionEvent e;
    e.process = tag->job();
    e.code = SectorReadError;
    e.text = QStringLiteral("<disk>");
    e.allowed = Abort | Retry | Ignore;
    e.answer = &answer;
    const struct {
        quint64 position;
        int error;
        const char* errors;
    } steps[] = {{100, 23, "Error 23 reading disk sector 100"},
                 {101, 23, "Detected 2 errors (code: 23) reading disk sectors"},
                 {102, 5, "Detected 3 errors reading disk sectors"}};
    for (const auto& step : steps) {
        answer = 0;
        e.position = step.position;
        e.error = step.error;
        kernel->onKernelAction(e);
        EXPECT_EQ(answer, int(Ignore));
        EXPECT_EQ(tag->entryText("errors"), QString(step.errors));
    }
    // The filter answered: no box. The third error reached the limit.
    EXPECT_TRUE(ProcessingTest::boxes().shown.isEmpty());
    EXPECT_EQ(host.stops, QList<int>({1}));
    ASSERT_TRUE(settle([&] { return recorder->tasks.size() == 1; }));
    EXPECT_EQ(recorder->ended.first().section(' ', -2, -2).toInt(nullptr, 16) & 0x4C, 0x0C);
    EXPECT_EQ(recorder->tasks.first().right(2).toInt(nullptr, 16) & 0x44, 0x04);
    EXPECT_TRUE(hasLine("&lt;disk&gt;"));
}

TEST_F(QueueFixture, AQuestionNotAnsweredByTheFilterIsAskedWithItsButtons)
{
    auto* t = task(disk1, {disk1});
    t->errorFilter.ignoreRead = false;
    kernel->enqueue(t);
    ASSERT_TRUE(settle([&] { return recorder->started.size() == 1; }));
    int answer = 0;
    ActionEvent e;
    e.process = kernel->runningTag(disk1)->job();
    e.code = SectorReadError;
    e.text = QStringLiteral("a<b>");
    e.allowed = Abort | Retry | Ignore;
    e.answer = &answer;
    ProcessingTest::boxes().answer = QMessageBox::Retry;
    kernel->onKernelAction(e);
    ProcessingTest::boxes().answer = QMessageBox::Ok;
    ASSERT_EQ(ProcessingTest::boxes().shown.size(), 1);
    const auto& box = ProcessingTest::boxes().shown.first();
    EXPECT_EQ(box.buttonCount, 3);
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_TRUE(box.text.contains("<b>a&lt;b&gt;</b>")) << box.text.toStdString();
    EXPECT_EQ(answer, int(Retry));

    // A job no record knows takes the preset answers without a box.
    ActionEvent stray = e;
    stray.process = nullptr;
    stray.allowed = Abort | IgnoreAll;
    answer = 0;
    kernel->onKernelAction(stray);
    EXPECT_EQ(answer, int(IgnoreAll));
    EXPECT_EQ(ProcessingTest::boxes().shown.size(), 1);
}

// A job's notice (a search that left something out) is logged as its
// words, a warning without a box, for a record's job and for one no record knows.
TEST_F(QueueFixture, ANoticeIsLoggedInItsOwnWordsWithoutABox)
{
    auto* t = task(disk1, {disk1});
    kernel->enqueue(t);
    ASSERT_TRUE(settle([&] { return recorder->started.size() == 1; }));
    ActionEvent e;
    e.process = kernel->runningTag(disk1)->job();
    e.code = TemplateLeftOut;
    e.text = QStringLiteral("The FAT search passed over 3 <boot sectors>");
    kernel->onKernelAction(e);
    EXPECT_TRUE(hasLine("The FAT search passed over 3 &lt;boot sectors&gt;"));
    e.process = nullptr;
    e.text = QStringLiteral("A template was left out");
    kernel->onKernelAction(e);
    EXPECT_TRUE(hasLine("A template was left out"));
    EXPECT_TRUE(ProcessingTest::boxes().shown.isEmpty());
}

// The question box runs an event loop: the record may end meanwhile.
TEST_F(QueueFixture, AForceDismountAnswerLooksTheRecordUpAgain)
{
    struct Presenter : Message::Presenter {
        std::function<void(Message&)> run_;
        void run(Message& box) override { run_(box); }
    } presenter;
    auto* t = task(disk1, {disk1});
    t->errorFilter.ignoreLock = false;
    kernel->enqueue(t);
    ASSERT_TRUE(settle([&] { return recorder->started.size() == 1; }));
    ProcessTag* tag = kernel->runningTag(disk1);
    presenter.run_ = [&](Message& box) {
        root->dropDevice(disk1->device());
        for (QAbstractButton* button : box.buttons())
            if (button->text() == QLatin1String("Force Dismount"))
                button->click();
    };
    Message::setPresenter(&presenter);
    int answer = 0;
    ActionEvent e;
    e.process = tag->job();
    e.code = LockVolumeError;
    e.allowed = Abort | Retry | ForceDismount;
    e.answer = &answer;
    kernel->onKernelAction(e);
    Message::setPresenter(&ProcessingTest::boxes());
    EXPECT_EQ(answer, int(ForceDismount));
    ASSERT_EQ(recorder->ended.size(), 1);
    EXPECT_TRUE(recorder->ended.first().contains("Disk ejected"));
}

TEST_F(QueueFixture, TheEndOfAllTasksCountsDownToTheFinalAction)
{
    struct Case {
        int final;
        QMessageBox::StandardButton answer;
        int quits;
        QList<int> power;
        int finalAfter;
        const char* logged;
    } cases[] = {
        {3, QMessageBox::Ok, 1, {}, 3, nullptr},
        {3, QMessageBox::Cancel, 0, {}, 0, "System shutdown canceled by user"},
        {2, QMessageBox::Ok, 0, {2}, 0, nullptr},
        {0, QMessageBox::Ok, 0, {}, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.final);
        ProcessingTest::clearLogAndBoxes();
        host = TestHost();
        host.final = c.final;
        recorder->tasks.clear();
        ProcessingTest::boxes().answer = c.answer;
        kernel->enqueue(task(disk1, {disk1}));
        script.gate.release(100);
        ASSERT_TRUE(settle([&] { return recorder->tasks.size() == 1 && !kernel->isFinalActionArmed(); }));
        ASSERT_TRUE(settle([&] { return host.suspend.contains(true); }));
        EXPECT_EQ(host.quits, c.quits);
        EXPECT_EQ(host.power, c.power);
        EXPECT_EQ(host.final, c.finalAfter);
        if (c.final) {
            ASSERT_EQ(ProcessingTest::boxes().shown.size(), 1);
            EXPECT_EQ(ProcessingTest::boxes().shown.first().icon, QMessageBox::Warning);
        } else {
            EXPECT_TRUE(ProcessingTest::boxes().shown.isEmpty());
        }
        if (c.logged) {
            EXPECT_TRUE(hasLine(c.logged));
        }
    }
    ProcessingTest::boxes().answer = QMessageBox::Ok;
}

TEST_F(QueueFixture, NullAndTargetlessTasks)
{
    kernel->enqueue(nullptr);
    EXPECT_TRUE(hasLine("Invalid processing attributes"));
    // No disk and no targets: started at once from the general list.
    kernel->enqueue(task(nullptr, {}));
    script.gate.release(100);
    ASSERT_TRUE(settle([&] { return recorder->tasks.size() == 1; }));
    EXPECT_TRUE(recorder->tasks.first().endsWith("01"));
}

TEST_F(QueueFixture, TotalProgressAveragesTheRunningRecords)
{
    EXPECT_EQ(kernel->totalProgress(), -1);
    script.steps = 4;
    kernel->enqueue(task(disk1, {disk1}));
    kernel->enqueue(task(disk2, {disk2}));
    ASSERT_TRUE(settle([&] { return recorder->started.size() == 2; }));
    ProgressEvent e;
    e.state = Running;
    e.total = 10;
    e.process = kernel->runningTag(disk1)->job();
    e.position = 2;
    kernel->onKernelProgress(e);
    e.process = kernel->runningTag(disk2)->job();
    e.position = 5;
    kernel->onKernelProgress(e);
    EXPECT_EQ(kernel->runningTag(disk1)->progress(), 20);
    EXPECT_EQ(kernel->totalProgress(), 35);
    e.position = 0;
    kernel->onKernelProgress(e);
    EXPECT_EQ(kernel->runningTag(disk2)->progress(), 1);
}

namespace {

// A volume node on a disk that the test deletes and builds again itself, so
// that the new node takes the deleted one's address as a reload may.
class PlacedNode : public NodeStatic {
public:
    explicit PlacedNode(NodeCore* disk) : NodeStatic(+NodeAttr::Drive, disk) {}
    const NodeColumnSet& columns() const override
    {
        static const NodeColumnSet set;
        return set;
    }
};

}

TEST_F(QueueFixture, ANewNodeAtADeletedTargetsAddressIsNotItsTarget)
{
    alignas(PlacedNode) unsigned char place[sizeof(PlacedNode)];
    auto* deleted = new (place) PlacedNode(disk1);
    kernel->enqueue(task(disk1, {deleted}));
    ASSERT_TRUE(settle([&] { return recorder->started.size() == 1; }));
    deleted->~PlacedNode();
    auto* successor = new (place) PlacedNode(disk1);
    const auto gone = qScopeGuard([successor] { successor->~PlacedNode(); });
    ASSERT_EQ(static_cast<void*>(successor), static_cast<void*>(deleted));

    kernel->stopNodes({successor}, false);
    EXPECT_TRUE(host.stops.isEmpty());
    script.gate.release(1000);
    ASSERT_TRUE(settle([&] { return recorder->tasks.size() == 1; }));
    EXPECT_EQ(recorder->tasks.first().right(2), "01");
}

// The user stops a partition: the task on its volume ends canceled.
TEST_F(QueueFixture, StoppingAPartitionStopsTheTaskOnItsVolume)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("mkfs.vfat", "dosfstools");
    NodeDevice* disk = mount(NodeTest::fatDisk(dir, QStringLiteral("fat.img")));
    NodePartition* partition = disk ? NodeTest::firstVolume(disk) : nullptr;
    ASSERT_NE(partition, nullptr);
    kernel->enqueue(task(disk, {partition->driveNode()}));
    ASSERT_TRUE(settle([&] { return recorder->started.size() == 1; }));
    kernel->stopNodes({partition}, false);
    ASSERT_TRUE(settle([&] { return recorder->tasks.size() == 1; }));
    EXPECT_TRUE(recorder->tasks.first().endsWith("40")) << recorder->tasks.first().toStdString();
}

// A FAT volume on a disk assembled from two halves: its partition and drive
// name both halves; stopping the partition stops the tasks on the halves,
// and a wipe of the drive reads the halves again.
TEST_F(QueueFixture, ARaidSetsPartitionReachesItsMemberDisks)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("mkfs.vfat", "dosfstools");
    QList<NodeDevice*> members;
    NodeDevice* raid = spannedFatRaid(&members);
    NodeCoreList halves;
    for (NodeDevice* member : qAsConst(members))
        halves << member;
    NodePartition* partition = raid ? NodeTest::firstVolume(raid) : nullptr;
    ASSERT_NE(partition, nullptr);
    EXPECT_TRUE(partition->kind() & 0x200);
    NodeCoreList behind;
    partition->raidMemberDevices(behind);
    EXPECT_EQ(behind, halves);

    kernel->enqueue(task(static_cast<NodeDevice*>(halves.first()), {halves.first()}));
    ASSERT_TRUE(settle([&] { return recorder->started.size() == 1; }));
    kernel->stopNodes({partition}, false);
    ASSERT_TRUE(settle([&] { return recorder->tasks.size() == 1; }));
    EXPECT_TRUE(recorder->tasks.first().endsWith("40")) << recorder->tasks.first().toStdString();

    auto* second = static_cast<NodeDevice*>(halves.last());
    ASSERT_FALSE(second->children().isEmpty());
    kernel->enqueue(new ScriptedTask(raid, {partition->driveNode()}, &script, 0x2000000000000040ull));
    ASSERT_TRUE(settle([&] { return recorder->started.size() == 2; }));
    EXPECT_TRUE(second->children().isEmpty()) << "the member disk is read again";
    script.gate.release(1000);
    ASSERT_TRUE(settle([&] { return recorder->tasks.size() == 2; }));
}
