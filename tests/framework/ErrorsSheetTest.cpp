/*
 * Checks how an ErrorsSheet carries its values between the form's controls and the XML settings.
 * Page owns the sheet and finds its controls by object name, while TaskSettings owns a settings
 * file in a temporary directory and can read it back from disk. A test typically writes attributes
 * under create-image/error-handling, loads them into a page, edits controls and saves, then
 * compares the file's text or the controls of a second page. The last test works on the shared
 * settings instance instead of a TaskSettings.
 */
#include "FrameworkTestApplication.h"
#include "TestPrinters.h"
#include "preferences/ErrorsSheet.h"

#include <QCheckBox>
#include <QDomDocument>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Framework::ErrorsSheet;

namespace {

// The page and its controls by their form names.
struct Page {
    explicit Page(const QString& name = QString()) : sheet(0x34C, nullptr, name) {}
    template <typename W>
    W* get(const char* name)
    {
        // The match needs both the object name and the widget class, so a control that changed its
        // type is reported as missing too.
        W* widget = sheet.findChild<W*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QRadioButton* radio(const char* name) { return get<QRadioButton>(name); }
    QCheckBox* check(const char* name) { return get<QCheckBox>(name); }
    QSpinBox* spin(const char* name) { return get<QSpinBox>(name); }
    QLineEdit* rate() { return get<QLineEdit>("txtSpeedLimit"); }
    QGroupBox* speedGroup() { return get<QGroupBox>("groupSpeedLimit"); }

    ErrorsSheet sheet;
};

// A task's settings in a document of its own, and that document as written.
struct TaskSettings {
    TaskSettings() : settings(dir.filePath(QStringLiteral("task.xml"))) {}
    SettingsXmlElement task() { return settings.root().child(QStringLiteral("create-image")); }
    // Parses the file from disk again, so the assertions see what was really written and not the
    // tree held in memory. The path starts below the document element. If the file can't be opened
    // or a part doesn't exist, the result is a null element whose attributes read as empty text,
    // and the comparison fails without a crash.
    QDomElement written(const QString& path)
    {
        QFile file(settings.path());
        QDomDocument document;
        if (file.open(QIODevice::ReadOnly))
            document.setContent(&file);
        QDomElement element = document.documentElement();
        for (const QString& part : path.split(QLatin1Char('/')))
            element = element.firstChildElement(part);
        return element;
    }
    // Must stay declared before settings: members are built in declaration order, and the settings
    // path is taken from this directory.
    QTemporaryDir dir;
    SettingsXml settings;
};

TEST(ErrorsSheet, DefaultsAreLoadedAndSavedInTheTaskElement)
{
    TaskSettings store;
    // The only value stored beforehand. Everything else the page shows below is therefore a
    // default, and finding 4500 again after the save shows that the stored timeout is carried
    // through.
    store.task().child(QStringLiteral("error-handling")).writeAttribute(QStringLiteral("timeout"), 4500);
    Page page;
    page.sheet.loadXml(store.task());
    EXPECT_TRUE(page.radio("rbAbortFailed")->isChecked());
    EXPECT_EQ(page.spin("spinRetryAttempt")->value(), 3);
    EXPECT_EQ(page.spin("spinErrorLimit")->value(), 10);
    EXPECT_EQ(page.spin("spinSkipSectors")->value(), 512);
    EXPECT_FALSE(page.check("chkLockSource")->isChecked());
    EXPECT_TRUE(page.check("chkIgnoreLockErrors")->isChecked());
    EXPECT_EQ(page.rate()->text(), QStringLiteral("3")) << "below the validator's range and kept";

    page.sheet.saveXml(store.task(), true);
    const QDomElement saved = store.written(QStringLiteral("create-image/error-handling"));
    // Compared as the text in the file: the selected rbAbortFailed is stored as 1, and check boxes
    // as true or false.
    const std::pair<const char*, const char*> attributes[] = {
        {"abort", "1"}, {"retries", "3"}, {"limit", "10"}, {"skip", "512"}, {"lock-disk", "false"}, {"timeout", "4500"}};
    for (const auto& [name, value] : attributes)
        EXPECT_EQ(saved.attribute(QLatin1String(name)), QLatin1String(value)) << name;
    const QDomElement ignore = saved.firstChildElement(QStringLiteral("ignore"));
    // These names must match the file letter for letter; any other spelling would read an absent
    // attribute as empty text.
    for (const char* name : {"lock", "read", "write", "prceding"})
        EXPECT_EQ(ignore.attribute(QLatin1String(name)), QStringLiteral("true")) << name;
    const QDomElement filter = saved.firstChildElement(QStringLiteral("error-rw-filter"));
    EXPECT_EQ(filter.attribute(QStringLiteral("use")), QStringLiteral("false"));
    // The limit is written even though use is false, so switching the filter off doesn't lose it.
    EXPECT_EQ(filter.attribute(QStringLiteral("rw-limt")), QStringLiteral("3"));
}

TEST(ErrorsSheet, AbortScopeOutsideTheChoicesFallsBackToTheDefault)
{
    struct Case {
        const char* stored;
        const char* selected;
        const char* saved;
    };
    // 0, 1 and 2 select their own button. The numbers 3 and 4294967295 lie outside the choices, so
    // rbAbortFailed is selected and 1 is saved. Text that is no number, such as x, ends up as 0
    // and so selects rbAbortAll, not the default.
    const Case cases[] = {
        {"0", "rbAbortAll", "0"},    {"1", "rbAbortFailed", "1"},    {"2", "rbAbortIgnore", "2"},
        {"3", "rbAbortFailed", "1"}, {"4294967295", "rbAbortFailed", "1"}, {"x", "rbAbortAll", "0"},
    };
    for (const Case& c : cases) {
        // A new store and page for each case, so a button left checked by the previous case can't
        // make this one pass.
        TaskSettings store;
        store.task().child(QStringLiteral("error-handling")).writeAttribute(QStringLiteral("abort"), QString::fromLatin1(c.stored));
        Page page;
        page.sheet.loadXml(store.task());
        EXPECT_TRUE(page.radio(c.selected)->isChecked()) << c.stored;
        page.sheet.saveXml(store.task(), true);
        EXPECT_EQ(store.written(QStringLiteral("create-image/error-handling")).attribute(QStringLiteral("abort")),
                  QLatin1String(c.saved))
            << c.stored << ": never saved as \"ignore errors\" by accident";
    }

    // A page that was never loaded has no choice and saves the default.
    TaskSettings store;
    Page fresh;
    fresh.sheet.saveXml(store.task(), true);
    EXPECT_EQ(store.written(QStringLiteral("create-image/error-handling")).attribute(QStringLiteral("abort")),
              QStringLiteral("1"));
}

TEST(ErrorsSheet, EditedValuesRoundTripAndHiddenOnesSurvive)
{
    TaskSettings store;
    // Every value stored here differs from its default (1024 against 512, false against true, true
    // against false, 40 against 3), so a page that fell back to defaults would be noticed.
    const SettingsXmlElement stored = store.task().child(QStringLiteral("error-handling"));
    stored.writeAttribute(QStringLiteral("skip"), 1024);
    stored.child(QStringLiteral("ignore")).writeAttribute(QStringLiteral("prceding"), false);
    stored.child(QStringLiteral("error-rw-filter")).writeAttribute(QStringLiteral("use"), true);
    stored.child(QStringLiteral("error-rw-filter")).writeAttribute(QStringLiteral("rw-limt"), 40);

    Page page;
    // isHidden is true only for widgets hidden explicitly. The page is never shown here, so
    // isVisible would be false for every control and prove nothing.
    EXPECT_TRUE(page.get<QLabel>("label_4")->isHidden());
    EXPECT_TRUE(page.spin("spinSkipSectors")->isHidden());
    EXPECT_TRUE(page.check("chkIgnorePreceding")->isHidden());
    EXPECT_TRUE(page.speedGroup()->isHidden());
    page.sheet.loadXml(store.task());
    page.radio("rbAbortAll")->setChecked(true);
    page.spin("spinRetryAttempt")->setValue(7);
    page.spin("spinErrorLimit")->setValue(200);  // clamped to 128
    page.check("chkLockSource")->setChecked(true);
    page.check("chkIgnoreWriteErrors")->setChecked(false);
    page.sheet.saveXml(store.task(), true);

    // A second page has no widget state from the first, so what it shows must have come through
    // the settings.
    Page again;
    again.sheet.loadXml(store.task());
    EXPECT_TRUE(again.radio("rbAbortAll")->isChecked());
    EXPECT_EQ(again.spin("spinRetryAttempt")->value(), 7);
    EXPECT_EQ(again.spin("spinErrorLimit")->value(), 128);
    EXPECT_TRUE(again.check("chkLockSource")->isChecked());
    EXPECT_FALSE(again.check("chkIgnoreWriteErrors")->isChecked());
    // The first page never touched this control or the other hidden ones; their values survived
    // only because loading fills hidden controls and saving writes them back.
    EXPECT_EQ(again.spin("spinSkipSectors")->value(), 1024);
    EXPECT_FALSE(again.check("chkIgnorePreceding")->isChecked());
    // The group's check state stands for the use attribute, and the line edit for rw-limt.
    EXPECT_TRUE(again.speedGroup()->isChecked());
    EXPECT_EQ(again.rate()->text(), QStringLiteral("40"));

    // Resets the hidden controls as well as the visible ones, but only in the widgets.
    again.sheet.resetDefaults();
    EXPECT_TRUE(again.radio("rbAbortFailed")->isChecked());
    EXPECT_EQ(again.spin("spinSkipSectors")->value(), 512);
    EXPECT_TRUE(again.check("chkIgnorePreceding")->isChecked());
    EXPECT_FALSE(again.speedGroup()->isChecked());
    EXPECT_EQ(again.rate()->text(), QStringLiteral("3"));
    EXPECT_EQ(store.written(QStringLiteral("create-image/error-handling")).attribute(QStringLiteral("skip")),
              QStringLiteral("1024"))
        << "nothing is written until the page is saved";

    // setText bypasses the line edit's validator, so text that is no number can reach the save; it
    // is written as 0.
    again.rate()->setText(QStringLiteral("fast"));
    again.sheet.saveXml(store.task(), true);
    EXPECT_EQ(store.written(QStringLiteral("create-image/error-handling/error-rw-filter"))
                  .attribute(QStringLiteral("rw-limt")),
              QStringLiteral("0"));
}

TEST(ErrorsSheet, ControlsFollowTheChoices)
{
    Page page;
    // Gives the page a known start, with rbAbortFailed selected and the lock off. The spy is
    // attached afterwards, so signals sent while the defaults are set don't count.
    page.sheet.resetDefaults();
    QSignalSpy changes(&page.sheet, &FeatureSheet::completeChanged);

    page.radio("rbAbortIgnore")->setChecked(true);
    // Called after each change, before the enabled states are read.
    page.sheet.updateControls(&page.sheet);
    EXPECT_FALSE(page.spin("spinErrorLimit")->isEnabled());
    EXPECT_FALSE(page.get<QLabel>("lblErrorLimit")->isEnabled());
    page.radio("rbAbortAll")->setChecked(true);
    page.sheet.updateControls(&page.sheet);
    EXPECT_TRUE(page.spin("spinErrorLimit")->isEnabled());

    page.check("chkLockSource")->setChecked(true);
    page.sheet.updateControls(&page.sheet);
    EXPECT_TRUE(page.check("chkIgnoreLockErrors")->isEnabled());
    page.check("chkLockSource")->setChecked(false);
    page.sheet.updateControls(&page.sheet);
    EXPECT_FALSE(page.check("chkIgnoreLockErrors")->isEnabled());
    EXPECT_TRUE(page.check("chkIgnoreLockErrors")->isChecked()) << "disabling keeps the check state";

    // The move from rbAbortIgnore to rbAbortAll counts once, although two buttons toggle; with the
    // first selection and the two lock changes that makes four.
    EXPECT_EQ(changes.count(), 4) << "abort-ignore on and off, lock on and off";
    QString message;
    EXPECT_EQ(page.sheet.completeStatus(message) & 0x3C0, 0u);
    EXPECT_TRUE(message.isEmpty());
}

TEST(ErrorsSheet, PreferencesPageEditsTheProcessingElement)
{
    // The name given to the constructor picks the element that load and save use when they get no
    // element of their own: the values end up in processing/error-handling.
    Page page(QStringLiteral("processing"));
    EXPECT_EQ(page.sheet.key(), QStringLiteral("error-handling"));
    EXPECT_EQ(page.sheet.title(), QStringLiteral("Error Handling"));
    page.sheet.load();
    page.spin("spinRetryAttempt")->setValue(9);
    page.sheet.save();

    // Read from disk, so the test also shows that save without arguments writes the file.
    QFile file(SettingsXml::instance()->path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QDomDocument written;
    ASSERT_TRUE(written.setContent(&file));
    EXPECT_EQ(written.documentElement()
                  .firstChildElement(QStringLiteral("processing"))
                  .firstChildElement(QStringLiteral("error-handling"))
                  .attribute(QStringLiteral("retries")),
              QStringLiteral("9"));
}

}
