#include "Scan/FileTypes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const unsigned kSector = 512;

// A source of numbered sectors that records what the engine asks of it and
// what it reports.
struct Source : FileTypesBase {
    explicit Source(quint64 sectors) : bytes(int(sectors * kSector), '\0')
    {
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i / kSector + 1);
    }
    bool Read(quint64 offset, quint32 length, char* buffer, bool* failed) override
    {
        reads.append({offset, length});
        if (failReads)
            return false;
        *failed = offset + length > quint64(bytes.size());
        if (!*failed)
            memcpy(buffer, bytes.constData() + offset, length);
        return true;
    }
    struct Found {
        unsigned index;
        quint64 sector, size;
        quint64 firstRun;
        QString name;
        QDateTime created;
    };
    void ReportFile(unsigned index, quint64 sector, quint64 size, const quint64* runs, const QString& name,
                    const QDateTime& created) override
    {
        found.append({index, sector, size, runs ? runs[0] : ~quint64(0), name, created});
    }
    const char* Sector(quint64 n) const { return bytes.constData() + n * kSector; }

    QByteArray bytes;
    bool failReads = false;
    QVector<QPair<quint64, quint32>> reads;
    QVector<Found> found;
};

// A read a detect function makes at sector current, and what it should give.
struct ReadCase {
    const char* what;
    quint64 current;
    qint64 position;
    unsigned length;
    bool pastEnd;
    bool throughSource;
};

// Feeds the sectors; false when the engine ended the scan.
bool Feed(FileTypes& engine, const Source& source, std::initializer_list<quint64> sectors)
{
    for (quint64 n : sectors)
        if (!engine.ScanSector(n, source.Sector(n)))
            return false;
    return true;
}

// The sectors of an 8-sector source that a row with these keys is offered,
// fed sector by sector or as one block.
QVector<quint64> Offered(Source& source, const std::vector<FileTypes::StartKey>& keys, bool every, bool blocks,
                         int nonZeroAt = -1, int nonZeroLength = 0)
{
    FileTypes engine;
    QVector<quint64> offered;
    engine.SetParserFunctions(0, [&](FileTypes& e) { return offered.append(e.CurrentSector()), true; }, nullptr);
    engine.DeclareStarts(0, keys, nullptr, nonZeroAt, nonZeroLength);
    engine.SetOfferEverySector(every);
    engine.BeginScan(&source, 8 * kSector, kSector, {0});
    if (blocks)
        EXPECT_TRUE(engine.ScanSectors(0, source.Sector(0), 8, kSector));
    else
        EXPECT_TRUE(Feed(engine, source, {0, 1, 2, 3, 4, 5, 6, 7}));
    return offered;
}

} // namespace

TEST(SignatureEngine, NothingRunsBeforeTheScanIsBegun)
{
    FileTypes engine;
    Source source(4);
    int calls = 0;
    engine.SetParserFunctions(0, [&](FileTypes&) { return ++calls, true; }, nullptr);
    EXPECT_TRUE(engine.ScanSector(0, source.Sector(0)));
    EXPECT_EQ(calls, 0);
    // A begin without a size or sector size begins nothing.
    engine.BeginScan(&source, 0, kSector, {0});
    engine.BeginScan(&source, 4 * kSector, 0, {0});
    EXPECT_TRUE(engine.ScanSector(0, source.Sector(0)));
    EXPECT_EQ(calls, 0);
    engine.BeginScan(&source, 4 * kSector, kSector, {0});
    EXPECT_TRUE(engine.ScanSector(0, source.Sector(0)));
    EXPECT_EQ(calls, 1);
}

// Only the rows of selected types run; indices past the catalogue are ignored.
TEST(SignatureEngine, TheSelectionEnablesTheRowsOfItsTypes)
{
    const struct {
        QVector<int> selected;
        QVector<unsigned> rows;
    } cases[] = {
        {{2}, {4}},                    // jpg: JPG only
        {{9, 10, 27}, {21}},           // tif and two raws share TIF
        {{0, 186, 187, 5000, -1}, {0, 78}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        FileTypes engine;
        Source source(2);
        engine.BeginScan(&source, 2 * kSector, kSector, c.selected);
        QVector<unsigned> enabled;
        for (unsigned row = 0; row < FileTypes::ParserCount; ++row)
            if (engine.IsParserEnabled(row))
                enabled.append(row);
        EXPECT_EQ(enabled, c.rows) << c.selected.size();
    }
}

// The window holds the sector before the current one only when it was the
// one handed in before; reads inside it never reach the source.
TEST(SignatureEngine, TheWindowHoldsOnlyTheSectorThatPrecedes)
{
    FileTypes engine;
    Source source(16);
    QVector<QByteArray> previous;
    engine.SetParserFunctions(0,
                              [&](FileTypes& e) {
                                  previous.append(QByteArray(e.PreviousBytes(), int(kSector)));
                                  EXPECT_EQ(QByteArray(e.CurrentBytes(), int(kSector)),
                                            QByteArray(source.Sector(e.CurrentSector()), int(kSector)));
                                  return true;
                              },
                              nullptr);
    engine.BeginScan(&source, 16 * kSector, kSector, {0});
    ASSERT_TRUE(Feed(engine, source, {5, 6, 9}));
    const QByteArray fill(int(kSector), char(0xCD));
    ASSERT_EQ(previous.size(), 3);
    EXPECT_EQ(previous[0], fill);
    EXPECT_EQ(previous[1], QByteArray(source.Sector(5), int(kSector)));
    EXPECT_EQ(previous[2], fill);

    QByteArray buffer(int(kSector), '\0');
    bool pastEnd = true;
    ASSERT_TRUE(engine.ReadAt(-qint64(kSector), kSector, buffer.data(), &pastEnd));
    EXPECT_FALSE(pastEnd);
    EXPECT_EQ(buffer, fill);
    EXPECT_TRUE(source.reads.isEmpty());

    // A second begin keeps the selection and the window and only swaps the reader.
    Source other(16);
    engine.BeginScan(&other, 1, 1, {});
    ASSERT_TRUE(engine.ReadAt(0, 4, buffer.data(), &pastEnd));
    EXPECT_EQ(buffer.left(4), QByteArray(source.Sector(9), 4));
    ASSERT_TRUE(engine.ReadAt(kSector, 4, buffer.data(), &pastEnd));
    EXPECT_EQ(other.reads.size(), 1);
    EXPECT_TRUE(engine.IsParserEnabled(0));
    ASSERT_TRUE(Feed(engine, source, {10}));
    EXPECT_EQ(previous.size(), 4);
    EXPECT_EQ(previous[3], QByteArray(source.Sector(9), int(kSector)));
}

TEST(SignatureEngine, ReadsOutsideTheWindowGoToTheSourceWholeAndStopAtItsEnds)
{
    const qint64 s = kSector;
    const ReadCase cases[] = {
        {"sector 0, the byte before it", 0, -1, 1, true, false},
        {"sector 0, the whole sector", 0, 0, kSector, false, false},
        {"the previous and current sectors", 3, -s, 2 * kSector, false, false},
        {"across the current sector's end", 3, s - 4, 8, false, true},
        {"from before the previous sector", 3, -s - 1, 2, false, true},
        {"a later sector", 3, 2 * s, 16, false, true},
        {"ending exactly at the source's end", 7, 0, kSector, false, false},
        {"ending one byte past the source's end", 7, 1, kSector, true, false},
        {"ending past the end from the sector before", 6, s, kSector + 1, true, false},
        {"far past the end", 3, qint64(1) << 62, 4, true, false},
        {"far before the start", 3, -(qint64(1) << 62), 4, true, false},
    };
    for (const auto& c : cases) {
        FileTypes engine;
        Source source(8);
        engine.BeginScan(&source, 8 * kSector, kSector, {0});
        if (c.current > 0) {
            ASSERT_TRUE(engine.ScanSector(c.current - 1, source.Sector(c.current - 1)));
        }
        ASSERT_TRUE(engine.ScanSector(c.current, source.Sector(c.current)));
        QByteArray buffer(int(c.length), 'u');
        bool pastEnd = !c.pastEnd;
        ASSERT_TRUE(engine.ReadAt(c.position, c.length, buffer.data(), &pastEnd)) << c.what;
        EXPECT_EQ(pastEnd, c.pastEnd) << c.what;
        EXPECT_EQ(source.reads.size(), c.throughSource ? 1 : 0) << c.what;
        if (c.throughSource && !source.reads.isEmpty()) {
            EXPECT_EQ(source.reads[0], qMakePair(quint64(qint64(c.current * kSector) + c.position), c.length))
                << c.what;
        }
        const QByteArray expected = c.pastEnd ? QByteArray(int(c.length), 'u')
                                              : source.bytes.mid(int(qint64(c.current * kSector) + c.position),
                                                                 int(c.length));
        EXPECT_EQ(buffer, expected) << c.what;
    }
}

// Sectors handed over in blocks are seen exactly as one at a time: the
// previous sector across a block's start, the fill after a gap, reads inside
// the window, and a failure that stops the block where it happens.
TEST(SignatureEngine, BlocksAreSeenAsSingleSectors)
{
    struct Seen {
        quint64 sector;
        QByteArray window, read;
        bool operator==(const Seen& o) const { return sector == o.sector && window == o.window && read == o.read; }
    };
    const quint64 failAt = 12;
    auto run = [&](bool blocks, QVector<Seen>* seen) {
        FileTypes engine;
        Source source(16);
        engine.SetParserFunctions(0,
                                  [&](FileTypes& e) {
                                      QByteArray read(int(kSector), '\0');
                                      bool pastEnd = false;
                                      EXPECT_TRUE(e.ReadAt(-qint64(kSector) / 2, kSector, read.data(), &pastEnd));
                                      seen->append({e.CurrentSector(), QByteArray(e.PreviousBytes(), 2 * int(kSector)),
                                                    pastEnd ? QByteArray() : read});
                                      return e.CurrentSector() != failAt;
                                  },
                                  nullptr);
        engine.BeginScan(&source, 16 * kSector, kSector, {0});
        const QVector<QPair<quint64, quint64>> runs{{0, 3}, {3, 1}, {4, 4}, {10, 2}, {12, 3}};
        for (const auto& r : runs) {
            bool ok = true;
            if (blocks) {
                QByteArray buffer = source.bytes.mid(int(r.first * kSector), int(r.second * kSector));
                ok = engine.ScanSectors(r.first, buffer.constData(), r.second, kSector);
                buffer.fill(char(0xEE));
            } else {
                for (quint64 n = r.first; n < r.first + r.second && ok; ++n)
                    ok = engine.ScanSector(n, source.Sector(n));
            }
            EXPECT_EQ(ok, r.first != 12) << r.first;
        }
        EXPECT_TRUE(source.reads.isEmpty());
    };
    QVector<Seen> single, inBlocks;
    run(false, &single);
    run(true, &inBlocks);
    ASSERT_EQ(single.size(), 11);
    EXPECT_EQ(single.last().sector, failAt);
    // Sector 3 after sector 2 (each sector holds its number plus one); sector 10 after a gap.
    EXPECT_EQ(single[3].window.left(int(kSector)), QByteArray(int(kSector), char(3)));
    EXPECT_EQ(single[8].window.left(int(kSector)), QByteArray(int(kSector), char(0xCD)));
    EXPECT_TRUE(inBlocks == single);
}

// While a block is scanned, reads that lie wholly in it are served from the
// caller's bytes; reads past either end, and any read once the call has
// returned, go to the source.
TEST(SignatureEngine, ReadsWithinABlockAreServedFromIt)
{
    const qint64 s = kSector;
    const ReadCase cases[] = {
        {"ahead, inside the block", 5, 2 * s + 7, 100, false, false},
        {"up to the block's last byte", 5, 7 * s - 16, 16, false, false},
        {"from the block's first byte", 7, -3 * s, 8, false, false},
        {"across the block's end", 5, 7 * s - 8, 16, false, true},
        {"from before the block", 5, -2 * s - 1, 8, false, true},
        {"after the call, back into the block", 12, -4 * s, 8, false, true},
    };
    for (const auto& c : cases) {
        FileTypes engine;
        Source source(16);
        QByteArray read;
        engine.SetParserFunctions(0,
                                  [&](FileTypes& e) {
                                      if (e.CurrentSector() != c.current)
                                          return true;
                                      read = QByteArray(int(c.length), 'u');
                                      bool pastEnd = true;
                                      EXPECT_TRUE(e.ReadAt(c.position, c.length, read.data(), &pastEnd));
                                      EXPECT_FALSE(pastEnd) << c.what;
                                      return true;
                                  },
                                  nullptr);
        engine.SetOfferEverySector(true);
        engine.BeginScan(&source, 16 * kSector, kSector, {0});
        // Sectors 4 to 11 as a block of the caller's, spoilt once the call returns.
        QByteArray block = source.bytes.mid(int(4 * kSector), int(8 * kSector));
        ASSERT_TRUE(engine.ScanSectors(4, block.constData(), 8, kSector));
        block.fill(char(0xEE));
        ASSERT_TRUE(engine.ScanSector(12, source.Sector(12)));
        EXPECT_EQ(source.reads.size(), c.throughSource ? 1 : 0) << c.what;
        EXPECT_EQ(read, source.bytes.mid(int(qint64(c.current * kSector) + c.position), int(c.length))) << c.what;
    }
}

// A read that fails for good ends the detect function, the sector and the scan;
// later rows do not see the sector.
TEST(SignatureEngine, AFailedReadEndsTheScan)
{
    FileTypes engine;
    Source source(8);
    source.failReads = true;
    QVector<unsigned> ran;
    engine.SetParserFunctions(0,
                              [&](FileTypes& e) {
                                  ran.append(0);
                                  char byte = 0;
                                  bool pastEnd = false;
                                  return e.ReadAt(4 * kSector, 1, &byte, &pastEnd);
                              },
                              nullptr);
    engine.SetParserFunctions(4, [&](FileTypes&) { return ran.append(4), true; }, nullptr);
    engine.BeginScan(&source, 8 * kSector, kSector, {0, 2});
    EXPECT_FALSE(engine.ScanSector(0, source.Sector(0)));
    EXPECT_EQ(ran, QVector<unsigned>{0});
}

// A hit names the one selected type of its row and variant; hits of types
// not selected are dropped.
TEST(SignatureEngine, AHitIsReportedOnlyAsASelectedType)
{
    const struct {
        QVector<int> selected;
        unsigned row, variant;
        int reported;
    } cases[] = {
        {{9}, 21, 2, -1},        // a cr2 hit when only tif is searched
        {{9}, 21, 0, 9},
        {{9, 10}, 21, 2, 10},
        {{2}, 4, 0, 2},
        {{2}, 4, 0x100, -1},     // only the variant's low byte names a type
        {{2}, 4, 1, -1},         // no such variant
    };
    for (const auto& c : cases) {
        FileTypes engine;
        Source source(8);
        const quint64 runs[] = {1, 6, 100};
        engine.SetParserFunctions(c.row,
                                  [&](FileTypes& e) {
                                      e.ReportFoundFile(c.variant, e.CurrentSector(), 700, runs);
                                      return true;
                                  },
                                  nullptr);
        engine.BeginScan(&source, 8 * kSector, kSector, c.selected);
        ASSERT_TRUE(Feed(engine, source, {3}));
        if (c.reported < 0) {
            EXPECT_TRUE(source.found.isEmpty()) << c.row << " " << c.variant;
            continue;
        }
        ASSERT_EQ(source.found.size(), 1);
        EXPECT_EQ(source.found[0].index, unsigned(c.reported));
        EXPECT_EQ(source.found[0].sector, 3u);
        EXPECT_EQ(source.found[0].size, 700u);
        EXPECT_EQ(source.found[0].firstRun, 1u);
        EXPECT_TRUE(source.found[0].name.isEmpty());
        EXPECT_FALSE(source.found[0].created.isValid());
    }
}

// The properties of a found file are read from its own first sector on; its
// name and creation time go with the report, the name made one safe file name.
TEST(SignatureEngine, PropertiesGiveTheNameAndTimeOfAHit)
{
    const QDateTime when(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);
    const struct {
        QString name;
        QString stored;
    } cases[] = {
        {QStringLiteral("holiday.jpg"), QStringLiteral("holiday.jpg")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral(".._.._etc_passwd")},
        {QStringLiteral(".."), QStringLiteral("__")},
        {QStringLiteral("a\\b\x01" "c") + QChar(0) + QStringLiteral("d\n"), QStringLiteral("a_b_c_d_")},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        FileTypes engine;
        Source source(8);
        QByteArray seen;
        engine.SetParserFunctions(
            4,
            [](FileTypes& e) {
                if (e.CurrentSector() == 5)
                    e.ReportFoundFile(0, 2, 3 * kSector, nullptr);
                return true;
            },
            [&](quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values) {
                EXPECT_EQ(size, 3 * kSector);
                seen.resize(8);
                bool failed = true;
                EXPECT_TRUE(reader->Read(kSector - 4, 8, seen.data(), &failed));
                EXPECT_FALSE(failed);
                *names << QStringLiteral("Created") << QStringLiteral("File Name") << QStringLiteral("File Name");
                *values << when << c.name << QStringLiteral("second");
            });
        engine.BeginScan(&source, 8 * kSector, kSector, {2});
        ASSERT_TRUE(Feed(engine, source, {4, 5}));
        ASSERT_EQ(source.found.size(), 1);
        EXPECT_EQ(source.found[0].sector, 2u);
        EXPECT_EQ(source.found[0].name, c.stored.isNull() ? QString() : c.stored);
        EXPECT_EQ(source.found[0].created, when);
        // Offset 0 of the reader is the first byte of the start sector.
        EXPECT_EQ(seen, source.bytes.mid(int(3 * kSector - 4), 8));
    }
}

// A row that declares start keys is offered only the sectors holding one of
// them (a one-byte key lets any second byte through, keys at other offsets
// count too, in ScanSector and in ScanSectors alike); a row without keys, or
// whose keys do not fit in a sector, is offered every sector; a function put
// on a row drops its keys; offering every sector offers every sector.
TEST(SignatureEngine, RowsAreOfferedTheSectorsTheirFilesCanBeginIn)
{
    Source source(8);
    source.bytes.replace(1 * kSector, 2, "BM");
    source.bytes.replace(3 * kSector, 2, "BX");
    source.bytes.replace(5 * kSector + 300, 4, "keyx");
    source.bytes.replace(6 * kSector, 1, "\x0A");
    source.bytes.replace(7 * kSector + 1, 4, "MQRS");
    source.bytes.replace(4 * kSector + 3, 2, "RS");
    source.bytes.replace(2 * kSector + 3, 2, "Rx");
    struct Case {
        const char* what;
        std::vector<FileTypes::StartKey> keys;
        bool every;
        QVector<quint64> offered;
    };
    // Keys at many offsets: the last ones are read in passes of their own.
    std::vector<FileTypes::StartKey> many;
    for (unsigned offset = 8; offset < 400; offset += 20)
        many.push_back({quint16(offset), 2, "qq"});
    many.push_back({300, 4, "keyx"});
    const Case cases[] = {
        {"two bytes", {{0, 2, "BM"}}, false, {1}},
        {"keys at twenty offsets", many, false, {5}},
        {"one byte", {{0, 1, "B"}}, false, {1, 3}},
        {"two keys, one at 300", {{0, 2, "BM"}, {300, 4, "keyx"}}, false, {1, 5}},
        {"a byte of a sector's own number", {{0, 1, "\x0A"}}, false, {6}},
        // The first key's pairs are looked up where the second's are.
        {"a key that reaches another key's offset", {{1, 4, "MQRS"}, {3, 2, "Rx"}}, false, {2, 7}},
        {"no keys", {}, false, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"past the sector", {{0, 2, "BM"}, {505, 2, "xx"}}, false, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"at the sector's end", {{504, 8, "\x01\x01\x01\x01\x01\x01\x01\x01"}}, false, {0}},
        {"every sector", {{0, 2, "BM"}}, true, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool blocks : {false, true})
            EXPECT_EQ(Offered(source, c.keys, c.every, blocks), c.offered) << blocks;
    }
    // Putting a function on the row after the scan began drops its keys.
    FileTypes engine;
    int calls = 0;
    engine.SetParserFunctions(0, [&](FileTypes&) { return ++calls, true; }, nullptr);
    engine.DeclareStarts(0, {{0, 2, "BM"}});
    engine.BeginScan(&source, 8 * kSector, kSector, {0});
    engine.SetParserFunctions(0, [&](FileTypes&) { return ++calls, true; }, nullptr);
    EXPECT_TRUE(Feed(engine, source, {0, 1, 2, 3}));
    EXPECT_EQ(calls, 4);
}

// Keys that zeros match may also need a byte other than zero: the row is
// then offered neither sectors of zeros nor sectors whose bytes there are
// zero, by single sectors and in blocks alike.
TEST(SignatureEngine, KeysThatZerosMatchCanNeedANonZeroByte)
{
    Source source(8);
    source.bytes.replace(2 * kSector, int(2 * kSector), QByteArray(int(2 * kSector), '\0'));
    source.bytes.replace(4 * kSector + 4, 4, QByteArray(4, '\0'));
    source.bytes.replace(5 * kSector, 8, QByteArray(8, '\0'));
    source.bytes.replace(6 * kSector, 16, QByteArray(16, '\0'));
    struct Case {
        const char* what;
        int nonZeroAt, nonZeroLength;
        bool every;
        QVector<quint64> offered;
    };
    const Case cases[] = {
        {"zeros alone", -1, 0, false, {2, 3, 4, 5, 6}},
        {"a byte other than zero in the first four", 0, 4, false, {4}},
        {"a byte other than zero at 100", 100, 1, false, {4, 5, 6}},
        {"a test past the sector's end is left out", 510, 2, false, {2, 3, 4, 5, 6}},
        {"every sector", 0, 4, true, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool blocks : {false, true})
            EXPECT_EQ(Offered(source, {{4, 4, "\0\0\0\0"}}, c.every, blocks, c.nonZeroAt, c.nonZeroLength), c.offered)
                << blocks;
    }
}

// Every built-in detector says how its files begin (start or content bytes):
// with every type selected no row is offered every sector, unless asked to.
TEST(SignatureEngine, NoBuiltInRowIsOfferedEverySector)
{
    for (bool every : {false, true}) {
        FileTypes engine;
        QVector<int> all;
        for (unsigned i = 0; i < engine.GetFileTypeCount(); ++i)
            if (engine.HasDetector(i))
                all.append(int(i));
        ASSERT_FALSE(all.isEmpty());
        Source source(8);
        engine.SetOfferEverySector(every);
        engine.BeginScan(&source, 8 * kSector, kSector, all);
        QVector<unsigned> offered;
        for (unsigned row = 0; row < FileTypes::GetParserCount(); ++row)
            if (engine.OffersEverySector(row))
                offered.append(row);
        if (every)
            EXPECT_FALSE(offered.isEmpty());
        else
            EXPECT_EQ(offered, QVector<unsigned>());
    }
}

// Where zeros begin no key, runs of sectors with zeros in every word the keys
// read are passed by without the key pass: a key or content bytes amid such
// a run are still offered, in one block as sector by sector.
TEST(SignatureEngine, SectorsWithZeroKeyWordsArePassedByInRuns)
{
    Source source(200);
    for (quint64 n = 0; n < 200; ++n) {
        source.bytes.replace(int(n * kSector), 8, QByteArray(8, '\0'));
        source.bytes.replace(int(n * kSector + 300), 8, QByteArray(8, '\0'));
    }
    source.bytes.replace(70 * kSector, 2, "BM");
    source.bytes.replace(180 * kSector + 300, 4, "keyx");
    source.bytes.replace(150 * kSector + 303, 1, "k");
    source.bytes.replace(20 * kSector + 100, 4, "PK56");
    for (bool blocks : {true, false}) {
        SCOPED_TRACE(blocks);
        FileTypes engine;
        QVector<quint64> keyed, content;
        engine.SetParserFunctions(0, [&](FileTypes& e) { return keyed.append(e.CurrentSector()), true; }, nullptr);
        engine.SetParserFunctions(4, [&](FileTypes& e) { return content.append(e.CurrentSector()), true; }, nullptr);
        engine.DeclareStarts(0, {{0, 2, "BM"}, {300, 4, "keyx"}});
        engine.DeclareContent(4, "PK56", 0, -4);
        engine.BeginScan(&source, 200 * kSector, kSector, {0, 2});
        if (blocks) {
            EXPECT_TRUE(engine.ScanSectors(0, source.Sector(0), 200, kSector));
        } else {
            for (quint64 n = 0; n < 200; ++n)
                EXPECT_TRUE(engine.ScanSector(n, source.Sector(n)));
        }
        EXPECT_EQ(keyed, (QVector<quint64>{70, 180}));
        EXPECT_EQ(content, (QVector<quint64>{20}));
    }
}

// Content bytes none of which is zero are not sought in runs of 64 sectors of
// zeros; those next to such runs are found up to the run's edge. Content
// bytes with a zero are sought everywhere.
TEST(SignatureEngine, ContentIsNotSoughtInRunsOfZeros)
{
    Source source(200);
    source.bytes.fill('\0');
    source.bytes.replace(65 * kSector - 4, 4, "PK56");  // ends where 64 sectors of zeros begin
    source.bytes.replace(129 * kSector, 4, "PK56");     // begins where they end
    source.bytes.replace(140 * kSector + 10, 4, "soli");
    source.bytes.replace(199 * kSector + 508, 4, "PK56");
    const struct {
        const char* what;
        const char* bytes;
        int first, last;
        QVector<quint64> offered;
    } cases[] = {
        {"no zero byte", "PK56", -3, -4, {64, 129, 199}},
        {"no zero byte, a short range", "soli", 0, 75, {140}},
        {"zero bytes", "\0\0\0\0", -3, -4, {}},
    };
    QVector<quint64> everySector;
    for (quint64 n = 1; n < 200; ++n)
        everySector.append(n);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileTypes engine;
        QVector<quint64> offered;
        engine.SetParserFunctions(0, [&](FileTypes& e) { return offered.append(e.CurrentSector()), true; }, nullptr);
        engine.DeclareContent(0, c.bytes, c.first, c.last);
        engine.BeginScan(&source, 200 * kSector, kSector, {0});
        EXPECT_TRUE(engine.ScanSectors(0, source.Sector(0), 200, kSector));
        offered.removeAll(0);
        EXPECT_EQ(offered, c.offered.isEmpty() ? everySector : c.offered);
    }
}

// A row that declares content bytes is offered the sectors in whose range
// they begin, also where they begin in the sector before (up to 3 bytes) or
// end just at the sector's end; fed sector by sector, as one block or in
// blocks that cut between a straddling key and its sector, alike.
TEST(SignatureEngine, RowsWithContentBytesAreOfferedTheSectorsHoldingThem)
{
    Source source(8);
    source.bytes.replace(1 * kSector, 4, "PK56");
    source.bytes.replace(3 * kSector - 2, 4, "PK56");
    source.bytes.replace(5 * kSector + 508, 4, "PK56");
    source.bytes.replace(7 * kSector - 3, 4, "PK56");
    source.bytes.replace(2 * kSector + 75, 4, "soli");
    source.bytes.replace(4 * kSector + 76, 4, "soli");
    source.bytes.replace(0 * kSector + 200, 4, "PK5x");
    source.bytes.replace(4 * kSector + 95, 4, "PK56");
    source.bytes.replace(6 * kSector + 127, 4, "PK56");
    // Two in one 64-byte stretch, for two sectors: the odd-placed one first.
    source.bytes.replace(3 * kSector - 9, 4, "PK56");
    struct Case {
        const char* what;
        const char* bytes;
        int first, last;
        bool every;
        QVector<quint64> offered;
    };
    const Case cases[] = {
        {"anywhere, from 3 bytes before", "PK56", -3, -4, false, {1, 2, 3, 4, 5, 6, 7}},
        {"anywhere in the sector only", "PK56", 0, -4, false, {1, 2, 4, 5, 6}},
        {"in the first 80 bytes", "soli", 0, 75, false, {2}},
        {"a range past the sector", "soli", 0, 510, false, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"every sector", "PK56", -3, -4, true, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    const QVector<QVector<quint64>> feeds = {{1, 1, 1, 1, 1, 1, 1, 1}, {8}, {3, 2, 3}, {2, 5, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QVector<quint64>& feed : feeds) {
            SCOPED_TRACE(feed.size());
            FileTypes engine;
            QVector<quint64> offered;
            engine.SetParserFunctions(0, [&](FileTypes& e) { return offered.append(e.CurrentSector()), true; },
                                      nullptr);
            engine.DeclareContent(0, c.bytes, c.first, c.last);
            engine.SetOfferEverySector(c.every);
            engine.BeginScan(&source, 8 * kSector, kSector, {0});
            quint64 at = 0;
            for (quint64 count : feed) {
                EXPECT_TRUE(engine.ScanSectors(at, source.Sector(at), count, kSector));
                at += count;
            }
            EXPECT_EQ(offered, c.offered);
        }
    }
}
