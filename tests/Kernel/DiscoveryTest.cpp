#include "DiscoveryTestSupport.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

using namespace Disk;

namespace {

struct DiscoveryFixture : ::testing::Test {
    CRoot* root = new CRoot;
    Messages messages{root};
    void TearDown() override { ASSERT_TRUE(root->DeleteIfIdle()); }
};

QByteArray EmptyMbr(quint64 sectors)
{
    QByteArray disk(int(sectors * 512), '\0');
    PutSignature(disk, 0);
    return disk;
}

} // namespace

TEST_F(DiscoveryFixture, PrimaryEntriesAndTheGapsBetweenThem)
{
    struct Case {
        const char* what;
        QVector<QPair<quint32, quint32>> entries;   // first, count in slot order
        QVector<Part> expected;
    };
    const quint64 total = 100000;
    const QVector<Case> cases = {
        {"empty table", {}, {{1, 99999, FsUnallocated, 0}}},
        {"partition at 2048 leaves no gap before it", {{2048, 97952}}, {{2048, 97952, FsUnknown, 0}}},
        {"partition at 2049", {{2049, 97951}}, {{1, 2048, FsUnallocated, 0}, {2049, 97951, FsUnknown, 0}}},
        {"entries stored out of order",
         {{50000, 10000}, {2048, 10000}},
         {{2048, 10000, FsUnknown, 0}, {12048, 37952, FsUnallocated, 0}, {50000, 10000, FsUnknown, 0},
          {60000, 40000, FsUnallocated, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray disk = EmptyMbr(total);
        for (int i = 0; i < c.entries.size(); ++i)
            PutMbrEntry(disk, 0, i, 0x83, c.entries[i].first, c.entries[i].second);
        auto device = MemoryDevice(root, disk);
        EXPECT_EQ(Flatten(device.get()), c.expected);
        EXPECT_EQ(device->GetPartitionStyle(), PartitioningMbr);
        EXPECT_TRUE(device->IsInitialized());
    }
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join('\n').toStdString();
}

TEST_F(DiscoveryFixture, ExtendedChainBecomesLogicalPartitionsWithTheirGaps)
{
    // Extended partition 10000..59999; EBRs at 10000 and 30000 (link 20000 relative to it).
    QByteArray disk = EmptyMbr(100000);
    PutMbrEntry(disk, 0, 0, 0x83, 2048, 7952);
    PutMbrEntry(disk, 0, 1, 0x0F, 10000, 50000, true);
    PutSignature(disk, 10000);
    PutMbrEntry(disk, 10000, 0, 0x83, 2048, 10000, true);
    PutMbrEntry(disk, 10000, 1, 0x05, 20000, 10000);
    PutSignature(disk, 30000);
    PutMbrEntry(disk, 30000, 0, 0x83, 100, 5000);
    auto device = MemoryDevice(root, disk);

    // 10001..12047 is below the minimum gap; the second EBR itself is no gap.
    const QVector<Part> expected = {{2048, 7952, FsUnknown, 0},      {10000, 50000, FsExtended, 0},
                                    {12048, 10000, FsUnknown, 1},    {22048, 7952, FsUnallocated, 1},
                                    {30100, 5000, FsUnknown, 1},     {35100, 24900, FsUnallocated, 1},
                                    {60000, 40000, FsUnallocated, 0}};
    EXPECT_EQ(Flatten(device.get()), expected);
    auto* extended = static_cast<CPartition*>(device->GetChild(1));
    const QVector<CPartition*> logical = extended->GetChildren();
    EXPECT_EQ(logical[0]->GetSegment(), 10000u);
    EXPECT_EQ(logical[1]->GetSegment(), 10000u);
    EXPECT_EQ(logical[2]->GetSegment(), 30000u);
    EXPECT_TRUE(logical[0]->IsActive());
    EXPECT_FALSE(logical[2]->IsActive());
    PartitionEntryInfo entry;
    logical[2]->GetTableEntry(&entry);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(entry.bytes) + 32, 16),
              disk.mid(30000 * 512 + 446, 16));
    EXPECT_EQ(device->FindPartition(30100, true), logical[2]);
    EXPECT_EQ(device->FindPartition(10000, true), extended);
    EXPECT_EQ(device->FindPartition(30101, true), nullptr);
    EXPECT_EQ(device->FindPartition(2048, false), device->GetVolume(0));
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join('\n').toStdString();
}

TEST_F(DiscoveryFixture, EmptyExtendedPartitionHoldsOneGap)
{
    QByteArray disk = EmptyMbr(100000);
    PutMbrEntry(disk, 0, 0, 0x05, 2048, 97952);
    PutSignature(disk, 2048);
    auto device = MemoryDevice(root, disk);
    const QVector<Part> expected = {{2048, 97952, FsExtended, 0}, {2049, 97951, FsUnallocated, 1}};
    EXPECT_EQ(Flatten(device.get()), expected);
}

TEST_F(DiscoveryFixture, DamagedTablesEndTheWalkWithAMessage)
{
    {
        SCOPED_TRACE("a chain whose second table links to itself");
        QByteArray disk = EmptyMbr(100000);
        PutMbrEntry(disk, 0, 0, 0x05, 2048, 97952);
        PutSignature(disk, 2048);
        PutMbrEntry(disk, 2048, 0, 0x83, 100, 1000);
        PutMbrEntry(disk, 2048, 1, 0x05, 4096, 1000);
        PutSignature(disk, 6144);
        PutMbrEntry(disk, 6144, 0, 0x83, 100, 1000);
        PutMbrEntry(disk, 6144, 1, 0x05, 4096, 1000);   // 2048 + 4096: this table again
        auto device = MemoryDevice(root, disk);
        const QVector<CPartition*> logical = static_cast<CPartition*>(device->GetChild(0))->GetChildren();
        ASSERT_EQ(logical.size(), 4);   // two logical partitions, each followed by a gap
        EXPECT_EQ(logical[0]->GetFirstSector(), 2148u);
        EXPECT_EQ(logical[2]->GetFirstSector(), 6244u);
        EXPECT_EQ(messages.texts,
                  QStringList({QStringLiteral("Chain of partition tables on a device %1 loops or runs away at sector 6144")
                                   .arg(device->GetDisplayName())}));
        messages.texts.clear();
    }
    {
        SCOPED_TRACE("garbage in sector 0");
        auto device = MemoryDevice(root, RandomBytes(4096 * 512, 3));
        EXPECT_EQ(Flatten(device.get()), QVector<Part>({{0, 4096, FsUnallocated, 0}}));
        EXPECT_EQ(device->GetPartitionStyle(), PartitioningRaw);
        EXPECT_EQ(messages.texts,
                  QStringList({QStringLiteral("Invalid signature in sector 0 on a device %1").arg(device->GetDisplayName())}));
        messages.texts.clear();
    }
    {
        SCOPED_TRACE("an EBR without signature and an entry of the wrong shape");
        QByteArray disk = EmptyMbr(100000);
        PutMbrEntry(disk, 0, 0, 0x05, 50000, 50000);
        PutMbrEntry(disk, 0, 1, 0x00, 2048, 1000);
        auto device = MemoryDevice(root, disk);
        const QString n = device->GetDisplayName();
        EXPECT_TRUE(messages.Has(
            QStringLiteral("Invalid description for the partition in the partition table, sector 0 on a device %1").arg(n)));
        EXPECT_TRUE(messages.Has(QStringLiteral("Invalid signature in sector 50000 on a device %1").arg(n)));
        // The odd entry still becomes a partition; no gaps after a broken chain.
        EXPECT_EQ(Flatten(device.get()),
                  QVector<Part>({{2048, 1000, FsUnknown, 0}, {50000, 50000, FsExtended, 0}}));
        messages.texts.clear();
    }
    {
        SCOPED_TRACE("overlapping and very big entries");
        QByteArray disk = EmptyMbr(100000);
        PutMbrEntry(disk, 0, 0, 0x83, 2048, 60000);
        PutMbrEntry(disk, 0, 1, 0x83, 50000, 0xFFFFF000u);
        auto device = MemoryDevice(root, disk);
        const QString n = device->GetDisplayName();
        EXPECT_TRUE(messages.Has(QStringLiteral("Very big partition defined in sector 0 on a device %1").arg(n)));
        EXPECT_TRUE(messages.Has(QStringLiteral("Partition table in sector 0 on a device %1 has overlapped partitions").arg(n)));
        EXPECT_EQ(Flatten(device.get()).size(), 2);
    }
}

TEST_F(DiscoveryFixture, VolumesOverTheWholeDevice)
{
    const QString ntfs = FsFixtures::Image(QStringLiteral("ntfs"));
    const QString iso = FsFixtures::Image(QStringLiteral("iso"));
    const QString udf = FsFixtures::Image(QStringLiteral("udf"));
    TOOLKIT_REQUIRE(!(ntfs.isEmpty() || iso.isEmpty() || udf.isEmpty()), "fixture images were not built");
    CDevice* whole = OpenImage(root, ntfs);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(Flatten(whole), QVector<Part>({{0, whole->GetTotalSectors(), FsNtfs, 0}}));
    EXPECT_EQ(whole->GetPartitionStyle(), PartitioningVolume);

    CDevice* cd = root->OpenImageFiles(StorageKindRawImage, {iso}, DeviceKindOptical, 2048, 0, 0);
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(Flatten(cd), QVector<Part>({{0, cd->GetTotalSectors(), FsCdfs, 0}}));

    CDevice* dvd = root->OpenImageFiles(StorageKindRawImage, {udf}, DeviceKindOptical, 2048, 0, 0);
    ASSERT_NE(dvd, nullptr);
    EXPECT_EQ(Flatten(dvd), QVector<Part>({{0, dvd->GetTotalSectors(), FsUdf, 0}}));
}
