// The main window's menus, its dock views and the rules that show, hide and
// list each dock for the current view.

#include "Application.h"
#include "CommandLine.h"
#include "ComponentInfo.h"
#include "DockView.h"
#include "GenericView.h"
#include "IHelpController.h"
#include "INodeTree.h"
#include "IViewFactory.h"
#include "MainView.h"
#include "StatusBarCtrl.h"
#include "ViewerMode.h"
#include "WindowManager.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>

namespace Framework {

namespace {
// Gives a default-constructed element when there is no settings object, so callers chain child()
// and the read calls on the result without a null test.
SettingsXmlElement settingsRoot()
{
    SettingsXml* settings = SettingsXml::instance();
    return settings ? settings->root() : SettingsXmlElement();
}

// Takes a mask, so one call can carry several feature bits joined with |; each enum value is cast
// to quint64 before joining.
bool hasFeature(quint64 bits)
{
    return ComponentInfo::instance().hasFeatures(bits);
}

// QMenu::isEmpty() counts neither separators nor hidden actions. A menu that shows nothing so far
// therefore gets no leading separator, and constLast() is reached only when the action list has an
// entry.
void addSeparatorIfNeeded(QMenu* menu)
{
    if (!menu->isEmpty() && !menu->actions().constLast()->isSeparator())
        menu->addSeparator();
}

QMenu* createMenu(const QString& title, const QString& name, QWidget* parent)
{
    auto* menu = new QMenu(title, parent);
    menu->setObjectName(name);
    // A disabled entry tells why.
    menu->setToolTipsVisible(true);
    return menu;
}

// Commanders are QObjects first and IFeatureCommander second.
QList<QObject*> commanderObjects()
{
    // The interface is no QObject, so a dynamic_cast crosses over to the QObject side. A commander
    // that is none is left out, and without an application the list is empty.
    QList<QObject*> objects;
    if (Application* app = Application::instance()) {
        for (IFeatureCommander* commander : app->commanders().commanders()) {
            if (auto* object = dynamic_cast<QObject*>(commander))
                objects << object;
        }
    }
    return objects;
}

// Without an application the mode counts as 0, the one value with which updateDockViews() lets
// docks holding a GenericView show.
quint16 applicationMode()
{
    const Application* app = Application::instance();
    return app ? app->mode() : 0;
}

// The tool views come from the program's factory: the frame knows their
// slots by signature only, and a view without one is simply not connected.
void connectToView(const QObject* sender, const char* signal, QObject* view, const char* slot)
{
    // SIGNAL() and SLOT() texts carry a leading code digit.
    const QByteArray signature = QMetaObject::normalizedSignature(slot + 1);
    // indexOfSlot() finds normalized signatures only: "onSelectionChanged(INodeSource*,
    // NodeCoreList)" has to lose its blank first. The test avoids Qt's runtime warning for a
    // missing slot, and UniqueConnection turns a repeated call into a no-op instead of a double
    // delivery.
    if (sender && view && view->metaObject()->indexOfSlot(signature.constData()) >= 0)
        QObject::connect(sender, signal, view, slot, Qt::UniqueConnection);
}

// Reads the attribute that onToggleDock() writes under views/<object name>. A view the user has
// never toggled has no entry and counts as visible.
bool viewVisibleSetting(const GenericView* view)
{
    return settingsRoot()
        .child(QStringLiteral("views"))
        .child(view->objectName())
        .readBool({QStringLiteral("visible"), true});
}
}

// ---------------------------------------------------------------------------
// Menu bar

QAction* MainView::addCommand(QMenu* menu, const QString& id)
{
    // With a null menu this is a plain lookup, used for actions that belong on the window or need
    // a connection but no entry. The result is null for an unknown id, so callers test it before
    // connecting.
    Application* app = Application::instance();
    // The shared action outlives the window, so it gets no parent here.
    QAction* found = app ? app->action(id) : nullptr;
    if (found && menu)
        menu->addAction(found);
    return found;
}

// Builds each menu once, in bar order. The commands are shared actions, so the code connects this
// window to them and does not create them; the view-dependent menus are refilled later by the
// update methods.
void MainView::createMenus()
{
    menuBar()->hide();

    m_menuFile = createMenu(tr("&File"), QStringLiteral("menuFile"), this);
    addCommand(m_menuFile, QStringLiteral("cmdHddInfo"));
    addCommand(m_menuFile, QStringLiteral("cmdLogSave"));
    if (hasFeature(quint64(Features::NetworkShares))) {
        addSeparatorIfNeeded(m_menuFile);
        addCommand(m_menuFile, QStringLiteral("cmdMapNetShare"));
    }
    // The recent images submenu exists only with this feature, so its users must accept a null
    // pointer. It starts disabled and is filled by onSessionStateChanged().
    if (hasFeature(quint64(Features::ImageMount))) {
        addSeparatorIfNeeded(m_menuFile);
        addCommand(m_menuFile, QStringLiteral("cmdDI_Mount"));
        m_menuRecentImages = new QMenu(tr("Recent Disk &Images"), m_menuFile);
        m_menuFile->addMenu(m_menuRecentImages);
        m_menuRecentImages->setEnabled(false);
    }
    // Called before Exit is added, so that whatever the hook appends stands above Exit, divided
    // from it by the separator.
    fileMenuHook();
    addSeparatorIfNeeded(m_menuFile);
    if (QAction* exit = addCommand(m_menuFile, QStringLiteral("cmdExitApp")))
        connect(exit, &QAction::triggered, this, &MainView::onExit, Qt::UniqueConnection);

    m_menuActions = createMenu(tr("&Actions"), QStringLiteral("menuActions"), this);
    m_menuEdit = createMenu(tr("&Edit"), QStringLiteral("m_menuEdit"), this);

    m_menuView = createMenu(tr("&View"), QStringLiteral("m_menuView"), this);
    // Both submenus belong to the window and not to the View menu: updateViewMenu() clears that
    // menu again and again, and the submenus have to survive it to be added back.
    m_menuWindows = new QMenu(tr("&Windows"), this);
    m_menuOrganize = new QMenu(tr("&Organize"), this);
    addSeparatorIfNeeded(m_menuView);
    m_menuView->addMenu(m_menuWindows);
    m_menuView->addMenu(m_menuOrganize);
    m_menuOrganize->addAction(m_statusBar->toggleAction());
    // This action gets no menu entry here. A shortcut works only for an action that sits on some
    // widget, hence the addAction() on the window; the application context makes F4 work from the
    // other windows too.
    if (QAction* properties = addCommand(nullptr, QStringLiteral("cmdProperties"))) {
        properties->setShortcut(QKeySequence(Qt::Key_F4));
        properties->setShortcutContext(Qt::ApplicationShortcut);
        addAction(properties);
    }

    m_menuTools = createMenu(tr("&Tools"), QStringLiteral("menuTools"), this);
    // The connection is made whether or not populateToolsMenu() lists the command. Qt cannot
    // detect duplicates of a lambda, so there is no UniqueConnection here and a second run of
    // createMenus() would open the view twice per trigger.
    if (QAction* openLog = addCommand(nullptr, QStringLiteral("cmdOpenLogView")))
        connect(openLog, &QAction::triggered, this, [this] { onOpenView(QStringLiteral("view-log")); });
    populateToolsMenu();
    addSeparatorIfNeeded(m_menuTools);
    addCommand(m_menuTools, QStringLiteral("cmdSettings"));

    m_menuHelp = createMenu(tr("&Help"), QStringLiteral("menuHelp"), this);
    // F1 is the main window's own (see ShortcutOwners): it must work while the menu bar is hidden too.
    if (QAction* help = addCommand(m_menuHelp, QStringLiteral("cmdHelp")))
        addAction(help);
    // Its Ctrl+F1 works only where the action sits: in the menu, and on the
    // window for a hidden menu bar.
    if (QAction* contents = addCommand(m_menuHelp, QStringLiteral("cmdHelpContents")))
        addAction(contents);
    addCommand(m_menuHelp, QStringLiteral("cmdWebHome"));
    addCommand(m_menuHelp, QStringLiteral("cmdWebRequest"));
    addSeparatorIfNeeded(m_menuHelp);
    if (!Application::isBootEnvironment())
        addCommand(m_menuHelp, QStringLiteral("cmdCheckUpdates"));
    helpMenuHook();
    addSeparatorIfNeeded(m_menuHelp);
    if (QAction* about = addCommand(m_menuHelp, QStringLiteral("cmdAbout")))
        connect(about, &QAction::triggered, this, &MainView::onAbout, Qt::UniqueConnection);

    // Entries are removed and separators tidied before the bar visibility is decided below,
    // because only then is it known whether a menu is empty. The list order is the order on the
    // bar.
    for (QMenu* menu : {m_menuFile, m_menuActions, m_menuEdit, m_menuView, m_menuTools, m_menuHelp}) {
        finishMenu(menu);
        menuBar()->addMenu(menu);
    }
    // These two get their content from the current view. Until one has filled them they are empty,
    // and an empty title would open nothing.
    showMenuInBar(m_menuActions);
    showMenuInBar(m_menuEdit);
}

void MainView::populateToolsMenu()
{
    if (!m_menuTools)
        return;
    if (hasFeature(quint64(Features::LogView)))
        addCommand(m_menuTools, QStringLiteral("cmdOpenLogView"));
    if (hasFeature(quint64(Features::FileBrowser)))
        addCommand(m_menuTools, QStringLiteral("cmdOpen_Browser"));
    // Has an effect only if one of the commands above was really added, so the group below never
    // starts the menu with a line.
    addSeparatorIfNeeded(m_menuTools);
    if (hasFeature(quint64(Features::ImageVerify) | quint64(Features::ImageMount)))
        addCommand(m_menuTools, QStringLiteral("cmdDI_Verify"));
}

// The order matters: removing entries can leave two separators side by side or one at an end, so
// the tidying comes second.
void MainView::finishMenu(QMenu* menu)
{
    removeDiskManagementEntries(menu);
    tidySeparators(menu);
}

void MainView::showMenuInBar(QMenu* menu)
{
    // The title on the bar is the menu's own menuAction(). Since isEmpty() skips hidden actions, a
    // menu whose commands are all hidden leaves the bar as well, and comes back at the next update
    // that finds a visible one.
    if (menu)
        menu->menuAction()->setVisible(!menu->isEmpty());
}

void MainView::updateActionsMenu(GenericView* view)
{
    if (!m_menuActions || !view)
        return;
    // The view adds its commands first, then the menu is cleaned and its place on the bar decided
    // from what is left.
    view->fillActionsMenu(m_menuActions);
    finishMenu(m_menuActions);
    showMenuInBar(m_menuActions);
}

void MainView::updateEditMenu(GenericView* view)
{
    if (!m_menuEdit || !view)
        return;
    // Clearing first keeps the commands of the previous view from staying beside those of the new
    // one.
    m_menuEdit->clear();
    view->fillEditMenu(m_menuEdit);
    finishMenu(m_menuEdit);
    showMenuInBar(m_menuEdit);
}

void MainView::updateViewMenu(GenericView* view)
{
    if (!m_menuView || !view)
        return;
    // clear() only detaches the two submenus, since their menu actions belong to the submenus
    // themselves. They are added back below the entries of the view.
    m_menuView->clear();
    view->fillContextMenu(m_menuView);
    addSeparatorIfNeeded(m_menuView);
    m_menuView->addMenu(m_menuWindows);
    m_menuView->addMenu(m_menuOrganize);
    finishMenu(m_menuView);
    // Organize is rebuilt per view, with the status bar toggle put back last. Windows is left
    // alone here: updateDockViews() adds and removes its entries one by one.
    m_menuOrganize->clear();
    view->fillViewMenu(m_menuOrganize);
    addSeparatorIfNeeded(m_menuOrganize);
    m_menuOrganize->addAction(m_statusBar->toggleAction());
    finishMenu(m_menuOrganize);
}

// Flattens Organize and Windows into one popup that shares their actions, so a check mark or a
// disabled state is the same in both places. The menu is a child of the window; the caller must
// arrange its deletion, or one would pile up per click.
QMenu* MainView::createBarContextMenu()
{
    auto* menu = new QMenu(this);
    for (QMenu* source : {m_menuOrganize, m_menuWindows}) {
        if (!source)
            continue;
        addSeparatorIfNeeded(menu);
        for (QAction* entry : source->actions()) {
            // Separators inside a source are dropped, which leaves just the one between the two
            // groups.
            if (!entry->isSeparator())
                menu->addAction(entry);
        }
    }
    // If the second group adds nothing, the separator put in for it would be left at the end.
    tidySeparators(menu);
    return menu;
}

// ---------------------------------------------------------------------------
// Recent disk images

void MainView::updateRecentImagesMenu(QMenu* menu, SettingsXmlElement element, QObject* receiver, const char* slot)
{
    if (!menu)
        return;
    // The list is rebuilt from scratch, so a file deleted since the last call disappears and its
    // successors move up.
    menu->clear();
    int counter = 1;
    for (const SettingsXmlElement& child : element.children()) {
        const QString path = child.text();
        const QFileInfo file(path);
        if (path.isEmpty() || !file.exists() || !file.isFile())
            continue;
        // The number counts listed files, not stored ones: of three paths with the second missing,
        // the first becomes 1 and the third becomes 2. The path is inserted by the last arg(), so
        // a % sequence in a file name is not taken for a placeholder.
        QAction* entry = menu->addAction(QStringLiteral("&%1.%2").arg(counter).arg(path));
        // The label carries a number and a mnemonic mark, so the bare path travels as the action's
        // data.
        entry->setData(path);
        if (receiver && slot)
            connect(entry, SIGNAL(triggered()), receiver, slot);
        ++counter;
    }
    menu->setEnabled(!menu->isEmpty());
}

// Takes the bare signature, without the SLOT() code digit that connectToView() strips. The first
// commander with such a slot wins; with none the result is null, and updateRecentImagesMenu() then
// lists the files without connecting them.
QObject* MainView::commanderWithSlot(const char* slot) const
{
    const QByteArray signature = QMetaObject::normalizedSignature(slot);
    for (QObject* commander : commanderObjects()) {
        if (commander->metaObject()->indexOfSlot(signature.constData()) >= 0)
            return commander;
    }
    return nullptr;
}

void MainView::onSessionStateChanged()
{
    // The rebuild creates new, enabled entries each time, so disabling them has to follow it on
    // every call.
    updateRecentImagesMenu(m_menuRecentImages,
                           settingsRoot().childByPath(QStringLiteral("processing/disk-image/recent-files")),
                           commanderWithSlot("triggerDiskImageMount()"), SLOT(triggerDiskImageMount()));
    const Application* app = Application::instance();
    if (!m_menuRecentImages || !app || !app->isCommandUnavailable(QStringLiteral("cmdDI_Mount")))
        return;
    // The entries would mount their image: listed, disabled, with the reason.
    m_menuRecentImages->setToolTipsVisible(true);
    const QString reason = IFeatureCommander::unavailableTip(app->commandInfo(QStringLiteral("cmdDI_Mount")).text);
    // Only the entries are disabled and not the submenu, which must still open for its tooltips to
    // be read.
    for (QAction* entry : m_menuRecentImages->actions()) {
        entry->setEnabled(false);
        entry->setToolTip(reason);
    }
}

// ---------------------------------------------------------------------------
// Docks

bool MainView::registerDock(QDockWidget* dock)
{
    // A null dock is refused, so m_docks holds no null pointer, which eventFilter() relies on. A
    // known dock is refused too, otherwise its toggle would be connected twice; the callers then
    // leave its position alone.
    if (!dock || m_docks.contains(dock))
        return false;
    dock->installEventFilter(this);
    // With this policy the title bar hands a context menu request to its parent. It so reaches the
    // dock, where eventFilter() opens the shared popup.
    if (QWidget* title = dock->titleBarWidget())
        title->setContextMenuPolicy(Qt::NoContextMenu);
    connect(dock->toggleViewAction(), &QAction::toggled, this, &MainView::onToggleDock);
    m_docks.append(dock);
    return true;
}

void MainView::addDock(Qt::DockWidgetArea area, QDockWidget* dock)
{
    if (registerDock(dock))
        addDockWidget(area, dock);
}

// Only the second dock is registered and placed. The first is the anchor and must already be in
// the layout.
void MainView::splitDock(QDockWidget* first, QDockWidget* second, Qt::Orientation orientation)
{
    if (registerDock(second))
        splitDockWidget(first, second, orientation);
}

// As with splitDock(), the first dock has to be placed before; the second joins it as a tab.
void MainView::tabifyDock(QDockWidget* first, QDockWidget* second)
{
    if (registerDock(second))
        tabifyDockWidget(first, second);
}

void MainView::connectCommanders(const char* signal, QObject* receiver, const char* slot)
{
    // SIGNAL() and SLOT() texts carry a leading code digit.
    const QByteArray signature = QMetaObject::normalizedSignature(signal + 1);
    // Every commander that declares the signal is connected, not just the first. The signal is
    // tested here because connectToView() tests the slot alone.
    for (QObject* commander : commanderObjects()) {
        if (commander->metaObject()->indexOfSignal(signature.constData()) >= 0)
            connectToView(commander, signal, receiver, slot);
    }
}

// Creates the docks in the order the layout needs: the preview on the right, the properties below
// it, the smart view as a tab on the properties, the console at the bottom. Each later dock uses
// an earlier one as its anchor, so the blocks cannot be swapped freely.
void MainView::createDocks()
{
    IViewFactory* views = viewFactory();
    if (!views) {
        // Without a factory no dock is made here, but docks registered elsewhere still have to
        // follow the rules.
        updateDockViews(!m_initializing);
        return;
    }
    const auto features = QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable
                          | QDockWidget::DockWidgetFloatable;
    const char* selectionChanged = SIGNAL(selectionChanged(INodeSource*, NodeCoreList));
    const char* onSelectionChanged = SLOT(onSelectionChanged(INodeSource*, NodeCoreList));
    DockView* previewDock = nullptr;
    if (hasFeature(quint64(Features::FilePreview))) {
        GenericView* preview = views->createPreviewView(this);
        previewDock = new DockView(preview, this, Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea, features);
        connectToView(m_windowManager, selectionChanged, preview, onSelectionChanged);
        connectToView(previewDock, SIGNAL(visibilityChanged(bool)), preview, SLOT(onVisibilityChanged(bool)));
        connectCommanders(SIGNAL(previewFile(NodeCore*, bool)), preview, SLOT(onUpdateContent(NodeCore*, bool)));
        connectToView(nodeTree(), SIGNAL(refreshStarted(bool)), preview, SLOT(onRefreshStarted(bool)));
        addDock(Qt::RightDockWidgetArea, previewDock);
        resizeDocks({previewDock}, {200}, Qt::Vertical);
    }

    GenericView* properties = views->createPropertyView(QStringLiteral("properties"), this);
    auto* propertiesDock = new DockView(properties, this, Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea, features);
    connectToView(m_windowManager, selectionChanged, properties, onSelectionChanged);
    // The forced flag of a command brings the properties to the front.
    connectCommanders(SIGNAL(propertyNode(NodeCore*, bool)), properties, SLOT(onNodeProperty(NodeCore*, bool)));
    connectCommanders(SIGNAL(propertyItem(PropertyItem*, bool)), properties, SLOT(onItemProperty(PropertyItem*, bool)));
    connectToView(nodeTree(), SIGNAL(refreshStarted(bool)), properties, SLOT(onRefreshStarted(bool)));
    connectToView(nodeTree(), SIGNAL(refreshCompleted()), properties, SLOT(onRefreshCompleted()));
    // The property view is used without a test, so the factory must return one.
    properties->clear();
    // Without the preview there is nothing to split, and the properties open the right area
    // themselves.
    if (previewDock)
        splitDock(previewDock, propertiesDock, Qt::Vertical);
    else
        addDock(Qt::RightDockWidgetArea, propertiesDock);
    // The full window height asks for as much as the column can give; Qt bounds it by the size
    // limits of the docks.
    resizeDocks({propertiesDock}, {height()}, Qt::Vertical);

    if (hasFeature(quint64(Features::SmartDock))) {
        GenericView* smart = views->createSmartView(QStringLiteral("smart"), this);
        auto* smartDock = new DockView(smart, this, Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea, features);
        connectToView(m_windowManager, selectionChanged, smart, onSelectionChanged);
        connectCommanders(SIGNAL(propertySmart(NodeCore*, bool)), smart, SLOT(onUpdateContent(NodeCore*, bool)));
        // Its disk may go with a refresh or a removal.
        connectToView(nodeTree(), SIGNAL(refreshStarted(bool)), smart, SLOT(onRefreshStarted(bool)));
        connectToView(nodeTree(), SIGNAL(deviceRemoved(NodeDevice*)), smart, SLOT(onDeviceRemoved(NodeDevice*)));
        tabifyDock(propertiesDock, smartDock);
        // Tabbing puts the newcomer on top, so the properties are brought back to the front.
        propertiesDock->raise();
    }
    // Set after the right-hand docks are in place. A window 1200 wide gives the column 300.
    resizeDocks({propertiesDock}, {int(width() / 4)}, Qt::Horizontal);

    if (hasFeature(quint64(Features::LogView) | quint64(Features::LogConsole))) {
        GenericView* console = views->createLogView(QStringLiteral("view-console"), 1, 0x130, 0x8020, this);
        auto* consoleDock = new DockView(
            console, this, Qt::RightDockWidgetArea | Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea, features);
        consoleDock->toggleViewAction()->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
        // The key must work while the Windows menu is closed or the dock not listed.
        addAction(consoleDock->toggleViewAction());
        addDock(Qt::BottomDockWidgetArea, consoleDock);
        resizeDocks({consoleDock}, {int(height() / 4)}, Qt::Vertical);
    }

    Application* app = Application::instance();
    IHelpController* help = app ? app->helpController() : nullptr;
    // The help view is created with this window passed in and connected to the controller's
    // requests, but gets no DockView here, so the dock rules do not touch it.
    if (help && (help->attributes() & 0x08)) {
        GenericView* helpView = views->createHelpView(QStringLiteral("help"), this);
        connectToView(help, SIGNAL(qtHelpRequest(QString,QUrl,bool)), helpView, SLOT(onQtHelpRequest(QString,QUrl,bool)));
    }

    // While the window is initializing the argument is false: the docks exist and their toggles
    // are set, but none is shown yet.
    updateDockViews(!m_initializing);
}

void MainView::placeDocks()
{
    const CLI::Arguments* arguments = CLI::Arguments::instance();
    // During the start the docks are only marked as pending and ensureDocks() makes them later. A
    // command line with an action gets them at once, as does any call after the start.
    if (m_initializing && !(arguments && arguments->hasAction()))
        m_docksPending = true;
    else
        createDocks();
}

void MainView::placeViews(const std::function<void()>& open)
{
    if (!m_windowManager)
        return;
    const CLI::Arguments* arguments = CLI::Arguments::instance();
    if (!m_initializing || (arguments && arguments->hasAction())) {
        open();
        return;
    }
    // The callback runs after this method has returned, so it holds its own copy of open and not
    // the reference.
    m_windowManager->deferViews([this, open] {
        // As the start would have opened them: under the state gate, so that
        // their activation neither saves nor restores the layout.
        const bool gate = tryTakeStateGate();
        open();
        if (m_windowManager)
            m_windowManager->load();
        // Released only if it was taken here. If someone further up holds the gate,
        // tryTakeStateGate() fails and the gate stays with that holder.
        if (gate)
            releaseStateGate();
    });
}

void MainView::ensureWorkspace()
{
    // Views come before docks, because isDockAllowed() asks the current view which docks it uses.
    if (m_windowManager)
        m_windowManager->openPendingViews();
    ensureDocks();
}

void MainView::ensureDocks()
{
    if (!m_docksPending)
        return;
    // Cleared before the docks are made, so a call that comes back here meanwhile returns at once
    // and cannot create a second set.
    m_docksPending = false;
    createDocks();
    // With the gate taken, the updateDockViews() call inside createDocks() returned without doing
    // anything.
    if (!isStateGateFree()) {
        // The dock rules cannot run now: nothing shows before they do.
        for (QDockWidget* dock : qAsConst(m_docks))
            dock->hide();
        return;
    }
    // Activating the current view found no docks to lay out then.
    restoreStateXml();
    // The rules run after the restored state, so that they and not the saved layout have the last
    // word on which docks show.
    updateDockViews(!m_initializing);
}

// Decides whether a dock may be used at all; whether it shows is settled in updateDockViews().
// During a refresh no dock is allowed. A dock whose widget is no GenericView needs no consent,
// while the others must be named by the current view, so without a current view they are refused.
bool MainView::isDockAllowed(QDockWidget* dock) const
{
    if (!dock || !dock->widget() || m_refreshing)
        return false;
    const auto* view = qobject_cast<GenericView*>(dock->widget());
    if (!view)
        return true;
    const GenericView* current = m_windowManager ? m_windowManager->currentView() : nullptr;
    return current && current->usesSideView(view->objectName());
}

// A fifth of the window, kept within limits. At 1200 x 900 a side dock gets 240 and a bottom dock
// 180; a width of 1920 gives 384, cut to 360, and a height of 500 gives 100, raised to 120.
int MainView::defaultDockExtent(Qt::DockWidgetArea area, const QSize& window)
{
    if (area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea)
        return qBound(120, window.height() / 5, 260);
    return qBound(220, window.width() / 5, 360);
}

void MainView::updateDockViews(bool allowVisible)
{
    // The gate makes onToggleDock() ignore the toggled signals that setVisible() causes below.
    // Without it each hiding by rule would be saved as the user's wish and the dock would not
    // return with the next view.
    if (!tryTakeStateGate())
        return;
    // Negative means undecided, 1 that no layout was saved, 0 that one was. It is settled once, at
    // the first call that finds docks, so a state saved later in the session does not change it.
    if (m_defaultDockSizes < 0 && !m_docks.isEmpty())
        m_defaultDockSizes = settingsElement().hasChild(QStringLiteral("state")) ? 0 : 1;
    for (QDockWidget* dock : qAsConst(m_docks)) {
        const bool allowed = isDockAllowed(dock);
        // All conditions must hold: the caller's consent, the current view's, and no welcome page.
        // For a GenericView the stored choice and application mode 0 are needed as well.
        bool visible = allowVisible && allowed && !m_welcomeView;
        if (const auto* view = qobject_cast<GenericView*>(dock->widget()))
            visible = visible && viewVisibleSetting(view) && applicationMode() == 0;
        dock->setVisible(visible);
        QAction* toggle = dock->toggleViewAction();
        // Follows allowed and not visible: a dock the user has closed must keep a working toggle,
        // or it could not be reopened.
        toggle->setEnabled(allowed);
        if (!m_menuWindows)
            continue;
        // Looked up first, so that an entry already listed keeps its place in the menu.
        const bool listed = m_menuWindows->actions().contains(toggle);
        if (allowed && !listed)
            m_menuWindows->addAction(toggle);
        else if (!allowed && listed)
            m_menuWindows->removeAction(toggle);
    }
    if (m_defaultDockSizes == 1 && m_windowManager && m_windowManager->isVisible()) {
        // Docks made while the welcome page covered the workspace were laid
        // out without the main view; sized after the layout has settled, the
        // main view keeps the room.
        QList<QPointer<QDockWidget>> fresh;
        // Each dock gets its default size once. Remembering it in m_sizedDocks keeps later calls
        // from undoing a size the user has dragged.
        for (QDockWidget* dock : qAsConst(m_docks)) {
            if (dock->isVisible() && !dock->isFloating() && !m_sizedDocks.contains(dock)) {
                m_sizedDocks.insert(dock);
                fresh << dock;
            }
        }
        if (!fresh.isEmpty()) {
            QTimer::singleShot(0, this, [this, fresh] {
                QList<QDockWidget*> wide, tall;
                QList<int> widths, heights;
                // The docks are held by QPointer because one may be deleted before the timer
                // fires; one hidden by then is passed over.
                for (const QPointer<QDockWidget>& dock : fresh) {
                    if (!dock || !dock->isVisible())
                        continue;
                    const Qt::DockWidgetArea area = dockWidgetArea(dock);
                    // A dock at the top or bottom spans the window, so its height is the free
                    // dimension; at the sides it is the width. Each size list grows together with
                    // its dock list, since resizeDocks() pairs them by index.
                    const bool across = area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea;
                    (across ? tall : wide) << dock;
                    (across ? heights : widths) << defaultDockExtent(area, size());
                }
                if (!wide.isEmpty())
                    resizeDocks(wide, widths, Qt::Horizontal);
                if (!tall.isEmpty())
                    resizeDocks(tall, heights, Qt::Vertical);
            });
        }
    }
    releaseStateGate();
}

void MainView::onToggleDock(bool checked)
{
    auto* action = qobject_cast<QAction*>(sender());
    // A QDockWidget is the parent of its own toggle action, which leads back from the sender to
    // the dock. A call that does not come from such an action does nothing.
    auto* dock = action ? qobject_cast<DockView*>(action->parent()) : nullptr;
    // The gate is tried last, so it is taken only when all other tests pass. From here on every
    // way out has to release it.
    if (!dock || !m_docks.contains(dock) || !tryTakeStateGate())
        return;
    // The shared toggle may be reached while disabled (a key, a stale menu):
    // a dock that the current view does not use stays hidden.
    if (checked && !isDockAllowed(dock)) {
        releaseStateGate();
        // The dock shows itself after this signal; hide it again once it has,
        // under the gate so that the hiding is not recorded as the user's choice.
        QPointer<QDockWidget> refused(dock);
        QTimer::singleShot(0, this, [this, refused] {
            if (!refused || !tryTakeStateGate())
                return;
            refused->hide();
            releaseStateGate();
        });
        return;
    }
    if (checked) {
        dock->show();
        // show() alone would leave a tabbed dock behind its neighbor, as with the properties and
        // the smart view.
        dock->raise();
    }
    // Stored for both directions. After an uncheck, viewVisibleSetting() reads false and the dock
    // stays closed when the view changes, until the user checks it again.
    const SettingsXmlElement views = settingsRoot().child(QStringLiteral("views"));
    if (const auto* view = qobject_cast<GenericView*>(dock->widget()))
        views.child(view->objectName()).writeAttribute(QStringLiteral("visible"), checked);
    else if (auto* persistent = dynamic_cast<IPersistenceXML*>(dock->widget()))
        persistent->saveXml(views.child(objectName()), true);
    if (SettingsXml* settings = SettingsXml::instance())
        settings->save();
    releaseStateGate();
}

bool MainView::eventFilter(QObject* watched, QEvent* event)
{
    // For an object that is no dock widget the cast gives null, which m_docks does not contain.
    const bool isDock = m_docks.contains(qobject_cast<QDockWidget*>(watched));
    if (isDock || watched == menuBar()) {
        if (event->type() == QEvent::ContextMenu) {
            auto* menuEvent = static_cast<QContextMenuEvent*>(event);
            // Only a mouse request opens the popup; one from the keyboard goes on to the widget.
            if (menuEvent->reason() == QContextMenuEvent::Mouse) {
                QMenu* menu = createBarContextMenu();
                // The popup is not modal and popup() returns at once, so the menu deletes itself
                // on closing.
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(menuEvent->globalPos());
                // Consuming the event also keeps QMainWindow from opening its own dock menu.
                return true;
            }
        }
        // Dock moves and resizes go on to the dock: it keeps its floating geometry from them.
        if (isDock && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
            restartLayoutTimer();
    }
    return QMainWindow::eventFilter(watched, event);
}

}
