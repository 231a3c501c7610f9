#include "NodeModel.h"

namespace {
NodeColumn defaultColumn()
{
    return NodeColumn{0, QString(), 0, AlignLeft, false};
}
}

NodeModel::~NodeModel()
{
    releaseRoot();
}

NodeIndex* NodeModel::recordOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<NodeIndex*>(index.internalPointer()) : m_root;
}

void NodeModel::setRootRecord(NodeIndex* record)
{
    if (record == m_root)
        return;
    delete m_root;
    m_root = record;
}

void NodeModel::releaseRoot()
{
    delete m_root;
    m_root = nullptr;
}

// ---- Qt's model operations

// Child rows hang below the first column only, as Qt's tree views expect.
NodeIndex* NodeModel::parentRecordOf(const QModelIndex& parent) const
{
    return parent.column() > 0 ? nullptr : recordOf(parent);
}

QModelIndex NodeModel::index(int row, int column, const QModelIndex& parent) const
{
    NodeIndex* record = parentRecordOf(parent);
    NodeIndex* child = record ? record->child(row) : nullptr;
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex NodeModel::parent(const QModelIndex& index) const
{
    NodeIndex* record = index.isValid() ? recordOf(index) : nullptr;
    NodeIndex* up = record ? record->parent() : nullptr;
    if (!up || !up->parent())
        return QModelIndex();
    return createIndex(up->parent()->rowOf(up), 0, up);
}

int NodeModel::rowCount(const QModelIndex& parent) const
{
    NodeIndex* record = parentRecordOf(parent);
    return record ? record->childCount() : 0;
}

int NodeModel::columnCount(const QModelIndex& parent) const
{
    return columnsOf(parent).count();
}

QVariant NodeModel::data(const QModelIndex& index, int role) const
{
    NodeIndex* record = index.isValid() ? recordOf(index) : nullptr;
    if (!record)
        return QVariant();
    return record->data(role, index.column(), index.row(), columnAt(QModelIndex(), index.column()));
}

QVariant NodeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return columnData(QModelIndex(), section, orientation, role);
}

Qt::ItemFlags NodeModel::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags flags = QAbstractItemModel::flags(index);
    // The top is no item: Qt's views take its flags as they come.
    NodeIndex* record = index.isValid() ? recordOf(index) : nullptr;
    return record ? record->itemFlags(flags) : flags;
}

// ---- Columns

NodeColumn NodeModel::columnAt(const QModelIndex& parent, int column) const
{
    const NodeColumnSet set = columnsOf(parent);
    return column >= 0 && column < set.count() ? set.columns.at(column) : defaultColumn();
}

NodeColumnSet NodeModel::columnsOf(const QModelIndex& parent) const
{
    NodeIndex* record = recordOf(parent);
    NodeCore* node = record ? record->node() : nullptr;
    if (!node && m_root)
        node = m_root->node();
    if (node)
        return node->columns();
    NodeColumnSet none;
    none.fallback = defaultColumn();
    none.sortId = NodePropertyId::Title;
    return none;
}

QVariant NodeModel::columnData(const QModelIndex& parent, int section, Qt::Orientation, int role) const
{
    const NodeColumnSet set = columnsOf(parent);
    if (role != Qt::DisplayRole || section < 0 || section >= set.count())
        return QVariant();
    return set.columns.at(section).title;
}

// ---- Files

void NodeModel::countFiles(FileCounter& counter, const QModelIndex& index) const
{
    if (NodeIndex* record = recordOf(index))
        record->countFiles(counter);
}

void NodeModel::collectFileTargets(FileTargetList& targets, const QModelIndex& index, bool recurse,
                                   bool onlyChecked) const
{
    QStringList pathParts;
    if (NodeIndex* record = recordOf(index))
        record->collectFileTargets(targets, pathParts, recurse, onlyChecked);
}

// ---- Lookups

NodeCore* NodeModel::nodeAt(const QModelIndex& index) const
{
    NodeIndex* record = recordOf(index);
    return record ? record->node() : nullptr;
}

QModelIndex NodeModel::indexOfChild(NodeIndex* record, const QModelIndex& parent) const
{
    const int rows = rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex at = index(row, 0, parent);
        if (at.internalPointer() == record)
            return at;
    }
    return QModelIndex();
}

QModelIndex NodeModel::indexOf(NodeIndex* record) const
{
    QList<NodeIndex*> chain;
    for (NodeIndex* at = record; at; at = at->parent())
        chain.prepend(at);
    QModelIndex current;
    for (NodeIndex* at : qAsConst(chain))
        current = indexOfChild(at, current);
    return current;
}

QModelIndex NodeModel::findIndex(NodeCore* node, const QModelIndex& parent) const
{
    const int rows = rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex at = index(row, 0, parent);
        NodeIndex* record = recordOf(at);
        // A detached row shows nothing, but the rows after it still do.
        if (!record || !record->node())
            continue;
        if (record->node() == node)
            return at;
        if (hasChildren(at)) {
            const QModelIndex found = findIndex(node, at);
            if (found.internalPointer())
                return found;
        }
    }
    return QModelIndex();
}

// ---- Row removal and notification

void NodeModel::removeNode(NodeCore* node)
{
    const QModelIndex found = findIndex(node, QModelIndex());
    NodeIndex* record = recordOf(found);
    NodeIndex* up = record ? record->parent() : nullptr;
    if (!up)
        return;
    beginRemoveRows(indexOf(up), found.row(), found.row());
    up->removeChildren(found.row(), 1);
    endRemoveRows();
}

void NodeModel::clearChildren(NodeCore* node)
{
    const QModelIndex found = findIndex(node, QModelIndex());
    if (!found.isValid())
        return;
    const int count = rowCount(found);
    if (count == 0)
        return;
    NodeIndex* record = recordOf(found);
    beginRemoveRows(found, 0, count - 1);
    record->clearChildren();
    record->setFlag(+NodeIndexAttr::Fetched, false);
    endRemoveRows();
}

bool NodeModel::removeChildren(NodeIndex* record)
{
    if (!record || record->childCount() == 0)
        return false;
    const int count = record->childCount();
    beginRemoveRows(indexOf(record), 0, count - 1);
    record->removeChildren(0, count);
    endRemoveRows();
    return true;
}

void NodeModel::toggleCheck(const QModelIndex& index)
{
    NodeIndex* record = recordOf(index);
    if (record)
        record->toggleCheck();
    if (index.isValid())
        updateIndex(index);
}

void NodeModel::updateIndex(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    const QModelIndex up = parent(index);
    emit dataChanged(this->index(index.row(), 0, up), this->index(index.row(), columnCount(up) - 1, up));
    // Qt takes no range of invalid corners: a row without children has none to tell.
    const int rows = rowCount(index);
    if (rows > 0)
        emit dataChanged(this->index(0, 0, index), this->index(rows - 1, columnCount(index) - 1, index));
}
