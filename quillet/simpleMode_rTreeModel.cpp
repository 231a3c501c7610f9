/*
 * Holds the organizer's rows as one flat list and shows them through a model, a filtering and
 * sorting proxy and a view. A finished list enters through adoptRows and leaves through clearRows,
 * each inside a model reset; in between, check marks change through setData and setAllChecked,
 * which keep checkedCount and checkedBytes in step with the rows. The proxy reads a row's
 * visibility from the OrgVisible column. A header click stores its column in organizerSortColumn
 * and emits needSort, and the proxy's comparison reads that variable.
 */
#include "simpleMode_rTreeModel.h"

#include "Kernel/KernelHelpers.h"

#include <QHeaderView>
#include <QIcon>

#include <algorithm>

int organizerSortColumn = 0;
bool organizerSortDescending = false;

// ---- Sparse attributes ----

SparseAttributes::SparseAttributes(const QStringList& values)
{
    QVector<QPair<int, QString>> pairs;
    for (int i = 0; i < values.size() && i < OrgAttributeCount; ++i)
        if (!values[i].isEmpty())
            pairs.append({i, values[i]});
    *this = fromPairs(std::move(pairs));
}

// Packs the pairs into one block of 16-bit units, sorted by column so that value can search it.
// For (5, "xyz") and (2, "ab") the block is 2, 2, 5, 2, 5, then the text abxyz: the count, the
// columns, the ends, the characters. A column given twice keeps both entries, and value finds the
// first one given.
SparseAttributes SparseAttributes::fromPairs(QVector<QPair<int, QString>> pairs)
{
    SparseAttributes result;
    pairs.erase(std::remove_if(pairs.begin(), pairs.end(),
                               [](const QPair<int, QString>& pair) {
                                   return pair.second.isEmpty() || pair.first < 0 || pair.first >= OrgAttributeCount;
                               }),
                pairs.end());
    if (pairs.isEmpty())
        return result;
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const QPair<int, QString>& a, const QPair<int, QString>& b) { return a.first < b.first; });
    const int n = pairs.size();
    // Ends are 16-bit: the values of one file share at most 65535 characters,
    // far beyond what a column shows.
    int total = 0;
    QVector<int> lengths(n);
    for (int i = 0; i < n; ++i) {
        // Once 65535 characters are used up, the remaining values get length 0: after 65530
        // characters a value of 10 keeps 5 and the next keeps none.
        lengths[i] = std::min(pairs[i].second.size(), 65535 - total);
        total += lengths[i];
    }
    result.m_block.resize(1 + 2 * n + total);
    result.m_block.squeeze();
    ushort* block = result.m_block.data();
    block[0] = ushort(n);
    int end = 0;
    ushort* text = block + 1 + 2 * n;
    for (int i = 0; i < n; ++i) {
        block[1 + i] = ushort(pairs[i].first);
        std::copy_n(reinterpret_cast<const ushort*>(pairs[i].second.constData()), lengths[i], text + end);
        end += lengths[i];
        block[1 + n + i] = ushort(end);
    }
    return result;
}

QString SparseAttributes::value(int attribute) const
{
    if (m_block.isEmpty())
        return QString();
    const ushort* block = m_block.constData();
    const int n = block[0];
    const ushort* columns = block + 1;
    // The cast can fold a number outside 16 bits onto a stored column; the comparison with the
    // uncast attribute below rejects it.
    const ushort* found = std::lower_bound(columns, columns + n, ushort(attribute));
    if (found == columns + n || *found != attribute)
        return QString();
    const int k = int(found - columns);
    // In the example of fromPairs, column 5 is found at k = 1: start is block[3] = 2 and end is
    // block[4] = 5, which gives the three characters xyz.
    const int start = k == 0 ? 0 : block[1 + n + k - 1];
    const int end = block[1 + n + k];
    return QString(reinterpret_cast<const QChar*>(block + 1 + 2 * n + start), end - start);
}

// ---- Model ----

simpleMode_rTreeModel::simpleMode_rTreeModel(QObject* parent) : QAbstractItemModel(parent)
{
    // Headings go in the order of OrganizerColumn: 7 fixed ones, 150 numbered ones and an empty
    // last one make the 158 columns.
    for (const char* text : {"Name", "Size", "Type", "Pointer", "sz", "Hidden", "Path"})
        m_header << tr(text);
    for (int i = 1; i <= OrgAttributeCount; ++i)
        m_header << QStringLiteral("Attr%1").arg(i);
    m_header << QString();
}

simpleMode_rTreeModel::~simpleMode_rTreeModel() = default;

QModelIndex simpleMode_rTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= int(m_rows.size()) || column < 0 || column >= OrganizerColumnCount)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex simpleMode_rTreeModel::parent(const QModelIndex&) const { return QModelIndex(); }

int simpleMode_rTreeModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int simpleMode_rTreeModel::columnCount(const QModelIndex&) const { return OrganizerColumnCount; }

QVariant simpleMode_rTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return QVariant();
    const OrganizerRow& row = m_rows[size_t(index.row())];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case OrgName:
            return row.name;
        case OrgSize:
            return FormatSize(row.bytes);
        case OrgType:
            return int(row.type);
        case OrgPointer:
            return quint64(quintptr(row.entry));
        case OrgBytes:
            return row.bytes;
        case OrgVisible:
            return int(row.visible);
        case OrgPath:
            return row.path;
        case OrgEmpty:
            return QString();
        default:
            // Columns 7 to 156 land here; column 9 asks for attribute 2.
            return row.attributes.value(column - OrgFirstAttribute);
        }
    case Qt::DecorationRole:
        if (column == OrgName && row.type <= 1)
            return QIcon(QStringLiteral(":/Quillet_S/Resources/document_plain.png"));
        return QVariant();
    case Qt::TextAlignmentRole:
        if (column == OrgSize || column == OrgType)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    case Qt::CheckStateRole:
        if (column == OrgName)
            return row.checked ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    default:
        return QVariant();
    }
}

// Flips the row's mark whatever value is passed, and adjusts both totals by that row alone instead
// of counting the list again.
bool simpleMode_rTreeModel::setData(const QModelIndex& index, const QVariant&, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= int(m_rows.size()))
        return false;
    OrganizerRow& row = m_rows[size_t(index.row())];
    if (row.checked) {
        row.checked = 0;
        --checkedCount;
        checkedBytes -= row.bytes;
    } else {
        row.checked = 1;
        ++checkedCount;
        checkedBytes += row.bytes;
    }
    // The box is drawn in the name column, so only that cell is announced, even if index names
    // another column.
    const QModelIndex first = this->index(index.row(), OrgName);
    emit dataChanged(first, first, {Qt::CheckStateRole});
    emit checkEvalible_Recovery();
    return true;
}

QVariant simpleMode_rTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_header.size())
        return m_header[section];
    return QVariant();
}

bool simpleMode_rTreeModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || (role != Qt::EditRole && role != Qt::DisplayRole) || section < 0
        || section >= m_header.size())
        return false;
    m_header[section] = value.toString();
    return true;
}

Qt::ItemFlags simpleMode_rTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (index.column() == OrgName)
        return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

void simpleMode_rTreeModel::adoptRows(OrganizerRows rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    checkedCount = 0;
    checkedBytes = 0;
    // Rows may arrive already checked, so the totals are taken from them.
    for (const OrganizerRow& row : m_rows)
        if (row.checked) {
            ++checkedCount;
            checkedBytes += row.bytes;
        }
    endResetModel();
}

void simpleMode_rTreeModel::clearRows()
{
    beginResetModel();
    // The swap hands the storage to a temporary that dies at once; clear() would keep the capacity
    // allocated.
    OrganizerRows().swap(m_rows);
    checkedCount = 0;
    checkedBytes = 0;
    endResetModel();
}

void simpleMode_rTreeModel::setAllChecked(bool checked)
{
    if (checked) {
        // Rows already checked are passed over, so that they are not added to the totals twice.
        for (OrganizerRow& row : m_rows)
            if (row.visible == 1 && !row.checked) {
                row.checked = 1;
                ++checkedCount;
                checkedBytes += row.bytes;
            }
    } else {
        for (OrganizerRow& row : m_rows)
            row.checked = 0;
        checkedCount = 0;
        checkedBytes = 0;
    }
    // An empty list has no first or last index to report. checkEvalible_Recovery is not emitted
    // here, so the caller has to refresh what depends on the totals.
    if (!m_rows.empty())
        emit dataChanged(index(0, OrgName), index(int(m_rows.size()) - 1, OrgName), {Qt::CheckStateRole});
}

void simpleMode_rTreeModel::collectChecked(QVector<CEntry*>* entries, QStringList* paths) const
{
    for (const OrganizerRow& row : m_rows)
        if (row.checked && row.visible) {
            // Both lists grow together: the entry and the path of one row get the same position if
            // the lists start at equal length.
            entries->append(row.entry);
            paths->append(row.path);
        }
}

bool simpleMode_rTreeModel::hasCheckedRow() const
{
    return std::any_of(m_rows.begin(), m_rows.end(), [](const OrganizerRow& row) { return row.checked != 0; });
}

// Counts reserved rows as well as used ones; the text of names and paths is not included.
qsizetype simpleMode_rTreeModel::heapBytes() const
{
    qsizetype bytes = qsizetype(m_rows.capacity() * sizeof(OrganizerRow));
    for (const OrganizerRow& row : m_rows)
        bytes += row.attributes.heapBytes();
    return bytes;
}

// ---- Proxy ----

simpleMode_rProxy::simpleMode_rProxy(QObject* parent) : QSortFilterProxyModel(parent) {}

// setRowVisible sends no signal, so a changed flag takes effect when the proxy is made to filter
// again.
bool simpleMode_rProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    return sourceModel()->index(sourceRow, OrgVisible, sourceParent).data().toInt() != 0;
}

bool simpleMode_rProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    if (organizerSortColumn == OrgSize)
        return left.data().toULongLong() < right.data().toULongLong();
    // Text order applies to numbers as well: 10 comes before 9.
    return left.data().toString().compare(right.data().toString(), Qt::CaseInsensitive) < 0;
}

// ---- View ----

simpleMode_rTreeView::simpleMode_rTreeView(QWidget* parent) : QTreeView(parent)
{
    setObjectName(QStringLiteral("simpleMode_rTreeView"));
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setItemsExpandable(false);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    // The owner sorts on needSort, once per click.
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(true);
    connect(header(), &QHeaderView::sectionClicked, this, &simpleMode_rTreeView::SortBy);
}

void simpleMode_rTreeView::SortBy(int column)
{
    // Stored before the signal, because a slot that sorts at once makes lessThan read it.
    organizerSortColumn = column;
    emit needSort();
}

void simpleMode_rTreeView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    // The base class repaints the changed rows. The signal tells whether anything at all is still
    // selected, not what this change did.
    QTreeView::selectionChanged(selected, deselected);
    emit selectedFile(selectionModel() && selectionModel()->hasSelection());
}
