// The partitions of one table of the MBR chain; the table itself is read by
// the MBR scheme reader.

#include "CDevice.h"

#include "CPartition.h"
#include "Schemes/MbrScheme.h"

namespace {

constexpr quint64 kMax32 = 0xFFFFFFFFu;

} // namespace

bool CDevice::AddMbrPartitions(const MbrSector& table, quint32 tableSector, CPartition** extended, quint64* link)
{
    bool hasLink = false;
    for (const MbrEntry& e : table.entries) {
        if (e.firstSector == 0)
            continue;
        const quint64 first = quint64(tableSector) + e.firstSector;
        // An entry that runs past the disk's end is cut there (it is reported
        // as a very big partition): nothing may be read, formatted or sized
        // beyond the device.
        const quint64 total = GetTotalSectors();
        if (first >= total)
            continue;
        const quint64 count = qMin<quint64>(e.sectorCount, total - first);
        PlatformVolumeInfo record;
        const bool matched = first <= kMax32 && ClaimMountedVolume(first, count, &record);
        PartitionEntryInfo info;
        EncodeMbrEntry(e, info.bytes + 32, kMbrEntryBytes);
        if (e.IsExtended() && !matched) {
            *link = e.firstSector;
            hasLink = true;
            if (tableSector == 0) {
                *extended = new CPartition(this, nullptr, e.Active(), &info, 0, e.firstSector, count, FsExtended,
                                           false, nullptr, QString());
                AppendPartition(*extended, nullptr);
            }
            continue;
        }
        // A start that 32 bits cannot describe is never wrapped onto the start of the disk.
        if (first > kMax32)
            continue;
        if (tableSector == 0 || !*extended) {
            AppendPartition(new CPartition(this, nullptr, e.Active(), &info, 0, first, count, FsUnknown, true,
                                           matched ? &record : nullptr, QString()),
                            nullptr);
        } else {
            AppendPartition(new CPartition(this, *extended, (*extended)->IsActive() && e.Active(), &info, tableSector,
                                           first, count, FsUnknown, true, matched ? &record : nullptr, QString()),
                            *extended);
        }
    }
    return hasLink;
}
