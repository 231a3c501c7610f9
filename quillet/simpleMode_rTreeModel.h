#pragma once

// The organizer: every file found by signatures in one flat list, with the
// metadata values of the listed extended attributes as columns. The rows are
// built apart from the model (on the organizer's fill thread) and handed over
// whole on the user-interface thread, inside one reset.
//
// A file carries values for few of the 150 attribute columns, so a row keeps
// only the ones it has, packed in one block.

#include <QAbstractItemModel>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QTreeView>
#include <QVector>

#include <vector>

class CEntry;

enum OrganizerColumn : int {
    OrgName = 0,
    OrgSize = 1,
    OrgType = 2,
    OrgPointer = 3,
    OrgBytes = 4,
    OrgVisible = 5,
    OrgPath = 6,
    OrgFirstAttribute = 7,
    OrgAttributeCount = 150,
    OrgEmpty = OrgFirstAttribute + OrgAttributeCount,
    OrganizerColumnCount = OrgEmpty + 1
};

// The attribute values of one file: only the columns it has a value for.
class SparseAttributes {
public:
    SparseAttributes() = default;
    // values: one text per attribute column in column order (empty: none).
    explicit SparseAttributes(const QStringList& values);
    // Pairs of attribute column (0 to 149) and value; empty values are left out.
    static SparseAttributes fromPairs(QVector<QPair<int, QString>> pairs);

    // The value of attribute column i (0 to 149); empty when the file has none.
    QString value(int attribute) const;
    int count() const { return m_block.isEmpty() ? 0 : m_block[0]; }
    // Bytes held apart from the row itself.
    qsizetype heapBytes() const { return m_block.capacity() * qsizetype(sizeof(ushort)); }

private:
    // [n][column 0..n-1][end 0..n-1][UTF-16 values back to back].
    QVector<ushort> m_block;
};

struct OrganizerRow {
    // Shared with the found-files tree's row of the file.
    QString name;
    QString path;
    CEntry* entry = nullptr;
    quint64 bytes = 0;
    SparseAttributes attributes;
    quint8 type = 1;
    quint8 visible = 1;
    quint8 checked = 0;
};

using OrganizerRows = std::vector<OrganizerRow>;

class simpleMode_rTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit simpleMode_rTreeModel(QObject* parent = nullptr);
    ~simpleMode_rTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Takes the rows a fill built, in one reset. User-interface thread only.
    void adoptRows(OrganizerRows rows);
    // A reset that deletes every row.
    void clearRows();
    // Select All (true) checks every visible row; Unselect All (false)
    // unchecks every row. One change for all rows, no signal.
    void setAllChecked(bool checked);
    // Appends the checked visible rows' entries and their paths.
    void collectChecked(QVector<CEntry*>* entries, QStringList* paths) const;
    bool hasCheckedRow() const;

    const OrganizerRows& rows() const { return m_rows; }
    // For the filters: the row's visibility, without a signal.
    void setRowVisible(int row, bool visible) { m_rows[size_t(row)].visible = visible ? 1 : 0; }
    // Heap bytes the rows hold, for the memory figure.
    qsizetype heapBytes() const;

    int checkedCount = 0;
    quint64 checkedBytes = 0;

signals:
    void checkEvalible_Recovery();

private:
    OrganizerRows m_rows;
    QVector<QString> m_header;
};

// The organizer's shared sort state: the clicked column and the order.
extern int organizerSortColumn;
extern bool organizerSortDescending;

class simpleMode_rProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit simpleMode_rProxy(QObject* parent = nullptr);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

class simpleMode_rTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit simpleMode_rTreeView(QWidget* parent = nullptr);

public slots:
    void SortBy(int column);

signals:
    void selectedFile(bool selected);
    void needSort();

protected:
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
};
