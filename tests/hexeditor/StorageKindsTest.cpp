// The storage kinds: what each answers from its kernel objects, the file kind's
// three byte spaces, and the layout questions of the families, answered by
// fake volumes and entries until the families exist.

#include "ByteFields.h"
#include "KernelFakes.h"
#include "StorageKinds.h"

#include <gtest/gtest.h>

#include <memory>

using namespace HexFakes;
using HexEditor::StorageFile;
using HexEditor::StorageRegion;

namespace {

// Attribute bit that makes a Row a resident file: its data is looked for in its record, and its
// runs are ignored.
constexpr quint32 kResident = 0x10000000;
// Stands for "no place": the start of a sparse run, or the record offset of an entry that has no
// record.
constexpr quint64 kNone = ~quint64(0);

// Lists one level of regions only, with separators as "--" so that their position can be compared
// too.
QStringList names(const StorageRegion& region)
{
    QStringList list;
    for (const StorageRegion& child : region.children)
        list << (child.kind == StorageRegion::Separator ? QStringLiteral("--") : child.name);
    return list;
}

// The byte at 0x40 is signed. A positive value counts clusters, so 2 with 4096-byte clusters gives
// 8192; a negative one is a power of two, so 0xF6 is -10 and gives 1024 whatever the cluster size.
// Zero and 0x80 (-128) give no usable size and fall back to 1024.
TEST(StorageKinds, NtfsRecordSizeFromTheBootSector)
{
    struct Case {
        int byte40;
        quint32 clusterSize;
        quint32 recordSize;
    };
    const Case cases[] = {{0xF6, 4096, 1024}, {2, 4096, 8192}, {1, 512, 512}, {0xF4, 512, 4096}, {0, 4096, 1024},
                          {0x80, 4096, 1024}};
    for (const Case& c : cases) {
        QByteArray boot(512, '\0');
        boot[0x40] = char(c.byte40);
        EXPECT_EQ(HexEditor::ntfsRecordSizeFromBootSector(boot, c.clusterSize), c.recordSize) << c.byte40;
    }
    // An array of 0x40 bytes ends just before the byte that is asked for, so the fallback must
    // come without reading past the end.
    EXPECT_EQ(HexEditor::ntfsRecordSizeFromBootSector(QByteArray(0x40, '\0'), 4096), 1024u) << "short sector";
}

TEST(StorageKinds, NtfsVolume)
{
    VolumeDisk ntfs(FsNtfs);
    ntfs.putByte(0x40, 2);
    // A request is 12 bytes, little-endian: a 4-byte code, then an 8-byte argument. Code 0 answers
    // with the last record number, so 255 means 256 records. Code 1 answers with the sector of the
    // record in the argument: record 3 is at 16 + 6 = 22, byte 11264. Record 7 gets sector 4000,
    // beyond the volume's 2048 sectors, and its offset must come out as 0.
    ntfs.volume->layout = [](const QByteArray& request) {
        const quint64 code = HexEditor::ByteFields::le(request, 0, 4);
        const quint64 argument = HexEditor::ByteFields::le(request, 4, 8);
        if (request.size() == 12 && code == 0)
            return layoutReply(5, 255);
        if (request.size() == 12 && code == 1)
            return layoutReply(4, argument == 7 ? 4000 : 16 + 2 * argument);
        return QByteArray();
    };
    HexEditor::StorageVolume storage(ntfs.volume.get());
    EXPECT_EQ(storage.storageKind(), StorageLevelVolume);
    EXPECT_EQ(storage.fileSystemType(), FsNtfs);
    EXPECT_EQ(storage.clusterSize(), 4096u);
    EXPECT_EQ(storage.size(), 2048u * 512);
    EXPECT_EQ(storage.mftRecordSize(), 8192u) << "2 clusters of 4096 bytes";
    EXPECT_EQ(storage.mftRecordCount(), 256u);
    EXPECT_EQ(storage.mftRecordOffset(3), (16u + 6) * 512);
    EXPECT_EQ(storage.mftRecordOffset(7), 0u) << "a sector past the volume's end";
    EXPECT_EQ(names(storage.rootRegion()).last(), QStringLiteral("MFT No..."));

    // The partition finds the record count through its volume, but its record size is 1024 here,
    // not the 8192 that the volume storage takes from the boot sector.
    HexEditor::StoragePartition partition(ntfs.volume->GetPartition());
    EXPECT_EQ(partition.mftRecordCount(), 256u);
    EXPECT_EQ(partition.mftRecordSize(), 1024u);

    // The storage asks the volume anew on each call, so the same object now falls back to one
    // record and offset 0.
    ntfs.volume->layout = nullptr;
    EXPECT_EQ(storage.mftRecordCount(), 1u) << "a volume that does not answer";
    EXPECT_EQ(storage.mftRecordOffset(3), 0u);
}

// With no volume to ask, the storage reports NTFS as its type and zero for counts and offsets,
// while the size still comes from the partition: 500 sectors.
TEST(StorageKinds, PartitionWithoutVolume)
{
    VolumeFakes::Disk disk;
    CPartition* partition = disk.AddPartition(100, 500);
    HexEditor::StoragePartition storage(partition);
    EXPECT_EQ(storage.volume(), nullptr);
    EXPECT_EQ(storage.fileSystemType(), FsNtfs);
    EXPECT_EQ(storage.mftRecordCount(), 0u);
    EXPECT_EQ(storage.mftRecordOffset(1), 0u);
    EXPECT_EQ(storage.catalogNodeCount(), 0u);
    EXPECT_EQ(storage.size(), 500u * 512);
}

// The image is made by mkfs.ext4 and its inode size is read back with dumpe2fs, so the expected
// value does not come from the code under test. 256 differs from the fallback of 128, which keeps
// the two outcomes apart.
TEST(StorageKinds, ExtInodeSizeFromTheSuperblock)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.ext4", "e2fsprogs");
    TOOLKIT_REQUIRE_TOOL("dumpe2fs", "e2fsprogs");
    QTemporaryDir dir;
    ASSERT_TRUE(shell(dir, QStringLiteral("truncate -s 8M ext.img; mkfs.ext4 -q -F -I 256 ext.img")));
    const QString path = dir.filePath(QStringLiteral("ext.img"));
    const qint64 inodeSize =
        numberAfter(output(QStringLiteral("dumpe2fs"), {QStringLiteral("-h"), path}), QStringLiteral("Inode size:"));
    ASSERT_EQ(inodeSize, 256);

    ImageDisk disk(path);
    ASSERT_NE(disk.device, nullptr);
    // The image has no partition table, so the fake volume covers the whole disk from sector 0.
    auto volume = std::make_unique<FakeVolume>(disk.device, 0, disk.device->GetTotalSectors(), FsExt4, 3);
    volume->extSuperblock = true;
    // Each check builds a new StorageVolume, so nothing held from the first can reach the second.
    EXPECT_EQ(HexEditor::StorageVolume(volume.get()).inodeSize(), quint32(inodeSize));
    volume->extSuperblock = false;
    EXPECT_EQ(HexEditor::StorageVolume(volume.get()).inodeSize(), 128u) << "no superblock keeps 128";
}

// The file has sectors 100 to 103, a sparse gap of two, then 300 and 301. The same file is asked
// about in disk, partition and file view, where offsets and sizes change their origin.
TEST(StorageKinds, FileInItsThreeByteSpaces)
{
    FileDisk file(FsFat32, Row{QStringLiteral("a.bin"), 0, 3000, {{100, 4}, {kNone, 2}, {300, 2}}},
                  entryDescription(12345, 1));
    StorageFile storage(file.entry.get());
    const quint64 partitionByte = VolumeDisk::kFirst * 512;
    EXPECT_EQ(storage.storageKind(), StorageLevelEntry);
    EXPECT_EQ(storage.viewMode(), HexEditor::FileViewDisk);
    EXPECT_EQ(storage.size(), file.volumeDisk.disk.device->GetTotalSize());

    struct Case {
        HexEditor::FileViewMode mode;
        quint64 fileOffset;
        quint64 inFile;
        quint64 sparse;
        quint64 size;
    };
    // The disk view adds the partition's first sector to everything, so the file's last sector is
    // kFirst + 301. In the file view offsets start at 0 and the size is 3000, yet sectors keep
    // their volume numbers: 100 is inside, and 104, the first after the first run, is not.
    const Case cases[] = {
        {HexEditor::FileViewDisk, partitionByte + 100 * 512, VolumeDisk::kFirst + 301, VolumeDisk::kFirst + 104,
         4096 * 512},
        {HexEditor::FileViewPartition, 100 * 512, 103, 104, 2048 * 512},
        {HexEditor::FileViewFile, 0, 100, 104, 3000},
    };
    for (const Case& c : cases) {
        storage.setViewMode(c.mode);
        EXPECT_EQ(storage.fileOffset(), c.fileOffset) << c.mode;
        EXPECT_TRUE(storage.containsSector(c.inFile)) << c.mode;
        EXPECT_FALSE(storage.containsSector(c.sparse)) << "the sparse run holds no sectors, mode " << c.mode;
        EXPECT_EQ(storage.size(), c.size) << c.mode;
    }

    storage.setViewMode(HexEditor::FileViewFile);
    EXPECT_TRUE(storage.rootRegion().children.isEmpty()) << "a file alone has no regions";
    EXPECT_EQ(storage.rootRegion().kind, StorageRegion::Place);

    // The region of the file's own directory entry comes after the volume's regions, behind a
    // separator. Its offset is 12345 from the start of the partition; the disk view below adds the
    // partition's start.
    storage.setViewMode(HexEditor::FileViewPartition);
    const QStringList partitionNames = names(storage.rootRegion());
    ASSERT_GE(partitionNames.size(), 3);
    EXPECT_EQ(partitionNames.first(), QStringLiteral("Boot Sector (0)"));
    EXPECT_EQ(partitionNames.mid(partitionNames.size() - 2),
              (QStringList{QStringLiteral("--"), QStringLiteral("File's directory entry")}));
    EXPECT_EQ(storage.rootRegion().children.last().offset, 12345u);
    EXPECT_EQ(storage.rootRegion().children.last().templateType, 9);

    storage.setViewMode(HexEditor::FileViewDisk);
    EXPECT_EQ(storage.rootRegion().children.last().offset, partitionByte + 12345);
}

// The same offset names another place once the view changes, so an edit kept across the change
// could land on the wrong bytes. The cache is checked under the old sector number and the new one,
// and the commit then succeeds with nothing to write.
TEST(StorageKinds, ViewModeChangeDropsPendingEdits)
{
    FileDisk file(FsFat32, Row{QStringLiteral("a.bin"), 0, 3000, {{100, 8}}}, QByteArray());
    StorageFile storage(file.entry.get());
    storage.write(storage.fileOffset(), "edit", true);
    ASSERT_NE(storage.cachedSector((VolumeDisk::kFirst + 100)), nullptr);
    storage.setViewMode(HexEditor::FileViewPartition);
    EXPECT_EQ(storage.cachedSector(VolumeDisk::kFirst + 100), nullptr);
    EXPECT_EQ(storage.cachedSector(100), nullptr);
    EXPECT_TRUE(storage.commit());
    EXPECT_NE(storage.read(DiskArea(storage.fileOffset(), 4), false), QByteArray("edit"));
}

TEST(StorageKinds, RunsInSectorsOrInClusters)
{
    struct Case {
        FileSystemKind kind;
        quint32 attributes;
        quint64 first;
        quint64 last;
    };
    // Clusters of 8 sectors: cluster 10 is volume sector 80.
    const Case cases[] = {
        {FsFat32, 0, 80, 87},
        {FsFat32, 0x20000000, 10, 10},   // not clustered: counted in sectors
        {FsExt4, 0, 10, 10},
        {FsHfsPlus, 0, 10, 10},
        {FsUfs, 0, 10, 10},
    };
    // The run is cluster 10, one long. Where runs are turned into sectors it covers 80 to 87 and
    // 88 is outside; where they are taken as sectors already, it covers 10 alone and 11 is
    // outside.
    for (const Case& c : cases) {
        VolumeDisk volumeDisk(c.kind, {Row{QStringLiteral("f"), c.attributes, 512, {{10, 1}}}}, 3);
        // The entry points at a row held by the volume, so volumeDisk must be declared first and
        // outlive it.
        FakeEntry entry(volumeDisk.volume.get(), &volumeDisk.volume->rows[0], QByteArray());
        StorageFile storage(&entry);
        storage.setViewMode(HexEditor::FileViewPartition);
        EXPECT_TRUE(storage.containsSector(c.first) && storage.containsSector(c.last)) << c.kind;
        EXPECT_FALSE(storage.containsSector(c.last + 1)) << c.kind;
        EXPECT_EQ(storage.fileOffset(), c.first * 512) << c.kind;
    }
}

// The record lies at byte 13 * 1024 = 13312, which is sector 26, and its 1024 bytes fill sectors
// 26 and 27. The run at 500 is a decoy: it must not count as part of a resident file.
TEST(StorageKinds, ResidentNtfsFileLivesInItsRecord)
{
    const quint64 record = 13 * 1024;
    FileDisk file(FsNtfs, Row{QStringLiteral("small.txt"), kResident, 100, {{500, 1}}}, entryDescription(record, 4));
    // 0xF6 makes the records 1024 bytes long, which decides that the file ends with sector 27.
    file.volumeDisk.putByte(0x40, char(0xF6));
    StorageFile storage(file.entry.get());
    EXPECT_EQ(storage.mftRecordSector(), qint64(record / 512));
    EXPECT_EQ(storage.mftRecordSize(), 1024u);
    storage.setViewMode(HexEditor::FileViewPartition);
    EXPECT_EQ(storage.fileOffset(), record) << "a resident file starts in its record";
    EXPECT_TRUE(storage.containsSector(26) && storage.containsSector(27));
    EXPECT_FALSE(storage.containsSector(28));
    EXPECT_FALSE(storage.containsSector(500)) << "a resident file's runs are not asked for";
    EXPECT_EQ(names(storage.rootRegion()).last(), QStringLiteral("File's MFT record"));
    EXPECT_EQ(storage.rootRegion().children.last().offset, record);

    storage.setViewMode(HexEditor::FileViewDisk);
    EXPECT_EQ(storage.rootRegion().children.last().offset, VolumeDisk::kFirst * 512 + record);

    // With 4096-byte sectors the 1024-byte record lies inside one sector, which
    // is the file's.
    FileDisk large(FsNtfs, Row{QStringLiteral("small.txt"), kResident, 100, {}}, entryDescription(record, 4), 12);
    large.volumeDisk.putByte(0x40, char(0xF6));
    StorageFile onLargeSectors(large.entry.get());
    onLargeSectors.setViewMode(HexEditor::FileViewPartition);
    // 13312 / 4096 is 3.25, rounded down to sector 3, which spans bytes 12288 to 16383 and so
    // holds the whole record.
    EXPECT_EQ(onLargeSectors.mftRecordSector(), 3);
    EXPECT_TRUE(onLargeSectors.containsSector(3));
    EXPECT_FALSE(onLargeSectors.containsSector(2) || onLargeSectors.containsSector(4));

    // An entry without a record answers -1 as its sector, since 0 would be a real one, and 0 as
    // its record size.
    FileDisk none(FsNtfs, Row{QStringLiteral("journal"), 0, 100, {{500, 1}}}, entryDescription(kNone, 4));
    StorageFile withoutRecord(none.entry.get());
    EXPECT_EQ(withoutRecord.mftRecordSector(), -1);
    EXPECT_EQ(withoutRecord.mftRecordSize(), 0u);
    EXPECT_NE(names(withoutRecord.rootRegion()).value(0), QStringLiteral("File's MFT record"));
}

// The location is a pair of byte offset and template type, both taken from the entry's
// description. Types 5 and 6 share template 21. Type 3 keeps its offset but has no template, while
// a missing, short or foreign description gives zero for both.
TEST(StorageKinds, EntryRecordLocation)
{
    struct Case {
        QByteArray description;
        quint64 offset;
        int templateType;
    };
    const Case cases[] = {
        {entryDescription(4096, 1), 4096, 9},  {entryDescription(4096, 2), 4096, 10},
        {entryDescription(4096, 4), 4096, 8},  {entryDescription(4096, 5), 4096, 21},
        {entryDescription(4096, 6), 4096, 21}, {entryDescription(4096, 7), 4096, 20},
        {entryDescription(4096, 8), 4096, 17}, {entryDescription(4096, 3), 4096, 0},
        {entryDescription(kNone, 4), 0, 0},    // no record of its own
        {QByteArray(), 0, 0},
        {entryDescription(4096, 4).left(31), 0, 0},   // too short
        {layoutReply(5, 4096) + QByteArray(20, '\0'), 0, 0},   // another code
    };
    for (const Case& c : cases) {
        FileDisk file(FsNtfs, Row{QStringLiteral("f"), 0, 1, {}}, c.description);
        const QPair<quint64, int> location = HexEditor::entryRecordLocation(file.entry.get());
        EXPECT_EQ(location.first, c.offset) << c.description.toHex().toStdString();
        EXPECT_EQ(location.second, c.templateType) << c.description.toHex().toStdString();
    }
    EXPECT_EQ(HexEditor::entryRecordLocation(nullptr), qMakePair(quint64(0), 0));
}

// The key length is found in steps: the volume header gives the block size and the catalog's first
// block, and that block holds the B-tree's header node. All these fields are big-endian, unlike
// the layout replies.
TEST(StorageKinds, HfsCatalogQueries)
{
    VolumeDisk hfs(FsHfsPlus);
    QByteArray& bytes = hfs.disk.image->data;
    const int header = int(VolumeDisk::kFirst * 512 + 1024);
    FsBytes::PutBE(bytes, header + 0x28, 4096, 4);
    // The catalog starts at block 10, so its header node is at 10 * 4096 = 40960 bytes into the
    // volume, where the next lines write it.
    FsBytes::PutBE(bytes, header + 0x120, 10, 4);
    const int node = int(VolumeDisk::kFirst * 512 + 40960);
    FsBytes::PutBE(bytes, node + 0x22, 516, 2);
    // Attribute bit 2 marks 16-bit key lengths; the 6 written later adds bit 4, variable-length
    // index keys, for which there is no fixed length and the answer is 0.
    FsBytes::PutBE(bytes, node + 0x34, 2, 4);
    // Only the empty request is answered, with a description that holds the node size, 8192, at
    // byte 12.
    hfs.volume->layout = [](const QByteArray& request) {
        QByteArray description(100, '\0');
        FsBytes::PutLE(description, 0, 2, 4);
        FsBytes::PutLE(description, 12, 8192, 4);
        return request.isEmpty() ? description : QByteArray();
    };
    EXPECT_EQ(HexEditor::hfsCatalogNodeSize(hfs.volume.get()), 8192u);
    EXPECT_EQ(HexEditor::hfsCatalogIndexKeyLength(hfs.volume.get()), 516);
    FsBytes::PutBE(bytes, node + 0x34, 6, 4);
    EXPECT_EQ(HexEditor::hfsCatalogIndexKeyLength(hfs.volume.get()), 0) << "variable-length index keys";
    // Sector 80 of the volume is byte 40960, the header node. A failed read gives -1, kept apart
    // from the 0 that means variable-length keys.
    hfs.disk.image->badSectors.insert(VolumeDisk::kFirst + 80);
    EXPECT_EQ(HexEditor::hfsCatalogIndexKeyLength(hfs.volume.get()), -1) << "unreadable header node";

    VolumeDisk fat(FsFat32);
    EXPECT_EQ(HexEditor::hfsCatalogNodeSize(fat.volume.get()), 0u);
    EXPECT_EQ(HexEditor::hfsCatalogIndexKeyLength(fat.volume.get()), -1);
    EXPECT_EQ(HexEditor::hfsCatalogIndexKeyLength(fat.volume->GetPartition()), -1) << "not a volume";
}

}
