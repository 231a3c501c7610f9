// The NTFS detector's quick scan against its full scan over the lost-NTFS
// disks, its build over a chosen range, and its section of the scan state
// file: saved, loaded into a scanner of a newly opened disk, and refused when
// cut short or crafted.

#include "ScanDeviceSupport.h"
#include "ScanStateTestSupport.h"
#include "NtfsTestSupport.h"

#include "CEntry.h"
#include "Core/CBlockStream.h"
#include "DiscoveryTestSupport.h"
#include "FS/DetectorState.h"
#include "FS/NTFS/CScanVolumeNTFS.h"
#include "FS/NTFS/CScannerNTFS.h"
#include "FileSystemFixtures.h"
#include "Structures/ByteReader.h"
#include "Structures/DeviceStateHeader.h"
#include "VolumeFixtures.h"
#include "VolumeTestFakes.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <functional>
#include <memory>

using namespace ScanTest;
using namespace ScanStateTest;
using NtfsTest::LostNtfs;
using NtfsTest::MadeNtfs;
using NtfsTest::NtfsScanner;
using NtfsTest::RunToEnd;

namespace {

std::unique_ptr<CScanner> NtfsScan(CDevice* device, bool quick, bool skipFound)
{
    auto scanner = NtfsScanner(device, quick, skipFound);
    RunToEnd(scanner.get());
    return scanner;
}

// The first sectors of the found NTFS volumes, ascending.
QList<quint64> Starts(cScanner* scanner)
{
    QSet<quint64> starts;
    for (unsigned i = 0; i < scanner->GetFoundVolumeCount(); ++i) {
        CVolume* volume = scanner->GetFoundVolume(int(i));
        if (volume->GetFileSystemType() == FsNtfs)
            starts.insert(volume->GetFirstSector());
    }
    QList<quint64> sorted = starts.values();
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

QString Join(const QList<quint64>& values)
{
    QStringList parts;
    for (quint64 v : values)
        parts << QString::number(v);
    return parts.join(QLatin1Char(' '));
}

void ListTree(CEntry* folder, const QString& prefix, QStringList* lines, int depth = 0)
{
    for (int i = 0; folder && depth < 8 && i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        const QString path = prefix + child->GetDisplayName();
        const bool isFolder = child->GetAttributes() & AttrDirectory;
        *lines << QStringLiteral("  %1 %2 %3 %4")
                      .arg(isFolder ? "d" : "r", path)
                      .arg(child->GetTotalSize())
                      .arg(QString::fromLatin1(isFolder || child->GetDisplayName().startsWith(QLatin1Char('$'))
                                                   ? QByteArray()
                                                   : FsFixtures::Md5(FsFixtures::ReadEntry(child))));
        if (isFolder && !(child->GetAttributes() & (AttrNotPublic | AttrVirtual)))
            ListTree(child, path + QLatin1Char('/'), lines, depth + 1);
    }
}

// The found volumes and their trees, one line each, volumes in the order of
// their first lines: a loaded scanner reports each family's volumes together.
QStringList Listing(cScanner* scanner)
{
    QVector<QStringList> volumes;
    for (unsigned i = 0; i < scanner->GetFoundVolumeCount(); ++i) {
        CVolume* volume = scanner->GetFoundVolume(int(i));
        quint64 passed = 0;
        const int grade = volume->GetQualityGrade(&passed, nullptr);
        QStringList lines;
        lines << QStringLiteral("volume %1 +%2 kind %3 '%4' grade %5 checks %6")
                     .arg(volume->GetFirstSector(), 12)
                     .arg(volume->GetTotalSectors(), 12)
                     .arg(volume->GetFileSystemType())
                     .arg(volume->GetLabel())
                     .arg(grade)
                     .arg(passed);
        if (volume->GetRootEntry())
            ListTree(volume->GetRootEntry(), QString(), &lines);
        volumes.append(lines);
    }
    std::sort(volumes.begin(), volumes.end(),
              [](const QStringList& a, const QStringList& b) { return a.first() < b.first(); });
    QStringList all;
    for (const QStringList& lines : volumes)
        all += lines;
    return all;
}

} // namespace

// Quick mode finds the volumes the full scan finds, at the same first
// sectors, wherever a boot sector with its MFT records, or an $MFT with its
// mirror and spare boot sector, is left; skipping found volumes changes
// nothing. The volumes whose boot sectors are both gone, and the one whose
// first MFT records are gone, are the full scan's alone.
TEST(ScannerNtfsQuickMode, FindsTheVolumesOfTheFullScan)
{
    const struct {
        const char* image;
        quint32 sectorSize;
        QList<quint64> onlyFull;
    } variants[] = {
        {"lost-ntfs.img", 512, {}},
        {"lost-ntfs-main.img", 512, {}},
        {"lost-ntfs-boots.img", 512, {40960}},
        {"lost-ntfs-mft.img", 512, {40960}},
        {"lost-ntfs-quick.img", 512, {}},
        {"lost-ntfs-noboots.img", 512, {2048, 40960, 83968}},
        {"lost-ntfs-records.img", 512, {40960}},
        {"lost-ntfs-4k.img", 4096, {}},
        {"lost-ntfs-4k-boots.img", 4096, {256}},
        {"lost-ntfs-sample.img", 512, {}},
    };
    TOOLKIT_REQUIRE(!LostNtfs(QStringLiteral("lost-ntfs.img")).isEmpty(),
                    "the lost NTFS disks were not made (tools missing)");
    bool sampleMissing = false;
    for (const auto& variant : variants) {
        SCOPED_TRACE(variant.image);
        const QString image = LostNtfs(QString::fromLatin1(variant.image));
        if (image.isEmpty() && QLatin1String(variant.image) == QLatin1String("lost-ntfs-sample.img")) {
            sampleMissing = true;
            continue;
        }
        ASSERT_FALSE(image.isEmpty());
        CRoot root;
        CDevice* device = root.OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, variant.sectorSize, 0, 0);
        ASSERT_NE(device, nullptr);
        const QList<quint64> full = Starts(NtfsScan(device, false, false).get());
        const QList<quint64> quick = Starts(NtfsScan(device, true, false).get());
        const QList<quint64> skipping = Starts(NtfsScan(device, true, true).get());
        QList<quint64> expected = full;
        for (quint64 missing : variant.onlyFull)
            expected.removeAll(missing);
        printf("[ quick ] %-22s full: %s | quick: %s | quick+skip: %s\n", variant.image,
               qPrintable(Join(full)), qPrintable(Join(quick)), qPrintable(Join(skipping)));
        EXPECT_FALSE(full.isEmpty());
        EXPECT_EQ(Join(quick).toStdString(), Join(expected).toStdString());
        EXPECT_EQ(Join(skipping).toStdString(), Join(expected).toStdString());
    }
    TOOLKIT_REQUIRE(!sampleMissing, "the NTFS forensic sample is not installed (Debian package forensics-samples-ntfs): "
                                    "lost-ntfs-sample.img was not checked");
}

// Offered one sector at a time: a main boot sector gives the volume and a
// skip past its spare boot sector; the volume's own $MFT record then adds
// nothing. With the boot sector gone, the $MFT record gives the volume from
// its mirror and spare boot sector, and the skip past that spare. With
// $LogFile gone as well the boot sectors make nothing.
TEST(ScannerNtfsQuickMode, BootSectorsAndTheMftRecordSetTheSkip)
{
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    const quint64 sectors = 16384;
    const QByteArray made = MadeNtfs(sectors, {"-c", "4096", "-L", "QUICK"});
    ASSERT_FALSE(made.isEmpty());
    const ByteReader boot(made);
    const quint64 total = boot.LE64(0x28);
    const quint64 mftSector = boot.LE64(0x30) * 8;
    const quint64 start = 1000;
    const auto offer = [](CScannerNTFS* detector, const char* image, quint64 sector, int kind) {
        quint64 skip = 0;
        EXPECT_TRUE(detector->ScanSector(sector, kind, kind != FsNtfs, image + sector * 512, &skip));
        return skip;
    };
    {
        ScanDisk disk(20000);
        char* data = disk.image->data.data();
        memcpy(data + start * 512, made.constData(), size_t(made.size()));
        CScanner scanner(disk.device, {0}, {20000}, {FsNtfs}, true, true, nullptr, {}, QString(), false);
        auto* detector = dynamic_cast<CScannerNTFS*>(scanner.DetectorFor(FsNtfs));
        ASSERT_NE(detector, nullptr);
        EXPECT_EQ(offer(detector, data, start, FsNtfs), start + total + 1);
        ASSERT_EQ(scanner.GetFoundVolumeCount(), 1u);
        EXPECT_EQ(offer(detector, data, start + mftSector, FsUnknown), 0u);
        EXPECT_EQ(detector->Candidates().size(), 1);
        EXPECT_EQ(offer(detector, data, start + total, FsNtfs), 0u);
        EXPECT_EQ(scanner.GetFoundVolumeCount(), 1u);
    }
    {
        ScanDisk disk(20000);
        char* data = disk.image->data.data();
        memcpy(data + start * 512, made.constData(), size_t(made.size()));
        memset(data + start * 512, 0, 512);
        CScanner scanner(disk.device, {0}, {20000}, {FsNtfs}, true, true, nullptr, {}, QString(), false);
        auto* detector = dynamic_cast<CScannerNTFS*>(scanner.DetectorFor(FsNtfs));
        EXPECT_EQ(offer(detector, data, start + mftSector, FsUnknown), start + total + 1);
        ASSERT_EQ(detector->Candidates().size(), 1);
        const NtfsVolumeCandidate c = detector->Candidates().first();
        EXPECT_EQ(c.firstSector, start);
        EXPECT_EQ(c.bootCopySector, qint64(start + total));
        EXPECT_EQ(c.healthFlags, 0x1A30002u);
        ASSERT_EQ(scanner.GetFoundVolumeCount(), 1u);
        EXPECT_EQ(scanner.GetFoundVolume(0)->GetLabel(), QStringLiteral("QUICK"));
    }
    {
        ScanDisk disk(20000);
        char* data = disk.image->data.data();
        memcpy(data + start * 512, made.constData(), size_t(made.size()));
        // Record 2 ($LogFile) at the MFT position.
        memset(data + (start + mftSector + 4) * 512, 0, 1024);
        CScanner scanner(disk.device, {0}, {20000}, {FsNtfs}, true, true, nullptr, {}, QString(), false);
        auto* detector = dynamic_cast<CScannerNTFS*>(scanner.DetectorFor(FsNtfs));
        EXPECT_EQ(offer(detector, data, start, FsNtfs), 0u);
        EXPECT_EQ(offer(detector, data, start + total, FsNtfs), 0u);
        EXPECT_TRUE(detector->Candidates().isEmpty());
        EXPECT_EQ(scanner.GetFoundVolumeCount(), 0u);
    }
}

// A range of a volume with its boot sector, with only its spare, and with
// neither: each gives a volume at the range's start; without boot sectors it
// is made from the range, its MFT 3 GiB in when that lies in its first half
// and a third of the way in otherwise. Ranges under 4096 sectors give none.
TEST(ScannerNtfsRangeBuild, BootSectorSpareOrTheRangeAlone)
{
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    const quint64 sectors = 16384;
    const QByteArray made = MadeNtfs(sectors, {"-c", "4096", "-L", "RANGE"});
    ASSERT_FALSE(made.isEmpty());
    const quint64 start = 500;
    const struct {
        const char* name;
        bool zeroMain;
        bool zeroSpare;
        quint64 evidence; // boot-sector bits of the candidate
        bool madeUp;
    } cases[] = {
        {"main boot sector", false, false, 0x7, false},
        {"spare only", true, false, 0x2, false},
        {"neither", true, true, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScanDisk disk(20000);
        char* data = disk.image->data.data();
        memcpy(data + start * 512, made.constData(), size_t(made.size()));
        if (c.zeroMain)
            memset(data + start * 512, 0, 512);
        if (c.zeroSpare)
            memset(data + (start + sectors - 1) * 512, 0, 512);
        CScanner scanner(disk.device, {0}, {20000}, {FsNtfs}, false, false, nullptr, {}, QString(), false);
        auto* detector = dynamic_cast<CScannerNTFS*>(scanner.DetectorFor(FsNtfs));
        EXPECT_EQ(scanner.BuildVolume(FsNtfs, start, 4095), nullptr);
        CVolume* volume = scanner.BuildVolume(FsNtfs, start, sectors);
        ASSERT_NE(volume, nullptr);
        EXPECT_EQ(volume->GetFirstSector(), start);
        EXPECT_EQ(volume->GetFileSystemType(), FsNtfs);
        const NtfsVolumeCandidate last = detector->Candidates().last();
        EXPECT_EQ(last.healthFlags & 0x7, c.evidence) << std::hex << last.healthFlags;
        if (!c.madeUp) {
            EXPECT_EQ(volume->GetLabel(), QStringLiteral("RANGE"));
            EXPECT_TRUE(last.healthFlags & 0x10000);
            continue;
        }
        EXPECT_EQ(last.boot.totalSectors, sectors - 1);
        EXPECT_EQ(last.boot.bytesPerCluster, 4096u);
        EXPECT_EQ(last.clusterShift, 3);
        EXPECT_EQ(last.boot.fileRecordSize, 1024u);
        EXPECT_EQ(last.boot.indexRecordSize, 4096u);
        EXPECT_EQ(last.boot.hiddenSectors, start);
        EXPECT_EQ(last.boot.mftCluster, ((sectors - 1) / 3) >> 3);
        EXPECT_EQ(last.boot.mirrorCluster, 8192u);
        EXPECT_EQ(last.bootCopySector, -1);
        EXPECT_EQ(last.grade, 0u);
    }

    // A large range of nothing: the MFT at 3 GiB, in its first half.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.img"));
    QFile file(path);
    const quint64 big = quint64(20) << 21; // 20 GiB of 512-byte sectors
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(qint64(big * 512)));
    file.close();
    CRoot root;
    CDevice* device = root.OpenImageFiles(StorageKindRawImage, {path}, DeviceKindFixed, 512, 0, 0);
    ASSERT_NE(device, nullptr);
    CScanner scanner(device, {0}, {big}, {FsNtfs}, false, false, nullptr, {}, QString(), false);
    auto* detector = dynamic_cast<CScannerNTFS*>(scanner.DetectorFor(FsNtfs));
    ASSERT_NE(scanner.BuildVolume(FsNtfs, 2048, big - 4096), nullptr);
    const NtfsVolumeCandidate last = detector->Candidates().last();
    EXPECT_EQ(last.boot.mftCluster, 786432u);
    EXPECT_EQ(last.healthFlags, 0u);
    EXPECT_EQ(scanner.BuildVolume(FsNtfs, big - 4095, 4095), nullptr);
}

// A detector that found nothing writes the mark, the fixed block of its
// device and three zero counts; loaded back it has found nothing.
TEST(ScannerNtfsState, AnEmptyDetectorWritesItsBlock)
{
    ScanDisk disk(6000);
    CScanner scanner(disk.device, {0}, {6000}, {FsNtfs}, false, false, nullptr, {}, QString(), false);
    auto* detector = dynamic_cast<CScannerNTFS*>(scanner.DetectorFor(FsNtfs));
    ASSERT_NE(detector, nullptr);
    VolumeFakes::MemoryStream stream;
    ASSERT_TRUE(detector->SaveState(&stream));
    ASSERT_EQ(stream.bytes.size(), 1 + 4352);
    const ByteReader b(stream.bytes.constData() + 1, 4352);
    EXPECT_EQ(quint8(stream.bytes[0]), 0x30);
    EXPECT_EQ(b.U8(0), 0xF0);
    EXPECT_EQ(b.LE32(4), 4352u);
    EXPECT_EQ(b.LE32(8), 512u);
    EXPECT_EQ(b.U8(0x0C), 9);
    EXPECT_EQ(b.LE64(0x18), ~quint64(0));
    EXPECT_EQ(b.LE32(0x10F4), 0u);
    EXPECT_EQ(b.LE32(0x10F8), 0u);
    EXPECT_EQ(b.LE32(0x10FC), 0u);

    CScanner other(disk.device, {0}, {6000}, {FsNtfs}, false, false, nullptr, {}, QString(), false);
    auto* loaded = dynamic_cast<CScannerNTFS*>(other.DetectorFor(FsNtfs));
    DetectorState::Reader reader(&stream, quint64(stream.bytes.size()));
    QString why;
    ASSERT_TRUE(loaded->LoadState(&reader, &why)) << why.toStdString();
    EXPECT_EQ(reader.Left(), 0u);
    EXPECT_TRUE(loaded->Candidates().isEmpty());
    EXPECT_EQ(loaded->GetRecordCount(), 0);
}

// The detector shown a boot sector whose volume has no MFT records and a
// FILE record of no volume, then the end of the scan: the file, header and
// uncompressed stream, is byte for byte the layout written out field by field
// (golden/make_scan_state_ntfs.py, which also wrote the three sectors); loaded
// into a new scanner and saved again it gives the same bytes.
TEST(ScannerNtfsState, ASmallSectionMatchesTheGoldenBytesAndLoadsBack)
{
    const auto golden = [](const char* name) {
        QFile file(QStringLiteral(TEST_SOURCE_DIR "/Kernel/golden/") + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? QByteArray::fromHex(file.readAll().replace('\n', "")) : QByteArray();
    };
    const QByteArray sectors = golden("scan-state-ntfs-disk.hex");
    const QByteArray expected = golden("scan-state-ntfs.hex");
    ASSERT_EQ(sectors.size(), 3 * (8 + 512));
    ASSERT_FALSE(expected.isEmpty());
    ScanDisk disk(20000);
    CScanner scanner(disk.device, {0}, {20000}, {FsNtfs}, false, false, nullptr, {}, QString(), false);
    auto* detector = dynamic_cast<CScannerNTFS*>(scanner.DetectorFor(FsNtfs));
    ASSERT_NE(detector, nullptr);
    for (int at = 0; at < sectors.size(); at += 8 + 512) {
        const quint64 sector = ByteReader(sectors.constData() + at, 8).LE64(0);
        char* place = disk.image->data.data() + sector * 512;
        memcpy(place, sectors.constData() + at + 8, 512);
        quint64 skip = 0;
        const int kind = memcmp(place + 3, "NTFS    ", 8) == 0 ? FsNtfs : FsUnknown;
        EXPECT_TRUE(detector->ScanSector(sector, kind, memcmp(place, "FILE", 4) == 0, place, &skip));
    }
    detector->FinishCollection();
    EXPECT_EQ(scanner.GetFoundVolumeCount(), 0u);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ntfs.state"));
    int error = -1;
    ASSERT_TRUE(scanner.SaveState(path, false, QStringLiteral("ntfs"), QByteArray(), &error)) << error;
    EXPECT_EQ(Plain(path).toHex().toStdString(), expected.toHex().toStdString());

    QString why;
    std::unique_ptr<CScanner> loaded(CScanner::LoadState(disk.device, path, nullptr, &why, &error));
    ASSERT_NE(loaded, nullptr) << why.toStdString();
    auto* again = dynamic_cast<CScannerNTFS*>(loaded->DetectorFor(FsNtfs));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Candidates().size(), 1);
    EXPECT_EQ(again->GetRecordCount(), 1);
    const QString resaved = dir.filePath(QStringLiteral("again.state"));
    ASSERT_TRUE(loaded->SaveState(resaved, false, QStringLiteral("ntfs"), QByteArray(), &error));
    EXPECT_EQ(Plain(resaved).toHex().toStdString(), expected.toHex().toStdString());
}

// A scan of a lost-NTFS disk saved, the disk opened again and the state
// loaded into a new scanner: the same volumes, trees and file contents, and
// the same section when saved again; with boot sectors left and without, and
// on 4096-byte sectors.
TEST(ScannerNtfsState, FoundVolumesAndFilesComeBackAfterARestart)
{
    TOOLKIT_REQUIRE(!LostNtfs(QStringLiteral("lost-ntfs-main.img")).isEmpty(),
                    "the lost NTFS disks were not made (tools missing)");
    const struct {
        const char* image;
        quint32 sectorSize;
        int volumes, files, records;
    } cases[] = {
        {"lost-ntfs-main.img", 512, 3, 20, 100},
        // Volumes of records alone: no boot sector is left of any.
        {"lost-ntfs-noboots.img", 512, 3, 20, 100},
        {"lost-ntfs-4k-boots.img", 4096, 1, 10, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        const QString image = LostNtfs(QLatin1String(c.image));
        ASSERT_FALSE(image.isEmpty());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ntfs.state"));
        QStringList before;
        QByteArray section;
        int records = 0;
        {
            CRoot root;
            CDevice* device = root.OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, c.sectorSize, 0, 0);
            ASSERT_NE(device, nullptr);
            auto scanner = NtfsScan(device, false, false);
            before = Listing(scanner.get());
            EXPECT_GE(before.filter(QStringLiteral("volume ")).size(), c.volumes);
            EXPECT_GE(before.filter(QStringLiteral("  r ")).size(), c.files);
            auto* detector = dynamic_cast<CScannerNTFS*>(scanner->DetectorFor(FsNtfs));
            records = detector->GetRecordCount();
            EXPECT_GT(records, c.records);
            int error = -1;
            ASSERT_TRUE(scanner->SaveState(path, false, QStringLiteral("ntfs"), QByteArray(), &error)) << error;
            VolumeFakes::MemoryStream stream;
            ASSERT_TRUE(detector->SaveState(&stream));
            section = stream.bytes;
        }
        CRoot root;
        CDevice* device = root.OpenImageFiles(StorageKindRawImage, {image}, DeviceKindFixed, c.sectorSize, 0, 0);
        ASSERT_NE(device, nullptr);
        QString why;
        int error = -1;
        std::unique_ptr<CScanner> loaded(CScanner::LoadState(device, path, nullptr, &why, &error));
        ASSERT_NE(loaded, nullptr) << why.toStdString();
        EXPECT_EQ(Listing(loaded.get()).join('\n').toStdString(), before.join('\n').toStdString());
        auto* detector = dynamic_cast<CScannerNTFS*>(loaded->DetectorFor(FsNtfs));
        EXPECT_EQ(detector->GetRecordCount(), records);
        VolumeFakes::MemoryStream again;
        ASSERT_TRUE(detector->SaveState(&again));
        EXPECT_EQ(again.bytes.size(), section.size());
        EXPECT_TRUE(again.bytes == section);
    }
}

namespace {

bool IsZeroSector(const char* at)
{
    return std::all_of(at, at + 512, [](char c) { return c == 0; });
}

// Every sector of the disk offered to the detector as the device scan offers
// it; with runs, each run of zero sectors (up to a block) in one call.
void Feed(CScannerNTFS* detector, const QByteArray& disk, bool runs)
{
    constexpr quint64 kBlock = 2048;
    static const QByteArray zeros(int((kBlock + 4) * 512), '\0');
    const quint64 sectors = quint64(disk.size()) / 512;
    for (quint64 s = 0; s < sectors;) {
        const char* at = disk.constData() + s * 512;
        if (runs && IsZeroSector(at)) {
            quint64 n = 1;
            while (s + n < sectors && n < kBlock && IsZeroSector(at + n * 512))
                ++n;
            EXPECT_TRUE(detector->ScanZeroRun(s, n, zeros.constData()));
            s += n;
            continue;
        }
        quint64 skip = 0;
        const int kind = memcmp(at + 3, "NTFS    ", 8) == 0 ? FsNtfs : FsUnknown;
        EXPECT_TRUE(detector->ScanSector(s, kind, memcmp(at, "FILE", 4) == 0, at, &skip));
        ++s;
    }
    detector->FinishCollection();
}

} // namespace

// Runs of zero sectors taken in one call leave the detector as the same
// zeros offered one by one do: the same records, candidates and volumes,
// byte for byte in its state section; also where the zeros tear records
// (the sector after a record's first), so a record is pending when the run
// begins.
TEST(ScannerNtfsZeroRuns, LeaveWhatTheSectorsOneByOneLeave)
{
    const QString image = LostNtfs(QStringLiteral("lost-ntfs-main.img"));
    TOOLKIT_REQUIRE(!image.isEmpty(), "the lost NTFS disks were not made (tools missing)");
    const QByteArray intact = NtfsTest::ReadImage(image);
    ASSERT_FALSE(intact.isEmpty());
    for (const bool torn : {false, true}) {
        SCOPED_TRACE(torn ? "torn records" : "intact");
        QByteArray disk = intact;
        int tornRecords = 0;
        for (int at = 0; torn && at + 1024 <= disk.size(); at += 512)
            if (memcmp(disk.constData() + at, "FILE", 4) == 0 && (at / 512) % 3 == 0) {
                memset(disk.data() + at + 512, 0, 512);
                ++tornRecords;
            }
        EXPECT_TRUE(!torn || tornRecords > 20) << tornRecords;
        QByteArray sections[2];
        int records[2] = {-1, -1};
        QList<quint64> starts[2];
        for (const bool runs : {false, true}) {
            ScanDisk scan(quint64(disk.size()) / 512);
            memcpy(scan.image->data.data(), disk.constData(), size_t(disk.size()));
            auto scanner = NtfsScanner(scan.device);
            auto* detector = dynamic_cast<CScannerNTFS*>(scanner->DetectorFor(FsNtfs));
            ASSERT_NE(detector, nullptr);
            Feed(detector, disk, runs);
            VolumeFakes::MemoryStream stream;
            ASSERT_TRUE(detector->SaveState(&stream));
            sections[runs] = stream.bytes;
            records[runs] = detector->GetRecordCount();
            starts[runs] = Starts(scanner.get());
        }
        EXPECT_GT(records[0], 100);
        EXPECT_FALSE(starts[0].isEmpty());
        EXPECT_EQ(records[1], records[0]);
        EXPECT_EQ(Join(starts[1]).toStdString(), Join(starts[0]).toStdString());
        EXPECT_TRUE(sections[1] == sections[0]);
    }
}

// An NTFS section cut short or with a field no save writes gives no scanner
// and says why.
TEST(ScannerNtfsState, TruncatedOrCraftedSectionsLoadNothingAndSayWhy)
{
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    const QByteArray made = MadeNtfs(16384, {"-c", "4096"});
    ASSERT_FALSE(made.isEmpty());
    ScanDisk disk(20000);
    memcpy(disk.image->data.data() + 1000 * 512, made.constData(), size_t(made.size()));
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.state"));
    {
        CScanner scanner(disk.device, {0}, {20000}, {FsNtfs}, false, false, nullptr, {}, QString(), false);
        ASSERT_TRUE(RunScan(disk, &scanner).started);
        ASSERT_GE(scanner.GetFoundVolumeCount(), 1u);
        int error = -1;
        ASSERT_TRUE(scanner.SaveState(good, false, QString(), QByteArray(), &error)) << error;
    }
    const QByteArray plain = Plain(good);
    const int at = plain.indexOf("NTFS", DeviceStateHeader::kSize) + 4;
    ASSERT_GT(at, 4);
    const int block = at + 1;
    const int firstCandidate = block + 4352;
    // The found records end the section; the scan's metadata hits follow.
    const int records = plain.indexOf("MTDT", at);
    ASSERT_GT(records, firstCandidate);
    const auto put32 = [](QByteArray* bytes, int offset, quint32 value) {
        ByteWriter(bytes->data(), size_t(bytes->size())).PutLE32(size_t(offset), value);
    };
    const auto patched = [&plain](std::function<void(QByteArray*)> change) {
        QByteArray bytes = plain;
        change(&bytes);
        return bytes;
    };
    const struct {
        const char* name;
        QByteArray bytes;
        const char* why;
    } cases[] = {
        {"cut in the block", plain.left(block + 100), "ends early"},
        {"cut in a candidate", plain.left(firstCandidate + 50), "ends early"},
        {"another mark", patched([at](QByteArray* b) { (*b)[at] = 0x31; }), "does not begin as one"},
        {"another block size", patched([&](QByteArray* b) { put32(b, block + 4, 4353); }), "does not begin as one"},
        {"other sectors", patched([&](QByteArray* b) { put32(b, block + 8, 4096); }), "sectors of 4096 bytes"},
        {"countless candidates",
         patched([&](QByteArray* b) {
             put32(b, block + 0x10F4, 0xFFFFFFFF);
             put32(b, block + 0x10F8, 0xFFFFFFFF);
         }),
         "more than the file holds"},
        {"volume entries apart", patched([&](QByteArray* b) { put32(b, block + 0x10F8, 7); }), "volume entries"},
        {"a boot role no save writes", patched([&](QByteArray* b) { put32(b, block + 0x20, 3); }), "boot sector role"},
        {"a candidate past the device",
         patched([&](QByteArray* b) {
             ByteWriter(b->data(), size_t(b->size())).PutLE64(size_t(firstCandidate + 5), 20000);
         }),
         "Candidate 0 of the NTFS section is damaged"},
        {"a record out of order",
         patched([&](QByteArray* b) { ByteWriter(b->data(), size_t(b->size())).PutLE64(size_t(records - 53 + 5), 0); }),
         "out of order"},
        {"a record of another tag", patched([&](QByteArray* b) { (*b)[records - 53] = char(0x91); }), "is no record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("bad.state"));
        WritePlain(path, c.bytes);
        QString why;
        int error = 0;
        std::unique_ptr<CScanner> loaded(CScanner::LoadState(disk.device, path, nullptr, &why, &error));
        EXPECT_EQ(loaded, nullptr);
        EXPECT_TRUE(why.contains(QLatin1String(c.why))) << why.toStdString();
    }
}
