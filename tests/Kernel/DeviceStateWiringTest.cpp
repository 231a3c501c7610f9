/*
 * Saves the state of a device or of one volume to a file, puts an unmounted volume in place of the
 * filled one, loads the file and compares text dumps of the entry tree from before and after. The
 * fixture supplies a zero-filled raw image with one partition and a mounted volume holding two
 * named entries. The first two tests also read fixed offsets of the saved file, so they pin its
 * layout as well as the round trip. The device, partition and volume hang below one root, which
 * TearDown deletes.
 */
#include "VolumeTestFakes.h"

#include "Devices/EraseMarker.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

using namespace VolumeFakes;

namespace {

constexpr quint64 kFirst = 2048;

// Writes one line per entry, indented two spaces per level, with the attributes in hex. Children
// are visited only when their list has been read, so an unread folder and an empty one give the
// same text.
QString Describe(CEntry* entry, int depth = 0)
{
    QString text = QString(depth * 2, QLatin1Char(' '))
                   + QStringLiteral("%1 attr=%2\n").arg(entry->GetDisplayName()).arg(entry->GetAttributes(), 0, 16);
    if (entry->IsChildListRead())
        for (int i = 0; i < entry->GetChildCount(); ++i)
            text += Describe(static_cast<CEntry*>(entry->GetChild(i)), depth + 1);
    return text;
}

// Two equal dumps are the tests' proof that the state came back, so only what is printed here is
// compared: the label, the root's name and the trees below the metadata entries. A volume without
// a root prints "-".
QString DescribeVolume(CVolume* volume)
{
    QString text = QStringLiteral("label=%1 root=%2\n")
                       .arg(volume->GetLabel())
                       .arg(volume->GetRootEntry() ? volume->GetRootEntry()->GetDisplayName() : QStringLiteral("-"));
    for (int i = 0; i < volume->GetMetadataEntryCount(); ++i)
        text += Describe(volume->GetMetadataEntry(i));
    return text;
}

PlatformVolumeInfo NtfsInfo()
{
    PlatformVolumeInfo info;
    info.driveLetter = 255;
    info.kind = DeviceKindFixed;
    info.fileSystem = FsNtfs;
    info.label = QStringLiteral("Data");
    // A shift of 9 means 1 << 9 = 512 bytes, the sector size OpenImage passes for the file.
    info.sectorShift = 9;
    return info;
}

// A raw image file opened as a device, with one NTFS-kind volume at kFirst.
struct StateWiringTest : ::testing::Test {
    QTemporaryDir dir;
    CRoot* root = new CRoot;
    CDevice* device = nullptr;
    CPartition* partition = nullptr;
    TableVolume* volume = nullptr;

    CDevice* OpenImage(const QString& name, quint64 sectors)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Growing an empty file fills it with zeros, so 4096 sectors give a blank image of 2097152
        // bytes.
        file.resize(qint64(sectors * 512));
        file.close();
        return root->OpenImageFiles(StorageKindRawImage, {file.fileName()}, DeviceKindFixed, 512, 0, 0);
    }
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        device = OpenImage(QStringLiteral("disk.img"), 4096);
        ASSERT_NE(device, nullptr);
        // Covers sectors 2048 to 3047, inside the 4096 of the image.
        partition = new CPartition(device, nullptr, kFirst, 1000, FsNtfs);
        device->AttachPartition(partition);
        volume = new TableVolume(partition, NtfsInfo(), {});
        ASSERT_TRUE(volume->Mount());
        CEntry* folder = AddNamedChild(volume->GetRootEntry(), QStringLiteral("found"));
        AddNamedChild(folder, QStringLiteral("photo.jpg"));
        ASSERT_EQ(device->GetVolumeCount(), 1);
    }
    void TearDown() override { EXPECT_TRUE(root->DeleteIfIdle()); }

    // A fresh volume in place of the current one, as a later run would build it.
    void ReplaceVolume()
    {
        // Unlike SetUp this neither mounts the volume nor adds entries, so a matching dump
        // afterwards can only come from the loaded file.
        delete volume;
        volume = new TableVolume(partition, NtfsInfo(), {});
    }
    QByteArray FileBytes(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
};

} // namespace

TEST_F(StateWiringTest, DeviceStateRoundTrip)
{
    const QString path = dir.filePath(QStringLiteral("disk.state"));
    const QString before = DescribeVolume(volume);
    int error = -1;
    ASSERT_TRUE(device->SaveState(path, false, QStringLiteral("after scan"), QByteArray("client"), &error)) << error;
    EXPECT_EQ(error, 0);
    // The refusal returns false with error 0, so a caller has to test the result and not the error
    // alone.
    EXPECT_FALSE(device->SaveState(path, false, QString(), QByteArray(), &error));   // no overwrite
    EXPECT_EQ(error, 0);

    const QByteArray bytes = FileBytes(path);
    // Guards the raw reads below, the furthest of which takes 8 bytes at 74 and ends at 82.
    ASSERT_GE(bytes.size(), 93);
    const auto u32 = [&bytes](int at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    EXPECT_EQ(bytes.left(4), QByteArray("FwSI"));
    // The length counts characters, not bytes: "after scan" gives 10.
    EXPECT_EQ(u32(12), quint32(QString("after scan").size()));
    EXPECT_EQ(u32(25), quint32(device->GetBiosName().size()));
    EXPECT_EQ(u32(29), quint32(device->GetBiosVersion().size()));
    EXPECT_EQ(u32(33), quint32(device->GetSerialNumber().size()));
    EXPECT_EQ(u32(37), 512u);
    // The fields are packed: the 4 bytes at 37 end where this 8-byte count starts, at 41, so it is
    // read from an unaligned address.
    EXPECT_EQ(qFromLittleEndian<quint64>(bytes.constData() + 41), 4096u);
    EXPECT_EQ(qFromLittleEndian<quint64>(bytes.constData() + 74), ~quint64(0));   // every volume

    ReplaceVolume();
    // Without this difference the equality after loading would prove nothing.
    ASSERT_NE(DescribeVolume(volume), before);
    QByteArray client;
    ASSERT_TRUE(device->LoadState(path, &client, &error)) << error;
    EXPECT_EQ(client, QByteArray("client"));
    EXPECT_EQ(DescribeVolume(volume), before);

    // A disk of another size does not take the file.
    CDevice* other = OpenImage(QStringLiteral("other.img"), 2048);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(other->LoadState(path, &client, &error));
    EXPECT_NE(error, 0);
}

TEST_F(StateWiringTest, OneVolumeFileNamesAndLoadsThatVolume)
{
    const QString path = dir.filePath(QStringLiteral("volume.state"));
    const QString before = DescribeVolume(volume);
    int error = -1;
    ASSERT_TRUE(device->SaveStateFile(path, false, QString(), volume, QByteArray(), &error)) << error;
    const QByteArray bytes = FileBytes(path);
    ASSERT_GE(bytes.size(), 93);
    // With a volume given, the field that held all ones in the device's file holds that volume's
    // first sector, 2048.
    EXPECT_EQ(qFromLittleEndian<quint64>(bytes.constData() + 74), kFirst);

    ReplaceVolume();
    QByteArray client;
    ASSERT_TRUE(device->LoadStateFile(path, volume, &client, &error)) << error;
    EXPECT_EQ(DescribeVolume(volume), before);

    // The file of one volume also loads into the whole device.
    ReplaceVolume();
    ASSERT_TRUE(device->LoadState(path, &client, &error)) << error;
    EXPECT_EQ(DescribeVolume(volume), before);
}

TEST_F(StateWiringTest, BlankDiskHasNoInterruptedErase)
{
    InterruptedEraseInfo info;
    // Preset to a nonzero value so that the reset can be seen.
    info.eraseMethod = 42;
    EXPECT_FALSE(device->GetInterruptedErase(&info));
    EXPECT_EQ(info.eraseMethod, 0);   // reset, not filled
}
