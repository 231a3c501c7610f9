#include "VolumeTestFakes.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace VolumeFakes;

namespace {

const quint64 kSparse = CEntryHandle::SparseStart;

QByteArray RunBytesOf(CEntryHandle& handle)
{
    const quint8* bytes = handle.GetRunBytes();
    if (!bytes)
        return QByteArray();
    int n = 0;
    while (bytes[n])
        n += 1 + (bytes[n] & 0x0F) + (bytes[n] >> 4);
    return QByteArray(reinterpret_cast<const char*>(bytes), n + 1);
}

QVector<QPair<quint64, quint64>> RunsOf(CEntryHandle& handle)
{
    QVector<quint64> starts, lengths;
    handle.GetRuns(&starts, &lengths);
    QVector<QPair<quint64, quint64>> runs;
    for (int i = 0; i < starts.size(); ++i)
        runs.append(qMakePair(starts[i], lengths[i]));
    return runs;
}

// Stamps salt ^ offset every 64 bytes, so that bytes read from a wrong block differ.
void StampOffsets(QByteArray* data, quint32 salt)
{
    for (int at = 0; at + 4 <= data->size(); at += 64) {
        const quint32 value = salt ^ quint32(at);
        memcpy(data->data() + at, &value, 4);
    }
}

} // namespace

TEST(EntryHandleTest, EncodesRunsInTheCompactForm)
{
    struct Case {
        quint64 start, length;
        QByteArray bytes;
    } cases[] = {
        {0x1234, 0x10, QByteArray::fromHex("21103412")},
        {0, 1, QByteArray::fromHex("110100")},            // start 0 is one byte, not sparse
        {kSparse, 4, QByteArray::fromHex("0104")},        // sparse: no start bytes
        {0x100, 0, QByteArray::fromHex("21000001")},      // length 0 still takes a byte
        {0xFF, 0x100, QByteArray::fromHex("120001ff")},
        {quint64(1) << 56, ~quint64(0) >> 1, QByteArray::fromHex("88ffffffffffffff7f0000000000000001")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CEntryHandle::EncodeRun(c.start, c.length).toHex(), c.bytes.toHex()) << c.start;
}

TEST(EntryHandleTest, AddRunMergesContinuationsAndSparseRunsOnly)
{
    MemoryStorage storage(4096);
    CEntryHandle handle(&storage, 9);
    handle.AddRun(100, 10);
    handle.AddRun(110, 5);
    EXPECT_EQ(RunsOf(handle), (QVector<QPair<quint64, quint64>>{{100, 15}}));
    handle.AddRun(kSparse, 4);
    handle.AddRun(kSparse, 6);
    handle.AddRun(10, 1);   // after a sparse run: never merged
    EXPECT_EQ(RunsOf(handle), (QVector<QPair<quint64, quint64>>{{100, 15}, {kSparse, 10}, {10, 1}}));
    EXPECT_EQ(handle.GetSize(), quint64(15 + 10 + 1) << 9);

    // Runs appended unmerged are merged again when a continuation cascades into them.
    CEntryHandle cascade(&storage, 0);
    cascade.AddRuns({0, 10}, {10, 5});
    cascade.AddRun(15, 1);
    EXPECT_EQ(RunsOf(cascade), (QVector<QPair<quint64, quint64>>{{0, 16}}));
    EXPECT_EQ(cascade.GetSize(), 16u);
}

TEST(EntryHandleTest, AddRunsAndAppendRunsNeverMerge)
{
    MemoryStorage storage(4096);
    CEntryHandle handle(&storage, 0);
    handle.AddRun(0, 10);
    handle.AddRuns({10, 20, 30}, {10, 10, 10, 99, 99});
    EXPECT_EQ(handle.GetRunCount(), 4);
    EXPECT_EQ(handle.GetSize(), 40u);

    CEntryHandle other(&storage, 0);
    other.AddRun(40, 5);
    handle.AppendRuns(&other);
    EXPECT_EQ(handle.GetRunCount(), 5);
    EXPECT_EQ(handle.GetSize(), 45u);

    CEntryHandle otherUnits(&storage, 9);
    otherUnits.AddRun(1, 1);
    const QByteArray before = RunBytesOf(handle);
    handle.AppendRuns(&otherUnits);
    EXPECT_EQ(RunBytesOf(handle), before);
    EXPECT_EQ(handle.GetSize(), 45u);
}

TEST(EntryHandleTest, HandleWithoutRunsReadsZerosAndFails)
{
    MemoryStorage storage(4096);
    CEntryHandle handle(&storage, 0);
    QByteArray buffer(16, 'x');
    int error = -1;
    EXPECT_FALSE(handle.Read(0, 16, buffer.data(), &error));
    EXPECT_EQ(buffer, QByteArray(16, '\0'));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(handle.TranslateOffset(0), kSparse);
    EXPECT_EQ(handle.GetDataSize(), 0u);
    EXPECT_EQ(handle.GetRunBytes(), nullptr);
    EXPECT_FALSE(handle.Write(0, 16, buffer.constData(), &error));
}

// Random run lists against a flat model of the data, with small blocks so that
// reads cross blocks, runs and the end of the data.
TEST(EntryHandleTest, ReadsMatchAFlatModelOfRandomRunLists)
{
    QRandomGenerator random(17);
    for (int round = 0; round < 20; ++round) {
        MemoryStorage storage(64 * 1024);
        CEntryHandle handle(&storage, 4);
        handle.SetBlockShift(quint8(random.bounded(4, 11)));
        QByteArray model;
        const int runs = random.bounded(1, 12);
        for (int i = 0; i < runs; ++i) {
            const quint64 length = quint64(random.bounded(1, 40));
            if (random.bounded(4) == 0) {
                handle.AddRun(kSparse, length);
                model.append(QByteArray(int(length << 4), '\0'));
            } else {
                const quint64 start = quint64(random.bounded(0, 4000 - 40));
                handle.AddRun(start, length);
                model.append(storage.data.mid(int(start << 4), int(length << 4)));
            }
        }
        ASSERT_EQ(handle.GetDataSize(), quint64(model.size()));
        for (int probe = 0; probe < 50; ++probe) {
            const quint64 offset = quint64(random.bounded(model.size()));
            const quint32 length = quint32(random.bounded(1, 3000));
            QByteArray buffer(int(length), 'x');
            int error = -1;
            const bool ok = handle.Read(offset, length, buffer.data(), &error);
            QByteArray expected = model.mid(int(offset), int(length));
            const bool whole = expected.size() == int(length);
            expected.append(QByteArray(int(length) - expected.size(), '\0'));
            ASSERT_EQ(buffer, expected) << "round " << round << " offset " << offset << " length " << length;
            EXPECT_EQ(ok, whole);
            EXPECT_EQ(error, 0);
            const quint64 translated = handle.TranslateOffset(offset);
            if (translated != kSparse) {
                EXPECT_EQ(storage.data.at(int(translated)), model.at(int(offset)));
            }
        }
    }
}

// A short read answers false with error 0 and a zero tail, inside one block or across blocks.
TEST(EntryHandleTest, ShortReadsFailTheSameWayWithinAndAcrossBlocks)
{
    const quint64 mib = 1 << 20;
    MemoryStorage storage(int(4 * mib));
    CEntryHandle handle(&storage, 0);
    handle.AddRun(0, 4 * mib);
    {
        QByteArray buffer(10, 'x');
        int error = -1;
        EXPECT_FALSE(handle.Read(4 * mib - 4, 10, buffer.data(), &error));
        EXPECT_EQ(error, 0);
        EXPECT_EQ(buffer.left(4), storage.data.right(4));
        EXPECT_EQ(buffer.mid(4), QByteArray(6, '\0'));
    }
    {
        QByteArray buffer(int(3 * mib), 'x');
        int error = -1;
        EXPECT_FALSE(handle.Read(2 * mib + mib / 2, quint32(3 * mib), buffer.data(), &error));
        EXPECT_EQ(error, 0);
        EXPECT_EQ(buffer.left(int(mib + mib / 2)), storage.data.right(int(mib + mib / 2)));
        EXPECT_EQ(buffer.mid(int(mib + mib / 2)), QByteArray(int(mib + mib / 2), '\0'));
    }
    QByteArray buffer(8, 'x');
    EXPECT_FALSE(handle.Read(4 * mib, 8, buffer.data(), nullptr));
    EXPECT_EQ(buffer, QByteArray(8, '\0'));
}

TEST(EntryHandleTest, ReadSpanningBlocksLoadsEachBlockOnceAndSmallReadsHitTheCache)
{
    MemoryStorage storage(8192);
    CEntryHandle handle(&storage, 0);
    handle.SetBlockShift(10);
    handle.AddRun(0, 8192);
    QByteArray buffer(2100, 'x');
    int error = 0;
    EXPECT_TRUE(handle.Read(500, 2100, buffer.data(), &error));
    EXPECT_EQ(storage.reads, 3);
    EXPECT_EQ(buffer, storage.data.mid(500, 2100));
    EXPECT_TRUE(handle.Read(2100, 10, buffer.data(), &error));
    EXPECT_TRUE(handle.Read(2200, 10, buffer.data(), &error));
    EXPECT_EQ(storage.reads, 3);
}

// Each handle keeps its last block, but all handles together stay within one
// budget: reading file after file drops the caches used least recently.
TEST(EntryHandleTest, CachesOfAllHandlesStayWithinTheBudget)
{
    const int mib = 1 << 20;
    const int files = int(CEntryHandle::CacheBudget / quint64(mib)) * 2;
    MemoryStorage storage(files * mib);
    StampOffsets(&storage.data, 0);
    const quint64 before = CEntryHandle::GetCachedBytes();
    std::vector<std::unique_ptr<CEntryHandle>> handles;
    QByteArray buffer(100, 'x');
    for (int i = 0; i < files; ++i) {
        handles.emplace_back(new CEntryHandle(&storage, 0));
        handles.back()->AddRun(quint64(i) * mib, mib);
        ASSERT_TRUE(handles.back()->Read(4090, 100, buffer.data(), nullptr));
        EXPECT_EQ(buffer, storage.data.mid(i * mib + 4090, 100)) << i;
        EXPECT_LE(CEntryHandle::GetCachedBytes(), CEntryHandle::CacheBudget) << i;
    }
    const int reads = storage.reads;
    ASSERT_TRUE(handles.back()->Read(8190, 100, buffer.data(), nullptr));
    EXPECT_EQ(storage.reads, reads);   // the newest still holds its block
    ASSERT_TRUE(handles.front()->Read(8190, 100, buffer.data(), nullptr));
    EXPECT_EQ(storage.reads, reads + 1);   // the oldest loads again
    EXPECT_EQ(buffer, storage.data.mid(8190, 100));
    handles.clear();
    EXPECT_LE(CEntryHandle::GetCachedBytes(), before);
}

// Threads reading handles of their own drop each other's caches all the time;
// every read still answers its own bytes.
TEST(EntryHandleTest, ThreadsSharingTheBudgetReadTheirOwnBytes)
{
    constexpr int kThreads = 4;
    constexpr int kBlock = 64 << 10;
    // More blocks than the budget holds, spread over the threads.
    const int perThread = int(CEntryHandle::CacheBudget / kBlock) / kThreads * 5 / 4;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, perThread, &wrong] {
            MemoryStorage storage(perThread * kBlock);
            StampOffsets(&storage.data, quint32(t) << 28);
            std::vector<std::unique_ptr<CEntryHandle>> handles;
            for (int h = 0; h < perThread; ++h) {
                handles.emplace_back(new CEntryHandle(&storage, 0));
                handles.back()->SetBlockShift(16);
                handles.back()->AddRun(quint64(h) * kBlock, kBlock);
            }
            QRandomGenerator random(static_cast<quint32>(t) + 1);
            QByteArray buffer(300, 'x');
            for (int i = 0; i < 3000; ++i) {
                const int h = random.bounded(perThread);
                const int at = random.bounded(kBlock - buffer.size());
                if (!handles[h]->Read(quint64(at), quint32(buffer.size()), buffer.data(), nullptr)
                    || buffer != storage.data.mid(h * kBlock + at, buffer.size()))
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(CEntryHandle::GetCachedBytes(), CEntryHandle::CacheBudget);
}

TEST(EntryHandleTest, UnreadableStorageFailsOnlyTheBytesItCovers)
{
    MemoryStorage storage(8192);
    storage.badRanges.append(qMakePair(quint64(1024), quint64(512)));
    CEntryHandle handle(&storage, 0);
    handle.SetBlockShift(12);
    handle.AddRun(0, 1024);
    handle.AddRun(4096, 512);   // pieces: [0,1024) fine, [1024,1536) stored at 4096.. fine
    handle.AddRun(1024, 512);   // data [1536, 2048) lies on the bad range
    QByteArray buffer(2048, 'x');
    int error = 0;
    EXPECT_FALSE(handle.Read(0, 2048, buffer.data(), &error));
    EXPECT_EQ(error, 23);
    EXPECT_EQ(buffer.left(1024), storage.data.left(1024));
    EXPECT_EQ(buffer.mid(1536), QByteArray(512, '\0'));
    const int reads = storage.reads;
    EXPECT_TRUE(handle.Read(100, 200, buffer.data(), &error));   // same cached block, good part
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(handle.Read(1600, 10, buffer.data(), &error));
    EXPECT_EQ(error, 23);
    EXPECT_EQ(storage.reads, reads);
}

TEST(EntryHandleTest, WritesGoThroughRunsAndInvalidateTheCache)
{
    MemoryStorage storage(8192);
    CEntryHandle handle(&storage, 0);
    handle.AddRun(1000, 100);
    handle.AddRun(3000, 100);
    QByteArray buffer(20, 'x');
    int error = 0;
    ASSERT_TRUE(handle.Read(90, 20, buffer.data(), &error));
    const QByteArray data(20, 'W');
    EXPECT_TRUE(handle.Write(90, 20, data.constData(), &error));
    EXPECT_EQ(storage.data.mid(1090, 10), QByteArray(10, 'W'));
    EXPECT_EQ(storage.data.mid(3000, 10), QByteArray(10, 'W'));
    ASSERT_TRUE(handle.Read(90, 20, buffer.data(), &error));
    EXPECT_EQ(buffer, data);

    CEntryHandle sparse(&storage, 0);
    sparse.AddRun(kSparse, 10);
    sparse.AddRun(500, 10);
    EXPECT_FALSE(sparse.Write(5, 10, data.constData(), &error));
    EXPECT_EQ(storage.data.mid(500, 5), QByteArray(5, 'W'));
}

// A write past the end stores only the bytes inside the data: the caller's buffer
// and the storage behind the data (slack space) stay as they were.
TEST(EntryHandleTest, WritePastTheEndLeavesBufferAndSlackAlone)
{
    MemoryStorage storage(8192);
    const QByteArray slack = storage.data.mid(1100, 50);
    CEntryHandle handle(&storage, 9);
    handle.AddRun(2, 1);          // bytes 1024..1535 of the storage
    handle.SetSize(76);           // the file ends inside its run
    QByteArray buffer(50, 'A');
    const QByteArray before = buffer;
    int error = -1;
    EXPECT_FALSE(handle.Write(50, 50, buffer.constData(), &error));
    EXPECT_EQ(buffer, before);
    EXPECT_EQ(storage.data.mid(1024 + 50, 26), QByteArray(26, 'A'));
    EXPECT_EQ(storage.data.mid(1100, 50), slack);
    EXPECT_EQ(error, 0);
}

TEST(EntryHandleTest, BlockShiftIsClampedBeforeTransfers)
{
    MemoryStorage storage(4096);
    CEntryHandle large(&storage, 0);
    large.AddRun(0, 100);
    large.SetBlockShift(40);
    QByteArray buffer(10, 'x');
    EXPECT_TRUE(large.Read(0, 10, buffer.data(), nullptr));
    EXPECT_EQ(large.GetBlockShift(), 31);

    CEntryHandle small(&storage, 9);
    small.AddRun(0, 2);
    small.SetBlockShift(4);
    EXPECT_TRUE(small.Read(500, 10, buffer.data(), nullptr));
    EXPECT_EQ(small.GetBlockShift(), 9);
    EXPECT_EQ(buffer, storage.data.mid(500, 10));
}

TEST(EntryHandleTest, StreamFormRoundTripsByteForByte)
{
    MemoryStorage storage(4096);
    CEntryHandle handle(&storage, 9);
    handle.AddRun(0x1234, 0x10);
    handle.AddRun(kSparse, 3);
    handle.SetSize(0x2400);
    MemoryStream stream;
    ASSERT_TRUE(handle.SaveToStream(&stream));
    EXPECT_EQ(stream.bytes.toHex(), QByteArray::fromHex("0024000000000000" "09" "07000000" "21103412" "0103" "00").toHex());

    CEntryHandle loaded(&storage, 0);
    MemoryStream in(stream.bytes);
    ASSERT_TRUE(loaded.LoadFromStream(&in, 0));
    EXPECT_EQ(loaded.GetSize(), 0x2400u);
    EXPECT_EQ(loaded.GetUnitShift(), 9);
    MemoryStream again;
    ASSERT_TRUE(loaded.SaveToStream(&again));
    EXPECT_EQ(again.bytes, stream.bytes);

    CEntryHandle empty(&storage, 0);
    MemoryStream emptyStream;
    ASSERT_TRUE(empty.SaveToStream(&emptyStream));
    EXPECT_EQ(emptyStream.bytes.size(), CEntryHandle::StreamHeaderSize);
    CEntryHandle emptyLoaded(&storage, 0);
    MemoryStream emptyIn(emptyStream.bytes);
    ASSERT_TRUE(emptyLoaded.LoadFromStream(&emptyIn, 0));
    EXPECT_EQ(emptyLoaded.GetRunBytes(), nullptr);
}

TEST(EntryHandleTest, DamagedStreamFormsAreRefusedAndChangeNothing)
{
    const QByteArray header = QByteArray::fromHex("1000000000000000" "00");
    const struct Case {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"truncated header", QByteArray::fromHex("10000000")},
        {"run bytes missing", header + QByteArray::fromHex("05000000" "2110")},
        {"no terminator", header + QByteArray::fromHex("04000000" "21103412")},
        {"length of 0 bytes", header + QByteArray::fromHex("02000000" "2000")},
        {"length of 9 bytes", header + QByteArray::fromHex("0b000000" "09ffffffffffffffffff00")},
        {"bytes after terminator", header + QByteArray::fromHex("06000000" "1101010000ff")},
        {"unit shift too large", QByteArray::fromHex("1000000000000000" "40" "00000000")},
        {"huge count, short stream", header + QByteArray::fromHex("ffffffff" "110100")},
    };
    MemoryStorage storage(4096);
    for (const Case& c : cases) {
        CEntryHandle handle(&storage, 0);
        handle.AddRun(7, 9);
        MemoryStream stream(c.bytes);
        EXPECT_FALSE(handle.LoadFromStream(&stream, 0)) << c.what;
        EXPECT_EQ(RunsOf(handle), (QVector<QPair<quint64, quint64>>{{7, 9}})) << c.what;
        EXPECT_EQ(handle.GetSize(), 9u) << c.what;
    }
}
