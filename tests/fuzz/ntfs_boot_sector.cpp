// NTFS boot sectors, alone and compared with a second copy.
#include "Structures/NtfsBootSector.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NtfsBootInfo info;
    NTFS_ParseBootSector(data, size, &info);
    if (size >= 1024)
        NTFS_CompareBootSectors(data, data + 512);
    return 0;
}
