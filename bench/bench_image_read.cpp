// Reading VHD and VMDK images into a raw file: our image creation job on the
// image opened as a device (through CDevice and the image handle) against
// "qemu-img convert -O raw -S 0 -W" (-S 0: every byte written, as ours writes
// them; -W: qemu-img may write out of order, as its own fastest way), both
// whole processes writing into the same folder, the images in the page cache
// for both, everything synced before each run, in paired rounds whose order
// alternates. Each format as a fully allocated 512 MiB image and a half-sparse
// one (every other 2 MiB region holds data). Both write into a folder in
// /dev/shm when it has room: the disk's write-back swung single rounds ten
// times and more and took most of the run, and it is no part of reading an
// image (output=memory, else output=disk).
// Prints BENCH vhd-read ratio_to_qemu=<ours / qemu's time, fully allocated> ...
// and BENCH vhd-read-half ratio_to_qemu=<the same, half-sparse> ..., and the
// same for vmdk; each ratio is the median of the rounds' ratios after a
// warm-up pair (below 1: ours is faster), with their spread (min=, max=).

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

constexpr quint64 kImageBytes = quint64(512) << 20;
constexpr double kImageMiB = double(kImageBytes) / (1 << 20);
// The peer's single runs swing by a factor of two and more on a shared machine;
// qemu-img takes three times our time for a VMDK, whose pairs' ratios keep
// within a fifth of each other, so fewer pairs do there.
constexpr int kVhdRounds = 9;
constexpr int kVmdkRounds = 5;

bool MakeSource(const QString& path, bool half)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(kImageBytes)))
        return false;
    QByteArray region(2 << 20, '\0');
    for (int i = 0; i < region.size(); ++i)
        region[i] = char(i * 13 + i / 4096 + 1);
    for (quint64 at = 0; at < kImageBytes; at += half ? 4 << 20 : 2 << 20) {
        region[0] = char(at >> 21);
        if (!file.seek(qint64(at)) || file.write(region) != region.size())
            return false;
    }
    return true;
}

struct Result {
    bool ok = true;
    std::vector<double> ratios, ours, qemu;
};

Result Compare(const QString& kind, const QString& format, const QString& image, const QString& dir, int rounds)
{
    const QString base = dir + QStringLiteral("/ours");
    const QString piece = base + QStringLiteral(".001");
    const QString raw = dir + QStringLiteral("/qemu.raw");
    Bench::WarmCache(image);
    Result result;
    auto ours = [&](Bench::Run* run) {
        sync();
        *run = Bench::RunProcess(QStringLiteral(IO_DRIVER), {"create", kind, image, "0", base});
        QFile::remove(piece);
        return run->ok;
    };
    auto qemu = [&](Bench::Run* run) {
        sync();
        *run = Bench::RunProcess("qemu-img", {"convert", "-f", format, "-O", "raw", "-S", "0", "-W", image, raw});
        QFile::remove(raw);
        return run->ok;
    };
    // The first pair warms both programs and is not counted.
    for (int round = 0; round <= rounds; ++round) {
        Bench::Run a, b;
        const bool done = round % 2 == 0 ? ours(&a) && qemu(&b) : qemu(&b) && ours(&a);
        if (!done) {
            result.ok = false;
            return result;
        }
        if (round == 0)
            continue;
        result.ratios.push_back(a.seconds / b.seconds);
        result.ours.push_back(a.seconds);
        result.qemu.push_back(b.seconds);
    }
    return result;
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
    std::unique_ptr<QTemporaryDir> memory;
    const QStorageInfo shm(QStringLiteral("/dev/shm"));
    if (shm.isValid() && !shm.isReadOnly() && quint64(shm.bytesAvailable()) > 3 * kImageBytes)
        memory = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/bench-image-read-XXXXXX"));
    const bool inMemory = memory && memory->isValid();
    const QString output = inMemory ? memory->path() : dir.path();
    struct Image {
        const char* name;
        const char* kind;
        const char* format;
        const char* options;
        int rounds;
    } formats[] = {{"vhd-read", "vhd", "vpc", "subformat=dynamic,force_size=on", kVhdRounds},
                   {"vmdk-read", "vmdk", "vmdk", "subformat=monolithicSparse", kVmdkRounds}};
    std::printf("BENCH image-read machine processors=%d image_mib=%.0f cache=image-in-page-cache output=%s\n",
                Bench::ProcessorCount(), kImageMiB, inMemory ? "memory" : "disk");
    std::fflush(stdout);
    for (const Image& format : formats) {
        Result full, half;
        for (bool sparse : {false, true}) {
            const QString source = dir.filePath(QStringLiteral("source.raw"));
            const QString image = dir.filePath(QStringLiteral("bench.") + QLatin1String(format.kind));
            if (!MakeSource(source, sparse) ||
                !Bench::RunProcess("qemu-img", {"convert", "-f", "raw", "-O", format.format, "-o",
                                                format.options, source, image})
                     .ok) {
                std::printf("BENCH %s failed=1 (the image could not be made)\n", format.name);
                return 1;
            }
            QFile::remove(source);
            (sparse ? half : full) = Compare(QLatin1String(format.kind), QLatin1String(format.format), image,
                                             output, format.rounds);
            QFile::remove(image);
        }
        if (!full.ok || !half.ok) {
            std::printf("BENCH %s failed=1 (a read or the conversion failed)\n", format.name);
            continue;
        }
        for (const bool sparse : {false, true}) {
            const Result& r = sparse ? half : full;
            std::printf("BENCH %s%s ratio_to_qemu=%.2f min=%.2f max=%.2f ours_s=%.3f qemu_s=%.3f ours_MiBps=%.0f "
                        "qemu_MiBps=%.0f\n",
                        format.name, sparse ? "-half" : "", Bench::Median(r.ratios), Bench::Min(r.ratios),
                        Bench::Max(r.ratios), Bench::Median(r.ours), Bench::Median(r.qemu),
                        kImageMiB / Bench::Median(r.ours), kImageMiB / Bench::Median(r.qemu));
        }
        std::fflush(stdout);
    }
    return 0;
}
