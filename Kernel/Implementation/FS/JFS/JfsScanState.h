#pragma once

// What the volume scan of a JFS volume keeps between its steps.

#include "CEntryJFS.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// A name a folder holds, kept until the scan joins it to an inode.
struct JfsDirEntryRecord {
    CEntryJFS* folder = nullptr;
    quint64 inode = 0;
    QString name;
};

struct JfsScanState {
    quint64 total = 0;
    // Entries of live inodes, in ascending inode order (the order of creation).
    QVector<CEntryJFS*> folders;
    QVector<CEntryJFS*> files;
    QVector<JfsDirEntryRecord> names;
    CEntryJFS* lostFound = nullptr;
    // The IAG page in the buffer (-1: none) and the inode extent.
    qint64 iag = -1;
    QByteArray iagPage;
    QByteArray extent;
};
