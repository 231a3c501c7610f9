// Discovery on disks made by the distribution's partitioning tools and on the
// partition-table samples of other projects, checked against what sfdisk,
// sgdisk and blkid say about the same files.

#include "DiscoveryTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Disk;

namespace {

// Ordered by start and then length, so lists from discovery and from the tools can be sorted and
// compared whatever order they were made in.
struct Range {
    quint64 first;
    quint64 count;
    bool operator<(const Range& o) const { return first != o.first ? first < o.first : count < o.count; }
    bool operator==(const Range& o) const { return first == o.first && count == o.count; }
};

// Found by GoogleTest through the argument's namespace, so a failed comparison prints sectors
// instead of raw bytes.
void PrintTo(const Range& r, std::ostream* os) { *os << "{" << r.first << ", " << r.count << "}"; }

// Partitions as the tools list them (extended containers included); empty
// when the tools are absent or find no table.
QVector<Range> ToolPartitions(const QString& path)
{
    QVector<Range> ranges;
    const QByteArray json = FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("sfdisk")), {"-J", path});
    const QJsonObject table = QJsonDocument::fromJson(json).object().value("partitiontable").toObject();
    if (table.value("label").toString() == QLatin1String("gpt")) {
        // GPT disks are listed by sgdisk.
        const QByteArray text = FsFixtures::RunTool(FsFixtures::FindTool(QStringLiteral("sgdisk")), {"-p", path});
        // Takes only rows that open with three numbers, namely partition number, first and last
        // sector, which passes over the headings.
        const QRegularExpression line(QStringLiteral("^\\s*\\d+\\s+(\\d+)\\s+(\\d+)\\s"),
                                      QRegularExpression::MultilineOption);
        auto it = line.globalMatch(QString::fromUtf8(text));
        while (it.hasNext()) {
            const auto m = it.next();
            // The last sector is inclusive, so 2048 to 4095 counts 4095 - 2048 + 1 = 2048 sectors.
            ranges.append({m.captured(1).toULongLong(), m.captured(2).toULongLong() - m.captured(1).toULongLong() + 1});
        }
    } else {
        for (const QJsonValue& value : table.value("partitions").toArray()) {
            const QJsonObject p = value.toObject();
            // JSON numbers arrive as doubles, which hold whole numbers exactly up to 2^53, far
            // beyond these sector counts.
            ranges.append({quint64(p.value("start").toDouble()), quint64(p.value("size").toDouble())});
        }
    }
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

// The kind blkid's low-level probe names for a byte range, 24 when none.
int BlkidKind(const QString& path, quint64 offset, quint64 size)
{
    QMap<QString, QString> values;
    // The probe reads the file directly and looks only at the given byte range, so a partition can
    // be tested inside its disk image without a loop device. The export format gives one KEY=value
    // pair per row.
    const QByteArray output = FsFixtures::RunTool(
        FsFixtures::FindTool(QStringLiteral("blkid")),
        {"-p", "-o", "export", "-O", QString::number(offset), "-S", QString::number(size), path});
    for (const QByteArray& row : output.split('\n')) {
        // Splits at the first equals sign, so a value may contain more of them. Rows without a key
        // are passed over.
        const int eq = row.indexOf('=');
        if (eq > 0)
            values.insert(QString::fromUtf8(row.left(eq)), QString::fromUtf8(row.mid(eq + 1)));
    }
    const QString type = values.value(QStringLiteral("TYPE"));
    static const QMap<QString, int> kinds = {
        {"exfat", FsExFat}, {"ntfs", FsNtfs},   {"ext2", FsExt2},   {"ext3", FsExt3},   {"ext4", FsExt4},
        {"iso9660", FsCdfs}, {"udf", FsUdf},    {"hfsplus", FsHfsPlus}, {"ufs", FsUfs}, {"btrfs", FsBtrfs},
        {"xfs", FsXfs},     {"jfs", FsJfs},     {"apfs", FsApfs}};
    // The tool reports all FAT sizes as vfat, and only VERSION tells FAT32 from the smaller ones,
    // which share FsFat here.
    if (type == QLatin1String("vfat"))
        return values.value(QStringLiteral("VERSION")) == QLatin1String("FAT32") ? FsFat32 : FsFat;
    // A type missing from the table gives FsUnknown, the same answer as no file system at all.
    return kinds.value(type, FsUnknown);
}

// Unpacks a sample once into a folder beside the test program and returns its path, or an empty
// string when the tool or its output is missing. A file already there is used as it is, so a
// changed source is not noticed until the unpacked copy is deleted.
QString Unpacked(const QString& name, const QString& program, const QStringList& args)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/fixtures/public");
    QDir().mkpath(dir);
    const QString target = dir + QLatin1Char('/') + name;
    if (QFileInfo::exists(target))
        return target;
    const QString tool = FsFixtures::FindTool(program);
    if (tool.isEmpty())
        return QString();
    const QByteArray data = FsFixtures::RunTool(tool, args);
    if (data.isEmpty())
        return QString();
    // The data goes to a name with the process number first and is renamed when complete, so a
    // test process running alongside never opens a half-written sample.
    const QString temp = target + QStringLiteral(".%1").arg(QCoreApplication::applicationPid());
    QFile file(temp);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return QString();
    file.close();
    // QFile::rename does not replace an existing file. It fails when another process finished
    // first; this copy is then dropped and the other one used.
    if (!QFile::rename(temp, target))
        QFile::remove(temp);
    return QFileInfo::exists(target) ? target : QString();
}

// The prefix picks the source, and an empty result stands for both an unknown name and an
// unavailable sample. Fixtures are handled before the check of the shared folder because they do
// not need it.
QString SamplePath(const QString& sample)
{
    const QString shared = TestUtil::SharedTestDataDir();
    if (sample.startsWith(QLatin1String("fixture:")))
        return FsFixtures::Image(sample.mid(8));
    if (shared.isEmpty())
        return QString();
    if (sample.startsWith(QLatin1String("util-linux:")))
        return FsFixtures::PublicSample(sample.mid(11));
    if (sample == QLatin1String("dfvfs:mbr"))
        return Unpacked(QStringLiteral("dfvfs-mbr.raw"), QStringLiteral("gzip"),
                        {"-dc", shared + QStringLiteral("/dfvfs/mbr.raw.gz")});
    if (sample == QLatin1String("dftt:1-extend-part"))
        return Unpacked(QStringLiteral("dftt-ext-part-test-2.dd"), QStringLiteral("unzip"),
                        {"-p", shared + QStringLiteral("/dftt/1-extend-part.zip"), "1-extend-part/ext-part-test-2.dd"});
    return QString();
}

struct ImageFixture : ::testing::TestWithParam<const char*> {
    CRoot* root = new CRoot;
    void TearDown() override { ASSERT_TRUE(root->DeleteIfIdle()); }
};

// Every partition discovery made, gaps left out.
QVector<Range> Discovered(CDevice* device)
{
    QVector<Range> ranges;
    for (const Part& p : Flatten(device))
        if (p.kind != FsUnallocated)
            ranges.append({p.first, p.count});
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

void CheckAgainstTools(CDevice* device, const QString& path, const QVector<Range>& beyondTools = {})
{
    // Probes the whole image first, since the answer decides which comparison applies: one part
    // covering the disk, or the list of partitions.
    const int whole = BlkidKind(path, 0, device->GetTotalSize());
    if (whole != FsUnknown) {
        // A file system over the whole disk wins over a table, as blkid also reports it.
        EXPECT_EQ(Flatten(device), QVector<Part>({{0, device->GetTotalSectors(), whole, 0}}));
        return;
    }
    QVector<Range> expected = ToolPartitions(path);
    // ToolPartitions also returns an empty list when a tool is absent. Without this check, a disk
    // on which discovery found nothing would then pass.
    ASSERT_FALSE(expected.isEmpty()) << "the tools list no partitions";
    expected += beyondTools;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Discovered(device), expected);
    for (int i = 0; i < device->GetVolumeCount(); ++i) {
        CVolume* volume = device->GetVolume(i);
        auto* partition = static_cast<CPartition*>(volume->GetParent());
        // Names the partition's first sector in any failure below.
        SCOPED_TRACE(partition->GetFirstSector());
        // The probe takes bytes, so the first sector is multiplied by 512; the images here must
        // have sectors of that size.
        EXPECT_EQ(int(volume->GetFileSystemType()),
                  BlkidKind(path, partition->GetFirstSector() * 512, partition->GetTotalSize()));
        // The type is kept on both the volume and its partition, and the two must agree.
        EXPECT_EQ(volume->GetFileSystemType(), partition->GetType());
    }
}

} // namespace

TEST_P(ImageFixture, PartitionsAndFileSystemsAsTheToolsSay)
{
    // Images built by the fixtures run without the shared folder; the other samples are skipped
    // when it is absent.
    const bool builtHere = QByteArray(GetParam()).startsWith("fixture:");
    if (!builtHere && TestUtil::SharedTestDataDir().isEmpty())
        GTEST_SKIP() << "the shared test data folder is absent";
    const QString path = SamplePath(QString::fromLatin1(GetParam()));
    TOOLKIT_REQUIRE(!path.isEmpty(), GetParam() << " is not available (its fixture or unpacking tool is missing)");
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("blkid", "util-linux");
    CDevice* device = OpenImage(root, path);
    ASSERT_NE(device, nullptr);
    // This image's extended table holds a second logical entry, which sfdisk
    // ignores; the image's own answer sheet lists it at 209727.
    QVector<Range> beyondTools;
    if (QString::fromLatin1(GetParam()) == QLatin1String("dftt:1-extend-part"))
        beyondTools.append({209727, 52353});
    CheckAgainstTools(device, path, beyondTools);
}

INSTANTIATE_TEST_SUITE_P(Disks, ImageFixture,
                         ::testing::Values("fixture:disk-mbr", "fixture:disk-gpt", "fixture:bsd-fdisk",
                                           "util-linux:pt-gpt", "util-linux:pt-dos+bsd", "dfvfs:mbr",
                                           "dftt:1-extend-part"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "util-linux:pt-dos+bsd" becomes "util_linux_pt_dos_bsd". Two
                             // samples that differ only in punctuation would clash.
                             QString name = QString::fromLatin1(info.param);
                             name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
                             return name.toStdString();
                         });

TEST(DamagedImages, WipedPrimaryGptFallsBackToTheBackup)
{
    const QString source = FsFixtures::Image(QStringLiteral("disk-gpt"));
    TOOLKIT_REQUIRE(!(source.isEmpty() || FsFixtures::FindTool(QStringLiteral("sgdisk")).isEmpty()), "disk-gpt fixture not built");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wiped.img"));
    // A successful cp prints nothing, so an empty result is fine and only a null one counts as
    // failure.
    ASSERT_FALSE(FsFixtures::RunTool(QStringLiteral("cp"), {"--sparse=always", source, path}).isNull());
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Skips sector 0, which keeps the protective MBR, and clears sectors 1 to 33: one for the
        // header and 32 for 128 entries of 128 bytes. The backup at the end of the disk stays
        // whole.
        file.seek(512);
        file.write(QByteArray(33 * 512, '\0'));   // primary header and entry array
    }
    CRoot* root = new CRoot;
    // Has to exist before the image is opened, because discovery runs during the opening and its
    // messages would otherwise be missed.
    Messages messages(root);
    CDevice* device = OpenImage(root, path);
    ASSERT_NE(device, nullptr);
    // The expected list comes from the undamaged source, so the backup has to yield every
    // partition the primary held.
    EXPECT_EQ(Discovered(device), ToolPartitions(source));
    // It says which copy it read, and why.
    EXPECT_TRUE(messages.texts.join('\n').contains(
        QStringLiteral("The primary GPT of device %1 is damaged (its header is invalid (error 6)); the partitions are "
                       "read from the backup GPT")
            .arg(device->GetDisplayName())))
        << messages.texts.join('\n').toStdString();
    EXPECT_EQ(device->GetVolumeCount(), 4);
    ASSERT_TRUE(root->DeleteIfIdle());
}

// A RAID set over a GPT disk reports the style that the same bytes report as an image.
TEST(RaidOverImages, GptSetReportsGptLikeTheImage)
{
    const QString source = FsFixtures::Image(QStringLiteral("disk-gpt"));
    TOOLKIT_REQUIRE(!(source.isEmpty() || FsFixtures::FindTool(QStringLiteral("sgdisk")).isEmpty()), "disk-gpt fixture not built");
    CRoot* root = new CRoot;
    CDevice* image = OpenImage(root, source);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetPartitionStyle(), PartitioningGpt);
    // A set with a single member presents the same bytes as the image, so style and partition
    // ranges can be compared directly. Its partitions are found by reading through the set.
    CDevice* raid = root->AddRaidDevice(RaidSimple, {image}, {}, {}, 0);
    ASSERT_NE(raid, nullptr);
    EXPECT_EQ(raid->GetPartitionStyle(), PartitioningGpt);
    EXPECT_EQ(Discovered(raid), Discovered(image));
    ASSERT_TRUE(root->DeleteIfIdle());
}
