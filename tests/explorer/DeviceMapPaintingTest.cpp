// The disk map's drawing helpers: frames, the shrinking rich text that never
// loads what a text names, state labels that fill their box, and the base
// item's state label and step timers on a fake clock.

#include "DeviceMapTestSupport.h"

#include "devicemap/DeviceMapPainting.h"
#include "devicemap/GraphicsNode.h"

#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimerEvent>

#include <gtest/gtest.h>

namespace {

QImage canvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    return image;
}

TEST(DeviceMapPainting, SunkenAndRaisedFramesDrawTheSameLinesWithTheColourPairsSwapped)
{
    const QColor colour(QStringLiteral("#808080"));
    const QColor dark = colour.darker(130);
    const QColor light = colour.lighter(150);
    struct Case {
        bool sunken;
        QColor leftTop, bottomRight;
    };
    for (const Case& c : {Case{true, dark, light}, Case{false, light, dark}}) {
        QImage image = canvas(20, 20);
        QPainter painter(&image);
        if (c.sunken)
            DeviceMap::drawSunkenFrame(&painter, QRectF(2, 2, 10, 10), colour);
        else
            DeviceMap::drawRaisedFrame(&painter, QRectF(2, 2, 10, 10), colour);
        painter.end();
        EXPECT_EQ(image.pixel(2, 6), c.leftTop.rgb()) << c.sunken;
        EXPECT_EQ(image.pixel(6, 2), c.leftTop.rgb()) << c.sunken;
        EXPECT_EQ(image.pixel(6, 12), c.bottomRight.rgb()) << c.sunken;
        EXPECT_EQ(image.pixel(12, 6), c.bottomRight.rgb()) << c.sunken;
        EXPECT_EQ(image.pixel(6, 6), QColor(Qt::white).rgb()) << c.sunken;
    }
    // Nothing to draw on is no fault.
    DeviceMap::drawSunkenFrame(nullptr, QRectF(0, 0, 5, 5), colour);
    DeviceMap::fillVeil(nullptr, QRectF(0, 0, 5, 5), colour);
}

// A frame stroked line by line: what a filled frame has to look like.
void strokeFrame(QPainter& painter, const QRectF& rect, const QColor& topLeft, const QColor& bottomRight)
{
    painter.save();
    painter.setPen(QPen(topLeft, 1, Qt::SolidLine));
    painter.drawLine(rect.bottomLeft(), rect.topLeft());
    painter.drawLine(rect.topLeft(), rect.topRight());
    painter.setPen(QPen(bottomRight, 1, Qt::SolidLine));
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.drawLine(rect.bottomRight(), rect.topRight());
    painter.restore();
}

TEST(DeviceMapPainting, FramesCoverThePixelsOfTheirStrokedLinesExactly)
{
    // Translucent: a pixel covered twice, or missed, shows.
    const QColor colour(0x80, 0x80, 0x80, 0x90);
    struct Setup {
        const char* name;
        QTransform transform;
        bool antialiased;
    };
    const Setup setups[] = {
        {"plain", QTransform(), false},
        {"whole-pixel shift", QTransform::fromTranslate(3, -2), false},
        // Stroked as lines: off whole pixels, scaled, smoothed.
        {"part-pixel shift", QTransform::fromTranslate(0.5, 0.25), false},
        {"scaled", QTransform::fromScale(1.5, 1.5), false},
        {"antialiased", QTransform(), true},
    };
    const qreal steps[] = {0, 0.25, 0.5, 0.75};
    for (const Setup& setup : setups) {
        int mismatches = 0;
        for (qreal fx : steps)
            for (qreal fy : steps)
                for (qreal fw : steps)
                    for (qreal fh : {0.0, 0.5}) {
                        // Down to a pixel's width, and one below it that only lines can draw.
                        for (const QSizeF size : {QSizeF(12 + fw, 7 + fh), QSizeF(1 + fw, 1 + fh), QSizeF(0.5, 9 + fh)}) {
                            const QRectF rect(QPointF(4 + fx, 5 + fy), size);
                            for (bool sunken : {true, false}) {
                                QImage ours = canvas(40, 40);
                                QImage lines = canvas(40, 40);
                                QPainter painter(&ours);
                                painter.setTransform(setup.transform);
                                painter.setRenderHint(QPainter::Antialiasing, setup.antialiased);
                                const QPen pen(Qt::green, 3);
                                painter.setPen(pen);
                                if (sunken)
                                    DeviceMap::drawSunkenFrame(&painter, rect, colour);
                                else
                                    DeviceMap::drawRaisedFrame(&painter, rect, colour);
                                EXPECT_EQ(painter.pen(), pen) << setup.name;
                                painter.end();
                                QPainter reference(&lines);
                                reference.setTransform(setup.transform);
                                reference.setRenderHint(QPainter::Antialiasing, setup.antialiased);
                                const QColor dark = colour.darker(130);
                                const QColor light = colour.lighter(150);
                                strokeFrame(reference, rect, sunken ? dark : light, sunken ? light : dark);
                                reference.end();
                                if (ours != lines && ++mismatches <= 3)
                                    ADD_FAILURE() << setup.name << " differs at " << rect.x() << ',' << rect.y()
                                                  << ' ' << rect.width() << 'x' << rect.height();
                            }
                        }
                    }
        EXPECT_EQ(mismatches, 0) << setup.name;
    }
}

// The text drawn straight onto its colour: what a kept picture must show.
QImage textOnColour(DeviceMap::RichTextPicture* picture, QImage::Format format, const QTransform& transform,
                    const QPoint& windowOffset, const QRectF& rect, const QString& html, const QColor& background)
{
    QImage image(160, 120, format);
    image.fill(background);
    QPainter painter(&image);
    // A widget's offset in its window comes between world and device.
    painter.setViewport(QRect(windowOffset, image.size()));
    painter.setWindow(image.rect());
    painter.setTransform(transform);
    painter.setFont(QFont(QStringLiteral("Tahoma"), 8));
    painter.setClipRect(rect);
    if (picture)
        picture->draw(&painter, rect, html, Qt::AlignLeft | Qt::AlignTop, background);
    else
        DeviceMap::drawRichText(&painter, rect, html, Qt::AlignLeft | Qt::AlignTop);
    return image;
}

TEST(DeviceMapPainting, AKeptTextPictureShowsWhatDrawingTheTextWould)
{
    DeviceMapTest::loadTahoma();
    // Wraps and runs past the bottom: glyphs cut by the clip on two sides.
    const QString html = QStringLiteral("<b>Local Disk (1:)</b> <span style='color:#808080'>Primary</span> 4.00 GB "
                                        "and a long tail of words that will not fit");
    const QString other = QStringLiteral("<b>Unallocated Space</b> 1.00 MB");
    const QColor body(QStringLiteral("#FFFADC"));
    const QColor selected(QStringLiteral("#FADC96"));
    struct Case {
        const char* name;
        QImage::Format format;
        QTransform transform;
        QPoint windowOffset;
    };
    const Case cases[] = {
        {"plain", QImage::Format_ARGB32_Premultiplied, QTransform(), {}},
        {"opaque target", QImage::Format_RGB32, QTransform(), {}},
        {"whole-pixel shift", QImage::Format_ARGB32_Premultiplied, QTransform::fromTranslate(7, 3), {}},
        {"part-pixel shift", QImage::Format_ARGB32_Premultiplied, QTransform::fromTranslate(0.4, 0.7), {}},
        {"scaled", QImage::Format_RGB32, QTransform::fromScale(1.25, 1.25), {}},
        {"offset in a window", QImage::Format_RGB32, QTransform::fromTranslate(0.4, 0.7), {9, 4}},
        // Turned: drawn directly.
        {"turned", QImage::Format_ARGB32_Premultiplied, QTransform().translate(150, 0).rotate(90), {}},
    };
    // On whole pixels the first glyphs touch the clip's edge.
    for (const QRectF& rect : {QRectF(10.3, 5.6, 71.2, 40.7), QRectF(10, 6, 71, 40)}) {
        for (const Case& c : cases) {
            const std::string name = std::string(c.name) + (rect.x() == 10 ? " on whole pixels" : "");
            const auto same = [&](DeviceMap::RichTextPicture& picture, const QTransform& transform, const QString& text,
                                  const QColor& background) {
                return textOnColour(&picture, c.format, transform, c.windowOffset, rect, text, background) ==
                       textOnColour(nullptr, c.format, transform, c.windowOffset, rect, text, background);
            };
            DeviceMap::RichTextPicture picture;
            // The first paint makes the picture, the second copies it.
            EXPECT_TRUE(same(picture, c.transform, html, body)) << name;
            EXPECT_TRUE(same(picture, c.transform, html, body)) << name;
            // Scrolled by whole pixels.
            EXPECT_TRUE(same(picture, c.transform * QTransform::fromTranslate(-3, 5), html, body)) << name;
            // A new text or colour is a new picture.
            EXPECT_TRUE(same(picture, c.transform, other, body)) << name;
            EXPECT_TRUE(same(picture, c.transform, other, selected)) << name;
        }
    }
}

// An item with translucent parts over a striped backdrop: what shows through
// decides its pixels as much as its own paint. An opaque item covers its
// rectangle first and says so: nothing under it shows. An item may say that
// its opaque body covers that part (bodyCovered); a spot of the backdrop (in
// the item's coordinates) can change alone.
struct ItemScene {
    QImage::Format format;
    QTransform transform;
    QPoint windowOffset;
    QColor backdrop;
    QString text;
    bool opaque = false;
    bool bodyCovered = false;
    QRectF spot = QRectF();
    QColor spotColor = Qt::red;
};

QImage itemOverBackdrop(DeviceMap::ItemPicture* picture, bool lookChanged, const ItemScene& scene, const QRectF& rect,
                        bool* kept = nullptr)
{
    QImage image(160, 120, scene.format);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setViewport(QRect(scene.windowOffset, image.size()));
    painter.setWindow(image.rect());
    for (int x = 0; x < image.width(); x += 6)
        painter.fillRect(QRect(x, 0, 3, image.height()), scene.backdrop);
    painter.setTransform(scene.transform);
    if (!scene.spot.isEmpty())
        painter.fillRect(scene.spot, scene.spotColor);
    painter.setFont(QFont(QStringLiteral("Tahoma"), 8));
    const QRectF body = rect.adjusted(3, 14, -4, -4);
    const auto paint = [&](QPainter* target) {
        target->fillRect(rect, QColor(scene.opaque ? QStringLiteral("#FFFFFFCC") : QStringLiteral("#DCFFFFCC")));
        DeviceMap::drawRaisedFrame(target, rect.adjusted(0, 0, -1, -1), QColor(QStringLiteral("#CDCDCD")));
        target->fillRect(body, QColor(QStringLiteral("#FFFADC")));
        target->setPen(Qt::black);
        target->drawText(rect.adjusted(4, 15, -5, -5), Qt::AlignLeft | Qt::AlignTop, scene.text);
        DeviceMap::fillVeil(target, rect, QColor(QStringLiteral("#8CFAFAFA")));
    };
    const bool used =
        picture && picture->draw(&painter, rect, lookChanged, paint, scene.opaque, scene.bodyCovered ? body : QRectF());
    if (!used)
        paint(&painter);
    if (kept)
        *kept = used;
    return image;
}

TEST(DeviceMapPainting, AKeptItemPictureShowsWhatPaintingTheItemWould)
{
    DeviceMapTest::loadTahoma();
    const QRectF rect(20, 10, 90, 60);
    const QString text = QStringLiteral("Local Disk (1:)");
    const QColor grey(QStringLiteral("#646E64"));
    struct Case {
        const char* name;
        QImage::Format format;
        QTransform transform;
        QPoint windowOffset;
        bool kept;
    };
    const Case cases[] = {
        {"plain", QImage::Format_ARGB32_Premultiplied, QTransform(), {}, true},
        {"opaque target", QImage::Format_RGB32, QTransform(), {}, true},
        {"whole-pixel shift", QImage::Format_ARGB32_Premultiplied, QTransform::fromTranslate(7, 3), {}, true},
        {"offset in a window", QImage::Format_RGB32, QTransform::fromTranslate(2, 1), {9, 4}, true},
        // Painted directly: the item's edges fall inside pixels, or the pixels are not 32-bit premultiplied.
        {"part-pixel shift", QImage::Format_ARGB32_Premultiplied, QTransform::fromTranslate(0.4, 0.7), {}, false},
        {"scaled", QImage::Format_RGB32, QTransform::fromScale(1.25, 1.25), {}, false},
        {"straight alpha", QImage::Format_ARGB32, QTransform(), {}, false},
    };
    for (const Case& c : cases) {
        for (const bool opaque : {false, true})
        for (const bool covered : {false, true}) {
            SCOPED_TRACE(opaque ? "opaque item" : "translucent item");
            SCOPED_TRACE(covered ? "body covered" : "body not said");
            DeviceMap::ItemPicture picture;
            const auto same = [&](bool lookChanged, const ItemScene& scene) {
                bool kept = false;
                const QImage ours = itemOverBackdrop(&picture, lookChanged, scene, rect, &kept);
                EXPECT_EQ(kept, c.kept) << c.name;
                return ours == itemOverBackdrop(nullptr, false, scene, rect);
            };
            ItemScene scene{c.format, c.transform, c.windowOffset, grey, text, opaque, covered};
            // The first paint makes the picture, the second copies it.
            EXPECT_TRUE(same(true, scene)) << c.name;
            EXPECT_TRUE(same(false, scene)) << c.name;
            // One pixel under the item changes: beside the body's edges, where
            // the item's translucent parts show it, and under the body.
            const QRectF body = rect.adjusted(3, 14, -4, -4);
            for (const QPointF& at : {body.topLeft() - QPointF(1, 0), body.topLeft() - QPointF(0, 1),
                                      body.bottomRight(), body.bottomRight() - QPointF(1, 0), body.center()}) {
                scene.spot = QRectF(at, QSizeF(1, 1));
                scene.spotColor = scene.spotColor == Qt::red ? Qt::blue : Qt::red;
                EXPECT_TRUE(same(false, scene)) << c.name << " spot " << at.x() << "," << at.y();
            }
            scene.spot = QRectF();
            // Another colour under the item shows through its translucent parts.
            scene.backdrop = Qt::darkBlue;
            EXPECT_TRUE(same(false, scene)) << c.name;
            // The caller's look changed: a new picture.
            scene.text = QStringLiteral("Unallocated Space");
            EXPECT_TRUE(same(true, scene)) << c.name;
            // Scrolled by whole pixels.
            scene.transform *= QTransform::fromTranslate(-3, 5);
            EXPECT_TRUE(same(false, scene)) << c.name;
            // An item that turns translucent shows what lies under it again.
            scene.opaque = !opaque;
            scene.backdrop = Qt::darkGreen;
            EXPECT_TRUE(same(false, scene)) << c.name;
        }
    }
}

TEST(DeviceMapPainting, APixmapLeavesAnAreaUntouchedOnlyWhereItIsTransparent)
{
    QImage dot(8, 8, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::transparent);
    dot.setPixel(6, 6, qRgba(0, 0, 0, 255));
    const QPixmap pixmap = QPixmap::fromImage(dot);
    QImage solid(8, 8, QImage::Format_RGB32);
    solid.fill(Qt::black);
    const QPixmap opaque = QPixmap::fromImage(solid);
    struct Case {
        const QPixmap* pixmap;
        QPointF at;
        QRectF area;
        bool untouched;
    };
    const QPixmap none;
    const Case cases[] = {
        {&pixmap, {10, 10}, QRectF(10, 10, 6, 6), true},
        {&pixmap, {10, 10}, QRectF(16, 16, 4, 4), false},
        {&pixmap, {10, 10}, QRectF(10, 17, 8, 3), true},
        {&pixmap, {10, 10}, QRectF(40, 40, 5, 5), true},
        // Off whole pixels the dot may land a pixel further.
        {&pixmap, {10.5, 10.5}, QRectF(10, 17.5, 8, 3), false},
        {&opaque, {10, 10}, QRectF(17, 17, 4, 4), false},
        {&opaque, {10, 10}, QRectF(18, 10, 4, 4), true},
        {&none, {10, 10}, QRectF(10, 10, 4, 4), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeviceMap::isTransparentWithin(*c.pixmap, c.at, c.area), c.untouched)
            << c.at.x() << ',' << c.at.y() << ' ' << c.area.x() << ',' << c.area.y();
}

TEST(DeviceMapPainting, RichTextShrinksToEightyPercentAtMostAndNeverGrows)
{
    DeviceMapTest::loadTahoma();
    QImage image = canvas(400, 400);
    QPainter painter(&image);
    painter.setFont(QFont(QStringLiteral("Tahoma"), 8));
    const QRectF rect(10, 10, 200, 20);
    const QString html = QStringLiteral("<b>Name</b> text");
    // One line fits: drawn at full size, and a smaller text is not enlarged.
    QRectF used = DeviceMap::drawRichText(&painter, rect, html, Qt::AlignLeft | Qt::AlignTop);
    EXPECT_DOUBLE_EQ(used.width(), rect.width());
    EXPECT_DOUBLE_EQ(used.left(), rect.left());
    // Far too much text: 80 percent, not the half or less that would fit.
    const QString tall = QStringLiteral("line<br>").repeated(20);
    used = DeviceMap::drawRichText(&painter, rect, tall, Qt::AlignLeft | Qt::AlignTop);
    EXPECT_NEAR(used.width(), rect.width() / 0.8, 1e-9);
    EXPECT_NEAR(used.left(), rect.left() / 0.8, 1e-9);
    // Twice the height: scaled to 80 percent, not 50.
    const QFontMetricsF metrics(painter.font());
    const qreal lineHeight = metrics.lineSpacing();
    used = DeviceMap::drawRichText(&painter, QRectF(0, 0, 200, lineHeight), QStringLiteral("a<br>b"),
                                   Qt::AlignLeft | Qt::AlignTop);
    EXPECT_NEAR(used.width(), 200 / 0.8, 1e-9);
    painter.end();
    EXPECT_EQ(DeviceMap::drawRichText(nullptr, rect, html, 0), rect);
    EXPECT_EQ(DeviceMap::htmlIdealWidth(nullptr, html), 0);
}

// A name read from a disk may hold markup: whatever it names is not read.
TEST(DeviceMapPainting, RichTextLoadsNoImageItNames)
{
    QTemporaryDir dir;
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString path = dir.filePath(QStringLiteral("red.png"));
    ASSERT_TRUE(red.save(path));
    QImage image = canvas(100, 100);
    QPainter painter(&image);
    DeviceMap::drawRichText(&painter, QRectF(0, 0, 100, 100), QStringLiteral("<img src=\"%1\">").arg(path),
                            Qt::AlignLeft | Qt::AlignTop);
    painter.end();
    int reds = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            reds += QColor(image.pixel(x, y)) == QColor(Qt::red);
    EXPECT_EQ(reds, 0);
}

TEST(DeviceMapPainting, StateLabelsSpreadTheirLettersAndElideBelowSevenPoints)
{
    struct Case {
        QString text;
        QRectF rect;
        quint32 style;
        bool spacingZero;
        bool elided;
    };
    const Case cases[] = {
        // One letter has nothing to spread.
        {QStringLiteral("X"), QRectF(0, 0, 200, 40), 0, true, false},
        {QStringLiteral("DONE"), QRectF(0, 0, 200, 40), 0, false, false},
        // Turned on its side, the tall box is a wide one.
        {QStringLiteral("DONE"), QRectF(0, 0, 40, 200), 0x4000, false, false},
        // Too long for a small box even at 7 points.
        {QStringLiteral("A VERY LONG STATE THAT CANNOT FIT"), QRectF(0, 0, 60, 14), 0, false, true},
    };
    for (const Case& c : cases) {
        const DeviceMap::StateLabelLayout layout = DeviceMap::stateLabelLayout(c.text, c.rect, c.style);
        const std::string name = c.text.toStdString();
        if (c.spacingZero) {
            EXPECT_EQ(layout.spacing, 0) << name;
        }
        if (c.elided) {
            EXPECT_EQ(layout.font.pointSizeF(), 7) << name;
            EXPECT_NE(layout.text, c.text) << name;
            EXPECT_TRUE(layout.text.endsWith(QChar(0x2026))) << name;
        } else {
            EXPECT_EQ(layout.text, c.text) << name;
            EXPECT_GE(layout.font.pointSizeF(), 7) << name;
        }
        EXPECT_EQ(layout.vertical, bool(c.style & 0x4000)) << name;
        EXPECT_EQ(layout.font.family(), QStringLiteral("Arial")) << name;
    }
}

// A base item with a clock the test moves.
class ProbeItem : public GraphicsNode {
public:
    ProbeItem() : GraphicsNode(0) {}
    NodeDevice* device() const override { return nullptr; }
    NodeCore* node() const override { return nullptr; }
    QRectF boundingRect() const override { return QRectF(0, 0, 10, 10); }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
    void tick(qint64 at)
    {
        now = at;
        QTimerEvent event(stateLabel().timerId);
        timerEvent(&event);
    }
    qint64 now = 0;

protected:
    qint64 clockNow() const override { return now; }
};

TEST(GraphicsNode, ABlinkingLabelTogglesForItsTimeThenStaysUntilCleared)
{
    ProbeItem item;
    item.now = 1000;
    item.blinkState(QStringLiteral("done"), Qt::darkGreen, 20000);
    EXPECT_EQ(item.stateLabel().text, QStringLiteral("DONE"));
    EXPECT_FALSE(item.stateLabel().visible);
    ASSERT_NE(item.stateLabel().timerId, 0);
    bool visible = false;
    for (qint64 t = 1500; t <= 21000; t += 500) {
        item.tick(t);
        visible = !visible;
        ASSERT_EQ(item.stateLabel().visible, visible) << t;
        ASSERT_NE(item.stateLabel().timerId, 0) << t;
    }
    // Past 20 seconds the blinking ends with the label shown, for good.
    item.tick(21500);
    EXPECT_TRUE(item.stateLabel().visible);
    EXPECT_EQ(item.stateLabel().timerId, 0);
    item.tick(22000);
    EXPECT_TRUE(item.stateLabel().visible);
    item.clearState();
    EXPECT_TRUE(item.stateLabel().text.isEmpty());

    // Showing a label stops a blinking one at once.
    item.blinkState(QStringLiteral("failed"), Qt::red, 20000);
    item.showState(QStringLiteral("busy"), Qt::blue);
    EXPECT_EQ(item.stateLabel().timerId, 0);
    EXPECT_TRUE(item.stateLabel().visible);
    EXPECT_EQ(item.stateLabel().duration, -1);
    EXPECT_EQ(item.stateLabel().text, QStringLiteral("BUSY"));
}

// A label that does not stay (a success) goes when its blinking ends, and the
// item shows its content again.
TEST(GraphicsNode, ALabelThatDoesNotStayGoesAfterItsBlinking)
{
    ProbeItem item;
    item.now = 1000;
    item.blinkState(QStringLiteral("success"), Qt::darkGreen, 20000, false);
    EXPECT_EQ(item.stateLabel().text, QStringLiteral("SUCCESS"));
    item.tick(11000);
    EXPECT_EQ(item.stateLabel().text, QStringLiteral("SUCCESS")) << "said while it blinks";
    item.tick(21500);
    EXPECT_EQ(item.stateLabel().timerId, 0);
    EXPECT_TRUE(item.stateLabel().text.isEmpty());
    // A label shown for good stays, whatever the blink before it said.
    item.blinkState(QStringLiteral("success"), Qt::darkGreen, 20000, false);
    item.showState(QStringLiteral("busy"), Qt::blue);
    EXPECT_TRUE(item.stateLabel().stays);
}

TEST(GraphicsNode, ClearingRelatedMarksReachesEveryStyledItemOfTheScene)
{
    QGraphicsScene scene;
    auto* first = new ProbeItem;
    auto* second = new ProbeItem;
    scene.addItem(first);
    scene.addItem(second);
    first->setFlag(+DeviceViewAttr::Related, true);
    second->set(+DeviceViewAttr::Related | DeviceViewAttr::Compact);
    first->setFlag(QGraphicsItem::ItemIsSelectable, true);
    first->setSelected(true);
    DeviceMap::clearRelatedMarks(&scene);
    DeviceMap::clearSceneSelection(&scene);
    EXPECT_EQ(first->value(), 0u);
    EXPECT_EQ(second->value(), +DeviceViewAttr::Compact);
    EXPECT_FALSE(first->isSelected());
}

}
