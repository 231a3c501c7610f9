// Mounting a ZFS pool holding 100,000 files in 100 folders (made with
// zfs-fuse, pool version 23, 512-byte sectors) and listing every entry: the
// kernel (this program started again with --list, opening the member image,
// which mounts the pool and builds its tree, and writing the path of every
// entry) against zdb -dddd over the same exported pool, which dumps every
// object of the pool with its names and attributes and works out each one's
// path. No ZFS tool only lists a pool (zdb asked for the folders' objects
// alone failed on all but the first), so the figure is a yardstick without a
// goal. Both are whole processes writing to a file, over the same image in
// the page cache; paired rounds in alternating order after a warm-up pair,
// the figures their medians. One counted pair by default: a zdb run takes
// 10-20 s, and the ratios of pairs in one run stayed within an eighth of each
// other, as a yardstick needs; "bench_zfs_list N" counts N pairs, and min=
// and max= give the spread of their ratios.
//   zfs-list-100k  yardstick_ratio_to_zdb: our time over zdb's
// Both listings must name every file.
// Needs root and /dev/fuse: zdb works only beside a running zfs-fuse daemon,
// and the files go in through its FUSE mount (the tests' pool writer makes
// pools zfs-fuse does not load: version 28, and only what our reader needs).
// Filling the pool takes a minute or two, so the exported image is kept
// beside this program and made again only when its stamp changes. The pool
// has a name of its own and is kept in no cache file, so that a run that was
// killed or one that runs at the same time cannot stand in the way of the
// next. A daemon this program starts is stopped by its own process id. When
// the pool cannot be made or a side fails, the line says why and holds no
// figure.

#include "BenchListing.h"
#include "BenchSupport.h"
#include "ExtBenchImage.h"

#include "CDevice.h"
#include "CEntry.h"
#include "CPartition.h"
#include "CVolume.h"
#include "Root/CRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kRounds = 1;
const char* const kName = "zfs-list-100k";
// What the kept pool was made of; another text makes it again.
const char* const kStamp = "zfs-list-100k pool 2: 100 folders of 1,000 files, ashift 9";

int List(const QString& image)
{
    auto* root = new CRoot;
    if (!root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0))
        return 1;
    CVolume* volume = nullptr;
    for (int i = 0; i < root->GetDeviceCount() && !volume; ++i) {
        CDevice* device = root->GetDevice(i);
        if (device->GetBiosName() == QLatin1String("Virtual ZFS") && device->GetChildCount() == 1)
            volume = static_cast<CPartition*>(device->GetChild(0))->GetOwnVolume();
    }
    if (!volume || !volume->GetRootEntry())
        return 1;
    int files = 0;
    Bench::WalkWithSizes(volume->GetRootEntry(), QByteArray(), stdout, &files);
    std::fflush(stdout);
    // The listing is done: the root is left to the exit, as zdb leaves its
    // pool. Deleting it removes the pool's device while closing, which pauses
    // a second to let the system settle (a second of this side's 1.6 s here).
    return files >= Bench::kListFolders * Bench::kListFilesPerFolder ? 0 : 2;
}

// Runs a tool to its end; true when it ended well. *said gets what it wrote
// to its error output, for the reason of a failure.
bool Run(const QString& program, const QStringList& args, int timeoutMs = 600000, QString* said = nullptr)
{
    QProcess p;
    p.start(program, args);
    const bool ok = p.waitForStarted(5000) && p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit
                    && p.exitCode() == 0;
    if (said)
        *said = QString::fromLocal8Bit(p.readAllStandardError()).simplified();
    return ok;
}

int Fail(const QString& why)
{
    std::printf("BENCH %s failed=1 (%s)\n", kName, qPrintable(why));
    return 1;
}

// The pool daemon, started here only when none answers; stopped by its pid.
struct Daemon {
    QProcess process;
    bool Ensure(const QString& zfsFuse, const QString& zpool)
    {
        if (Run(zpool, {QStringLiteral("list")}, 10000))
            return true;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(zfsFuse, {QStringLiteral("--no-daemon")});
        if (!process.waitForStarted(5000))
            return false;
        for (int i = 0; i < 50 && process.state() == QProcess::Running; ++i) {
            if (Run(zpool, {QStringLiteral("list")}, 10000))
                return true;
            QThread::msleep(200);
        }
        return false;
    }
    QString Said()
    {
        const QString said = QString::fromLocal8Bit(process.readAll()).simplified().left(200);
        return said.isEmpty() ? QStringLiteral("no pool listing in 10 s") : said;
    }
    ~Daemon()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(20000);
        }
    }
};

struct Tools {
    QString zfsFuse, zpool, zdb;
};

// Makes the pool image in folder (the mount point in scratch) and exports
// it; *pool gets its name. Empty on success, else why not.
QString MakePool(const Tools& tools, Daemon* daemon, const QString& folder, const QString& scratch, QString* pool)
{
    const QString image = folder + QStringLiteral("/pool.img");
    const QString mount = scratch + QStringLiteral("/mnt");
    {
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(256) << 20))
            return QStringLiteral("no image file");
    }
    if (!daemon->Ensure(tools.zfsFuse, tools.zpool))
        return QStringLiteral("zfs-fuse did not start: ") + daemon->Said();
    *pool = QStringLiteral("benchzfs%1").arg(getpid());
    QString said;
    if (!Run(tools.zpool,
             {QStringLiteral("create"), QStringLiteral("-o"), QStringLiteral("cachefile=none"), QStringLiteral("-o"),
              QStringLiteral("ashift=9"), QStringLiteral("-m"), mount, *pool, image},
             600000, &said)) {
        // A pool made but not mounted (no FUSE) is still imported.
        Run(tools.zpool, {QStringLiteral("destroy"), QStringLiteral("-f"), *pool});
        return QStringLiteral("zpool create failed: ") + said;
    }
    const bool filled = Bench::MakeListTree(mount);
    if (!Run(tools.zpool, {QStringLiteral("export"), *pool}, 600000, &said) || !filled) {
        Run(tools.zpool, {QStringLiteral("destroy"), QStringLiteral("-f"), *pool});
        return filled ? QStringLiteral("zpool export failed: ") + said
                      : QStringLiteral("the files could not be written through the pool's mount");
    }
    return QString();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--list")
        return List(QString::fromLocal8Bit(argv[2]));

    Tools tools{Bench::Tool(QStringLiteral("zfs-fuse")), Bench::Tool(QStringLiteral("zpool")),
                Bench::Tool(QStringLiteral("zdb"))};
    if (tools.zfsFuse.isEmpty() || tools.zpool.isEmpty() || tools.zdb.isEmpty()) {
        std::printf("BENCH %s skipped=1 (zfs-fuse not found)\n", kName);
        return 0;
    }
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0) {
        std::printf("BENCH %s skipped=1 (zfs-fuse needs root and /dev/fuse)\n", kName);
        return 0;
    }
    QTemporaryDir scratch(ExtBench::ScratchTemplate(QStringLiteral("bench_zfs_list")));
    if (!scratch.isValid())
        return Fail(QStringLiteral("no scratch folder"));

    // The kept pool: one run at a time makes or reads it.
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_zfs_list.pool");
    QDir().mkpath(folder);
    QLockFile lock(QCoreApplication::applicationDirPath() + QStringLiteral("/bench_zfs_list.lock"));
    lock.setStaleLockTime(0);
    if (!lock.lock())
        return Fail(QStringLiteral("the kept pool's lock could not be taken"));
    const QString image = folder + QStringLiteral("/pool.img");
    QFile stampFile(QCoreApplication::applicationDirPath() + QStringLiteral("/bench_zfs_list.stamp"));
    QStringList stamp;
    if (stampFile.open(QIODevice::ReadOnly))
        stamp = QString::fromUtf8(stampFile.readAll()).split(QLatin1Char('\n'));
    stampFile.close();
    Daemon daemon;
    QString pool = stamp.size() >= 2 && stamp[0] == QLatin1String(kStamp) && QFile::exists(image) ? stamp[1] : QString();
    if (pool.isEmpty()) {
        stampFile.remove();
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        const QString why = MakePool(tools, &daemon, folder, scratch.path(), &pool);
        if (!why.isEmpty()) {
            QDir(folder).removeRecursively();
            return Fail(QStringLiteral("the pool could not be made: ") + why);
        }
        if (!stampFile.open(QIODevice::WriteOnly)
            || stampFile.write((QLatin1String(kStamp) + QLatin1Char('\n') + pool + QLatin1Char('\n')).toUtf8()) < 0)
            return Fail(QStringLiteral("the pool's stamp could not be written"));
        stampFile.close();
    } else if (!daemon.Ensure(tools.zfsFuse, tools.zpool)) {
        return Fail(QStringLiteral("zfs-fuse did not start: ") + daemon.Said());
    }
    Bench::WarmCache(image);

    const QString self = QCoreApplication::applicationFilePath();
    const QString ourListing = scratch.filePath(QStringLiteral("ours.txt"));
    const QString theirListing = scratch.filePath(QStringLiteral("theirs.txt"));
    const QStringList zdbArgs{QStringLiteral("-e"), QStringLiteral("-p"), folder, QStringLiteral("-dddd"), pool};
    const auto ours = [&] { return Bench::RunProcess(self, {QStringLiteral("--list"), image}, ourListing); };
    const auto theirs = [&] { return Bench::RunProcess(tools.zdb, zdbArgs, theirListing); };
    Bench::Paired paired;
    const int rounds = argc == 2 ? qMax(1, QByteArray(argv[1]).toInt()) : kRounds;
    if (!Bench::RunPaired(rounds, ours, theirs, &paired))
        return Fail(QStringLiteral("a listing failed"));
    const int expected = Bench::kListFolders * Bench::kListFilesPerFolder;
    QFile dump(theirListing);
    const int named = dump.open(QIODevice::ReadOnly) ? int(dump.readAll().count("(type: Regular File)")) : 0;
    if (named < expected)
        return Fail(QStringLiteral("zdb named %1 files").arg(named));
    std::printf("BENCH %s yardstick_ratio_to_zdb=%.2f min=%.2f max=%.2f ours_s=%.3f zdb_s=%.3f files=%d rounds=%d\n",
                kName, Bench::Median(paired.ratios), Bench::Min(paired.ratios), Bench::Max(paired.ratios),
                Bench::Median(paired.ourSeconds), Bench::Median(paired.theirSeconds), expected, rounds);
    return 0;
}
