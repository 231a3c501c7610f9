// The input is a Storage Spaces partition: header, control sector, slots.
#include "Structures/WssRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Serves the input as a disk of whole sectors, then traps if the pool read from it names a disk
// index outside its own disk list.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const quint64 sectors = size / kWssSectorBytes;
    auto read = [&](quint64 sector, quint32 count, char* buffer) {
        // Subtracting avoids overflow in sector + count: of 10 sectors, 3 from sector 8 fail, as 3
        // > 2.
        if (sector > sectors || count > sectors - sector)
            return false;
        memcpy(buffer, data + sector * kWssSectorBytes, size_t(count) * kWssSectorBytes);
        return true;
    };
    WssPool pool;
    QVector<int> warnings;
    QByteArray raw;
    ReadWssSpaceDb(read, kWssSectorBytes, sectors, &pool, &warnings, &raw);
    if (pool.thisDisk >= pool.disks.size())
        __builtin_trap();
    for (const WssSpace& space : pool.spaces)
        for (const WssSlab& slab : space.slabs)
            if (slab.disk >= pool.disks.size())
                __builtin_trap();
    return 0;
}
