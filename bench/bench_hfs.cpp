// HFS+ volumes made by the tests' writer (tests/fixtures/make_hfs_image.py):
//   hfs-list-50k  mounting and listing every entry of a volume of 50,000 files
//                 in 50 folders (this program started again with --list) against
//                 sleuthkit's "fls -r -p -f hfs"; goal: ratio at most 1
//   hfs-scan-50k  the search for deleted and lost files over the same volume (the
//                 volume scan job sweeping every catalog node, the found tree
//                 listed; --scan) against
//                 sleuthkit's "fls -r -d -f hfs", which walks the same catalog for
//                 deleted names; goal: ratio at most 2
//   hfs-read      reading a 256 MiB file in 1024 extents, most of them in the
//                 extents overflow tree (--read, 1 MiB pieces to standard output)
//                 against "icat -f hfs"; goal: ratio at most 1.3
// Both sides are whole processes writing to a pipe that is read and thrown
// away, over the same image in the page cache; paired rounds in alternating
// order, the figures their medians.

#include "BenchListing.h"
#include "BenchSupport.h"

#include "CDevice.h"
#include "CEntry.h"
#include "CVolume.h"
#include "Root/CRoot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

constexpr int kFiles = 50000;
constexpr int kReadMiB = 256;
constexpr int kRuns = 7;

using Bench::Tool;

bool MakeImage(const QString& path, const QStringList& mode)
{
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedChannels);
    writer.start(Tool(QStringLiteral("python3")), QStringList{QStringLiteral(HFS_WRITER), path} + mode);
    return writer.waitForFinished(1800000) && writer.exitStatus() == QProcess::NormalExit && writer.exitCode() == 0;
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

// The volume scan job as the programs start it, then the found tree as fls lists.
int Scan(const QString& image)
{
    auto* root = new CRoot;
    CVolume* volume = Open(root, image);
    if (!volume || !Bench::RunScanJob(volume))
        return 1;
    Bench::WalkAsFls(volume->GetRootEntry(), QByteArray(), stdout);
    std::fflush(stdout);
    root->DeleteIfIdle();
    return 0;
}

int Read(const QString& image)
{
    auto* root = new CRoot;
    CVolume* volume = Open(root, image);
    CEntry* file = nullptr;
    for (int i = 0; volume && i < volume->GetRootEntry()->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(volume->GetRootEntry()->GetChild(i));
        if (child->GetDisplayName() == QLatin1String("big.bin"))
            file = child;
    }
    if (!file)
        return 1;
    std::vector<char> buffer(1 << 20);
    for (quint64 done = 0; done < file->GetTotalSize();) {
        const quint32 piece = quint32(qMin<quint64>(buffer.size(), file->GetTotalSize() - done));
        int error = 0;
        if (!file->ReadData(done, piece, buffer.data(), &error))
            return 2;
        std::fwrite(buffer.data(), 1, piece, stdout);
        done += piece;
    }
    std::fflush(stdout);
    root->DeleteIfIdle();
    return 0;
}

// Median ratio of ours to theirs over paired rounds; the first pair warms the cache.
bool Compare(const QStringList& ourArgs, const QString& peer, const QStringList& peerArgs, double* ratio,
             double* oursSeconds, double* theirsSeconds, qint64* ourLines, qint64* ourBytes, qint64* theirBytes)
{
    const QString self = QCoreApplication::applicationFilePath();
    std::vector<double> ours, theirs, ratios;
    qint64 theirLines = 0;
    for (int run = 0; run <= kRuns; ++run) {
        double a = -1, b = -1;
        const auto timeOurs = [&] { a = Bench::TimeDrained(self, ourArgs, ourLines, ourBytes); };
        const auto timeTheirs = [&] { b = Bench::TimeDrained(peer, peerArgs, &theirLines, theirBytes); };
        if (run % 2 == 0) {
            timeOurs();
            timeTheirs();
        } else {
            timeTheirs();
            timeOurs();
        }
        if (a < 0 || b < 0)
            return false;
        if (run > 0) {
            ours.push_back(a);
            theirs.push_back(b);
            ratios.push_back(a / b);
        }
    }
    *ratio = Bench::Median(ratios);
    *oursSeconds = Bench::Median(ours);
    *theirsSeconds = Bench::Median(theirs);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--list")
        return List(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && QByteArray(argv[1]) == "--scan")
        return Scan(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && QByteArray(argv[1]) == "--read")
        return Read(QString::fromLocal8Bit(argv[2]));

    const QString fls = Tool(QStringLiteral("fls"));
    const QString icat = Tool(QStringLiteral("icat"));
    if (fls.isEmpty() || icat.isEmpty() || Tool(QStringLiteral("python3")).isEmpty()) {
        std::printf("BENCH hfs-list-50k skipped=1 (fls, icat or python3 not found)\n");
        std::printf("BENCH hfs-scan-50k skipped=1 (fls, icat or python3 not found)\n");
        std::printf("BENCH hfs-read skipped=1 (fls, icat or python3 not found)\n");
        return 0;
    }
    QTemporaryDir dir;
    int status = 0;

    const QString many = dir.filePath(QStringLiteral("many.img"));
    double ratio = 0, ours = 0, theirs = 0;
    qint64 lines = 0, bytes = 0, peerBytes = 0;
    if (!MakeImage(many, {QStringLiteral("many"), QString::number(kFiles)})) {
        std::printf("BENCH hfs-list-50k failed=1 (the image could not be made)\n");
        status = 1;
    } else if (!Compare({QStringLiteral("--list"), many}, fls,
                        {QStringLiteral("-r"), QStringLiteral("-p"), QStringLiteral("-f"), QStringLiteral("hfs"), many},
                        &ratio, &ours, &theirs, &lines, &bytes, &peerBytes)) {
        std::printf("BENCH hfs-list-50k failed=1 (a listing failed)\n");
        status = 1;
    } else if (lines < kFiles) {
        std::printf("BENCH hfs-list-50k failed=1 (listed %lld of %d files)\n", static_cast<long long>(lines),
                    kFiles);
        status = 1;
    } else {
        std::printf("BENCH hfs-list-50k ratio_to_fls=%.2f ours_s=%.3f fls_s=%.3f entries=%lld\n", ratio, ours,
                    theirs, static_cast<long long>(lines));
    }
    if (QFileInfo::exists(many)) {
        if (!Compare({QStringLiteral("--scan"), many}, fls,
                     {QStringLiteral("-r"), QStringLiteral("-d"), QStringLiteral("-f"), QStringLiteral("hfs"), many},
                     &ratio, &ours, &theirs, &lines, &bytes, &peerBytes)) {
            std::printf("BENCH hfs-scan-50k failed=1 (a sweep failed)\n");
            status = 1;
        } else if (lines < kFiles) {
            std::printf("BENCH hfs-scan-50k failed=1 (found %lld of %d files)\n", static_cast<long long>(lines),
                        kFiles);
            status = 1;
        } else {
            std::printf("BENCH hfs-scan-50k ratio_to_fls=%.2f ours_s=%.3f fls_s=%.3f entries=%lld\n", ratio, ours,
                        theirs, static_cast<long long>(lines));
        }
    }
    QFile::remove(many);
    std::fflush(stdout);

    const QString big = dir.filePath(QStringLiteral("big.img"));
    if (!MakeImage(big, {QStringLiteral("big"), QString::number(kReadMiB)})) {
        std::printf("BENCH hfs-read failed=1 (the image could not be made)\n");
        return 1;
    }
    // The file is the first one the writer makes after the root: catalog node ID 16.
    if (!Compare({QStringLiteral("--read"), big}, icat, {QStringLiteral("-f"), QStringLiteral("hfs"), big,
                                                         QStringLiteral("16")},
                 &ratio, &ours, &theirs, &lines, &bytes, &peerBytes)) {
        std::printf("BENCH hfs-read failed=1 (a read failed)\n");
        return 1;
    }
    if (bytes != qint64(kReadMiB) << 20 || peerBytes != bytes) {
        std::printf("BENCH hfs-read failed=1 (read %lld bytes, icat %lld)\n", static_cast<long long>(bytes),
                    static_cast<long long>(peerBytes));
        return 1;
    }
    std::printf("BENCH hfs-read ratio_to_icat=%.2f ours_s=%.3f icat_s=%.3f mib=%d\n", ratio, ours, theirs, kReadMiB);
    return status;
}
