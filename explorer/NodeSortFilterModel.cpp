#include "NodeSortFilterModel.h"

#include "NodeFolder.h"

NodeSortFilterModel::NodeSortFilterModel(QObject* parent) : QSortFilterProxyModel(parent)
{
    setSortLocaleAware(true);
    // Rows are sorted when a view asks and filtered when they arrive.
    setDynamicSortFilter(false);
}

NodeModel* NodeSortFilterModel::nodeModel() const
{
    return qobject_cast<NodeModel*>(sourceModel());
}

NodeIndex* NodeSortFilterModel::sourceRecord(const QModelIndex& sourceIndex) const
{
    NodeModel* model = nodeModel();
    if (!model)
        return nullptr;
    return sourceIndex.isValid() ? static_cast<NodeIndex*>(sourceIndex.internalPointer()) : model->rootRecord();
}

NodeCore* NodeSortFilterModel::nodeAt(const QModelIndex& index) const
{
    NodeModel* model = nodeModel();
    return model ? model->nodeAt(mapToSource(index)) : nullptr;
}

NodeIndex* NodeSortFilterModel::recordAt(const QModelIndex& index) const
{
    return sourceRecord(mapToSource(index));
}

NodeColumn NodeSortFilterModel::columnInfo(const QModelIndex& parent, int column) const
{
    NodeModel* model = nodeModel();
    if (!model)
        return NodeColumn{0, QString(), 0, AlignLeft, false};
    return model->columnAt(mapToSource(parent), column);
}

NodeColumnSet NodeSortFilterModel::columnSet(const QModelIndex& index) const
{
    NodeModel* model = nodeModel();
    if (model)
        return model->columnsOf(mapToSource(index));
    NodeColumnSet none;
    none.sortId = NodePropertyId::Title;
    return none;
}

void NodeSortFilterModel::setRoot(const QModelIndex& index)
{
    if (index.model() == this)
        m_root = mapToSource(index);
    else if (index.model() && index.model() == sourceModel())
        m_root = index;
    else
        m_root = QPersistentModelIndex();
}

void NodeSortFilterModel::collectFileTargets(FileTargetList& targets, const QModelIndexList& indexes, bool recurse,
                                             bool onlyChecked) const
{
    QStringList pathParts;
    for (const QModelIndex& index : indexes) {
        if (NodeIndex* record = recordAt(index))
            record->collectFileTargets(targets, pathParts, recurse, onlyChecked);
    }
}

bool NodeSortFilterModel::hasChildren(const QModelIndex& parent) const
{
    NodeCore* node = parent.isValid() ? nodeAt(parent) : nullptr;
    if (node && node->testAny(+NodeAttr::Folder) && !testAny(+NodeSortFilterAttr::ShowFiles)) {
        if (auto* folder = dynamic_cast<NodeFolder*>(node))
            return folder->hasSubfolders();
        if (auto* list = dynamic_cast<NodeStatic*>(node)) {
            for (NodeCore* child : list->children()) {
                if (child->testAny(+NodeAttr::Folder))
                    return true;
            }
        }
        return false;
    }
    return QSortFilterProxyModel::hasChildren(parent);
}

QVariant NodeSortFilterModel::data(const QModelIndex& index, int role) const
{
    NodeModel* model = nodeModel();
    if (!model)
        return QVariant();
    if (!m_root.isValid())
        return QSortFilterProxyModel::data(index, role);
    NodeIndex* record = recordAt(index);
    NodeIndex* rootRecord = sourceRecord(m_root);
    if (!record || !record->node() || !rootRecord)
        return QVariant();
    const NodeColumnSet set = model->columnsOf(m_root);
    return record->data(role, index.column(), index.row(), set.column(index.column()));
}

QVariant NodeSortFilterModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    NodeModel* model = nodeModel();
    if (!model)
        return QVariant();
    if (m_root.isValid())
        return model->columnData(m_root, section, orientation, role);
    return QSortFilterProxyModel::headerData(section, orientation, role);
}

// All mappings go at once: filtering parent by parent would answer
// hasChildren by the new word for rows still mapped by the old one.
void NodeSortFilterModel::changed(Word, Word)
{
    invalidate();
}

bool NodeSortFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (sourceParent.column() > 0)
        return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
    NodeModel* model = nodeModel();
    if (!model)
        return false;
    const QModelIndex at = model->index(sourceRow, 0, sourceParent);
    NodeIndex* record = at.isValid() ? sourceRecord(at) : nullptr;
    NodeCore* node = record ? record->node() : nullptr;
    if (!node)
        return false;
    if (node->testAny(+NodeAttr::File) && !testAny(+NodeSortFilterAttr::ShowFiles))
        return false;
    return !record->testAny(NodeRowHidden);
}

bool NodeSortFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    NodeModel* model = nodeModel();
    if (!model)
        return QSortFilterProxyModel::lessThan(left, right);
    // Only the root's own children are sorted; deeper rows keep model order.
    if (m_root.isValid() && m_root != left.parent())
        return left.row() < right.row();
    NodeCore* leftNode = model->nodeAt(left);
    NodeCore* rightNode = model->nodeAt(right);
    const NodeColumn column = model->columnAt(left.parent(), left.column());
    return leftNode ? leftNode->lessThan(rightNode, column.id) : false;
}
