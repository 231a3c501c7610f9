#pragma once

// Which nodes of the tree a disk browser model shows: the node kinds that are
// rows of their own, the device flags a disk or volume may carry, the
// partition kinds that make a partition a row, and the entry attributes a
// file or folder may carry. Levels the filter does not list are flattened.

#include <QtGlobal>

struct BrowserFilter {
    // NodeAttr kind bits: 0x2 My Computer, 0x4 Network, 0x8 Disk, 0x20 Drive, 0x40 Folder, 0x80 File.
    quint32 nodeKinds = 0;
    // Device flags a disk or volume may carry and still appear.
    quint32 deviceFlags = 0;
    // A partition needs one of these kind bits to be a row (0x20: unallocated space).
    quint16 partitionInclude = 0;
    // ...and none of these.
    quint16 partitionExclude = 0;
    // Entry attributes a file or folder may carry and still appear.
    quint32 entryAttributes = 0;
};

static_assert(sizeof(BrowserFilter) == 16, "the filter is a 16-byte value");
