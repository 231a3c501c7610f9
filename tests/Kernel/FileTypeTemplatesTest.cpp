// The user's file-type templates: how a templates document is read (and
// what is refused, with its line), and what the signature scan finds with
// them in disks built here, alone and with readers side by side.

#include "HangGuard.h"
#include "PlantedScanSupport.h"

#include "Scan/FileTypeTemplates.h"
#include "Scan/FileTypes.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using PlantedScan::Hit;

namespace {

QString Doc(const QStringList& lines) { return lines.join(QLatin1Char('\n')) + QLatin1Char('\n'); }

QVector<FileTypeTemplate> Parse(const QString& text, QStringList* errors = nullptr)
{
    const char* names[FileTypes::GroupCount];
    for (unsigned g = 0; g < FileTypes::GroupCount; ++g)
        names[g] = FileTypes::Groups()[g].name;
    QStringList ignored;
    return ParseFileTypeTemplates(text, names, int(FileTypes::GroupCount), errors ? errors : &ignored);
}

// One template MY with the given BEGIN and SCRIPT lines.
FileTypeTemplate One(const QStringList& begin, const QStringList& script, QStringList* errors = nullptr)
{
    QStringList lines{"[TEMPLATES]", "TEMPLATE1=MY", "[MY]", "BEGIN=MY_B", "SCRIPT=MY_S", "[MY_B]"};
    lines << begin << "[MY_S]" << script;
    const QVector<FileTypeTemplate> list = Parse(Doc(lines), errors);
    return list.value(0);
}

// A source in memory that keeps what the engine found and told.
struct Memory : FileTypesBase {
    explicit Memory(const QByteArray& data) : bytes(data) {}
    bool Read(quint64 offset, quint32 length, char* buffer, bool* failed) override
    {
        *failed = offset + length > quint64(bytes.size());
        if (!*failed)
            memcpy(buffer, bytes.constData() + offset, length);
        return true;
    }
    void ReportFile(unsigned index, quint64 sector, quint64 size, const quint64*, const QString&,
                    const QDateTime&) override
    {
        found.append({sector, size, int(index)});
    }
    void ReportNotice(quint64, const QString& text) override { notices.append(text); }
    QByteArray bytes;
    QVector<Hit> found;
    QStringList notices;
};

// Every template of the document searched over the bytes, sector by sector.
QVector<Hit> Search(const QString& templates, const QByteArray& bytes, QStringList* notices = nullptr)
{
    FileTypes engine(KernelEdition::Editor);
    engine.LoadTemplatesText(templates);
    QVector<int> types;
    for (unsigned i = FileTypes::BuiltInCount; i < engine.GetFileTypeCount(); ++i)
        types.append(int(i));
    Memory source(bytes);
    engine.BeginScan(&source, quint64(bytes.size()), 512, types);
    for (int s = 0; s * 512 < bytes.size(); ++s)
        if (!engine.ScanSector(quint64(s), bytes.constData() + s * 512))
            break;
    if (notices)
        *notices = source.notices;
    return source.found;
}

void Put(QByteArray& bytes, qint64 at, const QByteArray& what) { bytes.replace(int(at), what.size(), what); }

QByteArray U32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (8 * i));
    return b;
}

} // namespace

TEST(FileTypeTemplates, DocumentEdgeCases)
{
    // TEMPLATE2 missing: the list ends at TEMPLATE1.
    {
        const auto list = Parse(Doc({"[TEMPLATES]", "TEMPLATE1=A", "TEMPLATE3=C", "[A]", "BEGIN=AB", "MAX_SIZE=0",
                                     "[AB]", "^PK = 0 | 0", "ABC = 10 | 4", "[C]", "BEGIN=AB"}));
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(list[0].maxSize, 65536u);
        EXPECT_EQ(list[0].description, QStringLiteral("<A>"));
        ASSERT_EQ(list[0].begins.size(), 2);
        EXPECT_EQ(list[0].begins[1].first, 4u);
        EXPECT_EQ(list[0].begins[1].last, 10u);
        EXPECT_TRUE(list[0].enabled);
    }
    struct Group {
        const char* value;
        int group;
        const char* maxSize;
        quint64 size;
    } const groups[] = {{"photos & images", 0, "1k", 65536}, {"Photos", -1, "4096", 4096},
                        {"  MISCELLANEOUS ", 12, "12x", 65536}, {"", -1, "", 65536}};
    for (const Group& g : groups) {
        const auto list = Parse(Doc({"[TEMPLATES]", "TEMPLATE1=MYDOC", "[MYDOC]", QStringLiteral("GROUP=%1").arg(g.value),
                                     QStringLiteral("MAX_SIZE=%1").arg(g.maxSize), "DESCRIPTION=", "BEGIN=B", "[B]",
                                     "x = 0|0"}));
        ASSERT_EQ(list.size(), 1) << g.value;
        EXPECT_EQ(list[0].group, g.group) << g.value;
        EXPECT_EQ(list[0].maxSize, g.size) << g.maxSize;
        EXPECT_EQ(list[0].description, QStringLiteral("<MYDOC>"));
    }
    // A bracketed expression alone ends the FOOTER section; comments are dropped everywhere.
    {
        const auto list = Parse(Doc({"[TEMPLATES]", "TEMPLATE1=A", "[A]", "BEGIN=B", "FOOTER=F", "[B]", "x = 0|0", "[F]",
                                     "; a comment", "END = 3", "TAIL", "[0-9]", "MORE = 1"}));
        ASSERT_EQ(list.size(), 1);
        ASSERT_EQ(list[0].footers.size(), 2);
        EXPECT_EQ(list[0].footers[0].extra, 3u);
        EXPECT_EQ(list[0].footers[1].expression.pattern(), QStringLiteral("TAIL"));
    }
}

TEST(FileTypeTemplates, ScriptLinesCompile)
{
    struct Case {
        const char* line;
        bool compiles;
        int opcode;
        int target;
        quint64 valueA;
    } const cases[] = {
        {"x = read(word, 2) ; comment", true, TemplateOp::Read, 1, 1},
        {"IF ( SIZE >= 100 ) GOTO EXIT", true, TemplateOp::GreaterEqual, 0, 0},
        {"if (size==1) goto exit", true, TemplateOp::Equal, 0, 0},
        {"IF (A => B) GOTO EXIT", false, 0, 0, 0},
        {"X = 0FFH", true, TemplateOp::Assign, 1, 255},
        {"X = 101B", true, TemplateOp::Assign, 1, 5},
        {"X = 17O", true, TemplateOp::Assign, 1, 15},
        {"X = 0x10", false, 0, 0, 0},
        {"X = 12B", false, 0, 0, 0},
        {"X = \"BM\"", true, TemplateOp::Assign, 1, 0x4D42},
        {"X = \"a:b\"", true, TemplateOp::Assign, 1, 0x62203A2061ull}, // blanks added around ":"
        {"X = \"ABCDEFGHI\"", false, 0, 0, 0},
        {"X = \"AB", false, 0, 0, 0},
        {"X = -5", true, TemplateOp::Assign, 1, 2}, // -5 is a variable
        {"5 = 3", false, 0, 0, 0},
        {"X = ENDIAN(DWORD, SIZE)", true, TemplateOp::Endian, 1, 2},
        {"X = READ(BYTES, 0)", false, 0, 0, 0},
        {"X = FOO(1, 2)", false, 0, 0, 0},
        {"GOTO NOWHERE", false, 0, 0, 0},
        {"EXIT: SIZE = 1", false, 0, 0, 0},
        {"  top  :", true, TemplateOp::None, 0, 0}, // a label alone
    };
    for (const Case& c : cases) {
        QStringList errors;
        const FileTypeTemplate t = One({"x = 0|0"}, {QString::fromLatin1(c.line)}, &errors);
        EXPECT_EQ(t.enabled, c.compiles) << c.line;
        ASSERT_EQ(t.operations.size(), 1) << c.line;
        if (!c.compiles) {
            // Refused with the document line it stands on.
            ASSERT_EQ(errors.size(), 1) << c.line;
            EXPECT_TRUE(errors[0].contains(QStringLiteral("MY, line 9:"))) << errors[0].toStdString();
            EXPECT_EQ(t.operations[0].opcode, 0) << c.line;
            continue;
        }
        EXPECT_EQ(t.operations[0].opcode, c.opcode) << c.line;
        EXPECT_EQ(t.operations[0].target, c.target) << c.line;
        EXPECT_EQ(t.operations[0].valueA, c.valueA) << c.line;
    }
    // Labels: a line's label and a jump to it; duplicates keep the first number.
    const FileTypeTemplate t = One({"x = 0|0"}, {"top: SIZE = SUM(SIZE, 1)", "IF (SIZE < 10) GOTO top", "top: GOTO EXIT"});
    ASSERT_TRUE(t.enabled);
    EXPECT_EQ(t.labels, (QStringList{"EXIT", "top", "top"}));
    EXPECT_EQ(t.operations[0].label, 1);
    EXPECT_EQ(t.operations[1].target, 1);
    EXPECT_EQ(t.operations[2].label, 1);
}

// A document whose template BAD has one faulty line: BAD is refused with the
// line's number and GOOD still loads.
TEST(FileTypeTemplates, FaultyTemplatesAreRefusedWithTheirLine)
{
    struct Case {
        const char* what;
        const char* begin;
        const char* script;
        const char* footer;
        int line;
    } const cases[] = {
        {"BEGIN without a range", "^BAD = 0", "SIZE = 100", "", 13},
        {"BEGIN without a pattern", " = 0|0", "SIZE = 100", "", 13},
        {"BEGIN pattern that does not parse", "([ = 0|0", "SIZE = 100", "", 13},
        {"unknown label", "^BAD = 0|0", "GOTO NOWHERE", "", 15},
        {"EXIT as a label", "^BAD = 0|0", "EXIT: SIZE = 1", "", 15},
        {"quote without partner", "^BAD = 0|0", "X = \"AB", "", 15},
        {"width that is none", "^BAD = 0|0", "X = READ(NIBBLE, 0)", "", 15},
        {"comparison that is none", "^BAD = 0|0", "IF (X =< 3) GOTO EXIT", "", 15},
        {"statement of no form", "^BAD = 0|0", "MOVE X TO Y", "", 15},
        {"number that is none", "^BAD = 0|0", "X = 9Z", "", 15},
        {"FOOTER pattern that does not parse", "^BAD = 0|0", "", "(abc = 0", 17},
    };
    for (const Case& c : cases) {
        QStringList errors;
        const auto list = Parse(Doc({"[TEMPLATES]", "TEMPLATE1=BAD", "TEMPLATE2=GOOD", "[GOOD]", "BEGIN=GOOD_B",
                                     "[GOOD_B]", "^GOOD = 0|0", "[BAD]", "BEGIN=BAD_B", "SCRIPT=BAD_S", "FOOTER=BAD_F",
                                     "[BAD_B]", c.begin, "[BAD_S]", c.script, "[BAD_F]", c.footer}),
                                &errors);
        ASSERT_EQ(list.size(), 2) << c.what;
        EXPECT_FALSE(list[0].enabled) << c.what;
        EXPECT_TRUE(list[1].enabled) << c.what;
        ASSERT_EQ(errors.size(), 1) << c.what;
        EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Template BAD, line %1:").arg(c.line)))
            << c.what << ": " << errors[0].toStdString();
    }
    // Documents that define nothing, or templates that cannot be found.
    struct Whole {
        const char* what;
        QString text;
        int templates;
        const char* error;
    } const wholes[] = {
        {"empty", QString(), 0, nullptr},
        {"control character", Doc({"[TEMPLATES]", "TEMPLATE1=A", QStringLiteral("x\x01y")}), 0, "Line 3 holds"},
        {"no TEMPLATES section", Doc({"[A]", "BEGIN=B", "[B]", "x = 0|0"}), 0, "no [TEMPLATES]"},
        {"section missing", Doc({"[TEMPLATES]", "TEMPLATE1=NOPE"}), 1, "Template NOPE, line 2: there is no section"},
        {"no BEGIN", Doc({"[TEMPLATES]", "TEMPLATE1=A", "[A]", "EXTENSION=a"}), 1, "Template A: it has no BEGIN"},
        {"BEGIN section missing", Doc({"[TEMPLATES]", "TEMPLATE1=A", "[A]", "BEGIN=Z"}), 1, "line 4: there is no BEGIN"},
        {"CR line ends", QStringLiteral("[TEMPLATES]\rTEMPLATE1=A\r\n[A]\rBEGIN=Z\r"), 1, "line 4: there is no BEGIN"},
    };
    for (const Whole& w : wholes) {
        QStringList errors;
        const auto list = Parse(w.text, &errors);
        EXPECT_EQ(list.size(), w.templates) << w.what;
        if (!w.error) {
            EXPECT_TRUE(errors.isEmpty()) << w.what;
            continue;
        }
        ASSERT_FALSE(errors.isEmpty()) << w.what;
        EXPECT_TRUE(errors.join(QLatin1Char('\n')).contains(QLatin1String(w.error)))
            << w.what << ": " << errors.join(QLatin1Char('\n')).toStdString();
    }
}

// Documents cut and scrambled at random are read and searched without a
// crash or a hang.
TEST(FileTypeTemplates, ScrambledDocumentsAreSafe)
{
    const QString base = Doc({"[TEMPLATES]", "TEMPLATE1=A", "TEMPLATE2=B", "[A]", "BEGIN=AB", "SCRIPT=AS",
                              "MAX_SIZE=9000", "[AB]", "^A.C = 0|0", "x{2} = 1|30", "[AS]", "n = READ(DWORD, 4)",
                              "top: IF (n == 0) GOTO EXIT", "SIZE = SUM(SIZE, 512)", "n = SUB(n, 1)", "GOTO top",
                              "[B]", "BEGIN=BB", "FOOTER=BF", "[BB]", "(B)+ = 0|511", "[BF]", "END\\d = 2"});
    const QString alphabet = QStringLiteral("[]=|;:\"()^$*+?{}\\\n\t ABCEGINOTXZ0159");
    QByteArray bytes = PlantedScan::RandomBytes(64 * 512, 3);
    for (int s = 0; s < 64; s += 5)
        Put(bytes, s * 512, QByteArray("ABC") + char(s) + U32(quint32(s)) + "xx" + "BBBEND1");
    quint32 state = 7;
    auto next = [&state](quint32 n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    for (int round = 0; round < 400; ++round) {
        QString text = base;
        for (int edits = 1 + int(next(6)); edits > 0; --edits) {
            const int at = int(next(quint32(text.size())));
            switch (next(3)) {
            case 0: text[at] = alphabet[int(next(quint32(alphabet.size())))]; break;
            case 1: text.insert(at, alphabet[int(next(quint32(alphabet.size())))]); break;
            default: text.remove(at, 1 + int(next(8))); break;
            }
        }
        QStringList notices;
        Search(text, bytes, &notices);
    }
}

// A script that reads a size, a footer that ends a file, a maximum size
// that does: each found where it was put, of its size.
TEST(FileTypeTemplates, PlantedFilesAreFoundWithTheirSizes)
{
    const QString templates = Doc({"[TEMPLATES]", "TEMPLATE1=MYDB", "TEMPLATE2=LOGX", "TEMPLATE3=BLOB",
                                   "[MYDB]", "EXTENSION=mydb", "MAX_SIZE=1000000", "BEGIN=MYDB_B", "SCRIPT=MYDB_S",
                                   "[MYDB_B]", "^MYDB\\x0001 = 0|0", "[MYDB_S]", "SIZE = READ(DWORD, 8)",
                                   "IF (SIZE < 16) GOTO small", "GOTO EXIT", "small: SIZE = 0",
                                   "[LOGX]", "EXTENSION=logx", "MAX_SIZE=200000", "BEGIN=LOGX_B", "FOOTER=LOGX_F",
                                   "[LOGX_B]", "^LOGX = 0|0", "[LOGX_F]", "END!LOGX = 2",
                                   "[BLOB]", "MAX_SIZE=4096", "BEGIN=BLOB_B", "[BLOB_B]", "BLOB[0-9]{4} = 16|16"});
    QByteArray bytes = PlantedScan::RandomBytes(2 << 20, 11);
    const int base = int(FileTypes::BuiltInCount);
    QVector<Hit> planted;
    auto mydb = [&](quint64 sector, quint32 size, bool counted) {
        Put(bytes, qint64(sector) * 512, QByteArray("MYDB\x01\0\0\0", 8) + U32(size));
        if (counted)
            planted.append({sector, size, base});
    };
    auto logx = [&](quint64 sector, int footerAt) {
        Put(bytes, qint64(sector) * 512, "LOGX");
        Put(bytes, qint64(sector) * 512 + footerAt, "END!LOGX");
        planted.append({sector, quint64(footerAt + 8 + 2), base + 1});
    };
    auto blob = [&](quint64 sector, bool counted) {
        Put(bytes, qint64(sector) * 512 + 16, "BLOB1234");
        if (counted)
            planted.append({sector, 4096, base + 2});
    };
    mydb(15, 5000, true);    // over a join of 16-sector blocks
    logx(40, 7000);          // its end 13 sectors on
    blob(95, true);
    mydb(300, 3, false);     // a size below the header's: none
    logx(401, 100);          // its end in its own sector
    mydb(1000, 2000000, false); // larger than the maximum
    mydb(1031, 600, true);
    blob(4093, false);       // the scan ends before its maximum size is passed
    std::sort(planted.begin(), planted.end());
    const QVector<int> types{base, base + 1, base + 2};
    EXPECT_EQ(PlantedScan::ScanBytes(bytes, types, nullptr, templates), planted);

    // Only the chosen templates are searched.
    QVector<Hit> logs;
    for (const Hit& h : planted)
        if (h.type == base + 1)
            logs.append(h);
    EXPECT_EQ(PlantedScan::ScanBytesOnce(bytes, {base + 1}, false, 1, templates), logs);
}

TEST(FileTypeTemplates, FootersAndEnds)
{
    const QString templates = Doc({"[TEMPLATES]", "TEMPLATE1=F", "TEMPLATE2=G", "[F]", "BEGIN=FB", "FOOTER=FF",
                                   "MAX_SIZE=2000", "[FB]", "HEAD = 0|300", "[FF]", "TAIL", "[G]", "BEGIN=GB",
                                   "FOOTER=GF", "[GB]", "^GGGG = 0|0", "[GF]", "G-END"});
    QByteArray bytes(8 * 512, '.');
    // A footer before the start in the start sector is not the end.
    Put(bytes, 10, "TAIL");
    Put(bytes, 50, "HEAD");
    Put(bytes, 200, "TAIL");
    // No footer within the maximum: the maximum.
    Put(bytes, 3 * 512 + 7, "HEAD");
    // A footer over a sector boundary ends its file.
    Put(bytes, 5 * 512, "GGGG");
    Put(bytes, 6 * 512 - 2, "G-EN"); // not whole in one sector:
    Put(bytes, 7 * 512 - 3, "G-END"); // over the next boundary
    const int f = int(FileTypes::BuiltInCount), g = f + 1;
    EXPECT_EQ(Search(templates, bytes), (QVector<Hit>{{0, 204, f}, {3, 2000, f}, {5, 1026, g}}));
    // A script whose lines are all empty never reports; a read past the end neither.
    const QString empty = Doc({"[TEMPLATES]", "TEMPLATE1=E", "TEMPLATE2=R", "[E]", "BEGIN=EB", "SCRIPT=ES", "[EB]",
                               "HEAD = 0|511", "[ES]", "", "  ", "[R]", "BEGIN=EB", "SCRIPT=RS", "[RS]",
                               "SIZE = READ(DWORD, 4096)", "SIZE = 10"});
    EXPECT_TRUE(Search(empty, bytes).isEmpty());
}

// A script that never ends and a start that matches every sector are each
// left out of the rest of the search with a notice; the others go on.
TEST(FileTypeTemplates, RunawayTemplatesAreLeftOut)
{
    const QString templates = Doc({"[TEMPLATES]", "TEMPLATE1=LOOP", "TEMPLATE2=ALL", "TEMPLATE3=MYDB",
                                   "[LOOP]", "BEGIN=LB", "SCRIPT=LS", "[LB]", "^LOOP = 0|0", "[LS]", "L: GOTO L",
                                   "[ALL]", "BEGIN=AB", "MAX_SIZE=100000000", "[AB]", ". = 0|0",
                                   "[MYDB]", "BEGIN=MB", "SCRIPT=MS", "[MB]", "^MYDB = 0|0", "[MS]", "SIZE = 700"});
    QByteArray bytes = PlantedScan::RandomBytes(1 << 20, 5);
    for (int s : {30, 31, 900})
        Put(bytes, s * 512, "LOOP");
    Put(bytes, 1500 * 512, "MYDB");
    const int base = int(FileTypes::BuiltInCount);
    for (int readers : {1, 4}) {
        QStringList notices;
        const QVector<Hit> hits =
            PlantedScan::ScanBytesOnce(bytes, {base, base + 1, base + 2}, false, readers, templates, &notices);
        EXPECT_EQ(hits, (QVector<Hit>{{1500, 700, base + 2}})) << readers;
        ASSERT_GE(notices.size(), 2) << readers;
        const QString all = notices.join(QLatin1Char('\n'));
        EXPECT_TRUE(all.contains(QStringLiteral("template LOOP is left out"))) << all.toStdString();
        // Whichever bound it meets first: the step count, or the run's 500 ms
        // on a machine slow enough (an instrumented build under load).
        EXPECT_TRUE(all.contains(QStringLiteral("its script did not end within 1000000 steps"))
                    || all.contains(QStringLiteral("its script did not end within 500 ms")))
            << all.toStdString();
        EXPECT_TRUE(all.contains(QStringLiteral("template ALL is left out"))) << all.toStdString();
    }
}

// A pattern that backtracks for some 30 ms on every zero sector stays under
// the cap of one sector, sector after sector: a megabyte of zeros took a
// minute. Its time over the scan is bounded as well; once
// spent it is left out, and the other templates go on.
TEST(FileTypeTemplates, ABacktrackingPatternIsLeftOutOnceItsTimeOverTheScanIsSpent)
{
    const QString templates = Doc({"[TEMPLATES]", "TEMPLATE1=SLOW", "TEMPLATE2=MYDB", "[SLOW]", "BEGIN=SB",
                                   "[SB]", "(.*)\\1[^\\x0000] = 0|511", "[MYDB]", "BEGIN=MB", "SCRIPT=MS", "[MB]",
                                   "^MYDB = 0|0", "[MS]", "SIZE = 700"});
    QByteArray bytes(1024 * 512, '\0');
    Put(bytes, 1000 * 512, "MYDB");
    QStringList notices;
    const int base = int(FileTypes::BuiltInCount);
    EXPECT_EQ(Search(templates, bytes, &notices), (QVector<Hit>{{1000, 700, base + 1}}));
    ASSERT_EQ(notices.size(), 1) << notices.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(notices[0].contains(QStringLiteral("template SLOW is left out"))) << notices[0].toStdString();
    EXPECT_TRUE(notices[0].contains(QStringLiteral("sectors searched so far"))) << notices[0].toStdString();
}

// Each template's section and keys are looked up once: with a look-up that
// walked the document, 200,000 entries took hours to read.
TEST(FileTypeTemplates, ADocumentOfManyTemplatesIsReadInOnePass)
{
    constexpr int kCount = 200000;
    QString text = QStringLiteral("[TEMPLATES]\n");
    for (int n = 1; n <= kCount; ++n)
        text += QStringLiteral("TEMPLATE%1=T%1\n").arg(n);
    for (int n = kCount; n >= 1; --n)
        text += QStringLiteral("[T%1]\nDESCRIPTION=type %1\nBEGIN=B\n").arg(n);
    text += QStringLiteral("[B]\n^X = 0|0\n");
    QVector<FileTypeTemplate> list;
    QStringList errors;
    HangGuard::Run("reading 200,000 templates", [&] { list = Parse(text, &errors); });
    ASSERT_EQ(list.size(), kCount);
    EXPECT_TRUE(errors.isEmpty()) << errors.value(0).toStdString();
    EXPECT_EQ(list.first().description, QStringLiteral("type 1"));
    EXPECT_EQ(list.last().description, QStringLiteral("type %1").arg(kCount));
    EXPECT_TRUE(list.last().enabled);

    // Section names and keys as one look-up finds them: trimmed, in any case,
    // and the first of several.
    const auto few = Parse(Doc({"[TEMPLATES]", " template1 = A ", "TEMPLATE1=B", "Template2=b", "[ a ]",
                                "begin=AB", "DESCRIPTION=first", "description=second", "[A]", "BEGIN=AB",
                                "DESCRIPTION=later section", "[B]", "BEGIN = AB", "[AB]", "^A = 0|0"}));
    ASSERT_EQ(few.size(), 2);
    EXPECT_EQ(few[0].name, QStringLiteral("A"));
    EXPECT_EQ(few[0].description, QStringLiteral("first"));
    EXPECT_EQ(few[1].name, QStringLiteral("b"));
    EXPECT_EQ(few[1].description, QStringLiteral("<b>"));
    EXPECT_TRUE(few[0].enabled && few[1].enabled);
}

// Patterns the expression engine cannot build in reason, short ones among
// them, are refused before it tries: the templates are read while Quillet_L's
// window opens, and these took it minutes and all the memory, or ended it.
TEST(FileTypeTemplates, PatternsTooCostlyToBuildAreRefused)
{
    const struct {
        const char* name;
        QString pattern;
        const char* why; // empty: built
    } cases[] = {
        {"a signature", QStringLiteral("^PK\\x0003\\x0004"), ""},
        {"a look a thousand bytes ahead", QStringLiteral("HEAD.{0,1000}TAIL(..){0,500}"), ""},
        {"nested counts", QStringLiteral("(((a{1000}){1000}){1000})"), "repetitions come to more than 10000 atoms"},
        {"twenty thousand groups deep", QString(20000, QLatin1Char('(')) + QLatin1Char('a') + QString(20000, QLatin1Char(')')),
         "nest deeper than 32"},
        {"fifty thousand groups", QStringLiteral("(a)").repeated(50000), "more than 10000 atoms"},
        {"three thousand stars", QStringLiteral("a*").repeated(3000), "more than 16 repetitions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList errors;
        QVector<FileTypeTemplate> list;
        HangGuard::Run(c.name, [&] {
            list = Parse(Doc({"[TEMPLATES]", "TEMPLATE1=BAD", "TEMPLATE2=GOOD", "[BAD]", "BEGIN=BB", "FOOTER=BF",
                              "[BB]", "^BAD = 0|0", "[BF]", c.pattern, "[GOOD]", "BEGIN=GB", "[GB]", c.pattern + " = 0|0"}),
                         &errors);
        });
        ASSERT_EQ(list.size(), 2);
        EXPECT_EQ(list[1].enabled, !*c.why);
        if (!*c.why) {
            EXPECT_TRUE(list[0].enabled);
            EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
            continue;
        }
        // As a footer and as a start, each with its line.
        ASSERT_EQ(errors.size(), 2);
        EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Template BAD, line 10:"))) << errors[0].toStdString();
        EXPECT_TRUE(errors[1].startsWith(QStringLiteral("Template GOOD, line 14:"))) << errors[1].toStdString();
        for (const QString& e : errors)
            EXPECT_TRUE(e.contains(QLatin1String(c.why))) << e.toStdString();
    }
    // Together the patterns of one document are bounded as well.
    QStringList lines{"[TEMPLATES]"};
    for (int n = 1; n <= 250; ++n)
        lines << QStringLiteral("TEMPLATE%1=T").arg(n);
    lines << "[T]" << "BEGIN=B" << "[B]" << "^(a{900}){10} = 0|0";
    QStringList errors;
    const auto many = Parse(Doc(lines), &errors);
    ASSERT_EQ(many.size(), 250);
    EXPECT_TRUE(many[221].enabled);
    EXPECT_FALSE(many[222].enabled);
    EXPECT_TRUE(errors.value(0).contains(QLatin1String("the document's patterns together"))) << errors.value(0).toStdString();
}

TEST(FileTypeTemplates, CatalogueListsTemplates)
{
    FileTypes engine(KernelEdition::Editor);
    EXPECT_EQ(engine.LoadTemplatesText(Doc({"[TEMPLATES]", "TEMPLATE1=MYDOC", "TEMPLATE2=Other", "[MYDOC]",
                                            "GROUP=Office Documents", "EXTENSION=mdc", "BEGIN=B", "[B]", "^MD = 0|0",
                                            "[Other]", "BEGIN=B", "SCRIPT=S", "[S]", "X = \"AB"})),
              2u);
    EXPECT_EQ(engine.GetFileTypeCount(), FileTypes::BuiltInCount + 2);
    const unsigned first = FileTypes::BuiltInCount;
    QString description, extension;
    int group = 0;
    unsigned parser = 0;
    ASSERT_TRUE(engine.GetFileTypeInfo(first, &description, &extension, &group, &parser, nullptr, nullptr));
    EXPECT_EQ(description, QStringLiteral("<MYDOC>"));
    EXPECT_EQ(extension, QStringLiteral("mdc"));
    EXPECT_EQ(group, 7);
    EXPECT_EQ(parser, FileTypes::TemplateParser);
    EXPECT_EQ(engine.GetTemplateName(int(first) + 1), QStringLiteral("Other"));
    EXPECT_EQ(engine.GetTemplateName(int(first) + 2), QString());
    EXPECT_TRUE(engine.HasDetector(first));
    EXPECT_FALSE(engine.HasDetector(first + 1)); // refused
    QVector<int> members;
    engine.GetGroupName(7, &members, nullptr);
    EXPECT_TRUE(members.contains(int(first)));
    EXPECT_EQ(engine.GetUngroupedTemplates(), QVector<int>{int(first) + 1});
    EXPECT_EQ(engine.GetTemplateErrors().size(), 1);
    EXPECT_EQ(engine.GetTypeCode(first + 1), 0xFE0001u);
}

// Files of made-up kinds put back to back: photorec, given the same start
// signatures, finds the same starts, and each file it cuts at the next one's
// start is ours rounded up to whole sectors.
TEST(FileTypeTemplates, PlantedSetAgreesWithPhotorec)
{
    TOOLKIT_REQUIRE_TOOL("photorec", "testdisk");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString templates = Doc({"[TEMPLATES]", "TEMPLATE1=QDAT", "TEMPLATE2=ZLOG", "[QDAT]", "EXTENSION=qdat",
                                   "MAX_SIZE=10000000", "BEGIN=QB", "SCRIPT=QS", "[QB]", "^QDAT\\x0007 = 0|0", "[QS]",
                                   "SIZE = READ(DWORD, 8)", "[ZLOG]", "EXTENSION=zlog", "BEGIN=ZB", "FOOTER=ZF",
                                   "[ZB]", "^ZLOG:: = 0|0", "[ZF]", "ZLOG-END"});
    const int base = int(FileTypes::BuiltInCount);
    QByteArray bytes;
    QVector<Hit> planted;
    const int sizes[] = {3000, 1234, 70000, 512, 9999, 4100, 20480, 777};
    for (int i = 0; i < 8; ++i) {
        const quint64 sector = quint64(bytes.size()) / 512;
        QByteArray file = PlantedScan::RandomBytes(sizes[i], quint32(100 + i));
        // The filler must hold neither start.
        file.replace("QDAT", "qdat").replace("ZLOG", "zlog");
        if (i % 2 == 0) {
            Put(file, 0, QByteArray("QDAT\x07\0\0\0", 8) + U32(quint32(file.size())));
        } else {
            Put(file, 0, "ZLOG::");
            Put(file, file.size() - 8, "ZLOG-END");
        }
        planted.append({sector, quint64(file.size()), base + i % 2});
        bytes += file;
        bytes += QByteArray((512 - bytes.size() % 512) % 512, '\0');
    }
    QFile image(dir.filePath(QStringLiteral("planted.img")));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.write(bytes);
    image.close();
    QFile sig(dir.filePath(QStringLiteral("photorec.sig")));
    ASSERT_TRUE(sig.open(QIODevice::WriteOnly));
    sig.write("qdat 0 \"QDAT\" 0x07\nzlog 0 \"ZLOG::\"\n");
    sig.close();
    PlantedScan::RunTool(QStringLiteral("photorec"),
                         {QStringLiteral("/log"), QStringLiteral("/d"), dir.filePath(QStringLiteral("rec")),
                          QStringLiteral("/cmd"), image.fileName(),
                          QStringLiteral("partition_none,fileopt,everything,disable,custom,enable,blocksize,512,search")},
                         nullptr, dir.path());
    QFile report(dir.filePath(QStringLiteral("rec.1/report.xml")));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly)) << "photorec wrote no report";
    const QString xml = QString::fromUtf8(report.readAll());
    QMap<quint64, quint64> peer;
    const QRegularExpression object(QStringLiteral("<fileobject>.*?<filename>[^<]*\\.(qdat|zlog)</filename>.*?"
                                                   "<filesize>(\\d+)</filesize>.*?img_offset='(\\d+)'"),
                                    QRegularExpression::DotMatchesEverythingOption);
    for (auto it = object.globalMatch(xml); it.hasNext();) {
        const auto m = it.next();
        peer.insert(m.captured(3).toULongLong() / 512, m.captured(2).toULongLong());
    }
    const QVector<Hit> ours = PlantedScan::ScanBytes(bytes, {base, base + 1}, nullptr, templates);
    EXPECT_EQ(ours, planted);
    ASSERT_EQ(peer.size(), ours.size()) << xml.toStdString();
    for (const Hit& h : ours) {
        ASSERT_TRUE(peer.contains(h.sector)) << h;
        EXPECT_EQ(peer.value(h.sector), (h.size + 511) / 512 * 512) << h;
    }
}
