#pragma once

// A file or folder of a UFS2 volume; its id is the inode number. Folders list
// their children on demand from their directory records until the volume scan
// has rebuilt the tree; file data comes from the inode's direct and indirect
// block pointers as byte runs over the volume.

#include "Volumes/CEntryUnix.h"

class CVolumeUFS;

class CEntryUFS : public CEntryUnix {
public:
    // State flag: the name was made up from the inode number.
    static constexpr quint32 StateMadeUpName = 0x1;

    CEntryUFS(quint64 id, CVolumeUFS* volume, CEntry* parent, const ushort* name, quint64 size, quint32 attributes,
              quint32 stateFlags);

    using CEntry::StoreName;
    int GetChildCount() override;
    CEntryHandle* GetHandle() override;
    bool GetSectorRuns(QVector<quint64>* starts, QVector<quint64>* counts) override;
    // The same runs in sectors.
    bool GetClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts) override;
    bool ReadChildren() override;
    // Where the inode lies on the volume (kind 7), for an empty request.
    QByteArray QueryLayout(const QByteArray& request) override;

private:
    CVolumeUFS* m_volume;
};
