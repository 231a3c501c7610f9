// Partition blocks in a row: extents, the mapping between positions and
// sectors, marker snapping and the typed bounds, widths against the formula
// computed here, selection by kinds, and blocks whose node went away.

#include "DeviceMapTestSupport.h"

#include "devicemap/DeviceViewStyle.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace NodeTest;
using namespace DeviceMapTest;

namespace {

struct FakeGeometry : IStorageGeometry {
    FakeGeometry(quint64 first, quint64 count) : first(first), count(count) {}
    quint64 startSector() const override { return first; }
    quint64 sectorCount() const override { return count; }
    quint64 size() const override { return count * 512; }
    quint64 first, count;
};

TEST(PartitionLayout, ATenthOfTheDiskIsTheSmallestMeasure)
{
    // 1,000,000 MiB with 100 MiB and 999,900 MiB: the small one counts as
    // 100,000 MiB and takes about 9 percent of the row.
    const double small = PartitionItemLayout::measure(100, 1000000, false, 0);
    const double large = PartitionItemLayout::measure(999900, 1000000, false, 0);
    EXPECT_NEAR(small, 100000, 0.01);
    EXPECT_EQ(large, 999900);
    const double share = (0.095 * std::log10(small + 1) + 0.905 * small) /
                         (0.095 * (std::log10(small + 1) + std::log10(large + 1)) + 0.905 * (small + large));
    EXPECT_NEAR(share, 0.0909, 0.001);
    // A container counts 0.11 of the disk per child.
    EXPECT_NEAR(PartitionItemLayout::measure(10, 1000, true, 3), 330, 0.01);
    // A disk under 1 MiB has a size of 0 MiB: every measure is still 1.
    EXPECT_EQ(PartitionItemLayout::measure(0, 0, false, 0), 1);
    EXPECT_EQ(PartitionItemLayout::measure(0, 0, true, 2), 1);
}

TEST(PartitionLayout, AnEmptyRowMapsLinearlyOnePixelInFromItsLeftEdge)
{
    // The row of an extended partition at sector 10,000,000 of 2,000,000 sectors.
    FakeGeometry geometry(10000000, 2000000);
    PartitionItemLayout layout(&geometry, RowStyle);
    layout.setRect(QRectF(0, 0, 1000, 40));
    EXPECT_DOUBLE_EQ(layout.sectorsPerPixel(), 2000);
    EXPECT_EQ(layout.sectorAt(1), 10000000u);
    EXPECT_EQ(layout.sectorAt(501), 11000000u);
    EXPECT_EQ(layout.positionOf(11000000), 501);
    EXPECT_EQ(layout.positionOf(12000000), 1001);
    PartitionItemLayout none(nullptr, RowStyle);
    none.setRect(QRectF(0, 0, 100, 10));
    EXPECT_EQ(none.sectorAt(50), 0u);
}

TEST(PartitionLayout, ABlockSnapsMarkersWithinSixPixelsOfItsEdges)
{
    PartitionItem block(nullptr, RowStyle);
    block.setItemRect(QRectF(0, 0, 1000, 40));
    struct Case {
        qreal x, reference, expected;
    };
    for (const Case& c : {Case{3, 50, 0}, Case{6, 50, 0}, Case{7, 50, 7}, Case{3, 1, 3}, Case{996, 10, 1001},
                          Case{995, 10, 1001}, Case{994, 10, 994}, Case{500, 10, 500}})
        EXPECT_EQ(block.snapPosition(c.x, c.reference), c.expected) << c.x << " " << c.reference;
}

struct MapFixture : RootFixture {
    NodeDevice* device = nullptr;
    QString image;
    QGraphicsScene scene;
    FakeDiskItem* disk = nullptr;
    std::unique_ptr<Row> row;

    void build(quint32 style = RowStyle)
    {
        image = DeviceMapTest::mbrImage(dir);
        ASSERT_FALSE(image.isEmpty());
        device = mount(image);
        ASSERT_NE(device, nullptr);
        disk = new FakeDiskItem(0x0F, style);
        scene.addItem(disk);
        row.reset(new Row(device, style, disk));
        row->layout->setRect(QRectF(0, 0, 1000, 60));
    }
    void TearDown() override
    {
        row.reset();
        RootFixture::TearDown();
    }
    QList<PartitionItem*> leaves() const
    {
        QList<PartitionItem*> list;
        for (PartitionItem* block : row->layout->blocks())
            if (!block->nestedLayout())
                list << block;
        return list;
    }
    PartitionItem* blockAt(quint64 first) const
    {
        for (PartitionItem* block : row->layout->blocks())
            if (block->partitionNode() && block->partitionNode()->startSector() == first)
                return block;
        return nullptr;
    }
};

#define REQUIRE_MAP_TOOLS()                                  \
    do {                                                     \
        TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");             \
        TOOLKIT_REQUIRE_TOOL("mkfs.vfat", "dosfstools");     \
        TOOLKIT_REQUIRE_TOOL("mmls", "sleuthkit");           \
    } while (0)

TEST_F(MapFixture, BlocksFollowTheTableInOrderAndExtent)
{
    REQUIRE_MAP_TOOLS();
    build();
    // The partitions as both tools list them, in the blocks' order.
    // sfdisk lists the extended partition, mmls only what holds data.
    QVector<Extent> blocks, leafBlocks;
    for (PartitionItem* block : row->layout->blocks()) {
        const NodePartition* node = block->partitionNode();
        if (node->isPartitionKind(PartitionKind::Unallocated))
            continue;
        blocks << Extent{block->firstSector(), block->lastSector() - block->firstSector()};
        if (!block->nestedLayout())
            leafBlocks << blocks.last();
    }
    QVector<Extent> listed = sfdiskExtents(image);
    std::sort(listed.begin(), listed.end(), [](const Extent& a, const Extent& b) {
        return a.first != b.first ? a.first < b.first : a.count > b.count;
    });
    EXPECT_EQ(blocks, listed);
    QVector<Extent> mmls = mmlsExtents(image);
    std::sort(mmls.begin(), mmls.end(), [](const Extent& a, const Extent& b) {
        return a.first != b.first ? a.first < b.first : a.count > b.count;
    });
    EXPECT_EQ(leafBlocks, mmls);
}

TEST_F(MapFixture, WidthsFollowTheFormulaAndTheLastBlockEndsAtTheRowsEnd)
{
    REQUIRE_MAP_TOOLS();
    build();
    const QList<PartitionItem*> top = row->layout->items();
    QVector<quint64> sizes;
    QVector<int> children;
    for (PartitionItem* block : top) {
        sizes << block->partitionNode()->sizeMB();
        children << (block->nestedLayout() ? block->partitionNode()->childCount() : 0);
    }
    const QVector<int> expected = formulaWidths(sizes, children, device->sizeMB(), 1000);
    QVector<int> widths;
    qreal left = 1;
    for (PartitionItem* block : top) {
        EXPECT_EQ(block->itemRect().left(), left);
        widths << int(block->itemRect().width());
        left = block->itemRect().right();
    }
    EXPECT_EQ(widths, expected);
    EXPECT_EQ(top.last()->itemRect().right(), 1000);
    // The extended partition's own row sits inside it and ends where it ends.
    for (PartitionItem* block : top) {
        if (!block->nestedLayout())
            continue;
        const QList<PartitionItem*> inner = block->nestedLayout()->items();
        ASSERT_FALSE(inner.isEmpty());
        EXPECT_EQ(inner.last()->itemRect().right(), block->itemRect().right() - 1);
        EXPECT_EQ(inner.first()->itemRect().left(), block->itemRect().left() + 2);
    }
}

TEST_F(MapFixture, PositionsAndSectorsMapBothWaysOverTheWholeRow)
{
    REQUIRE_MAP_TOOLS();
    build();
    PartitionItemLayout& layout = *row->layout;
    // Every block boundary comes back within a pixel's worth of sectors (the
    // one-sector holes of the extended boxes share a pixel with their
    // neighbours), at the block's edge or the pixel before it: the extended
    // block's own row is one pixel in from its right edge.
    const double perPixel = layout.sectorsPerPixel();
    for (PartitionItem* block : leaves()) {
        for (quint64 sector : {block->firstSector(), block->lastSector()}) {
            const quint64 back = layout.sectorAt(layout.positionOf(sector));
            EXPECT_LE(std::abs(double(back) - double(sector)), perPixel) << sector;
        }
        EXPECT_LE(std::abs(layout.positionOf(block->firstSector()) - block->itemRect().left()), 1)
            << block->firstSector();
    }
    // Any position: a block holds up to its right edge + 1, and the nested
    // row's inset adds one more.
    for (int x = 1; x <= 1000; ++x) {
        const quint64 sector = layout.sectorAt(x);
        const qreal back = layout.positionOf(sector);
        ASSERT_LE(std::abs(back - x), 2.0) << x;
    }
    // Moving right never goes back.
    quint64 previous = 0;
    for (int x = -2; x <= 1003; ++x) {
        const quint64 sector = layout.sectorAt(x);
        ASSERT_GE(sector, previous) << x;
        previous = sector;
    }
    EXPECT_EQ(layout.sectorAt(-5), 0u);
    EXPECT_EQ(layout.sectorAt(0), 0u);
    EXPECT_EQ(layout.sectorAt(5000), MbrLayout::Sectors);
}

TEST_F(MapFixture, ExtentsAreEndExclusiveWithAndWithoutUsableArea)
{
    REQUIRE_MAP_TOOLS();
    build();
    PartitionItem* fat = blockAt(MbrLayout::FatStart);
    ASSERT_NE(fat, nullptr);
    struct Case {
        quint32 style;
        quint64 first, last;
    };
    // One convention with and without the usable area: the end is one past the last sector.
    for (const Case& c : {Case{RowStyle, 2048, 2048 + 81920},
                          Case{RowStyle | DeviceViewAttr::UsableArea, 2048, 2048 + 81920}}) {
        fat->set(c.style);
        EXPECT_EQ(fat->firstSector(), c.first) << c.style;
        EXPECT_EQ(fat->lastSector(), c.last) << c.style;
        EXPECT_EQ(fat->sectorAt(fat->itemRect().right() + 1), c.last) << c.style;
        EXPECT_EQ(fat->sectorAt(fat->itemRect().left()), c.first) << c.style;
    }
    // Free space uses its usable area: clear of the first MiB and the last 8 MiB.
    PartitionItem* tail = leaves().last();
    ASSERT_TRUE(tail->partitionNode()->isPartitionKind(PartitionKind::Unallocated));
    tail->set(RowStyle | DeviceViewAttr::UsableArea);
    const DiskArea area = tail->partitionNode()->area();
    EXPECT_EQ(tail->firstSector(), area.start);
    EXPECT_EQ(tail->lastSector(), area.start + area.count);
    EXPECT_EQ(tail->lastSector(), MbrLayout::Sectors - 16384);
}

TEST_F(MapFixture, TypedBoundsStopAtUnavailableBlocks)
{
    REQUIRE_MAP_TOOLS();
    build();
    PartitionItemLayout& layout = *row->layout;
    PartitionItem* fat = blockAt(MbrLayout::FatStart);
    PartitionItem* linuxBlock = blockAt(MbrLayout::LinuxStart);
    ASSERT_TRUE(fat && linuxBlock);
    const quint64 inLinux = MbrLayout::LinuxStart + 100;
    // Held to the block: its own edges. The extended block before the Linux
    // partition is no block holding that sector.
    EXPECT_EQ(layout.lowerBound(inLinux), MbrLayout::LinuxStart);
    EXPECT_EQ(layout.upperBound(inLinux), MbrLayout::LinuxStart + MbrLayout::LinuxSectors);
    EXPECT_EQ(layout.upperBound(MbrLayout::FatStart + 5), MbrLayout::FatStart + MbrLayout::FatSectors);
    // Roaming: as far as the disk goes, or up to an unavailable block.
    layout.set(RowStyle | DeviceViewAttr::RoamingMarkers);
    // The first block is the free space after the partition table's sector.
    EXPECT_EQ(layout.lowerBound(inLinux), 1u);
    EXPECT_EQ(layout.upperBound(MbrLayout::FatStart + 5), MbrLayout::Sectors);
    PartitionItem* extended = blockAt(MbrLayout::ExtendedStart);
    ASSERT_NE(extended, nullptr);
    const QList<PartitionItem*> logicals = extended->nestedLayout()->items();
    ASSERT_GE(logicals.size(), 2);
    logicals.first()->setFlag(+DeviceViewAttr::Unavailable, true);
    EXPECT_EQ(layout.lowerBound(inLinux), logicals.first()->lastSector());
    EXPECT_EQ(layout.upperBound(MbrLayout::FatStart + 5), logicals.first()->firstSector());
    // Nothing holds a sector beyond the disk.
    EXPECT_EQ(layout.upperBound(MbrLayout::Sectors + 10), 0u);
}

TEST_F(MapFixture, RoamingMarkersSnapToEdgesAndStopAtUnavailableBlocks)
{
    REQUIRE_MAP_TOOLS();
    build();
    PartitionItemLayout& layout = *row->layout;
    PartitionItem* fat = blockAt(MbrLayout::FatStart);
    PartitionItem* linuxBlock = blockAt(MbrLayout::LinuxStart);
    ASSERT_TRUE(fat && linuxBlock);
    const QRectF f = fat->itemRect();
    const QRectF l = linuxBlock->itemRect();
    const qreal inFat = f.left() + f.width() / 2;
    const qreal inLinux = l.left() + l.width() / 2;
    // Held to the first selected block, or to the extended one before it.
    EXPECT_EQ(layout.snapPosition(f.right() - 2, inFat - 100), f.right() - 2);
    fat->setSelected(true);
    EXPECT_EQ(layout.snapPosition(f.right() - 2, inFat - 100), f.right() + 1);
    fat->setSelected(false);
    layout.set(RowStyle | DeviceViewAttr::RoamingMarkers);
    // Nothing unavailable: the block under the marker snaps it.
    EXPECT_EQ(layout.snapPosition(l.left() + 2, inLinux), l.left());
    EXPECT_EQ(layout.snapPosition(f.right() - 2, inFat), f.right() + 1);
    EXPECT_EQ(layout.snapPosition(inFat, inLinux), inFat);
    // An unavailable logical between the markers is a wall in both directions.
    PartitionItem* logical = blockAt(MbrLayout::ExtendedStart + 2048);
    ASSERT_NE(logical, nullptr);
    logical->setFlag(+DeviceViewAttr::Unavailable, true);
    const QRectF u = logical->itemRect();
    EXPECT_EQ(layout.snapPosition(inFat, inLinux), u.right() + 1);
    EXPECT_EQ(layout.snapPosition(inLinux, inFat), u.left());
    // On the near side of the wall it snaps as before.
    EXPECT_EQ(layout.snapPosition(l.left() + 2, inLinux), l.left());
}

TEST_F(MapFixture, KindsSelectBlocksOnlyWhereTheDiskAllowsIt)
{
    REQUIRE_MAP_TOOLS();
    build();
    PartitionItem* fat = blockAt(MbrLayout::FatStart);
    PartitionItem* gap = leaves().last();
    ASSERT_TRUE(fat && gap->partitionNode()->isPartitionKind(PartitionKind::Unallocated));
    struct Case {
        quint8 kinds;
        bool gapSelected, fatSelected;
    };
    for (const Case& c : {Case{0x08, true, false}, Case{0x0E, true, true}, Case{0x10, false, true},
                          Case{0x02, true, true}, Case{0x00, false, false}}) {
        row->layout->selectByKinds(c.kinds);
        EXPECT_EQ(gap->isSelected(), c.gapSelected) << int(c.kinds);
        EXPECT_EQ(fat->isSelected(), c.fatSelected) << int(c.kinds);
    }
    // What the disk does not allow cannot be selected at all.
    disk->kinds = 0x08;
    fat->refresh();
    gap->refresh();
    row->layout->selectByKinds(0x0E);
    EXPECT_FALSE(fat->isSelected());
    EXPECT_TRUE(gap->isSelected());
    // Selection by nodes skips unavailable blocks.
    disk->kinds = 0x0F;
    fat->refresh();
    row->layout->selectNodes({fat->node(), gap->node()});
    EXPECT_TRUE(fat->isSelected());
    EXPECT_EQ(row->layout->selectedBlocks(), (QList<PartitionItem*>{fat, gap}));
    fat->setFlag(+DeviceViewAttr::Unavailable, true);
    row->layout->selectNodes({gap->node()});
    EXPECT_TRUE(fat->isSelected());
    EXPECT_TRUE(row->layout->hasSelection());
    EXPECT_TRUE(row->layout->styleUnion() & DeviceViewAttr::Unavailable);
}

TEST_F(MapFixture, AClickSelectsTheBlockAndReportsIt)
{
    REQUIRE_MAP_TOOLS();
    build();
    PartitionItem* fat = blockAt(MbrLayout::FatStart);
    PartitionItem* linuxBlock = blockAt(MbrLayout::LinuxStart);
    ASSERT_TRUE(fat && linuxBlock);
    QList<PartitionItem*> reported;
    QObject::connect(fat, &PartitionItem::itemPartitionSelected, [&](PartitionItem* item) { reported << item; });
    const auto click = [](PartitionItem* block, Qt::KeyboardModifiers modifiers) {
        QGraphicsSceneMouseEvent direct(QEvent::GraphicsSceneMousePress);
        direct.setButton(Qt::LeftButton);
        direct.setModifiers(modifiers);
        block->scene()->sendEvent(block, &direct);
        QGraphicsSceneMouseEvent release(QEvent::GraphicsSceneMouseRelease);
        release.setButton(Qt::LeftButton);
        block->scene()->sendEvent(block, &release);
        return direct.isAccepted();
    };
    EXPECT_TRUE(click(fat, Qt::NoModifier));
    EXPECT_TRUE(fat->isSelected());
    EXPECT_EQ(reported, QList<PartitionItem*>{fat});
    EXPECT_TRUE(click(linuxBlock, Qt::ControlModifier));
    EXPECT_TRUE(fat->isSelected() && linuxBlock->isSelected());
    EXPECT_TRUE(click(linuxBlock, Qt::ControlModifier));
    EXPECT_FALSE(linuxBlock->isSelected());
    linuxBlock->set(RowStyle | DeviceViewAttr::SingleSelection);
    click(linuxBlock, Qt::ControlModifier);
    EXPECT_FALSE(linuxBlock->isSelected());
    EXPECT_TRUE(click(linuxBlock, Qt::NoModifier));
    EXPECT_FALSE(fat->isSelected());
}

TEST_F(MapFixture, ABlockWhoseNodeWentAwayIsVeiledAndTakesNoClick)
{
    REQUIRE_MAP_TOOLS();
    build();
    PartitionItem* fat = blockAt(MbrLayout::FatStart);
    ASSERT_NE(fat, nullptr);
    EXPECT_NE(fat->node(), nullptr);
    QImage image(1000, 60, QImage::Format_ARGB32);
    image.fill(Qt::white);
    // A reload drops the disk's partition nodes.
    device->reset(true);
    EXPECT_EQ(fat->node(), nullptr);
    EXPECT_EQ(fat->device(), nullptr);
    EXPECT_TRUE(fat->isVeiled());
    fat->refresh();
    EXPECT_FALSE(fat->flags() & QGraphicsItem::ItemIsSelectable);
    QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
    press.setButton(Qt::LeftButton);
    scene.sendEvent(fat, &press);
    EXPECT_FALSE(press.isAccepted());
    EXPECT_FALSE(fat->isSelected());
    // Painting and laying out go on without it.
    QPainter painter(&image);
    scene.render(&painter, QRectF(0, 0, 1000, 60), QRectF(0, 0, 1000, 60));
    painter.end();
    row->layout->setRect(QRectF(0, 0, 800, 60));
    EXPECT_EQ(row->layout->items().last()->itemRect().right(), 800);
}

TEST_F(MapFixture, TheStepTimerRunsOnlyWhileThePartitionIsQueuedOrBusy)
{
    REQUIRE_MAP_TOOLS();
    build();
    PartitionItem* fat = blockAt(MbrLayout::FatStart);
    ASSERT_NE(fat, nullptr);
    NodePartition* node = fat->partitionNode();
    EXPECT_EQ(fat->stepAnimation().timerId, 0);
    for (quint32 state : {+NodeAttr::Queued, +NodeAttr::Busy}) {
        node->setAttribute(state, true);
        fat->refresh();
        EXPECT_NE(fat->stepAnimation().timerId, 0) << state;
        node->setAttribute(state, false);
        fat->refresh();
        EXPECT_EQ(fat->stepAnimation().timerId, 0) << state;
    }
}

}
