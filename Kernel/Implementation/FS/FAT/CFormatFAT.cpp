#include "CFormatFAT.h"

#include "CDevice.h"
#include "CPartition.h"
#include "CProcess.h"
#include "KernelEnums.h"
#include "Structures/ByteReader.h"
#include "Structures/FatBootSector.h"
#include "VolumeLabels.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr quint32 kBufferBytes = 1u << 20;
constexpr quint32 kFat12Root = 224;
constexpr quint32 kFat16Root = 512;

// The FAT32 boot program (offsets 90 to 509): no system loader is installed,
// so it says so and restarts the machine after a key press.
const quint8 kFat32Code[] = {0x33, 0xC0, 0xFA, 0x8E, 0xD0, 0xBC, 0x00, 0x7C, 0xFB, 0x8E, 0xD8, 0xBE,
                             0x80, 0x7C, 0xE8, 0x06, 0x00, 0x32, 0xE4, 0xCD, 0x16, 0xCD, 0x19, 0xB4,
                             0x0E, 0xFC, 0xAC, 0x3C, 0x00, 0x74, 0x04, 0xCD, 0x10, 0xEB, 0xF7, 0xC3};
const char kFat32Message[] = "\r\nNo system loader (BOOTMGR) on this disk.\r\nPress any key to restart\r\n";

// A sector of bytesPerSector bytes that begins with head and is zero after it.
QByteArray SectorOf(const void* head, size_t size, quint32 bytesPerSector)
{
    QByteArray sector(int(bytesPerSector), '\0');
    if (head && size)
        std::memcpy(sector.data(), head, qMin<size_t>(size, bytesPerSector));
    return sector;
}

// Upper case, cut to 11 characters and padded with blanks; empty for no
// label ("NO NAME", the boot sector's word for none, included).
QString ElevenCharacters(const QString& label)
{
    const QString stored = StoredVolumeLabel(FsFat, label);
    if (stored.isEmpty())
        return stored;
    return (stored + QString(11, QLatin1Char(' '))).left(11);
}

} // namespace

CFormatFAT::CFormatFAT(CPartition* partition, quint8 clusterShift, const QString& label, bool quick,
                       quint64 hiddenSectors)
    : CFormatFAT(partition, clusterShift, label, quick, hiddenSectors, false)
{
}

CFormatFAT::CFormatFAT(CPartition* partition, quint8 clusterShift, const QString& label, bool quick,
                       quint64 hiddenSectors, bool fat32)
    : CFormatXXX(partition, clusterShift, ElevenCharacters(label), quick, hiddenSectors), m_fat32(fat32)
{
}

CFormatFAT::~CFormatFAT()
{
    std::free(m_buffer);
}

CFormatFAT32::CFormatFAT32(CPartition* partition, quint8 clusterShift, const QString& label, bool quick,
                           quint64 hiddenSectors)
    : CFormatFAT(partition, clusterShift, label, quick, hiddenSectors, true)
{
}

bool CFormatFAT::FitFat(quint64 totalSectors, quint64 overheadSectors, quint32 sectorsPerCluster, quint32 bits,
                        quint32 bytesPerSector, quint64 minClusters, quint64 maxClusters, quint32 maxFatSectors,
                        quint32* fatSectors, quint64* clusters)
{
    if (sectorsPerCluster == 0 || bytesPerSector == 0)
        return false;
    auto countFor = [&](quint64 fat, quint64* count) {
        if (overheadSectors + 2 * fat >= totalSectors)
            return false;
        *count = (totalSectors - overheadSectors - 2 * fat) / sectorsPerCluster;
        return true;
    };
    auto fatFor = [&](quint64 count) {
        const quint64 bytes = ((count + 2) * bits + 7) / 8;
        return (bytes + bytesPerSector - 1) / bytesPerSector;
    };
    // A larger FAT leaves fewer clusters, which need no larger FAT: once a
    // size holds every cluster the rest of the volume makes, so does every
    // larger one. Growing the size to what the count needs finds one such
    // size; the smallest lies at or below it.
    auto holds = [&](quint64 fat) {
        quint64 count = 0;
        return countFor(fat, &count) && fatFor(count) <= fat;
    };
    quint64 fat = 1;
    quint64 count = 0;
    for (;;) {
        if (!countFor(fat, &count))
            return false;
        const quint64 need = fatFor(count);
        if (need <= fat)
            break;
        fat = need;
    }
    for (quint64 low = 0, high = fat; high - low > 1;) {
        const quint64 middle = low + (high - low) / 2;
        if (holds(middle))
            high = middle;
        else
            low = middle;
        fat = high;
    }
    countFor(fat, &count);
    // Too many clusters for the type readers take the count for: the FAT
    // grows (its tail stays unused) until the count is back in range.
    if (count > maxClusters) {
        const quint64 spare = totalSectors - overheadSectors - (maxClusters + 1) * sectorsPerCluster;
        fat = qMax(fat, spare / 2 + 1);
        if (!countFor(fat, &count))
            return false;
    }
    if (count < minClusters || count > maxClusters || fat > maxFatSectors)
        return false;
    *fatSectors = quint32(fat);
    *clusters = count;
    return true;
}

quint64 CFormatFAT::Prepare(int* unit)
{
    *unit = 2;
    if (m_clusterShift > 7 || !m_partition || m_partition->GetTotalSectors() > 0xFFFFFFFFull)
        return 0;
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(CProcess::Now());
    if (!BuildLayout(time))
        return 0;
    m_bufferSectors = kBufferBytes / m_bytesPerSector;
    m_buffer = static_cast<char*>(std::calloc(1, kBufferBytes));
    if (!m_buffer)
        return 0;
    m_current = 0;
    return m_end;
}

bool CFormatFAT::BuildLayout(const QDateTime& time)
{
    m_bytesPerSector = m_partition->GetSectorSize();
    const quint64 total = m_partition->GetTotalSectors();
    auto* device = dynamic_cast<CDevice*>(m_partition->GetDevice());
    const quint16 heads = quint16(device ? device->GetTracksPerCylinder() : 255);
    const quint16 sectorsPerTrack = quint16(device ? device->GetSectorsPerTrack() : 63);
    const int deviceKind = device ? int(device->GetDeviceType()) : int(DeviceKindFixed);
    char* boot = reinterpret_cast<char*>(m_bootRecord);
    if (!FAT_BuildBootSector(boot, m_fat32 ? FsFat32 : FsFat, quint32(m_hiddenSectors), quint32(total), heads,
                             sectorsPerTrack, m_bytesPerSector, deviceKind, m_clusterShift, time, m_label))
        return false;

    ByteWriter w(m_bootRecord, kFatBootSectorSize);
    const ByteReader r(m_bootRecord, kFatBootSectorSize);
    const quint32 bps = m_bytesPerSector;
    const quint32 spc = r.U8(13);
    const quint32 reserved = r.LE16(14);
    quint64 rootSectors = 0;
    quint32 bits = 32;
    quint64 minClusters = 65525, maxClusters = 0x0FFFFFF4;
    if (!m_fat32) {
        const bool fat16 = std::memcmp(m_bootRecord + 54, "FAT16   ", 8) == 0;
        bits = fat16 ? 16 : 12;
        minClusters = fat16 ? 4085 : 1;
        maxClusters = fat16 ? 65524 : 4084;
        // The root folder fills whole sectors: readers count its entries in sectors.
        const quint32 entries = fat16 ? kFat16Root : kFat12Root;
        rootSectors = (quint64(entries) * 32 + bps - 1) / bps;
        w.PutLE16(17, quint16(rootSectors * bps / 32));
    }
    // The builder sizes the FATs with a fixed overhead; the layout is sized
    // again from the real reserved and root sectors of this sector size.
    if (!FitFat(total, reserved + rootSectors, spc, bits, bps, minClusters, maxClusters,
                m_fat32 ? 0xFFFFFFFFu : 0xFFFFu, &m_fatSectors, &m_clusters))
        return false;
    if (m_fat32)
        w.PutLE32(36, m_fatSectors);
    else
        w.PutLE16(22, quint16(m_fatSectors));

    // Readers take a blank boot-sector label for a broken one; without a
    // label the field holds the customary "NO NAME".
    if (m_label.isEmpty())
        std::memcpy(m_bootRecord + (m_fat32 ? 71 : 43), "NO NAME    ", 11);
    if (m_fat32) {
        m_bootRecord[1] = 0x58;
        std::memset(m_bootRecord + 90, 0, 420);
        std::memcpy(m_bootRecord + 90, kFat32Code, sizeof kFat32Code);
        std::memcpy(m_bootRecord + 128, kFat32Message, sizeof kFat32Message);
    }

    const QByteArray bootSector = SectorOf(m_bootRecord, sizeof m_bootRecord, bps);
    quint8 signature[512] = {};
    signature[510] = 0x55;
    signature[511] = 0xAA;
    const QByteArray withSignature = SectorOf(signature, sizeof signature, bps);
    const QByteArray fatStart = FirstFatSector();
    const QByteArray entry = m_label.isEmpty() ? QByteArray() : LabelEntry(time);
    const QByteArray root = SectorOf(entry.constData(), size_t(entry.size()), bps);

    m_regions.clear();
    const quint64 fat = m_fatSectors;
    quint64 dataStart = 0;
    if (m_fat32) {
        quint8 head[512] = {};
        ByteWriter iw(head, sizeof head);
        iw.PutLE32(0, 0x41615252);
        iw.PutLE32(484, 0x61417272);
        // Every cluster but the root folder's is free.
        iw.PutLE32(488, quint32(m_clusters - 1));
        iw.PutLE32(492, 3);
        iw.PutU8(510, 0x55);
        iw.PutU8(511, 0xAA);
        const QByteArray info = SectorOf(head, sizeof head, bps);
        m_regions = {{0, bootSector}, {1, info}, {2, withSignature}, {6, bootSector}, {7, info},
                     {8, withSignature}, {reserved, fatStart}, {reserved + fat, fatStart},
                     {reserved + 2 * fat, root}};
        dataStart = reserved + 2 * fat + spc;
    } else {
        m_regions = {{0, bootSector}, {reserved, fatStart}, {reserved + fat, fatStart}, {reserved + 2 * fat, root}};
        dataStart = reserved + 2 * fat + rootSectors;
    }
    if (!m_quick && dataStart < total) {
        m_regions.append({dataStart, QByteArray()});
        dataStart = total;
    }
    m_end = dataStart;
    return m_end <= total;
}

QByteArray CFormatFAT::FirstFatSector() const
{
    quint8 head[12] = {};
    ByteWriter w(head, sizeof head);
    const quint8 media = m_bootRecord[21];
    if (m_fat32) {
        w.PutLE32(0, 0x0FFFFF00u | media);
        w.PutLE32(4, 0xFFFFFFFFu);
        w.PutLE32(8, 0x0FFFFFFFu);
    } else {
        w.PutU8(0, media);
        w.PutU8(1, 0xFF);
        w.PutU8(2, 0xFF);
        if (std::memcmp(m_bootRecord + 54, "FAT16   ", 8) == 0)
            w.PutU8(3, 0xFF);
    }
    return SectorOf(head, sizeof head, m_bytesPerSector);
}

QByteArray CFormatFAT::LabelEntry(const QDateTime& time) const
{
    quint8 entry[32] = {};
    std::memcpy(entry, m_bootRecord + (m_fat32 ? 71 : 43), 11);
    entry[11] = 0x08;
    const QTime t = time.time();
    const QDate d = time.date();
    ByteWriter w(entry, sizeof entry);
    w.PutLE16(22, quint16(t.hour() * 2048 + t.minute() * 32 + t.second() / 2));
    w.PutLE16(24, quint16(qMax(0, d.year() - 1980) * 512 + d.month() * 32 + d.day()));
    return QByteArray(reinterpret_cast<const char*>(entry), int(sizeof entry));
}

void CFormatFAT::GetNextBlock(quint64 position, quint64* sector, unsigned* count, void** buffer)
{
    *sector = position;
    *count = 0;
    *buffer = nullptr;
    if (!m_buffer || position >= m_end)
        return;
    // Past the end of the current region (or of empty ones): the next.
    while (m_current + 1 < m_regions.size() && position >= m_regions[m_current + 1].from)
        ++m_current;
    const Region& region = m_regions[m_current];
    const quint64 end = m_current + 1 < m_regions.size() ? m_regions[m_current + 1].from : m_end;
    if (position == region.from) {
        std::memset(m_buffer, 0, m_bytesPerSector);
        if (!region.first.isEmpty())
            std::memcpy(m_buffer, region.first.constData(), qMin<size_t>(size_t(region.first.size()),
                                                                         m_bytesPerSector));
        *count = 1;
    } else {
        if (position == region.from + 1)
            std::memset(m_buffer, 0, m_bytesPerSector);
        *count = unsigned(qMin<quint64>(m_bufferSectors, end - position));
    }
    *buffer = m_buffer;
}

void CFormatFAT::Finish()
{
    std::free(m_buffer);
    m_buffer = nullptr;
}
