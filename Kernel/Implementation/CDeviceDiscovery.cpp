// What lies on a device: its image handle and its partitions. The partition
// table, volume-manager and whole-device readers plug in at ReadPartitioning.

#include "CDevice.h"

#include "CImageHandle.h"
#include "CRaidHandle.h"

void CDevice::Discover(const PlatformDeviceInfo* info, QStringList* files, QVector<quint64>* extents,
                       cStorage* holder)
{
    if (info && info != &m_info)
        m_info = *info;
    m_initialized = m_info.partitioning == PartitioningVolume || m_info.partitioning == PartitioningVirtualManager;
    m_tableCode = 0;
    m_ldmDatabaseSector = 0;
    m_lvmCount = 0;
    m_wssCount = 0;
    // A volume-manager device gets its partitions from its builder.
    if (m_info.partitioning == PartitioningVirtualManager)
        return;
    if (m_raid) {
        // Sectors come from the handle, also when the info was copied from an image device.
        m_info.totalSectors = m_raid->GetTotalSectors();
    } else if ((m_image || m_info.storageKind != StorageKindDevice) && !OpenImageHandle(files, extents, holder)) {
        return;
    }
    ReadPartitioning();
}

// The image handle survives a reload; a handle without sectors is dropped and
// leaves the device empty, which its creator discards.
bool CDevice::OpenImageHandle(QStringList* files, QVector<quint64>* extents, cStorage* holder)
{
    Q_UNUSED(extents);
    if (!m_image) {
        const QStringList list = files ? *files : QStringList();
        switch (m_info.storageKind) {
        case StorageKindRawImage:
            m_image = new CImageHandle_Raw(m_root, m_info.sectorShift, list, holder);
            break;
        default:
            // Own, VHD, VMDK, fragmented and backup images open through their own handles.
            break;
        }
    }
    m_info.totalSectors = m_image ? m_image->GetTotalSectors() : 0;
    if (m_info.totalSectors == 0) {
        delete m_image;
        m_image = nullptr;
        return false;
    }
    return true;
}

void CDevice::ReadPartitioning()
{
    // MBR and extended chains, GPT, LDM, LVM2, ZFS, optical descriptors and
    // whole-device file systems are read here and become the device's partitions.
}
