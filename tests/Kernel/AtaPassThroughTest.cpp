/*
 * Runs the ATA command functions and the sense parser against an in-memory drive, checking both
 * what they return and which route each command took. The fixture makes the fake drive the current
 * transport and opens the commands' file on a fake disk node. Tests then switch single paths of
 * the drive to refuse or to answer badly, and read its log: entries starting with 12: are
 * pass-through commands, those starting with drv: went by the driver path. Log and switches last
 * for a whole test, so steps within one test build on those before them.
 */
#include "AtaTestBlocks.h"

#include "Devices/AtaPassThrough.h"
#include "Platform/AtaTransportFake.h"
#include "Platform/CPlatformFile.h"
#include "Platform/FakeFileBackend.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct AtaFixture : ::testing::Test {
    // The drive's node; commands go on the handle opened on it.
    Platform::FakeFileBackend files;
    Platform::FakeAtaTransport disk;
    Platform::IAtaTransport* previous = nullptr;
    // Constructed before SetUp adds the disk node, so the tests rely on the file being opened at
    // first use.
    CPlatformFile file{nullptr, QStringLiteral("\\\\.\\PhysicalDrive0"), PlatformFileDevice};
    quint8 block[512];

    void SetUp() override
    {
        files.Add(QStringLiteral("sda"), QByteArray(64 * 512, '\0'));
        files.MapDeviceName(file.GetPath(), QStringLiteral("sda"));
        previous = Platform::SetAtaTransport(&disk);
        disk.identify = MakeIdentify();
        QByteArray smart(512, '\0');
        smart[0] = 0x10;
        smart[2] = 0x05;   // one attribute: reallocated sectors
        disk.smartData = Platform::FakeAtaTransport::WithChecksum(smart);
        disk.smartThresholds = Platform::FakeAtaTransport::WithChecksum(QByteArray(512, '\x01'));
        // A fill that is not zero tells a block left alone from one that a failed call has
        // cleared.
        memset(block, 0xCC, sizeof block);
    }
    // The transport is shared by the whole process and disk dies with the fixture, so leaving it
    // installed would give later tests a dangling pointer.
    void TearDown() override { Platform::SetAtaTransport(previous); }
    QByteArray Block() const { return QByteArray(reinterpret_cast<const char*>(block), 512); }
};

} // namespace

TEST_F(AtaFixture, DirectionAndBlockMustAgreeBeforeAnythingIsSent)
{
    // The fifth argument is the direction: 0 moves no data, -1 reads a block from the drive, 1
    // goes the other way. A block with 0, or no block with -1 or 1, is refused.
    EXPECT_FALSE(AtaPassThrough(&file, 0xEC, 0, 0, 0, false, block, nullptr, 0));
    EXPECT_FALSE(AtaPassThrough(&file, 0xEC, 0, 0, -1, false, nullptr, nullptr, 0));
    EXPECT_FALSE(AtaPassThrough(&file, 0xC3, 0, 0, 1, false, nullptr, nullptr, 0));
    EXPECT_FALSE(AtaPassThrough(nullptr, 0xEC, 0, 0, -1, false, block, nullptr, 0));
    EXPECT_TRUE(disk.log.isEmpty());
    EXPECT_EQ(Block(), QByteArray(512, '\xCC'));
}

TEST_F(AtaFixture, IdentifyThroughPassThroughAndAbortedCommandKeepsBlock)
{
    ASSERT_TRUE(AtaPassThrough(&file, 0xEC, 0, 0, -1, false, block, nullptr, 0));
    EXPECT_EQ(Block(), disk.identify);
    memset(block, 0xCC, sizeof block);
    // 0xA1 identifies packet devices, so this disk aborts it. AtaPassThrough then leaves the block
    // as it was, whereas AtaIdentify and SmartPassThrough zero it on failure.
    EXPECT_FALSE(AtaPassThrough(&file, 0xA1, 0, 0, -1, false, block, nullptr, 0));
    EXPECT_EQ(Block(), QByteArray(512, '\xCC'));
}

TEST_F(AtaFixture, NativeMaxAddressReadsBackTheTaskFile)
{
    struct Case {
        bool fixedSense;
        bool lba48;
        quint64 nativeMax;
        bool ok;
        quint64 expect;
    };
    // In fixed-format sense 0x00ABCDEF survives because it fits in 24 bits; 0x1D1C0BEAF needs 33,
    // and the call has to fail rather than hand back a shortened address.
    const Case cases[] = {
        {false, false, 0x0ABCDEF1, true, 0x0ABCDEF1},   // bits 24-27 from the device register
        {true, false, 0x0ABCDEF1, true, 0x0ABCDEF1},
        {false, true, 0x1D1C0BEAF, true, 0x1D1C0BEAF},
        {true, true, 0x1D1C0BEAF, false, 0},            // fixed sense loses the upper bytes
        {true, true, 0x00ABCDEF, true, 0x00ABCDEF},
    };
    for (const Case& c : cases) {
        disk.fixedFormatSense = c.fixedSense;
        disk.nativeMax = c.nativeMax;
        quint64 lba = 0;
        // 0x27 is the 48-bit form of 0xF8. Neither moves data, so the address comes back through
        // lba, which is an input for the set commands below.
        EXPECT_EQ(AtaPassThrough(&file, c.lba48 ? 0x27 : 0xF8, 0, 0, 0, c.lba48, nullptr, &lba, 0), c.ok)
            << std::hex << c.nativeMax;
        if (c.ok) {
            EXPECT_EQ(lba, c.expect) << std::hex << c.nativeMax;
        }
    }
}

TEST_F(AtaFixture, SetMaxAddressSendsTheAddress)
{
    quint64 lba = 0x0123456;
    ASSERT_TRUE(AtaPassThrough(&file, 0xF9, 0, 0xE0, 0, false, nullptr, &lba, 0));
    EXPECT_EQ(disk.lastSetMax, 0x0123456u);
    // Bits 24 to 27 are all set here. A 28-bit command carries them in the low half of the device
    // register, beside the 0xE0 passed in.
    lba = 0x0F123456;
    ASSERT_TRUE(AtaPassThrough(&file, 0xF9, 0, 0xE0, 0, false, nullptr, &lba, 0));
    EXPECT_EQ(disk.lastSetMax, 0x0F123456u);
    lba = 0x123456789AULL;
    ASSERT_TRUE(AtaPassThrough(&file, 0x37, 0, 0xE0, 0, true, nullptr, &lba, 0));
    EXPECT_EQ(disk.lastSetMax, 0x123456789AULL);
}

TEST_F(AtaFixture, SmartReadDataWithBadDirectChecksumIsFinal)
{
    disk.corruptDirectSmart = true;
    EXPECT_FALSE(SmartPassThrough(&file, 0xD0, block));
    EXPECT_EQ(Block(), QByteArray(512, '\0'));
    // One entry means no other path was tried: a bad checksum ends the call, while a refused
    // command moves on to the next path.
    EXPECT_EQ(disk.log, QStringList{"12:B0"});
}

TEST_F(AtaFixture, SmartFallsThroughToBufferedAndDriverPaths)
{
    disk.rejectDirectCdb = true;
    ASSERT_TRUE(SmartPassThrough(&file, 0xD1, block));
    EXPECT_EQ(Block(), disk.smartThresholds);
    EXPECT_EQ(disk.log, (QStringList{"12:B0", "12:B0"}));

    disk.log.clear();
    // An all-zero block sums to zero and so passes the checksum; it has to be rejected separately
    // for the driver path to be reached.
    disk.zeroBufferedData = true;
    ASSERT_TRUE(SmartPassThrough(&file, 0xD0, block));
    EXPECT_EQ(Block(), disk.smartData);
    EXPECT_EQ(disk.log.last(), "drv:B0/D0");

    // Return status has no buffered path and no data.
    disk.log.clear();
    ASSERT_TRUE(SmartPassThrough(&file, 0xDA, nullptr));
    EXPECT_EQ(disk.log, (QStringList{"12:B0", "drv:B0/DA"}));

    // Now all three paths fail: direct refused, buffered all zero, driver refused.
    disk.rejectDriveCommand = true;
    EXPECT_FALSE(SmartPassThrough(&file, 0xD0, block));
    EXPECT_EQ(Block(), QByteArray(512, '\0'));
}

TEST_F(AtaFixture, SmartReturnStatusSucceedsOnTheFirstPath)
{
    ASSERT_TRUE(SmartPassThrough(&file, 0xDA, nullptr));
    EXPECT_EQ(disk.log, QStringList{"12:B0"});
    disk.smartEnabled = false;
    // Closes the fallback, so the result rests on the direct command.
    disk.rejectDriveCommand = true;
    EXPECT_FALSE(SmartPassThrough(&file, 0xDA, nullptr));
}

TEST_F(AtaFixture, IdentifyRejectsAllZeroBufferedAnswerAndUsesTheDriver)
{
    disk.rejectDirectCdb = true;
    disk.zeroBufferedData = true;
    ASSERT_TRUE(AtaIdentify(&file, block));
    EXPECT_EQ(Block(), disk.identify);
    EXPECT_EQ(disk.log, (QStringList{"12:EC", "12:EC", "drv:EC/00"}));

    disk.rejectDriveCommand = true;
    EXPECT_FALSE(AtaIdentify(&file, block));
    EXPECT_EQ(Block(), QByteArray(512, '\0'));
}

TEST_F(AtaFixture, NvmeDiskAnswersNotSupportedEverywhere)
{
    disk.deviceError = 50;
    quint64 lba = 0;
    EXPECT_FALSE(AtaIdentify(&file, block));
    EXPECT_FALSE(AtaPassThrough(&file, 0xF8, 0, 0, 0, false, nullptr, &lba, 0));
    EXPECT_FALSE(SmartPassThrough(&file, 0xDA, nullptr));
}

TEST(AtaSense, MalformedSenseIsRejected)
{
    AtaReturnedTaskFile tf;
    EXPECT_FALSE(ParseAtaSense(nullptr, 0, &tf));
    EXPECT_FALSE(ParseAtaSense("\x72\x01\x00\x1d\x00\x00\x00\x40", 8, &tf));   // length beyond the buffer
    // Byte 7 announces 14 more bytes, 22 in all, but 11 are passed.
    const char truncated[] = "\x72\x01\x00\x1d\x00\x00\x00\x0e\x09\x0c\x00";
    EXPECT_FALSE(ParseAtaSense(truncated, 11, &tf));
    // The lengths agree, 8 + 4 = 12, but the descriptor is of type 0x02, not the 0x09 that returns
    // ATA registers.
    const char other[] = "\x72\x01\x00\x1d\x00\x00\x00\x04\x02\x02\x00\x00";
    EXPECT_FALSE(ParseAtaSense(other, 12, &tf));
}

// Commands go through the device's handle: its last error holds the transport's answer.
TEST_F(AtaFixture, FailedCommandsLeaveTheirErrorOnTheHandle)
{
    disk.deviceError = 50;
    EXPECT_FALSE(AtaPassThrough(&file, 0xF8, 0, 0, 0, false, nullptr, nullptr, 0));
    EXPECT_EQ(file.GetLastError(), 50);
    disk.deviceError = 0;
    EXPECT_TRUE(AtaIdentify(&file, block));
    // A success resets the error, so the earlier 50 does not linger.
    EXPECT_EQ(file.GetLastError(), 0);
}

// Commands travel on the handle's own open descriptor, opened once with its
// transfers, never on a second open of the device node.
TEST_F(AtaFixture, CommandsGoOnTheHandlesOwnDescriptor)
{
    EXPECT_TRUE(AtaIdentify(&file, block));
    ASSERT_NE(file.GetHandle(), nullptr);
    EXPECT_EQ(disk.lastHandle, file.GetHandle());
    EXPECT_TRUE(file.Read(0, 512, block));
    quint8 status = 0, error = 0;
    EXPECT_EQ(file.DriveCommand(0xB0, 0, 0xD0, 1, block, &status, &error), 0);
    EXPECT_EQ(disk.lastHandle, file.GetHandle());
    // Identify, read and drive command together account for a single open.
    EXPECT_EQ(files.Calls(Platform::FakeFileBackend::OpOpen), 1);
    EXPECT_EQ(files.OpenHandles(), 1);
}

// A drive that cannot be opened gets no command; the open's error stays on the handle.
TEST_F(AtaFixture, UnopenableDriveGetsNoCommand)
{
    CPlatformFile missing{nullptr, QStringLiteral("\\\\.\\PhysicalDrive9"), PlatformFileDevice};
    EXPECT_FALSE(AtaIdentify(&missing, block));
    EXPECT_NE(missing.GetLastError(), 0);
    EXPECT_TRUE(disk.log.isEmpty());
    // Still null, so the transport was never reached.
    EXPECT_EQ(disk.lastHandle, nullptr);
}
