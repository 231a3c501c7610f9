// The GUID partition table of a disk: header checks with the fall-back to the
// backup header, the entry array and its copy.

#include "GptScheme.h"

#include "CPartMan.h"
#include "KernelHelpers.h"
#include "Structures/MbrEntry.h"
#include "cStorage.h"

#include <utility>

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

quint8 CheckGptHeaderAt(cStorage& disk, quint64 candidate, GptHeader* header, int* error)
{
    const quint32 sectorSize = disk.GetSectorSize();
    *header = GptHeader();
    char raw[kGptHeaderBytes];
    if (!disk.ReadBytes(candidate * sectorSize, kHeaderBytes, raw, error))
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
    const quint64 total = disk.GetTotalSectors();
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

GptHeaderStatus ReadGptTable(cStorage& disk, GptHeader* header, bool* copyFound, QVector<GptEntry>* entries,
                             quint64* copyEntryLba, int* error)
{
    *header = GptHeader();
    *copyFound = false;
    entries->clear();
    *copyEntryLba = 0;
    *error = 0;

    char sector0[kMbrSectorBytes];
    if (!disk.ReadBytes(0, sizeof(sector0), sector0, error))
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
    const quint64 total = disk.GetTotalSectors();
    if (start == 0 || total == 0 || start >= total - 1)
        return GptNoProtectiveEntry;

    const quint32 sectorSize = disk.GetSectorSize();
    // The entry array a sound header names, under its CRC.
    auto readArray = [&](const GptHeader& h, QByteArray* raw, int* readError) {
        const quint64 bytes = quint64(h.entryCount) * kGptEntryBytes;
        *raw = QByteArray(int(bytes), '\0');
        return disk.ReadBytes(h.entryLba * sectorSize, quint32(bytes), raw->data(), readError)
               && CalcCrc32(raw->constData(), quint32(bytes)) == h.entryArrayCrc;
    };

    QByteArray raw;
    quint8 code = CheckGptHeaderAt(disk, start, header, error);
    if (code != GptValid || !readArray(*header, &raw, error)) {
        // The backup copy, where the primary names it and at the disk's last
        // sector: a damaged primary hides no partition that the backup holds.
        const GptHeader primary = *header;
        QVector<quint64> places;
        if (code == GptValid && primary.alternateLba != start)
            places.append(primary.alternateLba);
        if (!places.contains(total - 1))
            places.append(total - 1);
        bool found = false;
        for (quint64 place : places) {
            GptHeader backup;
            int backupError = 0;
            if (CheckGptHeaderAt(disk, place, &backup, &backupError) == GptValid
                && readArray(backup, &raw, &backupError)) {
                *header = backup;
                found = true;
                break;
            }
        }
        if (!found) {
            // A sound primary header over a damaged array: the header stays,
            // the entries are unknown.
            *header = code == GptValid ? primary : GptHeader();
            return code;
        }
        if (code == GptValid)
            code = GptPrimaryArrayDamaged;
        *error = 0;
    }
    const quint64 arrayBytes = quint64(header->entryCount) * kGptEntryBytes;
    QVector<GptEntry> array(int(header->entryCount));
    for (int i = 0; i < array.size(); ++i)
        array[i] = DecodeGptEntry(raw.constData() + i * int(kGptEntryBytes), kGptEntryBytes);

    // The other header must describe the same table.
    char copyRaw[kGptHeaderBytes];
    int copyError = 0;
    if (disk.ReadBytes(header->alternateLba * sectorSize, kHeaderBytes, copyRaw, &copyError)) {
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
                if (disk.ReadBytes(copyArrayLba * sectorSize, quint32(arrayBytes), copyArray.data(), &copyError)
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
    // Entries stay in their slots (the slot is the partition's number); the
    // overlap test sorts a copy.
    QByteArray sorted = raw;
    if (!SortGPTEntries(sorted.data(), unsigned(count)))
        flawed = true;
    *entries = array;
    return quint8(code | (flawed ? kGptEntriesFlag : 0));
}

