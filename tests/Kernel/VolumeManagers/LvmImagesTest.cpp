// LVM2 groups made by lvm2's own tools (tests/fixtures/make_lvm_fixtures.sh):
// the volumes must have the sizes lvs reported and hold the marker bytes the
// script wrote through lvs's mapping of each volume.

#include "../DiscoveryTestSupport.h"

#include "CDevice.h"
#include "CPartition.h"
#include "Root/CRoot.h"
#include "TestUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// Ends in a slash because file names are appended to it directly.
const QString kFixtures = QStringLiteral(TEST_SOURCE_DIR "/fixtures/lvm/");

// The committed image, unpacked into dir.
QString Unpack(const QTemporaryDir& dir, const QString& name)
{
    // Any failure on the way returns an empty path. The unpacked file lives in dir, so dir must
    // outlast its use.
    QFile in(kFixtures + name + QStringLiteral(".gz"));
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray packed = in.readAll();
    QByteArray out;
    z_stream z = {};
    // Adding 16 to the window bits makes zlib expect a gzip header. The zeroed z_stream selects
    // zlib's default allocator.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        return QString();
    // Without ZLIB_CONST, zlib declares next_in as non-const, although inflate only reads the
    // input.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    z.avail_in = uInt(packed.size());
    char chunk[1 << 16];
    int rc = Z_OK;
    // Each round yields at most 65536 bytes: an image of 100000 bytes comes out as 65536 and then
    // 34464, with Z_STREAM_END. Truncated input ends the loop too, since inflate then reports
    // Z_BUF_ERROR when it can make no progress.
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof(chunk);
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(chunk, int(sizeof(chunk) - z.avail_out));
    }
    // Runs before the result is checked, so the inflate state is freed on failure as well.
    inflateEnd(&z);
    if (rc != Z_STREAM_END)
        return QString();
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size())
        return QString();
    return path;
}

// A missing file looks like an empty one. Callers therefore check that they found something, or a
// test could pass without comparing anything.
QStringList FixtureLines(const QString& name)
{
    QFile file(kFixtures + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Volume sizes in bytes as lvs listed them (LSize in 512-byte units), per group.
QMap<QString, quint64> LvsSizes(const QString& vg)
{
    QMap<QString, quint64> sizes;
    for (const QString& line : FixtureLines(QStringLiteral("lvs.txt"))) {
        // Column 0 is the volume and column 1 its group; simplified() collapses the padding
        // between columns. Names in brackets are the ones lvs marks as hidden, and shorter lines
        // are not volume rows.
        const QStringList cols = line.simplified().split(QLatin1Char(' '));
        if (cols.size() < 9 || cols[1] != vg || cols[0].startsWith(QLatin1Char('[')))
            continue;
        QString size = cols.last();
        // Drops the unit letter: a last column of 8192S becomes 8192, stored as 8192 * 512 =
        // 4194304 bytes.
        size.chop(1);
        sizes[cols[0]] = size.toULongLong() * 512;
    }
    return sizes;
}

// The virtual device carries the group's name as its BIOS version, which tells it apart from the
// devices of other groups.
CDevice* FindManagerDevice(CRoot* root, const QString& group)
{
    for (int i = 0; i < root->GetDeviceCount(); ++i) {
        CDevice* device = root->GetDevice(i);
        if (device->GetPartitionStyle() == PartitioningVirtualManager && device->GetBiosVersion() == group)
            return device;
    }
    return nullptr;
}

// The partition of the volume whose name starts with the given one.
CPartition* Volume(CDevice* device, const QString& name)
{
    // The reader may append a note to a name, so "snap" has to find "snap (Snapshot of 'lin')".
    // Requiring the space keeps "mir" from matching "mir_mlog (Log of 'mir')".
    for (const VolumeManagerVolume& volume : device->GetVolumeManagerGroup().volumes)
        if (volume.name == name || volume.name.startsWith(name + QLatin1Char(' ')))
            return volume.partition;
    return nullptr;
}

// Returns an empty array on failure, so a failed read cannot pass for zero bytes from the volume.
QByteArray Read(cStorage* storage, quint64 offset, int length)
{
    QByteArray bytes(length, '\0');
    int error = 0;
    if (!storage->ReadBytes(offset, quint32(length), bytes.data(), &error))
        return QByteArray();
    return bytes;
}

QString MarkerAt(cStorage* storage, quint64 offset)
{
    // The text ends at the first zero byte, or after 32 bytes if there is none. A failed read
    // gives an empty string, which matches no marker.
    return QString::fromLatin1(Read(storage, offset, 32).constData());
}

// The temporary directory is a member, so it is removed only after TearDown has deleted the root,
// and the unpacked images stay in place while devices read them.
struct LvmImages : ::testing::Test {
    CRoot* root = new CRoot;
    QTemporaryDir dir;
    void TearDown() override { ASSERT_TRUE(root->DeleteIfIdle()); }
    CDevice* Open(const QString& name, quint32 sectorSize = 512)
    {
        const QString path = Unpack(dir, name);
        // A fatal ASSERT needs a function returning void, so this only records the failure.
        // Callers check the returned device before using it.
        EXPECT_FALSE(path.isEmpty()) << name.toStdString();
        return root->OpenImageFiles(StorageKindRawImage, {path}, DeviceKindFixed, sectorSize, 0, 0);
    }
    // Each line of markers.txt holds group, volume and byte offset. A line "tvg lin 1048064" means
    // that volume lin must read "MARK lin 1048064" at that byte. A missing volume ends this helper
    // but not the calling test.
    void CheckMarkers(CDevice* manager, const QString& vg)
    {
        int checked = 0;
        for (const QString& line : FixtureLines(QStringLiteral("markers.txt"))) {
            const QStringList cols = line.split(QLatin1Char(' '));
            if (cols.size() != 3 || cols[0] != vg)
                continue;
            CPartition* volume = Volume(manager, cols[1]);
            ASSERT_NE(volume, nullptr) << cols[1].toStdString();
            EXPECT_EQ(MarkerAt(volume, cols[2].toULongLong()), QStringLiteral("MARK %1 %2").arg(cols[1], cols[2]));
            ++checked;
        }
        // Catches a missing marker file or a group name that matches no line.
        EXPECT_GT(checked, 0);
    }
};

TEST_F(LvmImages, TwoDiskGroupBuildsEachVolumeWhenItsLastDiskArrives)
{
    Disk::Messages messages(root);
    CDevice* a = Open(QStringLiteral("tvg-a.img"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetPartitionStyle(), PartitioningLvm);
    EXPECT_TRUE(a->HasLvm());
    CDevice* manager = FindManagerDevice(root, QStringLiteral("tvg"));
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetBiosName(), QStringLiteral("Virtual LVM"));
    // Volumes of disk a alone are there; those needing disk b are not yet.
    EXPECT_NE(Volume(manager, QStringLiteral("lin")), nullptr);
    EXPECT_NE(Volume(manager, QStringLiteral("mir_mlog")), nullptr);
    // Each of these has at least one piece on disk b, so none may be built from disk a alone.
    for (const char* waiting : {"str", "span", "r1", "mir"})
        EXPECT_EQ(Volume(manager, QString::fromLatin1(waiting)), nullptr) << waiting;

    CDevice* b = Open(QStringLiteral("tvg-b.img"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(FindManagerDevice(root, QStringLiteral("tvg")), manager);
    QVector<CDevice*> members;
    manager->GetMemberDevices(&members);
    // Members are expected in the order in which the disks were opened.
    EXPECT_EQ(members, (QVector<CDevice*>{a, b}));

    const QMap<QString, quint64> sizes = LvsSizes(QStringLiteral("tvg"));
    ASSERT_FALSE(sizes.isEmpty());
    for (auto it = sizes.begin(); it != sizes.end(); ++it) {
        // The snapshot is expected to be as large as its origin, not as the size in its own row;
        // that is checked further down.
        if (it.key() == QLatin1String("snap"))
            continue;
        CPartition* volume = Volume(manager, it.key());
        ASSERT_NE(volume, nullptr) << it.key().toStdString();
        EXPECT_EQ(volume->GetTotalSize(), it.value()) << it.key().toStdString();
    }
    CheckMarkers(manager, QStringLiteral("tvg"));

    // Names the reader gives the volumes lvm2 hides or ties to others.
    QStringList names;
    // contains() compares whole names, so the notes in parentheses must match exactly, and the
    // hidden names are ruled out only as complete display names.
    for (int i = 0; i < manager->GetChildCount(); ++i)
        names.append(manager->GetChild(i)->GetDisplayName());
    for (const char* expected : {"mir_mlog (Log of 'mir')", "snap (Snapshot of 'lin')", "Metadata of 'r1'"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(expected))) << expected << " in " << names.join(", ").toStdString();
    for (const char* hidden : {"r1_rimage_0", "mir_mimage_1", "snapshot0"})
        EXPECT_FALSE(names.contains(QString::fromLatin1(hidden))) << hidden;

    // The snapshot reads changed chunks from its store and the rest from its origin.
    CPartition* snap = Volume(manager, QStringLiteral("snap"));
    ASSERT_NE(snap, nullptr);
    EXPECT_EQ(snap->GetTotalSize(), sizes.value(QStringLiteral("lin")));
    EXPECT_EQ(MarkerAt(snap, 0), QStringLiteral("MARK snapshot of lin 0"));
    // Byte 1048064 is 2047 * 512, the last sector of the first MiB. That chunk was not changed
    // after the snapshot, so the origin's marker must show through.
    EXPECT_EQ(MarkerAt(snap, 1048064), QStringLiteral("MARK lin 1048064"));

    // The stored command line with escaped quotes did not hide the disk.
    EXPECT_TRUE(std::none_of(messages.texts.begin(), messages.texts.end(),
                             [](const QString& t) { return t.contains(QLatin1String("LVM")); }))
        << messages.texts.join('\n').toStdString();

    // Disk a's data area holds its pieces, in order, with the gap after them.
    CPartition* data = nullptr;
    for (int i = 0; i < a->GetChildCount(); ++i) {
        auto* top = static_cast<CPartition*>(a->GetChild(i));
        if (top->GetType() == FsDataArea)
            data = top;
    }
    ASSERT_NE(data, nullptr);
    // Holds the end of the piece before, exclusive. A child may start there or later, which rules
    // out overlap and wrong order.
    quint64 previous = 0;
    for (CPartition* child : data->GetChildren()) {
        EXPECT_GE(child->GetFirstSector(), previous);
        previous = child->GetFirstSector() + child->GetTotalSectors();
    }
    EXPECT_EQ(data->GetChildren().last()->GetType(), FsUnallocated);
    // Child sectors count from the start of the disk, like those of the area, so the final
    // unallocated piece must end exactly where the area does.
    EXPECT_EQ(previous, data->GetFirstSector() + data->GetTotalSectors());

    // Taking a disk away takes the volumes that read from it.
    ASSERT_TRUE(root->RemoveDevice(b));
    // Volumes are taken down on the root's job, so the checks below have to wait for it. The
    // virtual device itself remains because disk a is still a member.
    ASSERT_TRUE(TestUtil::WaitFor([this] { return root->IsInitFinished(); }));
    EXPECT_EQ(Volume(manager, QStringLiteral("str")), nullptr);
    EXPECT_NE(Volume(manager, QStringLiteral("lin")), nullptr);
    EXPECT_EQ(MarkerAt(Volume(manager, QStringLiteral("lin")), 0), QStringLiteral("MARK lin 0"));
}

TEST_F(LvmImages, SectorsOf4096BytesHoldTheVolumesWhereLvsPutThem)
{
    // The sector size is passed in because a raw image does not record it. The lvs sizes still
    // count 512-byte units, and both sizes and marker offsets are compared in bytes, so the
    // helpers work unchanged.
    CDevice* disk = Open(QStringLiteral("kvg.img"), 4096);
    ASSERT_NE(disk, nullptr);
    ASSERT_EQ(disk->GetSectorSize(), 4096u);
    CDevice* manager = FindManagerDevice(root, QStringLiteral("kvg"));
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetSectorSize(), 4096u);
    const QMap<QString, quint64> sizes = LvsSizes(QStringLiteral("kvg"));
    // Fixes the number of volumes, so the loop cannot pass by running over an empty or partial
    // list.
    ASSERT_EQ(sizes.size(), 2);
    for (auto it = sizes.begin(); it != sizes.end(); ++it) {
        CPartition* volume = Volume(manager, it.key());
        ASSERT_NE(volume, nullptr) << it.key().toStdString();
        EXPECT_EQ(volume->GetTotalSize(), it.value()) << it.key().toStdString();
    }
    CheckMarkers(manager, QStringLiteral("kvg"));
}

TEST_F(LvmImages, WithVirtualDevicesOffOnlyTheAreasShow)
{
    // Set before the image is opened, because the virtual device would otherwise be built while
    // the disk is read.
    root->SetVirtualDevicesEnabled(false);
    CDevice* a = Open(QStringLiteral("tvg-a.img"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(FindManagerDevice(root, QStringLiteral("tvg")), nullptr);
    // The two areas must cover the disk without a gap: metadata from sector 0 up to its size, then
    // data from there to the last sector.
    ASSERT_EQ(a->GetChildCount(), 2);
    auto* meta = static_cast<CPartition*>(a->GetChild(0));
    auto* data = static_cast<CPartition*>(a->GetChild(1));
    EXPECT_EQ(meta->GetType(), FsMetadataArea);
    EXPECT_EQ(meta->GetFirstSector(), 0u);
    EXPECT_EQ(data->GetType(), FsDataArea);
    EXPECT_EQ(data->GetFirstSector(), meta->GetTotalSectors());
    EXPECT_EQ(data->GetFirstSector() + data->GetTotalSectors(), a->GetTotalSectors());
    // The pieces inside the data area come with the group's volumes, so none are listed here.
    EXPECT_TRUE(data->GetChildren().isEmpty());
}

} // namespace
