// The image rows' detect functions over an input scanned as a disk of
// 512-byte sectors, every image type selected.
#include "DetectorFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DetectorFuzzing::ScanAsDisk(data, size, KernelEdition::Editor,
                                {0, 1, 2, 3, 5, 6, 7, 107, 108, 121, 129});
    return 0;
}
