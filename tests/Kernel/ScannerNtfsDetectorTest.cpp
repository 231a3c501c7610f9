// The NTFS raw-scan detector and the volumes it rebuilds: mkntfs volumes on
// disks without a table, with their boot sectors, their first MFT records or
// their whole tree lost in turn, against fls and icat; records whose update
// sequence does not check, runs that leave the device, and the found-record
// table read while the scan appends to it.

#include "ScanDeviceSupport.h"
#include "NtfsTestSupport.h"
#include "TestdiskSupport.h"

#include "DiscoveryTestSupport.h"
#include "FS/NTFS/CScanVolumeNTFS.h"
#include "FS/NTFS/CScannerNTFS.h"
#include "CEntry.h"
#include "FileSystemFixtures.h"
#include "FileSystemRecognition.h"
#include "Structures/ByteReader.h"
#include "VolumeFixtures.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace ScanTest;
using NtfsTest::LostNtfs;
using NtfsTest::MadeNtfs;
using NtfsTest::NtfsScanner;
using NtfsTest::RunToEnd;
using NtfsTest::ScanVolume;

namespace {

struct Planted {
    quint64 start;
    quint32 sectorSize;
    QString image;
};

QVector<Planted> PlantedVolumes()
{
    QFile file(LostNtfs(QStringLiteral("lost-ntfs.starts")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QVector<Planted> planted;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 3)
            planted.append({parts[0].toULongLong(), parts[1].toUInt(), QString::fromUtf8(parts[2])});
    }
    return planted;
}

// The full NTFS scan of the disk image, opened in the root, run to its end;
// null when the image does not open.
std::unique_ptr<CScanner> ScanImage(CRoot* root, const QString& image)
{
    CDevice* device = Disk::OpenImage(root, image);
    if (!device)
        return nullptr;
    auto scanner = NtfsScanner(device);
    RunToEnd(scanner.get());
    return scanner;
}

// The best-graded found volume that starts at the sector.
CVolume* BestVolumeAt(cScanner* scanner, quint64 first)
{
    CVolume* best = nullptr;
    int bestGrade = -1;
    for (unsigned i = 0; i < scanner->GetFoundVolumeCount(); ++i) {
        CVolume* volume = scanner->GetFoundVolume(int(i));
        const int grade = int(volume->GetQualityGrade(nullptr, nullptr));
        if (volume->GetFirstSector() == first && grade > bestGrade) {
            best = volume;
            bestGrade = grade;
        }
    }
    return best;
}

// "r path" lines below the folder, the system files and streams left out.
void ListTree(CEntry* folder, const QString& prefix, QHash<QString, CEntry*>* files, QStringList* lines)
{
    for (int i = 0; i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        if (child->GetAttributes() & (AttrNotPublic | AttrVirtual) || child->GetDisplayName().startsWith('$'))
            continue;
        const QString path = prefix + child->GetDisplayName();
        const bool isFolder = child->GetAttributes() & AttrDirectory;
        *lines << QStringLiteral("%1 %2").arg(isFolder ? "d" : "r", path);
        if (isFolder)
            ListTree(child, path + QLatin1Char('/'), files, lines);
        else
            files->insert(path, child);
    }
}

// fls -r -p in the same form, without system files and named streams; inodes by path.
QStringList FlsLines(const QString& image, const Planted& p, QHash<QString, QString>* inodes)
{
    const QString output = QString::fromUtf8(FsFixtures::RunTool(
        QStringLiteral("fls"),
        {"-b", QString::number(p.sectorSize), "-o", QString::number(p.start), "-r", "-p", image}));
    static const QRegularExpression line(QStringLiteral("^\\S/(\\S) (\\d+)-\\d+-\\d+:\\t(.*)$"));
    QStringList lines;
    for (const QString& text : output.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch() || m.captured(3).startsWith(QLatin1Char('$')) || m.captured(3).contains(QLatin1Char(':')))
            continue;
        lines << QStringLiteral("%1 %2").arg(m.captured(1), m.captured(3));
        if (m.captured(1) == QLatin1String("r"))
            inodes->insert(m.captured(3), m.captured(2));
    }
    lines.sort();
    return lines;
}

struct Oracle {
    QStringList lines;
    QHash<QString, QByteArray> md5;
};

// fls and icat over an image that still holds the volume, once per volume.
const Oracle& OracleOf(const QString& image, const Planted& p)
{
    static QHash<QString, Oracle> oracles;
    const QString key = image + QLatin1Char('@') + QString::number(p.start);
    if (!oracles.contains(key)) {
        Oracle oracle;
        QHash<QString, QString> inodes;
        oracle.lines = FlsLines(image, p, &inodes);
        // The fixture's fNNNNN files are made empty: read only the others.
        static const QRegularExpression empty(QStringLiteral("(^|/)f\\d{5}$"));
        for (auto it = inodes.cbegin(); it != inodes.cend(); ++it)
            oracle.md5.insert(it.key(), empty.match(it.key()).hasMatch() ? FsFixtures::Md5(QByteArray()) : QByteArray());
        for (auto it = inodes.cbegin(); it != inodes.cend(); ++it)
            if (oracle.md5.value(it.key()).isEmpty())
                oracle.md5.insert(it.key(), FsFixtures::Md5(FsFixtures::RunTool(
                                            QStringLiteral("icat"), {"-b", QString::number(p.sectorSize), "-o",
                                                                     QString::number(p.start), image, it.value()})));
        oracles.insert(key, oracle);
    }
    return oracles[key];
}

// The volume's tree and file contents against fls and icat over the image
// that still holds what the damaged one lost.
void ExpectTreeOf(CVolume* volume, const QString& oracleImage, const Planted& p)
{
    QHash<QString, CEntry*> files;
    QStringList ours;
    ListTree(volume->GetRootEntry(), QString(), &files, &ours);
    ours.sort();
    const Oracle& oracle = OracleOf(oracleImage, p);
    ASSERT_FALSE(oracle.lines.isEmpty());
    EXPECT_EQ(ours.join('\n').toStdString(), oracle.lines.join('\n').toStdString());
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(FsFixtures::Md5(FsFixtures::ReadEntry(it.value())), oracle.md5.value(it.key()));
    }
}

} // namespace

// Every planted volume of every variant at its true first sector, its tree
// and file contents those of fls and icat, and every volume testdisk's deeper
// search finds; the damaged volume rebuilt from what is left of it.
TEST(ScannerNtfsDetector, LostVolumesMatchFlsAndIcat)
{
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");
    const QVector<Planted> planted = PlantedVolumes();
    TOOLKIT_REQUIRE(planted.size() == 4, "the lost NTFS disks were not made (tools missing)");
    const QString intact = LostNtfs(QStringLiteral("lost-ntfs.img"));
    const QString intact4k = LostNtfs(QStringLiteral("lost-ntfs-4k.img"));
    const quint64 damaged = 40960;

    const struct {
        const char* image;
        quint32 sectorSize;
        // The damaged volume's own checks that must pass (health flags).
        quint64 mustPass;
    } variants[] = {
        {"lost-ntfs.img", 512, 0x7 | 0x7f0000 | 0x7800000},
        {"lost-ntfs-main.img", 512, 0x2 | 0x10000 | 0x800000},
        {"lost-ntfs-boots.img", 512, 0x10000 | 0x100000 | 0x800000},
        {"lost-ntfs-mft.img", 512, 0x7 | 0x100000 | 0x800000},
        {"lost-ntfs-quick.img", 512, 0x7 | 0x10000 | 0x800000},
        // Every volume without its boot sectors, rebuilt from its records alone.
        {"lost-ntfs-noboots.img", 512, 0x10000 | 0x100000 | 0x800000},
        {"lost-ntfs-4k.img", 4096, 0x7 | 0x7f0000 | 0x7800000},
        {"lost-ntfs-4k-boots.img", 4096, 0x7f0000 | 0x7800000},
    };
    for (const auto& variant : variants) {
        SCOPED_TRACE(variant.image);
        const QString image = LostNtfs(QString::fromLatin1(variant.image));
        ASSERT_FALSE(image.isEmpty());
        CRoot root;
        CDevice* device = root.OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, variant.sectorSize, 0, 0);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(device->GetSectorSize(), variant.sectorSize);
        auto scanner = NtfsScanner(device);
        RunToEnd(scanner.get());
        for (const Planted& p : planted) {
            if (p.sectorSize != variant.sectorSize)
                continue;
            SCOPED_TRACE(p.start);
            CVolume* volume = BestVolumeAt(scanner.get(), p.start);
            ASSERT_NE(volume, nullptr);
            EXPECT_EQ(volume->GetFileSystemType(), FsNtfs);
            EXPECT_NE(dynamic_cast<CScanVolumeNTFS*>(volume), nullptr);
            const bool quick = QLatin1String(variant.image) == QLatin1String("lost-ntfs-quick.img");
            if (p.start == damaged || p.sectorSize == 4096) {
                quint64 passed = 0;
                volume->GetQualityGrade(&passed, nullptr);
                EXPECT_EQ(passed & variant.mustPass, variant.mustPass) << std::hex << passed;
                EXPECT_EQ(volume->GetLabel(), quick                  ? QStringLiteral("AGAIN")
                                              : p.sectorSize == 4096 ? QStringLiteral("LOST4KN")
                                                                     : QStringLiteral("LOST4K"));
            }
            // The reformatted place shows the fresh volume: fls reads it on that image.
            ExpectTreeOf(volume, quick ? image : p.sectorSize == 4096 ? intact4k : intact, p);
        }
        // Whatever testdisk's deeper search finds (it reads 512-byte sectors) is found too.
        if (variant.sectorSize == 512 && TestUtil::ToolAvailable(QStringLiteral("testdisk"))) {
            QStringList theirs;
            for (quint64 start : TestdiskStarts(image)) {
                theirs << QString::number(start);
                CVolume* volume = BestVolumeAt(scanner.get(), start);
                EXPECT_TRUE(volume && volume->GetFileSystemType() == FsNtfs) << "testdisk's volume at " << start;
            }
            printf("[ testdisk ] %-22s %s\n", variant.image, qPrintable(theirs.join(QLatin1Char(' '))));
        }
        // Nothing found starts inside a planted volume: its mirror and its
        // MFT copies are not volumes of their own.
        for (unsigned i = 0; i < scanner->GetFoundVolumeCount(); ++i) {
            const quint64 first = scanner->GetFoundVolume(int(i))->GetFirstSector();
            for (const Planted& p : planted) {
                if (p.sectorSize == variant.sectorSize) {
                    EXPECT_FALSE(first > p.start && first < p.start + 36864) << "a volume at " << first;
                }
            }
        }
    }
    TOOLKIT_REQUIRE_TOOL("testdisk", "testdisk");
}

// A record whose update sequence does not check is counted and never used,
// and a run that leaves the device names no volume and reads no MFT; either
// way the volume is rebuilt, and mounted, from its mirror.
TEST(ScannerNtfsDetector, TornRecordsAndRunsPastTheDeviceAreNotUsed)
{
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    const QByteArray made = MadeNtfs(32768, {"-c", "4096", "-L", "TORN"});
    ASSERT_FALSE(made.isEmpty());
    const ByteReader boot(made);
    const quint64 mftSector = boot.LE64(0x30) * 8;
    const quint64 mirrorSector = boot.LE64(0x38) * 8;
    const quint64 start = 3000;

    const struct {
        const char* name;
        std::function<void(char* record0)> spoil;
        int bad;
        // Whether $MFT's record 0 still checks as a record.
        bool recordSound;
    } cases[] = {
        // The last two bytes of the record's second sector no longer carry its sequence number.
        {"torn", [](char* r) { r[1022] ^= 0x5A; }, 1, false},
        // The $DATA run of $MFT starts far past the device's end.
        {"run past the end",
         [](char* r) {
             const ByteReader rec(r, 512);
             for (size_t at = rec.LE16(0x14); at + 8 < 512 && rec.LE32(at) != 0xFFFFFFFF; at += rec.LE32(at + 4)) {
                 if (rec.LE32(at) != 0x80 || rec.LE32(at + 4) == 0)
                     continue;
                 const size_t pairs = at + rec.LE16(at + 0x20);
                 const int lengthBytes = rec.U8(pairs) & 0xF;
                 const int offsetBytes = rec.U8(pairs) >> 4;
                 for (int i = 0; i < offsetBytes; ++i)
                     r[pairs + 1 + lengthBytes + i] = char(i + 1 == offsetBytes ? 0x7F : 0xFF);
                 return;
             }
         },
         0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScanDisk disk(48000);
        memcpy(disk.image->data.data() + start * 512, made.constData(), size_t(made.size()));
        char* volume = disk.image->data.data() + start * 512;
        // Both boot sectors gone: only the records tell where the volume is.
        memset(volume, 0, 512);
        memset(volume + (32768 - 1) * 512, 0, 512);
        c.spoil(volume + mftSector * 512);

        CScanner scanner(disk.device, {0}, {48000}, {FsNtfs}, false, false, nullptr, {}, QString(), false);
        auto* detector = dynamic_cast<CScannerNTFS*>(scanner.DetectorFor(FsNtfs));
        ASSERT_NE(detector, nullptr);
        ASSERT_TRUE(RunScan(disk, &scanner).started);
        EXPECT_EQ(detector->GetBadRecordCount(), c.bad);
        for (const NtfsFoundRecord& r : detector->RecordsInRange(0, 48000)) {
            if (c.bad) {
                EXPECT_NE(r.sector, start + mftSector);
            }
        }
        for (const NtfsVolumeCandidate& candidate : detector->Candidates())
            EXPECT_LT(candidate.boot.mftCluster << candidate.clusterShift, quint64(48000));
        CVolume* found = BestVolumeAt(&scanner, start);
        ASSERT_NE(found, nullptr);
        quint64 passed = 0;
        found->GetQualityGrade(&passed, nullptr);
        EXPECT_EQ((passed & 0x10000) != 0, c.recordSound) << std::hex << passed;
        EXPECT_EQ(passed & 0x800000, 0x800000u) << std::hex << passed;
        EXPECT_EQ(found->GetLabel(), QStringLiteral("TORN"));
        ASSERT_NE(found->GetRootEntry(), nullptr);
        EXPECT_GT(found->GetRootEntry()->GetChildCount(), 0);
        Q_UNUSED(mirrorSector);
    }
}

// The found-record table is read by the volumes while the scan appends to
// it: every read sees a whole table, and the counts only grow.
TEST(ScannerNtfsDetector, RecordCountsAreReadWhileTheScanAppends)
{
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    const QByteArray made = MadeNtfs(16384, {"-c", "4096"});
    ASSERT_FALSE(made.isEmpty());
    const ByteReader boot(made);
    const quint64 mftSector = boot.LE64(0x30) * 8;
    // Many copies of the first 16 records, one run after another.
    const QByteArray records = made.mid(int(mftSector * 512), 16 * 1024);
    ScanDisk disk(60000);
    int copies = 0;
    for (quint64 at = 100; at + 32 < 60000; at += 40, ++copies)
        memcpy(disk.image->data.data() + at * 512, records.constData(), size_t(records.size()));

    CScanner scanner(disk.device, {0}, {60000}, {FsNtfs}, false, false, nullptr, {}, QString(), false);
    auto* detector = dynamic_cast<CScannerNTFS*>(scanner.DetectorFor(FsNtfs));
    ASSERT_NE(detector, nullptr);
    std::atomic<bool> done{false};
    std::atomic<int> regressions{0};
    std::thread reader([&] {
        int last = 0;
        while (!done) {
            const int count = detector->CountRecordsInRange(0, 60000);
            const QVector<NtfsFoundRecord> copy = detector->RecordsInRange(0, 60000);
            if (count < last || copy.size() < count)
                ++regressions;
            for (int i = 1; i < copy.size(); ++i)
                if (copy[i].sector <= copy[i - 1].sector)
                    ++regressions;
            last = count;
        }
    });
    const ScanRun run = RunScan(disk, &scanner);
    done = true;
    reader.join();
    ASSERT_TRUE(run.started);
    EXPECT_EQ(regressions.load(), 0);
    // At least the eleven system records of every copy are kept.
    EXPECT_GE(detector->GetRecordCount(), copies * 11);
    EXPECT_EQ(detector->CountRecordsInRange(0, 60000), detector->GetRecordCount());
    // A record at the range's first sector is not counted; one before its end is.
    EXPECT_EQ(detector->CountRecordsInRange(100, 4), 1);
    EXPECT_EQ(detector->CountRecordsInRange(99, 2), 1);
}

namespace {

// Deleted entries by name, and how many of them came from outside the MFT.
void CollectDeleted(CEntry* folder, QHash<QString, CEntry*>* found, int* outside, int depth = 0)
{
    for (int i = 0; folder && depth < 16 && i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        if (child->GetAttributes() & AttrDeleted)
            found->insert(child->GetDisplayName(), child);
        if (child->GetStateFlags() & CScanVolumeNTFS::FoundOutsideMft)
            ++*outside;
        CollectDeleted(child, found, outside, depth + 1);
    }
}

} // namespace

// A volume formatted again over a used one: the fresh tree is the volume's,
// and the records of the old tree past the new MFT's end (read by the MFT
// pass while they lie in its allocation, then taken from the raw scan's
// table) come back as deleted entries whose data is the old files'.
TEST(ScannerNtfsDetector, ReformattedVolumeGivesBackTheOldRecords)
{
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    TOOLKIT_REQUIRE_TOOL("icat", "sleuthkit");
    const QString image = LostNtfs(QStringLiteral("lost-ntfs-quick.img"));
    const QString intact = LostNtfs(QStringLiteral("lost-ntfs.img"));
    TOOLKIT_REQUIRE(!image.isEmpty() && !intact.isEmpty(), "the lost NTFS disks were not made (tools missing)");
    CRoot root;
    auto scanner = ScanImage(&root, image);
    ASSERT_NE(scanner, nullptr);
    const Planted p{40960, 512, QStringLiteral("lost-ntfs.img")};
    CVolume* volume = BestVolumeAt(scanner.get(), p.start);
    ASSERT_NE(volume, nullptr);
    auto* scanVolume = dynamic_cast<CScanVolumeNTFS*>(volume);
    ASSERT_NE(scanVolume, nullptr);
    EXPECT_GT(scanVolume->GetFoundRecordCount(), 20);

    ScanVolume(volume);
    QHash<QString, CEntry*> found;
    int outside = 0;
    CollectDeleted(volume->GetRootEntry(), &found, &outside);
    // The empty files f00000... of the old tree lie beyond the new allocation.
    EXPECT_GE(outside, 5);
    EXPECT_NE(found.value(QStringLiteral("f00010")), nullptr);
    // The new file took the first free cluster, the old report's: the
    // contents compared are those nothing new was written over.
    const struct {
        const char* path;
        bool sameData;
    } files[] = {{"readme.txt", true},
                 {"Docs/report.txt", false},
                 {"Photos/A long picture name.bin", true},
                 {"Docs/Old/archive.bin", true}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.path);
        const QString name = QString::fromLatin1(file.path).section(QLatin1Char('/'), -1);
        CEntry* entry = found.value(name);
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(entry->GetAttributes() & AttrDeleted);
        if (file.sameData) {
            EXPECT_EQ(FsFixtures::Md5(FsFixtures::ReadEntry(entry)),
                      OracleOf(intact, p).md5.value(QLatin1String(file.path)));
        }
    }
}

// The scanner node's scan (every family the kernel rebuilds) finds the lost
// NTFS volumes as well.
TEST(ScannerNtfsDetector, TheBuiltInFamiliesFindLostNtfsVolumes)
{
    const QString image = LostNtfs(QStringLiteral("lost-ntfs.img"));
    TOOLKIT_REQUIRE(!image.isEmpty(), "the lost NTFS disks were not made (tools missing)");
    ASSERT_TRUE(CScanner::BuiltInFamilies().contains(FsNtfs));
    CRoot root;
    CDevice* device = Disk::OpenImage(&root, image);
    ASSERT_NE(device, nullptr);
    std::unique_ptr<CScanner> scanner(dynamic_cast<CScanner*>(CScanner::Create(
        device, {0}, {device->GetTotalSectors()}, CScanner::BuiltInFamilies(), {}, QString(), true)));
    ASSERT_NE(scanner, nullptr);
    RunToEnd(scanner.get());
    for (const Planted& p : PlantedVolumes()) {
        if (p.sectorSize != 512)
            continue;
        CVolume* volume = BestVolumeAt(scanner.get(), p.start);
        ASSERT_NE(volume, nullptr) << p.start;
        EXPECT_EQ(volume->GetFileSystemType(), FsNtfs);
    }
}

// Boot sectors the detector does not believe make no candidate of their own:
// too small a volume, an MFT at its mirror's place; the volume is found from
// its records instead. A sound one makes the candidate at its sector.
TEST(ScannerNtfsDetector, BootSectorsThatDescribeNoVolumeAreIgnored)
{
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    const QByteArray made = MadeNtfs(16384, {"-c", "4096", "-L", "EDGE"});
    ASSERT_FALSE(made.isEmpty());
    const quint64 start = 2000;
    const struct {
        const char* name;
        std::function<void(char* boot)> spoil;
        bool bootCandidate;
    } cases[] = {
        {"sound", [](char*) {}, true},
        {"4096 sectors", [](char* b) { ByteWriter(b, 512).PutLE64(0x28, 4096); }, false},
        {"MFT at the mirror",
         [](char* b) { ByteWriter(b, 512).PutLE64(0x30, ByteReader(b, 512).LE64(0x38)); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScanDisk disk(24000);
        char* volume = disk.image->data.data() + start * 512;
        memcpy(volume, made.constData(), size_t(made.size()));
        c.spoil(volume);
        c.spoil(volume + (16384 - 1) * 512);
        CScanner scanner(disk.device, {0}, {24000}, {FsNtfs}, false, false, nullptr, {}, QString(), false);
        auto* detector = dynamic_cast<CScannerNTFS*>(scanner.DetectorFor(FsNtfs));
        ASSERT_NE(detector, nullptr);
        ASSERT_TRUE(RunScan(disk, &scanner).started);
        bool fromBoot = false;
        for (const NtfsVolumeCandidate& candidate : detector->Candidates())
            fromBoot = fromBoot || (candidate.healthFlags & (CScannerNTFS::MainBoot | CScannerNTFS::SpareBoot));
        EXPECT_EQ(fromBoot, c.bootCandidate);
        CVolume* found = BestVolumeAt(&scanner, start);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->GetLabel(), QStringLiteral("EDGE"));
    }
}

// Without boot sectors and without $MFT's own record (zeroed in the MFT and in
// its mirror), the records after it still place the volume: $MFTMirr's run
// names the mirror, the common layouts the MFT, and the device confirms the
// hypothesis the other system records share.
TEST(ScannerNtfsDetector, SystemRecordsWithoutMftRecordPlaceTheVolume)
{
    const QString image = LostNtfs(QStringLiteral("lost-ntfs-records.img"));
    const QString intact = LostNtfs(QStringLiteral("lost-ntfs.img"));
    TOOLKIT_REQUIRE(!image.isEmpty() && !intact.isEmpty(), "the lost NTFS disks were not made (tools missing)");
    CRoot root;
    auto scanner = ScanImage(&root, image);
    ASSERT_NE(scanner, nullptr);
    const Planted p{40960, 512, QStringLiteral("lost-ntfs.img")};
    CVolume* volume = BestVolumeAt(scanner.get(), p.start);
    ASSERT_NE(volume, nullptr);
    quint64 passed = 0;
    volume->GetQualityGrade(&passed, nullptr);
    // $MFTMirr, $LogFile, $Volume, the root, $Bitmap and $Boot where the MFT
    // is; the mirror's copies of records 1 to 3; no $MFT anywhere.
    EXPECT_EQ(passed & 0x7f0000, 0x7e0000u) << std::hex << passed;
    EXPECT_EQ(passed & 0x7800000, 0x7000000u) << std::hex << passed;
    EXPECT_EQ(volume->GetLabel(), QStringLiteral("LOST4K"));
    // Without $MFT's record no MFT is read: its layout counts the records
    // the raw scan found in the volume.
    auto* rebuilt = dynamic_cast<CScanVolumeNTFS*>(volume);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->GetMftRecordCount(), 0);
    const QByteArray layout = volume->QueryLayout(QByteArray());
    ASSERT_GE(layout.size(), 16);
    EXPECT_GT(rebuilt->GetFoundRecordCount(), 20);
    EXPECT_EQ(ByteReader(layout).LE32(12), quint32(rebuilt->GetFoundRecordCount()));
    for (unsigned i = 0; i < scanner->GetFoundVolumeCount(); ++i) {
        const quint64 first = scanner->GetFoundVolume(int(i))->GetFirstSector();
        EXPECT_FALSE(first > p.start && first < p.start + 36864) << "a volume at " << first;
    }
}

// Public NTFS samples made by other tools, with their partition table zeroed:
// the packaged forensic sample, and The Sleuth Kit's disk of two NTFS
// partitions. Each volume is found at the first sector mmls gives its
// partition, its tree that of fls and its files those of icat.
TEST(ScannerNtfsDetector, PublicSamplesWithoutTheirTableAreFound)
{
    TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");
    TOOLKIT_REQUIRE_TOOL("mmls", "sleuthkit");
    QTemporaryDir dir;
    const QString packed = QStringLiteral(TEST_SHARED_DIR "/testdata/public/sleuthkit/imageformat_mmls_1.raw.gz");
    QString sleuthkit, sleuthkitLost;
    if (QFileInfo::exists(packed)) {
        sleuthkit = dir.filePath(QStringLiteral("mmls_1.raw"));
        sleuthkitLost = dir.filePath(QStringLiteral("mmls_1-lost.raw"));
        ASSERT_FALSE(FsFixtures::RunTool(QStringLiteral("sh"),
                                         {"-c", "zcat \"$0\" >\"$1\" && cp \"$1\" \"$2\" && "
                                                "dd if=/dev/zero of=\"$2\" bs=512 count=1 conv=notrunc status=none",
                                          packed, sleuthkit, sleuthkitLost})
                         .isNull());
    }
    const struct {
        const char* name;
        QString image, original;
        const char* absent;
        bool packaged;  // a Debian package brings it: CI has it
        int volumes;
    } samples[] = {
        {"forensic sample", LostNtfs(QStringLiteral("lost-ntfs-sample.img")),
         LostNtfs(QStringLiteral("lost-ntfs-sample.orig")),
         "the NTFS forensic sample is not installed (package forensics-samples-ntfs)", true, 1},
        {"The Sleuth Kit's two partitions", sleuthkitLost, sleuthkit,
         "../shared/testdata/public/sleuthkit is absent", false, 2},
    };
    QStringList absent, absentPackages;
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.name);
        if (sample.image.isEmpty() || sample.original.isEmpty()) {
            (sample.packaged ? absentPackages : absent) << QLatin1String(sample.absent);
            continue;
        }
        // The partitions' first sectors as mmls reads the table of the original.
        QVector<quint64> starts;
        static const QRegularExpression row(QStringLiteral("^\\d+:\\s+\\d+:\\d+\\s+(\\d+)\\s+\\d+\\s+\\d+\\s+NTFS"));
        for (const QString& line :
             QString::fromUtf8(FsFixtures::RunTool(QStringLiteral("mmls"), {sample.original})).split('\n')) {
            const QRegularExpressionMatch m = row.match(line);
            if (m.hasMatch())
                starts.append(m.captured(1).toULongLong());
        }
        ASSERT_EQ(starts.size(), sample.volumes);
        CRoot root;
        auto scanner = ScanImage(&root, sample.image);
        ASSERT_NE(scanner, nullptr);
        for (quint64 start : starts) {
            SCOPED_TRACE(start);
            CVolume* volume = BestVolumeAt(scanner.get(), start);
            ASSERT_NE(volume, nullptr);
            EXPECT_NE(dynamic_cast<CScanVolumeNTFS*>(volume), nullptr);
            ExpectTreeOf(volume, sample.original, Planted{start, 512, sample.original});
        }
    }
    TOOLKIT_REQUIRE(absentPackages.isEmpty(), absentPackages.join(QStringLiteral("; ")).toStdString() + ": not checked");
    if (!absent.isEmpty())
        GTEST_SKIP() << absent.join(QStringLiteral("; ")).toStdString() << ": not checked";
}

// Which system records make candidates: none from $AttrDef or from records
// past the eighth; $Boot alone (its data at cluster 0) puts the volume where a
// formatter's layout would; records 1 to 7 without a cluster size of the
// volume's own still meet on one hypothesis.
TEST(ScannerNtfsDetector, OnlyTheFirstSystemRecordsCluster)
{
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    const QByteArray made = MadeNtfs(16384, {"-c", "4096", "-L", "RUNS"});
    ASSERT_FALSE(made.isEmpty());
    const ByteReader boot(made);
    const quint64 mftSector = boot.LE64(0x30) * 8;
    const quint64 start = 3000;
    const struct {
        const char* name;
        QVector<int> records;
        bool volumeAtStart;
    } cases[] = {
        {"$AttrDef and user records", {4, 8, 9, 10, 11, 12, 13, 14, 15}, false},
        {"$Volume and the root without a mirror", {3, 5}, false},
        {"$Boot alone", {7}, true},
        {"records 1 to 7", {1, 2, 3, 4, 5, 6, 7}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScanDisk disk(24000);
        for (int n : c.records)
            memcpy(disk.image->data.data() + (start + mftSector) * 512 + n * 1024,
                   made.constData() + mftSector * 512 + n * 1024, 1024);
        CScanner scanner(disk.device, {0}, {24000}, {FsNtfs}, false, false, nullptr, {}, QString(), false);
        auto* detector = dynamic_cast<CScannerNTFS*>(scanner.DetectorFor(FsNtfs));
        ASSERT_NE(detector, nullptr);
        ASSERT_TRUE(RunScan(disk, &scanner).started);
        if (!c.volumeAtStart) {
            EXPECT_EQ(detector->GetCandidateCount(), 0);
            EXPECT_EQ(scanner.GetFoundVolumeCount(), 0u);
            continue;
        }
        CVolume* found = BestVolumeAt(&scanner, start);
        ASSERT_NE(found, nullptr);
        quint64 passed = 0;
        found->GetQualityGrade(&passed, nullptr);
        EXPECT_TRUE(passed & 0x400000) << std::hex << passed;
        // Whatever was found lies at the volume's place, not inside it.
        for (unsigned i = 0; i < scanner.GetFoundVolumeCount(); ++i)
            EXPECT_FALSE(scanner.GetFoundVolume(int(i))->GetFirstSector() > start
                         && scanner.GetFoundVolume(int(i))->GetFirstSector() < start + 16384);
    }
}

namespace {

// The attribute of the type in a FILE record, null when it has none.
char* AttributeOf(char* record, quint32 type)
{
    const ByteReader r(record, 1024);
    for (size_t at = r.LE16(0x14); at + 16 < 1024 && r.LE32(at) != 0xFFFFFFFF && r.LE32(at + 4) != 0;
         at += r.LE32(at + 4))
        if (r.LE32(at) == type)
            return record + at;
    return nullptr;
}

// Sets the first cluster of the record's unnamed $DATA run.
void SetFirstDataCluster(char* record, quint8 cluster)
{
    char* data = AttributeOf(record, 0x80);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data[8], 1) << "a resident $DATA";
    char* pairs = data + ByteReader(data, 0x40).LE16(0x20);
    const int lengthBytes = pairs[0] & 0xF;
    const int offsetBytes = (pairs[0] >> 4) & 0xF;
    ASSERT_GT(offsetBytes, 0) << "a sparse run";
    for (int i = 0; i < offsetBytes; ++i)
        pairs[1 + lengthBytes + i] = char(i == 0 ? cluster : 0);
}

} // namespace

// What the clustering reads of a record besides its number: its parent (only
// the root's system files, or records without one, count), $Boot's data at
// cluster 0, and the mirror $MFT's next record names; without that record the
// mirror is taken at byte 8192 of the volume, and when that is the MFT's own
// cluster only the MFT reading is made.
TEST(ScannerNtfsDetector, ClusteringReadsTheRecordsParentsAndRuns)
{
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    const QByteArray made = MadeNtfs(16384, {"-c", "4096"});
    ASSERT_FALSE(made.isEmpty());
    const ByteReader boot(made);
    const quint64 mftCluster = boot.LE64(0x30);
    const quint64 mftSector = mftCluster * 8;
    ASSERT_NE(mftCluster, 2u);
    const quint64 start = 3000;
    const quint64 record0 = start + mftSector;
    // Candidates as (first sector, MFT cluster, mirror cluster), sorted.
    using Keys = QStringList;
    const auto key = [](quint64 first, quint64 mft, quint64 mirror) {
        return QStringLiteral("%1/%2/%3").arg(first).arg(mft).arg(mirror);
    };
    const struct {
        const char* name;
        QVector<int> records;
        std::function<void(int number, char* record)> patch;
        // Every candidate's key, or any candidate at all when empty.
        Keys keys;
        bool some;
    } cases[] = {
        {"$LogFile of the root", {2}, [](int, char*) {}, {}, true},
        {"$LogFile of another folder", {2},
         [](int, char* r) {
             char* name = AttributeOf(r, 0x30);
             ASSERT_NE(name, nullptr);
             ByteWriter(name, 0x60).PutLE64(ByteReader(name, 0x20).LE16(0x14), 0x0001000000000010ull);
         },
         {}, false},
        {"$Boot whose data is not at cluster 0", {7}, [](int, char* r) { SetFirstDataCluster(r, 5); }, {}, false},
        // The MFT read at its place and at the default mirror's, both with that mirror.
        {"$MFT without $MFTMirr after it", {0}, [](int, char*) {},
         {key(record0 - 16, mftCluster, 2), key(start, mftCluster, 2)}, true},
        {"$MFT at the default mirror's cluster", {0}, [](int, char* r) { SetFirstDataCluster(r, 2); },
         {key(record0 - 16, 2, 2)}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScanDisk disk(24000);
        for (int n : c.records) {
            char* at = disk.image->data.data() + record0 * 512 + n * 1024;
            memcpy(at, made.constData() + mftSector * 512 + n * 1024, 1024);
            c.patch(n, at);
        }
        CScanner scanner(disk.device, {0}, {24000}, {FsNtfs}, false, false, nullptr, {}, QString(), false);
        auto* detector = dynamic_cast<CScannerNTFS*>(scanner.DetectorFor(FsNtfs));
        ASSERT_NE(detector, nullptr);
        ASSERT_TRUE(RunScan(disk, &scanner).started);
        Keys keys;
        for (const NtfsVolumeCandidate& candidate : detector->Candidates())
            keys << key(candidate.firstSector, candidate.boot.mftCluster, candidate.boot.mirrorCluster);
        keys.sort();
        EXPECT_EQ(!keys.isEmpty(), c.some);
        if (!c.keys.isEmpty()) {
            Keys expected = c.keys;
            expected.sort();
            EXPECT_EQ(keys.join(' ').toStdString(), expected.join(' ').toStdString());
        }
    }
}

// The MFT guessed from a mirror in the middle of its volume (4 KiB clusters
// on 512-byte sectors, 63 sectors a track), worked out by hand: the first
// common place (64 MiB, 1 GiB, 3 GiB in) past a third of the volume rounded
// to whole tracks, unless it lies within 3 MiB of the mirror; then the third.
TEST(ScannerNtfsDetector, TheTrackGuessOfTheMft)
{
    const struct {
        quint32 perTrack;
        qint64 mirror;
        qint64 mft;
    } cases[] = {
        {63, 16, 0},             // too near the start to be a middle
        {0, 300000, 0},          // no tracks
        {63, 2048, 1367},        // 64 MiB lies past the mirror: a third of 32823 sectors
        {63, 300000, 262144},    // 1 GiB, past a third and before the mirror
        {63, 500000, 333335},    // 3 GiB would lie past the mirror
        {63, 2000000, 786432},   // no place past the third: 3 GiB
    };
    for (const auto& c : cases)
        EXPECT_EQ(NTFS_GuessMftFromTrack(c.perTrack, c.mirror, 3, 9), c.mft) << c.mirror;
}

// Both boot sectors in place and agreeing, the first eight records gone from
// the MFT and the four of its mirror: the boot sectors alone give the volume,
// whose other records the raw scan found in its range.
TEST(ScannerNtfsDetector, AgreeingBootSectorsWithoutTheFirstRecordsGiveTheVolume)
{
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    const QByteArray made = MadeNtfs(16384, {"-c", "4096", "-L", "BOOTS"});
    ASSERT_FALSE(made.isEmpty());
    const ByteReader boot(made);
    const quint64 start = 2000;
    ScanDisk disk(24000);
    char* volume = disk.image->data.data() + start * 512;
    memcpy(volume, made.constData(), size_t(made.size()));
    memset(volume + boot.LE64(0x30) * 4096, 0, 8 * 1024);
    memset(volume + boot.LE64(0x38) * 4096, 0, 4 * 1024);
    CScanner scanner(disk.device, {0}, {24000}, {FsNtfs}, false, false, nullptr, {}, QString(), false);
    ASSERT_TRUE(RunScan(disk, &scanner).started);
    CVolume* found = BestVolumeAt(&scanner, start);
    ASSERT_NE(found, nullptr);
    quint64 passed = 0;
    found->GetQualityGrade(&passed, nullptr);
    EXPECT_EQ(passed & 0x7, 0x7u) << std::hex << passed;
    EXPECT_EQ(found->GetTotalSectors(), 16384u - 1);
    auto* rebuilt = dynamic_cast<CScanVolumeNTFS*>(found);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_GT(rebuilt->GetFoundRecordCount(), 8);
}


// Which copy of the first MFT records the rebuilt volume reads. On the disk
// whose first $MFT cluster is zeroed the mount took the mirror by itself; it
// can be chosen, the main copy cannot. On the intact disk either can. The
// tree read after the choice is fls's, the boot sectors' checks stay as they
// were, the choice holds through a scan's remount, and a copy past the two is
// refused.
TEST(ScannerNtfsDetector, SelectCopyChoosesTheRecordsOfTheMftOrOfItsMirror)
{
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");
    const QString intact = LostNtfs(QStringLiteral("lost-ntfs.img"));
    TOOLKIT_REQUIRE(!intact.isEmpty(), "the lost NTFS disks were not made (tools missing)");
    const Planted p{40960, 512, QStringLiteral("lost-ntfs.img")};
    const struct {
        const char* image;
        quint8 current;
        bool mainAllowed;
    } cases[] = {{"lost-ntfs-mft.img", 1, false}, {"lost-ntfs.img", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        CRoot root;
        auto scanner = ScanImage(&root, LostNtfs(QLatin1String(c.image)));
        ASSERT_NE(scanner, nullptr);
        auto* volume = dynamic_cast<CScanVolumeNTFS*>(BestVolumeAt(scanner.get(), p.start));
        ASSERT_NE(volume, nullptr);
        quint64 before = 0, after = 0;
        volume->GetQualityGrade(&before, nullptr);
        quint8 copies = 0, current = 9;
        EXPECT_FALSE(volume->SelectCopy(2, &copies, &current));
        EXPECT_EQ(copies, 2);
        EXPECT_EQ(current, c.current);
        const quint64 flags = volume->GetMountFlags();
        EXPECT_EQ(volume->SelectCopy(0, nullptr, nullptr), c.mainAllowed);
        if (!c.mainAllowed)
            EXPECT_EQ(volume->GetMountFlags(), flags);
        else
            EXPECT_EQ(volume->GetMountFlags() & 0x70000000, 0x50000000u);
        ASSERT_TRUE(volume->SelectCopy(1, &copies, &current));
        EXPECT_EQ(volume->GetMountFlags() & 0x70000000, 0x60000000u);
        volume->SelectCopy(9, nullptr, &current);
        EXPECT_EQ(current, 1);
        volume->GetQualityGrade(&after, nullptr);
        EXPECT_EQ(after & 0x7, before & 0x7);
        ExpectTreeOf(volume, intact, p);
        ScanVolume(volume);
        EXPECT_EQ(volume->GetMountFlags() & 0x70000000, 0x60000000u);
        QHash<QString, CEntry*> files;
        QStringList lines;
        ListTree(volume->GetRootEntry(), QString(), &files, &lines);
        CEntry* archive = files.value(QStringLiteral("Docs/Old/archive.bin"));
        ASSERT_NE(archive, nullptr);
        EXPECT_EQ(FsFixtures::Md5(FsFixtures::ReadEntry(archive)),
                  OracleOf(intact, p).md5.value(QStringLiteral("Docs/Old/archive.bin")));
    }
}

// A volume rebuilt from its records alone takes its size from $Bitmap: one
// sector more than its boot sectors give (they leave out the spare's own).
// Laid over the disk that still has both boot sectors, the main copy checks
// and its spare lies where the main copy's count says: the volume takes that
// count, both copies counting. Over the disk without them the guess stays.
TEST(ScannerNtfsDetector, TheMainBootSectorsSpareCorrectsASizeGuessedFromTheBitmap)
{
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    TOOLKIT_REQUIRE_TOOL("fls", "sleuthkit");
    const QString boots = LostNtfs(QStringLiteral("lost-ntfs-boots.img"));
    const QString intact = LostNtfs(QStringLiteral("lost-ntfs.img"));
    TOOLKIT_REQUIRE(!boots.isEmpty() && !intact.isEmpty(), "the lost NTFS disks were not made (tools missing)");
    const Planted p{40960, 512, QStringLiteral("lost-ntfs.img")};
    NtfsVolumeCandidate candidate;
    {
        CRoot root;
        auto scanner = ScanImage(&root, boots);
        ASSERT_NE(scanner, nullptr);
        auto* volume = dynamic_cast<CScanVolumeNTFS*>(BestVolumeAt(scanner.get(), p.start));
        ASSERT_NE(volume, nullptr);
        candidate = volume->GetCandidate();
    }
    ASSERT_EQ(candidate.healthFlags & (CScannerNTFS::MainBoot | CScannerNTFS::SpareBoot), 0u);
    ASSERT_EQ(candidate.boot.totalSectors, 36864u);
    const struct {
        QString image;
        quint64 total;
        quint64 bootChecks;
    } cases[] = {{intact, 36863, 0x7}, {boots, 36864, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image.toStdString());
        CRoot root;
        CDevice* device = Disk::OpenImage(&root, c.image);
        ASSERT_NE(device, nullptr);
        CScanVolumeNTFS volume(device, nullptr, candidate);
        quint64 passed = 0;
        volume.GetQualityGrade(&passed, nullptr);
        EXPECT_EQ(passed & 0x7, c.bootChecks) << std::hex << passed;
        EXPECT_EQ(volume.GetTotalSectors(), c.total);
        EXPECT_EQ(volume.GetBootInfo().totalSectors, c.total);
        // A remount (the scan's) finds the same.
        volume.Remount();
        volume.GetQualityGrade(&passed, nullptr);
        EXPECT_EQ(passed & 0x7, c.bootChecks) << std::hex << passed;
        EXPECT_EQ(volume.GetTotalSectors(), c.total);
        if (c.bootChecks)
            ExpectTreeOf(&volume, intact, p);
    }
}
