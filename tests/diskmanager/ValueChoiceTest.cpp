// Value-choice rows and columns: signs, the choice button that an edit
// checks, header texts, hexadecimal offsets, choosing a whole column, and
// numbers of big-endian families loaded and stored in their order.

#include "FieldTables.h"
#include "HexLineEditCtrl.h"
#include "ValueChoice.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace DiskManager;

namespace {

// Drives one value row, or a column of them, inside a throwaway dialog and reads the results back
// from the public widgets. Bytes go in through setValue, show as hex in the row's edit, and come
// back out through copyValue, so the tests compare the shown text and the stored bytes separately.
// State, title and offset changes are checked through tooltips, label texts and visibility. A
// column reaches its rows by their offset and passes its own checkbox state and number format down
// to them.
const FieldDescriptor kNumber{4, 4, QStringLiteral("Block size"), 4, false};

TEST(ValueChoiceRow, StartsQuietAndAnEditMakesItsChoiceAppearChecked)
{
    QWidget dialog;
    QButtonGroup group;
    ValueChoiceRow row(4, QStringLiteral("Block size"), &dialog, &group);
    QGridLayout grid(&dialog);
    row.placeInGrid(&grid, true, 0, 0, false);
    // Showing the dialog comes before the visibility checks: isVisible() is false for any child of
    // a hidden window, so the two expectations below would otherwise hold for every sign and
    // choice.
    dialog.show();
    EXPECT_FALSE(row.sign->isVisible());
    EXPECT_FALSE(row.choice->isVisible());
    EXPECT_TRUE(row.edit->isReadOnly()) << "read-only until a writable value is loaded";
    EXPECT_EQ(row.nameLabel->text(), QStringLiteral("Block size:"));

    // The pointer passed on is record + 4, the field's own first byte, because setValue does not
    // add the descriptor's offset itself.
    const uchar record[8] = {0, 0, 0, 0, 0x00, 0x10, 0, 0};
    row.setValue(record + 4, kNumber);
    EXPECT_FALSE(row.edit->isReadOnly());
    row.edit->setFocus();
    // The first digit shown is 0 in either byte order, so typing 1 there is a real change of the
    // value.
    row.edit->setCursorPosition(0);
    QTest::keyClick(row.edit, Qt::Key_1);
    EXPECT_TRUE(row.choosable);
    EXPECT_TRUE(row.choice->isVisible());
    EXPECT_TRUE(row.choice->isChecked());

    // A new value unchecks the choice but keeps it offered; a read-only field
    // stays read-only.
    FieldDescriptor fixed = kNumber;
    fixed.readOnly = true;
    // The bytes are the same as before, so it is the load itself, not a different value, that
    // clears the check.
    row.setValue(record + 4, fixed);
    EXPECT_FALSE(row.choice->isChecked());
    EXPECT_TRUE(row.choosable);
    EXPECT_TRUE(row.edit->isReadOnly());
}

TEST(ValueChoiceRow, RowsShowCheckOrWarningAndOnlyColumnsShowErrors)
{
    QWidget dialog;
    ValueChoiceRow row(0, QStringLiteral("x"), &dialog);
    ValueChoiceColumn column(-1, QStringLiteral("Backup Boot Sector"), &dialog);
    dialog.show();
    // Rows have no error wording: HasErrors gives them the same tip as MayBeInvalid. The 7 stands
    // for a state outside the named ones, which falls back to the warning in both.
    const struct {
        int state;
        const char* rowTip;
        const char* columnTip;
    } cases[] = {{Valid, "Value of this field is valid", "Backup Boot Sector is valid"},
                 {MayBeInvalid, "Value of this field may be invalid", "Backup Boot Sector may be invalid"},
                 {HasErrors, "Value of this field may be invalid", "Backup Boot Sector has errors!"},
                 {7, "Value of this field may be invalid", "Backup Boot Sector may be invalid"}};
    for (const auto& c : cases) {
        row.setState(c.state);
        column.setState(c.state);
        EXPECT_TRUE(row.sign->isVisible()) << c.state;
        EXPECT_EQ(row.sign->toolTip(), QLatin1String(c.rowTip)) << c.state;
        EXPECT_EQ(column.sign->toolTip(), QLatin1String(c.columnTip)) << c.state;
    }
    // None comes last, while both signs are visible, so hiding them is tested as a change.
    row.setState(None);
    column.setState(None);
    EXPECT_FALSE(row.sign->isVisible());
    EXPECT_FALSE(column.sign->isVisible());
}

TEST(ValueChoiceColumn, HeaderOffsetsAndUseAllTouchOnlyChoosableRows)
{
    QWidget dialog;
    ValueChoiceColumn column(-1, QStringLiteral("Primary Boot Sector"), &dialog);
    EXPECT_EQ(column.titleLabel->text(), QStringLiteral("<b>Primary Boot Sector</b><br />"));
    // An empty title drops the bold line and leaves only the offset: 510 is 1FE in hexadecimal.
    column.setTitle(QString(), 510);
    EXPECT_EQ(column.titleLabel->text(), QStringLiteral("Offset, bytes: 1FE<br />"));
    // The header is rewritten at once, without another setTitle.
    column.setHexOffsets(false);
    EXPECT_EQ(column.titleLabel->text(), QStringLiteral("Offset, bytes: 510<br />"));
    column.setTitle(QStringLiteral("Copy"), 3);

    // The offsets cover padding and width: 3 becomes 03, 11 becomes 0B, and 510 needs three
    // digits. The rows join while the column is in decimal, so the switch after the loop must
    // reach rows already added.
    for (int offset : {3, 11, 510})
        column.addRow(new ValueChoiceRow(offset, QStringLiteral("f%1").arg(offset), &dialog));
    column.setHexOffsets(true);
    EXPECT_EQ(column.row(3)->offsetLabel->text(), QStringLiteral("03"));
    EXPECT_EQ(column.row(11)->offsetLabel->text(), QStringLiteral("0B"));
    EXPECT_EQ(column.row(510)->offsetLabel->text(), QStringLiteral("1FE"));
    EXPECT_EQ(column.useAll->toolTip(), QStringLiteral("Use Copy values"));

    QGridLayout grid(&dialog);
    // The header takes grid row 0 and the rows follow in the order added, so offset 11, the second
    // one, sits in grid row 2.
    column.placeInGrid(&grid, true, 0, 0);
    EXPECT_EQ(grid.itemAtPosition(0, 2)->widget(), column.useAll) << "the header lines up with the choices";
    EXPECT_EQ(grid.itemAtPosition(2, 0)->widget(), column.row(11)->offsetLabel);
    EXPECT_EQ(grid.itemAtPosition(2, 4)->widget(), column.row(11)->edit);

    // Only this row is made choosable; 3 and 510 stay as they are to show that the column's
    // checkbox skips them.
    column.row(11)->setChoosable(true);
    column.useAll->setChecked(true);
    EXPECT_TRUE(column.row(11)->choice->isChecked());
    EXPECT_FALSE(column.row(3)->choice->isChecked());
    EXPECT_FALSE(column.row(510)->choice->isChecked());
    column.useAll->setChecked(false);
    EXPECT_FALSE(column.row(11)->choice->isChecked());
}

TEST(ValueChoiceRow, NumbersOfBigEndianFamiliesShowTheirValueAndGoBackInTheirOrder)
{
    QWidget dialog;
    ValueChoiceRow row(4, kNumber.name, &dialog);
    // Read big-endian these bytes are 0x00001000, or 4096; read little-endian they are 0x00100000,
    // or 1048576.
    const QByteArray stored = QByteArray::fromHex("00001000");
    const auto* bytes = reinterpret_cast<const uchar*>(stored.constData());
    const struct {
        ByteOrder order;
        const char* shown;
    } cases[] = {{ByteOrder::Big, "00001000"}, {ByteOrder::Little, "00100000"}};
    for (const auto& c : cases) {
        row.setValue(bytes, kNumber, c.order);
        EXPECT_EQ(row.edit->hexText(), QLatin1String(c.shown));
        // The EE filler appears nowhere in the stored bytes, so a byte that copyValue failed to
        // write would show up in the comparison.
        QByteArray back(4, '\xEE');
        row.copyValue(reinterpret_cast<uchar*>(back.data()), kNumber, c.order);
        EXPECT_EQ(back, stored);
    }
    // The editor's new number lands most significant byte first.
    row.setValue(bytes, kNumber, ByteOrder::Big);
    // The editor takes its bytes least significant first, so this is 0x2000, or 8192. The length
    // is given because the literal holds zero bytes.
    row.edit->setBytes("\x00\x20\x00\x00", 4, true);
    QByteArray back(4, '\0');
    row.copyValue(reinterpret_cast<uchar*>(back.data()), kNumber, ByteOrder::Big);
    EXPECT_EQ(back, QByteArray::fromHex("00002000"));
    // Text keeps its stored order whatever the family.
    const FieldDescriptor magic{0, 4, QStringLiteral("Magic"), 8, false};
    // The shown digits are X, F, S, B in turn; handled as a number, the four bytes would appear
    // reversed.
    row.setValue(reinterpret_cast<const uchar*>("XFSB"), magic, ByteOrder::Big);
    EXPECT_EQ(row.edit->hexText(), QStringLiteral("58465342"));
}

}
