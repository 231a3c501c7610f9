// The FAT and exFAT raw-scan detectors: the candidates they take from boot
// sectors and their backups, the checks that grade them, the volumes built on
// request, a scan of a disk whose partition table (and then two main boot
// sectors) were zeroed, against mmls, testdisk, fls and icat, and disks full
// of copies of one volume, with the limit of candidates they meet.

#include "ScanDeviceSupport.h"
#include "TestdiskSupport.h"

#include "DiscoveryTestSupport.h"
#include "FS/EXFAT/CScannerEXFAT.h"
#include "FS/FAT/CScannerFAT.h"
#include "CEntry.h"
#include "FileSystemFixtures.h"
#include "FileSystemRecognition.h"
#include "Structures/ByteReader.h"
#include "VolumeFixtures.h"
#include "VolumeTestFakes.h"
#include "Structures/ExfatBootSector.h"
#include "Structures/FatBootSector.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace ScanTest;

namespace {

QString LostFixture(const QString& name)
{
    return FsFixtures::ScriptFixture("make_lost_fat_fixtures.sh", name);
}

struct Planted {
    quint64 start, length;
    int kind;
};

// The FAT and exFAT partitions mmls listed before the table was zeroed.
QVector<Planted> PlantedVolumes()
{
    QFile file(LostFixture(QStringLiteral("lost-fat.mmls")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QVector<Planted> planted;
    const QRegularExpression row(QStringLiteral("^\\d+:\\s+\\d+:\\d+\\s+(\\d+)\\s+(\\d+)\\s+(\\d+)\\s+(.*)$"),
                                 QRegularExpression::MultilineOption);
    auto it = row.globalMatch(QString::fromUtf8(file.readAll()));
    while (it.hasNext()) {
        const auto m = it.next();
        const QString what = m.captured(4);
        const int kind = what.contains(QLatin1String("exFAT"))   ? FsExFat
                         : what.contains(QLatin1String("FAT32")) ? FsFat32
                         : what.contains(QLatin1String("FAT"))   ? FsFat
                                                                 : FsUnknown;
        planted.append({m.captured(1).toULongLong(), m.captured(3).toULongLong(), kind});
    }
    return planted;
}

std::unique_ptr<CScanner> FamiliesScanner(CDevice* device, bool quick = false, bool skipFound = false)
{
    return std::make_unique<CScanner>(device, QVector<quint64>{0}, QVector<quint64>{device->GetTotalSectors()},
                                      QVector<int>{FsFat, FsFat32, FsExFat}, quick, skipFound, nullptr,
                                      QVector<int>{}, QString(), false);
}

void RunToEnd(CScanner* scanner)
{
    Thread_ScanDevice* job = Thread_ScanDevice::Start(scanner);
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(TestUtil::WaitFor([job] { return job->isFinished(); }, 120000));
    QCoreApplication::processEvents();
}

// The found volume at the sector whose every expected check passed.
CVolume* GoodVolumeAt(CScanner* scanner, quint64 first)
{
    for (unsigned i = 0; i < scanner->GetFoundVolumeCount(); ++i) {
        CVolume* volume = scanner->GetFoundVolume(int(i));
        if (volume->GetFirstSector() == first && volume->GetQualityGrade(nullptr, nullptr) == 8)
            return volume;
    }
    return nullptr;
}

// "r path" lines of the entries below the folder, metadata left out.
void ListTree(CEntry* folder, const QString& prefix, QHash<QString, CEntry*>* files, QStringList* lines)
{
    for (int i = 0; i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        if (child->GetAttributes() & (AttrNotPublic | AttrVirtual))
            continue;
        const QString path = prefix + child->GetDisplayName();
        const bool isFolder = child->GetAttributes() & AttrDirectory;
        *lines << QStringLiteral("%1 %2%3")
                      .arg(isFolder ? "d" : "r", child->GetAttributes() & AttrDeleted ? "* " : "", path);
        if (isFolder)
            ListTree(child, path + QLatin1Char('/'), files, lines);
        else
            files->insert(path, child);
    }
}

// fls -r -p in the same form, its own metadata names left out; inodes by path.
QStringList FlsLines(const QString& image, quint64 offset, QHash<QString, QString>* inodes)
{
    const QString output = QString::fromUtf8(
        FsFixtures::RunTool(QStringLiteral("fls"), {"-o", QString::number(offset), "-r", "-p", image}));
    static const QRegularExpression line(QStringLiteral("^\\S/(\\S) (\\* )?(\\d+)(?:\\(realloc\\))?:\\t(.*)$"));
    QStringList lines;
    for (const QString& text : output.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch() || m.captured(4).startsWith(QLatin1Char('$'))
            || m.captured(4).contains(QLatin1String("(Volume Label Entry)")))
            continue;
        lines << QStringLiteral("%1 %2%3").arg(m.captured(1), m.captured(2), m.captured(4));
        if (m.captured(1) == QLatin1String("r"))
            inodes->insert(m.captured(4), m.captured(3));
    }
    lines.sort();
    return lines;
}

} // namespace

namespace {

QByteArray Fat32Boot()
{
    QByteArray boot(512, '\0');
    FAT_BuildBootSector(boot.data(), FsFat32, 0, 70000, 255, 63, 512, DeviceKindFixed, 0,
                        QDateTime::fromSecsSinceEpoch(1700000000), QStringLiteral("LOST"));
    return boot;
}

QByteArray Fat16Boot()
{
    QByteArray boot(512, '\0');
    FAT_BuildBootSector(boot.data(), FsFat, 0, 20000, 255, 63, 512, DeviceKindFixed, 255,
                        QDateTime::fromSecsSinceEpoch(1700000000), QStringLiteral("SMALL"));
    return boot;
}

QByteArray ExfatBoot(quint8 fats = 1)
{
    QByteArray boot(512, '\0');
    quint32 bitmap = 0, upcase = 0;
    EXFAT_BuildBootSector(boot.data(), 0, 40000, 512, DeviceKindFixed, 255, &bitmap, &upcase);
    boot[110] = char(fats);
    return boot;
}

QVector<quint64> Positions(const QVector<CScannerFAT::Candidate>& candidates)
{
    QVector<quint64> positions;
    for (const auto& c : candidates)
        positions.append(c.position);
    return positions;
}

QVector<quint64> Positions(const QVector<CScannerEXFAT::Candidate>& candidates)
{
    QVector<quint64> positions;
    for (const auto& c : candidates)
        positions.append(c.position);
    return positions;
}

// A scanner of the families over the in-memory disk and its two detectors.
struct Families {
    explicit Families(ScanDisk& disk, QVector<int> kinds = {FsFat, FsFat32, FsExFat})
        : scanner(disk.device, {0}, {disk.device->GetTotalSectors()}, kinds, false, false, nullptr, {}, QString(),
                  false),
          fat(dynamic_cast<CScannerFAT*>(scanner.DetectorFor(FsFat))),
          exfat(dynamic_cast<CScannerEXFAT*>(scanner.DetectorFor(FsExFat)))
    {
    }
    CScanner scanner;
    CScannerFAT* fat;
    CScannerEXFAT* exfat;
};

} // namespace

// A FAT32 boot sector also stands for a main one its backup value before it,
// unless that lies at sector 0 or below or a candidate stands there; a boot
// sector of a kind not sought, or offered as the other kind, is passed over.
TEST(ScannerFatDetector, CandidatesFromBootSectorsAndTheirBackups)
{
    const QByteArray fat32 = Fat32Boot();
    const QByteArray fat16 = Fat16Boot();
    ASSERT_EQ(DetectFileSystem(fat32.constData(), 512), FsFat32);
    ASSERT_EQ(DetectFileSystem(fat16.constData(), 512), FsFat);
    ASSERT_EQ(ByteReader(fat32).LE16(50), 6);
    struct Offer {
        quint64 sector;
        int kind;
        const QByteArray* boot;
    };
    const struct {
        const char* name;
        QVector<int> kinds;
        QVector<Offer> offers;
        QVector<quint64> positions;
    } cases[] = {
        {"backup at 38 stands for 32", {FsFat32}, {{38, FsFat32, &fat32}}, {38, 32}},
        {"backup at 6 would stand for 0", {FsFat32}, {{6, FsFat32, &fat32}}, {6}},
        {"main seen before its backup", {FsFat32}, {{100, FsFat32, &fat32}, {106, FsFat32, &fat32}}, {100, 94, 106}},
        {"FAT16 offered as FAT32", {FsFat, FsFat32}, {{50, FsFat32, &fat16}}, {50}},
        {"FAT16 not sought", {FsFat32}, {{50, FsFat, &fat16}}, {}},
        {"FAT32 not sought", {FsFat}, {{50, FsFat32, &fat32}}, {}},
        {"FAT16 sought", {FsFat}, {{50, FsFat, &fat16}}, {50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScanDisk disk(1000);
        Families families(disk, c.kinds);
        ASSERT_NE(families.fat, nullptr);
        for (const Offer& offer : c.offers) {
            quint64 skip = 0;
            EXPECT_TRUE(families.fat->ScanSector(offer.sector, offer.kind, false, offer.boot->constData(), &skip));
        }
        EXPECT_EQ(Positions(families.fat->Candidates()), c.positions);
    }

    // The candidate derived from a backup: its checks and its FAT positions.
    ScanDisk disk(1000);
    Families families(disk);
    quint64 skip = 0;
    families.fat->ScanSector(38, FsFat32, false, fat32.constData(), &skip);
    const auto candidates = families.fat->Candidates();
    ASSERT_EQ(candidates.size(), 2);
    const ByteReader b(fat32);
    EXPECT_EQ(candidates[0].backupSector, 44u);
    EXPECT_EQ(candidates[0].expected, 0x7Fu);
    EXPECT_EQ(candidates[0].firstFat, 38u + b.LE16(14));
    EXPECT_EQ(candidates[1].passed & 0x03, 0x02u);
    EXPECT_EQ(candidates[1].backupSector, 0u);
    EXPECT_EQ(candidates[1].firstFat, 32u + b.LE16(14));
    EXPECT_EQ(candidates[1].rootSector, candidates[1].firstFat + 2ull * b.LE32(36));
    EXPECT_EQ(candidates[1].label.trimmed(), QStringLiteral("LOST"));
    EXPECT_EQ(skip, 32 + candidates[1].sectorCount);
    // Whatever mounted over the disk's filler bytes is graded as far from whole.
    for (unsigned i = 0; i < families.scanner.GetFoundVolumeCount(); ++i)
        EXPECT_LT(families.scanner.GetFoundVolume(int(i))->GetQualityGrade(nullptr, nullptr), 8);
}

// The volume is cut to whole clusters; no clusters at all leaves the data start.
TEST(ScannerFatDetector, SectorCountIsCutToWholeClusters)
{
    QByteArray boot = Fat16Boot();
    const ByteReader b(boot);
    const quint64 dataStart = b.LE16(17) * 32 / 512 + quint64(b.LE16(22)) * b.U8(16) + b.LE16(14);
    const quint64 total = b.LE16(19) ? b.LE16(19) : b.LE32(32);
    const quint64 cluster = b.U8(13);
    ScanDisk disk(1000);
    Families families(disk);
    quint64 skip = 0;
    families.fat->ScanSector(10, FsFat, false, boot.constData(), &skip);
    boot[13] = 0;
    families.fat->ScanSector(20, FsFat, false, boot.constData(), &skip);
    const auto candidates = families.fat->Candidates();
    ASSERT_EQ(candidates.size(), 2);
    EXPECT_EQ(candidates[0].sectorCount, dataStart + (total - dataStart) / cluster * cluster);
    EXPECT_EQ(candidates[1].sectorCount, dataStart);
    EXPECT_EQ(skip, 20 + dataStart);
}

TEST(ScannerFatDetector, ComparisonsAndFatHeads)
{
    const QByteArray boot = Fat32Boot();
    const struct {
        int at;
        quint64 result;
    } changes[] = {{-1, 0x46}, {100, 0x42}, {67, 0x02}, {28, 0x02}, {50, 0x02}, {13, 0}, {44, 0}, {510, 0}};
    for (const auto& c : changes) {
        QByteArray backup = boot;
        if (c.at >= 0)
            backup[c.at] = char(backup[c.at] ^ 0x01);
        EXPECT_EQ(CScannerFAT::CompareBackup(boot.constData(), backup.constData()), c.result) << c.at;
    }
    const struct {
        QByteArray head;
        int kind;
        quint8 media;
        bool good;
    } heads[] = {
        {QByteArray::fromHex("f8ffff0f ffffff0f"), FsFat32, 0xF8, true},
        {QByteArray::fromHex("f8ffffff ffffffff"), FsFat32, 0xF8, true},
        {QByteArray::fromHex("f0ffff0f ffffff0f"), FsFat32, 0xF8, false},
        {QByteArray::fromHex("f8ffff0f f8ffff0f"), FsFat32, 0xF8, false},
        {QByteArray::fromHex("f8ffff00 00000000"), FsFat, 0xF8, true},
        {QByteArray::fromHex("f0ffff00 00000000"), FsFat, 0xF0, true},
        {QByteArray::fromHex("f0ffff00 00000000"), FsFat, 0xF8, false},
    };
    for (const auto& h : heads)
        EXPECT_EQ(CScannerFAT::IsFatHead(h.head.constData(), h.kind, h.media), h.good) << h.head.toHex().constData();

    const QByteArray ex = ExfatBoot();
    const struct {
        int at;
        quint64 result;
    } exChanges[] = {{-1, 0x46}, {200, 0x42}, {100, 0x02}, {64, 0x02}, {3, 0x02}, {80, 0}, {109, 0}, {110, 0}};
    for (const auto& c : exChanges) {
        QByteArray backup = ex;
        if (c.at >= 0)
            backup[c.at] = char(backup[c.at] ^ 0x01);
        EXPECT_EQ(CScannerEXFAT::CompareBackup(ex.constData(), backup.constData()), c.result) << c.at;
    }
}

// A boot sector stands also for a main boot region twelve sectors before it,
// never for one at sector 0 or where a candidate stands.
TEST(ScannerExfatDetector, CandidatesFromBootSectorsAndTheirBackups)
{
    const QByteArray boot = ExfatBoot(2);
    const struct {
        const char* name;
        QVector<quint64> offers;
        QVector<quint64> positions;
    } cases[] = {
        {"at 12", {12}, {12}},
        {"at 2060", {2060}, {2060, 2048}},
        {"main at 2048 first", {2048, 2060}, {2048, 2036, 2060}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScanDisk disk(4000);
        Families families(disk);
        ASSERT_NE(families.exfat, nullptr);
        for (quint64 sector : c.offers) {
            quint64 skip = 0;
            EXPECT_TRUE(families.exfat->ScanSector(sector, FsExFat, false, boot.constData(), &skip));
        }
        EXPECT_EQ(Positions(families.exfat->Candidates()), c.positions);
    }
    ScanDisk disk(4000);
    Families families(disk);
    quint64 skip = 0;
    families.exfat->ScanSector(2060, FsExFat, false, boot.constData(), &skip);
    const auto candidates = families.exfat->Candidates();
    ASSERT_EQ(candidates.size(), 2);
    const ByteReader b(boot);
    EXPECT_EQ(candidates[0].expected, 0x7Fu);
    EXPECT_EQ(candidates[0].backupSector, 2072u);
    EXPECT_EQ(candidates[0].secondFat, candidates[0].firstFat + b.LE32(84));
    EXPECT_EQ(candidates[1].passed & 0x03, 0x02u);
    EXPECT_EQ(candidates[1].backupSector, 0u);
    EXPECT_EQ(candidates[1].firstFat, 2048u + b.LE32(80));
    EXPECT_EQ(candidates[1].rootSector, 2048u + b.LE32(88) + (quint64(b.LE32(96) - 2) << b.U8(109)));
    EXPECT_EQ(skip, 2048u + b.LE64(72));
}

namespace {

// A volume that mkfs made, as bytes; empty when the tool is missing.
QByteArray MadeVolume(const QStringList& mkfs, quint64 sectors)
{
    return FsFixtures::MadeImage(mkfs.first(), mkfs.mid(1) + QStringList{"IMAGE"}, sectors * 512);
}

void Plant(ScanDisk& disk, quint64 sector, const QByteArray& bytes)
{
    memcpy(disk.image->data.data() + sector * 512, bytes.constData(), size_t(bytes.size()));
}

} // namespace

// Built on request, a volume gets a boot sector made for its range when none
// is there; the FAT32 and exFAT builds always look for two FATs and one FAT.
TEST(ScannerFatDetector, BuildVolumeOnRequest)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    TOOLKIT_REQUIRE_TOOL("mkfs.exfat", "exfatprogs");
    const QByteArray fat16 = MadeVolume({"mkfs.fat", "-F", "16", "-n", "MADE"}, 20480);
    const QByteArray exfat = MadeVolume({"mkfs.exfat", "-L", "MADEX"}, 20480);
    ASSERT_FALSE(fat16.isEmpty());
    ASSERT_FALSE(exfat.isEmpty());
    ScanDisk disk(70000);
    Plant(disk, 100, fat16);
    Plant(disk, 30000, exfat);
    Families families(disk);

    CVolume* made = families.scanner.BuildVolume(FsFat, 100, 20480);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetFileSystemType(), FsFat);
    quint64 passed = 0, expected = 0;
    made->GetQualityGrade(&passed, &expected);
    EXPECT_EQ(passed, 0x39u);
    EXPECT_EQ(expected, 0x39u);

    // Nothing on the disk there: a boot sector is made, and the volume comes back all the same.
    CVolume* empty = families.scanner.BuildVolume(FsFat, 50000, 19000);
    ASSERT_NE(empty, nullptr);
    empty->GetQualityGrade(&passed, &expected);
    EXPECT_EQ(passed & 0x01, 0u);
    EXPECT_EQ(expected, 0x39u);
    // Too small for FAT32: no boot sector can be made, nothing is built.
    EXPECT_EQ(families.scanner.BuildVolume(FsFat32, 50000, 19000), nullptr);
    EXPECT_EQ(families.fat->Candidates().last().passed, passed);

    CVolume* ex = families.scanner.BuildVolume(FsExFat, 30000, 20480);
    ASSERT_NE(ex, nullptr);
    EXPECT_EQ(ex->GetFileSystemType(), FsExFat);
    ex->GetQualityGrade(&passed, &expected);
    EXPECT_EQ(expected, 0x6Fu);
    EXPECT_EQ(passed & 0x10, 0u);
    EXPECT_EQ(passed, 0x6Fu);
    EXPECT_EQ(ex->GetLabel(), QStringLiteral("MADEX"));

    // Two FATs announced: still no second-FAT check on request.
    QByteArray twoFats = families.exfat->Candidates().last().boot;
    twoFats[110] = 2;
    Plant(disk, 52000, twoFats);
    CVolume* two = families.scanner.BuildVolume(FsExFat, 52000, 16000);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(families.exfat->Candidates().last().passed & 0x10, 0u);
    EXPECT_EQ(families.scanner.GetFoundVolumeCount(), 4u);
    EXPECT_EQ(families.exfat->Volumes().size(), 0) << "only what a scan builds is the detector's";
}

// One unreadable sector in the block of a boot sector costs that sector
// alone: the rest of the block still reaches the detectors.
TEST(ScannerFatDetector, ABadSectorDoesNotHideItsBlock)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    const QByteArray fat16 = MadeVolume({"mkfs.fat", "-F", "16", "-n", "NEARBAD"}, 20480);
    ASSERT_FALSE(fat16.isEmpty());
    ScanDisk disk(24000);
    Plant(disk, 300, fat16);
    disk.image->bad = {40};
    Families families(disk);
    const ScanRun run = RunScan(disk, &families.scanner, [](const ActionEvent&) { return int(Ignore); });
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.actions.size(), 1);
    EXPECT_EQ(run.actions[0].position, 40u);
    EXPECT_EQ(run.actions[0].count, 1);
    CVolume* found = GoodVolumeAt(&families.scanner, 300);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetLabel(), QStringLiteral("NEARBAD"));
    EXPECT_EQ(found->GetFileSystemType(), FsFat);
    bool reported = false;
    for (const ScanDeviceEvent& event : run.finds)
        reported = reported || event.volume == found;
    EXPECT_TRUE(reported);
}

// Builds asked from another thread while a scan starts and runs: each is
// refused while the scan holds the scanner, none meets the detectors
// halfway (the sanitizer run watches the lists), and every one that was
// built is listed once.
TEST(ScannerFatDetector, BuildsFromAnotherThreadWhileScanning)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    const QByteArray fat16 = MadeVolume({"mkfs.fat", "-F", "16", "-n", "RACE"}, 20480);
    ASSERT_FALSE(fat16.isEmpty());
    ScanDisk disk(48000);
    for (quint64 at : {100, 24000})
        Plant(disk, at, fat16);
    Families families(disk);
    std::atomic<bool> stop{false};
    std::atomic<int> built{0};
    // Builds that began while the scan was on its way and still came back.
    std::atomic<int> midScan{0};
    const quint64 total = disk.device->GetTotalSectors();
    std::thread builder([&] {
        while (!stop) {
            const quint64 before = families.scanner.GetProgress(nullptr, nullptr);
            if (families.scanner.BuildVolume(FsFat, 24000, 20480)) {
                ++built;
                if (before > 0 && before < total)
                    ++midScan;
            }
            // Asks again at once while the scan is on its way.
            const quint64 now = families.scanner.GetProgress(nullptr, nullptr);
            if (now > 0 && now < total)
                std::this_thread::yield();
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // The builder is at work before the scan starts and until it ended.
    ASSERT_TRUE(TestUtil::WaitFor([&] { return built.load() > 0; }, 10000));
    Thread_ScanDevice* job = nullptr;
    ASSERT_TRUE(
        TestUtil::WaitFor([&] { return (job = Thread_ScanDevice::Start(&families.scanner)) != nullptr; }, 10000));
    // Held for a moment, so that a build is surely asked while the scan runs.
    job->SetPaused(true);
    EXPECT_EQ(families.scanner.BuildVolume(FsFat, 24000, 20480), nullptr) << "a build while the scan runs";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    job->SetPaused(false);
    ASSERT_TRUE(TestUtil::WaitFor([job] { return job->isFinished(); }, 60000));
    stop = true;
    builder.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(midScan.load(), 0);
    EXPECT_EQ(families.fat->Volumes().size(), 2);
    const unsigned volumes = families.scanner.GetFoundVolumeCount();
    QSet<CVolume*> distinct;
    for (unsigned i = 0; i < volumes; ++i)
        distinct.insert(families.scanner.GetFoundVolume(int(i)));
    EXPECT_EQ(unsigned(distinct.size()), volumes);
    EXPECT_EQ(volumes, unsigned(built.load() + families.fat->Volumes().size()));
    EXPECT_EQ(families.fat->Candidates().size(), built.load() + families.fat->Volumes().size());
}

namespace {

// The found volume at the sector that mounted as the kind; null when none.
CVolume* MountedAt(CScanner* scanner, quint64 first, int kind)
{
    for (unsigned i = 0; i < scanner->GetFoundVolumeCount(); ++i) {
        CVolume* volume = scanner->GetFoundVolume(int(i));
        if (volume->GetFirstSector() == first && volume->GetFileSystemType() == kind)
            return volume;
    }
    return nullptr;
}

} // namespace

// With the partition table zeroed, every FAT12, FAT16, FAT32 and exFAT volume
// mmls listed is found at its start, with every check passed; with the FAT32
// and exFAT main boot sectors zeroed as well, their backups stand in for
// them. What testdisk's deeper search finds is found too. The rebuilt trees
// list as fls lists them and every file reads as icat reads it.
TEST(ScannerFatImages, LostVolumesAgreeWithMmlsTestdiskAndTheSleuthKit)
{
    TOOLKIT_REQUIRE_TOOL("mmls", "sleuthkit");
    const QString intact = LostFixture(QStringLiteral("lost-fat.img"));
    const QString zeroedBoot = LostFixture(QStringLiteral("lost-fat-boot.img"));
    TOOLKIT_REQUIRE(!intact.isEmpty() && !zeroedBoot.isEmpty(), "the lost FAT disks were not made (tools missing)");
    const QVector<Planted> planted = PlantedVolumes();
    ASSERT_EQ(planted.size(), 4);
    QSet<int> kinds;
    for (const Planted& p : planted)
        kinds.insert(p.kind);
    ASSERT_EQ(kinds, QSet<int>({FsFat, FsFat32, FsExFat}));

    for (const QString& image : {intact, zeroedBoot}) {
        const bool bootZeroed = image == zeroedBoot;
        SCOPED_TRACE(image.toStdString());
        CRoot root;
        CDevice* device = Disk::OpenImage(&root, image);
        ASSERT_NE(device, nullptr);
        auto scanner = FamiliesScanner(device);
        QVector<CVolume*> reported;
        QObject context;
        QObject::connect(&root, &cRoot::kernelScanDevice, &context, [&reported](const ScanDeviceEvent& e) {
            if (e.volume)
                reported.append(e.volume);
        });
        RunToEnd(scanner.get());
        for (const Planted& p : planted) {
            SCOPED_TRACE(p.start);
            CVolume* volume = MountedAt(scanner.get(), p.start, p.kind);
            ASSERT_NE(volume, nullptr);
            EXPECT_TRUE(reported.contains(volume));
            EXPECT_LE(volume->GetTotalSectors(), p.length);
            EXPECT_GT(volume->GetTotalSectors(), p.length - 64);
            quint64 passed = 0, expected = 0;
            volume->GetQualityGrade(&passed, &expected);
            const bool derived = bootZeroed && p.kind != FsFat;
            // A volume rebuilt from its backup lacks the boot sector and the comparison with it.
            EXPECT_EQ(passed, derived ? expected & ~quint64(0x45) : expected) << std::hex << passed;
            EXPECT_FALSE(volume->GetLabel().isEmpty());

            QHash<QString, CEntry*> files;
            QStringList ours;
            ListTree(volume->GetRootEntry(), QString(), &files, &ours);
            ours.sort();
            QHash<QString, QString> inodes;
            EXPECT_EQ(ours.join('\n').toStdString(), FlsLines(intact, p.start, &inodes).join('\n').toStdString());
            EXPECT_EQ(files.size(), 5);
            for (auto it = files.cbegin(); it != files.cend(); ++it) {
                SCOPED_TRACE(it.key().toStdString());
                const QByteArray theirs = FsFixtures::RunTool(
                    QStringLiteral("icat"), {"-o", QString::number(p.start), intact, inodes.value(it.key())});
                EXPECT_EQ(FsFixtures::Md5(FsFixtures::ReadEntry(it.value())), FsFixtures::Md5(theirs));
            }
        }
        if (!TestUtil::ToolAvailable(QStringLiteral("testdisk")))
            continue;
        for (quint64 start : TestdiskStarts(image)) {
            bool ours = false;
            for (unsigned i = 0; i < scanner->GetFoundVolumeCount() && !ours; ++i)
                ours = scanner->GetFoundVolume(int(i))->GetFirstSector() == start
                       && scanner->GetFoundVolume(int(i))->GetFileSystemType() != FsUnknown;
            EXPECT_TRUE(ours) << "testdisk found a volume at " << start;
        }
    }
    TOOLKIT_REQUIRE_TOOL("testdisk", "testdisk");
}

// The detectors' state sections: record size, the candidates as fixed
// records, a 0, then the volumes built during the scan with their own state;
// a failed write stops the section.
TEST(ScannerFatDetector, StateSectionsHoldCandidatesAndVolumes)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    TOOLKIT_REQUIRE_TOOL("mkfs.exfat", "exfatprogs");
    const QByteArray fat16 = MadeVolume({"mkfs.fat", "-F", "16", "-n", "SAVED"}, 20480);
    const QByteArray exfat = MadeVolume({"mkfs.exfat", "-L", "SAVEDX"}, 20480);
    ASSERT_FALSE(fat16.isEmpty());
    ASSERT_FALSE(exfat.isEmpty());
    ScanDisk disk(48000);
    Plant(disk, 100, fat16);
    Plant(disk, 24000, exfat);
    Families families(disk);
    ASSERT_TRUE(RunScan(disk, &families.scanner).started);
    ASSERT_EQ(families.fat->Volumes().size(), 1);
    // The backup boot sector's own candidate may mount as well.
    ASSERT_GE(families.exfat->Volumes().size(), 1);

    const struct {
        const char* name;
        std::function<bool(CStateStream*)> save;
        int recordSize;
        int candidates;
        int positionAt, labelAt, passedAt;
        quint64 position;
        const char* label;
        quint64 passed;
        int volumes;
    } sections[] = {
        {"FAT", [&](CStateStream* s) { return families.fat->SaveState(s); }, 609, 1, 516, 532, 568, 100, "SAVED",
         0x39, 1},
        // Before the main boot sector at 24000 a lost one is supposed twelve
        // sectors back, and the backup at 24012 is a candidate of its own.
        {"exFAT", [&](CStateStream* s) { return families.exfat->SaveState(s); }, 600, 3, 512, 528, 560, 24000,
         "SAVEDX", 0x6F, families.exfat->Volumes().size()},
    };
    for (const auto& section : sections) {
        SCOPED_TRACE(section.name);
        VolumeFakes::MemoryStream stream;
        ASSERT_TRUE(section.save(&stream));
        const ByteReader b(stream.bytes);
        EXPECT_EQ(b.LE32(0), quint32(section.recordSize));
        ASSERT_EQ(b.LE32(4), quint32(section.candidates));
        const int record = 8;
        EXPECT_EQ(b.LE64(record + section.positionAt), section.position);
        EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const ushort*>(stream.bytes.constData() + record + section.labelAt),
                                     int(strlen(section.label))),
                  QLatin1String(section.label));
        EXPECT_EQ(b.LE64(record + section.passedAt), section.passed);
        const int tail = record + section.candidates * section.recordSize;
        EXPECT_EQ(b.LE32(tail), 0u);
        EXPECT_EQ(b.LE32(tail + 4), quint32(section.volumes));
        EXPECT_GT(stream.bytes.size(), tail + 8) << "the volume's own state follows";

        VolumeFakes::MemoryStream failing;
        failing.failWritesAfter = 100;
        EXPECT_FALSE(section.save(&failing));
    }
}

namespace {

quint64 ResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toULongLong() * 1024;
    return 0;
}

// An image of the block's copies one after another, written sparse: only
// the block's 4 KiB pieces that hold data are written.
QString WriteCopies(const QTemporaryDir& dir, const QByteArray& block, int copies)
{
    const QString path = dir.filePath(QStringLiteral("copies.img"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(block.size()) * copies))
        return QString();
    for (int at = 0; at < block.size(); at += 4096) {
        const QByteArray piece = block.mid(at, 4096);
        if (piece.count('\0') == piece.size())
            continue;
        for (int copy = 0; copy < copies; ++copy)
            if (!file.seek(qint64(copy) * block.size() + at) || file.write(piece) != piece.size())
                return QString();
    }
    return path;
}

// The first 64 KiB of a volume mkfs made: its boot sectors, FATs and root folder.
QByteArray VolumeHead(const QStringList& mkfs, quint64 sectors)
{
    return MadeVolume(mkfs, sectors).left(65536);
}

} // namespace

// A disk full of copies of one volume's first 64 KiB (a disk cloned over and
// over, an image of many alike disks): every copy is found whole, each
// volume once with its own number, and each costs a few KiB. A FAT32 copy
// stands for itself, for its backup boot sector and for a lost main boot
// sector its backup value before it.
TEST(ScannerFatImages, EveryCopyOfAVolumeIsFound)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    const struct {
        const char* name;
        QStringList mkfs;
        quint64 sectors;
        int kind;
        int copies;
        unsigned volumes;
        quint64 checks; // those whose structures lie in the copy
    } cases[] = {
        {"FAT16", {"mkfs.fat", "-F", "16", "-s", "1", "-n", "COPY16"}, 8192, FsFat, 4000, 4000, 0x39},
        // The first copy's boot sector stands for no volume before sector 0.
        // The second FAT and the root folder lie past the copy.
        {"FAT32", {"mkfs.fat", "-F", "32", "-s", "1", "-n", "COPY32"}, 70000, FsFat32, 1500, 3 * 1500 - 1, 0x4F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray head = VolumeHead(c.mkfs, c.sectors);
        ASSERT_EQ(head.size(), 65536);
        QTemporaryDir dir;
        const QString image = WriteCopies(dir, head, c.copies);
        ASSERT_FALSE(image.isEmpty());
        CRoot root;
        CDevice* device = Disk::OpenImage(&root, image);
        ASSERT_NE(device, nullptr);
        auto scanner = FamiliesScanner(device);
        const quint64 before = ResidentBytes();
        QElapsedTimer timer;
        timer.start();
        RunToEnd(scanner.get());
        const qint64 ms = timer.elapsed();
        const quint64 after = ResidentBytes();
        const quint64 grown = after > before ? after - before : 0;
        ASSERT_EQ(scanner->GetFoundVolumeCount(), c.volumes);
        QHash<quint64, CVolume*> whole;
        QSet<int> numbers;
        for (unsigned i = 0; i < c.volumes; ++i) {
            CVolume* volume = scanner->GetFoundVolume(int(i));
            numbers.insert(volume->GetVolumeNumber());
            quint64 passed = 0, expected = 0;
            volume->GetQualityGrade(&passed, &expected);
            if (volume->GetFileSystemType() == c.kind && (passed & c.checks) == c.checks)
                whole.insert(volume->GetFirstSector(), volume);
        }
        EXPECT_EQ(unsigned(numbers.size()), c.volumes);
        for (int copy = 0; copy < c.copies; ++copy)
            ASSERT_TRUE(whole.contains(quint64(copy) * 128)) << "copy " << copy;
        EXPECT_EQ(whole.value(quint64(c.copies - 1) * 128)->GetLabel().trimmed(), c.mkfs.last());
        // Each volume holds its boot sector, a few entries and their buffers, never a FAT or a cache of it.
        // (The address sanitizer's redzones and quarantine keep far more resident: no figure there.)
#if !defined(__SANITIZE_ADDRESS__)
        EXPECT_LT(grown / c.volumes, 32u * 1024) << grown << " bytes";
#endif
        printf("[ figures  ] %s: %d copies, %u volumes, %lld ms, resident +%llu KiB\n", c.name, c.copies, c.volumes,
               ms, grown / 1024);
    }
}

namespace {

// The FAT and exFAT detectors the scanner makes, with a limit of candidates.
struct LimitedDetectors {
    explicit LimitedDetectors(int limit)
    {
        previous = CScanner::SetDetectorFactory([limit](int kind, CScanner* scanner) -> CScanDetector* {
            if (kind == FsFat)
                return new CScannerFAT(scanner, true, true, limit);
            if (kind == FsExFat)
                return new CScannerEXFAT(scanner, limit);
            return nullptr;
        });
    }
    ~LimitedDetectors() { CScanner::SetDetectorFactory(previous); }
    CScanner::DetectorFactory previous;
};

} // namespace

// At their limit the detectors take no more boot sectors; the scan says how
// many it passed over and from where, and a volume asked for is still built.
// Each copy brings two boot sectors (main and backup) and three candidates.
TEST(ScannerFatImages, CandidatesStopAtTheirLimit)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    TOOLKIT_REQUIRE_TOOL("mkfs.exfat", "exfatprogs");
    const struct {
        const char* name;
        QStringList mkfs;
        quint64 sectors;
        int kind;
        quint64 backup;
        const char* family;
    } cases[] = {
        {"FAT32", {"mkfs.fat", "-F", "32", "-s", "1"}, 70000, FsFat32, 6, "FAT"},
        {"exFAT", {"mkfs.exfat"}, 20480, FsExFat, 12, "exFAT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray head = VolumeHead(c.mkfs, c.sectors);
        ASSERT_EQ(head.size(), 65536);
        QTemporaryDir dir;
        const QString image = WriteCopies(dir, head, 40);
        ASSERT_FALSE(image.isEmpty());
        CRoot root;
        CDevice* device = Disk::OpenImage(&root, image);
        ASSERT_NE(device, nullptr);
        LimitedDetectors limited(10);
        auto scanner = FamiliesScanner(device);
        QStringList notices;
        QObject context;
        QObject::connect(&root, &cRoot::kernelAction, &context, [&notices](ActionEvent& event) {
            if (event.allowed == 0)
                notices.append(event.text);
        });
        RunToEnd(scanner.get());
        QCoreApplication::processEvents();
        // Copies 0 to 2 and the main boot sector of copy 3 fill the ten
        // places; from the backup of copy 3 on everything is passed over.
        const quint64 first = 3 * 128 + c.backup;
        const QString notice = QStringLiteral("The %1 search took no more boot sectors once it held 10 "
                                              "candidates: 73 further ones, the first at sector %2, were passed over")
                                   .arg(QLatin1String(c.family))
                                   .arg(first);
        EXPECT_EQ(scanner->GetNotices(), QStringList{notice});
        EXPECT_EQ(notices, QStringList{notice});
        if (c.kind == FsFat32) {
            auto* fat = dynamic_cast<CScannerFAT*>(scanner->DetectorFor(FsFat));
            ASSERT_NE(fat, nullptr);
            EXPECT_EQ(fat->Candidates().size(), 10);
            EXPECT_EQ(fat->PassedOver(), 73u);
        } else {
            auto* exfat = dynamic_cast<CScannerEXFAT*>(scanner->DetectorFor(FsExFat));
            ASSERT_NE(exfat, nullptr);
            EXPECT_EQ(exfat->Candidates().size(), 10);
            EXPECT_EQ(exfat->PassedOver(), 73u);
        }
        const unsigned found = scanner->GetFoundVolumeCount();
        CVolume* asked = scanner->BuildVolume(c.kind, 39 * 128, 128);
        ASSERT_NE(asked, nullptr);
        EXPECT_EQ(scanner->GetFoundVolumeCount(), found + 1);
    }
}
