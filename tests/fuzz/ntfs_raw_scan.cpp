// The NTFS raw-scan detector over a disk image with no table, as a device
// scan shows it: every sector in ascending order (FILE records are assembled
// from consecutive sectors), then the end of the collection, then a volume
// built over the whole disk but its last sector (as a user's range build);
// every volume it rebuilt (from boot sectors, from MFT records alone or made
// up from the range) listed and read, then searched for deleted files as the
// volume scan job does (its MFT pass, the records past its end and the raw
// scan's records) and listed and read again.
//
// The input is FuzzImage.h's sparse image, at most 16 MiB, with the flag 0x2
// for 4096-byte sectors, 0x4 for the quick scan, which skips the volumes it
// finds, and 0x8 for a full search of the volumes.
#include "FuzzImage.h"

#include "CDevice.h"
#include "CScanner.h"
#include "Core/CScanDetector.h"
#include "FileSystemRecognition.h"
#include "Root/CRoot.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>

using namespace FuzzImage;

namespace {

constexpr quint32 kMaxImageKiB = 16 * 1024;
constexpr quint8 kLargeSectors = 0x2;
constexpr quint8 kQuick = 0x4;
constexpr quint8 kFullSearch = 0x8;
// Runs of zero sectors go to the detector in one call, as holes of image files do.
constexpr quint8 kZeroRuns = 0x10;
constexpr quint64 kLongestRun = 256;

bool AllZero(const QByteArray& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; });
}

}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quint64 imageSize = 0;
    quint8 flags = 0;
    char* bytes = MapImage(data, size, kMaxImageKiB, &imageSize, &flags);
    if (!bytes)
        return 0;
    static CRoot* root = new CRoot;
    const PlatformDeviceInfo info = DiskInfo((flags & kLargeSectors) ? 12 : 9);
    auto* device = new CDevice(root, info, new SparseImageHandle(bytes, imageSize, info.sectorShift));
    {
        const quint64 total = device->GetTotalSectors();
        const bool quick = flags & kQuick;
        CScanner scanner(device, {0}, {total}, {FsNtfs}, quick, quick, nullptr, {}, QString(), false);
        CScanDetector* detector = scanner.DetectorFor(FsNtfs);
        const quint32 sectorSize = 1u << info.sectorShift;
        QByteArray sector(int(sectorSize), '\0'), next(int(sectorSize), '\0');
        const QByteArray zeros(int(sectorSize * (kLongestRun + 4)), '\0');
        for (quint64 s = 0; detector && s < total; ++s) {
            int error = 0;
            if (!device->ReadSectors(s, 1, sector.data(), &error))
                continue;
            const int kind = DetectFileSystem(sector.constData(), sectorSize);
            if ((flags & kZeroRuns) && !quick && kind == FsUnknown && AllZero(sector)) {
                quint64 n = 1;
                while (n < kLongestRun && s + n < total && device->ReadSectors(s + n, 1, next.data(), &error)
                       && AllZero(next))
                    ++n;
                detector->ScanZeroRun(s, n, zeros.constData());
                s += n - 1;
                continue;
            }
            quint64 skip = 0;
            detector->ScanSector(s, kind, memcmp(sector.constData(), "FILE", 4) == 0, sector.constData(), &skip);
            if (quick && skip > s + 1)
                s = skip - 1;
        }
        if (detector)
            detector->FinishCollection();
        if (total > 1)
            scanner.BuildVolume(FsNtfs, 0, total - 1);
        for (unsigned i = 0; i < scanner.GetFoundVolumeCount(); ++i)
            if (CVolume* volume = scanner.GetFoundVolume(int(i))) {
                Walk(volume);
                Search(volume, flags & kFullSearch);
            }
    }
    delete device;
    return 0;
}
