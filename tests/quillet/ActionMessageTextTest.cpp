/*
 * Checks the wording and the answers of the recovery program's question box. Two tests look at the
 * text alone through actionMessage(), once with action codes given directly and once with a code
 * that Recovery::actionCode() derives from the event. The last test goes through
 * actionMessageText(), which takes a whole event, shows the box when an answer is allowed and
 * returns the text together with the answer. A FakeDialogs has to exist before that call, because
 * it supplies the click and records the box. The events come from one helper, so a case spells out
 * little more than the values it depends on.
 */
#include "ActionMessageText.h"
#include "QuilletTestSupport.h"
#include "RecoveryNumbering.h"

#include "Kernel/KernelErrors.h"

using QuilletTest::FakeDialogs;

namespace {

// With error left at 0 the message carries no system text, and with allowed left at 0
// actionMessageText() shows no box.
ActionEvent event(int code, quint64 position, int count, const QString& text, int error = 0, int allowed = 0)
{
    ActionEvent e;
    e.code = code;
    e.position = position;
    e.count = count;
    e.text = text;
    e.error = error;
    e.allowed = allowed;
    return e;
}

}

// Every question code of the recovery program in words.
TEST(ActionMessageText, MessageOfEachCode)
{
    struct Case {
        int code;
        quint64 position;
        int count;
        const char* text;
        QString message;
    };
    // The last sector of a range is position + count - 1: 2048 with a count of 8 ends at 2055, and
    // 7 with a count of 2 ends at 8. A count of 1 takes the singular wording without a range.
    const Case cases[] = {
        {Recovery::ReadSectors, 2048, 1, "Disk 1", "Cannot read sector 2048"},
        {Recovery::ReadSectors, 2048, 8, "Disk 1", "Cannot read sectors from 2048 to 2055"},
        {Recovery::WriteSectors, 7, 1, "Disk 1", "Cannot write to sector 7"},
        {Recovery::WriteSectors, 7, 2, "Disk 1", "Cannot write to sectors from 7 to 8"},
        {Recovery::CreateFolder, 0, 0, "/t/a", "Cannot create folder /t/a"},
        {Recovery::CreateFile, 0, 0, "/t/a.txt", "Cannot create file /t/a.txt"},
        {Recovery::ReadFile, 0, 0, "a.txt", "Cannot read file a.txt"},
        {Recovery::WriteFile, 0, 0, "/t/a.txt", "Cannot write to file /t/a.txt"},
        {Recovery::CloseFile, 0, 0, "/t/a.txt", "Cannot close file /t/a.txt"},
        {Recovery::FileNotExists, 0, 0, "/t/b.txt", "File not exists /t/b.txt"},
        {Recovery::FileProperties, 0, 0, "/t/a.txt", "Cannot get file properties /t/a.txt"},
        {Recovery::UpdateDevice, 0, 0, "Disk 1", "Cannot update device Disk 1"},
        {Recovery::LockVolume, 0, 0, "Data", "Cannot lock volume Data"},
        {Recovery::DismountVolume, 0, 0, "Data", "Cannot dismount volume Data"},
        {Recovery::UnlockVolume, 0, 0, "Data", "Cannot unlock volume Data"},
        {Recovery::Compression, 0, 0, "a.txt", "Compression error a.txt"},
        // The second letter of the code word is the Cyrillic es; two blanks before "to".
        {Recovery::KernelException, 0, 0, "", QString::fromUtf8("Error \xd1\x81ode 14 (exception thrown from kernel), "
                                                                 "please report  to support team")},
        {Recovery::TargetCannotDecrypt, 0, 0, "/t/s.doc",
         "Unerase target location does not support file encryption.\nEncrypted file cannot be decrypted and will be "
         "saved as\n/t/s.doc"},
        {Recovery::BadSectorsSkipped, 4096, 1, "Disk 2", "Bad sector detected at offset: 4096. Skipped 1 sectors. "
                                                         "Device: Disk 2"},
    };
    for (const Case& c : cases) {
        // The event's own code stays 0 here, so the wording has to follow the code passed as the
        // first argument.
        const QString message = actionMessage(c.code, event(0, c.position, c.count, QString::fromUtf8(c.text)));
        EXPECT_EQ(message, c.message) << "code " << c.code;
    }
    // "Error " fills the indexes 0 to 5, so index 6 is the first letter of the next word. U+0441
    // looks like a Latin c; without this check a mismatch in the table above would print two texts
    // that look the same.
    const QString exception = actionMessage(Recovery::KernelException, ActionEvent());
    EXPECT_EQ(exception.at(6).unicode(), 0x0441);
}

// A question without a number of its own names its raw values, and the
// system's text of its error when it has one.
TEST(ActionMessageText, UnknownCodeNamesItsValues)
{
    ActionEvent e = event(FileExists, 12, 3, "img.001", 5);
    // FileExists has no sentence of its own, so the fallback lists the event: the position 12 as
    // First, the count 3 as Total, then the name.
    EXPECT_EQ(actionMessage(Recovery::actionCode(e.code), e),
              "Unknown error: 3, Ident: 0, First: 12, Total: 3, Name: img.001, ErrorCode: " + GetSystemErrorText(5));
    // Error 0 drops the whole ErrorCode part with the comma before it, instead of naming a system
    // text for 0.
    e.error = 0;
    EXPECT_EQ(actionMessage(Recovery::actionCode(e.code), e), "Unknown error: 3, Ident: 0, First: 12, Total: 3, "
                                                               "Name: img.001");
}

// The box offers one button per allowed answer that has one, in a fixed order,
// and answers the bit of the clicked one; a notice shows nothing.
TEST(ActionMessageText, ButtonsFollowTheAllowedAnswers)
{
    struct Case {
        const char* what;
        int code;
        int allowed;
        const char* click;
        QStringList buttons;
        quint16 answer;
    };
    // The allowed answers are bits joined with |, and the expected buttons stand in the box's
    // order, not in that of the bits: Abort | NewPath shows New Path first. No and NoToAll appear
    // as Skip and Skip All. In the last case none of the three bits has a button, so a lone OK is
    // shown and answers 0.
    const Case cases[] = {
        {"retry and ignore all", ReadFileError, Retry | IgnoreAll, "Ignore All", {"Retry", "Ignore All"}, IgnoreAll},
        {"kernel exception", CoreError, Abort, "Abort", {"Abort"}, Abort},
        {"every answer with a button", WriteFileError,
         Abort | Retry | Ignore | IgnoreAll | NewPath | Yes | YesToAll | No | NoToAll, "Skip All",
         {"New Path", "Abort", "Retry", "Ignore", "Ignore All", "Yes", "Yes All", "Skip", "Skip All"}, NoToAll},
        {"new path", CreateFolderError, Abort | NewPath, "New Path", {"New Path", "Abort"}, NewPath},
        {"only answers without a button", CreateFileError, Overwrite | OverwriteAll | ForceDismount, "OK", {"OK"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fake for each case starts without boxes, so the count of 1 below belongs to this
        // call. The click is queued first because the box is answered inside actionMessageText().
        FakeDialogs dialogs;
        dialogs.clicks << QString::fromLatin1(c.click);
        const ActionEvent e = event(c.code, 0, 0, QStringLiteral("/t/a.txt"), 0, c.allowed);
        const ActionMessage result = actionMessageText(nullptr, e);
        // An ASSERT, because the lines after it read boxes[0].
        ASSERT_EQ(dialogs.boxes.size(), 1);
        EXPECT_EQ(dialogs.boxes[0].buttons, c.buttons);
        EXPECT_EQ(dialogs.boxes[0].title, "/t/a.txt");
        EXPECT_EQ(dialogs.boxes[0].text, result.text);
        EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Critical);
        EXPECT_EQ(result.answer, c.answer);
    }

    FakeDialogs dialogs;
    // No allowed answer makes this event a notice. The text is still composed, with 2048 + 8 - 1 =
    // 2055 as its end, for the caller to use.
    const ActionMessage notice = actionMessageText(nullptr, event(SectorReadError, 2048, 8, "Disk 1"));
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    EXPECT_EQ(notice.text, "Cannot read sectors from 2048 to 2055");
    EXPECT_EQ(notice.answer, 0);
}
