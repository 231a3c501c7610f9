// A volume's dismount and free space through the system's own file backend,
// on loop devices and mounts the test makes over image files: every mount of
// the volume's storage is found whatever number its files carry (a btrfs
// subvolume's, a file system in user space's) and goes, after which the
// volume can be claimed; a mount of another device stays.

#include "EventLog.h"
#include "../LoopMountStack.h"

#include "KernelErrors.h"
#include "MountTable.h"
#include "Platform/CPlatformFile.h"
#include "Root/CRoot.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <memory>
#include <sys/statvfs.h>

namespace {

using LoopMounts::Stack;

QStringList MountPoints()
{
    QStringList points;
    for (const Platform::MountEntry& entry : Platform::ReadMountInfo(QStringLiteral("/proc/self/mountinfo")))
        points << entry.mountPoint;
    return points;
}

// The volume of node cannot be claimed while its mounts stand; a forced
// dismount takes every one of them away, not the other device's, and the
// volume is claimed after it.
void ExpectDismounted(const QString& node, const QStringList& mounts, const QString& other)
{
    std::unique_ptr<CRoot> root(new CRoot);
    EventLog log(root.get());
    for (const QString& point : mounts)
        ASSERT_TRUE(MountPoints().contains(point)) << point.toStdString() << " was not mounted";
    {
        CPlatformFile volume(root.get(), node, PlatformFileVolume);
        volume.SetWritable(true);
        EXPECT_FALSE(volume.LockVolume()) << "a mounted volume was claimed";
        ASSERT_TRUE(volume.DismountVolume(true)) << volume.GetLastReason().toStdString();
    }
    const QStringList after = MountPoints();
    for (const QString& point : mounts)
        EXPECT_FALSE(after.contains(point)) << point.toStdString() << " is still mounted";
    EXPECT_TRUE(after.contains(other)) << "another device's mount went too";
    CPlatformFile again(root.get(), node, PlatformFileVolume);
    again.SetWritable(true);
    EXPECT_TRUE(again.LockVolume()) << again.GetLastReason().toStdString();
    again.UnlockVolume();
}

// The free space of a mounted volume is its file system's, as statvfs of
// the mount point gives it.
void ExpectFreeSpace(const QString& node, const QString& mountPoint)
{
    std::unique_ptr<CRoot> root(new CRoot);
    EventLog log(root.get());
    struct statvfs fs {};
    ASSERT_EQ(statvfs(QFile::encodeName(mountPoint).constData(), &fs), 0);
    CPlatformFile volume(root.get(), node, PlatformFileVolume);
    quint64 bytes = 0;
    ASSERT_TRUE(volume.GetFreeSpace(&bytes)) << "error " << volume.GetLastError();
    EXPECT_EQ(bytes, quint64(fs.f_bavail) * quint64(fs.f_frsize));
}

} // namespace

// Btrfs: the top of the volume, a subvolume mounted by itself and a bind
// mount of a folder in it; their files carry the subvolumes' own numbers,
// which name no device. Ext4 mounted on two folders and a disk whose
// partition is mounted go alike.
TEST(VolumeDismount, EveryMountOfTheStorageGoes)
{
    REQUIRE_ROOT();
    TOOLKIT_REQUIRE_TOOL("losetup", "mount");
    TOOLKIT_REQUIRE_TOOL("mount", "mount");
    TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");
    TOOLKIT_REQUIRE_TOOL("mkfs.btrfs", "btrfs-progs");
    TOOLKIT_REQUIRE_TOOL("btrfs", "btrfs-progs");
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("partx", "util-linux");
    Stack stack;
    ATTACH_OR_SKIP(other, stack, stack.Image(stack.Path("o.img"), 16));
    ASSERT_TRUE(stack.Tool("mkfs.ext4", {"-q", "-F", other})) << stack.Why();
    const QString otherMount = stack.Mount(other, "other");
    ASSERT_FALSE(otherMount.isEmpty()) << stack.Why();

    {
        SCOPED_TRACE("btrfs with a subvolume");
        const QString s = stack.Attach(stack.Image(stack.Path("s.img"), 256));
        ASSERT_FALSE(s.isEmpty()) << stack.Why();
        ASSERT_TRUE(stack.Tool("mkfs.btrfs", {"-q", "-f", s})) << stack.Why();
        const QString top = stack.Mount(s, "s");
        ASSERT_FALSE(top.isEmpty()) << stack.Why();
        ASSERT_TRUE(stack.Tool("btrfs", {"-q", "subvolume", "create", top + "/sub"})) << stack.Why();
        const QString subvolume = stack.Mount(s, "subv", {"-o", "subvol=sub"});
        const QString bind = stack.Mount(stack.Folder(top + "/sub/kept"), "bind", {"--bind"});
        ASSERT_FALSE(subvolume.isEmpty() || bind.isEmpty()) << stack.Why();
        ExpectFreeSpace(s, top);
        ExpectDismounted(s, {top, subvolume, bind}, otherMount);
    }
    {
        SCOPED_TRACE("ext4 on two folders");
        const QString e = stack.Attach(stack.Image(stack.Path("e.img"), 16));
        ASSERT_FALSE(e.isEmpty()) << stack.Why();
        ASSERT_TRUE(stack.Tool("mkfs.ext4", {"-q", "-F", e})) << stack.Why();
        const QString first = stack.Mount(e, "e1"), second = stack.Mount(e, "e2");
        ASSERT_FALSE(first.isEmpty() || second.isEmpty()) << stack.Why();
        ExpectFreeSpace(e, first);
        ExpectDismounted(e, {first, second}, otherMount);
    }
    {
        SCOPED_TRACE("a disk whose partition is mounted");
        const QString disk = stack.Image(stack.Path("p.img"), 16);
        ASSERT_FALSE(disk.isEmpty()) << stack.Why();
        QProcess sfdisk;
        sfdisk.start("sfdisk", {"-q", disk});
        sfdisk.write("label: dos\nstart=2048, type=83\n");
        sfdisk.closeWriteChannel();
        ASSERT_TRUE(sfdisk.waitForFinished(60000) && sfdisk.exitCode() == 0) << sfdisk.readAllStandardError().data();
        const QString p = stack.Attach(disk, {"-P"});
        ASSERT_FALSE(p.isEmpty()) << stack.Why();
        if (!TestUtil::WaitFor([&] { return QFileInfo::exists(p + "p1"); }, 2000))
            ASSERT_TRUE(stack.Tool("partx", {"-a", p})) << stack.Why();
        ASSERT_TRUE(TestUtil::WaitFor([&] { return QFileInfo::exists(p + "p1"); }, 10000)) << "no partition node";
        ASSERT_TRUE(stack.Tool("mkfs.ext4", {"-q", "-F", p + "p1"})) << stack.Why();
        const QString partition = stack.Mount(p + "p1", "p1");
        ASSERT_FALSE(partition.isEmpty()) << stack.Why();
        ExpectFreeSpace(p + "p1", partition);
        ExpectDismounted(p, {partition}, otherMount);
    }
}

// NTFS through ntfs-3g: over a loop device it mounts as a block file
// system, which its dismount takes away; straight over an image file it is a
// file system in user space whose source is the file, which then counts as
// mounted as one served by a loop device does.
TEST(VolumeDismount, NtfsInUserSpace)
{
    REQUIRE_ROOT();
    TOOLKIT_REQUIRE_TOOL("losetup", "mount");
    TOOLKIT_REQUIRE_TOOL("mount", "mount");
    TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    TOOLKIT_REQUIRE_TOOL("ntfs-3g", "ntfs-3g");
    if (!QFileInfo::exists("/dev/fuse"))
        GTEST_SKIP() << "/dev/fuse is absent: no file system in user space can be mounted";
    Stack stack;
    ATTACH_OR_SKIP(other, stack, stack.Image(stack.Path("o.img"), 16));
    ASSERT_TRUE(stack.Tool("mkfs.ext4", {"-q", "-F", other})) << stack.Why();
    const QString otherMount = stack.Mount(other, "other");
    const QString n = stack.Attach(stack.Image(stack.Path("n.img"), 16));
    ASSERT_FALSE(otherMount.isEmpty() || n.isEmpty()) << stack.Why();
    const QString image = stack.Image(stack.Path("ni.img"), 16), beside = stack.Image(stack.Path("nb.img"), 16);
    for (const QString& target : {n, image, beside})
        ASSERT_TRUE(stack.Tool("mkntfs", {"-q", "-F", "-f", target})) << stack.Why();
    const QString mount = stack.Mount(n, "n", {}, "ntfs-3g");
    const QString onFile = stack.Mount(image, "ni", {}, "ntfs-3g");
    ASSERT_FALSE(mount.isEmpty() || onFile.isEmpty()) << stack.Why();
    ExpectFreeSpace(n, mount);
    ExpectDismounted(n, {mount}, otherMount);

    std::unique_ptr<CRoot> root(new CRoot);
    EventLog log(root.get());
    CPlatformFile mounted(root.get(), image, PlatformFileFile), unmounted(root.get(), beside, PlatformFileFile);
    EXPECT_EQ(mounted.LoopMountError(), int(ErrorBusy));
    EXPECT_EQ(unmounted.LoopMountError(), 0);
}
