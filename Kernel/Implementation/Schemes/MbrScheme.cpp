#include "MbrScheme.h"

#include "cStorage.h"

#include <QByteArray>

#include <utility>

namespace {

constexpr quint64 kMax32 = 0xFFFFFFFFu;

} // namespace

void SortMbrEntries(MbrEntry (&entries)[4])
{
    for (int i = 0; i + 1 < 4; ++i) {
        int smallest = i;
        for (int j = i + 1; j < 4; ++j)
            if (entries[j].firstSector < entries[smallest].firstSector)
                smallest = j;
        if (smallest != i)
            std::swap(entries[i], entries[smallest]);
    }
}

MbrTableFindings CheckMbrTable(const MbrEntry (&sorted)[4], quint32 tableSector, quint64 areaEnd)
{
    MbrTableFindings findings;
    for (int k = 0; k < 4; ++k) {
        const MbrEntry& e = sorted[k];
        findings.malformed[k] = !(e.firstSector == 0 ? e.IsBlank() : e.IsComplete());
        const quint64 end = quint64(e.firstSector) + e.sectorCount;
        // Past its area (the disk's end) an entry is too big, not overlapped:
        // nothing else lies there.
        findings.oversized[k] = quint64(tableSector) + end > kMax32 || (e.firstSector != 0 && end > areaEnd);
        findings.overlapping[k] = k < 3 && end > sorted[k + 1].firstSector;
    }
    return findings;
}

MbrTableRead ReadMbrTable(cStorage& disk, quint32 tableSector, quint64 areaEnd, MbrTable* table, int* error)
{
    QByteArray bytes(int(qMax<quint32>(disk.GetSectorSize(), kMbrSectorBytes)), '\0');
    if (!disk.ReadSectors(tableSector, 1, bytes.data(), error))
        return MbrTableRead::Unreadable;
    if (!DecodeMbrSector(bytes.constData(), size_t(bytes.size()), &table->sector))
        return MbrTableRead::NoBootSignature;
    SortMbrEntries(table->sector.entries);
    table->findings = CheckMbrTable(table->sector.entries, tableSector, areaEnd);
    return MbrTableRead::Read;
}

bool MbrChain::Follow(quint64 link, quint64* next)
{
    *next = link + m_base;
    if (m_base == 0)
        m_base = quint32(link);
    if (*next > kMax32 || m_visited.contains(quint32(*next)) || m_visited.size() >= kMaxTables)
        return false;
    m_visited.insert(quint32(*next));
    return true;
}
