#include "Metrics.h"

#include "ValueParsers.h"

#include <algorithm>
#include <limits>

namespace HexEditor {

namespace {

// Index of each kind in ColumnSet::all, which also is the display order.
int columnIndex(int kind)
{
    switch (kind) {
    case OffsetColumn: return 0;
    case HexColumn: return 1;
    case TextColumn: return 2;
    case UnicodeColumn: return 3;
    default: return -1;
    }
}

// A title centred in width cells the way the header centres it: the odd
// blank goes to the right.
QString centred(const QString& title, int width)
{
    const int spare = qMax(width - 2 - title.size(), 0);
    const int before = spare / 2 + 1;
    return QString(before, QLatin1Char(' ')) + title + QString(spare % 2 + spare / 2 + 1, QLatin1Char(' '));
}

}

// --- Caret ---------------------------------------------------------------

quint64 Metrics::Caret::offset() const
{
    return row * (metrics ? metrics->bytesPerLine : 0) + column;
}

quint64 Metrics::Caret::sector() const
{
    const quint32 size = metrics ? metrics->bytesPerSector() : 0;
    return size == 0 ? 0 : offset() / size;
}

int Metrics::Caret::unit() const
{
    return area == UnicodeColumn ? 2 : 1;
}

void Metrics::Caret::left()
{
    const int bpl = metrics->bytesPerLine;
    if (area == HexColumn && nibble == 1) {
        nibble = 0;
    } else if (column > 0) {
        column = quint8(qMax(int(column) - unit(), 0));
        nibble = area == HexColumn ? 1 : 0;
    } else if (row > 0 && bpl > 0) {
        --row;
        column = quint8(qMax(bpl - unit(), 0));
        nibble = area == HexColumn ? 1 : 0;
    }
    metrics->viewport.ensureCaretVisible();
}

void Metrics::Caret::right()
{
    const int lastUnit = qMax(int(metrics->bytesPerLine) - unit(), 0);
    if (area == HexColumn && nibble == 0) {
        nibble = 1;
    } else if (column < lastUnit) {
        column = quint8(column + unit());
        nibble = 0;
    } else if (row + 1 < metrics->viewport.rowCount) {
        ++row;
        column = 0;
        nibble = 0;
    }
    metrics->viewport.ensureCaretVisible();
}

void Metrics::Caret::moveRows(qint64 rows)
{
    const quint64 limit = metrics->viewport.rowCount;
    if (rows < 0)
        row = quint64(-rows) > row ? 0 : row - quint64(-rows);
    else
        row = quint64(rows) > limit - qMin(row, limit) ? limit : row + quint64(rows);
    metrics->viewport.ensureCaretVisible();
}

void Metrics::Caret::setOffset(quint64 offset)
{
    const DiskArea& range = metrics->viewport.viewArea;
    const quint64 first = range.start;
    const quint64 last = range.count == 0 ? first : range.last();
    const quint64 target = qBound(first, offset, last);
    const quint8 bpl = metrics->bytesPerLine;
    row = bpl == 0 ? 0 : target / bpl;
    column = bpl == 0 ? 0 : quint8(target % bpl);
    nibble = 0;
    if (area == UnicodeColumn)
        column &= quint8(~1);
    metrics->viewport.ensureRowVisible(row);
    metrics->refreshView(false);
}

bool Metrics::Caret::sameAs(const Caret& other) const
{
    return row == other.row && column == other.column && nibble == other.nibble && area == other.area &&
           bytes == other.bytes;
}

// --- Viewport ------------------------------------------------------------

quint64 Metrics::Viewport::topRow() const
{
    return metrics->bytesPerLine == 0 ? 0 : topOffset / metrics->bytesPerLine;
}

quint64 Metrics::Viewport::lastTopRow() const
{
    const quint64 visible = quint64(metrics->visibleRowCount());
    return rowCount > visible ? rowCount - visible : 0;
}

void Metrics::Viewport::setTopRow(quint64 row)
{
    topOffset = row * metrics->bytesPerLine;
}

bool Metrics::Viewport::isRowVisible(quint64 row) const
{
    const quint64 top = topRow();
    const quint64 visible = quint64(metrics->visibleRowCount());
    return row >= top && visible > 0 && row - top < visible;
}

void Metrics::Viewport::ensureRowVisible(quint64 row)
{
    xOffset = 0;
    if (isRowVisible(row))
        return;
    // A few rows of context above the target.
    quint64 top = row <= 6 ? row : row - 6;
    const quint64 visible = quint64(metrics->visibleRowCount());
    if (rowCount >= visible)
        top = qMin(top, rowCount - visible);
    setTopRow(top);
    metrics->refreshView(false);
}

void Metrics::Viewport::ensureCaretVisible()
{
    const quint64 row = metrics->caret.row;
    const quint64 visible = quint64(metrics->visibleRowCount());
    quint64 top = topRow();
    if (row < top)
        top = row;
    else if (visible == 0 || row - top >= visible)
        top = visible == 0 ? row : row - visible + 1;
    setTopRow(qMin(top, lastTopRow()));
    metrics->refreshView(false);
}

void Metrics::Viewport::scrollBy(qint64 rows)
{
    const quint64 top = topRow();
    const quint64 last = lastTopRow();
    quint64 target;
    if (rows < 0)
        target = quint64(-rows) > top ? 0 : top - quint64(-rows);
    else
        target = quint64(rows) > last - qMin(top, last) ? last : top + quint64(rows);
    setTopRow(qMin(target, last));
    metrics->refreshView(false);
}

void Metrics::Viewport::pageUp()
{
    scrollBy(-qint64(metrics->visibleRowCount()) * metrics->pageFactor);
}

void Metrics::Viewport::pageDown()
{
    scrollBy(qint64(metrics->visibleRowCount()) * metrics->pageFactor);
}

// --- Metrics -------------------------------------------------------------

Metrics::Metrics()
{
    caret.metrics = this;
    viewport.metrics = this;
    const int kinds[4] = {OffsetColumn, HexColumn, TextColumn, UnicodeColumn};
    for (int i = 0; i < 4; ++i) {
        columns.all[i].kind = kinds[i];
        columns.all[i].leftPad = kinds[i] == HexColumn ? 2 : 1;
    }
}

void Metrics::refreshView(bool) {}

void Metrics::updateLayout()
{
    int decimalDigits = 0;
    int hexDigits = 0;
    digitCounts(viewport.viewArea.count, decimalDigits, hexDigits);
    offsetDigits = qMax(qMax(decimalDigits, hexDigits), 8);
}

QRect Metrics::dataArea() const
{
    return viewRect().adjusted(0, headerHeight(), 0, 0);
}

int Metrics::visibleRowCount() const
{
    const int height = dataArea().height() - bottomReserve;
    return lineHeight() <= 0 || height <= 0 ? 0 : height / lineHeight();
}

Metrics::Column* Metrics::columnOf(int kind)
{
    const int index = columnIndex(kind);
    return index < 0 ? nullptr : &columns.all[index];
}

const Metrics::Column* Metrics::visibleColumn(int kind) const
{
    const int index = columnIndex(kind);
    return index >= 0 && columns.visible.contains(index) ? &columns.all[index] : nullptr;
}

int Metrics::contentX(const Column& column) const
{
    return column.left + viewport.xOffset + column.leftPad * charWidth;
}

int Metrics::contentWidth() const
{
    int width = rightReserve;
    for (int index : columns.visible)
        width += columns.all[index].width;
    return width;
}

void Metrics::layoutColumns()
{
    for (Column& column : columns.all)
        column.text.clear();
    const int shown = columns.visibleColumns | HexColumn;
    const int bpl = bytesPerLine;

    columnOf(OffsetColumn)->text = centred(QStringLiteral("Offset"), offsetDigits + 2);

    QString hex = QStringLiteral("  ");
    for (int i = 0; i < bpl; ++i) {
        hex += hexOffsets ? QStringLiteral("%1").arg(i, 2, 16, QLatin1Char('0')).toUpper()
                          : QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
        hex += QLatin1Char(' ');
        if (columns.groupSize != 0 && (i + 1) % columns.groupSize == 0 && i != bpl - 1)
            hex += QStringLiteral("  ");
    }
    columnOf(HexColumn)->text = hex;
    columnOf(TextColumn)->text = centred(QStringLiteral("ASCII"), bpl + 2);
    columnOf(UnicodeColumn)->text = centred(QStringLiteral("Unicode"), bpl + 2);

    columns.visible.clear();
    int left = 0;
    for (int i = 0; i < 4; ++i) {
        Column& column = columns.all[i];
        column.width = column.text.size() * charWidth;
        column.left = left;
        if (!(shown & column.kind))
            continue;
        columns.visible.append(i);
        left += column.width;
    }
}

QString Metrics::headerText() const
{
    auto textOf = [this](int kind) {
        const Column* column = visibleColumn(kind);
        return column ? column->text : QString();
    };
    return QStringLiteral("%1%2 %3%4")
        .arg(textOf(OffsetColumn), textOf(HexColumn), textOf(TextColumn), textOf(UnicodeColumn));
}

int Metrics::hexCells(int column) const
{
    const int gaps = columns.groupSize == 0 ? 0 : 2 * (column / columns.groupSize);
    return column * 3 + gaps;
}

QRect Metrics::cellRect(int visibleLine, int column, int kind) const
{
    return cellRectShifted(visibleLine, column, kind, viewport.xOffset);
}

QRect Metrics::cellRectShifted(int visibleLine, int column, int kind, int xShift) const
{
    const Column* shown = visibleColumn(kind);
    if (!shown)
        return QRect();
    const int x = shown->left + xShift + shown->leftPad * charWidth;
    const int y = 3 + lineHeight() * (visibleLine + 1);
    const int height = ascent + descent;
    switch (kind) {
    case HexColumn: return QRect(x + charWidth * hexCells(column), y, 2 * charWidth, height);
    case TextColumn: return QRect(x + charWidth * column, y, charWidth, height);
    case UnicodeColumn: return QRect(x + charWidth * (column & ~1), y, 2 * charWidth, height);
    default: return QRect();
    }
}

QRect Metrics::caretRect(int kind) const
{
    const Column* shown = visibleColumn(kind);
    if (!shown || kind == OffsetColumn)
        return QRect();
    const int line = int(qint64(caret.row) - qint64(viewport.topRow()));
    QRect cell = cellRect(line, caret.column, kind);
    const int area = caret.area;
    int cells = 1;
    if (kind == HexColumn) {
        cell.translate(caret.nibble != 0 ? charWidth : 0, 0);
        cells = area == TextColumn ? 2 : area == UnicodeColumn ? 5 : 1;
    } else if (kind == TextColumn) {
        cells = area == UnicodeColumn ? 2 : 1;
    } else {
        cells = 2;
    }
    cell.setWidth(cells * charWidth);
    return cell;
}

bool Metrics::hitTest(const QPoint& point, Caret& result) const
{
    const Column* hit = nullptr;
    for (int index : columns.visible) {
        const Column& column = columns.all[index];
        const int left = column.left + viewport.xOffset;
        if (left < point.x() && point.x() < left + column.width) {
            hit = &column;
            break;
        }
    }
    if (!hit || charWidth <= 0 || lineHeight() <= 0)
        return false;

    const QRect area = dataArea();
    const quint64 top = viewport.topRow();
    const int visible = visibleRowCount();
    quint64 row = top;
    if (point.y() > area.bottom())
        row = top + quint64(qMax(visible - 1, 0));
    else if (point.y() >= area.top())
        row = top + quint64((point.y() - area.top()) / lineHeight());

    int cell = (point.x() - (hit->left + viewport.xOffset)) / charWidth - hit->leftPad;
    cell = qMax(cell, 0);
    int nibble = 0;
    int column = cell;
    const int g = columns.groupSize;
    if (hit->kind == HexColumn) {
        // Three cells per byte and a two-cell gap after each group; a group
        // size of 0 has no gaps.
        const int c = g == 0 ? cell : cell - 2 * ((cell + 1) / (3 * g + 2));
        nibble = c % 3 != 0 ? 1 : 0;
        column = c / 3;
    } else if (hit->kind == UnicodeColumn) {
        column = cell & ~1;
    }
    const int lastColumn = qMax(int(bytesPerLine) - 1, 0);
    result = Caret();
    result.metrics = const_cast<Metrics*>(this);
    result.row = row;
    result.column = quint8(qMin(column, hit->kind == UnicodeColumn ? lastColumn & ~1 : lastColumn));
    result.nibble = nibble;
    result.area = hit->kind;
    return true;
}

int Metrics::autoScrollRows(int y) const
{
    const QRect area = dataArea();
    int distance = 0;
    if (y > area.bottom())
        distance = y - area.bottom();
    else if (y < area.top())
        distance = y - area.top();
    return (distance + 9) / 10;
}

void Metrics::updateScrollScale()
{
    const quint64 visible = quint64(visibleRowCount());
    const quint64 rows = viewport.rowCount;
    scrollScale = visible < rows && rows - visible > 1000 ? double(rows - visible) / 1000.0 : 1.0;
}

int Metrics::sliderMaximum() const
{
    if (scrollScale != 1.0)
        return 1000;
    return int(qMin<quint64>(viewport.lastTopRow(), quint64(std::numeric_limits<int>::max())));
}

int Metrics::sliderValue() const
{
    const quint64 top = viewport.topRow();
    if (scrollScale == 1.0)
        return int(qMin<quint64>(top, quint64(sliderMaximum())));
    if (top >= viewport.lastTopRow())
        return 1000;
    return qBound(0, int(qRound64(double(top) / scrollScale)), 1000);
}

quint64 Metrics::topRowForSlider(int position) const
{
    const int p = qBound(0, position, sliderMaximum());
    const quint64 last = viewport.lastTopRow();
    if (scrollScale == 1.0)
        return qMin(quint64(p), last);
    if (p == 1000)
        return last;
    return qMin(quint64(double(p) * scrollScale), last);
}

}
