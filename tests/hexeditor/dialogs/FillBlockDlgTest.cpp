// The fill pattern dialog offscreen: the text and hexadecimal fields follow
// each other, the 32-byte limit, the range text and run()'s answer.

#include "../KernelFakes.h"

#include "HexLineEditCtrl.h"
#include "dialogs/FillBlockDlg.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using HexEditor::FillBlockDlg;

namespace {

// The widget pointers belong to the dialog, which deletes its children; the fixture must not. They
// are found by object name, so renaming a widget leaves a null pointer here.
struct Fixture {
    explicit Fixture(const DiskArea& selection = DiskArea(0, 512), const QByteArray& pattern = QByteArray())
        : dialog(selection, pattern)
    {
        text = dialog.findChild<QLineEdit*>(QStringLiteral("txtAnsi"));
        hex = dialog.findChild<HexLineEditCtrl*>(QStringLiteral("txtHex"));
        pattern_ = dialog.findChild<QLabel*>(QStringLiteral("lblPattern"));
    }
    bool ok() const { return dialog.buttonBox()->button(QDialogButtonBox::Ok)->isEnabled(); }
    QString range() const { return dialog.findChild<QLabel*>(QStringLiteral("rangeLabel"))->text(); }

    // Declared before dialog, so it is in place when the dialog is built and goes only after the
    // dialog is destroyed.
    HexFakes::EnglishLocale english;
    FillBlockDlg dialog;
    QLineEdit* text;
    HexLineEditCtrl* hex;
    QLabel* pattern_;
};

TEST(FillBlockDlg, EmptyStartRangeTextAndLimits)
{
    Fixture f;
    EXPECT_EQ(f.dialog.windowTitle(), QStringLiteral("Fill Block"));
    EXPECT_EQ(f.text->text(), QString());
    EXPECT_EQ(f.hex->count(), 0);
    EXPECT_EQ(f.pattern_->text(), QStringLiteral("Maximum pattern size: 32 bytes"));
    EXPECT_FALSE(f.ok());
    // DiskArea takes a start and a length, so the last byte shown is 0 + 512 - 1 = 511.
    EXPECT_EQ(f.range(), QStringLiteral("From <b>0</b> to <b>511</b> [total <b>512</b> bytes] by pattern provided "
                                        "below:"));
    EXPECT_EQ(f.dialog.helpKey(), QStringLiteral("hex-viewer"));

    struct Case {
        DiskArea selection;
        const char* range;
    };
    // An empty area shows its start as its end too. Five bytes from 2^64 - 2 would run past the
    // largest offset, and the end stays at 2^64 - 1 instead of wrapping to a small number.
    for (const Case& c : {Case{DiskArea(1000, 0), "From <b>1,000</b> to <b>1,000</b> [total <b>0</b> bytes]"},
                          Case{DiskArea(~quint64(0) - 1, 5), "to <b>18,446,744,073,709,551,615</b> [total <b>5</b>"}}) {
        Fixture g(c.selection);
        EXPECT_TRUE(g.range().contains(QLatin1String(c.range))) << g.range().toStdString();
    }
}

TEST(FillBlockDlg, TextAndHexFollowEachOther)
{
    Fixture f;
    QTest::keyClicks(f.text, QStringLiteral("AB"));
    EXPECT_EQ(f.hex->data(), QByteArray("AB"));
    EXPECT_EQ(f.hex->text(), QStringLiteral("41 42"));
    EXPECT_EQ(f.pattern_->text(), QStringLiteral("Pattern size: 2 bytes [Maximum: 32 bytes]"));
    EXPECT_TRUE(f.ok());

    // Outside Latin-1 becomes '?'; a 33rd character is refused.
    f.text->clear();
    // The event carries its text directly, as the euro sign has no ASCII key to click.
    QTest::sendKeyEvent(QTest::Click, f.text, Qt::Key_unknown, QString(QChar(0x20AC)), Qt::NoModifier);
    // One character is already there, so only 31 of these 40 fit.
    QTest::keyClicks(f.text, QString(40, QLatin1Char('x')));
    EXPECT_EQ(f.text->text().size(), 32);
    EXPECT_EQ(f.hex->count(), 32);
    EXPECT_EQ(f.hex->data().at(0), '?');

    Fixture g;
    g.hex->setFocus();
    QTest::keyClicks(g.hex, QStringLiteral("0041"));
    // The explicit length keeps the leading zero byte, which would otherwise end the literal. The
    // text field can only show it as a dot, but the data stays 00.
    EXPECT_EQ(g.hex->data(), QByteArray("\0A", 2));
    EXPECT_EQ(g.text->text(), QStringLiteral(".A"));
    EXPECT_TRUE(g.ok());
}

// A global, because the runner is a plain function pointer and cannot carry captured data.
QByteArray g_typed;
// Takes the place of the dialog's modal loop: types g_typed and answers OK, or answers Cancel when
// there is nothing to type.
int typePattern(QDialog& dialog)
{
    QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("txtAnsi")), QString::fromLatin1(g_typed));
    return g_typed.isEmpty() ? QDialog::Rejected : QDialog::Accepted;
}

TEST(FillBlockDlg, RunGivesThePatternOnlyAfterOk)
{
    // The runner is shared by the whole process, so it is reset at the end of the test to keep it
    // from answering later dialogs.
    HexEditor::setDialogRunner(&typePattern);
    QByteArray pattern("keep");
    g_typed.clear();
    EXPECT_EQ(FillBlockDlg::run(DiskArea(0, 16), pattern, nullptr), int(QDialog::Rejected));
    EXPECT_EQ(pattern, QByteArray("keep"));
    g_typed = "xyz";
    // Emptied so that "xyz" can come only from the typing.
    pattern.clear();
    EXPECT_EQ(FillBlockDlg::run(DiskArea(0, 16), pattern, nullptr), int(QDialog::Accepted));
    EXPECT_EQ(pattern, QByteArray("xyz"));
    HexEditor::setDialogRunner(nullptr);
}

}
