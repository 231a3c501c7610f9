// Sequential 1 MiB reads through the kernel's devices against reading the same
// files or devices directly, in paired rounds whose order alternates after a
// warm-up pair that is not counted; each ratio_to_<peer> is the median of the
// rounds' ratios of our time over the peer's (below 1: ours is faster), with
// their spread (min=, max=) beside it. Both sides read into one page-aligned
// buffer, as the kernel's jobs and dd do: on some processors the system
// copies into memory 16 bytes past a page (where a large heap allocation
// starts) several times slower, which would hide the reads themselves.
//   device-read   a device over an image file against pread of the file;
//   stripe-read   a 4-member stripe (64 KiB units) over image files against
//                 pread of the member files one after another;
//   raid5-read    a 4-member RAID 5 set the same way, against pread of the
//                 members' data units only (runs of them up to 1 MiB), so
//                 that both sides deliver the same bytes of data; goal: at
//                 most 1.05;
//   blockdev-read a loop device over a file, read as the kernel reads a disk
//                 (a whole process) against "dd bs=1M" of the same device,
//                 with the device's page cache dropped before each run and
//                 its backing file in the page cache for both sides. The
//                 device is 2 GiB where memory holds the file and the
//                 device's pages with room to spare (1 GiB otherwise): a
//                 figure of throughput, in which starting a Qt process
//                 (about 10 ms more than dd here) weighs little.
// The image files are in the page cache for both sides of the in-process figures.

#include "BenchSupport.h"

#include "CDevice.h"
#include "Platform/PageBuffer.h"
#include "Root/CRoot.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

constexpr quint64 kRequest = 1048576;
constexpr quint64 kImageBytes = 256 * kRequest;
constexpr int kMembers = 4;
constexpr quint64 kMemberBytes = kImageBytes / kMembers;
constexpr quint32 kStripeSectors = 128;   // 64 KiB units
// Single rounds of these short reads swing by tens of per cent on a shared
// machine; a round of the in-process figures takes some 20 ms.
constexpr int kRounds = 31;
// A round of the block device takes about a second for both sides.
constexpr int kProcessRounds = 15;

bool WriteFile(const QString& path, quint64 bytes, quint32 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::vector<quint32> block(kRequest / 4);
    quint32 x = seed * 2654435761u + 1;
    for (quint64 done = 0; done < bytes; done += kRequest) {
        for (quint32& v : block) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            v = x;
        }
        if (file.write(reinterpret_cast<const char*>(block.data()), qint64(kRequest)) != qint64(kRequest))
            return false;
    }
    return true;
}

double Seconds(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds to read the files one after another with pread in 1 MiB requests.
double PreadTime(const std::vector<QString>& paths, quint64 bytesEach, char* buffer)
{
    std::vector<int> fds;
    for (const QString& path : paths)
        fds.push_back(open(QFile::encodeName(path).constData(), O_RDONLY));
    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    for (int fd : fds)
        for (quint64 offset = 0; offset < bytesEach && ok; offset += kRequest)
            ok = pread(fd, buffer, kRequest, off_t(offset)) == ssize_t(kRequest);
    const double seconds = Seconds(start);
    for (int fd : fds)
        close(fd);
    return ok ? seconds : -1;
}

// Seconds to read the data units of a left-asymmetric RAID 5 set's member
// files (row r keeps its parity on member n - 1 - r % n), member after
// member, each run of data units in requests of at most 1 MiB.
double PreadDataTime(const std::vector<QString>& paths, quint64 bytesEach, quint64 unitBytes, char* buffer)
{
    std::vector<int> fds;
    for (const QString& path : paths)
        fds.push_back(open(QFile::encodeName(path).constData(), O_RDONLY));
    const quint64 members = paths.size();
    const quint64 rows = bytesEach / unitBytes;
    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    for (quint64 member = 0; member < members && ok; ++member) {
        quint64 runStart = 0, runBytes = 0;
        auto flush = [&] {
            if (runBytes)
                ok = ok && pread(fds[member], buffer, runBytes, off_t(runStart)) == ssize_t(runBytes);
            runBytes = 0;
        };
        for (quint64 row = 0; row < rows; ++row) {
            if (members - 1 - row % members == member) {
                flush();
                continue;
            }
            if (runBytes == 0)
                runStart = row * unitBytes;
            runBytes += unitBytes;
            if (runBytes == kRequest)
                flush();
        }
        flush();
    }
    const double seconds = Seconds(start);
    for (int fd : fds)
        close(fd);
    return ok ? seconds : -1;
}

// Seconds to read the whole storage in 1 MiB requests.
double StorageTime(cStorage* storage, char* buffer)
{
    const quint32 sectors = quint32(kRequest / storage->GetSectorSize());
    const quint64 total = storage->GetTotalSectors();
    const auto start = std::chrono::steady_clock::now();
    for (quint64 sector = 0; sector < total; sector += sectors) {
        int error = 0;
        if (!storage->ReadSectors(sector, quint32(qMin<quint64>(sectors, total - sector)), buffer, &error))
            return -1;
    }
    return Seconds(start);
}

struct Paired {
    std::vector<double> ratios, ours, theirs;
    bool ok = true;
};

// Rounds of ours against theirs (seconds each), the order alternating, after
// a warm-up pair that is not counted; each round's ratio is our time over theirs.
Paired Pair(const std::function<double()>& ours, const std::function<double()>& theirs, int rounds = kRounds)
{
    Paired paired;
    for (int round = 0; round <= rounds; ++round) {
        double a, b;
        if (round % 2 == 0) {
            a = ours();
            b = theirs();
        } else {
            b = theirs();
            a = ours();
        }
        if (a <= 0 || b <= 0) {
            paired.ok = false;
            return paired;
        }
        if (round == 0)
            continue;
        paired.ratios.push_back(a / b);
        paired.ours.push_back(a);
        paired.theirs.push_back(b);
    }
    return paired;
}

double MiBps(quint64 bytes, const std::vector<double>& seconds)
{
    return double(bytes) / kRequest / Bench::Median(seconds);
}

void StorageFigures(CRoot* root, const QString& dir)
{
    const QString image = dir + QStringLiteral("/disk.img");
    std::vector<QString> members;
    if (!WriteFile(image, kImageBytes, 1)) {
        std::printf("BENCH device-read failed=1 (no image)\n");
        return;
    }
    for (int i = 0; i < kMembers; ++i) {
        members.push_back(dir + QStringLiteral("/member%1.img").arg(i));
        if (!WriteFile(members.back(), kMemberBytes, quint32(i + 2)))
            return;
    }
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
    QVector<CDevice*> memberDevices;
    for (const QString& path : members)
        memberDevices.append(root->OpenImageFiles(StorageKindRawImage, {path}, DeviceKindFixed, 512, 0, 0));
    if (!device || memberDevices.contains(nullptr))
        return;
    CDevice* stripe = root->AddRaidDevice(RaidStripe, memberDevices, {}, {}, kStripeSectors);
    CDevice* raid5 = root->AddRaidDevice(RaidRaid5LeftAsymmetric, memberDevices, {}, {}, kStripeSectors);
    if (!stripe || !raid5)
        return;

    const PageBuffer buffer = AllocatePageBuffer(kRequest);
    char* b = buffer.get();
    if (!b)
        return;
    for (const QString& path : members)
        Bench::WarmCache(path);
    Bench::WarmCache(image);

    const Paired plain = Pair([&] { return StorageTime(device, b); }, [&] { return PreadTime({image}, kImageBytes, b); });
    if (plain.ok)
        std::printf("BENCH device-read ratio_to_pread=%.3f min=%.3f max=%.3f ours_s=%.4f pread_s=%.4f "
                    "device_mib_s=%.0f pread_mib_s=%.0f\n",
                    Bench::Median(plain.ratios), Bench::Min(plain.ratios), Bench::Max(plain.ratios),
                    Bench::Median(plain.ours), Bench::Median(plain.theirs),
                    MiBps(kImageBytes, plain.ours), MiBps(kImageBytes, plain.theirs));
    const Paired striped = Pair([&] { return StorageTime(stripe, b); },
                                [&] { return PreadTime(members, kMemberBytes, b); });
    if (striped.ok)
        std::printf("BENCH stripe-read ratio_to_pread=%.3f min=%.3f max=%.3f ours_s=%.4f pread_s=%.4f "
                    "stripe_mib_s=%.0f direct_mib_s=%.0f unit_kib=%u\n",
                    Bench::Median(striped.ratios), Bench::Min(striped.ratios), Bench::Max(striped.ratios),
                    Bench::Median(striped.ours), Bench::Median(striped.theirs),
                    MiBps(kImageBytes, striped.ours),
                    MiBps(kImageBytes, striped.theirs), kStripeSectors / 2);
    const quint64 unitBytes = quint64(kStripeSectors) * 512;
    const quint64 dataBytes = raid5->GetTotalSectors() * 512;
    const Paired parity = Pair([&] { return StorageTime(raid5, b); },
                               [&] { return PreadDataTime(members, kMemberBytes, unitBytes, b); });
    if (parity.ok)
        std::printf("BENCH raid5-read ratio_to_pread=%.3f min=%.3f max=%.3f ours_s=%.4f pread_s=%.4f "
                    "raid5_data_mib_s=%.0f pread_data_mib_s=%.0f data_mib=%.0f unit_kib=%u\n",
                    Bench::Median(parity.ratios), Bench::Min(parity.ratios), Bench::Max(parity.ratios),
                    Bench::Median(parity.ours), Bench::Median(parity.theirs),
                    MiBps(dataBytes, parity.ours), MiBps(dataBytes, parity.theirs),
                    double(dataBytes) / kRequest, kStripeSectors / 2);
    if (!plain.ok || !striped.ok || !parity.ok)
        std::printf("BENCH stripe-read failed=1 (a read failed)\n");
    std::fflush(stdout);
}

// Sectors read from the loop device so far (read-ahead included).
quint64 SectorsRead(const QString& node)
{
    QFile stat(QStringLiteral("/sys/block/%1/stat").arg(node.section(QLatin1Char('/'), -1)));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
    return fields.size() > 2 ? fields[2].toULongLong() : 0;
}

// The loop device's size: the backing file and the device's own pages must
// both stay in memory, or both sides time the disk instead.
quint64 LoopBytes()
{
    QFile info(QStringLiteral("/proc/meminfo"));
    quint64 availableKib = 0;
    if (info.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : info.readAll().split('\n')) {
            if (line.startsWith("MemAvailable:"))
                availableKib = line.mid(13).trimmed().split(' ').value(0).toULongLong();
        }
    }
    const quint64 available = availableKib * 1024;
    const quint64 bytes = quint64(2) << 30;
    return available >= 3 * bytes ? bytes : bytes / 2;
}

void BlockDeviceFigure(const QString& dir)
{
    const quint64 loopBytes = LoopBytes();
    const QString backing = dir + QStringLiteral("/loop.img");
    if (!WriteFile(backing, loopBytes, 9))
        return;
    QProcess losetup;
    losetup.start(QStringLiteral("losetup"), {"--find", "--show", "--read-only", backing});
    const bool made = losetup.waitForFinished(10000) && losetup.exitStatus() == QProcess::NormalExit &&
                      losetup.exitCode() == 0;
    const QString node = QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed();
    if (!made || !node.startsWith(QLatin1String("/dev/"))) {
        const QString why = QString::fromLocal8Bit(losetup.readAllStandardError()).simplified();
        std::printf("BENCH blockdev-read skipped=1 (no loop device could be made here: %s)\n",
                    qPrintable(why.isEmpty() ? QStringLiteral("losetup failed") : why));
        return;
    }
    Bench::WarmCache(backing);
    quint64 ourSectors = 0, ddSectors = 0;
    auto run = [&](bool ours, quint64* sectors) {
        Bench::DropCache(node);
        const quint64 before = SectorsRead(node);
        const Bench::Run r = ours ? Bench::RunProcess(QStringLiteral(IO_DRIVER), {"read", node})
                                  : Bench::RunProcess("dd", {"if=" + node, "of=/dev/null", "bs=1M"});
        *sectors = SectorsRead(node) - before;
        if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
            std::fprintf(stderr, "%s %.3f s (%.3f s processor)\n", ours ? "ours" : "dd", r.seconds, r.cpuSeconds);
        return r.ok ? r.seconds : -1;
    };
    // Whole processes on a shared machine: single rounds swing by a fifth
    // either way.
    const Paired paired =
        Pair([&] { return run(true, &ourSectors); }, [&] { return run(false, &ddSectors); }, kProcessRounds);
    QProcess::execute(QStringLiteral("losetup"), {"-d", node});
    if (!paired.ok) {
        std::printf("BENCH blockdev-read failed=1 (a read failed on %s)\n", qPrintable(node));
        return;
    }
    std::printf("BENCH blockdev-read ratio_to_dd=%.2f min=%.2f max=%.2f ours_s=%.3f dd_s=%.3f ours_MiBps=%.0f "
                "dd_MiBps=%.0f ours_device_mib=%.0f dd_device_mib=%.0f delivered_mib=%.0f "
                "cache=device-dropped,backing-file-cached\n",
                Bench::Median(paired.ratios), Bench::Min(paired.ratios), Bench::Max(paired.ratios),
                Bench::Median(paired.ours), Bench::Median(paired.theirs),
                MiBps(loopBytes, paired.ours), MiBps(loopBytes, paired.theirs),
                double(ourSectors) * 512 / kRequest, double(ddSectors) * 512 / kRequest, double(loopBytes) / kRequest);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    std::printf("BENCH device-read machine processors=%d\n", Bench::ProcessorCount());
    auto* root = new CRoot;
    StorageFigures(root, dir.path());
    root->DeleteIfIdle();
    BlockDeviceFigure(dir.path());
    return 0;
}
