// Changes through the editor control: typing in the three byte columns,
// Backspace, Delete, Paste, Fill block, template edits, and the undo list
// that restores exactly the old bytes and their pending marks.

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QTest>

using namespace EditorTests;
using HexEditor::EditorCtrl;

namespace {

// Sends one key press per character, with no release, straight to the control. sendEvent delivers
// synchronously, so neither focus nor an event loop is needed and the result can be checked as
// soon as this returns.
void typeText(EditorCtrl& editor, const QString& text)
{
    for (QChar ch : text) {
        // For a Latin letter or a digit the upper-case code is also Qt's key code: 'a' is sent as
        // key 0x41, Qt::Key_A, with the text still "a". Other characters carry key 0, so they can
        // be told by their text only. No modifier is set, even for a capital.
        QKeyEvent press(QEvent::KeyPress, ch.isLetterOrNumber() ? int(ch.toUpper().unicode()) : 0, Qt::NoModifier,
                        QString(ch));
        QCoreApplication::sendEvent(&editor, &press);
    }
}

// Reads through the storage and not from fixture.target.data, because a pending change shows up
// only in the storage while the target still holds the old byte. The offset must be readable:
// at(0) needs at least one byte in the result.
quint8 byteAt(Editor& fixture, quint64 offset)
{
    return quint8(fixture.storage.read(DiskArea(offset, 1), true).at(0));
}

// Tells whether a byte counts as changed but not saved. The arithmetic holds for sectors of 512
// bytes only: offset 602 is bit 90 of sector 1. A sector that is not in the cache gives null and
// counts as unmarked.
bool marked(Editor& fixture, quint64 offset)
{
    HexEditor::SectorBuffer* buffer = fixture.storage.cachedSector(offset / 512);
    return buffer && buffer->modified.testBit(int(offset % 512));
}

// Offers the bytes in exactly one format, so a paste has no other format to choose from. Both
// branches set raw bytes, so text is not encoded again on the way.
void putOnClipboard(const QByteArray& bytes, bool binary)
{
    auto* data = new QMimeData;
    if (binary)
        data->setData(QStringLiteral("application/hexeditor.binary"), bytes);
    else
        data->setData(QStringLiteral("text/plain"), bytes);
    // The clipboard takes ownership of the object here, so the helper must not delete it.
    QGuiApplication::clipboard()->setMimeData(data);
}

// Each digit is an undo entry of its own, even when two digits make up one byte. The steps follow
// the caret from the high nibble to the low one and on to the next byte, then walk back through
// the list.
TEST(EditorEditing, DigitsReplaceNibblesAndUndoRestoresThemOneByOne)
{
    Editor fixture;
    EditorCtrl& editor = fixture.editor;
    // Two different nibbles in the start value show which half a digit replaces: "a" turns 0x3C
    // into 0xAC, and "5" then turns that into 0xA5.
    fixture.target.data[0] = char(0x3C);
    const quint8 second = quint8(fixture.target.data.at(1));

    typeText(editor, QStringLiteral("a"));
    EXPECT_EQ(byteAt(fixture, 0), 0xAC);
    EXPECT_EQ(editor.caret.offset(), 0u);
    EXPECT_EQ(editor.caret.nibble, 1);
    typeText(editor, QStringLiteral("5"));
    EXPECT_EQ(byteAt(fixture, 0), 0xA5);
    EXPECT_EQ(editor.caret.offset(), 1u);
    EXPECT_EQ(editor.caret.nibble, 0);
    EXPECT_TRUE(marked(fixture, 0));

    typeText(editor, QStringLiteral("g"));
    EXPECT_EQ(editor.undoList().entries().size(), 2) << "g is no digit: nothing recorded";
    EXPECT_EQ(byteAt(fixture, 1), second);
    EXPECT_EQ(editor.caret.offset(), 1u);

    // The third entry changes the high nibble of byte 1. Undo works from the newest entry back, so
    // it takes this one first, then the "5", and leaves only the "a" applied.
    typeText(editor, QStringLiteral("F"));
    ASSERT_EQ(editor.undoList().entries().size(), 3);
    editor.undoList().undo();
    EXPECT_EQ(byteAt(fixture, 1), second);
    editor.undoList().undo();
    EXPECT_EQ(byteAt(fixture, 0), 0xAC) << "the low nibble comes back first";
    EXPECT_TRUE(editor.undoList().canRedo());

    // A new change drops both undone entries; undo left the caret on the
    // byte's high nibble.
    typeText(editor, QStringLiteral("7"));
    // One entry was still applied after the two undos, and the new digit adds the second; without
    // dropping the undone ones there would be four.
    EXPECT_EQ(editor.undoList().entries().size(), 2);
    EXPECT_FALSE(editor.undoList().canRedo());
    // The digit went into the high nibble of 0xAC, so the C stays.
    EXPECT_EQ(byteAt(fixture, 0), 0x7C);
}

// caret.bytes holds the data at the caret. It has to be renewed after a write even if the offset
// is the same as before, which both halves of this test bring about.
TEST(EditorEditing, TheCaretShowsTheNewBytesWhereItStays)
{
    Editor fixture(1024);
    EditorCtrl& editor = fixture.editor;
    editor.setCaretOffset(1023);
    typeText(editor, QStringLiteral("77"));
    EXPECT_EQ(byteAt(fixture, 1023), 0x77);
    EXPECT_EQ(editor.caret.offset(), 1023u) << "the last byte: the caret cannot move on";
    // Nothing follows offset 1023, so the caret's bytes are just this one. At offset 0 more data
    // follows, which is why the check below takes only the first byte.
    EXPECT_EQ(editor.caret.bytes, QByteArray("\x77"));

    putOnClipboard(QByteArray("Q"), true);
    editor.setCaretOffset(0);
    // A paste leaves the caret on the last byte written. With a single byte that is the offset
    // where it started.
    editor.pasteAtCaret();
    EXPECT_EQ(editor.caret.offset(), 0u);
    EXPECT_EQ(editor.caret.bytes.left(1), QByteArray("Q"));
}

TEST(EditorEditing, BackspaceClearsTheUnitLeftOfTheCaretAndStaysThere)
{
    Editor fixture;
    EditorCtrl& editor = fixture.editor;
    fixture.target.data[9] = char(0xFF);
    editor.setCaretOffset(10);
    // In the hex column the unit is a nibble. Left of byte 10's high nibble lies the low nibble of
    // byte 9, so 0xFF becomes 0xF0 and the caret stands on nibble 1 of byte 9.
    QTest::keyClick(&editor, Qt::Key_Backspace);
    EXPECT_EQ(byteAt(fixture, 9), 0xF0);
    EXPECT_EQ(editor.caret.offset(), 9u);
    EXPECT_EQ(editor.caret.nibble, 1);

    // In the text column it clears the whole byte.
    fixture.target.data[20] = 'x';
    editor.caret.area = HexEditor::TextColumn;
    editor.setCaretOffset(21);
    QTest::keyClick(&editor, Qt::Key_Backspace);
    EXPECT_EQ(byteAt(fixture, 20), 0);
    EXPECT_EQ(editor.caret.offset(), 20u);
}

// A character is written only if the column can hold it. The text column stores one byte, so
// U+00E9 becomes E9 while U+0416 is refused; the Unicode column stores two, as 16 04 or as 04 16
// in big-endian order.
TEST(EditorEditing, TextAndUnicodeColumnsTypeWhatTheyShow)
{
    Editor fixture;
    EditorCtrl& editor = fixture.editor;
    editor.setVisibleColumns(HexEditor::HexColumn | HexEditor::TextColumn | HexEditor::UnicodeColumn);
    const QChar eAcute(0x00E9);
    const QChar zhe(0x0416);
    const struct {
        int area;
        bool bigEndian;
        QChar typed;
        QByteArray expected;  // empty: nothing written
    } cases[] = {
        {HexEditor::TextColumn, false, eAcute, QByteArray("\xE9", 1)},
        {HexEditor::TextColumn, false, zhe, QByteArray()},
        {HexEditor::UnicodeColumn, false, zhe, QByteArray("\x16\x04", 2)},
        {HexEditor::UnicodeColumn, true, zhe, QByteArray("\x04\x16", 2)},
    };
    // Cases lie 16 bytes apart, at 100, 116, 132 and 148, so none starts on bytes that an earlier
    // one has changed.
    quint64 offset = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.unicode());
        editor.caret.area = c.area;
        editor.setBigEndian(c.bigEndian);
        editor.setCaretOffset(offset);
        // Two bytes cover the widest unit typed here. They are read before typing so that a
        // refused character can be shown to leave them alone.
        const QByteArray before = fixture.storage.read(DiskArea(offset, 2), true);
        const int entries = editor.undoList().entries().size();
        typeText(editor, QString(c.typed));
        const QByteArray after = fixture.storage.read(DiskArea(offset, 2), true);
        if (c.expected.isEmpty()) {
            EXPECT_EQ(after, before);
            // Equal bytes are not enough: a refused key must not leave an entry in the undo list
            // either.
            EXPECT_EQ(editor.undoList().entries().size(), entries);
        } else {
            EXPECT_EQ(after.left(c.expected.size()), c.expected);
            // The caret moves on by the size of what was written, one byte for text and two for
            // Unicode.
            EXPECT_EQ(editor.caret.offset(), offset + quint64(c.expected.size()));
        }
        offset += 16;
    }
}

TEST(EditorEditing, KeysOnlyMoveTheCaretWhileEditingIsOff)
{
    // The last argument turns editing off; the other fixtures in this group of tests leave it out.
    Editor fixture(64 * 512, 512, 20, true);
    EditorCtrl& editor = fixture.editor;
    const QByteArray before = fixture.storage.read(DiskArea(0, 64), true);
    // The selection gives Delete something to clear, so an empty undo list afterwards comes from
    // editing being off and not from having nothing selected.
    editor.setSelection(DiskArea(0, 16));
    typeText(editor, QStringLiteral("41"));
    QTest::keyClick(&editor, Qt::Key_Delete);
    QTest::keyClick(&editor, Qt::Key_Backspace);
    EXPECT_EQ(fixture.storage.read(DiskArea(0, 64), true), before);
    EXPECT_TRUE(editor.undoList().entries().isEmpty());
    QTest::keyClick(&editor, Qt::Key_Right);
    EXPECT_EQ(editor.caret.nibble, 1);
}

TEST(EditorEditing, DeleteZeroFillsSelectionsUpToOneMebibyte)
{
    // 4 MiB of data, so the 2 MiB selection lies fully inside it and is turned down for its size
    // alone.
    Editor fixture(4 << 20);
    EditorCtrl& editor = fixture.editor;
    editor.setSelection(DiskArea(0, 2 << 20));
    QTest::keyClick(&editor, Qt::Key_Delete);
    EXPECT_TRUE(editor.undoList().entries().isEmpty()) << "2 MiB: nothing, without a message";

    editor.setSelection(DiskArea(40, 16));
    QTest::keyClick(&editor, Qt::Key_Delete);
    EXPECT_EQ(fixture.storage.read(DiskArea(40, 16), true), QByteArray(16, '\0'));
    // The caret goes to the last cleared byte, 40 + 16 - 1 = 55, and the selection is dropped.
    EXPECT_EQ(editor.caret.offset(), 55u);
    EXPECT_EQ(fixture.storage.selection().count, 0u);
    ASSERT_EQ(editor.undoList().entries().size(), 1);
    // The target can serve as the reference for the old bytes because the zeros are still pending
    // and have not been written to it.
    EXPECT_EQ(editor.undoList().entries().first().oldBytes, fixture.target.data.mid(40, 16));
}

// A byte's mark may go only when no applied change covers it any longer. Overlapping writes make
// this visible: bytes 2 and 3 belong to both entries, bytes 4 and 5 to the second only.
TEST(EditorEditing, UndoAndRedoKeepTheMarksOfBytesStillChanged)
{
    Editor fixture;
    EditorCtrl& editor = fixture.editor;
    const QByteArray original = fixture.target.data.mid(0, 8);
    // Two changes that share bytes 2 and 3.
    editor.undoList().write(0, QByteArray("AAAA"));
    // The old bytes of this entry are "AA" followed by two original bytes, since bytes 2 and 3
    // were already changed. Undoing it therefore brings back "AA" there and not the original data.
    editor.undoList().write(2, QByteArray("BBBB"));
    EXPECT_EQ(fixture.storage.read(DiskArea(0, 8), true).left(6), QByteArray("AABBBB"));

    editor.undoList().undo();
    EXPECT_EQ(fixture.storage.read(DiskArea(0, 8), true), QByteArray("AAAA") + original.mid(4));
    EXPECT_TRUE(marked(fixture, 3)) << "still changed by the first entry";
    EXPECT_FALSE(marked(fixture, 4));
    // The entry covers 2 to 5, so its last byte is 2 + 4 - 1 = 5.
    EXPECT_EQ(editor.caret.offset(), 5u) << "the caret goes to the undone change's last byte";

    editor.undoList().redo();
    EXPECT_EQ(fixture.storage.read(DiskArea(0, 8), true).left(6), QByteArray("AABBBB"));
    EXPECT_TRUE(marked(fixture, 5));

    // Both entries go back, newest first. The other order would leave the "AA" that the second
    // entry remembers in bytes 2 and 3.
    editor.undoList().undo();
    editor.undoList().undo();
    EXPECT_EQ(fixture.storage.read(DiskArea(0, 8), true), original);
    for (quint64 i = 0; i < 8; ++i)
        EXPECT_FALSE(marked(fixture, i)) << i;
}

TEST(EditorEditing, ChangesAroundAnUnreadableSectorUndoToTheExactOldBytes)
{
    // The message log is shared between tests, so it is emptied before anything here is looked up
    // in it.
    messages().shown.clear();
    Editor fixture;
    // Sector 1 covers bytes 512 to 1023; the sectors on both sides of it can still be read.
    fixture.target.badReads = {1};
    EditorCtrl& editor = fixture.editor;
    const QByteArray original = fixture.target.data.left(3 * 512);

    // 1024 bytes from 256 reach into the unreadable sector 1: the change stops
    // before it, and only what was written is recorded.
    putOnClipboard(QByteArray(1024, 'Z'), true);
    editor.setCaretOffset(256);
    editor.pasteAtCaret();
    ASSERT_EQ(editor.undoList().entries().size(), 1);
    // Used only up to the next write, which changes the list this entry belongs to.
    const HexEditor::UndoList::Entry& entry = editor.undoList().entries().first();
    EXPECT_EQ(entry.offset, 256u);
    // From 256 to the end of sector 0 at 511 there are 256 bytes. Old and new bytes must both have
    // this length, or an undo would reach into the sector that was never read.
    EXPECT_EQ(entry.oldBytes, original.mid(256, 256));
    EXPECT_EQ(entry.newBytes, QByteArray(256, 'Z'));
    // Runs what waits in the event loop, so that a message shown from a queued call is in the log
    // before the check.
    QCoreApplication::processEvents();
    ASSERT_FALSE(messages().shown.isEmpty()) << "the user is told why the rest was not written";
    EXPECT_TRUE(messages().shown.last().text.contains(QStringLiteral("Sector 1 of mem could not be read")))
        << messages().shown.last().text.toStdString();

    // Offset 1100 lies in sector 2, past the unreadable one, so the revert has to restore data on
    // both sides of it.
    editor.undoList().write(1100, QByteArray("tail"));
    editor.undoList().revertAll();
    EXPECT_EQ(fixture.storage.read(DiskArea(0, 512), true), original.left(512));
    // Sector 1 is left out of the comparison because it cannot be read.
    EXPECT_EQ(fixture.storage.read(DiskArea(1024, 512), true), original.mid(1024, 512));
    EXPECT_TRUE(editor.undoList().entries().isEmpty());
}

// Two limits can shorten a paste: the end of the data and the 1 MiB that one change may hold. Each
// cut must still write what fits, as one entry, and show exactly one message.
TEST(EditorEditing, PastesAreCutAtTheEndAndAtOneMebibyteAndSaySo)
{
    messages().shown.clear();
    Editor fixture(2 << 20);
    EditorCtrl& editor = fixture.editor;
    const quint64 size = fixture.storage.size();

    putOnClipboard(QByteArray(100, 'E'), true);
    // Ten bytes remain from here to the end, so 10 of the 100 pasted bytes fit.
    editor.setCaretOffset(size - 10);
    editor.pasteAtCaret();
    EXPECT_EQ(fixture.storage.read(DiskArea(size - 10, 10), true), QByteArray(10, 'E'));
    ASSERT_EQ(editor.undoList().entries().size(), 1);
    EXPECT_EQ(editor.undoList().entries().last().newBytes.size(), 10);
    ASSERT_EQ(messages().shown.size(), 1);
    EXPECT_TRUE(messages().shown.last().text.contains(QStringLiteral("Only 10 of the 100 bytes")))
        << messages().shown.last().text.toStdString();

    // Text is pasted as its bytes; more than one change holds is cut too.
    putOnClipboard(QByteArray((1 << 20) + 1, 'T'), false);
    editor.setCaretOffset(0);
    editor.pasteAtCaret();
    ASSERT_EQ(editor.undoList().entries().size(), 2);
    EXPECT_EQ(editor.undoList().entries().last().newBytes.size(), 1 << 20);
    // The last byte written is at 1,048,576 - 1.
    EXPECT_EQ(editor.caret.offset(), quint64((1 << 20) - 1));
    ASSERT_EQ(messages().shown.size(), 2);
    EXPECT_TRUE(messages().shown.last().text.contains(QStringLiteral("1,048,576")))
        << messages().shown.last().text.toStdString();

    // A paste that fits says nothing.
    putOnClipboard(QByteArray("fits"), false);
    editor.pasteAtCaret();
    EXPECT_EQ(messages().shown.size(), 2);
}

// Any program may put this type on the clipboard: what it names is never
// taken for a storage of ours, so it is not pasted.
TEST(EditorEditing, BulkClipboardDataIsNeverPasted)
{
    Editor fixture;
    EditorCtrl& editor = fixture.editor;
    const QByteArray original = fixture.target.data.left(64);
    auto* data = new QMimeData;
    data->setData(QStringLiteral("application/hexeditor.bulk"), QByteArray(24, '\x7F'));
    QGuiApplication::clipboard()->setMimeData(data);
    // The action's state and the paste itself are checked separately, since calling pasteAtCaret()
    // directly does not pass through the action.
    EXPECT_FALSE(editor.action(HexEditor::EditorAction::Paste)->isEnabled());
    editor.pasteAtCaret();
    EXPECT_TRUE(editor.undoList().entries().isEmpty());

    // Beside text, only the text is pasted.
    data = new QMimeData;
    // A second object is needed because the clipboard owns the first one.
    data->setData(QStringLiteral("application/hexeditor.bulk"), QByteArray(24, '\x7F'));
    data->setText(QStringLiteral("abc"));
    QGuiApplication::clipboard()->setMimeData(data);
    EXPECT_TRUE(editor.action(HexEditor::EditorAction::Paste)->isEnabled());
    editor.pasteAtCaret();
    // Three bytes changed and the rest as before: the 24 bulk bytes were not written after the
    // text or in its place.
    EXPECT_EQ(fixture.storage.read(DiskArea(0, 64), true), QByteArray("abc") + original.mid(3));
}

TEST(EditorEditing, FillRepeatsThePatternOrRefusesLargeSelections)
{
    messages().shown.clear();
    ScriptedDialogs dialogs;
    // Answers the fill dialog, so fillSelection() runs without anyone typing a pattern.
    dialogs.pattern = QByteArray("\x41\x42");
    Editor fixture(4 << 20);
    EditorCtrl& editor = fixture.editor;
    // Five bytes do not divide by a pattern of two, so the last repeat is cut: ABABA. The odd
    // start shows that the pattern begins with the selection and is not aligned to the offset.
    editor.setSelection(DiskArea(7, 5));
    editor.fillSelection();
    EXPECT_EQ(fixture.storage.read(DiskArea(7, 5), true), QByteArray("ABABA"));
    EXPECT_EQ(editor.undoList().entries().size(), 1);

    // One byte above 1 MiB is refused as a whole, unlike a paste, which is shortened. The entry
    // count below stays at the one from the first fill.
    editor.setSelection(DiskArea(0, (1 << 20) + 1));
    editor.fillSelection();
    ASSERT_EQ(messages().shown.size(), 1);
    EXPECT_EQ(messages().shown.first().title, QStringLiteral("Selection is too big"));
    EXPECT_EQ(messages().shown.first().icon, QMessageBox::Critical);
    EXPECT_TRUE(messages().shown.first().text.contains(QStringLiteral("less than 1,048,576 bytes")));
    EXPECT_EQ(editor.undoList().entries().size(), 1);
}

TEST(EditorEditing, ATemplateEditIsOneStepOfUndo)
{
    Editor fixture;
    EditorCtrl& editor = fixture.editor;
    const QByteArray original = fixture.target.data.left(1024);
    // A field and the words it implies, as a template model reports them.
    const QVariantList changes{quint64(10), QByteArray("AB"), quint64(510), QByteArray("CD"), quint64(1022),
                               QByteArray("EF")};
    editor.onTemplateModified(changes);
    // Every piece has its own entry, yet the three are undone and redone together, as the single
    // calls below show.
    ASSERT_EQ(editor.undoList().entries().size(), 3);
    EXPECT_EQ(fixture.storage.read(DiskArea(510, 2), true), QByteArray("CD"));

    editor.undoList().undo();
    EXPECT_EQ(fixture.storage.read(DiskArea(0, 1024), true), original) << "all three pieces went back";
    EXPECT_FALSE(editor.undoList().canUndo());
    editor.undoList().redo();
    EXPECT_EQ(fixture.storage.read(DiskArea(10, 2), true), QByteArray("AB"));
    EXPECT_EQ(fixture.storage.read(DiskArea(1022, 2), true), QByteArray("EF"));
    EXPECT_FALSE(editor.undoList().canRedo());

    // A second edit is a step of its own.
    editor.onTemplateModified({quint64(20), QByteArray("G")});
    editor.undoList().undo();
    EXPECT_EQ(fixture.storage.read(DiskArea(10, 2), true), QByteArray("AB"));

    Editor readOnly(64 * 512, 512, 20, true);
    readOnly.editor.onTemplateModified(changes);
    EXPECT_TRUE(readOnly.editor.undoList().entries().isEmpty());
}

TEST(EditorEditing, RevertAsksThenRestoresEveryByteAndEmptiesTheList)
{
    Editor fixture;
    EditorCtrl& editor = fixture.editor;
    const QByteArray original = fixture.target.data.left(2048);
    editor.undoList().write(600, QByteArray("one"));
    editor.undoList().write(5, QByteArray("two"));
    editor.undoList().write(1500, QByteArray("three"));
    // Takes back the change at 1500 but keeps its entry for redo. The list still counts three
    // entries, of which two are applied when the revert starts.
    editor.undoList().undo();

    // Scripts the reply to the question. With No, the list must keep even the entry that was
    // undone.
    messages().answer = QMessageBox::No;
    editor.confirmRevert();
    EXPECT_EQ(editor.undoList().entries().size(), 3);
    messages().answer = QMessageBox::Yes;
    editor.confirmRevert();
    // Put back because later tests share this answer.
    messages().answer = QMessageBox::Ok;
    EXPECT_EQ(messages().shown.last().text,
              QStringLiteral("<p>All changes not saved to the disk will be lost. Do you want to proceed?"));
    EXPECT_EQ(fixture.storage.read(DiskArea(0, 2048), true), original);
    EXPECT_TRUE(editor.undoList().entries().isEmpty());
    for (quint64 offset : {5, 6, 600, 602, 1500})
        EXPECT_FALSE(marked(fixture, offset)) << offset;
    // The revert goes from the newest applied change to the oldest: first 5 to 7, then 600 to 602,
    // whose last byte takes the caret.
    EXPECT_EQ(editor.caret.offset(), 602u) << "the caret ends on the oldest change";
}

}
