// The document and text rows' detect functions over an input scanned as a
// disk of 512-byte sectors, every document and text type selected.
#include "DetectorFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DetectorFuzzing::ScanAsDisk(data, size, KernelEdition::Editor,
                                {78, 79, 80, 82, 93, 96, 99, 101, 102, 103, 105, 106, 113, 114, 115, 116,
                                 132, 146, 148, 151, 152, 153, 154, 158, 163, 180, 182, 183, 184, 185, 186});
    return 0;
}
