// A ZFS pool whose member images are mounted one after the other shows as a
// device node of its own with the pool partition.

#include "NodeTestSupport.h"
#include "NodeTreeImage.h"

#include "DeviceFlags.h"
#include "Kernel/CDevice.h"
#include "Kernel/CEntry.h"
#include "Kernel/CVolume.h"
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

// The pool's drive is browsed like any other: the root dataset's folder with
// each child dataset in the folder of its name, and the volume's other
// top-level trees beside them.
TEST_F(RootFixture, TheFilesOfAZfsPoolAreBrowsed)
{
    TOOLKIT_REQUIRE_TOOL("xz", "xz-utils");
    for (int member : {0, 1})
        ASSERT_NE(mount(ZfsFixtures::MemberFile(dir, QStringLiteral("fxmirror12"), member)), nullptr);
    NodeDevice* pool = PoolNode(root.get());
    ASSERT_NE(pool, nullptr);
    ASSERT_EQ(pool->childCount(), 1);
    NodeDrive* drive = NodeTest::populatedDrive(dynamic_cast<NodePartition*>(pool->children().first()));
    ASSERT_NE(drive, nullptr);
    NodeFolderRoot* top = drive->rootFolder();
    ASSERT_NE(top, nullptr);
    for (const char* dataset : {"gzip", "lzjb", "zle"}) {
        auto* folder = dynamic_cast<NodeFolder*>(NodeTest::childNamed(top, QString::fromLatin1(dataset)));
        ASSERT_NE(folder, nullptr) << dataset;
        if (!folder->testAny(+NodeAttr::Populated))
            Threads::NodeTagged::runAndWait(folder, false, false);
        auto* file = dynamic_cast<NodeFile*>(NodeTest::childNamed(folder, QStringLiteral("sample.bin")));
        ASSERT_NE(file, nullptr) << dataset;
    }
    // The volume's other top-level folders (objects no folder names, the
    // master nodes' own folders) follow the root's names; files and the
    // root itself do not.
    CVolume* volume = drive->volume();
    ASSERT_NE(volume, nullptr);
    QStringList others;
    for (int i = 0; i < volume->GetMetadataEntryCount(); ++i) {
        CEntry* entry = volume->GetMetadataEntry(i);
        if (entry != volume->GetRootEntry() && (entry->GetAttributes() & AttrDirectory))
            others << entry->GetDisplayName();
    }
    ASSERT_FALSE(others.isEmpty());
    const int own = volume->GetRootEntry()->GetChildCount();
    ASSERT_EQ(top->childCount(), own + others.size());
    QStringList listed;
    for (int i = own; i < top->childCount(); ++i) {
        auto* folder = dynamic_cast<NodeFolder*>(top->children().at(i));
        ASSERT_NE(folder, nullptr);
        listed << folder->text(NodePropertyId::Title);
    }
    EXPECT_EQ(listed, others);
}

// A child dataset mounted outside the pool is browsed as a folder of its name
// in the root folder, with its files; the root dataset's deeper folder of the
// same name stays empty.
TEST_F(RootFixture, AZfsChildDatasetMountedOutsideThePoolIsBrowsedInTheRootFolder)
{
    TOOLKIT_REQUIRE_TOOL("python3", "python3");
    const QString image = ZfsFixtures::WrittenPool(dir);
    ASSERT_FALSE(image.isEmpty());
    ASSERT_NE(mount(image), nullptr);
    NodeDevice* pool = PoolNode(root.get());
    ASSERT_NE(pool, nullptr);
    ASSERT_EQ(pool->childCount(), 1);
    NodeDrive* drive = NodeTest::populatedDrive(dynamic_cast<NodePartition*>(pool->children().first()));
    ASSERT_NE(drive, nullptr);
    NodeFolderRoot* top = drive->rootFolder();
    ASSERT_NE(top, nullptr);
    auto populated = [](NodeFolder* folder) {
        if (folder && !folder->testAny(+NodeAttr::Populated))
            Threads::NodeTagged::runAndWait(folder, false, false);
        return folder;
    };
    QStringList names;
    for (NodeCore* child : top->children())
        names << child->text(NodePropertyId::Title);
    names.sort();
    EXPECT_EQ(names, (QStringList{"empty.txt", "latest", "notes", "projects", "readme.txt"}));
    auto* projects = populated(dynamic_cast<NodeFolder*>(NodeTest::childNamed(top, QStringLiteral("projects"))));
    ASSERT_NE(projects, nullptr);
    for (const char* name : {"plan.txt", "big.bin", "sparse.dat"})
        EXPECT_NE(dynamic_cast<NodeFile*>(NodeTest::childNamed(projects, QString::fromLatin1(name))), nullptr) << name;
    auto* src = populated(dynamic_cast<NodeFolder*>(NodeTest::childNamed(projects, QStringLiteral("src"))));
    ASSERT_NE(src, nullptr);
    EXPECT_NE(dynamic_cast<NodeFile*>(NodeTest::childNamed(src, QStringLiteral("main.c"))), nullptr);
    auto* notes = populated(dynamic_cast<NodeFolder*>(NodeTest::childNamed(top, QStringLiteral("notes"))));
    ASSERT_NE(notes, nullptr);
    auto* deeper = populated(dynamic_cast<NodeFolder*>(NodeTest::childNamed(notes, QStringLiteral("projects"))));
    ASSERT_NE(deeper, nullptr);
    EXPECT_EQ(deeper->childCount(), 0);
}

} // namespace
