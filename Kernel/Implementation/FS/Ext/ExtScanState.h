#pragma once

// What the search for deleted and lost entries of an Ext volume keeps between
// its begin, its steps and its end: the entries it numbered by inode, the
// named stand-ins for inodes it did not have at hand, and the names it could
// not place yet.

#include <QString>
#include <QVector>

#include <deque>

class CEntry;
class CEntryExt234;

// A name found in a directory block.
struct ExtNameRecord {
    static constexpr quint8 File = 0x1;
    static constexpr quint8 Folder = 0x2;
    static constexpr quint8 OffChain = 0x08;   // found in the slack between live records
    static constexpr quint8 NamesItself = 0x10;
    static constexpr quint8 Suspect = 0x40;     // deleted folder, or an inode out of range

    CEntry* folder = nullptr;   // the folder whose block held the name; null once placed
    quint64 inode = 0;
    quint8 flags = 0;
    QString name;
};

struct ExtScanState {
    bool deep = false;
    quint64 total = 0;
    quint32 descriptorCount = 0;
    CEntryExt234* lostFound = nullptr;   // owned until attached to the root
    // In inode order, as the steps make them.
    QVector<CEntryExt234*> folders;
    QVector<CEntryExt234*> files;
    QVector<CEntryExt234*> placeholderFolders;
    QVector<CEntryExt234*> placeholderFiles;
    // A name for every file of a large volume may wait here: growing in
    // pieces spares copying them all, and touching fresh memory, each time.
    std::deque<ExtNameRecord> deferred;
};
