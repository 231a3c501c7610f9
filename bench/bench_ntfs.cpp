// NTFS through the kernel against the ntfs-3g tools and the Sleuth Kit on the
// same image in the page cache: listing a folder of 100,000 files with their
// sizes and modification times against "ntfsls -R -l -p" (the same
// information) and "fls -r -p" (names from the same walk), and reading a
// 256 MiB LZNT1-compressed file against "ntfscat". Every side is a whole
// process writing to /dev/null; after one warm-up round the sides take turns
// at going first, and each ratio_to_<peer> is the median of the rounds'
// ratios of our time over the peer's (below 1: ours is faster). The image is
// made with mkntfs and the libntfs-3g helper of the tests (built here with cc).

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
#include <ctime>

namespace {

constexpr int kFiles = 100000;
constexpr qint64 kCompressedBytes = qint64(256) << 20;
constexpr int kRounds = 11;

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

// Every entry below the folder, depth first: size, modification time (UTC)
// and path, one a line, as ntfsls -l prints them.
void List(CEntry* folder, const QByteArray& path)
{
    for (int i = 0; i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        const QByteArray childPath = path + '/' + child->GetDisplayName().toUtf8();
        const time_t modified = time_t(child->GetModificationTime().toSecsSinceEpoch());
        tm parts{};
        char when[32] = "";
        if (gmtime_r(&modified, &parts))
            std::strftime(when, sizeof when, "%b %d %H:%M %Y", &parts);
        std::printf("%10llu %s %s\n", static_cast<unsigned long long>(child->GetTotalSize()), when,
                    childPath.constData());
        if (child->GetAttributes() & AttrDirectory)
            List(child, childPath);
    }
}

// --list: the listing of the folder; --cat: the file's data.
int Serve(const QString& mode, const QString& image, const QString& path)
{
    auto* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
    CEntry* entry = device && device->GetVolumeCount() == 1 ? Find(device->GetVolume(0)->GetRootEntry(), path)
                                                            : nullptr;
    if (!entry)
        return 1;
    if (mode == QLatin1String("--list")) {
        List(entry, path.toUtf8());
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
bool Rounds(const std::vector<Side>& sides, std::vector<std::vector<double>>* seconds)
{
    seconds->assign(sides.size(), {});
    for (int round = 0; round <= kRounds; ++round) {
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

// The median of the rounds' ratios of a's time over b's.
double MedianRatio(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        ratios.push_back(a[i] / b[i]);
    return Bench::Median(ratios);
}

// Lines our listing prints, as a check that it lists what the peers list.
int ListedLines(const QString& image, const QString& folder, const QString& dir)
{
    const QString out = dir + QStringLiteral("/listing.txt");
    if (!Bench::RunProcess(QCoreApplication::applicationFilePath(), {QStringLiteral("--list"), image, folder}, out).ok)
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
    std::vector<std::vector<double>> list;
    if (record.isEmpty() || listed != kFiles) {
        std::printf("BENCH ntfs-list-100k failed=1 (listed %d of %d entries; folder record \"%s\")\n",
                    listed, kFiles, qPrintable(record));
        status = 1;
    } else if (!Rounds({{self, {QStringLiteral("--list"), image, QStringLiteral("big")}},
                        {ntfsls, {QStringLiteral("-R"), QStringLiteral("-l"), QStringLiteral("-p"),
                                  QStringLiteral("/big"), image}},
                        {fls, {QStringLiteral("-r"), QStringLiteral("-p"), image, record}}},
                       &list)) {
        std::printf("BENCH ntfs-list-100k failed=1 (a listing failed)\n");
        status = 1;
    } else {
        std::printf("BENCH ntfs-list-100k ratio_to_ntfsls=%.2f ratio_to_fls=%.2f ours_s=%.3f ntfsls_s=%.3f "
                    "fls_s=%.3f entries=%d cores=%d\n",
                    MedianRatio(list[0], list[1]), MedianRatio(list[0], list[2]), Bench::Median(list[0]),
                    Bench::Median(list[1]), Bench::Median(list[2]), listed, cores);
    }
    std::fflush(stdout);

    std::vector<std::vector<double>> read;
    if (Rounds({{self, {QStringLiteral("--cat"), image, QStringLiteral("z/data")}},
                {ntfscat, {image, QStringLiteral("z/data")}}},
               &read))
        std::printf("BENCH ntfs-read-lznt1 ratio_to_ntfscat=%.2f ours_s=%.3f ntfscat_s=%.3f cores=%d\n",
                    MedianRatio(read[0], read[1]), Bench::Median(read[0]), Bench::Median(read[1]), cores);
    else {
        std::printf("BENCH ntfs-read-lznt1 failed=1 (a read failed)\n");
        status = 1;
    }
    return status;
}
