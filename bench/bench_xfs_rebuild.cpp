// Rebuilding the folder tree of an XFS volume holding 100,000 files in 100
// folders (made by mkfs.xfs from a protofile): the kernel (this program
// started again with --scan, running the volume scan job and writing
// "inode<tab>path" for every file) against xfs_db listing the root and every
// folder with its entries' inodes ("xfs_db -r -c 'ls /' -c 'ls /folder-000'
// ..."), a walk of the same folders; xfs_ncheck would check every block
// besides. Both are whole processes writing their lines to a file, over the
// same image in the page cache; paired rounds in alternating order, the
// figures their medians.
//   xfs-rebuild-100k  ratio_to_xfs_db_ls: our time over xfs_db's (below 1: faster)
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

// "inode path" of every file of our listing.
QSet<QString> Files(const QString& listing)
{
    QFile file(listing);
    QSet<QString> files;
    if (!file.open(QIODevice::ReadOnly))
        return files;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const int tab = line.indexOf('\t');
        if (tab > 0)
            files.insert(QString::fromUtf8(line.left(tab) + ' ' + line.mid(tab + 1)));
    }
    return files;
}

// The same of xfs_db's listing: a "/folder:" line before each folder's
// entries, each entry "cookie inode type hash length name (good)".
QSet<QString> ListedFiles(const QString& listing)
{
    QFile file(listing);
    QSet<QString> files;
    if (!file.open(QIODevice::ReadOnly))
        return files;
    QByteArray folder;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith('/') && line.endsWith(':')) {
            folder = line.mid(1, line.size() - 2);
            continue;
        }
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 6 && parts[2] == "regular")
            files.insert(QString::fromUtf8(parts[1] + ' ' + (folder.isEmpty() ? QByteArray() : folder + '/')
                                           + parts[5]));
    }
    return files;
}

int Fail(const char* why)
{
    std::printf("BENCH %s failed=1 (%s)\n", kName, why);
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

    const QString xfsDb = Bench::Tool(QStringLiteral("xfs_db"));
    const QString mkfs = Bench::Tool(QStringLiteral("mkfs.xfs"));
    if (xfsDb.isEmpty() || mkfs.isEmpty()) {
        std::printf("BENCH %s skipped=1 (xfs_db or mkfs.xfs not found)\n", kName);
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
    QStringList listArgs{QStringLiteral("-r"), QStringLiteral("-c"), QStringLiteral("ls /")};
    for (int f = 0; f < kFolders; ++f)
        listArgs << QStringLiteral("-c") << QStringLiteral("ls /") + ExtBench::FolderName(f);
    listArgs << image;
    const auto theirs = [&] { return Bench::RunProcess(xfsDb, listArgs, theirListing); };
    Bench::Paired paired;
    if (!Bench::RunPaired(kRounds, ours, theirs, &paired))
        return Fail("a rebuild failed");
    const QSet<QString> ourFiles = Files(ourListing);
    const QSet<QString> theirFiles = ListedFiles(theirListing);
    if (ourFiles.size() < kFolders * kFilesPerFolder || ourFiles != theirFiles) {
        std::printf("BENCH %s failed=1 (listed %d files, xfs_db %d, %d in common)\n", kName,
                    int(ourFiles.size()), int(theirFiles.size()), int((ourFiles & theirFiles).size()));
        return 1;
    }
    std::printf("BENCH %s ratio_to_xfs_db_ls=%.2f ours_s=%.3f xfs_db_s=%.3f files=%d\n", kName,
                Bench::Median(paired.ratios),
                Bench::Median(paired.ourSeconds), Bench::Median(paired.theirSeconds), int(ourFiles.size()));
    return 0;
}
