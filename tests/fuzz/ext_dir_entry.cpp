// Walks an Ext directory block entry by entry.
#include "Structures/ExtDirEntry.h"

#include <cstddef>
#include <cstdint>

// The low bit of the first byte sets fileTypes, so entries start at offset 1.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool fileTypes = data[0] & 1;
    quint32 offset = 1;
    ExtDirEntry entry;
    while (offset < size && Ext234_DecodeDirEntry(data, quint32(size), offset, fileTypes, &entry)) {
        // A zero length would leave offset unchanged and loop forever.
        if (entry.recordLength == 0)
            break;
        offset += entry.recordLength;
    }
    return 0;
}
