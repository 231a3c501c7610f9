// The recovery program's organizer over 10,000 files found by signatures:
// tagged photos and songs deleted from a FAT image. Ours is this program
// started again with --organize (offscreen): open the image, quick scan,
// search by signatures for JPEG and MP3, file the finds into the found-files
// tree, organize them on the organizer's fill thread, adopt the rows and
// write them as CSV. Theirs is "exiftool -fast -csv -r" over the same files
// in a folder. Both are whole processes, timed in alternating order; each
// figure is the median of the paired rounds after a warm-up of ours and of
// the page cache.
//
// kib_per_row is what the organizer's rows hold on the heap per row, from
// just before the fill to after the rows are adopted, with every find filed
// ten times (100,000 rows); that run is not timed.

#include "BenchSupport.h"

#include "../tests/quillet/TaggedFiles.h"

#include "simpleMode_fillOrganize_thread.h"
#include "simpleMode_rTreeModel.h"
#include "simpleMode_treeModel.h"

#include "Kernel/CDevice.h"
#include "Kernel/CScanner.h"
#include "Kernel/CVolume.h"
#include "Kernel/KernelEvents.h"
#include "Kernel/Thread_ScanDevice.h"
#include "Kernel/Thread_ScanVolume.h"
#include "Kernel/cRoot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <malloc.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kFiles = 10000;
constexpr int kPerFolder = 500;
// exiftool takes half a minute a run and ours a twentieth of that: one
// counted pair after the warm-up tells it (min= and max= still printed).
constexpr int kRuns = 1;
constexpr int kMemoryRounds = 10;

qint64 HeapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

bool WaitIdle(cRoot* root)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!root->IsProcessRunning(nullptr))
            loop.quit();
    });
    poll.start(10);
    loop.exec();
    return true;
}

int CatalogueType(const char* extension)
{
    const std::unique_ptr<cScanner> catalogue(CScanner::CreateCatalog(QString()));
    for (unsigned i = 0; i < catalogue->GetFileTypeCount(); ++i) {
        QString rowExtension;
        catalogue->GetFileTypeInfo(i, nullptr, &rowExtension, nullptr, nullptr, nullptr);
        if (rowExtension == QLatin1String(extension))
            return int(i);
    }
    return -1;
}

QByteArray CsvField(QString text)
{
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"'))) {
        text.replace(QLatin1String("\""), QLatin1String("\"\""));
        text = QLatin1Char('"') + text + QLatin1Char('"');
    }
    return text.toUtf8();
}

// The child: organizes the image's finds (rounds times over) and writes the
// rows as CSV to standard output, "rows=<n> heap_delta=<bytes>" to report.
int Organize(const QString& image, const QString& report, int rounds)
{
    cRoot* root = CreateRoot();
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
    if (!device || device->GetVolumeCount() != 1)
        return 1;
    CVolume* volume = device->GetVolume(0);
    if (!Thread_ScanVolume::Create(volume, false, QVector<int>(), QString(), false))
        return 2;
    WaitIdle(root);
    const QList<int> types{CatalogueType("jpg"), CatalogueType("mp3")};
    std::unique_ptr<cScanner> scanner(CScanner::CreateForStorage(volume, &types, QString(), false, false));
    QVector<ScanDeviceEvent> finds;
    QObject::connect(root, &cRoot::kernelScanDevice, [&](const ScanDeviceEvent& e) {
        if (e.typeIndex >= 0)
            finds.append(e);
    });
    if (!scanner || !Thread_ScanDevice::Start(scanner.get()))
        return 3;
    WaitIdle(root);
    QCoreApplication::processEvents();

    simpleMode_treeModel tree;
    for (int round = 0; round < rounds; ++round)
        for (const ScanDeviceEvent& find : finds)
            tree.addSignatureFile(find.entry, scanner.get(), find.size, find.typeIndex);

    simpleMode_rTreeModel organizer;
    simpleMode_fillOrganize_thread thread;
    thread.source = &tree;
    thread.organizer = &organizer;
    for (int i = 0; i < tree.extendedAttributes.size(); ++i)
        thread.allAttributes.append({tree.extendedAttributes[i].name, i});
    QEventLoop loop;
    QObject::connect(&thread, &simpleMode_fillOrganize_thread::simpleMode_fillOrganize_Finished, &organizer,
                     [&] {
                         organizer.adoptRows(thread.takeRows());
                         loop.quit();
                     },
                     Qt::QueuedConnection);
    malloc_trim(0);
    const qint64 before = HeapBytes();
    thread.OrganizeMode.store(simpleMode_fillOrganize_thread::Organize);
    thread.takeFilesFromSource();
    thread.start();
    loop.exec();
    thread.wait();
    const qint64 after = HeapBytes();

    // The same output exiftool gives: a header and one line per file.
    QByteArray out = "SourceFile";
    for (const ExtendedAttribute& attribute : qAsConst(thread.allAttributes))
        out += ',' + CsvField(attribute.name);
    out += '\n';
    for (int row = 0; row < organizer.rowCount(); ++row) {
        out += CsvField(organizer.index(row, OrgPath).data().toString() + QLatin1Char('/')
                        + organizer.index(row, OrgName).data().toString());
        for (int i = 0; i < thread.allAttributes.size(); ++i)
            out += ',' + CsvField(organizer.index(row, OrgFirstAttribute + i).data().toString());
        out += '\n';
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
    QFile file(report);
    if (!file.open(QIODevice::WriteOnly))
        return 4;
    file.write(QStringLiteral("rows=%1 finds=%2 heap_delta=%3 model_bytes=%4\n")
                   .arg(organizer.rowCount())
                   .arg(finds.size())
                   .arg(after - before)
                   .arg(organizer.heapBytes())
                   .toUtf8());
    file.close();
    // The process ends here: the rows and the kernel go with it.
    _exit(0);
}

QMap<QByteArray, qint64> ReadReport(const QString& path)
{
    QMap<QByteArray, qint64> fields;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& field : file.readAll().trimmed().split(' ')) {
            const int at = field.indexOf('=');
            if (at > 0)
                fields[field.left(at)] = field.mid(at + 1).toLongLong();
        }
    return fields;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && QByteArray(argv[1]) == "--organize") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return Organize(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), atoi(argv[4]));
    }
    QCoreApplication app(argc, argv);
    const QString exiftool = Bench::Tool(QStringLiteral("exiftool"));
    const QString mkfs = Bench::Tool(QStringLiteral("mkfs.fat"));
    const QString mcopy = Bench::Tool(QStringLiteral("mcopy"));
    if (exiftool.isEmpty() || mkfs.isEmpty() || mcopy.isEmpty()) {
        std::printf("BENCH organizer-10k skipped=1 (exiftool, mkfs.fat or mcopy not found)\n");
        return 0;
    }
    QTemporaryDir dir(Bench::ScratchTemplate(QStringLiteral("bench_organizer"), qint64(256) << 20));
    const QString folder = dir.filePath(QStringLiteral("tagged"));
    for (int i = 0; i < kFiles; ++i) {
        const QString sub = QStringLiteral("%1/part%2").arg(folder).arg(i / kPerFolder, 2, 10, QLatin1Char('0'));
        QDir().mkpath(sub);
        QString name;
        const QByteArray bytes = TaggedFiles::taggedFile(i, &name);
        QFile file(sub + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::printf("BENCH organizer-10k failed=1 (the files could not be written)\n");
            return 1;
        }
    }
    const QString image = dir.filePath(QStringLiteral("tagged.img"));
    {
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(64) << 20))
            return 1;
    }
    const auto tool = [](const QString& program, const QStringList& args) {
        return Bench::RunProcess(program, args).ok;
    };
    if (!tool(mkfs, {QStringLiteral("-n"), QStringLiteral("TAGGED"), image})
        || !tool(mcopy, {QStringLiteral("-i"), image, QStringLiteral("-s"), folder, QStringLiteral("::/")})
        || !tool(Bench::Tool(QStringLiteral("mdeltree")), {QStringLiteral("-i"), image, QStringLiteral("::/tagged")})) {
        std::printf("BENCH organizer-10k failed=1 (the image could not be made)\n");
        return 1;
    }

    const QString self = QCoreApplication::applicationFilePath();
    const QString report = dir.filePath(QStringLiteral("report.txt"));
    const QString ourCsv = dir.filePath(QStringLiteral("ours.csv"));
    const QString theirCsv = dir.filePath(QStringLiteral("theirs.csv"));
    std::vector<double> ours, theirs, ratios;
    QMap<QByteArray, qint64> fields;
    for (int run = 0; run <= kRuns; ++run) {
        Bench::Run a, b;
        const auto timeOurs = [&] {
            a = Bench::RunProcess(self, {QStringLiteral("--organize"), image, report, QStringLiteral("1")}, ourCsv);
        };
        const auto timeTheirs = [&] {
            b = Bench::RunProcess(exiftool, {QStringLiteral("-fast"), QStringLiteral("-csv"), QStringLiteral("-r"),
                                             folder},
                                  theirCsv);
        };
        if (run == 0) {
            // Warm-up: ours once, and exiftool's files read into the page
            // cache as its own first run would.
            timeOurs();
            for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
                Bench::WarmCache(it.next());
            b.ok = true;
        } else if (run % 2 == 0) {
            timeOurs();
            timeTheirs();
        } else {
            timeTheirs();
            timeOurs();
        }
        fields = ReadReport(report);
        if (!a.ok || !b.ok || fields.value("rows") != kFiles) {
            std::printf("BENCH organizer-10k failed=1 (a run failed: ours %d, exiftool %d, rows %lld)\n", a.ok, b.ok,
                        fields.value("rows"));
            return 1;
        }
        if (run > 0) {
            ours.push_back(a.seconds);
            theirs.push_back(b.seconds);
            ratios.push_back(a.seconds / b.seconds);
        }
    }

    // Memory: every find filed ten times, 100,000 rows.
    const Bench::Run memory = Bench::RunProcess(
        self, {QStringLiteral("--organize"), image, report, QString::number(kMemoryRounds)});
    const QMap<QByteArray, qint64> big = ReadReport(report);
    if (!memory.ok || big.value("rows") != qint64(kFiles) * kMemoryRounds) {
        std::printf("BENCH organizer-10k failed=1 (the memory run failed)\n");
        return 1;
    }
    const double kibPerRow = double(big.value("heap_delta")) / double(big.value("rows")) / 1024.0;
    std::printf("BENCH organizer-10k ratio_to_exiftool=%.3f min=%.3f max=%.3f kib_per_row=%.3f ours_s=%.3f "
                "exiftool_s=%.3f rows_100k=%lld model_bytes_per_row=%.0f heap_delta_10k=%lld rounds=%d\n",
                Bench::Median(ratios), Bench::Min(ratios), Bench::Max(ratios), kibPerRow, Bench::Median(ours), Bench::Median(theirs), big.value("rows"),
                double(big.value("model_bytes")) / double(big.value("rows")), fields.value("heap_delta"), kRuns);
    return 0;
}
