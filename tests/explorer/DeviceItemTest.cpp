// The disk item over disks made by sfdisk: its rectangles, the status square
// and text, the blinking square of a queued disk, the selection of a disk
// with one block, the blocks of an optical disc, repaints after a change and
// the task bar.

#include "DeviceMapTestSupport.h"

#include "devicemap/DeviceItem.h"
#include "tasks/ProcessTag.h"
#include "Kernel/KernelEvents.h"

#include <QApplication>
#include <QDir>
#include <QGraphicsView>
#include <QTimerEvent>

#include <gtest/gtest.h>

using namespace NodeTest;
using namespace DeviceMapTest;

namespace {

// A disk item on a clock of the test's own.
class ClockedItem : public DeviceItem {
public:
    using DeviceItem::DeviceItem;
    qint64 now = 1000;
    // Calls the handler directly with the id of the item's own blink timer, so a test steps the
    // blinking without an event loop. Time stands still unless the test moves now first.
    void tick()
    {
        QTimerEvent event(statusBlink().timerId);
        timerEvent(&event);
    }

protected:
    // The item reads the time here, so elapsed time is exactly what the test adds to now.
    qint64 clockNow() const override { return now; }
};

// Draws the scene through a temporary view with scene point (0, 0) at pixel (0, 0), so tests can
// use item coordinates to pick pixels.
QImage grab(QGraphicsScene& scene, const QSize& size, const char* name)
{
    QGraphicsView view(&scene);
    // A frame or scroll bars would take pixels from the viewport, and the picture would no longer
    // match the asked size.
    view.setFrameShape(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Without a fixed rectangle the view follows the bounds of the items, and the origin could
    // move from one picture to the next.
    view.setSceneRect(QRectF(QPointF(0, 0), QSizeF(size)));
    view.resize(size);
    // QImage compares formats as well as pixels, so every picture is brought to the same one.
    const QImage image = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // With the variable set, each picture is also written there as name.png; a later grab of the
    // same name overwrites it.
    const QString folder = qEnvironmentVariable("DEVICE_MAP_GRAB_DIR");
    if (!folder.isEmpty())
        image.save(QDir(folder).filePath(QLatin1String(name) + QStringLiteral(".png")));
    return image;
}

struct DiskItemFixture : RootFixture {
    QGraphicsScene scene;
    // Null until mountMbr succeeds; tests that mount an image of their own leave it null.
    NodeDevice* disk = nullptr;

    void SetUp() override
    {
        RootFixture::SetUp();
        loadTahoma();
    }
    // Sets disk and returns true only when sfdisk is in one of the two sbin folders, the image was
    // made and it mounted. The tests assert the result before they touch disk.
    bool mountMbr()
    {
        if (!QFileInfo::exists(QStringLiteral("/usr/sbin/sfdisk")) && !QFileInfo::exists(QStringLiteral("/sbin/sfdisk")))
            return false;
        const QString image = DeviceMapTest::mbrImage(dir);
        disk = image.isEmpty() ? nullptr : mount(image);
        return disk != nullptr;
    }
    void TearDown() override
    {
        // Deletes the items still in the scene, also those a failed assertion left behind, before
        // the base class takes down the nodes they refer to.
        scene.clear();
        RootFixture::TearDown();
    }
};

TEST_F(DiskItemFixture, RectanglesFollowTheStyle)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    ASSERT_TRUE(mountMbr());
    // Margins are 4 pixels, so a body beside the 230 pixel panel starts at 4 + 230 + 4 = 238 and
    // is 1000 - 238 - 4 = 758 wide. At 2000 the panel takes 15 percent, 300, and the body starts
    // at 308. A line on top moves the body from 4 to 22 and cuts its height from 112 to 94, so the
    // bottom edge stays at 116. The range selector takes 19 pixels from the bottom: 112 - 19 = 93.
    const struct {
        const char* name;
        quint32 style;
        qreal width;
        QRectF info;
        QRectF content;
    } cases[] = {
        // 15 percent would be 150: the panel keeps its 230 pixels.
        {"panel", 0x20000, 1000, {4, 4, 230, 112}, {238, 4, 758, 112}},
        {"panel, wide item", 0x20000, 2000, {4, 4, 300, 112}, {308, 4, 1688, 112}},
        {"compact panel", 0x22000, 1000, {4, 4, 992, 20}, {4, 22, 992, 94}},
        {"no panel, range selector", 0x400, 1000, {}, {4, 4, 992, 93}},
        {"title line", 0x10000, 1000, {}, {4, 22, 992, 94}},
    };
    for (const auto& c : cases) {
        auto* diskItem = new DeviceItem(disk, c.style, nullptr);
        scene.addItem(diskItem);
        diskItem->setItemRect(QRectF(0, 0, c.width, 120));
        EXPECT_EQ(diskItem->infoRect(), c.info) << c.name;
        EXPECT_EQ(diskItem->contentRect(), c.content) << c.name;
        // The blocks lie in the body, one pixel below its top.
        EXPECT_EQ(diskItem->layout()->rect(), c.content.adjusted(0, 1, 0, 0)) << c.name;
        // Deleting an item also takes it out of the scene, so each case is alone there.
        delete diskItem;
    }
    // A queued disk makes room for its task line.
    auto* queued = new DeviceItem(disk, 0x20000, nullptr);
    scene.addItem(queued);
    // Set before the rectangle, so the check does not depend on the item noticing a later change.
    // The task line costs the same 18 pixels as a title line: 4 + 18 = 22 and 112 - 18 = 94.
    disk->setAttribute(+NodeAttr::Queued, true);
    queued->setItemRect(QRectF(0, 0, 1000, 120));
    EXPECT_EQ(queued->contentRect(), QRectF(238, 22, 758, 94));
    disk->setAttribute(+NodeAttr::Queued, false);
}

TEST_F(DiskItemFixture, StatusSquareAndTextFollowTheDiskState)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    ASSERT_TRUE(mountMbr());
    // Items on the stack stay out of the scene, which would otherwise delete them in TearDown.
    DeviceItem noDisk(nullptr, 0x22000, nullptr);
    EXPECT_EQ(noDisk.deviceStateText(), QStringLiteral("No disk"));
    EXPECT_EQ(noDisk.stateIcon(), QStringLiteral(":/square/gray"));

    DeviceItem item(disk, 0x22000, nullptr);
    // The colour without any attribute depends on whether the mounted image counts as ready, so
    // the first row accepts what the disk reports.
    const bool ready = disk->testAny(+NodeAttr::Ready);
    // Square and text are chosen separately. Busy greys the square even over a warning, and
    // Critical turns it red over the blue of Queued while the text still says Waiting. A warning
    // alone changes the colour and leaves the text.
    const struct {
        quint32 attributes;
        const char* icon;
        const char* text;
    } cases[] = {
        {0, ready ? ":/square/green" : ":/square/gray", "Validating..."},
        {+NodeAttr::Queued, ":/square/blue", "Waiting"},
        {+NodeAttr::Busy, ":/square/gray", "Busy"},
        {+NodeAttr::Warning, ":/square/yellow", "Validating..."},
        {NodeAttr::Warning | NodeAttr::Busy, ":/square/gray", "Busy"},
        {NodeAttr::Critical | NodeAttr::Queued, ":/square/red", "Waiting"},
        {+NodeAttr::Invalidated, ":/square/red", "Validating..."},
    };
    for (const auto& c : cases) {
        // Every row starts from the same state; otherwise the red of the Critical row would carry
        // over into the next one.
        disk->setAttribute(0xC8600000 | NodeAttr::Warning, false);
        disk->setAttribute(c.attributes, true);
        // There is no refresh in between: both answers have to follow the attributes at once.
        EXPECT_EQ(item.stateIcon(), QLatin1String(c.icon)) << std::hex << c.attributes;
        EXPECT_EQ(item.deviceStateText(), QLatin1String(c.text)) << std::hex << c.attributes;
    }
    disk->setAttribute(0xC8600000 | NodeAttr::Warning, false);
    // A failed task on the disk turns the square red.
    ProcessTag tag(nullptr, ProcessCreateImage, nullptr);
    tag.complete(0x04, QString());
    item.setTask(&tag);
    EXPECT_EQ(item.stateIcon(), QStringLiteral(":/square/red"));
    // Comparing paths would pass for a picture that is not in the resources, so the icon is loaded
    // too.
    EXPECT_FALSE(QIcon(item.stateIcon()).isNull());
    // The tag is declared after the item and so is destroyed before it; the item must let go of it
    // first.
    item.setTask(nullptr);
}

TEST_F(DiskItemFixture, TheSquareBlinksWhileQueuedAndStopsAtTheFirstTickAfter)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    ASSERT_TRUE(mountMbr());
    ClockedItem item(disk, 0x22000, nullptr);
    // An id of 0 means that no blink timer runs.
    EXPECT_EQ(item.statusBlink().timerId, 0);
    disk->setAttribute(+NodeAttr::Queued, true);
    item.refresh();
    ASSERT_NE(item.statusBlink().timerId, 0);
    EXPECT_EQ(item.statusBlink().mode, 10);
    QStringList seen;
    for (int i = 0; i < 4; ++i) {
        // The clock moves a whole interval before each tick, so each tick is due and flips the
        // square: yellow, blue, yellow, blue.
        item.now += IDeviceItem::BlinkInterval;
        item.tick();
        seen << item.stateIcon();
    }
    EXPECT_EQ(seen, (QStringList{":/square/yellow", ":/square/blue", ":/square/yellow", ":/square/blue"}));
    // The task ends: the next tick stops the blinking, whatever its phase.
    disk->setAttribute(+NodeAttr::Queued, false);
    item.refresh();
    // The refresh alone does not stop the timer; that is left to the next tick.
    EXPECT_NE(item.statusBlink().timerId, 0);
    item.now += IDeviceItem::BlinkInterval;
    item.tick();
    EXPECT_EQ(item.statusBlink().timerId, 0);
    EXPECT_FALSE(item.statusBlink().on);
    // By the alternation the fifth tick would have been yellow, so this shows that it ended the
    // blinking and did not just flip the square.
    EXPECT_NE(item.stateIcon(), QStringLiteral(":/square/yellow"));
}

TEST_F(DiskItemFixture, ADiskWithOneBlockIsSelectedByAnEmptyList)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.vfat", "dosfstools");
    // A volume over the whole disk, without a partition table.
    const QString image = dir.filePath(QStringLiteral("one.img"));
    // With -C mkfs.vfat creates the file itself; the size is in blocks of 1024 bytes, so this
    // makes 16 MiB.
    ASSERT_TRUE(succeeds(QStringLiteral("mkfs.vfat"), {QStringLiteral("-C"), image, QStringLiteral("16384")}));
    NodeDevice* one = mount(image);
    ASSERT_NE(one, nullptr);
    // The scene owns the item and deletes it in TearDown.
    auto* item = new DeviceItem(one, 0x40000, nullptr);
    scene.addItem(item);
    item->setItemRect(QRectF(0, 0, 600, 80));
    // The rule under test is for a disk with a single block, so the test stops here if the layout
    // found another number.
    ASSERT_EQ(item->layout()->blocks().size(), 1);
    // An empty list does not clear the selection here: the disk itself becomes the selected node.
    item->selectNodes(NodeCoreList(), false);
    EXPECT_TRUE(item->isSelected());
    EXPECT_EQ(item->selectedNodes(), NodeCoreList({one}));
    // Naming the partition selects it instead.
    NodeCore* partition = item->layout()->blocks().first()->node();
    item->selectNodes(NodeCoreList({partition}), false);
    EXPECT_FALSE(item->isSelected());
    EXPECT_EQ(item->selectedNodes(), NodeCoreList({partition}));
}

// A disc's blocks are its volumes: a disc without one shows none.
TEST_F(DiskItemFixture, AnOpticalDiscShowsOnlyItsVolumes)
{
    TOOLKIT_REQUIRE_TOOL("genisoimage", "genisoimage");
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("tree")));
    QFile file(dir.filePath(QStringLiteral("tree/a.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("disc") == 4);
    // Closed before genisoimage reads the file, as the bytes may still be in the write buffer.
    file.close();
    const QString iso = dir.filePath(QStringLiteral("disc.iso"));
    ASSERT_TRUE(succeeds(QStringLiteral("genisoimage"),
                         {QStringLiteral("-quiet"), QStringLiteral("-o"), iso, dir.filePath(QStringLiteral("tree"))}));
    // A 2 MiB image without any volume; only its name ends in iso.
    const QString blank = sparseFile(dir, QStringLiteral("blank.iso"), 2 << 20);
    // Each pair is an image and the number of blocks expected from it.
    for (const auto& disc : {qMakePair(iso, 1), qMakePair(blank, 0)}) {
        DiskImages::Descriptor descriptor(disc.first);
        // The media type given here comes back as the device type checked below; 2048 bytes is the
        // usual sector size of a data disc.
        descriptor.mediaType = 4;
        descriptor.bytesPerSector = 2048;
        NodeDevice* device = root->mountImage(descriptor);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(device->deviceType(), 4);
        // The item gets no rectangle: its blocks are there as soon as it is made.
        DeviceItem item(device, 0x40000, nullptr);
        EXPECT_EQ(item.layout()->blocks().size(), disc.second) << disc.first.toStdString();
    }
}

// A disc is a read-only disk: every block of it lies under the veil.
TEST_F(DiskItemFixture, ADiscsBlocksAreVeiled)
{
    TOOLKIT_REQUIRE_TOOL("genisoimage", "genisoimage");
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("tree")));
    // The tree stays empty here, and a disc without files still has a volume and so one block.
    const QString iso = dir.filePath(QStringLiteral("disc.iso"));
    ASSERT_TRUE(succeeds(QStringLiteral("genisoimage"),
                         {QStringLiteral("-quiet"), QStringLiteral("-o"), iso, dir.filePath(QStringLiteral("tree"))}));
    DiskImages::Descriptor descriptor(iso);
    descriptor.mediaType = 4;
    descriptor.bytesPerSector = 2048;
    NodeDevice* device = root->mountImage(descriptor);
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->isReadOnly());
    EXPECT_TRUE(device->testAny(+NodeAttr::ReadOnly));
    DeviceItem item(device, 0x40000, nullptr);
    // Calling first() on an empty list is undefined, so the count is asserted before the block is
    // used.
    ASSERT_EQ(item.layout()->blocks().size(), 1);
    EXPECT_TRUE(item.layout()->blocks().first()->isVeiled());
}

// The elided title and status a paint keeps follow the disk: the next paint
// looks like that of an item made anew.
TEST_F(DiskItemFixture, ARepaintAfterTheDiskGoesLooksLikeANewItem)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    ASSERT_TRUE(mountMbr());
    const QSize size(800, 90);
    auto* kept = new DeviceItem(disk, RowStyle, nullptr);
    scene.addItem(kept);
    kept->setItemRect(QRectF(QPointF(0, 0), QSizeF(size)));
    // This picture is not compared. The paint is what counts: it fills the texts the item keeps,
    // which the next paint must not reuse.
    grab(scene, size, "kept-before");
    kept->setDevice(nullptr);
    const QImage repainted = grab(scene, size, "kept-after");
    // Both items would cover the same rectangle, so the old one goes before the new one is drawn.
    delete kept;
    auto* fresh = new DeviceItem(nullptr, RowStyle, nullptr);
    scene.addItem(fresh);
    fresh->setItemRect(QRectF(QPointF(0, 0), QSizeF(size)));
    const QImage expected = grab(scene, size, "kept-new");
    delete fresh;
    EXPECT_TRUE(repainted == expected);
}

// Blocks keep pictures of themselves between paints: a block selected, marked
// or made unavailable after a paint looks as it would on an item made anew.
TEST_F(DiskItemFixture, ARepaintAfterBlocksChangeLooksLikeANewItem)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    ASSERT_TRUE(mountMbr());
    const QSize size(800, 90);
    // One set of changes for both items: the kept one gets it after a paint, the fresh one before
    // its first.
    const auto change = [](DeviceItem& item) {
        const QList<PartitionItem*> blocks = item.layout()->blocks();
        // A failed assertion leaves only the lambda, so the test goes on with the blocks unchanged
        // and is still reported as failed.
        ASSERT_GE(blocks.size(), 3);
        blocks[0]->setSelected(true);
        blocks[1]->setFlag(+DeviceViewAttr::Related, true);
        blocks[2]->setFlag(+DeviceViewAttr::Unavailable, true);
    };
    auto* kept = new DeviceItem(disk, RowStyle, nullptr);
    scene.addItem(kept);
    kept->setItemRect(QRectF(QPointF(0, 0), QSizeF(size)));
    const QImage before = grab(scene, size, "blocks-before");
    change(*kept);
    const QImage repainted = grab(scene, size, "blocks-after");
    delete kept;
    auto* fresh = new DeviceItem(disk, RowStyle, nullptr);
    scene.addItem(fresh);
    fresh->setItemRect(QRectF(QPointF(0, 0), QSizeF(size)));
    change(*fresh);
    const QImage expected = grab(scene, size, "blocks-new");
    delete fresh;
    // Shows that the changes are visible at all; without it, blocks that ignored them would pass
    // the comparison below.
    EXPECT_FALSE(before == expected);
    EXPECT_TRUE(repainted == expected);
}

// Rows and blocks keep the node texts they drew: a refresh after the texts
// change, or a change of the node's attributes, shows them as an item made
// anew would.
TEST_F(DiskItemFixture, ARepaintAfterTheNodesTextsChangeLooksLikeANewItem)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    ASSERT_TRUE(mountMbr());
    const QSize size(800, 90);
    // Both cases work on the same disk, so the original texts are kept to be put back after each.
    const QString title = disk->text(NodePropertyId::Title);
    const QString status = disk->text(NodePropertyId::Status);
    // The first case relies on explicit refreshes alone, the second on the attribute change alone.
    const struct {
        const char* name;
        bool refresh;
        quint32 attributes;
    } cases[] = {
        {"after-refresh", true, 0},
        {"after-attributes", false, +NodeAttr::Warning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* kept = new DeviceItem(disk, RowStyle, nullptr);
        scene.addItem(kept);
        kept->setItemRect(QRectF(QPointF(0, 0), QSizeF(size)));
        const QList<PartitionItem*> blocks = kept->layout()->blocks();
        ASSERT_FALSE(blocks.isEmpty());
        NodePartition* first = blocks[0]->partitionNode();
        ASSERT_TRUE(first);
        const QString label = first->text(NodePropertyId::Title);
        const QImage before = grab(scene, size, "texts-before");
        disk->setText(NodePropertyId::Title, QStringLiteral("Renamed disk"));
        disk->setText(NodePropertyId::Status, QStringLiteral("Status changed"));
        first->setText(NodePropertyId::Title, QStringLiteral("NEWLABEL"));
        if (c.attributes) {
            // Comes after the new texts, because here the attribute change is the only thing that
            // makes the items read them again.
            disk->setAttribute(c.attributes, true);
            first->setAttribute(c.attributes, true);
        }
        if (c.refresh) {
            // The row and each of its blocks keep texts of their own, so each is refreshed.
            kept->refresh();
            for (PartitionItem* block : blocks)
                block->refresh();
        }
        const QImage repainted = grab(scene, size, "texts-after");
        delete kept;
        auto* fresh = new DeviceItem(disk, RowStyle, nullptr);
        scene.addItem(fresh);
        fresh->setItemRect(QRectF(QPointF(0, 0), QSizeF(size)));
        const QImage expected = grab(scene, size, "texts-new");
        delete fresh;
        EXPECT_FALSE(before == expected);
        EXPECT_TRUE(repainted == expected);
        // Without this the next case's first picture would already show the new texts.
        disk->setText(NodePropertyId::Title, title);
        disk->setText(NodePropertyId::Status, status);
        first->setText(NodePropertyId::Title, label);
        // In the refresh case the value is 0 and this clears nothing.
        disk->setAttribute(c.attributes, false);
        first->setAttribute(c.attributes, false);
    }
}

TEST_F(DiskItemFixture, ATaskShowsItsProgressAcrossTheBody)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    ASSERT_TRUE(mountMbr());
    auto* item = new DeviceItem(disk, 0x62000, nullptr);
    scene.addItem(item);
    item->setItemRect(QRectF(0, 0, 800, 90));
    ProcessTag tag(nullptr, ProcessCreateImage, disk);
    tag.setState(3);
    tag.setProgress(40);
    item->setTask(&tag);
    item->refresh();
    // The blocks give way to the bar.
    EXPECT_FALSE(item->testAny(+DeviceViewAttr::PartitionBlocks));
    const QRectF body = item->contentRect().adjusted(1, 1, -1, -1);
    // Pixels are taken along the middle line of the body, at fractions of its width.
    const int y = int(body.center().y());
    const auto hue = [](const QImage& image, qreal x, int y) { return QColor(image.pixel(int(x), y)); };
    QImage image = grab(scene, QSize(800, 90), "disk-task-bar");
    // Green inside the bar, the body colour beyond it.
    const QColor end(QStringLiteral("#66BB6A"));
    // With progress 40 the bar ends at 0.4 of the width: 0.3 lies inside it and 0.8 well beyond.
    const QColor inBar = hue(image, body.left() + body.width() * 0.3, y);
    EXPECT_GT(inBar.green() - inBar.red(), 20) << inBar.name().toStdString();
    const QColor beyond = hue(image, body.left() + body.width() * 0.8, y);
    EXPECT_LT(std::abs(beyond.red() - beyond.green()), 12) << beyond.name().toStdString();
    // The hue of #66BB6A is about 123 degrees; the bar's colour may differ in shade but must stay
    // within 20 of that.
    EXPECT_LT(qAbs(end.hue() - inBar.hue()), 20);

    // A finished task draws the whole bar, whatever its progress.
    tag.setState(5);
    // Progress 0 would leave no bar if it still counted, and the sample at 0.7 lies where the bar
    // at 40 did not reach.
    tag.setProgress(0);
    item->refresh();
    image = grab(scene, QSize(800, 90), "disk-task-done");
    const QColor full = hue(image, body.left() + body.width() * 0.7, y);
    EXPECT_GT(full.green() - full.red(), 20) << full.name().toStdString();
    // The tag ends with this function while the item lives on in the scene until TearDown.
    item->setTask(nullptr);
}

// Relative luminance and contrast as readability guides measure them.
double luminance(const QColor& color)
{
    // Turns an sRGB channel of 0 to 1 into linear light: a straight line near black, a power curve
    // above it.
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    // The weights add up to 1, so black gives 0 and white gives 1.
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The title's dark ink is fixed, so every theme has to give the row a colour
// it can be read on; the strongest glyph pixel against the row shows it.
TEST_F(DiskItemFixture, TheTitleStandsOutFromTheRowInEveryTheme)
{
    const QSize size(800, 90);
    for (const char* theme : {"Dark theme", "Silver theme", "None [Use OS default]"}) {
        SCOPED_TRACE(theme);
        ThemePalette::current().applyTheme(QLatin1String(theme));
        // Made after the theme is applied, and without a disk, so no sfdisk is needed.
        auto* item = new DeviceItem(nullptr, RowStyle, nullptr);
        scene.addItem(item);
        item->setItemRect(QRectF(QPointF(0, 0), QSizeF(size)));
        // The title's own line of the info panel, clear of the status square.
        const QRectF info = item->infoRect();
        // Leaves out the icon on the left and the status square on the right, with 4 pixels beside
        // each, so that neither is counted as ink.
        const QRect title = QRectF(info.left() + item->iconRect().width() + 4, info.top(),
                                   info.width() - item->iconRect().width() - item->stateIconRect().width() - 8, 14)
                                .toRect();
        const QColor row = item->backgroundColor();
        const QImage image = grab(scene, size, theme);
        delete item;
        // 1 is the lowest ratio there is, so a line without any ink fails the check below.
        double best = 1;
        int inked = 0;
        for (int y = title.top(); y <= title.bottom(); ++y) {
            for (int x = title.left(); x <= title.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel != row)
                    ++inked;
                best = std::max(best, contrast(pixel, row));
            }
        }
        // A few stray pixels are not a title: more than 20 have to differ from the row's colour.
        EXPECT_GT(inked, 20);
        // 4.5 to 1 is the usual minimum contrast for text of normal size.
        EXPECT_GE(best, 4.5) << qPrintable(row.name());
    }
    // The palette and the application's style sheet outlive this test, so both are reset, or later
    // tests would run under the last theme.
    ThemePalette::current() = ThemePalette();
    static_cast<QApplication*>(QCoreApplication::instance())->setStyleSheet(QString());
}

}
