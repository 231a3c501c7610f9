// The TIFF, camera raw and audio rows' detect functions over an input scanned
// as a disk of 512-byte sectors, every such type selected.
#include "DetectorFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DetectorFuzzing::ScanAsDisk(data, size, KernelEdition::Editor,
                                {9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                                 26, 27, 28, 29, 30, 41, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 58, 144});
    return 0;
}
