/*
 * Checks how CRoot keeps track of jobs: which of them use a given storage object, which count as
 * running, and when an ended one is deleted. The fixture builds a small tree of disks, partitions,
 * a volume and entries, and StartJob registers jobs on parts of it. Those jobs wait in Prepare
 * until release is set, so lookups see them in a steady state. An ended job is taken off the list
 * by a query, but deleted only later, when the event loop of the root's thread turns.
 */
#include "TestJob.h"
#include "TestUtil.h"

#include "CDevice.h"
#include "CEntry.h"
#include "CPartition.h"
#include "CVolume.h"
#include "Root/CRoot.h"
#include "VolumeTestFakes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <list>

namespace {

// disk1 holds part1 (sectors 100 to 499) and part2 (600 to 899). part3 on disk2 has the same range
// as part1, so a lookup that compared sectors without the disk would mix them up. The volume on
// part1 contains the folders A and C, with B below A and E below B.
class ProcessRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = new CRoot();
        disk1 = MakeDevice(0);
        disk2 = MakeDevice(1);
        part1 = MakePartition(disk1, 100, 400);
        part2 = MakePartition(disk1, 600, 300);
        part3 = MakePartition(disk2, 100, 400);
        volume1 = new VolumeFakes::TableVolume(part1, PlatformVolumeInfo(), {});
        rootFolder = new VolumeFakes::TableEntry(static_cast<VolumeFakes::TableVolume*>(volume1), nullptr, QString(), 0, 0);
        volume1->SetRootEntry(rootFolder);
        folderA = VolumeFakes::AddNamedChild(rootFolder, "A");
        folderC = VolumeFakes::AddNamedChild(rootFolder, "C");
        fileB = VolumeFakes::AddNamedChild(folderA, "B");
        belowB = VolumeFakes::AddNamedChild(fileB, "E");
    }

    void TearDown() override
    {
        // Must come first: the jobs poll this flag, and the waits below would not return without
        // it. A job already deleted is skipped, since its slot's pointer dangles.
        release = true;
        for (auto& slot : jobs)
            if (!slot.deleted)
                slot.job->wait();
        delete disk1;
        delete disk2;
        delete root; // deletes the ended jobs it still holds
        // The slots outlive the root, so each job's destructor could still set its flag, and a job
        // the root failed to delete shows up here.
        for (auto& slot : jobs)
            EXPECT_TRUE(slot.deleted);
    }

    CDevice* MakeDevice(quint16 number)
    {
        PlatformDeviceInfo info;
        info.number = number;
        info.deviceClass = PlatformClassPhysicalDrive;
        info.ready = true;
        info.sectorShift = 9;
        info.physicalSectorShift = 9;
        info.totalSectors = 10000;
        return new CDevice(root, info);
    }

    // The constructor is given the device, but the partition is attached to it in a separate call.
    // The fixture deletes only the disks, not the partitions.
    CPartition* MakePartition(CDevice* device, quint64 first, quint64 count)
    {
        auto* partition = new CPartition(device, nullptr, first, count, 7);
        device->AttachPartition(partition);
        return partition;
    }

    struct Slot {
        TestJob* job;
        // Set through the job's deleted pointer and read by the test, possibly from different
        // threads.
        std::atomic<bool> deleted{false};
    };

    // A job registered for the objects that holds in Prepare until the test releases it.
    TestJob* StartJob(const QVector<cStorage*>& objects)
    {
        jobs.emplace_back();
        Slot& slot = jobs.back();
        slot.job = new TestJob(root);
        slot.job->deleted = &slot.deleted;
        // Returning 0 as the total leaves the job with no steps, so it ends soon after its
        // release.
        slot.job->prepare = [this] {
            while (!release)
                QThread::msleep(2);
            return quint64(0);
        };
        // Registered before the start, so a lookup right after StartJob finds the job whether or
        // not its thread is running yet.
        root->RegisterProcessUsage(slot.job, objects);
        slot.job->start();
        return slot.job;
    }

    // Sorted by address, so that comparisons do not depend on the order of the lookup; expected
    // lists of several jobs are sorted the same way.
    QVector<CProcess*> Users(cStorage* object)
    {
        QVector<CProcess*> users{nullptr}; // must be emptied
        root->FindUsingProcesses(object, &users);
        std::sort(users.begin(), users.end());
        return users;
    }

    CRoot* root = nullptr;
    CDevice* disk1 = nullptr;
    CDevice* disk2 = nullptr;
    CPartition* part1 = nullptr;
    CPartition* part2 = nullptr;
    CPartition* part3 = nullptr;
    CVolume* volume1 = nullptr;
    CEntry* rootFolder = nullptr;
    CEntry* folderA = nullptr;
    CEntry* folderC = nullptr;
    CEntry* fileB = nullptr;
    CEntry* belowB = nullptr;
    std::atomic<bool> release{false};
    // A list, because the jobs keep pointers to the deleted flags in their slots and list elements
    // do not move when more are added.
    std::list<Slot> jobs;
};

TEST_F(ProcessRegistryTest, FindsJobsByAreaAndByEntry)
{
    CProcess* volumeJob = StartJob({volume1});
    CProcess* entryJob = StartJob({fileB});
    VolumeFakes::TableEntry loose(nullptr, nullptr, "loose", 0, 0);

    QVector<CProcess*> both{volumeJob, entryJob};
    std::sort(both.begin(), both.end());
    struct Case {
        const char* name;
        cStorage* object;
        QVector<CProcess*> users;
    };
    // Use is found upwards and downwards. The job on B is seen from A, the volume and the disk
    // above it and from E below it, but not from C, which is only a neighbour. The job on the
    // whole volume is seen from every entry in it.
    const Case cases[] = {
        {"partition under the volume", part1, both},
        {"partition beside it on the same disk", part2, {}},
        {"partition of another disk", part3, {}},
        {"the volume's disk", disk1, both},
        {"another disk", disk2, {}},
        {"the volume", volume1, both},
        {"folder above the registered entry", folderA, both},
        {"the registered entry", fileB, both},
        {"entry below the registered entry", belowB, both},
        {"folder beside it", folderC, {volumeJob}},
        {"entry without a volume", &loose, {}},
        {"null", nullptr, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Users(c.object), c.users) << c.name;
        // A null list is allowed and asks only for yes or no, which must agree with the list.
        EXPECT_EQ(root->FindUsingProcesses(c.object, nullptr), !c.users.isEmpty()) << c.name;
        if (c.object) {
            EXPECT_EQ(c.object->IsInUse(nullptr), !c.users.isEmpty()) << c.name;
        }
    }
}

TEST_F(ProcessRegistryTest, UnregisteredJobUsesNothingButStaysListed)
{
    CProcess* job = StartJob({part1, part3});
    EXPECT_EQ(Users(part3), QVector<CProcess*>{job});

    // The job is still held in Prepare here, so usage ends at once while the job goes on counting
    // as running.
    root->UnregisterProcessUsage(job);
    EXPECT_TRUE(Users(part1).isEmpty());
    EXPECT_TRUE(Users(part3).isEmpty());
    EXPECT_TRUE(root->IsProcessRunning(job));
    EXPECT_TRUE(root->IsProcessRunning(nullptr));
}

TEST_F(ProcessRegistryTest, RunningJobsAndReaping)
{
    EXPECT_FALSE(root->IsProcessRunning(nullptr));
    TestJob* job = StartJob({part2});
    EXPECT_TRUE(root->IsProcessRunning(job));
    EXPECT_TRUE(root->IsProcessRunning(nullptr));

    TestJob stranger(root);
    // A job that was not registered is unknown to the root.
    EXPECT_FALSE(root->IsProcessRunning(&stranger));

    release = true;
    job->wait();
    EXPECT_FALSE(root->IsProcessRunning(job));
    EXPECT_FALSE(root->IsProcessRunning(nullptr));
    EXPECT_TRUE(Users(part2).isEmpty());
    // The queries above took the ended job off the list; its deletion needs the event loop, which
    // the wait turns.
    ASSERT_TRUE(TestUtil::WaitFor([this] { return jobs.front().deleted.load(); }));
}

TEST_F(ProcessRegistryTest, EnumerationCountsAsRunning)
{
    int refreshEvents = 0;
    QObject context;
    QObject::connect(root, &cRoot::kernelStorage, &context, [&](const StorageEvent&) { ++refreshEvents; });
    ASSERT_TRUE(root->StartInit(true, false, false, false, false, false, false, false));
    // The enumeration waits for this thread to take its first event.
    EXPECT_TRUE(root->IsProcessRunning(nullptr));
    // A busy root must refuse. If it deleted itself here, the lines below would use a dangling
    // pointer.
    EXPECT_FALSE(root->DeleteIfIdle());
    ASSERT_TRUE(TestUtil::WaitFor([this] { return !root->IsProcessRunning(nullptr); }));
    EXPECT_EQ(refreshEvents, 2);
}

TEST_F(ProcessRegistryTest, StopProcessStopsOnlyListedRunningJobs)
{
    TestJob* job = StartJob({part1});
    TestJob stranger(root);

    // A null or unlisted job is ignored.
    root->StopProcess(nullptr, 1);
    root->StopProcess(&stranger, 1);
    root->StopProcess(job, 1);
    // The stop code is the argument plus one, so that 0 can mean not stopped.
    EXPECT_EQ(job->GetStopCode(), 2);
    EXPECT_FALSE(stranger.IsStopped());

    // Stopping through the device's users, as the root does before removing it.
    TestJob* other = StartJob({disk2});
    QVector<CProcess*> users;
    // The job is registered for the whole disk and is found through the partition on it.
    ASSERT_TRUE(part3->IsInUse(&users));
    for (CProcess* user : users)
        user->Stop(1);
    EXPECT_EQ(other->GetStopCode(), 2);
}

TEST_F(ProcessRegistryTest, ReapedJobLivesUntilItsQueuedEventsAreDelivered)
{
    // The ended job is taken off the list once from the root's own thread and once from another;
    // the deletion must wait for the queued events in both cases.
    for (bool reapOnRootThread : {true, false}) {
        std::atomic<bool> deleted{false};
        auto* job = new TestJob(root, 3);
        // Points to a local of this round, so the round must not end before the job is deleted;
        // the ASSERT below waits for that.
        job->deleted = &deleted;
        int delivered = 0;
        bool aliveAtEveryDelivery = true;
        int lastState = -1;
        QObject context;
        QObject::connect(root, &cRoot::kernelProgress, &context, [&](const ProgressEvent& event) {
            ++delivered;
            aliveAtEveryDelivery = aliveAtEveryDelivery && !deleted;
            lastState = event.state;
        });
        root->RegisterProcessUsage(job, {part1});
        job->start();
        job->wait(); // its events now wait in this thread's queue

        if (reapOnRootThread) {
            EXPECT_FALSE(root->IsProcessRunning(job));
        } else {
            QThread* reaper = QThread::create([this] { root->IsProcessRunning(nullptr); });
            reaper->start();
            reaper->wait();
            delete reaper;
        }
        // Ended and off the list, so it no longer counts as running, though the object is still
        // alive.
        EXPECT_FALSE(root->IsProcessRunning(nullptr));
        EXPECT_FALSE(deleted);
        EXPECT_EQ(delivered, 0);
        // An ended job registered again is refused, so it is never listed or deleted twice.
        root->RegisterProcessUsage(job, {part1});
        EXPECT_TRUE(Users(part1).isEmpty());

        ASSERT_TRUE(TestUtil::WaitFor([&] { return deleted.load(); }));
        EXPECT_EQ(delivered, 6); // Starting, Running, positions 1 and 2, WorkFinished, Ended
        EXPECT_TRUE(aliveAtEveryDelivery);
        EXPECT_EQ(lastState, Ended);
    }
}

} // namespace
