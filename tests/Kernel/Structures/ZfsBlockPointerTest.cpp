// ZFS block pointers built in code from the published layout, uberblocks, and
// the block decompressors: hand-made edge vectors, zlib and the lz4 tool as
// the second opinion. Real pool blocks are read in ZfsPoolImagesTest.

#include "Structures/ByteReader.h"
#include "FileSystemRecognition.h"
#include "Structures/ZfsBlockPointer.h"
#include "Structures/ZfsCompression.h"
#include "Structures/ZfsUberblock.h"
#include "../FileSystemFixtures.h"
#include "../ZFS/ZfsTestPools.h"
#include "KernelEnums.h"
#include "TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

namespace {

using ZfsTestPools::Embedded;
using ZfsTestPools::Lz4Payload;

// The two words of a DVA: allocated size and vdev, then offset.
struct Dva {
    // Raw field values, with sizes and offsets in 512-byte sectors. Pointer shifts them into place
    // without masking, so a value too wide for its field would spill into the next one.
    quint64 asize, vdev, offset;
    // Sits in bits 24 to 31 of the first word, between the size and the vdev. Any value but 0
    // makes the parser refuse the DVA, as does the gang flag in the top bit of the offset word.
    quint64 gangGroup = 0;
    bool gang = false;
};

struct Properties {
    // The defaults describe a pointer that parses as valid, so a test states only what it changes.
    // Sizes are in sectors and are given as real counts, not in their stored form.
    quint64 lsize = 4, psize = 1, compression = 3, checksum = 7, objectType = 11, level = 0;
    bool embedded = false, encrypted = false, dedup = false, bigEndian = false;
};

// Writes a block pointer as 64-bit words: up to three DVAs of 16 bytes from offset 0, the
// properties at 48, the birth at 80 and the fill at 88. A fourth DVA would run into the
// properties. With native false each word is written big-endian, while the bit positions inside a
// word stay the same, so both forms must parse to equal fields.
QByteArray Pointer(const QVector<Dva>& dvas, const Properties& p, quint64 birth, quint64 fill, bool native = true)
{
    QByteArray b(kZfsBlockPointerBytes, '\0');
    ByteWriter w(&b);
    auto put = [&](int at, quint64 v) { native ? w.PutLE64(size_t(at), v) : w.PutBE64(size_t(at), v); };
    for (int i = 0; i < dvas.size(); ++i) {
        const Dva& d = dvas[i];
        put(i * 16, d.asize | d.gangGroup << 24 | d.vdev << 32);
        put(i * 16 + 8, d.offset | quint64(d.gang) << 63);
    }
    // Sizes are stored less one, so lsize 4 becomes 3 and psize 1 becomes 0. The top bit is set
    // for little-endian data; it comes from bigEndian alone and does not follow the order in which
    // the words are written.
    put(48, quint64(!p.bigEndian) << 63 | quint64(p.dedup) << 62 | quint64(p.encrypted) << 61 | p.level << 56 |
                p.objectType << 48 | p.checksum << 40 | quint64(p.embedded) << 39 | p.compression << 32 |
                (p.psize - 1) << 16 | (p.lsize - 1));
    put(80, birth | 0xAB00000000000000ull);   // the top byte is not part of the birth
    put(88, fill);
    return b;
}

// No length is passed on, so the array must hold a whole pointer of kZfsBlockPointerBytes.
ZfsBlockPointer Parse(const QByteArray& b, bool native = true)
{
    return ZfsBlockPointer::Parse(b.constData(), native);
}

TEST(ZfsBlockPointer, ReadsTheFieldsOfEveryDva)
{
    // The DVAs differ in size, vdev and offset, so a mix-up between them shows. The third stays
    // zero and must not be counted.
    const QByteArray bytes = Pointer({{1, 0, 0xC4}, {8, 2, 0x5C84}}, Properties(), 32, 31);
    for (bool native : {true, false}) {
        SCOPED_TRACE(native ? "little-endian pool" : "big-endian pool");
        const QByteArray b = native ? bytes : Pointer({{1, 0, 0xC4}, {8, 2, 0x5C84}}, Properties(), 32, 31, false);
        const ZfsBlockPointer bp = Parse(b, native);
        EXPECT_TRUE(bp.present);
        EXPECT_TRUE(bp.valid);
        EXPECT_FALSE(bp.embedded);
        EXPECT_EQ(bp.raw, b);
        EXPECT_EQ(bp.dvaCount, 2);
        EXPECT_EQ(bp.vdev[0], 0);
        EXPECT_EQ(bp.vdev[1], 2);
        EXPECT_EQ(bp.offset[0], 0xC4u);
        EXPECT_EQ(bp.offset[1], 0x5C84u);
        EXPECT_EQ(bp.asize[0], 1);
        EXPECT_EQ(bp.asize[1], 8);
        // 1 in both rounds, because this bit describes the data the pointer leads to, not the
        // order of the pointer's own words.
        EXPECT_EQ(bp.byteOrder, 1);
        EXPECT_EQ(bp.objectType, 11);
        EXPECT_EQ(bp.checksum, 7);
        EXPECT_EQ(bp.compression, 3);
        EXPECT_EQ(bp.lsize, 4);
        EXPECT_EQ(bp.psize, 1);
        // 4 sectors of 512 bytes.
        EXPECT_EQ(bp.LogicalBytes(), 2048u);
        EXPECT_EQ(bp.birth, 32u);
        EXPECT_EQ(bp.fill, 31u);
    }
    // A null address and a pointer of zeros are both reported as absent, which is a different
    // answer from present but invalid.
    const ZfsBlockPointer absent = ZfsBlockPointer::Parse(nullptr, true);
    EXPECT_FALSE(absent.present);
    EXPECT_FALSE(Parse(QByteArray(128, '\0')).present);
}

TEST(ZfsBlockPointer, RefusesWhatItCannotRead)
{
    Properties none;
    // Takes the default properties and applies one change, so each case below departs from a valid
    // pointer in a single field.
    auto with = [](auto change) {
        Properties p;
        change(p);
        return p;
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        // DVAs counted before the parser gave up: a bad first one leaves 0, and a bad later one
        // leaves those in front of it.
        int dvaCount;
        // A DVA that cannot be read ends the parse before the properties, while a bad property is
        // found only after they are read.
        bool propertiesRead;
    } cases[] = {
        {"gang flag in the first DVA", Pointer({{1, 0, 5, 0, true}}, none, 9, 1), 0, false},
        {"gang group byte", Pointer({{1, 0, 5, 1}}, none, 9, 1), 0, false},
        {"third DVA after an empty second", Pointer({{1, 0, 5}, {0, 0, 0}, {1, 0, 9}}, none, 9, 1), 1, false},
        {"empty DVA on a vdev", Pointer({{1, 0, 5}, {0, 3, 7}}, none, 9, 1), 1, false},
        {"embedded bit", Pointer({{1, 0, 5}}, with([](Properties& p) { p.embedded = true; }), 9, 1), 1, true},
        {"encrypted", Pointer({{1, 0, 5}}, with([](Properties& p) { p.encrypted = true; }), 9, 1), 1, true},
        {"level 20", Pointer({{1, 0, 5}}, with([](Properties& p) { p.level = 20; }), 9, 1), 1, true},
        {"object type 0", Pointer({{1, 0, 5}}, with([](Properties& p) { p.objectType = 0; }), 9, 1), 1, true},
        {"checksum 14", Pointer({{1, 0, 5}}, with([](Properties& p) { p.checksum = 14; }), 9, 1), 1, true},
        {"compression 17", Pointer({{1, 0, 5}}, with([](Properties& p) { p.compression = 17; }), 9, 1), 1, true},
        {"birth 0", Pointer({{1, 0, 5}}, none, 0, 1), 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ZfsBlockPointer bp = Parse(c.bytes);
        EXPECT_TRUE(bp.present);
        EXPECT_FALSE(bp.valid);
        EXPECT_EQ(bp.dvaCount, c.dvaCount);
        // Every case writes a fill of 1, so a fill of 0 shows that the parser stopped before the
        // properties.
        EXPECT_EQ(bp.fill != 0, c.propertiesRead);
    }
    // Code 16 (zstd) is a valid pointer; bytes that are no zstd block give no data.
    const ZfsBlockPointer zstd = Parse(Pointer({{1, 0, 5}}, with([](Properties& p) { p.compression = 16; }), 9, 1));
    // Validity says only that the code is a known one; whether the data unpacks is up to
    // ZfsDecompress.
    EXPECT_TRUE(zstd.valid);
    EXPECT_TRUE(ZfsDecompress(QByteArray(512, 'x'), zstd.compression, false).isEmpty());
}

TEST(ZfsBlockPointer, SizesAreWidenedBeforeUse)
{
    // The largest sizes the 16-bit fields hold wrap to 0 in them.
    Properties p;
    // Stored as 0xFFFF. Adding the one back in 16 bits gives 0, so the byte counts have to be
    // worked out in a wider type: 65536 * 512 = 32 MiB.
    p.lsize = 0x10000;
    p.psize = 0x10000;
    const ZfsBlockPointer bp = Parse(Pointer({{1, 0, 5}}, p, 9, 1));
    EXPECT_EQ(bp.lsize, 0);
    EXPECT_EQ(bp.LogicalBytes(), 32u << 20);
    EXPECT_EQ(bp.PhysicalBytes(), 32u << 20);
}

TEST(ZfsBlockPointer, ObjectTypes)
{
    // Edges of the accepted ranges: 1 to 53 for the plain types, then five values from each of
    // 128, 160, 192 and 224. 133, 165, 197 and 229 are the first ones past each group.
    for (int type : {0, 54, 127, 133, 159, 165, 197, 223, 229, 255})
        EXPECT_FALSE(ZfsIsValidObjectType(quint8(type))) << type;
    for (int type : {1, 53, 128, 130, 132, 160, 164, 192, 196, 224, 228})
        EXPECT_TRUE(ZfsIsValidObjectType(quint8(type))) << type;
}

TEST(ZfsBlockPointer, EmbeddedDataIsNeverAValidPointer)
{
    // One sequence: 5 literals "abcde", then the final literal-only sequence.
    const QByteArray block = QByteArray("\x50" "abcde", 6);
    // The payload lies inside the pointer itself, so there is no disk address to follow, and code
    // that checks valid alone will not try to read one.
    const ZfsBlockPointer bp = Parse(Embedded(Lz4Payload(block)));
    EXPECT_TRUE(bp.present);
    EXPECT_TRUE(bp.embedded);
    EXPECT_FALSE(bp.valid);
    // With the last argument true the input is the whole raw pointer and the payload is gathered
    // from it, which is why 127 bytes give nothing. The token 0x50 stands for five literals and no
    // match.
    EXPECT_EQ(ZfsDecompress(bp.raw, 15, true), QByteArray("abcde"));
    EXPECT_TRUE(ZfsDecompress(bp.raw.left(127), 15, true).isEmpty());
}

TEST(ZfsDecompress, HandMadeVectors)
{
    // ZLE bytes below 0x40 announce that many literals plus one, and the others announce zeros,
    // counted from 1 at 0x40. So 02 copies "ABC" and 41 adds two zeros; the final 03 wants four
    // literals, finds none, and the output so far is kept.
    const QByteArray bytes("\x02\x41\x42\x43\x41\x03", 6);
    // In the LZJB vectors the map byte 02 marks the second item as a match: 04 01 means length (4
    // >> 2) + 3 = 4 at distance 1, so "a" grows to five before the "b". In the LZ4 vectors the
    // token 11 means one literal and a match of 1 + 4 = 5 at the two-byte distance that follows,
    // which gives six before the "b".
    struct Case {
        const char* name;
        QByteArray input;
        // The code as a block pointer stores it. Only the low byte is looked at, so 0x102 acts
        // like 2, and codes that name no compression hand the input back unchanged.
        int code;
        // An empty array stands for a refusal: apart from ZLE's short run, damaged input yields no
        // partial output.
        QByteArray expected;
    } cases[] = {
        {"ZLE: literals, zeros, a run cut short", bytes, 14, QByteArray("ABC\0\0", 5)},
        {"ZLE: the largest zero run", QByteArray(1, '\xFF'), 14, QByteArray(192, '\0')},
        {"LZJB: literals and an overlapping match", QByteArray("\x02" "a\x04\x01" "b", 5), 3, QByteArray("aaaaab")},
        {"LZJB: a distance before the first byte", QByteArray("\x02" "a\x04\x02" "b", 5), 3, QByteArray()},
        {"LZJB: a match cut short", QByteArray("\x02" "a\x04", 3), 3, QByteArray()},
        {"LZ4: a match of the literals", Lz4Payload(QByteArray("\x11" "a\x01\x00\x10" "b", 6)), 15,
         QByteArray("aaaaaab")},
        {"LZ4: a distance before the first byte", Lz4Payload(QByteArray("\x11" "a\x02\x00\x10" "b", 6)), 15,
         QByteArray()},
        {"LZ4: a distance of 0", Lz4Payload(QByteArray("\x11" "a\x00\x00\x10" "b", 6)), 15, QByteArray()},
        {"LZ4: literals past the end", Lz4Payload(QByteArray("\x50" "abc", 4)), 15, QByteArray()},
        {"LZ4: a length byte missing", Lz4Payload(QByteArray("\xF0", 1)), 15, QByteArray()},
        {"LZ4: ends in a match", Lz4Payload(QByteArray("\x11" "a\x01\x00", 4)), 15, QByteArray()},
        {"LZ4: count beyond the input", QByteArray("\x00\x00\x00\x09" "\x10" "a", 6), 15, QByteArray()},
        {"LZ4: no count", QByteArray("\x00\x00", 2), 15, QByteArray()},
        {"stored as it is (off)", QByteArray("plain"), 2, QByteArray("plain")},
        {"stored as it is (empty code)", QByteArray("plain"), 4, QByteArray("plain")},
        {"stored as it is (code 17)", QByteArray("plain"), 17, QByteArray("plain")},
        {"only the low byte counts", QByteArray("plain"), 0x102, QByteArray("plain")},
        {"not supported", QByteArray("plain"), 16, QByteArray()},
        {"zlib: damaged", QByteArray("\x78\x9C\xFF\xFF", 4), 10, QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZfsDecompress(c.input, c.code, false), c.expected);
    }
}

TEST(ZfsDecompress, OutputStopsAtOneMebibyte)
{
    // 5462 zero runs of 192 bytes pass 1 MiB by 256 bytes; one fewer fits.
    EXPECT_TRUE(ZfsDecompress(QByteArray(5462, '\xFF'), 14, false).isEmpty());
    // 5461 * 192 = 1048512, which is 64 bytes under the limit.
    EXPECT_EQ(ZfsDecompress(QByteArray(5461, '\xFF'), 14, false).size(), 5461 * 192);
    // A zlib stream of 2 MiB of zeros.
    QByteArray big(2 << 20, '\0');
    QByteArray packed(int(compressBound(uLong(big.size()))), '\0');
    // Holds the room on the way in and the packed length on the way out; the buffer is then cut to
    // that length.
    uLongf size = uLongf(packed.size());
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                        reinterpret_cast<const Bytef*>(big.constData()), uLong(big.size()), 6),
              Z_OK);
    packed.truncate(int(size));
    // Output above the limit is refused as a whole, not cut down to the first mebibyte.
    EXPECT_TRUE(ZfsDecompress(packed, 10, false).isEmpty());
}

// Sample data with every kind of run: text, zeros, a repeated pattern and
// bytes that do not repeat.
QByteArray Sample(int size, quint32 seed)
{
    QByteArray b;
    // A linear congruential generator, so a seed gives the same bytes on every run. Its low bits
    // repeat quickly, which is why the kind of run is picked from bits 16 and 17.
    quint32 x = seed;
    while (b.size() < size) {
        x = x * 1103515245u + 12345u;
        switch ((x >> 16) % 4) {
        case 0: b += QByteArray::number(x) + " quick brown fox\n"; break;
        // The run can have length 0; the loop still ends because x moves on in each round.
        case 1: b += QByteArray(int((x >> 8) % 700), '\0'); break;
        case 2: b += QByteArray(int((x >> 8) % 90), char(x >> 24)); break;
        default:
            for (int i = 0; i < 37; ++i)
                b += char((x >> (i % 24)) ^ i);
        }
    }
    // The last run usually goes past the size, so the surplus is cut off.
    return b.left(size);
}

// A zstd block: the frame's length and the level word, both big-endian, then
// the frame, padded to whole sectors. A length past the block, a damaged
// frame or a missing header gives no data, never a short or empty success.
TEST(ZfsDecompress, ZstdBlocksOfTheLibrary)
{
    const QByteArray data = Sample(128 << 10, 5);
    QByteArray frame(int(ZSTD_compressBound(size_t(data.size()))), '\0');
    const size_t size = ZSTD_compress(frame.data(), size_t(frame.size()), data.constData(), size_t(data.size()), 3);
    ASSERT_FALSE(ZSTD_isError(size));
    frame.truncate(int(size));
    // Takes the length apart from the payload so that a test can state a wrong one.
    const auto block = [](const QByteArray& payload, quint32 length) {
        QByteArray bytes(8, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[i] = char(length >> (24 - 8 * i));
        bytes[7] = 3;   // level
        bytes += payload;
        // Adds what is missing to the next multiple of 512 and nothing when the size already is
        // one: 513 bytes get 511 more, 512 get none.
        return bytes + QByteArray(511 - (bytes.size() + 511) % 512, '\0');
    };
    EXPECT_EQ(ZfsDecompress(block(frame, quint32(frame.size())), 16, false), data);
    // The padding is at most 511 bytes, so a length 4096 too large is certain to point past the
    // block.
    EXPECT_TRUE(ZfsDecompress(block(frame, quint32(frame.size()) + 4096), 16, false).isEmpty());
    QByteArray damaged = frame;
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x55);
    EXPECT_NE(ZfsDecompress(block(damaged, quint32(damaged.size())), 16, false), data);
    // The length agrees with the bytes here, so it is the incomplete frame itself that must be
    // refused.
    EXPECT_TRUE(ZfsDecompress(block(frame.left(frame.size() / 2), quint32(frame.size() / 2)), 16, false).isEmpty());
    // Shorter than the 8 bytes in front of the frame.
    EXPECT_TRUE(ZfsDecompress(QByteArray(6, '\0'), 16, false).isEmpty());
}

TEST(ZfsDecompress, GzipLevelsOfZlib)
{
    const QByteArray data = Sample(128 << 10, 7);
    for (int level = 1; level <= 9; ++level) {
        SCOPED_TRACE(level);
        QByteArray packed(int(compressBound(uLong(data.size()))), '\0');
        uLongf size = uLongf(packed.size());
        ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                            reinterpret_cast<const Bytef*>(data.constData()), uLong(data.size()), level),
                  Z_OK);
        packed.truncate(int(size));
        // A block is stored in whole sectors: the padding after the stream is ignored.
        packed += QByteArray(511 - packed.size() % 512, '\0');
        // Levels 1 to 9 correspond to the codes 5 to 13; the decoder treats them alike, since a
        // zlib stream unpacks the same way at any level.
        EXPECT_EQ(ZfsDecompress(packed, 4 + level, false), data);
    }
}

// The raw blocks of an lz4 frame with independent blocks and no checksums:
// magic, a 3-byte descriptor, then blocks led by their little-endian size
// (the top bit marks a block stored uncompressed) and a zero end mark.
QVector<QByteArray> FrameBlocks(const QByteArray& frame, bool* stored)
{
    // Stays empty when the magic does not match. The caller has to set stored to false beforehand,
    // because it is only ever raised here.
    QVector<QByteArray> blocks;
    const ByteReader r(frame);
    if (r.LE32(0) != 0x184D2204u)
        return blocks;
    // Past the 4-byte magic and the 3-byte descriptor. A frame with a longer descriptor would be
    // read from the wrong place.
    size_t at = 7;
    for (;;) {
        const quint32 word = r.LE32(at);
        at += 4;
        // Ends at the zero mark, or at a block that claims more bytes than the frame has left.
        if (word == 0 || !r.Has(at, word & 0x7FFFFFFFu))
            break;
        *stored = *stored || (word >> 31);
        blocks << r.Bytes(at, word & 0x7FFFFFFFu);
        at += word & 0x7FFFFFFFu;
    }
    return blocks;
}

TEST(ZfsDecompress, Lz4BlocksOfTheLz4Tool)
{
    TOOLKIT_REQUIRE_TOOL("lz4", "lz4");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Default and high compression, blocks of 64 KiB and 256 KiB.
    const QStringList settings[] = {{"-1", "-B4"}, {"-9", "-B4"}, {"-12", "-B5"}, {"--fast=5", "-B5"}};
    for (const QStringList& options : settings) {
        SCOPED_TRACE(options.join(' ').toStdString());
        // The seed is the length of the options text, so the sample is fixed for a given setting.
        const QByteArray data = Sample(256 << 10, quint32(options.join(' ').size()));
        const QString path = dir.filePath(QStringLiteral("sample"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        file.close();
        // Without the frame checksum the output has the plain form that FrameBlocks can take
        // apart.
        const QByteArray frame = FsFixtures::RunTool(
            QStringLiteral("lz4"), QStringList{"-c", "-q", "--no-frame-crc"} << options << path);
        ASSERT_FALSE(frame.isEmpty());
        bool stored = false;
        const QVector<QByteArray> blocks = FrameBlocks(frame, &stored);
        ASSERT_FALSE(blocks.isEmpty());
        // A stored block holds the data itself and not LZ4 sequences, so passing it to the
        // decompressor would prove nothing.
        ASSERT_FALSE(stored);
        QByteArray joined;
        for (const QByteArray& block : blocks) {
            // Each block is unpacked by itself, which works because the blocks are independent.
            // Lz4Payload turns the raw block into the form a pool stores, led by its byte count.
            const QByteArray out = ZfsDecompress(Lz4Payload(block), 15, false);
            ASSERT_FALSE(out.isEmpty());
            joined += out;
        }
        EXPECT_EQ(joined, data);
        // A block one byte short, and one whose output has no room, fail.
        const QByteArray& first = blocks.first();
        QByteArray room(1 << 16, '\0');
        EXPECT_EQ(ZfsLz4Decompress(first.constData(), first.size() - 1, room.data(), room.size()), 0);
        // Failure is returned as 0, not as the number of bytes written before the room ran out.
        EXPECT_EQ(ZfsLz4Decompress(first.constData(), first.size(), room.data(), 1000), 0);
    }
}

// One uberblock of a ring slot.
QByteArray Uberblock(quint64 txg, const QByteArray& root, bool native = true, quint64 mmp = 0, quint64 seconds = 1797441630)
{
    // The root pointer is copied as it is, so the caller must build it with the same native
    // setting as the uberblock around it.
    QByteArray b(1024, '\0');
    ByteWriter w(&b);
    auto put = [&](int at, quint64 v) { native ? w.PutLE64(size_t(at), v) : w.PutBE64(size_t(at), v); };
    put(0, kZfsUberblockMagic);
    put(8, 23);
    put(16, txg);
    put(24, 0x1234);
    put(32, seconds);
    b.replace(40, 128, root);
    put(168, 5);
    put(176, mmp);
    // Written whether or not mmp holds the MMP magic. The parser reports the delay only with the
    // right magic, so the same 77 comes out as 0 in one test and as 77 in another.
    put(184, 77);
    // Little-endian in both forms, unlike the fields above.
    w.PutLE64(1024 - 40, 0x0210DA7AB10C7A11ull);
    return b;
}

TEST(ZfsUberblock, ParsesBothByteOrdersAndItsChecks)
{
    const QByteArray root = Pointer({{1, 0, 0xC4}}, Properties(), 32, 31);
    const ZfsUberblock ub = ZfsUberblock::Parse(Uberblock(32, root).constData(), 1024);
    EXPECT_TRUE(ub.valid);
    EXPECT_EQ(ub.version, 23u);
    EXPECT_EQ(ub.txg, 32u);
    EXPECT_EQ(ub.guidSum, 0x1234u);
    // Seconds on disk become milliseconds, a factor of 1000.
    EXPECT_EQ(ub.timestamp, 1797441630000);
    EXPECT_EQ(ub.softwareVersion, 5u);
    EXPECT_EQ(ub.mmpDelay, 0u);
    EXPECT_EQ(ub.rootBlock.offset[0], 0xC4u);

    const QByteArray swapped = Pointer({{1, 0, 0xC4}}, Properties(), 32, 31, false);
    // Big-endian throughout, with the MMP magic present, so the delay shows up as well.
    const ZfsUberblock big = ZfsUberblock::Parse(Uberblock(33, swapped, false, 0xA11CEA11).constData(), 1024);
    EXPECT_TRUE(big.valid);
    EXPECT_EQ(big.txg, 33u);
    EXPECT_EQ(big.mmpDelay, 77u);
    EXPECT_EQ(big.rootBlock.offset[0], 0xC4u);

    // An MMP field of 0 is accepted as unused, but any other value than the magic is not. A time
    // of 2^64 / 100 seconds no longer fits 64 bits once multiplied by 1000, while time 0 is fine.
    struct Case {
        const char* name;
        QByteArray bytes;
        bool valid;
    } cases[] = {
        {"epoch time", Uberblock(5, root, true, 0, 0), true},
        {"txg 0", Uberblock(0, root), false},
        {"other MMP magic", Uberblock(5, root, true, 0x12345678), false},
        {"root pointer without DVAs", Uberblock(5, Pointer({}, Properties(), 32, 31)), false},
        {"time beyond the milliseconds", Uberblock(5, root, true, 0, ~0ull / 100), false},
        {"no magic", QByteArray(1024, '\0'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZfsUberblock::Parse(c.bytes.constData(), 1024).valid, c.valid);
    }
    // The bytes are all there, but the stated length is one short, and the length alone decides.
    EXPECT_FALSE(ZfsUberblock::Parse(Uberblock(5, root).constData(), kZfsUberblockBytes - 1).valid);
}

// A ring slot of that size: the uberblock at its start, the trailer magic in
// its last 40 bytes.
QByteArray Slot(const QByteArray& uberblock, int size)
{
    // Cutting first removes the trailer that Uberblock put at 984. Otherwise a 4 KiB slot would
    // carry a second one, and a reader using 1 KiB slots would find it.
    QByteArray b = uberblock.left(kZfsUberblockBytes).leftJustified(size, '\0');
    ByteWriter(&b).PutLE64(size_t(size - 40), 0x0210DA7AB10C7A11ull);
    return b;
}

TEST(ZfsUberblock, RingIsReadInSlotsOfTheSectorShift)
{
    const QByteArray root = Pointer({{1, 0, 0xC4}}, Properties(), 32, 31);
    for (int ashift : {9, 12}) {
        SCOPED_TRACE(ashift);
        // A slot is one sector but at least 1 KiB: 1024 bytes for a shift of 9 and 4096 for 12.
        const int slot = qMax(1024, 1 << ashift);
        // The ring fills the second half of the 256 KiB label, from 131072 on: 128 slots of 1 KiB
        // or 32 of 4 KiB. Slot 30 is the highest one used, so the layout fits both.
        QByteArray label(262144, '\0');
        // Out of order on purpose, with a 0 that makes one uberblock invalid.
        const quint64 txgs[] = {40, 7, 300, 0, 12};
        for (int i = 0; i < 5; ++i)
            label.replace(131072 + (3 + i * 5) * slot, slot, Slot(Uberblock(txgs[i], root), slot));
        // An uberblock without its slot's trailer is not looked at.
        label.replace(131072 + 30 * slot, kZfsUberblockBytes, Uberblock(500, root).left(kZfsUberblockBytes));
        QVector<quint64> found;
        for (const ZfsUberblock& ub : ZfsReadUberblockRing(label, quint64(ashift)))
            found << ub.txg;
        // Sorted by rising txg, so the newest comes last. The invalid 0 and the 500 without a
        // trailer are left out.
        EXPECT_EQ(found, (QVector<quint64>{7, 12, 40, 300}));
        if (ashift == 12) {
            EXPECT_TRUE(ZfsReadUberblockRing(label, 9).isEmpty()) << "1 KiB slots miss every 4 KiB trailer";
        }
    }
    // Too short to reach the ring at all.
    EXPECT_TRUE(ZfsReadUberblockRing(QByteArray(1000, '\0'), 9).isEmpty());
    // A shift this large gives a slot far bigger than the ring, and the result must be an empty
    // list.
    EXPECT_TRUE(ZfsReadUberblockRing(QByteArray(262144, '\0'), 63).isEmpty());
}

TEST(ZfsUberblock, RecognisedAsZfsInOneSector)
{
    const QByteArray root = Pointer({{1, 0, 0xC4}}, Properties(), 32, 31);
    // The first 512 bytes leave out the slot's trailer, so recognition has to work from the
    // uberblock's own fields.
    const QByteArray ub = Uberblock(32, root).left(512);
    EXPECT_EQ(DetectFileSystem(ub.constData(), 512), FsZfs);
    const QByteArray big = Uberblock(32, Pointer({{1, 0, 0xC4}}, Properties(), 32, 31, false), false).left(512);
    EXPECT_EQ(DetectFileSystem(big.constData(), 512), FsZfs);
    // The magic is in place, but txg 0 makes the uberblock invalid, and the magic alone is not
    // enough to name the file system.
    EXPECT_EQ(DetectFileSystem(Uberblock(0, root).constData(), 512), FsUnknown);
    EXPECT_EQ(DetectFileSystem(ub.constData(), 511), FsUnknown);
}

} // namespace
