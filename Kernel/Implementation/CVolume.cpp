#include "CVolume.h"

#include "CDevice.h"
#include "CEntry.h"
#include "CPartition.h"
#include "CRoot.h"
#include "Platform/CPlatformFile.h"

CVolume::CVolume(CPartition* partition, const PlatformVolumeInfo& info)
    : CStorageBase(partition ? partition->GetRoot() : nullptr), m_partition(partition), m_info(info)
{
    if (m_root)
        m_number = m_root->AllocVolumeNumber(0);
    if (m_partition) {
        m_partition->SetVolume(this);
        if (auto* device = m_partition->GetOwningDevice())
            device->AttachVolume(this);
    }
}

CVolume::~CVolume()
{
    if (m_root && m_number)
        m_root->AllocVolumeNumber(m_number);
    if (m_partition) {
        if (m_partition->GetOwnVolume() == this)
            m_partition->SetVolume(nullptr);
        if (auto* device = m_partition->GetOwningDevice())
            device->DetachVolume(this);
    }
    delete m_rootEntry;
    if (m_info.handle) {
        if (m_info.handle->IsOpen())
            m_info.handle->Close(false);
        delete m_info.handle;
    }
}

void CVolume::SetRootEntry(CEntry* root)
{
    delete m_rootEntry;
    m_rootEntry = root;
}

int CVolume::GetDriveLetter() const
{
    if (m_info.driveLetter < 26)
        return m_info.driveLetter;
    return int(0x80000000u | quint32(m_number));
}

bool CVolume::IsReady() { return m_partition && m_partition->IsReady(); }
bool CVolume::HasFatalError() { return m_info.handle ? m_info.handle->HasFatalError() : false; }

bool CVolume::IsWritable()
{
    if (m_info.handle && !m_info.handle->IsWritable())
        return false;
    return m_partition && m_partition->IsWritable();
}

cStorage* CVolume::GetParent() { return m_partition; }
int CVolume::GetChildCount() { return m_rootEntry ? m_rootEntry->GetChildCount() : 0; }
cStorage* CVolume::GetChild(int index) { return m_rootEntry ? m_rootEntry->GetChild(index) : nullptr; }
cStorage* CVolume::GetDevice() { return m_partition ? m_partition->GetDevice() : nullptr; }

QString CVolume::GetDisplayName()
{
    if (!m_info.label.isEmpty())
        return m_info.label;
    return m_info.rootPath;
}

quint32 CVolume::GetSectorSize()
{
    if (m_info.sectorShift)
        return 1u << m_info.sectorShift;
    return m_partition ? m_partition->GetSectorSize() : 512;
}

quint32 CVolume::GetPhysicalSectorSize() { return m_partition ? m_partition->GetPhysicalSectorSize() : 512; }
quint64 CVolume::GetFirstSector() { return m_partition ? m_partition->GetFirstSector() : 0; }

quint64 CVolume::GetTotalSectors()
{
    if (m_info.length)
        return m_info.length / GetSectorSize();
    return m_partition ? m_partition->GetTotalSectors() : 0;
}

bool CVolume::Flush(int* error)
{
    if (m_info.handle)
        return m_info.handle->Flush(error);
    return m_partition ? m_partition->Flush(error) : true;
}

bool CVolume::Close(bool)
{
    if (m_info.handle && m_info.handle->IsOpen())
        return m_info.handle->Close(false);
    return true;
}

bool CVolume::TransferSectors(bool read, quint64 sector, quint32 count, char* buffer, int* error)
{
    if (!m_partition) {
        *error = 21;
        return false;
    }
    return m_partition->TransferSectors(read, sector, count, buffer, error);
}
