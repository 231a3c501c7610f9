#include "simpleMode_waitWidget.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// One paint, as the timer or an exposure would cause it.
void paintOnce(simpleMode_waitWidget& widget)
{
    QImage canvas(widget.size(), QImage::Format_ARGB32);
    widget.render(&canvas);
}

}

// Each paint moves the block one pixel and it turns one pixel past either
// edge; in a bar narrower than the block it jitters at the left edge.
TEST(BusyIndicator, BlockSlidesAndTurnsPastTheEdges)
{
    struct Case {
        const char* what;
        int width;
        int blockWidth;
        int paints;
        QVector<int> positions;
        QVector<bool> movingRight;
    };
    const Case cases[] = {
        {"turns at the right edge", 104, 100, 6, {1, 2, 3, 4, 5, 4}, {true, true, true, true, false, false}},
        {"narrower than the block", 60, 100, 4, {1, 0, -1, 0}, {false, false, true, false}},
        {"the wait form's block", 53, 50, 6, {1, 2, 3, 4, 3, 2}, {true, true, true, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        simpleMode_waitWidget widget;
        widget.setBlockWidth(c.blockWidth);
        widget.resize(c.width, 3);
        QVector<int> positions;
        QVector<bool> right;
        for (int i = 0; i < c.paints; ++i) {
            paintOnce(widget);
            positions << widget.position();
            right << widget.movingRight();
        }
        EXPECT_EQ(positions, c.positions);
        EXPECT_EQ(right, c.movingRight);
    }
}

// start runs the timer where the block is; restart brings it back to the left
// edge first; a stopped indicator keeps its block where it was.
TEST(BusyIndicator, StartKeepsTheBlockRestartReturnsIt)
{
    simpleMode_waitWidget widget;
    widget.resize(104, 3);
    EXPECT_EQ(widget.interval(), 20);
    EXPECT_EQ(widget.blockWidth(), 100);
    EXPECT_EQ(widget.minimumSize(), QSize(0, 3));
    EXPECT_FALSE(widget.isRunning());
    for (int i = 0; i < 6; ++i)
        paintOnce(widget);
    ASSERT_EQ(widget.position(), 4);
    ASSERT_FALSE(widget.movingRight());

    widget.start();
    EXPECT_TRUE(widget.isRunning());
    EXPECT_EQ(widget.position(), 4);
    widget.stop();
    EXPECT_FALSE(widget.isRunning());
    EXPECT_EQ(widget.position(), 4);

    widget.restart();
    EXPECT_TRUE(widget.isRunning());
    EXPECT_EQ(widget.position(), 0);
    EXPECT_TRUE(widget.movingRight());
    widget.stop();
}
