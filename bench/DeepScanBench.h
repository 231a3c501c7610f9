#pragma once

// What the deep-scan benchmarks share: our side as a whole process (this
// program started with --scan opens the image as a program does and runs the
// device scan job to its end), the 1 GiB image of random bytes with files
// planted at spread sectors, and the machine's load for the record.

#include "BenchSupport.h"

#include "CDevice.h"
#include "CEntry.h"
#include "CScanner.h"
#include "Root/CRoot.h"
#include "Jobs/DeepScanRanges.h"
#include "Thread_RecoverEntries.h"
#include "Thread_ScanDevice.h"

#include <QCoreApplication>
#include <QFile>
#include <QVector>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace DeepScanBench {

constexpr quint64 kImageBytes = quint64(1) << 30;

// Opens the image, scans it for the types with that many readers (0: as
// many as the image gets by default) and prints "sector size type" per found
// file, then "threads N" and the scan job's own seconds. With a folder, every
// found file is then recovered into it as Quillet_L recovers (this needs the
// application object).
inline int ScanOnly(const QString& image, const QVector<int>& types, int readers = 0,
                    const QString& recoverTo = QString())
{
    DeepScanRanges::SetReaderLimit(readers);
    auto* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
    if (!device)
        return 1;
    {
        CScanner scanner(device, {0}, {device->GetTotalSectors()}, {}, false, false, nullptr, types, QString(), false);
        const auto start = std::chrono::steady_clock::now();
        Thread_ScanDevice* job = Thread_ScanDevice::Start(&scanner);
        if (!job)
            return 1;
        // With the application object the job's events come to this thread.
        while (!job->wait(QCoreApplication::instance() ? 5 : ULONG_MAX))
            QCoreApplication::processEvents();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        QCoreApplication::processEvents();
        if (scanner.GetProgress(nullptr, nullptr) != device->GetTotalSectors())
            return 1;
        QVector<CEntry*> found;
        for (unsigned i = 0; i < scanner.GetFoundFileCount(); ++i) {
            quint64 sector = 0;
            int type = -1;
            CEntry* file = scanner.GetFoundFile(i, &sector, &type);
            found.append(file);
            printf("%llu %llu %d\n", static_cast<unsigned long long>(sector),
                   static_cast<unsigned long long>(file->GetTotalSize()), type);
        }
        printf("threads %d\n", DeepScanRanges::ReaderCount(device, readers));
        printf("seconds %.6f\n", seconds);
        if (!recoverTo.isEmpty() && !found.isEmpty()) {
            QObject::connect(root, &cRoot::kernelProgress, root, [](const ProgressEvent& e) {
                if (e.state == Ended)
                    QCoreApplication::exit(0);
            });
            // Name events are answered at once, keeping the proposed name.
            QObject::connect(root, &cRoot::kernelRecoverEntry, root, [](RecoverEntryEvent&) {});
            RecoverRequestInfo info;
            Thread_RecoverEntries* recovery = RecoverEntries(&found, recoverTo, false, nullptr, RecoverAll, false,
                                                             false, false, false, false, &info);
            if (!recovery)
                return 3;
            const std::shared_ptr<const RecoverResult> outcome = recovery->GetResult();
            QCoreApplication::exec();
            recovery->wait();
            if (outcome->failed != 0 || outcome->written == 0)
                return 4;
        }
    }
    root->DeleteIfIdle();
    return 0;
}

// The hits a --scan run printed, sector -> size, the scan job's seconds and its readers.
using Hits = std::multimap<quint64, quint64>;
inline Hits ReadHits(const QString& output, double* seconds, int* threads = nullptr)
{
    Hits hits;
    QFile result(output);
    if (!result.open(QIODevice::ReadOnly))
        return hits;
    for (const QByteArray& line : result.readAll().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.value(0) == "seconds")
            *seconds = f.value(1).toDouble();
        else if (f.value(0) == "threads") {
            if (threads)
                *threads = f.value(1).toInt();
        }
        else if (f.size() >= 2)
            hits.emplace(f[0].toULongLong(), f[1].toULongLong());
    }
    return hits;
}

inline bool HasHit(const Hits& hits, quint64 sector, quint64 size)
{
    const auto range = hits.equal_range(sector);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == size)
            return true;
    return false;
}

// A 1 GiB image of random bytes with count files planted at spread sectors,
// taken from files in turn, each file's last sector filled up with zeros and
// a few zero sectors after it; planted: sector -> index of the file. No files
// and no random bytes: an image of zeros.
inline bool MakeImage(const QString& image, const QVector<QByteArray>& files, int count,
                      std::map<quint64, int>* planted, bool zeros = false)
{
    const quint64 sectors = kImageBytes / 512;
    std::map<quint64, QByteArray> at;
    for (int i = 0; i < count && !files.isEmpty(); ++i) {
        const QByteArray& data = files[i % files.size()];
        const quint64 stride = sectors / quint64(count);
        // Spread over the image, a few odd sectors past each stride start.
        quint64 sector = quint64(i) * stride + 1 + quint64(i * 37 % 500);
        // A file lies within one 1 MiB block of the writer below.
        const quint64 blockSectors = (1 << 20) / 512, fileSectors = quint64(data.size()) / 512 + 6;
        if (fileSectors > blockSectors)
            return false;
        if (sector % blockSectors + fileSectors > blockSectors)
            sector += blockSectors - sector % blockSectors + 1;
        // The stream walks read on past a file's end.
        QByteArray padded = data;
        padded.append(QByteArray((512 - data.size() % 512) % 512 + 4 * 512, '\0'));
        at[sector] = padded;
        (*planted)[sector] = i % files.size();
    }
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, '\0');
    quint64 state = 0x9E3779B97F4A7C15ull;
    for (quint64 done = 0; done < kImageBytes; done += quint64(block.size())) {
        for (int i = 0; !zeros && i < block.size(); i += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            memcpy(block.data() + i, &state, 8);
        }
        const quint64 first = done / 512, last = (done + quint64(block.size())) / 512;
        for (auto it = at.lower_bound(first); it != at.end() && it->first < last; ++it) {
            const quint64 offset = it->first * 512 - done;
            const int length = int(qMin<quint64>(quint64(it->second.size()), quint64(block.size()) - offset));
            memcpy(block.data() + offset, it->second.constData(), size_t(length));
            if (length < it->second.size())
                return false; // a file across a block boundary: never made here
        }
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

// One timed whole process of a round; ours print their hits to output.
struct Timed {
    QString program;
    QStringList args;
    bool ours = false;
    Bench::Run run;
    Hits hits;
    double scan = 0;
    int threads = 0;
};

// Runs every one once, in an order that turns with the round; false when one failed.
inline bool RunRound(std::vector<Timed>& runs, int round, const QString& output)
{
    const int n = int(runs.size());
    for (int k = 0; k < n; ++k) {
        Timed& t = runs[size_t(((round + n) % n + k) % n)];
        t.run = Bench::RunProcess(t.program, t.args, t.ours ? output : QString());
        if (!t.run.ok)
            return false;
        if (t.ours) {
            t.threads = 0;
            t.hits = ReadHits(output, &t.scan, &t.threads);
        }
    }
    return true;
}

inline double LoadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : 0;
}

} // namespace DeepScanBench
