/*
 * Checks the limits that a range validator gives its two number validators, one for the start of a
 * disk area and one for its size. An enclosing area, a minimum and a scale set the first limits;
 * setRange then moves them for a chosen area, and setScale changes the units of the size. The
 * start stays in sectors throughout. The last tests cover typed text and who deletes the two
 * validators.
 */
#include "UInt64RangeValidator.h"

#include <gtest/gtest.h>

namespace {

constexpr quint64 kMax = ~quint64(0);

struct Bounds {
    quint64 bottom;
    quint64 top;
    bool operator==(const Bounds& other) const { return bottom == other.bottom && top == other.top; }
};

// Lets a failed comparison print the limits as numbers; googletest finds it because it stands in
// the namespace of Bounds.
std::ostream& operator<<(std::ostream& out, const Bounds& b)
{
    return out << "[" << b.bottom << ", " << b.top << "]";
}

Bounds bounds(const UInt64Validator* validator)
{
    return {validator->bottom(), validator->top()};
}

// The text is taken by value because validate wants a QString it may change, which a literal
// cannot be.
QValidator::State check(const UInt64Validator* validator, QString text)
{
    int position = 0;
    return validator->validate(text, position);
}

} // namespace

TEST(UInt64RangeValidatorTest, BoundsStartAndSizeInsideTheArea)
{
    const UInt64RangeValidator::Scale sectors{1, 1};
    const UInt64RangeValidator::Scale mib512{512, 1048576};
    // The highest start is start + size - 1 - minimum, but not below the area's start: 2048 + 8192
    // - 1 - 2048 = 8191, while 5000 + 100 - 1 - 100 = 4999 is raised to 5000. With mib512 a unit
    // is 1048576 / 512 = 2048 sectors, so 4194303 sectors round down to 2047 units.
    const struct {
        const char* name;
        DiskArea area;
        quint64 minimum;
        UInt64RangeValidator::Scale scale;
        Bounds start;
        Bounds size;
    } cases[] = {
        {"room for more than the minimum", {2048, 8192}, 2048, sectors, {2048, 8191}, {2048, 8192}},
        {"exactly the minimum: start and size are pinned", {5000, 100}, 100, sectors, {5000, 5000}, {100, 100}},
        {"smaller than the minimum", {5000, 10}, 100, sectors, {5000, 5000}, {10, 10}},
        // Past 2^24 every sector still counts.
        {"large count in sectors", {0, 16777219}, 2048, sectors, {0, 16777219 - 1 - 2048}, {2048, 16777219}},
        {"2 GiB in mebibytes", {2048, 4194304}, 16384, mib512, {2048, 2048 + 4194303 - 16384}, {8, 2048}},
        // A part of a mebibyte is no room for one.
        {"a sector short of 2 GiB", {2048, 4194303}, 16384, mib512, {2048, 2048 + 4194302 - 16384}, {8, 2047}},
        {"open to the end of the disk", {63, DiskArea::Open}, 2048, sectors, {63, kMax - 2048}, {2048, kMax}},
    };
    for (const auto& c : cases) {
        const UInt64RangeValidator validator(c.area, c.minimum, c.scale);
        EXPECT_EQ(bounds(validator.startValidator()), c.start) << c.name;
        EXPECT_EQ(bounds(validator.sizeValidator()), c.size) << c.name;
        EXPECT_EQ(validator.current(), c.area) << c.name;
    }
}

TEST(UInt64RangeValidatorTest, AChosenAreaReboundsBothWithoutWrapping)
{
    UInt64RangeValidator validator(DiskArea(2048, 8192), 2048, {1, 1});
    // The enclosing area ends before sector 10240. The highest size runs from the chosen start to
    // there, 10240 - 4096 = 6144, and the highest start is the chosen area's last sector less the
    // minimum, 8191 - 2048 = 6143.
    const struct {
        const char* name;
        DiskArea chosen;
        Bounds start;
        Bounds size;
    } cases[] = {
        {"inside", {4096, 4096}, {2048, 6143}, {2048, 6144}},
        {"overlapping the end", {8192, 100000}, {2048, 8191}, {2048, 2048}},
        // Too small for the minimum: the size has no acceptable value.
        {"smaller than the minimum", {9000, 100}, {2048, 7051}, {2048, 1240}},
        // Nothing chosen: the start stays at the enclosing start.
        {"empty", {3000, 0}, {2048, 2048}, {2048, 0}},
        {"outside", {100, 50}, {2048, 2048}, {2048, 0}},
    };
    for (const auto& c : cases) {
        // One validator serves all cases, so each call must reckon from the enclosing area and not
        // from the range set before it.
        validator.setRange(c.chosen);
        EXPECT_EQ(bounds(validator.startValidator()), c.start) << c.name;
        EXPECT_EQ(bounds(validator.sizeValidator()), c.size) << c.name;
    }
    // The units follow the scale; the start does not change with it.
    validator.setRange(DiskArea(2048, 8192));
    // A unit is now 1048576 / 4096 = 256 sectors, which makes 2048 and 8192 sectors 8 and 32
    // units.
    validator.setScale({4096, 1048576});
    EXPECT_EQ(bounds(validator.sizeValidator()), (Bounds{8, 32}));
    EXPECT_EQ(bounds(validator.startValidator()), (Bounds{2048, 8191}));
}

TEST(UInt64RangeValidatorTest, TextsAreDecimalAndNeverNegative)
{
    const UInt64RangeValidator validator(DiskArea(2048, 8192), 2048, {1, 1});
    // The size runs from 2048 to 8192. 100 can still grow into that range with another digit, but
    // 8193 cannot.
    const struct {
        const char* text;
        QValidator::State size;
    } cases[] = {
        {"4096", QValidator::Acceptable}, {"8192", QValidator::Acceptable}, {"8193", QValidator::Invalid},
        {"100", QValidator::Intermediate}, {"-5", QValidator::Invalid}, {"0x800", QValidator::Invalid},
        {"4 096", QValidator::Invalid},
    };
    for (const auto& c : cases)
        EXPECT_EQ(check(validator.sizeValidator(), c.text), c.size) << c.text;
}

TEST(UInt64RangeValidatorTest, ValidatorsGoWithTheirParentOrTheRangeValidator)
{
    auto* parent = new QObject;
    {
        UInt64RangeValidator validator(DiskArea(0, 100), 10, {1, 1}, parent);
        EXPECT_EQ(validator.startValidator()->parent(), parent);
        // The two children are the validators; the range validator itself is not a child of the
        // parent.
        EXPECT_EQ(parent->children().size(), 2);
    }
    EXPECT_TRUE(parent->children().isEmpty());
    auto* outlived = new UInt64RangeValidator(DiskArea(0, 100), 10, {1, 1}, parent);
    // The parent deletes both validators first. The range validator must notice, return null and
    // not delete them again when it goes.
    delete parent;
    EXPECT_EQ(outlived->startValidator(), nullptr);
    delete outlived;
}
