/*
 * Drives the settings dialog without showing it: builds it on small test pages, edits their
 * fields, and checks the page tree, the note line, the OK button and what reaches the settings
 * file. The fixture helpers create the pages and read back tree keys and stored values. The tests
 * share the process-wide SettingsXml and Application instances, so the fixture clears the stored
 * dialog and page settings before and after each test. The last test goes through showSettings
 * with a runner in place of a modal loop.
 */
#include "Application.h"
#include "OptionPages.h"
#include "SolutionNoteCtrl.h"
#include "preferences/ErrorsSheet.h"
#include "preferences/GeneralSheet.h"
#include "preferences/SettingsDlg.h"

#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>

#include <functional>
#include <gtest/gtest.h>

using namespace WidgetStatus;

namespace {

// Given to page b, so that its place in the tree shows whether advanced pages are listed.
constexpr quint16 kAdvancedOnly = SheetAttr::Preferences;

struct SettingsDlgTest : ::testing::Test {
    void SetUp() override { reset(); }
    // The runner and the sheet factory are process-wide, so they are dropped here; a later test
    // would otherwise run on the ones this test installed.
    void TearDown() override
    {
        SettingsDlg::setRunner(nullptr);
        Framework::Application::instance()->setEditorSheetFactory(nullptr);
        reset();
    }
    // Removes the remembered dialog state as well as the page values, because a stored "default"
    // page decides which page the next dialog opens on. The save brings the file on disk in line
    // with the document.
    static void reset()
    {
        SettingsXml::instance()->root().removeChildren(QStringLiteral("dialogs"));
        SettingsXml::instance()->root().removeChildren(QStringLiteral("pages"));
        SettingsXml::instance()->save();
    }
    static SettingsXmlElement pages() { return SettingsXml::instance()->root().child(QStringLiteral("pages")); }
    // Yields an empty string when nothing is stored, which the tests use to show that a page was
    // not saved.
    static QString stored(const QString& key)
    {
        return pages().child(key).readString({QStringLiteral("value"), QString()});
    }
    // Pages a, b (advanced only), a second "a", and c, which is not enabled.
    static QList<FeatureSheet*> testPages()
    {
        // Tests address these by position: first() is the first a, at(1) is b and last() is c.
        // Each call makes new pages, so every dialog gets a list of its own.
        return {new TestPage(QStringLiteral("a"), 0, nullptr, QStringLiteral("pages")),
                new TestPage(QStringLiteral("b"), kAdvancedOnly, nullptr, QStringLiteral("pages")),
                new TestPage(QStringLiteral("a"), 0, nullptr, QStringLiteral("pages")), disabled()};
    }
    static TestPage* disabled()
    {
        // The local subclass gives access to m_status. Assigning the status, instead of adding a
        // flag to it, leaves Enabled out.
        struct Off : TestPage {
            Off() : TestPage(QStringLiteral("c"), 0, nullptr, QStringLiteral("pages")) { m_status = SwitchedOff; }
        };
        return new Off;
    }
    static QStringList treeKeys(const FeatureContainerDlg& dialog)
    {
        QStringList keys;
        for (FeatureSheet* page : dialog.index().sheetsInTreeOrder())
            keys << page->key();
        return keys;
    }
    static QPushButton* ok(const FeatureContainerDlg& dialog)
    {
        return dialog.buttonBox()->button(QDialogButtonBox::Ok);
    }
};

TEST_F(SettingsDlgTest, ListsEachKeyOnceWithAdvancedPagesAndNoAdvancedSwitch)
{
    const QList<FeatureSheet*> list = testPages();
    SettingsDlg dialog(list, QString());
    EXPECT_EQ(treeKeys(dialog), (QStringList{"a", "b"}));
    EXPECT_EQ(dialog.objectName(), QStringLiteral("SettingsDlg"));
    ASSERT_NE(dialog.advancedButton(), nullptr);
    // The dialog is never shown, so isVisible() would be false for any child; isHidden() tells
    // that the button itself was hidden. It stays checked, which goes with b being listed.
    EXPECT_TRUE(dialog.advancedButton()->isHidden());
    EXPECT_TRUE(dialog.advancedButton()->isChecked());
    // The page without Enabled is in the stack, not in the tree; its key opens the first page.
    auto* stack = dialog.findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
    EXPECT_GE(stack->indexOf(list.last()), 0);
    dialog.moveToSheet(QStringLiteral("c"));
    EXPECT_EQ(dialog.currentSheet(), list.first());
    // The second argument reaches the page that is entered: the test page records it in its
    // entered list.
    dialog.moveToSheet(QStringLiteral("b"), QStringLiteral("data"));
    EXPECT_EQ(dialog.currentSheet(), list.at(1));
    EXPECT_EQ(static_cast<TestPage*>(list.at(1))->entered.last(), QStringLiteral("data"));
    EXPECT_EQ(stack->currentWidget(), list.at(1));
}

TEST_F(SettingsDlgTest, NoteAndOkFollowThePagesStatus)
{
    const QList<FeatureSheet*> list = testPages();
    SettingsDlg dialog(list, QString());
    EXPECT_EQ(dialog.note()->text(), QStringLiteral("Ready!"));
    EXPECT_TRUE(ok(dialog)->isEnabled());

    static_cast<TestPage*>(list.at(1))->edit->clear();
    EXPECT_FALSE(ok(dialog)->isEnabled());
    EXPECT_EQ(dialog.note()->kinds(), Error);
    EXPECT_TRUE(dialog.note()->text().contains(QStringLiteral("Page b</b>: Enter a value")))
        << dialog.note()->text().toStdString();
    // A QDialog's result starts at 0, so a 0 after accept() means the dialog did not finish. The
    // Ok button is bypassed here: accept() has to refuse by itself.
    dialog.accept();
    EXPECT_EQ(dialog.result(), 0) << "OK is refused while a page reports an error";

    // Nothing is stored for b after the reset, so reloading puts its default text back, and that
    // clears the error.
    dialog.reloadContent();
    EXPECT_EQ(static_cast<TestPage*>(list.at(1))->edit->text(), QStringLiteral("default"));
    EXPECT_TRUE(ok(dialog)->isEnabled());
}

// OK and the note follow the same pages: a switched-off page blocks nothing,
// and a page that blocks is named even when it says nothing.
TEST_F(SettingsDlgTest, OkAndTheNoteFollowTheSamePages)
{
    constexpr quint16 checkable = SheetAttr::GroupTitled | SheetAttr::GroupCheckable;
    struct Silent : TestPage {
        Silent() : TestPage(QStringLiteral("silent"), 0, nullptr, QStringLiteral("pages")) {}
        quint32 completeStatus(QString& message) override
        {
            // The text goes into a local string and the caller's message stays untouched, while
            // the status bits are still returned: an error without words.
            QString unsaid;
            return TestPage::completeStatus(unsaid);
        }
    };
    auto* off = new TestPage(QStringLiteral("off"), checkable, nullptr, QStringLiteral("pages"), new QGroupBox);
    auto* silent = new Silent;
    SettingsDlg dialog({new TestPage(QStringLiteral("a"), 0, nullptr, QStringLiteral("pages")), off, silent}, QString());
    ASSERT_EQ(treeKeys(dialog), (QStringList{"a", "off", "silent"}));

    // Switched off first, then emptied: the page now holds an invalid value that must not count
    // until the group is checked again.
    off->groupBox()->setChecked(false);
    off->edit->clear();
    EXPECT_EQ(dialog.note()->text(), QStringLiteral("Ready!"));
    EXPECT_TRUE(ok(dialog)->isEnabled()) << "a switched-off page blocks nothing";
    off->groupBox()->setChecked(true);
    EXPECT_FALSE(ok(dialog)->isEnabled());
    EXPECT_TRUE(dialog.note()->text().contains(QStringLiteral("Page off</b>: Enter a value")));
    // Makes this page valid again, so that the silent page alone accounts for the disabled button
    // below.
    off->edit->setText(QStringLiteral("x"));

    silent->edit->clear();
    EXPECT_FALSE(ok(dialog)->isEnabled());
    EXPECT_TRUE(dialog.note()->isVisibleTo(&dialog));
    EXPECT_EQ(dialog.note()->kinds(), Error);
    EXPECT_TRUE(dialog.note()->text().contains(QStringLiteral("Page silent</b>"))) << dialog.note()->text().toStdString();
}

TEST_F(SettingsDlgTest, OkSavesTheListedPagesAndCancelOnlyTheDialog)
{
    pages().child(QStringLiteral("a")).writeAttribute(QStringLiteral("value"), QStringLiteral("stored"));
    {
        const QList<FeatureSheet*> list = testPages();
        SettingsDlg dialog(list, QString());
        EXPECT_EQ(static_cast<TestPage*>(list.first())->edit->text(), QStringLiteral("stored"));
        static_cast<TestPage*>(list.first())->edit->setText(QStringLiteral("typed"));
        dialog.moveToSheet(QStringLiteral("b"));
        dialog.reject();
    }
    // The typed text is gone after the cancel, but the dialog's own element has kept the current
    // page and the advanced state.
    EXPECT_EQ(stored(QStringLiteral("a")), QStringLiteral("stored"));
    const SettingsXmlElement own = SettingsXml::instance()->root().childByPath(QStringLiteral("dialogs/SettingsDlg"));
    EXPECT_EQ(own.readString({QStringLiteral("default"), QString()}), QStringLiteral("b"));
    EXPECT_TRUE(own.readBool({QStringLiteral("advanced"), false}));

    const QList<FeatureSheet*> list = testPages();
    SettingsDlg dialog(list, QString());
    EXPECT_EQ(dialog.currentSheet(), list.at(1)) << "opens on the remembered page";
    static_cast<TestPage*>(list.first())->edit->setText(QStringLiteral("typed"));
    static_cast<TestPage*>(list.last())->edit->setText(QStringLiteral("not listed"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    // A second document read from the same path shows that accept() wrote the file and did not
    // just change the shared document.
    SettingsXml reread(SettingsXml::instance()->path());
    EXPECT_EQ(reread.root().childByPath(QStringLiteral("pages/a")).readString({QStringLiteral("value"), QString()}),
              QStringLiteral("typed"));
    EXPECT_EQ(stored(QStringLiteral("c")), QString()) << "a page that is not enabled is not saved";
}

TEST_F(SettingsDlgTest, ShowSettingsRunsOnTheApplicationsPagesInOrder)
{
    Framework::Application* app = Framework::Application::instance();
    app->setEditorSheetFactory([](quint16 attributes) {
        return new TestPage(QStringLiteral("hex-editor"), attributes, nullptr, QStringLiteral("pages"));
    });
    const QList<FeatureSheet*> made = app->createPreferenceSheets();
    QStringList keys;
    for (FeatureSheet* page : made) {
        // Joins key and name: the test page has key "hex-editor" and was built with the name
        // "pages", giving "hex-editor:pages". An empty name leaves "general:".
        keys << page->key() + QLatin1Char(':') + page->name();
        EXPECT_EQ(page->sheetAttributes(), 0x034C) << page->key().toStdString();
        EXPECT_EQ(page->parentSheet(), nullptr);
    }
    // These sheets were made for inspection and went into no dialog, so the test deletes them.
    qDeleteAll(made);
    EXPECT_EQ(keys, (QStringList{"general:", "hex-editor:pages", "error-handling:processing"}));

    // The lambda given to setRunner captures nothing and forwards to this static function, which
    // can then be set to a lambda that captures the test's locals. Those references end with the
    // test, one more reason why TearDown removes the runner.
    static std::function<int(SettingsDlg&)> run;
    SettingsDlg::setRunner([](SettingsDlg& dialog) { return run(dialog); });
    QString opened;
    QStringList listed;
    run = [&](SettingsDlg& dialog) {
        opened = dialog.currentSheet() ? dialog.currentSheet()->key() : QString();
        listed = treeKeys(dialog);
        return int(QDialog::Rejected);
    };
    EXPECT_EQ(SettingsDlg::showSettings(QStringLiteral("error-handling")), int(QDialog::Rejected));
    EXPECT_EQ(opened, QStringLiteral("error-handling"));
    // Five keys against the three sheets made above: environment and sound also stand in the tree,
    // right after general.
    EXPECT_EQ(listed, (QStringList{"general", "environment", "sound", "hex-editor", "error-handling"}));
    // An unknown key falls back to the first page, as the key of the disabled page does in the
    // first test.
    SettingsDlg::showSettings(QStringLiteral("no-such-page"));
    EXPECT_EQ(opened, QStringLiteral("general"));
}

}
