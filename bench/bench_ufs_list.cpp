// Listing every entry of a UFS2 image holding 100,000 files in 100 folders
// (made by makefs) against our own listing of an ext4 image made from the
// same tree: both sides are this program started again with --list, writing
// one line per entry to a pipe that is read and thrown away, over images in
// the page cache; the figure is the median ratio of paired rounds in
// alternating order.

#include "BenchListing.h"
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

using Bench::Tool;

// True only for a normal exit with code 0 within 900,000 ms (15 minutes); a program that does not
// start also gives false. The tool's error output is passed on, so the reason of a failure stays
// readable beside the result lines.
bool Run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, args);
    return process.waitForFinished(900000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Both file systems get the same size: 536870912 bytes is 512 << 20. mkfs.ext4 is given no size,
// so the empty file must have its full length first. The 150,000 inodes leave room for the 100,100
// files and folders of the tree.
bool MakeImages(const QString& tree, const QString& ufs, const QString& ext)
{
    if (!Run(Tool(QStringLiteral("makefs")), {QStringLiteral("-t"), QStringLiteral("ffs"), QStringLiteral("-o"),
                                              QStringLiteral("version=2"), QStringLiteral("-s"),
                                              QStringLiteral("536870912"), ufs, tree}))
        return false;
    QFile file(ext);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(512) << 20))
        return false;
    file.close();
    return Run(Tool(QStringLiteral("mkfs.ext4")), {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-N"),
                                                   QStringLiteral("150000"), QStringLiteral("-d"), tree, ext});
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The child processes started below enter here, before the tools are looked for, so their time
    // holds no benchmark setup.
    if (argc == 3 && QByteArray(argv[1]) == "--list")
        return Bench::ListImage(QString::fromLocal8Bit(argv[2]));

    if (Tool(QStringLiteral("makefs")).isEmpty() || Tool(QStringLiteral("mkfs.ext4")).isEmpty()) {
        std::printf("BENCH ufs-list-100k skipped=1 (makefs or mkfs.ext4 not found)\n");
        return 0;
    }
    QTemporaryDir dir(Bench::ListScratch("bench_ufs_list"));
    const QString tree = dir.filePath(QStringLiteral("tree"));
    const QString ufs = dir.filePath(QStringLiteral("ufs.img"));
    const QString ext = dir.filePath(QStringLiteral("ext.img"));
    if (!Bench::MakeListTree(tree) || !MakeImages(tree, ufs, ext)) {
        std::printf("BENCH ufs-list-100k failed=1 (the images could not be made)\n");
        return 1;
    }
    // Each image holds its own copy of the files by now; the timed rounds read only the images.
    QDir(tree).removeRecursively();

    const QString self = QCoreApplication::applicationFilePath();
    std::vector<double> ours, theirs, ratios;
    qint64 ufsLines = 0, extLines = 0;
    const int runs = 11;
    // Round 0 is a warm-up whose times are dropped, leaving 11 counted rounds. An odd number gives
    // the median a middle value.
    for (int run = 0; run <= runs; ++run) {
        // A side's time stays negative when its listing fails, which ends the benchmark below.
        double a = -1, b = -1;
        const auto timeUfs = [&] { a = Bench::TimeDrained(self, {QStringLiteral("--list"), ufs}, &ufsLines); };
        const auto timeExt = [&] { b = Bench::TimeDrained(self, {QStringLiteral("--list"), ext}, &extLines); };
        if (run % 2 == 0) {
            timeUfs();
            timeExt();
        } else {
            timeExt();
            timeUfs();
        }
        if (a < 0 || b < 0) {
            std::printf("BENCH ufs-list-100k failed=1 (a listing failed)\n");
            return 1;
        }
        if (run > 0) {
            ours.push_back(a);
            theirs.push_back(b);
            // Dividing within a round lets a slowdown that hits both sides cancel out: 0.6 s
            // against 0.5 s and 1.2 s against 1.0 s both give 1.2.
            ratios.push_back(a / b);
        }
    }
    // A fast but incomplete UFS listing must not yield a figure. The ext4 count is printed for
    // comparison and not checked.
    if (ufsLines < Bench::kListEntries) {
        std::printf("BENCH ufs-list-100k failed=1 (listed %lld of %d entries)\n",
                    static_cast<long long>(ufsLines), Bench::kListEntries);
        return 1;
    }
    std::printf("BENCH ufs-list-100k ratio_to_ext=%.2f ufs_s=%.3f ext_s=%.3f entries=%lld ext_entries=%lld\n",
                Bench::Median(ratios), Bench::Median(ours), Bench::Median(theirs), static_cast<long long>(ufsLines),
                static_cast<long long>(extLines));
    return 0;
}
