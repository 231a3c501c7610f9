// The raw scan finds an APFS container that no partition table names: the
// device scan mounts it where it lies and goes on after it, a range built on
// request mounts only where a container superblock is, and a container whose
// volume trees cannot be read is not kept.

#include "ApfsFixtures.h"

#include "../ScanDeviceSupport.h"
#include "../VolumeTestFakes.h"

#include "FS/APFS/CScannerApFS.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace ScanTest;

namespace {

constexpr quint64 kAt = 4096;   // the container's first sector on the disk

// A disk of the container at kAt with patterned sectors around it.
std::unique_ptr<ScanDisk> DiskWith(const QByteArray& container)
{
    auto disk = std::make_unique<ScanDisk>(kAt + quint64(container.size()) / 512 + 2048);
    disk->image->data.replace(int(kAt * 512), container.size(), container);
    return disk;
}

std::unique_ptr<CScanner> ApfsScanner(ScanDisk& disk)
{
    return std::make_unique<CScanner>(disk.device, QVector<quint64>{0}, QVector<quint64>{disk.device->GetTotalSectors()},
                                      QVector<int>{FsApfs}, false, false, nullptr, QVector<int>{}, QString(), false);
}

} // namespace

TEST(ApfsScan, TheDeviceScanMountsAContainerWhereItLies)
{
    APFS_REQUIRE_IMAGE(image, "basic");
    const QByteArray container = ApfsFixtures::ReadFile(image);
    ApfsFixtures::Opened partition(container);
    ASSERT_NE(partition.volume, nullptr);

    auto disk = DiskWith(container);
    auto scanner = ApfsScanner(*disk);
    ASSERT_NE(scanner->DetectorFor(FsApfs), nullptr) << "APFS has a built-in detector";
    const ScanRun run = RunScan(*disk, scanner.get());
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.actions.isEmpty());
    ASSERT_EQ(scanner->GetFoundVolumeCount(), 1u);
    auto* found = dynamic_cast<CVolumeApFS*>(scanner->GetFoundVolume(0));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetFirstSector(), kAt);
    EXPECT_EQ(found->GetTotalSectors(), quint64(container.size()) / 512);
    EXPECT_EQ(found->GetFileSystemType(), FsApfs);
    // The same container as the partition's mount reads it.
    EXPECT_EQ(found->GetChosenBlock(), partition.volume->GetChosenBlock());
    EXPECT_EQ(found->GetAcceptedVolumeCount(), partition.volume->GetAcceptedVolumeCount());
    EXPECT_EQ(ApfsFixtures::List(found), ApfsFixtures::List(partition.volume));

    // Its state section: the count, the place and the volume's own record.
    auto* detector = static_cast<CScannerApFS*>(scanner->DetectorFor(FsApfs));
    VolumeFakes::MemoryStream stream;
    ASSERT_TRUE(detector->SaveState(&stream));
    VolumeFakes::MemoryStream own;
    ASSERT_TRUE(found->SaveToStream(&own));
    EXPECT_EQ(StateBytes::Get(stream.bytes.constData(), 4), 1u);
    EXPECT_EQ(StateBytes::Get(stream.bytes.constData() + 4, 8), kAt);
    EXPECT_EQ(StateBytes::Get(stream.bytes.constData() + 12, 8), found->GetTotalSectors());
    EXPECT_EQ(stream.bytes.mid(20), own.bytes);
    VolumeFakes::MemoryStream full;
    full.failWritesAfter = 30;
    EXPECT_FALSE(detector->SaveState(&full));

    // The same container found again is the same volume; one elsewhere, or
    // the volume itself, is not.
    auto again = ApfsScanner(*disk);
    CVolume* twin = again->BuildVolume(FsApfs, kAt, found->GetTotalSectors());
    ASSERT_NE(twin, nullptr);
    EXPECT_TRUE(found->IsSameVolume(twin));
    EXPECT_FALSE(found->IsSameVolume(found));
    EXPECT_FALSE(found->IsSameVolume(partition.volume)) << "another first sector";
}

TEST(ApfsScan, BuildVolumeMountsOnlyASoundContainer)
{
    APFS_REQUIRE_IMAGE(image, "empty");
    const QByteArray container = ApfsFixtures::ReadFile(image);
    const quint64 sectors = quint64(container.size()) / 512;
    {
        auto disk = DiskWith(container);
        auto scanner = ApfsScanner(*disk);
        EXPECT_EQ(scanner->BuildVolume(FsApfs, kAt + 1, sectors), nullptr) << "no superblock there";
        EXPECT_EQ(scanner->GetFoundVolumeCount(), 0u);
        CVolume* built = scanner->BuildVolume(FsApfs, kAt, sectors);
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(built->GetFirstSector(), kAt);
        EXPECT_EQ(built->GetTotalSectors(), sectors);
        EXPECT_EQ(scanner->GetFoundVolumeCount(), 1u);
    }
    // Block 0 kept, the rest of the container gone: it still reads as APFS,
    // but no volume tree can be read, so neither road keeps it.
    QByteArray gutted(container.size(), '\0');
    gutted.replace(0, 4096, container.left(4096));
    auto disk = DiskWith(gutted);
    auto scanner = ApfsScanner(*disk);
    EXPECT_EQ(scanner->BuildVolume(FsApfs, kAt, sectors), nullptr);
    const ScanRun run = RunScan(*disk, scanner.get());
    ASSERT_TRUE(run.started);
    EXPECT_EQ(scanner->GetFoundVolumeCount(), 0u);
}

TEST(ApfsScan, AContainerClaimingMoreThanTheDeviceEndsAtTheDevice)
{
    APFS_REQUIRE_IMAGE(image, "empty");
    QByteArray container = ApfsFixtures::ReadFile(image);
    // Half the container on the disk: the block count still says all of it.
    container.truncate(container.size() / 2);
    auto disk = std::make_unique<ScanDisk>(kAt + quint64(container.size()) / 512);
    disk->image->data.replace(int(kAt * 512), container.size(), container);
    auto scanner = ApfsScanner(*disk);
    CScannerApFS detector(scanner.get());
    quint64 skip = 0;
    EXPECT_TRUE(detector.ScanSector(kAt, FsApfs, false, container.constData(), &skip));
    for (CVolumeApFS* volume : detector.FoundContainers())
        EXPECT_LE(volume->GetFirstSector() + volume->GetTotalSectors(), disk->device->GetTotalSectors());
    // Other kinds are not looked at.
    skip = 0;
    EXPECT_TRUE(detector.ScanSector(kAt, FsNtfs, false, container.constData(), &skip));
    EXPECT_EQ(skip, 0u);
}

// A scan's state saved and loaded into a new scanner of the disk gives the
// container again where it was, listing as before, and the same section.
TEST(ApfsScan, TheStateFileBringsTheContainerBack)
{
    APFS_REQUIRE_IMAGE(image, "basic");
    const QByteArray container = ApfsFixtures::ReadFile(image);
    auto disk = DiskWith(container);
    auto scanner = ApfsScanner(*disk);
    ASSERT_TRUE(RunScan(*disk, scanner.get()).started);
    ASSERT_EQ(scanner->GetFoundVolumeCount(), 1u);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("apfs.state"));
    int error = -1;
    ASSERT_TRUE(scanner->SaveState(path, false, QString(), QByteArray(), &error)) << error;

    QString why;
    std::unique_ptr<CScanner> loaded(CScanner::LoadState(disk->device, path, nullptr, &why, &error));
    ASSERT_NE(loaded, nullptr) << why.toStdString();
    ASSERT_EQ(loaded->GetFoundVolumeCount(), 1u);
    auto* before = dynamic_cast<CVolumeApFS*>(scanner->GetFoundVolume(0));
    auto* after = dynamic_cast<CVolumeApFS*>(loaded->GetFoundVolume(0));
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->GetFirstSector(), kAt);
    EXPECT_EQ(after->GetTotalSectors(), before->GetTotalSectors());
    EXPECT_EQ(ApfsFixtures::List(after), ApfsFixtures::List(before));
    VolumeFakes::MemoryStream saved, again;
    ASSERT_TRUE(static_cast<CScannerApFS*>(scanner->DetectorFor(FsApfs))->SaveState(&saved));
    ASSERT_TRUE(static_cast<CScannerApFS*>(loaded->DetectorFor(FsApfs))->SaveState(&again));
    EXPECT_EQ(again.bytes, saved.bytes);
}
