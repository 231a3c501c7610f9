// The VMDK text descriptor.
#include "Structures/VmdkDescriptor.h"

#include <cstddef>
#include <cstdint>

// Hands the raw input to the descriptor decoder and ignores what it returns.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VmdkDescriptor descriptor;
    DecodeVmdkDescriptor(data, size, &descriptor);
    return 0;
}
