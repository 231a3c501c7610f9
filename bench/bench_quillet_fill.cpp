// The recovery program's quick scan and fill of an ext4 image holding 100,000
// files in 100 folders: the volume scan job, then the fill thread building
// the found-files tree and its swap into the model under the view's proxy
// (this program started again with --fill, offscreen), against sleuthkit's
// "fls -r -p" on the same image in the page cache. Each time is the median
// of paired rounds in alternating order. rss_per_row is what the resident
// set grows by from just before the fill to after the swap, per tree row.

#include "BenchSupport.h"
#include "ExtBenchImage.h"

#include "simpleMode_fillTree_thread.h"
#include "simpleMode_treeModel.h"

#include "Kernel/CDevice.h"
#include "Kernel/CVolume.h"
#include "Kernel/Thread_ScanVolume.h"
#include "Kernel/cRoot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 1000;
constexpr int kRuns = 7;

qint64 ResidentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

int CountRows(const QAbstractItemModel& model, const QModelIndex& parent)
{
    int rows = model.rowCount(parent);
    for (int row = model.rowCount(parent) - 1; row >= 0; --row)
        rows += CountRows(model, model.index(row, 0, parent));
    return rows;
}

// The child side: prints "rows=<n> rss_delta=<bytes> files=<live+lost>".
int Fill(const QString& image)
{
    cRoot* root = CreateRoot();
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
    if (!device || device->GetVolumeCount() != 1)
        return 1;
    CVolume* volume = device->GetVolume(0);
    if (!Thread_ScanVolume::Create(volume, false, QVector<int>(), QString(), false))
        return 2;
    {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!root->IsProcessRunning(nullptr))
                loop.quit();
        });
        poll.start(20);
        loop.exec();
    }

    simpleMode_treeModel model;
    simpleMode_Proxy proxy;
    proxy.setDynamicSortFilter(false);
    proxy.setSourceModel(&model);
    model.filterMode = 2;
    simpleMode_fillTree_thread thread;
    thread.model = &model;
    thread.volume = volume;
    QEventLoop loop;
    QObject::connect(&thread, &simpleMode_fillTree_thread::simpleMode_fillTree_Finished, &model,
                     [&] {
                         model.adoptVolumeBranch(thread.takeBranch());
                         loop.quit();
                     },
                     Qt::QueuedConnection);
    const qint64 before = ResidentBytes();
    thread.start();
    loop.exec();
    const qint64 after = ResidentBytes();
    std::printf("rows=%d rss_delta=%lld files=%d\n", CountRows(model, QModelIndex()), after - before,
                model.liveFiles + model.lostFiles);
    std::fflush(stdout);
    // The process ends here: the tree and the kernel go with it.
    _exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--fill") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return Fill(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    const QString fls = Bench::Tool(QStringLiteral("fls"));
    if (fls.isEmpty() || Bench::Tool(QStringLiteral("mkfs.ext4")).isEmpty()) {
        std::printf("BENCH quillet-fill-100k skipped=1 (fls or mkfs.ext4 not found)\n");
        return 0;
    }
    QTemporaryDir dir;
    QTemporaryDir scratch(ExtBench::ScratchTemplate(QStringLiteral("quillet-fill")));
    const QString tree = scratch.filePath(QStringLiteral("tree"));
    const QString image = dir.filePath(QStringLiteral("fill.img"));
    if (!ExtBench::MakeTree(tree, kFolders, kFilesPerFolder, [](int, int file) { return QByteArray::number(file); })
        || !ExtBench::MakeImage(tree, image, qint64(512) << 20, 150000)) {
        std::printf("BENCH quillet-fill-100k failed=1 (the image could not be made)\n");
        return 1;
    }
    QDir(tree).removeRecursively();

    const QString self = QCoreApplication::applicationFilePath();
    const QString report = dir.filePath(QStringLiteral("fill.txt"));
    std::vector<double> ours, theirs, ratios, rssPerRow;
    QByteArray last;
    // The first pair warms the page cache and is not counted.
    for (int run = 0; run <= kRuns; ++run) {
        Bench::Run a, b;
        const auto timeOurs = [&] { a = Bench::RunProcess(self, {QStringLiteral("--fill"), image}, report); };
        const auto timeTheirs = [&] { b = Bench::RunProcess(fls, {QStringLiteral("-r"), QStringLiteral("-p"), image}); };
        if (run % 2 == 0) {
            timeOurs();
            timeTheirs();
        } else {
            timeTheirs();
            timeOurs();
        }
        QFile out(report);
        if (!a.ok || !b.ok || !out.open(QIODevice::ReadOnly)) {
            std::printf("BENCH quillet-fill-100k failed=1 (a run failed)\n");
            return 1;
        }
        last = out.readAll().trimmed();
        int rows = 0;
        qint64 delta = 0;
        for (const QByteArray& field : last.split(' ')) {
            if (field.startsWith("rows="))
                rows = field.mid(5).toInt();
            else if (field.startsWith("rss_delta="))
                delta = field.mid(10).toLongLong();
        }
        if (rows < kFolders * (kFilesPerFolder + 1)) {
            std::printf("BENCH quillet-fill-100k failed=1 (the tree holds %d rows)\n", rows);
            return 1;
        }
        if (run > 0) {
            ours.push_back(a.seconds);
            theirs.push_back(b.seconds);
            ratios.push_back(a.seconds / b.seconds);
            rssPerRow.push_back(double(delta) / rows);
        }
    }
    std::printf("BENCH quillet-fill-100k ratio_to_fls=%.2f rss_per_row=%.0f ours_s=%.3f fls_s=%.3f %s\n",
                Bench::Median(ratios), Bench::Median(rssPerRow), Bench::Median(ours), Bench::Median(theirs),
                last.constData());
    return 0;
}
