// Mounting a 4 GiB FAT32 image of 512-byte clusters (8.3 million FAT entries,
// the free count included) against "fsck.fat -n" on the same image. Both run as
// whole processes: this program starts itself with --mount for its side. Both
// read the image from the page cache (one run of each first); each figure is the
// best of several alternating runs.
// Prints BENCH fat-mount ratio_to_fsck=<our seconds / fsck.fat's seconds>.

#include "CDevice.h"
#include "CVolume.h"
#include "Root/CRoot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

constexpr int kRuns = 5;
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

// Seconds of one run; negative when it failed.
double Timed(const QString& program, const QStringList& args, QByteArray* output, bool anyExit)
{
    QElapsedTimer timer;
    timer.start();
    if (!Run(program, args, output, anyExit))
        return -1;
    return double(timer.nsecsElapsed()) / 1e9;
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
    if (!dir.isValid() || !MakeImage(dir.path(), image)) {
        fprintf(stderr, "bench_fat_mount: could not make the image (mkfs.fat and mtools needed)\n");
        return 1;
    }
    const QString self = app.applicationFilePath();
    // fsck.fat exits 1 when it would change something; on a fresh image it does not.
    QByteArray ours, fsck;
    double bestOurs = 1e9, bestFsck = 1e9;
    for (int run = -1; run < kRuns; ++run) {
        const double a = Timed(self, {"--mount", image}, &ours, false);
        const double b = Timed(QStringLiteral("fsck.fat"), {"-n", image}, &fsck, true);
        if (a < 0 || b < 0) {
            fprintf(stderr, "bench_fat_mount: a run failed\n%s\n%s\n", ours.constData(), fsck.constData());
            return 1;
        }
        if (run >= 0) {
            bestOurs = qMin(bestOurs, a);
            bestFsck = qMin(bestFsck, b);
        }
    }
    // Both must have counted the same free clusters.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(\\d+)/(\\d+) clusters")).match(QString::fromLatin1(fsck));
    const quint64 fsckFree = m.hasMatch() ? m.captured(2).toULongLong() - m.captured(1).toULongLong() : 0;
    const quint64 ownFree = ours.trimmed().toULongLong();
    if (ownFree != fsckFree) {
        fprintf(stderr, "bench_fat_mount: free clusters differ: ours %llu, fsck.fat %llu\n",
                static_cast<unsigned long long>(ownFree), static_cast<unsigned long long>(fsckFree));
        return 1;
    }
    printf("BENCH fat-mount ratio_to_fsck=%.3f ours_s=%.3f fsck_s=%.3f free_clusters=%llu cores=%d\n",
           bestOurs / bestFsck, bestOurs, bestFsck, static_cast<unsigned long long>(ownFree),
           QThread::idealThreadCount());
    return 0;
}
