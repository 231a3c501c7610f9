// The device scan job over an in-memory disk: which scans it starts, that
// every sector reaches the signature engine once and in order across stops
// and restarts, how read errors are asked about and skipped, the slow-read
// skip, the reader's block cache, skip-found jumps and the detectors' turn.

#include "ScanDeviceSupport.h"

#include <gtest/gtest.h>

#include "VolumeTestFakes.h"

#include <memory>

using namespace ScanTest;

namespace {

std::unique_ptr<CScanner> MakeScanner(CDevice* device, QVector<quint64> starts, QVector<quint64> sizes,
                                      QVector<int> kinds = {}, QVector<int> types = {0}, bool ignoreErrors = false,
                                      bool quick = false, bool skipFound = false)
{
    return std::make_unique<CScanner>(device, starts, sizes, kinds, quick, skipFound, nullptr, types, QString(),
                                      ignoreErrors);
}

QVector<quint64> Span(quint64 first, quint64 count)
{
    QVector<quint64> sectors;
    for (quint64 s = first; s < first + count; ++s)
        sectors.append(s);
    return sectors;
}

QVector<quint64> Without(QVector<quint64> sectors, const QVector<quint64>& gone)
{
    for (quint64 s : gone)
        sectors.removeAll(s);
    return sectors;
}

} // namespace

TEST(ScanDeviceJob, StartsOnlyWithSomethingToScanAndToLookFor)
{
    ScanDisk disk;
    EngineRig rig;
    EXPECT_EQ(Thread_ScanDevice::Start(nullptr), nullptr);
    const struct {
        const char* what;
        QVector<quint64> starts, sizes;
        QVector<int> kinds, types;
        bool starts_;
    } cases[] = {
        {"nothing to look for", {0}, {100}, {}, {}, false},
        {"a range of no sectors", {10}, {0}, {}, {0}, false},
        {"a range past the end", {7000}, {10}, {}, {0}, false},
        {"no range", {}, {}, {}, {0}, false},
        {"UDF and CDFS are no families to look for", {0}, {100}, {FsUdf, FsCdfs}, {}, false},
        {"file types only", {0}, {100}, {}, {0}, true},
        {"a family only", {0}, {100}, {FsExt4}, {}, true},
    };
    for (const auto& c : cases) {
        auto scanner = MakeScanner(disk.device, c.starts, c.sizes, c.kinds, c.types);
        const ScanRun run = RunScan(disk, scanner.get());
        EXPECT_EQ(run.started, c.starts_) << c.what;
    }
    // A second scan of a busy device starts nothing.
    auto first = MakeScanner(disk.device, {0}, {6000});
    auto second = MakeScanner(disk.device, {0}, {6000});
    rig.log.onSector = [&](quint64 sector, FileTypesBase*) {
        if (sector == 10) {
            EXPECT_EQ(Thread_ScanDevice::Start(second.get()), nullptr);
        }
        return true;
    };
    EXPECT_TRUE(RunScan(disk, first.get()).started);
}

TEST(ScanDeviceJob, EverySectorReachesTheEngineOnceAcrossAStopAndARestart)
{
    ScanDisk disk;
    EngineRig rig;
    // Three ranges, none a multiple of the 2048-sector block; the last ends at the device's end.
    auto scanner = MakeScanner(disk.device, {100, 3000, 5000}, {2500, 700, 1000});
    rig.log.onSector = [&](quint64 sector, FileTypesBase*) {
        if (sector == 200)
            scanner->ScanThread()->Stop(0);
        return true;
    };
    const ScanRun first = RunScan(disk, scanner.get());
    ASSERT_TRUE(first.started);
    // The block that was being scanned is finished: the first 2048 sectors.
    EXPECT_EQ(rig.log.sectors, Span(100, 2048));
    EXPECT_EQ(scanner->GetProgress(nullptr, nullptr), 2048u);
    QDateTime started, ended;
    scanner->GetProgress(&started, &ended);
    EXPECT_TRUE(started.isValid() && ended.isValid());

    rig.log.onSector = nullptr;
    const ScanRun second = RunScan(disk, scanner.get());
    ASSERT_TRUE(second.started);
    EXPECT_EQ(rig.log.sectors, Span(100, 2500) + Span(3000, 700) + Span(5000, 1000));
    bool sameBytes = true;
    for (int i = 0; i < rig.log.sectors.size(); ++i)
        sameBytes &= rig.log.firstBytes[i] == disk.image->data[int(rig.log.sectors[i] << 9)];
    EXPECT_TRUE(sameBytes);
    EXPECT_EQ(rig.log.sourceBytes, 6000u * 512);
    EXPECT_EQ(scanner->GetProgress(nullptr, nullptr), 4200u);

    // The restart counts on from where the first run stopped, in sectors.
    quint64 lastPosition = 0, total = 0;
    for (const ProgressEvent& p : second.progress) {
        EXPECT_EQ(p.processKind, int(ProcessScanDevice));
        if (p.state == Running && p.total) {
            total = p.total;
            EXPECT_EQ(p.unit, 2);
            EXPECT_GE(p.position, lastPosition);
            lastPosition = p.position;
        }
    }
    EXPECT_EQ(total, 2500u + 700 + 1000);
    EXPECT_GE(second.progress.size(), 3);

    // A scanner that has covered everything prepares nothing and ends at once.
    const int seen = rig.log.sectors.size();
    EXPECT_TRUE(RunScan(disk, scanner.get()).started);
    EXPECT_EQ(rig.log.sectors.size(), seen);
}

// One bad sector inside a block costs that sector only; the questions name
// each run of bad sectors once, and the answers act as the user expects.
TEST(ScanDeviceJob, ReadErrorsCostOnlyTheUnreadableSectors)
{
    const QVector<quint64> bad = {700, 701, 702, 1500};
    const struct {
        const char* what;
        bool ignoreErrors;
        std::function<int(const ActionEvent&)> answer;
        QVector<quint64> missing;    // sectors the engine never saw
        int questions;               // asked with answers
        int notices;                 // told without answers
    } cases[] = {
        {"Ignore", false, [](const ActionEvent&) { return int(Ignore); }, bad, 2, 0},
        {"Ignore All", false, [](const ActionEvent&) { return int(IgnoreAll); }, bad, 1, 1},
        {"notices while errors are ignored", true, nullptr, bad, 0, 2},
        {"Retry until the sectors heal", false, [](const ActionEvent&) { return int(Retry); }, {}, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScanDisk disk;
        EngineRig rig;
        disk.image->bad = QSet<quint64>(bad.begin(), bad.end());
        for (quint64 s : bad)
            disk.image->healAfter[s] = 2;
        auto scanner = MakeScanner(disk.device, {0}, {3000}, {}, {0}, c.ignoreErrors);
        const ScanRun run = RunScan(disk, scanner.get(), c.answer);
        EXPECT_EQ(rig.log.sectors, Without(Span(0, 3000), c.missing));
        const bool retry = c.missing.isEmpty();
        int questions = 0, notices = 0;
        for (const ActionEvent& a : run.actions) {
            EXPECT_EQ(a.code, int(SectorReadError));
            EXPECT_EQ(a.object, disk.device);
            EXPECT_EQ(a.text, disk.device->GetDisplayName());
            EXPECT_EQ(a.error, 23);
            // A retry asks again about what is still unreadable of the run.
            const bool first = retry ? a.position >= 700 && a.position < 703 : a.position == 700;
            EXPECT_TRUE(first || a.position == 1500) << a.position;
            if (!retry) {
                EXPECT_EQ(a.count, first ? 3 : 1);
            }
            if (a.allowed == (Abort | Retry | Ignore | IgnoreAll))
                ++questions;
            else if (a.allowed == 0)
                ++notices;
        }
        if (retry) {
            EXPECT_GT(questions, c.questions);
        } else {
            EXPECT_EQ(questions, c.questions);
        }
        EXPECT_EQ(notices, c.notices);
        EXPECT_EQ(scanner->GetProgress(nullptr, nullptr), 3000u);
    }
}

TEST(ScanDeviceJob, AbortLeavesTheBlockForTheNextRun)
{
    ScanDisk disk;
    EngineRig rig;
    disk.image->bad = {2100};
    auto scanner = MakeScanner(disk.device, {0}, {4096});
    const ScanRun aborted = RunScan(disk, scanner.get(), [](const ActionEvent&) { return int(Abort); });
    ASSERT_EQ(aborted.actions.size(), 1);
    EXPECT_EQ(aborted.actions[0].position, 2100u);
    // Nothing of the second block was offered before the question.
    EXPECT_EQ(rig.log.sectors, Span(0, 2048));
    EXPECT_EQ(scanner->GetProgress(nullptr, nullptr), 2048u);

    disk.image->bad.clear();
    EXPECT_TRUE(RunScan(disk, scanner.get()).started);
    EXPECT_EQ(rig.log.sectors, Span(0, 4096));
}

// A failed read that took the root's threshold skips the root's count of
// sectors after it and says so; sectors past the block move the scan on.
TEST(ScanDeviceJob, ASlowFailedReadSkipsFurtherSectorsWithANotice)
{
    const struct {
        const char* what;
        quint64 badSector;
        qint64 slowMs;
        QVector<quint64> missing;
        quint64 noticeAt;
        int noticeCount;
    } cases[] = {
        {"fast failure: only the sector", 100, 10, {100}, 0, 0},
        {"slow failure: 5 more sectors", 100, 600, Span(100, 6), 101, 5},
        {"slow at the block's end: the skip reaches into the next block", 2046, 600, Span(2046, 6), 2047, 5},
        {"slow near the range's end: the skip stops there", 2997, 600, Span(2997, 3), 2998, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScanDisk disk;
        EngineRig rig;
        disk.root.SetSlowReadSkip(500, 5);
        disk.image->bad = {c.badSector};
        disk.image->slowMs[c.badSector] = c.slowMs;
        auto scanner = MakeScanner(disk.device, {0}, {3000});
        const ScanRun run = RunScan(disk, scanner.get(), [](const ActionEvent&) { return int(Ignore); });
        EXPECT_EQ(rig.log.sectors, Without(Span(0, 3000), c.missing));
        int notices = 0;
        for (const ActionEvent& a : run.actions) {
            if (a.code != SectorsSkipped)
                continue;
            ++notices;
            EXPECT_EQ(a.position, c.noticeAt);
            EXPECT_EQ(a.count, c.noticeCount);
            EXPECT_EQ(a.allowed, 0);
            EXPECT_EQ(a.error, 0);
            EXPECT_EQ(a.text, disk.device->GetDisplayName());
        }
        EXPECT_EQ(notices, c.noticeCount ? 1 : 0);
        EXPECT_EQ(scanner->GetProgress(nullptr, nullptr), 3000u);
    }
}

// Analysers read a few bytes at a time; the reader serves them from whole
// blocks, and a read that fails there is asked about sector by sector.
TEST(ScanDeviceJob, TheReaderServesSmallReadsFromBlocksAndAsksAboutBadOnes)
{
    ScanDisk disk(6000);
    EngineRig rig;
    disk.image->bad = {5000};
    QByteArray read, expected;
    int readCallsBefore = 0, readCallsAfter = 0;
    bool badFailed = false, pastEndFailed = false, goOn = false;
    rig.log.onSector = [&](quint64 sector, FileTypesBase* reader) {
        if (sector != 1)
            return true;
        readCallsBefore = disk.image->calls;
        // 40,000 reads of 13 bytes over 520,000 bytes.
        for (quint64 offset = 100000; offset < 620000; offset += 13) {
            char bytes[13];
            bool failed = true;
            if (!reader->Read(offset, sizeof bytes, bytes, &failed) || failed)
                return false;
            read.append(bytes, sizeof bytes);
        }
        readCallsAfter = disk.image->calls;
        expected = disk.image->data.mid(100000, read.size());
        char bytes[16];
        goOn = reader->Read(5000 * 512 + 8, sizeof bytes, bytes, &badFailed);
        reader->Read(6000 * 512, sizeof bytes, bytes, &pastEndFailed);
        return true;
    };
    auto scanner = MakeScanner(disk.device, {0}, {10});
    const ScanRun run = RunScan(disk, scanner.get(), [](const ActionEvent&) { return int(Ignore); });
    EXPECT_EQ(read, expected);
    EXPECT_LE(readCallsAfter - readCallsBefore, 10);
    EXPECT_TRUE(goOn);
    EXPECT_TRUE(badFailed);
    EXPECT_TRUE(pastEndFailed);
    ASSERT_EQ(run.actions.size(), 1);
    EXPECT_EQ(run.actions[0].code, int(SectorReadError));
    EXPECT_EQ(run.actions[0].position, 5000u);
    EXPECT_EQ(run.actions[0].count, 1);
}

// With skip-found the ranges are the device's unallocated areas, and a
// detector's skip position passes over the volume it found: inside the block
// the walk goes on there, past the block whole ranges are passed over.
TEST(ScanDeviceJob, SkipFoundJumpsOverWhatADetectorFound)
{
    ScanDisk disk(10000);
    EngineRig rig;
    DetectorRig detectors;
    disk.SetUnallocated({{0, 3000}, {4000, 1000}, {6000, 2000}});
    detectors.logs[FsExt2].onSector = [](quint64 sector, quint64* skip) {
        if (sector == 10)
            *skip = 20;
        else if (sector == 100)
            *skip = 6500;
        else if (sector == 7000)
            *skip = 7100;
        return true;
    };
    auto scanner = MakeScanner(disk.device, {0}, {10000}, {FsExt2}, {0}, false, false, true);
    EXPECT_EQ(scanner->RangeStarts(), QVector<quint64>({0, 4000, 6000}));
    EXPECT_EQ(scanner->RangeSizes(), QVector<quint64>({3000, 1000, 2000}));
    const ScanRun run = RunScan(disk, scanner.get());
    ASSERT_TRUE(run.started);
    EXPECT_EQ(rig.log.sectors, Span(0, 10) + Span(20, 80) + Span(6500, 500) + Span(7100, 900));
    EXPECT_EQ(detectors.logs[FsExt2].sectors, Span(0, 11) + Span(20, 81) + Span(6500, 501) + Span(7100, 900));
    EXPECT_EQ(detectors.logs[FsExt2].finishes, 1);
    EXPECT_EQ(scanner->GetProgress(nullptr, nullptr), 6000u);
}

TEST(ScanDeviceJob, QuickModeOffersARecordOnlyToItsOwnDetector)
{
    for (bool quick : {false, true}) {
        SCOPED_TRACE(quick ? "quick" : "full");
        ScanDisk disk(1000);
        DetectorRig detectors;
        memcpy(disk.image->data.data() + 50 * 512, "FILE0", 5);
        auto scanner = MakeScanner(disk.device, {0}, {1000}, {FsNtfs, FsExt4}, {}, false, quick);
        ASSERT_TRUE(RunScan(disk, scanner.get()).started);
        const DetectorLog& ntfs = detectors.logs[FsNtfs];
        const DetectorLog& ext = detectors.logs[FsExt2];
        EXPECT_EQ(ntfs.sectors, quick ? QVector<quint64>{50} : Span(0, 1000));
        EXPECT_EQ(ext.sectors, quick ? QVector<quint64>{} : Span(0, 1000));
        EXPECT_EQ(ntfs.kinds.value(quick ? 0 : 50), int(FsUnknown));
        EXPECT_EQ(scanner->GetMetadataHitCount(), 0u);
        EXPECT_EQ(ntfs.finishes, 1);
        EXPECT_EQ(ext.finishes, 1);
    }
}

// Detectors take no lock against the scan: building is refused while it runs.
TEST(ScanDeviceJob, BuildVolumeIsRefusedWhileAScanRuns)
{
    ScanDisk disk(1000);
    DetectorRig detectors;
    detectors.logs[FsExt2].onBuild = [&disk](int, quint64 first, quint64 count) -> CVolume* {
        return new VolumeFakes::TableVolume(disk.device, first, count, {});
    };
    auto scanner = MakeScanner(disk.device, {0}, {1000}, {FsExt2, FsZfs}, {});
    CVolume* during = reinterpret_cast<CVolume*>(1);
    detectors.logs[FsExt2].onSector = [&](quint64 sector, quint64*) {
        if (sector == 5)
            during = scanner->BuildVolume(FsExt2, 0, 100);
        return true;
    };
    ASSERT_TRUE(RunScan(disk, scanner.get()).started);
    EXPECT_EQ(during, nullptr);
    EXPECT_EQ(scanner->GetFoundVolumeCount(), 0u);

    CVolume* built = scanner->BuildVolume(FsExt3, 100, 200);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->GetFirstSector(), 100u);
    EXPECT_EQ(scanner->GetFoundVolumeCount(), 1u);
    EXPECT_EQ(scanner->GetFoundVolume(0), built);
    const struct {
        int kind;
        quint64 first, count;
    } refused[] = {{FsZfs, 0, 100}, {FsNtfs, 0, 100}, {FsExt2, 0, 0}, {FsExt2, 900, 101}, {FsExt2, ~0ull, 2}};
    for (const auto& r : refused)
        EXPECT_EQ(scanner->BuildVolume(r.kind, r.first, r.count), nullptr) << r.kind << " " << r.first;
    EXPECT_EQ(scanner->GetFoundVolumeCount(), 1u);
}
