// NTFS through the kernel against the ntfs-3g tools and the Sleuth Kit on the
// same image in the page cache: listing a folder of 100,000 files, and reading
// a 256 MiB LZNT1-compressed file against "ntfscat". The listing's peer is
// "ntfsls -p /big", which walks the folder's index and prints each name, as
// ours does (goal: at most 10 times its time). "ntfsls -l" and "fls -r -p"
// read every file's MFT record besides, which our listing takes from the
// index entries: fls (superlinear, 15 s here) is a yardstick, one counted
// round; "ntfsls -l" is not run. Every side is a whole process writing to
// /dev/null; after one warm-up round the sides take turns at going first,
// and each ratio is the median of the rounds' ratios of our time over the
// peer's (below 1: ours is faster), min= and max= their spread. The image is
// made with mkntfs and the libntfs-3g helper of the tests (built here with cc).
//   ntfs-list-100k  ratio_to_ntfsls, yardstick_ratio_to_fls
//   ntfs-read-lznt1 ratio_to_ntfscat

#include "BenchListing.h"
#include "BenchSupport.h"
#include "NtfsBenchImage.h"

#include "CDevice.h"
#include "CEntry.h"
#include "CVolume.h"
#include "Root/CRoot.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

namespace {

constexpr int kFiles = 100000;
constexpr qint64 kCompressedBytes = qint64(256) << 20;
constexpr int kListRounds = 11;
constexpr int kFlsRounds = 1;
constexpr int kReadRounds = 5;

using Bench::Tool;

using NtfsBench::Run;

bool MakeImage(const QString& dir, const QString& image)
{
    const QString helper = dir + QStringLiteral("/ntfs_fixture_tool");
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(640) << 20))
        return false;
    file.close();
    return NtfsBench::BuildHelperAndFormat(helper, image)
           && Run(helper, {image, QStringLiteral("mkdir"), QStringLiteral("big"), QStringLiteral("--"),
                           QStringLiteral("many"), QStringLiteral("big"), QString::number(kFiles),
                           QStringLiteral("--"), QStringLiteral("cdir"), QStringLiteral("z"), QStringLiteral("--"),
                           QStringLiteral("write"), QStringLiteral("z/data"), QString::number(kCompressedBytes),
                           QStringLiteral("5")});
}

// ---- The kernel's side, this program started again ----

CEntry* Find(CEntry* at, const QString& path)
{
    for (const QString& name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        CEntry* next = nullptr;
        for (int i = 0; at && i < at->GetChildCount() && !next; ++i)
            if (static_cast<CEntry*>(at->GetChild(i))->GetDisplayName() == name)
                next = static_cast<CEntry*>(at->GetChild(i));
        at = next;
    }
    return at;
}

// The folder's names, one a line, as ntfsls -p prints them.
void ListNames(CEntry* folder)
{
    Bench::LineWriter out(stdout);
    QByteArray name;
    name.reserve(1024);
    const int count = folder->GetChildCount();
    for (int i = 0; i < count; ++i) {
        name.resize(0);
        Bench::AppendName(static_cast<CEntry*>(folder->GetChild(i)), &name);
        out.Add(name);
        out.Add('\n');
    }
}

// --names: the folder's names; --fls: every entry below it as fls -r -p
// prints them; --cat: the file's data.
int Serve(const QString& mode, const QString& image, const QString& path)
{
    auto* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
    CEntry* entry = device && device->GetVolumeCount() == 1 ? Find(device->GetVolume(0)->GetRootEntry(), path)
                                                            : nullptr;
    if (!entry)
        return 1;
    if (mode == QLatin1String("--names")) {
        ListNames(entry);
    } else if (mode == QLatin1String("--fls")) {
        Bench::WalkAsFls(entry, QByteArray(), stdout);
    } else {
        std::vector<char> buffer(1 << 20);
        const quint64 size = entry->GetTotalSize();
        for (quint64 at = 0; at < size; at += buffer.size()) {
            const quint32 piece = quint32(qMin<quint64>(buffer.size(), size - at));
            int error = 0;
            if (!entry->ReadData(at, piece, buffer.data(), &error) || error)
                return 1;
            std::fwrite(buffer.data(), 1, piece, stdout);
        }
    }
    std::fflush(stdout);
    root->DeleteIfIdle();
    return 0;
}

struct Side {
    QString program;
    QStringList args;
};

// Each side's seconds per round, after a warm-up round; round r starts with
// side r % n and goes on in order, so that every side goes first as often.
bool Rounds(const std::vector<Side>& sides, int rounds, std::vector<std::vector<double>>* seconds)
{
    seconds->assign(sides.size(), {});
    for (int round = 0; round <= rounds; ++round) {
        for (size_t k = 0; k < sides.size(); ++k) {
            const size_t side = (size_t(round) + k) % sides.size();
            const Bench::Run run = Bench::RunProcess(sides[side].program, sides[side].args);
            if (!run.ok)
                return false;
            if (round > 0)
                (*seconds)[side].push_back(run.seconds);
        }
    }
    return true;
}

// The rounds' ratios of a's time over b's.
std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        ratios.push_back(a[i] / b[i]);
    return ratios;
}

// Lines our listing prints, as a check that it lists what the peers list.
int ListedLines(const QString& image, const QString& folder, const QString& dir)
{
    const QString out = dir + QStringLiteral("/listing.txt");
    if (!Bench::RunProcess(QCoreApplication::applicationFilePath(), {QStringLiteral("--names"), image, folder}, out)
             .ok)
        return -1;
    QFile file(out);
    return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4)
        return Serve(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    const QString ntfsls = Tool(QStringLiteral("ntfsls")), ntfscat = Tool(QStringLiteral("ntfscat"));
    const QString fls = Tool(QStringLiteral("fls")), ifind = Tool(QStringLiteral("ifind"));
    if (ntfsls.isEmpty() || ntfscat.isEmpty() || fls.isEmpty() || ifind.isEmpty()
        || Tool(QStringLiteral("mkntfs")).isEmpty() || Tool(QStringLiteral("cc")).isEmpty()) {
        std::printf("BENCH ntfs-list-100k skipped=1 (ntfs-3g tools, sleuthkit or cc not found)\n");
        std::printf("BENCH ntfs-read-lznt1 skipped=1 (ntfs-3g tools, sleuthkit or cc not found)\n");
        return 0;
    }
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("ntfs.img"));
    if (!MakeImage(dir.path(), image)) {
        std::printf("BENCH ntfs-list-100k failed=1 (the image could not be made)\n");
        std::printf("BENCH ntfs-read-lznt1 failed=1 (the image could not be made)\n");
        return 1;
    }
    Bench::WarmCache(image);
    const int cores = Bench::ProcessorCount();
    const QString self = QCoreApplication::applicationFilePath();
    int status = 0;

    // fls starts from the folder's MFT record.
    QProcess find;
    find.start(ifind, {QStringLiteral("-n"), QStringLiteral("/big"), image});
    const QString record = find.waitForFinished(60000) && find.exitCode() == 0
                               ? QString::fromLatin1(find.readAllStandardOutput()).trimmed()
                               : QString();
    const int listed = ListedLines(image, QStringLiteral("big"), dir.path());
    std::vector<std::vector<double>> names, walk;
    if (record.isEmpty() || listed != kFiles) {
        std::printf("BENCH ntfs-list-100k failed=1 (listed %d of %d entries; folder record \"%s\")\n",
                    listed, kFiles, qPrintable(record));
        status = 1;
    } else if (!Rounds({{self, {QStringLiteral("--names"), image, QStringLiteral("big")}},
                        {ntfsls, {QStringLiteral("-p"), QStringLiteral("/big"), image}}},
                       kListRounds, &names)
               || !Rounds({{self, {QStringLiteral("--fls"), image, QStringLiteral("big")}},
                           {fls, {QStringLiteral("-r"), QStringLiteral("-p"), image, record}}},
                          kFlsRounds, &walk)) {
        std::printf("BENCH ntfs-list-100k failed=1 (a listing failed)\n");
        status = 1;
    } else {
        const std::vector<double> ratios = Ratios(names[0], names[1]);
        std::printf("BENCH ntfs-list-100k ratio_to_ntfsls=%.2f min=%.2f max=%.2f ours_s=%.3f ntfsls_s=%.3f "
                    "yardstick_ratio_to_fls=%.3f fls_ours_s=%.3f fls_s=%.3f entries=%d rounds=%d cores=%d\n",
                    Bench::Median(ratios), Bench::Min(ratios), Bench::Max(ratios), Bench::Median(names[0]),
                    Bench::Median(names[1]), Bench::Median(Ratios(walk[0], walk[1])), Bench::Median(walk[0]),
                    Bench::Median(walk[1]), listed, kListRounds, cores);
    }
    std::fflush(stdout);

    std::vector<std::vector<double>> read;
    if (Rounds({{self, {QStringLiteral("--cat"), image, QStringLiteral("z/data")}},
                {ntfscat, {image, QStringLiteral("z/data")}}},
               kReadRounds, &read)) {
        const std::vector<double> ratios = Ratios(read[0], read[1]);
        std::printf("BENCH ntfs-read-lznt1 ratio_to_ntfscat=%.2f min=%.2f max=%.2f ours_s=%.3f ntfscat_s=%.3f "
                    "rounds=%d cores=%d\n",
                    Bench::Median(ratios), Bench::Min(ratios), Bench::Max(ratios), Bench::Median(read[0]),
                    Bench::Median(read[1]), kReadRounds, cores);
    } else {
        std::printf("BENCH ntfs-read-lznt1 failed=1 (a read failed)\n");
        status = 1;
    }
    return status;
}
