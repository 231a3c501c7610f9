/*
 * Checks the rules that judge a disk from plain numbers: flag names, room for new partitions,
 * conversion between MBR and GPT, hidden sectors and S.M.A.R.T. health. Several tests walk a table
 * of named cases, so a failure prints the case that broke. part() builds the layouts for the
 * partition rules; attr() and table() build the attributes that go through the S.M.A.R.T. rules
 * and on into the property tree. The inputs are made up in memory and no test changes anything
 * another one reads.
 */
#include "DeviceFlags.h"
#include "Smart.h"

#include "Property.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace PartitionKind;

// Start and length are in sectors, so a record covers first up to first + count - 1. The braces
// fill PartitionRecord by position and depend on its member order.
PartitionRecord part(quint64 first, quint64 count, quint32 kind, QVector<PartitionRecord> children = {})
{
    return PartitionRecord{first, count, kind, children};
}

constexpr quint32 kFixed = DeviceFlags::Fixed;
constexpr quint64 kDisk = 1 << 20;

TEST(DeviceFlagsText, JoinsNamesWithoutTrailingSeparator)
{
    // 0x420 has two bits set, 0x400 and 0x20, and gives two names. A bit without a name, as
    // 0x1000000 below, adds neither text nor separator.
    EXPECT_EQ(deviceFlagsText(0x420), QStringLiteral("Fixed, SSD"));
    EXPECT_EQ(deviceFlagsText(0), QString());
    // HPA DCO Ready is written after Detected Live, not in bit order.
    EXPECT_EQ(deviceFlagsText(0x4000 | 0x20000), QStringLiteral("Not Ready, HPA DCO Ready"));
    EXPECT_EQ(deviceFlagsText(0x1000000), QString());
}

TEST(PartitionCreation, MbrGptAndWholeVolumeCases)
{
    // The free run at the end has 8 sectors and allows creation; sevenFree has one less and gives
    // 0.
    const QVector<PartitionRecord> threePrimaries = {part(2048, 100, Primary), part(4096, 100, Primary),
                                                     part(8192, 100, Primary), part(10000, 8, Primary | Unallocated)};
    const QVector<PartitionRecord> sevenFree = {part(2048, 100, Primary), part(4096, 100, Primary),
                                                part(8192, 100, Primary), part(10000, 7, Primary | Unallocated)};
    const QVector<PartitionRecord> fourPrimaries = {part(2048, 100, Primary), part(4096, 100, Primary),
                                                    part(8192, 100, Primary), part(9000, 100, Primary),
                                                    part(10000, 500, Primary | Unallocated)};
    const QVector<PartitionRecord> freeInExtended = {
        part(2048, 100, Primary), part(4096, 100, Primary), part(8192, 100, Primary),
        part(9000, 5000, Primary | Extended, {part(9063, 100, Logical), part(9200, 4000, Logical | Unallocated)})};
    // 127 used entries and the free record make 128 records, yet creation is allowed, so free
    // space must not count as an entry. The insert below adds the 128th used one and the answer
    // drops to 0.
    QVector<PartitionRecord> gpt127;
    for (int i = 0; i < 127; ++i)
        gpt127 << part(2048 + i * 100, 100, Primary);
    gpt127 << part(20000, 1000, Primary | Unallocated);
    QVector<PartitionRecord> gpt128 = gpt127;
    gpt128.insert(0, part(1000, 10, Primary));

    // expected is a bit mask: 0x8009 is 0x8000, 0x8 and 0x1 together. The optical row reuses the
    // first layout, so its 0 comes from the device flag.
    const struct {
        const char* name;
        int partitioning;
        quint32 flags;
        QVector<PartitionRecord> layout;
        quint16 expected;
    } cases[] = {
        {"three primaries and room", 2, kFixed, threePrimaries, 0x8009},
        {"seven free sectors count as none", 2, kFixed, sevenFree, 0},
        {"four primaries", 2, kFixed, fourPrimaries, 0},
        {"free space inside the extended", 2, kFixed, freeInExtended, 0x10},
        {"GPT with 127 entries", 3, kFixed, gpt127, 0x8},
        {"GPT with 128 entries", 3, kFixed, gpt128, 0},
        {"removable whole-device volume", 1, DeviceFlags::Removable, {part(0, 100, Primary | Unallocated)}, 0x8},
        {"optical drive", 2, DeviceFlags::Optical, threePrimaries, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(partitionCreationFlags(c.partitioning, c.flags, c.layout), c.expected) << c.name;
    }
}

TEST(ConvertToGpt, NeedsRoomAtBothEndsForEveryPartition)
{
    // GPT takes sectors 0 to 33 at the front and 33 more at the back, so a start at 32 fails and
    // one at 63 passes. The primary that passes near the end covers 2048 to kDisk - 36 and leaves
    // 35 sectors. In the logical case the extended stops 100 sectors short but its child runs to
    // the last sector, so children have to be checked too.
    const struct {
        const char* name;
        QVector<PartitionRecord> layout;
        quint32 flags;
        bool expected;
    } cases[] = {
        {"starts at 32", {part(32, 1000, Primary)}, kFixed, false},
        {"starts at 63", {part(63, 1000, Primary)}, kFixed, true},
        {"starts at 2048", {part(2048, 1000, Primary), part(3048, kDisk - 3048, Primary | Unallocated)}, kFixed, true},
        // The backup table would overwrite the end of a primary reaching the last sectors.
        {"primary reaches the end", {part(2048, kDisk - 2048, Primary)}, kFixed, false},
        {"primary ends 34 before", {part(2048, kDisk - 2048 - 35, Primary)}, kFixed, true},
        {"logical reaches the end",
         {part(2048, kDisk - 2048 - 100, Primary | Extended, {part(2111, kDisk - 2111, Logical)})}, kFixed, false},
        {"disk image", {part(2048, 1000, Primary)}, kFixed | DeviceFlags::DiskImage, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(canConvertToGpt(2, c.flags, kDisk, c.layout), c.expected) << c.name;
    }
    EXPECT_FALSE(canConvertToGpt(3, kFixed, kDisk, {}));
}

TEST(ConvertToMbr, FourEntriesBelowTheMbrLimit)
{
    // These are 5859375000 sectors, beyond the 4294967296 that 32-bit MBR sector numbers reach.
    // The record is free space, so the extent alone is enough to refuse.
    const quint64 threeTB = 3ull * 1000 * 1000 * 1000 * 1000 / 512;
    EXPECT_TRUE(canConvertToMbr(3, kFixed, {part(2048, 1000, Primary)}));
    EXPECT_FALSE(canConvertToMbr(3, kFixed, {part(34, threeTB - 34, Primary | Unallocated)}));
    EXPECT_FALSE(canConvertToMbr(3, kFixed,
                                 {part(40, 1, Primary), part(41, 1, Primary), part(42, 1, Primary),
                                  part(43, 1, Primary), part(44, 1, Primary)}));
    EXPECT_FALSE(canConvertToMbr(2, kFixed, {}));
}

TEST(HiddenSectors, NeverShowsASectorCountAsHidden)
{
    // The DCO area is counted from the larger of the other two: 1500 - 1200 = 300 in the first
    // row, 1100 - 1000 = 100 where the HPA count is 0. The counts are unsigned, so 900 - 1000
    // without a comparison first would wrap to a huge number.
    const struct {
        quint64 accessible, hpa, dco;
        quint64 hiddenHpa, hiddenDco;
    } cases[] = {
        {1000, 1200, 1500, 200, 300},
        {1000, 1000, 0, 0, 0},
        // Native counts below the accessible one are no hidden area.
        {1000, 900, 0, 0, 0},
        {1000, 0, 1100, 0, 100},
        {1000, 1200, 1100, 200, 0},
    };
    for (const auto& c : cases) {
        const HiddenSectors hidden = hiddenSectors(c.accessible, c.hpa, c.dco);
        EXPECT_EQ(hidden.hpa, c.hiddenHpa) << c.accessible << " " << c.hpa << " " << c.dco;
        EXPECT_EQ(hidden.dco, c.hiddenDco) << c.accessible << " " << c.hpa << " " << c.dco;
    }
}

// Index i in each list belongs to the same attribute, so every field is appended once per turn.
// valid is set even for an empty list, which stands for a table that was read and holds nothing.
SMART_ATTR_ARRAY table(std::initializer_list<SMART_ATTR> attrs)
{
    SMART_ATTR_ARRAY array;
    array.valid = true;
    for (const SMART_ATTR& a : attrs) {
        array.ids << a.id;
        array.values << a.value;
        array.worsts << a.worst;
        array.thresholds << a.threshold;
        array.types << a.type;
        array.updated << a.updated;
        array.whenFailed << a.whenFailed;
        array.rawValues << a.rawValue;
    }
    return array;
}

// type is 0 for pre-fail and 1 for old-age; whenFailed is 0 for never, 1 for the past and 2 for
// now. The fields not set here keep the values SMART_ATTR starts with.
SMART_ATTR attr(quint8 id, quint8 type, quint8 whenFailed, quint64 raw)
{
    SMART_ATTR a;
    a.id = id;
    a.type = type;
    a.whenFailed = whenFailed;
    a.rawValue = raw;
    return a;
}

TEST(SmartRules, FailureAndWarningTable)
{
    // The same state, failing now, is a failure on a pre-fail attribute and a mere warning on an
    // old-age one. Pending sectors warn by their raw count of 8 although whenFailed is 0.
    const struct {
        const char* name;
        SMART_ATTR attribute;
        bool failed, warning;
    } cases[] = {
        {"pending sectors", attr(197, 1, 0, 8), false, true},
        {"pre-fail failing now", attr(3, 0, 2, 0), true, false},
        {"old-age failed", attr(3, 1, 2, 0), false, true},
        {"reallocated none", attr(5, 0, 0, 0), false, false},
        // An unused slot of the table is no attribute at all.
        {"unused slot", attr(0, 0, 0, 0), false, false},
        {"unused slot with bytes", attr(0, 0, 1, 5), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.attribute.failureRuleHolds(), c.failed) << c.name;
        EXPECT_EQ(c.attribute.warningRuleHolds(), c.warning) << c.name;
    }
    EXPECT_FALSE(table({attr(9, 1, 0, 100), attr(0, 0, 0, 0), attr(0, 0, 0, 0)}).anyWarning());
    EXPECT_FALSE(table({}).anyFailure());
}

TEST(SmartRules, DuplicateIdsKeepTheLaterInTheMapWhileTheRulesJudgeBoth)
{
    // Id 5 comes first with raw 3, then with raw 0. The map keeps the second, so its row looks
    // normal, while anyWarning() still finds the 3 in the array.
    const SMART_ATTR_ARRAY array = table({attr(5, 0, 0, 3), attr(9, 1, 0, 10), attr(5, 0, 0, 0)});
    const QMap<quint8, SMART_ATTR> map = array.toMap();
    EXPECT_EQ(map.keys(), QList<quint8>({5, 9}));
    EXPECT_EQ(map.value(5).rawValue, 0u);
    EXPECT_TRUE(array.anyWarning());

    SMART_PARAM params;
    params.valid = true;
    std::unique_ptr<PropertyItem> tree(smartPropertyTree("Fixed: sda", "Fixed", true, params, array));
    ASSERT_EQ(tree->childCount(), 2);
    const PropertyItem* rows = tree->child(1);
    ASSERT_EQ(rows->childCount(), 2);
    EXPECT_TRUE(rows->child(0)->title.startsWith(QStringLiteral("[005] ")));
    EXPECT_EQ(rows->child(0)->style, int(PropertyItem::Normal));
    EXPECT_TRUE(rows->child(1)->title.startsWith(QStringLiteral("[009] ")));
}

// The Attributes group carries the disk's health; each row its normalized
// values, threshold, kind and failure state.
TEST(SmartRules, TheAttributesGroupShowsTheHealthAndEachRowItsThreshold)
{
    SMART_PARAM params;
    params.valid = true;
    // The last row holds a warning and a failure together, and the failure decides the group's
    // health.
    const struct {
        const char* name;
        SMART_ATTR_ARRAY array;
        const char* health;
        int style;
    } cases[] = {
        {"good", table({attr(9, 1, 0, 100)}), "Good", PropertyItem::Success},
        {"no attributes", table({}), "Good", PropertyItem::Success},
        {"pending sectors", table({attr(197, 1, 0, 2)}), "Warning", PropertyItem::Warning},
        {"pre-failure below its threshold", table({attr(197, 1, 0, 2), attr(1, 0, 2, 0)}), "Failing",
         PropertyItem::Critical},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<PropertyItem> tree(smartPropertyTree("t", "Fixed", true, params, c.array));
        const PropertyItem* rows = tree->child(1);
        EXPECT_EQ(rows->title, QStringLiteral("Attributes"));
        EXPECT_EQ(rows->value, QLatin1String(c.health));
        EXPECT_EQ(rows->style, c.style);
    }

    // The text follows the stored codes: value 90 is above threshold 51, yet whenFailed 2 further
    // down reads as failing now.
    SMART_ATTR a = attr(1, 0, 1, 7);
    a.value = 90;
    a.worst = 20;
    a.threshold = 51;
    a.updated = 1;
    EXPECT_EQ(smartAttributeText(a), QStringLiteral("Value 90, Worst 20, Threshold 51; Pre-fail, Offline; Failed in the past"));
    a.type = 1;
    a.updated = 0;
    a.whenFailed = 2;
    EXPECT_EQ(smartAttributeText(a), QStringLiteral("Value 90, Worst 20, Threshold 51; Old-age, Always; Failing now"));
    a.whenFailed = 0;
    EXPECT_TRUE(smartAttributeText(a).endsWith(QStringLiteral("; Never failed")));
}

TEST(SmartRules, TreeWithoutSupportOrParameters)
{
    // Each stage of missing data stops the tree at another point: no support or no parameters
    // leaves a single row, while valid parameters with an unread table still get a second group,
    // with an error row inside.
    std::unique_ptr<PropertyItem> unsupported(smartPropertyTree("t", "Fixed", false, {}, {}));
    ASSERT_EQ(unsupported->childCount(), 1);
    EXPECT_EQ(unsupported->child(0)->title, QStringLiteral("S.M.A.R.T. is not supported"));

    std::unique_ptr<PropertyItem> noParams(smartPropertyTree("t", "Fixed", true, {}, {}));
    ASSERT_EQ(noParams->childCount(), 1);
    EXPECT_EQ(noParams->child(0)->value, QStringLiteral("Not supported"));
    EXPECT_EQ(noParams->child(0)->style, int(PropertyItem::Critical));

    SMART_PARAM params;
    params.valid = true;
    std::unique_ptr<PropertyItem> unread(smartPropertyTree("t", "Fixed", true, params, {}));
    EXPECT_EQ(unread->child(1)->child(0)->value, QStringLiteral("Error"));
}

}
