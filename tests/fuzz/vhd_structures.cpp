// VHD footer, dynamic header and block table.
#include "Structures/VhdFooter.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VhdFooter footer;
    DecodeVhdFooter(data, size, &footer);
    VhdDynamicHeader header;
    if (DecodeVhdDynamicHeader(data, size, &header))
        DecodeVhdBlockTable(data, size, header.tableEntries);
    // The checksum's field may lie anywhere the input says.
    if (size >= 4)
        Vhd::Checksum(reinterpret_cast<const char*>(data), int(size), int(data[0]) * 4);
    return 0;
}
