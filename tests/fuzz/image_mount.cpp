// Whole disk images through the kernel as a program meets them: discovery of
// the partitions and volumes, the mount, a listing of every folder, a read of
// every file's head and tail, and the search for deleted entries followed by
// the same walk of what it found.
//
// The input is FuzzImage.h's sparse image, at most 256 MiB, with the flags
// 0x1 deep search, 0x2 4096-byte sectors, 0x4 an optical drive (2048-byte
// sectors).
// tests/fuzz/make_seeds.sh turns images made by the mkfs tools into seeds.
#include "FuzzImage.h"

#include "CDevice.h"
#include "Root/CRoot.h"

#include <QCoreApplication>

using namespace FuzzImage;

namespace {

constexpr quint32 kMaxImageKiB = 256 * 1024;
constexpr quint8 kDeepSearch = 0x1;
constexpr quint8 kLargeSectors = 0x2;
constexpr quint8 kOptical = 0x4;

} // namespace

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
    PlatformDeviceInfo info = DiskInfo((flags & kOptical) ? 11 : (flags & kLargeSectors) ? 12 : 9);
    if (flags & kOptical)
        info.kind = DeviceKindOptical;
    info.sectorsPerTrack = 63;
    info.tracksPerCylinder = 255;
    auto* device = new CDevice(root, info, new SparseImageHandle(bytes, imageSize, info.sectorShift));
    for (int i = 0; i < device->GetVolumeCount(); ++i) {
        CVolume* volume = device->GetVolume(i);
        Walk(volume);
        const FileSystemKind kind = volume->GetFileSystemType();
        if (kind >= FsFat && kind <= FsApfs)
            Search(volume, flags & kDeepSearch);
    }
    delete device;
    return 0;
}
