/*
 * Walks the linked boot records of an extended partition into a list of logical partitions, and
 * encodes one such record for writing. The walk carries a single sector number from record to
 * record, reads each through the callback, and stops at the first record without a link or at the
 * first fault. Items found before a fault stay in the list, so the return code has to be looked at
 * before the list is used.
 */
#include "LogicalChain.h"

#include "ByteReader.h"
#include "KernelEnums.h"
#include "MbrEntry.h"

#include <QSet>

#include <cstring>

quint32 LogicalItem::SectorCount() const
{
    return ByteReader(entry, sizeof(entry)).LE32(12);
}

int WalkLogicalChain(quint64 extendedFirst, quint64 extendedCount, quint64 diskSectors, const EbrReader& read,
                     QVector<LogicalItem>* items, int* error)
{
    items->clear();
    // Every record sits on a sector of its own inside the extended partition,
    // so a chain that revisits one loops.
    QSet<quint64> visited;
    quint64 sector = extendedFirst;
    for (;;) {
        if (sector >= diskSectors)
            return KernelErrorPartitionTooLarge;
        if (visited.contains(sector))
            return KernelErrorInvalidTableRecords;
        visited.insert(sector);
        quint8 bytes[kMbrSectorBytes];
        if (!read(sector, bytes, error))
            return KernelErrorDeviceRead;
        if (!HasMbrBootSignature(bytes, sizeof(bytes)))
            return KernelErrorNoBootSignature;
        const quint8* link = nullptr;
        const quint8* logical = nullptr;
        for (size_t i = 0; i < 4; ++i) {
            const quint8* raw = bytes + kMbrEntriesAt + i * kMbrEntryBytes;
            const MbrEntry entry = DecodeMbrEntry(raw, kMbrEntryBytes);
            if (entry.IsBlank())
                continue;
            if (entry.type == 0 || entry.firstSector == 0 || entry.sectorCount == 0)
                return KernelErrorInvalidTableRecords;
            // The reference picks which pointer this entry fills, so a second entry of the same
            // kind finds its slot taken, in whatever order the entries stand.
            const quint8*& slot = entry.IsExtended() ? link : logical;
            if (slot)
                return KernelErrorInvalidTableRecords;
            slot = raw;
        }
        if (logical) {
            LogicalItem item;
            item.ebrSector = sector;
            std::memcpy(item.entry, logical, sizeof(item.entry));
            // A logical entry counts from its own record, while a link counts from the extended
            // partition's start. With the extended partition at 2048, a link of 100000 leads to
            // the record at 102048, and a logical start of 2048 there gives sector 104096.
            item.firstSector = sector + ByteReader(logical, kMbrEntryBytes).LE32(8);
            items->append(item);
        }
        if (!link)
            return KernelErrorValid;
        const quint64 next = ByteReader(link, kMbrEntryBytes).LE32(8);
        if (next >= extendedCount)
            return KernelErrorOverlap;
        sector = extendedFirst + next;
    }
}

void EncodeEbr(const quint8 (&entry)[16], const quint8* link, quint8 (&bytes)[512])
{
    std::memset(bytes, 0, sizeof(bytes));
    std::memcpy(bytes + kMbrEntriesAt, entry, kMbrEntryBytes);
    if (link)
        std::memcpy(bytes + kMbrEntriesAt + kMbrEntryBytes, link, kMbrEntryBytes);
    bytes[510] = 0x55;
    bytes[511] = 0xAA;
}
