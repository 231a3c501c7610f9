// The raw scan for lost FAT and exFAT volumes: a 4 GiB sparse disk with no
// partition table holding eight lost volumes (two each of FAT12, FAT16, FAT32
// and exFAT, at 512 MiB steps), scanned with the FAT, FAT32 and exFAT families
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
// Prints BENCH raw-scan-fat-4g ratio_to_testdisk=<ours / testdisk> found=<found>/<planted>.
// Prints BENCH raw-scan-fat-4g-dense ratio_to_cat=<ours / cat> ratio_to_testdisk=<ours / testdisk> found=<found>/<planted>.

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
const Planted kPlanted[] = {
    {2048, 8192, FsFat, "mkfs.fat -F 12"},         {1048576, 65536, FsFat, "mkfs.fat -F 16"},
    {2097152, 81920, FsFat32, "mkfs.fat -F 32 -s 1"}, {3145728, 32768, FsExFat, "mkfs.exfat"},
    {4194304, 8192, FsFat, "mkfs.fat -F 12"},      {5242880, 65536, FsFat, "mkfs.fat -F 16"},
    {6291456, 81920, FsFat32, "mkfs.fat -F 32 -s 1"}, {7340032, 32768, FsExFat, "mkfs.exfat"},
};
constexpr int kPlantedCount = int(sizeof kPlanted / sizeof kPlanted[0]);

bool MakeImage(const QString& dir, const QString& image)
{
    if (!Shell(QStringLiteral("truncate -s %1 '%2'").arg(kSectors * 512).arg(image)))
        return false;
    for (const Planted& p : kPlanted) {
        const QString piece = dir + QStringLiteral("/piece");
        if (!Shell(QStringLiteral("rm -f '%1' && truncate -s %2 '%1' && %3 '%1' >/dev/null && "
                                  "dd if='%1' of='%4' bs=512 seek=%5 conv=notrunc,sparse status=none && rm '%1'")
                       .arg(piece)
                       .arg(p.count * 512)
                       .arg(QLatin1String(p.mkfs), image)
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
        return RawScanBench::ScanOnly(QString::fromLocal8Bit(argv[2]), {FsFat, FsFat32, FsExFat}, planted);
    QCoreApplication app(argc, argv);
    RawScanBench::Figures f;
    RawScanBench::DenseFigures dense;
    if (!RawScanBench::Race(app, "bench_raw_scan_fat", "mkfs.fat, mkfs.exfat", MakeImage,
                            QStringLiteral("FAT12|FAT16|FAT32|exFAT|HPFS - NTFS"), planted, kRounds, &f, &dense))
        return 1;
    printf("BENCH raw-scan-fat-4g ratio_to_testdisk=%.2f found=%d/%d our_process_s=%.3f testdisk_s=%.3f "
           "testdisk_found=%d/%d rounds=%d processors=%d load=%.1f\n",
           f.ratio, f.found, kPlantedCount, f.ours, f.theirs, f.theirFound,
           kPlantedCount, kRounds, Bench::ProcessorCount(), f.load);
    RawScanBench::PrintDense("raw-scan-fat-4g-dense", dense, kPlantedCount, kRounds);
    return 0;
}
