// The FAT and exFAT raw-scan detectors over a disk image with no table, as a
// device scan shows it to them: every sector that reads as a boot sector of
// their families, in ascending order; then every volume they found (checked
// against the disk and mounted from a candidate) listed and read.
//
// The input is FuzzImage.h's sparse image, at most 16 MiB, with the flag 0x2
// for 4096-byte sectors.
#include "FuzzImage.h"

#include "CDevice.h"
#include "CScanner.h"
#include "Core/CScanDetector.h"
#include "FileSystemRecognition.h"
#include "Root/CRoot.h"

#include <QCoreApplication>

using namespace FuzzImage;

namespace {

constexpr quint32 kMaxImageKiB = 16 * 1024;
constexpr quint8 kLargeSectors = 0x2;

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
        CScanner scanner(device, {0}, {total}, {FsFat, FsFat32, FsExFat}, false, false, nullptr, {}, QString(),
                         false);
        const quint32 sectorSize = 1u << info.sectorShift;
        QByteArray sector(int(sectorSize), '\0');
        for (quint64 s = 0; s < total; ++s) {
            int error = 0;
            if (!device->ReadSectors(s, 1, sector.data(), &error))
                continue;
            const int kind = DetectFileSystem(sector.constData(), sectorSize);
            if (kind != FsFat && kind != FsFat32 && kind != FsExFat)
                continue;
            if (CScanDetector* detector = scanner.DetectorFor(kind)) {
                quint64 skip = 0;
                detector->ScanSector(s, kind, false, sector.constData(), &skip);
            }
        }
        for (unsigned i = 0; i < scanner.GetFoundVolumeCount(); ++i)
            if (CVolume* volume = scanner.GetFoundVolume(int(i)))
                Walk(volume);
    }
    delete device;
    return 0;
}
