#pragma once

// What the lost-file search of a Btrfs volume keeps between its steps. The
// entries in the lists belong to the state until ScanEnd attaches them.

#include "CEntryBtrFS.h"

#include <QHash>
#include <QPair>
#include <QSet>
#include <QVector>

struct BtrfsScanState {
    quint64 step = 0;
    quint64 total = 0;
    quint64 counter = 0;
    CEntryBtrFS* lostFound = nullptr;
    CEntryBtrFS* catchAll = nullptr;
    // Made from the last inode item, waiting for its inode reference.
    CEntryBtrFS* pending = nullptr;
    quint64 lastInode = 0;
    bool haveLastInode = false;
    QVector<CEntryBtrFS*> namedFolders;
    QVector<CEntryBtrFS*> namedFiles;
    QVector<CEntryBtrFS*> refFolders;
    QVector<CEntryBtrFS*> refFiles;
    QHash<quint64, CEntryBtrFS*> virtualFolders;
    // Past the leaves of the tree the search reads the metadata chunks
    // (logical start, length) for leaves the tree no longer holds.
    quint64 liveTotal = 0;
    QVector<QPair<quint64, quint64>> metadata;
    QSet<quint64> liveLeaves;
    // Objects that made an entry; an older leaf adds none for them.
    QSet<quint64> known;
    // Entries made from older leaves, to be completed by the items of others.
    QHash<quint64, CEntryBtrFS*> staleById;
    // Generation of the leaf whose inode item filled each of them.
    QHash<quint64, quint64> staleGeneration;
    QByteArray node;
};
