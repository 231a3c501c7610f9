// The device scan with the document types selected, over real files: the
// documents that LibreOffice, ghostscript, djvulibre and calibre wrote and the
// text files of make_document_fixtures.sh (tests/fixtures/documents), with
// what photorec and file said of each recorded beside them in peers.txt; the
// kinds no tool here writes, made by the compound-file writer and field by
// field, and checked with python3-olefile; all planted at known sectors of a
// raw image of random bytes. And Debian's ext4 forensics sample, whose
// deleted text2/d-text.pdf is found whole.

#include "DocumentTestSupport.h"
#include "PlantedScanSupport.h"

#include "CEntry.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <zlib.h>

#include <algorithm>
#include <memory>

using namespace DocTest;
using namespace ScanTest;
using namespace PlantedScan;

namespace {

const QVector<int> kDocumentTypes{kPpt,  kXls, kDoc,  kVsd, kRpt,  kOle,  kMax,  kMsg,  kPub,    kPdf, kChm,
                                  kLit,  kDjvu, kRb,  kMobi, kAzw, kAzw3, kAzw4, kPrc,  kOne,    kIndd, kPst,
                                  kOst,  kRtf, kXml,  kSvg, kHtm,  kFb2,  kVcproj, kUser, kAi};

QByteArray Gunzip(const QByteArray& packed)
{
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        return QByteArray();
    QByteArray out;
    char buffer[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    z.avail_in = uInt(packed.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, int(sizeof buffer - z.avail_out));
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : QByteArray();
}

QByteArray Fixture(const QString& name)
{
    QFile file(QStringLiteral(TEST_SOURCE_DIR "/fixtures/documents/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray data = file.readAll();
    return name.endsWith(QLatin1String(".gz")) ? Gunzip(data) : data;
}

// The committed fixtures and the row each is found as (-1: none).
const struct {
    const char* file;
    int type;
    const char* fileSays; // how `file -b` begins for it
} kFixtures[] = {
    {"letter.doc", kDoc, "Composite Document File V2 Document"},
    {"sheet.xls", kXls, "Composite Document File V2 Document"},
    {"slides.ppt.gz", kPpt, "Composite Document File V2 Document"},
    {"page.pdf", kPdf, "PDF document"},
    {"updated.pdf", kPdf, "PDF document"},
    {"page.djvu", kDjvu, "DjVu"},
    {"book.mobi", kMobi, "Mobipocket E-book"},
    {"book.azw3", kAzw3, "Mobipocket E-book"},
    {"letter.rtf", kRtf, "Rich Text Format"},
    {"page.htm", kHtm, "HTML document"},
    {"plain.xml", kXml, "XML 1.0 document"},
    {"square.svg", kSvg, "SVG Scalable Vector Graphics image"},
    {"book.fb2", kFb2, "XML 1.0 document"},
    {"tool.vcproj", kVcproj, "XML 1.0 document"},
    {"utf8-mark.xml", kXml, "XML 1.0 document"},
    {"utf16le-mark.xml", kXml, "XML 1.0 document"},
    {"utf16be-mark.xml", kXml, "XML 1.0 document"},
    // Two-byte characters without a mark read as no text at all.
    {"utf16le-bare.xml", -1, "data"},
};

// Made here: the kinds that no tool here writes.
struct Made {
    const char* name;
    QByteArray data;
    int type;
    quint64 size;
    bool compound;
};

QVector<Made> MadeDocuments()
{
    auto ole = [](const char* name, const QVector<CompoundEntry>& entries, int type) {
        const QByteArray f = CompoundFile(entries);
        return Made{name, f, type, quint64(f.size()), true};
    };
    auto streams = [](std::initializer_list<const char*> names) {
        QVector<CompoundEntry> entries;
        for (const char* n : names)
            entries.append({QLatin1String(n), false});
        return entries;
    };
    const QByteArray ai = "%!PS-Adobe-3.0 \n%%Creator: Adobe Illustrator(R) 8.0\n%%BoundingBox: 0 0 10 10\n"
                          "%%EndComments\n0 0 m\n%%Trailer\n%%EOF\n";
    const QByteArray user = "<?xml version=\"1.0\"?>\r\n<VisualStudioUserFile Version=\"9.00\">"
                            "<Configurations/></VisualStudioUserFile>\r\n";
    QByteArray indd = InDesignHeader() + QByteArray(5000, 'i');
    indd.replace(4000, 24, InDesignTrailer());
    return {
        ole("message.msg",
            streams({"__substg1.0_0037001F", "__properties_version1.0", "__nameid_version1.0",
                     "__recip_version1.0_#00000000"}),
            kMsg),
        ole("leaflet.pub", {{"Quill", true}, {"Escher", true}, {"Envelope", false}, {"Contents", false}}, kPub),
        ole("drawing.vsd", streams({"VisioInformation", "VisioDocument"}), kVsd),
        ole("scene.max", streams({"Config", "Scene", "VideoPostQueue"}), kMax),
        ole("report.rpt", streams({"ReportInfo", "Contents"}), kRpt),
        ole("other.ole", streams({"Contents", "Data"}), kOle),
        {"help.chm", CompiledHelp(3, 0x1FE, 3000) + QByteArray(3000 - 0x70, 'c'), kChm, 3000, false},
        {"book.lit", LitBook(3000) + QByteArray(3000 - 0x110, 'l'), kLit, 3000, false},
        {"book.rb", RocketBook("NUVO", 2000) + QByteArray(2000 - 32, 'r'), kRb, 2000, false},
        {"book.azw", Mobipocket(5, 2, true), kAzw, 3152, false},
        {"book.azw4", Mobipocket(4, 3, true), kAzw4, 3152, false},
        {"book.prc", Mobipocket(4, 2, true), kPrc, 3152, false},
        {"notes.one", OneNote(2500) + QByteArray(2500 - 204, 'o'), kOne, 2500, false},
        // Sized in whole 4 KiB pages from the trailer.
        {"layout.indd", indd, kIndd, 4096, false},
        {"mail.pst", OutlookData("SM", 23, 19, 1, 3000) + QByteArray(3000 - 192, 'p'), kPst, 3000, false},
        {"mail.ost", OutlookData("SO", 36, 12, 1, 3000) + QByteArray(3000 - 192, 'p'), kOst, 3000, false},
        {"art.ai", ai, kAi, quint64(ai.size()), false},
        {"tool.vcproj.user", user, kUser, quint64(user.size()), false},
    };
}

} // namespace

// Every row of the document and text detectors is found at least once, at
// the sector it was planted and with its size; photorec finds the fixtures it
// knows with the same sizes, and file names their
// families as found.
TEST(DocumentScanImages, PlantedInRawBytes)
{
    const int kBytes = 4 * 1024 * 1024;
    QByteArray image(kBytes, '\0');
    quint32 state = 2024;
    for (int i = 0; i < kBytes; i += 4) {
        state = state * 1664525u + 1013904223u;
        memcpy(image.data() + i, &state, 4);
    }
    QVector<Hit> planted;
    quint64 sector = 64;
    auto plant = [&](const QByteArray& data, quint64 at) {
        // The rest of the last sector is zero, as a file's slack usually is.
        const int end = int(at * 512) + data.size();
        image.replace(int(at * 512), data.size(), data);
        image.replace(end, (512 - end % 512) % 512, QByteArray((512 - end % 512) % 512, '\0'));
    };
    for (const auto& f : kFixtures) {
        const QByteArray data = Fixture(QLatin1String(f.file));
        ASSERT_FALSE(data.isEmpty()) << f.file;
        plant(data, sector);
        if (f.type >= 0)
            planted.append({sector, quint64(data.size()), f.type});
        sector += quint64(data.size() + 511) / 512 + 29;
    }
    const QVector<Made> made = MadeDocuments();
    for (const Made& m : made) {
        plant(m.data, sector);
        planted.append({sector, m.size, m.type});
        sector += quint64(m.data.size() + 511) / 512 + 29;
    }
    // A text file that ends at the last byte of the source.
    const QByteArray atEnd = Fixture(QStringLiteral("at-end.xml"));
    ASSERT_EQ(atEnd.size(), 1024);
    plant(atEnd, quint64(kBytes - atEnd.size()) / 512);
    planted.append({quint64(kBytes - atEnd.size()) / 512, 1024, kXml});
    std::sort(planted.begin(), planted.end());

    const QVector<Hit> hits = ScanBytes(image, kDocumentTypes);
    EXPECT_EQ(hits, planted);
    QSet<int> rows;
    for (const Hit& h : hits)
        rows.insert(h.type);
    for (int type : kDocumentTypes)
        EXPECT_TRUE(rows.contains(type)) << "row of catalogue type " << type << " never found";

    // The peers' answers recorded beside the fixtures.
    QFile peers(QStringLiteral(TEST_SOURCE_DIR "/fixtures/documents/peers.txt"));
    ASSERT_TRUE(peers.open(QIODevice::ReadOnly));
    QMap<QString, QStringList> said;
    for (const QByteArray& line : peers.readAll().split('\n'))
        if (!line.isEmpty()) {
            const QStringList parts = QString::fromUtf8(line).split(QLatin1Char('|'));
            said.insert(parts.value(0), parts);
        }
    for (const auto& f : kFixtures) {
        QString name = QLatin1String(f.file);
        name.remove(QLatin1String(".gz"));
        ASSERT_TRUE(said.contains(name)) << f.file;
        EXPECT_TRUE(said[name].value(2).startsWith(QLatin1String(f.fileSays))) << f.file << ": "
                                                                                << said[name].value(2).toStdString();
        const QByteArray data = Fixture(QLatin1String(f.file));
        // photorec recovers it whole: so does the scan.
        if (f.type < 0 || said[name].value(1) != QString::number(data.size()))
            continue;
        const bool whole = std::any_of(hits.begin(), hits.end(), [&](const Hit& h) {
            return h.type == f.type && h.size == quint64(data.size());
        });
        EXPECT_TRUE(whole) << f.file;
    }

    // The compound files made here are compound files to python3-olefile.
    QByteArray check;
    TOOLKIT_REQUIRE(
        RunTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import olefile")}, &check),
        "python3-olefile is not installed: the compound files made here are not checked");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Made& m : made) {
        if (!m.compound)
            continue;
        const QString path = dir.filePath(QLatin1String(m.name));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(m.data);
        out.close();
        QByteArray listing;
        EXPECT_TRUE(RunTool(QStringLiteral("/usr/bin/python3"),
                            {QStringLiteral("-c"),
                             QStringLiteral("import olefile, sys\n"
                                            "o = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)\n"
                                            "print('\\n'.join('/'.join(e) for e in o.listdir(True, True)))"),
                             path},
                            &listing))
            << m.name << listing.constData();
    }
}

// Debian's ext4 forensics sample: the folder text2 was deleted with its PDF,
// whose bytes still stand in the free space and are found whole.
TEST(DocumentScanImages, ForensicsSampleDeletedPdf)
{
    const QString packed = QStringLiteral("/usr/share/forensics-samples/fs.ext4.xz");
    const QString original = QStringLiteral("/usr/share/forensics-samples/original-files/text2/d-text.pdf");
    TOOLKIT_REQUIRE(QFileInfo::exists(packed) && QFileInfo::exists(original),
                    "forensics-samples-ext4 and forensics-samples-files are needed");
    QByteArray image;
    ASSERT_TRUE(RunTool(QStringLiteral("xz"), {QStringLiteral("-dc"), packed}, &image));
    QFile file(original);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray wanted = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5);
    QVector<QByteArray> contents;
    const QVector<Hit> hits = ScanBytes(image, {kPdf}, &contents);
    const bool found = std::any_of(contents.begin(), contents.end(), [&](const QByteArray& c) {
        return QCryptographicHash::hash(c, QCryptographicHash::Md5) == wanted;
    });
    EXPECT_TRUE(found) << hits.size() << " PDFs found, none is text2/d-text.pdf";
}
