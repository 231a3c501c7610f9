#pragma once

// The proxy between an explorer tree and its node model. It hides file rows
// unless told to show them and rows the model marked hidden, sorts siblings
// by the nodes' own comparison, and while a subtree root is set lays out
// every row by the root's columns.

#include "Attributes.h"
#include "NodeModel.h"

#include <QPersistentModelIndex>
#include <QSortFilterProxyModel>

#include <memory>

enum class NodeSortFilterAttr : quint16 {
    ShowFiles = 0x1,
};

constexpr quint16 operator+(NodeSortFilterAttr bit) { return quint16(bit); }

// Record mark a node model sets on a row that the proxy hides.
constexpr quint32 NodeRowHidden = 0x100;

struct FileTargetList;

class NodeSortFilterModel : public QSortFilterProxyModel, public Attributes<NodeSortFilterAttr> {
    Q_OBJECT
public:
    explicit NodeSortFilterModel(QObject* parent = nullptr);
    ~NodeSortFilterModel() override;

    // Null when the source is not a node model.
    NodeModel* nodeModel() const;
    NodeCore* nodeAt(const QModelIndex& index) const;
    NodeIndex* recordAt(const QModelIndex& index) const;
    virtual NodeColumn columnInfo(const QModelIndex& parent, int column) const;
    virtual NodeColumnSet columnSet(const QModelIndex& index) const;

    // Takes an index of this proxy or of its source; any other clears the root.
    void setRoot(const QModelIndex& index);
    QPersistentModelIndex root() const { return m_root; }
    void collectFileTargets(FileTargetList& targets, const QModelIndexList& indexes, bool recurse,
                            bool onlyChecked) const;

    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // A new attribute word filters the rows again.
    void changed(Word mask, Word bits) override;

    // Reads every node afresh.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    void setSourceModel(QAbstractItemModel* model) override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    struct SortKeys;

    // The record of a source index; the root record for the top.
    NodeIndex* sourceRecord(const QModelIndex& sourceIndex) const;
    // Whether the sort keys hold the source index's row.
    bool hasSortKey(const QModelIndex& index) const;
    // The keys of the rows beside the source index.
    void readSortKeys(const QModelIndex& index) const;
    void dropSortKeys() const;

    QPersistentModelIndex m_root;
    // Each row's node and sort text, read once for the many comparisons of
    // a sort (a folder may hold hundreds of thousands of rows). They live
    // until the source changes or the event loop runs again.
    mutable std::unique_ptr<SortKeys> m_sortKeys;
    QList<QMetaObject::Connection> m_sourceWatch;
};
