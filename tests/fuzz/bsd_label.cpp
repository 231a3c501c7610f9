// The BSD disklabel of a partition.
#include "Schemes/BsdDiskLabel.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the sector size.
    const quint32 sectorSize = 512u << (data[0] % 4);
    DecodeBsdDiskLabel(data + 1, quint32(size - 1), sectorSize, 2048, 30720);
    return 0;
}
