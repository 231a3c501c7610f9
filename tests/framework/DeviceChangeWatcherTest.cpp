#include "platform/DeviceWatcherLinux.h"

#include "DeviceChangeMonitor.h"
#include "FrameworkFakes.h"

#include "TestPrinters.h"
#include "TestUtil.h"

#include "Kernel/StorageEnumerator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

using Platform::DeviceChangeEvent;
using Platform::LinuxDeviceWatcher;

namespace {

const QByteArray RootLine = "21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
const QByteArray ProcLine = "22 21 0:20 / /proc rw,nosuid - proc proc rw\n";
const QByteArray UsbLine = "40 21 8:17 / /media/usb\\040stick rw shared:7 master:2 - vfat /dev/sdb1 rw\n";

// A block-device folder and mount table of our own.
class WatcherFolder {
public:
    WatcherFolder()
    {
        QDir(dir.path()).mkpath(QStringLiteral("dev"));
        addDisk(QStringLiteral("sda"), "100");
        addPartition(QStringLiteral("sda"), QStringLiteral("sda1"));
        addDisk(QStringLiteral("sdb"), "50");
        writeMounts(RootLine + ProcLine);
    }
    QString path(const QString& relative) const { return QDir(dir.path()).filePath(relative); }
    void write(const QString& relative, const QByteArray& bytes)
    {
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    void addDisk(const QString& name, const QByteArray& size)
    {
        QDir(dir.path()).mkpath(QStringLiteral("block/") + name);
        write(QStringLiteral("block/%1/size").arg(name), size + '\n');
        write(QStringLiteral("dev/") + name, QByteArray());
    }
    void addPartition(const QString& disk, const QString& name)
    {
        QDir(dir.path()).mkpath(QStringLiteral("block/%1/%2").arg(disk, name));
        write(QStringLiteral("block/%1/%2/partition").arg(disk, name), "1\n");
    }
    void writeMounts(const QByteArray& text) { write(QStringLiteral("mountinfo"), text); }
    // A loop device as the system shows it: always there, with a backing
    // file and a size while an image is attached.
    void setLoop(const QString& name, const QString& image)
    {
        QDir(dir.path()).mkpath(QStringLiteral("block/") + name);
        if (image.isEmpty()) {
            QDir(path(QStringLiteral("block/%1/loop").arg(name))).removeRecursively();
            write(QStringLiteral("block/%1/size").arg(name), "0\n");
            return;
        }
        QDir(dir.path()).mkpath(QStringLiteral("block/%1/loop").arg(name));
        write(QStringLiteral("block/%1/loop/backing_file").arg(name), image.toUtf8() + '\n');
        write(QStringLiteral("block/%1/size").arg(name), "2048\n");
    }

    QTemporaryDir dir;
};

struct Recorder {
    explicit Recorder(LinuxDeviceWatcher& watcher)
    {
        watcher.setHandler([this](const DeviceChangeEvent& e) {
            switch (e.kind) {
            case DeviceChangeEvent::Kind::DevicesChanged:
                events << QStringLiteral("devices");
                break;
            case DeviceChangeEvent::Kind::VolumeArrived:
                events << QStringLiteral("arrived %1 %2").arg(e.volume, e.source);
                break;
            case DeviceChangeEvent::Kind::VolumeRemoved:
                events << QStringLiteral("removed %1 %2").arg(e.volume, e.source);
                break;
            case DeviceChangeEvent::Kind::DeviceEvent:
                events << QStringLiteral("device %1 %2").arg(e.handle).arg(int(e.deviceEvent));
                break;
            }
        });
    }
    QStringList take() { return std::exchange(events, QStringList()); }
    QStringList events;
};

TEST(DeviceChangeWatcher, MountTableKeepsBlockVolumesWithTheirPaths)
{
    const QHash<QString, QString> mounts = LinuxDeviceWatcher::parseMountInfo(
        RootLine + ProcLine + UsbLine + "garbage\n\n23 21 0:5 / /x rw - tmpfs\n");
    EXPECT_EQ(mounts.size(), 2);
    EXPECT_EQ(mounts.value(QStringLiteral("/")), QStringLiteral("/dev/sda1"));
    EXPECT_EQ(mounts.value(QStringLiteral("/media/usb stick")), QStringLiteral("/dev/sdb1"));
}

TEST(DeviceChangeWatcher, PollingTurnsDifferencesIntoEvents)
{
    WatcherFolder root;
    LinuxDeviceWatcher watcher(root.path(QStringLiteral("mountinfo")), root.path(QStringLiteral("block")));
    Recorder recorder(watcher);

    quint32 error = 0;
    EXPECT_EQ(watcher.watchDevice(root.path(QStringLiteral("dev/none")), &error), 0);
    EXPECT_EQ(error, 2u);
    const int sda = watcher.watchDevice(root.path(QStringLiteral("dev/sda")), &error);
    const int sdb = watcher.watchDevice(root.path(QStringLiteral("dev/sdb")), &error);
    ASSERT_GT(sda, 0);
    ASSERT_GT(sdb, 0);
    watcher.start(3600000);
    watcher.poll();
    EXPECT_EQ(recorder.take(), QStringList()) << "nothing changed";

    root.addDisk(QStringLiteral("sdc"), "0");
    root.addPartition(QStringLiteral("sda"), QStringLiteral("sda2"));
    root.write(QStringLiteral("block/sdb/size"), "0\n");
    watcher.poll();
    EXPECT_EQ(recorder.take(), (QStringList{"devices", QStringLiteral("device %1 0").arg(sda),
                                            QStringLiteral("device %1 3").arg(sdb)}));

    root.write(QStringLiteral("block/sdb/size"), "50\n");
    root.writeMounts(RootLine + ProcLine + UsbLine);
    watcher.poll();
    EXPECT_EQ(recorder.take(), (QStringList{QStringLiteral("device %1 2").arg(sdb),
                                            "arrived /media/usb stick /dev/sdb1"}));

    // An unreadable table is no reason to report every volume gone.
    QFile::remove(root.path(QStringLiteral("mountinfo")));
    watcher.poll();
    EXPECT_EQ(recorder.take(), QStringList());
    root.writeMounts(RootLine + ProcLine);
    watcher.poll();
    EXPECT_EQ(recorder.take(), QStringList{"removed /media/usb stick /dev/sdb1"});

    watcher.unwatchDevice(sda);
    root.addPartition(QStringLiteral("sda"), QStringLiteral("sda3"));
    watcher.poll();
    EXPECT_EQ(recorder.take(), QStringList());
}

// Loop devices are there from boot on, unused: an image attached to one (or
// detached from it) changes the set of disks just as a disk that comes or goes.
TEST(DeviceChangeWatcher, AttachingAndDetachingALoopDeviceChangesTheDisks)
{
    WatcherFolder root;
    root.setLoop(QStringLiteral("loop0"), QString());
    root.setLoop(QStringLiteral("loop1"), QStringLiteral("/images/one.img"));
    LinuxDeviceWatcher watcher(root.path(QStringLiteral("mountinfo")), root.path(QStringLiteral("block")));
    Recorder recorder(watcher);
    watcher.start(3600000);
    watcher.poll();
    EXPECT_EQ(recorder.take(), QStringList());

    root.setLoop(QStringLiteral("loop0"), QStringLiteral("/images/two.img"));
    watcher.poll();
    EXPECT_EQ(recorder.take(), QStringList{"devices"}) << "attached";
    root.setLoop(QStringLiteral("loop1"), QString());
    watcher.poll();
    EXPECT_EQ(recorder.take(), QStringList{"devices"}) << "detached";
    root.setLoop(QStringLiteral("loop2"), QString());
    watcher.poll();
    EXPECT_EQ(recorder.take(), QStringList()) << "a new unused loop device holds nothing";
}

// udev's block events say when to compare; what they report is what the
// comparison finds, and a change of a watched disk that it does not explain
// (a partition resized in place) is a layout change of that disk.
TEST(DeviceChangeWatcher, BlockEventsLeadToTheComparison)
{
    using Platform::BlockUevent;
    struct Case {
        const char* what;
        std::function<void(WatcherFolder&)> system;   // what changed in the folders
        QVector<BlockUevent> uevents;
        QStringList expected;   // "sda"/"sdb" stand for their handles
    };
    const BlockUevent changeSda{QStringLiteral("change"), QStringLiteral("sda"), QStringLiteral("sda"), false};
    const BlockUevent changeSda1{QStringLiteral("change"), QStringLiteral("sda1"), QStringLiteral("sda"), true};
    const BlockUevent addSda2{QStringLiteral("add"), QStringLiteral("sda2"), QStringLiteral("sda"), true};
    const BlockUevent changeSdb{QStringLiteral("change"), QStringLiteral("sdb"), QStringLiteral("sdb"), false};
    const BlockUevent addSdc{QStringLiteral("add"), QStringLiteral("sdc"), QStringLiteral("sdc"), false};
    const Case cases[] = {
        {"a watched disk changed in place", [](WatcherFolder&) {}, {changeSda}, {"device sda 0"}},
        {"one of its partitions changed", [](WatcherFolder&) {}, {changeSda1}, {"device sda 0"}},
        {"a partition added, with its disk's change",
         [](WatcherFolder& f) { f.addPartition(QStringLiteral("sda"), QStringLiteral("sda2")); },
         {changeSda, addSda2},
         {"device sda 0"}},
        {"the media gone", [](WatcherFolder& f) { f.write(QStringLiteral("block/sdb/size"), "0\n"); }, {changeSdb},
         {"device sdb 3"}},
        {"a disk added", [](WatcherFolder& f) { f.addDisk(QStringLiteral("sdc"), "10"); }, {addSdc}, {"devices"}},
        {"a disk nobody watches changed", [](WatcherFolder&) {},
         {{QStringLiteral("change"), QStringLiteral("sdc"), QStringLiteral("sdc"), false}}, {}},
        {"nothing the comparison finds", [](WatcherFolder&) {}, {addSdc}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WatcherFolder root;
        LinuxDeviceWatcher watcher(root.path(QStringLiteral("mountinfo")), root.path(QStringLiteral("block")));
        Recorder recorder(watcher);
        quint32 error = 0;
        const int sda = watcher.watchDevice(root.path(QStringLiteral("dev/sda")), &error);
        const int sdb = watcher.watchDevice(root.path(QStringLiteral("dev/sdb")), &error);
        watcher.start(3600000);
        c.system(root);
        for (const BlockUevent& e : c.uevents)
            watcher.handleUevent(e);
        EXPECT_TRUE(watcher.isSettling());
        EXPECT_EQ(recorder.take(), QStringList()) << "nothing before the burst settles";
        watcher.settle();
        QStringList expected;
        for (QString line : c.expected)
            expected << line.replace(QLatin1String("sda"), QString::number(sda))
                            .replace(QLatin1String("sdb"), QString::number(sdb));
        EXPECT_EQ(recorder.take(), expected);
    }

    // Events of other kinds call for nothing.
    WatcherFolder root;
    LinuxDeviceWatcher watcher(root.path(QStringLiteral("mountinfo")), root.path(QStringLiteral("block")));
    for (const char* action : {"bind", "unbind", "move", "online"})
        watcher.handleUevent({QLatin1String(action), QStringLiteral("sda"), QStringLiteral("sda"), false});
    EXPECT_FALSE(watcher.isSettling());
}

TEST(DeviceChangeWatcher, APartitionsDiskComesFromItsPath)
{
    using Platform::UdevBlockMonitor;
    EXPECT_EQ(UdevBlockMonitor::diskOfPath(QStringLiteral("/devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/"
                                                          "0:0:0:0/block/sda/sda1"),
                                           true),
              QStringLiteral("sda"));
    EXPECT_EQ(UdevBlockMonitor::diskOfPath(QStringLiteral("/devices/virtual/block/loop3"), false), QStringLiteral("loop3"));
    EXPECT_EQ(UdevBlockMonitor::diskOfPath(QStringLiteral("/devices/virtual/block/loop3/loop3p2"), true),
              QStringLiteral("loop3"));
    EXPECT_EQ(UdevBlockMonitor::diskOfPath(QString(), true), QString());
}

// The same with the system's own loop devices: attaches an image file with
// losetup, which only root may do.
TEST(DeviceChangeWatcher, ARealLoopDeviceIsFoundByThePoll)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "attaching a loop device needs root";
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("loop.img"));
    {
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(1 << 20));
    }
    LinuxDeviceWatcher watcher;
    Recorder recorder(watcher);
    watcher.start(3600000);
    QProcess attach;
    attach.start(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image});
    if (!attach.waitForFinished(10000) || attach.exitCode() != 0)
        GTEST_SKIP() << "losetup could not attach a loop device: "
                     << attach.readAllStandardError().trimmed().toStdString();
    const QString device = QString::fromLocal8Bit(attach.readAllStandardOutput()).trimmed();
    bool attached = true;
    const auto detach = qScopeGuard([&] {
        if (attached)
            QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), device});
    });
    watcher.poll();
    EXPECT_TRUE(recorder.take().contains(QStringLiteral("devices"))) << device.toStdString() << " attached";
    QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), device});
    attached = false;
    watcher.poll();
    const QStringList seen = recorder.take();
    // Another program attaching its own image at once takes the lowest free
    // node, ours: the poll then sees the same devices.
    if (!seen.contains(QStringLiteral("devices"))
        && QFileInfo::exists(QStringLiteral("/sys/block/%1/loop/backing_file").arg(QFileInfo(device).fileName())))
        GTEST_SKIP() << device.toStdString() << " was taken by another program as soon as it was detached";
    EXPECT_TRUE(seen.contains(QStringLiteral("devices"))) << device.toStdString() << " detached";
}

}



namespace {

// The window and tree as the monitor sees them: one disk, the loop device the
// test attaches, and whatever it mounts lies on it.
class LoopHost : public Framework::IDeviceChangeHost {
public:
    bool tryLockRefresh() override { return true; }
    void unlockRefresh() override {}
    bool rescanDevices() override
    {
        ++rescans;
        return true;
    }
    NodeCore* findDeviceOfVolume(const QString& mountPoint, const QString&) override
    {
        volumes << mountPoint;
        return &loop;
    }
    QString deviceName(NodeCore*) const override { return node; }
    QString platformName(NodeCore*) const override { return node; }
    void updateDevice(NodeCore*) override { ++updates; }
    bool isBusy(NodeCore*) const override { return false; }
    void log(const QString&, quint32) override {}

    NodeCore loop;
    QString node;
    int rescans = 0;
    int updates = 0;
    QStringList volumes;
};

QString run(const QString& program, const QStringList& arguments, bool* ok)
{
    QProcess process;
    process.start(program, arguments);
    *ok = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// An image of 8 MiB made at the path and attached as a loop device: its
// node, or empty when either failed.
QString attachImage(const QString& image)
{
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(8 << 20))
        return QString();
    file.close();
    bool ok = false;
    const QString node = run(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image}, &ok);
    return ok ? node : QString();
}

}

// Without the poll, the system's own events bring a loop device's attaching
// and detaching to the tree's re-scan, and its change of size and a volume
// mounted from it to the postponed update of its disk.
TEST(DeviceChangeWatcher, ARealLoopDeviceReachesTheRefreshWithoutThePoll)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "attaching a loop device needs root";
    TOOLKIT_REQUIRE_TOOL("losetup", "mount");
    TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");
    TOOLKIT_REQUIRE_TOOL("mount", "mount");
    LinuxDeviceWatcher watcher;
    LoopHost host;
    Framework::ManualMonitorTimers timers;
    Framework::DeviceChangeMonitor monitor(host, watcher, &timers);
    watcher.start();
    TOOLKIT_REQUIRE(!watcher.isPolling(), "no block events here: " + watcher.pollReason().toStdString());

    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("loop.img"));
    host.node = attachImage(image);
    if (host.node.isEmpty())
        GTEST_SKIP() << "losetup could not attach a loop device";
    bool ok = false;
    bool attached = true;
    const QString mountPoint = dir.filePath(QStringLiteral("mnt"));
    bool mounted = false;
    const auto cleanUp = qScopeGuard([&] {
        if (mounted)
            QProcess::execute(QStringLiteral("umount"), {mountPoint});
        if (attached)
            QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), host.node});
    });
    EXPECT_TRUE(TestUtil::WaitFor([&] { return host.rescans >= 1; }, 10000)) << host.node.toStdString() << " attached";

    // The disk grows under a watcher of it: no partition and no media changed,
    // only the disk, which udev alone tells.
    monitor.onDeviceAdded(&host.loop);
    ASSERT_EQ(monitor.registeredDevices().size(), 1);
    {
        QFile file(image);
        ASSERT_TRUE(file.resize(12 << 20));
    }
    run(QStringLiteral("losetup"), {QStringLiteral("-c"), host.node}, &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(TestUtil::WaitFor([&] { return monitor.isUpdatePostponed(); }, 10000)) << "the disk's new size";
    timers.advance(Framework::DeviceChangeMonitor::PostponeMs);
    EXPECT_EQ(host.updates, 1);

    run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), host.node}, &ok);
    ASSERT_TRUE(ok);
    QDir().mkpath(mountPoint);
    run(QStringLiteral("mount"), {host.node, mountPoint}, &mounted);
    ASSERT_TRUE(mounted) << "mount " << host.node.toStdString();
    EXPECT_TRUE(TestUtil::WaitFor([&] { return host.volumes.contains(mountPoint); }, 10000)) << "mounted";
    host.volumes.clear();
    mounted = QProcess::execute(QStringLiteral("umount"), {mountPoint}) != 0;
    EXPECT_TRUE(TestUtil::WaitFor([&] { return host.volumes.contains(mountPoint); }, 10000)) << "unmounted";

    monitor.onDeviceRemoved(&host.loop);
    const int before = host.rescans;
    QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), host.node});
    attached = false;
    EXPECT_TRUE(TestUtil::WaitFor([&] { return host.rescans > before; }, 10000)) << "detached";
    EXPECT_FALSE(watcher.isPolling());
}

// "losetup -d" of a loop device the program holds open only asks the system
// to let it go at its last close, and no event says so: the disk's update,
// which closes the program's handle, must still come, else the device stays
// attached as long as the program runs. (Whether the detach then ends is the
// kernel's test: any other program may hold the device too.)
TEST(DeviceChangeWatcher, ADetachWaitingForTheProgramsHandleReachesTheDisksUpdate)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "attaching a loop device needs root";
    TOOLKIT_REQUIRE_TOOL("losetup", "mount");
    LinuxDeviceWatcher watcher;
    LoopHost host;
    Framework::ManualMonitorTimers timers;
    Framework::DeviceChangeMonitor monitor(host, watcher, &timers);
    watcher.start(200);
    TOOLKIT_REQUIRE(!watcher.isPolling(), "no block events here: " + watcher.pollReason().toStdString());

    QTemporaryDir dir;
    host.node = attachImage(dir.filePath(QStringLiteral("held.img")));
    if (host.node.isEmpty())
        GTEST_SKIP() << "losetup could not attach a loop device";
    QFile handle(host.node);
    bool attached = true;
    const auto cleanUp = qScopeGuard([&] {
        handle.close();
        if (attached)
            QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), host.node});
    });
    EXPECT_TRUE(TestUtil::WaitFor([&] { return host.rescans >= 1; }, 10000)) << host.node.toStdString() << " attached";
    ASSERT_TRUE(handle.open(QIODevice::ReadOnly)) << handle.errorString().toStdString();
    monitor.onDeviceAdded(&host.loop);
    ASSERT_EQ(monitor.registeredDevices().size(), 1);
    // The attach's own events may come late on a busy machine: each update
    // they ask for runs until a whole second passes with none, so that
    // nothing waits for the disk when the detach comes.
    for (int quiet = 0; quiet < 10; ++quiet) {
        TestUtil::WaitFor([] { return false; }, 1000);
        if (!monitor.isUpdatePostponed())
            break;
        timers.advance(Framework::DeviceChangeMonitor::PostponeMs);
    }
    ASSERT_FALSE(monitor.isUpdatePostponed());
    const int updates = host.updates;

    const QString backing =
        QStringLiteral("/sys/block/%1/loop/backing_file").arg(QFileInfo(host.node).fileName());
    ASSERT_EQ(QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), host.node}), 0);
    attached = false;
    ASSERT_TRUE(QFileInfo::exists(backing)) << "the system let the device go at once: nothing waits here";
    EXPECT_TRUE(TestUtil::WaitFor([&] { return monitor.isUpdatePostponed(); }, 10000)) << "the detach asked";
    timers.advance(Framework::DeviceChangeMonitor::PostponeMs);
    EXPECT_EQ(host.updates, updates + 1);
}

// The kernel names its disks "\\.\PhysicalDriveN": the watcher finds their
// device nodes. An image file has no block device: nothing to watch and no
// error; only a name that leads nowhere is one.
TEST(DeviceChangeWatcher, LogicalNamesReachTheirNodesAndImageFilesAreNoError)
{
    WatcherFolder root;
    LinuxDeviceWatcher watcher(root.path(QStringLiteral("mountinfo")), root.path(QStringLiteral("block")));
    Platform::FakeStorageEnumerator machine;
    Platform::DiskRecord sdb;
    sdb.name = QStringLiteral("sdb");
    sdb.node = root.path(QStringLiteral("dev/sdb"));
    sdb.logicalName = QStringLiteral("\\\\.\\PhysicalDrive1");
    machine.disks << sdb;
    Platform::IStorageEnumerator* previous = Platform::SetStorageEnumerator(&machine);
    quint32 error = 99;
    EXPECT_GT(watcher.watchDevice(QStringLiteral("\\\\.\\PhysicalDrive1"), &error), 0);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(watcher.watchDevice(QStringLiteral("\\\\.\\PhysicalDrive5"), &error), 0);
    EXPECT_EQ(error, 2u);
    root.write(QStringLiteral("disk.img"), QByteArray(512, '\0'));
    error = 99;
    EXPECT_EQ(watcher.watchDevice(root.path(QStringLiteral("disk.img")), &error), 0);
    EXPECT_EQ(error, 0u) << "an image file is no failure";
    error = 99;
    EXPECT_EQ(watcher.watchDevice(QStringLiteral("device-12D-21543"), &error), 0);
    EXPECT_EQ(error, 0u) << "a disk of the program's own has nothing to watch";
    Platform::SetStorageEnumerator(previous);
}
