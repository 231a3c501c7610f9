// The scan child of a partition node: made once on demand, listed by the
// next population, gone with a reset, a forcing population or the node; and
// the scanner node's texts of a scan's progress.

#include "NodeTreeImage.h"

#include "Kernel/CPartition.h"
#include "Kernel/CScanner.h"
#include "NodeScanner.h"

using namespace NodeTest;

namespace {

// A scanner whose progress the test sets; it counts the live ones.
struct FakeScanner : cScanner {
    FakeScanner(QVector<quint64> sizes, int* alive) : sizes(std::move(sizes)), alive(alive)
    {
        if (alive)
            ++*alive;
    }
    ~FakeScanner() override
    {
        if (alive)
            --*alive;
    }
    unsigned GetFileTypeCount() const override { return 0; }
    bool GetFileTypeInfo(unsigned, QString*, QString*, int*, int*, quint8*) const override { return false; }
    unsigned GetParserCount() const override { return 0; }
    unsigned GetGroupCount() const override { return 0; }
    QString GetGroupName(unsigned, QList<int>*, int*) const override { return QString(); }
    CDevice* GetScanParameters(QVector<quint64>* starts, QVector<quint64>* sizesOut, QVector<int>*,
                               QVector<int>* types, QString*, bool*) const override
    {
        *starts = QVector<quint64>(sizes.size(), 0);
        *sizesOut = sizes;
        *types = {0, 1};
        return nullptr;
    }
    quint64 GetProgress(QDateTime*, QDateTime*) const override { return scanned; }
    unsigned GetFoundFileCount() const override { return 0; }
    CEntry* GetFoundFile(unsigned, quint64*, int*) const override { return nullptr; }
    QByteArray GetStatistics() const override { return QByteArray(); }
    CVolume* BuildVolume(int, quint64, quint64) override { return nullptr; }
    unsigned GetFoundVolumeCount() const override { return 0; }
    CVolume* GetFoundVolume(int) const override { return nullptr; }
    unsigned GetMetadataHitCount() const override { return 0; }
    int GetMetadataHit(int, quint64*) const override { return 0; }

    QVector<quint64> sizes;
    int* alive;
    quint64 scanned = 0;
};

struct ScannedPartition : NodePartition {
    ScannedPartition(cStorage* partition, int* alive) : NodePartition(partition, nullptr), alive(alive) {}
    NodeScanner* createScanNode() override { return new NodeScanner(new FakeScanner({100}, alive), nullptr, this); }
    int* alive;
};

}

TEST_F(RootFixture, AScanChildIsMadeOnceListedByTheNextPopulationAndGoesWithReset)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    NodeDevice* device = mount(mbrImage());
    ASSERT_NE(device, nullptr);
    auto* primary = dynamic_cast<NodePartition*>(device->children().at(1));
    ASSERT_NE(primary, nullptr);

    int alive = 0;
    ScannedPartition node(primary->partition(), &alive);
    ASSERT_TRUE(node.testAny(+NodeAttr::Populated));
    NodeScanner* scanner = node.scanNode();
    ASSERT_NE(scanner, nullptr);
    EXPECT_EQ(node.scanNode(), scanner);
    EXPECT_EQ(alive, 1);
    EXPECT_FALSE(node.testAny(+NodeAttr::Populated)) << "the next population must list it";
    EXPECT_FALSE(node.children().contains(scanner));

    ASSERT_TRUE(Threads::NodeTagged::runAndWait(&node, false, false));
    EXPECT_EQ(node.children(), NodeCoreList({scanner})) << "the scan stands in for the partition's children";
    EXPECT_TRUE(scanner->testAny(+NodeAttr::Populated));
    EXPECT_EQ(scanner->parent(), &node);

    node.reset(false);
    EXPECT_EQ(alive, 0);
    EXPECT_TRUE(node.children().isEmpty());

    // Not yet listed: a shallow reset keeps it, a forcing population drops it.
    node.scanNode();
    node.reset(false);
    EXPECT_EQ(alive, 1);
    ASSERT_TRUE(Threads::NodeTagged::runAndWait(&node, false, true));
    EXPECT_EQ(alive, 0);
    {
        ScannedPartition other(primary->partition(), &alive);
        other.scanNode();
        EXPECT_EQ(alive, 1);
    }
    EXPECT_EQ(alive, 0) << "the node deletes a scan child it never listed";

    // The real factory scans the partition's sectors for every catalogued type.
    NodeScanner* real = primary->scanNode();
    ASSERT_NE(real, nullptr);
    ASSERT_NE(real->scanner(), nullptr);
    ASSERT_EQ(real->ranges().size(), 1);
    EXPECT_EQ(real->ranges()[0].first, 2048u);
    EXPECT_EQ(real->ranges()[0].count, 20480u);
    QVector<int> types;
    bool ignoreErrors = false;
    real->scanner()->GetScanParameters(nullptr, nullptr, nullptr, &types, nullptr, &ignoreErrors);
    EXPECT_EQ(unsigned(types.size()), real->scanner()->GetFileTypeCount());
    EXPECT_TRUE(ignoreErrors);
    EXPECT_EQ(real->text(28), QStringLiteral("Disk Scan"));
    EXPECT_EQ(real->text(26), QString::number(real->stamp()));
}

TEST(NodeScanner, ProgressTextsAndStatus)
{
    const struct {
        QVector<quint64> sizes;
        quint64 scanned;
        const char* sectors;
        const char* status;
    } cases[] = {
        {{1000}, 0, "0 sectors [0%]", "Incomplete"},
        {{1000}, 500, "500 sectors [50%]", "Incomplete"},
        {{1000}, 1000, "1000 sectors [100%]", "Completed"},
        {{1, 2}, 1, "1 sectors [33%]", "Incomplete"},
        {{1000}, 5, "5 sectors [1%]", "Incomplete"},
    };
    for (const auto& c : cases) {
        auto* scanner = new FakeScanner(c.sizes, nullptr);
        scanner->scanned = c.scanned;
        NodeScanner node(scanner, nullptr, nullptr);
        EXPECT_EQ(node.text(73).toStdString(), c.sectors);
        EXPECT_EQ(node.text(32).toStdString(), c.status);
        EXPECT_EQ(node.text(33), QStringLiteral("0"));
    }
    // Without a scanner there is nothing to list.
    NodeScanner empty(nullptr, nullptr, nullptr);
    Threads::NodeTag tag(&empty, false, false);
    empty.populate(tag);
    EXPECT_EQ(tag.result(), 0x04);
    EXPECT_FALSE(empty.testAny(+NodeAttr::Populated));
    EXPECT_TRUE(empty.text(73).isEmpty());
}
