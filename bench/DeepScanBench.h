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
#include "Thread_ScanDevice.h"

#include <QCoreApplication>
#include <QFile>
#include <QVector>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>

namespace DeepScanBench {

constexpr quint64 kImageBytes = quint64(1) << 30;

// Opens the image, scans it for the types and prints "sector size type" per
// found file, then the scan job's own seconds.
inline int ScanOnly(const QString& image, const QVector<int>& types)
{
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
        job->wait();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        QCoreApplication::processEvents();
        if (scanner.GetProgress(nullptr, nullptr) != device->GetTotalSectors())
            return 1;
        for (unsigned i = 0; i < scanner.GetFoundFileCount(); ++i) {
            quint64 sector = 0;
            int type = -1;
            CEntry* file = scanner.GetFoundFile(i, &sector, &type);
            printf("%llu %llu %d\n", static_cast<unsigned long long>(sector),
                   static_cast<unsigned long long>(file->GetTotalSize()), type);
        }
        printf("seconds %.6f\n", seconds);
    }
    root->DeleteIfIdle();
    return 0;
}

// The hits a --scan run printed, sector -> size, and the scan job's seconds.
using Hits = std::multimap<quint64, quint64>;
inline Hits ReadHits(const QString& output, double* seconds)
{
    Hits hits;
    QFile result(output);
    if (!result.open(QIODevice::ReadOnly))
        return hits;
    for (const QByteArray& line : result.readAll().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.value(0) == "seconds")
            *seconds = f.value(1).toDouble();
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

inline double LoadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : 0;
}

} // namespace DeepScanBench
