// The disk image descriptor with long chunk lists.
//
// dim-10k-chunks: a ".dim" listing 10,000 chunk files is read (fromFile, with
// every listed file checked and the first one inspected by the kernel), the
// record copied and its information tree built, against Python's configparser
// reading the same file and every chunk key in the same run. Each round reads
// a fresh copy of the file (same bytes, page cache warm for both sides), so
// that no side reads what it parsed before; Python times itself after its
// start-up. Figures are medians of alternating rounds.
//
// dim-add-16k: 16,000 chunk files added one by one to a descriptor, as the
// image job's events add them while a split image is written.

#include "BenchSupport.h"

#include "DiskImageDescriptor.h"
#include "NodeRoot.h"
#include "Kernel/StorageEnumerator.h"
#include "Kernel/cRoot.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kListed = 10000;
constexpr int kAdded = 16000;
constexpr int kRounds = 9;

double ConfigParserMs(const QString& python, const QString& path)
{
    const QString script = QStringLiteral(
        "import configparser, sys, time\n"
        "t = time.perf_counter()\n"
        "c = configparser.RawConfigParser()\n"
        "c.read(sys.argv[1], encoding='utf-8')\n"
        "n = int(c.get('files', 'count'))\n"
        "files = [c.get('files', 'file_%d' % i) for i in range(1, n + 1)]\n"
        "t = time.perf_counter() - t\n"
        "print(len(files), t * 1000)\n");
    QProcess process;
    process.start(python, {QStringLiteral("-c"), script, path});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return -1;
    const QList<QByteArray> words = process.readAllStandardOutput().trimmed().split(' ');
    return words.size() == 2 && words[0].toInt() == kListed ? words[1].toDouble() : -1;
}

double OursMs(const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    const DiskImages::Descriptor read = DiskImages::Descriptor::fromFile(path);
    DiskImages::Descriptor copy = read;
    std::unique_ptr<PropertyItem> tree(copy.properties());
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    return read.files().size() == kListed && copy.files().size() == kListed && tree ? ms : -1;
}

double LoadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    // The program's settings and data stay in the scratch folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Platform::FakeStorageEnumerator machine;
    Platform::SetStorageEnumerator(&machine);
    NodeRoot::setInstance(new NodeRoot(CreateRoot()));

    const QString chunks = dir.filePath(QStringLiteral("chunks"));
    QDir().mkpath(chunks);
    QStringList names;
    for (int i = 1; i <= kAdded; ++i) {
        names << QStringLiteral("%1/di-20250101-120000.%2").arg(chunks).arg(i, 5, 10, QLatin1Char('0'));
        QFile file(names.last());
        if (!file.open(QIODevice::WriteOnly) || file.write("x", 1) != 1) {
            std::printf("BENCH dim-10k-chunks skipped=1 (cannot write chunk files)\n");
            return 1;
        }
    }

    DiskImages::Descriptor listing;
    for (int i = 0; i < kListed; ++i)
        listing.addFile(names.at(i));
    const QString original = dir.filePath(QStringLiteral("listing.dim"));
    listing.save(original);

    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        std::printf("BENCH dim-10k-chunks skipped=1 (python3 not found)\n");
    } else {
        std::vector<double> ours;
        std::vector<double> peer;
        for (int round = 0; round < kRounds; ++round) {
            const QString path = dir.filePath(QStringLiteral("round-%1.dim").arg(round));
            QFile::copy(original, path);
            Bench::WarmCache(path);
            const bool oursFirst = round % 2 == 0;
            const double first = oursFirst ? OursMs(path) : ConfigParserMs(python, path);
            const double second = oursFirst ? ConfigParserMs(python, path) : OursMs(path);
            const double o = oursFirst ? first : second;
            const double p = oursFirst ? second : first;
            if (o < 0 || p < 0) {
                std::printf("BENCH dim-10k-chunks failed=1 (a side did not read %d chunks)\n", kListed);
                return 1;
            }
            ours.push_back(o);
            peer.push_back(p);
        }
        const double o = Bench::Median(ours);
        const double p = Bench::Median(peer);
        std::printf("BENCH dim-10k-chunks ratio_to_configparser=%.2f ours_s=%.4f configparser_s=%.4f load=%.1f "
                    "cores=%d\n",
                    o / p, o / 1000, p / 1000, LoadAverage(), Bench::ProcessorCount());
    }

    std::vector<double> adds;
    for (int round = 0; round < kRounds; ++round) {
        DiskImages::Descriptor image;
        image.path = dir.filePath(QStringLiteral("image.dim"));
        QElapsedTimer timer;
        timer.start();
        for (const QString& name : names)
            image.addFile(name);
        adds.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (image.files().size() != kAdded) {
            std::printf("BENCH dim-add-16k failed=1\n");
            return 1;
        }
    }
    std::printf("BENCH dim-add-16k ms=%.1f load=%.1f cores=%d\n", Bench::Median(adds), LoadAverage(),
                Bench::ProcessorCount());
    NodeRoot::destroyInstance();
    return 0;
}
