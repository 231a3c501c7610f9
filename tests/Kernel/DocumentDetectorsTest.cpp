// The document rows' detect functions over sources built in memory: compound
// files from the writer in DocumentTestSupport.h, PDFs, e-books, help files
// and Outlook data files written field by field at known sectors.

#include "DocumentTestSupport.h"
#include "TestUtil.h"

#include <QFile>

using namespace DocTest;

namespace {

const QVector<int> kOleTypes{kPpt, kXls, kDoc, kVsd, kRpt, kOle, kMax, kMsg, kPub};

QVector<CompoundEntry> Streams(std::initializer_list<const char*> names)
{
    QVector<CompoundEntry> entries;
    for (const char* name : names)
        entries.append({QLatin1String(name), false});
    return entries;
}

// A compound file whose allocation table needs extra-list sectors: count
// allocation sectors, the extra-list sectors after them, then one directory
// sector with a Word document entry. loop: the first extra-list sector names
// itself as the next one.
QByteArray ExtraListFile(quint32 count, bool loop)
{
    const quint32 extras = (count - 110) / 127 + 1;
    const quint32 directory = count + extras;
    QByteArray file(int(directory + 2) * 512, '\xFF');
    QByteArray h = QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(16, '\0') + Le16(0x3E) + Le16(3)
                   + Le16(0xFFFE) + Le16(9) + Le16(6) + QByteArray(6, '\0') + Le32(0) + Le32(count)
                   + Le32(directory) + Le32(0) + Le32(4096) + Le32(0xFFFFFFFE) + Le32(0) + Le32(count)
                   + Le32(extras);
    for (quint32 i = 0; i < 109; ++i)
        h += Le32(i);
    file.replace(0, 512, h);
    auto sector = [](quint32 n) { return int(n + 1) * 512; };
    for (quint32 i = 0; i < count; ++i)
        PutLe32(&file, sector(0) + 4 * int(i), 0xFFFFFFFD);
    for (quint32 i = 0; i < extras; ++i)
        PutLe32(&file, sector(0) + 4 * int(count + i), 0xFFFFFFFC);
    PutLe32(&file, sector(0) + 4 * int(directory), 0xFFFFFFFE);
    for (quint32 e = 0; e < extras; ++e) {
        for (quint32 i = 0; i < 127; ++i) {
            const quint32 fatSector = 109 + e * 127 + i;
            PutLe32(&file, sector(count + e) + 4 * int(i), fatSector < count ? fatSector : 0xFFFFFFFF);
        }
        const quint32 next = loop ? count + e : (e + 1 < extras ? count + e + 1 : 0xFFFFFFFE);
        PutLe32(&file, sector(count + e) + 508, next);
    }
    QByteArray dir(512, '\0');
    const QString word = QStringLiteral("WordDocument");
    for (int i = 0; i < word.size(); ++i)
        dir.replace(128 + 2 * i, 2, Le16(word.at(i).unicode()));
    dir.replace(128 + 64, 2, Le16(26));
    dir[128 + 66] = 2;
    dir[128 + 67] = 1;
    file.replace(sector(directory), 512, dir);
    return file;
}

QByteArray Pdf(const QByteArray& body, bool xrefTable = true)
{
    QByteArray pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog >>\nendobj\n" + body;
    const int xref = pdf.size();
    pdf += xrefTable ? QByteArray("xref\n0 2\n0000000000 65535 f \n0000000015 00000 n \ntrailer\n<< /Size 2 >>\n")
                     : QByteArray("2 0 obj\n<< /Type /XRef >>\nstream\nendstream\nendobj\n");
    return pdf + "startxref\n" + QByteArray::number(xref) + "\n%%EOF\r\n";
}

} // namespace

// The document kind comes from the first known entry name in the directory
// sectors the scan passes; the size from the highest sector in use.
TEST(DocumentDetectors, CompoundFileKindsByEntryNames)
{
    QVector<CompoundEntry> late = Streams({"a", "b", "c", "d", "e", "WordDocument"});
    const struct {
        const char* what;
        QVector<CompoundEntry> entries;
        int type;
    } cases[] = {
        {"Word", Streams({"1Table", "WordDocument"}), kDoc},
        {"Word, its entry in the second directory sector", late, kDoc},
        {"Excel", Streams({"Workbook"}), kXls},
        {"old Excel", Streams({"Book"}), kXls},
        {"PowerPoint", Streams({"Current User", "PowerPoint Document"}), kPpt},
        {"names ignore case", Streams({"POWERPOINT DOCUMENT"}), kPpt},
        {"Visio", Streams({"VisioDocument"}), kVsd},
        {"Crystal Reports", Streams({"ReportInfo"}), kRpt},
        {"3ds Max", Streams({"VideoPostQueue"}), kMax},
        {"Outlook message",
         Streams({"__substg1.0_0037001F", "__properties_version1.0", "__nameid_version1.0",
                  "__recip_version1.0_#00000000"}),
         kMsg},
        {"message without its recipient", Streams({"__properties_version1.0", "__nameid_version1.0"}), kOle},
        {"message names are case-sensitive",
         Streams({"__Properties_version1.0", "__nameid_version1.0", "__recip_version1.0_#00000000"}), kOle},
        {"Publisher", {{"Quill", true}, {"Escher", true}, {"Envelope", false}}, kPub},
        {"Publisher with a message entry", {{"__nameid_version1.0", false}, {"Quill", true}, {"Escher", true},
                                            {"Envelope", false}}, kOle},
        {"the first known name decides", Streams({"Workbook", "WordDocument"}), kXls},
        {"a name only starts like a known one", Streams({"WordDocuments"}), kOle},
        {"no known name", Streams({"Contents", "CompObj"}), kOle},
    };
    for (const auto& c : cases) {
        const QByteArray file = CompoundFile(c.entries);
        Source source(int(file.size() / 512) + 6, 'z');
        source.Put(2 * 512, file);
        EXPECT_EQ(Scan(source, kOleTypes), (QVector<Source::Found>{{unsigned(c.type), 2, quint64(file.size())}}))
            << c.what;
    }
}

// Back to back, the first is reported when the second's header stands at its
// end; a header within a file drops it unreported; a file that runs to the
// end of the source is not reported.
TEST(DocumentDetectors, CompoundFilesInARow)
{
    const QByteArray word = CompoundFile(Streams({"WordDocument"}));
    const QByteArray excel = CompoundFile(Streams({"Workbook"}));
    const quint64 w = quint64(word.size()) / 512, x = quint64(excel.size()) / 512;
    {
        Source source(int(w + x) + 4, 'z');
        source.Put(512, word);
        source.Put(int(1 + w) * 512, excel);
        EXPECT_EQ(Scan(source, kOleTypes),
                  (QVector<Source::Found>{{kDoc, 1, w * 512}, {kXls, 1 + w, x * 512}}));
    }
    {
        Source source(int(w + x) + 4, 'z');
        source.Put(512, word);
        source.Put(int(w - 2) * 512, excel); // three sectors before the Word file ends
        EXPECT_EQ(Scan(source, kOleTypes), (QVector<Source::Found>{{kXls, w - 2, x * 512}}));
    }
    {
        Source source(int(w) + 1, 'z');
        source.Put(512, word);
        EXPECT_TRUE(Scan(source, kOleTypes).isEmpty());
    }
}

// Headers and lists that do not hold open nothing; the allocation table's
// extra-list sectors are followed, and a list or chain that loops ends.
TEST(DocumentDetectors, CompoundFileHeadersAndChains)
{
    const QByteArray good = CompoundFile(Streams({"a", "b", "c", "d", "e", "WordDocument"}));
    const quint32 fatSectors = 1, dirSectors = 2;
    auto edit = [&](int at, quint32 value) {
        QByteArray f = good;
        PutLe32(&f, at, value);
        return f;
    };
    auto editFat = [&](quint32 index, quint32 value) { return edit(512 + 4 * int(index), value); };
    QByteArray shift16 = good;
    shift16.replace(30, 2, Le16(16));
    const QByteArray extraList = ExtraListFile(110, false);
    const QByteArray twoExtraLists = ExtraListFile(237, false);
    const struct {
        const char* what;
        QByteArray file;
        int type;
        quint64 size; // 0: no hit
    } cases[] = {
        {"good", good, kDoc, quint64(good.size())},
        {"sector shift 16", shift16, 0, 0},
        {"no allocation sectors", edit(44, 0), 0, 0},
        {"first directory sector special", edit(48, 0xFFFFFFFC), 0, 0},
        {"extra list named without being needed", edit(68, 5), 0, 0},
        {"an allocation sector special", edit(76, 0xFFFFFFFD), 0, 0},
        {"directory chain loops", editFat(fatSectors + dirSectors - 1, fatSectors), 0, 0},
        {"directory chain ends on a special value", editFat(fatSectors + dirSectors - 1, 0xFFFFFFFD), 0, 0},
        {"directory chain leaves the allocation table", editFat(fatSectors, 200), 0, 0},
        {"one extra-list sector", extraList, kDoc, quint64(extraList.size())},
        {"two extra-list sectors", twoExtraLists, kDoc, quint64(twoExtraLists.size())},
        {"extra-list count wrong", [&] { QByteArray f = extraList; PutLe32(&f, 72, 2); return f; }(), 0, 0},
        {"extra list names itself next", ExtraListFile(237, true), 0, 0},
    };
    for (const auto& c : cases) {
        Source source(int(c.file.size() / 512) + 4, 'z');
        source.Put(512, c.file);
        const auto found = Scan(source, kOleTypes);
        if (c.size == 0)
            EXPECT_TRUE(found.isEmpty()) << c.what;
        else
            EXPECT_EQ(found, (QVector<Source::Found>{{unsigned(c.type), 1, c.size}})) << c.what;
    }

    // A directory chain of distinct sectors longer than the source can hold
    // is given up once it passes that length, not after thousands of reads.
    QByteArray longChain = CompoundFile(Streams({"WordDocument"}));
    const quint32 tables = 100, links = tables * 128;
    longChain.replace(44, 4, Le32(tables));
    longChain.replace(48, 4, Le32(tables));
    QByteArray table(int(tables) * 512, '\xFF');
    for (quint32 i = 0; i < tables; ++i) {
        PutLe32(&longChain, 76 + 4 * int(i), i);
        PutLe32(&table, 4 * int(i), 0xFFFFFFFD);
    }
    for (quint32 i = tables; i < links; ++i)
        PutLe32(&table, 4 * int(i), i + 1 < links ? i + 1 : 0xFFFFFFFE);
    longChain = longChain.left(512) + table;
    Source source(int(longChain.size() / 512) + 8, 'z');
    source.Put(0, longChain);
    EXPECT_TRUE(Scan(source, kOleTypes, {0}).isEmpty());
    EXPECT_LT(source.reads, 200);
}

// The "%%EOF" line names the cross-reference section's offset; the file is
// reported when a table ("xref") or a cross-reference stream stands there,
// up to the line breaks after the "%%EOF" of its last incremental update.
TEST(DocumentDetectors, PdfEndLines)
{
    auto stream = [](int length) {
        return "2 0 obj\n<< /Length 900 >>\nstream\n" + QByteArray(length, 'q') + "\nendstream\nendobj\n";
    };
    const QByteArray filler = stream(900);
    const QByteArray plain = Pdf(filler);
    // "%%EOF" two bytes before a sector ends.
    const QByteArray across = Pdf(stream(900 + (510 - (plain.size() - 7) % 512 + 512) % 512));
    const QByteArray twoEnds = Pdf("3 0 obj\n(x)\nendobj\n").replace("startxref", "startxref\n9\n%%EOF\nstartxref");
    const QByteArray farOffset = [&] {
        QByteArray r = Pdf(filler);
        const int at = r.lastIndexOf("startxref\n") + 10;
        return r.replace(at, r.indexOf('\n', at) - at, "9999999999");
    }();
    // An update: its objects, a section naming the one before and an end line.
    auto update = [](const QByteArray& file, bool table, const QByteArray& inside = QByteArray()) {
        const QByteArray prev = file.mid(file.lastIndexOf("startxref\n") + 10).split('\n').value(0);
        QByteArray r = file + "7 0 obj\n<< /Length 40 >>\nstream\n" + inside + QByteArray(40, 'u')
                       + "\nendstream\nendobj\n";
        const int section = r.size();
        r += table ? "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Prev " + prev + " >>\n"
                   : "8 0 obj\n<< /Type /XRef /Prev " + prev + " /Size 9 /W [1 2 1] >>\nstream\nxx\nendstream\nendobj\n";
        return r + "startxref\n" + QByteArray::number(section) + "\n%%EOF\n";
    };
    const QByteArray revised = update(plain, true);
    const QByteArray streams = Pdf(filler, false);
    const QByteArray streamsRevised = update(update(streams, false), false);
    // A dictionary over several lines, with no blank in "/Type/XRef".
    const QByteArray compact = [&] {
        QByteArray r = "%PDF-1.5\n%\xD0\xD4\xC5\xD8\n1 0 obj\n<< /Type /Catalog >>\nendobj\n" + filler;
        const int at = r.size();
        return r + "5 0 obj\n<<\n/Type/XRef\n/Index [0 6]\n/Size 6\n/W [1 2 1]\n/Root 1 0 R\n/Length 22\n"
                   "/Filter /FlateDecode\n>>\nstream\n" + QByteArray(22, '\x9C') + "\nendstream\nendobj\nstartxref\n"
               + QByteArray::number(at) + "\n%%EOF\n";
    }();
    const QByteArray objectStream = Pdf(filler, false).replace("/Type /XRef", "/Type /ObjStm");
    // An update whose stream holds an end line of its own, naming no section.
    const QByteArray falseEnd = update(streams, false, "startxref\n12\n%%EOF\n");
    // Objects after the end whose end line names the first section, as a
    // linearized file's last one does; and one naming no section.
    const QByteArray linearized = plain + "7 0 obj\n(x)\nendobj\nstartxref\n"
                                  + QByteArray::number(plain.indexOf("xref")) + "\n%%EOF\n";
    const QByteArray noSection = plain + "7 0 obj\n(x)\nendobj\nstartxref\n12\n%%EOF\n";
    // The section in the end line's own sector: a file of one sector, and a
    // section that begins just after a sector boundary.
    const QByteArray oneSector = Pdf("3 0 obj\n(x)\nendobj\n");
    const QByteArray sectionAfterBoundary = [&] {
        const int before = Pdf(stream(900)).indexOf("xref");
        return Pdf(stream(900 + (512 + 10 - (512 + before) % 512) % 512));
    }();
    const struct {
        const char* what;
        QByteArray file;
        quint64 size; // 0: no hit
    } cases[] = {
        {"table and end line", plain, quint64(plain.size())},
        {"\"%%EOF\" across a sector boundary", across, quint64(across.size())},
        {"cross-reference stream", streams, quint64(streams.size())},
        {"a compact cross-reference stream dictionary", compact, quint64(compact.size())},
        {"an object stream is no cross-reference stream", objectStream, 0},
        {"two end lines in a sector: the first decides", twoEnds, 0},
        {"offset past the end of the source", farOffset, 0},
        {"incremental update", revised, quint64(revised.size())},
        {"two updates of cross-reference streams", streamsRevised, quint64(streamsRevised.size())},
        {"an end line inside an update's stream", falseEnd, quint64(falseEnd.size())},
        {"a last end line naming the first section", linearized, quint64(linearized.size())},
        {"objects after the end whose end line names no section", noSection, quint64(plain.size())},
        {"version 1.8", Pdf(filler).replace("%PDF-1.4", "%PDF-1.8"), 0},
        {"a file of one sector", oneSector, quint64(oneSector.size())},
        {"a section in the end line's sector", sectionAfterBoundary, quint64(sectionAfterBoundary.size())},
    };
    for (const auto& c : cases) {
        Source source(16, 'z');
        source.Put(512, c.file);
        const auto found = Scan(source, {kPdf});
        if (c.size == 0) {
            EXPECT_TRUE(found.isEmpty()) << c.what;
        } else {
            ASSERT_EQ(found.size(), 1) << c.what;
            EXPECT_EQ(found[0].size, c.size) << c.what;
        }
    }
    // The far offset is weighed against the source, never read.
    Source source(12, 'z');
    source.Put(512, farOffset);
    Scan(source, {kPdf}, {0, 1, 2, 3, 4});
    EXPECT_EQ(source.reads, 0);
}

// PDFs that pdfTeX wrote with cross-reference streams, as Debian installs
// some of its documentation: each is found whole.
TEST(DocumentDetectors, PdfTexFilesAreFoundWhole)
{
    int tried = 0;
    for (const char* path : {"/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf",
                             "/usr/share/doc/libtasn1-doc/libtasn1.pdf"}) {
        QFile file{QString::fromLatin1(path)};
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray pdf = file.readAll();
        if (!pdf.startsWith("%PDF-1.5") || !pdf.contains("/Type /XRef"))
            continue;
        ++tried;
        Source source(pdf.size() / 512 + 4, 'z');
        source.Put(512, pdf);
        EXPECT_EQ(Scan(source, {kPdf}), (QVector<Source::Found>{{unsigned(kPdf), 1, quint64(pdf.size())}})) << path;
    }
    TOOLKIT_REQUIRE(tried > 0, "no PDF of pdfTeX with cross-reference streams is installed (Debian package libtasn1-doc)");
}

// Formats whose header gives the size, or that point to where it stands.
TEST(DocumentDetectors, SizedHeaders)
{
    const struct {
        const char* what;
        QByteArray file;
        int type;
        quint64 size; // 0: no hit
    } cases[] = {
        {"compiled help", CompiledHelp(3, 0x1FE, 9000), kChm, 9000},
        {"compiled help of version 0", CompiledHelp(0, 0x1FE, 9000), kChm, 0},
        {"compiled help without its section mark", CompiledHelp(3, 0x1FF, 9000), kChm, 0},
        {"compiled help no longer than its header", CompiledHelp(3, 0x1FE, 0x60 + 16), kChm, 0},
        {"LIT e-book", LitBook(7000), kLit, 7000},
        {"DjVu", QByteArray("AT&TFORM") + Be32(1000) + "DJVM", kDjvu, 1012},
        {"DjVu of length 0", QByteArray("AT&TFORM") + Be32(0) + "DJVM", kDjvu, 0},
        {"Rocket e-book", RocketBook("NUVO", 3000), kRb, 3000},
        {"Rocket e-book with zero", RocketBook(QByteArray(4, '\0'), 3000), kRb, 3000},
        {"Rocket e-book of size 0", RocketBook("NUVO", 0), kRb, 0},
        {"OneNote", OneNote(12345), kOne, 12345},
        {"Outlook data file above 4 GiB", OutlookData("SM", 23, 19, 1), kPst, 0x140000000ull},
        {"old Outlook data file", OutlookData("SM", 14, 19, 1), kPst, 0x12345},
        {"Outlook offline folders", OutlookData("SO", 36, 12, 1), kOst, 0x140000000ull},
        {"Outlook data file of another platform", OutlookData("SM", 23, 19, 2), kPst, 0},
        {"Outlook data file of an unknown version", OutlookData("SM", 24, 19, 1), kPst, 0},
    };
    for (const auto& c : cases) {
        Source source(8, 'z');
        source.Put(1024, c.file);
        const auto found = Scan(source, {c.type});
        if (c.size == 0)
            EXPECT_TRUE(found.isEmpty()) << c.what;
        else
            EXPECT_EQ(found, (QVector<Source::Found>{{unsigned(c.type), 2, c.size}})) << c.what;
    }
}

// The MOBI header's version names the kind; the end marker the size, and
// without one the first 50 MiB count.
TEST(DocumentDetectors, MobipocketKindsAndEnd)
{
    const QVector<int> all{kMobi, kAzw, kAzw3, kAzw4, kPrc};
    const struct {
        const char* what;
        QByteArray file;
        int type;
        quint64 size; // 0: no hit
    } cases[] = {
        {"version 6", Mobipocket(6, 2, true), kMobi, 3000 + 152},
        {"version 5", Mobipocket(5, 2, true), kAzw, 3152},
        {"version 7", Mobipocket(7, 2, true), kAzw, 3152},
        {"version 8", Mobipocket(8, 2, true), kAzw3, 3152},
        {"version 4 of type 2", Mobipocket(4, 2, true), kPrc, 3152},
        {"version 4 of another type", Mobipocket(4, 3, true), kAzw4, 3152},
        {"no end marker before the source ends", Mobipocket(6, 2, false), kMobi, 0},
    };
    for (const auto& c : cases) {
        Source source(16, 'z');
        source.Put(1024, c.file);
        const auto found = Scan(source, all);
        if (c.size == 0)
            EXPECT_TRUE(found.isEmpty()) << c.what;
        else
            EXPECT_EQ(found, (QVector<Source::Found>{{unsigned(c.type), 2, c.size}})) << c.what;
    }
    Source big(0x3200000 / 512 + 2, 'z');
    big.Put(0, Mobipocket(8, 2, false));
    EXPECT_EQ(Scan(big, all, {0}), (QVector<Source::Found>{{kAzw3, 0, 0x3200000}}));
}

// The InDesign trailer is sought across sector boundaries; its offset rounds
// the size to whole 4 KiB pages plus one.
TEST(DocumentDetectors, InDesignTrailer)
{
    const QByteArray header = InDesignHeader();
    const QByteArray trailer = InDesignTrailer();
    {
        Source source(24, 'z');
        source.Put(512, header);
        source.Put(512 + 9 * 512 + 500, trailer); // across the file's sectors 9 and 10
        EXPECT_EQ(Scan(source, {kIndd}), (QVector<Source::Found>{{kIndd, 1, 8192}}));
    }
    {
        // A second header within 16 sectors keeps the first candidate.
        Source source(24, 'z');
        source.Put(512, header);
        source.Put(5 * 512, header);
        source.Put(512 + 4096 + 100, trailer);
        EXPECT_EQ(Scan(source, {kIndd}), (QVector<Source::Found>{{kIndd, 1, 8192}}));
    }
    {
        // A scan that jumps over sectors drops the candidate.
        Source source(24, 'z');
        source.Put(512, header);
        source.Put(512 + 9 * 512 + 100, trailer);
        EXPECT_TRUE(Scan(source, {kIndd}, {0, 1, 2, 3, 9, 10, 11, 12}).isEmpty());
    }
}
