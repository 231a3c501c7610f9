// Opening a folder of 100,000 files of an ext4 volume (inside a partitioned
// disk image) in the file navigator, offscreen: the folder is populated in
// the navigator's progress window, its rows come into the model, the file
// list sorts them and paints its first page. Against
// "fls -o OFFSET image INODE" listing that folder, and against the same
// population run with nobody receiving its progress, followed by the same
// rows, sort and paint ("silent"). Ours and silent run in this process, fls
// as a process, over the same image in the page cache; fls's start (fls -V,
// timed beside each run, fls_start_s) is taken from its time (fls_s) so that
// both sides count the work alone. Each figure is the median of rounds in
// rotating order, the first round a warm-up (ours and silent only: the
// image is read into the page cache before); fls runs in the first two
// counted rounds.
//
// progress_to_ui counts the announcements of the population that reached
// the user-interface thread (coalesced, never one per entry).

#include "BenchSupport.h"
#include "BrowserBenchImage.h"

#include "DiskBrowserModel.h"
#include "ExplorerNodeTreeCtrl.h"
#include "FileNavigatorCtrl.h"
#include "INodeTree.h"
#include "NodeDevice.h"
#include "NodeDrive.h"
#include "NodeFolder.h"
#include "NodePartition.h"
#include "NodeRoot.h"
#include "NodeSortFilterModel.h"
#include "Population.h"
#include "progress/NodePopulation.h"
#include "Kernel/StorageEnumerator.h"
#include "Kernel/cRoot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int kRuns = 5;
// fls takes ten times ours: it runs in the first two counted rounds only.
constexpr int kFlsRuns = 2;
constexpr int kFiles = 100000;

using namespace BrowserBench;

// Counts the announcements of background work units (started, progress,
// completed) that reach the user-interface thread.
class Announcements : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall && qobject_cast<Threads::Tagged*>(watched))
            ++count;
        return false;
    }
};

class NavigatorBench {
public:
    QString setUp(const QString& disk)
    {
        const QString inode = BigInode(disk);
        if (inode.isEmpty())
            return QStringLiteral("fls does not find the folder");
        Bench::WarmCache(disk);
        Framework::setNodeTree(m_root.get());
        NodeDevice* device = m_root->mountImage(DiskImages::Descriptor(disk));
        NodeDrive* drive = nullptr;
        for (NodeCore* child : device ? device->children() : NodeCoreList()) {
            auto* partition = dynamic_cast<NodePartition*>(child);
            if (partition && partition->startSector() == kStart)
                drive = partition->driveNode();
        }
        // The volume is open and its top folder read; "big" itself is not.
        if (!drive || !Threads::NodeTagged::runAndWait(drive, false, false) || !drive->rootFolder())
            return QStringLiteral("the volume did not open");
        for (NodeCore* child : drive->rootFolder()->children()) {
            if (child->title() == QLatin1String("big"))
                m_big = dynamic_cast<NodeStatic*>(child);
        }
        if (!m_big)
            return QStringLiteral("the folder has no node");
        // The explorer's navigator over the node tree: disks and partitions flattened.
        m_navigator = std::make_unique<FileNavigatorCtrl>(FileNavigatorCtrl::DefaultAttributes, nullptr);
        const quint16 attributes = 0;
        const BrowserFilter filter{0xE0, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF};
        m_navigator->setRootNode(m_root.get(), &attributes, &filter);
        m_navigator->resize(1000, 700);
        m_navigator->show();
        QCoreApplication::processEvents();
        DiskBrowserModel* model = m_navigator->model();
        const QModelIndex driveRow = model->findIndex(drive, QModelIndex());
        if (!driveRow.isValid())
            return QStringLiteral("the volume has no row");
        // The volume's rows, so that the folder has a row to open.
        openInList(driveRow);
        if (!waitFor([&] { return model->findIndex(m_big, QModelIndex()).isValid(); }))
            return QStringLiteral("the folder has no row");
        m_flsArgs = QStringList{QStringLiteral("-o"), QString::number(kStart), disk, inode};
        return QString();
    }

    QString round(int run)
    {
        double ours = 0, silent = 0, fls = 0, flsStart = 0;
        int progressCalls = 0;
        const auto timeOurs = [&] {
            forgetBig();
            m_announcements.count = 0;
            QElapsedTimer timer;
            timer.start();
            openInList(bigRow());
            const bool shown = waitFor([&] { return listed() == kFiles; });
            m_navigator->fileList()->grab();
            ours = double(timer.nsecsElapsed()) / 1e9;
            progressCalls = m_announcements.count;
            if (!shown)
                ours = -1;
        };
        const auto timeSilent = [&] {
            forgetBig();
            QElapsedTimer timer;
            timer.start();
            // The population the progress window runs, heard by nobody.
            Core::NodePopulation population(m_big, false);
            QEventLoop loop;
            QObject::connect(&population, &QThread::finished, &loop, &QEventLoop::quit);
            population.start();
            loop.exec();
            openInList(bigRow());
            const bool shown = waitFor([&] { return listed() == kFiles; });
            m_navigator->fileList()->grab();
            silent = double(timer.nsecsElapsed()) / 1e9;
            if (!shown)
                silent = -1;
        };
        // fls's own start (asked for its version) is taken from its time: ours runs in this process.
        const bool peer = run > 0 && run <= kFlsRuns;
        const auto timeFls = [&] {
            if (!peer)
                return;
            fls = Bench::RunProcess(Tool(QStringLiteral("fls")), m_flsArgs).seconds;
            flsStart = Bench::StartSeconds(Tool(QStringLiteral("fls")), {QStringLiteral("-V")});
        };
        switch (run % 3) {
        case 0: timeOurs(); timeSilent(); timeFls(); break;
        case 1: timeSilent(); timeFls(); timeOurs(); break;
        default: timeFls(); timeOurs(); timeSilent(); break;
        }
        if (ours < 0 || silent < 0)
            return QStringLiteral("the list shows %1 rows of %2").arg(listed()).arg(kFiles);
        if (flsStart < 0)
            return QStringLiteral("fls did not start");
        if (run > 0) {
            m_ours.push_back(ours);
            m_silent.push_back(silent);
            if (peer) {
                m_fls.push_back(fls - flsStart);
                m_flsStart.push_back(flsStart);
                m_toFls.push_back(ours / (fls - flsStart));
            }
            m_toSilent.push_back(ours / silent);
            m_progress.push_back(progressCalls);
        }
        return QString();
    }

    void print() const
    {
        std::printf("BENCH navigator-expand-100k ratio_to_fls=%.2f ratio_to_silent=%.2f ours_s=%.3f silent_s=%.3f "
                    "fls_s=%.3f fls_start_s=%.3f progress_to_ui=%.0f files=%d\n",
                    Bench::Median(m_toFls), Bench::Median(m_toSilent), Bench::Median(m_ours), Bench::Median(m_silent),
                    Bench::Median(m_fls), Bench::Median(m_flsStart), Bench::Median(m_progress), kFiles);
    }

    NavigatorBench() { qApp->installEventFilter(&m_announcements); }
    ~NavigatorBench()
    {
        qApp->removeEventFilter(&m_announcements);
        m_navigator.reset();
        Framework::setNodeTree(nullptr);
    }

private:
    static bool waitFor(const std::function<bool()>& done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > 120000)
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        return true;
    }
    QModelIndex bigRow() const { return m_navigator->model()->findIndex(m_big, QModelIndex()); }
    // The list shows the folder: the link from the navigation tree.
    void openInList(const QModelIndex& row) { m_navigator->fileList()->onItemSelected(row); }
    int listed() const
    {
        ExplorerNodeTreeCtrl* list = m_navigator->fileList();
        NodeSortFilterModel* proxy = list->sortModel();
        if (!proxy || proxy->nodeAt(list->rootIndex()) != m_big)
            return 0;
        return proxy->rowCount(list->rootIndex());
    }
    // The folder unread again, with no row below it; the list back on the volume.
    void forgetBig()
    {
        const QModelIndex row = bigRow();
        openInList(row.parent());
        m_navigator->model()->clearChildren(m_big);
        m_big->reset(true);
        QCoreApplication::processEvents();
    }

    std::unique_ptr<NodeRoot> m_root = std::make_unique<NodeRoot>(CreateRoot());
    std::unique_ptr<FileNavigatorCtrl> m_navigator;
    NodeStatic* m_big = nullptr;
    QStringList m_flsArgs;
    Announcements m_announcements;
    std::vector<double> m_ours, m_silent, m_fls, m_flsStart, m_toFls, m_toSilent, m_progress;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (Tool(QStringLiteral("fls")).isEmpty() || Tool(QStringLiteral("mkfs.ext4")).isEmpty() ||
        Tool(QStringLiteral("sfdisk")).isEmpty()) {
        std::printf("BENCH navigator-expand-100k skipped=1 (fls, sfdisk or mkfs.ext4 not found)\n");
        return 0;
    }
    Platform::FakeStorageEnumerator machine;
    Platform::SetStorageEnumerator(&machine);
    const auto fail = [](const QString& error) {
        std::printf("BENCH navigator-expand-100k failed=1 (%s)\n", qPrintable(error));
        return 1;
    };
    QTemporaryDir dir;
    const QString disk = dir.filePath(QStringLiteral("disk.img"));
    const QString volume = CachedVolume(CacheFolder(), kFiles);
    if (volume.isEmpty() || !MakeDisk(volume, kFiles, disk))
        return fail(QStringLiteral("the image could not be made"));
    NavigatorBench bench;
    const QString error = bench.setUp(disk);
    if (!error.isEmpty())
        return fail(error);
    for (int run = 0; run <= kRuns; ++run) {
        const QString failed = bench.round(run);
        if (!failed.isEmpty())
            return fail(failed);
    }
    bench.print();
    std::fflush(stdout);
    return 0;
}
