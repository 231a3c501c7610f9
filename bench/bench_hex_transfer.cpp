// The hex editor's bulk transfers against dd, both as whole processes on the
// same files in the same folder with the file read in the page cache, in
// paired rounds whose order alternates after a warm-up pair that is not
// counted, everything synced before each run so that one side's written
// pages are not flushed during the other's; medians of the rounds, and each
// ratio_to_dd the median of the rounds' ratios of our time over dd's (below
// 1: ours is faster) with their spread (min=, max=).
//   Save selection: 256 MiB from byte 32 MiB of a raw image opened through the
//   kernel, into a file (removed before each run), against
//   "dd bs=512K skip=64 count=512"; goal: at most 1.5.
//   Insert from file: a 256 MiB file written at byte 32 MiB of the image
//   through the kernel, against "dd bs=512K seek=64 conv=notrunc".
//   BENCH hex-save-selection ratio_to_dd=<> min=<> max=<> ours_s=<> dd_s=<> cores=<>
//   BENCH hex-insert-file ratio_to_dd=<> min=<> max=<> ours_s=<> dd_s=<> cores=<>
// The program runs itself with "--save" or "--insert" for its side; its
// start (a Qt process and the kernel's root, some 20 ms) is in its time as
// dd's start is in dd's.

#include "BenchSupport.h"
#include "BulkTransfer.h"
#include "Storage.h"
#include "StorageKinds.h"

#include "Root/CRoot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <vector>

namespace {

constexpr qint64 kMiB = qint64(1) << 20;
constexpr qint64 kImageBytes = 320 * kMiB;
constexpr qint64 kStart = 32 * kMiB;
constexpr qint64 kCount = 256 * kMiB;
// 256 MiB writes on a shared machine swing by tens of per cent from run to run.
constexpr int kRounds = 11;

bool writeRandom(const QString& path, qint64 bytes, quint64 state)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(int(kMiB), '\0');
    for (qint64 at = 0; at < bytes; at += block.size()) {
        auto* words = reinterpret_cast<quint64*>(block.data());
        for (int i = 0; i < block.size() / 8; ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            words[i] = state;
        }
        // No boot signature: the kernel finds no partition table to read.
        if (at == 0)
            block[510] = 0;
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

double timedRun(const QString& program, const QStringList& args)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "hex-transfer: %s %s failed: %s\n", qPrintable(program), qPrintable(args.join(' ')),
                     process.readAllStandardError().constData());
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

// Our side: one job of the worker over the kernel's raw image device.
int runJob(const QStringList& args)
{
    auto* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {args[2]}, DeviceKindFixed, 512, 0, 0);
    if (!device)
        return 1;
    quint8 result = 0;
    {
        HexEditor::StorageDevice storage(device);
        HexEditor::BulkTransfer::Job job;
        if (args[1] == QLatin1String("--save")) {
            job.kind = HexEditor::BulkTransfer::Kind::SaveToFile;
            job.source = &storage;
            job.sourceArea = DiskArea(quint64(kStart), quint64(kCount));
            job.targetFile = args[3];
        } else {
            job.kind = HexEditor::BulkTransfer::Kind::InsertFromFile;
            job.target = &storage;
            job.targetOffset = quint64(kStart);
            job.sourceFile = args[3];
        }
        HexEditor::BulkTransfer::Thread worker;
        worker.setName(QStringLiteral("bench"));
        worker.setJob(job);
        worker.start();
        worker.wait();
        result = worker.result();
        if (result != ResultSuccess)
            std::fprintf(stderr, "%s\n", qPrintable(worker.note()));
    }
    root->DeleteIfIdle();
    return result == ResultSuccess ? 0 : 1;
}

struct Figure {
    double ours = -1;
    double dd = -1;
    double ratio = -1;
    double min = -1;
    double max = -1;
};

Figure compare(const QString& self, const QStringList& ourArgs, const QStringList& ddArgs, const QString& warmPath,
               const QString& output)
{
    std::vector<double> ours, dd, ratios;
    auto run = [&](const QString& program, const QStringList& args) {
        if (!output.isEmpty())
            QFile::remove(output);
        sync();
        Bench::WarmCache(warmPath);
        return timedRun(program, args);
    };
    // The first pair warms both programs and is not counted.
    for (int round = 0; round <= kRounds; ++round) {
        double o, d;
        if (round % 2 == 0) {
            o = run(self, ourArgs);
            d = run(QStringLiteral("dd"), ddArgs);
        } else {
            d = run(QStringLiteral("dd"), ddArgs);
            o = run(self, ourArgs);
        }
        if (d < 0 || o < 0)
            return {};
        if (round == 0)
            continue;
        dd.push_back(d);
        ours.push_back(o);
        ratios.push_back(o / d);
    }
    return {Bench::Median(ours), Bench::Median(dd), Bench::Median(ratios), Bench::Min(ratios), Bench::Max(ratios)};
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && (args[1] == QLatin1String("--save") || args[1] == QLatin1String("--insert")))
        return runJob(args);

    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("disk.img"));
    const QString insert = dir.filePath(QStringLiteral("insert.bin"));
    const QString saved = dir.filePath(QStringLiteral("saved.bin"));
    if (!dir.isValid() || !writeRandom(image, kImageBytes, 0x9E3779B97F4A7C15ull) ||
        !writeRandom(insert, kCount, 0x2545F4914F6CDD1Dull)) {
        std::fprintf(stderr, "hex-transfer: cannot write the files in %s\n", qPrintable(dir.path()));
        return 1;
    }
    const QString self = app.applicationFilePath();
    const Figure save = compare(self, {QStringLiteral("--save"), image, saved},
                                {QStringLiteral("if=") + image, QStringLiteral("of=") + saved, QStringLiteral("bs=512K"),
                                 QStringLiteral("skip=64"), QStringLiteral("count=512"), QStringLiteral("status=none")},
                                image, saved);
    const Figure put = compare(self, {QStringLiteral("--insert"), image, insert},
                               {QStringLiteral("if=") + insert, QStringLiteral("of=") + image,
                                QStringLiteral("bs=512K"), QStringLiteral("seek=64"), QStringLiteral("conv=notrunc"),
                                QStringLiteral("status=none")},
                               insert, QString());
    if (save.ours < 0 || put.ours < 0)
        return 1;
    const int cores = QThread::idealThreadCount();
    std::printf("BENCH hex-save-selection ratio_to_dd=%.2f min=%.2f max=%.2f ours_s=%.3f dd_s=%.3f cores=%d\n",
                save.ratio, save.min, save.max, save.ours, save.dd, cores);
    std::printf("BENCH hex-insert-file ratio_to_dd=%.2f min=%.2f max=%.2f ours_s=%.3f dd_s=%.3f cores=%d\n",
                put.ratio, put.min, put.max, put.ours, put.dd, cores);
    return 0;
}
