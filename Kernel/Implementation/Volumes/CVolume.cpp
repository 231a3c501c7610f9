/*
 * Serves the sectors of one volume through its own system handle or, without one, through the
 * device that holds its partition. Reads and writes by sector or cluster meet in TransferSectors,
 * which clips the request, picks the way to the disk and then merges the boot record image kept in
 * memory. The volume also owns its tree of entries: Clear and Remount delete it through the
 * metadata list, and Remount resets the geometry before it mounts again. A label is checked by
 * StartLabelWrite and stored by WriteLabelRuns, which hands the bytes to the partition manager of
 * the device.
 */
#include "CVolume.h"

#include "CDevice.h"
#include "CEntry.h"
#include "CPartMan.h"
#include "CPartition.h"
#include "Core/cKernelRoot.h"
#include "Images/CImageHandle.h"
#include "KernelErrors.h"
#include "KernelTexts.h"
#include "VolumeLabels.h"
#include "Platform/CPlatformFile.h"

#include <cstring>

namespace {

// ERROR_ACCESS_DENIED, for a refused write whose lock failed without a code.
const int kAccessDenied = 5;
// ERROR_NOT_READY
const int kNotReady = 21;
// ERROR_NOT_SUPPORTED
const int kNotSupported = 50;
// Transfers take 32-bit byte lengths; larger requests go in pieces.
const quint32 kPieceBytes = 1u << 30;

// Smallest shift whose power of two is at least size: 512 gives 9, 520 gives 10, and 0 or 1 gives
// 0. The bound of 31 keeps the shift of the 32-bit one defined for sizes above 2^31.
quint8 ShiftOf(quint32 size)
{
    quint8 shift = 0;
    while (shift < 31 && (1u << shift) < size)
        ++shift;
    return shift;
}

// Labels and drive letters are Windows notions: on this platform the system
// offers neither, so the operations fail as the platform would report them.
bool PlatformVolumeOperation(cKernelRoot* root, int operation, const QString& name, int* error)
{
    *error = kNotSupported;
    // The error is set before this, so the operation fails the same way when there is no root to
    // tell.
    if (root)
        root->SendPlatformEvent(operation, name, 0, 0, kNotSupported);
    return false;
}

// Letter 2 gives "C"; a value of 26 or more means no letter, and the number stands in its place.
QString DriveText(quint8 letter, int number)
{
    return letter < 26 ? QString(QChar('A' + letter)) : QString::number(number);
}

} // namespace

const QString CVolume::FoundFolderName = QStringLiteral("! Template Found !");

CVolume::CVolume(CPartition* partition, const PlatformVolumeInfo& info)
    : CStorageBase(partition ? partition->GetRoot() : nullptr), m_partition(partition)
{
    m_platformName = info.rootPath;
    m_alternateName = info.alternateName;
    m_deviceNode = info.deviceNode;
    m_driveLetter = info.driveLetter;
    const int kind = info.kind;
    m_mediumKind = (kind == DeviceKindFixed || kind == DeviceKindRemovable || kind == DeviceKindOptical)
                       ? kind : DeviceKindUnknown;
    m_ready = info.ready;
    m_platformSize = info.length;
    // The volume owns this handle from here on: its destructor closes and deletes it.
    m_handle = info.handle;
    m_fileSystem = FileSystemKind(info.fileSystem);
    m_label = info.label;
    m_serialNumber = info.serialNumber;
    m_sectorShift = info.sectorShift ? info.sectorShift
                                     : ShiftOf(partition ? partition->GetSectorSize() : 512);
    m_extents = info.extents;
    // Values above 25 mean that there is no drive letter, so the volume takes a number that
    // GetDisplayName and GetDriveLetter use instead.
    if (m_root && m_driveLetter > 25)
        m_volumeNumber = m_root->AllocVolumeNumber(0);
    // A platform size of 0 falls back to the partition, whose sectors may differ in size from the
    // volume's: 1000 sectors of 4096 bytes at shift 9 make 8000.
    m_totalSectors = m_platformSize >> m_sectorShift;
    if (!m_totalSectors && partition)
        m_totalSectors = (partition->GetTotalSectors() * partition->GetSectorSize()) >> m_sectorShift;
    m_lastCluster = m_totalSectors - 1;
    if (m_partition) {
        // The partition points at the volume and the device lists it; the destructor undoes both
        // links.
        m_partition->SetVolume(this);
        if (CDevice* device = m_partition->GetOwningDevice())
            device->AttachVolume(this);
    }
}

CVolume::CVolume(CDevice* device, quint64 firstSector, quint64 sectorCount, FileSystemKind kind,
                 const QString& label, quint32 serialNumber, quint8 sectorShift, quint64 checksPassed,
                 quint64 checksMade)
    : CStorageBase(device ? device->GetRoot() : nullptr)
{
    m_checksPassed = checksPassed;
    m_checksMade = checksMade;
    // The volume makes its own partition object here. The ownership flag has the destructor delete
    // it, and it also makes StartLabelWrite refuse the volume.
    m_partition = new CPartition(device, nullptr, firstSector, sectorCount, kind);
    m_ownsPartition = true;
    m_partition->SetVolume(this);
    if (device) {
        m_mediumKind = device->GetInfo().kind;
        m_ready = device->IsReady();
        // Extents are in bytes: first sector 2048 on a device with 512-byte sectors has shift 9
        // and starts at 1048576.
        const quint8 deviceShift = ShiftOf(device->GetSectorSize());
        PlatformVolumeExtent extent;
        extent.deviceNumber = device->GetInfo().number;
        extent.deviceClass = device->GetInfo().deviceClass;
        extent.storageKind = device->GetInfo().storageKind;
        extent.start = firstSector << deviceShift;
        extent.length = sectorCount << deviceShift;
        m_extents.append(extent);
    }
    m_fileSystem = kind;
    m_label = label;
    m_serialNumber = serialNumber;
    m_sectorShift = sectorShift;
    if (m_root)
        m_volumeNumber = m_root->AllocVolumeNumber(0);
    m_totalSectors = sectorCount;
    m_lastCluster = m_totalSectors - 1;
}

CVolume::~CVolume()
{
    // Only a volume that took a number passes it back; a 0 here would ask for a new number, as the
    // constructors do.
    if (m_root && m_volumeNumber)
        m_root->AllocVolumeNumber(m_volumeNumber);
    // The entries go while the handle, the device link and the partition still exist. During
    // destruction this runs the Clear of CVolume, not one of a derived class.
    Clear();
    // This must come before the partition is dropped, since the device is found through it.
    if (CDevice* device = OwningDevice())
        device->DetachVolume(this);
    if (m_handle) {
        if (m_handle->IsOpen())
            m_handle->Close(false);
        delete m_handle;
        m_handle = nullptr;
    }
    if (m_partition) {
        // The partition may point at another volume by now, and that link has to stay.
        if (m_partition->GetOwnVolume() == this)
            m_partition->SetVolume(nullptr);
        if (m_ownsPartition)
            delete m_partition;
        m_partition = nullptr;
    }
}

CDevice* CVolume::OwningDevice() const
{
    return m_partition ? m_partition->GetOwningDevice() : nullptr;
}

// ---- Storage interface ----

bool CVolume::IsReady() { return m_partition && m_partition->IsReady(); }
bool CVolume::HasFatalError() { return m_handle ? m_handle->HasFatalError() : false; }

// Handle and partition must both allow writing. Without a partition the answer is false, even if
// the handle is writable.
bool CVolume::IsWritable()
{
    if (m_handle && !m_handle->IsWritable())
        return false;
    return m_partition && m_partition->IsWritable();
}

cStorage* CVolume::GetParent() { return m_partition; }
// The children of the volume are those of its root entry; the root entry itself is not shown as a
// child.
int CVolume::GetChildCount() { return m_rootEntry ? m_rootEntry->GetChildCount() : 0; }
cStorage* CVolume::GetChild(int index) { return m_rootEntry ? m_rootEntry->GetChild(index) : nullptr; }
cStorage* CVolume::GetDevice() { return m_partition ? m_partition->GetDevice() : nullptr; }
quint32 CVolume::GetPhysicalSectorSize() { return m_partition ? m_partition->GetPhysicalSectorSize() : GetSectorSize(); }
quint64 CVolume::GetFirstSector() { return m_partition ? m_partition->GetFirstSector() : 0; }

QString CVolume::GetDisplayName()
{
    QString name;
    if (!m_ready)
        name = QStringLiteral("[not ready]");
    else if (!m_label.isEmpty())
        name = m_label;
    else
        name = QStringLiteral("Local Disk");
    // Label "Data" with letter 3 gives "Data (D:)", and without a letter but with number 12 "Data
    // (12:)". Only the suffix goes through arg, so a "%1" inside a label stays as it is.
    return name + QStringLiteral(" (%1:)").arg(DriveText(m_driveLetter, m_volumeNumber));
}

bool CVolume::ReadSectors(quint64 sector, quint32 count, char* buffer, int* error)
{
    return TransferSectors(true, sector, count, buffer, error);
}

bool CVolume::WriteSectors(quint64 sector, quint32 count, const char* buffer, int* error)
{
    // The cast is for the shared signature: on a write, the zero fill is skipped and the merge
    // copies out of the buffer, not into it.
    const bool ok = TransferSectors(false, sector, count, const_cast<char*>(buffer), error);
    // The cache is invalidated after a failed write too, as part of it may have reached the disk.
    // The test on sector keeps the subtraction from wrapping.
    if (sector < m_totalSectors)
        Cache()->Invalidate(sector, qMin<quint64>(count, m_totalSectors - sector));
    return ok;
}

bool CVolume::Flush(int* error)
{
    // The volume's own handle comes first, then the device; with neither there is nothing to
    // flush, which counts as success.
    if (m_handle)
        return m_handle->Flush(error);
    if (CDevice* device = OwningDevice())
        return device->Flush(error);
    *error = 0;
    return true;
}

bool CVolume::Close(bool)
{
    // The argument is ignored, and a missing or already closed handle counts as success.
    if (m_handle && m_handle->IsOpen())
        return m_handle->Close(false);
    return true;
}

// ---- Transfers ----

bool CVolume::TransferSectors(bool read, quint64 sector, quint32 count, char* buffer, int* error)
{
    *error = 0;
    // A start at or past the end answers false with error 0 and leaves the buffer untouched.
    if (sector >= m_totalSectors)
        return false;
    // With 1000 sectors in all, a request for 8 at sector 996 is clipped to n = 4. A read zeroes
    // the other 4 sectors in the buffer, and the caller gets false with the error of the part that
    // was tried.
    const quint32 n = quint32(qMin<quint64>(count, m_totalSectors - sector));
    const quint64 sectorSize = GetSectorSize();
    if (read && n < count)
        memset(buffer + n * sectorSize, 0, (count - n) * sectorSize);
    // Set only when a write is denied its lock. Transfers that fail later still pass through the
    // image, so refused and ok are kept apart.
    bool refused = false;
    const bool ok = m_handle ? TransferThroughHandle(read, sector, n, buffer, error, &refused)
                             : TransferThroughDevice(read, sector, n, buffer, error);
    // A refused write never reaches the disk, so the image must not take it either.
    if (!refused)
        OverlayBootRecord(read, sector, n, buffer);
    // A clipped transfer is never a success, whatever the backing answered.
    return ok && n == count;
}

bool CVolume::TransferThroughHandle(bool read, quint64 sector, quint32 count, char* buffer, int* error,
                                    bool* refused)
{
    // Remembers whether the lock was taken here: a lock the caller already holds must survive this
    // call, for instance across a series of writes.
    bool lockedHere = false;
    if (!read && !m_handle->IsLocked()) {
        // Raw writes under a mounted file system would corrupt it: no lock, no write.
        if (!m_handle->LockVolume()) {
            *error = m_handle->GetLastError();
            if (*error == 0)
                *error = kAccessDenied;
            *refused = true;
            return false;
        }
        lockedHere = true;
    }
    const quint64 sectorSize = GetSectorSize();
    const quint64 start = sector * sectorSize;
    const quint64 length = quint64(count) * sectorSize;
    bool ok = true;
    // The length is 64-bit because 2^23 sectors of 512 bytes already make 4 GiB, which goes as
    // four pieces. The loop stops at the first failure, and pieces written before it stay on the
    // disk.
    for (quint64 done = 0; done < length && ok;) {
        const quint32 piece = quint32(qMin<quint64>(kPieceBytes, length - done));
        ok = m_handle->Transfer(read, start + done, piece, buffer + done);
        done += piece;
    }
    // The code is fetched before the unlock, as that is another call on the same handle and could
    // replace it.
    if (!ok)
        *error = m_handle->GetLastError();
    if (lockedHere)
        m_handle->UnlockVolume();
    return ok;
}

bool CVolume::TransferThroughDevice(bool read, quint64 sector, quint32 count, char* buffer, int* error)
{
    CDevice* device = OwningDevice();
    if (!device) {
        *error = kNotReady;
        return false;
    }
    const quint64 sectorSize = GetSectorSize();
    const quint64 deviceSectorSize = device->GetSectorSize();
    // With equal sector sizes the sector numbers simply add up, and no byte addresses are needed.
    if (deviceSectorSize == sectorSize) {
        const quint64 at = GetFirstSector() + sector;
        return read ? device->ReadSectors(at, count, buffer, error) : device->WriteSectors(at, count, buffer, error);
    }
    // The first sector counts in device sectors, the requested one in volume sectors. First sector
    // 256 of 4096 bytes plus sector 3 of 512 bytes gives 1048576 + 1536 = 1050112.
    const quint64 start = deviceSectorSize * GetFirstSector() + sector * sectorSize;
    const quint64 length = quint64(count) * sectorSize;
    bool ok = true;
    for (quint64 done = 0; done < length && ok;) {
        const quint32 piece = quint32(qMin<quint64>(kPieceBytes, length - done));
        ok = read ? device->ReadBytes(start + done, piece, buffer + done, error)
                  : device->WriteBytes(start + done, piece, buffer + done, error);
        done += piece;
    }
    return ok;
}

void CVolume::OverlayBootRecord(bool read, quint64 sector, quint32 count, char* buffer)
{
    const quint64 sectorSize = GetSectorSize();
    MergeBootRecord(read, sector * sectorSize, quint64(count) * sectorSize, buffer);
}

// Lays the image over the data of a read, or takes the written bytes into the image, so that later
// reads show them. Offsets count in bytes from the start of the volume.
void CVolume::MergeBootRecord(bool read, quint64 byteOffset, quint64 length, char* buffer)
{
    const quint64 imageLength = quint64(m_bootImage.size());
    if (imageLength == 0 || length == 0)
        return;
    const quint64 sectorSize = GetSectorSize();
    // Both places share one image. If a single write covers both, the backup is handled last and
    // its bytes are the ones that remain.
    for (const quint64 first : {m_bootPrimary, m_bootBackup}) {
        // None marks a copy that does not exist. The division keeps first * sectorSize +
        // imageLength, computed below, from overflowing.
        if (first == None || first > (None - imageLength) / sectorSize)
            continue;
        const quint64 imageStart = first * sectorSize;
        // Only the overlap is copied. An image of 1536 bytes at sector 6 of 512 bytes covers 3072
        // to 4608; a transfer of 4096 to 8192 meets it in 4096 to 4608, which is 512 bytes at
        // image offset 1024 and buffer offset 0.
        const quint64 from = qMax(byteOffset, imageStart);
        const quint64 to = qMin(byteOffset + length, imageStart + imageLength);
        if (from >= to)
            continue;
        char* image = m_bootImage.data() + (from - imageStart);
        char* data = buffer + (from - byteOffset);
        if (read)
            memcpy(data, image, to - from);
        else
            memcpy(image, data, to - from);
    }
}

void CVolume::SetBootRecordImage(const char* record, quint32 length, quint64 primarySector, quint64 backupSector)
{
    m_bootPrimary = primarySector;
    m_bootBackup = backupSector;
    // A null record or a length of 0 leaves the image empty, which switches the merge off.
    // Otherwise the bytes are copied, so the caller keeps its buffer.
    m_bootImage.clear();
    if (record && length)
        m_bootImage = QByteArray(record, int(length));
}

// ---- Geometry ----

int CVolume::GetDriveLetter()
{
    if (m_driveLetter < 26)
        return m_driveLetter;
    // The top bit makes the result negative as an int, so number 7 (0x80000007) cannot be taken
    // for a letter from 0 to 25.
    return int(0x80000000u | quint32(m_volumeNumber));
}

quint32 CVolume::GetClusterGeometry(quint64* firstCluster, quint64* lastCluster, quint64* clusterAreaStart)
{
    if (firstCluster)
        *firstCluster = m_firstCluster;
    if (lastCluster)
        *lastCluster = m_lastCluster;
    if (clusterAreaStart)
        *clusterAreaStart = m_clusterAreaStart;
    // Answers the sectors per cluster, so shift 3 gives 8. Each output is optional.
    return 1u << m_clusterShift;
}

quint64 CVolume::SectorToCluster(quint64 sector)
{
    // Sectors before the cluster area belong to no cluster, and without this test the unsigned
    // subtraction would wrap.
    if (sector < m_clusterAreaStart)
        return None;
    // A sector inside a cluster gives that cluster: with the area at 100 and shift 3, sector 117
    // is (117 - 100) >> 3 = 2.
    const quint64 cluster = (sector - m_clusterAreaStart) >> m_clusterShift;
    return (cluster >= m_firstCluster && cluster <= m_lastCluster) ? cluster : None;
}

quint64 CVolume::ClusterToSector(quint64 cluster)
{
    if (cluster < m_firstCluster || cluster > m_lastCluster)
        return None;
    // The first cluster is only a bound and is not subtracted, so the area start is where cluster
    // 0 would lie. With the area at 100 and shift 3, cluster 2 begins at sector 116.
    return (cluster << m_clusterShift) + m_clusterAreaStart;
}

// The two shifts turn clusters into bytes: 1000 clusters at shifts 3 and 9 are 1000 << 12 =
// 4096000 bytes.
quint64 CVolume::GetFreeSpace() { return m_freeClusters << (m_clusterShift + m_sectorShift); }

quint64 CVolume::GetPlatformFreeSpace()
{
    quint64 bytes = 0;
    // Asks the system rather than the mounted structures. A 0 can mean a full volume, a missing
    // handle or a failed query.
    if (!m_handle || !m_handle->GetFreeSpace(&bytes))
        return 0;
    return bytes;
}

bool CVolume::ReadCluster(quint64 cluster, char* buffer, int* error)
{
    *error = 0;
    const quint64 sector = ClusterToSector(cluster);
    if (sector != None)
        return ReadSectors(sector, 1u << m_clusterShift, buffer, error);
    // An invalid number is reported as an internal event only: error stays 0 and the buffer is
    // left as it was.
    if (m_root)
        m_root->SendInternalEvent(
            QStringLiteral("%1: Attempt to read invalid cluster number %2").arg(GetDisplayName()).arg(cluster));
    return false;
}

bool CVolume::WriteCluster(quint64 cluster, const char* buffer, int* error)
{
    *error = 0;
    const quint64 sector = ClusterToSector(cluster);
    // Going through WriteSectors also invalidates the cached sectors and keeps the boot record
    // image current.
    if (sector != None)
        return WriteSectors(sector, 1u << m_clusterShift, buffer, error);
    if (m_root)
        m_root->SendInternalEvent(
            QStringLiteral("%1: Attempt to write invalid cluster number %2").arg(GetDisplayName()).arg(cluster));
    return false;
}

// ---- Tree ----

unsigned CVolume::GetFolderCount() { return m_rootEntry ? m_rootEntry->GetFolderCount() : 0; }

quint64 CVolume::CountEntries(bool withDeleted, bool withNotPublic, quint64* folders, quint64* files,
                              quint64* streams)
{
    if (!m_rootEntry) {
        for (quint64* out : {folders, files, streams})
            if (out)
                *out = 0;
        return 0;
    }
    return m_rootEntry->CountEntries(withDeleted, withNotPublic, folders, files, streams);
}

CEntry* CVolume::GetFoundGroupFolder(int group)
{
    // The unsigned comparison also rejects negative groups, as -1 becomes 4294967295.
    if (quint32(group) >= quint32(m_foundGroups.size()))
        return nullptr;
    return m_foundGroups.at(group);
}

void CVolume::DeleteMetadataEntries()
{
    // A root kept apart from the metadata list still belongs to the volume.
    if (m_rootEntry && !m_metadata.contains(m_rootEntry))
        m_metadata.prepend(m_rootEntry);
    // The pointer is cleared first, so code that asks the volume for children during the deletion
    // finds an empty tree.
    m_rootEntry = nullptr;
    while (!m_metadata.isEmpty()) {
        // Each entry leaves the list before it is announced and deleted, and the event goes out
        // while the entry still exists. The list is emptied from its end, so a root prepended
        // above goes last.
        CEntry* entry = m_metadata.takeLast();
        if (m_root)
            m_root->SendStorageEvent(entry, Removed, false);
        delete entry;
    }
}

void CVolume::Clear()
{
    m_bootImage.clear();
    // These pointers are dropped without a delete, and before the entries go, so they cannot
    // dangle.
    m_foundFolder = nullptr;
    m_foundGroups.clear();
    DeleteMetadataEntries();
}

bool CVolume::Remount()
{
    // This does not go through Clear, so the boot record image stays in place and is still merged
    // into what Mount reads.
    m_scanned = false;
    m_foundFolder = nullptr;
    m_foundGroups.clear();
    DeleteMetadataEntries();
    m_changed = false;
    // Back to the geometry of an unmounted volume, with one sector per cluster counted from sector
    // 0, so Mount can read by cluster before it has set its own values.
    m_lastCluster = m_totalSectors - 1;
    m_clusterAreaStart = 0;
    m_clusterShift = 0;
    m_firstCluster = 0;
    m_freeClusters = 0;
    return Mount();
}

bool CVolume::IsKnownVolume(CVolume** match)
{
    if (match)
        *match = nullptr;
    CDevice* device = OwningDevice();
    if (!device)
        return false;
    // True means that this very object is in the list. A different object that describes the same
    // volume is answered with false and set in match. The walk ends at whichever comes first.
    for (int i = 0; i < device->GetVolumeCount(); ++i) {
        CVolume* listed = device->GetVolume(i);
        if (listed == this) {
            if (match)
                *match = this;
            return true;
        }
        // The plain fields are compared first, so IsSameVolume is asked only about likely
        // candidates. Without match, just the identity of the object counts.
        if (match && listed && listed->m_fileSystem == m_fileSystem && listed->m_mediumKind == m_mediumKind
            && listed->m_ready == m_ready && listed->m_sectorShift == m_sectorShift
            && listed->m_clusterShift == m_clusterShift && listed->m_clusterAreaStart == m_clusterAreaStart
            && listed->m_firstCluster == m_firstCluster && IsSameVolume(listed)) {
            *match = listed;
            break;
        }
    }
    return false;
}

HealthRating CVolume::GetQualityGrade(quint64* checksPassed, quint64* checksMade)
{
    if (checksPassed)
        *checksPassed = m_checksPassed;
    if (checksMade)
        *checksMade = m_checksMade;
    // This has to precede the comparison below, where None passed of None made would count as
    // excellent. No failed checks, even 0 of 0, is excellent; ComputeQualityGrade rates the rest.
    if (m_checksMade == None)
        return HealthInvalid;
    if (m_checksMade == m_checksPassed)
        return HealthExcellent;
    return ComputeQualityGrade();
}

// ---- Platform operations ----

bool CVolume::Lock(int* error)
{
    *error = 0;
    if (!m_handle) {
        // A volume read out of image files has no handle of its own to claim;
        // the system mounts such a file through a loop device, which a claim
        // of the file does not see.
        CDevice* device = OwningDevice();
        CImageHandle* image = device ? device->GetImageHandle() : nullptr;
        for (CPlatformFile* file : image ? image->GetFiles() : QVector<CPlatformFile*>()) {
            *error = file->LoopMountError();
            if (*error)
                return false;
        }
        // Nothing is held after this success, which is why Unlock has nothing to undo without a
        // handle.
        return true;
    }
    if (m_handle->LockVolume())
        return true;
    *error = m_handle->GetLastError();
    return false;
}

bool CVolume::Unlock(int* error)
{
    *error = 0;
    if (!m_handle || m_handle->UnlockVolume())
        return true;
    *error = m_handle->GetLastError();
    return false;
}

bool CVolume::Dismount(bool force, int* error)
{
    *error = 0;
    if (!m_handle)
        return true;
    // Set before the attempt, so the volume counts as changed even if the dismount fails.
    m_changed = true;
    if (m_handle->DismountVolume(force))
        return true;
    *error = m_handle->GetLastError();
    return false;
}

bool CVolume::IsLocked() { return m_handle ? m_handle->IsLocked() : false; }

bool CVolume::SetLabel(const QString& label, int* error)
{
    *error = 0;
    // A volume without a platform name cannot be addressed through the system; this fails with
    // error 0.
    if (m_platformName.isEmpty())
        return false;
    if (m_handle && m_handle->IsOpen() && !m_handle->Close(false)) {
        *error = m_handle->GetLastError();
        return false;
    }
    m_changed = true;
    if (!PlatformVolumeOperation(GetRoot(), PlatformOpSetVolumeLabel, m_platformName, error))
        return false;
    m_label = label;
    return true;
}

// Records code and reason and always answers false, so that a caller can refuse and return in one
// statement.
bool CVolume::RefuseLabel(int code, const QString& why, int* error)
{
    *error = code;
    m_labelRefusal = why;
    return false;
}

bool CVolume::StartLabelWrite(const QString& label, int* error)
{
    *error = 0;
    m_labelRefusal.clear();
    if (m_ownsPartition)
        return RefuseLabel(ErrorNotSupported, QStringLiteral("a volume found by a scan is never written"), error);
    if (!m_ready || !OwningDevice() || !OwningDevice()->GetPartMan())
        return RefuseLabel(ErrorNotReady, QString(), error);
    const QString why = CheckVolumeLabel(m_fileSystem, label);
    if (!why.isEmpty()) {
        // The label is checked again with the last argument false. If it passes this time, its
        // length was the only objection: the code is then too long, otherwise invalid name.
        const bool tooLong = CheckVolumeLabel(m_fileSystem, label, false).isEmpty();
        return RefuseLabel(tooLong ? ErrorLabelTooLong : ErrorInvalidName, why, error);
    }
    return true;
}

bool CVolume::ReadDiskBytes(quint64 offset, quint32 length, QByteArray* out, int* error)
{
    *error = 0;
    CDevice* device = OwningDevice();
    if (!device)
        return false;
    // The device reads whole sectors, so the range is widened and then cut. With first sector 2048
    // of 512 bytes, offset 1000 and length 100, start is 1049576: sectors 2049 and 2050 are read,
    // and 100 bytes are taken from position 488. This way bypasses the handle and the boot record
    // image.
    const quint64 sectorSize = device->GetSectorSize();
    const quint64 start = GetFirstSector() * sectorSize + offset;
    const quint64 first = start / sectorSize;
    const quint64 end = (start + length + sectorSize - 1) / sectorSize;
    QByteArray sectors(int((end - first) * sectorSize), '\0');
    if (!device->ReadSectors(first, quint32(end - first), sectors.data(), error))
        return false;
    *out = sectors.mid(int(start - first * sectorSize), int(length));
    return true;
}

bool CVolume::WriteLabelRuns(const QVector<QPair<quint64, QByteArray>>& runs, const QString& label, int* error)
{
    CDevice* device = OwningDevice();
    CPartMan* writer = device ? device->GetPartMan() : nullptr;
    if (!writer)
        return RefuseLabel(ErrorNotReady, QString(), error);
    // A system handle of the volume would keep what it cached of the old label.
    if (m_handle && m_handle->IsOpen() && !m_handle->Close(false))
        return RefuseLabel(m_handle->GetLastError(), QString(), error);
    // The runs count from the start of the volume, but the writer takes positions on the disk.
    const quint64 base = GetFirstSector() * device->GetSectorSize();
    QVector<QPair<quint64, QByteArray>> onDisk;
    for (const auto& run : runs)
        onDisk.append({base + run.first, run.second});
    int detail = 0;
    const KernelError result = writer->WriteClientRuns(onDisk, false, &detail);
    if (result != KernelErrorValid) {
        const QString why = writer->GetLastMessage();
        // The writer's own message and detail code win; the general text and the write fault code
        // fill in when they are empty or 0.
        return RefuseLabel(detail ? detail : int(ErrorWriteFault),
                           why.isEmpty() ? GetKernelErrorText(result, detail) : why, error);
    }
    m_changed = true;
    // The label changes only after a successful write, and in the form StoredVolumeLabel gives for
    // this file system, which may differ from the text passed in.
    m_label = StoredVolumeLabel(m_fileSystem, label);
    return true;
}

bool CVolume::SetDriveLetter(quint8 letter, int* error)
{
    *error = 0;
    if (m_platformName.isEmpty())
        return false;
    if (m_handle && m_handle->IsOpen() && !m_handle->Close(false)) {
        *error = m_handle->GetLastError();
        return false;
    }
    m_changed = true;
    // The present letter is removed first. Once that succeeds, 255 marks the volume as having
    // none, and it takes a number for its display name.
    if (m_driveLetter < 26) {
        if (!PlatformVolumeOperation(GetRoot(), PlatformOpDeleteVolumeMountPoint, m_platformName, error))
            return false;
        m_driveLetter = 255;
        if (GetRoot())
            m_volumeNumber = GetRoot()->AllocVolumeNumber(0);
    }
    // A value of 26 or more asks only for the removal, so the work is done here.
    if (letter >= 26)
        return true;
    return PlatformVolumeOperation(GetRoot(), PlatformOpSetVolumeMountPoint, m_platformName, error);
}

RaidKind CVolume::GetRaidLayout(QVector<cStorage*>* partitions, quint32* stripeSectors)
{
    if (partitions)
        partitions->clear();
    if (stripeSectors)
        *stripeSectors = 0;
    // Partitions do not carry RAID handles of their own yet.
    return RaidNone;
}

bool CVolume::GetResizeLimits(quint64* minimumSectors, quint64* maximumSectors, quint64* usedBytes)
{
    // The outputs are zeroed, so a caller that ignores the false answer sees no stale limits.
    for (quint64* out : {minimumSectors, maximumSectors, usedBytes})
        if (out)
            *out = 0;
    return false;
}

// ---- Shared scan hooks ----

quint64 CVolume::ScanBeginRemountOnly(int* stage)
{
    Remount();
    CountEntries(true, true, nullptr, nullptr, nullptr);
    // Stage 3 and the answer 0 come back whether or not the mount succeeded.
    if (stage)
        *stage = 3;
    return 0;
}

bool CVolume::ScanStepNone(quint64* advance, quint64* folders, quint64* files, quint64* errorSector,
                           int* errorCount, unsigned* errorCode)
{
    *advance = 1;
    *folders = 0;
    *files = 0;
    *errorSector = 0;
    *errorCount = 0;
    *errorCode = 1;
    return false;
}
