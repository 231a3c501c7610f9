/*
 * Builds a complete main window and reads its menus, shortcuts and docks back as actions and
 * widgets. The current view decides which docks are allowed and what the Actions menu holds, so
 * tests switch views or change a view's lists and then have the window update. Triggered commands
 * are recorded by the fake commander of CommanderScope, and dock choices are looked up in the
 * settings, which SetUp resets. The boot flag, editor features, help attributes and view factory
 * are shared by the whole process; tests that change them do so before building the window and
 * restore them through a scope guard.
 */
#include "ComponentInfo.h"
#include "DockView.h"
#include "FrameworkFakes.h"
#include "MainView.h"
#include "MainViewTestSupport.h"
#include "ShortcutOwners.h"
#include "StatusBarCtrl.h"
#include "ViewerMode.h"
#include "WindowManager.h"

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QMenuBar>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using Framework::GenericView;
using Framework::MainView;
using Framework::WindowManager;
using namespace MainViewTest;
namespace ViewAttr = Framework::ViewAttr;

namespace {

// A MainView that is put together step by step with two test views. build() must run before the
// helpers are used, because the docks, the menus and the current view do not exist until then.
class MenuWindow : public MainView {
public:
    void build()
    {
        initialize();
        createMenus();
        auto* manager = new WindowManager(this);
        // The two views differ only in their side views: one asks for properties and smart, the
        // other for none. Switching between them shows whether docks follow the view.
        for (const QString& name : {QStringLiteral("uses-docks"), QStringLiteral("no-docks")}) {
            // The name is captured by value because the factory is called after this loop's list
            // is gone.
            manager->registerViewFactory(name, [name](WindowManager* owner) {
                auto* view = new View(name, ViewAttr::Closable, owner);
                if (name == QLatin1String("uses-docks"))
                    view->sideViews = QStringList{QStringLiteral("properties"), QStringLiteral("smart")};
                return view;
            });
        }
        setWindowManager(manager);
        // Opened before the docks are made, so that there is already a current view whose side
        // views they can follow.
        manager->openView(QStringLiteral("uses-docks"), true);
        createDocks();
        load();
        // Emitted after createDocks(), so the tool views hear this first refresh; one test counts
        // on finding both signals recorded.
        emit NodeRoot::instance()->refreshStarted(true);
        emit NodeRoot::instance()->refreshCompleted();
    }
    QDockWidget* dock(const QString& name) const { return findChild<QDockWidget*>(name); }
    // The cast is unchecked, so use this only while one of the views made by build() is current.
    View* current() const { return static_cast<View*>(windowManager()->currentView()); }
    // A dock that the current view does not use is missing from the Windows menu, which is a
    // separate matter from being hidden.
    bool listed(QDockWidget* dock) const { return windowsMenu()->actions().contains(dock->toggleViewAction()); }
};

// Turns a menu into comparable text: "|" for a separator, the title in brackets for a submenu, and
// the object name for a command. An action without an object name gives an empty string.
QStringList names(const QList<QAction*>& actions)
{
    QStringList list;
    for (const QAction* action : actions) {
        if (action->isSeparator())
            list << QStringLiteral("|");
        else if (action->menu())
            list << QStringLiteral("[") + action->menu()->title() + QStringLiteral("]");
        else
            list << action->objectName();
    }
    return list;
}

class MainViewMenusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Dock visibility is saved in the settings, so a choice made in one test would otherwise
        // change the docks of the next.
        resetSettings();
        root().child(QStringLiteral("welcome")).writeAttribute(QStringLiteral("show"), false);
    }
    // Called by each test rather than by SetUp, because some tests must change process-wide state
    // before the window is built.
    std::unique_ptr<MenuWindow> started()
    {
        auto window = std::make_unique<MenuWindow>();
        window->build();
        return window;
    }

    CommanderScope commands;
};

// ---------------------------------------------------------------------------
// Menu bar

TEST_F(MainViewMenusTest, MenuBarHoldsTheCommandsInOrder)
{
    auto window = started();
    QStringList bar;
    for (QAction* entry : window->menuBar()->actions())
        bar << entry->menu()->objectName();
    EXPECT_EQ(bar, (QStringList{"menuFile", "menuActions", "m_menuEdit", "m_menuView", "menuTools", "menuHelp"}));
    EXPECT_EQ(window->fileMenu()->title(), QStringLiteral("&File"));

    EXPECT_EQ(names(window->fileMenu()->actions()),
              (QStringList{"cmdHddInfo", "cmdLogSave", "|", "cmdMapNetShare", "|", "cmdDI_Mount",
                           "[Recent Disk &Images]", "|", "cmdExitApp"}));
    EXPECT_EQ(names(window->toolsMenu()->actions()),
              (QStringList{"cmdOpenLogView", "cmdOpen_Browser", "|", "cmdDI_Verify", "|", "cmdSettings"}));
    EXPECT_EQ(names(window->helpMenu()->actions()),
              (QStringList{"cmdHelp", "cmdHelpContents", "cmdWebHome", "cmdWebRequest", "|", "cmdCheckUpdates", "|",
                           "cmdAbout"}));
    EXPECT_EQ(names(window->viewMenu()->actions()), (QStringList{"[&Windows]", "[&Organize]"}));
    // The status bar's toggle is accepted either by its object name or as the very action that the
    // status bar hands out.
    EXPECT_TRUE(names(window->organizeMenu()->actions()).contains(QStringLiteral("status-bar_action"))
                || window->organizeMenu()->actions().contains(window->statusBarCtrl()->toggleAction()));
    // Actions and Edit show only when the current view fills them.
    EXPECT_FALSE(window->actionsMenu()->menuAction()->isVisible());
    EXPECT_FALSE(window->editMenu()->menuAction()->isVisible());
}

TEST_F(MainViewMenusTest, BootEnvironmentHasNoUpdateCheck)
{
    app()->platform().boot.boot = true;
    // Declared before the window and so run after the window is destroyed; the flag stays constant
    // for the window's whole life.
    auto restore = qScopeGuard([] { app()->platform().boot.boot = false; });
    auto window = started();
    EXPECT_FALSE(names(window->helpMenu()->actions()).contains(QStringLiteral("cmdCheckUpdates")));
    // The normal Help menu has two separators, one on each side of the update check. Without that
    // command they must shrink to one, not stand side by side.
    EXPECT_EQ(names(window->helpMenu()->actions()).filter(QStringLiteral("|")).size(), 1);
}

TEST_F(MainViewMenusTest, ExitAndLogCommandsReachTheWindow)
{
    auto window = started();
    // Triggered through the application rather than on the window, which shows that the window
    // listens for these commands.
    app()->trigger(QStringLiteral("cmdOpenLogView"));
    ASSERT_NE(window->windowManager()->currentView(), nullptr);
    EXPECT_EQ(window->windowManager()->currentView()->objectName(), QStringLiteral("view-log"));
    app()->trigger(QStringLiteral("cmdExitApp"));
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainViewMenusTest, RecentImagesListOnlyExistingFiles)
{
    QTemporaryDir folder;
    const QString first = QDir(folder.path()).filePath(QStringLiteral("a.img"));
    const QString gone = QDir(folder.path()).filePath(QStringLiteral("gone.img"));
    const QString third = QDir(folder.path()).filePath(QStringLiteral("c.img"));
    for (const QString& path : {first, third}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    auto window = started();
    // With no recent files in the settings the submenu stays in place but is disabled.
    window->onSessionStateChanged();
    EXPECT_FALSE(window->recentImagesMenu()->isEnabled());

    const SettingsXmlElement recent = root().childByPath(QStringLiteral("processing/disk-image/recent-files"));
    // Four paths are stored and two survive: gone.img was never created, and the folder exists but
    // is not a file. Numbers are given after filtering, so c.img, third in the settings, becomes
    // "&2.".
    for (const QString& path : {first, gone, third, folder.path()})
        recent.appendChild(QStringLiteral("file")).setText(path);
    emit app()->sessionStateChanged();
    const QList<QAction*> entries = window->recentImagesMenu()->actions();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0)->text(), QStringLiteral("&1.") + first);
    EXPECT_EQ(entries.at(1)->text(), QStringLiteral("&2.") + third);
    EXPECT_TRUE(window->recentImagesMenu()->isEnabled());
    entries.at(1)->trigger();
    // The command receives the bare path, without the number that the menu text puts in front of
    // it.
    EXPECT_EQ(commands.commander->mounted, QStringList{third});
}

TEST_F(MainViewMenusTest, EditMenuFollowsTheViewAndHidesWhenEmpty)
{
    auto window = started();
    View* view = window->current();
    view->actionEntries = {app()->action(QStringLiteral("cmdRefresh"))};
    // Makes the window read the view's lists again. The view offers one action entry and nothing
    // for editing, so Actions appears while Edit stays hidden.
    window->onViewUpdated(view);
    EXPECT_TRUE(window->actionsMenu()->menuAction()->isVisible());
    EXPECT_EQ(names(window->actionsMenu()->actions()), QStringList{"cmdRefresh"});
    EXPECT_FALSE(window->editMenu()->menuAction()->isVisible());
}

// ---------------------------------------------------------------------------
// Viewer mode

TEST_F(MainViewMenusTest, ViewerModeLeavesNoDiskManagementEntry)
{
    auto& hex = HexEditor::ComponentInfo::instance();
    const quint64 features = hex.features();
    // Clears the low 16 bits and then switches on 0x00FE, which leaves bits 1 to 7 set and bits 0
    // and 8 to 15 clear. The order matters, because switching bits on does not clear others.
    hex.setFeatures(0xFFFF, false);
    hex.setFeatures(0x00FE, true);
    // Restores in the same two steps: switching on the saved bits alone would leave behind those
    // that this test added.
    auto restore = qScopeGuard([&] {
        hex.setFeatures(0xFFFF, false);
        hex.setFeatures(features, true);
    });
    auto window = started();
    auto* separator = new QAction(window.get());
    separator->setSeparator(true);
    View* view = window->current();
    view->actionEntries = {app()->action(QStringLiteral("cmdPart_Format")), separator,
                           app()->action(QStringLiteral("cmdRefresh")), app()->action(QStringLiteral("cmdPart_Remove")),
                           app()->action(QStringLiteral("cmdPart_Resize"))};
    window->onViewUpdated(view);
    // Format, Remove and Resize are filtered out. The separator that followed Format would then
    // stand first in the menu, so it goes too and only Refresh is left.
    EXPECT_EQ(names(window->actionsMenu()->actions()), QStringList{"cmdRefresh"});

    // Outside viewer mode the same fill keeps them.
    hex.setFeatures(features, true);
    window->onViewUpdated(view);
    EXPECT_EQ(names(window->actionsMenu()->actions()),
              (QStringList{"cmdPart_Format", "|", "cmdRefresh", "cmdPart_Remove", "cmdPart_Resize"}));
}

TEST(ViewerMode, SeparatorsAreTidiedAcrossSubmenus)
{
    QMenu menu;
    menu.addSeparator();
    menu.addAction(QStringLiteral("a"));
    menu.addSeparator();
    menu.addSeparator();
    QMenu* sub = menu.addMenu(QStringLiteral("sub"));
    sub->addSeparator();
    menu.addSeparator();
    // The menu holds separator, a, separator, separator, sub, separator. The leading and trailing
    // ones go and the double one becomes single, leaving a, separator, sub. The first name is
    // empty because "a" has only a text.
    Framework::tidySeparators(&menu);
    Framework::tidySeparators(sub);
    EXPECT_EQ(names(menu.actions()), (QStringList{"", "|", "[sub]"}));
    EXPECT_TRUE(sub->isEmpty());
}

// ---------------------------------------------------------------------------
// Shortcuts

TEST_F(MainViewMenusTest, NoKeySequenceHasTwoApplicationWideOwners)
{
    // Maps each key to the first command that claims it. When two enabled application-wide actions
    // share a key, Qt reports it as ambiguous and triggers neither, so a duplicate would silence
    // both.
    QHash<QKeySequence, QString> owners;
    for (const auto& row : programCommands()) {
        QAction* action = app()->action(row.first);
        ASSERT_NE(action, nullptr) << row.first.toStdString();
        // Commands without a key are skipped, or they would all seem to share the empty sequence.
        // Keys with a narrower context are skipped as well, which is why F1 is checked by itself
        // below.
        if (action->shortcut().isEmpty() || action->shortcutContext() != Qt::ApplicationShortcut)
            continue;
        EXPECT_FALSE(owners.contains(action->shortcut()))
            << action->shortcut().toString().toStdString() << " bound to " << owners.value(action->shortcut()).toStdString()
            << " and " << row.first.toStdString();
        owners.insert(action->shortcut(), row.first);
    }
    EXPECT_EQ(owners.value(QKeySequence(Qt::Key_Delete)), QStringLiteral("cmdRemove"));
    EXPECT_TRUE(app()->action(QStringLiteral("cmdPart_Remove"))->shortcut().isEmpty());
    QAction* help = app()->action(QStringLiteral("cmdHelp"));
    EXPECT_EQ(help->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(help->shortcutContext(), Qt::WindowShortcut);
}

TEST_F(MainViewMenusTest, KeysReachTheirOneCommand)
{
    auto window = started();
    // Del and the partition's removal both sit in the Actions menu, as a node menu puts them.
    window->current()->actionEntries = {app()->action(QStringLiteral("cmdRemove")),
                                        app()->action(QStringLiteral("cmdPart_Remove"))};
    window->onViewUpdated(window->current());
    // Shortcuts are matched against the active window. Some window systems do not activate one on
    // request, and the test is then skipped, as the key presses would prove nothing.
    QApplication::setActiveWindow(window.get());
    if (!QTest::qWaitForWindowActive(window.get(), 1000))
        GTEST_SKIP() << "the window system gives no active window";
    QTest::keyClick(window.get(), Qt::Key_Delete);
    QTest::keyClick(window.get(), Qt::Key_F1);
    QTest::keyClick(window.get(), Qt::Key_F1, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_F4);
    // Delete yields cmdRemove once, although cmdPart_Remove sits in the same menu, because the
    // latter has no key.
    EXPECT_EQ(commands.commander->triggered,
              (QStringList{"cmdRemove", "cmdHelp", "cmdHelpContents", "cmdProperties"}));

    // Ctrl+O toggles the log dock.
    window->current()->sideViews << QStringLiteral("view-console");
    window->updateDockViews(true);
    QDockWidget* console = window->dock(QStringLiteral("view-console-dock"));
    ASSERT_NE(console, nullptr);
    const bool before = console->isHidden();
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_NE(console->isHidden(), before);
}

// ---------------------------------------------------------------------------
// Docks

TEST_F(MainViewMenusTest, DocksFollowTheCurrentViewAndTheUsersChoice)
{
    auto window = started();
    QDockWidget* properties = window->dock(QStringLiteral("properties-dock"));
    QDockWidget* smart = window->dock(QStringLiteral("smart-dock"));
    QDockWidget* console = window->dock(QStringLiteral("view-console-dock"));
    QDockWidget* preview = window->dock(QStringLiteral("preview-dock"));
    ASSERT_TRUE(properties && smart && console && preview);
    // All four docks exist from the start, whatever the view asks for; following the view only
    // shows, hides, enables and lists them.
    EXPECT_EQ(window->docks().size(), 4);
    EXPECT_FALSE(properties->isHidden());
    EXPECT_TRUE(window->listed(properties));
    EXPECT_TRUE(console->isHidden());
    EXPECT_FALSE(console->toggleViewAction()->isEnabled());
    EXPECT_FALSE(window->listed(console));
    EXPECT_EQ(console->toggleViewAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));

    window->windowManager()->openView(QStringLiteral("no-docks"), true);
    EXPECT_TRUE(properties->isHidden());
    EXPECT_FALSE(properties->toggleViewAction()->isEnabled());
    EXPECT_FALSE(window->listed(properties));

    window->windowManager()->openView(QStringLiteral("uses-docks"), true);
    EXPECT_FALSE(smart->isHidden());
    // Stands for the user's own click, which must be saved. The settings name is the dock's
    // without its ending: smart-dock is stored under views/smart.
    smart->toggleViewAction()->trigger();
    EXPECT_TRUE(smart->isHidden());
    EXPECT_EQ(savedElement(QStringLiteral("views/smart")).attribute(QStringLiteral("visible")), QStringLiteral("false"));

    // Leaving the view hides both docks, but only smart was closed by the user. On return
    // properties must show again and smart must not, so hiding caused by a view change may not be
    // saved as a choice.
    window->windowManager()->openView(QStringLiteral("no-docks"), true);
    window->windowManager()->openView(QStringLiteral("uses-docks"), true);
    EXPECT_TRUE(smart->isHidden());
    EXPECT_FALSE(properties->isHidden());
}

// The tool views come from the program's factory; the frame wires them by
// their slots' signatures, which no compiler checks.
TEST_F(MainViewMenusTest, ToolViewsHearTheManagerTheTreeAndTheHelp)
{
    // Set before the window is built, since the window made with this value is expected to contain
    // the help view.
    FrameworkFakes::help().helpAttributes = 0x08;
    const auto restore = qScopeGuard([] { FrameworkFakes::help().helpAttributes = 0; });
    auto window = started();
    // Gives null when the dock holds something other than a ToolView, which the assertion below
    // catches. The named dock itself must exist.
    auto view = [&window](const char* dock) {
        return qobject_cast<ToolView*>(window->dock(QLatin1String(dock))->widget());
    };
    ToolView* properties = view("properties-dock");
    ToolView* preview = view("preview-dock");
    ToolView* smart = view("smart-dock");
    ASSERT_TRUE(properties && preview && smart);
    EXPECT_EQ(properties->clearCount, 1);
    // An exact list: each refresh signal from build() arrived once and nothing else did. A slot
    // connected twice would show here as a repeated name.
    EXPECT_EQ(properties->calls, (QStringList{"refreshStarted", "refreshCompleted"}));
    preview->calls.clear();
    // A null view and an empty selection are enough, because the test only asks whether the signal
    // reaches each tool view.
    emit window->windowManager()->selectionChanged(nullptr, NodeCoreList());
    EXPECT_TRUE(properties->calls.contains(QStringLiteral("selection")));
    EXPECT_TRUE(smart->calls.contains(QStringLiteral("selection")));
    EXPECT_TRUE(preview->calls.contains(QStringLiteral("selection")));
    // The S.M.A.R.T. view lets go of its disk when the nodes may go.
    EXPECT_TRUE(smart->calls.contains(QStringLiteral("refreshStarted")));
    emit NodeRoot::instance()->deviceRemoved(nullptr);
    EXPECT_TRUE(smart->calls.contains(QStringLiteral("deviceRemoved")));
    emit window->dock(QStringLiteral("preview-dock"))->visibilityChanged(true);
    EXPECT_TRUE(preview->calls.contains(QStringLiteral("visibility")));

    auto* help = window->findChild<ToolView*>(QStringLiteral("help"));
    ASSERT_NE(help, nullptr) << "help shown inside the program has its view";
    emit FrameworkFakes::help().qtHelpRequest(QStringLiteral("help.qhc"), QUrl(QStringLiteral("qthelp://topic")), false);
    EXPECT_EQ(help->calls, QStringList{QStringLiteral("help")});

    // The counter belongs to a factory shared by all tests, so only its increase is compared.
    const int before = FrameworkFakes::views().aboutRuns;
    window->onAbout();
    EXPECT_EQ(FrameworkFakes::views().aboutRuns, before + 1);
}

// Before the program sets its views the window builds no tool dock and the
// manager opens none of them; nothing fails.
TEST_F(MainViewMenusTest, WithoutTheProgramsViewsNoToolViewOpens)
{
    Framework::setViewFactory(nullptr);
    // The factory must be back before the next test, whose window needs it to create its tool
    // docks.
    const auto restore = qScopeGuard([] { Framework::setViewFactory(&FrameworkFakes::views()); });
    auto window = started();
    EXPECT_TRUE(window->docks().isEmpty());
    EXPECT_EQ(window->windowManager()->openView(QStringLiteral("view-log"), true), nullptr);
    EXPECT_EQ(window->windowManager()->openView(QStringLiteral("browser"), true), nullptr);
    // There is no result to check; the call only has to return without a factory to supply the
    // dialog.
    window->onAbout();
}

TEST_F(MainViewMenusTest, ToggleOfADockTheViewDoesNotUseIsRefused)
{
    auto window = started();
    QDockWidget* console = window->dock(QStringLiteral("view-console-dock"));
    // Enables the toggle by force, since the window had disabled it and a disabled action ignores
    // trigger(). That leaves the refusal to the code behind the toggle.
    console->toggleViewAction()->setEnabled(true);
    console->toggleViewAction()->trigger();
    // Lets posted events run before the result is read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(console->isHidden());
    // A refused toggle must not be stored either, or the dock would carry a choice that the user
    // never made.
    EXPECT_TRUE(savedElement(QStringLiteral("views/view-console")).isNull());
}

TEST_F(MainViewMenusTest, RegisteringADockTwiceDoesNothing)
{
    auto window = started();
    QDockWidget* properties = window->dock(QStringLiteral("properties-dock"));
    EXPECT_FALSE(window->registerDock(properties));
    EXPECT_FALSE(window->registerDock(nullptr));
    // Asks for the left side on purpose: the dock is already registered, so it must stay on the
    // right instead of moving.
    window->addDock(Qt::LeftDockWidgetArea, properties);
    EXPECT_EQ(window->dockWidgetArea(properties), Qt::RightDockWidgetArea);
}

TEST_F(MainViewMenusTest, BarContextMenuListsOrganizeThenAllowedDocks)
{
    auto window = started();
    // The caller owns the returned menu. Declared after the window, it is destroyed first, while
    // the toggle actions it shows still exist.
    std::unique_ptr<QMenu> menu(window->createBarContextMenu());
    QStringList expected{window->statusBarCtrl()->toggleAction()->objectName(), "|"};
    for (QAction* toggle : window->windowsMenu()->actions())
        expected << toggle->objectName();
    EXPECT_EQ(names(menu->actions()), expected);
    // Only properties and smart are allowed by the current view. The fixed count keeps the
    // comparison above from passing with an empty Windows menu.
    EXPECT_EQ(window->windowsMenu()->actions().size(), 2);
}

}
