// Partition nodes over images partitioned by sfdisk: kinds and texts, the
// free-space area, activation through the table writer, and a re-read that
// keeps the nodes of an extended partition's logicals.

#include "NodeTreeImage.h"

#include "GenericError.h"
#include "Kernel/CPartMan.h"
#include "Kernel/CPartition.h"
#include "Kernel/KernelTexts.h"
#include "NodeDrive.h"


using namespace NodeTest;

namespace {

QStringList describe(const NodeCoreList& nodes)
{
    QStringList rows;
    // The three texts are filled in by one arg call, so a percent sign inside one of them is not
    // taken for a place marker.
    for (NodeCore* node : nodes)
        rows << QStringLiteral("%1 %2 %3").arg(node->text(NodePropertyId::FirstSector), node->text(28), node->text(2));
    return rows;
}

// Records what the partition asks of the table writer.
struct FakeWriter : CPartMan {
    FakeWriter() : CPartMan(nullptr) {}
    KernelError SetActivePartition(CPartition* partition, int* detail) override
    {
        ++calls;
        asked = partition;
        *detail = 0;
        return result;
    }
    KernelError GetResizeLimits(CPartition*, qint64* first, qint64* last, quint64* volumeMin, quint64* volumeMax,
                                quint64* step, bool ignoreInUse, int* detail) override
    {
        // The limits are filled in whatever the result is, so only the returned code tells a
        // caller that the query failed. Sectors 2048 to 4095 make a range of 2048 sectors.
        ++calls;
        *first = 2048;
        *last = 4095;
        *volumeMin = 100;
        *volumeMax = 2000;
        *step = 8;
        ignoredInUse = ignoreInUse;
        *detail = 0;
        return result;
    }
    KernelError result = KernelErrorValid;
    // Starts as a value no partition has, so a call that passes null can be told from no call at
    // all. It is only compared and must never be followed.
    CPartition* asked = reinterpret_cast<CPartition*>(1);
    int calls = 0;
    bool ignoredInUse = false;
};

// A second node over a partition that is already mounted, with no parent and with the fake in
// place of the real writer. What it is asked to write therefore never reaches the image.
struct WithWriter : NodePartition {
    WithWriter(cStorage* partition, FakeWriter* writer) : NodePartition(partition, nullptr), writer(writer) {}
    CPartMan* partMan() const override { return writer; }
    FakeWriter* writer;
};

}

TEST_F(RootFixture, KindsAndTextsOfPrimaryExtendedLogicalAndFreeSpace)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    NodeDevice* device = mount(mbrImage());
    ASSERT_NE(device, nullptr);
    const QStringList top = describe(device->children());
    // The positions used below, 1 for a primary partition and 3 for the extended one, rest on this
    // count.
    ASSERT_EQ(top.size(), 5) << top.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(top.at(3).toStdString(), "43,008 Extended Extended Partition");
    auto* extended = dynamic_cast<NodePartition*>(device->children().at(3));
    ASSERT_NE(extended, nullptr);
    EXPECT_TRUE(extended->isPartitionKind(PartitionKind::Extended | PartitionKind::Primary));
    EXPECT_EQ(extended->text(43), QStringLiteral("Extended Root"));
    QStringList logicals;
    for (NodeCore* child : extended->children()) {
        auto* logical = dynamic_cast<NodePartition*>(child);
        ASSERT_NE(logical, nullptr);
        EXPECT_TRUE(logical->isPartitionKind(PartitionKind::Logical));
        // Free space inside an extended partition is a child of the logical kind too, so it is
        // passed over to leave the partitions proper.
        if (!logical->isPartitionKind(PartitionKind::Unallocated))
            logicals << logical->text(NodePropertyId::FirstSector);
    }
    EXPECT_EQ(logicals, QStringList({QStringLiteral("45,056"), QStringLiteral("55,296")}));
    // Empty partitions: no volume child, a blank volume name, "Partition"-kind keys.
    auto* primary = dynamic_cast<NodePartition*>(device->children().at(1));
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->text(28), QStringLiteral("Primary"));
    EXPECT_EQ(primary->text(64), QStringLiteral("No"));
    // The last sector is the first plus the length less one: 2048 + 20480 - 1 = 22,527.
    EXPECT_EQ(primary->text(67), QStringLiteral("22,527"));
    EXPECT_TRUE(primary->key().startsWith(QStringLiteral("part-")));
    EXPECT_EQ(primary->area(), DiskArea(2048, 20480));
    // Sorting by the last sector compares numbers: 22,527 comes before 129,023.
    EXPECT_TRUE(primary->lessThan(extended, 67));
    EXPECT_FALSE(extended->lessThan(primary, 67));
}

TEST_F(RootFixture, FreeSpaceKeepsClearOfTheFirstMiBAndTheLastEightMiB)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    // 64 MiB: free from sector 1 (over 9 MiB), a partition, exactly 8 MiB free,
    // a partition, then free to the end of the disk.
    const QString path = sparseFile(dir, QStringLiteral("gaps.img"), 64 << 20);
    // The partitions cover sectors 18,495 to 20,542 and 36,927 to 38,974, so free space starts at
    // 1, 20,543 and 38,975. The middle gap has 36,927 - 20,543 = 16,384 sectors, which is 8 MiB.
    run(QStringLiteral("sfdisk"), {QStringLiteral("--no-reread"), QStringLiteral("-q"), path},
        "label: dos\nstart=18495, size=2048, type=83\nstart=36927, size=2048, type=83\n");
    NodeDevice* device = mount(path);
    ASSERT_NE(device, nullptr);
    // The key is where the free stretch starts, which can differ from the start of its area: the
    // first has key 1 and an area from 2048.
    QMap<quint64, DiskArea> free;
    for (NodeCore* child : device->children())
        if (auto* node = dynamic_cast<NodePartition*>(child))
            if (node->isPartitionKind(PartitionKind::Unallocated))
                free.insert(node->startSector(), node->area());
    ASSERT_EQ(free.size(), 3) << describe(device->children()).join(QLatin1Char('|')).toStdString();
    // The first 2,048 sectors of the disk, 1 MiB, are left out, and 16,447 sectors up to the
    // partition remain.
    EXPECT_EQ(free.value(1), DiskArea(2048, 18495 - 2048));
    // This gap touches neither end of the disk, so its area is the whole of it.
    EXPECT_EQ(free.value(20543), DiskArea(20543, 16384));
    const quint64 end = 131072 - 16384;
    // The area ends 16,384 sectors before the end of the disk, at 114,688, so 114,688 - 38,975 =
    // 75,713 sectors are left.
    EXPECT_EQ(free.value(38975), DiskArea(38975, end - 38975));
    // A node without storage knows nothing and fails nothing.
    NodePartition empty(nullptr, nullptr);
    EXPECT_EQ(empty.area(), DiskArea(0, 0));
    EXPECT_EQ(empty.text(2), QStringLiteral("Unknown"));
    EXPECT_TRUE(empty.text(67).isEmpty());
}

TEST_F(RootFixture, ActivationAndResizeGoThroughTheTableWriter)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    const QString path = sparseFile(dir, QStringLiteral("active.img"), 16 << 20);
    run(QStringLiteral("sfdisk"), {QStringLiteral("--no-reread"), QStringLiteral("-q"), path},
        "label: dos\nstart=2048, size=4096, type=83, bootable\nstart=6144, size=4096, type=83\n");
    NodeDevice* device = mount(path);
    ASSERT_NE(device, nullptr);
    // Child 0 is the free space in front of sector 2048, so the two partitions are children 1 and
    // 2.
    auto* active = dynamic_cast<NodePartition*>(device->children().at(1));
    auto* other = dynamic_cast<NodePartition*>(device->children().at(2));
    ASSERT_TRUE(active && other);
    ASSERT_TRUE(active->isPartitionKind(PartitionKind::Active));
    EXPECT_EQ(active->text(64), QStringLiteral("Yes"));

    FakeWriter writer;
    // The fake changes nothing on the disk, so this partition stays the active one through all the
    // calls made on this node.
    WithWriter activeNode(active->partition(), &writer);
    GenericError error = errorOf([&] { activeNode.setActive(true); });
    EXPECT_EQ(error.text(), QStringLiteral("Partition is already active"));
    EXPECT_EQ(error.type(), 2);
    // The refusal comes before the writer is asked. Its type 2 also sets it apart from a failed
    // write, which has type 0.
    EXPECT_EQ(writer.calls, 0);
    // Clearing the mark of the active partition reaches the writer.
    activeNode.setActive(false);
    EXPECT_EQ(writer.calls, 1);
    // Null tells the writer that no partition is to be active.
    EXPECT_EQ(writer.asked, nullptr);

    WithWriter otherNode(other->partition(), &writer);
    otherNode.setActive(true);
    EXPECT_EQ(writer.asked, other->partition());
    // The failure stays set on the fake, so it also answers the first resize query below.
    writer.result = KernelErrorDeviceWrite;
    error = errorOf([&] { otherNode.setActive(true); });
    EXPECT_TRUE(error.text().startsWith(QStringLiteral("Unable to set Active partition: "))) << error.text().toStdString();
    EXPECT_EQ(error.type(), 0);

    qint64 first = 0, last = 0;
    quint64 volumeMin = 0, volumeMax = 0, step = 0;
    error = errorOf([&] { otherNode.resizeQuery(first, last, volumeMin, volumeMax, step); });
    // The resize query passes the kernel's text on as it is, where setActive puts its own words in
    // front.
    EXPECT_EQ(error.text(), GetKernelErrorText(KernelErrorDeviceWrite, 0));
    writer.result = KernelErrorValid;
    otherNode.resizeQuery(first, last, volumeMin, volumeMax, step);
    EXPECT_EQ(last - first + 1, 2048);
    EXPECT_TRUE(writer.ignoredInUse);
    // The project's own writer marks the partition in the image's table.
    error = errorOf([&] { other->setActive(true); });
    EXPECT_EQ(error.text(), QStringLiteral("no error"));
    // The empty partition holds a volume of no known file system.
    error = errorOf([&] { other->setVolumeLabel(QStringLiteral("X")); });
    EXPECT_EQ(error.text(), QStringLiteral("Invalid File System - unable to set Volume Label"));
    auto* free = dynamic_cast<NodePartition*>(device->children().at(0));
    ASSERT_TRUE(free && free->isPartitionKind(PartitionKind::Unallocated));
    // Free space holds no volume, so there is nothing that could take a letter.
    error = errorOf([&] { free->setVolumeLetter(3); });
    EXPECT_EQ(error.text(), QStringLiteral("Invalid Volume - unable to set Volume Letter"));
}

TEST_F(RootFixture, ARereadKeepsTheLogicalNodesAndTellsViewsTheirPartitionsWent)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    NodeDevice* device = mount(mbrImage());
    ASSERT_NE(device, nullptr);
    auto* extended = dynamic_cast<NodePartition*>(device->children().at(3));
    ASSERT_NE(extended, nullptr);
    const NodeCoreList logicals = extended->children();
    ASSERT_FALSE(logicals.isEmpty());
    // The re-read replaces these objects, so afterwards the old pointers serve only to tell null
    // from not null and must not be followed.
    QVector<cStorage*> before;
    for (NodeCore* node : logicals)
        before << dynamic_cast<NodePartition*>(node)->storage();
    QList<NodeCore*> replaced;
    QObject::connect(root.get(), &NodeRoot::storageReplaced, [&](NodeCore* node) { replaced << node; });
    int finished = 0;
    QObject::connect(root.get(), &NodeRoot::deviceUpdateComplete, [&] { ++finished; });

    // The kernel announces the re-read on this thread, so it is over on return.
    device->update();
    ASSERT_EQ(finished, 1);
    // Every partition node announced its kernel object going before it went.
    for (NodeCore* child : device->children())
        EXPECT_TRUE(replaced.contains(child)) << child->text(2).toStdString();
    // The lists compare pointers, so these are the same nodes in the same order and not new ones
    // that look alike.
    EXPECT_EQ(extended->children(), logicals);
    for (int i = 0; i < logicals.size(); ++i) {
        auto* node = dynamic_cast<NodePartition*>(logicals.at(i));
        ASSERT_NE(node->storage(), nullptr);
        // The first sector of the new partition matches the node's own start, so each node was
        // given the partition at its place and not that of a neighbour.
        EXPECT_EQ(node->storage()->GetFirstSector(), before.at(i) ? node->startSector() : 0);
        EXPECT_EQ(node->parent(), extended);
    }
    EXPECT_FALSE(extended->testAny(+NodeAttr::Invalidated));
}

// Between the start and the end of an update the kernel replaces every
// partition: the logicals an extended partition keeps hold neither their old
// partition nor their old volume, and get new ones at the end.
TEST_F(RootFixture, KeptLogicalsLetGoOfTheirKernelObjectsUntilTheUpdateEnds)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("mkfs.vfat", "dosfstools");
    // The volume is written before the mount, so that the first read finds it. The offset counts
    // sectors, but the size 4096 counts blocks of 1 KiB, which makes 8192 sectors.
    const QString path = mbrImage();
    // A FAT volume in the first logical partition (45056, 8192 sectors).
    ASSERT_FALSE(run(QStringLiteral("mkfs.vfat"), {QStringLiteral("--offset=45056"), path, QStringLiteral("4096")})
                     .isNull());
    NodeDevice* device = mount(path);
    ASSERT_NE(device, nullptr);
    auto* extended = dynamic_cast<NodePartition*>(device->children().at(3));
    ASSERT_NE(extended, nullptr);
    const NodeCoreList logicals = extended->children();
    ASSERT_FALSE(logicals.isEmpty());
    // This pointer is used again after the update, which works only because the extended partition
    // keeps its logical nodes.
    NodePartition* first = extended->partitionAt(45056, false);
    ASSERT_TRUE(first && first->driveNode()) << "the logical holds a volume";

    // The update is run in its two halves to look at the state in between. endUpdate has to
    // follow, as the nodes get their partitions back only there.
    device->beginUpdate();
    for (NodeCore* node : logicals) {
        auto* logical = dynamic_cast<NodePartition*>(node);
        // The text is asked for while the node has no partition, so it must be answerable in that
        // state.
        SCOPED_TRACE(logical->text(2).toStdString());
        EXPECT_EQ(logical->storage(), nullptr);
        EXPECT_EQ(logical->driveNode(), nullptr);
        EXPECT_EQ(logical->volume(), nullptr);
    }
    device->endUpdate();
    EXPECT_EQ(extended->children(), logicals);
    ASSERT_NE(first->storage(), nullptr);
    EXPECT_EQ(first->startSector(), 45056u);
    // The volume is recognised again from the new partition, so the drive node is back without
    // another mount.
    ASSERT_NE(first->driveNode(), nullptr);
    EXPECT_EQ(first->driveNode()->text(36), QStringLiteral("FAT"));
}
