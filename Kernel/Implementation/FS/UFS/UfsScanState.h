#pragma once

// What the volume scan of a UFS volume keeps between its steps: the folders
// and placeholders by inode number (until the next scan), and the inode
// entries and the names the directories hold (until ScanEnd).

#include "CEntryUFS.h"

#include <QHash>
#include <QMultiHash>

struct UfsScanState {
    quint64 total = 0;
    QHash<quint64, CEntryUFS*> folders;
    QHash<quint64, CEntryUFS*> placeholders;
    QHash<quint64, CEntryUFS*> inodes;
    // Several per inode, the most recent first.
    QMultiHash<quint64, CEntryUFS*> names;
    CEntryUFS* lostFolder = nullptr;
};
