#pragma once

// The race of a raw-scan benchmark: this program's own scan (itself run with
// --scan IMAGE, printing the volumes it found) against testdisk's deeper
// search on a copy of the same image, both whole processes, alternating, one
// warm-up round.

#include "BenchSupport.h"

#include "CDevice.h"
#include "CScanner.h"
#include "CVolume.h"
#include "Root/CRoot.h"
#include "Thread_ScanDevice.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <vector>

namespace RawScanBench {

inline bool Shell(const QString& command)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("PATH=$PATH:/usr/sbin:/sbin ") + command});
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A volume planted at first (a sector) as kind (a file-system type).
struct Planted {
    quint64 first;
    int kind;
};

// The measured side (the benchmark started with --scan IMAGE): opens the image
// as a program does, runs the device scan job over all of it with families
// selected and no file type, and prints how many planted volumes were found at
// their start as their kind; sameKind (found type, planted kind) widens the
// match where a family has several types. Returns the process's exit code.
inline int ScanOnly(const QString& image, const QVector<int>& families, const std::vector<Planted>& planted,
                    const std::function<bool(int, int)>& sameKind = {})
{
    auto* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
    if (!device)
        return 1;
    int found = 0;
    {
        CScanner scanner(device, {0}, {device->GetTotalSectors()}, families, false, false, nullptr, {}, QString(),
                         false);
        Thread_ScanDevice* job = Thread_ScanDevice::Start(&scanner);
        if (!job)
            return 1;
        job->wait();
        QCoreApplication::processEvents();
        if (scanner.GetProgress(nullptr, nullptr) != device->GetTotalSectors())
            return 1;
        for (const Planted& p : planted)
            for (unsigned i = 0; i < scanner.GetFoundVolumeCount(); ++i) {
                CVolume* volume = scanner.GetFoundVolume(int(i));
                const int type = volume->GetFileSystemType();
                if (volume->GetFirstSector() == p.first && (sameKind ? sameKind(type, p.kind) : type == p.kind)) {
                    ++found;
                    break;
                }
            }
    }
    printf("%d\n", found);
    root->DeleteIfIdle();
    return 0;
}

struct Figures {
    double ratio = 0, ours = 0, theirs = 0, rssMiB = 0, load = 0;
    int found = 0, theirFound = 0;
};

// The race on the same disk written without holes, which a disk never has:
// ours against cat reading the image and against testdisk's search of it.
struct DenseFigures {
    double ratioToCat = 0, ratioToTestdisk = 0, ours = 0, cat = 0, theirs = 0, load = 0;
    int found = 0, theirFound = 0;
    bool inMemory = false;   // the image lies in /dev/shm, else on the disk (in its page cache)
};

inline double LoadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : 0;
}

// The planted starts among the rows of testdisk's last search whose type
// matches families (a pattern); a row ends in its start and end cylinder,
// head and sector and its size.
inline int TestdiskFound(const QString& log, const QString& families, const std::vector<Planted>& planted)
{
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromUtf8(file.readAll());
    const int last = text.lastIndexOf(QStringLiteral("search_part()"));
    const int end = text.indexOf(QStringLiteral("interface_write()"), last);
    const QString part = text.mid(last, end < 0 ? -1 : end - last);
    const QRegularExpression row(QStringLiteral("^\\s+(?:%1).*\\s(\\d+)\\s+(\\d+)\\s+(\\d+)"
                                                "\\s+(\\d+)\\s+(\\d+)\\s+(\\d+)\\s+(\\d+)")
                                     .arg(families),
                                 QRegularExpression::MultilineOption);
    QSet<quint64> starts;
    auto it = row.globalMatch(part);
    while (it.hasNext()) {
        const auto m = it.next();
        starts.insert((m.captured(1).toULongLong() * 255 + m.captured(2).toULongLong()) * 63
                      + m.captured(3).toULongLong() - 1);
    }
    int found = 0;
    for (const Planted& p : planted)
        found += starts.contains(p.first) ? 1 : 0;
    return found;
}

// The dense race over a copy of sparse with every hole written, kept in
// /dev/shm when it has room. The three sides run as whole processes on the
// one copy, each round in another order, after a round not counted; testdisk
// is given no write command and writes only its log. Figures are medians of
// the per-round ratios.
inline bool DenseRace(const char* name, const QString& self, const QString& testdisk, const QString& sparse,
                      const QString& families, const std::vector<Planted>& planted, int rounds,
                      DenseFigures* figures)
{
    const qint64 bytes = QFileInfo(sparse).size();
    const QString scratch = Bench::ScratchTemplate(QStringLiteral("raw-scan-dense"), bytes);
    QTemporaryDir dir(scratch);
    const QString image = dir.filePath(QStringLiteral("dense.img"));
    if (!dir.isValid() || !Shell(QStringLiteral("cp --sparse=never '%1' '%2'").arg(sparse, image))) {
        fprintf(stderr, "%s: no room for the dense copy (%lld bytes)\n", name, static_cast<long long>(bytes));
        return false;
    }
    figures->inMemory = scratch.startsWith(QStringLiteral("/dev/shm/"));
    QDir::setCurrent(dir.path());
    const QString output = dir.filePath(QStringLiteral("scan.out"));
    const QString log = dir.filePath(QStringLiteral("testdisk.log"));
    const QString cat = Bench::Tool(QStringLiteral("cat"));
    Bench::WarmCache(image);
    std::vector<double> toCat, toTestdisk, ours, cats, theirs;
    for (int round = -1; round < rounds; ++round) {
        QFile::remove(log);
        Bench::Run runs[3];
        for (int turn = 0; turn < 3; ++turn) {
            switch ((turn + round + 3) % 3) {
            case 0: runs[0] = Bench::RunProcess(self, {QStringLiteral("--scan"), image}, output); break;
            case 1: runs[1] = Bench::RunProcess(cat, {image}); break;
            default:
                runs[2] = Bench::RunProcess(testdisk, {QStringLiteral("/log"), QStringLiteral("/cmd"), image,
                                                       QStringLiteral("analyze,search,search")});
            }
        }
        QFile result(output);
        figures->found = result.open(QIODevice::ReadOnly) ? result.readAll().trimmed().toInt() : -1;
        figures->theirFound = TestdiskFound(log, families, planted);
        if (!runs[0].ok || !runs[1].ok || !runs[2].ok || figures->found < 0 || figures->theirFound < 0) {
            fprintf(stderr, "%s: a run on the dense copy failed\n", name);
            return false;
        }
        if (round < 0)
            continue;
        toCat.push_back(runs[0].seconds / runs[1].seconds);
        toTestdisk.push_back(runs[0].seconds / runs[2].seconds);
        ours.push_back(runs[0].seconds);
        cats.push_back(runs[1].seconds);
        theirs.push_back(runs[2].seconds);
    }
    figures->ratioToCat = Bench::Median(toCat);
    figures->ratioToTestdisk = Bench::Median(toTestdisk);
    figures->ours = Bench::Median(ours);
    figures->cat = Bench::Median(cats);
    figures->theirs = Bench::Median(theirs);
    figures->load = LoadAverage();
    return true;
}

// Makes the image with makeImage (folder, path), then races; with dense,
// races again on the same disk written without holes. name starts every
// message; tools names what making the image needs. False after a message on
// standard error.
inline bool Race(const QCoreApplication& app, const char* name, const char* tools,
                 const std::function<bool(const QString&, const QString&)>& makeImage, const QString& families,
                 const std::vector<Planted>& planted, int rounds, Figures* figures, DenseFigures* dense = nullptr)
{
    const QString testdisk = Bench::Tool(QStringLiteral("testdisk"));
    if (testdisk.isEmpty()) {
        fprintf(stderr, "%s: testdisk is not installed\n", name);
        return false;
    }
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("disk.img"));
    const QString copy = dir.filePath(QStringLiteral("copy.img"));
    if (!dir.isValid() || !makeImage(dir.path(), image)
        || !Shell(QStringLiteral("cp --sparse=always '%1' '%2'").arg(image, copy))) {
        fprintf(stderr, "%s: could not make the image (%s)\n", name, tools);
        return false;
    }
    // testdisk writes its log into the folder it runs in.
    QDir::setCurrent(dir.path());
    const QString self = app.applicationFilePath();
    const QStringList ourArgs{QStringLiteral("--scan"), image};
    const QStringList theirArgs{QStringLiteral("/log"), QStringLiteral("/cmd"), copy,
                                QStringLiteral("analyze,search,search")};
    const QString output = dir.filePath(QStringLiteral("scan.out"));
    const QString log = dir.filePath(QStringLiteral("testdisk.log"));

    Bench::WarmCache(image);
    Bench::WarmCache(copy);
    std::vector<double> ratios, ours, theirs, rss;
    for (int round = -1; round < rounds; ++round) {
        QFile::remove(log);
        Bench::Run a, b;
        if (round % 2 == 0) {
            a = Bench::RunProcess(self, ourArgs, output);
            b = Bench::RunProcess(testdisk, theirArgs);
        } else {
            b = Bench::RunProcess(testdisk, theirArgs);
            a = Bench::RunProcess(self, ourArgs, output);
        }
        QFile result(output);
        figures->found = result.open(QIODevice::ReadOnly) ? result.readAll().trimmed().toInt() : -1;
        figures->theirFound = TestdiskFound(log, families, planted);
        if (!a.ok || !b.ok || figures->found < 0 || figures->theirFound < 0) {
            fprintf(stderr, "%s: a run failed\n", name);
            return false;
        }
        if (round < 0)
            continue;
        ratios.push_back(a.seconds / b.seconds);
        ours.push_back(a.seconds);
        theirs.push_back(b.seconds);
        rss.push_back(a.peakRssMiB);
    }
    figures->ratio = Bench::Median(ratios);
    figures->ours = Bench::Median(ours);
    figures->theirs = Bench::Median(theirs);
    figures->rssMiB = Bench::Median(rss);
    figures->load = LoadAverage();
    if (!dense)
        return true;
    // The sparse copy testdisk read goes first: memory for the dense one.
    QFile::remove(copy);
    return DenseRace(name, self, testdisk, image, families, planted, rounds, dense);
}

// The row of a dense race.
inline void PrintDense(const char* row, const DenseFigures& d, int planted, int rounds)
{
    printf("BENCH %s ratio_to_cat=%.2f ratio_to_testdisk=%.2f found=%d/%d our_process_s=%.3f cat_s=%.3f "
           "testdisk_s=%.3f testdisk_found=%d/%d image=%s rounds=%d processors=%d load=%.1f\n",
           row, d.ratioToCat, d.ratioToTestdisk, d.found, planted, d.ours, d.cat, d.theirs, d.theirFound, planted,
           d.inMemory ? "tmpfs" : "disk", rounds, Bench::ProcessorCount(), d.load);
}

}
