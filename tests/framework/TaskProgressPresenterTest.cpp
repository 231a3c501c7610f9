/*
 * Drives a TaskProgressPresenter by hand through the callbacks of a task run and reads the result
 * off a real window, a status bar and a recording taskbar fake. A test sets the fields of Source
 * first and then calls the presenter, which asks Source for the current state. The window title
 * and the taskbar follow the total progress, while the status ball follows the start and end of a
 * task group and the kernel behind it. The last test leaves out the taskbar, the status bar and in
 * the end the window.
 */
#include "TaskProgressPresenter.h"

#include "StatusBarCtrl.h"
#include "TestPrinters.h"
#include "platform/TaskbarProgressFake.h"
#include "FrameworkFakes.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Framework;
using Platform::FakeTaskbarProgress;

namespace {

class Source : public ITaskProgressSource {
public:
    bool isExecuting() const override { return executing; }
    bool isKernelExecuting() const override { return kernelExecuting; }
    int totalProgress() const override { return progress; }
    quint8 runningResults() const override { return results; }
    QString applicationTitle() const override { return QStringLiteral("Ondrel Test"); }

    bool executing = false;
    bool kernelExecuting = false;
    int progress = 0;
    quint8 results = 0;
};

class TaskProgressPresenterTest : public ::testing::Test {
protected:
    TaskProgressPresenterTest()
        : statusBar(new StatusBarCtrl(&window)),
          presenter(&window, statusBar, &source, [this] {
              ++made;
              auto fake = std::make_unique<FakeTaskbarProgress>();
              // Kept before the fake is returned, since the caller owns it from then on; the raw
              // pointer only gives the tests access to the recorded calls.
              taskbar = fake.get();
              return fake;
          })
    {
    }

    QWidget window;
    StatusBarCtrl* statusBar;
    Source source;
    FakeTaskbarProgress* taskbar = nullptr;
    int made = 0;
    // Declared last, so that the window, the source and the fields its factory writes to are built
    // before it and destroyed after it.
    TaskProgressPresenter presenter;
};

TEST_F(TaskProgressPresenterTest, TitleAndTaskbarFollowTheTasks)
{
    source.executing = true;
    source.progress = 40;
    presenter.updateTotalProgress();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("40% total progress"));
    EXPECT_FALSE(presenter.taskbarReady()) << "made on the first show only";

    window.show();
    window.hide();
    window.show();
    EXPECT_EQ(made, 1);
    ASSERT_TRUE(presenter.taskbarReady());

    struct Step {
        quint8 results;
        int progress;
        QStringList calls;
    };
    // A higher result bit wins over a lower one: 0x03 holds 0x01 and 0x02 and gives paused, 0x06
    // holds 0x02 and 0x04 and gives error. A progress of 250 is cut to 100.
    const QList<Step> steps{
        {0x01, 40, {"state normal", "progress 40/100"}},
        {0x03, 55, {"state paused", "progress 55/100"}},
        {0x06, 70, {"state error", "progress 70/100"}},
        {0x00, 250, {"state normal", "progress 100/100"}},
    };
    for (const Step& step : steps) {
        taskbar->calls.clear();
        source.results = step.results;
        source.progress = step.progress;
        presenter.onExecutionProgress(nullptr);
        EXPECT_EQ(taskbar->calls, step.calls);
        EXPECT_EQ(window.windowTitle(), QStringLiteral("%1% total progress").arg(qMin(step.progress, 100)));
    }

    taskbar->calls.clear();
    source.executing = false;
    presenter.onExecutionComplete(nullptr);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Ondrel Test"));
    EXPECT_EQ(taskbar->calls, QStringList{"state none"});
}

TEST_F(TaskProgressPresenterTest, StatusBallShowsBusyUntilTheKernelIsIdle)
{
    ProcessingOptions options;
    presenter.onExecutionOptionsStart(nullptr);
    EXPECT_EQ(statusBar->status(), 0);
    presenter.onExecutionOptionsStart(&options);
    EXPECT_EQ(statusBar->status(), 6);
    source.kernelExecuting = true;
    presenter.onExecutionOptionsComplete(&options);
    EXPECT_EQ(statusBar->status(), 6);
    EXPECT_TRUE(presenter.isWaitingForIdle());
    source.kernelExecuting = false;
    // Without options the call is ignored even though the kernel is idle now, so the ball stays at
    // 6 until the next call brings them.
    presenter.onExecutionOptionsComplete(nullptr);
    EXPECT_EQ(statusBar->status(), 6);
    presenter.onExecutionOptionsComplete(&options);
    EXPECT_EQ(statusBar->status(), 5);
    EXPECT_FALSE(presenter.isWaitingForIdle());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Ondrel Test"));
}

// The kernel may let go of its last job after the task group has ended: the
// ball still turns to "Ready" then, without another task event.
TEST_F(TaskProgressPresenterTest, BusyEndsWhenTheKernelLetsGoLater)
{
    ProcessingOptions options;
    presenter.onExecutionOptionsStart(&options);
    source.kernelExecuting = true;
    presenter.onExecutionOptionsComplete(&options);
    ASSERT_EQ(statusBar->status(), 6);
    source.kernelExecuting = false;
    // The presenter gets no further call; qWaitFor runs the event loop for up to two seconds so
    // that its own check can notice the idle kernel.
    EXPECT_TRUE(QTest::qWaitFor([this] { return statusBar->status() == 5; }, 2000));
    EXPECT_FALSE(presenter.isWaitingForIdle());

    // A new group while the check waits keeps the ball busy.
    source.kernelExecuting = true;
    presenter.onExecutionOptionsComplete(&options);
    presenter.onExecutionOptionsStart(&options);
    EXPECT_FALSE(presenter.isWaitingForIdle());
    EXPECT_EQ(statusBar->status(), 6);
}

TEST(TaskProgressPresenter, NoTaskbarOrWindowIsNoFault)
{
    Source source;
    source.executing = true;
    auto window = std::make_unique<QWidget>();
    TaskProgressPresenter presenter(window.get(), nullptr, &source, [] { return nullptr; });
    window->show();
    EXPECT_FALSE(presenter.taskbarReady());
    presenter.onExecutionOptionsStart(nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("0% total progress"));
    // The window goes before the presenter here, so the update that follows runs with a window
    // that no longer exists.
    window.reset();
    presenter.updateTotalProgress();

    // The platform's own taskbar on Linux does nothing but exists.
    QWidget other;
    TaskProgressPresenter defaults(&other, nullptr, &source);
    other.show();
    EXPECT_TRUE(defaults.taskbarReady());
    defaults.updateTotalProgress();
}

}
