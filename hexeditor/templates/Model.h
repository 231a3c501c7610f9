#pragma once

// The item model behind every structure template: one record read from the
// storage (and, for some templates, a copy of it read elsewhere), the field
// tree a subclass builds over it, and three or four columns: name, offset in
// the record, value, copy value. An edit writes the record copy at once and
// reports the byte changes; the storage itself is only written by the editor,
// whose change comes back through onDataChanged and rebuilds the tree.
// A rebuild that yields the same rows keeps the shown nodes and reports only
// the cells that changed, so a view keeps its rows, expansion and selection.

#include "Node.h"
#include "TemplateTypes.h"

#include "DiskArea.h"

#include <QAbstractItemModel>
#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QPair>
#include <QStringList>
#include <QVariantList>
#include <QVector>

namespace HexEditor {

class Storage;

namespace Templates {

class Model : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { NameColumn = 0, OffsetColumn = 1, ValueColumn = 2, CopyValueColumn = 3 };
    // What the hex editor and the tree read to lay the fields over the bytes.
    enum Role {
        TypeRole = Qt::UserRole + 1,
        OffsetRole,
        SizeRole,
        BytesRole,
        ParentIdRole,
        CursorRole,
        IdRole,
    };

    // The storage is not owned and may be null.
    explicit Model(Storage* storage, QObject* parent = nullptr);
    ~Model() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    virtual bool isTemplate() const;
    virtual int recordSize() const;
    // size bytes from offset in one record; fewer at its end, none past it.
    virtual QByteArray recordBytes(int offset, int size, bool copy) const;
    virtual QVariant formatValue(int type, int offset, int size, int parentSize, bool copy) const;
    // Reads the record(s) and builds the tree; the base has no fields.
    virtual void rebuild();
    // Further (offset, bytes) pairs an edit of size bytes at offset implies;
    // editedCopy() tells which record took it.
    virtual QVariantList dependentChanges(int offset, int size);
    // Why an edit of bytes at offset cannot be made (a checksum that could not
    // be kept right, say); empty when it can. Asked before the record changes.
    virtual QString refusedEdit(int offset, const QByteArray& bytes, bool copy);

    // The index's node; the root for an invalid index.
    Node* nodeOf(const QModelIndex& index) const;
    // Depth first under from, the row of id whose parent is parentId.
    QModelIndex findIndex(int id, int parentId, const QModelIndex& from = QModelIndex()) const;
    void setOffset(quint64 offset, bool isPrimary);
    // Moves a position without reading anything; the tree follows at refresh().
    void placeAt(quint64 offset, bool isPrimary);
    // Reads the records again and rebuilds the tree: in place when its rows
    // stay the same, else with a model reset.
    void refresh();
    void setHexOffsets(bool hex);
    void setEditable(bool editable) { m_editable = editable; }

    Type type() const { return m_type; }
    Storage* storage() const { return m_storage; }
    quint64 primaryOffset() const { return m_primaryOffset; }
    quint64 copyOffset() const { return m_copyOffset; }
    bool hasCopy() const { return m_columnTitles.size() > CopyValueColumn; }
    bool isBigEndian() const { return m_bigEndian; }
    bool isEditable() const { return m_editable; }
    bool hexOffsets() const { return m_hexOffsets; }
    // Top-level (row, column) pairs the view expands after each rebuild.
    const QList<QPair<int, int>>& expandedRows() const { return m_expandedRows; }
    const QByteArray& primaryRecord() const { return m_primaryRecord; }
    const QByteArray& copyRecord() const { return m_copyRecord; }

    // How many items of itemSize bytes from offset on fit in a record of
    // recordSize bytes, at most count. A count read from disk goes through
    // this before anything is allocated or built for it.
    static int boundedCount(quint64 count, int offset, int itemSize, int recordSize);

signals:
    void templateModified(const QVariantList& changes);
    // An edit was not made; the text says why.
    void editRefused(const QString& reason);

public slots:
    void setRootNode(HexEditor::Templates::Node* node);
    void onDataChanged(const DiskArea& area);

protected:
    // Constructor settings of the subclasses.
    void setType(Type type) { m_type = type; }
    void setRecordSize(int size) { m_recordSize = size; }
    void setBigEndian(bool bigEndian) { m_bigEndian = bigEndian; }
    // The Copy Value column; readsCopy false leaves its cells blank.
    void addCopyColumn(bool readsCopy = true);

    // The common start of every rebuild: drops the tree and the expanded
    // rows, then reads the primary record and, when the model has one, the copy.
    // False when a record lies past the end of the storage: build nothing.
    // A record that cannot be read whole is left empty, and the tree is
    // still built (its value cells stay blank).
    bool readRecords();
    // Takes the new tree without a reset of its own (rebuild runs inside one).
    void setRoot(Node* root);
    Node* root() const { return m_root; }
    void addExpandedRow(int row, int column = 0) { m_expandedRows.append(qMakePair(row, column)); }
    QByteArray& primaryRecordData() { return m_primaryRecord; }
    QByteArray& copyRecordData() { return m_copyRecord; }
    // During dependentChanges: whether the edit went to the copy record.
    bool editedCopy() const { return m_editedCopy; }

private:
    // What a rebuild replaces; refresh() keeps it aside to compare or put back.
    struct Built {
        Node* root = nullptr;
        QByteArray primary;
        QByteArray copy;
        QList<QPair<int, int>> expandedRows;
        int recordSize = 0;
    };
    Built takeBuilt();
    void putBuilt(const Built& built);
    // The shown tree takes the fresh tree's fields (both of one shape); the
    // cells whose text or look changed against the records before are listed.
    void takeOverFields(Node* shown, const Node* fresh, const Built& before, bool parentMoved,
                        QVector<QModelIndex>* changed) const;

    QByteArray readRecord(quint64 offset) const;
    bool overlapsRecord(const DiskArea& area, quint64 offset, int size) const;
    QVariant displayData(const Node* node, int column) const;
    QVariant offsetText(const Node* node) const;
    QModelIndex indexOfNode(Node* node, int column) const;
    void emitOffsetColumnChanged();

    Type m_type = None;
    Storage* m_storage;
    QByteArray m_primaryRecord;
    QByteArray m_copyRecord;
    quint64 m_primaryOffset = 0;
    quint64 m_copyOffset = 0;
    Node* m_root = nullptr;
    QLocale m_locale;
    QList<QPair<int, int>> m_expandedRows;
    int m_recordSize = 0;
    bool m_hexOffsets = true;
    int m_hexDigits = 3;
    int m_decimalDigits = 3;
    bool m_editable = false;
    bool m_bigEndian = false;
    bool m_readsCopy = false;
    bool m_editedCopy = false;
    QStringList m_columnTitles;
    // During refresh(), until the rebuild reads: the shown tree is refresh()'s
    // to keep or delete, not readRecords()'.
    bool m_keepShown = false;
};

} // namespace Templates
} // namespace HexEditor
