/*
 * Exercises dialogs built on GenericDlg, then the dialog header with its drop shadow and the help
 * popup. TestDlg overrides the hooks with counters, so a test clicks a button and then reads which
 * hook ran and how often. Closing a dialog stores its geometry and an "explained" mark under its
 * object name, and the next dialog of that name starts from them; the fixture therefore empties
 * the stored "dialogs" branch around its tests. Played sounds, help requests and opened links end
 * up in fakes that the tests inspect.
 */
#include "FrameworkTestApplication.h"
#include "GenericDlg.h"
#include "Sounds.h"
#include "TestUtil.h"
#include "FrameworkFakes.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Records hook calls instead of doing work. Its instances share one object name and so one
// settings entry: what the first leaves behind on closing, the second finds when it is built.
class TestDlg : public GenericDlg {
public:
    explicit TestDlg(QDialogButtonBox::StandardButtons buttons = QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                                                QDialogButtonBox::Apply |
                                                                QDialogButtonBox::RestoreDefaults,
                     bool withTip = false)
    {
        // The name selects the settings entry, so it is set before anything can look up stored
        // geometry.
        setObjectName(QStringLiteral("test-dialog"));
        auto* layout = new QVBoxLayout(this);
        field = new QPushButton(QStringLiteral("Field"), this);
        layout->addWidget(field);
        box = new QDialogButtonBox(buttons, this);
        layout->addWidget(box);
        if (withTip)
            m_tips.append({field, QPoint(), QStringLiteral("Press here"), 50});
        // Comes last, when name, field and tips are in place: the tests expect refreshContent to
        // have run once, and the geometry to have been looked up, as soon as the constructor
        // returns. The counters' initialisers run before this body, so a hook called from here
        // counts up from zero.
        setButtonBox(box);
    }
    QString helpKey() const override { return QStringLiteral("test|anchor"); }
    // Reads a plain flag whose change the dialog cannot notice by itself, so a test that flips it
    // emits completeChanged afterwards.
    bool isComplete() const override { return complete; }
    void refreshContent() override { ++refreshed; }
    void applyContent() override { ++applied; }
    void reloadContent() override { ++reloaded; }
    void onPageSelected(bool checked) override { pages << checked; }

    bool complete = true;
    int refreshed = 0;
    int applied = 0;
    int reloaded = 0;
    QList<bool> pages;
    QPushButton* field = nullptr;
    QDialogButtonBox* box = nullptr;
};

class GenericDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears the shared tree in memory and then writes it, since savedDialog() reads the file
        // and would otherwise find entries left by an earlier test. TearDown clears the memory
        // only; the file is brought in line by the next SetUp.
        SettingsXml::instance()->root().removeChildren(QStringLiteral("dialogs"));
        SettingsXml::instance()->save();
    }
    void TearDown() override { SettingsXml::instance()->root().removeChildren(QStringLiteral("dialogs")); }
    static SettingsXmlElement savedDialog()
    {
        // A second SettingsXml on the same path sees what has been written to disk, so a change
        // that was made in memory but not saved does not count.
        SettingsXml reread(SettingsXml::instance()->path());
        SettingsXmlElement dialogs = reread.rootChild(QStringLiteral("dialogs"));
        // Keep the document alive past this function through a copy of the DOM.
        static QDomDocument copy;
        // QDomDocument copies share their nodes, so a deep clone is needed to be independent of
        // the local one. Each call replaces the static clone; use a result before asking for the
        // next.
        copy = reread.domDocument().cloneNode(true).toDocument();
        // A missing entry gives a null element rather than a failure, because firstChildElement on
        // a null element returns null again.
        return SettingsXmlElement(
            copy.documentElement().firstChildElement(QStringLiteral("dialogs")).firstChildElement(QStringLiteral("test-dialog")),
            nullptr);
    }
};

TEST_F(GenericDlgTest, FirstOpeningIsCentredAndTheTourRunsUntilExplained)
{
    TestDlg first(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, true);
    EXPECT_EQ(first.refreshed, 1);
    EXPECT_FALSE(first.geometryRestored());
    EXPECT_TRUE(first.toolTip()->isTourEnabled());
    first.show();
    const QSize area = QGuiApplication::primaryScreen()->availableGeometry().size();
    // Half of the space left over on both axes: a 200 x 100 dialog in an 800 x 600 area belongs at
    // (300, 250).
    EXPECT_EQ(first.pos(), QPoint((area.width() - first.width()) / 2, (area.height() - first.height()) / 2));
    EXPECT_TRUE(first.toolTip()->isWaiting());
    // The click has to save before it returns, as the file is read right after it. The first
    // dialog still exists then, so the saving cannot depend on its destructor.
    first.box->button(QDialogButtonBox::Ok)->click();
    EXPECT_FALSE(first.isVisible());

    const SettingsXmlElement saved = savedDialog();
    EXPECT_EQ(saved.readString({QStringLiteral("explained"), {}}), QStringLiteral("true"));
    EXPECT_FALSE(saved.element().firstChildElement(QStringLiteral("geometry")).text().isEmpty());

    TestDlg second(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, true);
    EXPECT_TRUE(second.geometryRestored());
    EXPECT_FALSE(second.toolTip()->isTourEnabled());
    second.show();
    EXPECT_FALSE(second.toolTip()->isWaiting());
    second.done(0);
}

TEST_F(GenericDlgTest, ApplyOkAndCancelRunTheirOwnSteps)
{
    TestDlg dlg;
    dlg.show();
    dlg.box->button(QDialogButtonBox::Apply)->click();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.applied, 1);
    // Holds both when the entry has no such attribute and when there is no entry at all.
    EXPECT_FALSE(savedDialog().element().hasAttribute(QStringLiteral("explained")));

    dlg.box->button(QDialogButtonBox::Ok)->click();
    EXPECT_FALSE(dlg.isVisible());
    // One from Apply and one from Ok, which applies again before it closes.
    EXPECT_EQ(dlg.applied, 2);
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));

    // Ok has just stored the mark and the geometry. Without this cleanup the checks on the
    // cancelled dialog would pass on those leftovers.
    SettingsXml::instance()->root().removeChildren(QStringLiteral("dialogs"));
    SettingsXml::instance()->save();
    TestDlg cancelled;
    cancelled.show();
    cancelled.box->button(QDialogButtonBox::Cancel)->click();
    EXPECT_FALSE(cancelled.isVisible());
    EXPECT_EQ(cancelled.applied, 0);
    EXPECT_EQ(cancelled.result(), int(QDialog::Rejected));
    EXPECT_EQ(savedDialog().readString({QStringLiteral("explained"), {}}), QStringLiteral("true"));
    EXPECT_TRUE(savedDialog().element().firstChildElement(QStringLiteral("geometry")).isElement());
    EXPECT_EQ(cancelled.buttonText(QDialogButtonBox::Cancel), QStringLiteral("&Cancel"));
}

TEST_F(GenericDlgTest, IncompleteDialogRefusesOk)
{
    TestDlg dlg;
    dlg.complete = false;
    emit dlg.completeChanged();
    EXPECT_FALSE(dlg.box->button(QDialogButtonBox::Ok)->isEnabled());
    EXPECT_FALSE(dlg.box->button(QDialogButtonBox::Apply)->isEnabled());
    dlg.show();
    // Called directly, past the disabled button, to show that accept() itself refuses while the
    // dialog is incomplete.
    dlg.accept();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.applied, 0);
    dlg.complete = true;
    emit dlg.completeChanged();
    EXPECT_TRUE(dlg.box->button(QDialogButtonBox::Ok)->isEnabled());
    dlg.done(0);
}

TEST_F(GenericDlgTest, ButtonRolesReachTheirHooks)
{
    TestDlg dlg(QDialogButtonBox::Ok | QDialogButtonBox::RestoreDefaults | QDialogButtonBox::Help);
    // RestoreDefaults has the reset role too. One reload and two page entries show that the two
    // buttons are still told apart.
    QPushButton* extended = dlg.addButton(QStringLiteral("Extended"), QDialogButtonBox::ResetRole);
    ASSERT_NE(extended, nullptr);
    // Being checkable, the button turns on with the first click and off with the second, which
    // gives the expected {true, false}.
    extended->setCheckable(true);
    dlg.box->button(QDialogButtonBox::RestoreDefaults)->click();
    extended->click();
    extended->click();
    dlg.box->button(QDialogButtonBox::Help)->click();
    EXPECT_EQ(dlg.reloaded, 1);
    EXPECT_EQ(dlg.pages, QList<bool>({true, false}));
    EXPECT_EQ(FrameworkFakes::help().lastKey(), QStringLiteral("test|anchor"));
}

// Showing a dialog only tells the help its context; the Help button asks for the page.
TEST_F(GenericDlgTest, ShowingTellsTheHelpItsContextAndTheHelpButtonAsksForThePage)
{
    TestDlg dlg(QDialogButtonBox::Ok | QDialogButtonBox::Help);
    dlg.show();
    EXPECT_EQ(FrameworkFakes::help().lastKey(), QStringLiteral("test|anchor"));
    // The key is the same for both kinds of request, so this flag is what distinguishes them.
    EXPECT_TRUE(FrameworkFakes::help().lastIsContext);
    dlg.box->button(QDialogButtonBox::Help)->click();
    EXPECT_FALSE(FrameworkFakes::help().lastIsContext);
    dlg.done(0);
}

TEST_F(GenericDlgTest, ButtonOperationsWithoutTheButtonOrTheBoxDoNothing)
{
    TestDlg closeOnly(QDialogButtonBox::Close);
    EXPECT_TRUE(closeOnly.buttonText(QDialogButtonBox::Ok).isEmpty());
    closeOnly.setButtonText(QDialogButtonBox::Ok, QStringLiteral("Go"));
    closeOnly.setDefaultButton(QDialogButtonBox::Ok);
    emit closeOnly.completeChanged();
    // Still just Close: setting a text or a default for the absent Ok must not create it.
    EXPECT_EQ(closeOnly.box->buttons().size(), 1);

    // Never calls setButtonBox, so there is no box at all. Overriding these two methods is enough
    // to create an instance, hence the other hooks have default bodies.
    struct Bare : GenericDlg {
        QString helpKey() const override { return {}; }
        bool isComplete() const override { return true; }
    } bare;
    EXPECT_EQ(bare.addButton(QStringLiteral("x"), QDialogButtonBox::ActionRole), nullptr);
    EXPECT_TRUE(bare.buttonText(QDialogButtonBox::Ok).isEmpty());
}

TEST_F(GenericDlgTest, MalformedGeometryLeavesTheDialogUnplaced)
{
    SettingsXmlElement own = SettingsXml::instance()->rootChild(QStringLiteral("dialogs")).child(QStringLiteral("test-dialog"));
    // The entry exists but its text is no usable geometry; the dialog must report the same as on a
    // first opening.
    own.child(QStringLiteral("geometry")).setText(QStringLiteral("zz12"));
    TestDlg dlg;
    EXPECT_FALSE(dlg.geometryRestored());
}

TEST_F(GenericDlgTest, BuildingADialogPlaysTheOpenEffectWhenEffectsAreOn)
{
    auto& sounds = FrameworkTestApplication::instance()->platform().sounds;
    // The fake belongs to the application and keeps sounds from earlier tests. Of the two dialogs
    // built below, neither of them shown, just the one built with effects on may add an entry.
    sounds.played.clear();
    SoundPlayer::instance()->setEffectsEnabled(true);
    { TestDlg dlg; }
    SoundPlayer::instance()->setEffectsEnabled(false);
    { TestDlg dlg; }
    EXPECT_EQ(sounds.played, QStringList({QStringLiteral(":/sound/effects/open")}));
}

TEST_F(GenericDlgTest, ResizingStopsTheTour)
{
    TestDlg dlg(QDialogButtonBox::Ok, true);
    dlg.show();
    dlg.toolTip()->showTips({{dlg.field, QPoint(), QStringLiteral("tip"), 5000}}, 0, 0);
    // Index 0 is the single tip passed above; -1 below means that no tip is current any more.
    EXPECT_EQ(dlg.toolTip()->index(), 0);
    dlg.resize(dlg.width() + 40, dlg.height() + 40);
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg.toolTip()->index(), -1);
    EXPECT_FALSE(dlg.toolTip()->isVisible());
    dlg.done(0);
}

TEST(DialogHeader, ShowsOnlyWhatIsGiven)
{
    DialogHeaderCtrl header;
    EXPECT_EQ(header.property("cssClass").toString(), QStringLiteral("header"));
    header.setHeader(QIcon(), QString(), QStringLiteral("Only a description"));
    // The header is never shown, so isVisible() would be false for all labels. isHidden() tells a
    // label's own state.
    EXPECT_TRUE(header.iconLabel()->isHidden());
    EXPECT_TRUE(header.titleLabel()->isHidden());
    EXPECT_FALSE(header.descriptionLabel()->isHidden());
    // The indent is 0 for a description standing alone and becomes 20 below, once icon and title
    // are given, even though the description is hidden then.
    EXPECT_EQ(header.descriptionLabel()->indent(), 0);

    header.setHeader(QIcon(QStringLiteral(":/tools/about")), QStringLiteral("Title"), QString());
    EXPECT_FALSE(header.iconLabel()->isHidden());
    EXPECT_EQ(header.iconLabel()->pixmap(Qt::ReturnByValue).size(), QSize(32, 32));
    EXPECT_FALSE(header.titleLabel()->isHidden());
    EXPECT_TRUE(header.descriptionLabel()->isHidden());
    EXPECT_EQ(header.descriptionLabel()->indent(), 20);

    applyDropShadow(&header, true);
    EXPECT_NE(header.graphicsEffect(), nullptr);
    // Margins run left, top, right, bottom. Switching the shadow off takes the first three back to
    // 0 and leaves the bottom at 9.
    EXPECT_EQ(header.layout()->contentsMargins(), QMargins(12, 6, 9, 9));
    applyDropShadow(&header, false);
    EXPECT_EQ(header.graphicsEffect(), nullptr);
    EXPECT_EQ(header.layout()->contentsMargins(), QMargins(0, 0, 0, 9));
}

TEST(PopupDlg, LinksGoToTheSystemAndThePageRunsThroughTheRunner)
{
    // The runner captures nothing, so it hands its findings out through statics. It copies the
    // texts while it has the dialog, which belongs to showHtml.
    static QString shownTitle;
    static QString shownText;
    Framework::Help::PopupDlg::setRunner([](Framework::Help::PopupDlg& dialog) {
        shownTitle = dialog.header()->titleLabel()->text();
        shownText = dialog.browser()->toPlainText();
        emit dialog.browser()->anchorClicked(QUrl(QStringLiteral("https://example.org/page")));
    });
    auto& opener = FrameworkTestApplication::instance()->platform().opener;
    opener.opened.clear();
    Framework::Help::PopupDlg::showHtml(QStringLiteral("<p>Usage</p>"), QStringLiteral("Command line"), QString());
    // The runner is set on the class and would otherwise stay in force after this test.
    Framework::Help::PopupDlg::setRunner(nullptr);
    EXPECT_EQ(shownTitle, QStringLiteral("Command line"));
    EXPECT_EQ(shownText, QStringLiteral("Usage"));
    EXPECT_EQ(opener.opened, QStringList({QStringLiteral("https://example.org/page")}));

    Framework::Help::PopupDlg dialog;
    EXPECT_EQ(dialog.objectName(), QStringLiteral("PopupDlg"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Corvid Ondrel"));
    EXPECT_EQ(dialog.minimumSize(), QSize(640, 480));
    EXPECT_EQ(dialog.sizeHint(), QSize(800, 600));
    // With openLinks off the browser does not follow a link itself; anchorClicked is left to carry
    // it to the opener.
    EXPECT_FALSE(dialog.browser()->openLinks());
    EXPECT_TRUE(dialog.copyrightLabel()->text().startsWith(QStringLiteral("<p>Corvid Ondrel v. 25.0<br />")));
    EXPECT_NE(dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")), nullptr);
    dialog.done(0);
}

}
