// The device view control and its range selector over disks made by sfdisk:
// every range it reports is exact, markers keep their distance, snap and
// stop at unavailable blocks, typed markers keep 8 MiB apart, and the
// selection-style buttons and the control's height follow the kinds.

#include "DeviceMapTestSupport.h"

#include "devicemap/AreaSelectorItem.h"
#include "devicemap/DeviceItem.h"
#include "devicemap/DeviceViewCtrl.h"
#include "UInt64Validator.h"

#include <QDir>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

// Drives a real DeviceViewCtrl with mouse clicks, drags and typed keys, and compares the ranges it
// returns and signals with sfdisk's listing or with sectors worked out by hand. Each test mounts
// an image, builds the control through makeControl and then reaches blocks, markers and editors
// through its device item. State carries over within a test, so later steps depend on the range or
// selection left by earlier ones. PrintTo lets gtest show a mismatched range as (start, count).
inline void PrintTo(const DiskArea& area, std::ostream* out)
{
    *out << "(" << area.start << ", " << area.count << ")";
}

using namespace NodeTest;
using namespace DeviceMapTest;

namespace {

// What the disk-image page sets: blocks, range selector, roaming and
// editable markers, single selection, usable areas; kinds disk, partitions,
// unallocated space and an exact area.
constexpr quint32 PageStyle = 0x40714;
// 0x4B is 0x01 + 0x02 + 0x08 + 0x40. The button tests show what some bits do: 0x08 selects
// unallocated blocks, 0x40 brings rbAreaSelected and 0x10, not set here, brings rbAreaLogical.
constexpr quint8 PageKinds = 0x4B;

// Holds one control at a time. The control is destroyed before the base fixture tears down, since
// it works on a device from that fixture's node tree.
struct ControlFixture : RootFixture {
    std::unique_ptr<DeviceViewCtrl> ctrl;

    void SetUp() override
    {
        RootFixture::SetUp();
        loadTahoma();
    }
    void TearDown() override
    {
        ctrl.reset();
        RootFixture::TearDown();
    }
    // Gives nullptr when the image could not be built, so tests assert on the result before they
    // use it.
    NodeDevice* mountMbr()
    {
        const QString image = DeviceMapTest::mbrImage(dir);
        return image.isEmpty() ? nullptr : mount(image);
    }
    // The control as an option page sets it up, 1000 pixels wide.
    void makeControl(NodeDevice* device, quint32 style, quint8 kinds)
    {
        // The new control is built before reset deletes the old one, so a test can call this
        // repeatedly for the same disk.
        ctrl.reset(new DeviceViewCtrl(device));
        // Kinds and style go in before the refresh and the button update, and the height is read
        // last, because both the buttons shown and the height depend on them.
        ctrl->deviceItem()->setSelectionKinds(kinds);
        ctrl->set(style);
        ctrl->deviceItem()->refresh();
        ctrl->updateSelectionButtons();
        ctrl->resize(1000, ctrl->height());
        ctrl->show();
        // Handles the pending show and resize events, so that scene points map to their final
        // places before the first click.
        QCoreApplication::processEvents();
    }
    AreaSelectorItem* selector() const { return ctrl->deviceItem()->rangeSelector(); }
    void click(const QPointF& scenePoint, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // A graphics view takes its mouse events on the viewport, and mapFromScene gives
        // coordinates of that same widget.
        QTest::mouseClick(ctrl->viewport(), Qt::LeftButton, modifiers, ctrl->mapFromScene(scenePoint));
    }
    PartitionItem* blockAt(quint64 first) const
    {
        // Containers are passed over even when their start matches, so an extended partition
        // cannot be found this way. The result is nullptr when no block starts at the sector.
        for (PartitionItem* block : ctrl->deviceItem()->layout()->blocks())
            if (!block->nestedLayout() && block->partitionNode()->startSector() == first)
                return block;
        return nullptr;
    }
    quint64 typeInto(MarkerItem::Editor* editor, const QString& text)
    {
        // Nothing clears the old number here: the callers' exact results rely on the first key
        // replacing it. The marker's sector is returned, not the text, so a value that was not
        // accepted shows up in the comparison.
        editor->beginEdit();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        return editor->marker()->sector();
    }
};

TEST_F(ControlFixture, EveryRangeIsExact)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("mkfs.vfat", "dosfstools");
    NodeDevice* disk = mountMbr();
    ASSERT_NE(disk, nullptr);
    makeControl(disk, PageStyle, PageKinds);
    ASSERT_NE(selector(), nullptr);
    EXPECT_TRUE(selector()->isVisible());
    // Connected after the control is set up, so signals from the set-up are not recorded.
    QSignalSpy ranges(ctrl.get(), &DeviceViewCtrl::selectedRangeChanged);

    // A click on each partition gives its extent as sfdisk lists it; a click
    // on free space gives its usable area.
    QVector<Extent> partitions;
    for (PartitionItem* block : ctrl->deviceItem()->layout()->blocks()) {
        if (block->nestedLayout())
            continue;
        click(block->itemRect().center());
        const DiskArea range = ctrl->selectedRange();
        EXPECT_TRUE(block->isSelected()) << block->firstSector();
        NodePartition* node = block->partitionNode();
        // Free space is compared with the node's usable area, which need not be its whole extent;
        // partitions are collected and compared with sfdisk together after the loop.
        if (node->isPartitionKind(PartitionKind::Unallocated))
            EXPECT_EQ(range, node->area()) << node->startSector();
        else
            partitions << Extent{range.start, range.count};
        // The signal must carry the same range that the getter returns.
        EXPECT_EQ(ranges.last().first().value<DiskArea>(), range);
    }
    QVector<Extent> listed = sfdiskExtents(disk->descriptor().path);
    // sfdisk lists the extended partition as an entry of its own, but the loop above skipped it as
    // a container.
    listed.erase(std::remove_if(listed.begin(), listed.end(),
                                [](const Extent& e) { return e.first == MbrLayout::ExtendedStart; }),
                 listed.end());
    const auto byStart = [](const Extent& a, const Extent& b) { return a.first < b.first; };
    // sfdisk lists logical partitions after the primaries: 2048, 151552, 88064, 110592. The blocks
    // come in disk order, so the list is sorted to 2048, 88064, 110592, 151552.
    std::sort(listed.begin(), listed.end(), byStart);
    EXPECT_EQ(partitions, listed);

    // The disk's own border: the whole disk.
    click(QPointF(2, 2));
    EXPECT_TRUE(ctrl->deviceItem()->isSelected());
    EXPECT_EQ(ctrl->selectedRange(), DiskArea(0, MbrLayout::Sectors));
    EXPECT_EQ(ctrl->selectedNodes(), NodeCoreList({disk}));

    // Typed markers give what was typed: the right marker stands on the
    // sector after the last one.
    EXPECT_EQ(typeInto(selector()->leftEditor(), QStringLiteral("4096")), 4096u);
    EXPECT_EQ(typeInto(selector()->rightEditor(), QStringLiteral("100000")), 100000u);
    EXPECT_EQ(ctrl->selectedRange(), DiskArea(4096, 100000 - 4096));
    EXPECT_EQ(ranges.last().first().value<DiskArea>(), DiskArea(4096, 100000 - 4096));
    // Escape puts the marker back where the editor found it.
    MarkerItem::Editor* left = selector()->leftEditor();
    // The marker follows the text while it is typed, before Return: the range already starts at
    // 8192, and Escape has to bring back 4096.
    left->beginEdit();
    QTest::keyClicks(left, QStringLiteral("8192"));
    EXPECT_EQ(ctrl->selectedRange().start, 8192u);
    QTest::keyClick(left, Qt::Key_Escape);
    EXPECT_FALSE(left->isVisible());
    EXPECT_EQ(ctrl->selectedRange(), DiskArea(4096, 100000 - 4096));
}

TEST_F(ControlFixture, SetRangeMovesTheMarkersAndReportsOnce)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("mkfs.vfat", "dosfstools");
    NodeDevice* disk = mountMbr();
    ASSERT_NE(disk, nullptr);
    makeControl(disk, PageStyle, PageKinds);
    ASSERT_NE(selector(), nullptr);
    QSignalSpy ranges(ctrl.get(), &DeviceViewCtrl::selectedRangeChanged);
    // Each row starts from the state the row before it left. The second repeats the first and must
    // report nothing; the last expects the 1000 set just before. In the fourth, start plus count
    // would wrap round to 989, so the end has to be held at the disk's size. The first range is
    // only 1000 sectors long: the 8 MiB distance of typed markers does not apply here.
    const struct {
        DiskArea range;
        quint64 left;
        quint64 right;
        int reports;
    } cases[] = {
        {{2048, 1000}, 2048, 3048, 1},
        {{2048, 1000}, 2048, 3048, 0},
        // Open: to the end of the disk, not round to sector 0.
        {{86016, DiskArea::Open}, 86016, MbrLayout::Sectors, 1},
        {{1000, ~quint64(0) - 10}, 1000, MbrLayout::Sectors, 1},
        // An empty range changes nothing.
        {{5000, 0}, 1000, MbrLayout::Sectors, 0},
    };
    for (const auto& c : cases) {
        // Drops earlier signals, so the count below belongs to this one call.
        ranges.clear();
        ctrl->setSelectedRange(c.range);
        EXPECT_EQ(selector()->leftMarker()->sector(), c.left) << c.range.start;
        EXPECT_EQ(selector()->rightMarker()->sector(), c.right) << c.range.start;
        EXPECT_EQ(ranges.size(), c.reports) << c.range.start;
        // An open range comes back with a real count: 262144 - 86016 = 176128 sectors.
        EXPECT_EQ(ctrl->selectedRange(), DiskArea(c.left, c.right - c.left));
    }
}

TEST_F(ControlFixture, DraggedMarkersKeepApartSnapAndStopAtUnavailableBlocks)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("mkfs.vfat", "dosfstools");
    NodeDevice* disk = mountMbr();
    ASSERT_NE(disk, nullptr);
    makeControl(disk, PageStyle, PageKinds);
    ASSERT_NE(selector(), nullptr);
    MarkerItem* left = selector()->leftMarker();
    MarkerItem* right = selector()->rightMarker();
    // Marker positions are relative to the selector while dragTo takes scene points, so this
    // offset is added to every target.
    const QPointF offset = selector()->mapToScene(QPointF(0, 0));
    const qreal y = right->y() + 6;

    // Onto or past the other marker: they stay 20 pixels apart.
    left->dragTo(offset + QPointF(right->x() - 2, y));
    EXPECT_NEAR(right->x() - left->x(), 20, 1);
    right->dragTo(offset + QPointF(left->x() + 5, y));
    EXPECT_NEAR(right->x() - left->x(), 20, 1);
    // Outside the scene the pointer moves nothing.
    const quint64 before = right->sector();
    right->dragTo(offset + QPointF(ctrl->width() + 40, y));
    EXPECT_EQ(right->sector(), before);

    // Near a block's edge the marker lands on it.
    ctrl->setSelectedRange(DiskArea(0, MbrLayout::Sectors));
    PartitionItem* linux = blockAt(MbrLayout::LinuxStart);
    ASSERT_NE(linux, nullptr);
    // Three pixels beside the edge would be some other sector; snapping must give exactly 151552.
    // The centre of the block, tried next, is too far from either edge to snap.
    left->dragTo(offset + QPointF(linux->itemRect().left() + 3, y));
    EXPECT_TRUE(left->isSnapped());
    EXPECT_EQ(left->sector(), MbrLayout::LinuxStart);
    left->dragTo(offset + QPointF(linux->itemRect().center().x(), y));
    EXPECT_FALSE(left->isSnapped());
    EXPECT_GT(left->sector(), MbrLayout::LinuxStart);
    EXPECT_LT(left->sector(), MbrLayout::LinuxStart + MbrLayout::LinuxSectors);

    // An unavailable block is a wall for a roaming marker.
    ctrl->setSelectedRange(DiskArea(MbrLayout::FatStart, MbrLayout::FatSectors));
    // Set only now, because the snapping checks above needed to enter this block.
    linux->setFlag(+DeviceViewAttr::Unavailable, true);
    // The drag aims near the right end of the control. It passes the extended partition, which is
    // available, and ends at 151552, the first sector of the block it may not enter.
    right->dragTo(offset + QPointF(ctrl->width() - 10, y));
    EXPECT_EQ(right->sector(), MbrLayout::LinuxStart);
    EXPECT_EQ(ctrl->selectedRange(), DiskArea(MbrLayout::FatStart, MbrLayout::LinuxStart - MbrLayout::FatStart));
}

TEST_F(ControlFixture, TypedMarkersStayEightMebibytesApart)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    // Both disks are 64 MiB and the gap is 8 MiB in the disk's own sectors: 8388608 / 512 = 16384
    // and 8388608 / 4096 = 2048. A gap fixed in sectors would fail one of the rows.
    const struct {
        quint32 sectorSize;
        quint64 sectors;
        quint64 gap;
    } cases[] = {{512, 131072, 16384}, {4096, 16384, 2048}};
    for (const auto& c : cases) {
        const QString name = QStringLiteral("disk%1.img").arg(c.sectorSize);
        const QString image = sparseFile(dir, name, qint64(c.sectors * c.sectorSize));
        // This sfdisk knows 512-byte sectors only; fdisk takes the size. The
        // partition starts at 1 MiB.
        const quint64 start = 1048576 / c.sectorSize;
        // The answers to fdisk's prompts: new DOS table, new primary partition 1, its first
        // sector, its end, write. The end is an offset from the start, so +65535 makes a partition
        // of 65536 sectors; hence the - 1.
        ASSERT_TRUE(succeeds(QStringLiteral("fdisk"), {QStringLiteral("-b"), QString::number(c.sectorSize), image},
                             QStringLiteral("o\nn\np\n1\n%1\n+%2\nw\n").arg(start).arg(c.sectors / 2 - 1).toLatin1()));
        DiskImages::Descriptor descriptor(image);
        // A plain image file does not tell its sector size, so it is set in the descriptor before
        // mounting.
        descriptor.bytesPerSector = c.sectorSize;
        NodeDevice* disk = root->mountImage(descriptor);
        ASSERT_NE(disk, nullptr);
        ASSERT_EQ(disk->sectorSize(), c.sectorSize);
        makeControl(disk, PageStyle, PageKinds);
        ASSERT_NE(selector(), nullptr);
        // The partition as sfdisk wrote it, in the disk's own sectors.
        PartitionItem* partition = blockAt(start);
        ASSERT_NE(partition, nullptr) << c.sectorSize;
        click(partition->itemRect().center());
        EXPECT_EQ(ctrl->selectedRange(), DiskArea(start, c.sectors / 2)) << c.sectorSize;

        // With the markers at 0 and the disk's end, each editor's bound follows from the other
        // marker: the right may go down to 0 + gap, the left up to sectors - gap.
        ctrl->setSelectedRange(DiskArea(0, c.sectors));
        MarkerItem::Editor* right = selector()->rightEditor();
        right->beginEdit();
        EXPECT_EQ(right->bounds()->bottom(), c.gap) << c.sectorSize;
        EXPECT_EQ(right->bounds()->top(), c.sectors) << c.sectorSize;
        QTest::keyClick(right, Qt::Key_Escape);
        MarkerItem::Editor* left = selector()->leftEditor();
        left->beginEdit();
        EXPECT_EQ(left->bounds()->bottom(), 0u) << c.sectorSize;
        EXPECT_EQ(left->bounds()->top(), c.sectors - c.gap) << c.sectorSize;
        // Closer than the gap is refused while typed: the last digit does not go in.
        const QString tooClose = QString::number(c.sectors - c.gap + 1);
        QTest::keyClicks(left, tooClose);
        EXPECT_EQ(left->text(), tooClose.chopped(1)) << c.sectorSize;
        EXPECT_EQ(left->marker()->sector(), tooClose.chopped(1).toULongLong()) << c.sectorSize;
        QTest::keyClick(left, Qt::Key_Escape);
        // Removes the control before the next image is mounted.
        ctrl.reset();
    }
}

TEST_F(ControlFixture, ButtonsAndHeightFollowTheKinds)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("mkfs.vfat", "dosfstools");
    NodeDevice* disk = mountMbr();
    ASSERT_NE(disk, nullptr);
    // The style bit that asks for the button panel.
    const quint32 buttons = 0x80000;
    // The first two rows differ only in the panel, which adds 24 pixels. Kind 0x01 alone leaves no
    // choice to offer, so no panel appears even with the bit set. The last row is 89, not 84 + 24
    // = 108, because the hidden range selector takes no height.
    const struct {
        quint32 style;
        quint8 kinds;
        const char* shown;
        int height;
    } cases[] = {
        {DeviceViewCtrl::DefaultStyle, 0x0F, "", 70},
        {DeviceViewCtrl::DefaultStyle | buttons, 0x0F, "rbAreaDevice rbAreaAll rbAreaUnalloc", 94},
        {DeviceViewCtrl::DefaultStyle | buttons, 0x01, "", 70},
        {DeviceViewCtrl::DefaultStyle | buttons, 0x5B, "rbAreaDevice rbAreaAll rbAreaLogical rbAreaUnalloc rbAreaSelected", 94},
        {PageStyle, PageKinds, "", 84},
        // With buttons the range selector waits for its button.
        {PageStyle | buttons, PageKinds, "rbAreaDevice rbAreaAll rbAreaUnalloc rbAreaSelected", 89},
    };
    for (const auto& c : cases) {
        makeControl(disk, c.style, c.kinds);
        QStringList shown;
        // isHidden tells only about the button itself, not about a hidden parent, so the panel has
        // to be asked separately.
        if (ctrl->isPanelShown())
            for (QRadioButton* button : ctrl->buttonsPanel()->findChildren<QRadioButton*>())
                if (!button->isHidden())
                    shown << button->objectName();
        EXPECT_EQ(shown.join(QLatin1Char(' ')), QLatin1String(c.shown)) << std::hex << c.style << " " << int(c.kinds);
        EXPECT_EQ(ctrl->height(), c.height) << std::hex << c.style << " " << int(c.kinds);
        EXPECT_EQ(ctrl->buttonsPanel()->isVisible(), !QByteArray(c.shown).isEmpty());
    }
}

TEST_F(ControlFixture, ButtonsFollowTheSelectionAndSelectByKind)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("mkfs.vfat", "dosfstools");
    NodeDevice* disk = mountMbr();
    ASSERT_NE(disk, nullptr);
    makeControl(disk, DeviceViewCtrl::DefaultStyle | 0x80000 | 0x40000, 0x5B);
    DeviceItem* item = ctrl->deviceItem();
    // Goes through all radio buttons, whether shown or not, and gives the name of the first one
    // checked, or an empty string if there is none.
    const auto checked = [this] {
        for (QRadioButton* button : ctrl->buttonsPanel()->findChildren<QRadioButton*>())
            if (button->isChecked())
                return button->objectName();
        return QString();
    };
    QSignalSpy complete(ctrl.get(), &DeviceViewCtrl::completeChanged);

    // Every unallocated block and nothing else.
    item->layout()->selectByKinds(0x08);
    EXPECT_EQ(checked(), QStringLiteral("rbAreaUnalloc"));
    EXPECT_GT(complete.size(), 0);
    // 0x0E is every kind of 0x0F except 0x01, the disk itself, so all blocks are selected and the
    // disk is not.
    item->selectByKinds(0x0E);
    EXPECT_EQ(checked(), QStringLiteral("rbAreaAll"));
    click(blockAt(MbrLayout::FatStart)->itemRect().center());
    EXPECT_EQ(checked(), QStringLiteral("rbAreaPartSelection"));
    click(QPointF(2, 2));
    EXPECT_EQ(checked(), QStringLiteral("rbAreaDevice"));

    // A button selects its kind.
    ctrl->button(QStringLiteral("rbAreaUnalloc"))->click();
    for (PartitionItem* block : item->layout()->blocks()) {
        // Containers are left out; each remaining block must be selected exactly when it is
        // unallocated.
        if (!block->nestedLayout()) {
            EXPECT_EQ(block->isSelected(), block->partitionNode()->isPartitionKind(PartitionKind::Unallocated))
                << block->firstSector();
        }
    }
    EXPECT_FALSE(item->isSelected());

    // The exact area turns the range selector on and Ctrl+click off.
    ctrl->button(QStringLiteral("rbAreaSelected"))->click();
    // testAll needs both bits of 0x410 set; testAny further down is false only when both are gone
    // again.
    EXPECT_TRUE(ctrl->testAll(0x410));
    ASSERT_NE(item->rangeSelector(), nullptr);
    EXPECT_TRUE(item->rangeSelector()->isVisible());
    // Switching to the exact area drops the blocks selected by the button before.
    EXPECT_TRUE(item->selectedNodes().isEmpty());
    const QPointF fat = blockAt(MbrLayout::FatStart)->itemRect().center();
    click(fat);
    // Ctrl+click would normally take the block out of the selection. With the range selector on it
    // must stay selected, and the range stays the partition's extent.
    click(fat, Qt::ControlModifier);
    EXPECT_TRUE(blockAt(MbrLayout::FatStart)->isSelected());
    EXPECT_EQ(checked(), QStringLiteral("rbAreaSelected"));
    EXPECT_EQ(ctrl->selectedRange(), DiskArea(MbrLayout::FatStart, MbrLayout::FatSectors));

    // Any other button hides it again.
    ctrl->button(QStringLiteral("rbAreaAll"))->click();
    EXPECT_FALSE(ctrl->testAny(0x410));
    EXPECT_FALSE(item->rangeSelector()->isVisible());
    // rbAreaAll has just selected every block, so here Ctrl+click does take the FAT block out.
    click(fat, Qt::ControlModifier);
    EXPECT_FALSE(blockAt(MbrLayout::FatStart)->isSelected());
    const QString folder = qEnvironmentVariable("DEVICE_MAP_GRAB_DIR");
    if (!folder.isEmpty()) {
        // The range selector is hidden at this point; it is turned on again so that the picture
        // shows its markers.
        ctrl->button(QStringLiteral("rbAreaSelected"))->click();
        ctrl->setSelectedRange(DiskArea(MbrLayout::FatStart, 120000));
        ctrl->grab().save(QDir(folder).filePath(QStringLiteral("device-view-ctrl.png")));
    }
}

}
