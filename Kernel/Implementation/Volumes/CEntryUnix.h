#pragma once

// The entry operations that the Unix families (Ext, XFS, JFS, UFS, Btrfs)
// share: a search creates entries before it knows the folder that names them
// and marks them unlinked until it puts them there.

#include "CEntry.h"

class CEntryUnix : public CEntry {
public:
    // State flag: the entry does not stand in the folder that names it yet.
    static constexpr quint32 StateUnlinked = 0x200;

    using CEntry::CEntry;

    // Clears the unlinked flag; answers the new state flags.
    virtual quint32 MarkLinked();
    virtual bool IsLinked();
    // This entry takes the other's place in the other's folder; the other is
    // taken out of it (not deleted: its owner decides). Always true.
    virtual bool ReplaceEntry(CEntry* other);
};
