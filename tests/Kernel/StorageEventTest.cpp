#include "KernelTestDoubles.h"
#include "TestUtil.h"

#include "CPartition.h"
#include "Root/CRoot.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>

namespace {

struct Recorder {
    QVector<StorageEvent> events;
    void Attach(CRoot* root)
    {
        QObject::connect(root, &cRoot::kernelStorage, [this](const StorageEvent& e) { events.append(e); });
    }
    int Count(int kind) const
    {
        int n = 0;
        for (const StorageEvent& e : events)
            n += e.kind == kind;
        return n;
    }
};

} // namespace

TEST(StorageEvents, AnnouncedFlagFiltersDeviceEvents)
{
    CRoot root;
    Recorder rec;
    rec.Attach(&root);
    CDevice device(&root, MakeInfo(0, 1, 100));
    root.SendStorageEvent(&device, UpdateStarted, false);  // not announced yet: dropped
    root.SendStorageEvent(&device, Added, false);
    root.SendStorageEvent(&device, Added, false);          // second add: dropped
    root.SendStorageEvent(&device, UpdateFinished, false);
    root.SendStorageEvent(&device, Removed, false);
    root.SendStorageEvent(&device, Removed, false);        // no longer announced: dropped
    ASSERT_EQ(rec.events.size(), 3);
    EXPECT_EQ(rec.events[0].kind, Added);
    EXPECT_EQ(rec.events[1].kind, UpdateFinished);
    EXPECT_EQ(rec.events[2].kind, Removed);
    EXPECT_EQ(rec.events[0].object, &device);
}

TEST(StorageEvents, MaskLetsOnlyEnabledLevelsThrough)
{
    CRoot root;
    Recorder rec;
    rec.Attach(&root);
    CDevice device(&root, MakeInfo(0, 1, 100));
    CPartition partition(&device, &device, 0, 10, 7);
    root.SendStorageEvent(&partition, Added, false);
    root.SendStorageEvent(nullptr, RefreshStarted, true);
    ASSERT_EQ(rec.events.size(), 1);
    EXPECT_EQ(rec.events[0].kind, RefreshStarted);
    EXPECT_TRUE(rec.events[0].fullRefresh);
    root.SetEventMaskBit(true, StorageLevelPartition);
    root.SendStorageEvent(&partition, Added, false);
    EXPECT_EQ(rec.events.size(), 2);
}

TEST(StorageEvents, EventFromWorkerReturnsOnlyAfterListenerRan)
{
    CRoot root;
    std::atomic<bool> listenerRan{false};
    std::atomic<bool> sawListener{false};
    Qt::HANDLE listenerThread = nullptr;
    QObject::connect(&root, &cRoot::kernelStorage, [&](const StorageEvent&) {
        QThread::msleep(50);
        listenerThread = QThread::currentThreadId();
        listenerRan = true;
    });
    QThread* worker = QThread::create([&] {
        root.SendStorageEvent(nullptr, RefreshStarted, false);
        sawListener = listenerRan.load();
    });
    worker->start();
    ASSERT_TRUE(TestUtil::WaitFor([&] { return worker->isFinished(); }));
    delete worker;
    EXPECT_TRUE(sawListener);
    EXPECT_EQ(listenerThread, QThread::currentThreadId());
}

TEST(StorageEvents, DeletingRootWhileEnumerationWaitsOnItDoesNotHang)
{
    auto* root = new CRoot;
    Recorder rec;
    rec.Attach(root);
    ASSERT_TRUE(root->StartInit(true, true, true, true, true, true, true, false));
    // Give the job time to block on the refresh event that this thread has not yet delivered.
    QThread::msleep(50);
    QElapsedTimer timer;
    timer.start();
    delete root;
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST(StorageEvents, RemoveDeviceRunsOnTheEnumerationJob)
{
    CRoot root;
    Recorder rec;
    rec.Attach(&root);
    QVector<CDevice*> devices;
    for (quint16 i = 0; i < 40; ++i) {
        devices.append(new CDevice(&root, MakeInfo(i, 1, 100)));
        root.AddDevice(devices.last());
    }
    EXPECT_EQ(rec.Count(Added), 40);
    // Queued one by one, while the job may be ending between them: none may be lost.
    for (CDevice* d : devices) {
        ASSERT_TRUE(root.RemoveDevice(d));
        if (d->GetInfo().number % 7 == 0)
            QThread::msleep(2);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(TestUtil::WaitFor([&] { return root.GetDeviceCount() == 0 && root.IsInitFinished(); }));
    EXPECT_EQ(rec.Count(Removed), 40);
    CDevice stray(&root, MakeInfo(99, 1, 100));
    EXPECT_FALSE(root.RemoveDevice(&stray));
}

TEST(StorageEvents, StartInitAnnouncesRefresh)
{
    CRoot root;
    Recorder rec;
    rec.Attach(&root);
    ASSERT_TRUE(root.StartInit(false, true, true, true, true, true, true, false));
    ASSERT_TRUE(TestUtil::WaitFor([&] { return rec.Count(RefreshFinished) == 1 && root.IsInitFinished(); }));
    EXPECT_EQ(rec.Count(RefreshStarted), 1);
}
