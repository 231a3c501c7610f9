// A physical volume synthesized from the published label and metadata-area
// layout, whose group lists far more logical volumes than any real one: the
// group is refused with a message instead of being built volume by volume.

#include "../DiscoveryTestSupport.h"
#include "../HangGuard.h"

#include "Structures/LvmLabel.h"
#include "Structures/LvmMetadata.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

using namespace Disk;

namespace {

constexpr quint64 kMetaOffset = 4096;

// A whole-device physical volume of extents of one sector, its group naming
// `volumes` visible one-extent logical volumes, each on an extent of its own.
QByteArray PhysicalVolume(int volumes, QByteArray* text)
{
    const quint64 extents = quint64(volumes) + 8;
    QByteArray lvs;
    for (int i = 0; i < volumes; ++i)
        lvs += "lv" + QByteArray::number(i) + " { id = \"lv" + QByteArray::number(i) +
               "-id\" status = [\"VISIBLE\"] segment_count = 1 segment1 { start_extent = 0 extent_count = 1 "
               "type = \"striped\" stripe_count = 1 stripes = [\"pv0\", " + QByteArray::number(i) + "] } }\n";
    const quint64 metaSize = (quint64(lvs.size()) + (1u << 20)) & ~quint64(0xFFFFF);
    const quint64 dataOffset = kMetaOffset + metaSize;
    const quint64 deviceSize = dataOffset + extents * 512;
    *text = "vg0 {\n id = \"gggggg-gggg-gggg-gggg-gggg-gggg-gggggg\"\n format = \"lvm2\"\n extent_size = 1\n"
            " physical_volumes {\n pv0 {\n id = \"aaaaaa-aaaa-aaaa-aaaa-aaaa-aaaa-aaaaaa\"\n dev_size = " +
            QByteArray::number(deviceSize / 512) + "\n pe_start = " + QByteArray::number(dataOffset / 512) +
            "\n pe_count = " + QByteArray::number(extents) + "\n }\n }\n logical_volumes {\n" + lvs + " }\n}\n";

    QByteArray disk(int(deviceSize), '\0');
    QByteArray label(512, '\0');
    label.replace(0, 8, "LABELONE");
    PutLE(label, 8, 1, 8);
    PutLE(label, 20, 32, 4);
    label.replace(24, 8, "LVM2 001");
    label.replace(32, 32, QByteArray(32, 'a'));
    PutLE(label, 64, deviceSize, 8);
    PutLE(label, 72, dataOffset, 8);
    PutLE(label, 104, kMetaOffset, 8);
    PutLE(label, 112, metaSize, 8);
    PutLE(label, 16, LvmChecksum(label.constData() + 20, 492), 4);
    disk.replace(512, 512, label);

    QByteArray area(512, '\0');
    area.replace(4, 16, " LVM2 x[5A%r0N*>");
    PutLE(area, 20, 1, 4);
    PutLE(area, 24, kMetaOffset, 8);
    PutLE(area, 32, metaSize, 8);
    PutLE(area, 40, 512, 8);
    PutLE(area, 48, quint64(text->size()), 8);
    PutLE(area, 56, LvmChecksum(text->constData(), size_t(text->size())), 4);
    PutLE(area, 0, LvmChecksum(area.constData() + 4, 508), 4);
    disk.replace(int(kMetaOffset), 512, area);
    disk.replace(int(kMetaOffset + 512), text->size(), *text);
    return disk;
}

struct LvmLargeGroup : ::testing::Test {
    CRoot* root = new CRoot;
    std::unique_ptr<CDevice> device;
    void TearDown() override
    {
        device.reset();
        ASSERT_TRUE(TestUtil::WaitFor([this] { return root->IsInitFinished(); }));
        ASSERT_TRUE(root->DeleteIfIdle());
    }
};

} // namespace

// 80000 volumes: building them met each volume again for every other one.
TEST_F(LvmLargeGroup, GroupOfMoreVolumesThanAnyRealOneIsRefused)
{
    QByteArray text;
    const QByteArray disk = PhysicalVolume(80000, &text);
    Messages messages(root);
    HangGuard::Run("reading a group of 80000 volumes", [&] { device = MemoryDevice(root, disk); });
    EXPECT_TRUE(device->HasLvm());
    EXPECT_TRUE(messages.Has(QStringLiteral("Invalid definition (vg0) in LVM configuration ('%1') on device '%2'")
                                 .arg(QString::fromLatin1(text), device->GetDisplayName())));
    for (int i = 0; i < root->GetDeviceCount(); ++i)
        EXPECT_NE(root->GetDevice(i)->GetPartitionStyle(), PartitioningVirtualManager);
}
