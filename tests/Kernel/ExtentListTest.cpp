#include "Core/CExtentList.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Ranges = std::vector<std::pair<quint64, quint64>>;

Ranges RangesOf(const CExtentList& list)
{
    Ranges out;
    for (const CExtentList::Range& r : list.GetRanges())
        out.emplace_back(r.start, r.length);
    return out;
}

QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

TEST(ExtentList, AddMergesTouchingRangesAndIgnoresEmptyOnes)
{
    CExtentList list(0, 100);
    list.Add(5, 10);
    list.Add(15, 3);
    list.Add(20, 0);
    EXPECT_EQ(RangesOf(list), (Ranges{{5, 13}}));

    list.Add(40, 5);
    list.Add(30, 12); // overlaps the next range
    list.Add(2, 4);   // overlaps the first
    EXPECT_EQ(RangesOf(list), (Ranges{{2, 16}, {30, 15}}));
}

TEST(ExtentList, AddOutsideWindowAndCutAtFirstUnit)
{
    CExtentList list(10, 20);
    list.Add(0, 10);  // ends at the window's first unit
    list.Add(30, 5);  // starts at the window's end
    EXPECT_TRUE(list.GetRanges().isEmpty());

    list.Add(5, 10);  // cut to begin at 10
    list.Add(25, 20); // end is not cut at the window's end
    EXPECT_EQ(RangesOf(list), (Ranges{{10, 5}, {25, 20}}));
}

TEST(ExtentList, RemoveSplitsAndEmpties)
{
    CExtentList list(0, 100);
    list.Add(5, 10);
    list.Remove(8, 2);
    EXPECT_EQ(RangesOf(list), (Ranges{{5, 3}, {10, 5}}));

    list.Add(20, 5);
    list.Remove(4, 7); // the whole first range and the start of the second
    EXPECT_EQ(RangesOf(list), (Ranges{{11, 4}, {20, 5}}));
    list.Remove(0, 100);
    EXPECT_TRUE(list.GetRanges().isEmpty());
}

TEST(ExtentList, FindNextAndContains)
{
    CExtentList list(0, 100);
    list.Add(10, 5);
    list.Add(30, 10);
    quint64 start = 0, remaining = 0;
    ASSERT_TRUE(list.FindNext(12, &start, &remaining));
    EXPECT_EQ(start, 12u);
    EXPECT_EQ(remaining, 3u);
    ASSERT_TRUE(list.FindNext(15, &start, &remaining));
    EXPECT_EQ(start, 30u);
    EXPECT_EQ(remaining, 10u);
    EXPECT_FALSE(list.FindNext(40, &start, &remaining));
    EXPECT_FALSE(list.FindNext(100, &start, &remaining)); // window end

    EXPECT_FALSE(list.Contains(9));
    EXPECT_TRUE(list.Contains(10));
    EXPECT_TRUE(list.Contains(14));
    EXPECT_FALSE(list.Contains(15));
    EXPECT_TRUE(list.Contains(39));
}

TEST(ExtentList, UncoveredCountCountsOnlyTheWindow)
{
    CExtentList list(100, 50);
    EXPECT_EQ(list.GetUncoveredCount(), 50u);
    list.Add(110, 10);
    EXPECT_EQ(list.GetUncoveredCount(), 40u);
    // A range reaching far past the window's end must not make the count wrap.
    list.Add(140, 1000);
    EXPECT_EQ(list.GetUncoveredCount(), 30u);
    list.Add(90, 100000);
    EXPECT_EQ(list.GetUncoveredCount(), 0u);
}

TEST(ExtentList, BitmapRuns)
{
    struct Case {
        quint64 base, size;
        int shift;
        QByteArray bitmap;
        Ranges expected;
    };
    const Case cases[] = {
        {0, 8, 0, Bytes({0x0F}), {{0, 4}}},
        {0, 64, 3, Bytes({0x0F}), {{0, 32}}},
        {0, 16, 0, Bytes({0xF0, 0x01}), {{4, 5}}},          // run across a byte boundary
        {0, 16, 0, Bytes({0x81, 0x80}), {{0, 1}, {7, 1}, {15, 1}}},
        {32, 8, 0, Bytes({0x03}), {{32, 2}}},                // base moves the blocks
        {0, 4, 0, Bytes({0xFF}), {{0, 4}}},                  // only size >> shift blocks
        {0, 7, 3, Bytes({0xFF}), {}},                        // size below one block
        {0, 64, 0, Bytes({0xFF}), {{0, 8}}},                 // never past the bitmap's bits
    };
    for (const Case& c : cases) {
        CExtentList list(0, 1000);
        list.AddBitmapRuns(c.base, c.size, c.shift, c.bitmap);
        EXPECT_EQ(RangesOf(list), c.expected) << "base " << c.base << " size " << c.size << " shift " << c.shift;
    }
}

TEST(ExtentList, EqualityAndCopy)
{
    CExtentList a(0, 100), b(0, 200);
    a.Add(1, 2);
    b.Add(1, 2);
    EXPECT_FALSE(a.IsEqual(b));
    CExtentList c = a;
    EXPECT_TRUE(c.IsEqual(a));
    c.Add(50, 1);
    EXPECT_FALSE(c.IsEqual(a));
    EXPECT_EQ(a.GetRanges().size(), 1);
}

// Random adds and removes against a plain bitset of the window.
TEST(ExtentList, MatchesBitsetUnderRandomChanges)
{
    const quint64 first = 16, count = 200;
    std::mt19937 rng(12345);
    for (int round = 0; round < 50; ++round) {
        CExtentList list(first, count);
        std::vector<bool> bits(300, false);
        for (int step = 0; step < 40; ++step) {
            const quint64 start = rng() % 260;
            const quint64 length = rng() % 40;
            const bool add = rng() % 3 != 0;
            const bool meets = start < first + count && first < start + length;
            if (add)
                list.Add(start, length);
            else
                list.Remove(start, length);
            if (meets) {
                for (quint64 u = qMax(start, first); u < start + length; ++u)
                    bits[u] = add;
            }

            quint64 uncovered = 0;
            for (quint64 u = 0; u < bits.size(); ++u) {
                ASSERT_EQ(list.Contains(u), bool(bits[u])) << "unit " << u;
                if (u >= first && u < first + count && !bits[u])
                    ++uncovered;
            }
            ASSERT_EQ(list.GetUncoveredCount(), uncovered);
            const auto& ranges = list.GetRanges();
            for (int i = 0; i < ranges.size(); ++i) {
                ASSERT_NE(ranges[i].length, 0u);
                if (i > 0) {
                    ASSERT_LT(ranges[i - 1].start + ranges[i - 1].length, ranges[i].start);
                }
            }
        }
    }
}

// A window of no units takes no range, not even one reaching across its
// first unit (it would come back cut to a start outside the window).
TEST(ExtentList, EmptyWindowTakesNothing)
{
    CExtentList list(100, 0);
    list.Add(50, 100);
    list.Add(100, 5);
    list.AddRanges({{0, 1000}});
    EXPECT_TRUE(list.GetRanges().isEmpty());
    EXPECT_EQ(list.GetUncoveredCount(), 0u);
}

// Many ranges at once end as the same list as adding them one by one.
TEST(ExtentList, AddRangesEqualsAddingEach)
{
    std::mt19937 rng(777);
    for (int round = 0; round < 30; ++round) {
        CExtentList one(16, 200), many(16, 200);
        one.Add(40, 10);
        many.Add(40, 10);
        QVector<CExtentList::Range> ranges;
        for (int i = 0; i < 25; ++i) {
            const CExtentList::Range r = {quint64(rng() % 260), quint64(rng() % 30)};
            ranges.append(r);
            one.Add(r.start, r.length);
        }
        many.AddRanges(ranges);
        ASSERT_TRUE(many.IsEqual(one)) << round;
    }
}

}
