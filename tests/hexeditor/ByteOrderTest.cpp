/*
 * Checks the big-endian float reader and the pair swap on short arrays, then runs the hex
 * validator over a table of inputs, each with the state and the rewritten text it must give.
 */
#include "ByteOrder.h"
#include "HexValidator.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(ByteOrderTest, ReadFloatBigEndianPadsMissingBytes)
{
    EXPECT_EQ(readFloatBE(QByteArray("\x3F\x80\x00\x00", 4)), 1.0f);
    // Missing bytes count as zeros at the low end: 3F 80 reads as 3F800000, which is 1.0.
    EXPECT_EQ(readFloatBE(QByteArray("\x3F\x80", 2)), 1.0f);
    EXPECT_EQ(readFloatBE(QByteArray("\xC0\x00\x00\x00", 4)), -2.0f);
    const float tiny = readFloatBE(QByteArray("\x00\x00\x00\x80", 4));
    quint32 bits;
    // The value is a tiny denormal, so its bit pattern is compared to show that the last byte
    // landed lowest.
    std::memcpy(&bits, &tiny, sizeof bits);
    EXPECT_EQ(bits, 0x80u);
    EXPECT_EQ(readFloatBE(QByteArray()), 0.0f);
}

TEST(ByteOrderTest, SwapBytePairsLeavesAnOddLastByte)
{
    unsigned char bytes[] = {1, 2, 3, 4, 5};
    swapBytePairs(bytes, 5);
    const unsigned char expected[] = {2, 1, 4, 3, 5};
    EXPECT_EQ(0, std::memcmp(bytes, expected, 5));
}

TEST(HexValidatorTest, RepairsPairsAndRefusesPositionsPastTheEnd)
{
    const HexValidator validator(2);
    const struct {
        const char* input;
        int position;
        QValidator::State state;
        const char* after;
    } cases[] = {
        {"4a 0f", 0, QValidator::Acceptable, "4A 0F"},
        {"4g", 1, QValidator::Acceptable, "40"},
        {"4 ", 1, QValidator::Acceptable, "40"},
        {"4a0f", 0, QValidator::Invalid, "4A0F"},
        {"4A 0F", 6, QValidator::Invalid, "4A 0F"},
        {"4", 1, QValidator::Invalid, "4"},
    };
    for (const auto& c : cases) {
        // validate rewrites its text even when it refuses it (4a0f becomes 4A0F), so each case
        // gets its own copy.
        QString input = c.input;
        int position = c.position;
        EXPECT_EQ(validator.validate(input, position), c.state) << c.input;
        EXPECT_EQ(input, QString(c.after)) << c.input;
    }
    EXPECT_TRUE(HexValidator::isHexChar('f'));
    EXPECT_FALSE(HexValidator::isHexChar('g'));
}
