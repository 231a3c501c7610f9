/*
 * Checks how LinuxVolumeLocator maps a path to its disk and lists network mounts, without reading
 * the machine's real system folders. The fixture builds small sys and proc folders in a temporary
 * directory, and the tests pass that directory to the locator as its root. A mount line gives a
 * device number, a link under sys/dev/block leads from it to a partition folder, and the folder
 * around that one names the disk.
 */
#include "platform/DiskLocation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A system tree of our own: a disk sda with partition sda2 mounted at
// "/mnt/my disk", and its SCSI address.
struct SystemTree : ::testing::Test {
    QTemporaryDir root;
    void write(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(root.filePath(path)).path());
        QFile file(root.filePath(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    void link(const QString& target, const QString& link)
    {
        QDir().mkpath(QFileInfo(root.filePath(link)).path());
        ASSERT_TRUE(QFile::link(root.filePath(target), root.filePath(link)));
    }
    void SetUp() override
    {
        const QString disk = "sys/devices/pci0000:00/ata1/host2/target2:0:1/2:0:1:3/block/sda";
        write(disk + "/size", "2048\n");
        write(disk + "/sda2/partition", "2\n");
        link(disk + "/sda2", "sys/dev/block/8:2");
        link(disk, "sys/dev/block/8:0");
        link(disk, "sys/block/sda");
        link("sys/devices/pci0000:00/ata1/host2/target2:0:1/2:0:1:3", disk + "/device");
        // The number of fields before the lone dash varies: the cifs and nfs4 lines carry one
        // more, shared:7 or master:3. Type and source therefore have to be counted from the dash.
        // A space inside a path is written as \040.
        write("proc/self/mountinfo",
              "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
              "40 22 8:2 / /mnt/my\\040disk rw - vfat /dev/sda2 rw\n"
              "41 22 0:50 / /mnt/office rw,relatime shared:7 - cifs //files/office\\040docs rw\n"
              "42 22 0:51 / /srv/home rw master:3 - nfs4 nas:/export/home rw\n");
    }
};

// The deeper mount wins over "/": "/mnt/my disk" gives 8:2, then sda2, then sda. "/mnt/my
// diskette" merely begins with the same letters, so it must not match that mount.
TEST_F(SystemTree, VolumeLocatorFindsTheDiskOfAMountPath)
{
    NodesPlatform::LinuxVolumeLocator locator(root.path());
    EXPECT_EQ(locator.diskOfPath("/mnt/my disk/folder/file"), QStringLiteral("/dev/sda"));
    EXPECT_EQ(locator.diskOfPath("/mnt/my disk"), QStringLiteral("/dev/sda"));
    // "/" is 8:1, which this tree does not describe.
    EXPECT_TRUE(locator.diskOfPath("/mnt/my diskette").isEmpty());
}

TEST_F(SystemTree, VolumeLocatorListsTheNetworkShares)
{
    NodesPlatform::LinuxVolumeLocator locator(root.path());
    const QList<NodesPlatform::NetworkMount> shares = locator.networkMounts();
    ASSERT_EQ(shares.size(), 2) << "optional fields before the separator do not matter";
    EXPECT_EQ(shares.at(0).remote, QStringLiteral("//files/office docs"));
    EXPECT_EQ(shares.at(0).mountPoint, QStringLiteral("/mnt/office"));
    EXPECT_EQ(shares.at(1).remote, QStringLiteral("nas:/export/home"));
    EXPECT_EQ(shares.at(1).mountPoint, QStringLiteral("/srv/home"));
    // A root with no mount table gives an empty list.
    EXPECT_TRUE(NodesPlatform::LinuxVolumeLocator(root.filePath("none")).networkMounts().isEmpty());
}

}
