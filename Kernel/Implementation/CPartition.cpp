#include "CPartition.h"

#include "CDevice.h"
#include "CVolume.h"

CPartition::CPartition(CDevice* device, cStorage* parent, quint64 firstSector, quint64 sectorCount, int type)
    : CStorageBase(device ? device->GetRoot() : nullptr),
      m_device(device),
      m_parent(parent ? parent : device),
      m_firstSector(firstSector),
      m_sectorCount(sectorCount),
      m_type(type)
{
}

CPartition::~CPartition()
{
    CVolume* volume = m_volume;
    m_volume = nullptr;
    delete volume;
    qDeleteAll(m_children);
}

bool CPartition::IsReady() { return m_device && m_device->IsReady(); }
bool CPartition::HasFatalError() { return m_device && m_device->HasFatalError(); }
bool CPartition::IsWritable() { return m_device && m_device->IsWritable(); }

int CPartition::GetChildCount()
{
    return m_volume ? 1 : m_children.size();
}

cStorage* CPartition::GetChild(int index)
{
    if (m_volume)
        return index == 0 ? static_cast<cStorage*>(m_volume) : nullptr;
    return m_children.value(index);
}

cStorage* CPartition::GetDevice() { return m_device; }

QString CPartition::GetDisplayName()
{
    return QStringLiteral("%1 partition at %2").arg(m_device ? m_device->GetDisplayName() : QString()).arg(m_firstSector);
}

quint32 CPartition::GetSectorSize() { return m_device ? m_device->GetSectorSize() : 512; }
quint32 CPartition::GetPhysicalSectorSize() { return m_device ? m_device->GetPhysicalSectorSize() : 512; }

bool CPartition::Flush(int* error)
{
    return m_device ? m_device->Flush(error) : true;
}

bool CPartition::Close(bool withChildren)
{
    bool ok = true;
    if (withChildren) {
        if (m_volume && !m_volume->Close(true))
            ok = false;
        for (CPartition* child : m_children)
            if (!child->Close(true))
                ok = false;
    }
    return ok;
}

bool CPartition::TransferSectors(bool read, quint64 sector, quint32 count, char* buffer, int* error)
{
    if (!m_device) {
        *error = 21;
        return false;
    }
    return m_device->TransferSectors(read, m_firstSector + sector, count, buffer, error);
}
