// The strip of steps: box sizes from the captions, the layout and its
// arrows, selection and activation, and the dimming of switched-off pages.

#include "OptionPages.h"
#include "preferences/FeatureSequenceCtrl.h"
#include "TestUtil.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

const char* const kTahoma = "/usr/share/wine/fonts/tahoma.ttf";

// The captions are measured in Tahoma 9: the sizes below are its sizes.
bool loadTahoma()
{
    // The static registers the font once per process; later calls reuse the id, which is negative
    // if the font couldn't be loaded.
    static const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kTahoma));
    return id >= 0;
}

// A step without a page behind it. By default it can't be selected but is switched on, and its tip
// is built from the title so that a test can tell the two apart.
SequenceStepInfo step(const QString& name, const QString& title, bool selectable = false, bool checked = true)
{
    SequenceStepInfo info;
    info.name = name;
    info.title = title;
    info.text = title + QStringLiteral(" tip");
    info.checked = checked;
    info.selectable = selectable;
    return info;
}

// Name, title and text stay empty because the strip takes key, caption and tool tip from the
// sheet. The step holds a plain pointer, so the tests create the page before the strip and it
// outlives the strip.
SequenceStepInfo pageStep(FeatureSheet* page)
{
    SequenceStepInfo info;
    info.sheet = page;
    info.selectable = true;
    return info;
}

// Sends the event straight to the item, so neither a visible view nor a mouse position inside the
// box is needed.
void doubleClick(FeatureSequenceCtrl& strip, const QString& key)
{
    QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMouseDoubleClick);
    event.setButton(Qt::LeftButton);
    strip.scene()->sendEvent(strip.item(key), &event);
}

// Pixels drawn inside a rectangle of the scene.
int inkIn(FeatureSequenceCtrl& strip, const QRectF& area)
{
    // The scene is drawn at one pixel per unit, so scene coordinates can serve as pixel
    // coordinates as long as the scene rectangle starts at the origin.
    const QRectF scene = strip.scene()->sceneRect();
    QImage image(scene.size().toSize(), QImage::Format_ARGB32);
    // A new QImage has undefined content; without the fill, leftover bytes would count as ink.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&image);
        strip.scene()->render(&painter, QRectF(QPointF(), scene.size()), scene);
    }
    int ink = 0;
    // Rounded outwards to whole pixels, then cut to the image so that pixel() stays in range. An
    // area wholly outside leaves an empty rectangle, the loops don't run and the result is 0.
    const QRect pixels = area.toAlignedRect().intersected(image.rect());
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        // The comparison adds 1 for each pixel that is not fully transparent, however faint.
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            ink += qAlpha(image.pixel(x, y)) > 0;
    }
    return ink;
}

TEST(FeatureSequenceCtrl, BoxesGrowWithTheirCaptions)
{
    TOOLKIT_REQUIRE(loadTahoma(), "Tahoma is not installed (" << kTahoma << ", Debian package fonts-wine)");
    ASSERT_EQ(FeatureSequenceCtrl::captionFont().family(), QStringLiteral("Tahoma"));
    const QFontMetricsF metrics(FeatureSequenceCtrl::captionFont());
    // Measures a caption with word wrap in an area 80 by 70. A single long word can't be wrapped
    // and may come out wider than the area.
    const auto captionSize = [&metrics](const QString& caption) {
        return metrics.boundingRect(QRectF(0, 0, 80, 70),
                                    Qt::AlignCenter | Qt::TextWordWrap | Qt::TextIncludeTrailingSpaces, caption);
    };
    const QString wrapped = QStringLiteral("Choose the partitions and the area of the disk to copy");
    // The expected width is the text width, but at least 64, plus 26; the height is the text
    // height plus 38, but at least 70. A short word such as Start gives 64 + 26 = 90 by 70, while
    // a word 100 wide would give 126.
    const struct {
        QString caption;
        qreal width;
        qreal height;
    } cases[] = {
        {QStringLiteral("Start"), 90, 70},
        {QStringLiteral("Image"), 90, 70},
        {QStringLiteral("Uncompressedness"), captionSize(QStringLiteral("Uncompressedness")).width() + 26, 70},
        {wrapped, qMax<qreal>(captionSize(wrapped).width(), 64) + 26, captionSize(wrapped).height() + 38},
    };
    // These two checks make sure that the long captions really exceed the minimum sizes; otherwise
    // the cases would not test growth at all.
    ASSERT_GT(captionSize(QStringLiteral("Uncompressedness")).width(), 64) << "a caption wider than 64";
    ASSERT_GT(captionSize(wrapped).height() + 38, 70) << "a caption of several lines";
    QVector<SequenceStepInfo> steps;
    for (const auto& c : cases)
        steps << step(c.caption, c.caption);
    FeatureSequenceCtrl strip(steps);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        const QRectF box = strip.item(c.caption)->rect;
        EXPECT_DOUBLE_EQ(box.width(), c.width);
        EXPECT_DOUBLE_EQ(box.height(), c.height);
        EXPECT_GE(box.width(), 90);
        EXPECT_GE(box.height(), 70);
    }
}

TEST(FeatureSequenceCtrl, BoxesStandInARowWithArrowsBetweenThem)
{
    // The result is ignored on purpose: the positions below are compared with the boxes' own
    // rectangles, so they hold in whatever font is used.
    loadTahoma();
    FeatureSequenceCtrl strip({step(QStringLiteral("confirm"), QStringLiteral("Start")),
                               step(QStringLiteral("middle"), QStringLiteral("Middle")),
                               step(QStringLiteral("complete"), QStringLiteral("Complete"))});
    // The boxes are centred on the strip's height, here at y = 60.
    strip.resize(600, 120);
    strip.show();
    const QVector<SequenceStepItem*>& items = strip.items();
    ASSERT_EQ(items.size(), 3);
    qreal right = 0;
    for (SequenceStepItem* item : items) {
        // A gap of 5 stands before every box, the first included. Boxes 90 wide would span 5 to
        // 95, 100 to 190 and 195 to 285.
        EXPECT_DOUBLE_EQ(item->rect.left(), right + 5);
        EXPECT_DOUBLE_EQ(item->rect.center().y(), strip.height() / 2.0);
        right = item->rect.right();
    }
    // A box 70 high needs a strip of at least 86.
    EXPECT_EQ(strip.minimumHeight(), qRound(items.first()->rect.height() + 16));

    for (SequenceStepItem* item : items.mid(0, 2)) {
        EXPECT_FALSE(item->isLast);
        // The frame ends 20 before the box does, which leaves room for the arrow inside the item's
        // own rectangle.
        EXPECT_DOUBLE_EQ(item->frameRect().right(), item->rect.right() - 20);
        EXPECT_GT(inkIn(strip, item->arrowRect()), 0) << "an arrow after " << item->key().toStdString();
    }
    SequenceStepItem* last = items.last();
    EXPECT_TRUE(last->isLast);
    EXPECT_EQ(last->frameRect(), last->rect) << "the last box keeps its full width";
    EXPECT_TRUE(last->arrowRect().isNull());
    // The last item has no arrow rectangle to probe, so one is built by hand: from 16 left of the
    // box's edge to 2 beyond it, 24 high. For a box ending at x = 95 with its centre at y = 60
    // that is 79 to 97 by 48 to 72.
    const QRectF whereAnArrowWouldBe(last->rect.right() - 16, last->rect.center().y() - 12, 18, 24);
    EXPECT_EQ(inkIn(strip, whereAnArrowWouldBe), 0) << "no arrow after the last box";
}

TEST(FeatureSequenceCtrl, SelectionAndActivation)
{
    // Created before the strip, which refers to it until the end of the test.
    TestPage page(QStringLiteral("page"), 0);
    FeatureSequenceCtrl strip({step(QStringLiteral("confirm"), QStringLiteral("Start")), pageStep(&page),
                               step(QStringLiteral("complete"), QStringLiteral("Complete"), false, false)});
    EXPECT_EQ(strip.property("cssClass").toString(), QStringLiteral("action-sequence"));
    EXPECT_EQ(strip.item(QStringLiteral("page"))->toolTip(), page.description());
    EXPECT_EQ(strip.item(QStringLiteral("confirm"))->toolTip(), QStringLiteral("Start tip"));
    QSignalSpy selected(&strip, &FeatureSequenceCtrl::stepSelected);
    QSignalSpy activated(&strip, &FeatureSequenceCtrl::stepActivated);

    // Start and Complete cannot be selected; a double click still activates them.
    EXPECT_FALSE(strip.item(QStringLiteral("confirm"))->flags() & QGraphicsItem::ItemIsSelectable);
    EXPECT_FALSE(strip.item(QStringLiteral("complete"))->flags() & QGraphicsItem::ItemIsSelectable);
    doubleClick(strip, QStringLiteral("confirm"));
    doubleClick(strip, QStringLiteral("page"));
    doubleClick(strip, QStringLiteral("complete"));
    // Stops the test on a wrong count, since the lines below index the recorded signals.
    ASSERT_EQ(activated.count(), 3);
    EXPECT_EQ(activated.at(0).at(0).toString(), QStringLiteral("confirm"));
    EXPECT_EQ(activated.at(1).at(0).toString(), QStringLiteral("page"));
    EXPECT_EQ(activated.at(2).at(0).toString(), QStringLiteral("complete"));

    // A selection by the user is reported, one by program is not.
    strip.item(QStringLiteral("page"))->setSelected(true);
    // Setting the selection on the item itself takes the same way as a user's selection, whereas
    // selectStep below leaves the count at 1.
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.first().at(0).toString(), QStringLiteral("page"));
    strip.selectStep(QStringLiteral("confirm"));
    strip.selectStep(QStringLiteral("page"));
    EXPECT_EQ(selected.count(), 1);
    EXPECT_TRUE(strip.item(QStringLiteral("page"))->isSelected());

    // The switches follow their checks; unknown keys change nothing.
    EXPECT_TRUE(strip.item(QStringLiteral("confirm"))->isActive());
    // This step was built with checked set to false, so it starts switched off.
    EXPECT_FALSE(strip.item(QStringLiteral("complete"))->isActive());
    strip.setStepChecked(QStringLiteral("complete"), true);
    strip.setStepChecked(QStringLiteral("unknown"), false);
    EXPECT_TRUE(strip.item(QStringLiteral("complete"))->isActive());
}

TEST(FeatureSequenceCtrl, SwitchedOffPagesDimTheirSteps)
{
    TestPage page(QStringLiteral("page"), SheetAttr::GroupTitled | SheetAttr::GroupCheckable, nullptr, QString(),
                  new QGroupBox);
    FeatureSequenceCtrl strip({pageStep(&page), step(QStringLiteral("complete"), QStringLiteral("Complete"))});
    SequenceStepItem* item = strip.item(QStringLiteral("page"));
    EXPECT_EQ(item->caption(), page.title());
    EXPECT_TRUE(item->isActive());
    // Nothing is called on the strip between the toggle and the check: the item's state follows
    // the page's group box.
    page.groupBox()->setChecked(false);
    EXPECT_FALSE(item->isActive());
    page.groupBox()->setChecked(true);
    EXPECT_TRUE(item->isActive());
    // A page without a group box can be inactive too: with a status of 0 it isn't enabled, and its
    // step is dimmed from the start.
    struct Disabled : TestPage {
        Disabled() : TestPage(QStringLiteral("off"), 0) { m_status = 0; }
    } disabled;
    FeatureSequenceCtrl other({pageStep(&disabled)});
    EXPECT_FALSE(other.item(QStringLiteral("off"))->isActive());
}

}
