#pragma once

// The chain of extended boot records inside an extended partition, as the
// partition-table writer reads it: one logical partition per record, each
// record linking to the next relative to the extended partition's start.
// The walk reads through a callback so that it needs no device.

#include <QVector>
#include <QtGlobal>

#include <functional>

struct LogicalItem {
    quint64 ebrSector = 0;     // all ones: not placed yet
    quint64 firstSector = 0;   // absolute
    quint8 entry[16] = {};     // the record's partition entry as stored
    quint32 SectorCount() const;
    quint8 Type() const { return entry[4]; }
};

// Reads the 512 bytes at the start of one sector; false with *error set.
using EbrReader = std::function<bool(quint64 sector, quint8* bytes, int* error)>;

// Walks the chain from the record at the extended partition's first sector.
// Answers a KernelError code: 6 unreadable, 15 no boot signature, 19 a bad
// entry, a second link or logical entry, or a link back to a record already
// read; 24 a link at or past the extended partition's end; 16 a record past
// the disk's last sector. Records without a logical entry add no item.
int WalkLogicalChain(quint64 extendedFirst, quint64 extendedCount, quint64 diskSectors, const EbrReader& read,
                     QVector<LogicalItem>* items, int* error);

// One record: entry 1 the logical partition, entry 2 (when link is given) the
// link to the next record, and the boot signature.
void EncodeEbr(const quint8 (&entry)[16], const quint8* link, quint8 (&bytes)[512]);
