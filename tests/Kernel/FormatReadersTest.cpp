// The readers that the detect and properties functions share: ISO boxes and
// brands (the brands as ffmpeg writes them), the tags behind MPEG audio,
// raw deflate against Python's zlib, iWork markers and compound-file chains.

#include "AddressSpaceLimit.h"
#include "Scan/FileTypes.h"
#include "TestUtil.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

const unsigned kSector = 512;

// Keeps the bytes itself, so a test may pass a temporary. A range outside them is reported through
// failed while Read still returns true, so a reader under test has to look at both.
struct Memory : FileTypesBase {
    explicit Memory(const QByteArray& bytes = QByteArray()) : bytes(bytes) {}
    // The length is compared with what is left after offset, not offset plus length with the size,
    // so a huge offset cannot wrap around and pass. With 6 bytes, a read of 8 at 0 fails because 8
    // > 6, and nothing is copied. A read of no bytes exactly at the end succeeds.
    bool Read(quint64 offset, quint32 length, char* buffer, bool* failed) override
    {
        ++reads;
        *failed = offset > quint64(bytes.size()) || length > quint64(bytes.size()) - offset;
        if (!*failed)
            memcpy(buffer, bytes.constData() + offset, length);
        return true;
    }
    QByteArray bytes;
    int reads = 0;
};

// Copies the characters in memory order, so the value equals a plain 32-bit load of the same four
// bytes from a file, whatever the host's byte order. Exactly four bytes are read and no terminator
// is needed, so it also works on a pointer into a box.
quint32 Code(const char* four)
{
    quint32 v;
    memcpy(&v, four, 4);
    return v;
}

// Shifts rather than a memory copy, so the order does not depend on the host: Be32(12) gives 00 00
// 00 0C.
QByteArray Be32(quint32 v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}

// Least significant byte first, as compound files store their FAT entries: 0xFFFFFFFE becomes FE
// FF FF FF.
QByteArray Le32(quint32 v)
{
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    return QByteArray(b, 4);
}

// An engine over the bytes, at the given sector, with no detect function running.
struct EngineAt {
    // The bytes must hold the whole given sector, since ScanSector gets a bare pointer without a
    // length. Positions passed to the engine's readers afterwards count from the start of this
    // sector, not from the start of the source.
    EngineAt(const QByteArray& bytes, quint64 sector) : source(bytes)
    {
        engine.BeginScan(&source, quint64(bytes.size()), kSector, {});
        engine.ScanSector(sector, bytes.constData() + sector * kSector);
    }
    // Declared before the engine, which goes on reading through the pointer given to BeginScan, so
    // it is built first and destroyed last.
    Memory source;
    FileTypes engine;
};

QString FixtureDir() { return QStringLiteral(TEST_SOURCE_DIR "/fixtures/images/"); }

} // namespace

// 255 is the result for a box or brand that is not recognised. The type is compared with its case
// here, so MOOV gives 255, while FindIsoBox takes a type in any case.
TEST(FormatReaders, ClassifyIsoBoxByTypeAndBrand)
{
    const struct {
        const char* type;
        const char* brand;
        quint8 result;
        int variant; // -1: left alone
    } cases[] = {
        {"ftyp", "isom", 0, 14}, {"ftyp", "abcd", 255, -1}, {"moov", "isom", 2, -1},
        {"MOOV", "isom", 255, -1}, {"meta", "xxxx", 28, -1}, {"ftyp", "crx ", 0, 20},
    };
    for (const auto& c : cases) {
        // Set anew for each case, so that an untouched variant can be told from variant 0 and from
        // a value left by the case before.
        int variant = -1;
        EXPECT_EQ(ClassifyIsoBox(Code(c.type), Code(c.brand), &variant), c.result) << c.type << c.brand;
        EXPECT_EQ(variant, c.variant) << c.type << c.brand;
    }
}

// Every brand of the table, read from the ftyp box that ffmpeg -brand wrote.
TEST(FormatReaders, BrandsAsFfmpegWritesThem)
{
    // Maps each brand to its variant, with -1 for the one brand that must stay unknown. A lookup
    // of a brand that is not listed gives 0, the same as 3g2a, so a brand added to the fixture
    // needs an entry here too.
    const QMap<QByteArray, int> expected{
        {"3g2a", 0}, {"3ge6", 1}, {"3ge7", 1}, {"3gg6", 1}, {"3gp1", 1}, {"3gp2", 1}, {"3gp3", 1}, {"3gp4", 1},
        {"3gp5", 1}, {"3gp6", 1}, {"3gp7", 1}, {"3gr6", 1}, {"3gr7", 1}, {"3gs6", 1}, {"3gs7", 1}, {"kddi", 1},
        {"caqv", 2}, {"odcf", 3}, {"jp2 ", 4}, {"jp20", 5}, {"jpm ", 6}, {"jpx ", 7}, {"m4a ", 8}, {"m4b ", 9},
        {"m4p ", 10}, {"m4v ", 11}, {"mppi", 12}, {"qt  ", 13}, {"avc1", 14}, {"iso2", 14}, {"isom", 14},
        {"mmp4", 14}, {"mp41", 14}, {"mp42", 14}, {"mp71", 14}, {"msnv", 14}, {"ndas", 14}, {"ndsc", 14},
        {"ndsh", 14}, {"ndsm", 14}, {"ndsp", 14}, {"ndss", 14}, {"ndxc", 14}, {"ndxh", 14}, {"ndxm", 14},
        {"ndxp", 14}, {"ndxs", 14}, {"xavc", 14}, {"mp21", 15}, {"mqt ", 16}, {"sdv ", 17}, {"f4v ", 18},
        {"mj2s", 19}, {"mjp2", 19}, {"crx ", 20}, {"abcd", -1},
    };
    QFile file(FixtureDir() + QStringLiteral("brands.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    int lines = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // The text ends with a line break, or may, and split then gives an empty last element.
        if (line.isEmpty())
            continue;
        ++lines;
        // A line is the four characters of the brand, one separator, then the box in hex from
        // column 5. The line must not be trimmed first, because blanks belong to brands such as
        // "qt  ".
        const QByteArray brand = line.left(4);
        const QByteArray box = QByteArray::fromHex(line.mid(5));
        Memory reader(box);
        quint64 payload = 0;
        // The position returned is that of the payload, behind the 4 bytes of size and 4 of type,
        // hence 8. The major brand is the first thing in the payload, so the check must stop the
        // test before the brand is read at a wrong place.
        const quint64 at = FindIsoBox(0, quint64(box.size()), &reader, Code("ftyp"), false, &payload);
        ASSERT_EQ(at, 8u) << brand.constData();
        EXPECT_EQ(payload, quint64(box.size()) - 8) << brand.constData();
        int variant = -1;
        const quint8 result = ClassifyIsoBox(Code("ftyp"), Code(box.constData() + at), &variant);
        EXPECT_EQ(result, expected.value(brand) < 0 ? 255 : 0) << brand.constData();
        EXPECT_EQ(variant, expected.value(brand)) << brand.constData();
    }
    // Without this count, an empty or shortened fixture would pass with most of the brands never
    // looked at.
    EXPECT_EQ(lines, expected.size());
}

// The result is the payload's position and 0 stands for not found, which no payload can have
// because a header precedes it. In the first case the free box takes bytes 0 to 7 and the header
// of MOOV bytes 8 to 15, so the payload is at 16 and has 12 - 8 = 4 bytes.
TEST(FormatReaders, FindIsoBoxWalksSiblings)
{
    const QByteArray free8 = Be32(8) + "free";
    // A size field of 1 says that the real size follows the type as 64 bits, here 24: a header of
    // 16 bytes and a payload of 8.
    const QByteArray wide64 = Be32(1) + "wide" + Be32(0) + Be32(24) + QByteArray(8, 'w');
    const QByteArray moov = Be32(12) + "MOOV" + "data";
    const struct {
        const char* what;
        QByteArray bytes;
        const char* type;
        bool zeroStepsFour;
        quint64 at, payload;
    } cases[] = {
        {"second sibling, type in any case", free8 + moov, "moov", false, 16, 4},
        {"box of 64-bit size: payload 16 bytes in", wide64, "wide", false, 16, 8},
        {"after a box of 64-bit size", wide64 + moov, "moov", false, 32, 4},
        {"a zero field stepped over", QByteArray(4, '\0') + moov, "moov", true, 12, 4},
        {"a zero size ends the walk", QByteArray(4, '\0') + moov, "moov", false, 0, 0},
        {"too short", QByteArray("\0\0\0\x08mo", 6), "moov", false, 0, 0},
    };
    for (const auto& c : cases) {
        // The source goes on for 16 zero bytes after the end given to FindIsoBox, so it is the
        // given range, not a failing read, that has to stop the walk. The case of 6 bytes depends
        // on this.
        Memory reader(c.bytes + QByteArray(16, '\0'));
        // A value that no case expects, so the 0 for a box not found must have been written by the
        // function.
        quint64 payload = 99;
        EXPECT_EQ(FindIsoBox(0, quint64(c.bytes.size()), &reader, Code(c.type), c.zeroStepsFour, &payload), c.at)
            << c.what;
        EXPECT_EQ(payload, c.payload) << c.what;
    }
}

// The position moves past a Lyrics3 tag and an ID3v1 tag behind it. A Lyrics3 tag that is not
// accepted leaves the position where it was, even though a good ID3v1 tag follows.
TEST(FormatReaders, Lyrics3AndId3v1Tags)
{
    const QByteArray id3 = QByteArray("TAG") + QByteArray(125, 't');
    // The begin and end markers take 11 + 9 = 20 bytes, so the whole tag is exactly 5100 bytes
    // long.
    QByteArray v1 = QByteArray("LYRICSBEGIN") + QByteArray(5100 - 20, 'l') + "LYRICSEND";
    QByteArray v1Short = QByteArray("LYRICSBEGIN") + QByteArray(100, 'l') + "LYRICSEND";
    // Version 2: one field of 2 bytes, then the size of everything before the trailer.
    const QByteArray fields = QByteArray("LYRICSBEGIN") + "IND00002" + "11";
    // The six digits count the begin marker and the fields, 11 + 8 + 2 = 21, but neither
    // themselves nor the trailer. The tag is therefore 21 + 6 + 9 = 36 bytes long, and with ID3v1
    // the position advances by 164.
    const QByteArray v2 = fields + QByteArray::number(fields.size()).rightJustified(6, '0') + "LYRICS200";
    const QByteArray v2Wrong = fields + QByteArray("000099") + "LYRICS200";
    const struct {
        const char* what;
        QByteArray tags;
        quint64 advance;
    } cases[] = {
        {"version 1 of the largest size, then ID3v1", v1 + id3, 5100 + 128},
        {"version 1 shorter than 5100 bytes", v1Short + id3, 0},
        {"version 2, then ID3v1", v2 + id3, quint64(v2.size()) + 128},
        {"version 2 with a wrong size", v2Wrong + id3, 0},
        {"ID3v1 only, any case", QByteArray("tAg") + id3.mid(3), 128},
        {"nothing", QByteArray(200, 'n'), 0},
    };
    for (const auto& c : cases) {
        QByteArray bytes(4 * 1024, 'x');
        // The longest tags have 5228 bytes and run past the first 4 KiB; replace then lengthens
        // the array. The 12 KiB appended next make sure that source bytes follow the tags in every
        // case.
        bytes.replace(512 + 10, c.tags.size(), c.tags);
        bytes.append(QByteArray(12 * 1024, 'x'));
        EngineAt at(bytes, 1);
        quint64 position = 10;
        // True is expected even where there is no tag, so the return value does not tell whether
        // one was found; only the position does.
        ASSERT_TRUE(at.engine.GetLyrics3Size(&position)) << c.what;
        EXPECT_EQ(position, 10 + c.advance) << c.what;
    }
}

namespace {

// Raw deflate of the data by Python's zlib, with the data's Adler-32 and size.
struct PythonStream {
    QByteArray data, packed;
    quint32 adler = 0;
};

// The script prints the checksum and the packed size as decimal text, each followed by a blank,
// then the packed bytes and the plain data. The fixed seed makes the data the same on each run.
// False means that Python did not run or finish properly, or that the data came back with a wrong
// size.
bool Deflate(int seed, int size, PythonStream* out)
{
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import random,sys,zlib\n"
                                 "r=random.Random(%1)\n"
                                 "d=bytes(r.choice(b'abcdefgh  \\n') for _ in range(%2))\n"
                                 "c=zlib.compressobj(6,zlib.DEFLATED,-15)\n"
                                 "p=c.compress(d)+c.flush()\n"
                                 "sys.stdout.buffer.write(b'%d %d ' % (zlib.adler32(d), len(p)) + p + d)\n")
                      .arg(seed)
                      .arg(size)});
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return false;
    const QByteArray all = python.readAllStandardOutput();
    // Two 32-bit numbers and their blanks take at most 22 bytes, so 40 are enough. The binary data
    // behind them may contain blanks as well, which does no harm because only the first two parts
    // are used.
    const QList<QByteArray> head = all.left(40).split(' ');
    out->adler = head.value(0).toUInt();
    const int packedSize = head.value(1).toInt();
    // The 2 counts the blanks after the numbers: with a checksum of 9 digits and a size of 4, the
    // packed bytes begin at 15.
    const int at = head.value(0).size() + head.value(1).size() + 2;
    out->packed = all.mid(at, packedSize);
    out->data = all.mid(at + packedSize);
    return out->data.size() == size;
}

} // namespace

// Streams of several mebibytes of output are followed in steps; a stream in
// the last mebibyte of the source is found; output beyond the limit, or a
// broken stream, gives no end.
TEST(FormatReaders, InflateAtAgainstPythonZlib)
{
    PythonStream big, small;
    TOOLKIT_REQUIRE(Deflate(1, 3 * 1024 * 1024 + 77, &big) && Deflate(2, 20000, &small),
                    "python3 with zlib is needed to make the streams");
    QByteArray broken = small.packed;
    broken[0] = 0x07; // a last block of the reserved type 3
    // The limit is inclusive: 20000 bytes of output pass a limit of 20000 and fail one of 19999.
    // In the third case nothing follows the stream, so its end has to be recognised without
    // reading another byte.
    const struct {
        const char* what;
        const PythonStream& stream;
        QByteArray packed;
        int tail;         // bytes of source behind the stream
        quint64 maxOutput;
        bool ends;
    } cases[] = {
        {"several steps", big, big.packed, 2 * 1024 * 1024, ~quint64(0), true},
        {"in the source's last mebibyte", small, small.packed, 100, ~quint64(0), true},
        {"ending with the source", small, small.packed, 0, ~quint64(0), true},
        {"output beyond the limit", small, small.packed, 100, 19999, false},
        {"output exactly at the limit", small, small.packed, 100, 20000, true},
        {"a broken stream", small, broken, 2 * 1024 * 1024, ~quint64(0), false},
    };
    for (const auto& c : cases) {
        // The stream begins one sector after sector 2; the source ends with the tail.
        EngineAt at(QByteArray(3 * kSector, 'h') + c.packed + QByteArray(c.tail, '\0'), 2);
        // Starts at 1 because 0 is the answer for a stream without an end, and that answer has to
        // be written by the call.
        quint64 end = 1, produced = 0;
        quint32 adler = 0;
        // The call returns true for broken and oversized streams too; end alone tells them apart.
        // Start and end both count from sector 2, so kSector means byte 1536 of the source, just
        // behind the three filler sectors.
        ASSERT_TRUE(at.engine.InflateAt(kSector, c.maxOutput, &end, &produced, &adler)) << c.what;
        if (c.ends) {
            EXPECT_EQ(end, kSector + quint64(c.packed.size())) << c.what;
            EXPECT_EQ(produced, quint64(c.stream.data.size())) << c.what;
            EXPECT_EQ(adler, c.stream.adler) << c.what;
        } else {
            EXPECT_EQ(end, 0u) << c.what;
        }
    }
}

// Method 0 is stored and 8 is deflated, as in zip entries. A result of true needs all three at
// once: the input used up, the destination filled exactly, and a matching CRC. The data is 1000
// bytes long, so destinations of 999 and 1001 must both fail.
TEST(FormatReaders, InflateBufferChecksLengthsAndCrc)
{
    const QByteArray data = QByteArray("compound and zip entries, compound and zip entries").repeated(20);
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
    z_stream z;
    memset(&z, 0, sizeof z);
    // Negative window bits give raw deflate without the zlib header and checksum, which is the
    // form that zip entries hold.
    ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // Has room for the data and 64 bytes more, so that a single deflate call with Z_FINISH can
    // reach the end of the stream.
    QByteArray packed(data.size() + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = uInt(packed.size());
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    packed.resize(int(z.total_out));
    deflateEnd(&z);
    const auto u8 = [](const QByteArray& b) { return reinterpret_cast<const quint8*>(b.constData()); };

    const struct {
        const char* what;
        quint16 method;
        QByteArray source;
        int destination;
        quint32 crc;
        bool result;
    } cases[] = {
        {"stored", 0, data, data.size(), crc, true},
        {"stored, lengths differ (CRC not looked at)", 0, data, data.size() - 1, crc, false},
        {"stored, wrong CRC", 0, data, data.size(), crc ^ 1, false},
        {"deflated", 8, packed, data.size(), crc, true},
        {"deflated, more output than room", 8, packed, data.size() - 1, crc, false},
        {"deflated, room left over", 8, packed, data.size() + 1, crc, false},
        {"deflated, input left over", 8, packed + "xx", data.size(), crc, false},
        {"deflated, wrong CRC", 8, packed, data.size(), crc + 1, false},
    };
    for (const auto& c : cases) {
        QByteArray out(c.destination, '\0');
        EXPECT_EQ(InflateBuffer(c.method, u8(c.source), unsigned(c.source.size()), out.data(), unsigned(out.size()),
                                c.crc),
                  c.result)
            << c.what;
    }
}

// The first text holds the numbers marker, which alone gives 22, and still gives 21: the order of
// the marker list decides, not the position in the text. 21 is also the answer when no marker is
// found.
TEST(FormatReaders, IWorkMarkersInListOrder)
{
    const struct {
        const char* data;
        int result;
    } cases[] = {
        {"<string>numbers</string> ... Blank", 21}, {"<key>x</key><string>numbers</string>", 22},
        {"theme Kyoto", 23}, {"<string>keynote</string>", 23}, {"nothing known", 21},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyIWorkDocument(QByteArray(c.data)), c.result) << c.data;
}

namespace {

// A compound file of 512-byte sectors whose one FAT sector (sector 0) holds
// the given entries.
QByteArray CompoundFile(const QVector<quint32>& fat, int sectors)
{
    // Sector s begins at (s + 1) * 512, since the header takes the first 512 bytes. The header
    // stays zero because the chain reader is handed the list of FAT sectors as an argument.
    QByteArray file((sectors + 1) * 512, '\0');
    for (int i = 0; i < fat.size(); ++i)
        file.replace(512 + 4 * i, 4, Le32(fat[i]));
    // Begins at 1 to leave the FAT in sector 0 alone. Each other sector starts with its own
    // number, such as "sector03", so a test can see which one was read; the digits are decimal up
    // to 99.
    for (int s = 1; s < sectors; ++s)
        file.replace((s + 1) * 512, 8, QByteArray("sector") + char('0' + s / 10) + char('0' + s % 10));
    return file;
}

} // namespace

// The first case follows entry 3 to 1, 1 to 4, 4 to 2, and entry 2 ends the chain. On failure the
// sectors gathered so far stay in the chain. In the last case the FAT sector holds entries 0 to
// 127, so sector 200 is taken into the chain and only the search for its successor fails.
TEST(FormatReaders, CompoundFileChains)
{
    const quint32 end = 0xFFFFFFFE, fatSector = 0xFFFFFFFD;
    const struct {
        const char* what;
        QVector<quint32> fat;
        quint32 first, highest;
        bool result;
        QVector<quint32> chain;
    } cases[] = {
        {"scattered chain", {fatSector, 4, end, 1, 2}, 3, 4, true, {3, 1, 4, 2}},
        {"loop back to an earlier sector", {fatSector, 2, 3, 1}, 1, 3, false, {1, 2, 3}},
        {"next sector above the highest", {fatSector, 9}, 1, 4, false, {1}},
        {"free sector in the chain", {fatSector, 0xFFFFFFFF}, 1, 4, false, {1}},
        {"first sector above the highest", {fatSector}, 5, 4, false, {}},
        {"entry past the FAT sectors", {fatSector}, 200, 400, false, {200}},
    };
    for (const auto& c : cases) {
        Memory reader(CompoundFile(c.fat, 6));
        QVector<quint32> chain;
        // 9 is the sector size as a shift, 512 bytes, and {0} lists the sectors that hold the FAT.
        // The highest sector is itself allowed: the first case uses sector 4 with a highest of 4.
        EXPECT_EQ(ReadCompoundFileChain(c.first, 9, {0}, c.highest, &reader, &chain), c.result) << c.what;
        EXPECT_EQ(chain, c.chain) << c.what;
    }

    // A loop through every sector of a long chain is found at once.
    QVector<quint32> ring{fatSector};
    // Entries 1 to 126 each point to the next sector and entry 127 points back to 1, which fills
    // the 128 entries of the FAT sector. The chain must stop at 127 sectors, when 1 comes up
    // again, and not run on to the highest sector, 200.
    for (quint32 s = 1; s < 127; ++s)
        ring.append(s + 1);
    ring.append(1);
    Memory reader(CompoundFile(ring, 130));
    QVector<quint32> chain;
    EXPECT_FALSE(ReadCompoundFileChain(1, 9, {0}, 200, &reader, &chain));
    EXPECT_EQ(chain.size(), 127);

    // The sectors of a chain in chain order; one past the end of the source gives nothing.
    Memory data(CompoundFile({}, 6));
    const QByteArray read = ReadCompoundFileSectors({3, 1}, 9, &data);
    ASSERT_EQ(read.size(), 1024);
    EXPECT_TRUE(read.startsWith("sector03"));
    EXPECT_EQ(read.mid(512, 8), QByteArray("sector01"));
    // Sector 3 can be read, but one bad sector makes the whole result null instead of a shortened
    // one.
    EXPECT_TRUE(ReadCompoundFileSectors({3, 1000000}, 9, &data).isNull());
}

// A compound file written here by its documented layout, with a stream whose
// sectors are scattered; olefile (Debian's python3-olefile) reads it, and its
// FAT walk and stream are what the chain reader must give.
TEST(FormatReaders, CompoundFileAgainstOlefile)
{
    // The stream has 5000 bytes, above the limit of 4096 in the header, so it lies in ordinary
    // sectors and not in the mini stream. It needs ten sectors, the last holding 392 bytes. The
    // term i // 512 in the data matters: i * 7 alone repeats in every sector, and sectors read in
    // a wrong order would go unnoticed.
    const char* script = R"(
import olefile, struct, sys
path = sys.argv[1]
chain = [7, 3, 9, 2, 5, 11, 4, 8, 10, 6]
END, FREE, FATSECT, NONE = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFF
fat = [FREE] * 128
fat[0], fat[1] = FATSECT, END
for a, b in zip(chain, chain[1:] + [END]):
    fat[a] = b
header = b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + bytes(16) + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6)
header += bytes(6) + struct.pack("<IIIIIIIII", 0, 1, 1, 0, 4096, END, 0, END, 0)
header += struct.pack("<I", 0) + struct.pack("<108I", *([FREE] * 108))
def entry(name, kind, child, start, size):
    n = name.encode("utf-16-le") + b"\0\0" if name else b""
    return (n.ljust(64, b"\0") + struct.pack("<HBB", len(n), kind, 1) + struct.pack("<III", NONE, NONE, child)
            + bytes(16) + bytes(4) + bytes(16) + struct.pack("<IQ", start, size))
data = bytes((i * 7 + i // 512) & 0xFF for i in range(5000))
directory = entry("Root Entry", 5, 1, END, 0) + entry("Data", 2, NONE, chain[0], len(data))
directory += entry("", 0, NONE, 0, 0) * 2
sectors = [struct.pack("<128I", *fat), directory] + [bytes(512)] * 10
for i, s in enumerate(chain):
    sectors[s] = data[i * 512:(i + 1) * 512].ljust(512, b"\0")
open(path, "wb").write(header + b"".join(sectors))
ole = olefile.OleFileIO(path)
s, walk = ole.direntries[1].isectStart, []
while s != END:
    walk.append(s)
    s = ole.fat[s]
print(" ".join(map(str, walk)))
print(ole.openstream("Data").read().hex())
)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("scattered.cfb"));
    QProcess python;
    // The full path picks the system's interpreter, for which the Debian package is installed;
    // another python3 found first in the search path might lack olefile.
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QLatin1String(script), path});
    TOOLKIT_REQUIRE(python.waitForFinished(60000) && python.exitCode() == 0,
                    "Debian's python3 with python3-olefile is needed: " << python.readAllStandardError().constData());
    const QList<QByteArray> lines = python.readAllStandardOutput().split('\n');
    QVector<quint32> expected;
    for (const QByteArray& n : lines.value(0).split(' '))
        expected.append(n.toUInt());
    const QByteArray stream = QByteArray::fromHex(lines.value(1));
    ASSERT_EQ(stream.size(), 5000);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    Memory reader(file.readAll());
    QVector<quint32> chain;
    // Sector 11 is the highest one the script writes, and the chain uses it, so a highest of 10
    // would make this fail.
    ASSERT_TRUE(ReadCompoundFileChain(expected.value(0), 9, {0}, 11, &reader, &chain));
    EXPECT_EQ(chain, expected);
    // Ten whole sectors give 5120 bytes; the last 120 are padding and are cut off before
    // comparing.
    EXPECT_EQ(ReadCompoundFileSectors(chain, 9, &reader).left(5000), stream);
}

namespace {

QByteArray Be16(quint32 v) { return Be32(v).right(2); }

} // namespace

// Sizes that a header names are weighed against the source before anything
// is allocated: a PSD row-count table of 4 GiB and a compound-file chain of
// 30,000 sectors of 64 KiB over a source of a few sectors cost no memory.
TEST(FormatReaders, HeaderSizesAllocateNothingBeyondTheSource)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address space limit does not hold under AddressSanitizer";
#endif
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The body runs in a child process, so a limit on the address space set there does not stay on
    // for the tests that follow.
    EXPECT_EXIT(TestLimits::WithinOneGibibyte([] {
                    QByteArray bytes(8 * kSector, '\0');
                    // Run-length PSD: 65535 channels of 2^31 rows.
                    const QByteArray psd = QByteArray("8BPS") + Be16(1) + QByteArray(6, '\0') + Be16(65535)
                                           + Be32(0x80000000u) + Be32(4) + Be16(8) + Be16(3) + Be32(0) + Be32(0)
                                           + Be32(0) + Be16(1);
                    bytes.replace(int(kSector), psd.size(), psd);
                    Memory source(bytes);
                    FileTypes engine;
                    engine.BeginScan(&source, quint64(bytes.size()), kSector, {107});
                    for (int s = 0; s < 8; ++s)
                        engine.ScanSector(quint64(s), bytes.constData() + s * kSector);
                    // 30000 sectors of 65536 bytes come to about 1.8 GiB, more than the limit
                    // allows, while the source has 4096 bytes, less than one such sector. The exit
                    // code 3 differs from the expected 0 and so fails the test.
                    if (!ReadCompoundFileSectors(QVector<quint32>(30000, 0), 16, &source).isNull())
                        _exit(3);
                }),
                ::testing::ExitedWithCode(0), "");
}
