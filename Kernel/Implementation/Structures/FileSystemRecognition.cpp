/*
 * Names the file system whose first structure starts a buffer, maps partition type bytes to kinds
 * and back, and works out which cluster sizes a volume may have. DetectFileSystem runs the quick
 * MayHoldFileSystem and then the full tests in a fixed order, where the first match wins; a magic
 * that a full test accepts must therefore be known to the quick one too. The cluster functions
 * that callers use return masks in which bit i stands for clusters of 2^i logical sectors.
 */
#include "FileSystemRecognition.h"

#include "ApfsStructures.h"
#include "ByteReader.h"
#include "FatBootSector.h"
#include "FileSystemChecks.h"
#include "KernelEnums.h"
#include "KernelHelpers.h"
#include "ReFSCheck.h"
#include "ZfsUberblock.h"

#include <cstring>

namespace {

bool IsExFatBootSector(const ByteReader& b)
{
    static const char kName[] = "exfat   ";
    for (quint32 i = 0; i < 8; ++i) {
        // OR with 0x20 folds ASCII capitals to lower case and leaves a space as it is: 'E' is 0x45
        // and becomes 0x65, 'e'.
        if ((b.U8(3 + i) | 0x20) != quint8(kName[i]))
            return false;
    }
    if (!b.Filled(11, 53, 0))
        return false;
    const quint64 volumeLength = b.LE64(72);
    const quint64 fatOffset = b.LE32(80);
    const quint64 fatLength = b.LE32(84);
    const quint64 heapOffset = b.LE32(88);
    const quint64 clusterCount = b.LE32(92);
    const quint32 rootCluster = b.LE32(96);
    const quint32 sectorShift = b.U8(108);
    const quint32 clusterShift = b.U8(109);
    // Positions are in sectors and must run FAT, heap, end of volume without overlap. Holding the
    // heap below volumeLength also keeps the subtraction further down from wrapping.
    if (volumeLength == 0 || fatOffset < 24 || fatOffset + fatLength > heapOffset || heapOffset >= volumeLength)
        return false;
    // Sectors of 512 to 4096 bytes and clusters of at most 2^25 bytes, 32 MiB; this also keeps the
    // shifts below within 64 bits.
    if (sectorShift < 9 || sectorShift > 12 || sectorShift + clusterShift > 25)
        return false;
    if (volumeLength - heapOffset < (clusterCount << clusterShift))
        return false;
    if (clusterCount * 4 > (fatLength << sectorShift))
        return false;
    if (rootCluster < 2 || clusterCount == 0 || rootCluster > clusterCount - 1)
        return false;
    return b.U8(110) != 0;
}

bool IsIso9660Descriptor(const ByteReader& b)
{
    const quint8 type = b.U8(0);
    if ((type != 1 && type != 2) || !b.Equals(1, "CD001", 5) || b.U8(6) != 1)
        return false;
    const quint32 spaceSize = b.LE32(80);
    // ISO 9660 records such numbers in both byte orders side by side, so the two copies must
    // agree.
    if (spaceSize <= 22 || spaceSize != b.BE32(84))
        return false;
    if (b.LE16(128) != 2048 || b.U8(130) != 0x08 || b.U8(131) != 0x00)
        return false;
    if (b.LE32(132) != b.BE32(136))
        return false;
    if (b.U8(156) != 34 || b.U8(157) != 0)
        return false;
    return b.U8(881) == 1 && b.U8(882) == 0;
}

// The magic numbers every check below needs before it looks further: false
// when none is there. A device scan asks about every sector, and nearly all
// of them fail here.
bool MayHoldFileSystem(const quint8* p, quint32 length)
{
    auto at = [p](quint32 offset, const char* text, quint32 size) {
        for (quint32 i = 0; i < size; ++i)
            if (p[offset + i] != quint8(text[i]))
                return false;
        return true;
    };
    // A JFS superblock is the only one that fits in less than a sector.
    if (length < 512)
        return length >= 184 && at(0, "JFS1", 4);
    if (p[510] == 0x55 && p[511] == 0xAA)
        return true; // FAT, exFAT, NTFS
    if (p[0] == 'H' && (p[1] == '+' || p[1] == 'X'))
        return true;
    if (at(0, "XFSB", 4) || at(0, "JFS1", 4) || at(1, "CD001", 5) || at(3, "ReFS", 4) || at(32, "NXSB", 4)
        || at(64, "_BHRfS_M", 8))
        return true;
    if (p[0x38] == 0x53 && p[0x39] == 0xEF)
        return true;
    // A ZFS uberblock's magic, in either byte order.
    static const quint8 kUberblockLE[8] = {0x0C, 0xB1, 0xBA, 0, 0, 0, 0, 0};
    static const quint8 kUberblockBE[8] = {0, 0, 0, 0, 0, 0xBA, 0xB1, 0x0C};
    if (memcmp(p, kUberblockLE, 8) == 0 || memcmp(p, kUberblockBE, 8) == 0)
        return true;
    if (length >= 1376) {
        const quint32 ufs = quint32(p[1372]) | quint32(p[1373]) << 8 | quint32(p[1374]) << 16 | quint32(p[1375]) << 24;
        if (ufs == 0x19540119 || ufs == 0x00011954)
            return true;
    }
    return false;
}

} // namespace

// One call judges one position: an Ext superblock, for instance, is found only when the buffer
// starts 1024 bytes into the volume. IsExFatBootSector and IsIso9660Descriptor have no length test
// of their own and rely on the guards here.
int DetectFileSystem(const void* buffer, quint32 length)
{
    if (!buffer || !MayHoldFileSystem(static_cast<const quint8*>(buffer), length))
        return FsUnknown;
    const ByteReader b(buffer, length);
    if (length >= 512 && b.LE16(510) == 0xAA55) {
        const FatBootSector fat = FAT_DecodeBootSector(buffer, length);
        if (fat.IsValid())
            return fat.kind;
        if (IsExFatBootSector(b))
            return FsExFat;
    }
    if (length >= 2048 && IsIso9660Descriptor(b))
        return FsCdfs;
    if (length >= 512 && ReFS_CheckBootSector(buffer, length))
        return FsReFS;
    if (length >= 1384 && ApFS_CheckContainerSuperblock(buffer, length))
        return FsApfs;

    if (IsNtfsBootSector(buffer, length))
        return FsNtfs;
    if (IsHfsPlusVolumeHeader(buffer, length))
        return FsHfsPlus;
    switch (GetExtSuperblockVersion(buffer, length)) {
    case 2: return FsExt2;
    case 3: return FsExt3;
    case 4: return FsExt4;
    default: break;
    }
    if (IsUfsSuperblock(buffer, length))
        return FsUfs;
    if (IsBtrfsSuperblock(buffer, length))
        return FsBtrfs;
    if (IsXfsSuperblock(buffer, length))
        return FsXfs;
    if (IsJfsSuperblock(buffer, length))
        return FsJfs;
    if (length >= 512 && ZfsUberblock::Parse(buffer, length).valid)
        return FsZfs;
    return FsUnknown;
}

// Several kinds share a type byte and the result names only one of them, so going there and back
// can change the kind: FsXfs gives 0x83, which comes back as FsExt2.
int PartitionTypeToFileSystem(quint8 type)
{
    switch (type) {
    case 0x00: return FsUnallocated;
    case 0x01:
    case 0x04:
    case 0x06:
    case 0x0E: return FsFat;
    case 0x05:
    case 0x0F: return FsExtended;
    case 0x07: return FsNtfs;
    case 0x0B:
    case 0x0C: return FsFat32;
    case 0x82: return FsZfs;
    case 0x83: return FsExt2;
    case 0xA5: return FsUfs;
    case 0xAF: return FsHfsPlus;
    default: return FsUnknown;
    }
}

// Kinds without a case, FsApfs among them, give 0x00, which PartitionTypeToFileSystem reads as
// FsUnallocated.
quint8 FileSystemToPartitionType(int kind)
{
    switch (kind) {
    case FsExtended: return 0x05;
    case FsBsdPartition:
    case FsUfs: return 0xA5;
    case FsFat:
    case FsUdf: return 0x06;
    case FsFat32:
    case FsExFat: return 0x0C;
    case FsNtfs:
    case FsReFS: return 0x07;
    case FsHfsPlus: return 0xAF;
    case FsZfs: return 0x82;
    case FsExt2:
    case FsExt3:
    case FsExt4:
    case FsBtrfs:
    case FsXfs:
    case FsJfs: return 0x83;
    default: return 0x00;
    }
}

namespace {

// Clusters of 2^i sectors for i in 0..7 whose sector-count window holds c.
struct FatWindow {
    quint64 minClusters, minMeta;
    quint64 maxClusters, maxMeta;
    quint64 fixed;
};

// Tries each cluster size against its window, low included and high excluded. For FsFat with 10000
// sectors of 512 bytes, i = 0 spans 4157 to 66077, i = 1 starts at 8242 and i = 2 at 16412, so the
// mask is 0x3: clusters of one or two sectors.
quint32 FatClusterBits(const FatWindow& w, quint64 a, quint64 c)
{
    quint32 bits = 0;
    for (int i = 0; i <= 7; ++i) {
        const quint64 low = (w.minClusters << i) + 2 * (w.minMeta / a) + w.fixed;
        const quint64 high = (w.maxClusters << i) + 2 * (w.maxMeta / a) + w.fixed;
        if (low <= c && c < high)
            bits |= quint32(1) << i;
    }
    return bits;
}

quint32 ExFatClusterBits(quint64 a, quint64 c)
{
    quint32 bits = 0;
    for (int i = 0; (a << i) <= 32u * 1024 * 1024; ++i) {
        const quint64 g = i < 4 ? 24 : (i == 4 ? 32 : quint64(1) << i);
        const quint64 low = (quint64(7) << i) + 35 / a + g + 1;
        const quint64 high = (quint64(4294967285u) << i) + quint64(17179869147u) / a + g + 1;
        if (low <= c && c < high)
            bits |= quint32(1) << i;
    }
    return bits;
}

// Set of clusters by byte size (bit k: 512 * 2^k bytes) for the volume size.
quint32 NtfsClusterBytesSet(quint64 c, int d)
{
    if (c < 16127)
        return 0;
    // The largest size moves with the sector size: d = 9 gives 0x7FF, 512 bytes to 512 KiB, and d
    // = 12 gives 0x1FFF, up to 2 MiB.
    if (c < 32768)
        return (0x3FFFu >> (12 - d)) & 0x1FFF;
    if (c < 65536)
        return (0x7FFFu >> (12 - d)) & 0x1FFF;
    struct Step { quint64 upTo; quint32 set; };
    // The limits ascend and the first one not below c decides, so the order must stay. Each later
    // row drops the smallest cluster size still left.
    static const Step kSteps[] = {
        {0x300000000, 0x1FFF}, {0x400000000, 0x1FFE}, {0x8000000000, 0x1FFC}, {0x100000000000, 0x1FF8},
        {0x1000000000000, 0x1FF0}, {0x10000000000000, 0x1FE0}, {0x100000000000000, 0x1FC0},
        {0x7FFFFFFFFFFFFFFF, 0x1F80},
    };
    for (const Step& step : kSteps) {
        if (c <= step.upTo)
            return step.set;
    }
    return 0;
}

quint32 NtfsClusterBits(quint32 logical, quint32 physical, quint64 c)
{
    const int d = GetLog2(logical);
    const int e = GetLog2(physical);
    quint32 m = NtfsClusterBytesSet(c, d);
    // Clusters smaller than a physical sector are not offered.
    m &= ~((quint32(1) << (e - d)) - 1);
    // Up to here bit k meant 512 * 2^k bytes; the shift makes it count sectors. With 4096-byte
    // sectors, bit 3 moves to bit 0, one sector per cluster.
    return m >> (d - 9);
}

} // namespace

quint32 GetValidClusterSizesEx(int code, quint32 logicalSectorSize, quint32 physicalSectorSize, quint64 totalSectors)
{
    // A physical size below the logical one would make the shift by e - d negative in
    // NtfsClusterBits.
    if (!FAT_IsSectorSize(logicalSectorSize) || !FAT_IsSectorSize(physicalSectorSize)
        || physicalSectorSize < logicalSectorSize)
        return 0;
    const quint64 a = logicalSectorSize;
    const quint64 c = totalSectors;
    switch (code) {
    case kClusterRuleFat12: return FatClusterBits({1, 3, 4085, 6129, 17}, a, c);
    case FsFat: return FatClusterBits({4085, 8173, 65525, 131053, 42}, a, c);
    case FsFat32: return FatClusterBits({65525, 262107, 268435445, 1073741787, 34}, a, c);
    case FsExFat: return ExFatClusterBits(a, c);
    case FsNtfs: return NtfsClusterBits(logicalSectorSize, physicalSectorSize, c);
    case FsHfsPlus:
    case FsExt2:
    case FsExt3:
    // Bits 0 to 3: clusters of 1, 2, 4 or 8 sectors, whatever the volume size.
    case FsExt4: return 15;
    // A sector count that is a power of two is its own mask: with 512-byte sectors, 128 | 8 sets
    // bits 7 and 3, for 64 KiB and 4 KiB clusters.
    case FsReFS: return quint32((65536 / a) | (4096 / a));
    case kClusterRuleReFS64K: return quint32(65536 / a);
    default: return 0;
    }
}

quint32 GetValidClusterSizes(int code, quint32 sectorSize, quint64 totalSectors)
{
    return GetValidClusterSizesEx(code, sectorSize, sectorSize, totalSectors);
}
