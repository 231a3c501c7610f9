/*
 * Arranges items in rows that wrap at the right edge. One routine does both the measuring and the
 * placing, so the height reported for a width matches what setGeometry later produces. Gaps are
 * looked up per item, from the fixed values or else from the owner or a style. The layout owns its
 * items until takeAt hands one out.
 */
#include "FlowLayout.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

FlowLayout::FlowLayout(QWidget* parent, int margin, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), m_horizontal(horizontalSpacing), m_vertical(verticalSpacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout()
{
    // Taking each item out first leaves no deleted pointer in the list.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QSize FlowLayout::minimumSize() const
{
    QSize size(0, 0);
    // The widest and the tallest minimum are enough, since items that do not fit side by side wrap
    // into rows of their own.
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    // The margins as they are: the welcome pages set four different ones.
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::styleGap(QStyle::PixelMetric metric) const
{
    QObject* owner = parent();
    if (!owner)
        return -1;
    if (owner->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(owner);
        return widget->style()->pixelMetric(metric, nullptr, widget);
    }
    // A layout's parent is a widget or another layout, so what is not a widget can be cast to
    // QLayout.
    return static_cast<QLayout*>(owner)->spacing();
}

int FlowLayout::gap(int fixed, QStyle::PixelMetric metric, Qt::Orientation orientation, QLayoutItem* item) const
{
    if (fixed >= 0)
        return fixed;
    const int fromOwner = styleGap(metric);
    if (fromOwner >= 0)
        return fromOwner;
    // Between two push buttons as the item's style sees it; an item without a
    // widget (a spacer, a nested layout) takes the application's style.
    QWidget* widget = item->widget();
    const QStyle* style = widget ? widget->style() : QApplication::style();
    const int spacing = style ? style->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, orientation,
                                                     nullptr, widget)
                              : 0;
    // A style may answer with a negative spacing, which would make the items overlap.
    return qMax(spacing, 0);
}

int FlowLayout::arrange(const QRect& rect, bool place) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    for (QLayoutItem* item : m_items) {
        const int gapX = gap(m_horizontal, QStyle::PM_LayoutHorizontalSpacing, Qt::Horizontal, item);
        const int gapY = gap(m_vertical, QStyle::PM_LayoutVerticalSpacing, Qt::Vertical, item);
        QSize size = item->sizeHint();
        // Items whose height depends on their width, such as wrapped text, get the height needed
        // at their hinted width; others keep the hint.
        const int heightForWidth = item->minimumHeightForWidth(size.width());
        if (heightForWidth > 0)
            size.setHeight(heightForWidth);
        // The first item of a row stays, however wide; an item that ends on
        // the right edge fits.
        if (x > area.x() && x + size.width() > area.right() + 1) {
            x = area.x();
            y += rowHeight + gapY;
            rowHeight = 0;
        }
        if (place)
            item->setGeometry(QRect(QPoint(x, y), size));
        x += size.width() + gapX;
        rowHeight = qMax(rowHeight, size.height());
    }
    // Counted from the top of rect, with both margins: one row 20 high between margins of 5 gives
    // 5 + 20 + 5 = 30. The height of rect plays no part, so heightForWidth can pass 0.
    return y + rowHeight - rect.y() + contentsMargins().bottom();
}
