// Rows of real disk images drawn offscreen: the kind stripe read pixel by
// pixel shows each block's edge where the formula puts it and the block's
// kind colour; GPT and tiny disks lay out like the tools list them.

#include "DeviceMapTestSupport.h"

#include <QDir>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPixmap>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace NodeTest;
using namespace DeviceMapTest;

namespace {

// Builds small disk images with the partitioning tools, mounts them as node devices and wraps
// their partitions in a Row, whose layout gives the blocks their rectangles when setRect is
// called. grabRow then paints the scene at one pixel per scene unit, so itemRect coordinates index
// the grabbed image directly. Expected colours are rebuilt by stacking layers with over and mix,
// and expected widths come from formulaWidths instead of the layout being tested. States and flags
// have to be set before the grab, because the image is a snapshot.
constexpr int RowWidth = 1000;
constexpr int RowHeight = 60;

// The top colour laid over the bottom one.
QColor over(const QColor& top, const QColor& bottom)
{
    // Only the top colour's alpha counts: the bottom is taken as opaque and so is the result.
    // Layers must therefore be stacked from the bottom up, feeding each result in as the next
    // bottom.
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a), top.greenF() * a + bottom.greenF() * (1 - a),
                            top.blueF() * a + bottom.blueF() * (1 - a));
}

// Straight-line blend of all four channels: t = 0 gives a, t = 1 gives b. Alpha is blended too, so
// a half-transparent gradient can still be laid over a background afterwards.
QColor mix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// The largest difference of a single channel, not a sum, so a tolerance of 2 means no channel is
// off by more than 2. Alpha is ignored.
int distance(const QColor& a, const QColor& b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

QImage grabRow(QGraphicsScene& scene, const char* name)
{
    // Frame, scroll bars and centring would each shift or cover pixels. With them off and the
    // scene rectangle as large as the view, scene point (x, y) lands on pixel (x, y).
    QGraphicsView view(&scene);
    view.setFrameShape(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view.setBackgroundBrush(Qt::white);
    // One pixel wider than the row, so the column at x = 1000, where the last block's right edge
    // lies, is still inside the image.
    view.setSceneRect(0, 0, RowWidth + 1, RowHeight);
    view.resize(RowWidth + 1, RowHeight);
    const QImage image = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Set to a folder to look at the rows.
    const QString folder = qEnvironmentVariable("DEVICE_MAP_GRAB_DIR");
    if (!folder.isEmpty())
        image.save(QDir(folder).filePath(QLatin1String(name) + QStringLiteral(".png")));
    return image;
}

// The scene owns the disk item and the blocks put into it, while Row itself holds only the layout.
// TearDown drops that layout first, while the device it was built from is still mounted.
struct RenderFixture : RootFixture {
    QGraphicsScene scene;
    std::unique_ptr<Row> row;
    void TearDown() override
    {
        row.reset();
        RootFixture::TearDown();
    }
};

TEST_F(RenderFixture, TheKindStripeShowsEveryEdgeAndKindColour)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("mkfs.vfat", "dosfstools");
    ASSERT_TRUE(loadTahoma());
    const QString image = DeviceMapTest::mbrImage(dir);
    ASSERT_FALSE(image.isEmpty());
    NodeDevice* device = mount(image);
    ASSERT_NE(device, nullptr);
    auto* disk = new FakeDiskItem;
    scene.addItem(disk);
    row.reset(new Row(device, RowStyle, disk));
    row->layout->setRect(QRectF(0, 0, RowWidth, RowHeight));
    const QImage grabbed = grabRow(scene, "mbr-row");

    // Where the formula puts the top-level blocks.
    const QList<PartitionItem*> top = row->layout->items();
    // The same inputs the layout works from. The child count is non-zero only for a block with a
    // nested layout: on this 128 MiB disk four children would raise its measure to 4 * 0.11 * 128
    // = 56.32, while a 1 MiB gap is raised to the tenth, 12.8.
    QVector<quint64> sizes;
    QVector<int> children;
    for (PartitionItem* block : top) {
        sizes << block->partitionNode()->sizeMB();
        children << (block->nestedLayout() ? block->partitionNode()->childCount() : 0);
    }
    const QVector<int> widths = formulaWidths(sizes, children, device->sizeMB(), RowWidth);
    QHash<PartitionItem*, int> formulaLeft;
    // Blocks start at x = 1 and abut, so each left edge is 1 plus the widths before it.
    int left = 1;
    for (int i = 0; i < top.size(); ++i) {
        formulaLeft.insert(top.at(i), left);
        left += widths.at(i);
    }

    const QColor white(Qt::white);
    // Qt reads eight hex digits as alpha first: 8C is 140 of 255, so the veil covers about 55
    // percent of what lies below.
    const QColor veil(QStringLiteral("#8CFAFAFA"));
    const QColor frame = QColor(QStringLiteral("#CDCDCD")).darker(130);
    QStringList kinds;
    for (PartitionItem* block : row->layout->blocks()) {
        // A container is covered by its nested blocks, which are visited by this loop in their own
        // right.
        if (block->nestedLayout())
            continue;
        const QRectF r = block->itemRect();
        // Nested blocks sit in their extended block's own row.
        PartitionItem* holder = dynamic_cast<PartitionItem*>(block->parentItem());
        // The formula covers top-level blocks only. For a nested block the start is its own
        // rectangle, so there the check is that the painting agrees with the geometry.
        const int expectedLeft = holder ? int(r.left()) : formulaLeft.value(block);
        const int y = int(r.top()) + 7;
        // The stripe's sunken frame starts 3 pixels in from the block's edge.
        int edge = -1;
        // Looks for the first frame-coloured pixel within two of the expected column, expectedLeft
        // + 3. Without a match edge stays -1, which is 2 away even from the leftmost block at 1,
        // so the check below fails as it should.
        for (int x = expectedLeft + 1; x <= expectedLeft + 5 && edge < 0; ++x) {
            QColor expected = frame;
            if (block->isVeiled())
                expected = over(veil, expected);
            if (distance(QColor(grabbed.pixel(x, y)), expected) <= 2)
                edge = x - 3;
        }
        EXPECT_LE(std::abs(edge - expectedLeft), 1) << block->partitionNode()->startSector();

        // The middle of the stripe in the kind's colour, over what lies beneath.
        QColor beneath = white;
        if (holder) {
            // The extended block's own colour is opaque.
            beneath = PartitionItem::partitionColor(12);
            if (holder->isVeiled())
                beneath = over(veil, beneath);
        }
        // The stack beneath the stripe, bottom to top: white or the holder's colour, the holder's
        // veil if it has one, then this layer. The block's own veil comes last, over the stripe as
        // well, so it is added only after the gradient.
        beneath = over(PartitionItem::partitionColor(0), beneath);
        const PartitionKindInfo kind = PartitionItem::partitionKind(block->partitionNode());
        kinds << kind.text;
        // The gradient runs down the 8 stripe rows, from stop 0.2 to 0.8.
        const double t = ((7.5 - 3) / 8 - 0.2) / 0.6;
        QColor expected = over(mix(kind.color.lighter(170), kind.color.darker(120), t), beneath);
        if (block->isVeiled())
            expected = over(veil, expected);
        const int x = int(r.left() + r.width() / 2);
        EXPECT_LE(distance(QColor(grabbed.pixel(x, y)), expected), 12)
            << block->partitionNode()->startSector() << " " << kind.text.toStdString() << " "
            << QColor(grabbed.pixel(x, y)).name().toStdString() << " " << expected.name().toStdString();
    }
    // FAT32, an unformatted Linux partition and free space are told apart.
    EXPECT_TRUE(kinds.contains(QStringLiteral("Primary partition")) || kinds.contains(QStringLiteral("Active partition")))
        << kinds.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(kinds.contains(QStringLiteral("Unallocated space")));
    EXPECT_TRUE(kinds.contains(QStringLiteral("Unknown file system")));
    // The last block ends at the row's end: white only beyond it.
    EXPECT_EQ(top.last()->itemRect().right(), RowWidth);
}

TEST_F(RenderFixture, StateLabelsAndVeilsShowInTheBody)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("mkfs.vfat", "dosfstools");
    ASSERT_TRUE(loadTahoma());
    const QString image = DeviceMapTest::mbrImage(dir);
    ASSERT_FALSE(image.isEmpty());
    NodeDevice* device = mount(image);
    ASSERT_NE(device, nullptr);
    auto* disk = new FakeDiskItem;
    scene.addItem(disk);
    row.reset(new Row(device, RowStyle, disk));
    row->layout->setRect(QRectF(0, 0, RowWidth, RowHeight));
    PartitionItem* fat = nullptr;
    // The last top-level block is the free space behind the Linux partition. It is veiled while
    // the FAT block carries the label, so one picture shows both states.
    PartitionItem* last = row->layout->items().last();
    for (PartitionItem* block : row->layout->items())
        if (block->partitionNode()->startSector() == MbrLayout::FatStart)
            fat = block;
    ASSERT_NE(fat, nullptr);
    const QColor green(QStringLiteral("#00C000"));
    fat->showState(QStringLiteral("done"), green);
    last->setFlag(+DeviceViewAttr::Unavailable, true);
    const QImage grabbed = grabRow(scene, "mbr-states");

    // The label's thin letters in its colour spread over the body of the block.
    const QRectF body = fat->itemRect().adjusted(4, 15, -5, -5);
    int letters = 0;
    // Each comparison adds 1 or 0. The label colour has 192 more green than red or blue and greys
    // have no surplus, so 40 also catches letter edges blended with the background.
    for (int y = int(body.top()); y < int(body.bottom()); ++y)
        for (int x = int(body.left()); x < int(body.right()); ++x)
            letters += qGreen(grabbed.pixel(x, y)) - std::max(qRed(grabbed.pixel(x, y)), qBlue(grabbed.pixel(x, y))) > 40;
    EXPECT_GT(letters, 40);
    // Starting from the opposite ends, a body with no green pixel gives 0 - 1000, and the width
    // check fails instead of passing by accident.
    int leftmost = RowWidth, rightmost = 0;
    for (int y = int(body.top()); y < int(body.bottom()); ++y)
        for (int x = int(body.left()); x < int(body.right()); ++x)
            if (qGreen(grabbed.pixel(x, y)) - std::max(qRed(grabbed.pixel(x, y)), qBlue(grabbed.pixel(x, y))) > 40) {
                leftmost = std::min(leftmost, x);
                rightmost = std::max(rightmost, x);
            }
    EXPECT_GT(rightmost - leftmost, body.width() * 0.6);
    // The label's body is in the highlight colour, an unavailable block's under the veil.
    const QColor veil(QStringLiteral("#8CFAFAFA"));
    // Seven pixels in from the corner is clear of the block's border and shows plain body colour.
    const QPointF corner = last->itemRect().bottomRight() - QPointF(7, 7);
    EXPECT_LE(distance(QColor(grabbed.pixel(corner.toPoint())), over(veil, PartitionItem::partitionColor(3))), 3);
    const QPointF fatCorner = fat->itemRect().bottomRight() - QPointF(7, 7);
    EXPECT_LE(distance(QColor(grabbed.pixel(fatCorner.toPoint())), PartitionItem::partitionColor(5)), 3);
}

// A label read from the disk is text in the block's rich text, not markup.
TEST_F(RenderFixture, AVolumeLabelWithMarkupShowsAsText)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("mkfs.vfat", "dosfstools");
    TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");
    const QString image = DeviceMapTest::mbrImage(dir);
    ASSERT_FALSE(image.isEmpty());
    const QString label = QStringLiteral("<b>x</b>");
    // The file system is written into the image at the partition's byte offset, 151552 * 512. The
    // size is given in KiB, so 61440 sectors become 30720. This must come before the mount, which
    // is where the nodes are built.
    ASSERT_TRUE(succeeds(QStringLiteral("mkfs.ext4"),
                         {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-L"), label, QStringLiteral("-E"),
                          QStringLiteral("offset=%1").arg(MbrLayout::LinuxStart * 512), image,
                          QString::number(MbrLayout::LinuxSectors / 2)}));
    NodeDevice* device = mount(image);
    ASSERT_NE(device, nullptr);
    // Without a disk item the blocks become top-level items of the scene, which then owns them.
    row.reset(new Row(device, RowStyle, nullptr, &scene));
    row->layout->setRect(QRectF(0, 0, RowWidth, RowHeight));
    PartitionItem* linuxBlock = nullptr;
    for (PartitionItem* block : row->layout->items())
        if (block->partitionNode()->startSector() == MbrLayout::LinuxStart)
            linuxBlock = block;
    ASSERT_NE(linuxBlock, nullptr);
    // What the body draws and what the tool tip shows.
    for (const QString& html : {linuxBlock->partitionNode()->toolTip(0x1000), linuxBlock->toolTip()}) {
        // The document undoes the escaping: an escaped label reads back as the full <b>x</b>,
        // while one taken as markup would leave a bold x and no tags to find.
        QTextDocument document;
        document.setHtml(html);
        EXPECT_TRUE(document.toPlainText().contains(label)) << html.toStdString();
    }
    // The picture is not compared; the call makes the block paint its rich text once and saves the
    // row if a folder is set.
    grabRow(scene, "label-row");
}

TEST_F(RenderFixture, AGptDiskLaysOutLikeTheToolsListIt)
{
    TOOLKIT_REQUIRE_TOOL("sgdisk", "gdisk");
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("mmls", "sleuthkit");
    const QString image = sparseFile(dir, QStringLiteral("gpt.img"), 64 << 20);
    ASSERT_TRUE(succeeds(QStringLiteral("sgdisk"), {QStringLiteral("-n"), QStringLiteral("1:2048:+20M"), QStringLiteral("-t"),
                                                QStringLiteral("1:0700"), QStringLiteral("-n"),
                                                QStringLiteral("2:53248:+10M"), QStringLiteral("-t"),
                                                QStringLiteral("2:8300"), image}));
    NodeDevice* device = mount(image);
    ASSERT_NE(device, nullptr);
    row.reset(new Row(device, RowStyle, nullptr, &scene));
    row->layout->setRect(QRectF(0, 0, RowWidth, RowHeight));
    QVector<Extent> blocks;
    // lastSector is the sector after the block's end, so the difference is the count with no + 1:
    // 20 MiB from 2048 runs to 43008 and gives 40960 sectors.
    for (PartitionItem* block : row->layout->blocks())
        if (!block->partitionNode()->isPartitionKind(PartitionKind::Unallocated))
            blocks << Extent{block->firstSector(), block->lastSector() - block->firstSector()};
    // Order counts in this comparison. It holds because the partitions are numbered in the order
    // they lie on the disk.
    EXPECT_EQ(blocks, sfdiskExtents(image));
    EXPECT_EQ(blocks, mmlsExtents(image));
    EXPECT_EQ(row->layout->items().last()->itemRect().right(), RowWidth);
    grabRow(scene, "gpt-row");
}

TEST_F(RenderFixture, ADiskUnderOneMiBStillHasFiniteBlocks)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    // 1024 sectors are 512 KiB, which rounds down to a size of 0 MiB; any share computed by
    // dividing by the disk's size in MiB would not be finite.
    const QString image = sparseFile(dir, QStringLiteral("tiny.img"), 1024 * 512);
    ASSERT_TRUE(succeeds(QStringLiteral("sfdisk"), {QStringLiteral("--no-reread"), QStringLiteral("-q"), image},
                         "label: dos\nstart=64, size=512, type=83\nstart=600, size=300, type=83\n"));
    NodeDevice* device = mount(image);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->sizeMB(), 0u);
    row.reset(new Row(device, RowStyle, nullptr, &scene));
    row->layout->setRect(QRectF(0, 0, RowWidth, RowHeight));
    const QList<PartitionItem*> blocks = row->layout->items();
    ASSERT_GE(blocks.size(), 2);
    QVector<Extent> partitions;
    qreal left = 1;
    for (PartitionItem* block : blocks) {
        const QRectF r = block->itemRect();
        EXPECT_TRUE(std::isfinite(r.width()) && r.width() > 0) << block->firstSector();
        // Exact equality: every block begins where the one before it ended, with neither gap nor
        // overlap, from 1 to the row's end.
        EXPECT_EQ(r.left(), left);
        left = r.right();
        if (!block->partitionNode()->isPartitionKind(PartitionKind::Unallocated))
            partitions << Extent{block->firstSector(), block->lastSector() - block->firstSector()};
    }
    EXPECT_EQ(left, RowWidth);
    EXPECT_EQ(partitions, sfdiskExtents(image));
    // Every block is as wide as every other: all measures are the smallest, 1.
    const QVector<quint64> sizes(blocks.size(), 0);
    // With equal measures the weights cancel and the first width is 1000 / n: five blocks would
    // give 200. The formula's last block takes the rest, 1000 - 801 = 199, so the first one is
    // compared.
    EXPECT_EQ(blocks.first()->itemRect().width(), formulaWidths(sizes, QVector<int>(blocks.size(), 0), 0, RowWidth).first());
    grabRow(scene, "tiny-row");
}

}
