// MBR and EBR sectors.
#include "Schemes/MbrScheme.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Decodes the input as a boot sector, sorts and checks its entries, and follows them as a chain.
// Separately, the first bytes must survive a decode and encode as one entry.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MbrSector sector;
    DecodeMbrSector(data, size, &sector);
    SortMbrEntries(sector.entries);
    CheckMbrTable(sector.entries, sector.diskSignature, sector.diskSignature);
    // One chain serves all entries, so its state carries over between them.
    MbrChain chain;
    quint64 next = 0;
    for (const MbrEntry& entry : sector.entries)
        chain.Follow(entry.firstSector, &next);
    if (size >= kMbrEntryBytes) {
        char back[kMbrEntryBytes];
        EncodeMbrEntry(DecodeMbrEntry(data, size), back, sizeof(back));
        if (std::memcmp(back, data, sizeof(back)) != 0)
            __builtin_trap();   // an entry must encode back to its own bytes
    }
    return 0;
}
