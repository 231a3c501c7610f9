// A quick FAT32 format of a 32 GiB sparse image and a FAT16 format of a 1 GiB
// one: our format job against mkfs.fat -F 32 or -F 16, each a whole process
// formatting the same kind of image (an MBR partition from 1 MiB to the end,
// freshly made before every run) with the same cluster size, so that both
// write the same FATs. Paired rounds, the order alternating, the first pair
// not counted. Prints
//   BENCH format-fat32-32g ratio_to_mkfs=<ours / mkfs.fat, median of rounds> ...
//   BENCH format-fat16-1g ...
// Run as "bench_format_fat32 format <image> <kind> <cluster shift>" it is our side.

#include "BenchSupport.h"

#include "CDevice.h"
#include "CPartition.h"
#include "CProcess.h"
#include "FileSystemRecognition.h"
#include "KernelHelpers.h"
#include "Root/CRoot.h"
#include "Thread_FormatVolume.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

constexpr quint32 kFirstSector = 2048;
constexpr int kRounds = 7;

struct Row {
    const char* name;
    quint64 bytes;
    FileSystemKind kind;
    quint8 type;
};
const Row kRows[] = {{"format-fat32-32g", quint64(32) << 30, FsFat32, 0x0C},
                     {"format-fat16-1g", quint64(1) << 30, FsFat, 0x06}};

// The cluster shift the format job picks when none is given (2 KiB for
// 32 GiB of FAT32), given to both sides.
int AutomaticShift(const Row& row)
{
    const quint32 mask = GetValidClusterSizesEx(row.kind, 512, 512, row.bytes / 512 - kFirstSector);
    int lowest = 0;
    while (lowest < 31 && !(mask & (1u << lowest)))
        ++lowest;
    return (2 * lowest + GetLog2(mask)) / 3;
}

bool MakeImage(const QString& path, const Row& row)
{
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(row.bytes)))
        return false;
    QByteArray mbr(512, '\0');
    const quint32 count = quint32(row.bytes / 512 - kFirstSector);
    auto put32 = [&](int at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            mbr[at + i] = char(value >> (8 * i));
    };
    mbr[446 + 1] = 1;
    mbr[446 + 2] = 1;
    mbr[446 + 4] = char(row.type);
    mbr[446 + 5] = char(0xFE);
    mbr[446 + 6] = char(0xFF);
    mbr[446 + 7] = char(0xFF);
    put32(446 + 8, kFirstSector);
    put32(446 + 12, count);
    mbr[510] = char(0x55);
    mbr[511] = char(0xAA);
    return file.write(mbr) == mbr.size();
}

// Our side: the format job on the image's partition, quick, label "BENCH".
int FormatWithJob(const QString& image, FileSystemKind kind, int shift)
{
    CRoot* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
    auto* partition = device ? dynamic_cast<CPartition*>(device->FindPartition(kFirstSector, true)) : nullptr;
    if (!partition)
        return 2;
    QThread* job = Thread_FormatVolume::Start(partition, kind, quint8(shift), QStringLiteral("BENCH"), true);
    if (!job)
        return 3;
    // Woken by the job's end rather than by polling, which would add up to a
    // poll interval to every run.
    QEventLoop loop;
    QObject::connect(job, &QThread::finished, &loop, &QEventLoop::quit);
    if (!job->isFinished())
        loop.exec();
    QCoreApplication::processEvents();
    const int stop = static_cast<CProcess*>(job)->GetStopCode();
    root->DeleteIfIdle();
    return stop == 0 ? 0 : 4;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 4 && args[0] == QLatin1String("format"))
        return FormatWithJob(args[1], FileSystemKind(args[2].toInt()), args[3].toInt());

    const QString mkfs = Bench::Tool(QStringLiteral("mkfs.fat"));
    QTemporaryDir dir;
    if (mkfs.isEmpty() || !dir.isValid()) {
        for (const Row& row : kRows)
            std::printf("BENCH %s failed=1 (no mkfs.fat or no folder)\n", row.name);
        return 1;
    }
    const QString image = dir.filePath(QStringLiteral("disk.img"));
    const QString self = app.applicationFilePath();
    int status = 0;
    for (const Row& row : kRows) {
        const int shift = AutomaticShift(row);
        auto ours = [&] {
            if (!MakeImage(image, row))
                return Bench::Run();
            sync();
            return Bench::RunProcess(self, {"format", image, QString::number(int(row.kind)), QString::number(shift)});
        };
        auto theirs = [&] {
            if (!MakeImage(image, row))
                return Bench::Run();
            sync();
            return Bench::RunProcess(mkfs, {"--offset", QString::number(kFirstSector), "-F",
                                            row.kind == FsFat32 ? "32" : "16", "-s", QString::number(1 << shift),
                                            "-n", "BENCH", image});
        };
        Bench::Paired paired;
        const bool ok = Bench::RunPaired(kRounds, ours, theirs, &paired);
        QFile::remove(image);
        if (!ok) {
            std::printf("BENCH %s failed=1 (a run failed)\n", row.name);
            status = 1;
            continue;
        }
        std::printf("BENCH %s ratio_to_mkfs=%.3f min=%.3f max=%.3f ours_s=%.4f mkfs_s=%.4f cluster_bytes=%d rounds=%d\n",
                    row.name, Bench::Median(paired.ratios), Bench::Min(paired.ratios), Bench::Max(paired.ratios),
                    Bench::Median(paired.ourSeconds), Bench::Median(paired.theirSeconds), 512 << shift, kRounds);
    }
    return status;
}
