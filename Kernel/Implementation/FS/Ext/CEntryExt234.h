#pragma once

// A file or folder of an Ext2/3/4 volume; its id is its inode number. Folders
// list their children on first demand; the data handle holds byte runs over
// the volume.

#include "Volumes/CEntryUnix.h"

#include <QHash>

class CVolumeExt234;

class CEntryExt234 : public CEntryUnix {
public:
    static constexpr quint32 StateTimeMissing = 0x2;
    static constexpr quint32 StateNoStartBlock = 0x8;
    static constexpr qint64 NoStartBlock = -1;
    // Children of a folder by id, to refuse a second copy of an entry quickly.
    using ChildIndex = QMultiHash<quint64, CEntry*>;

    CEntryExt234(quint64 id, CVolumeExt234* volume, CEntry* parent, const ushort* name, quint64 size,
                 qint64 startBlock, quint32 attributes, quint32 stateFlags);

    CVolumeExt234* GetExtVolume() const { return m_volume; }
    qint64 GetStartBlock() const { return m_startBlock; }
    void SetStartBlock(qint64 block) { m_startBlock = block; }

    // The name a directory block gave the entry after it was made.
    void SetFoundName(const QString& name);

    QByteArray QueryLayout(const QByteArray& request) override;
    bool GetClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts) override;
    bool GetSectorRuns(QVector<quint64>* starts, QVector<quint64>* counts) override;
    CEntryHandle* GetHandle() override;
    bool ReadChildren() override;
    // The start block (32 bits, all ones for none) before the common record.
    bool SaveToStream(CStateStream* stream) override;
    bool LoadFromStream(CStateStream* stream, int version) override;

    // Adds the child to the folder unless it is missing, is the folder, stands
    // there already, a child with its id, name, size and attributes does, or it
    // is a folder that leads back up (see LeadsBackUp). The index, when given,
    // holds the folder's children and is kept up to date.
    static bool AttachUniqueChild(CEntry* folder, CEntryExt234* child, ChildIndex* index = nullptr);
    // Whether the child is a folder with the inode of the folder or of a folder
    // above it: listing it would make the tree endless.
    static bool LeadsBackUp(CEntry* folder, CEntry* child);

private:
    bool CollectRuns(QVector<quint64>* starts, QVector<quint64>* lengths);

    CVolumeExt234* m_volume;
    qint64 m_startBlock;
};

// Adds the child to the folder's list (made when missing) and makes the folder
// its parent; nothing for a missing child or the folder itself.
void Ext234_AttachChild(CEntry* folder, CEntry* child);

// Size, start block, attributes, state flags and times of source into target.
void Ext234_CopyEntryData(CEntryExt234* target, CEntryExt234* source);

// By id; among equal ids an entry whose folder is not deleted first.
bool Ext234_LessByIdLiveFirst(CEntryExt234* a, CEntryExt234* b);
