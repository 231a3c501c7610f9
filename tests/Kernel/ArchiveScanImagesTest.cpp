// The device scan with the archive types selected, over real files: the
// archives and office documents of make_archive_fixtures.sh
// (tests/fixtures/archives), with what each archiver's own test and photorec
// said of them recorded beside them in peers.txt; RAR, ZOO and the ZIP kinds
// no tool here writes, made field by field; all planted at known sectors of a
// raw image of random bytes, and the bytes found passed to the archivers'
// checkers. And Debian's ext4 forensics sample, whose deleted
// text2/d-text.docx and d-text.odt are found whole.

#include "ArchiveTestSupport.h"
#include "PlantedScanSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

using namespace ArcTest;
using PlantedScan::Hit;
using PlantedScan::RunTool;
using PlantedScan::ScanBytes;
using namespace ScanTest;

namespace {

QByteArray Fixture(const char* name)
{
    QFile file(QStringLiteral(TEST_SOURCE_DIR "/fixtures/archives/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A ustar archive's length up to its first block that is no header.
quint64 TarLength(const QByteArray& tar)
{
    int at = 0;
    while (at + 512 <= tar.size() && tar.mid(at + 257, 5) == "ustar")
        at += 512 + (tar.mid(at + 124, 11).toInt(nullptr, 8) + 511) / 512 * 512;
    return quint64(at);
}

// What photorec made of a file alone in an image of random bytes.
enum class Photorec {
    Same,   // our size
    ToEnd,  // it carved on past the file (gzip, bzip2 after its first stream, xz, LHA, TAR's closing blocks)
    None,   // no family of its finds it (ARC, LZ4)
};

// The committed files, the row each is found as (-1: none), photorec's answer
// and the checker its found bytes go to (program, then arguments before the file).
const struct {
    const char* file;
    int type;
    Photorec photorec;
    QStringList check;
} kFixtures[] = {
    {"deflated.zip", kZip, Photorec::Same, {"unzip", "-tq"}},
    {"stored-x.zip", kZip, Photorec::Same, {"unzip", "-tq"}},
    {"comment-x.zip", kZip, Photorec::Same, {"unzip", "-tq"}},
    {"book.epub", kEpub, Photorec::Same, {"unzip", "-tq"}},
    {"book-x.epub", kEpub, Photorec::Same, {"unzip", "-tq"}},
    {"letter.docx", kDocx, Photorec::Same, {"unzip", "-tq"}},
    {"sheet.xlsx", kXlsx, Photorec::Same, {"unzip", "-tq"}},
    {"slides.pptx", kPptx, Photorec::Same, {"unzip", "-tq"}},
    {"letter.odt", kLibreOdt, Photorec::Same, {"unzip", "-tq"}},
    {"sheet.ods", kLibreOds, Photorec::Same, {"unzip", "-tq"}},
    {"slides.odp", kLibreOdp, Photorec::Same, {"unzip", "-tq"}},
    {"drawing.odg", kLibreOdg, Photorec::Same, {"unzip", "-tq"}},
    {"files.7z", k7z, Photorec::Same, {"7zz", "t"}},
    {"notes.txt.gz", kGz, Photorec::ToEnd, {"gzip", "-t"}},
    {"named.gz", kGz, Photorec::ToEnd, {"gzip", "-t"}},
    {"two-streams.bz2", kBz2, Photorec::ToEnd, {"bzip2", "-t"}},
    {"broken.bz2", -1, Photorec::ToEnd, {}},
    {"notes.txt.xz", kXz, Photorec::ToEnd, {"xz", "-t"}},
    {"notes.txt.lz4", kLz4, Photorec::None, {"lz4", "-t"}},
    {"checksums.lz4", kLz4, Photorec::None, {"lz4", "-t"}},
    {"files.tar", kTar, Photorec::ToEnd, {"tar", "-tf"}},
    {"files.arj", kArj, Photorec::Same, {}},
    {"files.arc", kArc, Photorec::None, {}},
    {"files.lzh", kLzh, Photorec::ToEnd, {}},
    {"files.cab", kCab, Photorec::Same, {}},
};

struct Made {
    const char* name;
    QByteArray data;
    int type;
};

QVector<Made> MadeArchives()
{
    const QByteArray text = QByteArray("A member of an archive made here. ").repeated(30);
    auto zip = [&](const char* name, QVector<ZipMember> members, int type) {
        return Made{name, Zip(members, true), type};
    };
    const QByteArray plist = "<plist><array><string>numbers</string></array></plist>";
    return {
        {"made.rar", Rar4(text), kRar},
        {"made.zoo", Zoo({text, text.left(100)}), kZoo},
        zip("made.xps", {{"FixedDocSeq.fdseq", text}, {"Documents/1/FixedDoc.fdoc", text}}, kXps),
        zip("made.numbers", {{"Metadata/BuildVersionHistory.plist", plist}, {"Index/Document.iwa", text}}, kNumbers),
        zip("made.idml",
            {{"mimetype", "application/vnd.adobe.indesign-idml-package", false}, {"designmap.xml", text}}, kIdml),
        zip("made.musx", {{"mimetype", "application/vnd.makemusic.notation", false}, {"score.xml", text}}, kMusx),
        zip("made.docx", {{"docProps/app.xml", "<Properties><Application>WPS Office</Application></Properties>"},
                          {"word/document.xml", text}},
            kWpsDocx),
    };
}

struct Planted {
    QByteArray image;
    QVector<Hit> expected;
    QMap<quint64, QStringList> checks; // by sector
};

Planted PlantAll()
{
    Planted p;
    const int kBytes = 4 * 1024 * 1024;
    p.image.resize(kBytes);
    quint32 state = 128;
    for (int i = 0; i < kBytes; i += 4) {
        state = state * 1664525u + 1013904223u;
        memcpy(p.image.data() + i, &state, 4);
    }
    quint64 sector = 64;
    auto plant = [&](const QByteArray& data, int type, quint64 size, const QStringList& check) {
        p.image.replace(int(sector * 512), data.size(), data);
        if (type >= 0) {
            p.expected.append({sector, size, type});
            p.checks.insert(sector, check);
        }
        sector += quint64(data.size() + 511) / 512 + 37;
    };
    for (const auto& f : kFixtures) {
        const QByteArray data = Fixture(f.file);
        EXPECT_FALSE(data.isEmpty()) << f.file;
        plant(data, f.type, f.type == kTar ? TarLength(data) : quint64(data.size()), f.check);
    }
    for (const Made& m : MadeArchives())
        plant(m.data, m.type, quint64(m.data.size()), m.type == kRar || m.type == kZoo ? QStringList() : QStringList{"unzip", "-tq"});
    std::sort(p.expected.begin(), p.expected.end());
    return p;
}

QMap<QString, QStringList> Peers() { return PlantedScan::PeerLines(Fixture("peers.txt")); }

} // namespace

// Every archive row and the ZIP kinds are found at the sector they were
// planted, with their sizes; a bzip2 stream broken in its first block is not.
// The archivers passed every committed file but the broken one; photorec
// names our sizes where it knows the end of a family, and carves on past
// the file where it does not.
TEST(ArchiveScanImages, PlantedInRawBytes)
{
    const Planted p = PlantAll();
    QVector<int> types = ArchiveTypes();
    const QVector<Hit> hits = ScanBytes(p.image, types);
    EXPECT_EQ(hits, p.expected);

    const QMap<QString, QStringList> said = Peers();
    for (const auto& f : kFixtures) {
        SCOPED_TRACE(f.file);
        ASSERT_TRUE(said.contains(QLatin1String(f.file)));
        const QStringList& peer = said[QLatin1String(f.file)];
        const QByteArray data = Fixture(f.file);
        EXPECT_EQ(peer.value(1).toLongLong(), data.size());
        EXPECT_EQ(peer.value(2), f.type >= 0 ? "ok" : "fails");
        bool known = false;
        const quint64 photorec = peer.value(3).toULongLong(&known);
        EXPECT_EQ(known, f.photorec != Photorec::None) << peer.value(3).toStdString();
        if (f.type < 0 || !known)
            continue;
        quint64 ours = 0;
        for (const Hit& h : hits)
            if (h.type == f.type && QByteArray(p.image.constData() + h.sector * 512, data.size()) == data)
                ours = h.size;
        ASSERT_NE(ours, 0u);
        if (f.photorec == Photorec::Same)
            EXPECT_EQ(photorec, ours);
        else
            EXPECT_GT(photorec, ours);
    }
}

// The bytes found pass the checkers of their formats.
TEST(ArchiveScanImages, FoundBytesPassTheirCheckers)
{
    TOOLKIT_REQUIRE_TOOL("unzip", "unzip");
    TOOLKIT_REQUIRE_TOOL("7zz", "7zip");
    TOOLKIT_REQUIRE_TOOL("lz4", "lz4");
    TOOLKIT_REQUIRE_TOOL("bzip2", "bzip2");
    TOOLKIT_REQUIRE_TOOL("xz", "xz-utils");
    const Planted p = PlantAll();
    QVector<QByteArray> contents;
    const QVector<Hit> hits = ScanBytes(p.image, ArchiveTypes(), &contents);
    ASSERT_EQ(hits, p.expected);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (int i = 0; i < hits.size(); ++i) {
        const QStringList check = p.checks.value(hits[i].sector);
        if (check.isEmpty())
            continue;
        QString path = dir.filePath(QStringLiteral("found%1").arg(i));
        // gzip, bzip2, xz and lz4 test only files of their own extension.
        const QString program = check.first();
        if (program == "gzip" || program == "bzip2" || program == "xz" || program == "lz4")
            path += program == "gzip" ? ".gz" : program == "bzip2" ? ".bz2" : "." + program;
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(contents[i]);
        out.close();
        QByteArray said;
        EXPECT_TRUE(RunTool(program, check.mid(1) << path, &said)) << hits[i] << ": " << said.constData();
    }
}

// Debian's ext4 forensics sample: the folder text2 was deleted with its
// documents, whose bytes still stand whole in the free space.
TEST(ArchiveScanImages, ForensicsSampleDeletedDocuments)
{
    const QString packed = QStringLiteral("/usr/share/forensics-samples/fs.ext4.xz");
    const QString originals = QStringLiteral("/usr/share/forensics-samples/original-files/text2/");
    TOOLKIT_REQUIRE(QFileInfo::exists(packed), "the Debian package forensics-samples-ext4 is not installed");
    TOOLKIT_REQUIRE(QFileInfo::exists(originals), "the Debian package forensics-samples-files is not installed");
    QByteArray image;
    ASSERT_TRUE(RunTool(QStringLiteral("xz"), {QStringLiteral("-dc"), packed}, &image));
    QVector<QByteArray> contents;
    const QVector<Hit> hits = ScanBytes(image, ArchiveTypes(), &contents);
    for (const char* name : {"d-text.docx", "d-text.odt"}) {
        QFile file(originals + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        const QByteArray wanted = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5);
        bool found = false;
        for (const QByteArray& c : contents)
            found = found || QCryptographicHash::hash(c, QCryptographicHash::Md5) == wanted;
        EXPECT_TRUE(found) << hits.size() << " archives found, none is text2/" << name;
    }
}
