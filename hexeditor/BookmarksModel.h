#pragma once

// The bookmarks of one editor control: named, enableable marks at byte
// offsets of its storage, listed in offset order. They are kept in the
// settings document per storage, so one disk's marks never show on another,
// and saving merges into what is stored, so two editors on the same storage
// keep each other's additions.

#include "EditorMarks.h"

#include "SettingsXml.h"

#include <QAbstractItemModel>
#include <QMetaType>
#include <QSet>

#include <map>

namespace HexEditor {

class Storage;

// A name that stays the same for the same byte space across program runs.
QString storageIdentity(Storage* storage);

class BookmarksModel : public QAbstractItemModel, public BookmarkSource, public IPersistenceXML {
    Q_OBJECT
public:
    using Bookmark = BookmarkSource::Bookmark;

    BookmarksModel(Storage* storage, QObject* parent = nullptr);

    // {"Unknown", -1, enabled}: what operations that find nothing give.
    static Bookmark noBookmark();

    QString identity() const { return m_identity; }
    // Shows the marks of the bytes the storage shows now (a file storage
    // changes them with its view mode).
    void followStorage(Storage* storage);
    int count() const { return int(m_marks.size()); }
    bool isEmpty() const { return m_marks.empty(); }

    // BookmarkSource
    QVector<Bookmark> bookmarksIn(quint64 first, quint64 last) const override;
    void toggleBookmark(quint64 offset) override;
    Bookmark nextBookmark(quint64 offset) override;
    Bookmark previousBookmark(quint64 offset) override;

    void removeBookmark(quint64 offset);
    // A negative row gives the first bookmark, a row beyond the last none.
    Bookmark bookmarkAt(int row) const;
    // The row of the enabled bookmark exactly at the offset, made current; -1 (and no current) otherwise.
    int selectBookmarkAt(quint64 offset);
    void setCurrentRow(int row);
    Bookmark currentBookmark() const;
    int currentRow() const;
    void setHexOffsets(bool on);
    bool hexOffsets() const { return m_hexOffsets; }
    QString offsetText(quint64 offset) const;

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // IPersistenceXML, given the document element.
    void saveXml(SettingsXmlElement root, bool saveDocument) override;
    void loadXml(SettingsXmlElement root) override;

private:
    using Marks = std::map<quint64, Bookmark>;

    int rowOf(Marks::const_iterator it) const;
    Marks::const_iterator atRow(int row) const;
    // Makes the bookmark at the iterator current (none at end) and announces its row.
    void makeCurrent(Marks::const_iterator it);
    Bookmark takeAsCurrent(Marks::const_iterator it);
    Marks::const_iterator firstEnabledFrom(Marks::const_iterator from) const;
    SettingsXmlElement ownGroup(SettingsXmlElement root) const;
    void setDigits(Storage* storage);

    Marks m_marks;
    bool m_hasCurrent = false;
    quint64 m_current = 0;
    quint32 m_nameCounter = 1;
    int m_decimalDigits = 8;
    int m_hexDigits = 8;
    bool m_hexOffsets = false;
    QString m_identity;
    // Removed here since the last save, so the merge drops them from the store.
    QSet<quint64> m_removed;
};

}

Q_DECLARE_METATYPE(HexEditor::BookmarkSource::Bookmark)
