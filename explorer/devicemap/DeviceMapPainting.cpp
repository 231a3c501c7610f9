/*
 * Draws the frames, veils, texts and labels of the disk map, and keeps finished pictures so that
 * repeated repaints cost little. Rich text goes through a cache of laid-out documents that shrink
 * to fit their rectangle. The picture classes ask placePicture whether a plain copy would look the
 * same on the painter's target. If so, they redraw their kept image only when something it depends
 * on has changed, then copy it; if not, the text ones draw directly and ItemPicture tells its
 * caller to paint. The static caches have no locks, so frames and rich text belong on the
 * user-interface thread.
 */
#include "devicemap/DeviceMapPainting.h"

#include "devicemap/DeviceViewStyle.h"
#include "devicemap/GraphicsNode.h"
#include "tasks/ProcessTag.h"

#include <QAbstractTextDocumentLayout>
#include <QCache>
#include <QFontMetricsF>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextDocument>
#include <QTextOption>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace DeviceMap {

namespace {

// Texts drawn here come partly from disks (names, labels): whatever they name
// stays unloaded, where a plain document would read local files.
class InertDocument : public QTextDocument {
public:
    // The override of loadResource is already in force while this body runs, so it answers
    // whatever setHtml asks for. The width is set last, once the text is in; -1 sets no limit, so
    // lines break only where the html says so.
    InertDocument(const QFont& font, const QString& html, qreal width, Qt::Alignment alignment = Qt::Alignment())
    {
        setDefaultFont(font);
        setDocumentMargin(0);
        setUseDesignMetrics(true);
        QTextOption option = defaultTextOption();
        option.setWrapMode(QTextOption::WordWrap);
        if (alignment)
            option.setAlignment(alignment);
        setDefaultTextOption(option);
        setHtml(html);
        // Kept documents are drawn again and again: keep their shaped glyphs,
        // which a block's layout otherwise drops once laid out.
        for (QTextBlock block = begin(); block.isValid(); block = block.next())
            block.layout()->setCacheEnabled(true);
        setTextWidth(width);
    }

protected:
    // An image gets a blank pixel: with nothing at all the text layout would
    // read the named file itself.
    QVariant loadResource(int type, const QUrl&) override
    {
        if (type != ImageResource)
            return QString();
        QImage blank(1, 1, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    }
};

// A text laid out for a rectangle's size: its scale and its document. A map
// repaints the same few hundred texts over and over, so layouts are kept.
struct PreparedText {
    qreal scale = 1;
    std::unique_ptr<InertDocument> document;
};

// The reference is good only until a later call: each entry costs 1 of the cache's 768, and an
// insert may drop the least recently used one. Use it before asking for another text.
const PreparedText& preparedText(const QFont& font, const QString& html, const QSizeF& size, int alignment)
{
    // Painting happens on the user-interface thread only.
    static QCache<QString, PreparedText> cache(768);
    // Everything the layout depends on is part of the key; with one left out, a document laid out
    // for another font, size or alignment would be handed back.
    const QString key = QStringLiteral("%1|%2|%3|%4|").arg(font.key()).arg(size.width()).arg(size.height()).arg(alignment) + html;
    if (PreparedText* known = cache.object(key))
        return *known;
    auto* prepared = new PreparedText;
    const InertDocument measure(font, html, size.width());
    const QSizeF measured = measure.size();
    qreal fit = 1;
    if (measured.width() > 0)
        fit = qMin(fit, size.width() / measured.width());
    if (measured.height() > 0)
        fit = qMin(fit, size.height() / measured.height());
    // Text too large for the rectangle shrinks, down to 0.8 at most, and small text is not
    // enlarged. In a rectangle of 100 by 30, text measuring 100 by 36 gets 30 / 36, about 0.83,
    // and is laid out again 120 wide, which is 100 once scaled. Text measuring 100 by 60 would
    // need 0.5, gets 0.8 and a width of 125, and can still be higher than the rectangle.
    prepared->scale = qMax<qreal>(0.8, qMin<qreal>(1, fit));
    prepared->document.reset(new InertDocument(font, html, size.width() / prepared->scale, Qt::Alignment(alignment)));
    cache.insert(key, prepared);
    return *prepared;
}

// Left and top are drawn first, bottom and right after them, so the second colour wins in the
// bottom-left and top-right corners. Both ways of drawing keep that order and so give the same
// corners.
void drawFrame(QPainter* painter, const QRectF& rect, const QColor& topLeft, const QColor& bottomRight)
{
    if (!painter)
        return;
    const QTransform device = painter->deviceTransform();
    if (device.type() <= QTransform::TxTranslate && device.dx() == std::floor(device.dx()) &&
        device.dy() == std::floor(device.dy()) && !painter->testRenderHint(QPainter::Antialiasing) &&
        rect.width() >= 1 && rect.height() >= 1) {
        // On whole pixels, unscaled, a one-pixel line covers the pixels its
        // coordinates fall in, both ends included: filling those is the same
        // picture and far cheaper than stroking.
        const int left = int(std::floor(rect.left()));
        const int top = int(std::floor(rect.top()));
        const int right = int(std::floor(rect.right()));
        const int bottom = int(std::floor(rect.bottom()));
        // A rectangle at (2, 3), 10 wide and 5 high, has its right edge at 12 and its bottom at 8.
        // Both ends count, so this column is 8 - 3 + 1 = 6 pixels high.
        painter->fillRect(QRect(left, top, 1, bottom - top + 1), topLeft);
        painter->fillRect(QRect(left, top, right - left + 1, 1), topLeft);
        painter->fillRect(QRect(left, bottom, right - left + 1, 1), bottomRight);
        painter->fillRect(QRect(right, top, 1, bottom - top + 1), bottomRight);
        return;
    }
    // Only the pen changes: a whole save and restore costs more than the lines.
    const QPen pen = painter->pen();
    const QLineF first[] = {{rect.bottomLeft(), rect.topLeft()}, {rect.topLeft(), rect.topRight()}};
    const QLineF second[] = {{rect.bottomLeft(), rect.bottomRight()}, {rect.bottomRight(), rect.topRight()}};
    painter->setPen(QPen(topLeft, 1, Qt::SolidLine));
    painter->drawLines(first, 2);
    painter->setPen(QPen(bottomRight, 1, Qt::SolidLine));
    painter->drawLines(second, 2);
    painter->setPen(pen);
}

}

namespace {

// One entry of the shade list, found by its colour. It is handed out by value, because a later
// call may clear the list or move it as it grows.
struct FrameShades {
    QColor color;
    QColor darker;
    QColor lighter;
};

// A map draws hundreds of frames in a handful of colours: each colour's shades
// (a round trip through HSV) are worked out once (user-interface thread only).
FrameShades frameShades(const QColor& color)
{
    static std::vector<FrameShades> known;
    for (const FrameShades& shades : known)
        if (shades.color == color)
            return shades;
    // Keeps the list short enough for a linear search: at 32 colours it starts afresh, and dropped
    // shades are worked out again when next asked for.
    if (known.size() >= 32)
        known.clear();
    // darker(130) divides the brightness by 1.3 and lighter(150) multiplies it by 1.5.
    known.push_back({color, color.darker(130), color.lighter(150)});
    return known.back();
}

}

void drawSunkenFrame(QPainter* painter, const QRectF& rect, const QColor& color)
{
    const FrameShades shades = frameShades(color);
    // Dark above and left with light below and right looks pressed in; the raised frame swaps the
    // two.
    drawFrame(painter, rect, shades.darker, shades.lighter);
}

void drawRaisedFrame(QPainter* painter, const QRectF& rect, const QColor& color)
{
    const FrameShades shades = frameShades(color);
    drawFrame(painter, rect, shades.lighter, shades.darker);
}

void fillVeil(QPainter* painter, const QRectF& rect, const QColor& color)
{
    if (!painter)
        return;
    painter->save();
    painter->setPen(Qt::transparent);
    // One unit is left out on each side, so a frame drawn along the rectangle's edge stays
    // visible.
    painter->fillRect(rect.adjusted(1, 1, -1, -1), color);
    painter->restore();
}

// Draws the html inside the rectangle, shrunk by preparedText where it is too large. The painter
// is scaled, not the font, so the cached document can be drawn as it is.
QRectF drawRichText(QPainter* painter, const QRectF& rect, const QString& html, int alignment)
{
    if (!painter)
        return rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const PreparedText& prepared = preparedText(painter->font(), html, rect.size(), alignment);
    const qreal scale = prepared.scale;
    painter->scale(scale, scale);
    // The painter's scale multiplies coordinates, so they are divided by it first: at 0.8, a left
    // edge of 80 becomes 100 here and lands on 80 again.
    QRectF target(rect.left() / scale, rect.top() / scale, rect.width() / scale, rect.height() / scale);
    InertDocument& document = *prepared.document;
    const qreal height = document.size().height();
    // The document aligns its lines sideways only and starts at its top, so the vertical place is
    // worked out here from its height.
    if (alignment & Qt::AlignVCenter)
        target.moveTop(target.top() + (target.height() - height) / 2);
    else if (alignment & Qt::AlignBottom)
        target.moveTop(target.bottom() - height);
    target.setHeight(qMax(height, rect.height() / scale));

    painter->translate(target.topLeft());
    document.drawContents(painter, QRectF(0, 0, rect.width() / scale, rect.height() / scale));
    painter->restore();
    return target;
}

namespace {

// Where a kept picture lands on the painter's image: the pixels round the
// painter's rectangle, the transform that draws into the picture and the whole
// pixels between the painter's coordinates and the device's. False when a copy
// is not the same picture: another kind of target, a turn, a translucent
// background, an opacity or another composition.
struct PicturePlace {
    const QImage* target = nullptr;
    QRect pixels;
    QTransform placed;
    QPoint offset;
};

// Decides whether a kept picture may stand in for drawing, and fills place only when it returns
// true. The margin widens the picture by that many device pixels on each side.
bool placePicture(QPainter* painter, const QRectF& rect, const QColor& background, int margin, PicturePlace& place)
{
    QPaintEngine* engine = painter->paintEngine();
    QPaintDevice* target = engine ? engine->paintDevice() : nullptr;
    const QTransform device = painter->deviceTransform();
    bool invertible = false;
    // Taking the world transform out of the device transform leaves what the window adds. For a
    // widget 30 to the right and 40 down in its window, the offset is (30, 40). A world transform
    // that can't be inverted gives no such offset and is refused below.
    const QTransform world = painter->worldTransform().inverted(&invertible);
    // Between the painter's coordinates and the device's lies at most a
    // widget's whole-pixel offset in its window.
    const QTransform between = world * device;
    const QPoint offset(qRound(between.dx()), qRound(between.dy()));
    const bool wholeOffset = invertible && qFuzzyCompare(between.m11(), 1) && qFuzzyCompare(between.m22(), 1) &&
                             qFuzzyIsNull(between.m12()) && qFuzzyIsNull(between.m21()) &&
                             qAbs(between.dx() - offset.x()) < 1e-6 && qAbs(between.dy() - offset.y()) < 1e-6;
    if (!target || target->devType() != QInternal::Image || device.type() > QTransform::TxScale || !wholeOffset ||
        background.alpha() != 255 || painter->opacity() != 1 ||
        painter->compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    place.target = static_cast<const QImage*>(target);
    // A rectangle from 0 to 10 under a shift of 100.25 touches pixels 100 to 110. With a margin of
    // 1 the picture starts at 99, and placed shifts by 1.25. One whole pixel further on, placed is
    // still 1.25, so the kept picture serves again; a shift of 100.5 gives 1.5 and a new picture.
    place.pixels = device.mapRect(rect).toAlignedRect().adjusted(-margin, -margin, margin, margin);
    // Whole pixels only move the picture; the rest decides where glyphs land.
    place.placed = device * QTransform::fromTranslate(-place.pixels.left(), -place.pixels.top());
    place.offset = offset;
    return true;
}

// The picture is drawn on an opaque background: where the target's pixels are
// 32-bit ones, an opaque picture is the same picture and copies without blending.
QImage::Format pictureFormat(const QImage* target)
{
    const QImage::Format format = target->format();
    return format == QImage::Format_ARGB32_Premultiplied ? QImage::Format_RGB32 : format;
}

QImage blankPicture(const PicturePlace& place, const QColor& background)
{
    QImage image(place.pixels.size(), pictureFormat(place.target));
    // Point sizes turn into pixels through the device's resolution: without the target's, the text
    // would come out in another size than when drawn directly.
    image.setDotsPerMeterX(place.target->dotsPerMeterX());
    image.setDotsPerMeterY(place.target->dotsPerMeterY());
    image.fill(background);
    return image;
}

void copyPicture(QPainter* painter, const PicturePlace& place, const QImage& image)
{
    // The world only: a window's offset stays in place.
    const QTransform world = painter->worldTransform();
    painter->setWorldTransform(QTransform());
    // The painter still adds the window's offset to this point, so it is taken off first: a
    // picture at pixel 99 with an offset of 30 is drawn at 69.
    painter->drawImage(place.pixels.topLeft() - place.offset, image);
    painter->setWorldTransform(world);
}

}

void RichTextPicture::draw(QPainter* painter, const QRectF& rect, const QString& html, int alignment,
                           const QColor& background)
{
    if (!painter)
        return;
    PicturePlace place;
    // A pixel's border all round keeps the clip inside the picture, as on the target.
    if (!placePicture(painter, rect, background, 1, place)) {
        painter->save();
        painter->setClipRect(rect, Qt::IntersectClip);
        drawRichText(painter, rect, html, alignment);
        painter->restore();
        return;
    }
    // Each value that shapes the picture is compared, and the html, which may be long, comes last.
    // Whatever new input the drawing gets has to be compared here and stored below as well, or an
    // outdated picture would stay on show.
    if (m_image.isNull() || m_image.size() != place.pixels.size() || m_image.format() != pictureFormat(place.target) ||
        m_transform != place.placed || m_rect != rect || m_alignment != alignment ||
        m_background != background.rgba() || m_font != painter->font() || m_html != html) {
        m_image = blankPicture(place, background);
        QPainter picture(&m_image);
        picture.setRenderHints(painter->renderHints());
        picture.setLayoutDirection(painter->layoutDirection());
        picture.setFont(painter->font());
        picture.setTransform(place.placed);
        picture.setClipRect(rect);
        drawRichText(&picture, rect, html, alignment);
        picture.end();
        m_transform = place.placed;
        m_rect = rect;
        m_alignment = alignment;
        m_background = background.rgba();
        m_font = painter->font();
        m_html = html;
    }
    painter->save();
    // The picture reaches a pixel beyond the rectangle and is filled with background there; the
    // clip keeps that border off the target.
    painter->setClipRect(rect, Qt::IntersectClip);
    copyPicture(painter, place, m_image);
    painter->restore();
}

namespace {

// The pixels of the rectangle against the kept ones, leaving out those in
// skipped (in the same coordinates; may be empty).
bool samePixels(const QImage& target, const QRect& pixels, const QImage& kept, const QRect& skipped)
{
    // Without equal sizes and formats the row comparison below would read past a row or compare
    // unlike pixels. Both images must have four bytes a pixel, which the caller checks.
    if (kept.size() != pixels.size() || kept.format() != target.format())
        return false;
    const QRect skip = skipped.intersected(pixels);
    const size_t bytes = size_t(pixels.width()) * 4;
    // Byte offsets within a row where the skipped part starts and ends. For pixels 10 to 29 with
    // 15 to 19 skipped, before is 20 and after is 40, so bytes 0 to 19 and 40 to 79 are compared.
    // Rows above or below the skipped part are compared whole.
    const size_t before = skip.isEmpty() ? 0 : size_t(skip.left() - pixels.left()) * 4;
    const size_t after = skip.isEmpty() ? 0 : size_t(skip.right() + 1 - pixels.left()) * 4;
    for (int y = 0; y < pixels.height(); ++y) {
        const uchar* now = target.constScanLine(pixels.top() + y) + size_t(pixels.left()) * 4;
        const uchar* then = kept.constScanLine(y);
        const int row = pixels.top() + y;
        if (skip.isEmpty() || row < skip.top() || row > skip.bottom()) {
            if (std::memcmp(now, then, bytes) != 0)
                return false;
        } else if (std::memcmp(now, then, before) != 0 ||
                   std::memcmp(now + after, then + after, bytes - after) != 0) {
            return false;
        }
    }
    return true;
}

// The device pixels a rectangle covers whole.
QRect wholePixels(const QTransform& device, const QRectF& rect)
{
    if (rect.isEmpty())
        return QRect();
    const QRectF mapped = device.mapRect(rect);
    // Edges are rounded inwards, so a pixel covered only in part is left out: 10.2 to 20.7 gives
    // pixels 11 to 19. A rectangle that covers no pixel whole gives an empty one.
    const int left = int(std::ceil(mapped.left()));
    const int top = int(std::ceil(mapped.top()));
    const int right = int(std::floor(mapped.right()));
    const int bottom = int(std::floor(mapped.bottom()));
    return right > left && bottom > top ? QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)) : QRect();
}

}

// On false nothing has been painted, and the caller has to paint the item itself. Otherwise the
// kept picture is shown, drawn anew through paint when lookChanged is set, when the place, the
// hints or opaque differ, or, for an item that isn't opaque, when the pixels under it have
// changed. The painter's font, pen and brush are not compared, so a change in them has to arrive
// as lookChanged. Changes under the covered part go unnoticed, so paint must hide whatever lies
// there.
bool ItemPicture::draw(QPainter* painter, const QRectF& rect, bool lookChanged,
                       const std::function<void(QPainter*)>& paint, bool opaque, const QRectF& covered)
{
    PicturePlace place;
    // The picture holds the pixels under the item, so no background colour is
    // needed: any opaque one passes the placing.
    const bool placed = painter && placePicture(painter, rect, Qt::black, 0, place);
    const QImage::Format format = placed ? place.target->format() : QImage::Format_Invalid;
    // The rectangle has to fall on whole pixels inside the target: an edge pixel that is only
    // partly the item's would be overwritten whole by the copy, and pixels off the image can't be
    // read. The formats are limited to those with the four bytes a pixel that samePixels reads.
    if (!placed || (format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_RGB32) ||
        QRectF(place.pixels) != painter->deviceTransform().mapRect(rect) ||
        !place.target->rect().contains(place.pixels)) {
        m_image = QImage();
        m_under = QImage();
        return false;
    }
    const QImage& target = *place.target;
    const int hints = int(painter->renderHints());
    if (lookChanged || m_image.isNull() || m_opaque != opaque || m_image.format() != format ||
        m_transform != place.placed || m_rect != rect || m_hints != hints ||
        (!opaque && !samePixels(target, place.pixels, m_under, wholePixels(painter->deviceTransform(), covered)))) {
        if (opaque) {
            m_under = QImage();
            m_image = QImage(place.pixels.size(), format);
            m_image.setDevicePixelRatio(target.devicePixelRatio());
            // An opaque item must paint each of its pixels, as the zeroed ones would otherwise be
            // copied to the target.
            m_image.fill(0);
        } else {
            // The ground is kept twice: untouched, for comparing at the next call, and as the base
            // that paint draws on.
            m_under = target.copy(place.pixels);
            m_image = m_under;
            m_image.detach();
        }
        QPainter picture(&m_image);
        picture.setRenderHints(painter->renderHints());
        picture.setLayoutDirection(painter->layoutDirection());
        picture.setFont(painter->font());
        picture.setPen(painter->pen());
        picture.setBrush(painter->brush());
        picture.setTransform(place.placed);
        paint(&picture);
        picture.end();
        m_transform = place.placed;
        m_rect = rect;
        m_hints = hints;
        m_opaque = opaque;
    }
    // The picture already holds what lies under it: a plain copy is the paint.
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    copyPicture(painter, place, m_image);
    // placePicture lets only SourceOver through, so this puts back the mode the painter came with.
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    return true;
}

QRectF TextPicture::area(const QRectF& box)
{
    return box.adjusted(-Margin, -Margin, Margin, Margin);
}

// The picture covers the area round box, while the text is placed by rect and flags. So box has to
// be the text's measured bounds, since glyphs beyond the area are cut off. The copy also fills the
// whole area with the background, which therefore has to match what is already painted there.
void TextPicture::draw(QPainter* painter, const QRectF& rect, int flags, const QString& text, const QRectF& box,
                       const QColor& background)
{
    if (!painter)
        return;
    PicturePlace place;
    if (!placePicture(painter, area(box), background, 0, place)) {
        painter->drawText(rect, flags, text);
        return;
    }
    if (m_image.isNull() || m_image.size() != place.pixels.size() || m_image.format() != pictureFormat(place.target) ||
        m_transform != place.placed || m_rect != rect || m_flags != flags || m_background != background.rgba() ||
        m_pen != painter->pen() || m_font != painter->font() || m_text != text) {
        m_image = blankPicture(place, background);
        QPainter picture(&m_image);
        picture.setRenderHints(painter->renderHints());
        picture.setLayoutDirection(painter->layoutDirection());
        picture.setFont(painter->font());
        picture.setPen(painter->pen());
        picture.setTransform(place.placed);
        picture.drawText(rect, flags, text);
        picture.end();
        m_transform = place.placed;
        m_rect = rect;
        m_flags = flags;
        m_background = background.rgba();
        m_pen = painter->pen();
        m_font = painter->font();
        m_text = text;
    }
    copyPicture(painter, place, m_image);
}

qreal htmlIdealWidth(QPainter* painter, const QString& html)
{
    if (!painter)
        return 0;
    // A width of -1 lets each line run on, so the ideal width is that of the longest unwrapped
    // line.
    InertDocument document(painter->font(), html, -1);
    return document.idealWidth();
}

QString elideRight(const QFontMetricsF& metrics, const QString& text, qreal width)
{
    // The flag makes the measuring take a single & as a mnemonic mark and not as a visible
    // character.
    return metrics.elidedText(text, Qt::ElideRight, width, Qt::TextShowMnemonic);
}

QString elideLeft(const QFontMetricsF& metrics, const QString& text, qreal width)
{
    return metrics.elidedText(text, Qt::ElideLeft, width, Qt::TextShowMnemonic);
}

// Elides and measures again only when an input differs, so an item can call this at each paint.
// The box belongs to the shortened text, not to the full one.
void LeftElidedText::update(const QFont& font, const QString& text, qreal width, const QRectF& rect, int flags)
{
    if (m_valid && width == m_width && rect == m_rect && flags == m_flags && text == m_text && font == m_font)
        return;
    const QFontMetricsF metrics(font);
    m_shown = elideLeft(metrics, text, width);
    m_box = metrics.boundingRect(rect, flags, m_shown);
    m_font = font;
    m_text = text;
    m_width = width;
    m_rect = rect;
    m_flags = flags;
    m_valid = true;
}

QRectF textBoundingRect(const QFont& font, const QRectF& rect, int flags, const QString& text)
{
    return QFontMetricsF(font).boundingRect(rect, flags, text);
}

QRectF textRect(const QFont& font, const QString& text)
{
    // Relative to the start of the baseline, so the top is usually negative.
    return QFontMetricsF(font).boundingRect(text);
}

QRectF painterTextRect(QPainter* painter, const QRectF& rect, int flags, const QString& text)
{
    if (!painter)
        return QRectF();
    return QFontMetricsF(painter->font()).boundingRect(rect, flags, text);
}

// Tells whether the pixmap, drawn with its top left corner at that point, leaves the area
// untouched. No overlap or a null pixmap counts as transparent; a pixmap without an alpha channel
// doesn't, and needs no look at its pixels.
bool isTransparentWithin(const QPixmap& pixmap, const QPointF& at, const QRectF& area)
{
    const QRectF covered = area & QRectF(at, pixmap.size() / pixmap.devicePixelRatio());
    if (covered.isEmpty() || pixmap.isNull())
        return true;
    if (!pixmap.hasAlphaChannel())
        return false;
    const qreal ratio = pixmap.devicePixelRatio();
    // From the painter's units to the pixmap's own pixels: with a ratio of 2, a part 5 wide that
    // starts 2 units into the pixmap becomes 10 pixels from pixel 4 on.
    const QRectF scaled((covered.topLeft() - at) * ratio, covered.size() * ratio);
    QRect pixels = scaled.toAlignedRect();
    // Off whole pixels the pixmap lands on a rounded one: a pixel's more all round.
    if (at != at.toPoint())
        pixels.adjust(-1, -1, 1, 1);
    // The rounding and the extra pixel can reach beyond the pixmap, where no scan lines exist.
    pixels &= QRect(QPoint(0, 0), pixmap.size());
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            if (qAlpha(line[x]) != 0)
                return false;
    }
    return true;
}

void clearSceneSelection(QGraphicsScene* scene)
{
    if (!scene)
        return;
    // selectedItems returns a list of its own, so deselecting doesn't disturb the loop.
    for (QGraphicsItem* item : scene->selectedItems())
        item->setSelected(false);
}

void clearRelatedMarks(QGraphicsScene* scene)
{
    if (!scene)
        return;
    for (QGraphicsItem* item : scene->items())
        if (auto* style = dynamic_cast<IDeviceViewStyle*>(item))
            style->setFlag(+DeviceViewAttr::Related, false);
}

// Finds the font, the letter spacing and the place for a label that fills its rectangle. The text
// is measured at a trial size, spread or tightened, measured again, scaled to fit and centred. For
// vertical text the result is in the turned coordinates that drawStateLabel sets up.
StateLabelLayout stateLabelLayout(const QString& text, const QRectF& rect, quint32 style)
{
    StateLabelLayout layout;
    layout.text = text;
    QRectF r = rect;
    if (style & +DeviceViewAttr::VerticalText) {
        layout.vertical = true;
        // After the move to the top left corner and the turn by -90 degrees, x runs upwards and y
        // to the right. So the length of the text takes the height, from -height at the bottom to
        // 0 at the top.
        r = QRectF(-rect.height(), 0, rect.height(), rect.width());
    }
    // A rectangle of 100 by 20 keeps 88 by 16 after the margins, and the trial size is 16 * 0.4 =
    // 6.4, rounded to 6 points.
    const qreal margin = r.width() * 0.06;
    r.adjust(margin, 2, -margin, -2);

    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(qMax(1, qRound(r.height() * 0.4)));
    font.setWeight(QFont::Thin);
    font.setItalic(false);
    const int flags = Qt::AlignCenter;
    QRectF bounds = textBoundingRect(font, r, flags, text);
    const qreal fit = bounds.isEmpty() ? 1 : qMin(r.height() / bounds.height(), r.width() / bounds.width());

    qreal spacing = 0;
    // Text that is too large gets a tenth of its size between letters. Text that fits is spread
    // over the full width: four letters measuring 40 in a width of 88 get (88 - 40) / 3 = 16
    // between them. A single letter has no gap to widen.
    if (fit < 1)
        spacing = font.pointSizeF() * 0.1;
    else if (text.size() >= 2)
        spacing = (r.width() - bounds.width()) / (text.size() - 1);
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    bounds = textBoundingRect(font, r, flags, text);
    if (!bounds.isEmpty()) {
        // The spacing changed the bounds, so the size is corrected against the new ones. The
        // spacing is absolute and doesn't scale along; the lower limit keeps the point size above
        // zero, as Qt requires.
        font.setPointSizeF(qMax<qreal>(0.1, font.pointSizeF() * qMin(r.height() / bounds.height(),
                                                                     r.width() / bounds.width())));
        bounds = textBoundingRect(font, r, flags, text);
    }
    // Letter spacing also follows the last letter, so the visible text sits half a space too far
    // left; the shift centres it.
    bounds.moveCenter(QPointF(r.center().x() + spacing / 2, r.center().y()));
    // Below 7 points the size stays at 7, and the text is cut with an ellipsis to the width
    // instead.
    if (font.pointSizeF() < 7) {
        font.setPointSizeF(7);
        bounds = r;
        layout.text = elideRight(QFontMetricsF(font), text, r.width());
    }
    layout.font = font;
    layout.textRect = bounds;
    layout.spacing = spacing;
    return layout;
}

void drawStateLabel(const StateLabel& label, QPainter* painter, const QRectF& rect, quint32 style)
{
    if (!painter)
        return;
    const StateLabelLayout layout = stateLabelLayout(label.text, rect, style);
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Must match the turned rectangle of stateLabelLayout: turned coordinates start at the top
    // left corner, whereas horizontal ones are already the painter's own.
    if (layout.vertical) {
        painter->translate(rect.topLeft());
        painter->rotate(-90);
    }
    painter->setFont(layout.font);
    painter->setPen(label.color);
    painter->drawText(layout.textRect, Qt::AlignCenter, layout.text);
    painter->restore();
}

// The two colours of a task's bar, start first. The results are tested before the kind, and 0x4A
// before 0x04, so a task that has both gets the first pair. No task, or a kind not listed, gets
// the last pair.
QPair<QColor, QColor> taskBarColors(const ProcessTag* task)
{
    const auto pair = [](const char* start, const char* end) {
        return qMakePair(QColor(QLatin1String(start)), QColor(QLatin1String(end)));
    };
    if (task) {
        if (task->testResult(0x4A))
            return pair("#FFFDE7", "#FFEB3B");
        if (task->testResult(0x04))
            return pair("#FFEBEE", "#FF9090");
        switch (task->processKind()) {
        case 1: return pair("#EFEBE9", "#BCAAA4");
        case 3:
        case 4: return pair("#E0F2F1", "#26A69A");
        case 12: return pair("#E3F2FD", "#42A5F5");
        default: break;
        }
    }
    return pair("#E8F5E9", "#66BB6A");
}

}
