/*
 * Paints a blurred shadow around a widget, on a sibling widget stacked directly beneath it. The
 * event filter calls follow() when the box moves, resizes, shows, hides or changes its stacking or
 * parent, which keeps the two aligned. Painting goes from paintEvent to drawShadow, which renders
 * a small box's shadow whole and puts a larger one together from a cached tile. reach() ties these
 * steps together: the widget's geometry, the images and the slicing all use its margins.
 */
#include "BoxShadow.h"

#include "Themes.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QPaintEvent>
#include <QPainter>

namespace Framework {

namespace {

// How far into the box its corners still shade the edges; past that a row or
// column of the shadow is the same all along. The blur's tail has fallen well
// below one level of a colour channel by then.
int cornerDepth(int radius)
{
    // Radius 4 gives the minimum of 32, radius 10 gives 60.
    return qMax(32, 6 * radius);
}

}

BoxShadow* BoxShadow::attach(QWidget* box, QPoint offset, int blurRadius)
{
    // The shadow is a sibling of the box, so a box without a parent cannot have one. The common
    // parent owns the shadow.
    if (!box || !box->parentWidget())
        return nullptr;
    return new BoxShadow(box, offset, blurRadius, ThemePalette::current().shadowColor());
}

BoxShadow::BoxShadow(QWidget* box, QPoint offset, int blurRadius, const QColor& color)
    : QWidget(box ? box->parentWidget() : nullptr), m_box(box), m_offset(offset), m_radius(qMax(0, blurRadius)),
      m_color(color)
{
    setObjectName(QStringLiteral("BoxShadow"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    if (!box)
        return;
    box->installEventFilter(this);
    connect(box, &QObject::destroyed, this, &QObject::deleteLater);
    follow();
}

QMargins BoxShadow::reach() const
{
    // The blur spreads by the radius on all sides and the offset shifts it. Radius 10 with offset
    // (3, 3) gives 7 at the left and top, 13 at the right and bottom; a side shifted fully under
    // the box gets 0.
    return {qMax(0, m_radius - m_offset.x()), qMax(0, m_radius - m_offset.y()), qMax(0, m_radius + m_offset.x()),
            qMax(0, m_radius + m_offset.y())};
}

void BoxShadow::follow()
{
    // Stacking works only between siblings, so a box that has moved to another parent loses its
    // shadow until it returns.
    if (!m_box || m_box->parentWidget() != parentWidget()) {
        hide();
        return;
    }
    setGeometry(m_box->geometry().marginsAdded(reach()));
    stackUnder(m_box);
    // isHidden() instead of isVisible(): a box whose parent is not shown yet counts as shown, and
    // the shadow then appears together with it.
    setVisible(!m_box->isHidden());
}

bool BoxShadow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_box) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ZOrderChange:
        case QEvent::ParentChange:
            follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QImage BoxShadow::shadowFor(const QSize& box) const
{
    const QMargins margins = reach();
    QImage image(box.grownBy(margins), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (box.isEmpty())
        return image;
    // Drawn by Qt's own effect, so that the look is the effect's to the pixel.
    QGraphicsScene scene;
    QGraphicsRectItem* item = scene.addRect(QRectF(QPointF(0, 0), box), QPen(Qt::NoPen), Qt::black);
    auto* effect = new QGraphicsDropShadowEffect;
    effect->setOffset(m_offset);
    effect->setBlurRadius(m_radius);
    effect->setColor(m_color);
    item->setGraphicsEffect(effect);
    QPainter painter(&image);
    // The box sits at the scene's origin, so the rendered area begins at minus the margins to take
    // in the blur on the left and top.
    scene.render(&painter, QRectF(image.rect()),
                 QRectF(-margins.left(), -margins.top(), image.width(), image.height()));
    // The box itself, drawn on top by the effect, is the widget's to paint.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillRect(QRect(QPoint(margins.left(), margins.top()), box), Qt::transparent);
    return image;
}

const QImage& BoxShadow::tile(const QSize& box) const
{
    // One tile for each mix of odd and even sides. A box of 201 x 150 at depth 32 uses index 1,
    // made from a box of 67 x 66. The tiles depend on radius, offset and colour, so a change to
    // any of these would have to empty m_tiles.
    const int index = (box.width() & 1) | (box.height() & 1) << 1;
    QImage& found = m_tiles[index];
    if (found.isNull()) {
        const int side = 2 * cornerDepth(m_radius) + 2;
        found = shadowFor(QSize(side + (box.width() & 1), side + (box.height() & 1)));
    }
    return found;
}

void BoxShadow::drawShadow(QPainter& painter, const QRect& boxRect) const
{
    const QMargins margins = reach();
    const QRect whole = boxRect.marginsAdded(margins);
    const int depth = cornerDepth(m_radius);
    // Below this size the corner pieces would leave too little or no edge between them.
    if (boxRect.width() < 2 * depth + 2 || boxRect.height() < 2 * depth + 2) {
        painter.drawImage(whole.topLeft(), shadowFor(boxRect.size()));
        return;
    }
    // Nine pieces: the corners as they are, the edges stretched from the one
    // row or column of the small box's shadow that lies past the corners.
    const QImage& small = tile(boxRect.size());
    const int left = margins.left() + depth;
    const int right = margins.right() + depth;
    const int top = margins.top() + depth;
    const int bottom = margins.bottom() + depth;
    const int sourceX[] = {0, left, small.width() - right, small.width()};
    const int sourceY[] = {0, top, small.height() - bottom, small.height()};
    // The + 1 is needed because QRect's right() and bottom() name the last pixel inside. With
    // margins of 4, depth 32 and a box 200 wide at x = 0, the cuts are -4, 32, 168 and 204; the
    // tile's are 0, 36, 38 and 74.
    const int targetX[] = {whole.left(), whole.left() + left, whole.right() + 1 - right, whole.right() + 1};
    const int targetY[] = {whole.top(), whole.top() + top, whole.bottom() + 1 - bottom, whole.bottom() + 1};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            // The middle piece lies wholly under the box, where the tile is transparent.
            if (row == 1 && column == 1)
                continue;
            const QRect target(QPoint(targetX[column], targetY[row]),
                               QPoint(targetX[column + 1] - 1, targetY[row + 1] - 1));
            const int sourceWidth = column == 1 ? 1 : sourceX[column + 1] - sourceX[column];
            const int sourceHeight = row == 1 ? 1 : sourceY[row + 1] - sourceY[row];
            painter.drawImage(target, small, QRect(sourceX[column], sourceY[row], sourceWidth, sourceHeight));
        }
    }
}

void BoxShadow::paintEvent(QPaintEvent* event)
{
    if (!m_box)
        return;
    const QMargins margins = reach();
    // Undoes the enlargement made in follow(), giving the box's place in the shadow's own
    // coordinates.
    const QRect boxRect = rect().marginsRemoved(margins);
    const QRegion outside = QRegion(event->rect()).subtracted(boxRect);
    if (outside.isEmpty())
        return;
    QPainter painter(this);
    painter.setClipRegion(outside);
    drawShadow(painter, boxRect);
}

}
