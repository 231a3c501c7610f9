// The FLAC detector's frame walk over a 50 MB FLAC file: sox makes ten
// minutes of stereo sound, flac encodes it, and the file is planted between
// random bytes in an image that is in the page cache. Ours (this program
// started with --scan) opens the image as a program does and runs the device
// scan with the flac type alone, which finds the file by walking every frame
// down to its residual; the peer is `flac -t` of the same file, which decodes
// every frame and checks the MD5 of the samples. Both are whole processes
// timed alike, from fork to exit; the order turns each round; figures are
// medians. The file must be found with its exact size.
// Prints BENCH detect-flac-50m yardstick_ratio_to_flac_t=<ours / flac -t>
// found=<0|1>: a yardstick without a goal, flac -t doing more work.

#include "BenchSupport.h"

#include "CDevice.h"
#include "CEntry.h"
#include "CScanner.h"
#include "Root/CRoot.h"
#include "Thread_ScanDevice.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kRounds = 5;
constexpr int kFlacType = 50;
constexpr quint64 kLead = 1 << 20; // random bytes before the file

int ScanOnly(const QString& image)
{
    auto* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
    if (!device)
        return 1;
    {
        CScanner scanner(device, {0}, {device->GetTotalSectors()}, {}, false, false, nullptr, {kFlacType}, QString(),
                         false);
        const auto start = std::chrono::steady_clock::now();
        Thread_ScanDevice* job = Thread_ScanDevice::Start(&scanner);
        if (!job)
            return 1;
        job->wait();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        QCoreApplication::processEvents();
        for (unsigned i = 0; i < scanner.GetFoundFileCount(); ++i) {
            quint64 sector = 0;
            CEntry* file = scanner.GetFoundFile(i, &sector, nullptr);
            printf("%llu %llu\n", static_cast<unsigned long long>(sector),
                   static_cast<unsigned long long>(file->GetTotalSize()));
        }
        printf("seconds %.6f\n", seconds);
    }
    root->DeleteIfIdle();
    return 0;
}

bool Run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QByteArray Random(quint64 bytes, quint64* state)
{
    QByteArray block(int(bytes), '\0');
    for (int i = 0; i + 8 <= block.size(); i += 8) {
        *state ^= *state << 13;
        *state ^= *state >> 7;
        *state ^= *state << 17;
        memcpy(block.data() + i, state, 8);
    }
    return block;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--scan"))
        return ScanOnly(args.at(2));

    const QString flac = Bench::Tool(QStringLiteral("flac"));
    const QString sox = Bench::Tool(QStringLiteral("sox"));
    if (flac.isEmpty() || sox.isEmpty()) {
        fprintf(stderr, "bench_detect_flac: flac and sox are needed\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("sound.wav"));
    const QString file = dir.filePath(QStringLiteral("sound.flac"));
    const QString image = dir.filePath(QStringLiteral("planted.img"));
    // Pink noise under two tones: music-like enough that flac uses its
    // predictors and Rice coding throughout.
    if (!dir.isValid()
        || !Run(sox, {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                      QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), wav, QStringLiteral("synth"),
                      QStringLiteral("580"), QStringLiteral("pinknoise"), QStringLiteral("sine"), QStringLiteral("440"),
                      QStringLiteral("vol"), QStringLiteral("0.4")})
        || !Run(flac, {QStringLiteral("--silent"), QStringLiteral("-5"), wav, QStringLiteral("-o"), file})) {
        fprintf(stderr, "bench_detect_flac: could not make the file\n");
        return 1;
    }
    QFile::remove(wav);
    QFile in(file);
    QFile out(image);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
        fprintf(stderr, "bench_detect_flac: could not make the image\n");
        return 1;
    }
    const QByteArray sound = in.readAll();
    quint64 state = 0x9E3779B97F4A7C15ull;
    out.write(Random(kLead, &state));
    out.write(sound);
    out.write(QByteArray(int((512 - sound.size() % 512) % 512), '\0'));
    out.write(Random(kLead, &state));
    out.close();

    const QString self = app.applicationFilePath();
    const QString output = dir.filePath(QStringLiteral("scan.out"));
    Bench::WarmCache(image);
    Bench::WarmCache(file);
    std::vector<double> ratio, ours, peer, scans;
    bool found = false;
    for (int round = -1; round < kRounds; ++round) {
        Bench::Run a, b;
        if (round % 2 == 0) {
            a = Bench::RunProcess(self, {QStringLiteral("--scan"), image}, output);
            b = Bench::RunProcess(flac, {QStringLiteral("-t"), QStringLiteral("-s"), file});
        } else {
            b = Bench::RunProcess(flac, {QStringLiteral("-t"), QStringLiteral("-s"), file});
            a = Bench::RunProcess(self, {QStringLiteral("--scan"), image}, output);
        }
        QFile result(output);
        if (!a.ok || !b.ok || !result.open(QIODevice::ReadOnly)) {
            fprintf(stderr, "bench_detect_flac: a run failed\n");
            return 1;
        }
        double scan = 0;
        found = false;
        for (const QByteArray& line : result.readAll().split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.value(0) == "seconds")
                scan = f.value(1).toDouble();
            else if (f.size() == 2)
                found = found
                        || (f[0].toULongLong() == kLead / 512 && f[1].toULongLong() == quint64(sound.size()));
        }
        if (round < 0)
            continue;
        ratio.push_back(a.seconds / b.seconds);
        ours.push_back(a.seconds);
        peer.push_back(b.seconds);
        scans.push_back(scan);
    }
    // flac -t decodes every sample and checks the MD5 of the whole; our walk
    // reads every frame's residual but rebuilds no sample, and no tool does
    // only that: the figure shows the scale and has no goal.
    printf("BENCH detect-flac-50m yardstick_ratio_to_flac_t=%.2f found=%d flac_mb=%.1f ours_s=%.3f flac_t_s=%.3f "
           "scan_job_s=%.3f rounds=%d processors=%d\n",
           Bench::Median(ratio), found ? 1 : 0, sound.size() / 1e6, Bench::Median(ours), Bench::Median(peer),
           Bench::Median(scans), kRounds, Bench::ProcessorCount());
    return found ? 0 : 1;
}
