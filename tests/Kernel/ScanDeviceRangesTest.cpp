// The signature scan split among readers must be the single reader's scan:
// the same finds in the same order, the same questions about read errors,
// and a stop anywhere that a later run completes to the same finds. The disk
// is random bytes with files planted across the readers' block joins.

#include "PlantedScanSupport.h"

#include "Jobs/DeepScanRanges.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace ScanTest;
using PlantedScan::Hit;

namespace {

const QVector<int> kTypes{2, 6, 53, 91, 141}; // jpg, png, mp3, zip, bz2

QByteArray Fixture(const char* name)
{
    QFile file(QStringLiteral(TEST_SOURCE_DIR "/fixtures/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// 2 MiB of random bytes with the fixtures planted at odd sectors, each in
// turn, most of them over a join of 16-sector blocks.
QByteArray PlantedDisk()
{
    QByteArray bytes = PlantedScan::RandomBytes(2 << 20, 140);
    const char* names[] = {"images/baseline.jpg", "audio/plain.mp3", "images/gradient.png", "archives/deflated.zip",
                           "archives/two-streams.bz2"};
    int sector = 7;
    for (int i = 0; sector * 512 < bytes.size() - 40000; ++i) {
        const QByteArray file = Fixture(names[i % 5]);
        if (file.isEmpty())
            return QByteArray();
        bytes.replace(sector * 512, file.size(), file);
        // The stream walks read on past a file's end: zeros after it.
        const int end = (sector * 512 + file.size() + 511) / 512 * 512;
        bytes.replace(sector * 512 + file.size(), end + 2048 - sector * 512 - file.size(),
                      QByteArray(end + 2048 - sector * 512 - file.size(), '\0'));
        sector = end / 512 + 4 + 13 * (i % 7);
    }
    return bytes;
}

struct Result {
    QVector<Hit> hits;
    QVector<QPair<quint64, int>> questions; // sector and count of each read-error question
    quint64 progress = 0;
    int readers = 0; // as the job told in its debug event
};

Result Hits(cScanner* scanner, const ScanRun& run)
{
    Result result;
    for (unsigned i = 0; i < scanner->GetFoundFileCount(); ++i) {
        quint64 sector = 0;
        int type = -1;
        CEntry* file = scanner->GetFoundFile(i, &sector, &type);
        result.hits.append({sector, file->GetTotalSize(), type});
    }
    for (const ActionEvent& event : run.actions)
        if (event.code == SectorReadError)
            result.questions.append({event.position, event.count});
    result.progress = scanner->GetProgress(nullptr, nullptr);
    return result;
}

struct Readers {
    explicit Readers(int count)
    {
        DeepScanRanges::SetReaderLimit(count);
        DeepScanRanges::SetBlockBytes(16 * 512);
    }
    ~Readers()
    {
        DeepScanRanges::SetReaderLimit(0);
        DeepScanRanges::SetBlockBytes(0);
    }
};

// A scan of the disk by that many readers over the ranges; bad sectors
// answered with the answer given.
Result Scan(const QByteArray& bytes, int readers, const QSet<quint64>& bad = {}, int answer = Ignore,
                const QVector<quint64>& starts = {0}, const QVector<quint64>& sizes = {},
                const QString& templates = QString(), const QVector<int>& types = kTypes)
{
    Readers setting(readers);
    ScanTest::ScanDisk disk(quint64(bytes.size()) / 512);
    disk.image->data = bytes;
    disk.image->bad = bad;
    CScanner scanner(disk.device, starts, sizes.isEmpty() ? QVector<quint64>{disk.device->GetTotalSectors()} : sizes,
                     {}, false, false, nullptr, types, templates, false);
    int told = 0;
    QObject context;
    QObject::connect(&disk.root, &cRoot::kernelDebug, &context, [&told](const DebugEvent& event) {
        const QRegularExpression readers(QStringLiteral("Deep scan of .*: (\\d+) reader"));
        const QRegularExpressionMatch match = readers.match(event.text);
        if (match.hasMatch())
            told = match.captured(1).toInt();
    });
    const ScanRun run = RunScan(disk, &scanner, [answer](const ActionEvent&) { return answer; });
    EXPECT_TRUE(run.started);
    Result result = Hits(&scanner, run);
    result.readers = told;
    return result;
}

} // namespace

TEST(DeepScanRanges, FourReadersFindWhatOneFindsInItsOrder)
{
    const QByteArray bytes = PlantedDisk();
    ASSERT_FALSE(bytes.isEmpty());
    const Result one = Scan(bytes, 1);
    EXPECT_EQ(one.readers, 1);
    EXPECT_GE(one.hits.size(), 60);
    for (int readers : {2, 4, 7}) {
        const Result several = Scan(bytes, readers);
        EXPECT_EQ(several.readers, readers);
        EXPECT_EQ(several.hits, one.hits) << readers << " readers";
        EXPECT_EQ(several.progress, one.progress);
    }
    // Ranges with gaps: the pieces follow the sectors in the ranges' order.
    const QVector<quint64> starts{0, 1500, 2600}, sizes{1200, 1000, 1496};
    EXPECT_EQ(Scan(bytes, 4, {}, Ignore, starts, sizes).hits, Scan(bytes, 1, {}, Ignore, starts, sizes).hits);
}

// Types of the user's templates among the built-in ones: one sized by a
// script, one ended by a footer many blocks on, and one by its maximum size.
TEST(DeepScanRanges, TemplateTypesAreFoundAsOneReaderFindsThem)
{
    QByteArray bytes = PlantedDisk();
    ASSERT_FALSE(bytes.isEmpty());
    const QString templates = QStringLiteral(
        "[TEMPLATES]\nTEMPLATE1=SIZED\nTEMPLATE2=ENDED\nTEMPLATE3=CAPPED\n"
        "[SIZED]\nBEGIN=SB\nSCRIPT=SS\nMAX_SIZE=100000\n[SB]\n^SZD! = 0|0\n[SS]\nSIZE = READ(WORD, 6)\n"
        "[ENDED]\nBEGIN=EB\nFOOTER=EF\n[EB]\n^ENDED = 0|0\n[EF]\n!END! = 1\n"
        "[CAPPED]\nBEGIN=CB\nMAX_SIZE=9000\n[CB]\nCAP[0-9] = 100|100\n");
    // In the random stretches between the planted files, over block joins.
    const int sectors[] = {3, 15, 31, 47, 63, 79, 95, 111, 127};
    for (int i = 0; i < 9; ++i) {
        const int at = (sectors[i] + 400 * i) * 512;
        switch (i % 3) {
        case 0:
            bytes.replace(at, 8, QByteArray("SZD!\0\0", 6) + char(0x10 + i) + char(0x13));
            break;
        case 1:
            bytes.replace(at, 5, "ENDED");
            bytes.replace(at + 512 * 17 + 40, 5, "!END!");
            break;
        default: bytes.replace(at + 100, 4, "CAP7"); break;
        }
    }
    const int base = int(FileTypes::BuiltInCount);
    const QVector<int> types = kTypes + QVector<int>{base, base + 1, base + 2};
    const Result one = Scan(bytes, 1, {}, Ignore, {0}, {}, templates, types);
    int found = 0;
    for (const Hit& hit : one.hits)
        found += hit.type >= base;
    EXPECT_EQ(found, 9);
    for (int readers : {2, 4, 7}) {
        EXPECT_EQ(Scan(bytes, readers, {}, Ignore, {0}, {}, templates, types).hits, one.hits) << readers;
    }
}

TEST(DeepScanRanges, ReadErrorsAreAskedAsTheSingleReaderAsks)
{
    const QByteArray bytes = PlantedDisk();
    ASSERT_FALSE(bytes.isEmpty());
    // Unreadable sectors in the second and the last quarter.
    const QSet<quint64> bad{1301, 1302, 3900};
    const Result one = Scan(bytes, 1, bad);
    ASSERT_EQ(one.questions, (QVector<QPair<quint64, int>>{{1301, 2}, {3900, 1}}));
    const Result four = Scan(bytes, 4, bad);
    EXPECT_EQ(four.questions, one.questions);
    EXPECT_EQ(four.hits, one.hits);
    EXPECT_EQ(four.progress, quint64(bytes.size() / 512));

    // Abort: the scan stops before the unreadable block, and a later run
    // with the sectors readable again ends with the finds of a scan that
    // never stopped.
    const Result clean = Scan(bytes, 1);
    for (int readers : {1, 4}) {
        Readers setting(readers);
        ScanTest::ScanDisk disk(quint64(bytes.size()) / 512);
        disk.image->data = bytes;
        disk.image->bad = {2500};
        CScanner scanner(disk.device, {0}, {disk.device->GetTotalSectors()}, {}, false, false, nullptr, kTypes,
                         QString(), false);
        const Result stopped = Hits(&scanner, RunScan(disk, &scanner, [](const ActionEvent&) { return Abort; }));
        EXPECT_LE(stopped.progress, 2500u) << readers;
        for (const Hit& hit : stopped.hits) {
            EXPECT_LT(hit.sector, 2500u) << readers;
        }
        disk.image->bad.clear();
        const Result resumed = Hits(&scanner, RunScan(disk, &scanner));
        EXPECT_EQ(resumed.hits, clean.hits) << readers;
    }
}

TEST(DeepScanRanges, AStopAnywhereResumesToTheSameFinds)
{
    const QByteArray bytes = PlantedDisk();
    ASSERT_FALSE(bytes.isEmpty());
    const Result clean = Scan(bytes, 1);
    Readers setting(4);
    for (int wait : {0, 2, 5}) {
        ScanTest::ScanDisk disk(quint64(bytes.size()) / 512);
        disk.image->data = bytes;
        CScanner scanner(disk.device, {0}, {disk.device->GetTotalSectors()}, {}, false, false, nullptr, kTypes,
                         QString(), false);
        Thread_ScanDevice* job = Thread_ScanDevice::Start(&scanner);
        ASSERT_NE(job, nullptr);
        QThread::msleep(static_cast<unsigned long>(wait));
        job->Stop(0);
        ASSERT_TRUE(TestUtil::WaitFor([job] { return job->isFinished(); }, 60000));
        QCoreApplication::processEvents();
        // What was filed lies before the position.
        const Result stopped = Hits(&scanner, ScanRun());
        for (const Hit& hit : stopped.hits) {
            EXPECT_LT(hit.sector, stopped.progress) << wait;
        }
        if (stopped.progress < quint64(bytes.size() / 512)) {
            const ScanRun rest = RunScan(disk, &scanner);
            EXPECT_TRUE(rest.started);
        }
        EXPECT_EQ(Hits(&scanner, ScanRun()).hits, clean.hits) << wait;
    }
}

TEST(DeepScanRanges, ASpinningDiskKeepsOneReader)
{
    struct Case {
        int rotationRate;
        int limit;
        int readers;
    } const cases[] = {{-1, 4, 4}, {0, 4, 4}, {1, 4, 1}, {7200, 4, 1}, {-1, 1, 1}};
    for (const Case& c : cases) {
        ScanTest::ScanDisk disk(64);
        PlatformDeviceInfo info = disk.device->GetInfo();
        info.rotationRate = c.rotationRate;
        info.handle = nullptr;
        info.volumes.clear();
        CDevice device(&disk.root, info, new FlakyImage(64, 9));
        EXPECT_EQ(DeepScanRanges::ReaderCount(&device, c.limit), c.readers) << c.rotationRate << " " << c.limit;
    }
}
