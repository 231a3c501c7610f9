// NTFS data run lists.
#include "Structures/NtfsRunList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Both decoders read the same bytes from the start, and their results are dropped.
    NTFS_DecodeRunList(data, size);
    NtfsMappingPair pair;
    NTFS_DecodeMappingPair(data, size, &pair);
    return 0;
}
