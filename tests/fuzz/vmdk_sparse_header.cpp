// The sparse VMDK extent header.
#include "Structures/VmdkSparseHeader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VmdkSparseHeader header;
    DecodeVmdkSparseHeader(data, size, &header);
    return 0;
}
