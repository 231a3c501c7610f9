/*
 * Checks StatusBarCtrl through its labels, its toggle action and the resource name of its ball.
 * setStatus changes the number, the tool tip and the ball together, while a message changes the
 * number and leaves the ball alone. The blinking tests wait for real timer ticks, and the settings
 * test works on a file in a temporary folder.
 */
#include "FrameworkTestApplication.h"
#include "StatusBarCtrl.h"
#include "TestPrinters.h"
#include "TestUtil.h"

#include <QAction>
#include <QDomDocument>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Framework::StatusBarCtrl;

namespace {

TEST(StatusBarCtrl, StartsWithoutBallAndWithUnknownNetwork)
{
    StatusBarCtrl bar;
    bar.setObjectName(QStringLiteral("status-bar"));
    EXPECT_EQ(bar.status(), 0);
    // The bar is never shown, so isVisible would be false for its children whatever their state;
    // isHidden tells whether the label itself was hidden.
    EXPECT_TRUE(bar.ballLabel()->isHidden());
    EXPECT_EQ(bar.ballLabel()->toolTip(), QStringLiteral("Unknown"));
    EXPECT_EQ(bar.networkLabel()->toolTip(), QStringLiteral("Unknown network state"));
    EXPECT_TRUE(bar.clockLabel()->isHidden());
    EXPECT_EQ(bar.toggleAction()->text(), QStringLiteral("Status Bar"));
    // The bar got its name after construction, so the action's name has to follow it: "status-bar"
    // becomes "status-bar_action".
    EXPECT_EQ(bar.toggleAction()->objectName(), QStringLiteral("status-bar_action"));
    EXPECT_TRUE(bar.toggleAction()->isCheckable());

    // The test connects nothing, so the bar must have subscribed to the application's signal by
    // itself.
    emit FrameworkTestApplication::instance()->onlineStateChanged(true);
    EXPECT_EQ(bar.networkLabel()->toolTip(), QStringLiteral("Network is on-line"));
    bar.onOnlineStateChanged(false);
    EXPECT_EQ(bar.networkLabel()->toolTip(), QStringLiteral("Network is off-line"));
}

TEST(StatusBarCtrl, StatesShowTheirBalls)
{
    struct Case {
        int state;
        const char* ball;  // empty: the previous ball stays
        bool shown;
    };
    // One bar runs through the rows in order, so a row depends on those before it. State 4 keeps
    // the last ball: gray after state 1, green after state 0. State 0 hides the label but does not
    // forget the green resource, which comes back with the next row.
    const Case cases[] = {
        {3, ":/ball/red", true},    {1, ":/ball/gray", true},  {4, ":/ball/gray", true},
        {2, ":/ball/yellow", true}, {5, ":/ball/green", true}, {0, ":/ball/green", false},
        {4, ":/ball/green", true},  {6, ":/ball/green", true},
    };
    StatusBarCtrl bar;
    for (const Case& c : cases) {
        bar.setStatus(c.state, QStringLiteral("state %1").arg(c.state), false);
        EXPECT_EQ(bar.ballResource(), QString::fromLatin1(c.ball)) << c.state;
        EXPECT_EQ(!bar.ballLabel()->isHidden(), c.shown) << c.state;
        EXPECT_EQ(bar.ballLabel()->toolTip(), QStringLiteral("state %1").arg(c.state));
    }
}

TEST(StatusBarCtrl, BlinkingAlternatesWithTheYellowOrGrayBall)
{
    StatusBarCtrl bar;
    bar.setStatus(5, QStringLiteral("Ready!"), false);
    // State 6 has no ball of its own, so the green one from state 5 stays and takes turns with
    // yellow.
    bar.setStatus(6, QStringLiteral("Busy"), true);
    EXPECT_EQ(bar.ballResource(), QStringLiteral(":/ball/green")) << "nothing changes before the first tick";
    EXPECT_TRUE(TestUtil::WaitFor([&] { return bar.ballResource() == QLatin1String(":/ball/yellow"); }, 3000));
    EXPECT_TRUE(TestUtil::WaitFor([&] { return bar.ballResource() == QLatin1String(":/ball/green"); }, 3000));

    // State 2 is itself yellow, so its partner has to be gray, or the blinking could not be seen.
    bar.setStatus(2, QStringLiteral("Waiting"), true);
    EXPECT_TRUE(TestUtil::WaitFor([&] { return bar.ballResource() == QLatin1String(":/ball/gray"); }, 3000));

    // A steady state stops the blinking at once.
    bar.setStatus(3, QStringLiteral("Failed"), false);
    // This wait is meant to run out. It lasts longer than one blink interval, so a timer still
    // running would have changed the red ball.
    EXPECT_FALSE(TestUtil::WaitFor([&] { return bar.ballResource() != QLatin1String(":/ball/red"); },
                                   StatusBarCtrl::BlinkInterval + 200));
}

TEST(StatusBarCtrl, MessagesStoreTheStateWithoutTouchingTheBall)
{
    StatusBarCtrl bar;
    bar.setStatus(3, QStringLiteral("Failed"), false);
    // Stores state 5, whose ball would be green through setStatus, yet the red one stays.
    bar.showStatusMessage(QStringLiteral("Copying"), 5, 1000);
    EXPECT_EQ(bar.currentMessage(), QStringLiteral("Copying"));
    EXPECT_EQ(bar.status(), 5);
    EXPECT_EQ(bar.ballResource(), QStringLiteral(":/ball/red"));

    bar.onShowTipMessage(QStringLiteral("Tip"));
    EXPECT_EQ(bar.currentMessage(), QStringLiteral("Tip"));
    // A tip has no state, so the stored one falls back to 0.
    EXPECT_EQ(bar.status(), 0);
    EXPECT_FALSE(bar.ballLabel()->isHidden()) << "the ball waits for its next change";
}

TEST(StatusBarCtrl, FrameWidgetSitsInFrontOfThePermanentWidgets)
{
    StatusBarCtrl bar;
    // The bar needs a size and must be shown, or the layout gives its children no positions worth
    // comparing.
    bar.resize(600, 24);
    bar.setStatus(5, QString(), false);
    bar.show();
    // Declared after the bar, which becomes their parent: the labels are destroyed first and
    // detach themselves, so the bar never tries to delete objects on the stack.
    QLabel first(QStringLiteral("first view"));
    QLabel second(QStringLiteral("second view"));

    bar.setFrameWidget(&first);
    // Setting the same widget again must neither hide it nor move it.
    bar.setFrameWidget(&first);
    QCoreApplication::processEvents();
    EXPECT_EQ(first.parentWidget(), &bar);
    EXPECT_TRUE(first.isVisible());
    EXPECT_LT(first.geometry().right(), bar.ballLabel()->geometry().left());
    EXPECT_LT(first.geometry().right(), bar.networkLabel()->geometry().left());

    bar.setFrameWidget(&second);
    QCoreApplication::processEvents();
    // The replaced widget is hidden but not deleted; it still belongs to the caller.
    EXPECT_TRUE(first.isHidden());
    EXPECT_TRUE(second.isVisible());
    EXPECT_EQ(bar.frameWidget(), &second);

    bar.setFrameWidget(nullptr);
    EXPECT_TRUE(second.isHidden());
    EXPECT_EQ(bar.frameWidget(), nullptr);
}

TEST(StatusBarCtrl, VisibilityIsKeptInTheSettings)
{
    QTemporaryDir dir;
    SettingsXml settings(dir.filePath(QStringLiteral("s.xml")));
    const SettingsXmlElement window = settings.root().child(QStringLiteral("view-main"));
    StatusBarCtrl bar;
    QSignalSpy changes(&bar, &StatusBarCtrl::controlChanged);

    bar.loadXml(window);
    EXPECT_TRUE(bar.toggleAction()->isChecked()) << "visible by default";
    EXPECT_FALSE(bar.isHidden());
    EXPECT_EQ(changes.count(), 1) << "the loaded state goes through the toggle";

    // The bar looks for its state in the status-bar child of the view's element that it is given.
    window.child(QStringLiteral("status-bar")).writeAttribute(QStringLiteral("visible"), false);
    bar.loadXml(window);
    EXPECT_TRUE(bar.isHidden());
    EXPECT_FALSE(bar.toggleAction()->isChecked());
    EXPECT_EQ(changes.count(), 2);

    bar.toggleAction()->setChecked(true);
    EXPECT_FALSE(bar.isHidden());
    // The file is read back from disk below, so this call must write it out and not only change
    // the elements in memory.
    bar.saveXml(window, true);
    QFile file(settings.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QDomDocument written;
    ASSERT_TRUE(written.setContent(&file));
    EXPECT_EQ(written.documentElement()
                  .firstChildElement(QStringLiteral("view-main"))
                  .firstChildElement(QStringLiteral("status-bar"))
                  .attribute(QStringLiteral("visible")),
              QStringLiteral("true"));
}

}
