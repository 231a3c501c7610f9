// Listing every entry of an ext4 image holding 100,000 files in 100 folders:
// the kernel (this program started again with --list) against sleuthkit's
// "fls -r -p". Both are whole processes writing one line per entry to a pipe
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

bool MakeImage(const QString& tree, const QString& image)
{
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(512) << 20))
        return false;
    file.close();
    QProcess mkfs;
    mkfs.start(Tool(QStringLiteral("mkfs.ext4")),
               {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-N"), QStringLiteral("150000"),
                QStringLiteral("-d"), tree, image});
    return mkfs.waitForFinished(600000) && mkfs.exitStatus() == QProcess::NormalExit && mkfs.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--list")
        return Bench::ListImage(QString::fromLocal8Bit(argv[2]));

    const QString fls = Tool(QStringLiteral("fls"));
    if (fls.isEmpty() || Tool(QStringLiteral("mkfs.ext4")).isEmpty()) {
        std::printf("BENCH ext4-list-100k skipped=1 (fls or mkfs.ext4 not found)\n");
        return 0;
    }
    QTemporaryDir dir(Bench::ListScratch("bench_ext_list"));
    const QString tree = dir.filePath(QStringLiteral("tree"));
    const QString image = dir.filePath(QStringLiteral("list.img"));
    if (!Bench::MakeListTree(tree) || !MakeImage(tree, image)) {
        std::printf("BENCH ext4-list-100k failed=1 (the image could not be made)\n");
        return 1;
    }
    QDir(tree).removeRecursively();

    return Bench::CompareListings("ext4-list-100k", fls, image);
}
