// The raw scan for lost Ext, HFS+ and UFS volumes: a 4 GiB sparse disk with no
// partition table holding six lost volumes (an ext2 of 1 KiB blocks, an ext4,
// two HFS+ volumes from the tests' writer and two UFS2 volumes from makefs,
// at 640 MiB steps), scanned with the Ext2/3/4, HFS+ and UFS families
// selected and no file type, against testdisk's quick-then-deeper search of a
// copy of the same disk. Both sides are whole processes from fork to exit:
// ours (this program started with --scan) opens the image as a program does
// and runs the device scan job to its end; testdisk analyses the copy with
// "analyze,search,search" and writes its log. Both images are in the page
// cache; one pair first, not counted; paired rounds alternate their order;
// figures are medians. Our side must find every volume at its true start.
// The same disk is then written without holes, as a disk has none (in
// /dev/shm when it has room): our scan, cat of the image and testdisk's
// search run on that one copy, in turn, each round in another order.
// Prints BENCH raw-scan-unix-4g ratio_to_testdisk=<ours / testdisk> found=<found>/<planted>.
// Prints BENCH raw-scan-unix-4g-dense ratio_to_cat=<ours / cat> ratio_to_testdisk=<ours / testdisk> found=<found>/<planted>.

#include "BenchSupport.h"
#include "RawScanBench.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using RawScanBench::Shell;

constexpr int kRounds = 3;
constexpr quint64 kSectors = 8388608;
struct Planted {
    quint64 first, count;
    int kind;
    const char* make; // PIECE is the image, TREE a small folder
};
const Planted kPlanted[] = {
    {2048, 32768, FsExt2, "mke2fs -q -F -t ext2 -b 1024 -d TREE PIECE"},
    {1310720, 131072, FsExt4, "mke2fs -q -F -t ext4 -d TREE PIECE"},
    {2621440, 16384, FsHfsPlus, "python3 " HFS_WRITER " PIECE basic"},
    {3932160, 131072, FsUfs, "makefs -t ffs -o version=2,bsize=8192,fsize=1024 -s 64m PIECE TREE"},
    {5242880, 16384, FsHfsPlus, "python3 " HFS_WRITER " PIECE basic"},
    {6553600, 131072, FsUfs, "makefs -t ffs -o version=2,bsize=8192,fsize=1024 -s 64m PIECE TREE"},
};
constexpr int kPlantedCount = int(sizeof kPlanted / sizeof kPlanted[0]);

bool IsKind(int mounted, int kind)
{
    if (kind == FsExt2 || kind == FsExt3 || kind == FsExt4)
        return mounted == FsExt2 || mounted == FsExt3 || mounted == FsExt4;
    return mounted == kind;
}

bool MakeImage(const QString& dir, const QString& image)
{
    const QString tree = dir + QStringLiteral("/tree");
    if (!Shell(QStringLiteral("mkdir -p '%1/docs' && printf 'hello\\n' >'%1/readme.txt' && "
                              "head -c 70000 /dev/urandom >'%1/docs/data.bin' && truncate -s %2 '%3'")
                   .arg(tree)
                   .arg(kSectors * 512)
                   .arg(image)))
        return false;
    for (const Planted& p : kPlanted) {
        const QString piece = dir + QStringLiteral("/piece");
        QString make = QLatin1String(p.make);
        make.replace(QStringLiteral("PIECE"), QLatin1Char('\'') + piece + QLatin1Char('\''));
        make.replace(QStringLiteral("TREE"), QLatin1Char('\'') + tree + QLatin1Char('\''));
        if (!Shell(QStringLiteral("rm -f '%1' && truncate -s %2 '%1' && %3 >/dev/null && "
                                  "dd if='%1' of='%4' bs=512 seek=%5 conv=notrunc,sparse status=none && rm '%1'")
                       .arg(piece)
                       .arg(p.count * 512)
                       .arg(make, image)
                       .arg(p.first)))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<RawScanBench::Planted> planted;
    for (const Planted& p : kPlanted)
        planted.push_back({p.first, p.kind});
    if (argc == 3 && QByteArray(argv[1]) == "--scan")
        return RawScanBench::ScanOnly(QString::fromLocal8Bit(argv[2]), {FsHfsPlus, FsExt2, FsExt3, FsExt4, FsUfs}, planted, IsKind);
    QCoreApplication app(argc, argv);
    RawScanBench::Figures f;
    RawScanBench::DenseFigures dense;
    if (!RawScanBench::Race(app, "bench_raw_scan_unix", "mke2fs, makefs, python3", MakeImage,
                            QStringLiteral("Linux|HFS|No partition"), planted, kRounds, &f, &dense))
        return 1;
    printf("BENCH raw-scan-unix-4g ratio_to_testdisk=%.2f found=%d/%d our_process_s=%.3f testdisk_s=%.3f "
           "testdisk_found=%d/%d rounds=%d processors=%d load=%.1f\n",
           f.ratio, f.found, kPlantedCount, f.ours, f.theirs, f.theirFound,
           kPlantedCount, kRounds, Bench::ProcessorCount(), f.load);
    RawScanBench::PrintDense("raw-scan-unix-4g-dense", dense, kPlantedCount, kRounds);
    return 0;
}
