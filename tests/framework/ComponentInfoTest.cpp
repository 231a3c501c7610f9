/*
 * Checks the bit arithmetic of Attributes and the feature sets built into two ComponentInfo
 * classes. CountingAttributes counts calls of the change hook, so the tests can tell a call from
 * an actual change of value.
 */
#include "Attributes.h"
#include "ComponentInfo.h"

#include <gtest/gtest.h>

namespace {

enum class TestAttr : quint8 {};

class CountingAttributes : public Attributes<TestAttr> {
public:
    using Attributes::Attributes;
    void changed(Word mask, Word bits) override { ++changes; }
    int changes = 0;
};

TEST(Attributes, TestsWithEmptyMasks)
{
    Attributes<TestAttr> attributes(0x35);
    // An empty mask asks for nothing, so testAll holds and testAny fails. Of the others, 0x33
    // fails testAll because bit 0x02 is not in 0x35, while 0x03 passes testAny through bit 0x01.
    EXPECT_TRUE(attributes.testAll(0));
    EXPECT_FALSE(attributes.testAny(0));
    EXPECT_TRUE(attributes.testAll(0x31));
    EXPECT_FALSE(attributes.testAll(0x33));
    EXPECT_TRUE(attributes.testAny(0x03));
    EXPECT_TRUE(attributes.equals(0x35));
}

TEST(Attributes, SetMaskedTakesBitsInsideMaskOnly)
{
    CountingAttributes attributes(0xF0);
    // The high half stays 0xF0 and the low half takes 0x05 from 0x35, giving 0xF5; the 0x30
    // outside the mask is dropped.
    attributes.setMasked(0x0F, 0x35);
    EXPECT_EQ(attributes.value(), 0xF5);
    EXPECT_EQ(attributes.changes, 1);
}

TEST(Attributes, EveryChangeCallsTheHook)
{
    CountingAttributes attributes(0x01);
    // This bit is already set and the next one already clear, yet both calls count: the hook runs
    // even when the value stays the same.
    attributes.setFlag(0x01, true);
    attributes.setFlag(0x02, false);
    attributes.set(0x80);
    EXPECT_EQ(attributes.changes, 3);
    EXPECT_EQ(attributes.value(), 0x80);
    EXPECT_EQ(attributes.text(), QStringLiteral("Not defined"));
}

TEST(ComponentInfo, FrameworkIdentityIsFixed)
{
    const Framework::ComponentInfo& info = Framework::ComponentInfo::instance();
    EXPECT_EQ(info.features(), 0x0040100004B03036ull);
    EXPECT_EQ(info.id(), QStringLiteral("help"));
    EXPECT_EQ(info.name(), QStringLiteral("Varnu Application Framework"));
    EXPECT_EQ(info.version(), QStringLiteral("4.5 gen.3"));
    EXPECT_TRUE(info.hasFeatures(0x10 | 0x4 | (1ull << 54)));
    EXPECT_FALSE(info.hasFeatures(0x1));
    EXPECT_FALSE(info.hasFeatures(1ull << 63));
    EXPECT_TRUE(info.matchesRequired(2));
    EXPECT_TRUE(info.matchesRequired(3));
    EXPECT_FALSE(info.matchesRequired(0));
    EXPECT_FALSE(info.matchesRequired(1));
}

TEST(ComponentInfo, HexEditorNameFollowsTheEditFeature)
{
    HexEditor::ComponentInfo info;
    EXPECT_EQ(info.features(), 0xF0FFu);
    EXPECT_EQ(info.name(), QStringLiteral("Ondrel"));
    // The return value is not the new feature set: clearing 0x0001 returns the inverted mask
    // 0xFFFE, while features() goes from 0xF0FF to 0xF0FE.
    EXPECT_EQ(info.setFeatures(0x0001, false), 0xFFFEu);
    EXPECT_EQ(info.features(), 0xF0FEu);
    EXPECT_EQ(info.setFeatures(0x0100, true), 0x0100u);

    HexEditor::ComponentInfo viewer;
    viewer.setFeatures(0xFFFF, false);
    viewer.setFeatures(0x00FE, true);
    EXPECT_EQ(viewer.name(), QStringLiteral("Pellicor"));
    EXPECT_FALSE(viewer.hasFeatures(0x1001));
    EXPECT_FALSE(viewer.isFeatureEnabled(0x10000));
}

}
