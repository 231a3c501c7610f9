/*
 * Checks the top of the node tree, that is the root, the computer with its devices, and the
 * network, against fakes in place of the platform services. Fixtures or tests register a fake
 * through a global setter, run calls on the nodes, then compare what the fake recorded with what
 * the nodes answer. The setters take the address of an object the test owns, so each registration
 * is cleared before that object dies. The saving tests also look at the files left on disk after
 * success and failure.
 */
#include "NodeTestSupport.h"

#include "NodeComputer.h"
#include "NodeDevice.h"
#include "NodeNetwork.h"
#include "Population.h"
#include "GenericError.h"
#include "Property.h"
#include "platform/DiskLocation.h"
#include "platform/PowerControl.h"
#include "platform/SystemSummary.h"

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QRegularExpression>
#include <QScopeGuard>

#include <csignal>
#include <sys/resource.h>

namespace {

using NodeTest::RootFixture;

// Registers the fake once the base fixture is set up and clears it before the base is torn down,
// so the nodes never run with a pointer to a destroyed fake.
struct PowerFixture : RootFixture {
    NodesPlatform::FakePowerControl power;
    void SetUp() override
    {
        RootFixture::SetUp();
        NodesPlatform::setPowerControl(&power);
    }
    void TearDown() override
    {
        NodesPlatform::setPowerControl(nullptr);
        RootFixture::TearDown();
    }
};

TEST_F(PowerFixture, PowerActionsGoThroughThePlatformAndUnknownOnesDoNothing)
{
    // 0 and 4 lie just outside the accepted range of 1 to 3; both are refused before the platform
    // is asked, which the empty action list proves.
    EXPECT_FALSE(root->executePowerAction(0));
    EXPECT_FALSE(root->executePowerAction(4));
    EXPECT_TRUE(power.actions.isEmpty());
    EXPECT_TRUE(root->executePowerAction(1));
    EXPECT_TRUE(root->executePowerAction(2));
    // Action 3 now fails inside the platform and not in the range check: the result is false, yet
    // 3 still appears in the recorded list below.
    power.answer = false;
    EXPECT_FALSE(root->executePowerAction(3));
    EXPECT_EQ(power.actions, QList<int>({1, 2, 3}));

    root->setSystemSleepAllowed(false);
    root->setSystemSleepAllowed(true);
    EXPECT_EQ(power.sleepAllowed, QList<bool>({false, true}));
}

TEST_F(RootFixture, ComputerTextsAndDeviceList)
{
    NodeComputer* computer = root->computer();
    EXPECT_EQ(computer->title(), QStringLiteral("My Computer"));
    EXPECT_EQ(computer->key(), QStringLiteral("LocalWorkstation"));
    EXPECT_EQ(computer->text(NodePropertyId::Info),
              computer->text(NodePropertyId::OperatingSystem) + QStringLiteral(" 64-bit"));
    EXPECT_TRUE(computer->computerId(0).isEmpty());
    EXPECT_TRUE(computer->computerId(3).isEmpty());
    EXPECT_EQ(root->children().first(), computer);

    // Removing a device that was never added counts as success. This one lives on the stack, so
    // the call must not delete it.
    NodeDevice stranger(nullptr, nullptr);
    EXPECT_TRUE(computer->removeDevice(&stranger));
    EXPECT_FALSE(computer->addDevice(nullptr));

    // reset(false) still deletes the devices: the computer owns them.
    auto* device = new NodeDevice(nullptr, computer);
    ASSERT_TRUE(computer->addDevice(device));
    EXPECT_EQ(computer->devices(), QList<NodeDevice*>{device});
    computer->reset(false);
    EXPECT_TRUE(computer->devices().isEmpty());
}

TEST_F(RootFixture, RootColumnsAndAttributes)
{
    EXPECT_EQ(root->title(), QStringLiteral("Local System Root"));
    EXPECT_EQ(root->key(), QStringLiteral("root"));
    EXPECT_EQ(root->columns().count(), 2);
    // An index past the two columns gives a column with id 0 instead of failing.
    EXPECT_EQ(root->columns().column(5).id, 0);
    EXPECT_TRUE(root->testAll(NodeAttr::Root | NodeAttr::Invalidated));
    EXPECT_EQ(root->rootNode(), static_cast<NodeStatic*>(root.get()));
}

// A summary of the system that writes a fixed document and answers fixed
// texts; the hardware library's own is tested there.
struct FakeSummary : NodesPlatform::ISystemSummary {
    // Each call allocates a new item and keeps no pointer to it, so the caller has to take
    // ownership.
    PropertyItem* systemProperties() const override { return new PropertyItem(QStringLiteral("System Information")); }
    PropertyItem* hardwareProperties() const override
    {
        return new PropertyItem(QStringLiteral("Hardware Information"));
    }
    QString biosSerialNumber() const override { return QStringLiteral("PS-1234"); }
    QString boardSerialNumber() const override { return QStringLiteral("BS-5678"); }
    QString diskPortLocation(const QString& deviceId) const override
    {
        // Records the id exactly as it arrives, so that a test can check its letter case.
        askedPorts << deviceId;
        return QStringLiteral("2-00-01-00");
    }
    void saveHardwareInfo(QIODevice* device, const NodeRoot* root) const override
    {
        savedFrom = root;
        // The document is 1031 bytes long (15 + 1000 + 16): well above the 64-byte limit and well
        // below the 100000-byte stale file used by the saving tests.
        device->write("<hardware-info>" + QByteArray(1000, ' ') + "</hardware-info>");
    }
    // Mutable because the interface's methods are const, while the fake has to note how it was
    // called.
    mutable QStringList askedPorts;
    mutable const NodeRoot* savedFrom = nullptr;
};

// Keeps the fake summary registered for the whole test; a test may clear it earlier, since
// clearing it again in TearDown does no harm.
struct SystemFixture : RootFixture {
    FakeSummary summary;
    void SetUp() override
    {
        RootFixture::SetUp();
        NodesPlatform::setSystemSummary(&summary);
    }
    void TearDown() override
    {
        NodesPlatform::setSystemSummary(nullptr);
        RootFixture::TearDown();
    }
    // Takes over the tree and frees it after rendering, so a caller can pass the result of
    // properties() straight in.
    static QString text(PropertyItem* tree)
    {
        const std::unique_ptr<PropertyItem> owned(tree);
        return owned->toHtml(RenderChildren);
    }
};

TEST_F(SystemFixture, ComputerIdSourcesAndPortLocationsComeFromTheSummary)
{
    EXPECT_EQ(root->computerId(1), QStringLiteral("PS-1234"));
    EXPECT_EQ(root->computerId(2), QStringLiteral("BS-5678"));
    // Source 3 stays empty even with a summary present; 1 is the BIOS serial number and 2 the
    // board's.
    EXPECT_TRUE(root->computerId(3).isEmpty());

    NodeDevice* disk = mount(NodeTest::fatDisk(dir, QStringLiteral("disk.img")));
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->text(NodePropertyId::Port), QStringLiteral("2-00-01-00"));
    ASSERT_FALSE(summary.askedPorts.isEmpty());
    EXPECT_EQ(summary.askedPorts.last(), disk->text(NodePropertyId::PlatformName).toLower()) << "asked in lower case";

    // From here on the nodes must cope with no summary at all: ids and ports turn empty, the
    // computer keeps its version tree, and saving throws.
    NodesPlatform::setSystemSummary(nullptr);
    EXPECT_TRUE(root->computerId(1).isEmpty());
    NodeDevice* other = mount(NodeTest::fatDisk(dir, QStringLiteral("other.img")));
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->text(NodePropertyId::Port).isEmpty());
    const QString all = text(root->computer()->properties());
    EXPECT_FALSE(all.contains("System Information")) << "no summary, no trees";
    EXPECT_TRUE(all.contains("Version Information"));
    try {
        root->saveHardwareInfo(dir.filePath("none.xml"));
        FAIL() << "saved without a summary";
    } catch (const GenericError& error) {
        EXPECT_TRUE(error.text().startsWith(QStringLiteral("Unable to save Hardware Info file at ")));
    }
    // The folder itself is writable, so the error comes from the absent summary, and no empty file
    // may be left behind.
    EXPECT_FALSE(QFile::exists(dir.filePath("none.xml")));
}

TEST_F(SystemFixture, TheComputerShowsBothTreesAroundItsVersions)
{
    const QString all = text(root->computer()->properties());
    const int system = all.indexOf("System Information"), versions = all.indexOf("Version Information"),
              hardware = all.indexOf("Hardware Information");
    // indexOf gives -1 for a text that is absent, so this chain proves presence as well as order:
    // with versions at -1, system < versions would already fail.
    EXPECT_TRUE(system >= 0 && system < versions && versions < hardware) << all.toStdString();
}

TEST_F(SystemFixture, HardwareInfoFileReplacesTheOldOneAndAnUnwritablePathIsReported)
{
    const QString path = dir.filePath("hardware.xml");
    {
        QFile stale(path);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        // Much longer than the new document: overwriting in place without cutting the file would
        // leave about 99000 of these bytes at its end, which the search for "xxx" would find.
        stale.write(QByteArray(100000, 'x'));
    }
    root->saveHardwareInfo(path);
    EXPECT_EQ(summary.savedFrom, root.get());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(xml.startsWith("<hardware-info>")) << xml.toStdString();
    EXPECT_FALSE(xml.contains("xxx")) << "the old content is gone";

    const QString unwritable = dir.filePath("missing/hardware.xml");
    try {
        root->saveHardwareInfo(unwritable);
        FAIL() << "wrote into a missing folder";
    } catch (const GenericError& error) {
        EXPECT_EQ(error.type(), 0);
        EXPECT_EQ(error.text(), QStringLiteral("Unable to save Hardware Info file at %1").arg(unwritable));
    }
}

// A file-size limit fails the writes past it with EFBIG, as a full disk fails
// them with ENOSPC: the old file stays and the failure is reported.
TEST_F(SystemFixture, AHardwareInfoFileThatCannotBeWrittenInFullIsReportedAndKeepsTheOldOne)
{
    const QString path = dir.filePath("hardware.xml");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default SIGXFSZ ends the process at the first write past the limit. Ignoring it lets the
    // write return an error instead, so it has to be in place before the limit is lowered.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // The copy keeps the hard limit and lowers just the soft one, because an unprivileged process
    // cannot raise a hard limit again.
    rlimit small = before;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // A flag instead of FAIL() inside the try block: FAIL() returns from the test at once and
    // would skip restoring the limit and the signal handler, which apply to the whole process.
    bool thrown = false;
    try {
        root->saveHardwareInfo(path);
    } catch (const GenericError& error) {
        thrown = true;
        EXPECT_EQ(error.type(), 0);
        EXPECT_TRUE(error.text().startsWith(QStringLiteral("Unable to save Hardware Info file at %1").arg(path)))
            << error.text().toStdString();
    }
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(thrown) << "a truncated file passed for saved";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("old"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("hardware.xml")})
        << "no partial file is left beside it";
}

// The network beside the computer lists the shares the system has mounted.
TEST_F(RootFixture, TheNetworkListsTheMountedShares)
{
    NodeNetwork* network = root->network();
    ASSERT_NE(network, nullptr);
    EXPECT_EQ(root->children().at(1), network);
    EXPECT_EQ(network->title(), QStringLiteral("Network Location"));
    EXPECT_EQ(network->text(NodePropertyId::Info), QStringLiteral("Local Network Resources"));
    EXPECT_TRUE(network->testAny(+NodeAttr::Network));

    NodesPlatform::FakeVolumeLocator locator;
    // One share of each notation. The expected titles drop the server and add the mount point:
    // "//files/office" becomes "office", and "nas:/export/home" becomes "/export/home".
    locator.shares = {{"//files/office", "/mnt/office"}, {"nas:/export/home", "/srv/home"}};
    NodesPlatform::setVolumeLocator(&locator);
    // Declared after the locator and so destroyed before it: the global pointer is cleared first,
    // even when an ASSERT leaves the test early.
    const auto restore = qScopeGuard([] { NodesPlatform::setVolumeLocator(nullptr); });
    Threads::NodeTagged::runAndWait(network, false, false);
    ASSERT_EQ(network->childCount(), 2);
    NodeCore* office = network->children().at(0);
    EXPECT_EQ(office->title(), QStringLiteral("office [/mnt/office]"));
    EXPECT_EQ(office->text(NodePropertyId::Type), QStringLiteral("Mapped Network Drive"));
    EXPECT_EQ(office->text(NodePropertyId::Path), QStringLiteral("//files/office"));
    EXPECT_EQ(office->text(45), QStringLiteral("/mnt/office"));
    EXPECT_EQ(network->children().at(1)->title(), QStringLiteral("/export/home [/srv/home]"));

    // Populated stays until a full refresh; a shallow reset still frees the shares.
    locator.shares.removeFirst();
    // Without the last argument, which asks for a full refresh, the filled node is left as it is:
    // still two children, although the locator now reports one share.
    Threads::NodeTagged::runAndWait(network, false, false);
    EXPECT_EQ(network->childCount(), 2);
    Threads::NodeTagged::runAndWait(network, false, true);
    EXPECT_EQ(network->childCount(), 1);
    network->reset(false);
    EXPECT_EQ(network->childCount(), 0);
}

}
