/*
 * Checks the window manager as the keeper of named view tabs: opening, reusing, closing, saving
 * and reloading them, and passing signals between views and manager. A test registers factories
 * under names, openView() makes a view or returns the one it has, and the test reads the tabs, the
 * registry and the saved settings. Settings and application mode are shared between tests, so the
 * fixture clears the first before a test and resets the second after it. Tests that close a view
 * open another one too, because the manager refuses to close its last tab.
 */
#include "MainViewTestSupport.h"
#include "WindowManager.h"
#include "FrameworkFakes.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTabBar>

#include <gtest/gtest.h>

using Framework::GenericView;
using Framework::WindowManager;
using namespace MainViewTest;
namespace ViewAttr = Framework::ViewAttr;

namespace {

class WindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override { resetSettings(); }
    // The mode belongs to the application and outlives the manager. Left at 1 it would keep the
    // tab bar hidden in later tests.
    void TearDown() override { app()->setMode(0, false); }

    // Registers a factory that makes a fresh test view under the name.
    void addFactory(const QString& name, quint32 attributes)
    {
        // Name and attributes are captured by value, because the factory runs at openView(), long
        // after the arguments of addFactory() are gone.
        manager.registerViewFactory(name, [name, attributes](WindowManager* owner) {
            return new View(name, attributes, owner);
        });
    }
    // The manager is not shown in these tests, so isVisible() would be false in any case.
    // isHidden() tells whether the bar itself was hidden.
    bool tabBarShown() const { return !manager.tabBar()->isHidden(); }

    // Made anew for a test, but before SetUp() runs, so it is constructed ahead of the reset of
    // the settings.
    WindowManager manager;
};

TEST_F(WindowManagerTest, TabBarFollowsTheTabCountAndTheLastTabStays)
{
    addFactory(QStringLiteral("first"), ViewAttr::Closable);
    addFactory(QStringLiteral("second"), ViewAttr::Closable);
    // With true the view becomes the current one; with false it is opened without taking over from
    // the current view.
    GenericView* first = manager.openView(QStringLiteral("first"), true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(manager.objectName(), QStringLiteral("views"));
    EXPECT_FALSE(tabBarShown());

    // The tab's close request and the close action both have to leave a lone tab in place,
    // although its view is closable.
    manager.onTabCloseRequested(0);
    manager.closeViewAction()->trigger();
    EXPECT_EQ(manager.count(), 1);

    GenericView* second = manager.openView(QStringLiteral("second"), true);
    EXPECT_TRUE(tabBarShown());
    EXPECT_EQ(manager.currentView(), second);
    // The factory passed Closable alone, so this bit was added while the view was made or opened.
    EXPECT_TRUE(second->testAny(ViewAttr::NoGeometry));

    // The second view is current, so the action closes that one. The first becomes current again
    // and, with one tab left, the bar hides.
    manager.closeViewAction()->trigger();
    EXPECT_EQ(manager.count(), 1);
    EXPECT_EQ(manager.currentView(), first);
    EXPECT_FALSE(tabBarShown());
    EXPECT_EQ(manager.closeViewAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+F4")));
}

// Counts the times a widget was given another parent.
class ParentChanges : public QObject {
public:
    int count = 0;

protected:
    // Returning false passes the event on, so the widget handles its new parent as usual and
    // counting changes nothing.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ParentChange)
            ++count;
        return false;
    }
};

TEST_F(WindowManagerTest, ViewsMadeUnderTheHostAreTakenWithoutAnotherParent)
{
    // Under the host a view is a page from the start; under the manager it
    // becomes one when its tab takes it. Either way it is no window of its own.
    struct Case {
        const char* name;
        bool underHost;
        int parentChanges;
    };
    // Both views stay in the same manager, so the second round also shows that an added view takes
    // over from an existing current one.
    for (const Case& c : {Case{"hosted", true, 0}, Case{"moved", false, 1}}) {
        auto* view = new View(QLatin1String(c.name), ViewAttr::Closable,
                              c.underHost ? manager.viewHost() : static_cast<QWidget*>(&manager));
        // Installed after construction, so the parent given there is not counted. One direct move
        // counts 1; a detour through having no parent would count 2.
        ParentChanges changes;
        view->installEventFilter(&changes);
        manager.addView(view, true);
        EXPECT_EQ(changes.count, c.parentChanges) << c.name;
        EXPECT_FALSE(view->isWindow()) << c.name;
        EXPECT_EQ(view->parentWidget(), manager.viewHost()) << c.name;
        EXPECT_EQ(manager.currentView(), view) << c.name;
        view->removeEventFilter(&changes);
    }
}

TEST_F(WindowManagerTest, ViewWithoutCloseBitHasNoButtonAndIgnoresClosing)
{
    addFactory(QStringLiteral("fixed"), 0);
    addFactory(QStringLiteral("other"), ViewAttr::Closable);
    // A second tab is needed: with one tab the closing below would be refused for that reason, and
    // the missing Closable bit would go untested.
    manager.openView(QStringLiteral("other"), false);
    GenericView* fixed = manager.openView(QStringLiteral("fixed"), true);
    const int index = manager.indexOf(fixed);
    EXPECT_EQ(manager.tabBar()->tabButton(index, QTabBar::RightSide), nullptr);
    // The same query on the closable tab finds a button, which shows that the null above comes
    // from the missing bit and not from looking at the wrong side.
    EXPECT_NE(manager.tabBar()->tabButton(manager.indexOf(manager.registeredView(QStringLiteral("other"))),
                                          QTabBar::RightSide),
              nullptr);

    // The fixed view is current, so the action and the request by index both aim at it.
    manager.closeViewAction()->trigger();
    manager.onTabCloseRequested(index);
    EXPECT_EQ(manager.count(), 2);
    EXPECT_EQ(manager.currentView(), fixed);
}

// A lone tab has no bar and no close button (the buttons' image would load
// an SVG icon engine the window does not need); the buttons come with the bar,
// and only on the views that may be closed, whichever came first.
TEST_F(WindowManagerTest, CloseButtonsComeWithTheBarOnClosableViewsOnly)
{
    struct Case {
        quint32 first;
        quint32 second;
    };
    // The first view has its tab before the bar appears and gets its button later, while the
    // second arrives together with the bar. Swapping the bit tests both paths.
    const Case cases[] = {{ViewAttr::Closable, 0}, {0, ViewAttr::Closable}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        // A manager of its own for each case, because the bar has to start hidden and the two
        // names need new factories.
        WindowManager views;
        // Capturing c by reference holds, because the manager and its factories end with this pass
        // of the loop while c is still alive.
        views.registerViewFactory(QStringLiteral("first"),
                                  [&c](WindowManager* owner) { return new View(QStringLiteral("first"), c.first, owner); });
        views.registerViewFactory(QStringLiteral("second"), [&c](WindowManager* owner) {
            return new View(QStringLiteral("second"), c.second, owner);
        });
        // The style decides on which side the close button sits, so both sides are looked at.
        auto hasButton = [&views](GenericView* view) {
            const int index = views.indexOf(view);
            return views.tabBar()->tabButton(index, QTabBar::LeftSide) ||
                   views.tabBar()->tabButton(index, QTabBar::RightSide);
        };
        GenericView* first = views.openView(QStringLiteral("first"), true);
        ASSERT_NE(first, nullptr);
        EXPECT_FALSE(hasButton(first));
        GenericView* second = views.openView(QStringLiteral("second"), true);
        ASSERT_NE(second, nullptr);
        EXPECT_FALSE(views.tabBar()->isHidden());
        EXPECT_EQ(hasButton(first), c.first == ViewAttr::Closable);
        EXPECT_EQ(hasButton(second), c.second == ViewAttr::Closable);
    }
}

TEST_F(WindowManagerTest, ClosedViewComesBackOrIsMadeAgainByItsDeleteBit)
{
    addFactory(QStringLiteral("kept"), ViewAttr::Closable);
    addFactory(QStringLiteral("dropped"), ViewAttr::Closable | ViewAttr::DeleteOnClose);
    addFactory(QStringLiteral("anchor"), 0);
    // Stays open throughout, so that neither of the two views closed below is the last tab.
    manager.openView(QStringLiteral("anchor"), true);

    GenericView* kept = manager.openView(QStringLiteral("kept"), true);
    QSignalSpy closed(&manager, &WindowManager::viewClosed);
    // The view is closed directly and not through the manager, which has to notice it: one signal
    // and no tab, but the name stays registered.
    kept->close();
    EXPECT_EQ(closed.size(), 1);
    EXPECT_EQ(manager.indexOf(kept), -1);
    EXPECT_EQ(manager.registeredView(QStringLiteral("kept")), kept);
    // No save is called here, so closing by itself must have written the element with visible set
    // to false.
    EXPECT_FALSE(savedElement(QStringLiteral("views/kept")).isNull());
    EXPECT_EQ(savedElement(QStringLiteral("views/kept")).attribute(QStringLiteral("visible")), QStringLiteral("false"));
    // Without the delete bit the same object comes back; the factory is not asked for another.
    EXPECT_EQ(manager.openView(QStringLiteral("kept"), true), kept);
    EXPECT_GE(manager.indexOf(kept), 0);

    // QPointer turns null when the view is destroyed, where a plain pointer would dangle.
    QPointer<GenericView> dropped = manager.openView(QStringLiteral("dropped"), true);
    dropped->close();
    // The name is released at once although the object lives on until its deferred deletion, so a
    // lookup cannot return a view about to go.
    EXPECT_EQ(manager.registeredView(QStringLiteral("dropped")), nullptr);
    // Deferred deletions wait for control to return to an event loop, which does not happen inside
    // the test, so they are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dropped.isNull());
    GenericView* again = manager.openView(QStringLiteral("dropped"), true);
    EXPECT_NE(again, nullptr);
}

TEST_F(WindowManagerTest, UnknownNamesGiveNothingAndBrowserIsOnePerFolder)
{
    // A name without a factory gives null and must not leave an empty tab behind.
    EXPECT_EQ(manager.openView(QStringLiteral("no-such-view"), true), nullptr);
    EXPECT_EQ(manager.count(), 0);

    // No factory was added for this name, so the manager makes the view by itself, showing the
    // root node. Opening it again returns the same view and adds no tab.
    GenericView* browser = manager.openView(QStringLiteral("browser"), true);
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(manager.openView(QStringLiteral("browser"), true), browser);
    EXPECT_EQ(manager.count(), 1);
    EXPECT_EQ(static_cast<DiskBrowserView*>(browser)->folder(), NodeRoot::instance()->rootNode());

    NodeStatic folder;
    folder.setName(QStringLiteral("Documents"));
    // A different folder gets a view of its own, and asking for it again returns that view, so the
    // count ends at 2 and not 3.
    GenericView* other = manager.openInFileBrowser(&folder);
    EXPECT_NE(other, browser);
    EXPECT_EQ(manager.openInFileBrowser(&folder), other);
    EXPECT_EQ(manager.count(), 2);
}

TEST_F(WindowManagerTest, SelectionOfASourceViewIsRelayedOnce)
{
    QList<INodeSource*> sources;
    // Collects the source of every relayed signal. If the manager connected a view twice, one
    // selection would show up here twice.
    QObject::connect(&manager, &WindowManager::selectionChanged, &manager,
                     [&](INodeSource* source, NodeCoreList) { sources << source; });
    auto* browser = static_cast<DiskBrowserView*>(manager.openView(QStringLiteral("browser"), true));
    NodeStatic node;
    emit browser->selectionChanged(browser, NodeCoreList{&node});
    ASSERT_EQ(sources.size(), 1);
    // The interface part of the view can lie at another address than the view itself, so the
    // pointer is converted before the comparison.
    EXPECT_EQ(sources.at(0), static_cast<INodeSource*>(browser));
}

TEST_F(WindowManagerTest, SavedViewsReopenAndTheDefaultBecomesCurrent)
{
    addFactory(QStringLiteral("first"), ViewAttr::Persistent);
    // Of the four entries two open: first through its factory and view-log without one. view-main
    // stays out although it is marked visible, and closed is marked as not visible.
    const SettingsXmlElement views = root().child(QStringLiteral("views"));
    views.child(QStringLiteral("first")).writeAttribute(QStringLiteral("visible"), true);
    views.child(QStringLiteral("view-log")).writeAttribute(QStringLiteral("visible"), true);
    views.child(QStringLiteral("view-log")).writeAttribute(QStringLiteral("default"), true);
    views.child(QStringLiteral("view-main")).writeAttribute(QStringLiteral("visible"), true);
    views.child(QStringLiteral("closed")).writeAttribute(QStringLiteral("visible"), false);

    manager.load();
    ASSERT_EQ(manager.count(), 2);
    // The default attribute decides which view is current, not the order of the entries.
    auto* log = qobject_cast<LogView*>(manager.currentView());
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->objectName(), QStringLiteral("view-log"));
    EXPECT_EQ(log->mask, 0x8D70u);
    EXPECT_EQ(log->filter, 0x8040u);

    // This manager has no factory for first, and view-log is now marked as not visible, so nothing
    // is left that it could open.
    WindowManager other;
    views.child(QStringLiteral("view-log")).writeAttribute(QStringLiteral("visible"), false);
    other.load();
    EXPECT_EQ(other.count(), 0);
}

TEST_F(WindowManagerTest, SavingWritesOnlyPersistentTabs)
{
    addFactory(QStringLiteral("kept"), ViewAttr::Persistent);
    addFactory(QStringLiteral("plain"), 0);
    addFactory(QStringLiteral("plain2"), 0);
    manager.openView(QStringLiteral("kept"), false);
    manager.openView(QStringLiteral("plain"), false);
    manager.openView(QStringLiteral("plain2"), true);
    // Gives plain an element before saving. Saving must neither remove it nor add visible to it,
    // while plain2, which has no element, must not get one.
    root().child(QStringLiteral("views")).child(QStringLiteral("plain")).writeAttribute(QStringLiteral("note"), 1);

    manager.saveXml(root(), true);
    const QDomElement kept = savedElement(QStringLiteral("views/kept"));
    EXPECT_EQ(kept.attribute(QStringLiteral("visible")), QStringLiteral("true"));
    // plain2 was opened last as the current view, so kept is saved as open but not as the default.
    EXPECT_EQ(kept.attribute(QStringLiteral("default")), QStringLiteral("false"));
    const QDomElement plain = savedElement(QStringLiteral("views/plain"));
    EXPECT_FALSE(plain.hasAttribute(QStringLiteral("visible")));
    EXPECT_EQ(plain.attribute(QStringLiteral("note")), QStringLiteral("1"));
    EXPECT_TRUE(savedElement(QStringLiteral("views/plain2")).isNull());
}

TEST_F(WindowManagerTest, OtherApplicationModeKeepsTheTabBarHidden)
{
    addFactory(QStringLiteral("a"), 0);
    addFactory(QStringLiteral("b"), 0);
    addFactory(QStringLiteral("c"), 0);
    manager.openView(QStringLiteral("a"), true);
    manager.openView(QStringLiteral("b"), true);
    EXPECT_TRUE(tabBarShown());
    // Two tabs would normally show the bar, and opening a third must not bring it back while this
    // mode lasts.
    app()->setMode(1, true);
    EXPECT_FALSE(tabBarShown());
    manager.openView(QStringLiteral("c"), true);
    EXPECT_FALSE(tabBarShown());
    // Back in mode 0 the bar follows the tab count again, which is three by now.
    app()->setMode(0, true);
    EXPECT_TRUE(tabBarShown());
}

TEST_F(WindowManagerTest, CloseNegotiationStopsAtTheFirstVeto)
{
    addFactory(QStringLiteral("a"), 0);
    addFactory(QStringLiteral("b"), 0);
    auto* a = static_cast<View*>(manager.openView(QStringLiteral("a"), true));
    auto* b = static_cast<View*>(manager.openView(QStringLiteral("b"), true));
    // The views are asked in tab order, starting with a although b is current. The 3 from a ends
    // the round, so b is not asked.
    a->closingAnswer = 3;
    QSignalSpy deactivated(&manager, &WindowManager::viewDeactivated);
    // Starts at 0, so the 3 seen afterwards must have come from a view.
    int answer = 0;
    manager.queryClose(answer);
    EXPECT_EQ(answer, 3);
    EXPECT_EQ(a->asked, 1);
    EXPECT_EQ(b->asked, 0);
    EXPECT_EQ(deactivated.size(), 0);
}

// A view closed from inside a handler that holds the manager's gate must
// neither deadlock nor be lost: the close finishes once the gate is free.
TEST_F(WindowManagerTest, CloseFromInsideAHeldGateIsFinishedLater)
{
    addFactory(QStringLiteral("anchor"), 0);
    addFactory(QStringLiteral("closing"), ViewAttr::Closable);
    manager.openView(QStringLiteral("anchor"), true);
    GenericView* closing = manager.openView(QStringLiteral("closing"), true);
    bool closedInside = false;
    // Runs while the manager passes the view's signal on, which is when the gate is held. The flag
    // keeps the view from being closed again should the signal come a second time.
    QObject::connect(&manager, &WindowManager::viewUpdated, &manager, [&](GenericView* view) {
        if (view == closing && !closedInside) {
            closedInside = true;
            closing->close();
        }
    });
    emit closing->viewUpdated();
    EXPECT_TRUE(closedInside);
    // The close has been requested but the tab is still there; the rest is done when the events
    // are processed below.
    EXPECT_EQ(manager.count(), 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(manager.count(), 1);
    EXPECT_EQ(manager.indexOf(closing), -1);
}

TEST_F(WindowManagerTest, ActivationSignalsReachTheViewsOnTabChanges)
{
    addFactory(QStringLiteral("a"), 0);
    addFactory(QStringLiteral("b"), 0);
    GenericView* a = manager.openView(QStringLiteral("a"), true);
    // Opened behind a, so that the switch to b happens later, in setCurrentWidget(), with both
    // spies already listening.
    GenericView* b = manager.openView(QStringLiteral("b"), false);
    QSignalSpy aDeactivated(a, &GenericView::viewDeactivated);
    QSignalSpy bActivated(b, &GenericView::viewActivated);
    manager.setCurrentWidget(b);
    EXPECT_EQ(aDeactivated.size(), 1);
    EXPECT_EQ(bActivated.size(), 1);

    // A deactivated view's signals stay blocked until it is active again.
    a->blockSignals(false);
    // The view asks by signal to be made current and the manager has to follow. With the block
    // still in place the signal would be lost and b would stay current.
    emit a->viewMakeActive(false);
    EXPECT_EQ(manager.currentView(), a);
}

TEST_F(WindowManagerTest, ViewsMenuOffersTheLogExceptOnTheLogView)
{
    CommanderScope commands;
    addFactory(QStringLiteral("a"), 0);
    // The caller owns the menu, hence the smart pointer. With no view open it has no entries.
    std::unique_ptr<QMenu> empty(manager.createViewsMenu());
    EXPECT_TRUE(empty->isEmpty());
    manager.openView(QStringLiteral("a"), true);
    std::unique_ptr<QMenu> withLog(manager.createViewsMenu());
    ASSERT_EQ(withLog->actions().size(), 1);
    EXPECT_EQ(withLog->actions().at(0)->objectName(), QStringLiteral("cmdOpenLogView"));
    // Makes the log view current. A menu made earlier does not show this, so a new one is
    // requested for the check.
    manager.openView(QStringLiteral("view-log"), true);
    std::unique_ptr<QMenu> onLog(manager.createViewsMenu());
    EXPECT_TRUE(onLog->isEmpty());
}

}
