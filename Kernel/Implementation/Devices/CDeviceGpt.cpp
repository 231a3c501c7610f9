// The partitions of the GUID partition table; the table itself is read by the
// GPT scheme reader.

#include "CDevice.h"

#include "CPartMan.h"
#include "CPartition.h"
#include "Core/cKernelRoot.h"
#include "KernelEvents.h"
#include "KernelHelpers.h"
#include "Schemes/GptScheme.h"

#include <algorithm>

// Turns a disk's GUID partition table into CPartition objects. The first method passes this device
// to the table reader; the second calls it, sends events about damage to the header, the copies or
// the entries, and goes on with whatever could be read. It stops early when no header or no
// entries came back. Otherwise it narrows the usable range and appends a partition for each used
// entry whose range is not reversed, in order of first sector. The LDM metadata and data
// partitions are also handed back through pointers.
GptHeaderStatus CDevice::ReadGptHeader(GptHeader* header, bool* copyFound, QVector<GptEntry>* entries,
                                       quint64* copyEntryLba, int* error)
{
    return ReadGptTable(*this, header, copyFound, entries, copyEntryLba, error);
}

// lastSector works both ways: it comes in as the device's last sector and goes out as the last
// usable one. It and firstUsable keep the caller's values on an early return, while the three LDM
// outputs are reset at once.
void CDevice::ReadGptPartitions(quint32 activeStart, quint64* ldmDatabaseSector, quint64* firstUsable,
                                quint64* lastSector, CPartition** ldmMetadata, CPartition** ldmData)
{
    *ldmDatabaseSector = 0;
    *ldmMetadata = nullptr;
    *ldmData = nullptr;
    GptHeader header;
    bool copyFound = false;
    QVector<GptEntry> entries;
    quint64 copyEntryLba = 0;
    int error = 0;
    const GptHeaderStatus status = ReadGptHeader(&header, &copyFound, &entries, &copyEntryLba, &error);
    const QString name = GetDisplayName();
    auto report = [this](const QString& text) {
        if (m_root)
            m_root->SendInternalEvent(text);
    };
    // A first signature byte of zero means no header was found. The primary header sits in sector
    // 1, so a higher myLba means the backup was used.
    if (header.signature[0] != 0 && header.myLba > 1) {
        // Read from the backup copy: the partitions show, edits wait for a repair.
        const QString why = (status & 0x7F) == GptPrimaryArrayDamaged
                                ? QStringLiteral("its entry array fails its CRC")
                                : QStringLiteral("its header is invalid (error %1)").arg(status & 0x7F);
        report(QStringLiteral("The primary GPT of device %1 is damaged (%2); the partitions are read from the "
                              "backup GPT at sector %3. Initialize the disk as GPT, keeping its partitions, to "
                              "repair it")
                   .arg(name, why)
                   .arg(header.myLba));
    } else if ((status & 0x7F) != 0) {
        report(QStringLiteral("Error (%1) in GPT header on a device %2").arg(status & 0x7F).arg(name));
    }
    if (header.signature[0] == 0)
        return;

    const quint64 total = GetTotalSectors();
    if (!copyFound) {
        report(QStringLiteral("Copy of GPT header on a device %1 not found").arg(name));
    } else {
        // The two copies must point at each other: on a disk of 1000 sectors the header at sector
        // 1 names 999, and the one at 999 names 1.
        if (header.myLba == 1 && header.alternateLba != total - 1)
            report(QStringLiteral("Copy of GPT header on a device %1 not in last sector").arg(name));
        if (header.myLba == total - 1 && header.alternateLba != 1)
            report(QStringLiteral("GPT header on a device %1 not in first sector").arg(name));
    }
    if (entries.isEmpty())
        report(QStringLiteral("GPT entries on a device %1 not found").arg(name));
    if (copyEntryLba == 0)
        report(QStringLiteral("Copy of GPT entries on a device %1 not found").arg(name));
    if (status & kGptEntriesFlag)
        report(QStringLiteral("GPT on a device %1 has overlapped partitions").arg(name));
    if (entries.isEmpty())
        return;

    *firstUsable = header.firstUsableLba;
    // A table written while the disk reported its size modulo 2^32 sectors keeps
    // its partition area aligned to the real end of the disk.
    const quint64 device = *lastSector;
    const quint64 alternate = header.alternateLba;
    const quint64 lastUsable = header.lastUsableLba;
    // Example: the device ends at sector 4294968295 (2^32 + 999), the table says alternate 999 and
    // last usable 966. The low 32 bits agree, so the result is 4294968295 - 999 + 966 =
    // 4294968262, which keeps the same 33 sectors free at the end.
    if (device != alternate && alternate < (quint64(1) << 32) && (device & 0xFFFFFFFFu) == alternate
        && alternate > lastUsable && lastUsable < (quint64(1) << 32))
        *lastSector = device - alternate + lastUsable;
    else
        *lastSector = lastUsable;

    quint64 metaFirst = 0, metaSize = 0, dataFirst = 0, dataSize = 0;
    // The table keeps each entry in its slot, empty slots included: the
    // partitions are listed in disk order.
    QVector<int> order;
    for (int i = 0; i < entries.size(); ++i)
        if (entries[i].firstLba != 0)
            order.append(i);
    // Sorting slot numbers leaves the entries in place; equal starts keep their slot order.
    std::stable_sort(order.begin(), order.end(),
                     [&entries](int a, int b) { return entries[a].firstLba < entries[b].firstLba; });
    for (int i : order) {
        const GptEntry& e = entries[i];
        // A reversed range would make a partition of almost 2^64 sectors.
        if (e.firstLba > e.lastLba) {
            report(QStringLiteral("GPT entry from sector %1 to sector %2 on a device %3 is reversed and skipped")
                       .arg(e.firstLba)
                       .arg(e.lastLba)
                       .arg(name));
            continue;
        }
        // Both ends are inclusive: sectors 2048 to 4095 make 2048 sectors.
        const quint64 count = e.lastLba - e.firstLba + 1;
        PlatformVolumeInfo record;
        // A range claimed by a mounted volume keeps kind FsUnknown whatever its type, so it is not
        // taken for an LDM area.
        const bool matched = ClaimMountedVolume(e.firstLba, count, &record);
        FileSystemKind kind = FsUnknown;
        if (!matched) {
            if (GptTypeIs(e, kGptTypeLdmMetadata)) {
                kind = FsMetadataArea;
                *ldmDatabaseSector = e.lastLba;
                // With duplicates the last one in disk order wins, both here and in the returned
                // pointers.
                if (metaFirst != 0 || metaSize != 0)
                    report(QStringLiteral("Duplicate MetaData definition in GPT on device %1").arg(name));
                metaFirst = e.firstLba;
                metaSize = count;
            } else if (GptTypeIs(e, kGptTypeLdmData)) {
                kind = FsDataArea;
                if (dataFirst != 0 || dataSize != 0)
                    report(QStringLiteral("Duplicate Data definition in GPT on device %1").arg(name));
                dataFirst = e.firstLba;
                dataSize = count;
            } else if (GptTypeIs(e, kGptTypeMsReserved)) {
                kind = FsMsReserved;
            }
        }
        PartitionEntryInfo info;
        EncodeGptEntry(e, info.bytes, sizeof(info.bytes));
        auto* partition = new CPartition(this, nullptr, e.firstLba == activeStart, &info, 0, e.firstLba, count, kind,
                                         kind == FsUnknown, matched ? &record : nullptr, QString());
        if (kind == FsMetadataArea)
            *ldmMetadata = partition;
        else if (kind == FsDataArea)
            *ldmData = partition;
        AppendPartition(partition, nullptr);
    }

    // Metadata without data, or the reverse, is reported, but the partitions stay in the list.
    if ((metaFirst != 0 && (metaSize == 0 || dataFirst == 0 || dataSize == 0))
        || (metaFirst == 0 && (metaSize != 0 || dataFirst != 0 || dataSize != 0)))
        report(QStringLiteral("Invalid partition definition in GPT on device %1").arg(name));
}
