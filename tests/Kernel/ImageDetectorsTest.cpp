// The image rows' detect functions over sources built in memory: each case is
// a few sectors with one file written at a known sector, fed to the engine in
// order, and the hits it reports.

#include "Scan/FileTypes.h"
#include "KernelHelpers.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>

namespace {

const unsigned kSector = 512;

struct Source : FileTypesBase {
    explicit Source(int sectors, char fill = 0) : bytes(sectors * int(kSector), fill) {}
    bool Read(quint64 offset, quint32 length, char* buffer, bool* failed) override
    {
        maxRead = qMax(maxRead, length);
        *failed = offset + length > quint64(bytes.size());
        if (!*failed)
            memcpy(buffer, bytes.constData() + offset, length);
        return true;
    }
    struct Found {
        unsigned index;
        quint64 sector, size;
        bool operator==(const Found& o) const { return index == o.index && sector == o.sector && size == o.size; }
    };
    void ReportFile(unsigned index, quint64 sector, quint64 size, const quint64*, const QString&,
                    const QDateTime&) override
    {
        found.append({index, sector, size});
    }
    void Put(int at, const QByteArray& data) { bytes.replace(at, data.size(), data); }
    QByteArray bytes;
    quint32 maxRead = 0;
    QVector<Found> found;
};

std::ostream& operator<<(std::ostream& os, const Source::Found& f)
{
    return os << "{type " << f.index << ", sector " << f.sector << ", size " << f.size << "}";
}

// Scans every sector (or the listed ones) with the given catalogue types selected.
// sourceBytes: the source's size as the engine sees it, when not all of the bytes.
QVector<Source::Found> Scan(Source& source, const QVector<int>& types, QVector<quint64> sectors = {},
                            quint64 sourceBytes = 0)
{
    FileTypes engine;
    engine.BeginScan(&source, sourceBytes ? sourceBytes : quint64(source.bytes.size()), kSector, types);
    const bool whole = sectors.isEmpty();
    if (whole)
        for (quint64 s = 0; s < quint64(source.bytes.size()) / kSector; ++s)
            sectors.append(s);
    for (quint64 s : sectors)
        EXPECT_TRUE(engine.ScanSector(s, source.bytes.constData() + s * kSector));
    const QVector<Source::Found> bySector = source.found;
    if (whole) {
        // The same sectors handed over in uneven blocks, each from a buffer
        // that is overwritten once the call returns, must find the same.
        source.found.clear();
        FileTypes blocks;
        blocks.BeginScan(&source, sourceBytes ? sourceBytes : quint64(source.bytes.size()), kSector, types);
        QByteArray buffer;
        quint64 size = 1;
        for (quint64 s = 0; s < quint64(sectors.size()); s += size, size = size % 3 + 1) {
            const quint64 count = qMin<quint64>(size, quint64(sectors.size()) - s);
            buffer = source.bytes.mid(int(s * kSector), int(count * kSector));
            EXPECT_TRUE(blocks.ScanSectors(s, buffer.constData(), count, kSector));
            buffer.fill(char(0xEE));
        }
        EXPECT_EQ(source.found, bySector) << "in blocks";
    }
    return bySector;
}

QByteArray Be32(quint32 v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}
QByteArray Be16(quint32 v) { return Be32(v).right(2); }
QByteArray Le32(quint32 v)
{
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    return QByteArray(b, 4);
}
QByteArray Le16(quint32 v) { return Le32(v).left(2); }

QByteArray PngChunk(const char* type, const QByteArray& data, bool goodCrc = true)
{
    QByteArray body = QByteArray(type, 4) + data;
    const quint32 crc = CalcCrc32(body.constData(), quint32(body.size()));
    return Be32(quint32(data.size())) + body + Be32(goodCrc ? crc : crc ^ 1);
}

const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);

QByteArray Png(const QByteArray& middle)
{
    return kPngSignature + PngChunk("IHDR", QByteArray(13, '\1')) + middle + PngChunk("IEND", QByteArray());
}

enum { kBmp = 0, kPcx = 1, kJpg = 2, kIco = 3, kGif = 5, kPng = 6, kMng = 7, kPsd = 107, kSwf = 108, kC4d = 121,
       kJ2c = 129 };

} // namespace

// The chunk walk: listed chunks are stepped over unread and unlimited, other
// chunks must carry their CRC and stay below 1,048,568 bytes.
TEST(ImageDetectors, PngAndMngChunkWalk)
{
    const QByteArray head = kPngSignature + PngChunk("IHDR", QByteArray(13, '\1'));
    const QByteArray listedBadCrc = Png(PngChunk("IDAT", QByteArray(700, 'x'), false));
    const QByteArray customGood = Png(PngChunk("abCd", "xyz"));
    const struct {
        const char* what;
        QByteArray file;
        quint64 size; // 0: no hit
        quint32 maxRead; // the longest read through the source
    } cases[] = {
        {"IHDR, IDAT, IEND: no CRC read", listedBadCrc, quint64(listedBadCrc.size()), 8},
        {"an unlisted chunk with a good CRC", customGood, quint64(customGood.size()), 2048},
        {"an unlisted chunk with a bad CRC", Png(PngChunk("abCd", "xyz", false)), 0, 2048},
        {"an unlisted chunk above 1,048,568 bytes", head + Be32(0xFFFF9) + "abCd", 0, 8},
    };
    for (const auto& c : cases) {
        Source source(8);
        source.Put(512, c.file);
        const auto found = Scan(source, {kPng, kMng});
        if (c.size == 0) {
            EXPECT_TRUE(found.isEmpty()) << c.what;
        } else {
            ASSERT_EQ(found.size(), 1) << c.what;
            EXPECT_EQ(found[0], (Source::Found{kPng, 1, c.size})) << c.what;
        }
        EXPECT_LE(source.maxRead, c.maxRead) << c.what;
    }

    // A listed chunk of 2 MiB is stepped over without a look at its length.
    Source big(4200 + 8);
    const QByteArray bigHead = head + Be32(0x200000) + "tEXt";
    big.Put(0, bigHead);
    big.Put(bigHead.size() + 0x200000 + 4, PngChunk("IEND", QByteArray()));
    EXPECT_EQ(Scan(big, {kPng}, {0}), (QVector<Source::Found>{{kPng, 0, quint64(bigHead.size()) + 0x200000 + 16}}));

    // MNG: its own signature, "MHD" and the end chunk "MEND".
    Source mng(4);
    mng.Put(0, QByteArray("\x8aMNG\r\n\x1a\n", 8) + PngChunk("MHDR", QByteArray(28, '\0')) + PngChunk("FRAM", "a")
                   + PngChunk("MEND", QByteArray()));
    EXPECT_EQ(Scan(mng, {kPng, kMng}), (QVector<Source::Found>{{kMng, 0, 8 + 40 + 13 + 12}}));
}

// Open candidates: an end marker found sectors later, one whose 0xFF closes a
// sector, 0xFF 0xFF 0xD9 that is no end, seventeen starts without an end.
TEST(ImageDetectors, JpegCandidatesAcrossSectors)
{
    const QByteArray head = QByteArray("\xFF\xD8\xFF\xE0", 4) + Be16(16) + QByteArray(14, 'J')
                            + QByteArray("\xFF\xDA", 2) + Be16(8) + QByteArray(6, 'S');
    {
        Source source(8, 'd');
        source.Put(512, head);
        source.Put(512 + head.size() + 10, QByteArray("\xFF\xFF\xD9", 3)); // fill byte before the marker: no end
        source.Put(3 * 512 + 511, QByteArray("\xFF\xD9", 2));             // 0xFF last byte of sector 3
        EXPECT_EQ(Scan(source, {kJpg}), (QVector<Source::Found>{{kJpg, 1, 2 * 512 + 513}}));
    }
    {
        // A scan that jumps over sectors drops what it cannot follow.
        Source source(8, 'd');
        source.Put(512, head);
        source.Put(5 * 512 + 20, QByteArray("a\xFF\xD9", 3));
        EXPECT_TRUE(Scan(source, {kJpg}, {0, 1, 2, 4, 5, 6}).isEmpty());
    }
    {
        Source source(20, 'd');
        for (int i = 0; i < 17; ++i)
            source.Put(i * 512, head);
        // One end for every open candidate, in the sector after the last start.
        source.Put(17 * 512 + 40, QByteArray("a\xFF\xD9", 3));
        const auto found = Scan(source, {kJpg});
        ASSERT_EQ(found.size(), 16);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(found[i], (Source::Found{kJpg, quint64(i + 1), quint64(17 - i - 1) * 512 + 43})) << i;
    }
    {
        // Marker walk failures open nothing.
        const QByteArray walks[] = {
            QByteArray("\xFF\xD8\xFF\xE0", 4) + Be16(0xFFFE),
            QByteArray("\xFF\xD8\xFF\xD9", 4),
            QByteArray("\xFF\xD8\xFF\xE0", 4) + Be16(4) + QByteArray("xx\x00\x00", 4),
        };
        for (const QByteArray& walk : walks) {
            Source source(4, 'd');
            source.Put(0, walk);
            source.Put(3 * 512, QByteArray("a\xFF\xD9", 3));
            EXPECT_TRUE(Scan(source, {kJpg}).isEmpty()) << walk.toHex().constData();
        }
    }
}

TEST(ImageDetectors, HeaderSizedFormats)
{
    auto bmp = [](qint32 height, quint32 bits) {
        QByteArray h = QByteArray("BM") + Le32(1000) + Le32(0) + Le32(54) + Le32(40) + Le32(10) + Le32(quint32(height))
                       + Le16(1) + Le16(bits) + Le32(0) + Le32(900);
        return h;
    };
    auto ico = [](bool inOrder) {
        QByteArray h = Le16(0) + Le16(1) + Le16(2);
        const quint32 first = 6 + 32, second = first + 300;
        h += QByteArray(8, '\x10') + Le32(300) + Le32(inOrder ? first : second);
        h += QByteArray(8, '\x20') + Le32(500) + Le32(inOrder ? second : first);
        h[6 + 3] = 0;
        h[22 + 3] = 0;
        return h;
    };
    const QByteArray fws = QByteArray("FWS\x0A", 4) + Le32(1u << 20);
    const struct {
        const char* what;
        QByteArray file;
        int type;
        quint64 size; // 0: no hit
    } cases[] = {
        {"bmp", bmp(10, 24), kBmp, 1000},
        {"bmp with a negative height", bmp(-10, 24), kBmp, 0},
        {"bmp with 2 bits per pixel", bmp(10, 2), kBmp, 0},
        {"ico with images back to back", ico(true), kIco, 6 + 32 + 800},
        {"ico with images out of order", ico(false), kIco, 0},
        {"cursor (type 2)", Le16(0) + Le16(2) + Le16(1), kIco, 0},
        // The header's length counts, even though the source ends long before.
        {"uncompressed swf", fws, kSwf, 1u << 20},
        {"swf of version 16", QByteArray("FWS\x10", 4) + Le32(100), kSwf, 0},
    };
    for (const auto& c : cases) {
        Source source(4, 'z');
        source.Put(1024, c.file);
        const auto found = Scan(source, {c.type});
        if (c.size == 0) {
            EXPECT_TRUE(found.isEmpty()) << c.what;
        } else {
            ASSERT_EQ(found.size(), 1) << c.what;
            EXPECT_EQ(found[0], (Source::Found{unsigned(c.type), 2, c.size})) << c.what;
        }
    }
}

namespace {

QByteArray PcxHeader(int version, int bits, int planes, int bytesPerLine, int lines)
{
    QByteArray h(128, '\0');
    h[0] = 0x0A;
    h[1] = char(version);
    h[2] = 1;
    h[3] = char(bits);
    h.replace(8, 2, Le16(47));
    h.replace(10, 2, Le16(quint32(lines - 1)));
    h.replace(12, 4, Le16(72) + Le16(72));
    h[65] = char(planes);
    h.replace(66, 2, Le16(quint32(bytesPerLine)));
    h.replace(68, 2, Le16(1));
    return h;
}

} // namespace

// The run-length walk decodes every plane's line bytes; a palette follows
// version 5, 8-bit files behind 0x0C or 0x0A.
TEST(ImageDetectors, PcxRunLengthWalk)
{
    // 32 lines of 6 bytes in one plane, as runs of 3.
    QByteArray runs;
    for (int i = 0; i < 64; ++i)
        runs += QByteArray("\xC3\x55", 2);
    // 32 lines of 48 bytes, 8 bits, one plane: 1536 literal bytes, then a palette.
    const QByteArray literal(32 * 48, '\x11');
    const struct {
        const char* what;
        QByteArray file;
        quint64 size;
    } cases[] = {
        {"1 bit, one plane", PcxHeader(5, 1, 1, 6, 32) + runs, 128 + 128},
        {"version 5, 8 bits, palette behind 0x0A", PcxHeader(5, 8, 1, 48, 32) + literal + '\x0A', 128 + 1536 + 769},
        {"version 5, 8 bits, no palette marker", PcxHeader(5, 8, 1, 48, 32) + literal + '\x01', 128 + 1536},
        {"version 3, 8 bits: no palette looked for", PcxHeader(3, 8, 1, 48, 32) + literal + '\x0C', 128 + 1536},
        {"version 0", PcxHeader(0, 8, 1, 48, 32) + literal, 128 + 1536},
        {"version 2", PcxHeader(2, 8, 1, 48, 32) + literal, 128 + 1536},
        {"version 4", PcxHeader(4, 8, 1, 48, 32) + literal, 0},
        {"odd bytes per line", PcxHeader(5, 8, 1, 47, 32) + literal, 0},
    };
    for (const auto& c : cases) {
        Source source(8, 'q');
        source.Put(512, c.file);
        const auto found = Scan(source, {kPcx});
        if (c.size == 0) {
            EXPECT_TRUE(found.isEmpty()) << c.what;
        } else {
            ASSERT_EQ(found.size(), 1) << c.what;
            EXPECT_EQ(found[0], (Source::Found{kPcx, 1, c.size})) << c.what;
        }
    }
    // A palette marker past the end of the source: the size without it.
    Source atEnd(4, 'q');
    const QByteArray file = PcxHeader(5, 8, 1, 48, 4) + QByteArray(4 * 48, '\x11');
    atEnd.Put(1024, file);
    const auto found = Scan(atEnd, {kPcx}, {2}, quint64(1024 + file.size()));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].size, quint64(file.size()));
}

TEST(ImageDetectors, GifBlockWalk)
{
    const QByteArray screen = QByteArray("GIF89a") + Le16(4) + Le16(4) + QByteArray("\x81\x00\x00", 3)
                              + QByteArray(12, '\x7F');  // global table of 4 colours
    const QByteArray body = QByteArray("\x21\xF9\x04\x01\x00\x00\x00\x00", 8)     // graphic control
                            + QByteArray("\x21\xFE\x03zzz\x00", 7)                // comment
                            + QByteArray("\x2C", 1) + QByteArray(8, '\0') + '\0'  // image, no local table
                            + QByteArray("\x02\x02\x44\x01\x00", 5);              // code size, one block
    const QByteArray gif = screen + body + ';';
    const struct {
        const char* what;
        QByteArray file;
        int at; // where the file starts; -1: it ends at the source's last byte
        quint64 size;
    } cases[] = {
        {"89a with extensions", gif, 1024, quint64(gif.size())},
        {"87a", QByteArray("GIF87a") + gif.mid(6), 1024, quint64(gif.size())},
        {"trailer in the source's last byte", gif, -1, quint64(gif.size())},
        {"no trailer before the end", screen + body, -1, 0},
        {"zero width", QByteArray("GIF89a") + Le16(0) + gif.mid(8), 1024, 0},
    };
    for (const auto& c : cases) {
        // A file that ends with the source: the source is cut just behind it.
        Source source(4 + c.file.size() / 512 + 1, 'g');
        source.Put(c.at >= 0 ? c.at : 1024, c.file);
        const quint64 sourceBytes = c.at >= 0 ? 0 : quint64(1024 + c.file.size());
        const auto found = Scan(source, {kGif}, {2}, sourceBytes);
        if (c.size == 0) {
            EXPECT_TRUE(found.isEmpty()) << c.what;
        } else {
            ASSERT_EQ(found.size(), 1) << c.what;
            EXPECT_EQ(found[0].size, c.size) << c.what;
        }
    }
}

TEST(ImageDetectors, JpegTwoThousandCodestream)
{
    auto stream = [](quint32 secondTile) {
        QByteArray s = QByteArray("\xFF\x4F\xFF\x51", 4) + Be16(6) + QByteArray(4, 's');   // SIZ
        for (quint32 tile : {0u, secondTile}) {
            const QByteArray data = QByteArray("\xFF\x93", 2) + QByteArray(20, 'd');
            s += QByteArray("\xFF\x90", 2) + Be16(10) + Be16(tile) + Be32(12 + quint32(data.size())) + '\0' + '\1'
                 + data;
        }
        return s + QByteArray("\xFF\xD9", 2);
    };
    Source good(4);
    good.Put(512, stream(1));
    EXPECT_EQ(Scan(good, {kJ2c}), (QVector<Source::Found>{{kJ2c, 1, quint64(stream(1).size())}}));
    Source repeated(4);
    repeated.Put(512, stream(0));
    EXPECT_TRUE(Scan(repeated, {kJ2c}).isEmpty());
}

// C4D candidates are walked sector by sector; the next signature reports the
// open one, an unknown tag ends it.
TEST(ImageDetectors, C4dElementWalk)
{
    QByteArray elements;
    for (int i = 0; i < 60; ++i)
        elements += QByteArray(1, char(128)) + Be32(3) + "abc" + QByteArray(1, char(19)) + QByteArray(8, 'u')
                    + QByteArray(1, char(2));
    const QByteArray file = QByteArray("QC4DC4D6") + QByteArray(5, '\0') + elements;
    Source source(12, '\0');
    source.Put(512, file);
    // A second one right after the first's last sector: it reports the first.
    const int second = 512 * (2 + file.size() / 512);
    source.Put(second, QByteArray("xC4DC4D6") + QByteArray(1, char(15)) + "four");
    source.Put(second + 13, QByteArray(1, char(128)) + Be32(0xFFFFFFFB));
    EXPECT_EQ(Scan(source, {kC4d}),
              (QVector<Source::Found>{{kC4d, 1, quint64(file.size())}, {kC4d, quint64(second / 512), 13}}));
}

TEST(ImageDetectors, PsdRowTableAndRawSize)
{
    auto psd = [](quint16 compression, quint32 channels, quint32 height) {
        QByteArray h = QByteArray("8BPS") + Be16(1) + QByteArray(6, '\0') + Be16(channels) + Be32(height) + Be32(4)
                       + Be16(8) + Be16(3);
        h += Be32(3) + "cmd" + Be32(5) + "resrc" + Be32(2) + "lm" + Be16(compression);
        return h;
    };
    QByteArray rle = psd(1, 3, 2);
    for (int row = 0; row < 6; ++row)
        rle += Be16(quint32(row + 1));
    const quint64 rleData = quint64(rle.size()) + (1 + 2 + 3 + 4 + 5 + 6);
    const struct {
        const char* what;
        QByteArray file;
        quint64 size;
    } cases[] = {
        {"run-length", rle, rleData},
        {"raw", psd(0, 3, 2), quint64(psd(0, 3, 2).size()) + 8 * 3 * 4 * 2 / 8},
        {"unknown compression", psd(2, 3, 2), 0},
        // 65535 channels of 2^31 rows: a row table of 256 TiB, far past the source.
        {"row table past the source", psd(1, 65535, 0x80000000u), 0},
    };
    for (const auto& c : cases) {
        Source source(8, '\0');
        source.Put(512, c.file);
        const auto found = Scan(source, {kPsd});
        if (c.size == 0) {
            EXPECT_TRUE(found.isEmpty()) << c.what;
        } else {
            ASSERT_EQ(found.size(), 1) << c.what;
            EXPECT_EQ(found[0], (Source::Found{kPsd, 1, c.size})) << c.what;
        }
        EXPECT_LE(source.maxRead, 8192u) << c.what;
    }
}

namespace {

QByteArray CompressedSwf(const QByteArray& body, bool goodAdler)
{
    uLongf length = compressBound(uLong(body.size()));
    QByteArray packed(int(length), '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &length, reinterpret_cast<const Bytef*>(body.constData()),
              uLong(body.size()), 9);
    packed.resize(int(length));
    if (!goodAdler)
        packed[packed.size() - 1] = char(packed[packed.size() - 1] ^ 1);
    return QByteArray("CWS\x0A", 4) + Le32(quint32(body.size()) + 8) + packed;
}

} // namespace

// A compressed Flash file ends with the Adler-32 of its inflated body; a
// stream in the source's last mebibyte is followed like any other.
TEST(ImageDetectors, CompressedSwfAndItsAdler)
{
    QByteArray body;
    for (int i = 0; i < 3000; ++i)
        body += QByteArray::number(i * 7919);
    const struct {
        const char* what;
        bool goodAdler;
        int sectors;
        bool found;
    } cases[] = {
        {"good Adler-32, near the end of a small source", true, 40, true},
        {"wrong Adler-32", false, 40, false},
        {"good Adler-32, far from the end", true, 4200, true},
    };
    for (const auto& c : cases) {
        const QByteArray file = CompressedSwf(body, c.goodAdler);
        Source source(c.sectors, '\0');
        source.Put(512, file);
        const auto found = Scan(source, {kSwf}, {0, 1, 2});
        if (c.found) {
            ASSERT_EQ(found.size(), 1) << c.what;
            EXPECT_EQ(found[0], (Source::Found{kSwf, 1, quint64(file.size())})) << c.what;
        } else {
            EXPECT_TRUE(found.isEmpty()) << c.what;
        }
    }
}
