// Listing every entry of a Btrfs volume holding 100,000 files in 100
// folders (made by mkfs.btrfs --rootdir): the kernel (this program started
// again with --list, opening the image and writing the path of every entry
// read folder by folder) against a dry run of btrfs restore, which walks the
// same folders and names every entry it would write ("btrfs restore -D -v -v"
// over the same image). Both are whole processes writing to a file, over the
// same image in the page cache; paired rounds in alternating order, the
// figures their medians.
//   btrfs-list-100k  ratio_to_restore: our time over the dry run's (below 1: faster)
// Both listings must name every file.

#include "BenchListing.h"
#include "BenchSupport.h"
#include "ExtBenchImage.h"

#include "CDevice.h"
#include "CEntry.h"
#include "CVolume.h"
#include "Root/CRoot.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 1000;
constexpr int kRounds = 7;
const char* const kName = "btrfs-list-100k";

int List(const QString& image)
{
    auto* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
    if (!device || device->GetVolumeCount() != 1)
        return 1;
    int files = 0;
    Bench::WalkWithSizes(device->GetVolume(0)->GetRootEntry(), QByteArray(), stdout, &files);
    std::fflush(stdout);
    root->DeleteIfIdle();
    return files == kFolders * kFilesPerFolder ? 0 : 2;
}

int Fail(const char* why)
{
    std::printf("BENCH %s failed=1 (%s)\n", kName, why);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--list")
        return List(QString::fromLocal8Bit(argv[2]));

    const QString btrfs = Bench::Tool(QStringLiteral("btrfs"));
    const QString mkfs = Bench::Tool(QStringLiteral("mkfs.btrfs"));
    if (btrfs.isEmpty() || mkfs.isEmpty()) {
        std::printf("BENCH %s skipped=1 (btrfs or mkfs.btrfs not found)\n", kName);
        return 0;
    }
    QTemporaryDir dir;
    QTemporaryDir treeDir(ExtBench::ScratchTemplate(QStringLiteral("bench_btrfs_list")));
    if (!dir.isValid() || !treeDir.isValid())
        return Fail("no scratch folder");
    const QString tree = treeDir.filePath(QStringLiteral("tree"));
    const QString image = dir.filePath(QStringLiteral("list.img"));
    {
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(1) << 30))
            return Fail("no image file");
    }
    if (!ExtBench::MakeTree(tree, kFolders, kFilesPerFolder, [](int, int i) { return QByteArray::number(i); })
        || !ExtBench::RunTool(mkfs, {QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("-r"), tree, image}))
        return Fail("the image could not be made");
    QDir(tree).removeRecursively();
    Bench::WarmCache(image);

    const QString self = QCoreApplication::applicationFilePath();
    const QString ourListing = dir.filePath(QStringLiteral("ours.txt"));
    const QString theirListing = dir.filePath(QStringLiteral("theirs.txt"));
    const QStringList restoreArgs{QStringLiteral("restore"), QStringLiteral("-D"), QStringLiteral("-v"),
                                  QStringLiteral("-v"), image, dir.filePath(QStringLiteral("restored"))};
    const auto ours = [&] { return Bench::RunProcess(self, {QStringLiteral("--list"), image}, ourListing); };
    const auto theirs = [&] { return Bench::RunProcess(btrfs, restoreArgs, theirListing); };
    Bench::Paired paired;
    if (!Bench::RunPaired(kRounds, ours, theirs, &paired))
        return Fail("a listing failed");
    QFile listing(theirListing);
    const int named = listing.open(QIODevice::ReadOnly) ? int(listing.readAll().count("\nRestoring ")) : 0;
    if (named < kFolders * (kFilesPerFolder + 1)) {
        std::printf("BENCH %s failed=1 (the dry run named %d entries)\n", kName, named);
        return 1;
    }
    std::printf("BENCH %s ratio_to_restore=%.2f ours_s=%.3f restore_s=%.3f files=%d\n", kName,
                Bench::Median(paired.ratios), Bench::Median(paired.ourSeconds), Bench::Median(paired.theirSeconds),
                kFolders * kFilesPerFolder);
    return 0;
}
