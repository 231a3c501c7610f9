// The scanner's own state: how the given ranges become its ranges, exclusion,
// the kinds it lists back, its statistics and the answers for indexes past
// its lists.

#include "ScanDeviceSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace ScanTest;

namespace {

using Ranges = QVector<QPair<quint64, quint64>>;

// Walks the start list and reads the size list at the same index, so both lists must have the same
// length. The pairs let a test compare a whole result with one equality check.
Ranges RangesOf(const CScanner& scanner)
{
    Ranges ranges;
    for (int i = 0; i < scanner.RangeStarts().size(); ++i)
        ranges.append({scanner.RangeStarts()[i], scanner.RangeSizes()[i]});
    return ranges;
}

// Each pair is a start and a count, not a start and an end. They are split into the two parallel
// lists that the constructor takes. The scanner works on the caller's device, so each test
// declares its disk first and the disk outlives the scanner.
std::unique_ptr<CScanner> Over(CDevice* device, const Ranges& given, QVector<int> kinds = {})
{
    QVector<quint64> starts, sizes;
    for (const auto& r : given) {
        starts.append(r.first);
        sizes.append(r.second);
    }
    // The second flag is off here, so the given ranges are not narrowed to unallocated areas. The
    // SkipFound test turns it on and therefore calls the constructor itself.
    return std::make_unique<CScanner>(device, starts, sizes, kinds, false, false, nullptr, QVector<int>{0},
                                      QString(), false);
}

} // namespace

TEST(ScannerRanges, GivenRangesAreSortedMergedAndCutAtTheDevicesEnd)
{
    // With 1000 sectors the last valid one is 999. A range starting at 1000 is dropped, while 900
    // with a count of 500 keeps only the 100 sectors up to the end.
    ScanDisk disk(1000);
    const struct {
        const char* what;
        Ranges given, taken;
    } cases[] = {
        {"overlapping", {{0, 100}, {50, 150}}, {{0, 200}}},
        {"touching", {{0, 100}, {100, 50}}, {{0, 150}}},
        {"enclosed", {{0, 300}, {100, 50}}, {{0, 300}}},
        {"a chain of three", {{200, 100}, {0, 120}, {100, 150}}, {{0, 300}}},
        {"same start keeps the larger", {{10, 5}, {10, 50}, {10, 20}}, {{10, 50}}},
        {"apart, out of order", {{500, 10}, {100, 10}}, {{100, 10}, {500, 10}}},
        {"past the end is dropped", {{1000, 10}, {5000, 1}}, {}},
        {"passing the end is cut", {{900, 500}}, {{900, 100}}},
    };
    // The chain case needs both sorting and a growing merge: 0 to 119 and 200 to 299 do not meet,
    // but 100 to 249 joins them into one range of 300.
    for (const auto& c : cases)
        EXPECT_EQ(RangesOf(*Over(disk.device, c.given)), c.taken) << c.what;
}

TEST(ScannerRanges, ExcludeSplitsTrimsAndRemoves)
{
    // Ends are exclusive: leaving out 10 sectors from 120 removes 120 to 129, so 100 keeps 20 and
    // the rest starts at 130 with 70. Leaving out 200 from 200 ends at 400 and touches neither
    // neighbour.
    ScanDisk disk(1000);
    const struct {
        const char* what;
        quint64 start, count;
        Ranges left;
    } cases[] = {
        {"the middle of a range splits it", 120, 10, {{100, 20}, {130, 70}, {400, 100}, {700, 50}}},
        {"a stretch over whole ranges removes them", 50, 600, {{700, 50}}},
        {"from before a range into it moves its start", 350, 100, {{100, 100}, {450, 50}, {700, 50}}},
        {"the tail of a range", 180, 100, {{100, 80}, {400, 100}, {700, 50}}},
        {"across two ranges", 150, 300, {{100, 50}, {450, 50}, {700, 50}}},
        {"between ranges nothing", 200, 200, {{100, 100}, {400, 100}, {700, 50}}},
    };
    for (const auto& c : cases) {
        // ExcludeRange changes the scanner's own ranges, so each case starts from a new scanner.
        auto scanner = Over(disk.device, {{100, 100}, {400, 100}, {700, 50}});
        scanner->ExcludeRange(c.start, c.count);
        EXPECT_EQ(RangesOf(*scanner), c.left) << c.what;
    }
}

TEST(ScannerRanges, SkipFoundKeepsOnlyUnallocatedAreas)
{
    ScanDisk disk(1000);
    // The areas are set before the scanner is built, because its ranges are read straight after
    // construction.
    disk.SetUnallocated({});
    {
        auto none = std::make_unique<CScanner>(disk.device, QVector<quint64>{0}, QVector<quint64>{1000},
                                               QVector<int>{FsFat}, false, true, nullptr, QVector<int>{}, QString(),
                                               false);
        EXPECT_TRUE(none->RangeStarts().isEmpty()) << "no unallocated area, no range";
    }
    disk.SetUnallocated({{0, 63}, {500, 100}, {900, 100}});
    auto scanner = std::make_unique<CScanner>(disk.device, QVector<quint64>{50, 800}, QVector<quint64>{500, 150},
                                              QVector<int>{FsFat}, false, true, nullptr, QVector<int>{}, QString(),
                                              false);
    // The given ranges cover 50 to 549 and 800 to 949. Intersected with the areas they leave 50 to
    // 62, 500 to 549 and 900 to 949.
    EXPECT_EQ(RangesOf(*scanner), Ranges({{50, 13}, {500, 50}, {900, 50}}));
}

TEST(ScannerRanges, KindsComeBackInTheScannersOwnOrder)
{
    ScanDisk disk(100);
    auto scanner = Over(disk.device, {{0, 100}},
                        {FsJfs, FsXfs, FsBtrfs, FsZfs, FsApfs, FsReFS, FsUfs, FsExt4, FsExt3, FsExt2, FsHfsPlus,
                         FsNtfs, FsExFat, FsFat32, FsFat, FsUdf, FsCdfs, FsUnknown, FsUnallocated});
    QVector<int> kinds;
    // Only the kinds are asked for, so the call must accept null for the other five outputs.
    EXPECT_EQ(scanner->GetScanParameters(nullptr, nullptr, &kinds, nullptr, nullptr, nullptr), disk.device);
    // Nineteen kinds go in and fifteen come back. The order is neither the given one nor numeric,
    // since 23 stands between 18 and 19.
    EXPECT_EQ(kinds, QVector<int>({7, 8, 9, 10, 13, 14, 15, 16, 17, 18, 23, 19, 20, 21, 22}));
}

TEST(ScannerRanges, StatisticsAndIndexesPastTheLists)
{
    ScanDisk disk(100);
    auto scanner = Over(disk.device, {{0, 100}}, {FsNtfs});
    const QByteArray statistics = scanner->GetStatistics();
    ASSERT_EQ(statistics.size(), 8);
    // The NTFS detector's candidates: none before a scan.
    EXPECT_EQ(statistics, QByteArray::fromHex("0600000000000000"));
    // A nonzero start value shows that a failed lookup writes 0 to the sector instead of leaving
    // it alone. The first pass proves this; later passes already start from 0.
    quint64 sector = 77;
    for (int index : {-1, 0, 1}) {
        EXPECT_EQ(scanner->GetFoundVolume(index), nullptr);
        EXPECT_EQ(scanner->GetMetadataHit(index, &sector), 0);
        EXPECT_EQ(sector, 0u);
    }
    scanner->AddMetadataHit(42, MetadataNtfs);
    EXPECT_EQ(scanner->GetMetadataHit(0, &sector), int(MetadataNtfs));
    EXPECT_EQ(sector, 42u);
    EXPECT_EQ(scanner->GetMetadataHit(1, &sector), 0);
    // No detector is built yet: a family that is selected builds nothing either.
    EXPECT_EQ(scanner->BuildVolume(FsNtfs, 0, 50), nullptr);
}

TEST(ScannerRanges, RecognisedKindsMapToMetadataKinds)
{
    // The difference is not constant: it is 6 for kinds 7 to 10 and 5 for 13 to 23. Kinds 0, 11,
    // 12 and 24 have no counterpart and give 0.
    const int pairs[][2] = {{7, 1},   {8, 2},   {9, 3},   {10, 4},  {13, 8},  {14, 9},  {15, 10}, {16, 11},
                            {17, 12}, {18, 13}, {19, 14}, {20, 15}, {21, 16}, {22, 17}, {23, 18}, {11, 0},
                            {12, 0},  {24, 0},  {0, 0}};
    for (const auto& p : pairs)
        EXPECT_EQ(MetadataKindOf(p[0]), p[1]) << p[0];
}
