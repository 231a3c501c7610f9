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

// Makes the image with makeImage (folder, path), then races. name starts
// every message; tools names what making the image needs. False after a
// message on standard error.
inline bool Race(const QCoreApplication& app, const char* name, const char* tools,
                 const std::function<bool(const QString&, const QString&)>& makeImage, const QString& families,
                 const std::vector<Planted>& planted, int rounds, Figures* figures)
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
    return true;
}

}
