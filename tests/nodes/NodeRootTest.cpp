#include "NodeTestSupport.h"

#include "ApplicationLog.h"
#include "DeviceFlags.h"
#include "GenericError.h"
#include "Kernel/CDevice.h"
#include "NodeComputer.h"
#include "NodeDevice.h"
#include "NodePartition.h"
#include "Property.h"
#include "SettingsXml.h"
#include "platform/DiskLocation.h"

#include "Kernel/KernelTexts.h"
#include "Themes.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>

#include <atomic>

namespace {

using NodeTest::RootFixture;
using NodeTest::run;
using NodeTest::sparseFile;

TEST_F(RootFixture, MountedImageIsADeviceNodeWithItsTextsAndFlags)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    const QString path = mbrImage();
    QSignalSpy added(root.get(), &NodeRoot::deviceAdded);
    NodeDevice* node = mount(path);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(root->imageDevices(), QList<NodeDevice*>{node});
    EXPECT_EQ(node->parent(), static_cast<NodeCore*>(root.get()));

    const quint32 flags = node->flags();
    EXPECT_TRUE(flags & DeviceFlags::DiskImage);
    EXPECT_TRUE(flags & DeviceFlags::Fixed);
    EXPECT_FALSE(flags & DeviceFlags::NotInitialized);
    EXPECT_FALSE(flags & DeviceFlags::SmartReady);
    EXPECT_TRUE(node->testAny(+NodeAttr::Ready));
    EXPECT_TRUE(node->testAny(+NodeAttr::Populated));

    DiskImages::Descriptor descriptor;
    descriptor.addFile(path);
    EXPECT_EQ(node->key(), descriptor.normalizedName());
    EXPECT_TRUE(node->title().startsWith(QStringLiteral("Disk Image ")));
    EXPECT_EQ(node->text(NodePropertyId::Info), QStringLiteral("Loaded from %1").arg(path));
    EXPECT_EQ(node->text(NodePropertyId::Partitioning), QStringLiteral("MBR (Basic)"));
    EXPECT_EQ(node->text(NodePropertyId::Status), QStringLiteral("Ready"));
    EXPECT_TRUE(node->text(NodePropertyId::BiosName).isEmpty());
    EXPECT_EQ(node->sectorCount(), quint64(64 << 20) / 512);
    EXPECT_FALSE(node->icon().isNull());
    EXPECT_EQ(node->data(NodePropertyId::Title, Qt::ForegroundRole).value<QColor>(),
              ThemePalette::current().color(QStringLiteral("node/image")));
    EXPECT_TRUE(node->toolTip(0).startsWith(node->title()));
    EXPECT_EQ(root->findImage(path), node);
    EXPECT_EQ(root->findDevice(node->title().toLower()), node);
}

// A VHD made by qemu-img from the MBR image: the same partitions, as a disk image of its kind.
TEST_F(RootFixture, AVhdImageIsADeviceNodeWithThePartitionsOfItsDisk)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("qemu-img", "qemu-utils");
    const QString raw = mbrImage();
    const QString vhd = dir.filePath(QStringLiteral("disk.vhd"));
    run(QStringLiteral("qemu-img"), {"convert", "-q", "-f", "raw", "-O", "vpc", raw, vhd});
    DiskImages::Descriptor descriptor(vhd);
    descriptor.imageType = StorageKindVirtualPC;
    NodeDevice* node = root->mountImage(descriptor);
    ASSERT_NE(node, nullptr);
    NodeDevice* plain = mount(raw);
    ASSERT_NE(plain, nullptr);

    EXPECT_TRUE(node->flags() & DeviceFlags::DiskImage);
    EXPECT_FALSE(node->flags() & DeviceFlags::NotInitialized);
    EXPECT_EQ(node->text(NodePropertyId::Type), QString(GetStorageKindName(StorageKindVirtualPC)));
    EXPECT_EQ(node->text(NodePropertyId::Partitioning), QStringLiteral("MBR (Basic)"));
    EXPECT_EQ(node->text(NodePropertyId::Info), QStringLiteral("Loaded from %1").arg(vhd));
    EXPECT_EQ(node->key(), descriptor.normalizedName());
    EXPECT_FALSE(node->icon().isNull());
    const auto starts = [](NodeDevice* device) {
        QList<quint64> list;
        for (const PartitionRecord& record : device->partitionLayout())
            list << record.first;
        return list;
    };
    EXPECT_EQ(starts(node), starts(plain));
    EXPECT_EQ(node->partitionCreationFlags(), plain->partitionCreationFlags());
    EXPECT_EQ(root->findImage(vhd), node);
}

TEST_F(RootFixture, MountingTwiceWarnsAndKeepsOneNode)
{
    const QString path = sparseFile(dir, QStringLiteral("raw.img"), 1 << 20);
    ASSERT_NE(mount(path), nullptr);
    try {
        mount(path);
        FAIL() << "mounted twice";
    } catch (const GenericError& error) {
        EXPECT_EQ(error.type(), 2);
        EXPECT_EQ(error.text(), QStringLiteral("Disk image from file '%1' is already opened").arg(path));
    }
    EXPECT_EQ(root->imageDevices().size(), 1);
}

TEST_F(RootFixture, MissingImageIsDroppedFromTheAutoMountList)
{
    const QString missing = dir.filePath(QStringLiteral("gone.img"));
    const QString kept = dir.filePath(QStringLiteral("kept.img"));
    SettingsXmlElement list = SettingsXml::instance()->rootChild("storages").child("mounted-images");
    list.clear(false);
    list.appendChild("image").setText(missing);
    list.appendChild("image").setText(kept);
    try {
        mount(missing);
        FAIL() << "mounted a missing file";
    } catch (const GenericError& error) {
        EXPECT_EQ(error.type(), 0);
        EXPECT_EQ(error.text(), QStringLiteral("Disk Image file '%1' is missing").arg(missing));
    }
    EXPECT_EQ(list.textsByTag("image"), QStringList{kept});
    EXPECT_TRUE(root->imageDevices().isEmpty());
}

TEST_F(RootFixture, EventsForPartitionsAndRepeatedAdditionsChangeNothing)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    NodeDevice* node = mount(mbrImage());
    ASSERT_NE(node, nullptr);
    QSignalSpy added(root.get(), &NodeRoot::deviceAdded);
    root->onKernelStorage(StorageEvent{node->device(), Added, false});
    ASSERT_GT(node->device()->GetChildCount(), 0);
    root->onKernelStorage(StorageEvent{node->device()->GetChild(0), Removed, false});
    EXPECT_EQ(added.count(), 0);
    EXPECT_EQ(root->imageDevices(), QList<NodeDevice*>{node});

    QSignalSpy removed(root.get(), &NodeRoot::deviceRemoved);
    root->kernelRoot()->RemoveDevice(node->device());
    ASSERT_TRUE(TestUtil::WaitFor([&] { return removed.count() == 1; }));
    EXPECT_TRUE(root->imageDevices().isEmpty());
}

// The kernel takes a disk away while its node is still being read: the
// removal waits for the reading to end (the kernel deletes the disk after it),
// and the node is not listed.
TEST_F(RootFixture, ADiskRemovedWhileItsNodeIsReadIsNotListed)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    const QString path = mbrImage();
    cRoot* kernel = root->kernelRoot();
    std::atomic<bool> removalArrived{false};
    QObject::connect(root.get(), &NodeRoot::kernelStorage, [&](const StorageEvent& event) {
        if (event.kind == Removed && event.object && event.object->GetKind() == StorageLevelDevice)
            removalArrived = true;
    });
    // The first partition node asks for the removal and goes on once it has
    // reached the root; the other partitions are read after that.
    std::atomic<int> made{0};
    NodeDevice::setPartitionNodeFactory([&](cStorage* partition, NodeDevice* parent) -> NodeStatic* {
        if (made++ == 0) {
            kernel->RemoveDevice(parent->device());
            for (int waited = 0; !removalArrived && waited < TestUtil::Scaled(20000); ++waited)
                QThread::msleep(1);
        }
        return new NodePartition(partition, parent);
    });
    const auto restore = qScopeGuard([] { NodeDevice::setPartitionNodeFactory(nullptr); });
    QSignalSpy added(root.get(), &NodeRoot::deviceAdded);

    try {
        mount(path);
        ADD_FAILURE() << "a removed disk was mounted";
    } catch (const GenericError& error) {
        EXPECT_EQ(error.text(), QStringLiteral("Unable to identify opened disk image."));
    }
    EXPECT_TRUE(removalArrived);
    EXPECT_GT(made, 1);
    EXPECT_EQ(added.count(), 0);
    EXPECT_TRUE(root->imageDevices().isEmpty());
    EXPECT_EQ(kernel->GetDeviceCount(), 0);
}

// A real enumeration over disks whose nodes are files: the refresh events, one
// node per disk under the computer, and a rescan that finds nothing new.
struct MachineFixture : RootFixture {
    void addDisk(const QString& name, quint16 number)
    {
        Platform::DiskRecord disk;
        disk.name = name;
        disk.node = sparseFile(dir, name, 1 << 20);
        disk.number = number;
        disk.sizeBytes = 1 << 20;
        disk.model = QStringLiteral("Model %1").arg(name);
        disk.serial = "SER" + name.toLatin1();
        disk.logicalName = QStringLiteral("\\\\.\\PhysicalDrive%1").arg(number);
        machine.disks << disk;
    }
    void refresh()
    {
        // The kernel takes a new refresh once its last one has ended, which
        // may come a little after that one's announcement.
        ASSERT_TRUE(TestUtil::WaitFor([&] { return root->kernelRoot()->IsInitFinished(); }, 20000));
        QSignalSpy completed(root.get(), &NodeRoot::refreshCompleted);
        root->refreshStorages(2);
        ASSERT_TRUE(TestUtil::WaitFor([&] { return completed.count() == 1; }, 20000));
    }
};

TEST_F(MachineFixture, RefreshListsEachDiskOnceUnderTheComputer)
{
    addDisk("sda", 0);
    addDisk("sdb", 1);
    QSignalSpy started(root.get(), &NodeRoot::refreshStarted);
    QSignalSpy added(root.get(), &NodeRoot::deviceAdded);
    refresh();
    ASSERT_EQ(started.count(), 1);
    EXPECT_TRUE(started.first().first().toBool());
    EXPECT_EQ(added.count(), 2);
    const QList<NodeDevice*> disks = root->computer()->devices();
    ASSERT_EQ(disks.size(), 2);
    EXPECT_FALSE(root->testAny(+NodeAttr::Busy));
    EXPECT_EQ(disks.at(0)->text(NodePropertyId::BiosName), QStringLiteral("80h"));
    EXPECT_EQ(disks.at(1)->text(NodePropertyId::BiosName), QStringLiteral("81h"));
    EXPECT_TRUE(disks.at(0)->key().startsWith(QStringLiteral("disk-Model-sda")));

    // The same devices announced again, and a second refresh: still one node each.
    root->onKernelStorage(StorageEvent{disks.at(0)->device(), Added, false});
    refresh();
    EXPECT_EQ(root->computer()->devices().size(), 2);
    EXPECT_FALSE(root->rescanDevices());
    EXPECT_EQ(root->computer()->devices().size(), 2);
}

namespace {

// The value of the first row of that title anywhere in the tree; empty when none.
QString propertyValue(const PropertyItem* item, const QString& title)
{
    if (item->title == title)
        return item->value;
    for (int i = 0; i < item->childCount(); ++i) {
        const QString found = propertyValue(item->child(i), title);
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

}

// One image attached twice gives two disks alike in everything but their
// nodes: the properties name them, and a partition's own node where the
// system has one, else the disk's it lies on.
TEST_F(MachineFixture, PropertiesNameTheDiskAndPartitionNodes)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    addDisk("loop7", 0);
    addDisk("loop8", 1);
    for (const Platform::DiskRecord& disk : machine.disks) {
        run(QStringLiteral("sfdisk"), {QStringLiteral("--no-reread"), QStringLiteral("-q"), disk.node},
            "label: dos\nstart=64, size=1984, type=6\n");
        run(QStringLiteral("mkfs.fat"), {QStringLiteral("--offset=64"), QStringLiteral("-n"), QStringLiteral("TWICE"),
                                         disk.node, QStringLiteral("992")});
    }
    // The first lists its partition as a volume of its own, as with partition scanning.
    Platform::VolumeRecord partition;
    partition.name = QStringLiteral("loop7p1");
    partition.node = dir.filePath(QStringLiteral("loop7p1"));
    partition.sizeBytes = 1984 * 512;
    partition.hostDisk = QStringLiteral("loop7");
    partition.extents = {{QStringLiteral("loop7"), 64 * 512, 1984 * 512}};
    {
        QFile whole(machine.disks[0].node);
        QFile own(partition.node);
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly) && whole.seek(64 * 512) && own.open(QIODevice::WriteOnly));
        own.write(whole.read(1984 * 512));
    }
    machine.volumes << partition;
    refresh();
    const QList<NodeDevice*> disks = root->computer()->devices();
    ASSERT_EQ(disks.size(), 2);
    const struct {
        const char* what;
        QString disk;
        QString partition;
    } cases[] = {
        {"with its partition listed", machine.disks[0].node, partition.node},
        {"without", machine.disks[1].node, QStringLiteral("none; on %1").arg(machine.disks[1].node)},
    };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].what);
        const std::unique_ptr<PropertyItem> diskProperties(disks[i]->properties());
        EXPECT_EQ(propertyValue(diskProperties.get(), QStringLiteral("Device Node")), cases[i].disk);
        NodePartition* first = NodeTest::firstVolume(disks[i]);
        ASSERT_NE(first, nullptr);
        const std::unique_ptr<PropertyItem> partitionProperties(first->properties());
        EXPECT_EQ(propertyValue(partitionProperties.get(), QStringLiteral("Device Node")), cases[i].partition);
    }
}

// Without a stored word the refresh enumerates what the program's default
// says: the editor's default takes virtual disks (pools, volume groups) in;
// a stored word wins over it.
TEST_F(MachineFixture, TheRefreshFollowsTheProgramsDefaultForVirtualDisks)
{
    const quint32 previous = StorageInitKey().defaultValue;
    const SettingsXmlElement storages = SettingsXml::instance()->rootChild(QStringLiteral("storages"));
    const struct {
        const char* stored;   // null: no stored word
        quint32 programDefault;
        bool virtualDisks;
    } cases[] = {{nullptr, 0x1038, true}, {nullptr, 0x38, false}, {"56", 0x1038, false}, {"4152", 0x38, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "none");
        SCOPED_TRACE(c.programDefault);
        StorageInitKey().defaultValue = c.programDefault;
        if (c.stored)
            storages.writeAttribute(QStringLiteral("init"), QString::fromLatin1(c.stored));
        else
            storages.removeAttribute(QStringLiteral("init"));
        refresh();
        EXPECT_EQ(root->kernelRoot()->IsVirtualDevicesEnabled(), c.virtualDisks);
    }
    storages.removeAttribute(QStringLiteral("init"));
    StorageInitKey().defaultValue = previous;
}

// A refresh asked for while the last one still ends is run after it, not dropped.
TEST_F(MachineFixture, ARefreshAskedForDuringAnotherRunsAfterIt)
{
    addDisk("sda", 0);
    QSignalSpy started(root.get(), &NodeRoot::refreshStarted);
    QSignalSpy completed(root.get(), &NodeRoot::refreshCompleted);
    root->refreshStorages(0);
    root->refreshStorages(2);
    root->refreshStorages(0);
    ASSERT_TRUE(TestUtil::WaitFor([&] { return completed.count() == 2; }, 20000));
    ASSERT_EQ(started.count(), 2);
    EXPECT_FALSE(started.at(0).first().toBool());
    EXPECT_TRUE(started.at(1).first().toBool()) << "the full refresh asked for meanwhile wins";
    EXPECT_EQ(root->computer()->devices().size(), 1);
}

// The disk holding a mounted folder, by the system's mount table.
TEST_F(MachineFixture, TheDiskOfAMountPoint)
{
    addDisk("sda", 0);
    refresh();
    ASSERT_EQ(root->computer()->devices().size(), 1);
    NodeDevice* disk = root->computer()->devices().first();
    NodesPlatform::FakeVolumeLocator locator;
    locator.disks.insert(QStringLiteral("/mnt/data"), disk->text(NodePropertyId::PlatformName));
    NodesPlatform::setVolumeLocator(&locator);
    EXPECT_EQ(root->findDeviceByLetter(QStringLiteral("/mnt/data")), disk);
    EXPECT_EQ(root->findDeviceByLetter(QStringLiteral("/mnt/other")), nullptr);
    EXPECT_EQ(root->findDeviceByLetter(QString()), nullptr);
    EXPECT_EQ(root->findDeviceOfVolume(QStringLiteral("/mnt/data"), QString()), disk);
    NodesPlatform::setVolumeLocator(nullptr);
}

TEST_F(MachineFixture, ABusyDeviceListMeansNoNodeAndNoAnnouncement)
{
    addDisk("sda", 0);
    // The kernel lists the disk before the tree follows its events.
    cRoot* kernel = CreateRoot();
    ASSERT_TRUE(kernel->StartInit(true, true, true, true, true, true, true, false));
    ASSERT_TRUE(TestUtil::WaitFor([&] { return kernel->IsInitFinished(); }, 20000));
    ASSERT_EQ(kernel->GetDeviceCount(), 1);
    root.reset(new NodeRoot(kernel));
    QSignalSpy added(root.get(), &NodeRoot::deviceAdded);

    QMutex release;
    release.lock();
    QSemaphore held;
    std::unique_ptr<QThread> holder(QThread::create([&] {
        QMutexLocker lock(&root->computer()->mutex());
        held.release();
        QMutexLocker wait(&release);
    }));
    holder->start();
    held.acquire();
    EXPECT_EQ(root->addDevice(kernel->GetDevice(0)), nullptr);
    EXPECT_EQ(added.count(), 0);
    EXPECT_TRUE(root->computer()->devices().isEmpty());
    release.unlock();
    holder->wait();

    EXPECT_NE(root->addDevice(kernel->GetDevice(0)), nullptr);
    EXPECT_EQ(added.count(), 1);
}

TEST_F(RootFixture, HangTimerReportsOnlyAPendingDeviceText)
{
    QSignalSpy hang(root.get(), &NodeRoot::deviceHang);
    root->onHangTimer();
    EXPECT_EQ(hang.count(), 0);
    root->onKernelDebug(DebugEvent{nullptr, 0, DebugStatusText, QStringLiteral("/dev/sdz")});
    root->onKernelDebug(DebugEvent{nullptr, 0, DebugOpen, QStringLiteral("other")});
    root->onHangTimer();
    ASSERT_EQ(hang.count(), 1);
    EXPECT_EQ(hang.first().first().toString(), QStringLiteral("/dev/sdz"));
}

// A failed system call is logged with the device node the call reached (not
// the mount point that names the volume) and the system's own reason where
// the platform has them; otherwise with the path and the code's text.
TEST_F(RootFixture, PlatformMessagesNameTheNodeAndTheSystemsReason)
{
    struct Case {
        PlatformEvent event;
        QString line;
    };
    const QString unknownError = GenericError::systemErrorText(1117);
    // The Linux call and its errno by name, never a foreign call name with a
    // code whose text belongs to another error.
    const Case cases[] = {
        {{18, "/", 0, 0, 5, "/dev/sda2", "Operation not permitted", 1},
         "Platform Message - open; File Name: /dev/sda2; Position: 0; Block: 0; System Error: EPERM, errno 1 "
         "(Operation not permitted)"},
        {{21, "/media/stick", 4096, 512, 1117, "/dev/sdb1", ""},
         "Platform Message - preadv; File Name: /dev/sdb1; Position: 4096; Block: 512; System Error: 1117 ("
             + unknownError + ")"},
        // A name with its own place markers stays as it is.
        {{22, "/tmp/100%3 %1.img", 8, 16, 112, "", "No space left on device", 28},
         "Platform Message - pwrite; File Name: /tmp/100%3 %1.img; Position: 8; Block: 16; System Error: ENOSPC, "
         "errno 28 (No space left on device)"},
    };
    ApplicationLog* log = ApplicationLog::instance();
    ASSERT_NE(log, nullptr);
    for (const Case& c : cases) {
        log->clear();
        root->onKernelPlatform(c.event);
        ASSERT_EQ(log->topLevelCount(), 1);
        EXPECT_EQ(log->topLevelAt(0)->text().toStdString(), c.line.toStdString());
    }
    log->clear();
}
}

#include "Kernel/Thread_CheckImage.h"

#include <QPointer>

#include <atomic>

namespace {

// The kernel root is ended with DeleteRootIfIdle, never deleted under a
// running job: the end waits for the job and delivers the root's queued calls
// meanwhile, which this job waits for at each of its progress reports.
TEST_F(RootFixture, KernelRootEndsOnlyOnceItsJobsHaveEnded)
{
    cRoot* kernel = root->kernelRoot();
    ASSERT_NE(kernel, nullptr);
    QPointer<cRoot> alive(kernel);
    const QString image = sparseFile(dir, QStringLiteral("disk.img"), 64 * 1024);
    QObject::connect(kernel, &cRoot::kernelProgress, kernel, [] {}, Qt::BlockingQueuedConnection);
    QThread* job = Thread_CheckImage::Start(kernel, Thread_CheckImage::TypeRaw, {image}, 512, 0);
    ASSERT_NE(job, nullptr);
    std::atomic<bool> jobEnded{false};
    QObject::connect(job, &QThread::finished, [&jobEnded] { jobEnded = true; });
    bool jobEndedFirst = false;
    QObject::connect(kernel, &QObject::destroyed, [&] { jobEndedFirst = jobEnded; });

    root.reset();
    EXPECT_TRUE(alive.isNull()) << "the root ends once its job has";
    EXPECT_TRUE(jobEndedFirst) << "the root was deleted under its running job";
}

}
