// Image devices built through the device's own constructors, one per image kind.

#include "ImageTestSupport.h"
#include "KernelTestDoubles.h"

#include "CDevice.h"
#include "Images/VarnuImageWriter.h"
#include "Platform/CPlatformFile.h"
#include "Root/CRoot.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace ImageTest;

namespace {

// Devices are locals of the test bodies, so they are destroyed before TearDown runs; one kept
// alive in the fixture would still exist when DeleteIfIdle is asked to give up the root and has to
// return true.
struct ImageDeviceTest : ::testing::Test {
    CRoot* root = new CRoot;
    QTemporaryDir dir;
    void TearDown() override { ASSERT_TRUE(root->DeleteIfIdle()); }

    PlatformDeviceInfo Info(StorageKind kind) { return MakeInfo(0, PlatformClassPhysicalDrive, 0, quint8(kind)); }

    // Writes data, which should be whole sectors, through the image writer and returns the path.
    // The name is the same on each call, so a device on the previous image has to be gone before
    // the next one is written.
    QString WriteOwnImage(const QByteArray& data, const QByteArray& media)
    {
        VarnuImageInfo info;
        info.sectorCount = quint64(data.size()) / 512;
        info.sectorsPerBlock = 8;
        info.mediaCode = media;
        info.description = QStringLiteral("Stick");
        const QString path = dir.filePath(QStringLiteral("own.img"));
        CPlatformFile file(nullptr, path, PlatformFileFile);
        EXPECT_TRUE(file.Create());
        VarnuImageWriter writer(&file, info, 6);
        EXPECT_TRUE(writer.Begin());
        // Blocks are 8 sectors, as sectorsPerBlock says. 64 sectors, or 32768 bytes, take eight
        // passes of 4096; qMin shortens the last block when the data does not fill it.
        for (int at = 0; at < data.size(); at += 8 * 512)
            EXPECT_TRUE(writer.AddBlock(data.constData() + at, quint32(qMin(8 * 512, data.size() - at))));
        // Finish still works through the open file, so Close comes after it, and both come before
        // a device opens the path.
        EXPECT_TRUE(writer.Finish());
        file.Close(false);
        return path;
    }
};

// A failed read gives an empty array, which cannot equal the non-empty data the callers compare
// with, so they need no separate check.
QByteArray ReadAll(CDevice* device)
{
    QByteArray bytes(int(device->GetTotalSize()), '\0');
    int error = 0;
    return device->ReadSectors(0, quint32(device->GetTotalSectors()), bytes.data(), &error) ? bytes : QByteArray();
}

} // namespace

TEST_F(ImageDeviceTest, VhdAndVmdkReadAsQemuConvertsThem)
{
    for (auto [name, kind] : {std::pair<const char*, StorageKind>{"vhd-dynamic.vhd", StorageKindVirtualPC},
                              {"vmdk-mono.vmdk", StorageKindVMware}}) {
        SCOPED_TRACE(name);
        const QString image = Fixture(QString::fromLatin1(name));
        TOOLKIT_REQUIRE(!image.isEmpty(), "qemu-img is not available");
        CDevice device(root, Info(kind), QStringList{image}, QVector<quint64>());
        const QByteArray raw = ReadFile(image + ".raw");
        // The sizes are asserted first, so a wrong size stops the test before any content is
        // compared.
        ASSERT_EQ(device.GetTotalSize(), quint64(raw.size()));
        EXPECT_TRUE(ReadAll(&device) == raw);
        EXPECT_EQ(device.GetImageFiles(), kind);
    }
}

// An own-format image says what medium it holds; the device class follows it.
TEST_F(ImageDeviceTest, OwnFormatTakesKindAndClassFromItsMedia)
{
    const QByteArray data = Pattern(64, 3);
    const struct {
        const char* media;
        DeviceKind kind;
        PlatformDeviceClass deviceClass;
    } cases[] = {{"FLP", DeviceKindFloppy, PlatformClassLetterDevice},
                 {"REM", DeviceKindRemovable, PlatformClassPhysicalDrive},
                 {"CDR", DeviceKindOptical, PlatformClassOpticalDrive}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.media);
        const QString path = WriteOwnImage(data, c.media);
        // Info passes PlatformClassPhysicalDrive for each case, so the letter and optical classes
        // expected below can only come from the media code in the image.
        CDevice device(root, Info(StorageKindOwnImage), QStringList{path}, QVector<quint64>());
        EXPECT_TRUE(ReadAll(&device) == data);
        EXPECT_EQ(device.GetInfo().kind, int(c.kind));
        EXPECT_EQ(device.GetInfo().deviceClass, quint8(c.deviceClass));
        EXPECT_EQ(device.GetInfo().model, QStringLiteral("Stick"));
    }
}

// Two files placed at sectors 0 and 6 of a 10-sector disk; the rest reads as zeros.
TEST_F(ImageDeviceTest, FragmentedImageTakesItsExtents)
{
    const QByteArray a = Pattern(4, 1), b = Pattern(2, 2);
    const QString pa = dir.filePath(QStringLiteral("a.bin")), pb = dir.filePath(QStringLiteral("b.bin"));
    ASSERT_TRUE(WriteFile(pa, a) && WriteFile(pb, b));
    // The vector holds one start per file and then the total: a covers sectors 0 to 3, b covers 6
    // and 7, and sectors 4, 5, 8 and 9 belong to no file.
    CDevice device(root, Info(StorageKindFragmented), QStringList{pa, pb}, QVector<quint64>{0, 6, 10});
    ASSERT_EQ(device.GetTotalSectors(), 10u);
    EXPECT_TRUE(ReadAll(&device) == a + QByteArray(2 * 512, '\0') + b + QByteArray(2 * 512, '\0'));
}

// A backup image has nothing to fill it yet: the device stays empty for its creator to drop.
TEST_F(ImageDeviceTest, BackupImageOpensEmpty)
{
    CDevice device(root, Info(StorageKindBackup), QStringList(), QVector<quint64>());
    EXPECT_EQ(device.GetTotalSectors(), 0u);
}
