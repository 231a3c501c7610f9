// File properties: the rule that adds one, the dispatcher over parser rows,
// the window reader, the JPEG and PDF properties against exiftool and pdfinfo
// over files made here, damaged files, and the names and dates that found
// files take from their metadata in a deep scan.

#include "MetadataSamples.h"

#include "../PlantedScanSupport.h"

#include "Scan/FileProperties.h"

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

class Bytes : public FileTypesBase {
public:
    explicit Bytes(const QByteArray& data) : m_data(data) {}
    bool Read(quint64 offset, quint32 length, char* buffer, bool* failed) override
    {
        reads.append({offset, length});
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

struct Props {
    QStringList names;
    QVector<QVariant> values;
    QVariant operator[](const QString& name) const
    {
        const int at = names.indexOf(name);
        return at < 0 ? QVariant() : values[at];
    }
};

Props PropertiesOf(const QByteArray& file, const QVector<int>& rows)
{
    Props p{{"stale"}, {1}};
    Bytes reader(file);
    GetFileTypeProperties(quint64(file.size()), &reader, rows, &p.names, &p.values);
    return p;
}

const int kJpgRow = 4;
const int kPdfRow = 12;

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
    AddFileProperty(&names, " title ", &values, QString("B"));
    AddFileProperty(&names, "   ", &values, QString("C"));
    AddFileProperty(&names, "Author", &values, QVariant());
    AddFileProperty(&names, "Author", &values, QString());
    AddFileProperty(&names, "Created", &values, QDateTime());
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

    EXPECT_EQ(PropertiesOf(jpeg, {kPdfRow, kJpgRow, kJpgRow, 79, 200, -1}).names,
              QStringList({"Manufacturer", "Comments"}));
    EXPECT_EQ(PropertiesOf(pdf, {kJpgRow, kPdfRow}).names, QStringList({"Title", "Author"}));
    // Emptied first, even when no row runs.
    EXPECT_TRUE(PropertiesOf(jpeg, {}).names.isEmpty());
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
    FileTypesWindowReader window(&inner, 150, 100);
    char buffer[10];
    memset(buffer, 'u', sizeof buffer);
    bool failed = false;
    EXPECT_TRUE(window.Read(95, 10, buffer, &failed));
    EXPECT_TRUE(failed);
    EXPECT_EQ(buffer[0], 'u');
    EXPECT_TRUE(inner.reads.isEmpty());
    failed = false;
    EXPECT_TRUE(window.Read(90, 10, buffer, &failed));
    EXPECT_FALSE(failed);
    ASSERT_EQ(inner.reads.size(), 1);
    EXPECT_EQ(inner.reads[0], qMakePair(quint64(240), quint32(10)));
    EXPECT_TRUE(window.Read(~quint64(0) - 4, 10, buffer, &failed));
    EXPECT_TRUE(failed);
}

TEST(JpegProperties, SegmentsGiveCommentsExifAndAppTexts)
{
    TiffWriter t;
    t.AddDirectory({Text(271, "Maker"), Text(306, "2020:01:02 03:04:05")});
    const QByteArray xmp = "http://ns.adobe.com/xap/1.0/" + QByteArray(1, '\0') + "<x:xmpmeta><xmp:CreateDate>"
                           "2001-01-01T00:00:00</xmp:CreateDate></x:xmpmeta>";
    const Props p = PropertiesOf(JpegWith(t.Block(), {{0xE0, QByteArray("JFIF\0\1\1", 7)},
                                                      {0xE1, xmp},
                                                      {0xED, QByteArray("Photoshop 3.0\0rest", 18)},
                                                      {0xFE, "a comment"}}),
                                 {kJpgRow});
    EXPECT_EQ(p.names, QStringList({"Manufacturer", "Modified", "APP13", "Comments"}));
    EXPECT_EQ(p["APP13"].toString(), "Photoshop 3.0");
    EXPECT_EQ(p["Comments"].toString(), "a comment");
    // Only XMP: no EXIF properties.
    EXPECT_TRUE(PropertiesOf(JpegWith(QByteArray(), {{0xE1, xmp}}), {kJpgRow}).names.isEmpty());
}

// Damaged JPEG and PDF files: every cut and a table of broken structures read
// only inside the file, end promptly and keep what came before.
TEST(FileProperty, DamagedFilesEndQuietly)
{
    TiffWriter t;
    t.AddDirectory({Text(271, "Maker"), Text(272, "Model")});
    const QByteArray jpeg = JpegWith(t.Block(), {{0xFE, "note"}});
    const QByteArray pdf = PdfWith("/Title (Report) /CreationDate (D:20200102030405)");
    for (int n = 0; n <= jpeg.size(); ++n)
        PropertiesOf(jpeg.left(n), {kJpgRow});
    for (int n = 0; n <= pdf.size(); ++n)
        PropertiesOf(pdf.left(n), {kPdfRow});

    QByteArray badLength = jpeg;
    badLength[4] = char(0xFF); // the APP1 length past the end
    QByteArray shortSegment = jpeg;
    shortSegment[4] = 0;
    shortSegment[5] = 2;
    QByteArray farXref = pdf;
    farXref.replace(pdf.lastIndexOf("startxref\n") + 10, pdf.size() - pdf.lastIndexOf("startxref\n") - 10,
                    "99999999999999999999\n%%EOF\n");
    QByteArray hugeCount = pdf;
    hugeCount.replace("xref\n0 5", "xref\n0 4000000000");
    QByteArray badOffset = pdf;
    badOffset.replace(pdf.indexOf(" 00000 n") - 10, 10, "99999x9999");
    QByteArray xrefStream = pdf;
    xrefStream.replace("xref\n0 5", "7 0 obj\n<< /Type /XRef >>");
    QByteArray infoFar = pdf;
    infoFar.replace("/Info 3 0 R >>", "/Info 3 0 R >>" + QByteArray(300, ' '));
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
        {"PDF trailer more than 255 bytes before the end", infoFar, kPdfRow, {}},
        {"PDF 2.0", "%PDF-2.0" + pdf.mid(8), kPdfRow, {}},
        {"good PDF", pdf, kPdfRow, {"Title", "CreationDate"}},
        {"good JPEG", jpeg, kJpgRow, {"Manufacturer", "Model", "Comments"}},
    };
    for (const auto& c : cases) {
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(PropertiesOf(c.file, {c.row}).names, c.names) << c.what;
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
    ASSERT_TRUE(PlantedScan::RunTool("convert", {"-size", "64x48", "xc:red", path}));
    ASSERT_TRUE(PlantedScan::RunTool(
        "exiftool", {"-q", "-overwrite_original", "-Make=Maker Co", "-Model=Model X", "-Artist=Ann Lee",
                     "-Copyright=(c) Ann", "-Software=Soft 2", "-ImageDescription=A picture", "-DocumentName=Doc",
                     "-PageName=Page 1", "-HostComputer=Host", "-UniqueCameraModel=Unique",
                     "-CameraSerialNumber=SN-1", "-OriginalRawFileName=IMG_0042.CR2",
                     "-DateTimeOriginal=2019:05:01 10:20:30", "-CreateDate=2020:01:02 03:04:05",
                     "-ModifyDate=2021:02:03 04:05:06", "-Comment=A comment", "-XMP-xmp:Rating=4",
                     "-XMP-xmp:CreateDate=2022-03-04T05:06:07", "-XMP-pdf:Producer=Producer 9", path}));
    QByteArray json;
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
    };
    for (const auto& f : fields) {
        ASSERT_TRUE(oracle.contains(f.exiftool)) << f.exiftool;
        EXPECT_EQ(ValueText(p[f.property]), oracle.value(f.exiftool).toVariant().toString()) << f.property;
    }
    EXPECT_EQ(p["Created"].type(), QVariant::DateTime);

    // The XMP packet the JPEG carries, through the XML element reader.
    const int start = bytes.indexOf("<x:xmpmeta");
    const int end = bytes.indexOf("</x:xmpmeta>");
    ASSERT_TRUE(start > 0 && end > start);
    const QString xmp = QString::fromUtf8(bytes.mid(start, end - start));
    Props x;
    AddXmlElementProperty(xmp, "xmp:Rating", "Rating", &x.names, &x.values);
    AddXmlElementProperty(xmp, "xmp:CreateDate", "Created", &x.names, &x.values);
    AddXmlElementProperty(xmp, "pdf:Producer", "Software", &x.names, &x.values);
    EXPECT_EQ(x["Rating"], QVariant(qint32(oracle.value("XMP-xmp:Rating").toInt())));
    EXPECT_EQ(ValueText(x["Created"]), oracle.value("XMP-xmp:CreateDate").toString());
    EXPECT_EQ(x["Software"].toString(), oracle.value("XMP-pdf:Producer").toString());
}

// pdfinfo reads the information dictionary of a PDF written here as we do.
TEST(PdfProperties, MatchPdfinfo)
{
    TOOLKIT_REQUIRE_TOOL("pdfinfo", "poppler-utils");
    const QByteArray pdf = PdfWith("/Producer (Writer \\(test\\) 1.0) /Trapped /False /Title (\\376\\377\\000R\\000\\351)"
                                   " /Author (Ann Lee) /Subject (Figures) /Keywords (a, b)"
                                   " /Creator (Maker) /CreationDate (D:20200102030405+01'00')"
                                   " /ModDate (D:20210203040506Z)");
    QTemporaryDir dir;
    const QString path = dir.filePath("info.pdf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size());
    file.close();
    QByteArray out;
    ASSERT_TRUE(PlantedScan::RunTool("pdfinfo", {"-isodates", "-enc", "UTF-8", path}, &out));
    QMap<QString, QString> oracle;
    for (const QString& line : QString::fromUtf8(out).split('\n')) {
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
    EXPECT_FALSE(p.names.contains("Trapped"));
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
        QByteArray stored;
        QString expected;
    } names[] = {
        {"IMG_0042.CR2", "IMG_0042.CR2"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"..", "__"},
        {"a\x01" "b\\c", "a_b_c"},
        {QByteArray(300, 'n'), QString(128, 'n')},
    };
    QByteArray disk = PlantedScan::RandomBytes(64 * 1024 * (int(std::size(names)) + 1), 7);
    QVector<quint64> sectors;
    for (int i = 0; i < int(std::size(names)); ++i) {
        TiffWriter t;
        t.AddDirectory({Text(271, "Maker"), Text(50827, names[i].stored), {34665, 4, 1, 0, {}}}, -2);
        t.AddDirectory({Text(36868, "2020:01:02 03:04:05")}, -2);
        QByteArray block = t.Block();
        // The EXIF pointer's value: the offset of the second directory.
        uchar pointer[4];
        qToLittleEndian(t.DirectoryAt(1), pointer);
        block.replace(8 + 2 + 12 * 2 + 8, 4, reinterpret_cast<const char*>(pointer), 4);
        const QByteArray jpeg = JpegWith(block);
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
        EXPECT_EQ(e.created, QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::LocalTime)) << i;
        ASSERT_TRUE(entries.value(sectors[i]));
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
