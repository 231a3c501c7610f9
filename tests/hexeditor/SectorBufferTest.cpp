// The sector buffer: copying with a shared cursor, and writing back, which
// never writes a sector whose bytes were not read from the disk.

#include "MemoryTarget.h"
#include "SectorBuffer.h"

#include <gtest/gtest.h>

using HexEditor::SectorBuffer;

// A copy ends at whichever comes first: the end of the source, the end of the sector or the count,
// where -1 means no count. Each case makes a different one of these decide the result.
TEST(SectorBuffer, ApplyStopsAtTheFirstEnd)
{
    struct Case {
        const char* what;
        int sourceSize;
        quint32 offset;
        qint64 count;
        quint32 copied;
    };
    // From offset 10 a 512-byte sector has 502 bytes left, so a 600-byte source is cut at 502,
    // while a 100-byte source fits whole. Offset 512 is allowed and copies nothing.
    const Case cases[] = {
        {"no limit, source ends first", 100, 10, -1, 100},
        {"no limit, sector ends first", 600, 10, -1, 502},
        {"count ends first", 100, 10, 7, 7},
        {"offset at the sector end", 100, 512, -1, 0},
        {"empty source", 0, 0, -1, 0},
    };
    for (const Case& c : cases) {
        SectorBuffer buffer(3, QByteArray(512, '\0'), true);
        const QByteArray source(c.sourceSize, 'x');
        int cursor = 0;
        EXPECT_EQ(buffer.apply(source, cursor, c.offset, c.count), c.copied) << c.what;
        EXPECT_EQ(cursor, int(c.copied)) << c.what;
        EXPECT_EQ(buffer.modified.count(true), int(c.copied)) << c.what;
        // With nothing copied the offset may be 512, one past the last bit and byte, so neither
        // may be looked at.
        if (c.copied) {
            EXPECT_TRUE(buffer.modified.testBit(int(c.offset)) && buffer.bytes[int(c.offset)] == 'x') << c.what;
        }
    }
}

TEST(SectorBuffer, OneCursorRunsOnAcrossSectors)
{
    QByteArray source;
    for (int i = 0; i < 20; ++i)
        source.append(char('a' + i));
    SectorBuffer first(0, QByteArray(512, '\0'), true);
    SectorBuffer second(1, QByteArray(512, '\0'), true);
    int cursor = 0;
    // The first sector takes 512 - 500 = 12 bytes and leaves the cursor at 12; the second call
    // goes on from there with the remaining 8 of 20.
    EXPECT_EQ(first.apply(source, cursor, 500, -1), 12u);
    EXPECT_EQ(second.apply(source, cursor, 0, -1), 8u);
    EXPECT_EQ(first.bytes.mid(500), source.left(12));
    EXPECT_EQ(second.bytes.left(8), source.mid(12));
}

TEST(SectorBuffer, ReadFromTheKernelObject)
{
    MemoryTarget target(8);
    target.badReads.insert(2);
    const SectorBuffer good(&target, 1);
    EXPECT_TRUE(good.valid);
    EXPECT_EQ(good.bytes, target.sectorBytes(1));

    // Sector 2 fails through badReads, while 99 is not listed there and is turned down by the
    // storage underneath. Both must leave a full-sized zero buffer with no modified bits, so that
    // callers can still index it.
    for (quint64 sector : {quint64(2), quint64(99)}) {
        const SectorBuffer bad(&target, sector);
        EXPECT_FALSE(bad.valid) << sector;
        EXPECT_EQ(bad.bytes, QByteArray(512, '\0')) << sector;
        EXPECT_EQ(bad.modified.size(), 512) << sector;
        EXPECT_EQ(bad.modified.count(true), 0) << sector;
    }
    const SectorBuffer none(nullptr, 1);
    EXPECT_FALSE(none.valid);
    EXPECT_TRUE(none.bytes.isEmpty());
}

TEST(SectorBuffer, WriteBack)
{
    MemoryTarget target(8);
    SectorBuffer buffer(&target, 1);
    int cursor = 0;
    buffer.apply(QByteArray("AB"), cursor, 4, -1);

    // The bits mark what is still to be saved, so losing them on a failure would lose the edit;
    // the same buffer is written again below.
    target.badWrites.insert(1);
    EXPECT_EQ(buffer.writeBack(&target, 1), MemoryTarget::WriteError);
    EXPECT_EQ(buffer.modified.count(true), 2) << "a failed write keeps every bit";

    target.badWrites.clear();
    EXPECT_EQ(buffer.writeBack(&target, 1), 0);
    EXPECT_EQ(buffer.modified.count(true), 0);
    EXPECT_EQ(buffer.modified.size(), 512);
    EXPECT_EQ(target.data.mid(512 + 4, 2), QByteArray("AB"));

    EXPECT_EQ(buffer.writeBack(nullptr, 1), SectorBuffer::NoStorage);
    // Sector 100 is not in badWrites, so MemoryTarget sets no error number of its own here.
    EXPECT_EQ(buffer.writeBack(&target, 100), SectorBuffer::Refused) << "a refusal without an error number is no success";
}

// A transient read error leaves a zero-filled buffer; writing it would wipe the
// sector on the disk.
TEST(SectorBuffer, UnreadSectorIsNeverWrittenBack)
{
    MemoryTarget target(8);
    target.badReads.insert(2);
    SectorBuffer buffer(&target, 2);
    int cursor = 0;
    buffer.apply(QByteArray("Z"), cursor, 0, -1);
    // The disk is readable again before the write back, so only the buffer's own record of the
    // failed read can stop it.
    target.badReads.clear();
    const QByteArray before = target.sectorBytes(2);
    EXPECT_EQ(buffer.writeBack(&target, 2), SectorBuffer::NotRead);
    EXPECT_EQ(target.sectorBytes(2), before);
    EXPECT_TRUE(target.written.isEmpty());
}
