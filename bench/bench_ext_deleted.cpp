// The search for deleted entries of an ext4 image holding 100,000 files in 100
// folders, of which every tenth file was deleted with debugfs: the kernel (this
// program started again with --scan, running the volume scan job and writing
// the deleted entries it found as "type * inode:<tab>path") against
// sleuthkit's "fls -r -d -p". Both are whole processes writing their lines to
// a file on the same file system, over the same image in the page cache;
// paired rounds in alternating order, the figures their medians.
//   ext4-deleted-scan-100k       the job without its full flag: the deleted
//                                inodes, numbered under Lost & Found
//   ext4-deleted-scan-100k-full  with it: the deleted names from the gaps too
//   ratio_to_fls  our time over fls's (below 1: faster)
// Without the full flag the listings must hold the same deleted inodes; with
// it the same deleted entries by inode and path.

#include "BenchListing.h"
#include "ExtBenchImage.h"

#include "CEntry.h"

#include <QCoreApplication>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 1000;
constexpr int kDeletedEvery = 10;
constexpr int kDeleted = kFolders * kFilesPerFolder / kDeletedEvery;
constexpr int kRounds = 7;

// The child side: the deleted entries below folder.
void Walk(CEntry* folder, const QByteArray& path, FILE* out)
{
    for (int i = 0; i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        const quint32 attributes = child->GetAttributes();
        const bool isFolder = attributes & AttrDirectory;
        const QByteArray childPath = path + child->GetDisplayName().toUtf8();
        // The search's own "! Lost & Found !" has no inode, like fls's virtual entries.
        if ((attributes & AttrDeleted) && qint64(child->GetId()) >= 0)
            std::fprintf(out, "%s * %llu:\t%s\n", isFolder ? "d/d" : "r/r",
                         static_cast<unsigned long long>(child->GetId()), childPath.constData());
        if (isFolder)
            Walk(child, childPath + '/', out);
    }
}

// The "inode path" of every deleted entry in a listing, without fls's own
// virtual entries; with inodesOnly just the inode.
QSet<QString> DeletedEntries(const QString& listing, bool inodesOnly)
{
    QFile file(listing);
    QSet<QString> entries;
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const int star = line.indexOf(" * ");
        const int tab = line.indexOf(":\t");
        if (star < 0 || tab < star || line.mid(tab + 2).startsWith('$'))
            continue;
        const QByteArray inode = line.mid(star + 3, tab - star - 3);
        entries.insert(QString::fromUtf8(inodesOnly ? inode : inode + ' ' + line.mid(tab + 2)));
    }
    return entries;
}

int Fail(const char* name, const char* why)
{
    std::printf("BENCH %s failed=1 (%s)\n", name, why);
    return 1;
}

// Paired rounds of our search and fls's over the image; prints the figure.
int Measure(const char* name, bool full, const QString& image, const QString& fls, const QTemporaryDir& dir)
{
    const QString self = QCoreApplication::applicationFilePath();
    const QString ourListing = dir.filePath(QStringLiteral("ours.txt"));
    const QString theirListing = dir.filePath(QStringLiteral("theirs.txt"));
    auto ours = [&] {
        return Bench::RunProcess(self, {QLatin1String(full ? "--scan-full" : "--scan"), image}, ourListing);
    };
    auto theirs = [&] {
        return Bench::RunProcess(fls, {QStringLiteral("-r"), QStringLiteral("-d"), QStringLiteral("-p"), image},
                                 theirListing);
    };
    std::vector<double> ratios, ourSeconds, theirSeconds;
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
        if (!a.ok || !b.ok)
            return Fail(name, "a search failed");
        if (round == 0)
            continue;
        ratios.push_back(a.seconds / b.seconds);
        ourSeconds.push_back(a.seconds);
        theirSeconds.push_back(b.seconds);
    }
    const QSet<QString> ourEntries = DeletedEntries(ourListing, !full);
    const QSet<QString> theirEntries = DeletedEntries(theirListing, !full);
    if (ourEntries.size() < kDeleted || ourEntries != theirEntries) {
        std::printf("BENCH %s failed=1 (found %d deleted entries, fls %d, %d in common; %d were deleted)\n",
                    name, int(ourEntries.size()), int(theirEntries.size()), int((ourEntries & theirEntries).size()),
                    kDeleted);
        return 1;
    }
    std::printf("BENCH %s ratio_to_fls=%.2f ours_s=%.3f fls_s=%.3f deleted=%d\n", name, Bench::Median(ratios),
                Bench::Median(ourSeconds), Bench::Median(theirSeconds), int(ourEntries.size()));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && (QByteArray(argv[1]) == "--scan" || QByteArray(argv[1]) == "--scan-full"))
        return Bench::ScanImage(QString::fromLocal8Bit(argv[2]), QByteArray(argv[1]) == "--scan-full", Walk);

    const char* name = "ext4-deleted-scan-100k";
    const QString fls = ExtBench::Tool(QStringLiteral("fls"));
    if (fls.isEmpty() || ExtBench::Tool(QStringLiteral("mkfs.ext4")).isEmpty()
        || ExtBench::Tool(QStringLiteral("debugfs")).isEmpty()) {
        std::printf("BENCH %s skipped=1 (fls, mkfs.ext4 or debugfs not found)\n", name);
        return 0;
    }
    QTemporaryDir dir;
    QTemporaryDir treeDir(ExtBench::ScratchTemplate(QStringLiteral("bench_ext_deleted")));
    if (!dir.isValid() || !treeDir.isValid())
        return Fail(name, "no scratch folder");
    const QString tree = treeDir.filePath(QStringLiteral("tree"));
    const QString image = dir.filePath(QStringLiteral("deleted.img"));
    QStringList removals;
    for (int f = 0; f < kFolders; ++f)
        for (int i = 0; i < kFilesPerFolder; i += kDeletedEvery)
            removals << QStringLiteral("rm /%1/%2").arg(ExtBench::FolderName(f), ExtBench::FileName(i));
    if (!ExtBench::MakeTree(tree, kFolders, kFilesPerFolder, [](int, int i) { return QByteArray::number(i); })
        || !ExtBench::MakeImage(tree, image, qint64(1) << 30, 150000)
        || !ExtBench::RunDebugfs(image, removals, dir.filePath(QStringLiteral("remove.txt"))))
        return Fail(name, "the image could not be made");
    QDir(tree).removeRecursively();
    Bench::WarmCache(image);

    const int quick = Measure(name, false, image, fls, dir);
    const int full = Measure("ext4-deleted-scan-100k-full", true, image, fls, dir);
    return quick || full;
}
