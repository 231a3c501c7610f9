/*
 * Builds small property trees in memory and compares what they give as rich text, plain text, XML
 * and painted output, next to the character filter of the XML writer. Rows are chained through the
 * pointer that each adding call returns, so a nested tree can be written in one expression. The
 * text outputs are compared as exact strings or fragments, which pins spacing, breaks and
 * attribute order. The painted output is judged by how far the caret moves, not by its pixels.
 */
#include "Property.h"
#include "DrawCaret.h"
#include "XmlWriter.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// The buffer is read while the writer still exists, so publishXml must have passed all its output
// on by the time it returns.
QString xmlOf(const PropertyItem& item)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    XmlWriter writer(&buffer, 0);
    item.publishXml(writer);
    return QString::fromUtf8(buffer.data());
}

// Device texts may carry control characters XML 1.0 cannot hold: they are
// left out of attribute values and texts, tab and line breaks are kept.
TEST(XmlWriter, ControlCharactersAreLeftOut)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope ends the writer before the buffer is read, so nothing can still be
        // pending in it.
        XmlWriter writer(&buffer, 0);
        writer.writeStartElement(QStringLiteral("device"));
        // 0x7F stays in the expected text, because XML 1.0 allows it; 0x01 and 0x1F are dropped.
        writer.writeAttribute(QStringLiteral("product"), QStringLiteral("Disk\x01\x1f 1\x7f"));
        // U+FFFE is no control character, but XML 1.0 excludes it too.
        writer.writeAttribute(QStringLiteral("serial"), QString(QStringLiteral("S") + QChar(0xFFFE) + QStringLiteral("N")));
        // The literal is split after \x00 because a hex escape takes every hex digit that follows,
        // and b is one. The null character must not end the text: b, tab and c still come out.
        writer.writeTextElement(QStringLiteral("name"), QStringLiteral("a\x00" "b\tc"));
        writer.writeCharacters(QStringLiteral("x\x0by\nz"));
        writer.writeEndElement();
    }
    EXPECT_EQ(QString::fromUtf8(buffer.data()),
              QStringLiteral("<device product=\"Disk 1\x7f\" serial=\"SN\"><name>ab\tc</name>xy\nz</device>"));
    EXPECT_EQ(XmlWriter::xmlText(QStringLiteral("plain")), QStringLiteral("plain"));
}

TEST(PropertyItem, AddDateTimeSkipsDatesBefore1980)
{
    PropertyItem root(QStringLiteral("r"), 0);
    // A skipped date returns the item it was called on instead of null, so callers can go on using
    // the result, but it is then not a new row.
    EXPECT_EQ(root.addDateTime("old", QDateTime(QDate(1979, 12, 31), QTime(23, 0)), "yyyy"), &root);
    EXPECT_EQ(root.addDateTime("none", QDateTime(), "yyyy"), &root);
    // The first moment of 1980 is already accepted, so the bound is inclusive.
    PropertyItem* row = root.addDateTime("new", QDateTime(QDate(1980, 1, 1), QTime(0, 0)), "yyyy");
    ASSERT_NE(row, &root);
    EXPECT_EQ(row->value, QStringLiteral("1980"));
    EXPECT_EQ(root.childCount(), 1);
}

TEST(PropertyItem, AddYesNoStyles)
{
    PropertyItem root;
    // For an answer of yes, a third argument of 1 gives Success, 0 gives Warning and -1 leaves the
    // row Normal.
    EXPECT_EQ(root.addYesNo("a", true, 1)->style, int(PropertyItem::Success));
    EXPECT_EQ(root.addYesNo("b", true, 0)->style, int(PropertyItem::Warning));
    EXPECT_EQ(root.addYesNo("c", true, -1)->style, int(PropertyItem::Normal));
    EXPECT_EQ(root.child(0)->value, QStringLiteral("Yes"));
}

TEST(PropertyItem, HtmlLeavesOutHiddenSubtreesAndBreaksBeforeLaterParents)
{
    PropertyItem root(QStringLiteral("Disk"), 0);
    // First and Second both have children, but only Second follows another row, so only Second
    // gets a break before it.
    root.addItem("First", "1")->addItem("Inner", "x");
    PropertyItem* second = root.addItem("Second", "2");
    second->addItem("Under", "y");
    // Only Gone carries the hidden mark. Below is left out because the walk does not descend into
    // a hidden row.
    root.addItem("Gone", "3", true)->addItem("Below", "z");
    const QString html = root.toHtml(RenderRichText | RenderChildren);
    EXPECT_TRUE(html.startsWith("<span style='white-space:nowrap;'><b>Disk</b></span><br/>")) << html.toStdString();
    EXPECT_TRUE(html.contains("<span style='white-space:nowrap;'>First: ")) << html.toStdString();
    EXPECT_FALSE(root.child(0)->toHtml(RenderRichText).startsWith("<br/>"));
    EXPECT_TRUE(second->toHtml(RenderRichText).startsWith("<br/><span style='white-space:nowrap;'>Second: "));
    EXPECT_FALSE(html.contains("Gone"));
    EXPECT_FALSE(html.contains("Below"));

    root.hidden = true;
    EXPECT_TRUE(root.toHtml(RenderRichText | RenderChildren).isEmpty());
}

TEST(PropertyItem, PlainTextPadsTitlesWithDots)
{
    PropertyItem root(QStringLiteral("Group"), 0);
    root.addItem("Size", "4 KB");
    const QString text = root.toHtml(RenderChildren);
    // The value starts at column 45: 2 spaces of indent, 4 letters of title and 39 dots come
    // before it.
    const QString row = QStringLiteral("  Size") + QString(45 - 2 - 4, '.') + QStringLiteral("4 KB\n");
    EXPECT_EQ(text, QStringLiteral("Group\n") + row);
}

TEST(PropertyItem, XmlStyleAttribute)
{
    EXPECT_EQ(xmlOf(PropertyItem("t", "v")), QStringLiteral("<item title=\"t\">v</item>"));
    // A style number without a name, such as 7, still writes the attribute, but empty. The default
    // style in the case above writes none at all.
    EXPECT_EQ(xmlOf(PropertyItem("t", "v", "", 7)), QStringLiteral("<item title=\"t\" style=\"\">v</item>"));
    EXPECT_EQ(xmlOf(PropertyItem("t", "v", "", 1)), QStringLiteral("<item title=\"t\" style=\"critical\">v</item>"));
}

TEST(PropertyItem, ReadingAndCloning)
{
    PropertyItem root;
    PropertyItem* child = root.addItem("a", "1");
    PropertyItem* grandchild = child->addItem("b", "2", true);
    root.addItem("c", "3", true);
    // Positions outside the children, on either side, give null and need no check by the caller.
    EXPECT_EQ(root.child(-1), nullptr);
    EXPECT_EQ(root.child(root.childCount()), nullptr);
    // Only direct children are searched, so a grandchild counts as not found.
    EXPECT_EQ(root.indexOf(grandchild), -1);
    EXPECT_TRUE(grandchild->isHidden());

    // The clone is a separate tree that the caller owns and must delete.
    std::unique_ptr<PropertyItem> copy(root.clone());
    ASSERT_EQ(copy->childCount(), 2);
    // Hidden marks are not copied: b and c are hidden in the source and visible in the copy.
    EXPECT_FALSE(copy->child(0)->child(0)->isHidden());
    EXPECT_FALSE(copy->child(1)->isHidden());
    // Parent pointers must lead into the copy; one left pointing at the source would dangle once
    // the source is gone.
    EXPECT_EQ(copy->child(0)->child(0)->parent(), copy->child(0));
}

// A report section draws two levels below the item, indented under its
// heading, and leaves the caret's indent and label width as it found them.
TEST(PropertyItem, ReportSectionDrawsTwoLevelsAndRestoresTheCaret)
{
    QImage page(600, 2000, QImage::Format_RGB32);
    QPainter painter(&page);
    // Each call starts from a fresh caret, so the returned heights can be compared with each
    // other. The checks on indent and label width run for every tree drawn.
    const auto drawnHeight = [&](const PropertyItem& item, double* width) {
        DrawCaret caret(&painter, QRectF(0, 0, 600, 2000));
        const double left = caret.caret.left(), top = caret.caret.top();
        *width = item.publishPainter(caret);
        EXPECT_EQ(caret.caret.left(), left);
        EXPECT_EQ(caret.style.labelWidth, DrawCaretStyle().labelWidth);
        return caret.caret.top() - top;
    };
    PropertyItem root(QStringLiteral("Disk"));
    root.addItem(QStringLiteral("Size"), QStringLiteral("1 GB"));
    PropertyItem* group = root.addGroup(QStringLiteral("Geometry"));
    PropertyItem* sectors = group->addItem(QStringLiteral("Sectors"), QStringLiteral("2097152"));
    double width = 0;
    const double height = drawnHeight(root, &width);
    EXPECT_EQ(width, DrawCaretStyle().labelWidth);

    // The new row sits under Sectors, which is itself two levels below the root, so the height
    // must stay exactly the same.
    sectors->addItem(QStringLiteral("Hidden"), QStringLiteral("0"));
    EXPECT_EQ(drawnHeight(root, &width), height) << "a third level is not drawn";
    group->addItem(QStringLiteral("Heads"), QStringLiteral("255"));
    EXPECT_GT(drawnHeight(root, &width), height) << "a second-level row is";
}

}
