/*
 * Reads device sectors through handles of its own, one opened on first use for each shared handle
 * the device names and deleted with the object. Read goes straight to the device when its image
 * serves parallel reads, and otherwise maps the request piece by piece to file offsets. InHole
 * relies on the same mapping and handles. The handle table changes without a lock, so one object
 * must not be used from two threads at once.
 */
#include "DeviceReadSource.h"

#include "CDevice.h"
#include "Images/CImageHandle.h"
#include "Platform/CPlatformFile.h"

DeviceReadSource::~DeviceReadSource() { qDeleteAll(m_files); }

CPlatformFile* DeviceReadSource::Own(CPlatformFile* shared)
{
    CPlatformFile*& own = m_files[shared];
    if (!own)
        own = new CPlatformFile(nullptr, shared->GetPath(), shared->GetKind());
    return own;
}

bool DeviceReadSource::Read(quint64 sector, quint32 count, char* buffer)
{
    const quint32 sectorSize = m_device->GetSectorSize();
    // Subtracting instead of adding keeps a huge sector number from wrapping round and passing the
    // check.
    if (sector >= m_device->GetTotalSectors() || count > m_device->GetTotalSectors() - sector)
        return false;
    CImageHandle* image = m_device->GetImageHandle();
    if (image && image->ServesParallelReads()) {
        int error = 0;
        return m_device->ReadSectors(sector, count, buffer, &error);
    }
    while (count > 0) {
        CPlatformFile* shared = nullptr;
        quint64 offset = 0;
        quint32 sectors = count;
        if (image) {
            if (!m_device->MapToImageFile(sector, count, &shared, &offset, &sectors) || sectors == 0)
                return false;
        } else {
            shared = m_device->GetPlatformFile();
            offset = sector * sectorSize;
        }
        if (!shared || !Own(shared)->Read(offset, sectors * sectorSize, buffer))
            return false;
        sector += sectors;
        count -= sectors;
        buffer += size_t(sectors) * sectorSize;
    }
    return true;
}

bool DeviceReadSource::InHole(quint64 sector, quint32 count)
{
    CPlatformFile* shared = nullptr;
    quint64 offset = 0;
    quint32 mapped = 0;
    // A run that maps only partly, say 5 of 8 sectors, does not count as a hole.
    if (count == 0 || !m_device->GetImageHandle()
        || !m_device->MapToImageFile(sector, count, &shared, &offset, &mapped) || !shared || mapped < count)
        return false;
    return Own(shared)->NextData(offset) >= offset + quint64(count) * m_device->GetSectorSize();
}
