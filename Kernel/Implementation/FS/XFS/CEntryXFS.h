#pragma once

// A file or folder of an XFS volume; its id is its inode number. Folders are
// not listed on demand: the volume scan builds the whole tree. File data
// comes from the inode's data fork as byte runs over the volume.

#include "Volumes/CEntryUnix.h"

class CVolumeXFS;

class CEntryXFS : public CEntryUnix {
public:
    // State flag: the entry stands for a name only and has no data of its own.
    static constexpr quint32 StateNoData = 0x400;

    CEntryXFS(quint64 id, CVolumeXFS* volume, CEntry* parent, const ushort* name, quint64 size, quint32 attributes,
              quint32 stateFlags);

    quint64 GetInodeOffset() const { return m_inodeOffset; }
    void SetInodeOffset(quint64 offset) { m_inodeOffset = offset; }
    quint64 GetParentInode() const { return m_parentInode; }
    void SetParentInode(quint64 inode) { m_parentInode = inode; }
    quint32 GetGeneration() const { return m_generation; }
    void SetGeneration(quint32 generation) { m_generation = generation; }
    // The name a directory gave the entry after it was made.
    void SetFoundName(const QString& name) { StoreName(name.utf16(), name.size()); }

    bool GetClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts) override;
    bool GetSectorRuns(QVector<quint64>* starts, QVector<quint64>* counts) override;
    CEntryHandle* GetHandle() override;
    bool ReadChildren() override;
    // Byte 1, inode offset, parent inode and generation before the common record.
    bool SaveToStream(CStateStream* stream) override;
    bool LoadFromStream(CStateStream* stream, int version) override;

    // Size, inode offset, parent inode, generation, attributes, state flags
    // and times of source into target.
    static void CopyFoundData(CEntryXFS* target, CEntryXFS* source);

private:
    bool HasOwnData();
    CEntryHandle* Placeholder();

    CVolumeXFS* m_volume;
    quint64 m_inodeOffset = 0;
    quint64 m_parentInode = 0;
    quint32 m_generation = 0;
};
