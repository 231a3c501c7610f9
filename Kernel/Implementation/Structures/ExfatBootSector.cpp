#include "ExfatBootSector.h"

#include "ByteReader.h"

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
