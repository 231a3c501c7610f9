#include "FakeBlockDevices.h"

namespace Platform {

FakeBlockDevices::FakeBlockDevices()
{
    m_previous = SetBlockDevices(this);
}

FakeBlockDevices::~FakeBlockDevices()
{
    SetBlockDevices(m_previous);
}

bool FakeBlockDevices::DeviceOfName(const QString& name, quint64* device)
{
    const auto it = names.constFind(name);
    if (it == names.constEnd())
        return false;
    *device = it.value();
    return true;
}

bool FakeBlockDevices::Place(quint64 device, StoragePlace* place)
{
    const auto it = m_places.constFind(device);
    if (it == m_places.constEnd())
        return false;
    *place = it.value();
    return true;
}

QVector<quint64> FakeBlockDevices::Members(quint64 device)
{
    return m_members.value(device);
}

bool FakeBlockDevices::FileSystemOf(const QString& path, quint64* fileSystem)
{
    const auto it = fileSystems.constFind(path);
    if (it == fileSystems.constEnd())
        return false;
    *fileSystem = it.value();
    return true;
}

void FakeBlockDevices::AddDisk(quint64 device, quint64 size, const QString& backingFile, quint64 offset)
{
    StoragePlace place;
    place.disk = device;
    place.backingFile = backingFile;
    place.start = offset;
    place.size = size;
    m_places.insert(device, place);
}

void FakeBlockDevices::AddPartition(quint64 device, quint64 disk, quint64 start, quint64 size)
{
    StoragePlace place = m_places.value(disk);
    place.disk = disk;
    place.start += start;
    place.size = size;
    m_places.insert(device, place);
}

void FakeBlockDevices::AddMapped(quint64 device, quint64 size, const QVector<quint64>& members)
{
    StoragePlace place;
    place.disk = device;
    place.size = size;
    m_places.insert(device, place);
    m_members.insert(device, members);
}

} // namespace Platform
