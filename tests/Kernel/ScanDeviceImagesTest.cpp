// The device scan over a disk that sfdisk, mkfs.fat, mkntfs and mkfs.ext4
// made: the metadata sectors it records are the ones fsstat, ntfsinfo and
// dumpe2fs name, and with skip-found it scans exactly the unallocated areas
// that mmls lists.

#include "ScanDeviceSupport.h"

#include "DiscoveryTestSupport.h"
#include "FileSystemFixtures.h"

#include <QRegularExpression>

#include "Structures/ByteReader.h"

#include <gtest/gtest.h>

#include <memory>

using namespace ScanTest;

namespace {

// The disk and what the other readers said of it; empty when it was not made.
QString ScanFixture(const QString& suffix)
{
    return FsFixtures::ScriptFixture("make_scan_fixtures.sh", QStringLiteral("scan-disk") + suffix);
}

QString Text(const QString& suffix)
{
    QFile file(ScanFixture(suffix));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

struct MmlsRow {
    quint64 start, length;
    QString description;
};

QVector<MmlsRow> MmlsRows()
{
    QVector<MmlsRow> rows;
    const QRegularExpression row(QStringLiteral("^\\d+:\\s+\\S+\\s+(\\d+)\\s+(\\d+)\\s+(\\d+)\\s+(.*)$"),
                                 QRegularExpression::MultilineOption);
    auto it = row.globalMatch(Text(QStringLiteral(".mmls")));
    while (it.hasNext()) {
        const auto m = it.next();
        rows.append({m.captured(1).toULongLong(), m.captured(3).toULongLong(), m.captured(4).trimmed()});
    }
    return rows;
}

quint64 Field(const QString& text, const QString& pattern)
{
    const auto m = QRegularExpression(pattern, QRegularExpression::MultilineOption).match(text);
    return m.hasMatch() ? m.captured(1).toULongLong() : ~0ull;
}

QVector<quint64> Fields(const QString& text, const QString& pattern)
{
    QVector<quint64> values;
    auto it = QRegularExpression(pattern, QRegularExpression::MultilineOption).globalMatch(text);
    while (it.hasNext())
        values.append(it.next().captured(1).toULongLong());
    return values;
}

using Hits = QVector<QPair<quint64, int>>;

} // namespace

TEST(ScanDeviceImages, MetadataHitsLieWhereTheFileSystemsOwnReadersSay)
{
    TOOLKIT_REQUIRE_TOOL("mmls", "sleuthkit");
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    const QString image = ScanFixture(QStringLiteral(".img"));
    TOOLKIT_REQUIRE(!image.isEmpty(), "the scan disk was not made (its tools are missing)");
    const QVector<MmlsRow> rows = MmlsRows();
    quint64 fat = 0, ntfs = 0, ntfsLength = 0, ext = 0;
    for (const MmlsRow& row : rows) {
        if (row.description.contains(QStringLiteral("FAT32")))
            fat = row.start;
        else if (row.description.contains(QStringLiteral("NTFS")))
            ntfs = row.start, ntfsLength = row.length;
        else if (row.description.contains(QStringLiteral("Linux")))
            ext = row.start;
    }
    ASSERT_TRUE(fat && ntfs && ext) << "mmls listed no FAT32, NTFS and Linux partitions";

    Hits expected;
    const QString fsstat = Text(QStringLiteral(".fsstat"));
    ASSERT_TRUE(fsstat.contains(QStringLiteral("File System Type: FAT32")));
    expected.append({fat + Field(fsstat, QStringLiteral("^\\*\\* Boot Sector: (\\d+)")), MetadataFat32});
    expected.append({fat + Field(fsstat, QStringLiteral("^\\*\\* Backup Boot Sector: (\\d+)")), MetadataFat32});
    // The NTFS boot sector and its copy in the partition's last sector, past the clusters.
    const QString ntfsinfo = Text(QStringLiteral(".ntfsinfo"));
    ASSERT_EQ(Field(ntfsinfo, QStringLiteral("Sector Size: (\\d+)")), 512u);
    const quint64 clusterSectors = Field(ntfsinfo, QStringLiteral("Cluster Size: (\\d+)")) / 512;
    ASSERT_LT(Field(ntfsinfo, QStringLiteral("Volume Size in Clusters: (\\d+)")) * clusterSectors, ntfsLength);
    expected.append({ntfs, MetadataNtfs});
    expected.append({ntfs + ntfsLength - 1, MetadataNtfs});
    const QString dumpe2fs = Text(QStringLiteral(".dumpe2fs"));
    const quint64 blockSectors = Field(dumpe2fs, QStringLiteral("^Block size:\\s+(\\d+)")) / 512;
    ASSERT_EQ(blockSectors, 2u) << "the ext4 volume has 1 KiB blocks, so that a superblock starts its block";
    const QVector<quint64> superblocks = Fields(dumpe2fs, QStringLiteral("superblock at (\\d+)"));
    ASSERT_GE(superblocks.size(), 3);
    for (quint64 block : superblocks)
        expected.append({ext + block * blockSectors, MetadataExt4});

    CRoot root;
    CDevice* device = Disk::OpenImage(&root, image);
    ASSERT_NE(device, nullptr);
    const quint64 total = device->GetTotalSectors();
    CScanner scanner(device, {0}, {total},
                     {FsFat, FsFat32, FsExFat, FsNtfs, FsHfsPlus, FsJfs, FsExt2, FsExt3, FsExt4, FsUfs, FsReFS,
                      FsApfs, FsZfs, FsBtrfs, FsXfs},
                     false, false, nullptr, {}, QString(), false);
    QVector<ScanDeviceEvent> events;
    QObject context;
    // The FAT32 detector's found volumes are reported too; the hits are the rest.
    // The NTFS detector's hits of MFT records and record counts depend on
    // its readings of them; its own tests check those.
    auto ntfsRecordHit = [](int kind) {
        return kind == MetadataNtfsMftRecord || kind == MetadataNtfsMirrorRecord || kind == MetadataNtfsRecordCount;
    };
    QObject::connect(&root, &cRoot::kernelScanDevice, &context, [&events, ntfsRecordHit](const ScanDeviceEvent& e) {
        if (!e.volume && !ntfsRecordHit(e.detail))
            events.append(e);
    });
    Thread_ScanDevice* job = Thread_ScanDevice::Start(&scanner);
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(TestUtil::WaitFor([job] { return job->isFinished(); }, 120000));
    QCoreApplication::processEvents();

    Hits found;
    for (int i = 0; i < int(scanner.GetMetadataHitCount()); ++i) {
        quint64 sector = 0;
        const int kind = scanner.GetMetadataHit(i, &sector);
        if (!ntfsRecordHit(kind))
            found.append({sector, kind});
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    ASSERT_EQ(events.size(), found.size());
    for (int i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].scanner, &scanner);
        EXPECT_EQ(events[i].position, found[i].first);
        EXPECT_EQ(events[i].detail, found[i].second);
        EXPECT_EQ(events[i].typeIndex, -1);
    }
    EXPECT_EQ(scanner.GetProgress(nullptr, nullptr), total);
    // The NTFS detector holds the candidates of its partition's boot sectors.
    const QByteArray statistics = scanner.GetStatistics();
    EXPECT_EQ(statistics.left(4), QByteArray::fromHex("06000000"));
    EXPECT_GE(ByteReader(statistics).LE32(4), 1u);
}

TEST(ScanDeviceImages, SkipFoundScansTheUnallocatedAreasMmlsLists)
{
    TOOLKIT_REQUIRE_TOOL("mmls", "sleuthkit");
    const QString image = ScanFixture(QStringLiteral(".img"));
    TOOLKIT_REQUIRE(!image.isEmpty(), "the scan disk was not made (its tools are missing)");
    // mmls counts the partition table's own sector into the first gap; the
    // device keeps it out of its unallocated areas.
    QVector<QPair<quint64, quint64>> unallocated;
    QVector<quint64> tableSectors;
    for (const MmlsRow& row : MmlsRows())
        if (row.description.startsWith(QStringLiteral("Primary Table")))
            tableSectors.append(row.start);
    for (const MmlsRow& row : MmlsRows()) {
        if (row.description != QStringLiteral("Unallocated"))
            continue;
        const quint64 table = tableSectors.contains(row.start) ? 1 : 0;
        unallocated.append({row.start + table, row.length - table});
    }
    ASSERT_EQ(unallocated.size(), 4);
    ASSERT_EQ(tableSectors, QVector<quint64>{0});

    // The device lists every gap, as mmls does, not only those past its usual minimum.
    CRoot root;
    root.SetMinGapSectors(1);
    CDevice* device = Disk::OpenImage(&root, image);
    ASSERT_NE(device, nullptr);
    CScanner scanner(device, {0}, {device->GetTotalSectors()}, {FsFat32, FsNtfs, FsExt4}, false, true, nullptr, {},
                     QString(), false);
    QVector<QPair<quint64, quint64>> ranges;
    for (int i = 0; i < scanner.RangeStarts().size(); ++i)
        ranges.append({scanner.RangeStarts()[i], scanner.RangeSizes()[i]});
    EXPECT_EQ(ranges, unallocated);

    Thread_ScanDevice* job = Thread_ScanDevice::Start(&scanner);
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(TestUtil::WaitFor([job] { return job->isFinished(); }, 120000));
    QCoreApplication::processEvents();
    quint64 areaSectors = 0;
    for (const auto& area : unallocated)
        areaSectors += area.second;
    EXPECT_EQ(scanner.GetProgress(nullptr, nullptr), areaSectors);
    EXPECT_EQ(scanner.GetMetadataHitCount(), 0u) << "the gaps hold no file system";
}
