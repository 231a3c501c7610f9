// The device scan with its blocks read ahead on other threads, the sectors no
// detector wants passed over in runs, against the same scan with one reader:
// over the lost-volume disks of every family, sparse and written without
// holes, in the full and the quick scan (with skip-found, which makes the
// walk jump past what it finds), both find the same volumes, record the same
// metadata hits and leave every detector in the same state.

#include "ScanDeviceSupport.h"

#include "Jobs/DeepScanRanges.h"
#include "DiscoveryTestSupport.h"
#include "FS/DetectorState.h"
#include "FileSystemFixtures.h"
#include "VolumeTestFakes.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

using namespace ScanTest;

namespace {

struct Disk {
    const char* name;
    const char* script;
    const char* folder;  // below the tests' folder
    const char* image;
    quint32 sectorSize;
    const char* quickImage;  // what the quick scan finds something on (it looks at recognised sectors only)
};

const Disk kDisks[] = {
    {"fat", "make_lost_fat_fixtures.sh", "fixtures", "lost-fat-boot.img", 512, "lost-fat-boot.img"},
    {"ntfs", "make_lost_ntfs_fixtures.sh", "fixtures/lost-ntfs", "lost-ntfs-records.img", 512, "lost-ntfs-records.img"},
    {"ntfs_4k_sectors", "make_lost_ntfs_fixtures.sh", "fixtures/lost-ntfs", "lost-ntfs-4k-boots.img", 4096,
     "lost-ntfs-4k.img"},
    {"unix", "make_lost_unix_fixtures.sh", "fixtures", "lost-unix-super.img", 512, "lost-unix-super.img"},
    {"writers", "make_lost_writers_fixtures.sh", "fixtures", "lost-writers.img", 512, "lost-writers.img"},
    {"btrfs", "make_lost_cow_fixtures.sh", "fixtures", "lost-btrfs-sb0.img", 512, "lost-btrfs.img"},
    {"xfs", "make_lost_cow_fixtures.sh", "fixtures", "lost-xfs-sb0.img", 512, "lost-xfs-sb0.img"},
    {"jfs", "make_lost_cow_fixtures.sh", "fixtures", "lost-jfs-sb0.img", 512, "lost-jfs-sb0.img"},
    {"refs", "make_lost_cow_fixtures.sh", "fixtures", "lost-refs-v3-boot.img", 512, "lost-refs-v3-boot.img"},
};

struct Mode {
    const char* name;
    bool quick, skipFound, dense;
};

const Mode kModes[] = {
    {"full", false, false, false},
    {"quick_skipping_found", true, true, false},
    {"full_dense", false, false, true},
};

struct Case {
    Disk disk;
    Mode mode;
};

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    for (const Disk& disk : kDisks)
        for (const Mode& mode : kModes)
            cases.push_back({disk, mode});
    return cases;
}

// What a scan leaves: the found volumes, the metadata hits in order, and the
// state section of every detector.
QStringList Outcome(const QString& image, quint32 sectorSize, const Mode& mode, int readers)
{
    DeepScanRanges::SetReaderLimit(readers);
    CRoot root;
    CDevice* device = root.OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, sectorSize, 0, 0);
    if (!device) {
        ADD_FAILURE() << "the disk did not open";
        return {};
    }
    CScanner scanner(device, {0}, {device->GetTotalSectors()}, CScanner::BuiltInFamilies(), mode.quick,
                     mode.skipFound, nullptr, {}, QString(), false);
    Thread_ScanDevice* job = Thread_ScanDevice::Start(&scanner);
    if (!job || !TestUtil::WaitFor([job] { return job->isFinished(); }, 120000)) {
        ADD_FAILURE() << "the scan did not run to its end";
        return {};
    }
    QCoreApplication::processEvents();
    QStringList lines;
    QStringList volumes;
    for (unsigned i = 0; i < scanner.GetFoundVolumeCount(); ++i) {
        CVolume* volume = scanner.GetFoundVolume(int(i));
        volumes << QStringLiteral("volume %1 +%2 kind %3")
                       .arg(volume->GetFirstSector())
                       .arg(volume->GetTotalSectors())
                       .arg(int(volume->GetFileSystemType()));
    }
    volumes.sort();
    lines << volumes;
    for (unsigned i = 0; i < scanner.GetMetadataHitCount(); ++i) {
        quint64 sector = 0;
        const int kind = scanner.GetMetadataHit(int(i), &sector);
        lines << QStringLiteral("hit %1 kind %2").arg(sector).arg(kind);
    }
    for (int kind : CScanner::BuiltInFamilies()) {
        auto* section = dynamic_cast<DetectorState::Section*>(scanner.DetectorFor(kind));
        VolumeFakes::MemoryStream stream;
        if (section && section->SaveState(&stream))
            lines << QStringLiteral("section of %1: %2").arg(kind).arg(QString::fromLatin1(stream.bytes.toHex()));
    }
    return lines;
}

void PrintTo(const Case& c, std::ostream* out)
{
    *out << (c.mode.quick ? c.disk.quickImage : c.disk.image) << ", " << c.mode.name;
}

class ScanReadAheadTest : public ::testing::TestWithParam<Case> {
protected:
    void TearDown() override { DeepScanRanges::SetReaderLimit(0); }
};

} // namespace

TEST_P(ScanReadAheadTest, FindsWhatOneReaderFinds)
{
    const Case& c = GetParam();
    const char* name = c.mode.quick ? c.disk.quickImage : c.disk.image;
    const QString image = FsFixtures::ScriptFixture(c.disk.script, QLatin1String(name), QLatin1String(c.disk.folder));
    TOOLKIT_REQUIRE(!image.isEmpty(), std::string(name) + " was not made (its tools are missing)");
    QTemporaryDir dir;
    QString scanned = image;
    if (c.mode.dense) {
        scanned = dir.filePath(QStringLiteral("dense.img"));
        ASSERT_FALSE(
            FsFixtures::RunTool(QStringLiteral("cp"), {QStringLiteral("--sparse=never"), image, scanned}).isNull());
    }
    const QStringList single = Outcome(scanned, c.disk.sectorSize, c.mode, 1);
    ASSERT_FALSE(single.isEmpty());
    EXPECT_TRUE(single.first().startsWith(QLatin1String("volume")) || single.first().startsWith(QLatin1String("hit")))
        << "the scan finds something on the disk";
    const QStringList ahead = Outcome(scanned, c.disk.sectorSize, c.mode, 4);
    EXPECT_EQ(ahead.join('\n').toStdString(), single.join('\n').toStdString());
}

INSTANTIATE_TEST_SUITE_P(LostDisks, ScanReadAheadTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.disk.name) + "_" + info.param.mode.name;
                         });
