// Sequential 1 MiB reads through a device over an image file against plain
// pread of the same file, and through a 4-member stripe over image files against
// pread of the member files. Files are read once first so that both sides run
// from the page cache; each figure is the best of several alternating runs.

#include "CDevice.h"
#include "Root/CRoot.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr quint64 kRequest = 1048576;
constexpr quint64 kImageBytes = 256 * kRequest;
constexpr int kMembers = 4;
constexpr quint64 kMemberBytes = kImageBytes / kMembers;
constexpr quint32 kStripeSectors = 128;   // 64 KiB units
constexpr int kRuns = 5;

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

// MiB/s of reading the files one after another with pread in 1 MiB requests.
double PreadSpeed(const std::vector<QString>& paths, quint64 bytesEach, char* buffer)
{
    std::vector<int> fds;
    for (const QString& path : paths)
        fds.push_back(open(QFile::encodeName(path).constData(), O_RDONLY));
    const auto start = std::chrono::steady_clock::now();
    for (int fd : fds)
        for (quint64 offset = 0; offset < bytesEach; offset += kRequest)
            if (pread(fd, buffer, kRequest, off_t(offset)) != ssize_t(kRequest))
                return 0;
    const double seconds = Seconds(start);
    for (int fd : fds)
        close(fd);
    return double(bytesEach * paths.size()) / kRequest / seconds;
}

// MiB/s of reading the whole storage in 1 MiB sector requests.
double StorageSpeed(cStorage* storage, char* buffer)
{
    const quint32 sectors = quint32(kRequest / storage->GetSectorSize());
    const quint64 total = storage->GetTotalSectors();
    const auto start = std::chrono::steady_clock::now();
    for (quint64 sector = 0; sector + sectors <= total; sector += sectors) {
        int error = 0;
        if (!storage->ReadSectors(sector, sectors, buffer, &error))
            return 0;
    }
    return double(total * storage->GetSectorSize()) / kRequest / Seconds(start);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString image = dir.filePath(QStringLiteral("disk.img"));
    std::vector<QString> members;
    if (!WriteFile(image, kImageBytes, 1))
        return 1;
    for (int i = 0; i < kMembers; ++i) {
        members.push_back(dir.filePath(QStringLiteral("member%1.img").arg(i)));
        if (!WriteFile(members.back(), kMemberBytes, quint32(i + 2)))
            return 1;
    }

    auto* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, 512, 0, 0);
    QVector<CDevice*> memberDevices;
    for (const QString& path : members)
        memberDevices.append(root->OpenImageFiles(StorageKindRawImage, {path}, DeviceKindFixed, 512, 0, 0));
    if (!device || memberDevices.contains(nullptr))
        return 1;
    CDevice* stripe = root->AddRaidDevice(RaidStripe, memberDevices, {}, {}, kStripeSectors);
    if (!stripe)
        return 1;

    std::vector<char> buffer(kRequest);
    // Warm the page cache.
    PreadSpeed({image}, kImageBytes, buffer.data());
    PreadSpeed(members, kMemberBytes, buffer.data());

    double bestPread = 0, bestDevice = 0, bestDirect = 0, bestStripe = 0;
    for (int run = 0; run < kRuns; ++run) {
        bestPread = std::max(bestPread, PreadSpeed({image}, kImageBytes, buffer.data()));
        bestDevice = std::max(bestDevice, StorageSpeed(device, buffer.data()));
        bestDirect = std::max(bestDirect, PreadSpeed(members, kMemberBytes, buffer.data()));
        bestStripe = std::max(bestStripe, StorageSpeed(stripe, buffer.data()));
    }

    printf("BENCH device-read ratio=%.3f device_mib_s=%.0f pread_mib_s=%.0f\n", bestDevice / bestPread, bestDevice,
           bestPread);
    printf("BENCH stripe-read ratio=%.3f stripe_mib_s=%.0f direct_mib_s=%.0f unit_kib=%u\n", bestStripe / bestDirect,
           bestStripe, bestDirect, kStripeSectors / 2);
    root->DeleteIfIdle();
    return 0;
}
