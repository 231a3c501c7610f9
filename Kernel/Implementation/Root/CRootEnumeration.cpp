// The machine's devices and volumes: records for the device and volume objects,
// built from what the platform's storage enumerator lists.

#include "CRoot.h"

#include "Devices/DeviceIdentity.h"
#include "KernelTexts.h"
#include "Platform/AtaTransport.h"
#include "Platform/CPlatformFile.h"
#include "Platform/PlatformBackend.h"
#include "StorageEnumerator.h"
#include "Structures/MbrEntry.h"

#include <QHash>

namespace {

using Platform::DiskRecord;
using Platform::VolumeRecord;

int FileSystemFromType(const QString& type)
{
    static const QHash<QString, int> kinds = {
        {QStringLiteral("vfat"), FsFat},    {QStringLiteral("msdos"), FsFat},
        {QStringLiteral("fat"), FsFat},     {QStringLiteral("exfat"), FsExFat},
        {QStringLiteral("ntfs"), FsNtfs},   {QStringLiteral("ntfs3"), FsNtfs},
        {QStringLiteral("udf"), FsUdf},     {QStringLiteral("iso9660"), FsCdfs},
        {QStringLiteral("hfs"), FsHfsPlus}, {QStringLiteral("hfsplus"), FsHfsPlus},
        {QStringLiteral("refs"), FsReFS},
    };
    return kinds.value(type.toLower(), FsUnknown);
}

// log2 of a sector size from 512 to 4096; -1 for any other value.
int SectorShift(quint32 size)
{
    for (int shift = 9; shift <= 12; ++shift)
        if ((1u << shift) == size)
            return shift;
    return -1;
}

const DiskRecord* FindDisk(const QVector<DiskRecord>& disks, int deviceClass, quint16 number)
{
    for (const DiskRecord& disk : disks)
        if (disk.deviceClass == deviceClass && disk.number == number)
            return &disk;
    return nullptr;
}

const DiskRecord* FindDiskByName(const QVector<DiskRecord>& disks, const QString& name)
{
    for (const DiskRecord& disk : disks)
        if (disk.name == name)
            return &disk;
    return nullptr;
}

QString RootPathOf(const VolumeRecord& volume)
{
    if (volume.mountPoint.isEmpty())
        return volume.node;
    QString path = volume.mountPoint;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Floppy geometry from the media size; everything else gets the usual translation.
void GeometryOf(const DiskRecord& disk, quint32* sectorsPerTrack, quint32* heads)
{
    *sectorsPerTrack = 63;
    *heads = 255;
    if (disk.deviceClass != PlatformClassLetterDevice)
        return;
    static const struct { quint64 bytes; quint32 sectors; quint32 heads; } formats[] = {
        {368640, 9, 2}, {737280, 9, 2}, {1228800, 15, 2}, {1474560, 18, 2}, {2949120, 36, 2}};
    for (const auto& format : formats)
        if (format.bytes == disk.sizeBytes) {
            *sectorsPerTrack = format.sectors;
            *heads = format.heads;
        }
}

// Whether the file system mounted at "/" lies on the disk, directly or
// through the devices mapped over its partitions.
bool HoldsSystemRoot(const DiskRecord& disk)
{
    for (const VolumeRecord& volume : Platform::GetStorageEnumerator()->ListVolumes()) {
        if (volume.mountPoint != QLatin1String("/"))
            continue;
        if (volume.hostDisk == disk.name)
            return true;
        for (const Platform::VolumeExtentRecord& extent : volume.extents)
            if (extent.disk == disk.name)
                return true;
    }
    return false;
}

// The recovery program is offered disks and volumes of their own only:
// floppies and optical drives are no devices of its enumeration.
bool RecoveryEnumeration()
{
    return GetKernelEdition() == KernelEdition::Recovery;
}

void DestroyHandles(QVector<PlatformVolumeInfo>* volumes)
{
    for (PlatformVolumeInfo& volume : *volumes) {
        delete volume.handle;
        volume.handle = nullptr;
    }
}

// The partitioning that sectors 0 and 1 show: GPT behind a protective entry,
// MBR with a boot signature, none without one.
int ReadPartitioning(CPlatformFile* file, quint32 sectorSize)
{
    QByteArray sector(int(sectorSize) * 2, '\0');
    if (!file->Read(0, sectorSize, sector.data()))
        return PartitioningRaw;
    MbrSector mbr;
    if (!DecodeMbrSector(sector.constData(), sectorSize, &mbr))
        return PartitioningRaw;
    bool protective = false;
    for (const MbrEntry& entry : mbr.entries)
        protective |= entry.type == kMbrTypeProtective;
    if (protective && file->Read(sectorSize, sectorSize, sector.data() + sectorSize)
        && sector.mid(int(sectorSize), 8) == "EFI PART")
        return PartitioningGpt;
    return PartitioningMbr;
}

} // namespace

void CRoot::RegisterDeviceNames(const QVector<Platform::DiskRecord>& disks)
{
    for (const DiskRecord& disk : disks)
        if (!disk.logicalName.isEmpty())
            Platform::GetFileBackend()->MapDeviceName(disk.logicalName, disk.node);
}

void CRoot::EnumerateVolumes(quint16* volumeDeviceCounter, QVector<PlatformVolumeInfo>* volumes,
                             const QString* rootPath, quint8 letter)
{
    volumes->clear();
    // No drive letters on this platform: a lettered root names no volume.
    if (letter < 26)
        return;
    Platform::IStorageEnumerator* enumerator = Platform::GetStorageEnumerator();
    const QVector<DiskRecord> disks = enumerator->ListDisks();
    RegisterDeviceNames(disks);
    for (const VolumeRecord& record : enumerator->ListVolumes()) {
        const QString root = RootPathOf(record);
        if (rootPath && *rootPath != root)
            continue;
        const DiskRecord* host = FindDiskByName(disks, record.hostDisk);
        if (!host && !record.extents.isEmpty())
            host = FindDiskByName(disks, record.extents.first().disk);

        PlatformVolumeInfo info;
        info.rootPath = root;
        info.deviceNode = record.node;
        info.driveLetter = 255;
        info.kind = DeviceKindFixed;
        if (host)
            info.kind = host->deviceClass == PlatformClassOpticalDrive ? DeviceKindOptical
                        : host->deviceClass == PlatformClassLetterDevice ? DeviceKindFloppy
                        : host->removable ? DeviceKindRemovable : DeviceKindFixed;
        info.ready = record.ready;
        info.label = record.label;
        info.serialNumber = record.serialNumber;
        info.fileSystem = FileSystemFromType(record.fsType);
        int shift = SectorShift(record.sectorSize);
        if (shift < 0) {
            SendInternalEvent(QStringLiteral("Volume=%1, Sector=%2").arg(root).arg(record.sectorSize));
            shift = 9;
        }
        info.sectorShift = quint8(shift);

        // The root path of a mounted volume is a folder: tell the platform its device.
        if (root != record.node)
            Platform::GetFileBackend()->MapDeviceName(root, record.node);
        info.handle = new CPlatformFile(this, root, PlatformFileVolume);
        if (info.handle->Open(true)) {
            if (info.ready)
                info.length = record.sizeBytes;
            if (host && host->deviceClass != PlatformClassPhysicalDrive) {
                info.extents.append({host->number, quint8(host->deviceClass), 0, 0,
                                     info.ready ? record.sizeBytes : 0});
            } else {
                for (const Platform::VolumeExtentRecord& piece : record.extents) {
                    const DiskRecord* disk = FindDiskByName(disks, piece.disk);
                    if (disk && disk->deviceClass == PlatformClassPhysicalDrive)
                        info.extents.append({disk->number, quint8(PlatformClassPhysicalDrive), 0, piece.start,
                                             piece.length});
                }
                // No disk below it: the volume is a device by itself.
                if (info.extents.isEmpty())
                    info.extents.append({(*volumeDeviceCounter)++, quint8(PlatformClassVolumeDevice), 0, 0,
                                         record.sizeBytes});
            }
            info.handle->Close(false);
        }
        if (info.kind == DeviceKindRemovable && info.fileSystem == FsUnknown && info.length == 0)
            info.ready = false;
        if (info.fileSystem == FsHfsPlus) {
            delete info.handle;
            info.handle = nullptr;
        }
        volumes->append(info);
    }
}

bool CRoot::QueryVolume(const QString* rootPath, PlatformVolumeInfo* info)
{
    quint16 counter = 0;
    QVector<PlatformVolumeInfo> volumes;
    EnumerateVolumes(&counter, &volumes, rootPath, 255);
    if (volumes.size() != 1) {
        DestroyHandles(&volumes);
        return false;
    }
    *info = volumes.first();
    return true;
}

bool CRoot::QueryDeviceInfo(PlatformDeviceClass deviceClass, quint16 number, quint8 letterOrIndex,
                            QVector<PlatformVolumeInfo>* volumes, PlatformDeviceInfo* info)
{
    *info = PlatformDeviceInfo();
    info->number = number;
    info->deviceClass = quint8(deviceClass);
    info->rotationRate = -1;

    if (deviceClass == PlatformClassVolumeDevice) {
        if (letterOrIndex >= volumes->size())
            return false;
        PlatformVolumeInfo& volume = (*volumes)[letterOrIndex];
        info->kind = volume.kind;
        info->ready = volume.ready;
        info->sectorShift = info->physicalSectorShift = volume.sectorShift;
        info->totalSectors = volume.length >> volume.sectorShift;
        info->volumes.append(volume);
        volume.handle = nullptr;
        return true;
    }

    const QVector<DiskRecord> disks = Platform::GetStorageEnumerator()->ListDisks();
    RegisterDeviceNames(disks);
    if (deviceClass == PlatformClassLetterDevice)
        number = letterOrIndex;
    const DiskRecord* disk = FindDisk(disks, deviceClass, number);
    if (!disk)
        return false;
    info->number = number;
    switch (deviceClass) {
    case PlatformClassPhysicalDrive:
        info->kind = DeviceKindFixed;
        break;
    case PlatformClassOpticalDrive:
        info->kind = DeviceKindOptical;
        info->partitioning = PartitioningVolume;
        break;
    case PlatformClassLetterDevice:
        info->kind = DeviceKindFloppy;
        info->partitioning = PartitioningVolume;
        break;
    default:
        return false;
    }
    CPlatformFile* file = new CPlatformFile(
        this, disk->logicalName, deviceClass == PlatformClassLetterDevice ? PlatformFileVolume : PlatformFileDevice);
    if (!file->Open(false)) {
        delete file;
        return false;
    }
    info->handle = file;
    info->deviceNode = disk->node;
    info->readOnly = disk->readOnly;
    if (deviceClass == PlatformClassPhysicalDrive)
        info->holdsSystem = HoldsSystemRoot(*disk);

    // Geometry: present media has a size.
    if (disk->sizeBytes > 0) {
        info->ready = true;
        if (deviceClass == PlatformClassPhysicalDrive && disk->removable)
            info->kind = DeviceKindRemovable;
        int shift = SectorShift(disk->logicalBlockSize);
        if (shift < 0) {
            SendInternalEvent(QStringLiteral("Device=%1, Sector=%2").arg(disk->logicalName).arg(disk->logicalBlockSize));
            shift = 9;
        }
        info->sectorShift = quint8(shift);
        info->totalSectors = disk->sizeBytes >> shift;
        GeometryOf(*disk, &info->sectorsPerTrack, &info->tracksPerCylinder);
        if (deviceClass == PlatformClassPhysicalDrive)
            info->partitioning = ReadPartitioning(file, 1u << shift);
    }

    StorageDescriptor descriptor;
    descriptor.vendor = disk->vendor;
    descriptor.product = disk->model;
    descriptor.revision = disk->revision;
    descriptor.serial = disk->serial;
    ApplyStorageDescriptor(descriptor, info);

    info->physicalSectorShift = info->sectorShift;
    if (disk->physicalBlockSize) {
        quint32 physical = disk->physicalBlockSize;
        int shift = SectorShift(physical);
        if (shift < 0) {
            physical = 512;
            shift = 9;
            SendInternalEvent(QStringLiteral("Device=%1, PhysicalSectorsize=%2").arg(disk->logicalName).arg(physical));
        }
        info->physicalSectorShift = quint8(shift);
        info->alignmentOffset = disk->alignmentOffset;
    }

    ApplyAtaIdentity(file, disk->rotational, info);

    // Claim the volumes that lie on this device.
    for (PlatformVolumeInfo& volume : *volumes) {
        for (const PlatformVolumeExtent& extent : volume.extents) {
            if (extent.deviceNumber != info->number || extent.deviceClass != info->deviceClass
                || extent.storageKind != info->storageKind)
                continue;
            if (volume.kind != info->kind) {
                if (!info->ready && info->kind == DeviceKindFixed && volume.kind == DeviceKindRemovable)
                    info->kind = DeviceKindRemovable;
                else
                    SendInternalEvent(QStringLiteral("Device=%1(%2), Volume=%3(%4)")
                                          .arg(info->model, GetDeviceKindName(uint(info->kind)), volume.rootPath,
                                               GetDeviceKindName(uint(volume.kind))));
            }
            if (volume.ready != info->ready)
                SendInternalEvent(QStringLiteral("Device=%1(%2), Volume=%3(%4)")
                                      .arg(info->model, info->ready ? QStringLiteral("ready") : QStringLiteral("not"),
                                           volume.rootPath,
                                           volume.ready ? QStringLiteral("ready") : QStringLiteral("not")));
            if (volume.fileSystem == FsUnknown)
                volume.sectorShift = info->sectorShift;
            else if (volume.sectorShift != info->sectorShift)
                SendInternalEvent(QStringLiteral("Device=%1(%2), Volume=%3(%4)")
                                      .arg(info->model, QString::number(info->sectorShift), volume.rootPath,
                                           QString::number(volume.sectorShift)));
            info->volumes.append(volume);
            volume.handle = nullptr;
        }
    }

    if (info->kind == DeviceKindUnknown)
        SendInternalEvent(QStringLiteral("Device=%1").arg(info->model));
    if (((info->kind == DeviceKindFloppy || info->kind == DeviceKindOptical) && info->volumes.size() != 1)
        || (!info->ready && info->volumes.size() > 1))
        SendInternalEvent(QStringLiteral("Device=%1, Volumes=%2").arg(info->model).arg(info->volumes.size()));

    file->Close(false);

    if (deviceClass == PlatformClassPhysicalDrive) {
        if ((info->kind == DeviceKindFixed || info->kind == DeviceKindRemovable)
            && (info->partitioning == PartitioningMbr || info->partitioning == PartitioningGpt) && info->ready
            && info->volumes.size() == 1 && info->volumes.first().extents.size() == 1
            && info->volumes.first().extents.first().start == 0 && info->volumes.first().extents.first().length != 0)
            info->partitioning = PartitioningVolume;
        ApplyUnitSerial(file, descriptor, info);
    }
    CrossCheckSerials(info);
    return true;
}

bool CRoot::EnumerateDevices(QVector<PlatformDeviceInfo>* devices)
{
    devices->clear();
    quint16 counter = 0;
    QVector<PlatformVolumeInfo> volumes;
    EnumerateVolumes(&counter, &volumes, nullptr, 255);
    const QVector<DiskRecord> disks = Platform::GetStorageEnumerator()->ListDisks();

    PlatformDeviceInfo info;
    const bool recovery = RecoveryEnumeration();
    for (const PlatformVolumeInfo& volume : QVector<PlatformVolumeInfo>(volumes)) {
        if (recovery || volume.kind != DeviceKindFloppy || volume.extents.isEmpty()
            || volume.extents.first().deviceClass != PlatformClassLetterDevice)
            continue;
        const quint16 number = volume.extents.first().deviceNumber;
        if (number < 26 && QueryDeviceInfo(PlatformClassLetterDevice, number, quint8(number), &volumes, &info))
            devices->append(info);
    }
    for (int cls : {int(PlatformClassPhysicalDrive), int(PlatformClassOpticalDrive)})
        for (const DiskRecord& disk : disks)
            if (disk.deviceClass == cls && !(recovery && cls == PlatformClassOpticalDrive)
                && QueryDeviceInfo(PlatformDeviceClass(cls), disk.number, 0, &volumes, &info))
                devices->append(info);
    for (int i = 0; i < volumes.size() && i < 256; ++i) {
        PlatformVolumeInfo& volume = volumes[i];
        if (!volume.handle)
            continue;
        if (volume.extents.size() == 1 && volume.extents.first().deviceClass == PlatformClassVolumeDevice
            && QueryDeviceInfo(PlatformClassVolumeDevice, volume.extents.first().deviceNumber, quint8(i), &volumes,
                               &info))
            devices->append(info);
        delete volume.handle;
        volume.handle = nullptr;
    }
    return !devices->isEmpty();
}

bool CRoot::QueryDevice(const QString& path, PlatformDeviceInfo* info)
{
    const QString lower = path.toLower();
    PlatformDeviceClass deviceClass;
    quint16 number = 0;
    bool ok = false;
    if (path.size() == 6 && path.startsWith(QLatin1String("\\\\.\\")) && path.at(4).isLetter()
        && path.at(4).unicode() < 128 && path.at(5) == QLatin1Char(':')) {
        deviceClass = PlatformClassLetterDevice;
        number = quint16(path.at(4).toUpper().unicode() - 'A');
        ok = true;
    } else if (lower.startsWith(QLatin1String("\\\\.\\physicaldrive"))) {
        deviceClass = PlatformClassPhysicalDrive;
        number = lower.mid(17).toUShort(&ok, 10);
        ok = ok && !lower.mid(17).startsWith(QLatin1Char('+'));
    } else if (lower.startsWith(QLatin1String("\\\\.\\cdrom"))) {
        deviceClass = PlatformClassOpticalDrive;
        number = lower.mid(9).toUShort(&ok, 10);
        ok = ok && !lower.mid(9).startsWith(QLatin1Char('+'));
    } else {
        return false;
    }
    if (!ok || (RecoveryEnumeration() && deviceClass != PlatformClassPhysicalDrive))
        return false;
    quint16 counter = 0;
    QVector<PlatformVolumeInfo> volumes;
    EnumerateVolumes(&counter, &volumes, nullptr, 255);
    if (deviceClass == PlatformClassLetterDevice) {
        bool found = false;
        for (const PlatformVolumeInfo& volume : volumes)
            found |= volume.kind == DeviceKindFloppy && !volume.extents.isEmpty()
                     && volume.extents.first().deviceClass == PlatformClassLetterDevice
                     && volume.extents.first().deviceNumber == number;
        if (!found) {
            DestroyHandles(&volumes);
            return false;
        }
    }
    const bool result = QueryDeviceInfo(deviceClass, number, quint8(number), &volumes, info);
    DestroyHandles(&volumes);
    return result;
}

QStringList CRoot::CollectDrivePaths(bool floppies, bool fixed, bool removable, bool cdroms)
{
    const QVector<DiskRecord> disks = Platform::GetStorageEnumerator()->ListDisks();
    RegisterDeviceNames(disks);
    QStringList paths;
    for (int cls : {int(PlatformClassLetterDevice), int(PlatformClassPhysicalDrive), int(PlatformClassOpticalDrive)})
        for (const DiskRecord& disk : disks) {
            if (disk.deviceClass != cls)
                continue;
            const bool wanted = cls == PlatformClassLetterDevice ? floppies && !RecoveryEnumeration()
                                : cls == PlatformClassOpticalDrive ? cdroms && !RecoveryEnumeration()
                                : disk.removable ? removable : fixed;
            if (!wanted)
                continue;
            CPlatformFile probe(this, disk.logicalName,
                                cls == PlatformClassLetterDevice ? PlatformFileVolume : PlatformFileDevice);
            if (probe.Open(false)) {
                probe.Close(false);
                paths.append(disk.logicalName);
            }
        }
    return paths;
}

bool CRoot::QueryVirtualDeviceVolumes(const QString&, QVector<PlatformVolumeInfo>* volumes)
{
    volumes->clear();
    return false;
}
