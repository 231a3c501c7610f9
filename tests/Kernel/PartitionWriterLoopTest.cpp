// The partition-table writer on loop devices, the real block-device layer:
// a device the system keeps no partitions for (attached without partition
// scanning) answers the re-read request with EINVAL, which means there is
// nothing to re-read, not that the write failed.

#include "DiscoveryTestSupport.h"
#include "LoopDisk.h"

#include "CPartMan.h"
#include "KernelTexts.h"
#include "TestUtil.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Disk;

namespace {

QString SfdiskDump(const QString& path)
{
    return QString::fromUtf8(FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("sfdisk")), {"-d", path}));
}

} // namespace

// Initialize, create and delete on a loop device without partition
// scanning: each succeeds, the table is what sfdisk reads, and the log says
// the system was not asked to read it again.
TEST(PartitionWriterLoop, NoPartitionScanningIsNoFailure)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("losetup", "mount");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("loop.img"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(64 << 20));
    }
    LoopDisk loop(path, false);
    TOOLKIT_REQUIRE(loop.Attached(), loop.Reason());
    ASSERT_FALSE(loop.PartitionsListed());
    auto* root = new CRoot;
    {
        Messages messages(root);
        CDevice* device = loop.Open(root);
        ASSERT_NE(device, nullptr);
        CPartMan* writer = device->GetPartMan();
        int error = 0;
        ASSERT_EQ(writer->InitializeMBR(true, true, true, -1, &error), KernelErrorValid)
            << GetKernelErrorText(writer->GetRestorePoints().last().result, error, writer->GetLastSystemReason())
                   .toStdString()
            << writer->GetLastMessage().toStdString();
        EXPECT_TRUE(SfdiskDump(loop.Node()).contains(QStringLiteral("label: dos")));
        CPartition* created = nullptr;
        ASSERT_EQ(writer->CreatePartition(2048, 8192, 0x83, true, &created, &error), KernelErrorValid)
            << writer->GetLastMessage().toStdString();
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(created->GetFirstSector(), 2048u);
        EXPECT_TRUE(SfdiskDump(path).contains(QStringLiteral("start=        2048, size=        8192, type=83")))
            << SfdiskDump(path).toStdString();
        ASSERT_EQ(writer->DeletePartition(created, &error), KernelErrorValid) << writer->GetLastMessage().toStdString();
        EXPECT_FALSE(SfdiskDump(path).contains(QStringLiteral("start=")));
        EXPECT_TRUE(messages.texts.join('\n').contains(
            QStringLiteral("(%1) has no partition scanning: the system was not asked to read its new partition table")
                .arg(loop.Node())))
            << messages.texts.join('\n').toStdString();
        root->RemoveDevice(device);
    }
    EXPECT_TRUE(TestUtil::WaitFor([root] { return root->DeleteIfIdle(); }, 30000));
}

// A failed re-read is told in the system's own words, not a code's.
TEST(PartitionWriterLoop, ReloadFailuresCarryTheSystemsText)
{
    EXPECT_EQ(GetKernelErrorText(KernelErrorDeviceUpdate, 87, QStringLiteral("Device or resource busy")),
              QStringLiteral("Error updating device (Device or resource busy)"));
    EXPECT_EQ(GetKernelErrorText(KernelErrorDeviceUpdate, 87, QString()), GetKernelErrorText(KernelErrorDeviceUpdate, 87));
}
