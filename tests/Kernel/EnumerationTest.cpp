// CDevice.h first: its MbrSector type and the fake tree's MbrSector() share a name.
#include "CDevice.h"

#include "AtaTestBlocks.h"
#include "EnumerationFakeTree.h"

#include "KernelErrors.h"

#include "Platform/AtaTransportFake.h"
#include "Platform/CPlatformFile.h"
#include "Root/CRoot.h"
#include "StorageEnumerator.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// No test of this program may reach the machine's own disks: until a test
// installs its own, the enumeration sees an empty machine and ATA commands
// reach an in-memory disk that answers nothing.
class NoRealDevices : public ::testing::Environment {
public:
    // Runs before the first test. The two setters take the addresses of members, so this object
    // has to stay alive for as long as they are installed.
    void SetUp() override
    {
        Platform::SetStorageEnumerator(&m_empty);
        Platform::SetAtaTransport(&m_silent);
    }
    // Takes both fakes out again before gtest destroys the environment that holds them, otherwise
    // the global hooks would point at dead members.
    void TearDown() override
    {
        Platform::SetStorageEnumerator(nullptr);
        Platform::SetAtaTransport(nullptr);
    }

private:
    Platform::FakeStorageEnumerator m_empty;
    Platform::FakeAtaTransport m_silent;
};
::testing::Environment* const g_noRealDevices = ::testing::AddGlobalTestEnvironment(new NoRealDevices);

// Collects the texts of the root's internal events so that a test can look for a message once the
// call that raised it has returned.
struct InternalLog : QObject {
    QStringList texts;
    void Attach(CRoot* root)
    {
        // The direct connection runs the lambda inside the emitting call, so the texts are there
        // at once and no event loop is needed. Passing this as the context object ends the
        // connection when the log goes away.
        QObject::connect(root, &cRoot::kernelInternal, this, [this](const InternalEvent& e) { texts << e.text; },
                         Qt::DirectConnection);
    }
};

// sda: fixed disk, MBR, two partitions (one mounted, one under a mapped device)
// sdb: removable stick without table, mounted whole
// nvme0n1: solid-state GPT disk with two unmounted partitions
// sr0: optical drive without a disc; fd0: 1.44 MB floppy
// dm-0 over sda2 and loop0 (an image) mounted; loop1 and ram0 unused
struct EnumerationFixture : ::testing::Test {
    FakeStorageTree tree;
    // Owned by the fixture and deleted in TearDown, after the hook has stopped pointing at it.
    Platform::SysfsStorageEnumerator* enumerator = nullptr;
    // What was installed before this test, normally the empty machine of the global environment.
    // It is put back so that the next test does not inherit this tree.
    Platform::IStorageEnumerator* previousEnumerator = nullptr;
    Platform::FakeAtaTransport ata;
    Platform::IAtaTransport* previousAta = nullptr;
    CRoot* root = nullptr;
    InternalLog internal;

    void SetUp() override
    {
        ASSERT_TRUE(tree.dir.isValid());
        // 2097152 sectors of 512 bytes are 1 GiB. The two partitions below fill it to the end:
        // 2048 + 1048576 = 1050624, where sda2 starts, and 1050624 + 1046528 = 2097152.
        tree.AddDisk("sda", 2097152, 8, 0);
        tree.Attr("sda", "queue/physical_block_size", "4096");
        tree.Attr("sda", "queue/rotational", "1");
        tree.Attr("sda", "device/vendor", "ATA     ");
        tree.Attr("sda", "device/model", "WDC WD10EZEX-08W");
        tree.Attr("sda", "device/rev", "1A01");
        // Only the type bytes are set, at offsets 450 and 466. The sector carries no start or
        // length, so those can come only from the sysfs attributes of the partitions.
        tree.SetSectors("sda", MbrSector({0x83, 0x8E}));
        tree.AddPartition("sda", "sda1", 2048, 1048576, 8, 1);
        tree.AddPartition("sda", "sda2", 1050624, 1046528, 8, 2);
        tree.Mount(8, 1, "data", "ext4");

        tree.AddDisk("sdb", 7864320, 8, 16);
        tree.Attr("sdb", "removable", "1");
        tree.Attr("sdb", "device/vendor", "Generic");
        tree.Attr("sdb", "device/model", "Flash Disk");
        // A boot signature with four empty entries. The tests expect this to count as one volume
        // over the whole disk, unlike a sector without a signature, which counts as raw.
        tree.SetSectors("sdb", MbrSector({}));
        // The space in the folder name is on purpose: the mount line holds it as \040, and the
        // enumeration must turn it back to find the mount point.
        tree.Mount(8, 16, "usb stick", "vfat");
        // The link name holds a literal backslash, x20, the way udev writes a space in a label.
        // The volume's label is expected back as "STICK A".
        tree.Link("by-label", "STICK\\x20A", "sdb");
        tree.Link("by-uuid", "1A2B-3C4D", "sdb");

        tree.AddDisk("nvme0n1", 1000215216, 259, 0);
        tree.Attr("nvme0n1", "queue/rotational", "0");
        tree.Attr("nvme0n1", "device/model", "Samsung SSD 970 EVO Plus 1TB");
        tree.Attr("nvme0n1", "device/firmware_rev", "2B2QEXM7");
        tree.Attr("nvme0n1", "device/serial", "S4EWNX0R123456");
        // The protective entry of type 0xEE fills sector 0, and the text appended after its 512
        // bytes lands exactly at the start of sector 1, where a GPT header begins.
        QByteArray gpt = MbrSector({0xEE});
        gpt += "EFI PART";
        tree.SetSectors("nvme0n1", gpt);
        tree.AddPartition("nvme0n1", "nvme0n1p1", 2048, 1048576, 259, 1);
        tree.AddPartition("nvme0n1", "nvme0n1p2", 1050624, 999164592, 259, 2);

        // Zero sectors stand for a drive without a medium. The drive and its volume are still
        // expected in the lists, but as not ready.
        tree.AddDisk("sr0", 0, 11, 0);
        tree.Attr("sr0", "removable", "1");
        tree.AddDisk("fd0", 2880, 2, 0);

        // No "device" link here or for the loop and RAM disks below, which sets them apart from
        // real hardware. The slave entry is what leads from dm-0 to sda2 and on to sda.
        tree.AddDisk("dm-0", 1046528, 254, 0, false);
        tree.AddSlave("dm-0", "sda2");
        tree.Mount(254, 0, "lvm", "ext4");
        tree.AddDisk("loop0", 1000, 7, 0, false);
        tree.Mount(7, 0, "image", "iso9660");
        // Neither mounted nor backed by a file, like ram0 below, so neither may turn up in any
        // list.
        tree.AddDisk("loop1", 2000, 7, 1, false);
        tree.AddDisk("ram0", 2000, 1, 0, false);

        enumerator = new Platform::SysfsStorageEnumerator(tree.sys(), tree.proc(), tree.dev());
        previousEnumerator = Platform::SetStorageEnumerator(enumerator);
        // The one fake transport serves whichever disk is asked, so every drive that takes ATA
        // commands reports this same identity instead of its sysfs model.
        ata.identify = MakeIdentify();
        previousAta = Platform::SetAtaTransport(&ata);
        // Created only after both hooks are in place, so that nothing the root does can reach the
        // enumerator or transport of the environment.
        root = new CRoot;
        internal.Attach(root);
    }
    // The reverse of SetUp: the root goes first, while the objects it may use are still installed,
    // then the hooks are reset, and only then is the enumerator deleted.
    void TearDown() override
    {
        delete root;
        Platform::SetAtaTransport(previousAta);
        Platform::SetStorageEnumerator(previousEnumerator);
        delete enumerator;
    }
};

// The infos are plain records that do not free their handles, so each test has to. A null handle
// is fine, as deleting null does nothing. The pointers are not cleared, so the devices must not be
// used or passed in again afterwards.
void FreeHandles(QVector<PlatformDeviceInfo>* devices)
{
    for (PlatformDeviceInfo& info : *devices) {
        for (PlatformVolumeInfo& volume : info.volumes)
            delete volume.handle;
        delete info.handle;
    }
}

} // namespace

// Runs of digits compare as numbers, so nvme0n2 comes before nvme0n10, and sdaa follows sdb as a
// later disk would. A plain string sort would get both pairs wrong.
TEST(KernelNames, NaturalOrder)
{
    QStringList names = {"sdaa", "nvme0n10", "sdb", "sda", "nvme1n1", "nvme0n2", "hda", "sr10", "sr2"};
    std::sort(names.begin(), names.end(), Platform::KernelNameLess);
    EXPECT_EQ(names, (QStringList{"hda", "nvme0n2", "nvme0n10", "nvme1n1", "sda", "sdb", "sdaa", "sr2", "sr10"}));
}

TEST_F(EnumerationFixture, DisksGetStableLogicalNames)
{
    const QVector<Platform::DiskRecord> disks = enumerator->ListDisks();
    QStringList names, logical;
    for (const auto& d : disks) {
        names << d.name;
        logical << d.logicalName;
    }
    // dm-0, the loop devices and ram0 are missing because they are no disks of their own. The
    // drive numbers follow the sorted names: nvme0n1 is 0, sda is 1 and sdb is 2, while the floppy
    // and the optical drive are named apart from them.
    EXPECT_EQ(names, (QStringList{"fd0", "nvme0n1", "sda", "sdb", "sr0"}));
    EXPECT_EQ(logical, (QStringList{"\\\\.\\A:", "\\\\.\\PhysicalDrive0", "\\\\.\\PhysicalDrive1",
                                    "\\\\.\\PhysicalDrive2", "\\\\.\\CDRom0"}));
    EXPECT_EQ(disks[2].physicalBlockSize, 4096u);
    EXPECT_EQ(disks[2].rotational, 1);
    EXPECT_TRUE(disks[3].removable);
    EXPECT_EQ(disks[1].serial, "S4EWNX0R123456");
    EXPECT_EQ(disks[1].revision, "2B2QEXM7");
}

TEST_F(EnumerationFixture, VolumesCarryPathsExtentsAndLabels)
{
    quint16 counter = 0;
    QVector<PlatformVolumeInfo> volumes;
    root->EnumerateVolumes(&counter, &volumes, nullptr, 255);
    struct Expect {
        QString rootPath;
        int kind;
        bool ready;
        int fileSystem;
        quint16 number;
        int deviceClass;
        quint64 start;
        quint64 length;
    };
    // Starts and lengths are in bytes, sectors times 512; the ull suffix keeps products such as
    // 999164592 * 512 from overflowing an int. A mounted volume has its mount point as root path,
    // an unmounted one its device node. The lvm volume carries the extent of sda2 on drive 1, not
    // one on dm-0.
    const Expect expect[] = {
        {tree.node("fd0"), DeviceKindFloppy, true, FsUnknown, 0, PlatformClassLetterDevice, 0, 1474560},
        {tree.node("nvme0n1p1"), DeviceKindFixed, true, FsUnknown, 0, PlatformClassPhysicalDrive, 2048 * 512,
         1048576ull * 512},
        {tree.node("nvme0n1p2"), DeviceKindFixed, true, FsUnknown, 0, PlatformClassPhysicalDrive,
         1050624ull * 512, 999164592ull * 512},
        {tree.mountPoint("data"), DeviceKindFixed, true, FsUnknown, 1, PlatformClassPhysicalDrive, 2048 * 512,
         1048576ull * 512},
        {tree.node("sda2"), DeviceKindFixed, true, FsUnknown, 1, PlatformClassPhysicalDrive, 1050624ull * 512,
         1046528ull * 512},
        {tree.mountPoint("usb stick"), DeviceKindRemovable, true, FsFat, 2, PlatformClassPhysicalDrive, 0,
         7864320ull * 512},
        {tree.node("sr0"), DeviceKindOptical, false, FsUnknown, 0, PlatformClassOpticalDrive, 0, 0},
        {tree.mountPoint("lvm"), DeviceKindFixed, true, FsUnknown, 1, PlatformClassPhysicalDrive, 1050624ull * 512,
         1046528ull * 512},
        {tree.mountPoint("image"), DeviceKindFixed, true, FsCdfs, 0, PlatformClassVolumeDevice, 0, 1000 * 512},
    };
    // Fatal on purpose: the loop below indexes the table by volume, so a different count would
    // read past its end.
    ASSERT_EQ(volumes.size(), int(std::size(expect)));
    for (int i = 0; i < volumes.size(); ++i) {
        const PlatformVolumeInfo& v = volumes[i];
        const Expect& e = expect[i];
        EXPECT_EQ(v.rootPath, e.rootPath) << i;
        EXPECT_EQ(v.driveLetter, 255) << i;
        EXPECT_EQ(v.kind, e.kind) << i;
        EXPECT_EQ(v.ready, e.ready) << i;
        EXPECT_EQ(v.fileSystem, e.fileSystem) << i;
        EXPECT_EQ(v.sectorShift, 9) << i;
        ASSERT_NE(v.handle, nullptr) << i;
        // Enumeration hands out a handle object for each volume but leaves it closed; the caller
        // gets it to open and to delete.
        EXPECT_FALSE(v.handle->IsOpen()) << i;
        ASSERT_EQ(v.extents.size(), 1) << i;
        EXPECT_EQ(v.extents[0].deviceNumber, e.number) << i;
        EXPECT_EQ(v.extents[0].deviceClass, e.deviceClass) << i;
        EXPECT_EQ(v.extents[0].start, e.start) << i;
        EXPECT_EQ(v.extents[0].length, e.length) << i;
    }
    EXPECT_EQ(volumes[5].label, "STICK A");
    // The file system's UUID 1A2B-3C4D read as one hexadecimal number without its dash.
    EXPECT_EQ(volumes[5].serialNumber, 0x1A2B3C4Du);
    // Just one volume, the mounted image on loop0, lies on no listed disk. It took number 0 in the
    // volume device class and moved the counter on to 1.
    EXPECT_EQ(counter, 1);
    for (PlatformVolumeInfo& v : volumes)
        delete v.handle;

    // A root path filter keeps only that volume.
    PlatformVolumeInfo one;
    const QString path = tree.mountPoint("lvm");
    ASSERT_TRUE(root->QueryVolume(&path, &one));
    EXPECT_EQ(one.rootPath, path);
    delete one.handle;
    const QString none = tree.mountPoint("nowhere");
    EXPECT_FALSE(root->QueryVolume(&none, &one));
}

TEST_F(EnumerationFixture, DevicesInOrderWithTheirVolumes)
{
    QVector<PlatformDeviceInfo> devices;
    ASSERT_TRUE(root->EnumerateDevices(&devices));
    // One row for each device in the order expected. The volume count of sda is 3 because the
    // mapped lvm volume is counted along with its two partitions.
    struct Expect {
        int deviceClass;
        quint16 number;
        int kind;
        bool ready;
        int partitioning;
        quint64 totalSectors;
        int volumes;
        QString model;
        int rotationRate;
    };
    const Expect expect[] = {
        {PlatformClassLetterDevice, 0, DeviceKindFloppy, true, PartitioningVolume, 2880, 1, "", -1},
        {PlatformClassPhysicalDrive, 0, DeviceKindFixed, true, PartitioningGpt, 1000215216, 2,
         "WDC WD40EFRX-68N32N0", 5400},
        {PlatformClassPhysicalDrive, 1, DeviceKindFixed, true, PartitioningMbr, 2097152, 3, "WDC WD40EFRX-68N32N0",
         5400},
        {PlatformClassPhysicalDrive, 2, DeviceKindRemovable, true, PartitioningVolume, 7864320, 1,
         "WDC WD40EFRX-68N32N0", 5400},
        {PlatformClassOpticalDrive, 0, DeviceKindOptical, false, PartitioningVolume, 0, 1,
         "WDC WD40EFRX-68N32N0", 5400},
        {PlatformClassVolumeDevice, 0, DeviceKindFixed, true, PartitioningRaw, 1000, 1, "", 0},
    };
    ASSERT_EQ(devices.size(), int(std::size(expect)));
    for (int i = 0; i < devices.size(); ++i) {
        const PlatformDeviceInfo& d = devices[i];
        const Expect& e = expect[i];
        EXPECT_EQ(d.deviceClass, e.deviceClass) << i;
        EXPECT_EQ(d.number, e.number) << i;
        EXPECT_EQ(d.storageKind, 0) << i;
        EXPECT_EQ(d.kind, e.kind) << i;
        EXPECT_EQ(d.ready, e.ready) << i;
        EXPECT_EQ(d.partitioning, e.partitioning) << i;
        EXPECT_EQ(d.totalSectors, e.totalSectors) << i;
        EXPECT_EQ(d.volumes.size(), e.volumes) << i;
        // The floppy and the loop device have no drive identity to compare, so their empty model
        // texts in the table are only fillers.
        if (e.deviceClass != PlatformClassLetterDevice && e.deviceClass != PlatformClassVolumeDevice) {
            EXPECT_EQ(d.model, e.model) << i;
        }
        // A device made up for a mounted volume has no handle of its own; its volume still has
        // one.
        EXPECT_EQ(d.handle == nullptr, e.deviceClass == PlatformClassVolumeDevice) << i;
    }
    // The geometry is that of a 1.44 MB disk: 18 sectors by 2 sides gives 36 per cylinder, and
    // 2880 / 36 = 80 cylinders.
    EXPECT_EQ(devices[0].sectorsPerTrack, 18u);
    EXPECT_EQ(devices[0].tracksPerCylinder, 2u);
    // The shifts are powers of two: 1 << 12 is the 4096 of the physical block size, 1 << 9 the 512
    // of the logical one.
    EXPECT_EQ(devices[2].physicalSectorShift, 12);
    EXPECT_EQ(devices[2].sectorShift, 9);
    EXPECT_EQ(devices[2].serialNumbers[2], "WD-WCC4E1234567");
    EXPECT_EQ(devices[2].volumes[2].rootPath, tree.mountPoint("lvm"));
    EXPECT_EQ(devices[5].volumes[0].rootPath, tree.mountPoint("image"));
    FreeHandles(&devices);
}

// The recovery program's enumeration for the same machine with "/" on sda2:
// the three disks (the NVMe disk, sda, the stick as a removable physical
// drive) and the image's loop device; no floppy, no optical drive; only sda
// holds the system, also when "/" lies on the device mapped over sda2.
TEST_F(EnumerationFixture, TheRecoveryEditionListsDisksOnlyAndMarksTheSystemDisk)
{
    // Creating a root for an edition switches the whole program to it, and the switch outlasts
    // that root, so it is deleted at once. The fixture's own root then behaves as the recovery
    // edition. The destructor switches back even when a fatal assertion leaves the test early.
    struct RecoveryEdition {
        RecoveryEdition() { delete CreateRoot(KernelEdition::Recovery); }
        ~RecoveryEdition() { delete CreateRoot(KernelEdition::Editor); }
    } edition;
    // The number pair that "/" is mounted from. In the second case 254:0 names dm-0, so sda can be
    // found only by following the slave entry.
    const struct {
        const char* place;
        int major, minor;
    } systems[] = {{"sda2", 8, 2}, {"dm-0 over sda2", 254, 0}};
    for (const auto& system : systems) {
        SCOPED_TRACE(system.place);
        // A separate machine for each case, since the fixture's tree has no root mount and a
        // second "/" line would mix the cases.
        FakeStorageTree machine;
        machine.AddDisk("sda", 2097152, 8, 0);
        machine.SetSectors("sda", MbrSector({0x83, 0x83}));
        machine.AddPartition("sda", "sda1", 2048, 1048576, 8, 1);
        machine.AddPartition("sda", "sda2", 1050624, 1046528, 8, 2);
        machine.AddDisk("dm-0", 1046528, 254, 0, false);
        machine.AddSlave("dm-0", "sda2");
        machine.MountAt(system.major, system.minor, "/", "ext4");
        machine.AddDisk("sdb", 7864320, 8, 16);
        machine.Attr("sdb", "removable", "1");
        machine.SetSectors("sdb", MbrSector({}));
        machine.AddDisk("nvme0n1", 1000215216, 259, 0);
        machine.Attr("nvme0n1", "device/serial", "S4EWNX0R123456");
        machine.SetSectors("nvme0n1", MbrSector({0x07}));
        machine.AddDisk("sr0", 0, 11, 0);
        machine.Attr("sr0", "removable", "1");
        machine.AddDisk("fd0", 2880, 2, 0);
        Platform::SysfsStorageEnumerator sysfs(machine.sys(), machine.proc(), machine.dev());
        Platform::IStorageEnumerator* before = Platform::SetStorageEnumerator(&sysfs);

        QVector<PlatformDeviceInfo> devices;
        ASSERT_TRUE(root->EnumerateDevices(&devices));
        QStringList listed;
        for (const PlatformDeviceInfo& d : devices)
            listed << QStringLiteral("%1/%2/%3%4")
                          .arg(d.deviceClass)
                          .arg(d.number)
                          .arg(d.kind)
                          .arg(d.holdsSystem ? " system" : "");
        // Disk numbers follow the kernel names: nvme0n1, sda, sdb.
        const QString drive = QString::number(PlatformClassPhysicalDrive);
        // The disks were added in another order, so the numbers prove the sorting. The floppy and
        // the optical drive exist in the tree but must not show.
        const QStringList expected{drive + "/0/" + QString::number(DeviceKindFixed),
                                   drive + "/1/" + QString::number(DeviceKindFixed) + " system",
                                   drive + "/2/" + QString::number(DeviceKindRemovable)};
        EXPECT_EQ(listed, expected)
            << listed.join(", ").toStdString();
        if (!devices.isEmpty()) {
            // The serial from sysfs has its own slot, so it is there even though the fake
            // transport also answers with an identity.
            EXPECT_EQ(devices[0].serialNumbers[1], "S4EWNX0R123456");
        }
        FreeHandles(&devices);

        // All four kinds are asked for, yet only the physical drives come back in this edition.
        EXPECT_EQ(root->GetPhysicalDrivePaths(true, true, true, true),
                  (QStringList{"\\\\.\\PhysicalDrive0", "\\\\.\\PhysicalDrive1", "\\\\.\\PhysicalDrive2"}));
        // The first two name devices that are present but left out by the edition; the third is
        // one past the last disk.
        for (const char* path : {"\\\\.\\CDRom0", "\\\\.\\a:", "\\\\.\\PhysicalDrive3"}) {
            PlatformDeviceInfo info;
            EXPECT_FALSE(root->QueryDevice(path, &info)) << path;
        }
        PlatformDeviceInfo first;
        EXPECT_TRUE(root->QueryDevice("\\\\.\\PhysicalDrive1", &first));
        EXPECT_TRUE(first.holdsSystem);
        QVector<PlatformDeviceInfo> one{first};
        FreeHandles(&one);
        // Has to happen before the end of the loop body, where sysfs and the tree it reads are
        // destroyed.
        Platform::SetStorageEnumerator(before);
    }
}

TEST_F(EnumerationFixture, NvmeDiskTakesItsTextsFromTheSystem)
{
    // Makes the drive command fail, so the texts must come from the sysfs attributes. The path in
    // capitals also checks that the name is matched without regard to case.
    ata.deviceError = 50;
    PlatformDeviceInfo info;
    ASSERT_TRUE(root->QueryDevice("\\\\.\\PHYSICALDRIVE0", &info));
    EXPECT_EQ(info.model, "Samsung SSD 970 EVO Plus 1TB");
    EXPECT_EQ(info.firmwareRevision, "2B2QEXM7");
    EXPECT_EQ(info.serialNumbers[1], "S4EWNX0R123456");
    EXPECT_EQ(info.rotationRate, 0);
    EXPECT_EQ(info.partitioning, PartitioningGpt);
    QVector<PlatformDeviceInfo> devices{info};
    FreeHandles(&devices);
}

// Case does not matter, but the number must be digits alone ("+1" fails), nothing may follow the
// name ("A:\" fails), and the device must exist: drive 9, cdrom1 and B: are well formed but
// absent.
TEST_F(EnumerationFixture, DevicePathsAreParsedStrictly)
{
    struct Case {
        const char* path;
        bool ok;
    };
    const Case cases[] = {
        {"\\\\.\\PhysicalDrive0", true}, {"\\\\.\\physicaldrive1", true}, {"\\\\.\\PhysicalDrive9", false},
        {"\\\\.\\PhysicalDriveX", false}, {"\\\\.\\PhysicalDrive", false}, {"\\\\.\\PhysicalDrive+1", false},
        {"\\\\.\\CDRom0", true}, {"\\\\.\\cdrom1", false}, {"\\\\.\\a:", true}, {"\\\\.\\B:", false},
        {"\\\\.\\A:\\", false}, {"/dev/sda", false}, {"", false},
    };
    for (const Case& c : cases) {
        PlatformDeviceInfo info;
        EXPECT_EQ(root->QueryDevice(c.path, &info), c.ok) << c.path;
        QVector<PlatformDeviceInfo> devices{info};
        FreeHandles(&devices);
    }
}

TEST_F(EnumerationFixture, SectorZeroWithoutSignatureMeansNoPartitioning)
{
    // Bytes 510 and 511 become 0x11 instead of 55 AA. The partitions stay in sysfs, so a raw
    // result shows that the partitioning is judged by the sector itself.
    tree.SetSectors("sda", QByteArray(512, '\x11'));
    PlatformDeviceInfo info;
    ASSERT_TRUE(root->QueryDevice("\\\\.\\PhysicalDrive1", &info));
    EXPECT_EQ(info.partitioning, PartitioningRaw);
    QVector<PlatformDeviceInfo> devices{info};
    FreeHandles(&devices);
}

TEST_F(EnumerationFixture, OddSectorSizesAreReplacedAndReported)
{
    // Neither 520 nor 3000 is a power of two, so no shift can express them and both fall back to
    // 9. The attributes change after the root was built, so they must be read at query time.
    tree.Attr("sda", "queue/logical_block_size", "520");
    tree.Attr("sda", "queue/physical_block_size", "3000");
    PlatformDeviceInfo info;
    ASSERT_TRUE(root->QueryDevice("\\\\.\\PhysicalDrive1", &info));
    EXPECT_EQ(info.sectorShift, 9);
    EXPECT_EQ(info.physicalSectorShift, 9);
    // The first message names the odd size that was found, the second the 512 that was put in its
    // place.
    EXPECT_TRUE(internal.texts.contains("Device=\\\\.\\PhysicalDrive1, Sector=520"));
    EXPECT_TRUE(internal.texts.contains("Device=\\\\.\\PhysicalDrive1, PhysicalSectorsize=512"));
    QVector<PlatformDeviceInfo> devices{info};
    FreeHandles(&devices);
}

TEST_F(EnumerationFixture, DevicesThatDoNotOpenAreSkipped)
{
    // The disk stays in sysfs and only its node is gone. It keeps its number, and the paths of the
    // other drives do not move up.
    QFile::remove(tree.node("sdb"));
    EXPECT_EQ(root->CollectDrivePaths(false, true, false, false),
              (QStringList{"\\\\.\\PhysicalDrive0", "\\\\.\\PhysicalDrive1"}));
    // With the second flag off the physical drives drop out, leaving the floppy and the optical
    // drive.
    EXPECT_EQ(root->GetPhysicalDrivePaths(true, false, true, true), (QStringList{"\\\\.\\A:", "\\\\.\\CDRom0"}));
    PlatformDeviceInfo info;
    EXPECT_FALSE(root->QueryDevice("\\\\.\\PhysicalDrive2", &info));
    EXPECT_EQ(info.handle, nullptr);
}

TEST_F(EnumerationFixture, DiskNumbersStayWithTheirDisks)
{
    // The result is not needed: this first listing makes the enumerator hand out its numbers, with
    // sda as 1 and sdb as 2, before sda disappears.
    enumerator->ListDisks();
    QDir(tree.sys() + "/block/sda").removeRecursively();
    QVector<Platform::DiskRecord> disks = enumerator->ListDisks();
    ASSERT_EQ(disks.size(), 4);
    EXPECT_EQ(disks[2].name, "sdb");
    EXPECT_EQ(disks[2].logicalName, "\\\\.\\PhysicalDrive2");
    tree.AddDisk("sdc", 100, 8, 32);
    disks = enumerator->ListDisks();
    ASSERT_EQ(disks.size(), 5);
    // The new disk takes the number 1 that sda left free. The list goes by number here, so sdc
    // stands before sdb although its name sorts after it.
    EXPECT_EQ(disks[2].name, "sdc");
    EXPECT_EQ(disks[2].number, 1);
}

// An image attached as a loop device is a disk named by its file, numbered
// after the machine's disks and read-only when the loop device is; a loop
// device without a file (loop1, and loop0 of the fixture, mounted on its own)
// is none.
TEST_F(EnumerationFixture, LoopDevicesWithAFileAreDisksNamedByIt)
{
    tree.AddDisk("loop2", 8192, 7, 2, false);
    tree.Attr("loop2", "loop/backing_file", "/home/user/Disk images/stick one.img");
    tree.Attr("loop2", "ro", "1");
    tree.SetSectors("loop2", MbrSector({0x0C}));
    tree.AddPartition("loop2", "loop2p1", 2048, 6144, 259, 8);
    tree.AddDisk("loop10", 4096, 7, 10, false);
    tree.Attr("loop10", "loop/backing_file", "/srv/raw.dd");
    tree.Attr("loop10", "ro", "0");

    const QVector<Platform::DiskRecord> disks = enumerator->ListDisks();
    QStringList names, logical, models;
    for (const auto& d : disks) {
        names << d.name;
        logical << d.logicalName;
        models << d.model;
    }
    // loop2 precedes loop10 by natural order, and both follow sdb, so attaching an image does not
    // renumber the real disks.
    EXPECT_EQ(names, (QStringList{"fd0", "nvme0n1", "sda", "sdb", "loop2", "loop10", "sr0"}));
    EXPECT_EQ(logical.mid(4, 2), (QStringList{"\\\\.\\PhysicalDrive3", "\\\\.\\PhysicalDrive4"}));
    EXPECT_EQ(models.mid(4, 2), (QStringList{"/home/user/Disk images/stick one.img", "/srv/raw.dd"}));

    // Loop devices answer no drive commands.
    ata.deviceError = ErrorInvalidFunction;
    struct Expect {
        const char* path;
        const char* model;
        quint64 totalSectors;
        int partitioning;
        int volumes;
        bool readOnly;
    };
    const Expect expect[] = {
        {"\\\\.\\PhysicalDrive3", "/home/user/Disk images/stick one.img", 8192, PartitioningMbr, 1, true},
        {"\\\\.\\PhysicalDrive4", "/srv/raw.dd", 4096, PartitioningRaw, 0, false},
    };
    for (const Expect& e : expect) {
        SCOPED_TRACE(e.path);
        PlatformDeviceInfo info;
        ASSERT_TRUE(root->QueryDevice(e.path, &info));
        EXPECT_EQ(info.deviceClass, PlatformClassPhysicalDrive);
        EXPECT_EQ(info.kind, DeviceKindFixed);
        EXPECT_EQ(info.model, e.model);
        EXPECT_EQ(info.totalSectors, e.totalSectors);
        EXPECT_EQ(info.partitioning, e.partitioning);
        ASSERT_EQ(info.volumes.size(), e.volumes);
        if (e.volumes) {
            EXPECT_EQ(info.volumes[0].rootPath, tree.node("loop2p1"));
        }
        // The info goes into a device registered with the root, so FreeHandles is not called on it
        // here. The "ro" attribute must arrive as the device's writability: 1 for loop2 makes it
        // read-only, 0 for loop10 leaves it writable.
        auto* device = new CDevice(root, info);
        root->AddDevice(device);
        EXPECT_EQ(device->IsWritable(), !e.readOnly);
    }
}

// A btrfs volume's mount carries a number of its own, which names no device:
// the volume is found mounted by the mount's source. A file system in user
// space over a file names no volume, and a partition beside it stays unmounted.
TEST_F(EnumerationFixture, MountsOfTheirOwnNumberAreFoundByTheirSource)
{
    tree.AddDisk("loop3", 8192, 7, 3, false);
    tree.Attr("loop3", "loop/backing_file", "/srv/pool.img");
    tree.SetSectors("loop3", MbrSector({0x83, 0x83}));
    tree.AddPartition("loop3", "loop3p1", 2048, 2048, 259, 9);
    tree.AddPartition("loop3", "loop3p2", 4096, 2048, 259, 10);
    // MountAt only writes the mount line, so the folders have to be made first.
    for (const char* name : {"pool", "fuse"})
        ASSERT_TRUE(QDir().mkpath(tree.mountPoint(name)));
    // 0:45 does not match the partition's 259:9, which leaves the source path as the only link to
    // loop3p1.
    tree.MountAt(0, 45, tree.mountPoint("pool"), "btrfs", tree.node("loop3p1"));
    tree.MountAt(0, 46, tree.mountPoint("fuse"), "fuse", "/srv/other.img");

    QHash<QString, Platform::VolumeRecord> byName;
    for (const Platform::VolumeRecord& volume : enumerator->ListVolumes())
        byName.insert(volume.name, volume);
    // loop3p2 must stay unmounted and not pick up the fuse mount. sda1 covers the usual way: its
    // mount line has a source that names no device of the tree, so it is found by its number 8:1.
    const struct {
        const char* name;
        QString mountPoint;
        const char* fsType;
    } expect[] = {
        {"loop3p1", tree.mountPoint("pool"), "btrfs"},
        {"loop3p2", QString(), ""},
        {"sda1", tree.mountPoint("data"), "ext4"},
    };
    for (const auto& e : expect) {
        SCOPED_TRACE(e.name);
        // Checked first because operator[] on the hash would insert an empty record for a missing
        // name, and the row for loop3p2 would then pass without the volume.
        ASSERT_TRUE(byName.contains(e.name));
        EXPECT_EQ(byName[e.name].mountPoint, e.mountPoint);
        EXPECT_EQ(byName[e.name].fsType, e.fsType);
    }
}
