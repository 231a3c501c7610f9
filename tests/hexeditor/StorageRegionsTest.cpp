// The Navigate trees of the storage kinds on images made by the distribution's
// tools, each place checked against what sfdisk, sgdisk, ntfsinfo, minfo,
// dump.exfat and btrfs print for the same image; the dynamic-disk records on a
// disk written here.

#include "ByteFields.h"
#include "KernelFakes.h"
#include "StorageKinds.h"

#include <gtest/gtest.h>

#include <memory>

using HexEditor::StorageRegion;
using namespace HexFakes;

namespace {

// One line per region: "name @offset template [copy] {kind}", children indented.
QStringList describe(const StorageRegion& region, int depth = 0)
{
    QStringList lines;
    for (const StorageRegion& child : region.children) {
        // A plain primary place ends after its template number, for example "$MFT (2,080) @1064960
        // t8". A region that is not primary adds " copy", and a kind other than Place adds " k"
        // and its number.
        QString line = QString(depth * 2, QLatin1Char(' '));
        // Separators show no name, offset or template. Their indent still tells the level: "--" at
        // the top, "  --" inside a partition.
        if (child.kind == StorageRegion::Separator)
            line += QStringLiteral("--");
        else
            line += QStringLiteral("%1 @%2 t%3%4%5")
                        .arg(child.name)
                        .arg(child.offset)
                        .arg(child.templateType)
                        .arg(child.primary ? QString() : QStringLiteral(" copy"))
                        .arg(child.kind == StorageRegion::Place ? QString() : QStringLiteral(" k%1").arg(child.kind));
        lines << line;
        lines << describe(child, depth + 1);
    }
    return lines;
}

// Turns a tree into one string with a region per line, to be streamed into gtest's failure
// messages.
std::string text(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n')).toStdString();
}

// Builds the line describe() gives for a region found by sector. The sector is used twice: grouped
// by the default locale inside the name, and times 512 as the byte offset. Under an English
// locale, "FAT (%1)" with sector 2048 and template 0 gives "  FAT (2,048) @1048576 t0". The
// default depth of 1 suits the children of a partition; top-level regions pass 0.
QString place(const QString& name, quint64 sector, int templateType, bool primary = true, int depth = 1)
{
    return QStringLiteral("%1%2 @%3 t%4%5")
        .arg(QString(depth * 2, QLatin1Char(' ')), name.arg(QLocale().toString(sector)))
        .arg(sector * 512)
        .arg(templateType)
        .arg(primary ? QString() : QStringLiteral(" copy"));
}

// Sector counts of an image built for the MBR test.
constexpr quint64 kNtfsStart = 2048;
// 32768 sectors are 16 MiB, the size ntfs.img is given below, so the two must change together. The
// partition ends before sector 34816, which leaves 2048 free sectors in front of the FAT
// partition.
constexpr quint64 kNtfsSectors = 32768;
constexpr quint64 kFatStart = 36864;
// The FAT partition is 36 MiB long and ends before sector 110592. Of the disk's 131072 sectors
// 20480 remain, the 10.0 MB of unallocated space in the expected tree.
constexpr quint64 kFatSectors = 73728;

// Builds the image in its constructor and keeps what the peers print about it. The temporary
// directory is a member, so this object must outlive the use of the disk image.
struct MbrImage {
    QTemporaryDir dir;
    QString path;
    QString ntfsInfo;
    QString fatInfo;
    QString layout;
    // While this is false the three printed texts are empty, so a test checks it before using
    // them.
    bool built = false;

    MbrImage()
    {
        path = dir.filePath(QStringLiteral("disk.img"));
        // NTFS is formatted in a file of its own and copied into place by dd, where conv=notrunc
        // keeps the rest of the disk image. mkntfs learns the partition's start sector from -p, as
        // its file begins at 0. FAT32 is formatted in place; mkfs.fat counts its size argument in
        // blocks of 1024 bytes, hence kFatSectors / 2 = 36864.
        built = shell(dir, QStringLiteral(
            "truncate -s 64M disk.img; truncate -s 16M ntfs.img;"
            "printf 'label: dos\\nstart=%1, size=%2, type=7\\nstart=%3, size=%4, type=c\\n' | sfdisk -q disk.img;"
            "mkntfs -q -F -Q -s 512 -c 4096 -p %1 -H 255 -S 63 ntfs.img;"
            "dd if=ntfs.img of=disk.img bs=512 seek=%1 conv=notrunc status=none;"
            "mkfs.fat -F 32 --offset %3 disk.img %5 >/dev/null")
            .arg(kNtfsStart).arg(kNtfsSectors).arg(kFatStart).arg(kFatSectors).arg(kFatSectors / 2));
        if (!built)
            return;
        ntfsInfo = output(QStringLiteral("ntfsinfo"), {QStringLiteral("-m"), dir.filePath(QStringLiteral("ntfs.img"))});
        // mtools expects a byte offset after @@, here 36864 * 512 = 18874368.
        fatInfo = output(QStringLiteral("minfo"),
                         {QStringLiteral("-i"), QStringLiteral("%1@@%2").arg(path).arg(kFatStart * 512), QStringLiteral("::")});
        layout = output(QStringLiteral("sfdisk"), {QStringLiteral("-d"), path});
    }
};

// A macro, so that the checks expand in the test body itself and not in a helper function. The
// last line has no semicolon because the line using the macro supplies it.
#define REQUIRE_MBR_TOOLS()                                 \
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");                \
    TOOLKIT_REQUIRE_TOOL("mkntfs", "ntfs-3g");              \
    TOOLKIT_REQUIRE_TOOL("ntfsinfo", "ntfs-3g");            \
    TOOLKIT_REQUIRE_TOOL("mkfs.fat", "dosfstools");         \
    TOOLKIT_REQUIRE_TOOL("minfo", "mtools")

// The file systems count their places from their own start, while the tree of a whole disk shows
// disk offsets. The expected places therefore add the partition's start to the tools' figures.
TEST(StorageRegions, MbrDiskWithNtfsAndFat32)
{
    REQUIRE_MBR_TOOLS();
    EnglishLocale english;
    MbrImage image;
    ASSERT_TRUE(image.built);
    ImageDisk disk(image.path);
    ASSERT_NE(disk.device, nullptr);
    HexEditor::StorageDevice storage(disk.device);

    // What the peers say about the same image.
    EXPECT_EQ(numberAfter(image.layout, QStringLiteral("disk.img1 : start=")), qint64(kNtfsStart));
    EXPECT_EQ(numberAfter(image.layout, QStringLiteral("disk.img2 : start=")), qint64(kFatStart));
    const quint64 spc = quint64(numberAfter(image.ntfsInfo, QStringLiteral("Cluster Size:"))) / 512;
    // ntfsinfo names a cluster counted from the volume's start. With 8 sectors per cluster,
    // cluster 4 would be disk sector 2048 + 8 * 4 = 2080.
    const quint64 mft = kNtfsStart + spc * quint64(numberAfter(image.ntfsInfo, QStringLiteral("FILE_MFT:")));
    const quint64 mirror = kNtfsStart + spc * quint64(numberAfter(image.ntfsInfo, QStringLiteral("File_MFTMirr:")));
    const quint64 reserved = quint64(numberAfter(image.fatInfo, QStringLiteral("reserved (boot) sectors:")));
    const quint64 fats = quint64(numberAfter(image.fatInfo, QStringLiteral("fats:")));
    const quint64 fatLength = quint64(numberAfter(image.fatInfo, QStringLiteral("Big fatlen=")));
    const quint64 rootCluster = quint64(numberAfter(image.fatInfo, QStringLiteral("rootCluster=")));
    const quint64 fatCluster = quint64(numberAfter(image.fatInfo, QStringLiteral("cluster size:")));
    const quint64 backup = quint64(numberAfter(image.fatInfo, QStringLiteral("backup boot sector=")));
    // With zero sectors per cluster $MFT and its mirror would both fall on the boot sector, and
    // with a FAT length of zero the two FATs would coincide. The test stops before comparing such
    // a list.
    ASSERT_GT(spc, 0u);
    ASSERT_GT(fatLength, 0u);

    const quint64 fat1 = kFatStart + reserved;
    // The partition regions stand at offset 0 and their children carry the disk offsets. FAT
    // clusters are numbered from 2, so the root directory lies rootCluster - 2 clusters behind the
    // last FAT; root cluster 2 is the first sector there. The free sectors between the two
    // partitions have no entry.
    const QStringList expected = {
        place(QStringLiteral("Partition Table (%1)"), 0, 1, true, 0),
        QStringLiteral("--"),
        QStringLiteral("Primary NTFS [16.0 MB] @0 t2"),
        place(QStringLiteral("Boot Sector (%1)"), kNtfsStart, 2),
        // mkntfs keeps the boot sector's copy in the partition's last sector.
        place(QStringLiteral("Boot Sector Copy (%1)"), kNtfsStart + kNtfsSectors - 1, 2, false),
        QStringLiteral("  --"),
        place(QStringLiteral("$MFT (%1)"), mft, 8),
        place(QStringLiteral("$MFT Mirror (%1)"), mirror, 8, false),
        QStringLiteral("Primary FAT32 [36.0 MB] @0 t4"),
        place(QStringLiteral("Boot Sector (%1)"), kFatStart, 4),
        place(QStringLiteral("Boot Sector Copy (%1)"), kFatStart + backup, 4, false),
        QStringLiteral("  --"),
        place(QStringLiteral("FAT1 (%1)"), fat1, 0),
        place(QStringLiteral("FAT2 (%1)"), fat1 + fatLength, 0),
        place(QStringLiteral("Root Directory (%1)"), fat1 + fats * fatLength + fatCluster * (rootCluster - 2), 9),
        // The gap after the last partition is a partition of its own.
        QStringLiteral("Unallocated Space [10.0 MB] @0 t0"),
        place(QStringLiteral("First Sector (%1)"), kFatStart + kFatSectors, 0),
        place(QStringLiteral("Last Sector (%1)"), 131071, 0),
    };
    const QStringList lines = describe(storage.rootRegion());
    EXPECT_EQ(lines, expected) << text(lines);

    // The NTFS boot sector's copy holds the same bytes as the boot sector.
    const QByteArray boot = storage.read(DiskArea(kNtfsStart * 512, 512), false);
    EXPECT_EQ(storage.read(DiskArea((kNtfsStart + kNtfsSectors - 1) * 512, 512), false), boot);

    // The same NTFS partition on its own: offsets from its first byte, and the
    // question for a record number at the top level.
    const QVector<CPartition*> partitions = disk.partitions();
    ASSERT_GE(partitions.size(), 2);
    HexEditor::StoragePartition ntfs(partitions[0]);
    const QStringList own = describe(ntfs.rootRegion());
    // The six lines are two boot sectors, a separator, $MFT, its mirror and the record question.
    // The size is asserted first because the indexes 3 and 5 depend on it.
    ASSERT_EQ(own.size(), 6) << text(own);
    EXPECT_EQ(own[0], place(QStringLiteral("Boot Sector (%1)"), 0, 2, true, 0));
    EXPECT_EQ(own[3], place(QStringLiteral("$MFT (%1)"), mft - kNtfsStart, 8, true, 0));
    EXPECT_EQ(own[5], QStringLiteral("MFT No... @0 t0 k3"));
}

TEST(StorageRegions, GptDisk)
{
    TOOLKIT_REQUIRE_TOOL("sgdisk", "gdisk");
    EnglishLocale english;
    QTemporaryDir dir;
    // The partitions meet at sectors 6143 and 6144 and get no file system, so their first and last
    // sectors are what the test looks for.
    ASSERT_TRUE(shell(dir, QStringLiteral("truncate -s 8M gpt.img; sgdisk -n 1:2048:6143 -t 1:8300 -n 2:6144:14335 "
                                          "-t 2:8300 gpt.img >/dev/null")));
    const QString path = dir.filePath(QStringLiteral("gpt.img"));
    const QString printed = output(QStringLiteral("sgdisk"), {QStringLiteral("-p"), path});
    ImageDisk disk(path);
    ASSERT_NE(disk.device, nullptr);
    HexEditor::StorageDevice storage(disk.device);
    const QStringList lines = describe(storage.rootRegion());
    ASSERT_GE(lines.size(), 2) << text(lines);
    EXPECT_EQ(disk.device->GetPartitionStyle(), PartitioningGpt);
    // The number in this name is the byte offset 512 and not sector 1, so place() cannot build the
    // line.
    EXPECT_EQ(lines[0], QStringLiteral("Partition Table (512) @512 t18")) << text(lines);
    // Each partition's first and last sector as sgdisk prints them.
    int listed = 0;
    for (const QString& row : printed.split(QLatin1Char('\n'))) {
        // simplified() strips the leading blanks and folds the others, which puts the partition
        // number in column 0 and its first and last sector in columns 1 and 2. Rows starting with
        // another word are passed over.
        const QStringList columns = row.simplified().split(QLatin1Char(' '));
        if (columns.size() < 3 || (columns[0] != QLatin1String("1") && columns[0] != QLatin1String("2")))
            continue;
        ++listed;
        const quint64 first = columns[1].toULongLong();
        const quint64 last = columns[2].toULongLong();
        EXPECT_TRUE(lines.contains(place(QStringLiteral("First Sector (%1)"), first, 0))) << first << text(lines);
        EXPECT_TRUE(lines.contains(place(QStringLiteral("Last Sector (%1)"), last, 0))) << last << text(lines);
    }
    // Without this count a change in sgdisk's output could skip every row, and the loop would pass
    // without a single comparison.
    EXPECT_EQ(listed, 2) << printed.toStdString();
}

TEST(StorageRegions, ExFatVolume)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.exfat", "exfatprogs");
    TOOLKIT_REQUIRE_TOOL("dump.exfat", "exfatprogs");
    EnglishLocale english;
    QTemporaryDir dir;
    // sfdisk gets no size, so the partition runs from sector 2048 to the end of the disk: 32 MiB
    // less 1 MiB is the 31 MiB of ex.img.
    ASSERT_TRUE(shell(dir, QStringLiteral("truncate -s 32M disk.img;"
                                          "printf 'label: dos\\nstart=2048, type=7\\n' | sfdisk -q disk.img;"
                                          "truncate -s 31M ex.img; mkfs.exfat ex.img >/dev/null;"
                                          "dd if=ex.img of=disk.img bs=512 seek=2048 conv=notrunc status=none")));
    const QString dump = output(QStringLiteral("dump.exfat"), {dir.filePath(QStringLiteral("ex.img"))});
    const quint64 fat = quint64(numberAfter(dump, QStringLiteral("FAT Offset(sector offset):")));
    const quint64 heap = quint64(numberAfter(dump, QStringLiteral("Cluster Heap Offset (sector offset):")));
    const quint64 root = quint64(numberAfter(dump, QStringLiteral("Root Cluster (cluster offset):")));
    const quint64 shift = quint64(numberAfter(dump, QStringLiteral("Sector per Cluster bits:")));
    ASSERT_GT(heap, 0u);

    ImageDisk disk(dir.filePath(QStringLiteral("disk.img")));
    const QVector<CPartition*> partitions = disk.partitions();
    ASSERT_EQ(partitions.size(), 1);
    // Partition type 7 serves NTFS as well as exFAT, so the table entry alone does not settle
    // this.
    ASSERT_EQ(partitions[0]->GetType(), FsExFat);
    HexEditor::StoragePartition storage(partitions[0]);
    // Offsets count from the partition's first byte, so the figures for ex.img apply without
    // adding 2048. Clusters are numbered from 2: with a shift of 3 and root cluster 4, the root
    // directory would lie (1 << 3) * 2 = 16 sectors into the heap.
    const QStringList expected = {
        place(QStringLiteral("Boot Sector (%1)"), 0, 5, true, 0),
        place(QStringLiteral("Boot Sector Copy (%1)"), 12, 5, false, 0),
        QStringLiteral("--"),
        place(QStringLiteral("FAT (%1)"), fat, 0, true, 0),
        place(QStringLiteral("Root Directory (%1)"), heap + (quint64(1) << shift) * (root - 2), 10, true, 0),
    };
    EXPECT_EQ(describe(storage.rootRegion()), expected);
}

// Until the Btrfs family is built, a fake volume describes itself the way the
// family will: byte 60 counts the superblock copies inside the volume.
TEST(StorageRegions, BtrfsSuperblockCopies)
{
    TOOLKIT_REQUIRE_TOOL("mkfs.btrfs", "btrfs-progs");
    TOOLKIT_REQUIRE_TOOL("btrfs", "btrfs-progs");
    EnglishLocale english;
    QTemporaryDir dir;
    // 300 MiB has room for the superblocks at 64 KiB and 64 MiB but not for the one at 256 GiB,
    // hence the two copies asserted below.
    ASSERT_TRUE(shell(dir, QStringLiteral("truncate -s 300M bt.img; mkfs.btrfs -q bt.img >/dev/null")));
    const QString path = dir.filePath(QStringLiteral("bt.img"));
    const QString dump = output(QStringLiteral("btrfs"),
                                {QStringLiteral("inspect-internal"), QStringLiteral("dump-super"), QStringLiteral("-a"), path});
    QVector<quint64> copies;
    for (const QString& row : dump.split(QLatin1Char('\n')))
        if (row.startsWith(QLatin1String("superblock: bytenr=")))
            copies.append(quint64(numberAfter(row, QStringLiteral("bytenr="))));
    ASSERT_EQ(copies.size(), 2) << dump.toStdString();

    ImageDisk disk(path);
    ASSERT_NE(disk.device, nullptr);
    auto volume = std::make_unique<FakeVolume>(disk.device, 0, disk.device->GetTotalSectors(), FsBtrfs, 3);
    // The size is captured by value, so the lambda needs no pointer back to the volume that holds
    // it.
    const quint64 size = volume->GetTotalSize();
    volume->layout = [size](const QByteArray& request) {
        QByteArray description(61, '\0');
        if (!request.isEmpty())
            return QByteArray();
        FsBytes::PutLE(description, 0, 8, 4);
        // The shifts bind tighter than the comparisons. 300 MiB is below 256 GiB and at least 64
        // MiB, which gives 2.
        description[60] = char(size >= 256ULL << 30 ? 3 : (size >= 64 << 20 ? 2 : 1));
        return description;
    };
    HexEditor::StorageVolume storage(volume.get());
    QStringList expected;
    // These names carry the byte offset and not the sector, so place() does not fit here.
    for (quint64 offset : copies)
        expected << QStringLiteral("Superblock (%1) @%2 t22").arg(QLocale().toString(offset)).arg(offset);
    EXPECT_EQ(describe(storage.rootRegion()), expected);
    EXPECT_EQ(expected.value(1), QStringLiteral("Superblock (67,108,864) @67108864 t22"));

    // Without an answer there is nothing to list.
    volume->layout = nullptr;
    HexEditor::StorageVolume silent(volume.get());
    EXPECT_TRUE(silent.rootRegion().children.isEmpty());
}

// No tool writes a dynamic-disk database: its records are laid out here. An MBR
// partition of type 0x42 marks the disk as dynamic.
struct DynamicDisk {
    static constexpr quint64 kSectors = 16384;
    // The configuration area leaves 384 sectors to the end of the disk, so a record offset up to
    // 383 still lies on it.
    static constexpr quint64 kConfig = 16000;
    QTemporaryDir dir;
    // Initialised from dir, so it must stay declared after it.
    QString path = dir.filePath(QStringLiteral("ldm.img"));

    // klogOffset counts sectors from kConfig, like the other offsets in the records.
    explicit DynamicDisk(quint64 klogOffset)
    {
        // Whatever is not written below stays zero. That includes the private header's copy and
        // the backup TOC block, whose places the tree lists all the same.
        QByteArray bytes(int(kSectors * 512), '\0');
        FsBytes::PutLE(bytes, 446 + 4, 0x42, 1);
        FsBytes::PutLE(bytes, 446 + 8, 63, 4);
        FsBytes::PutLE(bytes, 446 + 12, kSectors - 63, 4);
        FsBytes::PutLE(bytes, 510, 0xAA55, 2);
        const int header = 6 * 512;
        FsBytes::PutText(bytes, header, "PRIVHEAD", 8);
        // The configuration area's start is a disk sector; the two TOC offsets after it are
        // relative to that start, so 2 and 4 mean sectors 16002 and 16004.
        FsBytes::PutBE(bytes, header + 0x12B, kConfig, 8);
        FsBytes::PutBE(bytes, header + 0x13B, 2, 8);
        FsBytes::PutBE(bytes, header + 0x143, 4, 8);
        // Version 2.12 and the byte-sum checksum make the header one the kernel reads.
        FsBytes::PutBE(bytes, header + 12, 2, 2);
        FsBytes::PutBE(bytes, header + 14, 12, 2);
        quint32 sum = 0;
        // The sum covers the first 391 bytes while the checksum's own four bytes are still zero.
        // Header fields must be set before this loop and the sum stored after it, or the two
        // disagree. The quint8 cast keeps bytes from 0x80 up from counting as negative.
        for (int i = 0; i < 391; ++i)
            sum += quint8(bytes[header + i]);
        FsBytes::PutBE(bytes, header + 8, sum, 4);
        const int toc = int(kConfig + 2) * 512;
        FsBytes::PutText(bytes, toc, "TOCBLOCK", 8);
        FsBytes::PutBE(bytes, toc + 0x2E, 17, 8);
        FsBytes::PutBE(bytes, toc + 0x50, klogOffset, 8);
        // The TOC block's 17 puts the VMDB at sector 16017. The 512 stored in it is a distance in
        // bytes, one sector, so the first VBLK block is expected at 16018.
        const int vmdb = int(kConfig + 17) * 512;
        FsBytes::PutText(bytes, vmdb, "VMDB", 4);
        FsBytes::PutBE(bytes, vmdb + 0x0C, 512, 4);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
};

TEST(StorageRegions, DynamicMbrDisk)
{
    EnglishLocale english;
    DynamicDisk image(300);
    ImageDisk disk(image.path);
    ASSERT_NE(disk.device, nullptr);
    ASSERT_TRUE(disk.device->HasLdm());
    HexEditor::StorageDevice storage(disk.device);
    const quint64 config = DynamicDisk::kConfig;
    // The list is not sorted by sector: the log at 16300 comes before the VBLK block at 16018.
    const QStringList expected = {
        place(QStringLiteral("Partition Table (%1)"), 0, 1, true, 0),
        QStringLiteral("--"),
        place(QStringLiteral("LDM Private Header (%1)"), 6, 11, true, 0),
        place(QStringLiteral("LDM Private Header Copy (%1)"), DynamicDisk::kSectors - 1, 11, false, 0),
        place(QStringLiteral("LDM Primary TOC Block (%1)"), config + 2, 12, true, 0),
        place(QStringLiteral("LDM Backup TOC Block (%1)"), config + 4, 12, true, 0),
        place(QStringLiteral("LDM VMDB Block (%1)"), config + 17, 13, true, 0),
        place(QStringLiteral("LDM KLog (%1)"), config + 300, 14, true, 0),
        place(QStringLiteral("LDM First VBLK Block (%1)"), config + 18, 15, true, 0),
    };
    EXPECT_EQ(describe(storage.rootRegion()), expected);

    // A transaction log said to lie past the disk ends the list there.
    DynamicDisk beyond(5000);
    ImageDisk other(beyond.path);
    ASSERT_NE(other.device, nullptr);
    HexEditor::StorageDevice cut(other.device);
    // 16000 + 5000 = 21000 lies past the disk's 16384 sectors. The first seven entries end with
    // the VMDB block; the VBLK block is dropped too, although its own sector is on the disk,
    // because it follows the log.
    EXPECT_EQ(describe(cut.rootRegion()), expected.mid(0, 7));
}

// HFS+ volume header with its catalog's first extent, and the catalog's header
// node, on a memory disk.
struct HfsDisk {
    static constexpr quint64 kFirst = 64;
    static constexpr quint64 kSectors = 2048;
    // Allocation block 10 of 4096 bytes, counted from the volume's start. It must agree with the
    // block size and the extent start written into the header below.
    static constexpr quint64 kCatalogByte = 10 * 4096;
    // Declared before the volume, so that the volume built on its device is destroyed first.
    VolumeFakes::Disk disk;
    std::unique_ptr<FakeVolume> volume;

    explicit HfsDisk(quint32 headerAttributes)
    {
        QByteArray& bytes = disk.image->data;
        // The volume header lies 1024 bytes into the volume. Its fields are big-endian, while the
        // description and the requests further down are little-endian.
        const int header = int(kFirst * 512 + 1024);
        FsBytes::PutText(bytes, header, "H+", 2);
        FsBytes::PutBE(bytes, header + 0x28, 4096, 4);
        FsBytes::PutBE(bytes, header + 0x120, 10, 4);
        const int node = int(kFirst * 512 + kCatalogByte);
        FsBytes::PutBE(bytes, node + 0x22, 516, 2);
        FsBytes::PutBE(bytes, node + 0x34, headerAttributes, 4);
        volume = std::make_unique<FakeVolume>(disk.device, kFirst, kSectors, FsHfsPlus, 3);
        volume->layout = [](const QByteArray& request) {
            if (request.isEmpty()) {
                QByteArray description(100, '\0');
                FsBytes::PutLE(description, 0, 2, 4);
                FsBytes::PutLE(description, 12, 4096, 4);
                FsBytes::PutLE(description, 28, 1234, 4);
                return description;
            }
            // Such a request carries a node number in its next eight bytes: node 3 is answered
            // with 40960 + 3 * 4096 = 53248.
            if (HexEditor::ByteFields::le(request, 0, 4) == 2)
                return layoutReply(7, kCatalogByte + 4096 * HexEditor::ByteFields::le(request, 4, 8));
            return QByteArray();
        };
    }
};

TEST(StorageRegions, HfsPlusCatalogOnlyInVolumeStorages)
{
    EnglishLocale english;
    HfsDisk hfs(0);
    // Offsets count from the volume's start, not from disk sector 64. The copy lies 1024 bytes
    // before the end, at 1047552, which is sector 2046.
    const QStringList headers = {
        QStringLiteral("Volume Header (2) @1024 t6"),
        QStringLiteral("Volume Header Copy (2,046) @%1 t6 copy").arg(HfsDisk::kSectors * 512 - 1024),
    };
    HexEditor::StoragePartition partition(hfs.volume->GetPartition());
    EXPECT_EQ(describe(partition.rootRegion()), headers);

    HexEditor::StorageVolume volume(hfs.volume.get());
    const QStringList catalog = {QStringLiteral("--"), QStringLiteral("Catalog File (80) @40960 t16"),
                                 QStringLiteral("Node No... @0 t0 k4")};
    // The volume storage lists the same two headers and then the catalog, whose first byte 40960
    // is sector 80.
    EXPECT_EQ(describe(volume.rootRegion()), headers + catalog);
    EXPECT_TRUE(volume.isHfsPlus());
    EXPECT_EQ(volume.catalogNodeCount(), 1234u);
    EXPECT_EQ(volume.catalogNodeOffset(3), HfsDisk::kCatalogByte + 3 * 4096);
    EXPECT_EQ(partition.catalogNodeCount(), 0u);
}

}
