// Rebuilding the folder tree of an XFS volume holding 100,000 files in 100
// folders (made by mkfs.xfs from a protofile): the kernel (this program
// started again with --scan, running the volume scan job and writing
// "inode<tab>path" for every file) against xfs_ncheck over the same image.
// Both are whole processes writing their lines to a file, over the same image
// in the page cache; paired rounds in alternating order, the figures their
// medians.
//   xfs-rebuild-100k  ratio_to_ncheck: our time over xfs_ncheck's (below 1: faster)
// Both listings must name the same files with the same inodes.

#include "BenchListing.h"
#include "ExtBenchImage.h"

#include <QCoreApplication>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 1000;
constexpr int kRounds = 7;
const char* const kName = "xfs-rebuild-100k";

// "inode path" of every file of a listing; xfs_ncheck's folder lines ("/.") left out.
QSet<QString> Files(const QString& listing)
{
    QFile file(listing);
    QSet<QString> files;
    if (!file.open(QIODevice::ReadOnly))
        return files;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        QByteArray inode, path;
        if (line.contains('\t')) {
            inode = line.left(line.indexOf('\t'));
            path = line.mid(line.indexOf('\t') + 1);
        } else if (parts.size() == 2) {
            inode = parts[0];
            path = parts[1];
        }
        if (!inode.isEmpty() && !path.endsWith("/."))
            files.insert(QString::fromUtf8(inode + ' ' + path));
    }
    return files;
}

int Fail(const char* why)
{
    std::printf("BENCH %s ratio_to_ncheck=0 (%s)\n", kName, why);
    return 1;
}

// The protofile of the tree: folders of files, each file's bytes from the tree.
bool WriteProtofile(const QString& tree, const QString& path)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = "/dev/null\n0 0\nd--755 0 0\n";
    for (int f = 0; f < kFolders; ++f) {
        text += ' ' + ExtBench::FolderName(f).toUtf8() + " d--755 0 0\n";
        for (int i = 0; i < kFilesPerFolder; ++i) {
            const QString name = ExtBench::FileName(i);
            text += "  " + name.toUtf8() + " ---644 0 0 "
                    + QFile::encodeName(tree + QLatin1Char('/') + ExtBench::FolderName(f) + QLatin1Char('/') + name)
                    + '\n';
        }
        text += " $\n";
    }
    text += "$\n";
    return out.write(text) == text.size();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--scan")
        return Bench::ScanImage(QString::fromLocal8Bit(argv[2]));

    const QString ncheck = Bench::Tool(QStringLiteral("xfs_ncheck"));
    const QString mkfs = Bench::Tool(QStringLiteral("mkfs.xfs"));
    if (ncheck.isEmpty() || mkfs.isEmpty()) {
        std::printf("BENCH %s skipped=1 (xfs_ncheck or mkfs.xfs not found)\n", kName);
        return 0;
    }
    QTemporaryDir dir;
    QTemporaryDir treeDir(ExtBench::ScratchTemplate(QStringLiteral("bench_xfs_rebuild")));
    if (!dir.isValid() || !treeDir.isValid())
        return Fail("no scratch folder");
    const QString tree = treeDir.filePath(QStringLiteral("tree"));
    const QString proto = treeDir.filePath(QStringLiteral("tree.proto"));
    const QString image = dir.filePath(QStringLiteral("rebuild.img"));
    {
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(1) << 30))
            return Fail("no image file");
    }
    if (!ExtBench::MakeTree(tree, kFolders, kFilesPerFolder, [](int, int i) { return QByteArray::number(i); })
        || !WriteProtofile(tree, proto)
        || !ExtBench::RunTool(mkfs, {QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("-p"), proto, image}))
        return Fail("the image could not be made");
    QDir(tree).removeRecursively();
    Bench::WarmCache(image);

    const QString self = QCoreApplication::applicationFilePath();
    const QString ourListing = dir.filePath(QStringLiteral("ours.txt"));
    const QString theirListing = dir.filePath(QStringLiteral("theirs.txt"));
    const auto ours = [&] { return Bench::RunProcess(self, {QStringLiteral("--scan"), image}, ourListing); };
    const auto theirs = [&] { return Bench::RunProcess(ncheck, {image}, theirListing); };
    Bench::Paired paired;
    if (!Bench::RunPaired(kRounds, ours, theirs, &paired))
        return Fail("a rebuild failed");
    const QSet<QString> ourFiles = Files(ourListing);
    const QSet<QString> theirFiles = Files(theirListing);
    if (ourFiles.size() < kFolders * kFilesPerFolder || ourFiles != theirFiles) {
        std::printf("BENCH %s ratio_to_ncheck=0 (listed %d files, xfs_ncheck %d, %d in common)\n", kName,
                    int(ourFiles.size()), int(theirFiles.size()), int((ourFiles & theirFiles).size()));
        return 1;
    }
    std::printf("BENCH %s ratio_to_ncheck=%.2f ours_s=%.3f ncheck_s=%.3f files=%d\n", kName, Bench::Median(paired.ratios),
                Bench::Median(paired.ourSeconds), Bench::Median(paired.theirSeconds), int(ourFiles.size()));
    return 0;
}
