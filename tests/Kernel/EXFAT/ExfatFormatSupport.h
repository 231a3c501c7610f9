#pragma once

// Drives a formatter the way the format job does (prepare, then each block
// written through the partition's WriteSectors from position 0 up, then
// finish), and opens image files as the kernel's devices for it.

#include "../DiscoveryTestSupport.h"

#include "CDevice.h"
#include "CPartition.h"
#include "FS/CFormatXXX.h"
#include "Root/CRoot.h"

#include <QFile>
#include <QString>

namespace ExfatFormat {

struct FormatRun {
    int unit = -1;
    quint64 total = 0;     // what Prepare promised
    quint64 written = 0;   // sectors written
    int blocks = 0;
    unsigned largestBlock = 0;
    bool inOrder = true;   // every block starts where the last one ended
    bool writeFailed = false;
};

inline FormatRun RunFormatter(CFormatXXX* formatter, CPartition* partition)
{
    FormatRun run;
    run.total = formatter->Prepare(&run.unit);
    // Stops by itself should a formatter never answer "done".
    for (int guard = 0; run.total != 0 && guard < (1 << 24); ++guard) {
        quint64 sector = 0;
        unsigned count = 0;
        void* buffer = nullptr;
        formatter->GetNextBlock(run.written, &sector, &count, &buffer);
        if (!buffer)
            break;
        run.inOrder = run.inOrder && sector == run.written && count > 0;
        int error = 0;
        if (!partition->WriteSectors(sector, count, static_cast<const char*>(buffer), &error)) {
            run.writeFailed = true;
            break;
        }
        run.written += count;
        ++run.blocks;
        run.largestBlock = qMax(run.largestBlock, count);
    }
    formatter->Finish();
    return run;
}

// A sparse image file of the size.
inline bool MakeSparseImage(const QString& path, quint64 bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.resize(qint64(bytes));
}

// An image file opened through a root as a device of that sector size, with
// one partition over all of it for the formatter.
struct ImageDisk {
    CRoot* root = new CRoot;
    CDevice* device = nullptr;
    CPartition* whole = nullptr;

    ImageDisk(const QString& path, quint32 sectorSize, DeviceKind kind = DeviceKindFixed)
    {
        device = root->OpenImageFiles(StorageKindRawImage, {path}, kind, sectorSize, 0, 0);
        if (!device)
            return;
        whole = new CPartition(device, nullptr, 0, device->GetTotalSectors(), FsUnknown);
        device->AttachPartition(whole);
    }
    ~ImageDisk() { root->DeleteIfIdle(); }
    ImageDisk(const ImageDisk&) = delete;
    ImageDisk& operator=(const ImageDisk&) = delete;
};

} // namespace ExfatFormat
