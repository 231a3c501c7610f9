#include "AtaTestBlocks.h"

#include "Devices/DeviceIdentity.h"
#include "Platform/AtaTransportFake.h"
#include "Platform/CPlatformFile.h"
#include "Platform/FakeFileBackend.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "TestUtil.h"

#include <gtest/gtest.h>

namespace {

const quint8* Bytes(const QByteArray& block)
{
    return reinterpret_cast<const quint8*>(block.constData());
}

struct ProbeFixture : ::testing::Test {
    Platform::FakeFileBackend files;
    Platform::FakeAtaTransport disk;
    Platform::IAtaTransport* previous = nullptr;
    CPlatformFile file{nullptr, QStringLiteral("\\\\.\\PhysicalDrive0"), PlatformFileDevice};
    PlatformDeviceInfo info;

    void SetUp() override
    {
        files.Add(QStringLiteral("sda"), QByteArray(8 * 512, '\0'));
        files.MapDeviceName(file.GetPath(), QStringLiteral("sda"));
        previous = Platform::SetAtaTransport(&disk);
        info.rotationRate = -1;
        info.model = "from descriptor";
        info.firmwareRevision = "desc-fw";
    }
    void TearDown() override { Platform::SetAtaTransport(previous); }
};

// The fields that "hdparm --Istdin" prints for a block.
struct HdparmView {
    QString model, serial, firmware, rotation;
};

bool RunHdparm(const QByteArray& block, HdparmView* view)
{
    QProcess hdparm;
    hdparm.start(QStringLiteral("hdparm"), {QStringLiteral("--Istdin")});
    if (!hdparm.waitForStarted(5000))
        return false;
    hdparm.write(IdentifyHexText(block));
    hdparm.closeWriteChannel();
    if (!hdparm.waitForFinished(5000))
        return false;
    const QString out = QString::fromLatin1(hdparm.readAllStandardOutput());
    const auto field = [&out](const char* name) {
        const QRegularExpression re(QStringLiteral("%1:\\s*([^\\n]*)").arg(QLatin1String(name)));
        return re.match(out).captured(1).trimmed();
    };
    view->model = field("Model Number");
    view->serial = field("Serial Number");
    view->firmware = field("Firmware Revision");
    view->rotation = field("Nominal Media Rotation Rate");
    return true;
}

} // namespace

TEST(SerialText, NormalizeKeepsPlainNumbersAndDecodesDigitPairs)
{
    struct Case {
        QByteArray in;
        QString out;
    };
    const Case cases[] = {
        {"3132", "12"},
        {"57443132", "WD12"},
        {"2057442D20", "2057442D20"},   // a hex letter: not only digits
        {"20574420", "WD"},             // decoded, then trimmed
        {"20180101", "20180101"},       // a numeric serial is no hex text
        {"2020", "2020"},               // decodes to blanks only
        {"123", "123"},                 // odd length
        {"  S3Z9NB0K  ", "S3Z9NB0K"},
        {"WD-WCC4\x01XYZ", "WD-WCC4"},  // cut before the control character
        {"AB_CD", "AB"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NormalizeSerialText(c.in.constData(), c.in.size()), c.out) << c.in.constData();
    EXPECT_EQ(NormalizeSerialText(nullptr, 4), QString());
    EXPECT_EQ(NormalizeSerialText("12\0 34", 6), "12");
}

TEST(IdentifyDecoding, MatchesHdparm)
{
    TOOLKIT_REQUIRE_TOOL("hdparm", "hdparm");
    IdentifyFields fieldSets[5];
    fieldSets[1].model = "ST4000DM004-2CV104";
    fieldSets[1].serial = "ZFN0ABCD";
    fieldSets[1].firmware = "0001";
    fieldSets[1].rotation = 1;
    fieldSets[2].model = "Samsung SSD 860 EVO 500GB";
    fieldSets[2].serial = "S3Z9NB0K123456X";
    fieldSets[2].firmware = "RVT04B6Q";
    fieldSets[2].rotation = 0;
    fieldSets[3].model = "TOSHIBA MQ01ABD100";
    fieldSets[3].serial = "X4ABC123";
    fieldSets[3].rotation = 7200;
    fieldSets[4].model = "KINGSTON SA400S37240G";
    fieldSets[4].serial = "50026B7782A1B2C3";
    fieldSets[4].firmware = "SBFKB1D1";
    fieldSets[4].rotation = 1;
    for (const IdentifyFields& fields : fieldSets) {
        const QByteArray block = MakeIdentify(fields);
        HdparmView view;
        ASSERT_TRUE(RunHdparm(block, &view));
        const AtaIdentityTexts texts = DecodeIdentifyBlock(Bytes(block));
        ASSERT_TRUE(texts.usable);
        EXPECT_EQ(texts.model, view.model);
        EXPECT_EQ(texts.serialNumber, view.serial);
        EXPECT_EQ(texts.firmwareRevision, view.firmware);
        const QString expectRate = view.rotation == QLatin1String("Solid State Device") ? QStringLiteral("0")
                                   : view.rotation.isEmpty()                           ? QStringLiteral("-1")
                                                                                       : view.rotation;
        EXPECT_EQ(QString::number(texts.rotationRate), expectRate) << fields.model.constData();
    }
}

TEST(IdentifyDecoding, TextsInReadingOrderStayAsTheyStand)
{
    IdentifyFields fields;
    fields.ataOrder = false;
    const AtaIdentityTexts asIs = DecodeIdentifyBlock(Bytes(MakeIdentify(fields)));
    EXPECT_EQ(asIs.model, "WDC WD40EFRX-68N32N0");
    EXPECT_EQ(asIs.serialNumber, "WD-WCC4E1234567");
    EXPECT_EQ(asIs.firmwareRevision, "82.00A82");

    // Without a maker's marker the texts are read in ATA order.
    fields.model = "ACME DISK 1";
    fields.ataOrder = true;
    EXPECT_EQ(DecodeIdentifyBlock(Bytes(MakeIdentify(fields))).model, "ACME DISK 1");

    fields.rotation = 1024;   // below the first valid speed
    EXPECT_EQ(DecodeIdentifyBlock(Bytes(MakeIdentify(fields))).rotationRate, -1);
    fields.rotation = 0xFFFF;
    EXPECT_EQ(DecodeIdentifyBlock(Bytes(MakeIdentify(fields))).rotationRate, -1);
}

TEST_F(ProbeFixture, IdentityOverridesDescriptorAndSolidStateSkipsSeekPenalty)
{
    IdentifyFields fields;
    fields.rotation = 1;
    disk.identify = MakeIdentify(fields);
    ApplyAtaIdentity(&file, 1, &info);
    EXPECT_EQ(info.model, "WDC WD40EFRX-68N32N0");
    EXPECT_EQ(info.firmwareRevision, "82.00A82");
    EXPECT_EQ(info.serialNumbers[2], "WD-WCC4E1234567");
    EXPECT_EQ(info.rotationRate, 0);
}

TEST_F(ProbeFixture, UnusableBlockLeavesDescriptorTextsAndUsesSeekPenalty)
{
    IdentifyFields fields;
    fields.legacyCylinders = 0;
    disk.identify = MakeIdentify(fields);
    ApplyAtaIdentity(&file, 1, &info);
    EXPECT_EQ(info.model, "from descriptor");
    EXPECT_EQ(info.firmwareRevision, "desc-fw");
    EXPECT_TRUE(info.serialNumbers[2].isEmpty());
    EXPECT_EQ(info.rotationRate, 1);
}

TEST_F(ProbeFixture, PacketIdentifyIsTriedWhenIdentifyIsAborted)
{
    IdentifyFields fields;
    fields.model = "HITACHI DVD-ROM";
    fields.rotation = 0;
    disk.identifyPacket = MakeIdentify(fields);
    ApplyAtaIdentity(&file, -1, &info);
    EXPECT_EQ(info.model, "HITACHI DVD-ROM");
    EXPECT_EQ(info.rotationRate, -1);
    EXPECT_EQ(disk.log.mid(0, 2), (QStringList{"16:EC", "16:A1"}));
}

TEST_F(ProbeFixture, NvmeDiskKeepsItsSystemTexts)
{
    disk.deviceError = 50;
    StorageDescriptor descriptor;
    descriptor.product = "Samsung SSD 970 EVO Plus 1TB";
    descriptor.revision = "2B2QEXM7";
    descriptor.serial = "S4EWNX0R123456";
    ApplyStorageDescriptor(descriptor, &info);
    ApplyAtaIdentity(&file, 0, &info);
    ApplyUnitSerial(&file, descriptor, &info);
    CrossCheckSerials(&info);
    EXPECT_EQ(info.model, "Samsung SSD 970 EVO Plus 1TB");
    EXPECT_EQ(info.firmwareRevision, "2B2QEXM7");
    EXPECT_EQ(info.serialNumbers[1], "S4EWNX0R123456");
    EXPECT_TRUE(info.serialNumbers[2].isEmpty());
    EXPECT_TRUE(info.serialNumbers[3].isEmpty());
    EXPECT_EQ(info.rotationRate, 0);
}

TEST_F(ProbeFixture, SerialsInRawWordOrderAreCorrectedByTheAtaSerial)
{
    disk.identify = MakeIdentify();
    StorageDescriptor descriptor;
    descriptor.vendor = "ATA";
    descriptor.product = "WDC WD40EFRX-68N";
    descriptor.serial = "DWW-CCE4214365 7";   // the ATA serial with swapped pairs
    disk.unitSerial = "575744";               // hex digits of "WWD" -> not the swapped form
    ApplyStorageDescriptor(descriptor, &info);
    EXPECT_EQ(info.model, "ATA WDC WD40EFRX-68N");
    ApplyAtaIdentity(&file, -1, &info);
    ApplyUnitSerial(&file, descriptor, &info);
    EXPECT_EQ(info.serialNumbers[3], "WWD");
    CrossCheckSerials(&info);
    EXPECT_EQ(info.serialNumbers[1], "WD-WCC4E1234567");
    EXPECT_EQ(info.serialNumbers[3], "WWD");

    // A unit serial that starts with a blank is not taken.
    info.serialNumbers[3].clear();
    disk.unitSerial = " 12345";
    ApplyUnitSerial(&file, descriptor, &info);
    EXPECT_TRUE(info.serialNumbers[3].isEmpty());
}
