// Listing every entry of an exFAT image holding 100,000 files in 100 folders
// (laid out by the tests' populator, as no tool writes files into exFAT
// without a mount): the kernel (this program started again with --list)
// against sleuthkit's "fls -r -p". Both are whole processes writing one line per entry to a pipe
// that is read and thrown away, over the same image in the page cache; each
// figure is the median of paired rounds in alternating order.

#include "BenchListing.h"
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--list")
        return Bench::ListImage(QString::fromLocal8Bit(argv[2]));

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
    qint64 ourLines = 0, theirLines = 0;
    // The first pair warms the page cache and is not counted; the order
    // alternates so that neither side always runs after the other.
    for (int run = 0; run <= kRuns; ++run) {
        double a = -1, b = -1;
        const auto timeOurs = [&] { a = Bench::TimeDrained(self, {QStringLiteral("--list"), image}, &ourLines); };
        const auto timeTheirs = [&] {
            b = Bench::TimeDrained(fls, {QStringLiteral("-r"), QStringLiteral("-p"), image}, &theirLines);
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
        std::printf("BENCH exfat-list-100k ratio_to_fls=0 (listed %lld of %d entries)\n", static_cast<long long>(ourLines),
                    kEntries);
        return 1;
    }
    std::printf("BENCH exfat-list-100k ratio_to_fls=%.2f ours_s=%.3f fls_s=%.3f entries=%lld fls_lines=%lld\n",
                Bench::Median(ratios), Bench::Median(ours), Bench::Median(theirs), static_cast<long long>(ourLines),
                static_cast<long long>(theirLines));
    return 0;
}
