// Mounting a ZFS pool holding 100,000 files in 100 folders (made with
// zfs-fuse, pool version 23) and listing every entry: the kernel (this program
// started again with --list, opening the member image, which mounts the pool
// and builds its tree, and writing the path of every entry) against zdb -dddd
// over the same exported pool, which dumps every object of the pool with its
// names and attributes and works out each one's path. No ZFS tool only lists
// a pool (zdb asked for the folders' objects alone failed on all but the
// first), so the figure is a yardstick without a goal. Both are whole
// processes writing to a file, over the same image in the page cache; paired
// rounds in alternating order after a warm-up pair, the figures their medians.
// One counted pair by default: a zdb run takes 10-20 s, and the ratios of
// pairs in one run stayed within an eighth of each other (0.24 and 0.27), as
// a yardstick needs; "bench_zfs_list N" counts N pairs, and min= and max= give
// the spread of their ratios.
//   zfs-list-100k  yardstick_ratio_to_zdb: our time over zdb's
// Both listings must name every file. Needs root and /dev/fuse for zfs-fuse
// (the tests' pool writer makes pools of a version its zdb does not read);
// a daemon this program starts is stopped by its own process id. When the
// pool cannot be made or a side fails, the line says why and holds no figure.

#include "BenchListing.h"
#include "BenchSupport.h"
#include "ExtBenchImage.h"

#include "CDevice.h"
#include "CEntry.h"
#include "CPartition.h"
#include "CVolume.h"
#include "Root/CRoot.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 1000;
constexpr int kRounds = 1;
const char* const kName = "zfs-list-100k";
const char* const kPool = "benchzfs100k";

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
    root->DeleteIfIdle();
    return files >= kFolders * kFilesPerFolder ? 0 : 2;
}

bool Run(const QString& program, const QStringList& args, int timeoutMs = 600000)
{
    QProcess p;
    p.start(program, args);
    return p.waitForStarted(5000) && p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit
           && p.exitCode() == 0;
}

int Fail(const char* why)
{
    std::printf("BENCH %s failed=1 (%s)\n", kName, why);
    return 1;
}

// The pool daemon, started here only when none answers; stopped by its pid.
struct Daemon {
    QProcess process;
    bool Ensure(const QString& zfsFuse, const QString& zpool)
    {
        if (Run(zpool, {QStringLiteral("list")}, 10000))
            return true;
        process.start(zfsFuse, {QStringLiteral("--no-daemon")});
        if (!process.waitForStarted(5000))
            return false;
        for (int i = 0; i < 50; ++i) {
            if (Run(zpool, {QStringLiteral("list")}, 10000))
                return true;
            QThread::msleep(200);
        }
        return false;
    }
    ~Daemon()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(20000);
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--list")
        return List(QString::fromLocal8Bit(argv[2]));

    const QString zfsFuse = Bench::Tool(QStringLiteral("zfs-fuse"));
    const QString zpool = Bench::Tool(QStringLiteral("zpool"));
    const QString zdb = Bench::Tool(QStringLiteral("zdb"));
    const QString python = Bench::Tool(QStringLiteral("python3"));
    if (zfsFuse.isEmpty() || zpool.isEmpty() || zdb.isEmpty() || python.isEmpty() || geteuid() != 0
        || access("/dev/fuse", R_OK | W_OK) != 0) {
        std::printf("BENCH %s skipped=1 (needs root, /dev/fuse, zfs-fuse and python3)\n", kName);
        return 0;
    }
    QTemporaryDir dir(ExtBench::ScratchTemplate(QStringLiteral("bench_zfs_list")));
    if (!dir.isValid())
        return Fail("no scratch folder");
    const QString image = dir.filePath(QStringLiteral("pool.img"));
    const QString mount = dir.filePath(QStringLiteral("mnt"));
    {
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(512) << 20))
            return Fail("no image file");
    }
    Daemon daemon;
    if (!daemon.Ensure(zfsFuse, zpool))
        return Fail("zfs-fuse did not start");
    if (!Run(zpool, {QStringLiteral("create"), QStringLiteral("-m"), mount, QLatin1String(kPool), image}))
        return Fail("the pool could not be made");
    const QString populate = QStringLiteral(
        "import os,sys\n"
        "for d in range(%1):\n"
        "    p=os.path.join(sys.argv[1],'folder-%03d'%d); os.mkdir(p)\n"
        "    for f in range(%2):\n"
        "        open(os.path.join(p,'file-%05d'%f),'w').write(str(f))\n").arg(kFolders).arg(kFilesPerFolder);
    const bool populated = Run(python, {QStringLiteral("-c"), populate, mount}, 1800000);
    const bool exported = Run(zpool, {QStringLiteral("export"), QLatin1String(kPool)});
    if (!populated || !exported) {
        Run(zpool, {QStringLiteral("destroy"), QStringLiteral("-f"), QLatin1String(kPool)});
        return Fail("the pool could not be filled");
    }
    Bench::WarmCache(image);

    const QString self = QCoreApplication::applicationFilePath();
    const QString ourListing = dir.filePath(QStringLiteral("ours.txt"));
    const QString theirListing = dir.filePath(QStringLiteral("theirs.txt"));
    const QStringList zdbArgs{QStringLiteral("-e"), QStringLiteral("-p"), dir.path(), QStringLiteral("-dddd"),
                              QLatin1String(kPool)};
    const auto ours = [&] { return Bench::RunProcess(self, {QStringLiteral("--list"), image}, ourListing); };
    const auto theirs = [&] { return Bench::RunProcess(zdb, zdbArgs, theirListing); };
    Bench::Paired paired;
    const int rounds = argc == 2 ? qMax(1, QByteArray(argv[1]).toInt()) : kRounds;
    if (!Bench::RunPaired(rounds, ours, theirs, &paired))
        return Fail("a listing failed");
    QFile dump(theirListing);
    const int named = dump.open(QIODevice::ReadOnly) ? int(dump.readAll().count("(type: Regular File)")) : 0;
    if (named < kFolders * kFilesPerFolder) {
        std::printf("BENCH %s failed=1 (zdb named %d files)\n", kName, named);
        return 1;
    }
    std::printf("BENCH %s yardstick_ratio_to_zdb=%.2f min=%.2f max=%.2f ours_s=%.3f zdb_s=%.3f files=%d rounds=%d\n",
                kName, Bench::Median(paired.ratios), Bench::Min(paired.ratios), Bench::Max(paired.ratios),
                Bench::Median(paired.ourSeconds), Bench::Median(paired.theirSeconds), kFolders * kFilesPerFolder,
                rounds);
    return 0;
}
