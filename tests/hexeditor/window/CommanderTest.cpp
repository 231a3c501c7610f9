// The hex editor's command table: which commands open what, which stay
// disabled, the open-file and set-active guards, and what the disk commands
// hand to the program's task frame.

#include "../KernelFakes.h"
#include "WindowTestSupport.h"
#include "window/Commander.h"

#include "ApplicationLog.h"

#include <QAction>
#include <QSignalSpy>
#include <QThread>

using HexEditor::Commander;
using namespace WindowTests;

namespace {

// The nodes a commander asked to open, in order.
struct Opened {
    explicit Opened(Commander* commander)
    {
        QObject::connect(commander, qOverload<NodeCore*>(&Commander::openInHexEditor),
                         [this](NodeCore* node) { nodes << node; });
        QObject::connect(commander,
                         qOverload<NodeCore*, qulonglong, bool, HexEditor::Templates::Type, qulonglong>(
                             &Commander::openInHexEditor),
                         [this](NodeCore* node, qulonglong at, bool readOnly, HexEditor::Templates::Type type,
                                qulonglong) {
                             nodes << node;
                             offset = at;
                             readOnlyWish = readOnly;
                             templateType = type;
                         });
    }
    QList<NodeCore*> nodes;
    qulonglong offset = 0;
    bool readOnlyWish = false;
    HexEditor::Templates::Type templateType = HexEditor::Templates::None;
};

struct Selection : INodeSource {
    NodeCoreList nodes;
    NodeCoreList selectedNodes() const override { return nodes; }
};

// The reply a volume gives about an entry's own record.
QByteArray recordReply(quint64 offset, quint32 kind)
{
    QByteArray reply(32, '\0');
    reply[0] = 3;
    for (int i = 0; i < 8; ++i)
        reply[12 + i] = char(offset >> (8 * i));
    for (int i = 0; i < 4; ++i)
        reply[28 + i] = char(kind >> (8 * i));
    return reply;
}

struct CommanderFixture : ::testing::Test {
    void SetUp() override
    {
        commander.selectionSource = &selection;
        messages().shown.clear();
    }
    void TearDown() override { messages().answer = QMessageBox::Ok; }
    QAction* action(const char* id) { return commander.action(QLatin1String(id)); }

    Commander commander;
    Selection selection;
};

TEST_F(CommanderFixture, OpeningCommandsAreLiveAndDiskManagementWaitsForItsEngines)
{
    EXPECT_EQ(action("cmdHex_NodeOpen")->text(), QStringLiteral("Edit"));
    EXPECT_EQ(action("cmdHex_NodeOpen")->shortcut(), QKeySequence(QStringLiteral("Ctrl+H")));
    EXPECT_EQ(commander.commandInfo(QStringLiteral("cmdPart_Create")).icon32, QStringLiteral(":/part/32/create"));
    for (const char* id : {"cmdDisk_Init", "cmdDisk_Virtual", "cmdPart_Create", "cmdPart_Format", "cmdPart_Resize",
                           "cmdPart_Virtual", "cmdPart_Clone", "cmdPart_Remove", "cmdPart_Rename", "cmdPart_Delete",
                           "cmdPart_Active", "cmdPart_Convert", "cmdPart_ConvGPT", "cmdPart_ConvMBR", "cmdPart_FT",
                           "cmdPart_Table", "cmdPart_Boot", "cmdRollback", "cmdDisk_Rollback"}) {
        ASSERT_NE(action(id), nullptr) << id;
        EXPECT_FALSE(action(id)->isEnabled()) << id;
        EXPECT_TRUE(action(id)->toolTip().contains(QStringLiteral("not available"))) << id;
    }
}

TEST_F(CommanderFixture, OpenIsEnabledForDisksPartitionsDrivesAndFilesThatAreNotBusy)
{
    PlainNode disk(0x8, QStringLiteral("disk"));
    PlainNode busyDisk(0x8 | 0x400000, QStringLiteral("busy"));
    PlainNode partition(0x10, QStringLiteral("partition"));
    PlainNode folder(0x40, QStringLiteral("folder"));
    const struct {
        NodeCoreList nodes;
        bool enabled;
    } cases[] = {
        {{&disk}, true}, {{&partition}, true}, {{&folder}, false}, {{&busyDisk, &partition}, false}, {{}, false}};
    for (const auto& c : cases) {
        commander.updateNodeActions(c.nodes);
        EXPECT_EQ(action("cmdHex_NodeOpen")->isEnabled(), c.enabled) << c.nodes.size();
    }

    // Triggered anyway, the busy disk is skipped and the folder opens.
    Opened opened(&commander);
    selection.nodes = {&busyDisk, &partition, &folder};
    commander.triggerOpenInHexEditor();
    EXPECT_EQ(opened.nodes, (QList<NodeCore*>{&partition, &folder}));

    // A node of no openable kind and without a disk stops the loop.
    PlainNode group(0x20000, QStringLiteral("group"));
    selection.nodes = {&disk, &group, &partition};
    opened.nodes.clear();
    commander.triggerOpenInHexEditor();
    EXPECT_EQ(opened.nodes, QList<NodeCore*>{&disk});
}

TEST_F(CommanderFixture, AFileRecordOpensTheVolumeAtTheRecordAndAnEntryWithoutOneIsRefused)
{
    HexFakes::FileDisk withRecord(FsNtfs, VolumeFakes::Row{QStringLiteral("a"), 0, 1, {}}, recordReply(0x4400, 4));
    HexFakes::FileDisk withoutRecord(FsNtfs, VolumeFakes::Row{QStringLiteral("b"), 0, 1, {}}, recordReply(~quint64(0), 4));
    PlainNode drive(0x20, QStringLiteral("C:"));
    FileNode recorded(withRecord.entry.get(), &drive);
    FileNode unrecorded(withoutRecord.entry.get(), &drive);

    commander.updateNodeActions({&unrecorded});
    EXPECT_FALSE(action("cmdHex_FileRecord")->isEnabled()) << "no record: nothing to inspect";
    commander.updateNodeActions({&recorded});
    EXPECT_TRUE(action("cmdHex_FileRecord")->isEnabled());

    Opened opened(&commander);
    selection.nodes = {&recorded};
    commander.triggerOpenRecordInHex();
    EXPECT_EQ(opened.nodes, QList<NodeCore*>{&drive});
    EXPECT_EQ(opened.offset, 0x4400u);
    EXPECT_TRUE(opened.readOnlyWish);
    EXPECT_EQ(opened.templateType, HexEditor::Templates::MftRecord);

    // Triggered anyway, an entry without a record never opens at 2^64 - 1.
    selection.nodes = {&unrecorded};
    commander.triggerOpenRecordInHex();
    EXPECT_EQ(opened.nodes.size(), 1);
}

// The yes-or-no questions among the boxes shown.
int questions()
{
    int count = 0;
    for (const FakeMessagePresenter::Shown& box : messages().shown)
        count += box.buttons.testFlag(QMessageBox::No) ? 1 : 0;
    return count;
}

TEST_F(CommanderFixture, SetActiveNeedsAPartitionAndAYes)
{
    PlainNode disk(0x8, QStringLiteral("disk"));
    PlainNode partition(0x10, QStringLiteral("Partition 1"));
    selection.nodes = {&disk};
    commander.triggerPartSetActive();
    EXPECT_EQ(questions(), 0) << "without a partition nothing is asked or changed";
    messages().shown.clear();

    selection.nodes = {&partition};
    messages().answer = QMessageBox::No;
    commander.triggerPartSetActive();
    ASSERT_EQ(questions(), 1);
    EXPECT_TRUE(messages().shown.first().text.contains(QStringLiteral("Partition 1")));
}

// Keeps the disk commands it is handed instead of running them.
class HandingCommander : public Commander {
public:
    HandingCommander() : Commander(false, false, true) {}
    QList<DiskCommand> handed;

protected:
    void runDiskCommand(const DiskCommand& command) override { handed << command; }
};

struct DeviceSelection : Selection {
    bool devices = false;
    bool isDeviceSource() const override { return devices; }
};

// Each disk command hands over its operation, the node it works on (the
// selection, its disk, or none for the roll back that lets the user pick the
// disk), the triggering action's name and data, and where the selection came
// from; a delete while another one still asks does nothing.
TEST_F(WindowFixture, DiskCommandsHandTheirOperationToTheProgram)
{
    HandingCommander commander;
    DeviceSelection source;
    commander.selectionSource = &source;
    PlainNode disk(0x8, QStringLiteral("disk"));
    PlainNode partition(0x10, QStringLiteral("Partition 1"), &disk);
    source.nodes = {&partition};
    const struct {
        const char* id;
        const char* operation;
        NodeCore* context;
    } cases[] = {{"cmdDisk_Init", "init", &partition},       {"cmdPart_Convert", "style", &partition},
                 {"cmdPart_ConvGPT", "convert", &partition}, {"cmdPart_ConvMBR", "convert", &partition},
                 {"cmdRollback", "rollback", nullptr},       {"cmdDisk_Rollback", "rollback", &disk},
                 {"cmdPart_Rename", "attr", &partition},     {"cmdPart_Create", "create", &partition},
                 {"cmdPart_Format", "format", &partition},   {"cmdPart_Resize", "resize", &partition},
                 {"cmdPart_Delete", "delete", &partition},   {"cmdPart_Remove", "delete", &partition},
                 {"cmdPart_FT", "table", &partition}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        QAction* action = commander.action(QLatin1String(c.id));
        ASSERT_TRUE(action->isEnabled());
        action->setData(7);
        source.devices = !source.devices;
        action->trigger();
        ASSERT_EQ(commander.handed.size(), 1);
        EXPECT_EQ(commander.handed.first().operation, QLatin1String(c.operation));
        EXPECT_EQ(commander.handed.first().context, c.context);
        EXPECT_EQ(commander.handed.first().sender, QLatin1String(c.id));
        EXPECT_EQ(commander.handed.first().data, QVariant(7));
        EXPECT_EQ(commander.handed.first().fromDeviceView, source.devices);
        commander.handed.clear();
    }
    // Reached by no action, the convert pair has no name to go by.
    commander.triggerPartConvertTables();
    ASSERT_EQ(commander.handed.size(), 1);
    EXPECT_TRUE(commander.handed.first().sender.isEmpty());
    commander.handed.clear();

    ASSERT_TRUE(commander.handlerGuard.tryAcquire());
    commander.action(QStringLiteral("cmdPart_Delete"))->trigger();
    commander.action(QStringLiteral("cmdPart_Remove"))->trigger();
    EXPECT_TRUE(commander.handed.isEmpty());
    commander.handlerGuard.release();

    // Set active, answered Yes, hands over the partition.
    messages().answer = QMessageBox::Yes;
    commander.action(QStringLiteral("cmdPart_Active"))->trigger();
    messages().answer = QMessageBox::Ok;
    ASSERT_EQ(commander.handed.size(), 1);
    EXPECT_EQ(commander.handed.first().operation, QStringLiteral("active"));
    EXPECT_EQ(commander.handed.first().context, &partition);
}

// The drive is never filled: its filling ends without the Populated bit.
class UnfilledDrive : public Commander {
public:
    PlainNode drive{0x20, QStringLiteral("D:")};
    PlainNode file{0x80, QStringLiteral("file"), &drive};
    QString answer = QStringLiteral("/mnt/d/file");
    int asked = 0;
    int fillings = 0;
    QThread* lastFilling = nullptr;

protected:
    QString askFilePath() override
    {
        ++asked;
        return answer;
    }
    NodeCore* driveOfPath(const QString&) override { return &drive; }
    NodeCore* entryNode(const QString&) override { return &file; }
    // Handed over unstarted; it has nothing to do and ends at once, before
    // the commander could listen if it ran already.
    QThread* populate(NodeCore*) override
    {
        ++fillings;
        lastFilling = QThread::create([] {});
        lastFilling->setParent(this);
        return lastFilling;
    }
};

TEST(HexEditorCommander, OpenFileFillsTheDriveOnceAndEndsWhenItStaysUnfilled)
{
    UnfilledDrive commander;
    Opened opened(&commander);
    commander.triggerOpenFile();
    ASSERT_EQ(commander.fillings, 1);
    EXPECT_FALSE(commander.pendingPath().isEmpty());
    ASSERT_TRUE(commander.lastFilling->wait(5000));
    EXPECT_TRUE(commander.lastFilling->isFinished()) << "the commander starts the filling it listens to";
    for (int i = 0; i < 20 && !commander.pendingPath().isEmpty(); ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(commander.fillings, 1) << "the filling is not started again and again";
    EXPECT_EQ(commander.asked, 1);
    EXPECT_TRUE(commander.pendingPath().isEmpty());
    EXPECT_TRUE(opened.nodes.isEmpty());

    // Filled, the file opens at once; a canceled question does nothing.
    commander.drive.setAttribute(0x2000000, true);
    commander.triggerOpenFile();
    EXPECT_EQ(opened.nodes, QList<NodeCore*>{&commander.file});
    commander.answer.clear();
    commander.triggerOpenFile();
    EXPECT_EQ(opened.nodes.size(), 1);
    EXPECT_EQ(commander.fillings, 1);
}

}
