/*
 * These tests check what the validator says about typed text and what it puts in place of text
 * outside its bounds. Both helpers take their text by value because validate() and fixup() work on
 * a modifiable QString; fixed() returns the altered copy. The validator itself stays const there,
 * so one instance serves many checks.
 */
#include "UInt64Validator.h"

#include <gtest/gtest.h>

namespace {

QValidator::State check(const UInt64Validator& validator, QString text)
{
    int position = 0;
    return validator.validate(text, position);
}

QString fixed(const UInt64Validator& validator, QString text)
{
    validator.fixup(text);
    return text;
}

} // namespace

TEST(UInt64ValidatorTest, ValidatesDecimalTextAgainstTheBounds)
{
    // Below the minimum, "5" is Intermediate because one more digit can make it 50; "500" is
    // already past 100.
    const UInt64Validator validator(10, 100, 0);
    const struct {
        const char* text;
        QValidator::State state;
    } cases[] = {
        {"5", QValidator::Intermediate}, {"50", QValidator::Acceptable}, {"500", QValidator::Invalid},
        {" 50 ", QValidator::Acceptable}, {"+50", QValidator::Acceptable}, {"-5", QValidator::Invalid},
        {"0x20", QValidator::Invalid}, {"", QValidator::Invalid}, {"+", QValidator::Invalid},
        {"1,000", QValidator::Invalid},
    };
    for (const auto& c : cases)
        EXPECT_EQ(check(validator, c.text), c.state) << c.text;

    const UInt64Validator full(0, ~quint64(0), 0);
    EXPECT_EQ(check(full, "18446744073709551615"), QValidator::Acceptable);
    // 2^64 must not wrap to 0, which would lie inside these bounds.
    EXPECT_EQ(check(full, "18446744073709551616"), QValidator::Invalid);
}

TEST(UInt64ValidatorTest, FixupWritesTheBoundOfItsMode)
{
    const UInt64Validator bottom(10, 100, 0), top(10, 100, 1), nearest(10, 100, 2);
    EXPECT_EQ(fixed(bottom, "5"), "10");
    EXPECT_EQ(fixed(bottom, "500"), "10");
    EXPECT_EQ(fixed(top, "5"), "100");
    EXPECT_EQ(fixed(top, "500"), "100");
    EXPECT_EQ(fixed(nearest, "5"), "10");
    EXPECT_EQ(fixed(nearest, "500"), "100");
    // Empty text has no nearest bound; mode 2 gives the top.
    EXPECT_EQ(fixed(UInt64Validator(0, 100, 2), ""), "100");

    UInt64Validator rebound(10, 100, 0);
    rebound.setBounds(1, 5);
    EXPECT_EQ(check(rebound, "50"), QValidator::Invalid);
    EXPECT_EQ(fixed(rebound, "50"), "1");
}
