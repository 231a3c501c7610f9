// The database and data-file rows' detect functions over an input scanned as
// a disk of 512-byte sectors, every one of those types selected.
#include "DetectorFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DetectorFuzzing::ScanAsDisk(data, size, KernelEdition::Recovery,
                                {81, 95, 109, 110, 111, 112, 127, 149, 150, 155, 157, 160, 161, 162, 166});
    return 0;
}
