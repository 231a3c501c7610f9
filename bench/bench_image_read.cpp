// Reads a 1 GiB dynamic VHD and a 1 GiB monolithic sparse VMDK (every other
// 2 MiB region holds data) from start to end through our handles, and
// converts the same images with "qemu-img convert" into qemu's discarding
// null target (a device file such as /dev/null cannot take a raw conversion).
// Prints BENCH vhd-read ratio=<our speed / qemu-img speed> and the same for vmdk.

#include "Images/CImageHandle_VMWare.h"
#include "Images/CImageHandle_VirtualPC.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr quint64 kImageBytes = quint64(1) << 30;
constexpr quint32 kRequestSectors = 2048;

bool Run(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("qemu-img"), args);
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

bool MakeSource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(kImageBytes)))
        return false;
    QByteArray region(2 << 20, '\0');
    for (int i = 0; i < region.size(); ++i)
        region[i] = char(i * 13 + i / 4096 + 1);
    for (quint64 at = 0; at < kImageBytes; at += 4 << 20) {
        if (!file.seek(qint64(at)) || file.write(region) != region.size())
            return false;
    }
    return true;
}

// Seconds for one whole read through the handle; negative on a failed read.
double ReadThrough(CImageHandle* handle)
{
    std::vector<char> buffer(size_t(kRequestSectors) * 512);
    QElapsedTimer timer;
    timer.start();
    quint64 sum = 0;
    for (quint64 sector = 0; sector < handle->GetTotalSectors(); sector += kRequestSectors) {
        const quint32 count = quint32(qMin<quint64>(kRequestSectors, handle->GetTotalSectors() - sector));
        int error = 0;
        if (!handle->ReadWrite(true, sector, count, buffer.data(), &error))
            return -1;
        sum += quint8(buffer[0]) + quint8(buffer[buffer.size() - 1]);
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    return sum == ~quint64(0) ? -1 : seconds;
}

double QemuConvert(const QString& format, const QString& image)
{
    QElapsedTimer timer;
    timer.start();
    if (!Run({"convert", "-n", "-f", format, image, "--target-image-opts",
              QStringLiteral("driver=null-co,size=%1").arg(kImageBytes)}))
        return -1;
    return double(timer.nsecsElapsed()) / 1e9;
}

// Best of three, after one run that warms the page cache.
template <typename F> double Best(F measure)
{
    double best = measure();
    if (best < 0)
        return best;
    best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const double t = measure();
        if (t < 0)
            return t;
        best = qMin(best, t);
    }
    return best;
}

void Report(const char* name, double ours, double theirs)
{
    if (ours <= 0 || theirs <= 0) {
        std::printf("BENCH %s ratio=0 (a read or the conversion failed)\n", name);
        return;
    }
    const double mib = double(kImageBytes) / (1 << 20);
    std::printf("BENCH %s ratio=%.2f ours_MiBps=%.0f qemu_MiBps=%.0f\n", name, theirs / ours, mib / ours,
                mib / theirs);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (QStandardPaths::findExecutable(QStringLiteral("qemu-img")).isEmpty()) {
        std::printf("BENCH vhd-read skipped=1 (qemu-img not found)\nBENCH vmdk-read skipped=1 (qemu-img not found)\n");
        return 0;
    }
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.raw"));
    const QString vhd = dir.filePath(QStringLiteral("bench.vhd"));
    const QString vmdk = dir.filePath(QStringLiteral("bench.vmdk"));
    if (!MakeSource(source) ||
        !Run({"convert", "-f", "raw", "-O", "vpc", "-o", "subformat=dynamic,force_size=on", source, vhd}) ||
        !Run({"convert", "-f", "raw", "-O", "vmdk", "-o", "subformat=monolithicSparse", source, vmdk})) {
        std::printf("BENCH vhd-read ratio=0 (images could not be made)\nBENCH vmdk-read ratio=0\n");
        return 1;
    }
    QFile::remove(source);

    auto vhdHandle = std::make_unique<CImageHandle_VirtualPC>(nullptr, QStringList{vhd}, nullptr);
    auto vmdkHandle = std::make_unique<CImageHandle_VMWare>(nullptr, QStringList{vmdk}, nullptr);
    if (vhdHandle->GetTotalSectors() * 512 != kImageBytes || vmdkHandle->GetTotalSectors() * 512 != kImageBytes) {
        std::printf("BENCH vhd-read ratio=0 (our handles did not open)\nBENCH vmdk-read ratio=0\n");
        return 1;
    }
    Report("vhd-read", Best([&] { return ReadThrough(vhdHandle.get()); }),
           Best([&] { return QemuConvert(QStringLiteral("vpc"), vhd); }));
    Report("vmdk-read", Best([&] { return ReadThrough(vmdkHandle.get()); }),
           Best([&] { return QemuConvert(QStringLiteral("vmdk"), vmdk); }));
    return 0;
}
