// Dynamic disks (LDM) synthesized from the published database layout: two MBR
// disks of one disk group with simple, spanned, mirrored and striped volumes.

#include "LdmDiskImages.h"

#include "../DiscoveryTestSupport.h"
#include "../HangGuard.h"
#include "../FileSystemFixtures.h"

#include "CDevice.h"
#include "CPartition.h"
#include "Root/CRoot.h"
#include "TestUtil.h"


#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

using namespace Disk;
using namespace LdmImages;

namespace {

// Marker text at a sector of a disk's data area.
void Mark(QByteArray& disk, quint64 dataSector, const QByteArray& text)
{
    // The replaced length equals the text's length, so the bytes are overwritten in place and the
    // image keeps its size. Sectors count from kDataStart, not from the start of the disk.
    disk.replace(int((kDataStart + dataSector) * 512), text.size(), text);
}

// Takes the first match, which is enough because these tests build a single disk group. The result
// is nullptr while no virtual device exists.
CDevice* ManagerDevice(CRoot* root)
{
    for (int i = 0; i < root->GetDeviceCount(); ++i)
        if (root->GetDevice(i)->GetPartitionStyle() == PartitioningVirtualManager)
            return root->GetDevice(i);
    return nullptr;
}

// Returns nullptr both for a name the group does not list and for a listed volume whose partition
// is not set, so callers cannot tell the two apart.
CPartition* VolumeNamed(CDevice* manager, const QString& name)
{
    for (const VolumeManagerVolume& v : manager->GetVolumeManagerGroup().volumes)
        if (v.name == name)
            return v.partition;
    return nullptr;
}

// A failed read gives an empty array, which cannot equal a non-empty marker, so the comparison in
// the caller fails without a separate error check.
QByteArray ReadAt(cStorage* storage, quint64 offset, int length)
{
    QByteArray bytes(length, '\0');
    int error = 0;
    return storage->ReadBytes(offset, quint32(length), bytes.data(), &error) ? bytes : QByteArray();
}

// Each test gets a fresh root and two freshly built disk images. A test turns an image into a
// device only when it wants that disk to arrive, by filling first or second.
struct LdmDisks : ::testing::Test {
    CRoot* root = new CRoot;
    QByteArray disks[2];
    void SetUp() override
    {
        const Layout g = Group();
        for (int k = 0; k < 2; ++k)
            disks[k] = MakeDisk(g, k);
        // Each marker sits where one piece of a volume starts. Volume2 runs from disk 0, sector
        // 2048, on to disk 1, sector 0. Both halves of the Volume3 mirror carry the same text, so
        // the result does not depend on which one is read. Volume4 alternates between the disks in
        // chunks of 128 sectors, so its third chunk is back on disk 0 at 6144 + 128.
        Mark(disks[0], 0, "V1 start");
        Mark(disks[0], 2048, "V2 start");
        Mark(disks[1], 0, "V2 second half");
        Mark(disks[0], 4096, "V3 start");
        Mark(disks[1], 2048, "V3 start");
        Mark(disks[0], 6144, "V4 stripe 0");
        Mark(disks[1], 4096, "V4 stripe 1");
        Mark(disks[0], 6144 + 128, "V4 stripe 2");
        Mark(disks[0], 8192, "V5 start");
    }
    void TearDown() override
    {
        // Member disks going take the virtual device with them, on the root's job.
        first.reset();
        second.reset();
        // The virtual device goes away on a job, so the root is deleted only once that job has
        // ended.
        ASSERT_TRUE(TestUtil::WaitFor([this] { return root->IsInitFinished(); }));
        ASSERT_TRUE(root->DeleteIfIdle());
    }
    // Either may stay empty, as in tests that open one disk or none; resetting an empty pointer
    // does nothing.
    std::unique_ptr<CDevice> first, second;
};

TEST_F(LdmDisks, VolumesAppearWhenTheirLastDiskIsRead)
{
    // Created before the first disk is opened, so that messages from reading it are collected too.
    Messages messages(root);
    first = MemoryDevice(root, disks[0]);
    EXPECT_TRUE(first->HasLdm());
    const QVector<Part> parts = Flatten(first.get());
    ASSERT_GE(parts.size(), 2);
    EXPECT_EQ(parts[0], (Part{kDataStart, kDataSize, FsDataArea, 0}));
    CDevice* manager = ManagerDevice(root);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetBiosName(), QStringLiteral("Virtual LDM"));
    EXPECT_EQ(manager->GetBiosVersion(), QString::fromLatin1(kGroupName));
    // Volume1 lies on disk 0 alone and can be built now. The three names below also need extents
    // of disk 1. Volume5 is checked only after both disks are in.
    ASSERT_NE(VolumeNamed(manager, "Volume1"), nullptr);
    for (const char* waiting : {"Volume2", "Volume3", "Volume4"})
        EXPECT_EQ(VolumeNamed(manager, waiting), nullptr) << waiting;

    second = MemoryDevice(root, disks[1]);
    // The second disk must join the existing virtual device; the checks below go on using the same
    // pointer.
    EXPECT_EQ(ManagerDevice(root), manager);
    // Both sectors and at count 512-byte sectors, and at is relative to the start of the volume.
    // For Volume2, sector 2048 is just past the 2048 sectors on disk 0, so it must read disk 1,
    // sector 0. For Volume4, sector 128 falls in chunk 1 on disk 1, and sector 256 in chunk 2,
    // back on disk 0.
    struct Expect {
        const char* volume;
        quint64 sectors;
        quint64 at;
        const char* text;
    } expected[] = {
        {"Volume1", 2048, 0, "V1 start"},
        {"Volume2", 4096, 2048, "V2 second half"},
        {"Volume3", 2048, 0, "V3 start"},
        {"Volume4", 4096, 128, "V4 stripe 1"},
        {"Volume4", 4096, 256, "V4 stripe 2"},
        {"Volume5", 2048, 0, "V5 start"},
    };
    for (const Expect& e : expected) {
        CPartition* volume = VolumeNamed(manager, QString::fromLatin1(e.volume));
        ASSERT_NE(volume, nullptr) << e.volume;
        EXPECT_EQ(volume->GetTotalSectors(), e.sectors) << e.volume;
        EXPECT_EQ(ReadAt(volume, e.at * 512, int(strlen(e.text))), QByteArray(e.text)) << e.volume;
    }
    // The unusable plex is named, not read as the group's first extent.
    EXPECT_TRUE(messages.Has(QStringLiteral("LDM component 'Volume5-02' of mirrored volume 'Volume5' is not usable "
                                            "on device %1").arg(second->GetDisplayName())))
        << messages.texts.join('\n').toStdString();
}

// A configuration that claims 128 MiB, far more than the 1 MiB database of a
// dynamic disk holds, filled with first pieces of records that never complete:
// the reader takes what a database can hold, says so, and ends.
TEST_F(LdmDisks, ConfigurationLargerThanADatabaseIsCut)
{
    // The sizes are in sectors: 262144 * 512 bytes is 128 MiB. The extra 2048 sectors leave room
    // in the metadata area around the configuration, and the data area gets another 2048.
    Areas a;
    a.metaSize = 262144 + 2048;
    a.configSize = 262144;
    a.sectors = kDataStart + 2048 + a.metaSize;
    QByteArray disk(int(a.sectors * 512), '\0');
    PutMbrEntry(disk, 0, 0, 0x42, 63, quint32(a.sectors - 63));
    PutSignature(disk, 0);
    PutHeaderAndToc(disk, Group().diskGuids[0], a);
    // A byte offset into the image. It and the record offsets below fit in an int because the
    // whole image is only a little over 128 MiB.
    const int config = int((a.MetaStart() + kConfigStart) * 512);
    // 262144 * 512 / 128 gives 1048576 records of 128 bytes.
    const quint64 records = a.configSize * 512 / 128;
    disk.replace(config, 512, DatabaseHeader(records));
    // Starts at 4 because the 512-byte database header written above takes the room of records 0
    // to 3.
    for (quint64 i = 4; i < records; ++i) {
        QByteArray v(128, '\0');
        PutText(v, 0, "VBLK");
        PutBE(v, 4, i, 4);
        PutBE(v, 8, i, 4);   // a group of its own
        PutBE(v, 14, 32, 2); // piece 0 of 32
        v[19] = char(0x33);
        disk.replace(config + int(i) * 128, 128, v);
    }

    Messages messages(root);
    // The device is assigned through the captured reference, so it outlives the guarded call and
    // TearDown can release it.
    HangGuard::Run("reading an oversized LDM configuration", [&] { first = MemoryDevice(root, disk); });
    EXPECT_TRUE(first->HasLdm());
    const QString name = first->GetDisplayName();
    // Only the first ten messages are printed on failure, since an input of this size could
    // produce very many.
    EXPECT_TRUE(messages.Has(QStringLiteral("Invalid LDM VBLK length on device %1").arg(name)))
        << messages.texts.mid(0, 10).join('\n').toStdString();
    EXPECT_TRUE(messages.Has(QStringLiteral("Invalid LDM VBLK group configuration on device %1").arg(name)));
}

// The kind ldmtool names for one of our layouts.
QString LayoutType(const VolumeManagerLayout& layout)
{
    // A simple volume is held as a spanned layout with one member, so the member count decides
    // between the two names. An unexpected kind yields its number, which matches no ldmtool type
    // and shows up in the failure text.
    switch (layout.kind) {
    case RaidSpanned:
        return layout.members.size() == 1 ? QStringLiteral("simple") : QStringLiteral("spanned");
    case RaidStripe:
        return QStringLiteral("striped");
    case RaidMirror:
        return QStringLiteral("mirrored");
    default:
        return QStringLiteral("kind %1").arg(layout.kind);
    }
}

// Names of the extents a layout reads, through nested layouts.
void CollectExtents(const VolumeManagerGroup& group, int layout, QStringList* names)
{
    // A member of zero or more is an index into the group's extents; a negative one stands for
    // another layout, which LayoutIndexOf turns into an index. Names come out depth first, so
    // callers that compare them with another list must sort.
    for (int member : group.layouts[layout].members) {
        if (member >= 0)
            names->append(group.extents[member].name);
        else
            CollectExtents(group, LayoutIndexOf(member), names);
    }
}

// A missing key becomes 0, which the chunk size comparison relies on for volumes that are not
// striped.
quint64 JsonNumber(const QJsonValue& value)
{
    return quint64(value.toVariant().toULongLong());
}

// ldmtool reads the same image files: its volumes, their kinds, chunk sizes
// and partitions (place, size and disk) must be ours.
TEST_F(LdmDisks, LdmtoolSeesTheSameVolumes)
{
    TOOLKIT_REQUIRE_TOOL("ldmtool", "ldmtool");
    // ldmtool does not take a mirror whose plex is striped: leave that volume out.
    const Layout g = Group(false);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList devices;
    for (int k = 0; k < 2; ++k) {
        // Replaces the images from SetUp, markers included. The same bytes go to the file for
        // ldmtool and to the memory device, so both readers see identical disks.
        disks[k] = MakeDisk(g, k);
        const QString path = dir.filePath(QStringLiteral("disk%1.img").arg(k));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is closed at the end of each round, which flushes it before ldmtool is run.
        ASSERT_EQ(file.write(disks[k]), disks[k].size());
        devices << QStringLiteral("-d") << path;
    }
    const QString groupId = QString::fromLatin1(kGroupId);
    // Runs ldmtool with both images, as in "-d disk0.img -d disk1.img show volume <group id>
    // Volume1". Output that is not JSON gives an empty object, whose fields read as empty strings
    // or 0.
    auto show = [&](const QStringList& what) {
        return QJsonDocument::fromJson(FsFixtures::RunTool(QStringLiteral("ldmtool"),
                                                           devices + QStringList{"show"} + what))
            .object();
    };

    Messages messages(root);
    first = MemoryDevice(root, disks[0]);
    second = MemoryDevice(root, disks[1]);
    CDevice* manager = ManagerDevice(root);
    ASSERT_NE(manager, nullptr);
    const VolumeManagerGroup& group = manager->GetVolumeManagerGroup();
    // Without the mirror that has a striped plex, reading the group must raise no message at all.
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join('\n').toStdString();

    const QJsonObject diskGroup = show({"diskgroup", groupId});
    // Stops here if ldmtool gave no usable answer, because the name would then be empty.
    ASSERT_EQ(diskGroup["name"].toString(), group.name);
    QStringList theirVolumes, ourVolumes;
    for (const QJsonValue& name : diskGroup["volumes"].toArray())
        theirVolumes << name.toString();
    for (const VolumeManagerVolume& volume : group.volumes)
        ourVolumes << volume.name;
    // Compares the order of the volumes as well, unlike the partition lists below, which are
    // sorted first.
    ASSERT_EQ(ourVolumes, theirVolumes);

    QMap<QString, QString> diskIds;   // ldmtool's disk name -> GUID
    for (const VolumeManagerVolume& ours : group.volumes) {
        SCOPED_TRACE(ours.name.toStdString());
        const QJsonObject theirs = show({"volume", groupId, ours.name});
        ASSERT_NE(ours.partition, nullptr);
        // The layout is used as an index on the next line, so a negative value has to end the test
        // here.
        ASSERT_GE(ours.layout, 0);
        const VolumeManagerLayout& layout = group.layouts[ours.layout];
        EXPECT_EQ(ours.partition->GetTotalSectors(), JsonNumber(theirs["size"]));
        EXPECT_EQ(LayoutType(layout), theirs["type"].toString());
        EXPECT_EQ(layout.kind == RaidStripe ? layout.stripeSize : 0, JsonNumber(theirs["chunk-size"]));

        QStringList ourParts, theirParts;
        CollectExtents(group, ours.layout, &ourParts);
        for (const QJsonValue& name : theirs["partitions"].toArray())
            theirParts << name.toString();
        ourParts.sort();
        theirParts.sort();
        ASSERT_EQ(ourParts, theirParts);
        for (const QString& name : theirParts) {
            const QJsonObject part = show({"partition", groupId, name});
            const QString diskName = part["disk"].toString();
            // Asks ldmtool for each disk once and keeps the answer, as several partitions share a
            // disk.
            if (!diskIds.contains(diskName))
                diskIds[diskName] = show({"disk", groupId, diskName})["guid"].toString();
            const auto extent = std::find_if(group.extents.begin(), group.extents.end(),
                                             [&](const VolumeManagerExtent& e) { return e.name == name; });
            ASSERT_NE(extent, group.extents.end());
            // Compared without conversion, so both sides must use the same unit and the same
            // origin for the start.
            EXPECT_EQ(extent->offset, JsonNumber(part["start"])) << name.toStdString();
            EXPECT_EQ(extent->length, JsonNumber(part["size"])) << name.toStdString();
            // Disk names are ldmtool's own, so the owning disk is matched by GUID, reached through
            // the extent's member index.
            EXPECT_EQ(group.memberIds.value(extent->memberIndex), diskIds[diskName]) << name.toStdString();
        }
    }
}

} // namespace
