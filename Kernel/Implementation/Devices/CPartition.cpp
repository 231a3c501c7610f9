#include "CPartition.h"

#include "CDevice.h"
#include "CVolume.h"
#include "Core/cKernelRoot.h"
#include "KernelErrors.h"
#include "KernelEvents.h"
#include "KernelTexts.h"
#include "Platform/CPlatformFile.h"
#include "Structures/ByteReader.h"

#include <cstring>

namespace {

constexpr quint64 kAllOnes = ~quint64(0);
constexpr quint32 kSnapshotMagic = 0x70416E53;   // "SnAp"
constexpr quint64 kSnapshotMapLimit = 0x1000000;
// The store counts its chunk size in 512-byte units whatever the disk's sector size.
constexpr quint64 kSnapshotUnit = 512;

bool IsSnapshotChunkBytes(quint64 bytes)
{
    for (quint64 size = 4096; size <= 524288; size <<= 1)
        if (bytes == size)
            return true;
    return false;
}

} // namespace

CPartition::CPartition(CDevice* device, CPartition* parent, bool active, const PartitionEntryInfo* entry,
                       quint64 segment, quint64 firstSector, quint64 sectorCount, FileSystemKind kind,
                       bool recognize, const PlatformVolumeInfo* mountedVolume, const QString& name)
    : CStorageBase(device ? device->GetRoot() : nullptr),
      m_device(device),
      m_parent(parent),
      m_active(active),
      m_segment(segment),
      m_firstSector(firstSector),
      m_sectorCount(sectorCount),
      m_kind(kind),
      m_name(name)
{
    if (entry)
        m_tableEntry = *entry;

    if (m_firstSector == kAllOnes) {
        // The scanner's temporary whole-device volume: nothing is probed.
        m_firstSector = 0;
        m_kind = FsUnknown;
        PlatformVolumeInfo record;
        record.driveLetter = 255;
        record.ready = true;
        record.fileSystem = FsUnknown;
        if (m_device) {
            const PlatformDeviceInfo& info = m_device->GetInfo();
            record.kind = info.kind;
            record.sectorShift = info.sectorShift;
            record.length = m_sectorCount << info.sectorShift;
            PlatformVolumeExtent extent;
            extent.deviceNumber = info.number;
            extent.deviceClass = info.deviceClass;
            extent.storageKind = info.storageKind;
            extent.start = 0;
            extent.length = record.length;
            record.extents.append(extent);
        }
        AttachUnknownVolume(record);
        return;
    }
    if (!recognize)
        return;
    if (ProbeMember(mountedVolume))
        return;
    RecognizeVolume(mountedVolume, FsUnallocated);
}

CPartition::CPartition(CDevice* device, cStorage* parent, quint64 firstSector, quint64 sectorCount, int kind)
    : CPartition(device,
                 parent && parent->GetKind() == StorageLevelPartition ? static_cast<CPartition*>(parent) : nullptr,
                 false, nullptr, 0, firstSector, sectorCount, FileSystemKind(kind), false, nullptr, QString())
{
}

CPartition::CPartition(cStorage* owner, cStorage* space, const PlatformVolumeInfo* mountedVolume,
                       const QString& name)
    : CStorageBase(nullptr), m_ownStorage(space), m_name(name)
{
    if (owner)
        m_device = dynamic_cast<CDevice*>(owner->GetDevice());
    if (m_device)
        m_root = m_device->GetRoot();

    auto* origin = owner && owner->GetKind() == StorageLevelPartition ? dynamic_cast<CPartition*>(owner) : nullptr;
    if (origin && space && space->GetTotalSize() != 0)
        ReadSnapshotStore();
    if (m_exceptionCount) {
        m_snapshotBase = origin;
        m_snapshotBase->m_snapshots.append(this);
    }

    m_sectorCount = m_snapshotBase ? m_snapshotBase->GetTotalSectors() : (space ? space->GetTotalSectors() : 0);
    m_kind = mountedVolume ? FileSystemKind(mountedVolume->fileSystem) : FsUnknown;
    if (m_device)
        m_firstSector = m_device->AppendVirtualPartition(this, m_sectorCount);
    RecognizeVolume(mountedVolume, FsUnallocated);
}

CPartition::~CPartition()
{
    DeleteContents();
    if (m_ownStorage) {
        if (m_device)
            m_device->RemoveVirtualPartition(this, m_sectorCount);
        cStorage* storage = m_ownStorage;
        m_ownStorage = nullptr;
        delete storage;
    }
    while (!m_snapshots.isEmpty()) {
        CPartition* snapshot = m_snapshots.takeLast();
        snapshot->ReleaseSnapshotStore();
        snapshot->m_snapshotBase = nullptr;
    }
    if (m_snapshotBase) {
        m_snapshotBase->m_snapshots.removeAll(this);
        m_snapshotBase = nullptr;
    }
    ReleaseSnapshotStore();
}

// Reads the exception table of a copy-on-write store; leaves m_exceptionCount 0
// when the space holds no usable store.
void CPartition::ReadSnapshotStore()
{
    const quint32 sectorSize = m_ownStorage->GetSectorSize();
    if (sectorSize == 0)
        return;
    QByteArray header(int(sectorSize), '\0');
    int error = 0;
    if (!m_ownStorage->ReadSectors(0, 1, header.data(), &error) || sectorSize < 16)
        return;
    if (LE32(header, 0) != kSnapshotMagic || LE32(header, 8) != 1)
        return;
    const quint64 chunkBytes = quint64(LE32(header, 12)) * kSnapshotUnit;
    if (!IsSnapshotChunkBytes(chunkBytes) || chunkBytes % sectorSize)
        return;
    const quint64 chunkSectors = chunkBytes / sectorSize;
    const quint64 spaceChunks = m_ownStorage->GetTotalSectors() / chunkSectors;
    if (spaceChunks < 2)
        return;
    const quint64 chunks = spaceChunks - 1;
    const quint64 perArea = chunkBytes / 16 + 1;
    const quint64 areas = (chunks + perArea - 1) / perArea;
    const quint64 mapBytes = chunkBytes * areas;
    if (mapBytes >= kSnapshotMapLimit)
        return;

    m_chunkSectors = quint32(chunkSectors);
    m_exceptions = QByteArray(int(mapBytes), '\0');
    for (quint64 k = 0; k < areas; ++k) {
        char* place = m_exceptions.data() + k * chunkBytes;
        const quint64 at = (1 + k * perArea) * chunkSectors;
        if (!m_ownStorage->ReadSectors(at, quint32(chunkSectors), place, &error))
            memset(place, 0, chunkBytes);
    }
    quint64 count = mapBytes / 16;
    const ByteReader map(m_exceptions);
    while (count > 0 && map.LE64((count - 1) * 16) == 0 && map.LE64((count - 1) * 16 + 8) == 0)
        --count;
    m_exceptionCount = count;
    for (quint64 i = 0; i < count; ++i) {
        const quint64 origin = map.LE64(i * 16);
        const quint64 stored = map.LE64(i * 16 + 8);
        // Chunk 0 of the store is its header and never holds data (a zeroed,
        // unreadable area would otherwise map origin chunk 0 onto it).
        if (stored != 0 && !m_exceptionMap.contains(origin))
            m_exceptionMap.insert(origin, stored);
    }
    if (m_exceptionCount == 0)
        ReleaseSnapshotStore();
}

void CPartition::ReleaseSnapshotStore()
{
    m_exceptions.clear();
    m_exceptionMap.clear();
    m_exceptionCount = 0;
    m_chunkSectors = 0;
}

void CPartition::GetTableEntry(PartitionEntryInfo* out) const
{
    if (out)
        *out = m_tableEntry;
}

quint64 CPartition::GetEntrySectors() const
{
    const ByteReader entry(m_tableEntry.bytes, sizeof(m_tableEntry.bytes));
    // A GPT entry starts with its type GUID; an MBR entry sits at byte 32
    // with nothing before it.
    if (entry.LE64(0) != 0 || entry.LE64(8) != 0) {
        const quint64 first = entry.LE64(32), last = entry.LE64(40);
        return last >= first ? last - first + 1 : m_sectorCount;
    }
    if (entry.LE64(16) == 0 && entry.LE64(24) == 0 && entry.LE32(44) != 0)
        return entry.LE32(44);
    return m_sectorCount;
}

bool CPartition::FitsDevice(QString* why)
{
    CDevice* device = GetOwningDevice();
    if (!device)
        return true;
    const quint64 total = device->GetTotalSectors();
    const quint64 count = qMax(m_sectorCount, GetEntrySectors());
    if (m_firstSector < total && count <= total - m_firstSector)
        return true;
    if (why)
        *why = QStringLiteral("%1 runs past the end of %2: its table entry gives sectors %3 to %4, the disk ends "
                              "at sector %5; correct or re-create the partition's entry first")
                   .arg(GetDisplayName(), device->GetDisplayName())
                   .arg(m_firstSector)
                   .arg(m_firstSector + count - 1)
                   .arg(total ? total - 1 : 0);
    return false;
}

int CPartition::GetVolumeCount() const
{
    if (m_volume)
        return 1;
    int count = 0;
    for (CPartition* child : m_children)
        count += child->GetVolumeCount();
    return count;
}

CVolume* CPartition::GetVolume(int index) const
{
    if (m_volume)
        return index == 0 ? m_volume : nullptr;
    if (index < 0)
        return nullptr;
    for (CPartition* child : m_children) {
        const int count = child->GetVolumeCount();
        if (index < count)
            return child->GetVolume(index);
        index -= count;
    }
    return nullptr;
}

unsigned CPartition::CountUnallocated() const
{
    if (m_kind == FsUnallocated)
        return 1;
    unsigned count = 0;
    for (CPartition* child : m_children)
        count += child->CountUnallocated();
    return count;
}

CPartition* CPartition::FindUnallocated(unsigned index)
{
    if (m_kind == FsUnallocated)
        return index == 0 ? this : nullptr;
    for (CPartition* child : m_children) {
        const unsigned count = child->CountUnallocated();
        if (index < count)
            return child->FindUnallocated(index);
        index -= count;
    }
    return nullptr;
}

void CPartition::DeleteContents()
{
    if (m_volume) {
        CVolume* volume = m_volume;
        if (m_root && m_segment != kAllOnes)
            m_root->SendStorageEvent(volume, Removed, false);
        m_volume = nullptr;
        delete volume;
    }
    while (!m_children.isEmpty()) {
        CPartition* child = m_children.takeLast();
        if (m_root)
            m_root->SendStorageEvent(child, Removed, false);
        delete child;
    }
}

bool CPartition::IsReady() { return m_device && m_device->IsReady(); }
bool CPartition::HasFatalError() { return m_device && m_device->HasFatalError(); }
bool CPartition::IsWritable() { return m_device && m_device->IsWritable(); }

cStorage* CPartition::GetParent()
{
    if (m_parent)
        return m_parent;
    return m_device;
}

int CPartition::GetChildCount()
{
    return m_volume ? 1 : m_children.size();
}

cStorage* CPartition::GetChild(int index)
{
    if (m_volume)
        return m_volume;
    return m_children.value(index);
}

cStorage* CPartition::GetDevice() { return m_device; }

QString CPartition::GetDisplayName()
{
    if (!m_name.isEmpty())
        return m_name;
    if (m_segment == kAllOnes)
        return m_volume ? m_volume->GetDisplayName() : QString();
    if (!IsReady())
        return QStringLiteral("[not ready]");
    if (m_volume)
        return QStringLiteral("%1 %2").arg(m_parent ? QStringLiteral("Logical") : QStringLiteral("Primary"),
                                           GetFileSystemName(uint(m_kind)));
    switch (m_kind) {
    case FsUnallocated:
        return QStringLiteral("Unallocated Space");
    case FsExtended:
        return QStringLiteral("Extended Partition");
    case FsBsdPartition:
    case FsWssPartition:
        return GetFileSystemName(uint(m_kind));
    default:
        return QStringLiteral("%1 partition").arg(GetFileSystemName(uint(m_kind)));
    }
}

quint64 CPartition::GetTotalSize()
{
    return m_sectorCount * GetSectorSize();
}

quint32 CPartition::GetSectorSize() { return m_device ? m_device->GetSectorSize() : 512; }
quint32 CPartition::GetPhysicalSectorSize() { return m_device ? m_device->GetPhysicalSectorSize() : 512; }

bool CPartition::ReadSectors(quint64 sector, quint32 count, char* buffer, int* error)
{
    return TransferSectors(true, sector, count, buffer, error);
}

bool CPartition::WriteSectors(quint64 sector, quint32 count, const char* buffer, int* error)
{
    const bool ok = TransferSectors(false, sector, count, const_cast<char*>(buffer), error);
    Cache()->Invalidate(sector, count);
    return ok;
}

bool CPartition::Flush(int* error)
{
    if (m_device && m_device->GetPlatformFile())
        return m_device->GetPlatformFile()->Flush(error);
    return true;
}

bool CPartition::Close(bool withChildren)
{
    if (!withChildren)
        return true;
    bool ok = true;
    if (m_volume && !m_volume->Close(true))
        ok = false;
    for (CPartition* child : m_children)
        if (!child->Close(true))
            ok = false;
    return ok;
}

bool CPartition::TransferSectors(bool read, quint64 sector, quint32 count, char* buffer, int* error)
{
    *error = 0;
    if (sector >= m_sectorCount)
        return false;
    const quint32 n = quint32(qMin<quint64>(count, m_sectorCount - sector));
    const quint64 sectorSize = GetSectorSize();
    if (read && n < count)
        memset(buffer + n * sectorSize, 0, (count - n) * sectorSize);

    // The part inside a mounted volume with its own handle is served by the volume.
    const quint64 startByte = sector * sectorSize;
    const quint64 requestBytes = n * sectorSize;
    quint64 volumeBytes = 0;
    CPlatformFile* volumeHandle = m_volume ? m_volume->GetPlatformFile() : nullptr;
    if (volumeHandle) {
        const quint64 extent = m_volume->GetTotalSectors() * m_volume->GetSectorSize();
        if (startByte < extent)
            volumeBytes = qMin(requestBytes, extent - startByte);
    }
    // A mounted file system is written only through a handle that holds it exclusively.
    if (!read && volumeBytes && !volumeHandle->IsLocked()) {
        *error = ErrorAccessDenied;
        return false;
    }

    bool ok = true;
    if (volumeBytes < requestBytes) {
        const quint64 partSector = (startByte + volumeBytes) / sectorSize;
        const quint64 skip = partSector - sector;
        ok = TransferBacking(read, partSector, quint32(n - skip), buffer + skip * sectorSize, error);
        // The volume sees its boot record through its image, whichever way the bytes travel.
        if (m_volume)
            m_volume->MergeBootRecord(read, partSector * sectorSize, (n - skip) * sectorSize,
                                      buffer + skip * sectorSize);
    }
    if (volumeBytes) {
        int volumeError = 0;
        const bool volumeOk = TransferVolumePart(read, startByte, volumeBytes, buffer, &volumeError);
        if (!volumeOk && *error == 0)
            *error = volumeError;
        ok = ok && volumeOk;
    }
    return ok && n == count;
}

bool CPartition::TransferVolumePart(bool read, quint64 byteOffset, quint64 bytes, char* buffer, int* error)
{
    const quint64 volumeSectorSize = m_volume->GetSectorSize();
    if (volumeSectorSize && byteOffset % volumeSectorSize == 0 && bytes % volumeSectorSize == 0)
        return m_volume->TransferSectors(read, byteOffset / volumeSectorSize, quint32(bytes / volumeSectorSize),
                                         buffer, error);
    return read ? m_volume->ReadBytes(byteOffset, quint32(bytes), buffer, error)
                : m_volume->WriteBytes(byteOffset, quint32(bytes), buffer, error);
}

bool CPartition::TransferBacking(bool read, quint64 sector, quint32 count, char* buffer, int* error)
{
    if (m_snapshotBase)
        return read ? ReadSnapshot(sector, count, buffer, error) : false;
    if (m_ownStorage)
        return read ? m_ownStorage->ReadSectors(sector, count, buffer, error)
                    : m_ownStorage->WriteSectors(sector, count, buffer, error);
    if (!m_device)
        return false;
    return m_device->TransferSectors(read, m_firstSector + sector, count, buffer, error);
}

bool CPartition::ReadSnapshot(quint64 sector, quint32 count, char* buffer, int* error)
{
    const quint64 sectorSize = GetSectorSize();
    bool ok = true;
    int first = 0;
    while (count > 0) {
        const quint64 chunk = sector / m_chunkSectors;
        const quint64 within = sector % m_chunkSectors;
        const quint32 piece = quint32(qMin<quint64>(count, m_chunkSectors - within));
        int e = 0;
        bool part;
        const auto found = m_exceptionMap.constFind(chunk);
        if (found != m_exceptionMap.constEnd())
            part = m_ownStorage->ReadSectors(found.value() * m_chunkSectors + within, piece, buffer, &e);
        else
            part = m_snapshotBase->ReadSectors(sector, piece, buffer, &e);
        if (!part && first == 0)
            first = e;
        ok = ok && part;
        buffer += piece * sectorSize;
        sector += piece;
        count -= piece;
    }
    *error = first;
    return ok;
}
