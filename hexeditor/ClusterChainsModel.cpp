#include "ClusterChainsModel.h"

#include "StorageKinds.h"
#include "ValueParsers.h"

#include "Kernel/CEntry.h"
#include "Kernel/CVolume.h"

#include <QColor>
#include <QLocale>

namespace HexEditor {

namespace {

constexpr quint32 AttributeResident = 0x10000000;
constexpr int MinimumDigits = 8;
constexpr int Columns = 4;

}

ClusterChainsModel::ClusterChainsModel(StorageFile* storage, const QFont&, QObject* parent)
    : QAbstractItemModel(parent), m_storage(storage)
{
    m_bySectors = storage && storage->runsCountSectors();
    digitCounts(storage ? storage->size() : 0, m_decimalDigits, m_hexDigits);
    m_decimalDigits = qMax(m_decimalDigits, MinimumDigits);
    m_hexDigits = qMax(m_hexDigits, MinimumDigits);
    readRuns();
}

void ClusterChainsModel::readRuns()
{
    CEntry* entry = m_storage ? m_storage->entry() : nullptr;
    if (!entry || (entry->GetAttributes() & AttributeResident))
        return;
    QVector<quint64> starts;
    QVector<quint64> counts;
    entry->GetClusterRuns(&starts, &counts);
    const quint64 unit = m_bySectors ? entry->GetSectorSize() : m_storage->clusterSize();
    quint64 fileOffset = 0;
    for (int i = 0; i < qMin(starts.size(), counts.size()); ++i) {
        m_runStarts.append(qint64(starts[i]));
        m_runLengths.append(qint64(counts[i]));
        m_runFileOffsets.append(qint64(fileOffset));
        fileOffset += unit * counts[i];
    }
}

qint64 ClusterChainsModel::rowOffset(int row) const
{
    if (row < 0 || row >= m_runStarts.size())
        return -1;
    const FileViewMode mode = m_storage->viewMode();
    if (mode == FileViewFile)
        return m_runFileOffsets[row];
    if (mode != FileViewDisk && mode != FileViewPartition)
        return -1;
    const qint64 start = m_runStarts[row];
    if (start == -1)
        return -1;
    CVolume* volume = m_storage->volume();
    quint64 sector = 0;
    if (m_bySectors)
        sector = quint64(start);
    else if (volume)
        sector = volume->ClusterToSector(quint64(start));
    if (sector == ~quint64(0))
        return -1;
    if (mode == FileViewDisk)
        sector += m_storage->partitionFirstSector();
    return qint64(sector * m_storage->sectorSize());
}

void ClusterChainsModel::setCurrentRow(int row)
{
    if (row < 0 || row >= m_runStarts.size())
        return;
    m_current = row;
    emit dataChanged(index(0, 0), index(m_runStarts.size() - 1, 0));
}

void ClusterChainsModel::setHexOffsets(bool on)
{
    emit layoutAboutToBeChanged();
    m_hexOffsets = on;
    emit layoutChanged();
}

void ClusterChainsModel::refreshOffsets()
{
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}

QString ClusterChainsModel::offsetText(qint64 offset) const
{
    if (offset < 0)
        return QString();
    return m_hexOffsets ? QStringLiteral("%1").arg(offset, m_hexDigits, 16, QLatin1Char('0')).toUpper()
                        : QStringLiteral("%1").arg(offset, m_decimalDigits, 10, QLatin1Char('0'));
}

QModelIndex ClusterChainsModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= m_runStarts.size() || column < 0 || column >= Columns)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex ClusterChainsModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int ClusterChainsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_runStarts.size();
}

int ClusterChainsModel::columnCount(const QModelIndex&) const
{
    return Columns;
}

QVariant ClusterChainsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_runStarts.size())
        return QVariant();
    const int row = index.row();
    const bool sparse = m_runStarts[row] == -1;
    if (role == Qt::UserRole)
        return rowOffset(row);
    if (role == Qt::ForegroundRole)
        return sparse ? QVariant(QColor(Qt::gray)) : QVariant();
    if (role != Qt::DisplayRole)
        return QVariant();
    const QLocale locale;
    switch (index.column()) {
    case 0:
        return QString::number(row);
    case 1:
        return offsetText(rowOffset(row));
    case 2:
        return sparse ? tr("sparse") : locale.toString(m_runStarts[row]);
    default:
        return locale.toString(m_runLengths[row]);
    }
}

QVariant ClusterChainsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case 0:
        return tr("#");
    case 1:
        return tr("Offset");
    case 2:
        return m_bySectors ? tr("First physical sector") : tr("First  cluster");
    case 3:
        return m_bySectors ? tr("Size in sectors") : tr("Size in clusters");
    default:
        return QVariant();
    }
}

}
