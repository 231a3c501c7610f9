#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>

namespace Framework {

// The drop shadow of an opaque rectangular widget, drawn by a sibling stacked
// just below it. It looks as a QGraphicsDropShadowEffect on that widget, but a
// graphics effect renders the widget and all its children to a picture and
// blurs it on every repaint, even of one child; this one blurs a small box
// once and only stretches its edges, so the widget paints as any other.
class BoxShadow : public QWidget {
    Q_OBJECT
public:
    // Hangs a shadow below `box` (which needs a parent) in the current theme's
    // shadow colour; it follows the box's place, size and visibility and goes
    // with it. Returns nullptr when the box has no parent.
    static BoxShadow* attach(QWidget* box, QPoint offset, int blurRadius);
    BoxShadow(QWidget* box, QPoint offset, int blurRadius, const QColor& color);

    QWidget* box() const { return m_box; }
    QColor color() const { return m_color; }
    // How far the shadow reaches past the box on each side.
    QMargins reach() const;

    // The shadow of a box of this size as the blur effect draws it, the box
    // itself left out: a picture of the box's size grown by reach(), the box's
    // top left at (reach().left(), reach().top()).
    QImage shadowFor(const QSize& box) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    void drawShadow(QPainter& painter, const QRect& boxRect) const;
    // The shadow of a small box with the same odd and even sides as `box`;
    // its middle rows and columns are those of any longer side.
    const QImage& tile(const QSize& box) const;

    QPointer<QWidget> m_box;
    QPoint m_offset;
    int m_radius = 0;
    QColor m_color;
    mutable QImage m_tiles[4];
};

}
