#include "SearchTestSupport.h"

#include "ApplicationLog.h"
#include "FrameworkTestApplication.h"
#include "Sounds.h"
#include "TestUtil.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace SearchTests;
using HexEditor::Search::Criteria;
using HexEditor::Search::Thread;

namespace {

constexpr quint64 MiB = 0x100000;
const QByteArray Needle("NEEDLE16-PATTERN");

// 3 MiB and 700 bytes of bytes above 0x7F, with ASCII planted where the
// cases look: on and across the chunk boundaries, overlaps and case pairs.
QByteArray plantedBytes()
{
    QByteArray data(int(3 * MiB + 700), '\0');
    quint32 seed = 12345;
    for (char& c : data) {
        seed = seed * 1103515245u + 12345u;
        c = char(0x80 | (seed >> 16));
    }
    auto plant = [&data](quint64 at, const QByteArray& bytes) { data.replace(int(at), bytes.size(), bytes); };
    for (quint64 at : {quint64(100), MiB - 8, MiB, 2 * MiB - 1, 3 * MiB + 684})
        plant(at, Needle);
    plant(5000, "aaa");
    plant(7000, "abc");
    plant(7010, "ABC");
    plant(7020, "aBc");
    plant(MiB - 1, "aBc");
    plant(3 * MiB + 100, "file123.txt");
    plant(MiB - 3, "file9.txt");
    return data;
}

// The first hit at or after p, else the first of all (the search wraps).
qint64 nextDown(const QVector<quint64>& hits, quint64 p)
{
    for (quint64 h : hits)
        if (h >= p)
            return qint64(h);
    return hits.isEmpty() ? -1 : qint64(hits.first());
}

// The last hit that begins before p, else the last of all.
qint64 nextUp(const QVector<quint64>& hits, quint64 p)
{
    for (int i = hits.size() - 1; i >= 0; --i)
        if (hits[i] < p)
            return qint64(hits[i]);
    return hits.isEmpty() ? -1 : qint64(hits.last());
}

QVector<quint64> descending(QVector<quint64> hits)
{
    std::reverse(hits.begin(), hits.end());
    return hits;
}

class SearchWorker : public ::testing::Test {
protected:
    void SetUp() override
    {
        SoundPlayer::instance()->setTunesEnabled(true);
        QCoreApplication::processEvents();
        sounds().played.clear();
    }
    void TearDown() override { SoundPlayer::instance()->setTunesEnabled(false); }
    static Platform::FakeSoundOutput& sounds() { return FrameworkTestApplication::instance()->platform().sounds; }
    // The tunes the run asked for, in order: "error" and "done".
    static QStringList tunes()
    {
        QCoreApplication::processEvents();
        QStringList names;
        for (const QString& path : sounds().played)
            names << (path.contains(QLatin1String("/error/")) ? QStringLiteral("error") : QStringLiteral("done"));
        return names;
    }

    Thread worker{QStringLiteral("Searching")};
};

}

TEST_F(SearchWorker, FindAllMatchesTheReferenceSearchAcrossChunkBoundaries)
{
    const QByteArray data = plantedBytes();
    Searched searched(data);
    struct Case {
        const char* name;
        QByteArray pattern;
        bool ignoreCase;
        int direction;
    };
    const Case cases[] = {
        {"16 bytes on and across 1 MiB boundaries", Needle, false, 0},
        {"the same upwards", Needle, false, 1},
        {"overlapping hits", "aa", false, 0},
        {"overlapping hits upwards", "aa", false, 1},
        {"letters in either case", "abc", true, 0},
        {"case pairs upwards", "AbC", true, 1},
        {"case kept", "abc", false, 0},
        {"a pattern with digits and a dash, case ignored", "needle16-pattern", true, 0},
        {"one byte", "N", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Criteria criteria = bytesCriteria(c.pattern, c.direction, true);
        criteria.ignoreCase = c.ignoreCase;
        const Outcome outcome = runWorker(worker, &searched.storage, criteria, 0);
        const QVector<quint64> expected = allHits(data, c.pattern, c.ignoreCase);
        ASSERT_FALSE(expected.isEmpty());
        // Each hit once, in the order of the walk.
        EXPECT_EQ(outcome.hits, c.direction == 0 ? expected : descending(expected));
    }
}

TEST_F(SearchWorker, FindNextAndPreviousGoToTheNearestHitAndWrap)
{
    const QByteArray data = plantedBytes();
    Searched searched(data);
    const quint64 size = quint64(data.size());
    const QVector<quint64> hits = allHits(data, Needle);
    const quint64 positions[] = {0, 100, 101, MiB - 9, MiB - 8, MiB - 7, MiB + 1, 2 * MiB, 3 * MiB + 685, size - 5, size};
    for (int direction : {0, 1}) {
        for (quint64 p : positions) {
            SCOPED_TRACE(QStringLiteral("direction %1 from %2").arg(direction).arg(p).toStdString());
            const Outcome outcome = runWorker(worker, &searched.storage, bytesCriteria(Needle, direction), p);
            const qint64 expected = direction == 0 ? nextDown(hits, p) : nextUp(hits, p == 0 ? size : p);
            ASSERT_EQ(outcome.hits.size(), 1);
            EXPECT_EQ(qint64(outcome.hits.first()), expected);
            // A hit ends the run quietly, as a success.
            EXPECT_EQ(outcome.result, 0x01);
        }
    }
}

TEST_F(SearchWorker, NegateFindsRunsOfBytesThatAllDiffer)
{
    const QByteArray data("ABXYAYXBZZ", 10);
    Searched searched(data);
    const Outcome outcome = [&] {
        Criteria criteria = bytesCriteria("AB", 0, true);
        criteria.negate = true;
        return runWorker(worker, &searched.storage, criteria, 0);
    }();
    // XY at 2 differs at both bytes; AY, YX... are checked by the reference.
    const QVector<quint64> expected = allHits(data, "AB", false, true);
    EXPECT_EQ(outcome.hits, expected);
    EXPECT_TRUE(expected.contains(2));
    EXPECT_FALSE(expected.contains(4)); // A Y: the first byte equals
    EXPECT_FALSE(expected.contains(6)); // X B: the second byte equals
}

TEST_F(SearchWorker, CaseFoldingTouchesAsciiLettersOnly)
{
    EXPECT_EQ(Thread::findBytes("xxABC", "abc", 0, true, false), 2);
    EXPECT_EQ(Thread::findBytes("xxaBc", "abc", 0, true, false), 2);
    EXPECT_EQ(Thread::findBytes("xxABC", "abc", 0, false, false), -1);
    EXPECT_EQ(Thread::findBytes("\xC4", "\xE4", 0, true, false), -1);
    EXPECT_EQ(Thread::findBytes("[@", "{`", 0, true, false), -1);
    // A hit must lie wholly inside the chunk; the start index counts.
    EXPECT_EQ(Thread::findBytes("abcab", "abc", 1, false, false), -1);
    EXPECT_EQ(Thread::findBytes("aaa", "aa", 1, false, false), 1);
    // A long pattern of one repeated byte and a different last byte.
    const QByteArray pattern = QByteArray(63, 'A') + 'B';
    EXPECT_EQ(Thread::findBytes(QByteArray(5000, 'A') + 'B', pattern, 0, false, false), 5000 - 63);
    EXPECT_EQ(Thread::findBytes(QByteArray(5000, 'a') + 'b', pattern, 0, true, false), 5000 - 63);
}

TEST_F(SearchWorker, PerBlockSearchLooksAtTheOffsetOfWholeBlocksOnly)
{
    // Eleven blocks and a partial one; the mark opens every block but
    // blocks 3 and 8, where it lies 3 bytes in, and opens the partial one.
    QByteArray data(11 * 512 + 100, '.');
    for (int block = 0; block <= 11; ++block)
        data.replace(block * 512 + (block == 3 || block == 8 ? 3 : 0), 4, "BLK!");
    Searched searched(data);
    struct Case {
        const char* name;
        int offset;
        bool fromCursor;
        quint64 origin;
        int direction;
        QVector<quint64> expected;
    };
    const Case cases[] = {
        {"offset 0 from the start", 0, false, 0, 0, {0, 512, 1024, 2048, 2560, 3072, 3584, 4608, 5120}},
        {"offset 3", 3, false, 0, 0, {3 * 512 + 3, 8 * 512 + 3}},
        {"from the cursor: blocks start at 1027", 0, true, 1027, 0, {3 * 512 + 3, 8 * 512 + 3}},
        {"from the cursor on a block start", 0, true, 2048, 0, {2048, 2560, 3072, 3584, 4608, 5120}},
        {"upwards from the cursor, then blocks from the end", 0, true, 2048, 1, {1024, 512, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Criteria criteria = bytesCriteria("BLK!", c.direction, true);
        criteria.perBlock = true;
        criteria.blockOffset = c.offset;
        criteria.blockFromCursor = c.fromCursor;
        const Outcome outcome = runWorker(worker, &searched.storage, criteria, c.origin, c.origin);
        EXPECT_EQ(outcome.hits, c.expected);
    }
}

TEST_F(SearchWorker, ExpressionsAndWildcardsFindMatchesAcrossTheChunkBoundary)
{
    const QByteArray data = plantedBytes();
    Searched searched(data);
    for (bool wildcards : {false, true}) {
        SCOPED_TRACE(wildcards ? "wildcards" : "regular expression");
        Criteria criteria = bytesCriteria(wildcards ? "FILE?*.TXT" : "file[0-9]+\\.txt", 0, true);
        criteria.regex = !wildcards;
        criteria.wildcards = wildcards;
        criteria.ignoreCase = wildcards;
        const Outcome down = runWorker(worker, &searched.storage, criteria, 0);
        EXPECT_EQ(down.hits, (QVector<quint64>{MiB - 3, 3 * MiB + 100}));
        criteria.findAll = false;
        criteria.direction = 1;
        const Outcome up = runWorker(worker, &searched.storage, criteria, 2 * MiB);
        EXPECT_EQ(up.hits, QVector<quint64>{MiB - 3});
    }
}

TEST_F(SearchWorker, EndsAndTunes)
{
    const QByteArray data = plantedBytes();
    Searched searched(data);
    Searched empty{QByteArray()};

    // Nothing found after the whole storage: the errors tune, then the done tune.
    Outcome outcome = runWorker(worker, &searched.storage, bytesCriteria("not there"), 12345);
    EXPECT_TRUE(outcome.hits.isEmpty());
    EXPECT_EQ(outcome.result, 0);
    // The wrap to offset 0 plays the done tune first.
    EXPECT_EQ(tunes(), (QStringList{"done", "error", "done"}));
    EXPECT_EQ(outcome.progress.last(), 100);
    EXPECT_TRUE(std::is_sorted(outcome.progress.begin(), outcome.progress.end()));

    // A downward Find All ends silently at the end of the storage, as a
    // success: no "terminated abnormally" in the note or the log.
    for (const char* pattern : {"not there", "NEEDLE16"}) {
        SCOPED_TRACE(pattern);
        sounds().played.clear();
        const int logged = ApplicationLog::instance()->topLevelCount();
        outcome = runWorker(worker, &searched.storage, bytesCriteria(pattern, 0, true), 0);
        EXPECT_EQ(outcome.result, 0x01);
        EXPECT_TRUE(outcome.note.isEmpty()) << outcome.note.toStdString();
        QCoreApplication::processEvents();
        EXPECT_EQ(ApplicationLog::instance()->topLevelCount(), logged);
        EXPECT_TRUE(tunes().isEmpty());
    }
    EXPECT_EQ(outcome.hits, allHits(data, "NEEDLE16"));

    // An empty storage ends at once without a hit; so does an empty pattern.
    for (HexEditor::Storage* storage : {&empty.storage, &searched.storage}) {
        sounds().played.clear();
        outcome = runWorker(worker, storage, bytesCriteria(storage == &empty.storage ? "x" : ""), 0);
        EXPECT_TRUE(outcome.hits.isEmpty());
        EXPECT_EQ(outcome.result, 0);
        EXPECT_EQ(tunes(), (QStringList{"error", "done"}));
    }
}

TEST_F(SearchWorker, AStopRequestEndsTheRunAsCanceled)
{
    Searched searched(plantedBytes());
    worker.reset();
    worker.params() = HexEditor::Search::Params(&searched.storage);
    worker.params().criteria = bytesCriteria("not there");
    // Paused before the first chunk; the stop is seen there.
    worker.pause();
    worker.start();
    worker.stop();
    ASSERT_TRUE(worker.wait(5000));
    EXPECT_EQ(worker.result(), 0x40);
    EXPECT_EQ(worker.resultCode(), 3);
    EXPECT_TRUE(worker.note().contains(QStringLiteral("Searching canceled by user")));
    EXPECT_EQ(tunes(), QStringList{"error"});
}

TEST_F(SearchWorker, UnreadableSectorsReadAsZerosAndTheRunGoesOn)
{
    QByteArray data = plantedBytes();
    Searched searched(data);
    searched.target.badReads << 3 << 2050;
    const QByteArray zeros(8, '\0');
    data.replace(3 * 512, 512, QByteArray(512, '\0'));
    data.replace(2050 * 512, 512, QByteArray(512, '\0'));
    const Outcome outcome = runWorker(worker, &searched.storage, bytesCriteria(zeros, 0, true), 0);
    EXPECT_EQ(outcome.hits, allHits(data, zeros));
    EXPECT_EQ(outcome.hits.size(), 2 * (512 - 7));
}
