// Quick NTFS format of a 64 GiB and of a 1 GiB sparse image: our formatter,
// driven the way the format job drives it, against mkntfs -Q -F with the same
// cluster size; both whole processes, in alternating order, on a fresh sparse
// image each run.
//
// Our side is this program itself, started as "bench_format_ntfs --format <image>".

#include "BenchSupport.h"

#include "CDevice.h"
#include "CPartition.h"
#include "FS/NTFS/CFormatNTFS.h"
#include "Root/CRoot.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

constexpr int kRounds = 7;

struct Row {
    const char* name;
    quint64 bytes;
};
const Row kRows[] = {{"format-ntfs-64g", quint64(64) << 30}, {"format-ntfs-1g", quint64(1) << 30}};

// The result becomes the process's exit code: 0 when the whole layout was written and flushed, 2
// when the image doesn't open, 3 when a write fails, 4 when the layout is empty, ends early or
// can't be flushed.
int FormatImage(const QString& path)
{
    CRoot* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {path}, DeviceKindFixed, 512, 0, 0);
    if (!device)
        return 2;
    // Declared outside the block so that it outlives it: the formatter and the partition, which
    // use the device, must be gone before the root is asked to delete itself.
    int status = 0;
    {
        // Starts at sector 0 and covers the whole device, so the volume fills the image with no
        // partition table before it.
        std::unique_ptr<CPartition> partition(
            new CPartition(device, nullptr, 0, device->GetTotalSectors(), int(FsUnknown)));
        // 4 KiB clusters, as mkntfs picks for this size.
        CFormatNTFS formatter(partition.get(), 3, QString(), true, 0);
        int unit = 0;
        const quint64 total = formatter.Prepare(&unit);
        quint64 position = 0;
        // A total of 0 skips the loop and ends as status 4 below.
        while (total) {
            quint64 sector = 0;
            unsigned count = 0;
            void* buffer = nullptr;
            formatter.GetNextBlock(position, &sector, &count, &buffer);
            if (!buffer)
                break;
            int error = 0;
            if (!partition->WriteSectors(sector, count, static_cast<const char*>(buffer), &error)) {
                status = 3;
                break;
            }
            // Counted in sectors, like the total, so the formatter alone decides how large each
            // block is.
            position += count;
        }
        int error = 0;
        // A failed write leaves the position short of the total, so the flush is skipped and
        // status 3 is kept; a null buffer before the end gives 4.
        if (total == 0 || position != total || !partition->Flush(&error))
            status = status ? status : 4;
        formatter.Finish();
    }
    root->DeleteIfIdle();
    return status;
}

bool Fresh(const QString& path, quint64 bytes)
{
    // Removing the old file first drops the blocks the previous run allocated; the resize then
    // only sets the length, which leaves the new file sparse.
    QFile::remove(path);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(qint64(bytes));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--format")
        return FormatImage(QString::fromLocal8Bit(argv[2]));

    const QString mkntfs = Bench::Tool(QStringLiteral("mkntfs"));
    if (mkntfs.isEmpty()) {
        for (const Row& row : kRows)
            std::printf("BENCH %s skipped=1 (mkntfs not found)\n", row.name);
        // A missing mkntfs counts as skipped, not failed, with one line for each row.
        return 0;
    }
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("v.img"));
    const QString self = QCoreApplication::applicationFilePath();
    int status = 0;
    for (const Row& row : kRows) {
        Bench::Paired paired;
        const bool ok = Bench::RunPaired(
            kRounds,
            [&] {
                Bench::Run run;
                if (Fresh(image, row.bytes))
                    run = Bench::RunProcess(self, {QStringLiteral("--format"), image});
                return run;
            },
            [&] {
                Bench::Run run;
                if (Fresh(image, row.bytes))
                    run = Bench::RunProcess(mkntfs, {QStringLiteral("-Q"), QStringLiteral("-F"), QStringLiteral("-q"),
                                                     QStringLiteral("-c"), QStringLiteral("4096"), image});
                return run;
            },
            &paired);
        QFile::remove(image);
        if (!ok) {
            std::printf("BENCH %s failed=1 (a run failed)\n", row.name);
            status = 1;
            // The other size still runs; the failure shows in the exit code at the end.
            continue;
        }
        // The ratio is the median of the rounds' ratios, not the quotient of the two median times,
        // so it can differ from ours_s / mkntfs_s.
        std::printf("BENCH %s ratio_to_mkntfs=%.2f min=%.2f max=%.2f ours_s=%.4f mkntfs_s=%.4f rounds=%d\n", row.name,
                    Bench::Median(paired.ratios), Bench::Min(paired.ratios), Bench::Max(paired.ratios),
                    Bench::Median(paired.ourSeconds), Bench::Median(paired.theirSeconds), kRounds);
    }
    return status;
}
