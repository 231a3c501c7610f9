#include "KernelTestDoubles.h"
#include "VolumeTestFakes.h"

#include "CPartition.h"
#include "CVolume.h"
#include "Platform/FakeFileBackend.h"
#include "Root/CRoot.h"
#include "Root/HardwareReport.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstring>
#include <string>

namespace {

// Image handle over bytes the test lays out.
class BytesImageHandle : public CImageHandle {
public:
    BytesImageHandle(quint64 sectors, quint8 shift) : CImageHandle(nullptr), data(int(sectors << shift), '\0')
    {
        m_sectorShift = shift;
        m_totalSectors = sectors;
    }
    QByteArray data;
    bool ReadWrite(bool read, quint64 sector, quint32 count, char* buffer, int* error) override
    {
        *error = 0;
        const size_t bytes = size_t(count) << m_sectorShift;
        if (read)
            memcpy(buffer, data.constData() + (sector << m_sectorShift), bytes);
        return read;
    }
    bool IsWritable() override { return false; }
    StorageKind GetStorageKind() const override { return StorageKindRawImage; }
};

QString ReadText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList DumpedSectors(const QString& text)
{
    QStringList numbers;
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("<sector number=\"(\\d+)\"")).globalMatch(text);
    while (it.hasNext())
        numbers << it.next().captured(1);
    return numbers;
}

// Runs xmllint on a file; empty when it is well-formed, otherwise its complaint.
std::string XmlLintComplaint(const QString& path)
{
    QProcess lint;
    lint.start(QStandardPaths::findExecutable(QStringLiteral("xmllint")), {"--noout", path});
    if (!lint.waitForFinished(30000))
        return "xmllint did not finish";
    return lint.exitCode() == 0 ? std::string() : lint.readAllStandardError().toStdString();
}

struct ReportFixture : ::testing::Test {
    CRoot* root = new CRoot;
    QTemporaryDir dir;
    void TearDown() override { ASSERT_TRUE(root->DeleteIfIdle()); }

    CDevice* AddImageDisk(quint16 number, quint64 sectors, quint8 shift, BytesImageHandle** handle)
    {
        *handle = new BytesImageHandle(sectors, shift);
        PlatformDeviceInfo info = MakeInfo(number, PlatformClassPhysicalDrive, sectors, StorageKindRawImage);
        info.sectorShift = info.physicalSectorShift = shift;
        info.model = QStringLiteral("Disk <\x07\"model\"> & co");
        info.serialNumbers[2] = QStringLiteral("SMART-1");
        auto* device = new CDevice(root, info, *handle);
        // The tests lay out partitions by hand: drop what discovery made of the zeroed image.
        device->ReleasePartitions();
        root->AddDevice(device);
        return device;
    }
    CPartition* AddPartition(CDevice* device, CPartition* parent, quint64 segment, quint64 first, quint64 count,
                             FileSystemKind kind, bool active = false)
    {
        auto* partition = new CPartition(device, parent, active, nullptr, segment, first, count, kind, false, nullptr,
                                         QString());
        if (parent)
            parent->AppendChild(partition);
        else
            device->AttachPartition(partition);
        return partition;
    }
    QString Write(const QString& stylesheet = QString(), const QStringList& log = QStringList(),
                  const QString& extra = QString())
    {
        const QString path = dir.filePath(QStringLiteral("report.xml"));
        int error = -1;
        EXPECT_TRUE(root->WriteHardwareReport(path, QStringLiteral("Tool 1.0"), extra, log, stylesheet, &error));
        EXPECT_EQ(error, 0);
        return path;
    }
};

} // namespace

TEST(HardwareReportText, SectorDumpLayout)
{
    QByteArray bytes(26, '\0');
    memcpy(bytes.data(), "AB<C>]]>\x1f\x7f\x80 z", 13);
    const QString expected = QStringLiteral(
        "<sector number=\"7\" size=\"26\"><![CDATA[\r\n"
        "00000000    41 42 3c 43 3e 5d 5d 3e 1f 7f 80 20 7a 00 00 00  AB.C.]]..\x7f. z...\r\n"
        "00000010    00 00 00 00 00 00 00 00 00 00                    ..........      \r\n"
        "]]></sector>\r\n");
    EXPECT_EQ(FormatSectorDump(7, bytes), expected);
}

TEST(HardwareReportText, EscapesWhatXmlCannotCarry)
{
    EXPECT_EQ(EscapeXmlText(QStringLiteral("a&b<c>\"d\""), false), QStringLiteral("a&amp;b&lt;c&gt;\"d\""));
    EXPECT_EQ(EscapeXmlText(QStringLiteral("x.xsl\"?><evil/>"), true), QStringLiteral("x.xsl&quot;?&gt;&lt;evil/&gt;"));
    EXPECT_EQ(EscapeXmlText(QStringLiteral("t\tl\nc\r"), false), QStringLiteral("t&#9;l&#10;c&#13;"));
    const QString controls = QString(QChar(0x01)) + QChar(0x1b) + QChar(0xFFFF) + QChar(0xD800) + QStringLiteral("\u00e9");
    EXPECT_EQ(EscapeXmlText(controls, false), QString(4, QChar(0xFFFD)) + QStringLiteral("\u00e9"));
}

TEST_F(ReportFixture, EmptyMachine)
{
    const QString text = ReadText(Write(QString(), QStringList(), QStringLiteral("<extra>1</extra>\r\n")));
    QString withoutTime = text;
    withoutTime.replace(QRegularExpression(QStringLiteral("<created>[^<]*</created>")), QStringLiteral("<created/>"));
    const QString expected = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                                            "<hardware_info>\r\n<main>\r\n"
                                            "<application>Tool 1.0</application>\r\n"
                                            "<kernel>15.01.17</kernel>\r\n<created/>\r\n"
                                            "<platform>%1</platform>\r\n</main>\r\n"
                                            "<devices>\r\n</devices>\r\n"
                                            "<log_info>\r\nNo log info\r\n</log_info>\r\n"
                                            "<extra>1</extra>\r\n</hardware_info>\r\n")
                                 .arg(EscapeXmlText(root->GetPlatformName(), false));
    EXPECT_EQ(withoutTime, expected);
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("<created>[^<]+</created>"))));
}

TEST_F(ReportFixture, DevicesPartitionsAndVolumes)
{
    TOOLKIT_REQUIRE_TOOL("xmllint", "libxml2-utils");
    BytesImageHandle* image = nullptr;
    CDevice* disk = AddImageDisk(0, 6000, 9, &image);
    ASSERT_EQ(disk->GetChildCount(), 0);
    // Sector bytes that would close a CDATA section or open markup.
    memcpy(image->data.data() + 63 * 512, "]]><injected/>", 14);
    memcpy(image->data.data() + 1000 * 512, "\x01]]>", 4);

    CPartition* primary = AddPartition(disk, nullptr, 0, 1000, 1000, FsNtfs, true);
    PlatformVolumeInfo volumeInfo;
    volumeInfo.rootPath = QStringLiteral("/mnt/a&b");
    volumeInfo.label = QStringLiteral("A&B <C>\x01\tZ");
    volumeInfo.serialNumber = 0xDEADBEEF;
    volumeInfo.fileSystem = FsNtfs;
    new VolumeFakes::TableVolume(primary, volumeInfo, {});

    CPartition* extended = AddPartition(disk, nullptr, 0, 2048, 2000, FsExtended);
    AddPartition(disk, extended, 2048, 2111, 100, FsFat);
    CPartition* optical = AddPartition(disk, nullptr, 0, 5000, 1000, FsCdfs);
    Q_UNUSED(optical);
    image->data[(5000 + 17) * 512 + 1] = 'C';
    image->data[(5000 + 20) * 512 + 5] = 'D';

    const QString path = Write(QStringLiteral("style \"a\".xsl?>"), {QStringLiteral("first <b>"), QStringLiteral("second")});
    const QString text = ReadText(path);

    EXPECT_EQ(XmlLintComplaint(path), "");

    EXPECT_TRUE(text.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                                               "<?xml-stylesheet type=\"text/xsl\" href=\"style &quot;a&quot;.xsl?&gt;\"?>\r\n"
                                               "<hardware_info>\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("<bios_name>Disk &lt;\uFFFD\"model\"&gt; &amp; co</bios_name>\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("<bios_serial_DIOC></bios_serial_DIOC>\r\n"
                                             "<bios_serial_SMART>SMART-1</bios_serial_SMART>\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("<is_ready>1</is_ready>\r\n<part_style>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<total_sectors>6000</total_sectors>\r\n<bytes_per_sector>512</bytes_per_sector>\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("<ata>\r\n<accessible_sectors>Not supported</accessible_sectors>\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("<volume_label>A&amp;B &lt;C&gt;\uFFFD&#9;Z</volume_label>\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("<guid_name>/mnt/a&amp;b</guid_name>\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("<serial_number>3735928559</serial_number>\r\n"
                                             "<total_size>512000</total_size>\r\n<used_space>512000</used_space>\r\n"
                                             "<free_space>0</free_space>\r\n<total_sectors>1000</total_sectors>\r\n"
                                             "<sectors_per_cluster>1</sectors_per_cluster>\r\n</drive>\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("<is_primary>1</is_primary>\r\n<is_active>1</is_active>\r\n")));
    // The logical partition nested in its container.
    EXPECT_TRUE(text.contains(QStringLiteral("<partitions>\r\n<partition>\r\n<display_name>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<is_primary>0</is_primary>\r\n<is_active>0</is_active>\r\n"
                                             "<segment>2048</segment>\r\n<offset>63</offset>\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral(">>first &lt;b&gt;\r\n>>second\r\n</log_info>\r\n")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("</hardware_info>\r\n")));

    // Device: 0 and 63. NTFS partition of 1000 sectors: 0, 2, 6, 12, 998, 999.
    // Container (2000 sectors): 0, 2, 6, 12, 1998, 1999; its logical partition (100): 0, 2, 6, 12, 98, 99.
    // ISO 9660: only the non-zero sectors among 16 to 21.
    const QStringList expected = {"0", "63", "0", "2", "6", "12", "998", "999", "0", "2", "6", "12", "1998", "1999",
                                  "0", "2", "6", "12", "98", "99", "17", "20"};
    EXPECT_EQ(DumpedSectors(text), expected);
}

TEST_F(ReportFixture, LargeSectorsDumpEachSectorOnce)
{
    BytesImageHandle* image = nullptr;
    CDevice* disk = AddImageDisk(0, 2000, 12, &image);
    AddPartition(disk, nullptr, 0, 100, 1000, FsExt4);
    const QString text = ReadText(Write());
    EXPECT_EQ(DumpedSectors(text), QStringList({"0", "63", "0", "6", "12", "999"}));
    EXPECT_TRUE(text.contains(QStringLiteral("size=\"4096\"")));
}

TEST_F(ReportFixture, NotReadyDeviceKeepsItsIdentityOnly)
{
    auto* handle = new BytesImageHandle(100, 9);
    PlatformDeviceInfo info = MakeInfo(3, PlatformClassPhysicalDrive, 100, StorageKindRawImage);
    info.ready = false;
    auto* device = new CDevice(root, info, handle);
    device->ReleasePartitions();
    root->AddDevice(device);
    const QString text = ReadText(Write());
    EXPECT_TRUE(text.contains(QStringLiteral("<is_ready>0</is_ready>\r\n<partitions>\r\n</partitions>\r\n</device>")));
    EXPECT_FALSE(text.contains(QStringLiteral("<geometry>")));
    EXPECT_TRUE(DumpedSectors(text).isEmpty());
}

TEST_F(ReportFixture, FailedWritesLeaveNoFile)
{
    int error = 0;
    EXPECT_FALSE(root->WriteHardwareReport(dir.filePath(QStringLiteral("missing/report.xml")), QString(), QString(),
                                           QStringList(), QString(), &error));
    EXPECT_NE(error, 0);

    Platform::FakeFileBackend fake;
    fake.FailNext(Platform::FakeFileBackend::OpWrite, ErrorDiskFull);
    EXPECT_FALSE(root->WriteHardwareReport(QStringLiteral("report.xml"), QString(), QString(), QStringList(),
                                           QString(), &error));
    EXPECT_EQ(error, ErrorDiskFull);
    EXPECT_EQ(fake.Find(QStringLiteral("report.xml")), nullptr);
}
