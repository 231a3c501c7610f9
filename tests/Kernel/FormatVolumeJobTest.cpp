// The format job on disks in memory: what Start refuses (nothing written, no
// job), the lock questions and their answers, and a layout that does not fit
// ending the job as failed.

#include "ImageCreateJobSupport.h"
#include "TestJob.h"
#include "VolumeTestFakes.h"

#include "CPartition.h"
#include "CVolume.h"
#include "Thread_FormatVolume.h"
#include "Images/CImageHandle.h"

#include <gtest/gtest.h>

using namespace ImageJobTest;
using namespace VolumeFakes;

namespace {

constexpr quint64 kFirst = 64;
constexpr quint64 kCount = 8192;   // 4 MiB: FAT12 or a small FAT16

// The system's handle of a volume mounted on the partition: it locks (or not)
// as the test says and passes its bytes through to the disk, as a real one does.
class MountedHandle : public FakeVolumeHandle {
public:
    MountedHandle(MemoryImage* image, quint64 first, quint64 count)
        : FakeVolumeHandle(0), m_image(image), m_offset(first * 512), m_size(count * 512)
    {
    }
    bool Transfer(bool read, quint64 offset, quint32 length, void* buffer) override
    {
        // Offsets count from the start of the partition. A transfer may end exactly at the
        // volume's end, but one byte more is refused before anything is copied.
        if (offset + length > m_size) {
            m_lastError = 38;
            return false;
        }
        // Works on the disk's own buffer rather than a copy, so whatever is written through the
        // handle shows up in Untouched.
        char* at = m_image->data.data() + m_offset + offset;
        if (read)
            memcpy(buffer, at, length);
        else
            memcpy(at, buffer, length);
        return true;
    }

private:
    MemoryImage* m_image;
    quint64 m_offset;
    quint64 m_size;
};

// A memory disk with one partition, optionally holding a mounted volume.
struct FormatDisk {
    // Leaves 64 sectors before the partition and 64 behind it, where a test can look for stray
    // writes. A mounted volume is always given kCount sectors, so mounted goes together with the
    // default count.
    explicit FormatDisk(bool mounted = false, quint64 count = kCount) : disk(kFirst + count + 64)
    {
        partition = disk.AddPartition(kFirst, count);
        if (mounted) {
            handle = new MountedHandle(disk.image, kFirst, kCount);
            PlatformVolumeInfo info;
            info.kind = DeviceKindFixed;
            info.fileSystem = FsNtfs;
            info.sectorShift = 9;
            info.handle = handle;
            info.length = kCount * 512;
            new TableVolume(partition, info, {});
        }
        // Taken last, once the partition and volume exist, so that Untouched reports only what
        // happens after the setup.
        before = disk.image->data;
    }
    bool Untouched() const { return disk.image->data == before; }

    Disk disk;
    CPartition* partition = nullptr;
    // Stays null unless the disk was made with a mounted volume.
    FakeVolumeHandle* handle = nullptr;
    QByteArray before;
};

// Questions after the format are ignored (the fake volume cannot dismount);
// anything else is aborted.
int IgnoreRelease(const ActionEvent& event)
{
    // The allowed answers are a set of bits, and the same code can come with different sets. A
    // DismountVolumeError after the format offers Ignore and the job completes; after a failed
    // forced dismount it does not, and the answer becomes Abort.
    return (event.allowed & Ignore) ? int(Ignore) : int(Abort);
}

TEST(FormatVolumeJob, StartRefusesWithoutWriting)
{
    FormatDisk d;
    struct Case {
        const char* name;
        FileSystemKind kind;
        quint8 shift;
    };
    const Case cases[] = {
        {"HFS+ has no formatter", FsHfsPlus, 255},
        {"Ext2 has no formatter", FsExt2, 255},
        {"Ext3 has no formatter", FsExt3, 255},
        {"Ext4 has no formatter", FsExt4, 255},
        {"no file system", FsUnknown, 255},
        {"XFS is not a format kind", FsXfs, 255},
        {"FAT32 does not fit 4 MiB", FsFat32, 255},
        {"cluster shift above 31", FsFat, 40},
        {"cluster size the FAT rules do not allow", FsFat, 7},
    };
    // A shift of 255 is accepted in the tests below for FAT, FAT32, exFAT and NTFS, so in the
    // cases that pass it the refusal comes from the kind or the partition's size.
    for (const Case& c : cases)
        EXPECT_EQ(Thread_FormatVolume::Start(d.partition, c.kind, c.shift, QStringLiteral("X"), false), nullptr)
            << c.name;
    EXPECT_EQ(Thread_FormatVolume::Start(nullptr, FsFat, 255, QString(), true), nullptr);
    EXPECT_TRUE(d.Untouched());
    // A refused start must not leave the partition registered as in use, or later jobs would be
    // turned away.
    EXPECT_FALSE(d.partition->IsInUse(nullptr));
}

TEST(FormatVolumeJob, PartitionInUseByAnotherJobIsRefused)
{
    FormatDisk d;
    // Written by the test and read by the other job's thread, hence atomic.
    std::atomic<bool> release{false};
    auto* other = new TestJob(&d.disk.root);
    other->prepare = [&] {
        while (!release)
            QThread::msleep(2);
        return quint64(0);
    };
    // Registered before the thread starts, so the device already counts as in use whether or not
    // the job has begun to run.
    d.disk.root.RegisterProcessUsage(other, {d.disk.device});
    other->start();
    EXPECT_EQ(Thread_FormatVolume::Start(d.partition, FsFat, 255, QString(), true), nullptr);
    // Has to come before the wait: prepare loops until it sees this flag, and wait would otherwise
    // never return.
    release = true;
    other->wait();
    EXPECT_TRUE(d.Untouched());
    // Once the other job has ended the format may start.
    JobEvents events(&d.disk.root);
    ASSERT_TRUE(events.Run(Thread_FormatVolume::Start(d.partition, FsFat, 255, QString(), true)));
    EXPECT_FALSE(d.Untouched());
}

// The codes are the questions expected in order, and locking holds the lock events. Where the
// volume was never locked, no lock event may appear and the disk must be unchanged.
TEST(FormatVolumeJob, LockAnswers)
{
    struct Case {
        const char* name;
        bool lockSucceeds;
        // Answers to the lock question in turn; the last repeats.
        QVector<int> answers;
        QVector<int> codes;
        QVector<int> locking;
        bool written;
    };
    const Case cases[] = {
        {"lock succeeds", true, {}, {DismountVolumeError}, {Locked, Unlocked}, true},
        {"abort leaves the partition as it was", false, {Abort}, {LockVolumeError}, {}, false},
        {"retry then success", false, {Retry, Retry}, {LockVolumeError, LockVolumeError, DismountVolumeError},
         {Locked, Unlocked}, true},
        {"force dismount that fails asks again, abort only", false, {ForceDismount},
         {LockVolumeError, DismountVolumeError}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormatDisk d(true);
        d.handle->lockSucceeds = c.lockSucceeds;
        JobEvents events(&d.disk.root);
        int asked = 0;
        events.answer = [&](const ActionEvent& e) {
            if (e.code != LockVolumeError)
                return IgnoreRelease(e);
            // The fallback last() is evaluated even when asked is in range, so a case that gets
            // the lock question needs at least one answer. The first case has none, and its lock
            // succeeds without a question.
            const int answer = c.answers.value(asked, c.answers.last());
            // The second retry finds the volume free.
            if (++asked == 2)
                d.handle->lockSucceeds = true;
            return answer;
        };
        QThread* job = Thread_FormatVolume::Start(d.partition, FsFat, 255, QStringLiteral("Data"), true);
        ASSERT_TRUE(events.Run(job));
        EXPECT_EQ(events.ActionCodes(), c.codes);
        EXPECT_EQ(events.locking, c.locking);
        EXPECT_EQ(!d.Untouched(), c.written);
        // The stop code is 0 for a job that ran to its end and 1 for one that was aborted.
        EXPECT_EQ(static_cast<CProcess*>(job)->GetStopCode(), c.written ? 0 : 1);
        if (c.written) {
            CVolume* volume = d.partition->GetOwnVolume();
            ASSERT_NE(volume, nullptr);
            EXPECT_EQ(volume->GetFileSystemType(), FsFat);
            // FAT keeps labels in upper case, so "Data" is read back as "DATA".
            EXPECT_EQ(volume->GetLabel(), QStringLiteral("DATA"));
        }
    }
}

TEST(FormatVolumeJob, RawPartitionIsFormattedWithoutQuestionsAndRecognised)
{
    const struct {
        FileSystemKind kind;
        quint64 count;
    } cases[] = {{FsFat, kCount}, {FsFat32, 140000}, {FsExFat, kCount}, {FsNtfs, 4 * kCount}};
    // FAT32 needs at least 65525 clusters, which 8192 sectors cannot hold, so that case gets
    // 140000. Each kind has a fresh disk, so no file system from the case before can be recognised
    // by mistake.
    for (const auto& c : cases) {
        FormatDisk d(false, c.count);
        JobEvents events(&d.disk.root);
        QThread* job = Thread_FormatVolume::Start(d.partition, c.kind, 255, QStringLiteral("NEW"), true);
        ASSERT_TRUE(events.Run(job)) << c.kind;
        EXPECT_TRUE(events.actions.isEmpty()) << c.kind;
        EXPECT_TRUE(events.locking.isEmpty()) << c.kind;
        EXPECT_EQ(static_cast<CProcess*>(job)->GetStopCode(), 0) << c.kind;
        ASSERT_NE(d.partition->GetOwnVolume(), nullptr) << c.kind;
        EXPECT_EQ(d.partition->GetOwnVolume()->GetFileSystemType(), c.kind);
        EXPECT_EQ(static_cast<Thread_FormatVolume*>(job)->GetVolume(), d.partition->GetOwnVolume()) << c.kind;
        // Outside the partition nothing changed.
        EXPECT_EQ(d.disk.Sectors(0, kFirst), d.before.left(int(kFirst * 512))) << c.kind;
        // For a count of 8192 this compares sectors 8256 to 8319, the 64 behind the partition.
        EXPECT_EQ(d.disk.Sectors(kFirst + c.count, 64), d.before.mid(int((kFirst + c.count) * 512))) << c.kind;
    }
}

TEST(FormatVolumeJob, WriteErrorAsksAndAbortStops)
{
    FormatDisk d;
    // Bad sectors are numbered from the start of the disk, so this is sector 67 there and sector 3
    // of the partition.
    d.disk.image->badSectors.insert(kFirst + 3);
    JobEvents events(&d.disk.root);
    events.answer = [](const ActionEvent&) { return int(Abort); };
    QThread* job = Thread_FormatVolume::Start(d.partition, FsFat, 255, QString(), false);
    ASSERT_TRUE(events.Run(job));
    ASSERT_EQ(events.ActionCodes(), QVector<int>({SectorWriteError}));
    EXPECT_EQ(events.actions[0].position, 1u);   // the block after the boot sector holds sector 3
    EXPECT_EQ(static_cast<CProcess*>(job)->GetStopCode(), 1);
}

// An image of more sectors than a FAT volume can count; reads give zeros and
// writes are counted, never stored.
class HugeImage : public CImageHandle {
public:
    explicit HugeImage(quint64 sectors) : CImageHandle(nullptr)
    {
        m_totalSectors = sectors;
        m_sectorShift = 9;
    }
    bool ReadWrite(bool read, quint64, quint32 count, char* buffer, int* error) override
    {
        *error = 0;
        if (read)
            memset(buffer, 0, size_t(count) << 9);
        else
            ++writes;
        return true;
    }
    // The image must count as writable, so that a missing write can be put down to the formatter.
    bool IsWritable() override { return true; }
    StorageKind GetStorageKind() const override { return StorageKindRawImage; }
    int writes = 0;
};

TEST(FormatVolumeJob, FormatterThatCannotPrepareEndsTheJobAsFailed)
{
    CRoot root;
    PlatformDeviceInfo info;
    info.number = 5;
    info.ready = true;
    info.kind = DeviceKindFixed;
    info.sectorShift = info.physicalSectorShift = 9;
    // The partition ends at 2048 + 2^32 + 1024 sectors, which is within the 2^32 + 4096 of the
    // image, so only its size is out of the ordinary.
    auto* image = new HugeImage((1ull << 32) + 4096);
    auto* device = new CDevice(&root, info, image);
    auto* partition = new CPartition(device, nullptr, 2048, (1ull << 32) + 1024, FsFat32);
    device->AttachPartition(partition);

    JobEvents events(&root);
    QVector<ProgressEvent> progress;
    // Connected before the job starts, so no event is missed. With a context object the lambda
    // runs in that object's thread, and the list needs no lock.
    QObject::connect(&root, &cRoot::kernelProgress, &events.context,
                     [&](const ProgressEvent& e) { progress.append(e); });
    // FAT32 allows 16 to 128 sectors per cluster at this size, but no FAT
    // volume counts more than 2^32 sectors.
    QThread* job = Thread_FormatVolume::Start(partition, FsFat32, 255, QStringLiteral("big"), true);
    // Start accepts this partition, unlike the refusals above; the failure comes up only inside
    // the running job.
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(events.Run(job));
    EXPECT_EQ(image->writes, 0);
    EXPECT_EQ(static_cast<CProcess*>(job)->GetStopCode(), 1);
    // Stops the test here if no event came, because last() must not be called on an empty list.
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last().state, Ended);
    EXPECT_EQ(progress.last().stopCode, 1);
    EXPECT_EQ(events.internals.filter(QStringLiteral("does not fit")).size(), 1);
    delete device;
}

} // namespace
