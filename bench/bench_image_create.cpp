// Creates images of a 1 GiB source of mixed data (text, zeros and random
// bytes in turn) through the image creation job, and compares:
//   own format at level 5 against "pigz -5" with as many threads as the job's
//   workers, and its size against "gzip -5";
//   the raw form against "cp".
// Prints BENCH image-create-own ratio=<our speed / pigz speed> size_vs_gzip=<our size / gzip size>
// and BENCH image-create-raw ratio=<our speed / cp speed>.

#include "CDevice.h"
#include "Images/CImageHandle_Raw.h"
#include "Root/CRoot.h"
#include "Images/ImageBlockPool.h"
#include "Thread_CreateImage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace {

constexpr quint64 kSourceBytes = quint64(1) << 30;
constexpr quint32 kBlockBytes = 1 << 20;

bool MakeSource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QRandomGenerator random(42);
    const QByteArray text = QByteArrayLiteral(
        "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore. ");
    QByteArray chunk(1 << 20, '\0');
    for (quint64 at = 0; at < kSourceBytes; at += quint64(chunk.size())) {
        // 64 KiB runs: text, zeros, random, text ...
        for (int run = 0; run < chunk.size(); run += 65536) {
            const int kind = int(((at + quint64(run)) / 65536) % 3);
            char* p = chunk.data() + run;
            if (kind == 0) {
                for (int i = 0; i < 65536; ++i)
                    p[i] = text[(i + run / 7) % text.size()];
            } else if (kind == 1) {
                std::memset(p, 0, 65536);
            } else {
                random.fillRange(reinterpret_cast<quint32*>(p), 65536 / 4);
            }
        }
        if (file.write(chunk) != chunk.size())
            return false;
    }
    return true;
}

// Seconds a command takes with its output sent to a file; negative on failure.
double RunTool(const QString& program, const QStringList& args, const QString& output = QString())
{
    QProcess process;
    if (!output.isEmpty())
        process.setStandardOutputFile(output);
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return -1;
    return double(timer.nsecsElapsed()) / 1e9;
}

struct Created {
    double seconds = -1;
    quint64 bytes = 0;
};

Created CreateImage(CDevice* source, const QString& base, quint8 level)
{
    Created result;
    QElapsedTimer timer;
    timer.start();
    QThread* job = Thread_CreateImage::Start(source, base, QString(), 0, source->GetTotalSectors(), QString(), level,
                                             kBlockBytes, quint64(1) << 40, false, false, false, false);
    if (!job)
        return result;
    job->wait();
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    const QString piece = base + QStringLiteral(".001");
    result.bytes = quint64(QFileInfo(piece).size());
    QFile::remove(piece);
    QCoreApplication::processEvents();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.raw"));
    if (!dir.isValid() || !MakeSource(source)) {
        std::printf("BENCH image-create-own ratio=0 (no source)\nBENCH image-create-raw ratio=0 (no source)\n");
        return 1;
    }

    CRoot root;
    PlatformDeviceInfo info;
    info.kind = DeviceKindFixed;
    info.ready = true;
    info.sectorShift = 9;
    info.physicalSectorShift = 9;
    auto* handle = new CImageHandle_Raw(&root, 9, QStringList{source}, nullptr);
    CDevice device(&root, info, handle);
    if (device.GetTotalSectors() * 512 != kSourceBytes) {
        std::printf("BENCH image-create-own ratio=0 (source does not open)\nBENCH image-create-raw ratio=0\n");
        return 1;
    }
    const int threads = ImageBlockPool::DefaultThreads();
    const QString base = dir.filePath(QStringLiteral("image"));
    const QString gz = dir.filePath(QStringLiteral("out.gz"));
    const double mib = double(kSourceBytes) / (1 << 20);

    // Own format against pigz, alternating so that both meet the same machine load.
    const bool havePigz = !QStandardPaths::findExecutable(QStringLiteral("pigz")).isEmpty();
    const bool haveGzip = !QStandardPaths::findExecutable(QStringLiteral("gzip")).isEmpty();
    quint64 ownBytes = 0;
    double ours = -1;
    double pigz = -1;
    CreateImage(&device, base, 5);   // warms the page cache
    for (int i = 0; i < 3; ++i) {
        const Created created = CreateImage(&device, base, 5);
        ownBytes = created.bytes;
        ours = ours < 0 ? created.seconds : qMin(ours, created.seconds);
        if (havePigz) {
            const double t = RunTool(QStringLiteral("pigz"),
                                     {QStringLiteral("-5"), QStringLiteral("-p"), QString::number(threads),
                                      QStringLiteral("-c"), source},
                                     gz);
            pigz = pigz < 0 ? t : qMin(pigz, t);
        }
    }
    QString sizeFigure = QStringLiteral("size_vs_gzip=skipped (gzip not found)");
    if (haveGzip && RunTool(QStringLiteral("gzip"), {QStringLiteral("-5"), QStringLiteral("-c"), source}, gz) > 0)
        sizeFigure = QStringLiteral("size_vs_gzip=%1").arg(double(ownBytes) / double(QFileInfo(gz).size()), 0, 'f', 4);
    QFile::remove(gz);
    if (!havePigz)
        std::printf("BENCH image-create-own ratio=skipped (pigz not found) %s ours_MiBps=%.0f\n",
                    qPrintable(sizeFigure), mib / ours);
    else if (ours <= 0 || pigz <= 0)
        std::printf("BENCH image-create-own ratio=0 (a run failed)\n");
    else
        std::printf("BENCH image-create-own ratio=%.2f %s ours_MiBps=%.0f pigz_MiBps=%.0f threads=%d\n", pigz / ours,
                    qPrintable(sizeFigure), mib / ours, mib / pigz, threads);

    // Raw form against cp.
    const QString copy = dir.filePath(QStringLiteral("copy.raw"));
    double raw = -1;
    double cp = -1;
    for (int i = 0; i < 3; ++i) {
        const Created created = CreateImage(&device, base, 0);
        raw = raw < 0 ? created.seconds : qMin(raw, created.seconds);
        const double t = RunTool(QStringLiteral("cp"), {source, copy});
        QFile::remove(copy);
        cp = cp < 0 ? t : qMin(cp, t);
    }
    if (raw <= 0 || cp <= 0)
        std::printf("BENCH image-create-raw ratio=0 (a run failed)\n");
    else
        std::printf("BENCH image-create-raw ratio=%.2f ours_MiBps=%.0f cp_MiBps=%.0f\n", cp / raw, mib / raw, mib / cp);
    std::fflush(stdout);
    return 0;
}
