/*
 * Runs the main window: signals from the node tree, the application and the window manager end up
 * in its menus, docks, status bar and settings. The window stays hidden through the first refresh;
 * onRefreshCompleted() then builds the content or a welcome view, shows the window and lets the
 * splash finish. Settings are written on two paths: save() stores the status bar and the views at
 * once, while a timer stores geometry and dock layout after moves and resizes. Both respect
 * m_stateGate, which keeps saving and restoring from running into each other, and m_closed shuts
 * it for good.
 */
#include "MainView.h"

#include "Application.h"
#include "ApplicationIdentity.h"
#include "ApplicationLog.h"
#include "CommandLine.h"
#include "ComponentInfo.h"
#include "FileIcon.h"
#include "GenericView.h"
#include "INodeTree.h"
#include "IViewFactory.h"
#include "StatusBarCtrl.h"
#include "Themes.h"
#include "WelcomeView.h"
#include "WindowManager.h"

#include <QCloseEvent>
#include <QDebug>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

namespace Framework {

namespace {
Q_LOGGING_CATEGORY(frameTrace, "toolkit.frame", QtInfoMsg)

SplashScreen* g_splash = nullptr;

SettingsXmlElement settingsRoot()
{
    // Without a settings object the result is a default element, on which the callers here chain
    // child() without a test.
    SettingsXml* settings = SettingsXml::instance();
    return settings ? settings->root() : SettingsXmlElement();
}

void saveDocument()
{
    if (SettingsXml* settings = SettingsXml::instance())
        settings->save();
}

bool splashWanted()
{
    // Both the build's feature and the user's setting must allow the splash. prepareSplashScreen()
    // and the constructor ask the same question, so an image is prefetched just when it will be
    // taken.
    return ComponentInfo::instance().hasFeatures(quint64(Features::SplashScreen))
           && settingsRoot().child(QStringLiteral("splash")).readBool({QStringLiteral("visible"), true});
}

// Log type of a status message type: warnings, errors and successes keep theirs.
quint32 logTypeOf(int messageType)
{
    // The results are the log types that IProcessResult::resultSeverity() also uses: type 5, sent
    // with "Ready!", is logged as 16, and type 3 as 4. Types not listed become 0.
    switch (messageType) {
    case 2:
    case 4:
        return 2;
    case 3:
        return 4;
    case 5:
        return 16;
    default:
        return 0;
    }
}
}

// ---------------------------------------------------------------------------
// Splash screen

SplashScreen::SplashScreen(QWidget* parent, const QPixmap& pixmap, Qt::WindowFlags flags)
    : QSplashScreen(pixmap, flags)
{
    // QSplashScreen takes no parent widget in its pixmap constructor; the
    // window only finishes it.
    Q_UNUSED(parent);
    // The splash filters its own events so that eventFilter() can swallow mouse presses;
    // QSplashScreen would hide itself on a click.
    installEventFilter(this);
}

SplashScreen* SplashScreen::current()
{
    return g_splash;
}

void SplashScreen::setCurrent(SplashScreen* splash)
{
    g_splash = splash;
}

void SplashScreen::finishOn(QWidget* window)
{
    QWindow* handle = window && window->isVisible() ? window->windowHandle() : nullptr;
    // With no visible window there is nothing to wait for, and an exposed one is already on
    // screen: in both cases the splash ends now. Otherwise it stays until the window's first
    // expose event.
    if (!handle || handle->isExposed()) {
        end();
        return;
    }
    m_target = handle;
    handle->installEventFilter(this);
    // Limits the wait to one second in case the expose event does not come.
    QTimer::singleShot(1000, this, &SplashScreen::end);
}

void SplashScreen::end()
{
    // The timer, the queued call and a hide or close of the window can each get here, so the first
    // one wins and the rest do nothing.
    if (m_ending)
        return;
    m_ending = true;
    if (m_target)
        m_target->removeEventFilter(this);
    close();
    deleteLater();
}

bool SplashScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (m_target && watched == m_target) {
        // Ends after the window has drawn itself; a window going away ends it too.
        if (event->type() == QEvent::Expose && m_target->isExposed())
            QMetaObject::invokeMethod(this, &SplashScreen::end, Qt::QueuedConnection);
        else if (event->type() == QEvent::Hide || event->type() == QEvent::Close)
            end();
        // The window is only observed; false lets it handle its own events.
        return false;
    }
    if (watched == this
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick))
        return true;
    return QSplashScreen::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Construction

MainView::MainView(Qt::WindowFlags flags, QWidget* parent, const MainViewServices& services)
    : QMainWindow(parent, flags)
{
    // The object name is also the key of this window's settings under "views" (see
    // settingsElement()), so changing it loses the saved layout.
    setObjectName(QStringLiteral("view-main"));
    setProperty("cssClass", QStringLiteral("view-main"));
    setMinimumSize(1280, 800);
    hide();
    if (Application* app = Application::instance())
        app->mainWindowBuilding(this);
    menuBar()->setNativeMenuBar(true);
    // Stays hidden until setWorkspaceVisible() shows it with the tool bars and views.
    menuBar()->hide();
    menuBar()->installEventFilter(this);

    m_statusBar = new StatusBarCtrl(this);
    connect(m_statusBar, &StatusBarCtrl::controlChanged, this, &MainView::onLayoutUpdated);
    setStatusBar(m_statusBar);
    setUpDeviceChanges(services);

    if (splashWanted())
        createSplashScreen();

    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks);
    // All four corners go to the side areas, so left and right docks span the full height and the
    // top and bottom ones fit between them.
    setCorner(Qt::TopLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::TopRightCorner, Qt::RightDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
}

MainView::~MainView()
{
    // Deleted by hand while the members its signals reach still exist; as a child widget it would
    // otherwise die in the base destructor, after them. The pointer is already null when
    // queryClose() has deleted the manager.
    delete m_windowManager;
    m_windowManager = nullptr;
    if (g_splash) {
        delete g_splash;
        g_splash = nullptr;
    }
    // A splash handed over by onRefreshCompleted() is held here and no longer in g_splash, so the
    // two deletes cannot meet on one object.
    delete m_finishingSplash;
    // The docks are children and outlive this destructor's body; their toggles must not call into
    // a window that is half gone.
    for (QDockWidget* dock : qAsConst(m_docks))
        disconnect(dock->toggleViewAction(), nullptr, this, nullptr);
    releaseStateGate();
}

void MainView::prepareSplashScreen()
{
    if (!splashWanted())
        return;
    registerIconResources();
    // Starts loading the image early; createSplashScreen() takes it, so this gains time only when
    // called before the window is constructed.
    ImagePrefetch::start({ApplicationIdentity::splashImage});
}

void MainView::createSplashScreen()
{
    delete g_splash;
    auto* splash = new SplashScreen(this, QPixmap::fromImage(ImagePrefetch::take(ApplicationIdentity::splashImage)),
                                    Qt::WindowStaysOnTopHint);
    SplashScreen::setCurrent(splash);
    // The message first: showing paints the splash at once, and a message
    // set afterwards would paint it a second time.
    splash->showMessage(tr("Version: %1").arg(ApplicationIdentity::version), Qt::AlignBottom | Qt::AlignRight,
                        Qt::white);
    splash->show();
}

void MainView::initialize()
{
    // The tree and the kernel must be set before this call, or their signals stay unconnected.
    // Unique connections make a repeated call harmless, so it can run again once they exist.
    if (INodeTree* root = nodeTree()) {
        connect(root, &INodeTree::refreshStarted, this, &MainView::onRefreshStarted, Qt::UniqueConnection);
        connect(root, &INodeTree::refreshCompleted, this, &MainView::onRefreshCompleted, Qt::UniqueConnection);
        connect(root, &INodeTree::kernelStorage, this, &MainView::onKernelStorage, Qt::UniqueConnection);
        // Direct connections run the device slots inside the emit, in the emitting thread. A
        // queued call could arrive after the device it names has been removed.
        const auto direct = Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection);
        connect(root, &INodeTree::deviceAdded, this, &MainView::onDeviceAdded, direct);
        connect(root, &INodeTree::deviceRemoved, this, &MainView::onDeviceRemoved, direct);
        connect(root, &INodeTree::deviceUpdateStart, this, &MainView::onDeviceUpdateStart, direct);
        connect(root, &INodeTree::deviceUpdateComplete, this, &MainView::onDeviceUpdateComplete, direct);
    }
    Application* app = Application::instance();
    if (!app)
        return;
    if (IProcessingKernel* kernel = app->processingKernel()) {
        connect(kernel, &IProcessingKernel::executionProgress, this, &MainView::onExecutionProgress,
                Qt::UniqueConnection);
        connect(kernel, &IProcessingKernel::executionComplete, this, &MainView::onExecutionComplete,
                Qt::UniqueConnection);
        connect(kernel, &IProcessingKernel::executionOptionsStart, this, &MainView::onExecutionOptionsStart,
                Qt::UniqueConnection);
        connect(kernel, &IProcessingKernel::executionOptionsComplete, this, &MainView::onExecutionOptionsComplete,
                Qt::UniqueConnection);
    }
    connect(app, &Application::sessionStateChanged, this, &MainView::onSessionStateChanged, Qt::UniqueConnection);
    connect(app, &Application::applicationStateChanged, this, &MainView::onApplicationStateChanged,
            Qt::UniqueConnection);
    connect(app, &Application::settingsChanged, this, &MainView::onSettingsChanged, Qt::UniqueConnection);
}

void MainView::setWindowManager(WindowManager* manager)
{
    m_windowManager = manager;
    if (!manager)
        return;
    // These connections are not unique: a second call with the same manager would run each slot
    // twice.
    connect(manager, &WindowManager::viewActivated, this, &MainView::onViewActivated);
    connect(manager, &WindowManager::viewDeactivated, this, &MainView::onViewDeactivated);
    connect(manager, &WindowManager::viewClosed, this, &MainView::onViewClosed);
    connect(manager, &WindowManager::viewUpdated, this, &MainView::onViewUpdated);
    connect(manager, &WindowManager::counterUpdate, this, &MainView::onCounterUpdate);
    connect(manager, &WindowManager::selectionActivated, this, &MainView::onSelectionActivated);
    connect(manager, &WindowManager::selectionChanged, this, &MainView::onSelectionChanged);
    // The window takes ownership of its central widget, and so of the manager.
    setCentralWidget(manager);
}

bool MainView::tryTakeStateGate()
{
    // Never waits: a caller that gets false skips its work, and only one that got true may release
    // the gate. After closing the answer is always false.
    return !m_closed && m_stateGate.tryAcquire();
}

void MainView::releaseStateGate()
{
    // A release without a take, as in the destructor, must not add a second permit, which would
    // let two holders in.
    if (m_stateGate.available() == 0)
        m_stateGate.release();
}

// ---------------------------------------------------------------------------
// Status texts

void MainView::showStatusText(const QString& text, int timeout)
{
    // One text goes to three places: the status bar for the given time, the splash while there is
    // one, and the application log.
    if (m_statusBar)
        m_statusBar->showMessage(text, timeout);
    if (g_splash)
        g_splash->showMessage(text, Qt::AlignBottom | Qt::AlignLeft, Qt::white);
    ApplicationLog::log(text, 0, 0x210);
}

void MainView::showStatusMessage(const QString& text, int type, int timeout)
{
    if (m_statusBar)
        m_statusBar->showStatusMessage(text, type, timeout);
    if (g_splash)
        g_splash->showMessage(text, Qt::AlignBottom | Qt::AlignLeft, Qt::white);
    ApplicationLog::log(text, logTypeOf(type), 0x210);
}

// ---------------------------------------------------------------------------
// Refresh of the storages

void MainView::onRefreshStarted(bool isFullRefresh)
{
    showStatusText(tr("Initialization started..."), 5000);
    if (m_statusBar)
        m_statusBar->setStatus(6, tr("Initialization started"), true);
    // Set before setWorkspaceVisible(), which reads it to disable the controls. On the first
    // refresh the workspace stays hidden; on later ones it stays visible but disabled.
    m_refreshing = true;
    setWorkspaceVisible(!m_initializing);
    // A second start while the lock is held leaves it held.
    m_refreshLock.tryLock();
}

void MainView::onRefreshCompleted()
{
    showStatusMessage(tr("Ready!"), 5, 5000);
    if (m_statusBar)
        m_statusBar->setStatus(5, tr("Ready!"), false);
    // Remembered here because m_initializing is cleared before the window is shown further down.
    const bool first = m_initializing;
    QWidget* welcome = nullptr;
    if (m_initializing) {
        const CLI::Arguments* arguments = CLI::Arguments::instance();
        // The welcome view is offered only after the first refresh, and not when the command line
        // already names an action to run.
        if (!arguments || !arguments->hasAction()) {
            welcome = showWelcomeView(0x100, this);
            m_welcomeView = welcome;
            if (welcome)
                loadRecentItems(welcome);
        }
    }
    // The welcome view hides every view and dock: they are built when the
    // workspace first shows, which closing that view does before any command
    // it runs.
    if (!welcome)
        ensureWorkspace();
    // Both flags are cleared before setWorkspaceVisible(), which would otherwise leave the menus
    // and views disabled.
    m_initializing = false;
    m_refreshing = false;
    setWorkspaceVisible(!welcome);
    // Pairs with the tryLock() in onRefreshStarted(): however many starts came before, one unlock
    // frees the lock, and at least one start must have come.
    m_refreshLock.unlock();
    // Shown only once its content is built: a window mapped earlier stays
    // unpainted (black) behind the splash for as long as that work takes.
    // Shown before the splash finishes on it: the splash stays until the
    // window is on screen, which a hidden window never is.
    if (first)
        show();
    if (SplashScreen* splash = g_splash) {
        // Cleared before the handover, so later status texts no longer go to a splash that is
        // about to delete itself.
        g_splash = nullptr;
        m_finishingSplash = splash;
        splash->finishOn(this);
    }
}

void MainView::setWorkspaceVisible(bool visible)
{
    if (visible)
        ensureWorkspace();
    // Visibility and enabling are separate: the argument decides the first, a running refresh the
    // second.
    const bool enabled = !m_refreshing;
    menuBar()->setVisible(visible);
    menuBar()->setEnabled(enabled);
    // Direct children only, so tool bars inside the views keep their own state.
    for (QToolBar* bar : findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        bar->setVisible(visible);
        bar->setEnabled(enabled);
    }
    if (m_windowManager) {
        m_windowManager->setVisible(visible);
        m_windowManager->setEnabled(enabled);
        // Waits until the manager is enabled again; a refresh that has just started leaves the
        // current view alone.
        if (enabled)
            m_windowManager->activateCurrent();
    }
    updateDockViews(visible);
}

void MainView::onWelcomeViewClosed(bool isOnAction)
{
    // Deleted later because the view may still be on the call stack when it reports its closing.
    // The pointer is cleared now, so resizeEvent() stops placing it.
    if (m_welcomeView)
        m_welcomeView->deleteLater();
    m_welcomeView = nullptr;
    setWorkspaceVisible(true);
}

// ---------------------------------------------------------------------------
// Views

void MainView::onOpenView(const QString& name)
{
    // The name is passed on as it came; before a manager is set, or after closing has deleted it,
    // the request is dropped.
    if (m_windowManager)
        m_windowManager->openView(name, true);
}

void MainView::onWindowSelected(QAction* action)
{
    // The action's data holds the name of the view to open.
    if (action && m_windowManager)
        m_windowManager->openView(action->data().toString(), true);
}

void MainView::onViewActivated(GenericView* view)
{
    // Painting is off while docks and menus change, so the switch appears as one repaint.
    setUpdatesEnabled(false);
    // A view activated while load() or save() holds the gate skips the restore, which would
    // otherwise run in the middle of that work.
    if (isStateGateFree())
        restoreStateXml();
    onViewUpdated(view);
    setUpdatesEnabled(true);
}

void MainView::onViewDeactivated(GenericView* view)
{
    setUpdatesEnabled(false);
    if (m_menuOrganize)
        m_menuOrganize->hide();
    // Lets go of the auxiliary widget of the view that is being left; onViewUpdated() sets the
    // next view's.
    if (m_statusBar)
        m_statusBar->setFrameWidget(nullptr);
    updateDockViews(true);
    setUpdatesEnabled(true);
}

void MainView::onLayoutUpdated()
{
    save();
}

void MainView::onViewClosed(GenericView* view) {}

void MainView::onViewUpdated(GenericView* view)
{
    if (!view)
        return;
    // The menus are rebuilt from the given view, then its auxiliary widget goes into the status
    // bar and the docks follow.
    updateEditMenu(view);
    updateActionsMenu(view);
    updateViewMenu(view);
    if (m_statusBar)
        m_statusBar->setFrameWidget(view->auxiliaryWidget());
    updateDockViews(!m_initializing);
    // Does nothing when the gate is held, so views updated during load() do not write back
    // settings that are still being read.
    save();
}

void MainView::onCounterUpdate(const FileCounter* counter)
{
    const INodeTree* tree = nodeTree();
    const quint64 selected = counter && tree ? tree->selectedCount(counter) : 0;
    // A single selected item gets no count here, since onSelectionChanged() shows its tool tip.
    // The signal below is sent in every case, with a null counter too.
    if (m_statusBar && selected > 1)
        m_statusBar->showMessage(tr("Selected %1 item(s)").arg(selected), 5000);
    emit counterUpdate(counter);
}

void MainView::onSelectionChanged(INodeSource* source, NodeCoreList nodes)
{
    if (m_statusBar)
        m_statusBar->showMessage(nodes.toolTip(0), 5000);
    GenericView* current = m_windowManager ? m_windowManager->currentView() : nullptr;
    if (!current)
        return;
    // The entries of these two menus depend on the selection, so the current view refills them on
    // each change; the View menu is left as it is.
    if (m_menuActions) {
        current->fillActionsMenu(m_menuActions);
        finishMenu(m_menuActions);
        showMenuInBar(m_menuActions);
    }
    if (m_menuEdit) {
        current->fillEditMenu(m_menuEdit);
        finishMenu(m_menuEdit);
        showMenuInBar(m_menuEdit);
    }
}

void MainView::onSelectionActivated(INodeSource* source, NodeCoreList nodes) {}

void MainView::onApplicationStateChanged()
{
    // A trace for developers (QT_LOGGING_RULES="toolkit.frame.debug=true"), not
    // a line on every user's terminal.
    qCDebug(frameTrace) << "MainView::onApplicationStateChanged";
}

void MainView::onSettingsChanged()
{
    updateDockViews(true);
}

void MainView::onUpdateActions() {}

void MainView::onDeviceAddedLinux(const QString& device) {}

void MainView::onDeviceRemovedLinux(const QString& device) {}

// ---------------------------------------------------------------------------
// About and exit

void MainView::onAbout()
{
    if (IViewFactory* views = viewFactory())
        views->runAboutDialog(this);
}

void MainView::onExit()
{
    // Goes through closeEvent(), so a busy kernel or a view can still refuse the exit.
    close();
}

// ---------------------------------------------------------------------------
// Persistence

SettingsXmlElement MainView::settingsElement()
{
    return settingsRoot().child(QStringLiteral("views")).child(objectName());
}

void MainView::save()
{
    // A save that meets another save or a load is skipped, not queued.
    if (!tryTakeStateGate())
        return;
    const SettingsXmlElement root = settingsRoot();
    // With false saveXml() does not call element.save(); the document is written below, when the
    // window's part and the views' part are both in it.
    saveXml(root.child(QStringLiteral("views")), false);
    if (m_windowManager)
        m_windowManager->saveXml(root, false);
    saveDocument();
    releaseStateGate();
}

void MainView::saveXml(SettingsXmlElement element, bool saveDocument)
{
    if (m_statusBar)
        m_statusBar->saveXml(element.child(objectName()), true);
    if (saveDocument)
        element.save();
}

void MainView::load()
{
    if (!tryTakeStateGate())
        return;
    loadXml(settingsRoot().child(QStringLiteral("views")));
    // Restoring moves and resizes the window. The gate is held meanwhile, so restartLayoutTimer()
    // does not schedule a save of what was just read.
    restoreGeometryXml();
    // Views still pending load their saved ones when they open.
    if (m_windowManager && !m_windowManager->areViewsPending())
        m_windowManager->load();
    releaseStateGate();
    // The docks are updated after the gate is free again.
    updateDockViews(true);
}

void MainView::loadXml(SettingsXmlElement element)
{
    if (m_statusBar)
        m_statusBar->loadXml(element.child(objectName()));
}

QRect MainView::availableScreenGeometry() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void MainView::restoreGeometryXml()
{
    const SettingsXmlElement element = settingsElement();
    if (!element.hasChild(QStringLiteral("geometry"))) {
        const QRect available = availableScreenGeometry();
        // First start on a wide screen: 1920 pixels wide, a tenth of the height left free above
        // and below, centred. An available area of 2560 x 1440 at the origin gives 1920 x 1152 at
        // (320, 144). Screens up to 1920 wide get a maximized window.
        if (available.width() > 1920) {
            const float tenth = 0.1f * float(available.height());
            const int height = qRound(float(available.height()) - 2 * tenth);
            resize(1920, height);
            move(available.x() + (available.width() - width()) / 2,
                 available.y() + (available.height() - this->height()) / 2);
        } else {
            setWindowState(windowState() | Qt::WindowMaximized);
        }
    } else {
        restoreGeometry(element.readHex(QStringLiteral("geometry")));
    }
    if (width() < 1024)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void MainView::restoreStateXml()
{
    // The saved layout places the docks; which of them show is the current
    // view's rules and the user's choices. A layout saved while a view used
    // none of them hides them all, and those hides must not be taken for the
    // user's.
    const bool gate = tryTakeStateGate();
    const SettingsXmlElement element = settingsElement();
    // Qt finds the docks by object name and rejects a state whose version differs, so they must
    // exist by now and the 0 must match the one in saveLayoutNow().
    if (element.hasChild(QStringLiteral("state")) && !m_docks.isEmpty())
        restoreState(element.readHex(QStringLiteral("state")), 0);
    // Docks saved as floating windows are put back into the main window.
    for (QDockWidget* dock : qAsConst(m_docks)) {
        if (dock->isFloating())
            dock->setFloating(false);
    }
    // Released only if taken here; otherwise this would open the gate under the caller that holds
    // it.
    if (gate)
        releaseStateGate();
}

// ---------------------------------------------------------------------------
// Layout-save timer

void MainView::restartLayoutTimer()
{
    // Moves and resizes that come from loading or restoring happen with the gate held and are not
    // the user's, so they start no save.
    if (!isStateGateFree())
        return;
    if (m_layoutTimer)
        killTimer(m_layoutTimer);
    // Each event starts the second anew, so dragging the window writes the settings once, a second
    // after the last movement.
    m_layoutTimer = startTimer(1000, Qt::CoarseTimer);
}

void MainView::saveLayoutNow()
{
    const SettingsXmlElement element = settingsElement();
    element.child(QStringLiteral("geometry")).setHexText(saveGeometry());
    // Unbuilt docks would drop the saved dock layout.
    if (!m_docksPending)
        element.child(QStringLiteral("state")).setHexText(saveState(0));
    saveDocument();
}

void MainView::timerEvent(QTimerEvent* event)
{
    if (m_layoutTimer && event->timerId() == m_layoutTimer) {
        // Qt timers repeat, so this one is stopped at its first tick; 0 marks that none is
        // running.
        killTimer(m_layoutTimer);
        m_layoutTimer = 0;
        saveLayoutNow();
        return;
    }
    QMainWindow::timerEvent(event);
}

void MainView::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    restartLayoutTimer();
}

void MainView::resizeEvent(QResizeEvent* event)
{
    // The welcome view is placed by hand over the whole window, so it has to follow each new size.
    if (m_welcomeView && m_welcomeView->isVisible())
        placeWelcomeView(m_welcomeView, rect());
    QMainWindow::resizeEvent(event);
    restartLayoutTimer();
}

// ---------------------------------------------------------------------------
// Closing

void MainView::queryClose(int& answer)
{
    const Application* app = Application::instance();
    // An answer of 3 refuses the close. A busy kernel refuses before anything is saved or asked.
    if (app && app->isKernelBusy()) {
        answer = 3;
        return;
    }
    // Saved while the manager still has its views; after the delete below there would be none to
    // store.
    save();
    if (m_windowManager)
        m_windowManager->queryClose(answer);
    if (answer == 3)
        return;
    // From here the close must go through, and closeEvent() accepts every answer but 3. Slots that
    // run later test the pointer for null.
    delete m_windowManager;
    m_windowManager = nullptr;
}

void MainView::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Runs at every show event, including a return from hidden or minimized, not only at the
    // first.
    if (Application* app = Application::instance())
        app->mainWindowShown(this);
}

void MainView::closeEvent(QCloseEvent* event)
{
    int answer = 0;
    queryClose(answer);
    if (answer == 3) {
        event->ignore();
        return;
    }
    // The result does not matter: taken here or already held, the gate is now closed. With
    // m_closed set as well, signals that arrive during shutdown can no longer save or load.
    m_stateGate.tryAcquire();
    m_closed = true;
    // A pending layout save is dropped, so the timer does not fire on a closed window.
    if (m_layoutTimer) {
        killTimer(m_layoutTimer);
        m_layoutTimer = 0;
    }
    event->accept();
}

}
