// The cost of found files as a deep scan reports them: 10,000,000 files
// through CScanner::AddFoundFile, the scanner's sink for the signature
// engine, on a 4 TiB sparse raw image. The files are spread over 24 catalogue
// types, at ascending sectors over the whole disk, with sizes from 1 KiB to
// 32 MiB; none has a run table or a name, as most finds have none.
// Each round is a whole process (this program with --fill); the figure is
// the growth of its resident set over the adds divided by the files, median
// of the rounds. packed_bytes_per_file is what the records and their index
// words hold, capacity included. There is no peer: the goal is a bound.
// Prints BENCH found-files-10m bytes_per_file=<> packed_bytes_per_file=<> ns_per_file=<>

#include "BenchSupport.h"

#include "CDevice.h"
#include "CScanner.h"
#include "CVolume.h"
#include "Jobs/CTemplateFolder.h"
#include "Root/CRoot.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

namespace {

constexpr quint64 kFiles = 10000000;
constexpr int kRounds = 3;
constexpr qint64 kImageBytes = qint64(4) << 40;

qint64 ResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

// Prints the resident growth, the packed bytes and the seconds of the adds.
int Fill(const QString& image)
{
    auto* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
    if (!device)
        return 1;
    const quint64 sectors = device->GetTotalSectors();
    CScanner scanner(device, {0}, {sectors}, {}, false, false, nullptr, {}, QString(), false);
    // The first find makes the scanner volume and its folders: not part of the per-file cost.
    scanner.AddFoundFile(0, 0, 512, nullptr, QString(), QDateTime());
    const qint64 before = ResidentBytes();
    const auto start = std::chrono::steady_clock::now();
    quint64 state = 0x9E3779B97F4A7C15ull;
    const quint64 step = sectors / kFiles;
    for (quint64 i = 0; i < kFiles; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const unsigned type = unsigned(state % 24) * 7;
        const quint64 size = quint64(1024) << (state >> 60);   // 1 KiB to 32 MiB
        scanner.AddFoundFile(type, i * step + (state >> 40) % step, size + (state >> 20) % 4096, nullptr, QString(),
                             QDateTime());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const qint64 grown = ResidentBytes() - before;
    quint64 packed = 0;
    CEntry* folders = scanner.GetScannerVolume()->GetRootEntry();
    for (int i = 0; i < folders->GetChildCount(); ++i)
        packed += static_cast<CTemplateFolder*>(folders->GetChild(i))->GetRecordBytes();
    if (scanner.GetFoundFileCount() != kFiles + 1)
        return 1;
    std::printf("%lld %llu %.6f\n", static_cast<long long>(grown), static_cast<unsigned long long>(packed), seconds);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--fill")
        return Fill(QString::fromLocal8Bit(argv[2]));
    const char* name = "BENCH found-files-10m";
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("disk.img"));
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(kImageBytes)) {
        std::printf("%s failed=1 (the sparse image could not be made)\n", name);
        return 1;
    }
    file.close();
    std::vector<double> perFile, packedPerFile, nanos;
    for (int round = 0; round < kRounds; ++round) {
        QProcess process;
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--fill"), image});
        if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            std::printf("%s failed=1 (a round failed)\n", name);
            return 1;
        }
        const QList<QByteArray> fields = process.readAllStandardOutput().trimmed().split(' ');
        if (fields.size() != 3)
            return 1;
        perFile.push_back(fields[0].toDouble() / kFiles);
        packedPerFile.push_back(fields[1].toDouble() / kFiles);
        nanos.push_back(fields[2].toDouble() * 1e9 / kFiles);
    }
    std::printf("%s bytes_per_file=%.1f packed_bytes_per_file=%.1f ns_per_file=%.0f rounds=%d\n", name,
                Bench::Median(perFile), Bench::Median(packedPerFile), Bench::Median(nanos), kRounds);
    return 0;
}
