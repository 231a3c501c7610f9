/*
 * Lets the user pick a sector range on a drawn disk with two draggable markers. A marker stores
 * its sector and derives its x from the layout, whether the sector comes from a drag, from typing
 * or from code. Each move emits markerMoved, which the selector turns into selectedRangeChanged
 * with the range read afresh from both markers. The left marker stands on the first sector and the
 * right one on the sector after the last. The selector paints the number labels and the shading,
 * and opens a text field over a label when it is clicked.
 */
#include "devicemap/AreaSelectorItem.h"

#include "devicemap/DeviceMapPainting.h"
#include "devicemap/PartitionItem.h"
#include "devicemap/PartitionItemLayout.h"
#include "NodeCore.h"
#include "TextFunctions.h"
#include "UInt64Validator.h"

#include <QApplication>
#include <QCursor>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>

namespace {

// Sums of sector numbers below stop at this value instead of wrapping round to small ones.
constexpr quint64 kMax = ~quint64(0);
// Typed markers stay this many bytes apart.
constexpr quint64 kTypedGapBytes = 0x800000;

const QColor kVeil(QStringLiteral("#8CFAFAFA"));
const QColor kFrameGray(QStringLiteral("#CDCDCD"));
const QColor kBoxColor(QStringLiteral("#A0007800"));
const QColor kDisabled(QStringLiteral("#C8C8C8C8"));

// Measures in the application font, the one the selector's paint() sets, so measured and drawn
// labels agree.
qreal textWidth(const QString& text)
{
    return QFontMetricsF(QApplication::font()).horizontalAdvance(text);
}

}

// ---- Marker

MarkerItem::MarkerItem(PartitionItemLayout* layout, QGraphicsItem* parent) : QGraphicsObject(parent), m_layout(layout)
{
    setFlag(ItemIsMovable, true);
    setFlag(ItemIsSelectable, true);
    setAcceptHoverEvents(true);
}

// The sector is the marker's real state and x only follows from it; y is kept, as setRect() owns
// it. The signal goes out even when the sector is unchanged, so callers that want silence must
// arrange it themselves.
void MarkerItem::setPosition(quint64 sector)
{
    m_sector = sector;
    m_x = m_layout ? m_layout->positionOf(sector) : 0;
    setToolTip(formatNumber(sector));
    setPos(m_x, pos().y());
    // The label is painted by the parent, so the marker's own repaint would leave the old number
    // on screen.
    if (QGraphicsItem* owner = parentItem())
        owner->update();
    emit markerMoved(sector);
}

// Takes a scene point; one outside the scene rectangle is ignored and the marker stays where it
// was. The neighbour link tells the two markers apart: the one with a next marker is held
// MinimumGap to its left, the one with a previous marker MinimumGap to its right.
void MarkerItem::dragTo(const QPointF& p)
{
    if (!m_layout || (scene() && !scene()->sceneRect().contains(p)))
        return;
    // In the parent's coordinates, where the markers' x lie.
    const qreal px = parentItem() ? parentItem()->mapFromScene(p).x() : p.x();
    qreal a = px;
    qreal reference = px;
    if (m_next) {
        a = qMin(px, m_next->x() - MinimumGap);
        reference = m_next->x();
    } else if (m_previous) {
        a = qMax(m_previous->x() + MinimumGap, px);
        reference = m_previous->x();
    }
    const qreal c = m_layout->snapPosition(a, reference);
    // Set when the layout pulled the marker away from the requested x; both paint methods use it
    // to highlight the marker and its number.
    m_snapped = c != a;
    // The x goes through the sector and back, so the marker rests where its whole sector lies and
    // not at the raw mouse position.
    setPosition(m_layout->sectorAt(c));
}

qreal MarkerItem::labelWidth() const
{
    return textWidth(formatNumber(m_sector));
}

// In the parent's coordinates, so the selector can draw and hit-test with it directly. The left
// marker's label prefers the left side and the right marker's the right side; each flips when it
// lacks room.
QRectF MarkerItem::labelRect() const
{
    const QString text = formatNumber(m_sector);
    const qreal w = textWidth(text);
    const QFontMetricsF metrics(QApplication::font());
    const QPointF at = pos();
    const qreal x = at.x();
    QRectF label(QPointF(x + 8, at.y() + 10), metrics.boundingRect(text).size());
    const qreal layoutRight = m_layout ? m_layout->rect().right() : 0;
    if (m_next) {
        // Room is counted from x = 0. With a width of 50 and x = 100, 58 fits and the label ends
        // at 92; with x = 40 it stays on the right and starts at 48.
        if (w + 8 < x)
            label.moveRight(x - 8);
        const qreal nextWidth = m_next->labelWidth();
        // The left edge of the neighbour's label, predicted by the same flip rule. With the
        // neighbour at 200, its width 50 and the layout ending at 240, 258 does not fit, so its
        // label starts at 142 and this one may reach 134 at most.
        const qreal f = layoutRight < nextWidth + 8 + m_next->x() ? m_next->x() - (nextWidth + 8) : m_next->x() + 8;
        if (label.right() > f - 8)
            label.moveRight(f - 8);
    } else if (m_previous) {
        if (layoutRight < x + w + 8)
            label.moveLeft(x - (w + 8));
        const qreal previousWidth = m_previous->labelWidth();
        // The mirror case: the right edge of the left marker's label, from which this label keeps
        // 8 pixels.
        const qreal e = previousWidth + 8 < m_previous->x() ? m_previous->x() - 8
                                                            : m_previous->x() + previousWidth + 8;
        if (label.left() < e + 8)
            label.moveLeft(e + 8);
    }
    return label.adjusted(-1, 0, 1, 0);
}

void MarkerItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->save();
    const bool enabled = isEnabled();
    QColor base = m_snapped ? QColor(QStringLiteral("#FFCC33")) : QColor(QStringLiteral("#A0A0A0"));
    if (!enabled)
        base = kDisabled;
    QPen pen(enabled ? QColor(QStringLiteral("#3C3C3C")) : kDisabled, 0.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(pen);
    QLinearGradient fill(QPointF(-3, 0), QPointF(5, 10));
    fill.setColorAt(0.2, base.lighter(130));
    fill.setColorAt(0.9, base.darker(120));
    painter->setBrush(fill);
    // The tip is at the item's origin, so it points exactly at the x of the sector.
    const QPolygonF shape({QPointF(0, 0), QPointF(3, 3), QPointF(3, 12), QPointF(-3, 12), QPointF(-3, 3)});
    painter->drawPolygon(shape);
    painter->restore();
}

void MarkerItem::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    setCursor(Qt::ClosedHandCursor);
    QGraphicsObject::hoverEnterEvent(event);
}

void MarkerItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    setCursor(Qt::ArrowCursor);
    QGraphicsObject::hoverLeaveEvent(event);
}

// Accepting the press makes this item receive the moves that follow. The base handler is not
// called in any of the three mouse methods, so Qt's own dragging never bypasses the limits and
// snapping of dragTo().
void MarkerItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void MarkerItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    dragTo(event->scenePos());
    event->accept();
}

void MarkerItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    setCursor(contains(event->pos()) ? Qt::OpenHandCursor : Qt::ArrowCursor);
    event->accept();
}

// ---- Marker editor

MarkerItem::Editor::Editor(MarkerItem* marker, QWidget* parent) : QLineEdit(parent), m_marker(marker)
{
    setMinimumHeight(18);
    hide();
    // textEdited reports typing only, so the setText() in beginEdit() does not move the marker.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) { onTextEdited(text); });
    connect(this, &QLineEdit::editingFinished, this, &QWidget::hide);
}

// Null until beginEdit() has run once, as that is where the validator is set.
const UInt64Validator* MarkerItem::Editor::bounds() const
{
    return qobject_cast<const UInt64Validator*>(validator());
}

// Lays the field over the marker's label, fills it with the plain number and works out afresh
// which sectors may be typed, since the other marker may have moved since the last edit.
void MarkerItem::Editor::beginEdit()
{
    MarkerItem* marker = m_marker;
    if (!marker)
        return;
    PartitionItemLayout* layout = marker->layout();
    QRectF label = marker->labelRect();
    label.setHeight(18);
    label.setWidth(label.width() + 5);
    if (auto* view = qobject_cast<QGraphicsView*>(parentWidget())) {
        const QRectF inScene = marker->parentItem() ? marker->parentItem()->mapRectToScene(label) : label;
        // The label goes from the parent's coordinates to the scene, the viewport and then the
        // view, because the field is a child of the view and not of its viewport.
        const QPoint topLeft = view->viewport()->mapTo(view, view->mapFromScene(inScene.topLeft()));
        setGeometry(QRect(topLeft, label.size().toSize()));
    } else {
        setGeometry(label.toRect());
    }
    setText(QString::number(marker->sector()));
    setFocus(Qt::OtherFocusReason);
    selectAll();

    const IStorageGeometry* geometry = layout ? layout->storageGeometry() : nullptr;
    // The gap in sectors: with 512-byte sectors 0x800000 / 512 = 16384. It is 0 when the geometry
    // or its sector size is missing, which also avoids dividing by zero.
    const quint64 gap = geometry && geometry->sectorSize() ? kTypedGapBytes / geometry->sectorSize() : 0;
    quint64 low = 0;
    // The number of values that may be typed, counted from low. At 0 there is no room, and low is
    // the single value accepted.
    quint64 n = 0;
    if (MarkerItem* right = marker->nextMarker()) {
        // A marker outside every block (the disk's end beyond the usable
        // areas) may at least stay where it is.
        low = layout ? qMin(layout->lowerBound(marker->sector()), marker->sector()) : 0;
        const quint64 rightSector = right->sector();
        // The first test keeps the unsigned subtraction from wrapping. With low 2048, the right
        // marker at 100000 and a gap of 16384, n is 81569 and high becomes 83616, exactly the gap
        // below the right marker.
        if (rightSector >= gap && low < rightSector - gap)
            n = rightSector - gap - low + 1;
    } else if (MarkerItem* left = marker->previousMarker()) {
        low = left->sector() > kMax - gap ? kMax : left->sector() + gap;
        const quint64 high = layout ? qMax(layout->upperBound(marker->sector()), marker->sector()) : 0;
        if (low < high)
            n = high - low + 1;
    }
    quint64 high = low;
    // Checked by subtraction, since low + n - 1 could itself overflow.
    if (n == kMax || (n != 0 && n - 1 > kMax - low))
        high = kMax;
    else if (n != 0)
        high = low + n - 1;
    const QValidator* previous = validator();
    // The new validator goes in before the old one is deleted, so the field never refers to a dead
    // object. QLineEdit does not delete a replaced validator, and each edit would otherwise leave
    // one behind.
    setValidator(new UInt64Validator(low, high, 0, this));
    delete previous;
    m_openedAt = marker->sector();
    show();
    raise();
}

// Moves the marker while the user types, but only for acceptable text; a number still out of
// bounds leaves it at the last good sector. validate() may change its arguments, so it gets
// copies.
void MarkerItem::Editor::onTextEdited(const QString& text)
{
    const int cursor = cursorPosition();
    QString typed = text;
    int position = cursor;
    const QValidator* check = validator();
    if (m_marker && check && check->validate(typed, position) == QValidator::Acceptable)
        m_marker->setPosition(typed.trimmed().toULongLong());
    setCursorPosition(cursor);
}

void MarkerItem::Editor::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    // Nothing is left to commit here, because onTextEdited() has already moved the marker.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        hide();
        event->accept();
        return;
    case Qt::Key_Escape:
        // Undoes the whole edit, since typing moved the marker live.
        if (m_marker)
            m_marker->setPosition(m_openedAt);
        hide();
        event->accept();
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

// ---- Range selector

AreaSelectorItem::AreaSelectorItem(PartitionItemLayout* layout, QWidget* viewWidget, QGraphicsItem* parent)
    : QGraphicsObject(parent), IDeviceViewStyle(0), m_layout(layout)
{
    // Without a layout there are no markers, so the methods below test for them before use.
    if (layout) {
        m_left = new MarkerItem(layout, this);
        m_right = new MarkerItem(layout, this);
        // These links also give the markers their roles: dragTo(), labelRect() and beginEdit()
        // treat a marker with a next one as the left end.
        m_left->setNextMarker(m_right);
        m_right->setPreviousMarker(m_left);
        connect(m_left, &MarkerItem::markerMoved, this, &AreaSelectorItem::onMarkerMoved);
        connect(m_right, &MarkerItem::markerMoved, this, &AreaSelectorItem::onMarkerMoved);
        if (viewWidget) {
            m_leftEditor = new MarkerItem::Editor(m_left, viewWidget);
            m_rightEditor = new MarkerItem::Editor(m_right, viewWidget);
            // paint() leaves out a label while its field is open, so closing the field needs a
            // repaint to bring the number back.
            for (MarkerItem::Editor* editor : {m_leftEditor.data(), m_rightEditor.data()})
                connect(editor, &QLineEdit::editingFinished, this, [this] { update(); });
        }
    }
    setVisible(testAny(+DeviceViewAttr::RangeSelector));
    update();
}

AreaSelectorItem::~AreaSelectorItem()
{
    // The fields are children of the view widget, so they would outlive this item; they go before
    // the markers they edit.
    delete m_leftEditor.data();
    delete m_rightEditor.data();
    delete m_left;
    delete m_right;
}

// Only visibility has to be applied at once; the box and editing bits are read when painting or
// handling the mouse.
void AreaSelectorItem::changed(Word, Word)
{
    setVisible(testAny(+DeviceViewAttr::RangeSelector));
    update();
}

// Keeps both sectors and recomputes their x, so the layout must already have its new geometry.
// Signals are blocked because the markers report a move although the range is the same; the
// earlier state is restored so that a caller's own block survives.
void AreaSelectorItem::setRect(const QRectF& rect)
{
    const bool blocked = signalsBlocked();
    blockSignals(true);
    prepareGeometryChange();
    m_rect = rect;
    for (MarkerItem* marker : {m_left, m_right}) {
        if (!marker)
            continue;
        // For a rectangle from 0 to 100 the tip is at y = 77, just inside the band that paint()
        // ends at 81, and the label starts at 87.
        marker->setPos(marker->pos().x(), rect.bottom() - 23);
        marker->setPosition(marker->sector());
    }
    blockSignals(blocked);
}

// One past the last sector, held at the 64-bit maximum, or 0 without a geometry.
quint64 AreaSelectorItem::diskEnd() const
{
    const IStorageGeometry* g = m_layout ? m_layout->storageGeometry() : nullptr;
    if (!g)
        return 0;
    const quint64 count = g->sectorCount();
    return count > kMax - g->startSector() ? kMax : g->startSector() + count;
}

// Markers come first and give one range: 2048 and 4096 yield a count of 2048, and crossed or equal
// markers a count of 0. Without them the selected blocks are returned, or else the whole disk. A
// block's lastSector() is used as the end of its range, not as part of it.
QList<DiskArea> AreaSelectorItem::selectedRanges() const
{
    QList<DiskArea> ranges;
    if (m_left && m_right) {
        const quint64 first = m_left->sector();
        const quint64 end = m_right->sector();
        ranges.append(DiskArea(first, end > first ? end - first : 0));
        return ranges;
    }
    if (!m_layout)
        return ranges;
    if (m_layout->hasSelection()) {
        for (PartitionItem* block : m_layout->selectedBlocks())
            ranges.append(DiskArea(block->firstSector(), block->lastSector() - block->firstSector()));
        return ranges;
    }
    if (const IStorageGeometry* g = m_layout->storageGeometry())
        ranges.append(DiskArea(g->startSector(), g->sectorCount()));
    return ranges;
}

DiskArea AreaSelectorItem::selectedRange() const
{
    const QList<DiskArea> ranges = selectedRanges();
    return ranges.isEmpty() ? DiskArea(0, 0) : ranges.first();
}

// An empty range is ignored. The selector's signals are blocked while the markers move one after
// the other, so listeners never see a new start with an old end; at most one signal follows, and
// only if the range changed.
void AreaSelectorItem::setSelectedRange(const DiskArea& range)
{
    if (!m_layout || !m_left || !m_right || range.count == 0)
        return;
    const DiskArea before = selectedRange();
    const bool blocked = signalsBlocked();
    blockSignals(true);
    m_left->setPosition(range.start);
    // The right marker stands on the sector after the last one; a range that
    // is open or runs past 64 bits ends at the end of the disk.
    const quint64 last = range.last();
    // A range of 100 sectors from 2048 ends with 2147 and puts the marker on 2148. qMax keeps it
    // from falling left of the start when the disk's end is lower or unknown.
    m_right->setPosition(range.isOpen() || last == kMax ? qMax(diskEnd(), range.start) : last + 1);
    blockSignals(blocked);
    const DiskArea after = selectedRange();
    if (after != before)
        emit selectedRangeChanged(after);
}

void AreaSelectorItem::resetRange()
{
    if (!m_layout)
        return;
    DiskArea range;
    if (m_layout->styleUnion() & DeviceViewAttr::Unavailable) {
        // The first run of available blocks.
        bool found = false;
        // With blocks 0-100 unavailable, 100-300 and 300-500 available and 500-600 unavailable,
        // the range starts at 100, grows to 200 and then 400 sectors, and stops. Blocks without a
        // node or with a nested layout are passed over and do not end the run.
        for (PartitionItem* block : m_layout->blocks()) {
            if (!block->node() || block->nestedLayout())
                continue;
            const bool unavailable = block->testAny(+DeviceViewAttr::Unavailable);
            if (unavailable) {
                if (found)
                    break;
                continue;
            }
            if (!found) {
                range.start = block->firstSector();
                found = true;
            }
            range.count = block->lastSector() - range.start;
        }
    } else if (const IStorageGeometry* g = m_layout->storageGeometry()) {
        range = DiskArea(g->startSector(), g->sectorCount());
    }
    setSelectedRange(range);
}

void AreaSelectorItem::onItemPartitionSelected(PartitionItem* item)
{
    if (!item) {
        resetRange();
        return;
    }
    const quint64 first = item->firstSector();
    const quint64 last = item->lastSector();
    setSelectedRange(DiskArea(first, last > first ? last - first : 0));
}

// The sector passed in is not needed, as both ends are read again from the markers.
void AreaSelectorItem::onMarkerMoved(quint64)
{
    emit selectedRangeChanged(selectedRange());
}

void AreaSelectorItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!m_left || !m_right)
        return;
    painter->save();
    const QRectF r = m_rect.adjusted(0, 1, 0, 0);
    const qreal h = r.height() - 19;
    const qreal leftX = m_left->x();
    const qreal rightX = m_right->x();
    const QRectF outside[2] = {QRectF(r.left(), r.top(), leftX - r.left(), h),
                               QRectF(rightX, r.top(), r.right() - rightX, h)};
    painter->setFont(QApplication::font());
    const struct {
        MarkerItem* marker;
        MarkerItem::Editor* editor;
        int align;
    } labels[] = {{m_left, m_leftEditor.data(), int(Qt::AlignLeft | Qt::AlignVCenter)},
                  {m_right, m_rightEditor.data(), int(Qt::AlignRight | Qt::AlignVCenter)}};
    for (const auto& label : labels) {
        // The open field covers this place and shows the number itself.
        if (label.editor && label.editor->isVisible())
            continue;
        painter->setPen(label.marker->isSnapped() ? QColor(QStringLiteral("#000000")) : QColor(QStringLiteral("#3C3C3C")));
        painter->drawText(label.marker->labelRect(), label.align, formatNumber(label.marker->sector()));
    }
    // The range is shown in one of two ways: a filled box over the selection, or a veil over what
    // lies outside it.
    if (testAny(+DeviceViewAttr::RangeBox)) {
        const QRectF box(leftX, r.top(), rightX - leftX, h);
        painter->fillRect(box, kBoxColor);
        DeviceMap::drawRaisedFrame(painter, box, kFrameGray);
        painter->setPen(kBoxColor.darker(80));
        painter->setBrush(Qt::NoBrush);
        painter->drawRects(&box, 1);
        if (!isEnabled()) {
            painter->setPen(Qt::transparent);
            // One pixel larger to the right and below, so the veil also covers the outline.
            painter->fillRect(box.adjusted(0, 0, 1, 1), kVeil);
        }
    } else {
        for (const QRectF& area : outside) {
            if (area.width() <= 0 || area.height() <= 0)
                continue;
            painter->fillRect(area, kVeil);
            painter->setPen(kFrameGray.lighter(120));
            painter->drawLine(area.topLeft(), area.bottomLeft());
            painter->setPen(kFrameGray.darker(120));
            painter->drawLine(area.topRight(), area.bottomRight());
        }
    }
    painter->restore();
}

void AreaSelectorItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // A press must be accepted for the release to arrive here, where the editing starts. Elsewhere
    // it is ignored, so that the items beneath can take it.
    if (isEnabled() && testAny(+DeviceViewAttr::EditableMarkers) && m_left && m_right &&
        (m_left->labelRect().contains(event->pos()) || m_right->labelRect().contains(event->pos()))) {
        event->accept();
        return;
    }
    event->ignore();
}

void AreaSelectorItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (m_left && m_right && isEnabled() && testAny(+DeviceViewAttr::EditableMarkers)) {
        // The event's position and labelRect() share this item's coordinates, since the markers
        // are its children.
        if (m_left->labelRect().contains(event->pos()) && m_leftEditor)
            m_leftEditor->beginEdit();
        else if (m_right->labelRect().contains(event->pos()) && m_rightEditor)
            m_rightEditor->beginEdit();
    }
    update();
    event->accept();
}
