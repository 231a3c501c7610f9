// Keys and mouse gestures of the editor control: the caret keys, selections
// with Shift, clicks, drags with auto-scroll, double clicks and the block
// commands behind their shortcuts.

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTest>

using namespace EditorTests;
using HexEditor::EditorCtrl;

namespace {

// Builds a left-button event at a point in the control's own coordinates and delivers it
// synchronously, so the result can be checked right after the call.
void sendMouse(EditorCtrl& editor, QEvent::Type type, const QPoint& point,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Qt reports the button that caused the event apart from those held after it. A move is caused
    // by none but has the left one held, which makes it a drag; a release is caused by the left
    // one and leaves none held.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, point, editor.mapToGlobal(point), button, held, modifiers);
    QCoreApplication::sendEvent(&editor, &event);
}

// The middle of a byte's cell in a shown line.
QPoint cellPoint(const EditorCtrl& editor, int line, int column, int kind = HexEditor::HexColumn)
{
    return editor.cellRect(line, column, kind).center();
}

DiskArea selection(Editor& fixture)
{
    return fixture.storage.selection();
}

TEST(EditorInput, CaretKeysMoveAsTheTableSays)
{
    // The fixture has 1000 bytes in rows of 16 and shows 20 rows. Offset 37 is row 2, column 5, so
    // Home gives 32 and End 47, and a page is 20 * 16 = 320 bytes: 37 goes to 357 and 500 to 180.
    // Down from 995 gives 1011, which lies past the last byte, 999.
    const struct {
        quint64 start;
        int key;
        Qt::KeyboardModifiers modifiers;
        quint64 offset;
        int nibble;
    } cases[] = {
        {500, Qt::Key_End, Qt::ControlModifier, 999, 0},
        {500, Qt::Key_Home, Qt::ControlModifier, 0, 0},
        {37, Qt::Key_Home, Qt::NoModifier, 32, 0},
        {37, Qt::Key_End, Qt::NoModifier, 47, 0},
        {0, Qt::Key_Left, Qt::NoModifier, 0, 0},
        {37, Qt::Key_Right, Qt::NoModifier, 37, 1},
        {37, Qt::Key_Up, Qt::NoModifier, 21, 0},
        {5, Qt::Key_Up, Qt::NoModifier, 5, 0},
        {37, Qt::Key_Down, Qt::NoModifier, 53, 0},
        // The row after the last data row is reachable (row 63 of 63).
        {995, Qt::Key_Down, Qt::NoModifier, 63 * 16 + 3, 0},
        {37, Qt::Key_PageDown, Qt::NoModifier, 37 + 20 * 16, 0},
        {500, Qt::Key_PageUp, Qt::NoModifier, 500 - 20 * 16, 0},
    };
    for (const auto& c : cases) {
        // A new fixture per case, so that neither the scroll position nor the nibble of one key
        // affects the next.
        Editor fixture(1000, 512, 20);
        EditorCtrl& editor = fixture.editor;
        editor.setCaretOffset(c.start);
        SCOPED_TRACE(QTest::toString(QKeySequence(c.key | int(c.modifiers))));
        QTest::keyClick(&editor, Qt::Key(c.key), c.modifiers);
        EXPECT_EQ(editor.caret.offset(), c.offset);
        EXPECT_EQ(editor.caret.nibble, c.nibble);
    }

    // Ctrl with Up and Down scrolls and leaves the caret.
    Editor fixture(1000, 512, 20);
    EditorCtrl& editor = fixture.editor;
    editor.setCaretOffset(100);
    QTest::keyClick(&editor, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(editor.viewport.topRow(), 1u);
    EXPECT_EQ(editor.caret.offset(), 100u);
    QTest::keyClick(&editor, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(editor.viewport.topRow(), 0u);
}

// The first Shift+Right selects the byte under the caret and only turns the caret to its low
// nibble. Later steps move by whole bytes, so the selection always ends with the caret's byte.
TEST(EditorInput, ShiftMovesByWholeBytesAndTogglesTheFirstByte)
{
    Editor fixture;
    EditorCtrl& editor = fixture.editor;
    editor.setCaretOffset(10);
    QTest::keyClick(&editor, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(selection(fixture), DiskArea(10, 1));
    EXPECT_EQ(editor.caret.offset(), 10u);
    EXPECT_EQ(editor.caret.nibble, 1);
    QTest::keyClick(&editor, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(selection(fixture), DiskArea(10, 2));
    EXPECT_EQ(editor.caret.offset(), 11u);
    EXPECT_EQ(editor.caret.nibble, 1);
    // The first step goes back to byte 10 with that byte still selected; the second turns the
    // caret to the high nibble, which empties the selection.
    QTest::keyClick(&editor, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(&editor, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(editor.caret.offset(), 10u);
    EXPECT_EQ(editor.caret.nibble, 0);
    EXPECT_EQ(selection(fixture).count, 0u);

    // Backwards the selection reaches from the caret to the anchor.
    QTest::keyClick(&editor, Qt::Key_Down);
    editor.setCaretOffset(40);
    QTest::keyClick(&editor, Qt::Key_Up, Qt::ShiftModifier);
    // Both ends count: from the caret at 24 to the anchor at 40 there are 17 bytes.
    EXPECT_EQ(selection(fixture), DiskArea(24, 17));
    // A move without Shift forgets the anchor; the selection stays.
    QTest::keyClick(&editor, Qt::Key_Down);
    EXPECT_EQ(editor.selectionAnchor(), EditorCtrl::NoAnchor);
    EXPECT_EQ(selection(fixture), DiskArea(24, 17));

    // In the Unicode column a unit is two bytes.
    editor.setVisibleColumns(HexEditor::HexColumn | HexEditor::UnicodeColumn);
    editor.caret.area = HexEditor::UnicodeColumn;
    editor.setCaretOffset(20);
    QTest::keyClick(&editor, Qt::Key_Right, Qt::ShiftModifier);
    // There is no nibble to turn to in this column, so the first step already moves from 20 to 22
    // and selects both units, 4 bytes.
    EXPECT_EQ(selection(fixture), DiskArea(20, 4));
}

// Shift held for capitals types them; it never selects the bytes typed over,
// so a Delete that follows has nothing to clear.
TEST(EditorInput, ShiftedTypingWritesWithoutSelecting)
{
    // Both rows write two bytes: "HI" as two characters, "ABCD" as four hex digits. The check at
    // the end relies on this when it expects the old data from the third byte on.
    const struct {
        int area;
        const char* typed;
        QByteArray written;
    } cases[] = {
        {HexEditor::TextColumn, "HI", QByteArray("HI")},
        {HexEditor::HexColumn, "ABCD", QByteArray("\xAB\xCD")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Editor fixture;
        EditorCtrl& editor = fixture.editor;
        const QByteArray before = fixture.storage.read(DiskArea(100, 4), true);
        editor.caret.area = c.area;
        editor.setCaretOffset(100);
        QTest::keyClicks(&editor, QLatin1String(c.typed), Qt::ShiftModifier);
        EXPECT_EQ(selection(fixture).count, 0u);
        EXPECT_EQ(editor.selectionAnchor(), EditorCtrl::NoAnchor);
        // With nothing selected Delete must change nothing. Had the typing selected its bytes,
        // they would read as zeros below.
        QTest::keyClick(&editor, Qt::Key_Delete);
        EXPECT_EQ(fixture.storage.read(DiskArea(100, 4), true), c.written + before.mid(2));
    }
}

TEST(EditorInput, ClickKeepsTheSelectionUntilTheDragReplacesIt)
{
    Editor fixture;
    EditorCtrl& editor = fixture.editor;
    editor.setSelection(DiskArea(100, 10));
    sendMouse(editor, QEvent::MouseButtonPress, cellPoint(editor, 2, 3));
    EXPECT_EQ(editor.caret.offset(), 35u);
    EXPECT_EQ(selection(fixture), DiskArea(100, 10)) << "a click alone keeps the selection";
    sendMouse(editor, QEvent::MouseMove, cellPoint(editor, 3, 1));
    EXPECT_EQ(selection(fixture), DiskArea(35, 15));
    EXPECT_EQ(editor.caret.offset(), 35u) << "the caret stays while dragging";
    sendMouse(editor, QEvent::MouseButtonRelease, cellPoint(editor, 3, 1));
    EXPECT_EQ(editor.caret.offset(), 49u);
    EXPECT_EQ(editor.caret.nibble, 1) << "the anchor lies before the caret";
    EXPECT_EQ(editor.selectionAnchor(), EditorCtrl::NoAnchor);

    // Shift+click beyond the selection moves its end.
    sendMouse(editor, QEvent::MouseButtonPress, cellPoint(editor, 4, 0), Qt::ShiftModifier);
    // The start stays at 35 and the end moves to the clicked byte: 35 to 64 is 30 bytes.
    EXPECT_EQ(selection(fixture), DiskArea(35, 30));
    // Ends this gesture, so that the next press is not taken within an unfinished one.
    sendMouse(editor, QEvent::MouseButtonRelease, cellPoint(editor, 4, 0), Qt::ShiftModifier);

    // A click on the offset column switches the offsets' base only.
    const bool hex = editor.hexOffsets;
    const QPoint offsets(editor.visibleColumn(HexEditor::OffsetColumn)->left + 5, cellPoint(editor, 1, 0).y());
    sendMouse(editor, QEvent::MouseButtonPress, offsets);
    EXPECT_NE(editor.hexOffsets, hex);
    EXPECT_EQ(editor.caret.offset(), 64u);
}

TEST(EditorInput, DraggingPastTheDataScrollsAndKeepsSelecting)
{
    Editor fixture(64 * 512, 512, 20);
    EditorCtrl& editor = fixture.editor;
    // The drag starts at offset 2, which must remain the start of the selection however far the
    // view scrolls.
    sendMouse(editor, QEvent::MouseButtonPress, cellPoint(editor, 0, 2));
    const QRect area = editor.dataArea();
    // 5 pixels below the data area: one row per tick.
    sendMouse(editor, QEvent::MouseMove, QPoint(cellPoint(editor, 0, 2).x(), area.bottom() + 5));
    // Runs the event loop so that the scroll ticks can come. No further mouse events are sent, so
    // the rows must move while the pointer stands still.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.viewport.topRow() >= 2; }, 2000));
    sendMouse(editor, QEvent::MouseButtonRelease, QPoint(cellPoint(editor, 0, 2).x(), area.bottom() + 5));
    const quint64 top = editor.viewport.topRow();
    const quint64 lastShown = top + quint64(editor.visibleRowCount()) - 1;
    const DiskArea selected = selection(fixture);
    EXPECT_EQ(selected.start, 2u);
    // The pointer's column is not what counts here: reaching the first byte of the last shown row
    // is enough.
    EXPECT_GE(selected.last(), lastShown * 16) << "the selection follows the rows scrolled in";
    QCoreApplication::processEvents();
    // The top row was noted after the release, so a tick that still scrolled would show as a
    // difference.
    EXPECT_EQ(editor.viewport.topRow(), top) << "the release stopped the scrolling";
}

TEST(EditorInput, DoubleClickSelectsTheSectorOutsideTemplateFields)
{
    Editor fixture(64 * 4096, 4096, 20);
    EditorCtrl& editor = fixture.editor;
    // Sector 5 starts at 20480. Moving one row down puts the click inside the sector and not on
    // its first row, so the selection has to go back to the sector's start.
    editor.setCaretOffset(5 * 4096);
    QTest::keyClick(&editor, Qt::Key_Down);
    // cellPoint() counts lines from the top of the view, so the top row is taken off the caret's
    // row.
    const QPoint point = cellPoint(editor, int(editor.caret.row - editor.viewport.topRow()), 7);
    sendMouse(editor, QEvent::MouseButtonPress, point);
    sendMouse(editor, QEvent::MouseButtonRelease, point);
    // Follows the order in which Qt delivers a double click, where this event stands in for the
    // second press.
    sendMouse(editor, QEvent::MouseButtonDblClick, point);
    EXPECT_EQ(selection(fixture), DiskArea(5 * 4096, 4096));
}

TEST(EditorInput, BlockShortcutsChooseTheSectorBoundWithShift)
{
    Editor fixture;
    EditorCtrl& editor = fixture.editor;
    // Shortcuts reach the control only with the focus, so without it the cases below would say
    // nothing.
    ASSERT_TRUE(giveFocus(editor));
    // Ctrl+1 puts the start of the block at the caret and Ctrl+2 its end; Shift takes the sector's
    // first or last byte instead. With no selection the block spans from the caret to that bound:
    // 520 back to 512 is 9 bytes, 520 on to 1023 is 504. A caret already on the bound selects
    // nothing. With 600 to 609 selected only one end moves: 520 to 609 is 90 bytes, 600 to 700 is
    // 101, 600 to 1023 is 424.
    const struct {
        quint64 caret;
        Qt::KeyboardModifiers modifiers;
        Qt::Key key;
        DiskArea before;
        DiskArea after;
    } cases[] = {
        {520, Qt::ControlModifier, Qt::Key_1, DiskArea(), DiskArea(520, 1)},
        {520, Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_1, DiskArea(), DiskArea(512, 9)},
        {512, Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_1, DiskArea(), DiskArea()},
        {520, Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_2, DiskArea(), DiskArea(520, 504)},
        {1023, Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_2, DiskArea(), DiskArea()},
        {520, Qt::ControlModifier, Qt::Key_1, DiskArea(600, 10), DiskArea(520, 90)},
        {700, Qt::ControlModifier, Qt::Key_2, DiskArea(600, 10), DiskArea(600, 101)},
        {700, Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_2, DiskArea(600, 10), DiskArea(600, 424)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caret);
        editor.setCaretOffset(c.caret);
        // Set for every case, also when empty, because the cases share one fixture and the last
        // result would otherwise remain selected.
        editor.setSelection(c.before);
        QTest::keyClick(&editor, c.key, c.modifiers);
        EXPECT_EQ(selection(fixture), c.after);
    }
    QTest::keyClick(&editor, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selection(fixture), DiskArea(0, 64 * 512));
    QTest::keyClick(&editor, Qt::Key_Escape);
    EXPECT_EQ(selection(fixture).count, 0u);
}

}
