// The walk along the chain of extended boot records: the input is a disk of
// 512-byte sectors whose MBR names the extended partition (or, without one,
// the first eight bytes choose where it starts and how long it is).
#include "Structures/ByteReader.h"
#include "Structures/LogicalChain.h"
#include "Structures/MbrEntry.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const quint64 sectors = size / kMbrSectorBytes;
    quint64 first = 0, count = 0;
    MbrSector mbr;
    if (DecodeMbrSector(data, size, &mbr)) {
        for (const MbrEntry& entry : mbr.entries)
            if (entry.IsExtended()) {
                first = entry.firstSector;
                count = entry.sectorCount;
                break;
            }
    }
    if (count == 0 && size >= 8) {
        const ByteReader head(data, size);
        first = head.LE32(0) % (sectors + 2);
        count = head.LE32(4);
    }
    const EbrReader read = [&](quint64 sector, quint8* bytes, int* error) {
        if (sector >= sectors) {
            *error = 23;
            return false;
        }
        std::memcpy(bytes, data + sector * kMbrSectorBytes, kMbrSectorBytes);
        return true;
    };
    QVector<LogicalItem> items;
    int error = 0;
    const int result = WalkLogicalChain(first, count, sectors, read, &items, &error);
    if (items.size() > int(sectors))
        __builtin_trap();   // every record has a sector of its own
    for (const LogicalItem& item : items) {
        if (item.ebrSector >= sectors)
            __builtin_trap();
        quint8 bytes[kMbrSectorBytes];
        EncodeEbr(item.entry, nullptr, bytes);
        if (std::memcmp(bytes + kMbrEntriesAt, item.entry, kMbrEntryBytes) != 0)
            __builtin_trap();
    }
    (void)result;
    return 0;
}
