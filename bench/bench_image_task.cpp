// The disk-image tasks on the whole task road: a 512 MiB random raw image
// opened through the node root is imaged by a create task through the task
// queue, with every kernel event delivered to the queue, against
// "qemu-img convert -O raw" of the same file into the same folder, in paired
// rounds (the order alternates) with the source in the page cache; once more
// with a progress listener that sleeps 5 ms per event. The new image is then
// verified by a verify task against "cat" of its pieces to /dev/null.
// Prints
//   BENCH image-task-create ratio_to_qemu=<ours / qemu-img's time>
//         events_per_s=<running progress reports reaching the queue per second;
//                       a job's start, work-finished and end events are not
//                       progress and are not counted>
//         slow_listener_ratio=<time with the slow listener / without>
//   BENCH image-task-verify ratio_to_cat=<ours / cat's time>
// Our tasks run in this process: each peer's start (the same program doing no
// work, timed beside each run) is taken from its time, and qemu_s and cat_s
// are without it. Each ratio is the median of the rounds' ratios after a
// warm-up round.

#include "BenchSupport.h"

#include "Message.h"
#include "NodeDevice.h"
#include "NodeRoot.h"
#include "images/DiskImageTasks.h"
#include "kernel/Kernel.h"
#include "Kernel/StorageEnumerator.h"
#include "Kernel/cRoot.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

constexpr qint64 kSourceBytes = qint64(512) << 20;
constexpr int kRounds = 5;

bool MakeSource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QRandomGenerator random(59);
    QByteArray chunk(1 << 20, '\0');
    for (qint64 at = 0; at < kSourceBytes; at += chunk.size()) {
        random.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
        if (file.write(chunk) != chunk.size())
            return false;
    }
    return true;
}

// The queue, counting the running progress reports that reach it; a slow
// listener sleeps on every event.
class CountingKernel : public Core::Kernel {
public:
    using Core::Kernel::Kernel;
    void onKernelProgress(const ProgressEvent& e) override
    {
        if (e.state == Running)
            ++events;
        else
            ++stateEvents;
        if (sleepMs)
            QThread::msleep(sleepMs);
        Core::Kernel::onKernelProgress(e);
    }
    int events = 0;
    int stateEvents = 0;
    int sleepMs = 0;
};

// Nobody is there to close the box a finished verify shows: it is answered
// with its default button at once, as a user would, and its text is kept.
class AnsweringPresenter : public Message::Presenter {
public:
    void run(Message& box) override
    {
        lastText = box.text();
        if (QPushButton* button = box.defaultButton())
            button->click();
        else
            box.done(QMessageBox::Ok);
    }
    QString lastText;
};

struct TaskRun {
    bool ok = false;
    double seconds = 0;
    int events = 0;
    int stateEvents = 0;
    QStringList files;
    QString descriptor;
};

TaskRun RunTask(CountingKernel& kernel, ProcessingOptions* task, const std::function<void(ProcessingOptions*)>& done)
{
    TaskRun run;
    bool finished = false;
    const auto connection =
        QObject::connect(&kernel, &Core::Kernel::executionOptionsComplete, [&](ProcessingOptions* ended) {
            if (ended != task)
                return;
            run.ok = ended->result() == 0x01;
            done(ended);
            finished = true;
        });
    kernel.events = 0;
    kernel.stateEvents = 0;
    QElapsedTimer timer;
    timer.start();
    kernel.enqueue(task);
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.events = kernel.events;
    run.stateEvents = kernel.stateEvents;
    QObject::disconnect(connection);
    return run;
}

void RemoveAll(const QStringList& files)
{
    for (const QString& file : files)
        QFile::remove(file);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AnsweringPresenter boxes;
    Message::setPresenter(&boxes);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.raw"));
    const QString qemu = Bench::Tool(QStringLiteral("qemu-img"));
    if (!dir.isValid() || !MakeSource(source) || qemu.isEmpty()) {
        std::printf("BENCH image-task-create failed=1 (no source or no qemu-img)\n"
                    "BENCH image-task-verify failed=1 (no source)\n");
        return 1;
    }
    Bench::WarmCache(source);
    Platform::FakeStorageEnumerator machine;
    Platform::SetStorageEnumerator(&machine);
    NodeRoot root(CreateRoot());
    Core::KernelHost host;
    CountingKernel kernel(&root, root.kernelRoot(), &host);
    kernel.setDequeueDelay(0);
    NodeDevice* disk = root.mountImage(DiskImages::Descriptor(source));
    if (!disk) {
        std::printf("BENCH image-task-create failed=1 (the source did not open)\n");
        return 1;
    }
    std::printf("BENCH image-task machine processors=%d source_mib=%lld cache=source-in-page-cache\n",
                Bench::ProcessorCount(), kSourceBytes >> 20);
    std::fflush(stdout);

    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    const QString copy = out + QStringLiteral("/copy.raw");
    const auto create = [&](int sleepMs) {
        kernel.sleepMs = sleepMs;
        auto* task = new DiskImages::OptionsCreate(disk);
        task->folder = out;
        task->overwrite = true;
        task->addTarget(disk);
        TaskRun run = RunTask(kernel, task, [&run, disk](ProcessingOptions* ended) {
            auto* done = static_cast<DiskImages::OptionsCreate*>(ended);
            run.files = done->descriptorFor(disk).files();
            run.descriptor = done->descriptorFor(disk).path;
        });
        kernel.sleepMs = 0;
        return run;
    };

    // Ours runs in this process: qemu-img's start (asked for its version,
    // timed beside each run) is taken from its time. The first round warms
    // both sides and is not counted.
    std::vector<double> ratios, eventRates, slowRatios, ourSeconds, qemuSeconds, qemuStarts;
    bool ok = true;
    for (int round = 0; round <= kRounds && ok; ++round) {
        TaskRun ours;
        Bench::Run theirs;
        double start = 0;
        const auto runOurs = [&] {
            sync();
            ours = create(0);
            RemoveAll(ours.files + QStringList{ours.descriptor});
            return ours.ok;
        };
        const auto runTheirs = [&] {
            sync();
            theirs = Bench::RunProcess(qemu, {"convert", "-O", "raw", source, copy});
            QFile::remove(copy);
            start = Bench::StartSeconds(qemu, {QStringLiteral("--version")});
            return theirs.ok && start >= 0;
        };
        ok = round % 2 == 0 ? runOurs() && runTheirs() : runTheirs() && runOurs();
        if (!ok)
            break;
        sync();
        const TaskRun slow = create(5);
        RemoveAll(slow.files + QStringList{slow.descriptor});
        ok = slow.ok;
        if (round == 0)
            continue;
        ratios.push_back(ours.seconds / (theirs.seconds - start));
        ourSeconds.push_back(ours.seconds);
        qemuSeconds.push_back(theirs.seconds - start);
        qemuStarts.push_back(start);
        eventRates.push_back(ours.events / ours.seconds);
        slowRatios.push_back(slow.seconds / ours.seconds);
        if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
            std::fprintf(stderr, "round %d: ours %.3f s (%d progress, %d other events), qemu-img %.3f s, slow listener %.3f s\n",
                         round, ours.seconds, ours.events, ours.stateEvents, theirs.seconds, slow.seconds);
    }
    if (!ok) {
        std::printf("BENCH image-task-create failed=1 (a run failed)\n");
        return 1;
    }
    std::printf("BENCH image-task-create ratio_to_qemu=%.2f ours_s=%.3f qemu_s=%.3f qemu_start_s=%.3f "
                "events_per_s=%.1f slow_listener_ratio=%.2f\n",
                Bench::Median(ratios), Bench::Median(ourSeconds), Bench::Median(qemuSeconds),
                Bench::Median(qemuStarts), Bench::Median(eventRates), Bench::Median(slowRatios));
    std::fflush(stdout);

    // One image to verify, mounted as a disk.
    const TaskRun made = create(0);
    NodeDevice* image = made.ok ? root.mountImage(DiskImages::Descriptor::fromFile(made.descriptor)) : nullptr;
    if (!image) {
        std::printf("BENCH image-task-verify failed=1 (no image)\n");
        return 1;
    }
    for (const QString& piece : made.files)
        Bench::WarmCache(piece);
    // cat's start (cat of nothing) is taken from its time the same way.
    std::vector<double> verifyRatios, verifySeconds, catSeconds;
    for (int round = 0; round <= kRounds && ok; ++round) {
        TaskRun ours;
        Bench::Run theirs;
        double start = 0;
        const auto runOurs = [&] {
            ours = RunTask(kernel, new DiskImages::OptionsVerify(image), [](ProcessingOptions*) {});
            return ours.ok;
        };
        const auto runTheirs = [&] {
            theirs = Bench::RunProcess(QStringLiteral("cat"), made.files);
            start = Bench::StartSeconds(QStringLiteral("cat"), {QStringLiteral("/dev/null")});
            return theirs.ok && start >= 0;
        };
        ok = round % 2 == 0 ? runOurs() && runTheirs() : runTheirs() && runOurs();
        if (ok && round > 0) {
            verifyRatios.push_back(ours.seconds / (theirs.seconds - start));
            verifySeconds.push_back(ours.seconds);
            catSeconds.push_back(theirs.seconds - start);
        }
    }
    if (!ok) {
        std::printf("BENCH image-task-verify failed=1 (a run failed: %s)\n", qPrintable(boxes.lastText.simplified()));
        return 1;
    }
    std::printf("BENCH image-task-verify ratio_to_cat=%.2f ours_s=%.3f cat_s=%.3f\n", Bench::Median(verifyRatios),
                Bench::Median(verifySeconds), Bench::Median(catSeconds));
    return 0;
}
