/*
 * Checks the kernel helpers for bit arithmetic, power-of-two clamping, byte fills, checksums, size
 * and GUID text, and bisection. Most tests walk a table of inputs with expected results and stream
 * the input into the failure message, so a broken row can be told from its neighbours. The CRC is
 * also compared with zlib over generated data. The bisection tests share a callback that reads
 * from a sequence passed as context and counts its calls, which shows both what was found and
 * whether the sequence was read at all.
 */
#include "KernelHelpers.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QRandomGenerator>
#include <QVector>

#include <zlib.h>

#include <cstring>
#include <limits>

// Both helpers return 0 for 0, but only the bit length tells 0 from 1. For other values the bit
// length is the logarithm plus one: 4097 rounds down to 12 and needs 13 bits.
TEST(KernelHelpers, Log2AndBitLength)
{
    struct Case { quint32 value; int log2; int bits; };
    const Case cases[] = {
        {0, 0, 0}, {1, 0, 1}, {2, 1, 2}, {3, 1, 2}, {4096, 12, 13}, {4097, 12, 13},
        {0x7FFFFFFF, 30, 31}, {0x80000000, 31, 32}, {0xFFFFFFFF, 31, 32},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetLog2(c.value), c.log2) << c.value;
        EXPECT_EQ(GetBitLength(c.value), c.bits) << c.value;
    }
}

TEST(KernelHelpers, CheckPowerOfTwo)
{
    // The result is true only for a power of two within the shifts, and the value then stays as it
    // was. Otherwise it is replaced: by the default shift's power, or with nearest set by the
    // closest power in range, so 8192 with a maximum shift of 12 becomes 1024 or 4096.
    struct Case { quint32 value; qint8 minShift, maxShift, defaultShift; bool nearest; bool result; quint32 after; };
    // The last two rows give a maximum shift of 40, beyond what 32 bits hold; the largest result
    // is then 2^31.
    const Case cases[] = {
        {4096, 9, 12, 10, false, true, 4096},
        {512, 9, 12, 10, true, true, 512},
        {3000, 9, 12, 10, false, false, 1024},
        {3000, 9, 12, 10, true, false, 2048},   // 952 below 2048 against 1096 up to 4096
        {3072, 9, 12, 10, true, false, 4096},   // a tie goes up
        {3071, 9, 12, 10, true, false, 2048},
        {0, 9, 12, 10, false, false, 1024},
        {0, 9, 12, 10, true, false, 512},
        {8192, 9, 12, 10, false, false, 1024},
        {8192, 9, 12, 10, true, false, 4096},
        {4095, 9, 12, 10, true, false, 4096},   // rounds up to the maximum, not past it
        {1, -1, 3, 2, false, true, 1},          // a negative minimum means 2^0
        {0, -1, 3, 2, true, false, 1},
        {100, 9, 12, 20, false, false, 4096},   // default above max is brought to max
        {100, 9, 12, 3, false, false, 512},     // default below min is brought to min
        {100, 9, 5, 9, false, false, 512},      // max below min is brought to min
        {0x80000000u, 0, 40, 0, false, true, 0x80000000u},
        {0xFFFFFFFFu, 0, 40, 0, true, false, 0x80000000u},
    };
    for (const Case& c : cases) {
        // The helper writes through the pointer, so it gets a copy and the const table keeps the
        // input for the messages.
        quint32 value = c.value;
        EXPECT_EQ(CheckPowerOfTwo(&value, c.minShift, c.maxShift, c.defaultShift, c.nearest), c.result)
            << c.value << " " << int(c.minShift) << ".." << int(c.maxShift) << " nearest " << c.nearest;
        EXPECT_EQ(value, c.after) << c.value << " " << int(c.minShift) << ".." << int(c.maxShift)
                                  << " nearest " << c.nearest;
    }
    EXPECT_FALSE(CheckPowerOfTwo(nullptr, 0, 31, 0, false));
}

TEST(KernelHelpers, IsFilledWith)
{
    const quint8 zeros[5] = {};
    // The odd byte comes last: a length of 4 stops short of it, a length of 5 must notice it.
    const quint8 mixed[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFE};
    EXPECT_TRUE(IsFilledWith(zeros, 0, sizeof(zeros)));
    EXPECT_FALSE(IsFilledWith(zeros, 0xFF, sizeof(zeros)));
    EXPECT_TRUE(IsFilledWith(mixed, 0xFF, 4));
    EXPECT_FALSE(IsFilledWith(mixed, 0xFF, 5));
    // With a length of 0 nothing contradicts the fill, so the answer is true even for a null
    // pointer.
    EXPECT_TRUE(IsFilledWith(nullptr, 0x55, 0));
}

TEST(KernelHelpers, Crc32CheckValueAndEmpty)
{
    // This is the published check value of the common CRC-32, the variant zlib computes.
    EXPECT_EQ(CalcCrc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(CalcCrc32("", 0), 0u);
    EXPECT_EQ(CalcCrc32(nullptr, 0), 0u);
}

TEST(KernelHelpers, Crc32AgreesWithZlib)
{
    // A fixed seed gives the same bytes on every run, so a failing length can be reproduced.
    QRandomGenerator random(20240611);
    for (const quint32 length : {1u, 3u, 8u, 255u, 512u, 4096u, 65537u}) {
        QByteArray data(int(length), Qt::Uninitialized);
        for (char& byte : data)
            byte = char(random.bounded(256));
        // The inner call with a null buffer returns zlib's starting value. uLong may be wider than
        // 32 bits, hence the cast in the comparison.
        const uLong expected = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.constData()), length);
        EXPECT_EQ(CalcCrc32(data.constData(), length), quint32(expected)) << length;
    }
}

TEST(KernelHelpers, FormatSize)
{
    struct Case { quint64 bytes; const char* text; };
    // Units step by 1024 and the text keeps about three digits. The limits apply to the rounded
    // figure: 10234 / 1024 is 9.994 and prints as 9.99, while 10235 / 1024 is 9.995 and prints as
    // 10.0.
    const Case cases[] = {
        {0, "0 bytes"},
        {1023, "1023 bytes"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {10234, "9.99 KB"},
        {10235, "10.0 KB"},          // 9.995 and up take one decimal
        {102348, "99.9 KB"},
        {102349, "100 KB"},          // 99.95 and up are whole numbers
        {102400, "100 KB"},
        {1023999, "0.98 MB"},        // 999.5 K and up move to the next unit
        {Q_UINT64_C(1) << 30, "1.00 GB"},
        {Q_UINT64_C(10000000000000000000), "8.67 EB"},
        {std::numeric_limits<quint64>::max(), "16.0 EB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatSize(c.bytes).toStdString(), c.text) << c.bytes;
}

namespace {

// Reads both 8-byte halves as little-endian numbers, whatever the host's byte order. Bytes 28 73
// 2A C1 1F F8 D2 11 give first = 0x11D2F81FC12A7328.
QString GuidFromDisk(const quint8 (&bytes)[16], bool upperCase)
{
    quint64 first = 0, second = 0;
    // Counting down shifts the highest byte in first, so byte 0 ends up lowest.
    for (int i = 7; i >= 0; --i) {
        first = (first << 8) | bytes[i];
        second = (second << 8) | bytes[8 + i];
    }
    return FormatGuid(first, second, upperCase);
}

} // namespace

TEST(KernelHelpers, FormatGuidOfKnownGptTypes)
{
    // The first three text fields show their stored bytes reversed, the last two in stored order:
    // 28 73 2A C1 becomes C12A7328, but BA 4B stays BA4B.
    struct Case { quint8 bytes[16]; const char* text; };
    const Case cases[] = {
        {{0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11, 0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B},
         "C12A7328-F81F-11D2-BA4B-00A0C93EC93B"},   // EFI system partition
        {{0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44, 0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7},
         "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"},   // basic data
        {{0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47, 0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4},
         "0FC63DAF-8483-4772-8E79-3D69D8477DE4"},   // Linux file system
        {{0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02},
         "00000001-0000-0000-0000-000000000002"},   // leading zeros kept in every field
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GuidFromDisk(c.bytes, true).toStdString(), c.text);
        EXPECT_EQ(GuidFromDisk(c.bytes, false).toStdString(), QString::fromLatin1(c.text).toLower().toStdString());
    }
}

namespace {

struct Sequence {
    // Must be ascending, or bisection may miss values that are present.
    QVector<quint64> values;
    int calls = 0;
};

// Hands the bisection one value by index; the context must point to a Sequence.
quint64 SequenceValue(int index, void* context)
{
    Sequence* sequence = static_cast<Sequence*>(context);
    // Counted before the range check, so a stray index counts as a call too.
    ++sequence->calls;
    if (index < 0 || index >= sequence->values.size()) {
        // Records the failure and carries on; the ASSERT macros return without a value and would
        // not compile here.
        ADD_FAILURE() << "index " << index << " outside the sequence";
        return 0;
    }
    return sequence->values[index];
}

} // namespace

TEST(KernelHelpers, FindByBisectionFindsEveryValueAndNothingBetween)
{
    Sequence sequence;
    // Values run from 10 to 82 in steps of 2, so any value plus one is missing from the sequence.
    for (int i = 0; i < 37; ++i)
        sequence.values.append(quint64(10 + 2 * i));
    const int end = sequence.values.size();
    for (int i = 0; i < end; ++i) {
        EXPECT_EQ(FindByBisection(&sequence, 0, end, SequenceValue, sequence.values[i]), i);
        EXPECT_EQ(FindByBisection(&sequence, 0, end, SequenceValue, sequence.values[i] + 1), -1);
    }
    EXPECT_EQ(FindByBisection(&sequence, 0, end, SequenceValue, 9), -1);      // below the first
    EXPECT_EQ(FindByBisection(&sequence, 0, end, SequenceValue, 1000), -1);   // above the last
    // The range starts at first and stops before end, so values[4] is not found from 5 on, nor
    // values[10] with an end of 10. A hit returns the index in the whole sequence, not the offset
    // from first.
    EXPECT_EQ(FindByBisection(&sequence, 5, end, SequenceValue, sequence.values[4]), -1);
    EXPECT_EQ(FindByBisection(&sequence, 5, end, SequenceValue, sequence.values[5]), 5);
    EXPECT_EQ(FindByBisection(&sequence, 0, 10, SequenceValue, sequence.values[10]), -1);
}

TEST(KernelHelpers, FindByBisectionEdges)
{
    Sequence sequence;
    sequence.values = {7};
    EXPECT_EQ(FindByBisection(&sequence, 0, 1, SequenceValue, 7), 0);
    EXPECT_EQ(FindByBisection(&sequence, 0, 1, SequenceValue, 8), -1);

    sequence.values = {1, 2, 3};
    // The two searches above have already counted calls, so the count restarts for the rejected
    // arguments.
    sequence.calls = 0;
    EXPECT_EQ(FindByBisection(nullptr, 0, 3, SequenceValue, 2), -1);
    EXPECT_EQ(FindByBisection(&sequence, 0, 3, nullptr, 2), -1);
    EXPECT_EQ(FindByBisection(&sequence, -1, 3, SequenceValue, 2), -1);
    EXPECT_EQ(FindByBisection(&sequence, 0, 0, SequenceValue, 2), -1);
    // The value 3 does sit at index 2, so the -1 comes from the empty range and not from a missing
    // value.
    EXPECT_EQ(FindByBisection(&sequence, 2, 2, SequenceValue, 3), -1);   // empty range
    EXPECT_EQ(FindByBisection(&sequence, 3, 1, SequenceValue, 3), -1);   // end before first
    // Bad arguments and empty ranges must be turned away before the callback runs; with a null
    // context it would dereference null.
    EXPECT_EQ(sequence.calls, 0);
}
