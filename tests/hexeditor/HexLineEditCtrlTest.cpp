/*
 * Drives the hex line edit with simulated key presses and compares its bytes, text and cursor with
 * what each key should leave. The tests set a value through setData, setBytes or setWord, place
 * the cursor or a selection, type, and read the result back. They cover the 32-byte limit, numbers
 * shown most significant byte first, decimal and text display after setMode(0), and the colour
 * that marks a changed value.
 */
#include "HexLineEditCtrl.h"

#include "Themes.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QValidator>

namespace {

// The size is passed because the data may hold zero bytes, at which a plain C string would end.
QByteArray bytes(const char* data, int size)
{
    return QByteArray(data, size);
}

// Keys typed into the control, one QTest::keyClick each; "\b" Backspace,
// "\x7F" Delete, "<" Left, ">" Right.
void type(HexLineEditCtrl& edit, const QString& keys)
{
    for (const QChar key : keys) {
        switch (key.unicode()) {
        case '\b': QTest::keyClick(&edit, Qt::Key_Backspace); break;
        case 0x7F: QTest::keyClick(&edit, Qt::Key_Delete); break;
        case '<': QTest::keyClick(&edit, Qt::Key_Left); break;
        case '>': QTest::keyClick(&edit, Qt::Key_Right); break;
        // toLatin1 limits this helper to Latin-1 keys; the code page test sends its other
        // characters as key events itself.
        default: QTest::keyClick(&edit, key.toLatin1()); break;
        }
    }
}

QString textColor(const HexLineEditCtrl& edit)
{
    const QString sheet = edit.styleSheet();
    // Takes the first colour in the style sheet, # and six digits, the form QColor::name()
    // returns.
    return sheet.mid(sheet.indexOf('#'), 7);
}

} // namespace

TEST(HexLineEditCtrlTest, WholeByteTyping)
{
    struct KeyCase {
        const char* name;
        QByteArray start;
        int cursor; // -1: the end
        QString keys;
        QByteArray bytes;
        QString text;
        int cursorAfter;
    };
    // Byte i starts at text position 3i, so in AA BB CC position 3 is just before BB and position
    // 4 lies between its digits. A first digit makes a whole byte with a zero low half: 4 gives
    // 40, and the A that follows overtypes the 0.
    const KeyCase cases[] = {
        {"a digit in an empty field makes a byte", {}, 0, "4", bytes("\x40", 1), "40", 1},
        {"the second digit fills the byte", {}, 0, "4A", bytes("\x4A", 1), "4A", 2},
        {"a digit at the end starts another byte", {}, 0, "4A5", bytes("\x4A\x50", 2), "4A 50", 4},
        {"lower-case digits are shown upper-case", {}, 0, "ab", bytes("\xAB", 1), "AB", 2},
        {"a non-digit is refused", {}, 0, "g", {}, "", 0},
        {"overtyping inside keeps the count", bytes("\xAA\xBB", 2), 0, "1", bytes("\x1A\xBB", 2), "1A BB", 1},
        {"Backspace before BB removes AA", bytes("\xAA\xBB\xCC", 3), 3, "\b", bytes("\xBB\xCC", 2), "BB CC", 0},
        {"Delete before BB removes BB", bytes("\xAA\xBB\xCC", 3), 3, "\x7F", bytes("\xAA\xCC", 2), "AA CC", 3},
        {"Backspace at the end removes the last byte", bytes("\xAA\xBB\xCC", 3), -1, "\b", bytes("\xAA\xBB", 2),
         "AA BB", 5},
        {"Backspace at the start does nothing", bytes("\xAA\xBB", 2), 0, "\b", bytes("\xAA\xBB", 2), "AA BB", 0},
        {"Delete at the end does nothing", bytes("\xAA\xBB", 2), -1, "\x7F", bytes("\xAA\xBB", 2), "AA BB", 5},
        {"Backspace between digits removes that byte", bytes("\xAA\xBB\xCC", 3), 4, "\b", bytes("\xAA\xCC", 2),
         "AA CC", 3},
        {"Delete between digits removes that byte", bytes("\xAA\xBB\xCC", 3), 4, "\x7F", bytes("\xAA\xCC", 2),
         "AA CC", 3},
        {"Backspace of the only byte empties the field", bytes("\xAA", 1), -1, "\b", {}, "", 0},
        {"typing again after emptying", bytes("\xAA", 1), -1, "\b7", bytes("\x70", 1), "70", 1},
    };
    for (const KeyCase& c : cases) {
        HexLineEditCtrl edit;
        edit.setData(c.start);
        // The end is known only once setData has filled the text, so -1 is resolved here.
        edit.setCursorPosition(c.cursor < 0 ? edit.text().size() : c.cursor);
        type(edit, c.keys);
        EXPECT_EQ(edit.data().toHex(), c.bytes.toHex()) << c.name;
        EXPECT_EQ(edit.count(), c.bytes.size()) << c.name;
        EXPECT_EQ(edit.text(), c.text) << c.name;
        EXPECT_EQ(edit.cursorPosition(), c.cursorAfter) << c.name;
    }
}

TEST(HexLineEditCtrlTest, DeleteRemovesOnlyTheSelectedBytes)
{
    // A byte goes when at least one of its digits is selected; a separator alone does not count.
    // In AA BB CC DD, start 4 and length 4 cover positions 4 to 7, the second B to the last C, so
    // both bytes go.
    const struct {
        int start;
        int length;
        const char* left;
    } cases[] = {
        {3, 2, "AA CC DD"},  // "BB"
        {0, 3, "BB CC DD"},  // "AA " ends on a separator: BB stays
        {4, 4, "AA DD"},     // "B CC" touches BB and CC
        {0, 11, ""},         // everything
    };
    for (const auto& c : cases) {
        HexLineEditCtrl edit;
        edit.setData(bytes("\xAA\xBB\xCC\xDD", 4));
        QSignalSpy edited(&edit, &QLineEdit::textEdited);
        edit.setSelection(c.start, c.length);
        QTest::keyClick(&edit, Qt::Key_Delete);
        EXPECT_EQ(edit.text(), c.left) << c.start << "+" << c.length;
        // One key press reports one edit, however many bytes it removes.
        EXPECT_EQ(edited.count(), 1);
    }
}

TEST(HexLineEditCtrlTest, NeverHoldsMoreThanThirtyTwoBytes)
{
    HexLineEditCtrl edit;
    edit.setData(QByteArray(32, '\x11'));
    edit.setCursorPosition(edit.text().size());
    // At the end of a full field new digits are dropped; they neither push out nor overwrite older
    // bytes.
    type(edit, "2233");
    EXPECT_EQ(edit.count(), 32);
    EXPECT_EQ(edit.data(), QByteArray(32, '\x11'));

    HexLineEditCtrl typed;
    typed.setData({});
    // 64 digits fill the 32 bytes, and the last 6 of the 70 must have no effect.
    type(typed, QString(70, 'F'));
    EXPECT_EQ(typed.count(), 32);
    EXPECT_EQ(typed.data(), QByteArray(32, '\xFF'));
}

TEST(HexLineEditCtrlTest, OverlongDataIsCutAndReadOnly)
{
    HexLineEditCtrl edit;
    QByteArray forty(40, 0);
    for (int i = 0; i < 40; ++i)
        forty[i] = char(i);
    edit.setData(forty);
    EXPECT_EQ(edit.data(), forty.left(32));
    EXPECT_TRUE(edit.isReadOnly());
    // The ending shows that bytes were left out. It belongs to the text only: data() returns the
    // 32 bytes kept.
    EXPECT_TRUE(edit.text().endsWith(" ..."));
    EXPECT_TRUE(edit.text().startsWith("00 01 02"));
    edit.setCursorPosition(0);
    type(edit, "FF\b");
    EXPECT_EQ(edit.data(), forty.left(32));

    HexLineEditCtrl fixed;
    // setBytes cuts at the same limit as setData.
    fixed.setBytes(forty.constData(), 40, false);
    EXPECT_EQ(fixed.count(), 32);
    EXPECT_TRUE(fixed.isReadOnly());
}

TEST(HexLineEditCtrlTest, ShortcutLettersAreNotTyping)
{
    HexLineEditCtrl edit;
    edit.setData({});
    // A and C are hex digits, so a control that ignored the modifier would add a byte here.
    QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&edit, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(&edit, Qt::Key_F1);
    EXPECT_EQ(edit.count(), 0);
    EXPECT_EQ(edit.text(), "");
}

TEST(HexLineEditCtrlTest, WordAndValueShowMostSignificantFirst)
{
    HexLineEditCtrl edit;
    edit.setWord(0x1234);
    EXPECT_EQ(edit.text(), "12 34");
    EXPECT_EQ(edit.hexText(), "1234");
    edit.setCursorPosition(3);
    type(edit, "35");
    // The word is kept low byte first, as 34 12, and shown reversed. Text position 3 is therefore
    // data byte 0, and typing 35 there gives 35 12.
    EXPECT_EQ(edit.data(), bytes("\x35\x12", 2));

    edit.setWord(0x1234);
    edit.setMode(0);
    EXPECT_EQ(edit.text(), "4660");
    int position = 0;
    // Two bytes hold at most 65535, so the decimal validator must refuse the next number.
    QString text = "65536";
    ASSERT_NE(edit.validator(), nullptr);
    EXPECT_EQ(edit.validator()->validate(text, position), QValidator::Invalid);
    text = "65535";
    EXPECT_EQ(edit.validator()->validate(text, position), QValidator::Acceptable);
    edit.selectAll();
    QTest::keyClicks(&edit, "258");
    // 258 is 0x0102, stored low byte first as 02 01.
    EXPECT_EQ(edit.data(), bytes("\x02\x01", 2));

    HexLineEditCtrl value;
    // With true as the last argument the bytes are shown in reverse, so 01 00 00 00 reads as the
    // number 1 in both modes.
    value.setBytes("\x01\x00\x00\x00", 4, true);
    EXPECT_EQ(value.text(), "00 00 00 01");
    value.setMode(0);
    EXPECT_EQ(value.text(), "1");
}

TEST(HexLineEditCtrlTest, TextModeUsesTheWindowsCodePage)
{
    HexLineEditCtrl edit;
    edit.setBytes(QByteArray(8, 0).constData(), 8, false);
    edit.setMode(0);
    edit.selectAll();
    QTest::keyClicks(&edit, "ABC");
    // Typing over the whole text keeps the length: the three letters are followed by five zero
    // bytes.
    EXPECT_EQ(edit.data(), bytes("ABC\0\0\0\0\0", 8));

    // The literal is split because \x01A would be read as one hex escape. In the code page 0x80 is
    // the euro sign, and the control byte 0x01 is shown as a question mark.
    edit.setBytes("\x80\x01" "A", 3, false);
    EXPECT_EQ(edit.text(), QStringLiteral("\u20AC?A"));
    edit.selectAll();
    for (const QChar c : QStringLiteral("\u20AC\u00E9\u4E00"))
        QTest::sendKeyEvent(QTest::Click, &edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    // A character outside the code page is stored as a question mark, here for U+4E00.
    EXPECT_EQ(edit.data(), bytes("\x80\xE9?", 3));

    HexLineEditCtrl zeros;
    zeros.setMode(0);
    zeros.setEnabled(false);
    zeros.setBytes(QByteArray(16, 0).constData(), 16, false);
    // The short form for a run of zeros appears while the field is disabled; the enabled field
    // shows one character for each byte.
    EXPECT_EQ(zeros.text(), "16 dup 0");
    zeros.setEnabled(true);
    zeros.setBytes(QByteArray(16, 0).constData(), 16, false);
    EXPECT_EQ(zeros.text(), QString(16, '?'));
}

TEST(HexLineEditCtrlTest, ColourTellsWhetherTheValueChanged)
{
    const QString unchanged = ThemePalette::current().color("text/disabled").name();
    const QString changed = ThemePalette::current().color("text/normal").name();
    HexLineEditCtrl edit;
    edit.setData(bytes("\xAB", 1));
    EXPECT_EQ(textColor(edit), unchanged);
    edit.setCursorPosition(0);
    type(edit, "C");
    EXPECT_EQ(textColor(edit), changed);
    edit.setCursorPosition(0);
    type(edit, "A");
    // The colour follows a comparison with the value that was set, not the fact of typing: AB to
    // CB is a change, and back to AB is none.
    EXPECT_EQ(textColor(edit), unchanged);
}

TEST(HexLineEditCtrlTest, ReportsFocusLoss)
{
    HexLineEditCtrl edit;
    QSignalSpy lost(&edit, &HexLineEditCtrl::focusLost);
    QFocusEvent out(QEvent::FocusOut);
    // The event is sent directly, so the test needs neither a shown window nor real focus.
    QCoreApplication::sendEvent(&edit, &out);
    EXPECT_EQ(lost.count(), 1);
}
