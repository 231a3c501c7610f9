// APFS containers made by mkapfs and the tests' populator (tests/fixtures/apfs_populate.py):
//   apfs-list-20k  mounting and listing every entry of a container of 20,000 empty
//                  files in folders of 1000 (this program started again with
//                  --list) against sleuthkit's "fls -r -p -B <volume block>";
//                  goal: ratio at most 1.5
//   apfs-mount-growth  the mount time of 10,000, 20,000 and 40,000 files, in
//                  this process; the figure is the larger of the two growths
//                  per doubling; goal: at most 2.2
// The listing sides are whole processes writing to a pipe that is read and
// thrown away, over the same image in the page cache; paired rounds in
// alternating order, the figures their medians.

#include "BenchListing.h"
#include "BenchSupport.h"

#include "CDevice.h"
#include "CEntry.h"
#include "CVolume.h"
#include "Root/CRoot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

constexpr int kFiles = 20000;
constexpr int kRuns = 7;
constexpr int kMountRuns = 5;

using Bench::Tool;

bool Run(const QString& program, const QStringList& args, QByteArray* output = nullptr)
{
    QProcess p;
    if (!output)
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    const bool ok = p.waitForFinished(1800000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output)
        *output = p.readAllStandardOutput();
    return ok;
}

// An mkapfs container of the given size with files in folders of 1000.
bool MakeImage(const QString& path, int files, int mebibytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(mebibytes) << 20))
        return false;
    file.close();
    return Run(Tool(QStringLiteral("mkapfs")), {QStringLiteral("-L"), QStringLiteral("Bench"), path})
        && Run(Tool(QStringLiteral("python3")),
               {QStringLiteral(APFS_POPULATOR), path, QStringLiteral("many"), QString::number(files)});
}

QString VolumeBlock(const QString& image)
{
    QByteArray out;
    Run(Tool(QStringLiteral("pstat")), {image}, &out);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("APSB Block Number: (\\d+)")).match(QString::fromUtf8(out));
    return m.hasMatch() ? m.captured(1) : QString();
}

CVolume* Open(CRoot* root, const QString& image)
{
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
    return device && device->GetVolumeCount() == 1 ? device->GetVolume(0) : nullptr;
}

int List(const QString& image)
{
    auto* root = new CRoot;
    CVolume* volume = Open(root, image);
    if (!volume)
        return 1;
    Bench::WalkAsFls(volume->GetRootEntry(), QByteArray(), stdout);
    std::fflush(stdout);
    root->DeleteIfIdle();
    return 0;
}

// Median seconds of opening the image and mounting its container.
double MountSeconds(const QString& image)
{
    std::vector<double> times;
    for (int run = 0; run <= kMountRuns; ++run) {
        auto* root = new CRoot;
        QElapsedTimer timer;
        timer.start();
        CVolume* volume = Open(root, image);
        const double seconds = timer.nsecsElapsed() / 1e9;
        root->DeleteIfIdle();
        if (!volume)
            return -1;
        if (run > 0)
            times.push_back(seconds);
    }
    return Bench::Median(times);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--list")
        return List(QString::fromLocal8Bit(argv[2]));

    const QString fls = Tool(QStringLiteral("fls"));
    if (fls.isEmpty() || Tool(QStringLiteral("pstat")).isEmpty() || Tool(QStringLiteral("mkapfs")).isEmpty()
        || Tool(QStringLiteral("python3")).isEmpty()) {
        std::printf("BENCH apfs-list-20k skipped=1 (fls, pstat, mkapfs or python3 not found)\n");
        std::printf("BENCH apfs-mount-growth skipped=1 (fls, pstat, mkapfs or python3 not found)\n");
        return 0;
    }
    QTemporaryDir dir;
    int status = 0;

    const QString many = dir.filePath(QStringLiteral("20k.img"));
    if (!MakeImage(many, kFiles, 512)) {
        std::printf("BENCH apfs-list-20k failed=1 (the image could not be made)\n");
        return 1;
    }
    const QString self = QCoreApplication::applicationFilePath();
    const QStringList ourArgs{QStringLiteral("--list"), many};
    const QStringList peerArgs{QStringLiteral("-r"), QStringLiteral("-p"), QStringLiteral("-B"), VolumeBlock(many), many};
    std::vector<double> ours, theirs, ratios;
    qint64 lines = 0, theirLines = 0;
    bool failed = false;
    for (int run = 0; run <= kRuns && !failed; ++run) {
        double a = -1, b = -1;
        if (run % 2 == 0) {
            a = Bench::TimeDrained(self, ourArgs, &lines);
            b = Bench::TimeDrained(fls, peerArgs, &theirLines);
        } else {
            b = Bench::TimeDrained(fls, peerArgs, &theirLines);
            a = Bench::TimeDrained(self, ourArgs, &lines);
        }
        failed = a < 0 || b < 0;
        if (run > 0 && !failed) {
            ours.push_back(a);
            theirs.push_back(b);
            ratios.push_back(a / b);
        }
    }
    if (failed) {
        std::printf("BENCH apfs-list-20k failed=1 (a listing failed)\n");
        status = 1;
    } else if (lines < kFiles || lines != theirLines) {
        std::printf("BENCH apfs-list-20k failed=1 (listed %lld entries, fls %lld)\n",
                    static_cast<long long>(lines), static_cast<long long>(theirLines));
        status = 1;
    } else {
        std::printf("BENCH apfs-list-20k ratio_to_fls=%.2f ours_s=%.3f fls_s=%.3f entries=%lld\n",
                    Bench::Median(ratios), Bench::Median(ours), Bench::Median(theirs),
                    static_cast<long long>(lines));
    }
    std::fflush(stdout);

    const QString small = dir.filePath(QStringLiteral("10k.img"));
    const QString large = dir.filePath(QStringLiteral("40k.img"));
    if (!MakeImage(small, kFiles / 2, 512) || !MakeImage(large, kFiles * 2, 512)) {
        std::printf("BENCH apfs-mount-growth failed=1 (the images could not be made)\n");
        return 1;
    }
    const double t10 = MountSeconds(small);
    const double t20 = MountSeconds(many);
    const double t40 = MountSeconds(large);
    if (t10 <= 0 || t20 <= 0 || t40 <= 0) {
        std::printf("BENCH apfs-mount-growth failed=1 (a mount failed)\n");
        return 1;
    }
    std::printf("BENCH apfs-mount-growth per_doubling=%.2f mount_10k_s=%.3f mount_20k_s=%.3f mount_40k_s=%.3f\n",
                qMax(t20 / t10, t40 / t20), t10, t20, t40);
    return status;
}
