#include "FieldOverlay.h"

#include "Themes.h"
#include "templates/Model.h"

#include <QPolygon>

namespace HexEditor {

using Templates::Model;

namespace {

bool isMarked(int type)
{
    return type != Templates::BitFlag && type != Templates::Heading && type != Templates::DecodedBits;
}

}

void FieldOverlay::rebuild(bool keepSelection)
{
    m_primaryMarks.clear();
    m_copyMarks.clear();
    m_primaryIndex.clear();
    m_copyIndex.clear();
    m_paletteStack.clear();
    m_colorCounter = 0;
    if (!keepSelection)
        selectedField = -1;
    if (m_model && m_model->isTemplate() && m_model->recordSize() != 0)
        buildFieldMarks(QModelIndex());
}

void FieldOverlay::buildFieldMarks(const QModelIndex& parent)
{
    const int paletteSize = qMax(ThemePalette::current().templatePalette().size(), 1);
    const bool copies = m_model->columnCount() > Model::CopyValueColumn;
    for (int row = 0; row < m_model->rowCount(parent); ++row) {
        const QModelIndex index = m_model->index(row, 0, parent);
        const int type = index.data(Model::TypeRole).toInt();
        if (!isMarked(type))
            continue;
        FieldMark mark;
        mark.type = type;
        mark.name = index.data(Qt::DisplayRole).toString();
        mark.offset = index.data(Model::OffsetRole).toInt();
        mark.size = index.data(Model::SizeRole).toInt();
        mark.id = index.data(Model::IdRole).toInt();
        mark.parentId = index.data(Model::ParentIdRole).toInt();
        mark.colorIndex = m_colorCounter;
        addMark(mark, true);
        if (copies)
            addMark(mark, false);
        m_colorCounter = (m_colorCounter + 1) % paletteSize;
        if (type == Templates::Group) {
            // Children start the palette again; the fields after the group
            // go on where it stopped.
            m_paletteStack.append(m_colorCounter);
            m_colorCounter = 0;
            buildFieldMarks(index);
            m_colorCounter = m_paletteStack.takeLast();
        }
    }
}

void FieldOverlay::addMark(FieldMark mark, bool primary)
{
    const int start = recordColumn(primary) + mark.offset;
    mark.isPrimary = primary;
    mark.hexOutline = outline(start, mark.size, HexColumn);
    mark.textOutline = outline(start, mark.size, TextColumn);
    QVector<FieldMark>& marks = primary ? m_primaryMarks : m_copyMarks;
    QHash<int, int>& index = primary ? m_primaryIndex : m_copyIndex;
    // A later row with the same id replaces the earlier one.
    const auto known = index.constFind(mark.id);
    if (known != index.constEnd()) {
        marks[*known] = mark;
        return;
    }
    index.insert(mark.id, marks.size());
    marks.append(mark);
}

int FieldOverlay::recordColumn(bool primary) const
{
    const quint8 bpl = m_metrics->bytesPerLine;
    if (!m_model || bpl == 0)
        return 0;
    return int((primary ? m_model->primaryOffset() : m_model->copyOffset()) % bpl);
}

bool FieldOverlay::hasCopy() const
{
    return m_model && m_model->isTemplate() && m_model->columnCount() > Model::CopyValueColumn;
}

FieldMark FieldOverlay::mark(int id, bool primary) const
{
    const QHash<int, int>& index = primary ? m_primaryIndex : m_copyIndex;
    const auto known = index.constFind(id);
    return known == index.constEnd() ? FieldMark() : marks(primary).at(*known);
}

FieldMark FieldOverlay::selectedMark(bool primary) const
{
    FieldMark selected = mark(selectedField, primary);
    if (selected.isNull())
        selected.parentId = 0;
    return selected;
}

FieldMark FieldOverlay::markAt(const Metrics::Caret& caret) const
{
    return markAtOffset(caret.offset());
}

FieldMark FieldOverlay::markAtOffset(quint64 offset) const
{
    if (!m_model || !m_model->isTemplate())
        return FieldMark();
    int found = innermost(m_primaryMarks, m_model->primaryOffset(), offset, m_model->primaryRecord().size());
    if (found >= 0)
        return m_primaryMarks.at(found);
    if (!hasCopy())
        return FieldMark();
    found = innermost(m_copyMarks, m_model->copyOffset(), offset, m_model->copyRecord().size());
    return found >= 0 ? m_copyMarks.at(found) : FieldMark();
}

int FieldOverlay::innermost(const QVector<FieldMark>& marks, quint64 base, quint64 position, int length) const
{
    if (length <= 0 || position < base || position - base >= quint64(length))
        return -1;
    const qint64 r = qint64(position - base);
    auto childHolding = [&](int parentId) {
        for (int i = 0; i < marks.size(); ++i) {
            const FieldMark& m = marks.at(i);
            if (m.parentId == parentId && m.offset <= r && r < qint64(m.offset) + m.size)
                return i;
        }
        return -1;
    };
    int current = childHolding(0);
    if (current < 0 || marks.at(current).id < 1)
        return -1;
    // Each step goes one level deeper; a malformed tree cannot loop.
    for (int depth = 0; depth < marks.size(); ++depth) {
        const int child = childHolding(marks.at(current).id);
        if (child < 0 || marks.at(child).id < 1)
            break;
        current = child;
    }
    return current;
}

QPainterPath FieldOverlay::outline(int offset, int size, int kind) const
{
    QPainterPath path;
    const int bpl = m_metrics->bytesPerLine;
    if (bpl == 0 || size <= 0 || offset < 0 || !m_metrics->visibleColumn(kind))
        return path;
    const int row0 = offset / bpl;
    const int column = offset % bpl;
    const int firstRowBytes = qMin(bpl - column, size);
    const int rest = size - firstRowBytes;
    const bool hex = kind == HexColumn;
    auto cell = [&](int row, int c) { return m_metrics->cellRectShifted(row, c, kind, 0); };
    auto leftOf = [&](int row, int c) { return cell(row, c).left() - (hex ? 2 : 0); };
    auto rightOf = [&](int row, int c) {
        const QRect r = cell(row, c);
        return r.left() + r.width() + (hex ? 1 : -1);
    };
    auto topOf = [&](int row) { return cell(row, 0).top() - 1; };
    auto bottomOf = [&](int row) {
        const QRect r = cell(row, 0);
        return r.top() + r.height();
    };

    if (column < rest) {
        // The rows overlap: one closed outline.
        const int lastRow = row0 + (column + size - 1) / bpl;
        const int lastColumn = (column + size - 1) % bpl;
        const bool lastRowFull = lastColumn == bpl - 1;
        const int lastFullRow = lastRowFull ? lastRow : lastRow - 1;
        QPolygon polygon;
        polygon << QPoint(leftOf(row0, column), topOf(row0)) << QPoint(rightOf(row0, bpl - 1), topOf(row0))
                << QPoint(rightOf(row0, bpl - 1), bottomOf(lastFullRow));
        if (!lastRowFull)
            polygon << QPoint(rightOf(lastRow, lastColumn), bottomOf(lastFullRow))
                    << QPoint(rightOf(lastRow, lastColumn), bottomOf(lastRow));
        polygon << QPoint(leftOf(lastRow, 0), bottomOf(lastRow))
                << QPoint(leftOf(lastRow, 0), topOf(column == 0 ? row0 : row0 + 1));
        if (column != 0)
            polygon << QPoint(leftOf(row0, column), topOf(row0 + 1));
        path.addPolygon(polygon);
        path.closeSubpath();
        return path;
    }
    path.addRect(QRectF(QPointF(leftOf(row0, column), topOf(row0)),
                        QPointF(rightOf(row0, column + firstRowBytes - 1), bottomOf(row0))));
    if (rest > 0)
        path.addRect(QRectF(QPointF(leftOf(row0 + 1, 0), topOf(row0 + 1)),
                            QPointF(rightOf(row0 + 1, rest - 1), bottomOf(row0 + 1))));
    return path;
}

QString FieldOverlay::fieldToolTip(const FieldMark& mark) const
{
    if (mark.type == Templates::Decoded || (mark.type == Templates::HexBytes && mark.size > 1) || !m_model)
        return mark.name;
    const QString value = m_model->formatValue(mark.type, mark.offset, mark.size, 4, false).toString();
    return QStringLiteral("%1: <span style=\"font-weight:bold;\">%2</span>").arg(mark.name, value);
}

}
