// A disk window over a disk that holds mounted volumes, on the kernel's
// in-memory platform with a made-up mount table: a write to the disk first
// takes the kernel's exclusive claim of each mounted volume and lets it go
// afterwards, or is refused with the volumes named and nothing written.

#include "../Kernel/VolumeTestFakes.h"

#include "StorageKinds.h"

#include "Platform/CPlatformFile.h"
#include "Platform/FakeFileBackend.h"
#include "Platform/PlatformBackend.h"
#include "platform/FileServices.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

// Two volumes of a memory disk: one mounted at /mnt/data, one not mounted.
struct MountedDisk {
    MountedDisk()
    {
        platform.Add(QStringLiteral("data-volume"));
        platform.Add(QStringLiteral("spare-volume"));
        mounted = addVolume(64, 512, QStringLiteral("data-volume"));
        spare = addVolume(1024, 512, QStringLiteral("spare-volume"));
        mounts.mounts.insert(mounted, QStringLiteral("/mnt/data"));
        NodesPlatform::setSystemVolumeInfo(&mounts);
    }
    ~MountedDisk() { NodesPlatform::setSystemVolumeInfo(nullptr); }
    MountedDisk(const MountedDisk&) = delete;
    MountedDisk& operator=(const MountedDisk&) = delete;

    CVolume* addVolume(quint64 first, quint64 count, const QString& handle)
    {
        PlatformVolumeInfo info;
        info.rootPath = handle;
        info.length = count * 512;
        info.sectorShift = 9;
        if (!handle.isEmpty())
            info.handle = new CPlatformFile(nullptr, handle, PlatformFileVolume);
        return new VolumeFakes::TableVolume(disk.AddPartition(first, count), info, {});
    }
    int controls(quint32 code) const { return int(platform.ControlCodes().count(code)); }

    // Declared first: the volumes' handles close through it.
    Platform::FakeFileBackend platform;
    VolumeFakes::Disk disk;
    NodesPlatform::FakeSystemVolumeInfo mounts;
    CVolume* mounted = nullptr;
    CVolume* spare = nullptr;
};

// The system refuses the claim of a mounted volume: a save or a write made at
// once is refused with the mount point named, and nothing reaches the disk,
// not even outside the volume.
TEST(MountedVolumes, AWriteIsRefusedWhenAMountedVolumeCannotBeClaimed)
{
    for (const bool immediate : {false, true}) {
        SCOPED_TRACE(immediate ? "written at once" : "saved");
        MountedDisk fixture;
        fixture.platform.FailControl(Platform::FsctlLockVolume, 32);
        const QByteArray before = fixture.disk.image->data;
        HexEditor::StorageDevice storage(fixture.disk.device);
        QSignalSpy failures(&storage, &HexEditor::Storage::writeFailed);

        if (immediate) {
            EXPECT_EQ(storage.write(10, QByteArray("boot"), false), 0u);
        } else {
            ASSERT_EQ(storage.write(10, QByteArray("boot"), true), 4u);
            EXPECT_FALSE(storage.commit());
            EXPECT_TRUE(storage.hasPendingEdits()) << "the edit stays for a later save";
        }
        EXPECT_EQ(fixture.disk.image->data, before);
        ASSERT_EQ(failures.count(), 1);
        const QString text = failures.first().first().toString();
        EXPECT_TRUE(text.contains(QStringLiteral("/mnt/data"))) << text.toStdString();
        EXPECT_FALSE(fixture.mounted->IsLocked());
    }
}

// A mounted volume the kernel holds no handle of cannot be claimed at all.
TEST(MountedVolumes, AMountedVolumeWithoutAHandleRefusesTheWrite)
{
    MountedDisk fixture;
    CVolume* bare = fixture.addVolume(1600, 64, QString());
    fixture.mounts.mounts.insert(bare, QStringLiteral("/mnt/bare"));
    const QByteArray before = fixture.disk.image->data;
    HexEditor::StorageDevice storage(fixture.disk.device);
    QSignalSpy failures(&storage, &HexEditor::Storage::writeFailed);
    storage.write(10, QByteArray("boot"), true);
    EXPECT_FALSE(storage.commit());
    EXPECT_EQ(fixture.disk.image->data, before);
    ASSERT_EQ(failures.count(), 1);
    EXPECT_TRUE(failures.first().first().toString().contains(QStringLiteral("/mnt/bare")));
    EXPECT_FALSE(failures.first().first().toString().contains(QStringLiteral("/mnt/data")))
        << "the volume that was claimed is not named";
    EXPECT_FALSE(fixture.mounted->IsLocked()) << "the claim taken is let go";
}

// Where the claims are granted the save goes ahead, and they end with it.
TEST(MountedVolumes, ClaimsAreTakenForTheWriteAndLetGoAfterwards)
{
    MountedDisk fixture;
    HexEditor::StorageDevice storage(fixture.disk.device);
    storage.write(10, QByteArray("boot"), true);
    EXPECT_TRUE(storage.commit());
    EXPECT_EQ(fixture.disk.image->data.mid(10, 4), QByteArray("boot"));
    EXPECT_EQ(fixture.controls(Platform::FsctlLockVolume), 1) << "the mounted volume alone is claimed";
    EXPECT_EQ(fixture.controls(Platform::FsctlUnlockVolume), 1);
    EXPECT_FALSE(fixture.mounted->IsLocked());

    // A claim taken before the write is left as it was.
    int error = 0;
    ASSERT_TRUE(fixture.mounted->Lock(&error));
    EXPECT_EQ(storage.write(20, QByteArray("now"), false), 3u);
    EXPECT_TRUE(fixture.mounted->IsLocked());
    EXPECT_EQ(fixture.controls(Platform::FsctlLockVolume), 2);
    ASSERT_TRUE(fixture.mounted->Unlock(&error));
}

}
