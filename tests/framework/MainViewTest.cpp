/*
 * Drives a main window through start-up, refresh, the welcome page, layout saving and closing by
 * emitting the signals and sending the events it reacts to. TestWindow assembles a window with two
 * registered views, and started() adds one complete refresh cycle, so many tests begin with a
 * shown workspace. Refreshes come from the shared NodeRoot instance and options from the shared
 * settings document, which is why the fixture clears the settings elements before each test.
 * Options such as the splash, the welcome page or the command line have to be set before the
 * window they concern is created.
 */
#include "ComponentInfo.h"
#include "DockView.h"
#include "MainView.h"
#include "MainViewTestSupport.h"
#include "StatusBarCtrl.h"
#include "WindowManager.h"
#include "CommandLine.h"
#include "FrameworkFakes.h"

#include <QDockWidget>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QMoveEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using Framework::GenericView;
using Framework::MainView;
using Framework::WindowManager;
using namespace MainViewTest;
namespace ViewAttr = Framework::ViewAttr;

namespace {

// The frame's window built the way the program's own window builds it, on a
// screen the test chooses.
class TestWindow : public MainView {
public:
    TestWindow() = default;

    // Both factories are registered before load(), so a view known only by its saved name can be
    // created again. SavedViewsReopenOnTheNextStart depends on this, because build() itself opens
    // just the first view.
    void build()
    {
        initialize();
        createMenus();
        auto* manager = new WindowManager(this);
        manager->registerViewFactory(QStringLiteral("first"), [](WindowManager* owner) {
            auto* view = new View(QStringLiteral("first"), ViewAttr::Persistent, owner);
            // usesSideView() answers from this list, so this view claims the properties side view
            // whose dock the tests look up.
            view->sideViews = QStringList{QStringLiteral("properties"), QStringLiteral("view-console")};
            return view;
        });
        // Unlike the first view this one is Closable, and it claims no side views because its list
        // stays empty.
        manager->registerViewFactory(QStringLiteral("second"), [](WindowManager* owner) {
            return new View(QStringLiteral("second"), ViewAttr::Closable | ViewAttr::Persistent, owner);
        });
        setWindowManager(manager);
        manager->openView(QStringLiteral("first"), true);
        createDocks();
        load();
    }
    // Makes the geometry tests independent of the monitor they run on. A test that wants another
    // screen sets the field before it calls restoreGeometryXml().
    QRect availableScreenGeometry() const override { return screen; }
    // Gives null when no dock has that object name.
    QDockWidget* dock(const QString& name) const { return findChild<QDockWidget*>(name); }
    // The static cast holds because both factories in build() create View objects; a factory for
    // another type would break it.
    View* view(const QString& name) const { return static_cast<View*>(windowManager()->registeredView(name)); }
    // sendEvent() delivers the event before it returns, so a test can read layoutTimerId() right
    // after the call.
    void sendMove()
    {
        QMoveEvent event(QPoint(1, 1), QPoint());
        QCoreApplication::sendEvent(this, &event);
    }
    // Plays the timeout by hand with the id of the pending timer, so no test has to wait for the
    // real interval. Call it after a move has started the timer, since the id is 0 when none is
    // pending.
    void fireLayoutTimer()
    {
        QTimerEvent event(layoutTimerId());
        QCoreApplication::sendEvent(this, &event);
    }
    using MainView::isDockAllowed;

    QRect screen{0, 0, 1920, 1080};
};

// Runs a check when the watched object gets an event of one type.
class EventProbe : public QObject {
public:
    EventProbe(QEvent::Type type, std::function<void()> check) : m_type(type), m_check(std::move(check)) {}
    // A filter sees the event before the watched object does, so the check looks at the state from
    // just before the object handles it. Returning false lets the event continue to the object.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == m_type)
            m_check();
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_check;
};

class MainViewTest : public ::testing::Test {
protected:
    // Turns the welcome page off so that started() leads straight to the workspace; tests of the
    // welcome page turn it on again before they create a window. The argument list holds only the
    // program name, so no command-line action is requested.
    void SetUp() override
    {
        resetSettings();
        root().child(QStringLiteral("welcome")).writeAttribute(QStringLiteral("show"), false);
        arguments = std::make_unique<CLI::Arguments>(QStringList{QStringLiteral("ondrel")});
    }
    void TearDown() override
    {
        arguments.reset();
        // The kernel hangs on the shared application object and not on the window, so an executing
        // flag left on would make the windows of later tests refuse to close. It may be null when
        // no test has set one.
        if (auto* kernel = static_cast<Core::Kernel*>(app()->processingKernel()))
            kernel->setExecuting(false);
    }
    // The signals follow build() so that the views and docks exist when the window reacts to them.
    // The argument true marks the first refresh; tests of later refreshes pass false.
    std::unique_ptr<TestWindow> started()
    {
        auto window = std::make_unique<TestWindow>();
        window->build();
        emit NodeRoot::instance()->refreshStarted(true);
        emit NodeRoot::instance()->refreshCompleted();
        return window;
    }

    // As a fixture member this outlives the windows, which are locals of the test bodies, so the
    // commands stay registered for as long as a window exists.
    CommanderScope commands;
    std::unique_ptr<CLI::Arguments> arguments;
};

// ---------------------------------------------------------------------------
// Life cycle

TEST_F(MainViewTest, HiddenUntilTheFirstRefreshCompletes)
{
    TestWindow window;
    EXPECT_EQ(window.objectName(), QStringLiteral("view-main"));
    EXPECT_EQ(window.property("cssClass").toString(), QStringLiteral("view-main"));
    EXPECT_EQ(window.minimumSize(), QSize(1280, 800));
    // Checked ahead of build(), because the splash has to be up as soon as the window object is
    // constructed.
    ASSERT_NE(Framework::SplashScreen::current(), nullptr);
    window.build();

    emit NodeRoot::instance()->refreshStarted(true);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.isRefreshing());
    EXPECT_TRUE(window.isRefreshLocked());
    EXPECT_EQ(window.statusBarCtrl()->status(), 6);

    emit NodeRoot::instance()->refreshCompleted();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isInitializing());
    EXPECT_FALSE(window.isRefreshLocked());
    EXPECT_EQ(window.statusBarCtrl()->status(), 5);
    EXPECT_EQ(Framework::SplashScreen::current(), nullptr);
    EXPECT_TRUE(window.menuBar()->isVisible());
    EXPECT_TRUE(window.windowManager()->isVisible());
}

// The splash stays until the window is on screen, without holding up the
// refresh's end, and goes with a window closed before that.
TEST_F(MainViewTest, SplashEndsWhenTheWindowIsDrawnOrGone)
{
    for (const bool closeFirst : {false, true}) {
        TestWindow window;
        window.build();
        // The guarded pointer turns null when the splash object is deleted. That tells deletion
        // apart from the splash merely no longer being the current one.
        QPointer<Framework::SplashScreen> splash = Framework::SplashScreen::current();
        ASSERT_NE(splash, nullptr);
        // Waiting for the window in a loop of its own would run this at once.
        if (closeFirst)
            QMetaObject::invokeMethod(&window, "hide", Qt::QueuedConnection);
        emit NodeRoot::instance()->refreshCompleted();
        // The splash stops being current within the signal, while the object itself may live on
        // until the loop below has run. The window is still visible here in both rounds, since the
        // queued hide has had no event loop to run in.
        EXPECT_EQ(Framework::SplashScreen::current(), nullptr);
        EXPECT_TRUE(window.isVisible());
        QElapsedTimer waited;
        waited.start();
        while (splash && waited.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // processEvents() does not by itself deliver deferred deletes posted at this level, so
            // they are sent explicitly. Without this a splash released through deleteLater() would
            // keep the loop going until the five seconds are over.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        EXPECT_EQ(splash, nullptr) << (closeFirst ? "closed window" : "drawn window");
    }
}

// The window maps with its content built: shown earlier, it would sit
// unpainted behind the splash while the welcome view and docks are made.
TEST_F(MainViewTest, WindowIsShownOnlyWithItsContentBuilt)
{
    for (const bool welcome : {true, false}) {
        root().child(QStringLiteral("welcome")).writeAttribute(QStringLiteral("show"), welcome);
        TestWindow window;
        window.build();
        // At the show: is there a welcome view, is the workspace's menu bar on.
        std::pair<bool, bool> atShow{!welcome, welcome};
        // The pair starts as the opposite of what is expected, so the test also fails if no show
        // event arrives. With the welcome page on it starts as (false, true) and has to become
        // (true, false). The probe is declared after the window and the pair it refers to, so it
        // is destroyed before them.
        EventProbe probe(QEvent::Show, [&] {
            atShow = {window.welcomeView() != nullptr, window.menuBar()->isVisibleTo(&window)};
        });
        window.installEventFilter(&probe);
        emit NodeRoot::instance()->refreshStarted(true);
        emit NodeRoot::instance()->refreshCompleted();
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(atShow, std::make_pair(welcome, !welcome)) << (welcome ? "welcome view" : "workspace");
    }
}

TEST_F(MainViewTest, SplashSettingOffStartsWithoutSplash)
{
    // Written before the window is created, because the constructor is what brings up the splash.
    root().child(QStringLiteral("splash")).writeAttribute(QStringLiteral("visible"), false);
    TestWindow window;
    EXPECT_EQ(Framework::SplashScreen::current(), nullptr);
    window.showStatusText(QStringLiteral("status only"), 5000);
    EXPECT_EQ(window.statusBarCtrl()->currentMessage(), QStringLiteral("status only"));
}

// Two starts followed by a single completion must leave the window unlocked, which a nesting
// counter would not do. A completion without any start must leave it unlocked too.
TEST_F(MainViewTest, RefreshLockIsAFlagFreeAfterEveryCompletion)
{
    TestWindow window;
    window.build();
    emit NodeRoot::instance()->refreshCompleted();
    EXPECT_FALSE(window.isRefreshLocked());
    emit NodeRoot::instance()->refreshStarted(true);
    emit NodeRoot::instance()->refreshStarted(false);
    EXPECT_TRUE(window.isRefreshLocked());
    emit NodeRoot::instance()->refreshCompleted();
    EXPECT_FALSE(window.isRefreshLocked());
}

TEST_F(MainViewTest, LaterRefreshDisablesTheWorkspaceAndHidesDocks)
{
    auto window = started();
    QDockWidget* properties = window->dock(QStringLiteral("properties-dock"));
    ASSERT_NE(properties, nullptr);
    EXPECT_FALSE(properties->isHidden());

    emit NodeRoot::instance()->refreshStarted(false);
    EXPECT_TRUE(window->menuBar()->isVisible());
    EXPECT_FALSE(window->menuBar()->isEnabled());
    EXPECT_FALSE(window->windowManager()->isEnabled());
    // isHidden() reads the dock's own hidden state and not whether it is on screen, so the result
    // does not depend on the window around it. The toggle action is disabled as well, so it cannot
    // bring the dock back during the refresh.
    EXPECT_TRUE(properties->isHidden());
    EXPECT_FALSE(properties->toggleViewAction()->isEnabled());

    emit NodeRoot::instance()->refreshCompleted();
    EXPECT_TRUE(window->windowManager()->isEnabled());
    EXPECT_FALSE(properties->isHidden());
}

TEST_F(MainViewTest, WelcomeViewHidesTheWorkspaceUntilItCloses)
{
    root().child(QStringLiteral("welcome")).writeAttribute(QStringLiteral("show"), true);
    auto window = started();
    ASSERT_NE(window->welcomeView(), nullptr);
    EXPECT_FALSE(window->menuBar()->isVisible());
    EXPECT_FALSE(window->windowManager()->isVisible());
    EXPECT_TRUE(window->dock(QStringLiteral("properties-dock"))->isHidden());

    // No events are processed between this call and the checks, so the welcome view has to be gone
    // and the workspace back by the time close() returns.
    window->welcomeView()->close();
    EXPECT_EQ(window->welcomeView(), nullptr);
    EXPECT_TRUE(window->menuBar()->isVisible());
    EXPECT_TRUE(window->windowManager()->isVisible());
    EXPECT_FALSE(window->dock(QStringLiteral("properties-dock"))->isHidden());
}

// First start, no saved layout: once the welcome page closes the docks take
// a default side width and the main view keeps the rest of the window.
TEST_F(MainViewTest, FirstStartDocksLeaveTheMainViewTheRoom)
{
    root().child(QStringLiteral("welcome")).writeAttribute(QStringLiteral("show"), true);
    auto window = started();
    // On the default 1920x1080 test screen a first start can end up maximized, so that state is
    // removed before the fixed size is set.
    window->setWindowState(Qt::WindowNoState);
    window->resize(1400, 900);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_NE(window->welcomeView(), nullptr);
    window->welcomeView()->close();
    QDockWidget* properties = window->dock(QStringLiteral("properties-dock"));
    ASSERT_NE(properties, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return properties->isVisible() && properties->width() > 0; }));
    // Gives layout passes that follow the showing of the docks time to run before widths are
    // measured.
    QTest::qWait(50);
    QCoreApplication::processEvents();
    // For a window 1400 wide the default side extent is 280, so the dock may take up to 300 with
    // the tolerance, and the main view must keep at least 840.
    EXPECT_LE(properties->width(), MainView::defaultDockExtent(Qt::RightDockWidgetArea, window->size()) + 20);
    EXPECT_GE(window->windowManager()->width(), window->width() * 6 / 10)
        << "main view " << window->windowManager()->width() << " of " << window->width();
}

// The expected values fit one fifth of the window's width for side docks and of its height for the
// bottom dock, held within limits. A width of 1400 gives 280, 800 would give 160 and is raised to
// 220, and 3840 would give 768 and is cut to 360. A height of 400 would give 80 and is raised to
// 120.
TEST(MainViewDocks, DefaultExtentsStayWithinBounds)
{
    EXPECT_EQ(MainView::defaultDockExtent(Qt::RightDockWidgetArea, QSize(1400, 900)), 280);
    EXPECT_EQ(MainView::defaultDockExtent(Qt::LeftDockWidgetArea, QSize(800, 600)), 220);
    EXPECT_EQ(MainView::defaultDockExtent(Qt::RightDockWidgetArea, QSize(3840, 2160)), 360);
    EXPECT_EQ(MainView::defaultDockExtent(Qt::BottomDockWidgetArea, QSize(1400, 900)), 180);
    EXPECT_EQ(MainView::defaultDockExtent(Qt::BottomDockWidgetArea, QSize(1400, 400)), 120);
}

TEST_F(MainViewTest, CommandLineActionSkipsTheWelcomeView)
{
    root().child(QStringLiteral("welcome")).writeAttribute(QStringLiteral("show"), true);
    // The new object is constructed before the assignment destroys the one from SetUp(), so both
    // exist for a moment.
    arguments = std::make_unique<CLI::Arguments>(QStringList{QStringLiteral("ondrel"), QStringLiteral("-disk=0")});
    auto window = started();
    EXPECT_EQ(window->welcomeView(), nullptr);
    EXPECT_TRUE(window->menuBar()->isVisible());
}

// ---------------------------------------------------------------------------
// Geometry and layout

TEST_F(MainViewTest, FirstStartGeometryFollowsTheScreen)
{
    TestWindow wide;
    wide.screen = QRect(0, 0, 2560, 1440);
    wide.restoreGeometryXml();
    // Three quarters of the width 2560 is 1920 and four fifths of the height 1440 is 1152.
    // Centring leaves (2560 - 1920) / 2 = 320 on the left and (1440 - 1152) / 2 = 144 at the top.
    EXPECT_EQ(wide.size(), QSize(1920, 1152));
    EXPECT_EQ(wide.pos(), QPoint(320, 144));
    EXPECT_FALSE(wide.windowState() & Qt::WindowMaximized);

    TestWindow plain;
    plain.restoreGeometryXml();
    EXPECT_TRUE(plain.windowState() & Qt::WindowMaximized);
}

TEST_F(MainViewTest, MovesWriteTheLayoutOnceWhenTheTimerFires)
{
    auto window = started();
    // An ordinary save writes no geometry element, which gives the baseline: one that appears
    // later must come from the timer.
    window->save();
    const QDomElement before = savedElement(QStringLiteral("views/view-main"));
    EXPECT_TRUE(before.firstChildElement(QStringLiteral("geometry")).isNull());

    QList<int> timers;
    for (int i = 0; i < 5; ++i) {
        window->sendMove();
        timers << window->layoutTimerId();
    }
    EXPECT_NE(timers.first(), 0);
    // savedElement() parses the file on disk anew, so this shows that the five moves alone have
    // written no geometry.
    EXPECT_TRUE(savedElement(QStringLiteral("views/view-main")).firstChildElement(QStringLiteral("geometry")).isNull());

    window->fireLayoutTimer();
    EXPECT_EQ(window->layoutTimerId(), 0);
    const QDomElement after = savedElement(QStringLiteral("views/view-main"));
    EXPECT_FALSE(after.firstChildElement(QStringLiteral("geometry")).text().isEmpty());
    EXPECT_FALSE(after.firstChildElement(QStringLiteral("state")).text().isEmpty());
}

// ---------------------------------------------------------------------------
// Closing

TEST_F(MainViewTest, ClosingIsRefusedWhileTasksRun)
{
    app()->setProcessingKernel(new Core::Kernel);
    auto window = started();
    static_cast<Core::Kernel*>(app()->processingKernel())->setExecuting(true);
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_NE(window->windowManager(), nullptr);
    // A refused close has to release the gate again; only an accepted one keeps it.
    EXPECT_TRUE(window->isStateGateFree());
}

TEST_F(MainViewTest, VetoKeepsTheWindowOpenButItsStateWasSaved)
{
    auto window = started();
    window->windowManager()->openView(QStringLiteral("second"), true);
    // viewClosing() hands this value back as the answer. Here 3 keeps the window open, while the
    // default 0 lets it close in the other tests.
    window->view(QStringLiteral("first"))->closingAnswer = 3;
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    // The close was refused, yet the view's state is already in the file, so saving does not
    // depend on the views agreeing. The second view was opened last and is the one marked as
    // default.
    const QDomElement second = savedElement(QStringLiteral("views/second"));
    EXPECT_EQ(second.attribute(QStringLiteral("visible")), QStringLiteral("true"));
    EXPECT_EQ(second.attribute(QStringLiteral("default")), QStringLiteral("true"));
    EXPECT_FALSE(savedElement(QStringLiteral("views/view-main/status-bar")).isNull());
}

TEST_F(MainViewTest, AcceptedCloseHoldsTheGateForGood)
{
    auto window = started();
    EXPECT_TRUE(window->close());
    EXPECT_EQ(window->windowManager(), nullptr);
    EXPECT_FALSE(window->isStateGateFree());
    // With the gate held for good a late move must not start the layout timer, as the window
    // manager is already gone.
    window->sendMove();
    EXPECT_EQ(window->layoutTimerId(), 0);
}

TEST_F(MainViewTest, SavedViewsReopenOnTheNextStart)
{
    {
        // The inner scope destroys this window before the next one is created, so only the
        // settings can carry the second view over.
        auto window = started();
        window->windowManager()->openView(QStringLiteral("second"), true);
        window->close();
    }
    auto window = started();
    // build() opens the first view itself, so a count of 2 means that the second came from the
    // settings and that the first was not opened twice.
    EXPECT_EQ(window->windowManager()->count(), 2);
    EXPECT_EQ(window->windowManager()->currentView()->objectName(), QStringLiteral("second"));
}

// ---------------------------------------------------------------------------
// Status texts and the selection

TEST_F(MainViewTest, CounterShowsOnlySeveralSelectedItems)
{
    auto window = started();
    // Removes text left from start-up, so the check for an empty message concerns the counter
    // alone.
    window->statusBarCtrl()->clearMessage();
    QSignalSpy relayed(window.get(), &MainView::counterUpdate);
    FileCounter one{1};
    emit window->windowManager()->counterUpdate(&one);
    EXPECT_TRUE(window->statusBarCtrl()->currentMessage().isEmpty());
    FileCounter two{2};
    emit window->windowManager()->counterUpdate(&two);
    EXPECT_EQ(window->statusBarCtrl()->currentMessage(), QStringLiteral("Selected 2 item(s)"));
    // Both updates are passed on, including the one for a single item that sets no status text.
    EXPECT_EQ(relayed.size(), 2);
}

}
