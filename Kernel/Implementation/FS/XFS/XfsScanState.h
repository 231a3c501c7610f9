#pragma once

// What the volume scan of an XFS volume keeps between its steps.

#include "CVolumeXFS.h"

#include <QHash>
#include <QVector>

struct XfsScanState {
    quint64 total = 0;
    quint32 recordsPerLeaf = 0;
    // Entries of live inodes by inode number, in the order the scan met them.
    QVector<CEntryXFS*> folders;
    QVector<CEntryXFS*> files;
    QHash<quint64, CEntryXFS*> folderById;
    QHash<quint64, CEntryXFS*> fileById;
    QVector<XfsDirEntryRecord> subdirRecords;
    QVector<XfsDirEntryRecord> otherRecords;
    QVector<CEntryXFS*> newFolders;
    QHash<quint64, CEntryXFS*> newFileById;
    CEntryXFS* lostFound = nullptr;
    // Chunk buffer, reused by every step.
    QByteArray chunk;
};
