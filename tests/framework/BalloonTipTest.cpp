/*
 * Checks where the tip control places its balloon, how the balloon grows with its text, and how a
 * tour of tips starts and ends. The fixture builds a new window of 700 by 500 with one shown and
 * one hidden button, and the expected places depend on that size. Single tips are placed by point
 * or by target, and a tour takes a list of targets.
 */
#include "BalloonTip.h"
#include "FrameworkTestApplication.h"
#include "TestUtil.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class BalloonTipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        layer.resize(700, 500);
        near = new QPushButton(QStringLiteral("near"), &layer);
        near->setGeometry(20, 30, 80, 20);
        hidden = new QPushButton(QStringLiteral("hidden"), &layer);
        // Hidden explicitly, so that showing the window later does not show this button too.
        hidden->hide();
        tip = new ToolTipCtrl(&layer);
        layer.show();
    }
    QWidget layer;
    QPushButton* near = nullptr;
    QPushButton* hidden = nullptr;
    ToolTipCtrl* tip = nullptr;
};

TEST_F(BalloonTipTest, TourOfHiddenTargetsShowsNothing)
{
    // One target is hidden and the other null. Both are passed over, so no tour begins and the
    // index stays at -1.
    tip->showTips({{hidden, QPoint(), QStringLiteral("a"), 100}, {nullptr, QPoint(), QStringLiteral("b"), 100}}, 0, 0);
    EXPECT_EQ(tip->index(), -1);
    EXPECT_FALSE(tip->isVisible());
    EXPECT_FALSE(tip->isDisplaying());
}

TEST_F(BalloonTipTest, BalloonLiesWhereThereIsRoom)
{
    // A balloon is 300 wide in a window of 700. From x = 600 it would reach 900, so it goes to the
    // left and starts at 300. In the position, 1 means left of the anchor, 2 above it and 3 both.
    const struct {
        QPoint anchor;
        int position;
        QPoint topLeftOffset; // of the balloon from the anchor, in balloon widths and heights
    } cases[] = {
        {{50, 50}, 0, {0, 0}},
        {{600, 50}, 1, {-1, 0}},
        {{50, 480}, 2, {0, -1}},
        {{600, 480}, 3, {-1, -1}},
    };
    for (const auto& c : cases) {
        tip->showAt(c.anchor, QStringLiteral("Short"), 5000);
        const QRect balloon = tip->balloonRect();
        EXPECT_EQ(tip->position(), c.position);
        EXPECT_EQ(balloon.width(), 300);
        EXPECT_EQ(balloon.topLeft(), c.anchor + QPoint(c.topLeftOffset.x() * 300,
                                                       c.topLeftOffset.y() * balloon.height()));
        EXPECT_EQ(tip->geometry(), layer.rect());
        const QRect label = tip->label()->geometry();
        EXPECT_EQ(label.left(), balloon.left() + 10);
        // Positions 0 and 1 lie below the anchor and keep 40 pixels more above the label than
        // those that lie above it.
        EXPECT_EQ(label.top() - balloon.top(), c.position < 2 ? 50 : 10) << c.position;
    }
    tip->stop();
    EXPECT_FALSE(tip->isVisible());
}

TEST_F(BalloonTipTest, LongTextRaisesTheBalloonByOneLinePer300Pixels)
{
    const QFontMetrics metrics(tip->label()->font());
    tip->showAt({10, 10}, QStringLiteral("x"), 5000);
    const int shortHeight = tip->balloonRect().height();
    EXPECT_EQ(shortHeight, metrics.lineSpacing() + 60);
    const QString text = QString(200, QLatin1Char('w'));
    tip->showAt({10, 10}, text, 5000);
    // The division drops the remainder and one line is added: a text 650 pixels wide gives 650 /
    // 300 + 1 = 3 lines. The 60 is the 50 and 10 around the label.
    EXPECT_EQ(tip->balloonRect().height(), (metrics.horizontalAdvance(text) / 300 + 1) * metrics.lineSpacing() + 60);
    EXPECT_GT(tip->balloonRect().height(), shortHeight);
    tip->stop();
}

TEST_F(BalloonTipTest, AnchorIsTheTargetsCentreOrItsCornerPlusTheOffset)
{
    tip->showTipFor(near, QStringLiteral("centre"), 5000, QPoint());
    EXPECT_EQ(tip->anchor(), near->geometry().center());
    EXPECT_EQ(tip->targetRect(), near->geometry());
    // A null offset means the centre. Any other counts from the top left corner: (20, 30) + (5, 6)
    // = (25, 36).
    tip->showTipFor(near, QStringLiteral("corner"), 5000, QPoint(5, 6));
    EXPECT_EQ(tip->anchor(), near->geometry().topLeft() + QPoint(5, 6));
    // A hidden target changes nothing, so the anchor of the tip before it remains.
    tip->showTipFor(hidden, QStringLiteral("nothing"), 5000, QPoint());
    EXPECT_EQ(tip->anchor(), near->geometry().topLeft() + QPoint(5, 6));
    tip->stop();
}

TEST_F(BalloonTipTest, TourFadesOutAndCloses)
{
    tip->showTips({{near, QPoint(), QStringLiteral("one"), 20}}, 0, 0);
    EXPECT_EQ(tip->index(), 0);
    EXPECT_TRUE(tip->isVisible());
    // The tour ends by itself after its one short tip, so the test waits for the window to hide,
    // with a limit.
    EXPECT_TRUE(TestUtil::WaitFor([this] { return !tip->isVisible(); }, 4000));
    EXPECT_EQ(tip->index(), -1);
}

}
