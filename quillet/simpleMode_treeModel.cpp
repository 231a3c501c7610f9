/*
 * Shows a volume's files as a tree, with a second branch for files found by signatures.
 * buildVolumeBranch makes a detached branch from the entries, and adoptVolumeBranch swaps it into
 * the model inside a reset; addSignatureFile instead inserts rows one at a time into the live
 * tree. Filters only write the ColVisible cells, which the proxy reads, and check marks travel
 * down to visible children and up to parents before recount takes the totals anew. Several members
 * point into the tree, so removeTopRows clears them together with the rows.
 */
#include "simpleMode_treeModel.h"

#include "nameFromMetadata.h"

#include "Kernel/CEntry.h"
#include "Kernel/CScanner.h"
#include "Kernel/CVolume.h"
#include "Kernel/KernelHelpers.h"
#include "Kernel/KernelMemory.h"

#include <QHash>
#include <QHeaderView>
#include <QIcon>

#include <cstdio>

// simpleMode_treeView writes the clicked column here and simpleMode_Proxy compares by it; the
// proxy must be sorted in the direction treeSortDescending states, or folders would end up at the
// bottom.
int treeSortColumn = 0;
bool treeSortDescending = false;

namespace {

// Bits of CEntry::GetAttributes: the first marks an entry as deleted, the second as a folder; an
// entry can have both.
constexpr quint32 kDeletedAttribute = 0x80000000u;
constexpr quint32 kFolderAttribute = 0x10u;

QVariant kindCell(TreeRowKind kind) { return int(kind); }

QVector<QVariant> emptyCells()
{
    return QVector<QVariant>(TreeColumnCount, QVariant(QString()));
}

// A folder or branch row with zero totals.
QVector<QVariant> totalsRow(const QString& name, TreeRowKind kind, qint64 pointer)
{
    QVector<QVariant> cells = emptyCells();
    cells[ColName] = name;
    cells[ColTotalFiles] = 0u;
    cells[ColTotalSize] = FormatSize(0);
    cells[ColType] = kindCell(kind);
    cells[ColPointer] = pointer;
    cells[ColVisible] = 1;
    cells[ColBytes] = quint64(0);
    return cells;
}

// The local-time text of stored times (seconds since 1970, UTC; 0 and the
// found files' no-time mark are none).
// The system's zone rules are slow to consult, so the offset is looked up
// once per quarter of an hour: zones change their offset only on such bounds.
// Equal times share one text.
class TimeTexts {
public:
    QString text(quint32 seconds)
    {
        if (!CEntry::IsSetTime(seconds))
            return QString();
        const auto known = m_texts.constFind(seconds);
        if (known != m_texts.constEnd())
            return known.value();
        // The cache is dropped whole at 4096 texts, which bounds it without tracking age. Texts
        // already handed out stay valid, as QString shares its data by reference count.
        if (m_texts.size() >= 4096)
            m_texts.clear();
        return m_texts[seconds] = format(seconds);
    }

private:
    // Converts by integer arithmetic. With a zone offset of 0, 90061 seconds give day 1 and 3661
    // seconds, thus 1970-01-02 01:01:01.
    QString format(quint32 seconds)
    {
        const qint64 quarter = qint64(seconds) / 900;
        auto at = m_offsets.constFind(quarter);
        if (at == m_offsets.constEnd())
            at = m_offsets.insert(quarter, QDateTime::fromSecsSinceEpoch(quarter * 900, Qt::LocalTime).offsetFromUtc());
        const qint64 local = qint64(seconds) + at.value();
        // Civil date from days since 1970.
        qint64 days = local / 86400;
        int daySeconds = int(local % 86400);
        // Division rounds toward zero, so a local time before 1970 needs a borrow. 3600 seconds
        // with an offset of -18000 give -14400, which becomes 72000 seconds of day -1: 1969-12-31
        // 20:00:00.
        if (daySeconds < 0) {
            daySeconds += 86400;
            --days;
        }
        // Moves day 0 from 1970-01-01 to 0000-03-01. With years that begin in March the leap day
        // is the last day of the year and does not shift the months. Day 1 becomes 719469.
        days += 719468;
        // An era is 400 years or 146097 days, after which the calendar repeats. 719469 lies in era
        // 4, day 135081 of it.
        const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
        const unsigned dayOfEra = unsigned(days - era * 146097);
        // Takes the leap days out before dividing by 365: 135081 - 92 + 3 - 0 = 134992 gives year
        // 369 of the era, and the next line gives day 307 of that year.
        const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
        const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
        // Five months from March on have 153 days. Day 307 gives month index 10, where 0 is March,
        // and then day 2.
        const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
        const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
        // Index 10 and 11 are January and February, which belong to the next calendar year: 369 +
        // 1600 + 1 = 1970.
        const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
        const qint64 year = qint64(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u %02d:%02d:%02d", static_cast<long long>(year), month,
                      day, daySeconds / 3600, daySeconds / 60 % 60, daySeconds % 60);
        return QString::fromLatin1(buffer);
    }

    QHash<qint64, int> m_offsets;
    QHash<quint32, QString> m_texts;
};

// Equal sizes share one text.
class SizeTexts {
public:
    QString text(quint64 size)
    {
        const auto known = m_texts.constFind(size);
        if (known != m_texts.constEnd())
            return known.value();
        if (m_texts.size() >= 4096)
            m_texts.clear();
        return m_texts[size] = FormatSize(size);
    }

private:
    QHash<quint64, QString> m_texts;
};

// The caches live for one build and are passed down the recursion, so each build has its own and
// needs no lock.
struct Texts {
    TimeTexts times;
    SizeTexts sizes;
};

// What lies below a row, handed up by addEntryRows so that a folder can add up its children.
struct Totals {
    unsigned files = 0;
    quint64 bytes = 0;
};

// Text and plain number are set together: the view shows the text, the proxy sorts by ColBytes.
void setTotals(simpleMode_treeItem* item, const Totals& totals)
{
    item->setCell(ColTotalFiles, totals.files);
    item->setCell(ColTotalSize, FormatSize(totals.bytes));
    item->setCell(ColBytes, totals.bytes);
}

// Adds the entry's rows under parent; folderPath is the path of the folder
// that holds the entry, components joined by "/".
Totals addEntryRows(simpleMode_treeItem* parent, CEntry* entry, const QString& folderPath, VolumeBranch* branch,
                    Texts* texts)
{
    const quint32 attributes = entry->GetAttributes();
    const bool deleted = attributes & kDeletedAttribute;
    const bool folder = attributes & kFolderAttribute;
    auto* row = new simpleMode_treeItem;
    const QString name = entry->GetDisplayName();
    row->setText(ColName, name);
    // The times as the entry stores them (what its time getters turn into local time).
    row->setText(ColCreated, texts->times.text(entry->GetRawTime(1)));
    // Kept as a number for simpleMode_treeItem::entry to turn back, so the row is usable only
    // while the entry exists.
    row->setCell(ColPointer, quint64(quintptr(entry)));
    row->setCell(ColVisible, 1);
    row->setText(ColModified, texts->times.text(entry->GetRawTime(2)));
    row->setText(ColAccessed, texts->times.text(entry->GetRawTime(3)));
    parent->appendChild(row);
    Totals totals;
    if (folder) {
        row->setCell(ColType, kindCell(deleted ? TreeRowKind::DeletedFolder : TreeRowKind::Folder));
        // For a folder b inside a, folderPath is "a" and path becomes "a/b". The files in b then
        // get "a/b" in ColPath, without their own name; files at the top get an empty one.
        const QString path = folderPath.isEmpty() ? name : folderPath + QLatin1Char('/') + name;
        const int count = entry->GetChildCount();
        for (int i = 0; i < count; ++i) {
            auto* child = dynamic_cast<CEntry*>(entry->GetChild(i));
            if (!child)
                continue;
            const Totals below = addEntryRows(row, child, path, branch, texts);
            totals.files += below.files;
            totals.bytes += below.bytes;
        }
        setTotals(row, totals);
        return totals;
    }
    const quint64 size = entry->GetTotalSize();
    row->setText(ColTotalSize, texts->sizes.text(size));
    row->setCell(ColType, kindCell(deleted ? TreeRowKind::DeletedFile : TreeRowKind::File));
    row->setText(ColPath, folderPath);
    row->setCell(ColBytes, size);
    if (deleted)
        ++branch->lostFiles;
    else
        ++branch->liveFiles;
    totals.files = 1;
    totals.bytes = size;
    return totals;
}

}

// Parts with *, ? or [ become patterns for the whole name, other parts are searched for anywhere
// in it. For "a.jpg.bak", *.jpg fails but jpg matches.
NameMasks::NameMasks(const QStringList& parts)
{
    for (const QString& part : parts) {
        if (part.contains(QLatin1Char('*')) || part.contains(QLatin1Char('?')) || part.contains(QLatin1Char('[')))
            m_wildcards.append(QRegularExpression(QRegularExpression::wildcardToRegularExpression(part),
                                                  QRegularExpression::CaseInsensitiveOption));
        else
            m_pieces.append(part);
    }
}

bool NameMasks::matchesAny(const QString& name) const
{
    // No masks at all means no filter; adoptVolumeBranch relies on this.
    if (m_pieces.isEmpty() && m_wildcards.isEmpty())
        return true;
    for (const QString& piece : m_pieces)
        if (name.contains(piece, Qt::CaseInsensitive))
            return true;
    for (const QRegularExpression& wildcard : m_wildcards)
        if (wildcard.match(name).hasMatch())
            return true;
    return false;
}

// ---- Items ----

simpleMode_treeItem::simpleMode_treeItem(const QVector<QVariant>& cells, simpleMode_treeItem* parent)
    : m_cells(cells.begin(), cells.end()), m_parent(parent)
{
}

simpleMode_treeItem::simpleMode_treeItem() : m_cells(TreeColumnCount), m_parent(nullptr)
{
    for (QVariant& cell : m_cells)
        cell = QString();
}

// Deletes the whole subtree. A deleted item does not take itself off its parent's list, so a
// single child must not be deleted while it is still listed there.
simpleMode_treeItem::~simpleMode_treeItem() { qDeleteAll(m_children); }

void* simpleMode_treeItem::operator new(std::size_t size) { return KernelMemory::AllocateSmall(size); }

// Pairs with operator new above: the block has to go back with the size it was requested with.
void simpleMode_treeItem::operator delete(void* block, std::size_t size) { KernelMemory::ReleaseSmall(block, size); }

void simpleMode_treeItem::clearChildren()
{
    qDeleteAll(m_children);
    m_children.clear();
}

// Takes ownership. The stored row number stays right only while children are added at the end and
// removed all together; a change in the middle would need renumbering.
void simpleMode_treeItem::appendChild(simpleMode_treeItem* child)
{
    child->m_parent = this;
    child->m_row = m_children.size();
    m_children.append(child);
}

void simpleMode_treeItem::setCell(int column, const QVariant& value)
{
    if (column >= 0 && column < m_cells.size())
        m_cells[column] = value;
}

void simpleMode_treeItem::setCell(int column, QVariant&& value)
{
    if (column >= 0 && column < m_cells.size())
        m_cells[column] = std::move(value);
}

// The two top rows are neither folders nor files here, so code that starts at them handles them
// apart.
bool simpleMode_treeItem::isFolder() const
{
    const TreeRowKind k = kind();
    return k == TreeRowKind::Folder || k == TreeRowKind::DeletedFolder;
}

bool simpleMode_treeItem::isFile() const
{
    const TreeRowKind k = kind();
    return k == TreeRowKind::File || k == TreeRowKind::DeletedFile;
}

// Only for rows built from a CEntry. In the signature branch the same cell of group and type rows
// holds an id, and the top rows hold 0 and -1, so check isFile first, as collectFrom does.
CEntry* simpleMode_treeItem::entry() const
{
    return reinterpret_cast<CEntry*>(quintptr(cell(ColPointer).toULongLong()));
}

// ---- Model ----

simpleMode_treeModel::simpleMode_treeModel(QObject* parent) : QAbstractItemModel(parent)
{
    // The hidden root carries the headings as its cells, so their order must be that of the column
    // numbers; headerData and columnCount read them from there.
    QVector<QVariant> header;
    for (const char* text : {"Name", "Total Files", "Total Size", "Created", "Type", "Pointer", "Hidden", "Path", "sz",
                             "Modified", "Accessed/Deleted", ""})
        header << tr(text);
    m_root.reset(new simpleMode_treeItem(header));
}

simpleMode_treeModel::~simpleMode_treeModel() = default;

// Together with indexOf this maps between items and indexes: the invalid index stands for the
// root, and all others carry the item's pointer.
simpleMode_treeItem* simpleMode_treeModel::itemOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<simpleMode_treeItem*>(index.internalPointer()) : m_root.get();
}

QModelIndex simpleMode_treeModel::indexOf(simpleMode_treeItem* item) const
{
    if (!item || item == m_root.get())
        return QModelIndex();
    return createIndex(item->row(), 0, item);
}

QModelIndex simpleMode_treeModel::index(int row, int column, const QModelIndex& parent) const
{
    // Only column 0 has children, here and in rowCount, so a branch is not reported once for each
    // column.
    if (column < 0 || column >= TreeColumnCount || (parent.isValid() && parent.column() != 0))
        return QModelIndex();
    simpleMode_treeItem* child = itemOf(parent)->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex simpleMode_treeModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return QModelIndex();
    return indexOf(itemOf(index)->parent());
}

int simpleMode_treeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return itemOf(parent)->childCount();
}

int simpleMode_treeModel::columnCount(const QModelIndex&) const { return m_root->cellCount(); }

QVariant simpleMode_treeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const simpleMode_treeItem* item = itemOf(index);
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return item->cell(column);
    case Qt::DecorationRole: {
        if (column != ColName)
            return QVariant();
        // Indexed by the number of the row kind, so the order must follow TreeRowKind; numbers
        // outside 0 to 5 get no icon.
        static const char* const icons[] = {
            ":/Quillet_S/Resources/monitor.png",     ":/Quillet_S/Resources/folder_closed.png",
            ":/Quillet_S/Resources/document_plain_blue.png", ":/Quillet_S/Resources/folder_closedD.png",
            ":/Quillet_S/Resources/document_plain.png", ":/Quillet_S/Resources/text_tree.png"};
        const int kind = int(item->kind());
        return kind >= 0 && kind < 6 ? QIcon(QLatin1String(icons[kind])) : QVariant();
    }
    case Qt::TextAlignmentRole:
        if (column == ColTotalFiles || column == ColTotalSize || column == ColCreated || column == ColModified ||
            column == ColAccessed)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    case Qt::CheckStateRole: {
        if (column != ColName)
            return QVariant();
        // A top row without a visible child gets no check box: an empty QVariant for this role
        // draws none.
        if (item == volumeRow || item == signatureRow) {
            bool anyShown = false;
            for (int i = 0; i < item->childCount() && !anyShown; ++i)
                anyShown = item->child(i)->visible();
            if (!anyShown)
                return QVariant();
        }
        return item->checked ? Qt::Checked : Qt::Unchecked;
    }
    default:
        return QVariant();
    }
}

// Flips the mark whatever value is passed; the parents are worked out last, as they depend on the
// rows below.
bool simpleMode_treeModel::setData(const QModelIndex& index, const QVariant&, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid())
        return false;
    simpleMode_treeItem* item = itemOf(index);
    item->checked = item->checked ? 0 : 1;
    announce(item);
    if (item->childCount() > 0) {
        for (int i = 0; i < item->childCount(); ++i)
            pushCheckDown(item->child(i), item->checked);
        announceChildren(item);
    }
    if (item->parent() && item->parent() != m_root.get())
        pullCheckUp(item->parent());
    // For other rows pullCheckUp ends at the branch row and recounts there; a branch row itself
    // skipped that step.
    if (item == volumeRow || item == signatureRow)
        recount();
    return true;
}

QVariant simpleMode_treeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_root->cell(section);
    return QVariant();
}

Qt::ItemFlags simpleMode_treeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (index.column() == ColName)
        return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QString simpleMode_treeModel::timeText(const QDateTime& time)
{
    if (!time.isValid())
        return QString();
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Runs without a model object and touches no model, which lets the fill thread call it.
VolumeBranch simpleMode_treeModel::buildVolumeBranch(CVolume* volume)
{
    VolumeBranch branch;
    // A branch without a row makes adoptVolumeBranch leave the tree empty.
    if (!volume)
        return branch;
    QVector<QVariant> cells = totalsRow(volume->GetDisplayName(), TreeRowKind::Volume, 0);
    branch.row.reset(new simpleMode_treeItem(cells));
    Totals totals;
    Texts texts;
    if (CEntry* root = volume->GetRootEntry()) {
        const int count = root->GetChildCount();
        for (int i = 0; i < count; ++i) {
            auto* child = dynamic_cast<CEntry*>(root->GetChild(i));
            // The system's own folder at the top is never shown.
            if (!child || child->GetDisplayName().startsWith(QLatin1String("System Volume Information")))
                continue;
            const Totals below = addEntryRows(branch.row.get(), child, QString(), &branch, &texts);
            totals.files += below.files;
            totals.bytes += below.bytes;
        }
    }
    setTotals(branch.row.get(), totals);
    return branch;
}

// The old rows, the signature branch included, go in the same reset as the new ones come, so views
// see one change.
void simpleMode_treeModel::adoptVolumeBranch(VolumeBranch branch)
{
    beginResetModel();
    removeTopRows();
    liveFiles = branch.liveFiles;
    lostFiles = branch.lostFiles;
    if (branch.row) {
        volumeRow = branch.row.release();
        m_root->appendChild(volumeRow);
        // With no masks this applies just filterMode to the new rows. No signal is needed inside
        // the reset.
        filterBranch(volumeRow, NameMasks(QStringList()), false);
    }
    endResetModel();
}

void simpleMode_treeModel::fillFromVolume(CVolume* volume) { adoptVolumeBranch(buildVolumeBranch(volume)); }

// Call only inside a reset. Each pointer and index cleared here would otherwise lead to a deleted
// row, and an empty m_groupRows makes addSignatureFile start over.
void simpleMode_treeModel::removeTopRows()
{
    m_root->clearChildren();
    m_groupRows.clear();
    m_typeRows.clear();
    volumeRow = nullptr;
    signatureRow = nullptr;
    signatureIndex = QModelIndex();
    checkedCount = 0;
    checkedBytes = 0;
}

void simpleMode_treeModel::resetTree()
{
    beginResetModel();
    removeTopRows();
    endResetModel();
}

simpleMode_treeItem* simpleMode_treeModel::appendRow(simpleMode_treeItem* parent, QVector<QVariant> cells)
{
    const int row = parent->childCount();
    beginInsertRows(indexOf(parent), row, row);
    auto* item = new simpleMode_treeItem(cells);
    parent->appendChild(item);
    endInsertRows();
    return item;
}

void simpleMode_treeModel::addToTotals(simpleMode_treeItem* item, quint64 size)
{
    item->setCell(ColTotalFiles, item->cell(ColTotalFiles).toUInt() + 1);
    const quint64 bytes = item->cell(ColBytes).toULongLong() + size;
    item->setCell(ColBytes, bytes);
    item->setCell(ColTotalSize, FormatSize(bytes));
    announce(item, ColEmpty);
}

// Adds one found file under signature branch, group and type, making the rows on that way that do
// not exist yet.
void simpleMode_treeModel::addSignatureFile(CEntry* entry, cScanner* scanner, quint64 size, int typeIndex)
{
    if (!scanner || typeIndex < 0)
        return;
    QString extension;
    int groupId = -1;
    scanner->GetFileTypeInfo(unsigned(typeIndex), nullptr, &extension, &groupId);

    // No group yet means the first file since the tree was emptied, so the attribute tally starts
    // anew.
    if (m_groupRows.isEmpty()) {
        extendedAttributes.clear();
        if (!signatureRow) {
            signatureRow = appendRow(m_root.get(),
                                     totalsRow(tr("Files found by Signatures"), TreeRowKind::SignatureBranch, -1));
            signatureIndex = indexOf(signatureRow);
        }
    }
    simpleMode_treeItem* group = nullptr;
    for (const Lookup& lookup : m_groupRows)
        if (lookup.id == groupId)
            group = lookup.item;
    if (!group) {
        QString groupName;
        for (unsigned g = 0; g < scanner->GetGroupCount() && groupName.isEmpty(); ++g) {
            int id = -1;
            const QString name = scanner->GetGroupName(g, nullptr, &id);
            if (id == groupId)
                groupName = name;
        }
        // The user's templates that name no group.
        if (groupName.isEmpty() && groupId < 0)
            groupName = tr("User Templates");
        // The pointer cell takes the group id here and the type index below, not an address.
        group = appendRow(signatureRow, totalsRow(groupName, TreeRowKind::DeletedFolder, groupId));
        m_groupRows.append({group, groupId});
    }
    simpleMode_treeItem* type = nullptr;
    for (const Lookup& lookup : m_typeRows)
        if (lookup.id == typeIndex)
            type = lookup.item;
    if (!type) {
        type = appendRow(group, totalsRow(extension, TreeRowKind::DeletedFolder, typeIndex));
        m_typeRows.append({type, typeIndex});
    }

    // Without an entry the group and type rows exist, but no file is counted.
    if (!entry)
        return;
    const QString entryExtension = entry->GetExtension();
    static const QStringList renamed{"MP3", "XLS", "XLSX", "DOC", "DOCX", "$FILE"};
    // Must come before the cells are filled, as ColName takes the display name after renaming. An
    // empty result from nameFromMetadata keeps the old name.
    if (renamed.contains(entryExtension.toUpper())) {
        const QString base = nameFromMetadata(entry);
        if (!base.isEmpty())
            entry->SetName(base + QLatin1Char('.') + entryExtension);
    }
    QVector<QVariant> cells = emptyCells();
    cells[ColName] = entry->GetDisplayName();
    cells[ColTotalSize] = FormatSize(size);
    cells[ColCreated] = timeText(entry->GetCreationTime());
    cells[ColType] = kindCell(TreeRowKind::DeletedFile);
    cells[ColPointer] = quint64(quintptr(entry));
    cells[ColVisible] = 1;
    cells[ColPath] = group->cell(ColName).toString() + QLatin1Char('/') + type->cell(ColName).toString();
    cells[ColBytes] = size;
    appendRow(type, std::move(cells));
    for (simpleMode_treeItem* item : {signatureRow, group, type})
        addToTotals(item, size);

    QStringList names;
    QVector<QVariant> values;
    entry->GetInternalProperties(&names, &values, nullptr);
    for (int i = 0; i < names.size() && i < values.size(); ++i) {
        if (names[i].isEmpty())
            continue;
        QString value = values[i].toString();
        value.remove(QLatin1Char('\n'));
        if (value.isEmpty())
            continue;
        const QString name = names[i].toUpper();
        bool found = false;
        // value is a tally of how often the name occurred with text, compared in upper case. When
        // the list is full, known names still count but new ones are left out.
        for (ExtendedAttribute& attribute : extendedAttributes)
            if (attribute.name == name) {
                ++attribute.value;
                found = true;
                break;
            }
        if (!found && extendedAttributes.size() < MaxExtendedAttributes)
            extendedAttributes.append({name, 1});
    }
}

QStringList simpleMode_treeModel::filterParts(const QString& text)
{
    QStringList parts;
    if (text.isEmpty())
        return parts;
    // "*.jpg; report ;;" gives "*.jpg" and "report": one space goes at each end, and empty parts
    // are dropped, so stray separators do not match everything.
    for (QString part : text.split(QLatin1Char(';'), Qt::KeepEmptyParts, Qt::CaseSensitive)) {
        if (part.startsWith(QLatin1Char(' ')))
            part.remove(0, 1);
        if (part.endsWith(QLatin1Char(' ')))
            part.chop(1);
        if (!part.isEmpty())
            parts << part;
    }
    return parts;
}

// Writes only ColVisible and sends no signal: the proxy has to filter again, and refreshChecks
// brings the folders' marks in line.
void simpleMode_treeModel::applyNameFilter(const QString& text, simpleMode_treeItem* top, bool namesOnly)
{
    if (top)
        filterBranch(top, NameMasks(filterParts(text)), namesOnly);
}

// Works from the bottom up: a folder is shown if something below it is, whatever its own name, and
// an empty folder is hidden. The flag of item itself is left to the caller.
bool simpleMode_treeModel::filterBranch(simpleMode_treeItem* item, const NameMasks& masks, bool namesOnly)
{
    bool anyVisible = false;
    for (int i = 0; i < item->childCount(); ++i) {
        simpleMode_treeItem* child = item->child(i);
        bool shown;
        if (child->isFolder()) {
            shown = filterBranch(child, masks, namesOnly);
        } else if (namesOnly) {
            shown = masks.matchesAny(child->cell(ColName).toString());
        } else {
            // filterMode 1 hides deleted files and 2 hides the others; namesOnly skips this test.
            const bool deleted = child->kind() == TreeRowKind::DeletedFile;
            if ((filterMode == 1 && deleted) || (filterMode == 2 && !deleted))
                shown = false;
            else
                shown = masks.matchesAny(child->cell(ColName).toString());
        }
        child->setCell(ColVisible, shown ? 1 : 0);
        anyVisible = anyVisible || shown;
    }
    return anyVisible;
}

void simpleMode_treeModel::announce(simpleMode_treeItem* item, int lastColumn)
{
    const QModelIndex index = indexOf(item);
    if (index.isValid())
        emit dataChanged(index, index.sibling(index.row(), lastColumn));
}

void simpleMode_treeModel::announceChildren(simpleMode_treeItem* item)
{
    if (item->childCount() == 0)
        return;
    emit dataChanged(indexOf(item->child(0)), indexOf(item->child(item->childCount() - 1)));
}

void simpleMode_treeModel::pushCheckDown(simpleMode_treeItem* item, quint8 flag)
{
    // A hidden row keeps its mark, and so does everything below it.
    if (!item->visible())
        return;
    item->checked = flag;
    for (int i = 0; i < item->childCount(); ++i)
        pushCheckDown(item->child(i), flag);
    if (item->isFolder())
        announceChildren(item);
}

// Works out each parent from its visible children up to the branch row: one checked child is
// enough to check the parent, and unchecking the last one clears it.
void simpleMode_treeModel::pullCheckUp(simpleMode_treeItem* item)
{
    for (;;) {
        quint8 flag = 0;
        for (int i = 0; i < item->childCount() && !flag; ++i)
            flag = item->child(i)->checked && item->child(i)->visible();
        item->checked = flag;
        announce(item);
        if (item == volumeRow || item == signatureRow) {
            recount();
            return;
        }
        if (!item->parent() || item->parent() == m_root.get())
            return;
        item = item->parent();
    }
}

void simpleMode_treeModel::recount()
{
    checkedCount = 0;
    checkedBytes = 0;
    if (volumeRow)
        countChecked(volumeRow);
    if (signatureRow)
        countChecked(signatureRow);
    emit checkEvalible_Recovery();
}

void simpleMode_treeModel::countChecked(simpleMode_treeItem* item)
{
    for (int i = 0; i < item->childCount(); ++i) {
        simpleMode_treeItem* child = item->child(i);
        // Skips everything below an unchecked folder, which relies on the parents of a checked
        // file being checked too; pullCheckUp sees to that after a click.
        if (!child->checked)
            continue;
        if (child->isFolder()) {
            countChecked(child);
        } else if (child->visible()) {
            ++checkedCount;
            checkedBytes += child->cell(ColBytes).toULongLong();
        }
    }
}

void simpleMode_treeModel::setBranchChecked(const QModelIndex& index, bool checked)
{
    if (!index.isValid())
        return;
    simpleMode_treeItem* item = itemOf(index);
    item->checked = checked ? 1 : 0;
    for (int i = 0; i < item->childCount(); ++i)
        pushCheckDown(item->child(i), item->checked);
    announce(item);
    announceChildren(item);
    recount();
}

void simpleMode_treeModel::refreshChecks(simpleMode_treeItem* top)
{
    if (!top)
        return;
    refreshBranchChecks(top);
    recount();
}

// Unlike pullCheckUp, goes through the whole branch. Files keep their marks: a folder with one
// hidden checked file and one visible unchecked file becomes unchecked, and is checked again by a
// refresh once the first file is shown.
bool simpleMode_treeModel::refreshBranchChecks(simpleMode_treeItem* item)
{
    if (item->childCount() == 0)
        return item->checked && item->visible();
    bool any = false;
    for (int i = 0; i < item->childCount(); ++i) {
        simpleMode_treeItem* child = item->child(i);
        const bool ticked = refreshBranchChecks(child);
        if (ticked && child->visible())
            any = true;
    }
    if (quint8(any) != item->checked) {
        item->checked = any ? 1 : 0;
        announce(item);
    }
    return any;
}

// Looking at the top rows is enough while marks are carried up to them.
bool simpleMode_treeModel::hasCheckedRow() const
{
    for (int i = 0; i < m_root->childCount(); ++i)
        if (m_root->child(i)->checked)
            return true;
    return false;
}

void simpleMode_treeModel::collectChecked(QVector<CEntry*>* entries, QStringList* paths) const
{
    for (int i = 0; i < m_root->childCount(); ++i)
        if (m_root->child(i)->checked)
            collectFrom(m_root->child(i), entries, paths);
}

void simpleMode_treeModel::collectFrom(simpleMode_treeItem* item, QVector<CEntry*>* entries, QStringList* paths) const
{
    for (int i = 0; i < item->childCount(); ++i) {
        simpleMode_treeItem* child = item->child(i);
        if (!child->checked || !child->visible())
            continue;
        if (child->isFolder()) {
            collectFrom(child, entries, paths);
        } else if (child->isFile()) {
            // Entry and path are appended in pairs, so equal positions belong together.
            entries->append(child->entry());
            paths->append(child->cell(ColPath).toString());
        }
    }
}

// ---- Proxy ----

simpleMode_Proxy::simpleMode_Proxy(QObject* parent) : QSortFilterProxyModel(parent) {}

bool simpleMode_Proxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    // filterBranch does not touch the flag of the row it starts from, so the branch rows stay in
    // view even when a filter hides all below.
    return sourceModel()->index(sourceRow, ColVisible, sourceParent).data().toInt() != 0;
}

bool simpleMode_Proxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // 0 is for the volume and folders, 1 for files and the signature branch. Descending, a file
    // (1) counts as less than a folder (0), and the reversed order then puts the folder first.
    const auto rowClass = [](const QModelIndex& index) {
        const auto kind = TreeRowKind(index.sibling(index.row(), ColType).data().toInt());
        return kind == TreeRowKind::Volume || kind == TreeRowKind::Folder || kind == TreeRowKind::DeletedFolder ? 0
                                                                                                                : 1;
    };
    const int leftClass = rowClass(left);
    const int rightClass = rowClass(right);
    // The view turns a descending sort around: folders stay on top both ways.
    if (leftClass != rightClass)
        return treeSortDescending ? leftClass > rightClass : leftClass < rightClass;
    switch (treeSortColumn) {
    case ColTotalFiles:
        return left.sibling(left.row(), ColTotalFiles).data().toLongLong() <
               right.sibling(right.row(), ColTotalFiles).data().toLongLong();
    case ColTotalSize:
        return left.sibling(left.row(), ColBytes).data().toULongLong() <
               right.sibling(right.row(), ColBytes).data().toULongLong();
    default:
        // The times are written year first, so text order is also time order.
        return left.sibling(left.row(), treeSortColumn)
                   .data()
                   .toString()
                   .compare(right.sibling(right.row(), treeSortColumn).data().toString(), Qt::CaseInsensitive) < 0;
    }
}

// ---- View ----

simpleMode_treeView::simpleMode_treeView(QWidget* parent) : QTreeView(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("simpleMode_treeView"));
    resize(400, 300);
    setFrameShape(QFrame::NoFrame);
    setFrameShadow(QFrame::Plain);
    setUniformRowHeights(true);
    setSortingEnabled(true);
    connect(header(), &QHeaderView::sectionClicked, this, &simpleMode_treeView::SortBy);
}

void simpleMode_treeView::SortBy(int column)
{
    treeSortColumn = column;
    emit needSort();
}

void simpleMode_treeView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    // Reports whether any row is selected now, not just among the rows of this change.
    QTreeView::selectionChanged(selected, deselected);
    emit selectedFile(selectionModel() && selectionModel()->hasSelection());
}
