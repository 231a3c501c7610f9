// The archive detectors on archives written here field by field: every kind
// built on ZIP mapped to its catalogue row, with and without Info-ZIP's local
// extra field; the member orders of the notes kind; the end-record, size and
// walk edge cases of ZIP, RAR, gzip, TAR, LZ4, CAB and ZOO.

#include "ArchiveTestSupport.h"

#include "Core/Bzip2StreamWalker.h"

#include <QFile>
#include <QMap>

using namespace DocTest;
using namespace ArcTest;

namespace {

const QByteArray kText = QByteArray("The quick brown fox jumps over the lazy dog. ").repeated(40);

QByteArray Meta(const char* generator)
{
    return QByteArray("<?xml version=\"1.0\"?><office:document-meta><office:meta><meta:generator>") + generator
           + "</meta:generator></office:meta></office:document-meta>";
}

QByteArray AppXml(const char* application)
{
    return QByteArray("<?xml version=\"1.0\"?><Properties><Application>") + application
           + "</Application></Properties>";
}

ZipMember Member(const char* name, const QByteArray& data = kText, bool deflated = true)
{
    return {QByteArray(name), data, deflated};
}

ZipMember MimeType(const char* type) { return Member("mimetype", QByteArray(type), false); }

QByteArray Plist(const char* kind)
{
    return QByteArray("<?xml version=\"1.0\"?><plist><array><string>") + kind + "</string></array></plist>";
}

// The found files of one archive planted at sector 3 of a source of random bytes.
QVector<Source::Found> ScanPlanted(const QByteArray& archive, KernelEdition edition = KernelEdition::Editor,
                                   int at = 3 * int(kSector))
{
    Source source(int((at + archive.size()) / int(kSector)) + 8);
    quint32 state = 77;
    for (char& c : source.bytes) {
        state = state * 1103515245u + 12345u;
        c = char(state >> 24);
    }
    source.Put(at, archive);
    return Scan(source, ArchiveTypes(edition == KernelEdition::Recovery), {}, edition);
}

struct ZipKind {
    const char* what;
    QVector<ZipMember> members;
    int type;
};

QVector<ZipKind> ZipKinds()
{
    return {
        {"plain", {Member("readme.txt"), Member("src/main.c")}, kZip},
        {"Word", {Member("[Content_Types].xml"), Member("word/document.xml")}, kDocx},
        {"Excel", {Member("[Content_Types].xml"), Member("xl/workbook.xml")}, kXlsx},
        {"PowerPoint", {Member("[Content_Types].xml"), Member("ppt/presentation.xml")}, kPptx},
        {"Word by WPS",
         {Member("docProps/app.xml", AppXml("WPS Office_11.2.0")), Member("word/document.xml")},
         kWpsDocx},
        {"Excel by WPS", {Member("xl/workbook.xml"), Member("docProps/app.xml", AppXml("WPS Spreadsheets"))}, kWpsXlsx},
        {"PowerPoint by WPS",
         {Member("ppt/presentation.xml"), Member("docProps/app.xml", AppXml("WPS Presentation"))},
         kWpsPptx},
        {"Word by Microsoft",
         {Member("docProps/app.xml", AppXml("Microsoft Office Word")), Member("word/document.xml")},
         kDocx},
        {"XPS", {Member("FixedDocSeq.fdseq"), Member("Documents/1/FixedDoc.fdoc")}, kXps},
        {"OpenOffice text",
         {MimeType("application/vnd.oasis.opendocument.text"), Member("meta.xml", Meta("OpenOffice.org/3.2"))},
         kOdt},
        {"OpenOffice drawing", {MimeType("application/vnd.oasis.opendocument.graphics")}, kOdg},
        {"OpenOffice presentation", {MimeType("application/vnd.oasis.opendocument.presentation")}, kOdp},
        {"OpenOffice spreadsheet", {MimeType("application/vnd.oasis.opendocument.spreadsheet")}, kOds},
        {"OpenOffice database", {MimeType("application/vnd.oasis.opendocument.base")}, kOdb},
        {"OpenOffice formula", {MimeType("application/vnd.oasis.opendocument.formula")}, kOdf},
        {"LibreOffice text",
         {MimeType("application/vnd.oasis.opendocument.text"),
          Member("meta.xml", Meta("LibreOffice/7.4.7.2$Linux_X86_64"))},
         kLibreOdt},
        {"LibreOffice drawing",
         {MimeType("application/vnd.oasis.opendocument.graphics"), Member("meta.xml", Meta("LibreOffice/7.4"))},
         kLibreOdg},
        {"LibreOffice presentation",
         {MimeType("application/vnd.oasis.opendocument.presentation"), Member("meta.xml", Meta("LibreOffice/7.4"))},
         kLibreOdp},
        {"LibreOffice spreadsheet",
         {MimeType("application/vnd.oasis.opendocument.spreadsheet"), Member("meta.xml", Meta("LibreOffice/7.4"))},
         kLibreOds},
        {"LibreOffice database",
         {MimeType("application/vnd.oasis.opendocument.base"), Member("meta.xml", Meta("LibreOffice/7.4"))},
         kLibreOdb},
        {"LibreOffice formula",
         {MimeType("application/vnd.oasis.opendocument.formula"), Member("Obj/meta.xml", Meta("LibreOffice/7.4"))},
         kLibreOdf},
        {"unknown OpenDocument kind", {MimeType("application/vnd.oasis.opendocument.chart")}, kZip},
        {"Finale", {MimeType("application/vnd.makemusic.notation"), Member("score.dat")}, kMusx},
        {"InDesign markup",
         {MimeType("application/vnd.adobe.indesign-idml-package"), Member("designmap.xml", Meta("x"))},
         kIdml},
        {"EPUB", {MimeType("application/epub+zip"), Member("OEBPS/content.opf")}, kEpub},
        {"EPUB after Word members",
         {Member("word/document.xml"), Member("xl/a.xml"), MimeType("application/epub+zip")},
         kEpub},
        {"EPUB after a meta file", {Member("meta.xml", Meta("LibreOffice")), MimeType("application/epub+zip")}, kEpub},
        {"EPUB after PowerPoint members", {Member("ppt/slide1.xml"), MimeType("APPLICATION/EPUB+ZIP")}, kEpub},
        {"Pages", {Member("Metadata/BuildVersionHistory.plist", Plist("pages")), Member("Index/Document.iwa")}, kPages},
        {"Numbers",
         {Member("Metadata/BuildVersionHistory.plist", Plist("numbers")), Member("Index/Document.iwa")},
         kNumbers},
        {"Keynote", {Member("Metadata/BuildVersionHistory.plist", Plist("keynote"), false)}, kKey},
        {"an empty mimetype member", {Member("mimetype", QByteArray()), Member("word/document.xml")}, kDocx},
    };
}

} // namespace

// Each kind is found as its row, made with and without the local extra
// field that Info-ZIP writes, stored and deflated alike.
TEST(ArchiveDetectors, ZipKindsMapToTheirRows)
{
    for (const ZipKind& kind : ZipKinds())
        for (bool extra : {false, true}) {
            SCOPED_TRACE(std::string(kind.what) + (extra ? ", Info-ZIP extra field" : ", no extra field"));
            const QByteArray zip = Zip(kind.members, extra, "a comment");
            EXPECT_EQ(ScanPlanted(zip), (QVector<Source::Found>{{unsigned(kind.type), 3, quint64(zip.size())}}));
        }
}

// The notes kind of the recovery program: a member named note.note* after
// pageIdInfo.dat, while no earlier member made it another kind. The editor's
// catalogue has no such row, and calls it a plain ZIP.
TEST(ArchiveDetectors, NotesKindByMemberOrder)
{
    const struct {
        const char* what;
        QVector<ZipMember> members;
        int recovery;
        int editor;
    } cases[] = {
        {"page ids, then the note", {Member("pageIdInfo.dat"), Member("note.note")}, kSdocx, kZip},
        {"page ids, then a numbered note", {Member("media/a.png"), Member("pageIdInfo.dat"), Member("note.note2")},
         kSdocx, kZip},
        {"the note first", {Member("note.note"), Member("pageIdInfo.dat")}, kZip, kZip},
        {"a Word member first", {Member("word/document.xml"), Member("pageIdInfo.dat"), Member("note.note")}, kDocx,
         kDocx},
        {"Word members after the note", {Member("pageIdInfo.dat"), Member("note.note"), Member("word/a.xml")},
         kSdocx, kDocx},
        {"LibreOffice meta after the note",
         {Member("pageIdInfo.dat"), Member("note.note"), Member("meta.xml", Meta("LibreOffice"))}, kSdocx, kZip},
        {"an empty page-id member", {Member("pageIdInfo.dat", QByteArray()), Member("note.note")}, kZip, kZip},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray zip = Zip(c.members, true);
        EXPECT_EQ(ScanPlanted(zip, KernelEdition::Recovery),
                  (QVector<Source::Found>{{unsigned(c.recovery), 3, quint64(zip.size())}}));
        EXPECT_EQ(ScanPlanted(zip, KernelEdition::Editor),
                  (QVector<Source::Found>{{unsigned(c.editor), 3, quint64(zip.size())}}));
    }
}

// The end record: found from the sector that holds its signature's last
// byte, also when it begins in the sector before; offsets that put the start
// before the source or off a sector boundary, a directory walk that
// overshoots its size, and a comment running past the source.
TEST(ArchiveDetectors, ZipEndRecordEdges)
{
    // A stored pad member of n bytes moves the end record by n.
    auto padded = [](int n) { return Zip({Member("pad.bin", QByteArray(n, 'p'), false), Member("a.txt")}, false); };
    const int base = padded(0).indexOf("PK\x05\x06");
    for (int before : {1, 2, 3}) {
        SCOPED_TRACE(before);
        const QByteArray crossing = padded(((int(kSector) - before) - base % int(kSector) + int(kSector)) % int(kSector));
        ASSERT_EQ(crossing.indexOf("PK\x05\x06") % int(kSector), int(kSector) - before);
        EXPECT_EQ(ScanPlanted(crossing), (QVector<Source::Found>{{kZip, 3, quint64(crossing.size())}}));
    }
    // Anywhere in the sector, on either side of the search's 32-byte steps.
    for (int at : {0, 1, 30, 31, 32, 33, 63, 64, 250, 479, 480, 481, 505, 507, 508}) {
        SCOPED_TRACE(at);
        const QByteArray z = padded(((at - base % int(kSector)) + int(kSector)) % int(kSector));
        ASSERT_EQ(z.indexOf("PK\x05\x06") % int(kSector), at);
        EXPECT_EQ(ScanPlanted(z), (QVector<Source::Found>{{kZip, 3, quint64(z.size())}}));
    }

    const QByteArray zip = Zip({Member("a.txt"), Member("b.txt")}, false);
    const int endRecord = zip.indexOf("PK\x05\x06");
    auto patched = [&](int at, quint32 value) {
        QByteArray z = zip;
        PutLe32(&z, endRecord + at, value);
        return z;
    };
    const quint32 directorySize = quint32(zip.size() - 22) - quint32(zip.indexOf("PK\x01\x02"));
    const quint32 offset = quint32(endRecord) - directorySize;
    ASSERT_EQ(ScanPlanted(zip), (QVector<Source::Found>{{kZip, 3, quint64(zip.size())}}));
    // Offset + size past 32 bits: the start would lie 4 GiB before the end record.
    EXPECT_TRUE(ScanPlanted(patched(16, quint32(0x100000000ull - directorySize + offset))).isEmpty());
    // An offset that puts the start before the first byte of the source.
    EXPECT_TRUE(ScanPlanted(patched(16, offset + 4 * kSector)).isEmpty());
    // Off a sector boundary.
    EXPECT_TRUE(ScanPlanted(patched(16, offset + 1)).isEmpty());

    // A directory walk that overshoots: one entry's name 1 byte longer.
    QByteArray overshoot = zip;
    const int entry = zip.indexOf("PK\x01\x02");
    overshoot[entry + 28] = char(overshoot[entry + 28] + 1);
    EXPECT_TRUE(ScanPlanted(overshoot).isEmpty());
    // A directory that does not begin with an entry.
    QByteArray noEntry = zip;
    noEntry[entry + 2] = 9;
    EXPECT_TRUE(ScanPlanted(noEntry).isEmpty());

    // A comment length past the end of the source: the file ends with the source.
    QByteArray atEnd = padded((int(kSector) - padded(0).size() % int(kSector)) % int(kSector));
    ASSERT_EQ(atEnd.size() % int(kSector), 0);
    atEnd[atEnd.size() - 2] = char(0xFF);
    atEnd[atEnd.size() - 1] = char(0xFF);
    Source source(3 + atEnd.size() / int(kSector));
    source.Put(3 * int(kSector), atEnd);
    EXPECT_EQ(Scan(source, {kZip}), (QVector<Source::Found>{{kZip, 3, quint64(atEnd.size())}}));
}

namespace {

// A source of zeros but for the pieces put into it, as large as it is told.
struct SparseSource : FileTypesBase {
    quint64 size = 0;
    QMap<quint64, QByteArray> pieces;
    QVector<Source::Found> found;
    bool Read(quint64 offset, quint32 length, char* buffer, bool* failed) override
    {
        *failed = offset > size || length > size - offset;
        memset(buffer, 0, length);
        for (auto it = pieces.begin(); it != pieces.end(); ++it)
            for (int i = 0; i < it.value().size(); ++i)
                if (it.key() + quint64(i) >= offset && it.key() + quint64(i) < offset + length)
                    buffer[it.key() + quint64(i) - offset] = it.value()[i];
        return true;
    }
    void ReportFile(unsigned index, quint64 sector, quint64 fileSize, const quint64*, const QString&,
                    const QDateTime&) override
    {
        found.append({index, sector, fileSize});
    }
};

} // namespace

// An archive just under 4 GiB up to its end record, whose comment takes it
// past 4 GiB: its size is not wrapped round to a few bytes.
TEST(ArchiveDetectors, ZipSizePast32Bits)
{
    const QByteArray name("a.txt");
    const QByteArray entry = QByteArray("PK\x01\x02", 4) + Le16(20) + Le16(20) + Le16(0) + Le16(0) + Le32(0)
                             + Le32(0x12345678) + Le32(100) + Le32(100) + Le16(quint32(name.size())) + Le16(0) + Le16(0)
                             + Le16(0) + Le16(0) + Le32(0) + Le32(0) + name;
    const quint64 endRecord = (quint64(1) << 32) - 512;
    const quint64 directory = endRecord - quint64(entry.size());
    SparseSource source;
    source.size = (quint64(1) << 32) + 4096;
    source.pieces.insert(directory, entry);
    source.pieces.insert(endRecord, QByteArray("PK\x05\x06", 4) + Le16(0) + Le16(0) + Le16(1) + Le16(1)
                                        + Le32(quint32(entry.size())) + Le32(quint32(directory)) + Le16(600));
    FileTypes engine(KernelEdition::Editor);
    engine.BeginScan(&source, source.size, kSector, {kZip});
    // The directory stands in the sector before the end record's.
    char sector[kSector];
    bool failed = false;
    for (quint64 s = endRecord / kSector - 1; s <= endRecord / kSector; ++s) {
        source.Read(s * kSector, kSector, sector, &failed);
        ASSERT_TRUE(engine.ScanSector(s, sector));
    }
    EXPECT_EQ(source.found, (QVector<Source::Found>{{kZip, 0, endRecord + 22 + 600}}));
}

// Archives walked from their first header.
TEST(ArchiveDetectors, WalkedArchives)
{
    const QByteArray data = kText.left(700);
    QByteArray rar5 = Rar4(data);
    rar5.replace(0, 8, QByteArray("Rar!\x1A\x07\x01\x00", 8));
    QByteArray rarNoEnd = Rar4(data, 0x7C);
    QByteArray rarEmptyHead = Rar4(data);
    rarEmptyHead[7 + 5] = 0;
    rarEmptyHead[7 + 6] = 0;
    QByteArray zooLoop = Zoo({data});
    PutLe32(&zooLoop, 34 + 6, 34);
    const QByteArray zoo = Zoo({data, kText.left(300)});

    const struct {
        const char* what;
        QByteArray archive;
        QVector<Source::Found> found;
    } cases[] = {
        {"RAR before version 5", Rar4(data), {{kRar, 3, quint64(Rar4(data).size())}}},
        {"RAR 5", rar5, {}},
        {"RAR without its end block", rarNoEnd, {}},
        {"RAR with a head of size 0", rarEmptyHead, {}},
        {"ZOO", zoo, {{kZoo, 3, quint64(zoo.size())}}},
        {"ZOO whose entry names itself next", zooLoop, {}},
        // The methods 2 to 11 begin an ARC archive, others not.
        {"ARC, method 2", Arc(data, 2), {{kArc, 3, 29 + 700 + 2}}},
        {"ARC, method 11", Arc(data, 11), {{kArc, 3, 29 + 700 + 2}}},
        {"ARC, method 1", Arc(data, 1), {}},
        {"ARC, method 12", Arc(data, 12), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ScanPlanted(c.archive), c.found);
    }
}

// gzip members of up to 48 bytes are left to the screen-recording row; a
// name and a comment are stepped over; a wrong length field is no member.
TEST(ArchiveDetectors, GzipMembers)
{
    auto member = [](const QByteArray& data, quint8 flags, const QByteArray& fields) {
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
        return QByteArray("\x1F\x8B\x08", 3) + QByteArray(1, char(flags)) + Le32(0) + QByteArray("\x00\x03", 2) + fields
               + RawDeflate(data) + Le32(crc) + Le32(quint32(data.size()));
    };
    const QByteArray tiny = member("hi", 0, {});
    ASSERT_LE(tiny.size(), 48);
    const QByteArray named = member(kText, 0x18, QByteArray("notes.txt\0a comment\0", 20));
    QByteArray wrongLength = named;
    PutLe32(&wrongLength, wrongLength.size() - 4, quint32(kText.size() + 1));
    const QByteArray extra = member(kText, 0x06, Le16(6) + QByteArray("AB\x02\x00xy", 6) + Le16(0xBEEF));
    const struct {
        const char* what;
        QByteArray member;
        bool found;
    } cases[] = {
        {"48 bytes or fewer", tiny, false},
        {"a name and a comment", named, true},
        {"an extra field and a header CRC", extra, true},
        {"a length field that does not match", wrongLength, false},
        {"a reserved flag", member(kText, 0x20, {}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QVector<Source::Found> expected =
            c.found ? QVector<Source::Found>{{kGz, 3, quint64(c.member.size())}} : QVector<Source::Found>{};
        EXPECT_EQ(ScanPlanted(c.member), expected);
    }
}

namespace {

QByteArray TarHeader(const char* name, quint32 size, bool ustar)
{
    QByteArray h(512, '\0');
    h.replace(0, int(strlen(name)), name);
    h.replace(100, 8, QByteArray("0000644\0", 8));
    h.replace(124, 12, QByteArray::number(size, 8).rightJustified(11, '0') + '\0');
    if (ustar)
        h.replace(257, 8, QByteArray("ustar\0" "00", 8));
    return h;
}

QByteArray TarMember(const char* name, const QByteArray& data, bool ustar = true)
{
    QByteArray m = TarHeader(name, quint32(data.size()), ustar) + data;
    return m + QByteArray((512 - data.size() % 512) % 512, '\0');
}

struct SectorSource : FileTypesBase {
    QByteArray bytes;
    QVector<Source::Found> found;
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
        found.append({index, sector, size});
    }
};

QVector<Source::Found> ScanWithSectors(const QByteArray& bytes, unsigned sectorSize, const QVector<int>& types)
{
    SectorSource source;
    source.bytes = bytes;
    FileTypes engine(KernelEdition::Editor);
    engine.BeginScan(&source, quint64(bytes.size()), sectorSize, types);
    for (quint64 s = 0; s < quint64(bytes.size()) / sectorSize; ++s)
        EXPECT_TRUE(engine.ScanSector(s, bytes.constData() + s * sectorSize));
    return source.found;
}

} // namespace

// TAR: sized by its headers up to the first block that is none; without a
// "ustar" header it is not reported; in sectors of 4096 bytes the next header
// is found in the same sector as the data before it.
TEST(ArchiveDetectors, TarArchives)
{
    const QByteArray tar = TarMember("a.txt", kText.left(100)) + TarMember("b.txt", kText.left(1500))
                           + TarMember("c.txt", QByteArray());
    const QByteArray old = TarMember("a.txt", kText.left(100), false) + TarMember("b.txt", kText.left(600), false);
    QByteArray tail(1024, '\0');
    EXPECT_EQ(ScanPlanted(tar + tail), (QVector<Source::Found>{{kTar, 3, quint64(tar.size())}}));
    EXPECT_TRUE(ScanPlanted(old + tail).isEmpty());
    // A size field with blanks before its digits; one with a letter is no header.
    QByteArray blanks = TarMember("a.txt", kText.left(100));
    blanks.replace(124, 12, QByteArray("    0000144 "));
    EXPECT_EQ(ScanPlanted(blanks + tail), (QVector<Source::Found>{{kTar, 3, quint64(blanks.size())}}));
    QByteArray letter = blanks;
    letter[130] = '9';
    EXPECT_TRUE(ScanPlanted(letter + tail).isEmpty());

    QByteArray large(4096 * 4, '\x5A');
    // The second member's data runs on into the next sector; the third header
    // shares a sector with data before it.
    const QByteArray packed = TarMember("a", kText.left(700)) + TarMember("b", kText.repeated(3).left(5000))
                              + TarMember("c", "x");
    large.replace(4096, packed.size(), packed);
    large.replace(4096 + packed.size(), 1024, QByteArray(1024, '\0'));
    EXPECT_EQ(ScanWithSectors(large, 4096, {kTar}), (QVector<Source::Found>{{kTar, 1, quint64(packed.size())}}));
}

// An LHA archive's first header may name any of the methods; its walk does
// not decompress.
TEST(ArchiveDetectors, LhaMethods)
{
    QFile file(QStringLiteral(TEST_SOURCE_DIR "/fixtures/archives/files.lzh"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray archive = file.readAll();
    ASSERT_EQ(archive.mid(2, 5), QByteArray("-lh5-"));
    const QVector<Source::Found> found = ScanPlanted(archive);
    ASSERT_EQ(found.size(), 1);
    for (const char* method : {"-lh0-", "-lh7-", "-lhd-", "-lzs-", "-lz4-", "-lh8-"}) {
        SCOPED_TRACE(method);
        QByteArray other = archive;
        other.replace(2, 5, method);
        EXPECT_EQ(ScanPlanted(other), strcmp(method, "-lh8-") == 0 ? QVector<Source::Found>{} : found);
    }
}

// LZ4 frames: block checksums add 4 bytes per block, the content checksum 4
// after the end mark; skippable frames count; anything else ends the walk.
TEST(ArchiveDetectors, Lz4Frames)
{
    auto frame = [](quint8 flags, const QVector<int>& blocks) {
        QByteArray f = Le32(0x184D2204) + QByteArray(1, char(flags)) + QByteArray("\x40", 1);
        if (flags & 8)
            f += Le32(1234) + Le32(0);
        f += QByteArray(1, '\x55');
        for (int b : blocks) {
            f += Le32(0x80000000u | quint32(b)) + QByteArray(b, 'd');
            if (flags & 0x10)
                f += Le32(0xC0FFEE);
        }
        f += Le32(0);
        if (flags & 4)
            f += Le32(0xABCDEF);
        return f;
    };
    const QByteArray checksums = frame(0x74, {300, 200});
    ASSERT_EQ(checksums.size(), 7 + 4 + 300 + 4 + 4 + 200 + 4 + 4 + 4);
    const QByteArray skippable = Le32(0x184D2A5F) + Le32(10) + QByteArray(10, 's');
    const QByteArray firstSkippable = Le32(0x184D2A50) + Le32(10) + QByteArray(10, 's');
    QByteArray badVersion = frame(0x60, {100});
    badVersion[4] = char(0xA0);
    const struct {
        const char* what;
        QByteArray data;
        quint64 size;
    } cases[] = {
        {"block and content checksums", checksums, quint64(checksums.size())},
        {"content size, no checksums", frame(0x48, {400}), quint64(frame(0x48, {400}).size())},
        {"a skippable frame, then a frame", skippable + frame(0x64, {50}), quint64(18 + frame(0x64, {50}).size())},
        {"the first skippable magic", firstSkippable + frame(0x64, {50}), quint64(18 + frame(0x64, {50}).size())},
        {"two frames", frame(0x64, {50}) + frame(0x60, {20}), quint64(frame(0x64, {50}).size() + frame(0x60, {20}).size())},
        {"a wrong version", badVersion, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QVector<Source::Found> expected =
            c.size ? QVector<Source::Found>{{kLz4, 3, c.size}} : QVector<Source::Found>{};
        EXPECT_EQ(ScanPlanted(c.data + QByteArray(16, '\0')), expected);
    }
}

// Cabinets: the size field, or the block appended after the cabinet that a
// 20-byte header reserve names, summed in 64 bits and cut at the source.
TEST(ArchiveDetectors, Cabinets)
{
    auto cab = [](quint32 size, bool reserve, quint32 at44, quint32 at48) {
        QByteArray h = QByteArray("MSCF", 4) + Le32(0) + Le32(size) + Le32(0) + Le32(44 + (reserve ? 24 : 0)) + Le32(0)
                       + Le16(0x0103) + Le16(1) + Le16(1) + Le16(reserve ? 4 : 0) + Le16(0) + Le16(0);
        if (reserve)
            h += Le32(20) + Le32(0) + Le32(at44) + Le32(at48) + QByteArray(8, '\0');
        return h + QByteArray(int(size) - h.size(), 'c');
    };
    const struct {
        const char* what;
        QByteArray data;
        quint64 size;
    } cases[] = {
        {"plain", cab(600, false, 0, 0), 600},
        {"signed, its block appended", cab(600, true, 600, 300) + QByteArray(300, 's'), 900},
        {"a reserve naming a place inside the cabinet", cab(600, true, 500, 300), 600},
        {"a block sum past 32 bits, cut at the source", cab(600, true, 0xFFFFFFFF, 1), 13 * 512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Source source(16);
        source.Put(3 * int(kSector), c.data);
        EXPECT_EQ(Scan(source, {kCab}), (QVector<Source::Found>{{kCab, 3, c.size}}));
    }
}

// The bzip2 walker alone over a real two-stream file handed in pieces of
// every small size: both streams end where bzip2 ends them.
TEST(ArchiveDetectors, Bzip2WalkerInPieces)
{
    QFile file(QStringLiteral(TEST_SOURCE_DIR "/fixtures/archives/two-streams.bz2"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    const int second = data.indexOf("BZh", 4);
    ASSERT_GT(second, 0);
    for (int piece : {1, 3, 7, 64, 512, data.size()}) {
        SCOPED_TRACE(piece);
        Bzip2StreamWalker walker;
        quint64 firstEnd = 0;
        for (int at = 0; at < data.size(); at += piece) {
            ASSERT_EQ(walker.Feed(reinterpret_cast<const unsigned char*>(data.constData()) + at,
                                  quint64(qMin(piece, data.size() - at))),
                      Bzip2StreamWalker::Result::NeedInput);
            if (!firstEnd)
                firstEnd = walker.LastStreamEnd();
        }
        // Pieces shorter than the second stream show where the first one ended.
        if (piece < data.size() - second) {
            EXPECT_EQ(firstEnd, quint64(second));
        }
        EXPECT_EQ(walker.LastStreamEnd(), quint64(data.size()));
        EXPECT_TRUE(walker.AtStreamBoundary());
        const unsigned char junk[8] = {'B', 'Z', 'x', 0, 0, 0, 0, 0};
        EXPECT_EQ(walker.Feed(junk, sizeof junk), Bzip2StreamWalker::Result::Error);
    }

    // Through the scan: both streams, followed by random bytes; a stream
    // broken in its first block is not reported.
    EXPECT_EQ(ScanPlanted(data), (QVector<Source::Found>{{kBz2, 3, quint64(data.size())}}));
    QFile broken(QStringLiteral(TEST_SOURCE_DIR "/fixtures/archives/broken.bz2"));
    ASSERT_TRUE(broken.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ScanPlanted(broken.readAll()).isEmpty());
}
