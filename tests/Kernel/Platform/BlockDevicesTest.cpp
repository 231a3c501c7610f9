// The system's block-device layer over a fake sysfs tree: where partitions,
// loop devices and mapped devices lie, and what that makes of overlaps.

#include "Platform/BlockDevices.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/sysmacros.h>

namespace {

struct FakeSysfs {
    QTemporaryDir dir;
    QString sys() const { return dir.path() + "/sys"; }

    void Write(const QString& path, const QByteArray& text)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text + "\n");
    }
    // A device folder below devices/, linked from dev/block/M:m as the kernel does.
    QString Add(const QString& path, int major, int minor, quint64 sectors)
    {
        const QString folder = sys() + "/devices/" + path;
        Write(folder + "/dev", QStringLiteral("%1:%2").arg(major).arg(minor).toLatin1());
        Write(folder + "/size", QByteArray::number(sectors));
        QDir().mkpath(sys() + "/dev/block");
        QFile::link(folder, sys() + QStringLiteral("/dev/block/%1:%2").arg(major).arg(minor));
        return folder;
    }
};

} // namespace

TEST(LinuxBlockDevices, PartitionsLoopFilesAndMappedMembersFromSysfs)
{
    FakeSysfs tree;
    const QString sdb = tree.Add("pci/block/sdb", 8, 16, 204800);
    const QString sdb1 = tree.Add("pci/block/sdb/sdb1", 8, 17, 4096);
    tree.Write(sdb1 + "/partition", "1");
    tree.Write(sdb1 + "/start", "2048");
    const QString sdb2 = tree.Add("pci/block/sdb/sdb2", 8, 18, 8192);
    tree.Write(sdb2 + "/partition", "2");
    tree.Write(sdb2 + "/start", "8192");
    const QString loop = tree.Add("virtual/block/loop0", 7, 0, 4096);
    tree.Write(loop + "/loop/backing_file", "/img/disk.img");
    tree.Write(loop + "/loop/offset", "1048576");
    const QString dm = tree.Add("virtual/block/dm-0", 253, 0, 4096);
    QDir().mkpath(dm + "/slaves");
    QFile::link(sdb1, dm + "/slaves/sdb1");
    Platform::LinuxBlockDevices devices(tree.sys(), tree.dir.path() + "/mountinfo");

    Platform::StoragePlace place;
    ASSERT_TRUE(devices.Place(makedev(8, 17), &place));
    EXPECT_EQ(place.disk, quint64(makedev(8, 16)));
    EXPECT_EQ(place.start, 2048u * 512);
    EXPECT_EQ(place.size, 4096u * 512);
    EXPECT_TRUE(place.backingFile.isEmpty());
    ASSERT_TRUE(devices.Place(makedev(7, 0), &place));
    EXPECT_EQ(place.backingFile, "/img/disk.img");
    EXPECT_EQ(place.start, 1048576u);
    EXPECT_EQ(devices.Members(makedev(253, 0)), QVector<quint64>{quint64(makedev(8, 17))});
    EXPECT_TRUE(devices.Members(makedev(8, 17)).isEmpty());
    EXPECT_FALSE(devices.Place(makedev(0, 50), &place)) << "no block device";

    // Bytes 1 MiB on of sdb lie in sdb1 and below the mapped device, not in sdb2.
    const auto source = Platform::BottomStretches(&devices, makedev(8, 16), 1u << 20, 1u << 20);
    EXPECT_TRUE(Platform::AnyOverlap(source, Platform::WrittenStretches(&devices, QString(), makedev(8, 17))));
    EXPECT_TRUE(Platform::AnyOverlap(source, Platform::WrittenStretches(&devices, QString(), makedev(253, 0))));
    EXPECT_FALSE(Platform::AnyOverlap(source, Platform::WrittenStretches(&devices, QString(), makedev(8, 18))));
    // A loop device's bytes lie in its file, past its offset.
    const auto inFile = Platform::BottomStretches(&devices, makedev(7, 0), 512, 512);
    ASSERT_EQ(inFile.size(), 1);
    EXPECT_EQ(inFile[0].start, 1048576u + 512);
    EXPECT_FALSE(Platform::AnyOverlap(inFile, source));
}
