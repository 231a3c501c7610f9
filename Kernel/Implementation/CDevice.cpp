/*
 * Moves sectors between callers and whatever backs a disk, and ties the lifetimes of its
 * partitions, volumes and backing together. Each constructor copies the platform record into
 * m_info, whose sector shift turns sector numbers into byte offsets for the platform handle.
 * Transfers take the first backing present, in the order handle, image, RAID. Volumes are listed
 * through AttachVolume and DetachVolume, and that list must stay usable while the destructor
 * deletes partitions.
 */
#include "CDevice.h"

#include "CImageHandle.h"
#include "CPartition.h"
#include "CRaidHandle.h"
#include "CRoot.h"
#include "CVolume.h"
#include "Platform/CPlatformFile.h"

CDevice::CDevice(CRoot* root, const PlatformDeviceInfo& info) : CStorageBase(root), m_info(info) {}

CDevice::CDevice(CRoot* root, const PlatformDeviceInfo& info, CImageHandle* image)
    : CStorageBase(root), m_info(info), m_image(image)
{
    // The image's own size replaces the one in the record, and the device counts as ready at once;
    // the RAID constructor leaves readiness as the record gave it.
    if (m_image) {
        m_info.totalSectors = m_image->GetTotalSectors();
        m_info.ready = true;
    }
}

CDevice::CDevice(CRoot* root, const PlatformDeviceInfo& info, CRaidHandle* raid)
    : CStorageBase(root), m_info(info), m_raid(raid)
{
    if (m_raid)
        m_info.totalSectors = m_raid->GetTotalSectors();
}

CDevice::~CDevice()
{
    // Partitions delete their volumes; a volume detaches itself from this list.
    for (CPartition* partition : m_partitions)
        delete partition;
    m_partitions.clear();
    // Volumes no partition deleted are still listed. takeLast removes each before its delete, so
    // the loop ends even if the volume's own detach finds nothing.
    while (!m_volumes.isEmpty())
        delete m_volumes.takeLast();
    // Members must still be alive here. Their back pointers are cleared before the RAID handle is
    // freed, but only where they still name this one, so a member since given to another assembly
    // keeps its link.
    for (CDevice* member : m_members)
        if (member && member->GetMemberOf() == m_raid)
            member->SetMemberOf(nullptr);
    delete m_raid;
    delete m_image;
    if (m_info.handle) {
        if (m_info.handle->IsOpen())
            m_info.handle->Close(false);
        delete m_info.handle;
    }
}

int CDevice::GetMemberDevices(QVector<CDevice*>* members) const
{
    if (members)
        *members = m_members;
    return m_members.size();
}

RaidKind CDevice::GetRaidLayout(QVector<cStorage*>* members, quint32* stripeSectors) const
{
    if (members)
        members->clear();
    if (stripeSectors)
        *stripeSectors = 0;
    if (!m_raid)
        return RaidNone;
    if (members)
        *members = m_raid->GetMembers();
    return m_raid->GetLayout();
}

StorageKind CDevice::GetImageFiles(QStringList* files) const
{
    if (files)
        files->clear();
    if (!m_image)
        return StorageKindDevice;
    if (files)
        *files = m_image->GetFilePaths();
    return m_image->GetStorageKind();
}

void CDevice::AttachVolume(CVolume* volume)
{
    // A null or already listed volume is ignored, so attaching twice still gives one entry.
    if (volume && !m_volumes.contains(volume))
        m_volumes.append(volume);
}

void CDevice::DetachVolume(CVolume* volume)
{
    m_volumes.removeAll(volume);
}

bool CDevice::HasFatalError()
{
    return m_info.handle ? m_info.handle->HasFatalError() : false;
}

bool CDevice::IsWritable()
{
    if (m_info.handle)
        return m_info.handle->IsWritable();
    if (m_image)
        return m_image->IsWritable();
    return false;
}

cStorage* CDevice::GetChild(int index)
{
    // An index out of range yields null.
    return m_partitions.value(index);
}

QString CDevice::GetDisplayName()
{
    if (!m_info.model.isEmpty())
        return m_info.model;
    if (m_info.handle)
        return m_info.handle->GetPath();
    if (m_image && !m_image->GetFilePaths().isEmpty())
        return m_image->GetFilePaths().first();
    return QStringLiteral("Device %1").arg(m_info.number);
}

bool CDevice::Flush(int* error)
{
    // Without a platform handle this succeeds and leaves error untouched.
    if (!m_info.handle)
        return true;
    return m_info.handle->Flush(error);
}

bool CDevice::Close(bool withChildren)
{
    bool ok = true;
    if (m_info.handle && m_info.handle->IsOpen())
        ok = m_info.handle->Close(false);
    // A failed close doesn't stop the rest; it only turns the result false.
    if (withChildren)
        for (CPartition* partition : m_partitions)
            if (!partition->Close(true))
                ok = false;
    return ok;
}

QByteArray CDevice::QueryLayout(const QByteArray& request)
{
    return m_image ? m_image->QueryLayout(request) : QByteArray();
}

bool CDevice::TransferSectors(bool read, quint64 sector, quint32 count, char* buffer, int* error)
{
    *error = 0;
    const quint8 shift = m_info.sectorShift;
    if (m_info.handle) {
        // Large transfers go in pieces so that one call never exceeds 32-bit byte lengths.
        const quint32 maxSectors = quint32((quint64(1) << 30) >> shift);
        while (count > 0) {
            const quint32 n = qMin(count, maxSectors);
            if (!m_info.handle->Transfer(read, sector << shift, n << shift, buffer)) {
                *error = m_info.handle->GetLastError();
                return false;
            }
            sector += n;
            count -= n;
            buffer += quint64(n) << shift;
        }
        return true;
    }
    if (m_image)
        return m_image->ReadWrite(read, sector, count, buffer, error);
    if (m_raid)
        return read ? m_raid->ReadSectors(sector, count, buffer, error)
                    : m_raid->WriteSectors(sector, count, buffer, error);
    *error = 21;
    return false;
}
