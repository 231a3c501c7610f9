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

using Bench::Tool;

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
    QTemporaryDir dir(Bench::ListScratch("bench_exfat_list"));
    const QString tree = dir.filePath(QStringLiteral("tree"));
    const QString image = dir.filePath(QStringLiteral("list.img"));
    if (!Bench::MakeListTree(tree) || !MakeImage(tree, image)) {
        std::printf("BENCH exfat-list-100k failed=1 (the image could not be made)\n");
        return 1;
    }
    QDir(tree).removeRecursively();

    // fls takes near 3 s a run and stays over ten times our time: three
    // counted pairs show the figure and its spread.
    return Bench::CompareListings("exfat-list-100k", fls, image, 3);
}
