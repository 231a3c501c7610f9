/*
 * Exercises GenericView, a main window with up to three toolbars, and DockView, the dock that
 * hosts such a view. Bars are made on first request and saved with geometry and window state under
 * "views" and the view's name; the tests use separate names so that their entries do not mix. A
 * bar's state is one number in which 0x08 follows its visibility. The global style, the
 * application mode and the developer feature are shared by all views, so tests that change them
 * undo it with scope guards.
 */
#include "ComponentInfo.h"
#include "DockView.h"
#include "FrameworkTestApplication.h"
#include "GenericView.h"
#include "TestPrinters.h"
#include "ToolBarCtrl.h"
#include "FrameworkFakes.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDomDocument>
#include <QFile>
#include <QMenu>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>

#include <gtest/gtest.h>

using Framework::DockView;
using Framework::GenericView;
using Framework::ToolBarCtrl;

namespace {

FrameworkTestApplication* app()
{
    return FrameworkTestApplication::instance();
}

class TestView : public GenericView {
public:
    using GenericView::GenericView;
    QString helpTopic() const override { return QStringLiteral("test-topic"); }
    QString viewTitle() const override { return QStringLiteral("Short"); }
    // The answer travels back through the reference: 0 lets the view close, 3 refuses.
    void viewClosing(int& answer) override { answer = closingAnswer; }
    int closingAnswer = 0;
};

// The settings file as written to disk, and one element of it by path.
QDomElement savedElement(const QString& path)
{
    QFile file(SettingsXml::instance()->path());
    QDomDocument document;
    // If the file cannot be read the document stays empty, and each step from a null element gives
    // null again. A missing part of the path thus ends as isNull(), not as a crash. The path
    // starts below the root element, whose name is not part of it.
    if (file.open(QIODevice::ReadOnly))
        document.setContent(&file);
    QDomElement element = document.documentElement();
    for (const QString& part : path.split(QLatin1Char('/')))
        element = element.firstChildElement(part);
    return element;
}

// Gives the live element in memory, unlike savedElement(), so a write here is visible to the
// application without saving.
SettingsXmlElement environment()
{
    return SettingsXml::instance()->root().childByPath(QStringLiteral("general/environment"));
}

TEST(GenericView, ToolBarsAreMadeOnceWithTheirStyles)
{
    TestView view(QStringLiteral("view-bars"));
    EXPECT_EQ(view.property("cssClass").toString(), QStringLiteral("view-bars"));
    EXPECT_EQ(view.viewName(), QStringLiteral("view-bars"));
    // Seven accessor calls follow, but the count at the end is three: a repeated call returns the
    // existing bar.
    EXPECT_EQ(view.findChildren<ToolBarCtrl*>().size(), 0);

    ToolBarCtrl* bar = view.defaultToolBar();
    EXPECT_EQ(view.defaultToolBar(), bar);
    EXPECT_EQ(bar->objectName(), QStringLiteral("default"));
    EXPECT_EQ(bar->windowTitle(), QStringLiteral("Default Toolbar"));
    EXPECT_EQ(bar->value(), 0x105A);
    EXPECT_EQ(view.toolBarArea(bar), Qt::TopToolBarArea);
    EXPECT_EQ(view.contextToolBar()->objectName(), QStringLiteral("context"));
    EXPECT_EQ(view.contextToolBar()->windowTitle(), QStringLiteral("Selected Items Toolbar"));
    EXPECT_EQ(view.controlToolBar()->objectName(), QStringLiteral("control"));
    EXPECT_EQ(view.controlToolBar()->windowTitle(), QStringLiteral("View Control Toolbar"));
    EXPECT_EQ(view.controlToolBar()->value(), 0xBD);
    EXPECT_EQ(view.findChildren<ToolBarCtrl*>().size(), 3);

    EXPECT_EQ(GenericView::collapsedGroups(), QStringList{QStringLiteral("Volume Integrity Info")});
}

TEST(GenericView, SavesAndRestoresGeometryStateAndBars)
{
    {
        TestView view(QStringLiteral("view-saved"));
        view.controlToolBar()->addAction(QStringLiteral("A"));
        view.resize(321, 234);
        view.controlToolBar()->toggleAction()->setChecked(false);  // a user change saves at once
    }
    const QDomElement saved = savedElement(QStringLiteral("views/view-saved"));
    ASSERT_FALSE(saved.isNull());
    // 177 is 0xB1, the initial 0xBD with 0x08 and 0x04 cleared by unticking the toggle.
    EXPECT_EQ(saved.firstChildElement(QStringLiteral("toolbars")).firstChildElement(QStringLiteral("control"))
                  .attribute(QStringLiteral("attr")),
              QStringLiteral("177"));
    EXPECT_FALSE(saved.firstChildElement(QStringLiteral("geometry")).text().isEmpty());
    EXPECT_FALSE(saved.firstChildElement(QStringLiteral("state")).text().isEmpty());

    TestView view(QStringLiteral("view-saved"));
    view.controlToolBar()->addAction(QStringLiteral("A"));
    // The name is the same, so this reads the entry checked above. The new control bar starts with
    // 0x08 set; the stored value is what clears it.
    view.load();
    EXPECT_EQ(view.size(), QSize(321, 234));
    EXPECT_FALSE(view.controlToolBar()->testAny(0x08));
    EXPECT_TRUE(view.controlToolBar()->isHidden());
}

TEST(GenericView, ViewWithoutGeometryStillKeepsItsBars)
{
    // With attribute 0x20 the view leaves geometry and state out of both saving and loading, but
    // still stores its bars.
    TestView view(QStringLiteral("view-nogeometry"), nullptr, 0x20);
    view.defaultToolBar();
    view.save();
    const QDomElement saved = savedElement(QStringLiteral("views/view-nogeometry"));
    EXPECT_TRUE(saved.firstChildElement(QStringLiteral("geometry")).isNull());
    EXPECT_TRUE(saved.firstChildElement(QStringLiteral("state")).isNull());
    // 90 is 0x5A: the bar's value is 0x105A, and the 0x1000 bit is not written.
    EXPECT_EQ(saved.firstChildElement(QStringLiteral("toolbars")).firstChildElement(QStringLiteral("default"))
                  .attribute(QStringLiteral("attr")),
              QStringLiteral("90"));

    // Stored geometry is not read either.
    const SettingsXmlElement element = SettingsXml::instance()->root().childByPath(QStringLiteral("views/view-nogeometry"));
    TestView other(QStringLiteral("view-other"));
    other.resize(300, 200);
    // Plants valid geometry of a 300 x 200 view. Because the data is usable, a size that stays at
    // 400 x 250 shows that it was skipped and not rejected as malformed.
    element.child(QStringLiteral("geometry")).setHexText(other.saveGeometry());
    view.resize(400, 250);
    view.load();
    EXPECT_EQ(view.size(), QSize(400, 250));
}

TEST(GenericView, CloseNegotiation)
{
    // The expected result of close() and the number of viewClosed signals are kept apart because
    // they can differ: with attribute 0x02 close() returns false, yet the signal goes out once.
    struct Case {
        quint32 attributes;
        int answer;
        bool closes;
        int closedSignals;
    };
    const Case cases[] = {
        {0, 0, true, 1},
        {0, 3, false, 0},  // vetoed
        {0, 2, true, 1},   // only 3 vetoes
        {0x02, 0, false, 1},
    };
    for (const Case& c : cases) {
        TestView view(QStringLiteral("view-close"), nullptr, c.attributes);
        view.closingAnswer = c.answer;
        view.show();
        QSignalSpy closed(&view, &GenericView::viewClosed);
        view.onViewDeactivated();  // closing unblocks the signals again
        EXPECT_EQ(view.close(), c.closes) << c.attributes << " " << c.answer;
        EXPECT_EQ(closed.count(), c.closedSignals) << c.attributes << " " << c.answer;
    }
}

TEST(GenericView, ActivationBlocksSignalsAndSetsTheHelpContext)
{
    TestView view(QStringLiteral("view-active"));
    QSignalSpy activated(&view, &GenericView::viewActivated);
    QSignalSpy deactivated(&view, &GenericView::viewDeactivated);
    QSignalSpy updated(&view, &GenericView::viewUpdated);

    view.onViewDeactivated();
    // The view falls silent on deactivation, so this signal has to leave before the block begins;
    // viewActivated in turn has to follow the unblocking.
    EXPECT_EQ(deactivated.count(), 1);
    emit view.viewUpdated();
    EXPECT_EQ(updated.count(), 0) << "an inactive view is silent";

    view.onViewActivated();
    EXPECT_EQ(activated.count(), 1);
    EXPECT_EQ(FrameworkFakes::help().lastKey(), QStringLiteral("test-topic"));
    emit view.viewUpdated();
    EXPECT_EQ(updated.count(), 1);
}

TEST(GenericView, GlobalStyleRewritesOnlyBarsThatFollowIt)
{
    const auto restore = qScopeGuard([] { environment().removeAttribute(QStringLiteral("toolbar")); });
    TestView view(QStringLiteral("view-style"));
    ToolBarCtrl* bar = view.defaultToolBar();
    ToolBarCtrl* control = view.controlToolBar();
    bar->addAction(QStringLiteral("A"));
    bar->toggleAction()->setChecked(false);  // stored: 0x52

    environment().writeAttribute(QStringLiteral("toolbar"), 0x39);  // small icons, text beside
    // Writing the attribute tells nobody; the bars react to this signal.
    emit app()->settingsChanged();

    // The setting 0x39 plus the bar's 0x1000 makes 0x1039, and since the bar is hidden 0x08 is
    // dropped: 0x1031. The file gets it without 0x1000, which is 0x31 or 49. The control bar,
    // whose value lacks 0x1000, is left alone.
    EXPECT_EQ(bar->value(), 0x1031) << "style from the setting, visibility kept";
    EXPECT_EQ(bar->iconSize(), QSize(16, 16));
    EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_EQ(control->value(), 0xBD);
    const QDomElement bars = savedElement(QStringLiteral("views/view-style/toolbars"));
    EXPECT_EQ(bars.firstChildElement(QStringLiteral("default")).attribute(QStringLiteral("attr")), QStringLiteral("49"));

    // New bars start in the global style.
    TestView fresh(QStringLiteral("view-style-2"));
    // A new bar is visible, so here 0x08 from the setting stays in.
    EXPECT_EQ(fresh.contextToolBar()->value(), 0x1039);
}

TEST(GenericView, ApplicationModeHidesAndShowsTheBars)
{
    const auto restore = qScopeGuard([] { app()->setMode(0, false); });
    TestView view(QStringLiteral("view-mode"));
    ToolBarCtrl* bar = view.defaultToolBar();
    bar->addAction(QStringLiteral("A"));
    ASSERT_FALSE(bar->isHidden());

    app()->setMode(1, true);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_FALSE(bar->testAny(0x08));
    // Made while the mode is 1, so it lacks the 0x08 it otherwise starts with. Going back to mode
    // 0 must set the bit on this bar too, not just on those that were hidden by the change.
    ToolBarCtrl* control = view.controlToolBar();
    EXPECT_FALSE(control->testAny(0x08)) << "a bar made now starts hidden";

    app()->setMode(0, true);
    EXPECT_FALSE(bar->isHidden());
    EXPECT_TRUE(bar->testAny(0x08));
    EXPECT_TRUE(control->testAny(0x08));
}

TEST(GenericView, BarTogglesAreOfferedOnlyWithTheDeveloperFeature)
{
    TestView view(QStringLiteral("view-menu"));
    view.defaultToolBar()->addAction(QStringLiteral("A"));
    view.controlToolBar()->addAction(QStringLiteral("B"));

    QMenu menu;
    view.fillViewMenu(&menu);
    EXPECT_TRUE(menu.isEmpty()) << "an empty menu gets no separator";
    menu.addAction(QStringLiteral("Other"));
    view.fillViewMenu(&menu);
    // "Other" and a separator; without the feature no toggle follows.
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_TRUE(menu.actions().at(1)->isSeparator());

    // sendEvent does not take ownership, so one event on the stack can serve both attempts.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(1, 1), QPoint(1, 1));
    QCoreApplication::sendEvent(view.controlToolBar(), &click);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    Framework::ComponentInfo& frame = Framework::ComponentInfo::instance();
    frame.setFeatures(0x1, true);
    const auto restore = qScopeGuard([&frame] { frame.setFeatures(0x1, false); });
    QMenu developer;
    view.fillViewMenu(&developer);
    // The menu started empty, so the toggle comes without a separator before it.
    EXPECT_EQ(developer.actions(), QList<QAction*>{view.controlToolBar()->toggleAction()})
        << "the default bar in the global style is not user-toggleable";

    QCoreApplication::sendEvent(view.controlToolBar(), &click);
    // sendEvent has returned while the menu is open, so the menu does not block and can be found
    // as the active popup.
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->actions(), QList<QAction*>{view.controlToolBar()->toggleAction()});
    // An open popup would remain the active one for later tests.
    popup->close();
}

TEST(GenericView, ScreenSizedView)
{
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    TestView view(QStringLiteral("view-sized"), nullptr, 0x10);
    // With attribute 0x10 the hint is a fifth of the screen's width and 15 percent of its height;
    // the minimum is the same, capped at 200 x 150. A 1920 x 1080 screen gives a hint of 384 x 162
    // and a minimum of 200 x 150, an 800 x 600 screen 160 x 90 for both.
    EXPECT_EQ(view.sizeHint(), QSize(qRound(0.2f * screen.width()), qRound(0.15f * screen.height())));
    EXPECT_EQ(view.minimumSize(), QSize(qMin(qRound(0.2f * screen.width()), 200), qMin(qRound(0.15f * screen.height()), 150)));
    EXPECT_EQ(view.sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
}

TEST(DockView, TitleFollowsTheView)
{
    DockView empty(QStringLiteral("dock-empty"));
    EXPECT_EQ(empty.windowTitle(), QStringLiteral("Tool view"));
    EXPECT_EQ(empty.objectName(), QStringLiteral("dock-empty"));
    empty.setView(nullptr);
    EXPECT_EQ(empty.widget(), nullptr);

    auto* view = new TestView(QStringLiteral("view-log"));
    view->setWindowTitle(QStringLiteral("Application Log View"));
    // Declared before the dock it is parent of: locals are destroyed in reverse order, so the dock
    // goes first and the window does not try to delete an object on the stack. The view, made with
    // new, belongs to the dock once it is set as its widget.
    QMainWindow window;
    DockView dock(view, &window);
    window.addDockWidget(Qt::LeftDockWidgetArea, &dock);
    EXPECT_EQ(dock.objectName(), QStringLiteral("view-log-dock"));
    EXPECT_EQ(dock.widget(), view);
    // Docked, the title is the view's viewTitle(); floating, it is the view's window title.
    EXPECT_EQ(dock.windowTitle(), QStringLiteral("Short"));

    dock.setFloating(true);
    EXPECT_EQ(dock.windowTitle(), QStringLiteral("Application Log View"));
    view->setWindowTitle(QStringLiteral("Renamed"));
    // Announces the new title, which the floating dock then takes over.
    emit view->viewUpdated();
    EXPECT_EQ(dock.windowTitle(), QStringLiteral("Renamed"));
    dock.setFloating(false);
    EXPECT_EQ(dock.windowTitle(), QStringLiteral("Short"));
}

// A view is a main window of its own; made with the dock as its parent it
// must still end up inside the dock, not as an empty window on the screen.
TEST(DockView, AViewMadeInsideTheDockIsNoWindowOfItsOwn)
{
    QMainWindow window;
    DockView dock(QStringLiteral("inner-dock"), &window);
    window.addDockWidget(Qt::LeftDockWidgetArea, &dock);
    // A widget counts as visible only if its ancestors are shown, so the window has to be up
    // before the last check can hold.
    window.show();
    auto* view = new TestView(QStringLiteral("inner"), &dock);
    dock.setView(view);
    EXPECT_EQ(dock.widget(), view);
    EXPECT_FALSE(view->isWindow());
    EXPECT_TRUE(view->isVisible());
}

}
