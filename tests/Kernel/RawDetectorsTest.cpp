// The TIFF and camera raw rows' detect functions over files written field by
// field in memory: the variant each maker and tag gives, the size the claimed
// ranges give, and the structure faults that end a walk.

#include "DocumentTestSupport.h"

#include <gtest/gtest.h>

using namespace DocTest;

namespace {

enum {
    kTif = 9, kCr2 = 10, kCrw = 11, kDng = 12, kRaf = 13, k3fr = 14, kKdc = 15, kDcr = 16, kMrw = 17, kMos = 18, kRaw = 19,
    kMef = 20, kNef = 21, kOrf = 22, kRw2 = 23, kPef = 24, kErf = 25, kX3f = 26, kArw = 27, kSr2 = 28, kSrf = 29,
    kSrw = 30, kR3d = 41,
};

const QVector<int> kRawTypes{kTif, kCr2, kCrw, kDng, kRaf, k3fr, kKdc, kDcr, kMrw, kMos, kRaw,
                             kMef, kNef, kOrf, kRw2, kPef, kErf, kX3f, kArw, kSr2, kSrf, kSrw, kR3d};

QByteArray U16(quint32 v, bool big) { return big ? Be32(v).right(2) : Le16(v); }
QByteArray U32(quint32 v, bool big) { return big ? Be32(v) : Le32(v); }

struct Entry {
    quint16 tag;
    quint16 type;
    quint32 count;
    QByteArray data; // the values as they stand in the file; inline when at most 4 bytes
};

Entry Text(quint16 tag, const char* text)
{
    const QByteArray t = QByteArray(text) + '\0';
    return {tag, 2, quint32(t.size()), t};
}
Entry Long(quint16 tag, quint32 v, bool big = false) { return {tag, 4, 1, U32(v, big)}; }

// A TIFF whose first directory stands at 8, followed by the out-of-line values
// in entry order; next: the next directory's offset.
QByteArray Tiff(const QVector<Entry>& entries, bool big = false, quint16 magic = 42, quint32 next = 0)
{
    QByteArray f = QByteArray(big ? "MM" : "II") + U16(magic, big) + U32(8, big);
    quint32 after = 8 + 2 + 12 * quint32(entries.size()) + 4;
    QByteArray values;
    f += U16(quint32(entries.size()), big);
    for (const Entry& e : entries) {
        f += U16(e.tag, big) + U16(e.type, big) + U32(e.count, big);
        if (e.data.size() <= 4) {
            f += e.data + QByteArray(4 - e.data.size(), '\0');
        } else {
            f += U32(after + quint32(values.size()), big);
            values += e.data;
        }
    }
    return f + U32(next, big) + values;
}

QVector<Source::Found> ScanAt(const QByteArray& file, int sector = 2, int sectors = 24)
{
    Source source(sectors, 0);
    source.Put(sector * int(kSector), file);
    return Scan(source, kRawTypes);
}

quint64 Round4(quint64 v) { return (v + 3) & ~quint64(3); }

} // namespace

// Each maker name (any case) and tag gives its variant; a DNG tag after a
// maker overrides it; Sony models pick arw, srf or sr2, and arw takes its
// size from the first SubIFDs value; unknown makers stay tif.
TEST(RawDetectors, VariantTable)
{
    const struct {
        const char* name;
        QVector<Entry> entries;
        quint16 magic;
        bool big;
        int type;
        quint64 size; // 0: the end of the claimed ranges
    } cases[] = {
        {"plain", {Long(256, 16)}, 42, false, kTif, 0},
        {"big-endian", {Long(256, 16, true)}, 42, true, kTif, 0},
        {"BigTIFF-style magic 85", {Long(256, 16)}, 85, false, kTif, 0},
        {"nikon any case", {Text(271, "nIkOn CORPORATION")}, 42, false, kNef, 0},
        {"canon", {Text(271, "Canon")}, 42, false, kCr2, 0},
        {"canon then DNG", {Text(271, "Canon"), {0xC612, 1, 4, QByteArray("\1\4\0\0", 4)}}, 42, false, kDng, 0},
        {"pentax", {Text(271, "PENTAX Corporation")}, 42, false, kPef, 0},
        {"leica", {Text(271, "LEICA")}, 42, false, kRaw, 0},
        {"hasselblad", {Text(271, "Hasselblad")}, 42, false, k3fr, 0},
        {"panasonic", {Text(271, "Panasonic")}, 42, false, kRw2, 0},
        {"seiko epson", {Text(271, "SEIKO EPSON CORP.")}, 42, false, kErf, 0},
        {"kodak: a Kodak raw file", {Text(271, "Kodak")}, 42, false, kDcr, 0},
        {"mamiya", {Text(271, "Mamiya-OP")}, 42, false, kMef, 0},
        {"samsung", {Text(271, "SAMSUNG")}, 42, false, kSrw, 0},
        {"sony other model", {Text(271, "SONY"), Text(272, "NEX-5N")}, 42, false, kSr2, 0},
        {"sony DSC-F", {Text(271, "SONY"), Text(272, "dsc-F828")}, 42, false, kSrf, 0},
        {"sony DSLR-A1", {Text(271, "SONY"), Text(272, "DSLR-A100"), Long(0x014A, 5000)}, 42, false, kArw, 5000},
        {"leaf tag", {Long(0x8606, 0)}, 42, false, kMos, 0},
        {"kodak tag 0x8290", {{0x8290, 4, 0, QByteArray()}}, 42, false, kKdc, 0},
        {"olympus magic RO", {Long(256, 16)}, 0x4F52, false, kOrf, 0},
        {"olympus magic RS", {Long(256, 16)}, 0x5352, false, kOrf, 0},
        {"unknown maker", {Text(271, "FUJIFILM")}, 42, false, kTif, 0},
        {"maker of 4 bytes inline", {{271, 2, 4, QByteArray("Sony", 4)}}, 42, false, kSr2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray file = Tiff(c.entries, c.big, c.magic);
        const quint64 size = c.size ? c.size : Round4(quint64(file.size()));
        EXPECT_EQ(ScanAt(file), (QVector<Source::Found>{{unsigned(c.type), 2, size}}));
    }
    // Not a TIFF: another magic, or a first directory inside the header.
    EXPECT_TRUE(ScanAt(Tiff({Long(256, 16)}, false, 43)).isEmpty());
    EXPECT_TRUE(ScanAt(QByteArray("II*\0\4\0\0\0", 8) + QByteArray(20, 'x')).isEmpty());
}

// Strips, tiles and the embedded JPEG claim their ranges; the size is the end
// of the highest claim rounded up to 4; a lone strip length adds to the size.
TEST(RawDetectors, DataRangesGiveTheSize)
{
    // Two strips far behind the directory.
    const QByteArray offsets = Le32(3000) + Le32(3500);
    const QByteArray lengths = Le32(500) + Le32(301);
    QByteArray strips = Tiff({{0x0111, 4, 2, offsets}, {0x0117, 4, 2, lengths}});
    EXPECT_EQ(ScanAt(strips), (QVector<Source::Found>{{kTif, 2, Round4(3801)}}));

    // Tiles as 16-bit values inline; the embedded JPEG as one range.
    QByteArray tiles = Tiff({{0x0144, 3, 2, Le16(1000) + Le16(1100)},
                             {0x0145, 3, 2, Le16(100) + Le16(99)},
                             {0x0201, 4, 1, Le32(4000)},
                             {0x0202, 4, 1, Le32(10)}});
    EXPECT_EQ(ScanAt(tiles), (QVector<Source::Found>{{kTif, 2, 4012}}));

    // Only a strip length: it is added to the end of the structure.
    QByteArray lone = Tiff({Long(256, 8), {0x0117, 4, 1, Le32(1000)}});
    EXPECT_EQ(ScanAt(lone), (QVector<Source::Found>{{kTif, 2, Round4(quint64(lone.size())) + 1000}}));

    // Overlapping strips: the second claim fails and is ignored.
    QByteArray overlap = Tiff({{0x0111, 4, 2, Le32(2000) + Le32(2100)}, {0x0117, 4, 2, Le32(200) + Le32(5000)}});
    EXPECT_EQ(ScanAt(overlap), (QVector<Source::Found>{{kTif, 2, 2200}}));
}

// Strip offsets with more values than the inline lengths entry holds: each
// entry is read up to its own count, so the pairs end with the shorter one,
// and a count far beyond the file costs no more than the values there are.
TEST(RawDetectors, PairsEndWithTheShorterEntry)
{
    auto u16s = [](std::initializer_list<quint32> v, bool big) {
        QByteArray b;
        for (quint32 x : v)
            b += U16(x, big);
        return b;
    };
    const struct {
        const char* name;
        bool big;
        quint32 offsets; // the count the offsets entry states; three values stand in the file
        quint16 lengthType;
        quint32 lengthCount;
        QByteArray lengths; // inline
        quint64 size;
    } cases[] = {
        {"3 offsets, 2 short lengths", false, 3, 3, 2, Le16(100) + Le16(50), 4052},
        {"3 offsets, 4 byte lengths, big-endian", true, 3, 1, 4, QByteArray("\x0A\x14\x1E\x28", 4), Round4(5030)},
        // Four million bytes of offsets claimed: the strips overlap that
        // claim, and the size is the source's end.
        {"1,000,000 offsets, 4 byte lengths", false, 1000000, 1, 4, QByteArray("\x0A\x14\x1E\x28", 4),
         22 * kSector},
        {"1,000,000 offsets, 2 short lengths, big-endian", true, 1000000, 3, 2, u16s({100, 50}, true), 22 * kSector},
        // Too long to claim; the fourth offset (0, after the three) overlaps
        // the header and claims nothing.
        {"0x7FFFFFFF offsets, 2 short lengths", false, 0x7FFFFFFF, 3, 2, Le16(100) + Le16(50), 4052},
        {"0x7FFFFFFF offsets, 4 byte lengths, big-endian", true, 0x7FFFFFFF, 1, 4,
         QByteArray("\x0A\x14\x1E\x28", 4), Round4(5030)},
        {"0x7FFFFFFF offsets, 1 long length", false, 0x7FFFFFFF, 4, 1, Le32(100), 3100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray offsets = U32(3000, c.big) + U32(4000, c.big) + U32(5000, c.big);
        Source source(24, 0);
        source.Put(2 * int(kSector),
                   Tiff({{0x0111, 4, c.offsets, offsets}, {0x0117, c.lengthType, c.lengthCount, c.lengths}}, c.big));
        EXPECT_EQ(Scan(source, kRawTypes), (QVector<Source::Found>{{kTif, 2, c.size}}));
        EXPECT_LT(source.reads, 100);
    }

    // Both entries at offsets, with counts far beyond the source: the pairs
    // end at the source's end, read a block at a time.
    Source both(24, 0);
    both.Put(2 * int(kSector), Tiff({{0x0111, 4, 0x7FFFFFFF, Le32(3000) + Le32(4000) + Le32(5000)},
                                     {0x0117, 4, 1000000, Le32(100) + Le32(200) + Le32(300)}}));
    EXPECT_EQ(Scan(both, kRawTypes), (QVector<Source::Found>{{kTif, 2, 22 * kSector}}));
    EXPECT_LT(both.reads, 100);

    // Strips in any order: touching claims merge, one inside them is refused.
    QByteArray at, length;
    for (quint32 v : {5000, 3000, 4000, 4500, 4550, 6000})
        at += Le32(v);
    for (quint32 v : {500, 1000, 500, 500, 10, 0})
        length += Le32(v);
    const QByteArray order = Tiff({{0x0111, 4, 6, at}, {0x0117, 4, 6, length}});
    EXPECT_EQ(ScanAt(order), (QVector<Source::Found>{{kTif, 2, 5500}}));
}

// Loops, bad types and pointers: every walk ends and keeps what it claimed.
TEST(RawDetectors, WalkStopsOnFaults)
{
    // The last directory points back to the first: the repeat is refused.
    const QByteArray loop = Tiff({Long(256, 16)}, false, 42, 8);
    EXPECT_EQ(ScanAt(loop), (QVector<Source::Found>{{kTif, 2, Round4(quint64(loop.size()))}}));

    // An entry of type 13 ends the walk; the strip after it is not claimed.
    const QByteArray bad = Tiff({Long(256, 16), {300, 13, 1, Le32(0)}, {0x0111, 4, 1, Le32(5000)},
                                 {0x0117, 4, 1, Le32(100)}});
    EXPECT_EQ(ScanAt(bad), (QVector<Source::Found>{{kTif, 2, Round4(quint64(bad.size()))}}));

    // An Exif pointer to a second directory whose strip lies further on.
    QByteArray exif = Tiff({Long(0x8769, 200)});
    exif = exif.leftJustified(200, '\0');
    exif += Le16(2) + Le16(0x0111) + Le16(4) + Le32(1) + Le32(2400) + Le16(0x0117) + Le16(4) + Le32(1) + Le32(77)
            + Le32(0);
    EXPECT_EQ(ScanAt(exif), (QVector<Source::Found>{{kTif, 2, Round4(2477)}}));

    // More than 15 pointers end the walk.
    const QByteArray many = Tiff({{0x014A, 4, 16, QByteArray(64, '\0')}, {0x0111, 4, 1, Le32(5000)},
                                  {0x0117, 4, 1, Le32(100)}});
    EXPECT_EQ(ScanAt(many), (QVector<Source::Found>{{kTif, 2, Round4(8 + 2 + 36 + 4)}}));

    // A directory past the source's end: the header alone.
    EXPECT_EQ(ScanAt(QByteArray("II*\0", 4) + Le32(0x7FFFFFF0)), (QVector<Source::Found>{{kTif, 2, 8}}));
}

// A maker note that begins with a name and holds a directory after it is
// walked like the Exif directory: its strip counts.
TEST(RawDetectors, MakerNoteDirectory)
{
    QByteArray note = QByteArray("Maker\0\0\0", 8);
    note += Le16(2) + Le16(0x0111) + Le16(4) + Le32(1) + Le32(3000) + Le16(0x0117) + Le16(4) + Le32(1) + Le32(40)
            + Le32(0);
    const QByteArray file = Tiff({{0x927C, 7, quint32(note.size()), note}});
    EXPECT_EQ(ScanAt(file), (QVector<Source::Found>{{kTif, 2, 3040}}));
}

// The DNG private data: its blocks are stepped to the "RIF" one, whose value
// adds to the size; a length of nearly 4 GiB is never read whole.
TEST(RawDetectors, PrivateDataIsNotReadWhole)
{
    auto dng = [](quint32 length, const QByteArray& blocks) {
        // The entry holds the offset 200 inline; the data follows there.
        QByteArray f = Tiff({Text(271, "Canon"), {0xC612, 1, 4, QByteArray("\1\4\0\0", 4)}, {0xC634, 1, 4, Le32(200)}});
        f = f.leftJustified(200, '\0');
        return f + Le32(0x49524D00) + Le32(length) + blocks;
    };
    QByteArray blocks = QByteArray("\0PRD", 4) + Le32(8) + QByteArray(8, 'p');
    QByteArray rif = QByteArray("\0RIF", 4) + Le32(100) + QByteArray(80, 'r') + Le32(6000);
    blocks += rif + QByteArray(20, 'z');
    const QByteArray good = dng(quint32(blocks.size()), blocks);
    EXPECT_EQ(ScanAt(good), (QVector<Source::Found>{{kDng, 2, Round4(quint64(good.size())) + 6000}}));

    Source huge(40, 0);
    huge.Put(2 * int(kSector), dng(0xFFFFFF00u, blocks));
    const QVector<Source::Found> found = Scan(huge, kRawTypes);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].index, unsigned(kDng));
    EXPECT_LE(found[0].size, quint64(huge.bytes.size()) - 2 * kSector) << "capped by the source";
    EXPECT_LE(huge.maxRead, 65536u) << "a length from the file is never read whole";
}

// Canon CIFF: found from its header to its root-heap trailer, in either byte
// order; without a trailer, nothing.
TEST(RawDetectors, CanonCiff)
{
    auto crw = [](bool big, int dataBytes) {
        auto u16 = [big](quint32 v) { return U16(v, big); };
        auto u32 = [big](quint32 v) { return U32(v, big); };
        QByteArray f = QByteArray(big ? "MM" : "II") + u32(26) + "HEAPCCDR" + u32(0x00010002) + QByteArray(8, '\0');
        f += QByteArray(dataBytes, 'd');
        f += u16(2) + u16(0x0032) + u32(0) + u32(0) + u16(0x300A) + u32(quint32(dataBytes)) + u32(0);
        return f + u32(quint32(dataBytes));
    };
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        const QByteArray file = crw(big, 1500);
        EXPECT_EQ(ScanAt(file), (QVector<Source::Found>{{kCrw, 2, quint64(file.size())}}));
    }
    // Two files one after another: each ends at its own trailer.
    Source two(30, 0);
    const QByteArray a = crw(false, 700), b = crw(true, 900);
    two.Put(1 * int(kSector), a);
    two.Put(5 * int(kSector), b);
    EXPECT_EQ(Scan(two, kRawTypes),
              (QVector<Source::Found>{{kCrw, 1, quint64(a.size())}, {kCrw, 5, quint64(b.size())}}));
    EXPECT_TRUE(ScanAt(crw(false, 1500).left(1500)).isEmpty());
}

// Fuji: the directory's blocks in order give the size; a block that starts
// inside the one before is no file.
TEST(RawDetectors, FujiDirectory)
{
    auto raf = [](quint32 secondOffset) {
        QByteArray f = QByteArray("FUJIFILMCCD-RAW 0201FF383501").leftJustified(84, '\0');
        f += Be32(160) + Be32(300) + Be32(secondOffset) + Be32(200) + Be32(0) + Be32(0);
        return f.leftJustified(int(secondOffset + 200), 'f');
    };
    EXPECT_EQ(ScanAt(raf(460)), (QVector<Source::Found>{{kRaf, 2, 660}}));
    EXPECT_TRUE(ScanAt(raf(400)).isEmpty());
}

// Minolta: the header blocks plus height x width x bits / 8.
TEST(RawDetectors, MinoltaSize)
{
    QByteArray f = QByteArray("\0MRM", 4) + Be32(40) + QByteArray("\0PRD", 4) + Be32(24) + "21810002" + Be32(0).right(2)
                   + Be32(0).right(2);
    f.replace(24, 2, QByteArray("\0\x10", 2)); // height 16
    f.replace(26, 2, QByteArray("\0\x18", 2)); // width 24
    f += QByteArray(32 + 1 - f.size(), '\0');
    f[32] = 12;
    f = f.leftJustified(48, '\0');
    EXPECT_EQ(ScanAt(f), (QVector<Source::Found>{{kMrw, 2, 48 + 16 * 24 * 12 / 8}}));
    f[32] = 0;
    EXPECT_TRUE(ScanAt(f).isEmpty());
}

// Sigma: sections walked to the directory; the file ends with the pointer to
// it, and one that points elsewhere drops the candidate.
TEST(RawDetectors, SigmaSections)
{
    auto x3f = [](int pointerDelta) {
        QByteArray f = QByteArray("FOVb").leftJustified(256, '\0');
        f += QByteArray("SECp") + Le32(0) + Le32(1) + Le32(0) + Le32(0) + Le32(6) + QByteArray(8, 'n')
             + QByteArray(12, 'v');
        f += QByteArray("SECi") + Le32(0) + Le32(2) + Le32(3) + Le32(24) + Le32(16) + QByteArray(1200, 'i');
        const quint32 directory = quint32(f.size());
        f += QByteArray("SECd") + Le32(0) + Le32(2) + QByteArray(24, 'e');
        return f + Le32(directory + quint32(pointerDelta));
    };
    const QByteArray good = x3f(0);
    EXPECT_EQ(ScanAt(good), (QVector<Source::Found>{{kX3f, 2, quint64(good.size())}}));
    EXPECT_TRUE(ScanAt(x3f(4)).isEmpty());
}

// RED: atoms of the listed types up to "REOB"; an unlisted one before it
// gives nothing.
TEST(RawDetectors, RedAtoms)
{
    auto r3d = [](const char* middle) {
        QByteArray f = Be32(64) + "RED1" + QByteArray(56, '\0');
        f += Be32(100) + "REDV" + QByteArray(92, 'v');
        f += Be32(50) + QByteArray(middle, 4) + QByteArray(42, 'a');
        return f + Be32(16) + "REOB" + QByteArray(8, '\0');
    };
    EXPECT_EQ(ScanAt(r3d("RDAO")), (QVector<Source::Found>{{kR3d, 2, 64 + 100 + 50 + 16}}));
    EXPECT_TRUE(ScanAt(r3d("JUNK")).isEmpty());
}
