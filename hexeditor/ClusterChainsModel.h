#pragma once

// The data runs of a file open in the hex editor, one row each: where the run
// lies in the byte space the file storage shows now (disk, partition or the
// file itself), its first cluster or sector on the volume and its length.
// The rows are read once; a file whose runs change keeps the rows it had.

#include <QAbstractItemModel>
#include <QFont>
#include <QVector>

namespace HexEditor {

class StorageFile;

class ClusterChainsModel : public QAbstractItemModel {
    Q_OBJECT
public:
    ClusterChainsModel(StorageFile* storage, const QFont& font, QObject* parent = nullptr);

    // Byte offset of the run's start in the storage's current view mode; -1
    // for a row that does not exist, and for a sparse run outside file mode,
    // which has no place on the disk.
    qint64 rowOffset(int row) const;
    void setCurrentRow(int row);
    int currentRow() const { return m_current; }
    void setHexOffsets(bool on);
    bool isEmpty() const { return m_runStarts.isEmpty(); }
    bool bySectors() const { return m_bySectors; }
    // Lets views redraw the offsets after the storage's view mode changed.
    void refreshOffsets();

    qint64 runStart(int row) const { return m_runStarts.value(row, -1); }
    qint64 runLength(int row) const { return m_runLengths.value(row, 0); }
    qint64 runFileOffset(int row) const { return m_runFileOffsets.value(row, -1); }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void readRuns();
    QString offsetText(qint64 offset) const;

    StorageFile* m_storage;
    bool m_bySectors = false;
    QVector<qint64> m_runStarts;
    QVector<qint64> m_runLengths;
    QVector<qint64> m_runFileOffsets;
    int m_current = -1;
    bool m_hexOffsets = false;
    int m_decimalDigits = 8;
    int m_hexDigits = 8;
};

}
