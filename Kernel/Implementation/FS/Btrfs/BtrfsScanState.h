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
    // The file the last inode item made, once its first name named it: its
    // further names are links to it, kept with it until the search ends.
    CEntryBtrFS* lastNamed = nullptr;
    quint64 lastNamedLeaf = 0;   // the old leaf that named it; 0 for the tree's own
    QVector<QPair<CEntryBtrFS*, CEntryBtrFS*>> links;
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
    // Objects that made an entry; an older leaf adds one for them only for
    // another life of the object number (a number freed by a deletion is
    // taken again by an object made after a remount).
    QSet<quint64> known;
    // Every entry made, by object number.
    QMultiHash<quint64, CEntryBtrFS*> byId;
    // The inode generation (the transaction that made the inode) of each
    // entry made from an inode item: which life of its number it is.
    QHash<CEntryBtrFS*, quint64> life;
    // For each entry of an older leaf, the generation of the leaf whose
    // inode reference named its parent: the parent's life began no later.
    QHash<CEntryBtrFS*, quint64> namedBy;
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
    QHash<CEntryBtrFS*, Rank> staleRank;
    QByteArray node;
};
