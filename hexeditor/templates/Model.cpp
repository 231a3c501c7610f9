#include "Model.h"

#include "FieldRenderer.h"

#include "Storage.h"
#include "Themes.h"

#include <QCursor>
#include <QFont>

namespace HexEditor {
namespace Templates {

namespace {

bool isValueColumn(int column)
{
    return column == Model::ValueColumn || column == Model::CopyValueColumn;
}

bool isDescribed(int type)
{
    return type == Decoded || type == DecodedBits;
}

int parentSizeOf(const Node* node)
{
    return node->type == BitFlag && node->parent ? node->parent->size : 0;
}

// Same rows under every node, of the same types.
bool sameShape(const Node* a, const Node* b)
{
    if (a->type != b->type || a->children.size() != b->children.size())
        return false;
    for (int row = 0; row < a->children.size(); ++row) {
        if (!sameShape(a->children.at(row), b->children.at(row)))
            return false;
    }
    return true;
}

// The bytes a node's value is shown from: a flag's are its container's.
QByteArray shownBytes(const Node* node, const QByteArray& record)
{
    const Node* field = node->type == BitFlag && node->parent ? node->parent : node;
    return field->offset < 0 || field->size < 0 ? QByteArray() : record.mid(field->offset, field->size);
}

} // namespace

Model::Model(Storage* storage, QObject* parent)
    : QAbstractItemModel(parent), m_storage(storage),
      m_columnTitles{tr("Name"), tr("Offset"), tr("Value")}
{
    registerTemplateMetaTypes();
}

Model::~Model()
{
    delete m_root;
}

void Model::addCopyColumn(bool readsCopy)
{
    m_columnTitles.append(tr("Copy Value"));
    m_readsCopy = readsCopy;
}

bool Model::isTemplate() const
{
    return false;
}

int Model::recordSize() const
{
    return m_recordSize;
}

QByteArray Model::recordBytes(int offset, int size, bool copy) const
{
    const QByteArray& record = copy ? m_copyRecord : m_primaryRecord;
    if (offset < 0 || offset > record.size() || size < 0)
        return QByteArray();
    return record.mid(offset, size);
}

QVariant Model::formatValue(int type, int offset, int size, int parentSize, bool copy) const
{
    return FieldRenderer(copy ? m_copyRecord : m_primaryRecord, m_bigEndian, m_locale)
        .display(type, offset, size, parentSize);
}

void Model::rebuild()
{
}

QVariantList Model::dependentChanges(int, int)
{
    return QVariantList();
}

QString Model::refusedEdit(int, const QByteArray&, bool)
{
    return QString();
}

int Model::boundedCount(quint64 count, int offset, int itemSize, int recordSize)
{
    if (itemSize <= 0 || offset < 0 || offset >= recordSize)
        return 0;
    return int(qMin<quint64>(count, quint64((recordSize - offset) / itemSize)));
}

// ---- reading the records

QByteArray Model::readRecord(quint64 offset) const
{
    const QByteArray bytes = m_storage->read(DiskArea(offset, quint64(m_recordSize)), false);
    return bytes.size() == m_recordSize ? bytes : QByteArray();
}

bool Model::readRecords()
{
    m_expandedRows.clear();
    // refresh() holds the shown tree to compare the new one with.
    if (m_keepShown)
        m_keepShown = false;
    else
        delete m_root;
    m_root = nullptr;
    m_primaryRecord.clear();
    if (!m_storage || m_recordSize <= 0)
        return false;
    const quint64 size = m_storage->size();
    const quint64 recordSize = quint64(m_recordSize);
    if (size < recordSize || m_primaryOffset > size - recordSize)
        return false;
    m_primaryRecord = readRecord(m_primaryOffset);
    if (!m_readsCopy)
        return true;
    m_copyRecord.clear();
    if (m_copyOffset > size - recordSize)
        return false;
    m_copyRecord = readRecord(m_copyOffset);
    return true;
}

void Model::setRoot(Node* root)
{
    if (root != m_root)
        delete m_root;
    m_root = root;
}

bool Model::overlapsRecord(const DiskArea& area, quint64 offset, int size) const
{
    if (area.start < offset)
        return area.last() >= offset;
    return area.start - offset < quint64(size);
}

// ---- positions and changes

void Model::setOffset(quint64 offset, bool isPrimary)
{
    placeAt(offset, isPrimary);
    refresh();
}

void Model::placeAt(quint64 offset, bool isPrimary)
{
    (isPrimary ? m_primaryOffset : m_copyOffset) = offset;
}

void Model::refresh()
{
    Built before{m_root, m_primaryRecord, m_copyRecord, m_expandedRows, m_recordSize};
    m_keepShown = true;
    rebuild();
    const bool read = !m_keepShown;
    m_keepShown = false;
    if (!read) {
        // Nothing was read: the tree stands as it was.
        beginResetModel();
        endResetModel();
        return;
    }
    if (before.root && m_root && sameShape(before.root, m_root)) {
        // A step along the disk usually keeps every row: relaying out and
        // repainting the whole tree costs far more than the changed cells.
        Node* fresh = m_root;
        m_root = before.root;
        QVector<QModelIndex> changed;
        takeOverFields(m_root, fresh, before, false, &changed);
        delete fresh;
        for (const QModelIndex& cell : changed)
            emit dataChanged(cell, cell);
        return;
    }
    // Another shape: the view must see the old tree until the reset begins.
    const Built after = takeBuilt();
    putBuilt(before);
    beginResetModel();
    delete m_root;
    putBuilt(after);
    endResetModel();
}

Model::Built Model::takeBuilt()
{
    const Built built{m_root, m_primaryRecord, m_copyRecord, m_expandedRows, m_recordSize};
    m_root = nullptr;
    return built;
}

void Model::putBuilt(const Built& built)
{
    m_root = built.root;
    m_primaryRecord = built.primary;
    m_copyRecord = built.copy;
    m_expandedRows = built.expandedRows;
    m_recordSize = built.recordSize;
}

void Model::takeOverFields(Node* shown, const Node* fresh, const Built& before, bool parentMoved,
                           QVector<QModelIndex>* changed) const
{
    for (int row = 0; row < shown->children.size(); ++row) {
        Node* node = shown->children.at(row);
        const Node* now = fresh->children.at(row);
        const bool renamed = node->name != now->name;
        const bool moved = node->offset != now->offset || node->size != now->size;
        const bool restyled = moved || parentMoved || node->description != now->description || node->isLink != now->isLink;
        node->id = now->id;
        node->name = now->name;
        node->offset = now->offset;
        node->size = now->size;
        node->description = now->description;
        node->isLink = now->isLink;
        node->linkOffset = now->linkOffset;
        node->linkCopyOffset = now->linkCopyOffset;
        node->linkTemplate = now->linkTemplate;
        if (renamed)
            changed->append(createIndex(row, NameColumn, node));
        if (moved)
            changed->append(createIndex(row, OffsetColumn, node));
        // A group, a heading or a described row shows no bytes: new bytes
        // alone leave its value cell as it was.
        const bool showsBytes = !isDescribed(node->type) && FieldRenderer::showsValue(node->type);
        for (int column = ValueColumn; column < columnCount(); ++column) {
            const bool copy = column == CopyValueColumn;
            const QByteArray& was = copy ? before.copy : before.primary;
            const QByteArray& now = copy ? m_copyRecord : m_primaryRecord;
            // An unread record blanks every value cell, a described one too.
            if (restyled || was.isEmpty() != now.isEmpty()
                || (showsBytes && shownBytes(node, was) != shownBytes(node, now)))
                changed->append(createIndex(row, column, node));
        }
        takeOverFields(node, now, before, moved, changed);
    }
}

void Model::setRootNode(Node* node)
{
    beginResetModel();
    setRoot(node);
    endResetModel();
}

void Model::onDataChanged(const DiskArea& area)
{
    const bool hit = !m_primaryRecord.isEmpty() ? overlapsRecord(area, m_primaryOffset, m_primaryRecord.size())
                     : !m_copyRecord.isEmpty()  ? overlapsRecord(area, m_copyOffset, m_copyRecord.size())
                                                : false;
    if (hit)
        refresh();
}

void Model::setHexOffsets(bool hex)
{
    m_hexOffsets = hex;
    if (m_root && !m_root->children.isEmpty())
        emitOffsetColumnChanged();
}

void Model::emitOffsetColumnChanged()
{
    const Node* first = m_root->children.first();
    if (first->type == Group) {
        if (!first->children.isEmpty())
            emit dataChanged(indexOfNode(first->children.first(), OffsetColumn),
                             indexOfNode(first->children.last(), OffsetColumn));
        return;
    }
    emit dataChanged(index(0, OffsetColumn), index(m_root->children.size() - 1, OffsetColumn));
}

// ---- the item model

Node* Model::nodeOf(const QModelIndex& index) const
{
    if (!index.isValid())
        return m_root;
    return static_cast<Node*>(index.internalPointer());
}

QModelIndex Model::indexOfNode(Node* node, int column) const
{
    if (!node || !node->parent)
        return QModelIndex();
    return createIndex(node->parent->children.indexOf(node), column, node);
}

QModelIndex Model::index(int row, int column, const QModelIndex& parent) const
{
    if (!m_root || row < 0 || column < 0 || column >= columnCount() || parent.column() > 0)
        return QModelIndex();
    Node* parentNode = nodeOf(parent);
    if (!parentNode || row >= parentNode->children.size())
        return QModelIndex();
    return createIndex(row, column, parentNode->children.at(row));
}

QModelIndex Model::parent(const QModelIndex& index) const
{
    const Node* node = index.isValid() ? nodeOf(index) : nullptr;
    if (!node || !node->parent || node->parent == m_root)
        return QModelIndex();
    return indexOfNode(node->parent, NameColumn);
}

int Model::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0 || !m_root)
        return 0;
    const Node* node = nodeOf(parent);
    return node ? node->children.size() : 0;
}

int Model::columnCount(const QModelIndex&) const
{
    return m_columnTitles.size();
}

QVariant Model::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_columnTitles.size())
        return QVariant();
    return m_columnTitles.at(section);
}

Qt::ItemFlags Model::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = QAbstractItemModel::flags(index);
    const Node* node = index.isValid() ? nodeOf(index) : nullptr;
    if (node && m_editable && isValueColumn(index.column()) && !isDescribed(node->type)
        && !(index.column() == CopyValueColumn ? m_copyRecord : m_primaryRecord).isEmpty())
        result |= Qt::ItemIsEditable;
    return result;
}

QVariant Model::offsetText(const Node* node) const
{
    if (node->type == Heading)
        return QVariant();
    if (node->type == BitFlag)
        return QStringLiteral(":%1").arg(node->size);
    if (m_hexOffsets)
        return QString::number(node->offset, 16).toUpper().rightJustified(m_hexDigits, QLatin1Char('0'));
    return QString::number(node->offset).rightJustified(m_decimalDigits, QLatin1Char('0'));
}

QVariant Model::displayData(const Node* node, int column) const
{
    switch (column) {
    case NameColumn:
        return node->name;
    case OffsetColumn:
        return offsetText(node);
    default:
        break;
    }
    const bool copy = column == CopyValueColumn;
    if ((copy ? m_copyRecord : m_primaryRecord).isEmpty())
        return QVariant();
    if (isDescribed(node->type))
        return node->description;
    return formatValue(node->type, node->offset, node->size, parentSizeOf(node), copy);
}

QVariant Model::data(const QModelIndex& index, int role) const
{
    const Node* node = index.isValid() ? nodeOf(index) : nullptr;
    if (!node)
        return QVariant();
    const int column = index.column();
    const bool copy = column == CopyValueColumn;
    const bool linkCell = node->isLink && isValueColumn(column);
    switch (role) {
    case Qt::DisplayRole:
        return displayData(node, column);
    case Qt::EditRole: {
        const QByteArray& record = copy ? m_copyRecord : m_primaryRecord;
        if (!isValueColumn(column) || record.isEmpty())
            return QVariant();
        return FieldRenderer(record, m_bigEndian, m_locale).edit(node->type, node->offset, node->size,
                                                                   parentSizeOf(node));
    }
    case Qt::ToolTipRole:
        return linkCell ? tr("Use CTRL + Click to follow the link") : QVariant();
    case Qt::FontRole: {
        const bool bold = node->type == Group || node->type == Heading;
        if (!bold && !linkCell)
            return QVariant();
        QFont font;
        font.setBold(bold);
        font.setUnderline(linkCell);
        return font;
    }
    case Qt::TextAlignmentRole:
        return column == OffsetColumn ? QVariant(int(Qt::AlignCenter)) : QVariant();
    case Qt::ForegroundRole:
        return linkCell ? QVariant(ThemePalette::current().color(QStringLiteral("hex-view/text/link"))) : QVariant();
    case TypeRole:
        return node->type;
    case OffsetRole:
        return node->offset;
    case SizeRole:
        return node->size;
    case BytesRole:
        return isValueColumn(column) ? QVariant(recordBytes(node->offset, node->size, copy)) : QVariant();
    case ParentIdRole:
        return node->parent ? node->parent->id : -1;
    case CursorRole:
        return linkCell ? QVariant(QCursor(Qt::PointingHandCursor)) : QVariant();
    case IdRole:
        return node->id;
    default:
        return QVariant();
    }
}

bool Model::setData(const QModelIndex& index, const QVariant& value, int role)
{
    Node* node = index.isValid() ? nodeOf(index) : nullptr;
    if (role != Qt::EditRole || !node)
        return false;
    const bool copy = index.column() == CopyValueColumn;
    QByteArray& record = copy ? m_copyRecord : m_primaryRecord;
    const quint64 base = copy ? m_copyOffset : m_primaryOffset;
    const QByteArray bytes = value.toByteArray();
    // A field that does not lie wholly in its record is never written.
    if (bytes.size() != node->size || node->offset < 0 || node->size > record.size() - node->offset
        || record.mid(node->offset, node->size) == bytes)
        return false;
    const QString refusal = refusedEdit(node->offset, bytes, copy);
    if (!refusal.isEmpty()) {
        emit editRefused(refusal);
        return false;
    }
    record.replace(node->offset, node->size, bytes);
    QVariantList changes{QVariant::fromValue<quint64>(base + quint64(node->offset)), bytes};
    m_editedCopy = copy;
    changes += dependentChanges(node->offset, bytes.size());
    m_editedCopy = false;
    emit dataChanged(index, index);
    emit templateModified(changes);
    return true;
}

QModelIndex Model::findIndex(int id, int parentId, const QModelIndex& from) const
{
    const Node* start = nodeOf(from);
    if (!start)
        return QModelIndex();
    for (Node* child : start->children) {
        if (child->id == id && child->parent && child->parent->id == parentId)
            return indexOfNode(child, NameColumn);
        const QModelIndex found = findIndex(id, parentId, indexOfNode(child, NameColumn));
        if (found.isValid())
            return found;
    }
    return QModelIndex();
}

} // namespace Templates
} // namespace HexEditor
