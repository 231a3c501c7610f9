// The device list with 32 image disks, four of them blinking the result of
// a finished task, left idle offscreen for 10 s: the process's CPU time
// against the wall time.
//   BENCH devlist-idle cpu_percent=<CPU time / wall time * 100> wall_s=<seconds>

#include "devicelist/DeviceListViewCtrl.h"
#include "devicemap/DeviceItem.h"
#include "tasks/ProcessTag.h"
#include "BenchSupport.h"
#include "DiskImageDescriptor.h"
#include "NodeDevice.h"
#include "NodeRoot.h"
#include "Kernel/KernelEvents.h"
#include "Kernel/StorageEnumerator.h"
#include "Kernel/cRoot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kDisks = 32;
constexpr int kTasks = 4;
// An unset, non-numeric, zero or negative BENCH_IDLE_MS falls back to 10000; a value of 2000 idles
// for 2 s.
const int kIdleMs = qEnvironmentVariableIntValue("BENCH_IDLE_MS") > 0 ? qEnvironmentVariableIntValue("BENCH_IDLE_MS")
                                                                       : 10000;

// Adds user and system time over all threads of the process since it started, so only the
// difference between two calls measures a stretch of work; time spent asleep in the event loop
// adds nothing.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}

int main(int argc, char** argv)
{
    // Must come before the QApplication, which picks its platform plugin while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::printf("BENCH devlist-idle failed=1 (no temporary folder)\n");
        return 1;
    }
    // Declared before the root, so it is destroyed after it, and installed before CreateRoot runs.
    Platform::FakeStorageEnumerator machine;
    Platform::SetStorageEnumerator(&machine);
    NodeRoot root(CreateRoot());
    DeviceListViewCtrl list(DeviceListViewCtrl::DefaultStyle);
    list.follow(&root, nullptr);
    list.resize(1000, 800);
    list.show();
    std::vector<NodeDevice*> disks;
    for (int i = 0; i < kDisks; ++i) {
        const QString path = dir.filePath(QStringLiteral("disk%1.img").arg(i));
        QFile file(path);
        // Growing the empty file gives it 1 MiB of zeros without writing any data.
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(1) << 20)) {
            std::printf("BENCH devlist-idle failed=1 (disk %d not written)\n", i);
            return 1;
        }
        file.close();
        NodeDevice* disk = root.mountImage(DiskImages::Descriptor(path));
        if (!disk) {
            std::printf("BENCH devlist-idle failed=1 (disk %d did not open)\n", i);
            return 1;
        }
        disks.push_back(disk);
    }
    std::vector<std::unique_ptr<ProcessTag>> tags;
    for (int i = 0; i < kTasks; ++i) {
        // The step of 7 spreads the tasks over disks 0, 7, 14 and 21. With 32 disks it allows five
        // tasks at most: a sixth would index disk 35.
        tags.emplace_back(new ProcessTag(nullptr, ProcessCreateImage, disks[size_t(i) * 7]));
        list.onExecutionStart(tags.back().get());
        tags.back()->complete(0x01, QString());
        list.onExecutionComplete(tags.back().get());
    }
    // Handles the events queued by the setup now, so that their cost stays out of the measured
    // stretch.
    app.processEvents();

    QElapsedTimer wall;
    const double cpuStart = cpuSeconds();
    wall.start();
    QTimer::singleShot(kIdleMs, &app, &QCoreApplication::quit);
    app.exec();
    const double cpu = cpuSeconds() - cpuStart;
    // Measured rather than taken from kIdleMs, since the timer may fire late.
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    // The percentage is of one processor: 0.05 s of CPU time over 10 s prints 0.50.
    std::printf("BENCH devlist-idle cpu_percent=%.2f wall_s=%.1f\n", 100.0 * cpu / seconds, seconds);
    return 0;
}
