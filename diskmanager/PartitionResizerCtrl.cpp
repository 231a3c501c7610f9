/*
 * Draws a partition as a horizontal bar and turns mouse drags on its right end into a sector count
 * held between two limits. The limits come from resizeQuery and are kept as room to grow and room
 * to shrink around the original size; a pixels-per-sector scale, set with the geometry, ties them
 * to the screen. Painting and hit testing both take their rectangles from that scale and the
 * current size, so the handle follows the bar. The view holds one item, lays it out again on every
 * resize and passes its two signals on.
 */
#include "diskmanager/PartitionResizerCtrl.h"

#include "devicemap/DeviceMapPainting.h"
#include "devicemap/PartitionItem.h"
#include "GenericError.h"
#include "Kernel/CPartition.h"
#include "NodeDrive.h"
#include "NodePartition.h"
#include "Themes.h"

#include <QCursor>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>

#include <cmath>

namespace {

const QColor kFrameGray(QStringLiteral("#CDCDCD"));
const QColor kUsed(QStringLiteral("#EE3080D0"));
const QColor kExtended(QStringLiteral("#EE00AA00"));
const QColor kOriginalBand(QStringLiteral("#808080"));
const QColor kVeil(QStringLiteral("#8CFAFAFA"));

// The disk map's palette slots the bar shares.
enum Slot { Selected = 1, Body = 3, Border = 6, Unallocated = 9 };

QColor paletteColor(const char* key, const char* fallback)
{
    const QColor themed = ThemePalette::current().color(QLatin1String(key));
    return themed.isValid() ? themed : QColor(QLatin1String(fallback));
}

// Stands for an unknown size when the partition has no drive, and asks setSize for the maximum.
constexpr quint64 AllOnes = ~quint64(0);

}

// ---- PartitionResizeItem

PartitionResizeItem::PartitionResizeItem(NodePartition* partition, QGraphicsItem* parent)
    : QGraphicsObject(parent), m_partition(partition)
{
    setAcceptHoverEvents(true);
    if (!partition) {
        m_errorText = tr("Error: %1").arg(tr("No valid partition assigned"));
        return;
    }
    NodeDrive* drive = partition->driveNode();
    m_original = m_current = drive ? drive->sectorCount() : AllOnes;
    qint64 first = 0, last = 0;
    quint64 smallest = 0, largest = 0, extendDelta = 0;
    try {
        // Only the two size limits are used further. If the query throws, both rooms are still 0,
        // so the size stays fixed at the original and paint shows the error text.
        partition->resizeQuery(first, last, smallest, largest, extendDelta);
    } catch (const GenericError& error) {
        m_errorText = tr("Error: %1").arg(error.text());
        return;
    }
    setLimits(m_original, smallest, largest);
}

// The scale is not updated here, so a call on an item already laid out needs setGeometry
// afterwards. After the early return both rooms are 0, which makes minimum and maximum equal to
// the original.
void PartitionResizeItem::setLimits(quint64 original, quint64 smallest, quint64 largest)
{
    m_errorText.clear();
    m_original = m_current = original;
    m_extendRoom = m_shrinkRoom = 0;
    if ((smallest == 0 && largest == 0) || original == AllOnes)
        return;
    // Original 8000, smallest 4000 and largest 16001 give rooms of 8000 and 4000, so sizes run
    // from 4000 to 16000. With smallest 6000 the 2000 sectors between do not exceed MinimumRoom,
    // and 8000 is the minimum too. Comparing before subtracting keeps the unsigned differences
    // from wrapping.
    const quint64 max = largest - 1;
    if (max > original && max - original > MinimumRoom)
        m_extendRoom = max - original;
    if (original > smallest && original - smallest > MinimumRoom)
        m_shrinkRoom = original - smallest;
}

// Emits no signal; sizeChanged comes only from a drag, so setting the size from outside does not
// echo back.
void PartitionResizeItem::setSize(quint64 sectors)
{
    if (sectors == AllOnes || sectors > maximumSize())
        m_current = maximumSize();
    else if (sectors == 0 || sectors < minimumSize())
        m_current = minimumSize();
    else
        m_current = sectors;
    update();
}

void PartitionResizeItem::setGeometry(const QRectF& rect)
{
    // Has to run before m_rect changes, because boundingRect returns m_rect and the scene must
    // learn of the change first.
    prepareGeometryChange();
    m_rect = rect;
    m_legend = rect.height() > 80;
    const quint64 span = m_original == AllOnes ? 0 : m_original + m_extendRoom;
    // The 10 is the 5 pixel margin that bar() leaves on both sides. A width of 510 and a span of
    // 16000 give 500 / 16000 = 1/32 pixel per sector, so barAt(8000) is 250 pixels wide. A span of
    // 0 would divide by zero.
    m_scale = span ? (rect.width() - 10) / double(span) : 1.0;
    update();
}

QRectF PartitionResizeItem::bar() const
{
    return m_rect.adjusted(5, 5, -5, m_legend ? -25 : -5);
}

QRectF PartitionResizeItem::barAt(quint64 sectors) const
{
    QRectF r = bar();
    r.setWidth(double(sectors) * m_scale);
    return r;
}

QRectF PartitionResizeItem::handleRect() const
{
    const QRectF b = barAt(m_current);
    return QRectF(b.right() - 5, b.top() + 1, 4, b.height() - 2);
}

QRectF PartitionResizeItem::spaceRegion(quint64 sectors) const
{
    // The 19 pixels at the top leave room for the coloured stripe. Regions of different sizes
    // share their left edge, so paint can lay them over one another.
    return barAt(sectors).adjusted(5, 19, -5, -5);
}

// Also sets the cursor, which is all mouseMoveEvent calls it for. Scene positions need no
// conversion because the item stays at the scene's origin.
bool PartitionResizeItem::overHandle(const QPointF& at)
{
    const bool over = handleRect().contains(at);
    setCursor(over ? Qt::SizeHorCursor : Qt::ArrowCursor);
    return over;
}

void PartitionResizeItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    const bool over = overHandle(event->scenePos());
    if (over != m_hover) {
        m_hover = over;
        update();
    }
}

void PartitionResizeItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // An ignored press keeps Qt from making the item the mouse grabber, so a drag can start only
    // on the handle.
    if (overHandle(event->scenePos()))
        event->accept();
    else
        event->ignore();
}

void PartitionResizeItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    overHandle(event->scenePos());
    const int x = int(event->scenePos().x());
    const QRectF b = bar();
    quint64 size;
    // One pixel can stand for many sectors, so both ends snap to the exact limit. At 1/32 pixel
    // per sector and a bar starting at 5, x = 255 gives 250 * 32 = 8000 sectors, and x up to 130
    // gives a minimum of 4000. Positions left of the bar end here too, so the cast below gets no
    // negative number.
    if (x <= b.left() + double(minimumSize()) * m_scale)
        size = minimumSize();
    else if (x > m_rect.right() - 4)
        size = maximumSize();
    else
        size = qMin(maximumSize(), quint64(std::floor((x - b.left()) / m_scale)));
    const quint64 before = m_current;
    m_current = qMax(size, minimumSize());
    // sizeChanged needs a new value, while sizeDragged follows every move, even one held in place
    // by a limit.
    if (m_current != before)
        emit sizeChanged(m_current);
    update();
    emit sizeDragged();
}

void PartitionResizeItem::mouseReleaseEvent(QGraphicsSceneMouseEvent*)
{
    m_hover = false;
    setCursor(Qt::ArrowCursor);
    update();
}

void PartitionResizeItem::paintLegend(QPainter* painter)
{
    const QRect row = m_rect.toRect().adjusted(0, int(m_rect.height()) - 24, 0, 0);
    static const QFont font(QStringLiteral("Tahoma"), 8, QFont::Normal, false);
    painter->setFont(font);
    painter->setPen(QColor(QStringLiteral("#00008C")));
    const struct {
        const char* text;
        QColor color;
    } entries[] = {
        {QT_TR_NOOP("Used space"), kUsed},
        {QT_TR_NOOP("Original space"), PartitionItem::partitionColor(Body)},
        {QT_TR_NOOP("Extended space"), kExtended},
        {QT_TR_NOOP("Available space"), PartitionItem::partitionColor(Unallocated)},
    };
    int x = 4;
    for (const auto& entry : entries) {
        const QRect swatch(x, row.top() + 5, 30, 16);
        painter->fillRect(swatch, entry.color);
        DeviceMap::drawSunkenFrame(painter, swatch, kFrameGray);
        QRectF text(row);
        text.setLeft(swatch.right() + 4);
        const QString label = tr(entry.text);
        const int flags = Qt::AlignLeft | Qt::AlignVCenter;
        painter->drawText(text, flags, label);
        x = int(text.left() + DeviceMap::painterTextRect(painter, text, flags, label).width() + 16);
    }
}

void PartitionResizeItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->save();
    painter->fillRect(m_rect, paletteColor("device/default", "#DCDCDC"));
    DeviceMap::drawRaisedFrame(painter, m_rect, kFrameGray);
    if (!m_errorText.isEmpty()) {
        painter->setPen(paletteColor("text/critical", "#990000"));
        QFont font = painter->font();
        font.setLetterSpacing(QFont::AbsoluteSpacing, 8);
        font.setPixelSize(16);
        painter->setFont(font);
        painter->drawText(m_rect, Qt::AlignCenter | Qt::TextWordWrap | Qt::TextIncludeTrailingSpaces,
                          m_errorText.toUpper());
    } else {
        if (m_legend)
            paintLegend(painter);
        const QRectF free = m_rect.adjusted(4, 4, -4, m_legend ? -24 : -4);
        painter->fillRect(free, PartitionItem::partitionColor(Unallocated));
        // Marks the original size beneath the bar, so it shows on the right once the bar is
        // shorter.
        QRectF band = free.adjusted(0, 2, 0, -1);
        band.setWidth(double(m_original) * m_scale);
        painter->fillRect(band, kOriginalBand);
        DeviceMap::drawSunkenFrame(painter, free, kFrameGray);

        const QRectF current = barAt(m_current);
        painter->fillRect(current, PartitionItem::partitionColor(Border));
        DeviceMap::drawRaisedFrame(painter, current, kFrameGray);

        QRectF stripe = current.adjusted(4, 4, -4, -4);
        stripe.setHeight(10);
        const QColor base = PartitionItem::partitionKind(m_partition).color;
        CPartition* kernel = m_partition ? m_partition->partition() : nullptr;
        const bool hatch = (kernel && (kernel->GetType() == 2 || kernel->GetType() == 3))
                           || (m_partition && m_partition->sectorCount() == 0);
        // With the end point 3 pixels away on the diagonal, ReflectSpread repeats the shading as
        // slanted stripes; otherwise one run covers the stripe's height.
        QLinearGradient shade(stripe.topLeft(), hatch ? stripe.topLeft() + QPointF(3, 3) : stripe.bottomLeft());
        shade.setColorAt(0.2, base.lighter(170));
        shade.setColorAt(0.8, base.darker(120));
        shade.setSpread(QGradient::ReflectSpread);
        painter->fillRect(stripe, shade);
        DeviceMap::drawSunkenFrame(painter, stripe, kFrameGray);

        // Painted from widest to narrowest. At original 8000, current 12000 and minimum 4000, the
        // used colour reaches 4000, the original 8000 and the extended 12000. qMin keeps the
        // middle region inside a bar shrunk below the original. The used region is the minimum
        // size, so without room to shrink it covers the whole original.
        painter->fillRect(spaceRegion(m_current), kExtended);
        painter->fillRect(spaceRegion(qMin(m_original, m_current)), PartitionItem::partitionColor(Body));
        painter->fillRect(spaceRegion(minimumSize()), kUsed);
        if (m_hover) {
            painter->fillRect(handleRect(), PartitionItem::partitionColor(Selected));
            DeviceMap::drawRaisedFrame(painter, handleRect(), kFrameGray);
        }
        const QRectF space = spaceRegion(m_current);
        DeviceMap::drawSunkenFrame(painter, space, kFrameGray);
        if (m_partition) {
            const QRectF text = space.adjusted(4, 4, -4, -4);
            // Cuts text that is too long for a small bar; clipping is off again before the veil,
            // which has to cover the whole item.
            painter->setClipRect(text);
            DeviceMap::drawRichText(painter, text, m_partition->toolTip(0x1000), Qt::AlignLeft | Qt::AlignTop);
            painter->setClipping(false);
        }
    }
    if (!isEnabled())
        painter->fillRect(m_rect.adjusted(1, 1, -1, -1), kVeil);
    painter->restore();
}

// ---- PartitionResizerCtrl

PartitionResizerCtrl::PartitionResizerCtrl(NodePartition* partition, QWidget* parent) : QGraphicsView(parent)
{
    setProperty("cssClass", QStringLiteral("device-view"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setScene(new QGraphicsScene(this));
    setPartition(partition);
}

void PartitionResizerCtrl::setPartition(NodePartition* partition)
{
    // Has to come before clear(), which would delete the item itself and leave m_item dangling.
    // The item's destructor takes it out of the scene and ends its connections.
    delete m_item;
    scene()->clear();
    m_item = new PartitionResizeItem(partition);
    scene()->addItem(m_item);
    connect(m_item, &PartitionResizeItem::sizeChanged, this, &PartitionResizerCtrl::sizeChanged);
    connect(m_item, &PartitionResizeItem::sizeDragged, this, &PartitionResizerCtrl::sizeDragged);
    layoutItem();
}

void PartitionResizerCtrl::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    layoutItem();
}

void PartitionResizerCtrl::layoutItem()
{
    const QRectF r(0, 0, width() - 2, height() - 2);
    if (m_item)
        m_item->setGeometry(r);
    scene()->setSceneRect(r);
}
