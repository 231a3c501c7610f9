// The system summary over a fake machine: its two trees, the start-up log
// block, the Computer ID sources and port locations, and the
// hardware-information file against a golden copy.

#include "FakeMachine.h"

#include "../nodes/NodeTestSupport.h"

#include "SystemInfo.h"
#include "Kernel/StorageEnumerator.h"

#include "ApplicationLog.h"
#include "GenericError.h"
#include "TextFunctions.h"
#include "platform/ProcessInfoFake.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QHostInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/resource.h>

using namespace Hardware;

namespace {

struct SystemInfoTest : NodeTest::RootFixture {
    HardwareTest::Machine m;
    Platform::FakeProcessInfo process;
    std::unique_ptr<SystemInfo> info;

    void SetUp() override
    {
        RootFixture::SetUp();
        Platform::setProcessInfo(&process);
        m.tree.file("etc/os-release", "NAME=Example\nPRETTY_NAME=\"Example Linux 7 (fake)\"\nID=example\n");
        m.tree.file("proc/sys/kernel/osrelease", "6.1.0-77-test");
        m.tree.file("proc/sys/kernel/ostype", "Linux");
        // Root-only files, as root reads them; a control character from the firmware.
        m.tree.file("sys/devices/virtual/dmi/id/product_serial", "PS-1234");
        m.tree.file("sys/devices/virtual/dmi/id/board_serial", "BS-\x07" "5678 ");
        info = std::make_unique<SystemInfo>(m.system, m.source);
    }
    void TearDown() override
    {
        NodesPlatform::setSystemSummary(nullptr);
        info.reset();
        Platform::setProcessInfo(nullptr);
        RootFixture::TearDown();
    }
};

// "Title=value" of each child, and of the children below it indented.
QStringList rows(const PropertyItem* item, int depth = 0)
{
    QStringList list;
    for (const PropertyItem* child : *item) {
        list << QString(depth * 2, QLatin1Char(' ')) + child->title + QLatin1Char('=') + child->value;
        if (child->title != QLatin1String("Controllers"))
            list += rows(child, depth + 1);
    }
    return list;
}

QStringList logBlock(const QString& top)
{
    QStringList lines;
    ApplicationLog* log = ApplicationLog::instance();
    for (int i = log->topLevelCount() - 1; i >= 0; --i) {
        const LogEntry* entry = log->topLevelAt(i);
        if (entry->text() != top)
            continue;
        lines << entry->text();
        for (int c = 0; c < entry->childCount(); ++c)
            lines << QStringLiteral("  ") + entry->childAt(c)->text();
        break;
    }
    return lines;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}

TEST_F(SystemInfoTest, SystemAndHardwareTreesOfTheFakeMachine)
{
    const std::unique_ptr<PropertyItem> system(info->systemProperties());
    EXPECT_EQ(system->title, QStringLiteral("System Information"));
    EXPECT_EQ(rows(system.get()), (QStringList{"Operating System=Example Linux 7 (fake)", "Platform=64-bit",
                                               "Administrator Rights=No", "User Name=tester", "Host Name=box",
                                               "Kernel Version=6.1.0-77-test (linux)"}));
    EXPECT_EQ(system->at(2)->style, int(PropertyItem::Warning)) << "rights are expected";
    process.administrator = true;
    m.system.user.clear();
    const std::unique_ptr<PropertyItem> asRoot(info->systemProperties());
    EXPECT_EQ(asRoot->at(2)->value, QStringLiteral("Yes"));
    EXPECT_EQ(asRoot->at(2)->style, int(PropertyItem::Success));
    EXPECT_EQ(asRoot->at(3)->value, QStringLiteral("USER")) << "a user name that cannot be read";

    const std::unique_ptr<PropertyItem> hardware(info->hardwareProperties());
    EXPECT_EQ(hardware->title, QStringLiteral("Hardware Information"));
    const QStringList all = rows(hardware.get());
    const QStringList head = all.mid(0, 9);
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(head, (QStringList{"Processor=Example CPU B @ 3.00GHz", "Processor Architecture=x86_64",
                                 "Logical Processors=4", "Memory=" + formatByteSize(16ull << 30),
                                 "Motherboard=Example Boards B-700", QStringLiteral("Motherboard Serial=BS-\x07" "5678"),
                                 "BIOS Name=Example Firmware Inc. F.10", "BIOS Serial=PS-1234",
                                 "Desktop=" + SystemInfo::sizeText(screen->availableGeometry().size())}))
        << all.join('\n').toStdString();
    // Each screen under the desktop with its 14 rows, then the inventory's tree.
    const PropertyItem* desktop = hardware->at(8);
    ASSERT_EQ(desktop->size(), QGuiApplication::screens().size());
    EXPECT_EQ(desktop->at(0)->title, QStringLiteral("Screen 1"));
    EXPECT_EQ(desktop->at(0)->size(), 14);
    EXPECT_EQ(desktop->at(0)->at(0)->value, QStringLiteral("Yes")) << "the one screen is the primary";
    EXPECT_EQ(hardware->last()->title, QStringLiteral("Controllers"));

    // The Computer ID sources are the firmware's texts as they are.
    EXPECT_EQ(info->biosSerialNumber(), QStringLiteral("PS-1234"));
    EXPECT_EQ(info->boardSerialNumber(), QStringLiteral("BS-\x07" "5678"));
    NodesPlatform::setSystemSummary(info.get());
    EXPECT_EQ(root->computerId(2), info->boardSerialNumber());
}

// Started on a worker, as the program does at its start, the summary reads as
// one taken on this thread, the domain that the worker leaves included.
TEST(SystemInfoThisMachine, TakenOnAWorkerReadsAsTakenHere)
{
    Platform::FakeStorageEnumerator none;
    Platform::IStorageEnumerator* previous = Platform::SetStorageEnumerator(&none);
    const std::unique_ptr<SystemInfo> here = SystemInfo::forThisMachine();
    SystemInfo::startForThisMachine();
    const std::unique_ptr<SystemInfo> worker = SystemInfo::takeForThisMachine();
    Platform::SetStorageEnumerator(previous);
    ASSERT_NE(worker, nullptr);
    const Win32ComputerSystem& ours = worker->service().computerSystem;
    EXPECT_EQ(ours.domain, QHostInfo::localDomainName());
    EXPECT_EQ(ours.domain, here->service().computerSystem.domain);
    EXPECT_EQ(ours.dnsHostName, here->service().computerSystem.dnsHostName);
    EXPECT_EQ(worker->hostName(), here->hostName());
    EXPECT_EQ(worker->service().logicalDisks.size(), here->service().logicalDisks.size());
}

TEST_F(SystemInfoTest, TextsOfScreensAndSizes)
{
    EXPECT_EQ(SystemInfo::sizeText(QSize(1920, 1080)), QStringLiteral("1920 x 1080"));
    const struct {
        Qt::ScreenOrientation orientation;
        const char* text;
    } cases[] = {{Qt::PrimaryOrientation, "Primary"},
                 {Qt::LandscapeOrientation, "Landscape"},
                 {Qt::PortraitOrientation, "Portrait"},
                 {Qt::InvertedLandscapeOrientation, "Inverted landscape"},
                 {Qt::InvertedPortraitOrientation, "Inverted portrait"}};
    for (const auto& c : cases)
        EXPECT_EQ(SystemInfo::orientationText(c.orientation), QLatin1String(c.text)) << c.text;
    PropertyItem parent;
    SystemInfo::screenProperties(&parent, QGuiApplication::primaryScreen(), 2, false);
    ASSERT_EQ(parent.size(), 1);
    EXPECT_EQ(parent.at(0)->title, QStringLiteral("Screen 2"));
    EXPECT_EQ(parent.at(0)->at(0)->value, QStringLiteral("No"));
    EXPECT_EQ(parent.at(0)->at(0)->style, int(PropertyItem::Warning));
}

// Without a touch screen: the top entry and four rows, labels led to 40 columns.
TEST_F(SystemInfoTest, StartUpLogBlock)
{
    info->logSystemInfo();
    EXPECT_EQ(logBlock(QStringLiteral("Operating System: Example Linux 7 (fake)")),
              (QStringList{"Operating System: Example Linux 7 (fake)",
                           "  Platform................................64-bit",
                           "  Kernel Version..........................6.1.0-77-test (linux)",
                           "  Processors..............................4",
                           "  Processor Type..........................x86_64"}));
}

// Disks are keyed by their platform name in lower case; the summary answers
// any letter case the node tree hands it only in lower case.
TEST_F(SystemInfoTest, PortLocationsByLowerCaseDeviceId)
{
    const WMIService& service = info->service();
    ASSERT_FALSE(service.diskDriveOrder.isEmpty());
    int located = 0;
    for (const QString& key : service.diskDriveOrder) {
        EXPECT_EQ(info->diskPortLocation(key), service.portLocations.value(key)) << key.toStdString();
        located += !info->diskPortLocation(key).isEmpty();
    }
    EXPECT_EQ(located, 3) << "SATA, USB and SAS disks; not the NVMe and virtio ones";
    EXPECT_TRUE(info->diskPortLocation(QStringLiteral("\\\\.\\physicaldrive99")).isEmpty());
}

// The whole file over the fake machine and an MBR disk with logical
// partitions, against the golden copy; the values of this run's own
// machine (its operating system, the kernel's version, the image's folder)
// are put back to placeholders first.
TEST_F(SystemInfoTest, HardwareInfoFileEqualsTheGoldenCopyAndIsWellFormed)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("xmllint", "libxml2-utils");
    ASSERT_NE(mount(mbrImage()), nullptr);
    NodesPlatform::setSystemSummary(info.get());
    const QString path = dir.filePath(QStringLiteral("hddinfo.xml"));
    root->saveHardwareInfo(path);
    QString xml = QString::fromUtf8(readAll(path));
    ASSERT_FALSE(xml.isEmpty());
    EXPECT_FALSE(xml.endsWith(QLatin1Char('\n'))) << "the file ends with the closing tag";

    {
        QProcess lint;
        lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
        ASSERT_TRUE(lint.waitForFinished(10000));
        EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
    }

    xml.replace(dir.path(), QStringLiteral("@DIR@"));
    xml.replace(QRegularExpression(QStringLiteral(" os=\"[^\"]*\"")), QStringLiteral(" os=\"@OS@\""));
    xml.replace(QRegularExpression(QStringLiteral(" kernel-version=\"[^\"]*\"")),
                QStringLiteral(" kernel-version=\"@KERNEL@\""));
    xml.replace(QRegularExpression(QStringLiteral("(application=\"[^\"]*\") version=\"[^\"]*\"")),
                QStringLiteral("\\1 version=\"@VERSION@\""));
    const QString golden =
        QString::fromUtf8(readAll(QStringLiteral(TEST_SOURCE_DIR "/hardware/hardware-info.golden.xml")));
    ASSERT_FALSE(golden.isEmpty());
    EXPECT_EQ(xml, golden) << xml.toStdString();
}

// Without the storage kernel the kernel's version is "Undefined"; without
// firmware texts the board and BIOS elements are empty and the serials absent.
TEST_F(SystemInfoTest, FileOfAnEmptyInventoryWithoutTheKernel)
{
    FakeInventorySource nothing;
    SystemInfo bare(m.system, nothing);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    bare.saveHardwareInfo(&buffer, nullptr);
    bare.saveHardwareInfo(nullptr, nullptr);
    const QString xml = QString::fromUtf8(buffer.data());
    EXPECT_TRUE(xml.contains(QStringLiteral(" kernel-version=\"Undefined\">"))) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("os=\"Example Linux 7 (fake)\"")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<motherboard></motherboard>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<bios></bios>")));
    EXPECT_FALSE(xml.contains(QStringLiteral("bios-serial")));
    EXPECT_FALSE(xml.contains(QStringLiteral("<name>"))) << "no processor name";
    EXPECT_TRUE(xml.contains(QStringLiteral("<controllers/>")));
    EXPECT_TRUE(xml.endsWith(QStringLiteral("<devices/>\n</hardware-info>")));
}

// A file-size limit fails the writes past it as a full disk does: the save
// is reported, not called done, and the old file stays.
TEST_F(SystemInfoTest, AWriteFailureIsReportedAndKeepsTheOldFile)
{
    NodesPlatform::setSystemSummary(info.get());
    const QString path = dir.filePath(QStringLiteral("hddinfo.xml"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString failure;
    try {
        root->saveHardwareInfo(path);
    } catch (const GenericError& error) {
        failure = error.text();
    }
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Unable to save Hardware Info file at %1 - ").arg(path)))
        << failure.toStdString();
    EXPECT_EQ(readAll(path), QByteArray("old"));
}
