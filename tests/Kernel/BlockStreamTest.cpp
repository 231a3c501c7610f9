/*
 * Drives CBlockStream through writing, reading and damage, first on memory files and at the end on
 * real ones. In these tests a file is an 8-byte caller header followed by blocks holding up to 1
 * MiB of data, each block led by 12 little-endian bytes: compressed length, data length, adler32.
 * Written bytes gather until a block is full, which is then stored at once; Close(false) stores
 * the rest, so a file is complete only after that call. Calls report failure by returning false,
 * and the tests then take the reason from GetLastError of the platform file underneath.
 */
#include "Core/CBlockStream.h"

#include "IndependentBlockReader.h"
#include "MemoryPlatformFile.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QtEndian>

#include <random>
#include <zlib.h>

namespace {

const quint32 kMiB = 1048576;
const QByteArray kHeader("TESTHDR!", 8);

using IndependentBlockReader::BlockInfo;

bool ReadIndependently(const QByteArray& file, int headerLength, QByteArray* stream, QVector<BlockInfo>* blocks,
                       QString* error)
{
    return IndependentBlockReader::Read(file, headerLength, stream, blocks, error);
}

// The C++ standard fixes the output of mt19937, so one seed gives the same bytes on every
// platform. Each byte is the low 8 bits of one draw, which leaves zlib nothing to shrink.
QByteArray RandomBytes(int size, unsigned seed)
{
    std::mt19937 rng(seed);
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char(rng());
    return out;
}

// Counts upwards in decimal with a space after each number, then cuts the overshoot: for size 5
// the loop stops at "0 1 2 " (6 bytes) and resize leaves "0 1 2". A shorter result is thus a
// prefix of a longer one, and the text compresses well.
QByteArray TextBytes(int size)
{
    QByteArray out;
    out.reserve(size);
    for (int i = 0; out.size() < size; ++i)
        out.append(QByteArray::number(i)).append(' ');
    out.resize(size);
    return out;
}

// Writes the pieces through a stream on a memory file and closes it.
void WriteStream(MemoryPlatformFile* file, const QVector<QByteArray>& pieces)
{
    CBlockStream stream(file);
    // A failed ASSERT leaves just this helper, not the test that called it, so the test goes on
    // with an incomplete file.
    ASSERT_TRUE(stream.Create(quint32(kHeader.size()), kHeader.constData()));
    for (const QByteArray& piece : pieces)
        ASSERT_TRUE(stream.Write(quint32(piece.size()), piece.constData()));
    // Passing false keeps the file and writes out the last, partly filled block; without this call
    // those bytes would be missing.
    ASSERT_TRUE(stream.Close(false));
}

TEST(BlockStreamHelpers, CompressAndUncompressKeepARunningAdler)
{
    const QByteArray data = TextBytes(5000);
    QByteArray packed(6000, 0), back(6000, 0);
    // An adler32 starts at 1, not 0, so a sum variable has to be seeded here before its first use.
    quint32 writeSum = Adler32Start();
    EXPECT_EQ(writeSum, 1u);
    const quint32 packedLength =
        CompressBlock(5, data.constData(), 5000, packed.data(), quint32(packed.size()), &writeSum);
    ASSERT_GT(packedLength, 0u);
    EXPECT_LT(packedLength, 5000u);
    // The sum covers the 5000 uncompressed bytes, not the packed ones, which is why the reading
    // side can arrive at the same value.
    EXPECT_EQ(writeSum, adler32(1, reinterpret_cast<const Bytef*>(data.constData()), 5000));

    quint32 readSum = Adler32Start();
    EXPECT_EQ(UncompressBlock(packed.constData(), packedLength, back.data(), quint32(back.size()), &readSum), 5000u);
    EXPECT_EQ(back.left(5000), data);
    EXPECT_EQ(readSum, writeSum);

    // A destination too small fails, but the source already counts in the sum.
    quint32 sum = Adler32Start();
    EXPECT_EQ(CompressBlock(5, data.constData(), 5000, packed.data(), 10, &sum), 0u);
    EXPECT_EQ(sum, writeSum);

    // A failed uncompress leaves the running value alone.
    sum = 77;
    // Digits and spaces are not a compressed stream, so unpacking fails and returns 0. The odd
    // value 77 shows that the sum was not even reset.
    EXPECT_EQ(UncompressBlock(data.constData(), 100, back.data(), quint32(back.size()), &sum), 0u);
    EXPECT_EQ(sum, 77u);

    // Two updates equal one update over the joined bytes.
    sum = Adler32Start();
    Adler32Update(data.constData(), 100, &sum);
    EXPECT_EQ(Adler32Update(data.constData() + 100, 4900, &sum), writeSum);
}

TEST(BlockStreamBlocks, EncodeStoresWhatDoesNotShrinkAndDecodesBack)
{
    // One input that shrinks, one that does not, and the shortest block allowed. A single byte
    // grows under zlib, so it has to be stored as it is.
    for (const QByteArray& data : {TextBytes(100000), RandomBytes(70000, 1), QByteArray(1, 'x')}) {
        const QByteArray block = CBlockStream::EncodeBlock(data.constData(), quint32(data.size()));
        CBlockStream::BlockHeader header;
        ASSERT_TRUE(CBlockStream::ParseBlockHeader(block.constData(), &header));
        EXPECT_EQ(header.dataLength, quint32(data.size()));
        EXPECT_EQ(quint32(block.size()), 12 + header.PayloadLength());
        // Holds because a block that would not shrink is stored raw: the payload is then exactly
        // as long as the data.
        EXPECT_LE(header.PayloadLength(), quint32(data.size()));
        QByteArray back(data.size(), 0);
        ASSERT_TRUE(CBlockStream::DecodeBlockPayload(header, block.constData() + 12, back.data()));
        EXPECT_EQ(back, data);

        // Any flipped payload byte is caught (by zlib or by the adler32).
        QByteArray damaged = block;
        // Picks the middle of the payload. For the one-byte block this is 12 + 1 / 2 = 12, the
        // only payload byte, and the flip turns 'x' into 'h'.
        damaged[12 + int(header.PayloadLength()) / 2] = char(damaged[12 + int(header.PayloadLength()) / 2] ^ 0x10);
        EXPECT_FALSE(CBlockStream::DecodeBlockPayload(header, damaged.constData() + 12, back.data()));
    }
    const QByteArray text = CBlockStream::EncodeBlock(TextBytes(100000).constData(), 100000);
    // The first four bytes are the compressed length. Zero there marks a stored block, whose
    // payload length is then the data length.
    EXPECT_NE(text.left(4), QByteArray(4, 0));
    const QByteArray random = CBlockStream::EncodeBlock(RandomBytes(70000, 1).constData(), 70000);
    EXPECT_EQ(random.left(4), QByteArray(4, 0));
}

TEST(BlockStreamBlocks, HeaderLengthsOutOfRangeAreRefused)
{
    struct Case {
        quint32 packed, length;
        bool ok;
    };
    // The compressed length may run from 0 to 1 MiB and the data length from 1 to 1 MiB, both ends
    // included. A compressed length equal to the data length still passes.
    const Case cases[] = {{0, 1, true}, {0, kMiB, true}, {kMiB, kMiB, true},
                          {0, 0, false}, {0, kMiB + 1, false}, {kMiB + 1, 10, false}};
    for (const Case& c : cases) {
        // The last four bytes, the checksum, stay zero. The accepted cases show that parsing
        // judges the lengths alone and leaves the checksum to decoding.
        uchar bytes[12] = {};
        qToLittleEndian(c.packed, bytes);
        qToLittleEndian(c.length, bytes + 4);
        CBlockStream::BlockHeader header;
        EXPECT_EQ(CBlockStream::ParseBlockHeader(bytes, &header), c.ok) << c.packed << " " << c.length;
    }
}

TEST(BlockStream, EmptyStreamIsTheHeaderAlone)
{
    MemoryPlatformFile file;
    WriteStream(&file, {});
    // No data means no block: Close must not add a block header with length 0, since the parser
    // would refuse it.
    EXPECT_EQ(file.data, kHeader);

    CBlockStream reader(&file);
    QByteArray header(8, 0);
    ASSERT_TRUE(reader.Open(8, header.data()));
    EXPECT_EQ(header, kHeader);
    char byte;
    EXPECT_FALSE(reader.Read(1, &byte));
    // The read fails for want of a further block header. The same value 38 is expected wherever
    // the file ends too early.
    EXPECT_EQ(file.GetLastError(), 38);
    EXPECT_TRUE(reader.Close(false));
}

TEST(BlockStream, FullBlockIsWrittenAtOnceAndTheRestAtClose)
{
    MemoryPlatformFile file;
    CBlockStream stream(&file);
    ASSERT_TRUE(stream.Create(8, kHeader.constData()));
    const QByteArray data = TextBytes(int(kMiB) + 1);
    // Exactly 1 MiB fills the block, so it must be in the file when Write returns. The independent
    // reader looks at the file while the stream is still open.
    ASSERT_TRUE(stream.Write(kMiB, data.constData()));
    QByteArray decoded;
    QVector<BlockInfo> blocks;
    QString error;
    ASSERT_TRUE(ReadIndependently(file.data, 8, &decoded, &blocks, &error)) << error.toStdString();
    EXPECT_EQ(blocks.size(), 1);

    // This byte starts a second block, which stays in memory until Close; hence the file must grow
    // there.
    ASSERT_TRUE(stream.Write(1, data.constData() + kMiB));
    const int sizeBeforeClose = file.data.size();
    ASSERT_TRUE(stream.Close(false));
    EXPECT_GT(file.data.size(), sizeBeforeClose);

    blocks.clear();
    ASSERT_TRUE(ReadIndependently(file.data, 8, &decoded, &blocks, &error)) << error.toStdString();
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0].dataLength, kMiB);
    EXPECT_EQ(blocks[1].dataLength, 1u);
    EXPECT_EQ(decoded, data);
}

// Compressible and incompressible blocks mixed, records of odd sizes that
// straddle block borders, checked by the independent reader and read back.
TEST(BlockStream, RoundTripAcrossBlocks)
{
    const QByteArray zeros(int(kMiB), 0);
    const QByteArray random = RandomBytes(int(kMiB), 7);
    const QByteArray text = TextBytes(300000);
    MemoryPlatformFile file;
    // Block borders do not follow the writes: 1000 and 1047576 zeros together fill the first block
    // of 1048576. The random piece fills the second, and 300000 bytes of text remain for Close.
    WriteStream(&file, {zeros.left(1000), zeros.mid(1000), random, text});
    const QByteArray all = zeros + random + text;

    QByteArray decoded;
    QVector<BlockInfo> blocks;
    QString error;
    ASSERT_TRUE(ReadIndependently(file.data, 8, &decoded, &blocks, &error)) << error.toStdString();
    EXPECT_EQ(decoded, all);
    ASSERT_EQ(blocks.size(), 3);
    EXPECT_GT(blocks[0].compressedLength, 0u);
    EXPECT_EQ(blocks[1].compressedLength, 0u); // stored: random bytes do not shrink
    EXPECT_GT(blocks[2].compressedLength, 0u);
    EXPECT_EQ(blocks[2].dataLength, 300000u);

    CBlockStream reader(&file);
    QByteArray header(8, 0);
    ASSERT_TRUE(reader.Open(8, header.data()));
    QByteArray back;
    // The first two reads end at 1048573, three bytes before the border, so the read of 20 takes 3
    // bytes from block one and 17 from block two. The fifth ends at 2097265 and crosses the second
    // border at 2097152.
    const int sizes[] = {7, int(kMiB) - 10, 20, 4096, int(kMiB) - 4000, 333333};
    for (int size : sizes) {
        // The last size asks for more than is left: 2397152 - 2097265 = 299887, so the read is cut
        // to that, because a read past the end fails.
        const int take = qMin(size, all.size() - back.size());
        QByteArray part(take, 0);
        ASSERT_TRUE(reader.Read(quint32(take), part.data())) << "after " << back.size();
        back.append(part);
    }
    EXPECT_EQ(back, all);
    char byte;
    EXPECT_FALSE(reader.Read(1, &byte)); // past the last block: short header read
    EXPECT_EQ(file.GetLastError(), 38);
    reader.Close(false);
}

// Opens a damaged copy of a stream file and reads everything it should hold.
int ReadDamaged(const QByteArray& bytes, int length)
{
    MemoryPlatformFile file;
    // The bytes are put in directly rather than through Create, so the file has to be marked as
    // existing by hand.
    file.exists = true;
    file.data = bytes;
    CBlockStream reader(&file);
    QByteArray header(8, 0);
    // A failed Open gives -1, which cannot be mistaken for success (0) or for an expected error
    // code.
    if (!reader.Open(8, header.data()))
        return -1;
    QByteArray out(length, 0);
    const bool ok = reader.Read(quint32(length), out.data());
    // The error is fetched before Close, so that nothing done there can replace it.
    const int error = ok ? 0 : file.GetLastError();
    reader.Close(false);
    return error;
}

TEST(BlockStream, DamagedFilesAreRefusedWithAnError)
{
    MemoryPlatformFile file;
    const QByteArray text = TextBytes(int(kMiB));
    const QByteArray random = RandomBytes(5000, 3);
    WriteStream(&file, {text, random});
    // Layout: header(8), block 1 header at 8, its payload, then block 2 (stored).
    const quint32 firstPayload = qFromLittleEndian<quint32>(file.data.constData() + 8);
    // This relies on block one being compressed: its first field is then the payload length. With
    // 300000 there, block two would start at 300020; for a stored block the field would be 0 and
    // the offset wrong.
    const int second = 8 + 12 + int(firstPayload);
    const int total = int(kMiB) + 5000;
    // The undamaged file must read cleanly first, or the failures below would prove nothing.
    ASSERT_EQ(ReadDamaged(file.data, total), 0);

    // Each change is made on a copy, so every case carries one defect. Within a block header, +0
    // is the compressed length, +4 the data length and +8 the adler32; for block one these lie at
    // 8, 12 and 16.
    auto patched = [&](int at, quint32 value) {
        QByteArray copy = file.data;
        qToLittleEndian(value, copy.data() + at);
        return copy;
    };
    auto flipped = [&](int at) {
        QByteArray copy = file.data;
        copy[at] = char(copy[at] ^ 0x01);
        return copy;
    };
    struct Case {
        const char* what;
        QByteArray bytes;
        int error;
    };
    // Code 23 is expected where the bytes are there but contradict each other, 38 where the file
    // ends before a header or payload is complete.
    const Case cases[] = {
        {"data length above 1 MiB", patched(12, kMiB + 1), 23},
        {"compressed length above 1 MiB", patched(8, kMiB + 1), 23},
        {"data length 0", patched(second + 4, 0), 23},
        {"compressed payload byte", flipped(8 + 12 + 40), 23},
        {"stored payload byte", flipped(second + 12 + 100), 23},
        {"adler32 of a stored block", flipped(second + 8), 23},
        {"data length of a compressed block", patched(12, kMiB - 1), 23},
        {"cut inside a payload", file.data.left(second + 12 + 10), 38},
        {"cut inside a block header", file.data.left(second + 5), 38},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadDamaged(c.bytes, total), c.error) << c.what;
}

TEST(BlockStream, RawModeAndMisuse)
{
    // An older file without blocks: the caller checks the header and reads raw.
    MemoryPlatformFile file;
    file.exists = true;
    file.data = kHeader + QByteArray("..raw tail");
    CBlockStream reader(&file);
    QByteArray header(8, 0);
    ASSERT_TRUE(reader.Open(8, header.data()));
    char none;
    EXPECT_FALSE(reader.Write(1, "x")); // a read stream never writes
    // The offset counts from the start of the file: 8 header bytes plus the two dots make 10. From
    // here Read hands out file bytes as they are, without looking for block headers.
    ASSERT_TRUE(reader.SeekRaw(10));
    QByteArray tail(8, 0);
    ASSERT_TRUE(reader.Read(8, tail.data()));
    EXPECT_EQ(tail, QByteArray("raw tail"));
    // The file holds 18 bytes and all are consumed, so raw mode reports the end by failing too.
    EXPECT_FALSE(reader.Read(1, &none));
    reader.Close(false);

    // SeekRaw is refused once a block is loaded.
    MemoryPlatformFile blocks;
    WriteStream(&blocks, {TextBytes(100)});
    CBlockStream second(&blocks);
    ASSERT_TRUE(second.Open(8, header.data()));
    char first;
    // One byte is enough to load the whole block; a raw seek after that would leave buffered data
    // that no longer matches the file position.
    ASSERT_TRUE(second.Read(1, &first));
    EXPECT_FALSE(second.SeekRaw(8));
    second.Close(false);

    // A write stream never reads.
    MemoryPlatformFile out;
    CBlockStream writer(&out);
    ASSERT_TRUE(writer.Create(8, kHeader.constData()));
    EXPECT_FALSE(writer.Read(1, &first));
    EXPECT_FALSE(writer.SeekRaw(0));
    // With true, Close discards the file instead of completing it.
    writer.Close(true);
    EXPECT_FALSE(out.exists);
}

TEST(BlockStream, WriteFailuresAreReported)
{
    // The header does not fit: the file is removed and its error kept.
    MemoryPlatformFile tooSmall;
    tooSmall.writeLimit = 4;
    CBlockStream stream(&tooSmall);
    EXPECT_FALSE(stream.Create(8, kHeader.constData()));
    EXPECT_EQ(tooSmall.GetLastError(), 112);
    EXPECT_FALSE(tooSmall.exists);

    // A block that does not fit fails the write that filled it.
    MemoryPlatformFile full;
    // The 8 header bytes fit within 100, but a stored block needs 12 + 1048576.
    full.writeLimit = 100;
    CBlockStream writer(&full);
    ASSERT_TRUE(writer.Create(8, kHeader.constData()));
    const QByteArray random = RandomBytes(int(kMiB), 9);
    EXPECT_FALSE(writer.Write(kMiB, random.constData()));
    EXPECT_EQ(full.GetLastError(), 112);
    // Discarding succeeds even after a failed write, so a caller can clean up this way.
    EXPECT_TRUE(writer.Close(true));

    // Likewise the last block at Close.
    MemoryPlatformFile late;
    late.writeLimit = 100;
    CBlockStream closing(&late);
    ASSERT_TRUE(closing.Create(8, kHeader.constData()));
    // 1000 bytes do not fill a block, so nothing reaches the file yet and the call succeeds. A
    // caller who ignores the result of Close would miss the failure.
    ASSERT_TRUE(closing.Write(1000, random.constData()));
    EXPECT_FALSE(closing.Close(false));
}

}

#include "Root/CRoot.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

QByteArray ReadWholeFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives the same result as an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Round trip through real files: our writer's file checked by the independent
// reader, read back by the stream, and a cut copy refused.
TEST(BlockStreamFile, RoundTripThroughARealFile)
{
    // Declared before the platform files that receive its address, so it is destroyed after them.
    CRoot root;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("stream.bin");

    // The parts do not match the blocks: block one is text, block two holds 5000 bytes of text and
    // 1043576 random ones, and block three has the remaining 5000 + 777 = 5777 bytes.
    const QByteArray all = TextBytes(int(kMiB) + 5000) + RandomBytes(int(kMiB), 11) + TextBytes(777);
    CPlatformFile out(&root, path, PlatformFileFile);
    CBlockStream writer(&out);
    ASSERT_TRUE(writer.Create(8, kHeader.constData()));
    for (int at = 0; at < all.size(); at += 100000) {
        const int take = qMin(100000, all.size() - at);
        ASSERT_TRUE(writer.Write(quint32(take), all.constData() + at));
    }
    ASSERT_TRUE(writer.Close(false));

    const QByteArray bytes = ReadWholeFile(path);
    EXPECT_EQ(bytes.left(8), kHeader);
    QByteArray decoded;
    QVector<BlockInfo> blocks;
    QString error;
    ASSERT_TRUE(ReadIndependently(bytes, 8, &decoded, &blocks, &error)) << error.toStdString();
    EXPECT_EQ(decoded, all);
    EXPECT_EQ(blocks.size(), 3);

    CPlatformFile in(&root, path, PlatformFileFile);
    CBlockStream reader(&in);
    QByteArray header(8, 0);
    ASSERT_TRUE(reader.Open(8, header.data()));
    QByteArray back(all.size(), 0);
    ASSERT_TRUE(reader.Read(quint32(back.size()), back.data()));
    EXPECT_EQ(back, all);
    char byte;
    EXPECT_FALSE(reader.Read(1, &byte));
    EXPECT_EQ(in.GetLastError(), 38);
    EXPECT_TRUE(reader.Close(false));

    // The same file cut inside its second block.
    QFile cut(path);
    // Taking 524288 bytes off the end removes the small third block and about half of the second,
    // whose random content keeps it near its full size.
    ASSERT_TRUE(cut.resize(bytes.size() - int(kMiB) / 2));
    CPlatformFile shortFile(&root, path, PlatformFileFile);
    CBlockStream shortReader(&shortFile);
    // Open reads just the 8 header bytes, so the damage shows up in Read and not here.
    ASSERT_TRUE(shortReader.Open(8, header.data()));
    EXPECT_FALSE(shortReader.Read(quint32(back.size()), back.data()));
    EXPECT_EQ(shortFile.GetLastError(), 38);
    shortReader.Close(false);
}

}
