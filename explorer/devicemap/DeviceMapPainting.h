#pragma once

// Drawing helpers shared by the items of the disk map. Those that take a
// painter leave its state as they found it; a null painter draws nothing.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPen>
#include <QPair>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <functional>

class QFontMetricsF;
class QGraphicsScene;
class QPixmap;
class QPainter;
class ProcessTag;
struct StateLabel;

namespace DeviceMap {

// Left and top darker, bottom and right lighter: the rectangle looks pressed in.
void drawSunkenFrame(QPainter* painter, const QRectF& rect, const QColor& color);
// The same four lines with the colours swapped.
void drawRaisedFrame(QPainter* painter, const QRectF& rect, const QColor& color);
// Fills the rectangle less one pixel on every side.
void fillVeil(QPainter* painter, const QRectF& rect, const QColor& color);

// Draws HTML shrunk to fit the rectangle, never below 80 percent and never
// enlarged; returns the rectangle used, in the scaled coordinates. Resources
// the text names (images, style sheets) are never loaded.
QRectF drawRichText(QPainter* painter, const QRectF& rect, const QString& html, int alignment);
qreal htmlIdealWidth(QPainter* painter, const QString& html);

// Draws like drawRichText clipped to the rectangle, for a text that lies on a
// plain opaque colour. The text is drawn once on that colour into a picture of
// the target's own pixel format at the same offset within a pixel; later paints
// copy the picture while text, font, rectangle, colour and scale stay. Any other
// painter (turned, translucent, not drawing into an image) gets the text drawn
// directly.
class RichTextPicture {
public:
    void draw(QPainter* painter, const QRectF& rect, const QString& html, int alignment, const QColor& background);

private:
    QString m_html;
    QFont m_font;
    QRectF m_rect;
    int m_alignment = 0;
    QRgb m_background = 0;
    QTransform m_transform;
    QImage m_image;
};

// A whole item kept as a picture painted over what lay under it: later paints
// copy it while the caller's look and the pixels under the item stay the same,
// so translucent paint comes out as it would directly. Only a rectangle on
// whole device pixels inside a 32-bit image qualifies; draw() returns false
// (and forgets the picture) when the painter does not, and the caller paints
// directly. An item whose paint starts by covering its whole rectangle with
// an opaque colour (opaque) does not depend on what lies under it: its
// picture is kept without the pixels under it and without comparing them.
// Likewise, where the paint covers a part (covered) with an opaque colour,
// what lay under that part no longer shows: it is not compared.
class ItemPicture {
public:
    // lookChanged: what decides the item's pixels differs from the last call.
    bool draw(QPainter* painter, const QRectF& rect, bool lookChanged, const std::function<void(QPainter*)>& paint,
              bool opaque = false, const QRectF& covered = QRectF());

private:
    QRectF m_rect;
    int m_hints = 0;
    QTransform m_transform;
    QImage m_under;
    QImage m_image;
    bool m_opaque = false;
};

// Draws like QPainter::drawText with the painter's pen and font, for a text
// that lies on a plain opaque colour: the picture covers the text's box with a
// margin all round (area()), which the caller keeps clear of anything but that
// colour. Kept and copied like a RichTextPicture; any other painter gets the
// text drawn directly.
class TextPicture {
public:
    static constexpr int Margin = 3;
    static QRectF area(const QRectF& box);
    void draw(QPainter* painter, const QRectF& rect, int flags, const QString& text, const QRectF& box,
              const QColor& background);

private:
    QString m_text;
    QFont m_font;
    QPen m_pen;
    QRectF m_rect;
    int m_flags = 0;
    QRgb m_background = 0;
    QTransform m_transform;
    QImage m_image;
};

// A text elided on the left to a width and the box it takes in a rectangle,
// kept while font, text, width, rectangle and flags stay.
class LeftElidedText {
public:
    void update(const QFont& font, const QString& text, qreal width, const QRectF& rect, int flags);
    const QString& shown() const { return m_shown; }
    QRectF box() const { return m_box; }

private:
    QFont m_font;
    QString m_text;
    qreal m_width = 0;
    QRectF m_rect;
    int m_flags = 0;
    bool m_valid = false;
    QString m_shown;
    QRectF m_box;
};

QString elideRight(const QFontMetricsF& metrics, const QString& text, qreal width);
QString elideLeft(const QFontMetricsF& metrics, const QString& text, qreal width);
QRectF textBoundingRect(const QFont& font, const QRectF& rect, int flags, const QString& text);
QRectF textRect(const QFont& font, const QString& text);
QRectF painterTextRect(QPainter* painter, const QRectF& rect, int flags, const QString& text);

// Whether the pixmap drawn at the point leaves the area untouched: wholly
// transparent there, or not reaching it at all.
bool isTransparentWithin(const QPixmap& pixmap, const QPointF& at, const QRectF& area);

void clearSceneSelection(QGraphicsScene* scene);
// Clears the related mark of every item of the scene that carries a style word.
void clearRelatedMarks(QGraphicsScene* scene);

// Where and how a state label's text goes: it fills the rectangle, with its
// letters spread over the width, and never shrinks below 7 points.
struct StateLabelLayout {
    QFont font;
    QRectF textRect;
    QString text;
    qreal spacing = 0;
    // Rotated by -90 degrees: the text's coordinates are those after the turn.
    bool vertical = false;
};
StateLabelLayout stateLabelLayout(const QString& text, const QRectF& rect, quint32 style);
void drawStateLabel(const StateLabel& label, QPainter* painter, const QRectF& rect, quint32 style);

// The start (stop 0) and end (stop 0.8) colours of a task's progress bar.
QPair<QColor, QColor> taskBarColors(const ProcessTag* task);

}
