// What a new partition holds: volume-manager and pool members, and the file
// system of its volume.

#include "CPartition.h"

#include "CDevice.h"
#include "CVolume.h"
#include "Core/cKernelRoot.h"
#include "FS/FamilyVolumes.h"
#include "KernelEvents.h"
#include "Schemes/BsdDiskLabel.h"
#include "Structures/WssRecords.h"
#include "Volumes/CVolumeXXX.h"
#include "Volumes/VolumeRecognition.h"

namespace {

// As a value of m_segment this skips both the content check and the event for the volume in
// RecognizeVolume.
constexpr quint64 kAllOnes = ~quint64(0);

} // namespace

// The probes run in a fixed order and the first hit wins, setting m_kind on the way. When none
// matches, m_kind is left as it was. All of them read through m_device, so a partition without a
// device is no member of anything.
bool CPartition::ProbeMember(const PlatformVolumeInfo* mountedVolume)
{
    Q_UNUSED(mountedVolume);
    if (!m_device)
        return false;
    if (ProbeLvmMember())
        return true;
    // A ZFS pool member holds no file system of its own.
    if (ZfsProbeMember(m_device, this)) {
        m_kind = FsZfs;
        return true;
    }
    return ProbeWssMember();
}

// An LVM2 physical volume: this partition becomes its metadata area and a
// sibling its data area.
bool CPartition::ProbeLvmMember()
{
    QString uuid;
    quint64 metaFirst = 0, metaSectors = 0, dataFirst = 0, dataSectors = 0;
    QVector<VolumeManagerGroup> groups;
    // The results go into locals first, so a failed read leaves the partition unchanged.
    if (!m_device->ReadLvmPhysicalVolume(m_firstSector, m_sectorCount, &uuid, &metaFirst, &metaSectors, &dataFirst,
                                         &dataSectors, &groups))
        return false;
    m_device->CountLvmMember();
    m_kind = FsMetadataArea;
    // From here on this object covers the metadata only; the rest is described by the sibling
    // created next.
    m_sectorCount = metaSectors;
    auto* data = new CPartition(m_device, m_parent, dataFirst, dataSectors, FsDataArea);
    // The sibling belongs at the same level as this partition: under the same parent, or directly
    // on the device when there is none.
    if (m_parent)
        m_parent->AppendChild(data);
    else
        m_device->AttachPartition(data);
    if (m_root)
        m_root->SendStorageEvent(data, Added, false);
    // The data area is passed on here, so it has to be created and attached before this call.
    m_device->BuildVolumeManagerDevices(CDevice::VolumeManagerLvm, uuid, data, groups);
    return true;
}

// A Storage Spaces pool member: the partition shows as such and holds no file
// system. Its spaces are not assembled.
bool CPartition::ProbeWssMember()
{
    WssPool pool;
    QVector<int> warnings;
    QByteArray raw;
    const quint8 status = m_device->ReadWssDatabase(m_firstSector, m_sectorCount, &pool, &warnings, &raw);
    const QString device = m_device->GetDisplayName();
    // Warnings are reported whatever the status is, even when the pool is accepted just below.
    if (!warnings.isEmpty() && m_root)
        m_root->SendInternalEvent(QStringLiteral("Detected WSS warnings (%1) in sector %2 on device %3")
                                      .arg(FormatWssWarnings(warnings))
                                      .arg(m_firstSector)
                                      .arg(device));
    if (status == WssOk) {
        m_device->CountWssMember();
        m_kind = FsWssPartition;
        return true;
    }
    // Any other status leaves this text empty, so it adds no message of its own. The first arg()
    // call fills in the sector and the one at the event fills in the device. Control problems name
    // the sector eight further on: a partition at 2048 reports 2056.
    QString problem;
    if (status == WssHeaderChecksum)
        problem = QStringLiteral("Invalid WSS SDB checksum in sector %1 on device %2").arg(m_firstSector);
    else if (status == WssNoControl)
        problem = QStringLiteral("Invalid WSS SDBC signature in sector %1 on device %2").arg(m_firstSector + 8);
    else if (status == WssControlChecksum)
        problem = QStringLiteral("Invalid WSS SDBC checksum in sector %1 on device %2").arg(m_firstSector + 8);
    if (!problem.isEmpty() && m_root)
        m_root->SendInternalEvent(problem.arg(device));
    return false;
}

// Returns the new volume, or null when a disk label turned this partition into a container of
// child partitions. A mounted volume supplies the record ready made; otherwise the record is built
// from the partition and its device.
CVolume* CPartition::RecognizeVolume(const PlatformVolumeInfo* mountedVolume, FileSystemKind kind)
{
    DeleteContents();

    PlatformVolumeInfo record;
    if (mountedVolume) {
        m_kind = FileSystemKind(mountedVolume->fileSystem);
        record = *mountedVolume;
    } else {
        // FsUnallocated means that the caller has no kind to offer, so the present m_kind stays.
        if (kind != FsUnallocated)
            m_kind = kind;
        record.driveLetter = 255;
        record.ready = IsReady();
        record.fileSystem = m_kind;
        if (m_device) {
            const PlatformDeviceInfo& info = m_device->GetInfo();
            record.kind = info.kind;
            record.sectorShift = info.sectorShift;
            PlatformVolumeExtent extent;
            extent.deviceNumber = info.number;
            extent.deviceClass = info.deviceClass;
            extent.storageKind = info.storageKind;
            // Extents are counted in bytes: with a shift of 9, sector 2048 starts at byte 1048576.
            extent.start = m_firstSector << info.sectorShift;
            extent.length = m_sectorCount << info.sectorShift;
            record.length = extent.length;
            record.extents.append(extent);
        } else {
            record.length = m_sectorCount * GetSectorSize();
        }
    }

    // The content is examined only while the type is still unknown, so a type named by the caller
    // or by the mounted volume stands. UDF is tried last, after the general detection found
    // nothing.
    if (m_segment != kAllOnes && record.ready && record.fileSystem == FsUnknown) {
        record.fileSystem = DetectStorageFileSystem(this, 0, m_sectorCount << record.sectorShift, true, nullptr);
        if (record.fileSystem == FsUnknown && HasUdfRecognitionSequence(this))
            record.fileSystem = FsUdf;
    }

    // Only a partition without a parent is searched for a label. Each slice becomes a child
    // partition, announced after it is in m_children.
    if (record.fileSystem == FsUfs && !m_parent) {
        const QVector<BsdSlice> slices = UFS_ReadDiskLabel(this);
        if (!slices.isEmpty()) {
            m_kind = FsBsdPartition;
            for (const BsdSlice& slice : slices) {
                auto* child = new CPartition(m_device, this, false, nullptr, m_firstSector, slice.firstSector,
                                             slice.sectorCount, FileSystemKind(slice.kind), true, nullptr, QString());
                m_children.append(child);
                if (m_root)
                    m_root->SendStorageEvent(child, Added, false);
            }
            return nullptr;
        }
    }

    CVolume* volume = CreateFamilyVolume(this, record);
    // The kind is taken from the object created, not from the record, so partition and volume
    // agree.
    m_kind = volume->GetFileSystemType();
    if (m_root && m_segment != kAllOnes)
        m_root->SendStorageEvent(volume, Added, false);
    return volume;
}

void CPartition::AttachUnknownVolume(const PlatformVolumeInfo& record)
{
    new CVolumeXXX(this, record);
}
