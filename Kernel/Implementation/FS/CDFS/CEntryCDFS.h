#pragma once

// A file or folder of an ISO 9660 volume, or one of its metadata objects (the
// descriptor set, the roots of its trees, the boot catalog and its images). A
// child's id is the byte offset of its directory record in the parent folder's
// data; the metadata entries have id -1. Its data is one extent, or several for a
// file recorded in pieces; the entry remembers the tree it belongs to, whose
// names it reads.

#include "CEntry.h"

class CVolumeCDFS;

class CEntryCDFS : public CEntry {
public:
    static constexpr quint64 MetadataId = ~quint64(0);
    // State flags.
    static constexpr quint32 StateDescriptorOpen = 0x4;      // the set's terminator was not read yet
    static constexpr quint32 StateOutside = 0x8;             // the extent lies outside the volume
    static constexpr quint32 StateFolderLength = 0x4;        // a folder's records overrun its data
    static constexpr quint32 StateCatalogUnreadable = 0x80;
    static constexpr quint32 StateFolderRecord = 0x80;      // a folder holds an invalid record
    static constexpr quint32 StateCatalogInvalid = 0x100;

    CEntryCDFS(quint64 id, CVolumeCDFS* volume, CEntry* parent, const QString& name, quint32 extent, quint64 size,
               quint32 attributes, quint32 stateFlags);
    // name: UTF-16 units ending with a zero unit.
    CEntryCDFS(quint64 id, CVolumeCDFS* volume, CEntry* parent, const ushort* name, quint32 extent, quint64 size,
               quint32 attributes, quint32 stateFlags);
    ~CEntryCDFS() override;

    quint32 GetExtent() const { return m_extent; }
    void SetExtent(quint32 extent) { m_extent = extent; }
    quint8 GetTree() const { return m_tree; }
    void SetTree(quint8 tree) { m_tree = tree; }
    // Appends one more extent of a file recorded in several pieces.
    void AddExtent(quint32 extent, quint32 length);
    bool IsMultiExtent() const { return m_multiExtent; }

    bool GetClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts) override;
    bool GetSectorRuns(QVector<quint64>* starts, QVector<quint64>* counts) override;
    CEntryHandle* GetHandle() override;
    bool ReadChildren() override;
    QByteArray QueryLayout(const QByteArray& request) override;

private:
    bool FirstSectorValid();
    bool FailWalk(quint32 flag, const QString& text);

    CVolumeCDFS* m_volume;
    quint32 m_extent;
    quint8 m_tree = 0;
    bool m_multiExtent = false;
};
