#pragma once

// A file or folder of a Btrfs volume; its id is its object id in the
// file-system tree it belongs to (the main tree, or the tree of the
// subvolume or snapshot it lies in). Folders read their children on first
// demand from their directory items; a file's data is the pieces its file
// extent items describe.

#include "Volumes/CEntryHandle.h"
#include "Volumes/CEntryUnix.h"

#include <QByteArray>
#include <QVector>

class CVolumeBtrFS;

// One stretch of a file's data: plain bytes at a place on the volume, a hole
// (sparse or preallocated), or an extent stored compressed (on the volume or
// inline in its leaf) of which a part is the file's.
struct BtrfsPiece {
    enum Kind : quint8 { Plain, Hole, Compressed, Inline };
    Kind kind = Hole;
    quint8 compression = 0;
    quint64 length = 0;     // bytes of the file
    quint64 position = 0;   // Plain, Compressed: byte position on the volume
    quint64 stored = 0;     // Compressed: bytes stored
    quint64 decoded = 0;    // Compressed, Inline: bytes the extent decodes to
    quint64 skip = 0;       // Compressed: bytes of the decoded extent before the file's part
    QByteArray bytes;       // Inline: the bytes as stored
};

// A file's data over its pieces; compressed extents are decoded one at a
// time and the last one is kept.
class CEntryHandleBtrFS : public CEntryHandle {
public:
    CEntryHandleBtrFS(CVolumeBtrFS* volume, const QVector<BtrfsPiece>& pieces, quint64 size);
    bool ReadWrite(bool read, quint64 offset, quint32 length, char* buffer, int* error) override;
    void DropCache() override;
    const QVector<BtrfsPiece>& Pieces() const { return m_pieces; }

private:
    bool Decode(int index, int* error);

    CVolumeBtrFS* m_volume;
    QVector<BtrfsPiece> m_pieces;
    QVector<quint64> m_starts;   // file offset of each piece
    quint64 m_size;
    int m_decodedIndex = -1;
    QByteArray m_decoded;
};

class CEntryBtrFS : public CEntryUnix {
public:
    // State flag: the inode item has not been read yet.
    static constexpr quint32 StateInodeUnread = 0x400;
    // State flag: the search found a reference to the entry but not its inode item.
    static constexpr quint32 StateNameOnly = 0x100;

    CEntryBtrFS(quint64 id, CVolumeBtrFS* volume, CEntry* parent, const ushort* name, quint64 size,
                quint32 attributes, quint32 stateFlags);

    int GetChildCount() override;
    bool GetClusterRuns(QVector<quint64>*, QVector<quint64>*) override { return false; }
    bool GetSectorRuns(QVector<quint64>*, QVector<quint64>*) override { return false; }
    CEntryHandle* GetHandle() override;
    int Compare(CEntry* other) override;
    bool ReadChildren() override;
    bool SaveToStream(CStateStream* stream) override;
    bool LoadFromStream(CStateStream* stream, int version) override;
    // Sorts the children and drops empty folders that repeat the one before.
    virtual void MergeDuplicateChildren();

    quint64 GetParentId() const { return m_parentId; }
    void SetParentId(quint64 id) { m_parentId = id; }
    qint64 GetLeafOffset() const { return m_leafOffset; }
    void SetLeafOffset(qint64 offset) { m_leafOffset = offset; }
    qint32 GetLeafNumber() const { return m_leafNumber; }
    void SetLeafNumber(qint32 number) { m_leafNumber = number; }
    qint32 GetItemNumber() const { return m_itemNumber; }
    void SetItemNumber(qint32 number) { m_itemNumber = number; }
    // The file-system tree the entry's object id counts in.
    quint64 GetTree() const { return m_tree; }
    void SetTree(quint64 tree) { m_tree = tree; }
    // The logical address of the leaf the tree no longer holds in which the search found the entry; 0 for none.
    quint64 GetStaleLeaf() const { return m_staleLeaf; }
    void SetStaleLeaf(quint64 logical) { m_staleLeaf = logical; }
    void SetFoundName(const QString& name) { StoreName(name.utf16(), name.size()); }

private:
    CVolumeBtrFS* m_volume;
    quint64 m_parentId = 0;
    qint64 m_leafOffset = 0;
    quint64 m_tree = 5;
    quint64 m_staleLeaf = 0;
    qint32 m_leafNumber = -1;
    qint32 m_itemNumber = 0;
};
