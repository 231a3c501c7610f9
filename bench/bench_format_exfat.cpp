// Quick format of a 64 GiB and of a 1 GiB sparse image as exFAT: the kernel's exFAT formatter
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

constexpr quint32 kSectorSize = 512;

struct Row {
    const char* name;
    quint64 bytes;
};
// The cast comes before the shift because 64 << 30 is 68719476736, too large for a 32-bit int.
const Row kRows[] = {{"format-exfat-64g", quint64(64) << 30}, {"format-exfat-1g", quint64(1) << 30}};

// The cluster shift the format job picks when none is given.
quint8 AutomaticClusterShift(quint64 bytes)
{
    // Bit n of the mask stands for clusters of 512 << n bytes. The two loops find the lowest and
    // highest set bits, and the result lies a third of the way up between them, rounded down: with
    // bits 0 to 16 set, (0 + 16) / 3 gives 5, so 16 KiB clusters.
    const quint32 mask = GetValidClusterSizes(FsExFat, kSectorSize, bytes / kSectorSize);
    int lo = 0, hi = 31;
    while (lo < 31 && !(mask & (1u << lo)))
        ++lo;
    while (hi > 0 && !(mask & (1u << hi)))
        --hi;
    return quint8((2 * lo + hi) / 3);
}

// Runs in the child process, and its return value becomes the exit code: 0 for a complete format,
// 1 for one that failed or stopped early, 2 when the image could not be opened.
int Format(const QString& image, quint8 clusterShift)
{
    CRoot* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, kSectorSize, 0, 0);
    if (!device)
        return 2;
    // The partition starts at sector 0 and spans the whole device, so the file system fills the
    // image with no partition table, as with mkfs.exfat given the bare file.
    auto* partition = new CPartition(device, nullptr, 0, device->GetTotalSectors(), FsUnknown);
    device->AttachPartition(partition);
    CFormatEXFAT formatter(partition, clusterShift, QStringLiteral("BENCH"), true, 0);
    int unit = 0;
    const quint64 total = formatter.Prepare(&unit);
    quint64 position = 0;
    // A total of 0 skips the loop and counts as a failure.
    bool ok = total != 0;
    while (ok) {
        quint64 sector = 0;
        unsigned count = 0;
        void* buffer = nullptr;
        formatter.GetNextBlock(position, &sector, &count, &buffer);
        // A null buffer ends the loop without clearing ok, so only the comparison of position with
        // total below tells a finished format from one cut short.
        if (!buffer)
            break;
        int error = 0;
        ok = partition->WriteSectors(sector, count, static_cast<const char*>(buffer), &error);
        position += count;
    }
    formatter.Finish();
    root->DeleteIfIdle();
    ok = ok && position == total;
    // fsync acts on the file, not on the descriptor, so a newly opened one also covers what was
    // written through the device.
    const int fd = open(QFile::encodeName(image).constData(), O_RDWR);
    ok = ok && fd >= 0 && fsync(fd) == 0;
    if (fd >= 0)
        close(fd);
    return ok ? 0 : 1;
}

bool FreshImage(const QString& path, quint64 bytes)
{
    // Removing the old file first drops its blocks; the resize then makes one large hole, so no
    // run starts on space allocated by the run before.
    QFile::remove(path);
    QFile file(path);
    const bool ok = file.open(QIODevice::WriteOnly) && file.resize(qint64(bytes));
    file.close();
    // Flushes pending writes now, so that the next timed process does not compete with them.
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
        for (const Row& row : kRows)
            std::printf("BENCH %s skipped=1 (mkfs.exfat not found)\n", row.name);
        return 0;
    }
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("format.img"));
    const QString self = QCoreApplication::applicationFilePath();
    // Text that is not a number converts to 0, which is raised to 1 round.
    const int rounds = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 5;
    int status = 0;
    for (const Row& row : kRows) {
        const quint8 shift = AutomaticClusterShift(row.bytes);
        // Our side takes the shift and mkfs.exfat the size in bytes: a shift of 6 becomes 32768.
        const QString clusterBytes = QString::number(kSectorSize << shift);
        Bench::Paired paired;
        const bool ok = Bench::RunPaired(
            rounds,
            [&] {
                return FreshImage(image, row.bytes)
                           ? Bench::RunProcess(self, {QStringLiteral("--format"), image, QString::number(shift)})
                           : Bench::Run();
            },
            [&] {
                return FreshImage(image, row.bytes)
                           ? Bench::RunProcess(mkfs, {QStringLiteral("-c"), clusterBytes, QStringLiteral("-L"),
                                                      QStringLiteral("BENCH"), image})
                           : Bench::Run();
            },
            &paired);
        QFile::remove(image);
        if (!ok) {
            std::printf("BENCH %s failed=1 (a format did not finish)\n", row.name);
            // A failed row does not stop the next one, but the exit code stays 1.
            status = 1;
            continue;
        }
        std::printf("BENCH %s ratio_to_mkfs=%.3f ours_s=%.4f mkfs_s=%.4f cluster_bytes=%s rounds=%d\n", row.name,
                    Bench::Median(paired.ratios), Bench::Median(paired.ourSeconds), Bench::Median(paired.theirSeconds),
                    qPrintable(clusterBytes), rounds);
    }
    return status;
}
