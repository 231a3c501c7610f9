// The raw scan for lost NTFS volumes: a 4 GiB sparse disk with no partition
// table holding four lost mkntfs volumes (256 MiB each, 512 B to 64 KiB
// clusters, at 1 GiB steps) with 50,000 files between them, scanned with the
// NTFS family selected and no file type, against testdisk's quick-then-deeper
// search of a copy of the same disk. Both sides are whole processes from fork
// to exit: ours (this program started with --scan) opens the image as a
// program does and runs the device scan job to its end; testdisk analyses the
// copy with "analyze,search,search" and writes its log. Both images are in
// the page cache; one pair first, not counted; paired rounds alternate their
// order; figures are medians. Our side must find every volume at its true
// start.
// The same disk is then written without holes, as a disk has none (in
// /dev/shm when it has room): our scan, cat of the image and testdisk's
// search run on that one copy, in turn, each round in another order.
// Prints BENCH raw-scan-ntfs-4g ratio_to_testdisk=<ours / testdisk> found=<found>/<planted> rss_mib=<ours' peak>.
// Prints BENCH raw-scan-ntfs-4g-dense ratio_to_cat=<ours / cat> ratio_to_testdisk=<ours / testdisk> found=<found>/<planted>.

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
constexpr int kFilesPerVolume = 12500;
struct Planted {
    quint64 first, count;
    int kind;
    int cluster;
};
const Planted kPlanted[] = {
    {2048, 524288, FsNtfs, 512},
    {2097152, 524288, FsNtfs, 4096},
    {4194304, 524288, FsNtfs, 16384},
    {6291456, 524288, FsNtfs, 65536},
};
constexpr int kPlantedCount = int(sizeof kPlanted / sizeof kPlanted[0]);

// Files are written by the tests' libntfs-3g helper, built here.
bool MakeImage(const QString& dir, const QString& image)
{
    const QString tool = dir + QStringLiteral("/ntfs_fixture_tool");
    if (!Shell(QStringLiteral("cc -O1 -o '%1' '%2' -lntfs-3g").arg(tool, QStringLiteral(NTFS_FIXTURE_TOOL))))
        return false;
    if (!Shell(QStringLiteral("truncate -s %1 '%2'").arg(kSectors * 512).arg(image)))
        return false;
    for (const Planted& p : kPlanted) {
        const QString piece = dir + QStringLiteral("/piece");
        if (!Shell(QStringLiteral("rm -f '%1' && truncate -s %2 '%1' && mkntfs -q -F -Q -c %3 -p %4 -H 255 -S 63 '%1' "
                                  ">/dev/null 2>&1 && '%5' '%1' mkdir d -- many d %6 >/dev/null && "
                                  "dd if='%1' of='%7' bs=1M seek=%8 oflag=seek_bytes conv=notrunc,sparse "
                                  "status=none && rm '%1'")
                       .arg(piece)
                       .arg(p.count * 512)
                       .arg(p.cluster)
                       .arg(p.first)
                       .arg(tool)
                       .arg(kFilesPerVolume)
                       .arg(image)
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
        return RawScanBench::ScanOnly(QString::fromLocal8Bit(argv[2]), {FsNtfs}, planted);
    QCoreApplication app(argc, argv);
    RawScanBench::Figures f;
    RawScanBench::DenseFigures dense;
    if (!RawScanBench::Race(app, "bench_raw_scan_ntfs", "mkntfs, cc, libntfs-3g-dev", MakeImage,
                            QStringLiteral("FAT12|FAT16|FAT32|exFAT|HPFS - NTFS"), planted, kRounds, &f, &dense))
        return 1;
    printf("BENCH raw-scan-ntfs-4g ratio_to_testdisk=%.2f found=%d/%d rss_mib=%.1f our_process_s=%.3f "
           "testdisk_s=%.3f testdisk_found=%d/%d files=%d rounds=%d processors=%d load=%.1f\n",
           f.ratio, f.found, kPlantedCount, f.rssMiB, f.ours,
           f.theirs, f.theirFound, kPlantedCount, kPlantedCount * kFilesPerVolume, kRounds,
           Bench::ProcessorCount(), f.load);
    RawScanBench::PrintDense("raw-scan-ntfs-4g-dense", dense, kPlantedCount, kRounds);
    return 0;
}
