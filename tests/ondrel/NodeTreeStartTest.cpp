#include "standins/NodeTreeStart.h"

#include "Kernel/Implementation/CRoot.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// The kernel root is ended with DeleteIfIdle, never deleted under a running
// job: the end waits for the job, delivering the root's queued calls
// meanwhile (the job here waits for one of them).
TEST(NodeTreeStart, KernelRootEndsOnlyOnceItsJobsHaveEnded)
{
    qputenv("ONDREL_NO_DEVICES", "1");
    auto start = std::make_unique<NodeTreeStart>(nullptr);
    auto* root = static_cast<CRoot*>(start->kernelRoot());
    ASSERT_NE(root, nullptr);
    const QDeadlineTimer enumerated(10000);
    while (!root->IsInitFinished() && !enumerated.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(root->IsInitFinished());

    QSemaphore gate;
    std::atomic<bool> jobEnded{false};
    QPointer<QThread> job = QThread::create([&gate] { gate.acquire(); });
    QObject::connect(job, &QThread::finished, [&jobEnded] { jobEnded = true; });
    job->start();
    root->RegisterProcessUsage(job, {});
    bool rootGone = false;
    bool jobEndedFirst = false;
    QObject::connect(root, &QObject::destroyed, [&] {
        rootGone = true;
        jobEndedFirst = jobEnded;
    });
    QMetaObject::invokeMethod(root, [&gate] { gate.release(); }, Qt::QueuedConnection);

    start.reset();
    EXPECT_TRUE(rootGone);
    EXPECT_TRUE(jobEndedFirst) << "the root was deleted under its running job";
    if (job) {
        gate.release();
        job->wait();
        delete job;
    }
}

}
