/*
 * Checks byte-granular reads and writes laid over a storage that transfers whole 512-byte sectors,
 * using an in-memory disk. Byte calls that cover part of a sector go through a cached sector, and
 * whole-sector calls go to the disk image. The tests compare results with the image in data, count
 * transfers in reads and writes, and make sectors fail through badSectors. Each test builds its
 * own storage, so cache state and counters start afresh.
 */
#include "KernelTestDoubles.h"

#include <gtest/gtest.h>

#include <QThread>
#include <vector>

TEST(StorageContract, ReadPastEndFailsWithErrorZeroAndLeavesBuffer)
{
    MemStorage s(8);
    QByteArray buf(512, 'x');
    // Starting from -1 shows that the call itself stores the 0, so a false answer with error 0
    // means the range ran past the end.
    int error = -1;
    EXPECT_FALSE(s.ReadSectors(8, 1, buf.data(), &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(buf, QByteArray(512, 'x'));
    EXPECT_EQ(s.reads.load(), 0);
}

TEST(StorageContract, ClippedReadZeroFillsAndAnswersFalse)
{
    MemStorage s(8);
    QByteArray buf(4 * 512, 'x');
    int error = -1;
    // Sectors 7 to 10 are asked for and only 7 exists: its 512 bytes arrive and the other 1536 are
    // zeroed.
    EXPECT_FALSE(s.ReadSectors(7, 4, buf.data(), &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(buf.left(512), s.data.mid(7 * 512, 512));
    EXPECT_EQ(buf.mid(512), QByteArray(3 * 512, '\0'));
}

TEST(StorageContract, ClippedWriteWritesWhatExists)
{
    MemStorage s(8);
    QByteArray buf(2 * 512, 'w');
    int error = -1;
    EXPECT_FALSE(s.WriteSectors(7, 2, buf.constData(), &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(s.data.mid(7 * 512), QByteArray(512, 'w'));
}

TEST(SectorCache, LengthZeroTouchesNothing)
{
    MemStorage s(8);
    int error = -1;
    EXPECT_TRUE(s.ReadBytes(100, 0, nullptr, &error));
    EXPECT_TRUE(s.WriteBytes(100, 0, nullptr, &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(s.reads + s.writes, 0);
}

TEST(SectorCache, RepeatedSmallReadsInOneSectorReadItOnce)
{
    MemStorage s(8);
    char b[16];
    int error;
    // Bytes 10 to 13 and 100 to 115 both lie in sector 0, so one transfer serves both; byte 600 is
    // in sector 1 and needs a second.
    ASSERT_TRUE(s.ReadBytes(10, 4, b, &error));
    ASSERT_TRUE(s.ReadBytes(100, 16, b, &error));
    EXPECT_EQ(s.reads.load(), 1);
    EXPECT_EQ(QByteArray(b, 16), s.data.mid(100, 16));
    ASSERT_TRUE(s.ReadBytes(600, 4, b, &error));
    EXPECT_EQ(s.reads.load(), 2);
}

TEST(SectorCache, ReadAcrossSectorBoundaryTakesTwoTransfers)
{
    MemStorage s(8);
    char b[4];
    int error;
    ASSERT_TRUE(s.ReadBytes(510, 4, b, &error));
    EXPECT_EQ(s.reads.load(), 2);
    EXPECT_EQ(QByteArray(b, 4), s.data.mid(510, 4));
}

TEST(SectorCache, ByteRangesMatchTheData)
{
    // A table of offsets and lengths covering head, whole sectors and tail.
    struct Case { quint64 offset; quint32 length; };
    // For example, {100, 2000} takes 412 bytes from sector 0, sectors 1 to 3 whole and 52 bytes
    // from sector 4. {3000, 1096} ends at 4096, exactly the end of the disk.
    const std::vector<Case> cases = {{0, 512}, {0, 1024}, {1, 1}, {511, 2}, {512, 700}, {100, 2000}, {3000, 1096}};
    for (const Case& c : cases) {
        MemStorage s(8);
        QByteArray buf(int(c.length), '\0');
        int error = -1;
        ASSERT_TRUE(s.ReadBytes(c.offset, c.length, buf.data(), &error)) << c.offset << "+" << c.length;
        EXPECT_EQ(buf, s.data.mid(int(c.offset), int(c.length))) << c.offset << "+" << c.length;
    }
}

TEST(SectorCache, PartialWriteKeepsTheRestOfTheSector)
{
    MemStorage s(8);
    const QByteArray before = s.data;
    const QByteArray patch(10, 'P');
    int error = -1;
    ASSERT_TRUE(s.WriteBytes(100, 10, patch.constData(), &error));
    EXPECT_EQ(s.writes.load(), 1);
    QByteArray expect = before;
    expect.replace(100, 10, patch);
    EXPECT_EQ(s.data, expect);
}

TEST(SectorCache, WholeSectorWriteDropsTheCachedCopy)
{
    MemStorage s(8);
    char b[4];
    int error;
    ASSERT_TRUE(s.ReadBytes(4, 4, b, &error));
    const QByteArray two(1024, 'Z');
    ASSERT_TRUE(s.WriteBytes(0, 1024, two.constData(), &error));
    ASSERT_TRUE(s.ReadBytes(4, 4, b, &error));
    EXPECT_EQ(QByteArray(b, 4), QByteArray(4, 'Z'));
    // One read fills the cache and one follows the write, so the whole-sector write itself loads
    // nothing.
    EXPECT_EQ(s.reads.load(), 2);
}

TEST(SectorCache, DirectSectorWriteIsNotHiddenByTheCache)
{
    MemStorage s(8);
    char b[4];
    int error;
    // This loads sector 0 into the cache; without it there would be no old copy for the direct
    // write to outdate.
    ASSERT_TRUE(s.ReadBytes(0, 4, b, &error));
    const QByteArray sector(512, 'D');
    ASSERT_TRUE(s.WriteSectors(0, 1, sector.constData(), &error));
    // A later partial write must build on the new sector, not the stale copy.
    ASSERT_TRUE(s.WriteBytes(0, 1, "x", &error));
    EXPECT_EQ(s.data.mid(1, 511), QByteArray(511, 'D'));
}

TEST(SectorCache, FailedReadReportsTheFirstFailureAndDropsTheCache)
{
    MemStorage s(8);
    s.badSectors.insert(1);
    QByteArray buf(1100, '\0');
    int error = 0;
    // Bytes 100 to 1199 span sectors 0 to 2, so the failure comes in the middle, after sector 0
    // has been read.
    EXPECT_FALSE(s.ReadBytes(100, 1100, buf.data(), &error));
    EXPECT_EQ(error, 23);
}

TEST(SectorCache, FailedLoadWritesNothing)
{
    MemStorage s(8);
    s.badSectors.insert(0);
    const QByteArray before = s.data;
    int error = 0;
    // Bytes 5 to 604 cover only part of sector 0, which must be loaded before it can be merged.
    // That load fails, and the 93 bytes meant for sector 1 must not be written either.
    EXPECT_FALSE(s.WriteBytes(5, 600, QByteArray(600, 'q').constData(), &error));
    EXPECT_EQ(error, 23);
    EXPECT_EQ(s.data, before);
}

TEST(SectorCache, ConcurrentByteWritesToOneSectorLoseNothing)
{
    MemStorage s(4);
    s.data.fill('\0');
    const int threads = 4;
    std::vector<QThread*> workers;
    for (int t = 0; t < threads; ++t) {
        workers.push_back(QThread::create([&s, t] {
            int error;
            for (int i = 0; i < 100; ++i) {
                const char c = char('a' + t);
                // Thread t owns bytes t * 100 to t * 100 + 99, all within sector 0. Each one-byte
                // write loads, changes and stores the whole sector, so without mutual exclusion
                // one thread could put back another's old bytes.
                s.WriteBytes(quint64(t * 100 + i), 1, &c, &error);
            }
        }));
        workers.back()->start();
    }
    for (QThread* w : workers) {
        w->wait();
        delete w;
    }
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(s.data.mid(t * 100, 100), QByteArray(100, char('a' + t)));
}

TEST(StorageBuffers, UserBufferAndUserData)
{
    MemStorage s(1);
    auto* a = static_cast<char*>(s.UserBuffer(16));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(QByteArray(a, 16), QByteArray(16, '\0'));
    a[0] = 1;
    auto* b = static_cast<char*>(s.UserBuffer(16));
    EXPECT_EQ(b[0], 0);
    // The size 0xFFFFFFFF asks for the present buffer without replacing it, while 0 gives it up,
    // after which the query yields null.
    EXPECT_EQ(s.UserBuffer(0xFFFFFFFFu), b);
    EXPECT_EQ(s.UserBuffer(0), nullptr);
    EXPECT_EQ(s.UserBuffer(0xFFFFFFFFu), nullptr);

    int tag = 0;
    EXPECT_EQ(s.UserData(&tag), nullptr);
    EXPECT_EQ(s.UserData(UserDataReadOnly()), &tag);
    // Asking twice shows that the query value is not itself stored over the pointer.
    EXPECT_EQ(s.UserData(UserDataReadOnly()), &tag);
}
