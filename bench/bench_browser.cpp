// The disk browser model over one populated folder of an ext4 volume (inside
// a partitioned disk image) holding 100,000 and 200,000 files: loading
// the folder's rows, the proxy's sort by name and the first paint of a tree
// view showing them, against "fls -o OFFSET image INODE" listing that folder;
// and the folder's files filtered by "*.jpg" against fls piped into grep.
// Other folder sizes can be asked for with BENCH_BROWSER_SIZES; the sizes
// after the first are compared with the first (fls takes a minute and more on
// a folder of 200,000 files, and tells nothing the first size does not).
// Ours runs in this process, the peers as processes over the same image in
// the page cache; a peer's start (the same program asked for its version,
// timed beside each of its runs) is taken from its time, so that both sides
// count the work alone. Each figure is the median of paired rounds in
// alternating order after a warm-up round of ours, and the folder sizes take turns
// round by round. fls_s and fls_grep_s are the peers' times less their start
// (fls_start_s).
//
// The volumes are kept in a cache folder (BENCH_BROWSER_CACHE, else
// bench-browser-2 in the temporary folder) and made only when missing.

#include "BenchSupport.h"
#include "BrowserBenchImage.h"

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

// Ours takes a twentieth of fls's time: two counted rounds tell it, and
// min= and max= show their spread.
constexpr int kRuns = 2;
using namespace BrowserBench;

struct Figures {
    double ours = 0;
    double fls = 0;
    double ratio = 0, ratioMin = 0, ratioMax = 0;
    double flsStart = 0;
    double filterOurs = 0;
    double filterFls = 0;
    double filterRatio = 0, filterMin = 0, filterMax = 0;
};

// One folder size: its disk in the shared root, with a browser model, proxy
// and tree view of its own showing the folder.
class FolderBench {
public:
    // peer: fls runs beside ours (the other sizes are compared with the first).
    FolderBench(int files, bool filters, bool peer) : m_files(files), m_filters(filters), m_peer(peer) {}

    QString setUp(const QString& disk)
    {
        NodeRoot& root = *m_root;
        const QString inode = BigInode(disk);
        if (inode.isEmpty())
            return QStringLiteral("fls does not find the folder");
        Bench::WarmCache(disk);
        NodeDevice* device = root.mountImage(DiskImages::Descriptor(disk));
        NodeDrive* drive = nullptr;
        for (NodeCore* child : device ? device->children() : NodeCoreList()) {
            auto* partition = dynamic_cast<NodePartition*>(child);
            if (partition && partition->startSector() == kStart)
                drive = partition->driveNode();
        }
        if (!drive || !Threads::NodeTagged::runAndWait(drive, true, false))
            return QStringLiteral("the volume did not open");
        BrowserFilter filter;
        filter.nodeKinds = 0xEA;
        filter.deviceFlags = 0xFFFFFFFF;
        filter.partitionInclude = 0x20;
        filter.entryAttributes = 0x7FFFFFFF;
        m_model = std::make_unique<DiskBrowserModel>(&root, 0, filter);
        m_proxy = std::make_unique<NodeSortFilterModel>();
        m_proxy->setFlag(+NodeSortFilterAttr::ShowFiles, true);
        m_proxy->setSourceModel(m_model.get());
        m_view = std::make_unique<QTreeView>();
        m_view->setUniformRowHeights(true);
        m_view->setModel(m_proxy.get());
        m_view->resize(800, 600);
        m_view->show();
        const QModelIndex driveRow = m_model->findIndex(drive, QModelIndex());
        m_model->fetchMore(driveRow);
        QModelIndex bigRow;
        for (int row = 0; row < m_model->rowCount(driveRow); ++row) {
            const QModelIndex index = m_model->index(row, 0, driveRow);
            if (index.data().toString() == QLatin1String("big")) {
                bigRow = index;
                m_big = m_model->nodeAt(index);
            }
        }
        if (!m_big)
            return QStringLiteral("the folder has no row");
        m_bigRow = QPersistentModelIndex(bigRow);
        m_view->setRootIndex(m_proxy->mapFromSource(bigRow));
        m_flsArgs = QStringList{QStringLiteral("-o"), QString::number(kStart), disk, inode};
        m_pipeline = QStringLiteral("'%1' -o %2 '%3' %4 | grep -c '\\.jpg$'")
                         .arg(Tool(QStringLiteral("fls")))
                         .arg(kStart)
                         .arg(disk, inode);
        // The same pipeline doing no work (grep finding a line, so that it ends well).
        m_startPipeline = QStringLiteral("'%1' -V | grep -c .").arg(Tool(QStringLiteral("fls")));
        return QString();
    }

    // One pair of rounds (the first, run 0, warms up and is not counted);
    // leaves the folder without rows so that the other sizes' rounds run
    // beside no loaded folder but their own.
    QString round(int run)
    {
        // Ours: the folder's rows loaded again, sorted and painted.
        m_model->clearChildren(m_big);
        QCoreApplication::processEvents();
        double a = 0, b = 0, c = 0, d = 0, flsStart = 0, grepStart = 0;
        const auto timeOurs = [&] {
            QElapsedTimer timer;
            timer.start();
            m_model->fetchMore(m_bigRow);
            m_proxy->sort(0, Qt::AscendingOrder);
            m_view->grab();
            a = double(timer.nsecsElapsed()) / 1e9;
        };
        const auto timeFls = [&] {
            b = Bench::RunProcess(Tool(QStringLiteral("fls")), m_flsArgs).seconds;
            flsStart = Bench::StartSeconds(Tool(QStringLiteral("fls")), {QStringLiteral("-V")});
        };
        const auto timeFilter = [&] {
            QEventLoop loop;
            QObject::connect(m_model.get(), &DiskBrowserModel::filesFiltered, &loop, &QEventLoop::quit);
            NodeFilter names;
            names.patterns << QRegExp(QStringLiteral("*.jpg"), Qt::CaseInsensitive, QRegExp::Wildcard);
            QElapsedTimer timer;
            timer.start();
            m_model->filterFiles(m_model->nodeAt(m_bigRow), names);
            loop.exec();
            c = double(timer.nsecsElapsed()) / 1e9;
        };
        const auto timeGrep = [&] {
            d = Bench::RunProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), m_pipeline}).seconds;
            grepStart = Bench::StartSeconds(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), m_startPipeline});
        };
        // The warm-up runs ours alone: setUp read the image into the page
        // cache, which is all a first run of the peers would warm.
        const bool peers = m_peer && run > 0;
        if (!peers) {
            timeOurs();
            b = 1;
        } else if (run % 2 == 0) {
            timeOurs();
            timeFls();
        } else {
            timeFls();
            timeOurs();
        }
        if (m_model->rowCount(m_bigRow) != m_files)
            return QStringLiteral("the folder shows %1 rows of %2").arg(m_model->rowCount(m_bigRow)).arg(m_files);
        if (m_filters) {
            if (!peers) {
                timeFilter();
            } else if (run % 2 == 0) {
                timeFilter();
                timeGrep();
            } else {
                timeGrep();
                timeFilter();
            }
            if (m_model->rowCount(m_bigRow) != m_files / kPictureEvery)
                return QStringLiteral("the filter kept %1 rows").arg(m_model->rowCount(m_bigRow));
            // The plain rows again.
            m_model->filterFiles(m_model->nodeAt(m_bigRow), NodeFilter());
        }
        m_model->clearChildren(m_big);
        QCoreApplication::processEvents();
        if (flsStart < 0 || grepStart < 0)
            return QStringLiteral("fls did not start");
        if (run > 0) {
            m_ours.push_back(a);
            m_theirs.push_back(b - flsStart);
            m_ratios.push_back(a / (b - flsStart));
            m_starts.push_back(flsStart);
            if (m_filters) {
                m_filterOurs.push_back(c);
                m_filterTheirs.push_back(d - grepStart);
                m_filterRatios.push_back(c / (d - grepStart));
            }
        }
        return QString();
    }

    Figures figures() const
    {
        Figures figures;
        figures.ours = Bench::Median(m_ours);
        figures.fls = Bench::Median(m_theirs);
        figures.ratio = Bench::Median(m_ratios);
        figures.ratioMin = Bench::Min(m_ratios);
        figures.ratioMax = Bench::Max(m_ratios);
        figures.flsStart = Bench::Median(m_starts);
        if (m_filters) {
            figures.filterOurs = Bench::Median(m_filterOurs);
            figures.filterFls = Bench::Median(m_filterTheirs);
            figures.filterRatio = Bench::Median(m_filterRatios);
            figures.filterMin = Bench::Min(m_filterRatios);
            figures.filterMax = Bench::Max(m_filterRatios);
        }
        return figures;
    }

    int files() const { return m_files; }
    bool filters() const { return m_filters; }

private:
    int m_files;
    bool m_filters;
    bool m_peer;
    // A root of its own: no other size's disk in its model.
    std::unique_ptr<NodeRoot> m_root = std::make_unique<NodeRoot>(CreateRoot());
    std::unique_ptr<DiskBrowserModel> m_model;
    std::unique_ptr<NodeSortFilterModel> m_proxy;
    std::unique_ptr<QTreeView> m_view;
    NodeCore* m_big = nullptr;
    QPersistentModelIndex m_bigRow;
    QStringList m_flsArgs;
    QString m_pipeline;
    QString m_startPipeline;
    std::vector<double> m_starts;
    std::vector<double> m_ours, m_theirs, m_ratios, m_filterOurs, m_filterTheirs, m_filterRatios;
};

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
    const QString cache = CacheFolder();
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
    // Every size is set up first; then the sizes take turns round by round
    // (in alternating order), so that each sees the same machine and the
    // ratio between sizes does not follow the load of the moment.
    std::vector<std::unique_ptr<FolderBench>> folders;
    const auto fail = [](int files, const QString& error) {
        std::printf("BENCH browser-%dk failed=1 (%s)\n", files / 1000, qPrintable(error));
        return 1;
    };
    for (const int files : qAsConst(sizes)) {
        const QString disk = dir.filePath(QStringLiteral("disk-%1.img").arg(files));
        const QString volume = CachedVolume(cache, files);
        if (volume.isEmpty() || !MakeDisk(volume, files, disk))
            return fail(files, QStringLiteral("the image could not be made"));
        folders.push_back(std::make_unique<FolderBench>(files, files == filtered, files == sizes.first()));
        const QString error = folders.back()->setUp(disk);
        if (!error.isEmpty())
            return fail(files, error);
    }
    for (int run = 0; run <= kRuns; ++run) {
        for (size_t i = 0; i < folders.size(); ++i) {
            FolderBench& folder = *folders[run % 2 == 0 ? i : folders.size() - 1 - i];
            const QString error = folder.round(run);
            if (!error.isEmpty())
                return fail(folder.files(), error);
        }
    }
    const double base = folders.front()->figures().ours;
    for (const auto& folder : folders) {
        const Figures figures = folder->figures();
        const int files = folder->files();
        if (files == sizes.first()) {
            std::printf("BENCH browser-%dk ratio_to_fls=%.2f min=%.2f max=%.2f ours_s=%.3f fls_s=%.3f "
                        "fls_start_s=%.3f files=%d\n",
                        files / 1000, figures.ratio, figures.ratioMin, figures.ratioMax, figures.ours, figures.fls,
                        figures.flsStart, files);
        } else {
            std::printf("BENCH browser-%dk ratio_to_%dk=%.2f ours_s=%.3f ours_%dk_s=%.3f files=%d\n", files / 1000,
                        sizes.first() / 1000, figures.ours / base, figures.ours, sizes.first() / 1000, base, files);
        }
        if (folder->filters()) {
            std::printf("BENCH filter-files ratio_to_fls_grep=%.2f min=%.2f max=%.2f ours_s=%.3f fls_grep_s=%.3f "
                        "files=%d matches=%d\n",
                        figures.filterRatio, figures.filterMin, figures.filterMax, figures.filterOurs,
                        figures.filterFls, files, files / kPictureEvery);
        }
    }
    std::fflush(stdout);
    return 0;
}
