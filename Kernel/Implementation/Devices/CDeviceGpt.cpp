// The GUID partition table: header checks with the fall-back to the backup
// header, the entry array and its copy, and the partitions of the entries.

#include "CDevice.h"

#include "CPartMan.h"
#include "CPartition.h"
#include "Core/cKernelRoot.h"
#include "KernelEvents.h"
#include "KernelHelpers.h"
#include "Structures/GptTable.h"
#include "Structures/MbrEntry.h"

namespace {

constexpr quint32 kHeaderBytes = quint32(kGptHeaderBytes);

struct Region {
    quint64 start;
    quint64 length;
};

bool IsEmptyEntry(const GptEntry& e)
{
    return e.typeGuid[0] == 0 && e.typeGuid[1] == 0 && e.uniqueGuid[0] == 0 && e.uniqueGuid[1] == 0
           && e.firstLba == 0 && e.lastLba == 0 && e.attributes == 0 && e.name[0] == 0;
}

} // namespace

quint8 CDevice::CheckGptHeaderAt(quint64 candidate, GptHeader* header, int* error)
{
    const quint32 sectorSize = GetSectorSize();
    *header = GptHeader();
    char raw[kGptHeaderBytes];
    if (!ReadBytes(candidate * sectorSize, kHeaderBytes, raw, error))
        return GptHeaderUnreadable;
    *header = DecodeGptHeader(raw, sizeof(raw));
    if (!GptSignatureMatches(*header))
        return GptBadSignature;
    if (header->headerSize != kHeaderBytes && header->headerSize != sectorSize)
        return GptBadHeaderSize;
    const quint32 stored = header->headerCrc;
    header->headerCrc = 0;
    if (GptHeaderCrc(*header, header->headerSize, sectorSize) != stored)
        return GptBadHeaderCrc;
    if (header->myLba != candidate)
        return GptWrongMyLba;
    const quint64 total = GetTotalSectors();
    if (header->alternateLba == 0 || header->alternateLba >= total)
        return GptBadAlternateLba;
    if (header->entrySize != kGptEntryBytes)
        return GptBadEntrySize;
    const quint64 arrayBytes = quint64(header->entryCount) * kGptEntryBytes;
    if (header->entryCount == 0 || arrayBytes % sectorSize != 0)
        return GptBadEntryCount;
    // The count comes from the disk: an array that cannot lie on it is refused
    // before anything is allocated for it.
    const quint64 arraySectors = arrayBytes / sectorSize;
    if (arrayBytes > kGptMaxEntryArrayBytes || header->entryLba >= total || arraySectors > total - header->entryLba)
        return GptBadEntryCount;
    if (header->firstUsableLba > header->lastUsableLba)
        return GptUsableAreaReversed;

    Region regions[5] = {{0, 1},
                         {header->myLba, 1},
                         {header->alternateLba, 1},
                         {header->firstUsableLba, 1},
                         {header->entryLba, arraySectors}};
    for (int i = 0; i < 4; ++i) {
        int smallest = i;
        for (int j = i + 1; j < 5; ++j)
            if (regions[j].start < regions[smallest].start)
                smallest = j;
        if (smallest != i)
            std::swap(regions[i], regions[smallest]);
    }
    for (int i = 0; i < 4; ++i)
        if (regions[i].start + regions[i].length > regions[i + 1].start)
            return GptStructuresOverlap;
    return GptValid;
}

GptHeaderStatus CDevice::ReadGptHeader(GptHeader* header, bool* copyFound, QVector<GptEntry>* entries,
                                       quint64* copyEntryLba, int* error)
{
    *header = GptHeader();
    *copyFound = false;
    entries->clear();
    *copyEntryLba = 0;
    *error = 0;

    char sector0[kMbrSectorBytes];
    if (!ReadBytes(0, sizeof(sector0), sector0, error))
        return GptSector0Unreadable;
    MbrSector mbr;
    if (!DecodeMbrSector(sector0, sizeof(sector0), &mbr))
        return GptNoBootSignature;
    quint32 start = 0;
    for (const MbrEntry& entry : mbr.entries) {
        if (entry.type != kMbrTypeProtective)
            continue;
        if (start != 0)
            return GptSecondProtectiveEntry;
        start = entry.firstSector;
    }
    const quint64 total = GetTotalSectors();
    if (start == 0 || total == 0 || start >= total - 1)
        return GptNoProtectiveEntry;

    quint8 code = CheckGptHeaderAt(start, header, error);
    if (code != GptValid) {
        const quint8 backupCode = CheckGptHeaderAt(total - 1, header, error);
        if (backupCode != GptValid) {
            *header = GptHeader();
            return code;
        }
    }

    const quint32 sectorSize = GetSectorSize();
    const quint64 arrayBytes = quint64(header->entryCount) * kGptEntryBytes;
    QByteArray raw(int(arrayBytes), '\0');
    if (!ReadBytes(header->entryLba * sectorSize, quint32(arrayBytes), raw.data(), error)
        || CalcCrc32(raw.constData(), quint32(arrayBytes)) != header->entryArrayCrc)
        return code;
    QVector<GptEntry> array(int(header->entryCount));
    for (int i = 0; i < array.size(); ++i)
        array[i] = DecodeGptEntry(raw.constData() + i * int(kGptEntryBytes), kGptEntryBytes);

    // The other header must describe the same table.
    char copyRaw[kGptHeaderBytes];
    int copyError = 0;
    if (ReadBytes(header->alternateLba * sectorSize, kHeaderBytes, copyRaw, &copyError)) {
        GptHeader copy = DecodeGptHeader(copyRaw, sizeof(copyRaw));
        const quint32 stored = copy.headerCrc;
        copy.headerCrc = 0;
        if (GptHeaderCrc(copy, kHeaderBytes, kHeaderBytes) == stored) {
            const quint64 copyArrayLba = copy.entryLba;
            std::swap(copy.myLba, copy.alternateLba);
            copy.entryLba = header->entryLba;
            if (EncodeGptHeader(copy) == EncodeGptHeader(*header)) {
                *copyFound = true;
                QByteArray copyArray(int(arrayBytes), '\0');
                if (ReadBytes(copyArrayLba * sectorSize, quint32(arrayBytes), copyArray.data(), &copyError)
                    && copyArray == raw)
                    *copyEntryLba = copyArrayLba;
            }
        }
    }

    bool flawed = false;
    const int count = array.size();
    for (int i = 0; i < count; ++i) {
        const GptEntry& e = array[i];
        if (e.typeGuid[0] == 0) {
            if (!IsEmptyEntry(e))
                flawed = true;
            continue;
        }
        bool valid = e.typeGuid[1] != 0 && e.uniqueGuid[0] != 0 && e.uniqueGuid[1] != 0
                     && e.firstLba >= header->firstUsableLba && e.lastLba <= header->lastUsableLba
                     && e.firstLba <= e.lastLba;
        for (int j = 0; valid && j < count; ++j) {
            const GptEntry& other = array[j];
            if (j != i && other.firstLba != 0 && other.firstLba <= e.lastLba && other.lastLba >= e.firstLba)
                valid = false;
        }
        if (!valid)
            flawed = true;
    }
    if (!SortGPTEntries(raw.data(), unsigned(count)))
        flawed = true;
    for (int i = 0; i < count; ++i)
        array[i] = DecodeGptEntry(raw.constData() + i * int(kGptEntryBytes), kGptEntryBytes);
    *entries = array;
    return quint8(code | (flawed ? kGptEntriesFlag : 0));
}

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
    if ((status & 0x7F) != 0)
        report(QStringLiteral("Error (%1) in GPT header on a device %2").arg(status & 0x7F).arg(name));
    if (header.signature[0] == 0)
        return;

    const quint64 total = GetTotalSectors();
    if (!copyFound) {
        report(QStringLiteral("Copy of GPT header on a device %1 not found").arg(name));
    } else {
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
    if (device != alternate && alternate < (quint64(1) << 32) && (device & 0xFFFFFFFFu) == alternate
        && alternate > lastUsable && lastUsable < (quint64(1) << 32))
        *lastSector = device - alternate + lastUsable;
    else
        *lastSector = lastUsable;

    quint64 metaFirst = 0, metaSize = 0, dataFirst = 0, dataSize = 0;
    for (int i = 0; i < entries.size() && entries[i].firstLba != 0; ++i) {
        const GptEntry& e = entries[i];
        // A reversed range would make a partition of almost 2^64 sectors.
        if (e.firstLba > e.lastLba) {
            report(QStringLiteral("GPT entry from sector %1 to sector %2 on a device %3 is reversed and skipped")
                       .arg(e.firstLba)
                       .arg(e.lastLba)
                       .arg(name));
            continue;
        }
        const quint64 count = e.lastLba - e.firstLba + 1;
        PlatformVolumeInfo record;
        const bool matched = ClaimMountedVolume(e.firstLba, count, &record);
        FileSystemKind kind = FsUnknown;
        if (!matched) {
            if (GptTypeIs(e, kGptTypeLdmMetadata)) {
                kind = FsMetadataArea;
                *ldmDatabaseSector = e.lastLba;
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

    if ((metaFirst != 0 && (metaSize == 0 || dataFirst == 0 || dataSize == 0))
        || (metaFirst == 0 && (metaSize != 0 || dataFirst != 0 || dataSize != 0)))
        report(QStringLiteral("Invalid partition definition in GPT on device %1").arg(name));
}
