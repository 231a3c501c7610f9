// Listing every entry of an exFAT image holding 100,000 files in 100 folders
// (laid out by the tests' populator, as no tool writes files into exFAT
// without a mount): the kernel (this program started again with --list)
// against sleuthkit's "fls -r -p". Both are whole processes writing one line per entry to a pipe
// that is read and thrown away, over the same image in the page cache; each
// figure is the median of paired rounds in alternating order.

#include "BenchSupport.h"

#include "CDevice.h"
#include "CEntry.h"
#include "CVolume.h"
#include "Root/CRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 1000;
constexpr int kEntries = kFolders * (kFilesPerFolder + 1);
constexpr int kRuns = 11;

using Bench::Tool;

bool MakeTree(const QString& root)
{
    for (int f = 0; f < kFolders; ++f) {
        const QString folder = root + QStringLiteral("/folder-%1").arg(f, 3, 10, QLatin1Char('0'));
        if (!QDir().mkpath(folder))
            return false;
        for (int i = 0; i < kFilesPerFolder; ++i) {
            QFile file(folder + QStringLiteral("/file-%1.dat").arg(i, 4, 10, QLatin1Char('0')));
            if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(i)) <= 0)
                return false;
        }
    }
    return true;
}

// 512-byte clusters keep the image small: each file takes one.
bool MakeImage(const QString& tree, const QString& image)
{
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(128) << 20))
        return false;
    file.close();
    const auto run = [](const QString& program, const QStringList& args) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, args);
        return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    };
    return run(Tool(QStringLiteral("mkfs.exfat")), {QStringLiteral("-c"), QStringLiteral("512"), image}) &&
           run(Tool(QStringLiteral("python3")), {QStringLiteral(EXFAT_POPULATOR), image, tree});
}

// Seconds for the process to run to its end with its output drained; the
// number of lines it wrote goes to lines. Negative on failure.
double TimeProcess(const QString& program, const QStringList& args, int* lines)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    *lines = 0;
    if (!process.waitForStarted())
        return -1;
    while (process.state() != QProcess::NotRunning || process.bytesAvailable() > 0) {
        if (!process.bytesAvailable())
            process.waitForReadyRead(100);
        *lines += process.readAll().count('\n');
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? seconds : -1;
}

// The child side: every entry below the root as "type inode:<tab>path".
void Walk(CEntry* folder, const QByteArray& path, FILE* out)
{
    for (int i = 0; i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        const bool isFolder = child->GetAttributes() & AttrDirectory;
        const QByteArray childPath = path + child->GetDisplayName().toUtf8();
        std::fprintf(out, "%s %llu:\t%s\n", isFolder ? "d/d" : "r/r", static_cast<unsigned long long>(child->GetId()),
                     childPath.constData());
        if (isFolder)
            Walk(child, childPath + '/', out);
    }
}

int List(const QString& image)
{
    auto* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
    if (!device || device->GetVolumeCount() != 1)
        return 1;
    Walk(device->GetVolume(0)->GetRootEntry(), QByteArray(), stdout);
    std::fflush(stdout);
    root->DeleteIfIdle();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--list")
        return List(QString::fromLocal8Bit(argv[2]));

    const QString fls = Tool(QStringLiteral("fls"));
    if (fls.isEmpty() || Tool(QStringLiteral("mkfs.exfat")).isEmpty() || Tool(QStringLiteral("python3")).isEmpty()) {
        std::printf("BENCH exfat-list-100k skipped=1 (fls, mkfs.exfat or python3 not found)\n");
        return 0;
    }
    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("tree"));
    const QString image = dir.filePath(QStringLiteral("list.img"));
    if (!MakeTree(tree) || !MakeImage(tree, image)) {
        std::printf("BENCH exfat-list-100k ratio_to_fls=0 (the image could not be made)\n");
        return 1;
    }
    QDir(tree).removeRecursively();

    const QString self = QCoreApplication::applicationFilePath();
    std::vector<double> ours, theirs, ratios;
    int ourLines = 0, theirLines = 0;
    // The first pair warms the page cache and is not counted; the order
    // alternates so that neither side always runs after the other.
    for (int run = 0; run <= kRuns; ++run) {
        double a = -1, b = -1;
        const auto timeOurs = [&] { a = TimeProcess(self, {QStringLiteral("--list"), image}, &ourLines); };
        const auto timeTheirs = [&] {
            b = TimeProcess(fls, {QStringLiteral("-r"), QStringLiteral("-p"), image}, &theirLines);
        };
        if (run % 2 == 0) {
            timeOurs();
            timeTheirs();
        } else {
            timeTheirs();
            timeOurs();
        }
        if (a < 0 || b < 0) {
            std::printf("BENCH exfat-list-100k ratio_to_fls=0 (a listing failed)\n");
            return 1;
        }
        if (run > 0) {
            ours.push_back(a);
            theirs.push_back(b);
            ratios.push_back(a / b);
        }
    }
    // fls also lists its own metadata and virtual entries; we list the
    // volume's bitmap, up-case table and label.
    if (ourLines < kEntries) {
        std::printf("BENCH exfat-list-100k ratio_to_fls=0 (listed %d of %d entries)\n", ourLines, kEntries);
        return 1;
    }
    std::printf("BENCH exfat-list-100k ratio_to_fls=%.2f ours_s=%.3f fls_s=%.3f entries=%d fls_lines=%d\n",
                Bench::Median(ratios), Bench::Median(ours), Bench::Median(theirs), ourLines, theirLines);
    return 0;
}
