#pragma once

// The searches of one editor control and their hits as a tree: a row per
// search (newest first), under it a row per hit in ascending offset order
// with the hit's offset and a preview of the bytes around it.

#include "Criteria.h"

#include "EditorMarks.h"

#include <QAbstractItemModel>
#include <QFont>
#include <QList>
#include <QRawFont>
#include <QVector>

#include <deque>
#include <memory>

namespace HexEditor {

class Storage;

namespace Search {

class ResultsModel : public QAbstractItemModel {
    Q_OBJECT
public:
    struct Item {
        // -1 in the no-hit value.
        qint64 offset = -1;
        // Rich text: the bytes around the hit, the hit in bold.
        QString preview;
        // The search the hit belongs to (the model's copy); none in the no-hit value.
        Criteria* criteria = nullptr;

        bool isNoHit() const { return offset < 0 || !criteria; }
    };

    // The storage is not owned; it may be null.
    ResultsModel(Storage* storage, const QFont& font, QObject* parent = nullptr);
    ~ResultsModel() override;

    // A row for a copy of the criteria at the top; it receives the hits from now on.
    void addSearch(const Criteria& criteria);
    // A hit of the current search; nothing without one or when it is listed already.
    void addResult(qint64 offset);
    QList<Item> results(const Criteria* criteria) const;
    // The hits of the search as the editor control paints them.
    SearchHighlight highlight(const Criteria* criteria) const;
    Item item(const QModelIndex& index) const;
    Criteria* criteriaAt(const QModelIndex& index) const;
    bool holds(const Criteria* criteria) const;
    Criteria* current() const { return m_current; }
    void remove(const QModelIndex& index);
    void clear();
    bool hasResults() const;
    void setHexOffsets(bool on);
    bool hexOffsets() const { return m_hexOffsets; }
    int offsetDigits() const { return m_offsetDigits; }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct SearchRow {
        std::unique_ptr<Criteria> criteria;
        // Ascending offsets; a deque takes the hits of upward searches at its front.
        std::deque<Item> hits;
    };

    int searchRow(const Criteria* criteria) const;
    const SearchRow* rowOf(const QModelIndex& index) const;
    QString preview(qint64 offset, const QByteArray& pattern) const;
    QString printable(const QByteArray& bytes) const;
    QString offsetText(qint64 offset) const;

    Storage* m_storage;
    QStringList m_headers;
    std::vector<std::unique_ptr<SearchRow>> m_searches;
    Criteria* m_current = nullptr;
    QFont m_font;
    QRawFont m_rawFont;
    // The character each byte shows as: '.' below 32 and where the font has none.
    QString m_shownChars;
    int m_offsetDigits = 8;
    bool m_hexOffsets = false;
};

}
}

Q_DECLARE_METATYPE(HexEditor::Search::ResultsModel::Item)
