// The item model over a property tree: its shape (rows under the first
// column only, parents of top and nested rows, no columns for an empty
// tree) and what each role gives for plain, grouped, hidden and styled rows.

#include "Property.h"

#include <QFont>

#include <gtest/gtest.h>

namespace {

// Root
//   Geometry            (group)
//     Sectors = 63
//     Hidden group      (hidden, described)
//       Inner = 1       (critical)
//   Size = 10 GiB       (warning)
PropertyItem* sampleTree()
{
    auto* root = new PropertyItem(QStringLiteral("Root"));
    PropertyItem* geometry = root->addGroup(QStringLiteral("Geometry"));
    geometry->addItem(QStringLiteral("Sectors"), QStringLiteral("63"));
    // The mark is set on this row alone. Inner, added below it without one, is the case that shows
    // whether the model passes hiding down.
    PropertyItem* hidden = geometry->addItem(QStringLiteral("Hidden group"), QString(), QStringLiteral("about it"),
                                             PropertyItem::Success, true);
    hidden->addItem(QStringLiteral("Inner"), QStringLiteral("1"), PropertyItem::Critical);
    root->addItem(QStringLiteral("Size"), QStringLiteral("10 GiB"), PropertyItem::Warning);
    return root;
}

}

TEST(PropertyModel, RowsHangUnderTheFirstColumnAndFindTheirParents)
{
    PropertyModel model(sampleTree());
    EXPECT_EQ(model.columnCount(), 3);
    ASSERT_EQ(model.rowCount(), 2);
    const QModelIndex geometry = model.index(0, 0);
    EXPECT_EQ(model.itemFromIndex(geometry)->title, "Geometry");
    // The invalid index stands for the root, which has no index of its own.
    EXPECT_EQ(model.itemFromIndex(QModelIndex()), model.rootItem());
    // The count of 2 includes the hidden group: the model lists hidden rows and only draws them
    // differently.
    EXPECT_EQ(model.rowCount(geometry), 2);
    // Children of an item in the value or description column are not counted.
    EXPECT_EQ(model.rowCount(model.index(0, 1)), 0);
    EXPECT_EQ(model.rowCount(model.index(0, 2)), 0);

    EXPECT_FALSE(model.parent(geometry).isValid()) << "a top row has the root as parent";
    // The index is taken in the description column on purpose. Its parent must still come back in
    // column 0, since index equality compares the column as well.
    const QModelIndex hidden = model.index(1, 2, geometry);
    ASSERT_TRUE(hidden.isValid());
    EXPECT_EQ(model.parent(hidden), geometry);
    const QModelIndex inner = model.index(0, 0, hidden);
    // The row of a parent is its place among its own siblings: Sectors is 0 and Hidden group is 1
    // under Geometry.
    EXPECT_EQ(model.parent(inner).row(), 1);
    EXPECT_EQ(model.itemFromIndex(model.parent(inner))->title, "Hidden group");
    EXPECT_EQ(model.parent(model.index(1, 0)), QModelIndex());

    // Rows beyond an item's children, and negative positions, give nothing.
    EXPECT_FALSE(model.index(2, 0).isValid());
    // Sectors has no children, so even row 0 below it is invalid.
    EXPECT_FALSE(model.index(0, 0, model.index(0, 0, geometry)).isValid());
    EXPECT_FALSE(model.index(-1, 0).isValid());
    EXPECT_FALSE(model.index(0, -1).isValid());
}

TEST(PropertyModel, AnEmptyTreeShowsNothingNotEvenHeaders)
{
    // With no children the column count drops from 3 to 0, which also leaves a view no header
    // sections to draw.
    PropertyModel childless(new PropertyItem(QStringLiteral("Properties")));
    EXPECT_EQ(childless.columnCount(), 0);
    EXPECT_EQ(childless.rowCount(), 0);
    // A null root is accepted. The invalid index then stands for no item at all, so each query has
    // to cope with that.
    PropertyModel none(nullptr);
    EXPECT_EQ(none.columnCount(), 0);
    EXPECT_EQ(none.rowCount(), 0);
    EXPECT_FALSE(none.index(0, 0).isValid());
    EXPECT_FALSE(none.data(QModelIndex()).isValid());
}

TEST(PropertyModel, RolesGiveTextsFontsAlignmentAndColours)
{
    PropertyModel model(sampleTree());
    const QModelIndex geometry = model.index(0, 0);
    const QModelIndex sectors = model.index(0, 0, geometry);
    const QModelIndex hidden = model.index(1, 0, geometry);
    const QModelIndex inner = model.index(0, 0, hidden);
    const QModelIndex size = model.index(1, 0);
    // Moves to another column of the same row by asking the model again under the same parent.
    const auto at = [&](const QModelIndex& row, int column) { return model.index(row.row(), column, row.parent()); };
    const QColor grey(QStringLiteral("#808080"));

    // The bold rows are the two that have children. Italic and grey follow the hidden mark, also
    // when it is inherited: Inner is italic and grey without being marked itself, and not bold
    // because it has nothing below it.
    const struct {
        const char* name;
        QModelIndex row;
        QStringList texts; // name, value, description
        bool bold, italic;
        int style;
        bool greyed;
    } cases[] = {
        {"group", geometry, {"Geometry", "", ""}, true, false, PropertyItem::Normal, false},
        {"plain row", sectors, {"Sectors", "63", ""}, false, false, PropertyItem::Normal, false},
        {"hidden group", hidden, {"Hidden group", "", "about it"}, true, true, PropertyItem::Success, true},
        {"row in a hidden group", inner, {"Inner", "1", ""}, false, true, PropertyItem::Critical, true},
        {"styled row", size, {"Size", "10 GiB", ""}, false, false, PropertyItem::Warning, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int column = 0; column < 3; ++column) {
            EXPECT_EQ(model.data(at(c.row, column), Qt::DisplayRole).toString(), c.texts.at(column));
            EXPECT_EQ(model.data(at(c.row, column), Qt::ToolTipRole).toString(), c.texts.at(column));
            const QFont font = model.data(at(c.row, column), Qt::FontRole).value<QFont>();
            EXPECT_EQ(font.bold(), c.bold);
            EXPECT_EQ(font.italic(), c.italic);
        }
        // Column 3 is one past the last and gives an invalid value, not the description again.
        EXPECT_FALSE(model.data(at(c.row, 3), Qt::DisplayRole).isValid());
        // 0x21 is Qt::AlignLeft (0x01) with Qt::AlignTop (0x20). The value column gives no
        // alignment and so leaves it to the view.
        EXPECT_EQ(model.data(at(c.row, 0), Qt::TextAlignmentRole).toInt(), 0x21);
        EXPECT_FALSE(model.data(at(c.row, 1), Qt::TextAlignmentRole).isValid());
        // The value takes its style's colour; the other columns grey only when hidden.
        EXPECT_EQ(model.data(at(c.row, 1), Qt::ForegroundRole).value<QColor>(), PropertyItem::styleColor(c.style));
        // For Inner this means a grey name and description around a value that keeps the Critical
        // colour, so hiding does not mask the style.
        for (int column : {0, 2}) {
            const QVariant colour = model.data(at(c.row, column), Qt::ForegroundRole);
            // An invalid variant, not some default colour, lets the view use its own palette for
            // visible rows.
            EXPECT_EQ(colour.isValid(), c.greyed);
            if (c.greyed) {
                EXPECT_EQ(colour.value<QColor>(), grey);
            }
        }
        EXPECT_FALSE(model.data(at(c.row, 0), Qt::DecorationRole).isValid());
    }
}

TEST(PropertyModel, HeadersNameTheThreeColumnsForDisplayOnly)
{
    PropertyModel model(sampleTree());
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Name");
    // The orientation is not looked at: a vertical header gets the same names.
    EXPECT_EQ(model.headerData(1, Qt::Vertical).toString(), "Value");
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "Description");
    // Any section that is not one of the first two falls through to the last name, here 7 just
    // like 2.
    EXPECT_EQ(model.headerData(7, Qt::Horizontal).toString(), "Description");
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
}
