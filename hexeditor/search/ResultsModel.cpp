/*
 * A two-level tree model of search results: searches at the top, newest first, with their hits
 * below in offset order. A search's heap-allocated Criteria doubles as its identity: a hit's index
 * carries that address as its internal pointer, while a search's index carries null, and searchRow
 * turns the address back into the present row. New hits go to the search added last, so addSearch
 * has to come before addResult. Preview text is read from the storage once, when a hit is added,
 * and data afterwards serves the stored text.
 */
#include "ResultsModel.h"

#include "Storage.h"
#include "ValueParsers.h"

#include <QBitArray>

#include <algorithm>

namespace HexEditor {
namespace Search {

namespace {

// A preview shows up to this many bytes before a hit, and this many in all.
constexpr qint64 PreviewLead = 12;
constexpr qint64 PreviewLength = 48;
constexpr int MinimumOffsetDigits = 8;

bool lessOffset(const ResultsModel::Item& item, qint64 offset)
{
    return item.offset < offset;
}

}

ResultsModel::ResultsModel(Storage* storage, const QFont& font, QObject* parent)
    : QAbstractItemModel(parent), m_storage(storage), m_headers{tr("Offset"), tr("Preview")}, m_font(font),
      m_rawFont(QRawFont::fromFont(font))
{
    // Queued signals find argument types by their spelled name, so Item is registered both with
    // and without its namespaces.
    qRegisterMetaType<Item>("HexEditor::Search::ResultsModel::Item");
    qRegisterMetaType<Item>("ResultsModel::Item");
    qRegisterMetaType<Criteria*>("Criteria*");
    m_shownChars.resize(256);
    // One display character for each byte value, read as Latin-1. Control codes below 32 and
    // characters the font lacks become a dot, so a preview keeps one character per byte.
    for (int code = 0; code < 256; ++code) {
        const QChar ch(code);
        m_shownChars[code] = code < 32 || !m_rawFont.supportsCharacter(ch) ? QLatin1Char('.') : ch;
    }
    int decimalDigits = 1;
    int hexDigits = 1;
    digitCounts(storage ? storage->size() : 0, decimalDigits, hexDigits);
    // Wide enough for either base, so switching between hexadecimal and decimal keeps the column
    // width: counts of 10 and 9 digits give 10, counts of 4 and 3 give 8.
    m_offsetDigits = qMax(MinimumOffsetDigits, qMax(decimalDigits, hexDigits));
}

ResultsModel::~ResultsModel() = default;

// The model keeps its own copy of the criteria. Putting the new search at row 0 shifts the older
// ones down, which leaves indexes of their hits valid because these hold the criteria's address
// and not a row number.
void ResultsModel::addSearch(const Criteria& criteria)
{
    beginInsertRows(QModelIndex(), 0, 0);
    auto row = std::make_unique<SearchRow>();
    row->criteria = std::make_unique<Criteria>(criteria);
    m_current = row->criteria.get();
    m_searches.insert(m_searches.begin(), std::move(row));
    endInsertRows();
}

void ResultsModel::addResult(qint64 offset)
{
    // With no current search, as after clear, the lookup gives -1 and the hit is dropped.
    const int row = searchRow(m_current);
    if (row < 0 || offset < 0)
        return;
    SearchRow& search = *m_searches[size_t(row)];
    // Keeps the hits sorted and unique in whatever order they arrive. With 16 and 64 present, 32
    // goes in at row 1, and a second 64 is ignored.
    const auto at = std::lower_bound(search.hits.begin(), search.hits.end(), offset, lessOffset);
    if (at != search.hits.end() && at->offset == offset)
        return;
    const int hitRow = int(at - search.hits.begin());
    Item item{offset, preview(offset, search.criteria->pattern), search.criteria.get()};
    beginInsertRows(index(row, 0), hitRow, hitRow);
    search.hits.insert(search.hits.begin() + hitRow, std::move(item));
    endInsertRows();
    // The search row's text counts its hits.
    const QModelIndex searchIndex = index(row, 0);
    emit dataChanged(searchIndex, searchIndex, {Qt::DisplayRole});
}

QList<ResultsModel::Item> ResultsModel::results(const Criteria* criteria) const
{
    QList<Item> items;
    const int row = searchRow(criteria);
    if (row >= 0) {
        for (const Item& item : m_searches[size_t(row)]->hits)
            items << item;
    }
    return items;
}

// The offsets come out ascending because the hits are stored that way. An unknown search gives a
// default highlight.
SearchHighlight ResultsModel::highlight(const Criteria* criteria) const
{
    SearchHighlight highlight;
    const int row = searchRow(criteria);
    if (row < 0)
        return highlight;
    const SearchRow& search = *m_searches[size_t(row)];
    highlight.length = search.criteria->pattern.size();
    highlight.hits.reserve(int(search.hits.size()));
    for (const Item& item : search.hits)
        highlight.hits << quint64(item.offset);
    return highlight;
}

// Gives a default Item for a search row, and also for an index whose search or hit row is gone.
ResultsModel::Item ResultsModel::item(const QModelIndex& index) const
{
    if (!index.isValid() || !index.internalPointer())
        return Item();
    const int row = searchRow(static_cast<const Criteria*>(index.internalPointer()));
    if (row < 0 || index.row() >= int(m_searches[size_t(row)]->hits.size()))
        return Item();
    return m_searches[size_t(row)]->hits[size_t(index.row())];
}

// For a hit this is the criteria of the search it belongs to. The model keeps ownership, so the
// pointer is good only until that search is removed or the model is cleared.
Criteria* ResultsModel::criteriaAt(const QModelIndex& index) const
{
    if (!index.isValid())
        return nullptr;
    if (index.internalPointer())
        return static_cast<Criteria*>(index.internalPointer());
    return index.row() < int(m_searches.size()) ? m_searches[size_t(index.row())]->criteria.get() : nullptr;
}

// Compares addresses without reading through the pointer, so a caller can check one it has kept
// for some time.
bool ResultsModel::holds(const Criteria* criteria) const
{
    return criteria && searchRow(criteria) >= 0;
}

// Removing a hit leaves its search in place, even with no hits left, and refreshes the count in
// the search's text. Removing a search takes its hits and its criteria along.
void ResultsModel::remove(const QModelIndex& index)
{
    if (!index.isValid() || index.model() != this)
        return;
    if (index.internalPointer()) {
        const int row = searchRow(static_cast<const Criteria*>(index.internalPointer()));
        if (row < 0 || index.row() >= int(m_searches[size_t(row)]->hits.size()))
            return;
        std::deque<Item>& hits = m_searches[size_t(row)]->hits;
        beginRemoveRows(index.parent(), index.row(), index.row());
        hits.erase(hits.begin() + index.row());
        endRemoveRows();
        const QModelIndex searchIndex = this->index(row, 0);
        emit dataChanged(searchIndex, searchIndex, {Qt::DisplayRole});
        return;
    }
    if (index.row() >= int(m_searches.size()))
        return;
    beginRemoveRows(QModelIndex(), index.row(), index.row());
    m_searches.erase(m_searches.begin() + index.row());
    m_current = nullptr;
    endRemoveRows();
}

void ResultsModel::clear()
{
    beginResetModel();
    m_searches.clear();
    m_current = nullptr;
    endResetModel();
}

bool ResultsModel::hasResults() const
{
    return std::any_of(m_searches.begin(), m_searches.end(),
                       [](const std::unique_ptr<SearchRow>& row) { return !row->hits.empty(); });
}

void ResultsModel::setHexOffsets(bool on)
{
    // No row moves; the layout signals make views ask for the offset texts again.
    emit layoutAboutToBeChanged();
    m_hexOffsets = on;
    emit layoutChanged();
}

QModelIndex ResultsModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= columnCount())
        return QModelIndex();
    if (!parent.isValid())
        return row < int(m_searches.size()) ? createIndex(row, column) : QModelIndex();
    // Hits have no children, so a parent with an internal pointer is refused.
    if (parent.internalPointer() || parent.row() >= int(m_searches.size()))
        return QModelIndex();
    const SearchRow& search = *m_searches[size_t(parent.row())];
    return row < int(search.hits.size()) ? createIndex(row, column, search.criteria.get()) : QModelIndex();
}

QModelIndex ResultsModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || !child.internalPointer())
        return QModelIndex();
    // The search's row is looked up at each call, since inserting or removing searches changes it.
    const int row = searchRow(static_cast<const Criteria*>(child.internalPointer()));
    return row < 0 ? QModelIndex() : createIndex(row, 0);
}

int ResultsModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_searches.size());
    // By the usual tree model convention only column 0 has children.
    if (parent.internalPointer() || parent.column() != 0 || parent.row() >= int(m_searches.size()))
        return 0;
    return int(m_searches[size_t(parent.row())]->hits.size());
}

int ResultsModel::columnCount(const QModelIndex&) const
{
    return 2;
}

// Finds the search for both kinds of index: through the criteria address for a hit, by the row
// itself for a search. Null when the row no longer exists.
const ResultsModel::SearchRow* ResultsModel::rowOf(const QModelIndex& index) const
{
    const int row = index.internalPointer() ? searchRow(static_cast<const Criteria*>(index.internalPointer()))
                                            : index.row();
    return row >= 0 && row < int(m_searches.size()) ? m_searches[size_t(row)].get() : nullptr;
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const
{
    const SearchRow* search = index.isValid() ? rowOf(index) : nullptr;
    if (!search)
        return QVariant();
    const bool isHit = index.internalPointer() != nullptr;
    if (isHit && index.row() >= int(search->hits.size()))
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        if (!isHit)
            return index.column() == 0
                       ? tr("%1 (%2 hits)").arg(search->criteria->title()).arg(search->hits.size())
                       : QVariant();
        return index.column() == 0 ? offsetText(search->hits[size_t(index.row())].offset)
                                   : search->hits[size_t(index.row())].preview;
    case Qt::ToolTipRole:
        return search->criteria->description();
    case Qt::FontRole:
        if (!isHit) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_headers.size())
        return QVariant();
    return m_headers[section];
}

Qt::ItemFlags ResultsModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// A linear walk comparing addresses, never contents, so two searches with equal criteria stay
// distinct. Gives -1 for null or an unknown address.
int ResultsModel::searchRow(const Criteria* criteria) const
{
    if (!criteria)
        return -1;
    for (size_t row = 0; row < m_searches.size(); ++row) {
        if (m_searches[row]->criteria.get() == criteria)
            return int(row);
    }
    return -1;
}

QString ResultsModel::printable(const QByteArray& bytes) const
{
    QString text(bytes.size(), Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        text[i] = m_shownChars[quint8(bytes[i])];
    return text;
}

// The bytes around the hit, the hit's own bytes in bold: the disk's, not the
// pattern's, which a search ignoring case or a "Not" search does not match
// byte for byte. Bytes from the disk are text: they are escaped, never markup.
QString ResultsModel::preview(qint64 offset, const QByteArray& pattern) const
{
    // Near the start there is less to show before the hit: offset 5 gives a lead of 5 and starts
    // at 0, offset 100 gives 12 and starts at 88.
    const qint64 lead = qMin(offset, PreviewLead);
    const qint64 first = offset - lead;
    const quint64 size = m_storage ? m_storage->size() : 0;
    // Grows for long patterns so that the whole hit is covered: a lead of 12 with 4 pattern bytes
    // stays at 48, with 60 it becomes 72.
    const qint64 wanted = qMax(PreviewLength, lead + pattern.size());
    // Cut off at the end of the storage: first 88 and size 110 leave 22 bytes. Testing first
    // against size beforehand keeps the unsigned subtraction from wrapping. Without a storage the
    // size is 0, so the length is 0 and the read below is skipped.
    const qint64 length = quint64(first) >= size ? 0 : qint64(qMin<quint64>(quint64(wanted), size - quint64(first)));
    QBitArray unread;
    const QByteArray bytes = length > 0 ? m_storage->read(DiskArea(quint64(first), quint64(length)), false, &unread)
                                        : QByteArray();
    const QString before = printable(bytes.left(int(lead)));
    const QString hit = printable(bytes.mid(int(lead), pattern.size()));
    const QString after = bytes.size() > lead + pattern.size() ? printable(bytes.mid(int(lead + pattern.size())))
                                                                : QString();
    // The three parts are escaped separately, so the bold tags are the only markup in the result.
    return before.toHtmlEscaped() + QStringLiteral("<b>%1</b>").arg(hit.toHtmlEscaped()) + after.toHtmlEscaped();
}

QString ResultsModel::offsetText(qint64 offset) const
{
    // Padded with zeros to the common width: with 8 digits, offset 255 reads 000000FF or 00000255.
    return m_hexOffsets ? QStringLiteral("%1").arg(offset, m_offsetDigits, 16, QLatin1Char('0')).toUpper()
                        : QStringLiteral("%1").arg(offset, m_offsetDigits, 10, QLatin1Char('0'));
}

}
}
