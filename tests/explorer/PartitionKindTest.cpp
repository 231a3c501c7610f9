// The kind table of partition blocks: colour and legend of every kind.

#include "DeviceMapTestSupport.h"

#include <QScopeGuard>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// With only a kind given, the facts describe a sized block with a node, no RAID and no volume
// state, so a row varies just what it tests. The default attributes are not 0 because 0 makes kind
// 0x1008 come out as "Partition is not ready".
PartitionKindFacts facts(quint32 kind, int raid = 0, int fileSystem = 7, int partitioning = 0, quint32 volume = 0,
                         quint32 attributes = 0x100000, quint64 size = 1 << 20)
{
    PartitionKindFacts f;
    // Facts without a node give "Invalid partition", so every row but the first needs this set.
    f.hasNode = true;
    f.kind = kind;
    f.raidType = raid;
    f.fileSystem = fileSystem;
    f.partitioning = partitioning;
    f.volumeState = volume;
    f.attributes = attributes;
    f.size = size;
    return f;
}

TEST(PartitionKind, EveryRowOfTheTable)
{
    struct Row {
        // Names the row in failure messages only; it takes no part in the lookup.
        const char* name;
        PartitionKindFacts facts;
        // A palette name, or a fixed colour.
        const char* color;
        const char* text;
    };
    // A leading '#' marks a fixed colour, returned as written. Any other string is a key of the
    // current theme: "primary" reads "partition/primary". Fixed colours must be lower-case
    // #aarrggbb, the form QColor::HexArgb produces, since the comparison is between strings.
    const auto expected = [](const char* color) {
        return color[0] == '#' ? QString::fromLatin1(color)
                               : ThemePalette::current().color(QStringLiteral("partition/") + QLatin1String(color))
                                     .name(QColor::HexArgb);
    };
    // Rows that set several facts at once pin which one wins. 0x48 with file system 24 is active,
    // not unknown, and volume state 0x90000 holds both 0x10000 and 0x80000 yet gives the system
    // partition. "raw" and "unknown file system" differ only in the partitioning value, 1 against
    // 0.
    const Row rows[] = {
        {"no node", PartitionKindFacts(), "unallocated", "Invalid partition"},
        {"unallocated", facts(0x28), "unallocated", "Unallocated space"},
        {"extended", facts(0x09), "extended", "Extended partition"},
        {"simple", facts(0x1008, 1), "#ff78a000", "Logical Simple Volume"},
        {"span", facts(0x1008, 2), "#ff780096", "Logical Span Volume"},
        {"stripe", facts(0x1008, 3), "#ff007878", "Logical Stripe Volume"},
        {"mirror", facts(0x1008, 4), "#ff780000", "Logical Mirror Volume"},
        {"raid5 first", facts(0x1008, 5), "#ff00dcc8", "Logical RAID5  Volume"},
        {"raid5 layout 7", facts(0x1008, 7), "#ff00dcc8", "Logical RAID5  Volume"},
        {"raid5 last", facts(0x1008, 8), "#ff00dcc8", "Logical RAID5  Volume"},
        {"raid beyond", facts(0x1008, 9), "primary", "Primary partition"},
        // A RAID kind wins over an active flag.
        {"raid active", facts(0x1048, 3), "#ff007878", "Logical Stripe Volume"},
        {"raw", facts(0x08, 0, 24, 1), "raw", "RAW space"},
        {"active", facts(0x48), "#ff00fa00", "Active partition"},
        {"active unknown", facts(0x48, 0, 24), "#ff00fa00", "Active partition"},
        {"reserved", facts(0x108), "#ff00fa00", "Reserved or Meta"},
        {"unknown file system", facts(0x08, 0, 24), "#a0780000", "Unknown file system"},
        {"system", facts(0x1008, 0, 7, 0, 0x10000), "#ff780000", "System partition"},
        {"start-up", facts(0x1008, 0, 7, 0, 0x80000), "#a00000dc", "Start-up partition"},
        {"system before start-up", facts(0x1008, 0, 7, 0, 0x90000), "#ff780000", "System partition"},
        {"not ready", facts(0x1008, 0, 7, 0, 0, 0), "#a0fab400", "Partition is not ready"},
        {"queued is not unready", facts(0x1008, 0, 7, 0, 0, 0x200000), "primary", "Primary partition"},
        {"busy is not unready", facts(0x1008, 0, 7, 0, 0, 0x400000), "primary", "Primary partition"},
        {"primary", facts(0x1008), "primary", "Primary partition"},
    };
    for (const Row& row : rows) {
        const PartitionKindInfo info = PartitionItem::partitionKind(row.facts);
        // The name includes alpha, so #a0780000 and #ff780000 count as different colours.
        EXPECT_EQ(info.color.name(QColor::HexArgb), expected(row.color)) << row.name;
        EXPECT_EQ(info.text.toStdString(), row.text) << row.name;
        EXPECT_FALSE(info.empty) << row.name;
    }
    // Only the size differs from the defaults here, so a size of 0 is what makes the block empty.
    EXPECT_TRUE(PartitionItem::partitionKind(facts(0x08, 0, 7, 0, 0, 0x100000, 0)).empty);
    EXPECT_FALSE(PartitionItem::partitionKind(PartitionKindFacts()).empty);
}

TEST(PartitionKind, NamedColoursComeFromTheThemeAndFixedOnesAreBuiltIn)
{
    EXPECT_EQ(PartitionItem::partitionColor(11), ThemePalette::current().color(QStringLiteral("partition/primary")));
    EXPECT_EQ(PartitionItem::partitionColor(0).name(QColor::HexArgb),
              ThemePalette::current().color(QStringLiteral("partition/default")).name(QColor::HexArgb));
    EXPECT_EQ(PartitionItem::partitionColor(23).name(QColor::HexArgb), QStringLiteral("#a0007800"));
    // An index without a colour gives an invalid QColor, not the default one.
    EXPECT_FALSE(PartitionItem::partitionColor(27).isValid());
}

// The map keeps the colours it parsed: another theme shows at the next paint.
TEST(PartitionKind, ColoursFollowAThemeSwitch)
{
    ThemePalette& palette = ThemePalette::current();
    const QString before = palette.themeName();
    // The palette is shared, so the theme must be put back however the test ends. The guard is
    // declared after the name it restores and before the disk, so the disk is gone by the time it
    // runs.
    const auto restore = qScopeGuard([&] { palette.applyTheme(before); });
    // One item serves all themes: a colour fixed at construction would fail after a switch.
    DeviceMapTest::FakeDiskItem disk;
    QSet<QRgb> backgrounds;
    for (const QString& name : palette.themeNames()) {
        SCOPED_TRACE(name.toStdString());
        palette.applyTheme(name);
        EXPECT_EQ(PartitionItem::partitionColor(11), palette.color(QStringLiteral("partition/primary")));
        EXPECT_EQ(PartitionItem::partitionColor(3), palette.color(QStringLiteral("partition/body/default")));
        EXPECT_EQ(disk.backgroundColor(), palette.color(QStringLiteral("device/default")));
        backgrounds.insert(disk.backgroundColor().rgba());
    }
    // If all themes gave the same row colour, a stale one would pass the checks in the loop
    // unnoticed.
    EXPECT_GT(backgrounds.size(), 1) << "the themes differ in the row colour";
}

}
