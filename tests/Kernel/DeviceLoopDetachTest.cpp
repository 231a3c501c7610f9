// A disk that leaves the system while the kernel lists it: a loop device
// detached under the program. Its reload fails and says why, and the device
// keeps its system name, so that a refresh can find it missing and a later
// reload can read what the name holds then.

#include "DiscoveryTestSupport.h"
#include "LoopDisk.h"

#include "KernelErrors.h"
#include "StorageEnumerator.h"
#include "TestUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The file a loop device reads, from its backing_file in /sys.
QString BackingOf(const QString& backingFile)
{
    QFile file(backingFile);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()).trimmed() : QString();
}

// The device node the system's disk list gives the name to now.
QString NodeNamed(const QString& name)
{
    for (const Platform::DiskRecord& disk : Platform::GetStorageEnumerator()->ListDisks())
        if (disk.logicalName.compare(name, Qt::CaseInsensitive) == 0)
            return disk.node;
    return QString();
}

}

TEST(DeviceLoopDetach, AReloadOfADetachedDiskSaysWhyAndKeepsItsName)
{
    TOOLKIT_REQUIRE_TOOL("losetup", "mount");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gone.img"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(8 << 20));
    }
    LoopDisk loop(path, false);
    TOOLKIT_REQUIRE(loop.Attached(), loop.Reason());
    const QString backing =
        QStringLiteral("/sys/block/%1/loop/backing_file").arg(QFileInfo(loop.Node()).fileName());
    auto* root = new CRoot;
    {
        CDevice* device = loop.Open(root);
        ASSERT_NE(device, nullptr);
        const QString name = device->GetPlatformName();
        ASSERT_FALSE(name.isEmpty());

        // The detach waits for the kernel's handle; the reload lets it go.
        ASSERT_EQ(QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), loop.Node()}), 0);
        int error = 0;
        const bool reloaded = device->Reload(&error);
        if (BackingOf(backing) != QFileInfo(path).canonicalFilePath() && QFileInfo::exists(backing)) {
            // Another program attached its own image to the node the moment
            // it was let go: the reload rightly read that.
            loop.Forget();
            root->RemoveDevice(device);
            EXPECT_TRUE(TestUtil::WaitFor([root] { return root->DeleteIfIdle(); }, 30000));
            GTEST_SKIP() << "the loop device was taken by another program as soon as it was let go";
        }
        EXPECT_FALSE(reloaded);
        EXPECT_FALSE(QFileInfo::exists(backing)) << "the loop device is still attached";
        EXPECT_EQ(error, ErrorDevNotExist);
        EXPECT_EQ(device->GetReloadReason().toStdString(),
                  QStringLiteral("the system no longer lists %1").arg(loop.Node()).toStdString());
        EXPECT_EQ(device->GetPlatformName().toStdString(), name.toStdString());
        EXPECT_FALSE(root->GetPhysicalDrivePaths(false, true, true, false).contains(name, Qt::CaseInsensitive));

        // The same node attached to another image: the next reload reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.resize(16 << 20));
        file.close();
        QProcess losetup;
        losetup.start(QStringLiteral("losetup"), {loop.Node(), path});
        ASSERT_TRUE(losetup.waitForFinished(20000));
        if (losetup.exitCode() != 0) {
            // Another program took the free node in between: not ours to detach.
            loop.Forget();
            root->RemoveDevice(device);
            EXPECT_TRUE(TestUtil::WaitFor([root] { return root->DeleteIfIdle(); }, 30000));
            GTEST_SKIP() << "the loop device was taken by another program before it could be attached again: "
                         << losetup.readAllStandardError().toStdString();
        }
        // Another disk that came meanwhile may have been given the gone
        // disk's number: the reload must then not read that disk.
        const bool numberKept = NodeNamed(name) == loop.Node();
        if (numberKept) {
            EXPECT_TRUE(device->Reload(&error)) << error;
            EXPECT_EQ(device->GetTotalSectors(), quint64(16 << 20) / 512);
        } else {
            EXPECT_FALSE(device->Reload(&error)) << "read the disk that took the gone disk's number";
            EXPECT_EQ(error, ErrorDevNotExist);
        }
        EXPECT_EQ(device->GetPlatformName().toStdString(), name.toStdString());
        root->RemoveDevice(device);
    }
    EXPECT_TRUE(TestUtil::WaitFor([root] { return root->DeleteIfIdle(); }, 30000));
}
