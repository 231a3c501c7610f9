// HFS+ volume header, and a B-tree node with its records read as catalog keys,
// folder and file records.
#include "Structures/HfsStructures.h"

#include <cstddef>
#include <cstdint>

// Reads the first 512 bytes as a volume header and the bytes behind them as one B-tree node.
// Results only decide which converters run next; none is compared.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    if (size >= 512) {
        quint8 codes[2];
        HFS_CheckVolumeHeader(bytes, 512, codes, false);
        HfsVolumeHeader header;
        if (HFS_ConvertVolumeHeader(bytes, 512, &header)) {
            quint32 blocks = 0, mask = 0;
            HFS_CheckForkExtents(header.totalBlocks, header.catalogFile, &blocks, &mask);
            char stored[512];
            HFS_SwapVolumeHeaderTo(header, stored, sizeof stored);
        }
        HFS_VolumeHeaderFromHost(bytes, 512, &header);
    }
    // An input of 600 bytes has no room for a 512-byte node after the header, and one of 4096 to
    // 4607 bytes none for a 4096-byte node; both stop here.
    const quint32 nodeSize = size >= 4096 ? 4096 : 512;
    if (size < 512 + nodeSize)
        return 0;
    const char* node = bytes + 512;
    HfsNodeDescriptor descriptor;
    const quint32 flags = HFS_CheckNode(node, nodeSize, 0xFFFFFFFF, &descriptor);
    if (flags & HfsNodeFlag::Reject)
        return 0;
    for (quint32 i = 0; i < descriptor.numRecords; ++i) {
        quint32 keyStart = 0, dataStart = 0;
        // A zero offset marks a record without a usable key or data.
        if (!HFS_GetRecordOffsets(i, node, nodeSize, &keyStart, &dataStart) || keyStart == 0 || dataStart == 0)
            continue;
        // Each record goes through all three converters whatever its type, bounded by what is left
        // of the node.
        HfsCatalogKey key;
        HFS_ConvertCatalogKey(node + keyStart, nodeSize - keyStart, &key);
        HfsCatalogFile file;
        HFS_ConvertCatalogFile(node + dataStart, nodeSize - dataStart, &file);
        HfsExtentKey extent;
        HFS_ConvertExtentKey(node + keyStart, nodeSize - keyStart, &extent);
    }
    return 0;
}
