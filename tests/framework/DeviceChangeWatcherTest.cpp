#include "platform/DeviceWatcherLinux.h"

#include "TestPrinters.h"

#include "Kernel/StorageEnumerator.h"

#include <QDir>
#include <QFile>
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
    EXPECT_TRUE(recorder.take().contains(QStringLiteral("devices"))) << device.toStdString() << " detached";
}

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
