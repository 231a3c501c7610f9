// A quick FAT32 format of a 32 GiB sparse image: our format job against
// mkfs.fat -F 32, each a whole process formatting the same kind of image (an
// MBR partition from 1 MiB to the end, freshly made before every run) with the
// same cluster size, so that both write the same FATs. Paired rounds, the order
// alternating, the first pair not counted. Prints
//   BENCH format-fat32-32g ratio_to_mkfs=<ours / mkfs.fat, median of rounds> ...
// Run as "bench_format_fat32 format <image> <cluster shift>" it is our side.

#include "BenchSupport.h"

#include "CDevice.h"
#include "CPartition.h"
#include "CProcess.h"
#include "Root/CRoot.h"
#include "Thread_FormatVolume.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

constexpr quint64 kImageBytes = quint64(32) << 30;
constexpr quint32 kFirstSector = 2048;
constexpr int kRounds = 7;

bool MakeImage(const QString& path)
{
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(kImageBytes)))
        return false;
    QByteArray mbr(512, '\0');
    const quint32 count = quint32(kImageBytes / 512 - kFirstSector);
    auto put32 = [&](int at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            mbr[at + i] = char(value >> (8 * i));
    };
    mbr[446 + 1] = 1;
    mbr[446 + 2] = 1;
    mbr[446 + 4] = char(0x0C);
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
int FormatWithJob(const QString& image, int shift)
{
    CRoot* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
    auto* partition = device ? dynamic_cast<CPartition*>(device->FindPartition(kFirstSector, true)) : nullptr;
    if (!partition)
        return 2;
    QThread* job = Thread_FormatVolume::Start(partition, FsFat32, quint8(shift), QStringLiteral("BENCH"), true);
    if (!job)
        return 3;
    while (!job->isFinished()) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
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
    if (args.size() == 3 && args[0] == QLatin1String("format"))
        return FormatWithJob(args[1], args[2].toInt());

    const QString mkfs = Bench::Tool(QStringLiteral("mkfs.fat"));
    QTemporaryDir dir;
    if (mkfs.isEmpty() || !dir.isValid()) {
        std::printf("BENCH format-fat32-32g failed=1 (no mkfs.fat or no folder)\n");
        return 1;
    }
    // Our automatic cluster size for 32 GiB (2 KiB), given to both sides.
    const int shift = 2;
    const QString image = dir.filePath(QStringLiteral("disk.img"));
    const QString self = app.applicationFilePath();
    auto ours = [&] {
        if (!MakeImage(image))
            return Bench::Run();
        sync();
        return Bench::RunProcess(self, {"format", image, QString::number(shift)});
    };
    auto theirs = [&] {
        if (!MakeImage(image))
            return Bench::Run();
        sync();
        return Bench::RunProcess(mkfs, {"--offset", QString::number(kFirstSector), "-F", "32", "-s",
                                        QString::number(1 << shift), "-n", "BENCH", image});
    };
    Bench::Paired paired;
    const bool ok = Bench::RunPaired(kRounds, ours, theirs, &paired);
    QFile::remove(image);
    if (!ok) {
        std::printf("BENCH format-fat32-32g failed=1 (a run failed)\n");
        return 1;
    }
    std::printf("BENCH format-fat32-32g ratio_to_mkfs=%.3f min=%.3f max=%.3f ours_s=%.3f mkfs_s=%.3f "
                "cluster_bytes=%d rounds=%d\n",
                Bench::Median(paired.ratios), Bench::Min(paired.ratios), Bench::Max(paired.ratios),
                Bench::Median(paired.ourSeconds), Bench::Median(paired.theirSeconds), 512 << shift, kRounds);
    return 0;
}
