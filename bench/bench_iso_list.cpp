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
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kFolders = 20;
constexpr int kFiles = 20000;
constexpr int kRuns = 21;

using Bench::Tool;

bool MakeImage(const QString& tree, const QString& image)
{
    // Bare system calls, one process: the tree is set-up, not what is timed.
    const QByteArray base = QFile::encodeName(tree);
    if (!QDir().mkpath(tree))
        return false;
    std::string path(base.constData(), size_t(base.size()));
    for (int f = 0; f < kFolders; ++f) {
        char folder[32];
        std::snprintf(folder, sizeof folder, "/folder-%02d", f);
        path.resize(size_t(base.size()));
        path += folder;
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        const size_t at = path.size();
        for (int i = 0; i < kFiles / kFolders; ++i) {
            char name[40];
            std::snprintf(name, sizeof name, "/file number %04d.txt", i);
            path.resize(at);
            path += name;
            char text[16];
            const int length = std::snprintf(text, sizeof text, "%d", i);
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0)
                return false;
            const bool written = ::write(fd, text, size_t(length)) == length;
            if (::close(fd) != 0 || !written)
                return false;
        }
    }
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
    const QString self = QCoreApplication::applicationFilePath();
    const QStringList ourArgs{QStringLiteral("--list"), image};
    const QStringList peerArgs{QStringLiteral("-l"), QStringLiteral("-J"), QStringLiteral("-i"), image};
    std::vector<double> ours, theirs, ratios;
    qint64 ourLines = 0, theirLines = 0;
    // The first pair warms the cache.
    for (int run = 0; run <= kRuns; ++run) {
        double a = -1, b = -1;
        if (run % 2 == 0) {
            a = Bench::TimeDrained(self, ourArgs, &ourLines);
            b = Bench::TimeDrained(isoinfo, peerArgs, &theirLines);
        } else {
            b = Bench::TimeDrained(isoinfo, peerArgs, &theirLines);
            a = Bench::TimeDrained(self, ourArgs, &ourLines);
        }
        if (a < 0 || b < 0) {
            std::printf("BENCH iso-list-20k failed=1 (a listing failed)\n");
            return 1;
        }
        if (run > 0) {
            ours.push_back(a);
            theirs.push_back(b);
            ratios.push_back(a / b);
        }
    }
    if (ourLines < kFiles + kFolders) {
        std::printf("BENCH iso-list-20k failed=1 (listed %lld of %d entries)\n",
                    static_cast<long long>(ourLines), kFiles + kFolders);
        return 1;
    }
    std::printf("BENCH iso-list-20k ratio_to_isoinfo=%.2f ours_s=%.3f isoinfo_s=%.3f entries=%lld\n",
                Bench::Median(ratios), Bench::Median(ours), Bench::Median(theirs), static_cast<long long>(ourLines));
    return 0;
}
