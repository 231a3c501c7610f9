// Saving and loading the state of a scan that found 1,000,000 files, against
// gzip -5 packing and unpacking the same bytes (the state file's header and
// its uncompressed stream). Both sides are whole processes: ours is this
// program with --roundtrip, which opens the disk, loads the state file into a
// new scanner and saves it again; the peer is gzip -5 -c then gzip -dc. The
// files lie at ascending sectors of a 1 TiB sparse raw image over 24
// catalogue types; one in fifty has a second run and one in twenty a name.
// Rounds alternate which side goes first; the figures are medians. Our save
// packs its blocks on several threads (gzip uses one): the processor times of
// both sides are printed too.
// Prints BENCH scan-state-1m ratio_to_gzip=<ours/gzip> ours_s=<> gzip_s=<>

#include "BenchSupport.h"

#include "CDevice.h"
#include "CScanner.h"
#include "Core/CBlockStream.h"
#include "Root/CRoot.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

constexpr quint64 kFiles = 1000000;
constexpr int kRounds = 5;
constexpr qint64 kImageBytes = qint64(1) << 40;

CDevice* OpenDisk(CRoot* root, const QString& image)
{
    return root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
}

bool MakeState(const QString& image, const QString& path)
{
    auto* root = new CRoot;
    CDevice* device = OpenDisk(root, image);
    if (!device)
        return false;
    const quint64 sectors = device->GetTotalSectors();
    CScanner scanner(device, {0}, {sectors}, {}, false, false, nullptr, {}, QString(), false);
    quint64 state = 0x9E3779B97F4A7C15ull;
    const quint64 step = sectors / kFiles;
    for (quint64 i = 0; i < kFiles; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const unsigned type = unsigned(state % 24) * 7;
        const quint64 first = i * step + (state >> 40) % (step / 2);
        const quint64 size = (quint64(1024) << (state >> 61)) + (state >> 20) % 4096;
        const quint64 runs[] = {1, first + step / 2, 4096};
        const QString name = i % 20 == 0 ? QStringLiteral("IMG_%1").arg(i) : QString();
        scanner.AddFoundFile(type, first, size, i % 50 == 0 ? runs : nullptr, name, QDateTime());
    }
    scanner.SetTimes(QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc());
    int error = 0;
    return scanner.SaveState(path, true, QStringLiteral("bench"), QByteArray(), &error);
}

// The header and the uncompressed stream: what gzip gets.
bool WritePlain(const QString& statePath, const QString& plainPath)
{
    QFile in(statePath), out(plainPath);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    const QByteArray raw = in.readAll();
    out.write(raw.left(93));
    for (int at = 93; at + int(CBlockStream::kBlockHeaderSize) <= raw.size();) {
        CBlockStream::BlockHeader block;
        if (!CBlockStream::ParseBlockHeader(raw.constData() + at, &block))
            return false;
        at += int(CBlockStream::kBlockHeaderSize);
        QByteArray data(int(block.dataLength), '\0');
        if (!CBlockStream::DecodeBlockPayload(block, raw.constData() + at, data.data()))
            return false;
        out.write(data);
        at += int(block.PayloadLength());
    }
    return true;
}

int RoundTrip(const QString& image, const QString& in, const QString& out)
{
    auto* root = new CRoot;
    CDevice* device = OpenDisk(root, image);
    if (!device)
        return 1;
    QString why;
    int error = 0;
    std::unique_ptr<CScanner> scanner(CScanner::LoadState(device, in, nullptr, &why, &error));
    if (!scanner || scanner->GetFoundFileCount() != kFiles)
        return 2;
    return scanner->SaveState(out, true, QStringLiteral("bench"), QByteArray(), &error) ? 0 : 3;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 5 && QByteArray(argv[1]) == "--roundtrip")
        return RoundTrip(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                         QString::fromLocal8Bit(argv[4]));
    const char* name = "BENCH scan-state-1m";
    const QString gzip = Bench::Tool(QStringLiteral("gzip"));
    if (gzip.isEmpty()) {
        std::printf("%s skipped=1 (gzip is missing)\n", name);
        return 0;
    }
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("disk.img"));
    const QString state = dir.filePath(QStringLiteral("scan.state"));
    const QString again = dir.filePath(QStringLiteral("again.state"));
    const QString plain = dir.filePath(QStringLiteral("scan.plain"));
    const QString packed = dir.filePath(QStringLiteral("scan.plain.gz"));
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(kImageBytes)) {
        std::printf("%s failed=1 (the sparse image could not be made)\n", name);
        return 1;
    }
    file.close();
    if (!MakeState(image, state) || !WritePlain(state, plain)) {
        std::printf("%s failed=1 (the state file could not be made)\n", name);
        return 1;
    }
    Bench::WarmCache(state);
    Bench::WarmCache(plain);
    std::vector<double> ours, theirs, oursCpu, theirsCpu;
    for (int round = 0; round < kRounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == (round % 2 == 0)) {
                const Bench::Run run = Bench::RunProcess(QCoreApplication::applicationFilePath(),
                                                         {QStringLiteral("--roundtrip"), image, state, again});
                if (!run.ok) {
                    std::printf("%s failed=1 (our round trip failed)\n", name);
                    return 1;
                }
                ours.push_back(run.seconds);
                oursCpu.push_back(run.cpuSeconds);
            } else {
                const Bench::Run pack = Bench::RunProcess(gzip, {QStringLiteral("-5"), QStringLiteral("-c"), plain},
                                                          packed);
                const Bench::Run unpack = Bench::RunProcess(gzip, {QStringLiteral("-dc"), packed});
                if (!pack.ok || !unpack.ok) {
                    std::printf("%s failed=1 (gzip failed)\n", name);
                    return 1;
                }
                theirs.push_back(pack.seconds + unpack.seconds);
                theirsCpu.push_back(pack.cpuSeconds + unpack.cpuSeconds);
            }
        }
    }
    const double oursS = Bench::Median(ours);
    const double gzipS = Bench::Median(theirs);
    // Our save packs blocks on several threads, gzip on one: the processor
    // times are printed beside the wall times.
    std::printf("%s ratio_to_gzip=%.2f ours_s=%.3f gzip_s=%.3f ours_cpu_s=%.3f gzip_cpu_s=%.3f state_bytes=%lld "
                "plain_bytes=%lld rounds=%d\n",
                name, oursS / gzipS, oursS, gzipS, Bench::Median(oursCpu), Bench::Median(theirsCpu),
                static_cast<long long>(QFileInfo(state).size()),
                static_cast<long long>(QFileInfo(plain).size()), kRounds);
    return 0;
}
