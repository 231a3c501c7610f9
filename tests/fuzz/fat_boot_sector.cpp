// FAT boot sectors.
#include "Structures/FatBootSector.h"

#include <cstddef>
#include <cstdint>

// Hands the whole input, even an empty one, to the decoder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FAT_DecodeBootSector(data, size);
    return 0;
}
