// The device list over a node root of image files (an sfdisk MBR disk, an
// sgdisk GPT disk, a FAT volume without a table, a RAID set the kernel
// assembles from two images): its rows, their layout and filters, the prompt,
// the selection, and the tasks of the real queue shown on rows and blocks.

#include "../processing/TaskQueueTestSupport.h"

#include "devicelist/DeviceListViewCtrl.h"
#include "devicemap/DeviceItem.h"
#include "devicemap/PartitionItem.h"
#include "devicemap/PartitionItemLayout.h"
#include "state/ActionState.h"
#include "DeviceFlags.h"
#include "WrittenXml.h"
#include "NodeDrive.h"
#include "NodePartition.h"

#include <QFile>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace NodeTest;
using namespace TaskQueueTest;

namespace {

QString gptDisk(const QTemporaryDir& dir)
{
    const QString path = sparseFile(dir, QStringLiteral("gpt.img"), 8 << 20);
    run(QStringLiteral("sgdisk"), {QStringLiteral("-n"), QStringLiteral("1:2048:6143"), QStringLiteral("-n"),
                                   QStringLiteral("2:6144:12287"), path});
    return path;
}

QString bareFat(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("bare.img"));
    run(QStringLiteral("mkfs.vfat"), {QStringLiteral("-C"), path, QStringLiteral("4096")});
    return path;
}

// Every item of the list's scene, rows hidden by the filters too.
QList<GraphicsNode*> itemsShowing(DeviceListViewCtrl& list, ProcessTag* tag)
{
    QList<GraphicsNode*> found;
    QList<QGraphicsItem*> items;
    for (DeviceItem* row : list.sortedRows())
        items << row;
    while (!items.isEmpty()) {
        QGraphicsItem* item = items.takeFirst();
        auto* graphics = dynamic_cast<GraphicsNode*>(item);
        if (graphics && (!tag || graphics->task() == tag) && graphics->task())
            found << graphics;
        items << item->childItems();
    }
    return found;
}

struct DeviceListFixture : RootFixture {
    Script script;
    TestHost host;
    std::unique_ptr<Core::Kernel> kernel;
    std::unique_ptr<DeviceListViewCtrl> list;
    QList<ProcessTag*> started;
    int tasksEnqueued = 0;
    int tasksDone = 0;

    void SetUp() override
    {
        RootFixture::SetUp();
        ProcessingTest::clearLogAndBoxes();
        script.root = dynamic_cast<cKernelRoot*>(root->kernelRoot());
        kernel.reset(new Core::Kernel(root.get(), root->kernelRoot(), &host));
        kernel->setDequeueDelay(0);
        QObject::connect(kernel.get(), &Core::Kernel::executionStart, [this](ProcessTag* tag) { started << tag; });
        QObject::connect(kernel.get(), &Core::Kernel::executionOptionsComplete,
                         [this](ProcessingOptions*) { ++tasksDone; });
        list.reset(new DeviceListViewCtrl(DeviceListViewCtrl::DefaultStyle));
        list->follow(root.get(), kernel.get());
        list->setFrameShape(QFrame::NoFrame);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->resize(1000, 600);
        list->show();
    }
    void TearDown() override
    {
        script.gate.release(1000);
        for (auto& job : script.jobs)
            job->wait();
        kernel.reset();
        list.reset();
        script.jobs.clear();
        RootFixture::TearDown();
    }
    NodeDevice* sparseDisk(const char* name)
    {
        return mount(sparseFile(dir, QLatin1String(name), 1 << 20));
    }
    bool settle(const std::function<bool()>& done) { return TestUtil::WaitFor(done, 10000); }
    // Runs a scripted task on the targets up to its first step.
    ProcessTag* startTask(NodeDevice* disk, const NodeCoreList& targets)
    {
        const int before = started.size();
        ++tasksEnqueued;
        kernel->enqueue(new ScriptedTask(disk, targets, &script));
        return settle([&] { return started.size() > before; }) ? started.last() : nullptr;
    }
    void finishTasks()
    {
        script.gate.release(1000);
        ASSERT_TRUE(settle([&] { return tasksDone == tasksEnqueued; }));
        QCoreApplication::processEvents();
    }
    QList<qreal> rowTops() const
    {
        QList<qreal> tops;
        for (DeviceItem* row : list->sortedRows())
            if (row->scene() == list->scene())
                tops << row->itemRect().top();
        return tops;
    }
};

}

// Three images come, one goes, one is read again: one row each, in the order
// they came (image disks share an empty BIOS name), stacked without gaps; the
// prompt shows only while there is no row at all.
TEST_F(DeviceListFixture, RowsFollowTheRootsDevices)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("sgdisk", "gdisk");
    TOOLKIT_REQUIRE_TOOL("mkfs.vfat", "dosfstools");
    list->showPrompt(QUrl(QStringLiteral("qrc:/docs/prompt/devices")));
    ASSERT_NE(list->promptItem(), nullptr);
    EXPECT_TRUE(list->promptItem()->isVisible());
    const QString html = list->promptItem()->toHtml();
    EXPECT_TRUE(html.contains(QStringLiteral("No disks to display.")));
    EXPECT_TRUE(html.contains(QStringLiteral("href=\"cmdSettings\"")));
    EXPECT_TRUE(html.contains(QStringLiteral("href=\"cmdRefresh\"")));
    QSignalSpy links(list.get(), &DeviceListViewCtrl::linkActivated);
    emit list->promptItem()->linkActivated(QStringLiteral("cmdRefresh"));
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links.first().first().toString(), QStringLiteral("cmdRefresh"));

    NodeDevice* mbr = mount(mbrImage());
    NodeDevice* gpt = mount(gptDisk(dir));
    NodeDevice* fat = mount(bareFat(dir));
    ASSERT_TRUE(mbr && gpt && fat);
    EXPECT_FALSE(list->promptItem()->isVisible());
    const QList<DeviceItem*> rows = list->sortedRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->device(), mbr);
    EXPECT_EQ(rows[1]->device(), gpt);
    EXPECT_EQ(rows[2]->device(), fat);
    EXPECT_EQ(rowTops(), (QList<qreal>{0, 90, 180}));
    ASSERT_NE(rows[0]->layout(), nullptr);
    ASSERT_NE(rows[1]->layout(), nullptr);
    EXPECT_GE(rows[0]->layout()->blocks().size(), 5);
    EXPECT_GE(rows[1]->layout()->blocks().size(), 2);
    // Only the first row of the whole run gets the focus and the selection.
    EXPECT_FALSE(rows[1]->isSelected());
    EXPECT_FALSE(rows[2]->isSelected());

    int updated = 0;
    QObject::connect(root.get(), &NodeRoot::deviceUpdateComplete, [&updated](NodeDevice*) { ++updated; });
    gpt->update();
    ASSERT_TRUE(settle([&] { return updated > 0; }));
    EXPECT_EQ(list->sortedRows(), rows);
    ASSERT_NE(list->row(gpt)->layout(), nullptr);
    EXPECT_GE(list->row(gpt)->layout()->blocks().size(), 2);

    root->removeDeviceNode(gpt);
    ASSERT_TRUE(settle([&] { return list->row(gpt) == nullptr; }));
    EXPECT_EQ(list->sortedRows(), (QList<DeviceItem*>{rows[0], rows[2]}));
    EXPECT_EQ(rowTops(), (QList<qreal>{0, 90}));
    root->removeDeviceNode(mbr);
    root->removeDeviceNode(fat);
    ASSERT_TRUE(settle([&] { return list->sortedRows().isEmpty(); }));
    EXPECT_TRUE(list->promptItem()->isVisible());
}

// Row height by the style, width by the viewport within 800..2200.
TEST_F(DeviceListFixture, RowSizeFollowsStyleAndViewport)
{
    ASSERT_NE(sparseDisk("one.img"), nullptr);
    const struct {
        quint32 style;
        int viewport;
        qreal height;
        qreal width;
    } cases[] = {
        {DeviceListViewCtrl::DefaultStyle, 500, 90, 799},
        {DeviceListViewCtrl::DefaultStyle, 3000, 90, 2199},
        {DeviceListViewCtrl::DefaultStyle, 1200, 90, 1199},
        {0x00F00020, 1000, 50, 999},
        {0x00F00420, 1000, 69, 999},
        {0x00F22000, 1000, 70, 999},
        {0x00F62400, 1000, 109, 999},
    };
    for (const auto& c : cases) {
        list->set(c.style);
        list->resize(c.viewport, 400);
        list->updateLayout();
        ASSERT_EQ(list->viewport()->width(), c.viewport);
        const QRectF rect = list->sortedRows().first()->itemRect();
        EXPECT_EQ(rect.height(), c.height) << std::hex << c.style;
        EXPECT_EQ(rect.width(), c.width) << std::hex << c.style << std::dec << " at " << c.viewport;
    }
}

// Each Show choice hides the disks with its device flag; the rows of hidden
// disks stay known, and the prompt stays hidden while any row exists.
TEST(DeviceListRule, ShowChoicesFilterByDeviceFlags)
{
    const quint32 all = 0xF00000;
    const struct {
        quint32 show;
        quint32 flag;
    } cases[] = {
        {+DeviceViewAttr::ShowNotReady, 0x20000},
        {+DeviceViewAttr::ShowRemovable, 0x10},
        {+DeviceViewAttr::ShowSystem, 0x10000},
        {+DeviceViewAttr::ShowVirtual, 0x8},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(DeviceListViewCtrl::isShown(all, c.flag)) << std::hex << c.show;
        EXPECT_FALSE(DeviceListViewCtrl::isShown(all & ~c.show, c.flag)) << std::hex << c.show;
        EXPECT_TRUE(DeviceListViewCtrl::isShown(all & ~c.show, 0x20 | 0x200)) << std::hex << c.show;
        EXPECT_FALSE(DeviceListViewCtrl::isShown(c.show, 0xFFFFFFFF)) << std::hex << c.show;
    }
}

// The Show choices, compact view and partition blocks survive a restart;
// the other style bits are the program's and stay what the list was made with.
TEST(DeviceListSettings, KeepTheShowChoicesAndLookUnderDiskList)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.xml"));
    const quint32 kept = DeviceListViewCtrl::PersistedStyle;
    const quint32 chosen = (DeviceListViewCtrl::DefaultStyle & ~(+DeviceViewAttr::ShowSystem | DeviceViewAttr::ShowVirtual)) |
                           DeviceViewAttr::Compact;
    {
        SettingsXml document(path);
        DeviceListViewCtrl list(DeviceListViewCtrl::DefaultStyle);
        list.set(chosen);
        list.saveXml(document.root().child(QStringLiteral("explorer")), true);
    }
    const QDomElement written = TestUtil::writtenElement(path, QStringLiteral("explorer/disk-list"));
    EXPECT_EQ(written.attribute(QStringLiteral("attr")), QString::number(chosen & kept));
    {
        SettingsXml document(path);
        DeviceListViewCtrl list(DeviceListViewCtrl::DefaultStyle);
        list.loadXml(document.root().child(QStringLiteral("explorer")));
        EXPECT_EQ(list.value(), chosen);
    }

    // What a stored value does to a list made with the explorer's style.
    const quint32 base = DeviceListViewCtrl::DefaultStyle;
    const struct {
        const char* element;
        quint32 expected;
    } cases[] = {
        {"<disk-list attr='4294967295'/>", (base & ~kept) | kept},
        {"<disk-list attr='0'/>", base & ~kept},
        {"<disk-list attr='2097152'/>", (base & ~kept) | 0x200000},
        {"<disk-list attr='garbage'/>", base},
        {"<disk-list attr=''/>", base},
        {"<disk-list attr='-1'/>", base},
        {"<disk-list attr='99999999999'/>", base},
        {"<disk-list/>", base},
        {"<other attr='0'/>", base},
    };
    for (const auto& c : cases) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray("<settings><explorer>") + c.element + "</explorer></settings>");
        file.close();
        SettingsXml document(path);
        DeviceListViewCtrl list(base);
        list.loadXml(document.root().child(QStringLiteral("explorer")));
        EXPECT_EQ(list.value(), c.expected) << c.element;
    }
}

// The program may end while the list's menu is open: the list and the menu
// it owns go inside the menu's loop, and the handler touches neither after.
TEST_F(DeviceListFixture, ListDeletedWhileItsMenuIsOpen)
{
    bool shown = false;
    QTimer::singleShot(0, [&] {
        shown = qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr;
        list.reset();
    });
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5));
    QApplication::sendEvent(list.get(), &event);
    EXPECT_TRUE(shown);
    EXPECT_EQ(list, nullptr);
}

TEST_F(DeviceListFixture, AnImageDiskShowsUnderEveryChoice)
{
    NodeDevice* disk = sparseDisk("one.img");
    ASSERT_NE(disk, nullptr);
    list->showPrompt(QUrl(QStringLiteral("qrc:/docs/prompt/devices")));
    for (DeviceViewAttr show : {DeviceViewAttr::ShowNotReady, DeviceViewAttr::ShowRemovable,
                                DeviceViewAttr::ShowSystem, DeviceViewAttr::ShowVirtual}) {
        list->setFlag(+show, false);
        EXPECT_EQ(list->row(disk)->scene(), list->scene()) << std::hex << disk->flags();
        EXPECT_FALSE(list->promptItem()->isVisible());
        list->setFlag(+show, true);
    }
}

// A burst of selection changes reaches the commanders once; Up and Down skip
// rows that cannot be selected; activating a row asks for its default action once.
TEST_F(DeviceListFixture, SelectionKeysAndActivation)
{
    NodeDevice* a = sparseDisk("a.img");
    NodeDevice* b = sparseDisk("b.img");
    NodeDevice* c = sparseDisk("c.img");
    ASSERT_TRUE(a && b && c);
    QCoreApplication::processEvents();
    list->scene()->clearSelection();
    QCoreApplication::processEvents();
    QList<NodeCoreList> changes;
    QObject::connect(list.get(), &DeviceListViewCtrl::selectionChanged,
                     [&changes](INodeSource*, NodeCoreList nodes) { changes << nodes; });
    list->row(a)->setSelected(true);
    list->row(b)->setSelected(true);
    list->row(c)->setSelected(true);
    ASSERT_TRUE(settle([&] { return !changes.isEmpty(); }));
    QTest::qWait(DeviceListViewCtrl::SelectionDelay * 2);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.first().size(), 3);

    list->scene()->clearSelection();
    list->row(a)->setFocus();
    list->row(b)->setFlag(QGraphicsItem::ItemIsSelectable, false);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(list.get(), &down);
    EXPECT_TRUE(list->row(c)->isSelected());
    EXPECT_EQ(list->scene()->focusItem(), list->row(c));
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QCoreApplication::sendEvent(list.get(), &up);
    EXPECT_EQ(list->scene()->focusItem(), list->row(a));
    EXPECT_FALSE(list->row(c)->isSelected());
    // Home and Left neither move nor scroll.
    for (Qt::Key key : {Qt::Key_Home, Qt::Key_Left}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(list.get(), &press);
        EXPECT_TRUE(press.isAccepted());
        EXPECT_EQ(list->scene()->focusItem(), list->row(a));
    }

    QList<NodeCoreList> activated;
    QObject::connect(list.get(), &DeviceListViewCtrl::selectionActivated,
                     [&activated](INodeSource*, NodeCoreList nodes) { activated << nodes; });
    list->row(a)->setSelected(true);
    emit list->row(a)->nodeActivated(a);
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated.first(), NodeCoreList{a});
}

// A task on a disk shows on its row while it runs, then the row blinks the
// task's status in the colour of its result for 20 s and lets go of the task.
TEST_F(DeviceListFixture, ATaskShowsOnItsRowThenBlinksItsResult)
{
    NodeDevice* disk = sparseDisk("one.img");
    ASSERT_NE(disk, nullptr);
    script.steps = 4;
    ProcessTag* tag = startTask(disk, {disk});
    ASSERT_NE(tag, nullptr);
    DeviceItem* row = list->row(disk);
    EXPECT_EQ(row->task(), tag);
    EXPECT_EQ(row->currentTask(), tag);
    script.gate.release(2);
    ASSERT_TRUE(settle([&] { return row->task() && row->task()->progress() > 0; }));
    // A second start of the same record changes nothing.
    list->onExecutionStart(tag);
    EXPECT_EQ(itemsShowing(*list, nullptr), QList<GraphicsNode*>{row});

    QString status;
    QColor colour;
    quint8 result = 0;
    QObject::connect(kernel.get(), &Core::Kernel::executionComplete, [&](ProcessTag* done) {
        status = done->entryText(QStringLiteral("status"));
        colour = ActionState::resultColor(done->result());
        result = done->result();
    });
    finishTasks();
    ASSERT_FALSE(status.isEmpty());
    EXPECT_EQ(row->task(), nullptr);
    EXPECT_TRUE(itemsShowing(*list, nullptr).isEmpty());
    EXPECT_NE(row->stateLabel().timerId, 0);
    EXPECT_EQ(row->stateLabel().duration, DeviceListViewCtrl::BlinkDuration);
    EXPECT_EQ(row->stateLabel().text, status.toUpper());
    EXPECT_EQ(row->stateLabel().color, colour);
    // A success does not cover the disk's partitions once it has been said.
    EXPECT_EQ(result, 0x01);
    EXPECT_FALSE(row->stateLabel().stays);
}

// A task on a volume shows on its partition's block; the disk read again
// mid-task gets new blocks and the new one takes the task over; the end
// leaves no item with the task.
TEST_F(DeviceListFixture, ATaskOnAVolumeFollowsItsBlockThroughARereading)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("mkfs.vfat", "dosfstools");
    NodeDevice* disk = mount(fatDisk(dir, QStringLiteral("fat.img")));
    ASSERT_NE(disk, nullptr);
    NodePartition* partition = firstVolume(disk);
    ASSERT_NE(partition, nullptr);
    ProcessTag* tag = startTask(disk, {partition->driveNode()});
    ASSERT_NE(tag, nullptr);
    DeviceItem* row = list->row(disk);
    GraphicsNode* block = DeviceListViewCtrl::findNodeItem(list->scene(), partition);
    ASSERT_NE(block, nullptr);
    EXPECT_NE(block, row);
    EXPECT_EQ(itemsShowing(*list, nullptr), QList<GraphicsNode*>{block});

    emit root->deviceUpdateStart(disk);
    EXPECT_TRUE(itemsShowing(*list, nullptr).isEmpty());
    emit root->deviceUpdateComplete(disk);
    GraphicsNode* again = DeviceListViewCtrl::findNodeItem(list->scene(), partition);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(itemsShowing(*list, nullptr), QList<GraphicsNode*>{again});

    finishTasks();
    EXPECT_TRUE(itemsShowing(*list, nullptr).isEmpty());
    again = DeviceListViewCtrl::findNodeItem(list->scene(), partition);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->stateLabel().duration, DeviceListViewCtrl::BlinkDuration);
}

// A removal that waits in the event queue is not handled inside an update's
// start: the row the update works on stays until the update's caller is done.
TEST_F(DeviceListFixture, ARemovalDuringAnUpdateIsSafe)
{
    NodeDevice* disk = sparseDisk("one.img");
    ASSERT_NE(disk, nullptr);
    NodeRoot* tree = root.get();
    QMetaObject::invokeMethod(tree, [tree, disk] { emit tree->deviceRemoved(disk); }, Qt::QueuedConnection);
    emit tree->deviceUpdateStart(disk);
    EXPECT_NE(list->row(disk), nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(list->row(disk), nullptr);
    emit tree->deviceUpdateComplete(disk);
    EXPECT_TRUE(list->sortedRows().isEmpty());
}

// A task on the volume of a RAID set the kernel assembled from two images
// shows on the set's block and on the rows of both members; at the end all
// of them blink its status and let go of it.
TEST_F(DeviceListFixture, RaidMemberRowsShowTheSetsTask)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("mkfs.vfat", "dosfstools");
    QList<NodeDevice*> halves;
    NodeDevice* raid = spannedFatRaid(&halves);
    ASSERT_NE(raid, nullptr);
    ASSERT_NE(list->row(raid), nullptr);
    NodePartition* partition = firstVolume(raid);
    ASSERT_NE(partition, nullptr);

    ProcessTag* tag = startTask(raid, {partition->driveNode()});
    ASSERT_NE(tag, nullptr);
    GraphicsNode* block = DeviceListViewCtrl::findNodeItem(list->scene(), partition);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->task(), tag);
    EXPECT_EQ(list->row(halves[0])->task(), tag);
    EXPECT_EQ(list->row(halves[1])->task(), tag);

    finishTasks();
    EXPECT_TRUE(itemsShowing(*list, nullptr).isEmpty());
    for (NodeDevice* half : halves) {
        EXPECT_EQ(list->row(half)->stateLabel().duration, DeviceListViewCtrl::BlinkDuration);
        EXPECT_FALSE(list->row(half)->stateLabel().text.isEmpty());
    }
}
