// ISO 9660 listing: an image of 20,000 files in 20 folders with a Joliet tree
// (genisoimage -J), mounted and listed entry by entry (this program started
// again with --list) against "isoinfo -l -J" on the same image:
//   iso-list-20k  goal: ratio at most 1
// Both sides are whole processes writing to a pipe that is read and thrown away,
// over the same image in the page cache; paired rounds in alternating order,
// the figures their medians.

#include "BenchListing.h"
#include "BenchSupport.h"

#include "CDevice.h"
#include "CEntry.h"
#include "CVolume.h"
#include "Root/CRoot.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kFolders = 20;
constexpr int kFiles = 20000;
constexpr int kRuns = 21;

using Bench::Tool;

bool MakeImage(const QString& tree, const QString& image)
{
    // The tree is set-up, not what is timed.
    if (!Bench::MakeTree(tree, kFolders, kFiles / kFolders, "/folder-%02d", "/file number %04d.txt"))
        return false;
    QProcess maker;
    maker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    maker.start(Tool(QStringLiteral("genisoimage")),
                {QStringLiteral("-quiet"), QStringLiteral("-J"), QStringLiteral("-o"), image, tree});
    return maker.waitForFinished(600000) && maker.exitStatus() == QProcess::NormalExit && maker.exitCode() == 0;
}

int List(const QString& image)
{
    auto* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindOptical, 2048, 0, 0);
    CVolume* volume = device && device->GetVolumeCount() == 1 ? device->GetVolume(0) : nullptr;
    if (!volume || !volume->GetRootEntry())
        return 1;
    Bench::WalkAsFls(volume->GetRootEntry(), QByteArray(), stdout);
    std::fflush(stdout);
    root->DeleteIfIdle();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The listing child runs no event loop: it starts without the application object.
    if (argc == 3 && QByteArray(argv[1]) == "--list")
        return List(QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);

    const QString isoinfo = Tool(QStringLiteral("isoinfo"));
    if (isoinfo.isEmpty() || Tool(QStringLiteral("genisoimage")).isEmpty()) {
        std::printf("BENCH iso-list-20k skipped=1 (isoinfo or genisoimage not found)\n");
        return 0;
    }
    QTemporaryDir dir(Bench::ListScratch("bench_iso_list"));
    const QString image = dir.filePath(QStringLiteral("many.iso"));
    if (!MakeImage(dir.filePath(QStringLiteral("tree")), image)) {
        std::printf("BENCH iso-list-20k failed=1 (the image could not be made)\n");
        return 1;
    }
    Bench::ListingRounds r;
    if (!Bench::PairListings(image, isoinfo, {QStringLiteral("-l"), QStringLiteral("-J"), QStringLiteral("-i"), image},
                             kRuns, &r)) {
        std::printf("BENCH iso-list-20k failed=1 (a listing failed)\n");
        return 1;
    }
    if (r.ourLines < kFiles + kFolders) {
        std::printf("BENCH iso-list-20k failed=1 (listed %lld of %d entries)\n",
                    static_cast<long long>(r.ourLines), kFiles + kFolders);
        return 1;
    }
    std::printf("BENCH iso-list-20k ratio_to_isoinfo=%.2f ours_s=%.3f isoinfo_s=%.3f entries=%lld\n",
                Bench::Median(r.ratios), Bench::Median(r.ours), Bench::Median(r.theirs),
                static_cast<long long>(r.ourLines));
    return 0;
}
