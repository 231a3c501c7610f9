#pragma once

// The found-files tree of the scan page: the scanned volume with its existing
// and deleted folders and files, and the branch of files found by signatures
// grouped by file-type group and type. Rows never move (the proxy sorts), so
// an index of a row stays valid until the tree is reset. Rows carry a check
// flag and a visibility flag that the filters set and the proxy reads.

#include <QAbstractItemModel>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QTreeView>
#include <QVarLengthArray>
#include <QVariant>
#include <QVector>

#include <memory>

class CEntry;
class CVolume;
class cScanner;

// The parts of a name filter, made once per filter run. A part with a
// wildcard (* ? or [set]) matches the whole name, as "*.png" is meant; a
// plain part matches any piece of it. Letters compare without case. No parts
// match every name.
class NameMasks {
public:
    explicit NameMasks(const QStringList& parts);
    bool matchesAny(const QString& name) const;

private:
    QStringList m_pieces;
    QVector<QRegularExpression> m_wildcards;
};

// Column 4 of a row.
enum class TreeRowKind : int {
    Volume = 0,
    Folder = 1,
    File = 2,
    // Also the group and type rows of the signature branch.
    DeletedFolder = 3,
    // Also the files found by signatures.
    DeletedFile = 4,
    SignatureBranch = 5,
};

enum TreeColumn : int {
    ColName = 0,
    ColTotalFiles = 1,
    ColTotalSize = 2,
    ColCreated = 3,
    ColType = 4,
    ColPointer = 5,
    ColVisible = 6,
    ColPath = 7,
    ColBytes = 8,
    ColModified = 9,
    ColAccessed = 10,
    ColEmpty = 11,
    TreeColumnCount = 12
};

// A metadata property name seen among the files found by signatures and how
// many of them have a value for it.
struct ExtendedAttribute {
    QString name;
    int value = 0;
};

class simpleMode_treeItem {
public:
    explicit simpleMode_treeItem(const QVector<QVariant>& cells, simpleMode_treeItem* parent = nullptr);
    // A row of empty texts, one per column.
    simpleMode_treeItem();
    ~simpleMode_treeItem();
    simpleMode_treeItem(const simpleMode_treeItem&) = delete;
    simpleMode_treeItem& operator=(const simpleMode_treeItem&) = delete;
    // A volume gives hundreds of thousands of rows: they share huge pages.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size);

    // Takes ownership; the child's parent and row are set.
    void appendChild(simpleMode_treeItem* child);
    void clearChildren();
    simpleMode_treeItem* child(int row) const { return row >= 0 && row < m_children.size() ? m_children[row] : nullptr; }
    int childCount() const { return m_children.size(); }
    // An invalid value for a column out of range.
    QVariant cell(int column) const { return column >= 0 && column < m_cells.size() ? m_cells[column] : QVariant(); }
    void setCell(int column, const QVariant& value);
    // A value made for the cell is moved in, not copied: a fill sets ten
    // cells on each of hundreds of thousands of rows.
    void setCell(int column, QVariant&& value);
    // A text into a cell that holds a text: written in place, with no
    // value made for it.
    void setText(int column, const QString& text)
    {
        if (column >= 0 && column < m_cells.size())
            m_cells[column].setValue(text);
    }
    int cellCount() const { return m_cells.size(); }
    simpleMode_treeItem* parent() const { return m_parent; }
    // The row in the parent; 0 without one.
    int row() const { return m_row; }

    TreeRowKind kind() const { return TreeRowKind(m_cells.size() > ColType ? m_cells[ColType].toInt() : -1); }
    bool isFolder() const;
    bool isFile() const;
    bool visible() const { return m_cells.size() > ColVisible && m_cells[ColVisible].toInt() != 0; }
    CEntry* entry() const;

    quint8 checked = 0;

private:
    QVector<simpleMode_treeItem*> m_children;
    // The found-files rows keep their cells in place: a volume may give
    // hundreds of thousands of rows.
    QVarLengthArray<QVariant, TreeColumnCount> m_cells;
    simpleMode_treeItem* m_parent;
    int m_row = 0;
};

// A volume branch built apart from any model, ready to be swapped in.
struct VolumeBranch {
    std::unique_ptr<simpleMode_treeItem> row;
    int liveFiles = 0;
    int lostFiles = 0;
};

class simpleMode_Proxy;

class simpleMode_treeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr int MaxExtendedAttributes = 150;

    explicit simpleMode_treeModel(QObject* parent = nullptr);
    ~simpleMode_treeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Reads the volume's entry tree into a detached branch. It touches no
    // model, so a worker thread may run it while the tree is shown.
    static VolumeBranch buildVolumeBranch(CVolume* volume);
    // Replaces the whole tree by the branch inside one reset and filters it
    // by the filter mode. User-interface thread only.
    void adoptVolumeBranch(VolumeBranch branch);
    // Both steps at once, on the user-interface thread.
    void fillFromVolume(CVolume* volume);

    // Files a found file of the type under its group and type rows: entry is
    // the file as the scan filed it in the scanned volume, carried by the
    // scan's event (null: the volume holds no new file for it, and only the
    // rows above are made). The volume's folders of found files are never
    // read here: the device scan appends to them while this runs.
    void addSignatureFile(CEntry* entry, cScanner* scanner, quint64 size, int typeIndex);
    void resetTree();
    // Sets the visibility of the item's children by the ";"-separated name
    // parts; with namesOnly the filter mode is not applied.
    void applyNameFilter(const QString& text, simpleMode_treeItem* top, bool namesOnly);
    void setBranchChecked(const QModelIndex& index, bool checked);
    // After a filter change: the files keep their ticks, and each folder is
    // ticked when any of its shown rows is.
    void refreshChecks(simpleMode_treeItem* top);
    // Appends the checked visible files' entries and their folder paths.
    void collectChecked(QVector<CEntry*>* entries, QStringList* paths) const;
    bool hasCheckedRow() const;

    simpleMode_treeItem* itemOf(const QModelIndex& index) const;
    QModelIndex indexOf(simpleMode_treeItem* item) const;
    static QStringList filterParts(const QString& text);
    // Date and time in ISO form, empty for an invalid time.
    static QString timeText(const QDateTime& time);

    int liveFiles = 0;
    int lostFiles = 0;
    simpleMode_treeItem* volumeRow = nullptr;
    simpleMode_treeItem* signatureRow = nullptr;
    QModelIndex signatureIndex;
    simpleMode_Proxy* proxy = nullptr;
    int checkedCount = 0;
    quint64 checkedBytes = 0;
    // 0 all files, 1 existing only, 2 deleted only.
    int filterMode = 0;
    QVector<ExtendedAttribute> extendedAttributes;

signals:
    void checkEvalible_Recovery();

private:
    struct Lookup {
        simpleMode_treeItem* item;
        int id;
    };

    void removeTopRows();
    bool filterBranch(simpleMode_treeItem* item, const NameMasks& masks, bool namesOnly);
    void pushCheckDown(simpleMode_treeItem* item, quint8 flag);
    void pullCheckUp(simpleMode_treeItem* item);
    bool refreshBranchChecks(simpleMode_treeItem* item);
    void recount();
    void countChecked(simpleMode_treeItem* item);
    void announce(simpleMode_treeItem* item, int lastColumn = ColName);
    void announceChildren(simpleMode_treeItem* item);
    simpleMode_treeItem* appendRow(simpleMode_treeItem* parent, QVector<QVariant> cells);
    void addToTotals(simpleMode_treeItem* item, quint64 size);
    void collectFrom(simpleMode_treeItem* item, QVector<CEntry*>* entries, QStringList* paths) const;

    std::unique_ptr<simpleMode_treeItem> m_root;
    QVector<Lookup> m_groupRows;
    QVector<Lookup> m_typeRows;
};

// The shared sort state of the found-files view: the column the user clicked
// and whether the order is descending.
extern int treeSortColumn;
extern bool treeSortDescending;

class simpleMode_Proxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit simpleMode_Proxy(QObject* parent = nullptr);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

class simpleMode_treeView : public QTreeView {
    Q_OBJECT
public:
    explicit simpleMode_treeView(QWidget* parent = nullptr);

public slots:
    void SortBy(int column);

signals:
    void selectedFile(bool selected);
    void needSort();

protected:
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
};
