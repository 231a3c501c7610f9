// The recovery job writing an ext4 image's files into a folder on tmpfs: one
// file of 1 GiB and 10,000 files of 4 KiB in one folder, the image in the page
// cache, every name event answered at once. Our side is this program started
// again with --recover (the kernel's recovery job through its real target
// file system); the peers are sleuthkit's "tsk_recover -a" for the whole image
// and "icat" of the large file's inode. Whole processes, paired rounds in
// alternating order, the figures their medians.
//   recover-10k ratio_to_tsk_recover  everything, our time over tsk_recover's
//   recover-1g  ratio_to_icat         the 1 GiB file alone, our time over icat's
// The goal is at most 1.25 for both.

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
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using Bench::CountOutput;
using Bench::PrepareOutput;
using Bench::Totals;

constexpr int kSmallFiles = 10000;
constexpr int kSmallBytes = 4096;
constexpr qint64 kLargeBytes = qint64(1) << 30;
constexpr int kRounds = 3;

bool MakeTree(const QString& tree)
{
    const QString folder = tree + QStringLiteral("/small");
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < kSmallFiles; ++i) {
        QFile file(folder + QStringLiteral("/file-%1.dat").arg(i, 5, 10, QLatin1Char('0')));
        QByteArray bytes(kSmallBytes, char('a' + i % 26));
        bytes.replace(0, 8, QByteArray::number(i).rightJustified(8, '0'));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
    }
    QFile large(tree + QStringLiteral("/large.bin"));
    if (!large.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, '\0');
    for (qint64 at = 0; at < kLargeBytes; at += block.size()) {
        for (int i = 0; i < block.size(); i += 4096)
            block.replace(i, 8, QByteArray::number(at + i).rightJustified(8, '0'));
        if (large.write(block) != block.size())
            return false;
    }
    return true;
}

// --recover IMAGE DIR [NAME]: the root's children (or the one of that name).
int Child(const QStringList& args)
{
    auto* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {args[1]}, DeviceKindFixed, 512, 0, 0);
    if (!device || device->GetVolumeCount() != 1)
        return 1;
    CEntry* top = device->GetVolume(0)->GetRootEntry();
    QVector<CEntry*> entries;
    for (int i = 0; i < top->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(top->GetChild(i));
        const QString name = child->GetDisplayName();
        if (name != QLatin1String("lost+found") && (args.size() < 4 || name == args[3]))
            entries << child;
    }
    QObject::connect(root, &cRoot::kernelProgress, root, [](const ProgressEvent& e) {
        if (e.state == Ended)
            QCoreApplication::exit(0);
    });
    // Name events are answered at once, keeping the proposed name, as a
    // program with a recovery dialog would: every item pays the round trip.
    QObject::connect(root, &cRoot::kernelRecoverEntry, root, [](RecoverEntryEvent&) {});
    RecoverRequestInfo info;
    Thread_RecoverEntries* job =
        RecoverEntries(&entries, args[2], true, nullptr, RecoverAll, false, false, false, false, false, &info);
    if (!job)
        return 3;
    const std::shared_ptr<const RecoverResult> outcome = job->GetResult();
    QCoreApplication::exec();
    job->wait();
    return outcome->failed == 0 && outcome->written > 0 ? 0 : 4;
}

int Fail(const char* why)
{
    std::printf("BENCH recover-10k failed=1 (%s)\n", why);
    std::printf("BENCH recover-1g failed=1 (%s)\n", why);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if ((args.size() == 3 || args.size() == 4) && args[0] == QLatin1String("--recover"))
        return Child(args);

    const QString recover = Bench::Tool(QStringLiteral("tsk_recover"));
    const QString icat = Bench::Tool(QStringLiteral("icat"));
    const QString fls = Bench::Tool(QStringLiteral("fls"));
    if (recover.isEmpty() || icat.isEmpty() || fls.isEmpty() || Bench::Tool(QStringLiteral("mkfs.ext4")).isEmpty()) {
        std::printf("BENCH recover-10k skipped=1 (sleuthkit or mkfs.ext4 not found)\n");
        return 0;
    }
    QTemporaryDir dir;
    QTemporaryDir outDir(ExtBench::ScratchTemplate(QStringLiteral("bench_recover")));
    if (!dir.isValid() || !outDir.isValid())
        return Fail("no scratch folder");
    const QString tree = outDir.filePath(QStringLiteral("tree"));
    const QString image = dir.filePath(QStringLiteral("recover.img"));
    if (!MakeTree(tree) || !ExtBench::MakeImage(tree, image, kLargeBytes + (160 << 20), 20000))
        return Fail("the image could not be made");
    QDir(tree).removeRecursively();
    Bench::WarmCache(image);

    QProcess list;
    list.start(fls, {image});
    list.waitForFinished(60000);
    const QRegularExpressionMatch inode =
        QRegularExpression(QStringLiteral("r/r (\\d+):\\s+large\\.bin")).match(QString::fromUtf8(list.readAll()));
    if (!inode.hasMatch())
        return Fail("fls does not list large.bin");

    const QString self = QCoreApplication::applicationFilePath();
    const QString ourOut = outDir.filePath(QStringLiteral("ours"));
    const QString theirOut = outDir.filePath(QStringLiteral("theirs"));
    auto ours = [&](const QString& only) {
        QStringList a{QStringLiteral("--recover"), image, ourOut};
        if (!only.isEmpty())
            a << only;
        return PrepareOutput(ourOut) ? Bench::RunProcess(self, a) : Bench::Run();
    };
    auto theirsAll = [&] {
        return PrepareOutput(theirOut) ? Bench::RunProcess(recover, {QStringLiteral("-a"), image, theirOut})
                                       : Bench::Run();
    };
    auto theirsLarge = [&] {
        return PrepareOutput(theirOut)
                   ? Bench::RunProcess(icat, {image, inode.captured(1)}, theirOut + QStringLiteral("/large.bin"))
                   : Bench::Run();
    };
    std::vector<double> allRatios, oursAll, theirAll, largeRatios, oursLarge, theirLarge;
    Totals ourTotals, theirTotals;
    for (int round = 0; round <= kRounds; ++round) {
        Bench::Run a, b, c, d;
        if (round % 2 == 0) {
            a = ours(QString());
            b = theirsAll();
        } else {
            b = theirsAll();
            a = ours(QString());
        }
        if (round == kRounds) {
            ourTotals = CountOutput(ourOut);
            theirTotals = CountOutput(theirOut);
        }
        if (round % 2 == 0) {
            c = ours(QStringLiteral("large.bin"));
            d = theirsLarge();
        } else {
            d = theirsLarge();
            c = ours(QStringLiteral("large.bin"));
        }
        if (!a.ok || !b.ok || !c.ok || !d.ok)
            return Fail("a run failed");
        if (round == 0)
            continue;
        allRatios.push_back(a.seconds / b.seconds);
        oursAll.push_back(a.seconds);
        theirAll.push_back(b.seconds);
        largeRatios.push_back(c.seconds / d.seconds);
        oursLarge.push_back(c.seconds);
        theirLarge.push_back(d.seconds);
    }
    if (ourTotals.files != quint64(kSmallFiles + 1) || ourTotals.files != theirTotals.files
        || ourTotals.bytes != theirTotals.bytes)
        return Fail("the outputs differ");
    std::printf("BENCH recover-10k ratio_to_tsk_recover=%.2f ours_s=%.3f tsk_recover_s=%.3f files=%llu bytes=%llu\n",
                Bench::Median(allRatios), Bench::Median(oursAll), Bench::Median(theirAll),
                static_cast<unsigned long long>(ourTotals.files), static_cast<unsigned long long>(ourTotals.bytes));
    std::printf("BENCH recover-1g ratio_to_icat=%.2f ours_s=%.3f icat_s=%.3f\n", Bench::Median(largeRatios),
                Bench::Median(oursLarge), Bench::Median(theirLarge));
    return 0;
}
