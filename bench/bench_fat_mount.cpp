// Mounting a 4 GiB FAT32 image of 512-byte clusters (8.3 million FAT entries,
// the free count included) against reading the FAT itself with dd (one copy,
// the one the free clusters are counted in, to /dev/null) on the same image.
// Both run as whole processes: this program starts itself with --mount for its
// side. Both read the image from the page cache (one pair first, not counted);
// paired rounds, the order alternating; every figure is a median. fsck.fat -n,
// run once, checks the free clusters we count.
// Prints BENCH fat-mount ratio_to_fat_read=<our seconds / dd's seconds> ...

#include "BenchSupport.h"

#include "CDevice.h"
#include "CVolume.h"
#include "Root/CRoot.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kRuns = 11;
constexpr const char* kImageKiB = "4194304";

// Mounts the image and prints its free clusters; the measured side.
int MountOnly(const QString& image)
{
    auto* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
    CVolume* volume = device ? device->GetVolume(0) : nullptr;
    if (!volume || volume->GetClusterSize() == 0) {
        root->DeleteIfIdle();
        return 1;
    }
    printf("%llu\n", static_cast<unsigned long long>(volume->GetFreeSpace() / volume->GetClusterSize()));
    root->DeleteIfIdle();
    return 0;
}

bool Run(const QString& program, const QStringList& args, QByteArray* output = nullptr, bool anyExit = false)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit)
        return false;
    if (output)
        *output = process.readAll();
    return anyExit || process.exitCode() == 0;
}

bool MakeImage(const QString& dir, const QString& image)
{
    // A FAT with allocated runs spread over it: 64 files of 1 MiB.
    const QString data = dir + QStringLiteral("/data.bin");
    QFile file(data);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray bytes(1 << 20, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 512);
    file.write(bytes);
    file.close();
    if (!Run(QStringLiteral("mkfs.fat"), {"-C", "-F", "32", "-s", "1", image, kImageKiB}))
        return false;
    for (int i = 0; i < 64; ++i) {
        const QString target = QStringLiteral("::/file%1.bin").arg(i);
        if (!Run(QStringLiteral("mcopy"), {"-i", image, data, target}))
            return false;
    }
    return true;
}

// Where the first FAT lies and how long it is, in bytes, from the boot sector.
bool FatRegion(const QString& image, qint64* offset, qint64* bytes)
{
    QFile file(image);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray boot = file.read(512);
    if (boot.size() < 512)
        return false;
    auto le = [&boot](int at, int size) {
        qint64 value = 0;
        for (int i = size - 1; i >= 0; --i)
            value = value << 8 | quint8(boot[at + i]);
        return value;
    };
    const qint64 sectorBytes = le(11, 2);
    *offset = le(14, 2) * sectorBytes;
    *bytes = le(36, 4) * sectorBytes;
    return *offset > 0 && *bytes > 0;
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
    if (args.size() == 3 && args.at(1) == QLatin1String("--mount"))
        return MountOnly(args.at(2));

    qputenv("MTOOLS_SKIP_CHECK", "1");
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("fat32.img"));
    qint64 fatOffset = 0, fatBytes = 0;
    if (!dir.isValid() || !MakeImage(dir.path(), image) || !FatRegion(image, &fatOffset, &fatBytes)) {
        fprintf(stderr, "bench_fat_mount: could not make the image (mkfs.fat and mtools needed)\n");
        return 1;
    }
    const QString self = app.applicationFilePath();
    const QStringList ourArgs{QStringLiteral("--mount"), image};
    const QStringList ddArgs{QStringLiteral("if=") + image, QStringLiteral("of=/dev/null"), QStringLiteral("bs=1M"),
                             QStringLiteral("iflag=skip_bytes,count_bytes"),
                             QStringLiteral("skip=%1").arg(fatOffset), QStringLiteral("count=%1").arg(fatBytes)};

    // Both must count the same free clusters; fsck.fat exits 1 when it would
    // change something, which on a fresh image it does not.
    QByteArray ours, fsck;
    if (!Run(self, ourArgs, &ours) || !Run(QStringLiteral("fsck.fat"), {"-n", image}, &fsck, true)) {
        fprintf(stderr, "bench_fat_mount: a run failed\n%s\n%s\n", ours.constData(), fsck.constData());
        return 1;
    }
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(\\d+)/(\\d+) clusters")).match(QString::fromLatin1(fsck));
    const quint64 fsckFree = m.hasMatch() ? m.captured(2).toULongLong() - m.captured(1).toULongLong() : 0;
    const quint64 ownFree = ours.trimmed().toULongLong();
    if (ownFree != fsckFree) {
        fprintf(stderr, "bench_fat_mount: free clusters differ: ours %llu, fsck.fat %llu\n",
                static_cast<unsigned long long>(ownFree), static_cast<unsigned long long>(fsckFree));
        return 1;
    }

    Bench::WarmCache(image);
    std::vector<double> ratios, mine, theirs;
    for (int round = -1; round < kRuns; ++round) {
        Bench::Run a, b;
        if (round % 2 == 0) {
            a = Bench::RunProcess(self, ourArgs);
            b = Bench::RunProcess(QStringLiteral("dd"), ddArgs);
        } else {
            b = Bench::RunProcess(QStringLiteral("dd"), ddArgs);
            a = Bench::RunProcess(self, ourArgs);
        }
        if (!a.ok || !b.ok) {
            fprintf(stderr, "bench_fat_mount: a run failed\n");
            return 1;
        }
        if (round < 0)
            continue;
        ratios.push_back(a.seconds / b.seconds);
        mine.push_back(a.seconds);
        theirs.push_back(b.seconds);
    }
    printf("BENCH fat-mount ratio_to_fat_read=%.2f ours_s=%.3f fat_read_s=%.3f fat_mib=%.0f free_clusters=%llu "
           "rounds=%d processors=%d load=%.1f\n",
           Bench::Median(ratios), Bench::Median(mine), Bench::Median(theirs), double(fatBytes) / (1 << 20),
           static_cast<unsigned long long>(ownFree), kRuns, Bench::ProcessorCount(), LoadAverage());
    return 0;
}
