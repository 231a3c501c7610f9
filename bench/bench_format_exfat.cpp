// Quick format of a 64 GiB sparse image as exFAT: the kernel's exFAT formatter
// (this program started again with --format, driving the formatter through the
// format job's loop: Prepare, each block written with the partition's
// WriteSectors, Finish) against mkfs.exfat, both whole processes over a fresh
// sparse file with the same cluster size, in alternating order. mkfs.exfat
// ends with an fsync of the image, so our side does too.

#include "BenchSupport.h"

#include "CDevice.h"
#include "CPartition.h"
#include "FS/EXFAT/CFormatEXFAT.h"
#include "FileSystemRecognition.h"
#include "KernelEnums.h"
#include "Root/CRoot.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr quint64 kImageBytes = quint64(64) << 30;
constexpr quint32 kSectorSize = 512;

// The cluster shift the format job picks when none is given.
quint8 AutomaticClusterShift()
{
    const quint32 mask = GetValidClusterSizes(FsExFat, kSectorSize, kImageBytes / kSectorSize);
    int lo = 0, hi = 31;
    while (lo < 31 && !(mask & (1u << lo)))
        ++lo;
    while (hi > 0 && !(mask & (1u << hi)))
        --hi;
    return quint8((2 * lo + hi) / 3);
}

int Format(const QString& image, quint8 clusterShift)
{
    CRoot* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, kSectorSize, 0, 0);
    if (!device)
        return 2;
    auto* partition = new CPartition(device, nullptr, 0, device->GetTotalSectors(), FsUnknown);
    device->AttachPartition(partition);
    CFormatEXFAT formatter(partition, clusterShift, QStringLiteral("BENCH"), true, 0);
    int unit = 0;
    const quint64 total = formatter.Prepare(&unit);
    quint64 position = 0;
    bool ok = total != 0;
    while (ok) {
        quint64 sector = 0;
        unsigned count = 0;
        void* buffer = nullptr;
        formatter.GetNextBlock(position, &sector, &count, &buffer);
        if (!buffer)
            break;
        int error = 0;
        ok = partition->WriteSectors(sector, count, static_cast<const char*>(buffer), &error);
        position += count;
    }
    formatter.Finish();
    root->DeleteIfIdle();
    ok = ok && position == total;
    const int fd = open(QFile::encodeName(image).constData(), O_RDWR);
    ok = ok && fd >= 0 && fsync(fd) == 0;
    if (fd >= 0)
        close(fd);
    return ok ? 0 : 1;
}

bool FreshImage(const QString& path)
{
    QFile::remove(path);
    QFile file(path);
    const bool ok = file.open(QIODevice::WriteOnly) && file.resize(qint64(kImageBytes));
    file.close();
    sync();
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--format")
        return Format(QString::fromLocal8Bit(argv[2]), quint8(QByteArray(argv[3]).toInt()));

    const QString mkfs = Bench::Tool(QStringLiteral("mkfs.exfat"));
    if (mkfs.isEmpty()) {
        std::printf("BENCH format-exfat-64g skipped=1 (mkfs.exfat not found)\n");
        return 0;
    }
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("format.img"));
    const quint8 shift = AutomaticClusterShift();
    const QString clusterBytes = QString::number(kSectorSize << shift);
    const QString self = QCoreApplication::applicationFilePath();
    const int rounds = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 5;

    Bench::Paired paired;
    const bool ok = Bench::RunPaired(
        rounds,
        [&] {
            return FreshImage(image) ? Bench::RunProcess(self, {QStringLiteral("--format"), image, QString::number(shift)})
                                     : Bench::Run();
        },
        [&] {
            return FreshImage(image)
                       ? Bench::RunProcess(mkfs, {QStringLiteral("-c"), clusterBytes, QStringLiteral("-L"),
                                                  QStringLiteral("BENCH"), image})
                       : Bench::Run();
        },
        &paired);
    QFile::remove(image);
    if (!ok) {
        std::printf("BENCH format-exfat-64g failed=1 (a format did not finish)\n");
        return 1;
    }
    std::printf("BENCH format-exfat-64g ratio_to_mkfs=%.3f ours_s=%.4f mkfs_s=%.4f cluster_bytes=%s rounds=%d\n",
                Bench::Median(paired.ratios), Bench::Median(paired.ourSeconds), Bench::Median(paired.theirSeconds),
                qPrintable(clusterBytes), rounds);
    return 0;
}
