#include "KernelTestDoubles.h"
#include "TestUtil.h"

#include "CEntry.h"
#include "CPartition.h"
#include "CVolume.h"
#include "Root/CRoot.h"
#include "VolumeTestFakes.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>

namespace {

struct RootFixture : ::testing::Test {
    CRoot* root = new CRoot;
    void TearDown() override { ASSERT_TRUE(root->DeleteIfIdle()); }

    CDevice* AddPlain(quint16 number, quint8 cls, quint64 sectors = 1000)
    {
        auto* d = new CDevice(root, MakeInfo(number, cls, sectors));
        root->AddDevice(d);
        return d;
    }
    CDevice* AddImage(quint16 number, StorageKind kind)
    {
        auto* d = new CDevice(root, MakeInfo(number, 1, 0, quint8(kind)), new MemImageHandle(kind, 100));
        root->AddDevice(d);
        return d;
    }
    // A device with one partition and one volume whose root path and letter are given.
    CVolume* AddVolume(CDevice* device, const QString& rootPath, quint8 letter)
    {
        auto* partition = new CPartition(device, device, 0, device->GetTotalSectors(), 7);
        device->AttachPartition(partition);
        PlatformVolumeInfo info;
        info.rootPath = rootPath;
        info.driveLetter = letter;
        return new VolumeFakes::TableVolume(partition, info, {});
    }
};

} // namespace

TEST_F(RootFixture, SettersReturnPreviousAndIgnoreInvalidValues)
{
    EXPECT_EQ(root->SetRetryCount(0), 2);
    EXPECT_EQ(root->SetRetryCount(5), 2);
    EXPECT_EQ(root->SetRetryCount(0), 5);
    EXPECT_EQ(root->SetMinGapSectors(0), 2048u);
    EXPECT_EQ(root->SetMinGapSectors(64), 2048u);
    EXPECT_EQ(root->GetMinGapSectors(), 64u);
    EXPECT_EQ(root->SetCharOption(31), '~');
    EXPECT_EQ(root->SetCharOption(127), '~');
    EXPECT_EQ(root->SetCharOption('a'), '~');
    EXPECT_EQ(root->SetCharOption(0), 'a');
    EXPECT_FALSE(root->SetBoolOption(true));
    EXPECT_TRUE(root->SetBoolOption(false));
    EXPECT_FALSE(root->GetPlatformName().isEmpty());
}

TEST_F(RootFixture, EventMaskHasOnlyEightBits)
{
    EXPECT_FALSE(root->SetEventMaskBit(true, 2));
    EXPECT_TRUE(root->SetEventMaskBit(false, 2));
    EXPECT_FALSE(root->SetEventMaskBit(true, 255));
    EXPECT_EQ(root->GetEventMask(), 1);
    EXPECT_TRUE(root->SetEventMaskBit(true, 64));  // level 64 is bit 0, which is on by default
}

TEST_F(RootFixture, VolumeNumbersReuseTheSmallestFree)
{
    EXPECT_EQ(root->AllocVolumeNumber(0), 1);
    EXPECT_EQ(root->AllocVolumeNumber(0), 2);
    EXPECT_EQ(root->AllocVolumeNumber(0), 3);
    EXPECT_EQ(root->AllocVolumeNumber(2), 0);
    EXPECT_EQ(root->AllocVolumeNumber(0), 2);
    EXPECT_EQ(root->AllocVolumeNumber(0), 4);
    // Gaps at the start, in the middle and at the end, and a number never given.
    EXPECT_EQ(root->AllocVolumeNumber(1), 0);
    EXPECT_EQ(root->AllocVolumeNumber(99), 0);
    EXPECT_EQ(root->AllocVolumeNumber(0), 1);
    EXPECT_EQ(root->AllocVolumeNumber(0), 5);

    // Thousands of them, as a scan of a disk full of copies of a volume makes:
    // the freed ones come back smallest first, then the list goes on.
    for (int n = 6; n <= 5000; ++n)
        ASSERT_EQ(root->AllocVolumeNumber(0), n);
    for (int n = 4999; n >= 3; n -= 7)
        root->AllocVolumeNumber(n);
    QVector<int> freed;
    for (int n = 4999; n >= 3; n -= 7)
        freed.prepend(n);
    for (int n : freed)
        EXPECT_EQ(root->AllocVolumeNumber(0), n);
    EXPECT_EQ(root->AllocVolumeNumber(0), 5001);
}

TEST_F(RootFixture, DeviceListIsSortedByClassAndKey)
{
    CDevice* own = AddImage(0, StorageKindOwnImage);
    CDevice* raw1 = AddImage(1, StorageKindRawImage);
    CDevice* disk1 = AddPlain(1, PlatformClassPhysicalDrive);
    CDevice* optical = AddPlain(0, PlatformClassOpticalDrive);
    CDevice* raw0 = AddImage(0, StorageKindRawImage);
    CDevice* disk0 = AddPlain(0, PlatformClassPhysicalDrive);
    CDevice* floppy = AddPlain(0, PlatformClassLetterDevice);
    CDevice* virt = root->AddVirtualDevice(disk0, 0, 100, 512, 0);
    ASSERT_NE(virt, nullptr);

    const std::vector<CDevice*> expect = {floppy, disk0, disk1, optical, raw0, raw1, own, virt};
    ASSERT_EQ(root->GetDeviceCount(), int(expect.size()));
    for (int i = 0; i < root->GetDeviceCount(); ++i)
        EXPECT_EQ(root->GetDevice(i), expect[size_t(i)]) << i;
    EXPECT_EQ(root->GetDevice(-1), nullptr);
    EXPECT_EQ(root->GetDevice(99), nullptr);
}

TEST_F(RootFixture, RaidMembersMustShareSectorSize)
{
    CDevice* a = AddPlain(0, PlatformClassPhysicalDrive);
    PlatformDeviceInfo info4k = MakeInfo(1, PlatformClassPhysicalDrive, 1000);
    info4k.sectorShift = 12;
    auto* b = new CDevice(root, info4k);
    root->AddDevice(b);
    EXPECT_EQ(root->AddRaidDevice(RaidSpanned, {a, b}, {0, 0}, {0, 0}, 0), nullptr);
    EXPECT_EQ(root->AddRaidDevice(RaidNone, {a}, {0}, {0}, 0), nullptr);
    EXPECT_EQ(root->AddRaidDevice(RaidSpanned, {}, {}, {}, 0), nullptr);

    PlatformDeviceInfo other = MakeInfo(2, PlatformClassPhysicalDrive, 1000);
    other.sectorsPerTrack = 32;
    auto* c = new CDevice(root, other);
    root->AddDevice(c);
    CDevice* raid = root->AddRaidDevice(RaidSpanned, {a, c}, {0, 0}, {}, 0);
    ASSERT_NE(raid, nullptr);
    EXPECT_EQ(raid->GetSectorsPerTrack(), 1u);
    EXPECT_EQ(raid->GetTracksPerCylinder(), 255u);
    EXPECT_EQ(raid->GetTotalSectors(), 2000u);
    EXPECT_EQ(a->GetMemberOf(), raid->GetRaidHandle());
}

TEST_F(RootFixture, VirtualDeviceArgumentsAreChecked)
{
    CDevice* disk = AddPlain(0, PlatformClassPhysicalDrive, 1000);
    EXPECT_EQ(root->AddVirtualDevice(nullptr, 0, 10, 512, 0), nullptr);
    EXPECT_EQ(root->AddVirtualDevice(disk, 0, 10, 2048, 2048), nullptr);
    EXPECT_EQ(root->AddVirtualDevice(disk, 0, 10, 1000, 0), nullptr);
    EXPECT_EQ(root->AddVirtualDevice(disk, 0, 10, 256, 0), nullptr);
    EXPECT_EQ(root->AddVirtualDevice(disk, 2000, 10, 512, 0), nullptr);
    CDevice* v = root->AddVirtualDevice(disk, 100, 5000, 4096, 0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->GetTotalSectors(), 900u * 512 / 4096);
    EXPECT_EQ(v->GetInfo().kind, DeviceKindVirtual);
}

TEST_F(RootFixture, GlobalVolumeIndexWalksDevicesInOrder)
{
    CDevice* d0 = AddPlain(0, PlatformClassPhysicalDrive);
    CDevice* d1 = AddPlain(1, PlatformClassPhysicalDrive);
    CVolume* a = AddVolume(d1, "/mnt/b", 255);
    CVolume* b = AddVolume(d0, "/mnt/a", 2);
    EXPECT_EQ(root->GetVolumeCount(), 2);
    EXPECT_EQ(root->GetVolume(0), b);
    EXPECT_EQ(root->GetVolume(1), a);
    EXPECT_EQ(root->GetVolume(-1), nullptr);
    EXPECT_EQ(root->GetVolume(2), nullptr);
    EXPECT_EQ(root->GetUsedDriveLetters(), 1u << 2);
}

TEST_F(RootFixture, PathLookups)
{
    CDevice* d = AddPlain(0, PlatformClassPhysicalDrive);
    CVolume* lettered = AddVolume(d, "/mnt/data", 2);
    CVolume* numbered = AddVolume(d, "/mnt/data/inner", 255);
    CVolume* system = AddVolume(d, "/", 255);
    auto* top = new VolumeFakes::TableEntry(static_cast<VolumeFakes::TableVolume*>(lettered), nullptr, QString(), 0, 0);
    lettered->SetRootEntry(top);
    CEntry* windows = VolumeFakes::AddNamedChild(top, "windows");
    CEntry* system32 = VolumeFakes::AddNamedChild(windows, "System32");
    auto* sysRoot = new VolumeFakes::TableEntry(static_cast<VolumeFakes::TableVolume*>(system), nullptr, QString(), 0, 0);
    system->SetRootEntry(sysRoot);
    CEntry* home = VolumeFakes::AddNamedChild(sysRoot, "home");
    const QString numberRoot = QString::number(numbered->GetVolumeNumber()) + ":/";

    struct Case { QString path; cStorage* volume; cStorage* entry; };
    const std::vector<Case> cases = {
        {"C:/Windows", lettered, windows},
        {"c:/WINDOWS/system32", lettered, system32},
        {"C:/", lettered, nullptr},          // the drive root alone names no entry
        {"C:/Windows/", lettered, nullptr},  // an empty component names no entry
        {"C:/Windows//System32", lettered, nullptr},
        {"C:", nullptr, nullptr},
        {"/mnt/data", lettered, top},
        {"/mnt/data/windows", lettered, windows},
        {"/mnt/data/inner/x", numbered, nullptr},
        {"/mnt/dataX", system, nullptr},
        {numberRoot, numbered, nullptr},
        {"/home", system, home},
        {"/", system, sysRoot},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<cStorage*>(root->FindVolumeByPath(c.path)), c.volume) << c.path.toStdString();
        EXPECT_EQ(static_cast<cStorage*>(root->FindEntryByPath(c.path)), c.entry) << c.path.toStdString();
    }
}

TEST(RootHelpers, IsEqualNoCase)
{
    EXPECT_TRUE(IsEqualNoCase(nullptr, nullptr, 4));
    EXPECT_FALSE(IsEqualNoCase("a", nullptr, 1));
    EXPECT_TRUE(IsEqualNoCase("abc", "xyz", 0));
    EXPECT_TRUE(IsEqualNoCase("NTFS", "ntfs    ", 8));
    EXPECT_TRUE(IsEqualNoCase("FAT", "fat\0\0", 5));
    EXPECT_FALSE(IsEqualNoCase("FAT", "fax", 3));
    EXPECT_FALSE(IsEqualNoCase("FAT", "fat1", 4));
    EXPECT_EQ(GetKernelVersion(), QStringLiteral("15.01.17"));
}

TEST(RootHelpers, ReallocBuffer)
{
    void* buffer = nullptr;
    EXPECT_EQ(CRoot::ReallocBuffer(&buffer, 0xFFFFFFFFu), nullptr);
    void* a = CRoot::ReallocBuffer(&buffer, 8);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(CRoot::ReallocBuffer(&buffer, 0xFFFFFFFFu), a);
    EXPECT_EQ(CRoot::ReallocBuffer(&buffer, 0), nullptr);
    EXPECT_EQ(buffer, nullptr);
}

TEST_F(RootFixture, RawImagesOpenAsNumberedDevices)
{
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < 2; ++i) {
        QFile f(dir.filePath(QStringLiteral("disk%1.img").arg(i)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray data(64 * 512, char('a' + i));
        f.write(data);
        paths << f.fileName();
    }
    CDevice* a = root->OpenImageFiles(StorageKindRawImage, {paths[0]}, DeviceKindFixed, 512, 0, 0);
    CDevice* b = root->OpenImageFiles(StorageKindRawImage, {paths[1]}, DeviceKindFixed, 512, 0, 0);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->GetInfo().number, 0);
    EXPECT_EQ(b->GetInfo().number, 1);
    EXPECT_EQ(b->GetTotalSectors(), 64u);
    EXPECT_EQ(b->GetSectorsPerTrack(), 63u);

    QByteArray buf(2 * 512, '\0');
    int error = -1;
    EXPECT_TRUE(b->ReadSectors(10, 2, buf.data(), &error));
    EXPECT_EQ(buf, QByteArray(2 * 512, 'b'));
    EXPECT_FALSE(b->ReadSectors(63, 2, buf.data(), &error));
    EXPECT_EQ(error, 0);

    EXPECT_EQ(root->OpenImageFiles(StorageKindRawImage, {}, DeviceKindFixed, 512, 0, 0), nullptr);
    EXPECT_EQ(root->OpenImageFiles(StorageKindRawImage, {paths[0]}, DeviceKindFixed, 1000, 0, 0), nullptr);
    EXPECT_EQ(root->OpenImageFiles(StorageKindRawImage, {dir.filePath("missing.img")}, DeviceKindFixed, 512, 0, 0),
              nullptr);
    EXPECT_EQ(root->GetDeviceCount(), 2);
}

// Images count as one kind of disk: a raw, a VHD and a VMDK image get numbers
// 0, 1 and 2, so that no two show the same name.
TEST_F(RootFixture, ImagesOfEveryKindShareOneCount)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("qemu-img"));
    TOOLKIT_REQUIRE(!tool.isEmpty(), "qemu-img is not installed (package qemu-utils)");
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("disk.img"));
    {
        QFile f(raw);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1 << 20, 'r'));
    }
    const QString vhd = dir.filePath(QStringLiteral("disk.vhd"));
    const QString vmdk = dir.filePath(QStringLiteral("disk.vmdk"));
    for (const auto& [format, target] : {std::pair<QString, QString>{QStringLiteral("vpc"), vhd},
                                         {QStringLiteral("vmdk"), vmdk}})
        ASSERT_EQ(QProcess::execute(tool, {QStringLiteral("convert"), QStringLiteral("-f"), QStringLiteral("raw"),
                                           QStringLiteral("-O"), format, raw, target}),
                  0);
    CDevice* a = root->OpenImageFiles(StorageKindRawImage, {raw}, DeviceKindFixed, 512, 0, 0);
    CDevice* b = root->OpenImageFiles(StorageKindVirtualPC, {vhd}, DeviceKindFixed, 512, 0, 0);
    CDevice* c = root->OpenImageFiles(StorageKindVMware, {vmdk}, DeviceKindFixed, 512, 0, 0);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->GetInfo().number, 0);
    EXPECT_EQ(b->GetInfo().number, 1);
    EXPECT_EQ(c->GetInfo().number, 2);
    QStringList files;
    EXPECT_EQ(c->GetImageFiles(nullptr, nullptr, &files), StorageKindVMware);
    EXPECT_EQ(files, QStringList{vmdk});
}

namespace {

// A root whose list loses a device ahead of the walk just when the walk reaches
// the given index, as when RemoveDevice runs on another thread meanwhile.
class ShrinkingRoot : public CRoot {
public:
    CDevice* victim = nullptr;
    int at = -1;
    CDevice* GetDevice(int index) override
    {
        if (victim && index == at) {
            TakeDeviceOut(victim);
            victim = nullptr;
        }
        return CRoot::GetDevice(index);
    }
};

} // namespace

TEST(DeviceListWalk, AssembliesAreFoundWhileTheListChanges)
{
    auto* root = new ShrinkingRoot;
    auto* first = new CDevice(root, MakeInfo(0, PlatformClassPhysicalDrive, 1000));
    root->AddDevice(first);
    auto* member = new CDevice(root, MakeInfo(1, PlatformClassPhysicalDrive, 1000));
    root->AddDevice(member);
    CDevice* raid = root->AddRaidDevice(RaidSpanned, {member}, {0}, {}, 0);
    ASSERT_NE(raid, nullptr);
    ASSERT_EQ(root->GetDevicesSnapshot(), QVector<CDevice*>({first, member, raid}));
    root->victim = first;
    root->at = 2;
    QList<CDevice*> owners;
    EXPECT_TRUE(member->GetAssemblies(&owners));
    EXPECT_EQ(owners, QList<CDevice*>({raid}));
    if (!root->victim)
        delete first;   // out of the list: the root no longer owns it
    ASSERT_TRUE(root->DeleteIfIdle());
}
