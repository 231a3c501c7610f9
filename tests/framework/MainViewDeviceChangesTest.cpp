/*
 * Drives a MainView with a fake device watcher, timers advanced by hand and a fake taskbar, so
 * that no real hardware or waiting is involved. Changes enter through the watcher or as signals
 * emitted on the NodeRoot singleton. The window's device monitor finds the disks concerned, keeps
 * them pending and calls their update() once five seconds pass without another change. Disk counts
 * those calls and can fail or start a refresh inside them. Tree, application and log outlive each
 * test, so the fixture resets what it uses and destroys the window before the objects it points
 * to.
 */
#include "ApplicationLog.h"
#include "CommandLine.h"
#include "DeviceChangeMonitor.h"
#include "FrameworkFakes.h"
#include "GenericError.h"
#include "MainView.h"
#include "MainViewTestSupport.h"
#include "NamedStorage.h"
#include "StatusBarCtrl.h"
#include "TaskProgressPresenter.h"
#include "platform/DeviceWatcherFake.h"
#include "platform/TaskbarProgressFake.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Framework;
using namespace MainViewTest;
using Platform::DeviceChangeEvent;

namespace {

using Storage = TestUtil::NamedStorage;

class Disk : public NodeDevice {
public:
    Disk(const QString& name)
    {
        setName(name);
        setPlatformName(QStringLiteral("/dev/") + name);
        setAttributes(NodeAttrDisk);
    }
    void update() override
    {
        // Counted before the hook and the throw, so a failed update still counts as an attempt.
        ++updates;
        if (duringUpdate)
            duringUpdate();
        if (!failure.isEmpty())
            throw GenericError(failure, 0);
    }
    int updates = 0;
    QString failure;
    std::function<void()> duringUpdate;
};

// Holds the progress values that the window reads. Setting a field announces nothing: a test sets
// the fields first and then emits a kernel signal to have them read.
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

// Returns texts oldest first: row 0 is the newest entry, so the loop counts down from the last
// row. The flags must match exactly; an entry with further bits set is left out.
QStringList loggedWith(quint32 flags)
{
    QStringList texts;
    ApplicationLog* log = ApplicationLog::instance();
    for (int row = log->topLevelCount() - 1; row >= 0; --row) {
        const LogEntry* entry = log->topLevelAt(row);
        if (entry->flags() == flags)
            texts << entry->text();
    }
    return texts;
}

class MainViewDeviceChangesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetSettings();
        root().child(QStringLiteral("welcome")).writeAttribute(QStringLiteral("show"), false);
        root().child(QStringLiteral("splash")).writeAttribute(QStringLiteral("visible"), false);
        arguments = std::make_unique<::CLI::Arguments>(QStringList{QStringLiteral("ondrel")});
        // The kernel is installed once and then stays with the application, so later tests reuse
        // it.
        if (!app()->processingKernel())
            app()->setProcessingKernel(new Core::Kernel);
        // Three mount points lead to sda and one partition to sdb. Changes on /media/a, /media/b
        // and /media/c must therefore merge into a single update of sda.
        tree()->volumeDevices = {{QStringLiteral("/media/a"), &sda},
                                 {QStringLiteral("/media/b"), &sda},
                                 {QStringLiteral("/media/c"), &sda},
                                 {QStringLiteral("/dev/sdb1"), &sdb}};
        tree()->rescanRequests = 0;
        ApplicationLog::instance()->clear();

        MainViewServices services;
        services.deviceWatcher = &watcher;
        services.timers = &timers;
        services.progressSource = &source;
        // The window owns the fake that this factory returns. The fixture keeps only a raw
        // pointer, which is valid while the window lives and null until the factory is called.
        services.taskbar = [this] {
            auto fake = std::make_unique<Platform::FakeTaskbarProgress>();
            taskbar = fake.get();
            return fake;
        };
        window = std::make_unique<MainView>(Qt::WindowFlags(), nullptr, services);
        window->initialize();
        // Completes a first refresh, because changes that arrive during one are dropped. Each
        // deviceAdded then makes the monitor watch that disk, which gives handle() something to
        // find.
        emit tree()->refreshStarted(true);
        emit tree()->refreshCompleted();
        emit tree()->deviceAdded(&sda);
        emit tree()->deviceAdded(&sdb);
    }
    void TearDown() override
    {
        // The window goes first, since it uses the watcher, timers, source and disks of this
        // fixture. The tree's map must then be emptied because it holds pointers to sda and sdb,
        // while the tree itself lives on.
        window.reset();
        tree()->volumeDevices.clear();
        arguments.reset();
    }
    static NodeRoot* tree() { return NodeRoot::instance(); }
    // Finds the watcher's handle for a disk, so that an event can be aimed at it. The disk must
    // still be watched: the handle is 0 once it has been removed.
    int handle(const Disk& disk) const { return watcher.handleOf(disk.text(51)); }

    CommanderScope commands;
    std::unique_ptr<::CLI::Arguments> arguments;
    Disk sda{QStringLiteral("sda")};
    Disk sdb{QStringLiteral("sdb")};
    Platform::FakeDeviceWatcher watcher;
    ManualMonitorTimers timers;
    Source source;
    Platform::FakeTaskbarProgress* taskbar = nullptr;
    std::unique_ptr<MainView> window;
};

TEST_F(MainViewDeviceChangesTest, BurstOfChangesRescansEachDiskOnceAfterTheLast)
{
    ASSERT_EQ(watcher.watched.size(), 2) << "every disk the tree reports is watched";
    watcher.volume(true, QStringLiteral("/media/a"));
    timers.advance(1000);
    watcher.deviceEvent(handle(sdb), DeviceChangeEvent::DeviceEventKind::LayoutChange);
    watcher.volume(true, QStringLiteral("/media/b"));
    timers.advance(1000);
    watcher.volume(false, QStringLiteral("/media/c"));
    // Changes came at 0, 1000 and 2000 ms, and each restarted the five-second wait. The clock now
    // stands at 6999 ms, one short of the due time of 7000.
    timers.advance(4999);
    EXPECT_EQ(sda.updates + sdb.updates, 0);

    timers.advance(1);
    EXPECT_EQ(sda.updates, 1);
    EXPECT_EQ(sdb.updates, 1);
    EXPECT_EQ(loggedWith(DeviceChangeMonitor::LogAdvanced),
              QStringList{"A device or piece of media has been removed: /media/c"})
        << "only the last message of the burst is logged";
    EXPECT_FALSE(window->isRefreshLocked());
    // A further minute shows that the pending list was emptied and that the timer does not fire
    // again for the same burst.
    timers.advance(60000);
    EXPECT_EQ(sda.updates, 1);

    // The set of disks changed: the tree rescans at once.
    watcher.devicesChanged();
    EXPECT_EQ(tree()->rescanRequests, 1);
    EXPECT_EQ(loggedWith(DeviceChangeMonitor::LogSystem), QStringList{"A device state has been changed"});
}

// Disks that cannot be read again after a change nobody asked for: each
// failure goes to the log, no box steals the focus, and the other disks are
// still updated.
TEST_F(MainViewDeviceChangesTest, FailedUpdatesAfterChangesAreLoggedWithoutABox)
{
    auto& messages = app()->platform().messages;
    messages.shown.clear();
    sda.failure = QStringLiteral("Unable to update device sda; Invalid argument (EINVAL)");
    for (int round = 0; round < 3; ++round) {
        watcher.deviceEvent(handle(sda), DeviceChangeEvent::DeviceEventKind::LayoutChange);
        watcher.deviceEvent(handle(sdb), DeviceChangeEvent::DeviceEventKind::LayoutChange);
        // The first five seconds run the updates. The second five let any quiet time after an
        // update pass, so that the next round's changes are not ignored.
        timers.advance(5000);
        timers.advance(5000);
    }
    EXPECT_EQ(sda.updates, 3);
    // sda throws in every round, yet sdb reaches three updates: one failure must not end the pass
    // over the pending disks.
    EXPECT_EQ(sdb.updates, 3);
    // The streamed text is evaluated only if the check fails, so first() is not called on an empty
    // list.
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.first().text.toStdString();
    int logged = 0;
    ApplicationLog* log = ApplicationLog::instance();
    for (int row = 0; row < log->topLevelCount(); ++row)
        logged += log->topLevelAt(row)->text() == sda.failure;
    EXPECT_EQ(logged, 3);
}

TEST_F(MainViewDeviceChangesTest, RemovedDiskIsForgottenAndLeavesThePendingList)
{
    watcher.volume(true, QStringLiteral("/media/a"));
    watcher.volume(true, QStringLiteral("/dev/sdb1"));
    // Both disks are pending at this point. The removal must take sda out of the list as well as
    // end its watch, or the timer would update a node that has left the tree.
    emit tree()->deviceRemoved(&sda);
    EXPECT_EQ(watcher.handleOf(QStringLiteral("/dev/sda")), 0);
    timers.advance(5000);
    EXPECT_EQ(sda.updates, 0);
    EXPECT_EQ(sdb.updates, 1);
}

TEST_F(MainViewDeviceChangesTest, NothingIsActedOnDuringARefresh)
{
    // Only this change comes before the refresh, so sda alone stays pending. The change to sdb and
    // the device-set change arrive during it and are lost.
    watcher.volume(true, QStringLiteral("/media/a"));
    emit tree()->refreshStarted(false);
    watcher.volume(true, QStringLiteral("/dev/sdb1"));
    watcher.devicesChanged();
    EXPECT_EQ(tree()->rescanRequests, 0);
    EXPECT_EQ(window->deviceMonitor()->pendingDevices(), QList<NodeCore*>{&sda}) << "dropped, not queued";

    // The postponed update waits for the timer's next tick after the refresh.
    timers.advance(5000);
    EXPECT_EQ(sda.updates, 0);
    EXPECT_TRUE(window->deviceMonitor()->isUpdatePostponed());
    EXPECT_TRUE(window->isRefreshLocked()) << "device work must not release the refresh's lock";
    emit tree()->refreshCompleted();
    timers.advance(4999);
    EXPECT_EQ(sda.updates, 0);
    timers.advance(1);
    EXPECT_EQ(sda.updates, 1);
    EXPECT_EQ(sdb.updates, 0);
    EXPECT_FALSE(window->isRefreshLocked());
}

TEST_F(MainViewDeviceChangesTest, RefreshStartedByADiskUpdateStillKeepsDeviceWorkOut)
{
    // The refresh begins inside the monitor's own call to update(). When that call returns, the
    // end of the device work must not clear the refreshing state that was set meanwhile.
    sda.duringUpdate = [] { emit tree()->refreshStarted(false); };
    watcher.volume(true, QStringLiteral("/media/a"));
    timers.advance(5000);
    ASSERT_EQ(sda.updates, 1);
    ASSERT_TRUE(window->isRefreshing());

    watcher.volume(true, QStringLiteral("/dev/sdb1"));
    EXPECT_TRUE(window->deviceMonitor()->pendingDevices().isEmpty());
    emit tree()->refreshCompleted();
    // The same change that was dropped a moment ago is accepted once the refresh has completed.
    watcher.volume(true, QStringLiteral("/dev/sdb1"));
    EXPECT_EQ(window->deviceMonitor()->pendingDevices(), QList<NodeCore*>{&sdb});
}

TEST_F(MainViewDeviceChangesTest, ChangesCausedByTheProgramsOwnUpdateAreIgnored)
{
    // Between these two signals, changes to sda count as echoes of the program's own work. They go
    // on being ignored for five seconds after completion: at 4999 ms /media/b is dropped, at 5000
    // it is accepted.
    emit tree()->deviceUpdateStart(&sda);
    watcher.volume(true, QStringLiteral("/media/a"));
    watcher.deviceEvent(handle(sda), DeviceChangeEvent::DeviceEventKind::VolumeMount);
    emit tree()->deviceUpdateComplete(&sda);
    timers.advance(4999);
    watcher.volume(true, QStringLiteral("/media/b"));
    EXPECT_TRUE(window->deviceMonitor()->pendingDevices().isEmpty());

    timers.advance(1);
    watcher.volume(true, QStringLiteral("/media/b"));
    timers.advance(5000);
    EXPECT_EQ(sda.updates, 1);
}

TEST_F(MainViewDeviceChangesTest, TaskProgressShowsInTheTitleAndOnTheTaskbar)
{
    ASSERT_TRUE(window->isVisible());
    ASSERT_NE(taskbar, nullptr) << "made on the first show";
    // The cast is unchecked and relies on the kernel that SetUp installs when there is none.
    auto* kernel = static_cast<Core::Kernel*>(app()->processingKernel());
    ProcessingOptions options;
    ProcessTag tag;

    // The results value picks the taskbar state: 0x03 gives paused here and 0x05 gives error
    // below. The state is sent before the progress value.
    source.executing = source.kernelExecuting = true;
    source.progress = 40;
    source.results = 0x03;
    emit kernel->executionOptionsStart(&options);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("40% total progress"));
    EXPECT_EQ(taskbar->calls, (QStringList{"state paused", "progress 40/100"}));
    EXPECT_EQ(window->statusBarCtrl()->status(), 6);

    taskbar->calls.clear();
    source.progress = 75;
    source.results = 0x05;
    emit kernel->executionProgress(&tag);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("75% total progress"));
    EXPECT_EQ(taskbar->calls, (QStringList{"state error", "progress 75/100"}));

    taskbar->calls.clear();
    // Both flags must be down before the signals go out, since the window reads the source when it
    // hears them. The title then falls back to applicationTitle().
    source.executing = source.kernelExecuting = false;
    emit kernel->executionComplete(&tag);
    emit kernel->executionOptionsComplete(&options);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Ondrel Test"));
    EXPECT_EQ(taskbar->state, Platform::TaskbarState::NoProgress);
    EXPECT_FALSE(taskbar->calls.join(' ').contains(QStringLiteral("progress")));
    EXPECT_EQ(window->statusBarCtrl()->status(), 5);
}

TEST_F(MainViewDeviceChangesTest, KernelStorageEventsShowStatusTexts)
{
    struct Case {
        StorageLevel level;
        int kind;
        QString text;
    };
    // Level and kind together choose the text. An empty text marks a pair that must leave the
    // status bar alone, such as a partition being added.
    const QList<Case> cases{
        {StorageLevelDevice, Added, "Analyzing disk 'Disk 1'... "},
        {StorageLevelDevice, Removed, "Removing disk 'Disk 1'... "},
        {StorageLevelPartition, UpdateFinished, "Validating partition 'Disk 1'... "},
        {StorageLevelVolume, Removed, "Analyzing volume'Disk 1'... "},
        {StorageLevelPartition, Added, ""},
        {StorageLevelEntry, Added, ""},
    };
    for (const Case& c : cases) {
        // A known message is set before each event, so that an event without a text can be told
        // from one that clears the bar.
        window->statusBarCtrl()->showMessage(QStringLiteral("before"), 0);
        Storage storage(c.level, QStringLiteral("Disk 1"));
        StorageEvent event;
        event.object = &storage;
        event.kind = c.kind;
        emit tree()->kernelStorage(event);
        EXPECT_EQ(window->statusBarCtrl()->currentMessage(), c.text.isEmpty() ? QStringLiteral("before") : c.text)
            << c.level << " " << c.kind;
    }
    // The last case left "before" standing, so anything written for an event without an object
    // would show up here.
    emit tree()->kernelStorage(StorageEvent());
    EXPECT_EQ(window->statusBarCtrl()->currentMessage(), QStringLiteral("before")) << "no storage, no text";
}

}
