#pragma once

// The Qt item model through which views show nodes. It shows a tree of
// NodeIndex records, each model index carrying its record; a subclass builds
// the root record and fills the rows, deciding which nodes appear and when.
// This class gives it the row removal, lookup, refresh and check operations
// that keep Qt's model signals in step with the record tree. It never changes
// a node: before nodes go, the subclass removes their rows.

#include "NodeIndex.h"

#include <QAbstractItemModel>
#include <QMutex>

class NodeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    NodeModel() = default;
    ~NodeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Outside the column set: the hidden default column {0, "", 0, 0x81}.
    virtual NodeColumn columnAt(const QModelIndex& parent, int column) const;
    // The columns of the parent row's node, else of the root record's node.
    virtual NodeColumnSet columnsOf(const QModelIndex& parent) const;
    virtual int sortPropertyId() const { return NodePropertyId::Title; }
    virtual QVariant columnData(const QModelIndex& parent, int section, Qt::Orientation orientation, int role) const;
    virtual void countFiles(FileCounter& counter, const QModelIndex& index) const;
    virtual void collectFileTargets(FileTargetList& targets, const QModelIndex& index, bool recurse,
                                    bool onlyChecked) const;
    virtual QString modelName() const { return QStringLiteral("Data Model"); }
    // Builds the root record and the top rows; this class builds none.
    virtual void createRoot() {}
    // Deletes the record tree without a model signal.
    virtual void releaseRoot();
    virtual void refreshNode(NodeIndex* record) { updateIndex(indexOf(record)); }
    // Removes the node's row; a node without a row changes nothing.
    virtual void removeNode(NodeCore* node);
    // Removes the rows below the node's row; they are fetched again.
    virtual void clearChildren(NodeCore* node);
    virtual QModelIndex indexOfChild(NodeIndex* record, const QModelIndex& parent) const;
    virtual QModelIndex indexOf(NodeIndex* record) const;
    // Depth first through the rows that exist; never fetches.
    virtual QModelIndex findIndex(NodeCore* node, const QModelIndex& parent) const;

    NodeCore* nodeAt(const QModelIndex& index) const;
    bool removeChildren(NodeIndex* record);
    void toggleCheck(const QModelIndex& index);
    // Tells the views that the row and the rows below it changed.
    void updateIndex(const QModelIndex& index);

    NodeIndex* rootRecord() const { return m_root; }
    QMutex& mutex() { return m_mutex; }

signals:
    // A subclass says it has added rows.
    void modelUpdated();

protected:
    NodeIndex* recordOf(const QModelIndex& index) const;
    // The record whose child rows the index holds; none for a later column.
    NodeIndex* parentRecordOf(const QModelIndex& parent) const;
    // Takes the new root record; the previous one is deleted.
    void setRootRecord(NodeIndex* record);

private:
    NodeIndex* m_root = nullptr;
    QMutex m_mutex;
};
