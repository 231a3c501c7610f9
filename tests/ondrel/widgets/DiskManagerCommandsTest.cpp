// The hex editor's disk-management commands as a user starts them: the
// program's commander with a selection (or a node's context menu), the task
// dialog answered by the test in the user's place (the pages are the disk
// manager's, so the test makes the page's choices on the options), the task
// run at once or through the processing kernel's queue, and the images
// checked with sfdisk, sgdisk, blkid and fsck.fat.

#include "OndrelWidgetTestSupport.h"
#include "../../nodes/NodeTestSupport.h"

#include "ComponentInfo.h"
#include "GenericError.h"
#include "LogLines.h"
#include "LoopDisk.h"
#include "NodeDevice.h"
#include "NodeDrive.h"
#include "NodeMenus.h"
#include "NodePartition.h"
#include "NodeRoot.h"
#include "Population.h"
#include "ProgramServices.h"
#include "TestUtil.h"
#include "diskmanager/DiskManagerOptions.h"
#include "kernel/Kernel.h"
#include "tasks/FeatureTaskDlg.h"
#include "Kernel/CVolume.h"
#include "Kernel/KernelErrors.h"
#include "Kernel/StorageEnumerator.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <unistd.h>

using namespace OndrelWidgetTest;
using DiskManager::Options;

namespace {

struct Selection : INodeSource {
    NodeCoreList nodes;
    NodeCoreList selectedNodes() const override { return nodes; }
};

// What a tool printed; a tool that is missing prints nothing.
QString tool(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

QByteArray md5(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (file.open(QIODevice::ReadOnly))
        hash.addData(&file);
    return hash.result().toHex();
}

// The user at the task dialog: makes the page's choices and answers OK (1)
// or Cancel (0). Without an answer the dialog is accepted as it is.
std::function<int(Options&)>& dialogAnswer()
{
    static std::function<int(Options&)> answer;
    return answer;
}

int& dialogsShown()
{
    static int shown = 0;
    return shown;
}

int answerDialog(FeatureTaskDlg& dialog)
{
    ++dialogsShown();
    auto* options = dynamic_cast<Options*>(&dialog.options());
    if (!options)
        return 0;
    return dialogAnswer() ? dialogAnswer()(*options) : 1;
}

// The hex editor's features of the program, with the disk operations on.
struct HexFeaturesScope {
    HexFeaturesScope() : saved(HexEditor::ComponentInfo::instance().features()) { set(0xF0FF); }
    ~HexFeaturesScope() { set(saved); }
    static void set(quint64 word)
    {
        HexEditor::ComponentInfo::instance().setFeatures(0xFFFF, false);
        HexEditor::ComponentInfo::instance().setFeatures(word, true);
    }
    quint64 saved;
};

const QByteArray kOnePartition = "label: dos\nstart=2048, size=8192, type=83\n";

class DiskManagerCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousMachine = Platform::SetStorageEnumerator(&machine);
        NodeRoot::setInstance(new NodeRoot(CreateRoot()));
        Ondrel::wireNodeTree();
        resetSettings();
        SettingsXmlElement processing = root().appendChild(QStringLiteral("processing"));
        SettingsXmlElement element = processing.appendChild(QStringLiteral("disk-management"));
        element.appendChild(QStringLiteral("path")).setText(dir.filePath(QStringLiteral("backups")) + QLatin1Char('/'));
        ApplicationLog::instance()->clear();
        messages().shown.clear();
        messages().answer = QMessageBox::Yes;
        // The pages are not this test's: the dialog comes without them.
        Options::setSheetFactory([](const QString&, Options&, quint16) -> FeatureSheet* { return nullptr; });
        FeatureTaskDlg::setRunner(&answerDialog);
        dialogAnswer() = nullptr;
        dialogsShown() = 0;
        kernel = new Core::Kernel(NodeRoot::instance(), NodeRoot::instance()->kernelRoot(), &host);
        kernel->setDequeueDelay(0);
        QObject::connect(kernel, &Core::Kernel::executionOptionsComplete, [this](ProcessingOptions* task) {
            queued << QStringLiteral("%1 %2").arg(task->title()).arg(task->result(), 2, 16, QLatin1Char('0'));
        });
        Ondrel::wireProcessingKernel(*app(), kernel);
    }
    void TearDown() override
    {
        for (IFeatureCommander* commander : app()->commanders().commanders())
            commander->selectionSource = nullptr;
        TestUtil::WaitFor([this] { return kernel->isQueueEmpty() && !kernel->isExecuting(); }, 5000);
        Ondrel::wireProcessingKernel(*app(), nullptr);
        FeatureTaskDlg::setRunner(nullptr);
        Options::setSheetFactory(nullptr);
        dialogAnswer() = nullptr;
        messages().answer = QMessageBox::Ok;
        NodeRoot::setInstance(new NodeRoot(nullptr));
        Ondrel::wireNodeTree();
        Platform::SetStorageEnumerator(previousMachine);
    }

    static FakeMessagePresenter& messages() { return app()->platform().messages; }

    QString image(const QString& name, const QByteArray& script, qint64 bytes = 64 << 20)
    {
        const QString path = NodeTest::sparseFile(dir, name, bytes);
        if (!script.isEmpty())
            NodeTest::run(QStringLiteral("sfdisk"), {QStringLiteral("--no-reread"), QStringLiteral("-q"), path},
                          script);
        return path;
    }
    // 64 MiB with one FAT16 volume of 15 MiB at sector 2048 labelled OLD.
    QString fatImage(const QString& name)
    {
        const QString path = image(name, "label: dos\nstart=2048, size=30720, type=6\n");
        NodeTest::run(QStringLiteral("mkfs.fat"), {QStringLiteral("-n"), QStringLiteral("OLD"),
                                                   QStringLiteral("--offset=2048"), path, QStringLiteral("15360")});
        return path;
    }
    NodeDevice* mount(const QString& path)
    {
        NodeDevice* disk = NodeRoot::instance()->mountImage(DiskImages::Descriptor(path));
        if (disk)
            Threads::NodeTagged::runAndWait(disk, false, false);
        return disk;
    }
    NodePartition* partitionAt(NodeDevice* disk, quint64 first, bool free = false)
    {
        NodeCoreList parts;
        disk->collectPartitions(parts, 0xe);
        for (NodeCore* node : parts) {
            auto* part = dynamic_cast<NodePartition*>(node);
            if (part && part->startSector() == first && part->isPartitionKind(PartitionKind::Unallocated) == free)
                return part;
        }
        return nullptr;
    }
    // Triggers the command's shared action with the node selected.
    void trigger(const char* id, NodeCore* node)
    {
        selection.nodes = node ? NodeCoreList{node} : NodeCoreList();
        // As a view does when it takes the focus.
        for (IFeatureCommander* commander : app()->commanders().commanders())
            commander->selectionSource = &selection;
        commanders.hex->updateNodeActions(selection.nodes);
        QAction* action = commanders.hex->action(QLatin1String(id));
        ASSERT_NE(action, nullptr) << id;
        ASSERT_TRUE(action->isEnabled()) << id;
        action->trigger();
    }
    // Picks the entry of the node's popup menu, as the disk map opens it.
    bool chooseFromMenu(NodeCore* node, const QString& id, const Framework::NodeMenuSubject* subject = nullptr,
                        const QString& entryText = QString())
    {
        // The view the menu came from selects nothing this test keeps: a
        // view drops the rows of nodes a command deleted.
        selection.nodes.clear();
        for (IFeatureCommander* commander : app()->commanders().commanders())
            commander->selectionSource = &selection;
        app()->commanders().beginMenuFor(node);
        std::unique_ptr<QMenu> menu(subject ? Framework::NodeContextMenu::create(*subject, Framework::MenuPopup)
                                            : nodeContextMenu(node, Framework::MenuPopup));
        QAction* chosen = nullptr;
        std::function<void(QMenu*)> find = [&](QMenu* m) {
            for (QAction* action : m->actions()) {
                if (action->menu())
                    find(action->menu());
                else if (action->objectName() == id && (entryText.isEmpty() || action->text() == entryText))
                    chosen = action;
            }
        };
        find(menu.get());
        const bool usable = chosen && chosen->isEnabled();
        if (usable)
            chosen->trigger();
        app()->commanders().endMenu();
        return usable;
    }
    bool logHas(const QString& text) const
    {
        for (const QString& line : TestLog::logLines())
            if (line.contains(text))
                return true;
        return false;
    }
    bool waitForQueue(int tasks)
    {
        return TestUtil::WaitFor([&] { return queued.size() >= tasks; }, 30000);
    }
    // fsck.fat -n on a copy of the volume (it reads from the file's first
    // byte); empty when it found nothing wrong, else what it said.
    QString fsckFat(const QString& path, quint64 first, quint64 count)
    {
        const QString volume = dir.filePath(QStringLiteral("volume.img"));
        QFile::remove(volume);
        tool(QStringLiteral("dd"), {QStringLiteral("if=") + path, QStringLiteral("of=") + volume, QStringLiteral("bs=512"),
                                    QStringLiteral("skip=%1").arg(first), QStringLiteral("count=%1").arg(count)});
        int code = -1;
        const QString said = tool(QStringLiteral("fsck.fat"), {QStringLiteral("-n"), volume}, &code);
        return code == 0 ? QString() : said;
    }
    QString sfdisk(const QString& path) { return tool(QStringLiteral("sfdisk"), {QStringLiteral("-d"), path}); }

    QTemporaryDir dir;
    Platform::FakeStorageEnumerator machine;
    Platform::IStorageEnumerator* previousMachine = nullptr;
    HexFeaturesScope hexFeatures;
    EditorCommandersScope commanders;
    Core::KernelHost host;
    Core::Kernel* kernel = nullptr;
    Selection selection;
    QStringList queued;
};

#define REQUIRE_DISK_TOOLS()                                                                                          \
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");                                                                          \
    TOOLKIT_REQUIRE_TOOL("sgdisk", "gdisk");                                                                          \
    TOOLKIT_REQUIRE_TOOL("blkid", "util-linux");                                                                      \
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");                                                                   \
    TOOLKIT_REQUIRE_TOOL("fsck.fat", "dosfstools")

} // namespace

// Without the program's task frame the editor's disk commands stay disabled
// and say why; with it they are live, but the virtual disks and partitions,
// which have no engine, stay as they were.
TEST_F(DiskManagerCommands, TheProgramsCommanderEnablesTheOperationsThatHaveAnEngine)
{
    HexEditor::Commander bare;
    for (const char* id : {"cmdDisk_Init", "cmdPart_Create", "cmdPart_Format", "cmdPart_Resize", "cmdPart_Rename",
                           "cmdPart_Delete", "cmdPart_Active", "cmdPart_Convert", "cmdPart_ConvGPT", "cmdPart_ConvMBR",
                           "cmdPart_FT", "cmdRollback", "cmdDisk_Rollback", "cmdPart_Remove"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(bare.action(QLatin1String(id))->isEnabled());
        EXPECT_FALSE(commanders.hex->isUnavailable(QLatin1String(id)));
        EXPECT_TRUE(commanders.hex->action(QLatin1String(id))->isEnabled());
    }
    for (const char* id : {"cmdDisk_Virtual", "cmdPart_Virtual", "cmdPart_Clone"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(commanders.hex->isUnavailable(QLatin1String(id)));
        EXPECT_TRUE(commanders.hex->action(QLatin1String(id))->toolTip().contains(QStringLiteral("not available")));
    }
}

// Every command with a task dialog, canceled there: the disk keeps every
// byte, nothing is queued and the log says the task was canceled.
TEST_F(DiskManagerCommands, ACanceledDialogChangesNothing)
{
    REQUIRE_DISK_TOOLS();
    const QString path = fatImage(QStringLiteral("cancel.img"));
    const QByteArray before = md5(path);
    NodeDevice* disk = mount(path);
    ASSERT_NE(disk, nullptr);
    NodePartition* fat = partitionAt(disk, 2048);
    NodePartition* free = partitionAt(disk, 32768, true);
    ASSERT_NE(fat, nullptr);
    ASSERT_NE(free, nullptr);
    dialogAnswer() = [](Options& options) {
        // Choices made, then Cancel.
        options.createPartition.firstSector = 32768;
        options.createPartition.sectorCount = 8192;
        options.formatVolume.use = true;
        options.resizePartition.newSize = 20000;
        return 0;
    };
    const struct {
        const char* id;
        NodeCore* node;
    } cases[] = {
        {"cmdPart_Create", free}, {"cmdPart_Format", fat},   {"cmdPart_Resize", fat},      {"cmdPart_Rename", fat},
        {"cmdPart_Convert", fat}, {"cmdDisk_Init", disk},    {"cmdDisk_Rollback", disk},   {"cmdRollback", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        ApplicationLog::instance()->clear();
        const int shown = dialogsShown();
        trigger(c.id, c.node);
        EXPECT_EQ(dialogsShown(), shown + 1);
        EXPECT_TRUE(logHas(QStringLiteral("has been canceled"))) << TestLog::logLines().join('\n').toStdString();
    }
    EXPECT_TRUE(queued.isEmpty());
    EXPECT_EQ(md5(path), before);
}

// Delete asks first: No changes nothing and logs the refusal, Yes deletes
// the entry and stores the restore point in the disk's backup file.
TEST_F(DiskManagerCommands, DeleteAsksAndOnlyYesDeletes)
{
    REQUIRE_DISK_TOOLS();
    const QString path = image(QStringLiteral("delete.img"), kOnePartition);
    const QByteArray before = md5(path);
    NodeDevice* disk = mount(path);
    ASSERT_NE(disk, nullptr);
    ASSERT_NE(partitionAt(disk, 2048), nullptr);

    // Removing a partition is deleting it, asked the same way.
    messages().answer = QMessageBox::No;
    for (const char* id : {"cmdPart_Delete", "cmdPart_Remove"}) {
        SCOPED_TRACE(id);
        messages().shown.clear();
        const int declined = TestLog::logLines().filter(QStringLiteral("Deleting Partition has been declined.")).size();
        trigger(id, partitionAt(disk, 2048));
        ASSERT_FALSE(messages().shown.isEmpty());
        EXPECT_EQ(messages().shown.first().title, QStringLiteral("Delete Partition"));
        EXPECT_EQ(messages().shown.first().defaultButton, QMessageBox::NoButton);
        EXPECT_EQ(TestLog::logLines().filter(QStringLiteral("Deleting Partition has been declined.")).size(),
                  declined + 1);
        EXPECT_EQ(md5(path), before);
        EXPECT_FALSE(QFile::exists(Options::Rollback::defaultBackupFile(disk->key())));
    }

    // The node menu's entry runs the same command.
    messages().answer = QMessageBox::Yes;
    ASSERT_TRUE(chooseFromMenu(partitionAt(disk, 2048), QStringLiteral("cmdPart_Delete")));
    const QString dump = sfdisk(path);
    EXPECT_TRUE(dump.contains(QStringLiteral("label: dos")));
    EXPECT_FALSE(dump.contains(QStringLiteral("start="))) << dump.toStdString();
    EXPECT_TRUE(QFile::exists(Options::Rollback::defaultBackupFile(disk->key())));

    // A disk that is one volume has no entry to delete, even answered Yes.
    const QString whole = NodeTest::sparseFile(dir, QStringLiteral("whole.img"), 16 << 20);
    NodeTest::run(QStringLiteral("mkfs.fat"), {whole});
    const QByteArray wholeBefore = md5(whole);
    NodeDevice* floppy = mount(whole);
    ASSERT_NE(floppy, nullptr);
    ASSERT_EQ(floppy->partitionStyle(), PartitioningVolume);
    NodePartition* volume = NodeTest::firstVolume(floppy);
    ASSERT_NE(volume, nullptr);
    trigger("cmdPart_Delete", volume->driveNode());
    EXPECT_TRUE(logHas(QStringLiteral("Invalid partition."))) << TestLog::logLines().join('\n').toStdString();
    EXPECT_EQ(md5(whole), wholeBefore);
}

// The convert pair by the triggering action's name: GPT and back to MBR,
// the partition kept; the slot reached by any other action converts nothing.
TEST_F(DiskManagerCommands, ConvertToGptAndBack)
{
    REQUIRE_DISK_TOOLS();
    const QString path = image(QStringLiteral("convert.img"), kOnePartition);
    NodeDevice* disk = mount(path);
    ASSERT_NE(disk, nullptr);

    commanders.hex->triggerPartConvertTables();
    EXPECT_TRUE(logHas(QStringLiteral("Invalid command")));
    EXPECT_TRUE(sfdisk(path).contains(QStringLiteral("label: dos")));

    trigger("cmdPart_ConvGPT", disk);
    QString shown = tool(QStringLiteral("sgdisk"), {QStringLiteral("-p"), path});
    EXPECT_TRUE(shown.contains(QStringLiteral("Disk identifier (GUID)"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("2048"))) << shown.toStdString();
    EXPECT_EQ(dialogsShown(), 0) << "the conversion has no dialog";

    disk = dynamic_cast<NodeDevice*>(NodeRoot::instance()->allDevices().value(0));
    ASSERT_NE(disk, nullptr);
    ASSERT_EQ(disk->partitionStyle(), PartitioningGpt);
    // The node menus offer no conversion back on an image (its rules): the
    // editor's menu does.
    trigger("cmdPart_ConvMBR", disk);
    shown = sfdisk(path);
    EXPECT_TRUE(shown.contains(QStringLiteral("label: dos"))) << shown.toStdString();
    EXPECT_TRUE(shown.simplified().contains(QStringLiteral("start= 2048, size= 8192"))) << shown.toStdString();
}

// Set Active marks the entry bootable and is rolled back again by the
// disk's roll back to the restore point it stored.
TEST_F(DiskManagerCommands, SetActiveAndRollItBack)
{
    REQUIRE_DISK_TOOLS();
    const QString path = image(QStringLiteral("active.img"), kOnePartition);
    NodeDevice* disk = mount(path);
    ASSERT_NE(disk, nullptr);

    ASSERT_TRUE(chooseFromMenu(partitionAt(disk, 2048), QStringLiteral("cmdPart_Active")));
    EXPECT_TRUE(sfdisk(path).contains(QStringLiteral("bootable"))) << sfdisk(path).toStdString();

    disk = dynamic_cast<NodeDevice*>(NodeRoot::instance()->allDevices().value(0));
    ASSERT_NE(disk, nullptr);
    dialogAnswer() = [](Options& options) {
        options.rollback(options.device())->restorePoint = 0;
        return 1;
    };
    trigger("cmdDisk_Rollback", disk);
    ASSERT_TRUE(waitForQueue(1));
    EXPECT_TRUE(queued.last().endsWith(QStringLiteral(" 01"))) << TestLog::logLines().join('\n').toStdString();
    EXPECT_FALSE(sfdisk(path).contains(QStringLiteral("bootable"))) << sfdisk(path).toStdString();
}

// The file-table choice takes the copy from the triggering action's data:
// the menu's "FAT 2" entry makes the volume read the second FAT, the disk
// untouched; the shared action without data is refused.
TEST_F(DiskManagerCommands, FileTableCopyFromTheMenuEntry)
{
    REQUIRE_DISK_TOOLS();
    const QString path = fatImage(QStringLiteral("table.img"));
    const QByteArray before = md5(path);
    NodeDevice* disk = mount(path);
    ASSERT_NE(disk, nullptr);
    NodeDrive* drive = partitionAt(disk, 2048)->driveNode();
    ASSERT_NE(drive, nullptr);

    QAction* shared = commanders.hex->action(QStringLiteral("cmdPart_FT"));
    shared->setData(QVariant());
    trigger("cmdPart_FT", drive);
    EXPECT_TRUE(logHas(QStringLiteral("Invalid command.")));

    // The volume reports its two FATs, the first in use.
    Framework::NodeMenuSubject subject = nodeMenuSubject(drive);
    EXPECT_EQ(subject.tableCopies, 2);
    EXPECT_EQ(subject.tableInUse, 0);
    ASSERT_TRUE(chooseFromMenu(drive, QStringLiteral("cmdPart_FT"), &subject, QStringLiteral("FAT 2")));
    EXPECT_TRUE(logHas(QStringLiteral("has been successfully set to File Table #2.")))
        << TestLog::logLines().join('\n').toStdString();
    quint8 current = 0;
    ASSERT_NE(drive->volume(), nullptr);
    drive->volume()->SelectCopy(255, nullptr, &current);
    EXPECT_EQ(current, 1);
    EXPECT_EQ(nodeMenuSubject(drive).tableInUse, 1);
    EXPECT_EQ(md5(path), before);
}

// Format, resize and create-with-format go through the kernel's queue: the
// task ends there and the disk shows what the pages chose.
TEST_F(DiskManagerCommands, QueuedOperationsRunThroughTheKernel)
{
    REQUIRE_DISK_TOOLS();
    const QString path = fatImage(QStringLiteral("queued.img"));
    NodeDevice* disk = mount(path);
    ASSERT_NE(disk, nullptr);

    dialogAnswer() = [](Options& options) {
        options.formatVolume.fileSystem = FsFat;
        options.formatVolume.clusterShift = 255;
        options.formatVolume.label = QStringLiteral("NEWVOL");
        return 1;
    };
    trigger("cmdPart_Format", partitionAt(disk, 2048));
    ASSERT_TRUE(waitForQueue(1));
    EXPECT_TRUE(queued.last().endsWith(QStringLiteral(" 01"))) << queued.join('|').toStdString();
    QString shown = tool(QStringLiteral("blkid"), {QStringLiteral("-p"), QStringLiteral("-O"), QStringLiteral("1048576"), path});
    EXPECT_TRUE(shown.contains(QStringLiteral("LABEL=\"NEWVOL\""))) << shown.toStdString();
    shown = fsckFat(path, 2048, 30720);
    EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();

    disk = dynamic_cast<NodeDevice*>(NodeRoot::instance()->allDevices().value(0));
    ASSERT_NE(disk, nullptr);
    NodePartition* free = partitionAt(disk, 32768, true);
    ASSERT_NE(free, nullptr);
    dialogAnswer() = [](Options& options) {
        options.createPartition.firstSector = 32768;
        options.createPartition.sectorCount = 20480;
        options.createPartition.fileSystem = FsFat;
        options.formatVolume.use = true;
        options.formatVolume.fileSystem = FsFat;
        options.formatVolume.clusterShift = 255;
        options.formatVolume.label = QStringLiteral("MADE");
        return 1;
    };
    ASSERT_TRUE(chooseFromMenu(free, QStringLiteral("cmdPart_Create")));
    ASSERT_TRUE(waitForQueue(2));
    EXPECT_TRUE(queued.last().endsWith(QStringLiteral(" 01"))) << queued.join('|').toStdString();
    shown = sfdisk(path);
    EXPECT_TRUE(shown.simplified().contains(QStringLiteral("start= 32768, size= 20480"))) << shown.toStdString();
    shown = tool(QStringLiteral("blkid"), {QStringLiteral("-p"), QStringLiteral("-O"), QString::number(32768 * 512), path});
    EXPECT_TRUE(shown.contains(QStringLiteral("LABEL=\"MADE\""))) << shown.toStdString();
    shown = fsckFat(path, 32768, 20480);
    EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();

    // The resize engine takes no FAT volume yet: the task still ends in the
    // queue, failed, and the entry keeps its size.
    disk = dynamic_cast<NodeDevice*>(NodeRoot::instance()->allDevices().value(0));
    ASSERT_NE(disk, nullptr);
    dialogAnswer() = [](Options& options) {
        options.resizePartition.newSize = 20000;
        return 1;
    };
    trigger("cmdPart_Resize", partitionAt(disk, 2048));
    ASSERT_TRUE(waitForQueue(3)) << TestLog::logLines().join('\n').toStdString();
    EXPECT_FALSE(queued.last().endsWith(QStringLiteral(" 01"))) << queued.join('|').toStdString();
    EXPECT_TRUE(sfdisk(path).simplified().contains(QStringLiteral("start= 2048, size= 30720")));
}

// A loop disk over a file on a squashfs whose first data block is damaged:
// its first sector gives EIO, the rest reads.
struct UnreadableLoopDisk {
    QString mountPoint;
    std::unique_ptr<LoopDisk> loop;
    std::string reason;

    explicit UnreadableLoopDisk(const QTemporaryDir& dir)
    {
        const QString source = dir.filePath(QStringLiteral("src"));
        QDir().mkpath(source);
        QByteArray bytes;
        for (int i = 0; bytes.size() < (4 << 20); ++i)
            bytes += QStringLiteral("sector pattern %1\n").arg(i, 8, 10, QLatin1Char('0')).toLatin1();
        QFile file(source + QStringLiteral("/bad.img"));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes.left(4 << 20)) != (4 << 20)) {
            reason = "the image could not be written";
            return;
        }
        file.close();
        const QString squash = dir.filePath(QStringLiteral("bad.sqfs"));
        if (tool(QStringLiteral("mksquashfs"), {source, squash, QStringLiteral("-noappend"), QStringLiteral("-quiet")})
                .contains(QLatin1String("FATAL"))) {
            reason = "mksquashfs failed";
            return;
        }
        // The first compressed block follows the 96-byte superblock.
        QFile packed(squash);
        if (!packed.open(QIODevice::ReadWrite) || !packed.seek(112) || packed.write(QByteArray(64, '\xff')) != 64) {
            reason = "the squashfs image could not be damaged";
            return;
        }
        packed.close();
        mountPoint = dir.filePath(QStringLiteral("mnt"));
        QDir().mkpath(mountPoint);
        int code = -1;
        const QString said = tool(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("squashfs"),
                                                            QStringLiteral("-o"), QStringLiteral("loop,ro"), squash,
                                                            mountPoint},
                                  &code);
        if (code != 0) {
            reason = "the squashfs image could not be mounted: " + said.toStdString();
            mountPoint.clear();
            return;
        }
        loop.reset(new LoopDisk(mountPoint + QStringLiteral("/bad.img"), false));
        if (!loop->Attached())
            reason = loop->Reason();
    }
    ~UnreadableLoopDisk()
    {
        loop.reset();
        // The kernel still holds the loop device until the test's tree goes.
        if (!mountPoint.isEmpty())
            tool(QStringLiteral("umount"), {QStringLiteral("-l"), mountPoint});
    }
};

// A disk whose first sector cannot be read is not a blank one: its status
// says that the table could not be read, with the system's words, and
// Initialize asks first, naming the failure; No ends the command before its
// dialog, Yes goes on to it.
TEST_F(DiskManagerCommands, AnUnreadableTableIsShownAndInitializeAsksFirst)
{
    TOOLKIT_REQUIRE_TOOL("mksquashfs", "squashfs-tools");
    TOOLKIT_REQUIRE_TOOL("losetup", "mount");
    TOOLKIT_REQUIRE(geteuid() == 0, "loop devices and mounts need root");
    UnreadableLoopDisk unreadable(dir);
    TOOLKIT_REQUIRE(unreadable.reason.empty(), unreadable.reason);
    CDevice* device = unreadable.loop->Open(NodeRoot::instance()->kernelRoot());
    ASSERT_NE(device, nullptr);
    NodeDevice* disk = NodeRoot::instance()->deviceNode(device);
    if (!disk)
        disk = NodeRoot::instance()->addDevice(device);
    ASSERT_NE(disk, nullptr);
    Threads::NodeTagged::runAndWait(disk, false, false);

    EXPECT_EQ(device->GetTableReadError(), int(ErrorIoDevice));
    const QString failure = GenericError::systemErrorText(ErrorIoDevice);
    EXPECT_EQ(disk->text(NodePropertyId::Status), QStringLiteral("Ready, Partition Table Unreadable: %1").arg(failure));

    messages().answer = QMessageBox::No;
    trigger("cmdDisk_Init", disk);
    ASSERT_EQ(messages().shown.size(), 1);
    EXPECT_EQ(messages().shown[0].title, QStringLiteral("Initialize Disk"));
    EXPECT_TRUE(messages().shown[0].text.contains(QStringLiteral("could not be read: %1").arg(failure)))
        << messages().shown[0].text.toStdString();
    EXPECT_EQ(dialogsShown(), 0);

    messages().answer = QMessageBox::Yes;
    dialogAnswer() = [](Options&) { return 0; };
    trigger("cmdDisk_Init", disk);
    EXPECT_EQ(messages().shown.size(), 2);
    EXPECT_EQ(dialogsShown(), 1);
}

// A blank disk initialised through its dialog gets an MBR.
TEST_F(DiskManagerCommands, InitializeABlankDisk)
{
    REQUIRE_DISK_TOOLS();
    const QString path = image(QStringLiteral("blank.img"), QByteArray(), 16 << 20);
    NodeDevice* disk = mount(path);
    ASSERT_NE(disk, nullptr);
    dialogAnswer() = [](Options& options) {
        options.initializeDisk.style = PartitioningMbr;
        options.initializeDisk.clearTable = true;
        return 1;
    };
    trigger("cmdDisk_Init", disk);
    EXPECT_EQ(dialogsShown(), 1);
    EXPECT_TRUE(sfdisk(path).contains(QStringLiteral("label: dos"))) << sfdisk(path).toStdString();
}
