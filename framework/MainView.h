#pragma once

// The application's main window: the window manager's tabs in the centre,
// menus, dock views, the status bar and a splash screen while the program
// starts. It stays hidden until the first refresh of the storages is over,
// keeps its geometry and dock layout in the settings document and negotiates
// closing with the task queue and the open views.

#include "DeviceChangeMonitor.h"
#include "SettingsXml.h"
#include "TaskProgressPresenter.h"
#include "IProcessingKernel.h"
#include "Kernel/KernelEvents.h"
#include "NodeSelection.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QSemaphore>
#include <QSplashScreen>
#include <QWindow>

#include <functional>
#include <memory>

class QDockWidget;
class QMenu;

namespace Framework {

class GenericView;
class StatusBarCtrl;
class WindowManager;

// The splash screen: a click on it does not hide it.
class SplashScreen : public QSplashScreen {
    Q_OBJECT
public:
    SplashScreen(QWidget* parent, const QPixmap& pixmap, Qt::WindowFlags flags);
    // The one shown now, or null.
    static SplashScreen* current();
    static void setCurrent(SplashScreen* splash);

    // Closes and deletes itself once the window has been drawn on screen,
    // after a second at the most. QSplashScreen::finish waits for that in an
    // event loop of its own: a window closed meanwhile kept its caller there
    // for the whole second.
    void finishOn(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void end();

    QPointer<QWindow> m_target;
    bool m_ending = false;
};

// Kept while a refresh of the storages runs. A flag, not a mutex: it is taken
// and released in different slots of the one GUI thread, and device work only
// asks whether it is free.
class RefreshLock {
public:
    bool tryLock()
    {
        if (m_held)
            return false;
        m_held = true;
        return true;
    }
    void unlock() { m_held = false; }
    bool isLocked() const { return m_held; }

private:
    bool m_held = false;
};

// What the window watches devices and shows task progress with. The program
// leaves all of it empty: the Linux device watcher, coarse QTimers, the
// application's tasks and the platform's taskbar. Tests hand in fakes; they
// must outlive the window.
struct MainViewServices {
    Platform::IDeviceWatcher* deviceWatcher = nullptr;
    IMonitorTimers* timers = nullptr;
    ITaskProgressSource* progressSource = nullptr;
    TaskProgressPresenter::TaskbarFactory taskbar;
};

class MainView : public QMainWindow, public IPersistenceXML, private IDeviceChangeHost {
    Q_OBJECT
public:
    explicit MainView(Qt::WindowFlags flags = Qt::WindowFlags(), QWidget* parent = nullptr,
                      const MainViewServices& services = MainViewServices());
    ~MainView() override;

    // Starts drawing the splash image on a worker when the window will show
    // a splash screen; the next main window takes it. Call after the
    // application object exists.
    static void prepareSplashScreen();

    virtual void initialize();
    virtual void updateTotalProgress();
    virtual void updateRecentImagesMenu(QMenu* menu, SettingsXmlElement element, QObject* receiver,
                                        const char* slot);
    virtual void setWorkspaceVisible(bool visible);
    virtual void updateDockViews(bool allowVisible);
    // The size a dock first gets in an area without a saved layout: a side
    // dock a fifth of the width, a bottom one a fifth of the height, within bounds.
    static int defaultDockExtent(Qt::DockWidgetArea area, const QSize& window);
    virtual void loadRecentItems(QWidget* welcomeView) {}
    virtual void setWindowManager(WindowManager* manager);
    virtual void showStatusMessage(const QString& text, int type, int timeout);
    virtual void showStatusText(const QString& text, int timeout);
    virtual void createDocks();
    virtual void tabifyDock(QDockWidget* first, QDockWidget* second);
    virtual void splitDock(QDockWidget* first, QDockWidget* second, Qt::Orientation orientation);
    virtual void addDock(Qt::DockWidgetArea area, QDockWidget* dock);
    virtual void createMenus();
    virtual void updateActionsMenu(GenericView* view);
    virtual void updateEditMenu(GenericView* view);
    virtual void updateViewMenu(GenericView* view);
    virtual void fileMenuHook() {}
    virtual void populateToolsMenu();
    virtual void helpMenuHook() {}
    virtual void queryClose(int& answer);
    virtual SettingsXmlElement settingsElement();
    virtual void restoreGeometryXml();
    virtual void restoreStateXml();

    bool registerDock(QDockWidget* dock);
    // Builds docks still left for when the workspace first shows; nothing
    // when they are built.
    void ensureDocks();
    bool areDocksPending() const { return m_docksPending; }
    // The views, then the docks, still left for the workspace.
    void ensureWorkspace();

    void save() override;
    void saveXml(SettingsXmlElement element, bool saveDocument) override;
    void load() override;
    void loadXml(SettingsXmlElement element) override;

    WindowManager* windowManager() const { return m_windowManager; }
    StatusBarCtrl* statusBarCtrl() const { return m_statusBar; }
    const QList<QDockWidget*>& docks() const { return m_docks; }
    QWidget* welcomeView() const { return m_welcomeView; }
    bool isInitializing() const { return m_initializing; }
    bool isRefreshing() const { return m_refreshing; }
    bool isRefreshLocked() const { return m_refreshLock.isLocked(); }
    // Free when it can be taken now; held for good after an accepted close.
    bool isStateGateFree() const { return !m_closed && m_stateGate.available() > 0; }
    int layoutTimerId() const { return m_layoutTimer; }
    DeviceChangeMonitor* deviceMonitor() const { return m_devices.get(); }
    TaskProgressPresenter* taskProgress() const { return m_progress.get(); }

    QMenu* fileMenu() const { return m_menuFile; }
    QMenu* recentImagesMenu() const { return m_menuRecentImages; }
    QMenu* actionsMenu() const { return m_menuActions; }
    QMenu* editMenu() const { return m_menuEdit; }
    QMenu* viewMenu() const { return m_menuView; }
    QMenu* windowsMenu() const { return m_menuWindows; }
    QMenu* organizeMenu() const { return m_menuOrganize; }
    QMenu* toolsMenu() const { return m_menuTools; }
    QMenu* helpMenu() const { return m_menuHelp; }
    // The context menu of the menu bar and docks, built as a right click builds it.
    QMenu* createBarContextMenu();

signals:
    void counterUpdate(const FileCounter* counter);

public slots:
    virtual void onAbout();
    virtual void onExit();
    virtual void onToggleDock(bool checked);
    virtual void onWelcomeViewClosed(bool isOnAction);
    virtual void onOpenView(const QString& name);
    virtual void onWindowSelected(QAction* action);
    virtual void onLayoutUpdated();
    virtual void onViewActivated(Framework::GenericView* view);
    virtual void onViewDeactivated(Framework::GenericView* view);
    virtual void onViewClosed(Framework::GenericView* view);
    virtual void onViewUpdated(Framework::GenericView* view);
    virtual void onCounterUpdate(const FileCounter* counter);
    virtual void onSelectionChanged(INodeSource* source, NodeCoreList nodes);
    virtual void onSelectionActivated(INodeSource* source, NodeCoreList nodes);
    virtual void onSessionStateChanged();
    virtual void onApplicationStateChanged();
    virtual void onSettingsChanged();
    virtual void onUpdateActions();
    // Device changes (MainViewDeviceChanges.cpp).
    virtual void onDeviceAdded(NodeDevice* device);
    virtual void onDeviceRemoved(NodeDevice* device);
    virtual void onDeviceUpdateStart(NodeDevice* device);
    virtual void onDeviceUpdateComplete(NodeDevice* device);
    // The refresh of the storages (MainView.cpp).
    virtual void onRefreshStarted(bool isFullRefresh);
    virtual void onRefreshCompleted();
    // Storage events and task progress (MainViewDeviceChanges.cpp).
    virtual void onKernelStorage(StorageEvent event);
    virtual void onExecutionProgress(ProcessTag* tag);
    virtual void onExecutionComplete(ProcessTag* tag);
    virtual void onExecutionOptionsStart(ProcessingOptions* options);
    virtual void onExecutionOptionsComplete(ProcessingOptions* options);
    void onDeviceAddedLinux(const QString& device);
    void onDeviceRemovedLinux(const QString& device);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // Takes the state gate without waiting; false while it is held or after
    // the window accepted its close.
    bool tryTakeStateGate();
    void releaseStateGate();
    // The primary screen's available area; tests give other screens.
    virtual QRect availableScreenGeometry() const;
    // Whether the dock may be shown for the current view now.
    bool isDockAllowed(QDockWidget* dock) const;
    // Builds the docks (createDocks) now or, while the window starts towards
    // its welcome view, which keeps every dock hidden, once the workspace
    // shows: the welcome view needs none of them.
    void placeDocks();
    // Opens the window's first views (open) now or, as placeDocks waits, when
    // the workspace first shows or another view opens; the views saved as
    // open follow them. Needs the window manager.
    void placeViews(const std::function<void()>& open);

    // ---- Device changes and task progress (MainViewDeviceChanges.cpp) ----
    // The monitor and the presenter do the work; the window hands them the
    // tree's and the kernel's signals and answers the monitor as its host.
    // Device work asks m_refreshLock and never runs during a refresh.
    void setUpDeviceChanges(const MainViewServices& services);
    bool tryLockRefresh() override;
    void unlockRefresh() override;
    bool rescanDevices() override;
    NodeCore* findDeviceOfVolume(const QString& mountPoint, const QString& source) override;
    QString deviceName(NodeCore* device) const override;
    QString platformName(NodeCore* device) const override;
    void updateDevice(NodeCore* device) override;
    bool isBusy(NodeCore* device) const override;

    RefreshLock m_refreshLock;
    // Declared in this order so that the monitor goes before its watcher.
    std::unique_ptr<Platform::IDeviceWatcher> m_ownWatcher;
    std::unique_ptr<DeviceChangeMonitor> m_devices;
    std::unique_ptr<TaskProgressPresenter> m_progress;
    // ---- end of the device-change members ----

private:
    void createSplashScreen();
    void restartLayoutTimer();
    void saveLayoutNow();
    // In viewer mode, the disk-management entries leave the menu.
    void finishMenu(QMenu* menu);
    void showMenuInBar(QMenu* menu);
    void setDockVisibleSetting(QDockWidget* dock, bool visible);
    QAction* addCommand(QMenu* menu, const QString& id);
    void connectCommanders(const char* signal, QObject* receiver, const char* slot);
    QObject* commanderWithSlot(const char* slot) const;

    QSemaphore m_stateGate{1};
    bool m_closed = false;
    bool m_initializing = true;
    bool m_docksPending = false;
    bool m_refreshing = false;
    int m_layoutTimer = 0;
    WindowManager* m_windowManager = nullptr;
    StatusBarCtrl* m_statusBar = nullptr;
    QMenu* m_menuFile = nullptr;
    QMenu* m_menuRecentImages = nullptr;
    QMenu* m_menuActions = nullptr;
    QMenu* m_menuEdit = nullptr;
    QMenu* m_menuView = nullptr;
    QMenu* m_menuWindows = nullptr;
    QMenu* m_menuOrganize = nullptr;
    QMenu* m_menuTools = nullptr;
    QMenu* m_menuHelp = nullptr;
    QList<QDockWidget*> m_docks;
    // Without a saved layout each dock gets a default size the first time it
    // shows, once the main view shows beside it.
    int m_defaultDockSizes = -1;
    QSet<QDockWidget*> m_sizedDocks;
    QPointer<QWidget> m_welcomeView;
    // A splash finishing on the window; deleted with it at the latest.
    QPointer<SplashScreen> m_finishingSplash;
};

}
