// The database and data-file detectors: the files of
// make_database_fixtures.sh (tests/fixtures/databases) planted in random
// bytes, each found as its catalogue row with its size and its bytes passed
// to the format's own tool; the walks' edge cases; and sizes from headers
// that reach past the source, which give no hit and allocate nothing by them.

#include "DocumentTestSupport.h"
#include "PlantedScanSupport.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <functional>

using namespace DocTest;
using PlantedScan::Hit;

namespace {

enum {
    kQbw = 81, kMdb = 95, kFp3 = 109, kFp5 = 110, kFp7 = 111, kFmp12 = 112, kFdb = 127, kAccdb = 149, kDb3 = 150,
    kMdf = 155, kBcb = 157, kFrm = 160, kIbd = 161, kMyi = 162, kAq = 166,
};
const QVector<int> kDatabaseTypes{kQbw, kMdb,  kFp3, kFp5, kFp7, kFmp12, kFdb, kAccdb,
                                  kDb3, kMdf, kBcb, kFrm, kIbd, kMyi, kAq};

QByteArray Fixture(const char* name)
{
    QFile file(QStringLiteral(TEST_SOURCE_DIR "/fixtures/databases/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

quint32 Le16At(const QByteArray& b, int at) { return quint8(b[at]) | (quint32(quint8(b[at + 1])) << 8); }

// The MySQL table definition ends with its form block, not its padding.
quint64 FrmSize(const QByteArray& frm)
{
    const int forms = int(Le16At(frm, 68)) * 256;
    return quint64(forms) + Le16At(frm, forms);
}

const struct {
    const char* file;
    int type;
    QStringList check; // the format's own tool, its arguments before the file
} kFixtures[] = {
    {"notes.db3", kDb3, {"sqlite3", "-readonly"}},
    {"jet3.mdb", kMdb, {"mdb-ver"}},
    {"jet4.mdb", kMdb, {"mdb-ver"}},
    {"ace.accdb", kAccdb, {"mdb-ver"}},
    {"company.qbw", kQbw, {}},
    {"contacts.fp3", kFp3, {}},
    {"contacts.fp5", kFp5, {}},
    {"contacts.fp7", kFp7, {}},
    {"contacts.fmp12", kFmp12, {}},
    {"employees.fdb", kFdb, {}},
    {"sales.mdf", kMdf, {}},
    {"items.frm", kFrm, {}},
    {"orders.ibd", kIbd, {}},
    {"orders.myi", kMyi, {}},
    {"family.aq", kAq, {}},
    {"client.bcb", kBcb, {}},
};

struct Planted {
    QByteArray image;
    QVector<Hit> expected;
};

Planted PlantAll()
{
    Planted p;
    p.image = PlantedScan::RandomBytes(2 * 1024 * 1024, 131);
    quint64 sector = 40;
    for (const auto& f : kFixtures) {
        const QByteArray data = Fixture(f.file);
        EXPECT_FALSE(data.isEmpty()) << f.file;
        p.image.replace(int(sector * 512), data.size(), data);
        p.expected.append({sector, f.type == kFrm ? FrmSize(data) : quint64(data.size()), f.type});
        sector += quint64(data.size() + 511) / 512 + 29;
    }
    return p;
}

Source WithFile(const QByteArray& file, int sectors, quint64 at = 0, quint32 seed = 7)
{
    Source source(sectors);
    source.bytes = PlantedScan::RandomBytes(sectors * int(kSector), seed);
    source.Put(int(at * kSector), file);
    return source;
}

} // namespace

// Every database and data-file row is found where its file was planted, with
// its size; the found bytes pass sqlite3's integrity check and mdbtools.
TEST(DatabaseDetectors, FixturesFoundAsTheirRows)
{
    const Planted p = PlantAll();
    QVector<QByteArray> contents;
    const QVector<Hit> hits = PlantedScan::ScanBytes(p.image, kDatabaseTypes, &contents);
    EXPECT_EQ(hits, p.expected);
    QSet<int> rows;
    for (const Hit& h : hits)
        rows.insert(h.type);
    EXPECT_EQ(rows, QSet<int>(kDatabaseTypes.begin(), kDatabaseTypes.end()));

    TOOLKIT_REQUIRE_TOOL("sqlite3", "sqlite3");
    TOOLKIT_REQUIRE_TOOL("mdb-ver", "mdbtools");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (int i = 0; i < hits.size() && i < p.expected.size(); ++i) {
        const QStringList& check = kFixtures[i].check;
        if (check.isEmpty())
            continue;
        const QString path = dir.filePath(QLatin1String(kFixtures[i].file));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(contents[i]);
        out.close();
        QStringList args = check.mid(1) << path;
        if (check.first() == "sqlite3")
            args << "PRAGMA integrity_check";
        QByteArray said;
        EXPECT_TRUE(PlantedScan::RunTool(check.first(), args, &said)) << kFixtures[i].file << ": " << said.constData();
        if (check.first() == "sqlite3")
            EXPECT_EQ(said.trimmed(), "ok");
        else
            EXPECT_EQ(said.trimmed(), kFixtures[i].type == kAccdb ? "ACE12" : i == 1 ? "JET3" : "JET4");
    }
}

// A database sqlite3 writes now, its in-header size made stale so that the
// page walk finds its end, followed by a sector that is no b-tree page.
TEST(DatabaseDetectors, SqliteWalkedPageByPage)
{
    TOOLKIT_REQUIRE_TOOL("sqlite3", "sqlite3");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("walk.db3");
    ASSERT_TRUE(PlantedScan::RunTool("sqlite3", {path, "PRAGMA page_size=2048; CREATE TABLE t(a, b);"
                                                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                                       "WHERE i < 400) INSERT INTO t SELECT i, hex(i * 977) FROM n;"}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray db = file.readAll();
    ASSERT_GT(db.size(), 4 * 2048);
    db[95] = char(db[95] ^ 1); // version-valid-for no longer equals the change counter
    Source source = WithFile(db, db.size() / 512 + 8, 2);
    source.bytes[2 * 512 + db.size()] = 0;
    EXPECT_EQ(Scan(source, {kDb3}), (QVector<Source::Found>{{kDb3, 2, quint64(db.size())}}));
    // A scan that passes over the page it waits for closes the candidate unreported.
    QVector<quint64> sectors;
    for (quint64 s = 0; s < quint64(source.bytes.size()) / 512; ++s)
        if (s != 2 + 4 * 2048 / 512)
            sectors.append(s);
    source.found.clear();
    EXPECT_TRUE(Scan(source, {kDb3}, sectors).isEmpty());
}

// The walks' edge cases.
TEST(DatabaseDetectors, WalkEdgeCases)
{
    // A Jet database followed by a page whose first word is 0 but that holds data ends before it.
    {
        QByteArray jet = Fixture("jet3.mdb");
        QByteArray page(2048, '\0');
        page[100] = 'x';
        Source source = WithFile(jet + page, 40);
        EXPECT_EQ(Scan(source, {kMdb}), (QVector<Source::Found>{{kMdb, 0, quint64(jet.size())}}));
    }
    // FileMaker versions other than 3, 5, 7 and 12, or without a '.', are not reported.
    for (const char* text : {"Pro 9.0\0", "Pro .12\0", "Pro 12\0\0", "Pro 3.0\0"}) {
        QByteArray fmp = Fixture("contacts.fp3");
        fmp.replace(542, 8, QByteArray(text, 8));
        Source source = WithFile(fmp, 20);
        const QVector<Source::Found> found = Scan(source, {kFp3, kFp5, kFp7, kFmp12});
        EXPECT_EQ(found.size(), QByteArray(text) == "Pro 3.0" ? 1 : 0) << text;
    }
    // Two Firebird databases back to back: the first is reported when the second's header arrives.
    {
        const QByteArray fdb = Fixture("employees.fdb");
        Source source = WithFile(fdb + fdb, 40);
        EXPECT_EQ(Scan(source, {kFdb}),
                  (QVector<Source::Found>{{kFdb, 0, quint64(fdb.size())}, {kFdb, 14, quint64(fdb.size())}}));
    }
    // SQLite: a valid in-header size is reported at once; a page size of 65536 (stored as 1) is not.
    {
        const QByteArray db = Fixture("notes.db3");
        Source source = WithFile(db.left(1024), 40);
        EXPECT_EQ(Scan(source, {kDb3}), (QVector<Source::Found>{{kDb3, 0, quint64(db.size())}}));
        QByteArray big = db.left(512);
        big[16] = 0;
        big[17] = 1;
        Source huge = WithFile(big, 8);
        EXPECT_TRUE(Scan(huge, {kDb3}).isEmpty());
    }
    // SQL Server: a file ending inside its first PFS interval is reported up
    // to its last page that carries its own number; with fewer than 8 pages
    // accepted before a page that does not, it is no hit.
    {
        const QByteArray mdf = Fixture("sales.mdf");
        Source source = WithFile(mdf, 400);
        EXPECT_EQ(Scan(source, {kMdf}), (QVector<Source::Found>{{kMdf, 0, quint64(mdf.size())}}));
        QByteArray foreign = mdf;
        foreign[5 * 8192 + 32] = 99; // page 5 claims another number
        Source early = WithFile(foreign, 400);
        EXPECT_TRUE(Scan(early, {kMdf}).isEmpty());
        QByteArray later = mdf;
        later[9 * 8192 + 32] = 99; // page 9, after 9 pages were accepted
        Source cut = WithFile(later, 400);
        EXPECT_EQ(Scan(cut, {kMdf}), (QVector<Source::Found>{{kMdf, 0, 9 * 8192}}));
        // A page the free space page marks free counts for nothing, whatever it holds; the file may end
        // where the source does.
        QByteArray freed = mdf;
        freed[8192 + 100 + 6] = 0;
        freed[6 * 8192 + 32] = 99;
        for (int sectors : {400, mdf.size() / 512}) {
            Source gap = WithFile(freed, sectors);
            EXPECT_EQ(Scan(gap, {kMdf}), (QVector<Source::Found>{{kMdf, 0, quint64(mdf.size())}})) << sectors;
        }
    }
    // InnoDB: a tablespace of 64 KiB or less is not reported.
    {
        QByteArray ibd = Fixture("orders.ibd");
        ibd[49] = 3; // three pages
        Source source = WithFile(ibd, 400);
        EXPECT_TRUE(Scan(source, {kIbd}).isEmpty());
        ibd[49] = 5;
        Source five = WithFile(ibd, 400);
        EXPECT_EQ(Scan(five, {kIbd}), (QVector<Source::Found>{{kIbd, 0, 5 * 16384}}));
    }
    // Ancestral Quest without one page mark is no hit.
    {
        QByteArray aq = Fixture("family.aq");
        aq[26616 + 4] = 0;
        Source source = WithFile(aq, 100);
        EXPECT_TRUE(Scan(source, {kAq}).isEmpty());
    }
    // Bestcase: a record that passes its region's end, or does not carry its offset, is no hit.
    for (int at : {1024 + 5, 2048}) {
        QByteArray bcb = Fixture("client.bcb");
        bcb[at] = char(bcb[at] + 2);
        Source source = WithFile(bcb, 20);
        EXPECT_TRUE(Scan(source, {kBcb}).isEmpty()) << at;
    }
}

// A size from a header that reaches past the source's end gives no hit, and
// nothing is read or allocated by it.
TEST(DatabaseDetectors, HeaderSizesBeyondTheSource)
{
    const auto le32 = [](QByteArray* b, int at, quint32 v) { b->replace(at, 4, Le32(v)); };
    const struct {
        const char* file;
        int type;
        std::function<void(QByteArray*)> grow;
    } kCases[] = {
        {"company.qbw", kQbw, [&](QByteArray* b) { le32(b, 52, 0x7FFFFFFF); }},
        {"contacts.fp7", kFp7, [](QByteArray* b) { b->replace(4104, 4, Be32(0x00FFFFFF)); }},
        {"contacts.fp3", kFp3, [](QByteArray* b) { (*b)[2056] = char(0xFF); }},
        {"orders.myi", kMyi, [](QByteArray* b) { (*b)[60] = 0x7F; }},
        {"notes.db3", kDb3, [](QByteArray* b) { b->replace(28, 4, Be32(0x00FFFFFF)); }},
        {"orders.ibd", kIbd, [](QByteArray* b) { (*b)[48] = 0x40; }},
        {"client.bcb", kBcb, [&](QByteArray* b) { le32(b, 6, 0x10000000), le32(b, 10, 0x10000000); }},
        {"items.frm", kFrm, [](QByteArray* b) {
             const int forms = int(Le16At(*b, 68)) * 256;
             b->replace(forms, 4, Le16(0xFFF0) + Le16(0xFFF0));
             b->replace(10, 4, Le32(0x00100000));
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        QByteArray data = Fixture(c.file);
        // The FRM's form block stays within the file; the rest of the source is short.
        c.grow(&data);
        Source source = WithFile(data, data.size() / 512 + 8);
        EXPECT_TRUE(Scan(source, {c.type}).isEmpty());
        EXPECT_LE(source.maxRead, 16384u);
    }
}
