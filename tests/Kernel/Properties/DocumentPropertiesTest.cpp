// Properties of compound files, ZIP-based documents, e-books, NTFS file
// records and virtual disk headers: field tables against python3-olefile,
// exiftool, istat and qemu-img over files made here or committed, and a
// table of damaged and cut files that must end quietly and promptly.

#include "DocumentSamples.h"

#include "../PlantedScanSupport.h"

#include "Scan/FileProperties.h"
#include "TestUtil.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace DocumentSamples;

namespace {

// Serves a byte array as the source that the property readers pull from. The array is held as a
// member, so a temporary may be passed in.
class Bytes : public FileTypesBase {
public:
    explicit Bytes(const QByteArray& data) : m_data(data) {}
    // A request that does not fit is reported through *failed, while the return value stays true.
    // The buffer is left untouched in that case, so a caller has to look at the flag before using
    // it.
    bool Read(quint64 offset, quint32 length, char* buffer, bool* failed) override
    {
        // The offset is compared first so that the subtraction cannot wrap. With 10 bytes, offset
        // 8 and length 4, the test is 4 > 2 and the read fails; adding offset and length instead
        // could overflow for offsets near the 64-bit limit.
        if (offset > quint64(m_data.size()) || length > quint64(m_data.size()) - offset) {
            *failed = true;
            return true;
        }
        memcpy(buffer, m_data.constData() + offset, length);
        return true;
    }

private:
    QByteArray m_data;
};

// A source of any size whose bytes come from a function, for chains that no
// real file could hold in a test.
class Computed : public FileTypesBase {
public:
    // The callback gets a byte offset and returns the 32-bit word stored there. It has to give the
    // same answer for the same offset, since nothing is cached between reads.
    explicit Computed(std::function<quint32(quint64)> word) : m_word(std::move(word)) {}
    bool Read(quint64 offset, quint32 length, char* buffer, bool*) override
    {
        // Words are produced at offset + i, so the callback sees multiples of four only when the
        // read itself starts on one. The last copy is shortened when the length is not a multiple
        // of four: a length of 6 copies 4 bytes, then 2.
        for (quint32 i = 0; i < length; i += 4) {
            const quint32 w = m_word(offset + i);
            memcpy(buffer + i, &w, std::min<quint32>(4, length - i));
        }
        ++reads;
        return true;
    }
    quint64 reads = 0;

private:
    std::function<quint32(quint64)> m_word;
};

// The two lists run in parallel: values[i] belongs to names[i]. Tests compare names as a whole
// when order and absence matter, and use the index operator for single values.
struct Props {
    QStringList names;
    QVector<QVariant> values;
    // A name that is not there gives an invalid QVariant, whose toString() is empty. A text
    // comparison therefore cannot tell a missing property from an empty one; isValid() or the
    // names list can. If a name occurred twice, the first would be returned.
    QVariant operator[](const QString& name) const
    {
        const int at = names.indexOf(name);
        return at < 0 ? QVariant() : values[at];
    }
};

// Row numbers in the table of file types, passed to GetFileTypeProperties to choose the reader.
// They are fixed by that table, and EachRowHasItsFunction ties each of them to its function.
enum Row { kDjv = 2, kOle = 11, kZip = 24, kNtf = 63, kVhd = 69, kVdi = 71, kMob = 78 };

// Runs one reader over a file held in memory. Only the given row is asked for, so the type is
// chosen by the test and not detected from the bytes, which lets a test hand a reader data of the
// wrong kind.
Props PropertiesOf(const QByteArray& file, int row)
{
    Props p;
    Bytes reader(file);
    GetFileTypeProperties(quint64(file.size()), &reader, {row}, &p.names, &p.values);
    return p;
}

// A missing or unreadable file gives an empty array and no failure of its own, so a caller that
// depends on the contents should check for that.
QByteArray Fixture(const char* name)
{
    QFile file(QStringLiteral(TEST_SOURCE_DIR "/fixtures/documents/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// A short write counts as failure. The QFile is closed as it goes out of scope, so the data is
// flushed before a tool is started on the path.
bool WriteFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Unpacks a gzip stream held in memory, 64 KiB at a time. Damaged or cut input raises no error
// here: the result is whatever was unpacked before inflate stopped.
QByteArray Gunzip(const QByteArray& packed)
{
    QByteArray out;
    z_stream z = {};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer rather than its
    // own; 15 is the largest window, 32 KiB.
    inflateInit2(&z, 16 + 15);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    z.avail_in = uInt(packed.size());
    char chunk[65536];
    int status = Z_OK;
    // The loop ends at Z_STREAM_END as well as on an error. Cut input cannot spin here, because
    // inflate returns Z_BUF_ERROR once it can make no more progress.
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        status = inflate(&z, Z_NO_FLUSH);
        // avail_out is the space left unused in the chunk, so the difference is what this round
        // produced. The final round is usually a partial one.
        out.append(chunk, int(sizeof chunk - z.avail_out));
    }
    inflateEnd(&z);
    return out;
}

// Neither this nor Get32 checks bounds; the caller must know that the array reaches past the
// field.
quint32 Get16(const QByteArray& b, int at) { return qFromLittleEndian<quint16>(b.constData() + at); }
quint32 Get32(const QByteArray& b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }

// Times are turned into UTC before formatting so that comparisons do not depend on the time zone
// of the machine. Fractions of a second are dropped, and an invalid value gives an empty string.
QString Iso(const QVariant& v) { return v.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")); }

// Prints a JSON array with one object per path, in the order of the arguments. Fields that olefile
// leaves at None are omitted, so a missing key means no value. Dates are written in the same form
// as Iso produces, and the thumbnail is skipped as it is binary data.
const char* const kOleOracle = R"(
import json, sys, olefile
out = []
for path in sys.argv[1:]:
    m = olefile.OleFileIO(path).get_metadata()
    d = {}
    for k in m.SUMMARY_ATTRIBS + m.DOCSUM_ATTRIBS:
        v = getattr(m, k)
        if isinstance(v, bytes):
            v = v.decode('utf-8', 'replace')
        elif hasattr(v, 'isoformat'):
            v = v.strftime('%Y-%m-%dT%H:%M:%S')
        if v is not None and k != 'thumbnail':
            d[k] = v
    out.append(d)
print(json.dumps(out))
)";

// Gives an empty array when the script fails, for instance because olefile rejects one of the
// files. One bad file thus loses the answers for all of them, which the caller notices from the
// array's size.
QJsonArray OleOracle(const QStringList& paths)
{
    QByteArray out;
    // What follows the script on Python's command line becomes sys.argv[1:], so the paths can
    // simply be appended.
    if (!PlantedScan::RunTool(QStringLiteral("/usr/bin/python3"), QStringList{"-c", kOleOracle} + paths, &out))
        return QJsonArray();
    return QJsonDocument::fromJson(out).array();
}

// Having Python is not enough, as the module is installed separately; importing it in a child
// process shows whether the oracle can run.
bool HasOlefile()
{
    return PlantedScan::HasTool("python3")
           && PlantedScan::RunTool(QStringLiteral("/usr/bin/python3"), {"-c", "import olefile"});
}

} // namespace

// Pins the row numbers that the other tests rely on. If the table is reordered, this test names
// the row that moved, while the others would show only missing properties.
TEST(DocumentProperties, EachRowHasItsFunction)
{
    EXPECT_EQ(BuiltInPropertiesFunction(kDjv), &Properties_DJV);
    EXPECT_EQ(BuiltInPropertiesFunction(kOle), &Properties_OLE);
    EXPECT_EQ(BuiltInPropertiesFunction(kZip), &Properties_ZIP);
    EXPECT_EQ(BuiltInPropertiesFunction(kNtf), &Properties_NTF);
    EXPECT_EQ(BuiltInPropertiesFunction(kVhd), &Properties_VHD);
    EXPECT_EQ(BuiltInPropertiesFunction(kVdi), &Properties_VDI);
    EXPECT_EQ(BuiltInPropertiesFunction(kMob), &Properties_MOB);
}

// ---- Compound files ----

namespace {

// Both summary sets with every kind of value; the document summary set in
// regular sectors (padded past the cutoff) when asked.
QByteArray SummaryDocument(bool documentSummaryInRegularSectors = false, int fatSectors = 1)
{
    // Identifiers 14 and 28 have no named property in the expected list: 14 is left out
    // altogether, and 28 appears under its number in hexadecimal, #001c. The editing time is 2 *
    // 3600 * 10,000,000 ticks of 100 ns, which is two hours. The code page 65001 does not fit a
    // signed 16-bit value, so it has to come back unsigned.
    const QByteArray summary = PropertySet(
        kSummaryId, {{1, Int16(65001)},
                     {2, Lpstr("Quarterly report")},
                     {3, Lpstr("Figures")},
                     {4, Lpstr("Ann Lee")},
                     {5, Lpstr("sales, q3")},
                     {6, Lpstr("Draft \xC3\xA9")},
                     {7, Lpstr("Normal.dotm")},
                     {8, Lpstr("Bob")},
                     {9, Lpstr("7")},
                     {10, FileTime(2ull * 3600 * 10000000)},
                     {11, FileTime(Ticks(1420070400 + 3600))},
                     {12, FileTime(Ticks(1433160245))},
                     {13, FileTime(Ticks(1450000000))},
                     {14, Le32(3) + Le32(12)},
                     {18, Lpstr("Writer 1.0")},
                     {28, Lpstr("own")}});
    QByteArray documentSummary = PropertySet(kDocumentSummaryId, {{1, Int16(65001)},
                                                                  {2, Lpstr("Finance")},
                                                                  {3, Lpstr("On-screen Show")},
                                                                  {14, Lpstr("Carol")},
                                                                  {15, Lpstr("Firm Ltd")},
                                                                  {26, Lpstr("Memo")},
                                                                  {27, Lpstr("Final")}});
    // Streams below the cutoff, 4096 bytes in this format, live in the mini stream. Padding to
    // 5000 moves this one into regular sectors while the first summary set stays in mini sectors,
    // so one file exercises both kinds of chain.
    if (documentSummaryInRegularSectors)
        documentSummary = Padded(documentSummary, 5000);
    // The names of both property set streams begin with the character U+0005; without it they
    // would be ordinary streams. The WordDocument stream is filler that takes up mini sectors
    // ahead of them.
    return CompoundFile({{QStringLiteral("WordDocument"), QByteArray(600, 'w')},
                         {QString(QChar(5)) + QStringLiteral("SummaryInformation"), summary},
                         {QString(QChar(5)) + QStringLiteral("DocumentSummaryInformation"), documentSummary}},
                        fatSectors);
}

} // namespace

TEST(OleProperties, SummarySetsGiveTheirFields)
{
    const QByteArray doc = SummaryDocument();
    const Props p = PropertiesOf(doc, kOle);
    // The whole list is compared, so order counts: the first set's properties come before the
    // second's. Both sets carry a code page, yet Code Page is expected only once.
    EXPECT_EQ(p.names, QStringList({"Code Page", "Title", "Subject", "Author", "Tags", "Comments", "Template",
                                    "Last Saved by", "Revision", "Editing Time", "Last Printed", "Created",
                                    "Last Saved", "Program Name", "#001c", "Categories", "Presentation Format",
                                    "Manager", "Company", "Content Type", "Content Status"}));
    EXPECT_EQ(p["Code Page"], QVariant(quint32(65001)));
    EXPECT_EQ(p["Title"].toString(), "Quarterly report");
    EXPECT_EQ(p["Comments"].toString(), QString::fromUtf8("Draft \xC3\xA9"));
    EXPECT_EQ(p["#001c"].toString(), "own");
    // A duration below the bound is a time of day; dates are local date and time.
    EXPECT_EQ(p["Editing Time"], QVariant(QTime(2, 0)));
    // The type is checked apart from the value, because toDateTime() would also convert a string
    // that looks like a date.
    EXPECT_EQ(p["Created"].type(), QVariant::DateTime);
    EXPECT_EQ(p["Created"].toDateTime().timeSpec(), Qt::LocalTime);
    EXPECT_EQ(Iso(p["Created"]), "2015-06-01T12:04:05");
    EXPECT_EQ(p["Categories"].toString(), "Finance");
    EXPECT_EQ(p["Company"].toString(), "Firm Ltd");

    // Which set a stream holds comes from its format identifier, wherever it
    // is stored: the document summary set in regular sectors still names
    // identifiers 2 and 3 Categories and Presentation Format.
    const Props regular = PropertiesOf(SummaryDocument(true), kOle);
    // Title is checked too, since a mix-up of the two sets would put the category, identifier 2 in
    // its own set, under Title.
    EXPECT_EQ(regular["Categories"].toString(), "Finance");
    EXPECT_EQ(regular["Title"].toString(), "Quarterly report");
    EXPECT_EQ(regular["Presentation Format"].toString(), "On-screen Show");
}

// python3-olefile reads the same fields from the file written here and from
// the committed Word, Excel and PowerPoint files. Content type and status are
// left out: olefile numbers them 25 and 26, one below the property set
// format's own identifiers.
TEST(OleProperties, MatchOlefileFieldByField)
{
    TOOLKIT_REQUIRE(HasOlefile(), "python3-olefile is not installed");
    QTemporaryDir dir;
    // The presentation is committed compressed. Both a missing fixture and one that does not
    // unpack end up as an empty array, which the next line catches.
    const QByteArray slides = Gunzip(Fixture("slides.ppt.gz"));
    ASSERT_FALSE(slides.isEmpty());
    const QVector<QPair<QString, QByteArray>> files = {{"summary.doc", SummaryDocument()},
                                                       {"regular.doc", SummaryDocument(true)},
                                                       {"letter.doc", Fixture("letter.doc")},
                                                       {"sheet.xls", Fixture("sheet.xls")},
                                                       {"slides.ppt", slides}};
    QStringList paths;
    for (const auto& f : files) {
        // An empty fixture would otherwise reach olefile and make the script fail for every file;
        // checking here names the one at fault.
        ASSERT_FALSE(f.second.isEmpty()) << qPrintable(f.first);
        paths << dir.filePath(f.first);
        ASSERT_TRUE(WriteFile(paths.last(), f.second));
    }
    const QJsonArray oracle = OleOracle(paths);
    // Answers are matched to files by position alone, so the counts have to agree before anything
    // is compared. This also catches a script that failed and gave an empty array.
    ASSERT_EQ(oracle.size(), files.size());
    // Pairs olefile's attribute names with the property names shown here. The flag marks values to
    // be compared as UTC times to the second and not as text.
    const struct {
        const char* olefile;
        const char* property;
        bool time;
    } fields[] = {
        {"title", "Title", false},          {"subject", "Subject", false},
        {"author", "Author", false},        {"keywords", "Tags", false},
        {"comments", "Comments", false},    {"template", "Template", false},
        {"last_saved_by", "Last Saved by", false}, {"revision_number", "Revision", false},
        {"creating_application", "Program Name", false}, {"category", "Categories", false},
        {"presentation_target", "Presentation Format", false}, {"manager", "Manager", false},
        {"company", "Company", false},      {"create_time", "Created", true},
        {"last_saved_time", "Last Saved", true}, {"last_printed", "Last Printed", true},
    };
    for (int i = 0; i < files.size(); ++i) {
        const QJsonObject o = oracle.at(i).toObject();
        const Props p = PropertiesOf(files[i].second, kOle);
        const QString what = files[i].first;
        // The code page is a 16-bit field that may be shown as signed: -535 and 65001 have the
        // same low 16 bits, 0xFDE9. The mask makes either form compare equal.
        EXPECT_EQ(p["Code Page"].toUInt(), quint32(o.value("codepage").toInt()) & 0xFFFF) << qPrintable(what);
        for (const auto& f : fields) {
            // A key that the oracle left out gives an empty string, and so does a missing
            // property, so for text fields absence on both sides counts as agreement.
            const QString expected = o.value(f.olefile).toString();
            // olefile shows a zero time as 1601; we show none.
            if (f.time && (expected.isEmpty() || expected.startsWith("1601"))) {
                EXPECT_FALSE(p[f.property].isValid()) << qPrintable(what) << " " << f.property;
                continue;
            }
            EXPECT_EQ(f.time ? Iso(p[f.property]) : p[f.property].toString(), expected)
                << qPrintable(what) << " " << f.property;
        }
        // olefile gives this duration in seconds, while the property is a time of day counted from
        // midnight. The conversion holds for less than 24 hours, as addSecs wraps after that. Zero
        // seconds must give no property at all.
        const int editSeconds = o.value("total_edit_time").toInt();
        EXPECT_EQ(p["Editing Time"], editSeconds ? QVariant(QTime(0, 0).addSecs(editSeconds)) : QVariant())
            << qPrintable(what);
    }
}

// A compound file with 110 FAT sectors needs exactly one DIFAT sector.
TEST(OleProperties, DifatCountMustMatchTheFatCount)
{
    // The header has room for the locations of 109 FAT sectors, so the 110th must be listed in a
    // DIFAT sector. The file is read normally first, which shows that the two rejections below
    // come from the changed count alone.
    const QByteArray doc = SummaryDocument(false, 110);
    EXPECT_EQ(PropertiesOf(doc, kOle)["Title"].toString(), "Quarterly report");
    QByteArray noDifat = doc;
    // Offset 72 of the header holds the number of DIFAT sectors. Too few and too many are both
    // refused, and the refusal covers the whole file instead of giving partial results.
    PutLe32(noDifat, 72, 0);
    EXPECT_TRUE(PropertiesOf(noDifat, kOle).names.isEmpty());
    QByteArray twoDifat = doc;
    PutLe32(twoDifat, 72, 2);
    EXPECT_TRUE(PropertiesOf(twoDifat, kOle).names.isEmpty());
}

// A chain through a FAT that never ends and never repeats stops at the cap,
// however large the source claims to be.
TEST(OleProperties, ChainsStopAtTheSectorCap)
{
    // Sector s's FAT entry, in FAT sector s / 128 (numbered from 1,000,000), is s + 1.
    const quint32 fatBase = 1000000;
    // Sector n starts at (n + 1) * 512 because the header takes the first 512 bytes, hence the
    // shift and the minus one. FAT sector 1,000,000 maps to index 0; the word at byte 20 in it is
    // entry 5 and yields 6, so sector 5 leads to sector 6.
    Computed source([&](quint64 offset) {
        const quint64 sector = (offset >> 9) - 1 - fatBase;
        return quint32(sector * 128 + (offset & 511) / 4 + 1);
    });
    // 9000 FAT sectors of 128 entries describe 1,152,000 sectors. That has to stay above the cap,
    // or the chain would run out of FAT and the test would no longer show the cap at work.
    QVector<quint32> fat;
    for (quint32 i = 0; i < 9000; ++i)
        fat.append(fatBase + i);
    QVector<quint32> chain;
    QElapsedTimer timer;
    timer.start();
    // Reaching the cap is reported as failure, yet the sectors gathered so far remain in the
    // output, exactly as many as the cap allows. A caller must go by the return value and not by
    // whether the chain is empty.
    EXPECT_FALSE(ReadCompoundFileChain(0, 9, fat, 0xFFFFFFF0u, &source, &chain));
    EXPECT_EQ(chain.size(), MaxCompoundFileChain);
    EXPECT_LT(timer.elapsed(), 5000);
}

// ---- ZIP-based documents ----

namespace {

// Elements are deliberately in another order than the properties are expected in, and the created
// element carries an attribute, so finding it takes more than a search for the bare tag. Both
// dates are marked as UTC.
const QByteArray kCore = "<?xml version=\"1.0\"?><cp:coreProperties xmlns:cp=\"c\" xmlns:dc=\"d\" xmlns:dcterms=\"t\">"
                         "<dc:title>Report</dc:title><dc:subject>Figures</dc:subject><dc:creator>Ann Lee</dc:creator>"
                         "<cp:keywords>a, b</cp:keywords><dc:description>Notes</dc:description>"
                         "<cp:lastModifiedBy>Bob</cp:lastModifiedBy><cp:revision>3</cp:revision>"
                         "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2020-01-02T03:04:05Z</dcterms:created>"
                         "<dcterms:modified>2021-02-03T04:05:06Z</dcterms:modified><cp:category>Plans</cp:category>"
                         "<dc:language>en-GB</dc:language><cp:contentStatus>Final</cp:contentStatus>"
                         "</cp:coreProperties>";
// These elements have no namespace prefix, unlike those of the core properties, so the two members
// together cover both spellings.
const QByteArray kApp = "<Properties><Template>Normal.dotm</Template><Application>Writer</Application>"
                        "<Company>Firm</Company><Manager>Carol</Manager></Properties>";
// The dates carry no zone. In this kind of document dc:date is expected as Modified and
// meta:creation-date as Created.
const QByteArray kMeta = "<office:document-meta><office:meta><meta:generator>Office/7.4</meta:generator>"
                         "<dc:title>Minutes</dc:title><meta:creation-date>2019-05-06T07:08:09</meta:creation-date>"
                         "<dc:date>2019-06-07T08:09:10</dc:date><dc:creator>Dan</dc:creator></office:meta>"
                         "</office:document-meta>";
const QByteArray kOpf = "<package><metadata><dc:title>A book</dc:title><dc:creator>Eve</dc:creator>"
                        "<dc:language>fr</dc:language></metadata></package>";

// The member list of a document, with the extra fields Info-ZIP's zip puts
// in local headers only.
QVector<ZipMember> Members(const QVector<QPair<QByteArray, QByteArray>>& files, bool localExtra)
{
    QVector<ZipMember> members;
    for (const auto& f : files) {
        ZipMember m{f.first, f.second};
        // The two extra fields take 4 + 9 and 4 + 11 bytes, 28 in all, and push the member's data
        // back by that much. A reader that took the extra length from the central directory would
        // start 28 bytes early and fail to unpack.
        if (localExtra)
            m.localExtra = Le16(0x5455) + Le16(9) + QByteArray(9, '\1') + Le16(0x7875) + Le16(11)
                           + QByteArray(11, '\2');
        members.append(m);
    }
    return members;
}

} // namespace

TEST(ZipProperties, MetadataMembersGiveTheirElements)
{
    // The last member contains a title element as well. It is not a metadata member, so its text
    // must never show up as the title.
    const QVector<QPair<QByteArray, QByteArray>> docx = {
        {"[Content_Types].xml", "<Types/>"}, {"docProps/core.xml", kCore}, {"docProps/app.xml", kApp},
        {"word/document.xml", "<w:document><dc:title>Not this</dc:title></w:document>"}};
    for (bool localExtra : {false, true}) {
        const Props p = PropertiesOf(ZipWith(Members(docx, localExtra)), kZip);
        // The order expected here is that of the properties, not of the elements: Author comes
        // after Comments although the creator is the third element in the file. Values from the
        // two members form one list.
        EXPECT_EQ(p.names, QStringList({"Title", "Subject", "Tags", "Categories", "Comments", "Author",
                                        "Last Saved by", "Revision", "Created", "Modified", "Content Status",
                                        "Language", "Program Name", "Company", "Manager", "Template"}))
            << localExtra;
        EXPECT_EQ(p["Title"].toString(), "Report");
        // The revision is compared as an integer, so text "3" in its place would not be enough.
        EXPECT_EQ(p["Revision"], QVariant(3));
        EXPECT_EQ(Iso(p["Created"]), "2020-01-02T03:04:05");
        EXPECT_EQ(p["Company"].toString(), "Firm");
    }
    // The third value of a member turns compression off, so mimetype is stored as it is while
    // meta.xml is packed.
    const Props odt = PropertiesOf(ZipWith({{"mimetype", "application/vnd.oasis.opendocument.text", false},
                                            {"meta.xml", kMeta}}),
                                   kZip);
    EXPECT_EQ(odt["Title"].toString(), "Minutes");
    EXPECT_EQ(odt["Generator"].toString(), "Office/7.4");
    EXPECT_EQ(odt["Author"].toString(), "Dan");
    // The metadata gives no zone, so the time is compared as written, without going through UTC as
    // Iso would. The first 19 characters cover the date and time down to the second and cut off
    // anything that may follow.
    EXPECT_EQ(odt["Created"].toDateTime().toString(Qt::ISODate).left(19), "2019-05-06T07:08:09");
    EXPECT_EQ(odt["Modified"].toDateTime().toString(Qt::ISODate).left(19), "2019-06-07T08:09:10");

    // An empty title means that nothing may be found. Among the rules covered: member names match
    // without regard to case and with either slash, a folder in front of meta.xml is accepted, and
    // when two members give a title the first in the archive decides.
    const struct {
        const char* what;
        QByteArray file;
        QString title;
    } cases[] = {
        {"EPUB content.opf", ZipWith({{"OEBPS/content.opf", kOpf}}), "A book"},
        {"EPUB package.opf is not read", ZipWith({{"OEBPS/package.opf", kOpf}}), QString()},
        {"meta.xml in a folder, backslashes", ZipWith({{"Sub\\Meta.XML", kMeta}}), "Minutes"},
        {"stored members", ZipWith({{"docProps/core.xml", kCore, false}}), "Report"},
        {"an archive comment hides the end record", ZipWith({{"docProps/core.xml", kCore}}, "note"), QString()},
        {"ZIP64 sizes and offset", ZipWith({{"a.txt", "x"}, {"docProps/core.xml", kCore, true, {}, true}}), "Report"},
        {"ZIP64 end records", ZipWith({{"docProps/core.xml", kCore}}, QByteArray(), true), "Report"},
        {"an earlier member wins", ZipWith({{"meta.xml", kMeta}, {"docProps/core.xml", kCore}}), "Minutes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PropertiesOf(c.file, kZip)["Title"].toString(), c.title) << c.what;
}

// Documents packed by Info-ZIP's zip (extra fields in the local headers that
// the central directory lacks) and by Python's zipfile (ZIP64 records forced)
// give the values written into them.
TEST(ZipProperties, ToolMadeArchivesKeepTheirProperties)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("doc/docProps") && QDir(dir.path()).mkpath("book/OEBPS"));
    ASSERT_TRUE(WriteFile(dir.filePath("doc/docProps/core.xml"), kCore));
    ASSERT_TRUE(WriteFile(dir.filePath("doc/docProps/app.xml"), kApp));
    ASSERT_TRUE(WriteFile(dir.filePath("book/OEBPS/content.opf"), kOpf));
    ASSERT_TRUE(WriteFile(dir.filePath("doc/meta.xml"), kMeta));
    TOOLKIT_REQUIRE_TOOL("zip", "zip");
    TOOLKIT_REQUIRE(QFileInfo::exists(QStringLiteral("/usr/bin/python3")), "python3 is not installed");
    QStringList made;
    {
        // zip runs inside the document's folder so that the stored names are relative, such as
        // docProps/core.xml. From another folder the names would carry a longer path.
        ASSERT_TRUE(PlantedScan::RunTool("zip", {"-q", "-r", dir.filePath("info.docx"), "docProps"}, nullptr,
                                         dir.filePath("doc")));
        ASSERT_TRUE(PlantedScan::RunTool("zip", {"-q", "-r", dir.filePath("info.epub"), "OEBPS"}, nullptr,
                                         dir.filePath("book")));
        ASSERT_TRUE(PlantedScan::RunTool("zip", {"-q", dir.filePath("info.odt"), "meta.xml"}, nullptr,
                                         dir.filePath("doc")));
        made << "info.docx" << "info.epub" << "info.odt";
        const QByteArray docx = ReadFile(dir.filePath("info.docx"));
        // zip puts an extra field in each local header.
        ASSERT_GT(Get16(docx, 28), 0u);
    }
    {
        // force_zip64 makes zipfile write ZIP64 fields for a member far too small to need them.
        // The mimetype member is stored even though the archive defaults to deflate, because a
        // ZipInfo made by hand brings its own method.
        const char* script = R"(
import sys, zipfile
out, core, opf = sys.argv[1:4]
with zipfile.ZipFile(out + '/py.docx', 'w', zipfile.ZIP_DEFLATED) as z:
    with z.open('docProps/core.xml', 'w', force_zip64=True) as f:
        f.write(open(core, 'rb').read())
with zipfile.ZipFile(out + '/py.epub', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr(zipfile.ZipInfo('mimetype'), 'application/epub+zip')
    z.write(opf, 'OEBPS/content.opf')
)";
        ASSERT_TRUE(PlantedScan::RunTool("/usr/bin/python3", {"-c", script, dir.path(),
                                                               dir.filePath("doc/docProps/core.xml"),
                                                               dir.filePath("book/OEBPS/content.opf")}));
        made << "py.docx" << "py.epub";
    }
    for (const QString& name : made) {
        const Props p = PropertiesOf(ReadFile(dir.filePath(name)), kZip);
        // The suffix decides which metadata went into the archive, and with it the values to
        // expect; the last branch handles the two docx files.
        if (name.endsWith(".epub")) {
            EXPECT_EQ(p["Title"].toString(), "A book") << qPrintable(name);
            EXPECT_EQ(p["Author"].toString(), "Eve") << qPrintable(name);
            EXPECT_EQ(p["Language"].toString(), "fr") << qPrintable(name);
        } else if (name.endsWith(".odt")) {
            EXPECT_EQ(p["Title"].toString(), "Minutes") << qPrintable(name);
        } else {
            EXPECT_EQ(p["Title"].toString(), "Report") << qPrintable(name);
            EXPECT_EQ(p["Last Saved by"].toString(), "Bob") << qPrintable(name);
            EXPECT_EQ(Iso(p["Modified"]), "2021-02-03T04:05:06") << qPrintable(name);
        }
    }
}

// Entities and character references in the metadata members of an office
// document, an OpenDocument file and an EPUB that zip packs: the texts are
// the characters written; xmllint, reading the same members, is the peer.
TEST(ZipProperties, EntitiesAndCharacterReferencesAreDecoded)
{
    TOOLKIT_REQUIRE_TOOL("zip", "zip");
    TOOLKIT_REQUIRE_TOOL("xmllint", "libxml2-utils");
    // The cases mix named entities with decimal and hexadecimal references: &#233; is U+00E9 and
    // &#x4E2D; is U+4E2D, which are the UTF-8 bytes C3 A9 and E4 B8 AD in the expected text. Only
    // the element named in each row is compared.
    const struct {
        const char* archive;
        const char* member;
        QByteArray xml;
        const char* element; // local name, for xmllint
        const char* property;
        QString text;
    } cases[] = {
        {"entities.docx", "docProps/core.xml",
         "<cp:coreProperties xmlns:cp=\"urn:cp\" xmlns:dc=\"urn:dc\"><dc:title>Q&amp;A &lt;draft&gt;</dc:title>"
         "<dc:creator>Ren&#233; &#x4E2D;</dc:creator></cp:coreProperties>",
         "creator", "Author", QString::fromUtf8("Ren\xC3\xA9 \xE4\xB8\xAD")},
        {"entities.odt", "meta.xml",
         "<office:document-meta xmlns:office=\"urn:o\" xmlns:dc=\"urn:dc\"><office:meta><dc:title>&quot;Minutes&quot;"
         " &amp; notes</dc:title></office:meta></office:document-meta>",
         "title", "Title", "\"Minutes\" & notes"},
        {"entities.epub", "OEBPS/content.opf",
         "<package xmlns=\"http://www.idpf.org/2007/opf\"><metadata xmlns:dc=\"urn:dc\"><dc:title>A &amp; B</dc:title>"
         "<dc:creator>Live Systems &lt;debian-live@lists.debian.org&gt;</dc:creator><dc:language>"
         "<![CDATA[en <GB>]]></dc:language></metadata></package>",
         "creator", "Author", "Live Systems <debian-live@lists.debian.org>"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString member = dir.filePath(c.member);
        // Two of the members lie in a subfolder, which has to exist before the file can be
        // written.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(member).path()));
        ASSERT_TRUE(WriteFile(member, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + c.xml));
        ASSERT_TRUE(PlantedScan::RunTool("zip", {"-q", dir.filePath(c.archive), c.member}, nullptr, dir.path()));
        QByteArray peer;
        // Matching on local-name() spares registering namespace prefixes with xmllint. It reads
        // the plain file and not the archive, so its answer does not depend on the ZIP code under
        // test.
        ASSERT_TRUE(PlantedScan::RunTool(
            "xmllint", {"--xpath", QString("string(//*[local-name()='%1'])").arg(c.element), member}, &peer));
        // Checks the expected text itself against the peer, so a mistake in the table shows up
        // here and not as a fault of the reader. Trimming removes the newline that xmllint prints
        // at the end.
        EXPECT_EQ(QString::fromUtf8(peer).trimmed(), c.text) << c.archive;
        const Props p = PropertiesOf(ReadFile(dir.filePath(c.archive)), kZip);
        EXPECT_EQ(p[c.property].toString(), c.text) << c.archive;
    }
}

// ---- E-books ----

TEST(EbookProperties, MobipocketTitleAuthorAndEncoding)
{
    // The same name in two encodings: the single byte E9 in Latin-1, the pair C3 A9 in UTF-8.
    // Which one is right depends on the code page in the book's header, 1252 or 65001.
    const QByteArray latin = "Ren\xE9";
    const QByteArray utf8 = "Ren\xC3\xA9";
    // EXTH record 100 is the author and 503 the title. The zero-byte case passes its length, 10,
    // explicitly, since a plain string would end at the zero and lose the part to be ignored.
    // Offset 60 holds the eight bytes of type and creator in the Palm database header, so
    // replacing them changes what the file claims to be while the name at the start stays.
    const struct {
        const char* what;
        QByteArray file;
        QString author, title;
    } cases[] = {
        {"no EXTH: the database name", MobiWith("A_book", 65001, {}), QString(), "A_book"},
        {"EXTH title wins over the name", MobiWith("A_book", 65001, {{100, "Ann"}, {503, "A Book"}}), "Ann", "A Book"},
        {"UTF-8 text", MobiWith("x", 65001, {{100, utf8}}), QString::fromUtf8(utf8), "x"},
        {"Latin-1 text", MobiWith("x", 1252, {{100, latin}}), QString::fromLatin1(latin), "x"},
        {"text to its first zero", MobiWith("x", 65001, {{503, QByteArray("Title\0rest", 10)}}), QString(), "Title"},
        {"a PalmDOC book: its name", MobiWith("Palm_text", 1252, {}).replace(60, 8, "TEXtREAd"), QString(), "Palm_text"},
        // Any other file's first bytes are no title.
        {"no e-book mark", MobiWith("%PDF-1.6", 65001, {{503, "A Book"}}).replace(60, 8, "PDFxxxxx"), QString(),
         QString()},
    };
    for (const auto& c : cases) {
        const Props p = PropertiesOf(c.file, kMob);
        EXPECT_EQ(p["Author"].toString(), c.author) << c.what;
        EXPECT_EQ(p["Title"].toString(), c.title) << c.what;
    }
}

// exiftool reads the committed Kindle files as we do.
TEST(EbookProperties, MatchExiftoolOnKindleFiles)
{
    TOOLKIT_REQUIRE_TOOL("exiftool", "libimage-exiftool-perl");
    for (const char* name : {"book.mobi", "book.azw3"}) {
        const QString path = QStringLiteral(TEST_SOURCE_DIR "/fixtures/documents/") + QLatin1String(name);
        QByteArray json;
        // UpdatedTitle is exiftool's name for the title in the EXTH block, the one that wins over
        // the database name. The output is an array with one object per file, hence at(0).
        ASSERT_TRUE(PlantedScan::RunTool("exiftool", {"-j", "-Author", "-UpdatedTitle", path}, &json));
        const QJsonObject o = QJsonDocument::fromJson(json).array().at(0).toObject();
        const Props p = PropertiesOf(Fixture(name), kMob);
        EXPECT_EQ(p["Author"].toString(), o.value("Author").toString()) << name;
        EXPECT_EQ(p["Title"].toString(), o.value("UpdatedTitle").toString()) << name;
        // Two empty strings would agree above; this makes sure that a title was really read.
        EXPECT_FALSE(p["Title"].toString().isEmpty()) << name;
    }
}

TEST(EbookProperties, RocketEbookInfoRecordOnly)
{
    // The carriage return is removed from the first value. In the second line the space before the
    // equals sign is dropped from the name, but the one after it stays in the value. A line with
    // nothing before the sign, or with no sign, gives no property.
    const Props p = PropertiesOf(RocketBook("TITLE=A book\r\nAUTHOR = Ann\n=no name\nplain\n"), kDjv);
    EXPECT_EQ(p.names, QStringList({"TITLE", "AUTHOR"}));
    EXPECT_EQ(p["TITLE"].toString(), "A book");
    EXPECT_EQ(p["AUTHOR"].toString(), " Ann");
    // One byte outside ASCII in the record drops everything, including the part before it. The
    // DjVu page goes through the same row, and it must give no properties either.
    EXPECT_TRUE(PropertiesOf(RocketBook("TITLE=A\x80"), kDjv).names.isEmpty());
    EXPECT_TRUE(PropertiesOf(Fixture("page.djvu"), kDjv).names.isEmpty());
}

// ---- NTFS file records ----

TEST(NtfsRecordProperties, RecordFields)
{
    const quint64 created = Ticks(1600000000), modified = Ticks(1600000100), changed = Ticks(1600000200),
                  read = Ticks(1600000300);
    // The last argument of a name attribute is its namespace: 2 is DOS, 1 is Win32. The two sizes
    // differ so that the test can tell which attribute the size was taken from: the DOS one comes
    // first and supplies it, although its name is not used.
    const QByteArray record =
        NtfsRecord(42, {StandardInformation(created, modified, changed, read), FileNameAttribute("REPORT~1.DOC", 1234, 2),
                        FileNameAttribute("Quarterly report.doc", 9999, 1)});
    const Props p = PropertiesOf(record, kNtf);
    EXPECT_EQ(p.names, QStringList({"File Record in $MFT", "Created", "Modified", "Record Date/Time", "Last Read",
                                    "File Size", "File Name"}));
    EXPECT_EQ(p["File Record in $MFT"], QVariant(quint32(42)));
    EXPECT_EQ(p["Created"].toDateTime().toUTC(), QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC));
    EXPECT_EQ(p["Last Read"].toDateTime().toUTC(), QDateTime::fromSecsSinceEpoch(1600000300, Qt::UTC));
    // The DOS name is passed over; the size is the first attribute's.
    EXPECT_EQ(p["File Name"].toString(), "Quarterly report.doc");
    EXPECT_EQ(p["File Size"], QVariant(quint64(1234)));

    // The creation time lies a day before 1970 and the record time is zero; neither yields a
    // property. With no name attribute in the record, size and name are missing too.
    const Props old = PropertiesOf(NtfsRecord(5, {StandardInformation(Ticks(-86400), modified, 0, read)}), kNtf);
    EXPECT_EQ(old.names, QStringList({"File Record in $MFT", "Modified", "Last Read"}));

    QByteArray badSecondBlock = record;
    // NTFS puts a check value in the last two bytes of each 512-byte block, here at 510 and 1022.
    // A mismatch in the second block means a torn record, and all of it is refused, including
    // fields from the intact first block.
    PutLe16(badSecondBlock, 1022, 8);
    EXPECT_TRUE(PropertiesOf(badSecondBlock, kNtf).names.isEmpty());
    QByteArray index = record;
    // Index blocks share the header layout and block check of file records but have a different
    // signature, so only the first four bytes tell them apart.
    index.replace(0, 4, "INDX");
    EXPECT_TRUE(PropertiesOf(index, kNtf).names.isEmpty());
}

// $FILE records cut from a fresh mkntfs image give what istat shows.
TEST(NtfsRecordProperties, MatchIstatOnMkntfsRecords)
{
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");
    TOOLKIT_REQUIRE_TOOL("istat", "sleuthkit");
    QTemporaryDir dir;
    const QString image = dir.filePath("ntfs.img");
    {
        // 8 MiB keeps the image small enough to be read into memory whole and to be indexed with
        // int offsets.
        QFile f(image);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(8 << 20));
    }
    // -F is needed because the target is a regular file and not a block device. The sector and
    // cluster sizes are fixed so that the layout does not depend on the tool's defaults.
    ASSERT_TRUE(PlantedScan::RunTool("mkntfs", {"-q", "-F", "-f", "-s", "512", "-c", "4096", image}));
    const QByteArray disk = ReadFile(image);
    // Computed from the boot sector: bytes per sector at offset 11, little-endian, times sectors
    // per cluster at 13. Here that is 512 * 8 = 4096. The cluster number of the $MFT follows at
    // offset 0x30.
    const quint64 cluster = quint64(quint8(disk[11]) | (quint8(disk[12]) << 8)) * quint8(disk[13]);
    quint64 mftCluster = 0;
    memcpy(&mftCluster, disk.constData() + 0x30, 8);
    const qint64 mft = qint64(mftCluster * cluster);
    for (int number : {0, 3, 5, 6, 9}) {
        // Records are 1024 bytes and lie one after another from the start of the $MFT, so number 5
        // begins 5120 bytes in. The bytes are taken as stored, with the block check values still
        // in place, which is the form the reader expects.
        const QByteArray record = disk.mid(int(mft + 1024 * number), 1024);
        QByteArray out;
        ASSERT_TRUE(PlantedScan::RunTool("istat", {"-z", "UTC", image, QString::number(number)}, &out));
        const QString text = QString::fromUtf8(out);
        const Props p = PropertiesOf(record, kNtf);
        EXPECT_EQ(p["File Record in $MFT"].toUInt(), quint32(number));
        // The first $FILE_NAME block of istat: its name and actual size.
        const int fileName = text.indexOf("$FILE_NAME Attribute Values:");
        ASSERT_GE(fileName, 0) << number;
        // The search starts at the attribute's heading, and 6 is the length of the label, so the
        // text from there to the end of the line is the name. The size below works the same way,
        // with a label of 13 characters.
        const int nameAt = text.indexOf("Name: ", fileName) + 6;
        EXPECT_EQ(p["File Name"].toString(), text.mid(nameAt, text.indexOf('\n', nameAt) - nameAt)) << number;
        const int sizeAt = text.indexOf("Actual Size: ", fileName) + 13;
        const quint64 size = text.mid(sizeAt, text.indexOf('\n', sizeAt) - sizeAt).toULongLong();
        EXPECT_EQ(p["File Size"].toULongLong(), size) << number;
        // The standard information times, to the second.
        const int info = text.indexOf("$STANDARD_INFORMATION Attribute Values:");
        ASSERT_GE(info, 0);
        for (const auto& t : {qMakePair(QString("Created:\t"), QString("Created")),
                              qMakePair(QString("File Modified:\t"), QString("Modified")),
                              qMakePair(QString("MFT Modified:\t"), QString("Record Date/Time")),
                              qMakePair(QString("Accessed:\t"), QString("Last Read"))}) {
            // istat uses the same labels for the times of the $FILE_NAME attribute, so the search
            // has to begin at the standard information heading. Nineteen characters take the date
            // and time and leave out the fraction and the zone.
            const int at = text.indexOf(t.first, info) + t.first.size();
            EXPECT_EQ(Iso(p[t.second]).replace('T', ' '), text.mid(at, 19)) << number << qPrintable(t.second);
        }
    }
}

// ---- Virtual disks ----

TEST(VirtualDiskProperties, MatchQemuImg)
{
    TOOLKIT_REQUIRE_TOOL("qemu-img", "qemu-utils");
    QTemporaryDir dir;
    const QString vhdx = dir.filePath("d.vhdx"), vdi = dir.filePath("d.vdi");
    ASSERT_TRUE(PlantedScan::RunTool("qemu-img", {"create", "-q", "-f", "vhdx", vhdx, "10M"}));
    ASSERT_TRUE(PlantedScan::RunTool("qemu-img", {"create", "-q", "-f", "vdi", vdi, "3000K"}));
    QByteArray version;
    ASSERT_TRUE(PlantedScan::RunTool("qemu-img", {"--version"}, &version));
    // The version is the third word of the tool's output. Only this number is looked for in the
    // generator text, so the wording around it may change between releases.
    const QString number = QString::fromLatin1(version).section(' ', 2, 2);

    const QByteArray vhdxFile = ReadFile(vhdx);
    // The generator text is near the start of the file, so the first MiB is enough for this
    // reader.
    const Props p = PropertiesOf(vhdxFile.left(1 << 20), kVhd);
    ASSERT_TRUE(p["Generator"].isValid());
    EXPECT_TRUE(p["Generator"].toString().contains(number)) << qPrintable(p["Generator"].toString());
    QByteArray full = vhdxFile.left(1024);
    // The creator field takes 512 bytes from offset 8. Filling all of it leaves no terminating
    // zero, and a text without an end must not be shown, even cut off at the field's edge.
    full.replace(8, 512, QByteArray(512, 'a'));
    EXPECT_TRUE(PropertiesOf(full, kVhd).names.isEmpty());

    // The disk image header with the signature text this reader knows.
    QByteArray out;
    ASSERT_TRUE(PlantedScan::RunTool("qemu-img", {"info", "--output=json", vdi}, &out));
    const quint64 virtualSize = quint64(QJsonDocument::fromJson(out).object().value("virtual-size").toDouble());
    QByteArray vdiFile = ReadFile(vdi);
    const QByteArray text = "<<< Oracle VM VirtualBox Disk Image >>>\n";
    // The signature text fills the first 64 bytes of the header. It is replaced at the same
    // length, padded with zeros, so that every field after it keeps its offset.
    vdiFile.replace(0, 64, text + QByteArray(64 - text.size(), '\0'));
    const quint64 blockSize = Get32(vdiFile, 0x178);
    const Props v = PropertiesOf(vdiFile, kVdi);
    const quint64 storage = v["Storage Size"].toULongLong();
    // Storage is counted in whole blocks, so it is the virtual size rounded up. With blocks of 1
    // MiB, 3000K is 3,072,000 bytes and needs three blocks, 3,145,728 bytes. The next line bounds
    // the excess to less than one block.
    EXPECT_GE(storage, virtualSize);
    EXPECT_LT(storage - virtualSize, blockSize);
    // The file as qemu-img wrote it differs only in the signature text, which shows that this text
    // alone decides whether the header is accepted.
    EXPECT_TRUE(PropertiesOf(ReadFile(vdi), kVdi).names.isEmpty());
}

// ---- Damaged files ----

// Every cut of each good file, and a table of broken structures, end quietly
// and promptly, reading only inside the file.
TEST(DocumentProperties, DamagedFilesEndQuietly)
{
    const QByteArray ole = SummaryDocument();
    const QByteArray zip = ZipWith({{"docProps/core.xml", kCore}, {"meta.xml", kMeta}});
    const QByteArray mobi = MobiWith("A_book", 65001, {{100, "Ann"}, {503, "A Book"}});
    const QByteArray rocket = RocketBook("TITLE=A book\n");
    const QByteArray record = NtfsRecord(42, {StandardInformation(Ticks(1600000000), 0, 0, 0),
                                              FileNameAttribute("name.txt", 10, 1)});
    const QVector<QPair<QByteArray, int>> goods = {{ole, kOle}, {zip, kZip}, {mobi, kMob}, {rocket, kDjv},
                                                   {record, kNtf}};
    // Each length up to 1100 bytes is tried, where the headers are, and then every seventh to keep
    // the run short. The results are not compared: a cut file may still give some properties, and
    // what counts is that each call returns.
    for (const auto& g : goods)
        for (int n = 0; n < g.first.size(); n += (n < 1100 ? 1 : 7))
            PropertiesOf(g.first.left(n), g.second);

    // Byte flips, a few at a time, over each good file.
    quint32 state = 1;
    for (const auto& g : goods)
        for (int round = 0; round < 300; ++round) {
            // Each round starts from the good file again; otherwise the damage would pile up until
            // the reader gave up at the signature each time.
            QByteArray bad = g.first;
            for (int k = 0; k < 4; ++k) {
                state = state * 1664525u + 1013904223u;
                // The position comes from the state without its low eight bits, which repeat
                // quickly in this kind of generator, and the new value comes from the top eight.
                bad[int((state >> 8) % quint32(bad.size()))] = char(state >> 24);
            }
            PropertiesOf(bad, g.second);
        }

    // Takes the array by value, so the good file stays as it was and can be used in many rows of
    // the table below.
    auto with = [](QByteArray b, int at, quint32 v) {
        PutLe32(b, at, v);
        return b;
    };
    // The directory entry of the summary stream (the second entry of the directory at sector 1).
    const int summaryEntry = 512 + 512 * int(Get32(ole, 48)) + 2 * 128;
    QByteArray oleLoop = ole;
    PutLe32(oleLoop, 512 + 4 * 1, 1); // the directory's FAT entry points at itself
    QByteArray miniLoop = ole;
    // Offset 116 of a directory entry is the stream's first sector. The summary stream, entry 2
    // counting the root as 0, is pointed at mini sector 0, whose mini FAT entry is then made to
    // point at itself. The other summary set has its own chain and should still be read.
    PutLe32(miniLoop, summaryEntry + 116, 0);
    const int miniFatAt = 512 + 512 * int(Get32(ole, 60));
    PutLe32(miniLoop, miniFatAt, 0);
    QByteArray zipEntrySpill = zip;
    const int central = zip.indexOf("PK\x01\x02");
    // Offset 30 of a central directory entry is its extra field length. With 0xFFFF the entry runs
    // past the directory and the next one cannot be located, so the intact meta.xml is lost as
    // well.
    PutLe16(zipEntrySpill, central + 30, 0xFFFF);
    QByteArray hugeMember = zip;
    // Offset 24 is the uncompressed size. All ones announce a ZIP64 field that this entry does not
    // have, so core.xml is passed over while the walk goes on: the properties expected below are
    // those of meta.xml.
    PutLe32(hugeMember, central + 24, 0xFFFFFFFF);
    QByteArray ntfsLoop = record;
    // The walk moves on by this length, so with zero it would stay on the same attribute forever.
    // The record number is in the header and is therefore still given.
    PutLe32(ntfsLoop, 56 + 4, 0); // the first attribute's length
    QByteArray ntfsLong = record;
    PutLe32(ntfsLong, 56 + 4, 0x7FFFFFF0);
    QByteArray ntfsTooBig = record;
    // The two fields are kept consistent: 199 blocks of 512 bytes plus one entry for the check
    // value itself make 200. The record would be 101,888 bytes, above the limit of 65,536.
    PutLe16(ntfsTooBig, 6, 200);
    PutLe32(ntfsTooBig, 28, 199 * 512);
    QByteArray exthLoop = mobi;
    // Records begin 12 bytes after the mark, each with a type and then a length, so the first
    // length is at 16. Author is gone from the expected names, while a Title is still given.
    PutLe32(exthLoop, mobi.indexOf("EXTH") + 16, 0); // a record of length 0
    // Lists the names that may survive each kind of damage; an empty list means the whole file is
    // refused. In the sector shift row, the low half of the value rewrites the byte order mark
    // unchanged and the high half, 0x14, is the shift of 20. In the ZIP row, size - 6 is the
    // directory offset, 16 bytes into the 22-byte end record.
    const struct {
        const char* what;
        QByteArray file;
        int row;
        QStringList names;
    } cases[] = {
        {"OLE directory chain loops", oleLoop, kOle, {}},
        {"OLE first directory sector past the end", with(ole, 48, 5000), kOle, {}},
        {"OLE FAT count zero", with(ole, 44, 0), kOle, {}},
        {"OLE sector shift 20", with(ole, 28, 0x0014FFFE), kOle, {}},
        {"OLE mini chain loops", miniLoop, kOle, {"Code Page", "Categories", "Presentation Format", "Manager",
                                                  "Company", "Content Type", "Content Status"}},
        {"OLE mini FAT count wrong", with(ole, 64, 9), kOle, {}},
        {"ZIP entry lengths past the directory", zipEntrySpill, kZip, {}},
        {"ZIP uncompressed size all ones without ZIP64", hugeMember, kZip,
         {"Title", "Author", "Created", "Modified", "Generator"}},
        {"ZIP directory past the end", with(zip, zip.size() - 6, 0x7FFFFFFF), kZip, {}},
        {"Mobipocket EXTH record of length 0", exthLoop, kMob, {"Title"}},
        {"NTFS attribute length 0", ntfsLoop, kNtf, {"File Record in $MFT"}},
        {"NTFS attribute past the record", ntfsLong, kNtf, {"File Record in $MFT"}},
        {"NTFS record above 64 KiB", ntfsTooBig, kNtf, {}},
        {"Rocket eBook TOC past the end", with(rocket, 24, 0xFFFFFF00), kDjv, {}},
    };
    for (const auto& c : cases) {
        // The clock is restarted for each case, so a slow one is reported by its own label and
        // cannot hide in the total.
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(PropertiesOf(c.file, c.row).names, c.names) << c.what;
        EXPECT_LT(timer.elapsed(), 1000) << c.what;
    }
}
