// DiskArea: the listed edge cases as one table, and random areas near the ends
// of the 64-bit range checked against the same rules computed in 128 bits.

#include "DiskArea.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

// Highest position in the 64-bit space; no last position checked below may lie beyond it.
constexpr quint64 kMax = ~quint64(0);
constexpr quint64 kOpen = DiskArea::Open;

// Used in failure messages. An open area prints the raw number of its Open marker as its count.
std::string text(const DiskArea& area)
{
    return "(" + std::to_string(area.start) + ", " + std::to_string(area.count) + ")";
}

// One table row: change works in place on a copy of area, and the result must equal expected. The
// intersected rows assign the returned area back, since that call yields a new area instead of
// altering its own.
struct AreaCase {
    const char* what;
    DiskArea area;
    std::function<void(DiskArea&)> change;
    DiskArea expected;
};

TEST(DiskArea, EdgeCases)
{
    // The end of an area is inclusive: setEnd(30) on (10, 5) gives 30 - 10 + 1 = 21. Moving the
    // start keeps the end, so advance(-4) gives (6, 9) and advance(-20) stops at 0 with 15.
    // Intersection is not symmetric for empty areas: (40, 0) as the caller counts as position 40
    // and yields (40, 1), while as the argument it yields count 0.
    const AreaCase cases[] = {
        {"intersect partial", {0, 100}, [](DiskArea& a) { a = a.intersected({50, 100}); }, {50, 50}},
        {"intersect disjoint", {0, 100}, [](DiskArea& a) { a = a.intersected({100, 5}); }, {0, 0}},
        {"intersect last byte", {0, 100}, [](DiskArea& a) { a = a.intersected({99, 5}); }, {99, 1}},
        {"intersect empty other", {0, 100}, [](DiskArea& a) { a = a.intersected({40, 0}); }, {40, 0}},
        {"intersect from empty", {40, 0}, [](DiskArea& a) { a = a.intersected({0, 100}); }, {40, 1}},
        {"intersect both open", {0, kOpen}, [](DiskArea& a) { a = a.intersected({0, kOpen}); }, {0, kOpen}},
        {"intersect open later", {0, kOpen}, [](DiskArea& a) { a = a.intersected({5, kOpen}); }, {5, kMax - 4}},
        {"include before", {10, 5}, [](DiskArea& a) { a.include(3); }, {3, 12}},
        {"include inside", {10, 5}, [](DiskArea& a) { a.include(12); }, {10, 5}},
        {"include after", {10, 5}, [](DiskArea& a) { a.include(20); }, {10, 11}},
        {"include start of empty", {10, 0}, [](DiskArea& a) { a.include(10); }, {10, 0}},
        {"setStart inside", {10, 5}, [](DiskArea& a) { a.setStart(12); }, {12, 3}},
        {"setStart past end", {10, 5}, [](DiskArea& a) { a.setStart(20); }, {20, 1}},
        {"setStart before", {10, 5}, [](DiskArea& a) { a.setStart(4); }, {4, 11}},
        {"setEnd after", {10, 5}, [](DiskArea& a) { a.setEnd(30); }, {10, 21}},
        {"setEnd at start", {10, 5}, [](DiskArea& a) { a.setEnd(10); }, {10, 1}},
        {"setEnd before", {10, 5}, [](DiskArea& a) { a.setEnd(7); }, {7, 1}},
        {"advance 3", {10, 5}, [](DiskArea& a) { a.advance(3); }, {13, 2}},
        {"advance past count", {10, 5}, [](DiskArea& a) { a.advance(9); }, {15, 0}},
        {"advance back", {10, 5}, [](DiskArea& a) { a.advance(-4); }, {6, 9}},
        {"advance back past 0", {10, 5}, [](DiskArea& a) { a.advance(-20); }, {0, 15}},
        {"advance open saturates", {kMax - 2, kOpen}, [](DiskArea& a) { a.advance(10); }, {kMax, kOpen}},
        {"advance open back past 0", {3, kOpen}, [](DiskArea& a) { a.advance(-10); }, {0, kOpen}},
        {"advance by 0", {10, 5}, [](DiskArea& a) { a.advance(0); }, {10, 5}},
    };
    for (const AreaCase& c : cases) {
        // The table is const, so each change needs its own copy. EXPECT lets the remaining rows
        // run after a mismatch.
        DiskArea area = c.area;
        c.change(area);
        EXPECT_EQ(area, c.expected) << c.what << ": got " << text(area);
    }
}

TEST(DiskArea, LastAndAlignment)
{
    // An empty area reports its start as its last position, (10, 5) ends at 10 + 5 - 1 = 14, and
    // an end beyond the 64-bit range is held at kMax.
    EXPECT_EQ(DiskArea(10, 0).last(), 10u);
    EXPECT_EQ(DiskArea(10, 5).last(), 14u);
    EXPECT_EQ(DiskArea(10, kOpen).last(), kMax);
    EXPECT_EQ(DiskArea(kMax - 1, 5).last(), kMax);
    EXPECT_TRUE(DiskArea(4096, 8192).isAligned(4096));
    // An open area with an aligned start counts as aligned, whereas a real count of 100 is not a
    // multiple of 4096. Alignment 0 has to answer false instead of dividing by zero.
    EXPECT_TRUE(DiskArea(4096, kOpen).isAligned(4096));
    EXPECT_FALSE(DiskArea(4096, 100).isAligned(4096));
    EXPECT_FALSE(DiskArea(4096, 4096).isAligned(0));
}

// ---- random areas against 128-bit arithmetic ----

using Wide = unsigned __int128;
// The number of 64-bit positions, used as a modulus to bring a 128-bit sum back to what quint64
// arithmetic would hold.
constexpr Wide kSpace = Wide(1) << 64;

// Reference for last(). The sum cannot wrap in 128 bits, so an overrun stays visible and is
// clipped: (kMax - 1, 5) gives kMax + 3, which becomes kMax.
Wide wideLast(const DiskArea& a)
{
    if (a.count == 0)
        return a.start;
    if (a.count == kOpen)
        return kMax;
    const Wide last = Wide(a.start) + a.count - 1;
    return last > kMax ? Wide(kMax) : last;
}

// Values that sit at the edges of the arithmetic, and some anywhere.
quint64 pick(std::mt19937_64& random)
{
    static const quint64 edges[] = {0, 1, 2, 511, 512, 4096, (quint64(1) << 63) - 2, (quint64(1) << 63) - 1,
                                    quint64(1) << 63, kMax - 4096, kMax - 1, kMax};
    // A quarter of the draws are edge values, a quarter lie below 100000 and half span the whole
    // range. The small values make overlaps and positions inside an area far more frequent than
    // full-range draws would.
    const quint64 choice = random() % 4;
    if (choice == 0)
        return edges[random() % (sizeof edges / sizeof edges[0])];
    if (choice == 1)
        return random() % 100000;
    return random();
}

TEST(DiskArea, RandomAreasMatchWideArithmetic)
{
    // The fixed seed repeats the same number sequence on each run. Which of the two pick calls in
    // a constructor runs first is up to the compiler, so start and count may swap between
    // compilers.
    std::mt19937_64 random(20240611);
    for (int i = 0; i < 200000; ++i) {
        const DiskArea a(pick(random), pick(random));
        const DiskArea b(pick(random), pick(random));
        const quint64 position = pick(random);
        ASSERT_EQ(Wide(a.last()), wideLast(a)) << text(a);

        // Overlap (both open from 0 is its own rule).
        if (!(a == DiskArea(0, kOpen) && b == DiskArea(0, kOpen))) {
            const DiskArea got = a.intersected(b);
            // Stays default-constructed when the areas do not meet, which is then the expected
            // result.
            DiskArea want;
            if (!(wideLast(b) < a.start || b.start > wideLast(a))) {
                // Widened so that the length is computed in 128 bits. Two areas covering the whole
                // space would give 2^64, which no quint64 count can hold; hence the pair left out
                // above.
                const Wide first = qMax(a.start, b.start);
                want = b.count == 0 ? DiskArea(quint64(first), 0)
                                    : DiskArea(quint64(first), quint64(qMin(wideLast(a), wideLast(b)) - first + 1));
            }
            ASSERT_EQ(got, want) << text(a) << " with " << text(b);
        }

        // Before the start, the end stays and the count grows: (10, 5) with 3 gives 5 + 10 - 3 =
        // 12. Beyond the end, the start stays: with 20 the count is 20 - 10 + 1 = 11.
        DiskArea grown = a;
        grown.include(position);
        if (position < a.start)
            ASSERT_EQ(grown, DiskArea(position, quint64((Wide(a.count) + a.start - position) % kSpace))) << text(a);
        else if (position <= wideLast(a))
            ASSERT_EQ(grown, a);
        else
            ASSERT_EQ(grown, DiskArea(a.start, quint64(Wide(position) - a.start + 1))) << text(a);

        // A start beyond the last position leaves a single position there. Otherwise the count
        // makes up the difference: (10, 5) moved to 12 gives 5 + 10 - 12 = 3.
        DiskArea moved = a;
        moved.setStart(position);
        if (position > wideLast(a))
            ASSERT_EQ(moved, DiskArea(position, 1));
        else
            ASSERT_EQ(moved, DiskArea(position, quint64((Wide(a.count) + a.start - position) % kSpace))) << text(a);

        // Forward steps of an area that fits in the address space, the way the
        // range loops use them: the area is consumed exactly, never overrun.
        if (a.count != kOpen && Wide(a.start) + a.count < kSpace) {
            // The remainder is at most 0x7FFFFFFE, so the cast never yields a negative step.
            const qint32 delta = qint32(random() % 0x7FFFFFFF);
            DiskArea stepped = a;
            stepped.advance(delta);
            // A step longer than the area stops at its end: (10, 5) by 9 moves 5 and leaves (15,
            // 0).
            const Wide step = qMin(Wide(quint64(delta)), Wide(a.count));
            ASSERT_EQ(Wide(stepped.start), Wide(a.start) + step) << text(a) << " by " << delta;
            ASSERT_EQ(Wide(stepped.count), Wide(a.count) - step) << text(a) << " by " << delta;
        }
    }
}

}
