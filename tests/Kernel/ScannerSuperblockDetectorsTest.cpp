// The raw-scan detectors of ReFS, Btrfs, XFS and JFS on disks without a
// partition table: mkfs-made file systems (and the tests' ReFS writer's
// volumes) at odd sectors, intact and with their first superblock or primary
// boot sector damaged. blkid named each family at its start before the damage;
// the families' own tools listed the superblock copies.

#include "ScanDeviceSupport.h"

#include "DiscoveryTestSupport.h"
#include "FS/Btrfs/CScannerBtrFS.h"
#include "FS/Btrfs/CVolumeBtrFS.h"
#include "FS/JFS/CScannerJFS.h"
#include "FS/JFS/CVolumeJFS.h"
#include "FS/ReFS/CScannerReFS.h"
#include "FS/ReFS/CVolumeReFS.h"
#include "FS/XFS/CScannerXFS.h"
#include "FS/XFS/CVolumeXFS.h"
#include "CEntry.h"
#include "FileSystemFixtures.h"
#include "HFS/HfsFixtures.h"
#include "VolumeTestFakes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace ScanTest;

namespace {

QString CowFixture(const QString& name)
{
    return FsFixtures::ScriptFixture("make_lost_cow_fixtures.sh", name);
}

struct Placed {
    quint64 start = 0;
    quint64 sectors = 0;
    QString blkidType;
};

// Where the fixture script put a family, and what blkid called it there.
Placed PlacedAt(const QString& family)
{
    QFile file(CowFixture(QStringLiteral("lost-cow.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() == 4 && QString::fromLatin1(f[0]) == family)
            return {f[1].toULongLong(), f[2].toULongLong(), QString::fromLatin1(f[3])};
    }
    return {};
}

std::unique_ptr<CScanner> FamilyScanner(CDevice* device, int kind, bool quick = false)
{
    return std::make_unique<CScanner>(device, QVector<quint64>{0}, QVector<quint64>{device->GetTotalSectors()},
                                      QVector<int>{kind}, quick, false, nullptr, QVector<int>{}, QString(), false);
}

void RunToEnd(CScanner* scanner)
{
    Thread_ScanDevice* job = Thread_ScanDevice::Start(scanner);
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(TestUtil::WaitFor([job] { return job->isFinished(); }, 120000));
    QCoreApplication::processEvents();
}

QVector<CVolume*> FoundOfKind(CScanner* scanner, int kind)
{
    QVector<CVolume*> found;
    for (unsigned i = 0; i < scanner->GetFoundVolumeCount(); ++i)
        if (scanner->GetFoundVolume(int(i))->GetFileSystemType() == kind)
            found.append(scanner->GetFoundVolume(int(i)));
    return found;
}

// Path -> md5 of the live files below the folder.
QMap<QString, QByteArray> Files(CEntry* root)
{
    QMap<QString, QByteArray> files;
    HfsFixtures::Walk(root, QString(), [&files](CEntry* entry, const QString& path) {
        if (!(entry->GetAttributes() & (AttrDirectory | AttrDeleted | AttrNotPublic | AttrVirtual)))
            files[path] = FsFixtures::Md5(FsFixtures::ReadEntry(entry));
    });
    return files;
}

#define COW_REQUIRE_FIXTURE(path, name)                                                                         \
    const QString path = CowFixture(QStringLiteral(name));                                                     \
    TOOLKIT_REQUIRE(!path.isEmpty(), std::string(name) + " was not made (tools missing)")

// The size a found volume has: what the file system announces. A JFS
// aggregate leaves its log outside, at the end of what mkfs was given.
quint64 AnnouncedSectors(const QString& family, const Placed& placed)
{
    if (family != QLatin1String("jfs"))
        return placed.sectors;
    QFile file(CowFixture(QStringLiteral("lost-jfs.img")));
    if (!file.open(QIODevice::ReadOnly) || !file.seek(qint64(placed.start * 512 + 0x8000 + 8)))
        return 0;
    return StateBytes::Get(file.read(8).constData(), 8);
}

// The family is found at the sector where it was put, the intact form and the
// damaged one alike, with the size the file system announces; blkid named
// the family there before the damage.
void ExpectFoundAtTrueStart(const char* family, int kind, const char* blkid, const char* damagedName)
{
    SCOPED_TRACE(family);
    const QString intact = CowFixture(QStringLiteral("lost-%1.img").arg(QLatin1String(family)));
    const QString damaged = CowFixture(QLatin1String(damagedName));
    ASSERT_FALSE(intact.isEmpty() || damaged.isEmpty());
    const Placed placed = PlacedAt(QLatin1String(family));
    ASSERT_NE(placed.start, 0u);
    EXPECT_EQ(placed.blkidType, QLatin1String(blkid));
    for (const QString& image : {intact, damaged}) {
        SCOPED_TRACE(image.toStdString());
        CRoot root;
        CDevice* device = Disk::OpenImage(&root, image);
        ASSERT_NE(device, nullptr);
        auto scanner = FamilyScanner(device, kind);
        // The scanner node seeks the family, and the scanner makes its detector.
        EXPECT_TRUE(CScanner::BuiltInFamilies().contains(kind));
        ASSERT_NE(scanner->DetectorFor(kind), nullptr);
        RunToEnd(scanner.get());
        const QVector<CVolume*> found = FoundOfKind(scanner.get(), kind);
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found[0]->GetFirstSector(), placed.start);
        EXPECT_EQ(found[0]->GetTotalSectors(), AnnouncedSectors(QLatin1String(family), placed));
        EXPECT_NE(found[0]->GetRootEntry(), nullptr);
    }
}

} // namespace

TEST(ScannerSuperblockImages, ReFSIsFoundAtItsTrueStart)
{
    COW_REQUIRE_FIXTURE(v1, "lost-refs-v1.img");
    ExpectFoundAtTrueStart("refs-v1", FsReFS, "ReFS", "lost-refs-v1-boot.img");
    ExpectFoundAtTrueStart("refs-v3", FsReFS, "ReFS", "lost-refs-v3-boot.img");
}

TEST(ScannerSuperblockImages, BtrfsIsFoundAtItsTrueStart)
{
    COW_REQUIRE_FIXTURE(image, "lost-btrfs.img");
    ExpectFoundAtTrueStart("btrfs", FsBtrfs, "btrfs", "lost-btrfs-sb0.img");
}

TEST(ScannerSuperblockImages, XfsIsFoundAtItsTrueStart)
{
    COW_REQUIRE_FIXTURE(image, "lost-xfs.img");
    ExpectFoundAtTrueStart("xfs", FsXfs, "xfs", "lost-xfs-sb0.img");
}

TEST(ScannerSuperblockImages, JfsIsFoundAtItsTrueStart)
{
    COW_REQUIRE_FIXTURE(image, "lost-jfs.img");
    ExpectFoundAtTrueStart("jfs", FsJfs, "jfs", "lost-jfs-sb0.img");
}

// The found ReFS volume reads like the writer's manifest, from its primary
// boot sector or, with that damaged, from the copy in its last sector.
TEST(ScannerSuperblockImages, TheFoundReFSVolumeIsBrowsable)
{
    for (const char* version : {"v1", "v3"}) {
        SCOPED_TRACE(version);
        COW_REQUIRE_FIXTURE(manifestPath, "lost-refs-v3.json");
        const QString name = QStringLiteral("lost-refs-%1").arg(QLatin1String(version));
        const QJsonObject manifest
            = QJsonDocument::fromJson(HfsFixtures::ReadFile(CowFixture(name + QStringLiteral(".json")))).object();
        QMap<QString, QByteArray> expected;
        const QJsonObject files = manifest.value(QStringLiteral("files")).toObject();
        for (auto it = files.begin(); it != files.end(); ++it)
            expected[it.key()] = it.value().toString().toLatin1();
        ASSERT_FALSE(expected.isEmpty());
        for (const QString& suffix : {QString(), QStringLiteral("-boot")}) {
            SCOPED_TRACE(suffix.toStdString());
            CRoot root;
            CDevice* device = Disk::OpenImage(&root, CowFixture(name + suffix + QStringLiteral(".img")));
            ASSERT_NE(device, nullptr);
            auto scanner = FamilyScanner(device, FsReFS);
            RunToEnd(scanner.get());
            const QVector<CVolume*> found = FoundOfKind(scanner.get(), FsReFS);
            ASSERT_EQ(found.size(), 1);
            auto* volume = static_cast<CVolumeReFS*>(found[0]);
            EXPECT_EQ(volume->GetLabel(), manifest.value(QStringLiteral("label")).toString());
            EXPECT_EQ(Files(volume->GetRootEntry()), expected);
            quint64 passed = 0;
            volume->GetQualityGrade(&passed, nullptr);
            EXPECT_EQ(bool(passed & CVolumeReFS::BootValid), suffix.isEmpty());
            EXPECT_TRUE(passed & CVolumeReFS::CopyValid);
        }
    }
}

// Btrfs: the copies are those dump-super listed; a copy found again joins its
// candidate, and the scan is never moved on.
TEST(ScannerSuperblockImages, BtrfsCandidatesHoldTheCopiesDumpSuperLists)
{
    COW_REQUIRE_FIXTURE(intact, "lost-btrfs.img");
    COW_REQUIRE_FIXTURE(damaged, "lost-btrfs-sb0.img");
    QVector<quint64> copies;
    for (const QByteArray& line : HfsFixtures::ReadFile(CowFixture(QStringLiteral("lost-btrfs.copies"))).split('\n'))
        if (!line.isEmpty())
            copies.append(line.toULongLong());
    ASSERT_EQ(copies, (QVector<quint64>{0x10000, 0x4000000}));
    const quint64 start = PlacedAt(QStringLiteral("btrfs")).start * 512;

    const struct {
        const QString& image;
        int offered;   // the copy the detector is shown
        quint32 copiesFound;
    } cases[] = {{intact, 0, 2}, {intact, 1, 2}, {damaged, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offered);
        CRoot root;
        CDevice* device = Disk::OpenImage(&root, c.image);
        ASSERT_NE(device, nullptr);
        auto scanner = FamilyScanner(device, FsBtrfs);
        CScannerBtrFS detector(scanner.get());
        const quint64 at = start + copies[c.offered];
        char sector[512];
        int error = 0;
        ASSERT_TRUE(device->ReadBytes(at, 512, sector, &error));
        for (int twice = 0; twice < 2; ++twice) {
            quint64 skip = 99;
            EXPECT_TRUE(detector.ScanSector(at / 512, FsUnknown, false, sector, &skip));
            EXPECT_EQ(skip, 0u);
        }
        const QVector<BtrFSScanRecord> candidates = detector.Candidates();
        ASSERT_EQ(candidates.size(), 1);
        const BtrFSScanRecord& r = candidates[0];
        EXPECT_EQ(r.byteOffset, start);
        EXPECT_EQ(r.copyIndex, c.offered);
        EXPECT_EQ(r.copiesFound, c.copiesFound);
        EXPECT_EQ(r.copiesFitting, 2);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(r.copyPositions[i], i == c.offered || c.copiesFound == 2 ? start + copies[i] : 0u);
        ASSERT_NE(r.volume, nullptr);
        EXPECT_EQ(r.volume->GetLabel(), QStringLiteral("lostbtr"));
        EXPECT_EQ(r.grade, c.copiesFound == 2 ? HealthExcellent : HealthVeryGood) << int(r.grade);
        EXPECT_EQ(scanner->GetFoundVolumeCount(), 1u) << "reported once";
        EXPECT_EQ(scanner->GetMetadataHitCount(), 2u) << "a hit per offer the scan did not record";
    }
}

// XFS: a group's superblock with its AGF and AGI gives the start group
// lengths before it; another group's volume waits for the third sighting and
// then confirms the primary superblock; an AGF of another group is refused.
TEST(ScannerSuperblockImages, XfsGroupsGiveTheStartAndTheThirdSightingBuilds)
{
    COW_REQUIRE_FIXTURE(intact, "lost-xfs.img");
    COW_REQUIRE_FIXTURE(damaged, "lost-xfs-sb0.img");
    const quint64 start = PlacedAt(QStringLiteral("xfs")).start;
    const QList<QByteArray> groups = HfsFixtures::ReadFile(CowFixture(QStringLiteral("lost-xfs.copies"))).split('\n');
    ASSERT_GE(groups.size(), 4);
    // Every group's superblock names the same group length.
    const QRegularExpression length(QStringLiteral("agblocks = (\\d+) blocksize = (\\d+)"));
    const QRegularExpressionMatch m = length.match(QString::fromLatin1(groups[3]));
    ASSERT_TRUE(m.hasMatch());
    EXPECT_TRUE(groups[0].startsWith(m.captured(0).toLatin1()));
    const quint64 groupSectors = m.captured(1).toULongLong() * m.captured(2).toULongLong() / 512;

    for (const QString& image : {intact, damaged}) {
        SCOPED_TRACE(image.toStdString());
        CRoot root;
        CDevice* device = Disk::OpenImage(&root, image);
        auto scanner = FamilyScanner(device, FsXfs);
        CScannerXFS detector(scanner.get());
        char sector[512];
        int error = 0;
        for (int sighting = 1; sighting <= 3; ++sighting) {
            const quint64 at = start + 3 * groupSectors;
            ASSERT_TRUE(device->ReadSectors(at, 1, sector, &error));
            quint64 skip = 0;
            detector.ScanSector(at, FsXfs, false, sector, &skip);
            EXPECT_EQ(skip, 0u) << "another group's superblock does not move the scan";
            const QVector<XfsScanRecord> candidates = detector.Candidates();
            ASSERT_EQ(candidates.size(), 1);
            EXPECT_EQ(candidates[0].firstSector, start);
            EXPECT_EQ(candidates[0].agNumber, 3);
            EXPECT_EQ(candidates[0].copiesSeen, quint32(sighting));
            EXPECT_EQ(candidates[0].volume != nullptr, sighting == 3);
            if (sighting == 3) {
                EXPECT_EQ(candidates[0].primaryPosition, image == intact ? qint64(start * 512) : -1);
            }
        }
        EXPECT_EQ(scanner->GetMetadataHitCount(), 0u) << "the scan had recorded these";
    }

    // Group 0 builds at once; quick mode moves past the whole file system.
    CRoot root;
    CDevice* device = Disk::OpenImage(&root, intact);
    for (bool quick : {false, true}) {
        auto scanner = FamilyScanner(device, FsXfs, quick);
        CScannerXFS detector(scanner.get());
        char sector[512];
        int error = 0;
        ASSERT_TRUE(device->ReadSectors(start, 1, sector, &error));
        quint64 skip = 0;
        detector.ScanSector(start, FsUnknown, false, sector, &skip);
        ASSERT_EQ(detector.Candidates().size(), 1);
        EXPECT_NE(detector.Candidates()[0].volume, nullptr);
        EXPECT_EQ(skip, quick ? start + PlacedAt(QStringLiteral("xfs")).sectors : start + 3);
        EXPECT_EQ(scanner->GetMetadataHitCount(), 1u);
    }

    // The AGF of group 1 behind group 3's superblock: not taken.
    const QString patched = QFileInfo(intact).path() + QStringLiteral("/lost-xfs-agf.img");
    QFile::remove(patched);
    ASSERT_FALSE(FsFixtures::RunTool(QStringLiteral("cp"), {"--sparse=always", intact, patched}).isNull());
    {
        QFile file(patched);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(qint64((start + 3 * groupSectors + 1) * 512 + 8 + 3)));
        ASSERT_EQ(file.write("\x01", 1), 1);
    }
    {
        CRoot patchedRoot;
        CDevice* other = Disk::OpenImage(&patchedRoot, patched);
        auto scanner = FamilyScanner(other, FsXfs);
        CScannerXFS detector(scanner.get());
        char sector[512];
        int error = 0;
        ASSERT_TRUE(other->ReadSectors(start + 3 * groupSectors, 1, sector, &error));
        quint64 skip = 0;
        detector.ScanSector(start + 3 * groupSectors, FsXfs, false, sector, &skip);
        EXPECT_TRUE(detector.Candidates().isEmpty());
    }
    QFile::remove(patched);
}

// JFS: a superblock is followed as the primary and as the secondary copy.
// The intact disk confirms the primary by its secondary at once; with the
// primary gone, the secondary's place is confirmed by the inode tables and the
// shifted place stays a candidate without a volume.
TEST(ScannerSuperblockImages, JfsFollowsBothPlacesOfASuperblock)
{
    COW_REQUIRE_FIXTURE(intact, "lost-jfs.img");
    COW_REQUIRE_FIXTURE(damaged, "lost-jfs-sb0.img");
    const Placed placed = PlacedAt(QStringLiteral("jfs"));
    const quint64 start = placed.start;
    const struct {
        const QString& image;
        quint64 offset;   // of the superblock offered
        QVector<quint64> starts;   // of the candidates, in order
        quint64 built;   // the candidate start with a volume
        quint64 skip;
    } cases[] = {
        // Primary offered: S would start before the primary's place by 28 KiB, P is confirmed.
        {intact, 0x8000, {start}, start, start + 64 + 8},
        {damaged, 0xF000, {start, start + 0x7000 / 512}, start, start + 120 + 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        CRoot root;
        CDevice* device = Disk::OpenImage(&root, c.image);
        auto scanner = FamilyScanner(device, FsJfs);
        CScannerJFS detector(scanner.get());
        const quint64 at = start + c.offset / 512;
        char sector[512];
        int error = 0;
        ASSERT_TRUE(device->ReadSectors(at, 1, sector, &error));
        quint64 skip = 0;
        detector.ScanSector(at, FsJfs, false, sector, &skip);
        const QVector<JfsScanRecord> candidates = detector.Candidates();
        QVector<quint64> starts;
        for (const JfsScanRecord& r : candidates) {
            starts.append(r.firstSector);
            EXPECT_EQ(r.volume != nullptr, r.firstSector == c.built) << r.firstSector;
            if (r.volume) {
                EXPECT_EQ(r.sectorCount, AnnouncedSectors(QStringLiteral("jfs"), placed));
                EXPECT_EQ(r.volume->GetLabel(), QStringLiteral("lostjfs"));
            }
        }
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(skip, c.skip);
        EXPECT_EQ(scanner->GetFoundVolumeCount(), 1u);
    }
    // A superblock at device byte 0x8000 cannot be a secondary copy: the
    // file system's first 128 KiB at the start of a sparse disk of its size.
    QFile file(intact);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(file.seek(qint64(start * 512)));
    const QByteArray head = file.read(0x20000);
    QTemporaryDir dir;
    QFile disk(dir.filePath(QStringLiteral("jfs-at-0.img")));
    ASSERT_TRUE(disk.open(QIODevice::WriteOnly) && disk.resize(qint64(placed.sectors * 512)));
    ASSERT_EQ(disk.write(head), head.size());
    disk.close();
    CRoot root;
    CDevice* device = Disk::OpenImage(&root, disk.fileName());
    ASSERT_NE(device, nullptr);
    auto scanner = FamilyScanner(device, FsJfs);
    CScannerJFS detector(scanner.get());
    quint64 skip = 0;
    detector.ScanSector(0x8000 / 512, FsJfs, false, head.constData() + 0x8000, &skip);
    ASSERT_EQ(detector.Candidates().size(), 1);
    EXPECT_EQ(detector.Candidates()[0].firstSector, 0u);
    EXPECT_EQ(detector.Candidates()[0].copy, 0);
}

// ReFS: a boot sector is tried where it lies and, failing that, as the copy
// in a volume's last sector; a build on request needs a boot sector there.
TEST(ScannerSuperblockImages, ReFSBootSectorsAndBuildsOnRequest)
{
    COW_REQUIRE_FIXTURE(image, "lost-refs-v3.img");
    const Placed placed = PlacedAt(QStringLiteral("refs-v3"));
    CRoot root;
    CDevice* device = Disk::OpenImage(&root, image);
    auto scanner = FamilyScanner(device, FsReFS);
    char boot[2048];
    int error = 0;
    ASSERT_TRUE(device->ReadSectors(placed.start, 4, boot, &error));
    {
        CScannerReFS detector(scanner.get());
        quint64 skip = 0;
        // Another kind is not looked at; a boot sector elsewhere mounts nothing.
        EXPECT_TRUE(detector.ScanSector(placed.start, FsNtfs, false, boot, &skip));
        EXPECT_TRUE(detector.ScanSector(placed.start + 1, FsReFS, false, boot, &skip));
        EXPECT_TRUE(detector.Volumes().isEmpty());
        EXPECT_EQ(skip, 0u);
        // The copy in the last sector stands for the volume's start.
        EXPECT_TRUE(detector.ScanSector(placed.start + placed.sectors - 1, FsReFS, false, boot, &skip));
        ASSERT_EQ(detector.Volumes().size(), 1);
        EXPECT_EQ(detector.Volumes()[0]->GetFirstSector(), placed.start);
        EXPECT_EQ(skip, placed.start + placed.sectors);
        // Once known, the start is not mounted again.
        EXPECT_TRUE(detector.ScanSector(placed.start, FsReFS, false, boot, &skip));
        EXPECT_EQ(detector.Volumes().size(), 1);

        VolumeFakes::MemoryStream stream;
        ASSERT_TRUE(detector.SaveState(&stream));
        EXPECT_EQ(StateBytes::Get(stream.bytes.constData(), 4), 1u);
        EXPECT_EQ(StateBytes::Get(stream.bytes.constData() + 4, 8), placed.start);
        EXPECT_EQ(StateBytes::Get(stream.bytes.constData() + 12, 8), placed.sectors);
        VolumeFakes::MemoryStream full;
        full.failWritesAfter = 12;
        EXPECT_FALSE(detector.SaveState(&full));
    }
    EXPECT_EQ(scanner->BuildVolume(FsReFS, placed.start + 1, placed.sectors), nullptr);
    CVolume* built = scanner->BuildVolume(FsReFS, placed.start, placed.sectors);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->GetFirstSector(), placed.start);
    EXPECT_EQ(scanner->GetFoundVolumeCount(), 2u);
}

// The superblock detectors build nothing on request, and their state sections
// open with the device's geometry and the candidate count; a failed write
// stops them.
TEST(ScannerSuperblockImages, StateSectionsAndBuildsOnRequest)
{
    COW_REQUIRE_FIXTURE(image, "lost-btrfs.img");
    CRoot root;
    CDevice* device = Disk::OpenImage(&root, image);
    auto scanner = std::make_unique<CScanner>(device, QVector<quint64>{0}, QVector<quint64>{device->GetTotalSectors()},
                                              QVector<int>{FsBtrfs, FsXfs, FsJfs}, false, false, nullptr,
                                              QVector<int>{}, QString(), false);
    RunToEnd(scanner.get());
    const struct {
        int kind;
        quint8 form;
        int candidates;
        bool trailer;
    } cases[] = {{FsBtrfs, 17, 1, false}, {FsXfs, 1, 0, true}, {FsJfs, 1, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(scanner->BuildVolume(c.kind, 2049, 1000), nullptr);
        CScanDetector* detector = scanner->DetectorFor(c.kind);
        ASSERT_NE(detector, nullptr);
        VolumeFakes::MemoryStream stream;
        bool saved = false;
        if (c.kind == FsBtrfs)
            saved = static_cast<CScannerBtrFS*>(detector)->SaveState(&stream);
        else if (c.kind == FsXfs)
            saved = static_cast<CScannerXFS*>(detector)->SaveState(&stream);
        else
            saved = static_cast<CScannerJFS*>(detector)->SaveState(&stream);
        ASSERT_TRUE(saved);
        const char* b = stream.bytes.constData();
        EXPECT_EQ(quint8(b[0]), c.form);
        EXPECT_EQ(StateBytes::Get(b + 1, 8), device->GetTotalSize());
        EXPECT_EQ(StateBytes::Get(b + 9, 4), 512u);
        EXPECT_EQ(quint8(b[13]), 9);
        EXPECT_EQ(StateBytes::Get(b + 14, 8), device->GetTotalSectors() - 1) << "the last sector offered";
        EXPECT_EQ(StateBytes::Get(b + 22, 4), quint64(c.candidates));
        EXPECT_EQ(detector->GetCandidateCount(), c.candidates);
        if (c.trailer) {
            EXPECT_EQ(stream.bytes.size(), 26 + 8);
        }
        VolumeFakes::MemoryStream full;
        full.failWritesAfter = 20;
        const bool failed = c.kind == FsBtrfs ? static_cast<CScannerBtrFS*>(detector)->SaveState(&full)
                            : c.kind == FsXfs ? static_cast<CScannerXFS*>(detector)->SaveState(&full)
                                              : static_cast<CScannerJFS*>(detector)->SaveState(&full);
        EXPECT_FALSE(failed);
    }
}
