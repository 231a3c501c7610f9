#pragma once

// A file, folder or symbolic link of a JFS fileset, or a folder the volume
// scan makes up; its id is the fileset inode number. Folders are not listed
// on demand: the volume scan builds the whole tree. File data comes from the
// inode's extent tree as byte runs over the volume.

#include "Volumes/CEntryUnix.h"

class CVolumeJFS;

class CEntryJFS : public CEntryUnix {
public:
    // State flag: the entry stands for a name only and has no data of its own.
    static constexpr quint32 StateNoData = 0x400;

    CEntryJFS(quint64 id, CVolumeJFS* volume, CEntry* parent, const ushort* name, quint64 size, quint32 attributes,
              quint32 stateFlags);

    quint64 GetInodePosition() const { return m_inodePosition; }
    void SetInodePosition(quint64 position) { m_inodePosition = position; }
    quint64 GetParentInode() const { return m_parentInode; }
    void SetParentInode(quint64 inode) { m_parentInode = inode; }
    void SetFoundName(const QString& name) { StoreName(name.utf16(), name.size()); }
    void SetFoundName(const ushort* units, int length) { StoreName(units, length); }

    // Byte runs over the volume (a start of -1 is a hole).
    bool GetSectorRuns(QVector<quint64>* starts, QVector<quint64>* counts) override;
    // The same runs in blocks.
    bool GetClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts) override;
    CEntryHandle* GetHandle() override;
    bool ReadChildren() override;
    // Byte 1, inode position and parent inode before the common record.
    bool SaveToStream(CStateStream* stream) override;
    bool LoadFromStream(CStateStream* stream, int version) override;

private:
    CEntryHandle* SparseHandle();

    CVolumeJFS* m_volume;
    quint64 m_inodePosition = 0;
    quint64 m_parentInode = quint64(-1);
};
