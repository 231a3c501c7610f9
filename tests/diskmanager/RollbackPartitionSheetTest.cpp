// The rollback page over disk image files and disks the machine lists: the
// restore points newest first
// with their names and details, the chosen point, what each choice of a
// backup file does (and that nothing of it happens before OK), another
// disk's file refused, the disk list with file names made from device keys,
// and rollbacks run from the dialog through the task queue to each restore
// point, compared with dd snapshots.

#include "../processing/PageTestSupport.h"
#include "../processing/TaskQueueTestSupport.h"

#include "Kernel/CPartMan.h"
#include "Kernel/CPartition.h"
#include "NodeProperties.h"
#include "DiskImageDescriptor.h"
#include "NodeRoot.h"
#include "PathEditCtrl.h"
#include "ProcessingResources.h"
#include "Property.h"
#include "SettingsXml.h"
#include "SolutionNoteCtrl.h"
#include "Themes.h"
#include "diskmanager/DiskManagerOptions.h"
#include "diskmanager/RollbackPartitionSheet.h"
#include "tasks/FeatureTaskDlg.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include <functional>
#include <gtest/gtest.h>

using DiskManager::Options;
using DiskManager::RollbackPartitionSheet;
using Action = RollbackPartitionSheet::FileAction;

namespace {

constexpr quint16 kRollbackWord = SheetAttr::TaskDialog | SheetAttr::HeaderDescription | SheetAttr::TaskStep;
// The two group bits are what turn the same page from rollback into backup mode; isBackupMode is
// checked with both words below.
constexpr quint16 kBackupWord = kRollbackWord | SheetAttr::GroupTitled | SheetAttr::GroupCheckable;
constexpr quint64 MiB = 1 << 20;

QByteArray bytesOf(const QString& path)
{
    // A file that is missing or cannot be opened reads as an empty array.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A missing widget is reported by its object name and null is returned, since ASSERT_ needs a
// function returning void.
template <typename T>
T* child(QWidget* page, const char* name)
{
    T* found = page->findChild<T*>(QLatin1String(name));
    EXPECT_TRUE(found) << name;
    return found;
}

// The first column from top to bottom, so one comparison covers the texts, their number and their
// order.
QStringList column0(QTreeWidget* tree)
{
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        texts << tree->topLevelItem(i)->text(0);
    return texts;
}

TEST(RollbackPageTexts, NamesAndDetailsOfEachKind)
{
    // A resize record holds four 64-bit numbers, low byte first, at offsets 0, 8, 16 and 24: old
    // start, old length, new start, new length. For example 40960 is 0xA000, so byte 8 is 0x00 and
    // byte 9 is 0xA0. The file system code and the clear-boot flag follow as single bytes at 32
    // and 33.
    PartManJob resize;
    resize.kind = PartManResizePartition;
    resize.time = QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30));
    const quint64 values[] = {2048, 40960, 2048, 61440};
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 8; ++b)
            resize.parameters[size_t(i * 8 + b)] = char(values[i] >> (8 * b));
    resize.parameters[32] = 7;
    resize.parameters[33] = 1;
    // The client record is laid out differently: the sector at offset 0 (0x10 is 16), the size in
    // bytes at offset 8 with its low byte first (0x34, 0x12 make 0x1234, or 4660), and the
    // device-update flag at 12.
    PartManJob client;
    client.kind = PartManClientData;
    client.parameters[0] = 0x10;
    client.parameters[8] = char(0x34);
    client.parameters[9] = char(0x12);
    client.parameters[12] = 1;
    // The first number after the known kinds, which run from 0 to 11.
    PartManJob unknown;
    unknown.kind = 12;

    // Kinds 1 and 3 share one name. The rows for 12 and -1 lie just outside the range on both
    // sides and must get the fallback name instead of reading past a table.
    const struct {
        int kind;
        const char* name;
    } names[] = {{0, "Disk Initialized (MBR)"}, {1, "Disk Initialized (GPT)"}, {2, "Disk Initialized with One Partition"},
                 {3, "Disk Initialized (GPT)"}, {4, "Converted from GPT to MBR"}, {5, "Converted from MBR to GPT"},
                 {6, "Partition Created"},      {7, "Partition Restored"},       {8, "Partition Deleted"},
                 {9, "Partition set Active"},   {10, "Client Data Written"},      {11, "Partition Resized"},
                 {12, "Unknown Partition Job"}, {-1, "Unknown Partition Job"}};
    for (const auto& c : names) {
        EXPECT_EQ(RollbackPartitionSheet::restorePointName(c.kind), QLatin1String(c.name)) << c.kind;
        // The icon is null exactly for the kinds outside 0 to 11, so a known kind without an icon
        // fails as well.
        EXPECT_EQ(RollbackPartitionSheet::restorePointIcon(c.kind).isNull(), c.kind < 0 || c.kind > 11) << c.kind;
    }
    const struct {
        const PartManJob& point;
        const char* shows;
    } details[] = {
        {resize, "First Sector: <b>2048</b>; <br>Total Sectors: <b>40960</b>; <br>New First Sector: <b>2048</b>; "
                 "<br>New Total Sectors: <b>61440</b>; <br>File System Code: <b>7</b>; Clear Boot: <b>1</b>; "},
        {client, "Data written at offset, sector: <b>16</b>; <br>Total size written, bytes: <b>4660</b>; <br>Device "
                 "Update: <b>1</b>; "},
        {unknown, "Unknown restore point!"},
    };
    for (const auto& c : details) {
        // Only the two ends of the text are compared. The formatted date in between is left out,
        // so the test does not depend on how dates are written.
        const QString text = RollbackPartitionSheet::restorePointDetails(c.point);
        EXPECT_TRUE(text.startsWith(QLatin1String("Date: <b>"))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QLatin1String(c.shows))) << text.toStdString();
    }
}

// Disk images and disks the machine lists (image files behind them, each
// with a model and serial of its own), a task queue over them, and the
// backup folder in the test's own folder.
struct RollbackPage : ::testing::Test {
    // Holds the images, their dd copies and the backup files. Being the first member it is
    // destroyed last, after the objects that may still have those files open.
    QTemporaryDir dir;
    Platform::FakeStorageEnumerator machine;
    // The enumerator that was in place before the test, put back in TearDown.
    Platform::IStorageEnumerator* previous = nullptr;
    // Not owned here: the instance belongs to NodeRoot and goes with destroyInstance.
    NodeRoot* root = nullptr;
    TaskQueueTest::TestHost host;
    std::unique_ptr<Core::Kernel> kernel;
    std::unique_ptr<TaskQueueTest::Recorder> recorder;
    QString folder;

    void SetUp() override
    {
        TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
        registerProcessingResources();
        ProcessingTest::clearLogAndBoxes();
        ProcessingTest::boxes().answer = QMessageBox::Ok;
        // The fake enumerator has to be in place before the root is built, so that the root lists
        // the disks of this test and not those of the real machine.
        previous = Platform::SetStorageEnumerator(&machine);
        NodeRoot::setInstance(new NodeRoot(CreateRoot()));
        root = NodeRoot::instance();
        // The queue is built on the root, so it can only come after it. With no dequeue delay, a
        // queued task starts without an extra wait.
        kernel.reset(new Core::Kernel(root, root->kernelRoot(), &host));
        kernel->setDequeueDelay(0);
        recorder.reset(new TaskQueueTest::Recorder(*kernel));
        folder = dir.filePath(QStringLiteral("backups"));
        // Creates the settings levels that are missing, then drops old backup and path entries, so
        // the folder set here is the only one the page can find. The tests compare default file
        // names with it.
        SettingsXmlElement processing = SettingsXml::instance()->root().child(QStringLiteral("processing"));
        if (processing.isNull())
            processing = SettingsXml::instance()->root().appendChild(QStringLiteral("processing"));
        SettingsXmlElement element = processing.child(QStringLiteral("disk-management"));
        if (element.isNull())
            element = processing.appendChild(QStringLiteral("disk-management"));
        element.removeChildren(QStringLiteral("backup"));
        element.removeChildren(QStringLiteral("path"));
        element.appendChild(QStringLiteral("path")).setText(folder + QLatin1Char('/'));
    }
    void TearDown() override
    {
        // The file chooser, dialog script and sheet factory are global and would reach into the
        // next test. The queue goes before the root it points to, and the old enumerator returns
        // only once the root is gone.
        PathEditCtrl::setChooser(nullptr);
        PageTest::endDialogScript();
        Options::setSheetFactory(nullptr);
        kernel.reset();
        NodeRoot::destroyInstance();
        Platform::SetStorageEnumerator(previous);
        ProcessingTest::boxes().answer = QMessageBox::Ok;
    }
    // A 16 MiB disk file with one partition, listed as the machine's disk.
    QString addDisk(const QString& name, quint16 number, quint64 mib = 16)
    {
        // Writes the file and adds its record to the fake machine. The root knows nothing of the
        // disk until refresh() is called.
        const QString path = NodeTest::sparseFile(dir, name + QStringLiteral(".img"), qint64(mib * MiB));
        NodeTest::run(QStringLiteral("sfdisk"), {QStringLiteral("--no-reread"), QStringLiteral("-q"), path},
                      "label: dos\nstart=2048, size=4096, type=83\n");
        Platform::DiskRecord disk;
        disk.name = name;
        disk.node = path;
        disk.number = number;
        disk.sizeBytes = mib * MiB;
        // The name goes into the model so that disk() can find the device again by its product
        // name, and each disk differs in model and serial.
        disk.model = QStringLiteral("Model %1").arg(name);
        disk.serial = "SER" + name.toLatin1();
        // The Windows form of a device name, backslashes included; the disk list test checks that
        // none of them reaches the name of a backup file.
        disk.logicalName = QStringLiteral("\\\\.\\PhysicalDrive%1").arg(number);
        machine.disks << disk;
        return path;
    }
    // A disk image file with one partition, mounted: the kernel writes its
    // tables (a listed disk of the machine would need the system to read
    // them again).
    NodeDevice* mountDisk(const QString& name, quint64 mib = 16)
    {
        // The partition fills sectors 2048 to 6143 of a disk with at least 32,768, which leaves
        // room for the two that makeRestorePoints adds at 8192 and 12288.
        const QString path = NodeTest::sparseFile(dir, name + QStringLiteral(".img"), qint64(mib * MiB));
        NodeTest::run(QStringLiteral("sfdisk"), {QStringLiteral("--no-reread"), QStringLiteral("-q"), path},
                      "label: dos\nstart=2048, size=4096, type=83\n");
        return root->mountImage(DiskImages::Descriptor(path));
    }
    QString imageOf(const QString& name) const { return dir.filePath(name + QStringLiteral(".img")); }
    void refresh()
    {
        // The root's own first scan has to be over before another is asked for. The spy is created
        // before the call, so a signal sent early is not missed.
        ASSERT_TRUE(TestUtil::WaitFor([&] { return root->kernelRoot()->IsInitFinished(); }, 20000));
        QSignalSpy completed(root, &NodeRoot::refreshCompleted);
        root->refreshStorages(2);
        ASSERT_TRUE(TestUtil::WaitFor([&] { return completed.count() == 1; }, 20000));
    }
    NodeDevice* disk(const QString& name) const
    {
        // Takes the first device whose product name contains the name, so the names used in a test
        // must not contain one another. A disk that is not listed gives null.
        for (NodeDevice* device : root->allDevices())
            if (device->text(NodePropertyId::ProductName).contains(name))
                return device;
        return nullptr;
    }
    // Three changes (created, created, set active), each followed by a dd
    // copy of the disk: snapshot i is the disk as rolling back to point i
    // leaves it.
    QStringList makeRestorePoints(NodeDevice* device, const QString& image)
    {
        // Three changes give three restore points but four snapshots, one before each change and
        // one at the end. Thus snapshots[1] has the first new partition but not the second, and
        // last() is the disk as it stands when this returns. Without a writer the list is empty.
        QStringList snapshots;
        CPartMan* writer = device->partMan();
        EXPECT_TRUE(writer);
        if (!writer)
            return snapshots;
        int error = 0;
        // The number of copies so far names the next one, so the files end in .0 to .3 and match
        // their place in the list.
        const auto snapshot = [&] {
            const QString copy = image + QStringLiteral(".%1").arg(snapshots.size());
            NodeTest::run(QStringLiteral("dd"), {QStringLiteral("if=") + image, QStringLiteral("of=") + copy,
                                                 QStringLiteral("bs=1M"), QStringLiteral("status=none")});
            snapshots << copy;
        };
        snapshot();
        EXPECT_EQ(writer->CreatePartition(8192, 2048, 0x83, false, nullptr, &error), KernelErrorValid);
        snapshot();
        // Receives the second new partition, which SetActivePartition needs.
        CPartition* made = nullptr;
        EXPECT_EQ(writer->CreatePartition(12288, 2048, 0x83, false, &made, &error), KernelErrorValid);
        snapshot();
        EXPECT_TRUE(made);
        if (made) {
            EXPECT_EQ(writer->SetActivePartition(made, &error), KernelErrorValid) << writer->GetLastMessage().toStdString();
        }
        snapshot();
        return snapshots;
    }
    static bool same(const QString& a, const QString& b)
    {
        QProcess cmp;
        // cmp ends with 0 only for equal contents, so a difference, an unreadable file, a tool
        // that does not start and a timeout all count as not the same.
        cmp.start(QStringLiteral("cmp"), {a, b});
        return cmp.waitForFinished(30000) && cmp.exitStatus() == QProcess::NormalExit && cmp.exitCode() == 0;
    }
    // Answers the page's file dialog with these paths, one per opening; empty once they run out.
    static void answerFiles(QStringList paths, QList<PathEditCtrl::Choice>* asked = nullptr)
    {
        // The chooser stays installed after this function returns, so the list lives in shared
        // memory that the lambda keeps alive. The pointer also lets the lambda, whose captures are
        // const, take paths off it. The list behind asked is the caller's and must last as long as
        // the chooser is used.
        auto queue = std::make_shared<QStringList>(std::move(paths));
        PathEditCtrl::setChooser([queue, asked](QWidget*, const PathEditCtrl::Choice& choice) {
            if (asked)
                asked->append(choice);
            // An empty path is what a user's Cancel gives, which ends a page that keeps reopening
            // the chooser after a refusal.
            return queue->isEmpty() ? QString() : queue->takeFirst();
        });
    }
};

// Newest first; choosing a point greys it and the newer ones, selects its
// index and names it in the status; the details show its parameters.
TEST_F(RollbackPage, HistoryNewestFirstAndTheChosenPoint)
{
    NodeDevice* device = mountDisk(QStringLiteral("a"));
    ASSERT_TRUE(device);
    makeRestorePoints(device, imageOf(QStringLiteral("a")));
    Options options(device, nullptr, Options::RollbackMask);
    RollbackPartitionSheet page(options, kRollbackWord);
    page.readOptions();
    EXPECT_FALSE(page.isBackupMode());
    EXPECT_EQ(page.title(true), "Rollback partition/disk backup");
    EXPECT_FALSE(child<QListWidget>(&page, "listDevices")->isVisibleTo(&page)) << "the disk is given";
    auto* tree = child<QTreeWidget>(&page, "treeRollbackHistory");
    // The active flag was set last and so comes first; the two creations have the same name and
    // are told apart only by their details.
    EXPECT_EQ(column0(tree), QStringList({"Partition set Active", "Partition Created", "Partition Created"}));
    EXPECT_EQ(tree->headerItem()->text(2), "Status");

    QString message;
    // Without a chosen point there is nothing to roll back to, so the page reports an error and
    // not just a warning.
    EXPECT_TRUE(page.completeStatus(message) & WidgetStatus::Error);
    EXPECT_EQ(message, "Select any modification that was made to the selected disk to rollback to selected point; ");

    // Rows and points count in opposite directions: with three points, row r is point 2 - r. The
    // middle row is point 1 either way, and rows 0 and 1, the changes a rollback would undo, turn
    // grey while row 2 stays as it was.
    tree->setCurrentItem(tree->topLevelItem(1));
    EXPECT_EQ(page.selectedPoint(), 1);
    const QColor grey = ThemePalette::current().color(QStringLiteral("text/disabled"));
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(tree->topLevelItem(p)->foreground(0).color() == grey, p <= 1) << p;
    auto* details = child<QGroupBox>(&page, "groupBox");
    EXPECT_TRUE(details->isVisibleTo(&page));
    EXPECT_EQ(details->title(), "Action: Partition Created");
    // Sector 12288 shows that this is the second creation; the first, under the same name, was at
    // 8192.
    EXPECT_TRUE(child<QLabel>(&page, "lblJobInfo")->text().contains("Partition created at sector: <b>12288</b>; "));
    message.clear();
    EXPECT_EQ(page.completeStatus(message) & WidgetStatus::MessageBits, WidgetStatus::Ok);
    EXPECT_TRUE(message.startsWith(QStringLiteral("All changes made to device <b>%1</b> will be reverted to "
                                                  "modification <b>'Partition Created'</b>, made at <b>")
                                       .arg(device->text(NodePropertyId::ProductName))))
        << message.toStdString();

    // OK hands the point over; a rollback page keeps no backup use.
    page.writeOptions();
    // The point reaches the job through writeOptions, and use stays off because this page only
    // rolls back.
    EXPECT_EQ(page.job()->restorePoint, 1);
    EXPECT_FALSE(page.job()->use);

    // In backup mode an entry shows its details but chooses nothing.
    Options backup(device, nullptr, Options::RollbackMask);
    // A second page over the same disk, with options of its own so that the point chosen above
    // cannot carry over.
    RollbackPartitionSheet backupPage(backup, kBackupWord);
    backupPage.readOptions();
    EXPECT_TRUE(backupPage.isBackupMode());
    EXPECT_EQ(backupPage.title(true), "Backup changes");
    auto* backupTree = child<QTreeWidget>(&backupPage, "treeRollbackHistory");
    // The selection here is only for reading the details, so the job must still hold -1, no point,
    // after writeOptions.
    backupTree->setCurrentItem(backupTree->topLevelItem(2));
    backupPage.writeOptions();
    EXPECT_EQ(backupPage.job()->restorePoint, -1);
    // Unchecking the group turns the backup off. That is allowed, so the status is a warning and
    // not an error.
    child<QGroupBox>(&backupPage, "groupDefault")->setChecked(false);
    message.clear();
    EXPECT_EQ(backupPage.completeStatus(message) & WidgetStatus::MessageBits, WidgetStatus::Warning);
    EXPECT_EQ(message, "No changes to selected disk/partition will be stored in backup file; ");
}

// What each choice of a file marks, that nothing changes before OK (the
// Cancel of the dialog), and what OK then does.
TEST_F(RollbackPage, FileChoicesTakeEffectOnlyOnOk)
{
    // A and D have the same size and the same tables, while B is larger. That makes B's file
    // belong to another disk by its identity, and D's file a case that only the hash can tell.
    NodeDevice* diskA = mountDisk(QStringLiteral("a"));
    NodeDevice* diskB = mountDisk(QStringLiteral("b"), 24);
    NodeDevice* diskD = mountDisk(QStringLiteral("d"));
    ASSERT_TRUE(diskA && diskB && diskD);
    const QString imageA = imageOf(QStringLiteral("a"));
    const QString imageD = imageOf(QStringLiteral("d"));
    makeRestorePoints(diskA, imageA);
    makeRestorePoints(diskB, imageOf(QStringLiteral("b")));
    makeRestorePoints(diskD, imageD);
    int error = 0;
    const QString own = dir.filePath(QStringLiteral("own.bkp"));
    const QString other = dir.filePath(QStringLiteral("other.bkp"));
    const QString changed = dir.filePath(QStringLiteral("changed.bkp"));
    const QString junk = dir.filePath(QStringLiteral("junk.bkp"));
    const QString fresh = dir.filePath(QStringLiteral("fresh.bkp"));
    // Saved while A has all three points, so this file keeps holding three after the disk's own
    // list is cut to one.
    ASSERT_EQ(diskA->partMan()->SaveBackup(own, QStringLiteral("Tool"), QByteArray(20, '\x5a'), &error), KernelErrorValid);
    ASSERT_EQ(diskB->partMan()->SaveBackup(other, QString(), QByteArray(), &error), KernelErrorValid);
    // Disk A's and D's tables: same size, same first partition; D's file no
    // longer matches D once its table changed behind the writer's back.
    ASSERT_EQ(diskD->partMan()->SaveBackup(changed, QString(), QByteArray(), &error), KernelErrorValid);
    {
        QFile file(imageD);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // In the MBR the partition table starts at byte 446 with 16 bytes to an entry, and the
        // type is at offset 4. This is byte 498, the type of the fourth entry. It is written to
        // the image file directly, so D's saved file no longer fits the sectors on the disk.
        file.seek(446 + 16 * 3 + 4);
        file.putChar('\x07');
    }
    {
        QFile file(junk);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Long enough to be read, but with none of the structure of a backup file.
        file.write(QByteArray(4096, '\x11'));
    }
    // The disk's own records since a restart: the file holds more.
    diskA->partMan()->TruncateRestorePoints(1);

    // The files that must stay as they are until OK. The new file is not among them, because for
    // it the rule is that it does not exist yet.
    const QStringList files = {own, other, changed, junk};
    QList<QByteArray> before;
    for (const QString& file : files)
        before << bytesOf(file);
    const QByteArray imageBefore = bytesOf(imageA);

    // Each row gives the page's mode, the path the chooser returns, the answer to the message box,
    // how many boxes appear and the action left pending. A row with afterOk goes on to press OK;
    // the refused and cancelled ones have null there and end with nothing changed.
    const struct {
        const char* what;
        bool backup;
        QStringList chosen;
        QList<QMessageBox::StandardButton> answers;
        int boxes;
        Action pending;
        std::function<void(RollbackPartitionSheet&)> afterOk;
    } rows[] = {
        {"backup: a new file", true, {fresh}, {}, 0, Action::UseNew,
         [&](RollbackPartitionSheet& page) {
             EXPECT_EQ(page.job()->backupPath, fresh);
             EXPECT_EQ(page.job()->result(), 0x82) << "made by the next save";
             EXPECT_FALSE(QFile::exists(fresh));
             // Choosing a new file reads nothing in, so the disk keeps the one point left by the
             // truncation.
             EXPECT_EQ(diskA->partMan()->GetRestorePoints().size(), 1);
         }},
        {"backup: this disk's file, No (the default) loads it", true, {own}, {QMessageBox::No}, 1, Action::Load,
         [&](RollbackPartitionSheet& page) {
             // OK loads the file: its comment comes over, and its three points replace the single
             // one the disk had.
             EXPECT_EQ(page.job()->backupPath, own);
             EXPECT_EQ(page.job()->result(), 0x81);
             EXPECT_EQ(page.job()->comment, "Tool");
             EXPECT_EQ(diskA->partMan()->GetRestorePoints().size(), 3);
         }},
        {"backup: Cancel opens the chooser again", true, {own}, {QMessageBox::Cancel}, 1, Action::Keep, nullptr},
        {"rollback: this disk's file is read, not asked about", false, {own}, {}, 0, Action::Load,
         [&](RollbackPartitionSheet& page) {
             EXPECT_EQ(page.job()->backupPath, own);
             // The loop chose the bottom row of three, which is the oldest point, number 0.
             EXPECT_EQ(page.job()->restorePoint, 0);
             EXPECT_EQ(diskA->partMan()->GetRestorePoints().size(), 3);
         }},
        {"another disk's file: refused by its identity", true, {other}, {QMessageBox::Ok}, 1, Action::Keep, nullptr},
        {"a file whose sectors changed since: refused by the hash", false, {changed}, {QMessageBox::Ok}, 1,
         Action::Keep, nullptr},
        {"not a backup file", false, {junk}, {QMessageBox::Ok}, 1, Action::Keep, nullptr},
        // Last: it rewrites this disk's file.
        {"backup: this disk's file, Yes replaces it at the next save", true, {own}, {QMessageBox::Yes}, 1,
         Action::Overwrite,
         [&](RollbackPartitionSheet& page) {
             EXPECT_EQ(page.job()->backupPath, own);
             // OK alone leaves the old file whole with its three points. Only saveBackup writes it
             // again, and then with the single point the disk has now.
             EXPECT_EQ(bytesOf(own), before[0]) << "not deleted";
             EXPECT_EQ(diskA->partMan()->GetRestorePoints().size(), 1);
             page.job()->saveBackup();
             QVector<PartManJob> stored;
             // Reads the points back from the file itself instead of asking the writer; the
             // outputs not needed here are passed as null.
             ASSERT_EQ(ReadPartitionBackup(dynamic_cast<cKernelRoot*>(root->kernelRoot()), own, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, &stored, nullptr, nullptr),
                       KernelErrorValid);
             EXPECT_EQ(stored.size(), 1);
         }},
    };
    const QString defaultFile = Options::Rollback::defaultBackupFile(diskA->key());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Earlier rows may have loaded three points into A, so each row starts again from one.
        diskA->partMan()->TruncateRestorePoints(1);
        // D's file is checked against D.
        NodeDevice* target = row.chosen.first() == changed ? diskD : diskA;
        Options options(target, nullptr, Options::RollbackMask);
        auto page = std::make_unique<RollbackPartitionSheet>(options, row.backup ? kBackupWord : kRollbackWord);
        page->readOptions();
        // One for A after the truncation, but three for D, whose list is not cut. Hence the count
        // is compared with itself and not with a fixed number.
        const int pointsBefore = target->partMan()->GetRestorePoints().size();
        // Clears what the row before left behind, so that the boxes counted below belong to this
        // row. The answer is set after it and is given to whatever box appears; no row expects
        // more than one.
        ProcessingTest::clearLogAndBoxes();
        auto answers = std::make_shared<QList<QMessageBox::StandardButton>>(row.answers);
        QList<PathEditCtrl::Choice> asked;
        answerFiles(row.chosen, &asked);
        ProcessingTest::boxes().answer = answers->isEmpty() ? QMessageBox::Ok : answers->first();
        // Calls the browse handler directly. It returns once a file is taken or the chooser is
        // cancelled, so the results can be checked at once.
        child<PathEditCtrl>(page.get(), "pathBackupFile")->onBrowse();

        ASSERT_EQ(ProcessingTest::boxes().shown.size(), row.boxes);
        if (row.boxes) {
            const auto& box = ProcessingTest::boxes().shown.first();
            EXPECT_EQ(box.title, "Device Partition Backup File");
            // Only the question whether to replace a file has a Yes button; the refusals just
            // offer OK.
            if (box.buttons & QMessageBox::Yes) {
                EXPECT_EQ(box.defaultButton, QMessageBox::No) << "the question's default changes nothing";
            }
        }
        // After a refusal or Cancel the chooser opens a second time. The row has only one path, so
        // the second opening gets an empty one and the page gives up with Keep.
        EXPECT_EQ(asked.size(), row.pending == Action::Keep ? 2 : 1) << "refused: the chooser opens again";
        EXPECT_EQ(asked.first().mode, row.backup ? 0 : 1);
        EXPECT_EQ(page->pendingAction(), row.pending);
        // The page shows the three points of the file while the disk itself still has one, which
        // is checked a few lines further down.
        if (row.pending == Action::Load) {
            EXPECT_EQ(page->shownRestorePoints().size(), 3) << "the file's points, shown before OK";
            EXPECT_EQ(child<QTreeWidget>(page.get(), "treeRollbackHistory")->topLevelItemCount(), 3);
        }
        if (row.pending == Action::Load && !row.backup) {
            // Chooses the oldest point from the file's list, so the row's afterOk can check that a
            // point known only from the file reaches the job.
            auto* tree = child<QTreeWidget>(page.get(), "treeRollbackHistory");
            tree->setCurrentItem(tree->topLevelItem(2));
            EXPECT_EQ(page->selectedPoint(), 0);
        }
        // Nothing has changed yet: this is what Cancel leaves.
        for (int i = 0; i < files.size(); ++i)
            EXPECT_EQ(bytesOf(files[i]), before[i]) << files[i].toStdString();
        EXPECT_FALSE(QFile::exists(fresh));
        EXPECT_EQ(target->partMan()->GetRestorePoints().size(), pointsBefore);
        // The path also waits for OK: until then the job keeps the disk's default file, whatever
        // was picked in the chooser.
        EXPECT_EQ(page->job()->backupPath, Options::Rollback::defaultBackupFile(target->key()));
        EXPECT_EQ(bytesOf(imageA), imageBefore);

        if (row.afterOk) {
            page->writeOptions();
            row.afterOk(*page);
        }
    }
    // Compared up to and including the slash, so a folder whose name merely begins the same way
    // does not pass.
    EXPECT_EQ(defaultFile.left(folder.size() + 1), folder + QLatin1Char('/'));
}

// Rollback mode without a disk lists the machine's disks; choosing one takes
// its job, whose default file lies in the backup folder whatever the key.
TEST_F(RollbackPage, DiskListAndFileNamesFromKeys)
{
    addDisk(QStringLiteral("sdb"), 1);
    addDisk(QStringLiteral("sdc"), 2);
    // The two disks only appear in the root after this.
    refresh();
    NodeDevice* second = disk(QStringLiteral("sdc"));
    ASSERT_TRUE(second);
    Options options(nullptr, nullptr, Options::RollbackMask);
    RollbackPartitionSheet page(options, kRollbackWord);
    page.readOptions();
    auto* list = child<QListWidget>(&page, "listDevices");
    EXPECT_TRUE(list->isVisibleTo(&page));
    ASSERT_EQ(list->count(), 2);
    // The options were built without a device, and reading them into the page picks the first
    // disk.
    EXPECT_EQ(options.device(), disk(QStringLiteral("sdb"))) << "the first disk is chosen";
    list->setCurrentRow(1);
    // The choice reaches the options at once and the job follows; unlike the file choices it does
    // not wait for writeOptions.
    EXPECT_EQ(options.device(), second);
    EXPECT_EQ(page.job()->device(), second);
    const QString shown = child<PathEditCtrl>(&page, "pathBackupFile")->location();
    // The whole folder is compared and then the name, because a separator taken over from a device
    // key would lead the file out of the backup folder.
    EXPECT_EQ(QFileInfo(shown).absolutePath(), folder);
    EXPECT_FALSE(QFileInfo(shown).fileName().contains(QLatin1Char('\\')));
    EXPECT_NE(QFileInfo(shown).completeBaseName(), QStringLiteral(".."));
    QString message;
    // Neither disk has a restore point yet, so choosing one of them is not enough for OK.
    EXPECT_TRUE(page.completeStatus(message) & WidgetStatus::Error);

    // The summary row of the dialog.
    PropertyItem summary;
    // fillProperties returns the row it adds, with three entries under it. The last reads "Not
    // set" as no point has been chosen.
    PropertyItem* row = page.fillProperties(&summary);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value, "Yes");
    ASSERT_EQ(row->size(), 3);
    EXPECT_EQ(row->at(2)->value, "Not set");
}

// The whole road as a user takes it, to each restore point, and once from
// a backup file after a restart: the dialog's Cancel leaves the disk as it
// is, OK and the queued rollback leave it as dd copied it then.
TEST_F(RollbackPage, RollbackThroughTheDialogToEachPoint)
{
    TOOLKIT_REQUIRE_TOOL("cmp", "diffutils");
    Options::setSheetFactory([](const QString& name, Options& options, quint16 attributes) {
        return name == QLatin1String("DiskManager::RollbackPartitionSheet")
                   ? static_cast<FeatureSheet*>(new RollbackPartitionSheet(options, attributes))
                   : nullptr;
    });
    PageTest::beginDialogScript();
    // Points 0 to 2 from the disk's own records, then point 1 again with the records gone and only
    // the backup file to read them from.
    const struct {
        int point;
        bool fromFile;
    } runs[] = {{0, false}, {1, false}, {2, false}, {1, true}};
    QStringList images;
    for (int r = 0; r < 4; ++r) {
        const auto& run = runs[r];
        SCOPED_TRACE(r);
        // Each run has a disk of its own, since a rollback rewrites the tables and drops points
        // that the next run would need.
        NodeDevice* device = mountDisk(QStringLiteral("run%1").arg(r));
        ASSERT_TRUE(device);
        images << imageOf(QStringLiteral("run%1").arg(r));
        const QStringList snapshots = makeRestorePoints(device, images[r]);
        const QString file = dir.filePath(QStringLiteral("saved%1.bkp").arg(r));
        if (run.fromFile) {
            int error = 0;
            ASSERT_EQ(device->partMan()->SaveBackup(file, QString(), QByteArray(), &error), KernelErrorValid);
            // Leaves the writer without any points, as after a restart, so the list in the dialog
            // can come only from the file saved just above.
            device->partMan()->TruncateRestorePoints(0);
        }
        // Cancel comes first and on the same disk, so the accepted pass also shows that the
        // cancelled one left nothing behind that would disturb it.
        for (bool accept : {false, true}) {
            SCOPED_TRACE(accept);
            // New for each pass: a cancelled job is deleted below, and an accepted one is handed
            // to perform.
            auto* options = new Options(DiskManager::Operation::Rollback, device);
            answerFiles(run.fromFile ? QStringList{file} : QStringList());
            PageTest::dialogScript() = [&](FeatureTaskDlg& dialog) {
                auto* page = dialog.findChild<RollbackPartitionSheet*>();
                EXPECT_TRUE(page);
                if (!page)
                    return 0;
                dialog.resize(900, 560);
                dialog.show();
                // Has to come before the tree is read, because in this run the disk has no points
                // and the rows appear only once the file is chosen.
                if (run.fromFile)
                    child<PathEditCtrl>(page, "pathBackupFile")->onBrowse();
                auto* tree = child<QTreeWidget>(page, "treeRollbackHistory");
                EXPECT_EQ(tree->topLevelItemCount(), 3);
                // The newest point is on top, so point 0 is row 2 and point 2 is row 0.
                tree->setCurrentItem(tree->topLevelItem(2 - run.point));
                QCoreApplication::processEvents();
                auto* ok = dialog.buttonBox()->button(QDialogButtonBox::Ok);
                EXPECT_TRUE(ok->isEnabled());
                if (accept && r == 3)
                    PageTest::keepShot(dialog, QStringLiteral("rollback"), QSize(900, 560));
                if (accept)
                    dialog.accept();
                else
                    dialog.reject();
                return dialog.result();
            };
            const int accepted = options->execTaskDialog(FeatureSheetAttr(0x4004));
            EXPECT_EQ(accepted, accept ? 1 : 0);
            if (!accept) {
                delete options;
                // The last snapshot was taken after all three changes, so it is the disk as it was
                // when the dialog opened.
                EXPECT_TRUE(same(images[r], snapshots.last()));
                // In the run from a file the count stays 0: the points shown in the dialog were
                // not given to the writer, because OK was not pressed.
                EXPECT_EQ(device->partMan()->GetRestorePoints().size(), run.fromFile ? 0 : 3);
                continue;
            }
            ASSERT_TRUE(options->perform(kernel.get()));
            // The rollback runs through the queue after perform has returned, so the image is
            // compared only once the recorder has seen the task end.
            ASSERT_TRUE(TestUtil::WaitFor([&] { return !recorder->tasks.isEmpty(); }, 20000));
            EXPECT_TRUE(recorder->tasks.last().endsWith(QLatin1String(" 01")))
                << recorder->tasks.last().toStdString() << " " << recorder->ended.join(" | ").toStdString();
            // Emptied so that the next run waits for its own task and not for this entry.
            recorder->tasks.clear();
            // Byte for byte the disk as dd copied it before change number point was made, so the
            // changes before that one are kept: for point 1 the partition at 8192 stays and the
            // one at 12288 is gone.
            EXPECT_TRUE(same(images[r], snapshots[run.point]));
        }
    }
}

}
