// File properties: the rule that adds one, the dispatcher over parser rows,
// the window reader, the JPEG and PDF properties against exiftool and pdfinfo
// over files made here, damaged files, and the names and dates that found
// files take from their metadata in a deep scan.

#include "MetadataSamples.h"

#include "../PlantedScanSupport.h"

#include "Scan/FileProperties.h"
#include "TestUtil.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace MetadataSamples;

namespace {

// Serves a byte array as the file and logs a request before checking it, so a refused read is in
// the log too. A test can then tell whether a reader wrapped around this one passed a request on
// at all.
class Bytes : public FileTypesBase {
public:
    explicit Bytes(const QByteArray& data) : m_data(data) {}
    // Both branches return true; a refusal shows in *failed alone, and the buffer stays as it was.
    // Nothing here sets *failed back to false, so a caller must clear it before a read whose
    // outcome it wants to know.
    bool Read(quint64 offset, quint32 length, char* buffer, bool* failed) override
    {
        reads.append({offset, length});
        // The offset is compared first so that the subtraction cannot go below zero, and no sum of
        // offset and length is formed that could wrap. With 300 bytes, offset 240 and length 10
        // pass because 10 is not above 60; at offset 300 a length of 0 is all that passes.
        if (offset > quint64(m_data.size()) || length > quint64(m_data.size()) - offset) {
            *failed = true;
            return true;
        }
        memcpy(buffer, m_data.constData() + offset, length);
        return true;
    }
    QVector<QPair<quint64, quint32>> reads;

private:
    QByteArray m_data;
};

// Parallel lists as the readers fill them: the value at an index belongs to the name at the same
// index.
struct Props {
    QStringList names;
    QVector<QVariant> values;
    // The lookup is exact, case included. An absent name gives an invalid QVariant, which converts
    // to 0 or to an empty string, so a test that must tell "absent" from "zero" or "empty" asks
    // the name list as well.
    QVariant operator[](const QString& name) const
    {
        const int at = names.indexOf(name);
        return at < 0 ? QVariant() : values[at];
    }
};

Props PropertiesOf(const QByteArray& file, const QVector<int>& rows)
{
    // The lists start with an entry that no file supplies. The dispatcher has to empty them
    // itself, or "stale" would turn up in the names that the tests compare.
    Props p{{"stale"}, {1}};
    Bytes reader(file);
    GetFileTypeProperties(quint64(file.size()), &reader, rows, &p.names, &p.values);
    return p;
}

// Rows of the reader table, as the dispatcher and BuiltInPropertiesFunction count them. The row
// test below ties them to Properties_JPG and Properties_PDF, so a shift in the table shows up
// there.
const int kJpgRow = 4;
const int kPdfRow = 12;

// Finds an extension in the type catalogue and returns its index, or -1 when no entry has it;
// callers check for that before use. The scanner takes this index in its list of wanted types and
// reports it back as typeIndex.
int CatalogueIndex(const char* extension)
{
    FileTypes types;
    for (unsigned i = 0; i < types.GetFileTypeCount(); ++i) {
        QString e;
        types.GetFileTypeInfo(i, nullptr, &e);
        if (e == QLatin1String(extension))
            return int(i);
    }
    return -1;
}

// Writes dates with colons between year, month and day, as exiftool prints them, so that both
// sides can be compared as text. Other values use their plain string form.
QString ValueText(const QVariant& v)
{
    if (v.type() == QVariant::DateTime)
        return v.toDateTime().toString("yyyy:MM:dd hh:mm:ss");
    return v.toString();
}

} // namespace

TEST(FileProperty, TheFirstValueOfANameStaysAndNullsAddNothing)
{
    QStringList names;
    QVector<QVariant> values;
    AddFileProperty(&names, "Title", &values, QString("A"));
    // Names are compared after trimming and without regard to case, so this is "Title" again and
    // "B" is dropped.
    AddFileProperty(&names, " title ", &values, QString("B"));
    // Blank once trimmed, so there is no name to store the value under.
    AddFileProperty(&names, "   ", &values, QString("C"));
    // Three kinds of null follow: an invalid variant, a null string and a null date. None may
    // claim its name, because the first value of a name stays and a null would then block a real
    // one that comes later.
    AddFileProperty(&names, "Author", &values, QVariant());
    AddFileProperty(&names, "Author", &values, QString());
    AddFileProperty(&names, "Created", &values, QDateTime());
    // An empty string that is not null counts as a value, unlike the null string above, and the
    // name is stored trimmed.
    AddFileProperty(&names, " Comments ", &values, QString(""));
    AddFileProperty(&names, FileProperty::Width, &values, 7);
    EXPECT_EQ(names, QStringList({"Title", "Comments", "Width"}));
    EXPECT_EQ(values, QVector<QVariant>({QString("A"), QString(""), 7}));

    // The vocabulary: 75 distinct names, the two that name and date a found file among them.
    const QStringList all = FilePropertyNames();
    EXPECT_EQ(all.size(), 75);
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), 75);
    EXPECT_EQ(FilePropertyName(FileProperty::FileName), "File Name");
    EXPECT_EQ(FilePropertyName(FileProperty::Created), "Created");
    EXPECT_EQ(FilePropertyName(FileProperty::FileRecordInMft), "File Record in $MFT");
    EXPECT_EQ(FilePropertyName(FileProperty::Year), "Year");
}

TEST(FileProperty, RowsRunInAscendingOrderOnceEachAndUnknownRowsAreIgnored)
{
    TiffWriter t;
    t.AddDirectory({Text(271, "Maker")});
    const QByteArray jpeg = JpegWith(t.Block(), {{0xFE, "note"}});
    const QByteArray pdf = PdfWith("/Title (Report) /Author (Ann)");

    // Row 12 stands before row 4, row 4 comes twice, and 79, 200 and -1 have no reader. The PDF
    // reader finds nothing in a JPEG, so what remains is one run of the JPEG row: the maker from
    // the EXIF block and the text of the comment segment.
    EXPECT_EQ(PropertiesOf(jpeg, {kPdfRow, kJpgRow, kJpgRow, 79, 200, -1}).names,
              QStringList({"Manufacturer", "Comments"}));
    EXPECT_EQ(PropertiesOf(pdf, {kJpgRow, kPdfRow}).names, QStringList({"Title", "Author"}));
    // Emptied first, even when no row runs.
    EXPECT_TRUE(PropertiesOf(jpeg, {}).names.isEmpty());
    // Row 79 has no function, as the last check of this test states, and the stale value must be
    // gone all the same.
    EXPECT_TRUE(PropertiesOf(jpeg, {79}).values.isEmpty());
    // Each row's function is the engine's too.
    FileTypes engine;
    EXPECT_EQ(BuiltInPropertiesFunction(kJpgRow), &Properties_JPG);
    EXPECT_EQ(BuiltInPropertiesFunction(kPdfRow), &Properties_PDF);
    EXPECT_EQ(BuiltInPropertiesFunction(79), nullptr);
}

TEST(FileProperty, AWindowReaderRefusesReadsPastItsEnd)
{
    const QByteArray data(300, 'd');
    Bytes inner(data);
    // The window covers bytes 150 to 249 of the 300 inside. A read at 95 of 10 bytes would end at
    // 105, past the window's 100, and is refused although the inner file still has bytes there.
    FileTypesWindowReader window(&inner, 150, 100);
    char buffer[10];
    memset(buffer, 'u', sizeof buffer);
    bool failed = false;
    EXPECT_TRUE(window.Read(95, 10, buffer, &failed));
    EXPECT_TRUE(failed);
    EXPECT_EQ(buffer[0], 'u');
    // The refusal comes from the window itself: the inner reader is not even asked.
    EXPECT_TRUE(inner.reads.isEmpty());
    failed = false;
    EXPECT_TRUE(window.Read(90, 10, buffer, &failed));
    EXPECT_FALSE(failed);
    ASSERT_EQ(inner.reads.size(), 1);
    // Window offset 90 becomes 150 + 90 = 240, and a read that ends exactly at the window's end is
    // allowed.
    EXPECT_EQ(inner.reads[0], qMakePair(quint64(240), quint32(10)));
    // The offset is 2^64 - 5, so adding the length of 10 wraps to 5, which would look like a place
    // inside the window. The check must hold without trusting that sum.
    EXPECT_TRUE(window.Read(~quint64(0) - 4, 10, buffer, &failed));
    EXPECT_TRUE(failed);
}

TEST(JpegProperties, SegmentsGiveCommentsExifAndAppTexts)
{
    TiffWriter t;
    t.AddDirectory({Text(271, "Maker"), Text(306, "2020:01:02 03:04:05")});
    const QByteArray xmp = "http://ns.adobe.com/xap/1.0/" + QByteArray(1, '\0') + "<x:xmpmeta><xmp:CreateDate>"
                           "2001-01-01T00:00:00</xmp:CreateDate></x:xmpmeta>";
    // Payloads with zero bytes inside need their length spelled out, since a QByteArray made from
    // a bare literal ends at the first zero. The EXIF block and the XMP packet both travel in APP1
    // segments, so the reader must tell them apart by their first bytes.
    const Props p = PropertiesOf(JpegWith(t.Block(), {{0xE0, QByteArray("JFIF\0\1\1", 7)},
                                                      {0xE1, xmp},
                                                      {0xED, QByteArray("Photoshop 3.0\0rest", 18)},
                                                      {0xFE, "a comment"}}),
                                 {kJpgRow});
    // The JFIF segment and the XMP packet leave no name here; in particular the packet's
    // CreateDate does not appear as "Created".
    EXPECT_EQ(p.names, QStringList({"Manufacturer", "Modified", "APP13", "Comments"}));
    // The text of an APP segment stops at its first zero byte, so "rest" is not part of it.
    EXPECT_EQ(p["APP13"].toString(), "Photoshop 3.0");
    EXPECT_EQ(p["Comments"].toString(), "a comment");
    // Only XMP: no EXIF properties.
    EXPECT_TRUE(PropertiesOf(JpegWith(QByteArray(), {{0xE1, xmp}}), {kJpgRow}).names.isEmpty());
}

// The image's size is its frame header's, whatever the EXIF block says: the
// first directory's next one describes the thumbnail.
TEST(JpegProperties, TheSizeIsTheFrameHeadersNeverTheThumbnails)
{
    // Builds the start of a frame header: sample precision, height, width, component count, with
    // height before width and the high byte first. For 1280 by 960 the bytes are 8, 3, 0xC0, 5, 0,
    // 3.
    auto frame = [](quint8 marker, quint16 width, quint16 height) {
        const uchar f[] = {8, uchar(height >> 8), uchar(height), uchar(width >> 8), uchar(width), 3};
        return QPair<quint8, QByteArray>(marker, QByteArray(reinterpret_cast<const char*>(f), sizeof f));
    };
    TiffWriter thumbnail;
    thumbnail.AddDirectory({Text(271, "Canon")});
    // The second directory holds 256 by 192 and a model, while the first holds neither, so a
    // reader that filled gaps from the next directory would show both.
    thumbnail.AddDirectory({{256, 4, 1, 256, {}}, {257, 4, 1, 192, {}}, Text(272, "Thumb model")});
    TiffWriter stale;
    // Here the first directory itself claims 100 by 100, as a file does whose picture was resized
    // without its tags. The frame header has to win over that too.
    stale.AddDirectory({Text(271, "Canon"), {256, 3, 1, 100, {}}, {257, 3, 1, 100, {}}}, -2);
    // Marker 0xC4 lies among the frame markers but holds a Huffman table. Read as a frame header,
    // these bytes would give a height of 0x10 and a width of 0x20, so taking it for one shows as
    // 32 by 16 instead of 64 by 48.
    const QPair<quint8, QByteArray> table(0xC4, QByteArray("\x00\x00\x10\x00\x20\x01", 6));
    const struct {
        const char* what;
        QByteArray file;
        QVariant width, height;
    } cases[] = {
        {"thumbnail sizes in IFD1, baseline frame", JpegWith(thumbnail.Block(), {frame(0xC0, 1280, 960)}), 1280, 960},
        {"stale sizes in IFD0, progressive frame", JpegWith(stale.Block(), {frame(0xC2, 640, 480)}), 640, 480},
        {"a Huffman table before the frame", JpegWith(stale.Block(), {table, frame(0xC1, 64, 48)}), 64, 48},
        {"no frame header before the scan", JpegWith(thumbnail.Block()), QVariant(), QVariant()},
        {"height left to a later marker", JpegWith(QByteArray(), {frame(0xC0, 64, 0)}), QVariant(), QVariant()},
    };
    for (const auto& c : cases) {
        const Props p = PropertiesOf(c.file, {kJpgRow});
        // An expected size that is invalid converts to 0, as does an absent property, so these two
        // comparisons cannot tell a missing size from a listed zero. The check on the name list
        // after them does.
        EXPECT_EQ(p["Width"].toInt(), c.width.toInt()) << c.what;
        EXPECT_EQ(p["Height"].toInt(), c.height.toInt()) << c.what;
        EXPECT_EQ(p.names.contains("Width"), c.width.isValid()) << c.what;
        // Nothing of the thumbnail's directory stands for the image.
        EXPECT_FALSE(p.names.contains("Model")) << c.what;
    }
}

// Damaged JPEG and PDF files: every cut and a table of broken structures read
// only inside the file, end promptly and keep what came before.
TEST(FileProperty, DamagedFilesEndQuietly)
{
    TiffWriter t;
    t.AddDirectory({Text(271, "Maker"), Text(272, "Model")});
    const QByteArray jpeg = JpegWith(t.Block(), {{0xFE, "note"}});
    const QByteArray pdf = PdfWith("/Title (Report) /CreationDate (D:20200102030405)");
    // Each length from the empty file to the whole one is read. No names are compared in this
    // loop: what counts is that every cut comes back without a crash or an endless walk.
    for (int n = 0; n <= jpeg.size(); ++n)
        PropertiesOf(jpeg.left(n), {kJpgRow});
    // Objects are numbered from 1 in list order, so the catalogue is object 1 and the information
    // dictionary object 2, as the trailer entries say.
    const QVector<QByteArray> objects{"<< /Type /Catalog >>", "<< /Title (Streamed) >>"};
    const QByteArray streamed = PdfWithXrefStream(objects, "/Root 1 0 R /Info 2 0 R");
    for (const QByteArray& file : {pdf, streamed})
        for (int n = 0; n <= file.size(); ++n)
            PropertiesOf(file.left(n), {kPdfRow});

    QByteArray badLength = jpeg;
    badLength[4] = char(0xFF); // the APP1 length past the end
    QByteArray shortSegment = jpeg;
    // A segment's length counts its own two bytes, so 2 means an empty payload. The expected
    // result is no names at all: the walk ends here and does not reach the comment segment.
    shortSegment[4] = 0;
    shortSegment[5] = 2;
    QByteArray farXref = pdf;
    // Everything after the keyword, which is ten characters with its line break, is replaced. The
    // new offset has twenty digits and is larger than 2^64 - 1, so it tests the number parsing as
    // well as the range check.
    farXref.replace(pdf.lastIndexOf("startxref\n") + 10, pdf.size() - pdf.lastIndexOf("startxref\n") - 10,
                    "99999999999999999999\n%%EOF\n");
    QByteArray hugeCount = pdf;
    // The table really has five rows. Four thousand million rows of 20 bytes would need 80 GB, so
    // the count must be held against the file size before anything is reserved or looped over.
    hugeCount.replace("xref\n0 5", "xref\n0 4000000000");
    QByteArray badOffset = pdf;
    // The ten characters before the first " 00000 n" are the offset field of the first row in use.
    // The replacement is also ten characters long, so the rows after it stay where the fixed row
    // width expects them.
    badOffset.replace(pdf.indexOf(" 00000 n") - 10, 10, "99999x9999");
    QByteArray xrefStream = pdf;
    xrefStream.replace("xref\n0 5", "7 0 obj\n<< /Type /XRef >>");
    QByteArray infoFar = pdf;
    // The blanks go in behind the trailer dictionary, after the objects and the table, so the
    // stored offsets remain right. The file stays valid and its properties are expected in full.
    infoFar.replace("/Info 3 0 R >>", "/Info 3 0 R >>" + QByteArray(300, ' '));
    // One row per broken structure with the names that must survive it. The revision that points
    // to itself takes its table offset from a twin with an empty trailer: the trailer follows the
    // table, so the offset is the same in both.
    const struct {
        const char* what;
        QByteArray file;
        int row;
        QStringList names;
    } cases[] = {
        {"JPEG segment length past the end", badLength, kJpgRow, {}},
        {"JPEG segment length below 3", shortSegment, kJpgRow, {}},
        {"not a JPEG", "\xFF\xD9" + jpeg.mid(2), kJpgRow, {}},
        {"PDF cross-reference offset past the end", farXref, kPdfRow, {}},
        {"PDF entry count past the size", hugeCount, kPdfRow, {}},
        {"PDF entry offset not a number", badOffset, kPdfRow, {}},
        {"PDF cross-reference stream", xrefStream, kPdfRow, {}},
        {"PDF trailer more than 255 bytes before the end", infoFar, kPdfRow, {"Title", "CreationDate"}},
        {"PDF 2.0", "%PDF-2.0" + pdf.mid(8), kPdfRow, {}},
        {"PDF revision that names itself as the previous one",
         PdfOf(objects, "/Root 1 0 R /Info 2 0 R /Prev " + QByteArray::number(PdfOf(objects, "").indexOf("xref"))),
         kPdfRow, {"Title"}},
        {"PDF cross-reference stream with fields too wide", QByteArray(streamed).replace("/W [1 4 2]", "/W [1 9 2]"),
         kPdfRow, {}},
        {"PDF cross-reference stream shorter than its rows",
         QByteArray(streamed).replace("/Size 4", "/Size 400000"), kPdfRow, {"Title"}},
        {"good PDF", pdf, kPdfRow, {"Title", "CreationDate"}},
        {"good JPEG", jpeg, kJpgRow, {"Manufacturer", "Model", "Comments"}},
    };
    for (const auto& c : cases) {
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(PropertiesOf(c.file, {c.row}).names, c.names) << c.what;
        // The limit catches loops and huge counts that would end at last but take far too long.
        EXPECT_LT(timer.elapsed(), 1000) << c.what;
    }
}

// exiftool writes the tags into a JPEG that imagemagick made; our values
// match its own reading field by field.
TEST(JpegProperties, MatchExiftoolFieldByField)
{
    TOOLKIT_REQUIRE_TOOL("exiftool", "libimage-exiftool-perl");
    TOOLKIT_REQUIRE_TOOL("convert", "imagemagick");
    QTemporaryDir dir;
    const QString path = dir.filePath("tagged.jpg");
    const QString thumbnail = dir.filePath("thumb.jpg");
    // The picture is 64 by 48 and the thumbnail 16 by 12, so a size taken from the wrong one
    // cannot match by chance.
    ASSERT_TRUE(PlantedScan::RunTool("convert", {"-size", "64x48", "xc:red", path}));
    ASSERT_TRUE(PlantedScan::RunTool("convert", {"-size", "16x12", "xc:blue", thumbnail}));
    // A thumbnail in IFD1 with its own size tags, which must not stand for the image.
    ASSERT_TRUE(PlantedScan::RunTool("exiftool", {"-q", "-overwrite_original", "-ThumbnailImage<=" + thumbnail,
                                                  "-IFD1:ImageWidth=16", "-IFD1:ImageHeight=12", path}));
    // The dates lie in 2019, 2020, 2021 and, in the XMP packet, 2022. A reader that mixes up two
    // date tags, or takes the packet's date for the EXIF one, gives a wrong year.
    ASSERT_TRUE(PlantedScan::RunTool(
        "exiftool", {"-q", "-overwrite_original", "-Make=Maker Co", "-Model=Model X", "-Artist=Ann Lee",
                     "-Copyright=(c) Ann", "-Software=Soft 2", "-ImageDescription=A picture", "-DocumentName=Doc",
                     "-PageName=Page 1", "-HostComputer=Host", "-UniqueCameraModel=Unique",
                     "-CameraSerialNumber=SN-1", "-OriginalRawFileName=IMG_0042.CR2",
                     "-DateTimeOriginal=2019:05:01 10:20:30", "-CreateDate=2020:01:02 03:04:05",
                     "-ModifyDate=2021:02:03 04:05:06", "-Comment=A comment", "-XMP-xmp:Rating=4",
                     "-XMP-xmp:CreateDate=2022-03-04T05:06:07", "-XMP-pdf:Producer=Producer 9", path}));
    QByteArray json;
    // With -G1 each tag carries its directory, which keeps IFD0 sizes apart from those of IFD1,
    // and -n gives plain numbers instead of worded values. The JSON is an array with one object
    // per file, hence the first element below.
    ASSERT_TRUE(PlantedScan::RunTool("exiftool", {"-j", "-G1", "-n", path}, &json));
    const QJsonObject oracle = QJsonDocument::fromJson(json).array().at(0).toObject();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const Props p = PropertiesOf(bytes, {kJpgRow});

    const struct {
        const char* exiftool;
        const char* property;
    } fields[] = {
        {"IFD0:Make", "Manufacturer"},         {"IFD0:Model", "Model"},
        {"IFD0:Artist", "Artist"},             {"IFD0:Copyright", "Copyright"},
        {"IFD0:Software", "Software"},         {"IFD0:ImageDescription", "Description"},
        {"IFD0:DocumentName", "Document"},     {"IFD0:PageName", "Page Name"},
        {"IFD0:HostComputer", "Host Computer"}, {"IFD0:UniqueCameraModel", "Camera Model"},
        {"IFD0:CameraSerialNumber", "Camera Serial"}, {"IFD0:OriginalRawFileName", "File Name"},
        {"IFD0:ModifyDate", "Modified"},       {"ExifIFD:DateTimeOriginal", "Original Date"},
        {"ExifIFD:CreateDate", "Created"},     {"File:Comment", "Comments"},
        {"File:ImageWidth", "Width"},          {"File:ImageHeight", "Height"},
    };
    for (const auto& f : fields) {
        // Asserted first because a tag missing on both sides would otherwise compare as two empty
        // strings and pass.
        ASSERT_TRUE(oracle.contains(f.exiftool)) << f.exiftool;
        EXPECT_EQ(ValueText(p[f.property]), oracle.value(f.exiftool).toVariant().toString()) << f.property;
    }
    // A plain string of the same form would pass the text comparison above, so the type is checked
    // on its own.
    EXPECT_EQ(p["Created"].type(), QVariant::DateTime);

    // The XMP packet the JPEG carries, through the XML element reader.
    const int start = bytes.indexOf("<x:xmpmeta");
    // The slice ends before the closing tag; the elements that are looked up lie in between.
    const int end = bytes.indexOf("</x:xmpmeta>");
    ASSERT_TRUE(start > 0 && end > start);
    const QString xmp = QString::fromUtf8(bytes.mid(start, end - start));
    Props x;
    AddXmlElementProperty(xmp, "xmp:Rating", "Rating", &x.names, &x.values);
    AddXmlElementProperty(xmp, "xmp:CreateDate", "Created", &x.names, &x.values);
    AddXmlElementProperty(xmp, "pdf:Producer", "Software", &x.names, &x.values);
    EXPECT_EQ(x["Rating"], QVariant(qint32(oracle.value("XMP-xmp:Rating").toInt())));
    // The packet writes the date as 2022-03-04T05:06:07 and exiftool prints it with colons and a
    // blank. The two agree only if the element was parsed into a date and written out again by
    // ValueText.
    EXPECT_EQ(ValueText(x["Created"]), oracle.value("XMP-xmp:CreateDate").toString());
    EXPECT_EQ(x["Software"].toString(), oracle.value("XMP-pdf:Producer").toString());
}

// pdfinfo reads the information dictionary of a PDF written here as we do.
TEST(PdfProperties, MatchPdfinfo)
{
    TOOLKIT_REQUIRE_TOOL("pdfinfo", "poppler-utils");
    // The doubled backslashes put single ones into the PDF, so its reader has to undo them:
    // escaped parentheses in the producer, and a title in octal whose bytes FE FF announce UTF-16,
    // followed by "R" and U+00E9.
    const QByteArray pdf = PdfWith("/Producer (Writer \\(test\\) 1.0) /Trapped /False /Title (\\376\\377\\000R\\000\\351)"
                                   " /Author (Ann Lee) /Subject (Figures) /Keywords (a, b)"
                                   " /Creator (Maker) /CreationDate (D:20200102030405+01'00')"
                                   " /ModDate (D:20210203040506Z)");
    QTemporaryDir dir;
    const QString path = dir.filePath("info.pdf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size());
    // Closed before pdfinfo runs, so that no bytes are still waiting in the buffer.
    file.close();
    QByteArray out;
    ASSERT_TRUE(PlantedScan::RunTool("pdfinfo", {"-isodates", "-enc", "UTF-8", path}, &out));
    QMap<QString, QString> oracle;
    for (const QString& line : QString::fromUtf8(out).split('\n')) {
        // The split is at the first colon, since times in the values contain colons of their own.
        const int colon = line.indexOf(':');
        if (colon > 0)
            oracle.insert(line.left(colon), line.mid(colon + 1).trimmed());
    }
    const Props p = PropertiesOf(pdf, {kPdfRow});
    for (const char* key : {"Title", "Author", "Subject", "Keywords", "Creator", "Producer"}) {
        EXPECT_EQ(p[key].toString(), oracle.value(key)) << key;
    }
    for (const char* key : {"CreationDate", "ModDate"}) {
        // pdfinfo adds the zone; the date and time themselves must agree.
        EXPECT_EQ(p[key].toDateTime().toString("yyyy-MM-ddThh:mm:ss"), oracle.value(key).left(19)) << key;
    }
    // Its value is a PDF name, not a string, so it is not listed.
    EXPECT_FALSE(p.names.contains("Trapped"));
}

// The information dictionary wherever the file keeps it, and its strings
// in every form they are written: each case a small file written here.
TEST(PdfProperties, InformationThroughEveryStructureAndStringForm)
{
    const QByteArray catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    const QByteArray pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    const QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>";
    // The information dictionary is the fourth object, which is why the default trailer refers to
    // 4 0 R. Cases that need another trailer pass their own.
    auto withInfo = [&](const QByteArray& info, const QByteArray& trailer = "/Root 1 0 R /Info 4 0 R") {
        return PdfOf({catalog, pages, page, info}, trailer);
    };
    // The update replaces object 4 by one without an author. The case expects the title alone, so
    // the newest object counts as a whole and is not filled up from the older one.
    const QByteArray updated = PdfUpdate(withInfo("<< /Title (Old) /Author (Ann) >>"),
                                         {{4, "<< /Title (New) >>"}}, "/Size 5 /Root 1 0 R /Info 4 0 R");
    const struct {
        const char* what;
        QByteArray file;
        // Texts stand in the order of their names. Worked forms: <41424> has an odd last digit,
        // which is taken as 40, giving 41 42 40 or "AB@"; the octal bytes D8 3D DE 00 are a
        // surrogate pair for U+1F600; byte 0xA0 is the euro sign in the PDF document encoding, not
        // a blank as in Latin-1.
        QStringList names, texts;
    } cases[] = {
        {"the last object before the table", withInfo("<< /Title (Report) /Author (Ann Lee) >>"),
         {"Title", "Author"}, {"Report", "Ann Lee"}},
        {"hexadecimal strings, UTF-16 and bytes, an odd last digit",
         withInfo("<< /Title <FEFF 0053 0070 00E5 0072> /Author <416E6E> /Subject <41424> >>"),
         {"Title", "Author", "Subject"}, {QString::fromUtf8("Sp\xC3\xA5r"), "Ann", "AB@"}},
        {"UTF-16 with a surrogate pair in octal escapes", withInfo("<< /Title (\\376\\377\\000S\\330\\075\\336\\000) >>"),
         {"Title"}, {QString::fromUtf8("S\xF0\x9F\x98\x80")}},
        {"document encoding beyond Latin-1", withInfo("<< /Title (\\200 \\240 \\351) >>"), {"Title"},
         {QString::fromUtf8("\xE2\x80\xA2 \xE2\x82\xAC \xC3\xA9")}},
        {"a string in an object of its own", PdfOf({catalog, pages, page, "<< /Title 5 0 R >>", "(Report)"},
                                                   "/Root 1 0 R /Info 4 0 R"),
         {"Title"}, {"Report"}},
        {"names, numbers and arrays are no texts", withInfo("<< /Trapped /False /Pages 3 /K [(a)] /Title (T) >>"),
         {"Title"}, {"T"}},
        {"a cross-reference stream", PdfWithXrefStream({catalog, pages, page, "<< /Title (Streamed) >>"},
                                                       "/Root 1 0 R /Info 4 0 R"),
         {"Title"}, {"Streamed"}},
        {"the newest revision's object", updated, {"Title"}, {"New"}},
        {"an encrypted file's strings", withInfo("<< /Title (\\223\\017x) >>", "/Root 1 0 R /Info 4 0 R /Encrypt 5 0 R"),
         {}, {}},
        {"an information object that is not there", withInfo("<< /Title (T) >>", "/Root 1 0 R /Info 9 0 R"), {}, {}},
    };
    for (const auto& c : cases) {
        const Props p = PropertiesOf(c.file, {kPdfRow});
        EXPECT_EQ(p.names, c.names) << c.what;
        QStringList texts;
        for (const QVariant& v : p.values)
            texts << v.toString();
        EXPECT_EQ(texts, c.texts) << c.what;
    }
}

// Files that ghostscript and qpdf write: a plain one, its strings rewritten
// in hexadecimal, its objects in object streams behind a cross-reference
// stream, and encrypted. pdfinfo is the peer; the title written is the truth.
TEST(PdfProperties, ToolMadeFilesMatchPdfinfo)
{
    TOOLKIT_REQUIRE_TOOL("ps2pdf", "ghostscript");
    TOOLKIT_REQUIRE_TOOL("qpdf", "qpdf");
    TOOLKIT_REQUIRE_TOOL("pdfinfo", "poppler-utils");
    QTemporaryDir dir;
    const QString source = dir.filePath("doc.ps");
    {
        // The inner block ends the life of this QFile, which writes out and closes the source
        // before ps2pdf opens it.
        QFile ps(source);
        ASSERT_TRUE(ps.open(QIODevice::WriteOnly));
        // Latin-1 in the document encoding, and a Greek title only UTF-16 holds.
        ps.write("%!PS\n[ /Title (Sp\\345r & <1>) /Author <FEFF03B1002003B2> /Subject (Figures) /Keywords (a, b)"
                 " /Creator (Maker) /CreationDate (D:20200102030405+01'00') /DOCINFO pdfmark\n"
                 "/Helvetica findfont 12 scalefont setfont 72 72 moveto (Hello) show showpage\n");
    }
    const QString plain = dir.filePath("plain.pdf"), hex = dir.filePath("hex.pdf"),
                  streams = dir.filePath("streams.pdf"), encrypted = dir.filePath("encrypted.pdf");
    // This file has to exist first, since the three qpdf runs below all start from it.
    ASSERT_TRUE(PlantedScan::RunTool("ps2pdf", {source, plain}));
    ASSERT_TRUE(PlantedScan::RunTool("qpdf", {plain, hex}));
    ASSERT_TRUE(PlantedScan::RunTool("qpdf", {"--object-streams=generate", plain, streams}));
    ASSERT_TRUE(PlantedScan::RunTool("qpdf", {"--encrypt", "", "owner", "256", "--", plain, encrypted}));
    const QString title = QString::fromUtf8("Sp\xC3\xA5r & <1>");
    const QString author = QString::fromUtf8("\xCE\xB1 \xCE\xB2");
    for (const QString& path : {plain, hex, streams, encrypted}) {
        QByteArray out;
        ASSERT_TRUE(PlantedScan::RunTool("pdfinfo", {"-isodates", "-enc", "UTF-8", path}, &out)) << qPrintable(path);
        QMap<QString, QString> oracle;
        for (const QString& line : QString::fromUtf8(out).split('\n')) {
            const int colon = line.indexOf(':');
            if (colon > 0)
                oracle.insert(line.left(colon), line.mid(colon + 1).trimmed());
        }
        // The peer reads every variant alike, the encrypted one too.
        EXPECT_EQ(oracle.value("Title"), title) << qPrintable(path);
        // The peer is held against the author that was written, as with the title above, so later
        // agreement with it cannot be two readers failing alike.
        EXPECT_EQ(oracle.value("Author"), author) << qPrintable(path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const Props p = PropertiesOf(file.readAll(), {kPdfRow});
        if (path == encrypted) {
            // Its strings are ciphertext to us: none is shown.
            EXPECT_TRUE(p.names.isEmpty()) << qPrintable(p.names.join(','));
            continue;
        }
        EXPECT_EQ(p["Title"].toString(), title) << qPrintable(path);
        for (const char* key : {"Title", "Author", "Subject", "Keywords", "Creator", "Producer"})
            EXPECT_EQ(p[key].toString(), oracle.value(key)) << qPrintable(path) << " " << key;
        // The source sets no ModDate, so for that one pdfinfo is the only measure. The first 19
        // characters are the date and time without the zone.
        for (const char* key : {"CreationDate", "ModDate"})
            EXPECT_EQ(p[key].toDateTime().toString("yyyy-MM-ddThh:mm:ss"), oracle.value(key).left(19))
                << qPrintable(path) << " " << key;
    }
}

// A deep scan of a disk with a JPEG and a PDF planted in random bytes: the
// JPEG is named and dated from its EXIF block (the name made safe and cut),
// and the found PDF's entry shows its document information.
TEST(FileProperty, FoundFilesTakeTheirNameAndDateFromTheirMetadata)
{
    const int jpg = CatalogueIndex("jpg"), pdfType = CatalogueIndex("pdf");
    ASSERT_GE(jpg, 0);
    ASSERT_GE(pdfType, 0);
    const struct {
        // The expected names show the rules: a slash, a backslash and a control character each
        // become "_", a name of dots alone has its dots replaced, and 300 characters are cut to
        // 128. One literal is split after \x01 because the "b" behind it would be read as another
        // hex digit.
        QByteArray stored;
        QString expected;
    } names[] = {
        {"IMG_0042.CR2", "IMG_0042.CR2"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"..", "__"},
        {"a\x01" "b\\c", "a_b_c"},
        {QByteArray(300, 'n'), QString(128, 'n')},
    };
    // One slot of 64 KiB for each name and one more for the PDF.
    QByteArray disk = PlantedScan::RandomBytes(64 * 1024 * (int(std::size(names)) + 1), 7);
    QVector<quint64> sectors;
    for (int i = 0; i < int(std::size(names)); ++i) {
        TiffWriter t;
        // The pointer entry holds 0 for now, because the second directory has no offset until it
        // is added. The -2 leaves the first directory without a next one, so the dates can be
        // reached through the pointer alone.
        t.AddDirectory({Text(271, "Maker"), Text(50827, names[i].stored), {34665, 4, 1, 0, {}}}, -2);
        t.AddDirectory({Text(36868, "2020:01:02 03:04:05")}, -2);
        QByteArray block = t.Block();
        // The EXIF pointer's value: the offset of the second directory.
        uchar pointer[4];
        qToLittleEndian(t.DirectoryAt(1), pointer);
        // 8 bytes of header, 2 of entry count, two entries of 12 and 8 bytes of tag, type and
        // count come first, so the value lies at byte 42. Adding an entry before the pointer would
        // move it.
        block.replace(8 + 2 + 12 * 2 + 8, 4, reinterpret_cast<const char*>(pointer), 4);
        const QByteArray jpeg = JpegWith(block);
        // Each file starts 4096 bytes into its slot, on a sector boundary: slot 0 gives sector 8,
        // slot 1 sector 136.
        const int at = 64 * 1024 * i + 4096;
        disk.replace(at, jpeg.size(), jpeg);
        sectors.append(quint64(at / 512));
    }
    // Its end past the sector of its cross-reference table, where the detector looks for it.
    const QByteArray pdf = PdfWith("/Title (Quarterly report) /Author (Ann)", 1000);
    const int pdfAt = 64 * 1024 * int(std::size(names)) + 4096;
    disk.replace(pdfAt, pdf.size(), pdf);

    using namespace ScanTest;
    ScanDisk scanned(quint64(disk.size()) / 512);
    scanned.image->data = disk;
    std::unique_ptr<CScanner> scanner(new CScanner(scanned.device, {0}, {scanned.device->GetTotalSectors()}, {}, false,
                                                   false, nullptr, {jpg, pdfType}, QString(), false));
    const ScanRun run = RunScan(scanned, scanner.get());
    ASSERT_TRUE(run.started);
    // Finds are keyed by sector, like the planted positions. Events with a negative type index are
    // left out, as they name no catalogue type.
    QMap<quint64, ScanDeviceEvent> finds;
    for (const ScanDeviceEvent& e : run.finds)
        if (e.typeIndex >= 0)
            finds.insert(e.position, e);
    QMap<quint64, CEntry*> entries;
    for (unsigned i = 0; i < scanner->GetFoundFileCount(); ++i) {
        quint64 sector = 0;
        CEntry* entry = scanner->GetFoundFile(i, &sector, nullptr);
        entries.insert(sector, entry);
    }
    for (int i = 0; i < int(std::size(names)); ++i) {
        ASSERT_TRUE(finds.contains(sectors[i])) << i;
        const ScanDeviceEvent& e = finds[sectors[i]];
        EXPECT_EQ(e.typeIndex, jpg);
        EXPECT_EQ(e.name, names[i].expected) << i;
        // The EXIF date has no zone and is taken as local time.
        EXPECT_EQ(e.created, QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::LocalTime)) << i;
        ASSERT_TRUE(entries.value(sectors[i]));
        // The name is checked twice, in the event sent during the scan and on the entry the
        // scanner keeps, because a user may meet either.
        EXPECT_EQ(entries.value(sectors[i])->GetDisplayName(), names[i].expected);
    }
    CEntry* found = entries.value(quint64(pdfAt / 512));
    ASSERT_TRUE(found);
    QStringList propertyNames;
    QVector<QVariant> values;
    found->GetInternalProperties(&propertyNames, &values, nullptr);
    EXPECT_EQ(propertyNames, QStringList({"Title", "Author"}));
    EXPECT_EQ(values.value(0).toString(), "Quarterly report");
}
