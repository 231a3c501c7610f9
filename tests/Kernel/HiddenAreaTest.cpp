#include "AtaDeviceFixture.h"

namespace {

void PutDoubleWord(QByteArray* block, int word, quint32 value)
{
    PutWord(block, word, quint16(value));
    PutWord(block, word + 1, quint16(value >> 16));
}

// IDENTIFY of an LBA drive: 48-bit with accessible sectors in words 100-103,
// or 28-bit with them in words 60-61.
QByteArray LbaIdentify(bool lba48, quint64 accessible)
{
    QByteArray block = MakeIdentify();
    PutWord(&block, 49, 0x0200);
    PutWord(&block, 83, lba48 ? 0x4400 : 0x4000);
    PutWord(&block, 86, lba48 ? 0x0400 : 0x0000);
    PutDoubleWord(&block, 60, quint32(qMin<quint64>(accessible, 0x0FFFFFFF)));
    PutDoubleWord(&block, 100, lba48 ? quint32(accessible) : 0);
    PutDoubleWord(&block, 102, lba48 ? quint32(accessible >> 32) : 0);
    return block;
}

// DEVICE CONFIGURATION IDENTIFY with the overlay's largest LBA.
QByteArray DcoBlock(quint64 maxLba)
{
    QByteArray block(512, '\0');
    PutWord(&block, 0, 0x0002);   // revision
    for (int i = 0; i < 6; ++i)
        block[6 + i] = char(maxLba >> (8 * i));
    block[510] = char(0xA5);
    return Checksummed(block);
}

quint64 Read48(const QByteArray& block, int at)
{
    quint64 value = 0;
    for (int i = 5; i >= 0; --i)
        value = (value << 8) | quint8(block[at + i]);
    return value;
}

struct HiddenAreaTest : AtaDeviceFixture {
    quint64 accessible = 1, hpa = 1, dco = 1;
};

} // namespace

TEST_F(HiddenAreaTest, NativeMaxAddressUsesTheDrivesAddressing)
{
    CDevice* device = Open();
    drive.identify = LbaIdentify(true, 1000);
    drive.nativeMax = 0x123456789AULL;
    drive.log.clear();
    bool lba48 = false;
    EXPECT_EQ(device->GetNativeMaxAddress(&lba48), 0x123456789BULL);
    EXPECT_TRUE(lba48);
    EXPECT_TRUE(drive.log.contains(QStringLiteral("16:27")));

    // A 28-bit drive returns bits 24-27 in the device register.
    drive.identify = LbaIdentify(false, 1000);
    drive.nativeMax = 0x0ABCDEF0;
    drive.log.clear();
    EXPECT_EQ(device->GetNativeMaxAddress(&lba48), 0x0ABCDEF1u);
    EXPECT_FALSE(lba48);
    EXPECT_TRUE(drive.log.contains(QStringLiteral("16:F8")));

    drive.identify.clear();
    EXPECT_EQ(device->GetNativeMaxAddress(&lba48), 0u);
}

TEST_F(HiddenAreaTest, AccessibleHpaAndDcoSectors)
{
    CDevice* device = Open();
    drive.identify = LbaIdentify(true, 1000);
    drive.nativeMax = 1999;
    drive.dcoIdentify = DcoBlock(2999);
    EXPECT_TRUE(device->GetHiddenAreas(&accessible, &hpa, &dco));
    EXPECT_EQ(accessible, 1000u);
    EXPECT_EQ(hpa, 2000u);
    EXPECT_EQ(dco, 3000u);

    // Counts below what is accessible, a broken checksum and a missing overlay give 0.
    drive.nativeMax = 998;
    drive.dcoIdentify = DcoBlock(2999);
    drive.dcoIdentify[20] = 1;
    EXPECT_TRUE(device->GetHiddenAreas(&accessible, &hpa, &dco));
    EXPECT_EQ(hpa, 0u);
    EXPECT_EQ(dco, 0u);
    drive.dcoIdentify = DcoBlock(500);
    EXPECT_TRUE(device->GetHiddenAreas(nullptr, nullptr, &dco));
    EXPECT_EQ(dco, 0u);
    drive.dcoIdentify.clear();
    EXPECT_TRUE(device->GetHiddenAreas(nullptr, nullptr, &dco));
    EXPECT_EQ(dco, 0u);
}

TEST_F(HiddenAreaTest, OnlyA48BitDriveAnswersTrue)
{
    CDevice* device = Open();
    drive.identify = LbaIdentify(false, 0x0FFFFFF0);
    drive.nativeMax = 0x0FFFFFFF;
    EXPECT_FALSE(device->GetHiddenAreas(&accessible, &hpa, &dco));
    EXPECT_EQ(accessible, 0x0FFFFFF0u);   // words 60-61
    EXPECT_EQ(hpa, 0x10000000u);

    // Without LBA the current capacity of words 57-58 is what the host sees.
    QByteArray chs = MakeIdentify();
    PutDoubleWord(&chs, 57, 16383u * 16 * 63);
    PutWord(&chs, 83, 0x4000);
    PutWord(&chs, 86, 0);
    drive.identify = chs;
    EXPECT_FALSE(device->GetHiddenAreas(&accessible, nullptr, nullptr));
    EXPECT_EQ(accessible, 16383u * 16 * 63);

    drive.identify.clear();
    EXPECT_FALSE(device->GetHiddenAreas(&accessible, &hpa, &dco));
    EXPECT_EQ(accessible + hpa + dco, 0u);
    EXPECT_FALSE(OpenImage()->GetHiddenAreas(&accessible, &hpa, &dco));
}

TEST_F(HiddenAreaTest, SetHpaMovesTheLargestAddress)
{
    CDevice* device = Open();
    drive.identify = LbaIdentify(true, 1000);
    drive.nativeMax = 1999;   // 2000 native sectors
    struct Case {
        quint64 hidden;
        bool ok;
        quint64 maxLba;
    };
    const Case cases[] = {
        {0, true, 1999},          // no hidden area
        {500, true, 1499},
        {1998, true, 1},
        {1999, false, 0},         // would hide every sector
        {5000, false, 0},
        {~quint64(0), false, 0},  // hidden + 1 wraps around
    };
    for (const Case& c : cases) {
        drive.lastSetMax = 0;
        drive.log.clear();
        EXPECT_EQ(device->SetHpa(c.hidden), c.ok) << c.hidden;
        EXPECT_EQ(drive.lastSetMax, c.maxLba) << c.hidden;
        EXPECT_EQ(drive.log.contains(QStringLiteral("16:37")), c.ok) << c.hidden;
    }

    // A 28-bit drive gets SET MAX ADDRESS with bits 24-27 in the device register.
    drive.identify = LbaIdentify(false, 0x0FFFFFF0);
    drive.nativeMax = 0x0FFFFFFF;
    drive.log.clear();
    EXPECT_TRUE(device->SetHpa(0x10));
    EXPECT_EQ(drive.lastSetMax, 0x0FFFFFEFu);
    EXPECT_TRUE(drive.log.contains(QStringLiteral("16:F9")));

    drive.identify.clear();
    EXPECT_FALSE(device->SetHpa(0));
}

TEST_F(HiddenAreaTest, SetDcoRewritesTheOverlay)
{
    CDevice* device = Open();
    const QByteArray overlay = DcoBlock(2999);
    drive.dcoIdentify = overlay;

    ASSERT_TRUE(device->SetDco(100));
    const QByteArray written = drive.lastDcoSet;
    ASSERT_EQ(written.size(), 512);
    EXPECT_EQ(Read48(written, 6), 2899u);
    EXPECT_EQ(written, Checksummed(written));    // the 512 bytes sum to 0 again
    EXPECT_EQ(quint8(written[510]), 0xA5);
    EXPECT_EQ(written.left(6), overlay.left(6));
    EXPECT_EQ(drive.dcoRestores, 0);

    // Hidden 0 restores the factory overlay.
    EXPECT_TRUE(device->SetDco(0));
    EXPECT_EQ(drive.dcoRestores, 1);

    drive.lastDcoSet.clear();
    EXPECT_FALSE(device->SetDco(2999));           // every sector
    EXPECT_FALSE(device->SetDco(~quint64(0)));
    drive.dcoIdentify[100] = 7;                   // broken checksum
    EXPECT_FALSE(device->SetDco(0));
    EXPECT_FALSE(device->SetDco(100));
    drive.dcoIdentify.clear();
    EXPECT_FALSE(device->SetDco(100));
    EXPECT_TRUE(drive.lastDcoSet.isEmpty());
    EXPECT_EQ(drive.dcoRestores, 1);
}
