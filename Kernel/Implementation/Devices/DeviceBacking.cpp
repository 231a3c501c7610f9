/*
 * Moves a device's sectors to or from whatever backs them. Transfer picks one path per request and
 * hands the whole of it over; the piecewise path is separate and expects TakesPiecesAtOnce to be
 * asked before ReadPieces. A write to a disk passes over the mounted volumes twice, first to check
 * that the touched ones are locked, then to route the data through their handles. On the platform
 * paths sector numbers become byte offsets just before HandleTransfer, which cuts the bytes into
 * calls of limited size.
 */
#include "DeviceBacking.h"

#include "CDevice.h"
#include "CPartition.h"
#include "CRaidHandle.h"
#include "CVolume.h"
#include "Images/CImageHandle.h"
#include "KernelErrors.h"
#include "Platform/CPlatformFile.h"
#include "Platform/PlatformBackend.h"
#include "Schemes/ZfsPool.h"

#include <QVarLengthArray>

#include <cstring>
#include <limits>

namespace {

// Largest single platform call, so that byte counts stay inside 32 bits.
constexpr quint64 kMaxCallBytes = quint64(1) << 30;

// Pieces moved before a failing one stay moved, so a false result can leave a partly done transfer
// behind. A length of zero succeeds without touching the handle, and *error is written only on
// failure.
bool HandleTransfer(CPlatformFile* handle, bool read, quint64 byteOffset, quint64 bytes, char* buffer, int* error)
{
    while (bytes > 0) {
        // The minimum is taken in 64 bits before the cast. 2.5 GiB goes out as 1, 1 and 0.5 GiB,
        // and a 4 GiB request yields 1 GiB here, where casting first would give a piece of 0 and
        // an endless loop.
        const quint32 piece = quint32(qMin(bytes, kMaxCallBytes));
        if (!handle->Transfer(read, byteOffset, piece, buffer)) {
            *error = handle->GetLastError();
            return false;
        }
        byteOffset += piece;
        buffer += piece;
        bytes -= piece;
    }
    return true;
}

} // namespace

bool DeviceBacking::Transfer(bool read, quint64 sector, quint32 count, char* buffer, int* error)
{
    // The first match wins, so the order of these tests is the rule: a device that also has a
    // platform handle is still served by its pool, its partitions, its RAID handle or its image.
    if (std::shared_ptr<ZfsPool> pool = m_device.GetZfsPool())
        return PoolTransfer(*pool, read, sector, count, buffer, error);
    if (m_device.GetPartitionStyle() == PartitioningVirtualManager)
        return ManagerTransfer(read, sector, count, buffer, error);
    if (CRaidHandle* raid = m_device.GetRaidHandle())
        return raid->TransferSectors(read, sector, count, buffer, error);
    if (CImageHandle* image = m_device.GetImageHandle())
        return image->ReadWrite(read, sector, count, buffer, error);
    if (m_device.GetPlatformFile())
        return PlatformTransfer(read, sector, count, buffer, error);
    return VolumeTransfer(read, sector, count, buffer, error);
}

bool DeviceBacking::TakesPiecesAtOnce(quint64 sector, const CStorageBase::SectorPiece* pieces, int count)
{
    const quint64 sectorSize = m_device.GetSectorSize();
    quint64 sectors = 0;
    for (int i = 0; i < count; ++i)
        sectors += pieces[i].sectors;
    const quint64 total = m_device.GetTotalSectors();
    // Excludes the manager and RAID cases first, as Transfer does, because either of them outranks
    // an image or platform handle the device may also hold.
    const bool direct = m_device.GetPartitionStyle() != PartitioningVirtualManager && !m_device.GetRaidHandle()
                        && (m_device.GetImageHandle() || m_device.GetPlatformFile());
    // The room left is found by subtraction, after sector < total has ruled out a wrap. With 100
    // sectors in total, 10 from sector 90 pass and 11 do not. The byte limit also keeps the
    // lengths that ReadPieces casts to 32 bits in range.
    return direct && sector < total && sectors <= total - sector && sectors * sectorSize <= kMaxCallBytes;
}

// Call it only for a request that TakesPiecesAtOnce accepted: that answer guarantees an image or a
// platform handle, and the handle is used here without a test.
bool DeviceBacking::ReadPieces(quint64 sector, const CStorageBase::SectorPiece* pieces, int count, int* error)
{
    const quint64 sectorSize = m_device.GetSectorSize();
    // Up to 64 pieces fit into the array's own storage, so usual requests need no heap allocation.
    QVarLengthArray<Platform::ReadPiece, 64> bytes;
    for (int i = 0; i < count; ++i)
        bytes.append({pieces[i].buffer, quint32(pieces[i].sectors * sectorSize)});
    *error = 0;
    if (CImageHandle* image = m_device.GetImageHandle())
        return image->ReadPieces(sector, bytes.constData(), count, error);
    CPlatformFile* handle = m_device.GetPlatformFile();
    if (handle->ReadPieces(sector * sectorSize, bytes.constData(), count))
        return true;
    *error = handle->GetLastError();
    return false;
}

bool DeviceBacking::MapToImageFile(quint64 sector, quint32 count, CPlatformFile** file, quint64* offset,
                                   quint32* sectors)
{
    CImageHandle* image = m_device.GetImageHandle();
    const quint64 total = m_device.GetTotalSectors();
    if (!image || m_device.GetRaidHandle() || m_device.GetPartitionStyle() == PartitioningVirtualManager
        || sector >= total)
        return false;
    // Clips the request at the end of the device: 16 sectors asked for at sector 95 of 100 become
    // 5. The caller has to go by the returned count, not by the one it passed.
    return image->MapToFile(sector, quint32(qMin<quint64>(count, total - sector)), file, offset, sectors);
}

// A virtual volume-manager device: its partitions lie end to end in its address space.
bool DeviceBacking::ManagerTransfer(bool read, quint64 sector, quint32 count, char* buffer, int* error)
{
    const quint64 sectorSize = m_device.GetSectorSize();
    bool ok = true;
    int first = 0;
    // Each round serves the part of the request that lies in one partition. With partitions at [0,
    // 100) and [100, 300), 20 sectors from 90 become 10 at offset 90 of the first and 10 at offset
    // 0 of the second.
    while (count > 0) {
        CPartition* holder = nullptr;
        for (CPartition* partition : m_device.GetPartitions()) {
            const quint64 start = partition->GetFirstSector();
            // The test against start comes first so that the unsigned difference cannot wrap for a
            // partition that begins further on.
            if (sector >= start && sector - start < partition->GetTotalSectors()) {
                holder = partition;
                break;
            }
        }
        // A sector that no partition holds ends the request; *error then carries the code of an
        // earlier failed part, or 0 if there was none.
        if (!holder) {
            *error = first;
            return false;
        }
        const quint64 start = holder->GetFirstSector();
        const quint32 inside = quint32(qMin<quint64>(count, start + holder->GetTotalSectors() - sector));
        int e = 0;
        const bool part = holder->TransferSectors(read, sector - start, inside, buffer, &e);
        // A failed part does not stop the walk. Later partitions still get their share, the first
        // non-zero code is kept and the result is false.
        if (!part && first == 0)
            first = e;
        ok = ok && part;
        buffer += inside * sectorSize;
        sector += inside;
        count -= inside;
    }
    *error = first;
    return ok;
}

// A virtual ZFS device reads through its pool's vdev tree and is never written.
bool DeviceBacking::PoolTransfer(const ZfsPool& pool, bool read, quint64 sector, quint32 count, char* buffer,
                                 int* error)
{
    if (!read || !pool.HasRoot()) {
        *error = 1;
        return false;
    }
    // The pool counts in units of 512 bytes. With 4096-byte sectors, sector 10 starts at unit 80
    // and each sector takes 8 units.
    const quint64 unitsPerSector = qMax<quint64>(1, m_device.GetSectorSize() / 512);
    const quint64 bytes = quint64(count) * m_device.GetSectorSize();
    const quint64 units = quint64(count) * unitsPerSector;
    // Keeps the byte count of the result inside an int. A larger request yields an empty array and
    // so ends in the length check below.
    const QByteArray data = units <= quint64(std::numeric_limits<int>::max() / 512)
                                ? pool.Read(sector * unitsPerSector, int(units))
                                : QByteArray();
    // A short read counts as a failure of the whole request, and the caller's buffer is left as it
    // was.
    if (quint64(data.size()) != bytes) {
        *error = 2;
        return false;
    }
    memcpy(buffer, data.constData(), size_t(bytes));
    return true;
}

bool DeviceBacking::PlatformTransfer(bool read, quint64 sector, quint32 count, char* buffer, int* error)
{
    // Reads use the disk handle even where a volume is mounted; just the writes need the lock
    // check and the detour through volume handles.
    const quint64 sectorSize = m_device.GetSectorSize();
    if (read)
        return HandleTransfer(m_device.GetPlatformFile(), true, sector * sectorSize, quint64(count) * sectorSize,
                              buffer, error);
    // Refuse the whole write before any part of it reaches the disk.
    if (!MountedWritesClaimed(sector, count)) {
        *error = ErrorAccessDenied;
        return false;
    }
    return WriteAroundVolumes(sector, count, buffer, error);
}

// False for a volume without a handle of its own or without a partition. Both callers then skip
// it, so its sectors are written through the disk handle with no lock asked for.
bool DeviceBacking::GetMountedVolume(int index, MountedVolume* mounted)
{
    CVolume* volume = m_device.GetVolume(index);
    CPlatformFile* handle = volume ? volume->GetPlatformFile() : nullptr;
    if (!handle || !volume->GetPartition())
        return false;
    mounted->handle = handle;
    mounted->first = volume->GetFirstSector();
    mounted->end = mounted->first + volume->GetPartition()->GetTotalSectors();
    return true;
}

// On this platform the volume handle gives no protection by itself: writing
// into a mounted file system is allowed only while its handle holds the volume
// exclusively.
bool DeviceBacking::MountedWritesClaimed(quint64 sector, quint32 count)
{
    const int volumes = m_device.GetVolumeCount();
    for (int i = 0; i < volumes; ++i) {
        MountedVolume mounted;
        // Compares half-open ranges, so neighbours do not collide: a write to [90, 100) ignores a
        // volume that starts at 100. One shared sector with an unlocked volume is enough to refuse
        // the whole write.
        if (GetMountedVolume(i, &mounted) && mounted.first < sector + count && sector < mounted.end
            && !mounted.handle->IsLocked())
            return false;
    }
    return true;
}

// Writes the parts inside mounted volumes through their volume handles and the
// rest through the disk handle, in order.
bool DeviceBacking::WriteAroundVolumes(quint64 sector, quint32 count, char* buffer, int* error)
{
    const quint64 sectorSize = m_device.GetSectorSize();
    const int volumes = m_device.GetVolumeCount();
    for (int i = 0; i < volumes; ++i) {
        MountedVolume mounted;
        if (!GetMountedVolume(i, &mounted))
            continue;
        CPlatformFile* handle = mounted.handle;
        const quint64 first = mounted.first;
        const quint64 end = mounted.end;
        if (!(first < sector + count && sector < end))
            continue;
        // The first volume that overlaps cuts the request in three. For a volume at [100, 200) and
        // 200 sectors from 50, before is 50, the inside part is [100, 200) and after is 50. The
        // outer parts recurse, which finds any further volumes in them.
        const quint64 insideStart = qMax(sector, first);
        const quint64 insideEnd = qMin(sector + count, end);
        const quint32 before = quint32(insideStart - sector);
        const quint32 after = quint32(sector + count - insideEnd);
        bool ok = true;
        if (before)
            ok = WriteAroundVolumes(sector, before, buffer, error);
        int inside = 0;
        // Offsets on a volume handle count from the volume's own first sector, hence insideStart -
        // first.
        const bool insideOk = HandleTransfer(handle, false, (insideStart - first) * sectorSize,
                                             (insideEnd - insideStart) * sectorSize, buffer + before * sectorSize,
                                             &inside);
        // The three parts are tried even if one fails, and the earliest code is reported. This
        // relies on *error being 0 when the method is entered.
        if (!insideOk && *error == 0)
            *error = inside;
        bool afterOk = true;
        if (after) {
            // A separate variable keeps the last part from overwriting the code of an earlier one.
            int afterError = 0;
            afterOk = WriteAroundVolumes(insideEnd, after, buffer + (insideEnd - sector) * sectorSize, &afterError);
            if (!afterOk && *error == 0)
                *error = afterError;
        }
        return ok && insideOk && afterOk;
    }
    // No mounted volume is touched, which is also where the recursion ends.
    return HandleTransfer(m_device.GetPlatformFile(), false, sector * sectorSize, quint64(count) * sectorSize, buffer,
                          error);
}

// A volume that is a device by itself reads and writes through its one volume handle.
bool DeviceBacking::VolumeTransfer(bool read, quint64 sector, quint32 count, char* buffer, int* error)
{
    const PlatformDeviceInfo& info = m_device.GetInfo();
    // Anything but a volume device with exactly one volume is turned away here, with *error left
    // untouched.
    if (info.deviceClass != PlatformClassVolumeDevice || info.volumes.size() != 1)
        return false;
    CPlatformFile* handle = info.volumes.first().handle;
    if (!handle)
        return false;
    // The same rule as for mounted volumes on a disk: no write unless the handle holds its lock.
    if (!read && !handle->IsLocked()) {
        *error = ErrorAccessDenied;
        return false;
    }
    const quint64 sectorSize = m_device.GetSectorSize();
    return HandleTransfer(handle, read, sector * sectorSize, quint64(count) * sectorSize, buffer, error);
}
