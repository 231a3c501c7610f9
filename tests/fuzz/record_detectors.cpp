// The file-system record, disk image and design-file rows' detect functions
// over an input scanned as a disk of 512-byte sectors, every one of those
// types selected.
#include "DetectorFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DetectorFuzzing::ScanAsDisk(data, size, KernelEdition::Recovery,
                                {117, 118, 120, 131, 133, 138, 142, 143, 145, 156, 159});
    return 0;
}
