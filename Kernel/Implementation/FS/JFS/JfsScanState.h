#pragma once

// What the volume scan of a JFS volume keeps between its steps.

#include "CEntryJFS.h"
#include "Core/EntryPool.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <vector>

// A name a folder holds, kept until the scan joins it to an inode. Its units
// lie in the scan's name pool, ended by a zero; a string of its own per name
// cost an allocation each on folders of 100,000 files.
struct JfsDirEntryRecord {
    CEntryJFS* folder = nullptr;
    quint64 inode = 0;
    size_t nameStart = 0;
    int nameLength = 0;
};

// A record per file: in huge pages, as a folder of 100,000 files otherwise
// costs a page fault per 4 KiB of them.
template <typename T> using JfsScanVector = std::vector<T, EntryPool::ArrayAllocator<T>>;
using JfsEntryVector = JfsScanVector<CEntryJFS*>;

struct JfsScanState {
    quint64 total = 0;
    // Entries of live inodes, in ascending inode order (the order of creation).
    JfsEntryVector folders;
    JfsEntryVector files;
    // Their inode numbers side by side: the search for a name's inode then
    // reads one array instead of an entry per step.
    JfsScanVector<quint64> folderIds;
    JfsScanVector<quint64> fileIds;
    JfsScanVector<JfsDirEntryRecord> names;
    JfsScanVector<ushort> nameUnits;
    CEntryJFS* lostFound = nullptr;
    // The IAG page in the buffer (-1: none) and the inode extent.
    qint64 iag = -1;
    QByteArray iagPage;
    QByteArray extent;
};
