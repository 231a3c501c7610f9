/*
 * Checks what CDevice makes of a drive's IDENTIFY and S.M.A.R.T. answers. A test builds a 512-byte
 * block with MakeIdentify, patches single words, hands it to the fixture's simulated drive and
 * compares what GetIdentity returns through its output pointers. The device sees a changed block
 * at the next call, so one opened device serves a whole table of cases, provided the drive's state
 * is set before the call. The last test takes its expected values from hdparm, fed with the same
 * block, instead of from its table.
 */
#include "TestUtil.h"
#include "AtaDeviceFixture.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cstring>

namespace {

using IdentityTest = AtaDeviceFixture;

// The low half goes into the lower word, as ATA lays out 32-bit values: 0x0FFFFFFF at word 60 puts
// 0xFFFF in word 60 and 0x0FFF in word 61.
void PutDoubleWord(QByteArray* block, int word, quint32 value)
{
    PutWord(block, word, quint16(value));
    PutWord(block, word + 1, quint16(value >> 16));
}

// Fills four words, lowest first: 1953525168 is 0x74706DB0, so at word 100 it gives 0x6DB0,
// 0x7470, 0, 0.
void PutQuadWord(QByteArray* block, int word, quint64 value)
{
    PutDoubleWord(block, word, quint32(value));
    PutDoubleWord(block, word + 2, quint32(value >> 32));
}

// The length is given because the block holds zero bytes, at which a plain conversion from a C
// string would end. The result is a copy, so the buffer may be reused afterwards.
QByteArray Bytes(const quint8* block)
{
    return QByteArray(reinterpret_cast<const char*>(block), 512);
}

} // namespace

TEST_F(IdentityTest, ModelMarksDecideTheStringOrder)
{
    // ataOrder says how the text lies in the block: true with the two bytes of each word
    // exchanged, false in reading order. The device is not told which, and has to find out from
    // the model itself.
    struct Case {
        QByteArray model;
        bool ataOrder;
        QString expected;
    };
    // In the last row the model has 19 characters, so the blank that pads it shares a word with
    // the final "4". Swapping that pair moves the blank into the text, which is why the expected
    // value ends in "0 4".
    const Case cases[] = {
        {"WDC WD10EZEX-00BN5A0", false, "WDC WD10EZEX-00BN5A0"},
        {"WDC WD10EZEX-00BN5A0", true, "WDC WD10EZEX-00BN5A0"},   // lies as "DW CDW01ZEXE0-B05N0A"
        {"ST1000DM003-1CH162", false, "ST1000DM003-1CH162"},       // "ST" and digits at 2 and 3
        {"ST1000DM003-1CH162", true, "ST1000DM003-1CH162"},
        {"KINGSTON SA400S37240G", true, "KINGSTON SA400S37240G"},
        {"INTEL SSDSC2BB480G4", true, "INTEL SSDSC2BB480G4"},
        // No mark: a model in reading order is swapped all the same.
        {"INTEL SSDSC2BB480G4", false, "NIET LSSSD2CBB84G0 4"},
    };
    CDevice* device = Open();
    for (const Case& c : cases) {
        IdentifyFields fields;
        fields.model = c.model;
        fields.ataOrder = c.ataOrder;
        drive.identify = MakeIdentify(fields);
        QString model, serial, firmware;
        ASSERT_TRUE(device->GetIdentity(&model, &serial, &firmware)) << c.model.constData();
        EXPECT_EQ(model, c.expected) << c.model.constData();
        // The three strings share one byte order. Where the model comes out swapped, the serial
        // number and firmware cannot be expected in readable form either, so they are compared
        // only in the other rows.
        if (c.expected == QLatin1String(c.model)) {
            EXPECT_EQ(serial, QStringLiteral("WD-WCC4E1234567"));
            EXPECT_EQ(firmware, QStringLiteral("82.00A82"));
        }
    }
}

TEST_F(IdentityTest, StringsStopAtTheirFirstZeroByte)
{
    IdentifyFields fields;
    // Reading order is recognised here because the default model begins with "WDC", one of the
    // marks tested above.
    fields.ataOrder = false;
    // The explicit size of 8 keeps the zero byte and "XYZ" in the array; without it the text would
    // end at "AB12" and the test would prove nothing.
    fields.serial = QByteArray("AB12\0XYZ", 8);
    drive.identify = MakeIdentify(fields);
    QString serial;
    ASSERT_TRUE(Open()->GetIdentity(nullptr, &serial));
    EXPECT_EQ(serial, QStringLiteral("AB12"));
}

// Word 49 bit 9 (0x0200) announces LBA. Word 83 counts only with bit 14 set and bit 15 clear, and
// its bit 10 announces 48-bit addressing, which word 86 bit 10 must also show as enabled. So
// 0x4400 and 0x0400 together select words 100 to 103: 1953525168 sectors * 512 = 1000204886016
// bytes.
TEST_F(IdentityTest, CapacityComesFromTheAddressingInUse)
{
    struct Case {
        quint16 word49, word83, word86;
        quint64 expected;
    };
    const quint64 lba28 = 0x0FFFFFFF;
    const quint64 lba48 = 1953525168;
    const Case cases[] = {
        {0x0000, 0x4400, 0x0400, 16383ull * 16 * 63 * 512},   // no LBA: the legacy geometry
        {0x0200, 0x0000, 0x0400, lba28 * 512},                // word 83 not valid
        {0x0200, 0x4400, 0x0000, lba28 * 512},                // 48-bit not enabled
        {0x0200, 0x4400, 0x0400, 1000204886016ull},
    };
    CDevice* device = Open();
    for (const Case& c : cases) {
        QByteArray block = MakeIdentify();
        PutWord(&block, 49, c.word49);
        // Both sector counts are present in every row, so taking the wrong one gives a wrong size
        // and not a zero.
        PutDoubleWord(&block, 60, quint32(lba28));
        PutWord(&block, 83, c.word83);
        PutWord(&block, 86, c.word86);
        PutQuadWord(&block, 100, lba48);
        drive.identify = block;
        quint64 size = 0;
        ASSERT_TRUE(device->GetIdentity(nullptr, nullptr, nullptr, &size));
        EXPECT_EQ(size, c.expected) << c.word49 << " " << c.word83 << " " << c.word86;
    }
}

// A minor version found in the device's table wins over the major bits: 0x01F0 has bit 8 as its
// highest, yet minor 0x001C gives 6. When the table does not decide, the highest major bit does,
// and the minor version is returned as 0xFFFF. A major word of 0x0000 or 0xFFFF reports no
// version, and the standard is then 255 whatever the minor word says.
TEST_F(IdentityTest, AtaStandardFromMajorAndMinorVersion)
{
    struct Case {
        quint16 major, minor;
        quint8 standard;
        quint16 minorOut;
    };
    const Case cases[] = {
        {0x01F0, 0x0000, 8, 0xFFFF},
        {0x01F0, 0x001C, 6, 0x001C},
        {0x01F0, 0x0006, 253, 0x0006},
        {0x01F0, 0x001D, 0, 0x001D},
        {0x01F0, 0x0022, 6, 0x0022},
        {0x01F0, 0x0023, 8, 0xFFFF},   // beyond the table: the highest major bit
        {0x0001, 0x0000, 1, 0xFFFF},   // only bit 0: counted as 1
        {0x0000, 0x001C, 255, 0xFFFF},
        {0xFFFF, 0x001C, 255, 0xFFFF},
    };
    CDevice* device = Open();
    for (const Case& c : cases) {
        QByteArray block = MakeIdentify();
        PutWord(&block, 80, c.major);
        PutWord(&block, 81, c.minor);
        drive.identify = block;
        quint8 standard = 0;
        quint16 minor = 0;
        ASSERT_TRUE(device->GetIdentity(nullptr, nullptr, nullptr, nullptr, &standard, &minor));
        EXPECT_EQ(standard, c.standard) << c.major << " " << c.minor;
        EXPECT_EQ(minor, c.minorOut) << c.major << " " << c.minor;
    }
}

// With word 87 valid (bit 14 set, bit 15 clear), bit 0 of word 85 decides: state 1 if set, 3 if
// clear. Otherwise the drive is asked, and its answer gives 1 or 2. The first two rows set the
// drive's real state opposite to word 85, so a device that used the wrong source would be caught.
TEST_F(IdentityTest, SmartStateFromWords85And87OrTheDrive)
{
    struct Case {
        quint16 word85, word87;
        bool enabled;
        quint8 state;
        bool asksDrive;
    };
    const Case cases[] = {
        {0x0001, 0x4000, false, 1, false},
        {0x0000, 0x4000, true, 3, false},
        {0x0001, 0x0000, true, 1, true},   // word 87 not valid: RETURN STATUS decides
        {0x0001, 0x0000, false, 2, true},
    };
    CDevice* device = Open();
    for (const Case& c : cases) {
        QByteArray block = MakeIdentify();
        PutWord(&block, 85, c.word85);
        PutWord(&block, 87, c.word87);
        drive.identify = block;
        drive.smartEnabled = c.enabled;
        // The log grows with each command, so it is emptied to show only what this call sends; B0
        // is the S.M.A.R.T. command code.
        drive.log.clear();
        quint8 state = 0;
        ASSERT_TRUE(device->GetIdentity(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &state));
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(drive.log.filter(QStringLiteral("B0")).isEmpty(), !c.asksDrive) << drive.log.join(' ').toStdString();
    }
}

TEST_F(IdentityTest, SmartDataFillsTheCollectionAndTestFields)
{
    QByteArray smart(512, '\0');
    const char fields[] = {char(0x82), char(0x00), char(0x34), char(0x12), 0, char(0x5B), char(0x03), char(0x00),
                           char(0x01), 0, char(0x02), char(0xB5), char(0x07)};
    // The array lands at bytes 362 to 374. Two-byte values are little-endian: 0x34, 0x12 at 364 is
    // 0x1234 seconds, and 0x03, 0x00 at 368 is capability 0x0003. The checksum must be taken after
    // this copy, since it covers these bytes.
    memcpy(smart.data() + 362, fields, sizeof fields);
    drive.smartData = Checksummed(smart);
    CDevice* device = Open();

    // selfTest starts at 9 because its expected value is 0: only a real write can make the check
    // below pass.
    quint8 offline = 0, selfTest = 9, offlineCap = 0, errorLog = 0, shortTest = 0, extended = 0, conveyance = 0;
    int seconds = 0, smartCap = 0;
    ASSERT_TRUE(device->GetIdentity(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &offline,
                                    &selfTest, &seconds, &offlineCap, &smartCap, &errorLog, &shortTest, &extended,
                                    &conveyance));
    EXPECT_EQ(offline, 0x82);
    EXPECT_EQ(selfTest, 0x00);
    EXPECT_EQ(seconds, 0x1234);
    EXPECT_EQ(offlineCap, 0x5B);
    EXPECT_EQ(smartCap, 0x0003);
    EXPECT_EQ(errorLog, 0x01);
    EXPECT_EQ(shortTest, 0x02);
    EXPECT_EQ(extended, 0xB5);
    EXPECT_EQ(conveyance, 0x07);

    // Without READ DATA only the S.M.A.R.T. fields fail the call.
    drive.smartData.clear();
    QString model;
    EXPECT_FALSE(device->GetIdentity(&model, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &offline));
    // A false result does not mean that nothing was written: the fields taken from IDENTIFY are
    // filled although the S.M.A.R.T. part failed.
    EXPECT_EQ(model, QStringLiteral("WDC WD40EFRX-68N32N0"));
    EXPECT_TRUE(device->GetIdentity(&model));
}

TEST_F(IdentityTest, MissingOrUnusableIdentifyLeavesTheOutputsAlone)
{
    CDevice* device = Open();
    // Each output starts with a recognisable value, so a failing call that cleared or half filled
    // one of them would show.
    const auto check = [&](const char* what) {
        QString model = QStringLiteral("untouched");
        quint64 size = 77;
        quint8 state = 77;
        EXPECT_FALSE(device->GetIdentity(&model, nullptr, nullptr, &size, nullptr, nullptr, &state)) << what;
        EXPECT_EQ(model, QStringLiteral("untouched")) << what;
        EXPECT_EQ(size, 77u) << what;
        EXPECT_EQ(state, 77) << what;
    };
    // Words 1, 3 and 6 are the cylinders, heads and sectors per track. A zero in any one of them
    // makes the whole block unusable, even for the model text.
    for (int word : {1, 3, 6}) {
        QByteArray block = MakeIdentify();
        PutWord(&block, word, 0);
        drive.identify = block;
        check("zero geometry word");
    }
    drive.identify.clear();
    check("no IDENTIFY");
    // A good block is put back first, so that only the device error can make the next check fail.
    drive.identify = MakeIdentify();
    drive.deviceError = 50;   // an NVMe namespace speaks no ATA
    check("NVMe");

    quint8 block[512];
    // The fill value proves that a failed ReadIdentifyData clears the caller's buffer: the zeros
    // expected below cannot be left over from before.
    memset(block, 0xCC, sizeof block);
    CDevice* image = OpenImage();
    EXPECT_FALSE(image->ReadIdentifyData(block));
    EXPECT_EQ(Bytes(block), QByteArray(512, '\0'));
    QString model;
    EXPECT_FALSE(image->GetIdentity(&model));
}

TEST_F(IdentityTest, ReadIdentifyDataFallsBackToThePacketCommand)
{
    CDevice* device = Open();
    IdentifyFields cdrom;
    cdrom.model = "HL-DT-ST DVDRAM GH24NSD1";
    const QByteArray packet = MakeIdentify(cdrom);
    drive.identifyPacket = packet;
    quint8 block[512];
    // An absent answer and an answer of zeros must both lead to the second command.
    for (const QByteArray& identify : {QByteArray(), QByteArray(512, '\0')}) {
        drive.identify = identify;
        drive.log.clear();
        ASSERT_TRUE(device->ReadIdentifyData(block));
        EXPECT_EQ(Bytes(block), packet);
        // The exact list fixes the order, IDENTIFY DEVICE (EC) before IDENTIFY PACKET DEVICE (A1),
        // and shows that neither is repeated.
        EXPECT_EQ(drive.log, QStringList({"16:EC", "16:A1"}));
    }
}

// The drive's own texts replace those of the description when the device is constructed, and its
// serial number is kept as source 2, which GetSerialNumber prefers to source 1. The info fields
// must therefore be set before Open.
TEST_F(IdentityTest, ConstructionTakesTheDriveTexts)
{
    info.model = QStringLiteral("desc model");
    info.firmwareRevision = QStringLiteral("desc");
    info.serialNumbers[1] = QStringLiteral("query");
    CDevice* device = Open();
    EXPECT_EQ(device->GetBiosName(), QStringLiteral("WDC WD40EFRX-68N32N0"));
    EXPECT_EQ(device->GetBiosVersion(), QStringLiteral("82.00A82"));
    EXPECT_EQ(device->GetSerialNumberFrom(2), QStringLiteral("WD-WCC4E1234567"));
    EXPECT_EQ(device->GetSerialNumber(), QStringLiteral("WD-WCC4E1234567"));
    EXPECT_EQ(device->GetSerialNumberFrom(1), QStringLiteral("query"));

    // With the drive no longer answering, a second device keeps the description's texts and falls
    // back to the serial number of source 1.
    drive.deviceError = 50;
    info.number = 1;
    CDevice* silent = Open();
    EXPECT_EQ(silent->GetBiosName(), QStringLiteral("desc model"));
    EXPECT_EQ(silent->GetBiosVersion(), QStringLiteral("desc"));
    EXPECT_EQ(silent->GetSerialNumber(), QStringLiteral("query"));
}

namespace {

// What "hdparm --Istdin" makes of a block.
struct HdparmView {
    QString model, serial, firmware;
    quint64 sectors = 0;
    // The -1 lasts only until RunHdparm has parsed the output; if neither pattern matches there,
    // the value becomes 0.
    int standard = -1;
};

// Returns false if hdparm does not start, or does not end, within five seconds. A field that is
// not in the output comes back as an empty text or 0, which the comparisons in the test then show.
bool RunHdparm(const QByteArray& block, HdparmView* view)
{
    QProcess hdparm;
    hdparm.start(QStringLiteral("hdparm"), {QStringLiteral("--Istdin")});
    if (!hdparm.waitForStarted(5000))
        return false;
    hdparm.write(IdentifyHexText(block));
    // Marks the end of the input; without it hdparm could go on waiting for data until the time
    // limit below.
    hdparm.closeWriteChannel();
    if (!hdparm.waitForFinished(5000))
        return false;
    const QString out = QString::fromLatin1(hdparm.readAllStandardOutput());
    // A pattern that does not match captures an empty text, which the callers use to choose their
    // second pattern. Trimming removes the padding blanks.
    const auto field = [&out](const QString& pattern) {
        return QRegularExpression(pattern).match(out).captured(1).trimmed();
    };
    view->model = field(QStringLiteral("Model Number:\\s*([^\\n]*)"));
    view->serial = field(QStringLiteral("Serial Number:\\s*([^\\n]*)"));
    view->firmware = field(QStringLiteral("Firmware Revision:\\s*([^\\n]*)"));
    // The 48-bit count comes first, as the 28-bit one is capped on large disks. The second pattern
    // cannot match the LBA48 line, because it wants a blank right after "LBA".
    QString sectors = field(QStringLiteral("LBA48\\s+user addressable sectors:\\s*(\\d+)"));
    if (sectors.isEmpty())
        sectors = field(QStringLiteral("LBA\\s+user addressable sectors:\\s*(\\d+)"));
    view->sectors = sectors.toULongLong();
    const QString used = field(QStringLiteral("Used: ATA(?:/ATAPI)?-(\\d+)"));
    // "Used: ATA/ATAPI-6" gives 6; without such a line the first number after "Supported:" is
    // taken.
    view->standard = used.isEmpty() ? field(QStringLiteral("Supported: (\\d+)")).toInt() : used.toInt();
    return true;
}

} // namespace

TEST_F(IdentityTest, DecodingMatchesHdparm)
{
    TOOLKIT_REQUIRE_TOOL("hdparm", "hdparm");
    struct Case {
        QByteArray model, serial, firmware;
        quint16 minor;
        bool lba48;
        quint64 sectors;
    };
    const Case cases[] = {
        {"WDC WD10EZEX-00BN5A0", "WD-WCC6Y0ABCDEF", "01.01A01", 0x001C, true, 1953525168},
        {"ST4000DM004-2CV104", "ZFN0ABCD", "0001", 0x0000, true, 7814037168ull},
        {"TOSHIBA MQ01ABD100", "X4ABC123", "AX001U", 0x0016, false, 0x0FFFFFFF},
        {"Maxtor 6Y080L0", "Y2ABCDEF", "YAR41BW0", 0x000D, false, 160086528},
        {"SAMSUNG HD103SJ", "S246J9AB123456", "1AJ10001", 0x0021, true, 1953525168},
        {"FUJITSU MHV2080AH", "NW10T5A2B3C4", "00000000", 0x0013, false, 156301488},
    };
    CDevice* device = Open();
    for (const Case& c : cases) {
        IdentifyFields fields;
        fields.model = c.model;
        fields.serial = c.serial;
        fields.firmware = c.firmware;
        QByteArray block = MakeIdentify(fields);
        PutWord(&block, 49, 0x0200);
        PutWord(&block, 81, c.minor);
        PutWord(&block, 83, c.lba48 ? 0x4400 : 0x4000);
        PutWord(&block, 86, c.lba48 ? 0x0400 : 0x0000);
        // The 28-bit field is capped: 7814037168 sectors are stored here as 0x0FFFFFFF, and the
        // full count is only in words 100 to 103.
        PutDoubleWord(&block, 60, quint32(qMin<quint64>(c.sectors, 0x0FFFFFFF)));
        PutQuadWord(&block, 100, c.lba48 ? c.sectors : 0);
        drive.identify = block;

        HdparmView view;
        ASSERT_TRUE(RunHdparm(block, &view));
        QString model, serial, firmware;
        quint64 size = 0;
        quint8 standard = 0;
        ASSERT_TRUE(device->GetIdentity(&model, &serial, &firmware, &size, &standard));
        EXPECT_EQ(model, view.model);
        EXPECT_EQ(serial, view.serial);
        EXPECT_EQ(firmware, view.firmware);
        EXPECT_EQ(size, view.sectors * 512) << c.model.constData();
        EXPECT_EQ(int(standard), view.standard) << c.model.constData();
    }
}
