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
    // How recent the inode item that filled each of them is: the leaf's
    // generation, then the item's last transaction, then how much data it
    // names. One transaction can leave two copies of an inode in old leaves,
    // one from before its data was written (size 0) and one after.
    struct Rank {
        quint64 generation = 0;
        quint64 transid = 0;
        quint64 nbytes = 0;
        quint64 size = 0;
        bool operator<(const Rank& o) const
        {
            if (generation != o.generation)
                return generation < o.generation;
            if (transid != o.transid)
                return transid < o.transid;
            if (nbytes != o.nbytes)
                return nbytes < o.nbytes;
            return size < o.size;
        }
    };
    QHash<quint64, Rank> staleRank;
    QByteArray node;
};
