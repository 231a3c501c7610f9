// A ZFS pool whose member images are mounted one after the other shows as a
// device node of its own with the pool partition.

#include "NodeTestSupport.h"

#include "DeviceFlags.h"
#include "Kernel/CDevice.h"
#include "NodeDevice.h"
#include "NodeDrive.h"
#include "ZfsFixtureImages.h"

namespace {

using NodeTest::RootFixture;

NodeDevice* PoolNode(NodeRoot* root)
{
    for (NodeDevice* node : root->allDevices())
        if (node->device() && node->device()->GetBiosName() == QLatin1String("Virtual ZFS"))
            return node;
    return nullptr;
}

TEST_F(RootFixture, AnAssembledZfsPoolIsADeviceNodeWithThePoolPartition)
{
    TOOLKIT_REQUIRE_TOOL("xz", "xz-utils");
    QStringList titles;
    for (int member : {0, 1}) {
        const QString path = ZfsFixtures::MemberFile(dir, QStringLiteral("fxraidz9"), member);
        ASSERT_FALSE(path.isEmpty());
        ASSERT_NE(mount(path), nullptr);
        NodeDevice* pool = PoolNode(root.get());
        ASSERT_NE(pool, nullptr);
        ASSERT_EQ(pool->childCount(), 1);
        titles << pool->children().first()->title();
    }
    const QString path = ZfsFixtures::MemberFile(dir, QStringLiteral("fxraidz9"), 2);
    ASSERT_NE(mount(path), nullptr);
    NodeDevice* pool = PoolNode(root.get());
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->parent(), static_cast<NodeCore*>(root.get()));
    EXPECT_TRUE(pool->flags() & DeviceFlags::Virtual);
    EXPECT_EQ(pool->sectorCount(), pool->device()->GetTotalSectors());
    EXPECT_GT(pool->sectorCount(), 0u);
    ASSERT_EQ(pool->childCount(), 1);
    EXPECT_EQ(titles, (QStringList{"ZFS pool (not completed)", "ZFS pool (not completed)"}));
    // Complete, the pool partition carries its volume: a drive node.
    EXPECT_EQ(pool->drives().size(), 1);
    EXPECT_FALSE(pool->children().first()->title().contains(QStringLiteral("not completed")));
    const QVector<PartitionRecord> layout = pool->partitionLayout();
    ASSERT_EQ(layout.size(), 1);
    EXPECT_EQ(layout.first().count, pool->sectorCount());
}

} // namespace
