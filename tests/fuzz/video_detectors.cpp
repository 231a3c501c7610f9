// The video and multimedia rows' detect functions over an input scanned as a
// disk of 512-byte sectors, every container type selected, with the recovery
// program's catalogue (which adds WebM and HEIC).
#include "DetectorFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DetectorFuzzing::ScanAsDisk(data, size, KernelEdition::Recovery,
                                {4,  8,  31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 42, 43, 44, 55, 56, 57, 59, 60,
                                 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 119, 128,
                                 130, 134, 135, 136, 137, 147, 165, 188, 189});
    return 0;
}
