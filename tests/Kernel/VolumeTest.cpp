/*
 * Checks volume behaviour over an in-memory disk in two settings: a found volume that owns its
 * partition and reaches the device directly, and a mounted volume registered with its device,
 * whose transfers go through a fake system handle. Most tests make a transfer through the volume
 * or partition, then compare the result with the raw disk or handle bytes, so a wrong offset shows
 * up as wrong data. Error variables often start at a value the call must overwrite. Each test gets
 * a fresh disk and volume from its fixture or builds its own.
 */
#include "VolumeTestFakes.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace VolumeFakes;

namespace {

// Callers keep sizeBytes equal to the size of the partition they pair it with. A null handle
// leaves the volume to transfer through its partition instead.
PlatformVolumeInfo MountedInfo(int sizeBytes, FakeVolumeHandle* handle)
{
    PlatformVolumeInfo info;
    info.rootPath = QStringLiteral("/mnt/data");
    // With this value the display name shows the volume number in place of a letter, as
    // RegistersWithItsDeviceAndPartition expects.
    info.driveLetter = 255;
    info.kind = DeviceKindFixed;
    info.length = quint64(sizeBytes);
    info.handle = handle;
    info.fileSystem = FsNtfs;
    info.label = QStringLiteral("Data");
    info.sectorShift = 9;
    return info;
}

} // namespace

// A found volume of 1000 sectors at device sector 100.
class FoundVolumeTest : public ::testing::Test {
protected:
    void SetUp() override { volume = new TableVolume(disk.device, 100, 1000, {}); }
    // Runs before the fixture's members are destroyed, so the volume goes while its device still
    // exists.
    void TearDown() override { delete volume; }
    Disk disk;
    TableVolume* volume = nullptr;
};

TEST_F(FoundVolumeTest, ReadsClipAtTheEndAndFail)
{
    QByteArray buffer(10 * 512, 'x');
    int error = -1;
    // Only sectors 995 to 999 exist, which are device sectors 1095 to 1099. The call fails with
    // error 0, yet delivers those five and zeroes the other five.
    EXPECT_FALSE(volume->ReadSectors(995, 10, buffer.data(), &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(buffer.left(5 * 512), disk.Sectors(1095, 5));
    EXPECT_EQ(buffer.mid(5 * 512), QByteArray(5 * 512, '\0'));

    QByteArray untouched(512, 'x');
    // A read that starts at the end has nothing to clip, so unlike the partial read above it must
    // leave the buffer alone.
    EXPECT_FALSE(volume->ReadSectors(1000, 1, untouched.data(), &error));
    EXPECT_EQ(untouched, QByteArray(512, 'x'));
    EXPECT_TRUE(volume->ReadSectors(0, 4, buffer.data(), &error));
    EXPECT_EQ(buffer.left(4 * 512), disk.Sectors(100, 4));
}

TEST_F(FoundVolumeTest, WritesClipAtTheEndAndBytesGoThroughTheSectorCache)
{
    const QByteArray data(3 * 512, 'W');
    int error = -1;
    // Device sector 1100 is the first one behind the volume. Its content is kept so that the
    // clipped write can be shown not to spill over: of volume sectors 998 to 1000 only two may
    // land.
    const QByteArray after = disk.Sectors(1100, 1);
    EXPECT_FALSE(volume->WriteSectors(998, 3, data.constData(), &error));
    EXPECT_EQ(disk.Sectors(1098, 2), data.left(1024));
    EXPECT_EQ(disk.Sectors(1100, 1), after);

    const QByteArray bytes("hello");
    // Byte 2046 is two bytes before the end of sector 3, so "he" lands in sector 3 and "llo" in
    // sector 4. The last check reads device sectors 103 and 104 directly, which proves that the
    // bytes got past the cache.
    EXPECT_TRUE(volume->WriteBytes(512 * 3 + 510, 5, bytes.constData(), &error));
    QByteArray back(5, '\0');
    EXPECT_TRUE(volume->ReadBytes(512 * 3 + 510, 5, back.data(), &error));
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(disk.Sectors(103, 2).mid(510, 5), bytes);
}

TEST_F(FoundVolumeTest, BadDeviceSectorsFailWithTheDeviceError)
{
    // Bad sectors are counted on the device: 150 is volume sector 50, inside the read of 48 to 51
    // and the one that the byte read starts in.
    disk.image->badSectors.insert(150);
    QByteArray buffer(4 * 512, 'x');
    int error = 0;
    EXPECT_FALSE(volume->ReadSectors(48, 4, buffer.data(), &error));
    EXPECT_EQ(error, 23);
    EXPECT_FALSE(volume->ReadBytes(50 * 512 + 3, 10, buffer.data(), &error));
    EXPECT_EQ(error, 23);
}

TEST_F(FoundVolumeTest, OwnsItsPartitionAndStaysOutOfTheDeviceList)
{
    auto* partition = static_cast<CPartition*>(volume->GetParent());
    ASSERT_NE(partition, nullptr);
    EXPECT_TRUE(volume->IsFoundVolume());
    EXPECT_EQ(partition->GetOwnVolume(), volume);
    EXPECT_EQ(volume->GetFirstSector(), 100u);
    EXPECT_EQ(partition->GetTotalSectors(), 1000u);
    EXPECT_EQ(volume->GetDevice(), disk.device);
    EXPECT_EQ(disk.device->GetVolumeCount(), 0);
    EXPECT_FALSE(volume->IsKnownVolume(nullptr));
    ASSERT_EQ(volume->GetExtents().size(), 1);
    // Extents are in bytes from the start of the device, not in sectors.
    EXPECT_EQ(volume->GetExtents().at(0).start, 100u * 512);
    EXPECT_EQ(volume->GetExtents().at(0).length, 1000u * 512);

    const int number = volume->GetVolumeNumber();
    EXPECT_GT(number, 0);
    // The number is combined with the top bit, so volume 5 would report 0x80000005 and can't be
    // mistaken for a small drive index.
    EXPECT_EQ(quint32(volume->GetDriveLetter()), 0x80000000u | quint32(number));
    EXPECT_EQ(volume->GetDisplayName(), QStringLiteral("Local Disk (%1:)").arg(number));
    int error = -1;
    EXPECT_FALSE(volume->SetLabel(QStringLiteral("x"), &error));
    EXPECT_FALSE(volume->SetDriveLetter(3, &error));
    // Lock and Dismount succeed here without a system handle, but no lock is recorded, so IsLocked
    // stays false.
    EXPECT_TRUE(volume->Lock(&error));
    EXPECT_TRUE(volume->Dismount(false, &error));
    EXPECT_FALSE(volume->IsLocked());
}

TEST_F(FoundVolumeTest, ClusterMappingStaysInsideTheClusterRange)
{
    // Clusters are two sectors each and start at sector 8, so (1000 - 8) / 2 = 496 of them fit,
    // numbered 0 to 495. The last one covers sectors 998 and 999.
    ASSERT_TRUE(volume->Mount());
    quint64 first = 9, last = 9, area = 9;
    EXPECT_EQ(volume->GetClusterGeometry(&first, &last, &area), 2u);
    EXPECT_EQ(last, 495u);
    EXPECT_EQ(volume->ClusterToSector(last), 8u + 2 * 495);
    EXPECT_EQ(volume->ClusterToSector(last + 1), CVolume::None);
    EXPECT_EQ(volume->SectorToCluster(7), CVolume::None);
    // Sector 11 is the second half of cluster 1: (11 - 8) / 2 rounds down to 1. Sector 7 lies
    // before the cluster area and maps to none.
    EXPECT_EQ(volume->SectorToCluster(11), 1u);
    EXPECT_EQ(volume->GetClusterSize(), 1024u);
    EXPECT_EQ(volume->GetFreeSpace(), 5u * 1024);

    QSignalSpy events(&disk.root, &cRoot::kernelInternal);
    QByteArray buffer(1024, 'x');
    int error = -1;
    EXPECT_TRUE(volume->ReadCluster(1, buffer.data(), &error));
    EXPECT_EQ(buffer, disk.Sectors(110, 2));
    EXPECT_FALSE(volume->ReadCluster(496, buffer.data(), &error));
    // The largest 64-bit number would wrap to zero in a range check that adds one. Each refused
    // call raises one event and the good read none, hence the count of two.
    EXPECT_FALSE(volume->WriteCluster(~quint64(0), buffer.constData(), &error));
    ASSERT_EQ(events.count(), 2);
    EXPECT_EQ(events.at(0).at(0).value<InternalEvent>().text,
              volume->GetDisplayName() + QStringLiteral(": Attempt to read invalid cluster number 496"));
    EXPECT_TRUE(events.at(1).at(0).value<InternalEvent>().text.contains(
        QStringLiteral("Attempt to write invalid cluster number 18446744073709551615")));
}

TEST_F(FoundVolumeTest, BootRecordImageOverlaysItsSectors)
{
    QByteArray record(512, '\0');
    for (int i = 0; i < 512; ++i)
        record[i] = char(255 - i);
    // The image appears at both sector 0 and sector 6, while the sectors between them still come
    // from the disk.
    volume->SetBootRecordImage(record.constData(), 512, 0, 6);
    QByteArray buffer(8 * 512, 'x');
    int error = 0;
    EXPECT_TRUE(volume->ReadSectors(0, 8, buffer.data(), &error));
    EXPECT_EQ(buffer.left(512), record);
    EXPECT_EQ(buffer.mid(6 * 512, 512), record);
    EXPECT_EQ(buffer.mid(512, 5 * 512), disk.Sectors(101, 5));

    const QByteArray edited(512, 'E');
    // A write to either position has to reach the image; here the second one is used.
    EXPECT_TRUE(volume->WriteSectors(6, 1, edited.constData(), &error));
    EXPECT_EQ(volume->GetBootRecordImage(), edited);
    volume->SetBootRecordImage(nullptr, 0, 0, 6);
    EXPECT_TRUE(volume->GetBootRecordImage().isEmpty());
}

// Partition transfers show and take the held volume's boot-record image too.
TEST_F(FoundVolumeTest, PartitionTransfersMergeTheBootRecordImage)
{
    auto* partition = static_cast<CPartition*>(volume->GetParent());
    ASSERT_NE(partition, nullptr);
    const QByteArray record(1024, 'R');
    // Two sectors of image at positions 1 and 9 cover sectors 1, 2, 9 and 10. The read of sectors
    // 2 to 9 therefore starts in the second half of one copy and ends in the first half of the
    // other.
    volume->SetBootRecordImage(record.constData(), 1024, 1, 9);
    QByteArray buffer(10 * 512, 'x');
    int error = -1;
    EXPECT_TRUE(partition->ReadSectors(2, 8, buffer.data(), &error));
    EXPECT_EQ(buffer.left(512), record.left(512));
    EXPECT_EQ(buffer.mid(512, 6 * 512), disk.Sectors(103, 6));
    EXPECT_EQ(buffer.mid(7 * 512, 512), record.left(512));

    const QByteArray edited(512, 'E');
    const QByteArray device = disk.Sectors(110, 1);
    // Sector 10 is the second sector of the later copy, so only the second half of the image
    // changes. The device gets the data as well.
    EXPECT_TRUE(partition->WriteSectors(10, 1, edited.constData(), &error));
    EXPECT_EQ(volume->GetBootRecordImage(), record.left(512) + edited);
    EXPECT_EQ(disk.Sectors(110, 1), edited);
}

TEST_F(FoundVolumeTest, QualityGradeFollowsTheChecks)
{
    quint64 passed = 0, made = 0;
    EXPECT_EQ(volume->GetQualityGrade(&passed, &made), HealthPoor);   // the family's grade
    EXPECT_EQ(passed, 3u);
    EXPECT_EQ(made, 7u);
    const struct {
        quint64 passed, made;
        HealthRating grade;
    } cases[] = {{0, ~quint64(0), HealthInvalid}, {5, ~quint64(0), HealthInvalid}, {0x3F, 0x3F, HealthExcellent}};
    // All bits set in `made` gives an invalid grade whatever `passed` holds. Null result pointers
    // are accepted.
    for (const auto& c : cases)
        EXPECT_EQ(TableVolume(disk.device, 0, 10, {}, c.passed, c.made).GetQualityGrade(nullptr, nullptr), c.grade);
}

TEST_F(FoundVolumeTest, RemountForgetsTheTreeAndMountsAgain)
{
    ASSERT_TRUE(volume->Mount());
    volume->SetBootRecordImage("x", 1, 0, CVolume::None);
    EXPECT_TRUE(volume->Remount());
    // Remount mounts the volume itself, so the count goes from 1 to 2 without another call to
    // Mount.
    EXPECT_EQ(volume->mounts, 2);
    EXPECT_EQ(volume->GetMetadataEntryCount(), 2);
    EXPECT_FALSE(volume->IsScanned());
    EXPECT_FALSE(volume->IsChanged());
    int stage = 0;
    EXPECT_EQ(volume->ScanBegin(true, &stage, QByteArray()), 0u);
    EXPECT_EQ(stage, 3);
    EXPECT_EQ(volume->GetMetadataEntryCount(), 2);
}

// A mounted volume with a handle of the system: transfers go through the handle.
class MountedVolumeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The handle holds 'v' bytes, unlike the disk behind it, so a read shows which of the two
        // served it.
        handle = new FakeVolumeHandle(200 * 512);
        CPartition* partition = disk.AddPartition(2048, 200);
        volume = new TableVolume(partition, MountedInfo(200 * 512, handle), {});
    }
    Disk disk;
    FakeVolumeHandle* handle = nullptr;
    TableVolume* volume = nullptr;
};

TEST_F(MountedVolumeTest, RegistersWithItsDeviceAndPartition)
{
    EXPECT_EQ(disk.device->GetVolumeCount(), 1);
    EXPECT_EQ(disk.device->GetVolume(0), volume);
    EXPECT_FALSE(volume->IsFoundVolume());
    EXPECT_EQ(volume->GetTotalSectors(), 200u);
    EXPECT_EQ(volume->GetGuidName(), QStringLiteral("/mnt/data"));
    EXPECT_EQ(volume->GetDisplayName(), QStringLiteral("Data (%1:)").arg(volume->GetVolumeNumber()));
    CVolume* match = nullptr;
    EXPECT_TRUE(volume->IsKnownVolume(&match));
    EXPECT_EQ(match, volume);

    // A found volume over the same sectors is not the registered one, so the answer is false
    // although its range matches.
    TableVolume duplicate(disk.device, 2048, 200, {});
    EXPECT_FALSE(duplicate.IsKnownVolume(&match));
    EXPECT_EQ(match, volume);
}

TEST_F(MountedVolumeTest, TransfersGoThroughTheHandleAndWritesLockIt)
{
    QByteArray buffer(512, 'x');
    int error = -1;
    EXPECT_TRUE(volume->ReadSectors(3, 1, buffer.data(), &error));
    EXPECT_EQ(buffer, QByteArray(512, 'v'));
    const QByteArray data(512, 'D');
    // An unlocked volume is locked for just this write and released afterwards, which gives one
    // call of each kind.
    EXPECT_TRUE(volume->WriteSectors(3, 1, data.constData(), &error));
    EXPECT_EQ(handle->data.mid(3 * 512, 512), data);
    EXPECT_EQ(handle->lockCalls, 1);
    EXPECT_EQ(handle->unlockCalls, 1);
    EXPECT_FALSE(handle->IsLocked());

    // A volume locked by its owner stays locked.
    EXPECT_TRUE(volume->Lock(&error));
    // The owner's Lock is the second lock call. The write must neither lock again nor unlock, or
    // the owner would lose the lock midway.
    EXPECT_TRUE(volume->WriteSectors(4, 1, data.constData(), &error));
    EXPECT_EQ(handle->lockCalls, 2);
    EXPECT_EQ(handle->unlockCalls, 1);
    EXPECT_TRUE(volume->IsLocked());
}

// Raw writes under a mounted file system that could not be locked are refused.
TEST_F(MountedVolumeTest, WriteIsRefusedWhenTheLockFails)
{
    handle->lockSucceeds = false;
    const QByteArray before = handle->data;
    const QByteArray data(512, 'D');
    int error = 0;
    // The image sits on the very sector written below. It must stay unchanged, so the refusal has
    // to come before any data is merged into it.
    volume->SetBootRecordImage(QByteArray(512, 'B').constData(), 512, 3, CVolume::None);
    EXPECT_FALSE(volume->WriteSectors(3, 1, data.constData(), &error));
    EXPECT_EQ(error, 32);
    EXPECT_EQ(handle->data, before);
    EXPECT_EQ(volume->GetBootRecordImage(), QByteArray(512, 'B'));
    EXPECT_EQ(handle->unlockCalls, 0);
    QByteArray buffer(512, 'x');
    // Reads need no lock and still work.
    EXPECT_TRUE(volume->ReadSectors(4, 1, buffer.data(), &error));
}

TEST_F(MountedVolumeTest, PlatformOperationsReportTheHandleError)
{
    int error = 0;
    EXPECT_FALSE(volume->Dismount(true, &error));
    EXPECT_EQ(error, 5);
    // The volume counts as changed even though the dismount failed.
    EXPECT_TRUE(volume->IsChanged());
    handle->lockSucceeds = false;
    EXPECT_FALSE(volume->Lock(&error));
    EXPECT_EQ(error, 32);
    // Attached only now, so that the single event counted belongs to SetLabel and not to the
    // failed calls above.
    QSignalSpy events(&disk.root, &cRoot::kernelPlatform);
    EXPECT_FALSE(volume->SetLabel(QStringLiteral("New"), &error));
    EXPECT_EQ(error, 50);
    EXPECT_EQ(volume->GetLabel(), QStringLiteral("Data"));
    ASSERT_EQ(events.count(), 1);
    EXPECT_EQ(events.at(0).at(0).value<PlatformEvent>().operation, int(PlatformOpSetVolumeLabel));
}

TEST(VolumeSectorSizeTest, VolumeSectorsLargerThanTheDevicesGoByBytes)
{
    Disk disk;
    // 64 sectors of 4096 bytes fill the 512 device sectors of the partition. Volume sector 1
    // starts at partition sector 8, and two volume sectors span 16 of the device's.
    PlatformVolumeInfo info = MountedInfo(64 * 4096, nullptr);
    info.sectorShift = 12;
    CPartition* partition = disk.AddPartition(64, 512);
    auto* volume = new TableVolume(partition, info, {});
    QByteArray buffer(2 * 4096, 'x');
    int error = -1;
    EXPECT_TRUE(volume->ReadSectors(1, 2, buffer.data(), &error));
    EXPECT_EQ(buffer, disk.Sectors(64 + 8, 16));
    const QByteArray data(4096, 'Z');
    // Volume sector 3 begins at byte 12288, which is partition sector 24.
    EXPECT_TRUE(volume->WriteSectors(3, 1, data.constData(), &error));
    EXPECT_EQ(disk.Sectors(64 + 24, 8), data);
}
