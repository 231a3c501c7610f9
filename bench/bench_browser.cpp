// The disk browser model over one populated folder of an ext4 volume (inside
// a partitioned disk image) holding 100,000 and then 200,000 files: loading
// the folder's rows, the proxy's sort by name and the first paint of a tree
// view showing them, against "fls -o OFFSET image INODE" listing that folder;
// and the folder's files filtered by "*.jpg" against fls piped into grep.
// Other folder sizes can be asked for with BENCH_BROWSER_SIZES.
// Both sides run in the same process run over the same image in the page
// cache; each figure is the median of paired rounds in alternating order.
//
// mkfs.ext4 -d links a folder's entries one by one through a linear search
// of the folder, so a folder of 200,000 files takes it the better part of an
// hour: the volumes are kept in a cache folder (BENCH_BROWSER_CACHE, else
// bench-browser-1 in the temporary folder) and made only when missing.

#include "BenchSupport.h"
#include "ExtBenchImage.h"

#include "DiskBrowserModel.h"
#include "NodeDevice.h"
#include "NodeDrive.h"
#include "NodePartition.h"
#include "NodeRoot.h"
#include "NodeSortFilterModel.h"
#include "Population.h"
#include "Kernel/StorageEnumerator.h"
#include "Kernel/cRoot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeView>

#include <cstdio>
#include <memory>

namespace {

constexpr int kRuns = 5;
constexpr quint64 kStart = 2048;
// One file in ten is a picture.
constexpr int kPictureEvery = 10;

using Bench::Tool;

QString FileName(int i)
{
    return i % kPictureEvery == 0 ? QStringLiteral("photo-%1.jpg").arg(i, 6, 10, QLatin1Char('0'))
                                  : QStringLiteral("file-%1.dat").arg(i, 6, 10, QLatin1Char('0'));
}

qint64 VolumeBytes(int files)
{
    return (qint64(64) << 20) + qint64(files) * 768;
}

// The cached ext4 volume whose folder "big" holds files empty files; made
// when missing (under a temporary name until it is whole).
QString CachedVolume(const QString& cache, int files)
{
    const QString volume = cache + QStringLiteral("/volume-%1.img").arg(files);
    if (QFile::exists(volume))
        return volume;
    QTemporaryDir scratch(ExtBench::ScratchTemplate(QStringLiteral("bench-browser")));
    const QString big = scratch.filePath(QStringLiteral("tree/big"));
    if (!scratch.isValid() || !QDir().mkpath(big))
        return QString();
    for (int i = 0; i < files; ++i) {
        QFile file(big + QLatin1Char('/') + FileName(i));
        if (!file.open(QIODevice::WriteOnly))
            return QString();
    }
    const QString part = volume + QStringLiteral(".part");
    if (!ExtBench::MakeImage(scratch.filePath(QStringLiteral("tree")), part, VolumeBytes(files), files + 1000) ||
        !QFile::rename(part, volume))
        return QString();
    return volume;
}

// A disk with one partition at kStart holding the volume.
bool MakeDisk(const QString& volume, int files, const QString& disk)
{
    const qint64 bytes = VolumeBytes(files);
    {
        QFile file(disk);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(bytes + (qint64(2) << 20)))
            return false;
    }
    QProcess sfdisk;
    sfdisk.start(Tool(QStringLiteral("sfdisk")), {QStringLiteral("--no-reread"), QStringLiteral("-q"), disk});
    sfdisk.write(QStringLiteral("label: dos\nstart=%1, size=%2, type=83\n").arg(kStart).arg(bytes / 512).toLatin1());
    sfdisk.closeWriteChannel();
    if (!sfdisk.waitForFinished(60000) || sfdisk.exitCode() != 0)
        return false;
    const bool placed = ExtBench::RunTool(Tool(QStringLiteral("dd")),
                                          {QStringLiteral("if=") + volume, QStringLiteral("of=") + disk,
                                           QStringLiteral("bs=1M"), QStringLiteral("seek=%1").arg(kStart * 512),
                                           QStringLiteral("oflag=seek_bytes"), QStringLiteral("conv=notrunc,sparse")});
    return placed;
}

// The inode fls knows the folder "big" by.
QString BigInode(const QString& disk)
{
    QProcess fls;
    fls.start(Tool(QStringLiteral("fls")), {QStringLiteral("-o"), QString::number(kStart), disk});
    fls.waitForFinished(60000);
    static const QRegularExpression line(QStringLiteral("^d/d ([0-9]+):\\tbig$"), QRegularExpression::MultilineOption);
    return line.match(QString::fromUtf8(fls.readAllStandardOutput())).captured(1);
}

struct Figures {
    double ours = 0;
    double fls = 0;
    double ratio = 0;
    double filterOurs = 0;
    double filterFls = 0;
    double filterRatio = 0;
    QString error;
};

Figures Measure(const QString& disk, int files)
{
    Figures figures;
    const QString inode = BigInode(disk);
    if (inode.isEmpty()) {
        figures.error = QStringLiteral("fls does not find the folder");
        return figures;
    }
    Bench::WarmCache(disk);
    NodeRoot root(CreateRoot());
    NodeDevice* device = root.mountImage(DiskImages::Descriptor(disk));
    NodeDrive* drive = nullptr;
    for (NodeCore* child : device ? device->children() : NodeCoreList()) {
        auto* partition = dynamic_cast<NodePartition*>(child);
        if (partition && partition->startSector() == kStart)
            drive = partition->driveNode();
    }
    if (!drive || !Threads::NodeTagged::runAndWait(drive, true, false)) {
        figures.error = QStringLiteral("the volume did not open");
        return figures;
    }
    BrowserFilter filter;
    filter.nodeKinds = 0xEA;
    filter.deviceFlags = 0xFFFFFFFF;
    filter.partitionInclude = 0x20;
    filter.entryAttributes = 0x7FFFFFFF;
    DiskBrowserModel model(&root, 0, filter);
    NodeSortFilterModel proxy;
    proxy.setFlag(+NodeSortFilterAttr::ShowFiles, true);
    proxy.setSourceModel(&model);
    QTreeView view;
    view.setUniformRowHeights(true);
    view.setModel(&proxy);
    view.resize(800, 600);
    view.show();
    const QModelIndex driveRow = model.findIndex(drive, QModelIndex());
    model.fetchMore(driveRow);
    NodeCore* big = nullptr;
    QModelIndex bigRow;
    for (int row = 0; row < model.rowCount(driveRow); ++row) {
        const QModelIndex index = model.index(row, 0, driveRow);
        if (index.data().toString() == QLatin1String("big")) {
            bigRow = index;
            big = model.nodeAt(index);
        }
    }
    if (!big) {
        figures.error = QStringLiteral("the folder has no row");
        return figures;
    }
    const QPersistentModelIndex bigPersistent(bigRow);
    view.setRootIndex(proxy.mapFromSource(bigRow));

    const QString fls = Tool(QStringLiteral("fls"));
    const QStringList flsArgs{QStringLiteral("-o"), QString::number(kStart), disk, inode};
    const QString pipeline = QStringLiteral("'%1' -o %2 '%3' %4 | grep -c '\\.jpg$'").arg(fls).arg(kStart).arg(disk, inode);
    std::vector<double> ours, theirs, ratios, filterOurs, filterTheirs, filterRatios;
    // The first pair warms up and is not counted.
    for (int run = 0; run <= kRuns; ++run) {
        // Ours: the folder's rows loaded again, sorted and painted.
        model.clearChildren(big);
        QCoreApplication::processEvents();
        double a = 0, b = 0, c = 0, d = 0;
        const auto timeOurs = [&] {
            QElapsedTimer timer;
            timer.start();
            model.fetchMore(bigPersistent);
            proxy.sort(0, Qt::AscendingOrder);
            view.grab();
            a = double(timer.nsecsElapsed()) / 1e9;
        };
        const auto timeFls = [&] { b = Bench::RunProcess(fls, flsArgs).seconds; };
        const auto timeFilter = [&] {
            QEventLoop loop;
            QObject::connect(&model, &DiskBrowserModel::filesFiltered, &loop, &QEventLoop::quit);
            NodeFilter names;
            names.patterns << QRegExp(QStringLiteral("*.jpg"), Qt::CaseInsensitive, QRegExp::Wildcard);
            QElapsedTimer timer;
            timer.start();
            model.filterFiles(model.nodeAt(bigPersistent), names);
            loop.exec();
            c = double(timer.nsecsElapsed()) / 1e9;
        };
        const auto timeGrep = [&] {
            d = Bench::RunProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), pipeline}).seconds;
        };
        if (run % 2 == 0) {
            timeOurs();
            timeFls();
        } else {
            timeFls();
            timeOurs();
        }
        if (model.rowCount(bigPersistent) != files) {
            figures.error = QStringLiteral("the folder shows %1 rows of %2").arg(model.rowCount(bigPersistent)).arg(files);
            return figures;
        }
        if (run % 2 == 0) {
            timeFilter();
            timeGrep();
        } else {
            timeGrep();
            timeFilter();
        }
        if (model.rowCount(bigPersistent) != files / kPictureEvery) {
            figures.error = QStringLiteral("the filter kept %1 rows").arg(model.rowCount(bigPersistent));
            return figures;
        }
        // The plain rows again for the next round.
        model.filterFiles(model.nodeAt(bigPersistent), NodeFilter());
        if (run > 0) {
            ours.push_back(a);
            theirs.push_back(b);
            ratios.push_back(a / b);
            filterOurs.push_back(c);
            filterTheirs.push_back(d);
            filterRatios.push_back(c / d);
        }
    }
    figures.ours = Bench::Median(ours);
    figures.fls = Bench::Median(theirs);
    figures.ratio = Bench::Median(ratios);
    figures.filterOurs = Bench::Median(filterOurs);
    figures.filterFls = Bench::Median(filterTheirs);
    figures.filterRatio = Bench::Median(filterRatios);
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (Tool(QStringLiteral("fls")).isEmpty() || Tool(QStringLiteral("mkfs.ext4")).isEmpty() ||
        Tool(QStringLiteral("sfdisk")).isEmpty()) {
        std::printf("BENCH browser-100k skipped=1 (fls, sfdisk or mkfs.ext4 not found)\n");
        return 0;
    }
    Platform::FakeStorageEnumerator machine;
    Platform::SetStorageEnumerator(&machine);
    QString cache = qEnvironmentVariable("BENCH_BROWSER_CACHE");
    if (cache.isEmpty())
        cache = QDir::tempPath() + QStringLiteral("/bench-browser-1");
    QDir().mkpath(cache);
    QTemporaryDir dir;
    // The folder sizes, the first being the one the others are compared with
    // (BENCH_BROWSER_SIZES="100000,200000" unless told); the file filter
    // runs on the folder of 100,000 files, else on the first.
    QList<int> sizes;
    for (const QString& size : qEnvironmentVariable("BENCH_BROWSER_SIZES", QStringLiteral("100000,200000")).split(QLatin1Char(',')))
        if (size.toInt() > 0)
            sizes << size.toInt();
    if (sizes.isEmpty())
        sizes << 100000;
    const int filtered = sizes.contains(100000) ? 100000 : sizes.first();
    double base = 0;
    for (const int files : qAsConst(sizes)) {
        const QString disk = dir.filePath(QStringLiteral("disk-%1.img").arg(files));
        const QString volume = CachedVolume(cache, files);
        Figures figures;
        if (volume.isEmpty() || !MakeDisk(volume, files, disk)) {
            figures.error = QStringLiteral("the image could not be made");
        } else {
            figures = Measure(disk, files);
            QFile::remove(disk);
        }
        if (!figures.error.isEmpty()) {
            std::printf("BENCH browser-%dk ratio_to_fls=0 (%s)\n", files / 1000, qPrintable(figures.error));
            return 1;
        }
        if (files == sizes.first()) {
            base = figures.ours;
            std::printf("BENCH browser-%dk ratio_to_fls=%.2f ours_s=%.3f fls_s=%.3f files=%d\n", files / 1000,
                        figures.ratio, figures.ours, figures.fls, files);
        } else {
            std::printf("BENCH browser-%dk ratio_to_%dk=%.2f ours_s=%.3f ratio_to_fls=%.2f fls_s=%.3f files=%d\n",
                        files / 1000, sizes.first() / 1000, figures.ours / base, figures.ours, figures.ratio,
                        figures.fls, files);
        }
        if (files == filtered) {
            std::printf("BENCH filter-files ratio_to_fls=%.2f ours_s=%.3f fls_grep_s=%.3f files=%d matches=%d\n",
                        figures.filterRatio, figures.filterOurs, figures.filterFls, files, files / kPictureEvery);
        }
        std::fflush(stdout);
    }
    return 0;
}
