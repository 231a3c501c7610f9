/*
 * Tests the About dialog with known contents, and its opening from the main window's Help menu.
 * The component list, system summary and menu runner are global to the program, so the fixture
 * swaps them before each test and puts them back afterwards; a test makes its own changes before
 * it builds a dialog. FakeSummary fills the overview tree, and ButtonCommander records which
 * commands the buttons run. The copy menu is never shown: a test sets g_choice, chooseFromMenu
 * picks that entry and leaves the offered ones in g_offered. The main window test does without the
 * fixture and does its own setup.
 */
#include "AboutDlg.h"

#include "ApplicationIdentity.h"
#include "ComponentInfo.h"
#include "DeviceChangeMonitor.h"
#include "OndrelWidgetTestSupport.h"
#include "PathEditCtrl.h"
#include "Property.h"
#include "SolutionMainView.h"
#include "WelcomeView.h"
#include "nodes/platform/SystemSummary.h"
#include "platform/DeviceWatcherFake.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace OndrelWidgetTest;

namespace {

// The dialog lists a component by its name with "Module Version" added, so "Frame" and "3.2" must
// give the row "Frame Module Version", "3.2".
class FakeComponent : public Framework::FeaturedComponentT<Framework::Features> {
public:
    FakeComponent(const QString& name, const QString& version)
        : FeaturedComponentT(name, 0), m_name(name), m_version(version)
    {
    }
    QString name() const override { return m_name; }
    QString version() const override { return m_version; }

private:
    QString m_name;
    QString m_version;
};

// A summary of known contents: a nested group with a value far wider than the rest.
class FakeSummary : public NodesPlatform::ISystemSummary {
public:
    // Builds a new tree on each call and keeps no pointer to it.
    PropertyItem* systemProperties() const override
    {
        auto* root = new PropertyItem(QStringLiteral("System Information"));
        root->addItem(QStringLiteral("Operating System"), QStringLiteral("Debian GNU/Linux 12"));
        root->addItem(QStringLiteral("Platform"), QStringLiteral("x86_64"));
        return root;
    }
    PropertyItem* hardwareProperties() const override
    {
        auto* root = new PropertyItem(QStringLiteral("Hardware Information"));
        root->addItem(QStringLiteral("Processor"), QStringLiteral("Test CPU"));
        PropertyItem* desktop = root->addItem(QStringLiteral("Desktop"), QStringLiteral("1400 x 900"));
        // A row on the third level, 300 wide letters long: the copy test checks its deeper indent,
        // and the column test needs a value that does not fit beforehand.
        desktop->addItem(QStringLiteral("Screen 1"), QString(300, QLatin1Char('W')));
        return root;
    }
    QString biosSerialNumber() const override { return QString(); }
    QString boardSerialNumber() const override { return QString(); }
    QString diskPortLocation(const QString&) const override { return QString(); }
    void saveHardwareInfo(QIODevice*, const NodeRoot*) const override {}
};

// A commander with the two commands the dialog's buttons run; counts their triggers.
class ButtonCommander : public QObject, public IFeatureCommander {
    Q_OBJECT
public:
    ButtonCommander()
    {
        for (const char* id : {"cmdCheckUpdates", "cmdWebHome"}) {
            QAction* action = registerCommand({QLatin1String(id), QString(), QString(), QString(), QString(),
                                               QLatin1String(id), QStringLiteral("tip of %1").arg(QLatin1String(id))});
            // Capturing id by value is enough after the loop, as it points to a string literal,
            // which lives as long as the program.
            QObject::connect(action, &QAction::triggered, this, [this, id] { triggered << QLatin1String(id); });
        }
    }
    // Kept in the order of the clicks, so a test can tell swapped buttons from right ones.
    QStringList triggered;
};

// The copy menu answered by the test: the offered entries are kept, the
// chosen one (by object name) returned.
QStringList g_offered;
// The object name of the entry to pick; an empty one matches no named entry and stands for a
// dismissed menu.
QString g_choice;

// Takes the place of showing the menu, so no test waits for a user; null means that nothing was
// chosen.
QAction* chooseFromMenu(QMenu& menu, const QPoint&)
{
    // Only the menu opened last is kept, so a check never sees entries of an earlier one.
    g_offered.clear();
    QAction* chosen = nullptr;
    for (QAction* action : menu.actions()) {
        // A separator is no entry a user can choose and would add an empty name to the list.
        if (action->isSeparator())
            continue;
        g_offered << action->objectName();
        if (action->objectName() == g_choice)
            chosen = action;
    }
    return chosen;
}

class AboutDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetSettings();
        // The present values are saved before anything is replaced; TearDown could not restore
        // them otherwise.
        m_components = ApplicationIdentity::components;
        m_summary = NodesPlatform::systemSummary();
        // The program now holds a pointer to a member of this fixture, which TearDown has to take
        // back before the fixture is destroyed.
        NodesPlatform::setSystemSummary(&summary);
        AboutDlg::setMenuRunner(chooseFromMenu);
        app()->platform().boot.boot = false;
    }
    void TearDown() override
    {
        // The fake components are locals of the test body and already gone at this point, so the
        // list must not go on pointing to them.
        ApplicationIdentity::components = m_components;
        NodesPlatform::setSystemSummary(m_summary);
        AboutDlg::setMenuRunner(nullptr);
        // A test's chooser refers to a local of its body and must not be called after it.
        PathEditCtrl::setChooser(nullptr);
        app()->platform().boot.boot = false;
    }
    static QStringList row(const QTreeWidgetItem* item)
    {
        return {item->text(0), item->text(1), item->text(2)};
    }

    FakeSummary summary;

private:
    QList<Framework::IComponentInfo*> m_components;
    const NodesPlatform::ISystemSummary* m_summary = nullptr;
};

// The identity, every version row in its order (components first), the
// documents of the two text tabs and the layout a user meets first.
TEST_F(AboutDlgTest, ShowsTheIdentityVersionsAndDocuments)
{
    FakeComponent frame(QStringLiteral("Frame"), QStringLiteral("3.2"));
    FakeComponent editor(QStringLiteral("Editor"), QStringLiteral("7.1.4"));
    // Set before the dialog is built; the order here is the order in which the first two rows must
    // appear.
    ApplicationIdentity::components = {&frame, &editor};
    AboutDlg dialog;

    EXPECT_EQ(dialog.objectName(), "AboutDlg");
    EXPECT_EQ(dialog.windowTitle(), "About " + ApplicationIdentity::productName);
    EXPECT_EQ(dialog.minimumSize(), QSize(640, 600));
    EXPECT_EQ(dialog.findChild<QLabel*>("lblTitle")->text(), ApplicationIdentity::productName);
    EXPECT_FALSE(dialog.findChild<QLabel*>("lblAppIcon")->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_TRUE(dialog.findChild<QLabel*>("lblCopyright")->text().contains(ApplicationIdentity::ownerNotice));
    EXPECT_EQ(dialog.findChild<QLabel*>("lblDisclaimer")->text(), ApplicationIdentity::legalWarning);

    auto* tabs = dialog.findChild<QTabWidget*>("tabWidget");
    // Asserted, because the loop below uses the count as an index into four titles.
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->currentIndex(), 0);
    const QStringList titles = {"Version Information", "Update Details", "System Info", "EULA"};
    for (int i = 0; i < tabs->count(); ++i)
        EXPECT_EQ(tabs->tabText(i), titles[i]);

    // No storage kernel in these tests: its version is undefined.
    auto* versions = dialog.findChild<QTreeWidget*>("treeVersion");
    const QList<QStringList> expected = {
        {"Frame Module Version", "3.2", ""},
        {"Editor Module Version", "7.1.4", ""},
        {"Edition Version", ApplicationIdentity::version + ApplicationIdentity::platformSuffix, ""},
        {"File Version", ApplicationIdentity::fullVersion, ""},
        {"Internal Kernel Version", "Undefined", ""},
        {"Qt Library Version", QString::fromLatin1(qVersion()), ""},
    };
    // Asserted, so that topLevelItem(i) below is never null.
    ASSERT_EQ(versions->topLevelItemCount(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(row(versions->topLevelItem(i)), expected[i]) << i;
    // The expected rows are made from the same constants as the program's and would agree with any
    // value; this literal pins the edition text. Index 2 is the first row after the two
    // components.
    EXPECT_EQ(versions->topLevelItem(2)->text(1), "25.0 x64");

    // Both documents are text, not the icons that share their folder.
    const QString history = dialog.findChild<QTextBrowser*>("txtUpdatesHistory")->toPlainText();
    EXPECT_TRUE(history.contains("What is new")) << history.toStdString();
    const QString eula = dialog.findChild<QTextBrowser*>("txtEula")->toPlainText();
    EXPECT_TRUE(eula.contains("End-User Licence Agreement")) << eula.left(200).toStdString();
    EXPECT_FALSE(eula.contains("<svg"));

    ASSERT_TRUE(dialog.buttonBox());
    EXPECT_EQ(dialog.buttonBox()->standardButtons(), QDialogButtonBox::Ok);
    dialog.show();
    // A dialog's result starts as Rejected, so Accepted can only come from this click.
    dialog.buttonBox()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// The buttons run their commands; one that no commander offers, or that is off,
// stays disabled and says why; the boot environment has no update check.
TEST_F(AboutDlgTest, ButtonsRunTheirCommandsOrSayWhyNot)
{
    {
        AboutDlg dialog;
        // No commander is registered yet, so both buttons must be off, with their own text at the
        // start of the reason.
        for (const char* name : {"btnCheckForUpdates", "btnGoOnline"}) {
            SCOPED_TRACE(name);
            auto* button = dialog.findChild<QPushButton*>(name);
            EXPECT_FALSE(button->isEnabled());
            EXPECT_EQ(button->toolTip(), button->text() + ": not available in this version");
        }
    }

    // The commander list gets a plain pointer; the test itself removes the commander and deletes
    // it at the end.
    auto* commander = new ButtonCommander;
    app()->commanders().append(commander);
    {
        AboutDlg dialog;
        auto* check = dialog.findChild<QPushButton*>("btnCheckForUpdates");
        auto* online = dialog.findChild<QPushButton*>("btnGoOnline");
        // isVisibleTo tells whether the button would show if the dialog did. The dialog is never
        // shown here, so isVisible would be false in either case.
        EXPECT_TRUE(check->isVisibleTo(&dialog));
        ASSERT_TRUE(check->isEnabled());
        ASSERT_TRUE(online->isEnabled());
        EXPECT_EQ(online->toolTip(), "tip of cmdWebHome");
        check->click();
        online->click();
        EXPECT_EQ(commander->triggered, (QStringList{"cmdCheckUpdates", "cmdWebHome"}));
    }
    // The two reasons are told apart on one dialog: a command that is off leaves its button
    // visible but disabled, while the boot environment hides the update button altogether.
    commander->setUnavailable(QStringLiteral("cmdWebHome"), QStringLiteral("no web site in this build"));
    app()->platform().boot.boot = true;
    {
        AboutDlg dialog;
        EXPECT_FALSE(dialog.findChild<QPushButton*>("btnCheckForUpdates")->isVisibleTo(&dialog));
        auto* online = dialog.findChild<QPushButton*>("btnGoOnline");
        EXPECT_TRUE(online->isVisibleTo(&dialog));
        EXPECT_FALSE(online->isEnabled());
        EXPECT_TRUE(online->toolTip().contains("no web site in this build")) << online->toolTip().toStdString();
    }
    // Removed before it is deleted, or the program's list would keep a pointer to a deleted
    // object.
    app()->commanders().remove(commander);
    delete commander;
}

// With the program's commanders, Visit On-Line opens the home page and Save
// Hardware Info asks where to save the file (cancelled here: nothing is written).
TEST_F(AboutDlgTest, ProgramCommandsBehindTheButtons)
{
    EditorCommandersScope commanders;
    QList<PathEditCtrl::Choice> asked;
    // Answers in place of the file dialog: it records the request, and the empty path means
    // cancelled.
    PathEditCtrl::setChooser([&asked](QWidget*, const PathEditCtrl::Choice& choice) {
        asked << choice;
        return QString();
    });
    AboutDlg dialog;
    // The opener belongs to the application and can hold pages opened by earlier tests, so only
    // the difference counts.
    const int opened = app()->platform().opener.opened.size();
    dialog.findChild<QPushButton*>("btnGoOnline")->click();
    ASSERT_EQ(app()->platform().opener.opened.size(), opened + 1);
    EXPECT_EQ(app()->platform().opener.opened.last(), ApplicationIdentity::homePage);

    dialog.findChild<QPushButton*>("btnSaveHardwareInfo")->click();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].title, "Save Hardware Info File");
    EXPECT_EQ(asked[0].mode, 0);
}

// The overview's two groups are open; the copy menu copies a row's value, its
// plain-text line or the whole overview, offers only Copy All over empty
// space, and copies nothing when dismissed.
TEST_F(AboutDlgTest, SystemOverviewCopiesToTheClipboard)
{
    AboutDlg dialog;
    dialog.show();
    auto* tree = dialog.findChild<QTreeView*>("treeSysInfo");
    // Tab 2 is "System Info". The tree has to be on the visible page, because the menu positions
    // below come from the places of its laid-out rows.
    dialog.findChild<QTabWidget*>("tabWidget")->setCurrentIndex(2);
    QAbstractItemModel* model = tree->model();
    ASSERT_EQ(model->rowCount(), 2);
    const QModelIndex system = model->index(0, 0);
    const QModelIndex hardware = model->index(1, 0);
    EXPECT_EQ(system.data().toString(), "System Information");
    EXPECT_EQ(hardware.data().toString(), "Hardware Information");
    EXPECT_TRUE(tree->isExpanded(system));
    EXPECT_TRUE(tree->isExpanded(hardware));
    // Row 1 under the hardware group is "Desktop", a nested group, which must start closed.
    EXPECT_FALSE(tree->isExpanded(model->index(1, 0, hardware)));
    const QModelIndex platform = model->index(1, 0, system);
    ASSERT_EQ(platform.data().toString(), "Platform");

    struct Case {
        const char* what;
        QModelIndex at;
        const char* choice;
        QStringList offered;
        QString copied;
    };
    const QStringList rowMenu = {"copy_val", "copy_field", "copy_all"};
    // A copied field is filled with dots up to column 45: "Platform" has 8 letters, so 37 dots
    // follow and then the value and a line break.
    const Case cases[] = {
        {"value of a row", platform, "copy_val", rowMenu, "x86_64"},
        {"value of a group: empty", system, "copy_val", rowMenu, ""},
        {"field of a row", platform, "copy_field", rowMenu, "Platform" + QString(45 - 8, '.') + "x86_64\n"},
        {"dismissed", platform, "", rowMenu, "untouched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew for each case. It shows that a dismissed menu leaves the clipboard alone, and
        // that copying a group's empty value really replaces the text.
        QApplication::clipboard()->setText("untouched");
        g_choice = QLatin1String(c.choice);
        // Sends the signal that a right click would cause, with the middle of the row as position.
        // The menu is answered at once, so the results are there when this line returns.
        emit tree->customContextMenuRequested(tree->visualRect(c.at).center());
        EXPECT_EQ(g_offered, c.offered);
        EXPECT_EQ(QApplication::clipboard()->text(), c.copied);
    }

    // Over empty space below the rows: only Copy All, every line of the overview.
    tree->collapseAll();
    g_choice = "copy_all";
    // With the groups collapsed only two rows are left at the top, so a point just above the lower
    // edge meets none.
    emit tree->customContextMenuRequested(QPoint(5, tree->viewport()->height() - 2));
    EXPECT_EQ(g_offered, QStringList{"copy_all"});
    const QStringList lines = QApplication::clipboard()->text().split('\n');
    // The title, two groups, two system rows, and processor, desktop and screen make 8 lines; rows
    // inside collapsed groups are copied too.
    ASSERT_GE(lines.size(), 8);
    EXPECT_EQ(lines[0], "System overview");
    EXPECT_EQ(lines[1], "  System Information");
    // The indent counts towards the 45 columns: 4 blanks and 8 letters leave 33 dots, and one
    // level deeper 6 blanks and 8 characters leave 31.
    EXPECT_TRUE(lines.contains("    Platform" + QString(45 - 4 - 8, '.') + "x86_64"));
    EXPECT_TRUE(lines.contains("      Screen 1" + QString(45 - 6 - 8, '.') + QString(300, 'W')));
}

// Opening a nested group fits the columns again: its long value widens the value column.
TEST_F(AboutDlgTest, ExpandingAGroupFitsTheColumns)
{
    AboutDlg dialog;
    dialog.show();
    auto* tree = dialog.findChild<QTreeView*>("treeSysInfo");
    // Measured while "Desktop" is still closed, when its long child does not yet count.
    const int before = tree->columnWidth(1);
    const QModelIndex desktop = tree->model()->index(1, 0, tree->model()->index(1, 0));
    ASSERT_EQ(desktop.data().toString(), "Desktop");
    tree->expand(desktop);
    EXPECT_GT(tree->columnWidth(1), before);
    // At least the width of the text itself, as a cell can add margins around it.
    EXPECT_GE(tree->columnWidth(1), tree->fontMetrics().horizontalAdvance(QString(300, 'W')));
}

// Help > About in the main window opens the dialog modally over it.
TEST(AboutFromTheMainWindow, HelpAboutOpensTheDialog)
{
    resetSettings();
    root().child(QStringLiteral("splash")).writeAttribute(QStringLiteral("visible"), false);
    EditorCommandersScope commanders;
    // Static, so the fakes outlive the window, which gets only pointers to them.
    static Platform::FakeDeviceWatcher watcher;
    static Framework::ManualMonitorTimers timers;
    Framework::MainViewServices services;
    services.deviceWatcher = &watcher;
    services.timers = &timers;
    Solution::MainView window(Qt::WindowFlags(), nullptr, services);
    window.initialize();

    QAction* about = nullptr;
    for (QAction* entry : window.helpMenu()->actions())
        if (entry->objectName() == "cmdAbout")
            about = entry;
    ASSERT_TRUE(about);
    EXPECT_TRUE(about->isEnabled());

    QString seen;
    QWidget* parent = nullptr;
    // Queued before the action is triggered, because trigger() returns only after the modal dialog
    // has closed. The timer fires in the dialog's own event loop and presses Ok there; without
    // that the test would hang.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<AboutDlg*>(QApplication::activeModalWidget());
        // Without a dialog the title stays empty, and the checks below report it.
        if (!dialog)
            return;
        // Title and parent are noted while the dialog is open, as it may no longer exist once
        // trigger() has returned.
        seen = dialog->windowTitle();
        parent = dialog->parentWidget();
        dialog->buttonBox()->button(QDialogButtonBox::Ok)->click();
    });
    about->trigger();
    EXPECT_EQ(seen, "About " + ApplicationIdentity::productName);
    EXPECT_EQ(parent, &window);
    // The welcome groups are set for the whole process, so they are emptied for the tests that
    // follow.
    Framework::setWelcomeGroups({});
}

}

#include "AboutDlgTest.moc"
