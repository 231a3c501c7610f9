// The GUID partition table side of the partition-table writer, the
// conversions between the two table kinds, and the partition operations that
// work on either.

#include "CPartMan.h"

#include "CDevice.h"
#include "CPartition.h"
#include "CVolume.h"
#include "Core/cKernelRoot.h"
#include "FileSystemRecognition.h"
#include "KernelErrors.h"
#include "KernelHelpers.h"
#include "KernelTexts.h"
#include "Structures/ByteReader.h"
#include "Structures/GptTable.h"
#include "Structures/GptTypes.h"
#include "Structures/LogicalChain.h"
#include "Structures/MbrEntry.h"

#include <cstring>

namespace {

// The value stands for no sector or no offset. PlaceGptEntry takes it as existingFirst to mean a
// new entry, a resize record holds it when no partition was given, and RestorePartition reads it
// as a boot record copy that does not exist. Zero could not serve, as it is a real byte offset for
// a boot record.
constexpr quint64 kNone = ~quint64(0);
// The array fills 32 sectors whatever their size, so the number of entries follows the sector
// size: with 128-byte entries, 512-byte sectors give 128 of them and 4096-byte sectors give 1024.
constexpr quint64 kArraySectors = 32;
// Sector 0 holds the MBR, sector 1 the header and sectors 2 to 33 the entry array, which makes 34
// the first sector a partition may use. The same number counted back from the end leaves room for
// the backup array and header.
constexpr quint64 kFirstUsable = 34;
constexpr size_t kTypeAt = 0, kUniqueAt = 16, kFirstAt = 32, kLastAt = 40, kNameAt = 56;
constexpr int kNameChars = 36;

// The pointer leads into the array's own buffer, so writing through it changes the array. It holds
// only while the array is neither resized nor copied over, and index is not checked here; callers
// bound it by the array size divided by the entry size.
quint8* Entry(QByteArray& array, int index)
{
    return reinterpret_cast<quint8*>(array.data()) + size_t(index) * kGptEntryBytes;
}

// A result of 0 marks an unused slot for the methods here that walk the table. That works because
// sector 0 belongs to the MBR and no partition can start there, and because RemoveGptEntry zeroes
// the whole entry.
quint64 FirstLba(const quint8* entry)
{
    return ByteReader(entry, kGptEntryBytes).LE64(kFirstAt);
}

// The last sector is inclusive, unlike the sector counts of an MBR entry: a partition of 4096
// sectors starting at 2048 has 6143 here. Code that turns one form into the other must add or
// subtract that one.
quint64 LastLba(const quint8* entry)
{
    return ByteReader(entry, kGptEntryBytes).LE64(kLastAt);
}

// A name that uses all 36 characters has no terminating zero, so the loop bound ends the read
// there. Without it the read would run on past the name field.
QString EntryName(const quint8* entry)
{
    QString name;
    for (int i = 0; i < kNameChars; ++i) {
        const quint16 c = ByteReader(entry, kGptEntryBytes).LE16(kNameAt + 2 * size_t(i));
        if (c == 0)
            break;
        name.append(QChar(c));
    }
    return name;
}

void PutName(quint8* entry, const QString& name)
{
    // The whole field is cleared first, so a short name leaves nothing of a longer earlier one
    // behind it and is followed by the zero at which EntryName stops.
    std::memset(entry + kNameAt, 0, 2 * kNameChars);
    const QString cut = name.left(kNameChars);
    for (int i = 0; i < cut.size(); ++i)
        ByteWriter(entry, kGptEntryBytes).PutLE16(kNameAt + 2 * size_t(i), cut[i].unicode());
}

bool HalfZero(const quint8* bytes)
{
    return ByteReader(bytes, 8).LE64(0) == 0;
}

// A unique GUID that no other entry of the array has; the random source makes
// a clash all but impossible, the check makes it impossible.
void PutUniqueGuid(QByteArray& array, int index)
{
    const int target = index * int(kGptEntryBytes) + int(kUniqueAt);
    for (;;) {
        quint8 guid[kGuidBytes];
        NewGuid(guid);
        // A GUID whose first eight bytes are zero is drawn again as well. InitializeGPT drops old
        // entries that have a zero half in either GUID, and an all-zero one would look like that
        // of an empty slot.
        bool clash = HalfZero(guid);
        for (int i = 0; !clash && i < array.size() / int(kGptEntryBytes); ++i)
            clash = i != index && std::memcmp(Entry(array, i) + kUniqueAt, guid, kGuidBytes) == 0;
        if (!clash) {
            // As many bytes go in as come out, so the array keeps its length and the entries
            // behind this one stay at their offsets.
            array.replace(target, int(kGuidBytes), reinterpret_cast<const char*>(guid), int(kGuidBytes));
            return;
        }
    }
}

// The question goes through the file system lookup and not to a single byte, so whichever type
// bytes the lookup maps to an extended partition are treated alike by the conversion, by creation
// and by the search for logical partitions.
bool ExtendedType(quint8 type)
{
    return PartitionTypeToFileSystem(type) == FsExtended;
}

// Neither type describes an ordinary partition: one belongs to the Logical Disk Manager, the other
// covers a GPT disk. Conversion to GPT stops at them, and creating or resizing a partition with
// such a type is refused.
bool ForeignType(quint8 type)
{
    return type == kMbrTypeLdm || type == kMbrTypeProtective;
}

// The start comes back as 32 bits. Adding the count to it must be done in 64 bits, since a
// partition near the 2^32 limit would otherwise wrap round to a small end sector.
quint32 MbrFirst(const quint8* entry)
{
    return ByteReader(entry, kMbrEntryBytes).LE32(8);
}

quint32 MbrCount(const quint8* entry)
{
    return ByteReader(entry, kMbrEntryBytes).LE32(12);
}

// Every byte has to be zero. An entry with type 0 but a start or count left in it is therefore not
// blank, and ConvertToGPT treats it as an invalid record where a blank one is passed over.
bool MbrBlank(const quint8* entry)
{
    for (size_t i = 0; i < kMbrEntryBytes; ++i)
        if (entry[i])
            return false;
    return true;
}

// The single 0xEE entry of a protective MBR; its count is the disk's last
// sector, or all ones on a disk past what 32 bits count.
void PutProtectiveEntry(quint8* entry, quint64 totalSectors)
{
    std::memset(entry, 0, kMbrEntryBytes);
    // Bytes 1 to 3 are the start in cylinder, head and sector form. Sector 2 of the first track is
    // LBA 1, in agreement with the start written at byte 8; the end at bytes 5 to 7 is set to the
    // highest value.
    entry[2] = 0x02;
    entry[4] = kMbrTypeProtective;
    entry[5] = entry[6] = entry[7] = 0xFF;
    ByteWriter put(entry, kMbrEntryBytes);
    put.PutLE32(8, 1);
    // The entry starts at sector 1, so its count is one less than the disk's sectors: 999 on a
    // disk of 1000. The comparison is made in 64 bits before the narrowing, as a cast alone would
    // drop the upper bits of a large disk's size.
    put.PutLE32(12, totalSectors - 1 > 0xFFFFFFFFull ? 0xFFFFFFFFu : quint32(totalSectors - 1));
}

} // namespace

// The code is handed straight back, which lets a caller keep the reason, report it and return in
// one expression. Nothing is undone here, so it belongs before the first write or after a failure
// that needs no rollback. The event is skipped on a device without a root.
KernelError CPartMan::Refuse(KernelError code, const QString& why)
{
    m_message = why;
    if (m_device->GetRoot())
        m_device->GetRoot()->SendInternalEvent(why);
    return code;
}

// The methods that edit or replace an existing GPT start from this one. It accepts the table only
// if the read reports no fault, both copies match, the backup array has a known place and as many
// entries came back as the header announces. Changing a table that fails one of these could turn
// the wrong copy into the valid one. The entries are handed out in their on-disk form, ready for
// WriteGpt.
KernelError CPartMan::ReadIntactGpt(GptHeader* header, QByteArray* entries, quint64* backupEntryLba, int* error)
{
    bool copyMatches = false;
    QVector<GptEntry> read;
    int readError = 0;
    const quint8 status = m_device->ReadGptHeader(header, &copyMatches, &read, backupEntryLba, &readError);
    if (status == 0 && copyMatches && *backupEntryLba != 0 && !read.isEmpty()
        && quint64(read.size()) == header->entryCount) {
        entries->resize(read.size() * int(kGptEntryBytes));
        for (int i = 0; i < read.size(); ++i)
            EncodeGptEntry(read[i], Entry(*entries, i), kGptEntryBytes);
        return KernelErrorValid;
    }
    // A disk that could not be read is told apart from a table that was read and found bad. The
    // first gives the system's error number and no message, the second a message.
    if (readError != 0) {
        if (error)
            *error = readError;
        return KernelErrorDeviceRead;
    }
    return Refuse(KernelErrorGptDamaged,
                  QStringLiteral("The GPT of %1 is damaged (its two copies do not agree or a CRC is wrong); "
                                 "it is not changed")
                      .arg(m_device->GetDisplayName()));
}

// Both copies of the table are produced from one header and one array. The given header must
// describe the primary copy, since its entryLba and myLba say where that copy goes, while
// backupEntryLba places the second array. With a null job only the overlap check runs and nothing
// is written, which is how the placing methods answer whether an entry would fit.
KernelError CPartMan::WriteGpt(const GptHeader& given, QByteArray entries, quint64 backupEntryLba, PartManJob* job,
                               int* error)
{
    // The overlap check runs on a sorted copy: entries keep their slots, so
    // that the system's partition numbers of the other partitions stay.
    QByteArray sorted = entries;
    // Sorting brings neighbours together so that overlaps show up, but it also moves entries to
    // other slots. Only the copy is sorted; the array that reaches the disk is the caller's, in
    // the caller's order.
    if (!SortGPTEntries(sorted.data(), unsigned(sorted.size() / int(kGptEntryBytes))))
        return KernelErrorOverlap;
    if (!job)
        return KernelErrorValid;
    const quint64 sectorSize = m_device->GetSectorSize();
    KernelError first = KernelErrorValid;
    int firstError = 0;
    // Every write is tried so that as much as possible agrees; the first
    // failure is the answer.
    auto write = [&](quint64 offset, const QByteArray& bytes) {
        int writeError = 0;
        const KernelError result = WriteWithUndo(offset, quint32(bytes.size()), bytes.constData(), job, &writeError);
        if (result != KernelErrorValid && first == KernelErrorValid) {
            first = result;
            firstError = writeError;
        }
    };
    GptHeader header = given;
    // Both arrays are written ahead of the headers that vouch for them by checksum. The primary
    // array goes to the header's entryLba, which has to happen before that field is changed for
    // the backup.
    write(header.entryLba * sectorSize, entries);
    write(backupEntryLba * sectorSize, entries);
    // The array's checksum is itself part of the header, so it must be in place before the
    // header's own checksum is taken. That one is calculated with its field at zero, as the GPT
    // format asks, and stored afterwards.
    header.entryArrayCrc = CalcCrc32(entries.constData(), quint32(entries.size()));
    header.headerSize = quint32(kGptHeaderBytes);
    header.headerCrc = 0;
    header.headerCrc = CalcCrc32(EncodeGptHeader(header).constData(), quint32(kGptHeaderBytes));
    write(header.myLba * sectorSize, EncodeGptHeader(header));
    // The backup header differs from the primary in three places: its own position and that of its
    // partner trade places, and it points to the backup array. Its checksum must therefore be
    // taken anew. On a disk of 1000 sectors the primary has 1 and 999, the backup 999 and 1.
    std::swap(header.myLba, header.alternateLba);
    header.entryLba = backupEntryLba;
    header.headerCrc = 0;
    header.headerCrc = CalcCrc32(EncodeGptHeader(header).constData(), quint32(kGptHeaderBytes));
    write(header.myLba * sectorSize, EncodeGptHeader(header));
    if (first != KernelErrorValid && error)
        *error = firstError;
    return first;
}

namespace {

// A new table's header for the whole disk, with a new disk GUID.
GptHeader NewHeader(quint64 total, quint32 sectorSize)
{
    GptHeader header;
    std::memcpy(header.signature, "EFI PART", 8);
    header.revision = 0x00010000;
    header.headerSize = quint32(kGptHeaderBytes);
    header.myLba = 1;
    header.alternateLba = total - 1;
    header.firstUsableLba = kFirstUsable;
    header.lastUsableLba = total - kFirstUsable;
    quint8 guid[kGuidBytes];
    NewGuid(guid);
    std::memcpy(header.diskGuid, guid, kGuidBytes);
    header.entryLba = 2;
    header.entryCount = quint32(kArraySectors * sectorSize / kGptEntryBytes);
    header.entrySize = quint32(kGptEntryBytes);
    return header;
}

// Both tables, their copies and one sector of partitions at the least.
bool RoomForGpt(quint64 total)
{
    return total > 2 * kFirstUsable + 1;
}

} // namespace

// Sector 0 is rewritten first and the GPT after it. With clearTable the new table is empty;
// without it, entries found in an existing GPT are carried over if they are sound and fit. The
// disk GUID is new in both cases. The job is recorded before the checks, so a refused call leaves
// through Finish as well.
KernelError CPartMan::InitializeGPT(bool writeBootCode, bool clearTable, bool setSerial, int serial, int* error)
{
    if (error)
        *error = 0;
    PartManJob* job = AddRecord(clearTable ? PartManInitializeEmptyGpt : PartManInitializeGpt);
    job->parameters[0] = char(writeBootCode);
    job->parameters[1] = char(clearTable);
    job->parameters[2] = char(setSerial);
    ByteWriter(job->parameters.data(), 40).PutLE32(4, quint32(serial));
    KernelError result = CommonChecks(CheckInUse | CheckReady | CheckPartitioning | CheckDeviceKind,
                                      m_device->GetPartitionStyle() != PartitioningVirtualManager);
    const quint64 total = m_device->GetTotalSectors();
    const quint32 sectorSize = m_device->GetSectorSize();
    if (result == KernelErrorValid && !RoomForGpt(total))
        result = Refuse(KernelErrorOutsideGptArea,
                        QStringLiteral("%1 is too small for a GPT").arg(m_device->GetDisplayName()));
    if (result != KernelErrorValid)
        return Finish(job, result, error);
    WriteClaim hold(this);
    // The entries to keep are read before sector 0 changes.
    QVector<GptEntry> old;
    if (!clearTable) {
        GptHeader header;
        bool copy = false;
        quint64 copyLba = 0;
        int ignored = 0;
        // Neither the status nor the error is looked at, because a missing or damaged table is no
        // obstacle to making a new one. Whatever entries come back are judged one by one further
        // down.
        m_device->ReadGptHeader(&header, &copy, &old, &copyLba, &ignored);
    }
    quint8 sector[kMbrSectorBytes];
    result = ReadMbr(sector, error);
    if (result != KernelErrorValid)
        return Finish(job, result, error);
    PrepareMbrSector(sector, writeBootCode, setSerial, serial);
    // PrepareMbrSector has dealt with the boot code and serial by now. The four entries are
    // cleared afterwards so that the protective one stands alone; an old entry left beside it
    // would make the disk a hybrid.
    std::memset(sector + kMbrEntriesAt, 0, 4 * kMbrEntryBytes);
    PutProtectiveEntry(sector + kMbrEntriesAt, total);
    result = WriteWithUndo(0, kMbrSectorBytes, sector, job, error);
    if (result != KernelErrorValid)
        return Finish(job, ReloadAfter(result, error, job), error);

    const GptHeader header = NewHeader(total, sectorSize);
    QByteArray entries(int(header.entryCount * kGptEntryBytes), '\0');
    int filled = 0;
    // Kept entries are packed to the front of the new array, so their slot numbers may change.
    // Empty or incomplete entries and those outside the usable range are left out, and the loop
    // ends when the new array is full.
    for (const GptEntry& e : old) {
        if (filled >= int(header.entryCount))
            break;
        if (e.typeGuid[0] == 0 || e.typeGuid[1] == 0 || e.uniqueGuid[0] == 0 || e.uniqueGuid[1] == 0
            || e.firstLba >= e.lastLba || e.firstLba < header.firstUsableLba || e.lastLba > header.lastUsableLba)
            continue;
        bool overlaps = false;
        // Two inclusive ranges overlap when each starts no later than the other ends: 100 to 199
        // and 199 to 300 do, 100 to 199 and 200 to 300 do not. The entry met first wins. Were both
        // kept, WriteGpt would refuse the table after sector 0 had already been changed.
        for (int i = 0; i < filled && !overlaps; ++i)
            overlaps = e.firstLba <= LastLba(Entry(entries, i)) && e.lastLba >= FirstLba(Entry(entries, i));
        if (!overlaps)
            EncodeGptEntry(e, Entry(entries, filled++), kGptEntryBytes);
    }
    result = WriteGpt(header, entries, total - 1 - kArraySectors, job, error);
    return Finish(job, ReloadAfter(result, error, job), error);
}

KernelError CPartMan::InitializeEmptyGPT(bool writeBootCode, bool setSerial, int serial, int* error)
{
    return InitializeGPT(writeBootCode, true, setSerial, serial, error);
}

// All partitions are gathered and tested before the first write, so that a partition in the way,
// an unknown type or a bad record leaves the disk as it was. Logical partitions become ordinary
// entries and the extended partition that held them disappears, as a GPT has no such container.
KernelError CPartMan::ConvertToGPT(int* error)
{
    if (error)
        *error = 0;
    PartManJob* job = AddRecord(PartManConvertToGpt);
    KernelError result = CommonChecks(CheckInUse | CheckReady | CheckInitialized | CheckPartitioning | CheckManagers
                                          | CheckDeviceKind,
                                      m_device->GetPartitionStyle() == PartitioningMbr);
    const quint64 total = m_device->GetTotalSectors();
    const quint32 sectorSize = m_device->GetSectorSize();
    if (result == KernelErrorValid && !RoomForGpt(total))
        result = Refuse(KernelErrorOutsideGptArea,
                        QStringLiteral("%1 is too small for a GPT").arg(m_device->GetDisplayName()));
    if (result != KernelErrorValid)
        return Finish(job, result, error);
    WriteClaim hold(this);
    quint8 sector[kMbrSectorBytes];
    result = ReadMbr(sector, error);
    if (result != KernelErrorValid)
        return Finish(job, result, error);
    if (!HasMbrBootSignature(sector, sizeof(sector)))
        return Finish(job, KernelErrorNoBootSignature, error);

    struct Item {
        quint8 type;
        quint64 first, count;
    };
    QVector<Item> items;
    const QString disk = m_device->GetDisplayName();
    // Every partition must lie between the two copies of the table to come.
    auto fits = [&](quint64 first, quint64 count) {
        // The end is compared as first plus count, one past the last sector. On a disk of 1000
        // sectors, 34 with a count of 933 ends at 966 and fits; a count of 934 would reach the
        // backup array at 967.
        return first >= kFirstUsable && first + count <= total - kFirstUsable + 1;
    };
    const quint8* extended = nullptr;
    for (int i = 0; i < 4; ++i) {
        const quint8* entry = sector + kMbrEntriesAt + size_t(i) * kMbrEntryBytes;
        if (MbrBlank(entry))
            continue;
        if (entry[4] == 0 || MbrFirst(entry) == 0 || MbrCount(entry) == 0 || ForeignType(entry[4]))
            return Finish(job, KernelErrorInvalidTableRecords, error);
        if (!fits(MbrFirst(entry), MbrCount(entry)))
            return Finish(job,
                          Refuse(KernelErrorOutsideGptArea,
                                 QStringLiteral("The partition at sector %1 of %2 lies where the GPT must go "
                                                "(sectors below %3 or in the last %4); nothing was converted")
                                     .arg(MbrFirst(entry))
                                     .arg(disk)
                                     .arg(kFirstUsable)
                                     .arg(kFirstUsable - 1)),
                          error);
        // The extended partition is remembered and not added to the items, since only what lies
        // inside it is converted. A second one is refused because a single chain of logical
        // partitions is followed.
        if (ExtendedType(entry[4])) {
            if (extended)
                return Finish(job, KernelErrorInvalidTableRecords, error);
            extended = entry;
            continue;
        }
        items.append({entry[4], MbrFirst(entry), MbrCount(entry)});
    }
    if (extended) {
        QVector<LogicalItem> logicals;
        // The chain walker asks for a sector by its number while ReadDisk takes a byte offset, so
        // the callback multiplies by the sector size. The walk's own failure code becomes the
        // result, and no item of a broken chain is used.
        const EbrReader read = [&](quint64 at, quint8* bytes, int* readError) {
            return ReadDisk(at * sectorSize, kMbrSectorBytes, bytes, readError);
        };
        if (int walked = WalkLogicalChain(MbrFirst(extended), MbrCount(extended), total, read, &logicals, error))
            return Finish(job, KernelError(walked), error);
        for (const LogicalItem& logical : logicals)
            items.append({logical.Type(), logical.firstSector, logical.SectorCount()});
    }

    const GptHeader header = NewHeader(total, sectorSize);
    if (items.size() > int(header.entryCount))
        return Finish(job, KernelErrorTableFull, error);
    QByteArray entries(int(header.entryCount * kGptEntryBytes), '\0');
    for (int i = 0; i < items.size(); ++i) {
        quint8 type[kGuidBytes];
        QString name;
        if (!GptTypeOfMbrType(items[i].type, type, &name))
            return Finish(job,
                          Refuse(KernelErrorUnknownFileSystem,
                                 QStringLiteral("The partition at sector %1 of %2 has type %3, which has no GPT "
                                                "counterpart; nothing was converted")
                                     .arg(items[i].first)
                                     .arg(disk, MbrTypeName(items[i].type))),
                          error);
        quint8* entry = Entry(entries, i);
        std::memcpy(entry + kTypeAt, type, kGuidBytes);
        // Entries are filled in order, so the GUID is compared with those given to the items
        // before this one and with zeros in the slots still to come.
        PutUniqueGuid(entries, i);
        ByteWriter(entry, kGptEntryBytes).PutLE64(kFirstAt, items[i].first);
        ByteWriter(entry, kGptEntryBytes).PutLE64(kLastAt, items[i].first + items[i].count - 1);
        PutName(entry, name);
    }
    // The GPT is completed before the MBR entries are replaced. If a write fails here, the old
    // entries have not been overwritten and still describe the partitions.
    result = WriteGpt(header, entries, total - 1 - kArraySectors, job, error);
    if (result == KernelErrorValid) {
        // Only the four entries are replaced, not the whole sector, so the boot code and the
        // signature around them keep their bytes.
        quint8 table[4 * kMbrEntryBytes] = {};
        PutProtectiveEntry(table, total);
        result = WriteWithUndo(kMbrEntriesAt, sizeof(table), table, job, error);
    }
    return Finish(job, ReloadAfter(result, error, job), error);
}

// The new table is built in memory and a partition that cannot be carried over ends the call
// before anything is written. All partitions become primary ones, as no extended partition is
// made, which is why four is the limit here.
KernelError CPartMan::ConvertToMBR(int* error)
{
    if (error)
        *error = 0;
    PartManJob* job = AddRecord(PartManConvertToMbr);
    KernelError result = CommonChecks(CheckInUse | CheckReady | CheckInitialized | CheckPartitioning | CheckManagers
                                          | CheckDeviceKind,
                                      m_device->GetPartitionStyle() == PartitioningGpt);
    if (result != KernelErrorValid)
        return Finish(job, result, error);
    WriteClaim hold(this);
    GptHeader header;
    QByteArray entries;
    quint64 backupEntryLba = 0;
    result = ReadIntactGpt(&header, &entries, &backupEntryLba, error);
    if (result != KernelErrorValid)
        return Finish(job, result, error);
    const QString disk = m_device->GetDisplayName();
    quint8 table[4 * kMbrEntryBytes] = {};
    int used = 0;
    for (int i = 0; i < entries.size() / int(kGptEntryBytes); ++i) {
        const quint8* entry = Entry(entries, i);
        const quint64 first = FirstLba(entry), last = LastLba(entry);
        if (first == 0)
            continue;
        const QString what = EntryName(entry).isEmpty() ? QStringLiteral("at sector %1").arg(first)
                                                        : QStringLiteral("\"%1\"").arg(EntryName(entry));
        // The check on the last sector covers the other two numbers as well. The start lies before
        // the end and is not 0, so with an end of at most 0xFFFFFFFF both start and count fit the
        // 32-bit fields and the casts below lose nothing.
        if (last > 0xFFFFFFFFull)
            return Finish(job,
                          Refuse(KernelErrorBeyondMbrLimit,
                                 QStringLiteral("The partition %1 of %2 ends past the 2^32 sectors an MBR can "
                                                "describe; nothing was converted")
                                     .arg(what, disk)),
                          error);
        if (used == 4)
            return Finish(job,
                          Refuse(KernelErrorTableFull,
                                 QStringLiteral("%1 has more than four partitions; an MBR holds four. Nothing "
                                                "was converted")
                                     .arg(disk)),
                          error);
        const quint8 type = MbrTypeOfGptType(entry + kTypeAt);
        if (type == 0)
            return Finish(job,
                          Refuse(KernelErrorUnknownFileSystem,
                                 QStringLiteral("The partition %1 of %2 has type %3, which has no MBR "
                                                "counterpart; nothing was converted")
                                     .arg(what, disk, GptTypeName(entry + kTypeAt))),
                          error);
        // Used entries take the MBR slots without gaps, in the order of the GPT array. An entry in
        // GPT slot 5 may thus become the second one of the MBR.
        quint8* slot = table + size_t(used++) * kMbrEntryBytes;
        slot[4] = type;
        ByteWriter(slot, kMbrEntryBytes).PutLE32(8, quint32(first));
        ByteWriter(slot, kMbrEntryBytes).PutLE32(12, quint32(last - first + 1));
        PutChs(first, slot + 1);
        PutChs(last, slot + 5);
    }
    result = WriteWithUndo(kMbrEntriesAt, sizeof(table), table, job, error);
    // Both headers go, so that no reader takes the disk for GPT or for a
    // hybrid of the two; the entry arrays are left, unreferenced.
    const QByteArray zeros(int(m_device->GetSectorSize()), '\0');
    // The headers are erased only after the MBR table has been written, and each step needs the
    // one before it to have succeeded. If the table write fails, the GPT is still there to
    // describe the disk.
    for (quint64 lba : {header.myLba, header.alternateLba})
        if (result == KernelErrorValid)
            result = WriteWithUndo(lba * quint64(zeros.size()), quint32(zeros.size()), zeros.constData(), job, error);
    return Finish(job, ReloadAfter(result, error, job), error);
}

// One method serves two purposes. With existingFirst at kNone it fills the first empty slot with a
// new entry; otherwise it finds the entry that starts there and changes only its first and last
// sector, so type, GUID, name and attributes stay and the type and name arguments have no effect.
// A null job runs all the tests without writing.
KernelError CPartMan::PlaceGptEntry(quint64 firstSector, quint64 sectorCount, quint64 existingFirst, quint8 type,
                                    const QString& name, PartManJob* job, int* error)
{
    GptHeader header;
    QByteArray entries;
    quint64 backupEntryLba = 0;
    if (KernelError read = ReadIntactGpt(&header, &entries, &backupEntryLba, error))
        return read;
    const quint64 last = firstSector + sectorCount - 1;
    // The comparison of last with the start catches a sum that wrapped past 64 bits; such a range
    // would otherwise look as if it ended low on the disk. A count of 0 is named on its own
    // because it has no last sector at all.
    if (sectorCount == 0 || firstSector < header.firstUsableLba || last < firstSector || last > header.lastUsableLba)
        return KernelErrorOutsideGptArea;
    const int count = entries.size() / int(kGptEntryBytes);
    int target = -1, empty = -1;
    for (int i = 0; i < count; ++i) {
        const quint8* entry = Entry(entries, i);
        const quint64 first = FirstLba(entry);
        if (first == 0) {
            if (empty < 0)
                empty = i;
            continue;
        }
        // The entry being moved is not tested against its own new range, since growing or shifting
        // it by a little overlaps where it is now. The loop goes on after the match, so the
        // entries behind it are still checked.
        if (existingFirst != kNone && target < 0 && first == existingFirst) {
            target = i;
            continue;
        }
        if (first <= last && LastLba(entry) >= firstSector)
            return KernelErrorOverlap;
    }
    if (existingFirst == kNone) {
        quint8 typeGuid[kGuidBytes];
        QString defaultName;
        if (!GptTypeOfMbrType(type, typeGuid, &defaultName))
            return Refuse(KernelErrorUnknownFileSystem,
                          QStringLiteral("Type %1 has no GPT counterpart").arg(MbrTypeName(type)));
        if (empty < 0)
            return KernelErrorTableFull;
        quint8* entry = Entry(entries, empty);
        // The slot is wiped before it is filled. Its start is 0, but other bytes such as
        // attributes may have been left in it and would pass to the new partition.
        std::memset(entry, 0, kGptEntryBytes);
        std::memcpy(entry + kTypeAt, typeGuid, kGuidBytes);
        PutUniqueGuid(entries, empty);
        PutName(entry, name.isEmpty() ? defaultName : name);
        target = empty;
    } else if (target < 0) {
        return KernelErrorPartitionNotFound;
    }
    ByteWriter(Entry(entries, target), kGptEntryBytes).PutLE64(kFirstAt, firstSector);
    ByteWriter(Entry(entries, target), kGptEntryBytes).PutLE64(kLastAt, last);
    quint8 mbr[kMbrSectorBytes];
    bool mirrored = false;
    if (existingFirst != kNone) {
        // The hybrid MBR is worked out before the GPT is written, though its sector goes to disk
        // afterwards. A refusal at this point, for a new end that 32 bits cannot hold, then leaves
        // both tables untouched. A new entry has no mirror to update and skips this.
        if (KernelError hybrid = MirrorInHybridMbr(existingFirst, firstSector, sectorCount, mbr, &mirrored, error))
            return hybrid;
    }
    if (KernelError written = WriteGpt(header, entries, backupEntryLba, job, error))
        return written;
    return mirrored && job ? WriteWithUndo(0, kMbrSectorBytes, mbr, job, error) : KernelErrorValid;
}

// The slot is zeroed in place and the others are not moved up, so their numbers stay. firstSector
// must not be 0, because unused slots read as 0 too and the first of them would match;
// DeletePartition refuses that value beforehand.
KernelError CPartMan::RemoveGptEntry(quint64 firstSector, PartManJob* job, int* error)
{
    GptHeader header;
    QByteArray entries;
    quint64 backupEntryLba = 0;
    if (KernelError read = ReadIntactGpt(&header, &entries, &backupEntryLba, error))
        return read;
    for (int i = 0; i < entries.size() / int(kGptEntryBytes); ++i)
        if (FirstLba(Entry(entries, i)) == firstSector) {
            std::memset(Entry(entries, i), 0, kGptEntryBytes);
            quint8 mbr[kMbrSectorBytes];
            bool mirrored = false;
            if (KernelError hybrid = MirrorInHybridMbr(firstSector, 0, 0, mbr, &mirrored, error))
                return hybrid;
            if (KernelError written = WriteGpt(header, entries, backupEntryLba, job, error))
                return written;
            return mirrored && job ? WriteWithUndo(0, kMbrSectorBytes, mbr, job, error) : KernelErrorValid;
        }
    return KernelErrorPartitionNotFound;
}

// This only prepares the sector in the caller's buffer and sets changed when that buffer has to be
// written; the callers do so after the GPT. A newCount of 0 stands for removal. A disk without a
// boot signature, without a protective entry or without an entry at oldFirst needs no change, and
// that counts as success.
KernelError CPartMan::MirrorInHybridMbr(quint64 oldFirst, quint64 newFirst, quint64 newCount, quint8* sector,
                                        bool* changed, int* error)
{
    *changed = false;
    if (KernelError read = ReadMbr(sector, error))
        return read;
    if (!HasMbrBootSignature(sector, kMbrSectorBytes))
        return KernelErrorValid;
    // A hybrid MBR names some GPT partitions beside its protective entry; an
    // entry that starts where the partition started mirrors it.
    bool protective = false;
    quint8* mirror = nullptr;
    for (int i = 0; i < 4; ++i) {
        quint8* entry = sector + kMbrEntriesAt + size_t(i) * kMbrEntryBytes;
        if (MbrBlank(entry))
            continue;
        if (entry[4] == kMbrTypeProtective)
            protective = true;
        else if (MbrFirst(entry) == oldFirst && !mirror)
            mirror = entry;
    }
    // Both are needed. Without the protective entry the sector is not a hybrid, and an entry that
    // happens to start at the same sector is left alone.
    if (!protective || !mirror)
        return KernelErrorValid;
    if (newCount == 0) {
        // Its slot stays empty, the other entries keep theirs.
        std::memset(mirror, 0, kMbrEntryBytes);
    } else {
        if (newFirst + newCount > 0xFFFFFFFFull)
            return Refuse(KernelErrorBeyondMbrLimit,
                          QStringLiteral("The hybrid MBR of %1 mirrors the partition at sector %2, and an MBR entry "
                                         "cannot describe its new end past 2^32 sectors; nothing was written")
                              .arg(m_device->GetDisplayName())
                              .arg(oldFirst));
        ByteWriter(mirror, kMbrEntryBytes).PutLE32(8, quint32(newFirst));
        ByteWriter(mirror, kMbrEntryBytes).PutLE32(12, quint32(newCount));
        PutChs(newFirst, mirror + 1);
        PutChs(newFirst + newCount - 1, mirror + 5);
    }
    *changed = true;
    return KernelErrorValid;
}

// The result is how many sectors a new partition must move up so that its own record fits in front
// of it, or 0 if firstSector is outside the extended partition. An extended partition at 2048 with
// nothing in it, asked for a start at 2048, gives 2048: the record needs one sector and the next
// aligned sector is 4096. A start at 4096 gives 0.
quint64 CPartMan::LogicalStartShift(quint64 firstSector, int* error)
{
    quint8 sector[kMbrSectorBytes];
    if (ReadMbr(sector, error) != KernelErrorValid || !HasMbrBootSignature(sector, sizeof(sector)))
        return 0;
    const quint8* extended = nullptr;
    for (int i = 0; i < 4 && !extended; ++i) {
        const quint8* entry = sector + kMbrEntriesAt + size_t(i) * kMbrEntryBytes;
        if (!MbrBlank(entry) && ExtendedType(entry[4]))
            extended = entry;
    }
    if (!extended || firstSector < MbrFirst(extended)
        || firstSector >= quint64(MbrFirst(extended)) + MbrCount(extended))
        return 0;
    // The record of a logical partition sits before it: at the extended
    // partition's start, or at the earliest where the logical partition
    // before it ends.
    quint64 slot = MbrFirst(extended);
    QVector<LogicalItem> items;
    const quint64 sectorSize = m_device->GetSectorSize();
    const EbrReader read = [&](quint64 at, quint8* bytes, int* readError) {
        return ReadDisk(at * sectorSize, kMbrSectorBytes, bytes, readError);
    };
    int ignored = 0;
    if (WalkLogicalChain(MbrFirst(extended), MbrCount(extended), m_device->GetTotalSectors(), read, &items, &ignored))
        return 0;
    // The slot moves up to the end of the nearest logical partition that finishes at or before the
    // asked start. Those further on do not count, and the items may come in any order because the
    // largest such end is kept.
    for (const LogicalItem& item : items) {
        const quint64 end = item.firstSector + item.SectorCount();
        if (end <= firstSector && end > slot)
            slot = end;
    }
    // The partition starts on the disk's alignment after its record, wherever
    // the asked start came from: 1 MiB, or one track on a disk whose extended
    // partition keeps to tracks and not to mebibytes.
    const quint64 mebibyte = qMax<quint64>(1, (quint64(1) << 20) / sectorSize);
    quint64 track = m_device->GetSectorsPerTrack();
    if (track == 0 || track > 63)
        track = 63;
    const quint64 extendedFirst = MbrFirst(extended);
    // An extended partition at 63 is not on a mebibyte but is a multiple of a 63-sector track, so
    // tracks are used. A start asked at 63 then has its earliest place at 64, is rounded up to 126
    // and yields a shift of 63.
    const quint64 unit = extendedFirst % mebibyte != 0 && extendedFirst % track == 0 ? track : mebibyte;
    const quint64 earliest = qMax(firstSector, slot + 1);
    const quint64 aligned = (earliest + unit - 1) / unit * unit;
    return aligned - firstSector;
}

// The record keeps the start and count as the caller gave them, while the partition may be placed
// further up when it is a logical one. The end does not move in that case, so the partition is
// smaller by the shift.
KernelError CPartMan::CreatePartition(quint64 firstSector, quint64 sectorCount, quint8 type, bool clearFirstSector,
                                      CPartition** created, int* error)
{
    if (error)
        *error = 0;
    if (created)
        *created = nullptr;
    PartManJob* job = AddRecord(PartManCreatePartition);
    ByteWriter put(job->parameters.data(), 40);
    put.PutLE64(0, firstSector);
    put.PutLE64(8, sectorCount);
    put.PutU8(16, type);
    put.PutU8(17, clearFirstSector);
    const PartitioningKind style = m_device->GetPartitionStyle();
    const bool gpt = style == PartitioningGpt;
    // The checks are split so that a busy, unready or uninitialised disk is reported before an
    // unsupported table kind. The style is tested here and not by CommonChecks because it depends
    // on the type: a GPT disk takes no extended partition, and an unpartitioned removable one is
    // accepted.
    KernelError result = CommonChecks(CheckInUse | CheckReady | CheckInitialized, true);
    if (result == KernelErrorValid
        && !(style == PartitioningMbr || (gpt && !ExtendedType(type)) || IsUnpartitionedRemovable()))
        result = KernelErrorUnsupportedPartitioning;
    if (result == KernelErrorValid)
        result = CommonChecks(CheckManagers | CheckDeviceKind, true);
    const quint64 total = m_device->GetTotalSectors();
    if (result == KernelErrorValid && firstSector == 0)
        result = KernelErrorPartitionAtZero;
    // The count is compared with what is left after the start and not added to it, so a huge count
    // cannot wrap and pass. The test of the start before it keeps the subtraction from going below
    // zero.
    if (result == KernelErrorValid && (sectorCount == 0 || firstSector >= total || sectorCount > total - firstSector))
        result = KernelErrorPartitionTooLarge;
    if (result == KernelErrorValid && (type == 0 || ForeignType(type)))
        result = KernelErrorUnknownFileSystem;
    if (result != KernelErrorValid)
        return Finish(job, result, error);
    WriteClaim hold(this);
    if (!gpt && !ExtendedType(type)) {
        const quint64 shift = LogicalStartShift(firstSector, error);
        if (shift != 0) {
            // The shift has to leave at least one sector. With a shift of 2048, a request for 2048
            // sectors is refused and one for 2049 leaves a single sector.
            if (sectorCount <= shift)
                return Finish(job, KernelErrorPartitionTooLarge, error);
            firstSector += shift;
            sectorCount -= shift;
        }
    }
    result = gpt ? PlaceGptEntry(firstSector, sectorCount, kNone, type, QString(), job, error)
                 : PlaceMbrEntry(firstSector, sectorCount, kNone, type, job, error);
    // The start passed on is the shifted one, as that is where the new partition will be found. An
    // extended partition's first sector is not cleared, because the record of its first logical
    // partition may sit there.
    result = ClearReloadAndFind(result, firstSector, clearFirstSector && !ExtendedType(type), job, created, error);
    return Finish(job, result, error);
}

KernelError CPartMan::DeletePartition(CPartition* partition, int* error)
{
    if (error)
        *error = 0;
    // Without a partition of this device there is nothing to describe, so the call ends before a
    // record is added. After that point each exit goes through Finish.
    if (!partition || partition->GetOwningDevice() != m_device)
        return KernelErrorInvalidParameter;
    PartManJob* job = AddRecord(PartManDeletePartition);
    const quint64 first = partition->GetFirstSector();
    ByteWriter put(job->parameters.data(), 40);
    put.PutLE64(0, first);
    put.PutLE64(8, partition->GetTotalSectors());
    put.PutU8(16, FileSystemToPartitionType(partition->GetType()));
    const PartitioningKind style = m_device->GetPartitionStyle();
    KernelError result = CommonChecks(CheckInUse | CheckReady | CheckInitialized | CheckPartitioning | CheckManagers
                                          | CheckDeviceKind,
                                      style == PartitioningMbr || style == PartitioningGpt);
    if (result == KernelErrorValid && first == 0)
        result = KernelErrorPartitionAtZero;
    if (result != KernelErrorValid)
        return Finish(job, result, error);
    WriteClaim hold(this);
    if (style == PartitioningGpt) {
        result = RemoveGptEntry(first, job, error);
    } else {
        // For an MBR disk the type byte in the record is replaced by the one RemoveMbrEntry
        // reports. The byte derived from the file system is only a stand-by, as several type bytes
        // can lead to the same file system.
        quint8 type = 0;
        result = RemoveMbrEntry(partition, &type, job, error);
        if (result == KernelErrorValid)
            job->parameters[16] = char(type);
    }
    return Finish(job, ReloadAfter(result, error, job), error);
}

// The results are set to their defaults before the first test, so a refused call leaves no stale
// numbers. The limits come from the free areas that touch the partition: one at 2048 with 2048
// sectors, followed by a free area of 4096, may reach up to sector 8191. Every result pointer may
// be null.
KernelError CPartMan::GetResizeLimits(CPartition* partition, qint64* minimumFirst, qint64* maximumLast,
                                      quint64* volumeMinimum, quint64* volumeMaximum, quint64* extendStep,
                                      bool ignoreInUse, int* detail)
{
    for (qint64* out : {minimumFirst, maximumLast})
        if (out)
            *out = 0;
    for (quint64* out : {volumeMaximum, extendStep})
        if (out)
            *out = 0;
    if (volumeMinimum)
        *volumeMinimum = ~quint64(0);
    if (detail)
        *detail = 0;
    if (!partition || partition->GetOwningDevice() != m_device)
        return KernelErrorInvalidParameter;
    // Only these kinds may be moved or resized. An unknown file system is let through, an extended
    // partition or a free area is not.
    switch (partition->GetType()) {
    case FsFat:
    case FsFat32:
    case FsExFat:
    case FsNtfs:
    case FsUnknown:
        break;
    default:
        return KernelErrorUnknownFileSystem;
    }
    if (!ignoreInUse && BusyForCaller(partition))
        return KernelErrorDeviceLocked;
    const PartitioningKind style = m_device->GetPartitionStyle();
    if (KernelError refused = CommonChecks(CheckReady | CheckInitialized | CheckPartitioning | CheckManagers
                                               | CheckDeviceKind,
                                           style == PartitioningMbr || style == PartitioningGpt))
        return refused;

    const quint64 first = partition->GetFirstSector();
    const quint64 end = first + partition->GetTotalSectors();
    // Both start at the partition's own bounds, with high one past its last sector. If no free
    // area touches it, the range is just the partition itself.
    quint64 low = first, high = end;
    auto free = [](cStorage* child) {
        auto* area = dynamic_cast<CPartition*>(child);
        return area && area->GetType() == FsUnallocated ? area : nullptr;
    };
    for (int i = 0; i < m_device->GetChildCount(); ++i) {
        cStorage* child = m_device->GetChild(i);
        if (CPartition* area = free(child)) {
            if (area->GetFirstSector() + area->GetTotalSectors() == first)
                low = area->GetFirstSector();
            else if (area->GetFirstSector() == end)
                high = end + area->GetTotalSectors();
            continue;
        }
        auto* extended = dynamic_cast<CPartition*>(child);
        if (!extended || extended->GetType() != FsExtended)
            continue;
        // Inside the extended partition a logical partition's record sits
        // before it: the room before ends at that record.
        for (CPartition* sub : extended->GetChildren()) {
            if (!free(sub))
                continue;
            const quint64 subEnd = sub->GetFirstSector() + sub->GetTotalSectors();
            // A free area counts as lying in front when it ends at the partition's record or at
            // the partition itself. Behind, a free area may be found by its own start or by its
            // segment. Either match joins the whole area to the range.
            if (subEnd == partition->GetSegment() || subEnd == first)
                low = sub->GetFirstSector();
            else if (sub->GetSegment() == end || sub->GetFirstSector() == end)
                high = subEnd;
        }
    }
    if (minimumFirst)
        *minimumFirst = qint64(low);
    if (maximumLast)
        *maximumLast = qint64(high - 1);
    CVolume* volume = partition->GetOwnVolume();
    if (volume && (volumeMinimum || volumeMaximum || extendStep)) {
        quint64 smallest = ~quint64(0), largest = 0, third = 0;
        if (volume->GetResizeLimits(&smallest, &largest, &third)) {
            const quint64 volumeFirst = volume->GetFirstSector();
            // The volume's largest size is cut to what the partition could reach. With a volume at
            // 2048, room up to 8192 and a largest size of 20000, 6144 is left. The cut is made
            // only if the smallest size also ends below that bound.
            if (volumeFirst + smallest < high && volumeFirst + largest > high)
                largest = high - volumeFirst;
        } else {
            largest = 0;
        }
        if (volumeMinimum)
            *volumeMinimum = smallest;
        if (volumeMaximum)
            *volumeMaximum = largest;
        if (extendStep)
            *extendStep = third;
    }
    return KernelErrorValid;
}

KernelError CPartMan::ResizePartition(CPartition* partition, quint64 newFirst, quint64 newCount, quint8 type,
                                      bool clearFirstSector, CPartition** resized, int* error)
{
    return ResizePartitionWith(partition, newFirst, newCount, type, clearFirstSector, {}, resized, error);
}

// The partition's entry is changed in place, found again by its present first sector. The caller's
// own writes, if there are some, go to disk between a trial of the new entry and its real writing.
// On a GPT disk the type is recorded but the entry keeps its own.
KernelError CPartMan::ResizePartitionWith(CPartition* partition, quint64 newFirst, quint64 newCount, quint8 type,
                                          bool clearFirstSector, const QVector<ClientWrite>& before,
                                          CPartition** resized, int* error)
{
    if (error)
        *error = 0;
    if (resized)
        *resized = nullptr;
    PartManJob* job = AddRecord(PartManResizePartition);
    ByteWriter put(job->parameters.data(), 40);
    // The record is filled in even for a null partition, with kNone for its start and size, so the
    // failed request is recorded too.
    put.PutLE64(0, partition ? partition->GetFirstSector() : kNone);
    put.PutLE64(8, partition ? partition->GetTotalSectors() : kNone);
    put.PutLE64(16, newFirst);
    put.PutLE64(24, newCount);
    put.PutU8(32, type);
    put.PutU8(33, clearFirstSector);
    if (!partition)
        return Finish(job, KernelErrorInvalidParameter, error);
    qint64 lowest = 0, highest = 0;
    KernelError result =
        GetResizeLimits(partition, &lowest, &highest, nullptr, nullptr, nullptr, false, error);
    // The free range is inclusive: with 2048 to 8191 free, 6144 sectors from 2048 are accepted and
    // 6145 are not. The last comparison catches a start and count whose sum wraps, which would
    // otherwise give a small end that passes.
    if (result == KernelErrorValid
        && (newCount == 0 || newFirst < quint64(lowest) || newFirst + newCount - 1 > quint64(highest)
            || newFirst + newCount < newFirst))
        result = Refuse(KernelErrorPartitionTooLarge,
                        QStringLiteral("Sectors %1 to %2 are not free around the partition (free: %3 to %4)")
                            .arg(newFirst)
                            .arg(newFirst + newCount - 1)
                            .arg(lowest)
                            .arg(highest));
    if (result == KernelErrorValid && ForeignType(type))
        result = KernelErrorUnknownFileSystem;
    if (result != KernelErrorValid)
        return Finish(job, result, error);
    WriteClaim hold(this);
    // The old start is read while the partition object is sure to describe the disk, before the
    // table is changed and reloaded. The placing methods need it to find the entry.
    const quint64 existing = partition->GetFirstSector();
    const bool gpt = m_device->GetPartitionStyle() == PartitioningGpt;
    auto place = [&](PartManJob* with) {
        return gpt ? PlaceGptEntry(newFirst, newCount, existing, type, QString(), with, error)
                   : PlaceMbrEntry(newFirst, newCount, existing, type, with, error);
    };
    if (!before.isEmpty()) {
        // The caller's sectors go first, but only once the disk is claimed and
        // the entry is known to fit: a refusal leaves the disk as it was.
        result = Claim(error);
        // The null job makes this a rehearsal: the same tests run as for the real placing, and
        // nothing is written. Without it the caller's sectors could be on disk before an overlap
        // or a full table was noticed.
        if (result == KernelErrorValid)
            result = place(nullptr);
        for (const ClientWrite& write : before)
            if (result == KernelErrorValid)
                result = WriteWithUndo(write.offset, quint32(write.bytes.size()), write.bytes.constData(), job, error);
        if (result != KernelErrorValid)
            return Finish(job, ReloadAfter(result, error, job), error);
    }
    result = place(job);
    result = ClearReloadAndFind(result, newFirst, clearFirstSector, job, resized, error);
    return Finish(job, result, error);
}

namespace {

// The type byte a found volume's entry gets; 0 when its file system has none
// (a GPT disk then takes a basic data entry).
quint8 RestoreType(CVolume* volume)
{
    const FileSystemKind kind = volume->GetFileSystemType();
    // The byte the lookup gives for ZFS means swap to everyone else.
    if (kind == FsZfs)
        return 0;
    return FileSystemToPartitionType(kind);
}

} // namespace

// This answers the question without writing: it ends in the same placing method that
// RestorePartition uses, but with a null job. The size is taken from the partition object of the
// found volume, not from the volume.
KernelError CPartMan::CanRestorePartition(CVolume* volume, bool ignoreInUse, int* error)
{
    if (error)
        *error = 0;
    if (!volume || !volume->GetPartition())
        return KernelErrorInvalidParameter;
    if (!ignoreInUse && m_device->IsInUse(nullptr))
        return KernelErrorDeviceLocked;
    const PartitioningKind style = m_device->GetPartitionStyle();
    const bool gpt = style == PartitioningGpt;
    if (KernelError refused = CommonChecks(CheckReady | CheckInitialized | CheckPartitioning | CheckManagers
                                               | CheckDeviceKind,
                                           style == PartitioningMbr || gpt || IsUnpartitionedRemovable()))
        return refused;
    const quint64 first = volume->GetFirstSector();
    const quint64 count = volume->GetPartition()->GetTotalSectors();
    if (first == 0)
        return KernelErrorPartitionAtZero;
    // The sum of start and count is never formed. The count is first held to the disk's size, so
    // the subtraction cannot go below zero, and the start is compared with what remains.
    if (count == 0 || count > m_device->GetTotalSectors() || first > m_device->GetTotalSectors() - count)
        return KernelErrorPartitionTooLarge;
    CVolume* match = nullptr;
    // A volume that the device already lists has its partition, and a second entry for it would
    // overlap the first. The lookup after the loop also finds the case where another volume object
    // stands for the same one.
    for (int i = 0; i < m_device->GetVolumeCount(); ++i)
        if (m_device->GetVolume(i) == volume)
            return KernelErrorPartitionExists;
    if (volume->IsKnownVolume(&match) || match)
        return KernelErrorPartitionExists;
    quint8 type = RestoreType(volume);
    if (type == 0 && !gpt)
        return Refuse(KernelErrorUnknownFileSystem,
                      QStringLiteral("An MBR has no partition type for %1; the volume can be restored only on a "
                                     "GPT disk")
                          .arg(GetFileSystemName(volume->GetFileSystemType())));
    if (gpt)
        return PlaceGptEntry(first, count, kNone, type == 0 ? 0x07 : type, volume->GetLabel(), nullptr, error);
    return PlaceMbrEntry(first, count, kNone, type, nullptr, error);
}

// The boot record, if one is given, is written before the table entry, so the reload that follows
// the new entry already meets it in place. A null bootRecord restores the entry alone.
KernelError CPartMan::RestorePartition(CVolume* volume, const QByteArray* bootRecord, CPartition** created,
                                       int* error)
{
    if (error)
        *error = 0;
    if (created)
        *created = nullptr;
    if (!volume || !volume->GetPartition())
        return KernelErrorInvalidParameter;
    PartManJob* job = AddRecord(PartManRestorePartition);
    const quint64 first = volume->GetFirstSector();
    const quint64 count = volume->GetPartition()->GetTotalSectors();
    quint8 type = RestoreType(volume);
    ByteWriter put(job->parameters.data(), 40);
    put.PutLE64(0, first);
    put.PutLE64(8, count);
    put.PutU8(16, type);
    put.PutU8(17, bootRecord != nullptr);
    // The same tests as the question, the in-use one always.
    KernelError result = CanRestorePartition(volume, false, error);
    if (result != KernelErrorValid)
        return Finish(job, result, error);
    WriteClaim hold(this);
    if (bootRecord) {
        const FileSystemKind kind = volume->GetFileSystemType();
        int size = 0;
        quint64 primary = kNone, backup = kNone;
        QByteArray layout;
        // The given record must hold at least size bytes, since that many are read from it below.
        // One known position is enough; a volume that names neither the primary nor the backup has
        // no place to write to.
        if (kind < FsFat || kind > FsApfs || kind == FsCdfs
            || !volume->GetBootRecordInfo(&layout, &size, &primary, &backup) || size <= 0
            || (primary == kNone && backup == kNone) || bootRecord->size() < size)
            return Finish(job,
                          Refuse(KernelErrorUnknownFileSystem,
                                 QStringLiteral("The volume at sector %1 has no boot record that can be written back")
                                     .arg(first)),
                          error);
        // Both positions count in bytes from the start of the volume. For a volume at sector 2048
        // with 512-byte sectors the base is 1048576, and a primary offset of 0 writes exactly
        // there.
        const quint64 base = first * m_device->GetSectorSize();
        for (quint64 offset : {primary, backup}) {
            if (offset == kNone)
                continue;
            result = WriteWithUndo(base + offset, quint32(size), bootRecord->constData(), job, error);
            if (result != KernelErrorValid)
                return Finish(job, result, error);
        }
    }
    const bool gpt = m_device->GetPartitionStyle() == PartitioningGpt;
    result = gpt ? PlaceGptEntry(first, count, kNone, type == 0 ? 0x07 : type, volume->GetLabel(), job, error)
                 : PlaceMbrEntry(first, count, kNone, type, job, error);
    result = ReloadAfter(result, error, job);
    if (result == KernelErrorValid) {
        // Success is reported only if the reloaded device shows a partition at the expected
        // sector. The table has been written by then, so a missing one gets its own code and
        // created stays null.
        CPartition* found = dynamic_cast<CPartition*>(m_device->FindPartition(first, true));
        if (!found)
            result = KernelErrorPartitionNotVisible;
        else if (created)
            *created = found;
    }
    return Finish(job, result, error);
}
