/*
 * Keeps the bookmarks of one storage in a map sorted by offset and shows them as a flat table of
 * name and offset. A row is a mark's position in that map, so rows shift as marks come and go,
 * while the current mark is remembered by offset. Navigation picks the next or previous enabled
 * mark, wraps at the ends and makes the result current. Edits call save(), and saveXml() merges
 * the marks into the settings group chosen by m_identity, with m_removed telling which stored
 * marks to drop. The constructor loads nothing; loadXml() or followStorage() brings in stored
 * marks.
 */
#include "BookmarksModel.h"

#include "FileIcon.h"
#include "StorageKinds.h"
#include "ValueParsers.h"

#include "Kernel/CDevice.h"
#include "Kernel/CEntry.h"
#include "Kernel/CPartition.h"
#include "Kernel/CVolume.h"

#include <QFont>
#include <QIcon>

namespace HexEditor {

namespace {

// Offsets are padded to at least this many digits, so a small storage still gets a steady column
// width.
constexpr int MinimumDigits = 8;

// Builds the text under which bookmarks are stored, from the most lasting trait available: image
// file names, then model and serial number, then platform name, key and size. Changing a format
// here cuts existing settings off from their storage.
QString deviceIdentity(CDevice* device)
{
    if (!device)
        return QStringLiteral("none");
    QStringList files;
    device->GetImageFiles(nullptr, nullptr, &files);
    if (!files.isEmpty())
        return QStringLiteral("image:") + files.join(QLatin1Char('|'));
    const PlatformDeviceInfo& info = device->GetInfo();
    // Both values go into one arg() call, so a "%2" inside the model text is not taken for a
    // placeholder.
    if (!device->GetSerialNumber().isEmpty())
        return QStringLiteral("disk:%1/%2").arg(info.model, device->GetSerialNumber());
    return QStringLiteral("device:%1/%2/%3").arg(device->GetPlatformName()).arg(info.DeviceKey()).arg(info.totalSectors);
}

// The first sector tells partitions of one device apart, as in "disk:M/S@2048". If the partition's
// device is no CDevice, the first part is "none".
QString partitionIdentity(CPartition* partition)
{
    if (!partition)
        return QStringLiteral("none");
    return QStringLiteral("%1@%2").arg(deviceIdentity(dynamic_cast<CDevice*>(partition->GetDevice())))
        .arg(partition->GetFirstSector());
}

}

// Two views with the same identity share their bookmarks, so the result must depend on whose
// offsets are shown, not on which object shows them.
QString storageIdentity(Storage* storage)
{
    if (auto* device = dynamic_cast<StorageDevice*>(storage))
        return deviceIdentity(device->device());
    if (auto* partition = dynamic_cast<StoragePartition*>(storage))
        return partitionIdentity(partition->partition());
    // A volume is shown over its partition: the same bytes, the same marks.
    if (auto* volume = dynamic_cast<StorageVolume*>(storage))
        return partitionIdentity(volume->partition());
    if (auto* file = dynamic_cast<StorageFile*>(storage)) {
        // Shown in the disk or its partition, a file's bytes are theirs, and
        // so are the marks: a file offset would land on another byte there.
        if (file->viewMode() == FileViewDisk)
            return deviceIdentity(file->device());
        if (file->viewMode() == FileViewPartition)
            return partitionIdentity(file->partition());
        // In its own view a file gets its partition, path and id, since its offsets start at its
        // own first byte. Without an entry the path is empty and the id 0.
        CEntry* entry = file->entry();
        return QStringLiteral("%1:%2#%3")
            .arg(partitionIdentity(file->partition()), entry ? entry->GetPath() : QString())
            .arg(entry ? entry->GetId() : 0);
    }
    return storage ? storage->displayName() : QStringLiteral("none");
}

BookmarksModel::BookmarksModel(Storage* storage, QObject* parent)
    : QAbstractItemModel(parent), m_identity(storageIdentity(storage))
{
    setDigits(storage);
}

void BookmarksModel::setDigits(Storage* storage)
{
    // A storage of size 0 or none at all still passes through the minimum: a count of 4 is raised
    // to 8, while 12 stays 12.
    digitCounts(storage ? storage->size() : 0, m_decimalDigits, m_hexDigits);
    m_decimalDigits = qMax(m_decimalDigits, MinimumDigits);
    m_hexDigits = qMax(m_hexDigits, MinimumDigits);
}

BookmarksModel::Bookmark BookmarksModel::noBookmark()
{
    // The offset -1 marks "no bookmark"; callers have to test for it, as the name is translated
    // and enabled is true.
    return Bookmark{tr("Unknown"), -1, true};
}

// --- Rows ----------------------------------------------------------------

int BookmarksModel::rowOf(Marks::const_iterator it) const
{
    return it == m_marks.end() ? -1 : int(std::distance(m_marks.begin(), it));
}

// Walks the map from its start, so the cost grows with the row. A row out of range gives end(),
// which makeCurrent() takes as "nothing current".
BookmarksModel::Marks::const_iterator BookmarksModel::atRow(int row) const
{
    if (row < 0 || row >= count())
        return m_marks.end();
    return std::next(m_marks.begin(), row);
}

void BookmarksModel::makeCurrent(Marks::const_iterator it)
{
    // Read before m_current changes, so that both the row losing the bold font and the one gaining
    // it are repainted. After an erased current mark it is -1 and skipped.
    const int previous = currentRow();
    m_hasCurrent = it != m_marks.end();
    // The offset is stored rather than a row or iterator, so inserting or erasing other marks
    // leaves it valid.
    m_current = m_hasCurrent ? it->first : 0;
    for (int row : {previous, currentRow()})
        if (row >= 0)
            emit dataChanged(index(row, 0), index(row, 1));
}

BookmarksModel::Bookmark BookmarksModel::takeAsCurrent(Marks::const_iterator it)
{
    makeCurrent(it);
    return it == m_marks.end() ? noBookmark() : it->second;
}

BookmarksModel::Marks::const_iterator BookmarksModel::firstEnabledFrom(Marks::const_iterator from) const
{
    for (auto it = from; it != m_marks.end(); ++it)
        if (it->second.enabled)
            return it;
    return m_marks.end();
}

int BookmarksModel::currentRow() const
{
    return m_hasCurrent ? rowOf(m_marks.find(m_current)) : -1;
}

BookmarksModel::Bookmark BookmarksModel::currentBookmark() const
{
    const auto it = m_hasCurrent ? m_marks.find(m_current) : m_marks.end();
    return it == m_marks.end() ? noBookmark() : it->second;
}

QString BookmarksModel::offsetText(quint64 offset) const
{
    // With 8 digits, offset 255 reads 000000FF in hex and 00000255 in decimal.
    return m_hexOffsets ? QStringLiteral("%1").arg(offset, m_hexDigits, 16, QLatin1Char('0')).toUpper()
                        : QStringLiteral("%1").arg(offset, m_decimalDigits, 10, QLatin1Char('0'));
}

// --- Operations ----------------------------------------------------------

QVector<BookmarksModel::Bookmark> BookmarksModel::bookmarksIn(quint64 first, quint64 last) const
{
    QVector<Bookmark> found;
    // Both ends are included: marks at 100, 200 and 300 asked for 100 to 200 give the first two.
    // Disabled marks are returned as well.
    for (auto it = m_marks.lower_bound(first); it != m_marks.end() && it->first <= last; ++it)
        found.append(it->second);
    return found;
}

void BookmarksModel::toggleBookmark(quint64 offset)
{
    // This value is the "no bookmark" offset of noBookmark(), so a mark there could not be told
    // from none.
    if (qint64(offset) == -1)
        return;
    auto it = m_marks.find(offset);
    int row = 0;
    if (it != m_marks.end()) {
        row = rowOf(it);
        beginRemoveRows(QModelIndex(), row, row);
        m_marks.erase(it);
        // Remembered until the next saveXml(), which would otherwise bring the mark back from the
        // stored group.
        m_removed.insert(offset);
        endRemoveRows();
    } else {
        // The new row is that of the first mark at or after the offset, and it must be known
        // before beginInsertRows(). With marks at 100 and 300, offset 200 gets row 1; for 400
        // there is no such mark, and the row becomes the count, 2.
        row = rowOf(m_marks.lower_bound(offset));
        if (row < 0)
            row = count();
        beginInsertRows(QModelIndex(), row, row);
        // The counter is not stepped back when a mark is removed, so a new default name does not
        // reuse the last number.
        m_marks[offset] = Bookmark{tr("Bookmark%1").arg(m_nameCounter++), qint64(offset), true};
        m_removed.remove(offset);
        endInsertRows();
    }
    // After an insertion this is the new mark. After a removal it is the mark that moved into the
    // row, enabled or not, or none if the last row went.
    makeCurrent(atRow(row));
    save();
}

void BookmarksModel::removeBookmark(quint64 offset)
{
    const auto it = m_marks.find(offset);
    if (it == m_marks.end())
        return;
    const int row = rowOf(it);
    beginRemoveRows(QModelIndex(), row, row);
    const auto following = m_marks.erase(it);
    m_removed.insert(offset);
    endRemoveRows();
    // Unlike toggleBookmark(), this looks for an enabled mark after the removed one and then from
    // the start. With 100, a disabled 200 and 300, removing 100 makes 300 current.
    auto next = firstEnabledFrom(following);
    if (next == m_marks.end())
        next = firstEnabledFrom(m_marks.begin());
    makeCurrent(next);
    save();
}

BookmarksModel::Bookmark BookmarksModel::nextBookmark(quint64 offset)
{
    // upper_bound skips a mark at the offset itself, so repeated calls advance. Past the last
    // enabled mark the search wraps, and a lone enabled mark is returned again.
    auto found = firstEnabledFrom(m_marks.upper_bound(offset));
    if (found == m_marks.end())
        found = firstEnabledFrom(m_marks.begin());
    return takeAsCurrent(found);
}

BookmarksModel::Bookmark BookmarksModel::previousBookmark(quint64 offset)
{
    auto found = m_marks.cend();
    auto last = m_marks.cend();
    // The loop runs to the end because last must become the final enabled mark, used for wrapping.
    // With marks at 100, 200 and 300, offset 200 gives 100, and offset 100 gives 300.
    for (auto it = m_marks.cbegin(); it != m_marks.cend(); ++it) {
        if (!it->second.enabled)
            continue;
        last = it;
        if (it->first < offset)
            found = it;
    }
    return takeAsCurrent(found != m_marks.cend() ? found : last);
}

BookmarksModel::Bookmark BookmarksModel::bookmarkAt(int row) const
{
    // A negative row, as a view without a selection may report, means the first mark; a row past
    // the end gives noBookmark().
    const auto it = atRow(row < 0 ? 0 : row);
    return it == m_marks.end() ? noBookmark() : it->second;
}

int BookmarksModel::selectBookmarkAt(quint64 offset)
{
    auto it = m_marks.find(offset);
    // A disabled mark counts as absent: the current mark is cleared and -1 returned.
    if (it != m_marks.end() && !it->second.enabled)
        it = m_marks.end();
    makeCurrent(it);
    return rowOf(it);
}

void BookmarksModel::setCurrentRow(int row)
{
    makeCurrent(atRow(row < 0 ? 0 : row));
}

void BookmarksModel::setHexOffsets(bool on)
{
    // The text of the whole offset column changes, so views are told to lay out again instead of
    // receiving one signal per row.
    emit layoutAboutToBeChanged();
    m_hexOffsets = on;
    emit layoutChanged();
}

// --- Item model ----------------------------------------------------------

QModelIndex BookmarksModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= count() || column < 0 || column > 1)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex BookmarksModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int BookmarksModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent has no rows, which keeps tree views from looking for children below a
    // bookmark.
    return parent.isValid() ? 0 : count();
}

int BookmarksModel::columnCount(const QModelIndex&) const
{
    return 2;
}

QVariant BookmarksModel::data(const QModelIndex& index, int role) const
{
    const auto it = index.isValid() ? atRow(index.row()) : m_marks.end();
    if (it == m_marks.end())
        return QVariant();
    const Bookmark& mark = it->second;
    // Answered before the column is looked at, so both columns give the raw signed offset, free of
    // the padding and base of the shown text.
    if (role == Qt::UserRole)
        return QVariant::fromValue(mark.offset);
    if (index.column() == 1)
        return role == Qt::DisplayRole || role == Qt::EditRole ? offsetText(it->first) : QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return mark.name;
    case Qt::CheckStateRole:
        return mark.enabled ? Qt::Checked : Qt::Unchecked;
    case Qt::DecorationRole:
        return fileIcon(QStringLiteral(":/hexeditor/bookmarks/bookmark"));
    case Qt::FontRole:
        if (m_hasCurrent && m_current == it->first) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return QVariant();
    default:
        return QVariant();
    }
}

bool BookmarksModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const auto it = index.isValid() && index.column() == 0 ? atRow(index.row()) : m_marks.end();
    if (it == m_marks.end() || (role != Qt::EditRole && role != Qt::CheckStateRole))
        return false;
    // atRow() gives a read-only iterator, so the mark is fetched again by its key. The key is
    // known to exist, so this adds nothing.
    Bookmark& mark = m_marks[it->first];
    if (role == Qt::EditRole)
        mark.name = value.toString();
    else
        mark.enabled = value.toInt() == Qt::Checked;
    emit dataChanged(index, index);
    save();
    return true;
}

Qt::ItemFlags BookmarksModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractItemModel::flags(index);
    if (index.isValid() && index.column() == 0)
        flags |= Qt::ItemIsEditable | Qt::ItemIsUserCheckable;
    return flags;
}

QVariant BookmarksModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    if (section == 0)
        return tr("Bookmark");
    return section == 1 ? tr("Offset") : QVariant();
}

// --- Settings ------------------------------------------------------------

SettingsXmlElement BookmarksModel::ownGroup(SettingsXmlElement root) const
{
    // The identity chooses the group, so m_identity must be set before marks are read or written.
    return root.child(QStringLiteral("bookmarks")).childByAttribute(QStringLiteral("storage"), QStringLiteral("id"),
                                                                     m_identity, true);
}

namespace {

// Adds to the map without clearing it: an offset already present is overwritten, and of two stored
// items with one offset the later wins. Missing attributes fall back to the name "Bookmark",
// offset 0 and enabled.
void readInto(SettingsXmlElement group, std::map<quint64, BookmarkSource::Bookmark>& marks)
{
    for (const SettingsXmlElement& item : group.children()) {
        BookmarkSource::Bookmark mark;
        mark.name = item.readString({QStringLiteral("name"), QStringLiteral("Bookmark")});
        const quint64 offset = item.readUInt64({QStringLiteral("offset"), 0});
        mark.offset = qint64(offset);
        mark.enabled = item.readBool({QStringLiteral("enabled"), true});
        marks[offset] = mark;
    }
}

}

void BookmarksModel::loadXml(SettingsXmlElement root)
{
    beginResetModel();
    readInto(ownGroup(root), m_marks);
    endResetModel();
}

void BookmarksModel::followStorage(Storage* storage)
{
    const QString identity = storageIdentity(storage);
    // Switching between a volume and its partition keeps the identity, so the marks and the
    // current one stay untouched.
    if (identity == m_identity)
        return;
    beginResetModel();
    m_marks.clear();
    // Removals belong to the old storage; carried over, they would erase marks of the new one at
    // the same offsets.
    m_removed.clear();
    m_hasCurrent = false;
    m_identity = identity;
    setDigits(storage);
    if (SettingsXml* settings = SettingsXml::instance())
        readInto(ownGroup(settings->root()), m_marks);
    endResetModel();
}

void BookmarksModel::saveXml(SettingsXmlElement root, bool saveDocument)
{
    const SettingsXmlElement group = ownGroup(root);
    // What another editor of the same storage stored since stays, unless removed here.
    Marks merged;
    // Stored marks must be read before group.clear() below. With 100 and 200 stored, 200 removed
    // here and 300 added, the result is 100 and 300.
    readInto(group, merged);
    for (quint64 offset : qAsConst(m_removed))
        merged.erase(offset);
    // Own marks go in after the removals, so they win over stored ones at the same offset,
    // including their name and enabled state.
    for (const auto& entry : m_marks)
        merged[entry.first] = entry.second;
    // Emptied once applied, so a later save does not erase a mark that another editor has since
    // stored at such an offset.
    m_removed.clear();
    group.clear(false);
    for (const auto& entry : merged) {
        const SettingsXmlElement item = group.appendChild(QStringLiteral("bookmark"));
        item.writeAttribute(QStringLiteral("name"), entry.second.name);
        // Writes the unsigned map key, matching the readUInt64() in readInto(), not the signed
        // offset field.
        item.writeAttribute(QStringLiteral("offset"), entry.first);
        item.writeAttribute(QStringLiteral("enabled"), entry.second.enabled);
    }
    if (saveDocument)
        group.save();
}

}
