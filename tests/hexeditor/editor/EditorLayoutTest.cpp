// The editor control's geometry: column texts, the scroll scale and bar, the
// viewport's rules for keeping rows in view, caret movement at the ends, the
// hit test, the settings element and the guards against old settings.

#include "EditorTestSupport.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDomDocument>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QScrollBar>
#include <QWheelEvent>

using namespace EditorTests;
using HexEditor::EditorCtrl;
using HexEditor::Metrics;

namespace {

// Checks the control by numbers, not pictures: a test builds its own control, mostly through the
// Editor fixture with a data size it picks, then compares column texts, rows, offsets and pixel
// positions. Fields such as columns.groupSize and bytesPerLine are bare data, so a test that sets
// one has to call something that lays the control out before it reads a text or a position.
// cellRect() and contentX() lead from bytes and columns to pixels, and hitTest() leads back from
// pixels to a caret. Many expected numbers rest on the fixture's defaults of 16 bytes a row,
// groups of eight and twenty shown rows.
QString hexHeader(const EditorCtrl& editor)
{
    return editor.visibleColumn(HexEditor::HexColumn)->text;
}

TEST(EditorLayout, ColumnTextsFollowSizeGroupAndNumberFormat)
{
    // The offset title is two characters wider than the digits, and an odd blank goes to its
    // right: 13 digits give 4 + 6 + 5 = 15. The digits never drop below 8, so 1000 bytes still get
    // 8.
    const struct {
        quint64 size;
        quint8 group;
        bool hex;
        int digits;
        const char* offsetTitle;
        const char* hexTitle;
    } cases[] = {
        {quint64(1) << 32, 8, false, 10, "   Offset   ",
         "  00 01 02 03 04 05 06 07   08 09 10 11 12 13 14 15 "},
        {1000, 8, false, 8, "  Offset  ", "  00 01 02 03 04 05 06 07   08 09 10 11 12 13 14 15 "},
        // 2^40 - 1: 13 decimal digits, 10 hexadecimal.
        {(quint64(1) << 40) - 1, 8, true, 13, "    Offset     ",
         "  00 01 02 03 04 05 06 07   08 09 0A 0B 0C 0D 0E 0F "},
        {1000, 0, false, 8, "  Offset  ", "  00 01 02 03 04 05 06 07 08 09 10 11 12 13 14 15 "},
        {1000, 4, false, 8, "  Offset  ",
         "  00 01 02 03   04 05 06 07   08 09 10 11   12 13 14 15 "},
    };
    for (const auto& c : cases) {
        Editor fixture(c.size);
        EditorCtrl& editor = fixture.editor;
        // The group size must be set before setHexOffsets(), the one call here that can rebuild
        // the texts from it.
        editor.columns.groupSize = c.group;
        editor.setHexOffsets(c.hex);
        SCOPED_TRACE(c.size);
        // The digit count follows the decimal form even when offsets are shown in hexadecimal. The
        // third case needs 10 hexadecimal digits but keeps 13, so switching the format does not
        // move the columns.
        EXPECT_EQ(editor.offsetDigits, c.digits);
        EXPECT_EQ(editor.visibleColumn(HexEditor::OffsetColumn)->text, QLatin1String(c.offsetTitle));
        EXPECT_EQ(hexHeader(editor), QLatin1String(c.hexTitle));
        EXPECT_EQ(editor.visibleColumn(HexEditor::TextColumn)->text, QStringLiteral("      ASCII       "));
        EXPECT_EQ(editor.headerText(), QLatin1String(c.offsetTitle) + QLatin1String(c.hexTitle) +
                                           QStringLiteral("       ASCII       "));
        // Columns sit side by side, each as wide as its text.
        const Metrics::Column* text = editor.visibleColumn(HexEditor::TextColumn);
        // Positions are whole character cells. For 1000 bytes in groups of eight, the text column
        // starts after 10 + 52 = 62 cells.
        const int cells = QString(QLatin1String(c.offsetTitle)).size() + hexHeader(editor).size();
        EXPECT_EQ(text->left, cells * editor.charWidth);
    }
}

TEST(EditorLayout, HexHeaderOfSixteenBytesInGroupsOfEightIsFiftyTwoCharacters)
{
    Editor fixture;
    // Two leading blanks, three characters for each of the 16 bytes and two more for the one gap:
    // 2 + 48 + 2 = 52.
    EXPECT_EQ(hexHeader(fixture.editor).size(), 52);
    fixture.editor.setVisibleColumns(HexEditor::HexColumn | HexEditor::UnicodeColumn);
    EXPECT_EQ(fixture.editor.visibleColumn(HexEditor::OffsetColumn), nullptr);
    EXPECT_EQ(fixture.editor.visibleColumn(HexEditor::UnicodeColumn)->text, QStringLiteral("     Unicode      "));
    // With the offset column gone the next shown column moves up to the left edge, so hidden
    // columns leave no space.
    EXPECT_EQ(fixture.editor.visibleColumn(HexEditor::HexColumn)->left, 0);
}

TEST(EditorLayout, ScrollScaleKeepsTheBarWithinAThousandSteps)
{
    Editor fixture(16 * 100);
    EditorCtrl& editor = fixture.editor;
    const int visible = editor.visibleRowCount();
    ASSERT_GT(visible, 10);
    auto scaleFor = [&](quint64 scrollable) {
        // One screen is added to the wanted number, so exactly that many rows remain to scroll.
        // With 20 shown rows, 1000 becomes 1020 rows, or 16320 bytes. The scale is read only after
        // resetView() has taken up the new size.
        fixture.target.total = (scrollable + quint64(visible)) * 16;
        editor.resetView();
        return editor.scrollScale;
    };
    EXPECT_EQ(scaleFor(1000), 1.0);
    // Up to 1000 scrollable rows a step is one row; above that the scale is the rows divided by
    // 1000, here 1001 / 1000.
    EXPECT_DOUBLE_EQ(scaleFor(1001), 1.001);

    EXPECT_DOUBLE_EQ(scaleFor(1000001), 1000.001);
    EXPECT_EQ(editor.sliderMaximum(), 1000);
    EXPECT_EQ(editor.topRowForSlider(0), 0u);
    EXPECT_EQ(editor.topRowForSlider(1), 1000u);
    // The product is cut, not rounded: 500 * 1000.001 is 500000.5 and gives row 500000.
    EXPECT_EQ(editor.topRowForSlider(500), 500000u);
    EXPECT_EQ(editor.topRowForSlider(1000), 1000001u) << "the last step shows the last screen";
    editor.viewport.setTopRow(1000001);
    EXPECT_EQ(editor.sliderValue(), 1000);

    // A bar step and a page step move by the scale.
    editor.viewport.setTopRow(0);
    QScrollBar* bar = nullptr;
    // The control has several child widgets, so the bar is picked by its orientation. Going
    // through the bar itself also covers its connection to the viewport.
    for (QScrollBar* child : editor.findChildren<QScrollBar*>())
        if (child->orientation() == Qt::Vertical)
            bar = child;
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->maximum(), 1000);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(editor.viewport.topRow(), 1000u);
    EXPECT_EQ(bar->value(), 1);
    // At this scale a page step goes no further than a single step: from 1000 to 2000, one slider
    // position on.
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(editor.viewport.topRow(), 2000u);
}

TEST(EditorLayout, RowsComeIntoViewWithContextAndNeverPastTheLastScreen)
{
    Editor fixture(16 * 1000);
    EditorCtrl& editor = fixture.editor;
    const quint64 visible = quint64(editor.visibleRowCount());
    ASSERT_EQ(visible, 20u);
    editor.viewport.setTopRow(100);
    // Row 3 has fewer than six rows above it and becomes the top row itself. Row 7 below has
    // enough and comes in with six rows of context, 7 - 6 = 1.
    editor.viewport.ensureRowVisible(3);
    EXPECT_EQ(editor.viewport.topRow(), 3u);
    editor.viewport.setTopRow(100);
    editor.viewport.ensureRowVisible(7);
    EXPECT_EQ(editor.viewport.topRow(), 1u);
    editor.viewport.ensureRowVisible(15);
    EXPECT_EQ(editor.viewport.topRow(), 1u) << "a shown row does not scroll";
    // Row 998 lies two rows from the end, so the view stops at the last full screen, 1000 - 20 =
    // 980, and leaves no empty lines below the data.
    editor.viewport.ensureRowVisible(998);
    EXPECT_EQ(editor.viewport.topRow(), 1000u - visible);

    // Scrolling stops at both ends; PageDown moves a screen.
    editor.viewport.setTopRow(0);
    editor.pageDown();
    EXPECT_EQ(editor.viewport.topRow(), visible);
    // Row numbers are unsigned, so a step back past row 0 has to be stopped before the subtraction
    // could wrap to a huge row.
    editor.scrollRows(-1000);
    EXPECT_EQ(editor.viewport.topRow(), 0u);
    editor.scrollRows(5000);
    EXPECT_EQ(editor.viewport.topRow(), 1000u - visible);
}

TEST(EditorLayout, CaretStopsAtTheEndsOfTheData)
{
    // 1000 bytes make 62 full rows and a row 62 with 8 bytes, so rowCount is 63 and the last byte,
    // 999, sits at row 62, column 7.
    Editor fixture(1000);
    EditorCtrl& editor = fixture.editor;
    Metrics::Caret& caret = editor.caret;

    caret.left();
    EXPECT_EQ(caret.offset(), 0u) << "left at offset 0";
    EXPECT_EQ(caret.nibble, 0);
    caret.right();
    EXPECT_EQ(caret.nibble, 1);
    caret.right();
    EXPECT_EQ(caret.offset(), 1u);
    // Moving left from the first digit of byte 1 lands on the second digit of byte 0, the exact
    // reverse of the step before.
    caret.left();
    EXPECT_EQ(caret.offset(), 0u);
    EXPECT_EQ(caret.nibble, 1);

    editor.setCaretOffset(5000);
    EXPECT_EQ(caret.offset(), 999u) << "clamped to the last byte";
    // Setting the fields directly goes round the clamp in setCaretOffset(): column 15 of row 62 is
    // offset 1007, past the data but still inside the last row. right() must not leave the row
    // from there.
    caret.row = 62;
    caret.column = 15;
    caret.nibble = 1;
    caret.right();
    EXPECT_EQ(caret.offset(), 62u * 16 + 15) << "right on the last unit of the last row";
    caret.moveRows(5);
    EXPECT_EQ(caret.row, editor.viewport.rowCount) << "down reaches the row after the last";
    caret.moveRows(-100);
    EXPECT_EQ(caret.row, 0u);

    // Unicode moves by byte pairs and keeps the column even.
    caret.area = HexEditor::UnicodeColumn;
    // Offset 17 is the second byte of the pair at 16, so the caret goes to 16. Each step then
    // covers a whole pair with no stop at a digit, and left() crosses into the row above: 16, 14,
    // 16, 18.
    editor.setCaretOffset(17);
    EXPECT_EQ(caret.offset(), 16u);
    caret.left();
    EXPECT_EQ(caret.offset(), 14u);
    caret.right();
    caret.right();
    EXPECT_EQ(caret.offset(), 18u);

    // With no data there is no last byte to clamp to, so the caret stays at 0, and the scale stays
    // 1 so that it can still be divided by.
    Editor empty(0);
    empty.editor.setCaretOffset(10);
    EXPECT_EQ(empty.editor.caret.offset(), 0u);
    EXPECT_EQ(empty.editor.viewport.rowCount, 0u);
    EXPECT_EQ(empty.editor.scrollScale, 1.0);
}

TEST(EditorLayout, TheRowAfterTheDataAcceptsNoEdits)
{
    Editor fixture(1000);
    EditorCtrl& editor = fixture.editor;
    QSignalSpy failures(&fixture.storage, &HexEditor::Storage::readFailed);
    editor.setCaretOffset(999);
    // From offset 999 one row down is row 63, column 7, which is offset 1015. The caret may stand
    // there, but no byte belongs to it.
    editor.caret.moveRows(1);
    ASSERT_EQ(editor.caret.row, editor.viewport.rowCount);
    EXPECT_EQ(editor.editableLength(editor.caret.offset(), 1), 0u);
    EXPECT_TRUE(editor.caret.bytes.isEmpty()) << "nothing is read past the data";
    EXPECT_EQ(failures.count(), 0);

    const struct {
        quint64 offset;
        quint64 length;
        quint64 allowed;
    } cases[] = {{0, 4, 4}, {996, 8, 4}, {999, 1, 1}, {1000, 1, 0}, {1003, 1, 0}, {~quint64(0), 2, 0}};
    // A length that runs over the end is cut to what is left: 996 with 8 gives 1000 - 996 = 4. In
    // the last case offset + length would wrap round to 1, so a plain comparison of that sum would
    // let it through.
    for (const auto& c : cases)
        EXPECT_EQ(editor.editableLength(c.offset, c.length), c.allowed) << c.offset;

    // The last argument makes the control read only, which gives 0 even for an offset well inside
    // the data.
    Editor readOnly(1000, 512, 20, true);
    EXPECT_EQ(readOnly.editor.editableLength(0, 1), 0u);
}

TEST(EditorLayout, HitTestFindsByteNibbleAndColumn)
{
    Editor fixture(16 * 100);
    EditorCtrl& editor = fixture.editor;
    const int w = editor.charWidth;
    const int hexX = editor.contentX(*editor.visibleColumn(HexEditor::HexColumn));
    // Both positions are taken once, with groups of eight. hexX holds for any group size, as only
    // columns to its left matter, but textX does not: without gaps the hexadecimal column is two
    // cells narrower. So cases with group 0 must use hexX only.
    const int textX = editor.contentX(*editor.visibleColumn(HexEditor::TextColumn));
    const int y = editor.cellRect(2, 0, HexEditor::HexColumn).center().y();
    const struct {
        int group;
        int x;
        int area;
        int column;
        int nibble;
    } cases[] = {
        {8, hexX + 1, HexEditor::HexColumn, 0, 0},
        {8, hexX + w + 1, HexEditor::HexColumn, 0, 1},
        {8, hexX + 2 * w + 1, HexEditor::HexColumn, 0, 1},   // the blank after a byte
        {8, hexX + 3 * w + 1, HexEditor::HexColumn, 1, 0},
        {8, hexX + 26 * w + 1, HexEditor::HexColumn, 8, 0},  // first byte after the gap
        {8, hexX + 25 * w + 1, HexEditor::HexColumn, 7, 1},  // inside the gap
        {0, hexX + 24 * w + 1, HexEditor::HexColumn, 8, 0},  // no gaps at all
        {0, hexX + 45 * w + 1, HexEditor::HexColumn, 15, 0},
        {8, textX + 5 * w + 1, HexEditor::TextColumn, 5, 0},
        {8, textX + 16 * w + 1, HexEditor::TextColumn, 15, 0}, // the margin after the last byte
        {8, 2 * w, HexEditor::OffsetColumn, 1, 0},
    };
    for (const auto& c : cases) {
        editor.columns.groupSize = quint8(c.group);
        // Without this the hit test would still work with the gaps of the case before.
        editor.updateLayout();
        Metrics::Caret hit;
        SCOPED_TRACE(c.x);
        ASSERT_TRUE(editor.hitTest(QPoint(c.x, y), hit));
        EXPECT_EQ(hit.area, c.area);
        EXPECT_EQ(hit.row, 2u);
        EXPECT_EQ(hit.column, c.column);
        EXPECT_EQ(hit.nibble, c.nibble);
    }
    // The last case left groups of eight in place, so hexX and y still fit the layout here.
    Metrics::Caret hit;
    EXPECT_FALSE(editor.hitTest(QPoint(editor.width() - 2, y), hit)) << "right of every column";
    ASSERT_TRUE(editor.hitTest(QPoint(hexX + 1, 1), hit));
    EXPECT_EQ(hit.row, 0u) << "the header row gives the top row";
    editor.setVisibleColumns(HexEditor::HexColumn | HexEditor::UnicodeColumn);
    // The position has to be taken anew, since hiding the offset column moved the others. Cell 3
    // belongs to the second byte of a pair, so the hit goes back to the even column 2.
    const int unicodeX = editor.contentX(*editor.visibleColumn(HexEditor::UnicodeColumn));
    ASSERT_TRUE(editor.hitTest(QPoint(unicodeX + 3 * w + 1, y), hit));
    EXPECT_EQ(hit.area, HexEditor::UnicodeColumn);
    EXPECT_EQ(hit.column, 2);
}

TEST(EditorLayout, AutoScrollRowsGrowWithTheDistance)
{
    Editor fixture;
    const EditorCtrl& editor = fixture.editor;
    const QRect area = editor.dataArea();
    // Below the area a row is added for every ten pixels begun: 1 to 10 give one row, 11 to 20
    // give two. Above it the first 18 pixels do nothing, and the tens count from there, so 19 to
    // 28 give -1. QRect::bottom() is the last row of pixels inside the area, hence the + 1.
    const struct {
        int y;
        int rows;
    } cases[] = {{area.center().y(), 0}, {area.bottom() + 1, 1},  {area.bottom() + 10, 1}, {area.bottom() + 11, 2},
                 {area.bottom() + 20, 2}, {area.top() - 18, 0}, {area.top() - 19, -1},   {area.top() - 28, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(editor.autoScrollRows(c.y), c.rows) << c.y;
}

TEST(EditorLayout, ColumnsOptionsAndTabKeepTheCaretInAShownColumn)
{
    Editor fixture;
    EditorCtrl& editor = fixture.editor;
    auto tab = [&](bool back) {
        QKeyEvent press(QEvent::KeyPress, back ? Qt::Key_Backtab : Qt::Key_Tab, Qt::NoModifier);
        // sendEvent() delivers the key before it returns, so the caret's area can be read straight
        // after it.
        QApplication::sendEvent(&editor, &press);
        return editor.caret.area;
    };
    editor.setCaretOffset(5);
    editor.setVisibleColumns(HexEditor::HexColumn | HexEditor::TextColumn | HexEditor::UnicodeColumn);
    EXPECT_EQ(tab(false), HexEditor::TextColumn);
    EXPECT_EQ(tab(false), HexEditor::UnicodeColumn);
    // Byte 5 is the second of the pair that starts at 4, so changing the column also moves the
    // caret.
    EXPECT_EQ(editor.caret.column, 4) << "the Unicode column holds byte pairs";
    EXPECT_EQ(tab(false), HexEditor::HexColumn);
    EXPECT_EQ(tab(true), HexEditor::UnicodeColumn);
    EXPECT_EQ(tab(true), HexEditor::TextColumn);
    EXPECT_EQ(tab(true), HexEditor::HexColumn);

    editor.setVisibleColumns(HexEditor::HexColumn | HexEditor::OffsetColumn);
    // The offset column is shown but holds no bytes to edit, so Tab passes over it and comes back
    // to the only column left.
    EXPECT_EQ(tab(false), HexEditor::HexColumn);
    EXPECT_EQ(tab(true), HexEditor::HexColumn);

    editor.setVisibleColumns(HexEditor::HexColumn | HexEditor::TextColumn);
    tab(false);
    ASSERT_EQ(editor.caret.area, HexEditor::TextColumn);
    editor.setVisibleColumns(HexEditor::HexColumn);
    EXPECT_EQ(editor.caret.area, HexEditor::HexColumn) << "the caret's column was hidden";
}

TEST(EditorLayout, WheelScrollsLinesOrPages)
{
    Editor fixture(16 * 1000, 512, 40);
    EditorCtrl& editor = fixture.editor;
    ASSERT_EQ(editor.visibleRowCount(), 40);
    auto turn = [&](int delta, Qt::KeyboardModifiers modifiers) {
        // Starting from row 100 each time leaves room both ways, so no turn is cut short by an end
        // of the data.
        editor.viewport.setTopRow(100);
        QWheelEvent wheel(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&editor, &wheel);
        // The top row is unsigned; without the cast a scroll up from 100 to 97 would give a huge
        // number, not -3.
        return qint64(editor.viewport.topRow()) - 100;
    };
    EXPECT_EQ(turn(-120, Qt::NoModifier), 3);
    EXPECT_EQ(turn(120, Qt::NoModifier), -3) << "away from the user scrolls up";
    EXPECT_EQ(turn(-120, Qt::ShiftModifier), 1);
    // A page is the number of shown rows, 40 for this fixture.
    EXPECT_EQ(turn(-120, Qt::ControlModifier), 40);
}

TEST(EditorLayout, WithoutStorageTheControlShowsNothing)
{
    EditorCtrl editor(nullptr, false);
    editor.resize(600, 300);
    EXPECT_EQ(editor.bytesPerSector(), 512u);
    EXPECT_EQ(editor.viewport.rowCount, 0u);
    QSignalSpy moved(&editor, &EditorCtrl::cursorMoved);
    // Without data the caret is clamped to 0, where it already stands, so no move is reported.
    editor.setCaretOffset(100);
    EXPECT_EQ(editor.caret.offset(), 0u);
    EXPECT_EQ(moved.count(), 0);
    QImage image(editor.size(), QImage::Format_RGB32);
    // There is nothing to compare: the test passes if painting gets through with no storage behind
    // it.
    editor.render(&image);
}

TEST(EditorLayout, SettingsRoundTripAndOldZeroValuesDivideByNothing)
{
    QDomDocument document;
    document.appendChild(document.createElement(QStringLiteral("view")));
    SettingsXmlElement root(document.documentElement(), nullptr);

    Editor fixture(16 * 1000);
    EditorCtrl& editor = fixture.editor;
    editor.loadXml(root);
    EXPECT_EQ(editor.bytesPerLine, 16) << "defaults for a missing element";
    EXPECT_EQ(editor.editorFont.family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(editor.editorFont.pointSize(), 11);

    editor.setHexOffsets(true);
    editor.wheelRows = 5;
    editor.saveXml(root, false);
    const QDomElement view = document.documentElement().firstChildElement(QStringLiteral("hex-editor"))
                                 .firstChildElement(QStringLiteral("viewport"));
    EXPECT_EQ(view.attribute(QStringLiteral("hex-offset")), QStringLiteral("true"));
    EXPECT_EQ(view.attribute(QStringLiteral("wheel")), QStringLiteral("5"));
    EXPECT_EQ(view.attribute(QStringLiteral("columns")), QStringLiteral("11"));

    // Old settings: no bytes per row and no groups.
    QDomElement writable = view;
    // Copies of a QDomElement share one node, so these changes reach the document that root reads
    // from.
    writable.setAttribute(QStringLiteral("bytes"), 0);
    writable.setAttribute(QStringLiteral("group"), 0);
    writable.setAttribute(QStringLiteral("columns"), 15);
    EditorCtrl other(&fixture.storage, false);
    other.resize(900, 400);
    // The caret is placed before the settings load, to show that loading them lays the control out
    // again without losing the caret.
    other.setCaretOffset(100);
    other.loadXml(root);
    EXPECT_TRUE(other.hexOffsets);
    EXPECT_EQ(other.wheelRows, 5);
    EXPECT_EQ(other.bytesPerLine, 16);
    // A stored 0 is treated in two ways: as bytes per row it is replaced by 16, but as group size
    // it is kept and means no gaps.
    EXPECT_EQ(other.columns.groupSize, 0);
    EXPECT_EQ(other.viewport.rowCount, 1000u);
    EXPECT_EQ(other.caret.offset(), 100u);
    EXPECT_EQ(hexHeader(other).size(), 2 + 16 * 3);
    // Bytes 7 and 8 are the pair that a group of eight would part: three cells now, five with the
    // gap.
    EXPECT_EQ(other.cellRect(0, 8, HexEditor::HexColumn).left() - other.cellRect(0, 7, HexEditor::HexColumn).left(),
              3 * other.charWidth);
    Metrics::Caret hit;
    EXPECT_TRUE(other.hitTest(other.cellRect(1, 9, HexEditor::HexColumn).center(), hit));
    EXPECT_EQ(hit.column, 9);
    QImage image(other.size(), QImage::Format_RGB32);
    other.render(&image);

    // A row width of 0 set directly still divides by nothing.
    other.bytesPerLine = 0;
    other.updateLayout();
    EXPECT_EQ(other.viewport.topRow(), 0u);
    EXPECT_EQ(other.caret.sector(), 0u);
    // Either answer of hitTest() is accepted for a row without bytes; only a reported hit must
    // name column 0.
    if (other.hitTest(QPoint(200, 100), hit)) {
        EXPECT_EQ(hit.column, 0);
    }
    other.render(&image);
}

TEST(EditorLayout, EachControlReportsItsOwnCaret)
{
    Editor first;
    // Both controls share one storage, so this shows that the caret belongs to the control and not
    // to the data.
    EditorCtrl second(&first.storage, false);
    second.resize(first.editor.size());
    QSignalSpy moved(&second, &EditorCtrl::cursorMoved);
    first.editor.setCaretOffset(5);
    second.setCaretOffset(5);
    ASSERT_EQ(moved.count(), 1) << "the other control's caret does not count";
    EXPECT_EQ(moved.first().at(0).value<Metrics::Caret>().offset(), 5u);
    second.setCaretOffset(5);
    EXPECT_EQ(moved.count(), 1);
    // A forced refresh reports the caret even though it has not moved, unlike setting the same
    // offset again just above.
    second.refreshView(true);
    EXPECT_EQ(moved.count(), 2);
}

}
