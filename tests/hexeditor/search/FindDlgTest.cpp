// The Find dialog offscreen: the three pattern fields in step, the enabling
// rules, the Find and Find All buttons with the editor, the histories and
// options in the settings document, and the Hex field's validator.

#include "SearchTestSupport.h"
#include "TestPrinters.h"

#include "HexPatternValidator.h"
#include "SettingsXml.h"
#include "search/FindDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace SearchTests;
using HexEditor::Search::FindDlg;

namespace {

SettingsXmlElement dialogElement()
{
    return SettingsXml::instance()->rootChild(QStringLiteral("dialogs")).child(QStringLiteral("SearchDlg"));
}

QStringList storedItems(const QString& list)
{
    QStringList texts;
    for (const SettingsXmlElement& item : dialogElement().child(list).children())
        texts << item.text();
    return texts;
}

// A dialog on an editor over a small storage, with no settings left by another test.
struct Dialog {
    Dialog() : control(bytes())
    {
        const SettingsXmlElement dialogs = SettingsXml::instance()->rootChild(QStringLiteral("dialogs"));
        dialogs.removeChild(dialogs.child(QStringLiteral("SearchDlg")));
        dialog = new FindDlg(&control.editor);
    }
    static QByteArray bytes()
    {
        QByteArray data(4096, '.');
        data.replace(1000, 3, "XYZ");
        return data;
    }
    void typeHex(const QString& text)
    {
        dialog->hexField()->clear();
        QTest::keyClicks(dialog->hexField(), text);
    }
    // The Find or Find All button pressed, the search run to its end.
    void press(QPushButton* button)
    {
        button->click();
        TestUtil::WaitFor([this] { return !control.editor.isSearchRunning(); });
        // The dialog's end report is posted after the editor's, once the
        // worker goes on from the editor's; it is posted when the run is over.
        control.editor.searchThread()->wait();
        QCoreApplication::processEvents();
    }
    Control control;
    FindDlg* dialog;
};

}

TEST(FindDialog, ThePatternFieldsFollowEachOther)
{
    Dialog d;
    QTest::keyClicks(d.dialog->ansiField()->lineEdit(), "AB");
    EXPECT_EQ(d.dialog->hexField()->text(), QStringLiteral("41 42"));
    EXPECT_EQ(d.dialog->unicodeField()->text(), QString(QChar(0x4241)));

    d.typeHex("41004200");
    EXPECT_EQ(d.dialog->hexField()->text(), QStringLiteral("41 00 42 00"));
    EXPECT_EQ(d.dialog->ansiField()->currentText(), QStringLiteral("A.B."));
    EXPECT_FALSE(d.dialog->ansiField()->isEnabled()) << "the bytes hold 00";
    EXPECT_EQ(d.dialog->unicodeField()->text(), QStringLiteral("AB"));

    // A lone digit does not convert: the other fields keep what "41" gave.
    d.typeHex("414");
    EXPECT_EQ(d.dialog->hexField()->text(), QStringLiteral("41 4"));
    EXPECT_EQ(d.dialog->ansiField()->currentText(), QStringLiteral("A"));
    EXPECT_EQ(d.dialog->unicodeField()->text(), QString());
    EXPECT_EQ(d.dialog->criteria().pattern, QByteArray("A"));

    d.dialog->unicodeField()->setText(QStringLiteral("\u00e9"));
    EXPECT_EQ(d.dialog->hexField()->text(), QStringLiteral("E9 00"));

    // What the ANSI field shows goes back to the same bytes (code page 1252).
    d.typeHex("80E9");
    const QString shown = d.dialog->ansiField()->currentText();
    d.dialog->ansiField()->lineEdit()->clear();
    d.dialog->ansiField()->lineEdit()->setText(shown);
    EXPECT_EQ(d.dialog->hexField()->text(), QStringLiteral("80 E9"));
}

TEST(FindDialog, EnablingRules)
{
    Dialog d;
    EXPECT_FALSE(d.dialog->findButton()->isEnabled()) << "no pattern";
    QTest::keyClicks(d.dialog->ansiField()->lineEdit(), "XYZ");
    EXPECT_TRUE(d.dialog->findButton()->isEnabled());
    EXPECT_TRUE(d.dialog->findAllButton()->isEnabled());

    d.dialog->useFormatBox()->setChecked(true);
    EXPECT_FALSE(d.dialog->hexField()->isEnabled());
    EXPECT_FALSE(d.dialog->unicodeField()->isEnabled());
    EXPECT_TRUE(d.dialog->formatBox()->isEnabled());
    EXPECT_TRUE(d.dialog->criteria().regex);

    d.dialog->perBlockGroup()->setChecked(true);
    EXPECT_FALSE(d.dialog->useFormatBox()->isEnabled());
    EXPECT_FALSE(d.dialog->formatBox()->isEnabled());
    EXPECT_FALSE(d.dialog->criteria().regex) << "per-block search never comes with an expression";

    // The block size defaults to the sector size; an offset as large disables both buttons.
    d.dialog->blockOffsetField()->setText(QStringLiteral("512"));
    EXPECT_EQ(d.dialog->blockSize(), 512u);
    EXPECT_FALSE(d.dialog->findButton()->isEnabled());
    EXPECT_FALSE(d.dialog->findAllButton()->isEnabled());
    d.dialog->blockSizeBox()->setEditText(QStringLiteral("0x400"));
    EXPECT_EQ(d.dialog->blockSize(), 1024u);
    EXPECT_TRUE(d.dialog->findButton()->isEnabled());
    EXPECT_EQ(d.dialog->criteria().blockOffset, 512);
}

TEST(FindDialog, OpeningFillsThePatternAndPlacesTheFocus)
{
    Dialog d;
    d.dialog->showFind("XYZ");
    d.press(d.dialog->findAllButton());
    d.dialog->showFind("Q");
    d.press(d.dialog->findAllButton());
    delete d.dialog;

    // A new dialog offers the latest pattern of the history.
    d.dialog = new FindDlg(&d.control.editor);
    EXPECT_EQ(d.dialog->ansiField()->currentText(), QString());
    d.dialog->showFind(QByteArray());
    EXPECT_EQ(d.dialog->ansiField()->currentText(), QStringLiteral("Q"));
    EXPECT_EQ(d.dialog->hexField()->text(), QStringLiteral("51"));
    EXPECT_EQ(d.dialog->focusWidget(), d.dialog->ansiField());

    // A selection with a byte 00 puts the focus in the Hex field.
    d.dialog->showFind(QByteArray("A\0B", 3));
    EXPECT_EQ(d.dialog->hexField()->text(), QStringLiteral("41 00 42"));
    EXPECT_EQ(d.dialog->focusWidget(), d.dialog->hexField());
    d.dialog->hide();
}

TEST(FindDialog, FindMovesToAHitAndComesBackAsFindNext)
{
    Dialog d;
    d.dialog->showFind("XYZ");
    d.dialog->ignoreCaseBox()->setChecked(false);
    d.press(d.dialog->findButton());
    EXPECT_EQ(d.control.caret(), 1000u);
    EXPECT_TRUE(d.dialog->isVisible());
    EXPECT_EQ(d.dialog->findButton()->text(), QStringLiteral("Find &Next"));
    EXPECT_FALSE(d.dialog->criteria().findAll);

    d.press(d.dialog->findAllButton());
    EXPECT_EQ(d.control.editor.searchParams().criteria.findAll, true);
    d.dialog->showFind(QByteArray());
    EXPECT_EQ(d.dialog->findButton()->text(), QStringLiteral("&Find"));
    d.dialog->hide();
}

TEST(FindDialog, CloseDuringASearchAsksToStopIt)
{
    Dialog d;
    d.dialog->showFind("XYZ");
    // The worker waits in its first report while no events run.
    ASSERT_TRUE(d.control.editor.runSearch(d.dialog->criteria()));
    QPushButton* close = d.dialog->buttonBox()->button(QDialogButtonBox::Close);
    messages().answer = QMessageBox::No;
    close->click();
    ASSERT_FALSE(messages().shown.isEmpty());
    EXPECT_TRUE(messages().shown.last().text.contains(QStringLiteral("Stop search?")));
    EXPECT_TRUE(d.dialog->isVisible()) << "declined: the dialog stays";
    EXPECT_TRUE(d.control.editor.isSearchRunning());
    messages().answer = QMessageBox::Yes;
    close->click();
    EXPECT_FALSE(d.dialog->isVisible());
    TestUtil::WaitFor([&] { return !d.control.editor.isSearchRunning(); });
}

TEST(FindDialog, HistoryBlockSizesAndOptionsAreKept)
{
    Dialog d;
    for (int i = 0; i < 12; ++i) {
        d.dialog->showFind(QByteArray(1, char('a' + i)));
        d.press(d.dialog->findAllButton());
    }
    QStringList expected;
    for (int i = 11; i >= 1; --i)
        expected << QString::number(0x61 + i, 16).toUpper();
    EXPECT_EQ(storedItems("history"), expected) << "the twelfth pattern pushes out the oldest";
    // A pattern searched again moves to the front; ten of the others stay.
    d.dialog->showFind("e");
    d.press(d.dialog->findAllButton());
    expected.removeLast();
    expected.removeAll(QStringLiteral("65"));
    expected.prepend(QStringLiteral("65"));
    EXPECT_EQ(storedItems("history"), expected);

    // Block sizes: once each, the latest last; an empty text is one empty item.
    d.dialog->perBlockGroup()->setChecked(true);
    for (const char* size : {"4096", "64", "4096", ""}) {
        d.dialog->blockSizeBox()->setEditText(QLatin1String(size));
        d.press(d.dialog->findAllButton());
    }
    EXPECT_EQ(storedItems("blocks"), (QStringList{"64", "4096", ""}));

    // Options and histories come back in a new dialog.
    d.dialog->directionBox()->setCurrentIndex(1);
    d.dialog->notBox()->setChecked(true);
    d.dialog->ignoreCaseBox()->setChecked(false);
    d.dialog->fromCursorButton()->setChecked(true);
    d.dialog->blockOffsetField()->setText(QStringLiteral("7"));
    d.dialog->save();
    delete d.dialog;
    d.dialog = new FindDlg(&d.control.editor);
    EXPECT_EQ(d.dialog->directionBox()->currentIndex(), 1);
    EXPECT_TRUE(d.dialog->notBox()->isChecked());
    EXPECT_FALSE(d.dialog->ignoreCaseBox()->isChecked());
    EXPECT_TRUE(d.dialog->perBlockGroup()->isChecked());
    EXPECT_TRUE(d.dialog->fromCursorButton()->isChecked());
    EXPECT_EQ(d.dialog->blockOffsetField()->text(), QStringLiteral("7"));
    EXPECT_EQ(d.dialog->blockSizeBox()->count(), 3);
    EXPECT_EQ(d.dialog->blockSizeBox()->currentText(), QString()) << "the default size shows as the placeholder";
    EXPECT_EQ(d.dialog->blockSizeBox()->lineEdit()->placeholderText(), QStringLiteral("Default block size"));
    EXPECT_EQ(d.dialog->ansiField()->count(), 10);
    EXPECT_EQ(d.dialog->ansiField()->itemText(0), QStringLiteral("e"));

    // Restore Defaults resets the options and keeps the pattern.
    d.dialog->showFind("keep");
    d.dialog->buttonBox()->button(QDialogButtonBox::RestoreDefaults)->click();
    EXPECT_EQ(d.dialog->hexField()->text(), QStringLiteral("6B 65 65 70"));
    EXPECT_EQ(d.dialog->directionBox()->currentIndex(), 0);
    EXPECT_FALSE(d.dialog->notBox()->isChecked());
    EXPECT_TRUE(d.dialog->ignoreCaseBox()->isChecked());
    EXPECT_FALSE(d.dialog->perBlockGroup()->isChecked());
    EXPECT_TRUE(d.dialog->fromBeginningButton()->isChecked());
    EXPECT_EQ(d.dialog->blockOffsetField()->text(), QStringLiteral("0"));
    d.dialog->hide();
}

TEST(HexPatternValidator, RegroupsDigitsAndJudgesTheLength)
{
    struct Case {
        int maxBytes;
        const char* typed;
        QValidator::State state;
        const char* shown;
    };
    const Case cases[] = {
        {1024, "", QValidator::Intermediate, ""},
        {1024, "414243", QValidator::Intermediate, "41 42 43"},
        {1024, "4 1 4", QValidator::Intermediate, "41 4"},
        {1024, "ab cd", QValidator::Intermediate, "AB CD"},
        {1024, "4G", QValidator::Invalid, "4G"},
        {1024, "G", QValidator::Invalid, "G"},
        {2, "0102", QValidator::Acceptable, "01 02"},
        {2, "010203", QValidator::Invalid, "010203"},
        {0, "0102ff", QValidator::Acceptable, "01 02 FF"},
        {0, "0102f", QValidator::Intermediate, "01 02 F"},
        {0, "01x2", QValidator::Invalid, "01x2"},
        // A one-byte field: one digit is its byte; the second digit is checked too.
        {1, "7", QValidator::Acceptable, "7"},
        {1, "7f", QValidator::Acceptable, "7F"},
        {1, "7g", QValidator::Invalid, "7g"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 of %2").arg(QLatin1String(c.typed)).arg(c.maxBytes).toStdString());
        HexEditor::HexPatternValidator validator(c.maxBytes);
        QString text = QLatin1String(c.typed);
        int position = text.size();
        EXPECT_EQ(validator.validate(text, position), c.state);
        EXPECT_EQ(text, QLatin1String(c.shown));
        if (c.state != QValidator::Invalid) {
            EXPECT_EQ(position, text.size()) << "a cursor at the end stays at the end";
        }
    }
    // A cursor inside keeps its place among the digits.
    HexEditor::HexPatternValidator validator(0);
    QString text = QStringLiteral("4142x43");
    text.remove(QLatin1Char('x'));
    int position = 4;
    validator.validate(text, position);
    EXPECT_EQ(text, QStringLiteral("41 42 43"));
    EXPECT_EQ(position, 5);
}
