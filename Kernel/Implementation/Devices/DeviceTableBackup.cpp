/*
 * Copies the sectors that describe a disk's layout into a file and writes them back. The file is a
 * header that identifies the disk, followed by records of an 8-byte sector number and that
 * sector's contents. Save takes the numbers from CollectTableSectors and replaces an older backup
 * only once the new file is complete. Restore compares the header with the present disk and checks
 * the records' sector numbers before its first write, then reloads the device. Save and Restore
 * must agree on the header offsets and on Identity.
 */
#include "DeviceTableBackup.h"

#include "CDevice.h"
#include "CPartition.h"
#include "CVolume.h"
#include "Core/cKernelRoot.h"
#include "KernelErrors.h"
#include "Platform/CPlatformFile.h"
#include "Platform/PlatformServices.h"
#include "Structures/ByteReader.h"
#include "Structures/GptTable.h"

#include <QDateTime>
#include <QQueue>
#include <algorithm>
#include <cstring>

namespace {

constexpr quint32 kBackupMagic = 0x24081957;
// The identity fills bytes 4 to 131, date and time start at 132, sector size is at 148, sectors
// per track at 152 and the sector total at 156 to 163, which makes 164.
constexpr int kHeaderSize = 164;
constexpr int kIdentityOffset = 4;
constexpr int kIdentityBytes = 128;

bool IsDisk(DeviceKind kind)
{
    return kind == DeviceKindFixed || kind == DeviceKindRemovable;
}

} // namespace

// Restore compares this text with the stored one, so a change in how it is put together makes
// existing backups fail as belonging to another device.
QByteArray DeviceTableBackup::Identity() const
{
    const QString text = m_device.GetBiosName() + QLatin1Char(' ') + m_device.GetBiosVersion() + QLatin1Char(' ')
                         + m_device.GetSerialNumberFrom(0);
    return Platform::EncodeLocal8Bit(text.left(kIdentityBytes - 1));
}

// Lists the sectors in the order they are found and removes no duplicates; one named twice is
// saved twice.
QVector<quint64> DeviceTableBackup::CollectTableSectors()
{
    QVector<quint64> sectors;
    const quint64 sectorSize = m_device.GetSectorSize();
    const quint64 total = m_device.GetTotalSectors();
    const bool gpt = m_device.GetPartitionStyle() == PartitioningGpt;
    sectors.append(0);
    // On an LDM disk without GPT, sector 6 holds the private header that is read further down to
    // find the database.
    if (m_device.HasLdm() && !gpt)
        sectors.append(6);

    QQueue<CPartition*> queue;
    for (CPartition* partition : m_device.GetPartitions())
        queue.enqueue(partition);
    // Walks the partitions level by level. Children are queued before the type is looked at, so
    // those of a skipped partition are still visited.
    while (!queue.isEmpty()) {
        CPartition* partition = queue.dequeue();
        for (CPartition* child : partition->GetChildren())
            queue.enqueue(child);
        const FileSystemKind kind = partition->GetType();
        const quint64 first = partition->GetFirstSector();
        if (kind == FsUnallocated)
            continue;
        if (m_device.GetPartitionStyle() == PartitioningLvm && kind == FsMetadataArea) {
            // Follows the LVM2 chain from the label in the partition's second sector to the
            // metadata area and on to the metadata text. Each failed check ends the chain but
            // keeps the sectors already listed.
            sectors.append(first + 1);
            char labelBytes[512];
            int error = 0;
            const ByteReader label(labelBytes, sizeof(labelBytes));
            if (!partition->ReadBytes(sectorSize, sizeof(labelBytes), labelBytes, &error)
                || !label.Equals(0, "LABELONE", 8) || !label.Equals(24, "LVM2 001", 8))
                continue;
            // The label header takes 32 bytes, the volume's id and size 40, one data area entry
            // and the empty one that ends the list 32; so the first metadata area is described at
            // 104.
            const quint64 areaOffset = label.LE64(104);
            const quint64 areaSize = label.LE64(112);
            const quint64 partitionBytes = partition->GetTotalSize();
            // The area must start on a sector boundary behind the label and end inside the
            // partition; the comparison of the sum with areaOffset catches a 64-bit wrap.
            if (areaOffset % sectorSize != 0 || areaOffset < sectorSize + 512 || areaOffset + areaSize < areaOffset
                || partitionBytes < areaOffset + areaSize)
                continue;
            sectors.append(first + areaOffset / sectorSize);
            char areaBytes[512];
            const ByteReader area(areaBytes, sizeof(areaBytes));
            if (!partition->ReadBytes(areaOffset, sizeof(areaBytes), areaBytes, &error)
                || !area.Equals(4, " LVM2 x[5A%r0N*>", 16))
                continue;
            const quint64 start = area.LE64(24);
            const quint64 rawOffset = area.LE64(40);
            const quint64 rawSize = area.LE64(48);
            if (rawOffset < 512 || rawSize == 0 || rawOffset + rawSize < rawOffset
                || partitionBytes < rawOffset + rawSize || start > partitionBytes)
                continue;
            // The text's offset counts from the start of the area. With start 4096, offset 512,
            // size 1000 and 512-byte sectors, the bytes 4608 to 5607 lie in sectors 9 and 10 of
            // the partition.
            for (quint64 s = (start + rawOffset) / sectorSize; s <= (rawOffset + start + rawSize - 1) / sectorSize; ++s)
                sectors.append(s + first);
            continue;
        }
        // Sector 0 has been on the list from the start, so a zero here or below adds nothing.
        if (partition->GetSegment() != 0)
            sectors.append(partition->GetSegment());
        if (first != 0)
            sectors.append(first);
        if (CVolume* volume = partition->GetOwnVolume()) {
            // Adds the place of the spare boot sector: 6 sectors in for FAT32, 12 for exFAT, the
            // last sector of the partition for NTFS and ReFS.
            switch (volume->GetFileSystemType()) {
            case FsFat32:
                sectors.append(first + 6);
                break;
            case FsExFat:
                sectors.append(first + 12);
                break;
            case FsNtfs:
            case FsReFS:
                if (partition->GetTotalSectors() != 0)
                    sectors.append(first + partition->GetTotalSectors() - 1);
                break;
            default:
                break;
            }
        }
    }

    if (gpt) {
        GptHeader header;
        bool copyFound = false;
        QVector<GptEntry> entries;
        quint64 copyEntryLba = 0;
        int error = 0;
        if (m_device.ReadGptHeader(&header, &copyFound, &entries, &copyEntryLba, &error) == 0) {
            const quint64 bytes = quint64(header.entryCount) * header.entrySize;
            // 128 entries of 128 bytes are 16384 bytes; with 512-byte sectors k is 31 and n is 32,
            // so the table covers e to e + 31.
            const quint64 k = (bytes - 1) / sectorSize;
            const quint64 n = bytes / sectorSize;
            const quint64 e = header.entryLba;
            sectors.append(header.myLba);
            sectors.append(header.alternateLba);
            for (quint64 i = 0; i <= k; ++i)
                sectors.append(e + i);
            // The usual place of the second table is right before the last sector: on 1000
            // sectors, 967 to 998. If e is already 967, the loop above has listed them.
            if (e != total - n - 1)
                for (quint64 i = 0; i <= k; ++i)
                    sectors.append(total - 2 - i);
            // Covers a second table that lies in neither of the two places handled so far.
            if (copyEntryLba != 0 && copyEntryLba != e && copyEntryLba != total - n - 1)
                for (quint64 i = 0; i <= k; ++i)
                    sectors.append(copyEntryLba + i);
            // On a GPT disk the LDM database has a partition of its own, which is saved whole.
            for (const GptEntry& entry : entries)
                if (GptTypeIs(entry, kGptTypeLdmMetadata) && entry.lastLba >= entry.firstLba)
                    for (quint64 s = entry.firstLba; s <= entry.lastLba; ++s)
                        sectors.append(s);
        }
    }

    if (m_device.HasLdm() && !gpt) {
        QByteArray header(int(sectorSize), '\0');
        int error = 0;
        // The two big-endian fields end at byte 299 + 16 = 315, so a smaller sector cannot hold
        // them.
        if (sectorSize >= 315 && m_device.ReadSectors(6, 1, header.data(), &error)) {
            const quint64 start = BE64(header, 299);
            const quint64 size = BE64(header, 307);
            // The database must lie on the disk; the header comes from it.
            if (start < total && size <= total - start)
                for (quint64 s = start; s < start + size; ++s)
                    sectors.append(s);
        }
    }
    // A damaged table may name sectors past the end; they cannot be read or restored.
    sectors.erase(std::remove_if(sectors.begin(), sectors.end(), [total](quint64 s) { return s >= total; }),
                  sectors.end());
    return sectors;
}

bool DeviceTableBackup::Save(const QString& path, int* error)
{
    *error = 0;
    if (!m_device.IsReady()) {
        *error = ErrorNotReady;
        return false;
    }
    if (!IsDisk(m_device.GetDeviceType())) {
        *error = ErrorBadCommand;
        return false;
    }

    // Starts out zeroed, so a short identity is followed by NULs, which is how Restore finds its
    // end.
    char header[kHeaderSize] = {};
    ByteWriter put(header, sizeof(header));
    put.PutLE32(0, kBackupMagic);
    const QByteArray identity = Identity();
    memcpy(header + kIdentityOffset, identity.constData(), size_t(identity.size()));
    const QDateTime now = QDateTime::currentDateTime();
    put.PutLE16(132, quint16(now.date().year()));
    put.PutU8(134, quint8(now.date().month()));
    put.PutU8(135, quint8(now.date().day()));
    put.PutU8(136, quint8(now.time().hour()));
    put.PutU8(137, quint8(now.time().minute()));
    put.PutU8(138, quint8(now.time().second()));
    const quint32 sectorSize = m_device.GetSectorSize();
    put.PutLE32(148, sectorSize);
    // The value is capped at 63 here, and Restore makes up for that when it compares.
    put.PutLE32(152, qMin<quint32>(m_device.GetSectorsPerTrack(), 63));
    put.PutLE64(156, m_device.GetTotalSectors());
    const QVector<quint64> sectors = CollectTableSectors();

    // The previous backup stays until the new one is complete.
    const QString temp = path + QStringLiteral(".partial");
    CPlatformFile file(m_device.GetRoot(), temp, PlatformFileFile);
    if (!file.Create()) {
        *error = file.GetLastError();
        return false;
    }
    bool ok = file.Write(0, kHeaderSize, header);
    if (!ok)
        *error = file.GetLastError();
    quint64 offset = kHeaderSize;
    // One buffer serves for each record: the sector number in the first 8 bytes, the sector's data
    // behind it.
    QByteArray record(int(8 + sectorSize), '\0');
    for (int i = 0; ok && i < sectors.size(); ++i) {
        ByteWriter(&record).PutLE64(0, sectors[i]);
        if (!m_device.ReadSectors(sectors[i], 1, record.data() + 8, error)) {
            // A read that fails without a code still has to give the caller one.
            if (*error == 0)
                *error = ErrorInvalidData;
            ok = false;
        } else if (!file.Write(offset, quint32(record.size()), record.constData())) {
            *error = file.GetLastError();
            ok = false;
        }
        offset += quint64(record.size());
    }
    if (!ok) {
        file.Close(true);
        return false;
    }
    // A failed close counts as a failed backup; the partial file is deleted and the older backup
    // stays in place.
    if (!file.Close(false)) {
        *error = file.GetLastError();
        Platform::GetSystemServices()->DeleteFile(temp);
        return false;
    }

    Platform::ISystemServices* services = Platform::GetSystemServices();
    const QString previous = path + QStringLiteral(".previous");
    const bool hadOld = services->GetPathKind(path) == Platform::PathKind::File;
    if (hadOld) {
        // A leftover .previous file is deleted first, since the name is about to be used again.
        if (services->GetPathKind(previous) == Platform::PathKind::File)
            services->DeleteFile(previous);
        if (int result = services->MoveFile(path, previous)) {
            *error = result;
            services->DeleteFile(temp);
            return false;
        }
    }
    // The old backup is put back if this move fails, and is deleted only after the new one bears
    // its name.
    if (int result = services->MoveFile(temp, path)) {
        *error = result;
        if (hadOld)
            services->MoveFile(previous, path);
        services->DeleteFile(temp);
        return false;
    }
    if (hadOld)
        services->DeleteFile(previous);
    return true;
}

bool DeviceTableBackup::Restore(const QString& path, int* error)
{
    *error = 0;
    if (!m_device.IsReady()) {
        *error = ErrorNotReady;
        return false;
    }
    if (!IsDisk(m_device.GetDeviceType())) {
        *error = ErrorBadCommand;
        return false;
    }
    CPlatformFile file(m_device.GetRoot(), path, PlatformFileFile);
    file.SetWritable(false);
    if (!file.Open(true)) {
        *error = file.GetLastError();
        return false;
    }
    const quint32 sectorSize = m_device.GetSectorSize();
    const quint64 recordSize = quint64(sectorSize) + 8;
    quint64 size = 0;
    if (!file.GetSize(&size)) {
        *error = file.GetLastError();
        file.Close(false);
        return false;
    }
    // After the header there must be whole records. With 512-byte sectors a record is 520 bytes,
    // so ten of them make a file of 164 + 5200 = 5364 bytes. A header without records passes as
    // well.
    if (size >= (quint64(1) << 32) || size < quint64(kHeaderSize) || (size - kHeaderSize) % recordSize != 0) {
        *error = ErrorBadFormat;
        file.Close(false);
        return false;
    }
    QByteArray data(int(size), '\0');
    if (!file.Read(0, quint32(size), data.data())) {
        *error = file.GetLastError();
        file.Close(false);
        return false;
    }
    if (!file.Close(false)) {
        *error = file.GetLastError();
        return false;
    }

    const char* bytes = data.constData();
    const ByteReader saved(data);
    quint32 fileTrack = saved.LE32(152);
    const quint32 deviceTrack = m_device.GetSectorsPerTrack();
    // Save stores at most 63, so 63 in the file matches a device with 255 sectors per track, while
    // 32 does not.
    if (deviceTrack > 63 && fileTrack == 63)
        fileTrack = deviceTrack;
    // The length stops at the first NUL or after 128 bytes, so a field filled to the end is read
    // without running into the date.
    const QByteArray storedIdentity(bytes + kIdentityOffset, int(qstrnlen(bytes + kIdentityOffset, kIdentityBytes)));
    if (saved.LE32(0) != kBackupMagic || saved.LE32(148) != sectorSize || fileTrack != deviceTrack
        || saved.LE64(156) != m_device.GetTotalSectors() || storedIdentity != Identity()) {
        *error = ErrorNotSameDevice;
        return false;
    }
    // Nothing is written unless every record lies on this disk.
    const quint64 records = (size - kHeaderSize) / recordSize;
    // A pass of its own, ahead of the writes: a bad number in the last record would otherwise be
    // found after the earlier ones had reached the disk.
    for (quint64 i = 0; i < records; ++i) {
        if (saved.LE64(kHeaderSize + i * recordSize) >= m_device.GetTotalSectors()) {
            *error = ErrorInvalidData;
            return false;
        }
    }

    for (quint64 i = 0; i < records; ++i) {
        const char* record = bytes + kHeaderSize + i * recordSize;
        if (!m_device.WriteSectors(saved.LE64(kHeaderSize + i * recordSize), 1, record + 8, error)) {
            // Records written before the failure remain on the disk, so the device is reloaded to
            // match it. The reload gets its own error variable, and the caller still sees why the
            // write failed.
            int reloadError = 0;
            m_device.Reload(&reloadError);
            return false;
        }
    }
    // The tables on the disk have changed, so the partitions known so far may no longer be true. A
    // reload that fails without a code is reported as ErrorBusy.
    if (!m_device.Reload(error)) {
        if (*error == 0)
            *error = ErrorBusy;
        return false;
    }
    // A reload that returns true but leaves a code in *error still counts as a failure.
    return *error == 0;
}
