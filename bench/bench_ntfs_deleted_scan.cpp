// The search of an NTFS volume for deleted files (the volume scan job as
// Quillet_L's quick scan starts it, without signatures) on an image in the
// page cache: 100,000 files of which every tenth was deleted after a remount.
// The job reads all 100,015 MFT records and puts each, in use or not, in its
// folder; "ntfsundelete -s" reads only the 10,000 records its MFT bitmap marks
// free and builds no tree, so its ratio is a yardstick; the goal is ours_s at
// most 1 s and at most 300 resident bytes per entry. (fls -r -d reads every
// record through its folders, 26 s and superlinear: too long to run here.)
// Both sides are whole processes writing to /dev/null; paired rounds in
// alternating order after one warm-up pair, the figure the median of the
// pairs' ratios, min= and max= their spread. Memory is the growth of the
// resident set over the scan divided by the entries it made. The image is made
// with mkntfs and the libntfs-3g helper of the tests (built here with cc).
//   ntfs-deleted-scan-100k  yardstick_ratio_to_ntfsundelete, rss_per_entry

#include "BenchListing.h"
#include "BenchSupport.h"
#include "NtfsBenchImage.h"

#include "CDevice.h"
#include "CEntry.h"
#include "CVolume.h"
#include "Root/CRoot.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kFiles = 100000;
constexpr int kRounds = 11;

using Bench::Tool;

using NtfsBench::Run;

bool MakeImage(const QString& dir, const QString& image)
{
    const QString helper = dir + QStringLiteral("/ntfs_fixture_tool");
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(400) << 20))
        return false;
    file.close();
    QStringList removals{image};
    for (int i = 0; i < kFiles; i += 10)
        removals << QStringLiteral("rm") << QStringLiteral("d/f%1").arg(i, 5, 10, QLatin1Char('0'))
                 << QStringLiteral("--");
    removals.removeLast();
    // Deletions in a session of their own: the same session would reuse the records.
    return NtfsBench::BuildHelperAndFormat(helper, image)
           && Run(helper, {image, QStringLiteral("mkdir"), QStringLiteral("d"), QStringLiteral("--"),
                           QStringLiteral("many"), QStringLiteral("d"), QString::number(kFiles)})
           && Run(helper, removals);
}

// Resident set of this process in bytes.
qint64 ResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

// --scan: the volume scan job as the program starts it on the mounted volume;
// prints the entries found and the resident bytes the scan added.
int Serve(const QString& image)
{
    auto* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
    CVolume* volume = device && device->GetVolumeCount() == 1 ? device->GetVolume(0) : nullptr;
    if (!volume)
        return 1;
    const qint64 before = ResidentBytes();
    if (!Bench::RunScanJob(volume))
        return 2;
    const qint64 grown = ResidentBytes() - before;
    quint64 folders = 0, files = 0;
    volume->CountEntries(true, true, &folders, &files, nullptr);
    std::printf("%llu %lld\n", static_cast<unsigned long long>(folders + files), static_cast<long long>(grown));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--scan")
        return Serve(QString::fromLocal8Bit(argv[2]));
    const char* name = "BENCH ntfs-deleted-scan-100k";
    const QString ntfsundelete = Tool(QStringLiteral("ntfsundelete"));
    if (ntfsundelete.isEmpty() || Tool(QStringLiteral("mkntfs")).isEmpty() || Tool(QStringLiteral("cc")).isEmpty()) {
        std::printf("%s skipped=1 (ntfs-3g tools or cc not found)\n", name);
        return 0;
    }
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("ntfs.img"));
    if (!MakeImage(dir.path(), image)) {
        std::printf("%s failed=1 (the image could not be made)\n", name);
        return 1;
    }
    Bench::WarmCache(image);
    const QString self = QCoreApplication::applicationFilePath();
    const QStringList ours{QStringLiteral("--scan"), image};
    const QStringList theirs{QStringLiteral("-s"), image};
    // Paired rounds in alternating order after a warm-up pair; the figure is
    // the median of the pairs' ratios.
    Bench::Paired paired;
    if (!Bench::RunPaired(
            kRounds, [&] { return Bench::RunProcess(self, ours); },
            [&] { return Bench::RunProcess(ntfsundelete, theirs); }, &paired)) {
        std::printf("%s failed=1 (a run failed)\n", name);
        return 1;
    }
    QProcess probe;
    probe.start(self, ours);
    probe.waitForFinished(600000);
    const QList<QByteArray> figures = probe.readAllStandardOutput().trimmed().split(' ');
    const double entries = figures.size() == 2 ? figures[0].toDouble() : 0;
    const double grown = figures.size() == 2 ? figures[1].toDouble() : 0;
    std::printf("%s yardstick_ratio_to_ntfsundelete=%.2f min=%.2f max=%.2f rss_per_entry=%.0f ours_s=%.3f "
                "ntfsundelete_s=%.3f entries=%.0f rounds=%d cores=%d\n",
                name, Bench::Median(paired.ratios), Bench::Min(paired.ratios), Bench::Max(paired.ratios),
                entries > 0 ? grown / entries : 0, Bench::Median(paired.ourSeconds),
                Bench::Median(paired.theirSeconds), entries, kRounds, Bench::ProcessorCount());
    return 0;
}
