#include "NodeTestSupport.h"

#include "NodeComputer.h"
#include "NodeDevice.h"
#include "platform/PowerControl.h"

namespace {

using NodeTest::RootFixture;

struct PowerFixture : RootFixture {
    NodesPlatform::FakePowerControl power;
    void SetUp() override
    {
        RootFixture::SetUp();
        NodesPlatform::setPowerControl(&power);
    }
    void TearDown() override
    {
        NodesPlatform::setPowerControl(nullptr);
        RootFixture::TearDown();
    }
};

TEST_F(PowerFixture, PowerActionsGoThroughThePlatformAndUnknownOnesDoNothing)
{
    EXPECT_FALSE(root->executePowerAction(0));
    EXPECT_FALSE(root->executePowerAction(4));
    EXPECT_TRUE(power.actions.isEmpty());
    EXPECT_TRUE(root->executePowerAction(1));
    EXPECT_TRUE(root->executePowerAction(2));
    power.answer = false;
    EXPECT_FALSE(root->executePowerAction(3));
    EXPECT_EQ(power.actions, QList<int>({1, 2, 3}));

    root->setSystemSleepAllowed(false);
    root->setSystemSleepAllowed(true);
    EXPECT_EQ(power.sleepAllowed, QList<bool>({false, true}));
}

TEST_F(RootFixture, ComputerTextsAndDeviceList)
{
    NodeComputer* computer = root->computer();
    EXPECT_EQ(computer->title(), QStringLiteral("My Computer"));
    EXPECT_EQ(computer->key(), QStringLiteral("LocalWorkstation"));
    EXPECT_EQ(computer->text(NodePropertyId::Info),
              computer->text(NodePropertyId::OperatingSystem) + QStringLiteral(" 64-bit"));
    EXPECT_TRUE(computer->computerId(0).isEmpty());
    EXPECT_TRUE(computer->computerId(3).isEmpty());
    EXPECT_EQ(root->children().first(), computer);

    NodeDevice stranger(nullptr, nullptr);
    EXPECT_TRUE(computer->removeDevice(&stranger));
    EXPECT_FALSE(computer->addDevice(nullptr));

    // reset(false) still deletes the devices: the computer owns them.
    auto* device = new NodeDevice(nullptr, computer);
    ASSERT_TRUE(computer->addDevice(device));
    EXPECT_EQ(computer->devices(), QList<NodeDevice*>{device});
    computer->reset(false);
    EXPECT_TRUE(computer->devices().isEmpty());
}

TEST_F(RootFixture, RootColumnsAndAttributes)
{
    EXPECT_EQ(root->title(), QStringLiteral("Local System Root"));
    EXPECT_EQ(root->key(), QStringLiteral("root"));
    EXPECT_EQ(root->columns().count(), 2);
    EXPECT_EQ(root->columns().column(5).id, 0);
    EXPECT_TRUE(root->testAll(NodeAttr::Root | NodeAttr::Invalidated));
    EXPECT_EQ(root->rootNode(), static_cast<NodeStatic*>(root.get()));
}

}
