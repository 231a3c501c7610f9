/*
 * Measures and paints one list row through the delegate to show that its text is treated as HTML.
 * Sizes of marked and escaped text are compared first, then the painted pixels are searched for
 * the theme's colour.
 */
#include "HtmlItemDelegate.h"

#include "Themes.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>

namespace {

QSize hintFor(HtmlItemDelegate& delegate, QListView& view, QStandardItemModel& model, const QString& text)
{
    // Each call replaces the model's content, so row 0 holds the latest text.
    model.clear();
    model.appendRow(new QStandardItem(text));
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.rect = QRect(0, 0, 400, 20);
    return delegate.sizeHint(option, model.index(0, 0));
}

} // namespace

TEST(HtmlItemDelegateTest, MeasuresAndPaintsTheTextAsHtml)
{
    QListView view;
    QStandardItemModel model;
    view.setModel(&model);
    HtmlItemDelegate delegate(&view);

    // Markup takes no room of its own; the same text escaped does.
    const QSize escaped = hintFor(delegate, view, model, "&lt;b&gt;Hit&lt;/b&gt; at 0x10");
    // Measured last on purpose of the order: this text stays in the model and is the one painted
    // below.
    const QSize marked = hintFor(delegate, view, model, "<b>Hit</b> at 0x10");
    EXPECT_GT(marked.width(), 0);
    EXPECT_LT(marked.width(), escaped.width());

    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.rect = QRect(0, 0, 200, marked.height());
    QImage image(option.rect.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    {
        // The inner block ends the painter before the image is read.
        QPainter painter(&image);
        delegate.paint(&painter, option, model.index(0, 0));
    }
    const QColor ink = ThemePalette::current().color("text/normal");
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Adds 1 for a pixel whose three channel differences sum to less than 24, which allows
            // for slight blending at glyph edges.
            inked += qAbs(c.red() - ink.red()) + qAbs(c.green() - ink.green()) + qAbs(c.blue() - ink.blue()) < 24;
        }
    EXPECT_GT(inked, 0) << "the text is drawn in the theme's normal text colour";
}
