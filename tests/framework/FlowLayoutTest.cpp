// The flow layout: rows that wrap at the right edge, heights for a width,
// the minimum size, and where a negative gap comes from (the owner widget's
// style, the owner layout's spacing, the item's own style).

#include "FlowLayout.h"

#include <QApplication>
#include <QBoxLayout>
#include <QPointer>
#include <QProxyStyle>
#include <QSpacerItem>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// An item of fixed size; with perArea set, its height is perArea / width.
class Item : public QSpacerItem {
public:
    Item(int width, int height, int perArea = 0)
        : QSpacerItem(width, height, QSizePolicy::Fixed, QSizePolicy::Fixed), perArea(perArea)
    {
    }
    bool hasHeightForWidth() const override { return perArea > 0; }
    int heightForWidth(int width) const override { return perArea > 0 ? perArea / width : -1; }
    const int perArea;
};

// A style whose layout metrics a test chooses; -1 means "ask layoutSpacing".
class GapStyle : public QProxyStyle {
public:
    GapStyle(int metricX, int metricY, int spacingX, int spacingY)
        : QProxyStyle(QStringLiteral("Fusion")), metricX(metricX), metricY(metricY), spacingX(spacingX),
          spacingY(spacingY)
    {
    }
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_LayoutHorizontalSpacing)
            return metricX;
        if (metric == PM_LayoutVerticalSpacing)
            return metricY;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
    int layoutSpacing(QSizePolicy::ControlType, QSizePolicy::ControlType, Qt::Orientation orientation,
                      const QStyleOption*, const QWidget*) const override
    {
        return orientation == Qt::Horizontal ? spacingX : spacingY;
    }
    const int metricX, metricY, spacingX, spacingY;
};

QList<QRect> placed(const FlowLayout& layout)
{
    QList<QRect> rects;
    for (int i = 0; i < layout.count(); ++i)
        rects << layout.itemAt(i)->geometry();
    return rects;
}

}

// Positive gaps: the style is never asked, so items without a widget are
// placed like any other.
TEST(FlowLayout, PlacesItemsInRowsThatWrapAtTheRightEdge)
{
    struct Case {
        const char* name;
        QMargins margins;
        int width;
        QList<QSize> items;      // a height of 0 marks an item of height 2000 / width
        QList<QRect> expected;
        int height;              // heightForWidth(width), margins included
    };
    const Case cases[] = {
        {"three in a row of two", {0, 0, 0, 0}, 100, {{40, 20}, {40, 20}, {40, 20}},
         {{0, 0, 40, 20}, {45, 0, 40, 20}, {0, 25, 40, 20}}, 45},
        {"an item ending on the right edge fits", {0, 0, 0, 0}, 85, {{40, 20}, {40, 20}},
         {{0, 0, 40, 20}, {45, 0, 40, 20}}, 20},
        {"one pixel less wraps it", {0, 0, 0, 0}, 84, {{40, 20}, {40, 20}},
         {{0, 0, 40, 20}, {0, 25, 40, 20}}, 45},
        {"a too wide item stays alone at the left", {0, 0, 0, 0}, 50, {{80, 10}, {30, 10}, {10, 10}},
         {{0, 0, 80, 10}, {0, 15, 30, 10}, {35, 15, 10, 10}}, 25},
        {"the row is as high as its highest item", {0, 0, 0, 0}, 100, {{30, 10}, {30, 40}, {30, 10}, {30, 5}},
         {{0, 0, 30, 10}, {35, 0, 30, 40}, {70, 0, 30, 10}, {0, 45, 30, 5}}, 50},
        {"the welcome pages' margins", {0, 20, 10, 10}, 100, {{40, 20}, {40, 20}, {40, 20}},
         {{0, 20, 40, 20}, {45, 20, 40, 20}, {0, 45, 40, 20}}, 75},
        {"height for width", {5, 5, 5, 5}, 105, {{50, 0}, {40, 10}},
         {{5, 5, 50, 40}, {60, 5, 40, 10}}, 50},
        {"no items", {3, 7, 3, 11}, 100, {}, {}, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlowLayout layout(nullptr, 0, 5, 5);
        layout.setContentsMargins(c.margins);
        for (const QSize& size : c.items)
            layout.addItem(size.height() ? new Item(size.width(), size.height()) : new Item(size.width(), 1, 2000));
        const QRect rect(0, 0, c.width, 500);

        // The height query moves nothing and agrees with the placing.
        const QList<QRect> before = placed(layout);
        EXPECT_EQ(layout.heightForWidth(c.width), c.height);
        EXPECT_EQ(placed(layout), before);
        layout.setGeometry(rect);
        EXPECT_EQ(placed(layout), c.expected);
        EXPECT_TRUE(layout.hasHeightForWidth());
        EXPECT_EQ(layout.expandingDirections(), Qt::Orientations());
    }
}

TEST(FlowLayout, MinimumSizeHoldsTheLargestItemAndTheMargins)
{
    FlowLayout layout(nullptr, 4, 5, 5);
    EXPECT_EQ(layout.minimumSize(), QSize(8, 8));
    layout.addItem(new Item(30, 50));
    layout.addItem(new Item(70, 10));
    EXPECT_EQ(layout.minimumSize(), QSize(78, 58));
    // Four different margins count as they are.
    layout.setContentsMargins(0, 20, 10, 10);
    EXPECT_EQ(layout.minimumSize(), QSize(80, 80));
    EXPECT_EQ(layout.sizeHint(), layout.minimumSize());

    // Taking hands the item over; out of range gives nothing.
    EXPECT_EQ(layout.takeAt(2), nullptr);
    EXPECT_EQ(layout.takeAt(-1), nullptr);
    EXPECT_EQ(layout.itemAt(2), nullptr);
    std::unique_ptr<QLayoutItem> taken(layout.takeAt(0));
    EXPECT_EQ(taken->sizeHint(), QSize(30, 50));
    EXPECT_EQ(layout.count(), 1);
}

// A negative gap: the owner widget's style metric; when that has none, the
// style of the item's widget between two push buttons; an owner layout's spacing.
TEST(FlowLayout, NegativeGapsComeFromTheStyle)
{
    struct Case {
        const char* name;
        int metricX, metricY;      // the owner's style; -1 none
        int spacingX, spacingY;    // the items' style between push buttons
        int gapX, gapY;
    };
    const Case cases[] = {
        {"the owner's metrics", 7, 11, 3, 4, 7, 11},
        {"the items' spacing when the owner has none", -1, -1, 3, 4, 3, 4},
        {"one direction each", 7, -1, 3, 4, 7, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GapStyle ownerStyle(c.metricX, c.metricY, 100, 100);
        GapStyle itemStyle(100, 100, c.spacingX, c.spacingY);
        QWidget owner;
        owner.setStyle(&ownerStyle);
        auto* layout = new FlowLayout(&owner, 0, -1, -1);
        for (int i = 0; i < 3; ++i) {
            auto* tile = new QWidget(&owner);
            tile->setStyle(&itemStyle);
            tile->setFixedSize(40, 20);
            layout->addWidget(tile);
        }
        // Hidden widgets are not placed.
        owner.show();
        layout->setGeometry(QRect(0, 0, 40 + c.gapX + 40, 200));
        EXPECT_EQ(placed(*layout), (QList<QRect>{{0, 0, 40, 20}, {40 + c.gapX, 0, 40, 20}, {0, 20 + c.gapY, 40, 20}}));
        EXPECT_EQ(layout->heightForWidth(80 + c.gapX), 40 + c.gapY);
        // One pixel less and every tile has a row of its own.
        EXPECT_EQ(layout->heightForWidth(79 + c.gapX), 60 + 2 * c.gapY);
    }

    // Nested in another layout: that layout's spacing, for items with or without a widget.
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    column->setSpacing(9);
    auto* nested = new FlowLayout(nullptr, 0, -1, -1);
    column->addLayout(nested);
    nested->addItem(new Item(40, 20));
    nested->addItem(new Item(40, 20));
    nested->setGeometry(QRect(0, 0, 60, 200));
    EXPECT_EQ(placed(*nested), (QList<QRect>{{0, 0, 40, 20}, {0, 29, 40, 20}}));

    // No owner and no widget: the application's style, never a negative gap.
    FlowLayout alone(nullptr, 0, -1, -1);
    alone.addItem(new Item(40, 20));
    alone.addItem(new Item(40, 20));
    const int expected = qMax(0, QApplication::style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton,
                                                                       Qt::Horizontal));
    alone.setGeometry(QRect(0, 0, 500, 100));
    EXPECT_EQ(alone.itemAt(1)->geometry().x(), 40 + expected);
}
