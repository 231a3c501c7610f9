// The shared metadata readers over blocks written here: TIFF/EXIF directory
// walks, XML elements, AMF0 values and PDF dictionaries, and a table of
// damaged blocks that must end quickly with what was read before the damage.

#include "MetadataSamples.h"

#include "Structures/MetadataReaders.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <limits>

#include <gtest/gtest.h>

using namespace MetadataSamples;

namespace {

// Collects what a reader appends: names and values are parallel lists, matched by index. Lookup
// returns the first match, or an invalid QVariant for an absent name. It therefore can't show
// duplicates, nor tell an absent property from one stored with an invalid value; the tests check
// names for that.
struct Props {
    QStringList names;
    QVector<QVariant> values;
    QVariant operator[](const QString& name) const
    {
        const int at = names.indexOf(name);
        return at < 0 ? QVariant() : values[at];
    }
};

// Each call starts with empty lists and passes the exact size of the block, so the result depends
// on this block alone.
Props Exif(const QByteArray& block)
{
    Props p;
    AddExifProperties(reinterpret_cast<const quint8*>(block.constData()), unsigned(block.size()), &p.names, &p.values);
    return p;
}

// Expected times are wall-clock times in the local zone, which keeps the comparisons independent
// of the zone of the machine running the tests.
QDateTime Local(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

} // namespace

// Runs the same two directories in both byte orders. The first directory isn't linked to the
// second (-2), so the dates and the file name can come only through the Exif pointer.
TEST(ExifReader, WalksBothByteOrdersIntoTheExifDirectoryWithDatesAndDropsZeros)
{
    for (bool big : {false, true}) {
        TiffWriter t(big);
        t.AddDirectory({{256, 3, 1, 640, {}},
                        {257, 4, 1, 480, {}},
                        Text(271, "Canon"),
                        Text(272, "EOS R"),
                        Text(306, "2020:01:02 03:04:05"),
                        Text(315, "Ann"),
                        {34665, 4, 1, 0, {}}},
                       -2);
        t.AddDirectory({Text(36867, "2019/05/01 10:20:30"), Text(36868, "2020-01-02 03:04:05"),
                        Text(272, "Other model"), Text(50827, "IMG_0001.CR2")});
        QByteArray block = t.Block();
        // The Exif pointer's value: the second directory.
        const quint32 second = 8 + 2 + 12 * 7 + 4;
        // Address of the value field of the seventh entry: 8 header bytes, 2 for the entry count,
        // six entries of 12, then 8 bytes into the entry, which is 90. The target, 98, lies after
        // all seven entries and the 4-byte link. Adding an entry above changes both sums.
        uchar* field = reinterpret_cast<uchar*>(block.data()) + 8 + 2 + 12 * 6 + 8;
        // The patch has to follow the byte order of the block, since the reader decodes this field
        // like the others.
        big ? qToBigEndian(second, field) : qToLittleEndian(second, field);
        const Props p = Exif(block);
        EXPECT_EQ(p["Width"], QVariant(qint32(640))) << big;
        EXPECT_EQ(p["Height"], QVariant(quint32(480)));
        EXPECT_EQ(p["Manufacturer"].toString(), "Canon");
        // The first directory's model wins over the Exif directory's.
        EXPECT_EQ(p["Model"].toString(), "EOS R");
        EXPECT_EQ(p["Modified"], QVariant(Local(2020, 1, 2, 3, 4, 5)));
        EXPECT_EQ(p["Original Date"], QVariant(Local(2019, 5, 1, 10, 20, 30)));
        // Not one of the two date forms: the text stays.
        EXPECT_EQ(p["Created"], QVariant(QString("2020-01-02 03:04:05")));
        EXPECT_EQ(p["Artist"].toString(), "Ann");
        EXPECT_EQ(p["File Name"].toString(), "IMG_0001.CR2");
        // Nine names means that the Exif directory's model wasn't added as a second "Model", which
        // the lookup above would hide.
        EXPECT_EQ(p.names.size(), 9) << p.names.join('|').toStdString();
    }

    TiffWriter zero;
    // One entry for each reason to be left out, around a height that stays: a zero width, a tag
    // with no property name, and a text of blanks.
    zero.AddDirectory({{256, 3, 1, 0, {}}, {257, 3, 1, 10, {}}, {1000, 3, 1, 5, {}}, Text(305, "  ")});
    const Props p = Exif(zero.Block() + QByteArray(16, '\0'));
    EXPECT_EQ(p.names, QStringList{"Height"});
}

// Both rounds use the same layout and differ in the model text. Tag 330 points to a directory with
// a "Software" text, tag 34665 to one with a date. The date has to arrive for both models, the
// software for ILCE-7 alone.
TEST(ExifReader, SonyDslrA1BlocksSkipTheirSubImagesButNotTheExifDirectory)
{
    for (const QByteArray& model : {QByteArray("DSLR-A100"), QByteArray("ILCE-7")}) {
        TiffWriter t;
        t.AddDirectory({Text(271, "SONY"), Text(272, model), {330, 4, 1, 0, {}}, {34665, 4, 1, 0, {}}}, -2);
        t.AddDirectory({Text(305, "sub image")}, -2);
        t.AddDirectory({Text(36868, "2021:06:07 08:09:10")}, -2);
        QByteArray block = t.Block();
        // Writes into the value field of an entry of the first directory: entry 2 at 42, entry 3
        // at 54. It comes after the directories have been added, because their positions aren't
        // known earlier.
        auto put = [&](int entry, quint32 v) {
            qToLittleEndian(v, reinterpret_cast<uchar*>(block.data()) + 8 + 2 + 12 * entry + 8);
        };
        put(2, t.DirectoryAt(1));
        put(3, t.DirectoryAt(2));
        const Props p = Exif(block);
        EXPECT_EQ(p["Created"], QVariant(Local(2021, 6, 7, 8, 9, 10))) << model.constData();
        // Compares two booleans, so the check fails both when the sub-image is read for the
        // DSLR-A100 and when it is skipped for the other model.
        EXPECT_EQ(p["Software"].isValid(), model != "DSLR-A100") << model.constData();
    }
}

// Damaged blocks: each ends without reading outside the block, promptly,
// keeping what came before the damage.
TEST(ExifReader, DamagedBlocksEndQuicklyWithWhatCameBefore)
{
    // Builds a block from directories and their links. An index links to that directory, -1 to the
    // following one, and -2 leaves the link out. Directories without an entry in nexts get -1,
    // which is how the long chain below is linked.
    auto withDirs = [](const QVector<QVector<TiffEntry>>& dirs, QVector<int> nexts) {
        TiffWriter t;
        for (int i = 0; i < dirs.size(); ++i)
            t.AddDirectory(dirs[i], nexts.value(i, -1));
        return t.Block();
    };
    // The base for the patched blocks below, which rely on its layout: the first directory's
    // offset at 4, the entry count at 8, and the text entry at 10 with its length at 14 and its
    // value at 18. "Maker" is too long for the 4-byte value field, so that field holds an offset.
    const QByteArray good = withDirs({{Text(271, "Maker"), {256, 3, 1, 7, {}}}}, {-2});
    QByteArray selfLoop = withDirs({{Text(271, "Loop")}}, {0});
    QByteArray twoLoop = withDirs({{Text(271, "A")}, {Text(272, "B")}}, {1, 0});
    QByteArray farText = good;
    qToLittleEndian(quint32(0x7FFFFFF0), reinterpret_cast<uchar*>(farText.data()) + 8 + 2 + 8);
    QByteArray hugeCount = good;
    // 65535 entries of 12 bytes would need far more than the block has, so the directory is
    // rejected as a whole instead of being read up to the end.
    qToLittleEndian(quint16(0xFFFF), reinterpret_cast<uchar*>(hugeCount.data()) + 8);
    QByteArray longText = good;
    qToLittleEndian(quint32(5000), reinterpret_cast<uchar*>(longText.data()) + 8 + 2 + 4);
    QByteArray farFirst = good;
    // This close to 2^32, adding a small length in 32 bits wraps around to a small number, so a
    // bounds check of the form offset + length <= size would pass by mistake.
    qToLittleEndian(quint32(0xFFFFFFF0), reinterpret_cast<uchar*>(farFirst.data()) + 4);
    // Both pointer tags hold 8, the position of their own directory, and the link returns there
    // too. The text after them still has to be read, once.
    QByteArray pointerToSelf = withDirs({{{34665, 4, 1, 8, {}}, {40965, 4, 1, 8, {}}, Text(305, "Soft")}}, {0});
    // Thousands of directories, each linking to the next: the walk stops at its cap.
    QVector<QVector<TiffEntry>> many(5000, QVector<TiffEntry>{{256, 3, 1, 1, {}}});
    // The directories hold the same tag, and the expected list has one "Width", so repeats aren't
    // listed. The time limit is what shows that the walk doesn't drag on.
    const QByteArray chain = withDirs(many, {});
    // Every byte a directory of 0xFFFF... no: of many entries that all point on.
    QByteArray pointers("II\x2A\0\x08\0\0\0", 8);
    for (int d = 0; d < 3000; ++d) {
        // Two entries with their count and link make 30 bytes, the step used in the offsets below.
        QByteArray dir(2 + 12 * 2 + 4, '\0');
        qToLittleEndian(quint16(2), reinterpret_cast<uchar*>(dir.data()));
        for (int e = 0; e < 2; ++e) {
            uchar* entry = reinterpret_cast<uchar*>(dir.data()) + 2 + 12 * e;
            qToLittleEndian(quint16(e ? 34665 : 330), entry);
            qToLittleEndian(quint16(4), entry + 2);
            qToLittleEndian(quint32(1), entry + 4);
            // Directory d points to 2d + 1 and 2d + 2, wrapping at 3000: 0 leads to 1 and 2, 1 to
            // 3 and 4, and 1500 back to 1 and 2. The number of paths doubles with each level, so a
            // walk that followed them all without a cap or a record of visited directories would
            // not finish.
            qToLittleEndian(quint32(8 + 30 * ((d * 2 + e + 1) % 3000)), entry + 8);
        }
        pointers += dir;
    }

    // Damage to the header or the entry count yields no names. Damage to one entry's text loses
    // that entry, and the width after it is still read.
    const struct {
        const char* what;
        QByteArray block;
        QStringList names;
    } cases[] = {
        {"too short", good.left(21), {}},
        {"no byte order", "XX" + good.mid(2), {}},
        {"wrong magic", good.left(2) + "\x2B" + good.mid(3), {}},
        {"first directory inside the header", good.left(4) + QByteArray("\x04\0\0\0", 4) + good.mid(8), {}},
        {"first directory past the end", farFirst, {}},
        {"entry count past the end", hugeCount, {}},
        {"text offset past the end", farText, {"Width"}},
        {"text of 5000 bytes", longText, {"Width"}},
        {"directory linking to itself", selfLoop, {"Manufacturer"}},
        {"two directories linking to each other", twoLoop, {"Manufacturer", "Model"}},
        {"pointer tags to their own directory", pointerToSelf, {"Software"}},
        {"a chain of 5000 directories", chain, {"Width"}},
        {"3000 directories pointing on", pointers, {}},
    };
    for (const auto& c : cases) {
        QElapsedTimer timer;
        timer.start();
        const Props p = Exif(c.block);
        // Compares the whole list, so order and repeats count as well as presence.
        EXPECT_EQ(p.names, c.names) << c.what;
        EXPECT_LT(timer.elapsed(), 500) << c.what;
    }
    // Every cut of a good block and every single-byte change reads only inside it.
    const QByteArray rich = withDirs({{Text(271, "Maker"), Text(272, "Model name"), {256, 3, 1, 7, {}},
                                       {34665, 4, 1, 8, {}}, {282, 5, 1, 8, {}}}},
                                     {-2});
    // The results are ignored: a failure shows as a crash or in a memory checker. Cuts run from
    // the empty block to the whole one, each copied into its own buffer, so reading on past the
    // cut leaves that buffer.
    for (int n = 0; n <= rich.size(); ++n)
        Exif(rich.left(n));
    // The values are the smallest, the largest with the top bit clear, and all bits set. Put into
    // counts, types and offsets in turn, they produce zero, large and negative-looking numbers.
    for (int at = 0; at < rich.size(); ++at)
        for (char v : {'\0', '\x7F', '\xFF'}) {
            QByteArray changed = rich;
            changed[at] = v;
            Exif(changed);
        }
}

TEST(XmlElementReader, TypesTheFirstElementsText)
{
    const QString xml = "<x:xmpmeta><rdf:Description><dc:title> Report </dc:title><DC:TITLE>Second</DC:TITLE>"
                        "<pages>12</pages><flag> TRUE </flag><ratio>1.5</ratio><when>2021-03-04T05:06:07.250+01:00"
                        "</when><plain>2021-03-04T05:06:07Z</plain><open>never closed</rdf:Description>";
    const struct {
        const char* tag;
        QVariant value;
    } cases[] = {
        {"dc:title", QString("Report")},
        {"pages", qint32(12)},
        {"flag", true},
        {"ratio", 1.5},
        {"when", Local(2021, 3, 4, 5, 6, 7, 250)},
        {"plain", Local(2021, 3, 4, 5, 6, 7)},
        {"open", QVariant()},
        {"missing", QVariant()},
    };
    for (const auto& c : cases) {
        // Fresh lists for each row, since the property has the same name every time and an older
        // value would be found first.
        Props p;
        AddXmlElementProperty(xml, c.tag, "Value", &p.names, &p.values);
        EXPECT_EQ(p["Value"], c.value) << c.tag;
    }
}

TEST(XmlElementReader, EntitiesAndReferencesStandForTheirCharacters)
{
    // What doesn't stand for a character stays as written: an unknown name, the lone surrogate
    // D800, zero, an empty reference and a bare ampersand. Decoding runs once, so the result of
    // "&amp;amp;" isn't decoded again, and CDATA content isn't decoded at all.
    const struct {
        const char* stored;
        QVariant value;
    } cases[] = {
        {"&lt;a&gt; &amp; &quot;b&quot; &apos;c&apos;", "<a> & \"b\" 'c'"},
        {"&#233;&#xE9;&#XE9; &#x1F600;", QString::fromUtf8("\xC3\xA9\xC3\xA9\xC3\xA9 \xF0\x9F\x98\x80")},
        {"&amp;amp; stays one level", "&amp; stays one level"},
        {"&unknown; &#xD800; &#0; &; a & b", "&unknown; &#xD800; &#0; &; a & b"},
        {"<![CDATA[1 < 2 &amp; more]]>", "1 < 2 &amp; more"},
        {"&#49;&#50;", qint32(12)}, // decoded first, then typed
    };
    for (const auto& c : cases) {
        Props p;
        AddXmlElementProperty(QStringLiteral("<m><v>") + QString::fromUtf8(c.stored) + "</v></m>", "v", "Value",
                              &p.names, &p.values);
        EXPECT_EQ(p["Value"], c.value) << c.stored;
    }
}

TEST(AmfReader, ReadsFlashMetadataAndStopsAtWhatItCannotRead)
{
    // Two values in a row, a string and an array, matching the count of 2 passed below. The
    // "keyframes" member is an object with a list inside; the reader has to pass through it
    // correctly to reach the date after it.
    const QByteArray meta = AmfString("onMetaData")
                            + AmfEcma({{"duration", AmfNumber(12.5)},
                                       {"width", AmfNumber(320)},
                                       {"Height", AmfNumber(240)},
                                       {"stereo", AmfBool(true)},
                                       {"metadatacreator", AmfString("Writer 1.0")},
                                       {"keyframes", QByteArray("\x03", 1) + AmfName("times")
                                                         + QByteArray("\x0A\0\0\0\x01", 5) + AmfNumber(0.0)
                                                         + QByteArray("\0\0\x09", 3)},
                                       {"metadatadate", AmfDate(86400000.0 + 1500.7, 60)}});
    Props p;
    unsigned position = 0;
    const auto* data = reinterpret_cast<const quint8*>(meta.constData());
    EXPECT_TRUE(ParseAmfValues(quint64(meta.size()), data, &position, false, 2, &p.names, &p.values));
    EXPECT_EQ(p["Duration"], QVariant(12.5));
    EXPECT_EQ(p["Width"], QVariant(320.0));
    EXPECT_EQ(p["Height"], QVariant(240.0));
    EXPECT_EQ(p["Stereo"], QVariant(true));
    EXPECT_EQ(p["Software"], QVariant(QString("Writer 1.0")));
    // The stored number is 86401500.7 ms, or 00:00:01.500 on 2 January 1970. The 60 minutes of
    // offset are added, giving 01:00:01.500, and the fraction of a millisecond is cut.
    EXPECT_EQ(p["Created"], QVariant(Local(1970, 1, 2, 1, 0, 1, 500)));

    // A null value ends the read with false; what came before stays.
    const QByteArray withNull = QByteArray("\x03", 1) + AmfName("width") + AmfNumber(64) + AmfName("x")
                                + QByteArray("\x05", 1) + AmfName("height") + AmfNumber(48);
    Props q;
    // The position is both input and output: the reader starts from it and leaves it where it
    // stopped. Without the reset the next read would begin at the end of the previous block.
    position = 0;
    EXPECT_FALSE(ParseAmfValues(quint64(withNull.size()), reinterpret_cast<const quint8*>(withNull.constData()),
                                &position, false, 1, &q.names, &q.values));
    // The height stands after the null, so its absence shows that reading stopped there instead of
    // skipping one member.
    EXPECT_EQ(q.names, QStringList{"Width"});

    // Damage: deep nesting, counts and lengths past the end, a date that is no number.
    QByteArray nested;
    // Each step adds 4 bytes: a name of length 1, the name, and the marker of another object as
    // its value. A reader that recursed without a limit would use up the stack. The literal is
    // split because "a" after \x01 would be taken as a hex digit.
    for (int i = 0; i < 100000; ++i)
        nested += QByteArray("\0\x01" "a" "\x03", 4);
    // The outermost object's marker goes in front, so that the first name is read as its member.
    nested.prepend('\x03');
    const QByteArray nanDate = QByteArray("\x03", 1) + AmfName("metadatadate")
                               + AmfDate(std::numeric_limits<double>::quiet_NaN(), 0) + QByteArray("\0\0\x09", 3);
    // Neither NaN nor 1e300 fits an integer, and converting them has no defined result in C++, so
    // the range has to be checked first. Both rows expect true with no names: the date is dropped
    // and the object is read to its end marker.
    const QByteArray hugeDate = QByteArray("\x03", 1) + AmfName("metadatadate") + AmfDate(1e300, 0)
                                + QByteArray("\0\0\x09", 3);
    // Counts and lengths here promise up to 2^32 - 1 items or bytes with almost nothing behind
    // them. The reader has to run out of data early instead of looping or allocating by the count.
    const struct {
        const char* what;
        QByteArray bytes;
        bool result;
    } cases[] = {
        {"objects nested 100000 deep", nested, false},
        {"an array counting 2^32-1 members", QByteArray("\x08\xFF\xFF\xFF\xFF", 5) + AmfName("a") + AmfNumber(1),
         false},
        {"a strict array of 2^32-1 elements", QByteArray("\x0A\xFF\xFF\xFF\xFF\x00", 6), false},
        {"a long string past the end", QByteArray("\x0C\xFF\xFF\xFF\xF0xx", 7), false},
        {"a string past the end", QByteArray("\x02\x00\x10xx", 5), false},
        {"a name past the end", QByteArray("\x03\x00\x10x", 4), false},
        {"a date that is not a number", nanDate, true},
        {"a date beyond any calendar", hugeDate, true},
        {"nothing", QByteArray(), false},
    };
    for (const auto& c : cases) {
        Props r;
        position = 0;
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(ParseAmfValues(quint64(c.bytes.size()), reinterpret_cast<const quint8*>(c.bytes.constData()),
                                 &position, false, 1, &r.names, &r.values),
                  c.result)
            << c.what;
        // Even after a failed read the position may not point past the data, or a caller that goes
        // on from it would read outside the block.
        EXPECT_LE(position, unsigned(c.bytes.size())) << c.what;
        EXPECT_TRUE(r.names.isEmpty()) << c.what;
        EXPECT_LT(timer.elapsed(), 500) << c.what;
    }
}

TEST(PdfDictionaryReader, CollectsStringEntriesWithEscapesAndUtf16)
{
    // Keys and texts have to stay parallel, so an entry with an empty string loses its key as
    // well. A block without "endobj" or with an unclosed string yields nothing. In the octal row
    // \376\377 is the UTF-16 mark FE FF, and \000A is 00 41, the letter A.
    const struct {
        const char* what;
        QByteArray object;
        QStringList keys, texts;
    } cases[] = {
        {"plain strings", "3 0 obj\n<< /Title (Report) /Author (Ann Lee) >>\nendobj", {"Title", "Author"},
         {"Report", "Ann Lee"}},
        // Entries whose values are names, numbers or references do not take the next string.
        {"non-string values first", "3 0 obj << /Type /Info /Pages 2 0 R /Trapped /False /Title (X) >> endobj",
         {"Title"}, {"X"}},
        {"escaped and nested parentheses", "1 0 obj << /Title (a\\) b (c) d\\\\) >> endobj", {"Title"},
         {"a) b (c) d\\"}},
        {"UTF-16 with its mark",
         QByteArray("1 0 obj << /Title (") + QByteArray("\xFE\xFF\x00\xE9", 4) + ") /X (y) >> endobj",
         {"Title", "X"}, {QString(QChar(0xE9)), "y"}},
        {"UTF-16 in octal escapes", "1 0 obj << /Title (\\376\\377\\000A\\000B) >> endobj", {"Title"}, {"AB"}},
        {"empty string", "1 0 obj << /Title () /Subject (S) >> endobj", {"Subject"}, {"S"}},
        {"long string kept to 127 bytes", "1 0 obj << /Title (" + QByteArray(300, 'x') + ") >> endobj", {"Title"},
         {QString(127, 'x')}},
        {"too short", "<< /T (x) >> endobj", {}, {}},
        {"no endobj", "1 0 obj << /Title (Report) >> and more bytes here", {}, {}},
        {"unterminated string", "1 0 obj << /Title (never ends >> endobj", {}, {}},
    };
    for (const auto& c : cases) {
        QStringList keys, texts;
        // The return value says whether any text was collected, so the expectation follows from
        // the expected texts instead of having its own column.
        EXPECT_EQ(ReadPdfDictionary(c.object.constData(), unsigned(c.object.size()), &keys, &texts),
                  !c.texts.isEmpty())
            << c.what;
        EXPECT_EQ(keys, c.keys) << c.what;
        EXPECT_EQ(texts, c.texts) << c.what;
    }
}

TEST(PdfDictionaryReader, InformationEntriesBecomeDatesAndTexts)
{
    // A date keeps its wall-clock time and ignores the offset; a bare year or month 13 gives no
    // property. Hex text is decoded in pairs of digits, 0041 being A, and one bad pair drops the
    // whole text. Parentheses and outer blanks are removed, and a blank key or text adds nothing.
    const struct {
        const char* key;
        const char* text;
        QVariant value;
    } cases[] = {
        {"CreationDate", "D:20200102030405+01'00'", Local(2020, 1, 2, 3, 4, 5)},
        {"ModDate", "D:2020", QVariant()},
        {"ModDate", "D:20201302030405", QVariant()},
        {"Title", "<FEFF00410042>", QString("AB")},
        {"Title", "<feff0041ZZ42>", QVariant()},
        {"Title", "( inner )", QString("inner")},
        {"Title", "  ", QVariant()},
        {"  ", "text", QVariant()},
    };
    for (const auto& c : cases) {
        Props p;
        AddPdfInfoProperty(&p.names, c.key, &p.values, c.text);
        EXPECT_EQ(p[QString(c.key).trimmed()], c.value) << c.key << " " << c.text;
        // Needed beside the lookup: a property added with an invalid value would look absent
        // there, but its name would be counted here.
        EXPECT_EQ(p.names.size(), c.value.isValid() ? 1 : 0) << c.text;
    }
}
