// Searches 512 MiB of a raw image for a 16-byte pattern that lies near its
// end: the hex editor's search worker over the kernel's raw image device (a
// Find All, which reads the whole image as grep does), against
// "grep -c -F -a" on the same file (-a: the bytes searched as text, as ours
// searches them, not judged binary first). Both run as whole processes in
// paired rounds whose order alternates, with the file in the page cache;
// medians of the rounds, ratio_to_grep the median of the rounds' ratios of
// our time over grep's (below 1: ours is faster).
//   BENCH hex-search-512m ratio_to_grep=<> search_s=<> grep_s=<> cores=<>
// The program runs itself with "--search <image> <pattern>" for its side.

#include "Storage.h"
#include "StorageKinds.h"
#include "search/SearchThread.h"

#include "Root/CRoot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace {

constexpr qint64 kImageBytes = qint64(512) << 20;
const QByteArray kPattern("K7#q-Needle-z9Xw");
// Single runs over 512 MiB swing by tens of per cent on a shared machine.
constexpr int kRounds = 11;

// Random bytes from a fixed seed, the pattern once near the end.
bool makeImage(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, '\0');
    quint64 state = 0x9E3779B97F4A7C15ull;
    for (qint64 at = 0; at < kImageBytes; at += block.size()) {
        auto* words = reinterpret_cast<quint64*>(block.data());
        for (int i = 0; i < block.size() / 8; ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            words[i] = state;
        }
        if (at + block.size() == kImageBytes)
            block.replace(block.size() - 4133, kPattern.size(), kPattern);
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

void warm(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    while (!file.read(8 << 20).isEmpty()) {
    }
}

// Seconds of one whole run of the program; negative when it failed or
// printed a count other than 1.
double timedRun(const QString& program, const QStringList& args, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const QByteArray count = process.readAllStandardOutput().trimmed();
    if (count != "1") {
        std::fprintf(stderr, "hex-search-512m: %s printed \"%s\"\n", qPrintable(program), count.constData());
        return -1;
    }
    return seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The searching side: a Find All through the worker; prints the hit count.
int searchImage(const QString& path, const QByteArray& pattern)
{
    auto* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {path}, DeviceKindFixed, 512, 0, 0);
    if (!device)
        return 1;
    std::atomic<int> hits{0};
    {
        HexEditor::StorageDevice storage(device);
        HexEditor::Search::Thread worker(QStringLiteral("Searching"));
        worker.params() = HexEditor::Search::Params(&storage);
        worker.params().criteria.pattern = pattern;
        worker.params().criteria.ignoreCase = false;
        worker.params().criteria.findAll = true;
        QObject::connect(
            &worker, &HexEditor::Search::Thread::foundMatch, &worker,
            [&hits](HexEditor::Search::Params) { ++hits; }, Qt::DirectConnection);
        worker.start();
        worker.wait();
    }
    std::printf("%d\n", hits.load());
    root->DeleteIfIdle();
    return 0;
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("--search"))
        return searchImage(args[2], args[3].toLatin1());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("search.img"));
    if (!dir.isValid() || !makeImage(path)) {
        std::fprintf(stderr, "hex-search-512m: cannot write a 512 MiB image in %s\n", qPrintable(dir.path()));
        return 1;
    }
    warm(path);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    const QStringList grepArgs{QStringLiteral("-c"), QStringLiteral("-F"), QStringLiteral("-a"),
                               QString::fromLatin1(kPattern), path};
    const QStringList ourArgs{QStringLiteral("--search"), path, QString::fromLatin1(kPattern)};
    std::vector<double> ours, grep, ratios;
    for (int round = 0; round < kRounds; ++round) {
        double o, g;
        if (round % 2 == 0) {
            o = timedRun(app.applicationFilePath(), ourArgs, environment);
            g = timedRun(QStringLiteral("grep"), grepArgs, environment);
        } else {
            g = timedRun(QStringLiteral("grep"), grepArgs, environment);
            o = timedRun(app.applicationFilePath(), ourArgs, environment);
        }
        if (g < 0 || o < 0)
            return 1;
        grep.push_back(g);
        ours.push_back(o);
        ratios.push_back(o / g);
    }
    std::printf("BENCH hex-search-512m ratio_to_grep=%.2f search_s=%.3f grep_s=%.3f cores=%d\n", median(ratios),
                median(ours), median(grep), QThread::idealThreadCount());
    return 0;
}
