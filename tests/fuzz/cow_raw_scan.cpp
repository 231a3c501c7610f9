// The ReFS, Btrfs, XFS and JFS raw-scan detectors over a disk image with no
// table, as a device scan shows it to them: every sector the input sets, in
// ascending order, with the kind recognition gives it (the superblock
// detectors look for their own magic in any sector); then every volume they
// found listed and read.
//
// The input is FuzzImage.h's sparse image, at most 128 MiB, with the flag 0x2
// for 4096-byte sectors.
#include "FuzzImage.h"

#include "CDevice.h"
#include "CScanner.h"
#include "Core/CScanDetector.h"
#include "FileSystemRecognition.h"
#include "Root/CRoot.h"

#include <QCoreApplication>

#include <set>

using namespace FuzzImage;

namespace {

constexpr quint32 kMaxImageKiB = 128 * 1024;
constexpr quint8 kLargeSectors = 0x2;
const int kFamilies[] = {FsReFS, FsBtrfs, FsXfs, FsJfs};

// The sectors the input's records write: the rest of the image is zeros,
// where no detector finds anything.
std::set<quint64> SectorsSet(const uint8_t* data, size_t size, quint64 imageSize, quint8 shift)
{
    std::set<quint64> sectors;
    size_t at = kHeaderBytes;
    while (at + kRecordHead <= size) {
        const quint64 offset = LE32(data + at);
        const quint32 length = quint32(data[at + 4] | (data[at + 5] << 8));
        at += kRecordHead + length;
        if (offset >= imageSize)
            continue;
        const quint64 end = qMin<quint64>(offset + length, imageSize);
        for (quint64 s = offset >> shift; (s << shift) < end; ++s)
            sectors.insert(s);
    }
    return sectors;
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
        CScanner scanner(device, {0}, {total}, {FsReFS, FsBtrfs, FsXfs, FsJfs}, false, false, nullptr, {}, QString(),
                         false);
        const quint32 sectorSize = 1u << info.sectorShift;
        // The sector and the read-ahead the scan gives with it.
        const quint32 window = sectorSize + 2048;
        QByteArray buffer(int(window), '\0');
        for (quint64 s : SectorsSet(data, size, imageSize, info.sectorShift)) {
            if (s >= total)
                break;
            buffer.fill('\0');
            const quint32 count = quint32(qMin<quint64>(window / sectorSize, total - s));
            int error = 0;
            if (!device->ReadSectors(s, count, buffer.data(), &error))
                continue;
            const int kind = DetectFileSystem(buffer.constData(), count * sectorSize);
            for (int family : kFamilies)
                if (CScanDetector* detector = scanner.DetectorFor(family)) {
                    quint64 skip = 0;
                    detector->ScanSector(s, kind, false, buffer.constData(), &skip);
                }
        }
        for (unsigned i = 0; i < scanner.GetFoundVolumeCount(); ++i)
            if (CVolume* volume = scanner.GetFoundVolume(int(i)))
                Walk(volume);
    }
    delete device;
    return 0;
}
