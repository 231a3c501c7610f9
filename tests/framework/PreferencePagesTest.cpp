/*
 * Tests the preference and option sheets by driving their child widgets, found by object name, and
 * then reading back the widgets, the settings document or the file it was saved to. Many tests own
 * a Store, while the sound tests and the one for resetting dialogs also work on the program's own
 * SettingsXml and SoundPlayer. The help controller and the feature bits are shared too; they are
 * set before a sheet is built and put back afterwards, because the sheet chooses its contents from
 * them.
 */
#include "FrameworkTestApplication.h"
#include "ComponentInfo.h"
#include "IHelpController.h"
#include "SmartRulesCtrl.h"
#include "Sounds.h"
#include "TestPrinters.h"
#include "TunePickerCtrl.h"
#include "preferences/EnvironmentSheet.h"
#include "preferences/ErrorsSheet.h"
#include "preferences/SettingsDlg.h"
#include "preferences/SmartFilterSheet.h"
#include "preferences/SoundSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using Framework::EnvironmentSheet;
using Framework::SmartFilterSheet;
using Framework::SoundSheet;

namespace {

// A settings document of its own; `reread` is its file as written.
struct Store {
    Store() : settings(dir.filePath(QStringLiteral("settings.xml"))) {}
    // Supplies elements the document does not have yet, so a test can write below a path in a new
    // document at once.
    SettingsXmlElement at(const QString& path) { return settings.root().childByPath(path); }
    // Declared before settings, because members are built in this order and the file's path comes
    // from the folder. The folder is also removed last.
    QTemporaryDir dir;
    SettingsXml settings;
};

template <typename W>
W* child(QWidget& page, const char* name)
{
    // The function returns a value, so it cannot use ASSERT_NE. A wrong name is reported here,
    // before the caller uses the null pointer.
    W* widget = page.findChild<W*>(QLatin1String(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Keeps the list order, so a comparison also catches a moved or repeated item.
QList<QVariant> itemData(const QComboBox* box)
{
    QList<QVariant> data;
    for (int i = 0; i < box->count(); ++i)
        data << box->itemData(i);
    return data;
}

// A help controller that offers the given sources.
class Help : public Framework::IHelpController {
public:
    explicit Help(quint32 sources) : m_sources(sources) {}
    void showHelp(const QString&, bool) override {}
    quint32 attributes() const override { return m_sources; }

private:
    quint32 m_sources;
};

// Installs a help controller for the current scope. It stands before the page in a test, so that
// the page finds the sources when it is built and is destroyed before the controller is taken
// away.
struct WithHelp {
    explicit WithHelp(quint32 sources) { Framework::Application::instance()->setHelpController(new Help(sources)); }
    ~WithHelp() { Framework::Application::instance()->setHelpController(nullptr); }
};

// ---------------------------------------------------------------------------
// Environment

TEST(EnvironmentSheet, CombosListTheirChoicesOnce)
{
    WithHelp help(1 | 4 | 8);
    EnvironmentSheet page(0x34C);
    auto* style = child<QComboBox>(page, "cboGUIStyle");
    ASSERT_GT(style->count(), 0);
    EXPECT_EQ(style->itemText(0), QStringLiteral("Dark theme"));
    QStringList shown;
    for (int i = 0; i < style->count(); ++i)
        shown << style->itemText(i);
    EXPECT_EQ(shown.count(QStringLiteral("Dark theme")), 1) << "the theme of that name is not listed again";
    // The order is the page's own. Other tests rely on it when they choose by index: index 0 is 2,
    // and index 3 is 49.
    EXPECT_EQ(itemData(child<QComboBox>(page, "cboToolbarStyle")), (QList<QVariant>{2, 50, 90, 49, 1}));
    EXPECT_EQ(child<QComboBox>(page, "cboToolbarStyle")->itemText(2), QStringLiteral("Large Icons, with text under icon"));
    auto* source = child<QComboBox>(page, "cboHelpSource");
    // Sources 1, 4 and 8 are offered, yet 8 is listed ahead of 4, so the list does not follow the
    // bit values.
    EXPECT_EQ(itemData(source), (QList<QVariant>{1, 8, 4}));
    EXPECT_EQ(source->itemText(0), QStringLiteral("Help file document (PDF)"));
    EXPECT_EQ(child<QPushButton>(page, "btnResetDialogs")->text(), QStringLiteral("Reset All &Dialogs"));
}

TEST(EnvironmentSheet, LoadPicksTheStoredItemOrTheFirst)
{
    // Nothing stored and an unknown value differ. Without stored values the defaults 90 and 8 are
    // shown, which are not the first items. The stored toolbar "7" matches no item and source "4"
    // is not offered by 1 | 8, so both combos fall back to their first item, 2 and 1.
    const struct {
        const char* style;       // null: not stored
        const char* toolbar;
        const char* source;
        const char* shownStyle;
        int shownToolbar;
        int shownSource;
    } cases[] = {
        {nullptr, nullptr, nullptr, "Dark theme", 90, 8},
        {"No such theme", "7", "4", "Dark theme", 2, 1},
        {"Dark theme", "49", "1", "Dark theme", 49, 1},
    };
    // Source 4 is left out on purpose, since the second case stores it as a source that is not
    // available.
    WithHelp help(1 | 8);
    for (const auto& c : cases) {
        Store store;
        const SettingsXmlElement general = store.at(QStringLiteral("general"));
        if (c.style)
            general.child(QStringLiteral("environment")).writeAttribute(QStringLiteral("style"), QLatin1String(c.style));
        if (c.toolbar)
            general.child(QStringLiteral("environment")).writeAttribute(QStringLiteral("toolbar"), QLatin1String(c.toolbar));
        if (c.source)
            general.child(QStringLiteral("help")).writeAttribute(QStringLiteral("src"), QLatin1String(c.source));
        EnvironmentSheet page(0x34C);
        page.loadXml(general);
        EXPECT_EQ(child<QComboBox>(page, "cboGUIStyle")->currentText(), QLatin1String(c.shownStyle));
        EXPECT_EQ(child<QComboBox>(page, "cboToolbarStyle")->currentData().toInt(), c.shownToolbar);
        EXPECT_EQ(child<QComboBox>(page, "cboHelpSource")->currentData().toInt(), c.shownSource);
        EXPECT_TRUE(child<QCheckBox>(page, "chkNotifyEnd")->isChecked()) << "bit 63 of the default mask";
    }
}

TEST(EnvironmentSheet, WithoutHelpSourcesTheHelpComboIsEmpty)
{
    // No WithHelp here: the page must still be built and loaded when there is no help source at
    // all.
    Store store;
    EnvironmentSheet page(0x34C);
    page.loadXml(store.at(QStringLiteral("general")));
    EXPECT_EQ(child<QComboBox>(page, "cboHelpSource")->count(), 0);
}

TEST(EnvironmentSheet, SavingChangesOnlyTheNotificationBitOfTheMask)
{
    // The notification is bit 63, and the other bits must survive. 9223372036854775809 is bit 63
    // plus 1, so switching it off leaves 1; a stored 1 with the notification on gives
    // 0x8000000000000001. Without a stored mask the default has bits 63 and 62, so switching off
    // leaves 0x4000000000000000.
    const struct {
        const char* stored;   // null: no "mask"
        bool notify;
        quint64 saved;
    } cases[] = {
        {nullptr, false, 0x4000000000000000ull},
        {nullptr, true, 0xC000000000000000ull},
        {"9223372036854775809", false, 1},          // 0x8000000000000001
        {"1", true, 0x8000000000000001ull},
        {"4611686018427387904", false, 0x4000000000000000ull},
    };
    for (const auto& c : cases) {
        Store store;
        const SettingsXmlElement processing = store.at(QStringLiteral("processing"));
        if (c.stored)
            processing.writeAttribute(QStringLiteral("mask"), QLatin1String(c.stored));
        // A child element with an attribute of the same name; its 5 must stay, which shows that
        // the page writes to "processing" itself.
        processing.child(QStringLiteral("create-image")).writeAttribute(QStringLiteral("mask"), QStringLiteral("5"));
        EnvironmentSheet page(0x34C);
        // The page is handed "general", but the mask it edits lives in the sibling element
        // "processing".
        page.loadXml(store.at(QStringLiteral("general")));
        child<QCheckBox>(page, "chkNotifyEnd")->setChecked(c.notify);
        child<QComboBox>(page, "cboToolbarStyle")->setCurrentIndex(3);
        page.saveXml(store.at(QStringLiteral("general")), true);

        // A second document read from the same path shows what reached the disk, not what is only
        // in memory.
        SettingsXml reread(store.settings.path());
        const SettingsXmlElement saved = reread.root().child(QStringLiteral("processing"));
        EXPECT_EQ(saved.readUInt64({QStringLiteral("mask"), 0}), c.saved) << (c.stored ? c.stored : "none");
        EXPECT_EQ(saved.child(QStringLiteral("create-image")).readString({QStringLiteral("mask"), QString()}),
                  QStringLiteral("5"));
        const SettingsXmlElement environment = reread.root().childByPath(QStringLiteral("general/environment"));
        EXPECT_EQ(environment.readUInt16({QStringLiteral("toolbar"), 0}), 49);
        // The style was neither stored nor changed by the test; saving writes the item shown.
        EXPECT_EQ(environment.readString({QStringLiteral("style"), QString()}), QStringLiteral("Dark theme"));
    }
}

TEST(EnvironmentSheet, ResetDefaultsSelectsTheDefaultItems)
{
    WithHelp help(1 | 8);
    EnvironmentSheet page(0x34C);
    // Index 0 is 2 in the toolbar combo and 1 in the help combo, so both really leave their
    // defaults of 90 and 8 before the reset.
    child<QComboBox>(page, "cboToolbarStyle")->setCurrentIndex(0);
    child<QComboBox>(page, "cboHelpSource")->setCurrentIndex(0);
    child<QCheckBox>(page, "chkNotifyEnd")->setChecked(false);
    page.resetDefaults();
    EXPECT_EQ(child<QComboBox>(page, "cboGUIStyle")->currentText(), QStringLiteral("Dark theme"));
    EXPECT_EQ(child<QComboBox>(page, "cboToolbarStyle")->currentData().toInt(), 90);
    EXPECT_EQ(child<QComboBox>(page, "cboHelpSource")->currentData().toInt(), 8);
    EXPECT_TRUE(child<QCheckBox>(page, "chkNotifyEnd")->isChecked());
}

TEST(EnvironmentSheet, ResetDialogsIsSavedAtOnceEvenWhenThePreferencesAreCancelled)
{
    // The program's own document, since the button acts on that one and not on an element handed
    // to the page.
    SettingsXml* settings = SettingsXml::instance();
    const SettingsXmlElement root = settings->root();
    root.childByPath(QStringLiteral("dialogs/FeatureTaskDlg")).writeAttribute(QStringLiteral("show"), false);
    // An attribute beside "show" that has to survive, as the reset removes the "show" mark and not
    // the stored size.
    root.childByPath(QStringLiteral("dialogs/NetworkShareDlg")).writeAttribute(QStringLiteral("width"), 300);
    root.childByPath(QStringLiteral("dialogs/NetworkShareDlg")).writeAttribute(QStringLiteral("show"), false);
    root.child(QStringLiteral("welcome")).writeAttribute(QStringLiteral("show"), false);
    root.childByPath(QStringLiteral("messages/group")).writeAttribute(QStringLiteral("key"), false);
    // Puts the marks into the file first; otherwise their absence in the file below would prove
    // nothing.
    settings->save();

    SettingsDlg dialog(Framework::Application::instance()->createPreferenceSheets(), QStringLiteral("environment"));
    ASSERT_NE(dialog.currentSheet(), nullptr);
    EXPECT_EQ(dialog.currentSheet()->key(), QStringLiteral("environment"));
    child<QPushButton>(dialog, "btnResetDialogs")->click();
    // The file is read only after the dialog was cancelled, so the removal must not wait for the
    // preferences to be accepted.
    dialog.reject();

    SettingsXml reread(settings->path());
    const SettingsXmlElement saved = reread.root();
    // Looked up with plain QDom calls, because child() and childByPath() supply missing elements
    // and would hide that one is absent.
    const QDomElement dialogs = saved.element().firstChildElement(QStringLiteral("dialogs"));
    EXPECT_FALSE(dialogs.firstChildElement(QStringLiteral("FeatureTaskDlg")).hasAttribute(QStringLiteral("show")));
    const QDomElement shares = dialogs.firstChildElement(QStringLiteral("NetworkShareDlg"));
    EXPECT_FALSE(shares.hasAttribute(QStringLiteral("show")));
    EXPECT_EQ(shares.attribute(QStringLiteral("width")), QStringLiteral("300"));
    EXPECT_FALSE(saved.element().firstChildElement(QStringLiteral("welcome")).hasAttribute(QStringLiteral("show")));
    // The message answers go as a whole element, whereas "welcome" and the dialogs lose only their
    // "show" attribute.
    EXPECT_TRUE(saved.element().firstChildElement(QStringLiteral("messages")).isNull());
}

// ---------------------------------------------------------------------------
// Tune picker and sound page

class SoundPageTest : public ::testing::Test {
protected:
    // The player, its settings and the list of played sounds belong to the whole program, so they
    // are reset before a test, against what earlier tests left, and after it, for the later ones.
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        SettingsXml::instance()->rootChild(QStringLiteral("general")).removeChildren(QStringLiteral("sound"));
        SoundPlayer::instance()->resetDefaults();
        FrameworkTestApplication::instance()->platform().sounds.played.clear();
    }
    static SoundPlayer::Tune tune(const QString& file, bool withUser = true)
    {
        // A copy of the success event's record, so changing the file or the choices here does not
        // reach the player.
        SoundPlayer::Tune record = SoundPlayer::instance()->events().value(SoundSuccess);
        record.file = file;
        // The last choice is the user's own entry; without it a file outside the list has no item
        // to go to.
        if (!withUser)
            record.choices.removeLast();
        return record;
    }
};

TEST_F(SoundPageTest, ThePickerShowsTheCurrentTuneOrTheUsersFile)
{
    TunePickerCtrl picker;
    EXPECT_EQ(picker.label()->text(), QStringLiteral("Sound:"));
    picker.setTunes(tune(QStringLiteral(":/tunes/done/digi1")));
    EXPECT_EQ(picker.combo()->currentText(), QStringLiteral("Digi blip"));
    EXPECT_FALSE(picker.combo()->isEditable());
    // isHidden() tells whether the button itself was hidden. The picker is never shown in this
    // test, so isVisible() would be false for every button.
    EXPECT_TRUE(picker.browseButton()->isHidden());
    EXPECT_TRUE(picker.playButton()->isEnabled());
    EXPECT_EQ(picker.selectedTune(), QStringLiteral(":/tunes/done/digi1"));

    // A file that is not among the choices selects the user's entry, whose data is "UDS", and
    // becomes its editable text.
    picker.setTunes(tune(QStringLiteral("sounds/mine.wav")));
    EXPECT_EQ(picker.combo()->currentData().toString(), QStringLiteral("UDS"));
    EXPECT_EQ(picker.combo()->currentText(), QStringLiteral("sounds/mine.wav"));
    EXPECT_TRUE(picker.combo()->isEditable());
    EXPECT_FALSE(picker.browseButton()->isHidden());
    EXPECT_EQ(picker.selectedTune(), QStringLiteral("sounds/mine.wav"));

    // An empty file name is a choice of its own, "None", and not a missing selection.
    picker.setTunes(tune(QString()));
    EXPECT_EQ(picker.combo()->currentText(), QStringLiteral("None"));
    EXPECT_FALSE(picker.playButton()->isEnabled()) << "silence has nothing to play";
    EXPECT_EQ(picker.selectedTune(), QString());

    picker.setTunes(tune(QStringLiteral("x.wav"), false));
    EXPECT_EQ(picker.combo()->currentIndex(), -1);
    EXPECT_FALSE(picker.playButton()->isEnabled());
}

TEST_F(SoundPageTest, TheUsersEntryStartsEmptyAndPlaysWhatIsTyped)
{
    TunePickerCtrl picker;
    picker.setTunes(tune(QStringLiteral(":/tunes/done/chime1")));
    // Created after setTunes, so the signals counted come from the change of entry alone.
    QSignalSpy changed(&picker, &TunePickerCtrl::completeChanged);
    picker.combo()->setCurrentIndex(picker.combo()->findData(QStringLiteral("UDS")));
    EXPECT_GE(changed.count(), 1);
    // The earlier tune is not carried over into the edit field, and with nothing typed there is
    // nothing to play.
    EXPECT_EQ(picker.combo()->currentText(), QString());
    EXPECT_FALSE(picker.playButton()->isEnabled());
    picker.combo()->lineEdit()->setText(QStringLiteral(":/tunes/error/pad"));
    EXPECT_TRUE(picker.playButton()->isEnabled());

    // Switched off only around the click; the player is shared by all tests.
    SoundPlayer::instance()->setTunesEnabled(false);
    picker.playButton()->click();
    SoundPlayer::instance()->setTunesEnabled(true);
    EXPECT_EQ(FrameworkTestApplication::instance()->platform().sounds.played,
              QStringList{QStringLiteral(":/tunes/error/pad")})
        << "played although the tunes are switched off";
}

TEST_F(SoundPageTest, PickersStandFromSuccessToFailure)
{
    SoundSheet page(0x37C);
    QStringList captions;
    auto* tunes = child<QGroupBox>(page, "groupDefault")->layout();
    // Goes through the layout instead of findChildren, since the order on the page is what is
    // tested. Items without a widget and other widgets give a null cast and are skipped.
    for (int i = 0; i < tunes->count(); ++i) {
        if (auto* picker = qobject_cast<TunePickerCtrl*>(tunes->itemAt(i)->widget()))
            captions << picker->label()->text();
    }
    EXPECT_EQ(captions, (QStringList{"Success:", "With Warnings:", "With Errors:", "Failure:"}));
    // These two events have no picker on this page; picker() answers null for them.
    EXPECT_EQ(page.picker(SoundWelcome), nullptr);
    EXPECT_EQ(page.picker(SoundExit), nullptr);
    EXPECT_TRUE(page.groupBox()->isCheckable());
    EXPECT_EQ(page.groupBox()->title(), QStringLiteral("Use Sound Notifications"));
}

TEST_F(SoundPageTest, AUserEntryWithoutAFileIsAnError)
{
    SoundSheet page(0x37C);
    QString message;
    // The built-in tunes are valid from the start, so an untouched page reports no error.
    EXPECT_EQ(page.completeStatus(message) & WidgetStatus::Error, 0u);
    EXPECT_EQ(message, QString());

    const auto chooseUser = [&](int event) {
        QComboBox* combo = page.picker(event)->combo();
        combo->setCurrentIndex(combo->findData(QStringLiteral("UDS")));
    };
    chooseUser(SoundWithErrors);
    page.groupBox()->setChecked(false);
    EXPECT_NE(page.completeStatus(message) & WidgetStatus::Error, 0u) << "also while the tunes are off";
    EXPECT_EQ(message, QStringLiteral("'With Errors:' Select proper predefined sound or valid media file name."));

    chooseUser(SoundSuccess);
    // completeStatus appends to the message, so the text of the previous call has to go first.
    message.clear();
    page.completeStatus(message);
    // The texts are joined without a separator and follow the event numbers, not the page: "With
    // Errors" is 3 and "Success" is 5 in the ids saved by the next test.
    EXPECT_EQ(message, QStringLiteral("'With Errors:' Select proper predefined sound or valid media file name."
                                      "'Success:' Select proper predefined sound or valid media file name."));

    // Blanks alone count as no file name, while any other text passes without this test creating
    // such a file.
    page.picker(SoundWithErrors)->combo()->lineEdit()->setText(QStringLiteral("  "));
    page.picker(SoundSuccess)->combo()->lineEdit()->setText(QStringLiteral("done.wav"));
    message.clear();
    page.completeStatus(message);
    EXPECT_EQ(message, QStringLiteral("'With Errors:' Select proper predefined sound or valid media file name."));
}

TEST_F(SoundPageTest, SavingWritesEveryPickerAndKeepsThePlayersAttributes)
{
    Store store;
    const SettingsXmlElement sound = store.at(QStringLiteral("general/sound"));
    sound.writeAttribute(QStringLiteral("effects"), true);
    sound.writeAttribute(QStringLiteral("volume"), 7);
    // An entry with an id that no picker here stands for. It is missing from the tunes expected
    // below, so saving replaces the tune elements as a set while the attributes stay.
    sound.appendChild(QStringLiteral("tune")).writeAttribute(QStringLiteral("id"), 0);
    sound.writeAttribute(QStringLiteral("tunes"), true);

    SoundSheet page(0x37C);
    page.loadXml(store.at(QStringLiteral("general")));
    EXPECT_TRUE(page.groupBox()->isChecked());
    page.groupBox()->setChecked(false);
    QComboBox* failure = page.picker(SoundFailure)->combo();
    // "None" is saved as an element with empty text, not left out: id 2 below has an empty string.
    failure->setCurrentIndex(failure->findText(QStringLiteral("None")));
    QComboBox* warnings = page.picker(SoundWithWarnings)->combo();
    warnings->setCurrentIndex(warnings->findData(QStringLiteral("UDS")));
    warnings->lineEdit()->setText(QStringLiteral("../tunes/mine.wav"));
    page.saveXml(store.at(QStringLiteral("general")), true);

    SettingsXml reread(store.settings.path());
    const QDomElement saved = reread.root().childByPath(QStringLiteral("general/sound")).element();
    EXPECT_EQ(saved.attribute(QStringLiteral("tunes")), QStringLiteral("false"));
    EXPECT_EQ(saved.attribute(QStringLiteral("effects")), QStringLiteral("true"));
    EXPECT_EQ(saved.attribute(QStringLiteral("volume")), QStringLiteral("7"));
    // Keyed by id, so the comparison does not depend on the order of the elements in the file.
    QMap<int, QString> tunes;
    for (QDomElement e = saved.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        EXPECT_EQ(e.tagName(), QStringLiteral("tune"));
        tunes.insert(e.attribute(QStringLiteral("id")).toInt(), e.text());
    }
    // Ids 3 and 5 were never touched and are written too, with the tunes the pickers showed.
    EXPECT_EQ(tunes, (QMap<int, QString>{{2, QString()},
                                         {3, QStringLiteral(":/tunes/error/digi")},
                                         {4, QStringLiteral("../tunes/mine.wav")},
                                         {5, QStringLiteral(":/tunes/done/chime1")}}));
}

TEST_F(SoundPageTest, ResetDefaultsPutsThePlayersTunesBack)
{
    // Changed in the player before the page is built, as the page takes its tunes from there.
    SoundPlayer::instance()->events()[SoundSuccess].file = QStringLiteral(":/tunes/done/pad");
    SoundSheet page(0x37C);
    EXPECT_EQ(page.picker(SoundSuccess)->selectedTune(), QStringLiteral(":/tunes/done/pad"));
    page.groupBox()->setChecked(false);
    // Resets the player at once and not only the widgets, which is why both are compared below.
    page.resetDefaults();
    EXPECT_TRUE(page.groupBox()->isChecked());
    EXPECT_EQ(SoundPlayer::instance()->events().value(SoundSuccess).file, QStringLiteral(":/tunes/done/chime1"));
    EXPECT_EQ(page.picker(SoundSuccess)->selectedTune(), QStringLiteral(":/tunes/done/chime1"));
}

// ---------------------------------------------------------------------------
// S.M.A.R.T. rules and the S.M.A.R.T. filter page

QString savedHex(SmartRulesCtrl& rules, Store& store)
{
    // Saving replaces the content of the element in the store as well, so a later loadXml from the
    // same store reads this choice.
    rules.saveXml(store.at(QStringLiteral("task")), true);
    SettingsXml reread(store.settings.path());
    return reread.root().childByPath(QStringLiteral("task/error-smart-filter")).text();
}

TEST(SmartRulesCtrl, ChoicesAreStoredAsHexBytes)
{
    Store store;
    SmartRulesCtrl rules;
    // Two lower-case hex digits for each attribute id, with no separator: 05 0a c5 c6 c8 fa e7
    // makes seven ids.
    EXPECT_EQ(savedHex(rules, store), QStringLiteral("050ac5c6c8fae7"));
    EXPECT_EQ(SmartRulesCtrl::countChecked(&rules), 7);

    QSignalSpy changed(&rules, &SmartRulesCtrl::completeChanged);
    rules.selectAll();
    // One signal for the whole change, not one for each row that was checked.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(savedHex(rules, store), QStringLiteral("03050ac5c6070dbbc8c9fa0409c0f0c7dde7"));
    rules.uncheckAll();
    EXPECT_EQ(SmartRulesCtrl::countChecked(&rules), 0);
    EXPECT_EQ(savedHex(rules, store), QString());

    // Ids no row shows stay chosen until the user changes a check box.
    store.at(QStringLiteral("task/error-smart-filter")).setText(QStringLiteral("c505ff"));
    rules.loadXml(store.at(QStringLiteral("task")));
    // Three ids were stored, but ff has no row, so only the rows for c5 and 05 are checked. Saving
    // without a change still writes all three in their stored order.
    EXPECT_EQ(SmartRulesCtrl::countChecked(&rules), 2);
    EXPECT_EQ(savedHex(rules, store), QStringLiteral("c505ff"));
    QTreeWidgetItem* spinUp = rules.topLevelItem(0)->child(0);
    ASSERT_EQ(spinUp->data(0, Qt::UserRole).toInt(), 3);
    spinUp->setCheckState(0, Qt::Checked);
    // The spy has counted since selectAll(), so uncheckAll(), loadXml() and this check box
    // together added just two signals.
    EXPECT_EQ(changed.count(), 3);
    // A change by the user rebuilds the choice from the rows: ff is dropped and 03 joins 05 and
    // c5.
    EXPECT_EQ(savedHex(rules, store), QStringLiteral("0305c5")) << "in the order of the list";

    store.at(QStringLiteral("task/error-smart-filter")).setText(QString());
    rules.loadXml(store.at(QStringLiteral("task")));
    EXPECT_EQ(SmartRulesCtrl::countChecked(&rules), 0) << "no text is no choice";
    rules.resetDefaults();
    EXPECT_EQ(savedHex(rules, store), QStringLiteral("050ac5c6c8fae7"));
}

TEST(SmartRulesCtrl, SavingWipesTheElementFirst)
{
    Store store;
    const SettingsXmlElement element = store.at(QStringLiteral("task/error-smart-filter"));
    element.writeAttribute(QStringLiteral("use"), true);
    element.appendChild(QStringLiteral("old"));
    SmartRulesCtrl rules;
    // The wipe takes attributes as well as child elements, so anything a page keeps on this
    // element has to be written after the list has saved. With false as the second argument the
    // checks below read the document in memory.
    rules.saveXml(store.at(QStringLiteral("task")), false);
    EXPECT_FALSE(element.element().hasAttribute(QStringLiteral("use")));
    EXPECT_TRUE(element.element().firstChildElement().isNull());
    EXPECT_EQ(element.text(), QStringLiteral("050ac5c6c8fae7"));
}

TEST(SmartRulesCtrl, GroupsHeadTheAttributeRows)
{
    SmartRulesCtrl rules;
    ASSERT_EQ(rules.topLevelItemCount(), 4);
    const char* titles[] = {"Critical device status attributes", "Device error attributes",
                            "Drive lifetime information", "Operating conditions information"};
    for (int i = 0; i < 4; ++i) {
        const QTreeWidgetItem* group = rules.topLevelItem(i);
        EXPECT_EQ(group->text(0), QLatin1String(titles[i]));
        EXPECT_EQ(group->flags(), Qt::ItemIsEnabled) << "no check box and no selection";
        EXPECT_TRUE(group->isExpanded());
    }
    const QTreeWidgetItem* reallocated = rules.topLevelItem(0)->child(1);
    // The label shows the id as three decimal digits, unlike the hex bytes that are stored.
    EXPECT_EQ(reallocated->text(0), QStringLiteral("[005] Reallocated Sectors Count"));
    EXPECT_EQ(reallocated->text(1), QStringLiteral("Indicates how many defective sectors were discovered on the drive "
                                                   "and remapped using a spare sectors pool"));
    EXPECT_EQ(rules.topLevelItem(1)->child(1)->text(1), QString()) << "13 has no description";
    // 241 is not among the ids that selectAll() stores, so the descriptions cover more attributes
    // than the list has rows.
    EXPECT_EQ(smartAttributeDescription(241),
              QStringLiteral("The total number of 512-byte sectors written during the entire lifetime of the device"));

    // The count works on any tree widget, also on checked top-level items, and a null tree counts
    // as 0.
    QTreeWidget other;
    other.addTopLevelItem(new QTreeWidgetItem({QStringLiteral("a")}));
    other.topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(SmartRulesCtrl::countChecked(&other), 1);
    EXPECT_EQ(SmartRulesCtrl::countChecked(nullptr), 0);
}

struct SmartPage {
    // The two masks together give 0x37C, the attributes the errors page gives this sheet in the
    // last test.
    SmartPage() : sheet(0x34C | 0x0330) {}
    QSpinBox* freq() { return child<QSpinBox>(sheet, "spinFreq"); }
    QCheckBox* preliminary() { return child<QCheckBox>(sheet, "chkPreliminaryCheck"); }
    SmartRulesCtrl* rules() { return child<SmartRulesCtrl>(sheet, "ctrlSmartAttributes"); }
    quint32 status(QString* text = nullptr)
    {
        // A fresh message for each call, so texts from earlier calls do not pile up.
        QString message;
        const quint32 word = sheet.completeStatus(message);
        if (text)
            *text = message;
        return word;
    }
    SmartFilterSheet sheet;
};

TEST(SmartFilterSheet, TheFrequencyStaysWithinItsSteps)
{
    // Values outside 5 to 25 are moved to the nearer limit, 30 to 25 and 3 to 5, and a missing one
    // becomes 10. Saving then writes the value shown, not the one that was stored.
    const struct {
        const char* stored;
        int shown;
    } cases[] = {{"30", 25}, {"3", 5}, {nullptr, 10}, {"15", 15}};
    for (const auto& c : cases) {
        Store store;
        if (c.stored)
            store.at(QStringLiteral("task/error-smart-filter")).writeAttribute(QStringLiteral("freq"), QLatin1String(c.stored));
        SmartPage page;
        page.sheet.loadXml(store.at(QStringLiteral("task")));
        EXPECT_EQ(page.freq()->value(), c.shown);
        page.sheet.saveXml(store.at(QStringLiteral("task")), false);
        // The fallback 0 lies outside the allowed range, so a missing attribute cannot pass for a
        // saved one.
        EXPECT_EQ(store.at(QStringLiteral("task/error-smart-filter")).readInt({QStringLiteral("freq"), 0}), c.shown);
    }
}

TEST(SmartFilterSheet, SavingWritesTheFileAtOnceAndKeepsItsAttributes)
{
    Store store;
    const SettingsXmlElement element = store.at(QStringLiteral("task/error-smart-filter"));
    element.writeAttribute(QStringLiteral("use"), true);
    element.writeAttribute(QStringLiteral("preliminary"), false);
    element.setText(QStringLiteral("c7"));
    SmartPage page;
    page.sheet.loadXml(store.at(QStringLiteral("task")));
    EXPECT_TRUE(page.sheet.groupBox()->isChecked());
    EXPECT_FALSE(page.preliminary()->isChecked());
    // The check box is hidden but still takes part in loading and saving, so its stored value is
    // not lost.
    EXPECT_TRUE(page.preliminary()->isHidden());
    EXPECT_EQ(page.rules()->selectedIds(), QByteArray("\xC7", 1));

    page.sheet.saveXml(store.at(QStringLiteral("task")), false);
    {
        SettingsXml onDisk(store.settings.path());
        EXPECT_EQ(onDisk.root().childByPath(QStringLiteral("task/error-smart-filter")).text(), QStringLiteral("c7"))
            << "the list writes the file itself";
    }
    // These attributes survive although the list wipes the element when it saves, and "freq"
    // appears with its default although it was never stored. They are read from memory here,
    // unlike the text above.
    const QDomElement saved = element.element();
    EXPECT_EQ(saved.attribute(QStringLiteral("use")), QStringLiteral("true"));
    EXPECT_EQ(saved.attribute(QStringLiteral("preliminary")), QStringLiteral("false"));
    EXPECT_EQ(saved.attribute(QStringLiteral("freq")), QStringLiteral("10"));

    page.sheet.resetDefaults();
    EXPECT_TRUE(page.preliminary()->isChecked());
    EXPECT_FALSE(page.sheet.groupBox()->isChecked());
    EXPECT_EQ(page.freq()->value(), 10);
    // The reset reaches the list too, replacing the single loaded id C7 with the default ids.
    EXPECT_EQ(page.rules()->selectedIds(), SmartRulesCtrl::defaultSmartIds());
}

TEST(SmartFilterSheet, AnEmptyChoiceIsAnErrorOnlyWhileTheWatchIsOn)
{
    SmartPage page;
    EXPECT_TRUE(page.sheet.groupBox()->isCheckable());
    EXPECT_EQ(page.sheet.groupBox()->title(), QStringLiteral("Use Disk S.M.A.R.T. attributes failure control"));
    // The group box must be checked before the button is clicked: an unchecked one disables its
    // children, and click() does nothing on a disabled button.
    page.sheet.groupBox()->setChecked(true);
    child<QToolButton>(page.sheet, "btnSelectNone")->click();
    page.sheet.groupBox()->setChecked(false);
    // The list is empty at this point, and with the watch off that is no error.
    EXPECT_EQ(page.status() & WidgetStatus::Error, 0u);
    page.sheet.groupBox()->setChecked(true);
    QString message;
    EXPECT_NE(page.status(&message) & WidgetStatus::Error, 0u);
    EXPECT_EQ(message, QStringLiteral("At least one S.M.A.R.T. attribute must be selected if this feature is used."));
    child<QToolButton>(page.sheet, "btnSelectAll")->click();
    EXPECT_EQ(page.status() & WidgetStatus::Error, 0u);
    // Selecting all checks 18 rows, the same number of ids as in the hex text of the earlier test.
    EXPECT_EQ(SmartRulesCtrl::countChecked(page.rules()), 18);
}

TEST(SmartFilterSheet, TheErrorPageHasItOnlyWithItsFeatureBit)
{
    constexpr quint64 smartBit = 1ull << 52;
    Framework::ComponentInfo& frame = Framework::ComponentInfo::instance();
    ASSERT_FALSE(frame.hasFeatures(smartBit)) << "this program does not set it";
    Framework::ErrorsSheet without(0x34C);
    EXPECT_TRUE(without.childSheets().isEmpty());

    // The errors page decides on its child sheets while it is built, so the bit must be set before
    // the constructor runs.
    frame.setFeatures(smartBit, true);
    Framework::ErrorsSheet with(0x34C);
    // Cleared before the first assertion that could leave the test, and the child sheet already
    // created stays.
    frame.setFeatures(smartBit, false);
    ASSERT_EQ(with.childSheets().size(), 1);
    EXPECT_EQ(with.childSheets().at(0)->key(), QStringLiteral("error-smart-filter"));
    // The parent was built with 0x34C; the child carries 0x0330 on top of it.
    EXPECT_EQ(with.childSheets().at(0)->sheetAttributes(), 0x37C);
}

}
