// A dynamic disk whose LDM database cannot be read still shows what its
// partition table holds, with the gaps, and says why.

#include "../DiscoveryTestSupport.h"

#include "Structures/GptTable.h"

#include <gtest/gtest.h>

using namespace Disk;

namespace {

struct DynamicDisk : ::testing::Test {
    CRoot* root = new CRoot;
    // Runs after the test body, when the device held there by a smart pointer is already gone, so
    // nothing should keep the root from going.
    void TearDown() override { ASSERT_TRUE(root->DeleteIfIdle()); }
};

TEST_F(DynamicDisk, UnreadableDatabaseOnMbrKeepsTheTable)
{
    QByteArray disk(16384 * 512, '\0');
    // Type 0x42 marks a dynamic disk. The second entry ends at 6144 + 2048 = 8192, which leaves
    // the last 8192 of the 16384 sectors as the gap.
    PutMbrEntry(disk, 0, 0, 0x42, 2048, 4096);
    PutMbrEntry(disk, 0, 1, 0x07, 6144, 2048);
    PutSignature(disk, 0);
    // Has to listen before the device is made, or the message would be missed.
    Messages messages(root);
    auto device = MemoryDevice(root, disk);
    EXPECT_EQ(Flatten(device.get()), (QVector<Part>{{2048, 4096, FsUnknown, 0},
                                                     {6144, 2048, FsUnknown, 0},
                                                     {8192, 8192, FsUnallocated, 0}}));
    EXPECT_FALSE(device->HasLdm());   // no private header
    EXPECT_TRUE(messages.Has(QStringLiteral("LDM database on device %1 cannot be read").arg(device->GetDisplayName())))
        << messages.texts.join('\n').toStdString();
}

TEST_F(DynamicDisk, UnreadableDatabaseOnGptKeepsTheGaps)
{
    const QByteArray disk = MakeGptDisk(
        32768, {{{kGptTypeLdmMetadata[0], kGptTypeLdmMetadata[1]}, 34, 2081},
                {{kGptTypeLdmData[0], kGptTypeLdmData[1]}, 4096, 8191}});
    auto device = MemoryDevice(root, disk);
    const QVector<Part> parts = Flatten(device.get());
    // Only the space from 8192 on is listed as a gap; the 2014 sectors between 2082 and 4095 are
    // not.
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0].first, 34u);
    EXPECT_EQ(parts[1].first, 4096u);
    EXPECT_EQ(parts[2].kind, int(FsUnallocated));
    EXPECT_EQ(parts[2].first, 8192u);
}

} // namespace
