#include "NodeSortFilterModel.h"

#include "NodeFolder.h"

#include <algorithm>
#include <vector>

// The rows of one source parent as one sort sees them, by source row. A
// row's texts lie in one pool, so comparing two of them reads no node.
struct NodeSortFilterModel::SortKeys {
    // Small, so that the rows of a large folder stay in the cache (the
    // proxy's comparisons read two at random places).
    struct Row {
        const void* record;
        // The text's place among the texts, equal for texts equal but for
        // case; -1 when the node compares itself.
        int rank;
    };
    // A row's text in the pool, until the texts are ranked.
    struct Text {
        int offset;
        int length;
        int row;
    };
    const QAbstractItemModel* model = nullptr;
    int column = -1;
    int id = 0;
    // False for rows that keep the model's order.
    bool ordered = true;
    std::vector<Row> rows;
    std::vector<NodeCore*> nodes;
    std::vector<Text> textRows;
    std::vector<QChar> texts;

    void rankTexts();
};

namespace {
// The text with each unit folded as a caseless comparison folds it, so that
// comparing folded units by value orders texts as that comparison does.
// False for a text it would not order the same way (a surrogate, or a unit
// folding beyond the first plane).
bool FoldUnits(const QChar* from, const QChar* end, QChar* to)
{
    for (; from != end; ++from, ++to) {
        if (from->isSurrogate())
            return false;
        const uint folded = QChar::toCaseFolded(uint(from->unicode()));
        if (folded > 0xFFFF)
            return false;
        *to = QChar(ushort(folded));
    }
    return true;
}
} // namespace

// One sort of the texts alone, over a small array that carries each text's
// place, instead of a caseless comparison reading two texts at random
// places for each of the proxy's comparisons.
void NodeSortFilterModel::SortKeys::rankTexts()
{
    std::vector<QChar> folded(texts.size());
    const bool foldable = FoldUnits(texts.data(), texts.data() + texts.size(), folded.data());
    const auto compare = [&](const Text& a, const Text& b) {
        if (foldable)
            return QStringView(folded.data() + a.offset, a.length)
                .compare(QStringView(folded.data() + b.offset, b.length), Qt::CaseSensitive);
        return QStringView(texts.data() + a.offset, a.length)
            .compare(QStringView(texts.data() + b.offset, b.length), Qt::CaseInsensitive);
    };
    std::sort(textRows.begin(), textRows.end(), [&](const Text& a, const Text& b) { return compare(a, b) < 0; });
    int rank = 0;
    for (size_t i = 0; i < textRows.size(); ++i) {
        if (i > 0 && compare(textRows[i - 1], textRows[i]) != 0)
            ++rank;
        rows[size_t(textRows[i].row)].rank = rank;
    }
    // Only the ranks are read from here on.
    std::vector<Text>().swap(textRows);
    std::vector<QChar>().swap(texts);
}

NodeSortFilterModel::NodeSortFilterModel(QObject* parent) : QSortFilterProxyModel(parent)
{
    setSortLocaleAware(true);
    // Rows are sorted when a view asks and filtered when they arrive.
    setDynamicSortFilter(false);
}

NodeSortFilterModel::~NodeSortFilterModel() = default;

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
    dropSortKeys();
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
    dropSortKeys();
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

void NodeSortFilterModel::sort(int column, Qt::SortOrder order)
{
    dropSortKeys();
    QSortFilterProxyModel::sort(column, order);
    dropSortKeys();
}

void NodeSortFilterModel::setSourceModel(QAbstractItemModel* model)
{
    dropSortKeys();
    for (const QMetaObject::Connection& connection : qAsConst(m_sourceWatch))
        disconnect(connection);
    m_sourceWatch.clear();
    // Connected before the base class's own handlers, which may sort.
    if (model) {
        const auto drop = [this] { dropSortKeys(); };
        m_sourceWatch << connect(model, &QAbstractItemModel::dataChanged, this, drop)
                      << connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, drop)
                      << connect(model, &QAbstractItemModel::rowsInserted, this, drop)
                      << connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, drop)
                      << connect(model, &QAbstractItemModel::rowsRemoved, this, drop)
                      << connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, drop)
                      << connect(model, &QAbstractItemModel::rowsMoved, this, drop)
                      << connect(model, &QAbstractItemModel::columnsAboutToBeInserted, this, drop)
                      << connect(model, &QAbstractItemModel::columnsInserted, this, drop)
                      << connect(model, &QAbstractItemModel::columnsAboutToBeRemoved, this, drop)
                      << connect(model, &QAbstractItemModel::columnsRemoved, this, drop)
                      << connect(model, &QAbstractItemModel::columnsAboutToBeMoved, this, drop)
                      << connect(model, &QAbstractItemModel::columnsMoved, this, drop)
                      << connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, drop)
                      << connect(model, &QAbstractItemModel::layoutChanged, this, drop)
                      << connect(model, &QAbstractItemModel::modelAboutToBeReset, this, drop)
                      << connect(model, &QAbstractItemModel::modelReset, this, drop);
    }
    QSortFilterProxyModel::setSourceModel(model);
}

void NodeSortFilterModel::dropSortKeys() const
{
    m_sortKeys.reset();
}

bool NodeSortFilterModel::hasSortKey(const QModelIndex& index) const
{
    const SortKeys& keys = *m_sortKeys;
    const size_t row = size_t(index.row());
    return index.model() == keys.model && index.column() == keys.column && row < keys.rows.size() &&
           keys.rows[row].record == index.internalPointer();
}

void NodeSortFilterModel::readSortKeys(const QModelIndex& index) const
{
    SortKeys& keys = *m_sortKeys;
    keys.rows.clear();
    keys.nodes.clear();
    keys.textRows.clear();
    keys.texts.clear();
    keys.model = nullptr;
    NodeModel* model = nodeModel();
    if (!model || index.model() != model)
        return;
    const QModelIndex parent = index.parent();
    keys.model = model;
    keys.column = index.column();
    keys.id = model->columnAt(parent, keys.column).id;
    // Only the root's own children are sorted; deeper rows keep model order.
    keys.ordered = !m_root.isValid() || m_root == parent;
    const int count = model->rowCount(parent);
    keys.rows.reserve(size_t(count));
    keys.nodes.reserve(size_t(count));
    for (int row = 0; row < count; ++row) {
        const QModelIndex at = model->index(row, keys.column, parent);
        NodeCore* node = model->nodeAt(at);
        if (keys.ordered && node && node->sortsByText(keys.id)) {
            const QString text = node->text(keys.id);
            keys.textRows.push_back(SortKeys::Text{int(keys.texts.size()), text.size(), row});
            keys.texts.insert(keys.texts.end(), text.constBegin(), text.constEnd());
        }
        keys.rows.push_back(SortKeys::Row{at.internalPointer(), -1});
        keys.nodes.push_back(node);
    }
    keys.rankTexts();
}

bool NodeSortFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    if (!m_sortKeys) {
        m_sortKeys = std::make_unique<SortKeys>();
        // Nodes may change once control returns to the event loop.
        QMetaObject::invokeMethod(const_cast<NodeSortFilterModel*>(this), [this] { dropSortKeys(); },
                                  Qt::QueuedConnection);
    }
    if (!hasSortKey(left))
        readSortKeys(left);
    if (hasSortKey(left) && hasSortKey(right)) {
        const SortKeys& keys = *m_sortKeys;
        if (!keys.ordered)
            return left.row() < right.row();
        const SortKeys::Row& a = keys.rows[size_t(left.row())];
        const SortKeys::Row& b = keys.rows[size_t(right.row())];
        if (a.rank >= 0 && b.rank >= 0)
            return a.rank < b.rank;
        NodeCore* leftNode = keys.nodes[size_t(left.row())];
        return leftNode ? leftNode->lessThan(keys.nodes[size_t(right.row())], keys.id) : false;
    }
    // Not a node model's row.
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
