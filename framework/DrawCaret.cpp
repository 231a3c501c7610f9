#include "DrawCaret.h"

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
    painter->drawText(area, text, QTextOption());
    restoreState();
    moveDown(25, true);
}

void DrawCaret::drawField(const QString& label, const QString& value, const QColor& color)
{
    if (value.isEmpty() && !style.showEmpty)
        return;
    saveState();
    QRectF labelRect = painter->boundingRect(caret, int(style.labelFlags), label);
    labelRect.setWidth(qMax(labelRect.width(), style.labelWidth) + 10);
    labelRect.moveLeft(caret.left());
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
    painter->drawText(valueRect, int(style.valueFlags), value, &drawn);
    restoreState();
    moveDown(qMax(drawn.height() * (1 + style.lineSpacing), labelRect.height()), false);
}
