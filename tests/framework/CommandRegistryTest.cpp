/*
 * Registers commands with small test commanders and checks the actions made from them: one cached
 * action per id, free-standing copies on request, and their lifetime. TestCommander notes what was
 * triggered and how many nodes each update saw, so the tests read results from its lists. One test
 * puts two commanders into the application's shared list and follows triggers, lookups and
 * selection events through it. That list outlives the test, so its commanders must leave it before
 * they are deleted.
 */
#include "FeatureCommanderList.h"
#include "FrameworkFakes.h"
#include "FrameworkTestApplication.h"
#include "TestPrinters.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>
#include <QObject>
#include <QPointer>

#include <QScopeGuard>

#include <gtest/gtest.h>
#include <memory>

namespace {

class TestCommander : public QObject, public IFeatureCommander {
public:
    // The tag goes in front of each recorded id, so that two commanders knowing the same command
    // can be told apart.
    explicit TestCommander(const QString& tag) : tag(tag) {}

    QAction* add(const QString& id, const QString& shortcut = QString(), const QString& icon16 = QString())
    {
        // The record is filled by position: id, 16-pixel icon, two fields left empty, shortcut,
        // text and tip. A field added in the middle of the struct would shift these values without
        // a word from the compiler where the types agree.
        QAction* a = registerCommand({id, icon16, QString(), QString(), shortcut, id + QStringLiteral(" text"),
                                      id + QStringLiteral(" tip")});
        // With this as context the connection ends with either side. Adding the same id again
        // makes a new action with its own connection, and the old one goes with the deleted
        // action, so a trigger is still noted once.
        QObject::connect(a, &QAction::triggered, this, [this, a] {
            triggered << tag + QLatin1Char(':') + a->objectName();
            // Read at the moment of triggering, so a test sees the data the action carried then.
            lastData = a->data();
        });
        return a;
    }
    void updateNodeActions(const NodeCoreList& selection) override { updates << selection.size(); }
    // Looks straight into the map and gives null for a missing id. action() would not do here,
    // since it can build the action it is asked for.
    QAction* cached(const QString& id) const { return actions.value(id); }

    QString tag;
    QStringList triggered;
    QVariant lastData;
    QList<int> updates;
};

class Source : public INodeSource {
public:
    NodeCoreList selectedNodes() const override { return nodes; }
    NodeCoreList nodes;
};

TEST(CommandRegistry, ActionsAreCreatedOnceAndCached)
{
    TestCommander commander(QStringLiteral("a"));
    EXPECT_EQ(commander.action(QStringLiteral("cmdRefresh")), nullptr);
    EXPECT_EQ(commander.cached(QStringLiteral("cmdRefresh")), nullptr) << "nothing cached for an unknown id";
    QTemporaryDir dir;
    const QString iconFile = dir.filePath(QStringLiteral("refresh.png"));
    // The file has to exist before the command is registered with it. Its pixels are never set, as
    // only the size is compared.
    QImage(16, 16, QImage::Format_ARGB32).save(iconFile);
    QAction* refresh = commander.add(QStringLiteral("cmdRefresh"), QStringLiteral("F5"), iconFile);
    EXPECT_EQ(commander.action(QStringLiteral("cmdRefresh")), refresh);
    EXPECT_EQ(refresh->objectName(), QStringLiteral("cmdRefresh"));
    EXPECT_EQ(refresh->text(), QStringLiteral("cmdRefresh text"));
    EXPECT_EQ(refresh->toolTip(), QStringLiteral("cmdRefresh tip"));
    EXPECT_EQ(refresh->statusTip(), QStringLiteral("cmdRefresh tip"));
    EXPECT_EQ(refresh->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(refresh->shortcutContext(), Qt::ApplicationShortcut);
    EXPECT_EQ(refresh->icon().availableSizes(), QList<QSize>{QSize(16, 16)});

    QAction* plain = commander.add(QStringLiteral("cmdAbout"));
    EXPECT_TRUE(plain->shortcut().isEmpty());
    EXPECT_TRUE(plain->icon().availableSizes().isEmpty());

    // createAction builds a new action on each call and leaves the cached one alone. The caller
    // owns the result, hence the two deletes below.
    QAction* one = commander.createAction(QStringLiteral("cmdAbout"));
    QAction* two = commander.createAction(QStringLiteral("cmdAbout"));
    EXPECT_NE(one, two);
    EXPECT_NE(one, plain);
    EXPECT_EQ(one->objectName(), two->objectName());
    delete one;
    delete two;
    EXPECT_EQ(commander.createAction(QStringLiteral("cmdNone")), nullptr);
    // An unknown id gives an empty record, not an error, so callers can test the id field.
    EXPECT_EQ(commander.commandInfo(QStringLiteral("cmdNone")).id, QString());
    EXPECT_EQ(commander.commandInfo(QStringLiteral("cmdAbout")).tip, QStringLiteral("cmdAbout tip"));
}

TEST(CommandRegistry, TriggerKeepsDataAndNeedsACachedAction)
{
    TestCommander commander(QStringLiteral("a"));
    commander.add(QStringLiteral("cmdDI_Mount"));
    commander.trigger(QStringLiteral("cmdDI_Mount"), QStringLiteral("/images/a.img"));
    // An invalid QVariant means "no new data": the action fires again but keeps the path from the
    // call before, which is what lastData then shows.
    commander.trigger(QStringLiteral("cmdDI_Mount"), QVariant());
    EXPECT_EQ(commander.triggered.size(), 2);
    EXPECT_EQ(commander.lastData.toString(), QStringLiteral("/images/a.img"));

    // Only the action goes; the command's record stays, which is why hasCommand still holds below.
    commander.deleteAction(QStringLiteral("cmdDI_Mount"));
    commander.trigger(QStringLiteral("cmdDI_Mount"));
    EXPECT_EQ(commander.triggered.size(), 2) << "no action is created by trigger";
    EXPECT_TRUE(commander.hasCommand(QStringLiteral("cmdDI_Mount")));
    // This has to follow the trigger check, because action() builds the missing action again from
    // the record and a later trigger would find it.
    EXPECT_NE(commander.action(QStringLiteral("cmdDI_Mount")), nullptr);
}

TEST(CommandRegistry, RegisteringAgainReplacesRecordAndAction)
{
    TestCommander commander(QStringLiteral("a"));
    // QPointer turns null when the action is deleted. Comparing addresses would prove nothing,
    // since the new action may get the old one's memory.
    QPointer<QAction> first = commander.add(QStringLiteral("cmdOpen_Browser"));
    commander.registerCommand({QStringLiteral("cmdOpen_Browser"), {}, {}, {}, {}, QStringLiteral("Browse"), {}});
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(commander.action(QStringLiteral("cmdOpen_Browser"))->text(), QStringLiteral("Browse"));
}

// The cached actions belong to the commander: they end with it, and with
// them every connection to it, so that its own end meets no dead sender.
TEST(CommandRegistry, CachedActionsEndWithTheirCommander)
{
    auto* commander = new TestCommander(QStringLiteral("a"));
    QPointer<QAction> refresh = commander->add(QStringLiteral("cmdRefresh"));
    QPointer<QAction> replaced = commander->add(QStringLiteral("cmdAbout"));
    QPointer<QAction> about = commander->add(QStringLiteral("cmdAbout"));
    EXPECT_TRUE(replaced.isNull()) << "registering again deletes the older action";
    // Made before the commander is deleted and read afterwards, to show that it does not depend on
    // the commander's life.
    QAction* created = commander->createAction(QStringLiteral("cmdRefresh"));
    delete commander;
    EXPECT_TRUE(refresh.isNull());
    EXPECT_TRUE(about.isNull());
    EXPECT_EQ(created->objectName(), QStringLiteral("cmdRefresh")) << "an uncached action is the caller's";
    delete created;
}

TEST(CommandRegistry, FirstCommanderInTheListWins)
{
    auto* app = FrameworkTestApplication::instance();
    auto* solution = new TestCommander(QStringLiteral("solution"));
    auto* hex = new TestCommander(QStringLiteral("hex"));
    solution->add(QStringLiteral("cmdRemove"));
    hex->add(QStringLiteral("cmdRemove"));
    hex->add(QStringLiteral("cmdHex_NodeOpen"));
    // The order of appending is the order of search: solution comes first and so takes cmdRemove,
    // which both know.
    app->commanders().append(solution);
    app->commanders().append(hex);
    // Declared before the guard, so destroyed after it: the commanders are out of the
    // application's list by the time they are deleted. Swapping the two would leave dead pointers
    // in the list for a moment.
    std::unique_ptr<TestCommander> ownSolution(solution), ownHex(hex);
    auto restore = qScopeGuard([&] {
        app->commanders().remove(solution);
        app->commanders().remove(hex);
    });

    app->trigger(QStringLiteral("cmdRemove"));
    app->trigger(QStringLiteral("cmdHex_NodeOpen"));
    EXPECT_EQ(solution->triggered, QStringList{QStringLiteral("solution:cmdRemove")});
    EXPECT_EQ(hex->triggered, QStringList{QStringLiteral("hex:cmdHex_NodeOpen")});
    EXPECT_EQ(app->action(QStringLiteral("cmdRemove")), solution->cached(QStringLiteral("cmdRemove")));
    EXPECT_EQ(app->commandInfo(QStringLiteral("cmdHex_NodeOpen")).text, QStringLiteral("cmdHex_NodeOpen text"));
    EXPECT_EQ(app->action(QStringLiteral("cmdUnknown")), nullptr);
    EXPECT_EQ(app->createAction(QStringLiteral("cmdUnknown")), nullptr);
    EXPECT_TRUE(app->commandInfo(QStringLiteral("cmdUnknown")).text.isEmpty());

    // Enabling through the application changes the shared action everywhere.
    app->action(QStringLiteral("cmdRemove"))->setEnabled(false);
    EXPECT_FALSE(solution->cached(QStringLiteral("cmdRemove"))->isEnabled());

    // The verb is compared with its case: "exec" runs the command, "Exec" with the same id does
    // not. The count of 2 below is the earlier trigger plus this one.
    EXPECT_TRUE(app->executeCommand(QStringLiteral("exec"), QStringLiteral("cmdHex_NodeOpen")));
    EXPECT_EQ(hex->triggered.size(), 2);
    EXPECT_FALSE(app->executeCommand(QStringLiteral("exec"), QStringLiteral("cmdNothing")));
    EXPECT_FALSE(app->executeCommand(QStringLiteral("Exec"), QStringLiteral("cmdHex_NodeOpen")));
    EXPECT_FALSE(app->executeCommand(QStringLiteral("di"), QStringLiteral("/a.img")));

    // Relayed events.
    Source source;
    NodeStatic node;
    source.nodes << &node;
    app->onSelectionSourceChanges(&source);
    EXPECT_EQ(hex->selectedNode(), &node);
    app->commanders().onRefreshCompleted();
    app->commanders().onExecutionStart(nullptr);
    app->commanders().onSelectionChanged(&source, NodeCoreList());
    // Four calls lead to three updates. The first two see the source's one node; the 0 is the
    // empty list passed to onSelectionChanged, which counts although the source still holds its
    // node.
    EXPECT_EQ(solution->updates, (QList<int>{1, 1, 0}));
    // The source is a local that dies before the commanders do, so they must let go of it here.
    app->onSelectionSourceChanges(nullptr);
    EXPECT_TRUE(hex->selectedNodes().isEmpty());
}

TEST(CommandRegistry, SelectedDeviceNodeIsTheNearestDisk)
{
    TestCommander commander(QStringLiteral("a"));
    Source source;
    commander.selectionSource = &source;
    EXPECT_EQ(commander.selectedDeviceNode(), nullptr);
    NodeStatic disk;
    disk.setAttributes(NodeAttrDisk);
    NodeStatic volume;
    // The volume lacks the disk attribute itself, so the answer has to come from its parent.
    volume.setParentNode(&disk);
    source.nodes << &volume;
    EXPECT_EQ(commander.selectedDeviceNode(), &disk);
    NodeCore plain;
    source.nodes = {&plain};
    EXPECT_EQ(commander.selectedNode(), nullptr) << "only a NodeStatic counts";
}

TEST(CommandRegistry, GuardDropsNestedCommands)
{
    TestCommander commander(QStringLiteral("a"));
    int ran = 0;
    int dropped = 0;
    QAction* a = commander.add(QStringLiteral("cmdSettings"));
    QObject::connect(a, &QAction::triggered, [&] {
        // The outer run takes the only permit and sets ran to 1. The nested trigger arrives here
        // before the release, fails, sets dropped to 1 and returns without releasing what it never
        // took. Without the guard the handler would call itself without end.
        if (!commander.handlerGuard.tryAcquire(1)) {
            ++dropped;
            return;
        }
        ++ran;
        commander.trigger(QStringLiteral("cmdSettings"));  // as if from a dialog's event loop
        commander.handlerGuard.release(1);
    });
    commander.trigger(QStringLiteral("cmdSettings"));
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(dropped, 1);
}

}
