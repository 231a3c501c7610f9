// The recovery job's refusal of a target on its own source, through the
// system's own block-device layer and target folders on real mounts: loop
// devices and file systems made over image files in a temporary folder,
// mounted by the test and undone at its end. Each case names the scanned
// source and the target folder; the truth is how the test stacked them.

#include "DiscoveryTestSupport.h"
#include "LoopMountStack.h"
#include "VolumeTestFakes.h"

#include "Platform/BlockDevices.h"
#include "Platform/PlatformBackend.h"
#include "Platform/TargetFs.h"
#include "TestUtil.h"
#include "Thread_RecoverEntries.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <iostream>
#include <memory>
#include <unistd.h>

namespace {

using LoopMounts::Stack;

// A source to scan: a disk named as the kernel names disks, served by a
// device node and holding a volume from sector 100 on, or an image file
// opened as the kernel opens images.
class Source {
public:
    static std::unique_ptr<Source> OfNode(const QString& node)
    {
        std::unique_ptr<Source> source(new Source);
        source->m_name = QStringLiteral("\\\\.\\PhysicalDrive%1").arg(40 + s_names++);
        Platform::GetFileBackend()->MapDeviceName(source->m_name, node);
        source->m_disk.reset(new VolumeFakes::Disk(4096, 9, source->m_name));
        source->m_table.reset(new VolumeFakes::TableVolume(source->m_disk->device, 100, 3988,
                                              {{"report.txt", 0, 3000, {{0, 3}}}}));
        source->m_table->Mount();
        source->m_volume = source->m_table.get();
        return source;
    }

    static std::unique_ptr<Source> OfImage(const QString& path)
    {
        std::unique_ptr<Source> source(new Source);
        source->m_root = new CRoot;
        CDevice* device = ::Disk::OpenImage(source->m_root, path);
        source->m_volume = device ? device->GetVolume(0) : nullptr;
        return source;
    }

    ~Source()
    {
        if (!m_name.isEmpty())
            Platform::GetFileBackend()->MapDeviceName(m_name, QString());
        m_table.reset();
        m_disk.reset();
        if (m_root)
            m_root->DeleteIfIdle();
    }

    CVolume* Volume() const { return m_volume; }

    // Recovers the volume's first entry into target; false when refused
    // for lying on the source (any other refusal fails the test).
    bool Accepted(const QString& target, QString* refusal)
    {
        CEntry* root = m_volume->GetRootEntry();
        CEntry* entry = root && root->GetChildCount() ? static_cast<CEntry*>(root->GetChild(0)) : root;
        QVector<CEntry*> entries{entry};
        RecoverRequestInfo info;
        Thread_RecoverEntries* job =
            RecoverEntries(&entries, target, false, nullptr, 0, false, false, false, false, false, &info);
        *refusal = info.refusal;
        if (!job) {
            EXPECT_TRUE(info.targetOnSource) << info.refusal.toStdString();
            return false;
        }
        EXPECT_TRUE(TestUtil::WaitFor([job] { return job->isFinished(); }, 60000));
        QCoreApplication::processEvents();
        return true;
    }

private:
    Source() = default;
    static int s_names;
    QString m_name;
    std::unique_ptr<VolumeFakes::Disk> m_disk;
    std::unique_ptr<VolumeFakes::TableVolume> m_table;
    CRoot* m_root = nullptr;
    CVolume* m_volume = nullptr;
};

int Source::s_names = 0;

struct Case {
    const char* name;
    Source* source;
    QString target;
    bool refused;
};

// Runs a table of cases and prints it as a table of verdicts.
void Check(const char* family, const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.source->Volume(), nullptr) << "the source has no volume";
        ASSERT_FALSE(c.target.isEmpty()) << "the target folder was not made";
        QString refusal;
        const bool accepted = c.source->Accepted(c.target, &refusal);
        EXPECT_EQ(!accepted, c.refused) << refusal.toStdString();
        if (!accepted)
            EXPECT_TRUE(refusal.contains("would overwrite")) << refusal.toStdString();
        std::cout << "[ target  ] " << family << " | " << c.name << " | " << (accepted ? "accepted" : "refused")
                  << "\n";
    }
}

} // namespace

// Ext4 on loop devices: the volume's own device, a bind mount of a folder of
// it, a partition of the scanned disk, loop devices over loop devices in
// both directions, a file system in a file that lies on the volume, an image
// file scanned as such and mounted through a loop device; other devices and
// the file system that merely holds the image are accepted.
TEST(RecoverTargetMounts, Ext4StacksOfLoopDevicesBindMountsAndImages)
{
    REQUIRE_ROOT();
    TOOLKIT_REQUIRE_TOOL("losetup", "mount");
    TOOLKIT_REQUIRE_TOOL("mount", "mount");
    TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("partx", "util-linux");
    Stack stack;
    ATTACH_OR_SKIP(a, stack, stack.Image(stack.Path("a.img"), 32));
    const QString b = stack.Attach(stack.Image(stack.Path("b.img"), 16));
    ASSERT_FALSE(b.isEmpty()) << stack.Why();
    for (const QString& node : {a, b})
        ASSERT_TRUE(stack.Tool("mkfs.ext4", {"-q", "-F", node})) << stack.Why();
    const QString mountA = stack.Mount(a, "a"), mountB = stack.Mount(b, "b");
    ASSERT_FALSE(mountA.isEmpty() || mountB.isEmpty()) << stack.Why();
    const QString bind = stack.Mount(stack.Folder(mountA + "/kept"), "bind", {"--bind"});
    ASSERT_FALSE(bind.isEmpty()) << stack.Why();

    // A file system in a file on A, served by its own loop device.
    const QString inner = stack.Attach(stack.Image(mountA + "/inner.img", 8));
    ASSERT_FALSE(inner.isEmpty()) << stack.Why();
    ASSERT_TRUE(stack.Tool("mkfs.ext4", {"-q", "-F", inner})) << stack.Why();
    const QString mountInner = stack.Mount(inner, "inner");
    ASSERT_FALSE(mountInner.isEmpty()) << stack.Why();

    // Loop over loop: the scanned L1 is mounted only through L2 over its
    // node; the scanned M2 lies over M1's node, and M1 is mounted.
    const QString l1 = stack.Attach(stack.Image(stack.Path("l.img"), 16));
    ASSERT_FALSE(l1.isEmpty()) << stack.Why();
    ASSERT_TRUE(stack.Tool("mkfs.ext4", {"-q", "-F", l1})) << stack.Why();
    const QString l2 = stack.Attach(l1);
    const QString mountL2 = stack.Mount(l2, "l2");
    const QString m1 = stack.Attach(stack.Image(stack.Path("m.img"), 16));
    ASSERT_FALSE(m1.isEmpty()) << stack.Why();
    ASSERT_TRUE(stack.Tool("mkfs.ext4", {"-q", "-F", m1})) << stack.Why();
    const QString m2 = stack.Attach(m1);
    const QString mountM1 = stack.Mount(m1, "m1");
    ASSERT_FALSE(l2.isEmpty() || mountL2.isEmpty() || m2.isEmpty() || mountM1.isEmpty()) << stack.Why();

    // A partitioned disk: the volume at sector 100 of the disk lies in its
    // first partition (from 1 MiB), not in the second (from 8 MiB).
    const QString disk = stack.Image(stack.Path("p.img"), 24);
    ASSERT_FALSE(disk.isEmpty()) << stack.Why();
    QProcess sfdisk;
    sfdisk.start("sfdisk", {"-q", disk});
    sfdisk.write("label: dos\nstart=2048, size=4096, type=83\nstart=16384, type=83\n");
    sfdisk.closeWriteChannel();
    ASSERT_TRUE(sfdisk.waitForFinished(60000) && sfdisk.exitCode() == 0) << sfdisk.readAllStandardError().data();
    const QString p = stack.Attach(disk, {"-P"});
    ASSERT_FALSE(p.isEmpty()) << stack.Why();
    // A kernel without the table's reader still takes the partitions from partx.
    if (!TestUtil::WaitFor([&] { return QFileInfo::exists(p + "p2"); }, 2000))
        ASSERT_TRUE(stack.Tool("partx", {"-a", p})) << stack.Why();
    ASSERT_TRUE(TestUtil::WaitFor([&] { return QFileInfo::exists(p + "p2"); }, 10000)) << "no partition nodes";
    for (const QString& node : {p + "p1", p + "p2"})
        ASSERT_TRUE(stack.Tool("mkfs.ext4", {"-q", "-F", node})) << stack.Why();
    const QString mountP1 = stack.Mount(p + "p1", "p1"), mountP2 = stack.Mount(p + "p2", "p2");
    ASSERT_FALSE(mountP1.isEmpty() || mountP2.isEmpty()) << stack.Why();

    // An image file with a file system of its own, scanned as an image and
    // mounted read-write through a loop device.
    const QString tree = stack.Folder(stack.Path("tree"));
    QFile file(tree + "/report.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(QByteArray(3000, 'r')) == 3000);
    file.close();
    const QString image = stack.Image(stack.Path("i.img"), 8);
    ASSERT_TRUE(stack.Tool("mkfs.ext4", {"-q", "-F", "-d", tree, image})) << stack.Why();
    const QString mountImage = stack.Mount(image, "i", {"-o", "loop"});
    ASSERT_FALSE(mountImage.isEmpty()) << stack.Why();
    const QString besideImage = stack.Folder(stack.Path("beside"));

    auto onA = Source::OfNode(a), onL1 = Source::OfNode(l1), onM2 = Source::OfNode(m2), onP = Source::OfNode(p);
    auto onImage = Source::OfImage(image);
    Check("ext4", {
                      {"A scanned, target on A", onA.get(), stack.Folder(mountA + "/out"), true},
                      {"A scanned, target in a bind mount of a folder of A", onA.get(), bind, true},
                      {"A scanned, target in a file system in a file on A", onA.get(), mountInner, true},
                      {"A scanned, target on another loop device", onA.get(), mountB, false},
                      {"L1 scanned, target on a loop device over L1's node", onL1.get(), mountL2, true},
                      {"M2 (a loop device over M1's node) scanned, target on M1", onM2.get(), mountM1, true},
                      {"disk scanned, target on the partition holding the volume", onP.get(), mountP1, true},
                      {"disk scanned, target on another partition", onP.get(), mountP2, false},
                      {"image file scanned, target on a loop mount of it", onImage.get(), mountImage, true},
                      {"image file scanned, target beside the image", onImage.get(), besideImage, false},
                  });
}

// Btrfs gives a subvolume's files a device number of their own, which no
// mount lists: a folder in a subvolume, a subvolume mounted by itself, a
// bind mount of it and a file system in a file on it all lie on the scanned
// device. A partition-table writer finds every mount of it too.
TEST(RecoverTargetMounts, BtrfsSubvolumesCountAsTheirDevice)
{
    REQUIRE_ROOT();
    TOOLKIT_REQUIRE_TOOL("losetup", "mount");
    TOOLKIT_REQUIRE_TOOL("mount", "mount");
    TOOLKIT_REQUIRE_TOOL("mkfs.btrfs", "btrfs-progs");
    TOOLKIT_REQUIRE_TOOL("btrfs", "btrfs-progs");
    TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");
    Stack stack;
    ATTACH_OR_SKIP(s, stack, stack.Image(stack.Path("s.img"), 256));
    const QString other = stack.Attach(stack.Image(stack.Path("o.img"), 16));
    ASSERT_FALSE(other.isEmpty()) << stack.Why();
    ASSERT_TRUE(stack.Tool("mkfs.btrfs", {"-q", "-f", s})) << stack.Why();
    const QString top = stack.Mount(s, "s");
    ASSERT_FALSE(top.isEmpty()) << stack.Why();
    ASSERT_TRUE(stack.Tool("btrfs", {"-q", "subvolume", "create", top + "/sub"})) << stack.Why();
    const QString subvolume = stack.Mount(s, "subv", {"-o", "subvol=sub"});
    const QString bind = stack.Mount(stack.Folder(top + "/sub/kept"), "bind", {"--bind"});
    ASSERT_FALSE(subvolume.isEmpty() || bind.isEmpty()) << stack.Why();
    const QString inner = stack.Attach(stack.Image(top + "/sub/inner.img", 8));
    ASSERT_FALSE(inner.isEmpty()) << stack.Why();
    ASSERT_TRUE(stack.Tool("mkfs.ext4", {"-q", "-F", inner})) << stack.Why();
    const QString mountInner = stack.Mount(inner, "inner");
    ASSERT_FALSE(mountInner.isEmpty()) << stack.Why();

    auto onS = Source::OfNode(s), onOther = Source::OfNode(other);
    Check("btrfs", {
                       {"S scanned, target in the top of S", onS.get(), stack.Folder(top + "/out"), true},
                       {"S scanned, target in a subvolume of S", onS.get(), stack.Folder(top + "/sub/out"), true},
                       {"S scanned, target in the subvolume mounted by itself", onS.get(), subvolume, true},
                       {"S scanned, target in a bind mount of a subvolume's folder", onS.get(), bind, true},
                       {"S scanned, target in a file system in a file in a subvolume", onS.get(), mountInner,
                        true},
                       {"another device scanned, target in a subvolume of S", onOther.get(),
                        stack.Folder(top + "/sub/out"), false},
                   });

    Platform::IBlockDevices* devices = Platform::GetBlockDevices();
    quint64 number = 0;
    ASSERT_TRUE(devices->DeviceOfName(s, &number));
    const QStringList points = Platform::MountPointsOver(devices, Platform::BottomStretches(devices, number));
    for (const QString& point : {top, subvolume, bind})
        EXPECT_TRUE(points.contains(point)) << point.toStdString() << " not in " << points.join(", ").toStdString();
}

// NTFS through ntfs-3g: a file system in user space whose files carry the
// number of its user-space connection, over a loop device or straight over
// an image file.
TEST(RecoverTargetMounts, NtfsInUserSpaceCountsAsItsDeviceOrFile)
{
    REQUIRE_ROOT();
    TOOLKIT_REQUIRE_TOOL("losetup", "mount");
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    TOOLKIT_REQUIRE_TOOL("ntfs-3g", "ntfs-3g");
    if (!QFileInfo::exists("/dev/fuse"))
        GTEST_SKIP() << "/dev/fuse is absent: no file system in user space can be mounted";
    Stack stack;
    ATTACH_OR_SKIP(n, stack, stack.Image(stack.Path("n.img"), 16));
    const QString other = stack.Attach(stack.Image(stack.Path("o.img"), 16));
    ASSERT_FALSE(other.isEmpty()) << stack.Why();
    const QString image = stack.Image(stack.Path("ni.img"), 16);
    for (const QString& target : {n, image})
        ASSERT_TRUE(stack.Tool("mkntfs", {"-q", "-F", "-f", target})) << stack.Why();
    const QString onDevice = stack.Mount(n, "n", {}, "ntfs-3g");
    const QString onFile = stack.Mount(image, "ni", {}, "ntfs-3g");
    ASSERT_FALSE(onDevice.isEmpty() || onFile.isEmpty()) << stack.Why();

    auto onN = Source::OfNode(n), onOther = Source::OfNode(other), onImage = Source::OfImage(image);
    Check("ntfs-3g", {
                         {"N scanned, target on ntfs-3g over N", onN.get(), stack.Folder(onDevice + "/out"), true},
                         {"image file scanned, target on ntfs-3g over the file", onImage.get(),
                          stack.Folder(onFile + "/out"), true},
                         {"another device scanned, target on ntfs-3g over N", onOther.get(),
                          stack.Folder(onDevice + "/out"), false},
                     });

    Platform::IBlockDevices* devices = Platform::GetBlockDevices();
    quint64 number = 0;
    ASSERT_TRUE(devices->DeviceOfName(n, &number));
    EXPECT_TRUE(Platform::MountPointsOver(devices, Platform::BottomStretches(devices, number)).contains(onDevice));
    EXPECT_TRUE(Platform::MountPointsOver(devices, {Platform::FileStretch(image)}).contains(onFile));
}
