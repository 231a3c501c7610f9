/*
 * Runs devices over several backings: image files, a faked physical drive, memory handles, a RAID
 * set and a region of another device. Content comes from seeded random bytes, so each read can be
 * compared with a known copy, and CheckSectorContract applies the same boundary rules to three of
 * the backings. Where the route of a transfer matters, recording files share one log that shows
 * which handle got which piece, and in what order. Devices added to the fixture's root live until
 * TearDown, while others stand on the stack of their test.
 */
#include "DeviceTestDoubles.h"
#include "TestJob.h"
#include "VolumeTestFakes.h"

#include "CPartition.h"
#include "CVolume.h"
#include "Devices/CRaidHandle.h"
#include "Platform/FakeFileBackend.h"
#include "Platform/PlatformBackend.h"
#include "Root/CRoot.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr int kSector = 512;
const QString kDisk = QStringLiteral("\\\\.\\PhysicalDrive0");

using Log = QVector<QPair<QString, RecordingFile::Call>>;

// The file closes when the local object goes, so its bytes are on disk before a caller opens the
// path.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

struct DeviceFixture : ::testing::Test {
    CRoot* root = new CRoot;
    // Deletion is refused while something is still in use, so a test that leaves a job running
    // fails here.
    void TearDown() override { ASSERT_TRUE(root->DeleteIfIdle()); }
};

// Checks the transfer contract of a device whose backing holds `bytes`.
void CheckSectorContract(CDevice* device, const QByteArray& bytes)
{
    // The backing must be whole sectors, since the division drops a remainder and the comparisons
    // below would then be off.
    const quint64 total = quint64(bytes.size()) / kSector;
    ASSERT_EQ(device->GetTotalSectors(), total);
    // A nonzero filler tells an untouched buffer from one that was zeroed.
    QByteArray buffer(2 * kSector, '\x66');
    int error = -1;
    // A read that starts at the end transfers nothing and leaves the buffer alone. It returns
    // false with error 0, as no system call failed.
    EXPECT_FALSE(device->ReadSectors(total, 1, buffer.data(), &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(buffer, QByteArray(2 * kSector, '\x66'));
    // A read that crosses the end also returns false with error 0, but it delivers the sector that
    // exists and zeroes the rest. A false result therefore does not mean the buffer is unchanged.
    EXPECT_FALSE(device->ReadSectors(total - 1, 2, buffer.data(), &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(buffer.left(kSector), bytes.right(kSector));
    EXPECT_EQ(buffer.mid(kSector), QByteArray(kSector, '\0'));

    QByteArray whole(bytes.size(), '\0');
    EXPECT_TRUE(device->ReadSectors(0, quint32(total), whole.data(), &error));
    EXPECT_EQ(whole, bytes);
    char some[5];
    // Starts at byte 509, so three bytes come from sector 0 and two from sector 1.
    EXPECT_TRUE(device->ReadBytes(kSector - 3, 5, some, &error));
    EXPECT_EQ(QByteArray(some, 5), bytes.mid(kSector - 3, 5));
}

} // namespace

TEST_F(DeviceFixture, ImageFileStandsAsADevice)
{
    QTemporaryDir dir;
    // Makes 2048 + 3 = 2051 sectors, so the whole-disk read does not end on a round size.
    const QByteArray bytes = RandomBytes(1048576 + 3 * kSector, 1);
    const QString path = WriteFile(dir, QStringLiteral("disk.img"), bytes);
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {path}, DeviceKindFixed, kSector, 0, 0);
    ASSERT_NE(device, nullptr);
    CheckSectorContract(device, bytes);

    QStringList files;
    int deviceClass = -1;
    EXPECT_EQ(device->GetImageFiles(&deviceClass, nullptr, &files), StorageKindRawImage);
    EXPECT_EQ(files, QStringList{path});
    EXPECT_EQ(deviceClass, PlatformClassPhysicalDrive);
    EXPECT_EQ(device->GetDisplayName(), QStringLiteral("RAW Data (Binary) Disk Image Fixed Disk 0"));
    EXPECT_TRUE(device->IsWritable());

    const QByteArray data = RandomBytes(3 * kSector, 2);
    int error = -1;
    ASSERT_TRUE(device->WriteSectors(100, 3, data.constData(), &error));
    // Bytes 5 to 8 lie inside sector 0, and the comparison of the whole file shows that the rest
    // of that sector survives.
    ASSERT_TRUE(device->WriteBytes(5, 4, "wxyz", &error));
    // The file is read back through a separate QFile, so pending writes have to reach it first.
    ASSERT_TRUE(device->Flush(&error));
    QByteArray expected = bytes;
    expected.replace(100 * kSector, 3 * kSector, data);
    expected.replace(5, 4, "wxyz");
    EXPECT_EQ(ReadFile(path), expected);

    // A missing file yields null and leaves no half-made device behind, hence the count of 1
    // below.
    EXPECT_EQ(root->OpenImageFiles(StorageKindRawImage, {dir.filePath("missing.img")}, DeviceKindFixed, kSector, 0,
                                   0),
              nullptr);
    EXPECT_EQ(root->GetDeviceCount(), 1);
}

TEST_F(DeviceFixture, FakePhysicalDriveReadsAndWritesTheSameWay)
{
    Platform::FakeFileBackend fake;
    const QByteArray bytes = RandomBytes(64 * kSector, 3);
    fake.Add(QStringLiteral("disk0"), bytes);
    fake.MapDeviceName(kDisk, QStringLiteral("disk0"));
    PlatformDeviceInfo info = MakeInfo(0, PlatformClassPhysicalDrive, 64);
    info.handle = new CPlatformFile(root, kDisk, PlatformFileDevice);
    info.serialNumbers[1] = QStringLiteral("query");
    auto* device = new CDevice(root, info);
    root->AddDevice(device);

    CheckSectorContract(device, bytes);
    EXPECT_EQ(device->GetDisplayName(), QStringLiteral("Fixed Disk 0 (\\\\.\\PhysicalDrive0)"));
    EXPECT_EQ(device->GetPlatformName(), kDisk);
    EXPECT_EQ(device->GetSerialNumber(), QStringLiteral("query"));

    const QByteArray data = RandomBytes(2 * kSector, 4);
    int error = -1;
    // Sectors 62 and 63 are the last two of 64. The same write one sector later would pass the end
    // and is refused with error 0.
    ASSERT_TRUE(device->WriteSectors(62, 2, data.constData(), &error));
    EXPECT_EQ(fake.Find(QStringLiteral("disk0"))->data.right(2 * kSector), data);
    EXPECT_FALSE(device->WriteSectors(63, 2, data.constData(), &error));
    EXPECT_EQ(error, 0);

    fake.FailNext(Platform::FakeFileBackend::OpRead, ErrorIoDevice, 5);
    QByteArray buffer(kSector, '\0');
    EXPECT_FALSE(device->ReadSectors(0, 1, buffer.data(), &error));
    // A failure of the platform reaches the caller with its own code, unlike the range refusals,
    // which give 0.
    EXPECT_EQ(error, ErrorIoDevice);

    // A reload asks the system to read the partition table again.
    EXPECT_FALSE(device->Reload(&error));
    EXPECT_TRUE(fake.ControlCodes().contains(Platform::IoctlDiskUpdateProperties));
}

TEST(DeviceNames, NumbersKindsAndGeometry)
{
    // The low byte of the number is the disk and the high byte a prefix: 0x0103 gives "1:3" and
    // 0x0003 just "3". The top bit is ignored, so 0x8103 also gives "1:3". A high byte of 0xFF
    // means no prefix and must be tested before masking, or 0xFF03 would read "127:3".
    struct Case {
        quint16 number;
        quint8 deviceClass;
        quint8 storageKind;
        const char* name;
    } cases[] = {
        {0x0103, PlatformClassPhysicalDrive, 0, "Fixed Disk 1:3"},
        {0x0003, PlatformClassPhysicalDrive, 0, "Fixed Disk 3"},
        {0xFF03, PlatformClassPhysicalDrive, 0, "Fixed Disk 3"},
        {0x8103, PlatformClassPhysicalDrive, 0, "Fixed Disk 1:3"},
        {0x0002, PlatformClassPhysicalDrive, StorageKindRawImage, "RAW Data (Binary) Disk Image Fixed Disk 2"},
        {0x0004, PlatformClassVolumeDevice, 0, "Virtual Fixed Disk 4"},
    };
    for (const Case& c : cases) {
        CDevice device(nullptr, MakeInfo(c.number, c.deviceClass, 10, c.storageKind), new DataImageHandle(10));
        EXPECT_EQ(device.GetDisplayName(), QString::fromLatin1(c.name)) << c.name;
    }

    PlatformDeviceInfo info = MakeInfo(0, PlatformClassPhysicalDrive, 1000000);
    // Zero geometry is replaced by 63 sectors and 255 tracks. The cylinder count is not derived
    // from them: it stays 0, although 1000000 / (63 * 255) would give 62.
    info.sectorsPerTrack = 0;
    info.tracksPerCylinder = 0;
    info.serialNumbers[0] = QStringLiteral("stale");
    info.serialNumbers[1] = QStringLiteral("from query");
    info.serialNumbers[3] = QStringLiteral("from management");
    CDevice disk(nullptr, info);
    EXPECT_EQ(disk.GetSectorsPerTrack(), 63u);
    EXPECT_EQ(disk.GetTracksPerCylinder(), 255u);
    EXPECT_EQ(disk.GetCylinders(), 0u);
    // Slot 1 wins over both slot 0 and slot 3.
    EXPECT_EQ(disk.GetSerialNumber(), QStringLiteral("from query"));
    // Source 0 asks for the chosen number, not for slot 0, which holds "stale".
    EXPECT_EQ(disk.GetSerialNumberFrom(0), disk.GetSerialNumber());
    EXPECT_EQ(disk.GetSerialNumberFrom(4), QString());

    // Without any backing a device transfers nothing.
    QByteArray buffer(kSector, '\0');
    int error = -1;
    EXPECT_FALSE(disk.ReadSectors(0, 1, buffer.data(), &error));
    EXPECT_EQ(error, 0);
}

TEST_F(DeviceFixture, WritesAroundAMountedVolumeGoThroughItsClaimedHandle)
{
    Log log;
    PlatformDeviceInfo info = MakeInfo(0, PlatformClassPhysicalDrive, 200);
    auto* disk = new RecordingFile(QStringLiteral("disk"), 200 * kSector, &log);
    info.handle = disk;
    CDevice device(root, info);
    log.clear();   // discovery's reads
    // The partition spans sectors 100 to 119, so a write of sectors 90 to 129 overlaps it and
    // sticks out on both sides.
    auto* partition = new CPartition(&device, nullptr, false, nullptr, 0, 100, 20, FsExt4, false, nullptr, QString());
    device.AttachPartition(partition);
    PlatformVolumeInfo volumeInfo;
    auto* volumeHandle = new RecordingFile(QStringLiteral("volume"), 20 * kSector, &log);
    volumeInfo.handle = volumeHandle;
    volumeInfo.length = 20 * kSector;
    new VolumeFakes::TableVolume(partition, volumeInfo, {});

    const QByteArray data = RandomBytes(40 * kSector, 5);
    int error = 0;
    // Without an exclusive claim the whole write is refused before any part of it.
    EXPECT_FALSE(device.WriteSectors(90, 40, data.constData(), &error));
    EXPECT_EQ(error, 5);
    // The empty log shows that the claim is checked before the first piece goes out, so sectors 90
    // to 99 are not written either.
    EXPECT_TRUE(log.isEmpty());

    volumeHandle->locked = true;
    // The write is cut at the volume's edges: sectors 90 to 99 go to the disk, 100 to 119 to the
    // volume handle and 120 to 129 to the disk. Offsets on the volume handle count from the
    // volume's own start, so the middle piece lands at 0, taken from 10 sectors into the data.
    ASSERT_TRUE(device.WriteSectors(90, 40, data.constData(), &error));
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[0].first, QStringLiteral("disk"));
    EXPECT_EQ(log[0].second.offset, 90u * kSector);
    EXPECT_EQ(log[0].second.length, 10u * kSector);
    EXPECT_EQ(log[1].first, QStringLiteral("volume"));
    EXPECT_EQ(log[1].second.offset, 0u);
    EXPECT_EQ(log[1].second.length, 20u * kSector);
    EXPECT_EQ(log[2].first, QStringLiteral("disk"));
    EXPECT_EQ(log[2].second.offset, 120u * kSector);
    EXPECT_EQ(volumeHandle->data, data.mid(10 * kSector, 20 * kSector));

    // Reads and writes outside the volume use the disk handle alone.
    log.clear();
    QByteArray buffer(40 * kSector, '\0');
    // The read covers the same 40 sectors as the split write, yet it is logged as one disk
    // transfer.
    ASSERT_TRUE(device.ReadSectors(90, 40, buffer.data(), &error));
    ASSERT_TRUE(device.WriteSectors(0, 2, data.constData(), &error));
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].first, QStringLiteral("disk"));
    EXPECT_EQ(log[1].first, QStringLiteral("disk"));

    // Close with children goes on after the disk handle refuses.
    disk->closeResult = false;
    // The result is false because of the disk handle, but the volume's handle must still have been
    // closed once.
    EXPECT_FALSE(device.Close(true));
    EXPECT_EQ(volumeHandle->closes, 1);
}

TEST_F(DeviceFixture, ReloadWaitsForJobsAndRebuildsPartitions)
{
    auto* device = new CDevice(root, MakeInfo(0, PlatformClassPhysicalDrive, 100, StorageKindRawImage),
                               new DataImageHandle(100));
    root->AddDevice(device);
    device->AttachPartition(new CPartition(device, nullptr, 0, 100, FsFat));

    std::atomic<bool> release{false};
    // The root deletes the job after the test body: nothing of its stack may be left in it.
    auto* job = new TestJob(root);
    // The job spins here until the test releases it, which keeps the device in use. The lambda
    // refers to a local variable, so the body must set release and wait for the job before it
    // returns; the checks in between are EXPECTs, which do not leave early.
    job->prepare = [&] {
        while (!release)
            QThread::msleep(2);
        return quint64(0);
    };
    // Registered before the start, so the device counts as used from the job's first moment.
    root->RegisterProcessUsage(job, {device});
    job->start();
    int error = 7;
    EXPECT_FALSE(device->Reload(&error));
    // This refusal leaves the error as it was, whereas a refused transfer sets it to 0.
    EXPECT_EQ(error, 7);
    // Discovery covers the image, which holds no table, with one unallocated partition.
    EXPECT_EQ(device->GetChildCount(), 2);
    // Without a job the rebuild is refused as well; only when the job that uses the device is
    // named does it go ahead.
    EXPECT_FALSE(device->ReloadPartitions(nullptr, &error));
    EXPECT_TRUE(device->ReloadPartitions(job, &error));
    // The partition attached by hand is gone, and discovery's unallocated one is made anew.
    EXPECT_EQ(device->GetChildCount(), 1);
    EXPECT_EQ(device->GetUnallocatedCount(), 1);
    EXPECT_TRUE(device->IsAnnounced());
    release = true;
    job->wait();
}

TEST_F(DeviceFixture, RaidOverImageFilesReadsAsOneStorage)
{
    QTemporaryDir dir;
    const int unit = 128 * kSector;
    // Eight rows of three data units, 65536 bytes each, make 3072 sectors.
    const QByteArray logical = RandomBytes(unit * 3 * 8, 6);
    // Left-symmetric RAID 5 over four files, laid out here unit by unit.
    std::vector<QByteArray> images(4, QByteArray(unit * 8, '\0'));
    for (int row = 0; row < 8; ++row) {
        // Parity moves back one file per row: 3, 2, 1, 0, then 3 again.
        const int parity = 3 - row % 4;
        QByteArray sum(unit, '\0');
        for (int j = 0; j < 3; ++j) {
            const QByteArray chunk = logical.mid((row * 3 + j) * unit, unit);
            // A row's data starts on the file after its parity and wraps round. Row 0 has parity
            // on 3 and units 0, 1, 2 on files 0, 1, 2; row 1 has parity on 2 and units 3, 4, 5 on
            // files 3, 0, 1.
            images[size_t((parity + 1 + j) % 4)].replace(row * unit, unit, chunk);
            for (int b = 0; b < unit; ++b)
                sum[b] = char(sum[b] ^ chunk[b]);
        }
        images[size_t(parity)].replace(row * unit, unit, sum);
    }
    QVector<CDevice*> members;
    for (int i = 0; i < 4; ++i) {
        const QString path = WriteFile(dir, QStringLiteral("m%1.img").arg(i), images[size_t(i)]);
        // The order of the members is part of the layout, so they are opened and appended in file
        // order.
        members.append(root->OpenImageFiles(StorageKindRawImage, {path}, DeviceKindFixed, kSector, 0, 0));
        ASSERT_NE(members.last(), nullptr);
    }
    CDevice* raid = root->AddRaidDevice(RaidRaid5LeftSymmetric, members, {}, {}, 128);
    ASSERT_NE(raid, nullptr);
    EXPECT_EQ(raid->GetDisplayName(), QStringLiteral("RAID 5 (left synchronous) 0"));
    EXPECT_FALSE(raid->IsWritable());
    CheckSectorContract(raid, logical);

    QList<cStorage*> memberDevices;
    quint32 stripe = 0;
    EXPECT_EQ(raid->GetRaidLayout(nullptr, &memberDevices, nullptr, nullptr, &stripe), RaidRaid5LeftSymmetric);
    EXPECT_EQ(memberDevices.size(), 4);
    EXPECT_EQ(memberDevices[2], members[2]);
    EXPECT_EQ(stripe, 128u);
    QList<CDevice*> owners;
    // The link also runs the other way: a member can name the sets built on it.
    EXPECT_TRUE(members[1]->GetAssemblies(&owners));
    EXPECT_EQ(owners, QList<CDevice*>{raid});

    // Several threads reading the set at once through the platform files.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            QRandomGenerator gen{quint32(t)};
            QByteArray buffer(300 * kSector, '\0');
            for (int i = 0; i < 100; ++i) {
                // Gives 1 to 300 sectors. With units of 128, the longest reads span at least three
                // units and so several members.
                const quint32 count = 1 + gen.bounded(300);
                // The upper bound is exclusive, so a read ends at least one sector before the end;
                // CheckSectorContract has already covered the last one.
                const quint64 sector = gen.bounded(quint32(raid->GetTotalSectors() - count));
                int e = 0;
                if (!raid->ReadSectors(sector, count, buffer.data(), &e)
                    || memcmp(buffer.constData(), logical.constData() + sector * kSector, count * kSector))
                    ++wrong;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);

    // A region of a member as a virtual device with 4096-byte sectors.
    CDevice* region = root->AddVirtualDevice(members[0], 8, 64, 4096, 0);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->GetTotalSectors(), 8u);
    QByteArray buffer(4096, '\0');
    int error = -1;
    ASSERT_TRUE(region->ReadSectors(7, 1, buffer.data(), &error));
    // The region's last sector starts at 8 * 512 + 7 * 4096 = 32768 in the member's file.
    EXPECT_EQ(buffer, images[0].mid(8 * kSector + 7 * 4096, 4096));
}
