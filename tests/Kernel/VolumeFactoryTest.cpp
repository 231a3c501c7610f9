#include "DiscoveryTestSupport.h"
#include "VolumeTestFakes.h"

#include "FS/APFS/CVolumeApFS.h"
#include "FS/Btrfs/CVolumeBtrFS.h"
#include "FS/CDFS/CVolumeCDFS.h"
#include "FS/Ext/CVolumeExt234.h"
#include "FS/EXFAT/CVolumeEXFAT.h"
#include "FS/FAT/CVolumeFAT.h"
#include "FS/HFS/CVolumeHFS.h"
#include "FS/JFS/CVolumeJFS.h"
#include "FS/NTFS/CVolumeNTFS.h"
#include "FS/ReFS/CVolumeReFS.h"
#include "FS/UDF/CVolumeUDF.h"
#include "FS/UFS/CVolumeUFS.h"
#include "FS/XFS/CVolumeXFS.h"
#include "FS/ZFS/CVolumeZFS.h"
#include "Volumes/CVolumeXXX.h"
#include "Volumes/VolumeRecognition.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QtEndian>

#include <typeindex>

using namespace Disk;

namespace {

struct FactoryFixture : ::testing::Test {
    CRoot* root = new CRoot;
    void TearDown() override { ASSERT_TRUE(root->DeleteIfIdle()); }

    // A partition at sector 100 of a zeroed disk, not yet recognised.
    CPartition* AddPartition(CDevice* device, quint64 count = 2048)
    {
        auto* partition = new CPartition(device, nullptr, false, nullptr, 0, 100, count, FsUnknown, false, nullptr,
                                         QString());
        device->AttachPartition(partition);
        return partition;
    }
};

PlatformVolumeInfo Record(int kind)
{
    PlatformVolumeInfo record;
    record.fileSystem = kind;
    record.sectorShift = 9;
    record.length = 2048 * 512;
    return record;
}

QByteArray FixtureBytes(const QString& name)
{
    const QString path = FsFixtures::Image(name);
    if (path.isEmpty())
        return QByteArray();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST_F(FactoryFixture, EachKindGetsTheVolumeOfItsFamily)
{
    struct Case {
        int kind;
        std::type_index type;
        int resultKind;
    };
    // The FAT, exFAT, APFS and ReFS families mount only what their own sectors show: over zeros it is no
    // file system. A ZFS volume needs its device's pool, which a plain disk has not.
    const QVector<Case> cases = {
        {FsFat, typeid(CVolumeFAT), FsUnknown},    {FsFat32, typeid(CVolumeFAT), FsUnknown},
        {FsExFat, typeid(CVolumeEXFAT), FsUnknown},{FsNtfs, typeid(CVolumeNTFS), FsNtfs},
        {FsUdf, typeid(CVolumeUDF), FsUnknown},    {FsCdfs, typeid(CVolumeCDFS), FsUnknown},
        {FsHfsPlus, typeid(CVolumeHFS), FsHfsPlus}, {FsExt3, typeid(CVolumeExt234), FsExt3},
        {FsUfs, typeid(CVolumeUFS), FsUfs},        {FsReFS, typeid(CVolumeReFS), FsUnknown},
        {FsZfs, typeid(CVolumeZFS), FsUnknown},    {FsBtrfs, typeid(CVolumeBtrFS), FsBtrfs},
        {FsXfs, typeid(CVolumeXFS), FsXfs},        {FsJfs, typeid(CVolumeJFS), FsJfs},
        {FsApfs, typeid(CVolumeApFS), FsUnknown},     {FsUnknown, typeid(CVolumeXXX), FsUnknown},
        {FsBsdPartition, typeid(CVolumeXXX), FsBsdPartition}, {30, typeid(CVolumeXXX), 30},
    };
    auto device = MemoryDevice(root, QByteArray(4096 * 512, '\0'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CPartition* partition = AddPartition(device.get());
        const PlatformVolumeInfo record = Record(c.kind);
        const int readsBefore = HandleOf(device.get())->reads;
        CVolume* volume = partition->RecognizeVolume(&record, FsUnallocated);
        ASSERT_NE(volume, nullptr);
        EXPECT_EQ(std::type_index(typeid(*volume)), c.type);
        EXPECT_EQ(int(volume->GetFileSystemType()), c.resultKind);
        EXPECT_EQ(int(partition->GetType()), c.resultKind);
        EXPECT_EQ(partition->GetOwnVolume(), volume);
        // A record that names a file system is believed: only FAT, exFAT, NTFS, Ext, HFS+, XFS, JFS, APFS,
        // Btrfs, UDF, ISO 9660, ReFS and UFS look at their own sectors (UFS also at its disklabel); 24 names
        // none, so detection runs.
        if (c.kind != FsFat && c.kind != FsFat32 && c.kind != FsExFat && c.kind != FsNtfs && c.kind != FsExt3
            && c.kind != FsUfs && c.kind != FsHfsPlus && c.kind != FsXfs && c.kind != FsUdf && c.kind != FsCdfs
            && c.kind != FsJfs && c.kind != FsApfs && c.kind != FsBtrfs && c.kind != FsReFS
            && c.kind != FsUnknown) {
            EXPECT_EQ(HandleOf(device.get())->reads, readsBefore);
        }
    }
}

TEST_F(FactoryFixture, FamiliesRefineTheirKindFromTheirOwnSectors)
{
    const QByteArray fat16 = FixtureBytes(QStringLiteral("fat16"));
    const QByteArray ext4 = FixtureBytes(QStringLiteral("ext4"));
    TOOLKIT_REQUIRE(!(fat16.isEmpty() || ext4.isEmpty()), "fixture images were not built");
    QByteArray disk(int(100 * 512), '\0');
    disk += fat16 + ext4;
    auto device = MemoryDevice(root, disk);
    auto* fat = new CPartition(device.get(), nullptr, false, nullptr, 0, 100, quint64(fat16.size()) / 512, FsUnknown,
                               false, nullptr, QString());
    auto* ext = new CPartition(device.get(), nullptr, false, nullptr, 0, 100 + quint64(fat16.size()) / 512,
                               quint64(ext4.size()) / 512, FsUnknown, false, nullptr, QString());
    device->AttachPartition(fat);
    device->AttachPartition(ext);
    // A record that says FAT32 over a FAT16 boot sector, and Ext2 over an Ext4 superblock.
    const PlatformVolumeInfo fat32Record = Record(FsFat32);
    const PlatformVolumeInfo ext2Record = Record(FsExt2);
    EXPECT_EQ(fat->RecognizeVolume(&fat32Record, FsUnallocated)->GetFileSystemType(), FsFat);
    EXPECT_EQ(ext->RecognizeVolume(&ext2Record, FsUnallocated)->GetFileSystemType(), FsExt4);
    EXPECT_EQ(ext->GetType(), FsExt4);
    // Without a record the partition finds the same.
    EXPECT_EQ(fat->RecognizeVolume(nullptr, FsUnknown)->GetFileSystemType(), FsFat);
}

TEST_F(FactoryFixture, UnrecognisedVolumeOffersNothing)
{
    auto device = MemoryDevice(root, QByteArray(4096 * 512, '\0'));
    CPartition* partition = AddPartition(device.get());
    auto* volume = dynamic_cast<CVolumeXXX*>(partition->RecognizeVolume(nullptr, FsUnknown));
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->GetFileSystemType(), FsUnknown);
    EXPECT_EQ(volume->GetTotalSectors(), 2048u);
    const QString baseName = volume->GetDisplayName();
    volume->SetDisplayName(QStringLiteral("Temporary Volume for Scanner"));
    EXPECT_EQ(volume->GetDisplayName(), QStringLiteral("Temporary Volume for Scanner"));
    volume->SetDisplayName(QString());
    EXPECT_EQ(volume->GetDisplayName(), baseName);

    EXPECT_EQ(volume->GetMaxFileSize(), 0u);
    EXPECT_FALSE(volume->IsClusterFree(5));
    quint64 offset = 7;
    int error = 0;
    char buffer[512];
    EXPECT_FALSE(volume->ReadBootRecord(0, buffer, &offset, &error));
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(error, 1);
    quint8 current = 0;
    EXPECT_FALSE(volume->SelectCopy(1, nullptr, &current));
    EXPECT_EQ(current, 255);
    quint64 advance = 0, folders = 9, files = 9, errorSector = 9;
    int errorCount = 9;
    unsigned errorCode = 0;
    EXPECT_FALSE(volume->ScanStep(0, &advance, &folders, &files, &errorSector, &errorCount, &errorCode));
    EXPECT_EQ(advance, 1u);
    EXPECT_EQ(folders + files + errorSector + quint64(errorCount), 0u);
    EXPECT_EQ(errorCode, 1u);
    EXPECT_EQ(volume->CreateEntry(nullptr), nullptr);
    EXPECT_EQ(volume->ComputeQualityGrade(), HealthInvalid);
    // Its sectors read like the partition's.
    QByteArray sector(512, '\x55');
    EXPECT_TRUE(volume->ReadSectors(0, 1, sector.data(), &error));
    EXPECT_EQ(sector, QByteArray(512, '\0'));
}

TEST_F(FactoryFixture, UdfRecognitionSequence)
{
    struct Case {
        const char* what;
        QVector<const char*> ids;
        bool udf;
    };
    const QVector<Case> cases = {
        {"in order", {"BEA01", "NSR02", "TEA01"}, true},
        {"lower case with an ISO descriptor first", {"CD001", "bea01", "nsr03", "tea01"}, true},
        {"terminator before the descriptor", {"BEA01", "TEA01", "NSR02"}, false},
        {"no terminator", {"BEA01", "NSR02"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray disk(4096 * 512, '\0');
        for (int i = 0; i < c.ids.size(); ++i)
            FsBytes::PutText(disk, 100 * 512 + 32768 + i * 2048 + 1, c.ids[i], 5);
        auto device = MemoryDevice(root, disk);
        CPartition* partition = AddPartition(device.get());
        CVolume* volume = partition->RecognizeVolume(nullptr, FsUnknown);
        // The UDF family mounts what the sequence announces; with no anchor behind it that gives up.
        EXPECT_EQ(volume->GetFileSystemType(), FsUnknown);
        EXPECT_EQ(std::type_index(typeid(*volume)), c.udf ? std::type_index(typeid(CVolumeUDF))
                                                           : std::type_index(typeid(CVolumeXXX)));
    }
}

TEST_F(FactoryFixture, NtfsWithAWipedBootSectorIsFoundByItsBackup)
{
    QByteArray ntfs = FixtureBytes(QStringLiteral("ntfs"));
    TOOLKIT_REQUIRE(!ntfs.isEmpty(), "fixture images were not built");
    ntfs.replace(0, 512, QByteArray(512, '\0'));
    auto device = MemoryDevice(root, ntfs);
    bool atEnd = false;
    EXPECT_EQ(DetectStorageFileSystem(device.get(), 0, quint64(ntfs.size()), true, &atEnd), FsNtfs);
    EXPECT_TRUE(atEnd);
    // A raw image that shows a file system only at its end is no whole-device volume.
    EXPECT_EQ(Flatten(device.get()), QVector<Part>({{0, quint64(ntfs.size()) / 512, FsUnallocated, 0}}));

    // Discovery's search stops at a table sector; recognition goes on.
    QByteArray table(4096 * 512, '\0');
    PutSignature(table, 0);
    auto signedDevice = MemoryDevice(root, table);
    EXPECT_EQ(DetectStorageFileSystem(signedDevice.get(), 0, 4096 * 512, false, nullptr), FsUnknown);
    EXPECT_EQ(DetectStorageFileSystem(signedDevice.get(), 0, 4096 * 512, true, nullptr), FsUnknown);
    EXPECT_EQ(DetectStorageFileSystem(signedDevice.get(), 0, 4096 * 513, true, nullptr), FsUnknown);
}

// Opening a disk mounts its volumes, also for a device scan that needs none of
// them: a mount reads the structures it checks (a FAT copy's head, the one FAT
// that the root chain walks, a superblock, the root inode), not a megabyte
// block around each. Free space is counted once and kept. Discovery's own
// reads fit the allowance.
TEST_F(FactoryFixture, MountReadsLittleBeyondTheStructuresItChecks)
{
    const quint64 allowance = 256 * 1024;
    for (const auto& c : {std::make_pair("fat32", FsFat32), std::make_pair("ext4", FsExt4)}) {
        const QByteArray bytes = FixtureBytes(QLatin1String(c.first));
        TOOLKIT_REQUIRE(!bytes.isEmpty(), "fixture images were not built");
        // A FAT32 boot sector's sectors per FAT and bytes per sector.
        const quint64 oneFat = c.second == FsFat32 ? quint64(qFromLittleEndian<quint32>(bytes.constData() + 36))
                                                         * qFromLittleEndian<quint16>(bytes.constData() + 11)
                                                   : 0;
        auto device = MemoryDevice(root, bytes);
        ASSERT_EQ(device->GetChildCount(), 1) << c.first;
        const auto* partition = static_cast<CPartition*>(device->GetChild(0));
        CVolume* volume = partition->GetOwnVolume();
        ASSERT_TRUE(volume) << c.first;
        EXPECT_EQ(partition->GetType(), c.second) << c.first;
        const quint64 mountBytes = HandleOf(device.get())->sectorsRead * 512;
        EXPECT_LE(mountBytes, oneFat + allowance) << c.first;
        const quint64 free = volume->GetFreeSpace();
        EXPECT_GT(free, 0u) << c.first;
        const quint64 countBytes = HandleOf(device.get())->sectorsRead * 512;
        EXPECT_EQ(volume->GetFreeSpace(), free) << c.first;
        EXPECT_EQ(HandleOf(device.get())->sectorsRead * 512, countBytes) << c.first << ": counted again";
    }
}

// A FAT larger than the block a root chain walk loads is not read whole by the
// mount; the free count reads it when asked.
TEST_F(FactoryFixture, FatMountLeavesTheFreeCountUntilAskedFor)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString path = work.filePath(QStringLiteral("fat.img"));
    // 409,600 clusters of one sector: a FAT of 1.6 MB.
    ASSERT_FALSE(FsFixtures::RunTool(QStringLiteral("mkfs.fat"), {QStringLiteral("-F"), QStringLiteral("32"),
                                                                   QStringLiteral("-s"), QStringLiteral("1"),
                                                                   QStringLiteral("-C"), path,
                                                                   QStringLiteral("204800")})
                     .isNull());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const quint64 oneFat = quint64(qFromLittleEndian<quint32>(bytes.constData() + 36)) * 512;
    ASSERT_GT(oneFat, quint64(3) << 19);
    auto device = MemoryDevice(root, bytes);
    ASSERT_EQ(device->GetChildCount(), 1);
    CVolume* volume = static_cast<CPartition*>(device->GetChild(0))->GetOwnVolume();
    ASSERT_TRUE(volume);
    EXPECT_LT(HandleOf(device.get())->sectorsRead * 512, oneFat);
    // mkfs.fat's root folder takes the only used cluster.
    quint64 first = 0, last = 0;
    volume->GetClusterGeometry(&first, &last, nullptr);
    EXPECT_EQ(volume->GetFreeSpace() / 512, last - first);
}

// Recognition runs for every partition of every device opened: a storage
// without a ZFS label's magic costs no read of the whole label area.
TEST(VolumeRecognition, ZfsLabelAreaIsReadOnlyBehindItsMagic)
{
    VolumeFakes::MemoryStorage storage(2 << 20);
    EXPECT_EQ(DetectStorageFileSystem(&storage, 0, storage.GetTotalSize(), true, nullptr), FsUnknown);
    EXPECT_LT(storage.bytesRead, quint64(128 * 1024));

    const quint64 magic = 0x0210DA7AB10C7A11ull;
    storage.data.replace(0x1FFD8, 8, QByteArray(reinterpret_cast<const char*>(&magic), 8));
    storage.bytesRead = 0;
    EXPECT_EQ(DetectStorageFileSystem(&storage, 0, storage.GetTotalSize(), true, nullptr), FsUnknown);
    EXPECT_GE(storage.bytesRead, quint64(262144)) << "behind the magic the whole area is looked at";
}

TEST_F(FactoryFixture, UfsPartitionWithADisklabelSplitsIntoSlices)
{
    const QByteArray ufs = FixtureBytes(QStringLiteral("ufs2"));
    TOOLKIT_REQUIRE(!ufs.isEmpty(), "fixture images were not built");
    const quint32 ufsSectors = quint32(ufs.size() / 512);
    const quint32 count = ufsSectors + 8192;
    QByteArray disk(int((2048 + count + 4096) * 512), '\0');
    PutSignature(disk, 0);
    PutMbrEntry(disk, 0, 0, 0xA5, 2048, count);
    disk.replace(2048 * 512, ufs.size(), ufs);
    // The label in the partition's second sector: slice a is the UFS volume, b is swap.
    const int at = 2049 * 512;
    PutLE(disk, at, 0x82564557, 4);
    PutLE(disk, at + 40, 512, 4);
    PutLE(disk, at + 44, 63, 4);
    PutLE(disk, at + 48, 16, 4);
    PutLE(disk, at + 52, (2048 + count) / (63 * 16) + 1, 4);
    PutLE(disk, at + 132, 0x82564557, 4);
    PutLE(disk, at + 138, 8, 2);
    PutLE(disk, at + 148, ufsSectors, 4);
    PutLE(disk, at + 152, 2048, 4);
    disk[at + 160] = 7;
    PutLE(disk, at + 164, 8192, 4);
    PutLE(disk, at + 168, 2048 + ufsSectors, 4);
    disk[at + 176] = 1;
    auto device = MemoryDevice(root, disk);

    const QVector<Part> expected = {{2048, count, FsBsdPartition, 0},
                                    {2048, ufsSectors, FsUfs, 1},
                                    {2048 + quint64(ufsSectors), 8192, FsUnknown, 1},
                                    {2048 + quint64(count), 4096, FsUnallocated, 0}};
    EXPECT_EQ(Flatten(device.get()), expected);
    auto* bsd = static_cast<CPartition*>(device->GetChild(0));
    EXPECT_EQ(bsd->GetOwnVolume(), nullptr);
    ASSERT_EQ(bsd->GetChildren().size(), 2);
    CPartition* slice = bsd->GetChildren()[0];
    EXPECT_EQ(slice->GetSegment(), 2048u);
    EXPECT_EQ(std::type_index(typeid(*slice->GetOwnVolume())), std::type_index(typeid(CVolumeUFS)));
    // The slice holds the same label, and is never split again.
    EXPECT_EQ(slice->RecognizeVolume(nullptr, FsUnallocated)->GetFileSystemType(), FsUfs);
    EXPECT_TRUE(slice->GetChildren().isEmpty());
    EXPECT_EQ(device->GetVolumeCount(), 2);
}
