// Building the folder tree of a JFS volume that holds a folder of 100,000
// files (jfs_mkfs, then the test populator): the kernel (this program started
// again with --scan, running the volume scan job and writing
// "inode<tab>path" for every file) against jfs_fsck -n over the same image,
// which also reads every inode and directory page but checks the block and
// inode maps besides and names no file. No JFS tool lists a volume from its
// inodes (jfs_debugfs "dir" lists one folder from its directory pages and
// reads no inode; fls does not read JFS), so the figure is a yardstick
// without a goal. Both are whole processes over the same image in the page
// cache; paired rounds in alternating order after a warm-up pair, the figures
// their medians, min= and max= the spread of the ratios.
//   jfs-scan-100k  yardstick_ratio_to_fsck: our time over jfs_fsck's
// Our listing must hold every file of the folder.

#include "BenchListing.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kFiles = 100000;
constexpr int kRounds = 21;
const char* const kName = "jfs-scan-100k";

int Fail(const char* why)
{
    std::printf("BENCH %s failed=1 (%s)\n", kName, why);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--scan")
        return Bench::ScanImage(QString::fromLocal8Bit(argv[2]));

    const QString fsck = Bench::Tool(QStringLiteral("jfs_fsck"));
    if (fsck.isEmpty() || Bench::Tool(QStringLiteral("jfs_mkfs")).isEmpty()) {
        std::printf("BENCH %s skipped=1 (jfs_fsck or jfs_mkfs not found)\n", kName);
        return 0;
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return Fail("no scratch folder");
    QProcess make;
    make.start(QStringLiteral("bash"), {QStringLiteral(JFS_FIXTURES "/make_jfs_fixtures.sh"), dir.path(),
                                        QStringLiteral("wide")});
    if (!make.waitForFinished(600000) || make.exitCode() != 0)
        return Fail("the image could not be made");
    const QString image = dir.filePath(QStringLiteral("wide.img"));
    QDir(dir.filePath(QStringLiteral("wide.tree"))).removeRecursively();
    Bench::WarmCache(image);

    const QString self = QCoreApplication::applicationFilePath();
    const QString ourListing = dir.filePath(QStringLiteral("ours.txt"));
    const QString theirListing = dir.filePath(QStringLiteral("theirs.txt"));
    const auto ours = [&] { return Bench::RunProcess(self, {QStringLiteral("--scan"), image}, ourListing); };
    const auto theirs = [&] { return Bench::RunProcess(fsck, {QStringLiteral("-n"), image}, theirListing); };
    Bench::Paired paired;
    if (!Bench::RunPaired(kRounds, ours, theirs, &paired))
        return Fail("a scan failed");
    QFile listing(ourListing);
    int files = 0;
    if (listing.open(QIODevice::ReadOnly))
        files = listing.readAll().count("\twide/f");
    if (files != kFiles) {
        std::printf("BENCH %s failed=1 (listed %d of %d files)\n", kName, files, kFiles);
        return 1;
    }
    std::printf("BENCH %s yardstick_ratio_to_fsck=%.2f min=%.2f max=%.2f ours_s=%.3f jfs_fsck_s=%.3f files=%d "
                "rounds=%d\n",
                kName, Bench::Median(paired.ratios), Bench::Min(paired.ratios), Bench::Max(paired.ratios),
                Bench::Median(paired.ourSeconds), Bench::Median(paired.theirSeconds), files, kRounds);
    return 0;
}
