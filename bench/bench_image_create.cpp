// Image creation from a source of mixed data (text, zeros and random bytes in
// turn), our job against the tools that do the same work, each side a whole
// process writing into the same folder, in paired rounds (the order
// alternates, everything synced before each run) with the source in the page
// cache for both:
//   raw form          from 2 GiB (so that starting a process weighs little
//                     beside the copy) against "cp" of the source (goal: at
//                     most 1.05) and "dd bs=1M", which take no checksum, and
//                     against "tee IMAGE < source | md5sum", which does, as
//                     ours takes its adler32 (goal: at most 1.0);
//   own format, 5     from 256 MiB against "pigz -5" with as many threads as we
//                     use, with every processor and with both sides held to two;
//   own format size   against "gzip -5".
// Prints
//   BENCH image-create-raw ratio_to_cp=<ours / cp's time> ratio_to_dd=<ours / dd's>
//         ratio_to_tee_md5sum=<ours / the checksumming pipeline's> ...
//   BENCH image-create-own ratio_to_pigz=<ours / pigz's time> size_vs_gzip=<our size / gzip's> ...
//   BENCH image-create-own-2cpu ratio_to_pigz=<ours / pigz -p 2's, both on 2 processors> ...
// Each ratio is the median of the rounds' ratios (below 1: ours is faster),
// with their spread beside it (min=, max=); times are medians too.

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

constexpr quint64 kSourceBytes = quint64(256) << 20;
constexpr double kSourceMiB = double(kSourceBytes) / (1 << 20);
constexpr quint64 kRawSourceBytes = quint64(2) << 30;
constexpr double kRawSourceMiB = double(kRawSourceBytes) / (1 << 20);
// Rounds of the own format: its pairs' ratios keep within a tenth of each
// other, and a pair held to two processors (within 0.1 of each other) takes
// some 4 s.
constexpr int kOwnRounds = 7;
constexpr int kOwnHeldRounds = 3;

bool MakeSource(const QString& path, quint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QRandomGenerator random(42);
    const QByteArray text = QByteArrayLiteral(
        "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore. ");
    QByteArray chunk(1 << 20, '\0');
    for (quint64 at = 0; at < bytes; at += quint64(chunk.size())) {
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

// One side of a round: the process to run and the files it leaves behind.
struct Side {
    QString program;
    QStringList args;
    QString output;        // standard output into this file, when not empty
    QStringList leaves;    // removed after each run
};

struct Figures {
    bool ok = true;
    std::vector<double> ours, theirs, ratios, ourCpu;
};

// Rounds of ours against theirs, alternating which goes first, after a
// warm-up pair; nothing is left dirty from one run for the next.
Figures Pair(const Side& ours, const Side& theirs, int rounds, const cpu_set_t* cpus = nullptr)
{
    Figures figures;
    auto runOne = [cpus](const Side& side, Bench::Run* run) {
        sync();
        *run = Bench::RunProcess(side.program, side.args, side.output, cpus);
        for (const QString& path : side.leaves)
            QFile::remove(path);
        return run->ok;
    };
    // The first pair warms both programs and is not counted.
    for (int round = 0; round <= rounds && figures.ok; ++round) {
        Bench::Run a, b;
        const bool done = round % 2 == 0 ? runOne(ours, &a) && runOne(theirs, &b)
                                         : runOne(theirs, &b) && runOne(ours, &a);
        if (!done) {
            figures.ok = false;
            break;
        }
        if (round == 0)
            continue;
        if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
            std::fprintf(stderr, "round %d: %s %.3f s, %s %.3f s\n", round, qPrintable(ours.program), a.seconds,
                         qPrintable(theirs.program), b.seconds);
        figures.ours.push_back(a.seconds);
        figures.theirs.push_back(b.seconds);
        figures.ratios.push_back(a.seconds / b.seconds);
        figures.ourCpu.push_back(a.cpuSeconds);
    }
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.raw"));
    const QString rawSource = dir.filePath(QStringLiteral("source2g.raw"));
    if (!dir.isValid() || !MakeSource(source, kSourceBytes) || !MakeSource(rawSource, kRawSourceBytes)) {
        std::printf("BENCH image-create-raw failed=1 (no source)\n"
                    "BENCH image-create-own failed=1 (no source)\n");
        return 1;
    }
    // The sources are read from the page cache by every run of both sides.
    Bench::WarmCache(source);
    Bench::WarmCache(rawSource);
    const QString driver = QStringLiteral(IO_DRIVER);
    const QString base = dir.filePath(QStringLiteral("image"));
    const QString piece = base + QStringLiteral(".001");
    const QString copy = dir.filePath(QStringLiteral("copy.raw"));
    const int cpus = Bench::ProcessorCount();
    std::printf("BENCH image-create machine processors=%d raw_source_mib=%.0f source_mib=%.0f "
                "cache=source-in-page-cache\n",
                cpus, kRawSourceMiB, kSourceMiB);
    std::fflush(stdout);

    // A 2 GiB write takes 0.3 s or 2 s on the same machine as writeback
    // elsewhere comes and goes, to either side of a pair: the figure against
    // cp takes more rounds than the one against dd, which is three times
    // slower than either.
    const Side raw{driver, {"create", "raw", rawSource, "0", base}, QString(), {piece}};
    const Figures cp = Pair(raw, {"cp", {rawSource, copy}, QString(), {copy}}, 15);
    const Figures dd = Pair(raw, {"dd", {"if=" + rawSource, "of=" + copy, "bs=1M"}, QString(), {copy}}, 3);
    // The pipeline is one shell process with its two children, timed whole.
    const Figures summed = Pair(
        raw, {"sh", {"-c", "tee \"$1\" < \"$2\" | md5sum", "sh", copy, rawSource}, QString(), {copy}}, 3);
    if (!cp.ok || !dd.ok || !summed.ok) {
        std::printf("BENCH image-create-raw failed=1 (a run failed)\n");
    } else {
        std::vector<double> ours = cp.ours;
        ours.insert(ours.end(), dd.ours.begin(), dd.ours.end());
        ours.insert(ours.end(), summed.ours.begin(), summed.ours.end());
        std::printf("BENCH image-create-raw ratio_to_cp=%.2f min=%.2f max=%.2f ratio_to_dd=%.2f dd_min=%.2f "
                    "dd_max=%.2f ratio_to_tee_md5sum=%.2f tee_md5sum_min=%.2f tee_md5sum_max=%.2f ours_s=%.3f "
                    "cp_s=%.3f dd_s=%.3f tee_md5sum_s=%.3f ours_MiBps=%.0f cp_MiBps=%.0f dd_MiBps=%.0f "
                    "ours_cpu_s=%.2f\n",
                    Bench::Median(cp.ratios), Bench::Min(cp.ratios), Bench::Max(cp.ratios), Bench::Median(dd.ratios),
                    Bench::Min(dd.ratios), Bench::Max(dd.ratios), Bench::Median(summed.ratios),
                    Bench::Min(summed.ratios), Bench::Max(summed.ratios), Bench::Median(ours),
                    Bench::Median(cp.theirs), Bench::Median(dd.theirs), Bench::Median(summed.theirs),
                    kRawSourceMiB / Bench::Median(ours), kRawSourceMiB / Bench::Median(cp.theirs),
                    kRawSourceMiB / Bench::Median(dd.theirs), Bench::Median(cp.ourCpu));
    }
    std::fflush(stdout);
    QFile::remove(rawSource);

    const QString gz = dir.filePath(QStringLiteral("out.gz"));
    if (QStandardPaths::findExecutable(QStringLiteral("pigz")).isEmpty()) {
        std::printf("BENCH image-create-own skipped=1 (pigz not found)\n");
        return 0;
    }
    const Side own{driver, {"create", "raw", source, "5", base}, QString(), {piece}};
    auto pigz = [&](int threads) {
        return Side{"pigz", {"-5", "-p", QString::number(threads), "-c", source}, gz, {gz}};
    };
    const Figures all = Pair(own, pigz(cpus), kOwnRounds);

    QString size = QStringLiteral("size_vs_gzip=skipped");
    if (Bench::RunProcess(driver, {"create", "raw", source, "5", base}).ok &&
        Bench::RunProcess("gzip", {"-5", "-c", source}, gz).ok)
        size = QStringLiteral("size_vs_gzip=%1").arg(double(QFileInfo(piece).size()) / double(QFileInfo(gz).size()),
                                                     0, 'f', 4);
    QFile::remove(piece);
    QFile::remove(gz);
    if (!all.ok)
        std::printf("BENCH image-create-own failed=1 (a run failed)\n");
    else
        std::printf("BENCH image-create-own ratio_to_pigz=%.2f min=%.2f max=%.2f %s ours_s=%.3f pigz_s=%.3f "
                    "ours_MiBps=%.0f pigz_MiBps=%.0f threads=%d\n",
                    Bench::Median(all.ratios), Bench::Min(all.ratios), Bench::Max(all.ratios), qPrintable(size),
                    Bench::Median(all.ours), Bench::Median(all.theirs), kSourceMiB / Bench::Median(all.ours),
                    kSourceMiB / Bench::Median(all.theirs), cpus);
    std::fflush(stdout);

    if (cpus < 2) {
        std::printf("BENCH image-create-own-2cpu skipped=1 (fewer than 2 processors)\n");
        return 0;
    }
    const cpu_set_t two = Bench::FirstProcessors(2);
    const Figures held = Pair(own, pigz(2), kOwnHeldRounds, &two);
    if (!held.ok)
        std::printf("BENCH image-create-own-2cpu failed=1 (a run failed)\n");
    else
        std::printf("BENCH image-create-own-2cpu ratio_to_pigz=%.2f min=%.2f max=%.2f ours_s=%.3f pigz_s=%.3f "
                    "ours_MiBps=%.0f pigz_MiBps=%.0f threads=2\n",
                    Bench::Median(held.ratios), Bench::Min(held.ratios), Bench::Max(held.ratios),
                    Bench::Median(held.ours), Bench::Median(held.theirs), kSourceMiB / Bench::Median(held.ours),
                    kSourceMiB / Bench::Median(held.theirs));
    return 0;
}
