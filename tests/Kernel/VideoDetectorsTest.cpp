// The video and multimedia rows' detect functions over containers written box
// by box in memory: where a walk ends, the kind it names, files in two
// pieces, streams followed across sectors, and files that end exactly where
// the source ends.

#include "DocumentTestSupport.h"

#include <zlib.h>

#include <gtest/gtest.h>

using namespace DocTest;

namespace {

enum {
    kCdr = 8, kAsf = 31, kAvi = 32, kFli = 33, kFlc = 34, kFlv = 35, kMkv = 36, kMpeg = 37, kMts = 39, kMxf = 40,
    kRm = 42, kRmvb = 43, kWmv = 44, kRa = 55, kWav = 56, kWma = 57, k3g2 = 59, kMov = 73, kMp4 = 74, kAep = 119,
    kM2v = 130, k4xm = 136, k4xa = 137, kFbr = 147, kCr3 = 165, kWebm = 188, kHeic = 189,
    kAni = 4, kRiffMpeg = 38, kJp2 = 64, kJpa = 65, kJpm = 66, kJpx = 67, kCmx = 134,
};

const QVector<int> kVideoTypes{4, 38, 64, 65, 66, 67, 134, 135, kCdr, kAsf, kAvi, kFli, kFlc, kFlv, kMkv, kMpeg, kMts, kMxf, kRm, kRmvb, kWmv,
                               kRa,  kWav, kWma, k3g2, kMov, kMp4, kAep, kM2v, k4xm, k4xa, kFbr, kCr3, kWebm, kHeic};

QByteArray Be16(quint32 v) { return Be32(v).right(2); }
QByteArray Be64(quint64 v) { return Be32(quint32(v >> 32)) + Be32(quint32(v)); }

QByteArray Box(const char* type, const QByteArray& payload) { return Be32(quint32(payload.size() + 8)) + type + payload; }
QByteArray Ftyp(const char* major, const QByteArray& compatible = "isom")
{
    return Box("ftyp", QByteArray(major, 4) + Be32(0x200) + compatible);
}

// Scans sectors of the bytes planted at the sector given, in a source of
// that many sectors filled with 'r' (no box, chunk or element type).
QVector<Source::Found> ScanIn(const QByteArray& bytes, int sector, int sectors,
                              KernelEdition edition = KernelEdition::Recovery)
{
    Source source(sectors, 'r');
    source.Put(sector * int(kSector), bytes);
    return Scan(source, kVideoTypes, {}, edition);
}

// A source whose reports keep their data runs.
struct RunSource : Source {
    using Source::Source;
    void ReportFile(unsigned index, quint64 sector, quint64 size, const quint64* runs, const QString& name,
                    const QDateTime& created) override
    {
        Source::ReportFile(index, sector, size, runs, name, created);
        QVector<quint64> r;
        for (quint64 i = 0; runs && i < runs[0]; ++i)
            r << runs[1 + 2 * i] << runs[2 + 2 * i];
        pieces.append(r);
    }
    QVector<QVector<quint64>> pieces;
};

} // namespace

// One-piece ISO media files: the brand names the kind, a file without 'ftyp'
// is a QuickTime movie, the walk ends at the first unknown box; "heic" is an
// image in the recovery program's catalogue, as a major brand in either case
// or among the compatible brands of a "mif1" file.
TEST(VideoDetectors, IsoMediaInOnePiece)
{
    const QByteArray moov = Box("moov", QByteArray(300, 'm'));
    const QByteArray mdat = Box("mdat", QByteArray(2000, 'd'));
    const QByteArray meta = Box("meta", QByteArray(200, 'i'));
    const QByteArray wideMdat = Be32(1) + "mdat" + Be64(16 + 1000) + QByteArray(1000, 'd');
    const struct {
        const char* name;
        QByteArray bytes;
        KernelEdition edition;
        int type; // -1: none
        quint64 size;
    } cases[] = {
        {"mp4", Ftyp("isom") + moov + mdat, KernelEdition::Recovery, kMp4, 0},
        {"media data first", Ftyp("mp42") + Box("free", "") + mdat + moov, KernelEdition::Editor, kMp4, 0},
        {"brand in capitals", Ftyp("3G2A") + moov + mdat, KernelEdition::Editor, k3g2, 0},
        {"Canon", Ftyp("crx ") + moov + Box("uuid", QByteArray(40, 'u')) + mdat, KernelEdition::Editor, kCr3, 0},
        {"no ftyp", Box("wide", "") + mdat + moov, KernelEdition::Editor, kMov, 0},
        {"64-bit box size", Ftyp("isom") + moov + wideMdat, KernelEdition::Editor, kMp4, 0},
        {"unknown brand", Ftyp("zzzz") + moov + mdat, KernelEdition::Editor, -1, 0},
        {"heic", Ftyp("heic", "mif1heic") + meta + mdat, KernelEdition::Recovery, kHeic, 0},
        {"HEIC", Ftyp("HEIC", "mif1") + meta + mdat, KernelEdition::Recovery, kHeic, 0},
        {"mif1 compatible with heic", Ftyp("mif1", "mif1heic") + meta + mdat, KernelEdition::Recovery, kHeic, 0},
        {"mif1 alone", Ftyp("mif1", "mif1") + meta + mdat, KernelEdition::Recovery, -1, 0},
        {"heic without a row", Ftyp("heic", "mif1heic") + meta + mdat, KernelEdition::Editor, -1, 0},
        {"media data without a header", Ftyp("isom") + mdat, KernelEdition::Editor, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVector<Source::Found> expected;
        if (c.type >= 0)
            expected.append({unsigned(c.type), 3, c.size ? c.size : quint64(c.bytes.size())});
        EXPECT_EQ(ScanIn(c.bytes + "unknown box", 3, 20, c.edition), expected);
    }
}

// JPEG 2000 files in the ISO media frame: the signature box, the brand that
// names the kind, then a header and a codestream box.
TEST(VideoDetectors, JpegTwoThousandBrands)
{
    const QByteArray body = Box("jp2h", Box("ihdr", QByteArray(14, 'h'))) + Box("jp2c", QByteArray(400, 'c'));
    const QByteArray signature = Box("jP  ", "\r\n\x87\n");
    const struct {
        const char* brand;
        int type;
    } cases[] = {{"jp2 ", kJp2}, {"jp20", kJpa}, {"jpm ", kJpm}, {"jpx ", kJpx}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.brand);
        const QByteArray file = signature + Ftyp(c.brand, QByteArray(c.brand, 4)) + body;
        EXPECT_EQ(ScanIn(file + "unknown box", 3, 12),
                  (QVector<Source::Found>{{unsigned(c.type), 3, quint64(file.size())}}));
    }
    // Without its codestream box no file is reported.
    EXPECT_TRUE(ScanIn(signature + Ftyp("jp2 ", "jp2 ") + Box("jp2h", "") + "unknown box", 3, 12).isEmpty());
}

// The walk reads box headers up to the source's end: a movie that fills the
// source to its last byte is found; one whose last box reaches past it is not.
TEST(VideoDetectors, IsoMediaAtTheSourcesEnd)
{
    for (int trailing : {0, 3, 7}) {
        SCOPED_TRACE(trailing);
        const QByteArray head = Ftyp("isom") + Box("mdat", QByteArray(2000, 'd'));
        const int moovSize = 4 * 512 - head.size() - trailing;
        const QByteArray file = head + Box("moov", QByteArray(moovSize - 8, 'm'));
        Source source(2, 'r');
        source.bytes += file + QByteArray(trailing, 'r');
        ASSERT_EQ(source.bytes.size() % 512, 0);
        EXPECT_EQ(Scan(source, kVideoTypes), (QVector<Source::Found>{{kMp4, 2, quint64(file.size())}}));
    }
    Source cut(8, 'r');
    cut.Put(3 * 512, Ftyp("isom") + Box("moov", QByteArray(300, 'm')) + Be32(4000) + "mdat");
    EXPECT_TRUE(Scan(cut, kVideoTypes).isEmpty());
    // A 64-bit size that would take the walk round to its start.
    const QByteArray head = Ftyp("isom") + Box("moov", QByteArray(300, 'm'));
    Source wraps(8, 'r');
    wraps.Put(3 * 512, head + Be32(1) + "mdat" + Be64(~quint64(0) - quint64(head.size()) + 1));
    EXPECT_TRUE(Scan(wraps, kVideoTypes).isEmpty());
}

// A camera recording whose media data was written before its header: the
// header found later names the media data as its second piece. And a header
// and media data part found before a header that has no media data.
TEST(VideoDetectors, IsoMediaInTwoPieces)
{
    const QByteArray media = QByteArray("\0\0\0\x02\x09\x10\0\0\0\x20", 10) + QByteArray(3000, 'v');
    // The header ends with the 'mdat' box header at a sector's end.
    QByteArray header = Ftyp("qt  ") + Box("moov", QByteArray(200, 'm'));
    header += Box("free", QByteArray(int(512 - (header.size() + 16) % 512), 'f'));
    header += Be32(quint32(media.size() + 8)) + "mdat";
    ASSERT_EQ(header.size() % 512, 0);
    {
        RunSource source(40, 'r');
        source.Put(2 * 512, media);
        source.Put(20 * 512, header);
        EXPECT_EQ(Scan(source, kVideoTypes),
                  (QVector<Source::Found>{{kMov, 20, quint64(header.size())}}));
        EXPECT_EQ(source.pieces.value(0), (QVector<quint64>{2, quint64(media.size())}));
    }
    {
        // Media data that does not fit before the header is no piece of it:
        // the header is taken for a whole file with its media data after it.
        RunSource source(40, 'r');
        source.Put(15 * 512, media);
        source.Put(20 * 512, header);
        EXPECT_EQ(Scan(source, kVideoTypes),
                  (QVector<Source::Found>{{kMov, 20, quint64(header.size() + media.size())}}));
        EXPECT_TRUE(source.pieces.value(0).isEmpty());
    }
    {
        const QByteArray first = Ftyp("isom") + Box("mdat", QByteArray(1500, 'd'));
        const QByteArray second = Box("moov", QByteArray(400, 'm'));
        RunSource source(40, 'r');
        source.Put(2 * 512, first);
        source.Put(30 * 512, second);
        EXPECT_EQ(Scan(source, kVideoTypes), (QVector<Source::Found>{{kMov, 30, quint64(second.size())}}));
        EXPECT_EQ(source.pieces.value(0), (QVector<quint64>{2, quint64(first.size())}));
    }
}

// RIFF forms: trailing ID3v1 tags, JUNK chunks and an XMP packet belong to
// the file; a file that ends where the source ends is found, one cut off by
// it is not.
TEST(VideoDetectors, RiffForms)
{
    const QByteArray avi = "RIFF" + Le32(1000 - 8) + "AVI " + QByteArray(1000 - 12, 'a');
    const QByteArray tag = "TAG" + QByteArray(125, 't');
    const QByteArray junk = "JUNK" + Le32(20) + QByteArray(20, 'j');
    const QByteArray xmp = "<?xpacket begin='x'?><x:xmpmeta/><?xpacket end='w'?>";
    auto form = [](const char* type, const QByteArray& rest) { return "RIFF" + Le32(rest.size() + 4) + type + rest; };
    const struct {
        const char* name;
        QByteArray bytes;
        int type;
        quint64 size;
    } cases[] = {
        {"avi", avi, kAvi, 1000},
        {"ID3v1 tag and JUNK after it", avi + tag + junk, kAvi, 1000 + 128 + 28},
        {"XMP packet after it", avi + xmp, kAvi, 1000 + quint64(xmp.size())},
        {"wave", form("WAVE", QByteArray(600, 'w')), kWav, 612},
        {"CorelDRAW", form("CDR9", QByteArray(100, 'c')), kCdr, 112},
        {"animated cursor", form("ACON", "anih" + Le32(36) + QByteArray(36, 'n')), kAni, 56},
        {"MPEG in RIFF", form("CDXA", "fmt " + Le32(16) + QByteArray(16, 'f')), kRiffMpeg, 36},
        {"Corel metafile", form("CMX1", "cont" + Le32(40) + QByteArray(40, 'c')), kCmx, 60},
        {"RIFX", "RIFX" + Be32(300) + "Egg!" + QByteArray(296, 'e'), kAep, 308},
        {"unknown form", form("XYZW", QByteArray(100, 'c')), -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVector<Source::Found> expected;
        if (c.type >= 0)
            expected.append({unsigned(c.type), 2, c.size});
        EXPECT_EQ(ScanIn(c.bytes, 2, 12), expected);
    }
    // At the source's end: exactly, with a tag, and cut off.
    const struct {
        const char* name;
        QByteArray bytes;
        int type;
        quint64 size;
    } atEnd[] = {
        {"ends there", "RIFF" + Le32(1024 - 8) + "AVI " + QByteArray(1024 - 12, 'a'), kAvi, 1024},
        {"its tag ends there", "RIFF" + Le32(1024 - 128 - 8) + "AVI " + QByteArray(1024 - 128 - 12, 'a') + tag,
         kAvi, 1024},
        {"a JUNK chunk past the end", "RIFF" + Le32(1024 - 16 - 8) + "AVI " + QByteArray(1024 - 16 - 12, 'a') + "JUNK"
                                          + Le32(100) + QByteArray(8, 'j'),
         kAvi, 1024 - 16},
        {"cut off", "RIFF" + Le32(4000) + "AVI " + QByteArray(1024 - 12, 'a'), -1, 0},
    };
    for (const auto& c : atEnd) {
        SCOPED_TRACE(c.name);
        Source source(6, 'r');
        source.Put(4 * 512, c.bytes);
        QVector<Source::Found> expected;
        if (c.type >= 0)
            expected.append({unsigned(c.type), 4, c.size});
        EXPECT_EQ(Scan(source, kVideoTypes), expected);
    }
}

// 4X Technologies files name their kind by the extension of the name they
// carry; an AMV file with no stored length is walked chunk by chunk.
TEST(VideoDetectors, FourXAndAmv)
{
    auto fourX = [](const QByteArray& name) {
        const QByteArray text = name + QByteArray(4, '\0');
        QByteArray head = "LIST" + Le32(100) + "HEAD" + "LIST" + Le32(quint32(text.size() + 12)) + "HNFO" + "name"
                          + Le32(quint32(text.size())) + text;
        return "RIFF" + Le32(quint32(head.size() + 4 + 200)) + "4XMV" + head + QByteArray(200, 'x');
    };
    const struct {
        const char* name;
        QByteArray bytes;
        int type;
    } cases[] = {
        {"4xa", fourX("sound.4xa"), k4xa}, {"4XA", fourX("SOUND.4XA"), k4xa}, {"4xm", fourX("movie.4xm"), k4xm},
        {"no extension", fourX("movie"), k4xm}, {"avi", fourX("movie.avi"), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVector<Source::Found> expected;
        if (c.type >= 0)
            expected.append({unsigned(c.type), 1, quint64(c.bytes.size())});
        EXPECT_EQ(ScanIn(c.bytes, 1, 8), expected);
    }
    const QByteArray amv = "RIFF" + Le32(0) + "AMV " + "LIST" + Le32(0) + "hdrl" + "amvh" + Le32(56)
                           + QByteArray(56, 'h') + "LIST" + Le32(0) + "strl" + "strh" + Le32(56) + QByteArray(56, 's')
                           + "strf" + Le32(36) + QByteArray(36, 'f') + "LIST" + Le32(0) + "movi" + "00dc" + Le32(300)
                           + QByteArray(300, 'v') + "01wb" + Le32(100) + QByteArray(100, 'a') + "AMV_END_";
    EXPECT_EQ(ScanIn(amv, 1, 8), (QVector<Source::Found>{{135, 1, quint64(amv.size())}}));
}

namespace {

const char kHeaderGuid[] = "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C";
const char kDataGuid[] = "\x36\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C";
const char kStreamGuid[] = "\x91\x07\xDC\xB7\xB7\xA9\xCF\x11\x8E\xE6\x00\xC0\x0C\x20\x53\x65";
const char kAudioGuid[] = "\x40\x9E\x69\xF8\x4D\x5B\xCF\x11\xA8\xFD\x00\x80\x5F\x5C\x44\x2B";
const char kVideoGuid[] = "\xC0\xEF\x19\xBC\x4D\x5B\xCF\x11\xA8\xFD\x00\x80\x5F\x5C\x44\x2B";
const char kBinaryGuid[] = "\xE2\x65\xFB\x3A\xEF\x47\xF2\x40\xAC\x2C\x70\xA9\x0D\x71\xD3\x43";

QByteArray Guid(const char* g) { return QByteArray(g, 16); }

QByteArray Asf(const QVector<const char*>& streams, int headerSlack = 0)
{
    QByteArray objects;
    for (const char* type : streams)
        objects += Guid(kStreamGuid) + Le64(24 + 16 + 40) + Guid(type) + QByteArray(40, 's');
    const QByteArray header =
        Guid(kHeaderGuid) + Le64(quint64(30 + objects.size() + headerSlack)) + Le32(quint32(streams.size())) + "\x01\x02"
        + objects;
    return header + Guid(kDataGuid) + Le64(24 + 500) + QByteArray(500, 'p');
}

} // namespace

// ASF: the header objects must add up to the header's size; the streams name
// the kind.
TEST(VideoDetectors, AsfStreams)
{
    const struct {
        const char* name;
        QByteArray bytes;
        int type;
    } cases[] = {
        {"audio only", Asf({kAudioGuid}), kWma},
        {"video and audio", Asf({kVideoGuid, kAudioGuid}), kWmv},
        {"binary stream", Asf({kVideoGuid, kBinaryGuid}), kAsf},
        {"header objects short of the header size", Asf({kAudioGuid}, 8), -1},
        {"no stream", Asf({}), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVector<Source::Found> expected;
        if (c.type >= 0)
            expected.append({unsigned(c.type), 1, quint64(c.bytes.size())});
        EXPECT_EQ(ScanIn(c.bytes, 1, 8), expected);
    }
}

namespace {

QByteArray Element(quint32 id, const QByteArray& data, int sizeBytes = 1)
{
    QByteArray out;
    for (quint32 v = id; v; v >>= 8)
        out.prepend(char(v & 0xFF));
    QByteArray size;
    quint64 value = quint64(data.size());
    for (int i = 0; i < sizeBytes; ++i, value >>= 8)
        size.prepend(char(value & 0xFF));
    size[0] = char(quint8(size[0]) | (0x80 >> (sizeBytes - 1)));
    return out + size + data;
}

QByteArray Matroska(const QByteArray& docType, int sizeBytes, bool defaults, const QByteArray& after = QByteArray())
{
    QByteArray header;
    if (defaults)
        header += Element(0x4286, "\x01", sizeBytes) + Element(0x42F7, "\x01", sizeBytes)
                  + Element(0x42F2, "\x04", sizeBytes) + Element(0x42F3, "\x08", sizeBytes);
    header += Element(0x4282, docType, sizeBytes) + Element(0x4287, "\x02", sizeBytes)
              + Element(0x4285, "\x02", sizeBytes);
    const QByteArray segment = Element(0x18538067, Element(0x1549A966, QByteArray(40, 'i'))
                                                       + Element(0x1F43B675, QByteArray(900, 'c'), 2), 8);
    return Element(0x1A45DFA3, header, sizeBytes) + segment + after;
}

} // namespace

// Matroska and WebM: the document type is found by walking the EBML header,
// whatever the width of its sizes and whichever elements it leaves out; the
// walk stops at the first element it does not know.
TEST(VideoDetectors, MatroskaAndWebm)
{
    const QByteArray voidElement = Element(0xEC, QByteArray(30, '\0'));
    const struct {
        const char* name;
        QByteArray bytes;
        KernelEdition edition;
        int type;
        quint64 size; // 0: the whole bytes
    } cases[] = {
        {"webm, 1-byte sizes", Matroska("webm", 1, true), KernelEdition::Recovery, kWebm, 0},
        {"webm, 8-byte sizes", Matroska("webm", 8, true), KernelEdition::Recovery, kWebm, 0},
        {"webm, defaults left out", Matroska("webm", 1, false), KernelEdition::Recovery, kWebm, 0},
        {"webm, 8-byte sizes and defaults left out", Matroska("webm", 8, false), KernelEdition::Recovery, kWebm, 0},
        {"webm padded with a zero", Matroska(QByteArray("webm\0", 5), 1, true), KernelEdition::Recovery, kWebm, 0},
        {"matroska", Matroska("matroska", 1, true), KernelEdition::Recovery, kMkv, 0},
        {"matroska, 8-byte sizes", Matroska("matroska", 8, true), KernelEdition::Recovery, kMkv, 0},
        {"webm without its row", Matroska("webm", 1, true), KernelEdition::Editor, kMkv, 0},
        {"top-level Void", Matroska("matroska", 1, true, voidElement), KernelEdition::Recovery, kMkv,
         quint64(Matroska("matroska", 1, true).size())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const quint64 size = c.size ? c.size : quint64(c.bytes.size());
        EXPECT_EQ(ScanIn(c.bytes, 2, 12, c.edition), (QVector<Source::Found>{{unsigned(c.type), 2, size}}));
    }
}

namespace {

// An MPEG-1 pack, optionally with a system header, then one packet.
QByteArray Pack(bool systemHeader, int payload)
{
    QByteArray pack = QByteArray("\0\0\x01\xBA\x21\x00\x01\x00\x01\x80\x00\x01", 12);
    if (systemHeader)
        pack += QByteArray("\0\0\x01\xBB", 4) + Be16(12) + QByteArray(12, '\x80');
    return pack + QByteArray("\0\0\x01\xE0", 4) + Be16(quint32(payload)) + QByteArray(payload, 'v');
}

// The first packet starts a unit; firstBits adds its error and priority bits.
QByteArray TransportStream(int packets, quint8 firstBits = 0)
{
    QByteArray out;
    for (int i = 0; i < packets; ++i) {
        const quint16 pid = i % 3 == 0 ? 0 : 0x100;
        const quint8 flags = i == 0 ? 0x40 | firstBits : 0;
        QByteArray packet = Be32(quint32(1000 + i * 10)) + char(0x47) + char(flags | (pid >> 8))
                            + char(pid & 0xFF) + QByteArray(185, 't');
        out += packet;
    }
    return out;
}

} // namespace

// Streams followed sector by sector: a program stream is reported at its end
// code only with a system header; a transport stream of 192-byte packets
// only from 256 packets on.
TEST(VideoDetectors, MpegStreams)
{
    const QByteArray endCode("\0\0\x01\xB9", 4);
    QByteArray program;
    for (int i = 0; i < 6; ++i)
        program += Pack(i == 0, 700);
    QByteArray noSystem;
    for (int i = 0; i < 6; ++i)
        noSystem += Pack(false, 700);
    const struct {
        const char* name;
        QByteArray bytes;
        int type;
        quint64 size;
    } cases[] = {
        {"program stream", program + endCode, kMpeg, quint64(program.size()) + 4},
        {"no system header", noSystem + endCode, -1, 0},
        {"256 packets", TransportStream(256), kMts, 256 * 192},
        {"255 packets", TransportStream(255), -1, 0},
        {"the first packet with its priority bit", TransportStream(256, 0x20), kMts, 256 * 192},
        {"the first packet with its error bit", TransportStream(256, 0x80), kMts, 256 * 192},
        {"the first packet with both", TransportStream(256, 0xA0), kMts, 256 * 192},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVector<Source::Found> expected;
        if (c.type >= 0)
            expected.append({unsigned(c.type), 2, c.size});
        EXPECT_EQ(ScanIn(c.bytes + QByteArray(400, 'z'), 2, 120), expected);
    }
}

namespace {

QByteArray Flic(quint16 magic, const QVector<QByteArray>& chunks, int sizeSlack = 0)
{
    QByteArray body;
    for (const QByteArray& c : chunks)
        body += c;
    QByteArray header = Le32(quint32(128 + body.size() + sizeSlack)) + Le16(magic) + Le16(2) + Le16(64) + Le16(48)
                        + Le16(8) + Le16(0) + Le32(70) + Le16(0);
    header += QByteArray(128 - header.size(), '\0');
    return header + body;
}

QByteArray FlicChunk(quint16 type, int size) { return Le32(quint32(size)) + Le16(type) + QByteArray(size - 6, 'f'); }

QByteArray RealMedia(const QVector<QByteArray>& streams)
{
    QByteArray chunks = "PROP" + Be32(50) + QByteArray(42, 'p');
    for (const QByteArray& name : streams) {
        QByteArray mdpr = "MDPR" + Be32(0) + Be16(0) + Be16(0) + Be32(name.startsWith("V") ? 90000 : 8000)
                          + Be32(name.startsWith("VBR") ? 60000 : name.startsWith("V") ? 90000 : 8000)
                          + QByteArray(20, '\0') + char(name.size()) + name + QByteArray(30, 'm');
        mdpr.replace(4, 4, Be32(quint32(mdpr.size())));
        chunks += mdpr;
    }
    chunks += "DATA" + Be32(600) + QByteArray(592, 'd');
    return ".RMF" + Be32(18) + QByteArray(10, '\0') + chunks;
}

} // namespace

// FLIC, FLV and RealMedia walks.
TEST(VideoDetectors, SizedChunkWalks)
{
    QByteArray flv = QByteArray("FLV\x01\x05", 5) + Be32(9);
    quint32 last = 0;
    for (int i = 0; i < 4; ++i) {
        const int data = 100 + i * 10;
        flv += Be32(last) + char(i % 2 ? 8 : 9) + Be32(quint32(data)).right(3) + QByteArray(7, '\0')
               + QByteArray(data, 'x');
        last = quint32(data + 11);
    }
    flv += Be32(last);
    const struct {
        const char* name;
        QByteArray bytes;
        int type;
    } cases[] = {
        {"fli", Flic(0xAF11, {FlicChunk(0xF1FA, 400), FlicChunk(0xF1FA, 300)}), kFli},
        {"flc", Flic(0xAF12, {FlicChunk(0xF100, 16), FlicChunk(0xF1FA, 300)}), kFlc},
        {"flic chunks past the file size", Flic(0xAF12, {FlicChunk(0xF1FA, 400)}, -100), -1},
        {"flic chunk of an unknown type", Flic(0xAF12, {FlicChunk(0x1234, 400)}), -1},
        {"flv", flv, kFlv},
        {"ra", RealMedia({"Audio Stream"}), kRa},
        {"rm", RealMedia({"Video Stream", "Audio Stream"}), kRm},
        {"rmvb", RealMedia({"VBR video", "Audio Stream"}), kRmvb},
        {"rm without streams", RealMedia({"Logo"}), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVector<Source::Found> expected;
        if (c.type >= 0)
            expected.append({unsigned(c.type), 1, quint64(c.bytes.size())});
        EXPECT_EQ(ScanIn(c.bytes, 1, 12), expected);
    }
}

// MXF: a header partition pointing at its footer partition, walked on over
// the packets after it.
TEST(VideoDetectors, MxfPartitions)
{
    auto partition = [](char kind, quint64 self, quint64 footer) {
        QByteArray key = QByteArray("\x06\x0E\x2B\x34\x02\x05\x01\x01\x0D\x01\x02\x01\x01", 13) + char(kind)
                         + QByteArray("\x04\x00", 2);
        QByteArray value = Be16(1) + Be16(3) + Be32(512) + Be64(self) + Be64(0) + Be64(footer) + Be64(0) + Be64(0)
                           + Be32(0) + Be64(0) + Be32(0) + Be32(1) + Be32(16);
        return key + char(0x83) + Be32(quint32(value.size())).right(3) + value;
    };
    QByteArray header = partition(2, 0, 0);
    const quint64 footer = 2000;
    header = partition(2, 0, footer);
    header += QByteArray(int(footer) - header.size(), 'e');
    // The random index pack at the end has a short length.
    const QByteArray rip = QByteArray("\x06\x0E\x2B\x34\x02\x05\x01\x01\x0D\x01\x02\x01\x01\x11\x01\x00", 16)
                           + char(0x28) + QByteArray(0x28, 'r');
    const QByteArray index = QByteArray("\x06\x0E\x2B\x34\x02\x53\x01\x01\x0D\x01\x02\x01\x01\x10\x01\x00", 16)
                             + char(0x82) + Be16(100) + QByteArray(100, 'i');
    const QByteArray file = header + partition(4, footer, footer) + index + rip;
    EXPECT_EQ(ScanIn(file, 1, 12), (QVector<Source::Found>{{kMxf, 1, quint64(file.size())}}));
    EXPECT_TRUE(ScanIn(header + partition(4, footer + 8, footer) + rip, 1, 12).isEmpty());
}

namespace {

// A gzip member of the text, as small as deflate makes it.
QByteArray Gzip(const QByteArray& text)
{
    z_stream z = {};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY), Z_OK);
    QByteArray out(256, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.constData()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return out;
}

QByteArray FlashBack(const QVector<QByteArray>& names, int dataSectors)
{
    QByteArray head = Gzip("flashback");
    head += QByteArray(48 - head.size(), '\0');
    for (const QByteArray& name : names)
        head += Le32(quint32(name.size())) + name + Le32(4) + "1234";
    head += Le32(0);
    head += QByteArray(1024 - head.size(), '\0');
    head += "CATA" + Le32(100) + QByteArray(100, 'c');
    head += QByteArray(dataSectors * 512 - head.size(), 'f');
    return head + "ELBB";
}

} // namespace

// FlashBack recordings: a small gzip member, the names "movieguid" and
// "length" and a catalogue open a recording, which ends after "ELBB".
TEST(VideoDetectors, FlashBackRecordings)
{
    const QByteArray file = FlashBack({"MovieGUID", "length", "other"}, 5);
    ASSERT_LE(Gzip("flashback").size(), 48);
    EXPECT_EQ(ScanIn(file, 2, 16), (QVector<Source::Found>{{kFbr, 2, quint64(file.size())}}));
    EXPECT_TRUE(ScanIn(FlashBack({"movieguid", "other"}, 5), 2, 16).isEmpty());
    // "ELBB" across a sector boundary.
    const QByteArray across = FlashBack({"movieguid", "length"}, 5).left(5 * 512 - 2) + "ELBB";
    EXPECT_EQ(ScanIn(across, 2, 16), (QVector<Source::Found>{{kFbr, 2, quint64(across.size())}}));
}
