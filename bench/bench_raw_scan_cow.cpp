// The raw scan for lost ReFS, Btrfs, XFS and JFS volumes: a 4 GiB sparse
// disk with no partition table holding one lost volume of each family (the
// tests' ReFS writer's volume and mkfs-made Btrfs, XFS and JFS file systems,
// at 512 MiB steps on whole MiB, where testdisk's search looks), scanned with those four families selected and no file
// type, against testdisk's quick-then-deeper search of a copy of the same
// disk. Both sides are whole processes from fork to exit: ours (this program
// started with --scan) opens the image as a program does and runs the device
// scan job to its end; testdisk analyses the copy with "analyze,search,search"
// and writes its log. Both images are in the page cache; one pair first, not
// counted; paired rounds alternate their order; figures are medians. Our side
// must find every volume at its true start.
// The same disk is then written without holes, as a disk has none (in
// /dev/shm when it has room): our scan, cat of the image and testdisk's
// search run on that one copy, in turn, each round in another order.
// Prints BENCH raw-scan-cow-4g ratio_to_testdisk=<ours / testdisk> found=<found>/<planted> testdisk_s=<seconds>.
// Prints BENCH raw-scan-cow-4g-dense ratio_to_cat=<ours / cat> ratio_to_testdisk=<ours / testdisk> found=<found>/<planted>.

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
    const char* mkfs;
};
// Each maker writes the file system into the file named by %1, %2 bytes long.
const Planted kPlanted[] = {
    {1048576, 10240, FsReFS, "python3 '" REFS_WRITER "' '%1' v3"},
    {2097152, 262144, FsBtrfs, "mkfs.btrfs -q -f '%1'"},
    {3145728, 131072, FsXfs, "TEST_DIR=1 TEST_DEV=1 QA_CHECK_FS=1 mkfs.xfs -q -f -d agcount=4 '%1'"},
    {4194304, 131072, FsJfs, "mkfs.jfs -q '%1'"},
};
constexpr int kPlantedCount = int(sizeof kPlanted / sizeof kPlanted[0]);

bool MakeImage(const QString& dir, const QString& image)
{
    if (!Shell(QStringLiteral("truncate -s %1 '%2'").arg(kSectors * 512).arg(image)))
        return false;
    for (const Planted& p : kPlanted) {
        const QString piece = dir + QStringLiteral("/piece");
        const QString make = QString::fromLatin1(p.mkfs).arg(piece);
        if (!Shell(QStringLiteral("rm -f '%1' && truncate -s %2 '%1' && %3 >/dev/null && "
                                  "dd if='%1' of='%4' bs=1M seek=%5 oflag=seek_bytes conv=notrunc,sparse status=none && "
                                  "rm -f '%1' '%1.json'")
                       .arg(piece)
                       .arg(p.count * 512)
                       .arg(make, image)
                       .arg(p.first * 512)))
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
        return RawScanBench::ScanOnly(QString::fromLocal8Bit(argv[2]), {FsReFS, FsBtrfs, FsXfs, FsJfs}, planted);
    QCoreApplication app(argc, argv);
    RawScanBench::Figures f;
    RawScanBench::DenseFigures dense;
    if (!RawScanBench::Race(app, "bench_raw_scan_cow", "python3, mkfs.btrfs, mkfs.xfs, mkfs.jfs", MakeImage,
                            QStringLiteral("\\S"), planted, kRounds, &f, &dense))
        return 1;
    printf("BENCH raw-scan-cow-4g ratio_to_testdisk=%.2f found=%d/%d our_process_s=%.3f testdisk_s=%.3f "
           "testdisk_found=%d/%d rounds=%d processors=%d load=%.1f\n",
           f.ratio, f.found, kPlantedCount, f.ours, f.theirs, f.theirFound,
           kPlantedCount, kRounds, Bench::ProcessorCount(), f.load);
    RawScanBench::PrintDense("raw-scan-cow-4g-dense", dense, kPlantedCount, kRounds);
    return 0;
}
