// The application log view over a recorded log: which entries each filter
// shows in the log tab and the output dock, the text sizes, the settings
// kept under "views", the menus of the two modes, and the Clear command that
// follows the task queue.

#include "LogView.h"

#include "AppLogFilterModel.h"
#include "Application.h"
#include "ApplicationLog.h"
#include "IProcessingKernel.h"
#include "SettingsXml.h"
#include "ToolBarCtrl.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QToolBar>

#include <gtest/gtest.h>

// Feeds eight recorded log entries to real LogView objects and checks which rows, menus, settings
// and Clear states come out. The fixture refills the shared application log, drops the stored view
// settings and installs a fake task queue before each test, so a view must be built after that
// setup to start from known state. Rows are read back through the view's own model, and its
// context menu through a replaceable menu runner. The settings tree outlives a view, which is how
// one view's choices reach the next.
class ProcessingOptions {};

namespace {

// A queue whose state is set by hand. Changing the flag announces nothing: a test sets it first
// and then emits the start or complete signal, so that a slot asking the queue back gets the new
// answer.
class Queue : public Framework::IProcessingKernel {
public:
    bool isExecuting() const override { return executing; }
    // Derived from the same flag as isExecuting, so the two answers cannot contradict each other.
    bool isQueueEmpty() const override { return !executing; }
    int totalProgress() const override { return -1; }
    quint8 combinedResult() const override { return 0; }
    bool executing = false;
};

// The recorded log: one entry per group word, by its text.
const struct {
    const char* text;
    // Only the update record has a type other than 0. Its flags equal those of "general" (0x210),
    // so the type is what tells the two apart.
    quint32 type;
    // Group bits: 0x10 general, 0x20 system, 0x40 advanced, 0x100 network, 0x400 workstation,
    // 0x800 data; 0x200 is in every row. "network advanced" is in two groups: 0x340 = 0x200 +
    // 0x100 + 0x40.
    quint32 flags;
} kRecorded[] = {
    {"general", 0, 0x210},          {"system", 0, 0x220},      {"advanced", 0, 0x240},
    {"network advanced", 0, 0x340}, {"network", 0, 0x300},     {"workstation", 0, 0x600},
    {"data", 0, 0xA00},             {"update record", 0x1000, 0x210},
};

class LogViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Views read their size and filter from here when built, so leftovers would override the
        // defaults the tests pass in.
        SettingsXml::instance()->root().removeChildren(QStringLiteral("views"));
        ApplicationLog::instance()->clear();
        for (const auto& entry : kRecorded)
            ApplicationLog::instance()->add(QLatin1String(entry.text), entry.type, entry.flags);
        // The application owns the queue.
        queue = new Queue;
        Framework::Application::instance()->setProcessingKernel(queue);
    }
    // The views are locals of the test bodies and already gone here, so whatever they stored under
    // "views" is removed after them.
    void TearDown() override
    {
        Framework::Application::instance()->setProcessingKernel(nullptr);
        LogView::setMenuRunner(nullptr);
        SettingsXml::instance()->root().removeChildren(QStringLiteral("views"));
    }

    // The texts the view shows, in its order (newest first).
    static QStringList shown(const LogView& view)
    {
        QStringList texts;
        const QAbstractItemModel* model = view.tree()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            texts << model->index(row, 0).data().toString().section(QLatin1Char(' '), 1).trimmed();
        // Drops everything up to the first space of the row's text and keeps all the rest, so an
        // entry of two words such as "network advanced" comes back whole.
        return texts;
    }
    // Looks only at the menu's own entries, not into sub-menus, and needs the exact text; null
    // when there is none.
    static QAction* action(QMenu* menu, const QString& text)
    {
        for (QAction* action : menu->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }
    // The entries of the view's context menu: "[title]" for a sub-menu, "|" a separator.
    static QStringList contextMenu(LogView& view)
    {
        QStringList entries;
        // The runner reads the menu it is handed. It refers to the local list, so it is good only
        // during this call; each call installs its own, and TearDown removes the last.
        LogView::setMenuRunner([&entries](QMenu& menu, const QPoint&) {
            for (QAction* action : menu.actions())
                entries << (action->isSeparator() ? QStringLiteral("|")
                            : action->menu()   ? QStringLiteral("[%1]").arg(action->menu()->title())
                                               : action->text() + (action->isEnabled() ? "" : " (disabled)"));
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5));
        // sendEvent delivers at once, so the list is filled before the return. It stays empty if
        // the view opens no menu.
        QCoreApplication::sendEvent(&view, &event);
        return entries;
    }

    // Borrowed: the application owns it, so the fixture must not delete it.
    Queue* queue = nullptr;
};

}

TEST_F(LogViewTest, FiltersOfTheLogTabAndTheOutputDock)
{
    LogView log(QStringLiteral("view-log"), 0, 0x8D70, 0x8040);
    EXPECT_EQ(log.windowTitle(), QStringLiteral("Application Log"));
    EXPECT_EQ(log.tree()->filterModel()->filter(), 0x8040u);
    // Network entries stay although advanced ones are hidden; update records never show.
    EXPECT_EQ(shown(log), (QStringList{"data", "workstation", "network", "network advanced", "system", "general"}));

    // Minimum details, triggered with Maximum unchecked, hides system entries too.
    QAction* minimum = action(log.filterMenu(), QStringLiteral("Minimum details"));
    QAction* maximum = action(log.filterMenu(), QStringLiteral("Maximum details"));
    ASSERT_TRUE(minimum && maximum);
    EXPECT_TRUE(minimum->isChecked());
    EXPECT_FALSE(maximum->isChecked());
    minimum->trigger();
    // A set bit in the filter hides its group: 0x8040 plus system's 0x20 gives 0x8060. Maximum
    // details then leaves only 0x8000, and all entries but the update record show.
    EXPECT_EQ(log.tree()->filterModel()->filter(), 0x8060u);
    EXPECT_EQ(shown(log), (QStringList{"data", "workstation", "network", "network advanced", "general"}));
    maximum->trigger();
    EXPECT_EQ(log.tree()->filterModel()->filter(), 0x8000u);
    EXPECT_EQ(shown(log).size(), 7);

    // The output dock can show general, system and network entries only.
    LogView output(QStringLiteral("view-console"), 1, 0x130, 0x8020);
    EXPECT_EQ(output.windowTitle(), QStringLiteral("Output"));
    // The mask 0x130 is 0x100 + 0x20 + 0x10, and the filter 0x8020 takes system away. "network
    // advanced" passes on its network bit although advanced is outside the mask.
    EXPECT_EQ(shown(output), (QStringList{"network", "network advanced", "general"}));
    action(output.filterMenu(), QStringLiteral("System"))->trigger();
    EXPECT_EQ(shown(output), (QStringList{"network", "network advanced", "system", "general"}));
    for (const char* outside : {"Advanced", "Data", "Workstation"}) {
        QAction* toggle = action(output.filterMenu(), QLatin1String(outside));
        ASSERT_TRUE(toggle) << outside;
        toggle->trigger();
    }
    EXPECT_EQ(shown(output).size(), 4) << "groups outside the mask never appear";

    // A new entry is shown on top; one the filter hides is not.
    ApplicationLog::instance()->add(QStringLiteral("late system"), 0, 0x220);
    EXPECT_EQ(shown(log).first(), QStringLiteral("late system"));
    EXPECT_EQ(shown(output).first(), QStringLiteral("late system"));
    ApplicationLog::instance()->add(QStringLiteral("late advanced"), 0, 0x240);
    // 0x240 shares no bit with the mask 0x130, so the top row stays what it was.
    EXPECT_EQ(shown(output).first(), QStringLiteral("late system"));
}

TEST_F(LogViewTest, TextSizesAndFiltersAreKeptUnderViews)
{
    {
        LogView log(QStringLiteral("view-log"), 0, 0x8D70, 0x8040);
        QMenu* sizes = log.sizeMenu();
        QAction* normal = action(sizes, QStringLiteral("Normal"));
        ASSERT_TRUE(normal && normal->isChecked());
        normal->trigger();  // unchecking the size shown keeps it
        EXPECT_TRUE(normal->isChecked());
        EXPECT_EQ(log.tree()->filterModel()->fontSize(), 10);
        action(sizes, QStringLiteral("Large"))->trigger();
        EXPECT_EQ(log.tree()->filterModel()->fontSize(), 12);
        EXPECT_EQ(log.tree()->filterModel()->font().pointSize(), 12);
        EXPECT_FALSE(normal->isChecked());
        action(log.filterMenu(), QStringLiteral("Maximum details"))->trigger();
    }
    const SettingsXmlElement saved = SettingsXml::instance()->root().child(QStringLiteral("views")).child(QStringLiteral("view-log"));
    // The fallback of 0 differs from the expected value, so a size that was never written fails
    // here.
    EXPECT_EQ(saved.child(QStringLiteral("font")).readUInt({QStringLiteral("size"), 0}), 12u);
    EXPECT_EQ(saved.child(QStringLiteral("filter")).readUInt({QStringLiteral("stream"), 0}), 0x8000u);

    LogView again(QStringLiteral("view-log"), 0, 0x8D70, 0x8040);
    EXPECT_EQ(again.tree()->filterModel()->fontSize(), 12);
    EXPECT_TRUE(action(again.sizeMenu(), QStringLiteral("Large"))->isChecked());
    EXPECT_TRUE(action(again.filterMenu(), QStringLiteral("Maximum details"))->isChecked());
    // The stored 0x8000 wins over the 0x8040 passed to the constructor.
    EXPECT_EQ(again.tree()->filterModel()->filter(), 0x8000u);

    // A size without an action is applied as it is, with no action checked.
    saved.child(QStringLiteral("font")).writeAttribute(QStringLiteral("size"), 9);
    LogView odd(QStringLiteral("view-log"), 0, 0x8D70, 0x8040);
    EXPECT_EQ(odd.tree()->filterModel()->fontSize(), 9);
    for (QAction* size : odd.sizeMenu()->actions())
        EXPECT_FALSE(size->isChecked()) << size->text().toStdString();
}

TEST_F(LogViewTest, MenusOfTheTwoModesAndClearFollowingTheQueue)
{
    LogView output(QStringLiteral("view-console"), 1, 0x130, 0x8020);
    EXPECT_TRUE(output.findChildren<QToolBar*>().isEmpty());
    EXPECT_EQ(output.clearAction(), nullptr);
    // In this mode the filter toggles stand directly in the context menu, including groups outside
    // the mask, and there is no Clear.
    EXPECT_EQ(contextMenu(output), (QStringList{"System", "Advanced", "Network", "Data", "Workstation"}));
    EXPECT_EQ(output.value(), 1u);

    LogView log(QStringLiteral("view-log"), 0, 0x8D70, 0x8040);
    EXPECT_EQ(log.value(), 7u) << "the log tab refuses to close";
    ASSERT_NE(log.clearAction(), nullptr);
    EXPECT_EQ(log.clearAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Delete));
    EXPECT_TRUE(log.controlToolBar()->actions().contains(log.clearAction()));
    EXPECT_EQ(log.helpTopic(), QStringLiteral("view-log"));

    // While a task runs, Clear is disabled everywhere it is offered.
    queue->executing = true;
    // The slots run inside the emit, so the action can be checked on the next line without an
    // event loop.
    emit queue->executionOptionsStart(nullptr);
    EXPECT_FALSE(log.clearAction()->isEnabled());
    const QStringList entries = contextMenu(log);
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries.mid(0, 2), (QStringList{"[Log entry filter]", "[Text size]"}));
    EXPECT_EQ(entries.last(), QStringLiteral("Clear (disabled)"));
    QMenu actions;
    log.fillActionsMenu(&actions);
    EXPECT_FALSE(actions.actions().last()->isEnabled());
    queue->executing = false;
    emit queue->executionOptionsComplete(nullptr);
    EXPECT_TRUE(log.clearAction()->isEnabled());

    log.clearAction()->trigger();
    // Clear empties the shared application log itself, not just the rows of this view.
    EXPECT_EQ(ApplicationLog::instance()->topLevelCount(), 0);
    EXPECT_EQ(log.tree()->model()->rowCount(), 0);
}
