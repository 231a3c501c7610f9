#include "DrawCaret.h"

#include "IPublisher.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>

DrawCaret::DrawCaret(QPainter* painter, const QRectF& page, double scale, QPagedPaintDevice* printer)
    : painter(painter), page(page), printer(printer), scale(scale)
{
    caret = marginRect();
}

QRectF DrawCaret::marginRect() const
{
    const double margin = 20 * scale;
    return page.adjusted(margin, margin, -margin, -margin);
}

void DrawCaret::saveState()
{
    painter->save();
    m_rectStack.append(caret);
    m_styleStack.append(style);
}

void DrawCaret::restoreState()
{
    painter->restore();
    caret = m_rectStack.takeLast();
    style = m_styleStack.takeLast();
}

void DrawCaret::moveRight(double distance, bool scaled)
{
    caret.setLeft(caret.left() + (scaled ? distance * scale : distance));
}

void DrawCaret::moveDown(double distance, bool scaled)
{
    caret.setTop(caret.top() + (scaled ? distance * scale : distance));
}

void DrawCaret::newPage(bool keepLeft)
{
    const double left = caret.left();
    ++pageCount;
    if (printer)
        printer->newPage();
    caret = marginRect();
    painter->setClipRect(caret.adjusted(-scale, -scale, scale, scale));
    if (pageBreakHandler)
        pageBreakHandler->pageBreak(*this);
    if (keepLeft)
        caret.setLeft(left);
}

void DrawCaret::eraseFrom(double top)
{
    QRectF rest = page;
    rest.setTop(top);
    painter->eraseRect(rest);
}

void DrawCaret::drawTitle(const QString& text)
{
    saveState();
    painter->setPen(textColor);
    painter->setFont(titleFont);
    if (!measuring)
        painter->drawText(caret, text, QTextOption());
    restoreState();
    moveDown(20, true);
}

void DrawCaret::drawSection(const QString& text)
{
    saveState();
    painter->setPen(textColor);
    painter->setFont(sectionFont);
    QRectF area = caret;
    area.setLeft(marginRect().left());
    if (!measuring)
        painter->drawText(area, text, QTextOption());
    restoreState();
    moveDown(25, true);
}

void DrawCaret::drawText(const QString& text)
{
    if (text.isEmpty() && !style.showEmpty)
        return;
    const QFontMetricsF metrics(painter->font(), painter->device());
    QRectF bounds = metrics.boundingRect(caret, int(style.valueFlags), text);
    int flags = int(style.valueFlags);
    if (bounds.width() > caret.width()) {
        flags |= Qt::TextWrapAnywhere;
        // A word longer than the line breaks at the margin, not beyond it.
        bounds.setWidth(caret.width());
    }
    QRectF drawn;
    if (measuring)
        drawn = painter->boundingRect(bounds, flags, text);
    else
        painter->drawText(bounds, flags, text, &drawn);
    moveDown(drawn.height() * (1 + style.lineSpacing), false);
}

void DrawCaret::drawRule(const QPen& pen)
{
    if (measuring)
        return;
    const double half = pen.widthF() / 2;
    const QPen previous = painter->pen();
    painter->setPen(pen);
    painter->drawLine(QPointF(caret.left() + half, caret.top()), QPointF(caret.right() - half, caret.top()));
    painter->setPen(previous);
}

void DrawCaret::drawYesNo(const QString& label, bool value, const QColor& color)
{
    drawField(label, value ? QCoreApplication::translate("DrawCaret", "Yes") : QCoreApplication::translate("DrawCaret", "No"),
              color);
}

void DrawCaret::drawField(const QString& label, const QString& value, const QColor& color)
{
    if (value.isEmpty() && !style.showEmpty)
        return;
    saveState();
    QRectF labelRect = painter->boundingRect(caret, int(style.labelFlags), label);
    labelRect.setWidth(qMax(labelRect.width(), style.labelWidth) + 10);
    labelRect.moveLeft(caret.left());
    if (!measuring)
        painter->drawText(labelRect, int(style.labelFlags), label);

    QFont valueFont = painter->font();
    if (style.boldValues)
        valueFont.setWeight(63);
    valueFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.35);
    painter->setFont(valueFont);
    caret.setLeft(caret.left() + labelRect.width() + 6 * scale);
    if (color.isValid())
        style.valueColor = color;
    painter->setPen(style.valueColor);
    const QRectF valueRect = painter->boundingRect(caret, int(style.valueFlags), value);
    QRectF drawn;
    if (measuring)
        drawn = painter->boundingRect(valueRect, int(style.valueFlags), value);
    else
        painter->drawText(valueRect, int(style.valueFlags), value, &drawn);
    restoreState();
    moveDown(qMax(drawn.height() * (1 + style.lineSpacing), labelRect.height()), false);
}

// ---------------------------------------------------------------------------
// Tables

namespace {

// The header font shrinks to fit the titles, but not below this.
constexpr int kSmallestHeaderPoints = 4;

}

DrawCaretTable::DrawCaretTable(DrawCaret& caret)
    : bodyFont(QStringLiteral("Verdana"), 6, QFont::Normal, false), m_caret(caret)
{
    headerFont = caret.bodyFont;
    headerFont.setWeight(63);
    headerFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    m_caret.setFlag(RenderInTable, true);
}

DrawCaretTable::~DrawCaretTable()
{
    m_caret.setFlag(RenderInTable, false);
}

// One pass over the columns with the header font at its current size; true
// when every fixed title fits and the widths fill the line.
bool DrawCaretTable::fitPass(bool force)
{
    QPainter* painter = m_caret.painter;
    painter->setFont(headerFont);
    const QFontMetrics metrics(painter->font(), painter->device());
    QVector<DrawCaretColumn> fitted = columns;
    double avail = m_caret.caret.width();
    bool fits = true;
    for (int i = 0; i < fitted.size(); ++i) {
        DrawCaretColumn& column = fitted[i];
        const int titleWidth = metrics.horizontalAdvance(column.title);
        if (column.autoWidth) {
            column.width = qMax(double(titleWidth), column.width);
            column.autoWidth = false;
        } else if (titleWidth > column.width) {
            fits = false;
        }
        if (i == fitted.size() - 1 && avail > column.width)
            column.width = avail;
        avail -= column.width;
    }
    if (avail < -1.0)
        fits = false;
    if (fits || force)
        columns = fitted;
    return fits;
}

void DrawCaretTable::fitColumns()
{
    // At the smallest size the widths are taken as they come: titles may
    // then overrun their cells, and fixed widths wider than the line are cut
    // by the page's clip.
    m_caret.saveState();
    for (;;) {
        m_caret.painter->setFont(headerFont);
        const int points = m_caret.painter->fontInfo().pointSize();
        if (fitPass(points <= kSmallestHeaderPoints) || points <= kSmallestHeaderPoints)
            break;
        headerFont.setPointSize(points - 1);
    }
    m_caret.restoreState();
}

void DrawCaretTable::drawHeader(const QString& title)
{
    DrawCaret& caret = m_caret;
    if (!title.isEmpty())
        caret.drawSection(title);
    const QPen grid(gridColor, 0.5 * caret.scale);
    const double w = grid.widthF();
    caret.moveDown(w / 2, false);
    caret.drawRule(grid);
    caret.moveDown(2 * w, false);
    caret.drawRule(grid);
    caret.moveDown(w / 2, false);

    QRectF cell = caret.caret;
    cell.setHeight(36 * caret.scale);
    if (headerColor.isValid())
        caret.painter->fillRect(cell, headerColor);
    caret.saveState();
    caret.painter->setFont(headerFont);
    caret.painter->setPen(caret.textColor);
    for (int i = 0; i < columns.size(); ++i) {
        cell.setWidth(columns[i].width);
        caret.painter->drawText(cell, Qt::AlignCenter, columns[i].title);
        if (i < columns.size() - 1) {
            caret.painter->save();
            caret.painter->setPen(grid);
            caret.painter->drawLine(cell.topRight(), cell.bottomRight());
            caret.painter->restore();
            cell.setLeft(cell.right());
        }
    }
    caret.restoreState();
    caret.moveDown(cell.height(), false);
    caret.drawRule(grid);
    caret.moveDown(2 * w, false);
    caret.drawRule(grid);
}

void DrawCaretTable::drawCell(const DrawCaretCell& cell, const DrawCaretColumn& column)
{
    DrawCaret& caret = m_caret;
    if (cell.publisher) {
        const quint16 attributes = caret.value();
        caret.set(cell.attributes);
        cell.publisher->publishPainter(caret);
        caret.set(attributes);
        return;
    }
    const quint32 flags = caret.style.valueFlags;
    caret.style.valueFlags = column.flags;
    if (cell.color.isValid()) {
        caret.painter->save();
        caret.painter->setPen(cell.color);
    }
    caret.drawText(cell.text);
    if (cell.color.isValid())
        caret.painter->restore();
    caret.style.valueFlags = flags;
}

void DrawCaretTable::drawRow(DrawCaretRow& row, const QPen& grid)
{
    DrawCaret& caret = m_caret;
    const double pad = 6 * caret.scale;
    QRectF area = caret.caret;
    for (int i = 0; i < columns.size(); ++i) {
        area.setWidth(columns[i].width);
        caret.saveState();
        const QFont font = caret.bodyFont;
        caret.caret = area.adjusted(pad, pad, -pad, -pad);
        caret.bodyFont = bodyFont;
        if (i < row.cells.size())
            drawCell(row.cells[i], columns[i]);
        row.height = qMax(row.height, caret.caret.top() - area.top());
        caret.bodyFont = font;
        caret.restoreState();
        if (i < columns.size() - 1)
            area.setLeft(area.right());
    }
    if (caret.measuring)
        return;
    double x = caret.caret.left();
    for (int i = 0; i < columns.size() - 1; ++i) {
        x += columns[i].width;
        caret.painter->save();
        caret.painter->setPen(grid);
        caret.painter->drawLine(QPointF(x, caret.caret.top()), QPointF(x, caret.caret.top() + row.height));
        caret.painter->restore();
    }
}

void DrawCaretTable::draw(const QString& title)
{
    // A row is measured before it is drawn: one that does not fit starts the
    // next page instead of being drawn and painted over, which would leave
    // its text, hidden, in a PDF.
    DrawCaret& caret = m_caret;
    fitColumns();
    const QPen grid(gridColor, 0.5 * caret.scale);
    const double w = grid.widthF();
    const double headerHeight = 36 * caret.scale + 5 * w;
    for (int i = 0; i < rows.size(); ++i) {
        DrawCaretRow& row = rows[i];
        caret.measuring = true;
        drawRow(row, grid);
        caret.measuring = false;
        if (i == 0) {
            // The title and header go with the first row.
            const double above = headerHeight + (title.isEmpty() ? 0 : 25 * caret.scale);
            if (row.height >= caret.caret.height() - above)
                caret.newPage(true);
            drawHeader(title);
        } else if (row.height >= caret.caret.height()) {
            caret.drawRule(grid);  // the table's bottom line on this page
            caret.newPage(true);
            drawHeader(QString());
        } else {
            caret.drawRule(grid);  // between this row and the one above
        }
        drawRow(row, grid);
        caret.moveDown(row.height, false);
    }
    if (rows.isEmpty())
        drawHeader(title);
    caret.drawRule(grid);
    caret.moveDown(2 * w, false);
    caret.drawRule(grid);
}
