#pragma once

// Group nodes of the browser views. NodeContainer is a node with its own
// texts, icon, column set and owned items; NodeFileContainer stands for one
// folder and builds, under a filter, the index records of its files and one
// child container per subfolder that keeps anything, counting on the way.
// Containers live on the user-interface thread and lock nothing.

#include "NodeCore.h"
#include "NodeFilter.h"

#include <QHash>

class NodeIndex;

class NodeContainer : public NodeCore {
public:
    NodeContainer(quint32 attributes, NodeCore* parent);
    ~NodeContainer() override;

    void reset(bool deep) override;
    QIcon icon() const override;
    QString text(int id) const override;
    bool lessThan(const NodeCore* other, int id) const override;
    const NodeColumnSet& columns() const override;
    NodeItems items() const override { return {m_items, 0}; }

    // Deletes the child records of the attached record.
    virtual void clearIndex();
    // Takes the first occurrence out of the items without destroying it.
    virtual void removeItem(NodeCore* node);
    virtual void setTitle(const QString& title) { setText(NodePropertyId::Title, title); }
    virtual void setText(int id, const QString& text) { m_texts.insert(id, text); }
    virtual void setIcon(const QIcon& icon) { m_icon = icon; }
    virtual void setColumns(const NodeColumnSet& columns) { m_columns = columns; }

    // The record that shows this container; the record clears it when it goes.
    void setIndex(NodeIndex* record);
    NodeIndex* index() const { return m_index; }

    // Name, file count, size and a last filler column.
    static const NodeColumnSet& containerColumns();

protected:
    bool hasStoredColumns() const { return !m_columns.columns.isEmpty(); }
    const NodeColumnSet& storedColumns() const { return m_columns; }
    bool hasStoredText(int id) const { return m_texts.contains(id); }
    QString storedText(int id) const { return m_texts.value(id); }
    void destroyItems();

    NodeIndex* m_index = nullptr;
    NodeCoreList m_items;

private:
    QIcon m_icon;
    QHash<int, QString> m_texts;
    NodeColumnSet m_columns;
};

class NodeFileContainer : public NodeContainer, public IFileContainer, public IKernelStorage {
public:
    NodeFileContainer(NodeCore* folder, quint32 attributes, NodeCore* parent);

    void reset(bool deep) override;
    QString text(int id) const override;
    QIcon icon() const override;
    bool lessThan(const NodeCore* other, int id) const override;
    const NodeColumnSet& columns() const override;
    PropertyItem* properties() override;
    QString toolTip(quint32 flags) const override;

    // IFileContainer: through the attached record.
    void countFiles(FileCounter& counter) const override;
    void collectFiles(NodeCoreList& list, bool onlyChecked) const override;
    void collectFileTargets(FileTargetList& list, QStringList& pathParts, bool recurse,
                            bool onlyChecked) const override;

    // IKernelStorage: the folder's disk and volume, nothing of its own.
    cStorage* storage() const override { return nullptr; }
    CDevice* device() const override;
    CVolume* volume() const override;
    CPartMan* partMan() const override;

    // How many records applyFilter would attach; changes nothing.
    int buildIndex(const NodeFilter& filter) const;
    // Adds the records of the passing files and of the subfolders that keep
    // anything to the attached record, which must be empty, and counts.
    void applyFilter(const NodeFilter& filter);

    NodeCore* folderNode() const { return m_folder; }
    const FileCounter& counts() const { return m_counts; }

    // Columns of file groups found by signature.
    static const NodeColumnSet& signatureColumns();

private:
    mutable FileCounter m_counts;
    NodeCore* m_folder;
};
