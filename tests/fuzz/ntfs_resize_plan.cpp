// The NTFS resize planning over hostile volumes: the whole kernel finds the
// volume on a disk image, then the refusal checks and the plan for a shrink
// or a growth run over it. A plan must never write outside the partition's
// old or new extent, and every write it would undo must carry the bytes it
// overwrites, of its own length. Nothing is written: the image is read-only.
//
// The input is FuzzImage.h's sparse image, at most 64 MiB, with the flags
// 0x3 the new size (0 the volume's minimum, 1 halfway down, 2 a quarter
// more, 3 twice as large), 0x4 4096-byte sectors.
// tests/fuzz/make_seeds.sh gives it the NTFS images of image_mount.
#include "FuzzImage.h"

#include "CDevice.h"
#include "CPartition.h"
#include "FS/NTFS/CVolumeNTFS.h"
#include "FS/NTFS/NtfsResize.h"
#include "Root/CRoot.h"

#include <QCoreApplication>

#include <cstdlib>

using namespace FuzzImage;

namespace {

constexpr quint32 kMaxImageKiB = 64 * 1024;

quint64 NewSize(quint8 flags, quint64 current, quint64 minimum)
{
    switch (flags & 0x3) {
    case 0:
        return minimum;
    case 1:
        return current / 2 > minimum ? current / 2 : minimum;
    case 2:
        return current + current / 4;
    default:
        return current * 2;
    }
}

void CheckPlan(const NtfsResizePlan& plan, quint64 limitBytes)
{
    for (const NtfsResizeStep& step : plan.steps)
        for (const NtfsResizeWrite& write : step.writes) {
            const quint64 size = quint64(write.bytes.size());
            if (size == 0 || write.offset > limitBytes || size > limitBytes - write.offset)
                abort();
            if (!write.previous.isEmpty() && quint64(write.previous.size()) != size)
                abort();
        }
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
    PlatformDeviceInfo info = DiskInfo((flags & 0x4) ? 12 : 9);
    info.sectorsPerTrack = 63;
    info.tracksPerCylinder = 255;
    auto* device = new CDevice(root, info, new SparseImageHandle(bytes, imageSize, info.sectorShift));
    for (int i = 0; i < device->GetVolumeCount(); ++i) {
        auto* volume = dynamic_cast<CVolumeNTFS*>(device->GetVolume(i));
        CPartition* partition = volume ? volume->GetPartition() : nullptr;
        if (!partition)
            continue;
        NTFS_ResizeRefusal(volume);
        quint64 minimum = 0, maximum = 0, growth = 0;
        volume->GetResizeLimits(&minimum, &maximum, &growth);
        const quint64 current = partition->GetTotalSectors();
        const quint64 target = NewSize(flags, current, minimum);
        NtfsResizePlan plan;
        QString message;
        if (NTFS_PlanResize(volume, target, &plan, &message))
            CheckPlan(plan, (target > current ? target : current) * volume->GetSectorSize());
    }
    delete device;
    return 0;
}
