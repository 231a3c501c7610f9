#pragma once

// The rules of the MBR scheme that do not depend on what the disk's device
// makes of its partitions: the order of a table's entries, what is wrong with
// them, and where the chain of extended boot records leads.

#include "Structures/MbrEntry.h"

#include <QSet>

class cStorage;

// The rules each sorted entry of one table breaks; each is reported.
struct MbrTableFindings {
    bool malformed[4] = {};     // neither blank nor complete
    bool oversized[4] = {};     // ending past 2^32 sectors from the disk's start or past the table's area
    bool overlapping[4] = {};   // running into the next entry
};

// By first sector; the first smallest moves forward, so equal starts keep
// their order as far as the swaps of a selection sort allow.
void SortMbrEntries(MbrEntry (&entries)[4]);

// The sorted entries of the table at tableSector, whose area ends at areaEnd
// (in the table's own sectors).
MbrTableFindings CheckMbrTable(const MbrEntry (&sorted)[4], quint32 tableSector, quint64 areaEnd);

// One table of the chain as read: its entries sorted by first sector and the
// rules they break.
struct MbrTable {
    MbrSector sector;
    MbrTableFindings findings;
};

enum class MbrTableRead {
    Unreadable,
    NoBootSignature,
    Read
};

// Reads, sorts and checks the table at tableSector, whose area ends at areaEnd.
MbrTableRead ReadMbrTable(cStorage& disk, quint32 tableSector, quint64 areaEnd, MbrTable* table, int* error);

// Follows the links of extended boot records: the first link is from the
// disk's start, every later one from the first extended partition.
class MbrChain {
public:
    static constexpr int kMaxTables = 4096;

    MbrChain() { m_visited.insert(0); }
    // The sector of the table a link leads to; false when the chain loops, runs
    // past 32 bits or grows longer than any real chain (*next still says where).
    bool Follow(quint64 link, quint64* next);

private:
    quint32 m_base = 0;
    QSet<quint32> m_visited;
};
