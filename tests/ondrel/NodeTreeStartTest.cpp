#include "standins/NodeTreeStart.h"

#include "Kernel/Thread_CheckImage.h"
#include "Kernel/cRoot.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// The kernel root is ended with DeleteRootIfIdle, never deleted under a
// running job: the end waits for the job and delivers the root's queued calls
// meanwhile, which this job waits for at each of its progress reports.
TEST(NodeTreeStart, KernelRootEndsOnlyOnceItsJobsHaveEnded)
{
    qputenv("ONDREL_NO_DEVICES", "1");
    auto start = std::make_unique<NodeTreeStart>(nullptr);
    cRoot* root = start->kernelRoot();
    ASSERT_NE(root, nullptr);
    QPointer<cRoot> alive(root);
    // The start's own enumeration ends first; the end is about the job.
    QCoreApplication::processEvents();

    QTemporaryDir dir;
    QFile image(dir.filePath(QStringLiteral("disk.img")));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.write(QByteArray(64 * 1024, '\x5a'));
    image.close();
    QObject::connect(root, &cRoot::kernelProgress, root, [] {}, Qt::BlockingQueuedConnection);
    QThread* job = Thread_CheckImage::Start(root, Thread_CheckImage::TypeRaw, {image.fileName()}, 512, 0);
    ASSERT_NE(job, nullptr);
    std::atomic<bool> jobEnded{false};
    QObject::connect(job, &QThread::finished, [&jobEnded] { jobEnded = true; });
    bool jobEndedFirst = false;
    QObject::connect(root, &QObject::destroyed, [&] { jobEndedFirst = jobEnded; });

    start.reset();
    EXPECT_TRUE(alive.isNull()) << "the root ends once its job has";
    EXPECT_TRUE(jobEndedFirst) << "the root was deleted under its running job";
}

}
