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

    // The name a search gives an entry until a folder names it: prefix, '_'
    // and the number in at least six digits ("File_000123"), terminated, in
    // out (PlaceholderUnits units). Made per inode of a scan: formatting a
    // string for it showed in the scan's profile.
    static constexpr int PlaceholderUnits = 48;
    static void PlaceholderName(const char* prefix, quint64 number, ushort* out);

    // Clears the unlinked flag; answers the new state flags.
    virtual quint32 MarkLinked();
    virtual bool IsLinked();
    // This entry takes the other's place in the other's folder; the other is
    // taken out of it (not deleted: its owner decides). Always true.
    virtual bool ReplaceEntry(CEntry* other);
};
