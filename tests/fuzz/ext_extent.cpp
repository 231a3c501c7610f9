// Ext extent tree nodes: header, leaves and index entries.
#include "Structures/ExtExtent.h"

#include <cstddef>
#include <cstdint>

// Each slot the header counts is decoded both as a leaf and as an index entry; results are
// ignored, so a refused slot does not end the loop.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ExtExtentHeader header;
    if (!Ext234_DecodeExtentHeader(data, quint32(size), &header))
        return 0;
    for (quint32 i = 0; i < header.entries; ++i) {
        ExtExtent extent;
        ExtExtentIndex index;
        Ext234_DecodeExtent(data, quint32(size), i, &extent);
        Ext234_DecodeExtentIndex(data, quint32(size), i, &index);
    }
    return 0;
}
