// The hex editor storage over an in-memory kernel object: range reads and
// writes through the sector cache, pending edits, commit and discard, failure
// reports, and the lock shared with worker threads.

#include "MemoryTarget.h"
#include "Storage.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <future>
#include <thread>

using HexEditor::SectorBuffer;
using HexEditor::Storage;

namespace {

// The most that one read or write call transfers, as the tests below expect it.
constexpr quint64 kMiB = 0x100000;

// Consecutive byte values from the seed on, repeating every 256 bytes, so a misplaced byte shows
// up in a comparison.
QByteArray pattern(int size, char seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + i);
    return bytes;
}

// Counts the pending bytes of a sector without loading it. -1 means the sector is not cached,
// which keeps that case apart from 0, a cached sector without edits.
int modifiedBits(Storage& storage, quint64 sector)
{
    SectorBuffer* buffer = storage.cachedSector(sector);
    return buffer ? buffer->modified.count(true) : -1;
}

TEST(Storage, GeometryOfTheTarget)
{
    MemoryTarget target(16, 4096);
    Storage storage(&target);
    EXPECT_EQ(storage.sectorSize(), 4096u);
    EXPECT_EQ(storage.sectorCount(), 16u);
    EXPECT_EQ(storage.size(), 16u * 4096);
    EXPECT_EQ(storage.displayName(), QStringLiteral("mem"));
    EXPECT_EQ(storage.fileSystemType(), FsUnknown);
    EXPECT_EQ(storage.mftRecordSize(), 1024u);
    EXPECT_EQ(storage.inodeSize(), 128u);
    EXPECT_EQ(storage.rootRegion().kind, HexEditor::StorageRegion::Root);

    // Without a target the sizes are zero, reads come back empty and a write takes no bytes.
    Storage empty(nullptr);
    EXPECT_EQ(empty.sectorSize(), 0u);
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.sector(0), nullptr);
    EXPECT_TRUE(empty.read(DiskArea(0, 10), true).isEmpty());
    EXPECT_EQ(empty.write(0, "x", true), 0u);
}

TEST(Storage, RangeReads)
{
    MemoryTarget target(4096);
    Storage storage(&target);
    // Bytes 510 to 513 cross from sector 0 into sector 1, so this read joins two sectors.
    EXPECT_EQ(storage.read(DiskArea(510, 4), false), target.data.mid(510, 4));
    EXPECT_EQ(storage.cachedSector(0), nullptr) << "reading without load caches nothing";
    EXPECT_EQ(storage.read(DiskArea(510, 4), true), target.data.mid(510, 4));
    EXPECT_NE(storage.cachedSector(0), nullptr);
    EXPECT_NE(storage.cachedSector(1), nullptr);

    // The target holds 2 MiB, so it is the transfer limit and not the end of the disk that cuts
    // these reads to 1 MiB.
    EXPECT_EQ(quint64(storage.read(DiskArea(0, DiskArea::Open), false).size()), kMiB);
    EXPECT_EQ(quint64(storage.read(DiskArea(100, 5 * kMiB), false).size()), kMiB);
    EXPECT_EQ(storage.read(DiskArea(100, 5 * kMiB), false), target.data.mid(100, int(kMiB)));

    // Uncached sectors are read in runs, not one call per sector.
    target.readCalls = 0;
    // Starts at sector 4 to stay clear of sectors 0 and 1, which the loading read above left in
    // the cache.
    storage.read(DiskArea(4 * 512, 256 * 512), false);
    EXPECT_EQ(target.readCalls, 1);
}

TEST(Storage, DeferredWritesArePendingUntilCommit)
{
    MemoryTarget target(8);
    const QByteArray original = target.data;
    Storage storage(&target);
    // Bytes 1022 and 1023 belong to sector 1 and byte 1024 to sector 2, hence the two and one
    // modified bits.
    EXPECT_EQ(storage.write(1022, "abc", true), 3u);
    EXPECT_EQ(modifiedBits(storage, 1), 2);
    EXPECT_EQ(modifiedBits(storage, 2), 1);
    EXPECT_EQ(target.data, original) << "nothing reaches the disk before commit";
    // A read without load still shows pending edits: the cached bytes take precedence over the
    // disk's.
    EXPECT_EQ(storage.read(DiskArea(1021, 5), false), original.mid(1021, 1) + "abc" + original.mid(1025, 1));

    EXPECT_TRUE(storage.commit());
    EXPECT_EQ(target.written, (QVector<quint64>{1, 2}));
    EXPECT_EQ(target.data.mid(1022, 3), QByteArray("abc"));
    EXPECT_EQ(modifiedBits(storage, 1), 0);
    EXPECT_NE(storage.cachedSector(1), nullptr) << "sectors stay cached after a commit";

    // The list of written sectors is emptied so that a second commit rewriting them would show.
    target.written.clear();
    EXPECT_TRUE(storage.commit());
    EXPECT_TRUE(target.written.isEmpty()) << "nothing modified, nothing written";
}

TEST(Storage, ImmediateWriteLeavesEarlierEditsPending)
{
    MemoryTarget target(8);
    const QByteArray original = target.data;
    Storage storage(&target);
    storage.write(100, "old", true);
    storage.write(210, "xy", true);
    // All three writes fall into sector 0. This one has to reach the disk without taking along the
    // five pending bytes at 100 and 210.
    EXPECT_EQ(storage.write(200, "new", false), 3u);
    EXPECT_EQ(target.data.mid(100, 3), original.mid(100, 3)) << "a pending edit is not saved by the way";
    EXPECT_EQ(target.data.mid(200, 3), QByteArray("new"));
    SectorBuffer* buffer = storage.cachedSector(0);
    ASSERT_NE(buffer, nullptr) << "the sector keeps its pending edits";
    EXPECT_EQ(buffer->modified.count(true), 5);
    EXPECT_EQ(storage.read(DiskArea(100, 3), false), QByteArray("old"));
    // Twelve bytes from 200: the new text, seven untouched bytes from 203 to 209, then the pending
    // "xy". The cached sector combines what is on the disk with what is still pending.
    EXPECT_EQ(storage.read(DiskArea(200, 12), false), QByteArray("new") + original.mid(203, 7) + "xy");
    // Where it meets a pending edit, the later write wins and the byte is no longer pending.
    EXPECT_EQ(storage.write(211, "Z", false), 1u);
    EXPECT_EQ(target.data.mid(210, 2), original.mid(210, 1) + "Z");
    EXPECT_EQ(storage.read(DiskArea(210, 2), false), QByteArray("xZ"));
    // The pointer taken before the write is still good here because a sector with pending edits
    // stays cached.
    EXPECT_EQ(buffer->modified.count(true), 4);
    // An unedited sector written at once leaves the cache.
    storage.sector(1);
    EXPECT_EQ(storage.write(600, "now", false), 3u);
    EXPECT_EQ(storage.cachedSector(1), nullptr);

    // A write covering whole uncached sectors needs no read.
    target.readCalls = 0;
    // Bytes 1024 to 2047 are exactly sectors 2 and 3, so no old bytes are needed to fill up a
    // sector.
    EXPECT_EQ(storage.write(1024, pattern(1024, 'k'), false), 1024u);
    EXPECT_EQ(target.readCalls, 0);
    EXPECT_EQ(target.data.mid(1024, 1024), pattern(1024, 'k'));
}

TEST(Storage, TransfersStopAtOneMiB)
{
    MemoryTarget target(8192);
    Storage storage(&target);
    const QByteArray twoMiB = pattern(int(2 * kMiB), 'q');
    // The return value tells the caller how much was taken; the second MiB is left to a further
    // call.
    EXPECT_EQ(storage.write(0, twoMiB, true), quint32(kMiB));
    EXPECT_NE(storage.cachedSector(kMiB / 512 - 1), nullptr);
    EXPECT_EQ(storage.cachedSector(kMiB / 512), nullptr);
}

TEST(Storage, UnreadableSectorIsReportedOncePerLoad)
{
    MemoryTarget target(8);
    target.badReads.insert(3);
    Storage storage(&target);
    QSignalSpy failures(&storage, &Storage::readFailed);
    // A failed load still gives a buffer, zero-filled and marked as not valid, so callers must
    // check valid and not just the pointer.
    SectorBuffer* buffer = storage.sector(3);
    ASSERT_NE(buffer, nullptr);
    EXPECT_FALSE(buffer->valid);
    EXPECT_EQ(buffer->bytes, QByteArray(512, '\0'));
    // The failed sector stays cached, so this loading read finds it there and raises no second
    // report.
    storage.read(DiskArea(3 * 512, 512), true);
    ASSERT_EQ(failures.count(), 1);
    EXPECT_EQ(failures.at(0).at(0).toString(), QStringLiteral("Failed to read sector 3 from mem. Error code 23."));

    storage.read(DiskArea(3 * 512, 10), false);
    EXPECT_EQ(failures.count(), 1) << "a read for one call reports nothing";
    storage.discard();
    storage.sector(3);
    EXPECT_EQ(failures.count(), 2) << "after discard the disk is asked again";
}

TEST(Storage, ReadsSayWhichBytesWereNotRead)
{
    MemoryTarget target(8);
    target.badReads.insert(1);
    Storage storage(&target);
    // The area takes 12 bytes from sector 0, the 512 unreadable ones of sector 1 and 76 from
    // sector 2. The result must not depend on whether the sectors are cached.
    for (bool load : {false, true}) {
        EXPECT_EQ(storage.read(DiskArea(500, 600), load), target.data.mid(500, 12) + target.data.mid(1024, 76))
            << "without a mask the unreadable bytes are left out";
        QBitArray unread;
        // With a mask the result keeps its full length: zeros stand for the unread bytes, and bits
        // 12 to 523 mark them. Positions in the result then still match positions on the disk.
        const QByteArray bytes = storage.read(DiskArea(500, 600), load, &unread);
        ASSERT_EQ(bytes.size(), 600) << load;
        ASSERT_EQ(unread.size(), 600) << load;
        EXPECT_EQ(bytes.mid(12, 512), QByteArray(512, '\0'));
        EXPECT_EQ(bytes.mid(524), target.data.mid(1024, 76));
        EXPECT_EQ(unread.count(true), 512);
        EXPECT_FALSE(unread.testBit(11));
        EXPECT_TRUE(unread.testBit(12));
        EXPECT_TRUE(unread.testBit(523));
        EXPECT_FALSE(unread.testBit(524));
    }
}

// A sector that could not be read is zeros in the cache, not the disk's bytes:
// edits into it are refused, so it can never be written back.
TEST(Storage, UnreadableSectorIsNeverWritten)
{
    MemoryTarget target(8);
    target.badReads.insert(2);
    Storage storage(&target);
    QSignalSpy writeFailures(&storage, &Storage::writeFailed);

    // Bytes 1000 to 1023 are the 24 that fit into sector 1; the write ends there and does not go
    // on behind sector 2.
    EXPECT_EQ(storage.write(1000, pattern(100, 'e'), true), 24u) << "stops before the unreadable sector";
    EXPECT_EQ(modifiedBits(storage, 1), 24);
    EXPECT_EQ(modifiedBits(storage, 2), 0);
    // Marking is refused as well, but without a report: the count of failures below is still one.
    storage.setModified(DiskArea(1024, 10), true);
    EXPECT_EQ(modifiedBits(storage, 2), 0);
    ASSERT_EQ(writeFailures.count(), 1);
    EXPECT_EQ(writeFailures.at(0).at(0).toString(),
              QStringLiteral("Sector 2 of mem could not be read, so it cannot be changed."));

    // The disk can be read again, yet the commit must leave sector 2 alone, as no edit was
    // accepted for it.
    target.badReads.clear();
    const QByteArray sector2 = target.sectorBytes(2);
    EXPECT_TRUE(storage.commit());
    EXPECT_EQ(target.written, QVector<quint64>{1});
    EXPECT_EQ(target.sectorBytes(2), sector2);

    // Immediate: a part of an unreadable sector is refused, a whole one is not.
    target.badReads.insert(5);
    const QByteArray sector5 = target.sectorBytes(5);
    // Ten bytes into the sector, this write would need the old bytes around it, which cannot be
    // read. The whole-sector write below replaces everything and needs no read.
    EXPECT_EQ(storage.write(5 * 512 + 10, "part", false), 0u);
    EXPECT_EQ(target.sectorBytes(5), sector5);
    EXPECT_EQ(storage.write(5 * 512, pattern(512, 'w'), false), 512u);
    EXPECT_EQ(target.sectorBytes(5), pattern(512, 'w'));
}

// A failed immediate write loses nothing: the sector's pending edits stay, and
// the failure is reported with the platform's text.
TEST(Storage, FailedImmediateWriteKeepsPendingEdits)
{
    MemoryTarget target(8);
    Storage storage(&target);
    QSignalSpy writeFailures(&storage, &Storage::writeFailed);
    storage.write(520, "pending", true);
    target.badWrites.insert(1);

    // Sector 1 holds the seven pending bytes at 520 and would also take these three at 600.
    EXPECT_EQ(storage.write(600, "now", false), 0u);
    SectorBuffer* buffer = storage.cachedSector(1);
    ASSERT_NE(buffer, nullptr) << "the sector stays cached";
    EXPECT_EQ(buffer->modified.count(true), 7);
    EXPECT_EQ(storage.read(DiskArea(520, 7), false), QByteArray("pending"));
    // The refused bytes do not stay in the cache either; the caller learns of the loss from the
    // return value 0 and the signal.
    EXPECT_NE(storage.read(DiskArea(600, 3), false), QByteArray("now"));
    ASSERT_EQ(writeFailures.count(), 1);
    EXPECT_EQ(writeFailures.at(0).at(0).toString(),
              QStringLiteral("Failed to write sector 1 to mem. Error code 5: system text 5"));

    target.badWrites.clear();
    EXPECT_TRUE(storage.commit());
    EXPECT_EQ(target.data.mid(520, 7), QByteArray("pending"));
}

TEST(Storage, CommitKeepsWhatFailedToWrite)
{
    MemoryTarget target(8);
    Storage storage(&target);
    QSignalSpy writeFailures(&storage, &Storage::writeFailed);
    for (quint64 sector : {1, 2, 3, 4})
        storage.write(sector * 512 + 1, "x", true);
    target.badWrites = {2, 4};

    // The commit goes on after sector 2 fails, so sector 3 is still written. Sectors 2 and 4 keep
    // their modified bits for another attempt.
    EXPECT_FALSE(storage.commit());
    EXPECT_EQ(target.written, (QVector<quint64>{1, 3}));
    EXPECT_EQ(modifiedBits(storage, 1), 0);
    EXPECT_EQ(modifiedBits(storage, 2), 1);
    EXPECT_EQ(modifiedBits(storage, 4), 1);
    ASSERT_EQ(writeFailures.count(), 1) << "one report per commit";
    // The report names the first sector that failed and counts the others, here sector 4.
    EXPECT_EQ(writeFailures.at(0).at(0).toString(),
              QStringLiteral("Failed to write sector 2 to mem. Error code 5: system text 5\n"
                             "1 further sectors could not be written either."));

    target.badWrites.clear();
    EXPECT_TRUE(storage.commit());
    // The second commit adds just 2 and 4; sectors 1 and 3 were cleared by the first one and are
    // not written again.
    EXPECT_EQ(target.written, (QVector<quint64>{1, 3, 2, 4}));
}

TEST(Storage, WritesPastTheEndAreClippedAndReported)
{
    MemoryTarget target(8);
    Storage storage(&target);
    QSignalSpy writeFailures(&storage, &Storage::writeFailed);
    // The target ends at byte 4096, so 6 of the 10 bytes fit and 4 are reported as lying past the
    // end.
    EXPECT_EQ(storage.write(4090, "0123456789", true), 6u);
    EXPECT_EQ(storage.write(4096, "x", true), 0u);
    EXPECT_EQ(storage.cachedSector(8), nullptr);
    ASSERT_EQ(writeFailures.count(), 2);
    EXPECT_EQ(writeFailures.at(0).at(0).toString(),
              QStringLiteral("4 bytes lie past the end of mem and were not written."));
    EXPECT_TRUE(storage.commit()) << "no edit was kept that could never be committed";
    EXPECT_EQ(target.data.mid(4090), QByteArray("012345"));
}

TEST(Storage, MarksAndDiscard)
{
    MemoryTarget target(8);
    Storage storage(&target);
    // Marking changes no bytes; it flags 510 and 511 in sector 0 and 512 and 513 in sector 1 for
    // the next commit.
    storage.setModified(DiskArea(510, 4), true);
    EXPECT_EQ(modifiedBits(storage, 0), 2) << "marking loads the sector";
    EXPECT_EQ(modifiedBits(storage, 1), 2);
    storage.setModified(DiskArea(511, 1), false);
    EXPECT_EQ(modifiedBits(storage, 0), 1);
    storage.setModified(DiskArea(0, DiskArea::Open), true);
    EXPECT_EQ(modifiedBits(storage, 0), 1) << "an open area marks nothing";

    storage.write(2000, "gone", true);
    storage.discard();
    EXPECT_EQ(storage.cachedSector(0), nullptr);
    // Discard drops marks and edits together, so the commit succeeds with nothing to write.
    EXPECT_TRUE(storage.commit());
    EXPECT_TRUE(target.written.isEmpty());
    EXPECT_NE(storage.read(DiskArea(2000, 4), false), QByteArray("gone"));
}

TEST(Storage, SelectedBytes)
{
    MemoryTarget target(8);
    Storage storage(&target);
    storage.setSelection(DiskArea(700, 20));
    EXPECT_EQ(storage.selection(), DiskArea(700, 20));
    // Byte 700 lies in sector 1, which is not in the cache afterwards: the selection is read
    // without loading.
    EXPECT_EQ(storage.selectedBytes(), target.data.mid(700, 20));
    EXPECT_EQ(storage.cachedSector(1), nullptr);
}

// Workers and the view share one storage: every operation is serialised.
TEST(Storage, WorkersAndViewShareOneStorage)
{
    MemoryTarget target(256);
    Storage storage(&target);
    std::atomic<bool> stop{false};
    // The worker counts mismatches here, which leaves the assertion to the main thread after the
    // join.
    std::atomic<int> bad{0};
    std::thread worker([&] {
        for (int round = 0; round < 400 && !stop; ++round) {
            const quint64 offset = quint64(round % 100) * 512;
            // Deferred edits go to sectors 100 to 199 and immediate writes to sectors 0 to 99. The
            // other thread may discard the deferred ones before the commit, so only the immediate
            // ones are compared; those are already on the disk.
            storage.write(offset + 100 * 512, QByteArray(7, char(round)), true);
            storage.write(offset, QByteArray(512, char(round)), false);
            // Offsets repeat after 100 rounds with another value. Round 100 writes sector 0 again,
            // and an outdated cached copy from round 0 would be counted here.
            if (storage.read(DiskArea(offset, 512), true) != QByteArray(512, char(round)))
                ++bad;
            storage.commit();
        }
    });
    for (int round = 0; round < 400; ++round) {
        // Even rounds load the sectors into the cache the worker is using, odd rounds read past
        // it.
        storage.read(DiskArea(0, 256 * 512), round % 2 == 0);
        if (round % 50 == 0)
            storage.discard();
        // A buffer pointer is used under the lock.
        Storage::Access access(&storage);
        if (SectorBuffer* buffer = storage.sector(200)) {
            EXPECT_EQ(buffer->bytes.size(), 512);
        }
    }
    stop = true;
    worker.join();
    EXPECT_EQ(bad, 0);
    EXPECT_TRUE(storage.commit());
}

// A failure raised on a worker reaches the view by a blocking queued call; the
// view's handler reads the storage. The signal must go out after the lock is
// released, or the two threads would wait on each other.
class ReadingReceiver : public QObject {
    Q_OBJECT
public:
    // The receiver keeps a plain pointer, so the storage must outlive it.
    explicit ReadingReceiver(Storage* storage) : m_storage(storage) {}
    std::atomic<bool> readInTime{false};
    std::atomic<int> calls{0};
public slots:
    void onFailure(const QString&)
    {
        // Kept beyond the slot: a future's end waits for its task.
        reading = std::async(std::launch::async, [this] { return m_storage->read(DiskArea(0, 4), false); });
        readInTime = reading.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
        // Raised last, so that whoever sees calls at 1 also sees the final readInTime.
        ++calls;
    }

public:
    std::future<QByteArray> reading;

private:
    Storage* m_storage;
};

TEST(Storage, SignalsLeaveAfterTheLock)
{
    MemoryTarget target(8);
    target.badReads.insert(6);
    Storage storage(&target);
    ReadingReceiver receiver(&storage);
    // A blocking queued connection needs sender and receiver on different threads; on one thread
    // it would deadlock. The receiver belongs to the main thread, so the load must run on the
    // worker.
    QObject::connect(&storage, &Storage::readFailed, &receiver, &ReadingReceiver::onFailure,
                     Qt::BlockingQueuedConnection);
    QThread worker;
    QObject job;
    job.moveToThread(&worker);
    worker.start();
    // job lives on the worker thread, so the call is queued there and sector(6) fails and emits on
    // that thread.
    QMetaObject::invokeMethod(&job, [&] { storage.sector(6); });
    // The slot runs when the main thread processes its events, which has to happen during this
    // wait.
    EXPECT_TRUE(TestUtil::WaitFor([&] { return receiver.calls == 1; }));
    worker.quit();
    // The thread must have ended before the QThread object is destroyed.
    worker.wait();
    // The read may outlast the slot's two seconds; it has to be finished before the storage goes
    // away.
    receiver.reading.wait();
    EXPECT_TRUE(receiver.readInTime);
}

}

#include "StorageTest.moc"
