/*
 * Works out cluster sizes and a health grade for NTFS volumes by arithmetic on its arguments,
 * without keeping state. Cluster sizes are given as shifts relative to the sector size, and their
 * outputs are optional and zeroed before any check can fail.
 */
#include "NtfsVolumeRules.h"

#include "FileSystemRecognition.h"

bool NTFS_ClusterShiftForSize(quint64 totalSectors, quint8 sectorShift, quint8* clusterShift)
{
    if (clusterShift)
        *clusterShift = 0;
    if (sectorShift < 9 || sectorShift > 12 || totalSectors < 4096)
        return false;
    // Refuses a byte count that would not fit in 64 bits, so the shift below loses nothing.
    if (totalSectors >> (64 - sectorShift))
        return false;
    const quint64 bytes = totalSectors << sectorShift;
    // 4096 sectors of 512 bytes are exactly 2 MiB and still refused; 4097 pass.
    if (bytes <= 0x200000)
        return false;
    int shift;
    if (bytes < (quint64(1) << 44))
        shift = 12;
    else if (bytes < (quint64(1) << 48))
        shift = 16;
    else if (bytes < (quint64(1) << 53))
        shift = 21;
    else
        return false;
    // A 4 KiB cluster gives 3 with 512-byte sectors (12 - 9) and 0 with 4096-byte sectors.
    if (clusterShift)
        *clusterShift = quint8(qMax<int>(shift, sectorShift) - sectorShift);
    return true;
}

bool NTFS_ChooseClusterSize(quint64 totalSectors, quint8 sectorShift, quint8 physicalSectorShift, quint8* smallest,
                            quint8* defaultShift, quint8* largest)
{
    for (quint8* out : {smallest, defaultShift, largest})
        if (out)
            *out = 0;
    if (sectorShift < 9 || sectorShift > 12 || physicalSectorShift > 31)
        return false;
    const quint32 mask = GetValidClusterSizesEx(FsNtfs, 1u << sectorShift, 1u << physicalSectorShift, totalSectors);
    if (mask == 0)
        return false;
    // The lowest and highest set bits among the low 16 become the limits. With sector shift 9, a
    // mask of 0xFF gives 0 and 7, and a default of 3.
    int low = -1, high = -1;
    for (int i = 0; i < 16; ++i) {
        if (mask & (1u << i)) {
            if (low < 0)
                low = i;
            high = i;
        }
    }
    if (low < 0)
        return false;
    if (smallest)
        *smallest = quint8(low);
    if (largest)
        *largest = quint8(high);
    if (defaultShift)
        *defaultShift = quint8(qMax(12 - int(sectorShift), low));
    return true;
}

// Scores four groups: each boot sector, the records and the mirrors. The log file bit and the two
// equality bits do not count. A group with only some bits set is partial, which lifts the grade
// less than a full one: three full and one partial give HealthVeryGood, three full alone
// HealthGood. The tests must run from best to worst, as the first match wins.
HealthRating NTFS_ComputeQualityGrade(quint32 flags)
{
    const quint32 records = 0x7B0000, mirrors = 0x7800000;
    auto all = [&](quint32 bits) { return (flags & bits) == bits; };
    auto some = [&](quint32 bits) { return (flags & bits) != 0 && !all(bits); };
    const int full = int((flags & NtfsHealthMainBoot) != 0) + int((flags & NtfsHealthSpareBoot) != 0)
                     + int(all(records)) + int(all(mirrors));
    const int partial = int(some(records)) + int(some(mirrors));
    if (full == 4)
        return HealthExcellent;
    if (full + partial >= 4)
        return HealthVeryGood;
    if (full == 3)
        return HealthGood;
    if (full + partial >= 3)
        return HealthAcceptable;
    if (full == 2)
        return HealthNotBad;
    if (full + partial >= 2)
        return HealthPoor;
    if (full == 1)
        return HealthBad;
    return HealthVeryBad;
}
