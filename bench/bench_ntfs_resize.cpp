// Shrinking an NTFS volume by half: the resize job against ntfsresize -s on a
// copy of the same volume, both as whole processes, rounds alternating.
//
//   bench_ntfs_resize [size GiB (16)] [file GiB (2)] [rounds (7)]
//   bench_ntfs_resize --ours <disk image> <new sectors>   (our side, one run)
//
// The volume is made by mkntfs in a sparse image (in /dev/shm when it has
// room) and filled with files of pseudo-random bytes through ntfs-3g (FUSE). mkntfs puts $MFTMirr in the
// middle of a volume, and the files land after it: a volume made at full size
// could not shrink by half without moving clusters, which this job never
// does. So it is made at 3/8 of the size, filled, and grown to the full size
// by ntfsresize; then both sides shrink it by half with nothing to move.
// Our side opens a disk image whose one partition holds the volume and
// resizes volume and entry; ntfsresize gets the partition alone. Each run
// starts from a fresh copy, made untimed.
// Prints: BENCH ntfs-resize-16g ratio_to_ntfsresize=<ours / ntfsresize>

#include "BenchSupport.h"

#include "CDevice.h"
#include "CPartition.h"
#include "CVolume.h"
#include "Root/CRoot.h"
#include "Thread_ResizeVolume.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

constexpr quint64 kFirst = 2048;

int Ours(const QString& disk, quint64 sectors)
{
    auto* root = new CRoot;
    std::atomic<int> failures{0};
    QObject::connect(
        root, &cRoot::kernelInternal, root,
        [&failures](const InternalEvent& event) {
            std::fprintf(stderr, "%s\n", qPrintable(event.text));
            ++failures;
        },
        Qt::DirectConnection);
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {disk}, DeviceKindFixed, 512, 0, 0);
    auto* partition = device ? dynamic_cast<CPartition*>(device->FindPartition(kFirst, true)) : nullptr;
    CVolume* volume = partition ? partition->GetOwnVolume() : nullptr;
    QThread* job = volume ? Thread_ResizeVolume::Start(volume, sectors) : nullptr;
    if (!job) {
        std::fprintf(stderr, "the resize was refused\n");
        return 2;
    }
    QObject::connect(job, &QThread::finished, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    if (!job->isFinished())
        QCoreApplication::exec();
    QCoreApplication::processEvents();
    auto* after = dynamic_cast<CPartition*>(device->FindPartition(kFirst, true));
    // Every write is on the disk once the job has ended; the process ends
    // here as ntfsresize's does, without tearing the device tree down.
    return failures == 0 && after && after->GetTotalSectors() == sectors ? 0 : 3;
}

bool Quiet(const QString& program, const QStringList& args, const QByteArray& input = QByteArray())
{
    QProcess process;
    process.start(program, args);
    process.waitForStarted();
    process.write(input);
    process.closeWriteChannel();
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Bytes of from into to at toOffset; holes stay holes. Only the data extents
// are read: reading the whole 16 GiB sparse file to find its 2 GiB of data
// took most of the set-up.
bool CopySparse(const QString& from, const QString& to, qint64 toOffset, qint64 size)
{
    QFile in(from), out(to);
    // Unbuffered: the extents are found on the descriptor itself.
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || !out.open(QIODevice::ReadWrite)
        || !out.resize(qMax(out.size(), size)))
        return false;
    const int fd = in.handle();
    const qint64 end = in.size();
    QByteArray block;
    for (qint64 at = 0; at < end;) {
        const off_t data = ::lseek(fd, off_t(at), SEEK_DATA);
        if (data < 0)
            break; // no data after at
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        if (hole < 0 || !in.seek(data))
            return false;
        for (at = data; at < qint64(hole); at += block.size()) {
            block = in.read(qMin<qint64>(1 << 20, qint64(hole) - at));
            if (block.isEmpty())
                return false;
            if (block.count('\0') == block.size())
                continue;
            if (!out.seek(toOffset + at) || out.write(block) != block.size())
                return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("--ours"))
        return Ours(args[2], args[3].toULongLong());

    const quint64 sizeGiB = args.size() > 1 ? args[1].toULongLong() : 16;
    const quint64 fileGiB = args.size() > 2 ? args[2].toULongLong() : 2;
    const int rounds = args.size() > 3 ? args[3].toInt() : 7;
    const QString mkntfs = Bench::Tool(QStringLiteral("mkntfs")), ntfs3g = Bench::Tool(QStringLiteral("ntfs-3g"));
    const QString ntfsresize = Bench::Tool(QStringLiteral("ntfsresize")), sfdisk = Bench::Tool(QStringLiteral("sfdisk"));
    if (mkntfs.isEmpty() || ntfs3g.isEmpty() || ntfsresize.isEmpty() || sfdisk.isEmpty()) {
        std::printf("SKIP ntfs-resize: mkntfs, ntfs-3g, ntfsresize and sfdisk are needed\n");
        return 0;
    }
    // The base, the master and one side's copy hold the files' data each.
    QTemporaryDir dir(Bench::ScratchTemplate(QStringLiteral("bench_ntfs_resize"), qint64(fileGiB << 30) * 3));
    const quint64 sectors = (sizeGiB << 30) / 512;
    const QString base = dir.filePath(QStringLiteral("base.img"));
    {
        QFile file(base);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(sectors / 8 * 3) * 512))
            return 1;
    }
    if (!Quiet(mkntfs, {"-q", "-F", "-Q", "-s", "512", "-p", QString::number(kFirst), base}))
        return 1;
    const QString mount = dir.filePath(QStringLiteral("mnt"));
    QDir().mkpath(mount);
    // big_writes: the driver's default 4 KiB writes took most of a minute for
    // the 2 GiB and leave each file in the same single run.
    if (!Quiet(ntfs3g, {QStringLiteral("-o"), QStringLiteral("big_writes"), base, mount})) {
        std::printf("SKIP ntfs-resize: ntfs-3g cannot mount here (no FUSE)\n");
        return 0;
    }
    // Files of 64 MiB, in a few folders.
    QByteArray chunk(64 << 20, '\0');
    quint64 state = 88172645463325252ull;
    for (int i = 0; i < chunk.size(); i += 8) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        std::memcpy(chunk.data() + i, &state, 8);
    }
    const int files = int((fileGiB << 30) / quint64(chunk.size()));
    for (int i = 0; i < files; ++i) {
        const QString folder = mount + QStringLiteral("/d%1").arg(i % 4);
        QDir().mkpath(folder);
        QFile out(folder + QStringLiteral("/f%1.bin").arg(i));
        chunk[0] = char(i);
        if (!out.open(QIODevice::WriteOnly) || out.write(chunk) != chunk.size())
            return 1;
    }
    Quiet(QStringLiteral("umount"), {mount});
    if (!QFile(base).resize(qint64(sectors) * 512)
        || !Quiet(ntfsresize, {"-f", "-f", "-s", QString::number(sectors * 512), base})
        // ntfsresize leaves the volume flagged for a check, which the job refuses.
        || !Quiet(Bench::Tool(QStringLiteral("ntfsfix")), {"-d", base})) {
        std::printf("FAIL ntfs-resize: the volume could not be grown to its full size\n");
        return 1;
    }

    const QString master = dir.filePath(QStringLiteral("master.img"));
    {
        QFile file(master);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(kFirst + sectors + 2048) * 512))
            return 1;
    }
    if (!Quiet(sfdisk, {"-q", master},
               QStringLiteral("label: dos\nunit: sectors\n\nstart=%1, size=%2, type=7\n")
                   .arg(kFirst)
                   .arg(sectors)
                   .toUtf8())
        || !CopySparse(base, master, qint64(kFirst) * 512, 0))
        return 1;

    const quint64 half = sectors / 2;
    const QString ours = dir.filePath(QStringLiteral("ours.img")), theirs = dir.filePath(QStringLiteral("theirs.img"));
    auto fresh = [](const QString& from, const QString& to) {
        QFile::remove(to);
        return Quiet(QStringLiteral("cp"), {"--sparse=always", from, to});
    };
    Bench::Paired paired;
    const bool ok = Bench::RunPaired(
        rounds,
        [&] {
            if (!fresh(master, ours))
                return Bench::Run();
            const Bench::Run run = Bench::RunProcess(QCoreApplication::applicationFilePath(),
                                                     {"--ours", ours, QString::number(half)});
            QFile::remove(ours);
            return run;
        },
        [&] {
            if (!fresh(base, theirs))
                return Bench::Run();
            const Bench::Run run = Bench::RunProcess(ntfsresize, {"-f", "-f", "-s", QString::number(half * 512), theirs});
            QFile::remove(theirs);
            return run;
        },
        &paired);
    if (!ok) {
        std::printf("FAIL ntfs-resize: a run failed\n");
        return 1;
    }
    std::printf("BENCH ntfs-resize-%llug ratio_to_ntfsresize=%.3f min=%.3f max=%.3f ours_s=%.3f ntfsresize_s=%.3f "
                "files_gib=%llu rounds=%d\n",
                static_cast<unsigned long long>(sizeGiB), Bench::Median(paired.ratios), Bench::Min(paired.ratios),
                Bench::Max(paired.ratios),
                Bench::Median(paired.ourSeconds), Bench::Median(paired.theirSeconds),
                static_cast<unsigned long long>(fileGiB), rounds);
    return 0;
}
