// The network beside the computer over a described network: servers with
// their shared folders, named shares, failures of the browse and stops.

#include "NodeNetwork.h"
#include "TestPrinters.h"

#include "Population.h"
#include "platform/DiskLocation.h"
#include "platform/NetworkSharesFake.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Each test describes its network in the two fakes and then builds nodes over them. The nodes
// reach the fakes through process-wide pointers, not through arguments.
struct NetworkFixture : ::testing::Test {
    Platform::FakeNetworkShares shares;
    NodesPlatform::FakeVolumeLocator locator;

    void SetUp() override
    {
        Platform::setNetworkShares(&shares);
        NodesPlatform::setVolumeLocator(&locator);
    }
    void TearDown() override
    {
        // The pointers are taken back before the fakes, which are members, are destroyed. The
        // drive table is one shared instance, so mappings left in it would appear in the titles of
        // the next test.
        Platform::setNetworkShares(nullptr);
        NodesPlatform::setVolumeLocator(nullptr);
        MappedDriveTable::instance().clear();
    }
    // Populates the node on this thread; the tag's result comes back.
    static quint8 populate(NodeNetwork& network, bool fullRefresh = true)
    {
        // The result is a set of bits; the tests below read 0x04 as the mark of a failed browse.
        Threads::NodeTag tag(&network, false, fullRefresh);
        network.populate(tag);
        return tag.result();
    }
    static QStringList titles(const NodeCoreList& nodes)
    {
        QStringList list;
        for (const NodeCore* node : nodes)
            list << node->title();
        return list;
    }
};

}

TEST_F(NetworkFixture, ServersListTheirFoldersAndNamedSharesFollow)
{
    shares.addShare(QStringLiteral("files"), QStringLiteral("Docs"));
    shares.addShare(QStringLiteral("files"), QStringLiteral("public"));
    // A server without any share must still get a node of its own.
    shares.emptyServers << QStringLiteral("printer");
    // The literal spells \\FILES\Docs. Its slashes, its upper case and the small z all differ from
    // the forms expected below, so the mapping matches only after it has been brought to a common
    // form.
    shares.mappings << Platform::NetworkMapping{QStringLiteral("z:"), QStringLiteral("\\\\FILES\\Docs"), QString()};
    locator.shares = {{"nas:/export/Home", "/srv/home"}};

    NodeNetwork network(nullptr);
    populate(network);
    // The order is fixed: first the servers, then the shares the system has mounted, then the
    // mappings.
    ASSERT_EQ(titles(network.children()),
              QStringList({"files", "printer", "/export/Home [/srv/home]", "docs [Z:]"}));
    EXPECT_TRUE(network.testAny(+NodeAttr::Populated));
    EXPECT_FALSE(network.testAny(+NodeAttr::Busy));

    auto* server = dynamic_cast<NodeNetServer*>(network.children().at(0));
    ASSERT_NE(server, nullptr);
    // The whole attribute set is compared, so a Busy bit left on the server would fail here too.
    EXPECT_EQ(server->attributes(), quint32(NodeAttr::Network | NodeAttr::Populated));
    EXPECT_EQ(server->text(NodePropertyId::Name), QStringLiteral("server"));
    // The folder named by the mapping carries its name, compared without regard to case.
    ASSERT_EQ(titles(server->children()), QStringList({"Docs [Z:]", "public"}));
    NodeCore* docs = server->children().at(0);
    // Property 45 gives the name the share is reached by, with the drive letter in upper case.
    EXPECT_EQ(docs->text(45), QStringLiteral("Z:"));
    EXPECT_EQ(docs->text(NodePropertyId::Type), QStringLiteral("Shared Folder"));
    EXPECT_EQ(docs->text(NodePropertyId::Path), QStringLiteral("//files/Docs"));
    EXPECT_EQ(docs->text(NodePropertyId::Info), QStringLiteral("SMB"));
    EXPECT_TRUE(server->children().at(1)->text(45).isEmpty());

    NodeCore* drive = network.children().at(3);
    // The drive shows the lower-case form of the path, while the folder under the server keeps the
    // spelling the server gave, //files/Docs.
    EXPECT_EQ(drive->text(NodePropertyId::Path), QStringLiteral("//files/docs"));
    EXPECT_EQ(drive->text(45), QStringLiteral("Z:"));
    EXPECT_EQ(drive->text(NodePropertyId::Type), QStringLiteral("Mapped Network Drive"));
    EXPECT_EQ(drive->text(NodePropertyId::Info), QStringLiteral("This drive can not be scanned for deleted files."));
}

TEST_F(NetworkFixture, ServerNamesLoseTheirLeadingSlashesOnly)
{
    // Backslashes are doubled in the literals: the first case starts with two of them and loses
    // both, the last starts with a single one, which is no server prefix and stays in the name.
    const struct {
        const char* remote;
        const char* name;
    } cases[] = {{"\\\\files", "files"}, {"//files", "files"}, {"files", "files"}, {"\\files", "\\files"}};
    for (const auto& c : cases) {
        NodeNetServer server(QString::fromLatin1(c.remote), nullptr);
        EXPECT_EQ(server.title(), QString::fromLatin1(c.name)) << c.remote;
    }
}

TEST_F(NetworkFixture, AFailedBrowseLeavesTheNamedSharesAndMarksTheTag)
{
    shares.addShare(QStringLiteral("files"), QStringLiteral("docs"));
    // A server is described as well, so its absence from the titles comes from the failure and not
    // from an empty network.
    shares.browseFailure = QStringLiteral("The network name cannot be found.");
    locator.shares = {{"//files/office", "/mnt/office"}};
    NodeNetwork network(nullptr);
    const quint8 result = populate(network);
    EXPECT_EQ(titles(network.children()), QStringList({"office [/mnt/office]"}));
    // The failure travels as a bit of the tag's result. The share found by the locator does not
    // depend on the browse and stays in the list.
    EXPECT_TRUE(result & 0x04) << int(result);

    // Without a browser the network is not asked at all, and that is no error.
    shares.browseFailure.clear();
    // The failure text was emptied first, so the clean result below is due to the missing browser.
    // The counter is set to zero so that it covers only the next populate.
    shares.browsable = false;
    shares.serverListings = 0;
    EXPECT_FALSE(populate(network) & 0x04);
    EXPECT_EQ(shares.serverListings, 0);
    // This is the second populate of the same node: its children are replaced and not added to, so
    // the share appears once.
    EXPECT_EQ(titles(network.children()), QStringList({"office [/mnt/office]"}));
}

namespace {
// Asks for a stop while the first server lists its shares.
struct StoppingShares : Platform::FakeNetworkShares {
    // Null until the test sets it; until then the listing behaves like that of the plain fake.
    Threads::NodeTag* tag = nullptr;
    Platform::NetworkShareList listShares(const QString& server) override
    {
        if (tag)
            tag->requestStop();
        // The listing is still returned in full after the stop was asked for, so the server in
        // hand can be finished.
        return FakeNetworkShares::listShares(server);
    }
};
}

TEST_F(NetworkFixture, AStopEndsTheWalkButKeepsTheNamedShares)
{
    StoppingShares stopping;
    for (const char* server : {"a", "b", "c"})
        stopping.addShare(QLatin1String(server), QStringLiteral("share"));
    Platform::setNetworkShares(&stopping);
    locator.shares = {{"//files/office", "/mnt/office"}};
    NodeNetwork network(nullptr);
    Threads::NodeTag tag(&network, false, true);
    // The tag needs the network and the fake needs the tag, so this link is made last, just before
    // populate.
    stopping.tag = &tag;
    network.populate(tag);
    // a was being listed when the stop came and is kept; b and c are never reached. The named
    // share is added after the walk, stop or no stop.
    EXPECT_EQ(titles(network.children()), QStringList({"a", "office [/mnt/office]"}));
}

// Each named share stands on its own: one whose share cannot be told is left
// out and never takes the share of the entry before it.
TEST_F(NetworkFixture, ANamedShareThatCannotBeToldIsLeftOut)
{
    // Only the first and the last entry are complete: the second names no share and the third has
    // no drive letter.
    shares.mappings = {{"Y:", "//srv/a", ""}, {"Z:", "not a share", ""}, {"", "//srv/b", ""}, {"X:", "//SRV/c", ""}};
    // Each of these mounts lacks one half, the share or the folder, so neither gives an entry.
    locator.shares = {{"", "/mnt/nothing"}, {"//srv/d", ""}};
    loadMappedDrives();
    const MappedDriveTable& table = MappedDriveTable::instance();
    // Keys are held in lower case, so //SRV/c is listed as //srv/c. The lookup of //srv/C below
    // shows that the key asked for is folded in the same way.
    EXPECT_EQ(table.keys(), QStringList({"//srv/a", "//srv/c"}));
    EXPECT_EQ(table.value(QStringLiteral("//srv/a")), QStringLiteral("Y:"));
    EXPECT_EQ(table.value(QStringLiteral("//srv/C")), QStringLiteral("X:"));
    EXPECT_TRUE(table.value(QStringLiteral("//srv/b")).isEmpty());

    // A later name for the same share replaces the earlier one in its place.
    shares.mappings = {{"Y:", "//srv/a", ""}, {"W:", "//srv/e", ""}, {"V:", "//Srv/A", ""}};
    loadMappedDrives();
    // //srv/c from the first load is gone: a load starts the table afresh instead of adding to it.
    EXPECT_EQ(table.keys(), QStringList({"//srv/a", "//srv/e"}));
    EXPECT_EQ(table.value(QStringLiteral("//srv/a")), QStringLiteral("V:"));
}

// A full refresh names the shared folders as the machine reaches them now:
// a mapping made since the network node was built shows on its folder, and
// one cancelled since is gone from it.
TEST_F(NetworkFixture, AFullRefreshNamesTheSharedFoldersByTheMappingsOfNow)
{
    shares.addShare(QStringLiteral("files"), QStringLiteral("Docs"));
    NodeNetwork network(nullptr);
    // Looks the folder up anew on each call, because a populate may replace the nodes and a kept
    // pointer could then be stale. value(0) gives null on an empty list, so the lambda returns
    // null instead of failing.
    const auto docs = [&network]() -> NodeCore* {
        auto* server = dynamic_cast<NodeNetServer*>(network.children().value(0));
        return server ? server->children().value(0) : nullptr;
    };
    populate(network);
    ASSERT_NE(docs(), nullptr);
    EXPECT_EQ(docs()->title(), QStringLiteral("Docs"));

    shares.mappings << Platform::NetworkMapping{QStringLiteral("z:"), QStringLiteral("//files/docs"), QString()};
    populate(network);
    ASSERT_NE(docs(), nullptr);
    EXPECT_EQ(docs()->title(), QStringLiteral("Docs [Z:]"));
    EXPECT_EQ(docs()->text(45), QStringLiteral("Z:"));
    // One mapping shows in two places: on the folder under its server and as a named share beside
    // the server.
    EXPECT_EQ(titles(network.children()), QStringList({"files", "docs [Z:]"}));

    // Without the mapping the folder must return to its bare title, so a letter kept from the
    // previous populate would be caught.
    shares.mappings.clear();
    populate(network);
    ASSERT_NE(docs(), nullptr);
    EXPECT_EQ(docs()->title(), QStringLiteral("Docs"));
    EXPECT_TRUE(docs()->text(45).isEmpty());
}

// Where a share is reached on this machine: the folder of this program's
// mapping, else the system's mount point; nothing for a share not mounted.
TEST_F(NetworkFixture, AShareIsReachedAtItsMappingsFolderOrItsMountPoint)
{
    // //srv/a is both mapped and mounted, and the mapping's /run/a wins over /mnt/a. Z: brings no
    // folder, so //srv/d falls back to its mount point /mnt/d.
    shares.mappings = {{"Y:", "//srv/a", "/run/a"}, {"Z:", "//srv/d", ""}};
    locator.shares = {{"//SRV/b", "/mnt/b"}, {"nas:/export", "/mnt/nfs"}, {"//srv/d", "/mnt/d"}, {"//srv/a", "/mnt/a"}};
    const struct {
        const char* remote;
        const char* local;
    } cases[] = {
        {"//srv/a", "/run/a"},    {"\\\\SRV\\A", "/run/a"}, {"//srv/b", "/mnt/b"}, {"nas:/export", "/mnt/nfs"},
        {"//srv/d", "/mnt/d"},    {"//srv/c", ""},           {"", ""},              {"not a share", ""},
    };
    // Slashes and case are evened out on both sides: \\SRV\A finds the mapping of //srv/a, and
    // //srv/b finds the mount written as //SRV/b. Text that names no share gives an empty path.
    for (const auto& c : cases)
        EXPECT_EQ(localPathOfShare(QString::fromLatin1(c.remote)), QString::fromLatin1(c.local)) << c.remote;
}

TEST_F(NetworkFixture, NamedSharesSortBeforeServersEitherWay)
{
    shares.mappings = {{"Y:", "//srv/beta", ""}, {"Z:", "//srv/alpha", ""}};
    // The letters in the expected titles come from the drive table, so it has to be loaded first.
    loadMappedDrives();
    NodeNetDrive beta(QStringLiteral("//srv/beta"), nullptr), alpha(QStringLiteral("//srv/alpha"), nullptr);
    NodeNetServer zed(QStringLiteral("zed"), nullptr), able(QStringLiteral("able"), nullptr);
    // By title alone able would come before alpha. The kind of node is compared first, so both
    // shares come ahead of both servers.
    NodeCoreList list = {&zed, &beta, &able, &alpha};
    std::sort(list.begin(), list.end(),
              [](const NodeCore* a, const NodeCore* b) { return a->lessThan(b, NodePropertyId::Title); });
    EXPECT_EQ(titles(list), QStringList({"alpha [Z:]", "beta [Y:]", "able", "zed"}));
    // Both directions are checked because std::sort needs an order in which two nodes are never
    // each less than the other.
    EXPECT_FALSE(zed.lessThan(&alpha, NodePropertyId::Title));
    EXPECT_TRUE(alpha.lessThan(&zed, NodePropertyId::Title));
}

TEST_F(NetworkFixture, PropertiesAndToolTips)
{
    shares.addShare(QStringLiteral("files"), QStringLiteral("docs"));
    shares.mappings = {{"Z:", "//files/docs", ""}};
    loadMappedDrives();
    NodeNetwork network(nullptr);
    // The server lists its folders without a populate, so it may be built only after the share is
    // described and the table loaded.
    NodeNetServer server(QStringLiteral("files"), nullptr);
    NodeNetDrive drive(QStringLiteral("//files/docs"), nullptr);
    NodeCore* folder = server.children().value(0);
    ASSERT_NE(folder, nullptr);

    const auto rows = [](NodeCore* node) {
        // The caller owns the returned tree, so it is held in a smart pointer until its rows are
        // copied out.
        const std::unique_ptr<PropertyItem> tree(node->properties());
        QStringList list;
        for (const PropertyItem* row : *tree)
            list << row->title + QLatin1Char('=') + row->value;
        return list;
    };
    EXPECT_EQ(rows(&network), QStringList({"Name=Network Location"}));
    EXPECT_EQ(rows(&server), QStringList({"Server=files"}));
    // A row with an empty title comes out as "=value", which is how the last entry starts.
    EXPECT_EQ(rows(&drive), QStringList({"Name=docs [Z:]", "UNC Path=//files/docs", "Type=Mapped Network Drive",
                                         "Volume Letter=Z:", "=This drive can not be scanned for deleted files."}));
    EXPECT_EQ(rows(folder), QStringList({"Name=docs [Z:]", "UNC Path=//files/docs", "Type=Shared Folder", "=SMB"}));

    EXPECT_EQ(drive.toolTip(0), QStringLiteral("docs [Z:], Mapped Network Drive"));
    EXPECT_EQ(network.toolTip(0), QStringLiteral("Network Location, Local"));
    // The rich form marks up the title and labels the type, where the plain form above only joins
    // the two with a comma.
    EXPECT_EQ(folder->toolTip(RenderRichText),
              QStringLiteral("<b>docs [Z:]</b> <span style='color:#808080'>Type:</span> Shared Folder"));
}
