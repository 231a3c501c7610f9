// The lost-folder scan of a 4 GiB FAT32 image of 512-byte clusters (8.3
// million clusters, nearly all free), through the volume scan job as the
// programs start it, against "fls -r -d" on the same image.
// The image is sparse, made by mkfs.fat and filled by mtools with a few
// folders and files, one folder tree removed by mdeltree and its top folder's
// record wiped, so that the scan has a lost folder to find. Both sides run as
// whole processes from the page cache (one pair first, not counted), paired
// rounds with the order alternating; every figure is a median. rss_mb is the
// peak resident set of our process.
// Prints BENCH fat-scan-4g ratio_to_fls=<ours / fls> rss_mb=<peak MiB> ...

#include "BenchListing.h"
#include "BenchSupport.h"

#include "CDevice.h"
#include "CEntry.h"
#include "CVolume.h"
#include "Root/CRoot.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kRounds = 5;
constexpr const char* kImageKiB = "4194304";

// The volume scan job as the programs start it; prints the lost folders found.
int ScanOnly(const QString& image)
{
    auto* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
    CVolume* volume = device && device->GetVolumeCount() == 1 ? device->GetVolume(0) : nullptr;
    if (!volume || !Bench::RunScanJob(volume)) {
        root->DeleteIfIdle();
        return 1;
    }
    CEntry* rootEntry = volume->GetRootEntry();
    CEntry* first = rootEntry && rootEntry->GetChildCount() ? static_cast<CEntry*>(rootEntry->GetChild(0)) : nullptr;
    const int lost = first && first->GetDisplayName() == QLatin1String("! Lost & Found !") ? first->GetChildCount() : 0;
    printf("%d\n", lost);
    root->DeleteIfIdle();
    return 0;
}

bool Run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

// Wipes the root record whose 11 name bytes are given (a FAT32 root of one
// cluster, as a fresh image has).
bool WipeRootRecord(const QString& image, const QByteArray& name11)
{
    QFile file(image);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const QByteArray boot = file.read(512);
    auto le = [&boot](int at, int size) {
        qint64 value = 0;
        for (int i = size - 1; i >= 0; --i)
            value = value << 8 | quint8(boot[at + i]);
        return value;
    };
    const qint64 sector = le(11, 2);
    const qint64 data = le(14, 2) + le(16, 1) * le(36, 4);
    const qint64 rootAt = (data + (le(44, 4) - 2) * le(13, 1)) * sector;
    file.seek(rootAt);
    const QByteArray records = file.read(sector * le(13, 1));
    for (int at = 0; at + 32 <= records.size(); at += 32)
        if (records.mid(at, 11) == name11) {
            file.seek(rootAt + at);
            file.write(QByteArray(32, '\0'));
            return true;
        }
    return false;
}

bool MakeImage(const QString& dir, const QString& image)
{
    const QString data = dir + QStringLiteral("/data.bin");
    QFile file(data);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray bytes(64 << 10, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 512);
    file.write(bytes);
    file.close();
    if (!Run(QStringLiteral("mkfs.fat"), {"-C", "-F", "32", "-s", "1", image, kImageKiB}))
        return false;
    const QList<QStringList> steps{
        {"mmd", "-i", image, "::/DOCS"},       {"mmd", "-i", image, "::/DOCS/SUB"},
        {"mmd", "-i", image, "::/LOST"},       {"mmd", "-i", image, "::/LOST/INNER"},
    };
    for (const QStringList& step : steps)
        if (!Run(step.first(), step.mid(1)))
            return false;
    for (int i = 0; i < 16; ++i)
        for (const char* folder : {"::/DOCS/SUB", "::/LOST/INNER"})
            if (!Run(QStringLiteral("mcopy"),
                     {"-i", image, data, QStringLiteral("%1/file%2.bin").arg(QLatin1String(folder)).arg(i)}))
                return false;
    return Run(QStringLiteral("mdeltree"), {"-i", image, "::/LOST"})
           && WipeRootRecord(image, QByteArray("\xE5" "OST       ", 11));
}

double LoadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--scan"))
        return ScanOnly(args.at(2));
    const char* name = "BENCH fat-scan-4g";
    const QString fls = Bench::Tool(QStringLiteral("fls"));
    if (fls.isEmpty() || Bench::Tool(QStringLiteral("mkfs.fat")).isEmpty()
        || Bench::Tool(QStringLiteral("mdeltree")).isEmpty()) {
        printf("%s skipped=1 (fls, mkfs.fat or mtools not found)\n", name);
        return 0;
    }
    qputenv("MTOOLS_SKIP_CHECK", "1");
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("fat32.img"));
    if (!dir.isValid() || !MakeImage(dir.path(), image)) {
        printf("%s failed=1 (the image could not be made)\n", name);
        return 1;
    }
    const QString self = app.applicationFilePath();
    const QStringList ourArgs{QStringLiteral("--scan"), image};
    const QStringList flsArgs{QStringLiteral("-r"), QStringLiteral("-d"), image};

    QProcess probe;
    probe.start(self, ourArgs);
    probe.waitForFinished(600000);
    const QList<QByteArray> found = probe.readAllStandardOutput().trimmed().split(' ');
    if (found.value(0).toInt() != 1) {
        fprintf(stderr, "bench_fat_scan: the lost folder was not found (%s)\n", found.join(' ').constData());
        return 1;
    }

    Bench::WarmCache(image);
    std::vector<double> ratios, mine, theirs, rss;
    for (int round = -1; round < kRounds; ++round) {
        Bench::Run a, b;
        if (round % 2 == 0) {
            a = Bench::RunProcess(self, ourArgs);
            b = Bench::RunProcess(fls, flsArgs);
        } else {
            b = Bench::RunProcess(fls, flsArgs);
            a = Bench::RunProcess(self, ourArgs);
        }
        if (!a.ok || !b.ok) {
            printf("%s failed=1 (a run failed)\n", name);
            return 1;
        }
        if (round < 0)
            continue;
        ratios.push_back(a.seconds / b.seconds);
        mine.push_back(a.seconds);
        theirs.push_back(b.seconds);
        rss.push_back(a.peakRssMiB);
    }
    printf("%s ratio_to_fls=%.2f rss_mb=%.0f ours_s=%.3f fls_s=%.3f rounds=%d processors=%d load=%.1f\n", name,
           Bench::Median(ratios), Bench::Median(rss), Bench::Median(mine), Bench::Median(theirs), kRounds,
           Bench::ProcessorCount(), LoadAverage());
    return 0;
}
