#include "Jobs/SectorPrefetch.h"

#include "ScanDeviceSupport.h"

#include <gtest/gtest.h>

using namespace ScanTest;

namespace {

// Takes the piece and says what came: its bytes compared with the disk's, or how it failed.
struct Taken {
    bool data = false, same = false, failed = false;
    int error = 0;
    qint64 started = 0;
};

Taken Take(SectorPrefetch& prefetch, const ScanDisk& disk, quint64 first, quint32 count, quint64 end)
{
    Taken t;
    const char* bytes = prefetch.Take(first, count, end, &t.failed, &t.error, &t.started);
    t.data = bytes != nullptr;
    t.same = bytes && memcmp(bytes, disk.image->data.constData() + first * 512, count * 512) == 0;
    return t;
}

} // namespace

// Pieces come in order with the disk's bytes, the last one cut at the end
// asked for; a jump starts the reading afresh where the caller asks; a piece
// asked for with another length is left to the caller.
TEST(SectorPrefetch, HandsOverThePiecesInOrderAndFollowsAJump)
{
    ScanDisk disk(1000);
    SectorPrefetch prefetch(disk.device, 64, 3);
    for (quint64 first = 0; first < 300; first += 64) {
        const quint32 count = quint32(qMin<quint64>(64, 300 - first));
        const Taken t = Take(prefetch, disk, first, count, 300);
        EXPECT_TRUE(t.data && t.same) << first;
    }
    const Taken jump = Take(prefetch, disk, 700, 64, 1000);
    EXPECT_TRUE(jump.data && jump.same);
    const Taken next = Take(prefetch, disk, 764, 64, 1000);
    EXPECT_TRUE(next.data && next.same);
    const Taken other = Take(prefetch, disk, 828, 10, 1000);
    EXPECT_FALSE(other.data);
    EXPECT_FALSE(other.failed);
    // Afterwards it reads ahead again from where it is asked.
    const Taken again = Take(prefetch, disk, 838, 64, 1000);
    EXPECT_TRUE(again.data && again.same);
}

// A piece whose read fails comes as failed, with the read's error and the time
// its read began (slow reads move the clock on); the next piece asked for is read afresh.
TEST(SectorPrefetch, AFailedPieceComesWithItsErrorAndTime)
{
    ScanDisk disk(1000);
    disk.image->bad = {150};
    disk.image->slowMs[130] = 700;
    SectorPrefetch prefetch(disk.device, 64, 4);
    const qint64 before = FakeNow();
    EXPECT_TRUE(Take(prefetch, disk, 0, 64, 1000).same);
    EXPECT_TRUE(Take(prefetch, disk, 64, 64, 1000).same);
    const Taken bad = Take(prefetch, disk, 128, 64, 1000);
    EXPECT_FALSE(bad.data);
    EXPECT_TRUE(bad.failed);
    EXPECT_EQ(bad.error, 23);
    EXPECT_GE(bad.started, before);
    EXPECT_LE(bad.started, before + 1);
    EXPECT_EQ(FakeNow(), before + 700);
    const Taken after = Take(prefetch, disk, 192, 64, 1000);
    EXPECT_TRUE(after.data && after.same);
}
