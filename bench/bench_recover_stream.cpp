// The recovery job writing a named stream of 256 MiB of an NTFS image (made
// with the tests' libntfs-3g helper) as a file beside its 4 KiB file, the
// image in the page cache, the output on tmpfs where there is one. Our side is
// this program started again with --recover (the kernel's recovery job with
// named streams, through its real target file system); the peer is "icat" of
// the stream's attribute. Whole processes, paired rounds in alternating order,
// the figures their medians.
//   recover-stream-256m ratio_to_icat  our time over icat's (goal: at most 1.25)

#include "BenchSupport.h"
#include "ExtBenchImage.h"
#include "NtfsBenchImage.h"

#include "CDevice.h"
#include "CEntry.h"
#include "CVolume.h"
#include "Root/CRoot.h"
#include "Thread_RecoverEntries.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// The image size, the helper's argument and the final size check all follow this value, but the
// 256m in the BENCH lines is fixed text.
constexpr qint64 kStreamBytes = qint64(256) << 20;
constexpr int kRounds = 3;

// --recover IMAGE DIR: the file "host" with its named streams.
int Child(const QStringList& args)
{
    auto* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {args[1]}, DeviceKindFixed, 512, 0, 0);
    // Exactly one volume is required, because the code below takes volume 0 without choosing.
    if (!device || device->GetVolumeCount() != 1)
        return 1;
    CEntry* top = device->GetVolume(0)->GetRootEntry();
    QVector<CEntry*> entries;
    for (int i = 0; i < top->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(top->GetChild(i));
        if (child->GetDisplayName() == QLatin1String("host"))
            entries << child;
    }
    // Connected before the job is created, so that its Ended event finds a receiver; that event is
    // what makes exec() below return.
    QObject::connect(root, &cRoot::kernelProgress, root, [](const ProgressEvent& e) {
        if (e.state == Ended)
            QCoreApplication::exit(0);
    });
    // The empty handler leaves the event as it came, so the proposed name stands.
    QObject::connect(root, &cRoot::kernelRecoverEntry, root, [](RecoverEntryEvent&) {});
    RecoverRequestInfo info;
    Thread_RecoverEntries* job =
        RecoverEntries(&entries, args[2], false, nullptr, RecoverAll, true, false, false, false, false, &info);
    if (!job)
        return 3;
    // Shared ownership keeps the result readable after the job has ended.
    const std::shared_ptr<const RecoverResult> outcome = job->GetResult();
    QCoreApplication::exec();
    // Ended only stops the event loop; the thread must finish before its counters are read.
    job->wait();
    // One recovered entry means host itself. The stream's content is not judged here but in main,
    // by size and hash.
    return outcome->failed == 0 && outcome->recovered == 1 ? 0 : 4;
}

// Reads through the device rather than loading the whole file. An unreadable file gives an empty
// array, which cannot equal the 20-byte digest of a readable one.
QByteArray Sha1(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

int Fail(const char* why)
{
    std::printf("BENCH recover-stream-256m failed=1 (%s)\n", why);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // The program name is already cut off, so three arguments are the switch, the image and the
    // folder. This comes before the tool checks, which the child does not need.
    if (args.size() == 3 && args[0] == QLatin1String("--recover"))
        return Child(args);

    const QString icat = Bench::Tool(QStringLiteral("icat"));
    const QString fls = Bench::Tool(QStringLiteral("fls"));
    // mkntfs and cc serve the image helper. A missing tool counts as skipped and exits with 0,
    // unlike the failures below.
    if (icat.isEmpty() || fls.isEmpty() || Bench::Tool(QStringLiteral("mkntfs")).isEmpty()
        || Bench::Tool(QStringLiteral("cc")).isEmpty()) {
        std::printf("BENCH recover-stream-256m skipped=1 (sleuthkit, mkntfs or cc not found)\n");
        return 0;
    }
    QTemporaryDir dir;
    QTemporaryDir outDir(ExtBench::ScratchTemplate(QStringLiteral("bench_recover_stream")));
    if (!dir.isValid() || !outDir.isValid())
        return Fail("no scratch folder");
    const QString image = dir.filePath(QStringLiteral("stream.img"));
    const QString helper = dir.filePath(QStringLiteral("ntfs_fixture_tool"));
    {
        // The inner scope closes the file before other processes open it. The 64 MiB on top of the
        // stream leave room for the file system's own structures, 320 MiB in all.
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(kStreamBytes + (64 << 20)))
            return Fail("the image could not be sized");
    }
    // The order matters: the helper must be built and the image formatted before the helper can
    // write host and its stream big.
    if (!NtfsBench::BuildHelperAndFormat(helper, image)
        || !NtfsBench::Run(helper, {image, QStringLiteral("write"), QStringLiteral("host"), QStringLiteral("4096"),
                                    QStringLiteral("1"), QStringLiteral("--"), QStringLiteral("stream"),
                                    QStringLiteral("host"), QStringLiteral("big"), QString::number(kStreamBytes),
                                    QStringLiteral("2")}))
        return Fail("the image could not be made");
    Bench::WarmCache(image);

    QProcess list;
    list.start(fls, {image});
    list.waitForFinished(60000);
    // fls prints NTFS entries as record-type-id, so a line like "r/r 64-128-4: host:big" yields
    // 64-128-4. The full address is needed, since the record number alone would not select the
    // named stream.
    const QRegularExpressionMatch address =
        QRegularExpression(QStringLiteral("r/r (\\d+-\\d+-\\d+):\\s+host:big")).match(QString::fromUtf8(list.readAll()));
    if (!address.hasMatch())
        return Fail("fls does not list host:big");

    const QString self = QCoreApplication::applicationFilePath();
    const QString ourOut = outDir.filePath(QStringLiteral("ours"));
    const QString theirOut = outDir.filePath(QStringLiteral("theirs"));
    auto ours = [&] {
        return Bench::PrepareOutput(ourOut) ? Bench::RunProcess(self, {QStringLiteral("--recover"), image, ourOut})
                                            : Bench::Run();
    };
    // icat writes to standard output, so the run is given a file path to receive it.
    auto theirs = [&] {
        return Bench::PrepareOutput(theirOut)
                   ? Bench::RunProcess(icat, {image, address.captured(1)}, theirOut + QStringLiteral("/big"))
                   : Bench::Run();
    };
    std::vector<double> ratios, oursSeconds, theirSeconds;
    // Four passes for three counted rounds: round 0 is a warm-up, rounds 1 and 3 start with icat,
    // round 2 with ours.
    for (int round = 0; round <= kRounds; ++round) {
        Bench::Run a, b;
        if (round % 2 == 0) {
            a = ours();
            b = theirs();
        } else {
            b = theirs();
            a = ours();
        }
        // Tested before the warm-up is dropped, so a failure in round 0 also ends the benchmark.
        if (!a.ok || !b.ok)
            return Fail("a run failed");
        if (round == 0)
            continue;
        // Ratios are taken per pair and their median printed, so the figure can differ from ours_s
        // divided by icat_s.
        ratios.push_back(a.seconds / b.seconds);
        oursSeconds.push_back(a.seconds);
        theirSeconds.push_back(b.seconds);
    }
    // Both folders still hold the last round's output. The size is compared first, which spares
    // hashing when it is already wrong.
    const QString stream = ourOut + QStringLiteral("/host-stm-big");
    if (QFileInfo(stream).size() != kStreamBytes || Sha1(stream) != Sha1(theirOut + QStringLiteral("/big")))
        return Fail("the stream file differs from icat's");
    std::printf("BENCH recover-stream-256m ratio_to_icat=%.2f ours_s=%.3f icat_s=%.3f bytes=%lld\n",
                Bench::Median(ratios), Bench::Median(oursSeconds), Bench::Median(theirSeconds),
                static_cast<long long>(kStreamBytes));
    return 0;
}
