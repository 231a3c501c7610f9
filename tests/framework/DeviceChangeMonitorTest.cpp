/*
 * Drives a DeviceChangeMonitor with a fake watcher, a recording host and hand-moved timers, so
 * that waits of seconds pass at once. A watcher message is turned into a disk, the disk waits in
 * the pending list, and the update runs five seconds after the last message, provided the host
 * grants its refresh lock. The tests follow that path and its exceptions: updates the program
 * itself started, busy disks, a running refresh, removed disks and failed registrations. The last
 * two tests check the status texts and the manual timers themselves.
 */
#include "DeviceChangeMonitor.h"

#include "GenericError.h"
#include "Kernel/KernelEnums.h"
#include "Kernel/KernelEvents.h"
#include "TestPrinters.h"
#include "platform/DeviceWatcherFake.h"
#include "FrameworkFakes.h"

#include <QGuiApplication>
#include <QPair>

#include <gtest/gtest.h>

using namespace Framework;
using Platform::DeviceChangeEvent;
using Event = DeviceChangeEvent::DeviceEventKind;

namespace {

class Host : public IDeviceChangeHost {
public:
    // Fails during a refresh and also while the lock is already held, so a second lock without an
    // unlock between them is refused.
    bool tryLockRefresh() override
    {
        if (refreshing || locked)
            return false;
        locked = true;
        return true;
    }
    void unlockRefresh() override { locked = false; }
    bool rescanDevices() override { return rescanChanges; }
    // An unknown mount point gives null, which stands for a volume on none of the known disks.
    NodeCore* findDeviceOfVolume(const QString& mountPoint, const QString&) override { return volumes.value(mountPoint); }
    QString deviceName(NodeCore* device) const override { return names.value(device); }
    // The same "/dev/" path is built in the fixture's handle(), which is how a test finds the
    // handle the watcher gave to a disk.
    QString platformName(NodeCore* device) const override { return QStringLiteral("/dev/") + names.value(device); }
    bool isBusy(NodeCore* device) const override { return device->attributes() & (NodeAttrBusy | NodeAttrQueued); }
    void updateDevice(NodeCore* device) override
    {
        // Noted before the throw below, so a disk whose update fails still shows up in updated.
        updated << device;
        cursorDuringUpdate = QGuiApplication::overrideCursor() != nullptr;
        if (failing.contains(device))
            throw GenericError(QStringLiteral("cannot read %1").arg(names.value(device)), 1);
    }
    void log(const QString& text, quint32 flags) override { logged << qMakePair(text, flags); }
    void logUpdateError(const GenericError& error) override { errors << error.text(); }

    QStringList loggedTexts(quint32 flags) const
    {
        QStringList out;
        for (const auto& entry : logged) {
            // Compares the whole flag value, not single bits: an entry logged with combined flags
            // would not be found under one of them.
            if (entry.second == flags)
                out << entry.first;
        }
        return out;
    }

    bool refreshing = false;
    bool locked = false;
    bool rescanChanges = false;
    bool cursorDuringUpdate = false;
    QHash<QString, NodeCore*> volumes;
    QHash<NodeCore*, QString> names;
    QList<NodeCore*> failing;
    QList<NodeCore*> updated;
    QList<QPair<QString, quint32>> logged;
    QStringList errors;
};

class DeviceChangeMonitorTest : public ::testing::Test {
protected:
    DeviceChangeMonitorTest() : monitor(host, watcher, &timers)
    {
        // The names must be there before the disks are added, since the path to watch is made from
        // them. Three mount points lie on the first disk and one on the second, so tests can send
        // several volumes to one disk.
        host.names = {{&disk1, QStringLiteral("sda")}, {&disk2, QStringLiteral("sdb")}};
        host.volumes = {{QStringLiteral("/media/a"), &disk1}, {QStringLiteral("/media/b"), &disk1},
                        {QStringLiteral("/media/c"), &disk1}, {QStringLiteral("/media/d"), &disk2}};
        monitor.onDeviceAdded(&disk1);
        monitor.onDeviceAdded(&disk2);
    }
    int handle(NodeCore& disk) { return watcher.handleOf(QStringLiteral("/dev/") + host.names.value(&disk)); }

    NodeCore disk1;
    NodeCore disk2;
    Host host;
    Platform::FakeDeviceWatcher watcher;
    ManualMonitorTimers timers;
    // Declared last, because it is built on the host, watcher and timers above and has to be
    // destroyed before them.
    DeviceChangeMonitor monitor;
};

TEST_F(DeviceChangeMonitorTest, BurstOfMessagesMakesOneUpdateAfterTheLast)
{
    watcher.volume(true, QStringLiteral("/media/a"));
    timers.advance(1000);
    watcher.volume(true, QStringLiteral("/media/b"));
    timers.advance(1000);
    watcher.volume(true, QStringLiteral("/media/c"));
    // The messages come at 0, 1000 and 2000 ms, and each restarts the wait. The update is
    // therefore due at 7000; this step ends at 6999, well past the 5000 that the first message
    // alone would have given.
    timers.advance(4999);
    EXPECT_TRUE(host.updated.isEmpty());
    timers.advance(1);
    EXPECT_EQ(host.updated, QList<NodeCore*>{&disk1});
    // Only the last message of the burst is logged, and only once the update runs.
    EXPECT_EQ(host.loggedTexts(DeviceChangeMonitor::LogAdvanced),
              QStringList{"A device or piece of media has been inserted and is now available - /media/c"});
    EXPECT_EQ(host.loggedTexts(DeviceChangeMonitor::LogDebug),
              (QStringList{"On postponed update timer SOME", "On postponed update for: sda"}));
    EXPECT_FALSE(monitor.isUpdatePostponed());
    EXPECT_EQ(timers.activeCount(), 0);
    EXPECT_TRUE(host.cursorDuringUpdate);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "wait cursor left behind";
    EXPECT_FALSE(host.locked);

    // A long further wait brings no second update: the timer does not repeat and the pending list
    // was emptied.
    timers.advance(60000);
    EXPECT_EQ(host.updated.size(), 1);
}

TEST_F(DeviceChangeMonitorTest, SeveralDisksUpdateOnceEachAndErrorsDoNotStopTheOthers)
{
    host.failing << &disk2;
    watcher.volume(false, QStringLiteral("/media/a"));
    watcher.volume(true, QStringLiteral("/media/d"));
    // The first disk is already pending, so it is not listed twice, but the postponed message
    // becomes this newer one. The unknown volume after it changes neither the list nor the
    // message.
    watcher.deviceEvent(handle(disk1), Event::LayoutChange);
    watcher.volume(true, QStringLiteral("/media/unknown"));
    EXPECT_EQ(monitor.pendingDevices(), (QList<NodeCore*>{&disk1, &disk2}));
    EXPECT_EQ(monitor.postponedMessage(), QStringLiteral("Device change signaled: sda - Disk layout changed"));
    timers.advance(5000);
    // The list is worked off from its end, so the failing second disk comes first. That the first
    // disk is still updated shows that the error was caught per disk.
    EXPECT_EQ(host.updated, (QList<NodeCore*>{&disk2, &disk1}));
    EXPECT_EQ(host.errors, QStringList{"cannot read sdb"});
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(DeviceChangeMonitorTest, OwnUpdatesAreIgnoredUntilFiveSecondsAfterTheyEnd)
{
    monitor.onDeviceUpdateStart(&disk1);
    // Starts are not counted: two of them list the disk once, and the single completion below is
    // enough to end them.
    monitor.onDeviceUpdateStart(&disk1);
    EXPECT_EQ(monitor.updatingDevices(), QList<NodeCore*>{&disk1});
    watcher.volume(true, QStringLiteral("/media/a"));
    watcher.deviceEvent(handle(disk1), Event::VolumeMount);
    EXPECT_TRUE(monitor.pendingDevices().isEmpty());

    // Completion only begins the five-second wait, so late messages caused by the program's own
    // update are still ignored at 4999 ms. One millisecond later the disk leaves the list and the
    // next message counts.
    monitor.onDeviceUpdateComplete(&disk1);
    timers.advance(4999);
    watcher.volume(true, QStringLiteral("/media/a"));
    EXPECT_TRUE(monitor.pendingDevices().isEmpty());
    timers.advance(1);
    EXPECT_TRUE(monitor.updatingDevices().isEmpty());
    watcher.volume(true, QStringLiteral("/media/a"));
    EXPECT_EQ(monitor.pendingDevices(), QList<NodeCore*>{&disk1});

    // A disk without a registration never counts as updating.
    NodeCore unregistered;
    monitor.onDeviceUpdateStart(&unregistered);
    EXPECT_TRUE(monitor.updatingDevices().isEmpty());
}

TEST_F(DeviceChangeMonitorTest, DeviceEventsScheduleOnlyKnownDisksAndListedEvents)
{
    struct Case {
        const char* name;
        int handle;
        Event event;
        quint32 attributes;
        bool schedules;
    };
    // The handles come from the fixture's watcher but are used on a fresh one in each case. This
    // works as long as the fake hands out the same number to the first disk registered, which
    // disk1 is in both.
    const QList<Case> cases{
        {"layout change", handle(disk1), Event::LayoutChange, 0, true},
        {"volume mount", handle(disk1), Event::VolumeMount, 0, true},
        {"media arrival", handle(disk1), Event::MediaArrival, 0, true},
        {"media removal", handle(disk1), Event::MediaRemoval, 0, true},
        {"unlisted event", handle(disk1), Event::Other, 0, false},
        {"unknown handle", 999, Event::VolumeMount, 0, false},
        {"busy disk", handle(disk1), Event::LayoutChange, NodeAttrBusy, false},
        {"queued disk", handle(disk1), Event::LayoutChange, NodeAttrQueued, false},
    };
    for (const Case& c : cases) {
        // These locals hide the fixture's members of the same name, so nothing pending from one
        // case can reach the next.
        Host host;
        host.names = {{&disk1, QStringLiteral("sda")}};
        Platform::FakeDeviceWatcher watcher;
        ManualMonitorTimers timers;
        DeviceChangeMonitor monitor(host, watcher, &timers);
        monitor.onDeviceAdded(&disk1);
        // Set after the disk is registered: whether it is busy is judged when the event arrives,
        // not when the disk is added.
        disk1.setAttributes(c.attributes);
        watcher.deviceEvent(c.handle, c.event);
        EXPECT_EQ(!monitor.pendingDevices().isEmpty(), c.schedules) << c.name;
        EXPECT_EQ(monitor.isUpdatePostponed(), c.schedules) << c.name;
        EXPECT_TRUE(host.logged.isEmpty()) << c.name;
    }
    disk1.setAttributes(0);
}

TEST_F(DeviceChangeMonitorTest, NothingIsActedOnDuringARefresh)
{
    host.refreshing = true;
    // Messages during a refresh are dropped, not kept for later: nothing is pending and not even a
    // log line is written.
    watcher.volume(true, QStringLiteral("/media/a"));
    watcher.devicesChanged();
    EXPECT_TRUE(monitor.pendingDevices().isEmpty());
    EXPECT_TRUE(host.logged.isEmpty());

    host.refreshing = false;
    watcher.volume(true, QStringLiteral("/media/a"));
    // The refresh now begins after the disk was scheduled. When the timer fires it cannot get the
    // lock, so it writes its first debug line, keeps the disk and waits another full five seconds,
    // which the steps of 4999 and 1 below measure.
    host.refreshing = true;
    timers.advance(5000);
    EXPECT_TRUE(host.updated.isEmpty());
    EXPECT_EQ(host.loggedTexts(DeviceChangeMonitor::LogDebug), QStringList{"On postponed update timer SOME"});
    EXPECT_TRUE(monitor.isUpdatePostponed());

    host.refreshing = false;
    timers.advance(4999);
    EXPECT_TRUE(host.updated.isEmpty());
    timers.advance(1);
    EXPECT_EQ(host.updated, QList<NodeCore*>{&disk1});
}

TEST_F(DeviceChangeMonitorTest, DeviceSetChangesAreLoggedAndRescanned)
{
    watcher.devicesChanged();
    // The first message finds rescanDevices() answering false, this second one true. The system
    // line is written both times, and neither answer postpones a disk update.
    host.rescanChanges = true;
    watcher.devicesChanged();
    EXPECT_EQ(host.loggedTexts(DeviceChangeMonitor::LogSystem),
              (QStringList{"A device state has been changed", "A device state has been changed"}));
    EXPECT_EQ(host.loggedTexts(DeviceChangeMonitor::LogDebug),
              (QStringList{"Device update request", "Device change through validation"}));
    EXPECT_FALSE(monitor.isUpdatePostponed());
}

TEST_F(DeviceChangeMonitorTest, RemovedDisksAreForgottenAndFailedRegistrationsSkipped)
{
    watcher.volume(true, QStringLiteral("/media/a"));
    watcher.volume(true, QStringLiteral("/media/d"));
    monitor.onDeviceUpdateStart(&disk1);
    // Read while the disk is still registered, so that an event can be sent for the old handle
    // after the removal.
    const int oldHandle = handle(disk1);
    monitor.onDeviceRemoved(&disk1);
    EXPECT_EQ(monitor.pendingDevices(), QList<NodeCore*>{&disk2});
    EXPECT_TRUE(monitor.updatingDevices().isEmpty());
    EXPECT_EQ(monitor.registeredDevices(), QList<NodeCore*>{&disk2});
    EXPECT_FALSE(watcher.watched.contains(oldHandle));
    watcher.deviceEvent(oldHandle, Event::LayoutChange);
    EXPECT_EQ(monitor.pendingDevices(), QList<NodeCore*>{&disk2});
    // Removing one disk does not cancel the wait the other still needs.
    timers.advance(5000);
    EXPECT_EQ(host.updated, QList<NodeCore*>{&disk2});

    NodeCore refused;
    host.names.insert(&refused, QStringLiteral("sdz"));
    // The number is the error the fake reports for this path. A nonzero one makes the monitor
    // write a critical message and leave the disk unregistered; 0, used for the image below, means
    // there is nothing to watch and stays silent.
    watcher.refused.insert(QStringLiteral("/dev/sdz"), 2);
    // Static because qInstallMessageHandler takes a plain function pointer: a lambda that captured
    // a local could not be passed.
    static QString critical;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtCriticalMsg)
                critical = text;
        });
    monitor.onDeviceAdded(&refused);
    monitor.onDeviceAdded(nullptr);
    qInstallMessageHandler(previous);
    EXPECT_TRUE(critical.startsWith(QStringLiteral("Cannot watch /dev/sdz for changes. "))) << critical.toStdString();
    EXPECT_FALSE(monitor.registeredDevices().contains(&refused));

    // Nothing to watch (an image file) is no failure and says nothing.
    NodeCore image;
    host.names.insert(&image, QStringLiteral("img"));
    watcher.refused.insert(QStringLiteral("/dev/img"), 0);
    // The text of the refused disk is still in the static variable and would fail the last check.
    critical.clear();
    const QtMessageHandler kept = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtCriticalMsg)
                critical = text;
        });
    monitor.onDeviceAdded(&image);
    qInstallMessageHandler(kept);
    EXPECT_TRUE(critical.isEmpty()) << critical.toStdString();
}

TEST(DeviceChangeMonitor, StorageStatusTexts)
{
    struct Case {
        int level;
        int kind;
        QString text;
    };
    // The text depends on level and kind together: removing a disk has its own wording, while
    // removing a volume gets the same "Analyzing" text as a refresh. Pairs without a text give an
    // empty string.
    const QList<Case> cases{
        {StorageLevelDevice, Added, "Analyzing disk 'sda'... "},
        {StorageLevelDevice, Removed, "Removing disk 'sda'... "},
        {StorageLevelDevice, UpdateFinished, "Validating disk 'sda'... "},
        {StorageLevelDevice, UpdateStarted, QString()},
        {StorageLevelVolume, RefreshStarted, "Analyzing volume'sda'... "},
        {StorageLevelVolume, Removed, "Analyzing volume'sda'... "},
        {StorageLevelPartition, UpdateFinished, "Validating partition 'sda'... "},
        {StorageLevelPartition, Added, QString()},
        {StorageLevelEntry, Added, QString()},
        {StorageLevelRaid, Added, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeviceChangeMonitor::storageStatusText(c.level, c.kind, QStringLiteral("sda")), c.text)
            << c.level << " " << c.kind;
}

TEST(ManualMonitorTimers, RepeatingAndSingleShotTimersRunInOrder)
{
    ManualMonitorTimers timers;
    QStringList runs;
    const int repeating = timers.start(300, true, [&] { runs << QStringLiteral("r%1").arg(timers.now()); });
    timers.start(500, false, [&] { runs << QStringLiteral("s%1").arg(timers.now()); });
    // One advance runs each timer at its own due time, and now() shows that time inside the
    // callback, not the end of the step. Hence 300, 500, 600 and 900 in this order, with the next
    // run due at 1200.
    timers.advance(1000);
    EXPECT_EQ(runs, (QStringList{"r300", "s500", "r600", "r900"}));
    EXPECT_TRUE(timers.isActive(repeating));
    // The single-shot timer no longer counts once it has fired, so only the repeating one is left.
    EXPECT_EQ(timers.activeCount(), 1);
    timers.stop(repeating);
    // Without the stop this step would add runs at 1200, 1500 and 1800.
    timers.advance(1000);
    EXPECT_EQ(runs.size(), 4);
}

}
