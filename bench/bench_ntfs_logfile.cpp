// The $LogFile pass of a full NTFS scan over a 64 MiB log: an mkntfs volume of
// 16 GiB (sparse) whose log the tests' synthesizer fills with record groups of
// run-list updates and change-journal writes, and FILE images in its buffer
// pages. The scan runs in a process of its own; the figure is that process's
// largest resident set, which must stay below the log's size.
//
//   BENCH ntfs-logfile-64m rss_mb=<peak MiB> seconds=<scan process> files=<from the log> cores=<n>

#include "BenchSupport.h"
#include "NtfsBenchImage.h"

#include "../tests/Kernel/NTFS/NtfsLogSynth.h"

#include "CDevice.h"
#include "CEntry.h"
#include "CVolume.h"
#include "Root/CRoot.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

namespace S = NtfsLogSynth;

constexpr quint32 kPage = 4096;
constexpr qint64 kLog = qint64(64) << 20;

// Writes the synthesized log into the clusters istat lists for $LogFile.
bool FillLog(const QString& image)
{
    const QVector<qint64> clusters =
        S::IstatClusters(Bench::Tool(QStringLiteral("istat")), image, 2, QStringLiteral("$DATA (128-1)"));
    if (clusters.size() * qint64(kPage) != kLog)
        return false;
    QFile file(image);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    bool ok = true;
    auto put = [&](qint64 page, const QByteArray& bytes) {
        ok = ok && file.seek(clusters[int(page)] * kPage) && file.write(bytes) == bytes.size();
    };
    S::Restart restart;
    restart.fileSize = quint64(kLog);
    put(0, S::RestartPage(restart));
    put(1, S::RestartPage(restart));
    QVector<QPair<int, QByteArray>> images;
    for (int i = 0; i < 3; ++i) {
        S::Image image;
        image.number = quint32(30 + i);
        image.parent = 5 | (quint64(1) << 48);
        image.name = QStringLiteral("image%1.txt").arg(i);
        image.data = "logged";
        images.append({64 + 1024 * i, S::FileImage(image)});
    }
    put(2, S::DataPage(kPage, images));
    put(3, S::DataPage(kPage, {}));
    S::RecordPages pages(kPage, 4, 4, [&](qint64 page, const QByteArray& bytes) {
        if (page < kLog / kPage)
            put(page, bytes);
    });
    const QByteArray runs = S::MappingPairs({{1000, 4}});
    qint64 lsn = 0x1000;
    // About one file per page group; the rest is filler of other operations.
    // Record numbers stay below the new volume's MFT size (27 records).
    for (quint64 n = 0; pages.NextPage() < kLog / kPage - 1; ++n) {
        if (n % 14 == 0) {
            pages.Add(++lsn, S::MappingPairsUpdate(runs, runs));
            S::Usn u;
            u.file = 16 + n % 11;
            u.parent = 5;
            u.name = QStringLiteral("logged%1.bin").arg(n);
            pages.Add(++lsn, S::UsnWrite(S::UsnRecord(u)));
        }
        pages.Add(++lsn, S::Operation(0x1B, 0) + QByteArray(1000, 'x'));
    }
    pages.Finish();
    return ok;
}

// --scan: a full scan of the image as the scan job drives it; prints the files found.
int Serve(const QString& image)
{
    auto* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
    CVolume* volume = device && device->GetVolumeCount() == 1 ? device->GetVolume(0) : nullptr;
    if (!volume)
        return 1;
    volume->Remount();
    int unit = 0;
    const quint64 total = volume->ScanBegin(true, &unit, QByteArray());
    quint64 folders = 0, files = 0;
    for (quint64 position = 0; position < total;) {
        quint64 advance = 1, errorSector = 0;
        int errorCount = 0;
        unsigned errorCode = 0;
        volume->ScanStep(position, &advance, &folders, &files, &errorSector, &errorCount, &errorCode);
        position += advance ? advance : 1;
    }
    quint64 count = 0;
    volume->ScanEnd(total, &count, 0);
    std::printf("%llu\n", static_cast<unsigned long long>(files));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--scan")
        return Serve(QString::fromLocal8Bit(argv[2]));
    const char* name = "BENCH ntfs-logfile-64m";
    if (Bench::Tool(QStringLiteral("mkntfs")).isEmpty() || Bench::Tool(QStringLiteral("istat")).isEmpty()) {
        std::printf("%s skipped=1 (mkntfs or istat not found)\n", name);
        return 0;
    }
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("ntfs.img"));
    QFile file(image);
    // 16 GiB is where mkntfs makes a 64 MiB log; the file stays sparse.
    if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(16) << 30)) {
        std::printf("%s failed=1 (the image could not be made)\n", name);
        return 1;
    }
    file.close();
    if (!NtfsBench::Run(Bench::Tool(QStringLiteral("mkntfs")),
                        {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-Q"), QStringLiteral("-c"),
                         QStringLiteral("4096"), image})
        || !FillLog(image)) {
        std::printf("%s failed=1 (the image or its log could not be made)\n", name);
        return 1;
    }
    const QString self = QCoreApplication::applicationFilePath();
    const QString output = dir.filePath(QStringLiteral("scan.txt"));
    const Bench::Run run = Bench::RunProcess(self, {QStringLiteral("--scan"), image}, output);
    QFile result(output);
    const QByteArray files = result.open(QIODevice::ReadOnly) ? result.readAll().trimmed() : QByteArray("0");
    if (!run.ok) {
        std::printf("%s failed=1 (the scan failed)\n", name);
        return 1;
    }
    std::printf("%s rss_mb=%.1f seconds=%.2f files=%s cores=%d\n", name, run.peakRssMiB, run.seconds,
                files.constData(), Bench::ProcessorCount());
    return 0;
}
