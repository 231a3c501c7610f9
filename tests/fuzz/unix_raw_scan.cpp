// The Ext2/3/4, HFS+ and UFS raw-scan detectors over a disk image with no
// table, as a device scan shows it to them: every sector with the bytes that
// follow it (the scan's read-ahead), in ascending order, with the kind the
// scan recognises; then the end of the scan, builds over the whole disk, the
// detectors' state sections, and every volume they found listed and read.
//
// The input is FuzzImage.h's sparse image, at most 64 MiB, with the flag 0x2
// for 4096-byte sectors.
#include "FuzzImage.h"

#include "CDevice.h"
#include "CScanner.h"
#include "Core/CScanDetector.h"
#include "Core/CStateStream.h"
#include "FS/Ext/CScannerExt234.h"
#include "FS/HFS/CScannerHFS.h"
#include "FS/UFS/CScannerUFS.h"
#include "FileSystemRecognition.h"
#include "Root/CRoot.h"

#include <QCoreApplication>

using namespace FuzzImage;

namespace {

constexpr quint32 kMaxImageKiB = 64 * 1024;
constexpr quint8 kLargeSectors = 0x2;
constexpr quint32 kReadAhead = 2048;

// Takes what a section writes and forgets it.
class NullStream : public CStateStream {
public:
    bool Read(quint32, void*) override { return false; }
    bool Write(quint32, const void*) override { return true; }
};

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
    const PlatformDeviceInfo info = DiskInfo((flags & kLargeSectors) ? 12 : 9);
    auto* device = new CDevice(root, info, new SparseImageHandle(bytes, imageSize, info.sectorShift));
    {
        const quint64 total = device->GetTotalSectors();
        CScanner scanner(device, {0}, {total}, {FsHfsPlus, FsExt2, FsExt3, FsExt4, FsUfs}, false, false, nullptr,
                         {}, QString(), false);
        const quint32 sectorSize = 1u << info.sectorShift;
        const quint32 window = sectorSize + kReadAhead / sectorSize * sectorSize;
        CScanDetector* detectors[3] = {scanner.DetectorFor(FsHfsPlus), scanner.DetectorFor(FsExt2),
                                       scanner.DetectorFor(FsUfs)};
        QByteArray sector(int(window), '\0');
        // A zero sector holds nothing any of the three looks for: runs of
        // them go in one call each, as holes of image files do.
        constexpr quint64 kLongestRun = 256;
        const QByteArray zeros(int(sectorSize * kLongestRun + window), '\0');
        auto zero = [&](quint64 s) {
            const quint64 at = s << info.sectorShift;
            quint64 any = 0;
            for (quint32 i = 0; i < sectorSize && !any; i += 8) {
                quint64 word;
                memcpy(&word, bytes + at + i, 8);
                any = word;
            }
            return !any;
        };
        for (quint64 s = 0; s < total; ++s) {
            const quint64 at = s << info.sectorShift;
            if (zero(s)) {
                quint64 n = 1;
                while (n < kLongestRun && s + n < total && zero(s + n))
                    ++n;
                for (CScanDetector* detector : detectors)
                    if (detector)
                        detector->ScanZeroRun(s, n, zeros.constData());
                s += n - 1;
                continue;
            }
            // The sector and its read-ahead, zeros past the disk's end.
            sector.fill('\0');
            memcpy(sector.data(), bytes + at, size_t(qMin<quint64>(window, imageSize - at)));
            const int kind = DetectFileSystem(sector.constData(), window);
            for (CScanDetector* detector : detectors) {
                quint64 skip = 0;
                if (detector)
                    detector->ScanSector(s, kind, false, sector.constData(), &skip);
            }
        }
        for (CScanDetector* detector : detectors)
            if (detector)
                detector->FinishCollection();
        NullStream stream;
        if (auto* ext = dynamic_cast<CScannerExt234*>(detectors[1]))
            ext->SaveState(&stream);
        if (auto* hfs = dynamic_cast<CScannerHFS*>(detectors[0]))
            hfs->SaveState(&stream);
        if (auto* ufs = dynamic_cast<CScannerUFS*>(detectors[2]))
            ufs->SaveState(&stream);
        for (int kind : {int(FsExt4), int(FsHfsPlus), int(FsUfs)})
            scanner.BuildVolume(kind, 0, total);
        for (unsigned i = 0; i < scanner.GetFoundVolumeCount(); ++i)
            if (CVolume* volume = scanner.GetFoundVolume(int(i)))
                Walk(volume);
    }
    delete device;
    return 0;
}
