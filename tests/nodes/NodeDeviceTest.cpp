/*
 * Runs device nodes over image files and a loop device, and holds their answers against
 * partitioning tools or worked values. Most tests make a sparse image in the fixture's folder,
 * shape it with an outside tool or a direct write, and mount it to get the node; a test that
 * depends on such a tool asks for it first. Updates are followed through small subclasses that
 * count their deaths or force a reload to fail.
 */
#include "NodeTestSupport.h"

#include "EraseMarkerImage.h"
#include "GenericError.h"
#include "Kernel/EraseRecords.h"
#include "Kernel/CDevice.h"
#include "LogLines.h"
#include "LoopDisk.h"
#include "NodeDevice.h"

#include <QFileInfo>
#include <QProcess>

#include <QRegularExpression>

#include <algorithm>

namespace {

using NodeTest::RootFixture;
using NodeTest::run;
using NodeTest::sparseFile;

// The free regions sfdisk -F reports, as first and last sector.
QList<QPair<quint64, quint64>> sfdiskFreeRegions(const QString& path)
{
    QList<QPair<quint64, quint64>> regions;
    // The three leading numbers select the table rows and pass over the headings. Multiline lets
    // the anchor match at every line, not just at the start of the output.
    static const QRegularExpression row(QStringLiteral("^\\s*(\\d+)\\s+(\\d+)\\s+(\\d+)"), QRegularExpression::MultilineOption);
    auto it = row.globalMatch(run(QStringLiteral("sfdisk"), {QStringLiteral("-F"), path}));
    while (it.hasNext()) {
        const auto match = it.next();
        // Both ends are sectors inside the region. The third number, the length, is matched but
        // not used.
        regions << qMakePair(match.captured(1).toULongLong(), match.captured(2).toULongLong());
    }
    return regions;
}

// The whole region must lie in one free record. A record with first 100 and count 50 ends at
// sector 149, so a region ending at 149 is covered and one ending at 150 is not.
bool coveredByFreeRecord(const QVector<PartitionRecord>& layout, quint64 first, quint64 last)
{
    for (const PartitionRecord& record : layout) {
        // Free space inside an extended partition is listed among its children, so each record is
        // tried together with those one level below it.
        for (const PartitionRecord& r : QVector<PartitionRecord>{record} + record.children) {
            if ((r.kind & PartitionKind::Unallocated) && r.first <= first && last < r.first + r.count)
                return true;
        }
    }
    return false;
}

TEST_F(RootFixture, MbrImageWithExtendedChainAnswersLikeSfdisk)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    const QString path = mbrImage();
    NodeDevice* node = mount(path);
    ASSERT_NE(node, nullptr);
    const QVector<PartitionRecord> layout = node->partitionLayout();

    // Two primaries and the extended partition with its two logicals.
    int primaries = 0, logicals = 0;
    // The extended partition is itself a top-level record, so it is counted with the two primaries
    // and makes 3. Free records are left out on both levels.
    for (const PartitionRecord& record : layout) {
        if (!(record.kind & PartitionKind::Unallocated))
            ++primaries;
        for (const PartitionRecord& child : record.children)
            logicals += (child.kind & PartitionKind::Unallocated) ? 0 : 1;
    }
    EXPECT_EQ(primaries, 3);
    EXPECT_EQ(logicals, 2);

    const auto regions = sfdiskFreeRegions(path);
    // Without any region the loop below would pass without having compared anything.
    ASSERT_FALSE(regions.isEmpty());
    for (const auto& region : regions)
        EXPECT_TRUE(coveredByFreeRecord(layout, region.first, region.second)) << region.first << "-" << region.second;
    EXPECT_TRUE(node->hasUnallocatedAreas());
    EXPECT_GT(node->freeSpace(), 0u);

    // Room for logicals inside the extended; no second extended.
    const quint16 creation = node->partitionCreationFlags();
    EXPECT_TRUE(creation & PartitionCreation::Logical);
    EXPECT_FALSE(creation & PartitionCreation::Extended);
    // A disk image is never converted; its layout alone would allow it.
    EXPECT_FALSE(node->canConvertToGpt());
    // Same style, size and layout as the node's own answer, with just the image flag masked out,
    // so the flag is shown to be the one reason for the refusal.
    EXPECT_TRUE(canConvertToGpt(node->partitionStyle(), node->flags() & ~DeviceFlags::DiskImage, node->sectorCount(),
                                layout));
}

TEST_F(RootFixture, GptImagesAndTheMbrLimit)
{
    TOOLKIT_REQUIRE_TOOL("sgdisk", "gdisk");
    const QString small = sparseFile(dir, QStringLiteral("gpt.img"), 64 << 20);
    // The start given as 0 lets sgdisk choose the next free place for the second partition.
    run(QStringLiteral("sgdisk"), {"-n", "1:2048:+10M", "-n", "2:0:+10M", small});
    // The ll suffix makes the product 64 bits wide; 3 × 10^12 does not fit an int. The size is
    // past the 2 TiB that MBR's 32-bit sector numbers reach with 512-byte sectors.
    const QString large = sparseFile(dir, QStringLiteral("large.img"), 3ll * 1000 * 1000 * 1000 * 1000);
    ASSERT_FALSE(large.isEmpty());
    run(QStringLiteral("sgdisk"), {"-o", large});

    NodeDevice* gpt = mount(small);
    ASSERT_NE(gpt, nullptr);
    EXPECT_EQ(gpt->text(NodePropertyId::Partitioning), QStringLiteral("GPT (Basic)"));
    EXPECT_EQ(gpt->partitionCreationFlags(), PartitionCreation::Primary);
    const QString listing = run(QStringLiteral("sgdisk"), {"-p", small});
    // 10 MiB are 20480 sectors of 512 bytes, so a partition from 2048 ends at 2048 + 20480 - 1 =
    // 22527.
    EXPECT_TRUE(listing.contains(QRegularExpression("\\n\\s+1\\s+2048\\s+22527\\s")));
    const quint32 noImage = gpt->flags() & ~DeviceFlags::DiskImage;
    EXPECT_TRUE(canConvertToMbr(gpt->partitionStyle(), noImage, gpt->partitionLayout()));
    EXPECT_FALSE(gpt->canConvertToMbr());

    NodeDevice* threeTB = mount(large);
    ASSERT_NE(threeTB, nullptr);
    // The image flag is off here as well, and the small disk passed with the same flags, so it is
    // the large disk's layout that is refused.
    EXPECT_FALSE(canConvertToMbr(threeTB->partitionStyle(), noImage, threeTB->partitionLayout()));
}

// Partition nodes stand in until the partition node exists: they only carry
// a first sector and a kernel object.
struct FakePartitionNode : NodeStorage {
    FakePartitionNode(NodeCore* parent, quint64 first, int* deaths)
        : NodeStorage(+NodeAttr::Partition, parent), first(first), deaths(deaths)
    {
    }
    // There is no null test, so the counter has to exist and outlive the node.
    ~FakePartitionNode() override { ++*deaths; }
    const NodeColumnSet& columns() const override
    {
        static const NodeColumnSet set;
        return set;
    }
    quint64 startSector() const override { return first; }
    cStorage* storage() const override { return bound; }
    // Keeps the last object it was given without owning it, so the test can see when the update
    // binds the node.
    void setStorage(cStorage* storage) override { bound = storage; }
    quint64 first;
    int* deaths;
    cStorage* bound = nullptr;
};

TEST_F(RootFixture, UpdateDropsAnEarlierChildOnTheSameFirstSectorAndRebindsTheRest)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    NodeDevice* node = mount(mbrImage());
    ASSERT_NE(node, nullptr);
    // Clears away the children that mounting may have made, so the list holds just the three nodes
    // planted below.
    node->reset(true);
    int deaths = 0;
    // Two nodes claim sector 2048, where the image really has a partition, and one claims a sector
    // where none begins. The update therefore has to settle a duplicate, a match and a loss.
    auto* earlier = new FakePartitionNode(node, 2048, &deaths);
    auto* later = new FakePartitionNode(node, 2048, &deaths);
    auto* vanished = new FakePartitionNode(node, 99999, &deaths);
    node->childList() << earlier << later << vanished;

    // The first half of the update already deletes the duplicate listed earlier and marks the
    // device invalid; matching with the new table waits for endUpdate.
    node->beginUpdate();
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(node->childList(), NodeCoreList({later, vanished}));
    EXPECT_TRUE(node->testAny(+NodeAttr::Invalidated));
    EXPECT_EQ(later->bound, nullptr);

    node->endUpdate();
    // The second death is the node at 99999, for which no partition turned up.
    EXPECT_EQ(deaths, 2);
    // The other partitions of the table get partition nodes of their own.
    EXPECT_TRUE(node->childList().contains(later));
    EXPECT_FALSE(node->childList().contains(vanished));
    ASSERT_NE(later->bound, nullptr);
    EXPECT_EQ(later->bound->GetFirstSector(), 2048u);
    EXPECT_FALSE(node->testAny(+NodeAttr::Invalidated));
    // The counter lives on this stack: the last child goes before the test ends.
    node->childList().removeOne(later);
    delete later;
    EXPECT_EQ(deaths, 3);
}

struct FailingReload : NodeDevice {
    using NodeDevice::NodeDevice;
    // Fails without touching the device, which leaves the handling of the error code as the one
    // thing under test.
    bool reloadDevice(int* error) override
    {
        *error = 5;
        return false;
    }
};

TEST_F(RootFixture, AFailedReloadIsReportedNotKeptQuiet)
{
    NodeDevice* mounted = mount(sparseFile(dir, QStringLiteral("raw.img"), 1 << 20));
    ASSERT_NE(mounted, nullptr);
    // A second node over the same device and without a parent, so the failing update does not pass
    // through the mounted node.
    FailingReload node(mounted->device(), nullptr);
    try {
        node.update();
        // Reached only when update returns normally, since a silent return is what this test must
        // catch.
        FAIL() << "no error";
    } catch (const GenericError& error) {
        EXPECT_NE(error.type(), 5);
        EXPECT_TRUE(error.text().startsWith(QStringLiteral("Unable to update device ")));
        // The system's words (the tests' stand-in for them), not the kernel's number.
        EXPECT_TRUE(error.text().endsWith(QStringLiteral("; system text 5"))) << error.text().toStdString();
        EXPECT_FALSE(error.text().contains(QStringLiteral("[5]"))) << error.text().toStdString();
    }
}

// A loop device detached under the program: its update says that the disk
// was removed, as news in the log, not as a failed read.
TEST_F(RootFixture, ADetachedDiskIsLoggedAsRemovedNotAsAFailure)
{
    TOOLKIT_REQUIRE_TOOL("losetup", "mount");
    const QString path = sparseFile(dir, QStringLiteral("gone.img"), 8 << 20);
    LoopDisk loop(path, false);
    TOOLKIT_REQUIRE(loop.Attached(), loop.Reason());
    CDevice* device = loop.Open(root->kernelRoot());
    ASSERT_NE(device, nullptr);
    // The root may already have a node for this disk; one is added only if it has none.
    NodeDevice* disk = root->deviceNode(device);
    if (!disk)
        disk = root->addDevice(device);
    ASSERT_NE(disk, nullptr);
    const QString node = loop.Node();
    ASSERT_EQ(QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), node}), 0);
    loop.Forget();
    // Emptied just before the update, so that the lines searched below come from it and not from
    // the opening of the disk.
    ApplicationLog::instance()->clear();
    try {
        disk->update();
    } catch (const GenericError& error) {
        ADD_FAILURE() << error.text().toStdString();
    }
    // The loop entry in /sys/block exists only while a file is attached. If it is there again,
    // another program took the number and the disk is not gone, so the expected line cannot be
    // asked for.
    if (!device->IsGone() && QFileInfo::exists(QStringLiteral("/sys/block/%1/loop").arg(QFileInfo(node).fileName())))
        GTEST_SKIP() << "another program attached " << node.toStdString() << " before the update";
    const QStringList lines = TestLog::logLines();
    const QString removed = QStringLiteral("has been removed: the system no longer lists %1 [0]").arg(node);
    // Compares the end of the line, so anything the log puts in front of the message does not
    // matter.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.endsWith(removed); }))
        << lines.join(QLatin1Char('\n')).toStdString();
}

TEST(NodeDevice, WithoutADeviceEveryTextIsInvalid)
{
    // A null device is allowed: texts name the problem and the flags are zero, while update throws
    // because it has nothing to work on.
    NodeDevice node(nullptr, nullptr);
    EXPECT_EQ(node.title(), QStringLiteral("Invalid device"));
    EXPECT_EQ(node.text(NodePropertyId::Status), QStringLiteral("Invalid device"));
    EXPECT_EQ(node.partitionCreationFlags(), 0);
    EXPECT_EQ(node.flags(), 0u);
    try {
        node.update();
        FAIL() << "no error";
    } catch (const GenericError& error) {
        EXPECT_EQ(error.text(), QStringLiteral("Invalid device to update - Invalid device"));
    }
}

}

// A disk whose first sector holds the mark of an erase that was stopped: the
// flag, how far it got over all passes, and the result text.
TEST_F(RootFixture, AnInterruptedEraseShowsItsProgress)
{
    // 1 MiB, which is the 2048 sectors that the progress below is worked out with.
    const QString path = sparseFile(dir, QStringLiteral("erased.img"), 2048 * 512);
    MarkerFields fields;
    fields.method = 2; // three passes
    fields.pass = 1;
    fields.erased = 1024;
    QFile file(path);
    // ReadWrite keeps the image at its full length; opening it with WriteOnly alone would cut it
    // to nothing before the mark is written.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write(BuildMarker(fields));
    // Closed before mounting, so the mark is out of the file's buffer when the node reads the
    // first sector.
    file.close();
    NodeDevice* node = mount(path);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->flags() & DeviceFlags::InterruptedErase);
    // (1 × 2048 + 1024) × 100 ÷ (2048 × 3) = 50
    EXPECT_EQ(node->processingValues().value(QStringLiteral("progress")).toInt(), 50);
    EXPECT_EQ(node->processingValues().value(QStringLiteral("result")).toString(), QStringLiteral("Interrupted Erase"));

    // An image of the same size without the mark, to show that the flag and values come from the
    // mark.
    NodeDevice* plain = mount(sparseFile(dir, QStringLiteral("plain.img"), 2048 * 512));
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->flags() & DeviceFlags::InterruptedErase);
    EXPECT_TRUE(plain->processingValues().isEmpty());
}

TEST(NodeDevice, EraseProgressRoundsHalvesUpAndNeedsPassesAndSectors)
{
    // The percentage is (pass × sectors + erased) × 100 ÷ (passes × sectors). For the second row
    // that is (1 × 4 + 1) × 100 ÷ 32 = 15.625, which rounds to 16. With no passes or no sectors
    // the divisor would be zero, and the answer is 0.
    const struct {
        quint8 pass;
        quint64 erased, passes, sectors;
        int percent;
    } cases[] = {
        {0, 1, 1, 8, 13},   // 12.5
        {1, 1, 8, 4, 16},   // 15.625
        {0, 0, 3, 100, 0},
        {2, 100, 3, 100, 100},
        {1, 5, 0, 100, 0},  // user-defined method: no pass count
        {1, 5, 3, 0, 0},
    };
    for (const auto& c : cases) {
        InterruptedEraseInfo record;
        record.currentPass = c.pass;
        record.erasedInCurrentPass = c.erased;
        EXPECT_EQ(NodeDevice::eraseProgress(record, c.passes, c.sectors), c.percent)
            << int(c.pass) << " " << c.erased << " " << c.passes << " " << c.sectors;
    }
}

// A raw, a VHD and a VMDK image: numbered across their kinds, each shown with
// its file as a loop disk is.
TEST_F(RootFixture, ImagesAreNumberedAcrossKindsAndNamedByTheirFiles)
{
    TOOLKIT_REQUIRE_TOOL("qemu-img", "qemu-utils");
    const QString raw = sparseFile(dir, QStringLiteral("plain.img"), 1 << 20);
    const QString vhd = dir.filePath(QStringLiteral("plain.vhd"));
    const QString vmdk = dir.filePath(QStringLiteral("plain.vmdk"));
    // vpc is qemu's name for the VHD format. Both copies come from the same raw image, so the
    // three differ in format and not in content.
    run(QStringLiteral("qemu-img"), {QStringLiteral("convert"), QStringLiteral("-f"), QStringLiteral("raw"),
                                     QStringLiteral("-O"), QStringLiteral("vpc"), raw, vhd});
    run(QStringLiteral("qemu-img"), {QStringLiteral("convert"), QStringLiteral("-f"), QStringLiteral("raw"),
                                     QStringLiteral("-O"), QStringLiteral("vmdk"), raw, vmdk});
    const QStringList paths{raw, vhd, vmdk};
    // The position in the list is also the expected number: it runs on from 0 to 2 in the order of
    // mounting and does not start again for a new format.
    for (int i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i].toStdString());
        NodeDevice* node = mount(paths[i]);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->text(NodePropertyId::Title), QStringLiteral("Disk Image %1").arg(i));
        EXPECT_EQ(node->text(NodePropertyId::ProductName), paths[i]);
        // The tooltip is rich text, so the path is looked for in its escaped form; a character
        // such as & would otherwise not be found.
        EXPECT_TRUE(node->toolTip(RenderRichText).contains(paths[i].toHtmlEscaped()));
    }
}
