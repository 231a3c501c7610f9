#pragma once

// The folders of a mounted volume: NodeFolder for one folder entry, and
// NodeFolderRoot for the volume's root folder below its drive node.
// Population turns the entry's children into folder and file nodes, deleted
// ones included, and counts the files and bytes on the way.

#include "NodeCore.h"
#include "NodeFilter.h"

#include <QVector>

class NodeDrive;

class NodeFolder : public NodeStatic, public IFileContainer, public IKernelStorage {
public:
    // An entry's id as the ID and Parent ID texts show it: empty for a root
    // the file system gives no id (FAT and exFAT roots have no record).
    static QString idText(CEntry* entry);
    NodeFolder(CEntry* entry, NodeCore* parent);

    void populate(Threads::NodeTag& tag) override;
    void reset(bool deep) override;
    QIcon icon() const override;
    QString text(int id) const override;
    bool matches(const NodeFilter& filter) const override;
    bool lessThan(const NodeCore* other, int id) const override;
    const NodeColumnSet& columns() const override;
    int childCount() const override;
    bool hasChildren() const override;
    PropertyItem* properties() override;
    QString toolTip(quint32 flags) const override;
    QMenu* contextMenu(quint32 flags) override;

    virtual NodeDrive* driveNode() const;
    quint32 entryAttributes() const;
    bool hasEntryAttribute(quint32 mask) const { return (entryAttributes() & mask) != 0; }
    bool hasSubfolders() const;
    QString entryPath() const;
    // The file node of the target below this folder. The chain holds the
    // target's folders, its parent first and the volume's root last, and is
    // used up from the end on the way down.
    NodeCore* findEntryNode(CEntry* target, QList<CEntry*>& chain);
    // A copy: a population thread may be counting meanwhile.
    FileCounter counts() const;

    // IFileContainer
    void countFiles(FileCounter&) const override {}
    void collectFiles(NodeCoreList& list, bool onlyChecked) const override;
    void collectFileTargets(FileTargetList& list, QStringList& pathParts, bool recurse,
                            bool onlyChecked) const override;

    // IKernelStorage
    cStorage* storage() const override;
    CDevice* device() const override;
    CVolume* volume() const override;
    CEntry* entry() const override { return m_entry; }
    CPartMan* partMan() const override;

protected:
    // The entries the folder lists: its entry's children.
    virtual QVector<CEntry*> listedEntries() const;
    virtual int listedCount() const;

    CEntry* m_entry;
    mutable QMutex m_countsLock;
    FileCounter m_counts;
};

class NodeFolderRoot : public NodeFolder {
public:
    NodeFolderRoot(CVolume* volume, NodeCore* parent);

    QIcon icon() const override;
    QString text(int id) const override;
    bool isDescendantOf(const NodeCore* node) const override;
    bool matches(const NodeFilter&) const override { return true; }
    PropertyItem* properties() override;
    NodeDrive* driveNode() const override;
    // The volume's root stands for the volume, whose node has the menu.
    QMenu* contextMenu(quint32) override { return nullptr; }

protected:
    // The root's children, then the volume's other top-level folders (a
    // family may keep objects that no folder names, or its metadata, in trees
    // of their own beside the root).
    QVector<CEntry*> listedEntries() const override;
    int listedCount() const override;

private:
    QVector<CEntry*> otherTopLevelFolders() const;

    CVolume* m_volume;
};
