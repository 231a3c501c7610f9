// The archive rows' detect functions over an input scanned as a disk of
// 512-byte sectors, every archive type and every kind built on ZIP selected,
// with the recovery program's catalogue (which adds the notes kind).
#include "DetectorFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DetectorFuzzing::ScanAsDisk(data, size, KernelEdition::Recovery,
                                {83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 94, 97, 98, 100, 104, 122,
                                 123, 124, 125, 126, 139, 140, 141, 164, 167, 168, 169, 170, 171, 172, 173, 174,
                                 175, 176, 177, 178, 179, 181, 187});
    return 0;
}
