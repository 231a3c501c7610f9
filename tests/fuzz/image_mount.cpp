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

// The search as the scan job drives it: begin, steps up to the total, end.
void Search(CVolume* volume, bool deep)
{
    volume->Remount();
    int stage = 0;
    const quint64 total = volume->ScanBegin(deep, &stage, QByteArray());
    volume->SetScanned(true);
    for (quint64 position = 0; position < total;) {
        quint64 advance = 1, folders = 0, files = 0, errorSector = 0;
        int errorCount = 0;
        unsigned errorCode = 0;
        volume->ScanStep(position, &advance, &folders, &files, &errorSector, &errorCount, &errorCode);
        position += advance ? advance : 1;
    }
    quint64 count = 0;
    volume->ScanEnd(total, &count, 0);
    Walk(volume);
}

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
    PlatformDeviceInfo info;
    info.deviceClass = PlatformClassPhysicalDrive;
    info.storageKind = StorageKindRawImage;
    info.kind = (flags & kOptical) ? DeviceKindOptical : DeviceKindFixed;
    info.ready = true;
    info.sectorShift = info.physicalSectorShift = (flags & kOptical) ? 11 : (flags & kLargeSectors) ? 12 : 9;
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
