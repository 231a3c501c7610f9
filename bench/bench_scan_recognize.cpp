// The device scan's recognition pass: a 1 GiB sfdisk disk with a FAT32, an
// NTFS and an ext4 volume (the rest of it filled with varied bytes), scanned
// with every file-system family selected and no file type, so that every
// sector goes through recognition, against cat of the same image to
// /dev/null. Both sides are whole processes timed alike, from fork to exit:
// ours (this program started with --scan) opens the image as a program does,
// which reads its partition table and mounts its volumes, then runs the device
// scan job to its end; cat reads the image to nothing. The image is in the
// page cache for both (one pair first, not counted); paired rounds alternate
// their order; figures are medians. Our side must find the metadata sectors
// of the three volumes.
// Prints BENCH scan-recognize-1g ratio_to_cat=<our process seconds / cat seconds>,
// with the scan job's own seconds beside it (the rest of our process is start,
// open and mount).

#include "BenchSupport.h"

#include "CDevice.h"
#include "CScanner.h"
#include "Root/CRoot.h"
#include "Thread_ScanDevice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kRounds = 7;
constexpr quint64 kSectors = 2097152;
struct Piece {
    const char* name;
    quint64 first, count;
    const char* type;
};
const Piece kPieces[] = {{"fat", 2048, 409600, "c"}, {"ntfs", 413696, 614400, "7"}, {"ext", 1030144, 819200, "83"}};

// Opens the image, scans all of it and prints the metadata hits and the scan
// job's own seconds; the measured side.
int ScanOnly(const QString& image)
{
    auto* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
    if (!device)
        return 1;
    int hits = 0;
    double seconds = 0;
    {
        CScanner scanner(device, {0}, {device->GetTotalSectors()},
                         {FsFat, FsFat32, FsExFat, FsNtfs, FsHfsPlus, FsJfs, FsExt2, FsExt3, FsExt4, FsUfs, FsReFS,
                          FsApfs, FsZfs, FsBtrfs, FsXfs},
                         false, false, nullptr, {}, QString(), false);
        const auto start = std::chrono::steady_clock::now();
        Thread_ScanDevice* job = Thread_ScanDevice::Start(&scanner);
        if (!job)
            return 1;
        job->wait();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        QCoreApplication::processEvents();
        if (scanner.GetProgress(nullptr, nullptr) != device->GetTotalSectors())
            return 1;
        hits = int(scanner.GetMetadataHitCount());
    }
    printf("%d %.6f\n", hits, seconds);
    root->DeleteIfIdle();
    return 0;
}

bool Run(const QString& program, const QStringList& args, QByteArray* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit)
        return false;
    if (output)
        *output = process.readAll();
    return process.exitCode() == 0;
}

bool Shell(const QString& command)
{
    return Run(QStringLiteral("bash"), {QStringLiteral("-c"), command});
}

bool MakeImage(const QString& dir, const QString& image)
{
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, '\0');
    quint32 state = 12345;
    for (quint64 done = 0; done < kSectors * 512; done += quint64(block.size())) {
        for (int i = 0; i < block.size(); i += 4) {
            state = state * 214013u + 2531011u;
            memcpy(block.data() + i, &state, 4);
        }
        if (file.write(block) != block.size())
            return false;
    }
    file.close();
    QString table = QStringLiteral("label: dos\\n");
    for (const Piece& p : kPieces)
        table += QStringLiteral("start=%1, size=%2, type=%3\\n").arg(p.first).arg(p.count).arg(QLatin1String(p.type));
    if (!Shell(QStringLiteral("printf '%1' | sfdisk -q '%2'").arg(table, image)))
        return false;
    for (const Piece& p : kPieces) {
        const QString piece = dir + QLatin1Char('/') + QLatin1String(p.name);
        if (!Shell(QStringLiteral("dd if='%1' of='%2' bs=512 skip=%3 count=%4 status=none")
                       .arg(image, piece)
                       .arg(p.first)
                       .arg(p.count)))
            return false;
        QString mkfs;
        if (QLatin1String(p.name) == QLatin1String("fat"))
            mkfs = QStringLiteral("mkfs.fat -F 32 '%1' >/dev/null").arg(piece);
        else if (QLatin1String(p.name) == QLatin1String("ntfs"))
            mkfs = QStringLiteral("mkntfs -F -q -Q -p %2 -H 255 -S 63 '%1' >/dev/null 2>&1").arg(piece).arg(p.first);
        else
            mkfs = QStringLiteral("mkfs.ext4 -q -F '%1' >/dev/null 2>&1").arg(piece);
        if (!Shell(QStringLiteral("PATH=$PATH:/usr/sbin:/sbin ") + mkfs))
            return false;
        if (!Shell(QStringLiteral("dd if='%1' of='%2' bs=512 seek=%3 conv=notrunc status=none && rm '%1'")
                       .arg(piece, image)
                       .arg(p.first)))
            return false;
    }
    return true;
}

double LoadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The scanning child runs no event loop: it starts without the application object.
    if (argc == 3 && QByteArray(argv[1]) == "--scan")
        return ScanOnly(QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();

    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("disk.img"));
    if (!dir.isValid() || !MakeImage(dir.path(), image)) {
        fprintf(stderr, "bench_scan_recognize: could not make the image (sfdisk, mkfs.fat, mkntfs, mkfs.ext4)\n");
        return 1;
    }
    const QString self = app.applicationFilePath();
    const QStringList ourArgs{QStringLiteral("--scan"), image};
    QByteArray found;
    // FAT32 boot sector and copy, NTFS boot sector and copy, ext4 superblocks.
    if (!Run(self, ourArgs, &found) || found.split(' ').value(0).toInt() < 5) {
        fprintf(stderr, "bench_scan_recognize: the scan failed or missed metadata: %s\n", found.constData());
        return 1;
    }

    Bench::WarmCache(image);
    std::vector<double> ratios, scans, ours, cat;
    const QString output = QDir(dir.path()).filePath(QStringLiteral("scan.out"));
    for (int round = -1; round < kRounds; ++round) {
        Bench::Run a, b;
        if (round % 2 == 0) {
            a = Bench::RunProcess(self, ourArgs, output);
            b = Bench::RunProcess(QStringLiteral("cat"), {image});
        } else {
            b = Bench::RunProcess(QStringLiteral("cat"), {image});
            a = Bench::RunProcess(self, ourArgs, output);
        }
        QFile result(output);
        const QList<QByteArray> fields = result.open(QIODevice::ReadOnly) ? result.readAll().trimmed().split(' ')
                                                                          : QList<QByteArray>();
        const double scan = fields.value(1).toDouble();
        if (!a.ok || !b.ok || scan <= 0) {
            fprintf(stderr, "bench_scan_recognize: a run failed\n");
            return 1;
        }
        if (round < 0)
            continue;
        ratios.push_back(a.seconds / b.seconds);
        scans.push_back(scan);
        ours.push_back(a.seconds);
        cat.push_back(b.seconds);
    }
    printf("BENCH scan-recognize-1g ratio_to_cat=%.2f our_process_s=%.3f cat_s=%.3f scan_job_s=%.3f "
           "metadata_hits=%d rounds=%d processors=%d load=%.1f\n",
           Bench::Median(ratios), Bench::Median(ours), Bench::Median(cat), Bench::Median(scans),
           found.split(' ').value(0).toInt(), kRounds, Bench::ProcessorCount(), LoadAverage());
    return 0;
}
