/*
 * Builds real main windows on fake services and checks what they hold at each stage of starting
 * up. The fixture gives each test fresh settings with the splash screen off; a test then writes
 * the settings it needs, constructs a window and calls initialize(). From there a test either
 * calls ensureWorkspace() or emits the node root's refreshCompleted and closes the welcome view,
 * and only then do the views and docks exist. Settings, welcome groups, hex editor features, the
 * node root and the settings dialog's runner are shared by the whole process, so tests that change
 * them put them back through the fixture or scope guards.
 */
#include "SolutionMainView.h"

#include "ApplicationIdentity.h"
#include "ComponentInfo.h"
#include "DeviceChangeMonitor.h"
#include "NodeRoot.h"
#include "OndrelWidgetTestSupport.h"
#include "ProgramServices.h"
#include "Kernel/StorageEnumerator.h"
#include "Kernel/cRoot.h"
#include "SolutionWindowManager.h"
#include "hexeditor/EditorCtrl.h"
#include "hexeditor/search/ResultsView.h"
#include "hexeditor/window/BookmarksView.h"
#include "hexeditor/window/DataValuesView.h"
#include "hexeditor/templates/TemplatesView.h"
#include "hexeditor/window/View.h"
#include "WelcomeView.h"
#include "ApplicationLog.h"
#include "preferences/SettingsDlg.h"
#include "platform/DeviceWatcherFake.h"
#include "DiskExplorerView.h"
#include "NodeRoot.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimerEvent>

#include <gtest/gtest.h>

#include <functional>

using namespace OndrelWidgetTest;

namespace {

// Brings the state gate's two methods into public reach, so that a test can hold the gate itself
// while initialize() runs.
class Window : public Solution::MainView {
public:
    Window() : Solution::MainView(Qt::WindowFlags(), nullptr, fakeServices()) {}
    using Solution::MainView::releaseStateGate;
    using Solution::MainView::tryTakeStateGate;
    QDockWidget* dock(const QString& viewName) const
    {
        // A dock's object name is its view's name plus "-dock", so "properties" is found as
        // "properties-dock". The result is null while the docks are still pending, which is why
        // tests check it before using it.
        return findChild<QDockWidget*>(viewName + QStringLiteral("-dock"));
    }
};

// A view that every dock serves.
class SideViewUser : public Framework::GenericView {
public:
    // The name can be chosen so that two of these views in one window manager can be told apart by
    // object name.
    explicit SideViewUser(QWidget* parent, const QString& name = QStringLiteral("side-user"))
        : GenericView(name, parent)
    {
    }
    // The name is ignored on purpose: with this view current no dock has a reason to hide, and tab
    // groups can only be examined among shown docks.
    bool usesSideView(const QString&) const override { return true; }
};

// Collects the link targets of a rich text in reading order. Qt splits a link into several
// fragments where its character format changes, so neighbouring fragments with the same target
// count once. Only the last target is compared: fragments a, a, b, a give a, b, a.
QStringList anchors(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    QStringList found;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QString href = it.fragment().charFormat().anchorHref();
            if (!href.isEmpty() && (found.isEmpty() || found.last() != href))
                found << href;
        }
    }
    return found;
}

// Looked up from the settings root on each call rather than kept, so it refers to the settings as
// they stand after the fixture's reset.
SettingsXmlElement recentFiles()
{
    return root().child(QStringLiteral("processing")).child(QStringLiteral("disk-image")).child(QStringLiteral("recent-files"));
}

// Appends, so the order of calls is the order of the entries. The tag is a parameter because the
// list may also hold entries that are not files.
void addRecent(const QString& tag, const QString& text)
{
    recentFiles().appendChild(tag).setText(text);
}

class SolutionMainViewTest : public ::testing::Test {
protected:
    // The splash attribute is written after the reset, so that it is part of the settings the test
    // starts with.
    void SetUp() override
    {
        resetSettings();
        root().child(QStringLiteral("splash")).writeAttribute(QStringLiteral("visible"), false);
    }
    // The welcome groups are global and outlive the window that set them; clearing them keeps one
    // test's groups out of the next.
    void TearDown() override { Framework::setWelcomeGroups({}); }

    // Lives as long as the test. Through its hex member a test sets the path that the open file
    // command will use.
    EditorCommandersScope commanders;
};

TEST_F(SolutionMainViewTest, InitializeBuildsTheWholeWindow)
{
    Window window;
    window.initialize();

    EXPECT_EQ(window.windowTitle(), app()->applicationTitle());
    EXPECT_NE(window.toolsMenu(), nullptr);
    EXPECT_NE(window.fileMenu(), nullptr);
    auto* manager = qobject_cast<Solution::WindowManager*>(window.windowManager());
    ASSERT_NE(manager, nullptr);
    // The manager has to be the central widget itself, not just a child of the window.
    EXPECT_EQ(window.centralWidget(), manager);
    // Initialization needs the gate for itself; finding it free here shows that it was given back
    // afterwards.
    EXPECT_TRUE(window.isStateGateFree());
    // Starting towards the welcome view, which hides every view and dock,
    // they wait for the workspace.
    EXPECT_TRUE(manager->areViewsPending());
    EXPECT_EQ(manager->count(), 0);
    EXPECT_TRUE(window.areDocksPending());
    EXPECT_TRUE(window.docks().isEmpty());
    // Builds the waiting views and docks within the call, without the welcome view having been
    // shown or closed. The explorer is the view that ends up current.
    window.ensureWorkspace();
    EXPECT_FALSE(manager->areViewsPending());
    EXPECT_NE(qobject_cast<DiskExplorerView*>(manager->currentView()), nullptr);
    EXPECT_TRUE(window.isStateGateFree());
    EXPECT_FALSE(window.areDocksPending());

    // The editor's docks: templates, below it bookmarks tabbed with the
    // inspector and the find results, and the cluster chains; all on the left.
    QDockWidget* templates = window.dock(QStringLiteral("view-hex-templates"));
    QDockWidget* bookmarks = window.dock(QStringLiteral("view-hex-bookmarks"));
    QDockWidget* inspector = window.dock(QStringLiteral("view-hex-inspector"));
    QDockWidget* found = window.dock(QStringLiteral("view-hex-find-results"));
    QDockWidget* chains = window.dock(QStringLiteral("view-hex-cluster-chains"));
    for (QDockWidget* dock : {templates, bookmarks, inspector, found, chains}) {
        // A missing dock ends the test here, before the lines below use the pointer.
        ASSERT_NE(dock, nullptr);
        EXPECT_EQ(window.dockWidgetArea(dock), Qt::LeftDockWidgetArea) << dock->objectName().toStdString();
        EXPECT_TRUE(window.docks().contains(dock)) << dock->objectName().toStdString();
    }
    // Tabs exist only among shown docks: make a view current that uses them all.
    manager->registerViewFactory(QStringLiteral("side-user"), [](Framework::WindowManager* owner) {
        return new SideViewUser(owner);
    });
    manager->openView(QStringLiteral("side-user"), true);
    window.updateDockViews(true);
    window.show();
    // Dock positions are only settled once the show and layout events have been handled, and the
    // checks below read x() and y().
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.tabifiedDockWidgets(templates).isEmpty());
    // The tab group sits below the templates; its hidden tabs are moved off the window.
    QDockWidget* shownTab = nullptr;
    for (QDockWidget* dock : {bookmarks, inspector, found}) {
        if (dock->x() >= 0 && dock->y() >= 0)
            shownTab = dock;
    }
    ASSERT_NE(shownTab, nullptr);
    EXPECT_EQ(templates->x(), shownTab->x());
    // Window coordinates grow downwards, so the smaller y is the upper dock.
    EXPECT_LT(templates->y(), shownTab->y());
    EXPECT_TRUE(window.tabifiedDockWidgets(chains).isEmpty());
    const QList<QDockWidget*> tabbed = window.tabifiedDockWidgets(bookmarks);
    // Qt leaves the dock it is asked about out of the answer, so a group of three gives two.
    EXPECT_EQ(tabbed.size(), 2);
    EXPECT_TRUE(tabbed.contains(inspector));
    EXPECT_TRUE(tabbed.contains(found));
    // The frame's docks follow the editor's.
    QDockWidget* properties = window.dock(QStringLiteral("properties"));
    ASSERT_NE(properties, nullptr);
    // indexOf() gives -1 for a dock that is not in the list. The chains dock was found in it
    // above, so its index is at least 0 and a missing properties dock cannot pass.
    EXPECT_GT(window.docks().indexOf(properties), window.docks().indexOf(chains));

    const QList<Framework::WelcomeGroup*>& groups = Framework::welcomeGroups();
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups.at(0)->title, QStringLiteral("Getting Started"));
    EXPECT_EQ(groups.at(0)->description,
              QStringLiteral("Here are some commonly used actions when working with <b>%1</b> on a regular basis.")
                  .arg(ApplicationIdentity::productName));
    // List comparison takes the order into account, so this also fixes the order in which the
    // commands are offered.
    EXPECT_EQ(groups.at(0)->commandIds,
              (QStringList{"cmdOpen_Explorer", "cmdHex_File", "cmdOpen_Browser", "cmdDI_Mount"}));
    EXPECT_EQ(groups.at(1)->title, QStringLiteral("Support"));
    EXPECT_EQ(groups.at(1)->description,
              QStringLiteral("This section provides you with ways of getting help with the software from accessing "
                             "the help file, on line help, or report an issue on-line. You can also set application "
                             "preferences and create a diagnostics file to forward to support."));
    EXPECT_EQ(groups.at(1)->commandIds,
              (QStringList{"cmdHelp", "cmdWebHelp", "cmdWebRequest", "cmdHddInfo", "cmdSettings"}));
}

namespace {

// A disk node without kernel objects: its editor window has no storage.
class TabNode : public NodeStatic {
public:
    explicit TabNode(const QString& title) : NodeStatic(0x8, nullptr)
    {
        setText(2, title);
        setText(6, title);
    }
    // The base class wants a reference that stays valid after the call, so one empty set is kept
    // for the life of the process and shared by these nodes.
    const NodeColumnSet& columns() const override
    {
        static const NodeColumnSet set;
        return set;
    }
};

}

// Two editor tabs, one closed: the other keeps every side panel shown, with
// its own panels and their titles, and nothing is stored as hidden.
TEST_F(SolutionMainViewTest, ClosingOneEditorTabKeepsThePanelsOfTheOther)
{
    Window window;
    window.initialize();
    // Stands in for the end of the first refresh, which may bring up the welcome view. Closing
    // that view below is what builds the docks that the test looks at.
    emit NodeRoot::instance()->refreshCompleted();
    if (window.welcomeView())
        window.onWelcomeViewClosed(true);
    window.resize(1200, 800);
    window.show();
    auto* manager = window.windowManager();
    TabNode firstNode(QStringLiteral("first"));
    TabNode secondNode(QStringLiteral("second"));
    auto* first = new HexEditor::View(&firstNode, QString(), manager);
    auto* second = new HexEditor::View(&secondNode, QString(), manager);
    manager->addView(first, true);
    manager->addView(second, true);
    QCoreApplication::processEvents();
    const QStringList panels{QStringLiteral("view-hex-templates"), QStringLiteral("view-hex-bookmarks"),
                             QStringLiteral("view-hex-inspector"), QStringLiteral("view-hex-find-results")};
    // Checks the starting point: with a panel already off here, the checks after the close would
    // prove nothing about closing a tab.
    for (const QString& name : panels)
        ASSERT_TRUE(window.dock(name)->toggleViewAction()->isChecked()) << name.toStdString();

    second->close();
    // Without a running event loop processEvents() does not deliver deferred deletions, so they
    // are sent by hand. The closed view has to be really gone before the panels of the other one
    // are examined.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    ASSERT_EQ(manager->currentView(), first);
    for (const QString& name : panels) {
        SCOPED_TRACE(name.toStdString());
        QDockWidget* dock = window.dock(name);
        EXPECT_TRUE(dock->toggleViewAction()->isChecked());
        // isHidden() tells of an explicit hide only, so a dock that merely lies behind another tab
        // passes.
        EXPECT_FALSE(dock->isHidden());
        EXPECT_NE(dock->windowTitle(), QStringLiteral("Tool view"));
        // True is the value for a missing attribute, so a panel with nothing stored passes and
        // only a stored false fails.
        EXPECT_TRUE(root().child(QStringLiteral("views")).child(name).readBool({QStringLiteral("visible"), true}));
    }
    // Both editors have panels of the same kinds, so only comparing the pointers shows that the
    // dock holds the remaining editor's panel and not one of the closed editor.
    EXPECT_EQ(window.dock(panels[0])->widget(), static_cast<QWidget*>(first->templatesView()));
    EXPECT_EQ(window.dock(panels[3])->widget(), static_cast<QWidget*>(first->resultsView()));
    EXPECT_EQ(window.dock(panels[3])->windowTitle(), QStringLiteral("Find Results"));
    // A picture of the window for whoever asks for one.
    const QString shots = qEnvironmentVariable("TOOLKIT_SCREENSHOT_DIR");
    // Without the variable nothing is written, and the result of saving is not checked, so the
    // picture has no influence on the outcome.
    if (!shots.isEmpty())
        window.grab().save(QDir(shots).filePath(QStringLiteral("editor-tab-closed.png")));
}

// The first refresh ends on the welcome view: the window shows at once and the
// docks wait, however long the welcome view stays painted, until it closes;
// the dock layout saved before is kept meanwhile.
TEST_F(SolutionMainViewTest, DocksWaitForTheWorkspace)
{
    const QByteArray savedLayout = QByteArrayLiteral("saved dock layout");
    Window window;
    // Has to be stored before initialize(), so that the window starts with a layout from an
    // earlier session.
    window.settingsElement().child(QStringLiteral("state")).setHexText(savedLayout);
    window.initialize();
    ASSERT_TRUE(window.areDocksPending());

    emit NodeRoot::instance()->refreshCompleted();
    ASSERT_NE(window.welcomeView(), nullptr);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.areDocksPending());
    // A layout save in between keeps the saved docks.
    window.resize(window.width() + 10, window.height());
    QCoreApplication::sendPostedEvents();
    ASSERT_NE(window.layoutTimerId(), 0);
    // Delivering the timer event by hand runs the save at once instead of waiting for the timer.
    QTimerEvent layoutSave(window.layoutTimerId());
    QCoreApplication::sendEvent(&window, &layoutSave);
    // A window without docks has a state of its own; writing it here would replace the user's
    // arrangement before the docks were ever built.
    EXPECT_EQ(window.settingsElement().readHex(QStringLiteral("state")), savedLayout);

    // Painted and idle: still nothing built behind the welcome view.
    window.welcomeView()->repaint();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.areDocksPending());
    EXPECT_TRUE(window.docks().isEmpty());

    window.onWelcomeViewClosed(true);
    EXPECT_FALSE(window.areDocksPending());
    EXPECT_NE(window.dock(QStringLiteral("view-hex-templates")), nullptr);
    EXPECT_NE(window.dock(QStringLiteral("properties")), nullptr);
}

// Closing the welcome view before it ever painted builds the docks too.
TEST_F(SolutionMainViewTest, ShownWorkspaceBuildsPendingDocks)
{
    Window window;
    window.initialize();
    emit NodeRoot::instance()->refreshCompleted();
    ASSERT_NE(window.welcomeView(), nullptr);
    ASSERT_TRUE(window.areDocksPending());
    // The other tests close with true; with false the docks have to be built just the same.
    window.onWelcomeViewClosed(false);
    EXPECT_FALSE(window.areDocksPending());
    EXPECT_NE(window.dock(QStringLiteral("view-hex-templates")), nullptr);
}

// A view opened while the welcome view still covers the workspace (a link's
// command) and the views saved as open come after the explorer, in that order.
TEST_F(SolutionMainViewTest, ViewsOpenedBehindTheWelcomeViewFollowTheExplorer)
{
    Window window;
    window.initialize();
    auto* manager = window.windowManager();
    ASSERT_NE(manager, nullptr);
    for (const char* name : {"side-user", "saved-user"}) {
        const QString viewName = QLatin1String(name);
        // The name is captured by value because the factory is called later, when the loop's
        // variable no longer exists.
        manager->registerViewFactory(viewName, [viewName](Framework::WindowManager* owner) {
            return new SideViewUser(owner, viewName);
        });
    }
    // Marks the view as open in an earlier session. It is written before the refresh, while the
    // views are still pending, so it is there when they get built.
    root().child(QStringLiteral("views")).child(QStringLiteral("saved-user")).writeAttribute(QStringLiteral("visible"), true);
    emit NodeRoot::instance()->refreshCompleted();
    ASSERT_NE(window.welcomeView(), nullptr);
    ASSERT_TRUE(manager->areViewsPending());

    // Opening a view cannot wait for the welcome view to close, so it makes the manager build what
    // is pending first: the explorer becomes widget 0, the saved view widget 1, and the requested
    // view is added last as widget 2.
    Framework::GenericView* opened = manager->openView(QStringLiteral("side-user"), true);
    ASSERT_NE(opened, nullptr);
    ASSERT_EQ(manager->count(), 3);
    EXPECT_NE(qobject_cast<DiskExplorerView*>(manager->widget(0)), nullptr);
    EXPECT_EQ(manager->widget(1)->objectName(), QStringLiteral("saved-user"));
    EXPECT_EQ(manager->widget(2), opened);
    EXPECT_EQ(manager->currentView(), opened);
    EXPECT_TRUE(window.isStateGateFree());

    // The workspace exists by now, so closing must neither build it a second time, which would
    // raise the count above 3, nor take the front place from the opened view.
    window.onWelcomeViewClosed(true);
    EXPECT_EQ(manager->count(), 3);
    EXPECT_EQ(manager->currentView(), opened);
}

// initialize() must do nothing when the gate is already taken. The group set beforehand is a
// marker: if initialization ran in spite of the gate, it would replace this one with its own two
// groups.
TEST_F(SolutionMainViewTest, HeldStateGateLeavesTheWindowUnbuilt)
{
    Framework::setWelcomeGroups({new Framework::WelcomeGroup{QStringLiteral("Earlier"), QString(), {}}});
    Window window;
    // Called while there is no Tools menu yet; it has to cope with that and must not create one,
    // as the null check further down shows.
    window.populateToolsMenu();
    ASSERT_TRUE(window.tryTakeStateGate());
    window.initialize();
    window.releaseStateGate();

    EXPECT_TRUE(window.windowTitle().isEmpty());
    EXPECT_EQ(window.toolsMenu(), nullptr);
    EXPECT_EQ(window.windowManager(), nullptr);
    EXPECT_TRUE(window.docks().isEmpty());
    ASSERT_EQ(Framework::welcomeGroups().size(), 1);
    EXPECT_EQ(Framework::welcomeGroups().first()->title, QStringLiteral("Earlier"));
}

// The hex editor's feature word and whether the Tools menu offers "Rollback".
struct RollbackCase {
    // Becomes the last part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    quint64 features;
    bool offered;
};

class RollbackToolTest : public SolutionMainViewTest, public ::testing::WithParamInterface<RollbackCase> {};

TEST_P(RollbackToolTest, RollbackNeedsTheEditAndRollbackFeatures)
{
    auto& hex = HexEditor::ComponentInfo::instance();
    const quint64 saved = hex.features();
    // Runs on each way out of the test, a failed assertion included, because the component's
    // features are shared with later tests.
    auto restore = qScopeGuard([&] {
        hex.setFeatures(0xFFFF, false);
        hex.setFeatures(saved, true);
    });
    // Setting features adds to those already there, so the low sixteen bits are cleared first.
    // Otherwise setting 0x2001 on top of 0x70FF would leave 0x70FF, and the case would not test
    // what it names.
    hex.setFeatures(0xFFFF, false);
    hex.setFeatures(GetParam().features, true);

    // Created only after the features are set, as initialize() fills the Tools menu according to
    // them.
    Window window;
    window.initialize();
    ASSERT_NE(window.toolsMenu(), nullptr);
    // Counted rather than looked up, so that an entry added twice fails as well.
    int rollbacks = 0;
    for (const QAction* entry : window.toolsMenu()->actions())
        rollbacks += entry->objectName() == QLatin1String("cmdRollback") ? 1 : 0;
    EXPECT_EQ(rollbacks, GetParam().offered ? 1 : 0);
}

// The entry needs both bit 0x0001 and bit 0x2000. 0x2001 has just these two and 0x70FF has them
// among others; 0x00FE has neither, 0x00FF lacks 0x2000 and 0x70FE lacks 0x0001.
INSTANTIATE_TEST_SUITE_P(Features, RollbackToolTest,
                         ::testing::Values(RollbackCase{"editor", 0x70FF, true},
                                           RollbackCase{"editAndRollbackOnly", 0x2001, true},
                                           RollbackCase{"viewer", 0x00FE, false},
                                           RollbackCase{"editWithoutRollback", 0x00FF, false},
                                           RollbackCase{"rollbackWithoutEdit", 0x70FE, false}),
                         [](const ::testing::TestParamInfo<RollbackCase>& info) {
                             return std::string(info.param.name);
                         });

// An empty list gives an empty result. The folder entry between the files is passed over without
// disturbing the order of the rest.
TEST_F(SolutionMainViewTest, RecentDiskImagesAreTheFileEntriesInOrder)
{
    EXPECT_TRUE(Solution::MainView::recentDiskImages().isEmpty());
    addRecent(QStringLiteral("file"), QStringLiteral("/images/newest.img"));
    addRecent(QStringLiteral("folder"), QStringLiteral("/images"));
    addRecent(QStringLiteral("file"), QStringLiteral("/images/older.vhd"));
    addRecent(QStringLiteral("file"), QStringLiteral("/images/oldest.vmdk"));
    EXPECT_EQ(Solution::MainView::recentDiskImages(),
              (QStringList{"/images/newest.img", "/images/older.vhd", "/images/oldest.vmdk"}));
}

TEST_F(SolutionMainViewTest, FileMenuListsEachRecentImageOnce)
{
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("only.img"));
    QFile file(image);
    // Opening for writing creates the file, so the entry names an image that exists on disk.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    addRecent(QStringLiteral("file"), image);

    Window window;
    window.initialize();
    // Each signal makes the window refresh its menus. Sending it twice shows that the recent
    // entries are replaced and not added again.
    emit app()->sessionStateChanged();
    emit app()->sessionStateChanged();
    QStringList texts;
    for (QAction* entry : window.fileMenu()->actions()) {
        if (entry->menu()) {
            // Entries of a submenu are gathered along with the top level, so an image listed both
            // in the menu and in its submenu would be counted twice.
            for (QAction* inner : entry->menu()->actions())
                texts << QStringLiteral("  ") + inner->text();
        } else if (!entry->isSeparator()) {
            texts << entry->text();
        }
    }
    // filter() matches part of a text, so the path is found even with something added around it.
    EXPECT_EQ(texts.filter(image).size(), 1) << texts.join(QLatin1Char('|')).toStdString();
    const QList<QAction*> entries = window.recentImagesMenu()->actions();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries.first()->isEnabled()) << "a recent image mounts again";
    EXPECT_TRUE(entries.first()->toolTip().contains(image));
}

TEST_F(SolutionMainViewTest, WelcomeViewListsTheDiskImagesWithTheMountLink)
{
    QTemporaryDir dir;
    QStringList existing;
    for (const char* name : {"first.img", "second.vhd", "third.vmdk"}) {
        const QString path = dir.filePath(QLatin1String(name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        existing << path;
    }
    addRecent(QStringLiteral("file"), existing.at(0));
    // This file is never created. Four entries are stored, but the label must show the three that
    // exist and keep their order.
    addRecent(QStringLiteral("file"), dir.filePath(QStringLiteral("gone.img")));
    addRecent(QStringLiteral("file"), existing.at(1));
    addRecent(QStringLiteral("file"), existing.at(2));

    Window window;
    Framework::WelcomeView welcome(0, nullptr);
    window.loadRecentItems(&welcome);
    const QList<Framework::InfoLabelFiles*> labels = welcome.findChildren<Framework::InfoLabelFiles*>();
    ASSERT_EQ(labels.size(), 1);
    Framework::InfoLabelFiles* label = labels.first();
    EXPECT_EQ(label->title(), QStringLiteral("Disk Images"));
    EXPECT_EQ(label->verb(), QStringLiteral("di"));
    EXPECT_EQ(label->shownCount(), 3);
    // Each link is the verb, a colon and the path. The last one has no path after the colon and
    // belongs to the mount command itself, whose text is looked for below.
    EXPECT_EQ(anchors(label->text()), (QStringList{QStringLiteral("di:") + existing.at(0),
                                                   QStringLiteral("di:") + existing.at(1),
                                                   QStringLiteral("di:") + existing.at(2), QStringLiteral("di:")}));
    EXPECT_TRUE(label->text().contains(app()->commandInfo(QStringLiteral("cmdDI_Mount")).text.toHtmlEscaped()));
    // The links mount their images.
    EXPECT_TRUE(label->isEnabled());
    EXPECT_EQ(label->toolTip(), app()->commandInfo(QStringLiteral("cmdDI_Mount")).tip);

    // Anything but a welcome view gets nothing.
    QWidget plain;
    // Neither another kind of widget nor a null pointer may get a label or cause a crash.
    window.loadRecentItems(&plain);
    window.loadRecentItems(nullptr);
    EXPECT_TRUE(plain.findChildren<Framework::InfoLabelFiles*>().isEmpty());
}

}

// Every command a menu shows either works or is disabled with a tip that says
// why: not available in this version, or what it waits for; none is left out
// for lack of a handler.
TEST_F(SolutionMainViewTest, MenuCommandsWorkOrSayTheyAreNotAvailable)
{
    Window window;
    window.initialize();
    QStringList shown;
    // Held in a std::function and captured by reference, because the lambda calls itself for
    // submenus.
    std::function<void(QMenu*)> walk = [&](QMenu* menu) {
        for (QAction* entry : menu->actions()) {
            if (entry->menu())
                walk(entry->menu());
            else if (entry->objectName().startsWith(QLatin1String("cmd")))
                shown << entry->objectName();
            // Only disabled commands need a reason, so separators, submenus and enabled entries
            // are done at this point.
            if (entry->isSeparator() || entry->menu() || entry->isEnabled())
                continue;
            SCOPED_TRACE(entry->objectName().toStdString());
            // The tip carries the name without the mnemonic mark: an entry "&Save" needs a tip
            // that starts with "Save: ".
            const QString name = QString(entry->text()).remove(QLatin1Char('&'));
            EXPECT_TRUE(entry->toolTip().startsWith(name + QStringLiteral(": "))) << entry->toolTip().toStdString();
            // The 2 stands for the colon and the space, so a tip that ends right after them,
            // giving no reason, fails.
            EXPECT_GT(entry->toolTip().size(), name.size() + 2);
        }
    };
    // Only direct children are taken, since walk() reaches the submenus itself and would otherwise
    // visit them twice. The second loop adds the menus that belong to the window and not to its
    // menu bar.
    for (QMenu* menu : window.menuBar()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        walk(menu);
    for (QMenu* menu : window.findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        walk(menu);
    for (const char* id : {"cmdHddInfo", "cmdLogSave", "cmdExitApp", "cmdSettings", "cmdHelp", "cmdAbout"})
        EXPECT_TRUE(shown.contains(QLatin1String(id))) << id << " missing from " << shown.join(' ').toStdString();

    QAction* exit = app()->action(QStringLiteral("cmdExitApp"));
    ASSERT_NE(exit, nullptr);
    EXPECT_TRUE(exit->isEnabled());
    EXPECT_EQ(exit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    // Shown first, because a window that was never visible would pass the last check without the
    // command doing anything.
    window.show();
    exit->trigger();
    EXPECT_FALSE(window.isVisible());
}

namespace {

// Preferences... opens the preferences on the page the action names; a
// cancelled dialog is logged as such and changes nothing.
// Preferences accepted while the explorer is in front: every editor tab comes
// back with its side panels, its caret and its template's colouring.
TEST_F(SolutionMainViewTest, PreferencesWithTheExplorerInFrontLeaveEveryEditorAsItWas)
{
    QTemporaryDir dir;
    // A kernel that lists no disk of the machine holds the opened files.
    Platform::FakeStorageEnumerator machine;
    // Replaced before CreateRoot(), so that the new root is made with the fake in place. The fake
    // is declared before the guard below and therefore still exists when the guard puts the
    // previous enumerator back.
    Platform::IStorageEnumerator* previous = Platform::SetStorageEnumerator(&machine);
    NodeRoot::setInstance(new NodeRoot(CreateRoot()));
    Ondrel::wireNodeTree();
    // Declared before the window, so it runs after the window is destroyed and the node tree is
    // not exchanged under a living window. The wiring is repeated because it has to reach the new
    // root.
    const auto unwire = qScopeGuard([previous] {
        NodeRoot::setInstance(new NodeRoot(nullptr));
        Ondrel::wireNodeTree();
        Platform::SetStorageEnumerator(previous);
    });
    Window window;
    window.initialize();
    emit NodeRoot::instance()->refreshCompleted();
    if (window.welcomeView())
        window.onWelcomeViewClosed(true);
    window.resize(1200, 800);
    window.show();
    auto* manager = qobject_cast<Solution::WindowManager*>(window.windowManager());
    ASSERT_NE(manager, nullptr);
    auto* explorer = qobject_cast<DiskExplorerView*>(manager->currentView());
    ASSERT_NE(explorer, nullptr);
    // Two files that each start with a master boot record of one entry.
    QList<HexEditor::View*> editors;
    // A different caret for each editor, so that mixing up the two would show. The partition table
    // starts at 0x1BE with 16 bytes per entry: 0x1C6 is byte 8 of the first entry, and 0x1D2 is
    // byte 4 of the second.
    const quint64 carets[] = {0x1C6, 0x1D2};
    for (int i = 0; i < 2; ++i) {
        QByteArray bytes(4096, '\0');
        // Fills the first partition entry: the type at byte 4, the first sector (8) at byte 8 and
        // the sector count (16) at byte 12, both little-endian. 0x55 and 0xAA at 510 and 511 are
        // the signature that ends a boot record.
        bytes[0x1BE + 4] = char(0x83);
        bytes[0x1BE + 8] = char(0x08);
        bytes[0x1BE + 12] = char(0x10);
        bytes[510] = char(0x55);
        bytes[511] = char(0xAA);
        const QString path = dir.filePath(QStringLiteral("mbr-%1.bin").arg(i));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        // Gives the open command its file in advance, so that nobody has to choose one.
        commanders.hex->chosenPath = path;
        app()->trigger(QStringLiteral("cmdHex_File"));
        auto* view = qobject_cast<HexEditor::View*>(manager->currentView());
        ASSERT_NE(view, nullptr);
        // The second file must get a tab of its own instead of reusing the first one's.
        ASSERT_FALSE(editors.contains(view));
        view->applyTemplate(HexEditor::Templates::Mbr, 0);
        QCoreApplication::processEvents();
        ASSERT_NE(view->templatesView()->currentModel(), nullptr);
        view->editor()->setCaretOffset(carets[i]);
        editors << view;
    }
    // Cleared so that a later open command does not pick up the last file again.
    commanders.hex->chosenPath.clear();
    const QStringList panels{QStringLiteral("view-hex-templates"), QStringLiteral("view-hex-bookmarks"),
                             QStringLiteral("view-hex-inspector"), QStringLiteral("view-hex-find-results")};
    // The state of one editor tab as the user sees it.
    const auto shown = [&](HexEditor::View* view) {
        QStringList state;
        const QList<QWidget*> own{view->templatesView(), view->bookmarksView(), view->inspectorView(),
                                  view->resultsView()};
        for (int i = 0; i < panels.size(); ++i) {
            QDockWidget* dock = window.dock(panels[i]);
            if (!dock || dock->isHidden() || !dock->toggleViewAction()->isChecked())
                state << panels[i] + QStringLiteral(" hidden");
            else if (dock->widget() != own[i] || !own[i]->isVisibleTo(dock))
                state << panels[i] + QStringLiteral(" without the window's panel");
        }
        if (view->templatesView()->currentModel() == nullptr)
            state << QStringLiteral("no template");
        else if (view->templatesView()->currentModel()->type() != HexEditor::Templates::Mbr)
            state << QStringLiteral("another template");
        if (view->editor()->overlay().model() == nullptr || view->editor()->overlay().marks(true).isEmpty())
            state << QStringLiteral("no template colouring");
        state << QStringLiteral("caret %1").arg(view->editor()->caret.offset(), 0, 16);
        return state.join(QStringLiteral(", "));
    };
    QStringList before;
    for (HexEditor::View* view : qAsConst(editors)) {
        manager->makeCurrent(view);
        // The docks follow the current view with some delay, so the state is read only after the
        // events of the switch have been handled.
        QTest::qWait(300);
        before << shown(view);
    }
    // Both editors must be intact before the preferences are opened; otherwise the comparison
    // below could match two equally broken states. The carets are printed in hexadecimal, 0x1C6 as
    // "1c6".
    ASSERT_EQ(before.join(QStringLiteral(" | ")).toStdString(), "caret 1c6 | caret 1d2");

    // Takes the place of running the dialog, which would wait for a user. Accepting it applies the
    // preferences just as the OK button would.
    SettingsDlg::setRunner([](SettingsDlg& dialog) {
        dialog.accept();
        return dialog.result();
    });
    const auto restore = qScopeGuard([] { SettingsDlg::setRunner(nullptr); });
    // Accepted with the explorer in front, then with an editor in front.
    for (Framework::GenericView* front : {static_cast<Framework::GenericView*>(explorer),
                                          static_cast<Framework::GenericView*>(editors.last())}) {
        SCOPED_TRACE(front->objectName().toStdString());
        manager->makeCurrent(front);
        QTest::qWait(100);
        app()->trigger(QStringLiteral("cmdSettings"));
        // The window saves its layout a second after a change.
        QTest::qWait(1500);
        QStringList after;
        for (HexEditor::View* view : qAsConst(editors)) {
            manager->makeCurrent(view);
            QTest::qWait(300);
            after << shown(view);
        }
        EXPECT_EQ(after.join(QStringLiteral(" | ")).toStdString(), before.join(QStringLiteral(" | ")).toStdString());
    }
    const QString shots = qEnvironmentVariable("TOOLKIT_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        window.grab().save(QDir(shots).filePath(QStringLiteral("preferences-explorer-in-front.png")));
}

TEST_F(SolutionMainViewTest, PreferencesCommandOpensTheSettingsDialog)
{
    QAction* preferences = app()->action(QStringLiteral("cmdSettings"));
    ASSERT_NE(preferences, nullptr);
    EXPECT_TRUE(preferences->isEnabled());
    EXPECT_FALSE(app()->isCommandUnavailable(QStringLiteral("cmdSettings")));

    // Static so that the lambda can reach it without a capture, and cleared because it would keep
    // its entries when the test is repeated in the same process.
    static QStringList opened;
    opened.clear();
    SettingsDlg::setRunner([](SettingsDlg& dialog) {
        opened << dialog.currentSheet()->key();
        dialog.reject();
        return dialog.result();
    });
    const auto restore = qScopeGuard([] { SettingsDlg::setRunner(nullptr); });
    // The first call names the page and the second names none, so the second shows which page the
    // dialog opens on by itself.
    app()->trigger(QStringLiteral("cmdSettings"), QStringLiteral("error-handling"));
    app()->trigger(QStringLiteral("cmdSettings"));
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.first(), QStringLiteral("error-handling"));
    EXPECT_EQ(opened.last(), QStringLiteral("error-handling")) << "the last page is remembered, the data is not";
    // The page name belongs to the one call; left on the action, it would steer later uses of the
    // menu entry too.
    EXPECT_TRUE(preferences->data().toString().isEmpty());
    const LogEntry* owner = ApplicationLog::instance()->topLevelAt(0);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->text(), QStringLiteral("Modifying application settings"));
    // The rejected dialog leaves a single line under its log entry, the cancellation, and no
    // record of a changed setting.
    ASSERT_EQ(owner->childCount(), 1);
    EXPECT_EQ(owner->childAt(0)->text(), QStringLiteral("Changing Application settings has been canceled"));
}

}
