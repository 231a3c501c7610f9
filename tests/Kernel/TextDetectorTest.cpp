// The text row's detect function over sources built in memory: documents of
// each kind in single-byte, UTF-8 and UTF-16 text, where they end, what ends
// them early, and documents that run to the end of the source.

#include "DocumentTestSupport.h"

using namespace DocTest;

namespace {

const QVector<int> kTextTypes{kRtf, kXml, kSvg, kHtm, kFb2, kVcproj, kUser, kAi};

QByteArray Utf16(const QByteArray& text, bool littleEndian, bool mark = true)
{
    QByteArray out = mark ? (littleEndian ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2)) : QByteArray();
    for (char c : text) {
        out += littleEndian ? c : '\0';
        out += littleEndian ? '\0' : c;
    }
    return out;
}

// An XML document of several sectors: constructs of every kind on both sides
// of the sector boundaries and of the point where each call stops.
QByteArray LongXml()
{
    QByteArray x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- catalogue -->\n<root>\n";
    for (int i = 0; i < 40; ++i)
        x += "  <item id=\"" + QByteArray::number(i) + "\"><name>n</name><![CDATA[a < b]]><?pi x?><!-- c" +
             QByteArray::number(i) + " --><empty/></item>\n";
    return x + "</root>";
}

QByteArray Nested(int depth)
{
    return "<?xml version=\"1.0\"?>" + QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
}

struct Case {
    const char* what;
    QByteArray file;
    char after;  // the byte that follows the document
    int type;
    quint64 size; // 0: no hit
};

void RunCases(const Case* cases, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        Source source(int(c.file.size() / 512) + 4, c.after);
        source.Put(512, c.file);
        const auto found = Scan(source, kTextTypes);
        if (c.size == 0)
            EXPECT_TRUE(found.isEmpty()) << c.what;
        else
            EXPECT_EQ(found, (QVector<Source::Found>{{unsigned(c.type), 1, c.size}})) << c.what;
    }
}

} // namespace

TEST(TextDetector, KindsAndEnds)
{
    const QByteArray xml = "<?xml version=\"1.0\"?>\n<a><b x=\"1\"/>text &amp; more</a>";
    const QByteArray svg = "<?xml version=\"1.0\"?>\n<!-- drawn by hand -->\n"
                           "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"svg11.dtd\">\n"
                           "<svg width=\"10\" height=\"10\"><rect width=\"5\" height=\"5\"/></svg>";
    const QByteArray html = "<!DOCTYPE html>\n<html><head><title>t</title></head><body><p>x</p></body></html>\n";
    const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Hello \\{ world\\}\\par}";
    const QByteArray fb2 = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FictionBook xmlns=\"http://x\"><body>"
                           "<p>text</p></body></FictionBook>\n";
    const QByteArray vcproj = "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n<VisualStudioProject "
                              "ProjectType=\"Visual C++\" Version=\"9.00\"><Files/></VisualStudioProject>\r\n";
    const QByteArray user = "<?xml version=\"1.0\"?>\r\n<VisualStudioUserFile Version=\"9.00\">"
                            "<Configurations/></VisualStudioUserFile>\r\n";
    const QByteArray ai = "%!PS-Adobe-3.0 \n%%Creator: Adobe Illustrator(R) 8.0\n%%BoundingBox: 0 0 10 10\n"
                          "%%EndComments\n0 0 m\n%%Trailer\n%%EOF\n";
    const QByteArray utf8 = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<name>Ren\xC3\xA9\xE2\x82\xAC</name>";
    const QByteArray longXml = LongXml();
    const Case cases[] = {
        {"xml followed by zeros ends before them", xml, '\0', kXml, quint64(xml.size())},
        {"xml, a line break and zeros ends after the break", xml + "\n", '\0', kXml, quint64(xml.size()) + 1},
        {"xml followed by other bytes ends before them", xml, 'z', kXml, quint64(xml.size())},
        {"svg after a declaration, a comment and a document type", svg + "\n", '\0', kSvg, quint64(svg.size()) + 1},
        {"html from a document type to </html> and a line break", html, '\0', kHtm, quint64(html.size())},
        {"html from <HTML>", "<HTML><BODY>x</BODY></HTML>", '\0', kHtm, 27},
        {"rtf up to its closing brace and the blanks after", rtf + "  \r\nother text", 'z', kRtf,
         quint64(rtf.size()) + 4},
        {"FictionBook", fb2, '\0', kFb2, quint64(fb2.size())},
        {"project file", vcproj, '\0', kVcproj, quint64(vcproj.size())},
        {"user options file", user, '\0', kUser, quint64(user.size())},
        {"Illustrator", ai, '\0', kAi, quint64(ai.size())},
        {"UTF-8 with its mark", utf8, '\0', kXml, quint64(utf8.size())},
        {"UTF-16 little-endian with its mark", Utf16(xml + "\n", true), '\0', kXml, 2 * quint64(xml.size()) + 4},
        {"UTF-16 big-endian with its mark", Utf16(xml, false), '\0', kXml, 2 * quint64(xml.size()) + 2},
        {"xml over several sectors", longXml + "\n", '\0', kXml, quint64(longXml.size()) + 1},
        {"UTF-16 xml over several sectors", Utf16(longXml, true), '\0', kXml, 2 * quint64(longXml.size()) + 2},
        {"254 elements deep", Nested(254), '\0', kXml, quint64(Nested(254).size())},
        {"254 braces deep", "{\\rtf1" + QByteArray(254, '{') + QByteArray(255, '}'), '\0', kRtf, 6 + 254 + 255},
        {"leading blanks", "\r\n  " + xml, '\0', kXml, quint64(xml.size()) + 4},
        // Not reported.
        {"plain text", "Hello world, this is text.\n", '\0', 0, 0},
        {"an html fragment", "<p>x</p>\n", '\0', 0, 0},
        {"a stray \">\" in element content", "<?xml version=\"1.0\"?><a>1 > 2</a>", '\0', 0, 0},
        {"a control character in an element", "<?xml version=\"1.0\"?><a>\x01</a>", '\0', 0, 0},
        {"a comment in a comment", "<?xml version=\"1.0\"?><a><!-- <!-- --></a>", '\0', 0, 0},
        {"an end tag at depth 0", "<?xml version=\"1.0\"?></a>", '\0', 0, 0},
        // An end tag cannot close the 255th level.
        {"255 elements deep", Nested(255), '\0', 0, 0},
        {"255 braces deep", "{\\rtf1" + QByteArray(255, '{') + QByteArray(256, '}'), '\0', 0, 0},
        {"rtf with a control character", "{\\rtf1 a\x02}", '\0', 0, 0},
        {"html never closed", "<html><body>x", '\0', 0, 0},
    };
    RunCases(cases, sizeof cases / sizeof cases[0]);
}

// Each opening keyword at a sector's start, or after one or two characters of
// white space of every kind: the document begins at the sector's start.
TEST(TextDetector, WhiteSpaceBeforeTheOpeningKeyword)
{
    const QByteArray documents[] = {
        "<?xml version=\"1.0\"?>\n<a>b</a>",
        "<!DOCTYPE html>\n<html><body>x</body></html>",
        "<html><body>x</body></html>",
        "{\\rtf1 x}",
        "%!PS-Adobe-3.0\n%%EOF",
    };
    const QByteArray blanks(" \t\r\n");
    QVector<QByteArray> befores{QByteArray()};
    for (char first : blanks)
        befores << QByteArray(1, first) << QByteArray(1, first) + first << QByteArray(1, first) + blanks.at(first % 4);
    for (const QByteArray& document : documents)
        for (const QByteArray& before : befores) {
            SCOPED_TRACE(QByteArray(before + document).toPercentEncoding().constData());
            Source source(4, '\0');
            source.Put(512, before + document);
            const auto found = Scan(source, kTextTypes);
            ASSERT_EQ(found.size(), 1);
            EXPECT_EQ(found[0].sector, 1u);
            EXPECT_EQ(found[0].size, quint64(before.size() + document.size()));
        }
}

// A byte-order mark at a sector's start opens a new document there, even in
// the middle of another; the one it replaces is not reported.
TEST(TextDetector, ByteOrderMarkStartsANewDocument)
{
    const QByteArray longXml = LongXml();
    const QByteArray inner = Utf16("<?xml version=\"1.0\"?><a>b</a>", true);
    Source source(16, '\0');
    source.Put(512, longXml);
    source.Put(3 * 512, inner);
    EXPECT_EQ(Scan(source, kTextTypes), (QVector<Source::Found>{{kXml, 3, quint64(inner.size())}}));

    // The same document scanned with a gap is dropped at the gap.
    Source gap(16, '\0');
    gap.Put(512, longXml);
    QVector<quint64> sectors;
    for (quint64 s = 0; s < 16; ++s)
        if (s != 4)
            sectors.append(s);
    EXPECT_TRUE(Scan(gap, kTextTypes, sectors).isEmpty());
}

// A document in the source's last bytes has no next sector to wait for: its
// last characters are read in the last sector's call and it is reported there.
TEST(TextDetector, DocumentAtTheEndOfTheSource)
{
    auto xmlOf = [](int length) {
        const QByteArray head = "<?xml version=\"1.0\"?>\n<a>";
        return head + QByteArray(length - head.size() - 4, 't') + "</a>";
    };
    const struct {
        const char* what;
        QByteArray file;
        int sectors;  // of the source; the file starts in sector 1
        int type;
        quint64 size;
    } cases[] = {
        {"xml ending at the last byte", xmlOf(1024), 3, kXml, 1024},
        {"xml ending 20 bytes before the end, zeros after", xmlOf(1004), 3, kXml, 1004},
        {"html whose end tag crosses the last 40 bytes", "<html>" + QByteArray(483, 'h') + "</html>\n", 2, kHtm,
         497},
        {"rtf closing in the last byte", "{\\rtf1 " + QByteArray(504, 'r') + "}", 2, kRtf, 512},
        {"UTF-16 xml ending at the last byte", Utf16(xmlOf(511), true), 3, kXml, 1024},
    };
    for (const auto& c : cases) {
        Source source(c.sectors, '\0');
        source.Put(512, c.file);
        EXPECT_EQ(Scan(source, kTextTypes), (QVector<Source::Found>{{unsigned(c.type), 1, c.size}})) << c.what;
    }
    // Unfinished at the end of the source: nothing.
    Source open(2, '\0');
    open.Put(512, "<?xml version=\"1.0\"?><a>" + QByteArray(488, 't'));
    EXPECT_TRUE(Scan(open, kTextTypes).isEmpty());
}
