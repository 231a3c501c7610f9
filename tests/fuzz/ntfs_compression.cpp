// LZNT1 compression units.
#include "Structures/NtfsCompression.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The output buffer is as long as the input, so this 1 MiB cap also bounds what a run
    // allocates.
    if (size > (1u << 20))
        return 0;
    std::vector<char> output(size);
    NTFS_DecompressUnit(output.data(), reinterpret_cast<const char*>(data), quint32(size));
    return 0;
}
