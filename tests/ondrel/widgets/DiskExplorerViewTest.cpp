// The explorer view with the program's commanders: its tool bars and menus
// in the "Local Devices" and "My Computer" modes, the switch between them,
// the mode and Customize choices kept in the settings, and the menus,
// activation, links and selection sources over image disks of the
// program's node tree.

#include "../../explorer/BrowserTestImage.h"
#include "OndrelWidgetTestSupport.h"

#include "ApplicationLog.h"
#include "Themes.h"
#include "DiskExplorerView.h"
#include "ProgramServices.h"
#include "SolutionMainView.h"
#include "WindowManager.h"
#include "TestUtil.h"
#include "WidgetEnds.h"
#include "WrittenXml.h"
#include "ToolBarCtrl.h"
#include "devicelist/DeviceListViewCtrl.h"
#include "devicemap/DeviceItem.h"
#include "DiskBrowserModel.h"
#include "ExplorerNodeTreeCtrl.h"
#include "FileNavigatorCtrl.h"
#include "NodeSortFilterModel.h"
#include "NodeDevice.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace OndrelWidgetTest;

namespace {

// An entry as the tests compare them: the command id, "|" for a separator,
// else the text.
QString entryName(const QAction* action)
{
    if (action->isSeparator())
        return QStringLiteral("|");
    if (action->menu())
        return action->menu()->title();
    return action->objectName().isEmpty() ? action->text() : action->objectName();
}

QStringList entryNames(const QList<QAction*>& actions)
{
    QStringList names;
    for (const QAction* action : actions)
        names << entryName(action);
    return names;
}

QAction* findAction(const QList<QAction*>& actions, const QString& text)
{
    for (QAction* action : actions)
        if (action->text() == text)
            return action;
    return nullptr;
}

// The entries of the menu the list's context menu event opens, closed again.
QStringList contextMenuOf(DeviceListViewCtrl* list)
{
    QStringList names;
    QTimer::singleShot(0, [&names] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            names = entryNames(menu->actions());
            menu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(10, 10));
    QApplication::sendEvent(list, &event);
    return names;
}

class DiskExplorerViewTest : public ::testing::Test {
protected:
    void SetUp() override { resetSettings(); }
    void TearDown() override { resetSettings(); }
    SettingsXmlElement explorerElement() { return root().child(QStringLiteral("views")).child(QStringLiteral("explorer")); }

    EditorCommandersScope commanders;
};

}

// The view as it opens: the default tool bar with Refresh and the mount
// command, the View button with both modes, and the Customize choices of
// the list's style.
TEST_F(DiskExplorerViewTest, OpensOnTheDeviceListWithItsToolBarsAndMenus)
{
    DiskExplorerView view;
    EXPECT_EQ(view.viewName(), QStringLiteral("explorer"));
    EXPECT_EQ(view.viewTitle(), QStringLiteral("Disk Explorer"));
    EXPECT_EQ(view.helpTopic(), QStringLiteral("explorer"));
    EXPECT_EQ(view.viewMode(), DiskExplorerView::DeviceList);
    EXPECT_EQ(view.deviceList()->value(), DiskExplorerView::ListStyle);
    EXPECT_EQ(view.deviceList()->selectionKinds(), 0x0F);
    ASSERT_NE(view.deviceList()->promptItem(), nullptr);
    EXPECT_EQ(entryNames(view.defaultToolBar()->actions()),
              (QStringList{QStringLiteral("cmdRefresh"), QStringLiteral("|"), QStringLiteral("cmdDI_Mount")}));
    for (const char* side : {"smart", "properties", "view-console"})
        EXPECT_TRUE(view.usesSideView(QLatin1String(side))) << side;
    EXPECT_FALSE(view.usesSideView(QStringLiteral("file-preview")));
    EXPECT_FALSE(view.usesSideView(QStringLiteral("hex")));

    EXPECT_EQ(entryNames(view.controlToolBar()->actions()),
              (QStringList{QStringLiteral("View "), QStringLiteral("Customize "), QStringLiteral("Customize ")}));
    EXPECT_TRUE(view.customizeButton()->isVisible());
    EXPECT_FALSE(view.navigatorButton()->isVisible());
    EXPECT_TRUE(view.localDevicesAction()->isChecked());
    EXPECT_FALSE(view.myComputerAction()->isChecked());
    EXPECT_TRUE(view.myComputerAction()->isEnabled());
    EXPECT_EQ(view.myComputerAction()->toolTip(),
              QStringLiteral("View all locally attached data storage disks, storage USB's, mounted disk images and Local Network"));

    const struct {
        const char* text;
        bool checked;
    } choices[] = {
        {"Show System Devices", true}, {"Show Not Ready Devices", true}, {"Show Removable Devices", true},
        {"Show Virtual Devices", true}, {"|", false},                     {"Compact View", false},
        {"Show partitions", true},
    };
    const QList<QAction*> customize = view.customizeMenu()->actions();
    ASSERT_EQ(customize.size(), int(std::size(choices)));
    for (int i = 0; i < customize.size(); ++i) {
        EXPECT_EQ(entryName(customize[i]), QLatin1String(choices[i].text));
        EXPECT_EQ(customize[i]->isChecked(), choices[i].checked) << choices[i].text;
    }

    QMenu viewMenu;
    view.fillContextMenu(&viewMenu);
    EXPECT_EQ(entryNames(viewMenu.actions()), (QStringList{QStringLiteral("My Computer"), QStringLiteral("Local Devices"),
                                                           QStringLiteral("|"), QStringLiteral("Customize ")}));
    EXPECT_EQ(viewMenu.actions().last()->menu(), view.customizeMenu());
}

// "My Computer" brings the navigator to front with its own Customize menu,
// the share mapping on the default tool bar, the preview side view and the
// pane switch in the View menu; "Local Devices" takes them away again. Each
// switch is kept and announced once; an unknown mode changes nothing.
TEST_F(DiskExplorerViewTest, ModeSwitchBringsThePagesToolBarsAndMenus)
{
    DiskExplorerView view;
    QSignalSpy updated(&view, &Framework::GenericView::viewUpdated);
    const QStringList listBar{QStringLiteral("cmdRefresh"), QStringLiteral("|"), QStringLiteral("cmdDI_Mount")};

    view.setViewMode(DiskExplorerView::FileNavigator);
    EXPECT_EQ(view.viewMode(), DiskExplorerView::FileNavigator);
    EXPECT_TRUE(view.navigator()->isVisibleTo(&view));
    EXPECT_TRUE(view.myComputerAction()->isChecked());
    EXPECT_FALSE(view.localDevicesAction()->isChecked());
    EXPECT_FALSE(view.customizeButton()->isVisible());
    EXPECT_TRUE(view.navigatorButton()->isVisible());
    EXPECT_EQ(entryNames(view.defaultToolBar()->actions()), listBar + QStringList{QStringLiteral("cmdMapNetShare")});
    EXPECT_TRUE(view.usesSideView(QStringLiteral("file-preview")));
    EXPECT_EQ(updated.size(), 1);
    EXPECT_EQ(TestUtil::writtenElement(SettingsXml::instance()->path(), QStringLiteral("views/explorer"))
                  .attribute(QStringLiteral("mode")),
              QStringLiteral("1"));

    EXPECT_EQ(entryNames(view.navigatorMenu()->actions()),
              (QStringList{"bmfMyComp", "bmfSysDvc", "|", "bmfDevices", "bmfRemovable", "bmfNotReady", "bmfVirtDvc", "|",
                           "bmfPartitions", "bmfUnalloc", "|", "bmfNetwork", "|", "Navigator Pane"}));
    EXPECT_EQ(view.navigatorPaneAction()->toolTip(), QStringLiteral("Show or hide Navigator pane"));
    QMenu contextMenu;
    view.fillContextMenu(&contextMenu);
    ASSERT_FALSE(contextMenu.actions().isEmpty());
    EXPECT_EQ(contextMenu.actions().last()->menu(), view.navigatorMenu());
    QMenu organize;
    view.fillViewMenu(&organize);
    ASSERT_FALSE(organize.actions().isEmpty());
    EXPECT_EQ(organize.actions().first(), view.navigatorPaneAction());

    view.setViewMode(DiskExplorerView::DeviceList);
    EXPECT_EQ(view.viewMode(), DiskExplorerView::DeviceList);
    EXPECT_EQ(entryNames(view.defaultToolBar()->actions()), listBar);
    EXPECT_FALSE(view.usesSideView(QStringLiteral("file-preview")));
    QMenu listOrganize;
    view.fillViewMenu(&listOrganize);
    EXPECT_FALSE(listOrganize.actions().contains(view.navigatorPaneAction()));
    EXPECT_EQ(updated.size(), 2);

    view.setViewMode(DiskExplorerView::ViewMode(7));
    EXPECT_EQ(view.viewMode(), DiskExplorerView::DeviceList);
    EXPECT_TRUE(view.localDevicesAction()->isChecked());
}

// A Customize choice changes its page at once and is kept with the mode; a
// new view reads them back.
TEST_F(DiskExplorerViewTest, KeepsTheModeAndCustomizeChoices)
{
    {
        DiskExplorerView view;
        findAction(view.customizeMenu()->actions(), QStringLiteral("Compact View"))->trigger();
        findAction(view.customizeMenu()->actions(), QStringLiteral("Show Virtual Devices"))->trigger();
        EXPECT_TRUE(view.deviceList()->testAll(+DeviceViewAttr::Compact));
        EXPECT_FALSE(view.deviceList()->testAll(+DeviceViewAttr::ShowVirtual));
    }
    const quint32 stored = (DiskExplorerView::ListStyle | DeviceViewAttr::Compact) & ~quint32(DeviceViewAttr::ShowVirtual);
    const QDomElement written =
        TestUtil::writtenElement(SettingsXml::instance()->path(), QStringLiteral("views/explorer"));
    EXPECT_EQ(written.attribute(QStringLiteral("mode")), QStringLiteral("0"));
    EXPECT_EQ(written.firstChildElement(QStringLiteral("disk-list")).attribute(QStringLiteral("attr")),
              QString::number(stored & DeviceListViewCtrl::PersistedStyle));

    explorerElement().writeAttribute(QStringLiteral("mode"), 1);
    SettingsXml::instance()->save();
    {
        DiskExplorerView view;
        EXPECT_EQ(view.viewMode(), DiskExplorerView::FileNavigator);
        EXPECT_TRUE(view.myComputerAction()->isChecked());
        EXPECT_EQ(view.deviceList()->value(), stored);
        EXPECT_TRUE(findAction(view.customizeMenu()->actions(), QStringLiteral("Compact View"))->isChecked());
        EXPECT_FALSE(findAction(view.customizeMenu()->actions(), QStringLiteral("Show Virtual Devices"))->isChecked());
        // The navigator's pane switch is kept with the navigator's settings.
        EXPECT_TRUE(view.navigatorPaneAction()->isChecked());
        view.navigatorPaneAction()->trigger();
        EXPECT_FALSE(view.navigator()->testAny(+FileNavigatorAttr::NavigationPane));
    }
    EXPECT_EQ(TestUtil::writtenElement(SettingsXml::instance()->path(), QStringLiteral("views/explorer/navigator"))
                      .attribute(QStringLiteral("attr"))
                      .toUInt()
                  & 0x10,
              0u);
    {
        DiskExplorerView view;
        EXPECT_FALSE(view.navigatorPaneAction()->isChecked());
        EXPECT_FALSE(view.navigator()->testAny(+FileNavigatorAttr::NavigationPane));
    }

    // Without the element the view opens as made.
    resetSettings();
    DiskExplorerView fresh;
    EXPECT_EQ(fresh.viewMode(), DiskExplorerView::DeviceList);
    EXPECT_EQ(fresh.deviceList()->value(), DiskExplorerView::ListStyle);
}

// The mode is read from a file that may come from another version or be
// edited by hand: what is no known mode opens the device list and says so.
TEST_F(DiskExplorerViewTest, AnUnknownModeInTheSettingsOpensTheDeviceListAndIsLogged)
{
    const struct {
        const char* stored;
        DiskExplorerView::ViewMode mode;
        bool logged;
    } cases[] = {
        {"0", DiskExplorerView::DeviceList, false}, {"1", DiskExplorerView::FileNavigator, false},
        {"7", DiskExplorerView::DeviceList, true},  {"abc", DiskExplorerView::DeviceList, true},
        {"", DiskExplorerView::DeviceList, true},
    };
    ApplicationLog* log = ApplicationLog::instance();
    ASSERT_NE(log, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        resetSettings();
        explorerElement().writeAttribute(QStringLiteral("mode"), QString::fromLatin1(c.stored));
        SettingsXml::instance()->save();
        const int before = log->topLevelCount();
        DiskExplorerView view;
        EXPECT_EQ(view.viewMode(), c.mode);
        EXPECT_EQ(view.localDevicesAction()->isChecked(), c.mode == DiskExplorerView::DeviceList);
        QStringList told;
        for (int row = 0; row < log->topLevelCount() - before; ++row) {
            const QString text = log->topLevelAt(row)->text();
            if (text.startsWith(QLatin1String("Disk Explorer: the view mode")))
                told << text;
        }
        const QStringList expected{
            QStringLiteral("Disk Explorer: the view mode '%1' in the settings is unknown; the device list is shown")
                .arg(QLatin1String(c.stored))};
        EXPECT_EQ(told, c.logged ? expected : QStringList());
    }
}

// Closing the explorer and then accepting Preferences: setting the style
// sheet again repolishes every widget the sheet has styled, which it forgets
// only when told of the widget's end. Every widget of a closed view, both
// pages shown once, says it went, and the sheet is set again after it.
TEST_F(DiskExplorerViewTest, EveryWidgetOfAClosedViewReportsItsEndToTheStyleSheet)
{
    auto view = std::make_unique<DiskExplorerView>();
    view->resize(800, 600);
    view->show();
    view->setViewMode(DiskExplorerView::FileNavigator);
    QCoreApplication::processEvents();
    view->setViewMode(DiskExplorerView::DeviceList);
    QCoreApplication::processEvents();
    EXPECT_EQ(TestUtil::WidgetsSilentOnDelete(std::move(view)).toStdString(), "");

    ThemePalette& theme = ThemePalette::current();
    theme.applyTheme(theme.themeName());
    QCoreApplication::processEvents();
}

namespace {

// Image disks of the program's node tree.
class DiskExplorerDisksTest : public DiskExplorerViewTest {
protected:
    void SetUp() override
    {
        DiskExplorerViewTest::SetUp();
        previous = Platform::SetStorageEnumerator(&machine);
        NodeRoot::setInstance(new NodeRoot(CreateRoot()));
        Ondrel::wireNodeTree();
    }
    void TearDown() override
    {
        view.reset();
        NodeRoot::setInstance(new NodeRoot(nullptr));
        Ondrel::wireNodeTree();
        Platform::SetStorageEnumerator(previous);
        DiskExplorerViewTest::TearDown();
    }
    NodeDevice* mountDisk(const char* name)
    {
        const QString path = NodeTest::sparseFile(dir, QLatin1String(name), 1 << 20);
        return NodeRoot::instance()->mountImage(DiskImages::Descriptor(path));
    }

    QTemporaryDir dir;
    Platform::FakeStorageEnumerator machine;
    Platform::IStorageEnumerator* previous = nullptr;
    std::unique_ptr<DiskExplorerView> view;
};

}

// The list's menu without a selection and with the selection's own menu; the
// Actions and Edit menus from the selected disks; activating two disks opens
// each in the hex editor once; the prompt's links trigger their commands.
// Behind the welcome view the explorer is not built; when that view closes it
// is, as the first tab, with the disks that came meanwhile.
TEST_F(DiskExplorerDisksTest, ExplorerBuiltWhenTheWelcomeViewClosesListsTheDisks)
{
    root().child(QStringLiteral("splash")).writeAttribute(QStringLiteral("visible"), false);
    Solution::MainView window(Qt::WindowFlags(), nullptr, fakeServices());
    window.initialize();
    Framework::WindowManager* manager = window.windowManager();
    ASSERT_NE(manager, nullptr);
    emit NodeRoot::instance()->refreshCompleted();
    ASSERT_NE(window.welcomeView(), nullptr);
    EXPECT_EQ(manager->count(), 0);
    NodeDevice* disk = mountDisk("late.img");
    ASSERT_NE(disk, nullptr);

    window.onWelcomeViewClosed(true);
    auto* explorer = qobject_cast<DiskExplorerView*>(manager->currentView());
    ASSERT_NE(explorer, nullptr);
    EXPECT_EQ(manager->indexOf(explorer), 0);
    EXPECT_TRUE(explorer->isVisibleTo(&window));
    EXPECT_NE(explorer->deviceList()->row(disk), nullptr);
}

TEST_F(DiskExplorerDisksTest, MenusActivationAndLinksFollowTheSelection)
{
    NodeDevice* first = mountDisk("a.img");
    ASSERT_NE(first, nullptr);
    view = std::make_unique<DiskExplorerView>();
    NodeDevice* second = mountDisk("b.img");
    ASSERT_NE(second, nullptr);
    DeviceListViewCtrl* list = view->deviceList();
    ASSERT_NE(list->row(first), nullptr) << "a disk that was there before the view has its row";
    ASSERT_NE(list->row(second), nullptr);
    view->resize(900, 400);
    view->show();

    list->scene()->clearSelection();
    EXPECT_EQ(contextMenuOf(list), (QStringList{QStringLiteral("cmdRefresh"), QStringLiteral("cmdNode_SelectAll"),
                                                QStringLiteral("|"), QStringLiteral("cmdNode_StopAll")}));

    QList<NodeCoreList> reported;
    QObject::connect(view.get(), &DiskExplorerView::selectionChanged,
                     [&reported](INodeSource*, const NodeCoreList& nodes) { reported << nodes; });
    // One disk image: its Actions menu with the view's Refresh, and its
    // Edit menu that opens it.
    list->row(second)->setSelected(true);
    ASSERT_TRUE(TestUtil::WaitFor([&] { return !reported.isEmpty() && reported.last() == NodeCoreList{second}; }, 5000));
    QMenu single;
    view->fillActionsMenu(&single);
    const QStringList singleNames = entryNames(single.actions());
    for (const char* id : {"cmdNode_Browse", "cmdRefresh", "cmdProperties", "cmdRemove", "cmdDI_Verify"})
        EXPECT_TRUE(singleNames.contains(QLatin1String(id))) << id << " in " << singleNames.join(u' ').toStdString();
    QMenu edit;
    view->fillEditMenu(&edit);
    EXPECT_TRUE(entryNames(edit.actions()).contains(QStringLiteral("cmdHex_NodeOpen")));
    list->onSelectAll();
    ASSERT_TRUE(TestUtil::WaitFor([&] { return !reported.isEmpty() && reported.last().size() == 2; }, 5000));
    EXPECT_EQ(view->selectedNodes().size(), 2);
    const QStringList selectionMenu = contextMenuOf(list);
    EXPECT_TRUE(selectionMenu.contains(QStringLiteral("cmdHex_NodeOpen"))) << selectionMenu.join(u' ').toStdString();
    EXPECT_FALSE(selectionMenu.contains(QStringLiteral("cmdNode_SelectAll"))) << selectionMenu.join(u' ').toStdString();
    QMenu actions;
    view->fillActionsMenu(&actions);
    const QStringList actionNames = entryNames(actions.actions());
    EXPECT_TRUE(actionNames.contains(QStringLiteral("cmdHex_NodeOpen"))) << actionNames.join(u' ').toStdString();
    EXPECT_TRUE(actionNames.contains(QStringLiteral("cmdRefresh"))) << actionNames.join(u' ').toStdString();

    QList<NodeCore*> opened;
    QObject::connect(commanders.hex, qOverload<NodeCore*>(&HexEditor::Commander::openInHexEditor),
                     [&opened](NodeCore* node) { opened << node; });
    QSignalSpy activated(view.get(), &DiskExplorerView::selectionActivated);
    emit list->row(first)->nodeActivated(first);
    EXPECT_EQ(activated.size(), 1);
    std::sort(opened.begin(), opened.end());
    NodeCoreList both{first, second};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(NodeCoreList(opened), both);

    QAction* refresh = app()->action(QStringLiteral("cmdRefresh"));
    ASSERT_NE(refresh, nullptr);
    QSignalSpy refreshed(refresh, &QAction::triggered);
    emit list->linkActivated(QStringLiteral("cmdRefresh"));
    EXPECT_EQ(refreshed.size(), 1);
    emit list->linkActivated(QStringLiteral("cmdNoSuchCommand"));

    // The commanders forget the view's pages with the view.
    ASSERT_FALSE(commanders.hex->selectedNodes().isEmpty());
    view.reset();
    EXPECT_EQ(commanders.hex->selectionSource, nullptr);
    EXPECT_TRUE(commanders.solution->selectedNodes().isEmpty());
}

// The view's selection source changes once per change of page: the device
// list's selections, then the navigator's in either pane, then the list's
// again. The page behind reaches nobody.
TEST_F(DiskExplorerDisksTest, SelectionSourceChangesOncePerPage)
{
    BROWSER_REQUIRE_TOOLS();
    const BrowserTest::BrowserImage& image = BrowserTest::BrowserImage::get();
    ASSERT_FALSE(image.path.isEmpty());
    NodeDevice* disk = NodeRoot::instance()->mountImage(DiskImages::Descriptor(image.path));
    ASSERT_NE(disk, nullptr);
    NodeDevice* second = mountDisk("b.img");
    ASSERT_NE(second, nullptr);
    view = std::make_unique<DiskExplorerView>();
    view->resize(900, 500);
    view->show();
    DeviceListViewCtrl* list = view->deviceList();
    QSignalSpy sources(view.get(), &DiskExplorerView::selectionSource);
    QList<INodeSource*> reporters;
    QList<NodeCoreList> reported;
    QObject::connect(view.get(), &DiskExplorerView::selectionChanged,
                     [&reporters, &reported](INodeSource* source, const NodeCoreList& nodes) {
                         reporters << source;
                         reported << nodes;
                     });

    list->row(disk)->setSelected(true);
    ASSERT_TRUE(TestUtil::WaitFor([&] { return view->selectedNodes() == NodeCoreList{disk}; }, 5000));
    list->row(second)->setSelected(true);
    ASSERT_TRUE(TestUtil::WaitFor([&] { return view->selectedNodes().size() == 2; }, 5000));
    EXPECT_EQ(sources.count(), 0) << "the list was in front from the start";

    view->setViewMode(DiskExplorerView::FileNavigator);
    EXPECT_EQ(sources.count(), 1);
    EXPECT_EQ(commanders.hex->selectionSource, static_cast<INodeSource*>(view.get()));
    FileNavigatorCtrl* navigator = view->navigator();
    ASSERT_NE(navigator->model(), nullptr);
    ASSERT_TRUE(TestUtil::WaitFor([&] { return navigator->model()->rowCount() >= 2; }, 5000));
    // Each pane starts with its first row chosen (the list again whenever the
    // tree's choice moves it), and choosing the chosen row changes nothing:
    // every choice here is of another row, and the pane reports that row.
    const std::pair<ExplorerNodeTreeCtrl*, int> choices[] = {
        {navigator->navigationTree(), 1}, {navigator->navigationTree(), 0}, {navigator->fileList(), 1}};
    for (const auto& [pane, rowNumber] : choices) {
        const std::string name = pane->objectName().toStdString() + " row " + std::to_string(rowNumber);
        NodeSortFilterModel* proxy = pane->sortModel();
        ASSERT_NE(proxy, nullptr);
        ASSERT_TRUE(TestUtil::WaitFor([&] { return proxy->rowCount(pane->rootIndex()) > rowNumber; }, 10000)) << name;
        const QModelIndex row = proxy->index(rowNumber, 0, pane->rootIndex());
        ASSERT_NE(QModelIndex(pane->selectionModel()->currentIndex()), row) << name << " is chosen already";
        NodeCore* node = proxy->nodeAt(row);
        ASSERT_NE(node, nullptr) << name;
        const int before = reporters.size();
        pane->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        ASSERT_TRUE(TestUtil::WaitFor(
            [&] {
                for (int at = before; at < reporters.size(); ++at)
                    if (reporters.at(at) == pane && reported.at(at) == NodeCoreList{node})
                        return true;
                return false;
            },
            5000))
            << name;
    }
    EXPECT_EQ(sources.count(), 1) << "the navigator's panes are one page";

    // The list behind: its selection reaches neither the view nor the commanders.
    // The file list fills behind the tree's last choice and may still report:
    // the reports are let settle first.
    int heard = -1;
    while (heard != reporters.size()) {
        heard = reporters.size();
        TestUtil::WaitFor([&] { return reporters.size() != heard; }, 300);
    }
    const NodeCoreList chosen = commanders.hex->selectedNodes();
    list->row(second)->setSelected(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(reporters.size(), heard);
    EXPECT_EQ(commanders.hex->selectedNodes(), chosen);

    view->setViewMode(DiskExplorerView::DeviceList);
    EXPECT_EQ(sources.count(), 2);
    EXPECT_EQ(view->selectedNodes(), NodeCoreList{disk});
}
