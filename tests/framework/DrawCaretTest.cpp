#include "DrawCaret.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

namespace {

TEST(DrawCaret, RowsMoveTheCaretDownAndEmptyValuesTakeNoRow)
{
    QImage page(600, 800, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    DrawCaret caret(&painter, QRectF(0, 0, 600, 800), 2.0);
    EXPECT_EQ(caret.caret, QRectF(40, 40, 520, 720)) << "margins of 20 scaled";

    caret.drawField(QStringLiteral("Status:"), QString());
    EXPECT_EQ(caret.caret.top(), 40) << "an empty value draws nothing";
    caret.style.showEmpty = true;
    caret.drawField(QStringLiteral("Status:"), QString());
    EXPECT_GT(caret.caret.top(), 40);
    caret.style.showEmpty = false;

    const double top = caret.caret.top();
    caret.drawField(QStringLiteral("Status:"), QStringLiteral("Success"), QColor(Qt::green));
    EXPECT_GT(caret.caret.top(), top);
    EXPECT_EQ(caret.style.valueColor, QColor(0x33, 0x33, 0x33)) << "a row's colour does not stay";

    const double beforeTitle = caret.caret.top();
    caret.drawTitle(QStringLiteral("Report"));
    EXPECT_EQ(caret.caret.top(), beforeTitle + 40);
    caret.drawSection(QStringLiteral("Disk 1"));
    EXPECT_EQ(caret.caret.top(), beforeTitle + 90);

    caret.moveRight(20, true);
    EXPECT_EQ(caret.caret.left(), 80);
    caret.moveRight(20, false);
    EXPECT_EQ(caret.caret.left(), 100);
    EXPECT_EQ(caret.caret.right(), 560);
}

TEST(DrawCaret, APageBreakStartsAtTheMarginsOrKeepsTheIndent)
{
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    QPdfWriter writer(&pdf);
    QPainter painter(&writer);
    const QRectF page(0, 0, writer.width(), writer.height());
    DrawCaret caret(&painter, page, 1.0, &writer);
    caret.moveRight(30, false);
    caret.moveDown(100, false);
    caret.newPage(true);
    EXPECT_EQ(caret.pageCount, 2);
    EXPECT_EQ(caret.caret.top(), 20);
    EXPECT_EQ(caret.caret.left(), 50);
    caret.newPage(false);
    EXPECT_EQ(caret.caret, caret.marginRect());
}

}
