#include "BoxShadow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

using Framework::BoxShadow;

namespace {

const QColor kShadow(20, 30, 60, 200);

// A backdrop with one opaque box on it, the box at (30, 20).
struct Scene {
    explicit Scene(const QSize& box)
    {
        // Its own colours: the test application's theme would paint both alike.
        backdrop.setObjectName(QStringLiteral("backdrop"));
        backdrop.setAutoFillBackground(true);
        backdrop.setStyleSheet(
            QStringLiteral("#backdrop {background: rgb(200, 210, 190)} #box {background: rgb(90, 60, 140)}"));
        backdrop.resize(box.width() + 60, box.height() + 50);
        child = new QWidget(&backdrop);
        child->setObjectName(QStringLiteral("box"));
        child->setAutoFillBackground(true);
        child->setGeometry(QRect(QPoint(30, 20), box));
    }
    QWidget backdrop;
    QWidget* child;
};

int largestDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 256;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int largest = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row);
            const QRgb q = y.pixel(column, row);
            largest = std::max({largest, qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)),
                                qAbs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

}

// The widget must look as the blur effect makes it look, whatever the box's
// size: odd and even sides, boxes smaller than the pieces it is cut into, and
// an offset that puts the shadow above and to the left.
TEST(BoxShadowTest, LooksAsTheBlurEffectOnTheBox)
{
    struct Case {
        QSize box;
        QPoint offset;
        int radius;
    };
    const Case cases[] = {
        {{960, 600}, {4, 4}, 6}, {{641, 481}, {4, 4}, 6}, {{300, 151}, {0, 4}, 6},
        {{40, 25}, {4, 4}, 6},   {{201, 90}, {-3, -5}, 9}, {{120, 120}, {4, 4}, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2 offset %3,%4 radius %5")
                         .arg(test.box.width())
                         .arg(test.box.height())
                         .arg(test.offset.x())
                         .arg(test.offset.y())
                         .arg(test.radius)
                         .toStdString());
        Scene withEffect(test.box);
        auto* effect = new QGraphicsDropShadowEffect;
        effect->setOffset(test.offset);
        effect->setBlurRadius(test.radius);
        effect->setColor(kShadow);
        withEffect.child->setGraphicsEffect(effect);

        Scene withWidget(test.box);
        new BoxShadow(withWidget.child, test.offset, test.radius, kShadow);

        const QImage expected = withEffect.backdrop.grab().toImage();
        const QImage actual = withWidget.backdrop.grab().toImage();
        EXPECT_EQ(largestDifference(expected, actual), 0);
        // And there is a shadow to see at all.
        EXPECT_GT(largestDifference(actual, Scene(test.box).backdrop.grab().toImage()), 100);
    }
}

TEST(BoxShadowTest, FollowsTheBoxAndGoesWithIt)
{
    QWidget parent;
    parent.resize(400, 300);
    auto* box = new QWidget(&parent);
    auto* other = new QWidget(&parent);
    box->setGeometry(10, 10, 100, 80);
    EXPECT_EQ(BoxShadow::attach(nullptr, {4, 4}, 6), nullptr);
    QWidget lonely;
    EXPECT_EQ(BoxShadow::attach(&lonely, {4, 4}, 6), nullptr);

    QPointer<BoxShadow> shadow = BoxShadow::attach(box, {4, 4}, 6);
    ASSERT_TRUE(shadow);
    EXPECT_TRUE(shadow->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(shadow->reach(), QMargins(2, 2, 10, 10));
    EXPECT_EQ(shadow->geometry(), QRect(8, 8, 112, 92));
    parent.show();
    EXPECT_TRUE(shadow->isVisible());

    box->setGeometry(50, 40, 200, 100);
    EXPECT_EQ(shadow->geometry(), QRect(48, 38, 212, 112));
    box->hide();
    EXPECT_FALSE(shadow->isVisible());
    box->show();
    EXPECT_TRUE(shadow->isVisible());

    // Always just below the box, also when another widget was raised between.
    other->raise();
    box->raise();
    const QObjectList order = parent.children();
    EXPECT_EQ(order.indexOf(shadow) + 1, order.indexOf(box));

    delete box;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shadow.isNull());
}
