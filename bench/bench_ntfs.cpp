// NTFS through the kernel against the ntfs-3g tools on the same image in the
// page cache: listing a folder of 100,000 files against "ntfsls -p", and
// reading a 256 MiB LZNT1-compressed file against "ntfscat". Both sides are
// whole processes writing to /dev/null; each figure is the median of paired,
// alternating rounds after one warm-up pair. The image is made with mkntfs
// and the libntfs-3g helper of the tests (built here with cc).

#include "BenchSupport.h"

#include "CDevice.h"
#include "CEntry.h"
#include "CVolume.h"
#include "Root/CRoot.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kFiles = 100000;
constexpr qint64 kCompressedBytes = qint64(256) << 20;
constexpr int kRounds = 5;

QString Tool(const QString& name)
{
    return QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                                 QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
}

bool Run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    return process.waitForFinished(1200000) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

bool MakeImage(const QString& dir, const QString& image)
{
    const QString helper = dir + QStringLiteral("/ntfs_fixture_tool");
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(640) << 20))
        return false;
    file.close();
    return Run(Tool(QStringLiteral("cc")),
               {QStringLiteral("-O1"), QStringLiteral("-DHAVE_STDARG_H"), QStringLiteral("-DHAVE_TIME_H"),
                QStringLiteral("-DHAVE_SYS_STAT_H"), QStringLiteral("-DHAVE_SYS_TYPES_H"),
                QStringLiteral("-DHAVE_STDINT_H"), QStringLiteral("-o"), helper, QStringLiteral(NTFS_FIXTURE_TOOL),
                QStringLiteral("-lntfs-3g")})
           && Run(Tool(QStringLiteral("mkntfs")),
                  {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-Q"), QStringLiteral("-c"),
                   QStringLiteral("4096"), image})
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

// --list: one name a line, as ntfsls -p prints them; --cat: the data.
int Serve(const QString& mode, const QString& image, const QString& path)
{
    auto* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
    CEntry* entry = device && device->GetVolumeCount() == 1 ? Find(device->GetVolume(0)->GetRootEntry(), path)
                                                            : nullptr;
    if (!entry)
        return 1;
    if (mode == QLatin1String("--list")) {
        for (int i = 0; i < entry->GetChildCount(); ++i)
            std::printf("%s\n", static_cast<CEntry*>(entry->GetChild(i))->GetDisplayName().toUtf8().constData());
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

// Median seconds of ours and the peer's, rounds alternating; false on a failure.
bool Compare(const QStringList& ours, const QString& peer, const QStringList& peerArgs, double* mine, double* theirs)
{
    const QString self = QCoreApplication::applicationFilePath();
    std::vector<double> a, b;
    for (int round = 0; round <= kRounds; ++round) {
        const Bench::Run x = Bench::RunProcess(self, ours);
        const Bench::Run y = Bench::RunProcess(peer, peerArgs);
        if (!x.ok || !y.ok)
            return false;
        if (round > 0) {
            a.push_back(x.seconds);
            b.push_back(y.seconds);
        }
    }
    *mine = Bench::Median(a);
    *theirs = Bench::Median(b);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4)
        return Serve(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    const QString ntfsls = Tool(QStringLiteral("ntfsls")), ntfscat = Tool(QStringLiteral("ntfscat"));
    if (ntfsls.isEmpty() || ntfscat.isEmpty() || Tool(QStringLiteral("mkntfs")).isEmpty()
        || Tool(QStringLiteral("cc")).isEmpty()) {
        std::printf("BENCH ntfs-list-100k skipped=1 (ntfs-3g tools or cc not found)\n");
        std::printf("BENCH ntfs-read-lznt1 skipped=1 (ntfs-3g tools or cc not found)\n");
        return 0;
    }
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("ntfs.img"));
    if (!MakeImage(dir.path(), image)) {
        std::printf("BENCH ntfs-list-100k ratio_to_ntfsls=0 (the image could not be made)\n");
        std::printf("BENCH ntfs-read-lznt1 ratio_to_ntfscat=0 (the image could not be made)\n");
        return 1;
    }
    Bench::WarmCache(image);
    const int cores = Bench::ProcessorCount();
    int status = 0;
    double ours = 0, theirs = 0;
    if (Compare({QStringLiteral("--list"), image, QStringLiteral("big")}, ntfsls,
                {QStringLiteral("-p"), QStringLiteral("/big"), image}, &ours, &theirs))
        std::printf("BENCH ntfs-list-100k ratio_to_ntfsls=%.2f ours_s=%.3f ntfsls_s=%.3f cores=%d\n", ours / theirs,
                    ours, theirs, cores);
    else {
        std::printf("BENCH ntfs-list-100k ratio_to_ntfsls=0 (a listing failed)\n");
        status = 1;
    }
    if (Compare({QStringLiteral("--cat"), image, QStringLiteral("z/data")}, ntfscat,
                {image, QStringLiteral("z/data")}, &ours, &theirs))
        std::printf("BENCH ntfs-read-lznt1 ratio_to_ntfscat=%.2f ours_s=%.3f ntfscat_s=%.3f cores=%d\n",
                    ours / theirs, ours, theirs, cores);
    else {
        std::printf("BENCH ntfs-read-lznt1 ratio_to_ntfscat=0 (a read failed)\n");
        status = 1;
    }
    return status;
}
