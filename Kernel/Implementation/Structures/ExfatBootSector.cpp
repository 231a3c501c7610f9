#include "ExfatBootSector.h"

#include "ByteReader.h"
#include "FileSystemRecognition.h"
#include "KernelEnums.h"

#include <QDateTime>

#include <cstring>

ExfatBootSector EXFAT_DecodeBootSector(const char* sector, int length)
{
    const ByteReader r(sector, size_t(qMax(length, 0)));
    ExfatBootSector b;
    b.partitionOffset = r.LE64(64);
    b.volumeLength = r.LE64(72);
    b.fatOffset = r.LE32(80);
    b.fatLength = r.LE32(84);
    b.heapOffset = r.LE32(88);
    b.clusterCount = r.LE32(92);
    b.rootCluster = r.LE32(96);
    b.serialNumber = r.LE32(100);
    b.revision = r.LE16(104);
    b.volumeFlags = r.LE16(106);
    b.sectorShift = r.U8(108);
    b.clusterShift = r.U8(109);
    b.fatCount = r.U8(110);
    return b;
}

const char* EXFAT_BootSectorFault(const ExfatBootSector& b)
{
    if (b.sectorShift < 9 || b.sectorShift > 12)
        return "BytesPerSectorShift";
    if (b.clusterShift > 25 - b.sectorShift)
        return "SectorsPerClusterShift";
    if (b.fatCount != 1 && b.fatCount != 2)
        return "NumberOfFats";
    if (b.fatOffset < 24 || b.fatLength == 0)
        return "FatOffset";
    if ((quint64(b.clusterCount) + 2) * 4 > (quint64(b.fatLength) << b.sectorShift))
        return "FatLength";
    const quint64 fatsEnd = b.fatOffset + quint64(b.fatLength) * b.fatCount;
    if (b.heapOffset < fatsEnd)
        return "ClusterHeapOffset";
    if (b.clusterCount == 0 || b.clusterCount > 0xFFFFFFF5u
        || b.heapOffset + (quint64(b.clusterCount) << b.clusterShift) > b.volumeLength)
        return "ClusterCount";
    if (b.rootCluster < 2 || b.rootCluster > quint64(b.clusterCount) + 1)
        return "FirstClusterOfRootDirectory";
    return "";
}

bool EXFAT_BootFieldsMatch(const char* a, const char* b)
{
    static const int ranges[][2] = {{3, 8},  {64, 8},  {72, 8},  {80, 4},  {84, 4},  {88, 4},  {92, 4}, {96, 4},
                                    {100, 4}, {104, 2}, {106, 2}, {108, 1}, {109, 1}, {110, 1}, {510, 2}};
    for (const auto& range : ranges)
        if (memcmp(a + range[0], b + range[0], size_t(range[1])) != 0)
            return false;
    return true;
}

namespace {

// The up-case table a formatter writes: the compressed table of the format.
constexpr quint32 kFormatUpcaseBytes = 5836;
constexpr int kBootCodeOffset = 120;

void PutLE(char* at, quint64 value, int size)
{
    for (int i = 0; i < size; ++i)
        at[i] = char(quint8(value >> (8 * i)));
}

// Real-mode code the BIOS runs at 0:7C00 when the volume is booted: it prints
// the message through the video services, waits for a key and asks the BIOS
// to boot again.
void PutBootCode(char* sector)
{
    static const char kMessage[] =
        "\r\nNon system disk. Please change bootable device and press any key to reboot...\r\n";
    constexpr int kMessageOffset = kBootCodeOffset + 28;
    static const quint8 kCode[] = {
        0x31, 0xC0,                                  // xor ax, ax
        0x8E, 0xD8,                                  // mov ds, ax
        0xBE, quint8(0x7C00 + kMessageOffset), 0x7C, // mov si, message
        0xFC,                                        // cld
        0xAC,                                        // next: lodsb
        0x08, 0xC0,                                  // or al, al
        0x74, 0x09,                                  // jz wait
        0xB4, 0x0E,                                  // mov ah, 0Eh
        0xBB, 0x07, 0x00,                            // mov bx, 7
        0xCD, 0x10,                                  // int 10h
        0xEB, 0xF2,                                  // jmp next
        0x31, 0xC0,                                  // wait: xor ax, ax
        0xCD, 0x16,                                  // int 16h
        0xCD, 0x19,                                  // int 19h
    };
    static_assert(sizeof(kCode) == 28, "the message follows the code");
    static_assert(kMessageOffset + sizeof(kMessage) <= 510, "the message fits before the signature");
    memcpy(sector + kBootCodeOffset, kCode, sizeof(kCode));
    memcpy(sector + kMessageOffset, kMessage, sizeof(kMessage));
}

} // namespace

bool EXFAT_BuildBootSector(char* sector, quint64 partitionOffset, quint64 volumeLength, quint32 bytesPerSector,
                           int deviceKind, quint8 clusterShift, quint32* bitmapClusters, quint32* upcaseClusters)
{
    memset(sector, 0, kExfatBootSectorSize);
    sector[0] = char(0xEB), sector[1] = 0x76, sector[2] = char(0x90);
    PutBootCode(sector);
    sector[510] = 0x55, sector[511] = char(0xAA);
    memcpy(sector + 3, "EXFAT   ", 8);
    quint8 sectorShift = 0;
    if (bytesPerSector > 1)
        for (sectorShift = 1; (quint64(1) << sectorShift) < bytesPerSector; ++sectorShift) {
        }
    if (sectorShift < 9 || sectorShift > 12)
        return false;
    if (clusterShift == 255) {
        const quint32 mask = GetValidClusterSizes(FsExFat, bytesPerSector, volumeLength);
        if (mask == 0)
            return false;
        int lo = 0, hi = 31;
        while (!(mask & (1u << lo)))
            ++lo;
        while (!(mask & (1u << hi)))
            --hi;
        clusterShift = quint8((hi + 2 * lo) / 3);
    }
    if (sectorShift + clusterShift > 25)
        return false;
    const quint64 perCluster = quint64(1) << clusterShift;
    const quint64 fatOffset = (24 + perCluster - 1) / perCluster * perCluster;
    // The shortest FAT that has an entry for every cluster the heap after it holds.
    quint64 fatLength = 0, heapOffset = 0;
    quint32 clusterCount = 0;
    for (quint64 n = 1;; ++n) {
        heapOffset = ((fatOffset + n - 1) | (perCluster - 1)) + 1;
        if (heapOffset >= volumeLength || n > 0xFFFFFFFFu)
            return false;
        clusterCount = quint32(qMin<quint64>((volumeLength - heapOffset) >> clusterShift, 0xFFFFFFF5u));
        if ((n << (sectorShift - 2)) - 2 >= clusterCount) {
            fatLength = n;
            break;
        }
    }
    if (clusterCount == 0)
        return false;
    const quint32 clusterBits = sectorShift + clusterShift;
    const quint32 bitmap = ((clusterCount - 1) >> (clusterBits + 3)) + 1;
    const quint32 upcase = ((kFormatUpcaseBytes - 1) >> clusterBits) + 1;
    PutLE(sector + 64, partitionOffset, 8);
    PutLE(sector + 72, volumeLength, 8);
    PutLE(sector + 80, fatOffset, 4);
    PutLE(sector + 84, fatLength, 4);
    PutLE(sector + 88, heapOffset, 4);
    PutLE(sector + 92, clusterCount, 4);
    PutLE(sector + 96, 2 + bitmap + upcase, 4);
    PutLE(sector + 100, quint32(QDateTime::currentSecsSinceEpoch()), 4);
    PutLE(sector + 104, 0x100, 4);
    sector[108] = char(sectorShift);
    sector[109] = char(clusterShift);
    sector[110] = 1;
    sector[111] = char(deviceKind == DeviceKindFloppy ? 0 : 0x80);
    if (bitmapClusters)
        *bitmapClusters = bitmap;
    if (upcaseClusters)
        *upcaseClusters = upcase;
    return true;
}

quint32 EXFAT_BootRegionChecksum(const char* region, quint32 bytesPerSector)
{
    quint32 sum = 0;
    for (quint32 i = 0; i < 11 * bytesPerSector; ++i) {
        if (i == 106 || i == 107 || i == 112)
            continue;
        sum = ((sum & 1u) << 31) + (sum >> 1) + quint8(region[i]);
    }
    return sum;
}
