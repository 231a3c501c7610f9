// DetectFileSystem on synthesized structures, the ReFS and APFS checks, the MBR
// type mappings and the cluster-size rules.

#include "FileSystemFixtures.h"

#include "FileSystemRecognition.h"
#include "KernelEnums.h"
#include "Structures/ApfsStructures.h"
#include "Structures/ReFSCheck.h"

#include <gtest/gtest.h>

#include <functional>

using namespace FsBytes;

namespace {

using Mutation = std::function<void(QByteArray&)>;

// One way to alter a valid structure and the verdict expected afterwards. The FAT, exFAT and ISO
// tests loop over tables of these. The text is printed on a mismatch, so it has to identify the
// row.
struct DetectCase {
    const char* what;
    Mutation change;
    int kind;
};

// A negative length stands for the whole array; 511 on a 512-byte sector shows the detector a
// truncated read. The length is not checked against the array, so it must not exceed b.size().
int Detect(const QByteArray& b, int length = -1)
{
    return DetectFileSystem(b.constData(), quint32(length < 0 ? b.size() : length));
}

// 512-byte sectors, 4 per cluster, one reserved sector, two FATs of 20 sectors.
QByteArray Fat16BootSector()
{
    // The metadata takes 1 + 2 * 20 + 512 * 32 / 512 = 73 sectors, the bound that the last two
    // rows of the FAT table sit on, and leaves (20000 - 73) / 4 = 4981 clusters. A change to the
    // reserved, FAT or root fields here moves that bound.
    QByteArray b(512, '\0');
    PutLE(b, 11, 512, 2);
    b[13] = 4;
    PutLE(b, 14, 1, 2);
    b[16] = 2;
    PutLE(b, 17, 512, 2);
    PutLE(b, 19, 20000, 2);
    PutLE(b, 22, 20, 2);
    PutLE(b, 510, 0xAA55, 2);
    return b;
}

// Two FATs of 128 sectors follow 32 reserved ones, so data starts at sector 288 and holds (131072
// - 288) / 8 = 16348 clusters. Numbering starts at 2, which makes 16349 the last one a root
// directory can have. The root entry count and the 16-bit total stay zero, as FAT32 needs.
QByteArray Fat32BootSector()
{
    QByteArray b(512, '\0');
    PutLE(b, 11, 512, 2);
    b[13] = 8;
    PutLE(b, 14, 32, 2);
    b[16] = 2;
    PutLE(b, 32, 131072, 4);
    PutLE(b, 36, 128, 4);
    PutLE(b, 44, 2, 4);
    PutLE(b, 48, 1, 2);
    PutLE(b, 50, 6, 2);
    PutLE(b, 510, 0xAA55, 2);
    return b;
}

// 8 MiB: FAT at 128, heap at 256, 2016 clusters of 8 sectors.
QByteArray ExFatBootSector(const char* name = "EXFAT   ")
{
    // 256 + 2016 * 8 = 16384, so the heap ends exactly at the end of the volume, and the FAT, 128
    // + 128, ends exactly where the heap starts. With no slack on either side, one more FAT sector
    // or one more cluster breaks a rule.
    QByteArray b(512, '\0');
    PutText(b, 3, name, 8);
    PutLE(b, 72, 16384, 8);
    PutLE(b, 80, 128, 4);
    PutLE(b, 84, 128, 4);
    PutLE(b, 88, 256, 4);
    PutLE(b, 92, 2016, 4);
    PutLE(b, 96, 4, 4);
    b[108] = 9;
    b[109] = 3;
    b[110] = 1;
    PutLE(b, 510, 0xAA55, 2);
    return b;
}

// ISO 9660 stores the volume, block and path table sizes twice, little-endian and then big-endian,
// so each is written by a PutLE and a PutBE. Changing one copy alone makes the descriptor
// contradict itself.
QByteArray IsoDescriptor(quint8 type)
{
    QByteArray b(2048, '\0');
    b[0] = char(type);
    PutText(b, 1, "CD001", 5);
    b[6] = 1;
    PutLE(b, 80, 1000, 4);
    PutBE(b, 84, 1000, 4);
    PutLE(b, 128, 2048, 2);
    PutBE(b, 130, 2048, 2);
    PutLE(b, 132, 10, 4);
    PutBE(b, 136, 10, 4);
    b[156] = 34;
    b[881] = 1;
    return b;
}

TEST(FileSystemRecognition, FatBootSectors)
{
    // The last two rows bracket the 73 metadata sectors: 73 leaves no data, 74 leaves one sector,
    // which is less than a cluster of 4 and still accepted. 500 root entries take 16000 bytes, or
    // 31.25 sectors. Both totals may be set only when they agree.
    const DetectCase cases[] = {
        {"FAT16", [](QByteArray&) {}, FsFat},
        {"only the 32-bit total", [](QByteArray& b) { PutLE(b, 19, 0, 2); PutLE(b, 32, 20000, 4); }, FsFat},
        {"both totals, equal", [](QByteArray& b) { PutLE(b, 32, 20000, 4); }, FsFat},
        {"both totals, different", [](QByteArray& b) { PutLE(b, 19, 1000, 2); PutLE(b, 32, 2000, 4); }, FsUnknown},
        {"no boot signature", [](QByteArray& b) { PutLE(b, 510, 0, 2); }, FsUnknown},
        {"3 sectors per cluster", [](QByteArray& b) { b[13] = 3; }, FsUnknown},
        {"17 FATs", [](QByteArray& b) { b[16] = 17; }, FsUnknown},
        {"root entries not filling sectors", [](QByteArray& b) { PutLE(b, 17, 500, 2); }, FsUnknown},
        {"total inside the metadata", [](QByteArray& b) { PutLE(b, 19, 73, 2); }, FsUnknown},
        {"total just past the metadata", [](QByteArray& b) { PutLE(b, 19, 74, 2); }, FsFat},
    };
    for (const DetectCase& c : cases) {
        QByteArray b = Fat16BootSector();
        c.change(b);
        EXPECT_EQ(Detect(b), c.kind) << c.what;
    }
    EXPECT_EQ(Detect(Fat16BootSector(), 511), FsUnknown);
}

TEST(FileSystemRecognition, Fat32BootSectors)
{
    // The flags at 40 name the active FAT in their low bits, counted from 0: 0x81 picks the second
    // of two, 0x82 a third that is not there. Sectors 0 to 31 are reserved, so a backup at 32
    // would lie in the first FAT.
    const DetectCase cases[] = {
        {"FAT32", [](QByteArray&) {}, FsFat32},
        {"root cluster 1", [](QByteArray& b) { PutLE(b, 44, 1, 4); }, FsUnknown},
        {"root entries set", [](QByteArray& b) { PutLE(b, 17, 512, 2); }, FsUnknown},
        {"16-bit total set", [](QByteArray& b) { PutLE(b, 19, 2880, 2); }, FsUnknown},
        {"active FAT beyond the FATs", [](QByteArray& b) { PutLE(b, 40, 0x82, 2); }, FsUnknown},
        {"active FAT 1 of 2", [](QByteArray& b) { PutLE(b, 40, 0x81, 2); }, FsFat32},
        {"backup at the reserved end", [](QByteArray& b) { PutLE(b, 50, 32, 2); }, FsUnknown},
        {"FSInfo after the backup", [](QByteArray& b) { PutLE(b, 48, 7, 2); }, FsUnknown},
        {"no backup, FSInfo inside", [](QByteArray& b) { PutLE(b, 50, 0, 2); }, FsFat32},
        {"root cluster past the end", [](QByteArray& b) { PutLE(b, 44, 16350, 4); }, FsUnknown},
        {"root cluster last", [](QByteArray& b) { PutLE(b, 44, 16349, 4); }, FsFat32},
        // Two FATs of 2^31 sectors wrap to 0 in 32 bits.
        {"FAT size that wraps", [](QByteArray& b) { PutLE(b, 36, 0x80000000, 4); }, FsUnknown},
    };
    for (const DetectCase& c : cases) {
        QByteArray b = Fat32BootSector();
        c.change(b);
        EXPECT_EQ(Detect(b), c.kind) << c.what;
    }
}

TEST(FileSystemRecognition, ExFatBootSectors)
{
    // A FAT at 23 starts inside the 24 sectors of the main and backup boot regions, though it
    // still ends before the heap. Byte 63 is the last one of the zero area. Shifts of 9 and 17 add
    // up to 26, one above the limit.
    const DetectCase cases[] = {
        {"exFAT", [](QByteArray&) {}, FsExFat},
        {"name in mixed case", [](QByteArray& b) { PutText(b, 3, "ExFaT   ", 8); }, FsExFat},
        {"other name", [](QByteArray& b) { PutText(b, 3, "EXFAT2  ", 8); }, FsUnknown},
        {"byte set in the zero area", [](QByteArray& b) { b[63] = 1; }, FsUnknown},
        {"FAT inside the boot region", [](QByteArray& b) { PutLE(b, 80, 23, 4); }, FsUnknown},
        {"FAT over the heap", [](QByteArray& b) { PutLE(b, 84, 129, 4); }, FsUnknown},
        {"more clusters than the volume holds", [](QByteArray& b) { PutLE(b, 92, 2017, 4); }, FsUnknown},
        {"root cluster at the cluster count", [](QByteArray& b) { PutLE(b, 96, 2016, 4); }, FsUnknown},
        {"root cluster 1", [](QByteArray& b) { PutLE(b, 96, 1, 4); }, FsUnknown},
        {"8 KiB sectors", [](QByteArray& b) { b[108] = 13; }, FsUnknown},
        {"shifts above 25", [](QByteArray& b) { b[109] = 17; }, FsUnknown},
        {"no FATs", [](QByteArray& b) { b[110] = 0; }, FsUnknown},
    };
    for (const DetectCase& c : cases) {
        QByteArray b = ExFatBootSector();
        c.change(b);
        EXPECT_EQ(Detect(b), c.kind) << c.what;
    }
}

TEST(FileSystemRecognition, Iso9660Descriptors)
{
    // The rows for 22 blocks and 512-byte blocks change both copies of the number. With only one
    // changed, the copies would differ and the row would be refused for that, leaving the rule on
    // the value untested.
    const DetectCase cases[] = {
        {"primary", [](QByteArray&) {}, FsCdfs},
        {"supplementary", [](QByteArray& b) { b[0] = 2; }, FsCdfs},
        {"set terminator", [](QByteArray& b) { b[0] = char(255); }, FsUnknown},
        {"boot record", [](QByteArray& b) { b[0] = 0; }, FsUnknown},
        {"size copies differ", [](QByteArray& b) { PutBE(b, 84, 1001, 4); }, FsUnknown},
        {"22 blocks", [](QByteArray& b) { PutLE(b, 80, 22, 4); PutBE(b, 84, 22, 4); }, FsUnknown},
        {"512-byte blocks", [](QByteArray& b) { PutLE(b, 128, 512, 2); PutBE(b, 130, 512, 2); }, FsUnknown},
        {"root record of 33 bytes", [](QByteArray& b) { b[156] = 33; }, FsUnknown},
        {"file structure version 2", [](QByteArray& b) { b[881] = 2; }, FsUnknown},
    };
    for (const DetectCase& c : cases) {
        QByteArray b = IsoDescriptor(1);
        c.change(b);
        EXPECT_EQ(Detect(b), c.kind) << c.what;
    }
    EXPECT_EQ(Detect(IsoDescriptor(1), 2047), FsUnknown);
}

// Version 3 with 4 KiB clusters; the checksum is sealed last.
QByteArray ReFSBootSector(quint8 version, quint32 bytesPerSector, quint32 sectorsPerCluster)
{
    // The cluster size is the product of the last two arguments, 512 * 8 = 4 KiB for instance. The
    // 1 << 20 sectors are a multiple of every power of two used per cluster below, so the count
    // stays on the cluster grid until a row changes it.
    QByteArray b(512, '\0');
    PutText(b, 0, "\xEB\x76\x90", 3);
    PutText(b, 3, "ReFS\0\0\0\0", 8);
    PutText(b, 16, "FSRS", 4);
    PutLE(b, 20, 512, 2);
    PutLE(b, 24, 1 << 20, 8);
    PutLE(b, 32, bytesPerSector, 4);
    PutLE(b, 36, sectorsPerCluster, 4);
    b[40] = char(version);
    b[41] = 4;
    PutLE(b, 48, 0x1122334455667788, 8);
    return b;
}

// Has to run after the last change to the sector. Without it an altered row would be refused for
// its checksum, and the rule it is meant for would go untested. The field at 22 is still zero when
// the sum is taken.
void SealReFS(QByteArray& b)
{
    PutLE(b, 22, ReFS_BootSectorChecksum(b.constData(), 512), 2);
}

TEST(FileSystemRecognition, ReFSBootSector)
{
    struct Case { const char* what; quint8 version; quint32 sectorSize, perCluster; Mutation change; bool valid; };
    const Mutation none = [](QByteArray&) {};
    // Version 1 passes with 64 KiB clusters only, version 3 with 4 or 64 KiB. The row with 256
    // sectors per cluster uses 256-byte sectors, so 256 * 256 = 64 KiB suits version 1 and the
    // refusal has to come from the sector size or the count.
    const Case cases[] = {
        {"v3, 4 KiB clusters", 3, 512, 8, none, true},
        {"v3, 64 KiB clusters", 3, 4096, 16, none, true},
        {"v1, 64 KiB clusters", 1, 512, 128, none, true},
        {"v1, 4 KiB clusters", 1, 4096, 1, none, false},
        {"v3, 8 KiB clusters", 3, 512, 16, none, false},
        {"v2", 2, 512, 8, none, false},
        {"8 KiB sectors", 3, 8192, 1, none, false},
        {"3 sectors per cluster", 3, 512, 3, none, false},
        {"256 sectors per cluster", 1, 256, 256, none, false},
        {"sector count off the cluster grid", 3, 512, 8, [](QByteArray& b) { PutLE(b, 24, (1 << 20) + 4, 8); }, false},
        {"no sectors", 3, 512, 8, [](QByteArray& b) { PutLE(b, 24, 0, 8); }, false},
        {"other name", 3, 512, 8, [](QByteArray& b) { PutText(b, 3, "ReFS2\0\0\0", 8); }, false},
        {"no FSRS", 3, 512, 8, [](QByteArray& b) { PutText(b, 16, "FSRT", 4); }, false},
        {"structure length 256", 3, 512, 8, [](QByteArray& b) { PutLE(b, 20, 256, 2); }, false},
    };
    for (const Case& c : cases) {
        QByteArray b = ReFSBootSector(c.version, c.sectorSize, c.perCluster);
        c.change(b);
        SealReFS(b);
        EXPECT_EQ(ReFS_CheckBootSector(b.constData(), 512), c.valid) << c.what;
        EXPECT_EQ(Detect(b), c.valid ? FsReFS : FsUnknown) << c.what;
    }

    QByteArray b = ReFSBootSector(3, 512, 8);
    SealReFS(b);
    EXPECT_FALSE(ReFS_CheckBootSector(b.constData(), 511));
    EXPECT_FALSE(ReFS_CheckBootSector(nullptr, 512));
    // The jump instruction is outside the checksum; any other byte is inside.
    b[0] = char(0xE9);
    // The sector is not sealed again between these changes. The new jump byte leaves the stored
    // checksum fitting, while one flipped bit in the last byte, which no other field uses, can be
    // noticed by the checksum alone.
    EXPECT_TRUE(ReFS_CheckBootSector(b.constData(), 512));
    b[511] = char(b[511] ^ 1);
    EXPECT_FALSE(ReFS_CheckBootSector(b.constData(), 512));
}

// Block 0 is this superblock, blocks 1 to 8 hold the checkpoint descriptors, 9 to 60 the
// checkpoint data, and the object map is at 100, all below the 4096 blocks declared. The array is
// exactly one block long, so its size agrees with the field at 36.
QByteArray ApfsSuperblock(quint32 blockSize)
{
    QByteArray b(int(blockSize), '\0');
    PutLE(b, 8, 1, 8);
    PutLE(b, 24, 0x80000001, 4);
    PutText(b, 32, "NXSB", 4);
    PutLE(b, 36, blockSize, 4);
    PutLE(b, 40, 4096, 8);
    PutLE(b, 16, 1, 8);
    PutLE(b, 104, 8, 4);
    PutLE(b, 108, 52, 4);
    PutLE(b, 112, 1, 8);
    PutLE(b, 120, 9, 8);
    PutLE(b, 160, 100, 8);
    PutLE(b, 180, 1, 4);
    return b;
}

void SealApfs(QByteArray& b)
{
    PutLE(b, 0, ApFS_ObjectChecksum(b.constData(), quint32(b.size())), 8);
}

TEST(FileSystemRecognition, ApfsContainerSuperblock)
{
    struct Case { const char* what; quint32 blockSize; Mutation change; bool valid; };
    const Mutation none = [](QByteArray&) {};
    // A descriptor area of 8 blocks at 4090 would end at 4098, past the 4096 blocks. 255 blocks of
    // 4 KiB are 1044480 bytes, just below 1 MiB. Bit 0x2 passes beside 0x100 but not beside 0x1,
    // so the incompatible features are judged by their combination.
    const Case cases[] = {
        {"4 KiB blocks", 4096, none, true},
        {"64 KiB blocks", 65536, none, true},
        {"2 KiB blocks", 2048, none, false},
        {"no blocks", 4096, [](QByteArray& b) { PutLE(b, 40, 0, 8); }, false},
        {"no checkpoint descriptor blocks", 4096, [](QByteArray& b) { PutLE(b, 104, 0, 4); }, false},
        {"no checkpoint data blocks", 4096, [](QByteArray& b) { PutLE(b, 108, 0, 4); }, false},
        {"other magic", 4096, [](QByteArray& b) { PutText(b, 32, "APSB", 4); }, false},
        {"descriptor length flag", 4096, [](QByteArray& b) { PutLE(b, 104, 0x80000008, 4); }, false},
        {"descriptor area past the end", 4096, [](QByteArray& b) { PutLE(b, 112, 4090, 8); }, false},
        {"no object map", 4096, [](QByteArray& b) { PutLE(b, 160, 0, 8); }, false},
        {"101 volumes", 4096, [](QByteArray& b) { PutLE(b, 180, 101, 4); }, false},
        {"physical object", 4096, [](QByteArray& b) { PutLE(b, 24, 0x40000001, 4); }, false},
        {"smaller than 1 MiB", 4096, [](QByteArray& b) { PutLE(b, 40, 255, 8); }, false},
        {"incompatible 0x100", 4096, [](QByteArray& b) { PutLE(b, 64, 0x100, 8); }, true},
        {"incompatible 0x102", 4096, [](QByteArray& b) { PutLE(b, 64, 0x102, 8); }, true},
        {"incompatible 0x1000 without 0x2", 4096, [](QByteArray& b) { PutLE(b, 64, 0x1000, 8); }, true},
        {"incompatible 0x2 with 0x1", 4096, [](QByteArray& b) { PutLE(b, 64, 0x3, 8); }, false},
        {"read-only compatible features", 4096, [](QByteArray& b) { PutLE(b, 56, 1, 8); }, false},
    };
    for (const Case& c : cases) {
        QByteArray b = ApfsSuperblock(c.blockSize);
        c.change(b);
        SealApfs(b);
        EXPECT_EQ(ApFS_CheckContainerSuperblock(b.constData(), quint32(b.size())), c.valid) << c.what;
        EXPECT_EQ(Detect(b), c.valid ? FsApfs : FsUnknown) << c.what;
    }

    QByteArray b = ApfsSuperblock(4096);
    SealApfs(b);
    // A byte anywhere in the block breaks the checksum.
    QByteArray broken = b;
    broken[4000] = 1;
    EXPECT_FALSE(ApFS_CheckContainerSuperblock(broken.constData(), 4096));
    // The head of a block whose tail is zero checks as the whole block; a
    // tail that is not zero is missed and fails.
    EXPECT_TRUE(ApFS_CheckContainerSuperblock(b.constData(), 1384));
    // Sealed with the byte already set, so the full block has a matching checksum. Only the sum
    // that takes everything past the first 1384 bytes as zero comes out different.
    QByteArray tail = ApfsSuperblock(4096);
    tail[4000] = 1;
    SealApfs(tail);
    EXPECT_FALSE(ApFS_CheckContainerSuperblock(tail.constData(), 1384));
    EXPECT_EQ(Detect(b, 1383), FsUnknown);
    // A declared 128 KiB block fails even with the bytes there.
    QByteArray large(131072, '\0');
    // The order matters: copy the valid head, declare the new size, then seal the whole. The
    // checksum and the buffer length then fit the declared size, which leaves the size itself,
    // twice the 64 KiB accepted above, as the ground for refusal.
    large.replace(0, 4096, b);
    PutLE(large, 36, 131072, 4);
    PutLE(large, 0, ApFS_ObjectChecksum(large.constData(), 131072), 8);
    EXPECT_FALSE(ApFS_CheckContainerSuperblock(large.constData(), 131072));
}

TEST(FileSystemRecognition, NothingMatches)
{
    EXPECT_EQ(DetectFileSystem(nullptr, 4096), FsUnknown);
    EXPECT_EQ(Detect(QByteArray(4096, '\0')), FsUnknown);
    EXPECT_EQ(Detect(QByteArray()), FsUnknown);
    // The signature alone leaves the sector size, cluster size and FAT count at zero. That has to
    // end in a refusal, not in a division by one of them.
    QByteArray signatureOnly(512, '\0');
    PutLE(signatureOnly, 510, 0xAA55, 2);
    EXPECT_EQ(Detect(signatureOnly), FsUnknown);
}

TEST(FileSystemRecognition, PartitionTypeMappings)
{
    const QMap<int, int> toKind = {
        {0x00, FsUnallocated}, {0x01, FsFat}, {0x04, FsFat}, {0x06, FsFat}, {0x0E, FsFat}, {0x05, FsExtended},
        {0x0F, FsExtended}, {0x07, FsNtfs}, {0x0B, FsFat32}, {0x0C, FsFat32}, {0x82, FsZfs}, {0x83, FsExt2},
        {0xA5, FsUfs}, {0xAF, FsHfsPlus},
    };
    for (int type = 0; type < 256; ++type)
        EXPECT_EQ(PartitionTypeToFileSystem(quint8(type)), toKind.value(type, FsUnknown)) << std::hex << type;

    // This is not the inverse of the table above. exFAT is written as 0x0C, which reads back as
    // FAT32, ReFS as 0x07, which reads back as NTFS, and ext4 as 0x83, which reads back as ext2.
    // The kind of a volume cannot be recovered from its type byte.
    const QMap<int, int> toType = {
        {FsExtended, 0x05}, {FsBsdPartition, 0xA5}, {FsUfs, 0xA5}, {FsFat, 0x06}, {FsUdf, 0x06}, {FsFat32, 0x0C},
        {FsExFat, 0x0C}, {FsNtfs, 0x07}, {FsReFS, 0x07}, {FsHfsPlus, 0xAF}, {FsZfs, 0x82}, {FsExt2, 0x83},
        {FsExt3, 0x83}, {FsExt4, 0x83}, {FsBtrfs, 0x83}, {FsXfs, 0x83}, {FsJfs, 0x83},
    };
    // Starts below zero so that a negative kind is covered too; it and the kinds left out of the
    // table have to give 0.
    for (int kind = -1; kind <= 30; ++kind)
        EXPECT_EQ(FileSystemToPartitionType(kind), toType.value(kind, 0)) << kind;
}

// The result is a bit mask in which bit n stands for clusters of 2^n sectors. 0xFF therefore means
// 1 to 128 sectors, and 0 means that no cluster size fits the volume.
TEST(FileSystemRecognition, ClusterSizesFollowTheFatTypes)
{
    // A 1.44 MB floppy holds a FAT12 volume with any cluster size, no FAT16/32.
    EXPECT_EQ(GetValidClusterSizes(kClusterRuleFat12, 512, 2880), 0xFFu);
    EXPECT_EQ(GetValidClusterSizes(FsFat, 512, 2880), 0u);
    EXPECT_EQ(GetValidClusterSizes(FsFat32, 512, 65000), 0u);
    EXPECT_NE(GetValidClusterSizes(FsFat, 512, 65000), 0u);
    // 4085 clusters of one sector plus the FAT16 metadata is the smallest FAT16.
    EXPECT_EQ(GetValidClusterSizes(FsFat, 512, 4085 + 2 * (8173 / 512) + 42) & 1, 1u);
    // 8173 / 512 is 15 in integers, so the metadata is 2 * 15 + 42 = 72 sectors and the smallest
    // volume has 4157. With 4156 only 4084 clusters remain. The & 1 looks at one-sector clusters
    // alone.
    EXPECT_EQ(GetValidClusterSizes(FsFat, 512, 4085 + 2 * (8173 / 512) + 41) & 1, 0u);
    // Only 8 bits for FAT; 256 GiB of 512-byte sectors would need more than
    // 268435445 one-sector clusters, 32 GiB would not.
    EXPECT_EQ(GetValidClusterSizes(FsFat32, 512, quint64(64) << 20), 0xFFu);
    // 2^29 sectors rule out bit 0. Two-sector clusters would number 2^28 = 268435456, also above
    // the limit, if the FATs were not taken off first; the space they use brings the count below
    // it, so bit 1 stays.
    const quint32 fat32 = GetValidClusterSizes(FsFat32, 512, quint64(512) << 20);
    EXPECT_EQ(fat32, 0xFEu);
}

TEST(FileSystemRecognition, ClusterSizesOfOtherFamilies)
{
    // exFAT clusters end at 32 MiB.
    const quint32 exfat512 = GetValidClusterSizes(FsExFat, 512, quint64(1) << 30);
    EXPECT_TRUE(exfat512 & (1u << 16));
    EXPECT_EQ(exfat512 >> 17, 0u);
    EXPECT_EQ(GetValidClusterSizes(FsExFat, 4096, quint64(1) << 30) >> 14, 0u);
    EXPECT_EQ(GetValidClusterSizes(FsExFat, 512, 31), 0u);
    EXPECT_EQ(GetValidClusterSizes(FsExFat, 512, 32), 1u);

    // The largest cluster grows with the volume: 16127 sectors allow up to bit 10 (512 KiB), 40000
    // up to bit 11 (1 MiB) and 2^31 up to bit 12 (2 MiB). With 4096-byte sectors 2 MiB is bit 9,
    // hence 0x3FF.
    EXPECT_EQ(GetValidClusterSizes(FsNtfs, 512, 16126), 0u);
    EXPECT_EQ(GetValidClusterSizes(FsNtfs, 512, 16127), 0x7FFu);
    EXPECT_EQ(GetValidClusterSizes(FsNtfs, 512, 40000), 0xFFFu);
    EXPECT_EQ(GetValidClusterSizes(FsNtfs, 512, quint64(1) << 31), 0x1FFFu);
    EXPECT_EQ(GetValidClusterSizes(FsNtfs, 4096, quint64(1) << 31), 0x3FFu);
    EXPECT_EQ(GetValidClusterSizes(FsNtfs, 512, quint64(0x400000000)), 0x1FFEu);
    // Even 4096-sector clusters would number about 2^52 here, so no size is left. Sums this close
    // to the top of 64 bits must not wrap round and look like a small volume.
    EXPECT_EQ(GetValidClusterSizes(FsNtfs, 512, ~quint64(0)), 0u);
    // 4 KiB physical sectors: no cluster below 4 KiB.
    const quint32 advanced = GetValidClusterSizesEx(FsNtfs, 512, 4096, quint64(1) << 31);
    EXPECT_EQ(advanced, 0x1FF8u);
    EXPECT_EQ(GetValidClusterSizesEx(FsNtfs, 4096, 512, quint64(1) << 31), 0u);

    // The masks hold just 4 and 64 KiB: bits 3 and 7 with 512-byte sectors, bits 0 and 4 with
    // 4096-byte ones. The 64 KiB rule keeps bit 7 alone.
    EXPECT_EQ(GetValidClusterSizes(FsReFS, 512, 1 << 24), 0x88u);
    EXPECT_EQ(GetValidClusterSizes(FsReFS, 4096, 1 << 24), 0x11u);
    EXPECT_EQ(GetValidClusterSizes(kClusterRuleReFS64K, 512, 1 << 24), 0x80u);
    for (int kind : {FsHfsPlus, FsExt2, FsExt3, FsExt4})
        EXPECT_EQ(GetValidClusterSizes(kind, 512, 1 << 20), 15u) << kind;
    // The casts give the braced list a single element type, which it could not deduce from
    // enumerators mixed with a plain 0.
    for (int kind : {int(FsUdf), int(FsXfs), int(FsApfs), int(FsUnknown), 0})
        EXPECT_EQ(GetValidClusterSizes(kind, 512, 1 << 20), 0u) << kind;
    // 8192 is above the largest sector size accepted and 500 is not a power of two; either one
    // empties the mask whatever the volume size.
    for (int code : {kClusterRuleFat12, int(FsFat), int(FsFat32), int(FsExFat), int(FsNtfs), int(FsExt4)}) {
        EXPECT_EQ(GetValidClusterSizes(code, 8192, 1 << 20), 0u) << code;
        EXPECT_EQ(GetValidClusterSizes(code, 500, 1 << 20), 0u) << code;
    }
}

} // namespace
