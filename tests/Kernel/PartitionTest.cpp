/*
 * Tests how partitions translate sector requests, name themselves, hold volumes and free space in
 * a tree, and stack up on virtual devices and snapshots. Fixture tests lay partitions by hand on
 * one image-backed device, act through a partition or the device, then compare the result with the
 * image's raw bytes. The virtual device and snapshot tests build their own device over memory
 * stores, where a partition joins the device through its constructor. Several of them delete an
 * object midway to check that the remaining ones adjust, so the order of statements matters.
 */
#include "DeviceTestDoubles.h"
#include "VolumeTestFakes.h"

#include "CPartition.h"
#include "CVolume.h"
#include "Devices/CRaidHandle.h"
#include "Root/CRoot.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int kSector = 512;

// Members are initialised in declaration order, and the device takes both root and image, so it
// must stay last. Tests delete none of the partitions or volumes they add here; only the device
// and the root are torn down.
struct PartitionFixture : ::testing::Test {
    CRoot* root = new CRoot;
    DataImageHandle* image = new DataImageHandle(1000);
    CDevice* device = new CDevice(root, MakeInfo(0, PlatformClassPhysicalDrive, 0, StorageKindRawImage), image);

    // The tests lay out partitions by hand: drop what discovery made of the image.
    PartitionFixture() { device->ReleasePartitions(); }

    void TearDown() override
    {
        // The device goes first: the root has to be idle by the time DeleteIfIdle is asked, and
        // the assertion fails if something still keeps it in use.
        delete device;
        ASSERT_TRUE(root->DeleteIfIdle());
    }

    // Positions are absolute device sectors, even for a nested partition. A partition is linked
    // exactly once, either under its parent or directly on the device.
    CPartition* Add(quint64 first, quint64 count, FileSystemKind kind, CPartition* parent = nullptr,
                    const QString& name = QString())
    {
        auto* p = new CPartition(device, parent, false, nullptr, 0, first, count, kind, false, nullptr, name);
        if (parent)
            parent->AppendChild(p);
        else
            device->AttachPartition(p);
        return p;
    }
    // The result may be ignored, since the volume can be reached through its partition afterwards.
    // Its length equals the partition's size in bytes.
    CVolume* Mount(CPartition* partition, CPlatformFile* handle = nullptr)
    {
        PlatformVolumeInfo info;
        info.rootPath = QStringLiteral("/mnt/x");
        info.handle = handle;
        info.length = partition->GetTotalSize();
        return new VolumeFakes::TableVolume(partition, info, {});
    }
};

// A store that claims more sectors than it holds; the rest reads as zeros.
class HugeStorage : public MemStorage {
public:
    // Only 16 sectors (8192 bytes) are really held, enough for a header at 0 and a table at 4096.
    // This lets a test claim gigabytes without allocating them.
    HugeStorage(quint64 claimed) : MemStorage(16), claimed(claimed) { data.fill('\0'); }
    quint64 claimed;
    quint64 GetTotalSectors() override { return claimed; }
    quint64 GetTotalSize() override { return claimed * kSector; }
    // Reads clear the buffer first and then copy the part that is held: 8 sectors from 12 give 4
    // real sectors and 4 of zeros. Writes report success but store nothing.
    bool TransferSectors(bool read, quint64 sector, quint32 count, char* buffer, int* error) override
    {
        *error = 0;
        if (read)
            memset(buffer, 0, size_t(count) * kSector);
        // The test for sector < 16 also keeps the unsigned 16 - sector from wrapping round to a
        // huge count.
        if (read && sector < 16)
            memcpy(buffer, data.constData() + sector * kSector, size_t(qMin<quint64>(count, 16 - sector)) * kSector);
        return true;
    }
};

// Stores the lowest byte first, whatever the host's byte order: 258 becomes 02 01 00 00.
void PutLE32(QByteArray* bytes, int at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        (*bytes)[at + i] = char(value >> (8 * i));
}

// The low half goes first, so the eight bytes together are little-endian too.
void PutLE64(QByteArray* bytes, int at, quint64 value)
{
    PutLE32(bytes, at, quint32(value));
    PutLE32(bytes, at + 4, quint32(value >> 32));
}

} // namespace

TEST_F(PartitionFixture, TransfersMapToTheDeviceAndClipAtTheEnd)
{
    // Covers device sectors 100 to 149, so partition sector n is device sector 100 + n.
    CPartition* p = Add(100, 50, FsFat);
    QByteArray buffer(8 * kSector, '\x77');
    int error = -1;
    // Only 47 to 49 exist, so three sectors come from device sector 147 onward and the other five
    // are zeroed. A clipped read returns false with error 0, which tells it apart from a device
    // error.
    EXPECT_FALSE(p->ReadSectors(47, 8, buffer.data(), &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(buffer.left(3 * kSector), image->data.mid(147 * kSector, 3 * kSector));
    EXPECT_EQ(buffer.mid(3 * kSector), QByteArray(5 * kSector, '\0'));

    buffer.fill('\x77');
    // Starting exactly at the end leaves nothing to transfer, and here the buffer is not even
    // zeroed.
    EXPECT_FALSE(p->ReadSectors(50, 1, buffer.data(), &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(buffer, QByteArray(8 * kSector, '\x77'));

    const QByteArray data = RandomBytes(2 * kSector, 3);
    EXPECT_TRUE(p->WriteSectors(0, 2, data.constData(), &error));
    EXPECT_EQ(image->data.mid(100 * kSector, 2 * kSector), data);
    // Bytes 510 to 513 straddle partition sectors 0 and 1, so an unaligned write must keep the
    // neighbouring bytes of both.
    EXPECT_TRUE(p->WriteBytes(kSector - 2, 4, "abcd", &error));
    EXPECT_EQ(image->data.mid(101 * kSector - 2, 4), QByteArray("abcd"));
    char four[4];
    EXPECT_TRUE(p->ReadBytes(kSector - 2, 4, four, &error));
    EXPECT_EQ(QByteArray(four, 4), QByteArray("abcd"));
    EXPECT_EQ(p->GetTotalSize(), 50u * kSector);
    EXPECT_EQ(p->GetParent(), device);
}

TEST_F(PartitionFixture, DisplayNamesFollowKindAndVolume)
{
    CPartition* extended = Add(100, 300, FsExtended);
    // The extended parent is what makes this "Logical"; the unknown partition below sits directly
    // on the device and becomes "Primary". An explicit name, as in the last case, replaces the
    // generated one.
    CPartition* logical = Add(101, 50, FsNtfs, extended);
    Mount(logical);
    CPartition* unknown = Add(500, 50, FsUnknown);
    Mount(unknown);
    struct Case {
        CPartition* partition;
        const char* name;
    } cases[] = {
        {extended, "Extended Partition"},
        {logical, "Logical NTFS"},
        {unknown, "Primary Unknown"},
        {Add(0, 100, FsUnallocated), "Unallocated Space"},
        {Add(600, 10, FsMetadataArea), "Metadata Area partition"},
        {Add(610, 10, FsBsdPartition), "Partition BSD"},
        {Add(620, 10, FsFat, nullptr, QStringLiteral("ZFS pool")), "ZFS pool"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.partition->GetDisplayName(), QString::fromLatin1(c.name));
    EXPECT_EQ(logical->GetParent(), extended);
}

TEST_F(PartitionFixture, VolumesAndUnallocatedAreasAreFoundThroughTheTree)
{
    Add(0, 100, FsUnallocated);
    CPartition* extended = Add(100, 300, FsExtended);
    // Free space inside the extended partition counts like free space on the device, so the search
    // has to descend into children.
    CPartition* gap = Add(100, 20, FsUnallocated, extended);
    CPartition* logical = Add(120, 100, FsFat, extended);
    CVolume* first = Mount(logical);
    Add(220, 180, FsUnallocated, extended);
    CPartition* primary = Add(400, 100, FsNtfs);
    CVolume* second = Mount(primary);

    EXPECT_EQ(device->GetVolumeCount(), 2);
    EXPECT_EQ(device->GetVolume(0), first);
    EXPECT_EQ(device->GetVolume(1), second);
    EXPECT_EQ(device->GetVolume(2), nullptr);
    EXPECT_EQ(primary->GetVolume(1), nullptr);
    // Index 5 lies past the child count of 1 and still yields the mounted volume, whereas
    // GetVolume(1) above yields null.
    EXPECT_EQ(primary->GetChild(5), second);
    EXPECT_EQ(primary->GetChildCount(), 1);

    EXPECT_EQ(device->GetUnallocatedCount(), 3);
    // Results follow tree order: sectors 0 to 99, then this nested gap, then 220 to 399.
    EXPECT_EQ(device->GetUnallocated(1), gap);
    EXPECT_EQ(device->GetUnallocated(3), nullptr);
    quint64 largest = 0;
    // The sum is 300 sectors, or 153600 bytes; the largest single area is reported separately
    // through the pointer.
    EXPECT_EQ(device->GetUnallocatedSpace(&largest), (100u + 20u + 180u) * kSector);
    EXPECT_EQ(largest, 180u * kSector);
}

TEST_F(PartitionFixture, WritesIntoAMountedVolumeNeedItsExclusiveClaim)
{
    CPartition* p = Add(100, 50, FsExt4);
    QVector<QPair<QString, RecordingFile::Call>> log;
    auto* handle = new RecordingFile(QStringLiteral("/dev/x1"), 50 * kSector, &log);
    Mount(p, handle);
    const QByteArray before = image->data;
    QByteArray data(2 * kSector, 'w');
    int error = 0;
    // The refusal must come before any side effect: the volume's handle records no call and the
    // image stays unchanged.
    EXPECT_FALSE(p->WriteSectors(10, 2, data.constData(), &error));
    EXPECT_EQ(error, 5);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(image->data, before);
}

TEST(VirtualDevicePartitions, LieEndToEndAndCloseTheGapWhenOneGoes)
{
    // Declared before the device so that they outlive it, because the partitions' handles keep
    // pointers to them.
    MemStorage a(40), b(30), c(20);
    CDevice device(nullptr, 3, QStringLiteral("LVM"), QStringLiteral("vg0"), QStringLiteral("id"), 9);
    EXPECT_EQ(device.GetDisplayName(), QStringLiteral("Virtual Manager 3"));
    EXPECT_EQ(device.GetBiosName(), QStringLiteral("Virtual LVM"));
    EXPECT_EQ(device.GetSerialNumberFrom(1), QStringLiteral("id"));
    auto space = [](MemStorage* m) {
        return new CRaidHandle(nullptr, nullptr, RaidSimple, {m}, {}, {}, kSector, 0, nullptr);
    };
    // Each new partition starts where the previous one ends, so sizes 40, 30 and 20 give starts 0,
    // 40 and 70.
    auto* pa = new CPartition(&device, space(&a), nullptr, QStringLiteral("lv_a"));
    auto* pb = new CPartition(&device, space(&b), nullptr, QStringLiteral("lv_b"));
    auto* pc = new CPartition(&device, space(&c), nullptr, QStringLiteral("lv_c"));
    EXPECT_EQ(pa->GetFirstSector(), 0u);
    EXPECT_EQ(pb->GetFirstSector(), 40u);
    EXPECT_EQ(pc->GetFirstSector(), 70u);
    EXPECT_EQ(device.GetTotalSectors(), 90u);
    EXPECT_EQ(pb->GetDisplayName(), QStringLiteral("lv_b"));
    EXPECT_EQ(pc->GetType(), FsUnknown);

    // A device read that crosses from one partition into the next.
    QByteArray buffer(20 * kSector, '\0');
    int error = -1;
    // Sectors 35 to 39 are the last five of the first store; 40 to 54 are the first fifteen of the
    // second.
    ASSERT_TRUE(device.ReadSectors(35, 20, buffer.data(), &error));
    EXPECT_EQ(buffer.left(5 * kSector), a.data.right(5 * kSector));
    EXPECT_EQ(buffer.mid(5 * kSector), b.data.left(15 * kSector));

    // Deleting a partition also takes it off the device. The third one moves from 70 to 40, so
    // device sector 40 now reads its first sector.
    delete pb;
    EXPECT_EQ(device.GetChildCount(), 2);
    EXPECT_EQ(pc->GetFirstSector(), 40u);
    EXPECT_EQ(device.GetTotalSectors(), 60u);
    ASSERT_TRUE(device.ReadSectors(40, 1, buffer.data(), &error));
    EXPECT_EQ(buffer.left(kSector), c.data.left(kSector));
}

TEST(SnapshotPartition, ReadsCopiedChunksFromTheStoreAndTheRestFromTheOrigin)
{
    const int chunk = 4096;   // 8 sectors, stored as 8 units of 512 bytes
    MemStorage origin(64);
    // Six chunks: the header in chunk 0, the table in chunk 1 and copied data from chunk 2 on.
    MemStorage store(6 * chunk / kSector);
    store.data = RandomBytes(store.data.size(), 5);
    // Zeroing the first two chunks leaves empty entries after the two written below; random bytes
    // there would look like further mappings.
    store.data.replace(0, 2 * chunk, QByteArray(2 * chunk, '\0'));
    PutLE32(&store.data, 0, 0x70416E53);
    PutLE32(&store.data, 8, 1);
    // Chunk size in 512-byte units: 8 * 512 = 4096.
    PutLE32(&store.data, 12, 8);
    // An entry is 16 bytes: the origin chunk, then the store chunk that holds its copy.
    PutLE64(&store.data, chunk + 0, 1);   // origin chunk 1 -> store chunk 2
    PutLE64(&store.data, chunk + 8, 2);
    PutLE64(&store.data, chunk + 16, 5);  // origin chunk 5 -> store chunk 4
    PutLE64(&store.data, chunk + 24, 4);

    CDevice device(nullptr, 0, QStringLiteral("LVM"), QStringLiteral("vg"), QString(), 9);
    auto* originPartition = new CPartition(
        &device, new CRaidHandle(nullptr, nullptr, RaidSimple, {&origin}, {}, {}, kSector, 0, nullptr), nullptr,
        QStringLiteral("lv"));
    auto* snapshot = new CPartition(
        originPartition, new CRaidHandle(nullptr, nullptr, RaidSimple, {&store}, {}, {}, kSector, 0, nullptr),
        nullptr, QStringLiteral("snap"));
    EXPECT_EQ(snapshot->GetSnapshotBase(), originPartition);
    // The snapshot shows the origin's 64 sectors, not the 48 of its store.
    EXPECT_EQ(snapshot->GetTotalSectors(), 64u);
    EXPECT_EQ(snapshot->GetFirstSector(), 64u);

    QByteArray buffer(64 * kSector, '\0');
    int error = -1;
    // One read alternates between sources: origin sectors 8 to 15 come from store sectors 16 to
    // 23, and 40 to 47 from 32 to 39.
    ASSERT_TRUE(snapshot->ReadSectors(0, 64, buffer.data(), &error));
    QByteArray expected = origin.data;
    expected.replace(1 * chunk, chunk, store.data.mid(2 * chunk, chunk));
    expected.replace(5 * chunk, chunk, store.data.mid(4 * chunk, chunk));
    EXPECT_EQ(buffer, expected);
    EXPECT_FALSE(snapshot->WriteSectors(0, 1, buffer.constData(), &error));

    // Without its origin the snapshot reads its store as a plain partition.
    delete originPartition;
    EXPECT_EQ(snapshot->GetSnapshotBase(), nullptr);
    ASSERT_TRUE(snapshot->ReadSectors(0, 8, buffer.data(), &error));
    EXPECT_EQ(buffer.left(8 * kSector), store.data.left(8 * kSector));
}

TEST(SnapshotPartition, OversizedOrDamagedStoresArePlainPartitions)
{
    MemStorage origin(64);
    CDevice device(nullptr, 0, QStringLiteral("LVM"), QStringLiteral("vg"), QString(), 9);
    auto* originPartition = new CPartition(
        &device, new CRaidHandle(nullptr, nullptr, RaidSimple, {&origin}, {}, {}, kSector, 0, nullptr), nullptr,
        QStringLiteral("lv"));

    // Each case spoils one property of an otherwise acceptable store. In the first, 4096 * 257
    // chunks at 16 bytes an entry need 16842752 bytes, just over 16 MiB.
    struct Case {
        const char* what;
        quint64 sectors;
        quint32 version;
        quint32 chunkUnits;
    } cases[] = {
        {"map of 16 MiB", 4096ull * 257 * 8 + 8, 1, 8},
        {"wrong version", 4096, 2, 8},
        {"chunk size not allowed", 4096, 1, 3},
    };
    for (const Case& c : cases) {
        auto* store = new HugeStorage(c.sectors);
        // The handle does not free the store, so this does at the end of the pass, after the
        // partition using it has been deleted.
        std::unique_ptr<HugeStorage> keep(store);
        PutLE32(&store->data, 0, 0x70416E53);
        PutLE32(&store->data, 8, c.version);
        PutLE32(&store->data, 12, c.chunkUnits);
        PutLE64(&store->data, 4096, 1);
        PutLE64(&store->data, 4096 + 8, 2);
        auto* p = new CPartition(originPartition,
                                 new CRaidHandle(nullptr, nullptr, RaidSimple, {store}, {}, {}, kSector, 0, nullptr),
                                 nullptr, QStringLiteral("snap"));
        EXPECT_EQ(p->GetSnapshotBase(), nullptr) << c.what;
        // A rejected store keeps its own claimed size instead of taking the origin's 64 sectors.
        EXPECT_EQ(p->GetTotalSectors(), c.sectors) << c.what;
        delete p;
    }
}
