// Extracting every file of an ext4 image holding 100,000 files in 100 folders
// (1 byte to 6 KiB each, and ten of 8 MiB) into a folder: the kernel (this
// program started again with --extract, handing every file with its folder to
// the recovery job as the recovery program does) against sleuthkit's
// "tsk_recover -a". Both are whole processes writing to the same file system,
// over the same image in the page cache, with nothing left to write back when
// a run starts; paired rounds in alternating order, the figures their medians. The tree and the outputs are
// in /dev/shm when it is there (see ScratchTemplate).
//   ratio_to_tsk_recover  our time over tsk_recover's (below 1: faster)
//   rss_mb                our largest resident set while extracting
//   tree_mb               the same for a run that only lists the tree
// The goal is a ratio of at most 1 and rss_mb at most 64 MiB above tree_mb.

#include "BenchSupport.h"
#include "ExtBenchImage.h"

#include "CDevice.h"
#include "CEntry.h"
#include "CVolume.h"
#include "Root/CRoot.h"
#include "Thread_RecoverEntries.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using Bench::CountOutput;
using Bench::PrepareOutput;
using Bench::Totals;

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 1000;
constexpr int kFiles = kFolders * kFilesPerFolder;
constexpr int kLargeBytes = 8 << 20;
constexpr int kRounds = 3;

// 1 to 6000 bytes, spread; the first file of every tenth folder is large.
QByteArray Content(int folder, int file)
{
    if (file == 0 && folder % 10 == 0)
        return QByteArray(kLargeBytes, char('A' + folder / 10));
    const int size = int((quint32(folder * kFilesPerFolder + file) * 2654435761u) % 6000) + 1;
    QByteArray bytes = QByteArray::number(folder * kFilesPerFolder + file) + '\n';
    bytes += QByteArray(size, char('a' + file % 26));
    bytes.truncate(size);
    return bytes;
}

// Every file below folder with its place below the target ("folder/sub/"),
// as the recovery program hands a checked tree to the recovery job.
void Collect(CEntry* folder, const QString& place, QVector<CEntry*>* entries, QStringList* places)
{
    for (int i = 0; i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        if (child->GetAttributes() & AttrDirectory) {
            Collect(child, place + child->GetFileName() + QLatin1Char('/'), entries, places);
            continue;
        }
        entries->append(child);
        places->append(place);
    }
}

// The child side: the recovery job writes every file below top into target.
bool Extract(CEntry* top, const QString& target)
{
    QVector<CEntry*> entries;
    QStringList places;
    Collect(top, QString(), &entries, &places);
    RecoverRequestInfo info;
    Thread_RecoverEntries* job = RecoverEntries(&entries, target, false, &places, RecoverAll, false, false, false,
                                                false, false, &info);
    if (!job) {
        std::fprintf(stderr, "the recovery job was refused: %s\n", qPrintable(info.refusal));
        return false;
    }
    const std::shared_ptr<const RecoverResult> result = job->GetResult();
    // The job's events come to this thread: the loop turns while it runs.
    QObject::connect(job, &QThread::finished, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    if (!job->isFinished())
        QCoreApplication::exec();
    job->wait();
    return result->failed == 0 && result->written >= quint64(kFiles);
}

// Lists every folder below folder, reading no file data.
void ListTree(CEntry* folder)
{
    for (int i = 0; i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        if (child->GetAttributes() & AttrDirectory)
            ListTree(child);
    }
}

// --extract IMAGE DIR, or --tree IMAGE.
int Child(const QStringList& args)
{
    auto* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {args[1]}, DeviceKindFixed, 512, 0, 0);
    int result = 1;
    if (device && device->GetVolumeCount() == 1) {
        CEntry* top = device->GetVolume(0)->GetRootEntry();
        if (args[0] == QLatin1String("--tree")) {
            ListTree(top);
            result = 0;
        } else {
            result = Extract(top, args[2]) ? 0 : 2;
        }
    }
    root->DeleteIfIdle();
    return result;
}

int Fail(const char* why)
{
    std::printf("BENCH ext4-extract-100k failed=1 (%s)\n", why);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if ((args.size() == 3 && args[0] == QLatin1String("--extract"))
        || (args.size() == 2 && args[0] == QLatin1String("--tree")))
        return Child(args);

    const QString recover = ExtBench::Tool(QStringLiteral("tsk_recover"));
    if (recover.isEmpty() || ExtBench::Tool(QStringLiteral("mkfs.ext4")).isEmpty()) {
        std::printf("BENCH ext4-extract-100k skipped=1 (tsk_recover or mkfs.ext4 not found)\n");
        return 0;
    }
    QTemporaryDir dir;
    QTemporaryDir outDir(ExtBench::ScratchTemplate(QStringLiteral("bench_ext_extract")));
    if (!dir.isValid() || !outDir.isValid())
        return Fail("no scratch folder");
    const QString tree = outDir.filePath(QStringLiteral("tree"));
    const QString image = dir.filePath(QStringLiteral("extract.img"));
    if (!ExtBench::MakeTree(tree, kFolders, kFilesPerFolder, Content)
        || !ExtBench::MakeImage(tree, image, qint64(1) << 30, 150000))
        return Fail("the image could not be made");
    QDir(tree).removeRecursively();
    Bench::WarmCache(image);

    const QString self = QCoreApplication::applicationFilePath();
    const QString ourOut = outDir.filePath(QStringLiteral("ours"));
    const QString theirOut = outDir.filePath(QStringLiteral("theirs"));
    auto ours = [&] {
        return PrepareOutput(ourOut) ? Bench::RunProcess(self, {QStringLiteral("--extract"), image, ourOut})
                                     : Bench::Run();
    };
    auto theirs = [&] {
        return PrepareOutput(theirOut) ? Bench::RunProcess(recover, {QStringLiteral("-a"), image, theirOut})
                                       : Bench::Run();
    };
    std::vector<double> ratios, ourSeconds, theirSeconds, rss, theirRss, treeRss;
    // The first pair warms both programs and is not counted.
    for (int round = 0; round <= kRounds; ++round) {
        Bench::Run a, b;
        if (round % 2 == 0) {
            a = ours();
            b = theirs();
        } else {
            b = theirs();
            a = ours();
        }
        const Bench::Run listed = Bench::RunProcess(self, {QStringLiteral("--tree"), image});
        if (!a.ok || !b.ok || !listed.ok)
            return Fail("an extraction failed");
        if (round == 0)
            continue;
        ratios.push_back(a.seconds / b.seconds);
        ourSeconds.push_back(a.seconds);
        theirSeconds.push_back(b.seconds);
        rss.push_back(a.peakRssMiB);
        theirRss.push_back(b.peakRssMiB);
        treeRss.push_back(listed.peakRssMiB);
    }
    const Totals ourTotals = CountOutput(ourOut), theirTotals = CountOutput(theirOut);
    if (ourTotals.files != quint64(kFiles) || ourTotals.files != theirTotals.files
        || ourTotals.bytes != theirTotals.bytes) {
        std::printf("BENCH ext4-extract-100k failed=1 (wrote %llu files, %llu bytes; tsk_recover "
                    "%llu files, %llu bytes)\n",
                    static_cast<unsigned long long>(ourTotals.files), static_cast<unsigned long long>(ourTotals.bytes),
                    static_cast<unsigned long long>(theirTotals.files),
                    static_cast<unsigned long long>(theirTotals.bytes));
        return 1;
    }
    std::printf("BENCH ext4-extract-100k ratio_to_tsk_recover=%.2f rss_mb=%.0f tree_mb=%.0f ours_s=%.3f "
                "tsk_recover_s=%.3f tsk_recover_rss_mb=%.0f files=%llu bytes=%llu\n",
                Bench::Median(ratios), Bench::Median(rss), Bench::Median(treeRss), Bench::Median(ourSeconds),
                Bench::Median(theirSeconds), Bench::Median(theirRss), static_cast<unsigned long long>(ourTotals.files),
                static_cast<unsigned long long>(ourTotals.bytes));
    return 0;
}
