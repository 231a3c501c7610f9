/*
 * Checks bounded field access over small buffers: a field that fits is read or written in the byte
 * order asked for, and one that does not reads as 0 or leaves the buffer alone, and turns Ok()
 * false. Reads are checked against fixed bytes first, and the writer's output is then read back
 * through ByteReader.
 */
#include "Structures/ByteReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace {

// The bytes all differ, so a wrong offset or order changes the result. The last has its top bit
// set, so a sign-extended LE32(4) would not equal 0x88070605.
const quint8 kBytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};

struct ReadCase {
    const char* field;
    std::function<quint64(const ByteReader&)> read;
    quint64 expected;
    // Tells a refused read from a field whose value is 0.
    bool fits;
};

TEST(ByteReader, FieldsInBothOrdersAndNothingPastTheEnd)
{
    // In the wrapping case SIZE_MAX - 1 + 4 comes to 2, which a plain test of offset plus length
    // against 8 would accept.
    const ReadCase cases[] = {
        {"U8 first", [](const ByteReader& r) { return r.U8(0); }, 0x01, true},
        {"U8 last", [](const ByteReader& r) { return r.U8(7); }, 0x88, true},
        {"LE16", [](const ByteReader& r) { return r.LE16(0); }, 0x0201, true},
        {"BE16", [](const ByteReader& r) { return r.BE16(0); }, 0x0102, true},
        {"LE32 at the end", [](const ByteReader& r) { return r.LE32(4); }, 0x88070605, true},
        {"BE32 at the end", [](const ByteReader& r) { return r.BE32(4); }, 0x05060788, true},
        {"LE64 whole buffer", [](const ByteReader& r) { return r.LE64(0); }, 0x8807060504030201ull, true},
        {"BE64 whole buffer", [](const ByteReader& r) { return r.BE64(0); }, 0x0102030405060788ull, true},
        {"LE of 3 bytes", [](const ByteReader& r) { return r.LE(1, 3); }, 0x040302, true},
        {"U8 one past", [](const ByteReader& r) { return r.U8(8); }, 0, false},
        {"LE16 across the end", [](const ByteReader& r) { return r.LE16(7); }, 0, false},
        {"BE32 across the end", [](const ByteReader& r) { return r.BE32(5); }, 0, false},
        {"LE64 one byte short", [](const ByteReader& r) { return r.LE64(1); }, 0, false},
        {"offset that wraps", [](const ByteReader& r) { return r.LE32(SIZE_MAX - 1); }, 0, false},
        {"LE of 9 bytes", [](const ByteReader& r) { return r.LE(0, 9); }, 0, false},
        {"LE of 0 bytes", [](const ByteReader& r) { return r.LE(0, 0); }, 0, false},
    };
    for (const ReadCase& c : cases) {
        // A new reader for each case keeps one refused read out of the next case's Ok().
        const ByteReader reader(kBytes, sizeof(kBytes));
        EXPECT_EQ(c.read(reader), c.expected) << c.field;
        EXPECT_EQ(reader.Ok(), c.fits) << c.field;
    }
}

TEST(ByteReader, TextsRangesAndEmptyBuffers)
{
    const char text[] = "NTFS    ";
    const ByteReader reader(text, 8);
    EXPECT_TRUE(reader.Equals(0, "NTFS", 4));
    EXPECT_TRUE(reader.Filled(4, 4, ' '));
    EXPECT_TRUE(reader.Equals(8, "", 0));
    EXPECT_TRUE(reader.Ok());
    // Five bytes from offset 4 end at 9, one past the reader's 8, so this is a refusal and not
    // just a mismatch.
    EXPECT_FALSE(reader.Equals(4, "    X", 5));
    EXPECT_FALSE(reader.Ok());

    // The reader has already failed, yet Has still answers from the range alone.
    EXPECT_TRUE(reader.Has(0, 8));
    EXPECT_TRUE(reader.Has(8, 0));
    EXPECT_FALSE(reader.Has(9, 0));
    EXPECT_FALSE(reader.Has(1, SIZE_MAX));

    // A null buffer holds nothing, whatever length comes with it.
    const ByteReader none(nullptr, 512);
    EXPECT_EQ(none.Size(), 0u);
    EXPECT_EQ(none.LE16(0), 0u);
    EXPECT_FALSE(none.Ok());

    const QByteArray bytes("\x10\x20\x30", 3);
    EXPECT_EQ(LE16(bytes, 1), 0x3020u);
    EXPECT_EQ(BE16(bytes, 1), 0x2030u);
    // Four bytes do not fit in three, and the free functions have no Ok() to say so.
    EXPECT_EQ(LE32(bytes, 0), 0u);
}

TEST(ByteWriter, WritesFieldsAndRefusesWhatDoesNotFit)
{
    quint8 buffer[8] = {};
    ByteWriter writer(buffer, sizeof(buffer));
    writer.PutLE32(0, 0x04030201);
    writer.PutBE16(4, 0x0506);
    // Only the low two bytes are stored, as 07 08; the FF is dropped.
    writer.PutLE(6, 2, 0xFF0807);
    EXPECT_TRUE(writer.Ok());
    EXPECT_EQ(ByteReader(buffer, sizeof(buffer)).LE64(0), 0x0807060504030201ull);

    // Bytes 6 and 7 would fit, but a field is written whole or not at all, as the unchanged buffer
    // below shows.
    writer.PutLE32(6, 0xFFFFFFFF);
    writer.PutU8(8, 0xFF);
    writer.PutLE(0, 9, 0);
    EXPECT_FALSE(writer.Ok());
    EXPECT_EQ(ByteReader(buffer, sizeof(buffer)).LE64(0), 0x0807060504030201ull);
}

} // namespace
