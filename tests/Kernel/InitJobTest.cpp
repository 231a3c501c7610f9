/*
 * Runs the root's device refresh against a fake machine whose disks are small files in a temporary
 * folder. A test fills the machine's disk list and starts a refresh. It then compares two results:
 * the storage events the root signalled, in order, and the devices the root lists afterwards. The
 * fake enumerator has to be in place before the root is created and stay until the root is
 * deleted. Since devices are compared by pointer, the tests can tell a disk that was kept from one
 * that was created anew.
 */
#include "KernelErrors.h"
#include "KernelTestDoubles.h"
#include "TestUtil.h"

#include "Root/CRoot.h"
#include "CPartition.h"
#include "CVolume.h"
#include "StorageEnumerator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Storage events as "kind:device key" texts, in the order they arrived.
struct EventLog : QObject {
    // Refresh empties this list before it starts; a test that calls StartInit or AddPhysicalDevice
    // itself sees everything since SetUp.
    QStringList events;
    void Attach(CRoot* root)
    {
        // With the log as context object, an event emitted in another thread runs this lambda in
        // the log's own thread, so the list needs no lock. An event without an object is logged by
        // its kind alone, as "0" or "5"; one for the device with key 0x10001 becomes "1:10001".
        QObject::connect(root, &cRoot::kernelStorage, this, [this](const StorageEvent& e) {
            const auto* device = static_cast<CDevice*>(e.object);
            events << (device ? QStringLiteral("%1:%2").arg(e.kind).arg(device->GetInfo().DeviceKey(), 0, 16)
                              : QStringLiteral("%1").arg(e.kind));
        });
    }
};

struct InitJobFixture : ::testing::Test {
    QTemporaryDir dir;
    Platform::FakeStorageEnumerator machine;
    Platform::IStorageEnumerator* previous = nullptr;
    CRoot* root = nullptr;
    EventLog log;

    void SetUp() override
    {
        // The fake goes in before the root exists, so the root never works with the real machine's
        // disks.
        previous = Platform::SetStorageEnumerator(&machine);
        root = new CRoot;
        log.Attach(root);
    }
    void TearDown() override
    {
        // The root goes while the fake is still installed, as a refresh may still be running. A
        // test that deleted the root itself has set the pointer to null, which makes this a no-op.
        delete root;
        Platform::SetStorageEnumerator(previous);
    }

    // A disk whose node is a file with a boot signature.
    void AddDisk(const QString& name, int deviceClass, quint16 number, bool removable = false)
    {
        Platform::DiskRecord disk;
        disk.name = name;
        disk.node = dir.path() + "/" + name;
        disk.deviceClass = deviceClass;
        disk.number = number;
        disk.removable = removable;
        disk.sizeBytes = 1 << 20;
        disk.model = name;
        // Numbers count per class: sda and sr0 can both have number 0, as PhysicalDrive0 and
        // CDRom0.
        disk.logicalName = deviceClass == PlatformClassOpticalDrive
                               ? QStringLiteral("\\\\.\\CDRom%1").arg(number)
                               : QStringLiteral("\\\\.\\PhysicalDrive%1").arg(number);
        QByteArray sector(512, '\0');
        sector[510] = char(0x55);
        sector[511] = char(0xAA);
        QFile file(disk.node);
        // A failed assertion leaves only this helper, before the disk is appended, and the calling
        // test runs on without that disk.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(sector);
        machine.disks.append(disk);
    }
    bool Refresh(bool full, bool fixed = true, bool removable = true, bool optical = true, bool dropImages = false)
    {
        // Cleared before the start, because events may come as soon as the job runs. A refused
        // start returns false without waiting.
        log.events.clear();
        if (!root->StartInit(full, true, fixed, removable, optical, true, true, dropImages))
            return false;
        return TestUtil::WaitFor([&] { return root->IsInitFinished(); });
    }
    QStringList Models()
    {
        QStringList models;
        for (int i = 0; i < root->GetDeviceCount(); ++i)
            models << root->GetDevice(i)->GetInfo().model;
        return models;
    }
};

} // namespace

TEST_F(InitJobFixture, RefreshAddsKeepsAndRemovesInOrder)
{
    AddDisk("sda", PlatformClassPhysicalDrive, 0);
    AddDisk("sdb", PlatformClassPhysicalDrive, 1);
    AddDisk("sr0", PlatformClassOpticalDrive, 0);
    ASSERT_TRUE(Refresh(false));
    EXPECT_EQ(log.events, (QStringList{"0", "1:10000", "1:10001", "1:20000", "5"}));
    EXPECT_EQ(Models(), (QStringList{"sda", "sdb", "sr0"}));
    CDevice* kept = root->GetDevice(0);
    // An image device stays through a refresh.
    CDevice* image = new CDevice(root, MakeInfo(0, 1, 0, StorageKindRawImage), new MemImageHandle(StorageKindRawImage, 10));
    root->AddDevice(image);

    machine.disks.removeAt(1);
    // The fake's list is now sda, sr0, sdc, since AddDisk appends. The root must still show sdc
    // ahead of sr0, in the order of the keys 10002 and 20000, and the image behind them.
    AddDisk("sdc", PlatformClassPhysicalDrive, 2);
    ASSERT_TRUE(Refresh(false));
    EXPECT_EQ(log.events, (QStringList{"0", "4:10001", "1:10002", "5"}));
    EXPECT_EQ(Models(), (QStringList{"sda", "sdc", "sr0", ""}));
    EXPECT_EQ(root->GetDevice(0), kept);
    EXPECT_EQ(root->GetDevice(3), image);

    // Kinds that are not wanted go, and nothing new of them comes.
    ASSERT_TRUE(Refresh(false, true, true, false, true));
    // Removal runs from the end of the list: the image at index 3 goes first, then sr0 at index 2.
    EXPECT_EQ(log.events, (QStringList{"0", "4:1010000", "4:20000", "5"}));
    EXPECT_EQ(Models(), (QStringList{"sda", "sdc"}));
}

TEST_F(InitJobFixture, FullRefreshRecreatesEveryDevice)
{
    AddDisk("sda", PlatformClassPhysicalDrive, 0);
    AddDisk("sdb", PlatformClassPhysicalDrive, 1, true);
    ASSERT_TRUE(Refresh(false));
    EXPECT_EQ(root->GetDevice(1)->GetInfo().kind, DeviceKindRemovable);
    ASSERT_TRUE(Refresh(true));
    // All the old devices go, last one first, before the new ones come in ascending order. The
    // keys are the same on both sides, so only the 4 and 1 events show that the devices were
    // replaced.
    EXPECT_EQ(log.events, (QStringList{"0", "4:10001", "4:10000", "1:10000", "1:10001", "5"}));

    // The machine lost every disk: all go, the refresh still ends.
    machine.disks.clear();
    ASSERT_TRUE(Refresh(false));
    EXPECT_EQ(log.events, (QStringList{"0", "4:10001", "4:10000", "5"}));
    EXPECT_EQ(root->GetDeviceCount(), 0);
}

TEST_F(InitJobFixture, StartInitRefusesWhileRunning)
{
    AddDisk("sda", PlatformClassPhysicalDrive, 0);
    // The first refresh blocks on its first event until this thread delivers it.
    ASSERT_TRUE(root->StartInit(false, true, true, true, true, true, true, false));
    // Nothing delivers events between these calls, so the first refresh is certain to be still
    // under way.
    EXPECT_FALSE(root->StartInit(false, true, true, true, true, true, true, false));
    EXPECT_FALSE(root->IsInitFinished());
    // A refusal must leave the root alive: the wait below still uses the pointer.
    EXPECT_FALSE(root->DeleteIfIdle());
    ASSERT_TRUE(TestUtil::WaitFor([&] { return root->IsInitFinished(); }));
    EXPECT_EQ(root->GetDeviceCount(), 1);
}

TEST_F(InitJobFixture, AddPhysicalDeviceGoesThroughTheQueue)
{
    AddDisk("sda", PlatformClassPhysicalDrive, 0);
    CDevice* device = root->AddPhysicalDevice("\\\\.\\PhysicalDrive0");
    ASSERT_NE(device, nullptr);
    // The device is returned before it is listed, so the test waits for the listing and for the
    // end of the job. No 0 or 5 event frames this addition, unlike a refresh.
    ASSERT_TRUE(TestUtil::WaitFor([&] { return root->GetDeviceCount() == 1 && root->IsInitFinished(); }));
    EXPECT_EQ(root->GetDevice(0), device);
    EXPECT_EQ(log.events, QStringList{"1:10000"});
    // Already listed, or not a device of this machine.
    EXPECT_EQ(root->AddPhysicalDevice("\\\\.\\physicaldrive0"), nullptr);
    EXPECT_EQ(root->AddPhysicalDevice("\\\\.\\PhysicalDrive7"), nullptr);
}

TEST_F(InitJobFixture, DeletingTheRootDuringARefreshDoesNotHang)
{
    for (quint16 i = 0; i < 8; ++i)
        AddDisk(QStringLiteral("sd%1").arg(QChar('a' + i)), PlatformClassPhysicalDrive, i);
    ASSERT_TRUE(root->StartInit(false, true, true, true, true, true, true, false));
    // One round of delivery lets the job get past its first event, so that the deletion falls in
    // the middle of its work.
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    delete root;
    root = nullptr;
    EXPECT_LT(timer.elapsed(), 5000);
}

// A refresh keeps a disk that is still there, and reads it again when another
// program changed it meanwhile: a table written, a volume made, the size
// grown. An unchanged disk keeps its partitions and gets no update.
TEST_F(InitJobFixture, RefreshReadsAgainADiskChangedByAnotherProgram)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    AddDisk("sda", PlatformClassPhysicalDrive, 0);
    const QString node = machine.disks[0].node;
    // The 1 MiB disk of AddDisk is too small here: the partition written below ends at sector 2048
    // + 8192 = 10240, which is 5 MiB. File and record are set to the same 8 MiB.
    ASSERT_TRUE(QFile::resize(node, 8 << 20));
    machine.disks[0].sizeBytes = 8 << 20;
    ASSERT_TRUE(Refresh(false));
    CDevice* disk = root->GetDevice(0);
    ASSERT_NE(disk, nullptr);
    const auto run = [](const QString& program, const QStringList& arguments, const QByteArray& input = {}) {
        QProcess process;
        process.start(program, arguments);
        process.write(input);
        // Closing the channel gives the program its end of input; sfdisk reads its script up to
        // there.
        process.closeWriteChannel();
        return process.waitForFinished(60000) && process.exitCode() == 0;
    };
    // Looked up anew at each use, since a disk that is read again may have new partition objects.
    // The cast gives null both for nothing found and for a storage that is no partition.
    const auto partitionAt = [&](quint64 first) -> CPartition* {
        cStorage* found = disk->FindPartition(first, true);
        return dynamic_cast<CPartition*>(found);
    };
    const QString update = QStringLiteral("%1:10000");
    // A changed disk gets the pair 2 and 3 under its old key. A 4 followed by a 1 would mean it
    // was recreated.
    const QStringList updated{"0", update.arg(2), update.arg(3), "5"};
    // The steps build on one another and must stay in this order: the volume needs the partition
    // from the first step.
    const struct {
        const char* what;
        std::function<bool()> change;
        QStringList events;
        std::function<bool()> shows;
    } steps[] = {
        {"a table written", [&] {
             return run(QStringLiteral("sfdisk"), {QStringLiteral("--no-reread"), QStringLiteral("-q"), node},
                        "label: dos\nstart=2048, size=8192, type=c\n");
         },
         updated, [&] { return partitionAt(2048) && partitionAt(2048)->GetTotalSectors() == 8192; }},
        {"nothing changed", [] { return true; }, {"0", "5"}, [&] { return partitionAt(2048) != nullptr; }},
        {"a volume made in the partition", [&] {
             // The offset counts sectors and the last argument counts blocks of 1 KiB: 4096 of
             // them are 8192 sectors, exactly the partition.
             return run(QStringLiteral("mkfs.fat"), {QStringLiteral("--offset=2048"), QStringLiteral("-n"),
                                                      QStringLiteral("OUTSIDE"), node, QStringLiteral("4096")});
         },
         updated, [&] {
             CPartition* partition = partitionAt(2048);
             CVolume* volume = partition ? partition->GetOwnVolume() : nullptr;
             return volume && volume->GetLabel() == QStringLiteral("OUTSIDE");
         }},
        {"the disk grown", [&] {
             // Record and file grow together; 16 MiB gives the 32768 sectors expected below.
             machine.disks[0].sizeBytes = 16 << 20;
             return QFile::resize(node, 16 << 20);
         },
         updated, [&] { return disk->GetTotalSectors() == (16 << 20) / 512; }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(s.change());
        ASSERT_TRUE(Refresh(false));
        EXPECT_EQ(log.events, s.events);
        EXPECT_EQ(root->GetDevice(0), disk) << "the disk itself stays";
        EXPECT_TRUE(s.shows());
    }
}

// A disk that went keeps its name, but the name's number passes to the next
// disk that comes: a reload of the gone disk must not take that disk for it.
TEST_F(InitJobFixture, AGoneDiskIsNotReloadedAsTheDiskThatTookItsNumber)
{
    AddDisk("loop7", PlatformClassPhysicalDrive, 1);
    ASSERT_TRUE(Refresh(true));
    ASSERT_EQ(root->GetDeviceCount(), 1);
    CDevice* gone = root->GetDevice(0);
    const QString name = gone->GetPlatformName();
    machine.disks.clear();
    int error = 0;
    EXPECT_FALSE(gone->Reload(&error));

    AddDisk("loop8", PlatformClassPhysicalDrive, 1);
    ASSERT_EQ(machine.disks.first().logicalName, name);
    error = 0;
    // The name now leads to loop8, so a match by name alone would succeed here. The reload has to
    // notice that the node is another one.
    EXPECT_FALSE(gone->Reload(&error)) << "read " << machine.disks.first().node.toStdString() << " as the gone disk";
    EXPECT_EQ(error, ErrorDevNotExist);
    EXPECT_EQ(gone->GetPlatformName().toStdString(), name.toStdString());

    // The disk's own node back under the name: that is the disk again.
    machine.disks.clear();
    AddDisk("loop7", PlatformClassPhysicalDrive, 1);
    EXPECT_TRUE(gone->Reload(&error)) << error;
}
